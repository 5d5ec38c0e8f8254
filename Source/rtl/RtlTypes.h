// Basic value types of the platform layer: strings, bytes, fixed value records, GUIDs,
// enumeration name tables and bit sets over enumerations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Quonix {

// Text is UTF-16 so that character positions and lengths mean what the system's texts say.
using String = std::u16string;
using StringView = std::u16string_view;
using WideChar = char16_t;
// "ANSI" text: the locale's charset, which is UTF-8 on every supported system.
using AnsiString = std::string;
using RawByteString = std::string;
using TBytes = std::vector<uint8_t>;
using Extended = long double;
using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

// Days since 1899-12-30 with the time of day as the fraction. A distinct type, so that a
// variant made from it is a date (code 7) and not a double.
struct TDateTime {
  double Value = 0.0;
  constexpr TDateTime() = default;
  constexpr TDateTime(double v) : Value(v) {}
  constexpr operator double() const { return Value; }
};

// Fixed point: the value times 10 000 in a 64-bit integer.
struct Currency {
  int64_t Value = 0;  // scaled by 10 000
  static constexpr int64_t Scale = 10000;
  static constexpr Currency FromRaw(int64_t raw) { Currency c; c.Value = raw; return c; }
  friend constexpr bool operator==(Currency a, Currency b) { return a.Value == b.Value; }
  friend constexpr auto operator<=>(Currency a, Currency b) { return a.Value <=> b.Value; }
};

// The 34-byte BCD record: precision (digits), sign-and-places byte (bit 7 negative, bit 6 special,
// bits 0-5 decimal places) and 32 bytes of packed digits, the first in the high half of byte 0.
struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34);

// Date as days since 0001-01-01 plus one, and milliseconds since midnight.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};
static_assert(sizeof(TTimeStamp) == 8);

struct TSQLTimeStamp {
  int16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint32_t Fractions = 0;  // milliseconds
};
static_assert(sizeof(TSQLTimeStamp) == 16);

// GUID in native (little-endian) field order, 16 bytes.
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  friend constexpr bool operator==(const TGUID& a, const TGUID& b) {
    if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.D4[i] != b.D4[i]) return false;
    return true;
  }
  friend constexpr bool operator<(const TGUID& a, const TGUID& b) {
    if (a.D1 != b.D1) return a.D1 < b.D1;
    if (a.D2 != b.D2) return a.D2 < b.D2;
    if (a.D3 != b.D3) return a.D3 < b.D3;
    for (int i = 0; i < 8; ++i)
      if (a.D4[i] != b.D4[i]) return a.D4[i] < b.D4[i];
    return false;
  }
};
static_assert(sizeof(TGUID) == 16);

namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr uint64_t HexField(const char* s, int n, bool& ok) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) {
    int d = HexDigit(s[i]);
    if (d < 0) ok = false;
    v = (v << 4) | static_cast<uint64_t>(d < 0 ? 0 : d);
  }
  return v;
}
}  // namespace detail

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional) at compile time; an
// interface identifier is declared as QXGuid("{...}"). Malformed text fails the constant evaluation.
constexpr TGUID QXGuid(const char* s) {
  bool ok = true;
  if (*s == '{') ++s;
  TGUID g;
  g.D1 = static_cast<uint32_t>(detail::HexField(s, 8, ok));
  if (s[8] != '-') ok = false;
  g.D2 = static_cast<uint16_t>(detail::HexField(s + 9, 4, ok));
  if (s[13] != '-') ok = false;
  g.D3 = static_cast<uint16_t>(detail::HexField(s + 14, 4, ok));
  if (s[18] != '-') ok = false;
  g.D4[0] = static_cast<uint8_t>(detail::HexField(s + 19, 2, ok));
  g.D4[1] = static_cast<uint8_t>(detail::HexField(s + 21, 2, ok));
  if (s[23] != '-') ok = false;
  for (int i = 0; i < 6; ++i) g.D4[2 + i] = static_cast<uint8_t>(detail::HexField(s + 24 + 2 * i, 2, ok));
  if (!ok) throw "malformed GUID literal";  // not a constant expression: compile error
  return g;
}

constexpr TGUID GUID_NULL{};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, 38 characters.
String GUIDToString(const TGUID& g);
// Accepts either case, braces required; raises EConvertError when malformed.
TGUID StringToGUID(const String& s);
bool TryStringToGUID(const String& s, TGUID& g);
inline bool IsEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }
// A new random (version 4) GUID.
TGUID CreateGUID();

// ---------------------------------------------------------------------------------------------
// Enumerations with name tables. QX_ENUM(TName, a, b, c) declares `enum class TName { a, b, c }`
// together with its value-name table (declared order), used by storage formats, option keys and
// listings that write enumeration values by name. Declare at namespace scope.

struct TEnumInfo {
  String TypeName;
  std::vector<String> Names;  // index = ordinal
  int Count() const { return static_cast<int>(Names.size()); }
};

TEnumInfo QXMakeEnumInfo(const char* typeName, const char* valueList);

namespace detail {
constexpr int CountEnumValues(const char* s) {
  int n = 1;
  for (; *s; ++s)
    if (*s == ',') ++n;
  return n;
}
}  // namespace detail

#define QX_ENUM(TName, ...)                                                                   \
  enum class TName { __VA_ARGS__ };                                                           \
  inline const ::Quonix::TEnumInfo& QXEnumInfoOf(TName) {                                     \
    static const ::Quonix::TEnumInfo info = ::Quonix::QXMakeEnumInfo(#TName, #__VA_ARGS__);   \
    return info;                                                                              \
  }                                                                                           \
  constexpr int QXEnumCountOf(TName) { return ::Quonix::detail::CountEnumValues(#__VA_ARGS__); }

template <class E>
concept QXEnumeration = std::is_enum_v<E> && requires(E e) { QXEnumInfoOf(e); };

template <class E>
constexpr int EnumCount() {
  return QXEnumCountOf(E{});
}

template <class E>
const TEnumInfo& TypeInfo() {
  return QXEnumInfoOf(E{});
}

template <class E>
constexpr int Ord(E e) {
  return static_cast<int>(e);
}

// The name of an ordinal; empty when the ordinal is out of range.
String GetEnumName(const TEnumInfo& info, int ord);
// The ordinal of a name, compared without regard to case; -1 when absent.
int GetEnumValue(const TEnumInfo& info, const String& name);

template <QXEnumeration E>
String GetEnumName(E e) {
  return GetEnumName(TypeInfo<E>(), Ord(e));
}
// Looks a value up by name; false when the name is unknown.
template <QXEnumeration E>
bool TryGetEnumValue(const String& name, E& out) {
  int v = GetEnumValue(TypeInfo<E>(), name);
  if (v < 0) return false;
  out = static_cast<E>(v);
  return true;
}

// ---------------------------------------------------------------------------------------------
// A set of enumeration values: a bit set by ordinal.
template <class E, int N = EnumCount<E>()>
class TQXSet {
  static constexpr int Words = (N + 63) / 64;
  uint64_t FBits[Words] = {};

  static constexpr void Check(E e) {
    if (static_cast<int>(e) < 0 || static_cast<int>(e) >= N) throw "enumeration value out of range";
  }

 public:
  using value_type = E;
  static constexpr int Capacity = N;

  constexpr TQXSet() = default;
  constexpr TQXSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }

  static constexpr TQXSet FromBits(uint64_t bits) {
    TQXSet s;
    s.FBits[0] = bits;
    return s;
  }
  constexpr uint64_t Bits() const { return FBits[0]; }

  constexpr TQXSet& Include(E e) {
    Check(e);
    FBits[Ord(e) / 64] |= (uint64_t{1} << (Ord(e) % 64));
    return *this;
  }
  constexpr TQXSet& Exclude(E e) {
    Check(e);
    FBits[Ord(e) / 64] &= ~(uint64_t{1} << (Ord(e) % 64));
    return *this;
  }
  constexpr bool Contains(E e) const {
    int o = Ord(e);
    if (o < 0 || o >= N) return false;
    return (FBits[o / 64] >> (o % 64)) & 1u;
  }
  constexpr bool Empty() const {
    for (uint64_t w : FBits)
      if (w) return false;
    return true;
  }
  constexpr int Count() const {
    int n = 0;
    for (uint64_t w : FBits) n += __builtin_popcountll(w);
    return n;
  }
  constexpr void Clear() {
    for (uint64_t& w : FBits) w = 0;
  }

  friend constexpr TQXSet operator+(TQXSet a, const TQXSet& b) {
    for (int i = 0; i < Words; ++i) a.FBits[i] |= b.FBits[i];
    return a;
  }
  friend constexpr TQXSet operator-(TQXSet a, const TQXSet& b) {
    for (int i = 0; i < Words; ++i) a.FBits[i] &= ~b.FBits[i];
    return a;
  }
  friend constexpr TQXSet operator*(TQXSet a, const TQXSet& b) {
    for (int i = 0; i < Words; ++i) a.FBits[i] &= b.FBits[i];
    return a;
  }
  friend constexpr TQXSet operator+(TQXSet a, E e) { return a.Include(e); }
  friend constexpr TQXSet operator-(TQXSet a, E e) { return a.Exclude(e); }
  constexpr TQXSet& operator+=(const TQXSet& b) { return *this = *this + b; }
  constexpr TQXSet& operator-=(const TQXSet& b) { return *this = *this - b; }
  constexpr TQXSet& operator*=(const TQXSet& b) { return *this = *this * b; }
  constexpr TQXSet& operator+=(E e) { return Include(e); }
  constexpr TQXSet& operator-=(E e) { return Exclude(e); }
  friend constexpr bool operator==(const TQXSet& a, const TQXSet& b) {
    for (int i = 0; i < Words; ++i)
      if (a.FBits[i] != b.FBits[i]) return false;
    return true;
  }
  // Subset test, as the "<=" of set types.
  constexpr bool SubsetOf(const TQXSet& b) const { return (*this - b).Empty(); }

  class iterator {
    const TQXSet* FSet;
    int FPos;
    constexpr void Skip() {
      while (FPos < N && !FSet->Contains(static_cast<E>(FPos))) ++FPos;
    }

   public:
    constexpr iterator(const TQXSet* s, int p) : FSet(s), FPos(p) { Skip(); }
    constexpr E operator*() const { return static_cast<E>(FPos); }
    constexpr iterator& operator++() {
      ++FPos;
      Skip();
      return *this;
    }
    constexpr bool operator!=(const iterator& o) const { return FPos != o.FPos; }
    constexpr bool operator==(const iterator& o) const { return FPos == o.FPos; }
  };
  constexpr iterator begin() const { return iterator(this, 0); }
  constexpr iterator end() const { return iterator(this, N); }
};

// "[a, b]" through the enumeration's name table.
template <QXEnumeration E>
String SetToString(const TQXSet<E>& s) {
  String r = u"[";
  bool first = true;
  for (E e : s) {
    if (!first) r += u", ";
    r += GetEnumName(e);
    first = false;
  }
  return r + u"]";
}

// Parses "[a, b]" (brackets optional, names without regard to case); false on an unknown name.
bool QXParseSetNames(const String& text, const TEnumInfo& info, std::vector<int>& ordinals);

template <QXEnumeration E>
bool TryStringToSet(const String& text, TQXSet<E>& out) {
  std::vector<int> ords;
  if (!QXParseSetNames(text, TypeInfo<E>(), ords)) return false;
  TQXSet<E> s;
  for (int o : ords) s.Include(static_cast<E>(o));
  out = s;
  return true;
}

}  // namespace Quonix
