// The MySQL session on the real server: connecting (traced with the password masked), native
// errors as the server reports them, messages, results, several result sets, the database, the
// character set, escaping and aborting a statement from another thread.

#include <future>
#include <thread>

#include "../../stan/uQXStanTestDoubles_fixture.h"
#include "RtlStream.h"
#include "uQXPhysMySQL_fixture.h"
#include "uQXStanStorage.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// The native exception ACall raises; fails the test when it raises none or another.
template <class F>
std::unique_ptr<EMySQLNativeException> Raised(F ACall) {
  try {
    ACall();
  } catch (const EMySQLNativeException& e) {
    // The caught object ends with this handler, so a copy is taken through Duplicate, which works
    // through the base pointer type. The copy is of the same class as e, which is why the
    // static_cast down to EMySQLNativeException holds; release() hands ownership to the returned
    // pointer.
    std::unique_ptr<EQXException> copy;
    e.Duplicate(copy);
    return std::unique_ptr<EMySQLNativeException>(static_cast<EMySQLNativeException*>(copy.release()));
  }
  // ADD_FAILURE records the failure but does not leave the function, so callers get nullptr and
  // check for it with ASSERT_NE before they read the exception. An exception of another type is
  // not caught here and ends the test.
  ADD_FAILURE() << "nothing raised";
  return nullptr;
}

using MySQLSession = MySQLServerTest;

TEST_F(MySQLSession, ConnectsTracedWithThePasswordMaskedAndTellsItsVersions) {
  IPtr<TRecordingMonitor> monitor(new TRecordingMonitor());
  // A session of its own is used instead of the fixture's because the monitor has to be attached
  // and tracing switched on before Connect for the connect call to be recorded.
  TMySQLSession session(&MySQLLib(), nullptr);
  session.SetMonitor(monitor.Get());
  session.SetTracing(true);
  session.Init();
  session.Connect(Params.Host, Params.User, Params.Password, Params.Database, Params.Port, 0);
  session.Ping();
  EXPECT_EQ(session.GetServerVersion(), QXVerStr2Int(session.GetServerInfo()));
  EXPECT_GE(session.GetServerVersion(), 1000000000);  // a 10.x server
  EXPECT_EQ(session.GetClientVersion(), MySQLLib().GetVersion());
  EXPECT_NE(session.GetHostInfo().find(u"127.0.0.1"), String::npos) << Utf8Encode(session.GetHostInfo());
  EXPECT_EQ(session.GetDB(), Params.Database);
  session.Disconnect();
  // Disconnect must drop the handle itself, not just close the connection.
  EXPECT_EQ(session.GetMySQL(), nullptr);

  // Without this flag the checks inside the branch below would pass unnoticed if no connect event
  // had been recorded at all.
  bool connectSeen = false;
  for (const auto& event : monitor->Events()) {
    // Each item of each event is searched, not just those of the connect call. An empty password
    // would be found at position 0 of any item, so these checks need Params to carry a non-empty
    // one.
    for (const std::string& item : event.Items) EXPECT_EQ(item.find(Params.Password), std::string::npos) << item;
    if (event.Msg != "mysql_real_connect") continue;
    connectSeen = true;
    EXPECT_EQ(event.Kind, TQXMoniEventKind::ekVendor);
    EXPECT_EQ(event.Item("passwd"), "***");
    EXPECT_EQ(event.Item("user"), Params.User);
    EXPECT_EQ(event.Item("port"), std::to_string(Params.Port));
  }
  EXPECT_TRUE(connectSeen);
}

TEST_F(MySQLSession, FailedConnectsGetTheirKinds) {
  // Each case spoils one thing only, the password or the port. Codes lists the accepted error
  // codes, of which one has to match.
  struct TCase {
    const char* Name;
    std::string Password;
    int Port;
    K Kind;
    std::vector<int> Codes;
  };
  const TCase cases[] = {
      {"wrong password", "not-" + Params.Password, Params.Port, K::ekUserPwdInvalid, {1045}},
      // Today's client reports a refused TCP connection as 2002, older ones as 2003.
      {"closed port", Params.Password, ClosedPort(), K::ekServerGone, {2002, 2003}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMySQLSession session(&MySQLLib(), nullptr);
    session.Init();
    auto e = Raised([&] { session.Connect(Params.Host, Params.User, c.Password, Params.Database, c.Port, 0); });
    ASSERT_NE(e, nullptr);
    SCOPED_TRACE(Utf8Encode(e->GetMessage()));
    EXPECT_EQ(e->GetKind(), c.Kind);
    EXPECT_NE(std::find(c.Codes.begin(), c.Codes.end(), e->GetErrorCode()), c.Codes.end());
    // The password looked for is the one this case tried, so the wrong one must stay out of the
    // message too.
    EXPECT_EQ(e->GetMessage().find(Utf8ToString(c.Password)), String::npos);
    // An SQLSTATE has five characters, and this must hold for the closed port as well, where the
    // client library makes the error without any server having answered.
    EXPECT_EQ(e->GetMySQLErrors(0)->GetSQLState().size(), 5u);
  }
}

TEST_F(MySQLSession, FailedStatementsGetTheirKindsNamesAndSQLStates) {
  // The parent table and its row come first, since the foreign key of c refers to them. InnoDB is
  // named because the 1451 and 1452 cases need an engine that enforces foreign keys.
  Exec("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB; ");
  Exec("INSERT INTO t VALUES (1)");
  Exec("CREATE TABLE c (id INT PRIMARY KEY, t_id INT, FOREIGN KEY (t_id) REFERENCES t (id)) ENGINE=InnoDB");
  Exec("INSERT INTO c VALUES (1, 1)");
  struct TCase {
    const char* Sql;
    int Code;
    const char16_t* SQLState;
    K Kind;
    String ObjName;
  };
  const TCase cases[] = {
      {"SELECT * FROM nosuch", 1146, u"42S02", K::ekObjNotExists, Utf8ToString(DB + ".nosuch")},
      {"DROP TABLE nosuch", 1051, u"42S02", K::ekObjNotExists, Utf8ToString(DB + ".nosuch")},
      {"INSERT INTO t VALUES (1)", 1062, u"23000", K::ekUKViolated, u""},
      // The foreign-key errors of today's servers, which name the constraint.
      {"INSERT INTO c VALUES (2, 2)", 1452, u"23000", K::ekFKViolated, u""},
      {"DELETE FROM t", 1451, u"23000", K::ekFKViolated, u""},
      {"SELECT * FORM t", 1064, u"42000", K::ekOther, u""},
  };
  // Each statement fails and changes nothing, so the cases don't depend on each other: t keeps its
  // single row 1 and c its reference to it. The count of 1 after the loop relies on that.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto e = Raised([&] { Exec(c.Sql); });
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->GetErrorCount(), 1);
    const TQXMySQLError* item = e->GetMySQLErrors(0);
    EXPECT_EQ(item->GetErrorCode(), c.Code);
    EXPECT_EQ(item->GetSQLState(), c.SQLState);
    EXPECT_EQ(item->GetKind(), c.Kind);
    EXPECT_EQ(item->GetObjName(), c.ObjName);
    EXPECT_EQ(item->GetCommandTextOffset(), -1);  // no command to locate it in
    // With a single error the exception's own message is the driver's prefix followed by that
    // error's message.
    EXPECT_EQ(e->GetMessage(), u"[Quonix][Phys][MySQL] " + item->GetMessage());
  }
  // The session stays usable, and a stored and reloaded error keeps its SQLSTATE.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM t"), (std::vector<std::vector<std::string>>{{"1"}}));
  auto e = Raised([&] { Exec("INSERT INTO t VALUES (1)"); });
  ASSERT_NE(e, nullptr);
  // The stream is declared outside the block so that it outlives the storage that writes to it and
  // can be read back by a second one.
  TMemoryStream stream;
  {
    TQXBinStorage storage;
    storage.Open(String(), &stream, TQXStorageMode::smWrite);
    storage.SaveObject(e.get());
    storage.Close();
  }
  // Writing leaves the position at the end, so without this the second storage would find nothing
  // to read.
  stream.SetPosition(0);
  TQXBinStorage storage;
  storage.Open(String(), &stream, TQXStorageMode::smRead);
  std::unique_ptr<TObject> back = storage.LoadObject();
  // The storage gives back a plain TObject; the dynamic_cast checks that the stored class was
  // restored. The object stays owned by back, and loaded only points to it.
  auto* loaded = dynamic_cast<EMySQLNativeException*>(back.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetMySQLErrors(0)->GetSQLState(), u"23000");
  EXPECT_EQ(loaded->GetKind(), K::ekUKViolated);
}

TEST_F(MySQLSession, SyntaxErrorsOfACommandPointIntoItsText) {
  struct TCase {
    const char* Sent;
    const char16_t* CommandText;  // as the application gave it
    int Offset;
    K Kind;
  };
  const TCase cases[] = {
      {"SELECT * FORM DUAL", u"SELECT * FORM DUAL", 10, K::ekOther},
      {"SELECT 1\nFROM DUAL\nWHERE 1 = = 2", u"SELECT 1\r\nFROM DUAL\r\nWHERE 1 = = :P", 22, K::ekOther},
      {"SELECT 1\nFROM DUAL\nWHERE 1 = = 2", u"SELECT 1\nFROM DUAL\nWHERE 1 = = :P", 20, K::ekOther},
      {"SELECT 1 FROM DUAL WHERE ? = 1", u"SELECT 1 FROM DUAL WHERE ? = 1", 26, K::ekInvalidParams},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sent);
    // Passing the command is what allows a position: the same kind of error raised without one has
    // the offset -1. The last case also shows that a marker left in the text changes the kind from
    // ekOther to ekInvalidParams.
    IPtr<TTestMySQLCommand> command(new TTestMySQLCommand(c.CommandText));
    auto e = Raised([&] { Session->Query(RawByteString(c.Sent), command.Get()); });
    ASSERT_NE(e, nullptr);
    SCOPED_TRACE(Utf8Encode(e->GetMessage()));
    EXPECT_EQ(e->GetErrorCode(), 1064);
    EXPECT_EQ(e->GetErrors(0)->GetCommandTextOffset(), c.Offset);
    EXPECT_EQ(e->GetKind(), c.Kind);
  }
}

TEST_F(MySQLSession, MessagesComeFromTheInfoTextAndTheWarnings) {
  // The empty sql_mode turns strict mode off, so a text too long for CHAR(1) is cut with a
  // warning. In strict mode the inserts of 'xy' below would fail instead.
  Exec("CREATE TABLE m (c CHAR(1)); SET SESSION sql_mode = ''");
  Session->SetServerOutput(true);
  // Two rows are inserted on purpose: the server gives the "Records" text for an INSERT with
  // several value lists, but not for one with a single list.
  Exec("INSERT INTO m VALUES ('a'), ('b')");
  ASSERT_NE(Session->GetInfo(), nullptr);
  EXPECT_EQ(Session->GetInfo()->GetErrorCount(), 1);
  const TQXDBError* info = Session->GetInfo()->GetErrors(0);
  EXPECT_EQ(info->GetMessage(), u"Records: 2  Duplicates: 0  Warnings: 0");
  EXPECT_EQ(info->GetObjName(), u"Info");
  EXPECT_EQ(info->GetKind(), K::ekServerOutput);
  EXPECT_EQ(info->GetLevel(), 1);

  // The info text, then each warning with the server's level word and code.
  Exec("INSERT INTO m VALUES ('xy'), ('zw')");
  ASSERT_NE(Session->GetInfo(), nullptr);
  ASSERT_EQ(Session->GetInfo()->GetErrorCount(), 3);
  EXPECT_EQ(Session->GetInfo()->GetErrors(0)->GetMessage(), u"Records: 2  Duplicates: 0  Warnings: 2");
  // Entry 0 is the info text with level 1, so the warnings at index 1 and 2 have the levels 2 and
  // 3: the level is the position in the list, not a severity.
  for (int i = 1; i < 3; ++i) {
    const TQXDBError* warning = Session->GetInfo()->GetErrors(i);
    EXPECT_EQ(warning->GetObjName(), u"Warning");
    EXPECT_EQ(warning->GetErrorCode(), 1265);
    EXPECT_EQ(warning->GetLevel(), i + 1);
    EXPECT_NE(warning->GetMessage().find(u"Data truncated"), String::npos) << Utf8Encode(warning->GetMessage());
  }
  // Unlike a raised error, the collected messages leave the overall message at the bare prefix;
  // their texts are found in the entries only.
  EXPECT_EQ(Session->GetInfo()->GetMessage(), u"[Quonix][Phys][MySQL]");

  // A statement with a result set: its warnings wait until its rows are read.
  Session->Query(RawByteString("SELECT CAST('x' AS SIGNED)"));
  EXPECT_EQ(Session->GetInfo(), nullptr);
  EXPECT_EQ(ResultRows(Session->StoreResult().get()), (std::vector<std::vector<std::string>>{{"0"}}));
  // Nothing to tell: no messages; without server output only the info text.
  Exec("DELETE FROM m WHERE c = 'q'");
  EXPECT_EQ(Session->GetInfo(), nullptr);
  // The info text still counts two warnings after this, but they are no longer added as entries,
  // so one entry remains of the three above.
  Session->SetServerOutput(false);
  Exec("INSERT INTO m VALUES ('xy'), ('zw')");
  ASSERT_NE(Session->GetInfo(), nullptr);
  ASSERT_EQ(Session->GetInfo()->GetErrorCount(), 1);
  EXPECT_EQ(Session->GetInfo()->GetErrors(0)->GetMessage(), u"Records: 2  Duplicates: 0  Warnings: 2");
}

TEST_F(MySQLSession, StoredAndUsedResultsGiveTheRows) {
  // The rows hold a text, a NULL and an empty text, so a reader that mixed up the last two would
  // be noticed: ResultRows shows NULL as "<null>".
  Exec("CREATE TABLE r (id INT, s VARCHAR(10)); INSERT INTO r VALUES (1, 'one'), (2, NULL), (3, '')");
  const std::vector<std::vector<std::string>> expected{{"1", "one"}, {"2", "<null>"}, {"3", ""}};
  // StoreResult copies the rows to the client at once, while UseResult reads them from the
  // connection as they are fetched. The result is freed at the end of each pass, before the next
  // Query needs the connection.
  for (bool used : {false, true}) {
    SCOPED_TRACE(used ? "used" : "stored");
    Session->Query(RawByteString("SELECT id, s FROM r ORDER BY id"));
    std::unique_ptr<TMySQLResult> result = used ? Session->UseResult() : Session->StoreResult();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetFieldCount(), 2u);
    EXPECT_EQ(ResultRows(result.get()), expected);
    EXPECT_FALSE(result->Fetch());  // stays at the end
  }
  // A statement without a result set: none, and its counts.
  Exec("UPDATE r SET s = 'x' WHERE id >= 2");
  EXPECT_EQ(Session->StoreResult(), nullptr);
  // Rows 2 and 3 really change, from NULL and '' to 'x', so the count is 2 whether matched or
  // changed rows are counted.
  EXPECT_EQ(Session->GetAffectedRows(), 2u);
  Exec("CREATE TABLE a (id INT AUTO_INCREMENT PRIMARY KEY, v INT); INSERT INTO a (v) VALUES (7)");
  EXPECT_EQ(Session->GetInsert_ID(), 1u);
}

TEST_F(MySQLSession, SeveralResultSetsOneAfterTheOther) {
  Session->Query(RawByteString("SELECT 1; SELECT 2, 3; DO 0"));
  auto first = Session->StoreResult();
  EXPECT_EQ(ResultRows(first.get()), (std::vector<std::vector<std::string>>{{"1"}}));
  // Neither of these two calls moves on: NextResult after them still finds the second result set.
  EXPECT_TRUE(Session->GetHasMoreResults());
  EXPECT_TRUE(Session->MoreResults());
  ASSERT_TRUE(Session->NextResult());
  auto second = Session->UseResult();
  EXPECT_EQ(ResultRows(second.get()), (std::vector<std::vector<std::string>>{{"2", "3"}}));
  // A used result reads from the connection itself, so it has to be read to its end and freed
  // before the session can go on to the next one.
  second.reset();
  EXPECT_TRUE(Session->GetHasMoreResults());
  ASSERT_TRUE(Session->NextResult());
  EXPECT_EQ(Session->StoreResult(), nullptr);  // DO has none
  EXPECT_FALSE(Session->GetHasMoreResults());
  EXPECT_FALSE(Session->MoreResults());
  EXPECT_FALSE(Session->NextResult());

  // A failing later statement raises when its turn comes; the session goes on.
  Session->Query(RawByteString("SELECT 1; SELECT * FROM nosuch"));
  // The first statement's rows must be taken before moving on. Query has not raised, because the
  // server had only answered the good first statement by then.
  Session->StoreResult();
  auto e = Raised([&] { Session->NextResult(); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetErrorCode(), 1146);
  // The server drops the rest of a batch after an error, so nothing is left to fetch and the next
  // statement can be sent directly.
  EXPECT_FALSE(Session->GetHasMoreResults());
  EXPECT_EQ(Rows("SELECT 5"), (std::vector<std::vector<std::string>>{{"5"}}));
}

TEST_F(MySQLSession, TheDatabaseFollowsSetDBAndUse) {
  EXPECT_EQ(Session->GetDB(), DB);
  Session->SetDB(Params.Database);
  EXPECT_EQ(Session->GetDB(), Params.Database);
  // This asks the server itself, so the session's answer and the real current database are shown
  // to agree.
  EXPECT_EQ(Rows("SELECT DATABASE()"), (std::vector<std::vector<std::string>>{{Params.Database}}));
  // Here the database changes through a plain statement that does not pass through SetDB, and
  // GetDB has to follow it all the same.
  Exec("USE " + DB);
  EXPECT_EQ(Session->GetDB(), DB);
  auto e = Raised([&] { Session->SetDB("qx_nosuch_db"); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetErrorCode(), 1049);
  EXPECT_EQ(Session->GetDB(), DB);  // unchanged
}

TEST_F(MySQLSession, EveryUtf8NameIsUtf8AndAFourByteCharacterComesBack) {
  struct TCase {
    const char* Name;
    TQXEncoding Encoding;
    const char* Reported;  // by the client
  };
  // The order matters. Going back to latin1 before each UTF-8 name makes each of them change the
  // encoder again, and the unknown name comes last, so that the utf8mb4 set before it stays in
  // force for the four-byte character below.
  const TCase cases[] = {
      {"latin1", TQXEncoding::ecANSI, "latin1"},   {"utf8", TQXEncoding::ecUTF8, "utf8mb3"},
      {"latin1", TQXEncoding::ecANSI, "latin1"},   {"UTF8MB3", TQXEncoding::ecUTF8, "utf8mb3"},
      {"latin1", TQXEncoding::ecANSI, "latin1"},   {"utf8mb4", TQXEncoding::ecUTF8, "utf8mb4"},
      {"qx_nosuch", TQXEncoding::ecUTF8, "utf8mb4"},  // unknown: silently nothing changes
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Session->SetCharacterSetName(c.Name);
    EXPECT_EQ(Session->GetEncoder().GetEncoding(), c.Encoding);
    EXPECT_EQ(Session->GetCharacterSetName(), c.Reported);
  }
  Exec("CREATE TABLE u (s VARCHAR(10)) CHARACTER SET utf8mb4");
  // In UTF-8 the three characters take 1 + 4 + 2 = 7 bytes, which gives the 3 and the 7 expected
  // from the server. A character replaced by '?' on its way would change the byte count.
  const String text = u"a\U0001F600\u00e9";
  Session->Query(u"INSERT INTO u VALUES ('" + text + u"')");
  Session->Query(u"SELECT s, CHAR_LENGTH(s), LENGTH(s) FROM u");
  auto result = Session->StoreResult();
  ASSERT_TRUE(result->Fetch());
  const char* data;
  unsigned long len;
  ASSERT_TRUE(result->GetData(0, data, len));
  EXPECT_EQ(Session->GetEncoder().Decode(std::string_view(data, len)), text);
  ASSERT_TRUE(result->GetData(1, data, len));
  EXPECT_EQ(std::string(data, len), "3");
  ASSERT_TRUE(result->GetData(2, data, len));
  EXPECT_EQ(std::string(data, len), "7");
}

TEST_F(MySQLSession, EscapedTextsComeBackUnderEitherQuotingMode) {
  const std::string text = "a'b\\c\"d\ne";
  struct TCase {
    const char* Mode;
    std::string Escaped;
  };
  const TCase cases[] = {
      {"", "a\\'b\\\\c\\\"d\\ne"},
      // The server takes backslashes as they are: quotes are doubled instead.
      {"NO_BACKSLASH_ESCAPES", "a''b\\c\"d\ne"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    Exec(std::string("SET SESSION sql_mode = '") + c.Mode + "'");
    // Each byte may become two and the client library adds a zero byte, hence 2 * 9 + 1 = 19 here.
    // The returned length leaves that zero out: 13 with backslashes, 10 when only the single quote
    // is doubled.
    std::vector<char> buffer(text.size() * 2 + 1);
    const unsigned long n = Session->EscapeString(buffer.data(), text.data(), text.size());
    const std::string escaped(buffer.data(), n);
    EXPECT_EQ(escaped, c.Escaped);
    EXPECT_EQ(Rows("SELECT '" + escaped + "'"), (std::vector<std::vector<std::string>>{{text}}));
  }
}

TEST_F(MySQLSession, KillQueryEndsTheStatementOfAnotherThread) {
  IPtr<TRecordingMonitor> monitor(new TRecordingMonitor());
  TTestMySQLSession session(&MySQLLib(), nullptr);
  session.Init();
  const unsigned timeout = 120;
  // Options and SSL settings are given before Connect, as the client library applies them while it
  // connects.
  session.SetOptions(MYSQL_OPT_READ_TIMEOUT, &timeout);
  session.SSLInit("", "", "", "", "");  // no SSL asked for: the server has none
  session.Connect(Params.Host, Params.User, Params.Password, Params.Database, Params.Port, 0);
  // The monitor is attached after this session's own connect, so the connect, SSL and option calls
  // recorded from here on belong to the helper connection that KillQuery opens.
  session.SetMonitor(monitor.Get());
  session.SetTracing(true);

  // A lone SLEEP() or BENCHMARK() that is killed ends without an error; a SLEEP() per row ends
  // with one.
  std::promise<int> ended;
  // The thread uses the session and the promise by reference, so it must be joined before they go
  // out of scope. Both ways out set the promise, with 0 standing for a statement that ended
  // without an error.
  std::thread worker([&] {
    try {
      session.Query(RawByteString("SELECT SLEEP(60) FROM (SELECT 1 UNION SELECT 2) t"));
      session.StoreResult();  // the server's error comes with the rows
      ended.set_value(0);
    } catch (const EMySQLNativeException& e) {
      ended.set_value(e.GetErrorCode());
    }
  });
  // The loop waits up to 100 ms per pass and sends a further kill each time the statement is still
  // running, for at most 1200 * 100 ms, which is two minutes.
  std::future<int> result = ended.get_future();
  // Until the statement has begun, a kill finds nothing to end; so kill until it ends.
  for (int i = 0; i < 1200 && result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i)
    session.KillQuery();
  worker.join();
  EXPECT_EQ(result.get(), 1317);  // query execution was interrupted
  // Rows runs on the fixture's session, which shows that the kill did not hit another connection.
  EXPECT_EQ(Rows("SELECT 1"), (std::vector<std::vector<std::string>>{{"1"}}));

  // The helper connection repeated the SSL settings and the time-out, and masked the password.
  bool ssl = false, timeoutSet = false, kill = false;
  for (const auto& event : monitor->Events()) {
    ssl |= event.Msg == "mysql_ssl_set";
    timeoutSet |= event.Msg == "mysql_options" && event.Item("option") == std::to_string(MYSQL_OPT_READ_TIMEOUT);
    kill |= event.Msg == "mysql_real_query" && event.Item("q").rfind("KILL QUERY ", 0) == 0;
    if (event.Msg == "mysql_real_connect") {
      EXPECT_EQ(event.Item("passwd"), "***");
    }
    for (const std::string& item : event.Items) EXPECT_EQ(item.find(Params.Password), std::string::npos) << item;
  }
  EXPECT_TRUE(ssl);
  EXPECT_TRUE(timeoutSet);
  EXPECT_TRUE(kill);
  // KillQuery takes no arguments, so the session has to keep the password to log the helper
  // connection in. It is kept while connected and cleared by Disconnect.
  EXPECT_FALSE(session.KeptPassword().empty());
  session.Disconnect();
  EXPECT_TRUE(session.KeptPassword().empty());
}

TEST_F(MySQLSession, ASessionOverAForeignHandleLeavesItOpen) {
  {
    TMySQLSession borrowed(&MySQLLib(), Session->GetMySQL(), nullptr);
    borrowed.Init();  // keeps the given handle
    EXPECT_EQ(borrowed.GetMySQL(), Session->GetMySQL());
    // A user variable belongs to one connection. Reading it back through the fixture's session
    // proves that both sessions shared the connection and that Disconnect on the borrowing one did
    // not close it.
    borrowed.Query(RawByteString("SET @qx_borrowed = 42"));
    borrowed.Disconnect();
    EXPECT_EQ(borrowed.GetMySQL(), nullptr);
  }
  EXPECT_EQ(Rows("SELECT @qx_borrowed"), (std::vector<std::vector<std::string>>{{"42"}}));
}

}  // namespace
}  // namespace QuonixTest
