// The dialogs that add many downloads, over a real document: the batch
// preview and OK adding exactly the checked rows, the harvest of a page
// served by nginx with its filter and its cookies, the multi-address list,
// and rows that cannot be added reported once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "app/NewDownloadRules.h"
#include "app/ZelvoDoc.h"
#include "foundation/ThreadLib.h"
#include "tests/support/RealServers.h"
#include "tests/support/TempDir.h"
#include "tests/ui/dialogs/DialogTestKit.h"
#include "translations/StringIds.h"
#include "ui/dialogs/BatchDialog.h"
#include "ui/dialogs/HarvestDialog.h"
#include "webanalysis/BatchPattern.h"

namespace {

using AddingDialogsTest = zvtest::DocFixture;

TEST_F(AddingDialogsTest, BatchPreviewAndOkAddsExactlyTheCheckedRows) {
  zvui::CNewBatchDialog d(*doc);
  d.show();
  auto* pattern = Control<QLineEdit>(d, "1018");
  auto* from = Control<QLineEdit>(d, "1146");
  auto* to = Control<QLineEdit>(d, "1148");
  pattern->setText("http://127.0.0.1:1/pics/pic##.jpg");
  to->clear();
  // Typed key by key because QLineEdit emits textEdited for typing but not for setText. The upper
  // bound goes in first, so it is already above 98 when "from" changes.
  QTest::keyClicks(to, "101");
  from->clear();
  QTest::keyClicks(from, "98");
  auto* list = Control<QTreeWidget>(d, "1158");
  // Two marks set a minimum width, not a maximum: 98 and 99 fill them, 100 and 101 grow to three
  // digits.
  EXPECT_EQ(Column(list, 0), QStringList({"http://127.0.0.1:1/pics/pic98.jpg", "http://127.0.0.1:1/pics/pic99.jpg",
                                          "http://127.0.0.1:1/pics/pic100.jpg", "http://127.0.0.1:1/pics/pic101.jpg"}));
  // The name pattern follows the address; a new first value renames the rows.
  EXPECT_EQ(Control<QLineEdit>(d, "1019")->text(), "pic##.jpg");
  Control<QLineEdit>(d, "1019")->setText("file###.dat");
  auto* first = Control<QLineEdit>(d, "1162");
  first->clear();
  QTest::keyClicks(first, "5");
  // Three marks pad 5 to 005. Four rows counted from 5 end at 8, which field 1163 shows.
  EXPECT_EQ(Column(Control<QTreeWidget>(d, "1159"), 1), QStringList({"file005.dat", "file006.dat", "file007.dat", "file008.dat"}));
  EXPECT_EQ(Control<QLineEdit>(d, "1163")->text(), "8");
  // Drops pic99 and pic101. The rows left keep the names they had in the preview, so pic98 stays
  // file005 and pic100 stays file007, with no renumbering to close the gap.
  list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  list->topLevelItem(3)->setCheckState(0, Qt::Unchecked);
  d.accept();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  ASSERT_EQ(d.Outcome().added.size(), 2u);
  // Records() sorts by address as text, so pic100 comes before pic98 ('1' < '9') although it was
  // the later row.
  auto recs = Records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].URL, "http://127.0.0.1:1/pics/pic100.jpg");
  EXPECT_EQ(recs[0].FileName, dir.Path() + "/dl/file007.dat");
  EXPECT_EQ(recs[1].URL, "http://127.0.0.1:1/pics/pic98.jpg");
  EXPECT_EQ(recs[1].FileName, dir.Path() + "/dl/file005.dat");
  EXPECT_EQ(recs[1].Status, kStatusManual);
  EXPECT_TRUE(messages.empty());
}

TEST_F(AddingDialogsTest, BatchLettersStepsAndTheBound) {
  zvui::CNewBatchDialog d(*doc);
  d.show();
  Control<QLineEdit>(d, "1018")->setText("http://127.0.0.1:1/##.txt");
  Control<QRadioButton>(d, "1145")->setChecked(true);
  auto* from = Control<QLineEdit>(d, "1146");
  auto* to = Control<QLineEdit>(d, "1148");
  EXPECT_EQ(from->text(), "a");
  from->clear();
  QTest::keyClicks(from, "Y7");  // upper case becomes lower case, the digit goes
  EXPECT_EQ(from->text(), "y");
  EXPECT_EQ(to->text(), "y");  // "to" never stays below "from"
  // Letters count like digits in base 26 with "a" as zero: from "y" (24) the three steps give "z"
  // (25), "ba" (26) and "bb" (27).
  d.StepTo(1);
  d.StepTo(1);
  d.StepTo(1);
  EXPECT_EQ(to->text(), "bb");
  auto* list = Control<QTreeWidget>(d, "1158");
  // The two marks pad here too, with "a" as the zero: "y" becomes "ay" and "z" becomes "az".
  EXPECT_EQ(Column(list, 0), QStringList({"http://127.0.0.1:1/ay.txt", "http://127.0.0.1:1/az.txt",
                                          "http://127.0.0.1:1/ba.txt", "http://127.0.0.1:1/bb.txt"}));
  EXPECT_FALSE(Control<QLabel>(d, "previewCut")->isVisibleTo(&d));
  // Five letters span millions of values: the preview is cut and says so.
  to->setText("zzzzz");
  // setText alone does not emit textEdited, so the signal is sent by hand to make the dialog take
  // the new bound as if it were typed.
  emit to->textEdited(to->text());
  EXPECT_TRUE(d.Preview().truncated);
  EXPECT_EQ(list->topLevelItemCount(), static_cast<int>(d.Preview().rows.size()));
  // From "y" (24) to "zzzzz" (11,881,375) would be 11,881,352 rows. The limit holds for the rows
  // built, not just for those put in the list.
  EXPECT_LE(d.Preview().rows.size(), batch::kMaxPreviewRows);
  EXPECT_TRUE(Control<QLabel>(d, "previewCut")->isVisibleTo(&d));
  // No scheme: refused, the dialog stays.
  Control<QLineEdit>(d, "1018")->setText("127.0.0.1/#.txt");
  // An accepted QDialog hides itself, so still being visible shows that the refusal came before
  // the dialog closed. The message lands in the fixture's sink instead of a box.
  d.accept();
  EXPECT_TRUE(d.isVisible());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], zvtest::Text(app::kIdsBadScheme));
}

TEST_F(AddingDialogsTest, RowsThatCannotBeAddedAreReportedOnceWithTheirCount) {
  // Rows 1 and 3 have a blank address, one of spaces and one empty, and are the two that fail.
  // Rows 0 and 2 are added despite standing among them.
  std::vector<app::AddDownloadFields> rows(4);
  rows[0].url = "http://127.0.0.1:1/a.bin";
  rows[1].url = "  ";
  rows[2].url = "http://127.0.0.1:1/../b.bin";
  rows[2].fileName = "../../escape.bin";
  rows[3].url = "";
  for (auto& r : rows) r.startMode = 2;
  app::AddManyOutcome out = app::AddDownloads(*doc, rows);
  EXPECT_EQ(out.added.size(), 2u);
  EXPECT_EQ(out.failed, 2u);
  zvui::ReportAddOutcome(nullptr, out);
  ASSERT_EQ(messages.size(), 1u);
  // DialogApp's string provider turns this id into "[id] %u", so the 2 in place of %u is the
  // failed count passed to the message.
  EXPECT_EQ(messages[0], "[" + std::to_string(IDS_DLG_ROWS_FAILED) + "] 2");
  // A name from outside stays inside the folder.
  for (const DownloadRecord& r : Records()) EXPECT_EQ(r.FileName.substr(0, r.FileName.rfind('/')), dir.Path() + "/dl");
}

TEST_F(AddingDialogsTest, HarvestOfAPageServedByNginx) {
  std::string why;
  auto nginx = zvtest::NginxServer::Start(why);
  ZV_REQUIRE_SERVER(nginx, why);
  // The same server and port under another host name: the link can be fetched, but the cookie rule
  // must treat it as a foreign host.
  const std::string other = "http://localhost:" + std::to_string(nginx->Port());
  nginx->WriteFile("site/index.html",
                   "<html><body><a href=\"files/a.zip\">a</a> <a href=\"/top/b%20c.zip\">b</a>"
                   "<a href=\"files/a.zip\">again</a> <img src=\"pic.png\"> <a href=\"photo.JPG\">p</a>"
                   "<a href=\"" + other + "/elsewhere/d.mp3\">d</a></body></html>");
  zvui::CNewLeechDownloadDlg::Inputs in;
  in.pageAddress = nginx->Url("/site/index.html");
  in.linkType = 1;  // pictures first
  in.cookieText = "session=secret";
  in.answerTimeoutSec = 20;
  // The stub answers -1 at once, so the harvest does not depend on a real video lookup.
  in.videoPeek = [](const std::string&, const std::atomic<uint32_t>&, std::string&) { return -1; };
  zvui::CNewLeechDownloadDlg d(*doc, in);
  d.show();
  QWidget* links = d.findChild<QWidget*>("203");
  ASSERT_NE(links, nullptr);
  auto* ok = Control<QPushButton>(d, "1");
  EXPECT_FALSE(ok->isEnabled());
  // A spy records only signals emitted after it is connected, so it is set up before the wait runs
  // the event loop.
  QSignalSpy done(&d, &zvui::CNewLeechDownloadDlg::harvestFinished);
  ASSERT_TRUE(done.wait(20000));
  EXPECT_EQ(done.takeFirst().at(0).toInt(), harvest::kHarvestDone);
  auto* list = Control<QTreeWidget>(*links, "1168");
  // The filter ignores the case of the extension, and rows keep the order of the links in the
  // page.
  EXPECT_EQ(Column(list, 0), QStringList({"pic.png", "photo.JPG"}));
  // The picture filter chose the pictures category and its folder.
  CategoryRecord pictures;
  ASSERT_EQ(doc->Store().GetCategory(5, pictures), 1);
  QWidget* adv = d.findChild<QWidget*>("204");
  EXPECT_EQ(Control<QComboBox>(*adv, "1028")->currentData().toUInt(), 5u);
  EXPECT_EQ(Control<QLineEdit>(*adv, "1020")->text().toStdString(), pictures.Dir);
  // All links, without fetching again; the same link twice is listed once.
  Control<QComboBox>(*links, "1175")->setCurrentIndex(0);
  // Six references give five rows, since a.zip occurs twice. The name column shows "b%20c.zip"
  // decoded.
  EXPECT_EQ(Column(list, 0), QStringList({"a.zip", "b c.zip", "pic.png", "photo.JPG", "d.mp3"}));
  // The category chosen by the picture filter is taken back once the filter no longer implies one.
  EXPECT_EQ(Control<QComboBox>(*adv, "1028")->currentData().toUInt(), 0u);
  EXPECT_TRUE(ok->isEnabled());
  // Row 2 is pic.png, which leaves four of the five to add.
  list->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
  d.accept();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.Outcome().added.size(), 4u);
  auto recs = Records();
  ASSERT_EQ(recs.size(), 4u);
  for (const DownloadRecord& r : recs) {
    // rfind(other, 0) == 0 tests for a prefix: only d.mp3 on localhost matches and must have no
    // cookie, while the other three carry the page's.
    SCOPED_TRACE(r.URL);
    // The page's cookies go only to the page's own host.
    EXPECT_EQ(r.Cookie, r.URL.rfind(other, 0) == 0 ? "" : "session=secret");
    EXPECT_EQ(r.URL.find("pic.png"), std::string::npos);
  }
}

TEST_F(AddingDialogsTest, MultiAddressListGivesTheCheckedOnes) {
  zvui::CMultiURLDialog d(doc->Settings(), "http://h/a.zip;;http://h/dir/;ftp://h/c.iso");
  d.show();
  auto* list = Control<QTreeWidget>(d, "1164");
  // The empty entry between the doubled semicolons is dropped, and an address ending in a slash is
  // listed as index.html.
  EXPECT_EQ(Column(list, 0), QStringList({"a.zip", "index.html", "c.iso"}));
  // The fixture's StartSetting of 2 shows as button 2019. Choosing 2018 and accepting writes 1
  // back to the settings.
  EXPECT_TRUE(Control<QRadioButton>(d, "2019")->isChecked());
  list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  Control<QRadioButton>(d, "2018")->setChecked(true);
  d.accept();
  // The result holds the full addresses, not the short names in the list.
  EXPECT_EQ(d.Result(), (std::vector<std::string>{"http://h/a.zip", "ftp://h/c.iso"}));
  EXPECT_EQ(doc->Settings().GetGeneral().StartSetting, 1u);
}

TEST(CookieForRow, OnlyThePagesHost) {
  // Neither the case of the host nor a different port makes it another host.
  EXPECT_EQ(app::CookieForRow("http://Site.example/p/", "http://site.example:8080/f.zip", "k=v"), "k=v");
  EXPECT_EQ(app::CookieForRow("http://site.example/p/", "http://cdn.example/f.zip", "k=v"), "");
  // The part before "@" is user info, so the host is site.example.other. It begins with the page's
  // host, which is why comparing prefixes would not be enough.
  EXPECT_EQ(app::CookieForRow("http://site.example/p/", "http://evil@site.example.other/f", "k=v"), "");
  EXPECT_EQ(app::CookieForRow("http://site.example/p/", "http://site.example/f", ""), "");
}

}  // namespace
