// The blob viewer over a memory table of many column types: which view each value gets under each
// forced kind, the digits of every byte value, following the dataset's current row, Esc, and rich
// text from the database that names scripts, remote, local and inline resources and a link:
// nothing is loaded, nothing navigates, nothing runs.
#include "fBlob.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBrowser>
#include <fstream>

#include "../../../drivers/uQXTestTempFolder_fixture.h"
#include "QXGuiTest_fixture.h"
#include "uQXCompClient.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using FT = TFieldType;
using V = TQXBlobView;
using B = TQXBlobForce;

TBytes Bytes(const std::string& AText) { return TBytes(AText.begin(), AText.end()); }

TBytes PngPicture() {
  QImage image(48, 32, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QPainter(&image).fillRect(8, 8, 16, 16, Qt::yellow);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return TBytes(data.begin(), data.end());
}

class BlobViewer : public testing::Test {
 protected:
  void SetUp() override {
    auto* defs = FTable.GetFieldDefs();
    defs->Add(u"NAME", FT::ftWideString, 40);
    defs->Add(u"QTY", FT::ftInteger);
    defs->Add(u"NOTE", FT::ftWideMemo);
    defs->Add(u"BIN", FT::ftBlob);
    defs->Add(u"PIC", FT::ftGraphic);
    defs->Add(u"LW", FT::ftLongWord);
    defs->Add(u"SG", FT::ftSingle);
    FTable.CreateDataSet();
    TBytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    Append(u"first", 7, u"<html><body><b>bold</b> note</body></html>", all);
    Append(u"second", 8, u"plain second note", Bytes("<HtMl>binary page"));
  }
  void TearDown() override {
    if (TfrmBlob* viewer = TfrmBlob::Instance()) {
      viewer->GetForceAction(B::bfDefault)->trigger();
      viewer->ShowField(nullptr);
      viewer->hide();
    }
  }
  void Append(const String& AName, int AQty, const String& ANote, const TBytes& ABin) {
    FTable.Append();
    Field(u"NAME")->SetAsString(AName);
    Field(u"QTY")->SetAsInteger(AQty);
    Field(u"NOTE")->SetAsString(ANote);
    Field(u"BIN")->SetAsBytes(ABin);
    Field(u"PIC")->SetAsBytes(PngPicture());
    Field(u"LW")->SetAsInteger(5);
    Field(u"SG")->SetAsFloat(1.5);
    FTable.Post();
  }
  TField* Field(const char16_t* AName) { return FTable.FieldByName(AName); }
  TQXMemTable FTable;
};

TEST_F(BlobViewer, EachTypeGetsItsViewUnderEachForcedKind) {
  FTable.First();
  // Unforced: each type's own view (the first row's memo starts with a lower-case start tag).
  const std::pair<const char16_t*, V> cases[] = {
      {u"NAME", V::bvText}, {u"QTY", V::bvText}, {u"NOTE", V::bvHTML}, {u"BIN", V::bvBinary},
      // The table keeps a picture as a plain blob: a picture is shown when asked for.
      {u"PIC", V::bvBinary}, {u"LW", V::bvNone}, {u"SG", V::bvNone}};
  for (const auto& [name, view] : cases) {
    SCOPED_TRACE(Utf8Encode(name));
    TField& field = *Field(name);
    EXPECT_EQ(QXBlobViewOf(field, B::bfDefault), view);
    // A forced kind wins, whatever the type and the value.
    EXPECT_EQ(QXBlobViewOf(field, B::bfText), V::bvText);
    EXPECT_EQ(QXBlobViewOf(field, B::bfBinary), V::bvBinary);
    EXPECT_EQ(QXBlobViewOf(field, B::bfGraphic), V::bvPicture);
    EXPECT_EQ(QXBlobViewOf(field, B::bfHTML), V::bvHTML);
  }
  // A start tag in mixed case in binary, unless binary is forced.
  FTable.Next();
  EXPECT_EQ(QXBlobViewOf(*Field(u"BIN"), B::bfDefault), V::bvHTML);
  EXPECT_EQ(QXBlobViewOf(*Field(u"BIN"), B::bfBinary), V::bvBinary);
  EXPECT_EQ(QXBlobViewOf(*Field(u"NOTE"), B::bfDefault), V::bvText);

  EXPECT_EQ(Utf8Encode(QXBlobHex(TBytes{0, 31, 160})), "001FA0");
  TBytes all(256);
  std::string digits;
  for (int i = 0; i < 256; ++i) {
    all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    char pair[3];
    snprintf(pair, sizeof pair, "%02X", i);
    digits += pair;
  }
  EXPECT_EQ(Utf8Encode(QXBlobHex(all)), digits);
}

TEST_F(BlobViewer, ShowsEachViewFollowsTheRowAndEscHides) {
  FTable.First();
  TfrmBlob::FocusField(Field(u"NAME"));
  TfrmBlob* viewer = TfrmBlob::Instance();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Blob Data"));
  EXPECT_EQ(viewer->GetText()->toPlainText(), QStringLiteral("first"));
  EXPECT_TRUE(viewer->GetText()->isVisible());
  QXScreenshot(viewer, QStringLiteral("explorer_blob_text"));

  TfrmBlob::FocusField(Field(u"BIN"));
  EXPECT_TRUE(viewer->GetBinary()->isVisible());
  EXPECT_EQ(viewer->GetBinary()->toPlainText().size(), 512);
  EXPECT_TRUE(viewer->GetBinary()->toPlainText().startsWith(QStringLiteral("000102030405")));
  QXScreenshot(viewer, QStringLiteral("explorer_blob_binary"));

  TfrmBlob::FocusField(Field(u"PIC"));
  viewer->GetForceAction(B::bfGraphic)->trigger();
  EXPECT_TRUE(viewer->GetPicture()->isVisible());
  EXPECT_EQ(viewer->GetPicture()->pixmap().size(), QSize(48, 32));
  QXScreenshot(viewer, QStringLiteral("explorer_blob_picture"));
  viewer->GetForceAction(B::bfDefault)->trigger();

  TfrmBlob::FocusField(Field(u"NOTE"));
  EXPECT_TRUE(viewer->GetHTML()->isVisible());
  EXPECT_EQ(viewer->GetHTML()->toPlainText(), QStringLiteral("bold note"));
  QXScreenshot(viewer, QStringLiteral("explorer_blob_html"));
  // Forced text shows the markup itself; the item stays the one checked.
  viewer->GetForceAction(B::bfText)->trigger();
  EXPECT_TRUE(viewer->GetForceAction(B::bfText)->isChecked());
  EXPECT_FALSE(viewer->GetForceAction(B::bfDefault)->isChecked());
  EXPECT_TRUE(viewer->GetText()->toPlainText().startsWith(QStringLiteral("<html>")));
  viewer->GetForceAction(B::bfDefault)->trigger();

  // A type without a rule shows nothing until forced.
  TfrmBlob::FocusField(Field(u"SG"));
  EXPECT_EQ(viewer->GetView(), V::bvNone);
  EXPECT_FALSE(viewer->GetText()->isVisible());
  viewer->GetForceAction(B::bfText)->trigger();
  EXPECT_EQ(viewer->GetText()->toPlainText(), QStringLiteral("1.5"));
  // Text forced into digits: its bytes.
  TfrmBlob::FocusField(Field(u"NAME"));
  viewer->GetForceAction(B::bfBinary)->trigger();
  EXPECT_EQ(viewer->GetBinary()->toPlainText(), QStringLiteral("6669727374"));
  viewer->GetForceAction(B::bfDefault)->trigger();

  // The current row moves: the field is shown again from it.
  TfrmBlob::FocusField(Field(u"NOTE"));
  FTable.Next();
  EXPECT_EQ(viewer->GetView(), V::bvText);
  EXPECT_EQ(viewer->GetText()->toPlainText(), QStringLiteral("plain second note"));
  FTable.Edit();
  Field(u"NOTE")->SetAsString(u"edited");
  FTable.Post();
  EXPECT_EQ(viewer->GetText()->toPlainText(), QStringLiteral("edited"));

  // Stay on top keeps the window shown; Esc hides it, and it is kept for the next use.
  viewer->GetStayOnTopAction()->trigger();
  EXPECT_TRUE(viewer->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
  viewer->GetStayOnTopAction()->trigger();
  EXPECT_FALSE(viewer->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_FALSE(viewer->isVisible());
  TfrmBlob::FocusField(Field(u"NAME"));
  EXPECT_EQ(TfrmBlob::Instance(), viewer);
  EXPECT_TRUE(viewer->isVisible());

  // A dataset that closes leaves nothing shown.
  FTable.Close();
  EXPECT_TRUE(QXWaitFor([&] { return viewer->GetField() == nullptr && viewer->GetText()->toPlainText().isEmpty(); }));
}

// A listener on a loopback port of its own: whether anyone connected.
class TLoopbackListener {
 public:
  TLoopbackListener() {
    FSocket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(FSocket, 8);
    socklen_t size = sizeof address;
    getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size);
    FPort = ntohs(address.sin_port);
  }
  ~TLoopbackListener() { close(FSocket); }
  int GetPort() const { return FPort; }
  bool Connected() const {
    const int client = accept(FSocket, nullptr, nullptr);
    if (client < 0) return false;
    close(client);
    return true;
  }

 private:
  int FSocket;
  int FPort = 0;
};

TEST_F(BlobViewer, RichTextFromTheDatabaseLoadsNothingRunsNothingAndGoesNowhere) {
  QuonixTest::TQXTestTempFolder folder("qxblob");
  const std::string picture = (folder.Path() / "local.png").string();
  {
    const TBytes png = PngPicture();
    std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  TLoopbackListener listener;
  const std::string remote = "http://127.0.0.1:" + std::to_string(listener.GetPort());
  const std::string page = "<HTML><head><title>page</title><script>document.title='RAN';</script>"
                           "<link rel=\"stylesheet\" href=\"" + remote + "/style.css\"></head><body>"
                           "<img src=\"" + remote + "/remote.png\"><img src=\"file://" + picture + "\">"
                           "<img src=\"local.png\"><img src=\"data:image/png;base64,iVBORw0KGgo=\">"
                           "<p><a href=\"" + remote + "/next\">next page</a></p></body></HTML>";
  FTable.First();
  FTable.Edit();
  Field(u"NOTE")->SetAsString(Utf8Decode(page));
  FTable.Post();
  TfrmBlob::FocusField(Field(u"NOTE"));
  TfrmBlob* viewer = TfrmBlob::Instance();
  ASSERT_EQ(viewer->GetView(), V::bvHTML);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
  QTextBrowser* browser = viewer->GetHTML();
  // Each image was asked for and refused; none came from anywhere.
  EXPECT_GE(viewer->GetRefusedLoads(), 4);
  for (const std::string& url : {remote + "/remote.png", "file://" + picture, std::string("local.png")})
    EXPECT_FALSE(browser->document()->resource(QTextDocument::ImageResource, QUrl(QString::fromStdString(url))).isValid())
        << url;
  EXPECT_NE(browser->document()->metaInformation(QTextDocument::DocumentTitle), QStringLiteral("RAN"));
  // A click on the link changes nothing.
  const QString before = browser->toHtml();
  const QPoint link = browser->cursorRect(browser->document()->find(QStringLiteral("next page"))).center();
  QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, link);
  QTest::qWait(300);
  EXPECT_TRUE(browser->source().isEmpty());
  EXPECT_EQ(browser->toHtml(), before);
  EXPECT_FALSE(listener.Connected());
  QXScreenshot(viewer, QStringLiteral("explorer_blob_html_refused"));
}

}  // namespace
