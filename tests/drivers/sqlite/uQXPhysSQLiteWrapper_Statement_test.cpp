// The SQLite statement: multi-command texts, parameter positions, the state table, errors raised
// once, DROP detection and SQL handlers that supply missing tables.
#include "uQXPhysSQLiteTestDoubles_fixture.h"

namespace QuonixTest {
namespace {

using S = TSQLiteStatementState;

// Each test gets a fresh private in-memory database in which t holds the rows 1 and 2. The
// expected values below rest on those two rows, so changing them changes most tests.
class SQLiteStatement : public TSQLiteTest {
 protected:
  void SetUp() override {
    TSQLiteTest::SetUp();
    DB = std::make_unique<TSQLiteDatabase>(&Lib, nullptr, nullptr);
    DB->Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
    Exec(*DB, u"CREATE TABLE t(x); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
  }
  void TearDown() override {
    // The database was built on Lib, so it has to go before the base class takes its own set-up
    // down.
    DB.reset();
    TSQLiteTest::TearDown();
  }
  // Reads the current row straight through the library's function, so a row must be under the
  // statement. After an Execute that finds one this holds without a Fetch. The text is copied out
  // at once, because the engine's buffer lasts only until the next step or reset.
  std::string Column0(TSQLiteStatement& AStmt) {
    return Utf8Encode(TSQLiteDatabase::APIStrToDlpStr(Lib.Fsqlite3_column_text(AStmt.GetStmtHandle(), 0)));
  }

  std::unique_ptr<TSQLiteDatabase> DB;
};

TEST_F(SQLiteStatement, TextsPrepareCommandByCommandAcrossBlanksAndComments) {
  struct TCase {
    const char* Name;
    const char16_t* SQL;
    std::vector<std::string> Results;  // the first value of each command, in order
  };
  const TCase cases[] = {
      {"three commands, blank lines", u"SELECT 1;\n\n\nSELECT 2;\r\n\r\n  SELECT 3", {"1", "2", "3"}},
      {"comments between and after", u"SELECT 'a'; -- one\n/* two\n */ SELECT 'b';\n-- the end\n", {"a", "b"}},
      {"trailing semicolons and blanks", u"SELECT 1 ;  ;  \t\n", {"1"}},
      {"comments only", u"-- nothing\n/* at all */  ", {}},
      {"blanks only", u" \r\n\t ", {}},
      {"empty", u"", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSQLiteStatement stmt(DB.get(), nullptr);
    stmt.Prepare(c.SQL);
    std::vector<std::string> results;
    // A null handle after Prepare is how a text without a single command shows itself; Prepare
    // does not raise for it.
    bool prepared = stmt.GetStmtHandle() != nullptr;
    EXPECT_TRUE(stmt.FirstCommand());
    if (!prepared) {
      EXPECT_EQ(stmt.GetColumnDefsCount(), 0);
      EXPECT_EQ(stmt.GetParamDefsCount(), 0);
    }
    // Each command is run and read before the next is prepared, because PrepareNextCommand
    // replaces the current one. No Reset is needed in between. In the case "SELECT 1 ;  ;" the
    // lone semicolon yields no command of its own, so the loop runs once.
    while (prepared) {
      EXPECT_EQ(stmt.GetState(), S::ssPrepared);
      EXPECT_EQ(stmt.GetColumnDefsCount(), 1);
      stmt.Execute();
      results.push_back(Column0(stmt));
      prepared = stmt.PrepareNextCommand();
      if (prepared) {
        EXPECT_FALSE(stmt.FirstCommand());
      }
    }
    EXPECT_EQ(results, c.Results);
    EXPECT_FALSE(stmt.MoreCommands());
    // Running off the end is stable: asking again neither raises nor starts the text over.
    EXPECT_FALSE(stmt.PrepareNextCommand());
    EXPECT_EQ(stmt.GetState(), S::ssInactive);
  }
}

// Characters of two, three and four bytes (and a lone surrogate) before a command's end: each
// later command starts where its text does, counted in characters of the text handed in.
TEST_F(SQLiteStatement, CommandsAfterTextsBeyondASCIIStartWhereTheirTextDoes) {
  struct TCase {
    const char* Name;
    const char16_t* SQL;
    // In the first case the second SELECT stands at 14: seven characters up to the quote, then the
    // quote, two letters, the quote, the semicolon, a newline and a blank. In UTF-8 the same place
    // is byte 17, so a byte count used unconverted would show here. A character beyond the BMP
    // counts as two, being a surrogate pair. A comment that opens the text belongs to the first
    // command, which still starts at 0.
    std::vector<int> Starts;
    std::vector<std::string> Results;
  };
  const TCase cases[] = {
      {"two and three bytes", u"SELECT '\u00e9\u20ac';\n SELECT 'x'", {0, 14}, {"\xc3\xa9\xe2\x82\xac", "x"}},
      {"four bytes", u"SELECT '\U0001F600'; SELECT '\u00fc\U0001F600'; SELECT 3",
       {0, 13, 27}, {"\xf0\x9f\x98\x80", "\xc3\xbc\xf0\x9f\x98\x80", "3"}},
      {"in a comment and a name", u"/* \u00e4\U0001F600 */ SELECT 1 AS \"\u00f6\"; SELECT 2", {0, 27}, {"1", "2"}},
      {"lone surrogate", u"SELECT '\xd800'; SELECT 4", {0, 12}, {"\xef\xbf\xbd", "4"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSQLiteStatement stmt(DB.get(), nullptr);
    stmt.Prepare(c.SQL);
    std::vector<int> starts;
    std::vector<std::string> results;
    for (bool prepared = stmt.GetStmtHandle() != nullptr; prepared; prepared = stmt.PrepareNextCommand()) {
      // The position is that of the command now prepared, so it is read before the loop header
      // moves on.
      starts.push_back(stmt.GetCmdCurr());
      stmt.Execute();
      results.push_back(Column0(stmt));
    }
    EXPECT_EQ(starts, c.Starts);
    EXPECT_EQ(results, c.Results);
  }
}

TEST_F(SQLiteStatement, ParametersOfLaterCommandsCountFromTheTextsStart) {
  TSQLiteStatement stmt(DB.get(), nullptr);
  // The base index is the sum of the counts of the commands before: 0, then 0+2=2, still 2 after
  // the command without parameters, then 2+1=3. Numbering inside a command starts anew, so ?1 in
  // the last one is parameter 3 of the whole text, counted from 0.
  stmt.Prepare(u"SELECT ?, ?; /* none here */ SELECT 1;\nSELECT :a; SELECT ?1, ?2, ?3");
  std::vector<std::pair<int, int>> seen;  // base index, count
  // Prepare has already prepared the first command, so it is recorded before the first
  // PrepareNextCommand.
  do {
    seen.emplace_back(stmt.GetBaseParamIndex(), stmt.GetParamDefsCount());
  } while (stmt.PrepareNextCommand());
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 2}, {2, 0}, {2, 1}, {3, 3}}));
  stmt.Prepare();  // the stored text again, counted afresh
  EXPECT_EQ(stmt.GetBaseParamIndex(), 0);
  EXPECT_EQ(stmt.GetParamDefsCount(), 2);
}

TEST_F(SQLiteStatement, StatesFollowExecuteFetchResetAndRewind) {
  TSQLiteStatement stmt(DB.get(), nullptr);
  EXPECT_EQ(stmt.GetState(), S::ssInactive);

  // Rows: the first is read by Execute, Fetch hands it out without stepping.
  stmt.Prepare(u"SELECT x FROM t ORDER BY x");
  stmt.Execute();
  EXPECT_EQ(stmt.GetState(), S::ssFirstFetch);
  EXPECT_TRUE(stmt.Fetch());
  EXPECT_EQ(Column0(stmt), "1");
  EXPECT_EQ(stmt.GetState(), S::ssNextFetch);
  EXPECT_TRUE(stmt.Fetch());
  EXPECT_EQ(Column0(stmt), "2");
  EXPECT_FALSE(stmt.Fetch());
  EXPECT_EQ(stmt.GetState(), S::ssEOF);
  // The second call past the end matters: the engine restarts a finished statement when it is
  // stepped again, which would hand out row 1 once more. The statement has to stop at ssEOF by
  // itself.
  EXPECT_FALSE(stmt.Fetch());
  EXPECT_EQ(stmt.GetChanges(), 0);  // a command with result columns changes nothing
  stmt.Reset();
  EXPECT_EQ(stmt.GetState(), S::ssPrepared);

  // No rows, and a command without results.
  stmt.Prepare(u"SELECT x FROM t WHERE x > 5");
  stmt.Execute();
  // A query that finds nothing ends in the same state as a command without results, so
  // ssFirstFetch always means that a row is waiting.
  EXPECT_EQ(stmt.GetState(), S::ssExecuted);
  EXPECT_FALSE(stmt.Fetch());
  stmt.Prepare(u"UPDATE t SET x = x + 10");
  stmt.Execute();
  EXPECT_EQ(stmt.GetState(), S::ssExecuted);
  // Both rows of t match, giving 11 and 12. The rest of the test does not read t again.
  EXPECT_EQ(stmt.GetChanges(), 2);

  // Rewind from a later command prepares the first again, marked rewound; a rewound command
  // that finds a row is at its first fetch.
  stmt.Prepare(u"SELECT 'first'; SELECT 'second'");
  stmt.Execute();
  ASSERT_TRUE(stmt.PrepareNextCommand());
  stmt.Execute();
  EXPECT_EQ(Column0(stmt), "second");
  stmt.Rewind();
  EXPECT_TRUE(stmt.FirstCommand());
  EXPECT_EQ(stmt.GetState(), S::ssRewinded);
  stmt.Execute();
  EXPECT_EQ(stmt.GetState(), S::ssFirstFetch);
  EXPECT_EQ(Column0(stmt), "first");
  stmt.Rewind();  // on the first command: a reset only
  EXPECT_EQ(stmt.GetState(), S::ssPrepared);

  stmt.Unprepare();
  EXPECT_EQ(stmt.GetState(), S::ssInactive);
  EXPECT_EQ(stmt.GetStmtHandle(), nullptr);
}

TEST_F(SQLiteStatement, ClearedParametersBindNull) {
  TSQLiteStatement stmt(DB.get(), nullptr);
  stmt.Prepare(u"SELECT coalesce(?, 'null')");
  // Binds parameter 1, as the engine counts from 1, through the library directly and not through
  // the statement's own parameter objects.
  Lib.Fsqlite3_bind_int64(stmt.GetStmtHandle(), 1, 5);
  stmt.Execute();
  EXPECT_EQ(Column0(stmt), "5");
  stmt.Reset();
  // A reset keeps bound values in SQLite, so without Clear the second run would give 5 again.
  // Reset comes first because the engine refuses to change bindings on a statement that is still
  // running.
  stmt.Clear();
  stmt.Execute();
  EXPECT_EQ(Column0(stmt), "null");
}

TEST_F(SQLiteStatement, AStepErrorIsRaisedOnceAndResetAndUnprepareStayQuiet) {
  // The owner's error handler counts what reaches it.
  IPtr<TTestObject> owner(new TTestObject());
  owner->Offers = {IQXStanErrorHandler::IID};
  std::vector<int> codes;
  // The handler only notes the code and leaves the exception in place, so it still goes on to the
  // caller, where CatchNative takes it.
  owner->OnHandleException = [&](IQXStanObject*, std::unique_ptr<Exception>& AException) {
    codes.push_back(static_cast<EQXDBEngineException&>(*AException).GetErrors(0)->GetErrorCode());
  };
  Exec(*DB, u"CREATE UNIQUE INDEX ux ON t(x)");
  struct TCase {
    const char16_t* SQL;
    int ErrorCode;
  };
  // The first case breaks the index just made on the existing row 1, and the extended code is
  // expected rather than plain SQLITE_CONSTRAINT. In the second, the smallest 64-bit integer has
  // no positive counterpart, so abs fails; it is written as a subtraction because its digits alone
  // would be read as a floating-point number.
  for (const TCase& c : {TCase{u"INSERT INTO t VALUES (1)", SQLITE_CONSTRAINT_UNIQUE},
                         TCase{u"SELECT abs(-9223372036854775807 - 1)", SQLITE_ERROR}}) {  // integer overflow
    SCOPED_TRACE(Utf8Encode(c.SQL));
    codes.clear();
    TSQLiteStatement stmt(DB.get(), owner.Get());
    stmt.Prepare(c.SQL);
    CatchNative([&] { stmt.Execute(); });
    // The engine returns the code of a failed step again from reset. Exactly one entry in codes
    // shows that this repeat is not reported as a second error.
    stmt.Reset();
    stmt.Unprepare();
    EXPECT_EQ(codes, std::vector<int>{c.ErrorCode});
    EXPECT_EQ(stmt.GetState(), S::ssInactive);
  }

  // A failure while fetching ends the rows.
  TSQLiteStatement stmt(DB.get(), nullptr);
  // Row 1 is read by Execute and handed out by the first Fetch; the second Fetch steps to row 2
  // and fails there. The ordering fixes which of the two comes first.
  stmt.Prepare(u"SELECT CASE WHEN x = 2 THEN abs(-9223372036854775807 - 1) ELSE x END FROM t ORDER BY x");
  stmt.Execute();
  EXPECT_TRUE(stmt.Fetch());
  CatchNative([&] { stmt.Fetch(); });
  EXPECT_EQ(stmt.GetState(), S::ssEOF);
  EXPECT_FALSE(stmt.Fetch());
}

TEST_F(SQLiteStatement, DropTableIsToldByWholeWords) {
  struct TCase {
    const char16_t* SQL;
    bool IsDrop;
  };
  // Blanks of all kinds and parentheses end a word, while a letter or an underscore continues it,
  // so DROPTABLE, droplet and DROP_ do not count as DROP.
  const TCase cases[] = {
      {u"DROP TABLE t", true},
      {u"drop\ttable\nt", true},
      {u"(DROP)(TABLE)", true},
      {u"DROP VIEW v", false},
      {u"DROPTABLE", false},
      {u"SELECT droplet FROM tables", false},
      {u"SELECT 1 AS DROP_ FROM t; DROP TABLE t", false},  // the first DROP is not a word
  };
  for (const TCase& c : cases) {
    // Only the stored text counts; it need not prepare.
    TSQLiteStatement stmt(DB.get(), nullptr);
    // Texts such as (DROP)(TABLE) are syntax errors. The text is kept although Prepare raises, and
    // GetIsDrop answers from it.
    try {
      stmt.Prepare(c.SQL);
    } catch (const ESQLiteNativeException&) {
    }
    EXPECT_EQ(stmt.GetIsDrop(), c.IsDrop) << Utf8Encode(c.SQL);
  }
}

// An SQL handler that may create the table it is asked for.
class TTestSQLHandler : public TInterfacedObject, public IQXPhysSQLHandler {
  QX_CLASS(TTestSQLHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysSQLHandler)
 public:
  // Has to be set before the handler is asked when Create is true, because DataSetNotFound runs
  // its commands on it.
  TSQLiteDatabase* DB = nullptr;
  bool Create = true;
  // Independent of Create, so that a handler can claim success without having made the table, or
  // decline by setting both to false.
  bool Answer = true;
  std::vector<std::string> Asked;

  IPtr<IQXPhysLocalQueryAdapter> FindDataSet(const String&, const String&) override { return {}; }
  // Called in the middle of another statement's Prepare on the same database, on which it runs
  // commands of its own. The new table has one column v with the single row 9.
  bool DataSetNotFound(const String& AObjectName) override {
    Asked.push_back(Utf8Encode(AObjectName));
    if (Create) Exec(*DB, u"CREATE TABLE " + AObjectName + u"(v); INSERT INTO " + AObjectName + u" VALUES (9)");
    return Answer;
  }
  void ReadDataSet(const String&, const String&, TObject*) override {}
};

TEST_F(SQLiteStatement, AnSQLHandlerSuppliesAMissingTableBeforeTheErrorIsRaised) {
  IPtr<TTestObject> owner(new TTestObject());
  owner->Offers = {IQXStanErrorHandler::IID};
  int handled = 0;
  owner->OnHandleException = [&](IQXStanObject*, std::unique_ptr<Exception>&) { ++handled; };

  IPtr<TTestSQLHandler> refusing(new TTestSQLHandler()), creating(new TTestSQLHandler());
  refusing->DB = creating->DB = DB.get();
  refusing->Create = refusing->Answer = false;
  // The refusing handler stands first, so the test also shows that a refusal passes the question
  // on to the next handler.
  DB->GetSQLHandlerList() = {IPtr<IQXPhysSQLHandler>(refusing.Get()), IPtr<IQXPhysSQLHandler>(creating.Get())};

  TSQLiteStatement stmt(DB.get(), owner.Get());
  stmt.Prepare(u"SELECT ds1.v + ds2.v FROM ds1, ds2");
  stmt.Execute();
  EXPECT_EQ(Column0(stmt), "18");
  // The engine reports one missing table per attempt: ds1 is created and the text prepared again,
  // then the same happens for ds2. The third attempt succeeds and gives 9+9=18.
  EXPECT_EQ(creating->Asked, (std::vector<std::string>{"ds1", "ds2"}));
  EXPECT_EQ(refusing->Asked, creating->Asked);  // asked first, in list order
  // The two failed attempts stay inside Prepare; an error that a handler has cured does not reach
  // the owner.
  EXPECT_EQ(handled, 0);
  DB->GetSQLHandlerList().clear();
}

TEST_F(SQLiteStatement, AHandlerThatClaimsATableWithoutSupplyingItIsAskedOnceThenTheErrorRaises) {
  IPtr<TTestSQLHandler> liar(new TTestSQLHandler());
  liar->DB = DB.get();
  liar->Create = false;
  DB->GetSQLHandlerList() = {IPtr<IQXPhysSQLHandler>(liar.Get())};
  TSQLiteStatement stmt(DB.get(), nullptr);
  auto e = CatchNative([&] { stmt.Prepare(u"SELECT * FROM phantom"); });
  EXPECT_EQ(e.GetKind(), TQXCommandExceptionKind::ekObjNotExists);
  EXPECT_EQ(e.GetErrors(0)->GetObjName(), u"phantom");
  // A claim of success leads to another attempt, which misses the same table. Asking for the same
  // name again would never end, so one question per name is the rule.
  EXPECT_EQ(liar->Asked, (std::vector<std::string>{"phantom"}));
  EXPECT_EQ(stmt.GetStmtHandle(), nullptr);
  DB->GetSQLHandlerList().clear();
}

TEST_F(SQLiteStatement, AnErrorTheHandlerClearsLeavesNothingPrepared) {
  IPtr<TTestObject> owner(new TTestObject());
  owner->Offers = {IQXStanErrorHandler::IID};
  // Emptying the pointer tells the raising code that the error is dealt with, so no exception
  // leaves the statement and callers have to look at the results instead.
  owner->OnHandleException = [&](IQXStanObject*, std::unique_ptr<Exception>& AException) { AException.reset(); };
  TSQLiteStatement stmt(DB.get(), owner.Get());
  stmt.Prepare(u"SELECT 1; SELEC 2; SELECT 3");
  EXPECT_FALSE(stmt.PrepareNextCommand());
  // The text after the faulty command is given up as well: SELECT 3 is not offered as a next
  // command.
  EXPECT_FALSE(stmt.MoreCommands());
  EXPECT_EQ(stmt.GetState(), S::ssInactive);
}

TEST_F(SQLiteStatement, TheStatementIsTheDatabasesCurrentOneWhileItRuns) {
  TSQLiteStatement stmt(DB.get(), nullptr);
  std::vector<TSQLiteStatement*> seen;
  // The engine calls the authorizer while preparing and the update hook while stepping, so the two
  // callbacks cover both phases.
  DB->SetOnAutorize([&](TSQLiteDatabase* ADB, int, const String&, const String&, const String&, const String&, int&) {
    seen.push_back(ADB->GetCurStatement());
  });
  DB->SetOnUpdate([&](TSQLiteDatabase* ADB, int, const String&, const String&, int64_t) {
    seen.push_back(ADB->GetCurStatement());
  });
  stmt.Prepare(u"INSERT INTO t VALUES (3)");
  stmt.Execute();
  // The callbacks hold references to locals of this test, while the database lives on until
  // TearDown, so they are taken off here.
  DB->SetOnAutorize(nullptr);
  DB->SetOnUpdate(nullptr);
  // Without this check the loop below would pass even if no callback had run.
  ASSERT_FALSE(seen.empty());
  for (TSQLiteStatement* s : seen) EXPECT_EQ(s, &stmt);
  EXPECT_EQ(DB->GetCurStatement(), nullptr);
}

}  // namespace
}  // namespace QuonixTest
