// The ODBC failures: kinds and status names as tables, items through both storages, then the
// diagnostics of real calls: on the stand-in's personas (both message forms, records without a
// state, statuses without records, server output, collected warnings, the raise rules of the
// databases that report failures as warnings, array rows) and on the test servers' drivers.
#include "../../stan/uQXStanStorage_fixture.h"
#include "uQXPhysODBCHandles_fixture.h"
#include "uQXStanStorage.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// The kind depends on three inputs together: the state, the native code and the driver.
// Neighbouring rows differ in one of them to show which one decides: 42000 with -25580 is
// ekServerGone on Informix but ekOther on dkOther, and 57P01 needs the PostgreSQL driver. The
// state "<undef>", which stands for a record without a state, ends as ekOther.
TEST(ODBCNativeException, TheSQLStateGivesTheKindAndEveryStatusHasItsName) {
  using D = TODBCDriverKind;
  struct TCase {
    const char16_t* State;
    int Native;
    D Driver;
    K Kind;
  };
  for (const TCase& c : std::vector<TCase>{
           {u"HY008", 0, D::dkOther, K::ekCmdAborted},
           {u"08S01", 0, D::dkOther, K::ekServerGone},
           {u"08S02", 0, D::dkSQLNC, K::ekServerGone},
           {u"08007", 0, D::dkOther, K::ekServerGone},
           {u"08001", 0, D::dkOther, K::ekServerGone},
           {u"08003", 0, D::dkOther, K::ekServerGone},
           {u"08004", 0, D::dkOther, K::ekServerGone},
           {u"08002", 0, D::dkOther, K::ekOther},  // connection name in use: the server is there
           {u"42000", -25580, D::dkInformix, K::ekServerGone},
           {u"42000", -25580, D::dkOther, K::ekOther},
           {u"42000", -201, D::dkInformix, K::ekOther},
           {u"57P01", 0, D::dkPostgreSQL, K::ekServerGone},
           {u"57P02", 0, D::dkPostgreSQL, K::ekServerGone},
           {u"57P03", 0, D::dkPostgreSQL, K::ekServerGone},
           {u"08006", 0, D::dkPostgreSQL, K::ekServerGone},
           {u"57P01", 0, D::dkOther, K::ekOther},
           {u"57014", 0, D::dkPostgreSQL, K::ekOther},
           {u"07001", 0, D::dkOther, K::ekInvalidParams},
           {u"07002", 0, D::dkOther, K::ekInvalidParams},
           {u"07006", 0, D::dkOther, K::ekOther},
           {u"<undef>", 0, D::dkOther, K::ekOther},
       }) {
    SCOPED_TRACE(Utf8Encode(c.State));
    EXPECT_EQ(EODBCNativeException::KindOfState(c.State, c.Native, c.Driver), c.Kind);
  }
  // A status outside the named set gives an empty name instead of failing, as the
  // SQL_PARAM_DATA_AVAILABLE row shows.
  for (const auto& [status, name] : std::vector<std::pair<SQLRETURN, const char16_t*>>{
           {SQL_SUCCESS, u"SQL_SUCCESS"},
           {SQL_SUCCESS_WITH_INFO, u"SQL_SUCCESS_WITH_INFO"},
           {SQL_STILL_EXECUTING, u"SQL_STILL_EXECUTING"},
           {SQL_NEED_DATA, u"SQL_NEED_DATA"},
           {SQL_NO_DATA, u"SQL_NO_DATA"},
           {SQL_INVALID_HANDLE, u"SQL_INVALID_HANDLE"},
           {SQL_ERROR, u"SQL_ERROR"},
           {SQL_PARAM_DATA_AVAILABLE, u""},
       })
    EXPECT_EQ(EODBCNativeException::StatusName(status), name) << status;
}

// Each storage format has to bring back the exception class, its message and both items with their
// ODBC fields. The two items differ in nearly every field, so an item restored in the wrong order
// or with another's values shows up.
TEST(ODBCNativeException, AStoredExceptionComesBackWithItsODBCItems) {
  EODBCNativeException e;
  e.SetMessage(u"[Quonix][Phys][ODBC]Invalid object name 'T\u00e9'.");
  // This item fills the optional fields too: command offset 14, row index 3 and a non-ASCII object
  // name that tests the text encoding. The next item has -1 for both numbers, the value for "not
  // known", which must survive as well.
  e.AppendError(nullptr, 1, u"42S02", 208, u"Invalid object name 'T\u00e9'.", u"SQL state: 42S02. ...", u"select",
                u"T\u00e9", K::ekObjNotExists, 14, 3);
  e.AppendError(nullptr, 2, u"01000", 0, u"second", u"SQL state: 01000. ...", u"", u"", K::ekOther, -1, -1);
  for (int format = 0; format < 2; ++format) {
    SCOPED_TRACE(format == 0 ? "binary" : "XML");
    std::unique_ptr<TObject> obj = format == 0 ? StoreAndLoad<TQXBinStorage>(&e, u"ODBCNativeException")
                                               : StoreAndLoad<TQXXMLStorage>(&e, u"ODBCNativeException");
    auto* back = dynamic_cast<EODBCNativeException*>(obj.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetQXCode(), 1200);
    EXPECT_EQ(back->GetMessage(), e.GetMessage());
    // The count has to match before the loop below may index the items.
    ASSERT_EQ(back->GetErrorCount(), 2);
    for (int i = 0; i < 2; ++i) {
      // The loader must create the ODBC item class itself; a plain base item would have no place
      // for the state and the diagnostic text.
      ASSERT_NE(dynamic_cast<TQXODBCNativeError*>(back->GetErrors(i)), nullptr);
      const TQXODBCNativeError* a = e.GetODBCErrors(i);
      const TQXODBCNativeError* b = back->GetODBCErrors(i);
      EXPECT_EQ(b->GetSQLState(), a->GetSQLState());
      EXPECT_EQ(b->GetDiagMessage(), a->GetDiagMessage());
      EXPECT_EQ(b->GetMessage(), a->GetMessage());
      EXPECT_EQ(b->GetErrorCode(), a->GetErrorCode());
      EXPECT_EQ(b->GetLevel(), a->GetLevel());
      EXPECT_EQ(b->GetKind(), a->GetKind());
      EXPECT_EQ(b->GetObjName(), a->GetObjName());
      EXPECT_EQ(b->GetCommandTextOffset(), a->GetCommandTextOffset());
      EXPECT_EQ(b->GetRowIndex(), a->GetRowIndex());
    }
  }
  // The item's own keys, as stored files have them.
  TMemoryStream stream;
  {
    // The storage is closed and gone before the stream's memory is read below.
    TQXXMLStorage storage;
    storage.Open(String(), &stream, TQXStorageMode::smWrite);
    storage.SaveObject(&e);
    storage.Close();
  }
  const std::string xml(static_cast<const char*>(stream.GetMemory()), static_cast<size_t>(stream.GetSize()));
  // The round trip above would still pass if a key were renamed, since saving and loading would
  // change together. Searching the raw text for the keys catches such a rename, which would make
  // files stored earlier unreadable.
  for (const char* key : {"SQLState", "DiagMessage", "ErrorCode"}) EXPECT_NE(xml.find(key), std::string::npos) << key;

  // Assign has to carry the ODBC fields, state and diagnostic text, as well as the row index that
  // is also reachable through the general item type.
  TQXODBCNativeError copy;
  copy.Assign(*e.GetODBCErrors(0));
  EXPECT_EQ(copy.GetSQLState(), u"42S02");
  EXPECT_EQ(copy.GetDiagMessage(), e.GetODBCErrors(0)->GetDiagMessage());
  EXPECT_EQ(copy.GetRowIndex(), 3);
}

// A driver's exception class: records of class 01 without a native code are server output.
class EServerOutputException : public EODBCNativeException {
  QX_ODBCEXCEPTION_CLASS(EServerOutputException, EODBCNativeException)
 public:
  // The kind is changed before the base class builds the item, so the stored item already has the
  // final one. The other arguments pass through untouched.
  TQXODBCNativeError* AppendError(TODBCHandle* AHandle, int ARecNum, const String& ASQLState, int ANativeError,
                                  const String& ADiagMessage, const String& AResultMessage,
                                  const String& ACommandText, const String& AObject, K AKind, int ACmdOffset,
                                  int ARowIndex) override {
    // Only the first two characters of the state are compared: 01000 with native code 0 becomes
    // ekServerOutput, while 01000 with native code 7 keeps the kind it came with.
    if (ANativeError == 0 && ASQLState.compare(0, 2, u"01") == 0) AKind = K::ekServerOutput;
    return EODBCNativeException::AppendError(AHandle, ARecNum, ASQLState, ANativeError, ADiagMessage, AResultMessage,
                                             ACommandText, AObject, AKind, ACmdOffset, ARowIndex);
  }
  using EODBCNativeException::AppendError;
};

class ODBCErrorTest : public ODBCHandleTest {};

TEST_F(ODBCErrorTest, AnErrorCarriesItsRecordsAndTheFirstRecordsTextIsTheMessage) {
  auto connection = ConnectPersona("mssql11");
  TTestStatement stmt(connection.get());
  // The handler answers a statement whose text matches the pattern with a record written as state,
  // native code and text, parted by bars.
  Standin().AddHandler("^select 42$", "error", "42S02|208|Invalid object name 'T'.");
  auto e = Raised([&] { stmt.Exec(u"select 42"); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetQXCode(), 1200);
  ASSERT_EQ(e->GetErrorCount(), 1);
  const TQXODBCNativeError* item = e->GetODBCErrors(0);
  const String text = item->GetDiagMessage();
  EXPECT_NE(text.find(u"Invalid object name 'T'."), String::npos) << Utf8Encode(text);
  // The exception's message is the library's prefix plus the first record's diagnostic text. The
  // item's message differs: it puts the state and the native code before the same text.
  EXPECT_EQ(e->GetMessage(), u"[Quonix][Phys][ODBC]" + text);
  EXPECT_EQ(item->GetSQLState(), u"42S02");
  EXPECT_EQ(item->GetErrorCode(), 208);
  EXPECT_EQ(item->GetLevel(), 1);
  EXPECT_EQ(item->GetMessage(), u"SQL state: 42S02. Native error: 208. Error message: \r\n" + text);
  EXPECT_EQ(item->GetKind(), K::ekOther);
  // The statement is no part of a parameter array and no position was reported, so both the row
  // index and the command offset stay at -1.
  EXPECT_EQ(item->GetRowIndex(), -1);
  EXPECT_EQ(item->GetCommandTextOffset(), -1);

  // The same record as a warning is collected, in the other form.
  Standin().AddHandler("^select 43$", "info", "01000|5701|Changed database context.");
  // The same statement runs again, so its cursor is closed first.
  stmt.CloseCursor();
  stmt.Exec(u"select 43");
  ASSERT_NE(connection->GetInfo(), nullptr);
  ASSERT_EQ(connection->GetInfo()->GetErrorCount(), 1);
  const TQXODBCNativeError* warning = connection->GetInfo()->GetODBCErrors(0);
  // A warning is worded "Native code" and "Message", where an error has "Native error" and "Error
  // message". Code that parses or compares these texts has to know both forms.
  EXPECT_EQ(warning->GetMessage(),
            u"SQL state: 01000. Native code: 5701. Message: \r\n" + warning->GetDiagMessage());
  EXPECT_NE(warning->GetDiagMessage().find(u"Changed database context."), String::npos);
}

// The kind rules of the first test are applied here to records that come through a real call, with
// the driver kind taken from the connection. The same record is ekServerGone on informix and
// ekOther on sybase.
TEST_F(ODBCErrorTest, ARecordsKindFollowsItsStateOnTheConnectionsDriver) {
  struct TCase {
    const char* Persona;
    const char* Record;
    K Kind;
  };
  for (const TCase& c : std::vector<TCase>{
           {"informix", "HY000|-25580|network error", K::ekServerGone},
           {"sybase", "HY000|-25580|network error", K::ekOther},
           {"mssql11", "08S01|10054|link failure", K::ekServerGone},
           {"mssql11", "HY008|0|cancelled", K::ekCmdAborted},
           {"db2", "07002|-313|wrong parameter count", K::ekInvalidParams},
       }) {
    SCOPED_TRACE(std::string(c.Persona) + " " + c.Record);
    auto connection = ConnectPersona(c.Persona);
    TTestStatement stmt(connection.get());
    Standin().AddHandler("^select 8$", "error", c.Record);
    auto e = Raised([&] { stmt.Exec(u"select 8"); });
    ASSERT_NE(e, nullptr);
    // The exception takes its own kind from its record, so callers need not look into the items.
    EXPECT_EQ(e->GetKind(), c.Kind);
    // Each case registers the same pattern, so the handler is dropped before the next persona gets
    // its own.
    Standin().Reset();
  }
}

TEST_F(ODBCErrorTest, ARecordWithoutStateAndAStatusWithoutRecords) {
  auto connection = ConnectPersona("mssql11");
  {
    TTestStatement stmt(connection.get());
    // The failure is given a text but no state; the item then carries the placeholder "<undef>" in
    // its place.
    Standin().FailNext("SQLExecDirectW", "", "no state at all");
    auto e = Raised([&] { stmt.Exec(u"select 1"); });
    ASSERT_NE(e, nullptr);
    ASSERT_GE(e->GetErrorCount(), 1);
    EXPECT_EQ(e->GetODBCErrors(0)->GetSQLState(), u"<undef>");
  }
  struct TCase {
    const char* Name;
    SQLRETURN Status;
    const char16_t* Word;  // the driver word of the message
    K Kind;
  };
  // Nothing is executed on this statement, so it has no diagnostic records, and Check has to build
  // the single item from the status alone.
  TTestStatement fresh(connection.get());
  for (const TCase& c : std::vector<TCase>{
           {"no data on a statement", SQL_NO_DATA, u"SQLNCLI11.DLL", K::ekNoDataFound},
           {"an error on a statement", SQL_ERROR, u"SQLNCLI11.DLL", K::ekOther},
           {"need data on the environment", SQL_NEED_DATA, u"CLI", K::ekOther},
       }) {
    SCOPED_TRACE(c.Name);
    // The expected word also picks the handle: "CLI" means the environment, which belongs to no
    // driver, and the driver's file name means the statement. The view makes this a comparison of
    // text, not of pointers.
    TODBCHandle* handle = c.Word == std::u16string_view(u"CLI") ? static_cast<TODBCHandle*>(Env.get()) : &fresh;
    auto e = Raised([&] { handle->Check(c.Status); });
    ASSERT_NE(e, nullptr);
    const String name = EODBCNativeException::StatusName(c.Status);
    // For SQL_NO_DATA on the statement this is "[Quonix][Phys][ODBC][SQLNCLI11.DLL] SQL_NO_DATA".
    // The item's own message is the bare status name.
    EXPECT_EQ(e->GetMessage(), u"[Quonix][Phys][ODBC][" + String(c.Word) + u"] " + name);
    ASSERT_EQ(e->GetErrorCount(), 1);
    EXPECT_EQ(e->GetErrors(0)->GetLevel(), 1);
    // Without a native code the status itself is the error code, for example 100 for SQL_NO_DATA
    // and -1 for SQL_ERROR.
    EXPECT_EQ(e->GetErrors(0)->GetErrorCode(), c.Status);
    EXPECT_EQ(e->GetErrors(0)->GetMessage(), name);
    EXPECT_EQ(e->GetErrors(0)->GetKind(), c.Kind);
    EXPECT_EQ(e->GetKind(), c.Kind);
  }
  // Statuses that are no failure pass.
  for (SQLRETURN status : {SQL_SUCCESS, SQL_PARAM_DATA_AVAILABLE}) EXPECT_NO_THROW(fresh.Check(status));
  // A warning on the environment has nobody to go to.
  EXPECT_NO_THROW(Env->Check(SQL_SUCCESS_WITH_INFO));
}

TEST_F(ODBCErrorTest, ADriversClassIsBuiltAndServerOutputGoesToInfo) {
  auto connection = ConnectPersona("sybase");
  // The class is set before the first statement runs, because the collected warnings are held in
  // an object of this class too, not only the raised errors.
  connection->SetExceptionClass(EServerOutputException::StaticClass());
  TTestStatement stmt(connection.get());
  // The three records take three paths: native code 0 as a warning is collected as server output,
  // native code 7 is collected as a plain warning, and native code 0 under an error is moved to
  // Info while the error is still raised.
  Standin().AddHandler("^select 1$", "info", "01000|0|first line");
  Standin().AddHandler("^select 2$", "info", "01000|7|a warning");
  Standin().AddHandler("^select 3$", "error", "01000|0|printed before failing");
  stmt.Exec(u"select 1");
  stmt.CloseCursor();
  stmt.Exec(u"select 2");
  stmt.CloseCursor();
  // Warnings gather in the order they came.
  EODBCNativeException* info = connection->GetInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_NE(dynamic_cast<EServerOutputException*>(info), nullptr);
  // Info gathers over several executions: a new Exec or a closed cursor does not empty it.
  ASSERT_EQ(info->GetErrorCount(), 2);
  EXPECT_EQ(info->GetErrors(0)->GetKind(), K::ekServerOutput);
  EXPECT_NE(info->GetODBCErrors(0)->GetDiagMessage().find(u"first line"), String::npos);
  EXPECT_EQ(info->GetErrors(1)->GetErrorCode(), 7);
  // An error's server output goes to Info before it is raised.
  try {
    stmt.Exec(u"select 3");
    ADD_FAILURE() << "no error";
  } catch (const EServerOutputException& e) {
    // The error's only record was server output and has moved to Info, so the exception arrives
    // with no items. A handler must not assume that a first item exists.
    EXPECT_EQ(e.GetErrorCount(), 0);
  }
  ASSERT_EQ(connection->GetInfo()->GetErrorCount(), 3);
  EXPECT_NE(connection->GetInfo()->GetODBCErrors(2)->GetDiagMessage().find(u"printed before failing"), String::npos);
  connection->ClearInfo();
  // After clearing, GetInfo returns null and not an empty list, so callers have to test the
  // pointer.
  EXPECT_EQ(connection->GetInfo(), nullptr);
}

// Every record here is delivered as a warning, and the database kind decides whether it raises. On
// the SQL Server personas severity 11 raises and 10 does not, and code 3604 stays a warning even
// at 16. DB2 raises for -803 but not -804. Informix raises 42000 but neither 01004 nor IM001, and
// Sybase leaves the same 42000 record a warning.
TEST_F(ODBCErrorTest, DatabasesThatReportFailuresAsWarningsRaiseThem) {
  struct TCase {
    const char* Persona;
    const char* Record;  // STATE|native|text[|severity|state|line|procedure|server]
    bool Raises;
  };
  for (const TCase& c : std::vector<TCase>{
           {"mssql11", "01000|50000|severe|16|1|1|p|s", true},
           {"mssql11", "01000|50000|severity eleven|11|1|1|p|s", true},
           {"mssql11", "01000|50000|informational|10|1|1|p|s", false},
           {"mssql11", "01000|3604|Duplicate key was ignored.|16|1|1|p|s", false},
           {"freetds", "01000|50000|severe|16|1|1|p|s", true},
           {"db2", "01000|-803|duplicate key", true},
           {"db2", "01000|-804|other", false},
           {"informix", "42000|-201|syntax error", true},
           {"informix", "01004|0|truncated", false},
           {"informix", "IM001|0|not supported", false},
           {"sybase", "42000|-201|syntax error", false},
       }) {
    SCOPED_TRACE(std::string(c.Persona) + " " + c.Record);
    auto connection = ConnectPersona(c.Persona);
    TTestStatement stmt(connection.get());
    Standin().AddHandler("^select 5$", "info", c.Record);
    auto e = Raised([&] { stmt.Exec(u"select 5"); });
    EXPECT_EQ(e != nullptr, c.Raises);
    // A record goes one way only: it is raised or it is collected in Info, never both and never
    // lost.
    EXPECT_EQ(connection->GetInfo() != nullptr, !c.Raises);
    Standin().Reset();
  }
  // A batch whose last message is 3621 (the statement has been terminated) raises, unless its
  // first is 3604.
  auto connection = ConnectPersona("mssql10");
  ASSERT_EQ(connection->GetRdbmsKind(), TQXRDBMSKind::mkMSSQL);
  // Builds the collected messages directly, without a statement, numbering them from 1 in the
  // order given. The order matters, since the rule looks at the first and the last code.
  const auto batch = [](std::initializer_list<int> ACodes) {
    auto e = std::make_unique<EODBCNativeException>();
    int n = 0;
    for (int code : ACodes) e->AppendError(nullptr, ++n, u"01000", code, u"m", u"m", u"", u"", K::ekOther, -1, -1);
    return e;
  };
  // Here 3621 is last and the first code is 2627, so the batch raises. The cases below each break
  // one condition: the first is 3604, 3621 stands alone with no failure before it, or 3621 is not
  // last. An empty batch does not raise even with 16 as the last argument.
  EXPECT_TRUE(TODBCHandle::WarningRaises(*connection, *batch({2627, 3621}), 0));
  EXPECT_FALSE(TODBCHandle::WarningRaises(*connection, *batch({3604, 3621}), 0));
  EXPECT_FALSE(TODBCHandle::WarningRaises(*connection, *batch({3621}), 0));
  EXPECT_FALSE(TODBCHandle::WarningRaises(*connection, *batch({3621, 2627}), 0));
  EXPECT_FALSE(TODBCHandle::WarningRaises(*connection, *batch({}), 16));
}

TEST_F(ODBCErrorTest, TheRowOfAnArrayErrorCountsFromTheWholeArraysFirstRow) {
  auto connection = ConnectPersona("sybase");
  {
    TTestStatement setup(connection.get());
    setup.Exec(u"create table t (a integer primary key)");
    setup.CloseCursor();
    setup.Exec(u"insert into t values (100)");
  }
  // Rows 10 and 12 of this part of the array repeat a key; the part starts at row 20.
  TTestStatement stmt(connection.get(), 20);
  // The values are 0 to 11 except for two: index 9 repeats the 100 inserted above, and index 11
  // repeats the 1 at index 1. The driver counts these rows from 1, as 10 and 12.
  SQLINTEGER values[12];
  for (int i = 0; i < 12; ++i) values[i] = i;
  values[9] = 100;
  values[11] = 1;
  TODBCLib* lib = connection->GetLib();
  // ODBC takes this attribute's integer in the pointer argument itself, hence the cast of 12. It
  // has to be set before Exec, or only the first value would be sent.
  ASSERT_TRUE(SQL_SUCCEEDED(lib->FSQLSetStmtAttr(stmt.GetHandle(), SQL_ATTR_PARAMSET_SIZE,
                                                 reinterpret_cast<SQLPOINTER>(12), 0)));
  // The driver reads the bound buffer when the statement is executed, so the array must stay alive
  // and unchanged until then. The null indicator pointer means that no value is NULL.
  ASSERT_TRUE(SQL_SUCCEEDED(lib->FSQLBindParameter(stmt.GetHandle(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                                                   0, values, 0, nullptr)));
  // Two rows fail, yet Exec does not raise: the array ends with a warning status, and the rejected
  // rows are reported through Info.
  stmt.Exec(u"insert into t values (?)");
  EODBCNativeException* info = connection->GetInfo();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->GetErrorCount(), 2);
  // Row 10 counted from 1, in a part that starts at 20, gives 20 + 10 - 1 = 29; row 12 gives 31 in
  // the same way.
  EXPECT_EQ(info->GetErrors(0)->GetRowIndex(), 29);
  EXPECT_EQ(info->GetErrors(1)->GetRowIndex(), 31);
  // A statement that is no part of an array leaves the row alone.
  connection->ClearInfo();
  TTestStatement plain(connection.get());
  Standin().AddHandler("^select 6$", "info", "01000|1|plain");
  plain.Exec(u"select 6");
  ASSERT_NE(connection->GetInfo(), nullptr);
  EXPECT_EQ(connection->GetInfo()->GetErrors(0)->GetRowIndex(), -1);
}

TEST_F(ODBCErrorTest, ADiagnosticLongerThanTheBufferIsCut) {
  auto connection = ConnectPersona("mssql11");
  TTestStatement stmt(connection.get());
  // The text is longer than the limit checked below, so it has to be cut whatever the length of
  // the driver's prefix.
  const std::string text(6000, 'x');
  Standin().FailNext("SQLExecDirectW", "42000", text.c_str());
  auto e = Raised([&] { stmt.Exec(u"select 1"); });
  ASSERT_NE(e, nullptr);
  ASSERT_GE(e->GetErrorCount(), 1);
  const String message = e->GetODBCErrors(0)->GetDiagMessage();
  EXPECT_LE(message.size(), 4095u);
  // The lower bound makes sure that the text is cut at the limit and not dropped or shortened much
  // further.
  EXPECT_GT(message.size(), 4000u);
  // The driver's prefix, then as many of the characters as fit.
  EXPECT_EQ(message.find_first_not_of(u"x", message.find(u"]x") + 1), String::npos) << Utf8Encode(message.substr(0, 40));
}

// ---------------------------------------------------------------------------------------------
// The test servers' drivers

TEST_F(ODBCErrorTest, ABadStatementOnSQLiteRaisesTheDriversError) {
  auto connection = Connect(u"DSN=" + Utf8ToString(ODBCService().at("QX_ODBC_SQLITE_DSN")));
  TTestStatement stmt(connection.get());
  // The keyword is misspelled on purpose, to get a syntax error from the driver itself.
  auto e = Raised([&] { stmt.Exec(u"selec 1"); });
  ASSERT_NE(e, nullptr);
  ASSERT_GE(e->GetErrorCount(), 1);
  EXPECT_EQ(e->GetMessage(), u"[Quonix][Phys][ODBC]" + e->GetODBCErrors(0)->GetDiagMessage());
  EXPECT_NE(Utf8Encode(e->GetODBCErrors(0)->GetDiagMessage()).find("syntax error"), std::string::npos)
      << Utf8Encode(e->GetMessage());
  // The driver chooses the state, so only its length is checked. Five characters also rule out the
  // placeholder "<undef>", which has seven.
  EXPECT_EQ(e->GetODBCErrors(0)->GetSQLState().size(), 5u);
}

TEST_F(ODBCErrorTest, AfterTheServerEndedTheSessionTheNextCallRaisesServerGone) {
  auto connection = Connect(ServerDSN("postgres"));
  // The driver kind matters for the result below: state 57P01 means ekServerGone only on a
  // PostgreSQL driver.
  ASSERT_EQ(connection->GetDriverKind(), TODBCDriverKind::dkPostgreSQL);
  long pid = 0;
  {
    TTestStatement stmt(connection.get());
    stmt.Exec(u"select pg_backend_pid()");
    pid = stmt.FetchInt();
  }
  {
    // The session is ended from a second connection, so that the first one learns of it only
    // through its next call.
    auto killer = Connect(ServerDSN("postgres"));
    TTestStatement stmt(killer.get());
    stmt.Exec(u"select pg_terminate_backend(" + IntToStr(pid) + u")");
  }
  // Declared outside the lambda, so that the exception of the last attempt is still there for the
  // check after the wait.
  std::unique_ptr<EODBCNativeException> e;
  // The server's end of the session may take a moment to reach the client.
  ASSERT_TRUE(WaitUntil([&] {
    // Each attempt uses a new statement. An attempt that still succeeds leaves e null and the wait
    // goes on; the first one that raises ends it, so the kind checked is that of the first failing
    // call.
    TTestStatement stmt(connection.get());
    e = Raised([&] { stmt.Exec(u"select 1"); });
    return e != nullptr;
  }));
  EXPECT_EQ(e->GetKind(), K::ekServerGone) << Utf8Encode(e->GetMessage()) << " "
                                           << Utf8Encode(e->GetODBCErrors(0)->GetSQLState());
  // Destroying the broken connection never raises.
  EXPECT_NO_THROW(connection.reset());
}

}  // namespace
}  // namespace QuonixTest
