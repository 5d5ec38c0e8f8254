// Datasets and the data mover over the MariaDB test server: what arrives in a dataset's fields and
// in a text file is what the server holds, value by value, and what is written back through them
// is stored as itself.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../../drivers/uQXTestService_fixture.h"
#include "RtlDBFields.h"
#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXCompDataMove.h"
#include "uQXPhysMySQL.h"

namespace QuonixTest {
namespace {

using namespace Quonix;

// A connection component to the test server working in a database of its own, dropped with
// everything in it at the end; the manager's definitions file is a temporary one.
class CompMySQL : public testing::Test {
 protected:
  void SetUp() override {
    Params = QXTestServiceParams("mariadb");
    FManager = std::make_unique<TQXManager>();
    FManager->Open();
    FDefsFile = NewFile(u"qxcompmydefs");
    FManager->GetConnectionDefs()->Clear();
    FManager->SetConnectionDefFileName(FDefsFile);
    DB = Utf8Decode(QXTestUniqueName("qx_comp_"));
    Conn = Connect(Utf8Decode(Params.Database));
    Conn->ExecSQL(u"CREATE DATABASE " + DB);
    Conn->Close();
    Conn->GetParams()->SetValues(u"Database", DB);
    Conn->Open();
  }
  void TearDown() override {
    if (Conn && Conn->GetConnected()) {
      if (Conn->GetInTransaction()) Conn->Rollback();
      Conn->ExecSQL(u"DROP DATABASE IF EXISTS " + DB);
    }
    Conn.reset();
    FManager->GetConnectionDefs()->Clear();
    FManager->SetConnectionDefFileName(String());
    FManager.reset();
    QXCompClientFinalize();
    for (const String& file : FFiles) DeleteFile(file);
    DeleteFile(FDefsFile + u".lock");
  }
  std::unique_ptr<TQXConnection> Connect(const String& ADatabase) {
    auto conn = std::make_unique<TQXConnection>();
    conn->SetDriverName(u"MySQL");
    TStrings* params = conn->GetParams();
    params->SetValues(u"Server", Utf8Decode(Params.Host));
    params->SetValues(u"Port", IntToStr(Params.Port));
    params->SetValues(u"User_Name", Utf8Decode(Params.User));
    params->SetValues(u"Password", Utf8Decode(Params.Password));
    params->SetValues(u"Database", ADatabase);
    conn->SetLoginPrompt(false);
    conn->GetResourceOptions()->SetSilentMode(true);
    conn->Open();
    return conn;
  }
  String NewFile(const String& APrefix) {
    String file = CreateTempFile(GetTempDir(), APrefix);
    DeleteFile(file);
    FFiles.push_back(file);
    return file;
  }
  std::string Server(const String& ASQL) { return Utf8Encode(VarToStr(Conn->ExecSQLScalar(ASQL))); }

  // Keeps the driver's library in the program (linking drops a library nothing names).
  TQXPhysMySQLDriverLink FLink;
  TTestServiceParams Params;
  String DB;
  std::unique_ptr<TQXConnection> Conn;
  std::unique_ptr<TQXManager> FManager;
  String FDefsFile;
  std::vector<String> FFiles;
};

std::string FileText(const String& AFile) {
  std::ifstream in(Utf8Encode(AFile), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// A BIGINT UNSIGNED value is itself in its field: as text, variant, float and BCD also above the
// signed 64-bit range; as a large integer such a value does not fit and fails like any other
// conversion out of range. Written back through the field it is stored as itself, and a negative
// value is refused.
TEST_F(CompMySQL, UnsignedBigIntsAboveTheSignedRangeAreThemselves) {
  Conn->ExecSQL(u"CREATE TABLE u (id INT PRIMARY KEY, v BIGINT UNSIGNED)");
  Conn->ExecSQL(u"INSERT INTO u VALUES (1, 18446744073709551615), (2, 9223372036854775808), (3, 42), (4, NULL)");
  TQXQuery q;
  q.SetConnection(Conn.get());
  q.GetSQL()->SetText(u"SELECT id, v FROM u ORDER BY id");
  q.Open();
  auto* v = dynamic_cast<TLargeintField*>(q.FieldByName(u"v"));
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->GetUnsigned());
  EXPECT_FALSE(dynamic_cast<TLargeintField*>(q.FieldByName(u"id")) &&
               dynamic_cast<TLargeintField*>(q.FieldByName(u"id"))->GetUnsigned());
  struct Case {
    const char* Text;
    double Float;
    bool FitsSigned;
  };
  const Case cases[] = {{"18446744073709551615", 0x1p64, false}, {"9223372036854775808", 0x1p63, false},
                        {"42", 42, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Utf8Encode(v->GetAsString()), c.Text);
    EXPECT_EQ(Utf8Encode(v->GetDisplayText()), c.Text);
    const Variant value = v->GetAsVariant();
    EXPECT_EQ(value.VarType(), varUInt64);
    EXPECT_EQ(std::to_string(value.AsUInt64()), c.Text);
    EXPECT_EQ(v->GetAsFloat(), c.Float);
    EXPECT_EQ(Utf8Encode(BcdToStr(v->GetAsBCD())), c.Text);
    if (c.FitsSigned)
      EXPECT_EQ(v->GetAsLargeInt(), 42);
    else
      EXPECT_THROW(v->GetAsLargeInt(), EDatabaseError);
    q.Next();
  }
  EXPECT_TRUE(v->GetIsNull());
  EXPECT_TRUE(v->GetAsVariant().IsNull());

  q.First();
  q.Next();
  q.Next();
  q.Edit();
  v->SetAsString(u"18446744073709551614");
  q.Post();
  q.Prior();
  q.Edit();
  v->SetAsVariant(Variant(uint64_t{9223372036854775809ull}));
  q.Post();
  EXPECT_EQ(Server(u"SELECT GROUP_CONCAT(v ORDER BY id) FROM u"),
            "18446744073709551615,9223372036854775809,18446744073709551614");
  q.Edit();
  EXPECT_THROW(v->SetAsLargeInt(-1), EDatabaseError);
  EXPECT_THROW(v->SetAsString(u"18446744073709551616"), EDatabaseError);
  q.Cancel();
}

// The mover writes such values to a text file as they are. Read back, a text file's integers are
// signed 64-bit ones: a value above that range is refused with the text-value error, never read
// as another number.
TEST_F(CompMySQL, TheMoverWritesUnsignedBigIntsToATextFileAsTheyAre) {
  Conn->ExecSQL(u"CREATE TABLE u (id INT PRIMARY KEY, v BIGINT UNSIGNED)");
  Conn->ExecSQL(u"CREATE TABLE w (id INT PRIMARY KEY, v BIGINT UNSIGNED)");
  Conn->ExecSQL(u"INSERT INTO u VALUES (1, 18446744073709551615), (2, 9223372036854775807), (3, 0)");
  const String file = NewFile(u"qxcompmytext");
  TQXQuery src;
  src.SetConnection(Conn.get());
  src.GetSQL()->SetText(u"SELECT id, v FROM u ORDER BY id");
  TQXDataMove out;
  out.SetSource(&src);
  out.SetTextFileName(file);
  EXPECT_EQ(out.Execute(), 3);
  const std::string text = FileText(file);
  EXPECT_NE(text.find("1;18446744073709551615\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("2;9223372036854775807\r\n"), std::string::npos) << text;

  TQXQuery dest;
  dest.SetConnection(Conn.get());
  dest.GetSQL()->SetText(u"SELECT id, v FROM w");
  TQXDataMove in;
  in.SetTextFileName(file);
  in.SetDestination(&dest);
  in.GetTextDataDef()->Assign(out.GetTextDataDef());
  int code = 0;
  try {
    in.Execute();
  } catch (const EQXException& e) {
    code = e.GetQXCode();
  }
  EXPECT_EQ(code, 607);
  EXPECT_EQ(Server(u"SELECT COUNT(*) FROM w WHERE v > 9223372036854775807"), "0");
}

}  // namespace QuonixTest
