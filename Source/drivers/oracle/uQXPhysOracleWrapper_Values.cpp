// Oracle DATE and NUMBER bytes to and from the library's date-time and BCD records: pure
// functions on bytes, bounded by the bytes given and by the records' capacity.
#include <array>
#include <cstdio>
#include <cstring>

#include "RtlDateTime.h"
#include "RtlString.h"
#include "uQXPhysOracleWrapper.h"

namespace Quonix {

namespace {

constexpr int CMaxDigitBytes = 20;        // base-100 digits of a NUMBER
constexpr int CMaxBcdDigits = 64;         // decimal digits of a TBcd
constexpr int CMaxBcdPlaces = 63;
constexpr ub1 CZeroByte = 128;
constexpr ub1 CNegativeTerminator = 102;

// The bytes as error texts show them: "bytes 03 C1 02 ...".
String BytesText(const ub1* AValue, size_t ACount) {
  std::string text = "bytes";
  char hex[4];
  for (size_t i = 0; i < ACount; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", AValue[i]);
    text += hex;
  }
  return Utf8ToString(text);
}

// Raises: no object is given, so no handler can clear it.
void NumberError(const String& AValue) { QXException(nullptr, OraLayers(), 1332, {AValue}); }

int FloorDiv2(int AValue) { return AValue >= 0 ? AValue / 2 : -((-AValue + 1) / 2); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// DATE

void OraDate2DateTime(const ub1* AValue, TQXDateTimeData& AResult) {
  AResult.DateTime = 0;
  const int month = AValue[2], day = AValue[3], hour = AValue[4] - 1, minute = AValue[5] - 1, second = AValue[6] - 1;
  const bool timeOk = hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
  const bool ad = AValue[0] > 100 || (AValue[0] == 100 && AValue[1] > 100);
  const int year = AValue[0] * 100 + AValue[1] - 10100;
  const bool yearOk = !ad || (AValue[1] >= 100 && AValue[1] <= 199 && year <= 9999);
  if (!timeOk || !yearOk || month < 1 || month > 12 || day < 1 ||
      (ad && day > DaysInAMonth(year, month)) || day > 31) {
    QXException(nullptr, OraLayers(), 43, {BytesText(AValue, C_OraDateSize), u"DATE"});
    return;
  }
  if (!ad) return;  // dates before year 1 read as 0
  AResult.DateTime = QXDateTime2MSecs(QXEncodeDateTime(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                                                       static_cast<uint16_t>(day), static_cast<uint16_t>(hour),
                                                       static_cast<uint16_t>(minute), static_cast<uint16_t>(second), 0));
}

void DateTime2OraDate(const TQXDateTimeData& AValue, ub1* AResult) {
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(QXMSecs2DateTime(AValue.DateTime), year, month, day, hour, minute, second, msec);
  AResult[0] = static_cast<ub1>(year / 100 + 100);
  AResult[1] = static_cast<ub1>(year % 100 + 100);
  AResult[2] = static_cast<ub1>(month);
  AResult[3] = static_cast<ub1>(day);
  AResult[4] = static_cast<ub1>(hour + 1);
  AResult[5] = static_cast<ub1>(minute + 1);
  AResult[6] = static_cast<ub1>(second + 1);
}

// ---------------------------------------------------------------------------------------------
// NUMBER to BCD

namespace {

// A NUMBER's decimal digits and base-100 exponent, read and checked.
struct TOraDigits {
  bool Negative = false;
  int Exponent = 0;  // the power of 100 of the first digit
  int Count = 0;     // base-100 digits
  std::array<ub1, CMaxDigitBytes> Digits{};
};

// The value as text: "-1.2345E+126".
String DigitsText(const TOraDigits& ADigits) {
  std::string mantissa;
  for (int i = 0; i < ADigits.Count; ++i) {
    mantissa += static_cast<char>('0' + ADigits.Digits[i] / 10);
    mantissa += static_cast<char>('0' + ADigits.Digits[i] % 10);
  }
  int exp10 = 2 * ADigits.Exponent + 1;
  const size_t first = mantissa.find_first_not_of('0');
  if (first == std::string::npos) return u"0";
  exp10 -= static_cast<int>(first);
  mantissa.erase(0, first);
  mantissa.erase(mantissa.find_last_not_of('0') + 1);
  std::string text = ADigits.Negative ? "-" : "";
  text += mantissa.substr(0, 1);
  if (mantissa.size() > 1) text += "." + mantissa.substr(1);
  char exp[16];
  std::snprintf(exp, sizeof exp, "E%+d", exp10);
  return Utf8ToString(text + exp);
}

}  // namespace

void OraNumber2Bcd(const ub1* AValue, size_t ASize, TBcd& ABcd) {
  ABcd = TBcd{};
  const size_t shown = std::min(ASize, C_OraNumberSize);
  if (ASize < 2) return NumberError(BytesText(AValue, shown));
  const size_t length = AValue[0];
  if (length == 0 || length > 1 + CMaxDigitBytes || length > ASize - 1) return NumberError(BytesText(AValue, shown));
  const ub1* b = AValue + 1;
  if (length == 1 && b[0] == CZeroByte) {
    ABcd.Precision = 10;
    ABcd.SignSpecialPlaces = 2;
    return;
  }
  if (length == 2 && b[0] == 255 && b[1] == 101) return NumberError(u"+oo");
  if (length == 1 && b[0] == 0) return NumberError(u"-oo");

  TOraDigits number;
  number.Negative = (b[0] & 0x80) == 0;
  number.Exponent = (number.Negative ? static_cast<ub1>(~b[0]) : b[0]) - 193;
  size_t digitBytes = length - 1;
  // A negative number of fewer than 20 digits ends in 102, which is no digit.
  if (number.Negative && digitBytes > 0 && b[length - 1] == CNegativeTerminator) --digitBytes;
  if (digitBytes == 0) return NumberError(BytesText(AValue, length + 1));
  for (size_t i = 0; i < digitBytes; ++i) {
    const int byte = b[1 + i];
    const int digit = number.Negative ? 101 - byte : byte - 1;
    if (digit < 0 || digit > 99) return NumberError(BytesText(AValue, length + 1));
    number.Digits[i] = static_cast<ub1>(digit);
  }
  number.Count = static_cast<int>(digitBytes);

  // The decimal digits in place: leading zeros of a pure fraction, the digits, the zeros up to the
  // decimal point of a large number.
  const int n = number.Count, e = number.Exponent;
  int precision, scale, lead = 0;
  if (e < 0) {
    lead = 2 * (-e - 1);
    precision = lead + 2 * n;
    scale = precision;
  } else if (e >= n) {
    precision = 2 * (e + 1);
    scale = 0;
  } else {
    precision = 2 * n;
    scale = 2 * n - 2 * (e + 1);
  }
  const auto digitAt = [&](int AIndex) -> int {  // the AIndex-th decimal digit before trimming
    if (AIndex < lead) return 0;
    const int k = AIndex - lead;
    if (k >= 2 * n) return 0;
    return k % 2 == 0 ? number.Digits[k / 2] / 10 : number.Digits[k / 2] % 10;
  };
  int from = 0;
  if (digitAt(0) == 0 && scale < precision) {
    ++from;
    --precision;
  }
  if (digitAt(from + precision - 1) == 0 && scale > 0) {
    --precision;
    --scale;
  }
  if (precision > CMaxBcdDigits || scale > CMaxBcdPlaces) return NumberError(DigitsText(number));
  ABcd.Precision = static_cast<uint8_t>(precision);
  ABcd.SignSpecialPlaces = static_cast<uint8_t>(scale | (number.Negative ? 0x80 : 0));
  for (int k = 0; k < precision; ++k) {
    const int digit = digitAt(from + k);
    ABcd.Fraction[k / 2] |= static_cast<uint8_t>(k % 2 == 0 ? digit << 4 : digit);
  }
}

// ---------------------------------------------------------------------------------------------
// BCD to NUMBER

ub1 Bcd2OraNumber(const TBcd& ABcd, ub1* AResult) {
  std::memset(AResult, 0, C_OraNumberSize);
  const int precision = ABcd.Precision;
  const int places = ABcd.SignSpecialPlaces & 0x3F;
  const bool negative = (ABcd.SignSpecialPlaces & 0x80) != 0;
  // Six bits hold the places: at most 63.
  if (precision > CMaxBcdDigits) {
    QXException(nullptr, OraLayers(), 43, {Format(u"TBcd precision %d", {precision}), u"NUMBER"});
    return 0;
  }
  // The base-100 pairs by their power of 100, aligned on the decimal point: the decimal digit of
  // power p lies in pair floor(p / 2), as its tens when p is odd.
  const int integerDigits = precision - places;
  const int qTop = FloorDiv2(integerDigits - 1), qBottom = FloorDiv2(integerDigits - precision);
  std::array<int, CMaxBcdDigits / 2 + 2> pairs{};  // pairs[qTop - q]
  for (int k = 0; k < precision; ++k) {
    const int digit = (k % 2 == 0 ? ABcd.Fraction[k / 2] >> 4 : ABcd.Fraction[k / 2]) & 0x0F;
    if (digit > 9) {
      QXException(nullptr, OraLayers(), 43, {Format(u"TBcd digit %d at %d", {digit, k}), u"NUMBER"});
      return 0;
    }
    const int p = integerDigits - 1 - k;
    pairs[static_cast<size_t>(qTop - FloorDiv2(p))] += p % 2 != 0 ? digit * 10 : digit;
  }
  int count = qTop - qBottom + 1;
  int first = 0;
  while (first < count && pairs[static_cast<size_t>(first)] == 0) ++first;
  if (precision == 0 || first == count) {
    AResult[0] = 1;
    AResult[1] = CZeroByte;
    return 2;
  }
  int exponent = qTop - first;
  const int* digits = pairs.data() + first;
  count -= first;
  std::array<int, CMaxDigitBytes + 1> kept{};
  int keptCount = std::min(count, CMaxDigitBytes);
  for (int i = 0; i < keptCount; ++i) kept[static_cast<size_t>(i + 1)] = digits[i];
  // More than 20 pairs: rounded half away from zero on the first dropped decimal digit, the carry
  // running up and into the exponent (99 pairs carried over become a 1 one power higher).
  if (count > CMaxDigitBytes && digits[CMaxDigitBytes] / 10 >= 5) {
    int i = keptCount;
    for (; i >= 1; --i) {
      if (++kept[static_cast<size_t>(i)] < 100) break;
      kept[static_cast<size_t>(i)] = 0;
    }
    if (i == 0) {
      kept[1] = 1;
      keptCount = 1;
      ++exponent;
    }
  }
  while (keptCount > 0 && kept[static_cast<size_t>(keptCount)] == 0) --keptCount;

  ub1 exponentByte = static_cast<ub1>(193 + exponent);
  size_t at = 2;
  for (int i = 1; i <= keptCount; ++i) {
    const int stored = kept[static_cast<size_t>(i)] + 1;
    AResult[at++] = static_cast<ub1>(negative ? 102 - stored : stored);
  }
  if (negative) {
    exponentByte = static_cast<ub1>(~exponentByte);
    if (keptCount < CMaxDigitBytes) AResult[at++] = CNegativeTerminator;
  }
  AResult[1] = exponentByte;
  AResult[0] = static_cast<ub1>(at - 1);
  return static_cast<ub1>(at);
}

}  // namespace Quonix
