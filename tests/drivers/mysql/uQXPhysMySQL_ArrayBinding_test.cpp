// Array rows of an INSERT as array executions of the prepared statement on the test server: what
// they store against what the same rows store as text, failing rows under the error handler's
// answers, UPDATE arrays row by row, and requests split by the packet limit.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "RtlDateTime.h"
#include "RtlVarCustom.h"
#include "uQXPhysMySQLCommand_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;
using EA = TQXErrorAction;

Variant Stamp(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMSec) {
  return Variant(EncodeDateTime(AYear, AMonth, ADay, AHour, AMin, ASec, AMSec));
}

Variant Bytes(std::initializer_list<uint8_t> ABytes) { return VarArrayFromBytes(TBytes(ABytes)); }

// One parameter of the table below: its column, its field type and its values by row (an empty
// Variant: NULL).
struct TColumnCase {
  const char16_t* Name;
  const char16_t* Column;
  F Type;
  std::vector<Variant> Values;
};

class MySQLArrayBindingTest : public MySQLCommandTest {
 protected:
  // Runs ASQL over ARows array rows of AColumns' values, as text or as array executions; answers
  // how many prepared executions the session ran for it.
  int Write(const String& ASQL, const std::vector<TColumnCase>& AColumns, int ARows, bool AArrays) {
    IPtr<IQXPhysCommand> cmd = Command(ASQL);
    Phys(cmd)->SetArrayBinding(AArrays);
    TQXParams* p = cmd->GetParams();
    p->SetArraySize(ARows);
    for (const TColumnCase& c : AColumns) {
      TQXParam* param = p->ParamByName(c.Name);
      param->SetDataType(c.Type);
      for (int i = 0; i < ARows; ++i) {
        const Variant& v = c.Values[static_cast<size_t>(i) % c.Values.size()];
        if (v.IsEmpty())
          param->Clear(i);
        else
          param->SetAsVariants(i, v);
      }
    }
    const int before = Statements("stmt_execute");
    cmd->Execute(ARows, 0, true);
    EXPECT_EQ(cmd->GetRowsAffected(), ARows) << Utf8Encode(ASQL);
    return Statements("stmt_execute") - before;
  }
};

TEST_F(MySQLArrayBindingTest, EveryParameterTypeStoresWhatItsLiteralStores) {
  const std::vector<TColumnCase> columns = {
      {u"I8", u"TINYINT", F::ftShortint, {Variant(-128), Variant(127), Variant(0), Variant()}},
      {u"U8", u"TINYINT UNSIGNED", F::ftByte, {Variant(255), Variant(0), Variant(7), Variant()}},
      {u"I16", u"SMALLINT", F::ftSmallint, {Variant(-32768), Variant(32767), Variant(-1), Variant()}},
      {u"U16", u"SMALLINT UNSIGNED", F::ftWord, {Variant(65535), Variant(0), Variant(1), Variant()}},
      {u"I32", u"INT", F::ftInteger, {Variant(int32_t{-2147483647 - 1}), Variant(2147483647), Variant(5), Variant()}},
      {u"U32", u"INT UNSIGNED", F::ftLongWord, {Variant(int64_t{4294967295}), Variant(0), Variant(9), Variant()}},
      {u"I64", u"BIGINT", F::ftLargeint,
       {Variant(std::numeric_limits<int64_t>::min()), Variant(std::numeric_limits<int64_t>::max()), Variant(3),
        Variant()}},
      {u"BO", u"BOOLEAN", F::ftBoolean, {Variant(true), Variant(false), Variant(true), Variant()}},
      {u"D", u"DOUBLE", F::ftFloat,
       {Variant(0.1 + 0.2), Variant(std::numeric_limits<double>::max()), Variant(-4.9e-324), Variant()}},
      // A double into a text column and into an exact one: the server's own conversions.
      {u"DS", u"VARCHAR(40)", F::ftFloat, {Variant(1.0 / 3), Variant(1e300), Variant(-0.0), Variant()}},
      {u"DX", u"DECIMAL(20,6)", F::ftFloat, {Variant(2.5e-7), Variant(0.125), Variant(123456.1234565), Variant()}},
      {u"SG", u"DOUBLE", F::ftSingle, {Variant(1.1f), Variant(-3.25f), Variant(16777216.0f), Variant()}},
      {u"CU", u"DECIMAL(19,4)", F::ftCurrency,
       {VarFMTBcdCreate(u"-922337203685477.5808"), VarFMTBcdCreate(u"0.0001"), VarFMTBcdCreate(u"12.5"), Variant()}},
      {u"BC", u"DECIMAL(30,10)", F::ftFMTBcd,
       {VarFMTBcdCreate(u"12345678901234567890.0123456789"), VarFMTBcdCreate(u"-0.5"), VarFMTBcdCreate(u"7"),
        Variant()}},
      // A decimal into an integer column rounds as its literal does.
      {u"BI", u"INT", F::ftFMTBcd, {VarFMTBcdCreate(u"2.5"), VarFMTBcdCreate(u"-2.5"), VarFMTBcdCreate(u"3"), Variant()}},
      {u"DA", u"DATE", F::ftDate,
       {Variant(EncodeDate(1, 1, 1)), Variant(EncodeDate(9999, 12, 31)), Variant(EncodeDate(2024, 2, 29)), Variant()}},
      {u"TI", u"TIME(3)", F::ftTime,
       {Variant(EncodeTime(23, 59, 59, 999)), Variant(EncodeTime(0, 0, 0, 0)), Variant(EncodeTime(12, 30, 0, 5)),
        Variant()}},
      {u"DT", u"DATETIME(6)", F::ftDateTime,
       {Stamp(2040, 2, 29, 23, 59, 58, 125), Stamp(50, 6, 15, 1, 2, 3, 0), Stamp(1970, 1, 1, 0, 0, 0, 1), Variant()}},
      {u"TS", u"DATETIME(3)", F::ftTimeStamp,
       {Stamp(2038, 1, 19, 3, 14, 7, 999), Stamp(1, 1, 1, 0, 0, 0, 0), Stamp(2000, 12, 31, 12, 0, 0, 0), Variant()}},
      // A date-time into a text column: the text of its literal.
      {u"DV", u"VARCHAR(40)", F::ftDateTime,
       {Stamp(2024, 5, 6, 7, 8, 9, 10), Stamp(1999, 12, 31, 23, 59, 59, 0), Stamp(2000, 1, 1, 0, 0, 0, 0), Variant()}},
      {u"S", u"VARCHAR(40) CHARACTER SET utf8mb4", F::ftString,
       {Variant(String(u"caf\u00e9 'q' \\ \"")), Variant(String()), Variant(String(u"a\0b", 3)), Variant()}},
      {u"W", u"VARCHAR(40) CHARACTER SET utf8mb4", F::ftWideString,
       {Variant(String(u"\U0001F600a\U0001D11E\u00e9")), Variant(String(u"\u0436")), Variant(String()), Variant()}},
      {u"L", u"VARCHAR(40) CHARACTER SET latin1", F::ftWideString,
       {Variant(String(u"na\u00efve")), Variant(String(u"\u20ac")), Variant(String(u"x")), Variant()}},
      {u"M", u"TEXT CHARACTER SET utf8mb4", F::ftWideMemo,
       {Variant(String(3000, u'\u03b1')), Variant(String(u"\U0001F600 text")), Variant(String()), Variant()}},
      {u"VB", u"VARBINARY(8)", F::ftVarBytes,
       {Bytes({0x00, 0xFF, 0x00, 0x27, 0x5C}), Bytes({}), Bytes({0x41}), Variant()}},
      {u"BL", u"BLOB", F::ftBlob, {Bytes({0x00, 0x00, 0x01}), Bytes({0xC3, 0xA9}), Bytes({}), Variant()}},
  };
  String create = u"(K INT PRIMARY KEY", insert = u"(K", values = u"(:K";
  for (const TColumnCase& c : columns) {
    create += String(u", ") + c.Name + u" " + c.Column;
    insert += String(u", ") + c.Name;
    values += String(u", :") + c.Name;
  }
  std::vector<TColumnCase> withKey = columns;
  withKey.push_back({u"K", u"", F::ftInteger, {Variant(1), Variant(2), Variant(3), Variant(4), Variant(5)}});
  constexpr int CRows = 5;
  // The text path runs no prepared execution, the array path two for the INSERT's rows (the
  // first row alone finds that the table makes no keys); UPDATE and DELETE arrays run row by row
  // either way.
  struct TTarget {
    const char16_t* Table;
    bool Arrays;
    int Executions;
  };
  for (const TTarget& t : {TTarget{u"T0", false, 0}, TTarget{u"T1", true, 2}}) {
    SCOPED_TRACE(Utf8Encode(t.Table));
    Direct(String(u"CREATE TABLE ") + t.Table + create + u") ENGINE=InnoDB");
    EXPECT_EQ(Write(String(u"INSERT INTO ") + t.Table + insert + u") VALUES " + values + u")", withKey, CRows, t.Arrays),
              t.Executions);
    // Every other row changed, and one deleted, by keys and values of several types.
    const std::vector<TColumnCase> update = {{u"K", u"", F::ftLargeint, {Variant(2), Variant(4)}},
                                             {u"S", u"", F::ftWideString, {Variant(String(u"\u00e9\u00e9")), Variant()}},
                                             {u"D", u"", F::ftFloat, {Variant(-1.5), Variant(1e-300)}}};
    EXPECT_EQ(Write(String(u"UPDATE ") + t.Table + u" SET S = :S, D = :D WHERE K = :K", update, 2, t.Arrays),
              0);
    const std::vector<TColumnCase> remove = {{u"K", u"", F::ftInteger, {Variant(3), Variant(5)}}};
    EXPECT_EQ(Write(String(u"DELETE FROM ") + t.Table + u" WHERE K = :K", remove, 2, t.Arrays), 0);
  }
  const std::vector<std::vector<std::string>> text = RawRows("SELECT * FROM T0 ORDER BY K");
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(RawRows("SELECT * FROM T1 ORDER BY K"), text);
  // The values themselves, where the two ways could both be wrong alike.
  EXPECT_EQ(RawRows("SELECT D, DS, DX, SG, BI, TS, DV, HEX(W), HEX(L) FROM T1 WHERE K = 1")[0],
            (std::vector<std::string>{"0.30000000000000004", "0.3333333333333333", "0.000000", "1.1", "3",
                                      "2038-01-19 03:14:07.999", "2024-05-06 07:08:09.010000",
                                      "F09F988061F09D849EC3A9", "6E61EF7665"}));
}

// A row the server refuses in the middle of an array, in the first request or in a later one
// (the packet limit splits the rows): the request is run again row by row from its first row,
// the row reaches the error handler with its index, and its answer decides which rows stay. A
// merging INSERT changes two rows for one that updates: the rows run, not the rows changed, say
// where the request that failed began.
TEST_F(MySQLArrayBindingTest, AFailingRowInTheMiddleReachesTheHandlerAndTheRowsAroundItAreKeptAsAnswered) {
  Direct(u"CREATE TABLE A (K INT PRIMARY KEY CHECK (K <> 1013), S VARCHAR(100)) ENGINE=InnoDB");
  constexpr int CRows = 20, CBad = 13;
  constexpr uint64_t CFiveRows = 64 + 4 + 5 * 57, COneRequest = uint64_t{1} << 24;
  struct TCase {
    const char* Name;
    EA Answer;
    uint64_t Limit;
    bool Merge;
    int Stored;  // the array's rows stored
  };
  const TCase cases[] = {
      {"skip, one request", EA::eaSkip, COneRequest, false, CRows - 1},
      {"fail, one request", EA::eaFail, COneRequest, false, CBad},
      {"skip, requests of five rows", EA::eaSkip, CFiveRows, false, CRows - 1},
      {"fail, requests of five rows", EA::eaFail, CFiveRows, false, CBad},
      {"merge, skip, requests of five rows", EA::eaSkip, CFiveRows, true, CRows - 1},
      {"merge, fail, requests of five rows", EA::eaFail, CFiveRows, true, CBad},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Direct(u"DELETE FROM A");
    // Row 2 of a merge finds its key taken and updates that row.
    if (c.Merge) Direct(u"INSERT INTO A VALUES (1002, 'there before')");
    Phys(Conn)->SetMaxStatementSize(c.Limit);
    IPtr<IQXPhysCommand> cmd = Command(String(u"INSERT INTO A (K, S) VALUES (:K, :S)") +
                                       (c.Merge ? u" ON DUPLICATE KEY UPDATE S = VALUES(S)" : u""));
    TQXParams* p = cmd->GetParams();
    p->ParamByName(u"K")->SetDataType(F::ftInteger);
    p->ParamByName(u"S")->SetDataType(F::ftString);
    p->SetArraySize(CRows);
    for (int i = 0; i < CRows; ++i) {
      p->ParamByName(u"K")->SetAsIntegers(i, 1000 + i);
      p->ParamByName(u"S")->SetAsStrings(i, String(49, u'a' + static_cast<char16_t>(i)));
    }
    IPtr<TQXTestRowErrorHandler> handler(new TQXTestRowErrorHandler());
    handler->Answer = [&](int) { return c.Answer; };
    cmd->SetErrorHandler(handler.Get());
    const int before = Statements("stmt_execute");
    int failedRow = -1;
    try {
      cmd->Execute(CRows, 0, true);
    } catch (const EQXDBEngineException& e) {
      failedRow = e.GetErrors(0)->GetRowIndex();
    }
    EXPECT_GT(Statements("stmt_execute"), before);
    EXPECT_EQ(handler->Rows, std::vector<int>{CBad});
    EXPECT_EQ(failedRow, c.Answer == EA::eaFail ? CBad : -1);
    EXPECT_EQ(cmd->GetRowsAffected(), c.Stored + (c.Merge ? 1 : 0));
    // Each row once.
    std::string expected;
    for (int i = 0; i < CRows; ++i)
      if (i != CBad && (c.Answer == EA::eaSkip || i < CBad))
        expected += std::to_string(1000 + i) + ":" + std::string(49, static_cast<char>('a' + i)) + ",";
    EXPECT_EQ(Value(u"SELECT GROUP_CONCAT(K, ':', S ORDER BY K SEPARATOR ',') FROM A") + ",", expected);
  }
}

// The server runs an UPDATE's array rows as statements of their own and keeps those before a
// failing one without saying how many: the array runs row by row, each row once (rows run twice
// would add twice).
TEST_F(MySQLArrayBindingTest, AFailingUpdateArrayChangesEachRowOnce) {
  Direct(u"CREATE TABLE U (K INT PRIMARY KEY, V INT) ENGINE=InnoDB");
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    Direct(u"INSERT INTO U VALUES (" + IntToStr(i) + u", 1)");
    // Odd rows find their row (13 fails: V + 2147483647 is beyond INT), even ones none.
    expected += std::to_string(i) + ":" + (i % 2 && i != 13 ? "2" : "1") + ",";
  }
  // Two INT parameters take 10 bytes a row: five rows a request.
  Phys(Conn)->SetMaxStatementSize(64 + 4 + 5 * 10);
  IPtr<IQXPhysCommand> cmd = Command(u"UPDATE U SET V = V + :D WHERE K = :K");
  TQXParams* p = cmd->GetParams();
  p->SetArraySize(20);
  for (int i = 0; i < 20; ++i) {
    p->ParamByName(u"K")->SetAsIntegers(i, i % 2 ? i : 500 + i);
    p->ParamByName(u"D")->SetAsIntegers(i, i == 13 ? 2147483647 : 1);
  }
  IPtr<TQXTestRowErrorHandler> handler(new TQXTestRowErrorHandler());
  handler->Answer = [](int) { return EA::eaSkip; };
  cmd->SetErrorHandler(handler.Get());
  cmd->Execute(20, 0, true);
  EXPECT_EQ(handler->Rows, std::vector<int>{13});
  EXPECT_EQ(cmd->GetRowsAffected(), 9);
  EXPECT_EQ(Value(u"SELECT GROUP_CONCAT(K, ':', V ORDER BY K SEPARATOR ',') FROM U") + ",", expected);
}

// The command keeps its prepared statement from one array execution to the next, each
// execution's rows its own.
TEST_F(MySQLArrayBindingTest, AnArrayExecutedAgainRunsTheStatementPreparedBefore) {
  Direct(u"CREATE TABLE E (K INT PRIMARY KEY, S VARCHAR(10))");
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO E (K, S) VALUES (:K, :S)");
  TQXParams* p = cmd->GetParams();
  p->ParamByName(u"K")->SetDataType(F::ftInteger);
  p->ParamByName(u"S")->SetDataType(F::ftWideString);
  p->SetArraySize(3);
  const int prepares = Statements("stmt_prepare"), executions = Statements("stmt_execute");
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3; ++i) {
      p->ParamByName(u"K")->SetAsIntegers(i, 10 * round + i);
      p->ParamByName(u"S")->SetAsWideStrings(i, IntToStr(round) + u"\u00e9" + IntToStr(i));
    }
    cmd->Execute(3, 0, true);
  }
  EXPECT_EQ(Statements("stmt_prepare") - prepares, 1);
  // The first execution's first row alone, then each execution whole.
  EXPECT_EQ(Statements("stmt_execute") - executions, 4);
  std::string expected;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 3; ++i)
      expected += std::to_string(10 * round + i) + std::to_string(round) + "\xC3\xA9" + std::to_string(i) + ",";
  EXPECT_EQ(Value(u"SELECT GROUP_CONCAT(K, S ORDER BY K SEPARATOR ',') FROM E") + ",", expected);
}

// The server reserves keys for an array's rows in growing blocks and loses those not used: a
// table that generates keys gets its first row from the array execution and the others as text,
// each array's keys following the last.
TEST_F(MySQLArrayBindingTest, GeneratedKeysFollowOneAnother) {
  Direct(u"CREATE TABLE G (ID INT AUTO_INCREMENT PRIMARY KEY, S VARCHAR(10)) ENGINE=InnoDB");
  const std::vector<TColumnCase> columns = {{u"S", u"", F::ftString, {Variant(String(u"a")), Variant(String(u"b"))}}};
  for (int rows : {2, 5, 3}) EXPECT_EQ(Write(u"INSERT INTO G (S) VALUES (:S)", columns, rows, true), 1);
  EXPECT_EQ(Value(u"SELECT CONCAT(COUNT(*), '|', MIN(ID), '|', MAX(ID)) FROM G"), "10|1|10");
}

TEST_F(MySQLArrayBindingTest, RequestsStayUnderThePacketLimit) {
  Direct(u"CREATE TABLE P (K INT PRIMARY KEY, S VARCHAR(100), B BLOB) ENGINE=InnoDB");
  // A row takes 1 + 4 bytes for K, 1 + 1 + 45 for S and 1 for B's NULL: 53; ten rows fit in the
  // room of 600 bytes, beside the request's head and the markers' types. The first row goes
  // alone (the table makes no keys), the other 49 in requests by the limit.
  struct TCase {
    uint64_t Limit;
    int Requests;
  };
  int from = 0;
  for (const TCase& c : {TCase{uint64_t{1} << 24, 2}, TCase{600, 6}, TCase{64 + 6 + 53, 50}}) {
    SCOPED_TRACE(c.Limit);
    Phys(Conn)->SetMaxStatementSize(c.Limit);
    std::vector<Variant> keys, texts;
    for (int i = 0; i < 50; ++i) {
      keys.push_back(Variant(from + i));
      texts.push_back(Variant(String(45, u'0' + static_cast<char16_t>(i % 10))));
    }
    const std::vector<TColumnCase> columns = {
        {u"K", u"", F::ftInteger, keys}, {u"S", u"", F::ftString, texts}, {u"B", u"", F::ftBlob, {Variant()}}};
    EXPECT_EQ(Write(u"INSERT INTO P (K, S, B) VALUES (:K, :S, :B)", columns, 50, true), c.Requests);
    from += 50;
  }
  EXPECT_EQ(Value(u"SELECT CONCAT(COUNT(*), '|', SUM(K), '|', COUNT(B), '|', SUM(LENGTH(S))) FROM P"),
            "150|" + std::to_string(149 * 150 / 2) + "|0|" + std::to_string(150 * 45));
}

}  // namespace
}  // namespace QuonixTest
