// The common column types on the test server, written through the driver by parameters (one row)
// and by an array execution (several), then checked by the server on an attachment of the client
// library's own (the stored value equals a literal) and read back by the driver: the same value
// every way, NULLs included.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "RtlDateTime.h"
#include "RtlVarCustom.h"
#include "uQXPhysIB_Command_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;

Variant Stamp(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMSec) {
  return Variant(EncodeDateTime(AYear, AMonth, ADay, AHour, AMin, ASec, AMSec));
}

class IBRoundTripTest : public IBCommandTest {
 protected:
  // Whether the row AKey of rt exists and ACondition holds on it (nullptr: x is NULL), asked on an
  // attachment of the client library's own in UTF-8.
  bool RawHolds(int AKey, const char* ACondition) {
    TIBEnv env(&IBLib(), nullptr);
    TIBDatabase db(&env, nullptr);
    TStringList login;
    Login(login, {u"lc_ctype=UTF8"});
    db.Attach(FPath, &login);
    return Holds(db, "(SELECT COUNT(*) FROM rt WHERE id = " + std::to_string(AKey) + " AND " +
                         (ACondition ? ACondition : "x IS NULL") + ") = 1");
  }
};

// Each case's raw text is a condition on x that the server evaluates.
TEST_F(IBRoundTripTest, CommonTypesRoundTripByParametersAndArraysThroughClientAndDriver) {
  const std::vector<TQXTestRoundTrip> cases = {
      {"smallint min", u"SMALLINT", F::ftSmallint, Variant(-32768), "x = -32768"},
      {"integer min", u"INTEGER", F::ftInteger, Variant(int32_t{-2147483647 - 1}), "x = -2147483648"},
      {"bigint min", u"BIGINT", F::ftLargeint, Variant(std::numeric_limits<int64_t>::min()),
       "x = -9223372036854775808"},
      {"bigint max", u"BIGINT", F::ftLargeint, Variant(std::numeric_limits<int64_t>::max()),
       "x = 9223372036854775807"},
      {"numeric(18,4) min", u"NUMERIC(18,4)", F::ftFMTBcd, VarFMTBcdCreate(u"-92233720368547.5808"),
       "x = -92233720368547.5808"},
      {"numeric of 18 digits", u"NUMERIC(18,0)", F::ftFMTBcd, VarFMTBcdCreate(u"999999999999999999"),
       "x = 999999999999999999"},
      {"currency max", u"NUMERIC(9,2)", F::ftCurrency, Variant(Currency::FromRaw(214748364700)), "x = 21474836.47"},
      {"double of 17 digits", u"DOUBLE PRECISION", F::ftFloat, Variant(0.1 + 0.2), "x = 0.30000000000000004e0"},
      {"largest double", u"DOUBLE PRECISION", F::ftFloat, Variant(std::numeric_limits<double>::max()),
       "x = 1.7976931348623157e308"},
      {"first date", u"DATE", F::ftDate, Variant(EncodeDate(1, 1, 1)), "x = DATE '0001-01-01'"},
      {"date before 0100", u"DATE", F::ftDate, Variant(EncodeDate(99, 12, 31)), "x = DATE '0099-12-31'"},
      {"last date", u"DATE", F::ftDate, Variant(EncodeDate(9999, 12, 31)), "x = DATE '9999-12-31'"},
      {"time stamp after 2038", u"TIMESTAMP", F::ftDateTime, Stamp(2040, 2, 29, 23, 59, 58, 125),
       "x = TIMESTAMP '2040-02-29 23:59:58.125'"},
      {"time stamp before 0100", u"TIMESTAMP", F::ftDateTime, Stamp(50, 6, 15, 1, 2, 3, 0),
       "x = TIMESTAMP '0050-06-15 01:02:03'"},
      {"octets with zeros", u"CHAR(5) CHARACTER SET OCTETS", F::ftBytes,
       VarArrayFromBytes(TBytes{0x00, 0xFF, 0x00, 0x27, 0x5C}), "x = x'00FF00275C'"},
      {"binary blob with zeros", u"BLOB SUB_TYPE BINARY", F::ftBlob, VarArrayFromBytes(TBytes{0x00, 0x00, 0x01}),
       "CAST(x AS VARCHAR(10) CHARACTER SET OCTETS) = x'000001'"},
      {"varchar of 4-byte characters", u"VARCHAR(4) CHARACTER SET UTF8", F::ftWideString,
       Variant(String(u"\U0001F600a\U0001D11E\u00e9")), "x = '\xF0\x9F\x98\x80" "a\xF0\x9D\x84\x9E\xC3\xA9'"},
      {"text blob of 4-byte characters", u"BLOB SUB_TYPE TEXT CHARACTER SET UTF8", F::ftWideMemo,
       Variant(String(u"\U0001F600 text")), "CAST(x AS VARCHAR(20) CHARACTER SET UTF8) = '\xF0\x9F\x98\x80 text'"},
  };
  QXTestRoundTrips(
      Conn.Get(), cases,
      [&](const char16_t* AColumn) {
        Run(u"RECREATE TABLE rt (id INTEGER NOT NULL PRIMARY KEY, x " + String(AColumn) + u")");
      },
      [&](int AId, const char* ACondition) { return RawHolds(AId, ACondition); });
}

}  // namespace
}  // namespace QuonixTest
