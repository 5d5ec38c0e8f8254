// The command over both stand-in builds: direct execution or prepare, statement options, every
// parameter type written and fetched back, column types and attributes, array execution row by
// row, outputs of a procedure's row, and the transaction kept in step with SQL text.
#include <functional>
#include <thread>

#include "../uQXTestCode_fixture.h"
#include "../uQXTestCommand_fixture.h"
#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlSqlTimSt.h"
#include "RtlVarCustom.h"
#include "RtlString.h"
#include "uQXPhysADS_Driver_fixture.h"

namespace QuonixTest {
namespace {

using T = TQXDataType;
using A = TQXDataAttribute;

// Each test runs once per engine build on a connection opened in SetUp. The helpers create, run or
// fetch statements on that connection, and the engine's call log shows which entry points the
// driver used for them.
class ADSCommand : public ADSDriverTest {
 protected:
  void SetUp() override {
    ADSDriverTest::SetUp();
    Conn = Open();
  }
  // A test may have put another connection into Conn, so whichever is there now gets closed and
  // released before the base fixture takes its own parts down.
  void TearDown() override {
    if (Conn) Conn->Close();
    Conn = nullptr;
    ADSDriverTest::TearDown();
  }
  IPtr<IQXPhysCommand> Command(const String& ASQL) { return QXCommand(Conn.Get(), ASQL); }
  int Run(const String& ASQL) { return QXRun(Conn.Get(), ASQL); }
  std::unique_ptr<TQXDatSTable> Query(const String& ASQL) { return QXFetch(Command(ASQL).Get()); }
  // The modern build prepares through the wide entry point and the legacy one through the narrow
  // one. The count runs on through the whole test, so callers compare it with a value taken
  // before.
  int Prepares() const { return Control->CallsOf(Modern() ? "AdsPrepareSQLW" : "AdsPrepareSQL"); }

  IPtr<IQXPhysConnection> Conn;
};

TEST_P(ADSCommand, StatementsWithoutParametersOfDirectKindsAreNeverPrepared) {
  struct TCase {
    const char16_t* SQL;
    bool WithParam;
    bool Prepared;
  };
  // The order matters: the first statement creates the table the inserts need and the last one
  // drops it. An INSERT is expected to be prepared even without parameters, while CREATE and DROP
  // are not.
  const TCase cases[] = {
      {u"CREATE TABLE T (v INTEGER)", false, false},
      {u"INSERT INTO T (v) VALUES (1)", false, true},
      {u"INSERT INTO T (v) VALUES (:v)", true, true},
      {u"DROP TABLE T", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.SQL));
    const int before = Prepares();
    IPtr<IQXPhysCommand> cmd = Command(c.SQL);
    if (c.WithParam) cmd->GetParams()->GetItems(0)->SetAsInteger(5);
    // Prepare is called for every case, so a count of 0 shows that the command itself held back
    // the engine's prepare, not that nobody asked for one.
    cmd->Prepare(String(), true);
    cmd->Execute(1, 0, true);
    EXPECT_EQ(Prepares() - before, c.Prepared ? 1 : 0);
    // Only the two INSERT statements start with this letter, and only they have a count of
    // affected rows to check.
    if (c.SQL[0] == u'I') {
      EXPECT_EQ(cmd->GetRowsAffected(), 1);
    }
  }
}

TEST_P(ADSCommand, TheTimeOutIsRoundedUpToSecondsAndCursorsAreReadOnly) {
  Run(u"CREATE TABLE T (v INTEGER)");
  struct TCase {
    uint32_t Timeout;
    const char* Sent;  // the last time-out the engine got, none: not set
  };
  // The option is in milliseconds and the engine takes whole seconds: 1500 goes up to 2 and 3000
  // stays 3. The largest unsigned value means no limit is set, so no call may be made at all.
  const TCase cases[] = {{1500, "2"}, {3000, "3"}, {0xFFFFFFFFu, nullptr}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Timeout);
    // The log also holds the calls of the earlier cases, so the case without a time-out compares
    // its length before and after.
    const size_t timeoutsBefore = Calls("AdsSetSQLTimeout").size();
    IPtr<IQXPhysCommand> cmd = Command(u"SELECT v FROM T");
    cmd->GetOptions()->GetResourceOptions()->SetCmdExecTimeout(c.Timeout);
    QXFetch(cmd.Get());
    const std::vector<std::string> timeouts = Calls("AdsSetSQLTimeout");
    if (!c.Sent) {
      EXPECT_EQ(timeouts.size(), timeoutsBefore);
    } else if (Modern()) {
      ASSERT_FALSE(timeouts.empty());
      // The search text begins with the comma, so the number has to follow an earlier argument and
      // is not found inside the first one.
      EXPECT_NE(timeouts.back().find(std::string(", ") + c.Sent), std::string::npos) << timeouts.back();
    }
    const std::vector<std::string> readOnly = Calls("AdsStmtSetTableReadOnly");
    ASSERT_FALSE(readOnly.empty());
    EXPECT_NE(readOnly.back().find("1"), std::string::npos) << readOnly.back();
  }
}

TEST_P(ADSCommand, EnginesWithoutAConnectionStringTakeTheTableOptionsPerStatement) {
  Conn->Close();
  // The options are given to the connection, and what differs is how they travel: the modern build
  // takes them in its connection string, while the legacy build has to get them on each statement.
  Conn = Open(u"TableType=adt;Locking=Compatible;CharacterSet=GERMAN;TablePassword=s3cret");
  Run(u"CREATE TABLE T (v INTEGER)");
  Run(u"INSERT INTO T (v) VALUES (1)");
  EXPECT_EQ(Query(u"SELECT v FROM T")->GetRows()->GetCount(), 1);
  struct TCase {
    const char* Entry;
    const char* Arg;
  };
  // The engine's codes: ADT 3, compatible locking 0. (The 9.1 engine has no statement collation.)
  const TCase cases[] = {{"AdsStmtSetTableType", ", 3)"}, {"AdsStmtSetTableLockType", ", 0)"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Entry);
    const std::vector<std::string> calls = Calls(c.Entry);
    if (Modern()) {
      EXPECT_TRUE(calls.empty()) << "the connection string carries them";
    } else {
      ASSERT_FALSE(calls.empty());
      EXPECT_NE(calls.back().find(c.Arg), std::string::npos) << calls.back();
    }
  }
  // Every result set gets the table password, which no log shows.
  const std::vector<std::string> encryption = Calls("AdsEnableEncryption");
  // Without this check the next line would read the last element of an empty list, and a password
  // that is absent from no entry at all would prove nothing.
  ASSERT_FALSE(encryption.empty());
  EXPECT_EQ(encryption.back().find("s3cret"), std::string::npos) << encryption.back();
}

// Each case creates a table of one column, inserts its value and then a null through the same
// command, reads both back and drops the table.
TEST_P(ADSCommand, EveryParameterTypeIsBoundAndFetchedBackUnchanged) {
  const TDateTime date = EncodeDate(2026, 2, 28);
  const TDateTime time = EncodeTime(13, 14, 15, 250);
  // A date is a whole number of days and a time a fraction of one, so their sum is the full
  // timestamp.
  const TDateTime stamp = TDateTime(date.Value + time.Value);
  using P = TQXParam;
  // Set puts the value into the parameter through the setter of its type, and Check compares what
  // the fetch returned, so a case covers both directions of the conversion.
  struct TCase {
    const char* Name;
    const char16_t* Column;
    std::function<void(P*)> Set;
    std::function<void(const Variant&)> Check;
    bool Wide;  // the engine's national types: from 10.0 on
  };
  // Times are compared within 1e-9 of a day, about 0.09 milliseconds, so a lost millisecond still
  // fails while rounding of the fraction does not. The raw currency value 123456789 carries four
  // implied decimals and has to come back as 12345.6789. The lambdas that use date, time and stamp
  // hold references to the locals above.
  const TCase cases[] = {
      {"logical", u"LOGICAL", [](P* p) { p->SetAsBoolean(true); }, [](const Variant& v) { EXPECT_TRUE(v.AsBoolean()); }},
      {"shortint", u"SHORTINT", [](P* p) { p->SetAsSmallInt(-123); },
       [](const Variant& v) { EXPECT_EQ(v.AsInteger(), -123); }},
      {"integer", u"INTEGER", [](P* p) { p->SetAsInteger(-2000000000); },
       [](const Variant& v) { EXPECT_EQ(v.AsInteger(), -2000000000); }},
      {"longlong", u"LONGLONG", [](P* p) { p->SetAsLargeInt(INT64_C(-9000000000000000000)); },
       [](const Variant& v) { EXPECT_EQ(v.AsInt64(), INT64_C(-9000000000000000000)); }},
      {"double", u"DOUBLE", [](P* p) { p->SetAsFloat(1.25e100); },
       [](const Variant& v) { EXPECT_EQ(v.AsDouble(), 1.25e100); }},
      {"money", u"MONEY", [](P* p) { p->SetAsCurrency(Currency::FromRaw(123456789)); },
       [](const Variant& v) { EXPECT_EQ(VarToStr(v), u"12345.6789"); }},
      {"numeric", u"NUMERIC(12,4)", [](P* p) { p->SetAsFMTBCD(StrToBcd(u"-12345678.1234")); },
       [](const Variant& v) { EXPECT_EQ(VarToStr(v), u"-12345678.1234"); }},
      {"date", u"DATE", [&](P* p) { p->SetAsDate(date); },
       [&](const Variant& v) { EXPECT_EQ(v.AsDateTime().Value, date.Value); }},
      {"time", u"TIME", [&](P* p) { p->SetAsTime(time); },
       [&](const Variant& v) { EXPECT_NEAR(v.AsDateTime().Value, time.Value, 1e-9); }},
      {"timestamp", u"TIMESTAMP", [&](P* p) { p->SetAsDateTime(stamp); },
       [&](const Variant& v) { EXPECT_NEAR(SQLTimeStampToDateTime(VarToSQLTimeStamp(v)).Value, stamp.Value, 1e-9); }},
      {"varchar", u"VARCHAR(20)", [](P* p) { p->SetAsString(u"caf\u00e9"); },
       [](const Variant& v) { EXPECT_EQ(VarToStr(v), u"caf\u00e9"); }},
      {"raw", u"RAW(4)",
       [](P* p) {
         // The zero bytes at both ends and the 0xFF would not survive handling as zero-terminated
         // text, so the value must travel by its length.
         const uint8_t raw[] = {0x00, 0xFF, 0x01, 0x00};
         p->SetDataType(TFieldType::ftBytes);
         p->SetSize(4);
         p->SetBytesValue(-1, raw, 4);
       },
       [](const Variant& v) { EXPECT_EQ(QXTestBytesOf(v), (TBytes{0x00, 0xFF, 0x01, 0x00})); }},
      {"binary", u"BINARY", [](P* p) { p->SetAsBlob(AnsiString("\x00\x01\x02", 3)); },
       [](const Variant& v) { EXPECT_EQ(QXTestBytesOf(v), (TBytes{0x00, 0x01, 0x02})); }},
      {"memo", u"MEMO", [](P* p) { p->SetAsMemo(AnsiString(5000, 'x')); },
       [](const Variant& v) { EXPECT_EQ(VarToStr(v), String(5000, u'x')); }},
      {"nvarchar", u"NVARCHAR(20)", [](P* p) { p->SetAsWideString(u"\u0416\u4e2d"); },
       [](const Variant& v) { EXPECT_EQ(VarToStr(v), u"\u0416\u4e2d"); }, true},
      {"nmemo", u"NMEMO", [](P* p) { p->SetAsWideMemo(String(3000, u'\u0416')); },
       [](const Variant& v) { EXPECT_EQ(VarToStr(v), String(3000, u'\u0416')); }, true},
  };
  for (const TCase& c : cases) {
    if (c.Wide && !Modern()) continue;
    SCOPED_TRACE(c.Name);
    Run(String(u"CREATE TABLE V (x ") + c.Column + u")");
    IPtr<IQXPhysCommand> ins = Command(u"INSERT INTO V (x) VALUES (:x)");
    c.Set(ins->GetParams()->GetItems(0));
    ins->Execute(1, 0, true);
    EXPECT_EQ(ins->GetRowsAffected(), 1);
    // The second execution reuses the command with a cleared parameter, so a null has to replace
    // the value bound before and not repeat it.
    ins->GetParams()->GetItems(0)->Clear();
    ins->Execute(1, 0, true);
    IPtr<IQXPhysCommand> sel = Command(u"SELECT x FROM V");
    std::unique_ptr<TQXDatSTable> table = QXFetch(sel.Get());
    ASSERT_EQ(table->GetRows()->GetCount(), 2);
    // The select has no ORDER BY: the checks count on the value arriving first and the null
    // second, as they were inserted.
    c.Check(table->GetRows()->GetItemsI(0)->GetData(0));
    EXPECT_TRUE(VarIsNull(table->GetRows()->GetItemsI(1)->GetData(0))) << "a null stays null";
    // The next case creates V again with another column type, so the name has to be free.
    Run(u"DROP TABLE V");
  }
}

TEST_P(ADSCommand, AnUnsignedValueBeyondItsEngineTypeIsARangeError) {
  Run(u"CREATE TABLE T (s SHORTINT, i INTEGER)");
  using P = TQXParam;
  struct TCase {
    const char* Name;
    const char16_t* Column;
    std::function<void(P*)> Set;
    int Code;  // 0: stored
  };
  // Each unsigned parameter type is tried at the largest value its signed column holds, 32767 for
  // SHORTINT and 2147483647 for INTEGER, and then with a value that fits the parameter but not the
  // column.
  const TCase cases[] = {
      {"word in range", u"s", [](P* p) { p->SetAsWord(32767); }, 0},
      {"word beyond SHORTINT", u"s", [](P* p) { p->SetAsWord(40000); }, 43},
      {"long word in range", u"i", [](P* p) { p->SetAsLongWord(2147483647u); }, 0},
      {"long word beyond INTEGER", u"i", [](P* p) { p->SetAsLongWord(3000000000u); }, 43},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysCommand> ins = Command(String(u"INSERT INTO T (") + c.Column + u") VALUES (:v)");
    c.Set(ins->GetParams()->GetItems(0));
    EXPECT_EQ(QXCode([&] { ins->Execute(1, 0, true); }), c.Code);
  }
  // Of the four inserts only the two in range may have left a row.
  EXPECT_EQ(Rows(), 2) << "a refused value stores nothing";
}

TEST_P(ADSCommand, ColumnsTakeTheirTypesAndAttributesFromTheEngineAndTheOptions) {
  Run(u"CREATE TABLE T (RowId INTEGER, a AUTOINC, s CHAR(10), v VARCHAR(40000), n NUMERIC(20,2))");
  Run(u"INSERT INTO T (RowId, s, v, n) VALUES (1, 'x', 'y', 1.5)");
  struct TCase {
    const char* Name;
    uint32_t MaxStringSize;
    T V;
  };
  // The column is declared with 40000 characters. A limit of 32767 is below that and gives a memo,
  // while a limit of exactly 40000 still gives a string, so the limit itself counts as fitting.
  const TCase cases[] = {{"a long text is a memo", 32767, T::dtMemo}, {"or fits", 40000, T::dtAnsiString}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysCommand> cmd = Command(u"SELECT RowId, a, s, v, n FROM T");
    cmd->GetOptions()->GetFormatOptions()->SetMaxStringSize(c.MaxStringSize);
    // With fiMeta the cursor is asked for its key: a result set without one is no failure.
    TQXFetchItems items = cmd->GetOptions()->GetFetchOptions()->GetItems();
    // The blob item is added because column v is a memo in the first case and its value is read
    // below in both.
    cmd->GetOptions()->GetFetchOptions()->SetItems(items.Include(TQXFetchItem::fiBlobs).Include(TQXFetchItem::fiMeta));
    std::unique_ptr<TQXDatSTable> table = QXFetch(cmd.Get());
    TQXDatSColumnList* cols = table->GetColumns();
    // The row id attribute belongs to the column called RowId, which is a plain nullable integer.
    // The AUTOINC column next to it must get its own attribute and not this one.
    EXPECT_TRUE(cols->GetItemsI(0)->GetAttributes().Contains(A::caROWID));
    EXPECT_TRUE(cols->GetItemsI(0)->GetAttributes().Contains(A::caAllowNull));
    EXPECT_TRUE(cols->GetItemsI(1)->GetAttributes().Contains(A::caAutoInc));
    EXPECT_FALSE(cols->GetItemsI(1)->GetAttributes().Contains(A::caROWID));
    EXPECT_EQ(cols->GetItemsI(2)->GetDataType(), T::dtAnsiString);
    EXPECT_TRUE(cols->GetItemsI(2)->GetAttributes().Contains(A::caFixedLen));
    EXPECT_EQ(cols->GetItemsI(3)->GetDataType(), c.V);
    EXPECT_EQ(cols->GetItemsI(4)->GetDataType(), T::dtFmtBCD);
    ASSERT_EQ(table->GetRows()->GetCount(), 1);
    // The text has to be the same whether the column came as a memo or as a string.
    EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(0)->GetData(3)), u"y");
    EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(0)->GetData(4)), u"1.5");
  }
}

TEST_P(ADSCommand, ManyRowsArriveInRowsetsEachOnce) {
  Run(u"CREATE TABLE T (v INTEGER)");
  IPtr<IQXPhysCommand> ins = Command(u"INSERT INTO T (v) VALUES (:v)");
  TQXParam* v = ins->GetParams()->GetItems(0);
  v->SetDataType(TFieldType::ftInteger);
  // The array size is set before the loop fills the elements by index, and it matches the 25
  // executions asked for below.
  v->SetArraySize(25);
  for (int i = 0; i < 25; ++i) v->SetAsIntegers(i, i);
  ins->Execute(25, 0, true);
  EXPECT_EQ(ins->GetRowsAffected(), 25);
  IPtr<IQXPhysCommand> sel = Command(u"SELECT v FROM T ORDER BY v");
  // Rowsets of 7 split the 25 rows into 7, 7, 7 and 4, so the fetch has to go on past full rowsets
  // and also end on a partial one.
  sel->GetOptions()->GetFetchOptions()->SetRowsetSize(7);
  std::unique_ptr<TQXDatSTable> table = QXFetch(sel.Get());
  ASSERT_EQ(table->GetRows()->GetCount(), 25);
  // Row i has to hold the value i, which a row lost or delivered twice at a rowset border would
  // break.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(table->GetRows()->GetItemsI(i)->GetData(0).AsInteger(), i);
}

TEST_P(ADSCommand, AFailingArrayRowIsNamedAndAddsNothingToTheCount) {
  // The engine's count after a failed execution is that of the statement's execution before.
  Run(u"CREATE TABLE T (v INTEGER PRIMARY KEY)");
  Run(u"INSERT INTO T (v) VALUES (2)");
  IPtr<IQXPhysCommand> ins = Command(u"INSERT INTO T (v) VALUES (:v)");
  TQXParam* v = ins->GetParams()->GetItems(0);
  v->SetDataType(TFieldType::ftInteger);
  v->SetArraySize(3);
  // The values are 1, 2 and 3, and 2 is already in the table, so the middle row breaks the primary
  // key.
  for (int i = 0; i < 3; ++i) v->SetAsIntegers(i, i + 1);
  // The start value is no valid row index, so it cannot be taken for a reported one.
  int row = -1;
  try {
    ins->Execute(3, 0, true);
    ADD_FAILURE() << "the second row fails";
  } catch (EQXDBEngineException& e) {
    ASSERT_GT(e.GetErrorCount(), 0);
    row = e.GetErrors(0)->GetRowIndex();
  }
  // Row indexes count from 0, so the second row is reported as 1. The affected count below is 1 as
  // well, but for another reason: only the first row was stored.
  EXPECT_EQ(row, 1);
  EXPECT_EQ(ins->GetRowsAffected(), 1);
  EXPECT_EQ(Rows(u"v = 1"), 1);
  EXPECT_EQ(Rows(u"v = 3"), 0) << "the rows after the failing one do not run";
}

TEST_P(ADSCommand, EachArrayRowTakesTheOutputsOfItsOwnExecution) {
  Control->Get<void (*)(const char*, const char*)>("qxads_register_procedure")("Twice", "SELECT ?1 * 2 AS r");
  IPtr<IQXPhysCommand> cmd = Command(u"EXECUTE PROCEDURE Twice(:a)");
  TQXParams* params = cmd->GetParams();
  params->GetItems(0)->SetDataType(TFieldType::ftInteger);
  cmd->Prepare(String(), true);
  TQXParam* a = params->GetItems(0);
  a->SetDataType(TFieldType::ftInteger);
  // The output parameter is added by hand after Prepare. The array size is set for the whole list
  // only after that, so that it covers r as well as a.
  TQXParam* r = params->Add();
  r->SetName(u"r");
  r->SetParamType(TParamType::ptOutput);
  r->SetDataType(TFieldType::ftInteger);
  params->SetArraySize(3);
  for (int i = 0; i < 3; ++i) a->SetAsIntegers(i, 10 + i);
  cmd->Execute(3, 0, true);
  // The inputs 10, 11 and 12 have to give 20, 22 and 24, each at its own index. Outputs taken only
  // from the last execution would not match.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r->GetAsIntegers(i), 2 * (10 + i)) << i;
}

TEST_P(ADSCommand, KeyColumnsUnderMetaItemsMarkTheTablesPrimaryKey) {
  Run(u"CREATE TABLE K (a INTEGER, ab INTEGER, b VARCHAR(10), c INTEGER, PRIMARY KEY (a, b))");
  Run(u"INSERT INTO K (a, ab, b, c) VALUES (1, 2, 'x', 3)");
  struct TCase {
    const char* Name;
    const char16_t* SQL;
    bool Meta;
    std::vector<bool> InKey;  // per column
  };
  // Column ab is there because its name contains the names of both key columns, a and b: a search
  // for part of a name would mark it wrongly. The first statement also writes A in upper case
  // against the table's lower case.
  const TCase cases[] = {
      {"the table's key, in any case, whole names only", u"SELECT A, ab, b, c FROM K", true, {true, false, true, false}},
      {"without meta items nothing is asked", u"SELECT a, ab, b, c FROM K", false, {false, false, false, false}},
      {"a result of no single table has no key", u"SELECT a, COUNT(*) AS n FROM K GROUP BY a", true, {false, false}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int asked = Control->CallsOf("AdsGetKeyColumn");
    IPtr<IQXPhysCommand> cmd = Command(c.SQL);
    TQXFetchItems items = cmd->GetOptions()->GetFetchOptions()->GetItems();
    // The meta item is either added or taken out explicitly, so the result does not depend on the
    // default fetch items.
    cmd->GetOptions()->GetFetchOptions()->SetItems(c.Meta ? items.Include(TQXFetchItem::fiMeta)
                                                          : items.Exclude(TQXFetchItem::fiMeta));
    std::unique_ptr<TQXDatSTable> table = QXFetch(cmd.Get());
    // K has one row, so the grouped query returns one as well.
    EXPECT_EQ(table->GetRows()->GetCount(), 1);
    ASSERT_EQ(table->GetColumns()->GetCount(), static_cast<int>(c.InKey.size()));
    for (size_t i = 0; i < c.InKey.size(); ++i)
      EXPECT_EQ(table->GetColumns()->GetItemsI(static_cast<int>(i))->GetOptions().Contains(TQXDataOption::coInKey),
                c.InKey[i])
          << i;
    // The grouped query also expects the engine to be asked for a key, so a cursor that has none
    // must leave its columns unmarked and the fetch intact.
    EXPECT_EQ(Control->CallsOf("AdsGetKeyColumn") > asked, c.Meta);
  }
}

TEST_P(ADSCommand, ALockFetchLocksTheRecordsItTakesUntilItsCursorCloses) {
  Run(u"CREATE TABLE T (id INTEGER PRIMARY KEY, v INTEGER)");
  Run(u"INSERT INTO T (id, v) VALUES (1, 10), (2, 20), (3, 30), (4, 40)");
  IPtr<IQXPhysConnection> other = Open();
  // A second connection opens the table directly, because a lock can only be seen from outside the
  // connection that holds it.
  TADSTable theirs(ADS(other)->GetADSConnection(), nullptr);
  theirs.SetTableName("T");
  theirs.Open();
  // Tries to lock the record for the other connection: an exception means somebody else holds it.
  // A lock that succeeds is given back at once, so that the probe does not disturb the next check
  // or the next case.
  auto lockedForThem = [&](UNSIGNED32 ARecord) {
    if (ADSRaised([&] { theirs.Lock(ARecord); })) return true;
    theirs.UnLock(ARecord);
    return false;
  };
  struct TCase {
    const char* Name;
    TQXPhysCommandKind Kind;
    int Locks, Unlocks;  // the engine's calls for the two records taken
  };
  // Only the lock kind leaves records locked. The unlock kind is expected to call the engine's
  // unlock twice and the plain select to call neither.
  const TCase cases[] = {{"lock", TQXPhysCommandKind::skSelectForLock, 2, 0},
                         {"unlock", TQXPhysCommandKind::skSelectForUnLock, 0, 2},
                         {"plain", TQXPhysCommandKind::skSelect, 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int lockCalls = Control->CallsOf("AdsLockRecord"), unlockCalls = Control->CallsOf("AdsUnlockRecord");
    IPtr<IQXPhysCommand> cmd = Command(u"SELECT id, v FROM T ORDER BY id");
    cmd->SetCommandKind(c.Kind);
    // With a rowset of 2, the single fetch below takes the first two of the four records, which
    // leaves record 3 as one the cursor has not reached.
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(2);
    TQXDatSTable table;
    cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    cmd->Fetch(&table, false, true);
    ASSERT_EQ(table.GetRows()->GetCount(), 2);
    EXPECT_EQ(table.GetRows()->GetItemsI(1)->GetData(1).AsInteger(), 20);
    // The call counts are compared before the probes run, since the probes lock and unlock records
    // themselves.
    EXPECT_EQ(Control->CallsOf("AdsLockRecord") - lockCalls, c.Locks);
    EXPECT_EQ(Control->CallsOf("AdsUnlockRecord") - unlockCalls, c.Unlocks);
    EXPECT_EQ(lockedForThem(1), c.Locks > 0);
    EXPECT_EQ(lockedForThem(2), c.Locks > 0);
    EXPECT_FALSE(lockedForThem(3)) << "a record not taken yet stays free";
    cmd->Close();
    EXPECT_FALSE(lockedForThem(1)) << "the closed cursor holds no lock";
  }
  theirs.Close();
  other->Close();
}

TEST_P(ADSCommand, TransactionStatementsInSQLKeepTheLayerInStep) {
  Run(u"CREATE TABLE T (v INTEGER)");
  IPtr<IQXPhysTransaction> tx = Conn->GetTransaction();
  // The transaction is started and ended by SQL text alone, never through the transaction object,
  // whose state has to follow all the same.
  Run(u"BEGIN TRANSACTION");
  EXPECT_TRUE(tx->GetActive());
  Run(u"INSERT INTO T (v) VALUES (1)");
  Run(u"COMMIT");
  EXPECT_FALSE(tx->GetActive());
  EXPECT_EQ(Rows(), 1);
}

TEST_P(ADSCommand, AnAbortFromAnotherThreadStopsALongOpen) {
  // Long enough to be caught, finite should the abort never land.
  IPtr<IQXPhysCommand> cmd = Command(
      u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 50000000) SELECT COUNT(*) FROM c");
  cmd->Prepare(String(), true);
  // The flag is read by one thread while the other writes it, so it has to be atomic.
  std::atomic<bool> done{false};
  std::thread aborter([&] {
    // Until the open ends: an abort before the engine call starts stops nothing.
    while (!done) {
      cmd->AbortJob(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // The code stays 0 if the open ran to its end and becomes -1 for an exception of another class,
  // so a failed comparison tells the two apart.
  int code = 0;
  try {
    cmd->Open(true);
  } catch (EADSNativeException& e) {
    code = e.GetErrors(0)->GetErrorCode();
  } catch (Exception&) {
    code = -1;
  }
  // The handlers above let no library exception out, so the flag is set and the thread joined
  // whether the open failed or not. A thread destroyed while still joinable would end the program.
  done = true;
  aborter.join();
  EXPECT_EQ(code, 7209);
  // The command stays usable.
  cmd->Close();
}

// The build's name becomes the suffix of each test's name, so a failure shows which engine it ran
// on.
INSTANTIATE_TEST_SUITE_P(Builds, ADSCommand, ::testing::ValuesIn(CADSBuilds),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
}  // namespace QuonixTest
