// The Oracle command on the stand-in client: both type maps, every column type fetched into local
// tables, parameters of every type written and read back, rowsets and the one-row fallback, the
// exact fetch, prefetch, a long query aborted from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "RtlDateTime.h"
#include "RtlVarCustom.h"
#include "uQXPhysOracle_Command_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;
using T = TQXDataType;
using A = TQXDataAttribute;
using DT = TOCIVarDataType;

// ---------------------------------------------------------------------------------------------
// Type maps

TEST(OraTypeMap, OracleTypesAsTheLibrarysAndBack) {
  // One direction of the map: an Oracle type with its precision and scale, and what QXOraTypeToQX
  // must make of it. With lists attributes that must be in the result, Without those that must not
  // be.
  struct TCase {
    DT Ora;
    int Prec, Scale;
    T Type;
    int Scaled;  // the library's scale
    std::initializer_list<A> With, Without;
  };
  // The NUMBER rows lie on both sides of the limits 18 and 4 passed below: (10,2) keeps within
  // both and is dtBCD, while (19,0) passes the first and (10,5) the second, so both become
  // dtFmtBCD. For time types the expected scale is the step in milliseconds that the fractional
  // digits leave: none gives 1000, one 100, two 10, and six gives 0, finer than a millisecond.
  const TCase cases[] = {
      {DT::otInteger, 0, 0, T::dtInt32, 0, {A::caSearchable}, {A::caFixedLen}},
      {DT::otNumber, 10, 2, T::dtBCD, 2, {}, {}},
      {DT::otNumber, 19, 0, T::dtFmtBCD, 0, {}, {}},
      {DT::otNumber, 10, 5, T::dtFmtBCD, 5, {}, {}},
      {DT::otChar, 0, 0, T::dtAnsiString, 0, {A::caFixedLen}, {}},
      {DT::otNChar, 0, 0, T::dtWideString, 0, {A::caFixedLen}, {}},
      {DT::otROWID, 0, 0, T::dtAnsiString, 0, {A::caFixedLen, A::caAllowNull, A::caROWID}, {}},
      {DT::otRaw, 0, 0, T::dtByteString, 0, {}, {A::caBlobData}},
      {DT::otDateTime, 0, 0, T::dtDateTime, 1000, {}, {}},
      {DT::otTimeStamp, 0, 0, T::dtDateTimeStamp, 1000, {}, {}},
      {DT::otTimeStamp, 0, 2, T::dtDateTimeStamp, 10, {}, {}},
      {DT::otTimeStamp, 0, 6, T::dtDateTimeStamp, 0, {}, {}},
      {DT::otLong, 0, 0, T::dtMemo, 0, {A::caBlobData}, {A::caSearchable}},
      {DT::otLongRaw, 0, 0, T::dtBlob, 0, {A::caBlobData}, {A::caSearchable}},
      {DT::otCursor, 0, 0, T::dtCursorRef, 0, {A::caAllowNull}, {A::caSearchable}},
      {DT::otBFile, 0, 0, T::dtHBFile, 0, {A::caVolatile, A::caBlobData}, {A::caSearchable}},
      {DT::otIntervalDS, 0, 1, T::dtTimeIntervalDS, 100, {}, {}},
      {DT::otBoolean, 0, 0, T::dtBoolean, 0, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Ora));
    // Several rows share an Oracle type, so the scale is traced too.
    SCOPED_TRACE(c.Scale);
    // Each case goes in with caFixedLen and caBlobData set, whatever its type. The map must
    // therefore take away what does not suit: otInteger loses caFixedLen and otRaw loses
    // caBlobData. caSearchable is not passed in, so where it is expected the map has added it.
    const TQXOraTypeInfo r = QXOraTypeToQX(c.Ora, 10, c.Prec, c.Scale, 18, 4, {A::caFixedLen, A::caBlobData});
    EXPECT_EQ(r.FType, c.Type);
    EXPECT_EQ(r.FScale, c.Scaled);
    for (A a : c.With) EXPECT_TRUE(r.FAttrs.Contains(a)) << static_cast<int>(a);
    for (A a : c.Without) EXPECT_FALSE(r.FAttrs.Contains(a)) << static_cast<int>(a);
  }
  // The other direction, from the library's type to Oracle's. Fixed separates the fixed-length
  // form of a text from the varying one, as dtAnsiString with true gives otChar.
  struct TBack {
    T Type;
    bool Fixed;
    DT Ora;
  };
  // otUnknown stands for a type without an Oracle form. A parameter of such a type is refused with
  // 336, as the test of parameter checks shows for a GUID.
  const TBack back[] = {
      {T::dtInt16, false, DT::otInteger},         {T::dtUInt32, false, DT::otInteger},
      {T::dtInt64, false, DT::otNumber},          {T::dtCurrency, false, DT::otNumber},
      {T::dtExtended, false, DT::otDouble},       {T::dtDate, false, DT::otDateTime},
      {T::dtDateTimeStamp, false, DT::otTimeStamp}, {T::dtAnsiString, true, DT::otChar},
      {T::dtWideString, false, DT::otNString},    {T::dtByteString, false, DT::otRaw},
      {T::dtMemo, false, DT::otLong},             {T::dtXML, false, DT::otNLong},
      {T::dtBlob, false, DT::otLongRaw},          {T::dtGUID, false, DT::otUnknown},
      {T::dtTimeIntervalFull, false, DT::otUnknown},
  };
  for (const TBack& b : back) EXPECT_EQ(QXOraTypeOf(b.Type, b.Fixed, DT::otInteger), b.Ora) << static_cast<int>(b.Type);
  // A Boolean has no fixed Oracle type: it takes the one given as the third argument. The same
  // dtBoolean therefore gives otString here and otInteger on the next line.
  EXPECT_EQ(QXOraTypeOf(T::dtBoolean, false, DT::otString), DT::otString);
  EXPECT_EQ(QXOraTypeOf(T::dtBoolean, false, DT::otInteger), DT::otInteger);
}

// ---------------------------------------------------------------------------------------------
// Columns

TEST_F(OraCommandTest, EveryColumnTypeIsMappedAndFetchedIntoTheLocalTable) {
  // Column and Literal are pasted into the CREATE and INSERT statements as they stand, so a text
  // literal carries its own quotes.
  struct TCase {
    const char* Name;
    const char16_t* Column;
    const char16_t* Literal;
    T Type;
    const char16_t* Text;  // the value as text, when that shows it
  };
  // Where Text is null only the column's type and the NULL row are checked here; the exact values
  // of dates, time stamps and bytes are compared in the next test.
  const TCase cases[] = {
      {"number(10)", u"NUMBER(10)", u"-2147483648", T::dtBCD, u"-2147483648"},
      {"number(12,2)", u"NUMBER(12,2)", u"1234567890.12", T::dtBCD, u"1234567890.12"},
      {"binary_double", u"BINARY_DOUBLE", u"1.25e300", T::dtDouble, u"1.25E300"},
      {"binary_float", u"BINARY_FLOAT", u"0.5", T::dtSingle, u"0.5"},
      // The session's client set is Unicode: its texts are national.
      {"varchar2 of UTF-8", u"VARCHAR2(20)", u"'Zürich €'", T::dtWideString, u"Zürich €"},
      {"nvarchar2", u"NVARCHAR2(10)", u"'\U0001F600é'", T::dtWideString, u"\U0001F600é"},
      {"char trimmed", u"CHAR(8)", u"'ab'", T::dtWideString, u"ab"},
      {"raw", u"RAW(4)", u"x'01000304'", T::dtByteString, nullptr},
      {"date", u"DATE", u"'2026-02-28 10:11:12'", T::dtDateTime, nullptr},
      {"timestamp", u"TIMESTAMP(6)", u"'2026-12-19 13:14:15.250000000'", T::dtDateTimeStamp, nullptr},
      {"long", u"LONG", u"'long text €'", T::dtWideMemo, u"long text €"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Run(String(u"CREATE TABLE v (id NUMBER(5), x ") + c.Column + u")");
    Run(String(u"INSERT INTO v VALUES (1, ") + c.Literal + u")");
    Run(u"INSERT INTO v VALUES (2, NULL)");
    // The order by id fixes the rows: index 0 holds the literal and index 1 the NULL.
    std::unique_ptr<TQXDatSTable> table = Query(u"SELECT x FROM v ORDER BY id");
    ASSERT_EQ(table->GetRows()->GetCount(), 2);
    // The type comes from describing the column, so it must hold whatever the rows contain.
    EXPECT_EQ(table->GetColumns()->GetItemsI(0)->GetDataType(), c.Type);
    if (c.Text) {
      EXPECT_EQ(Utf8Encode(VarToStr(table->GetRows()->GetItemsI(0)->GetData(0))), Utf8Encode(c.Text));
    }
    EXPECT_TRUE(VarIsNull(table->GetRows()->GetItemsI(1)->GetData(0)));
    // The next case creates a table of the same name with another column type.
    Run(u"DROP TABLE v");
  }
}

// Reads the three types whose text form would hide a loss: the date is compared as its number, the
// time stamp field by field and the bytes with their length.
TEST_F(OraCommandTest, DatesTimeStampsAndBytesComeBackExact) {
  Run(u"CREATE TABLE v (d DATE, s TIMESTAMP(3), r RAW(4))");
  // The RAW value begins with a zero byte and has another in the middle, so a fetch that treated
  // it as a zero-terminated text would lose bytes.
  Run(u"INSERT INTO v VALUES ('2026-02-28 23:59:58', '2040-02-29 01:02:03.125000000', x'00FF0027')");
  std::unique_ptr<TQXDatSTable> table = Query(u"SELECT d, s, r FROM v");
  ASSERT_EQ(table->GetRows()->GetCount(), 1);
  TQXDatSRow* row = table->GetRows()->GetItemsI(0);
  EXPECT_EQ(row->GetData(0).AsDateTime().Value, EncodeDateTime(2026, 2, 28, 23, 59, 58, 0).Value);
  const TSQLTimeStamp stamp = VarToSQLTimeStamp(row->GetData(1));
  EXPECT_EQ(stamp.Year, 2040);
  EXPECT_EQ(stamp.Day, 29);
  EXPECT_EQ(stamp.Second, 3);
  // Fractions counts milliseconds here: the stored .125000000 comes back as 125, which
  // TIMESTAMP(3) can hold in full.
  EXPECT_EQ(stamp.Fractions, 125u);
  // The length 4 is needed: built from the literal alone, the string would end at its first zero
  // byte and be empty.
  EXPECT_EQ(Bytes(row, 2), std::string("\x00\xFF\x00\x27", 4));
}

// ---------------------------------------------------------------------------------------------
// Parameters

TEST_F(OraCommandTest, ParametersOfEveryTypeRoundTripThroughClientAndDriver) {
  // Braces zero the fields not set below. The date is a leap day, so a wrong calendar step in
  // either direction would show.
  TSQLTimeStamp stamp{};
  stamp.Year = 2040;
  stamp.Month = 2;
  stamp.Day = 29;
  stamp.Hour = 23;
  stamp.Minute = 59;
  stamp.Second = 58;
  stamp.Fractions = 125;
  // The last text of each case is what the server's file must hold, read past the driver by the
  // second function below. The time stamp's 125 milliseconds are stored as .125000000, and bytes
  // appear in hex. The smallest integer is written as -2147483647 - 1 because 2147483648 does not
  // fit an int before the minus is applied.
  const std::vector<TQXTestRoundTrip> cases = {
      {"integer min", u"NUMBER(10)", F::ftInteger, Variant(int32_t{-2147483647 - 1}), "-2147483648"},
      {"bcd of 12 digits", u"NUMBER(12,2)", F::ftFMTBcd, VarFMTBcdCreate(u"-1234567890.12"), "-1234567890.12"},
      {"double of 17 digits", u"BINARY_DOUBLE", F::ftFloat, Variant(0.1 + 0.2), "0.30000000000000004"},
      {"double near the top", u"BINARY_DOUBLE", F::ftFloat, Variant(-1.5e300), "-1.5e+300"},
      {"first date", u"DATE", F::ftDateTime, Variant(EncodeDate(1, 1, 1)), "0001-01-01 00:00:00"},
      {"last date", u"DATE", F::ftDateTime, Variant(EncodeDateTime(9999, 12, 31, 23, 59, 59, 0)),
       "9999-12-31 23:59:59"},
      {"time stamp", u"TIMESTAMP(3)", F::ftTimeStamp, VarSQLTimeStampCreate(stamp), "2040-02-29 23:59:58.125000000"},
      {"varchar2 of UTF-8", u"VARCHAR2(20)", F::ftString, Variant(String(u"Zürich €")), "Zürich €"},
      {"nvarchar2 of 4-byte characters", u"NVARCHAR2(10)", F::ftWideString,
       Variant(String(u"\U0001F600a\U0001D11E\u00e9")), "\xF0\x9F\x98\x80" "a\xF0\x9D\x84\x9E\xC3\xA9"},
      {"raw with zeros", u"RAW(5)", F::ftVarBytes, VarArrayFromBytes(TBytes{0x00, 0xFF, 0x00, 0x27, 0x5C}),
       "00FF00275C"},
  };
  // The stand-in keeps numbers as SQLite's doubles: all their digits only where a double is meant.
  int digits = 15;
  // The two functions make the table for a column type and read a stored value back by its id.
  // They share digits by reference: the first sets it for the column and the second uses it, so
  // the table must be made before its values are read.
  QXTestRoundTrips(
      Conn.Get(), cases,
      [&](const char16_t* AColumn) {
        // With 17 digits 0.1 + 0.2 reads 0.30000000000000004; with 15 it would read 0.3 and hide a
        // lost bit.
        digits = String(AColumn) == u"BINARY_DOUBLE" ? 17 : 15;
        // IF EXISTS covers the first case, which finds no table to drop.
        Raw("DROP TABLE IF EXISTS rt");
        Run(u"CREATE TABLE rt (id NUMBER(5) PRIMARY KEY, x " + String(AColumn) + u")");
      },
      [&](int AId) { return RawValue("SELECT " + RawText("x", digits) + " FROM rt WHERE id = " + std::to_string(AId)); });
}

}  // namespace
}  // namespace QuonixTest

namespace QuonixTest {
namespace {

// ---------------------------------------------------------------------------------------------
// Parameter checks

TEST_F(OraCommandTest, ParametersWithoutATypeOrOfATypeWithoutOracleFormAreRefused) {
  Run(u"CREATE TABLE p (x VARCHAR2(40))");
  // Code is the number of the driver's error that the execution must end with.
  struct TCase {
    const char* Name;
    F Type;
    int Code;
  };
  const TCase cases[] = {
      {"no type", F::ftUnknown, 335},
      {"a GUID has no Oracle type", F::ftGuid, 336},
      {"fixed bytes have none either", F::ftBytes, 336},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO p VALUES (:x)");
    // Without a type the parameter is left as the command made it from the text, which is the
    // state that gives 335.
    if (c.Type != F::ftUnknown) cmd->GetParams()->ParamByName(u"X")->SetDataType(c.Type);
    EXPECT_EQ(QXCode([&] { cmd->Execute(1, 0, true); }), c.Code);
  }
  // A type changed after the bind: 338, nothing written.
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO p VALUES (:x)");
  // The parameter is bound as a text first, so that the change to an integer further down meets an
  // existing bind.
  TQXParam* x = cmd->GetParams()->ParamByName(u"X");
  x->SetDataType(F::ftString);
  x->SetAsString(u"one");
  cmd->Execute(1, 0, true);
  // The first run made the parameters again from the text: the one bound is the new one.
  x = cmd->GetParams()->ParamByName(u"X");
  x->SetDataType(F::ftInteger);
  x->SetAsInteger(2);
  EXPECT_EQ(QXCode([&] { cmd->Execute(1, 0, true); }), 338);
  // The one row is the first run's; the refused second run added none.
  EXPECT_EQ(RawCount("p"), 1);
}

// The two names differ only in their 37th character, so cutting both to thirty would make them one
// placeholder and lose one of the values.
TEST_F(OraCommandTest, LongParameterNamesGetDistinctPlaceholdersOfThirtyCharacters) {
  Run(u"CREATE TABLE p (a NUMBER(5), b NUMBER(5))");
  const String longA = u"a_parameter_name_longer_than_thirty_1";
  const String longB = u"a_parameter_name_longer_than_thirty_2";
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO p VALUES (:" + longA + u", :" + longB + u")");
  TQXParams* params = cmd->GetParams();
  params->ParamByName(longA)->SetAsInteger(1);
  params->ParamByName(longB)->SetAsInteger(2);
  cmd->Execute(1, 0, true);
  // Each value must reach its own column: mixed-up binds would give 2,1.
  EXPECT_EQ(RawValue("SELECT a || ',' || b FROM p").value_or("NULL"), "1,2");
  // The last bind is that of the second name. Its placeholder is 30 characters long with the
  // colon: the name is cut to A_PARAMETER_NAME_LONGER_THA and a suffix keeps it distinct.
  const std::string bind = Scene.Control.LastDetail("OCIBindByName");
  EXPECT_NE(bind.find(":A_PARAMETER_NAME_LONGER_THA_2"), std::string::npos) << bind;
}

TEST_F(OraCommandTest, BooleansAreBoundInTheConnectionsFormat) {
  struct TCase {
    const char16_t* Format;  // the BooleanFormat parameter, none for the default
    const char* True;
  };
  const TCase cases[] = {{nullptr, "1"}, {u"Integer", "1"}, {u"String", "T"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Format ? Utf8Encode(c.Format) : "default");
    // The format is a parameter of the connection, so each case needs a connection of its own
    // rather than the fixture's.
    IPtr<IQXPhysConnection> conn =
        Scene.Make(String(u"Database=scott/tiger@orcl") + (c.Format ? u";BooleanFormat=" + String(c.Format) : u""));
    conn->Open();
    QXRun(conn.Get(), u"CREATE TABLE b (x VARCHAR2(10))");
    IPtr<IQXPhysCommand> cmd = QXCommand(conn.Get(), u"INSERT INTO b VALUES (:x)");
    cmd->GetParams()->ParamByName(u"X")->SetAsBoolean(true);
    cmd->Execute(1, 0, true);
    // The column is a VARCHAR2, so the text it stores shows the form that was bound: 1 for a
    // number, T for a text.
    EXPECT_EQ(RawValue("SELECT x FROM b").value_or("NULL"), c.True);
    // The connections share one server file, so the table must be gone before the next case
    // creates it.
    QXRun(conn.Get(), u"DROP TABLE b");
  }
}

// ---------------------------------------------------------------------------------------------
// Fetch

class OraFetchTest : public OraCommandTest {
 protected:
  void SetUp() override {
    OraCommandTest::SetUp();
    // The table is made and filled in the test's own session, and so is committed before the
    // driver's connection reads it.
    Raw("CREATE TABLE f (id NUMBER(5), a VARCHAR2(10), b VARCHAR2(10), c VARCHAR2(10), l LONG)");
    std::string values;
    // Builds one list for a single INSERT: (1, 'a1', 'b', 'c', 'l'),(2, 'a2', and so on up to 120,
    // a comma before each row but the first.
    for (int i = 1; i <= 120; ++i)
      values += (i > 1 ? "," : "") + std::string("(") + std::to_string(i) + ", 'a" + std::to_string(i) + "', 'b', 'c', 'l')";
    Raw("INSERT INTO f VALUES " + values);
  }
  // How many fetch calls a query took, and the rows each asked for at the last one.
  int FetchCalls(const String& ASQL, int ARowsetSize, int& ARows, std::string& ALast) {
    IPtr<IQXPhysCommand> cmd = Command(ASQL);
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(ARowsetSize);
    const int before = Scene.Control.CallsOf("OCIStmtFetch");
    ARows = Fetch(cmd.Get())->GetRows()->GetCount();
    // The detail belongs to the last fetch call, and its first word, up to the first blank, is the
    // row count asked for, such as nrows=50.
    const std::string detail = Scene.Control.LastDetail("OCIStmtFetch");
    ALast = detail.substr(0, detail.find(' '));
    return Scene.Control.CallsOf("OCIStmtFetch") - before;
  }
};

TEST_F(OraFetchTest, RowsComeInArraysOfTheRowsetSizeUnlessNationalTextsForbid) {
  // Calls includes the call that meets the end of the rows. By fifties, 120 rows take 50, 50 and
  // 20, and the short third call ends the fetch: 3. One by one they take 120 calls and one more
  // that finds nothing: 121.
  struct TCase {
    const char* Name;
    const char16_t* SQL;
    const char* Asked;  // the rows a fetch asks for
    int Calls;          // for the 120 rows at a rowset of 50; 0: one at least per row
  };
  const TCase cases[] = {
      {"numbers and two national texts: arrays of 50", u"SELECT id, a, b FROM f ORDER BY id", "nrows=50", 3},
      {"three national texts: one row a call", u"SELECT id, a, b, c FROM f ORDER BY id", "nrows=1", 121},
      // The LONG's pieces come in calls of their own.
      {"a national text beside a LONG: one row a call", u"SELECT id, a, l FROM f ORDER BY id", "nrows=1", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int rows = 0;
    std::string asked;
    const int calls = FetchCalls(c.SQL, 50, rows, asked);
    EXPECT_EQ(asked, c.Asked);
    // With a LONG the exact number also depends on its pieces, so only the lower bound of one call
    // per row is checked.
    if (c.Calls > 0)
      EXPECT_EQ(calls, c.Calls);
    else
      EXPECT_GE(calls, 120);
    EXPECT_EQ(rows, 120);
  }
  // Each row is its own, in order, also across batches.
  std::unique_ptr<TQXDatSTable> table = Query(u"SELECT id, a FROM f ORDER BY id");
  ASSERT_EQ(table->GetRows()->GetCount(), 120);
  // Row i must hold the id i + 1 and the text made from it: index 49 gives 50 and a50. A batch
  // copied twice or out of order would break this.
  for (int i : {0, 49, 50, 99, 119}) {
    EXPECT_EQ(table->GetRows()->GetItemsI(i)->GetData(0).AsInteger(), i + 1);
    EXPECT_EQ(Utf8Encode(VarToStr(table->GetRows()->GetItemsI(i)->GetData(1))), "a" + std::to_string(i + 1));
  }
}

TEST_F(OraFetchTest, PrefetchIsTheRowsetSizeAndOneMoreForAnExactFetch) {
  for (bool exact : {false, true}) {
    SCOPED_TRACE(exact);
    IPtr<IQXPhysCommand> cmd = Command(exact ? u"SELECT id FROM f WHERE id = 7" : u"SELECT id FROM f");
    TQXFetchOptions* fetch = cmd->GetOptions()->GetFetchOptions();
    fetch->SetRowsetSize(30);
    // The rowset size of 30 stays set for the exact fetch as well, so the 2 expected below shows
    // that the exact mode overrides it. One row beyond RecsMax is enough to tell that there are
    // too many.
    if (exact) {
      fetch->SetMode(TQXFetchMode::fmExactRecsMax);
      fetch->SetRecsMax(1);
    }
    Fetch(cmd.Get());
    // An exact fetch of one row fetches two at most.
    ASSERT_NE(Ora(cmd)->GetCliObj(), nullptr);
    // The prefetch is read from the statement handle after the fetch, when the command has set it
    // up.
    EXPECT_EQ(static_cast<TOCIStatement*>(Ora(cmd)->GetCliObj())->GetPREFETCH_ROWS(), exact ? 2u : 30u);
  }
}

// RecsMax is the exact number wanted in this mode, not an upper limit: no row fails just as two
// rows do.
TEST_F(OraFetchTest, AnExactFetchOfNoneOrTwoRowsFailsWith312) {
  struct TCase {
    const char16_t* SQL;
    int Code;
  };
  const TCase cases[] = {{u"SELECT id FROM f WHERE id = 7", 0},
                         {u"SELECT id FROM f WHERE id = 0", 312},
                         {u"SELECT id FROM f WHERE id IN (7, 8)", 312}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.SQL));
    IPtr<IQXPhysCommand> cmd = Command(c.SQL);
    TQXFetchOptions* fetch = cmd->GetOptions()->GetFetchOptions();
    fetch->SetMode(TQXFetchMode::fmExactRecsMax);
    fetch->SetRecsMax(1);
    // The table is defined and the cursor opened outside QXCode, so an error there fails the test
    // at once and only the fetch may give 312.
    auto table = std::make_unique<TQXDatSTable>();
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    EXPECT_EQ(QXCode([&] { cmd->Fetch(table.get(), false, true); }), c.Code);
    // A failed exact fetch leaves the table empty, also when two rows were found.
    EXPECT_EQ(table->GetRows()->GetCount(), c.Code == 0 ? 1 : 0);
  }
}

TEST_F(OraCommandTest, ALongCallIsAbortedFromAnotherThread) {
  IPtr<IQXPhysCommand> cmd = Command(u"BEGIN DBMS_LOCK.SLEEP(60); END;");
  std::thread aborter([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Scene.Control.Sleeping() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cmd->AbortJob(true);
  });
  const auto start = std::chrono::steady_clock::now();
  // The start value differs from the expected one, so a call that simply ends without an exception
  // fails the check.
  TQXCommandExceptionKind kind = TQXCommandExceptionKind::ekOther;
  try {
    cmd->Execute(1, 0, true);
  } catch (EQXDBEngineException& e) {
    kind = e.GetKind();
  }
  // The thread uses cmd and must have ended before cmd goes out of scope; a thread still joinable
  // when destroyed would end the program.
  aborter.join();
  EXPECT_EQ(kind, TQXCommandExceptionKind::ekCmdAborted);
  // The limit lies between the aborter's deadline of 30 seconds and the sleep of 60, so only a
  // call that was really cut short keeps it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
  // The session goes on.
  Run(u"CREATE TABLE after_abort (x NUMBER(1))");
  EXPECT_EQ(RawCount("after_abort"), 0);
}

}  // namespace
}  // namespace QuonixTest

namespace QuonixTest {
namespace {

// ---------------------------------------------------------------------------------------------
// Blocks, checks after an execution, the implicit transaction

TEST_F(OraCommandTest, ABlockTakesInputsAndGivesOutputsThroughItsBinds) {
  struct TCase {
    const char* Name;
    F Type;
    Variant In;
  };
  const TCase cases[] = {
      {"integer", F::ftInteger, Variant(-42)},
      {"text", F::ftWideString, Variant(String(u"Zürich €"))},
      {"null", F::ftInteger, Variant::Null()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysCommand> cmd = Command(u"BEGIN :y := :x; END;");
    TQXParams* params = cmd->GetParams();
    TQXParam* x = params->ParamByName(u"X");
    TQXParam* y = params->ParamByName(u"Y");
    x->SetDataType(c.Type);
    x->SetParamType(TParamType::ptInput);
    y->SetDataType(c.Type);
    y->SetParamType(TParamType::ptOutput);
    // An output has no value to be sized by when it is bound; 40 leaves room for the text of eight
    // characters.
    y->SetSize(40);
    x->SetAsVariant(c.In);
    cmd->Execute(1, 0, true);
    // The parameter is looked up again because an execution can make the parameters anew, which
    // would leave the earlier pointer out of date.
    y = cmd->GetParams()->ParamByName(u"Y");
    if (VarIsNull(c.In))
      EXPECT_TRUE(y->GetIsNull());
    else
      EXPECT_EQ(Utf8Encode(y->GetAsString()), Utf8Encode(VarToStr(c.In)));
  }
}

TEST_F(OraCommandTest, AlterSessionChangesTheSchemaAndDMLBringsTheServerOutput) {
  // The name is given in small letters and read back in capitals. The second statement restores
  // the schema of the login for the rest of the test.
  Run(u"ALTER SESSION SET CURRENT_SCHEMA = hr");
  EXPECT_EQ(Utf8Encode(Conn->GetCurrentSchema()), "HR");
  Run(u"ALTER SESSION SET CURRENT_SCHEMA = scott");
  EXPECT_EQ(Utf8Encode(Conn->GetCurrentSchema()), "SCOTT");

  Run(u"CREATE TABLE o (x NUMBER(5))");
  TopOptions(Conn)->SetServerOutput(true);
  TQXPhysOracleConnection* ora = TOraDriverScene::Ora(Conn);
  ora->UpdateServerOutput();
  struct TCase {
    const char16_t* SQL;
    bool Collects;
  };
  const TCase cases[] = {{u"INSERT INTO o VALUES (1)", true}, {u"SELECT x FROM o", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.SQL));
    // A line is put into the session's output before each statement, so that what differs
    // afterwards is only whether the statement collected it.
    ASSERT_EQ(Scene.Control.PutOutput(Scene.Svc(Conn), "a line"), 0);
    IPtr<IQXPhysCommand> cmd = Command(c.SQL);
    if (c.Collects)
      cmd->Execute(1, 0, true);
    else
      Fetch(cmd.Get());
    EQXDBEngineException* info = ora->GetEnv()->GetError()->GetInfo();
    // The information is absent or empty when nothing was collected, so both are ruled out before
    // the first message is read.
    const bool collected = info && info->GetErrorCount() > 0 && info->GetErrors(0)->GetMessage() == u"a line";
    EXPECT_EQ(collected, c.Collects);
    // The line left waiting goes with the next DML.
    Run(u"DELETE FROM o WHERE x = 0");
  }
}

TEST_F(OraCommandTest, DMLOutsideATransactionStartsOneImplicitlyButSelectAndFailuresDoNot) {
  // NOT NULL is there to make the insert of NULL below fail on the server.
  Run(u"CREATE TABLE i (x NUMBER(5) NOT NULL)");
  IPtr<IQXPhysTransaction> tx = Conn->GetTransaction();
  struct TCase {
    const char16_t* SQL;
    bool Query, Fails, Starts;
  };
  const TCase cases[] = {
      {u"SELECT x FROM i", true, false, false},
      {u"INSERT INTO i VALUES (NULL)", false, true, false},
      {u"INSERT INTO i VALUES (1)", false, false, true},
      {u"UPDATE i SET x = 2", false, false, true},
      {u"DELETE FROM i", false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.SQL));
    // Each case has to begin outside a transaction, or an active one at the end would prove
    // nothing about its command.
    ASSERT_FALSE(tx->GetActive());
    // Automatic stops held off while the session commits by itself: nothing starts a
    // transaction before the command.
    tx->LockAutoStop();
    IPtr<IQXPhysCommand> cmd = Command(c.SQL);
    if (c.Query)
      Fetch(cmd.Get());
    else
      EXPECT_EQ(QXCode([&] { cmd->Execute(1, 0, true); }) != 0, c.Fails);
    // A failed insert is checked here too: it must leave no transaction open behind it.
    EXPECT_EQ(tx->GetActive(), c.Starts);
    // Ends the transaction that the case started, so that the next one finds none active.
    if (tx->GetActive()) tx->Rollback();
    tx->UnlockAutoStop(false, false);
  }
}

}  // namespace
}  // namespace QuonixTest

namespace QuonixTest {
namespace {

// ---------------------------------------------------------------------------------------------
// Metadata rows

// The index-fields query the dialect generates, answered by the stand-in with rows of our own: a
// column, a function-based index's quoted column expression, and an expression that is no name.
TEST_F(OraCommandTest, IndexFieldRowsAreNumberedAndNameTheExpressionsUnquoted) {
  const auto fetch = [&](TQXDatSTable* ATable) {
    QXFetchMetaInfo(Conn.Get(), TQXPhysMetaInfoKind::mkIndexFields, u"T", u"T_I", String(), ATable);
  };
  // The query's text as the statement was prepared with it (the dictionary is not there yet).
  TQXDatSTable first;
  // This first attempt is meant to fail. The statement is still recorded when it is prepared, and
  // that gives the exact text to register an answer for.
  EXPECT_NE(QXCode([&] { fetch(&first); }), 0);
  const std::string prepared = Scene.Control.LastDetail("OCIStmtPrepare");
  // The 5 is the length of text=, so the query begins right after it. Its end is searched from the
  // back, so the same words inside the query would not cut it short.
  const size_t from = prepared.find("text=") + 5;
  const std::string text = prepared.substr(from, prepared.rfind(" language=") - from);
  ASSERT_NE(text.find("IND_COLUMNS"), std::string::npos) << text;
  // The answer is tied to the query's text, so it has to be added before the second fetch. RECNO
  // is 0 in all its rows: the numbers 1 to 3 expected below can only come from the driver.
  ASSERT_EQ(Scene.Control.AddAnswer(
                text.c_str(),
                // The stand-in sizes a column by its first row's value.
                "SELECT 0 AS RECNO, NULL AS CATALOG_NAME, 'SCOTT' AS SCHEMA_NAME, 'T' AS TABLE_NAME, 'T_I' AS "
                "INDEX_NAME, 'SYS_NC00003$' AS COLUMN_NAME, 1 AS COLUMN_POSITION, 'A' AS SORT_ORDER, NULL AS FILTER, "
                "'UPPER(\"NAME\")' AS COLUMN_EXPRESSION "
                "UNION ALL SELECT 0, NULL, 'SCOTT', 'T', 'T_I', 'ID', 2, 'D', NULL, NULL "
                "UNION ALL SELECT 0, NULL, 'SCOTT', 'T', 'T_I', 'SYS_NC00004$', 3, 'A', NULL, '\"NAME\"'"),
            0);
  TQXDatSTable table;
  fetch(&table);
  ASSERT_EQ(table.GetRows()->GetCount(), 3);
  const int name = table.GetColumns()->IndexOfName(u"COLUMN_NAME");
  // An expression replaces the system's column name. UPPER("NAME") keeps its quotes because they
  // are only a part of it, "NAME" is a quoted name as a whole and loses them, and ID has no
  // expression and stays.
  const char* names[] = {"UPPER(\"NAME\")", "ID", "NAME"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TQXDatSRow* row = table.GetRows()->GetItemsI(i);
    EXPECT_EQ(row->GetData(0).AsInteger(), i + 1);
    EXPECT_EQ(Utf8Encode(VarToStr(row->GetData(name))), names[i]);
  }
}

}  // namespace
}  // namespace QuonixTest

namespace QuonixTest {
namespace {

TEST_F(OraCommandTest, NonASCIITextRoundTripsInEveryClientSet) {
  struct TCase {
    const char16_t* Set;  // the CharacterSet parameter, none for the session's default
    const char16_t* Text;
  };
  // The single-byte set gets a text of its own: ISO 8859-1 has neither the euro sign nor the
  // emoji, so these could not come back from it.
  const TCase cases[] = {
      {nullptr, u"Zürich € \U0001F600"},
      {u"AL32UTF8", u"Zürich € \U0001F600"},
      {u"WE8ISO8859P1", u"Zürich çà"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Set ? Utf8Encode(c.Set) : "default");
    IPtr<IQXPhysConnection> conn =
        Scene.Make(String(u"Database=scott/tiger@orcl") + (c.Set ? u";CharacterSet=" + String(c.Set) : u""));
    TQXFetchOptions* fetch = conn->GetOptions()->GetFetchOptions();
    fetch->SetItems(fetch->GetItems().Exclude(TQXFetchItem::fiMeta));
    conn->Open();
    QXRun(conn.Get(), u"CREATE TABLE cs (a VARCHAR2(40), w NVARCHAR2(40))");
    IPtr<IQXPhysCommand> cmd = QXCommand(conn.Get(), u"INSERT INTO cs VALUES (:a, :w)");
    // The same text goes once as a plain string and once as a wide one, so both ways of binding
    // are tried with each client set.
    cmd->GetParams()->ParamByName(u"A")->SetAsString(c.Text);
    cmd->GetParams()->ParamByName(u"W")->SetAsWideString(c.Text);
    cmd->Execute(1, 0, true);
    // The command is a temporary that lives until the end of this statement, long enough for the
    // fetch; the table outlives it.
    std::unique_ptr<TQXDatSTable> table = QXFetch(QXCommand(conn.Get(), u"SELECT a, w FROM cs").Get());
    ASSERT_EQ(table->GetRows()->GetCount(), 1);
    for (int col : {0, 1}) EXPECT_EQ(Utf8Encode(VarToStr(table->GetRows()->GetItemsI(0)->GetData(col))), Utf8Encode(c.Text));
    QXRun(conn.Get(), u"DROP TABLE cs");
    conn->Close();
  }
}

}  // namespace
}  // namespace QuonixTest

namespace QuonixTest {
namespace {

TEST_F(OraFetchTest, RowWindowsComeFromTheServer) {
  struct TCase {
    int Skip, Max;
    int First, Count;
  };
  // The ids run from 1 to 120, so skipping 10 makes 11 the first. The last two windows reach past
  // the end: after 115 only 116 to 120 are left, five of the ten asked for, and after 120 there is
  // no row, so First is not checked.
  const TCase cases[] = {{0, 5, 1, 5}, {10, 5, 11, 5}, {115, 10, 116, 5}, {120, 5, 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Skip) + "+" + std::to_string(c.Max));
    IPtr<IQXPhysCommand> cmd = Command(u"SELECT id FROM f ORDER BY id");
    TQXFetchOptions* fetch = cmd->GetOptions()->GetFetchOptions();
    // Both limits are set before the fetch prepares the statement, since the window becomes part
    // of its text.
    fetch->SetRecsSkip(c.Skip);
    fetch->SetRecsMax(c.Max);
    std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
    ASSERT_EQ(table->GetRows()->GetCount(), c.Count);
    if (c.Count > 0) {
      EXPECT_EQ(table->GetRows()->GetItemsI(0)->GetData(0).AsInteger(), c.First);
    }
    // The window is the server's: the statement asked for no more rows than it holds.
    EXPECT_NE(Scene.Control.LastDetail("OCIStmtPrepare").find("ROWNUM"), std::string::npos);
  }
}

}  // namespace
}  // namespace QuonixTest
