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
  if (Count == 0) {
    Exponent = 0;
    Negative = false;
  }
}

void TDecimal::RoundTo(int keep, bool halfEven) {
  if (keep >= Count) return;
  if (keep < 0) {
    Count = 0;
    Sticky = false;
    Trim();
    return;
  }
  int next = Digits[keep];
  bool rest = Sticky;
  for (int i = keep + 1; i < Count && !rest; ++i) rest = Digits[i] != 0;
  bool up;
  if (next != 5) up = next > 5;
  else if (rest || !halfEven) up = true;
  else up = keep > 0 && (Digits[keep - 1] & 1);
  Count = keep;
  Sticky = false;
  if (up) {
    int i = keep - 1;
    while (i >= 0 && Digits[i] == 9) Digits[i--] = 0;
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

// Reads "d.ddde[+-]xx" as written by std::to_chars in scientific form.
TDecimal ScientificToDecimal(const char* p, const char* end, bool negative) {
  TDecimal d;
  int exp = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && d.Count < TDecimal::MaxDigits) d.Digits[d.Count++] = static_cast<uint8_t>(*p - '0');
  if (p < end) std::from_chars(p + 1 + (p[1] == '+'), end, exp);
  d.Exponent = exp + 1;
  d.Negative = negative;
  // Leading zero only for the value zero.
  if (d.Count > 0 && d.Digits[0] == 0) d.Count = 0;
  d.Trim();
  return d;
}

}  // namespace

TDecimal FloatToDecimal(long double v, int precision) {
  char buf[80];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  TDecimal d = ScientificToDecimal(buf, r.ptr, std::signbit(v));
  if (precision > 0) d.RoundTo(precision);
  return d;
}

TDecimal FloatToDecimal(double v, int precision) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  TDecimal d = ScientificToDecimal(buf, r.ptr, std::signbit(v));
  if (precision > 0) d.RoundTo(precision);
  return d;
}

TDecimal CurrToDecimal(Currency c) {
  uint64_t mag = c.Value < 0 ? ~static_cast<uint64_t>(c.Value) + 1 : static_cast<uint64_t>(c.Value);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, mag);
  TDecimal d;
  int n = static_cast<int>(r.ptr - buf);
  for (int i = 0; i < n; ++i) d.Digits[d.Count++] = static_cast<uint8_t>(buf[i] - '0');
  d.Exponent = n - 4;
  d.Negative = c.Value < 0;
  if (mag == 0) d.Count = 0;
  d.Trim();
  return d;
}

bool TextToDecimal(StringView s, WideChar sep, TDecimal& out) {
  TDecimal d;
  size_t i = 0, n = s.size();
  while (i < n && s[i] <= u' ') ++i;
  if (i < n && (s[i] == u'-' || s[i] == u'+')) d.Negative = s[i++] == u'-';
  bool anyDigit = false;
  auto digit = [&](char16_t c, bool fraction) {
    anyDigit = true;
    int v = c - u'0';
    if (d.Count == 0 && v == 0) {
      if (fraction) --d.Exponent;
      return;
    }
    if (d.Count < TDecimal::MaxDigits) d.Digits[d.Count++] = static_cast<uint8_t>(v);
    else d.Sticky |= v != 0;
    if (!fraction) ++d.Exponent;
  };
  while (i < n && s[i] >= u'0' && s[i] <= u'9') digit(s[i++], false);
  if (i < n && s[i] == sep) {
    ++i;
    while (i < n && s[i] >= u'0' && s[i] <= u'9') digit(s[i++], true);
  }
  if (!anyDigit) return false;
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    bool neg = false;
    if (i < n && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
    if (i >= n || s[i] < u'0' || s[i] > u'9') return false;
    int e = 0;
    while (i < n && s[i] >= u'0' && s[i] <= u'9') {
      if (e < 100000) e = e * 10 + (s[i] - u'0');
      ++i;
    }
    d.Exponent += neg ? -e : e;
  }
  while (i < n && s[i] <= u' ') ++i;
  if (i != n) return false;
  d.Trim();
  out = d;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Float formats

namespace {

char16_t DigitAt(const TDecimal& d, int i) { return u'0' + (i >= 0 && i < d.Count ? d.Digits[i] : 0); }

String Grouped(const String& digits, const TFormatSettings& fs) {
  String r;
  size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    r += digits[i];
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
  int nf = fracDigits >= 0 ? fracDigits : std::max(0, d.Count - d.Exponent);
  if (nf > 0) {
    r += fs.DecimalSeparator;
    for (int k = 0; k < nf; ++k) r += DigitAt(d, d.Exponent + k);
  }
  return r;
}

String ExponentText(int e, bool plus, int minDigits) {
  String r = e < 0 ? u"-" : (plus ? u"+" : u"");
  String t = IntToStr(e < 0 ? -e : e);
  while (static_cast<int>(t.size()) < minDigits) t.insert(t.begin(), u'0');
  return r + t;
}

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

String GeneralText(TDecimal x, int precision, int expDigits, const TFormatSettings& fs) {
  x.RoundTo(precision);
  if (x.IsZero()) return u"0";
  String sign = x.Negative ? u"-" : u"";
  if (x.Exponent <= precision && x.Exponent >= -4) return sign + IntFracText(x, -1, false, fs);
  String r = sign + DigitAt(x, 0);
  if (x.Count > 1) {
    r += fs.DecimalSeparator;
    for (int i = 1; i < x.Count; ++i) r += DigitAt(x, i);
  }
  return r + u"E" + ExponentText(x.Exponent - 1, false, expDigits);
}

}  // namespace

String DecimalToStrF(const TDecimal& d, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  precision = std::clamp(precision, 1, 64);
  digits = std::clamp(digits, 0, 63);
  TDecimal x = d;
  switch (format) {
    case TFloatFormat::ffGeneral: return GeneralText(x, precision, digits, fs);
    case TFloatFormat::ffExponent: {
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
      if (x.Exponent > precision) return GeneralText(x, precision, 0, fs);
      x.RoundTo(std::min(precision, x.Exponent + digits));
      bool neg = x.Negative && !x.IsZero();
      String num = IntFracText(x, digits, format != TFloatFormat::ffFixed, fs);
      if (format == TFloatFormat::ffCurrency) return CurrencyLayout(num, neg, fs);
      return neg ? u"-" + num : num;
    }
  }
}

namespace {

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
  a.MinInt = firstZero < 0 ? 0 : a.IntPh - firstZero;
  return a;
}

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
    x.RoundTo(mant + a.FracPh);
    p.Exp = x.IsZero() ? 0 : x.Exponent - mant;
    for (int i = 0; i < mant; ++i) p.Int += DigitAt(x, i);
    while (p.Int.size() > 1 && p.Int[0] == u'0') p.Int.erase(p.Int.begin());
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
      if (intPos == 0) leading(nInt - a.IntPh);
      int place = a.IntPh - intPos;
      int idx = nInt - place;
      if (idx >= 0) emitInt(p.Int[idx], place);
      else if (place <= a.MinInt) emitInt(u'0', place);
      ++intPos;
    } else if ((c == u'0' || c == u'#') && inFrac) {
      if (fracPos < static_cast<int>(p.Frac.size())) out += p.Frac[fracPos];
      ++fracPos;
    } else if (c == u'.' && !inFrac) {
      if (a.IntPh == 0) leading(nInt);
      inFrac = true;
      if (!p.Frac.empty()) out += fs.DecimalSeparator;
    } else if (c == u',') {
      // grouping is decided by the section as a whole
    } else if ((c == u'E' || c == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
      out += c;
      bool plus = s[i + 1] == u'+';
      i += 2;
      while (i < s.size() && (s[i] == u'0' || s[i] == u'#')) ++i;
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
  if (pattern.empty()) return GeneralText(d, std::max(d.Count, 15), 0, fs);
  std::vector<StringView> secs = SplitSections(pattern);
  TSectionInfo a = AnalyzeSection(secs[0]);
  TPrepared p = Prepare(a, d);
  bool neg = d.Negative && !p.Zero;
  if (p.Zero && secs.size() >= 3 && !secs[2].empty()) {
    a = AnalyzeSection(secs[2]);
    p = Prepare(a, d);
    return EmitSection(a, p, fs);
  }
  if (neg && secs.size() >= 2 && !secs[1].empty()) {
    a = AnalyzeSection(secs[1]);
    p = Prepare(a, d);
    return EmitSection(a, p, fs);
  }
  String out = EmitSection(a, p, fs);
  return neg ? u"-" + out : out;
}

namespace {

String NonFinite(long double v) {
  if (std::isnan(v)) return u"NAN";
  return v < 0 ? u"-INF" : u"INF";
}

}  // namespace

String FloatToStr(double v, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return NonFinite(v);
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
template <class F>
bool ParseFloat(StringView s, F& v, const TFormatSettings& fs) {
  TDecimal d;
  if (!TextToDecimal(s, fs.DecimalSeparator, d)) {
    String u = UpperCase(Trim(s));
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
  char buf[TDecimal::MaxDigits + 32];
  char* p = buf;
  *p++ = '0';
  *p++ = '.';
  for (int i = 0; i < d.Count; ++i) *p++ = static_cast<char>('0' + d.Digits[i]);
  if (d.Sticky) *p++ = '1';
  *p++ = 'e';
  p = std::to_chars(p, buf + sizeof buf, d.Exponent).ptr;
  F r;
  auto res = std::from_chars(buf, p, r);
  if (res.ec != std::errc() || !std::isfinite(r)) return false;
  v = d.Negative ? -r : r;
  return true;
}

}  // namespace

bool TextToFloat(StringView s, Extended& v, const TFormatSettings& fs) { return ParseFloat(s, v, fs); }

bool TryStrToFloat(StringView s, Extended& v, const TFormatSettings& fs) { return TextToFloat(s, v, fs); }
bool TryStrToFloat(StringView s, Extended& v) { return TextToFloat(s, v, FormatSettings()); }
bool TryStrToFloat(StringView s, double& v, const TFormatSettings& fs) { return ParseFloat(s, v, fs); }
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
  if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min()) CurrOverflow();
  return Currency::FromRaw(static_cast<int64_t>(v));
}

__int128 DivHalfEven(__int128 n, __int128 d) {
  __int128 q = n / d, r = n % d;
  __int128 r2 = (r < 0 ? -r : r) * 2, ad = d < 0 ? -d : d;
  if (r2 > ad || (r2 == ad && (q & 1))) q += ((n < 0) != (d < 0)) ? -1 : 1;
  return q;
}

}  // namespace

Currency operator+(Currency a, Currency b) { return Checked(static_cast<__int128>(a.Value) + b.Value); }
Currency operator-(Currency a, Currency b) { return Checked(static_cast<__int128>(a.Value) - b.Value); }
Currency operator-(Currency a) { return Checked(-static_cast<__int128>(a.Value)); }
Currency operator*(Currency a, Currency b) {
  return Checked(DivHalfEven(static_cast<__int128>(a.Value) * b.Value, Currency::Scale));
}
Currency operator/(Currency a, Currency b) {
  if (b.Value == 0) throw EZeroDivide(u"Floating point division by zero");
  return Checked(DivHalfEven(static_cast<__int128>(a.Value) * Currency::Scale, b.Value));
}

Currency IntToCurr(int64_t v) { return Checked(static_cast<__int128>(v) * Currency::Scale); }

bool TryDecimalToCurr(const TDecimal& d, Currency& c) {
  TDecimal x = d;
  x.RoundToPlaces(4, true);
  int n = x.Exponent + 4;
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
  String r = IntFracText(d, -1, false, fs);
  return d.Negative ? u"-" + r : r;
}
String CurrToStr(Currency c) { return CurrToStr(c, FormatSettings()); }

String CurrToStrF(Currency c, TFloatFormat format, int digits, const TFormatSettings& fs) {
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
      int be = e - 1 + 16383;
      if (be <= 0) {  // subnormal in the 80-bit format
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
    if (be == 0x7FFF)
      v = (mant << 1) ? std::numeric_limits<Extended>::quiet_NaN() : std::numeric_limits<Extended>::infinity();
    else
      v = std::ldexp(static_cast<Extended>(mant), (be == 0 ? 1 : be) - 16383 - 63);
    return neg ? -v : v;
  }
}

}  // namespace Quonix
