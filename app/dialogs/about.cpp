/*
 * Builds the About box in code on a fixed pixel grid, fills its version lines and opens its links.
 * The constructor makes the children, fits the notice, wires the clicks and calls FormCreate last,
 * because that writes into labels made before it. A click on a link runs from TLinkLabel's OnClick
 * through one of the form's click methods to OpenLink, which hands the address to OpenUrl and
 * shows an error box on failure. Ok only hides the form, so ShowAbout can bring the same object
 * back.
 */
#include "app/dialogs/about.h"

#include <QFont>
#include <QFrame>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

#include "app/dialogs/MessageBoxes.h"
#include "app/dialogs/utils.h"
#include "dsplib/audiodsp.h"
#include "version/Versions.h"
#include "widgets/skin.h"

namespace tvx::app {

namespace {

// Sizes are in pixels, not points, so the text keeps to the form's pixel positions whatever the
// screen's resolution setting.
QFont PixelFont(int pixels, bool bold = false) {
  QFont font("Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// No layout sizes these labels, so each is fitted to its text here, in the font it has now; a
// caller that changes the font afterwards must call adjustSize again. The parent owns the label.
QLabel* AddLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->move(x, y);
  label->adjustSize();
  return label;
}

QFrame* AddBevel(QWidget* parent, int x, int y) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(x, y, 265, 2);
  return line;
}

}  // namespace

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
  QFont font = PixelFont(11);
  font.setUnderline(true);
  setFont(font);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, Qt::blue);
  setPalette(colours);
}

// A press dragged off the label and released outside it does nothing. OnClick may be empty, so it
// is tested before the call.
void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    if (OnClick) OnClick();
}

// The same version as --version reports.
QString ProductVersionText() { return QString::fromStdString(tvx::ProgramVersion()); }

Taboutform::Taboutform(QWidget* owner) : QDialog(owner) {
  setObjectName("aboutform");
  setWindowTitle("About Tonvarix");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(471, 336);
  setModal(false);

  Image1 = new QLabel(this);
  Image1->setGeometry(8, 8, 164, 316);
  Image1->setPixmap(QPixmap::fromImage(AboutPicture()));

  Label1 = AddLabel(this, "About Tonvarix", 192, 16);
  Label1->setFont(PixelFont(13, true));
  {
    QPalette colours = Label1->palette();
    colours.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label1->setPalette(colours);
  }
  // The bold 13 pixel font was set after AddLabel had sized the label.
  Label1->adjustSize();
  Bevel1 = AddBevel(this, 192, 40);

  Label2 = AddLabel(this, "Copyright \u00A9 Quellbrook.", 192, 56);
  // This text is a literal of its own, while the click opens kMakerHomePage: a change of address
  // has to be made in both places.
  Label4 = new TLinkLabel("quellbrook.example", this);
  Label4->move(192, 72);
  Label4->adjustSize();
  Label3 = AddLabel(this, "All rights reserved.", 304, 72);
  Label5 = AddLabel(this, "Tonvarix Homepage:", 192, 96);
  Label6 = new TLinkLabel(kProductPage, this);
  Label6->move(192, 112);
  Label6->adjustSize();
  Label9 = AddLabel(this, "Support:", 192, 136);
  Label10 = new TLinkLabel(kSupportAddress, this);
  Label10->move(192, 152);
  Label10->adjustSize();

  Label7 = new QLabel(this);
  Label7->setGeometry(192, 176, 252, 98);
  Label7->setFont(PixelFont(11));
  Label7->setWordWrap(true);
  Label7->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Both stretch engines' libraries, with their versions.
  Label7->setText(
      QString("This program is provided \"as is\", without warranty of any kind, express or "
              "implied. In no event shall the makers be liable for any damage arising from its "
              "use. Tempo and pitch changes use the SoundTouch library %1 (Fast) and the Rubber "
              "Band library %2 (Fine), MP3 encoding the LAME library, MP3 decoding libmpg123 and "
              "other formats FFmpeg, each under its own licence.")
          .arg(DSP_version(), DSP_fine_version()));
  Bevel2 = AddBevel(this, 192, 280);

  Label8 = AddLabel(this, "Product Version 1.0.0.0", 192, 296);
  Label11 = AddLabel(this, "DSP version: 1.0.0.0", 192, 312);

  Button1 = new QPushButton("&Ok", this);
  Button1->setGeometry(384, 300, 75, 25);
  Button1->setDefault(true);

  // Every line of the notice shows. When the font wraps it onto more lines
  // than the window description's box holds, the box first takes the room
  // under the Support link; only what still lacks moves the separator, the
  // version lines and Ok down, the form growing by as much.
  Label7->ensurePolished();  // measured in the font it will be drawn in
  const int needed = Label7->heightForWidth(Label7->width());
  // The lowest edge the notice may take: 280 - 4 = 276.
  const int limit = Bevel2->y() - 4;
  if (Label7->y() + needed > limit) {
    // With Label10 ending at 166, a height of 104 gives max(170, 172) = 172 and no shift; a height
    // of 112 gives max(170, 164) = 170 and a shift of 170 + 112 - 276 = 6.
    const int top = std::max(Label10->geometry().bottom() + 4, limit - needed);
    Label7->setGeometry(Label7->x(), top, Label7->width(), needed);
    const int shift = std::max(0, top + needed - limit);
    // The casts give the list one element type, without which the loop could not deduce it.
    for (QWidget* below : {static_cast<QWidget*>(Bevel2), static_cast<QWidget*>(Label8),
                           static_cast<QWidget*>(Label11), static_cast<QWidget*>(Button1)})
      below->move(below->x(), below->y() + shift);
    setFixedSize(width(), height() + shift);
  }

  connect(Button1, &QPushButton::clicked, this, &Taboutform::Button1Click);
  // The labels are children of this form and go with it, so the captured pointer stays good for as
  // long as they can be clicked.
  Label4->OnClick = [this] { Label4Click(); };
  Label6->OnClick = [this] { Label6Click(); };
  Label10->OnClick = [this] { Label10Click(); };

  FormCreate();
}

Taboutform::~Taboutform() = default;

void Taboutform::FormCreate() {
  const QString product = ProductVersionText();
  const QString dsp = QString::fromUtf8(DSP_version());
  Label8->setText("Product Version: " + product);
  Label8->adjustSize();
  Label11->setText("DSP Version: " + dsp);
  Label11->adjustSize();
}

void Taboutform::ShowAbout() {
  // For a box already visible show() changes nothing; the two calls after it bring the box forward
  // and ask for the focus.
  show();
  raise();
  activateWindow();
}

void Taboutform::Button1Click() { hide(); }

void Taboutform::OpenLink(const QUrl& url) {
  // A desktop with nothing to open it says so, as the help command does.
  const QString message = QString("Unable to open link %1").arg(url.toString());
  // A failure can be reported after this call has returned, when the form may be gone; the guarded
  // pointer is then null and no box is shown. A false return reports the failure that is known at
  // once.
  QPointer<Taboutform> self(this);
  if (!OpenUrl(url, [self, message] {
        if (self) MessageBoxes().Error(self, message);
      }))
    MessageBoxes().Error(this, message);
}

void Taboutform::Label4Click() { OpenLink(QUrl(kMakerHomePage)); }

void Taboutform::Label6Click() { OpenLink(QUrl(kProductPage)); }

void Taboutform::Label10Click() { OpenLink(QUrl(QString("mailto:") + kSupportAddress)); }

}  // namespace tvx::app
