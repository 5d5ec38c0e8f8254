// The common column types on the test server, written through the driver by parameters (one row)
// and by an array execution (several), then checked by the server on an attachment of the client
// library's own (the stored value equals a literal) and read back by the driver: the same value
// every way, NULLs included.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "RtlDateTime.h"
#include "RtlVarCustom.h"
#include "uQXPhysIB_Command_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;

struct TRoundTrip {
  const char* Column;  // the column's SQL type
  F Type;              // the parameters' field type
  Variant Value;
  const char* Stored;  // a literal the stored value equals, as the server compares them
};

Variant Stamp(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMSec) {
  return Variant(EncodeDateTime(AYear, AMonth, ADay, AHour, AMin, ASec, AMSec));
}

// The bytes of a binary value, whether it came as a byte array or as a byte string.
TBytes BytesOf(const Variant& AValue) {
  if (VarIsArray(AValue)) return VarArrayToBytes(AValue);
  const AnsiString text = AValue.AsAnsiString();
  return TBytes(text.begin(), text.end());
}
bool Same(const Variant& A, const Variant& B) {
  if (VarIsArray(A) || VarIsArray(B)) return BytesOf(A) == BytesOf(B);
  return A == B;
}

class IBRoundTripTest : public IBCommandTest {
 protected:
  // Whether the row AKey of V exists and ACondition holds on it, asked on an attachment of the
  // client library's own in UTF-8.
  bool RawHolds(int AKey, const std::string& ACondition) {
    TIBEnv env(&IBLib(), nullptr);
    TIBDatabase db(&env, nullptr);
    TStringList login;
    Login(login, {u"lc_ctype=UTF8"});
    db.Attach(FPath, &login);
    return Holds(db, "(SELECT COUNT(*) FROM V WHERE K = " + std::to_string(AKey) + " AND " + ACondition + ") = 1");
  }
};

TEST_F(IBRoundTripTest, CommonTypesRoundTripByParametersAndArraysThroughClientAndDriver) {
  const TRoundTrip cases[] = {
      {"SMALLINT", F::ftSmallint, Variant(-32768), "X = -32768"},
      {"INTEGER", F::ftInteger, Variant(int32_t{-2147483647 - 1}), "X = -2147483648"},
      {"BIGINT", F::ftLargeint, Variant(std::numeric_limits<int64_t>::min()), "X = -9223372036854775808"},
      {"BIGINT", F::ftLargeint, Variant(std::numeric_limits<int64_t>::max()), "X = 9223372036854775807"},
      {"NUMERIC(18,4)", F::ftFMTBcd, VarFMTBcdCreate(u"-92233720368547.5808"), "X = -92233720368547.5808"},
      {"NUMERIC(18,0)", F::ftFMTBcd, VarFMTBcdCreate(u"999999999999999999"), "X = 999999999999999999"},
      {"NUMERIC(9,2)", F::ftCurrency, Variant(Currency::FromRaw(214748364700)), "X = 21474836.47"},
      {"DOUBLE PRECISION", F::ftFloat, Variant(0.1 + 0.2), "X = 0.30000000000000004e0"},
      {"DOUBLE PRECISION", F::ftFloat, Variant(std::numeric_limits<double>::max()), "X = 1.7976931348623157e308"},
      {"DATE", F::ftDate, Variant(EncodeDate(1, 1, 1)), "X = DATE '0001-01-01'"},
      {"DATE", F::ftDate, Variant(EncodeDate(99, 12, 31)), "X = DATE '0099-12-31'"},
      {"DATE", F::ftDate, Variant(EncodeDate(9999, 12, 31)), "X = DATE '9999-12-31'"},
      {"TIMESTAMP", F::ftDateTime, Stamp(2040, 2, 29, 23, 59, 58, 125), "X = TIMESTAMP '2040-02-29 23:59:58.125'"},
      {"TIMESTAMP", F::ftDateTime, Stamp(50, 6, 15, 1, 2, 3, 0), "X = TIMESTAMP '0050-06-15 01:02:03'"},
      {"CHAR(5) CHARACTER SET OCTETS", F::ftBytes, VarArrayFromBytes(TBytes{0x00, 0xFF, 0x00, 0x27, 0x5C}),
       "X = x'00FF00275C'"},
      {"BLOB SUB_TYPE BINARY", F::ftBlob, VarArrayFromBytes(TBytes{0x00, 0x00, 0x01}),
       "CAST(X AS VARCHAR(10) CHARACTER SET OCTETS) = x'000001'"},
      {"VARCHAR(4) CHARACTER SET UTF8", F::ftWideString, Variant(String(u"\U0001F600a\U0001D11E\u00e9")),
       "X = '\xF0\x9F\x98\x80" "a\xF0\x9D\x84\x9E\xC3\xA9'"},
      {"BLOB SUB_TYPE TEXT CHARACTER SET UTF8", F::ftWideMemo, Variant(String(u"\U0001F600 text")),
       "CAST(X AS VARCHAR(20) CHARACTER SET UTF8) = '\xF0\x9F\x98\x80 text'"},
  };
  for (const TRoundTrip& c : cases) {
    SCOPED_TRACE(c.Column);
    Run(u"CREATE TABLE V (K INTEGER NOT NULL PRIMARY KEY, X " + Utf8ToString(c.Column) + u")");
    // Rows 1 and 2 one by one, 3 and 4 as one array; the even ones NULL.
    IPtr<IQXPhysCommand> one = Command(u"INSERT INTO V VALUES (:K, :X)");
    for (int k : {1, 2}) {
      TQXParam* x = one->GetParams()->ParamByName(u"X");
      one->GetParams()->ParamByName(u"K")->SetAsInteger(k);
      x->SetDataType(c.Type);
      if (k == 1) x->SetAsVariant(c.Value); else x->Clear(-1);
      one->Execute(1, 0, true);
    }
    IPtr<IQXPhysCommand> many = Command(u"INSERT INTO V VALUES (:K, :X)");
    TQXParams* p = many->GetParams();
    p->SetArraySize(2);
    p->ParamByName(u"K")->SetDataType(F::ftInteger);
    p->ParamByName(u"X")->SetDataType(c.Type);
    p->ParamByName(u"K")->SetAsIntegers(0, 3);
    p->ParamByName(u"K")->SetAsIntegers(1, 4);
    p->ParamByName(u"X")->SetAsVariants(0, c.Value);
    p->ParamByName(u"X")->Clear(1);
    many->Execute(2, 0, true);
    one = nullptr;
    many = nullptr;

    std::unique_ptr<TQXDatSTable> table = Query(u"SELECT X FROM V ORDER BY K");
    ASSERT_EQ(table->GetRows()->GetCount(), 4);
    for (int r = 0; r < 4; ++r) {
      SCOPED_TRACE(r % 2 ? "NULL" : r < 2 ? "by parameter" : "by array");
      const Variant back = table->GetRows()->GetItemsI(r)->GetData(0);
      if (r % 2) {
        EXPECT_TRUE(RawHolds(r + 1, "X IS NULL"));
        EXPECT_TRUE(VarIsNull(back));
        continue;
      }
      EXPECT_TRUE(RawHolds(r + 1, c.Stored));
      EXPECT_TRUE(Same(back, c.Value)) << Utf8Encode(VarIsArray(back) ? String(u"(bytes)") : VarToStr(back));
    }
    table.reset();
    Run(u"DROP TABLE V");
  }
}

}  // namespace
}  // namespace QuonixTest
