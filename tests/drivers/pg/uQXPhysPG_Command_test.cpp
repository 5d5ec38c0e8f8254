// The PostgreSQL command on the test server: what is prepared and how cursors are declared,
// parameters of every type bound and read back, array INSERTs within the protocol's parameter
// limit, large objects, column descriptions, abort, and transaction control run as SQL.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "../uQXTestCharset_fixture.h"
#include "../uQXTestCode_fixture.h"
#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlVarCustom.h"
#include "uQXDatSManager.h"
#include "../uQXTestExit_fixture.h"
#include "uQXPhysPG_Command_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;
using T = TQXDataType;
using A = TQXDataAttribute;

// ---------------------------------------------------------------------------------------------
// What is prepared, and which cursor a SELECT gets

TEST_F(PgCommandTest, DirectCommandsArePreparedNeverAndCursorsHoldOnlyOutsideABlock) {
  const String prepared = u"SELECT count(*) FROM pg_prepared_statements WHERE statement NOT LIKE '%pg_prepared%'";
  const String texts[] = {u"CREATE TABLE d (x int)", u"SET search_path TO " + Utf8ToString(Schema),
                          u"ALTER TABLE d ADD y int", u"BEGIN", u"COMMIT", u"DROP TABLE d"};
  for (const String& sql : texts) {
    SCOPED_TRACE(Utf8Encode(sql));
    IPtr<IQXPhysCommand> cmd = Command(sql);
    cmd->Prepare(String(), true);
    EXPECT_EQ(Count(prepared), 0);
    cmd->Execute(1, 0, true);
  }
  Run(u"CREATE TABLE c (x int)");
  Run(u"INSERT INTO c SELECT generate_series(1, 120)");
  struct TCase {
    const char* Name;
    TQXFetchMode Mode;
    TQXCursorKind Kind;
    bool InBlock;
    const char* Cursor;  // is_holdable of the cursor, "" without one
  } cases[] = {
      {"on demand, outside a block", TQXFetchMode::fmOnDemand, TQXCursorKind::ckAutomatic, false, "true"},
      {"on demand, in a block", TQXFetchMode::fmOnDemand, TQXCursorKind::ckAutomatic, true, "false"},
      {"static, in a block", TQXFetchMode::fmOnDemand, TQXCursorKind::ckStatic, true, "true"},
      {"fetch mode all", TQXFetchMode::fmAll, TQXCursorKind::ckAutomatic, false, ""},
      {"fetch mode exact", TQXFetchMode::fmExactRecsMax, TQXCursorKind::ckAutomatic, true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.InBlock) Conn->GetTransaction()->StartTransaction();
    IPtr<IQXPhysCommand> cmd = Command(u"SELECT x FROM c ORDER BY x");
    cmd->GetOptions()->GetFetchOptions()->SetMode(c.Mode);
    cmd->GetOptions()->GetFetchOptions()->SetCursorKind(c.Kind);
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(50);
    auto table = std::make_unique<TQXDatSTable>();
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    const std::string holdable = Value(Conn, u"SELECT coalesce(string_agg(is_holdable::text, ','), '') FROM pg_cursors WHERE name <> ''");
    EXPECT_EQ(holdable, c.Cursor);
    cmd->Fetch(table.get(), true, true);
    EXPECT_EQ(table->GetRows()->GetCount(), 120);
    EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(119)->GetData(0)), u"120");
    cmd->Close();
    if (c.InBlock) Conn->GetTransaction()->Commit();
  }
}

// An open whose rows are all fetched at once reads them as they come: the connection's other
// commands run between the open and the fetch and every row still arrives; a statement failing
// after its first rows raises the server's error from the fetch (no longer from the open), the
// connection runs on, and a block is failed by it as by any failing statement.
TEST_F(PgCommandTest, RowsFetchedAllAtOnceArriveWholeOrRaiseTheStatementsFailure) {
  struct TCase {
    const char* Name;
    TQXFetchMode Mode;
    bool InBlock;
    bool Fails;
  } cases[] = {
      {"all", TQXFetchMode::fmAll, false, false},
      {"exact, in a block", TQXFetchMode::fmExactRecsMax, true, false},
      {"all, failing", TQXFetchMode::fmAll, false, true},
      {"all, failing in a block", TQXFetchMode::fmAll, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.InBlock) Conn->GetTransaction()->StartTransaction();
    IPtr<IQXPhysCommand> cmd = Command(c.Fails ? u"SELECT g, 10 / (300 - g) AS q FROM generate_series(1, 5000) g"
                                               : u"SELECT g, repeat('x', g % 40) AS q FROM generate_series(1, 5000) g");
    cmd->GetOptions()->GetFetchOptions()->SetMode(c.Mode);
    cmd->GetOptions()->GetFetchOptions()->SetRecsMax(5000);
    auto table = std::make_unique<TQXDatSTable>();
    String message;
    const int code = QXCode(
        [&] {
          cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
          cmd->Open(true);
          // In a block a failing statement's rows kept for it would fail it as the block's.
          if (!c.Fails) {
            EXPECT_EQ(Count(u"SELECT 41 + 1"), 42);
          }
          cmd->Fetch(table.get(), true, true);
        },
        message);
    if (c.Fails) {
      EXPECT_NE(code, 0);
      EXPECT_NE(Utf8Encode(message).find("division by zero"), std::string::npos) << Utf8Encode(message);
    } else {
      EXPECT_EQ(code, 0) << Utf8Encode(message);
      ASSERT_EQ(table->GetRows()->GetCount(), 5000);
      for (int r = 0; r < 5000; r += 997) {
        EXPECT_EQ(table->GetRows()->GetItemsI(r)->GetData(0).AsInteger(), r + 1);
        EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(r)->GetData(1)), String((r + 1) % 40, u'x'));
      }
    }
    cmd->Close();
    if (c.InBlock) {
      EXPECT_EQ(QXCode([&] { Count(u"SELECT 1"); }) != 0, c.Fails);
      Conn->GetTransaction()->Rollback();
    }
    EXPECT_EQ(Count(u"SELECT 1"), 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Every parameter type there and back

TEST_F(PgCommandTest, EveryTypeBoundAndFetchedBackUnchanged) {
  const TBcd bcd = StrToBcd(u"12345.67", u'.');
  TSQLTimeStamp stamp{2026, 12, 19, 13, 14, 15, 250};
  struct TCase {
    const char* Name;
    const char16_t* Column;  // the column's SQL type
    F Type;
    Variant Value;
    const char16_t* Back;  // the value read back, as text
  } cases[] = {
      {"boolean", u"boolean", F::ftBoolean, Variant(true), u"true"},
      {"smallint", u"smallint", F::ftSmallint, Variant(-32768), u"-32768"},
      {"byte", u"smallint", F::ftByte, Variant(255), u"255"},
      {"integer", u"integer", F::ftInteger, Variant(-2147483647 - 1), u"-2147483648"},
      {"unsigned within int4", u"integer", F::ftLongWord, Variant(int64_t{2147483647}), u"2147483647"},
      {"bigint", u"bigint", F::ftLargeint, Variant(int64_t{-9007199254740993}), u"-9007199254740993"},
      {"single", u"real", F::ftSingle, Variant(1.5), u"1.5"},
      {"double", u"double precision", F::ftFloat, Variant(-2.25e100), u"-2.25e+100"},
      {"currency", u"money", F::ftCurrency, Variant(Currency::FromRaw(123400)), u"$12.34"},
      {"bcd", u"numeric(10,2)", F::ftFMTBcd, VarFMTBcdCreate(bcd), u"12345.67"},
      {"date", u"date", F::ftDate, Variant(EncodeDate(2026, 2, 28)), u"2026-02-28"},
      {"time", u"time", F::ftTime, Variant(EncodeTime(23, 59, 58, 500)), u"23:59:58.5"},
      {"time stamp", u"timestamp", F::ftTimeStamp, VarSQLTimeStampCreate(stamp), u"2026-12-19 13:14:15.25"},
      {"ASCII string", u"varchar(20)", F::ftString, Variant(String(u"it's")), u"it's"},
      {"wide string", u"varchar(20)", F::ftWideString, Variant(String(u"Zürich €")), u"Zürich €"},
      {"memo", u"text", F::ftWideMemo, Variant(String(u"long\ntext ") + String(5000, u'x')), nullptr},
      {"bytes", u"bytea", F::ftBlob, Variant(String(u"\x01\x02")), nullptr},
      {"guid", u"uuid", F::ftGuid, Variant(String(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}")),
       u"6f9619ff-8b86-d011-b42d-00c04fc964ff"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Exec("DROP TABLE IF EXISTS v; CREATE TABLE v (id int, x " + Utf8Encode(c.Column) + ")");
    IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO v VALUES (:id, :x)");
    TQXParams* params = cmd->GetParams();
    params->SetArraySize(2);
    params->ParamByName(u"ID")->SetDataType(F::ftInteger);
    params->ParamByName(u"ID")->SetAsIntegers(0, 1);
    params->ParamByName(u"ID")->SetAsIntegers(1, 2);
    TQXParam* x = params->ParamByName(u"X");
    x->SetDataType(c.Type);
    x->SetAsVariants(0, c.Value);
    x->Clear(1);  // a NULL of the type
    cmd->Execute(2, 0, true);
    EXPECT_EQ(cmd->GetRowsAffected(), 2);
    const std::string text = Rows("SELECT x::text FROM v WHERE id = 1")[0][0];
    if (c.Back) {
      EXPECT_EQ(text, Utf8Encode(c.Back));
    }
    EXPECT_EQ(Rows("SELECT count(*) FROM v WHERE id = 2 AND x IS NULL")[0][0], "1");
    std::unique_ptr<TQXDatSTable> table = Query(u"SELECT x FROM v ORDER BY id");
    ASSERT_EQ(table->GetRows()->GetCount(), 2);
    const Variant back = table->GetRows()->GetItemsI(0)->GetData(0);
    if (c.Type == F::ftFMTBcd || c.Type == F::ftTimeStamp || c.Type == F::ftGuid) {
      EXPECT_EQ(VarToStr(back), VarToStr(c.Value));
    } else {
      EXPECT_TRUE(back == c.Value) << Utf8Encode(VarToStr(back));
    }
    EXPECT_TRUE(VarIsNull(table->GetRows()->GetItemsI(1)->GetData(0)));
  }
}

TEST_F(PgCommandTest, ParameterFaultsAreCodedErrors) {
  Exec("CREATE TABLE v (x int)");
  struct TCase {
    const char* Name;
    std::function<void(TQXParam*)> Set;
    int Code;
  } cases[] = {
      // Sent as int4: above its range the value is refused, not wrapped to a negative number.
      {"unsigned beyond int4", [](TQXParam* p) { p->SetDataType(F::ftLongWord); p->SetAsVariant(Variant(int64_t{3000000000})); }, 43},
      {"no type", [](TQXParam* p) { p->Clear(); }, 335},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO v VALUES (:x)");
    c.Set(cmd->GetParams()->GetItems(0));
    EXPECT_EQ(QXCode([&] { cmd->Execute(1, 0, true); }), c.Code);
  }
  EXPECT_EQ(Rows("SELECT count(*) FROM v")[0][0], "0");
  // A parameter that changed type after prepare.
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO v VALUES (:x)");
  cmd->GetParams()->GetItems(0)->SetAsInteger(1);
  cmd->Execute(1, 0, true);
  cmd->GetParams()->GetItems(0)->SetAsString(u"2");
  EXPECT_EQ(QXCode([&] { cmd->Execute(1, 0, true); }), 338);
}

// ---------------------------------------------------------------------------------------------
// Array INSERT

TEST_F(PgCommandTest, ArrayInsertsGoInBatchesWithinTheParameterLimit) {
  Exec("CREATE TABLE a (id int PRIMARY KEY, s text, k text)");
  // 70,000 rows of two parameters: batches of 1,000 rows (far below the parameter limit). The
  // literal and the dollar-quoted text hold what looks like markers.
  const int rows = 70000;
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO a VALUES (:id, :s || '$1', $q$ $2 :s $q$)");
  TQXParams* params = cmd->GetParams();
  params->SetArraySize(rows);
  for (int i = 0; i < rows; ++i) {
    params->GetItems(0)->SetAsIntegers(i, i);
    params->GetItems(1)->SetAsStrings(i, u"r" + IntToStr(i));
  }
  cmd->Execute(rows, 0, true);
  EXPECT_EQ(cmd->GetRowsAffected(), rows);
  EXPECT_EQ(Rows("SELECT count(*), count(DISTINCT k), min(s), max(id) FROM a WHERE s = 'r' || id || '$1'")[0],
            (std::vector<std::string>{"70000", "1", "r0$1", "69999"}));
  EXPECT_EQ(Rows("SELECT k FROM a LIMIT 1")[0][0], " $2 :s ");

  // The count is the server's: rows that ON CONFLICT skips are not counted.
  IPtr<IQXPhysCommand> upsert = Command(u"INSERT INTO a VALUES (:id, 'u', 'u') ON CONFLICT (id) DO NOTHING");
  upsert->GetParams()->SetArraySize(4);
  for (int i = 0; i < 4; ++i) upsert->GetParams()->GetItems(0)->SetAsIntegers(i, rows - 2 + i);
  upsert->Execute(4, 0, true);
  EXPECT_EQ(upsert->GetRowsAffected(), 2);
  EXPECT_EQ(Rows("SELECT count(*) FROM a")[0][0], "70002");
}

TEST_F(PgCommandTest, ABatchIsReusedWhileItsSizeStays) {
  Exec("CREATE TABLE a (id int)");
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO a VALUES (:id)");
  TQXParams* params = cmd->GetParams();
  params->SetArraySize(3);
  for (int i = 0; i < 3; ++i) params->GetItems(0)->SetAsIntegers(i, i);
  // The statements of the command; the query that asks is one too.
  const String mine = u" FROM pg_prepared_statements WHERE statement NOT LIKE '%pg_prepared%'";
  const String statement = u"SELECT name || ' ' || parameter_types::text" + mine;
  cmd->Execute(3, 0, true);
  const std::string first = Value(Conn, statement);
  EXPECT_NE(first.find("{integer,integer,integer}"), std::string::npos) << first;
  cmd->Execute(3, 0, true);
  EXPECT_EQ(Value(Conn, statement), first);
  cmd->Execute(2, 0, true);
  const std::string second = Value(Conn, statement);
  EXPECT_NE(second, first);
  EXPECT_NE(second.find("{integer,integer}"), std::string::npos) << second;
  EXPECT_EQ(Count(u"SELECT count(*)" + mine), 1);
  cmd->Execute(1, 0, true);
  EXPECT_EQ(Rows("SELECT count(*) FROM a")[0][0], "9");
}

// Values converted on their way (ANSI memo text to the session's UTF-8, byte arrays to bytea) keep
// each row's own value in a batch.
TEST_F(PgCommandTest, ConvertedValuesOfABatchStayApart) {
  Exec("CREATE TABLE a (id int, m text, b bytea)");
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO a VALUES (:id, :m, :b)");
  TQXParams* params = cmd->GetParams();
  params->SetArraySize(3);
  params->GetItems(1)->SetDataType(F::ftMemo);
  params->GetItems(2)->SetDataType(F::ftVarBytes);
  for (int i = 0; i < 3; ++i) {
    params->GetItems(0)->SetAsIntegers(i, i);
    params->GetItems(1)->SetAsAnsiStrings(i, "memo " + std::to_string(i));
    const uint8_t bytes[2] = {static_cast<uint8_t>(i), 0xFF};
    params->GetItems(2)->SetBytesValue(i, bytes, 2);
  }
  cmd->Execute(3, 0, true);
  EXPECT_EQ(Rows("SELECT string_agg(m || encode(b, 'hex'), ',' ORDER BY id) FROM a")[0][0],
            "memo 000ff,memo 101ff,memo 202ff");
}

// A server before 8.1 (simulated) takes one VALUES row per INSERT: the array runs row by row.
TEST_F(PgCommandTest, OldServersRunArraysRowByRow) {
  Exec("CREATE TABLE a (id int)");
  TPgEntrySwap old(Lib()->FPQserverVersion, +[](const PGconn*) { return 80000; });
  Conn = Connect(u"CharacterSet=UTF8");
  ASSERT_EQ(Pg(Conn)->GetServerVersion(), 800000000);
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO a VALUES (:id)");
  cmd->GetParams()->SetArraySize(3);
  for (int i = 0; i < 3; ++i) cmd->GetParams()->GetItems(0)->SetAsIntegers(i, i);
  cmd->Execute(3, 0, true);
  EXPECT_EQ(cmd->GetRowsAffected(), 3);
  EXPECT_EQ(Rows("SELECT string_agg(id::text, ',' ORDER BY id) FROM a")[0][0], "0,1,2");
  EXPECT_EQ(Value(Conn, u"SELECT parameter_types::text FROM pg_prepared_statements WHERE statement LIKE 'INSERT%'"),
            "{integer}");
}

TEST_F(PgCommandTest, RowByRowErrorsCarryTheRowIndex) {
  Exec("CREATE TABLE a (id int CHECK (id < 100))");
  Exec("INSERT INTO a SELECT generate_series(1, 5)");
  IPtr<IQXPhysCommand> cmd = Command(u"UPDATE a SET id = id + :d WHERE id = :id");
  TQXParams* params = cmd->GetParams();
  params->SetArraySize(4);
  const int deltas[] = {10, 10, 1000, 10};
  for (int i = 0; i < 4; ++i) {
    params->ParamByName(u"D")->SetAsIntegers(i, deltas[i]);
    params->ParamByName(u"ID")->SetAsIntegers(i, i + 1);
  }
  int row = -1;
  try {
    cmd->Execute(4, 0, true);
  } catch (EQXDBEngineException& e) {
    row = e.GetErrors(0)->GetRowIndex();
  }
  EXPECT_EQ(row, 2);
  EXPECT_EQ(Rows("SELECT count(*) FROM a WHERE id > 10")[0][0], "2");
}

// After a failing statement the base goes on from the failing row: the rows before it ran once,
// whatever the server counted of them. A trigger skips the even rows of an INSERT of 13 batches
// (the server counts half of each; the failing one is read while the next is being made); an
// UPDATE touching two rows per array row runs row by row.
TEST_F(PgCommandTest, AFailingRowInALateBatchIsFoundWhateverTheServerCountedBeforeIt) {
  Exec("CREATE TABLE a (id int PRIMARY KEY CHECK (id <> 11501), g int)");
  Exec("CREATE FUNCTION odd_only() RETURNS trigger LANGUAGE plpgsql AS "
       "$$BEGIN IF NEW.id % 2 = 0 THEN RETURN NULL; END IF; RETURN NEW; END$$");
  Exec("CREATE TRIGGER a_odd BEFORE INSERT ON a FOR EACH ROW EXECUTE FUNCTION odd_only()");
  constexpr int CRows = 13000, CBad = 11501;
  // The odd ids below AEnd but the failing one: the inserted rows that stay.
  auto odd = [](int AEnd) {
    std::string ids;
    for (int i = 1; i < AEnd; i += 2)
      if (i != CBad) ids += (ids.empty() ? "" : ",") + std::to_string(i);
    return ids;
  };
  struct TCase {
    const char* Name;
    bool Update;
    TQXErrorAction Answer;
    bool InTransaction;
    bool Raises;
    std::string Kept;  // the ids after, each once, by group and id
  };
  const TCase cases[] = {
      {"insert, skip", false, TQXErrorAction::eaSkip, false, false, odd(CRows)},
      {"insert, fail", false, TQXErrorAction::eaFail, false, true, odd(CBad)},
      {"insert, fail in a transaction, committed after", false, TQXErrorAction::eaFail, true, true, odd(CBad)},
      {"update, skip", true, TQXErrorAction::eaSkip, false, false, "101,103,105,107,9,111,113"},
      {"update, fail", true, TQXErrorAction::eaFail, false, true, "101,103,105,107,9,11,13"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Exec("TRUNCATE a");
    // The update's array rows 0 and 1 each move the two rows of a group; row 2 would move a row
    // onto the forbidden id.
    if (c.Update) Exec("INSERT INTO a VALUES (1, 0), (3, 0), (5, 1), (7, 1), (9, 2), (11, 3), (13, 3)");
    const int rows = c.Update ? 4 : CRows;
    IPtr<IQXPhysCommand> cmd = Command(c.Update ? u"UPDATE a SET id = id + :d WHERE g = :g"
                                                : u"INSERT INTO a (id) VALUES (:d)");
    TQXParams* params = cmd->GetParams();
    params->SetArraySize(rows);
    const int deltas[] = {100, 100, CBad - 9, 100};
    for (int i = 0; i < rows; ++i) {
      params->ParamByName(u"D")->SetAsIntegers(i, c.Update ? deltas[i] : i);
      if (c.Update) params->ParamByName(u"G")->SetAsIntegers(i, i);
    }
    IPtr<TQXTestRowErrorHandler> handler(new TQXTestRowErrorHandler());
    handler->Answer = [&](int) { return c.Answer; };
    cmd->SetErrorHandler(handler.Get());
    if (c.InTransaction) Conn->GetTransaction()->StartTransaction();
    int failedRow = -1;
    try {
      cmd->Execute(rows, 0, true);
    } catch (EQXDBEngineException& e) {
      failedRow = e.GetErrors(0)->GetRowIndex();
    }
    if (c.InTransaction) Conn->GetTransaction()->Commit();
    const int bad = c.Update ? 2 : CBad;
    EXPECT_EQ(handler->Rows, std::vector<int>{bad});
    EXPECT_EQ(failedRow, c.Raises ? bad : -1);
    EXPECT_EQ(Rows("SELECT coalesce(string_agg(id::text, ',' ORDER BY g, id), '') FROM a")[0][0], c.Kept);
  }
}

// A value refused while its batch is being made, the batch before on its way: that batch is read
// (its rows stay under auto-commit) and the session and the command serve what comes next.
TEST_F(PgCommandTest, AValueRefusedWhileABatchIsOnItsWayLeavesTheSessionFree) {
  Exec("CREATE TABLE v (x int)");
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO v VALUES (:x)");
  TQXParam* x = cmd->GetParams()->GetItems(0);
  x->SetDataType(F::ftLongWord);
  cmd->GetParams()->SetArraySize(3500);
  for (int i = 0; i < 3500; ++i) x->SetAsVariants(i, Variant(int64_t{i == 2300 ? 3000000000 : i}));
  EXPECT_EQ(QXCode([&] { cmd->Execute(3500, 0, true); }), 43);
  EXPECT_EQ(Rows("SELECT count(*), max(x) FROM v")[0], (std::vector<std::string>{"2000", "1999"}));
  EXPECT_EQ(Count(u"SELECT count(*) FROM v"), 2000);
  // The command itself runs again whole.
  x->SetAsVariants(2300, Variant(int64_t{2300}));
  cmd->Execute(3500, 0, true);
  EXPECT_EQ(cmd->GetRowsAffected(), 3500);
  EXPECT_EQ(Count(u"SELECT count(*) FROM v"), 5500);
}

// The server's diagnostic fields of a failure reach the caller of Execute and Open whole (the
// row index set on the way must not lose them), and a position counts in the command's own text.
TEST_F(PgCommandTest, NativeErrorsKeepTheirFieldsAndPositions) {
  Exec("CREATE TABLE p (id int PRIMARY KEY, v int CHECK (v < 10))");
  Exec("CREATE TABLE ch (pid int REFERENCES p (id))");
  Exec("INSERT INTO p VALUES (1, 1), (2, 2)");
  struct TCase {
    const char16_t* SQL;
    bool Open;
    const char* State;
    TQXCommandExceptionKind Kind;
    int Position;
    int Row;  // -1: the failure comes with the prepare, before any row
  } cases[] = {
      {u"INSERT INTO p VALUES (1, 1)", false, "23505", TQXCommandExceptionKind::ekUKViolated, 0, 0},
      {u"INSERT INTO ch VALUES (7)", false, "23503", TQXCommandExceptionKind::ekFKViolated, 0, 0},
      {u"UPDATE p SET v = 50 WHERE id = 2", false, "23514", TQXCommandExceptionKind::ekOther, 0, 0},
      {u"UPDATE p SET v = v WHERE nope = 1", false, "42703", TQXCommandExceptionKind::ekObjNotExists, 26, -1},
      {u"SELECT 1 FROM p p1 p2", true, "42601", TQXCommandExceptionKind::ekOther, 20, -1},
      {u"SELECT id FROM p WHERE id = 'x'", true, "22P02", TQXCommandExceptionKind::ekOther, 29, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.SQL));
    IPtr<IQXPhysCommand> cmd = Command(c.SQL);
    std::unique_ptr<EQXException> caught;
    try {
      if (c.Open)
        Fetch(cmd.Get());
      else
        cmd->Execute(1, 0, true);
    } catch (const EPgNativeException& e) {
      e.Duplicate(caught);
    }
    auto* error = dynamic_cast<EPgNativeException*>(caught.get());
    ASSERT_TRUE(error && error->GetErrorCount() > 0);
    auto* item = dynamic_cast<TQXPgError*>(error->GetErrors(0));
    ASSERT_TRUE(item) << "the item is still the driver's";
    EXPECT_EQ(Utf8Encode(item->GetSQLState()), c.State);
    EXPECT_EQ(item->GetSeverity(), u"ERROR");
    EXPECT_EQ(item->GetKind(), c.Kind);
    EXPECT_EQ(item->GetPosition(), c.Position);
    EXPECT_EQ(item->GetCommandTextOffset(), c.Position);
    EXPECT_EQ(item->GetRowIndex(), c.Row);
    EXPECT_EQ(item->GetDetailedMessage().empty(), c.State[1] != '3') << "a violation tells the key";
  }
}

// A deadlock: the driver's session waits for a row of another session, which then waits for one
// of the driver's; the server breaks the cycle at the statement that waited first, the driver's,
// which reports it whole. (Should the other session come later than the driver's check, the other
// one is broken instead, and the round is played again.)
TEST_F(PgCommandTest, ADeadlockIsReportedWithItsState) {
  Exec("CREATE TABLE dl (id int PRIMARY KEY, v int)");
  Exec("INSERT INTO dl VALUES (1, 0), (2, 0)");
  PGconn* other = PgLib().FPQconnectdb(PgConnInfo(Params, Params.User, Params.Password).c_str());
  ASSERT_EQ(PgLib().FPQstatus(other), CONNECTION_OK);
  auto run = [&](const std::string& ASQL) {
    PGresult* result = PgLib().FPQexec(other, ASQL.c_str());
    const bool ok = PgLib().FPQresultStatus(result) == PGRES_COMMAND_OK;
    PgLib().FPQclear(result);
    return ok;
  };
  ASSERT_TRUE(run("SET search_path TO " + Schema));
  std::unique_ptr<EQXException> caught;
  for (int round = 0; round < 3 && !caught; ++round) {
    Conn->GetTransaction()->StartTransaction();
    Run(u"UPDATE dl SET v = 1 WHERE id = 1");
    ASSERT_TRUE(run("BEGIN"));
    ASSERT_TRUE(run("UPDATE dl SET v = 2 WHERE id = 2"));
    std::thread waits([&] {
      try {
        Run(u"UPDATE dl SET v = 1 WHERE id = 2");
      } catch (const EQXException& e) {
        e.Duplicate(caught);
      }
      Conn->GetTransaction()->Rollback();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Rows("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND query LIKE "
                "'UPDATE dl SET v = 1 WHERE id = 2%'")[0][0] == "0" &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Waits until the driver's session has ended its block; fails when this one is broken.
    if (!run("UPDATE dl SET v = 2 WHERE id = 1")) run("ROLLBACK");
    waits.join();
    run("ROLLBACK");
  }
  PgLib().FPQfinish(other);
  auto* error = dynamic_cast<EPgNativeException*>(caught.get());
  ASSERT_TRUE(error && error->GetErrorCount() > 0);
  auto* item = dynamic_cast<TQXPgError*>(error->GetErrors(0));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetSQLState(), u"40P01");
  EXPECT_EQ(item->GetSeverity(), u"ERROR");
  EXPECT_EQ(item->GetKind(), TQXCommandExceptionKind::ekRecordLocked);
  EXPECT_EQ(item->GetRowIndex(), 0);
  EXPECT_FALSE(item->GetDetailedMessage().empty());
}

// A time stamp written to a timestamptz column is the client's wall-clock time, whatever the
// client's zone (summer and winter, half-hour zones): it reads back unchanged and the server holds
// that moment.
TEST_F(PgCommandTest, TimestamptzRoundTripsInTheClientsZone) {
  Exec("CREATE TABLE tz (id int, t timestamptz)");
  const TSQLTimeStamp stamps[] = {{2026, 7, 1, 12, 30, 45, 123}, {2026, 1, 15, 23, 59, 1, 0}};
  int id = 0;
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe"}) {
    SCOPED_TRACE(zone);
    TTimeZoneScope scope(zone);
    IPtr<IQXPhysConnection> conn = Connect(u"CharacterSet=UTF8");
    for (const TSQLTimeStamp& stamp : stamps) {
      IPtr<IQXPhysCommand> cmd = QXCommand(conn.Get(), u"INSERT INTO tz VALUES (:id, :t)");
      cmd->GetParams()->ParamByName(u"ID")->SetAsInteger(++id);
      cmd->GetParams()->ParamByName(u"T")->SetDataType(F::ftTimeStamp);
      cmd->GetParams()->ParamByName(u"T")->SetAsVariant(VarSQLTimeStampCreate(stamp));
      cmd->Execute(1, 0, true);
      char wall[64];
      std::snprintf(wall, sizeof wall, "%04d-%02d-%02d %02d:%02d:%02d%s", stamp.Year, stamp.Month, stamp.Day, stamp.Hour,
                    stamp.Minute, stamp.Second, stamp.Fractions ? ".123" : "");
      EXPECT_EQ(Rows("SELECT (t AT TIME ZONE '" + std::string(zone) + "')::text FROM tz WHERE id = " +
                     std::to_string(id))[0][0],
                wall);
      std::unique_ptr<TQXDatSTable> back = QXFetch(QXCommand(conn.Get(), u"SELECT t FROM tz WHERE id = " + IntToStr(id)).Get());
      EXPECT_EQ(VarToStr(back->GetRows()->GetItemsI(0)->GetData(0)), VarToStr(VarSQLTimeStampCreate(stamp)));
    }
  }
}

// Dates before the year 100 read and write as they are; a string parameter is converted by the
// server as a literal would be, for whatever type the column has.
TEST_F(PgCommandTest, EarlyDatesAndStringParametersOfOtherTypes) {
  Exec("CREATE TABLE dd (id int, d date)");
  Exec("INSERT INTO dd VALUES (1, '0001-01-01'), (2, '0050-03-01'), (3, '0099-12-31')");
  std::unique_ptr<TQXDatSTable> table = Query(u"SELECT d FROM dd ORDER BY id");
  const int dates[][3] = {{1, 1, 1}, {50, 3, 1}, {99, 12, 31}};
  for (int i = 0; i < 3; ++i)
    EXPECT_DOUBLE_EQ(table->GetRows()->GetItemsI(i)->GetData(0).AsDouble(),
                     EncodeDate(dates[i][0], dates[i][1], dates[i][2]))
        << i;
  IPtr<IQXPhysCommand> write = Command(u"INSERT INTO dd VALUES (4, :d)");
  write->GetParams()->ParamByName(u"D")->SetDataType(F::ftDate);
  write->GetParams()->ParamByName(u"D")->SetAsVariant(Variant(EncodeDate(50, 3, 1)));
  write->Execute(1, 0, true);
  EXPECT_EQ(Rows("SELECT d::text FROM dd WHERE id = 4")[0][0], "0050-03-01");

  Exec("CREATE TABLE sp (i int, d date, t timestamp, n numeric(10,2), v varchar(10))");
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO sp VALUES (:i, :d, :t, :n, :v)");
  const char16_t* values[] = {u"42", u"2026-02-28", u"2026-02-28 10:11:12.5", u"12.25", u"it's"};
  const char16_t* names[] = {u"I", u"D", u"T", u"N", u"V"};
  for (int i = 0; i < 5; ++i) {
    cmd->GetParams()->ParamByName(names[i])->SetDataType(F::ftString);
    cmd->GetParams()->ParamByName(names[i])->SetAsVariant(Variant(String(values[i])));
  }
  cmd->Execute(1, 0, true);
  EXPECT_EQ(Rows("SELECT i::text, d::text, t::text, n::text, v FROM sp")[0],
            (std::vector<std::string>{"42", "2026-02-28", "2026-02-28 10:11:12.5", "12.25", "it's"}));
  // A text the column's type does not take is the server's coded error, nothing stored.
  cmd->GetParams()->ParamByName(u"I")->SetAsVariant(Variant(String(u"forty-two")));
  EXPECT_NE(QXCode([&] { cmd->Execute(1, 0, true); }), 0);
  EXPECT_EQ(Rows("SELECT count(*) FROM sp")[0][0], "1");
}

// 'infinity' and '-infinity' time stamps, read as the library's last and first moments, are
// written back as themselves: a row read and copied keeps them (with and without a zone).
TEST_F(PgCommandTest, InfiniteTimeStampsAreWrittenBackAsInfinite) {
  Exec("CREATE TABLE inf (id int, s timestamp, z timestamptz)");
  Exec("INSERT INTO inf VALUES (1, 'infinity', 'infinity'), (2, '-infinity', '-infinity')");
  std::unique_ptr<TQXDatSTable> table = Query(u"SELECT s, z FROM inf ORDER BY id");
  for (int r = 0; r < 2; ++r) {
    IPtr<IQXPhysCommand> write = Command(u"INSERT INTO inf VALUES (:id, :s, :z)");
    write->GetParams()->ParamByName(u"ID")->SetAsInteger(r + 3);
    for (const char16_t* name : {u"S", u"Z"}) write->GetParams()->ParamByName(name)->SetDataType(F::ftTimeStamp);
    write->GetParams()->ParamByName(u"S")->SetAsVariant(table->GetRows()->GetItemsI(r)->GetData(0));
    write->GetParams()->ParamByName(u"Z")->SetAsVariant(table->GetRows()->GetItemsI(r)->GetData(1));
    write->Execute(1, 0, true);
  }
  EXPECT_EQ(Rows("SELECT s::text, z::text FROM inf WHERE id > 2 ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"infinity", "infinity"}, {"-infinity", "-infinity"}}));
}

// A numeric that is no number (NaN, the infinities) has no BCD form: reading one is a coded
// error, not a zero; the numbers beside it read as themselves.
TEST_F(PgCommandTest, NumericsThatAreNoNumberAreCodedErrors) {
  Exec("CREATE TABLE nn (id int, n numeric)");
  Exec("INSERT INTO nn VALUES (1, 1.5), (2, 'NaN'), (3, 'Infinity'), (4, '-Infinity')");
  EXPECT_EQ(VarToStr(Query(u"SELECT n FROM nn WHERE id = 1")->GetRows()->GetItemsI(0)->GetData(0)), u"1.5");
  for (int id = 2; id <= 4; ++id)
    EXPECT_EQ(QXCode([&] { Query(u"SELECT n FROM nn WHERE id = " + IntToStr(id)); }), 1507) << id;
}

// The common column types at their edges, written by a parameter and by an array insert, read
// back by the raw client and by the driver.
TEST_F(PgCommandTest, CommonTypesRoundTripAtTheirEdges) {
  auto bcd = [](const char16_t* AText) { return VarFMTBcdCreate(StrToBcd(AText, u'.')); };
  const std::vector<TQXTestRoundTrip> cases = {
      {"smallint min", u"smallint", F::ftSmallint, Variant(-32768), "-32768"},
      {"integer max", u"integer", F::ftInteger, Variant(2147483647), "2147483647"},
      {"integer min", u"integer", F::ftInteger, Variant(-2147483647 - 1), "-2147483648"},
      {"bigint max", u"bigint", F::ftLargeint, Variant(int64_t{9223372036854775807}), "9223372036854775807"},
      {"numeric of 20 digits", u"numeric(20,0)", F::ftFMTBcd, bcd(u"12345678901234567890"), "12345678901234567890"},
      {"numeric of 38 digits", u"numeric(38,10)", F::ftFMTBcd, bcd(u"-1234567890123456789012345678.0123456789"),
       "-1234567890123456789012345678.0123456789"},
      {"double of 17 digits", u"double precision", F::ftFloat, Variant(0.1 + 0.2), "0.30000000000000004"},
      {"largest double", u"double precision", F::ftFloat, Variant(1.7976931348623157e308), "1.7976931348623157e+308"},
      {"date before 0100", u"date", F::ftDate, Variant(EncodeDate(50, 3, 1)), "0050-03-01"},
      {"date after 2038", u"date", F::ftDate, Variant(EncodeDate(2100, 2, 28)), "2100-02-28"},
      {"time stamp after 2038", u"timestamp", F::ftTimeStamp,
       VarSQLTimeStampCreate(TSQLTimeStamp{2040, 6, 30, 12, 0, 0, 500}), "2040-06-30 12:00:00.5"},
      {"bytes with zeros", u"bytea", F::ftBlob, Variant(String(u"\x00\x01\x00\x7f", 4)), "\\x0001007f"},
      {"text with 4-byte characters", u"text", F::ftWideMemo, Variant(String(u"\U0001F600 \u00e9")),
       "\xf0\x9f\x98\x80 \xc3\xa9"},
      {"null", u"integer", F::ftInteger, Variant::Null(), nullptr},
  };
  QXTestRoundTrips(
      Conn.Get(), cases,
      [&](const char16_t* AColumn) { Exec("DROP TABLE IF EXISTS rt; CREATE TABLE rt (id int, x " + Utf8Encode(AColumn) + ")"); },
      [&](int AId) -> std::optional<std::string> {
        const auto rows = Rows("SELECT x::text, x IS NULL FROM rt WHERE id = " + std::to_string(AId));
        if (rows.empty() || rows[0][1] == "t") return std::nullopt;
        return rows[0][0];
      });
}

// The fetch reads the common types straight from the result into the rows: every value stays
// what the server holds, next to NULLs and to what it leaves to the general read (text past
// ASCII, empty texts under StrsEmpty2Null, a fixed-width text under StrsTrim, texts longer than
// its own widening room), in one result and in row sets of a server cursor, whose rows lie at
// other places of their results.
TEST_F(PgCommandTest, ValuesReadStraightFromTheResultAreTheServers) {
  Exec("CREATE TABLE lean (id int, a int2, b int4, c int8, f float4, g float8, t timestamp, y bytea, "
       "v varchar(300), x text, p char(4))");
  Exec("INSERT INTO lean VALUES "
       "(1, -32768, -2147483648, -9223372036854775808, -1.5, -2.25e100, '1970-01-01 00:00:00', '', '', '', ''),"
       "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
       "(3, 32767, 2147483647, 9223372036854775807, 3.25, 0.30000000000000004, '2040-06-30 12:34:56.789', "
       "'\\x007f00', 'Z\xc3\xbcrich \xe2\x82\xac', repeat('abcdefghij', 30), 'ab'),"
       "(4, 7, 8, 9, 0, 1e-300, 'infinity', '\\x01', repeat('q', 300), '\xf0\x9f\x98\x80', 'wxyz'),"
       "(5, NULL, 1, NULL, 2, NULL, '-infinity', NULL, 'plain', NULL, NULL)");
  const String text300 = [] {
    String s;
    for (int i = 0; i < 30; ++i) s += u"abcdefghij";
    return s;
  }();
  struct TCase {
    const char* Name;
    TQXFetchMode Mode;
    bool Empty2Null;
    bool Trim;
  } cases[] = {
      {"one result", TQXFetchMode::fmAll, false, false},
      {"row sets of 2", TQXFetchMode::fmOnDemand, false, false},
      {"empty to null, trimmed", TQXFetchMode::fmAll, true, true},
      {"row sets of 2, empty to null, trimmed", TQXFetchMode::fmOnDemand, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysCommand> cmd = Command(u"SELECT a, b, c, f, g, t, y, v, x, p FROM lean ORDER BY id");
    cmd->GetOptions()->GetFetchOptions()->SetMode(c.Mode);
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(2);
    cmd->GetOptions()->GetFormatOptions()->SetStrsEmpty2Null(c.Empty2Null);
    cmd->GetOptions()->GetFormatOptions()->SetStrsTrim(c.Trim);
    std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
    ASSERT_EQ(table->GetRows()->GetCount(), 5);
    const String empty = c.Empty2Null ? u"NULL" : u"";
    const String padded = c.Trim ? u"ab" : u"ab  ";
    const String expected[5][10] = {
        // Empty bytes stay bytes.
        {u"-32768", u"-2147483648", u"-9223372036854775808", u"-1.5", u"-2.25E100", u"1970-01-01 00:00:00.000", u"",
         empty, empty, c.Empty2Null ? u"NULL" : c.Trim ? u"" : u"    "},
        {u"NULL", u"NULL", u"NULL", u"NULL", u"NULL", u"NULL", u"NULL", u"NULL", u"NULL", u"NULL"},
        {u"32767", u"2147483647", u"9223372036854775807", u"3.25", u"0.3", u"2040-06-30 12:34:56.789", u"007F00",
         u"Z\u00fcrich \u20ac", text300, padded},
        {u"7", u"8", u"9", u"0", u"1E-300", u"9999-12-31 23:59:59.999", u"01", String(300, u'q'), u"\U0001F600",
         u"wxyz"},
        {u"NULL", u"1", u"NULL", u"2", u"NULL", u"0001-12-31 23:59:59.999", u"NULL", u"plain", u"NULL", u"NULL"},
    };
    for (int r = 0; r < 5; ++r) {
      TQXDatSRow* row = table->GetRows()->GetItemsI(r);
      for (int col = 0; col < 10; ++col) {
        const Variant value = row->GetData(col);
        String shown;
        if (VarIsNull(value)) {
          shown = u"NULL";
        } else if (col == 5) {
          const TSQLTimeStamp ts = VarToSQLTimeStamp(value);
          shown = Format(u"%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d",
                         {ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, static_cast<int64_t>(ts.Fractions)});
        } else if (col == 6) {
          const String bytes = VarToStr(value);
          for (char16_t ch : bytes) shown += Format(u"%.2X", {static_cast<int64_t>(ch)});
        } else if (col == 4 || col == 3) {
          shown = FloatToStr(value.AsDouble());
        } else {
          shown = VarToStr(value);
        }
        EXPECT_EQ(Utf8Encode(shown), Utf8Encode(expected[r][col])) << "row " << r << ", column " << col;
      }
    }
  }
}

// The server goes away while a command fetches, posts or executes: a coded error within seconds,
// never a hang; the connection's other work is not harmed.
TEST_F(PgCommandTest, ALostServerGivesACodedErrorDuringFetchPostAndExecute) {
  Exec("CREATE TABLE big (id int); INSERT INTO big SELECT generate_series(1, 1000)");
  auto terminate = [&](const IPtr<IQXPhysConnection>& AConn) {
    const std::string pid = Value(AConn, u"SELECT pg_backend_pid()");
    Exec("SELECT pg_terminate_backend(" + pid + ")");
  };
  auto kindOf = [](auto AAction) {
    const auto start = std::chrono::steady_clock::now();
    TQXCommandExceptionKind kind = TQXCommandExceptionKind::ekOther;
    int code = 0;
    try {
      AAction();
    } catch (const EQXDBEngineException& e) {
      kind = e.GetKind();
      code = e.GetQXCode();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(code, 0);
    return kind;
  };
  {
    SCOPED_TRACE("fetch");
    IPtr<IQXPhysConnection> conn = Connect(u"CharacterSet=UTF8");
    IPtr<IQXPhysCommand> cmd = QXCommand(conn.Get(), u"SELECT id FROM big ORDER BY id");
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(10);
    auto table = std::make_unique<TQXDatSTable>();
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    cmd->Fetch(table.get(), false, true);
    terminate(conn);
    EXPECT_EQ(kindOf([&] { cmd->Fetch(table.get(), true, true); }), TQXCommandExceptionKind::ekServerGone);
  }
  {
    SCOPED_TRACE("post");
    IPtr<IQXPhysConnection> conn = Connect(u"CharacterSet=UTF8");
    IPtr<IQXPhysCommand> cmd = QXCommand(conn.Get(), u"INSERT INTO big VALUES (:id)");
    cmd->GetParams()->ParamByName(u"ID")->SetAsInteger(1);
    cmd->Prepare(String(), true);
    terminate(conn);
    EXPECT_EQ(kindOf([&] { cmd->Execute(1, 0, true); }), TQXCommandExceptionKind::ekServerGone);
  }
  {
    SCOPED_TRACE("execute");
    IPtr<IQXPhysConnection> conn = Connect(u"CharacterSet=UTF8");
    IPtr<IQXPhysCommand> cmd = QXCommand(conn.Get(), u"DO $$BEGIN PERFORM pg_sleep(60); END$$");
    const std::string pid = Value(conn, u"SELECT pg_backend_pid()");
    std::thread killer([&] {
      for (int i = 0; i < 200; ++i) {
        if (Rows("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid + " AND state = 'active'")[0][0] != "0")
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      Exec("SELECT pg_terminate_backend(" + pid + ")");
    });
    EXPECT_EQ(kindOf([&] { cmd->Execute(1, 0, true); }), TQXCommandExceptionKind::ekServerGone);
    killer.join();
  }
  EXPECT_EQ(Count(u"SELECT count(*) FROM big"), 1000) << "the test's own session lives on";
}

TEST_F(PgCommandTest, ReturningFillsOutputParameters) {
  Exec("CREATE TABLE r (id serial, x text)");
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO r (x) VALUES (:x) RETURNING id, upper(x) {INTO :id, :u}");
  TQXParams* params = cmd->GetParams();
  ASSERT_EQ(params->GetCount(), 3);
  params->GetItems(0)->SetAsString(u"abc");
  EXPECT_EQ(params->ParamByName(u"ID")->GetParamType(), TParamType::ptOutput);
  // The prepare inside Execute makes the list again from the text (values kept): items are
  // looked up after it.
  cmd->Execute(1, 0, true);
  EXPECT_EQ(params->ParamByName(u"ID")->GetAsInteger(), 1);
  EXPECT_EQ(params->ParamByName(u"U")->GetAsString(), u"ABC");
  cmd->Execute(1, 0, true);
  EXPECT_EQ(params->ParamByName(u"ID")->GetAsInteger(), 2);
  EXPECT_EQ(params->ParamByName(u"X")->GetAsString(), u"abc");
}

// ---------------------------------------------------------------------------------------------
// Large objects

TEST_F(PgCommandTest, LargeObjectParametersAndColumns) {
  Exec("CREATE TABLE l (id int PRIMARY KEY, o oid)");
  LockLargeObjects();
  const String objects = u"SELECT count(*) FROM pg_largeobject_metadata";
  const int before = Count(objects);
  std::string bytes(100000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  auto insert = [&](int AId) {
    IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO l VALUES (:id, :o)");
    cmd->GetParams()->GetItems(0)->SetAsInteger(AId);
    TQXParam* o = cmd->GetParams()->GetItems(1);
    o->SetDataType(F::ftOraBlob);
    o->SetBlobRawData(static_cast<int32_t>(bytes.size()), bytes.data());
    cmd->Execute(1, 0, true);
  };
  // In autocommit and in a block alike.
  insert(1);
  Conn->GetTransaction()->StartTransaction();
  insert(2);
  Conn->GetTransaction()->Commit();
  EXPECT_EQ(Count(objects), before + 2);
  // The oid columns of a table of the application are large objects: read back whole.
  std::unique_ptr<TQXDatSTable> table = Query(u"SELECT o FROM l ORDER BY id");
  ASSERT_EQ(table->GetRows()->GetCount(), 2);
  EXPECT_EQ(table->GetColumns()->GetItemsI(0)->GetDataType(), T::dtHBlob);
  for (int i = 0; i < 2; ++i) {
    void* data = nullptr;
    uint32_t len = 0;
    ASSERT_TRUE(table->GetRows()->GetItemsI(i)->GetData(0, TQXDatSRowVersion::rvDefault, data, 0, len, false));
    EXPECT_EQ(std::string(static_cast<const char*>(data), len), bytes);
  }
  // Those of the system catalogs stay numbers.
  table = Query(u"SELECT oid FROM pg_class WHERE relname = 'pg_class'");
  EXPECT_EQ(table->GetColumns()->GetItemsI(0)->GetDataType(), T::dtUInt32);
  EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(0)->GetData(0)), u"1259");
  // A failed statement leaves no object behind.
  EXPECT_NE(QXCode([&] { insert(1); }), 0);
  EXPECT_EQ(Count(objects), before + 2);
  Exec("SELECT lo_unlink(o) FROM l");
}

// ---------------------------------------------------------------------------------------------
// Descriptions

TEST_F(PgCommandTest, ColumnDescriptions) {
  Exec("CREATE TABLE t (a varchar(20), b varchar, n numeric(10,2), f numeric, w numeric(40,5), "
       "s0 timestamp(0), s2 timestamp(2), s timestamp, c char(3))");
  Exec("INSERT INTO t VALUES ('x', 'y', 1.5, 2, 3, now(), now(), now(), 'ab')");
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT 1 + 1 AS e, t.a, t.ctid, b, n, f, w, s0, s2, s, c FROM t");
  cmd->GetOptions()->GetFormatOptions()->SetMaxStringSize(8000);
  cmd->GetOptions()->GetFormatOptions()->SetMaxBcdPrecision(18);
  std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
  struct TCase {
    const char16_t* Name;
    T Type;
    uint32_t Size;
    int Prec, Scale;
    TQXDataAttributes Has, HasNot;
  } cases[] = {
      {u"e", T::dtInt32, 0, 0, 0, {A::caReadOnly, A::caExpr}, {A::caBase}},
      {u"a", T::dtWideString, 20, 0, 0, {A::caBase, A::caAllowNull}, {A::caReadOnly, A::caBlobData}},
      {u"ctid", T::dtByteString, 6, 0, 0, {A::caReadOnly, A::caVolatile}, {}},
      {u"b", T::dtWideMemo, 0, 0, 0, {A::caBlobData}, {}},
      {u"n", T::dtBCD, 0, 10, 2, {}, {}},
      {u"f", T::dtFmtBCD, 0, 0, 0, {}, {}},
      {u"w", T::dtFmtBCD, 0, 40, 5, {}, {}},
      {u"s0", T::dtDateTimeStamp, 0, 0, 1000, {}, {}},
      {u"s2", T::dtDateTimeStamp, 0, 0, 10, {}, {}},
      {u"s", T::dtDateTimeStamp, 0, 0, 0, {}, {}},
      {u"c", T::dtWideString, 3, 0, 0, {A::caFixedLen}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Name));
    TQXDatSColumn* column = table->GetColumns()->ColumnByName(c.Name);
    ASSERT_TRUE(column);
    EXPECT_EQ(column->GetDataType(), c.Type);
    if (c.Size) {
      EXPECT_EQ(column->GetSize(), c.Size);
    }
    if (c.Prec) {
      EXPECT_EQ(column->GetPrecision(), c.Prec);
    }
    EXPECT_EQ(column->GetScale(), c.Scale);
    EXPECT_EQ(column->GetAttributes() * c.Has, c.Has);
    EXPECT_TRUE((column->GetAttributes() * c.HasNot).Empty());
  }
  EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(0)->GetData(table->GetColumns()->ColumnByName(u"c")->GetIndex())),
            u"ab");
  // With a smaller string limit an unlimited varchar is a memo, a limited one stays a string.
  IPtr<IQXPhysCommand> small = Command(u"SELECT a, b FROM t");
  small->GetOptions()->GetFormatOptions()->SetMaxStringSize(10);
  table = Fetch(small.Get());
  EXPECT_EQ(table->GetColumns()->GetItemsI(0)->GetDataType(), T::dtWideMemo);
  EXPECT_EQ(table->GetColumns()->GetItemsI(1)->GetDataType(), T::dtWideMemo);
}

// A sized text column's size counts characters, as the server's length does: a column full of
// characters outside the basic plane (two UTF-16 units each) reads whole, the size stays the
// declared one, and a value longer than it is still refused by the local row.
TEST_F(PgCommandTest, ASizedTextFullOfFourByteCharactersReadsWhole) {
  Exec("CREATE TABLE w (v varchar(5), c char(3))");
  Exec("INSERT INTO w VALUES ('\xf0\x9f\x98\x80\xf0\x9f\x98\x81\xf0\x9f\x98\x82\xf0\x9f\x98\x83\xf0\x9f\x98\x84', "
       "'\xf0\x90\x8d\x88\xc3\xa9\xf0\x90\x8d\x88'), ('abcde', 'xyz')");
  std::unique_ptr<TQXDatSTable> table = Query(u"SELECT v, c FROM w ORDER BY v DESC");
  EXPECT_EQ(table->GetColumns()->GetItemsI(0)->GetSize(), 5u);
  EXPECT_EQ(table->GetColumns()->GetItemsI(1)->GetSize(), 3u);
  const String full[][2] = {{u"\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604", u"\U00010348\u00e9\U00010348"},
                            {u"abcde", u"xyz"}};
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(i)->GetData(c)), full[i][c]) << i << c;
  TQXDatSRow* row = table->GetRows()->GetItemsI(1);
  row->BeginEdit();
  EXPECT_EQ(QXCode([&] { row->SetData(0, Variant(String(u"abcdef"))); }), 32);
  EXPECT_EQ(QXCode([&] { row->SetData(0, Variant(String(u"\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604!"))); }),
            32);
  row->SetData(0, Variant(String(u"\U0001F605\U0001F605\U0001F605\U0001F605\U0001F605")));
  row->EndEdit();
  EXPECT_EQ(VarToStr(row->GetData(0)), u"\U0001F605\U0001F605\U0001F605\U0001F605\U0001F605");
}

// A session in another client encoding than UTF-8 converts its texts through that set both ways:
// parameters (ANSI and wide, short and long texts) and literals in the SQL text are stored as
// themselves, and read back through the session as themselves; SQL_ASCII passes bytes as they are.
TEST_F(PgCommandTest, ASessionInAnotherClientEncodingConvertsTextThroughIt) {
  Exec("CREATE TABLE l (k int, s varchar(20), t text)");
  struct TCase {
    const char16_t* Set;
    String Short, Long, Literal;
  } cases[] = {
      {u"LATIN1", u"caf\u00e9", u"na\u00efve \u00fcber", u"se\u00f1or"},
      {u"WIN1252", u"\u20ac 5", u"\u201cquoted\u201d \u00e9", u"\u0153uvre"},
  };
  int k = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Set));
    IPtr<IQXPhysConnection> conn = Connect(String(u"CharacterSet=") + c.Set);
    for (const bool ansiFirst : {true, false}) {
      IPtr<IQXPhysCommand> insert = QXCommand(conn.Get(), u"INSERT INTO l VALUES (:k, :s, :t)");
      TQXParams* p = insert->GetParams();
      p->ParamByName(u"K")->SetAsInteger(++k);
      if (ansiFirst) {
        p->ParamByName(u"S")->SetAsString(c.Short);
        p->ParamByName(u"T")->SetAsWideString(c.Long);
      } else {
        p->ParamByName(u"S")->SetAsWideString(c.Long);
        p->ParamByName(u"T")->SetAsString(c.Short);
      }
      insert->Execute(1, 0, true);
    }
    QXRun(conn.Get(), u"INSERT INTO l VALUES (" + IntToStr(++k) + u", '" + c.Literal + u"', '" + c.Literal + u"')");
    // Read back by a UTF-8 session, and by the session itself.
    const std::vector<std::vector<std::string>> stored = {
        {Utf8Encode(c.Short), Utf8Encode(c.Long)}, {Utf8Encode(c.Long), Utf8Encode(c.Short)},
        {Utf8Encode(c.Literal), Utf8Encode(c.Literal)}};
    EXPECT_EQ(Rows("SELECT s, t FROM l WHERE k > " + std::to_string(k - 3) + " ORDER BY k"), stored);
    std::unique_ptr<TQXDatSTable> table = QXFetch(
        QXCommand(conn.Get(), u"SELECT s, t FROM l WHERE k > " + IntToStr(k - 3) + u" ORDER BY k").Get());
    ASSERT_EQ(table->GetRows()->GetCount(), 3);
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 2; ++col)
        EXPECT_EQ(Utf8Encode(VarToStr(table->GetRows()->GetItemsI(r)->GetData(col))), stored[r][col]) << r << col;
  }
  IPtr<IQXPhysConnection> ascii = Connect(u"CharacterSet=SQL_ASCII");
  std::unique_ptr<TQXDatSTable> table = QXFetch(QXCommand(ascii.Get(), u"SELECT s FROM l WHERE k = 1").Get());
  EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(0)->GetData(0)), u"caf\u00e9");
}

// A text the session's set cannot hold is refused, in parameters (one row, and its own row of an
// array, also of a multi-row INSERT) and in the SQL text; its row is not stored.
TEST_F(PgCommandTest, ATextTheSessionsSetCannotHoldIsRefusedAndItsRowNotStored) {
  Exec("CREATE TABLE n (id int, v text)");
  const TQXTestSetCase cases[] = {
      {u"LATIN1", u"caf\u00e9 \u00fc", u"5 \u20ac", u"U+20AC", u"LATIN1"},
      {u"WIN1252", u"\u20ac \u0153", u"x\u0436y", u"U+0436", u"WIN1252"},
  };
  for (const TQXTestSetCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Set));
    IPtr<IQXPhysConnection> conn = Connect(String(u"CharacterSet=") + c.Set);
    QXTestTextTheSetCannotHold(conn.Get(), u"n", c, true, [&] {
      std::vector<String> rows;
      for (const std::vector<std::string>& row : Rows("SELECT id, v FROM n ORDER BY id"))
        rows.push_back(Utf8ToString(row[0]) + u"|" + Utf8ToString(row[1]));
      return rows;
    });
    conn->Close();
    Exec("DELETE FROM n");
  }
}

// ---------------------------------------------------------------------------------------------
// Abort, and transaction control run as SQL

TEST_F(PgCommandTest, AbortStopsALongSelectFromAnotherThread) {
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT pg_sleep(60)");
  cmd->Prepare(String(), true);
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    // Until the server shows the query running, bounded generously.
    for (int i = 0; i < 600 && !done; ++i) {
      if (Rows("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'DECLARE%pg_sleep%' AND state = 'active'")[0][0] != "0" ||
          Rows("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'SELECT pg_sleep%' AND state = 'active'")[0][0] != "0")
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    cmd->AbortJob(false);
  });
  TQXCommandExceptionKind kind = TQXCommandExceptionKind::ekOther;
  try {
    Fetch(cmd.Get());
  } catch (EQXDBEngineException& e) {
    kind = e.GetKind();
  }
  done = true;
  canceller.join();
  EXPECT_EQ(kind, TQXCommandExceptionKind::ekCmdAborted);
}

TEST_F(PgCommandTest, CommitAsSqlClosesTheBlocksCursorsAndAFailingStatementLeavesTheBlockWhole) {
  Run(u"CREATE TABLE c (x int)");
  Run(u"INSERT INTO c SELECT generate_series(1, 200)");
  Conn->GetTransaction()->StartTransaction();
  IPtr<IQXPhysCommand> select = Command(u"SELECT x FROM c");
  select->GetOptions()->GetFetchOptions()->SetRowsetSize(50);
  auto table = std::make_unique<TQXDatSTable>();
  select->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
  select->Open(true);
  EXPECT_EQ(select->GetState(), TQXPhysCommandState::csOpen);
  Run(u"COMMIT");
  EXPECT_NE(select->GetState(), TQXPhysCommandState::csOpen);
  EXPECT_FALSE(Conn->GetTransaction()->GetActive());
  EXPECT_EQ(Count(u"SELECT count(*) FROM pg_cursors WHERE name <> ''"), 0);
  // A statement failing in a block runs in a savepoint of its own: its failure is undone, the
  // block and its open cursor go on.
  Run(u"BEGIN");
  EXPECT_TRUE(Conn->GetTransaction()->GetActive());
  IPtr<IQXPhysCommand> open = Command(u"SELECT x FROM c");
  open->GetOptions()->GetFetchOptions()->SetRowsetSize(50);
  auto rows = std::make_unique<TQXDatSTable>();
  open->Define(rows.get(), TQXPhysMetaInfoMergeMode::mmReset);
  open->Open(true);
  IPtr<IQXPhysCommand> failing = Command(u"UPDATE c SET x = x / :d");
  failing->GetParams()->GetItems(0)->SetAsInteger(0);
  EXPECT_NE(QXCode([&] { failing->Execute(1, 0, true); }), 0);
  EXPECT_EQ(Pg(Conn)->GetPgConnection()->GetTransactionStatus(), PQTRANS_INTRANS);
  EXPECT_EQ(open->GetState(), TQXPhysCommandState::csOpen);
  open->Fetch(rows.get(), true, true);
  EXPECT_EQ(rows->GetRows()->GetCount(), 200);
  Run(u"ROLLBACK");
  EXPECT_FALSE(Conn->GetTransaction()->GetActive());
  EXPECT_EQ(Query(u"SELECT count(*) FROM c")->GetRows()->GetItemsI(0)->GetData(0), Variant(int64_t{200}));
}

// A program that returns from main with its connection open and a statement prepared ends with
// its own exit code.
TEST_F(PgCommandTest, AProgramEndingWithConnectionsOpenExitsCleanly) {
  QXExpectCleanExitWithOpenConnections([&] {
    // Held as a program's globals, the manager by nothing but its own reference.
    static IPtr<IQXPhysConnection> open = Conn;
    static IPtr<IQXPhysCommand> prepared = Command(u"SELECT 1");
    prepared->Prepare(String(), true);
    Conn = nullptr;
    FDriver->Vacate();
    FDriver = nullptr;
    FManager = nullptr;
  });
}

}  // namespace
}  // namespace QuonixTest
