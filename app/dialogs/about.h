// The About box: the product's name, the maker's notice and links, and the
// version lines of the program (from the build) and of the DSP library (as it
// reports itself), filled once at creation. One instance for the run, shown
// not modal and hidden by its OK button. UI thread only.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QString>
#include <QUrl>
#include <functional>

class QFrame;
class QPushButton;

namespace tvx::app {

// A label that opens an address when clicked: hand cursor, blue, underlined.
class TLinkLabel : public QLabel {
 public:
  TLinkLabel(const QString& text, QWidget* parent);

  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The addresses behind the About box's links.
inline constexpr const char* kMakerHomePage = "https://quellbrook.example/";
inline constexpr const char* kProductPage = "https://quellbrook.example/tonvarix/";
inline constexpr const char* kSupportAddress = "support@quellbrook.example";

// The version of this build (the project's version).
QString ProductVersionText();

class Taboutform : public QDialog {
 public:
  explicit Taboutform(QWidget* owner = nullptr);
  ~Taboutform() override;

  // The About command: shows the box, not modal; a box already shown comes to
  // the front.
  void ShowAbout();

  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QFrame* Bevel1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  TLinkLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  TLinkLabel* Label6 = nullptr;
  QLabel* Label9 = nullptr;
  TLinkLabel* Label10 = nullptr;
  QLabel* Label7 = nullptr;
  QFrame* Bevel2 = nullptr;
  QLabel* Label8 = nullptr;   // product version line
  QLabel* Label11 = nullptr;  // DSP version line
  QPushButton* Button1 = nullptr;

  void Button1Click();
  void Label4Click();
  void Label6Click();
  void Label10Click();

 private:
  // Opens a link; an error box "Unable to open link <url>" when nothing could.
  void OpenLink(const QUrl& url);
  // Fills the version lines over the design captions.
  void FormCreate();
};

}  // namespace tvx::app
