/*
 * Converts between binary floats, Currency and text by way of TDecimal, a run of digits read as
 * 0.D1D2D3... times 10^Exponent, so 12.5 is the digits 1 2 5 with Exponent 2. Parsing turns text
 * into a TDecimal and that into a float or a Currency; printing makes a TDecimal, rounds it and
 * lays it out with the separators of a TFormatSettings. Zero has no digits, Exponent 0 and no
 * sign, and Trim restores that form. Currency arithmetic runs in 128-bit integers and checks the
 * range before narrowing to 64 bits.
 */
#include "RtlNumber.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "RtlExcept.h"
#include "RtlString.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Decimal digits

void TDecimal::Trim() {
  while (Count > 0 && Digits[Count - 1] == 0) --Count;
  // No digit is left, so the value takes the one form of zero. This is why a small negative number
  // that rounds away prints without a minus.
  if (Count == 0) {
    Exponent = 0;
    Negative = false;
  }
}

void TDecimal::RoundTo(int keep, bool halfEven) {
  // There is nothing to cut, and Sticky stays as it was.
  if (keep >= Count) return;
  // The value is below a tenth of the last kept place, so it cannot round up: 0.004 at one place
  // has Exponent -2, keep is -1 and the result is zero.
  if (keep < 0) {
    Count = 0;
    Sticky = false;
    Trim();
    return;
  }
  int next = Digits[keep];
  // Sticky stands for nonzero digits that did not fit in the array, so it turns an apparent tie
  // into more than half.
  bool rest = Sticky;
  for (int i = keep + 1; i < Count && !rest; ++i) rest = Digits[i] != 0;
  bool up;
  // A tie goes up unless halfEven is set; then the last kept digit decides: 25 to one digit gives
  // 2 and 35 gives 4. With no digit kept, a half-even 0.5 goes to 0.
  if (next != 5) up = next > 5;
  else if (rest || !halfEven) up = true;
  else up = keep > 0 && (Digits[keep - 1] & 1);
  Count = keep;
  Sticky = false;
  if (up) {
    int i = keep - 1;
    while (i >= 0 && Digits[i] == 9) Digits[i--] = 0;
    // The kept digits were all nines, or none were kept. 99.6 to two digits becomes a single 1
    // with Exponent 3, which is 100, and 0.6 to no digits becomes 1.
    if (i < 0) {
      Digits[0] = 1;
      Count = 1;
      ++Exponent;
    } else {
      ++Digits[i];
    }
  }
  Trim();
}

namespace {

// Reads the shortest text of std::to_chars, fixed ("0.00125", "1200") or scientific ("1.25e-07").
TDecimal ShortestToDecimal(const char* p, const char* end, bool negative) {
  // In "0.00125" the two zeros after the point lower the exponent to -2 and the digits 1 2 5
  // remain. "1.25e-07" counts 1 for the digit before the point and adds -7, giving -6.
  TDecimal d;
  int exponent = 0;
  for (; p < end && *p != '.' && *p != 'e'; ++p) {
    if (d.Count == 0 && *p == '0') continue;
    d.Digits[d.Count++] = static_cast<uint8_t>(*p - '0');
    ++exponent;
  }
  if (p < end && *p == '.')
    for (++p; p < end && *p != 'e'; ++p) {
      if (d.Count == 0 && *p == '0') --exponent;
      else d.Digits[d.Count++] = static_cast<uint8_t>(*p - '0');
    }
  if (p < end) {
    int e = 0;
    // from_chars accepts no plus sign, so p steps over one after the 'e'.
    std::from_chars(p + 1 + (p[1] == '+'), end, e);
    exponent += e;
  }
  d.Exponent = exponent;
  d.Negative = negative;
  d.Trim();
  return d;
}

}  // namespace

TDecimal FloatToDecimal(double v, int precision) {
  char buf[64];
  // to_chars gives the shortest text that reads back as the same double, so 0.1 has the single
  // digit 1. The sign is handed on separately.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v));
  TDecimal d = ShortestToDecimal(buf, r.ptr, std::signbit(v));
  if (precision > 0) d.RoundTo(precision);
  return d;
}

namespace {

// 10^0 .. 10^27, each exact in a long double's 64-bit mantissa (5^27 < 2^63).
constexpr long double CPow10L[28] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                     1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                     1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// How far one correctly rounded operation reaches in F: digits that the mantissa holds exactly,
// times an exactly representable power of ten.
template <class F>
struct TExactLimits;
template <>
struct TExactLimits<double> {
  static constexpr int Digits = 15, Pow10 = 22;  // 10^15 < 2^53, 5^22 < 2^53
};
template <>
struct TExactLimits<long double> {
  static_assert(std::numeric_limits<long double>::digits >= 64);
  static constexpr int Digits = 19, Pow10 = 27;  // 10^19 < 2^64, 5^27 < 2^64
};

// The F nearest to d, when one correctly rounded multiplication or division gives it (the rest
// is left to the general conversion).
template <class F>
bool ExactFloat(const TDecimal& d, F& v) {
  // The value is the integer made of all digits, times 10^e: 1.25 is 125 with e = -2, worked out
  // as 125 / 100. Both operands are exact, so the single operation rounds once. Multiplying by
  // 0.01 would not do, since 0.01 is itself rounded.
  const int e = d.Exponent - d.Count;
  if (d.Count > TExactLimits<F>::Digits || d.Sticky || e < -TExactLimits<F>::Pow10 || e > TExactLimits<F>::Pow10)
    return false;
  uint64_t m = 0;
  for (int i = 0; i < d.Count; ++i) m = m * 10 + d.Digits[i];
  const F p = static_cast<F>(CPow10L[e < 0 ? -e : e]);
  const F r = e >= 0 ? static_cast<F>(m) * p : static_cast<F>(m) / p;
  v = d.Negative ? -r : r;
  return true;
}

// Rounds as FloatToDecimal(v, 0) rounded to min(precision, exponent + places) digits would, from
// the shortest digits of the double that v holds, without the long double's own (slow) digits.
// Those run past the double's (0.1 is 0.1000000000000000055511 as a long double), yet rounded to
// 15 digits or fewer they round as the double's digits do: the two lie closer together than
// half a unit of the 15th digit, and a rounding midpoint between them would be a shorter
// decimal in the double's interval than its shortest digits. (Below a power of ten the long
// double's digits start one place later, 0.0999...; rounded to 15 digits they carry back to it.)
// One case is decided apart: when the double's digits end exactly on the midpoint, the long
// double rounds away from zero when it lies on or beyond the midpoint's nearest long double.
// False when v is no double or a subnormal one (whose few bits make its shortest digits too
// short: 5e-324 for 4.94e-324), or for more than 15 digits.
bool RoundDoubleDigits(long double v, int precision, int places, TDecimal& out) {
  const double dv = static_cast<double>(v);
  if (!(std::isnormal(dv) || dv == 0) || static_cast<long double>(dv) != v) return false;
  TDecimal s = FloatToDecimal(dv, 0);
  if (!s.IsZero()) {
    const int keep = std::min(precision, s.Exponent + places);
    if (keep > 15) return false;
    if (keep >= 0 && s.Count == keep + 1 && s.Digits[keep] == 5) {
      // 1.005 at two places shows the tie: keep is 3 and the fourth digit is 5, but the double
      // lies just below 1.005, so the 5 is dropped and 1 remains. 0.125 equals its midpoint
      // exactly and goes on to RoundTo.
      long double exact;
      if (!ExactFloat(s, exact)) return false;
      if (std::fabs(v) < std::fabs(exact)) {
        s.Count = keep;
        s.Trim();
      } else {
        s.RoundTo(keep);
      }
    } else {
      s.RoundTo(keep);
    }
  }
  out = s;
  return true;
}

// FloatToDecimal(v, 0) rounded to `places` (at most 3) digits after the point, for a double v
// with v * 10^places below 10^18: that product is exact in a long double (53 bits and at most 10
// more), so rounding it half away from zero rounds the exact value; and no midpoint between two
// results lies within half a unit of the long double's last digit of such a double without
// being the double itself, so the long double's own digits round the same way. False otherwise.
bool RoundDoublePlaces(long double v, int places, TDecimal& out) {
  if (places < 0 || places > 3 || static_cast<long double>(static_cast<double>(v)) != v) return false;
  const long double y = std::fabs(v) * CPow10L[places];
  if (!(y < 1e18L)) return false;
  // 2.675 at two places: the double lies just below, so y is 267.4999..., n is 267 and Exponent
  // becomes 3 - 2 = 1, which reads as 2.67.
  const auto whole = static_cast<uint64_t>(y);
  const uint64_t n = y - static_cast<long double>(whole) >= 0.5L ? whole + 1 : whole;
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  TDecimal d;
  for (const char* c = buf; c < r.ptr; ++c) d.Digits[d.Count++] = static_cast<uint8_t>(*c - '0');
  d.Exponent = d.Count - places;
  d.Negative = std::signbit(v);
  if (n == 0) d.Count = 0;
  d.Trim();
  out = d;
  return true;
}

}  // namespace

TDecimal FloatToDecimal(long double v, int precision) {
  TDecimal d;
  if (precision > 0 && RoundDoubleDigits(v, precision, TDecimal::MaxExponent, d)) return d;
  char buf[80];
  // Scientific form keeps the text within buf at any magnitude; fixed notation would need
  // thousands of characters for a value like 1e4000.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  d = ShortestToDecimal(buf, r.ptr, std::signbit(v));
  if (precision > 0) d.RoundTo(precision);
  return d;
}

TDecimal FloatToDecimalFixed(long double v, int places, int precision) {
  TDecimal d;
  // RoundDoublePlaces keeps at most 18 digits (its product stays below 10^18).
  if ((precision >= 18 && RoundDoublePlaces(v, places, d)) || RoundDoubleDigits(v, precision, places, d)) return d;
  d = FloatToDecimal(v, 0);
  // Exponent counts the digits before the point, so the cut falls after Exponent + places digits:
  // 12.345 at two places keeps 2 + 2 = 4, unless precision allows fewer.
  d.RoundTo(std::min(precision, d.Exponent + places));
  return d;
}

TDecimal CurrToDecimal(Currency c) {
  // Negating in unsigned arithmetic also works for the lowest int64, whose magnitude 2^63 has no
  // signed form.
  uint64_t mag = c.Value < 0 ? ~static_cast<uint64_t>(c.Value) + 1 : static_cast<uint64_t>(c.Value);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, mag);
  TDecimal d;
  int n = static_cast<int>(r.ptr - buf);
  for (int i = 0; i < n; ++i) d.Digits[d.Count++] = static_cast<uint8_t>(buf[i] - '0');
  // The raw value counts ten-thousandths: 12.5 is raw 125000, six digits, so Exponent is 6 - 4 =
  // 2. Raw 5 gives -3, which is 0.0005.
  d.Exponent = n - 4;
  d.Negative = c.Value < 0;
  if (mag == 0) d.Count = 0;
  d.Trim();
  return d;
}

namespace {

// Over UTF-16 code units, or over bytes taken as the characters U+0000..U+00FF.
template <class U>
bool TextToDecimalOf(const U* p, const U* const e, WideChar sep, TDecimal& out) {
  auto isDigit = [](U c) { return c >= U{'0'} && c <= U{'9'}; };
  while (p < e && *p <= U{' '}) ++p;
  const bool negative = p < e && *p == U{'-'};
  if (p < e && (*p == U{'-'} || *p == U{'+'})) ++p;
  // Leading zeros are no digits of the number; after the separator each one lowers the exponent.
  int count = 0, exponent = 0;
  // anyDigit tells "0", which stores no digit, from "." or "-", which have none and are refused.
  bool sticky = false, anyDigit = false;
  // A digit past the array is not stored, but a nonzero one sets sticky. The integer loop still
  // raises the exponent for it, so the magnitude stays right.
  auto keep = [&](U c) {
    if (count < TDecimal::MaxDigits) out.Digits[count++] = static_cast<uint8_t>(c - U{'0'});
    else sticky |= c != U{'0'};
  };
  for (; p < e && isDigit(*p); ++p) {
    anyDigit = true;
    if (count == 0 && *p == U{'0'}) continue;
    keep(*p);
    ++exponent;
  }
  if (p < e && *p == sep) {
    for (++p; p < e && isDigit(*p); ++p) {
      anyDigit = true;
      if (count == 0 && *p == U{'0'}) --exponent;
      else keep(*p);
    }
  }
  if (!anyDigit) return false;
  if (p < e && (*p == U{'e'} || *p == U{'E'})) {
    ++p;
    const bool negExp = p < e && *p == U{'-'};
    if (p < e && (*p == U{'-'} || *p == U{'+'})) ++p;
    if (p >= e || !isDigit(*p)) return false;
    int x = 0;
    // Digits past the cap are read but not counted. x stays below 1000000, so a very long exponent
    // cannot overflow int, yet it remains far outside a float's range.
    for (; p < e && isDigit(*p); ++p)
      if (x < 100000) x = x * 10 + (*p - U{'0'});
    exponent += negExp ? -x : x;
  }
  while (p < e && *p <= U{' '}) ++p;
  // Whatever is left makes the whole text invalid, thousands separators included: "1,234" with '.'
  // as separator stops at the ','. On failure out.Digits may be overwritten while Count and
  // Exponent are not, so out is usable only after true.
  if (p != e) return false;
  out.Negative = negative;
  out.Sticky = sticky;
  out.Exponent = exponent;
  out.Count = count;
  out.Trim();
  return true;
}

}  // namespace

bool TextToDecimal(StringView s, WideChar sep, TDecimal& out) { return TextToDecimalOf(s.data(), s.data() + s.size(), sep, out); }

bool TextToDecimal(std::string_view s, WideChar sep, TDecimal& out) {
  // The bytes are read as unsigned; as plain char, those from 0x80 up could be negative and would
  // pass for blanks.
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return TextToDecimalOf(p, p + s.size(), sep, out);
}

// ---------------------------------------------------------------------------------------------
// Float formats

namespace {

// Positions outside the stored digits read as zero. That gives 1200, held as 1 2 with Exponent 4,
// its trailing zeros, and 0.05, with Exponent -1, the zero after its point.
char16_t DigitAt(const TDecimal& d, int i) { return u'0' + (i >= 0 && i < d.Count ? d.Digits[i] : 0); }

String Grouped(const String& digits, const TFormatSettings& fs) {
  String r;
  size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    r += digits[i];
    // left is the number of digits still to come: "1234567" gets a separator after the 1 (left is
    // 6) and after the 4 (left is 3), and none at the end.
    size_t left = n - i - 1;
    if (left > 0 && left % 3 == 0) r += fs.ThousandSeparator;
  }
  return r;
}

// Integer part ("0" when there is none) and `fracDigits` digits after the separator (-1: all
// significant ones). The sign is not written.
String IntFracText(const TDecimal& d, int fracDigits, bool group, const TFormatSettings& fs) {
  String ip;
  for (int i = 0; i < d.Exponent; ++i) ip += DigitAt(d, i);
  if (ip.empty()) ip = u"0";
  String r = group ? Grouped(ip, fs) : ip;
  // With -1, the digits past Exponent are counted: 12.5 has three digits and Exponent 2, so one is
  // shown, and a whole number gets no separator.
  int nf = fracDigits >= 0 ? fracDigits : std::max(0, d.Count - d.Exponent);
  if (nf > 0) {
    r += fs.DecimalSeparator;
    for (int k = 0; k < nf; ++k) r += DigitAt(d, d.Exponent + k);
  }
  return r;
}

// The zeros go between sign and number: -7 with two digits gives "-07", and 7 with plus gives
// "+07".
String ExponentText(int e, bool plus, int minDigits) {
  String r = e < 0 ? u"-" : (plus ? u"+" : u"");
  String t = IntToStr(e < 0 ? -e : e);
  while (static_cast<int>(t.size()) < minDigits) t.insert(t.begin(), u'0');
  return r + t;
}

// The case numbers are the codes made by the currency functions in RtlLocale.cpp. num comes
// without a sign, and a code not listed falls to "$1" or "($1)".
String CurrencyLayout(const String& num, bool neg, const TFormatSettings& fs) {
  const String& c = fs.CurrencyString;
  if (!neg) {
    switch (fs.CurrencyFormat) {
      case 1: return num + c;
      case 2: return c + u" " + num;
      case 3: return num + u" " + c;
      default: return c + num;
    }
  }
  switch (fs.NegCurrFormat) {
    case 1: return u"-" + c + num;
    case 2: return c + u"-" + num;
    case 3: return c + num + u"-";
    case 4: return u"(" + num + c + u")";
    case 5: return u"-" + num + c;
    case 6: return num + u"-" + c;
    case 7: return num + c + u"-";
    case 8: return u"-" + num + u" " + c;
    case 9: return u"-" + c + u" " + num;
    case 10: return num + u" " + c + u"-";
    case 11: return c + u" " + num + u"-";
    case 12: return c + u" -" + num;
    case 13: return num + u"- " + c;
    case 14: return u"(" + c + u" " + num + u")";
    case 15: return u"(" + num + u" " + c + u")";
    default: return u"(" + c + num + u")";
  }
}

// Written into a fixed buffer and made a String once: the general format is the common one.
// The longest text: a sign, 80 digits, a separator, "E-" and an exponent padded to 63 digits.
String GeneralText(TDecimal x, int precision, int expDigits, const TFormatSettings& fs) {
  // Rounding comes before the choice of notation because a carry can change it: 99.6 with
  // precision 2 becomes 1 with Exponent 3, no longer fits, and prints as "1E2".
  x.RoundTo(precision);
  if (x.IsZero()) return u"0";
  char16_t buf[TDecimal::MaxDigits + 96];
  size_t n = 0;
  if (x.Negative) buf[n++] = u'-';
  // Fixed notation is used while the integer part fits in precision and at most four zeros follow
  // the point: 0.00001 has Exponent -4 and stays fixed, 0.000001 becomes "1E-6".
  if (x.Exponent <= precision && x.Exponent >= -4) {
    if (x.Exponent <= 0) buf[n++] = u'0';
    for (int i = 0; i < x.Exponent; ++i) buf[n++] = DigitAt(x, i);
    if (x.Count > x.Exponent) {
      buf[n++] = fs.DecimalSeparator;
      for (int i = x.Exponent; i < x.Count; ++i) buf[n++] = DigitAt(x, i);
    }
    return String(buf, n);
  }
  buf[n++] = DigitAt(x, 0);
  if (x.Count > 1) {
    buf[n++] = fs.DecimalSeparator;
    for (int i = 1; i < x.Count; ++i) buf[n++] = DigitAt(x, i);
  }
  buf[n++] = u'E';
  const String e = ExponentText(x.Exponent - 1, false, expDigits);
  std::copy(e.begin(), e.end(), buf + n);
  return String(buf, n + e.size());
}

}  // namespace

String DecimalToStrF(const TDecimal& d, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  // These limits also keep the text within the fixed buffer of GeneralText.
  precision = std::clamp(precision, 1, 64);
  digits = std::clamp(digits, 0, 63);
  TDecimal x = d;
  switch (format) {
    case TFloatFormat::ffGeneral: return GeneralText(x, precision, digits, fs);
    case TFloatFormat::ffExponent: {
      // precision counts the digit before the separator too, and trailing zeros are written: 1.5
      // with precision 3 and two exponent digits gives "1.50E+00".
      x.RoundTo(precision);
      String r = x.Negative ? u"-" : u"";
      r += DigitAt(x, 0);
      if (precision > 1) {
        r += fs.DecimalSeparator;
        for (int i = 1; i < precision; ++i) r += DigitAt(x, i);
      }
      return r + u"E" + ExponentText(x.IsZero() ? 0 : x.Exponent - 1, true, std::min(digits, 4));
    }
    default: {
      // With more integer digits than precision, fixed text would have to fill up with zeros that
      // are not the value's digits, so the general form takes over.
      if (x.Exponent > precision) return GeneralText(x, precision, 0, fs);
      // 999.996 with two decimals and ample precision keeps 3 + 2 = 5 digits, carries to 1 with
      // Exponent 4 and prints as "1000.00". -0.004 rounds to zero and loses its sign.
      x.RoundTo(std::min(precision, x.Exponent + digits));
      bool neg = x.Negative && !x.IsZero();
      String num = IntFracText(x, digits, format != TFloatFormat::ffFixed, fs);
      if (format == TFloatFormat::ffCurrency) return CurrencyLayout(num, neg, fs);
      return neg ? u"-" + num : num;
    }
  }
}

namespace {

// What one section of a pattern asks for. IntPh and FracPh count the placeholders on each side of
// the point, MinInt and MinFrac the digits shown even when they are zero: "#,##0.0#" has 4, 2, 1
// and 1. Text is a view, so the pattern must outlive it.
struct TSectionInfo {
  StringView Text;
  int IntPh = 0, MinInt = 0, FracPh = 0, MinFrac = 0, ExpZeros = 0;
  bool Point = false, Thousands = false, Sci = false;
};

TSectionInfo AnalyzeSection(StringView s) {
  TSectionInfo a;
  a.Text = s;
  int firstZero = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u'\'' || c == u'"') {
      size_t j = s.find(c, i + 1);
      // Quoted text holds no placeholders. i lands on the closing quote, or past the end when
      // there is none.
      i = j == StringView::npos ? s.size() : j;
      continue;
    }
    if (a.Sci) {
      if (c == u'0') ++a.ExpZeros;
      continue;
    }
    if (c == u'0' || c == u'#') {
      if (!a.Point) {
        if (c == u'0' && firstZero < 0) firstZero = a.IntPh;
        ++a.IntPh;
      } else {
        ++a.FracPh;
        if (c == u'0') a.MinFrac = a.FracPh;
      }
    } else if (c == u'.') {
      a.Point = true;
    } else if (c == u',') {
      if (!a.Point) a.Thousands = true;
    } else if ((c == u'E' || c == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
      a.Sci = true;
      ++i;
    }
  }
  // The first '0' forces all integer places from there to the point: in "0###" it stands at 0,
  // MinInt is 4, and 5 prints as 0005.
  a.MinInt = firstZero < 0 ? 0 : a.IntPh - firstZero;
  return a;
}

// The digits of a number cut to fit a section. Int has no leading zeros and is empty for a value
// below 1, Frac holds at least MinFrac digits, and Zero tells that nothing was left after
// rounding.
struct TPrepared {
  String Int, Frac;
  int Exp = 0;
  bool Zero = true;
};

TPrepared Prepare(const TSectionInfo& a, TDecimal x) {
  TPrepared p;
  x.Negative = false;
  if (a.Sci) {
    int mant = std::max(a.IntPh, 1);
    // Exp is taken after rounding so that a carry counts: 9.996 in "0.00E+00" becomes 1 with
    // Exponent 2, Exp is 1 and the text is "1.00E+01".
    x.RoundTo(mant + a.FracPh);
    p.Exp = x.IsZero() ? 0 : x.Exponent - mant;
    for (int i = 0; i < mant; ++i) p.Int += DigitAt(x, i);
    while (p.Int.size() > 1 && p.Int[0] == u'0') p.Int.erase(p.Int.begin());
    // Zero leaves Int empty, as in the other branch; EmitSection then writes a '0' only where the
    // pattern forces one.
    if (p.Int == u"0") p.Int.clear();
    for (int i = 0; i < a.FracPh; ++i) p.Frac += DigitAt(x, mant + i);
  } else {
    x.RoundToPlaces(a.FracPh);
    for (int i = 0; i < x.Exponent; ++i) p.Int += DigitAt(x, i);
    for (int i = 0; i < a.FracPh; ++i) p.Frac += DigitAt(x, x.Exponent + i);
  }
  while (static_cast<int>(p.Frac.size()) > a.MinFrac && p.Frac.back() == u'0') p.Frac.pop_back();
  p.Zero = x.IsZero();
  return p;
}

String EmitSection(const TSectionInfo& a, const TPrepared& p, const TFormatSettings& fs) {
  String out;
  StringView s = a.Text;
  const int nInt = static_cast<int>(p.Int.size());
  int intPos = 0, fracPos = 0;
  bool inFrac = false;
  // place counts leftwards from the point, with the units as 1, so a separator follows places 4,
  // 7, 10 and so on.
  auto emitInt = [&](char16_t ch, int place) {
    out += ch;
    if (a.Thousands && place > 1 && (place - 1) % 3 == 0) out += fs.ThousandSeparator;
  };
  auto leading = [&](int upTo) {
    for (int k = 0; k < upTo; ++k) emitInt(p.Int[k], nInt - k);
  };
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u'\'' || c == u'"') {
      size_t j = s.find(c, i + 1);
      if (j == StringView::npos) j = s.size();
      out += s.substr(i + 1, j - i - 1);
      i = j;
      continue;
    }
    if ((c == u'0' || c == u'#') && !inFrac) {
      // Digits without a placeholder of their own go in front of the first one, so none is lost:
      // 123 in "0" writes 12 here and 3 at the placeholder. A shorter number makes the count
      // negative and writes nothing.
      if (intPos == 0) leading(nInt - a.IntPh);
      int place = a.IntPh - intPos;
      // idx is negative where the number has fewer digits than the pattern has places; such a
      // place gets a '0' within MinInt and otherwise nothing.
      int idx = nInt - place;
      if (idx >= 0) emitInt(p.Int[idx], place);
      else if (place <= a.MinInt) emitInt(u'0', place);
      ++intPos;
    } else if ((c == u'0' || c == u'#') && inFrac) {
      if (fracPos < static_cast<int>(p.Frac.size())) out += p.Frac[fracPos];
      ++fracPos;
    } else if (c == u'.' && !inFrac) {
      // A pattern such as ".00" has no integer placeholder, yet 12.5 still gets its "12" before
      // the separator.
      if (a.IntPh == 0) leading(nInt);
      inFrac = true;
      // 5 in "0.##" has no fraction digits left and prints as "5", without a dangling separator.
      if (!p.Frac.empty()) out += fs.DecimalSeparator;
    } else if (c == u',') {
      // grouping is decided by the section as a whole
    } else if ((c == u'E' || c == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
      out += c;
      bool plus = s[i + 1] == u'+';
      i += 2;
      while (i < s.size() && (s[i] == u'0' || s[i] == u'#')) ++i;
      // Steps back to the last character of the exponent, since the loop adds one.
      --i;
      out += ExponentText(p.Exp, plus, a.ExpZeros);
      inFrac = true;  // placeholders after the exponent are not digits of the number
      fracPos = static_cast<int>(p.Frac.size());
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<StringView> SplitSections(StringView pattern) {
  std::vector<StringView> r;
  size_t start = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char16_t c = pattern[i];
    if (c == u'\'' || c == u'"') {
      size_t j = pattern.find(c, i + 1);
      i = j == StringView::npos ? pattern.size() - 1 : j;
    } else if (c == u';' && r.size() < 2) {
      r.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  r.push_back(pattern.substr(start));
  return r;
}

}  // namespace

String FormatDecimal(StringView pattern, const TDecimal& d, const TFormatSettings& fs) {
  // precision is at least Count, so no digit of d is rounded away.
  if (pattern.empty()) return GeneralText(d, std::max(d.Count, 15), 0, fs);
  std::vector<StringView> secs = SplitSections(pattern);
  TSectionInfo a = AnalyzeSection(secs[0]);
  // The first section is prepared before one is chosen, because its rounding decides what counts
  // as zero: -0.001 under "0.00" takes the third section if there is one, and otherwise prints
  // without a sign.
  TPrepared p = Prepare(a, d);
  bool neg = d.Negative && !p.Zero;
  if (p.Zero && secs.size() >= 3 && !secs[2].empty()) {
    a = AnalyzeSection(secs[2]);
    p = Prepare(a, d);
    return EmitSection(a, p, fs);
  }
  // A negative section gets no automatic minus; its own text has to show the sign. When it is
  // empty, the first section is used with '-' in front.
  if (neg && secs.size() >= 2 && !secs[1].empty()) {
    a = AnalyzeSection(secs[1]);
    p = Prepare(a, d);
    return EmitSection(a, p, fs);
  }
  String out = EmitSection(a, p, fs);
  return neg ? u"-" + out : out;
}

namespace {

// Callers test for these values before asking for digits: to_chars writes "inf" or "nan", and the
// letters would be taken for digits.
String NonFinite(long double v) {
  if (std::isnan(v)) return u"NAN";
  return v < 0 ? u"-INF" : u"INF";
}

}  // namespace

String FloatToStr(double v, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return NonFinite(v);
  // Fifteen digits hide the noise of binary rounding: 0.1 + 0.2 is 0.30000000000000004 as a double
  // and prints as 0.3.
  return GeneralText(FloatToDecimal(v, 15), 15, 0, fs);
}
String FloatToStr(double v) { return FloatToStr(v, FormatSettings()); }
String FloatToStr(Extended v, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return NonFinite(v);
  return GeneralText(FloatToDecimal(v, 18), 18, 0, fs);
}
String FloatToStr(Extended v) { return FloatToStr(v, FormatSettings()); }

String FloatToStrF(Extended v, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return NonFinite(v);
  // Precision 0 asks for unrounded digits, so that DecimalToStrF rounds them once, at the place
  // the format needs.
  return DecimalToStrF(FloatToDecimal(v, 0), format, std::min(precision, 18), digits, fs);
}
String FloatToStrF(Extended v, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(v, format, precision, digits, FormatSettings());
}

String FormatFloat(StringView pattern, Extended v, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return NonFinite(v);
  return FormatDecimal(pattern, FloatToDecimal(v, 15), fs);
}
String FormatFloat(StringView pattern, Extended v) { return FormatFloat(pattern, v, FormatSettings()); }

namespace {

// Text to a float of type F, rounded once (straight from the decimal digits to F).
String WideText(StringView s) { return String(s); }
String WideText(std::string_view s) { return String(s.begin(), s.end()); }  // bytes as U+0000..U+00FF

template <class F, class SV>
bool ParseFloat(SV s, F& v, WideChar sep) {
  TDecimal d;
  if (!TextToDecimal(s, sep, d)) {
    String u = UpperCase(Trim(WideText(s)));
    if (u == u"NAN") {
      v = std::numeric_limits<F>::quiet_NaN();
      return true;
    }
    if (u == u"INF" || u == u"+INF" || u == u"-INF") {
      v = u[0] == u'-' ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
      return true;
    }
    return false;
  }
  if (d.IsZero()) {
    v = 0;
    return true;
  }
  // Short numbers are finished here. Others are written again as "0.", the digits, 'e' and
  // Exponent for from_chars, which expects '.' whatever the locale and rounds once.
  if (ExactFloat(d, v)) return true;
  char buf[TDecimal::MaxDigits + 32];
  char* p = buf;
  *p++ = '0';
  *p++ = '.';
  for (int i = 0; i < d.Count; ++i) *p++ = static_cast<char>('0' + d.Digits[i]);
  // One more nonzero digit stands for those that were cut off, so a value just above a midpoint is
  // not rounded as an exact tie.
  if (d.Sticky) *p++ = '1';
  *p++ = 'e';
  p = std::to_chars(p, buf + sizeof buf, d.Exponent).ptr;
  F r;
  auto res = std::from_chars(buf, p, r);
  // A number outside the range of F is refused, and v keeps its old value.
  if (res.ec != std::errc() || !std::isfinite(r)) return false;
  v = d.Negative ? -r : r;
  return true;
}

}  // namespace

bool TextToFloat(StringView s, Extended& v, const TFormatSettings& fs) { return ParseFloat(s, v, fs.DecimalSeparator); }
bool TextToFloat(std::string_view s, Extended& v, WideChar decimalSeparator) { return ParseFloat(s, v, decimalSeparator); }

bool TryStrToFloat(StringView s, Extended& v, const TFormatSettings& fs) { return TextToFloat(s, v, fs); }
bool TryStrToFloat(StringView s, Extended& v) { return TextToFloat(s, v, FormatSettings()); }
bool TryStrToFloat(StringView s, double& v, const TFormatSettings& fs) { return ParseFloat(s, v, fs.DecimalSeparator); }
bool TryStrToFloat(StringView s, double& v) { return TryStrToFloat(s, v, FormatSettings()); }

Extended StrToFloat(StringView s, const TFormatSettings& fs) {
  Extended v;
  if (!TextToFloat(s, v, fs)) throw EConvertError(u"'" + String(s) + u"' is not a valid floating point value");
  return v;
}
Extended StrToFloat(StringView s) { return StrToFloat(s, FormatSettings()); }

// ---------------------------------------------------------------------------------------------
// Currency

namespace {

[[noreturn]] void CurrOverflow() { throw EOverflow(u"Currency value out of range"); }

Currency Checked(__int128 v) {
  // The range is tested on the 128-bit result, since after narrowing an overflow could no longer
  // be recognised.
  if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min()) CurrOverflow();
  return Currency::FromRaw(static_cast<int64_t>(v));
}

__int128 DivHalfEven(__int128 n, __int128 d) {
  __int128 q = n / d, r = n % d;
  // Twice the remainder is compared with the divisor, which avoids halves. 25 / 10 has r2 equal to
  // ad and an even q, so it stays 2; 35 / 10 goes to 4 and -35 / 10 to -4. The direction comes
  // from the operands because q may be 0 and show no sign.
  __int128 r2 = (r < 0 ? -r : r) * 2, ad = d < 0 ? -d : d;
  if (r2 > ad || (r2 == ad && (q & 1))) q += ((n < 0) != (d < 0)) ? -1 : 1;
  return q;
}

}  // namespace

Currency operator+(Currency a, Currency b) { return Checked(static_cast<__int128>(a.Value) + b.Value); }
Currency operator-(Currency a, Currency b) { return Checked(static_cast<__int128>(a.Value) - b.Value); }
// The lowest raw value has no positive counterpart in 64 bits, so negating it raises EOverflow.
Currency operator-(Currency a) { return Checked(-static_cast<__int128>(a.Value)); }
Currency operator*(Currency a, Currency b) {
  // Each raw value carries the scale, so the product carries it twice and one is divided out: 1.5
  // * 1.5 is 15000 * 15000 / 10000 = 22500, which is 2.25. The product of two 64-bit values fits
  // in 128 bits.
  return Checked(DivHalfEven(static_cast<__int128>(a.Value) * b.Value, Currency::Scale));
}
Currency operator/(Currency a, Currency b) {
  if (b.Value == 0) throw EZeroDivide(u"Floating point division by zero");
  // Scaling the dividend first keeps four decimals in the quotient: 1 / 3 is 10000 * 10000 /
  // 30000, rounded to 3333, which is 0.3333.
  return Checked(DivHalfEven(static_cast<__int128>(a.Value) * Currency::Scale, b.Value));
}

Currency IntToCurr(int64_t v) { return Checked(static_cast<__int128>(v) * Currency::Scale); }

bool TryDecimalToCurr(const TDecimal& d, Currency& c) {
  TDecimal x = d;
  x.RoundToPlaces(4, true);
  int n = x.Exponent + 4;
  // Twenty digits still fit in 128 bits, so the loop below cannot overflow, and an int64 has at
  // most nineteen. The exact limit is tested afterwards.
  if (n > 20) return false;
  __int128 m = 0;
  for (int i = 0; i < n; ++i) m = m * 10 + (i < x.Count ? x.Digits[i] : 0);
  if (x.Negative) m = -m;
  if (m > std::numeric_limits<int64_t>::max() || m < std::numeric_limits<int64_t>::min()) return false;
  c = Currency::FromRaw(static_cast<int64_t>(m));
  return true;
}

bool TryFloatToCurr(Extended v, Currency& c) {
  if (!std::isfinite(v)) return false;
  // A value that is a double reads as its shortest double digits, so 0.00005 is a tie.
  double dv = static_cast<double>(v);
  TDecimal d = static_cast<Extended>(dv) == v ? FloatToDecimal(dv, 0) : FloatToDecimal(v, 0);
  return TryDecimalToCurr(d, c);
}

Currency FloatToCurr(Extended v) {
  Currency c;
  if (!TryFloatToCurr(v, c)) CurrOverflow();
  return c;
}

Extended CurrToFloat(Currency c) { return static_cast<Extended>(c.Value) / Currency::Scale; }

String CurrToStr(Currency c, const TFormatSettings& fs) {
  TDecimal d = CurrToDecimal(c);
  // -1 drops trailing zeros: raw 125000 prints as "12.5".
  String r = IntFracText(d, -1, false, fs);
  return d.Negative ? u"-" + r : r;
}
String CurrToStr(Currency c) { return CurrToStr(c, FormatSettings()); }

String CurrToStrF(Currency c, TFloatFormat format, int digits, const TFormatSettings& fs) {
  // Nineteen digits hold any int64 in full, so precision does not cut an amount.
  return DecimalToStrF(CurrToDecimal(c), format, 19, digits, fs);
}
String CurrToStrF(Currency c, TFloatFormat format, int digits) {
  return CurrToStrF(c, format, digits, FormatSettings());
}

bool TryStrToCurr(StringView s, Currency& c, const TFormatSettings& fs) {
  TDecimal d;
  return TextToDecimal(s, fs.DecimalSeparator, d) && TryDecimalToCurr(d, c);
}
bool TryStrToCurr(StringView s, Currency& c) { return TryStrToCurr(s, c, FormatSettings()); }
Currency StrToCurr(StringView s, const TFormatSettings& fs) {
  Currency c;
  if (!TryStrToCurr(s, c, fs)) throw EConvertError(u"'" + String(s) + u"' is not a valid floating point value");
  return c;
}
Currency StrToCurr(StringView s) { return StrToCurr(s, FormatSettings()); }

// ---------------------------------------------------------------------------------------------
// Booleans

String BoolToStr(bool b, bool useBoolStrs) {
  if (useBoolStrs) return b ? u"True" : u"False";
  return b ? u"-1" : u"0";
}

bool TryStrToBool(StringView s, bool& b) {
  String t = Trim(s);
  if (SameText(t, u"True")) {
    b = true;
    return true;
  }
  if (SameText(t, u"False")) {
    b = false;
    return true;
  }
  TDecimal d;
  // Any other number is accepted, read with the calling thread's decimal separator: "-1" and "2"
  // are true, "0" is false.
  if (!TextToDecimal(t, FormatSettings().DecimalSeparator, d)) return false;
  b = !d.IsZero();
  return true;
}

bool StrToBool(StringView s) {
  bool b;
  if (!TryStrToBool(s, b)) throw EConvertError(u"'" + String(s) + u"' is not a valid boolean value");
  return b;
}

// ---------------------------------------------------------------------------------------------
// Extended in 10 bytes

void ExtendedToBytes10(Extended v, uint8_t out[10]) {
  if constexpr (std::numeric_limits<Extended>::digits == 64 && std::numeric_limits<Extended>::max_exponent == 16384) {
    // In this format the value occupies the first ten bytes of the object and the rest is padding.
    std::memcpy(out, &v, 10);
  } else {
    uint16_t se = std::signbit(v) ? 0x8000 : 0;
    uint64_t mant = 0;
    long double a = std::fabs(v);
    if (std::isnan(a)) {
      se |= 0x7FFF;
      mant = 0xC000000000000000ull;
    } else if (std::isinf(a)) {
      se |= 0x7FFF;
      mant = 0x8000000000000000ull;
    } else if (a != 0) {
      int e;
      long double f = std::frexp(a, &e);  // a = f * 2^e, 0.5 <= f < 1
      // frexp puts the mantissa in [0.5, 1) while the format counts from 1, hence e - 1: 1.0 has f
      // = 0.5 and e = 1, so the field is 16383 and mant is 2^63.
      int be = e - 1 + 16383;
      if (be <= 0) {  // subnormal in the 80-bit format
        // A subnormal stores exponent field 0 but is scaled as field 1, so its mantissa moves
        // right by 1 - be places.
        f = std::ldexp(f, be - 1);
        be = 0;
      }
      mant = static_cast<uint64_t>(std::ldexp(f, 64));
      se |= static_cast<uint16_t>(be);
    }
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(mant >> (8 * i));
    out[8] = static_cast<uint8_t>(se);
    out[9] = static_cast<uint8_t>(se >> 8);
  }
}

Extended ExtendedFromBytes10(const uint8_t in[10]) {
  if constexpr (std::numeric_limits<Extended>::digits == 64 && std::numeric_limits<Extended>::max_exponent == 16384) {
    Extended v = 0;
    std::memcpy(&v, in, 10);
    return v;
  } else {
    uint64_t mant = 0;
    for (int i = 0; i < 8; ++i) mant |= static_cast<uint64_t>(in[i]) << (8 * i);
    uint16_t se = static_cast<uint16_t>(in[8] | (in[9] << 8));
    int be = se & 0x7FFF;
    bool neg = se & 0x8000;
    Extended v;
    // All ones in the exponent field mean infinity or NaN. Infinity sets just the top mantissa
    // bit, so the shift drops that bit and anything left marks a NaN. Otherwise mant is an integer
    // with 63 bits below its top one, which the - 63 takes back.
    if (be == 0x7FFF)
      v = (mant << 1) ? std::numeric_limits<Extended>::quiet_NaN() : std::numeric_limits<Extended>::infinity();
    else
      v = std::ldexp(static_cast<Extended>(mant), (be == 0 ? 1 : be) - 16383 - 63);
    return neg ? -v : v;
  }
}

}  // namespace Quonix
