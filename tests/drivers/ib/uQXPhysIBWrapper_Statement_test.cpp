// Statements and their variables: the statement information replies read within their bounds,
// and on the test server every column type both ways through parameters and columns of real
// tables, text options, row counts, plans, single-record opens, cancelling, a lost connection
// while closing, and the value traces.
#include <thread>

#include "../../stan/uQXStanTestDoubles_fixture.h"
#include "RtlDateTime.h"
#include "RtlExcept.h"
#include "uQXPhysIB_fixture.h"
#include "uQXStanError.h"

namespace QuonixTest {
namespace {

using D = TQXDataType;
using K = TQXCommandExceptionKind;

// Builds a reply from its raw bytes. Values above 127, such as 0xFE, keep their bit pattern when
// narrowed to char.
std::string Reply(std::initializer_list<int> ABytes) {
  std::string r;
  for (int b : ABytes) r += static_cast<char>(b);
  return r;
}

TEST(IBSQLInfo, RepliesAreReadWithinTheirLengths) {
  // Row counts: select 0, insert 3 (one byte), update 2^33 (8 bytes), delete 1; an unknown item
  // skipped; the end marker.
  int64_t counts[4] = {-1, -1, -1, -1};
  // Item 23 wraps the counts: its length 34 covers the five entries and the inner end marker. Each
  // entry is an item, a 2-byte length and a value with the low byte first. Items 13 to 16 fill the
  // places 0 to 3 in the order select, insert, update, delete.
  EXPECT_TRUE(IBSQLInfoCounts(Reply({23, 34, 0, 13, 4, 0, 0, 0, 0, 0, 14, 1, 0, 3, 15, 8, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                                     99, 1, 0, 7, 16, 4, 0, 1, 0, 0, 0, 1}),
                              counts));
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[1], 3);
  EXPECT_EQ(counts[2], int64_t{1} << 33);
  EXPECT_EQ(counts[3], 1);
  // Not the record counts, or longer than the counts can be: nothing changes.
  int64_t kept[4] = {-1, -1, -1, -1};
  // Here the first item is 21 instead of 23. In the next reply the length bytes 0, 1 mean 256.
  // Both are answered with false, not with an exception.
  EXPECT_FALSE(IBSQLInfoCounts(Reply({21, 4, 0, 1, 0, 0, 0, 1}), kept));
  EXPECT_FALSE(IBSQLInfoCounts(Reply({23, 0, 1, 1}), kept));
  EXPECT_EQ(kept[1], -1);
  // Lengths pointing past the reply or an entry, or an entry of more than 8 bytes.
  for (const std::string& bad : {Reply({23, 9, 0, 14, 4, 0, 1}), Reply({23, 7, 0, 14, 200, 0, 1, 0, 0, 0}),
                                 Reply({23, 12, 0, 14, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), Reply({23, 3})}) {
    SCOPED_TRACE(Hex(bad));
    // Each reply that gets as far as an entry uses item 14, the insert count. Place 1 is therefore
    // the one that would change if a value were stored before its length was checked.
    int64_t c[4] = {-1, -1, -1, -1};
    EXPECT_THROW(IBSQLInfoCounts(bad, c), EAssertionFailed);
    EXPECT_EQ(c[1], -1);
  }
  EXPECT_EQ(IBSQLInfoInt(Reply({21, 4, 0, 2, 0, 0, 0, 1}), 21), 2);
  // The sign comes from the value's own length: FE FF in two bytes is -2, not 65534.
  EXPECT_EQ(IBSQLInfoInt(Reply({21, 2, 0, 0xFE, 0xFF, 1}), 21), -2);
  EXPECT_THROW(IBSQLInfoInt(Reply({21, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1}), 21), EAssertionFailed);
  EXPECT_THROW(IBSQLInfoInt(Reply({21, 4, 0, 2}), 21), EAssertionFailed);
  // A number has no spare value for "not there", so another item than the one asked for throws.
  // The text reader returns an empty text in the same situation.
  EXPECT_THROW(IBSQLInfoInt(Reply({22, 4, 0, 2, 0, 0, 0, 1}), 21), EAssertionFailed);
  // The bytes after the text are not part of it: three are taken, and the 1 and 0 behind them are
  // left alone.
  EXPECT_EQ(IBSQLInfoStr(Reply({22, 3, 0, 'a', 'b', 'c', 1, 0}), 22), "abc");
  EXPECT_EQ(IBSQLInfoStr(Reply({22, 3, 0, 'a', 'b', 2}), 22), "") << "truncated";
  EXPECT_EQ(IBSQLInfoStr(Reply({21, 3, 0, 'a', 'b', 'c', 1}), 22), "") << "another item";
  EXPECT_THROW(IBSQLInfoStr(Reply({22, 30, 0, 'a', 'b', 1}), 22), EAssertionFailed);
}

template <class T>
std::string Bytes(T AValue) {
  // Copies the value's memory as it stands, so T has to be plain data without pointers. Fixed-size
  // values are set and compared in this form.
  return std::string(reinterpret_cast<const char*>(&AValue), sizeof AValue);
}
// Two bytes for each UTF-16 unit. A character outside the basic plane is two units and so gives
// four bytes.
std::string Wide(const String& AText) { return std::string(reinterpret_cast<const char*>(AText.data()), AText.size() * 2); }
// The decimal separator is passed explicitly, so the literals in the tests are read with a point.
std::string Bcd(const char* AText) {
  TBcd b;
  QXStr2BCD(AText, -1, b, '.');
  return Bytes(b);
}
TSQLTimeStamp Stamp(int y, int mo, int d, int h, int mi, int s, int ms) {
  return {static_cast<int16_t>(y), static_cast<uint16_t>(mo), static_cast<uint16_t>(d), static_cast<uint16_t>(h),
          static_cast<uint16_t>(mi), static_cast<uint16_t>(s), static_cast<uint32_t>(ms)};
}
// Day number of a date, day 1 being 0001-01-01.
int32_t Day(int y, int m, int d) { return static_cast<int32_t>(EncodeDate(y, m, d).Value) + 693594; }

class IBStatementTest : public IBWrapperTest {
 protected:
  void SetUp() override {
    IBWrapperTest::SetUp();
    Db = Create({u"lc_ctype=UTF8"});
    // The encoder has to agree with the character set the attachment was opened with, since texts
    // travel in the one and are converted by the other.
    Db->GetEncoder()->SetEncoding(TQXEncoding::ecUTF8);
    Tr = std::make_unique<TIBTransaction>(Env.get(), nullptr);
    Tr->AddDatabase(Db.get());
  }
  void TearDown() override {
    // An attachment with a transaction still running cannot detach, and its database would stay
    // behind: the test's transaction ends first.
    if (Tr && Tr->GetActive()) {
      try {
        Tr->Rollback();
      } catch (...) {
        // The connection is gone (the lost-connection tests); the drop below reattaches.
      }
    }
    // The transaction was given the database by plain pointer, so it goes first. Both were built
    // on Env and are gone before the base class tears down.
    Tr.reset();
    Db.reset();
    IBWrapperTest::TearDown();
  }

  std::unique_ptr<TIBStatement> Prepared(const String& ASQL) {
    // Starts a transaction when none is running. A test can therefore commit in the middle and
    // simply prepare its next statement.
    if (!Tr->GetActive()) Tr->StartTransaction();
    auto stmt = std::make_unique<TIBStatement>(Db.get(), Tr.get(), nullptr);
    stmt->Prepare(ASQL);
    // The two describe calls come after Prepare and before the statement is used, because the
    // tests go straight to the output and input variables they set up.
    stmt->DescribeSelect();
    stmt->DescribeBind();
    return stmt;
  }
  // The bytes of column AIndex of the current row; "<null>" for NULL. Copy and reference reads
  // must agree.
  static std::string Value(TIBStatement& AStmt, int AIndex) {
    TIBVariable* v = AStmt.GetOutVars()->GetItems(AIndex);
    void* p = nullptr;
    uint32_t len = 0;
    // With the last argument true, p is pointed at the variable's own memory instead of being
    // filled. A false result means NULL, and p and len are then not used.
    if (!v->GetData(0, p, len, true)) return "<null>";
    // For a national column in UTF-8 the length counts UTF-16 units, so it is doubled to get
    // bytes. For other columns it is already in bytes.
    const size_t bytes = v->GetNational() && v->GetLib()->IsUTF8(v->GetCharSet()) ? len * 2 : len;
    const std::string byRef(static_cast<const char*>(p), bytes);
    // The destination has 16 bytes more than the value needs. They are cut off again below, before
    // the two reads are compared.
    std::string copy(byRef.size() + 16, '\0');
    void* dest = copy.data();
    uint32_t len2 = 0;
    EXPECT_TRUE(v->GetData(0, dest, len2, false));
    EXPECT_EQ(len2, len);
    copy.resize(bytes);
    EXPECT_EQ(copy, byRef) << "copy and reference reads agree";
    return byRef;
  }

  // Reads column 0 into eight bytes, so it suits a BIGINT column such as the counter of the cancel
  // test.
  static int64_t Load(TIBStatement& AStmt) {
    int64_t v = 0;
    AStmt.GetOutVars()->GetItems(0)->GetData(&v);
    return v;
  }

  std::unique_ptr<TIBDatabase> Db;
  std::unique_ptr<TIBTransaction> Tr;
};

TEST_F(IBStatementTest, EveryTypeRoundTripsThroughParametersAndColumns) {
  struct TCase {
    const char* Decl;
    D Type;
    std::string In;   // the value set, in the library's format
    std::string Text; // the server's text of what it stored
    std::string Out;  // the value read back, when it differs from In
  };
  // Many values sit at the edge of the storage. Currency is a whole number with four decimals, so
  // raw -3276800 is -327.68, which NUMERIC(4,2) holds as -32768, the lowest 16-bit number. In the
  // same way 2147483647 is 214748.3647 in NUMERIC(9,4). Only NUMERIC(18,4) reads back in another
  // format, as BCD.
  const TCase cases[] = {
      {"SMALLINT", D::dtInt16, Bytes(int16_t{-32768}), "-32768", ""},
      {"SMALLINT", D::dtInt16, Bytes(int16_t{32767}), "32767", ""},
      {"INTEGER", D::dtInt32, Bytes(INT32_MIN), "-2147483648", ""},
      {"BIGINT", D::dtInt64, Bytes(INT64_MAX), "9223372036854775807", ""},
      {"BIGINT", D::dtInt64, Bytes(INT64_MIN), "-9223372036854775808", ""},
      {"NUMERIC(4,2)", D::dtCurrency, Bytes(Currency::FromRaw(-3276800)), "-327.68", ""},
      {"NUMERIC(9,2)", D::dtCurrency, Bytes(Currency::FromRaw(123450000)), "12345.00", ""},
      {"NUMERIC(9,4)", D::dtCurrency, Bytes(Currency::FromRaw(2147483647)), "214748.3647", ""},
      {"NUMERIC(9,6)", D::dtBCD, Bcd("-2147.483648"), "-2147.483648", ""},
      {"NUMERIC(18,2)", D::dtBCD, Bcd("-92233720368547758.08"), "-92233720368547758.08", ""},
      {"NUMERIC(18,4)", D::dtCurrency, Bytes(Currency::FromRaw(15)), "0.0015", Bcd("0.0015")},
      {"FLOAT", D::dtSingle, Bytes(1.5f), "1.5000000", ""},
      {"DOUBLE PRECISION", D::dtDouble, Bytes(-1.25e300), "-1.250000000000000e+300", ""},
      {"DATE", D::dtDate, Bytes(Day(1, 1, 1)), "0001-01-01", ""},
      {"DATE", D::dtDate, Bytes(Day(9999, 12, 31)), "9999-12-31", ""},
      {"DATE", D::dtDate, Bytes(Day(2024, 2, 29)), "2024-02-29", ""},
      {"TIME", D::dtTime, Bytes(int32_t{86399999}), "23:59:59.9990", ""},
      {"TIME", D::dtTime, Bytes(int32_t{0}), "00:00:00.0000", ""},
      {"TIMESTAMP", D::dtDateTimeStamp, Bytes(Stamp(2026, 12, 19, 11, 5, 7, 123)), "2026-12-19 11:05:07.1230", ""},
      {"TIMESTAMP", D::dtDateTimeStamp, Bytes(Stamp(1, 1, 1, 0, 0, 0, 0)), "0001-01-01 00:00:00.0000", ""},
      {"VARCHAR(8) CHARACTER SET OCTETS", D::dtByteString, std::string("\0\xff a\x01", 5), std::string("\0\xff a\x01", 5), ""},
      {"VARCHAR(8) CHARACTER SET UTF8", D::dtWideString, Wide(u"\u00e4\u20ac\U0001F600"), "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", ""},
      {"VARCHAR(8) CHARACTER SET UNICODE_FSS", D::dtWideString, Wide(u"\u00e4b"), "\xc3\xa4" "b", ""},
      {"VARCHAR(8) CHARACTER SET NONE", D::dtAnsiString, "plain", "plain", ""},
      {"BOOLEAN", D::dtBoolean, Bytes(int16_t{-1}), "TRUE", ""},
      {"BOOLEAN", D::dtBoolean, Bytes(int16_t{0}), "FALSE", ""},
  };
  int n = 0;
  for (const TCase& c : cases) {
    // Each case gets a table of its own, since the column type differs and no rows may be left
    // from the case before.
    const std::string table = "T" + std::to_string(++n);
    SCOPED_TRACE(std::string(c.Decl) + " " + Hex(c.Text));
    Run(*Db, {"CREATE TABLE " + table + " (C " + c.Decl + ")"});
    auto ins = Prepared(Utf8ToString("INSERT INTO " + table + " VALUES (?)"));
    ASSERT_EQ(ins->GetInVars()->GetVarCount(), 1);
    TIBVariable* p = ins->GetInVars()->GetItems(0);
    const bool wide = c.Type == D::dtWideString;
    // Wide text is counted in UTF-16 units and everything else in bytes. The two characters of the
    // UNICODE_FSS case are four bytes in c.In, so 2 is passed.
    p->SetData(0, c.In.data(), static_cast<uint32_t>(wide ? c.In.size() / 2 : c.In.size()), c.Type);
    ins->Execute();
    // A null pointer sets NULL. The same prepared statement runs a second time, so a leftover of
    // the first value would show up in the second row.
    ins->GetInVars()->GetItems(0)->SetData(0, nullptr, 0, c.Type);
    ins->Execute();
    // Sorting NULL last puts the value in the first row and the NULL in the second. The cast to
    // OCTETS delivers the server's own text as plain bytes, so a mistake made alike in writing and
    // reading cannot hide.
    auto sel = Prepared(Utf8ToString("SELECT C, CAST(C AS VARCHAR(40) CHARACTER SET OCTETS) FROM " + table +
                                     " ORDER BY C NULLS LAST"));
    sel->Open();
    ASSERT_TRUE(sel->Fetch());
    EXPECT_EQ(Value(*sel, 0), c.Out.empty() ? c.In : c.Out);
    EXPECT_EQ(Value(*sel, 1), c.Text);
    ASSERT_TRUE(sel->Fetch());
    EXPECT_EQ(Value(*sel, 0), "<null>");
    EXPECT_TRUE(sel->GetOutVars()->GetItems(0)->GetIsNulls(0));
    // The fetch after the last row returns false and closes the statement without a call to Close.
    EXPECT_FALSE(sel->Fetch());
    EXPECT_TRUE(sel->GetClosed());
    // Ends the transaction, so that Prepared starts a new one for the next case.
    Tr->Commit();
  }
}

TEST_F(IBStatementTest, CurrencyIsStoredAsTheServerStoresTheSameDecimalLiteral) {
  Run(*Db, {"CREATE TABLE T (K INTEGER, A NUMERIC(9,2), B NUMERIC(9,2), S SMALLINT)"});
  const struct {
    int64_t Raw;
    // The same number as Raw, written for the server: 10050 with four decimals is 1.0050.
    const char* Literal;
  } cases[] = {{10050, "1.0050"}, {-10050, "-1.0050"}, {49, "0.0049"}, {-49, "-0.0049"}, {20051, "2.0051"},
               {12345, "1.2345"}, {-5000, "-0.5000"}, {9999, "0.9999"}};
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Literal);
    // Column A takes the parameter and column B the literal, so the server's own rounding is the
    // yardstick. 1.0050 lies exactly between 1.00 and 1.01, and the test needs no opinion on which
    // of them is right.
    auto ins = Prepared(Utf8ToString("INSERT INTO T VALUES (" + std::to_string(++k) + ", ?, " + c.Literal + ", NULL)"));
    const Currency value = Currency::FromRaw(c.Raw);
    ins->GetInVars()->GetItems(0)->SetData(0, &value, 8, D::dtCurrency);
    ins->Execute();
  }
  Tr->Commit();
  // A row where the two differ, or where A is NULL, does not meet A = B and lowers the count below
  // k.
  EXPECT_TRUE(Holds(*Db, "(SELECT COUNT(*) FROM T WHERE A = B) = " + std::to_string(k)));
}

TEST_F(IBStatementTest, AValueTheVariableCannotTakeLeavesItAsItWas) {
  Run(*Db, {"CREATE TABLE T (I INTEGER, V VARCHAR(5))"});
  auto ins = Prepared(u"INSERT INTO T VALUES (?, ?)");
  TIBVariable* i = ins->GetInVars()->GetItems(0);
  TIBVariable* v = ins->GetInVars()->GetItems(1);
  // Both variables get a valid state first, NULL and "abc", so that a refused value which did get
  // through could be seen in the stored row.
  i->SetData(0, nullptr, 0, D::dtInt32);
  v->SetData(0, u"abc", 3, D::dtWideString);
  v->SetDumpLabel(u"P_NAME");
  const double d = 1.5;
  try {
    // A floating-point value is offered to an INTEGER variable, which must refuse it instead of
    // cutting off the .5.
    i->SetData(0, &d, 8, D::dtDouble);
    ADD_FAILURE() << "no error";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 336);
  }
  try {
    // Five characters of UTF-8 take up to 20 bytes: 21 do not fit whatever they are.
    const String tooLong(21, u'x');
    v->SetData(0, tooLong.data(), 21, D::dtWideString);
    ADD_FAILURE() << "no error";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 345);
    EXPECT_NE(Utf8Encode(e.GetMessage()).find("[P_NAME]"), std::string::npos) << Utf8Encode(e.GetMessage());
  }
  // The server is asked for what the variables hold: executing after the two refusals stores their
  // content, and the count below compares it.
  ins->Execute();
  Tr->Commit();
  // Still NULL and still "abc": neither refused value reached the variable.
  EXPECT_TRUE(Holds(*Db, "(SELECT COUNT(*) FROM T WHERE I IS NULL AND V = 'abc') = 1"));
}

TEST_F(IBStatementTest, CharTextsFollowTrimAndEmptyToNull) {
  // On a UTF-8 attachment every text column is UTF-8, padded by the server to its byte length:
  // CHAR(10) to 40 blanks.
  Run(*Db, {"CREATE TABLE T (K INTEGER, C CHAR(10) CHARACTER SET ASCII)"});
  Run(*Db, {"INSERT INTO T VALUES (1, 'ab')", "INSERT INTO T VALUES (2, '')"});
  struct TCase {
    bool Trim, Empty2Null;
    String Row1;
    String Row2;  // "<null>" for NULL
  };
  // Turning empty text into NULL depends on trimming. In the last row the text is still 40 blanks,
  // which is not empty, so it stays text although the option is on.
  const TCase cases[] = {
      {false, false, u"ab" + String(38, u' '), String(40, u' ')},
      {true, false, u"ab", u""},
      {true, true, u"ab", u"<null>"},
      {false, true, u"ab" + String(38, u' '), String(40, u' ')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Trim << c.Empty2Null);
    auto sel = Prepared(u"SELECT C FROM T ORDER BY K");
    // Both options are set before Open, so they are in place when the rows are fetched.
    sel->SetStrsTrim(c.Trim);
    sel->SetStrsEmpty2Null(c.Empty2Null);
    sel->Open();
    ASSERT_TRUE(sel->Fetch());
    EXPECT_EQ(Value(*sel, 0), Wide(c.Row1));
    ASSERT_TRUE(sel->Fetch());
    // The marker for NULL is compared as it is, while real texts go through Wide because the
    // column arrives as UTF-16.
    EXPECT_EQ(Value(*sel, 0), c.Row2 == u"<null>" ? "<null>" : Wide(c.Row2));
  }
  // On an attachment without a character set the same column is 10 bytes of 8-bit text.
  TIBDatabase plain(Env.get(), nullptr);
  TStringList login;
  Login(login, {u"lc_ctype=NONE"});
  plain.Attach(Paths.back(), &login);
  TIBTransaction tr(Env.get(), nullptr);
  tr.AddDatabase(&plain);
  tr.StartTransaction();
  const struct {
    bool Trim, Empty2Null;
    const char* Row1;
    const char* Row2;
  } plainCases[] = {{false, false, "ab        ", "          "}, {true, false, "ab", ""}, {true, true, "ab", "<null>"}};
  for (const auto& c : plainCases) {
    SCOPED_TRACE(testing::Message() << "NONE " << c.Trim << c.Empty2Null);
    // Prepared is bound to Db and Tr, so its three steps are repeated here by hand for the other
    // attachment.
    TIBStatement sel(&plain, &tr, nullptr);
    sel.Prepare(u"SELECT C FROM T ORDER BY K");
    sel.DescribeSelect();
    sel.DescribeBind();
    sel.SetStrsTrim(c.Trim);
    sel.SetStrsEmpty2Null(c.Empty2Null);
    sel.Open();
    ASSERT_TRUE(sel.Fetch());
    EXPECT_EQ(Value(sel, 0), c.Row1);
    ASSERT_TRUE(sel.Fetch());
    EXPECT_EQ(Value(sel, 0), c.Row2);
  }
  // Commits before the locals are destroyed, since an attachment with a running transaction cannot
  // detach.
  tr.Commit();
}

TEST_F(IBStatementTest, RowCountsComeFromTheServer) {
  Run(*Db, {"CREATE TABLE T (ID INTEGER)", "CREATE TABLE L (ID INTEGER)",
            "CREATE PROCEDURE P AS BEGIN INSERT INTO L VALUES (1); INSERT INTO L VALUES (2); END"});
  struct TCase {
    const char* SQL;
    bool Force;
    int64_t Sel, Ins, Upd, Del;
  };
  // The rows build on each other. The first two leave 1 and 2 in T, so the third reads two and
  // inserts 11 and 12, which the delete then finds and removes. The two updates with RETURNING
  // turn 1 into 5 and back.
  const TCase cases[] = {
      {"INSERT INTO T VALUES (1)", false, 0, 1, 0, 0},
      {"INSERT INTO T VALUES (2)", false, 0, 1, 0, 0},
      {"INSERT INTO T SELECT ID + 10 FROM T", false, 2, 2, 0, 0},
      {"UPDATE T SET ID = 0 WHERE ID < 0", false, 0, 0, 0, 0},
      {"DELETE FROM T WHERE ID > 10", false, 2, 0, 0, 2},
      {"UPDATE T SET ID = 5 WHERE ID = 1 RETURNING ID", false, -1, -1, -1, -1},
      {"UPDATE T SET ID = 1 WHERE ID = 5 RETURNING ID", true, 1, 0, 1, 0},
      {"EXECUTE PROCEDURE P", false, -1, -1, -1, -1},
      {"EXECUTE PROCEDURE P", true, 0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.SQL);
    auto stmt = Prepared(Utf8ToString(c.SQL));
    // Without the flag, statements with RETURNING and procedure calls leave their counts at -1,
    // meaning unknown. With it the counts are fetched. The procedure still shows 0, because its
    // inserts into L are not counted for the call.
    stmt->Execute(c.Force);
    EXPECT_EQ(stmt->GetRowsSelected(), c.Sel);
    EXPECT_EQ(stmt->GetRowsInserted(), c.Ins);
    EXPECT_EQ(stmt->GetRowsUpdated(), c.Upd);
    EXPECT_EQ(stmt->GetRowsDeleted(), c.Del);
  }
  auto ret = Prepared(u"UPDATE T SET ID = 9 WHERE ID = 2 RETURNING ID, ID * 2");
  // RETURNING gives its single row with the execution itself, so the values can be read without
  // Open or Fetch.
  ret->Execute();
  ASSERT_EQ(ret->GetOutVars()->GetVarCount(), 2);
  // The server computes the product of two integers as BIGINT, so 9 * 2 arrives in eight bytes.
  EXPECT_EQ(Value(*ret, 1), Bytes(int64_t{18}));
}

TEST_F(IBStatementTest, AFailedExecutionKeepsTheStatementPreparedAndBlobIdentifiersTravelBothWays) {
  Run(*Db, {"CREATE TABLE T (ID INTEGER CHECK (ID > 0))", "CREATE TABLE B (C BLOB SUB_TYPE TEXT)"});
  Run(*Db, {"INSERT INTO B VALUES ('hello')"});
  auto ins = Prepared(u"INSERT INTO T VALUES (?)");
  const int32_t bad = -1, good = 4;
  ins->GetInVars()->GetItems(0)->SetData(0, &bad, 4, D::dtInt32);
  // The check constraint refuses -1. The statement handle must survive that, and the second
  // Execute works with a new value and without another Prepare.
  EXPECT_THROW(ins->Execute(), EIBNativeException);
  EXPECT_NE(ins->GetSTHandle(), 0u);
  ins->GetInVars()->GetItems(0)->SetData(0, &good, 4, D::dtInt32);
  ins->Execute();
  EXPECT_EQ(ins->GetRowsInserted(), 1);

  auto sel = Prepared(u"SELECT C FROM B");
  sel->Open();
  ASSERT_TRUE(sel->Fetch());
  // A blob column delivers the blob's 8-byte identifier, not its content. That is why the dump
  // shows a placeholder instead of "hello".
  const std::string id = Value(*sel, 0);
  ASSERT_EQ(id.size(), 8u);
  EXPECT_EQ(sel->GetOutVars()->GetItems(0)->DumpValue(0), u"<BLOB>");
  sel->Close();
  auto copy = Prepared(u"INSERT INTO B VALUES (?)");
  // Binding the identifier of an existing blob makes the server store a copy for the new row, so
  // the text is found twice although it was not sent again.
  copy->GetInVars()->GetItems(0)->SetData(0, id.data(), 8, D::dtBlob);
  copy->Execute();
  Tr->Commit();
  EXPECT_TRUE(Holds(*Db, "(SELECT COUNT(*) FROM B WHERE C = 'hello') = 2"));
  EXPECT_TRUE(Holds(*Db, "(SELECT COUNT(*) FROM T) = 1"));
}

TEST_F(IBStatementTest, PlanAndASingleRecordOpenDeliveredWithoutAFetchCall) {
  Run(*Db, {"CREATE TABLE T (ID INTEGER)"});
  auto sel = Prepared(u"SELECT ID FROM T");
  EXPECT_EQ(sel->Getsql_stmt_type(), isc_info_sql_stmt_select);
  // The table has no index, so the plan has to name a natural scan of T.
  EXPECT_NE(Utf8Encode(sel->Getsql_get_plan()).find("PLAN (T NATURAL)"), std::string::npos)
      << Utf8Encode(sel->Getsql_get_plan());

  IPtr<TRecordingMonitor> monitor{new TRecordingMonitor()};
  Env->SetMonitor(monitor.Get());
  Env->SetTracing(true);
  // RDB$DATABASE holds exactly one row, which makes it a fit for an open that expects a single
  // record.
  auto one = Prepared(u"SELECT 42, CAST(NULL AS INTEGER) FROM RDB$DATABASE");
  // Cleared after preparing, so that the counts below cover just the open and the two fetches.
  monitor->Clear();
  // With true the row already comes with the open. The first Fetch hands it over and the second
  // reports the end, both without calling the client's fetch function.
  one->Open(true);
  EXPECT_TRUE(one->Fetch());
  EXPECT_EQ(Value(*one, 0), Bytes(int32_t{42}));
  EXPECT_EQ(Value(*one, 1), "<null>");
  EXPECT_FALSE(one->Fetch());
  const std::vector<std::string> names = monitor->Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "isc_dsql_fetch"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Fetched"), 2) << "one row: start and end";
  // The monitor goes out of scope with the test while teardown still works with Env, so tracing is
  // switched off first.
  Env->SetTracing(false);
}

TEST_F(IBStatementTest, ValueTracesNameTypesNullsAndCutLongTexts) {
  Run(*Db, {"CREATE TABLE T (ID INTEGER, N NUMERIC(9,2), V VARCHAR(2000))"});
  IPtr<TRecordingMonitor> monitor{new TRecordingMonitor()};
  Env->SetMonitor(monitor.Get());
  Env->SetTracing(true);
  auto ins = Prepared(u"INSERT INTO T (ID, N, V) VALUES (?, ?, ?) RETURNING ID, V");
  // Just the first parameter gets a label. The second one shows up as "#2", its position counted
  // from 1.
  ins->GetInVars()->GetItems(0)->SetDumpLabel(u"ID");
  const int32_t id = 3;
  ins->GetInVars()->GetItems(0)->SetData(0, &id, 4, D::dtInt32);
  ins->GetInVars()->GetItems(1)->SetData(0, nullptr, 0, D::dtCurrency);
  // Longer than the 1024 characters a trace prints, so that the value must appear cut.
  const String longText(1500, u'x');
  ins->GetInVars()->GetItems(2)->SetData(0, longText.data(), 1500, D::dtWideString);
  monitor->Clear();
  ins->Execute();
  std::vector<TRecordingMonitor::TEvent> vars;
  for (const auto& e : monitor->Events())
    if (e.Msg == "Var") vars.push_back(e);
  // The events come in order: the three parameters when they are sent, then ID and V from
  // RETURNING. Sent values carry a row index, "@Data(0)", and fetched ones are plain "@Data".
  ASSERT_EQ(vars.size(), 5u) << "three sent, two fetched";
  EXPECT_EQ(vars[0].Item("Name"), "ID");
  EXPECT_EQ(vars[0].Item("@Type"), "SQL_LONG");
  EXPECT_EQ(vars[0].Item("@Data(0)"), "3");
  EXPECT_EQ(vars[1].Item("Name"), "#2");
  EXPECT_EQ(vars[1].Item("@Data(0)"), "NULL");
  EXPECT_EQ(vars[1].Item("Scale"), "-2");
  EXPECT_EQ(vars[2].Item("@Type"), "SQL_VARYING");
  EXPECT_EQ(vars[2].Item("@Data(0)"), "(truncated at 1024) '" + std::string(1024, 'x') + " ...'");
  EXPECT_EQ(vars[3].Item("@Data"), "3");
  // The length is made up of the prefix up to the opening quote, 1024 characters and the five
  // closing ones: a blank, three dots and the quote.
  EXPECT_EQ(vars[4].Item("@Data").size(), std::string("(truncated at 1024) '").size() + 1024 + 5);
  Env->SetTracing(false);
}

TEST_F(IBStatementTest, CancelFromAnotherThreadAbortsAndTheStatementRunsAgain) {
  // The block counts up to its parameter and returns the count, so the parameter decides how long
  // it runs.
  auto stmt = Prepared(
      u"EXECUTE BLOCK (L BIGINT = ?) RETURNS (N BIGINT) AS BEGIN N = 0; WHILE (N < L) DO N = N + 1; SUSPEND; END");
  ASSERT_EQ(stmt->GetInVars()->GetVarCount(), 1);
  // A cancel reaching the server before the request runs there cancels nothing: the canceller
  // waits until the monitoring tables, read through an attachment of its own, show it running.
  TIBEnv watchEnv(&IBLib(), nullptr);
  TIBDatabase watch(&watchEnv, nullptr);
  TStringList login;
  Login(login);
  watch.Attach(Paths.back(), &login);
  // State 1 marks a running statement. Filtering by the attachment of Db keeps the watcher's own
  // query, which is running too, from matching.
  const std::string running = "EXISTS (SELECT * FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = " +
                              std::to_string(Db->GetAttachmentID()) + " AND MON$STATE = 1)";
  auto run = [&](int64_t ALimit, bool ACancel) {
    // Closes what the previous run left open before a new limit is bound.
    stmt->Close();
    stmt->GetInVars()->GetItems(0)->SetData(0, &ALimit, 8, D::dtInt64);
    // Shared by both threads, hence atomic. It also ends the canceller's wait when the query
    // finishes before it was seen running, and no cancel is sent then.
    std::atomic<bool> done{false};
    std::thread canceller;
    if (ACancel)
      canceller = std::thread([&] {
        while (!done && !Holds(watch, running)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done) stmt->Cancel();
      });
    std::string outcome;
    try {
      // A cancelled query reports itself here as an exception. Turning it into a text lets the
      // code go on to the join below.
      stmt->Open();
      outcome = stmt->Fetch() ? "row " + std::to_string(Load(*stmt)) : "none";
    } catch (const EIBNativeException& e) {
      outcome = e.GetKind() == K::ekCmdAborted ? "aborted" : "other";
    }
    done = true;
    // The canceller refers to locals of this call, so it must have ended before they go out of
    // scope.
    if (canceller.joinable()) canceller.join();
    return outcome;
  };
  // Forty billion rounds leave the canceller ample time to see the statement running. The next run
  // shows that the statement still works after the abort, without being prepared again.
  EXPECT_EQ(run(40000000000, true), "aborted");
  EXPECT_EQ(run(10, false), "row 10");
  // A client before 2.5 cannot cancel: the query runs to its end.
  const TQXPhysIBBrand brand = IBLib().GetBrand();
  const int64_t version = IBLib().GetVersion();
  IBLib().Simulate(TQXPhysIBBrand::ibFirebird, 201000000);
  // A million rounds finish by themselves, so the full count shows that the attempt to cancel had
  // no effect.
  EXPECT_EQ(run(1000000, true), "row 1000000");
  IBLib().Simulate(brand, version);
}

TEST_F(IBStatementTest, ALostConnectionWhileClosingOrUnpreparingPassesSilently) {
  Run(*Db, {"CREATE TABLE T (ID INTEGER)"});
  Run(*Db, {"INSERT INTO T VALUES (1)", "INSERT INTO T VALUES (2)"});
  auto sel = Prepared(u"SELECT ID FROM T");
  sel->Open();
  // One of the two rows is fetched, so the cursor is still open when the connection goes away.
  ASSERT_TRUE(sel->Fetch());
  // Ends the attachment from outside by its number. Db and the statement are not told and still
  // hold their handles.
  EndAttachment(Paths.back(), Db->GetAttachmentID());
  // Closing has no server left to talk to. It must swallow that error and still mark the statement
  // as closed, or cleaning up after a lost connection would throw.
  EXPECT_NO_THROW(sel->Close());
  EXPECT_TRUE(sel->GetClosed());
  EXPECT_NO_THROW(sel->Unprepare());
  // The handle is cleared on the client's side as well, so nothing later tries to release it
  // again.
  EXPECT_EQ(sel->GetSTHandle(), 0u);
}

}  // namespace
}  // namespace QuonixTest
