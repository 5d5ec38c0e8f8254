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

// Writes n's digits, places and sign as they stand (a zero is never negative).
void StoreDigits(TNum& n, TBcd& out) {
  if (n.IsZero()) n.Neg = false;
  TBcd r;
  r.Precision = static_cast<uint8_t>(n.Count);
  r.SignSpecialPlaces = static_cast<uint8_t>((n.Neg ? 0x80 : 0) | n.Places);
  for (int i = 0; i < n.Count; ++i) r.Fraction[i / 2] |= static_cast<uint8_t>((i & 1) ? n.D[i] : n.D[i] << 4);
  out = r;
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
  StoreDigits(n, out);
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

void BcdAddDigitwise(const TBcd& a, const TBcd& b, TBcd& out) {
  TNum x, y;
  Unpack(a, x);
  Unpack(b, y);
  AddSigned(x, y, false, out);
}

void BcdSubtractDigitwise(const TBcd& a, const TBcd& b, TBcd& out) {
  TNum x, y;
  Unpack(a, x);
  Unpack(b, y);
  AddSigned(x, y, true, out);
}

void BcdMultiplyDigitwise(const TBcd& a, const TBcd& b, TBcd& out) {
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

void BcdDivideDigitwise(const TBcd& a, const TBcd& b, TBcd& out) {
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

// ---------------------------------------------------------------------------------------------
// The same arithmetic in machine words. The digits stay packed, 16 to a 64-bit word: addition
// works on all 16 at once (each digit biased by 6, so that a decimal carry is a binary one);
// multiplication and division go through base-10^8 limbs and 128-by-64-bit division. Every
// result is the one the digit-by-digit routines give; whatever they would have to round or
// reject (more than 64 digits, a malformed record, a zero divisor, a divisor of more than 19
// digits) is left to them.

namespace {

constexpr int CWords = 5;       // 80 digits: a record's 64, aligned to another's places, and a carry
constexpr int CLongWords = 13;  // 208 digits: a dividend shifted by every place a quotient may ask
constexpr uint64_t CSixes = 0x6666666666666666ull, CNines = 0x9999999999999999ull;

// A magnitude as packed digits, least significant word first, its last place in the low nibble
// of W[0].
struct TPackedNum {
  uint64_t W[CWords];
  int Places;
  bool Negative;
};

using U128 = unsigned __int128;

// The record's 64 digit places as a 256-bit number in w[0..3], moved down (right) or up by
// `bits` (0 to 256).
void ShiftDown256(uint64_t* w, int bits) {
  U128 lo = U128{w[1]} << 64 | w[0], hi = U128{w[3]} << 64 | w[2];
  if (bits >= 128) {
    lo = bits < 256 ? hi >> (bits - 128) : 0;
    hi = 0;
  } else if (bits > 0) {
    lo = lo >> bits | hi << (128 - bits);
    hi >>= bits;
  }
  w[0] = static_cast<uint64_t>(lo), w[1] = static_cast<uint64_t>(lo >> 64);
  w[2] = static_cast<uint64_t>(hi), w[3] = static_cast<uint64_t>(hi >> 64);
}

void ShiftUp256(uint64_t* w, int bits) {
  U128 lo = U128{w[1]} << 64 | w[0], hi = U128{w[3]} << 64 | w[2];
  if (bits >= 128) {
    hi = bits < 256 ? lo << (bits - 128) : 0;
    lo = 0;
  } else if (bits > 0) {
    hi = hi << bits | lo >> (128 - bits);
    lo <<= bits;
  }
  w[0] = static_cast<uint64_t>(lo), w[1] = static_cast<uint64_t>(lo >> 64);
  w[2] = static_cast<uint64_t>(hi), w[3] = static_cast<uint64_t>(hi >> 64);
}

uint64_t LoadBE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

void StoreBE64(uint8_t* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// The nibbles of w that are no decimal digit (bit 3 together with bit 2 or bit 1), marked by
// their bit 3; 0 when all 16 are digits.
uint64_t NonDigits(uint64_t w) { return w & ((w << 1) | (w << 2)) & 0x8888888888888888ull; }

// x := x * 16^n (digits move up), x := x / 16^n (digits move down; low ones are dropped).
void ShiftUp(uint64_t* w, int words, int n) {
  const int whole = n / 16, bits = n % 16 * 4;
  for (int i = words - 1; i >= 0; --i) {
    uint64_t v = i >= whole ? w[i - whole] << bits : 0;
    if (bits && i > whole) v |= w[i - whole - 1] >> (64 - bits);
    w[i] = v;
  }
}

void ShiftDown(uint64_t* w, int words, int n) {
  const int whole = n / 16, bits = n % 16 * 4;
  for (int i = 0; i < words; ++i) {
    uint64_t v = i + whole < words ? w[i + whole] >> bits : 0;
    if (bits && i + whole + 1 < words) v |= w[i + whole + 1] << (64 - bits);
    w[i] = v;
  }
}

// The count of digits up to the highest non-zero one; 0 for zero.
int DigitCount(const uint64_t* w, int words) {
  for (int i = words - 1; i >= 0; --i)
    if (w[i]) return i * 16 + (67 - __builtin_clzll(w[i])) / 4;
  return 0;
}

// A record as packed digits; false for one the digit-by-digit routines must judge.
bool LoadPacked(const TBcd& b, TPackedNum& x) {
  const int prec = b.Precision;
  if (prec > MaxFMTBcdDigits) return false;
  for (int i = 0; i < 4; ++i) x.W[3 - i] = LoadBE64(b.Fraction + 8 * i);
  x.W[4] = 0;
  ShiftDown256(x.W, (MaxFMTBcdDigits - prec) * 4);  // the halves after the last digit go
  if (NonDigits(x.W[0]) | NonDigits(x.W[1]) | NonDigits(x.W[2]) | NonDigits(x.W[3])) return false;
  x.Places = b.SignSpecialPlaces & 0x3F;
  x.Negative = (b.SignSpecialPlaces & 0x80) != 0;
  return true;
}

// Writes x as Pack does (integer digits without leading zeros, then every place; a zero has no
// sign); false when that takes more than 64 digits or 63 places (Pack rounds then).
bool StorePacked(const TPackedNum& x, TBcd& out) {
  if (x.W[4] != 0) return false;
  const int digits = DigitCount(x.W, 4);
  const int prec = std::max(digits, x.Places);
  if (prec > MaxFMTBcdDigits || x.Places >= MaxFMTBcdFractionSize) return false;
  uint64_t w[4] = {x.W[0], x.W[1], x.W[2], x.W[3]};
  ShiftUp256(w, (MaxFMTBcdDigits - prec) * 4);
  for (int i = 0; i < 4; ++i) StoreBE64(out.Fraction + 8 * i, w[3 - i]);
  out.Precision = static_cast<uint8_t>(std::max(prec, 1));
  out.SignSpecialPlaces = static_cast<uint8_t>(x.Places | (x.Negative && digits > 0 ? 0x80 : 0));
  return true;
}

// a + b + carry on 16 digits; carry becomes the carry out of the top digit.
uint64_t AddDigits(uint64_t a, uint64_t b, uint64_t& carry) {
  const uint64_t t1 = a + CSixes;
  const uint64_t t2 = t1 + b;
  const uint64_t sum = t2 + carry;
  const uint64_t out = (t2 < t1) | (sum < t2);
  // Bit i of t1 ^ b ^ sum is the carry into bit i: a digit carried out when its next one got a
  // carry. The digits that did not still hold their 6.
  const uint64_t carried = (((t1 ^ b ^ sum) >> 4) & 0x0111111111111111ull) | (out << 60);
  carry = out;
  return sum - (~carried & 0x1111111111111111ull) * 6;
}

// a := a + b, or a := a - b for a >= b (adding the nines' complement and one).
void AddPacked(uint64_t* a, const uint64_t* b, int words, bool subtract) {
  uint64_t carry = subtract ? 1 : 0;
  for (int i = 0; i < words; ++i) a[i] = AddDigits(a[i], subtract ? CNines - b[i] : b[i], carry);
}

int ComparePacked(const uint64_t* a, const uint64_t* b, int words) {
  for (int i = words - 1; i >= 0; --i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Adds b (negated with `negateB`) to a, both loaded. False when the digits outgrow the words.
bool AddSignedPacked(TPackedNum& a, TPackedNum& b, bool negateB) {
  // Aligned on their places both must leave the 64th digit free for a carry.
  const int places = std::max(a.Places, b.Places);
  const int aUp = places - a.Places, bUp = places - b.Places;
  if (DigitCount(a.W, 4) + aUp >= MaxFMTBcdDigits || DigitCount(b.W, 4) + bUp >= MaxFMTBcdDigits) return false;
  if (aUp) ShiftUp256(a.W, 4 * aUp);
  if (bUp) ShiftUp256(b.W, 4 * bUp);
  a.Places = places;
  const bool bNeg = b.Negative != negateB;
  if (a.Negative == bNeg) {
    AddPacked(a.W, b.W, 4, false);
  } else if (ComparePacked(a.W, b.W, 4) >= 0) {
    AddPacked(a.W, b.W, 4, true);
  } else {
    AddPacked(b.W, a.W, 4, true);
    std::copy(b.W, b.W + 4, a.W);
    a.Negative = bNeg;
  }
  return true;
}

bool AddFast(const TBcd& a, const TBcd& b, bool negateB, TBcd& out) {
  TPackedNum x, y;
  return LoadPacked(a, x) && LoadPacked(b, y) && AddSignedPacked(x, y, negateB) && StorePacked(x, out);
}

// Packed words and base-10^8 limbs (least significant first), two limbs to a word.
constexpr uint64_t CLimb = 100000000;

void ToLimbs(const uint64_t* w, int words, uint64_t* limbs) {
  for (int i = 0; i < words; ++i) {
    uint64_t v = w[i];
    v = (v & 0x0F0F0F0F0F0F0F0Full) + ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) * 10;     // 2-digit bytes
    v = (v & 0x00FF00FF00FF00FFull) + ((v >> 8) & 0x00FF00FF00FF00FFull) * 100;    // 4-digit halves
    v = (v & 0x0000FFFF0000FFFFull) + ((v >> 16) & 0x0000FFFF0000FFFFull) * 10000;  // 8-digit words
    limbs[2 * i] = v & 0xFFFFFFFFu;
    limbs[2 * i + 1] = v >> 32;
  }
}

constexpr std::array<uint8_t, 100> CPackedPairs = [] {
  std::array<uint8_t, 100> t{};
  for (int i = 0; i < 100; ++i) t[i] = static_cast<uint8_t>((i / 10) << 4 | i % 10);
  return t;
}();

uint64_t PackLimb(uint64_t v) {  // v < 10^8: 8 packed digits
  const uint64_t high = v / 10000, low = v % 10000;
  return uint64_t{CPackedPairs[high / 100]} << 24 | uint64_t{CPackedPairs[high % 100]} << 16 |
         uint64_t{CPackedPairs[low / 100]} << 8 | CPackedPairs[low % 100];
}

uint64_t PackWord(uint64_t v) {  // v < 10^16: 16 packed digits
  return PackLimb(v / CLimb) << 32 | PackLimb(v % CLimb);
}

bool MultiplyFast(const TBcd& a, const TBcd& b, TBcd& out) {
  TPackedNum x, y;
  if (!LoadPacked(a, x) || !LoadPacked(b, y)) return false;
  const int xl = (DigitCount(x.W, 4) + 7) / 8, yl = (DigitCount(y.W, 4) + 7) / 8;
  uint64_t xa[8], ya[8], col[17] = {};
  ToLimbs(x.W, 4, xa);
  ToLimbs(y.W, 4, ya);
  // Products below 10^16, at most 8 to a column: below 2^63.
  for (int i = 0; i < xl; ++i)
    for (int j = 0; j < yl; ++j) col[i + j] += xa[i] * ya[j];
  // The product has at most 128 digits; beyond 80 it cannot be stored unrounded anyway.
  if (xl + yl > 2 * CWords) return false;
  TPackedNum r;
  uint64_t carry = 0;
  for (int k = 0; k < 2 * CWords; k += 2) {
    const uint64_t lo = col[k] + carry;
    const uint64_t hi = col[k + 1] + lo / CLimb;
    carry = hi / CLimb;
    r.W[k / 2] = PackLimb(hi % CLimb) << 32 | PackLimb(lo % CLimb);
  }
  r.Places = x.Places + y.Places;
  r.Negative = x.Negative != y.Negative;
  return StorePacked(r, out);
}

// (hi * 2^64 + lo) / d with its remainder; hi < d.
uint64_t Divide128(uint64_t hi, uint64_t lo, uint64_t d, uint64_t& rem) {
#if defined(__x86_64__)
  uint64_t q;
  asm("divq %4" : "=a"(q), "=d"(rem) : "a"(lo), "d"(hi), "rm"(d));
  return q;
#else
  const unsigned __int128 n = static_cast<unsigned __int128>(hi) << 64 | lo;
  rem = static_cast<uint64_t>(n % d);
  return static_cast<uint64_t>(n / d);
#endif
}

bool DivideFast(const TBcd& a, const TBcd& b, TBcd& out) {
  TPackedNum x, y;
  if (!LoadPacked(a, x) || !LoadPacked(b, y)) return false;
  const int xDigits = DigitCount(x.W, 4), yDigits = DigitCount(y.W, 4);
  if (yDigits == 0 || yDigits > 19) return false;
  uint64_t yl[8];
  ToLimbs(y.W, 2, yl);
  const uint64_t divisor = (yl[3] * CLimb + yl[2]) * CLimb * CLimb + yl[1] * CLimb + yl[0];
  // As the digit-by-digit division: integer digits of the quotient at most qInt, q places (one
  // more computed for the rounding), the dividend scaled to N = X * 10^shift (cut when shift < 0).
  const int qInt = std::max((xDigits ? xDigits - x.Places : -x.Places) - (yDigits - y.Places) + 1, 0);
  const int q = std::clamp(MaxFMTBcdDigits - qInt, 0, MaxFMTBcdFractionSize - 1);
  const int shift = q + 1 + y.Places - x.Places;
  uint64_t n[CLongWords] = {x.W[0], x.W[1], x.W[2], x.W[3]};
  if (shift >= 0) {
    if ((xDigits + shift + 15) / 16 > CLongWords) return false;
    ShiftUp(n, CLongWords, shift);
  } else {
    ShiftDown(n, CLongWords, -shift);
  }
  // Long division, 16 digits at a time: the quotient's digits stand where the dividend's do.
  uint64_t quotient[CLongWords + 1] = {};
  uint64_t rem = 0;
  for (int i = (DigitCount(n, CLongWords) + 15) / 16 - 1; i >= 0; --i) {
    uint64_t chunk[2];
    ToLimbs(&n[i], 1, chunk);
    const U128 cur = U128{rem} * (CLimb * CLimb) + chunk[1] * CLimb + chunk[0];
    quotient[i] = PackWord(Divide128(static_cast<uint64_t>(cur >> 64), static_cast<uint64_t>(cur), divisor, rem));
  }
  // The last digit rounds the rest half up; then the fraction loses its trailing zeros.
  const uint64_t last = quotient[0] & 0xF;
  ShiftDown(quotient, CLongWords, 1);
  if (last >= 5) {
    uint64_t carry = 1;
    for (int i = 0; i < CLongWords && carry; ++i) quotient[i] = AddDigits(quotient[i], 0, carry);
  }
  int zeros = 0;
  while (zeros < q && ((quotient[zeros / 16] >> (zeros % 16 * 4)) & 0xF) == 0) ++zeros;
  ShiftDown(quotient, CLongWords, zeros);
  if (DigitCount(quotient, CLongWords) > 16 * CWords) return false;
  TPackedNum r;
  std::copy(quotient, quotient + CWords, r.W);
  r.Places = q - zeros;
  r.Negative = x.Negative != y.Negative;
  return StorePacked(r, out);
}

}  // namespace

void BcdAdd(const TBcd& a, const TBcd& b, TBcd& out) {
  if (!AddFast(a, b, false, out)) BcdAddDigitwise(a, b, out);
}

void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& out) {
  if (!AddFast(a, b, true, out)) BcdSubtractDigitwise(a, b, out);
}

void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& out) {
  if (!MultiplyFast(a, b, out)) BcdMultiplyDigitwise(a, b, out);
}

void BcdDivide(const TBcd& a, const TBcd& b, TBcd& out) {
  if (!DivideFast(a, b, out)) BcdDivideDigitwise(a, b, out);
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
  StoreDigits(n, out);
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
