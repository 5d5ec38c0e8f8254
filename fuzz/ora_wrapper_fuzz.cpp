// What the OCI wrapper reads from outside without a client library. The first byte chooses:
//   0xF1  the rest as NUMBER bytes (any length): only error 1332, nothing read past the input, and
//         a number read re-encodes to bytes that read as the same value
//   0xF2  the rest as DATE bytes (7 or more; fewer are skipped): only error 43
//   0xF3  the rest as a BCD record (34 bytes, zero-padded): valid NUMBER bytes or error 43
//   0xF4  the rest as a Database text (each byte one character): the reader ends, user, password,
//         server and mode are pieces of the text, and its masked form holds no password (one that
//         is no separator, no run of stars, and shows in no other piece)
//   0xF5  the rest as a SQL interval record (25 bytes, zero-padded) or, after a byte 0xF5, as an
//         interval text: the client's parts made of it read back as the same record, or error 43
//   0xF6  the rest as time-stamp parts (year, month, day, hour, minute, second, nanoseconds, zone
//         hour and minute; zero-padded): the record of them converts back unchanged, and the zone
//         text is error 43 or the sign once and the two magnitudes
//   else  all bytes as a names file (tnsnames.ora): the scan ends, raises nothing but error 1326,
//         and every alias it answers is a run of alias characters at an alias start of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RtlString.h"
#include "uQXStanUtil.h"
#include "uQXPhysOracle.h"
#include "uQXPhysOracleWrapper.h"
#include "uQXStanError.h"
#include "uQXStanSQLTimeInt.h"

using namespace Quonix;

namespace {

bool IsAliasChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'#' || c == u'$' || c == u'-' || c == u'.';
}

std::string BcdText(const TBcd& ABcd) {
  char text[C_QX_BcdStrBufLen];
  int length = 0;
  QXBCD2Str(text, length, ABcd, '.');
  return std::string(text, static_cast<size_t>(length));
}

// Whether ABytes (ASize of them) are NUMBER bytes as the encoder writes them.
bool ValidNumber(const ub1* ABytes, size_t ASize) {
  if (ASize < 2 || ABytes[0] + 1u != ASize || ASize > C_OraNumberSize) return false;
  if (ASize == 2 && ABytes[1] == 128) return true;
  const bool negative = ABytes[1] < 128;
  for (size_t i = 2; i < ASize; ++i) {
    if (negative && i + 1 == ASize && ABytes[i] == 102) continue;
    if (negative ? ABytes[i] < 2 || ABytes[i] > 101 : ABytes[i] < 1 || ABytes[i] > 100) return false;
  }
  return true;
}

void FuzzNumber(const uint8_t* AData, size_t ASize) {
  // A copy of exactly the bytes given, so that reading past them shows.
  std::vector<ub1> bytes(AData, AData + ASize);
  TBcd bcd;
  try {
    OraNumber2Bcd(bytes.data(), bytes.size(), bcd);
  } catch (const EQXException& e) {
    if (e.GetQXCode() != 1332) std::abort();
    return;
  }
  ub1 again[C_OraNumberSize];
  const ub1 size = Bcd2OraNumber(bcd, again);
  if (!ValidNumber(again, size)) std::abort();
  TBcd back;
  OraNumber2Bcd(again, size, back);
  // The bytes read need not be the encoder's own (a negative zero digit, a value beyond the NUMBER's
  // 20 base-100 digits, which is rounded): what the encoder wrote reads and writes back the same.
  ub1 twice[C_OraNumberSize];
  const ub1 size2 = Bcd2OraNumber(back, twice);
  TBcd back2;
  OraNumber2Bcd(twice, size2, back2);
  if (size2 != size || std::memcmp(twice, again, size) != 0 || BcdText(back2) != BcdText(back)) std::abort();
}

void FuzzDate(const uint8_t* AData, size_t ASize) {
  if (ASize < C_OraDateSize) return;
  std::vector<ub1> bytes(AData, AData + C_OraDateSize);
  TQXDateTimeData value;
  try {
    OraDate2DateTime(bytes.data(), value);
  } catch (const EQXException& e) {
    if (e.GetQXCode() != 43) std::abort();
  }
}

void FuzzBcd(const uint8_t* AData, size_t ASize) {
  TBcd bcd{};
  std::memcpy(&bcd, AData, std::min(ASize, sizeof bcd));
  ub1 bytes[C_OraNumberSize];
  try {
    const ub1 size = Bcd2OraNumber(bcd, bytes);
    if (!ValidNumber(bytes, size)) std::abort();
  } catch (const EQXException& e) {
    if (e.GetQXCode() != 43) std::abort();
  }
}

void FuzzConnectString(const uint8_t* AData, size_t ASize) {
  const String text(AData, AData + ASize);
  const TQXOraConnectString parts = QXOraReadConnectString(text);
  for (const String* piece : {&parts.User, &parts.Password, &parts.Server, &parts.Mode})
    if (text.find(*piece) == String::npos) std::abort();
  const String& password = parts.Password;
  // A password of stars shows in the mask itself.
  if (password.empty() || password.find_first_of(u"/@ ") != String::npos ||
      password.find_first_not_of(u'*') == String::npos)
    return;
  if ((parts.User + u"\n" + parts.Server + u"\n" + parts.Mode).find(password) != String::npos) return;
  if (QXOraMaskConnectString(text).find(password) != String::npos) std::abort();
}

std::string Parts(const TOCIIntervalParts& A) {
  return std::to_string(static_cast<int>(A.Kind)) + ":" + std::to_string(A.Years) + "," + std::to_string(A.Months) +
         "," + std::to_string(A.Days) + "," + std::to_string(A.Hours) + "," + std::to_string(A.Minutes) + "," +
         std::to_string(A.Seconds) + "," + std::to_string(A.NanoSeconds);
}

void FuzzInterval(const uint8_t* AData, size_t ASize) {
  TQXSQLTimeInterval value = C_NullSQLTimeInterval;
  try {
    if (ASize > 0 && AData[0] == 0xF5)
      value = TQXSQLTimeIntervalData(String(AData + 1, AData + ASize)).GetInterval();
    else
      std::memcpy(&value, AData, std::min(ASize, sizeof value));
  } catch (...) {
    return;  // no interval text: the library's own reader says so
  }
  TOCIIntervalParts parts;
  try {
    parts = SQLToOCIInterval(value);
  } catch (const EQXException& e) {
    if (e.GetQXCode() != 43) std::abort();
    return;
  }
  const TQXSQLTimeInterval back = OCIIntervalToSQL(parts);
  // What the client holds reads back as the record it came from, up to the kind it keeps, the
  // sign of an all-zero value and what is not kept: the year-month or day-second parts only.
  if (Parts(SQLToOCIInterval(back)) != Parts(parts)) std::abort();
  if (parts.Kind == TOCITimeIntervalKind::ikUnknown) return;
  const bool ym = parts.Kind == TOCITimeIntervalKind::ikYear2Month;
  const bool zero = ym ? value.Years == 0 && value.Months == 0
                       : value.Days == 0 && value.Hours == 0 && value.Minutes == 0 && value.Seconds == 0 &&
                             value.Fractions == 0;
  if (!zero && back.Sign != (value.Sign < 0 ? -1 : 1)) std::abort();
  if (back.Years != value.Years || back.Months != value.Months) std::abort();
  if (!ym && (back.Minutes != value.Minutes || back.Seconds != value.Seconds || back.Fractions != value.Fractions))
    std::abort();
}

void FuzzTimestamp(const uint8_t* AData, size_t ASize) {
  uint8_t raw[13] = {};
  std::memcpy(raw, AData, std::min(ASize, sizeof raw));
  TOCITimestampParts parts;
  std::memcpy(&parts.Year, raw, 2);
  parts.Month = raw[2];
  parts.Day = raw[3];
  parts.Hour = raw[4];
  parts.Minute = raw[5];
  parts.Second = raw[6];
  std::memcpy(&parts.NanoSeconds, raw + 7, 4);
  parts.TZHour = static_cast<sb1>(raw[11]);
  parts.TZMinute = static_cast<sb1>(raw[12]);
  const TSQLTimeStamp record = OCITimestampToSQL(parts);
  if (record.Fractions > 999) std::abort();
  const TSQLTimeStamp again = OCITimestampToSQL(SQLToOCITimestamp(record));
  if (std::memcmp(&again, &record, sizeof record) != 0) std::abort();
  String zone;
  try {
    zone = OCITimeZoneText(parts.TZHour, parts.TZMinute);
  } catch (const EQXException& e) {
    if (e.GetQXCode() != 43) std::abort();
    return;
  }
  if (parts.TZHour == 0 && parts.TZMinute == 0) {
    if (!zone.empty()) std::abort();
    return;
  }
  const bool negative = parts.TZHour < 0 || parts.TZMinute < 0;
  const String body = negative ? zone.substr(1) : zone;
  if ((negative && zone[0] != u'-') || body.size() != 5 || body[2] != u':' ||
      body != Format(u"%.2d:%.2d", {std::abs(static_cast<int>(parts.TZHour)), std::abs(static_cast<int>(parts.TZMinute))}))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  if (ASize > 0 && AData[0] >= 0xF1 && AData[0] <= 0xF6) {
    if (AData[0] == 0xF5) FuzzInterval(AData + 1, ASize - 1);
    if (AData[0] == 0xF6) FuzzTimestamp(AData + 1, ASize - 1);
    if (AData[0] == 0xF1) FuzzNumber(AData + 1, ASize - 1);
    if (AData[0] == 0xF4) FuzzConnectString(AData + 1, ASize - 1);
    if (AData[0] == 0xF2) FuzzDate(AData + 1, ASize - 1);
    if (AData[0] == 0xF3) FuzzBcd(AData + 1, ASize - 1);
    return 0;
  }
  const std::string text(reinterpret_cast<const char*>(AData), ASize);
  const std::string scanned = text.substr(0, text.find('\0'));
  TStringList list;
  try {
    TOCILib::ScanTNSNames(text.data(), text.size(), list, nullptr);
  } catch (const EQXException& e) {
    if (e.GetQXCode() != 1326) std::abort();
  }
  size_t from = 0;
  for (int i = 0; i < list.GetCount(); ++i) {
    const String alias = list.Get(i);
    if (alias.empty()) std::abort();
    for (char16_t c : alias)
      if (!IsAliasChar(c)) std::abort();
    // Each alias is found, in order, as a whole run of the text: nothing alias-like on either side.
    const std::string bytes(alias.begin(), alias.end());
    size_t at = scanned.find(bytes, from);
    while (at != std::string::npos && at + bytes.size() < scanned.size() && IsAliasChar(scanned[at + bytes.size()]))
      at = scanned.find(bytes, at + 1);
    if (at == std::string::npos) std::abort();
    from = at + bytes.size();
  }
  return 0;
}
