// The SQLite command: parameters, types both ways, texts of several commands, array INSERTs,
// abort, fetch faults, and transactions driven through commands.
#include <sqlite3.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <thread>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "uQXDAptManager.h"
#include "../uQXTestExit_fixture.h"
#include "uQXPhysSQLite_Command_fixture.h"

namespace QuonixTest {
namespace {

using CS = TQXPhysCommandState;
using F = TFieldType;
using T = TQXDataType;

// The first value of ASQL's first row as text, read from AFile by a raw engine connection of its
// own ("<null>" for null, "<no row>" without rows). The driver's connection must not hold the
// file exclusively.
std::string FileText(const String& AFile, const std::string& ASQL) {
  sqlite3* db = nullptr;
  std::string result = "<no file>";
  if (sqlite3_open_v2(Utf8Encode(AFile).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    result = "<no row>";
    if (sqlite3_prepare_v2(db, ASQL.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      result = text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, 0))) : "<null>";
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return result;
}

TEST_F(SQLiteCommandTest, ParametersByNameByNumberAndNull) {
  Connect();
  Run(u"CREATE TABLE P (A, B, C)");
  struct TCase {
    const char* Name;
    const char16_t* SQL;
    bool ByNumber;
    std::function<void(TQXParams*)> Set;
    const char* Row;
  };
  const TCase cases[] = {
      {"repeated name", u"INSERT INTO P VALUES (:X, :Y, :X)", false,
       [](TQXParams* p) {
         p->ParamByName(u"X")->SetAsInteger(7);
         p->ParamByName(u"Y")->SetAsString(u"t");
       },
       "7|'t'|7"},
      {"by number", u"INSERT INTO P VALUES (:C, :B, :A)", true,
       [](TQXParams* p) {
         p->GetItems(0)->SetAsInteger(1);
         p->GetItems(1)->SetAsFloat(2.5);
         p->GetItems(2)->SetAsString(u"c");
       },
       "1|2.5|'c'"},
      {"nulls", u"INSERT INTO P VALUES (:X, :Y, 3)", false,
       [](TQXParams* p) {
         p->ParamByName(u"X")->SetDataType(F::ftInteger);
         p->ParamByName(u"X")->Clear();
         p->ParamByName(u"Y")->SetDataType(F::ftString);
         p->ParamByName(u"Y")->Clear();
       },
       "NULL|NULL|3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Run(u"DELETE FROM P");
    IPtr<IQXPhysCommand> cmd = Command(String());
    if (c.ByNumber) cmd->GetParams()->SetBindMode(TQXParamBindMode::pbByNumber);
    cmd->SetCommandText(c.SQL);
    c.Set(cmd->GetParams());
    cmd->Execute(1, 0, true);
    EXPECT_EQ(cmd->GetRowsAffected(), 1);
    EXPECT_EQ(QueryText(DB(), u"SELECT quote(A) || '|' || quote(B) || '|' || quote(C) FROM P"), c.Row);
  }
  // An engine parameter that no parameter of the command matches stays null.
  Run(u"DELETE FROM P");
  IPtr<IQXPhysCommand> cmd = Command(String());
  cmd->GetOptions()->GetResourceOptions()->SetParamCreate(false);
  cmd->SetCommandText(u"INSERT INTO P VALUES (:X, :Z, :X)");
  cmd->GetParams()->Add(u"X", Variant(5));
  cmd->Execute(1, 0, true);
  EXPECT_EQ(QueryText(DB(), u"SELECT quote(A) || '|' || quote(B) || '|' || quote(C) FROM P"), "5|NULL|5");
}

// A parameter marked secret reads "*****" wherever values are shown: in the message of a value that
// does not convert and in the command's items, which monitors and errors read; others as they are.
TEST_F(SQLiteCommandTest, ASecretParameterValueIsNeverShown) {
  Connect();
  Run(u"CREATE TABLE P (A)");
  for (bool secret : {false, true}) {
    SCOPED_TRACE(secret);
    IPtr<IQXPhysCommand> cmd = Command(String());
    cmd->SetCommandText(u"INSERT INTO P VALUES (:X)");
    TQXParam* x = cmd->GetParams()->ParamByName(u"X");
    x->SetDataType(F::ftInteger);
    x->SetIsSecret(secret);
    x->GetVarData() = Variant(String(u"no-number-S3cret"));
    String shown;
    try {
      cmd->Execute(1, 0, true);
      ADD_FAILURE() << "the value converted";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), 42);
      shown = e.GetMessage();
    }
    IPtr<IQXMoniAdapter> adapter;
    ASSERT_TRUE(Supports(cmd.Get(), adapter));
    for (int i = 0; i < adapter->GetItemCount(); ++i) {
      String name;
      Variant value;
      auto kind = TQXMoniAdapterItemKind::ikStat;
      adapter->GetItem(i, name, value, kind);
      if (kind == TQXMoniAdapterItemKind::ikParam) shown += u" " + name + u"=" + VarToStr(value);
    }
    EXPECT_EQ(shown.find(u"S3cret") != String::npos, !secret) << Utf8Encode(shown);
    EXPECT_EQ(shown.find(u"X=*****") != String::npos, secret) << Utf8Encode(shown);
  }
}

// "?" markers make parameters by position; the prepare inside Execute makes them again from the
// text and must keep their values. A list that cannot match the markers is refused.
TEST_F(SQLiteCommandTest, PositionalMarkersBindTheirValuesOrAreRefused) {
  Connect(u"LockingMode=Normal");
  Run(u"CREATE TABLE P (A, B)");
  const char* const content = "SELECT coalesce(group_concat(quote(A) || '|' || quote(B), ','), '') FROM P";
  struct TCase {
    const char* Name;
    const char16_t* SQL;
    bool Create;  // the parameters made from the text, else only those added below
    int Added;    // parameters added by hand
    int Rows;     // the array's size and the times executed
    int Code;
    const char* Content;
  };
  const TCase cases[] = {
      {"an array", u"INSERT INTO P VALUES (?, ?)", true, 0, 3, 0, "0|'s0',1|'s1',2|'s2'"},
      {"one row", u"INSERT INTO P VALUES (?, ?)", true, 0, 1, 0, "0|'s0'"},
      {"beside a literal", u"INSERT INTO P VALUES (?, '?' || ?)", true, 0, 2, 0, "0|'?s0',1|'?s1'"},
      {"a marker without its parameter", u"INSERT INTO P VALUES (?, ?)", false, 1, 2, 344, ""},
      {"a parameter without its marker", u"INSERT INTO P VALUES (?, 5)", false, 2, 2, 344, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Run(u"DELETE FROM P");
    IPtr<IQXPhysCommand> cmd = Command(String());
    cmd->GetOptions()->GetResourceOptions()->SetParamCreate(c.Create);
    cmd->SetCommandText(c.SQL);
    TQXParams* params = cmd->GetParams();
    for (int i = 0; i < c.Added; ++i) params->Add();
    ASSERT_EQ(params->GetCount(), c.Create ? 2 : c.Added);
    params->SetArraySize(c.Rows);
    for (int i = 0; i < c.Rows; ++i) {
      params->GetItems(0)->SetAsIntegers(i, i);
      if (params->GetCount() > 1) params->GetItems(1)->SetAsStrings(i, u"s" + IntToStr(i));
    }
    EXPECT_EQ(QXCode([&] { cmd->Execute(c.Rows, 0, true); }), c.Code);
    EXPECT_EQ(FileText(Dir.File("test.db"), content), c.Content);
    // Executed again, the prepared command keeps binding the values.
    if (c.Code == 0) {
      cmd->Execute(c.Rows, 0, true);
      EXPECT_EQ(FileText(Dir.File("test.db"), "SELECT count(*) FROM P WHERE A IS NOT NULL AND B IS NOT NULL"),
                std::to_string(2 * c.Rows));
    }
  }
}

TEST_F(SQLiteCommandTest, OutputParametersAndStoredProceduresAreRefused) {
  Connect();
  IPtr<IQXPhysCommand> output = Command(u"SELECT :X");
  output->GetParams()->GetItems(0)->SetParamType(TParamType::ptOutput);
  output->GetParams()->GetItems(0)->SetAsInteger(1);
  EXPECT_EQ(QXCode([&] { output->Prepare(String(), true); }), 303);
  IPtr<IQXPhysCommand> proc = Command(u"P1");
  proc->SetCommandKind(TQXPhysCommandKind::skStoredProc);
  EXPECT_EQ(QXCode([&] { proc->Prepare(String(), true); }), 303);
  EXPECT_EQ(proc->GetState(), CS::csInactive);
}

// One value of a type written through a parameter and read back through a result column.
struct TTypeCase {
  const char* Name;
  const char16_t* Declared;
  std::function<void(TQXParam*)> Set;
  T Type;  // the local column's type
  Variant Expected;
};

TEST_F(SQLiteCommandTest, EveryTypeTravelsBothWays) {
  Connect();
  TBcd bcd = StrToBcd(u"1234567890.1234", u'.');
  const TGUID guid = StringToGUID(u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  const TDateTime stamp = EncodeDateTime(2024, 2, 29, 13, 14, 15, 160);
  const TTypeCase cases[] = {
      // The engine keeps every integer in 64 bits, whatever the declared type says.
      {"int", u"INTEGER", [](TQXParam* p) { p->SetAsInteger(-2147483647); }, T::dtInt64, Variant(-2147483647)},
      {"bigint", u"BIGINT", [](TQXParam* p) { p->SetAsLargeInt(9007199254740993); }, T::dtInt64,
       Variant(int64_t{9007199254740993})},
      {"smallint", u"SMALLINT", [](TQXParam* p) { p->SetAsSmallInt(-300); }, T::dtInt64, Variant(-300)},
      {"word", u"WORD", [](TQXParam* p) { p->SetAsWord(65535); }, T::dtInt64, Variant(65535)},
      // Integers shorter than the engine's 64 bits widen by their own sign.
      {"int lowest", u"INTEGER", [](TQXParam* p) { p->SetAsInteger(INT32_MIN); }, T::dtInt64, Variant(INT32_MIN)},
      {"tinyint", u"TINYINT", [](TQXParam* p) { p->SetAsShortInt(-100); }, T::dtInt64, Variant(-100)},
      {"byte", u"BYTE", [](TQXParam* p) { p->SetAsByte(255); }, T::dtInt64, Variant(255)},
      {"longword", u"LONGWORD", [](TQXParam* p) { p->SetAsLongWord(4294967295u); }, T::dtInt64,
       Variant(int64_t{4294967295})},
      {"boolean", u"BOOLEAN", [](TQXParam* p) { p->SetAsBoolean(true); }, T::dtBoolean, Variant(true)},
      {"double", u"DOUBLE", [](TQXParam* p) { p->SetAsFloat(0.1); }, T::dtDouble, Variant(0.1)},
      {"real", u"REAL", [](TQXParam* p) { p->SetAsFloat(0.1); }, T::dtDouble, Variant(0.1)},
      {"single", u"SINGLE", [](TQXParam* p) { p->SetAsSingle(0.5f); }, T::dtSingle, Variant(0.5)},
      {"currency", u"MONEY", [](TQXParam* p) { p->SetAsCurrency(Currency::FromRaw(123456)); }, T::dtCurrency,
       Variant(Currency::FromRaw(123456))},
      {"bcd", u"NUMERIC(18,4)", [&](TQXParam* p) { p->SetAsFMTBCD(bcd); }, T::dtBCD, VarFMTBcdCreate(bcd)},
      {"date", u"DATE", [](TQXParam* p) { p->SetAsDate(EncodeDate(1999, 12, 31)); }, T::dtDate,
       Variant(EncodeDate(1999, 12, 31))},
      {"time", u"TIME", [](TQXParam* p) { p->SetAsTime(EncodeTime(23, 59, 58, 0)); }, T::dtTime,
       Variant(EncodeTime(23, 59, 58, 0))},
      {"datetime", u"DATETIME", [&](TQXParam* p) { p->SetAsDateTime(stamp); }, T::dtDateTime, Variant(stamp)},
      {"ansi", u"VARCHAR(20)", [](TQXParam* p) { p->SetAsAnsiString("abc"); }, T::dtAnsiString, Variant(String(u"abc"))},
      {"wide", u"NVARCHAR(20)", [](TQXParam* p) { p->SetAsWideString(u"Grüße €"); }, T::dtWideString,
       Variant(String(u"Grüße €"))},
      {"memo", u"TEXT", [](TQXParam* p) { p->SetAsMemo("long text"); }, T::dtMemo, Variant(String(u"long text"))},
      {"wide memo", u"NTEXT", [](TQXParam* p) { p->SetAsWideMemo(u"☃ snow"); }, T::dtWideMemo,
       Variant(String(u"☃ snow"))},
      {"blob", u"BLOB", [](TQXParam* p) { p->SetAsBlob(AnsiString("\x00\x01\x7F", 3)); }, T::dtBlob,
       Variant(String(u"\x00\x01\x7F", 3))},
      {"guid", u"GUID", [&](TQXParam* p) { p->SetAsGUID(guid); }, T::dtGUID, Variant(GUIDToString(guid))},
  };
  for (const TTypeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Run(String(u"CREATE TABLE V (X ") + c.Declared + u")");
    IPtr<IQXPhysCommand> ins = Command(u"INSERT INTO V VALUES (:X)");
    c.Set(ins->GetParams()->GetItems(0));
    ins->Execute(1, 0, true);
    ins->GetParams()->GetItems(0)->Clear();
    ins->Execute(1, 0, true);
    std::unique_ptr<TQXDatSTable> table = Query(u"SELECT X FROM V ORDER BY rowid");
    EXPECT_EQ(table->GetColumns()->GetItemsI(0)->GetDataType(), c.Type);
    ASSERT_EQ(table->GetRows()->GetCount(), 2);
    const Variant value = table->GetRows()->GetItemsI(0)->GetData(0);
    // Texts and bytes compare as text; numbers, dates and times by value.
    EXPECT_TRUE(VarIsStr(c.Expected) ? VarToStr(value) == VarToStr(c.Expected) : VarSameValue(value, c.Expected))
        << Utf8Encode(VarToStr(value));
    EXPECT_TRUE(VarIsNull(table->GetRows()->GetItemsI(1)->GetData(0)));
    Run(u"DROP TABLE V");
  }
}

TEST_F(SQLiteCommandTest, FormatsOfTheConnection) {
  const TDateTime stamp = EncodeDateTime(2001, 2, 3, 4, 5, 6, 0);
  const TGUID guid = StringToGUID(u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  struct TCase {
    const char16_t* Params;
    const char* DateClass;
    const char* GuidClass;
    T Narrow, Wide;  // the local types of VARCHAR and NVARCHAR columns
  };
  const TCase cases[] = {
      {u"DateTimeFormat=String;GUIDFormat=String", "text", "text", T::dtAnsiString, T::dtWideString},
      {u"DateTimeFormat=Binary;GUIDFormat=Binary;StringFormat=Unicode", "real", "blob", T::dtWideString,
       T::dtWideString},
      {u"DateTimeFormat=DateTime;StringFormat=ANSI", "real", "text", T::dtAnsiString, T::dtAnsiString},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Params));
    if (Conn) Conn->Close();
    Connect(c.Params);
    const String t = u"F" + IntToStr(n++);
    Run(u"CREATE TABLE " + t + u" (D DATETIME, G GUID, A VARCHAR(10), W NVARCHAR(10))");
    IPtr<IQXPhysCommand> ins = Command(u"INSERT INTO " + t + u" VALUES (:D, :G, :A, :W)");
    ins->GetParams()->ParamByName(u"D")->SetAsDateTime(stamp);
    ins->GetParams()->ParamByName(u"G")->SetAsGUID(guid);
    ins->GetParams()->ParamByName(u"A")->SetAsString(u"äb  ");
    ins->GetParams()->ParamByName(u"W")->SetAsWideString(String());
    ins->Execute(1, 0, true);
    EXPECT_EQ(QueryText(DB(), u"SELECT typeof(D) FROM " + t), c.DateClass);
    EXPECT_EQ(QueryText(DB(), u"SELECT typeof(G) FROM " + t), c.GuidClass);
    std::unique_ptr<TQXDatSTable> table = Query(u"SELECT D, G, A, W FROM " + t);
    TQXDatSRow* row = table->GetRows()->GetItemsI(0);
    EXPECT_EQ(VarToStr(row->GetData(0)), VarToStr(Variant(stamp)));
    EXPECT_EQ(VarToStr(row->GetData(1)), GUIDToString(guid));
    // A variable-length text keeps its trailing blanks, and an empty text reads as null.
    EXPECT_EQ(VarToStr(row->GetData(2)), u"äb  ");
    EXPECT_TRUE(VarIsNull(row->GetData(3)));
    EXPECT_EQ(table->GetColumns()->GetItemsI(2)->GetDataType(), c.Narrow);
    EXPECT_EQ(table->GetColumns()->GetItemsI(3)->GetDataType(), c.Wide);
  }
}

// The engine stores any integer and any length in any column: under the default options every
// such value reads whole, in each string format, beside rows that fit. Cutting and narrowing are
// the user's explicit choice (StrsTrim2Len, a map rule), and then the declared type holds.
TEST_F(SQLiteCommandTest, LegalValuesBeyondTheirDeclaredTypeReadWholeUnderTheDefaults) {
  struct TCase {
    const char16_t* Declared;
    const char16_t* Stored;
    const char16_t* Read;     // under the defaults
    const char16_t* Cut;      // under StrsTrim2Len (nullptr: as Read)
    T Narrow;                 // the declared integer type, asked for by a map rule (dtUnknown: none)
  };
  const TCase cases[] = {
      {u"VARCHAR(5)", u"'abcdefgh'", u"abcdefgh", u"abcde", T::dtUnknown},
      {u"NVARCHAR(3)", u"'abcßé'", u"abcßé", u"abc", T::dtUnknown},
      {u"CHAR VARYING(2)", u"'abc  '", u"abc  ", u"ab", T::dtUnknown},
      {u"VARBINARY(2)", u"x'414243'", u"ABC", u"AB", T::dtUnknown},
      {u"INTEGER", u"10000000000", u"10000000000", nullptr, T::dtInt32},
      {u"INT", u"-9223372036854775808", u"-9223372036854775808", nullptr, T::dtInt32},
      {u"SMALLINT", u"100000", u"100000", nullptr, T::dtInt16},
      {u"TINYINT UNSIGNED", u"-1", u"-1", nullptr, T::dtByte},
      {u"NUMERIC(5)", u"10000000000", u"10000000000", nullptr, T::dtInt32},
  };
  int n = 0;
  for (const char16_t* stringFormat : {u"Choose", u"Unicode", u"ANSI"}) {
    if (Conn) Conn->Close();
    Connect(String(u"LockingMode=Normal;StringFormat=") + stringFormat);
    for (const TCase& c : cases) {
      SCOPED_TRACE(Utf8Encode(String(c.Declared) + u" " + stringFormat));
      const String t = u"W" + IntToStr(n++);
      Run(u"CREATE TABLE " + t + u" (K INTEGER, V " + c.Declared + u"); INSERT INTO " + t + u" VALUES (1, " +
          c.Stored + u"), (2, NULL)");
      auto read = [&](bool ACut, T ANarrow) {
        IPtr<IQXPhysCommand> cmd = Command(u"SELECT V FROM " + t + u" ORDER BY K");
        TQXFormatOptions* format = cmd->GetOptions()->GetFormatOptions();
        format->SetStrsTrim2Len(ACut);
        if (ANarrow != T::dtUnknown) {
          format->SetOwnMapRules(true);
          format->GetMapRules()->Add(ANarrow, ANarrow);
        }
        String value;
        const int code = QXCode([&] {
          std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
          EXPECT_EQ(table->GetRows()->GetCount(), 2);
          EXPECT_TRUE(VarIsNull(table->GetRows()->GetItemsI(1)->GetData(0)));
          const Variant v = table->GetRows()->GetItemsI(0)->GetData(0);
          if (!VarIsArray(v)) value = VarToStr(v);
          else for (uint8_t b : VarArrayToBytes(v)) value += static_cast<char16_t>(b);
        });
        return code != 0 ? u"<error " + IntToStr(code) + u">" : value;
      };
      EXPECT_EQ(read(false, T::dtUnknown), c.Read);
      if (c.Narrow == T::dtUnknown) {
        EXPECT_EQ(read(true, T::dtUnknown), c.Cut);
      } else {
        EXPECT_EQ(read(true, T::dtUnknown), c.Read);
        EXPECT_EQ(read(false, c.Narrow), u"<error 43>");
      }
    }
  }
}

// The engine keeps integers in 64 signed bits: an unsigned parameter value above 2^63-1 is
// refused, naming the value, instead of being stored as a negative number; up to there each
// value is stored as it is.
TEST_F(SQLiteCommandTest, UnsignedValuesAboveTheEnginesRangeAreRefusedNotStoredNegative) {
  Connect(u"LockingMode=Normal");
  Run(u"CREATE TABLE U (K INTEGER, V UNSIGNED BIGINT)");
  struct TCase {
    uint64_t Value;
    const char* Stored;  // nullptr: refused with 43
  };
  const TCase cases[] = {
      {0, "0"}, {9223372036854775807u, "9223372036854775807"}, {9223372036854775808u, nullptr},
      {18446744073709551615u, nullptr},
  };
  int k = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Value));
    IPtr<IQXPhysCommand> ins = Command(u"INSERT INTO U VALUES (" + IntToStr(++k) + u", :V)");
    TQXParam* param = ins->GetParams()->ParamByName(u"V");
    param->SetQXDataType(T::dtUInt64);
    param->SetAsLargeInt(static_cast<int64_t>(c.Value));
    const int code = QXCode([&] { ins->Execute(1, 0, true); });
    EXPECT_EQ(code, c.Stored ? 0 : 43);
    EXPECT_EQ(FileText(Dir.File("test.db"), "SELECT ifnull(group_concat(V), '') FROM U WHERE K = " + std::to_string(k)),
              c.Stored ? c.Stored : "");
  }
}

// Asks for the declared 32 bits of INTEGER columns, which otherwise read as 64-bit ones.
void Ask32Bits(IQXPhysCommand* ACmd) {
  TQXFormatOptions* format = ACmd->GetOptions()->GetFormatOptions();
  format->SetOwnMapRules(true);
  format->GetMapRules()->Add(T::dtInt32, T::dtInt32);
}

TEST_F(SQLiteCommandTest, IntegerOutOfItsColumnsRangeFailsTheFetchNamingTheColumn) {
  Connect();
  Run(u"CREATE TABLE R (N INTEGER); INSERT INTO R VALUES (1), (2), (5000000000), (4)");
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT N FROM R ORDER BY rowid");
  Ask32Bits(cmd.Get());
  TQXDatSTable table;
  cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
  ASSERT_EQ(table.GetColumns()->GetItemsI(0)->GetDataType(), T::dtInt32);
  try {
    cmd->Fetch(&table, true, true);
    FAIL() << "no range error";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 43);
    EXPECT_NE(e.GetMessage().find(u"[N]"), String::npos) << Utf8Encode(e.GetMessage());
  }
  // The rows before the failing one stay; the failing one is not half there.
  ASSERT_EQ(table.GetRows()->GetCount(), 2);
  EXPECT_EQ(VarToStr(table.GetRows()->GetItemsI(1)->GetData(0)), u"2");
}

// A 32-bit column (asked for) takes every whole number of its range as the engine holds it, negative ones and
// both ends included, beside nulls in the same fetch; one past either end fails the fetch, naming
// the column, instead of coming back cut to 32 bits.
TEST_F(SQLiteCommandTest, WholeNumbersOfA32BitColumnComeBackToBothEndsOfItsRange) {
  Connect();
  Run(u"CREATE TABLE R (N INTEGER); INSERT INTO R VALUES (0), (-1), (2147483647), (-2147483648), (NULL), "
      u"(65536), (-65537)");
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT N FROM R ORDER BY rowid");
  Ask32Bits(cmd.Get());
  TQXDatSTable table;
  cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
  ASSERT_EQ(table.GetColumns()->GetItemsI(0)->GetDataType(), T::dtInt32);
  cmd->Fetch(&table, true, true);
  std::vector<String> read;
  for (int i = 0; i < table.GetRows()->GetCount(); ++i) {
    const Variant value = table.GetRows()->GetItemsI(i)->GetData(0);
    read.push_back(VarIsNull(value) ? String(u"<null>") : VarToStr(value));
  }
  EXPECT_EQ(read, (std::vector<String>{u"0", u"-1", u"2147483647", u"-2147483648", u"<null>", u"65536", u"-65537"}));
  for (const char16_t* past : {u"2147483648", u"-2147483649"}) {
    SCOPED_TRACE(Utf8Encode(past));
    Run(String(u"CREATE TABLE P (N INTEGER); INSERT INTO P VALUES (1), (") + past + u")");
    IPtr<IQXPhysCommand> over = Command(u"SELECT N FROM P ORDER BY rowid");
    Ask32Bits(over.Get());
    TQXDatSTable into;
    over->Define(&into, TQXPhysMetaInfoMergeMode::mmReset);
    try {
      over->Fetch(&into, true, true);
      ADD_FAILURE() << "no range error";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), 43);
      EXPECT_NE(e.GetMessage().find(u"[N]"), String::npos) << Utf8Encode(e.GetMessage());
    }
    EXPECT_EQ(into.GetRows()->GetCount(), 1);
    over = nullptr;
    Run(u"DROP TABLE P");
  }
}

// The engine keeps every REAL in 8 bytes; a value that does not fit its column's type fails the
// fetch, naming the column, instead of coming back changed.
TEST_F(SQLiteCommandTest, NumbersComeBackWholeOrFailTheFetch) {
  Connect();
  struct TCase {
    const char16_t* Declared;
    const char16_t* Stored;
    T Type;
    const char16_t* Read;  // nullptr: the range error
  };
  const TCase cases[] = {
      {u"REAL", u"0.1", T::dtDouble, u"0.1"},
      {u"FLOAT", u"0.1", T::dtDouble, u"0.1"},
      {u"DOUBLE PRECISION", u"0.1", T::dtDouble, u"0.1"},
      {u"REAL", u"1e300", T::dtDouble, u"1E300"},
      {u"SINGLE", u"0.5", T::dtSingle, u"0.5"},
      {u"SINGLE", u"1e300", T::dtSingle, nullptr},
      // Narrower declared integers read as the engine's 64-bit ones.
      {u"SMALLINT", u"40000", T::dtInt64, u"40000"},
      {u"TINYINT", u"-129", T::dtInt64, u"-129"},
      {u"WORD", u"-1", T::dtInt64, u"-1"},
      {u"INT UNSIGNED", u"-1", T::dtInt64, u"-1"},
      {u"INTEGER", u"-2147483648", T::dtInt64, u"-2147483648"},
      {u"BIGINT", u"1e300", T::dtInt64, nullptr},
      {u"BIGINT", u"-1e19", T::dtInt64, nullptr},
      // A REAL in a column of a whole-number type: whole it is read, with a fraction it fails.
      {u"BIGINT", u"3.0", T::dtInt64, u"3"},
      {u"INTEGER", u"3.5", T::dtInt64, nullptr},
      {u"NUMERIC", u"2.75", T::dtInt64, nullptr},
      {u"NUMERIC", u"0.1", T::dtInt64, nullptr},
      // A REAL in a decimal column keeps every digit the engine holds, not only its text's 15.
      {u"NUMERIC(30,10)", u"1234567890.0123456789", T::dtFmtBCD, u"1234567890.0123458"},
      {u"NUMERIC(18,4)", u"12345678901234.5678", T::dtBCD, u"12345678901234.568"},
      {u"NUMERIC(18,4)", u"-0.0001", T::dtBCD, u"-0.0001"},
      {u"NUMERIC(18,4)", u"42", T::dtBCD, u"42"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Declared) + " " + Utf8Encode(c.Stored));
    Run(String(u"CREATE TABLE N (X ") + c.Declared + u"); INSERT INTO N VALUES (" + c.Stored + u")");
    IPtr<IQXPhysCommand> cmd = Command(u"SELECT X FROM N");
    TQXDatSTable table;
    cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
    EXPECT_EQ(table.GetColumns()->GetItemsI(0)->GetDataType(), c.Type);
    try {
      cmd->Open(true);
      cmd->Fetch(&table, true, true);
      ASSERT_NE(c.Read, nullptr) << "no range error";
      EXPECT_EQ(VarToStr(table.GetRows()->GetItemsI(0)->GetData(0)), c.Read);
    } catch (const EQXException& e) {
      EXPECT_EQ(c.Read, nullptr) << Utf8Encode(e.GetMessage());
      EXPECT_EQ(e.GetQXCode(), 43);
      EXPECT_NE(e.GetMessage().find(u"[X]"), String::npos) << Utf8Encode(e.GetMessage());
    }
    cmd = nullptr;
    Run(u"DROP TABLE N");
  }
}

// StrsTrim cuts the trailing blanks of fixed-length texts only (a CHAR column, a fixed-char
// parameter): variable-length ones travel as they are, both ways. StrsEmpty2Null makes an empty
// text null, both ways and on every way of reading a text (narrow, wide, long, ASCII or not).
TEST_F(SQLiteCommandTest, TextFormatOptionsAreObeyedBothWays) {
  struct TCase {
    bool Trim, Empty2Null;
    const char16_t* StringFormat;
    const char* Stored;  // of the row inserted through parameters
    const char16_t* Read;
    bool EmptyIsNull;
  };
  const TCase cases[] = {
      {true, true, u"Choose", "'ab'|'é  '|'m  '|NULL", u"ab|é  |m  ", true},
      {false, false, u"Choose", "'ab  '|'é  '|'m  '|''", u"ab  |é  |m  ", false},
      {false, true, u"Unicode", "'ab  '|'é  '|'m  '|NULL", u"ab  |é  |m  ", true},
      {true, false, u"ANSI", "'ab'|'é  '|'m  '|''", u"ab|é  |m  ", false},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Trim ? "trim" : "keep") + (c.Empty2Null ? " null " : " empty ") +
                 Utf8Encode(c.StringFormat));
    if (Conn) Conn->Close();
    Connect(String(u"LockingMode=Normal;StringFormat=") + c.StringFormat);
    TQXFormatOptions* format = Conn->GetOptions()->GetFormatOptions();
    format->SetStrsTrim(c.Trim);
    format->SetStrsEmpty2Null(c.Empty2Null);
    const String t = u"S" + IntToStr(n++);
    Run(u"CREATE TABLE " + t + u" (C CHAR(5), W NVARCHAR(5), M TEXT, E VARCHAR(5))");
    IPtr<IQXPhysCommand> ins = Command(u"INSERT INTO " + t + u" VALUES (:C, :W, :M, :E)");
    ins->GetParams()->ParamByName(u"C")->SetAsFixedChar(u"ab  ");
    ins->GetParams()->ParamByName(u"W")->SetAsWideString(u"é  ");
    ins->GetParams()->ParamByName(u"M")->SetAsMemo("m  ");
    ins->GetParams()->ParamByName(u"E")->SetAsString(String());
    ins->Execute(1, 0, true);
    EXPECT_EQ(FileText(Dir.File("test.db"), "SELECT quote(C) || '|' || quote(W) || '|' || quote(M) || '|' || quote(E) FROM " +
                                                Utf8Encode(t)),
              c.Stored);
    // Read back from values the engine holds as written, whatever the binding did.
    Run(u"DELETE FROM " + t + u"; INSERT INTO " + t + u" VALUES ('ab  ', 'é  ', 'm  ', '')");
    std::unique_ptr<TQXDatSTable> table = Query(u"SELECT C, W, M, E FROM " + t);
    TQXDatSRow* row = table->GetRows()->GetItemsI(0);
    EXPECT_EQ(VarToStr(row->GetData(0)) + u"|" + VarToStr(row->GetData(1)) + u"|" + VarToStr(row->GetData(2)), c.Read);
    EXPECT_EQ(VarIsNull(row->GetData(3)), c.EmptyIsNull);
  }
}

// Under the default options a variable-length text comes back as stored, trailing blanks and
// all, whichever way it was written and read; only fixed-length texts lose them.
TEST_F(SQLiteCommandTest, VariableLengthTextsKeepTrailingBlanksUnderTheDefaults) {
  struct TCase {
    const char16_t* Declared;
    const char16_t* Read;  // of ' padded \t'
  };
  const TCase cases[] = {
      {u"VARCHAR(20)", u" padded \t"}, {u"NVARCHAR(20)", u" padded \t"}, {u"CHAR VARYING(20)", u" padded \t"},
      {u"TEXT", u" padded \t"},        {u"NTEXT", u" padded \t"},        {u"CLOB", u" padded \t"},
      {u"", u" padded \t"},            {u"CHAR(20)", u" padded"},        {u"NCHAR(20)", u" padded"},
  };
  int n = 0;
  for (const char16_t* stringFormat : {u"Choose", u"Unicode", u"ANSI"}) {
    if (Conn) Conn->Close();
    Connect(String(u"LockingMode=Normal;StringFormat=") + stringFormat);
    for (const TCase& c : cases) {
      SCOPED_TRACE(Utf8Encode(String(c.Declared) + u" " + stringFormat));
      const String t = u"P" + IntToStr(n++);
      Run(u"CREATE TABLE " + t + u" (K INTEGER, V " + c.Declared + u")");
      IPtr<IQXPhysCommand> ins = Command(u"INSERT INTO " + t + u" VALUES (1, :V)");
      ins->GetParams()->ParamByName(u"V")->SetAsString(u" padded \t");
      ins->Execute(1, 0, true);
      EXPECT_EQ(FileText(Dir.File("test.db"), "SELECT quote(V) FROM " + Utf8Encode(t)), "' padded \t'");
      Run(u"INSERT INTO " + t + u" VALUES (2, ' padded ' || char(9))");
      std::unique_ptr<TQXDatSTable> table = Query(u"SELECT V FROM " + t + u" ORDER BY K");
      ASSERT_EQ(table->GetRows()->GetCount(), 2);
      for (int r = 0; r < 2; ++r) EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(r)->GetData(0)), c.Read);
    }
  }
}

// The engine keeps any storage class in any column: a fetch reads each value as what it is
// stored as, row after row in one column, whichever way the value before it was read (wide
// texts ASCII or not, trimmed to nothing, empty; blobs of no bytes; numbers held as text).
TEST_F(SQLiteCommandTest, ValuesOfMixedStorageClassesInOneColumnEachReadAsStored) {
  struct TOptions {
    bool Trim, Empty2Null;
  };
  const TOptions options[] = {{true, true}, {false, false}};
  int n = 0;
  for (const TOptions& o : options) {
    SCOPED_TRACE(std::string(o.Trim ? "trim" : "keep") + (o.Empty2Null ? " null" : " empty"));
    if (Conn) Conn->Close();
    Connect(u"LockingMode=Normal;StringFormat=Unicode");
    Conn->GetOptions()->GetFormatOptions()->SetStrsTrim(o.Trim);
    Conn->GetOptions()->GetFormatOptions()->SetStrsEmpty2Null(o.Empty2Null);
    const String t = u"M" + IntToStr(n++);
    Run(u"CREATE TABLE " + t + u" (K INTEGER PRIMARY KEY, I BIGINT, D DOUBLE, S TEXT, B BLOB, T TIMESTAMP);"
        u" INSERT INTO " + t +
        u" VALUES (1, 7, 0.25, 'ab  ', x'0102', '2024-02-29 13:14:15'), (2, NULL, NULL, NULL, NULL, NULL),"
        u" (3, '12', 3, 'é ab', x'', 2460370.5), (4, -9223372036854775808, '0.5', '   ', 'zz', 'no date'),"
        u" (5, 8, 1e300, 'long ascii text after the others', x'00ff', '1999-12-31 23:59:58'),"
        u" (6, 9, 2.5, '', x'41', ''), (7, 10, -1.5, 'x' || char(233), x'42', '2000-01-0' || char(233)),"
        u" (8, 11, 4, 'a longer text with ü inside  ', x'43', '2001-02-03 04:05:06 ')");
    std::unique_ptr<TQXDatSTable> table = Query(u"SELECT I, D, S, B, T FROM " + t + u" ORDER BY K");
    TQXDatSColumnList* columns = table->GetColumns();
    ASSERT_EQ(columns->GetItemsI(0)->GetDataType(), T::dtInt64);
    ASSERT_EQ(columns->GetItemsI(1)->GetDataType(), T::dtDouble);
    ASSERT_EQ(columns->GetItemsI(2)->GetDataType(), T::dtWideMemo);
    ASSERT_EQ(columns->GetItemsI(3)->GetDataType(), T::dtBlob);
    ASSERT_EQ(columns->GetItemsI(4)->GetDataType(), T::dtDateTimeStamp);
    const String empty = o.Empty2Null ? u"<null>" : u"";
    const String expected[][5] = {
        {u"7", u"0.25", u"ab  ", u"0102", u"2024-02-29 13:14:15"},
        {u"<null>", u"<null>", u"<null>", u"<null>", u"<null>"},
        {u"12", u"3", u"é ab", u"", u"2024-03-01 00:00:00"},
        {u"-9223372036854775808", u"0.5", u"   ", u"7A7A", u"<null>"},
        {u"8", u"1E300", u"long ascii text after the others", u"00FF", u"1999-12-31 23:59:58"},
        {u"9", u"2.5", empty, u"41", u"<null>"},
        {u"10", u"-1.5", u"xé", u"42", u"<null>"},
        {u"11", u"4", u"a longer text with ü inside  ", u"43",
         o.Trim ? u"2001-02-03 04:05:06" : u"<null>"},
    };
    ASSERT_EQ(table->GetRows()->GetCount(), static_cast<int>(std::size(expected)));
    for (int r = 0; r < static_cast<int>(std::size(expected)); ++r) {
      TQXDatSRow* row = table->GetRows()->GetItemsI(r);
      for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE("row " + std::to_string(r + 1) + " column " + std::to_string(c));
        void* data;
        uint32_t len;
        String read = u"<null>";
        if (row->GetData(c, TQXDatSRowVersion::rvDefault, data, 0, len, false)) {
          if (c == 3) {
            read.clear();
            for (uint32_t i = 0; i < len; ++i) read += IntToHex(static_cast<const uint8_t*>(data)[i], 2);
          } else if (c == 4) {
            TSQLTimeStamp s;
            std::memcpy(&s, data, sizeof s);
            read = Format(u"%.4d-%.2d-%.2d %.2d:%.2d:%.2d",
                          {int{s.Year}, int{s.Month}, int{s.Day}, int{s.Hour}, int{s.Minute}, int{s.Second}});
          } else {
            read = VarToStr(row->GetData(c));
          }
        }
        EXPECT_EQ(read, expected[r][c]) << Utf8Encode(read);
      }
    }
  }
}

// The default string format fetches texts into 8-bit columns (a memo, a string of declared
// length) straight from the engine's UTF-8; every value must be what the general read gives,
// which a traced statement takes: emptied to null, whole in the sized column (SQLite keeps no
// declared length) or cut to it under StrsTrim2Len, and bytes the engine reads as other characters
// (malformed UTF-8, U+FFFF) stored as that read has them.
TEST_F(SQLiteCommandTest, EightBitTextsComeBackAsTheGeneralReadGivesThem) {
  struct TText {
    const char* Stored;  // SQL
    // Spelled out for well-formed texts under StrsTrim and StrsEmpty2Null both on or both off,
    // without StrsTrim2Len, in both columns (nullptr: only compared with the general read).
    const char *On = nullptr, *Off = nullptr;
  };
  constexpr const char* N = "<null>";
  const TText texts[] = {
      {"'abc'", "abc", "abc"},
      {"'ab  '", "ab  ", "ab  "},  // a variable-length text keeps its blanks
      {"'   '", "   ", "   "},
      {"''", N, ""},
      {"NULL", N, N},
      {"'é€'", "é€", "é€"},  // 5 bytes: a cut keeps "é"
      {"'ü😀 '", "ü😀 ", "ü😀 "},
      {"'long ascii text' || char(9)", "long ascii text\t", "long ascii text\t"},
      {"'ab' || char(10) || 'c '", "ab\nc ", "ab\nc "},
      {"'eight by'", "eight by", "eight by"},
      {"'abcdefg€xyz'", "abcdefg€xyz", "abcdefg€xyz"},  // across the first eight bytes
      {"'a' || char(192)", "aÀ", "aÀ"},
      {"CAST(x'80' AS TEXT)"},             // a stray continuation byte
      {"CAST(x'61E282' AS TEXT)"},         // a sequence cut short
      {"CAST(x'C1BF' AS TEXT)"},           // overlong
      {"CAST(x'E080AF' AS TEXT)"},         // overlong
      {"CAST(x'EDA080' AS TEXT)"},         // a surrogate
      {"CAST(x'EFBFBF' AS TEXT)"},         // U+FFFF
      {"CAST(x'F4908080' AS TEXT)"},       // past U+10FFFF
      {"CAST(x'6162636465666768C3' AS TEXT)"},  // a word of ASCII, then a lone lead byte
  };
  auto hex = [](const std::string& AText) {
    std::string out;
    for (unsigned char c : AText) out += Utf8Encode(IntToHex(c, 2));
    return out;
  };
  TRecordingMonitor* monitor = new TRecordingMonitor;
  IPtr<IQXMoniClient> keep(monitor);
  // A file that keeps its texts in UTF-16 has no UTF-8 bytes to copy: its values are the general
  // read's, which this test sees from both sides all the same.
  for (const char* encoding : {"UTF-8", "UTF-16le"}) {
    SCOPED_TRACE(encoding);
    if (Conn) Conn->Close();
    const std::string file = Utf8Encode(Dir.File("test.db"));
    std::remove(file.c_str());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::string create = std::string("PRAGMA encoding = '") + encoding +
                               "'; CREATE TABLE L (K INTEGER PRIMARY KEY, M TEXT, V VARCHAR(4))";
    EXPECT_EQ(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    Connect(u"LockingMode=Normal;StringFormat=Choose");
    EXPECT_EQ(Value(u"PRAGMA encoding"), Utf8ToString(encoding));
    for (size_t i = 0; i < std::size(texts); ++i) {
      const String value = Utf8ToString(texts[i].Stored);
      Run(u"INSERT INTO L VALUES (" + IntToStr(static_cast<int>(i)) + u", " + value + u", " + value + u")");
    }
    // Each value of row AKey as its bytes, "<null>", or the fetch's error; the columns' types
    // checked on the way.
    auto fetch = [&](size_t AKey, bool ACut) {
      auto table = std::make_unique<TQXDatSTable>();
      std::vector<std::string> values;
      IPtr<IQXPhysCommand> cmd = Command(u"SELECT M, V FROM L WHERE K = " + IntToStr(static_cast<int>(AKey)));
      const int code = QXCode([&] {
        cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
        EXPECT_EQ(table->GetColumns()->GetItemsI(0)->GetDataType(), T::dtMemo);
        EXPECT_EQ(table->GetColumns()->GetItemsI(1)->GetDataType(), T::dtAnsiString);
        EXPECT_EQ(table->GetColumns()->GetItemsI(1)->GetSize(), ACut ? 4u : 32767u);
        cmd->Open(true);
        cmd->Fetch(table.get(), true, true);
        EXPECT_EQ(table->GetStrsTrim2Len(), ACut);
      });
      if (code != 0) return std::vector<std::string>(2, "<error " + std::to_string(code) + ">");
      TQXDatSRow* row = table->GetRows()->GetItemsI(0);
      for (int c = 0; c < 2; ++c) {
        void* data;
        uint32_t len;
        values.push_back(row->GetData(c, TQXDatSRowVersion::rvDefault, data, 0, len, false)
                             ? std::string(static_cast<const char*>(data), len)
                             : N);
      }
      return values;
    };
    for (const bool trim : {true, false})
      for (const bool empty2Null : {true, false})
        for (const bool cut : {false, true}) {
          TQXFormatOptions* format = Conn->GetOptions()->GetFormatOptions();
          format->SetStrsTrim(trim);
          format->SetStrsEmpty2Null(empty2Null);
          format->SetStrsTrim2Len(cut);
          for (size_t i = 0; i < std::size(texts); ++i) {
            const TText& t = texts[i];
            SCOPED_TRACE(std::string(t.Stored) + (trim ? " trim" : " keep") + (empty2Null ? " null" : " empty") +
                         (cut ? " cut" : ""));
            const std::vector<std::string> lean = fetch(i, cut);
            DB().SetMonitor(monitor);
            DB().SetTracing(true);
            const std::vector<std::string> general = fetch(i, cut);
            DB().SetTracing(false);
            DB().SetMonitor(nullptr);
            for (int c = 0; c < 2; ++c)
              EXPECT_EQ(lean[c], general[c]) << (c == 0 ? "M " : "V ") << hex(lean[c]) << " / " << hex(general[c]);
            if (t.On != nullptr && trim == empty2Null && !cut) {
              EXPECT_EQ(lean[0], trim ? t.On : t.Off);
              EXPECT_EQ(lean[1], trim ? t.On : t.Off);
            }
          }
        }
    // The longer texts cut to whole characters within the sized column's four bytes.
    Conn->GetOptions()->GetFormatOptions()->SetStrsTrim2Len(true);
    EXPECT_EQ(fetch(5, true)[1], "é");
    EXPECT_EQ(fetch(6, true)[1], "ü");
    EXPECT_EQ(fetch(9, true)[1], "eigh");
  }
}

TEST_F(SQLiteCommandTest, TextsOfSeveralCommands) {
  Connect();
  std::unique_ptr<TQXDatSTable> table =
      Query(u"CREATE TABLE M (X INTEGER); INSERT INTO M VALUES (1), (2); SELECT X FROM M ORDER BY X");
  ASSERT_EQ(table->GetRows()->GetCount(), 2);
  EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(1)->GetData(0)), u"2");

  IPtr<IQXPhysCommand> cmd = Command(u"SELECT 1 AS A; UPDATE M SET X = X + 1; SELECT X FROM M; SELECT 'c' AS C");
  TQXDatSManager manager;
  cmd->Fetch(&manager, TQXPhysMetaInfoMergeMode::mmReset);
  ASSERT_EQ(manager.GetTables()->GetCount(), 3);
  EXPECT_EQ(VarToStr(manager.GetTables()->GetItemsI(0)->GetRows()->GetItemsI(0)->GetData(0)), u"1");
  EXPECT_EQ(manager.GetTables()->GetItemsI(1)->GetRows()->GetCount(), 2);
  EXPECT_EQ(VarToStr(manager.GetTables()->GetItemsI(1)->GetRows()->GetItemsI(0)->GetData(0)), u"2");
  EXPECT_EQ(VarToStr(manager.GetTables()->GetItemsI(2)->GetRows()->GetItemsI(0)->GetData(0)), u"c");
}

// After a statement without a result set, the move to the next result set finds none for a text of
// one statement and finds the set of the next statement in a text of several, on every run.
TEST_F(SQLiteCommandTest, TheResultSetAfterADataChange) {
  Connect();
  Run(u"CREATE TABLE M (X INTEGER)");
  Run(u"INSERT INTO M VALUES (1)");
  const struct {
    const char16_t* Text;
    bool Found;
  } cases[] = {
      {u"UPDATE M SET X = X + 1", false},
      {u"UPDATE M SET X = X + 1; SELECT X FROM M", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Text));
    IPtr<IQXPhysCommand> cmd = Command(c.Text);
    for (int run = 0; run < 2; ++run) {
      cmd->Execute(1, 0, true);
      cmd->SetNextRecordSet(true);
      cmd->Open(true);
      ASSERT_EQ(cmd->GetState(), c.Found ? CS::csOpen : CS::csPrepared) << "run " << run;
      if (c.Found) {
        std::unique_ptr<TQXDatSTable> table = std::make_unique<TQXDatSTable>();
        cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
        cmd->Fetch(table.get(), true, true);
        ASSERT_EQ(table->GetRows()->GetCount(), 1);
        EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(0)->GetData(0)), u"2");
      }
      cmd->CloseAll();
      EXPECT_EQ(QueryText(DB(), u"SELECT X FROM M"), "2") << "the update ran once";
      Run(u"UPDATE M SET X = 1");
    }
  }
}

// Blanks, comments, ";" and a leading NUL (where the engine stops reading) prepare no statement:
// executing them does nothing, defining a table from them is refused as for any command without
// a result set, and opening them runs nothing.
TEST_F(SQLiteCommandTest, TextsWithoutAStatement) {
  Connect();
  Run(u"CREATE TABLE M (X INTEGER)");
  Run(u"INSERT INTO M VALUES (1)");
  for (const String& text : {String(u"  \r\n"), String(u"-- note"), String(u"/* note */"), String(u";"),
                             String(u" ; ;"), String(u"\0DELETE FROM M", 14)}) {
    SCOPED_TRACE(Utf8Encode(StringReplace(text, String(1, u'\0'), u"<NUL>", {TReplaceFlag::rfReplaceAll})));
    EXPECT_EQ(QXCode([&] { Command(text)->Execute(1, 0, true); }), 0);
    TQXDatSTable table;
    IPtr<IQXPhysCommand> defined = Command(text);
    EXPECT_EQ(QXCode([&] { defined->Define(&table, TQXPhysMetaInfoMergeMode::mmReset); }), 308);
    IPtr<IQXPhysCommand> opened = Command(text);
    EXPECT_EQ(QXCode([&] { opened->Open(true); }), 0);
    EXPECT_EQ(opened->GetState(), CS::csPrepared);
    EXPECT_EQ(QueryText(DB(), u"SELECT COUNT(*) FROM M"), "1");
  }
}

// Values that cannot become their parameter's native value fail with the library's errors (43 for
// a value beyond its type's range, 42 naming the parameter for any other) and bind nothing.
TEST_F(SQLiteCommandTest, ParameterValuesThatCannotBeBound) {
  Connect();
  Run(u"CREATE TABLE P (A)");
  struct TCase {
    const char* Name;
    std::function<void(TQXParam*)> Set;
    int Rows;
    int Code;
  };
  const TCase cases[] = {
      {"a date-time before the year 1", [](TQXParam* p) { p->SetAsDateTime(TDateTime(-700000.0)); }, 1, 43},
      {"a date-time after the year 9999", [](TQXParam* p) { p->SetAsDateTime(TDateTime(3000000.0)); }, 1, 43},
      {"a date before the year 1", [](TQXParam* p) { p->SetAsDate(TDateTime(-700000.0)); }, 1, 43},
      {"an array whose second element is text that no integer reads",
       [](TQXParam* p) {
         p->SetAsVariants(0, Variant(1));
         p->SetAsVariants(1, Variant(u"abc"));
       },
       2, 42},
      {"an array whose second element is a number too large for an integer",
       [](TQXParam* p) {
         p->SetAsVariants(0, Variant(1));
         p->SetAsVariants(1, Variant(int64_t{1} << 40));
       },
       2, 43},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO P VALUES (:A)");
    cmd->GetParams()->SetArraySize(c.Rows);
    c.Set(cmd->GetParams()->GetItems(0));
    try {
      cmd->Execute(c.Rows, 0, true);
      ADD_FAILURE() << "no error";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), c.Code);
      EXPECT_NE(e.GetMessage().find(c.Code == 42 ? u"[A]" : u"out of range"), String::npos)
          << Utf8Encode(e.GetMessage());
    }
    // The failing value is the last element: only the rows before it ran.
    EXPECT_EQ(QueryText(DB(), u"SELECT COUNT(*) FROM P"), std::to_string(c.Rows - 1));
    Run(u"DELETE FROM P");
  }
}

// Blobs and wide texts of more bytes than the engine's length limit are refused before they are
// bound (345); below it they pass, and the rows of an array keep their own values, also where the
// engine reads them in place.
TEST_F(SQLiteCommandTest, TextsAndBlobsAgainstTheEnginesLengthLimit) {
  Connect();
  Run(u"CREATE TABLE L (V)");
  DB().SetLimits(SQLITE_LIMIT_LENGTH, 1000);  // a row also takes a few bytes of its own
  struct TCase {
    const char* Name;
    std::function<void(TQXParam*, int)> Set;  // element, its number
    int Code;
  };
  const TCase cases[] = {
      {"blobs below the limit", [](TQXParam* p, int i) { p->SetAsBlobs(i, AnsiString(900, char('a' + i))); }, 0},
      {"a blob over it", [](TQXParam* p, int i) { p->SetAsBlobs(i, AnsiString(i == 2 ? 1001 : 900, 'a')); }, 345},
      {"wide texts below the limit",
       [](TQXParam* p, int i) { p->SetAsWideMemos(i, String(450, char16_t(u'a' + i))); }, 0},
      {"a wide text over it", [](TQXParam* p, int i) { p->SetAsWideMemos(i, String(i == 2 ? 501 : 450, u'a')); }, 345},
  };
  // By name each row runs alone; by number the rows go in one multi-row INSERT.
  for (const TCase& c : cases) {
    for (const bool byNumber : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (byNumber ? " by number" : " by name"));
      Run(u"DELETE FROM L");
      IPtr<IQXPhysCommand> cmd = Command(String());
      if (byNumber) cmd->GetParams()->SetBindMode(TQXParamBindMode::pbByNumber);
      cmd->SetCommandText(u"INSERT INTO L VALUES (:V)");
      cmd->GetParams()->SetArraySize(3);
      for (int i = 0; i < 3; ++i) c.Set(cmd->GetParams()->GetItems(0), i);
      EXPECT_EQ(QXCode([&] { cmd->Execute(3, 0, true); }), c.Code);
      if (c.Code == 0) {
        const std::string n = std::to_string(QueryText(DB(), u"SELECT typeof(V) FROM L LIMIT 1") == "blob" ? 900 : 450);
        EXPECT_EQ(QueryText(DB(), u"SELECT group_concat(substr(V, 1, 1) || length(V), ',') FROM L"),
                  "a" + n + ",b" + n + ",c" + n);
      } else {
        EXPECT_EQ(QueryText(DB(), u"SELECT COUNT(*) FROM L"), byNumber ? "0" : "2")
            << "by name the rows before the long one ran; the batch of all three did not";
      }
    }
  }
}

// 8-bit text parameters of an array, ASCII and not, mixed row by row: each row stores its own
// text (ASCII goes to the engine as it is, the rest through UTF-16, which mends bytes that are no
// UTF-8), trimmed and emptied to null as the format options say, by name and in one multi-row
// INSERT by number.
TEST_F(SQLiteCommandTest, AnsiTextArraysStoreEachRowsOwnText) {
  Connect(u"LockingMode=Normal");
  Run(u"CREATE TABLE A (V TEXT)");
  const AnsiString texts[] = {"plain", "caf\xC3\xA9", "tail  ", "", "x\xFFy", "\xE2\x82\xAC"};
  struct TCase {
    bool Trim, Empty2Null;
    const char* Stored;  // each row's type and bytes in hexadecimal
  };
  const TCase cases[] = {
      {true, true, "text 706C61696E|text 636166C3A9|text 7461696C2020|null |text 78EFBFBD79|text E282AC"},
      {false, false, "text 706C61696E|text 636166C3A9|text 7461696C2020|text |text 78EFBFBD79|text E282AC"},
  };
  for (const TCase& c : cases) {
    for (const bool byNumber : {false, true}) {
      SCOPED_TRACE(std::string(c.Trim ? "trim" : "keep") + (byNumber ? " by number" : " by name"));
      Run(u"DELETE FROM A");
      IPtr<IQXPhysCommand> cmd = Command(String());
      cmd->GetOptions()->GetFormatOptions()->SetStrsTrim(c.Trim);
      cmd->GetOptions()->GetFormatOptions()->SetStrsEmpty2Null(c.Empty2Null);
      if (byNumber) cmd->GetParams()->SetBindMode(TQXParamBindMode::pbByNumber);
      cmd->SetCommandText(u"INSERT INTO A VALUES (:V)");
      const int n = static_cast<int>(std::size(texts));
      cmd->GetParams()->SetArraySize(n);
      for (int i = 0; i < n; ++i) cmd->GetParams()->GetItems(0)->SetAsAnsiStrings(i, texts[i]);
      cmd->Execute(n, 0, true);
      EXPECT_EQ(FileText(Dir.File("test.db"),
                         "SELECT group_concat(typeof(V) || ' ' || hex(V), '|') FROM (SELECT V FROM A ORDER BY rowid)"),
                c.Stored);
    }
  }
}

// An open cursor reads its parameters' values as they were when it opened, whatever happens to
// the parameters while it fetches.
TEST_F(SQLiteCommandTest, AnOpenCursorKeepsItsParameterValues) {
  Connect();
  IPtr<IQXPhysCommand> cmd = Command(
      u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 20) "
      u"SELECT n, :B AS B, :W AS W FROM c");
  cmd->GetParams()->ParamByName(u"B")->SetAsBlob(AnsiString(4000, 'b'));
  cmd->GetParams()->ParamByName(u"W")->SetAsWideMemo(String(4000, u'w'));
  cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(2);
  TQXDatSTable table;
  cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  cmd->Fetch(&table, false, true);
  cmd->GetParams()->ParamByName(u"B")->SetAsBlob(AnsiString(10, 'x'));
  cmd->GetParams()->ParamByName(u"W")->SetAsWideMemo(String(10, u'x'));
  cmd->Fetch(&table, true, true);
  ASSERT_EQ(table.GetRows()->GetCount(), 20);
  for (int i = 0; i < 20; ++i) {
    TQXDatSRow* row = table.GetRows()->GetItemsI(i);
    ASSERT_EQ(row->GetData(u"B").AsAnsiString(), AnsiString(4000, 'b')) << i;
    ASSERT_EQ(row->GetData(u"W").AsString(), String(4000, u'w')) << i;
  }
}

// The SQL text and statement of each INSERT the engine runs.
struct TInsertLog {
  std::vector<std::pair<const void*, int>> Runs;  // statement, row constructors
  static int Hook(unsigned, void* ACtx, void* AStmt, void* ASQL) {
    const std::string text = static_cast<const char*>(ASQL);
    if (text.rfind("INSERT", 0) == 0) {
      int rows = 0;
      for (size_t at = text.find("VALUES"); (at = text.find('(', at + 1)) != std::string::npos;) ++rows;
      static_cast<TInsertLog*>(ACtx)->Runs.push_back({AStmt, rows});
    }
    return 0;
  }
  std::vector<int> Sizes() const {
    std::vector<int> sizes;
    for (const auto& run : Runs) sizes.push_back(run.second);
    return sizes;
  }
};

// An INSERT of ARows rows of three parameters (by number); row AFailRow repeats key 0.
IPtr<IQXPhysCommand> ArrayInsert(IPtr<IQXPhysCommand> ACmd, int ARows, int AFailRow, bool AByNumber) {
  if (AByNumber) ACmd->GetParams()->SetBindMode(TQXParamBindMode::pbByNumber);
  ACmd->SetCommandText(u"INSERT INTO A (K, S, N) VALUES (:K, :S, :N)");
  TQXParams* params = ACmd->GetParams();
  params->SetArraySize(ARows);
  for (int i = 0; i < ARows; ++i) {
    params->GetItems(0)->SetAsIntegers(i, i == AFailRow ? 0 : i);
    params->GetItems(1)->SetAsStrings(i, u"s" + IntToStr(i));
    if (i % 3 == 1)
      params->GetItems(2)->SetDataType(F::ftLargeint);
    else
      params->GetItems(2)->SetAsLargeInts(i, int64_t{i} << 33);
  }
  return ACmd;
}

TEST_F(SQLiteCommandTest, ArrayInsertRunsInBatches) {
  Connect();
  Run(u"CREATE TABLE A (K INTEGER PRIMARY KEY, S TEXT, N BIGINT)");
  TInsertLog log;
  sqlite3_trace_v2(DB().GetDBHandle(), SQLITE_TRACE_STMT, &TInsertLog::Hook, &log);
  struct TCase {
    const char* Name;
    int VariableLimit;  // 0: the engine's own
    int ArrayDMLSize;
    std::vector<int> Sizes;
  };
  const TCase cases[] = {
      {"variable limit", 10, 1000, {3, 3, 3, 1}},
      {"array size", 0, 4, {4, 4, 2}},
  };
  const int limit = DB().GetLimits(SQLITE_LIMIT_VARIABLE_NUMBER);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Run(u"DELETE FROM A");
    DB().SetLimits(SQLITE_LIMIT_VARIABLE_NUMBER, c.VariableLimit ? c.VariableLimit : limit);
    IPtr<IQXPhysCommand> cmd = ArrayInsert(Command(String()), 10, -1, true);
    cmd->GetOptions()->GetResourceOptions()->SetArrayDMLSize(c.ArrayDMLSize);
    log.Runs.clear();
    cmd->Execute(10, 0, true);
    EXPECT_EQ(log.Sizes(), c.Sizes);
    // Batches of the same size reuse the prepared statement.
    ASSERT_GE(log.Runs.size(), 2u);
    EXPECT_EQ(log.Runs[0].first, log.Runs[1].first);
    EXPECT_EQ(cmd->GetRowsAffected(), 10);
    EXPECT_EQ(QueryText(DB(), u"SELECT group_concat(K || ':' || S || ':' || quote(N)) FROM A WHERE K IN (1, 9)"),
              "1:s1:NULL,9:s9:77309411328");
  }
  DB().SetLimits(SQLITE_LIMIT_VARIABLE_NUMBER, limit);
  sqlite3_trace_v2(DB().GetDBHandle(), 0, nullptr, nullptr);
}

TEST_F(SQLiteCommandTest, ArrayInsertFailureReportsTheRowAndCountsWhatIsThere) {
  Connect();
  Run(u"CREATE TABLE A (K INTEGER PRIMARY KEY, S TEXT, N BIGINT)");
  for (const bool byNumber : {false, true}) {
    SCOPED_TRACE(byNumber ? "batched" : "row by row");
    Run(u"DELETE FROM A");
    IPtr<IQXPhysCommand> cmd = ArrayInsert(Command(String()), 6, 4, byNumber);
    cmd->GetOptions()->GetResourceOptions()->SetArrayDMLSize(3);
    try {
      cmd->Execute(6, 0, true);
      FAIL() << "no constraint error";
    } catch (const EQXDBEngineException& e) {
      ASSERT_GT(e.GetErrorCount(), 0);
      EXPECT_EQ(e.GetErrors(0)->GetRowIndex(), 4);
      EXPECT_EQ(e.GetKind(), TQXCommandExceptionKind::ekUKViolated);
    }
    EXPECT_EQ(std::to_string(cmd->GetRowsAffected()), QueryText(DB(), u"SELECT COUNT(*) FROM A"));
  }
  // A command that changes no rows, failing or not, adds nothing of what the one before changed.
  EXPECT_EQ(Run(u"INSERT INTO A (K, S) VALUES (100, 'd'), (101, 'd')"), 2);
  IPtr<IQXPhysCommand> index = Command(u"CREATE UNIQUE INDEX U ON A (S)");
  EXPECT_NE(QXCode([&] { index->Execute(1, 0, true); }), 0);
  EXPECT_EQ(index->GetRowsAffected(), 0);
  EXPECT_EQ(Run(u"INSERT INTO A (K) VALUES (102)"), 1);
  EXPECT_EQ(Run(u"CREATE TABLE B (X)"), 0);
}

TEST_F(SQLiteCommandTest, AbortFromAnotherThreadStopsALongQuery) {
  Connect();
  IPtr<IQXPhysCommand> cmd =
      Command(u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) FROM c");
  cmd->Prepare(String(), true);
  std::thread aborter([&] {
    while (cmd->GetState() != CS::csExecuting) std::this_thread::yield();
    cmd->AbortJob(false);
  });
  try {
    cmd->Open(true);
    ADD_FAILURE() << "the query ran to its end";
  } catch (const EQXDBEngineException& e) {
    EXPECT_EQ(e.GetKind(), TQXCommandExceptionKind::ekCmdAborted);
  }
  aborter.join();
  EXPECT_EQ(cmd->GetState(), CS::csPrepared);
  EXPECT_EQ(Value(u"SELECT 5"), u"5");
}

TEST_F(SQLiteCommandTest, MetadataCommandsOnMainAndAttachedSchemas) {
  Connect();
  Run(u"CREATE TABLE T2 (A INT, B INT, PRIMARY KEY (A, B))");
  Run(u"CREATE TABLE T1 (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), P INT, Q INT, "
      u"FOREIGN KEY (P, Q) REFERENCES T2 (A, B) ON DELETE CASCADE)");
  Run(u"CREATE INDEX IX1 ON T1 (NAME, P)");
  DB().Attach(Dir.File("aux.db"), u"AUX", String());
  Run(u"CREATE TABLE AUX.T3 (Z1 INT, Z2 TEXT, PRIMARY KEY (Z2, Z1))");
  using MK = TQXPhysMetaInfoKind;
  struct TCase {
    MK Kind;
    const char16_t *Base, *Object, *Wildcard, *Column;
    const char* Values;  // the column's values, row by row
  };
  const TCase cases[] = {
      {MK::mkTables, u"", u"", u"T%", u"TABLE_NAME", "T1,T2"},
      {MK::mkTableFields, u"", u"T1", u"", u"COLUMN_NAME", "ID,NAME,P,Q"},
      {MK::mkTableFields, u"", u"T1", u"Q", u"COLUMN_NAME", "Q"},
      {MK::mkTableFields, u"", u"AUX.T3", u"", u"CATALOG_NAME", "AUX,AUX"},
      {MK::mkIndexes, u"", u"T1", u"", u"INDEX_NAME", "IX1"},
      {MK::mkIndexFields, u"T1", u"IX1", u"", u"COLUMN_NAME", "NAME,P"},
      {MK::mkPrimaryKey, u"", u"T2", u"", u"INDEX_NAME", "PRIMARY"},
      {MK::mkPrimaryKeyFields, u"AUX.T3", u"", u"", u"COLUMN_NAME", "Z1,Z2"},
      {MK::mkForeignKeys, u"", u"T1", u"", u"PKEY_TABLE_NAME", "T2"},
      {MK::mkForeignKeyFields, u"T1", u"FK_0", u"", u"COLUMN_NAME", "P,Q"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(GetEnumName(c.Kind) + u" " + c.Object + u" " + c.Wildcard));
    IPtr<IQXPhysMetaInfoCommand> cmd;
    Conn->CreateMetaInfoCommand(cmd);
    cmd->SetMetaInfoKind(c.Kind);
    cmd->SetBaseObjectName(c.Base);
    cmd->SetCommandText(c.Object);
    cmd->SetWildcard(c.Wildcard);
    // One row per rowset: engine rows the wildcard drops must not end the fetch.
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(1);
    std::string values;
    try {
      std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
      for (int i = 0; i < table->GetRows()->GetCount(); ++i)
        values += (i ? "," : "") + Utf8Encode(VarToStr(table->GetRows()->GetItemsI(i)->GetData(String(c.Column))));
    } catch (const Exception& e) {
      values = Utf8Encode(e.GetMessage());
    }
    EXPECT_EQ(values, c.Values);
  }
}

TEST_F(SQLiteCommandTest, TransactionsThroughCommands) {
  Connect(u"LockingMode=Normal");
  IPtr<IQXPhysTransaction> tx = Conn->GetTransaction();
  Run(u"CREATE TABLE X (V INTEGER)");
  // A nested transaction is a savepoint of the dialect.
  tx->StartTransaction();
  Run(u"INSERT INTO X VALUES (1)");
  tx->StartTransaction();
  Run(u"INSERT INTO X VALUES (2)");
  tx->Rollback();
  EXPECT_TRUE(tx->GetActive());
  tx->Commit();
  EXPECT_FALSE(tx->GetActive());
  EXPECT_EQ(QueryText(DB(), u"SELECT group_concat(V) FROM X"), "1");
  // BEGIN and COMMIT run as SQL keep the transaction object in step.
  Run(u"BEGIN");
  EXPECT_TRUE(tx->GetActive());
  Run(u"COMMIT");
  EXPECT_FALSE(tx->GetActive());
  // A rollback closes the transaction's open cursors.
  Run(u"INSERT INTO X VALUES (3)");
  tx->StartTransaction();
  IPtr<IQXPhysCommand> cursor = Command(u"SELECT V FROM X");
  cursor->GetOptions()->GetFetchOptions()->SetRowsetSize(1);
  cursor->Open(true);
  TQXDatSTable table;
  cursor->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
  cursor->Fetch(&table, false, true);
  ASSERT_EQ(cursor->GetState(), CS::csOpen);
  tx->Rollback();
  EXPECT_EQ(cursor->GetState(), CS::csPrepared);
  EXPECT_FALSE(DB().GetInTransaction());
}

// A table adapter's post runs each row's UPDATE in the connection's transaction: without an
// explicit one every post commits on its own (the automatic transaction ends with the post);
// inside one it stays open, and its commit or roll-back keeps or undoes the posted rows. Rows of
// two shapes alternate, with every column written and with the changed columns only.
TEST_F(SQLiteCommandTest, AnAdapterPostCommitsOnItsOwnOrWithTheExplicitTransaction) {
  enum class Tx { None, Commit, Rollback };
  for (const bool changedOnly : {true, false}) {
    for (const Tx mode : {Tx::None, Tx::Commit, Tx::Rollback}) {
      const std::string name = std::string(changedOnly ? "changed columns" : "all columns") +
                               (mode == Tx::None ? ", automatic" : mode == Tx::Commit ? ", commit" : ", roll-back");
      Connect();
      Run(u"DROP TABLE IF EXISTS t");
      Run(u"CREATE TABLE t(id INTEGER PRIMARY KEY, name VARCHAR(20), qty INTEGER)");
      Run(u"INSERT INTO t VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30), (4, 'd', 40)");
      IPtr<IQXDAptTableAdapter> adapter;
      QXCreateInterface(adapter);
      IPtr<IQXPhysCommand> select = Command(u"SELECT id, name, qty FROM t");
      TQXUpdateOptions* update = select->GetOptions()->GetUpdateOptions();
      update->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
      update->SetUpdateChangedFields(changedOnly);
      adapter->SetSelectCommand(select.Get());
      TQXDatSTable* table = adapter->Define();
      adapter->Fetch(true, true);
      ASSERT_EQ(table->GetRows()->GetCount(), 4) << name;
      for (int i = 0; i < 4; ++i) {
        TQXDatSRow* row = table->GetRows()->GetItemsI(i);
        row->BeginEdit();
        if (i % 2 == 0)
          row->SetData(1, Variant(u"x" + IntToStr(i)));
        else
          row->SetData(2, Variant(i * 100));
        row->EndEdit();
      }
      IPtr<IQXPhysTransaction> tx = Conn->GetTransaction();
      if (mode != Tx::None) tx->StartTransaction();
      EXPECT_EQ(adapter->Update(-1), 0) << name;
      EXPECT_EQ(tx->GetActive(), mode != Tx::None) << name;
      EXPECT_EQ(DB().GetInTransaction(), mode != Tx::None) << name;
      if (mode == Tx::Commit) tx->Commit();
      if (mode == Tx::Rollback) tx->Rollback();
      const String expected = mode == Tx::Rollback ? u"a10,b20,c30,d40" : u"x010,b100,x230,d300";
      EXPECT_EQ(Value(u"SELECT group_concat(name || qty, ',') FROM (SELECT name, qty FROM t ORDER BY id)"), expected)
          << name;
      EXPECT_FALSE(tx->GetActive()) << name;
      adapter = nullptr;
      select = nullptr;
      Conn = nullptr;
    }
  }
}

// A program that returns from main with its connection open and a statement prepared ends with
// its own exit code.
TEST_F(SQLiteCommandTest, AProgramEndingWithConnectionsOpenExitsCleanly) {
  QXExpectCleanExitWithOpenConnections([&] {
    Connect();
    // Held as a program's globals, the manager by nothing but its own reference.
    static IPtr<IQXPhysConnection> open = Conn;
    static IPtr<IQXPhysCommand> prepared = Command(u"SELECT 1");
    prepared->Prepare(String(), true);
    Conn = nullptr;
    FManager = nullptr;
  });
}

// INSERTs of literal rows, one after the other, store what their literals are: every kind of
// literal into every column affinity gives the stored type and value that the same expressions
// give through INSERT ... SELECT (which is run as written), whether the statement is the first of
// its shape or comes after one; texts of other shapes, and statements around them, stay as they
// are.
TEST_F(SQLiteCommandTest, InsertsOfLiteralRowsStoreWhatTheirLiteralsAre) {
  Connect();
  const String columns = u"(K INTEGER PRIMARY KEY, N, I INTEGER, R REAL, T TEXT, M NUMERIC)";
  Run(u"CREATE TABLE L " + columns);
  Run(u"CREATE TABLE E " + columns);
  const char16_t* literals[] = {
      u"1", u"-1", u"+ 7", u"0", u"007", u"9223372036854775807", u"-9223372036854775808", u"9223372036854775808",
      u"1.5", u"-2.25", u"1e3", u"1E-2", u".5", u"5.", u"0.1", u"123456789012345678901234567890.0", u"1.0",
      u"'abc'", u"'it''s'", u"''", u"''''", u"'a''''b'''", u"'12'", u"' 12 '", u"'1.5e2'", u"'\u00FCn\u20AC\U0001F600'", u"NULL",
      u"x'00ff'", u"0x10", u"'a;b' ", u"'--x'",
  };
  int k = 0;
  for (const char16_t* lit : literals) {
    SCOPED_TRACE(Utf8Encode(lit));
    // Twice: the second of a shape runs on the statement the first left.
    for (int round = 0; round < 2; ++round) {
      ++k;
      const String row = IntToStr(k) + u", " + lit + u", " + lit + u", " + lit + u", " + lit + u", " + lit;
      EXPECT_EQ(Run(u"INSERT INTO L VALUES (" + row + u");"), 1);
      Run(u"INSERT INTO E SELECT " + row);
    }
  }
  // Rows of several values, names, blanks and letter cases around them.
  const char16_t* texts[] = {
      u"insert into L (K, T, N) values (1001, 'a', 2), (1002, 'b', -3.5)",
      u"INSERT INTO \"L\" (K, T) VALUES(1003,'c') ;",
      u"INSERT OR REPLACE INTO [L] VALUES (1004, NULL, 1, 2, '3', 4)",
      u"INSERT INTO L (K, T) VALUES (1005, 'x') -- a comment",
      u"INSERT INTO L (K, T) VALUES (1006, 'x' || 'y')",
      u"INSERT INTO L (K, T) VALUES (1007, 'z'); INSERT INTO L (K, T) VALUES (1008, 'w')",
  };
  for (const char16_t* text : texts) {
    SCOPED_TRACE(Utf8Encode(text));
    Run(text);
    // The same into E: every table name L there, bare or quoted, is the only L with a blank,
    // a double quote or a bracket on each side.
    String sql = text;
    for (size_t at = 1; at + 1 < sql.size(); ++at)
      if (sql[at] == u'L' && String(u" \"[").find(sql[at - 1]) != String::npos &&
          String(u" \"]").find(sql[at + 1]) != String::npos)
        sql[at] = u'E';
    Run(sql);
  }
  const String rows = u"SELECT group_concat(K || ':' || typeof(N) || quote(N) || typeof(I) || quote(I) || typeof(R) || "
                      u"quote(R) || typeof(T) || quote(T) || typeof(M) || quote(M), '|') FROM (SELECT * FROM ";
  EXPECT_EQ(Value(rows + u"L ORDER BY K)"), Value(rows + u"E ORDER BY K)"));
  EXPECT_EQ(Value(u"SELECT count(*) FROM L"), IntToStr(2 * static_cast<int>(std::size(literals)) + 8));
}

// One command given INSERT after INSERT, as a script runs them: each stores its own values,
// whatever the lengths of the values before it and whatever text came between.
TEST_F(SQLiteCommandTest, OneCommandRunningInsertsStoresEachOnesValues) {
  Connect();
  Run(u"CREATE TABLE L (K INTEGER PRIMARY KEY, T, U)");
  const char16_t* texts[] = {
      u"INSERT INTO L VALUES (1, 'a text longer than a short string keeps', 'x')",
      u"INSERT INTO L VALUES (2, 'b', 'a second text longer than a short string')",
      u"INSERT INTO L VALUES (3, '\u00FCn\u20AC\U0001F600', '')",
      u"INSERT INTO L VALUES (4, 7, 'it''s')",
      u"INSERT INTO L VALUES (5, 'c' || 'd', 'e') -- (6, 'f', 'g')",
      u"INSERT INTO L VALUES (6, 1.5, NULL), (7, 'h', 'i')",
      u"INSERT INTO L VALUES (8, 'j', 'k')",
  };
  IPtr<IQXPhysCommand> cmd = Command(texts[0]);
  for (const char16_t* text : texts) {
    SCOPED_TRACE(Utf8Encode(text));
    cmd->SetCommandText(text);
    cmd->Execute(1, 0, true);
  }
  EXPECT_EQ(Value(u"SELECT group_concat(K || ':' || quote(T) || quote(U), '|') FROM (SELECT * FROM L ORDER BY K)"),
            u"1:'a text longer than a short string keeps''x'|2:'b''a second text longer than a short string'|"
            u"3:'\u00FCn\u20AC\U0001F600'''|4:7'it''s'|5:'cd''e'|6:1.5NULL|7:'h''i'|8:'j''k'");
}

// A statement kept for its shape follows what changes between two INSERTs: a refused row fails
// with its own values and leaves the next INSERT working, a table made anew with other columns
// is written as it is now, and the connection closes and opens again with the statement kept.
TEST_F(SQLiteCommandTest, AKeptInsertFollowsFailuresAndChangedTables) {
  Connect();
  Run(u"CREATE TABLE U (K INTEGER PRIMARY KEY, S TEXT UNIQUE)");
  EXPECT_EQ(Run(u"INSERT INTO U VALUES (1, 'a')"), 1);
  IPtr<IQXPhysCommand> refused = Command(u"INSERT INTO U VALUES (2, 'a')");
  try {
    refused->Execute(1, 0, true);
    ADD_FAILURE() << "no constraint error";
  } catch (const EQXDBEngineException& e) {
    EXPECT_EQ(e.GetKind(), TQXCommandExceptionKind::ekUKViolated);
  }
  refused = nullptr;
  EXPECT_EQ(Run(u"INSERT INTO U VALUES (3, 'c')"), 1);
  EXPECT_EQ(Value(u"SELECT group_concat(K || S) FROM U"), u"1a,3c");

  Run(u"DROP TABLE U");
  Run(u"CREATE TABLE U (S TEXT, K INTEGER)");
  EXPECT_EQ(Run(u"INSERT INTO U VALUES ('d', 4)"), 1);
  Run(u"ALTER TABLE U ADD COLUMN X DEFAULT 'x'");
  EXPECT_EQ(Run(u"INSERT INTO U (S, K) VALUES ('e', 5)"), 1);
  EXPECT_EQ(Run(u"INSERT INTO U (S, K) VALUES ('f', 6)"), 1);
  EXPECT_EQ(Value(u"SELECT group_concat(S || K || X) FROM U"), u"d4x,e5x,f6x");

  Conn->Close();
  Conn->Open();
  EXPECT_EQ(Run(u"INSERT INTO U (S, K) VALUES ('g', 7)"), 1);
  EXPECT_EQ(Value(u"SELECT count(*) FROM U"), u"4");
}

}  // namespace
}  // namespace QuonixTest
