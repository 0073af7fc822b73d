// The About box: its version lines from the build and the DSP library, and its
// links.
#include "app/dialogs/about.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "DialogsRig.h"
#include "dsplib/audiodsp.h"

namespace tvx::app {
namespace {

TEST(About, ShowsTheProductAndDspVersions) {
  // Installed before the form is built, so that a box raised by the constructor would be recorded
  // too.
  rig::TBoxRecorder boxes;
  Taboutform about;
  EXPECT_TRUE(boxes.Boxes.empty());
  EXPECT_EQ(about.windowTitle(), "About Tonvarix");
  // The window description's size, grown only by what the notice lacks.
  EXPECT_EQ(about.width(), 471);
  EXPECT_GE(about.height(), 336);
  EXPECT_EQ(about.Label1->text(), "About Tonvarix");
  EXPECT_EQ(about.Image1->pixmap().size(), QSize(164, 316));
  EXPECT_EQ(about.Label8->text(), QString("Product Version: ") + TVX_PRODUCT_VERSION);
  EXPECT_EQ(about.Label11->text(), QString("DSP Version: ") + DSP_version());
  EXPECT_FALSE(QString(DSP_version()).isEmpty());
  EXPECT_TRUE(about.Label7->text().contains(QString("SoundTouch library ") + DSP_version()));
  EXPECT_TRUE(about.Label7->text().contains(QString("Rubber Band library ") + DSP_fine_version()));
  EXPECT_EQ(about.Button1->text(), "&Ok");
  // The version lines move down by as much as the form outgrew 336. At a height of 360 grown is
  // 24, and Label8 must sit at y 320 and Label11 at y 336.
  const int grown = about.height() - 336;
  EXPECT_EQ(about.Label8->pos(), QPoint(192, 296 + grown));
  EXPECT_EQ(about.Label11->pos(), QPoint(192, 312 + grown));
}

TEST(About, LinksOpenThroughTheDesktopAndOkHides) {
  rig::TBoxRecorder boxes;
  // Has to be in place before the first click, since it takes the links instead of the desktop.
  rig::TOpenerRecorder opener;
  Taboutform about;
  about.ShowAbout();
  EXPECT_TRUE(about.isVisible());
  EXPECT_FALSE(about.isModal());
  // The casts give the braced list a single element type. The order here is the order of the
  // clicks, which the indexes into Opened below rely on.
  for (QLabel* link : {static_cast<QLabel*>(about.Label4), static_cast<QLabel*>(about.Label6),
                       static_cast<QLabel*>(about.Label10)}) {
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(link, Qt::LeftButton);
  }
  // An ASSERT, because the lines below index three entries and must not run with fewer.
  ASSERT_EQ(opener.Opened.size(), 3u);
  EXPECT_EQ(opener.Opened[0], QUrl(kMakerHomePage));
  EXPECT_EQ(opener.Opened[1], QUrl(kProductPage));
  EXPECT_EQ(opener.Opened[2], QUrl(QString("mailto:") + kSupportAddress));
  EXPECT_EQ(about.Label10->text(), kSupportAddress);

  about.ShowAbout();  // a second click brings the same box forward
  EXPECT_TRUE(about.isVisible());
  QTest::mouseClick(about.Button1, Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
}

TEST(About, EveryLineOfTheNoticeShowsAboveTheSeparator) {
  Taboutform about;
  // heightForWidth gives the height the wrapped text needs at the label's present width; a smaller
  // label would cut off its last lines.
  EXPECT_GE(about.Label7->height(), about.Label7->heightForWidth(about.Label7->width()));
  // QRect's bottom() is y + height - 1, so parts that touch still pass: a label at y 10 with
  // height 20 has its bottom at 29, and the separator may start at 30.
  EXPECT_LT(about.Label7->geometry().bottom(), about.Bevel2->geometry().top());
  EXPECT_LT(about.Bevel2->geometry().bottom(), about.Label8->geometry().top());
  EXPECT_LE(about.Button1->geometry().bottom(), about.height());
  EXPECT_LE(about.Label11->geometry().bottom(), about.height());
}

TEST(About, ALinkNothingCanOpenSaysSo) {
  rig::TBoxRecorder boxes;
  // Records the link but reports failure, which must lead to exactly one error box naming the
  // address.
  rig::TOpenerRecorder opener(false);
  Taboutform about;
  about.ShowAbout();
  QTest::mouseClick(about.Label6, Qt::LeftButton);
  ASSERT_EQ(boxes.Boxes.size(), 1u);
  EXPECT_TRUE(boxes.Boxes[0].error);
  EXPECT_EQ(boxes.Boxes[0].text, QString("Unable to open link ") + QUrl(kProductPage).toString());
}

}  // namespace
}  // namespace tvx::app
