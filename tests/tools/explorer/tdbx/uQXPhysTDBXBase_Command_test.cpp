// The bridge's command over the stand-in framework: statements on the SQLite backend (open,
// array execution, every storable type there and back) and scripted results for what SQLite
// cannot give (declared sizes that lie, BCD, currency, subtypes, several result sets, cursors,
// nested rows, failures inside a row).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "../../../drivers/uQXTestCode_fixture.h"
#include "../../../drivers/uQXTestCommand_fixture.h"
#include "../../../drivers/uQXTestTempFolder_fixture.h"
#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "dbx4_standin.h"
#include "uQXPhysTDBX.h"
#include "uQXTestTDBX_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using T = TQXDataType;
using A = TQXDataAttribute;

// Opening runs the statement even when it yields no rows. The command falls back to csPrepared
// instead of staying open, and no reader is kept, so a caller must check the state before
// fetching.
TEST_F(TDBXCommandTest, AStatementWithoutAResultSetOpensNoCursor) {
  SQLite();
  QXRun(FConn.Get(), u"CREATE TABLE t(id INTEGER)");
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO t VALUES (1)");
  cmd->Open(true);
  EXPECT_EQ(cmd->GetState(), TQXPhysCommandState::csPrepared);
  EXPECT_EQ(Obj(cmd.Get())->GetReaderCount(), 0);
  // The single row shows that Open did execute the INSERT, and executed it once. A second run
  // would leave two rows.
  EXPECT_EQ(QXFetch(Command(u"SELECT id FROM t").Get())->GetRows()->GetCount(), 1);
}

// The bridge executes an array as one statement per row, binding both parameters again for each.
// Execute(3, 0, true) takes the row count and the starting offset, so rows 0, 1 and 2 run in that
// order and stop at the first failure.
TEST_F(TDBXCommandTest, ArrayRowsRunOneByOneAndAFailingRowCarriesItsIndex) {
  SQLite();
  QXRun(FConn.Get(), u"CREATE TABLE t(id INTEGER, tag VARCHAR(10))");
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO t VALUES (:id, :tag)");
  TQXParams* params = cmd->GetParams();
  // A scalar parameter is bound with its value for the first row only.
  params->GetItems(1)->SetArrayType(TQXParamArrayType::atScalar);
  // The size covers the whole collection, so it is set after the second parameter has been marked
  // scalar. That parameter then holds a single value while :id holds three.
  params->SetArraySize(3);
  params->GetItems(0)->SetDataType(TFieldType::ftInteger);
  // The ids are 10, 11 and 12, one for each array row.
  for (int i = 0; i < 3; ++i) params->GetItems(0)->SetAsIntegers(i, 10 + i);
  params->GetItems(1)->SetAsStrings(0, u"x");
  cmd->Execute(3, 0, true);
  EXPECT_EQ(cmd->GetRowsAffected(), 3);
  const std::vector<std::string> binds = Binds();
  // Three rows of two parameters give six bind lines, in row order: the even indexes are :id and
  // the odd ones :tag. The count is asserted because the checks below index into the vector.
  ASSERT_EQ(binds.size(), 6u);
  EXPECT_NE(binds[1].find("= x"), std::string::npos) << binds[1];
  EXPECT_NE(binds[3].find("= NULL"), std::string::npos) << binds[3];
  EXPECT_NE(binds[5].find("= NULL"), std::string::npos) << binds[5];

  // The second row fails: its index is in the error, the third row never runs.
  Control<int (*)(const char*, int, int, const char*)>("qxdbx_inject")("ExecuteQuery", 2, 19, "constraint failed");
  // The bind counter runs on across executions, so only the difference from this point tells how
  // many binds the failing run made. The injected failure counts calls from when it was set: the
  // three successful executions above do not use it up.
  const int before = Control<int (*)()>("qxdbx_bind_count")();
  try {
    cmd->Execute(3, 0, true);
    // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
    FAIL() << "the second row should fail";
  } catch (EQXDBEngineException& e) {
    ASSERT_GE(e.GetErrorCount(), 1);
    // Row indexes are zero-based: the second execution is row 1.
    EXPECT_EQ(e.GetErrors(0)->GetRowIndex(), 1);
  }
  // Row 0 binds two parameters and succeeds, and row 1 binds two and fails, which makes four. Six
  // would mean that the run went on to row 2 after the error.
  EXPECT_EQ(Control<int (*)()>("qxdbx_bind_count")() - before, 4) << "two executions of two parameters";
}

// Every type the SQLite backend stores goes in as a parameter and comes back equal, and NULL stays NULL.
TEST_F(TDBXCommandTest, EveryStorableTypeRoundTripsThroughSQLite) {
  SQLite();
  struct TCase {
    const char* Name;
    const char16_t* Column;
    std::function<void(TQXParam*)> Set;
    Variant Expected;
  };
  // The numeric case captures this value by reference, so it has to outlive the loop over the
  // cases.
  TBcd bcd;
  // The length counts every character of the text, the separator included: five digits, the point
  // and three digits make 9.
  QXStr2BCD("12345.678", 9, bcd, '.');
  // Each case pairs a column type with the setter that fills the parameter and the value expected
  // back. The byte strings pass their length explicitly because they hold a zero byte, at which a
  // plain C string would end. The numeric is expected as text, so it is compared by its printed
  // digits and not by its variant type.
  const TCase cases[] = {
      {"boolean", u"BOOLEAN", [](TQXParam* p) { p->SetAsBoolean(true); }, Variant(true)},
      {"smallint", u"SMALLINT", [](TQXParam* p) { p->SetAsSmallInt(-1234); }, Variant(-1234)},
      {"int", u"INT", [](TQXParam* p) { p->SetAsInteger(-2000000000); }, Variant(-2000000000)},
      {"bigint", u"BIGINT", [](TQXParam* p) { p->SetAsLargeInt(9000000000123LL); }, Variant(int64_t{9000000000123LL})},
      {"double", u"DOUBLE", [](TQXParam* p) { p->SetAsFloat(2.5); }, Variant(2.5)},
      {"varchar", u"VARCHAR(20)", [](TQXParam* p) { p->SetAsString(u"hello"); }, Variant(String(u"hello"))},
      {"nvarchar", u"NVARCHAR(20)", [](TQXParam* p) { p->SetAsWideString(u"h\u00e9llo \u20ac"); },
       Variant(String(u"h\u00e9llo \u20ac"))},
      {"numeric", u"NUMERIC(12,3)", [&](TQXParam* p) { p->SetAsFMTBCD(bcd); }, Variant(String(u"12345.678"))},
      {"date", u"DATE", [](TQXParam* p) { p->SetAsDate(EncodeDate(2024, 2, 29)); }, Variant(EncodeDate(2024, 2, 29))},
      {"timestamp", u"TIMESTAMP",
       [](TQXParam* p) { p->SetAsDateTime(EncodeDateTime(2023, 12, 31, 23, 59, 58, 125)); },
       Variant(EncodeDateTime(2023, 12, 31, 23, 59, 58, 125))},
      {"time", u"TIME", [](TQXParam* p) { p->SetAsTime(EncodeTime(13, 14, 15, 16)); }, Variant(EncodeTime(13, 14, 15, 16))},
      {"tinyint", u"TINYINT", [](TQXParam* p) { p->SetAsShortInt(-100); }, Variant(-100)},
      {"word", u"WORD", [](TQXParam* p) { p->SetAsWord(65000); }, Variant(65000)},
      {"single", u"SINGLE", [](TQXParam* p) { p->SetAsSingle(0.5f); }, Variant(0.5)},
      {"varbinary", u"VARBINARY(8)", [](TQXParam* p) { p->SetAsVarByteStr(AnsiString("\x01\x00\xff", 3)); },
       Variant(AnsiString("\x01\x00\xff", 3))},
      {"blob", u"BLOB", [](TQXParam* p) { p->SetAsBlob(AnsiString("\x00\x10 bytes", 8)); },
       Variant(AnsiString("\x00\x10 bytes", 8))},
      {"clob", u"CLOB", [](TQXParam* p) { p->SetAsMemo("a long text"); }, Variant(String(u"a long text"))},
      {"nclob", u"NCLOB", [](TQXParam* p) { p->SetAsWideMemo(u"\u00fcber"); }, Variant(String(u"\u00fcber"))},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The column type changes with each case, so the table is rebuilt. Without the drop the CREATE
    // of the second case would fail.
    QXRun(FConn.Get(), u"DROP TABLE IF EXISTS rt");
    QXRun(FConn.Get(), u"CREATE TABLE rt(id INTEGER, v " + String(c.Column) + u")");
    IPtr<IQXPhysCommand> ins = Command(u"INSERT INTO rt VALUES (:id, :v)");
    ins->GetParams()->GetItems(0)->SetAsInteger(1);
    c.Set(ins->GetParams()->GetItems(1));
    ins->Execute(1, 0, true);
    // The same command runs a second time with its value cleared. This covers NULL for each type
    // and also shows that nothing of the first row's value is left in the parameter.
    ins->GetParams()->GetItems(0)->SetAsInteger(2);
    ins->GetParams()->GetItems(1)->Clear();
    ins->Execute(1, 0, true);
    // Ordering by id fixes the positions the checks rely on: row 0 holds the value and row 1 the
    // NULL.
    IPtr<IQXPhysCommand> sel = Command(u"SELECT v FROM rt ORDER BY id");
    // Without fiBlobs a blob column is fetched as null, and the blob, clob and nclob cases would
    // fail on their first row.
    sel->GetOptions()->GetFetchOptions()->SetItems(sel->GetOptions()->GetFetchOptions()->GetItems() +
                                                   TQXFetchItem::fiBlobs);
    std::unique_ptr<TQXDatSTable> table = QXFetch(sel.Get());
    ASSERT_EQ(table->GetRows()->GetCount(), 2);
    // The way of comparing follows the expected value: byte content for binary data, text for
    // strings and the numeric, and variant equality for numbers, booleans and dates.
    const Variant got = table->GetRows()->GetItemsI(0)->GetData(0);
    // Bytes come back as a byte array or an 8-bit string.
    if (VarIsArray(got) || VarType(c.Expected) == varString)
      EXPECT_EQ(QXTestBytesOf(got), QXTestBytesOf(c.Expected));
    else if (VarIsStr(c.Expected))
      EXPECT_EQ(VarToStr(got), VarToStr(c.Expected));
    else
      EXPECT_TRUE(got == c.Expected) << Utf8Encode(VarToStr(got));
    EXPECT_TRUE(VarIsNull(table->GetRows()->GetItemsI(1)->GetData(0)));
  }
}

// A declared size is never trusted: a value is measured before it is read, so values of columns
// that declare no size (or under-report it) arrive whole, and one longer than the local column it
// goes to is refused with a coded error instead of overrunning the buffer.
TEST_F(TDBXCommandTest, ValuesLongerThanDeclaredArriveWhole) {
  Scripted();
  // In a script row the bar separates values, and a star with a count repeats the character after
  // it, so the first value is 1048576 times q. All three columns declare zero for their size.
  const std::string script =
      "reader\n"
      "col b 15 0 0 0 0 -\n"
      "col t 1 0 0 0 0 -\n"
      "col w 26 0 0 0 0 -\n"
      "row *1048576 q|*300000 z|*5000 y\n";
  std::unique_ptr<TQXDatSTable> table = FetchScripted(script);
  ASSERT_EQ(table->GetRows()->GetCount(), 1);
  TQXDatSRow* row = table->GetRows()->GetItemsI(0);
  EXPECT_EQ(QXTestBytesOf(row->GetData(0)).size(), 1048576u);
  EXPECT_EQ(VarToStr(row->GetData(1)).size(), 300000u);
  EXPECT_EQ(VarToStr(row->GetData(2)), String(5000, u'y'));

  // Here the column does declare a size, 4, while its row delivers 1048576 bytes. The local column
  // is made from the declaration, so the value cannot fit in it.
  Script("reader\ncol b 15 0 4 4 0 -\nrow *1048576 q\n");
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT 1");
  auto small = std::make_unique<TQXDatSTable>();
  // Define comes first, so that the table already has its column of the declared size when the
  // long value arrives.
  cmd->Define(small.get(), TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  // The refusal comes from Fetch, as code 32. Define and Open both accept the column, since its
  // declaration alone gives no sign of trouble.
  EXPECT_EQ(QXCode([&] { cmd->Fetch(small.get(), true, true); }), 32);
  // The row whose value was refused is not left behind in the table.
  EXPECT_EQ(small->GetRows()->GetCount(), 0);
  EXPECT_EQ(Control<long long (*)()>("qxdbx_largest_byte_read")(), 1048576) << "read whole into a grown buffer";
}

// Checks how a framework column description (type, subtype, sizes and flags) turns into a local
// column. Format options take part in the mapping, so the same framework type can end up as
// different local types.
TEST_F(TDBXCommandTest, ColumnsAreDescribedByTypeSubtypeAndFlags) {
  Scripted();
  // Columns num and small differ only in their precision, 30 against 10, so that the limit of 18
  // set below falls between them.
  Script(
      "reader\n"
      "col a 1 31 40 40 0 n\n"
      "col num 8 0 30 30 2 -\n"
      "col small 8 0 10 10 2 -\n"
      "col m 3 32 -1 0 0 -\n"
      "col id 6 0 0 0 0 ars\n"
      "col cur 7 21 0 0 0 -\n"
      "row abc|1.25|1.25|\\N|1|2.5\n");
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT 1");
  // The format options have to be set before Define, because they decide the sizes and types of
  // the columns it creates. Column a declares 40 and becomes 20 here.
  cmd->GetOptions()->GetFormatOptions()->SetStrsDivLen2(true);
  cmd->GetOptions()->GetFormatOptions()->SetMaxBcdPrecision(18);
  auto table = std::make_unique<TQXDatSTable>();
  // Define is enough to get the columns. The command is not opened and the scripted row is never
  // read.
  cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
  TQXDatSColumnList* cols = table->GetColumns();
  ASSERT_EQ(cols->GetCount(), 6);
  EXPECT_EQ(cols->GetItemsI(0)->GetDataType(), T::dtAnsiString);
  EXPECT_EQ(cols->GetItemsI(0)->GetSize(), 20u) << "halved under StrsDivLen2";
  EXPECT_TRUE(cols->GetItemsI(0)->GetAttributes().Contains(A::caFixedLen));
  // The n flag of column a takes caAllowNull away.
  EXPECT_FALSE(cols->GetItemsI(0)->GetAttributes().Contains(A::caAllowNull));
  EXPECT_EQ(cols->GetItemsI(1)->GetDataType(), T::dtFmtBCD) << "beyond MaxBcdPrecision";
  // Precision 10 is within the limit of 18, so the column stays dtBCD, while 30 moves its
  // neighbour to dtFmtBCD.
  EXPECT_EQ(cols->GetItemsI(2)->GetDataType(), T::dtBCD);
  // Subtype 32 makes this blob a wide text. Its declared size of -1 does not stand in the way.
  EXPECT_EQ(cols->GetItemsI(3)->GetDataType(), T::dtWideMemo);
  EXPECT_TRUE(cols->GetItemsI(3)->GetAttributes().Contains(A::caBlobData));
  EXPECT_TRUE(cols->GetItemsI(4)->GetAttributes().Contains(A::caReadOnly));
  EXPECT_TRUE(cols->GetItemsI(4)->GetOptions().Contains(TQXDataOption::coAfterInsChanged));
  // Type 7 is what a plain float parameter is bound as. Subtype 21 is what turns the column into a
  // currency.
  EXPECT_EQ(cols->GetItemsI(5)->GetDataType(), T::dtCurrency);
}

// Three options shape a fetched text: StrsTrim, fiBlobs and StrsEmpty2Null. Each is tried both on
// and off, with a new command each time so that no setting carries over.
TEST_F(TDBXCommandTest, FetchTrimsFixedTextsOnlyAndReadsBlobsOnlyWhenAsked) {
  Scripted();
  const std::string script =
      "reader\n"
      "col f 1 31 6 6 0 -\n"
      "col v 1 0 6 6 0 -\n"
      "col m 3 32 -1 0 0 -\n"
      "row ab  |cd  |wxyz\n";
  for (const bool trim : {true, false}) {
    SCOPED_TRACE(trim);
    IPtr<IQXPhysCommand> cmd = Command(u"SELECT 1");
    cmd->GetOptions()->GetFormatOptions()->SetStrsTrim(trim);
    cmd->GetOptions()->GetFetchOptions()->SetItems(cmd->GetOptions()->GetFetchOptions()->GetItems() +
                                                   TQXFetchItem::fiBlobs);
    std::unique_ptr<TQXDatSTable> table = FetchScripted(script, cmd);
    TQXDatSRow* row = table->GetRows()->GetItemsI(0);
    // Subtype 31 marks the fixed-length column, the only one of the three that StrsTrim touches.
    EXPECT_EQ(VarToStr(row->GetData(0)), trim ? u"ab" : u"ab  ");
    // The column without that subtype keeps its trailing blanks in both passes, since there they
    // belong to the value.
    EXPECT_EQ(VarToStr(row->GetData(1)), u"cd  ");
    EXPECT_EQ(VarToStr(row->GetData(2)), u"wxyz") << "8 bytes of UTF-16 are 4 characters";
  }
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT 1");
  // Now fiBlobs is taken out of the set. The row is still fetched, but its blob column is null
  // even though the script supplies wxyz.
  cmd->GetOptions()->GetFetchOptions()->SetItems(cmd->GetOptions()->GetFetchOptions()->GetItems() -
                                                 TQXFetchItem::fiBlobs);
  std::unique_ptr<TQXDatSTable> table = FetchScripted(script, cmd);
  EXPECT_TRUE(VarIsNull(table->GetRows()->GetItemsI(0)->GetData(2)));

  // An empty text is null under StrsEmpty2Null, and stays an empty text without it.
  for (const bool empty2Null : {true, false}) {
    SCOPED_TRACE(empty2Null);
    IPtr<IQXPhysCommand> c = Command(u"SELECT 1");
    c->GetOptions()->GetFormatOptions()->SetStrsEmpty2Null(empty2Null);
    // The row line ends right after its blank, which scripts an empty text. A real null would be
    // written as \N, so the null seen under StrsEmpty2Null comes from the conversion.
    std::unique_ptr<TQXDatSTable> t = FetchScripted("reader\ncol v 1 0 6 6 0 -\nrow \n", c);
    const Variant v = t->GetRows()->GetItemsI(0)->GetData(0);
    EXPECT_EQ(VarIsNull(v), empty2Null);
    if (!empty2Null) {
      EXPECT_EQ(VarToStr(v), u"");
    }
  }
}

// A row is added to the table only once it has been read completely. An error in the third row
// therefore leaves the first two usable, drops the failing one and ends the fetch before the
// fourth.
TEST_F(TDBXCommandTest, AFailureInsideARowKeepsTheRowsBefore) {
  Scripted();
  Script(
      "reader\n"
      "col i 6 0 0 0 0 -\n"
      "row 1\n"
      "row 2\n"
      "row !77 value lost\n"
      "row 4\n");
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT 1");
  // The test owns the table and drives Define, Open and Fetch itself, so the rows can still be
  // looked at after Fetch has thrown.
  auto table = std::make_unique<TQXDatSTable>();
  cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  EXPECT_NE(QXCode([&] { cmd->Fetch(table.get(), true, true); }), 0);
  // Two rows remain: a third would be the half-read one, and a fourth would mean that reading went
  // on after the error.
  ASSERT_EQ(table->GetRows()->GetCount(), 2);
  EXPECT_EQ(table->GetRows()->GetItemsI(1)->GetData(0).AsInteger(), 2);
}

// Follows what a parameter turns into on its way to the framework: type, size, precision, scale
// and null. The scale is also written back to the parameter itself, which is why some checks read
// the parameter instead of the bind line.
TEST_F(TDBXCommandTest, ParametersAreBoundWithTheFrameworksSizes) {
  Scripted();
  IPtr<IQXPhysCommand> cmd = Command(u"CALL p(:w, :b, :z, :c, :e)");
  TQXParams* params = cmd->GetParams();
  // Ten characters are bound with precision 10 and size 20, because the size counts bytes and each
  // UTF-16 unit takes two.
  params->GetItems(0)->SetAsWideString(u"0123456789");
  TBcd four, zeros;
  // Both values are written with four decimals, but only 1.2345 has digits other than zero there.
  // With a scale of 2 asked for, the first needs 4 and the second can stay at 2.
  QXStr2BCD("1.2345", 6, four, '.');
  QXStr2BCD("7.0000", 6, zeros, '.');
  params->GetItems(1)->SetAsFMTBCD(four);
  params->GetItems(1)->SetNumericScale(2);
  params->GetItems(2)->SetAsFMTBCD(zeros);
  params->GetItems(2)->SetNumericScale(2);
  // A raw currency counts ten-thousandths, so 15000 is 1.5, which agrees with the scale of 4 in
  // the bind line.
  params->GetItems(3)->SetAsCurrency(Currency::FromRaw(15000));
  params->GetItems(4)->SetAsString(u"");
  // The option is set after the empty text was assigned and still applies, because values are
  // converted when the command executes.
  cmd->GetOptions()->GetFormatOptions()->SetStrsEmpty2Null(true);
  cmd->Execute(1, 0, true);
  const std::vector<std::string> binds = Binds();
  ASSERT_EQ(binds.size(), 5u);
  EXPECT_NE(binds[0].find("type 26/0 size 20 prec 10"), std::string::npos) << binds[0];
  EXPECT_EQ(params->GetItems(1)->GetNumericScale(), 4) << "a decimal part raises the scale";
  EXPECT_EQ(params->GetItems(2)->GetNumericScale(), 2) << "an empty decimal part does not";
  EXPECT_NE(binds[3].find("type 25/21"), std::string::npos) << binds[3];
  EXPECT_NE(binds[3].find("prec 19 scale 4"), std::string::npos) << binds[3];
  EXPECT_NE(binds[4].find("= NULL"), std::string::npos) << binds[4];

  // Types without a framework type are refused before anything runs.
  IPtr<IQXPhysCommand> bad = Command(u"CALL p(:x)");
  bad->GetParams()->GetItems(0)->SetDataType(TFieldType::ftUnknown);
  // An unknown data type gives code 335.
  EXPECT_EQ(QXCode([&] { bad->Execute(1, 0, true); }), 335);
}

// Runs one stored procedure script under two drivers and three ways of running it: Open, Fetch
// into a manager, and Execute. They differ in what becomes of the result sets and the cursor
// output, while the scalar output is delivered by Open and Execute alike.
TEST_F(TDBXCommandTest, ProceduresResultSetsAndCursorOutputs) {
  for (const char16_t* driver : {u"Scripted", u"DataSnap"}) {
    SCOPED_TRACE(Utf8Encode(driver));
    Scripted(driver);
    IPtr<IQXPhysCommand> cmd = Command(u"sch.proc1");
    cmd->SetCommandKind(TQXPhysCommandKind::skStoredProc);
    // With fiMeta taken out, the procedure's parameters are the two added by hand below.
    cmd->GetOptions()->GetFetchOptions()->SetItems(cmd->GetOptions()->GetFetchOptions()->GetItems() -
                                                   TQXFetchItem::fiMeta);
    TQXParam* n = cmd->GetParams()->Add();
    n->SetName(u"N");
    n->SetParamType(TParamType::ptOutput);
    n->SetDataType(TFieldType::ftInteger);
    TQXParam* c = cmd->GetParams()->Add();
    c->SetName(u"C");
    c->SetParamType(TParamType::ptOutput);
    c->SetDataType(TFieldType::ftDataSet);
    // The numbers after cursor and out are zero-based parameter positions: cursor 1 belongs to C,
    // and out 0 gives N the value 42.
    Script(
        "reader\ncol a 6 0 0 0 0 -\nrow 1\nrow 2\n"
        "reader\ncol b 1 0 5 5 0 -\nrow x\n"
        "cursor 1\ncol k 6 0 0 0 0 -\nrow 9\n"
        "out 0 6 42\n");
    cmd->Prepare(String(), true);
    // The log is read before Open, so that it shows how the procedure was named at Prepare.
    const std::string calls = Calls();
    // DataSnap gets the full name sch.proc1, while the other driver gets proc1 without its schema.
    // The line break in the second pattern makes sure that the name ends there. Wrapping the
    // literal in a u16string compares the texts and not the pointers.
    EXPECT_NE(calls.find(driver == std::u16string(u"DataSnap") ? "Prepare DataSnap.ServerMethod sch.proc1"
                                                               : "Prepare Dbx.StoredProcedure proc1\n"),
              std::string::npos)
        << calls;
    cmd->Open(true);
    // The output value can be read as soon as Open returns, while the readers are still open and
    // nothing has been fetched.
    EXPECT_EQ(n->GetAsInteger(), 42);
    // The first result set and the cursor output; the second set waits in the framework.
    EXPECT_EQ(Obj(cmd.Get())->GetReaderCount(), 2) << "the cursor output joined the result sets";
    // Every result set in a table of its own: the two of the statement, then the cursor's.
    cmd->Close();
    // The script is set anew for the second run, after Close has let go of the readers of the
    // first.
    Script(
        "reader\ncol a 6 0 0 0 0 -\nrow 1\nrow 2\n"
        "reader\ncol b 1 0 5 5 0 -\nrow x\n"
        "cursor 1\ncol k 6 0 0 0 0 -\nrow 9\n");
    auto manager = std::make_unique<TQXDatSManager>();
    cmd->Fetch(manager.get(), TQXPhysMetaInfoMergeMode::mmReset);
    // The manager gets a table for each set: two from the statement and one from the cursor.
    ASSERT_EQ(manager->GetTables()->GetCount(), 3);
    EXPECT_EQ(manager->GetTables()->GetItemsI(0)->GetRows()->GetCount(), 2);
    // The cursor joined the readers during Open, so its table comes right after that of the first
    // result set. The statement's second set is reached later and lands at index 2.
    EXPECT_EQ(manager->GetTables()->GetItemsI(1)->GetRows()->GetItemsI(0)->GetData(0).AsInteger(), 9);
    EXPECT_EQ(VarToStr(manager->GetTables()->GetItemsI(2)->GetRows()->GetItemsI(0)->GetData(0)), u"x");

    // After an execute a cursor output is ignored.
    Script("reader\ncol a 6 0 0 0 0 -\nrow 1\ncursor 1\ncol k 6 0 0 0 0 -\nrow 9\nout 0 6 7\n");
    cmd->Close();
    // Execute keeps no reader, neither for the result set nor for the cursor, but N still takes
    // its new value 7.
    cmd->Execute(1, 0, true);
    EXPECT_EQ(n->GetAsInteger(), 7);
    EXPECT_EQ(Obj(cmd.Get())->GetReaderCount(), 0);
    // The connection is closed and dropped so that the next pass can set up its own with the other
    // driver.
    FConn->Close();
    FConn = nullptr;
  }
}

}  // namespace

namespace {

// An object column is followed in the reader by its members: they fill a row of its nested table.
TEST_F(TDBXCommandTest, ObjectAndArrayColumnsFillNestedTables) {
  Scripted();
  // Each row has five values, one for each reader column. The object column itself holds only \N,
  // and the 2 in its description says that the next two columns, street and no, are its members.
  Script(
      "reader\n"
      "col id 6 0 0 0 0 -\n"
      "col addr 20 0 0 2 0 - ADDRESS_T\n"
      "col street 1 0 20 20 0 -\n"
      "col no 6 0 0 0 0 -\n"
      "col tail 1 0 5 5 0 -\n"
      "row 1|\\N|Main|12|end\n"
      "row 2|\\N|Side|3|fin\n");
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT 1");
  auto manager = std::make_unique<TQXDatSManager>();
  // No table is passed in, so Define creates one in the manager and returns it.
  TQXDatSTable* top = cmd->Define(manager.get(), nullptr, TQXPhysMetaInfoMergeMode::mmReset);
  ASSERT_NE(top, nullptr);
  // Of the five reader columns two are members, which leaves id, addr and tail.
  ASSERT_EQ(top->GetColumns()->GetCount(), 3) << "members belong to the nested table";
  TQXDatSColumn* addr = top->GetColumns()->GetItemsI(1);
  EXPECT_EQ(addr->GetDataType(), T::dtRowRef);
  EXPECT_EQ(addr->GetSourceDataTypeName(), u"ADDRESS_T");
  TQXDatSTable* nested = addr->GetNestedTable();
  ASSERT_NE(nested, nullptr);
  cmd->Open(true);
  // Fetching the top table fills the nested one in the same pass, so there is no separate fetch
  // for it.
  cmd->Fetch(top, true, true);
  ASSERT_EQ(top->GetRows()->GetCount(), 2);
  // Local column 2 is the fifth value in the reader. Getting fin here proves that the members were
  // stepped over and that the two numberings did not drift apart.
  EXPECT_EQ(VarToStr(top->GetRows()->GetItemsI(1)->GetData(2)), u"fin");
  ASSERT_EQ(nested->GetRows()->GetCount(), 2);
  TQXDatSRow* child = nested->GetRows()->GetItemsI(1);
  // Each nested row is tied to the top row it was read with, so the second address belongs to the
  // second row.
  EXPECT_EQ(child->GetParentRow(), top->GetRows()->GetItemsI(1));
  EXPECT_EQ(VarToStr(child->GetData(0)), u"Side");
  EXPECT_EQ(child->GetData(1).AsInteger(), 3);
}

// What the bridge cannot fetch is refused with a code, never answered as an empty value.
TEST_F(TDBXCommandTest, ColumnsTheBridgeCannotFetchAreRefused) {
  Scripted();
  Script("reader\ncol rs 23 0 0 0 0 -\nrow \\N\n");
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT 1");
  // The nested result set is explicitly asked for through fiDetails, so the fetch has to answer
  // for it.
  cmd->GetOptions()->GetFetchOptions()->SetItems(cmd->GetOptions()->GetFetchOptions()->GetItems() +
                                                 TQXFetchItem::fiDetails);
  auto manager = std::make_unique<TQXDatSManager>();
  TQXDatSTable* table = cmd->Define(manager.get(), nullptr, TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  // Define and Open succeed and Fetch refuses with code 303, although the scripted value is null.
  EXPECT_EQ(QXCode([&] { cmd->Fetch(table, true, true); }), 303);
  EXPECT_EQ(table->GetRows()->GetCount(), 0);

  String message;
  Script("reader\ncol odd 99 0 0 0 0 -\nrow 1\n");
  IPtr<IQXPhysCommand> odd = Command(u"SELECT 1");
  // A column type with no local counterpart gives code 337, and the message names the column so
  // that a user can find it in a wide result.
  EXPECT_EQ(QXCode([&] { QXFetch(odd.Get()); }, message), 337);
  EXPECT_NE(message.find(u"odd"), String::npos) << Utf8Encode(message);
}

// Output values by the parameters' field types; blobs keep their own length; empty texts become
// null under StrsEmpty2Null.
TEST_F(TDBXCommandTest, OutputParametersTakeTheirValues) {
  Scripted();
  IPtr<IQXPhysCommand> cmd = Command(u"proc2");
  cmd->SetCommandKind(TQXPhysCommandKind::skStoredProc);
  cmd->GetOptions()->GetFetchOptions()->SetItems(cmd->GetOptions()->GetFetchOptions()->GetItems() -
                                                 TQXFetchItem::fiMeta);
  struct TOut {
    const char16_t* Name;
    TFieldType Type;
    const char* Script;
  };
  // The number after out is the parameter position, so the entries must stay in this order: the
  // loop below adds the parameters one by one and position 0 has to be S. The next number is the
  // framework type, followed by the value.
  const TOut outs[] = {
      {u"S", TFieldType::ftString, "out 0 1 *100000 s"},
      {u"W", TFieldType::ftWideString, "out 1 26 w\u00e9"},
      {u"I", TFieldType::ftInteger, "out 2 6 -7"},
      {u"C", TFieldType::ftCurrency, "out 3 7 12.3456"},
      {u"B", TFieldType::ftBlob, "out 4 3 *70000 b"},
      {u"E", TFieldType::ftString, "out 5 1 "},
      {u"N", TFieldType::ftInteger, "out 6 6 \\N"},
      {u"D", TFieldType::ftFMTBcd, "out 7 8 -123.45"},
  };
  std::string script;
  for (const TOut& o : outs) {
    TQXParam* p = cmd->GetParams()->Add();
    p->SetName(o.Name);
    p->SetParamType(TParamType::ptOutput);
    p->SetDataType(o.Type);
    script += std::string(o.Script) + "\n";
  }
  // N starts with a value of 5, so finding it null afterwards proves that the output replaced it
  // and was not merely skipped.
  cmd->GetParams()->GetItems(6)->SetAsInteger(5);
  cmd->GetOptions()->GetFormatOptions()->SetStrsEmpty2Null(true);
  Script(script);
  cmd->Execute(1, 0, true);
  TQXParams* params = cmd->GetParams();
  EXPECT_EQ(params->GetItems(0)->GetAsString(), String(100000, u's'));
  EXPECT_EQ(params->GetItems(1)->GetAsString(), u"w\u00e9");
  EXPECT_EQ(params->GetItems(2)->GetAsInteger(), -7);
  // 12.3456 arrives with all four decimals, which is 123456 in raw ten-thousandths.
  EXPECT_EQ(params->GetItems(3)->GetAsCurrency(), Currency::FromRaw(123456));
  EXPECT_EQ(params->GetItems(4)->GetDataSize(), 70000);
  // This null comes from an empty text under StrsEmpty2Null, while the next one is a null sent as
  // such.
  EXPECT_TRUE(params->GetItems(5)->GetIsNull());
  EXPECT_TRUE(params->GetItems(6)->GetIsNull());
  EXPECT_EQ(params->GetItems(7)->GetAsString(), u"-123.45");
}

// Members follow an object parameter with the same position: they are counted into its scale; an
// object given as an input value has no setter and is refused.
TEST_F(TDBXCommandTest, ObjectParametersCountTheirMembers) {
  Scripted();
  IPtr<IQXPhysCommand> cmd = Command(u"proc3");
  cmd->SetCommandKind(TQXPhysCommandKind::skStoredProc);
  cmd->GetOptions()->GetFetchOptions()->SetItems(cmd->GetOptions()->GetFetchOptions()->GetItems() -
                                                 TQXFetchItem::fiMeta);
  // O, A and B share position 1, which makes A and B members of the object O. X has position 2 and
  // stands on its own.
  const struct {
    const char16_t* Name;
    TFieldType Type;
    int Position;
  } params[] = {{u"O", TFieldType::ftADT, 1}, {u"A", TFieldType::ftInteger, 1}, {u"B", TFieldType::ftString, 1},
                {u"X", TFieldType::ftInteger, 2}};
  for (const auto& d : params) {
    TQXParam* p = cmd->GetParams()->Add();
    p->SetName(d.Name);
    p->SetParamType(d.Type == TFieldType::ftADT ? TParamType::ptOutput : TParamType::ptInput);
    p->SetDataType(d.Type);
    p->SetPosition(d.Position);
  }
  cmd->GetParams()->GetItems(1)->SetAsInteger(1);
  cmd->GetParams()->GetItems(2)->SetAsString(u"b");
  cmd->GetParams()->GetItems(3)->SetAsInteger(3);
  cmd->Execute(1, 0, true);
  const std::vector<std::string> binds = Binds();
  // Members are bound as well, so the four parameters give four lines.
  ASSERT_EQ(binds.size(), 4u);
  EXPECT_NE(binds[0].find("type 20/0"), std::string::npos) << binds[0];
  // The scale of an object parameter carries its number of members, here A and B.
  EXPECT_NE(binds[0].find("scale 2"), std::string::npos) << binds[0];
  // Members are numbered from zero within their object, and A is the first.
  EXPECT_NE(binds[1].find("child 0"), std::string::npos) << binds[1];

  // A type the framework has no type for is refused before anything runs.
  cmd->GetParams()->GetItems(3)->SetDataType(TFieldType::ftReference);
  // The reference type gives code 336, different from the 335 for an unknown type.
  EXPECT_EQ(QXCode([&] { cmd->Execute(1, 0, true); }), 336);
}

}  // namespace

namespace {

// Each destination type reaches the framework through its own setter: the framework type the
// parameter gets and the value it holds.
TEST_F(TDBXCommandTest, EachDestinationTypeHasItsSetter) {
  Scripted();
  struct TCase {
    const char* Name;
    std::function<void(TQXParam*)> Set;
    const char* Type;
    const char* Value;
  };
  TGUID guid;
  guid.D1 = 0x01234567;
  guid.D2 = 0x89AB;
  guid.D3 = 0xCDEF;
  // The last eight bytes are 0 to 7, so the text form has to end in 0001-020304050607. A wrong
  // byte order in any part would show up in the bind line.
  for (int i = 0; i < 8; ++i) guid.D4[i] = static_cast<uint8_t>(i);
  TQXSQLTimeInterval interval{};
  interval.Sign = 1;
  interval.Kind = TQXSQLTimeIntervalKind::itDay;
  interval.Days = 3;
  // The longword is bound through a signed 32-bit type: 4000000000 minus 4294967296 gives
  // -294967296, the same bits read with a sign. The three blob kinds share type 3 and differ only
  // in their subtype.
  const TCase cases[] = {
      {"boolean", [](TQXParam* p) { p->SetAsBoolean(true); }, "type 4/0", "= 1"},
      {"shortint", [](TQXParam* p) { p->SetAsShortInt(-5); }, "type 28/0", "= -5"},
      {"byte", [](TQXParam* p) { p->SetAsByte(250); }, "type 29/0", "= 250"},
      {"smallint", [](TQXParam* p) { p->SetAsSmallInt(-300); }, "type 5/0", "= -300"},
      {"word", [](TQXParam* p) { p->SetAsWord(60000); }, "type 12/0", "= 60000"},
      {"integer", [](TQXParam* p) { p->SetAsInteger(-70000); }, "type 6/0", "= -70000"},
      {"longword", [](TQXParam* p) { p->SetAsLongWord(4000000000u); }, "type 13/0", "= -294967296"},
      {"largeint", [](TQXParam* p) { p->SetAsLargeInt(-5000000000LL); }, "type 18/0", "= -5000000000"},
      {"single", [](TQXParam* p) { p->SetAsSingle(0.25f); }, "type 27/0", "= 0.25"},
      {"float", [](TQXParam* p) { p->SetAsFloat(-1.5); }, "type 7/0", "= -1.5"},
      {"currency", [](TQXParam* p) { p->SetAsCurrency(Currency::FromRaw(-12345)); }, "type 25/21", "= -1.2345"},
      {"date", [](TQXParam* p) { p->SetAsDate(EncodeDate(2001, 2, 3)); }, "type 2/0", "= 2001-02-03"},
      {"time", [](TQXParam* p) { p->SetAsTime(EncodeTime(4, 5, 6, 7)); }, "type 10/0", "= 04:05:06.007"},
      {"datetime", [](TQXParam* p) { p->SetAsDateTime(EncodeDateTime(2001, 2, 3, 4, 5, 6, 7)); }, "type 24/0",
       "= 2001-02-03 04:05:06.007"},
      {"string", [](TQXParam* p) { p->SetAsString(u"abc"); }, "type 1/0", "= abc"},
      {"widestring", [](TQXParam* p) { p->SetAsWideString(u"\u00e4bc"); }, "type 26/0", "= \u00e4bc"},
      {"memo", [](TQXParam* p) { p->SetAsMemo("text"); }, "type 3/22", "= text"},
      {"widememo", [](TQXParam* p) { p->SetAsWideMemo(u"wide"); }, "type 3/32", "= wide"},
      {"bytes", [](TQXParam* p) { p->SetAsVarByteStr("xyz"); }, "type 9/0", "= xyz"},
      {"blob", [](TQXParam* p) { p->SetAsBlob("b l o b"); }, "type 3/23", "= b l o b"},
      {"guid", [&](TQXParam* p) { p->SetAsGUID(guid); }, "type 1/0", "= {01234567-89AB-CDEF-0001-020304050607}"},
      {"interval", [&](TQXParam* p) { p->SetAsSQLTimeInterval(interval); }, "type 32/0", "= 3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int before = Control<int (*)()>("qxdbx_bind_count")();
    IPtr<IQXPhysCommand> cmd = Command(u"CALL p(:v)");
    c.Set(cmd->GetParams()->GetItems(0));
    cmd->Execute(1, 0, true);
    // Exactly one new bind must have been logged. Otherwise the last line would belong to the case
    // before, and the checks below would look at the wrong parameter.
    ASSERT_EQ(Control<int (*)()>("qxdbx_bind_count")(), before + 1);
    const std::string line = Binds().back();
    // The blanks around the type make the match complete, so that 3/2 could not pass for 3/22.
    EXPECT_NE(line.find(std::string(" ") + c.Type + " "), std::string::npos) << line;
    EXPECT_NE(line.find(c.Value), std::string::npos) << line;
  }
}

}  // namespace

namespace {

// A failure while a command runs names the command and carries its SQL and parameters; once it is
// over, a failure of the connection's own calls names the connection again.
TEST_F(TDBXCommandTest, FailuresWhileACommandRunsCarryItsSQL) {
  SQLite();
  QXRun(FConn.Get(), u"CREATE TABLE t(id INTEGER)");
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT id FROM t WHERE id = :id");
  cmd->GetParams()->GetItems(0)->SetAsInteger(4);
  // The failure is set up after the table has been created, so the first query to meet it is the
  // one under test.
  Control<int (*)(const char*, int, int, const char*)>("qxdbx_inject")("ExecuteQuery", 1, 77, "no luck");
  try {
    cmd->Open(true);
    FAIL() << "the open should fail";
  } catch (ETDBXNativeException& e) {
    EXPECT_NE(e.GetSQL().find(u"SELECT id FROM t"), String::npos) << Utf8Encode(e.GetSQL());
    // Asserted because the next line uses the pointer.
    ASSERT_NE(e.GetParams(), nullptr);
    EXPECT_NE(e.GetParams()->GetText().find(u"4"), String::npos);
  }
  // Starting a transaction is a call of the connection, not of the command, though the command
  // object still exists.
  Control<int (*)(const char*, int, int, const char*)>("qxdbx_inject")("BeginTransaction", 1, 78, "no transaction");
  try {
    FConn->GetTransaction()->StartTransaction();
    FAIL() << "the start should fail";
  } catch (ETDBXNativeException& e) {
    // An empty SQL shows that the failed command no longer counts as running: its text must not
    // turn up in an error it did not cause.
    EXPECT_TRUE(e.GetSQL().empty()) << Utf8Encode(e.GetSQL());
  }
}

}  // namespace
