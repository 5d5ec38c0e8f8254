// The Access driver on the stand-in's Access personas: the installed driver it picks, the
// connection strings its keyword map writes and reads, the strings it refuses to write, string
// columns, size limits and the native error numbers.
#include "uQXPhysMSAcc_fixture.h"
#include "uQXPhysMSAccMeta.h"
#include "uQXStanStorage.h"
#include "uQXTestCommand_fixture.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;
using Dt = TQXDataType;

constexpr const char16_t* CACE = u"Microsoft Access Driver (*.mdb, *.accdb)";

// Built writes from a fresh connection definition on each call, so its string depends only on the
// parameters passed and on the driver's own settings, and needs no connection.
class MSAccDriverTest : public MSAccTest {
 protected:
  // The connection string the driver writes for the parameters ("name=value" each).
  String Built(TQXPhysODBCDriverBase* ADriver, std::initializer_list<String> AParams) {
    IPtr<IQXStanConnectionDef> def;
    QXCreateInterface(def);
    for (const String& p : AParams) {
      // Only the first "=" splits, so "Password=a=b" sets Password to "a=b". Without any "=", find
      // gives npos and npos + 1 wraps to 0, which makes the whole text both name and value.
      const size_t eq = p.find(u'=');
      def->SetAsString(p.substr(0, eq), p.substr(eq + 1));
    }
    return ADriver->BuildODBCConnectString(def.Get());
  }
  static String LogText(TQXPhysODBCDriverBase* ADriver) { return ADriver->GetMessages()->GetText(); }
};

TEST_F(MSAccDriverTest, LoadPicksTheFirstInstalledAccessDriverUnlessTheDefinitionNamesOne) {
  TQXPhysODBCDriverBase* found = Driver(u"MSAcc");
  EXPECT_EQ(Utf8Encode(found->GetODBCDriver()), Utf8Encode(CACE)) << "the first name of the list is installed";
  EXPECT_EQ(Utf8Encode(found->GetODBCAdvanced()), "ExtendedAnsiSQL=1");
  // The driver's messages are the evidence of how the name was found: a search leaves a "Found
  // [...]" text here, while the named driver below must leave no search text at all.
  EXPECT_NE(LogText(found).find(u"Found [Microsoft Access Driver (*.mdb, *.accdb)]"), String::npos);

  TQXPhysODBCDriverBase* named = Driver(DriverDef(
      u"MSAcc", {u"ODBCDriver=Microsoft Access Driver (*.mdb)", u"ODBCAdvanced=PageTimeout=7"}));
  EXPECT_EQ(Utf8Encode(named->GetODBCDriver()), "Microsoft Access Driver (*.mdb)");
  EXPECT_EQ(Utf8Encode(named->GetODBCAdvanced()), "PageTimeout=7") << "the definition's keywords replace the default";
  EXPECT_EQ(LogText(named).find(u"Searching for ODBC driver"), String::npos) << "no search for a named driver";
}

TEST_F(MSAccDriverTest, KeywordMapWritesPasswordAndFileUnbracedAndDropsExtendedAnsiSQLOnParse) {
  TQXPhysODBCDriverBase* driver = Driver(u"MSAcc");
  // The keyword map sets the order, not the caller: Password is given before User_Name, yet UID is
  // written before PWD. Braces surround only the driver's name, and the default advanced keyword
  // comes last.
  EXPECT_EQ(Utf8Encode(Built(driver, {u"Database=/data/my db (2).mdb", u"Password=p@w!", u"User_Name=Admin",
                                      u"SystemDB=/data/system.mdw", u"ReadOnly=1"})),
            "DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=/data/my db (2).mdb;UID=Admin;PWD=p@w!;"
            "SystemDB=/data/system.mdw;ReadOnly=1;ExtendedAnsiSQL=1");

  IPtr<IQXStanConnectionDef> back;
  QXCreateInterface(back);
  // ParseString stores what the map knows under the parameter names (DBQ as Database, PWD as
  // Password) and returns the remainder, so PageTimeout=5 comes back as text.
  const String rest = back->ParseString(u"DBQ=/data/a.mdb;PWD=pw;ExtendedAnsiSQL=1;PageTimeout=5", driver->GetKeywords());
  EXPECT_EQ(Utf8Encode(rest), "PageTimeout=5") << "ExtendedAnsiSQL is neither a parameter nor kept";
  EXPECT_EQ(Utf8Encode(back->GetAsString(u"Database")), "/data/a.mdb");
  EXPECT_EQ(Utf8Encode(back->GetAsString(u"Password")), "pw");
}

// A password or file name that would end its value, or read back otherwise, is refused with 256
// naming the keyword and never the value; nothing reaches the driver.
TEST_F(MSAccDriverTest, UnwritableRawValuesAreRefusedBeforeAnythingConnects) {
  // FKeyword is the connection string's name for the parameter, which the message must use: a bad
  // Password is reported as PWD.
  struct TCase {
    const char* FParam;
    const char* FValue;
    const char* FKeyword;
  };
  // "se;DSN=other" would end at the ";" and leave DSN=other as a keyword of its own. Enclosing
  // braces would be taken as quoting, and a leading blank could be lost.
  const TCase cases[] = {
      {"Password", "se;DSN=other", "PWD"}, {"Password", "{secret}", "PWD"},     {"Password", " secret", "PWD"},
      {"Database", "/data/a.mdb;/etc/b.mdb", "DBQ"}, {"Database", "/data/\"a\".mdb", "DBQ"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FValue);
    Standin().Reset();
    IPtr<IQXPhysConnection> conn = Make(u"DriverID=MSAcc;DSN=qx_standin_ace");
    // The connection is made but not yet open, so the bad value goes straight into its definition
    // and is first judged when Open builds the string.
    conn->GetConnectionDef()->SetAsString(Utf8ToString(c.FParam), Utf8ToString(c.FValue));
    try {
      conn->Open();
      // ADD_FAILURE records the failure without throwing or returning, so the call count after the
      // catch is still checked.
      ADD_FAILURE() << "connected";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), 256);
      EXPECT_NE(e.GetMessage().find(Utf8ToString(c.FKeyword)), String::npos) << Utf8Encode(e.GetMessage());
      EXPECT_EQ(e.GetMessage().find(Utf8ToString(c.FValue)), String::npos) << Utf8Encode(e.GetMessage());
    }
    EXPECT_EQ(Standin().CallsOf("SQLDriverConnectW"), 0);
  }
}

// Both personas connect as Access: the Access dialect, file-based versions, and string columns
// as "StringFormat" says (any case), re-read at each connect.
TEST_F(MSAccDriverTest, PersonasConnectWithTheAccessDialectAndTheStringFormat) {
  struct TCase {
    const char* FPersona;
    const char16_t* FFormat;
    Dt FType;
  };
  // dtUnknown means that no string type is forced: an empty value, "Choose" and the unrecognised
  // "UTF8" all end there. " ansi " shows that surrounding blanks are ignored as well as case.
  const TCase cases[] = {
      {"ace", u"", Dt::dtUnknown},          {"ace", u"Choose", Dt::dtUnknown},     {"jet", u"unicode", Dt::dtWideString},
      {"ace", u"ANSI", Dt::dtAnsiString},   {"jet", u" ansi ", Dt::dtAnsiString}, {"ace", u"UTF8", Dt::dtUnknown},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.FPersona) + " " + Utf8Encode(c.FFormat));
    IPtr<IQXPhysConnection> conn = ConnectAccess(c.FPersona, String(u"StringFormat=") + c.FFormat);
    // These casts are unchecked and hold only because the connection comes from the Access driver.
    auto* access = static_cast<TQXPhysMSAccessConnection*>(static_cast<TQXPhysConnection*>(conn.Get()));
    EXPECT_EQ(access->GetStrsType(), c.FType);
    // IF NOT EXISTS lets a case run on a file where an earlier one already made the table. No rows
    // are needed, as only the column types are compared.
    Exec(conn, u"CREATE TABLE IF NOT EXISTS strs (a VARCHAR(10), w NVARCHAR(10))");
    IPtr<IQXPhysCommand> cmd = QXCommand(conn.Get(), u"SELECT a, w FROM strs");
    std::unique_ptr<TQXDatSTable> table = QXFetch(cmd.Get());
    // Unforced, VARCHAR stays dtAnsiString and NVARCHAR dtWideString; with "ANSI" both become
    // dtAnsiString, with "unicode" both dtWideString.
    EXPECT_EQ(table->GetColumns()->GetItemsI(0)->GetDataType(), c.FType == Dt::dtUnknown ? Dt::dtAnsiString : c.FType);
    EXPECT_EQ(table->GetColumns()->GetItemsI(1)->GetDataType(), c.FType == Dt::dtUnknown ? Dt::dtWideString : c.FType);
    IPtr<IQXPhysConnectionMetadata> meta;
    conn->CreateMetadata(meta);
    EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkMSAccess);
    int64_t server = 0, client = 0;
    access->GetVersions(server, client);
    EXPECT_EQ(server, client) << "a file-based driver";
    // Must be read before Close, while the connection still counts on the file.
    EXPECT_EQ(Standin().Connections(Utf8Encode(InFolder(u"data.mdb")).c_str()), 1) << "DBQ names the file";
    conn->Close();
  }
}

TEST_F(MSAccDriverTest, StringSizeLimitsAndOtherTypesRefused) {
  IPtr<IQXPhysConnection> conn = ConnectAccess("ace");
  auto* access = static_cast<TQXPhysMSAccessConnection*>(static_cast<TQXPhysConnection*>(conn.Get()));
  struct TCase {
    SQLSMALLINT FType;
    SQLLEN FChars, FBytes;
  };
  // A wide character takes two bytes, so 255 characters make 510 bytes; binary counts bytes in
  // both results. The fixed flag changes none of these limits.
  for (const TCase& c : {TCase{SQL_CHAR, 255, 255}, TCase{SQL_WCHAR, 255, 510}, TCase{SQL_BINARY, 510, 510}})
    for (bool fixed : {false, true}) {
      // Starting from 1, which no limit equals, exposes a result that was never written.
      SQLLEN chars = 1, bytes = 1;
      access->GetStrsMaxSizes(c.FType, fixed, chars, bytes);
      EXPECT_EQ(chars, c.FChars) << c.FType;
      EXPECT_EQ(bytes, c.FBytes) << c.FType;
    }
  // Only the base types are accepted; even SQL_VARCHAR raises 303, so a caller must pass SQL_CHAR
  // for it.
  for (SQLSMALLINT other : {SQL_VARCHAR, SQL_WVARCHAR, SQL_LONGVARBINARY}) {
    SQLLEN chars = 1, bytes = 1;
    EXPECT_EQ(QXCode([&] { access->GetStrsMaxSizes(other, false, chars, bytes); }), 303) << other;
  }
}

// The Access native numbers give their kinds (-1305 with the name between single quotes);
// others keep the ODBC rules' kind.
TEST_F(MSAccDriverTest, NativeNumbersGiveErrorKindsAndObjectNames) {
  struct TCase {
    const char* FError;
    K FKind;
    const char* FObject;
  };
  // FError reads "state|native number|message". -1613 and -1605 share state 23000, so only the
  // native number tells a foreign key from a duplicate. The second -1305 text lacks its closing
  // quote and therefore gives an empty name, not "Orders.".
  const TCase cases[] = {
      {"28000|-1905|Not a valid password.", K::ekUserPwdInvalid, ""},
      {"23000|-1613|You cannot add or change a record because a related record is required.", K::ekFKViolated, ""},
      {"23000|-1605|The changes you requested were not successful because they would create duplicate values.",
       K::ekUKViolated, ""},
      {"42S02|-1305|The Microsoft Access database engine cannot find the input table or query 'Orders 2'.",
       K::ekObjNotExists, "Orders 2"},
      {"42S02|-1305|The engine cannot find the input table or query 'Orders.", K::ekObjNotExists, ""},
      {"HY000|-1102|Could not update; currently locked.", K::ekRecordLocked, ""},
      {"HY008|-3000|Operation canceled.", K::ekCmdAborted, ""},
      {"HY000|-3035|System resource exceeded.", K::ekOther, ""},
  };
  IPtr<IQXPhysConnection> conn = ConnectAccess("jet");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FError);
    // One connection serves all cases, so the previous case's error handler has to go before the
    // next is added for the same statement.
    Standin().Reset();
    Standin().AddHandler("^SELECT 1", "error", c.FError);
    auto raised = Raised([&] { Exec(conn, u"SELECT 1"); });
    // An assertion, because the lines below dereference the exception; it ends the whole test, not
    // just this case.
    ASSERT_NE(raised, nullptr);
    EXPECT_NE(dynamic_cast<EMSAccessNativeException*>(raised.get()), nullptr) << "the connection's exception class";
    EXPECT_EQ(raised->GetKind(), c.FKind);
    EXPECT_EQ(Utf8Encode(raised->GetErrors(0)->GetObjName()), c.FObject);
  }
}

TEST_F(MSAccDriverTest, StartUpRegistersTheDriverAndTheStoredException) {
  const int entry = QXStorageManager()->IndexOf(u"MSAccessNativeException");
  // The index is used to fetch the entry next, so a missing registration must stop the test here.
  ASSERT_GE(entry, 0);
  EXPECT_EQ(QXStorageManager()->GetEntry(entry).Class, EMSAccessNativeException::StaticClass());
  EXPECT_NE(dynamic_cast<TQXPhysMSAccessDriver*>(Driver(u"MSAcc")), nullptr);
}

}  // namespace
}  // namespace QuonixTest
