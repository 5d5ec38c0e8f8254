// The common column types on the test server, written through the driver by parameters (one row)
// and by an array INSERT (several), then read back by the client library on a session of its own
// and by the driver: the same value every way, NULLs included.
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

struct TRoundTrip {
  const char* Column;  // the column's SQL type
  F Type;              // the parameters' field type
  Variant Value;
  std::string Raw;     // the value as the client library gives it
};

Variant Stamp(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMSec) {
  return Variant(EncodeDateTime(AYear, AMonth, ADay, AHour, AMin, ASec, AMSec));
}

Variant Bytes(std::initializer_list<uint8_t> ABytes) { return VarArrayFromBytes(TBytes(ABytes)); }

// The bytes of a binary value, whether it came as a byte array or as a byte string.
TBytes BytesOf(const Variant& AValue) {
  if (VarIsArray(AValue)) return VarArrayToBytes(AValue);
  const AnsiString text = AValue.AsAnsiString();
  return TBytes(text.begin(), text.end());
}
// A value for a failure's text: bytes as hex pairs.
std::string Shown(const Variant& AValue) {
  if (!VarIsArray(AValue)) return Utf8Encode(VarToStr(AValue)) + " (type " + std::to_string(VarType(AValue)) + ")";
  std::string text;
  for (uint8_t b : BytesOf(AValue)) text += "0123456789ABCDEF"[b >> 4], text += "0123456789ABCDEF"[b & 15];
  return text;
}
bool Same(const Variant& A, const Variant& B) {
  if (VarIsArray(A) || VarIsArray(B)) return BytesOf(A) == BytesOf(B);
  return A == B;
}

TEST_F(MySQLCommandTest, CommonTypesRoundTripByParametersAndArraysThroughClientAndDriver) {
  const TRoundTrip cases[] = {
      {"TINYINT", F::ftShortint, Variant(-128), "-128"},
      {"SMALLINT", F::ftSmallint, Variant(-32768), "-32768"},
      {"SMALLINT UNSIGNED", F::ftWord, Variant(65535), "65535"},
      {"INT", F::ftInteger, Variant(int32_t{-2147483647 - 1}), "-2147483648"},
      {"INT UNSIGNED", F::ftLongWord, Variant(int64_t{4294967295}), "4294967295"},
      {"BIGINT", F::ftLargeint, Variant(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"BIGINT", F::ftLargeint, Variant(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
      {"DECIMAL(18,4)", F::ftFMTBcd, VarFMTBcdCreate(u"-99999999999999.9999"), "-99999999999999.9999"},
      {"DECIMAL(30,10)", F::ftFMTBcd, VarFMTBcdCreate(u"12345678901234567890.0123456789"),
       "12345678901234567890.0123456789"},
      {"DECIMAL(20,0) UNSIGNED", F::ftFMTBcd, VarFMTBcdCreate(u"99999999999999999999"), "99999999999999999999"},
      {"DOUBLE", F::ftFloat, Variant(0.1 + 0.2), "0.30000000000000004"},
      {"DOUBLE", F::ftFloat, Variant(std::numeric_limits<double>::max()), "1.7976931348623157e308"},
      {"DATE", F::ftDate, Variant(EncodeDate(1, 1, 1)), "0001-01-01"},
      {"DATE", F::ftDate, Variant(EncodeDate(99, 12, 31)), "0099-12-31"},
      {"DATE", F::ftDate, Variant(EncodeDate(9999, 12, 31)), "9999-12-31"},
      {"DATETIME(3)", F::ftDateTime, Stamp(2040, 2, 29, 23, 59, 58, 125),
       "2040-02-29 23:59:58.125"},
      {"DATETIME", F::ftDateTime, Stamp(50, 6, 15, 1, 2, 3, 0), "0050-06-15 01:02:03"},
      {"TIMESTAMP NULL", F::ftDateTime, Stamp(2038, 1, 19, 3, 14, 7, 0),
       "2038-01-19 03:14:07"},
      {"VARBINARY(8)", F::ftVarBytes, Bytes({0x00, 0xFF, 0x00, 0x27, 0x5C}), std::string("\x00\xFF\x00\x27\x5C", 5)},
      {"BLOB", F::ftBlob, Bytes({0x00, 0x00, 0x01}), std::string("\x00\x00\x01", 3)},
      {"VARCHAR(4) CHARACTER SET utf8mb4", F::ftWideString, Variant(String(u"\U0001F600a\U0001D11E\u00e9")),
       "\xF0\x9F\x98\x80" "a\xF0\x9D\x84\x9E\xC3\xA9"},
      {"TEXT CHARACTER SET utf8mb4", F::ftWideMemo, Variant(String(u"\U0001F600 text")), "\xF0\x9F\x98\x80 text"},
  };
  Direct(u"SET time_zone = '+00:00'");
  for (const TRoundTrip& c : cases) {
    SCOPED_TRACE(c.Column);
    Direct(u"DROP TABLE IF EXISTS V");
    Direct(u"CREATE TABLE V (K INT PRIMARY KEY, X " + Utf8Decode(c.Column) + u")");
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

    const auto raw = RawRows("SELECT X FROM V ORDER BY K");
    ASSERT_EQ(raw.size(), 4u);
    std::unique_ptr<TQXDatSTable> table = Fetch(Command(u"SELECT X FROM V ORDER BY K").Get());
    ASSERT_EQ(table->GetRows()->GetCount(), 4);
    for (int r = 0; r < 4; ++r) {
      SCOPED_TRACE(r % 2 ? "NULL" : r < 2 ? "by parameter" : "by array");
      const Variant back = table->GetRows()->GetItemsI(r)->GetData(0);
      if (r % 2) {
        EXPECT_EQ(raw[static_cast<size_t>(r)][0], "<null>");
        EXPECT_TRUE(VarIsNull(back));
        continue;
      }
      EXPECT_EQ(raw[static_cast<size_t>(r)][0], c.Raw);
      EXPECT_TRUE(Same(back, c.Value)) << Shown(back) << " for " << Shown(c.Value);
    }
  }
}

}  // namespace
}  // namespace QuonixTest
