// Exact decimal numbers in the 34-byte TBcd record (up to 64 digits, up to 63 after the point).
// Arithmetic works on decimal digit arrays, never through binary floating point: 0.1 + 0.2 is
// exactly 0.3 and 38-digit operands keep every digit. A result that needs more than 64 digits
// loses fraction digits (rounded half away from zero); one whose integer part needs more raises
// EBcdOverflowException.
#pragma once

#include "RtlExcept.h"
#include "RtlLocale.h"
#include "RtlNumber.h"
#include "RtlTypes.h"

namespace Quonix {

QX_EXCEPTION_CLASS(EBcdException, Exception)
QX_EXCEPTION_CLASS(EBcdOverflowException, EBcdException)

constexpr int MaxFMTBcdFractionSize = 64;
constexpr int MaxFMTBcdDigits = 64;

// All bytes zero; reads as the number 0.
inline constexpr TBcd NullBcd{};

bool IsBcdNegative(const TBcd& bcd);
bool IsBcdZero(const TBcd& bcd);
// Significant digits (integer digits without leading zeros plus the places) and the places.
int BcdPrecision(const TBcd& bcd);
int BcdScale(const TBcd& bcd);

// Raise EBcdException for a malformed record (a digit above 9, a precision above 64).
void BcdAdd(const TBcd& a, const TBcd& b, TBcd& out);
void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& out);
void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& out);
// Exact when the quotient terminates within 64 digits, else rounded at the last of them;
// trailing zeros of the fraction are dropped. Division by zero raises EZeroDivide.
void BcdDivide(const TBcd& a, const TBcd& b, TBcd& out);
// The same four, digit by digit: what the routines above do themselves beyond machine words
// (longer numbers, results that must be rounded, malformed records). Tests hold the two ways to
// the same results.
void BcdAddDigitwise(const TBcd& a, const TBcd& b, TBcd& out);
void BcdSubtractDigitwise(const TBcd& a, const TBcd& b, TBcd& out);
void BcdMultiplyDigitwise(const TBcd& a, const TBcd& b, TBcd& out);
void BcdDivideDigitwise(const TBcd& a, const TBcd& b, TBcd& out);
TBcd operator+(const TBcd& a, const TBcd& b);
TBcd operator-(const TBcd& a, const TBcd& b);
TBcd operator*(const TBcd& a, const TBcd& b);
TBcd operator/(const TBcd& a, const TBcd& b);
TBcd operator-(const TBcd& a);
// -1, 0 or 1; -0 equals 0 and 1.50 equals 1.5.
int BcdCompare(const TBcd& a, const TBcd& b);

// Rounds (half away from zero) or pads to `places` and sets the precision to `precision`; false
// (out unchanged) when the integer part needs more than precision - places digits.
bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places);

// The shortest exact text: no leading zeros, trailing fraction zeros dropped, "0" for zero.
String BcdToStr(const TBcd& bcd, WideChar decimalSeparator);
String BcdToStr(const TBcd& bcd);  // the thread's decimal separator
// [blanks][+|-]digits[separator digits][blanks]. The places are those written (12.50 has two).
bool TryStrToBcd(StringView s, TBcd& bcd, WideChar decimalSeparator);
bool TryStrToBcd(StringView s, TBcd& bcd);
TBcd StrToBcd(StringView s, WideChar decimalSeparator);  // EBcdException / EBcdOverflowException
TBcd StrToBcd(StringView s);
// FormatFloat's patterns on the exact digits; an empty pattern gives BcdToStr.
String FormatBcd(StringView pattern, const TBcd& bcd);
String FormatBcd(StringView pattern, const TBcd& bcd, const TFormatSettings& fs);

TDecimal BcdToDecimal(const TBcd& bcd);
TBcd DecimalToBcd(const TDecimal& d);  // EBcdOverflowException at 10^64 and above
double BcdToDouble(const TBcd& bcd);    // correctly rounded
TBcd DoubleToBcd(double v);             // the shortest digits of the double; EBcdException for NaN/INF
TBcd IntegerToBcd(int64_t v);
int64_t BcdToInt64(const TBcd& bcd);    // truncates toward zero; EBcdOverflowException out of range
// Banker's rounding at the fourth decimal; false when out of range.
bool BcdToCurr(const TBcd& bcd, Currency& c);
// The currency's four places normalized to (precision, decimals); false when it does not fit.
bool CurrToBCD(Currency c, TBcd& bcd, int precision = 32, int decimals = 4);

}  // namespace Quonix
