// Values on each build: every engine type written as a parameter and read back as a column in the
// library's layouts, and as the engine stored it; the string rules; values that fill their column;
// type codes the driver does not know; currency beyond its range; the trace texts.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "uQXPhysADS_fixture.h"

namespace QuonixTest {
namespace {

template <class T>
std::string Bytes(const T& AValue) {
  // Takes the value's bytes as they lie in memory, so values of different types can share one
  // table of cases and be compared as strings.
  return std::string(reinterpret_cast<const char*>(&AValue), sizeof AValue);
}

std::string Bcd(const char* AText) {
  TBcd bcd;
  // The separator is given as '.', so the constants in the tests read the same under any regional
  // settings.
  QXStr2BCD(AText, -1, bcd, '.');
  return Bytes(bcd);
}

std::string Stamp(int16_t AYear, uint16_t AMonth, uint16_t ADay, uint16_t AHour, uint16_t AMinute, uint16_t ASecond,
                  uint32_t AMSec) {
  TSQLTimeStamp stamp;
  stamp.Year = AYear;
  stamp.Month = AMonth;
  stamp.Day = ADay;
  stamp.Hour = AHour;
  stamp.Minute = AMinute;
  stamp.Second = ASecond;
  // Fractions is in milliseconds: 123 stands for .123 of a second.
  stamp.Fractions = AMSec;
  return Bytes(stamp);
}

// Gives the text's UTF-16 units as raw bytes, two for each unit, in the machine's byte order.
std::string Wide(const String& AText) { return std::string(reinterpret_cast<const char*>(AText.data()), AText.size() * 2); }

// Besides a session and a connection for each test, this offers a look at the stored values that
// does not go through the driver.
class ADSValuesTest : public ::testing::TestWithParam<TADSBuild> {
 protected:
  ADSValuesTest() : S(GetParam()), Conn(S.Connect()) {}
  ~ADSValuesTest() override { Conn.reset(); }

  // What SQLite holds in the column of the table's first row, as text ("<null>" for none).
  std::string Stored(const std::string& ATable, const std::string& AColumn) {
    sqlite3* db = nullptr;
    // This answer remains if the file cannot be opened, the query cannot be prepared or there is
    // no row, so a failed look is not taken for a null.
    std::string result = "<none>";
    // The file is opened read-only on a handle of its own. Numbers come as text too, because
    // SQLite converts them when asked for a blob: a stored integer 1 gives "1". The length comes
    // from SQLite, so zero bytes within a value are kept.
    if (sqlite3_open_v2((S.Path() + "/qxads_free.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, ("SELECT " + AColumn + " FROM " + ATable).c_str(), -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        result = sqlite3_column_type(st, 0) == SQLITE_NULL
                     ? "<null>"
                     : std::string(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
      // SQLite accepts a null statement here, so this also holds when preparing failed.
      sqlite3_finalize(st);
    }
    // SQLite may give a handle even when opening fails, so it is closed on every path.
    sqlite3_close(db);
    return result;
  }
  // A parameter of type AType at position 1 of AStmt.
  static TADSVariable* Param(TADSStatement& AStmt, UNSIGNED16 AType) {
    // The parameter belongs to the statement's list and the caller must not free it. The tests
    // call this after Prepare and before they set the value.
    AStmt.GetParams().SetCount(1);
    TADSVariable* param = AStmt.GetParams().Items(0);
    param->SetPosition(1);
    param->SetValueType(AType);
    return param;
  }
  std::unique_ptr<TADSCursor> Query(TADSStatement& AStmt, const String& ASQL) {
    AStmt.ExecuteDirect(ASQL);
    std::unique_ptr<TADSCursor> cursor = AStmt.GetCursor();
    cursor->AddColumns();
    return cursor;
  }

  TADSSession S;
  std::unique_ptr<TADSConnection> Conn;
};

INSTANTIATE_TEST_SUITE_P(Builds, ADSValuesTest, ::testing::ValuesIn(CADSBuilds),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_P(ADSValuesTest, EveryTypeGoesInAndComesBackInTheLibrarysLayouts) {
  struct TCase {
    const char* Name;
    const char16_t* Decl;
    UNSIGNED16 Type;
    std::string Value;   // in the library's layout; empty: null
    std::string Stored;  // what SQLite holds; empty: not compared
    bool Wide;           // needs the UTF-16 entries
  };
  // Multiplying by 7 runs through all 256 byte values, zero included, so a read that stops at a
  // zero byte would be caught.
  const std::string blob3k = [] {
    std::string b(3000, '\0');
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 7);
    return b;
  }();
  const std::string memo3k(3000, 'm');
  // Dates are day numbers from 0001-01-01 as 1, so 730120 is 2000-01-01. Times are milliseconds of
  // the day: 13:45:30.250 is 49530250. A currency is a 64-bit integer in steps of 1/10000, so raw
  // 15000 is 1.5 and the largest one is 922337203685477.5807. In NCHAR(3), "a" and the surrogate
  // pair make three units and fill the column.
  const TCase cases[] = {
      {"first day", u"DATE", ADS_DATE, Bytes<int32_t>(1), "0001-01-01", false},
      {"last day", u"DATE", ADS_DATE, Bytes<int32_t>(3652059), "9999-12-31", false},
      {"2000-01-01", u"COMPACTDATE", ADS_COMPACTDATE, Bytes<int32_t>(730120), "2000-01-01", false},
      {"empty date", u"DATE", ADS_DATE, "", "", false},
      {"time", u"TIME", ADS_TIME, Bytes<int32_t>(49530250), "13:45:30.250", false},
      {"stamp before 1899", u"TIMESTAMP", ADS_TIMESTAMP, Stamp(1850, 6, 15, 18, 30, 0, 123), "1850-06-15 18:30:00.123", false},
      {"last stamp", u"MODTIME", ADS_MODTIME, Stamp(9999, 12, 31, 23, 59, 59, 999), "9999-12-31 23:59:59.999", false},
      {"first stamp", u"TIMESTAMP", ADS_TIMESTAMP, Stamp(1, 1, 1, 0, 0, 0, 1), "0001-01-01 00:00:00.001", false},
      {"numeric", u"NUMERIC(22,4)", ADS_NUMERIC, Bcd("-123456789012345678.9012"), "-123456789012345678.9012", false},
      {"money at its limit", u"MONEY", ADS_MONEY, Bytes(Currency::FromRaw(INT64_MAX)), "922337203685477.5807", false},
      {"curdouble", u"CURDOUBLE", ADS_CURDOUBLE, Bytes(Currency::FromRaw(15000)), "", false},
      {"true", u"LOGICAL", ADS_LOGICAL, Bytes<int16_t>(-1), "1", false},
      {"false", u"LOGICAL", ADS_LOGICAL, Bytes<int16_t>(0), "0", false},
      {"integer low", u"INTEGER", ADS_INTEGER, Bytes<int32_t>(INT32_MIN), "-2147483648", false},
      {"shortint high", u"SHORTINT", ADS_SHORTINT, Bytes<int16_t>(32767), "32767", false},
      {"longlong low", u"LONGLONG", ADS_LONGLONG, Bytes<int64_t>(INT64_MIN), "-9223372036854775808", false},
      {"rowversion", u"ROWVERSION", ADS_ROWVERSION, Bytes<int64_t>(INT64_MAX), "9223372036854775807", false},
      {"double", u"DOUBLE", ADS_DOUBLE, Bytes(1.5e300), "", false},
      {"raw", u"RAW(6)", ADS_RAW, std::string("\x01\x00\xff\x7f\x00\x02", 6), std::string("\x01\x00\xff\x7f\x00\x02", 6), false},
      {"binary", u"BINARY", ADS_BINARY, blob3k, blob3k, false},
      {"memo", u"MEMO", ADS_MEMO, memo3k, memo3k, false},
      {"8-bit text, not ASCII", u"VARCHAR(20)", ADS_VARCHAR, Utf8Encode(u"na\u00efve \u20ac"), Utf8Encode(u"na\u00efve \u20ac"), false},
      {"cistring", u"CISTRING(10)", ADS_CISTRING, "MiXeD", "MiXeD", false},
      {"UTF-16 with a pair", u"NVARCHAR(20)", ADS_NVARCHAR, Wide(u"\U0001F600 ok"), Utf8Encode(u"\U0001F600 ok"), true},
      {"nchar filled whole", u"NCHAR(3)", ADS_NCHAR, Wide(u"a\U0001F600"), Utf8Encode(u"a\U0001F600"), true},
      {"nmemo", u"NMEMO", ADS_NMEMO, Wide(u"\u00e9t\u00e9"), Utf8Encode(u"\u00e9t\u00e9"), true},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Wide && !GetParam().Modern) continue;  // below: an engine without them refuses these types
    // Each case gets a table of its own, T1, T2 and so on, so Stored can read the first row
    // without a condition.
    const std::string table = "T" + std::to_string(++n);
    TADSSession::Exec(*Conn, u"CREATE TABLE " + Utf8ToString(table) + u" (C " + c.Decl + u")");
    TADSStatement insert(Conn.get(), nullptr);
    insert.Prepare(u"INSERT INTO " + Utf8ToString(table) + u" VALUES (?)");
    TADSVariable* param = Param(insert, c.Type);
    // A null pointer writes a null. For the three UTF-16 types the length counts units and for the
    // others bytes: the pair followed by " ok" is 10 bytes and goes in as 5.
    param->SetData(c.Value.empty() ? nullptr : c.Value.data(), static_cast<UNSIGNED32>(
        c.Type == ADS_NVARCHAR || c.Type == ADS_NCHAR || c.Type == ADS_NMEMO ? c.Value.size() / 2 : c.Value.size()));
    insert.Execute();
    if (!c.Stored.empty()) {
      EXPECT_EQ(Stored(table, "C"), c.Stored);
    }

    TADSStatement select(Conn.get(), nullptr);
    std::unique_ptr<TADSCursor> cursor = Query(select, u"SELECT C FROM " + Utf8ToString(table));
    TADSVariable* col = cursor->GetColumns().Items(0);
    EXPECT_EQ(col->GetValueType(), c.Type);
    EXPECT_EQ(col->GetIsNull(), c.Value.empty());
    // The buffer has at least 34 bytes, the size of a TBcd. It is filled with 0x55, so bytes
    // counted in the length but not written would differ from the expected value. For the
    // 3000-byte values it is exactly full.
    std::string buffer(std::max<size_t>(c.Value.size(), 34), '\x55');
    UNSIGNED32 size = static_cast<UNSIGNED32>(buffer.size());
    const bool got = col->GetData(buffer.data(), size);
    // For a null there is nothing to compare: GetData must return false and the case ends here.
    if (c.Value.empty()) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    const bool wide = c.Type == ADS_NVARCHAR || c.Type == ADS_NCHAR || c.Type == ADS_NMEMO;
    // For the UTF-16 types the length comes back in units too, so it is doubled to cut the buffer
    // in bytes.
    EXPECT_EQ(buffer.substr(0, wide ? size * 2 : size), c.Value);
  }
}

TEST_P(ADSValuesTest, StringRulesTrimAndNullAsTheStatementSays) {
  TADSSession::Exec(*Conn, u"CREATE TABLE S (C CHAR(10), E VARCHAR(10))");
  TADSSession::Exec(*Conn, u"INSERT INTO S VALUES ('ab', '')");
  struct TCase {
    bool Trim, Empty2Null;
    UNSIGNED32 CharSize;  // of "ab" padded in CHAR(10)
    bool EmptyIsNull;
  };
  // The two rules are crossed to show that they work apart: trimming decides whether "ab" has 2 or
  // 10 characters, and the other rule alone decides whether the empty E is null.
  const TCase cases[] = {{true, true, 2, true}, {false, true, 10, true}, {true, false, 2, false}, {false, false, 10, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Trim ? "trim" : "keep") + (c.Empty2Null ? ", empty is null" : ", empty is empty"));
    TADSStatement select(Conn.get(), nullptr);
    select.SetStrsTrim(c.Trim);
    select.SetStrsEmpty2Null(c.Empty2Null);
    std::unique_ptr<TADSCursor> cursor = Query(select, u"SELECT C, E FROM S");
    char buf[40];
    UNSIGNED32 size = sizeof buf;
    ASSERT_TRUE(cursor->GetColumns().Items(0)->GetData(buf, size));
    EXPECT_EQ(size, c.CharSize);
    // Untrimmed, the value goes on with eight blanks, so just its first two characters are
    // compared.
    EXPECT_EQ(std::string(buf, 2), "ab");
    size = sizeof buf;
    // The length is 0 for a null and for an empty string alike. The return value is what tells
    // them apart.
    EXPECT_EQ(cursor->GetColumns().Items(1)->GetData(buf, size), !c.EmptyIsNull);
    EXPECT_EQ(size, 0u);
  }

  // A blank-only write clears the field: null, or empty where the engine refuses null.
  for (bool refuseNull : {false, true}) {
    SCOPED_TRACE(refuseNull ? "null refused" : "null taken");
    TADSStatement insert(Conn.get(), nullptr);
    insert.SetStrsTrim(true);
    insert.SetStrsEmpty2Null(true);
    insert.Prepare(u"INSERT INTO S (E) VALUES (?)");
    // The engine's next AdsSetNull fails with the code for a null that is not taken, and the
    // driver must then go on to AdsSetEmpty without raising an error.
    if (refuseNull) S.Control.FailNext("AdsSetNull", AE_NULL_NOT_SUPPORTED, "null is not taken");
    // Three blanks are trimmed to an empty string, which then counts as null, so no text may be
    // sent.
    Param(insert, ADS_VARCHAR)->SetAsString("   ");
    insert.Execute();
    EXPECT_EQ(S.Control.CallsOf("AdsSetString"), 0);
  }
  // The count covers both rounds. A modern engine takes the null in the first and needs
  // AdsSetEmpty in the second, which makes 1; the other builds use AdsSetEmpty in both, which
  // makes 2.
  EXPECT_EQ(S.Control.CallsOf("AdsSetEmpty"), GetParam().Modern ? 1 : 2);
}

TEST_P(ADSValuesTest, AValueThatFillsItsColumnIsReadWhole) {
  TADSSession::Exec(*Conn, u"CREATE TABLE F (C CHAR(10), V VARCHAR(4))");
  TADSSession::Exec(*Conn, u"INSERT INTO F VALUES ('0123456789', 'abcd')");
  TADSStatement select(Conn.get(), nullptr);
  std::unique_ptr<TADSCursor> cursor = Query(select, u"SELECT C, V FROM F");
  // Buffers of exactly the value's length: no room for the engine's terminator.
  char buf[10];
  UNSIGNED32 size = sizeof buf;
  // All ten characters have to arrive although the buffer is full with them.
  ASSERT_TRUE(cursor->GetColumns().Items(0)->GetData(buf, size));
  EXPECT_EQ(std::string(buf, size), "0123456789");
  // The buffer is larger, but the driver is told of 4 bytes, exactly the length of "abcd".
  size = 4;
  ASSERT_TRUE(cursor->GetColumns().Items(1)->GetData(buf, size));
  EXPECT_EQ(std::string(buf, size), "abcd");
  EXPECT_EQ(cursor->GetColumns().Items(1)->GetAsString(), "abcd");
  // The same check for UTF-16 text runs just where the engine has the entries for it.
  if (GetParam().Modern) {
    TADSSession::Exec(*Conn, u"CREATE TABLE FW (N NCHAR(3))");
    TADSSession::Exec(*Conn, u"INSERT INTO FW VALUES ('a\U0001F600')");
    TADSStatement wide(Conn.get(), nullptr);
    std::unique_ptr<TADSCursor> nchar = Query(wide, u"SELECT N FROM FW");
    char16_t units[3];
    // The size goes in as the buffer's 6 bytes and comes back as a number of units, here 3, which
    // is what String expects.
    UNSIGNED32 bytes = sizeof units;
    ASSERT_TRUE(nchar->GetColumns().Items(0)->GetData(units, bytes));
    EXPECT_EQ(String(units, bytes), u"a\U0001F600");
  }
  // A buffer shorter than the value: an error, never the value cut.
  size = 3;
  String message;
  EXPECT_EQ(QXCode([&] { cursor->GetColumns().Items(1)->GetData(buf, size); }, message), C_QXADSValueTooLong);
  // The message names the column in brackets, so a user can tell which value did not fit.
  EXPECT_NE(message.find(u"[V]"), String::npos);
}

TEST_P(ADSValuesTest, TypesTheDriverCannotMoveAreCodedErrorsNamingTheField) {
  // The number in a QXTYPE_ declaration is the type code the engine reports for the column, as the
  // names UNKNOWN(37) and UNKNOWN(60) below show.
  TADSSession::Exec(*Conn, u"CREATE TABLE U (A QXTYPE_37, B QXTYPE_60, N NCHAR(4), CD CURDOUBLE)");
  TADSSession::Exec(*Conn, u"INSERT INTO U VALUES ('x', 'y', 'z', 1e300)");
  TADSStatement select(Conn.get(), nullptr);
  std::unique_ptr<TADSCursor> cursor = Query(select, u"SELECT A, B, N, CD FROM U");
  TADSVariables& cols = cursor->GetColumns();
  struct TCase {
    int Column;
    int Code;
    const char16_t* Names;
  };
  // A and B fail for their type, CD for its value: 1e300 is far beyond what a Currency can hold,
  // and the message begins with the field it was read from.
  const TCase cases[] = {
      {0, C_QXADSFieldTypeNotSupported, u"[A] engine type [UNKNOWN(37)]"},
      {1, C_QXADSFieldTypeNotSupported, u"[B] engine type [UNKNOWN(60)]"},
      {3, 43, u"[CD = "},
  };
  char buf[64];
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Column);
    UNSIGNED32 size = sizeof buf;
    String message;
    EXPECT_EQ(QXCode([&] { cols.Items(c.Column)->GetData(buf, size); }, message), c.Code);
    EXPECT_NE(message.find(c.Names), String::npos) << Utf8Encode(message);
    // An unknown type must be refused when writing as well, with the same code. CD is left out
    // because its type is known and just this value cannot be read.
    if (c.Code == C_QXADSFieldTypeNotSupported) {
      EXPECT_EQ(QXCode([&] { cols.Items(c.Column)->SetData(buf, 1); }), c.Code);
    }
  }
  UNSIGNED32 size = sizeof buf;
  // N is an NCHAR. A modern engine reads it without an error, which QXCode gives as 0; the others
  // refuse it as they refuse an unknown type.
  EXPECT_EQ(QXCode([&] { cols.Items(2)->GetData(buf, size); }), GetParam().Modern ? 0 : C_QXADSFieldTypeNotSupported);
  // Traced, the record still moves, and shows what it cannot read as such.
  Conn->SetTracing(true);
  // Tracing starts after the failed reads and the monitor is emptied, so the events below come
  // from Top.
  S.Monitor->Clear();
  cursor->Top();
  const auto events = S.Monitor->Events();
  const auto a = std::find_if(events.begin(), events.end(), [](const auto& AEvent) { return AEvent.Item("Name") == "A"; });
  ASSERT_NE(a, events.end());
  // The dump puts a fixed text in place of the value. If it raised an error, turning the trace on
  // would stop the cursor from moving.
  EXPECT_EQ(a->Item("@Data"), "<unsupported type>");
  EXPECT_EQ(a->Item("@Type"), "UNKNOWN(37)");
}

TEST_P(ADSValuesTest, CurrenciesRoundToTheNearestStep) {
  TADSSession::Exec(*Conn, u"CREATE TABLE C (CD CURDOUBLE)");
  TADSSession::Exec(*Conn, u"INSERT INTO C VALUES (12.34567)");
  TADSStatement select(Conn.get(), nullptr);
  std::unique_ptr<TADSCursor> cursor = Query(select, u"SELECT CD FROM C");
  Currency value;
  UNSIGNED32 size = sizeof value;
  ASSERT_TRUE(cursor->GetColumns().Items(0)->GetData(&value, size));
  // 12.34567 is 123456.7 steps of 1/10000 and must become 123457; cutting it off would give
  // 123456.
  EXPECT_EQ(value.Value, 123457);
}

TEST_P(ADSValuesTest, TraceTextsOfEveryKindAndTheirCuts) {
  TADSSession::Exec(*Conn, u"CREATE TABLE D (L LOGICAL, N NUMERIC(10,2), R RAW(600), V MEMO, S VARCHAR(2000), B BINARY, I INTEGER)");
  TADSStatement insert(Conn.get(), nullptr);
  insert.Prepare(u"INSERT INTO D VALUES (?, ?, ?, ?, ?, ?, NULL)");
  TADSVariables& params = insert.GetParams();
  params.SetCount(6);
  const UNSIGNED16 types[] = {ADS_LOGICAL, ADS_NUMERIC, ADS_RAW, ADS_MEMO, ADS_VARCHAR, ADS_BINARY};
  for (int i = 0; i < 6; ++i) {
    params.Items(i)->SetPosition(static_cast<UNSIGNED16>(i + 1));
    params.Items(i)->SetValueType(types[i]);
  }
  const int16_t yes = -1;
  params.Items(0)->SetData(&yes, 2);
  const std::string bcd = Bcd("12.5");
  // 34 is the whole size of a TBcd, however few digits the number has.
  params.Items(1)->SetData(bcd.data(), 34);
  const std::string raw(600, '\xab');
  params.Items(2)->SetData(raw.data(), 600);
  params.Items(3)->SetAsString(std::string(3000, 'm'));
  params.Items(4)->SetAsString(std::string(1500, 's'));
  params.Items(5)->SetAsString("bin");
  insert.Execute();
  TADSStatement select(Conn.get(), nullptr);
  std::unique_ptr<TADSCursor> cursor = Query(select, u"SELECT * FROM D");
  TADSVariables& cols = cursor->GetColumns();
  // The dump writes numbers with the current decimal separator, so the expected text is built with
  // it and the test holds under any regional settings.
  const String decimal = String(1, FormatSettings().DecimalSeparator);
  EXPECT_EQ(cols.Items(0)->DumpValue(), u"True");
  EXPECT_EQ(cols.Items(1)->DumpValue(), u"12" + decimal + u"5");
  String hex;
  // The cut is at 512 of the 600 bytes, and each byte gives two digits, so 1024 digits are
  // expected.
  for (int i = 0; i < 512; ++i) hex += u"AB";
  EXPECT_EQ(cols.Items(2)->DumpValue(), u"(truncated at 512) " + hex + u" ...");
  // Memos and binaries are not written out, whatever their length: the three bytes of "bin" below
  // give the same text as these 3000 characters.
  EXPECT_EQ(cols.Items(3)->DumpValue(), u"<long value>");
  // Of 1500 characters 1024 are shown. The dots stand inside the closing quote, unlike in the
  // hexadecimal dump, which has no quotes.
  EXPECT_EQ(cols.Items(4)->DumpValue(), u"(truncated at 1024) '" + String(1024, u's') + u" ...'");
  EXPECT_EQ(cols.Items(5)->DumpValue(), u"<long value>");
  EXPECT_EQ(cols.Items(6)->DumpValue(), u"NULL");
  // The type is given by its name alone, without the declared length of 600.
  EXPECT_EQ(cols.Items(2)->DumpSQLDataType(), u"RAW");
  EXPECT_EQ(cols.Items(6)->DumpLabel(), u"I");
}

}  // namespace
}  // namespace QuonixTest
