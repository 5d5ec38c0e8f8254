// Variant: a tagged value with the VARTYPE codes that stored data uses, one-dimensional arrays,
// by-reference values and registered custom types. A variant is 16 bytes. Scalars copy as raw
// bytes; strings and arrays share a reference-counted buffer that is copied on the first write,
// so copying any variant is cheap and moving is free.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "RtlExcept.h"
#include "RtlIntf.h"
#include "RtlLocale.h"
#include "RtlTypes.h"

namespace Quonix {

using TVarType = uint16_t;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varString = 0x0100;   // AnsiString (UTF-8)
constexpr TVarType varUString = 0x0102;  // String (UTF-16)
constexpr TVarType varFirstCustom = 0x010F;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

QX_ENUM(TVariantRelationship, vrEqual, vrLessThan, vrGreaterThan, vrNotEqual)
QX_ENUM(TVarCompareResult, crLessThan, crEqual, crGreaterThan)
QX_ENUM(TVarOp, opAdd, opSubtract, opMultiply, opDivide, opIntDivide, opModulus, opNegate, opNot, opCompare)

class Variant;
class TCustomVariantType;

namespace detail {
// A reference-counted payload shared between copies of a variant.
struct TVarBox {
  std::atomic<int32_t> Refs{1};
  virtual ~TVarBox() = default;
  void AddRef() { Refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  bool Shared() const { return Refs.load(std::memory_order_acquire) > 1; }
};
struct TVarArrayBox;
}  // namespace detail

class Variant {
 public:
  Variant() noexcept { FData.U64 = 0; }
  static Variant Unassigned() { return Variant(); }
  static Variant Null() { return Variant(TTag{}, varNull); }

  Variant(bool v) : Variant(TTag{}, varBoolean) { FData.Bool = v; }
  Variant(int8_t v) : Variant(TTag{}, varShortInt) { FData.I8 = v; }
  Variant(uint8_t v) : Variant(TTag{}, varByte) { FData.U8 = v; }
  Variant(int16_t v) : Variant(TTag{}, varSmallint) { FData.I16 = v; }
  Variant(uint16_t v) : Variant(TTag{}, varWord) { FData.U16 = v; }
  Variant(int32_t v) : Variant(TTag{}, varInteger) { FData.I32 = v; }
  Variant(uint32_t v) : Variant(TTag{}, varLongWord) { FData.U32 = v; }
  Variant(long v) : Variant(TTag{}, varInt64) { FData.I64 = v; }
  Variant(long long v) : Variant(TTag{}, varInt64) { FData.I64 = v; }
  Variant(unsigned long v) : Variant(TTag{}, varUInt64) { FData.U64 = v; }
  Variant(unsigned long long v) : Variant(TTag{}, varUInt64) { FData.U64 = v; }
  Variant(float v) : Variant(TTag{}, varSingle) { FData.F32 = v; }
  Variant(double v) : Variant(TTag{}, varDouble) { FData.F64 = v; }
  Variant(Currency v) : Variant(TTag{}, varCurrency) { FData.I64 = v.Value; }
  Variant(TDateTime v) : Variant(TTag{}, varDate) { FData.F64 = v.Value; }
  Variant(const String& v);
  Variant(String&& v);
  Variant(const char16_t* v) : Variant(String(v ? v : u"")) {}
  Variant(StringView v) : Variant(String(v)) {}
  Variant(const AnsiString& v);
  Variant(const char* v) : Variant(AnsiString(v ? v : "")) {}
  Variant(IInterface* v);  // varUnknown
  template <class I>
  Variant(const IPtr<I>& v) : Variant(static_cast<IInterface*>(v.Get())) {}
  // No silent conversions of other pointers (to bool) or of plain char.
  Variant(const void*) = delete;
  Variant(char) = delete;

  // A reference to a variable of the base type (String* for varOleStr/varUString, AnsiString*
  // for varString, Variant* for varVariant). Copies take the referenced value.
  static Variant ByRef(TVarType baseType, void* ref);

  Variant(const Variant& o) : FType(o.FType), FKind(o.FKind), FData(o.FData) {
    if (FKind != kPlain) CopySlow(o);
  }
  Variant(Variant&& o) noexcept : FType(o.FType), FKind(o.FKind), FData(o.FData) {
    o.FType = varEmpty;
    o.FKind = kPlain;
  }
  Variant& operator=(const Variant& o) {
    if (this != &o) {
      Variant t(o);
      Swap(t);
    }
    return *this;
  }
  Variant& operator=(Variant&& o) noexcept {
    Variant t(std::move(o));
    Swap(t);
    return *this;
  }
  ~Variant() {
    if (FKind != kPlain) ClearSlow();
  }
  void Swap(Variant& o) noexcept {
    std::swap(FType, o.FType);
    std::swap(FKind, o.FKind);
    std::swap(FData, o.FData);
  }
  void Clear() {
    if (FKind != kPlain) ClearSlow();
    FType = varEmpty;
    FKind = kPlain;
  }

  TVarType VarType() const { return FType; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsNull() const { return FType == varNull; }

  // Converting accessors, with the rules of VarAsType. A kind that cannot convert raises
  // EVariantTypeCastError, text that is not a number EConvertError, a value out of range
  // EVariantOverflowError. The integer and float forms read a plain number of a fitting kind
  // inline (defined below, beside VarAsType, whose rules they share).
  bool AsBoolean() const;
  inline int32_t AsInteger() const;
  inline int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  inline double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  String AsString() const;
  AnsiString AsAnsiString() const;
  IInterface* AsInterface() const;  // not counted; valid while the variant holds it

  // Direct access without conversion (the type must match; QX_ASSERT otherwise).
  const String& StrRef() const;    // varOleStr, varUString
  String& MutableStr();            // unshares the buffer; pointers stay valid until the next change
  const AnsiString& AnsiRef() const;  // varString
  AnsiString& MutableAnsi();
  int64_t RawInt64() const { return FData.I64; }
  double RawDouble() const { return FData.F64; }

  // For custom variant types: the payload the type manages. SetCustom takes over `data` (the
  // variant must be Empty); the type's Clear releases it.
  void* CustomData() const { return FData.Ptr; }
  void SetCustom(TVarType type, void* data);

 private:
  friend struct VariantAccess;
  enum : uint8_t { kPlain, kBox, kIntf, kCustom, kByRef };
  struct TTag {};
  Variant(TTag, TVarType t) : FType(t) { FData.U64 = 0; }
  void CopySlow(const Variant& o);
  void ClearSlow();

  TVarType FType = varEmpty;
  uint8_t FKind = kPlain;
  union TPayload {
    bool Bool;
    int8_t I8;
    uint8_t U8;
    int16_t I16;
    uint16_t U16;
    int32_t I32;
    uint32_t U32;
    int64_t I64;
    uint64_t U64;
    float F32;
    double F64;
    void* Ptr;
    detail::TVarBox* Box;
    IInterface* Intf;
  } FData;
};
static_assert(sizeof(Variant) == 16);

using TVariantArray = std::vector<Variant>;

// ---------------------------------------------------------------------------------------------
// Type tests and conversions

inline TVarType VarType(const Variant& v) { return v.VarType(); }
bool VarIsNull(const Variant& v);
bool VarIsEmpty(const Variant& v);
// Empty, a null interface, or a custom value its type calls clear.
bool VarIsClear(const Variant& v);
bool VarIsArray(const Variant& v);
bool VarIsStr(const Variant& v);
bool VarIsOrdinal(const Variant& v);  // integers and Boolean
bool VarIsFloat(const Variant& v);    // single, double, currency
bool VarIsNumeric(const Variant& v);
bool VarIsType(const Variant& v, TVarType type);
bool VarIsType(const Variant& v, std::initializer_list<TVarType> types);
// "Integer", "UnicodeString", "Array Byte", a custom type's name, ...
String VarTypeAsText(TVarType type);

namespace detail {

// Integers up to 64 bits (signed) and floats held in the variant itself (not by reference):
// casts, comparisons and arithmetic of these take a short way before the general dispatch,
// which gives them the same results. Read from the payload's low bytes, as the variant keeps them.
enum class TPlainNumber : uint8_t { None, Int32, Int64, Float };
static_assert(std::endian::native == std::endian::little);

inline TPlainNumber PlainNumber(const Variant& v, int64_t& i, double& f) {
  const auto raw = static_cast<uint64_t>(v.RawInt64());
  switch (v.VarType()) {
    case varSmallint: i = static_cast<int16_t>(raw); return TPlainNumber::Int32;
    case varInteger: i = static_cast<int32_t>(raw); return TPlainNumber::Int32;
    case varShortInt: i = static_cast<int8_t>(raw); return TPlainNumber::Int32;
    case varByte: i = static_cast<uint8_t>(raw); return TPlainNumber::Int32;
    case varWord: i = static_cast<uint16_t>(raw); return TPlainNumber::Int32;
    case varLongWord: i = static_cast<uint32_t>(raw); return TPlainNumber::Int64;
    case varInt64: i = static_cast<int64_t>(raw); return TPlainNumber::Int64;
    case varSingle: f = std::bit_cast<float>(static_cast<uint32_t>(raw)); return TPlainNumber::Float;
    case varDouble: f = v.RawDouble(); return TPlainNumber::Float;
    default: return TPlainNumber::None;
  }
}

Variant VarAsTypeGeneral(const Variant& v, TVarType type);

}  // namespace detail

// Numbers to text and back use the thread's FormatSettings(); Booleans are "True"/"False"
// (True is -1 as a number); dates go through DateTimeToStr/StrToDateTime.
inline Variant VarAsType(const Variant& v, TVarType type) {
  int64_t i = 0;
  double f = 0;
  const detail::TPlainNumber kind = detail::PlainNumber(v, i, f);
  if (kind == detail::TPlainNumber::Int32 || kind == detail::TPlainNumber::Int64) {
    if (type == varInt64) return Variant(i);
    if (type == varDouble) return Variant(static_cast<double>(i));
    if (type == varInteger && i >= INT32_MIN && i <= INT32_MAX) return Variant(static_cast<int32_t>(i));
  } else if (kind == detail::TPlainNumber::Float && type == varDouble) {
    return Variant(f);
  }
  return detail::VarAsTypeGeneral(v, type);  // also raises the overflow of a cast to varInteger
}

// Row reads and expression results ask these for every value: a plain number takes VarAsType's
// short way without making a variant of the result.
inline int32_t Variant::AsInteger() const {
  int64_t i = 0;
  double f = 0;
  const detail::TPlainNumber kind = detail::PlainNumber(*this, i, f);
  if (kind == detail::TPlainNumber::Int32 || (kind == detail::TPlainNumber::Int64 && i >= INT32_MIN && i <= INT32_MAX))
    return static_cast<int32_t>(i);
  return detail::VarAsTypeGeneral(*this, varInteger).FData.I32;
}
inline int64_t Variant::AsInt64() const {
  int64_t i = 0;
  double f = 0;
  const detail::TPlainNumber kind = detail::PlainNumber(*this, i, f);
  if (kind == detail::TPlainNumber::Int32 || kind == detail::TPlainNumber::Int64) return i;
  return detail::VarAsTypeGeneral(*this, varInt64).FData.I64;
}
inline double Variant::AsDouble() const {
  int64_t i = 0;
  double f = 0;
  switch (detail::PlainNumber(*this, i, f)) {
    case detail::TPlainNumber::Int32: case detail::TPlainNumber::Int64: return static_cast<double>(i);
    case detail::TPlainNumber::Float: return f;
    default: return detail::VarAsTypeGeneral(*this, varDouble).FData.F64;
  }
}
void VarCast(Variant& dest, const Variant& source, TVarType type);
String VarToStr(const Variant& v);  // Null gives ""
// With explicit settings for numbers and dates (custom types use the thread's settings).
String VarToStr(const Variant& v, const TFormatSettings& fs);
String VarToStrDef(const Variant& v, const String& def);  // Null gives def
inline String VarToWideStr(const Variant& v) { return VarToStr(v); }

// ---------------------------------------------------------------------------------------------
// Comparison and arithmetic

namespace detail {
TVariantRelationship VarCompareValueGeneral(const Variant& a, const Variant& b);
}  // namespace detail

// Null equals Null and sorts below every value; a number and a string compare numerically when
// the string reads as a number; arrays and interfaces only compare for equality (vrNotEqual).
// Kinds that cannot be compared raise EVariantInvalidOpError.
inline TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  using detail::TPlainNumber;
  int64_t ia = 0, ib = 0;
  double fa = 0, fb = 0;
  const TPlainNumber ka = detail::PlainNumber(a, ia, fa), kb = detail::PlainNumber(b, ib, fb);
  if (ka != TPlainNumber::None && kb != TPlainNumber::None) {
    auto rel = [](auto x, auto y) {
      return x < y ? TVariantRelationship::vrLessThan : y < x ? TVariantRelationship::vrGreaterThan : TVariantRelationship::vrEqual;
    };
    if (ka != TPlainNumber::Float && kb != TPlainNumber::Float) return rel(ia, ib);
    // The general way compares in long double, where every such value is exact; an integer of
    // up to 53 bits is exact in a double already.
    constexpr int64_t exact = int64_t{1} << 53;
    if ((ka == TPlainNumber::Float || (ia >= -exact && ia <= exact)) &&
        (kb == TPlainNumber::Float || (ib >= -exact && ib <= exact))) {
      const double x = ka == TPlainNumber::Float ? fa : static_cast<double>(ia);
      const double y = kb == TPlainNumber::Float ? fb : static_cast<double>(ib);
      if (x != x || y != y) return TVariantRelationship::vrNotEqual;  // NaN
      return rel(x, y);
    }
  }
  return detail::VarCompareValueGeneral(a, b);
}
// Equal kinds of value and equal values; never raises. Empty differs from 0, Null from Empty.
bool VarSameValue(const Variant& a, const Variant& b);
inline bool operator==(const Variant& a, const Variant& b) { return VarSameValue(a, b); }

// Null in, Null out. The result has the wider operand kind (int32 < int64 < Currency < double;
// int32 results that overflow widen to int64); "/" on integers gives a double; date +/- number
// gives a date; string + string concatenates. Custom types take part through their hooks.
// Overflow raises EVariantOverflowError, division by zero EZeroDivide (EDivByZero for div/mod).
Variant VarOp(const Variant& a, const Variant& b, TVarOp op);
Variant VarNeg(const Variant& a);
Variant VarNot(const Variant& a);
inline Variant operator+(const Variant& a, const Variant& b) { return VarOp(a, b, TVarOp::opAdd); }
inline Variant operator-(const Variant& a, const Variant& b) { return VarOp(a, b, TVarOp::opSubtract); }
inline Variant operator*(const Variant& a, const Variant& b) { return VarOp(a, b, TVarOp::opMultiply); }
inline Variant operator/(const Variant& a, const Variant& b) { return VarOp(a, b, TVarOp::opDivide); }
inline Variant operator-(const Variant& a) { return VarNeg(a); }
inline Variant VarDiv(const Variant& a, const Variant& b) { return VarOp(a, b, TVarOp::opIntDivide); }
inline Variant VarMod(const Variant& a, const Variant& b) { return VarOp(a, b, TVarOp::opModulus); }

// ---------------------------------------------------------------------------------------------
// Arrays (one dimension). Elements of a typed array keep the element type; an array of
// varVariant holds any values. Bad indexes raise EVariantBadIndexError.

Variant VarArrayCreate(std::initializer_list<int> bounds, TVarType elementType);
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(const TVariantArray& values);
int VarArrayDimCount(const Variant& v);
int VarArrayLowBound(const Variant& v, int dim);
int VarArrayHighBound(const Variant& v, int dim);
Variant VarArrayGet(const Variant& v, int index);
void VarArrayPut(Variant& v, const Variant& value, int index);
void VarArrayRedim(Variant& v, int highBound);
// The element storage (uint8_t* for an array of bytes, Variant* otherwise), unshared first.
void* VarArrayLock(Variant& v);
inline void VarArrayUnlock(Variant&) {}
Variant VarArrayFromBytes(const void* data, size_t size);
inline Variant VarArrayFromBytes(const TBytes& b) { return VarArrayFromBytes(b.data(), b.size()); }
// An array of bytes as bytes; other arrays element by element as bytes.
TBytes VarArrayToBytes(const Variant& v);

// ---------------------------------------------------------------------------------------------
// Custom variant types. A registered type gets a code from 0x010F upward, in registration order;
// persist the type's name, never its code.

class TCustomVariantType : public TObject {
  QX_CLASS(TCustomVariantType, TObject)
 public:
  TVarType GetVarType() const { return FVarType; }
  virtual String GetName() const = 0;

  virtual bool IsClear(const Variant& v) const;
  // Releases v's payload (the variant is reset by the caller).
  virtual void Clear(Variant& v) const = 0;
  // dest is Empty; with `indirect` the source was a by-reference value.
  virtual void Copy(Variant& dest, const Variant& source, bool indirect) const = 0;
  // Makes dest (Empty) a value of this type from a source of another type.
  virtual void Cast(Variant& dest, const Variant& source) const;
  // Makes dest (Empty) a value of `type` from a source of this type.
  virtual void CastTo(Variant& dest, const Variant& source, TVarType type) const;
  // left (of this type) := left op right, right already promoted.
  virtual void BinaryOp(Variant& left, const Variant& right, TVarOp op) const;
  virtual void UnaryOp(Variant& right, TVarOp op) const;
  virtual void Compare(const Variant& left, const Variant& right, TVarCompareResult& rel) const;
  virtual bool CompareOp(const Variant& left, const Variant& right, TVarOp op) const;
  // The type the other operand must have for op; false refuses the operation.
  virtual bool LeftPromotion(const Variant& v, TVarOp op, TVarType& required) const;
  virtual bool RightPromotion(const Variant& v, TVarOp op, TVarType& required) const;

 protected:
  [[noreturn]] void RaiseCastError(TVarType from, TVarType to) const;
  [[noreturn]] void RaiseInvalidOp() const;

 private:
  friend TVarType RegisterCustomVariantType(std::unique_ptr<TCustomVariantType> type);
  TVarType FVarType = 0;
};

// A type whose values have properties by name.
class TPublishableVariantType : public TCustomVariantType {
  QX_CLASS(TPublishableVariantType, TCustomVariantType)
 public:
  virtual bool GetProperty(Variant& dest, const Variant& v, const String& name) const = 0;
  virtual bool SetProperty(Variant& v, const String& name, const Variant& value) const = 0;
};

TVarType RegisterCustomVariantType(std::unique_ptr<TCustomVariantType> type);
void UnregisterCustomVariantType(TVarType code);
TCustomVariantType* FindCustomVariantType(TVarType code);  // nullptr when unknown
TCustomVariantType* FindCustomVariantType(const String& name);
// Property access on values of publishable types; EVariantInvalidOpError otherwise or for an
// unknown property.
Variant VarGetProperty(const Variant& v, const String& name);
void VarSetProperty(Variant& v, const String& name, const Variant& value);

// Errors with the class library's texts.
[[noreturn]] void VarCastError(TVarType from, TVarType to);
[[noreturn]] void VarInvalidOp();
[[noreturn]] void VarOverflowError(TVarType from, TVarType to);

}  // namespace Quonix
