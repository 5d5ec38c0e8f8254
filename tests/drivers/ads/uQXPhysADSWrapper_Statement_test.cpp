// Statements and cursors on each build: SQL as UTF-16 or 8-bit text, error places in either, result
// sets handed over once, counts, options sent only on change, keys, column definitions by field
// and table type, values by name and position, and row dumps only inside the records.
#include <algorithm>

#include "uQXPhysADS_fixture.h"

namespace QuonixTest {
namespace {

// Each test runs with a session and a connection of its own, so the call counts it reads from the
// control cover its own work plus what connecting did.
class ADSStatementTest : public ::testing::TestWithParam<TADSBuild> {
 protected:
  ADSStatementTest() : S(GetParam()), Conn(S.Connect()) {}
  // Conn is let go here before S is destroyed. Reverse member order would give the same result;
  // the reset keeps it so if the two are ever reordered.
  ~ADSStatementTest() override { Conn.reset(); }

  // The one cursor of ASQL, its columns added.
  std::unique_ptr<TADSCursor> Query(TADSStatement& AStmt, const String& ASQL) {
    // Runs the SQL directly and takes the cursor, which then belongs to the caller. A statement
    // with no result set gives a null pointer, so AddColumns has to be guarded.
    AStmt.ExecuteDirect(ASQL);
    std::unique_ptr<TADSCursor> cursor = AStmt.GetCursor();
    if (cursor) cursor->AddColumns();
    return cursor;
  }
  // A table opened by name, as the engine opens it (table type 3 is ADT).
  std::unique_ptr<TADSCursor> OpenTable(const char* AName, UNSIGNED16 ATableType) {
    ADSHANDLE handle = 0;
    const AnsiString name = AName;
    // This calls the library entry itself, without TADSTable. After the table type come character
    // type 1, lock type 1, check-rights 2 and options 0. The name is kept in a local because the
    // call gets a bare pointer into it; the empty alias is a temporary that lives until the whole
    // expression ends.
    S.Lib.Check(S.Lib.FAdsOpenTable(Conn->GetHandle(), ADSText(name), ADSText(AnsiString()), ATableType, 1, 1, 2, 0, &handle));
    return std::make_unique<TADSCursor>(Conn.get(), handle, nullptr);
  }
  // The library's entries take non-const text, hence the cast. The pointer is good just as long as
  // AText lives and is not changed.
  static UNSIGNED8* ADSText(const AnsiString& AText) {
    return reinterpret_cast<UNSIGNED8*>(const_cast<char*>(AText.c_str()));
  }

  // S has to stand before Conn: members are built in this order and Conn is initialised from
  // S.Connect().
  TADSSession S;
  std::unique_ptr<TADSConnection> Conn;
};

// Every test below runs once for each entry of CADSBuilds. The entry's Name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Builds, ADSStatementTest, ::testing::ValuesIn(CADSBuilds),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_P(ADSStatementTest, SqlGoesAsUTF16OrAs8BitTextByBuild) {
  // The three characters take 1, 1 and 2 units in UTF-16, but 2, 3 and 4 bytes in UTF-8, so a slip
  // in converting or counting shows at once.
  const String sql = u"SELECT '\u00e9\u20ac\U0001F600' AS T FROM system.iota";
  TADSStatement stmt(Conn.get(), nullptr);
  stmt.Prepare(sql);
  stmt.Execute();
  std::unique_ptr<TADSCursor> cursor = stmt.GetCursor();
  ASSERT_NE(cursor, nullptr);
  cursor->AddColumns();
  // The alias was written T and is asked for as "t": looking up a column by name ignores case.
  EXPECT_EQ(cursor->GetColumns().VarByName("t")->GetAsString(), Utf8Encode(u"\u00e9\u20ac\U0001F600"));
  cursor.reset();
  // The same SQL goes a second time by the direct path, so both the prepare entry and the direct
  // entry are counted below.
  TADSSession::Exec(*Conn, sql);
  const bool wide = GetParam().Modern;
  EXPECT_EQ(S.Control.CallsOf("AdsPrepareSQLW"), wide ? 1 : 0);
  EXPECT_EQ(S.Control.CallsOf("AdsPrepareSQL"), wide ? 0 : 1);
  EXPECT_EQ(S.Control.CallsOf("AdsExecuteSQLDirectW"), wide ? 2 : 0);  // with the version's at connecting
  EXPECT_EQ(S.Control.CallsOf("AdsExecuteSQLDirect"), wide ? 0 : 2);
}

TEST_P(ADSStatementTest, AnErrorPlaceNamesTheSameCharacterOnEitherPath) {
  const String sql = u"SELECT '\u00e9\u20ac\U0001F600' AS T, , 1 FROM system.iota";
  // find gives the first comma, at index 18, and 2 more skips that comma and the blank to reach
  // the stray second comma, 20 counted in UTF-16 units from zero. In UTF-8 bytes the same comma
  // would be at 25, so an offset counted in bytes has to be turned back into units.
  const int expected = static_cast<int>(sql.find(u", ,") + 2);
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "direct");
    TADSStatement stmt(Conn.get(), nullptr);
    // Prepare and Execute stand in one lambda, so the test holds whichever of the two raises the
    // error.
    const auto e = ADSRaised([&] {
      if (prepared) {
        stmt.Prepare(sql);
        stmt.Execute();
      } else {
        stmt.ExecuteDirect(sql);
      }
    });
    // The lines below read through e, so the test has to stop here if nothing was raised.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetErrors(0)->GetErrorCode(), 7200);
    EXPECT_EQ(e->GetErrors(0)->GetCommandTextOffset(), expected) << Utf8Encode(e->GetMessage());
  }
}

TEST_P(ADSStatementTest, ResultSetsAreHandedOverOnceAndCountsAreTheEngines) {
  TADSSession::Exec(*Conn, u"CREATE TABLE T1 (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME VARCHAR(20))");
  TADSStatement stmt(Conn.get(), nullptr);
  stmt.ExecuteDirect(u"INSERT INTO T1 (NAME) VALUES ('a'), ('b'), ('c')");
  EXPECT_EQ(stmt.GetCursor(), nullptr);
  // One INSERT adds three rows: the count is the number of rows, and the last automatic key is
  // that of the third row.
  EXPECT_EQ(stmt.GetRecordCount(), 3u);
  EXPECT_EQ(Conn->GetLastAutoInc(), 3u);
  // The third column repeats the name ID on purpose, to show that the columns are told apart by
  // position.
  stmt.ExecuteDirect(u"SELECT ID, NAME, NAME AS ID FROM T1 ORDER BY ID");
  std::unique_ptr<TADSCursor> cursor = stmt.GetCursor();
  ASSERT_NE(cursor, nullptr);
  // The first call handed the result set over to cursor, so the statement has none left to give.
  EXPECT_EQ(stmt.GetCursor(), nullptr);
  EXPECT_EQ(cursor->GetRecordCount(), 3u);
  cursor->AddColumns();
  // Two columns named alike are still two columns.
  TADSVariables& cols = cursor->GetColumns();
  // Items counts from zero and GetPosition from one.
  EXPECT_EQ(cols.Items(0)->GetPosition(), 1);
  EXPECT_EQ(cols.Items(2)->GetName(), "ID");
  cursor->Bottom();
  EXPECT_EQ(cols.Items(1)->GetAsString(), "c");
  // On the last row the first column holds 3 and the third "c". Reading "c" here shows that the
  // value was fetched by position; by the name ID it could have been the key.
  EXPECT_EQ(cols.Items(2)->GetAsString(), "c");
  SIGNED32 id = 0;
  UNSIGNED32 size = sizeof id;
  ASSERT_TRUE(cols.Items(0)->GetData(&id, size));
  EXPECT_EQ(id, 3);
  cursor->Top();
  EXPECT_EQ(cursor->GetRecNo(), 1u);
  // From record 1 of 3, three steps lead one past the last record, which is the end.
  cursor->Skip(3);
  EXPECT_TRUE(cursor->GetEOF());
  // An execution forgets a result set that was not taken; Close closes one.
  stmt.ExecuteDirect(u"SELECT ID FROM T1");
  stmt.ExecuteDirect(u"SELECT NAME FROM T1");
  stmt.Close();
  EXPECT_EQ(stmt.GetCursor(), nullptr);
}

TEST_P(ADSStatementTest, OptionsReachTheEngineOnlyWhenTheyChange) {
  TADSStatement stmt(Conn.get(), nullptr);
  // The second of two equal settings must not reach the engine: the calls are compared below as
  // whole lists, so a repeat would add an entry.
  stmt.SetReadOnly(true);
  stmt.SetReadOnly(true);
  // These three values are what a new statement already has, so none is sent. The later change
  // from ttDefault to ttADT is, as the single call with 3.
  stmt.SetLockType(TADSLockType::ltProprietary);
  stmt.SetTableType(TADSTableType::ttDefault);
  stmt.SetCharType(1);
  stmt.SetTableType(TADSTableType::ttADT);
  stmt.SetTimeout(30);
  stmt.SetTimeout(30);
  stmt.SetCollation("ansi");
  stmt.SetCollation("ansi");
  const std::string h = std::to_string(stmt.GetHandle());
  EXPECT_EQ(S.Control.Calls("AdsStmtSetTableReadOnly"), std::vector<std::string>{"AdsStmtSetTableReadOnly(" + h + ", 1)"});
  // Counts are not negative, so a sum of zero means that neither entry was called.
  EXPECT_EQ(S.Control.CallsOf("AdsStmtSetTableLockType") + S.Control.CallsOf("AdsStmtSetTableCharType"), 0);
  EXPECT_EQ(S.Control.Calls("AdsStmtSetTableType"), std::vector<std::string>{"AdsStmtSetTableType(" + h + ", 3)"});
  // An engine without the time-out and the collation calls gets neither.
  EXPECT_EQ(S.Control.CallsOf("AdsSetSQLTimeout"), GetParam().Modern ? 1 : 0);
  EXPECT_EQ(S.Control.CallsOf("AdsStmtSetTableCollation"), GetParam().Modern ? 1 : 0);
}

TEST_P(ADSStatementTest, KeyColumnsOfATableAndOfAResultSetOverIt) {
  TADSSession::Exec(*Conn, u"CREATE TABLE ORDERS (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
  // The same key must be found from a table opened by name and, below, from a result set that
  // covers it.
  EXPECT_EQ(OpenTable("ORDERS", 0)->GetKeyColumns(), "ID");
  TADSStatement stmt(Conn.get(), nullptr);
  EXPECT_EQ(Query(stmt, u"SELECT ID FROM ORDERS")->GetKeyColumns(), "ID");
  // A result of no single table has none.
  std::unique_ptr<TADSCursor> cursor = Query(stmt, u"SELECT NAME, COUNT(*) AS N FROM ORDERS GROUP BY NAME");
  EXPECT_EQ(cursor->GetKeyColumns(), "");
  // The next call of AdsGetKeyColumn is made to fail with 5018. The error has to come out as an
  // exception, or a failure would look like a table without a key.
  S.Control.FailNext("AdsGetKeyColumn", 5018, "stale");
  EXPECT_NE(ADSRaised([&] { cursor->GetKeyColumns(); }), nullptr);
}

TEST_P(ADSStatementTest, ColumnDefinitionsByFieldAndTableType) {
  TADSSession::Exec(*Conn,
                    u"CREATE TABLE ITEMS (N2 NUMERIC(11,2), N0 NUMERIC(11,0), D DOUBLE, M MONEY, NOTE MEMO, "
                    u"NAME VARCHAR(20), QTY INTEGER)");
  struct TCase {
    const char* Name;
    UNSIGNED16 Type;
    UNSIGNED16 Precision, Scale;       // on a table of another type
    UNSIGNED16 AdtPrecision;           // on an ADT table
    UNSIGNED16 MemoType;
  };
  // The rows stand in the order of the table's columns, as SELECT * returns them. For a NUMERIC
  // the declared width loses one place if it has decimals and one more on an ADT table: 11,2 gives
  // 10 and then 9, while 11,0 gives 11 and then 10. The other types have the same precision on
  // both.
  const TCase cases[] = {
      {"N2", ADS_NUMERIC, 10, 2, 9, 0}, {"N0", ADS_NUMERIC, 11, 0, 10, 0}, {"D", ADS_DOUBLE, 15, 0, 15, 0},
      {"M", ADS_MONEY, 19, 4, 19, 0},   {"NOTE", ADS_MEMO, 0, 0, 0, 5},     {"NAME", ADS_VARCHAR, 0, 0, 0, 0},
      {"QTY", ADS_INTEGER, 0, 0, 0, 0},
  };
  TADSStatement stmt(Conn.get(), nullptr);
  std::unique_ptr<TADSCursor> result = Query(stmt, u"SELECT * FROM ITEMS");
  std::unique_ptr<TADSCursor> adt = OpenTable("ITEMS", 3);
  // The loop indexes both cursors by the rows of cases, so a differing count has to stop the test
  // first.
  ASSERT_EQ(result->GetFieldCount(), std::size(cases));
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    const auto def = result->ColumnDefs(i);
    EXPECT_EQ(def->GetName(), c.Name);
    EXPECT_EQ(def->GetPosition(), static_cast<UNSIGNED32>(i + 1));
    EXPECT_EQ(def->GetFieldType(), c.Type);
    EXPECT_EQ(def->GetPrecision(), c.Precision);
    EXPECT_EQ(def->GetScale(), c.Scale);
    EXPECT_EQ(def->GetMemoType(), c.MemoType);
    EXPECT_EQ(adt->ColumnDefs(i)->GetPrecision(), c.AdtPrecision);
  }
  EXPECT_EQ(adt->GetTableType(), TADSTableType::ttADT);
}

TEST_P(ADSStatementTest, ValuesMoveByNameOrPosition) {
  TADSSession::Exec(*Conn, u"CREATE TABLE V (ID INTEGER, OK LOGICAL, AMOUNT DOUBLE, NAME VARCHAR(20), CODE CHAR(10))");
  TADSStatement insert(Conn.get(), nullptr);
  // Named and unnamed markers are mixed. A position counts every marker, named ones too, so the
  // three unnamed ones are 2, 4 and 5.
  insert.Prepare(u"INSERT INTO V VALUES (:ID, ?, :AMOUNT, ?, ?)");
  TADSVariables& params = insert.GetParams();
  params.SetCount(5);
  // The lowest 32-bit integer is written as a difference because 2147483648 does not fit an int
  // before the minus is applied.
  const SIGNED32 id = -2147483647 - 1;
  // A logical value moves as a 16-bit integer, with -1 for true.
  const int16_t ok = -1;
  const double amount = 1234.5;
  params.Items(0)->SetName("ID");
  params.Items(0)->SetValueType(ADS_INTEGER);
  params.Items(1)->SetPosition(2);
  params.Items(1)->SetValueType(ADS_LOGICAL);
  params.Items(2)->SetName("AMOUNT");
  params.Items(2)->SetValueType(ADS_DOUBLE);
  params.Items(3)->SetPosition(4);
  params.Items(4)->SetPosition(5);
  params.Items(0)->SetData(&id, sizeof id);
  params.Items(1)->SetData(&ok, sizeof ok);
  params.Items(2)->SetData(&amount, sizeof amount);
  // Trimming is on when the text is set and again when it is read, so the two blanks after the
  // name do not come back.
  insert.SetStrsTrim(true);
  params.Items(3)->SetAsString(Utf8Encode(u"na\u00efve  "));
  params.Items(4)->SetAsString("x");
  insert.Execute();

  TADSStatement select(Conn.get(), nullptr);
  select.SetStrsTrim(true);
  std::unique_ptr<TADSCursor> cursor = Query(select, u"SELECT ID, OK, AMOUNT, NAME, CODE FROM V");
  TADSVariables& cols = cursor->GetColumns();
  SIGNED32 idBack = 0;
  int16_t okBack = 0;
  double amountBack = 0;
  UNSIGNED32 size = 8;
  ASSERT_TRUE(cols.VarByName("id")->GetData(&idBack, size));
  EXPECT_EQ(idBack, id);
  ASSERT_TRUE(cols.Items(1)->GetData(&okBack, size));
  EXPECT_EQ(okBack, -1);
  // GetData takes the buffer's size in this argument and leaves the value's length there, 2 for a
  // logical.
  EXPECT_EQ(size, 2u);
  ASSERT_TRUE(cols.Items(2)->GetData(&amountBack, size));
  EXPECT_EQ(amountBack, amount);
  EXPECT_EQ(cols.Items(3)->GetAsString(), Utf8Encode(u"na\u00efve"));
  // A name set again is the name used: the field argument is never an old name's text.
  TADSVariable* byName = cols.Add();
  byName->SetValueType(ADS_VARCHAR);
  byName->SetName("C");
  // The names go from short to long to short, so the string's storage may move in between, and a
  // pointer kept from an earlier name would show as a failed read.
  byName->SetName("NAME_OF_A_COLUMN_THAT_DOES_NOT_FIT_IN_PLACE");
  byName->SetName("CODE");
  EXPECT_EQ(byName->GetAsString(), "x");
  // An unknown name gives FindVar a null result and no exception.
  EXPECT_EQ(cols.FindVar("nothing"), nullptr);
}

TEST_P(ADSStatementTest, RowsAreDumpedOnlyInsideTheRecords) {
  TADSSession::Exec(*Conn, u"CREATE TABLE R (ID INTEGER, NAME VARCHAR(10))");
  TADSSession::Exec(*Conn, u"INSERT INTO R VALUES (1, 'one'), (2, NULL)");
  Conn->SetTracing(true);
  TADSStatement stmt(Conn.get(), nullptr);
  std::unique_ptr<TADSCursor> cursor = Query(stmt, u"SELECT ID, NAME FROM R ORDER BY ID");
  // Counts the row dumps since the last call and then empties the monitor, so each step is charged
  // with its own dumps alone. Whatever else is wanted from the events must be read before this
  // runs.
  auto dumps = [&] {
    const auto events = S.Monitor->Events();
    const auto n = std::count_if(events.begin(), events.end(), [](const auto& AEvent) {
      return AEvent.Kind == TQXMoniEventKind::ekCmdDataOut && AEvent.Msg == "Fetched";
    });
    S.Monitor->Clear();
    return n / 2;  // a start and an end each
  };
  // Drops what the query itself traced, so the first count covers Top alone.
  S.Monitor->Clear();
  cursor->Top();
  const auto events = S.Monitor->Events();
  // The first "Field" event belongs to the first column of the row, ID of record 1.
  const auto field = std::find_if(events.begin(), events.end(), [](const auto& AEvent) { return AEvent.Msg == "Field"; });
  ASSERT_NE(field, events.end());
  EXPECT_EQ(field->Item("Name"), "ID");
  EXPECT_EQ(field->Item("@Type"), "INTEGER");
  EXPECT_EQ(field->Item("@Data"), "1");
  EXPECT_EQ(dumps(), 1);
  struct TStep {
    const char* Name;
    std::function<void()> Move;
    long Dumps;
  };
  // The steps depend on their order, each starting where the one before stopped. From record 1 of
  // 2 the cursor goes to 2, past the end, back to 2, before the start, to 2 and to 1. The two
  // moves that leave the records must dump nothing.
  const TStep steps[] = {
      {"forward to the last", [&] { cursor->Skip(1); }, 1},
      {"forward past the end", [&] { cursor->Skip(1); }, 0},
      {"back from the end", [&] { cursor->Skip(-1); }, 1},
      {"back before the start", [&] { cursor->Skip(-2); }, 0},
      {"to the last", [&] { cursor->Bottom(); }, 1},
      {"to a record", [&] { cursor->SetRecNo(1); }, 1},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Move();
    EXPECT_EQ(dumps(), step.Dumps);
  }
  cursor->Bottom();
  // The last dumps() emptied the monitor, so these events come from Bottom alone. Record 2 has no
  // name, and a null is traced as the text NULL.
  const auto last = S.Monitor->Events();
  EXPECT_TRUE(std::any_of(last.begin(), last.end(), [](const auto& AEvent) {
    return AEvent.Msg == "Field" && AEvent.Item("Name") == "NAME" && AEvent.Item("@Data") == "NULL";
  }));
}

}  // namespace
}  // namespace QuonixTest
