#include "RtlBcd.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "RtlString.h"

namespace Quonix {

namespace {

// A magnitude as decimal digits, most significant first: value = D as an integer x 10^-Places.
// Count >= Places always (fractions below 1 carry their leading zeros).
struct TNum {
  static constexpr int Cap = 256;
  bool Neg = false;
  int Places = 0;
  int Count = 0;
  uint8_t D[Cap];

  int IntDigits() const { return Count - Places; }
  bool IsZero() const {
    for (int i = 0; i < Count; ++i)
      if (D[i]) return false;
    return true;
  }
  void StripLeading() {
    int k = 0;
    while (k < Count - Places && D[k] == 0) ++k;
    if (k) {
      std::memmove(D, D + k, Count - k);
      Count -= k;
    }
  }
  void PadPlaces(int places) {
    while (Places < places) {
      D[Count++] = 0;
      ++Places;
    }
  }
  void PadLeft(int n) {
    std::memmove(D + n, D, Count);
    std::memset(D, 0, n);
    Count += n;
  }
  // Drops the last k digits, rounding half away from zero.
  void DropRound(int k) {
    if (k <= 0) return;
    bool up = k <= Count && D[Count - k] >= 5;
    Count -= k;
    Places -= k;
    if (Count < 0) {
      Count = 0;
      up = false;
    }
    if (up) {
      int i = Count - 1;
      while (i >= 0 && D[i] == 9) D[i--] = 0;
      if (i >= 0) ++D[i];
      else {
        PadLeft(1);
        D[0] = 1;
      }
    }
  }
};

[[noreturn]] void Malformed() { throw EBcdException(u"Invalid BCD value"); }
[[noreturn]] void Overflow() { throw EBcdOverflowException(u"BCD overflow"); }

void Unpack(const TBcd& b, TNum& n) {
  int prec = b.Precision;
  if (prec > MaxFMTBcdDigits) Malformed();
  n.Neg = (b.SignSpecialPlaces & 0x80) != 0;
  n.Places = b.SignSpecialPlaces & 0x3F;
  n.Count = prec;
  for (int i = 0; i < prec; ++i) {
    uint8_t byte = b.Fraction[i / 2];
    uint8_t d = (i & 1) ? (byte & 0x0F) : (byte >> 4);
    if (d > 9) Malformed();
    n.D[i] = d;
  }
  if (n.Places > n.Count) n.PadLeft(n.Places - n.Count);
}

void Pack(TNum& n, TBcd& out) {
  n.StripLeading();
  int excess = std::max(n.Places - (MaxFMTBcdFractionSize - 1), n.Count - MaxFMTBcdDigits);
  while (excess > 0) {
    if (excess > n.Places) Overflow();
    n.DropRound(excess);
    n.StripLeading();
    excess = std::max(n.Places - (MaxFMTBcdFractionSize - 1), n.Count - MaxFMTBcdDigits);
  }
  if (n.Count == 0) {
    n.D[0] = 0;
    n.Count = 1;
  }
  if (n.IsZero()) n.Neg = false;
  TBcd r;
  r.Precision = static_cast<uint8_t>(n.Count);
  r.SignSpecialPlaces = static_cast<uint8_t>((n.Neg ? 0x80 : 0) | n.Places);
  for (int i = 0; i < n.Count; ++i) r.Fraction[i / 2] |= static_cast<uint8_t>((i & 1) ? n.D[i] : n.D[i] << 4);
  out = r;
}

// Magnitude comparison of two numbers with equal places.
int CompareMag(const TNum& a, const TNum& b) {
  int ka = 0, kb = 0;
  while (ka < a.Count && a.D[ka] == 0) ++ka;
  while (kb < b.Count && b.D[kb] == 0) ++kb;
  int la = a.Count - ka, lb = b.Count - kb;
  if (la != lb) return la < lb ? -1 : 1;
  for (int i = 0; i < la; ++i)
    if (a.D[ka + i] != b.D[kb + i]) return a.D[ka + i] < b.D[kb + i] ? -1 : 1;
  return 0;
}

void Align(TNum& a, TNum& b) {
  int p = std::max(a.Places, b.Places);
  a.PadPlaces(p);
  b.PadPlaces(p);
}

// r = a + b (magnitudes, equal places).
void AddMag(const TNum& a, const TNum& b, TNum& r) {
  int n = std::max(a.Count, b.Count) + 1;
  int carry = 0;
  for (int i = 0; i < n; ++i) {
    int s = carry + (i < a.Count ? a.D[a.Count - 1 - i] : 0) + (i < b.Count ? b.D[b.Count - 1 - i] : 0);
    r.D[n - 1 - i] = static_cast<uint8_t>(s % 10);
    carry = s / 10;
  }
  r.Count = n;
  r.Places = a.Places;
}

// r = a - b (magnitudes, equal places, a >= b).
void SubMag(const TNum& a, const TNum& b, TNum& r) {
  int n = a.Count;
  int borrow = 0;
  for (int i = 0; i < n; ++i) {
    int s = a.D[a.Count - 1 - i] - borrow - (i < b.Count ? b.D[b.Count - 1 - i] : 0);
    borrow = s < 0;
    r.D[n - 1 - i] = static_cast<uint8_t>(s + (borrow ? 10 : 0));
  }
  r.Count = n;
  r.Places = a.Places;
}

void AddSigned(TNum& a, TNum& b, bool negateB, TBcd& out) {
  Align(a, b);
  bool bNeg = b.Neg != negateB;
  TNum r;
  if (a.Neg == bNeg) {
    AddMag(a, b, r);
    r.Neg = a.Neg;
  } else if (CompareMag(a, b) >= 0) {
    SubMag(a, b, r);
    r.Neg = a.Neg;
  } else {
    SubMag(b, a, r);
    r.Neg = bNeg;
  }
  Pack(r, out);
}

}  // namespace

bool IsBcdNegative(const TBcd& bcd) { return (bcd.SignSpecialPlaces & 0x80) && !IsBcdZero(bcd); }

bool IsBcdZero(const TBcd& bcd) {
  int n = std::min<int>(bcd.Precision, MaxFMTBcdDigits);
  for (int i = 0; i < (n + 1) / 2; ++i) {
    uint8_t byte = bcd.Fraction[i];
    if ((i * 2 + 1 < n ? byte : byte & 0xF0) != 0) return false;
  }
  return true;
}

int BcdScale(const TBcd& bcd) { return bcd.SignSpecialPlaces & 0x3F; }

int BcdPrecision(const TBcd& bcd) {
  TNum n;
  Unpack(bcd, n);
  n.StripLeading();
  return n.Count;
}

void BcdAdd(const TBcd& a, const TBcd& b, TBcd& out) {
  TNum x, y;
  Unpack(a, x);
  Unpack(b, y);
  AddSigned(x, y, false, out);
}

void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& out) {
  TNum x, y;
  Unpack(a, x);
  Unpack(b, y);
  AddSigned(x, y, true, out);
}

void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& out) {
  TNum x, y;
  Unpack(a, x);
  Unpack(b, y);
  x.StripLeading();
  y.StripLeading();
  uint32_t acc[2 * MaxFMTBcdDigits + 2] = {};
  int n = x.Count + y.Count;
  for (int i = x.Count - 1; i >= 0; --i) {
    if (!x.D[i]) continue;
    for (int j = y.Count - 1; j >= 0; --j) acc[i + j + 1] += x.D[i] * y.D[j];
  }
  TNum r;
  uint32_t carry = 0;
  for (int k = n - 1; k >= 0; --k) {
    uint32_t s = acc[k] + carry;
    r.D[k] = static_cast<uint8_t>(s % 10);
    carry = s / 10;
  }
  r.Count = n;
  r.Places = x.Places + y.Places;
  r.Neg = x.Neg != y.Neg;
  Pack(r, out);
}

void BcdDivide(const TBcd& a, const TBcd& b, TBcd& out) {
  TNum x, y;
  Unpack(a, x);
  Unpack(b, y);
  if (y.IsZero()) throw EZeroDivide(u"BCD division by zero");
  // The divisor's significant digits; its places shift the quotient.
  int yk = 0;
  while (y.D[yk] == 0) ++yk;
  const uint8_t* dv = y.D + yk;
  const int dn = y.Count - yk;
  int xk = 0;
  while (xk < x.Count && x.D[xk] == 0) ++xk;
  // Decimal exponents of the leading digits bound the quotient's integer digits.
  int qInt = std::max((x.IntDigits() - xk) - (y.IntDigits() - yk) + 1, 0);
  int q = std::clamp(MaxFMTBcdDigits - qInt, 0, MaxFMTBcdFractionSize - 1);
  // Quotient with q + 1 places (one for rounding): N / Y with N = X x 10^shift.
  int shift = q + 1 + y.Places - x.Places;
  int nn = shift >= 0 ? x.Count + shift : std::max(x.Count + shift, 0);
  TNum quo;
  uint8_t rem[TNum::Cap + 1];
  int rn = 0;
  auto remLess = [&] {
    int k = 0;
    while (k < rn && rem[k] == 0) ++k;
    if (rn - k != dn) return rn - k < dn;
    return std::memcmp(rem + k, dv, dn) < 0;
  };
  for (int i = 0; i < nn; ++i) {
    rem[rn++] = i < x.Count ? x.D[i] : 0;
    int digit = 0;
    while (!remLess()) {
      int borrow = 0;
      for (int j = 0; j < rn; ++j) {
        int s = rem[rn - 1 - j] - borrow - (j < dn ? dv[dn - 1 - j] : 0);
        borrow = s < 0;
        rem[rn - 1 - j] = static_cast<uint8_t>(s + (borrow ? 10 : 0));
      }
      ++digit;
    }
    int k = 0;
    while (k < rn && rem[k] == 0) ++k;
    std::memmove(rem, rem + k, rn - k);
    rn -= k;
    quo.D[quo.Count++] = static_cast<uint8_t>(digit);
  }
  if (quo.Count < q + 1) quo.PadLeft(q + 1 - quo.Count);
  quo.Places = q + 1;
  quo.Neg = x.Neg != y.Neg;
  quo.DropRound(1);
  while (quo.Places > 0 && quo.D[quo.Count - 1] == 0) {
    --quo.Count;
    --quo.Places;
  }
  Pack(quo, out);
}

TBcd operator+(const TBcd& a, const TBcd& b) {
  TBcd r;
  BcdAdd(a, b, r);
  return r;
}
TBcd operator-(const TBcd& a, const TBcd& b) {
  TBcd r;
  BcdSubtract(a, b, r);
  return r;
}
TBcd operator*(const TBcd& a, const TBcd& b) {
  TBcd r;
  BcdMultiply(a, b, r);
  return r;
}
TBcd operator/(const TBcd& a, const TBcd& b) {
  TBcd r;
  BcdDivide(a, b, r);
  return r;
}
TBcd operator-(const TBcd& a) {
  TNum n;
  Unpack(a, n);
  n.Neg = !n.Neg;
  TBcd r;
  Pack(n, r);
  return r;
}

int BcdCompare(const TBcd& a, const TBcd& b) {
  TNum x, y;
  Unpack(a, x);
  Unpack(b, y);
  bool xz = x.IsZero(), yz = y.IsZero();
  bool xn = x.Neg && !xz, yn = y.Neg && !yz;
  if (xn != yn) return xn ? -1 : 1;
  Align(x, y);
  int c = CompareMag(x, y);
  return xn ? -c : c;
}

bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places) {
  if (precision < 1 || precision > MaxFMTBcdDigits || places < 0 || places > precision ||
      places >= MaxFMTBcdFractionSize)
    return false;
  TNum n;
  Unpack(in, n);
  n.StripLeading();
  if (n.Places > places) n.DropRound(n.Places - places);
  n.PadPlaces(places);
  n.StripLeading();
  if (n.IntDigits() > precision - places) return false;
  n.PadLeft(precision - n.Count);
  if (n.IsZero()) n.Neg = false;
  TBcd r;
  r.Precision = static_cast<uint8_t>(n.Count);
  r.SignSpecialPlaces = static_cast<uint8_t>((n.Neg ? 0x80 : 0) | n.Places);
  for (int i = 0; i < n.Count; ++i) r.Fraction[i / 2] |= static_cast<uint8_t>((i & 1) ? n.D[i] : n.D[i] << 4);
  out = r;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Text and other types

String BcdToStr(const TBcd& bcd, WideChar sep) {
  TNum n;
  Unpack(bcd, n);
  n.StripLeading();
  int fracEnd = n.Count;
  while (fracEnd > n.IntDigits() && n.D[fracEnd - 1] == 0) --fracEnd;
  String r;
  r.reserve(n.Count + 3);
  if (n.Neg && !n.IsZero()) r += u'-';
  if (n.IntDigits() == 0) r += u'0';
  for (int i = 0; i < n.IntDigits(); ++i) r += static_cast<char16_t>(u'0' + n.D[i]);
  if (fracEnd > n.IntDigits()) {
    r += sep;
    for (int i = n.IntDigits(); i < fracEnd; ++i) r += static_cast<char16_t>(u'0' + n.D[i]);
  }
  return r;
}

String BcdToStr(const TBcd& bcd) { return BcdToStr(bcd, FormatSettings().DecimalSeparator); }

namespace {

enum class TParse { Ok, Invalid, Overflow };

TParse ParseBcd(StringView s, WideChar sep, TBcd& out) {
  TNum n;
  size_t i = 0, len = s.size();
  while (i < len && s[i] <= u' ') ++i;
  if (i < len && (s[i] == u'-' || s[i] == u'+')) n.Neg = s[i++] == u'-';
  bool any = false;
  int intDigits = 0;
  while (i < len && s[i] >= u'0' && s[i] <= u'9') {
    any = true;
    if (n.Count == 0 && s[i] == u'0') {
      ++i;
      continue;
    }
    if (n.Count >= MaxFMTBcdDigits) return TParse::Overflow;
    n.D[n.Count++] = static_cast<uint8_t>(s[i++] - u'0');
    ++intDigits;
  }
  if (i < len && s[i] == sep) {
    ++i;
    while (i < len && s[i] >= u'0' && s[i] <= u'9') {
      any = true;
      if (n.Count < TNum::Cap - 1) {
        n.D[n.Count++] = static_cast<uint8_t>(s[i] - u'0');
        ++n.Places;
      } else if (s[i] != u'0') {
        return TParse::Overflow;  // far beyond what rounding at 64 digits could keep
      }
      ++i;
    }
  }
  while (i < len && s[i] <= u' ') ++i;
  if (!any || i != len) return TParse::Invalid;
  try {
    Pack(n, out);
  } catch (const EBcdOverflowException&) {
    return TParse::Overflow;
  }
  return TParse::Ok;
}

}  // namespace

bool TryStrToBcd(StringView s, TBcd& bcd, WideChar sep) { return ParseBcd(s, sep, bcd) == TParse::Ok; }
bool TryStrToBcd(StringView s, TBcd& bcd) { return TryStrToBcd(s, bcd, FormatSettings().DecimalSeparator); }

TBcd StrToBcd(StringView s, WideChar sep) {
  TBcd r;
  switch (ParseBcd(s, sep, r)) {
    case TParse::Ok: return r;
    case TParse::Overflow: throw EBcdOverflowException(u"'" + String(s) + u"' is too large for a BCD value");
    default: throw EBcdException(u"'" + String(s) + u"' is not a valid BCD value");
  }
}
TBcd StrToBcd(StringView s) { return StrToBcd(s, FormatSettings().DecimalSeparator); }

TDecimal BcdToDecimal(const TBcd& bcd) {
  TNum n;
  Unpack(bcd, n);
  n.StripLeading();
  TDecimal d;
  int k = 0;
  while (k < n.Count && n.D[k] == 0) ++k;
  for (int i = k; i < n.Count; ++i) d.Digits[d.Count++] = n.D[i];
  d.Exponent = n.IntDigits() - k;
  d.Negative = n.Neg;
  d.Trim();
  return d;
}

String FormatBcd(StringView pattern, const TBcd& bcd, const TFormatSettings& fs) {
  if (pattern.empty()) return BcdToStr(bcd, fs.DecimalSeparator);
  return FormatDecimal(pattern, BcdToDecimal(bcd), fs);
}
String FormatBcd(StringView pattern, const TBcd& bcd) { return FormatBcd(pattern, bcd, FormatSettings()); }

TBcd DecimalToBcd(const TDecimal& d) {
  TNum n;
  n.Neg = d.Negative;
  if (d.Exponent > MaxFMTBcdDigits) Overflow();
  // Digits above the 64-digit window only matter for rounding.
  int lead = d.Exponent < 0 ? std::min(-d.Exponent, TNum::Cap / 2) : 0;
  for (int i = 0; i < lead; ++i) n.D[n.Count++] = 0;
  for (int i = 0; i < d.Count && n.Count < TNum::Cap - 1; ++i) n.D[n.Count++] = d.Digits[i];
  while (n.Count - lead < d.Exponent) n.D[n.Count++] = 0;
  n.Places = n.Count - std::max(d.Exponent, 0);
  TBcd r;
  Pack(n, r);
  return r;
}

namespace {

// The digits of a record of at most 19 digits as one integer: value = m / 10^places. False for
// longer or malformed records.
// Each packed byte as its two digits' value, 0xFF when a half is no digit.
constexpr std::array<uint8_t, 256> CPackedDigits = [] {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = (b >> 4) <= 9 && (b & 15) <= 9 ? static_cast<uint8_t>((b >> 4) * 10 + (b & 15)) : 0xFF;
  return t;
}();

bool SmallBcd(const TBcd& b, uint64_t& m, int& places) {
  const int prec = b.Precision;
  if (prec > 19) return false;
  uint64_t v = 0;
  for (int k = 0; k < prec / 2; ++k) {
    const uint8_t pair = CPackedDigits[b.Fraction[k]];
    if (pair > 99) return false;
    v = v * 100 + pair;
  }
  if (prec & 1) {
    const unsigned d = b.Fraction[prec / 2] >> 4;
    if (d > 9) return false;
    v = v * 10 + d;
  }
  m = v;
  places = b.SignSpecialPlaces & 0x3F;
  return true;
}

constexpr double CPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

double BcdToDouble(const TBcd& bcd) {
  // Up to 2^53 over an exact power of ten: one correctly rounded division, as the text's.
  uint64_t m;
  int places;
  if (SmallBcd(bcd, m, places) && m <= (uint64_t{1} << 53) && places <= 22) {
    if (m == 0) return 0;
    const double r = static_cast<double>(m) / CPow10[places];
    return (bcd.SignSpecialPlaces & 0x80) ? -r : r;
  }
  AnsiString t = Utf8Encode(BcdToStr(bcd, u'.'));
  double v = 0;
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

TBcd DoubleToBcd(double v) {
  if (!std::isfinite(v)) throw EBcdException(u"Cannot convert " + FloatToStr(v) + u" to BCD");
  return DecimalToBcd(FloatToDecimal(v, 0));
}

TBcd IntegerToBcd(int64_t v) {
  TNum n;
  n.Neg = v < 0;
  uint64_t mag = n.Neg ? ~static_cast<uint64_t>(v) + 1 : static_cast<uint64_t>(v);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, mag);
  for (char* p = buf; p < r.ptr; ++p) n.D[n.Count++] = static_cast<uint8_t>(*p - '0');
  TBcd out;
  Pack(n, out);
  return out;
}

int64_t BcdToInt64(const TBcd& bcd) {
  TNum n;
  Unpack(bcd, n);
  n.StripLeading();
  __int128 m = 0;
  for (int i = 0; i < n.IntDigits(); ++i) {
    m = m * 10 + n.D[i];
    if (m > static_cast<__int128>(std::numeric_limits<int64_t>::max()) + 1) Overflow();
  }
  if (n.Neg) m = -m;
  if (m > std::numeric_limits<int64_t>::max()) Overflow();
  return static_cast<int64_t>(m);
}

bool BcdToCurr(const TBcd& bcd, Currency& c) { return TryDecimalToCurr(BcdToDecimal(bcd), c); }

bool CurrToBCD(Currency c, TBcd& bcd, int precision, int decimals) {
  TNum n;
  n.Neg = c.Value < 0;
  uint64_t mag = n.Neg ? ~static_cast<uint64_t>(c.Value) + 1 : static_cast<uint64_t>(c.Value);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, mag);
  for (char* p = buf; p < r.ptr; ++p) n.D[n.Count++] = static_cast<uint8_t>(*p - '0');
  if (n.Count < 4) n.PadLeft(4 - n.Count);
  n.Places = 4;
  TBcd raw;
  Pack(n, raw);
  return NormalizeBcd(raw, bcd, precision, decimals);
}

}  // namespace Quonix
