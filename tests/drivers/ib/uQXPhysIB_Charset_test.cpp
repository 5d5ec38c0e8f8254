// Text of an 8-bit attachment on the test server: what a WIN1251 attachment writes reads the same
// through a UTF8 one and back, in parameters, text blobs and the statement's own text; a text the
// attachment's set cannot hold is refused, its row not stored; and a set this system cannot
// convert is refused at connect.
#include <gtest/gtest.h>

#include "../uQXTestCharset_fixture.h"
#include "uQXPhysIB_Command_fixture.h"

namespace QuonixTest {
namespace {

class IBCharsetTest : public IBCommandTest {
 protected:
  // Writes ATexts under AId through AConn: the first by parameters, the second in the SQL text.
  static void Write(const IPtr<IQXPhysConnection>& AConn, int AId, const String& AText) {
    IPtr<IQXPhysCommand> cmd;
    AConn->CreateCommand(cmd);
    cmd->SetCommandText(u"INSERT INTO CYR (ID, W, U, L, M) VALUES (:ID, :W, :U, '" + AText + u"', :M)");
    cmd->Prepare(String(), true);
    cmd->GetParams()->ParamByName(u"ID")->SetAsInteger(AId);
    cmd->GetParams()->ParamByName(u"W")->SetAsString(AText);
    cmd->GetParams()->ParamByName(u"U")->SetAsString(AText);
    // A text blob longer than one segment of the client.
    String memo;
    for (int i = 0; i < 7000; ++i) memo += AText;
    cmd->GetParams()->ParamByName(u"M")->SetAsVariant(Variant(memo));
    cmd->Execute(1, 0, true);
  }
  static String Read(const IPtr<IQXPhysConnection>& AConn, int AId) {
    IPtr<IQXPhysCommand> cmd;
    AConn->CreateCommand(cmd);
    cmd->SetCommandText(u"SELECT W, U, L, M FROM CYR WHERE ID = " + IntToStr(AId));
    std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
    if (table->GetRows()->GetCount() != 1) return u"<no row>";
    const String memo = Text(table.get(), 0, 3);
    const bool memoWhole = memo.size() == 7000 * 12 && memo.substr(memo.size() - 12) == memo.substr(0, 12);
    return Text(table.get(), 0, 0) + u"|" + Text(table.get(), 0, 1) + u"|" + Text(table.get(), 0, 2) + u"|" +
           (memoWhole ? memo.substr(0, 12) : u"<memo of " + IntToStr(static_cast<int>(memo.size())) + u">");
  }
};

TEST_F(IBCharsetTest, TextOfAWin1251AttachmentReadsTheSameThroughUtf8AndBack) {
  try {
    Run(u"CREATE TABLE CYR (ID INTEGER, W VARCHAR(12) CHARACTER SET WIN1251, U VARCHAR(12) CHARACTER SET UTF8, "
        u"L VARCHAR(12) CHARACTER SET WIN1251, M BLOB SUB_TYPE TEXT CHARACTER SET WIN1251)");
  } catch (const EQXException& e) {
    // A server whose character-set module does not load knows only the built-in sets.
    if (e.GetMessage().find(u"is not installed") != String::npos) GTEST_SKIP() << "the server has no WIN1251";
    throw;
  }
  // Twelve characters: the column's full length, twice as long in UTF-8.
  const String text = u"Привет, мир!";
  IPtr<IQXPhysConnection> win = Connect(u"CharacterSet=WIN1251", true);
  Write(win, 1, text);
  const String expected = text + u"|" + text + u"|" + text + u"|" + text;
  EXPECT_EQ(Utf8Encode(Read(Conn, 1)), Utf8Encode(expected)) << "written as WIN1251, read as UTF8";
  Write(Conn, 2, text);
  EXPECT_EQ(Utf8Encode(Read(win, 2)), Utf8Encode(expected)) << "written as UTF8, read as WIN1251";
  EXPECT_EQ(Utf8Encode(Read(win, 1)), Utf8Encode(expected));
  win->Close();
}

// Into a UTF8 column, which holds every character: what is refused is the attachment's own set,
// in single rows, in EXECUTE BLOCK arrays and in the statement's text.
TEST_F(IBCharsetTest, ATextTheAttachmentsSetCannotHoldIsRefusedAndItsRowNotStored) {
  Run(u"CREATE TABLE N (ID INTEGER, V VARCHAR(20) CHARACTER SET UTF8)");
  const TQXTestSetCase cases[] = {
      {u"WIN1252", u"caf\u00e9 \u20ac", u"x\u0436y", u"U+0436", u"WIN1252"},
      {u"ISO8859_1", u"na\u00efve \u00a3", u"5 \u20ac", u"U+20AC", u"ISO8859_1"},
      {u"WIN1251", u"\u041f\u0440\u0438", u"\U0001F600", u"U+1F600", u"WIN1251"},
  };
  for (const TQXTestSetCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Set));
    IPtr<IQXPhysConnection> conn = Connect(String(u"CharacterSet=") + c.Set, true);
    QXTestTextTheSetCannotHold(conn.Get(), u"N", c, true, [&] {
      std::unique_ptr<TQXDatSTable> table = Query(u"SELECT ID, V FROM N ORDER BY ID");
      std::vector<String> rows;
      for (int r = 0; r < table->GetRows()->GetCount(); ++r)
        rows.push_back(Text(table.get(), r, 0) + u"|" + Text(table.get(), r, 1));
      return rows;
    });
    conn->Close();
    Run(u"DELETE FROM N");
  }
}

TEST_F(IBCharsetTest, ASetWithoutAConverterIsRefusedAtConnectNamingIt) {
  IPtr<IQXPhysConnection> conn = Make(u"CharacterSet=CYRL", true);
  try {
    conn->Open();
    ADD_FAILURE() << "connected";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 1405);
    EXPECT_NE(e.GetMessage().find(u"CYRL"), String::npos);
  }
}

}  // namespace
}  // namespace QuonixTest
