// Numbers and their text: Currency arithmetic, floating-point and currency text in the class
// library's formats, Extended in 10 bytes, Booleans as text. Every routine that reads or writes
// a separator has an overload with explicit TFormatSettings; the plain forms use the thread's
// FormatSettings(). Nothing here reads or changes the process locale (std::to_chars/from_chars).
#pragma once

#include "RtlLocale.h"
#include "RtlTypes.h"

namespace Quonix {

QX_ENUM(TFloatFormat, ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency)

// A number as decimal digits: value = 0.D[0]D[1]...D[Count-1] x 10^Exponent, no leading zero
// digit (Count 0 is zero). The common ground of float, currency and BCD text.
struct TDecimal {
  static constexpr int MaxDigits = 80;
  static constexpr int MaxExponent = 1 << 20;  // beyond every float's exponent
  bool Negative = false;
  bool Sticky = false;  // non-zero digits were dropped after the last kept one
  int Exponent = 0;
  int Count = 0;
  uint8_t Digits[MaxDigits];  // only the first Count are set (left uninitialised: made often)

  bool IsZero() const { return Count == 0; }
  // Drops trailing zero digits.
  void Trim();
  // Keeps the first `keep` digits (by significance), rounding half away from zero or, with
  // `halfEven`, half to even. keep <= 0 may round up to one digit or down to zero.
  void RoundTo(int keep, bool halfEven = false);
  // Rounds to `places` digits after the decimal point.
  void RoundToPlaces(int places, bool halfEven = false) { RoundTo(Exponent + places, halfEven); }
};

// The shortest digits that read back as the same value, then rounded to `precision` significant
// digits (0: no rounding). Not for NaN or infinities.
TDecimal FloatToDecimal(long double v, int precision);
TDecimal FloatToDecimal(double v, int precision);
// FloatToDecimal(v, 0) rounded to `places` digits after the point, and to at most `precision`
// significant digits: what fixed formats print.
TDecimal FloatToDecimalFixed(long double v, int places, int precision);
TDecimal CurrToDecimal(Currency c);
// [blanks][+|-]digits[sep digits][(E|e)[+|-]digits][blanks]; false when the text is not a number
// (out is then undefined).
bool TextToDecimal(StringView s, WideChar decimalSeparator, TDecimal& out);
// The same over 8-bit text, each byte taken as the character of its value (U+0000..U+00FF).
bool TextToDecimal(std::string_view s, WideChar decimalSeparator, TDecimal& out);

// The class library's float formats on decimal digits.
String DecimalToStrF(const TDecimal& d, TFloatFormat format, int precision, int digits, const TFormatSettings& fs);
// FormatFloat's pattern language on decimal digits (also used for currency and BCD values).
String FormatDecimal(StringView pattern, const TDecimal& d, const TFormatSettings& fs);

// Floating point. FloatToStr: general format, 15 significant digits for double, 18 for Extended.
String FloatToStr(double v);
String FloatToStr(double v, const TFormatSettings& fs);
String FloatToStr(Extended v);
String FloatToStr(Extended v, const TFormatSettings& fs);
String FloatToStrF(Extended v, TFloatFormat format, int precision, int digits);
String FloatToStrF(Extended v, TFloatFormat format, int precision, int digits, const TFormatSettings& fs);
// Sections "positive;negative;zero" with 0 # . , E+ E- e+ e- and quoted literals.
String FormatFloat(StringView pattern, Extended v);
String FormatFloat(StringView pattern, Extended v, const TFormatSettings& fs);
// Text to float: blanks around, a sign, the decimal separator of the settings, an exponent;
// also "NAN", "INF", "-INF". No thousand separators.
bool TextToFloat(StringView s, Extended& v, const TFormatSettings& fs);
// 8-bit text, each byte taken as the character of its value, with the given separator.
bool TextToFloat(std::string_view s, Extended& v, WideChar decimalSeparator);
bool TryStrToFloat(StringView s, Extended& v);
bool TryStrToFloat(StringView s, Extended& v, const TFormatSettings& fs);
bool TryStrToFloat(StringView s, double& v);
bool TryStrToFloat(StringView s, double& v, const TFormatSettings& fs);
Extended StrToFloat(StringView s);  // EConvertError when not a number
Extended StrToFloat(StringView s, const TFormatSettings& fs);

// Currency: int64 x 10 000. Arithmetic raises EOverflow when the result does not fit and
// EZeroDivide on division by zero; products and quotients round half to even.
Currency operator+(Currency a, Currency b);
Currency operator-(Currency a, Currency b);
Currency operator-(Currency a);
Currency operator*(Currency a, Currency b);
Currency operator/(Currency a, Currency b);
inline Currency& operator+=(Currency& a, Currency b) { return a = a + b; }
inline Currency& operator-=(Currency& a, Currency b) { return a = a - b; }

Currency IntToCurr(int64_t v);  // EOverflow beyond the range
// Banker's rounding at the fourth decimal of the value's shortest decimal digits.
bool TryFloatToCurr(Extended v, Currency& c);
Currency FloatToCurr(Extended v);  // EOverflow when out of range or not a number
Extended CurrToFloat(Currency c);
bool TryDecimalToCurr(const TDecimal& d, Currency& c);

// Shortest text: no thousand separators, no currency symbol, trailing zeros dropped.
String CurrToStr(Currency c);
String CurrToStr(Currency c, const TFormatSettings& fs);
String CurrToStrF(Currency c, TFloatFormat format, int digits);
String CurrToStrF(Currency c, TFloatFormat format, int digits, const TFormatSettings& fs);
bool TryStrToCurr(StringView s, Currency& c);
bool TryStrToCurr(StringView s, Currency& c, const TFormatSettings& fs);
Currency StrToCurr(StringView s);
Currency StrToCurr(StringView s, const TFormatSettings& fs);

// "True"/"False" (or "-1"/"0" without useBoolStrs); reading accepts either word in any case and
// numbers (non-zero is true).
String BoolToStr(bool b, bool useBoolStrs = true);
bool TryStrToBool(StringView s, bool& b);
bool StrToBool(StringView s);

// Extended in the x87 byte layout: 64-bit mantissa with an explicit integer bit, 15-bit exponent
// biased by 16383, sign; 10 bytes, little-endian.
void ExtendedToBytes10(Extended v, uint8_t out[10]);
Extended ExtendedFromBytes10(const uint8_t in[10]);

}  // namespace Quonix
