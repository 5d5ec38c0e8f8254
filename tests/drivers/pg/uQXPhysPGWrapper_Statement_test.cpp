// PostgreSQL statements on the test server: binary parameters and results, server cursors and row
// sets, the text retry of void results, cleanup after failures, arrays, geometric values and
// composites, type description; and the walks over complex wire values on bytes alone.
#include <array>
#include <functional>
#include <thread>

#include "../../stan/uQXStanErrorCode_fixture.h"
#include "uQXPhysPG_fixture.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;
using A = TPgTypeAttr;

// Tests of TPgStatement over one connection. Open takes a text through prepare, execute and field
// description, and Dump adds the reading of its rows. Tests that need parameters, streaming,
// direct execution or a cursor's name build their statement by hand.
class PgStatement : public PgWrapperTest {
 protected:
  // A statement of the connection, prepared and executed with ARowsetSize rows per FETCH, its
  // fields described.
  std::unique_ptr<TPgStatement> Open(const String& ASQL, int ARowsetSize = 0, bool AWithHold = false) {
    auto stmt = std::make_unique<TPgStatement>(Connection.get(), nullptr);
    // The row set size and the hold option go in before PrepareSQL because they shape the text it
    // prepares: with them a SELECT becomes a DECLARE CURSOR plus a FETCH.
    stmt->SetRowsetSize(ARowsetSize);
    stmt->SetWithHold(AWithHold);
    stmt->PrepareSQL(ASQL);
    stmt->Execute();
    stmt->DescribeFields();
    return stmt;
  }
  // The trace texts of every row of ASQL.
  std::vector<std::vector<std::string>> Dump(const String& ASQL) { return DumpRows(*Open(ASQL)); }
};

TEST_F(PgStatement, BinaryParametersRoundTripThroughTheServer) {
  Exec("CREATE TABLE t (i int4, s text, v varchar(10), b bytea, tz timetz, n numeric, d date)");
  auto insert = std::make_unique<TPgStatement>(Connection.get(), nullptr);
  TPgParams* params = insert->GetParams();
  params->SetCount(7);
  // The type identifiers follow the columns of t: int4, text, varchar, bytea, timetz, numeric,
  // date.
  for (int i = 0; i < 7; ++i) params->GetItems(i)->SetTypeOid(std::array<uint32_t, 7>{23, 25, 1043, 17, 1266, 1700, 1082}[i]);
  // The two character parameters are given as UTF-16, so their lengths below count UTF-16 units
  // and not bytes.
  params->GetItems(1)->SetEncoding(TQXEncoding::ecUTF16);
  params->GetItems(2)->SetEncoding(TQXEncoding::ecUTF16);
  insert->PrepareSQL(u"INSERT INTO t VALUES ($1, $2, $3, $4, $5, $6, $7)");
  struct TRow {
    int32_t I;
    std::u16string S, V;
    std::string B;
    // Milliseconds since midnight: 3723004 is 3600000 + 120000 + 3000 + 4, which is 01:02:03.004.
    int32_t TimeMs;
    const char* Numeric;
    // Days counted with 0001-01-01 as day 1, so 730120 is 2000-01-01 and the second row's 1 is the
    // first day itself.
    int32_t Date;
  };
  // The second row's texts and bytes are empty: empty values, not NULLs.
  const TRow rows[] = {{-7, u"grüße ✓", u"ab", std::string("\x00\xff", 2), 3723004, "-12.345", 730120},
                       {0, u"", u"", "", 0, "0", 1}};
  // The statement is prepared once and executed per row; just the parameter values change between
  // the runs.
  for (const TRow& r : rows) {
    params->GetItems(0)->SetData(&r.I, 4, false);
    // data() of an empty string is still a valid pointer, so the second row passes a zero length
    // with an address and arrives as an empty text.
    params->GetItems(1)->SetData(r.S.data(), static_cast<uint32_t>(r.S.size()), false);
    params->GetItems(2)->SetData(r.V.data(), static_cast<uint32_t>(r.V.size()), false);
    params->GetItems(3)->SetData(r.B.data(), static_cast<uint32_t>(r.B.size()), true);
    params->GetItems(4)->SetData(&r.TimeMs, 4, false);
    TBcd bcd;
    QXStr2BCD(r.Numeric, -1, bcd, '.');
    params->GetItems(5)->SetData(&bcd, sizeof bcd, false);
    params->GetItems(6)->SetData(&r.Date, 4, false);
    insert->Execute();
    EXPECT_EQ(insert->GetSQLStmtType(), u"INSERT");
    EXPECT_EQ(insert->GetRowsAffected(), 1);
  }
  // A NULL in every column.
  for (int i = 0; i < 7; ++i) params->GetItems(i)->SetNull();
  insert->Execute();
  // Rows shows a NULL as an empty text, just like an empty value, so the two IS NULL columns tell
  // the second row from the third. NULLS LAST keeps the all-NULL row at the end.
  EXPECT_EQ(Rows("SELECT i, s, v, encode(b, 'hex'), tz, n, d, s IS NULL, b IS NULL FROM t ORDER BY i NULLS LAST"),
            (std::vector<std::vector<std::string>>{
                {"-7", "grüße ✓", "ab", "00ff", "01:02:03.004+00", "-12.345", "2000-01-01", "f", "f"},
                {"0", "", "", "", "00:00:00+00", "0", "0001-01-01", "f", "f"},
                {"", "", "", "", "", "", "", "t", "t"}}));
  // And back through binary results.
  const auto select = Open(u"SELECT i, s, b, tz FROM t ORDER BY i NULLS LAST");
  // The trace texts quote strings, write bytes in hex and show the time without its fraction and
  // zone, so 01:02:03.004+00 reads as 01:02:03 here.
  EXPECT_EQ(DumpRows(*select), (std::vector<std::vector<std::string>>{{"-7", "'grüße ✓'", "00FF", "01:02:03"},
                                                                       {"0", "''", "", "00:00:00"},
                                                                       {"NULL", "NULL", "NULL", "NULL"}}));
}

TEST_F(PgStatement, MoneyTakesTheWireSizeOfTheServersVersion) {
  struct TCase {
    int64_t Version;  // 0: the server's own
    uint32_t Size;
  };
  // The server's own version has to come first: the second case changes the catalogue of the
  // connection both cases share. 802000000 stands for 8.2 on the scale where 15.x is 15 times
  // 100000000, and money took four bytes before 8.3.
  for (const TCase& c : {TCase{0, 8}, TCase{802000000, 4}}) {
    SCOPED_TRACE(c.Version);
    // An older server is simulated by telling the catalogue its version.
    if (c.Version) Connection->GetTypesManager()->Connected(c.Version);
    TPgStatement stmt(Connection.get(), nullptr);
    stmt.GetParams()->SetCount(1);
    TPgParam* param = stmt.GetParams()->GetItems(0);
    param->SetTypeOid(790);
    // Currency keeps four decimals, so the raw value is the amount times 10000. The wire carries
    // cents, a hundredth of that: -123456.
    const Currency value = Currency::FromRaw(-12345600);  // -1234.56
    param->SetData(&value, sizeof value, false);
    ASSERT_EQ(param->GetValueSize(), c.Size);
    // Cents, big-endian.
    const auto* bytes = static_cast<const uint8_t*>(param->GetValueRef());
    // The first byte is read as signed to carry the sign, the rest as unsigned. In four bytes, FF
    // FE 1D C0 goes -1, -2, -483, -123456; the eight-byte form just starts with more FF bytes and
    // ends at the same number.
    int64_t cents = static_cast<int8_t>(bytes[0]);
    for (uint32_t i = 1; i < c.Size; ++i) cents = cents * 256 + bytes[i];
    EXPECT_EQ(cents, -123456);
  }
}

TEST_F(PgStatement, ParametersAreTracedWithTheirValues) {
  // Tracing is on before the statement runs, so the execution below reports one Var event per
  // parameter.
  Env.SetTracing(true);
  TPgStatement stmt(Connection.get(), nullptr);
  stmt.GetParams()->SetCount(2);
  TPgParam* number = stmt.GetParams()->GetItems(0);
  number->SetTypeOid(23);
  // The label is what the trace gives as the parameter's name.
  number->SetDumpLabel(u"p1");
  const int32_t value = 5;
  number->SetData(&value, 4, false);
  stmt.GetParams()->GetItems(1)->SetTypeOid(1043);
  stmt.GetParams()->GetItems(1)->SetNull();
  stmt.PrepareSQL(u"SELECT $1::int4 + 1, $2::varchar");
  stmt.Execute();
  const auto vars = Traced("Var");
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].Item("Name"), "p1");
  EXPECT_EQ(vars[0].Item("@Type"), "int4");
  EXPECT_EQ(vars[0].Item("@Data(0)"), "5");
  EXPECT_EQ(vars[1].Item("@Data(0)"), "NULL");
}

TEST_F(PgStatement, SelectLikeTextsArePagedThroughAServerCursor) {
  struct TCase {
    int Rows, RowsetSize;
    int Fetches;  // FETCH statements run
  };
  // A last row set that comes full needs one more, empty, FETCH to tell the end.
  for (const TCase& c : {TCase{120, 50, 3}, TCase{100, 50, 3}, TCase{0, 50, 1}, TCase{3, 1, 4}}) {
    SCOPED_TRACE(std::to_string(c.Rows) + " rows by " + std::to_string(c.RowsetSize));
    // A cursor declared without hold lives inside a transaction, so the block must be open before
    // the DECLARE runs.
    Connection->ExecuteQuery(u"BEGIN");
    Env.SetTracing(true);
    // The checks below take the trace events by position, so those of the previous case have to go
    // first.
    Monitor->Clear();
    const auto stmt = Open(Format(u"select g FROM generate_series(1, %d) g", {c.Rows}), c.RowsetSize);
    const auto prepares = Traced("PQprepare");
    ASSERT_EQ(prepares.size(), 2u);
    // DECLARE "<n>STM" CURSOR FOR ..., and a FETCH from that cursor.
    const std::string declare = prepares[0].Item("sql");
    // "DECLARE " is 8 characters long, so the name runs from there to the next space. It keeps its
    // double quotes and can be compared with the FETCH text as it is.
    const std::string cursor = declare.substr(8, declare.find(' ', 8) - 8);
    EXPECT_EQ(declare, "DECLARE " + cursor + " CURSOR FOR select g FROM generate_series(1, " + std::to_string(c.Rows) + ") g");
    EXPECT_EQ(prepares[1].Item("sql"), "FETCH FORWARD " + std::to_string(c.RowsetSize) + " FROM " + cursor);
    int expected = 0;
    int32_t value = 0;
    while (stmt->Fetch()) {
      ASSERT_TRUE(stmt->GetFields()->GetItems(0)->GetData(&value));
      ASSERT_EQ(value, ++expected);
      // The current row less the row set's offset is the place within the set, at most 49 for sets
      // of 50. A larger value would mean that earlier sets were kept or the offset did not move.
      EXPECT_LE(stmt->GetCurrentRow() - stmt->GetRowsetOffset(), c.RowsetSize - 1);
    }
    EXPECT_EQ(expected, c.Rows);
    EXPECT_TRUE(stmt->GetLastRowset());
    // The second prepared text is the FETCH. Counting by its statement name leaves out the
    // DECLARE, which is prepared too.
    const String rowsetStmt = Utf8ToString(Traced("PQprepare")[1].Item("stmtname"));
    int fetches = 0;
    for (const auto& event : Traced("PQexecPrepared")) fetches += event.Item("stmtname") == Utf8Encode(rowsetStmt);
    EXPECT_EQ(fetches, c.Fetches);
    Env.SetTracing(false);
    Connection->ExecuteQuery(u"COMMIT");
  }
}

// Rows read one by one off the session: whatever else asks for the session on the way (before
// the first row, in the middle, at the last row, after it), every row arrives once, in order,
// NULLs and empty values apart, and the statement's counts are those of a whole result.
TEST_F(PgStatement, RowsReadOneByOneArriveWholeWhateverUsesTheSessionOnTheWay) {
  // The first matching branch decides: row 35 divides by both 7 and 5 and gets a NULL v, row 5 an
  // empty one. In the same way row 33 has a NULL y and row 11 an empty one, so both kinds occur
  // all through the 500 rows.
  Exec("CREATE TABLE r AS SELECT g AS id, CASE WHEN g % 7 = 0 THEN NULL WHEN g % 5 = 0 THEN '' ELSE 'v' || g END AS v, "
       "CASE WHEN g % 3 = 0 THEN NULL WHEN g % 11 = 0 THEN ''::bytea ELSE decode(md5(g::text), 'hex') END AS y "
       "FROM generate_series(1, 500) g");
  const String sql = u"SELECT id, v, y FROM r ORDER BY id";
  // Each value's bytes, a NULL apart from an empty value.
  auto read = [](TPgStatement& AStmt) {
    std::vector<std::string> row;
    for (int i = 0; i < AStmt.GetFields()->GetCount(); ++i) {
      const uint8_t* data;
      uint32_t length;
      // GetPgData answers false for a NULL. The "=" before real values keeps an empty one ("=")
      // apart from it, and a text that happened to read NULL would be "=NULL".
      row.push_back(AStmt.GetFields()->GetItems(i)->GetPgData(data, length)
                        ? "=" + std::string(reinterpret_cast<const char*>(data), length)
                        : "NULL");
    }
    return row;
  };
  // The reference is read without streaming, and its statement is gone before the streamed runs
  // begin.
  std::vector<std::vector<std::string>> whole;
  {
    const auto stmt = Open(sql);
    while (stmt->Fetch()) whole.push_back(read(*stmt));
    ASSERT_EQ(whole.size(), 500u);
  }
  struct TCase {
    const char* Name;
    // The count is compared before each Fetch, so 0 comes before the first row and 500 after the
    // last row but before the Fetch that reports the end. -1 matches no count.
    int After;  // rows fetched before the session is asked for; -1: never
    std::function<void()> Use;
  } cases[] = {
      {"alone", -1, [] {}},
      {"a query before the first row", 0, [&] { Connection->ExecuteQuery(u"SELECT 1"); }},
      {"another statement mid-way", 250,
       [&] {
         TPgStatement other(Connection.get(), nullptr);
         other.PrepareSQL(u"SELECT count(*) FROM r");
         other.Execute();
         ASSERT_TRUE(other.Fetch());
         EXPECT_FALSE(other.Fetch());
       }},
      {"the transaction state at the last row", 500, [&] { EXPECT_EQ(Connection->GetTransactionStatus(), PQTRANS_IDLE); }},
      {"a disconnect mid-way", 1, [&] { Connection->Disconnect(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A case that disconnects leaves no handle, and the next one gets a new connection. The
    // statement is local to the loop body, so it is destroyed before its connection is replaced.
    if (!Connection->PeekHandle()) Connection = Connect(Env);
    auto stmt = std::make_unique<TPgStatement>(Connection.get(), nullptr);
    stmt->PrepareSQL(sql);
    // True asks for streaming: rows come off the session one at a time, and the connection names
    // this statement as the one that holds it.
    stmt->Execute(true);
    stmt->DescribeFields();
    EXPECT_EQ(Connection->GetStreaming(), stmt.get());
    std::vector<std::vector<std::string>> rows;
    for (;;) {
      if (static_cast<int>(rows.size()) == c.After) {
        c.Use();
        // Whoever asks for the session gets it free, so the statement must have taken in its
        // remaining rows by then. After the disconnect at row 1 the other 499 still have to
        // arrive.
        EXPECT_EQ(Connection->GetStreaming(), nullptr);
      }
      if (!stmt->Fetch()) break;
      rows.push_back(read(*stmt));
    }
    EXPECT_EQ(rows, whole);
    // The counts are checked after the end is reached; they must match a result fetched in one
    // piece, even when the session was taken over on the way.
    EXPECT_EQ(stmt->GetRowsAffected(), 500);
    EXPECT_EQ(stmt->GetSQLStmtType(), u"SELECT");
    EXPECT_EQ(Connection->GetStreaming(), nullptr);
  }
}

// A failure after the first rows: the rows before it, then the server's error from the Fetch that
// reaches it, kept across a query on the way; a statement closed early reads and drops the rest,
// raising the failure among them (the session free, a block failed only by the failure). Either
// way the statement runs again.
TEST_F(PgStatement, AStreamEndsInItsFailureOrAtCloseWithTheSessionFree) {
  struct TCase {
    const char* Name;
    bool Fails;      // the statement fails at its 300th row
    bool InBlock;
    int After;       // rows fetched before the session is asked for; -1: never
    int CloseAfter;  // rows fetched before Close; -1: to the end
  } cases[] = {
      {"failure", true, false, -1, -1},
      {"failure kept across a query", true, false, 10, -1},
      {"failure in a block", true, true, -1, -1},
      {"failing, closed early", true, false, -1, 5},
      {"failing, closed early after a query", true, false, 3, 5},
      {"closed early in a block", false, true, -1, 5},
      {"closed early after a query", false, false, 3, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.InBlock) Connection->ExecuteQuery(u"BEGIN");
    TPgStatement stmt(Connection.get(), nullptr);
    // With g = 300 the divisor 300 - g is 0, so 299 rows come before the failure. The other text
    // divides by g, which starts at 1, and runs through.
    stmt.PrepareSQL(c.Fails ? u"SELECT 10 / (300 - g) FROM generate_series(1, 500) g"
                            : u"SELECT 10 / g FROM generate_series(1, 500) g");
    // Two rounds on one prepared statement show that neither a failure nor an early close spoils
    // it for the next Execute.
    for (int round = 0; round < 2; ++round) {
      stmt.Execute(true);
      stmt.DescribeFields();
      int rows = 0;
      String message;
      const int code = ErrorCode(
          [&] {
            for (;;) {
              // The query itself must not raise the failure waiting in the stream. If it did, the
              // case that asks at row 10 would stop with 10 rows instead of 299.
              if (rows == c.After) Connection->ExecuteQuery(u"SELECT 1");
              if (rows == c.CloseAfter) {
                // Close may raise the failure found among the dropped rows, which then leaves the
                // loop in place of the break.
                stmt.Close();
                break;
              }
              if (!stmt.Fetch()) break;
              ++rows;
            }
          },
          &message);
      EXPECT_EQ(Connection->GetStreaming(), nullptr);
      // 299 fits the cases that read to the end because all of those fail. A sound case with
      // CloseAfter -1 would need 500 here.
      EXPECT_EQ(rows, c.CloseAfter >= 0 ? c.CloseAfter : 299);
      if (c.Fails) {
        EXPECT_NE(code, 0);
        EXPECT_NE(Utf8Encode(message).find("division by zero"), std::string::npos) << Utf8Encode(message);
        // The failure also ends the result, whether Fetch or Close raised it.
        EXPECT_TRUE(stmt.GetEOF());
      } else {
        EXPECT_EQ(code, 0) << Utf8Encode(message);
      }
      // Outside a block the session is idle again. Inside one, the failure leaves the block
      // failed, while dropping the rest of a sound result leaves it open and usable.
      EXPECT_EQ(Connection->GetTransactionStatus(),
                !c.InBlock ? PQTRANS_IDLE : c.Fails ? PQTRANS_INERROR : PQTRANS_INTRANS);
      if (c.InBlock) {
        // A failed block refuses further statements until it is rolled back, so each round ends
        // with a new one. Prepared statements belong to the session and survive the ROLLBACK, so
        // the second round needs no new PrepareSQL.
        Connection->ExecuteQuery(u"ROLLBACK");
        Connection->ExecuteQuery(u"BEGIN");
      }
      Connection->ExecuteQuery(u"SELECT 1");
    }
    if (c.InBlock) Connection->ExecuteQuery(u"ROLLBACK");
  }
}

TEST_F(PgStatement, OnlyTextsStartingWithSelectOrWithGetACursor) {
  struct TCase {
    const char16_t* Sql;
    bool Cursor;
  };
  // Case does not matter, but the word must be the very first thing in the text: a space, a
  // parenthesis or a comment before it already means no cursor, though the query returns the same
  // rows.
  const TCase cases[] = {
      {u"SELECT 1 UNION ALL SELECT 2", true},
      {u"with x AS (SELECT 1 UNION ALL SELECT 2) SELECT * FROM x", true},
      {u" SELECT 1 UNION ALL SELECT 2", false},
      {u"(SELECT 1 UNION ALL SELECT 2)", false},
      {u"/* c */ SELECT 1 UNION ALL SELECT 2", false},
      {u"VALUES (1), (2)", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Sql));
    Connection->ExecuteQuery(u"BEGIN");
    // A row set size of 1 makes the difference visible: through a cursor the first result holds
    // one of the two rows.
    const auto stmt = Open(c.Sql, 1);
    // Without a cursor both rows come in the one result.
    EXPECT_EQ(stmt->GetRowsSelected(), c.Cursor ? 1 : 2);
    EXPECT_EQ(DumpRows(*stmt), (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
    Connection->ExecuteQuery(u"COMMIT");
  }
}

TEST_F(PgStatement, AHoldCursorOutlivesItsTransactionOutsideABlock) {
  Env.SetTracing(true);
  // No block is open here, so the DECLARE runs in a transaction of its own that ends with it. The
  // hold option lets the later FETCH statements still find the cursor, and 5 rows by 2 need
  // several of them.
  const auto stmt = Open(u"SELECT g FROM generate_series(1, 5) g", 2, true);
  EXPECT_NE(Traced("PQprepare")[0].Item("sql").find("CURSOR WITH HOLD FOR SELECT"), std::string::npos);
  EXPECT_EQ(DumpRows(*stmt).size(), 5u);
}

TEST_F(PgStatement, ACursorAFunctionReturnedIsReadWholeOrInRowSets) {
  // The cursor's name is the function's to choose: a quote in it keeps it one name in FETCH and
  // CLOSE, whose text would otherwise end there and run the rest.
  Exec("CREATE TABLE keep (k int4);"
       "CREATE FUNCTION rows(n int4, name text) RETURNS refcursor LANGUAGE plpgsql AS $$DECLARE c refcursor := name; "
       "BEGIN OPEN c FOR SELECT g FROM generate_series(1, n) g; RETURN c; END$$");
  // Size 0 reads the cursor in one go, size 2 in sets of 2, 2 and 1.
  for (int rowsetSize : {0, 2}) {
    SCOPED_TRACE(rowsetSize);
    // The returned cursor lives until its transaction ends, so the call and the reading of it
    // share one block.
    Connection->ExecuteQuery(u"BEGIN");
    const auto call = Open(u"SELECT rows(5, 'c\"; DROP TABLE keep; --')");
    ASSERT_TRUE(call->Fetch());
    const String cursor = call->GetFields()->GetItems(0)->GetAsString();
    call->Close();
    TPgStatement stmt(Connection.get(), nullptr);
    stmt.SetRowsetSize(rowsetSize);
    // PrepareCursor takes the name of a cursor that is already open, not a query text; the
    // statement then executes and describes like any other.
    stmt.PrepareCursor(cursor);
    stmt.Execute();
    stmt.DescribeFields();
    EXPECT_EQ(DumpRows(stmt), (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}));
    // Read to its end, the cursor was closed: the block is still sound.
    EXPECT_EQ(Connection->GetTransactionStatus(), PQTRANS_INTRANS);
    Connection->ExecuteQuery(u"COMMIT");
  }
  // The query answers 0 for the empty table; had the rest of the name run as a statement, the
  // table would be missing and the query would fail.
  EXPECT_EQ(Rows("SELECT count(*) FROM keep"), (std::vector<std::vector<std::string>>{{"0"}}));
}

TEST_F(PgStatement, AFailedBinaryOutputOfVoidIsRetriedWithTextResults) {
  // This server writes void in binary; an older one failed so. The function fails so once.
  Exec("CREATE SEQUENCE calls;"
       "CREATE FUNCTION once() RETURNS int4 LANGUAGE plpgsql AS $$BEGIN IF nextval('calls') = 1 THEN "
       "RAISE EXCEPTION USING ERRCODE = '42883', MESSAGE = 'no binary output function available for type void'; "
       "END IF; RETURN 17; END$$");
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "prepared");
    // A sequence does not go back when its statement fails: the first run draws 1 and raises, the
    // retry draws 2 and returns 17. The restart makes the second way of executing meet the failure
    // as well.
    Exec("ALTER SEQUENCE calls RESTART");
    const String sql = u"SELECT once() AS n, pg_sleep(0) AS v, 'é'::text AS s";
    std::unique_ptr<TPgStatement> stmt;
    if (direct) {
      stmt = std::make_unique<TPgStatement>(Connection.get(), nullptr);
      stmt->ExecuteDirect(sql);
      stmt->DescribeFields();
    } else {
      stmt = Open(sql);
    }
    // Format 0 is text, so this shows that the rows come from the retry and not from a first run
    // that succeeded.
    EXPECT_EQ(stmt->GetResultFormat(), 0);
    ASSERT_TRUE(stmt->Fetch());
    int32_t n = 0;
    ASSERT_TRUE(stmt->GetFields()->GetItems(0)->GetData(&n));
    EXPECT_EQ(n, 17);
    // The void column keeps its type, 2278, and reads as an empty text.
    EXPECT_EQ(stmt->GetFields()->GetItems(1)->GetTypeOid(), 2278u);
    EXPECT_EQ(stmt->GetFields()->GetItems(1)->GetAsString(), u"");
    EXPECT_EQ(stmt->GetFields()->GetItems(2)->GetAsString(), u"é");
    EXPECT_FALSE(stmt->Fetch());
  }
}

TEST_F(PgStatement, CleanupSendsNothingInAFailedBlock) {
  Connection->ExecuteQuery(u"BEGIN");
  // Ten rows by 2 leave the cursor open after the first Fetch, so there is something on the server
  // to clean up.
  const auto stmt = Open(u"SELECT g FROM generate_series(1, 10) g", 2);
  ASSERT_TRUE(stmt->Fetch());
  EXPECT_NE(ErrorCode([&] { Connection->ExecuteQuery(u"SELECT 1/0"); }), 0);
  ASSERT_EQ(Connection->GetTransactionStatus(), PQTRANS_INERROR);
  // Tracing starts after the failing query, so a PQexec event seen below could come just from
  // Close or Unprepare.
  Env.SetTracing(true);
  stmt->Close();
  stmt->Unprepare();
  // CLOSE or DEALLOCATE here would fail and hide the first error.
  EXPECT_TRUE(Traced("PQexec").empty());
  Connection->ExecuteQuery(u"ROLLBACK");
}

TEST_F(PgStatement, CleanupSwallowsTheLossOfTheServerProcess) {
  const int pid = BackendPid(*Connection);
  // With hold the cursor stays open outside a block, so Close has a reason to talk to the server
  // that is about to go.
  const auto stmt = Open(u"SELECT g FROM generate_series(1, 10) g", 2, true);
  ASSERT_TRUE(stmt->Fetch());
  Exec("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
  // Termination is just a signal, so the test waits until the process has left the activity view,
  // for 3000 waits of 10 ms at most, about 30 seconds.
  for (int i = 0; i < 3000 && !Rows("SELECT 1 FROM pg_stat_activity WHERE pid = " + std::to_string(pid)).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The connection still looks idle to the client: CLOSE is sent and fails for the lost server.
  ASSERT_EQ(Connection->GetTransactionStatus(), PQTRANS_IDLE);
  // Neither call may let the loss out as an exception; one that did would end the test here.
  stmt->Close();
  stmt->Unprepare();
  // Later calls see the loss with a text and its kind, though the server sent no fields for it.
  try {
    Connection->ExecuteQuery(u"SELECT 1");
    ADD_FAILURE() << "the lost connection ran a query";
  } catch (const EPgNativeException& e) {
    EXPECT_EQ(e.GetKind(), K::ekServerGone);
    EXPECT_FALSE(e.GetErrors(0)->GetMessage().empty());
  }
}

TEST_F(PgStatement, AClientWithoutPrepareUsesTextualPrepareAndNoCursor) {
  // The entry is taken out of a library object of this test's own, so the one the fixture shares
  // keeps it.
  TPgLib lib(nullptr);
  lib.Load(String(), String());
  lib.FPQprepare = nullptr;
  TPgEnv env(&lib, nullptr);
  IPtr<TRecordingMonitor> monitor(new TRecordingMonitor());
  env.SetMonitor(monitor.Get());
  const auto connection = Connect(env);
  env.SetTracing(true);
  TPgStatement stmt(connection.get(), nullptr);
  // A row set size of 1 would ask for a cursor on a text that starts with SELECT; without the
  // prepare entry it has no effect.
  stmt.SetRowsetSize(1);
  stmt.GetParams()->SetCount(2);
  stmt.GetParams()->GetItems(0)->SetTypeOid(23);
  stmt.GetParams()->GetItems(1)->SetTypeOid(1007);
  const int32_t value = 41;
  stmt.GetParams()->GetItems(0)->SetData(&value, 4, false);
  stmt.GetParams()->GetItems(1)->SetNull();
  stmt.PrepareSQL(u"SELECT $1 + 1, $2 IS NULL UNION ALL SELECT 0, false");
  stmt.Execute();
  stmt.DescribeFields();
  std::string prepare;
  for (const auto& event : monitor->Events())
    if (event.Msg == "PREPARE") prepare = event.Item("sql");
  // The textual form has to name the parameter types in SQL, so 23 and 1007 appear as int4 and
  // int4[]. The execution then gives 41 + 1 = 42 and true for the NULL array.
  EXPECT_EQ(prepare, "PREPARE \"1STM\" (int4, int4[]) AS SELECT $1 + 1, $2 IS NULL UNION ALL SELECT 0, false");
  EXPECT_EQ(stmt.GetRowsSelected(), 2);  // no cursor: one result
  EXPECT_EQ(DumpRows(stmt), (std::vector<std::vector<std::string>>{{"42", "True"}, {"0", "False"}}));
}

// ---- Arrays, geometric values, composites

TEST_F(PgStatement, ArraysReadElementByElement) {
  struct TCase {
    const char16_t* Sql;
    // Bounds are those of the value: the server's own for arrays, from 0 for geometric types. A
    // point has the elements 0 and 1 for its two coordinates, a circle 0 to 2 with the radius
    // last, and an array without elements the bounds 0 and -1, which a loop passes over.
    int LBound, HBound;
    const char* Dump;
  };
  const TCase cases[] = {
      {u"SELECT '{1,NULL,3}'::int4[]", 1, 3, "{1,NULL,3}"},
      {u"SELECT '[0:1]={5,6}'::int4[]", 0, 1, "{5,6}"},
      {u"SELECT '{a,NULL,\"b c\",\"\"}'::text[]", 1, 4, "{'a',NULL,'b c',''}"},
      {u"SELECT '{}'::int4[]", 0, -1, "{}"},  // no dimensions: no elements
      {u"SELECT '{}'::text[]", 0, -1, "{}"},
      {u"SELECT point(1.5, -2)", 0, 1, "{1.5,-2}"},
      {u"SELECT '((0,1),(2,3))'::path", 0, 1, "{{0,1},{2,3}}"},
      {u"SELECT '[(0,1),(2,3),(4,5)]'::path", 0, 2, "{{0,1},{2,3},{4,5}}"},
      {u"SELECT '((0,1),(2,3),(4,5))'::polygon", 0, 2, "{{0,1},{2,3},{4,5}}"},
      {u"SELECT '((3,4),(1,2))'::box", 0, 1, "{{3,4},{1,2}}"},
      {u"SELECT '<(1,2),3>'::circle", 0, 2, "{1,2,3}"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Sql));
    const auto stmt = Open(c.Sql);
    ASSERT_TRUE(stmt->Fetch());
    TPgField* field = stmt->GetFields()->GetItems(0);
    // The start values differ from the expected answers of nearly all cases, so a result left
    // unset shows up.
    int lower = 9, upper = 9;
    bool closed = true;
    ASSERT_TRUE(field->GetArrayBounds(lower, upper, closed));
    EXPECT_EQ(lower, c.LBound);
    EXPECT_EQ(upper, c.HBound);
    // Only a path written in parentheses is closed.
    EXPECT_EQ(closed, String(c.Sql).find(u"'((0,1),(2,3))'::path") != String::npos);
    EXPECT_EQ(Utf8Encode(field->DumpValue()), c.Dump);
    // Dumping walks over the elements, yet afterwards no element is selected.
    EXPECT_EQ(field->GetArrayIndex(), -1);
    // One past the upper bound is refused for each value. For the empty arrays that is index 0, so
    // they have no valid index at all.
    EXPECT_EQ(ErrorCode([&] { field->SetArrayIndex(c.HBound + 1); }), 1504);
  }
}

TEST_F(PgStatement, ArraysTheWalkCannotServeAreCodedErrors) {
  // The columns are, in order, a two-dimensional array, a NULL array, an array with a single
  // element and an array of points.
  const auto stmt = Open(u"SELECT '{{1,2},{3,4}}'::int4[], NULL::int4[], '{7}'::int4[], ARRAY[point(1,2)]");
  ASSERT_TRUE(stmt->Fetch());
  TPgFields* fields = stmt->GetFields();
  String message;
  EXPECT_EQ(ErrorCode([&] { fields->GetItems(0)->SetArrayIndex(1); }, &message), 1502);
  EXPECT_NE(message.find(u"dimensions [2]"), String::npos) << Utf8Encode(message);
  int lower, upper;
  bool closed;
  // A NULL array is no error when asked for its bounds: the answer is false. Selecting an element
  // of it does raise.
  EXPECT_FALSE(fields->GetItems(1)->GetArrayBounds(lower, upper, closed));
  EXPECT_EQ(ErrorCode([&] { fields->GetItems(1)->SetArrayIndex(1); }), 1504);
  TPgField* one = fields->GetItems(2);
  // Selecting an element makes it readable as the one field of the array's nested fields. With the
  // bounds 1 and 1, the indexes 0 and 2 below are both outside.
  one->SetArrayIndex(1);
  int32_t value = 0;
  ASSERT_TRUE(one->GetFields()->GetItems(0)->GetData(&value));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(ErrorCode([&] { one->SetArrayIndex(0); }), 1504);
  EXPECT_EQ(ErrorCode([&] { one->SetArrayIndex(2); }), 1504);
  // Elements that are arrays themselves (points) are not walked.
  EXPECT_EQ(ErrorCode([&] { fields->GetItems(3)->SetArrayIndex(1); }), 1503);
}

TEST_F(PgStatement, CompositesReadAttributesWithoutDroppedColumns) {
  Exec("CREATE TYPE addr AS (street text, gone int4, num int4, tags text[]);"
       "ALTER TYPE addr DROP ATTRIBUTE gone");
  const auto stmt = Open(u"SELECT ROW('Main', NULL, '{a,b}')::addr, NULL::addr");
  ASSERT_TRUE(stmt->Fetch());
  TPgField* value = stmt->GetFields()->GetItems(0);
  TPgFields* attrs = value->GetFields();
  // The type has three attributes left, and they have to line up with the values on the wire;
  // counting the dropped one would shift num and tags by one place.
  ASSERT_EQ(attrs->GetCount(), 3);
  EXPECT_EQ(attrs->GetItems(0)->GetName(), u"street");
  EXPECT_EQ(attrs->GetItems(1)->GetName(), u"num");
  EXPECT_EQ(attrs->GetItems(2)->GetName(), u"tags");
  EXPECT_EQ(attrs->GetItems(0)->GetAsString(), u"Main");
  int32_t num = 0;
  EXPECT_FALSE(attrs->GetItems(1)->GetData(&num));
  // The nested array counts from 1, as the server built it, so index 2 is 'b'.
  attrs->GetItems(2)->SetArrayIndex(2);
  EXPECT_EQ(attrs->GetItems(2)->GetFields()->GetItems(0)->GetAsString(), u"b");
  EXPECT_EQ(Utf8Encode(value->DumpValue()), "('Main',NULL,{'a','b'})");
  // A NULL composite has NULL attributes.
  EXPECT_EQ(Utf8Encode(stmt->GetFields()->GetItems(1)->DumpValue()), "NULL");
  // The attributes of a NULL composite can still be asked for: they are described by its type, and
  // the text is empty instead of an error.
  EXPECT_EQ(stmt->GetFields()->GetItems(1)->GetFields()->GetItems(0)->GetAsString(), u"");
}

// ---- Type description

TEST_F(PgStatement, DescribesEnumsCompositesAndDomainsFromTheServer) {
  Exec("CREATE TYPE mood AS ENUM ('sad', 'happy'); ALTER TYPE mood ADD VALUE 'ok' BEFORE 'happy';"
       "CREATE DOMAIN posint AS int4 CHECK (VALUE > 0);"
       "CREATE TABLE row_t (a int4 NOT NULL, b varchar(20), c int4);"
       "ALTER TABLE row_t DROP COLUMN c");
  // The cast to regtype resolves the name on the server, for array names such as mood[] too.
  auto oid = [&](const std::string& AName) {
    return static_cast<uint32_t>(std::stoul(Rows("SELECT '" + AName + "'::regtype::oid")[0][0]));
  };
  TPgTypesManager* types = Connection->GetTypesManager();
  Env.SetTracing(true);
  // The catalogue's own queries go through PQprepare, so a growing count means that a lookup asked
  // the server.
  auto queries = [&] { return Traced("PQprepare").size(); };

  TPgType* mood = types->GetTypes(oid("mood"));
  EXPECT_EQ(mood->GetName(), u"mood");
  EXPECT_EQ(mood->GetAttrs(), (TPgTypeAttrs{A::paString, A::paEnum}));
  // Labels in the order of their identifiers ('ok' came last).
  ASSERT_EQ(mood->GetEnums()->GetCount(), 3);
  // The server sorts the labels sad, ok, happy; here 'happy' stands at position 1 and 'ok' at 2,
  // because 'ok' was added later.
  EXPECT_EQ(mood->GetEnums()->GetStrings(0), u"sad");
  EXPECT_EQ(mood->GetEnums()->GetStrings(2), u"ok");
  // The argument is no position, which would give 'happy' for 1; a number that matches no label
  // gives an empty text.
  EXPECT_EQ(mood->GetEnumValue(1), u"");
  // Listed now: no query the next time.
  const size_t before = queries();
  EXPECT_EQ(types->GetTypes(oid("mood")), mood);
  // The array type refers to the very object described before, not to a second description of the
  // same enum.
  EXPECT_EQ(types->GetTypes(oid("mood[]"))->GetMembers()[0]->GetTypeRef(), mood);

  // A domain is its base type and is described at every lookup.
  const uint32_t posint = oid("posint");
  // Both lookups give the same object, the one for int4. The domain itself is not listed, which
  // FindType confirms with -1, so the lookup after that has to query again.
  EXPECT_EQ(types->GetTypes(posint), types->GetTypes(23));
  EXPECT_EQ(types->FindType(posint, true), -1);
  const size_t domainQueries = queries();
  types->GetTypes(posint);
  EXPECT_GT(queries(), domainQueries);
  EXPECT_GT(domainQueries, before);

  TPgType* row = types->GetTypes(oid("row_t"));
  EXPECT_EQ(row->GetAttrs(), TPgTypeAttrs{A::paRecord});
  // The dropped column c is left out, and a and b follow in table order. The NOT NULL of a shows
  // as a missing caAllowNull.
  ASSERT_EQ(row->GetMembers().size(), 2u);
  EXPECT_EQ(row->GetMembers()[0]->GetName(), u"a");
  EXPECT_FALSE(row->GetMembers()[0]->GetAttrs().Contains(TQXDataAttribute::caAllowNull));
  EXPECT_EQ(row->GetMembers()[1]->GetName(), u"b");
  EXPECT_TRUE(row->GetMembers()[1]->GetAttrs().Contains(TQXDataAttribute::caAllowNull));
  EXPECT_EQ(row->GetMembers()[1]->GetLen(), 20);

  // Enum values read as their labels.
  const auto stmt = Open(u"SELECT 'ok'::mood, 5::posint");
  EXPECT_EQ(DumpRows(*stmt), (std::vector<std::vector<std::string>>{{"'ok'", "5"}}));
}

TEST_F(PgStatement, OtherTypesNeedTheUnknownFormat) {
  TPgTypesManager* types = Connection->GetTypesManager();
  String message;
  const uint32_t others[] = {114 /* json */, 3904 /* int4range */};
  for (uint32_t oid : others) {
    SCOPED_TRACE(oid);
    EXPECT_EQ(ErrorCode([&] { types->GetTypes(oid); }, &message), 1505);
    EXPECT_NE(message.find(u"Complex type must be an array, composite or enum type"), String::npos);
  }
  // An identifier that no type has raises the same code, so the message is what tells the two
  // refusals apart. The number also lies beyond the signed 32-bit range.
  EXPECT_EQ(ErrorCode([&] { types->GetTypes(4000000000u); }, &message), 1505);
  EXPECT_NE(message.find(u"Type is not found"), String::npos);
  // Read as bytea, the values are the server's binary forms (json's is its text).
  Connection->SetUnknownFormat(17);
  // The types refused a moment ago now resolve to bytea, so a refusal is not remembered.
  for (uint32_t oid : others) EXPECT_EQ(types->GetTypes(oid)->GetId(), 17u);
  const auto stmt = Open(u"SELECT '{\"a\": 1}'::json");
  ASSERT_TRUE(stmt->Fetch());
  EXPECT_EQ(stmt->GetFields()->GetItems(0)->GetAsString(), u"{\"a\": 1}");
}

// ---- The walks on bytes alone

TEST(PgValueWalks, BadArrayAndCompositeBytesAreCodedErrors) {
  // No connection stands behind this catalogue: the built-in types are enough for the walks, and
  // the tests need no server.
  TPgTypesManager types(nullptr);
  TPgValueContext ctx;
  ctx.DumpLabel = u"v";
  using Bytes = std::vector<uint8_t>;
  auto be = [](Bytes& ABytes, int64_t AValue) {
    // Appends the low 32 bits, highest byte first: 23 becomes 00 00 00 17 and -1 becomes FF FF FF
    // FF, the length that marks a NULL.
    for (int shift = 24; shift >= 0; shift -= 8) ABytes.push_back(static_cast<uint8_t>(AValue >> shift));
  };
  // One dimension of ACount int4 elements from lower bound 1, each of length ALen and no bytes.
  auto array = [&](int64_t ADims, int64_t AElem, int64_t ACount, std::vector<int64_t> ALens) {
    Bytes b;
    // The head is the number of dimensions, a flags word and the element type, 12 bytes in all.
    // Count and lower bound follow just when there is a dimension, and they are written once even
    // for ADims 2.
    be(b, ADims), be(b, 0), be(b, AElem);
    if (ADims > 0) be(b, ACount), be(b, 1);
    for (int64_t len : ALens) {
      be(b, len);
      // The bytes follow their length; for a zero or negative length the loop adds none.
      for (int64_t i = 0; i < len; ++i) b.push_back(0);
    }
    return b;
  };
  auto points = [&](bool APath, int64_t ACount, size_t APoints) {
    Bytes b;
    if (APath) b.push_back(1);
    be(b, ACount);
    // A point is two 8-byte floats. ACount is what the value claims and APoints what it really
    // holds, so the two can disagree.
    b.resize(b.size() + APoints * 16);
    return b;
  };
  struct TCase {
    const char* Name;
    uint32_t Oid;
    Bytes Value;
    int Index;  // the element read
    int Code;
  };
  // A sound array of two int4 has a 20-byte head and 8 bytes per element, 36 in all. With a count
  // of 2 but one element present, reading the second runs past the end and gives 1506. A type,
  // dimension or index that does not fit has a code of its own: 1503, 1502 or 1504.
  const TCase cases[] = {
      {"a sound element", 1007, array(1, 23, 2, {4, 4}), 2, 0},
      {"a NULL element", 1007, array(1, 23, 2, {-1, 4}), 1, 0},
      {"no head", 1007, Bytes(8, 0), 1, 1506},
      {"no dimension", 1007, array(0, 23, 0, {}) , 1, 1504},
      {"bytes after an empty array", 1007, array(0, 23, 0, {4}), 1, 1506},
      {"two dimensions", 1007, array(2, 23, 1, {}), 1, 1502},
      {"negative dimensions", 1007, array(-1, 23, 1, {}), 1, 1502},
      {"another element type", 1007, array(1, 25, 1, {4}), 1, 1503},
      {"more elements than bytes", 1007, array(1, 23, 1000, {4}), 1, 1506},
      {"a negative count", 1007, array(1, 23, -1, {}), 1, 1506},
      {"an element beyond the value", 1007, array(1, 23, 2, {4}), 2, 1506},
      {"an element longer than the value", 1007, array(1, 23, 1, {}), 1, 1506},
      {"an element of negative length", 1007, array(1, 23, 1, {-2}), 1, 1506},
      {"a sound path", 602, points(true, 2, 2), 1, 0},
      {"a path with fewer points", 602, points(true, 3, 2), 0, 1506},
      {"a path with a huge count", 602, points(true, 0x7FFFFFFF, 1), 0, 1506},
      {"a polygon with more points", 604, points(false, 1, 2), 0, 1506},
      {"a short point", 600, Bytes(15, 0), 0, 1506},
      {"a box of three points", 603, Bytes(48, 0), 0, 1506},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ErrorCode([&] {
                TPgArrayInfo info;
                TPgType* type = types.GetTypes(c.Oid);
                // GetArrayInfo checks the value as a whole and fills info, which GetArrayElement
                // then needs to find the element. Either may raise; the expected code does not
                // tell which.
                ctx.GetArrayInfo(type, c.Value.data(), static_cast<uint32_t>(c.Value.size()), info);
                const uint8_t* element;
                uint32_t len;
                ctx.GetArrayElement(type, info, c.Index, element, len);
              }),
              c.Code);
  }

  // Composites: a count, then per attribute its type, its length (-1 NULL) and its bytes.
  auto record = [&](int64_t ACount, std::vector<int64_t> ALens) {
    Bytes b;
    be(b, ACount);
    for (int64_t len : ALens) {
      // Each attribute repeats its type, int4 here, before its length, so a NULL one still takes 8
      // bytes.
      be(b, 23), be(b, len);
      for (int64_t i = 0; i < len; ++i) b.push_back(7);
    }
    return b;
  };
  struct TRecordCase {
    const char* Name;
    Bytes Value;
    // Attributes count from 0, unlike the elements of the arrays above.
    int Index;
    int Code;  // -1: a NULL attribute
  };
  const TRecordCase records[] = {
      {"a sound attribute", record(2, {-1, 4}), 1, 0},
      {"a NULL attribute", record(2, {-1, 4}), 0, -1},
      {"no count", Bytes(2, 0), 0, 1506},
      {"beyond the count", record(1, {4}), 1, 1506},
      {"beyond the bytes", record(2, {4}), 1, 1506},
      {"longer than the value", Bytes{0, 0, 0, 1, 0, 0, 0, 23, 0, 0, 0, 9}, 0, 1506},
      {"negative length", record(1, {-3}), 0, 1506},
  };
  for (const TRecordCase& c : records) {
    SCOPED_TRACE(c.Name);
    bool notNull = false;
    const int code = ErrorCode([&] {
      const uint8_t* attr;
      uint32_t len;
      // To reach attribute 1 the walk steps over attribute 0: for the lengths -1 and 4, the count
      // takes 4 bytes and the NULL 8, so the second head starts at 12 and its data at 20.
      notNull = ctx.GetRecordAttr(c.Value.data(), static_cast<uint32_t>(c.Value.size()), c.Index, attr, len);
      if (notNull) {
        EXPECT_EQ(len, 4u);
      }
    });
    // A NULL attribute is no error. It expects code 0 as well, and the check of notNull below
    // tells it from a value.
    EXPECT_EQ(code, c.Code < 0 ? 0 : c.Code);
    if (code == 0) {
      EXPECT_EQ(notNull, c.Code == 0);
    }
  }
}

}  // namespace
}  // namespace QuonixTest
