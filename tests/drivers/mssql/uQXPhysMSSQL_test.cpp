// The SQL Server driver on the stand-in's SQL Server personas: the installed driver it picks, its
// keyword map and the MARS rule, native numbers as error kinds with the SQL Server fields, server
// messages, the session set-up, password changes at login and on request, the session analysis
// and the size limits.
#include "../../stan/uQXStanStorage_fixture.h"
#include "uQXPhysMSSQL_fixture.h"
#include "uQXStanStorage.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// The driver looks for an installed ODBC driver as it loads and logs each name it checks.
// GetODBCDriver shows only the result, so the order of the search is read from the log: 11.0 must
// be mentioned and 10.0 must not.
TEST_F(MSSQLDriverTest, LoadPicksTheNewestNativeClient) {
  TQXPhysODBCDriverBase* driver = Driver(u"MSSQL");
  EXPECT_EQ(Utf8Encode(driver->GetODBCDriver()), "SQL Server Native Client 11.0");
  const String log = driver->GetMessages()->GetText();
  // The log writes the names in upper case while GetODBCDriver returns them in mixed case. The
  // find is case-sensitive, so these literals must keep the log's spelling.
  EXPECT_NE(log.find(u"Checking for ODBC driver [SQL SERVER NATIVE CLIENT 11.0]"), String::npos) << Utf8Encode(log);
  EXPECT_EQ(log.find(u"Checking for ODBC driver [SQL SERVER NATIVE CLIENT 10.0]"), String::npos)
      << "the search stops at the first found";
  // A driver definition that names its ODBCDriver gets exactly that one, although a newer Native
  // Client is installed, as the first check shows.
  EXPECT_EQ(Utf8Encode(Driver(DriverDef(u"MSSQL", {u"ODBCDriver=SQL Server"}))->GetODBCDriver()), "SQL Server");
}

// The keyword map writes the SQL Server keywords and reads them back; a Native Client reached
// without a data source gets MARS unless the definition wrote the keyword itself.
TEST_F(MSSQLDriverTest, KeywordMapAndTheMARSRule) {
  // FODBCDriver goes into a driver definition and FParams into a connection definition. FExpected
  // is the whole connect string, so the order of the keywords and what is left out count as much
  // as the values.
  struct TCase {
    const char* FName;
    const char16_t* FODBCDriver;
    std::vector<String> FParams;
    const char* FExpected;
  };
  // The client's name is compared without regard to case but written as given, as the 10.0 case
  // shows. A MARS keyword counts as written whether it comes from the MARS parameter or from
  // inside ODBCAdvanced, in either case of letters. With a DSN neither DRIVER nor MARS_Connection
  // is written.
  const TCase cases[] = {
      {"native client 11: MARS appended", u"SQL Server Native Client 11.0",
       {u"Server=db1", u"Database=sales", u"User_Name=u", u"Workstation=ws", u"ApplicationName=app"},
       "DRIVER=SQL Server Native Client 11.0;Server=db1;Database=sales;UID=u;WSID=ws;APP=app;MARS_Connection=yes"},
      {"native client 10 in another case", u"sql server native client 10.0", {u"Server=db1"},
       "DRIVER=sql server native client 10.0;Server=db1;MARS_Connection=yes"},
      {"MARS No is written and nothing appended", u"SQL Server Native Client 11.0", {u"MARS=No"},
       "DRIVER=SQL Server Native Client 11.0;MARS_Connection=No"},
      {"MARS in ODBCAdvanced counts", u"SQL Native Client", {u"ODBCAdvanced=mars_connection=no"},
       "DRIVER=SQL Native Client;mars_connection=no"},
      {"the plain driver has no MARS", u"SQL Server", {u"Server=db1", u"OSAuthent=Yes"},
       "DRIVER=SQL Server;Server=db1;Trusted_Connection=Yes"},
      {"a data source decides itself", u"SQL Server Native Client 11.0", {u"DSN=sales"}, "DSN=sales"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FName);
    // The ODBC driver's name belongs to the driver definition, not to the connection's parameters,
    // so each case needs a driver of its own.
    TQXPhysODBCDriverBase* driver = Driver(DriverDef(u"MSSQL", {String(u"ODBCDriver=") + c.FODBCDriver}));
    IPtr<IQXStanConnectionDef> def;
    QXCreateInterface(def);
    // Without a keyword map the names are taken as the library's own parameter names. Only the
    // first equals sign splits a pair: "ODBCAdvanced=mars_connection=no" gives ODBCAdvanced the
    // value "mars_connection=no".
    for (const String& pair : c.FParams) def->ParseString(pair, nullptr);
    EXPECT_EQ(Utf8Encode(driver->BuildODBCConnectString(def.Get())), c.FExpected);
  }

  TQXPhysODBCDriverBase* driver = Driver(u"MSSQL");
  IPtr<IQXStanConnectionDef> back;
  QXCreateInterface(back);
  // With the driver's keyword map, ParseString stores the ODBC keywords it knows under the
  // library's parameter names and returns the rest. Here four of the five pairs are taken in and
  // only AutoTranslate comes back.
  EXPECT_EQ(Utf8Encode(back->ParseString(u"WSID=w;Trusted_Connection=Yes;APP=a;MARS_Connection=no;AutoTranslate=no",
                                         driver->GetKeywords())),
            "AutoTranslate=no");
  EXPECT_EQ(Utf8Encode(back->GetAsString(u"Workstation")), "w");
  EXPECT_EQ(Utf8Encode(back->GetAsString(u"OSAuthent")), "Yes");
  EXPECT_EQ(Utf8Encode(back->GetAsString(u"ApplicationName")), "a");
  EXPECT_EQ(Utf8Encode(back->GetAsString(u"MARS")), "no");
}

TEST_F(MSSQLDriverTest, ConnectionParameters) {
  TQXPhysODBCDriverBase* driver = Driver(u"MSSQL");
  // The rows are keyed by parameter name and hold the type, the default and the login index, so
  // the checks below do not depend on the order in which the driver lists its parameters.
  std::map<std::string, std::tuple<std::string, std::string, int>> rows;
  const int count = driver->GetConnParamCount(nullptr);
  for (int i = 0; i < count; ++i) {
    String name, type, def, caption;
    int login = -1;
    driver->GetConnParams(nullptr, i, name, type, def, caption, login);
    rows[Utf8Encode(name)] = {Utf8Encode(type), Utf8Encode(def), login};
  }
  EXPECT_EQ(std::get<2>(rows["Database"]), 4);
  // A repeated name would overwrite its earlier row and leave the map smaller than the count. The
  // comparison stands before most of the lookups because operator[] adds a row for a name it does
  // not find.
  EXPECT_EQ(rows.size(), static_cast<size_t>(count)) << "no name twice";
  EXPECT_EQ(rows["Server"], std::make_tuple(std::string("@S"), std::string(), 3));
  EXPECT_EQ(rows["OSAuthent"], std::make_tuple(std::string("@Y"), std::string(), 2));
  EXPECT_EQ(rows["MARS"], std::make_tuple(std::string("@Y"), std::string("Yes"), -1));
  EXPECT_EQ(rows["VariantFormat"], std::make_tuple(std::string("String;Binary"), std::string("String"), -1));
  EXPECT_EQ(rows["ExtendedMetadata"], std::make_tuple(std::string("@L"), std::string("False"), -1));
  EXPECT_EQ(rows["MetaCaseIns"], std::make_tuple(std::string("@L"), std::string("False"), -1));
  // These names are only checked for presence. count() adds nothing to the map, whereas operator[]
  // would create the missing row.
  for (const char* name : {"Network", "Address", "Workstation", "Language", "Encrypt", "ApplicationName",
                           "MetaDefCatalog", "MetaDefSchema", "MetaCurCatalog", "MetaCurSchema"})
    EXPECT_EQ(rows.count(name), 1u) << name;
}

// Native numbers give their kinds, the key, reference and object errors with the name between
// the first two single quotes; a record of a statement carries the SQL Server fields, and its
// procedure names the object when the message names none.
TEST_F(MSSQLDriverTest, NativeNumbersGiveErrorKindsAndObjectNames) {
  struct TCase {
    const char* FError;
    K FKind;
    const char* FObject;
  };
  // Number 547 alone does not decide the kind: with FOREIGN KEY in the message it is a reference
  // violation, with CHECK it stays ekOther and names no object. Only the first quoted name counts,
  // so 2601 gives "dbo.t" and not "ix". Errors of other kinds leave the object empty even when the
  // message quotes a name, as 201 does with 'p' and 18456 with 'sa'.
  const TCase cases[] = {
      {"42S02|208|Invalid object name 'dbo.missing'.", K::ekObjNotExists, "dbo.missing"},
      {"42S02|3701|Cannot drop the table 'gone', because it does not exist.", K::ekObjNotExists, "gone"},
      {"23000|2627|Violation of PRIMARY KEY constraint 'PK_t'. Cannot insert duplicate key.", K::ekUKViolated, "PK_t"},
      {"23000|2601|Cannot insert duplicate key row in object 'dbo.t' with unique index 'ix'.", K::ekUKViolated,
       "dbo.t"},
      {"23000|547|The INSERT statement conflicted with the FOREIGN KEY constraint 'FK_o'. The conflict occurred in "
       "database 'd', table 'dbo.c'. The statement references it.",
       K::ekFKViolated, "FK_o"},
      {"23000|547|INSERT statement conflicted with COLUMN FOREIGN KEY constraint 'FK_old'.", K::ekFKViolated, "FK_old"},
      {"23000|547|The INSERT statement conflicted with the CHECK constraint 'CK_x'.", K::ekOther, ""},
      {"40001|1205|Transaction was deadlocked.", K::ekOther, ""},
      {"HYT00|1222|Lock request time out period exceeded.", K::ekRecordLocked, ""},
      {"42S22|201|Procedure 'p' expects parameter '@a', which was not supplied.", K::ekInvalidParams, ""},
      {"28000|18456|Login failed for user 'sa'.", K::ekUserPwdInvalid, ""},
      {"28000|18468|Login failed.", K::ekUserPwdInvalid, ""},
      {"28000|18488|Login failed for user 'sa'. Reason: The password of the account must be changed.",
       K::ekUserPwdExpired, ""},
      {"42000|50000|Custom failure|16|1|3|proc_x|srv1", K::ekOther, "proc_x"},
  };
  IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11"));
  Exec(conn, u"CREATE TABLE t (id INTEGER)");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FError);
    // The cases all register their error under the same pattern, so the previous handler has to go
    // first. The fixture's Reset also puts the session query's answer back.
    Reset();
    Standin().AddHandler("^SELECT id FROM t", "error", c.FError);
    auto raised = Raised([&] { Exec(conn, u"SELECT id FROM t"); });
    ASSERT_NE(raised, nullptr);
    // The cast pointer borrows from raised, which owns the exception and has to outlive each use
    // of e.
    auto* e = dynamic_cast<EMSSQLNativeException*>(raised.get());
    ASSERT_NE(e, nullptr) << "the connection's exception class";
    EXPECT_EQ(e->GetKind(), c.FKind);
    EXPECT_EQ(Utf8Encode(e->GetErrors(0)->GetObjName()), c.FObject);
  }

  // The fields, and through storage and Assign with them.
  Reset();
  Standin().AddHandler("^SELECT id FROM t", "error", "42000|50000|Custom failure|16|1|3|proc_x|srv1");
  auto raised = Raised([&] { Exec(conn, u"SELECT id FROM t"); });
  auto* e = dynamic_cast<EMSSQLNativeException*>(raised.get());
  ASSERT_NE(e, nullptr);
  // One set of expectations serves the original error, the ones loaded from storage and the
  // assigned copy, so a field lost on any of these ways shows up as a difference.
  auto expectFields = [](const TQXMSSQLError& AItem) {
    EXPECT_EQ(AItem.GetLine(), 3);
    EXPECT_EQ(AItem.GetMessageState(), 1);
    EXPECT_EQ(AItem.GetSeverity(), 16);
    EXPECT_EQ(Utf8Encode(AItem.GetProcName()), "proc_x");
    EXPECT_EQ(Utf8Encode(AItem.GetServerName()), "srv1");
    EXPECT_EQ(AItem.GetErrorCode(), 50000);
    EXPECT_EQ(Utf8Encode(AItem.GetSQLState()), "42000");
  };
  expectFields(*e->GetErrors(0));
  for (int format = 0; format < 2; ++format) {
    SCOPED_TRACE(format == 0 ? "binary" : "XML");
    // The object is stored under the name the driver registers for the exception class with the
    // storage manager; the last test of the file checks that registration.
    std::unique_ptr<TObject> obj = format == 0 ? StoreAndLoad<TQXBinStorage>(e, u"MSSQLNativeException")
                                               : StoreAndLoad<TQXXMLStorage>(e, u"MSSQLNativeException");
    auto* back = dynamic_cast<EMSSQLNativeException*>(obj.get());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetErrorCount(), 1);
    ASSERT_NE(dynamic_cast<TQXMSSQLError*>(back->GetErrors(0)), nullptr);
    expectFields(*back->GetErrors(0));
  }
  // The copy starts as an empty error, so the values found in it can only come from Assign, which
  // has to carry the SQL Server fields as well as the error code and SQLSTATE.
  TQXMSSQLError copy;
  copy.Assign(*e->GetErrors(0));
  expectFields(copy);
}

// The driver's failures of a parameter array of more than one row that mean it ran the array
// badly: conversion and cursor states without a native number, and a syntax error at a "{" the
// command text does not hold. A one-row run and other statements keep the ordinary kinds.
TEST_F(MSSQLDriverTest, ArrayMalfunctionKinds) {
  // FParamSet is the number of rows in the parameter array, and FCommand the statement text that
  // is searched for the "{" of the message.
  struct TCase {
    const char* FName;
    const char16_t* FState;
    int FNative;
    const char16_t* FMessage;
    const char16_t* FCommand;
    SQLULEN FParamSet;
    K FKind;
  };
  // The limit lies between one row and two: 22018 with native number 0 is ekOther for a set of 1
  // and ekArrExecMalfunc for a set of 2. Native number 245 with the same state and 2 rows is an
  // ordinary conversion error of the server. "SELECT {fn NOW()}" holds the brace itself, so a
  // syntax error there is about the text.
  const TCase cases[] = {
      {"22018 on an array", u"22018", 0, u"Invalid character value", u"INSERT", 2, K::ekArrExecMalfunc},
      {"24000 on an array", u"24000", 0, u"Invalid cursor state", u"INSERT", 5, K::ekArrExecMalfunc},
      {"22026 on an array", u"22026", 0, u"String data, length mismatch", u"INSERT", 2, K::ekArrExecMalfunc},
      {"22018 on one row", u"22018", 0, u"Invalid character value", u"INSERT", 1, K::ekOther},
      {"22018 with a native number", u"22018", 245, u"Conversion failed", u"INSERT", 2, K::ekOther},
      {"'{' on an array", u"42000", 170, u"Line 1: Incorrect syntax near '{'.", u"INSERT INTO t VALUES (?)", 2,
       K::ekArrExecMalfunc},
      {"'{' the text holds", u"42000", 170, u"Line 1: Incorrect syntax near '{'.", u"SELECT {fn NOW()}", 2,
       K::ekOther},
      {"'{' on one row", u"42000", 170, u"Line 1: Incorrect syntax near '{'.", u"INSERT INTO t VALUES (?)", 1,
       K::ekOther},
  };
  IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FName);
    TODBCCommandStatement stmt(Cli(conn), Odbc(conn));
    // Nothing is executed. Setting the size on a fresh statement is enough, because the error's
    // classification takes the row count from the statement handle it is given.
    stmt.SetSQLULenAttribute(SQL_ATTR_PARAMSET_SIZE, c.FParamSet);
    EMSSQLNativeException e;
    // The kind passed in is ekOther, so an ekArrExecMalfunc in the result comes from AppendError's
    // own classification and not from the caller.
    e.AppendError(&stmt, 1, c.FState, c.FNative, c.FMessage, c.FMessage, c.FCommand, String(), K::ekOther, -1, 0);
    EXPECT_EQ(e.GetErrors(0)->GetKind(), c.FKind);
  }
  EMSSQLNativeException e;
  // The same state and native number that make an array malfunction on a statement keep the passed
  // kind here, since a connection handle has no parameter set.
  e.AppendError(Cli(conn), 1, u"22018", 0, u"x", u"x", u"INSERT", String(), K::ekOther, -1, 0);
  EXPECT_EQ(e.GetErrors(0)->GetKind(), K::ekOther) << "not a statement";
}

// Informational messages are server output in the connection's messages, without the drivers'
// three bracketed source names; a text with fewer keeps what it has.
TEST_F(MSSQLDriverTest, InformationalMessagesAreServerOutput) {
  // A null FMessage marks a text with fewer than three bracketed names. Nothing is cut from it, so
  // it is searched for inside the message instead of being compared with the whole.
  struct TCase {
    const char* FText;
    const char* FMessage;
  };
  // Exactly three leading names are removed and later brackets belong to the text: "[a][b][c]x] y"
  // leaves "x] y".
  const TCase cases[] = {
      {"[Microsoft][SQL Server Native Client 11.0][SQL Server]Changed database context to 'sales'.",
       "Changed database context to 'sales'."},
      {"[a][b][c]x] y", "x] y"},
      {"[SQL Server]only one", nullptr},
      {"no brackets at all", nullptr},
  };
  IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11"));
  Exec(conn, u"CREATE TABLE t (id INTEGER)");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FText);
    Reset();
    // The record has the SQLSTATE 01000, a warning, and native number 0. The statement therefore
    // succeeds, Exec raises nothing, and the message has to be fetched from the connection with
    // GetInfo.
    Standin().AddHandler("^SELECT id FROM t", "info", (std::string("01000|0|") + c.FText).c_str());
    Exec(conn, u"SELECT id FROM t");
    EODBCNativeException* info = Cli(conn)->GetInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->GetErrorCount(), 1);
    EXPECT_EQ(info->GetErrors(0)->GetKind(), K::ekServerOutput);
    const std::string message = Utf8Encode(info->GetErrors(0)->GetMessage());
    if (c.FMessage) {
      EXPECT_EQ(message, c.FMessage);
    } else {
      EXPECT_NE(message.find(c.FText), std::string::npos) << message;
      EXPECT_NE(message.find("01000"), std::string::npos) << "the whole record's text: " << message;
    }
    // The messages stay with the connection, which all cases share. They are cleared so that the
    // count of 1 in the next case covers its own message only; info must not be used after this.
    Cli(conn)->ClearInfo();
  }
}

// The session's schema (the user's before 9.0, "dbo" when empty, MetaCurSchema first) and the
// collation's case rule reach the connection and its metadata; ExtendedMetadata turns browse
// mode on and has the metadata report column origins.
TEST_F(MSSQLDriverTest, SessionSetupByServerVersion) {
  // FBrowse is the expectation for two things at once: that the session statement was sent and
  // that the metadata reports column origins.
  struct TCase {
    const char* FName;
    const char* FPersona;
    const char* FSchema;
    const char* FCollation;
    const char16_t* FParams;
    const char* FCurrentSchema;
    bool FCatalogCaseSensitive;
    bool FBrowse;
  };
  // The case rule is read from the collation's name: _CS_ and _BIN make catalog names
  // case-sensitive, _CI_ does not, and the lower-case "x_ci_y" counts as case-insensitive too. The
  // MetaCurSchema case has the server answer "sales" and still expects "mine".
  const TCase cases[] = {
      {"11.0: the schema", "mssql11", "sales", "Latin1_General_CI_AS", u"", "sales", false, false},
      {"10.5: case-sensitive collation", "mssql10", "hr", "Latin1_General_CS_AS", u"", "hr", true, false},
      {"8.0: the user", "mssql8", "olduser", "SQL_Latin1_General_CP1_CI_AS", u"", "olduser", false, false},
      {"an empty schema is dbo", "mssql11", "", "Latin1_General_BIN", u"", "dbo", true, false},
      {"MetaCurSchema wins", "mssql11", "sales", "x_ci_y", u"MetaCurSchema=mine", "mine", false, false},
      {"extended metadata", "mssql11", "sales", "Latin1_General_CI_AS", u"ExtendedMetadata=True", "sales", false,
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FName);
    // The answers have to be in place before the connect, because the schema and collation are
    // asked for while the session is being set up.
    Reset(c.FSchema, c.FCollation);
    Standin().AddHandler("^SET NO_BROWSETABLE ON$", "rewrite", "CREATE TABLE qx_browse_on (x INTEGER)");
    IPtr<IQXPhysConnection> conn = Connect(DsnDef(c.FPersona, c.FParams));
    EXPECT_EQ(Utf8Encode(conn->GetCurrentSchema()), c.FCurrentSchema);
    EXPECT_EQ(Count(conn, u"SELECT COUNT(*) FROM sqlite_master WHERE name = 'qx_browse_on'"), c.FBrowse ? 1 : 0);
    IPtr<IQXPhysConnectionMetadata> meta;
    conn->CreateMetadata(meta);
    EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkMSSQL);
    EXPECT_EQ(meta->GetNameCaseSensParts().Contains(TQXPhysNamePart::npCatalog), c.FCatalogCaseSensitive);
    EXPECT_EQ(meta->GetColumnOriginProvided(), c.FBrowse);
  }
}

// A NewPassword at login changes the password as the connect logs in; a refused connect keeps the
// definition's Password and NewPassword so the login can be retried; the plain driver (and with
// it SQL Server 2000) refuses before anything reaches the server.
TEST_F(MSSQLDriverTest, NewPasswordAtLogin) {
  const std::string user = "u" + UniqueToken();
  Standin().AddUser(user.c_str(), "old-secret");
  const String nc11 = u"SQL Server Native Client 11.0";
  const String login = u"User_Name=" + Utf8ToString(user);

  // Make only prepares the connection; OpenCode does the connect and returns the library's error
  // code, 0 for success.
  IPtr<IQXPhysConnection> wrong = Make(DriverConnDef(nc11, login + u";Password=not-it;NewPassword=new-secret"));
  EXPECT_NE(OpenCode(wrong), 0);
  EXPECT_EQ(Utf8Encode(wrong->GetConnectionDef()->GetPassword()), "not-it") << "kept for the retry";
  EXPECT_EQ(Utf8Encode(wrong->GetConnectionDef()->GetNewPassword()), "new-secret");
  EXPECT_EQ(Standin().Password(user.c_str()), "old-secret");
  // Only the old password is corrected. The NewPassword still in the definition is what makes this
  // second connect change the password as well.
  wrong->GetConnectionDef()->SetPassword(u"old-secret");
  ASSERT_EQ(OpenCode(wrong), 0) << "the retry with the right old password";
  EXPECT_EQ(Standin().Password(user.c_str()), "new-secret");
  // After the successful change the definition holds the new password as Password and an empty
  // NewPassword. The reopening below would otherwise log in with the outdated password or ask for
  // the change again.
  EXPECT_EQ(Utf8Encode(wrong->GetConnectionDef()->GetPassword()), "new-secret");
  EXPECT_EQ(wrong->GetConnectionDef()->GetNewPassword(), String());
  wrong->Close();
  ASSERT_EQ(OpenCode(wrong), 0) << "the next connect uses the new password";

  // The old password given here is the valid one by now, so the 303 comes from the choice of ODBC
  // driver and not from a failed login.
  IPtr<IQXPhysConnection> plain =
      Make(DriverConnDef(u"SQL Server", login + u";Password=new-secret;NewPassword=third"));
  const int connects = Standin().CallsOf("SQLDriverConnectW");
  EXPECT_EQ(OpenCode(plain), 303);
  EXPECT_EQ(Standin().CallsOf("SQLDriverConnectW"), connects) << "refused before any connect";
  EXPECT_EQ(Utf8Encode(plain->GetConnectionDef()->GetNewPassword()), "third");
  EXPECT_EQ(Standin().Password(user.c_str()), "new-secret");
}

// ChangePassword logs in a separate session with the old password set; it needs a 9.0 server and
// the Native Client, and fails with 303 otherwise, or before any connect.
TEST_F(MSSQLDriverTest, ChangePassword) {
  const std::string user = "u" + UniqueToken();
  Standin().AddUser(user.c_str(), "first");
  const String login = u"User_Name=" + Utf8ToString(user) + u";Password=first";
  // This connection is made but never opened, so its 303 stands for the missing session although
  // driver and password are right.
  IPtr<IQXPhysConnection> idle = Make(DriverConnDef(u"SQL Server Native Client 11.0", login));
  EXPECT_EQ(QXCode([&] { idle->ChangePassword(u"x"); }), 303);

  IPtr<IQXPhysConnection> conn = Connect(DriverConnDef(u"SQL Server Native Client 11.0", login));
  // Files.back() is the database file that the DriverConnDef call just above added. Both counts
  // have to be taken before another definition is built, or they would look at a different file.
  const int before = Standin().Connections(Files.back().c_str());
  conn->ChangePassword(u"second");
  EXPECT_EQ(Standin().Password(user.c_str()), "second");
  EXPECT_EQ(Standin().Connections(Files.back().c_str()), before) << "the separate session is gone";
  // ChangePassword leaves the open connection's definition as it was, with "first" as its
  // password. The second request logs in with that, is refused because the account now has
  // "second", and changes nothing.
  EXPECT_EQ(QXCode([&] { conn->ChangePassword(u"third"); }), 1200) << "the definition's old password is stale";
  EXPECT_EQ(Standin().Password(user.c_str()), "second");

  // The connect with the current password succeeds, which leaves the plain ODBC driver as the
  // reason for the 303 below.
  IPtr<IQXPhysConnection> plain =
      Connect(DriverConnDef(u"SQL Server", u"User_Name=" + Utf8ToString(user) + u";Password=second"));
  EXPECT_EQ(QXCode([&] { plain->ChangePassword(u"third"); }), 303);
  EXPECT_EQ(Standin().Password(user.c_str()), "second");
}

// AnalyzeSession writes its findings into the list it is given. The warning depends on the pair of
// client and server: the mssql10 persona warns only when its server version is overridden to
// 08.00.2039, and the mssql8 persona does not warn.
TEST_F(MSSQLDriverTest, SessionAnalysisWarnsOfANewClientOnSQLServer2000) {
  // IndexOf compares whole lines, so this has to be the driver's message letter for letter.
  const char* warning = "Warning: SQL NC 2008 is not full compatible with SQL Server 2000.";
  struct TCase {
    const char* FPersona;
    const char16_t* FKeywords;
    bool FWarns;
  };
  const TCase cases[] = {
      {"mssql10", u"", false},
      {"mssql10", u";QX_DBMS_VER=08.00.2039", true},
      {"mssql8", u"", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.FPersona) + Utf8Encode(c.FKeywords));
    Files.push_back(UniqueDatabase());
    // The definition is put together by hand because the extra keywords belong inside the braces
    // of ODBCAdvanced, next to DATABASE. DsnDef would add them after the closing brace, as
    // parameters of the library.
    IPtr<IQXPhysConnection> conn = Connect(u"DriverID=MSSQL;DSN=qx_standin_" + Utf8ToString(c.FPersona) +
                                           u";ODBCAdvanced={DATABASE=" + Utf8ToString(Files.back()) + c.FKeywords +
                                           u"}");
    TStringList messages;
    conn->AnalyzeSession(&messages);
    EXPECT_EQ(messages.IndexOf(Utf8ToString(warning)) >= 0, c.FWarns) << Utf8Encode(messages.GetText());
  }
}

TEST_F(MSSQLDriverTest, StringSizeLimitsVariantFormatAndStartUp) {
  IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11", u"VariantFormat=binary"));
  struct TCase {
    SQLSMALLINT FType;
    SQLLEN FChars, FBytes;
  };
  // The limit is 8000 bytes for each of the three types. Wide characters take two bytes each, so
  // 8000 bytes hold 4000 of them, while for the other two the character and byte limits are the
  // same.
  for (const TCase& c : {TCase{SQL_C_CHAR, 8000, 8000}, TCase{SQL_C_BINARY, 8000, 8000}, TCase{SQL_C_WCHAR, 4000, 8000}})
    for (bool fixed : {false, true}) {
      // Both start at 1, which is none of the expected limits, so a value the call leaves unset
      // fails the comparison. Fixed and variable length give the same limits.
      SQLLEN chars = 1, bytes = 1;
      MSSQL(conn)->GetStrsMaxSizes(c.FType, fixed, chars, bytes);
      EXPECT_EQ(chars, c.FChars) << c.FType;
      EXPECT_EQ(bytes, c.FBytes) << c.FType;
    }
  SQLLEN chars = 1, bytes = 1;
  // An integer type has no string size, and the request is refused with an error instead of
  // returning a limit.
  EXPECT_EQ(QXCode([&] { MSSQL(conn)->GetStrsMaxSizes(SQL_C_SLONG, false, chars, bytes); }), 303);
  // The value is accepted in lower case although the parameter list spells it "Binary". A
  // connection without VariantFormat falls back to the default String, so its flag is off.
  EXPECT_TRUE(Cli(conn)->GetMSSQLVariantBinary());
  EXPECT_FALSE(Cli(Connect(DsnDef("mssql11")))->GetMSSQLVariantBinary());

  // Storage finds the class by this name when it loads an exception, so the name must be
  // registered and must lead to the SQL Server class and not to a more general one.
  const int entry = QXStorageManager()->IndexOf(u"MSSQLNativeException");
  ASSERT_GE(entry, 0);
  EXPECT_EQ(QXStorageManager()->GetEntry(entry).Class, EMSSQLNativeException::StaticClass());
}

}  // namespace
}  // namespace QuonixTest
