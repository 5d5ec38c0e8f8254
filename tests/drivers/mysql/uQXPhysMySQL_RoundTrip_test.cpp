// The common column types on the test server, written through the driver by parameters (one row)
// and by an array INSERT (several), then read back by the client library on a session of its own
// and by the driver: the same value every way, NULLs included.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "RtlDateTime.h"
#include "RtlVarCustom.h"
#include "uQXPhysMySQLCommand_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;

// ASec and AMSec go in as given. Columns without fraction digits are paired with 0 milliseconds,
// and DATETIME(3) with 125, which reads back as ".125".
Variant Stamp(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMSec) {
  return Variant(EncodeDateTime(AYear, AMonth, ADay, AHour, AMin, ASec, AMSec));
}

// The length comes from the list, not from a terminator, so zero bytes inside or at the start
// count like others.
Variant Bytes(std::initializer_list<uint8_t> ABytes) { return VarArrayFromBytes(TBytes(ABytes)); }

TEST_F(MySQLCommandTest, CommonTypesRoundTripByParametersAndArraysThroughClientAndDriver) {
  // Each row gives a label, the column's SQL type, the parameter type, the value to write and the
  // text expected from the client library. Expected bytes holding zeros need an explicit length,
  // or std::string would stop at the first one. The varchar case fills VARCHAR(4) exactly: four
  // characters, but 4 + 1 + 4 + 2 = 11 bytes in UTF-8. Its literal is split before "a", which
  // would otherwise be taken as another hex digit of \x80.
  const std::vector<TQXTestRoundTrip> cases = {
      {"tinyint min", u"TINYINT", F::ftShortint, Variant(-128), "-128"},
      {"smallint min", u"SMALLINT", F::ftSmallint, Variant(-32768), "-32768"},
      {"unsigned smallint max", u"SMALLINT UNSIGNED", F::ftWord, Variant(65535), "65535"},
      {"int min", u"INT", F::ftInteger, Variant(int32_t{-2147483647 - 1}), "-2147483648"},
      {"unsigned int max", u"INT UNSIGNED", F::ftLongWord, Variant(int64_t{4294967295}), "4294967295"},
      {"bigint min", u"BIGINT", F::ftLargeint, Variant(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"bigint max", u"BIGINT", F::ftLargeint, Variant(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
      {"decimal(18,4) min", u"DECIMAL(18,4)", F::ftFMTBcd, VarFMTBcdCreate(u"-99999999999999.9999"),
       "-99999999999999.9999"},
      {"decimal of 30 digits", u"DECIMAL(30,10)", F::ftFMTBcd, VarFMTBcdCreate(u"12345678901234567890.0123456789"),
       "12345678901234567890.0123456789"},
      {"unsigned decimal of 20 digits", u"DECIMAL(20,0) UNSIGNED", F::ftFMTBcd,
       VarFMTBcdCreate(u"99999999999999999999"), "99999999999999999999"},
      {"double of 17 digits", u"DOUBLE", F::ftFloat, Variant(0.1 + 0.2), "0.30000000000000004"},
      {"largest double", u"DOUBLE", F::ftFloat, Variant(std::numeric_limits<double>::max()),
       "1.7976931348623157e308"},
      {"first date", u"DATE", F::ftDate, Variant(EncodeDate(1, 1, 1)), "0001-01-01"},
      {"date before 0100", u"DATE", F::ftDate, Variant(EncodeDate(99, 12, 31)), "0099-12-31"},
      {"last date", u"DATE", F::ftDate, Variant(EncodeDate(9999, 12, 31)), "9999-12-31"},
      {"datetime after 2038", u"DATETIME(3)", F::ftDateTime, Stamp(2040, 2, 29, 23, 59, 58, 125),
       "2040-02-29 23:59:58.125"},
      {"datetime before 0100", u"DATETIME", F::ftDateTime, Stamp(50, 6, 15, 1, 2, 3, 0), "0050-06-15 01:02:03"},
      {"last timestamp", u"TIMESTAMP NULL", F::ftDateTime, Stamp(2038, 1, 19, 3, 14, 7, 0), "2038-01-19 03:14:07"},
      {"varbinary with zeros", u"VARBINARY(8)", F::ftVarBytes, Bytes({0x00, 0xFF, 0x00, 0x27, 0x5C}),
       std::string("\x00\xFF\x00\x27\x5C", 5)},
      {"blob with zeros", u"BLOB", F::ftBlob, Bytes({0x00, 0x00, 0x01}), std::string("\x00\x00\x01", 3)},
      {"varchar of 4-byte characters", u"VARCHAR(4) CHARACTER SET utf8mb4", F::ftWideString,
       Variant(String(u"\U0001F600a\U0001D11E\u00e9")), "\xF0\x9F\x98\x80" "a\xF0\x9D\x84\x9E\xC3\xA9"},
      {"text of 4-byte characters", u"TEXT CHARACTER SET utf8mb4", F::ftWideMemo, Variant(String(u"\U0001F600 text")),
       "\xF0\x9F\x98\x80 text"},
  };
  // TIMESTAMP values are converted from the session's zone to UTC when stored. 2038-01-19 03:14:07
  // is the last second of a signed 32-bit count only in UTC; at -02:00 the same text would mean
  // 05:14:07 UTC, past that end.
  Direct(u"SET time_zone = '+00:00'");
  QXTestRoundTrips(
      Conn.Get(), cases,
      [&](const char16_t* AColumn) {
        // The cases share one table name, so the table of the previous column type has to go
        // first.
        Direct(u"DROP TABLE IF EXISTS rt");
        // AColumn is pasted in as SQL, so it may carry a character set or NULL after the type.
        Direct(u"CREATE TABLE rt (id INT PRIMARY KEY, x " + String(AColumn) + u")");
      },
      [&](int AId) -> std::optional<std::string> {
        const auto rows = RawRows("SELECT x FROM rt WHERE id = " + std::to_string(AId));
        // "<null>" marks a NULL, so no case may use that text as its value. A row that is not
        // found gives nullopt too.
        if (rows.empty() || rows[0][0] == "<null>") return std::nullopt;
        return rows[0][0];
      });
}

}  // namespace
}  // namespace QuonixTest
