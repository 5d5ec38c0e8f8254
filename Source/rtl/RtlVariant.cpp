/*
 * Stores, converts, compares and calculates with values whose type is known at run time. A variant
 * keeps small values in place and otherwise points to a counted box, an interface, the payload of
 * a custom type or a variable of the caller; its kind tells CopySlow and ClearSlow what must be
 * counted or released. The conversions, comparisons and operators first resolve a by-reference
 * operand with Direct, settle Null, and then turn either to a handler from the custom type
 * registry or to the built-in rules. Conversions meet in ConvertTo, operators in StdOp. Text and
 * arrays are copied on write, so code that changes a box must first make sure that it is not
 * shared.
 */
#include "RtlVariant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

#include "RtlConsts.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "RtlNumber.h"
#include "RtlString.h"

namespace Quonix {

namespace detail {
// Holds the text of both varUString and varOleStr, which is why a change between the two needs no
// more than a new type code.
struct TVarStrBox : TVarBox {
  String S;
};
// The bytes are read as UTF-8 whenever they are converted to a String.
struct TVarAnsiBox : TVarBox {
  AnsiString S;
};
// One-dimensional array. Elem decides which of the two containers is in use, so code that touches
// the elements must ask IsBytes first. Low is the index of the first element and may be other than
// 0.
struct TVarArrayBox : TVarBox {
  TVarType Elem = varVariant;
  int Low = 0;
  TVariantArray Items;  // every element type but bytes
  TBytes Bytes;         // an array of bytes
  bool IsBytes() const { return Elem == varByte; }
  int Count() const { return static_cast<int>(IsBytes() ? Bytes.size() : Items.size()); }
};
}  // namespace detail

using detail::TVarAnsiBox;
using detail::TVarArrayBox;
using detail::TVarStrBox;

// Raw access for the routines of this unit.
struct VariantAccess {
  static uint8_t Kind(const Variant& v) { return v.FKind; }
  static const Variant::TPayload& Data(const Variant& v) { return v.FData; }
  static Variant::TPayload& Data(Variant& v) { return v.FData; }
  static void Set(Variant& v, TVarType t, uint8_t kind, Variant::TPayload d) {
    v.Clear();
    v.FType = t;
    v.FKind = kind;
    v.FData = d;
  }
  // Changes the code alone, so both types must store their value in the same form, as the two
  // Unicode string types do and the two interface types.
  static void Retype(Variant& v, TVarType t) { v.FType = t; }
  // Takes over the reference the caller holds on box; no AddRef is done here.
  static Variant FromBox(TVarType t, detail::TVarBox* box) {
    Variant v;
    v.FType = t;
    v.FKind = Variant::kBox;
    v.FData.Box = box;
    return v;
  }
  static constexpr uint8_t kPlain = Variant::kPlain, kBox = Variant::kBox, kIntf = Variant::kIntf,
                           kCustom = Variant::kCustom, kByRef = Variant::kByRef;
};
using VA = VariantAccess;

// ---------------------------------------------------------------------------------------------
// Errors

void VarCastError(TVarType from, TVarType to) {
  throw EVariantTypeCastError(Format(SVarTypeCouldNotConvert, {VarTypeAsText(from), VarTypeAsText(to)}));
}
void VarInvalidOp() { throw EVariantInvalidOpError(String(SVarInvalidOp)); }
void VarOverflowError(TVarType from, TVarType to) {
  throw EVariantOverflowError(Format(SVarTypeConvertOverflow, {VarTypeAsText(from), VarTypeAsText(to)}));
}

namespace {

// Text that cannot be read raises EConvertError, not the cast error used for types that have no
// conversion between them.
[[noreturn]] void VarTextError(TVarType from, TVarType to) {
  throw EConvertError(Format(SVarTypeCouldNotConvert, {VarTypeAsText(from), VarTypeAsText(to)}));
}
[[noreturn]] void VarBadIndex() { throw EVariantBadIndexError(String(SVarArrayBounds)); }

// ---------------------------------------------------------------------------------------------
// Custom type registry: lock-free lookup by code, registration under a lock.

constexpr int KMaxCustom = varTypeMask - varFirstCustom + 1;

// Lookup reads Slots without the lock, while Next and Owned are touched under it. Next only grows,
// so a code is not given out twice, and Owned keeps an unregistered type object alive for threads
// that still hold its pointer.
struct TRegistry {
  std::mutex Lock;
  std::atomic<TCustomVariantType*> Slots[KMaxCustom] = {};
  int Next = 0;
  std::vector<std::unique_ptr<TCustomVariantType>> Owned;
  // Variants that outlive the registry at process exit find no type and leave their payload.
  ~TRegistry() {
    // The body runs before the members are destroyed, so no slot still points to a type object
    // when Owned frees it.
    for (auto& slot : Slots) slot.store(nullptr);
  }
};

TRegistry& Registry() {
  // Created on first use, which lets start-up code of other units register types whatever the
  // order of static construction.
  static TRegistry r;
  return r;
}

bool IsCustomType(TVarType t) { return t >= varFirstCustom && t <= varTypeMask; }

TCustomVariantType* HandlerOf(TVarType t) {
  // Null for a built-in type, so callers use this as test and lookup in one. A code with the array
  // or by-reference bit lies above varTypeMask and gives null as well.
  if (!IsCustomType(t)) return nullptr;
  // Pairs with the release store in RegisterCustomVariantType: whoever sees the pointer also sees
  // the type code written into the object before it.
  return Registry().Slots[t - varFirstCustom].load(std::memory_order_acquire);
}

TCustomVariantType* HandlerOrRaise(TVarType t) {
  TCustomVariantType* h = HandlerOf(t);
  // Reached when the code is in the custom range but its type is not registered, or no longer.
  if (!h) VarInvalidOp();
  return h;
}

bool IsStrType(TVarType t) { return t == varOleStr || t == varUString || t == varString; }


}  // namespace

// ---------------------------------------------------------------------------------------------
// Variant storage

Variant::Variant(const String& v) : Variant(TTag{}, varUString) {
  auto* b = new TVarStrBox;
  b->S = v;
  // The kind changes after the box exists. The delegated constructor has finished by then, so an
  // exception from the allocation runs the destructor, which must not find kBox without a box.
  FKind = kBox;
  FData.Box = b;
}

Variant::Variant(String&& v) : Variant(TTag{}, varUString) {
  auto* b = new TVarStrBox;
  b->S = std::move(v);
  FKind = kBox;
  FData.Box = b;
}

Variant::Variant(const AnsiString& v) : Variant(TTag{}, varString) {
  auto* b = new TVarAnsiBox;
  b->S = v;
  FKind = kBox;
  FData.Box = b;
}

Variant::Variant(IInterface* v) : Variant(TTag{}, varUnknown) {
  FKind = kIntf;
  FData.Intf = v;
  // A null interface is a valid value and has nothing to count.
  if (v) v->_AddRef();
}

// Stores the bare address and owns nothing, so the variable must outlive the variant. A copy of
// the variant is not a reference: CopySlow reads the variable and stores its value at that moment.
Variant Variant::ByRef(TVarType baseType, void* ref) {
  QX_ASSERT(ref != nullptr);
  Variant v(TTag{}, static_cast<TVarType>((baseType & varTypeMask) | varByRef));
  v.FKind = kByRef;
  v.FData.Ptr = ref;
  return v;
}

namespace {

Variant Deref(const Variant& v) {
  void* p = VA::Data(v).Ptr;
  TVarType base = v.VarType() & varTypeMask;
  switch (base) {
    case varSmallint: return Variant(*static_cast<int16_t*>(p));
    case varInteger: return Variant(*static_cast<int32_t*>(p));
    case varSingle: return Variant(*static_cast<float*>(p));
    case varDouble: return Variant(*static_cast<double*>(p));
    case varCurrency: return Variant(*static_cast<Currency*>(p));
    case varDate: return Variant(*static_cast<TDateTime*>(p));
    case varBoolean: return Variant(*static_cast<bool*>(p));
    case varShortInt: return Variant(*static_cast<int8_t*>(p));
    case varByte: return Variant(*static_cast<uint8_t*>(p));
    case varWord: return Variant(*static_cast<uint16_t*>(p));
    case varLongWord: return Variant(*static_cast<uint32_t*>(p));
    case varInt64: return Variant(*static_cast<int64_t*>(p));
    case varUInt64: return Variant(*static_cast<uint64_t*>(p));
    case varString: return Variant(*static_cast<AnsiString*>(p));
    // If the variant referred to is itself by reference, copying it resolves that one too.
    case varVariant: return *static_cast<Variant*>(p);
    case varUnknown:
    case varDispatch: {
      // The value comes back as varUnknown even for varDispatch, as this constructor sets that
      // code. In the same way varOleStr below comes back as varUString.
      Variant r(*static_cast<IInterface**>(p));
      return r;
    }
    case varOleStr:
    case varUString: {
      Variant r(*static_cast<String*>(p));
      return r;
    }
    default: VarInvalidOp();
  }
}

}  // namespace

// On entry this variant already holds the raw fields of o, so a box or an interface needs nothing
// but its count raised. The other two kinds cannot share the raw fields and are built anew.
void Variant::CopySlow(const Variant& o) {
  switch (FKind) {
    case kBox: FData.Box->AddRef(); break;
    case kIntf:
      if (FData.Intf) FData.Intf->_AddRef();
      break;
    case kCustom: {
      // Reset to Empty first, because the handler's Copy ends in SetCustom, which clears this
      // variant and would otherwise release a payload it does not own. With no handler registered
      // the copy stays Empty.
      FType = varEmpty;
      FKind = kPlain;
      if (TCustomVariantType* h = HandlerOf(o.FType)) h->Copy(*this, o, false);
      break;
    }
    case kByRef: {
      // This variant is already Empty here, so after the swap d has nothing to release.
      FType = varEmpty;
      FKind = kPlain;
      Variant d = Deref(o);
      Swap(d);
      break;
    }
  }
}

void Variant::ClearSlow() {
  switch (FKind) {
    case kBox: FData.Box->Release(); break;
    case kIntf:
      if (FData.Intf) FData.Intf->_Release();
      break;
    case kCustom:
      // Without its type (unregistered at shut-down) the payload is left alone.
      if (TCustomVariantType* h = HandlerOf(FType)) h->Clear(*this);
      break;
    // A by-reference variant owns nothing that would have to be given back.
    default: break;
  }
  // With type and kind reset, clearing once more finds nothing to release.
  FType = varEmpty;
  FKind = kPlain;
}

// The old value is released first, and data is then taken over with the reference the caller has
// already counted for it.
void Variant::SetCustom(TVarType type, void* data) {
  Clear();
  FType = type;
  FKind = kCustom;
  FData.Ptr = data;
}

// The reference stays good while the box lives; assigning to or clearing the variant may end that.
const String& Variant::StrRef() const {
  QX_ASSERT(FKind == kBox && (FType == varUString || FType == varOleStr));
  return static_cast<TVarStrBox*>(FData.Box)->S;
}

String& Variant::MutableStr() {
  QX_ASSERT(FKind == kBox && (FType == varUString || FType == varOleStr));
  // Copy on write: if two variants share the text "ab", the one about to change gets its own box
  // and the other keeps "ab". An unshared box is changed in place.
  if (FData.Box->Shared()) {
    auto* b = new TVarStrBox;
    b->S = static_cast<TVarStrBox*>(FData.Box)->S;
    FData.Box->Release();
    FData.Box = b;
  }
  return static_cast<TVarStrBox*>(FData.Box)->S;
}

const AnsiString& Variant::AnsiRef() const {
  QX_ASSERT(FKind == kBox && FType == varString);
  return static_cast<TVarAnsiBox*>(FData.Box)->S;
}

AnsiString& Variant::MutableAnsi() {
  QX_ASSERT(FKind == kBox && FType == varString);
  // Unshares in the same way as MutableStr.
  if (FData.Box->Shared()) {
    auto* b = new TVarAnsiBox;
    b->S = static_cast<TVarAnsiBox*>(FData.Box)->S;
    FData.Box->Release();
    FData.Box = b;
  }
  return static_cast<TVarAnsiBox*>(FData.Box)->S;
}

namespace {

// The value itself for a by-reference variant, else the variant.
const Variant& Direct(const Variant& v, Variant& tmp) {
  if (VA::Kind(v) != VA::kByRef) return v;
  // The assignment reads the variable behind the reference, as described at CopySlow. The result
  // refers to tmp, so the caller must keep tmp for as long as it uses the result.
  tmp = v;
  return tmp;
}

TVarArrayBox* ArrayOf(const Variant& v) {
  // The test of the kind shuts out a by-reference array, whose payload is an address and not a
  // box.
  if (!(v.VarType() & varArray) || VA::Kind(v) != VA::kBox) return nullptr;
  return static_cast<TVarArrayBox*>(VA::Data(v).Box);
}

// For the three string types alone; StrRef asserts on others.
String TextOf(const Variant& v) {
  if (v.VarType() == varString) return Utf8ToString(v.AnsiRef());
  return v.StrRef();
}

// ---------------------------------------------------------------------------------------------
// Scalar conversions

int64_t FloatToInt64(double d, TVarType from, TVarType to) {
  // Written as a negated range so that NaN, which fails both comparisons, raises too. The upper
  // bound is 2 to the 63rd, the first value that no longer fits.
  if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18)) VarOverflowError(from, to);
  return static_cast<int64_t>(std::nearbyint(d));  // half to even
}

int64_t CurrToInt64(Currency c) {
  // Division truncates toward zero and r carries the sign of the value. The step after it rounds
  // to nearest, with a half going to the even neighbour. With a Scale of 10000, raw 25000 stays 2
  // because 2 is even, raw 35000 becomes 4 and raw -35000 becomes -4.
  int64_t q = c.Value / Currency::Scale, r = c.Value % Currency::Scale;
  int64_t ar = r < 0 ? -r : r;
  if (ar * 2 > Currency::Scale || (ar * 2 == Currency::Scale && (q & 1))) q += r < 0 ? -1 : 1;
  return q;
}

bool ParseInt64(StringView s, int64_t& v) {
  String t = Trim(s);
  // An Int64 needs at most 20 characters, and the limit keeps the text within buf. Longer text is
  // left to the float reading of the callers.
  if (t.empty() || t.size() > 24) return false;
  char buf[32];
  size_t i = 0;
  for (char16_t c : t) {
    if (c > 0x7F) return false;
    buf[i++] = static_cast<char>(c);
  }
  // from_chars knows no plus sign, so one is skipped, but not in front of a minus: "+-5" must not
  // pass as -5.
  const char* b = buf + (buf[0] == '+' && i > 1 && buf[1] != '-' ? 1 : 0);
  auto r = std::from_chars(b, buf + i, v);
  // The whole text must have been used. "1.5" stops at the point and fails, and the callers then
  // try it as a float.
  return r.ec == std::errc() && r.ptr == buf + i;
}

// Declared early because the helpers below send custom types back to it, while it calls the
// helpers for the built-in types.
Variant ConvertTo(const Variant& s, TVarType type);

// The type in to serves the error messages; the range of a narrower target is checked later by
// CheckedInt.
int64_t ToInt64(const Variant& v, TVarType to) {
  const auto& d = VA::Data(v);
  switch (v.VarType()) {
    case varEmpty: return 0;
    case varSmallint: return d.I16;
    case varInteger: return d.I32;
    case varShortInt: return d.I8;
    case varByte: return d.U8;
    case varWord: return d.U16;
    case varLongWord: return d.U32;
    case varInt64: return d.I64;
    case varUInt64:
      if (d.U64 > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) VarOverflowError(varUInt64, to);
      return static_cast<int64_t>(d.U64);
    // True is -1 as a number, here and in the comparison and arithmetic helpers.
    case varBoolean: return d.Bool ? -1 : 0;
    case varSingle: return FloatToInt64(d.F32, varSingle, to);
    case varDouble:
    case varDate: return FloatToInt64(d.F64, v.VarType(), to);
    case varCurrency: return CurrToInt64(Currency::FromRaw(d.I64));
    case varOleStr:
    case varUString:
    case varString: {
      String t = TextOf(v);
      int64_t r;
      // The integer reading comes first so that no digit is lost: 9007199254740993 read as a
      // Double would become 9007199254740992. Text with a fraction is then read as a float and
      // rounded.
      if (ParseInt64(t, r)) return r;
      Extended e;
      if (TryStrToFloat(t, e)) return FloatToInt64(static_cast<double>(e), v.VarType(), to);
      VarTextError(v.VarType(), to);
    }
    default:
      // The handler's CastTo produces a built-in value, which the second call reads by one of the
      // cases above.
      if (IsCustomType(v.VarType())) return ToInt64(ConvertTo(v, varInt64), to);
      VarCastError(v.VarType(), to);
  }
}

uint64_t ToUInt64(const Variant& v) {
  const auto& d = VA::Data(v);
  switch (v.VarType()) {
    case varUInt64: return d.U64;
    case varSingle:
    case varDouble:
    case varDate: {
      double x = v.VarType() == varSingle ? d.F32 : d.F64;
      // Values just below zero are let in because they round to 0, so -0.4 gives 0 while -1
      // raises. The upper bound is 2 to the 64th, and NaN fails the test.
      if (!(x > -0.5 && x < 1.8446744073709552e19)) VarOverflowError(v.VarType(), varUInt64);
      return static_cast<uint64_t>(std::nearbyint(x));
    }
    case varOleStr:
    case varUString:
    case varString: {
      String t = Trim(TextOf(v));
      AnsiString a = Utf8Encode(t);
      uint64_t r;
      auto res = std::from_chars(a.data() + (!a.empty() && a[0] == '+'), a.data() + a.size(), r);
      // Whole numbers up to 18446744073709551615 are settled here. Text with a minus sign or a
      // fraction falls through to the signed reading: "-1" then raises the overflow and "2.5" is
      // rounded.
      if (!a.empty() && res.ec == std::errc() && res.ptr == a.data() + a.size()) return r;
      [[fallthrough]];
    }
    default: {
      int64_t i = ToInt64(v, varUInt64);
      if (i < 0) VarOverflowError(v.VarType(), varUInt64);
      return static_cast<uint64_t>(i);
    }
  }
}

double ToDouble(const Variant& v, TVarType to) {
  const auto& d = VA::Data(v);
  switch (v.VarType()) {
    case varEmpty: return 0;
    case varSingle: return d.F32;
    case varDouble:
    case varDate: return d.F64;
    case varCurrency: return static_cast<double>(CurrToFloat(Currency::FromRaw(d.I64)));
    // Kept apart from the integers below, because ToInt64 refuses values above the Int64 maximum.
    case varUInt64: return static_cast<double>(d.U64);
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean: return static_cast<double>(ToInt64(v, to));
    case varOleStr:
    case varUString:
    case varString: {
      double r;
      if (TryStrToFloat(TextOf(v), r)) return r;
      VarTextError(v.VarType(), to);
    }
    default:
      if (IsCustomType(v.VarType())) return ToDouble(ConvertTo(v, varDouble), to);
      VarCastError(v.VarType(), to);
  }
}

Currency ToCurrency(const Variant& v) {
  const auto& d = VA::Data(v);
  Currency c;
  switch (v.VarType()) {
    case varCurrency: return Currency::FromRaw(d.I64);
    case varSingle:
    case varDouble:
    case varDate:
      if (!TryFloatToCurr(v.VarType() == varSingle ? d.F32 : d.F64, c)) VarOverflowError(v.VarType(), varCurrency);
      return c;
    case varUInt64:
      // Tested before the multiplication, which would overflow otherwise. With a Scale of 10000
      // the largest whole amount is 922337203685477.
      if (d.U64 > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / Currency::Scale))
        VarOverflowError(v.VarType(), varCurrency);
      return Currency::FromRaw(static_cast<int64_t>(d.U64) * Currency::Scale);
    case varOleStr:
    case varUString:
    case varString:
      if (!TryStrToCurr(TextOf(v), c)) {
        Extended e;
        // Text that is a number but does not fit a Currency is an overflow; other text is a
        // conversion error.
        if (TryStrToFloat(TextOf(v), e)) VarOverflowError(v.VarType(), varCurrency);
        VarTextError(v.VarType(), varCurrency);
      }
      return c;
    default: {
      if (IsCustomType(v.VarType())) return ToCurrency(ConvertTo(v, varCurrency));
      int64_t i = ToInt64(v, varCurrency);
      // The same guard as for UInt64, on both sides. Types without a number, such as arrays, have
      // already raised in ToInt64.
      if (i > std::numeric_limits<int64_t>::max() / Currency::Scale ||
          i < std::numeric_limits<int64_t>::min() / Currency::Scale)
        VarOverflowError(v.VarType(), varCurrency);
      return Currency::FromRaw(i * Currency::Scale);
    }
  }
}

bool ToBool(const Variant& v) {
  const auto& d = VA::Data(v);
  switch (v.VarType()) {
    case varBoolean: return d.Bool;
    case varSingle: return d.F32 != 0;
    case varDouble:
    case varDate: return d.F64 != 0;
    case varCurrency:
    // Both types keep their value in I64, and a scaled amount is zero exactly when its raw value
    // is.
    case varInt64: return d.I64 != 0;
    case varUInt64: return d.U64 != 0;
    case varOleStr:
    case varUString:
    case varString: {
      bool b;
      if (TryStrToBool(TextOf(v), b)) return b;
      VarTextError(v.VarType(), varBoolean);
    }
    default:
      if (IsCustomType(v.VarType())) return ToBool(ConvertTo(v, varBoolean));
      return ToInt64(v, varBoolean) != 0;
  }
}

double ToDate(const Variant& v) {
  switch (v.VarType()) {
    case varOleStr:
    case varUString:
    case varString: {
      String t = TextOf(v);
      TDateTime dt;
      // Date text is tried first; what is not a date may still be a number and then counts as
      // days.
      if (TryStrToDateTime(t, dt)) return dt.Value;
      double r;
      if (TryStrToFloat(t, r)) return r;
      VarTextError(v.VarType(), varDate);
    }
    default:
      if (IsCustomType(v.VarType())) return ToDate(ConvertTo(v, varDate));
      return ToDouble(v, varDate);
  }
}

String ToStr(const Variant& v, const TFormatSettings& fs = FormatSettings()) {
  const auto& d = VA::Data(v);
  switch (v.VarType()) {
    case varEmpty: return String();
    case varOleStr:
    case varUString: return v.StrRef();
    case varString: return Utf8ToString(v.AnsiRef());
    case varBoolean: return BoolToStr(d.Bool);
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: return IntToStr(ToInt64(v, varUString));
    case varUInt64: return UIntToStr(d.U64);
    // A Single carries about seven digits. Printed as a Double, 0.1 would show digits that come
    // from the widening, such as 0.10000000149.
    case varSingle: return FloatToStrF(d.F32, TFloatFormat::ffGeneral, 7, 0, fs);
    case varDouble: return FloatToStr(d.F64, fs);
    case varCurrency: return CurrToStr(Currency::FromRaw(d.I64), fs);
    case varDate: return DateTimeToStr(TDateTime(d.F64), fs);
    default:
      if (IsCustomType(v.VarType())) return ToStr(ConvertTo(v, varUString));
      VarCastError(v.VarType(), varUString);
  }
}

// Narrows a value that was first brought to Int64. Both bounds of T are compared in 64 bits, so
// 300 for a Byte or -1 for a Word raises instead of wrapping.
template <class T>
T CheckedInt(int64_t i, TVarType from, TVarType to) {
  if (i < std::numeric_limits<T>::min() || i > static_cast<int64_t>(std::numeric_limits<T>::max()))
    VarOverflowError(from, to);
  return static_cast<T>(i);
}

// s is neither by-reference nor Null; type differs from s's type.
Variant ConvertTo(const Variant& s, TVarType type) {
  TVarType st = s.VarType();
  // The target is looked at first, so between two custom types the handler of the target does the
  // work through its Cast. The source's CastTo serves built-in targets.
  if (IsCustomType(type)) {
    TCustomVariantType* h = HandlerOf(type);
    if (!h) VarCastError(st, type);
    Variant r;
    h->Cast(r, s);
    return r;
  }
  if (IsCustomType(st)) {
    Variant r;
    HandlerOrRaise(st)->CastTo(r, s, type);
    return r;
  }
  switch (type) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varSmallint: return Variant(CheckedInt<int16_t>(ToInt64(s, type), st, type));
    case varInteger: return Variant(CheckedInt<int32_t>(ToInt64(s, type), st, type));
    case varShortInt: return Variant(CheckedInt<int8_t>(ToInt64(s, type), st, type));
    case varByte: return Variant(CheckedInt<uint8_t>(ToInt64(s, type), st, type));
    case varWord: return Variant(CheckedInt<uint16_t>(ToInt64(s, type), st, type));
    case varLongWord: return Variant(CheckedInt<uint32_t>(ToInt64(s, type), st, type));
    case varInt64: return Variant(static_cast<int64_t>(ToInt64(s, type)));
    case varUInt64: return Variant(static_cast<uint64_t>(ToUInt64(s)));
    case varSingle: {
      double d = ToDouble(s, type);
      // A finite value too large for a Single, such as 1e39, raises. Infinity and NaN are passed
      // on, since a Single can hold them.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) VarOverflowError(st, type);
      return Variant(static_cast<float>(d));
    }
    case varDouble: return Variant(ToDouble(s, type));
    case varCurrency: return Variant(ToCurrency(s));
    case varDate: return Variant(TDateTime(ToDate(s)));
    case varBoolean: return Variant(ToBool(s));
    case varUString: return Variant(ToStr(s));
    case varOleStr: {
      Variant r(ToStr(s));
      VA::Retype(r, varOleStr);
      return r;
    }
    case varString:
      if (st == varString) return s;
      return Variant(Utf8Encode(ToStr(s)));
    case varUnknown:
    case varDispatch:
      // An interface value changes its code alone, with no query for another interface, and Empty
      // becomes a null interface. Other sources fall through to the cast error.
      if (st == varEmpty || st == varUnknown || st == varDispatch) {
        Variant r(st == varEmpty ? nullptr : VA::Data(s).Intf);
        VA::Retype(r, type);
        return r;
      }
      [[fallthrough]];
    default: VarCastError(st, type);
  }
}

}  // namespace

void VarCast(Variant& dest, const Variant& source, TVarType type) {
  Variant tmp;
  const Variant& s = Direct(source, tmp);
  TVarType st = s.VarType();
  // This comes before the tests below, so an array or Null may be converted to its own type, which
  // is a plain copy.
  if (type == st || type == varVariant) {
    dest = s;
    return;
  }
  if ((type & varArray) || (st & varArray) || (type & varByRef)) VarCastError(st, type);
  if (st == varNull) {
    // Null has no value to convert: besides its own type and varVariant it can become Empty alone.
    if (type == varEmpty) dest = Variant();
    else VarCastError(st, type);
    return;
  }
  // The new value is complete before dest is assigned, so a failed conversion leaves dest alone
  // and dest may be the same variant as source.
  dest = ConvertTo(s, type);
}

namespace detail {

Variant VarAsTypeGeneral(const Variant& v, TVarType type) {
  Variant r;
  VarCast(r, v, type);
  return r;
}

}  // namespace detail

bool Variant::AsBoolean() const {
  if (FType == varBoolean) return FData.Bool;  // filters convert every result: skip the cast
  return VarAsType(*this, varBoolean).FData.Bool;
}
uint64_t Variant::AsUInt64() const { return VarAsType(*this, varUInt64).FData.U64; }
Currency Variant::AsCurrency() const { return Currency::FromRaw(VarAsType(*this, varCurrency).FData.I64); }
TDateTime Variant::AsDateTime() const { return TDateTime(VarAsType(*this, varDate).FData.F64); }
String Variant::AsString() const {
  // The type of a by-reference text carries the varByRef bit and does not match here, so it takes
  // the long way, which resolves the reference.
  if (FType == varUString || FType == varOleStr) return StrRef();
  return VarAsType(*this, varUString).StrRef();
}
AnsiString Variant::AsAnsiString() const {
  if (FType == varString) return AnsiRef();
  return VarAsType(*this, varString).AnsiRef();
}
// The pointer comes back without an added reference. It is good as long as the variant, or the
// variable behind a by-reference one, holds the interface.
IInterface* Variant::AsInterface() const {
  Variant tmp;
  const Variant& s = Direct(*this, tmp);
  if (s.FType == varUnknown || s.FType == varDispatch) return s.FData.Intf;
  if (s.FType == varEmpty) return nullptr;
  VarCastError(s.FType, varUnknown);
}

// Null gives an empty text here, where AsString on its own would raise the cast error.
String VarToStr(const Variant& v) { return v.VarType() == varNull ? String() : v.AsString(); }

String VarToStr(const Variant& v, const TFormatSettings& fs) {
  Variant tmp;
  const Variant& s = Direct(v, tmp);
  return s.VarType() == varNull ? String() : ToStr(s, fs);
}
String VarToStrDef(const Variant& v, const String& def) { return v.VarType() == varNull ? def : v.AsString(); }

// ---------------------------------------------------------------------------------------------
// Type tests

bool VarIsNull(const Variant& v) { return v.VarType() == varNull; }
bool VarIsEmpty(const Variant& v) { return v.VarType() == varEmpty; }

bool VarIsClear(const Variant& v) {
  Variant tmp;
  const Variant& s = Direct(v, tmp);
  switch (s.VarType()) {
    case varEmpty: return true;
    case varUnknown:
    case varDispatch: return VA::Data(s).Intf == nullptr;
    default:
      // A custom type decides for itself what clear means. Null is not clear: it has no handler
      // and gives false.
      if (TCustomVariantType* h = HandlerOf(s.VarType())) return h->IsClear(s);
      return false;
  }
}

bool VarIsArray(const Variant& v) { return (v.VarType() & varArray) != 0; }
// The by-reference bit is masked out, so a reference to text counts as text. The array bit stays,
// so an array of strings does not count.
bool VarIsStr(const Variant& v) { return IsStrType(v.VarType() & ~varByRef); }

bool VarIsOrdinal(const Variant& v) {
  switch (v.VarType() & ~varByRef) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varUInt64: case varBoolean: return true;
    default: return false;
  }
}

bool VarIsFloat(const Variant& v) {
  TVarType t = v.VarType() & ~varByRef;
  // Currency counts as a float here and a date does not, which makes VarIsNumeric false for dates.
  return t == varSingle || t == varDouble || t == varCurrency;
}

bool VarIsNumeric(const Variant& v) { return VarIsOrdinal(v) || VarIsFloat(v); }
// Compares the whole code, flag bits included: a by-reference Integer is not varInteger.
bool VarIsType(const Variant& v, TVarType type) { return v.VarType() == type; }
bool VarIsType(const Variant& v, std::initializer_list<TVarType> types) {
  for (TVarType t : types)
    if (v.VarType() == t) return true;
  return false;
}

String VarTypeAsText(TVarType type) {
  String prefix;
  if (type & varByRef) prefix += u"ByRef ";
  if (type & varArray) prefix += u"Array ";
  TVarType base = type & varTypeMask;
  const char16_t* name = nullptr;
  switch (base) {
    case varEmpty: name = u"Empty"; break;
    case varNull: name = u"Null"; break;
    case varSmallint: name = u"Smallint"; break;
    case varInteger: name = u"Integer"; break;
    case varSingle: name = u"Single"; break;
    case varDouble: name = u"Double"; break;
    case varCurrency: name = u"Currency"; break;
    case varDate: name = u"Date"; break;
    case varOleStr: name = u"OleStr"; break;
    case varDispatch: name = u"Dispatch"; break;
    case varError: name = u"Error"; break;
    case varBoolean: name = u"Boolean"; break;
    case varVariant: name = u"Variant"; break;
    case varUnknown: name = u"Unknown"; break;
    case varShortInt: name = u"ShortInt"; break;
    case varByte: name = u"Byte"; break;
    case varWord: name = u"Word"; break;
    case varLongWord: name = u"LongWord"; break;
    case varInt64: name = u"Int64"; break;
    case varUInt64: name = u"UInt64"; break;
    case varString: name = u"String"; break;
    case varUString: name = u"UnicodeString"; break;
    default:
      // A registered custom type names itself. Another unknown code is shown as a hexadecimal
      // number, behind the same prefixes.
      if (TCustomVariantType* h = HandlerOf(base)) return prefix + h->GetName();
      return prefix + u"$" + IntToHex(base, 4);
  }
  return prefix + name;
}

// ---------------------------------------------------------------------------------------------
// Comparison

namespace {

// K tells which field counts: Int for I, UInt for U, Int again for C, where it is the raw scaled
// amount, and Flt for F.
struct TNumber {
  enum { I, U, C, F } K = I;
  int64_t Int = 0;
  uint64_t UInt = 0;
  long double Flt = 0;
};

bool NumberOf(const Variant& v, TNumber& n) {
  const auto& d = VA::Data(v);
  switch (v.VarType()) {
    case varEmpty: n.K = TNumber::I; n.Int = 0; return true;
    case varBoolean: n.K = TNumber::I; n.Int = d.Bool ? -1 : 0; return true;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: n.K = TNumber::I; n.Int = ToInt64(v, varInt64); return true;
    case varUInt64: n.K = TNumber::U; n.UInt = d.U64; return true;
    case varCurrency: n.K = TNumber::C; n.Int = d.I64; return true;
    case varSingle: n.K = TNumber::F; n.Flt = d.F32; return true;
    case varDouble: case varDate: n.K = TNumber::F; n.Flt = d.F64; return true;
    // Text, interfaces, arrays and the like have no number here; the caller decides between an
    // error and another way to compare.
    default: return false;
  }
}

TVariantRelationship Rel(int c) {
  return c < 0 ? TVariantRelationship::vrLessThan
               : c > 0 ? TVariantRelationship::vrGreaterThan : TVariantRelationship::vrEqual;
}

TVariantRelationship CompareNumbers(const TNumber& a, const TNumber& b) {
  // Whole numbers and amounts are compared in 128 bits, so nothing is rounded and -1 is below the
  // largest UInt64. If one side is a Currency the other is scaled to match: with a Scale of 10000,
  // 2 against 2.5 becomes 20000 against 25000.
  auto wide = [](const TNumber& n, bool scaled) -> __int128 {
    __int128 v = n.K == TNumber::U ? static_cast<__int128>(n.UInt) : static_cast<__int128>(n.Int);
    return scaled && n.K != TNumber::C ? v * Currency::Scale : v;
  };
  if (a.K != TNumber::F && b.K != TNumber::F) {
    bool scaled = a.K == TNumber::C || b.K == TNumber::C;
    __int128 x = wide(a, scaled), y = wide(b, scaled);
    return Rel(x < y ? -1 : x > y ? 1 : 0);
  }
  auto flt = [](const TNumber& n) -> long double {
    switch (n.K) {
      case TNumber::I: return static_cast<long double>(n.Int);
      case TNumber::U: return static_cast<long double>(n.UInt);
      case TNumber::C: return static_cast<long double>(n.Int) / Currency::Scale;
      default: return n.Flt;
    }
  };
  long double x = flt(a), y = flt(b);
  // NaN is neither less nor greater than another number, nor equal to itself.
  if (std::isnan(x) || std::isnan(y)) return TVariantRelationship::vrNotEqual;
  return Rel(x < y ? -1 : x > y ? 1 : 0);
}

// A number read from text for comparison with `other`: a date when other is a date.
bool TextNumber(const String& t, TVarType other, TNumber& n) {
  // Text that is not a date goes on to the number readings below, so it can still be compared with
  // a date as a day count.
  if (other == varDate) {
    TDateTime dt;
    if (TryStrToDateTime(t, dt)) {
      n.K = TNumber::F;
      n.Flt = dt.Value;
      return true;
    }
  }
  if (other == varBoolean) {
    bool b;
    // Against a Boolean, text counts when TryStrToBool accepts it. Otherwise the caller falls back
    // to comparing texts.
    if (!TryStrToBool(t, b)) return false;
    n.K = TNumber::I;
    n.Int = b ? -1 : 0;
    return true;
  }
  int64_t i;
  if (ParseInt64(t, i)) {
    n.K = TNumber::I;
    n.Int = i;
    return true;
  }
  Extended e;
  if (!TryStrToFloat(t, e)) return false;
  n.K = TNumber::F;
  n.Flt = e;
  return true;
}

TVariantRelationship MapCompareResult(TVarCompareResult r) {
  switch (r) {
    case TVarCompareResult::crLessThan: return TVariantRelationship::vrLessThan;
    case TVarCompareResult::crGreaterThan: return TVariantRelationship::vrGreaterThan;
    default: return TVariantRelationship::vrEqual;
  }
}

TVariantRelationship CompareCustom(const Variant& a, const Variant& b) {
  TVarCompareResult rel = TVarCompareResult::crEqual;
  TVarType req;
  // The handler of the left operand has the first say, even if both sides are custom types. The
  // right operand is converted to the type its RightPromotion asks for, unless the two types are
  // equal already.
  if (TCustomVariantType* h = HandlerOf(a.VarType())) {
    if (b.VarType() == a.VarType()) {
      h->Compare(a, b, rel);
    } else {
      if (!h->RightPromotion(b, TVarOp::opCompare, req)) VarInvalidOp();
      h->Compare(a, VarAsType(b, req), rel);
    }
    return MapCompareResult(rel);
  }
  TCustomVariantType* h = HandlerOrRaise(b.VarType());
  // With the custom value on the right the left one is promoted, and the order of the operands is
  // kept, so the result need not be turned round.
  if (!h->LeftPromotion(a, TVarOp::opCompare, req)) VarInvalidOp();
  Variant pa = VarAsType(a, req);
  if (TCustomVariantType* ha = HandlerOf(pa.VarType())) ha->Compare(pa, b, rel);
  else return VarCompareValue(pa, b);
  return MapCompareResult(rel);
}

bool IsIntf(TVarType t) { return t == varUnknown || t == varDispatch; }

}  // namespace

namespace detail {

TVariantRelationship VarCompareValueGeneral(const Variant& a0, const Variant& b0) {
  Variant ta, tb;
  const Variant& a = Direct(a0, ta);
  const Variant& b = Direct(b0, tb);
  TVarType at = a.VarType(), bt = b.VarType();
  // Null equals Null and sorts below everything else, Empty included. This has to come first, as
  // the rules below would refuse it.
  if (at == varNull || bt == varNull) {
    if (at == bt) return TVariantRelationship::vrEqual;
    return at == varNull ? TVariantRelationship::vrLessThan : TVariantRelationship::vrGreaterThan;
  }
  if (IsCustomType(at) || IsCustomType(bt)) return CompareCustom(a, b);
  // Arrays have no order; the result is equal or not equal.
  if ((at & varArray) || (bt & varArray))
    return VarSameValue(a, b) ? TVariantRelationship::vrEqual : TVariantRelationship::vrNotEqual;
  if (IsIntf(at) || IsIntf(bt)) {
    IInterface* x = IsIntf(at) ? VA::Data(a).Intf : nullptr;
    IInterface* y = IsIntf(bt) ? VA::Data(b).Intf : nullptr;
    // An interface can be compared with another interface, by address, or with Empty, which counts
    // as a null interface.
    if ((!IsIntf(at) && at != varEmpty) || (!IsIntf(bt) && bt != varEmpty)) VarInvalidOp();
    return x == y ? TVariantRelationship::vrEqual : TVariantRelationship::vrNotEqual;
  }
  if (at == varError || bt == varError) {
    if (at != bt) VarInvalidOp();
    return Rel(VA::Data(a).I32 < VA::Data(b).I32 ? -1 : VA::Data(a).I32 > VA::Data(b).I32);
  }
  bool as = IsStrType(at), bs = IsStrType(bt);
  if (as && bs) {
    // Two texts of the same kind are compared without conversion; a mixed pair is widened to
    // Unicode below.
    if (at == varString && bt == varString) return Rel(a.AnsiRef().compare(b.AnsiRef()));
    if (at != varString && bt != varString) return Rel(CompareStr(a.StrRef(), b.StrRef()));
    return Rel(CompareStr(TextOf(a), TextOf(b)));
  }
  // Empty equals an empty text and sorts before other text.
  if (at == varEmpty && bs) return Rel(TextOf(b).empty() ? 0 : -1);
  if (bt == varEmpty && as) return Rel(TextOf(a).empty() ? 0 : 1);
  // Between two Booleans False is below True, although True counts as -1 against numbers.
  if (at == varBoolean && bt == varBoolean)
    return Rel(static_cast<int>(VA::Data(a).Bool) - static_cast<int>(VA::Data(b).Bool));
  TNumber x, y;
  if (as || bs) {
    const Variant& str = as ? a : b;
    const Variant& num = as ? b : a;
    TNumber parsed, other;
    if (!NumberOf(num, other)) VarInvalidOp();
    if (!TextNumber(TextOf(str), num.VarType(), parsed)) {
      // Text that is no number is compared with the number written as text, so "abc" against 5
      // compares "abc" with "5". The sign is turned when the text was the right operand.
      int c = CompareStr(TextOf(str), ToStr(num));
      return Rel(as ? c : -c);
    }
    if (num.VarType() == varBoolean && parsed.K == TNumber::I) {
      // Booleans compare as False < True, also against text.
      int p = parsed.Int != 0, o = VA::Data(num).Bool;
      return Rel(as ? p - o : o - p);
    }
    return as ? CompareNumbers(parsed, other) : CompareNumbers(other, parsed);
  }
  if (!NumberOf(a, x) || !NumberOf(b, y)) VarInvalidOp();
  return CompareNumbers(x, y);
}

}  // namespace detail

bool VarSameValue(const Variant& a0, const Variant& b0) {
  Variant ta, tb;
  const Variant& a = Direct(a0, ta);
  const Variant& b = Direct(b0, tb);
  TVarType at = a.VarType(), bt = b.VarType();
  // Null and Empty are the same as themselves alone. This is stricter than VarCompareValue, for
  // which Empty equals 0 and an empty text.
  if (at == varNull || bt == varNull || at == varEmpty || bt == varEmpty) return at == bt;
  if ((at & varArray) || (bt & varArray)) {
    TVarArrayBox* x = ArrayOf(a);
    TVarArrayBox* y = ArrayOf(b);
    // Arrays must agree in lower bound and length before their elements are looked at.
    if (!x || !y || x->Low != y->Low || x->Count() != y->Count()) return false;
    // Two copies that still share one box need no element by element comparison.
    if (x == y) return true;
    if (x->IsBytes() && y->IsBytes()) return x->Bytes == y->Bytes;
    for (int i = 0; i < x->Count(); ++i)
      if (!VarSameValue(VarArrayGet(a, x->Low + i), VarArrayGet(b, y->Low + i))) return false;
    return true;
  }
  // Values that cannot be compared, such as an interface and a number, are simply not the same, so
  // the errors of the comparison become false.
  try {
    return VarCompareValue(a, b) == TVariantRelationship::vrEqual;
  } catch (const EVariantError&) {
    return false;
  } catch (const EConvertError&) {
    return false;
  } catch (const EMathError&) {
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

namespace {

// Operand classes by width: int32 < int64 < currency < double; dates apart.
enum TRank { rInt32, rInt64, rCurr, rFloat, rDate };

struct TOperand {
  TRank R;
  int64_t I = 0;   // rInt32, rInt64, rCurr (raw)
  double F = 0;    // rFloat, rDate
};

TOperand OperandOf(const Variant& v) {
  const auto& d = VA::Data(v);
  switch (v.VarType()) {
    case varEmpty: return {rInt32, 0, 0};
    case varBoolean: return {rInt32, d.Bool ? -1 : 0, 0};
    case varSmallint: return {rInt32, d.I16, 0};
    case varInteger: return {rInt32, d.I32, 0};
    case varShortInt: return {rInt32, d.I8, 0};
    case varByte: return {rInt32, d.U8, 0};
    case varWord: return {rInt32, d.U16, 0};
    // Ranked as Int64 because the upper half of its range does not fit an Integer.
    case varLongWord: return {rInt64, d.U32, 0};
    case varInt64: return {rInt64, d.I64, 0};
    case varUInt64:
      if (d.U64 <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return {rInt64, static_cast<int64_t>(d.U64), 0};
      // Above the Int64 maximum the value goes on as a Double and may lose its last digits.
      return {rFloat, 0, static_cast<double>(d.U64)};
    case varCurrency: return {rCurr, d.I64, 0};
    case varSingle: return {rFloat, 0, d.F32};
    case varDouble: return {rFloat, 0, d.F64};
    case varDate: return {rDate, 0, d.F64};
    case varOleStr:
    case varUString:
    case varString: {
      String t = TextOf(v);
      int64_t i;
      // Whole numbers in text rank as Int64, so "2" times the Integer 3 gives an Int64 6.
      if (ParseInt64(t, i)) return {rInt64, i, 0};
      double f;
      if (TryStrToFloat(t, f)) return {rFloat, 0, f};
      VarTextError(v.VarType(), varDouble);
    }
    default: VarInvalidOp();
  }
}

double AsFloat(const TOperand& o) {
  switch (o.R) {
    case rInt32:
    case rInt64: return static_cast<double>(o.I);
    case rCurr: return static_cast<double>(o.I) / Currency::Scale;
    default: return o.F;
  }
}

int64_t AsInt(const TOperand& o) {
  switch (o.R) {
    case rInt32:
    case rInt64: return o.I;
    // Currency and floats are rounded, not cut, before a whole division, with halves going to the
    // even neighbour: 7.5 div 2 is 8 div 2 and gives 4.
    case rCurr: return CurrToInt64(Currency::FromRaw(o.I));
    default: return FloatToInt64(o.F, varDouble, varInt64);
  }
}

Variant IntResult(__int128 v, bool narrow) {
  // Two Integer operands give an Integer when the result fits and an Int64 when it does not:
  // 2147483647 plus 1 gives the Int64 2147483648. Beyond Int64 it is an error.
  if (narrow && v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
    return Variant(static_cast<int32_t>(v));
  if (v < std::numeric_limits<int64_t>::min() || v > std::numeric_limits<int64_t>::max())
    VarOverflowError(varInt64, varInt64);
  return Variant(static_cast<int64_t>(v));
}

Variant StdOp(const Variant& a, const Variant& b, TVarOp op) {
  TVarType at = a.VarType(), bt = b.VarType();
  // Lets through the types that OperandOf can turn into a number. Null lies in the first range
  // too, but OpGeneral has already answered for it.
  auto scalar = [](TVarType t) { return t <= varDate || t == varBoolean || (t >= varShortInt && t <= varUInt64) || IsStrType(t); };
  if (!scalar(at) || !scalar(bt)) VarInvalidOp();
  // Plus joins text when both sides are text or Empty and at least one is text. "1" plus "2" is
  // therefore "12", while "1" plus the number 2 is 3, and Empty plus Empty is the number 0.
  if (op == TVarOp::opAdd && (IsStrType(at) || at == varEmpty) && (IsStrType(bt) || bt == varEmpty) &&
      (IsStrType(at) || IsStrType(bt))) {
    // Two byte strings stay a byte string; with a Unicode text on either side the result is
    // Unicode.
    if ((at == varString || at == varEmpty) && (bt == varString || bt == varEmpty))
      return Variant((at == varEmpty ? AnsiString() : a.AnsiRef()) + (bt == varEmpty ? AnsiString() : b.AnsiRef()));
    return Variant((at == varEmpty ? String() : TextOf(a)) + (bt == varEmpty ? String() : TextOf(b)));
  }
  TOperand x = OperandOf(a), y = OperandOf(b);
  if (op == TVarOp::opIntDivide || op == TVarOp::opModulus) {
    int64_t p = AsInt(x), q = AsInt(y);
    if (q == 0) throw EDivByZero(String(SDivByZero));
    // This quotient would be 2 to the 63rd, one more than an Int64 holds, and dividing would be
    // undefined behaviour in C++.
    if (p == std::numeric_limits<int64_t>::min() && q == -1) VarOverflowError(varInt64, varInt64);
    // Truncates toward zero: -7 div 2 is -3 and -7 mod 2 is -1.
    return IntResult(op == TVarOp::opIntDivide ? p / q : p % q, x.R == rInt32 && y.R == rInt32);
  }
  if (x.R == rDate || y.R == rDate) {
    double p = AsFloat(x), q = AsFloat(y);
    switch (op) {
      // A date plus a number of days is a date, whichever side the date is on; the sum of two
      // dates is a plain Double.
      case TVarOp::opAdd: return x.R == rDate && y.R == rDate ? Variant(p + q) : Variant(TDateTime(p + q));
      // Only a date minus a number stays a date. The difference of two dates is a number of days.
      case TVarOp::opSubtract: return x.R == rDate && y.R != rDate ? Variant(TDateTime(p - q)) : Variant(p - q);
      case TVarOp::opMultiply: return Variant(p * q);
      case TVarOp::opDivide:
        if (q == 0) throw EZeroDivide(String(SZeroDivide));
        return Variant(p / q);
      default: VarInvalidOp();
    }
  }
  // The wider operand decides how the calculation is done, which relies on the order of the
  // constants in TRank.
  TRank r = std::max(x.R, y.R);
  // Dividing two whole numbers gives a Double: 7 / 2 is 3.5.
  if (op == TVarOp::opDivide && r <= rInt64) r = rFloat;
  switch (r) {
    case rInt32:
    case rInt64: {
      // In 128 bits even the product of two Int64 values cannot overflow, so IntResult sees the
      // true result and can judge its range.
      __int128 p = x.I, q = y.I;
      switch (op) {
        case TVarOp::opAdd: return IntResult(p + q, r == rInt32);
        case TVarOp::opSubtract: return IntResult(p - q, r == rInt32);
        case TVarOp::opMultiply: return IntResult(p * q, r == rInt32);
        default: VarInvalidOp();
      }
    }
    case rCurr: {
      Currency p = x.R == rCurr ? Currency::FromRaw(x.I) : IntToCurr(x.I);
      Currency q = y.R == rCurr ? Currency::FromRaw(y.I) : IntToCurr(y.I);
      try {
        switch (op) {
          case TVarOp::opAdd: return Variant(p + q);
          case TVarOp::opSubtract: return Variant(p - q);
          case TVarOp::opMultiply: return Variant(p * q);
          case TVarOp::opDivide: return Variant(p / q);
          default: VarInvalidOp();
        }
      } catch (const EOverflow&) {
        // Currency arithmetic reports its own overflow, which is passed on as the variant error.
        VarOverflowError(varCurrency, varCurrency);
      }
    }
    default: {
      double p = AsFloat(x), q = AsFloat(y);
      double res;
      switch (op) {
        case TVarOp::opAdd: res = p + q; break;
        case TVarOp::opSubtract: res = p - q; break;
        case TVarOp::opMultiply: res = p * q; break;
        case TVarOp::opDivide:
          if (q == 0) throw EZeroDivide(String(SZeroDivide));
          res = p / q;
          break;
        default: VarInvalidOp();
      }
      // An infinite result is an overflow if both operands were finite. An operand that was
      // already infinite is carried through.
      if (std::isinf(res) && std::isfinite(p) && std::isfinite(q)) VarOverflowError(varDouble, varDouble);
      return Variant(res);
    }
  }
}

}  // namespace

namespace {
Variant OpGeneral(const Variant& a0, const Variant& b0, TVarOp op);
}  // namespace

Variant VarOp(const Variant& a0, const Variant& b0, TVarOp op) {
  int64_t ia = 0, ib = 0;
  double fa = 0, fb = 0;
  const detail::TPlainNumber ka = detail::PlainNumber(a0, ia, fa), kb = detail::PlainNumber(b0, ib, fb);
  // Shortcut for plain numbers that skips dereferencing, Null and custom types. It relies on
  // opAdd, opSubtract and opMultiply being the first operators, because the expressions below take
  // whatever is neither plus nor minus as a product.
  if (ka != detail::TPlainNumber::None && kb != detail::TPlainNumber::None && op <= TVarOp::opMultiply) {
    if (ka != detail::TPlainNumber::Float && kb != detail::TPlainNumber::Float) {
      const __int128 x = ia, y = ib;
      const __int128 r = op == TVarOp::opAdd ? x + y : op == TVarOp::opSubtract ? x - y : x * y;
      // The narrow result needs two Int32 operands, the same rule as in StdOp.
      return IntResult(r, ka == detail::TPlainNumber::Int32 && kb == detail::TPlainNumber::Int32);
    }
    const double x = ka == detail::TPlainNumber::Float ? fa : static_cast<double>(ia);
    const double y = kb == detail::TPlainNumber::Float ? fb : static_cast<double>(ib);
    const double r = op == TVarOp::opAdd ? x + y : op == TVarOp::opSubtract ? x - y : x * y;
    if (std::isfinite(r) || !std::isfinite(x) || !std::isfinite(y)) return Variant(r);
    // an overflow: the general path raises it
  }
  return OpGeneral(a0, b0, op);
}

namespace {

// Being kept out of line, its two temporaries and their cleanup do not burden the shortcut in
// VarOp.
[[gnu::noinline]] Variant OpGeneral(const Variant& a0, const Variant& b0, TVarOp op) {
  Variant ta, tb;
  const Variant& a = Direct(a0, ta);
  const Variant& b = Direct(b0, tb);
  // Null on either side makes the result Null for each operator, before a handler or a conversion
  // can raise an error.
  if (a.VarType() == varNull || b.VarType() == varNull) return Variant::Null();
  TVarType req;
  if (TCustomVariantType* h = HandlerOf(a.VarType())) {
    if (!h->RightPromotion(b, op, req)) VarInvalidOp();
    // The handler overwrites its left operand, so it works on a copy and a stays as it was.
    Variant r(a);
    if (b.VarType() == req) h->BinaryOp(r, b, op);
    else h->BinaryOp(r, VarAsType(b, req), op);
    return r;
  }
  if (TCustomVariantType* h = HandlerOf(b.VarType())) {
    if (!h->LeftPromotion(a, op, req)) VarInvalidOp();
    Variant pa = VarAsType(a, req);
    // If the left value has become a custom type, its own handler takes over in a second pass;
    // otherwise the built-in rules apply.
    if (IsCustomType(pa.VarType())) return VarOp(pa, b, op);
    return StdOp(pa, b, op);
  }
  return StdOp(a, b, op);
}

}  // namespace

Variant VarNeg(const Variant& a0) {
  Variant ta;
  const Variant& a = Direct(a0, ta);
  const auto& d = VA::Data(a);
  switch (a.VarType()) {
    case varNull: return Variant::Null();
    case varSingle: return Variant(-d.F32);
    case varDouble: return Variant(-d.F64);
    case varDate: return Variant(TDateTime(-d.F64));
    case varCurrency:
      // The smallest raw value has no positive counterpart.
      if (d.I64 == std::numeric_limits<int64_t>::min()) VarOverflowError(varCurrency, varCurrency);
      return Variant(Currency::FromRaw(-d.I64));
    default: break;
  }
  if (TCustomVariantType* h = HandlerOf(a.VarType())) {
    Variant r(a);
    h->UnaryOp(r, TVarOp::opNegate);
    return r;
  }
  if (a.VarType() & (varArray)) VarInvalidOp();
  TOperand o = OperandOf(a);
  switch (o.R) {
    case rInt32:
    // Negated in 128 bits, so the smallest Integer widens to an Int64. True, being -1, gives 1.
    case rInt64: return IntResult(-static_cast<__int128>(o.I), o.R == rInt32);
    // Currency and dates have returned above, so what arrives here is a float, from text or from a
    // large UInt64, and its value is in F.
    default: return Variant(-o.F);
  }
}

Variant VarNot(const Variant& a0) {
  Variant ta;
  const Variant& a = Direct(a0, ta);
  switch (a.VarType()) {
    case varNull: return Variant::Null();
    // Logical for a Boolean, while whole numbers below are inverted bit by bit: not 5 is -6.
    case varBoolean: return Variant(!VA::Data(a).Bool);
    default: break;
  }
  if (TCustomVariantType* h = HandlerOf(a.VarType())) {
    Variant r(a);
    h->UnaryOp(r, TVarOp::opNot);
    return r;
  }
  if (!VarIsOrdinal(a) && !VarIsStr(a)) VarInvalidOp();
  TOperand o = OperandOf(a);
  // Refuses text with a fraction as well as a UInt64 above the Int64 maximum, which OperandOf has
  // turned into a float.
  if (o.R > rInt64) VarInvalidOp();
  return IntResult(~o.I, o.R == rInt32);
}

// ---------------------------------------------------------------------------------------------
// Arrays

namespace {

TVarArrayBox* ArrayOrRaise(const Variant& v) {
  TVarArrayBox* b = ArrayOf(v);
  if (!b) throw EVariantInvalidArgError(String(SVarInvalidArg));
  return b;
}

TVarArrayBox* UniqueArray(Variant& v) {
  TVarArrayBox* b = ArrayOrRaise(v);
  // Call this before writing to an array. A shared box is copied so that other variants keep the
  // old contents; nested arrays among the elements stay shared until they are changed themselves.
  if (b->Shared()) {
    auto* c = new TVarArrayBox;
    c->Elem = b->Elem;
    c->Low = b->Low;
    c->Items = b->Items;
    c->Bytes = b->Bytes;
    b->Release();
    VA::Data(v).Box = c;
    b = c;
  }
  return b;
}

int Slot(const TVarArrayBox* b, int index) {
  // Turns an index of the caller into a position in the container: with Low 1 and three elements,
  // index 3 is position 2 and index 4 raises.
  int i = index - b->Low;
  if (i < 0 || i >= b->Count()) VarBadIndex();
  return i;
}

Variant ElementZero(TVarType elem) {
  if (elem == varVariant) return Variant();
  // Empty converted to the element type gives its natural zero, such as 0, False or an empty text.
  // A type that Empty cannot become raises here.
  return VarAsType(Variant(), elem);
}

}  // namespace

Variant VarArrayCreate(std::initializer_list<int> bounds, TVarType elementType) {
  if (bounds.size() != 2) throw EVariantInvalidArgError(String(SVarInvalidArg));
  int lo = bounds.begin()[0], hi = bounds.begin()[1];
  TVarType elem = elementType & varTypeMask;
  // A high bound one below the low bound is allowed and makes an array without elements.
  if (hi < lo - 1 || elem == varNull || elem == varEmpty || (elementType & (varArray | varByRef)))
    throw EVariantInvalidArgError(String(SVarInvalidArg));
  auto* box = new TVarArrayBox;
  box->Elem = elem;
  box->Low = lo;
  size_t n = static_cast<size_t>(hi - lo + 1);
  if (box->IsBytes()) box->Bytes.assign(n, 0);
  else {
    try {
      box->Items.assign(n, ElementZero(elem));
    } catch (...) {
      // No variant owns the box until FromBox, so it has to be freed here if an element cannot be
      // made.
      delete box;
      throw;
    }
  }
  return VA::FromBox(static_cast<TVarType>(varArray | elem), box);
}

Variant VarArrayOf(const TVariantArray& values) {
  auto* box = new TVarArrayBox;
  box->Elem = varVariant;
  box->Items = values;
  return VA::FromBox(varArray | varVariant, box);
}

Variant VarArrayOf(std::initializer_list<Variant> values) { return VarArrayOf(TVariantArray(values)); }

int VarArrayDimCount(const Variant& v) { return ArrayOf(v) ? 1 : 0; }

int VarArrayLowBound(const Variant& v, int dim) {
  TVarArrayBox* b = ArrayOrRaise(v);
  if (dim != 1) VarBadIndex();
  return b->Low;
}

int VarArrayHighBound(const Variant& v, int dim) {
  TVarArrayBox* b = ArrayOrRaise(v);
  if (dim != 1) VarBadIndex();
  // For an array without elements this is one below the low bound, so a loop from low to high does
  // not run.
  return b->Low + b->Count() - 1;
}

Variant VarArrayGet(const Variant& v, int index) {
  TVarArrayBox* b = ArrayOrRaise(v);
  int i = Slot(b, index);
  if (b->IsBytes()) return Variant(b->Bytes[i]);
  return b->Items[i];
}

void VarArrayPut(Variant& v, const Variant& value, int index) {
  TVarArrayBox* b = ArrayOrRaise(v);
  // Checks the index before the value is converted or the array copied.
  Slot(b, index);
  // Convert before unsharing, so a failed conversion leaves the array as it was.
  Variant cv = b->Elem == varVariant ? value : VarAsType(value, b->Elem);
  // If value is the array itself, cv holds a second reference to its box, so this makes a copy and
  // the array does not end up containing itself.
  b = UniqueArray(v);
  int i = index - b->Low;
  if (b->IsBytes()) b->Bytes[i] = VA::Data(cv).U8;
  else b->Items[i] = std::move(cv);
}

void VarArrayRedim(Variant& v, int highBound) {
  // The low bound and the elements that still fit are kept; new places are filled with the zero of
  // the element type. A high bound one below the low one empties the array.
  TVarArrayBox* b = UniqueArray(v);
  int n = highBound - b->Low + 1;
  if (n < 0) throw EVariantInvalidArgError(String(SVarInvalidArg));
  if (b->IsBytes()) b->Bytes.resize(static_cast<size_t>(n), 0);
  else b->Items.resize(static_cast<size_t>(n), ElementZero(b->Elem));
}

void* VarArrayLock(Variant& v) {
  // Unshared first because the caller may write through the pointer. For an array of bytes it
  // points to raw bytes, for other arrays to Variant objects. Resizing the array makes the pointer
  // invalid.
  TVarArrayBox* b = UniqueArray(v);
  return b->IsBytes() ? static_cast<void*>(b->Bytes.data()) : static_cast<void*>(b->Items.data());
}

Variant VarArrayFromBytes(const void* data, size_t size) {
  auto* box = new TVarArrayBox;
  box->Elem = varByte;
  const auto* p = static_cast<const uint8_t*>(data);
  box->Bytes.assign(p, p + size);
  return VA::FromBox(varArray | varByte, box);
}

TBytes VarArrayToBytes(const Variant& v) {
  TVarArrayBox* b = ArrayOrRaise(v);
  // An array of bytes is copied as it is. Other arrays are converted element by element, and one
  // that does not fit a Byte raises.
  if (b->IsBytes()) return b->Bytes;
  TBytes r;
  r.reserve(b->Items.size());
  for (const Variant& e : b->Items) r.push_back(VA::Data(VarAsType(e, varByte)).U8);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Custom types

bool TCustomVariantType::IsClear(const Variant&) const { return false; }

// The base versions of the conversions and operators raise, so a custom type overrides just those
// it supports.
void TCustomVariantType::Cast(Variant&, const Variant& source) const { RaiseCastError(source.VarType(), FVarType); }

void TCustomVariantType::CastTo(Variant&, const Variant& source, TVarType type) const {
  RaiseCastError(source.VarType(), type);
}

void TCustomVariantType::BinaryOp(Variant&, const Variant&, TVarOp) const { RaiseInvalidOp(); }
void TCustomVariantType::UnaryOp(Variant&, TVarOp) const { RaiseInvalidOp(); }
void TCustomVariantType::Compare(const Variant&, const Variant&, TVarCompareResult&) const { RaiseInvalidOp(); }

bool TCustomVariantType::CompareOp(const Variant& left, const Variant& right, TVarOp) const {
  TVarCompareResult r;
  Compare(left, right, r);
  return r == TVarCompareResult::crEqual;
}

bool TCustomVariantType::LeftPromotion(const Variant&, TVarOp, TVarType& required) const {
  // By default a custom type takes part in each operation and has the other operand converted to
  // itself, which then depends on its Cast.
  required = FVarType;
  return true;
}

bool TCustomVariantType::RightPromotion(const Variant&, TVarOp, TVarType& required) const {
  required = FVarType;
  return true;
}

void TCustomVariantType::RaiseCastError(TVarType from, TVarType to) const { VarCastError(from, to); }
void TCustomVariantType::RaiseInvalidOp() const { VarInvalidOp(); }

TVarType RegisterCustomVariantType(std::unique_ptr<TCustomVariantType> type) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  if (r.Next >= KMaxCustom) throw EVariantError(u"Too many custom variant types");
  TVarType code = static_cast<TVarType>(varFirstCustom + r.Next++);
  // The code is written before the object is published in its slot, since lookups by code do not
  // take the lock.
  type->FVarType = code;
  r.Slots[code - varFirstCustom].store(type.get(), std::memory_order_release);
  r.Owned.push_back(std::move(type));
  return code;
}

void UnregisterCustomVariantType(TVarType code) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  if (!IsCustomType(code)) return;
  // The type object stays until exit: variants in other threads may still be using it.
  r.Slots[code - varFirstCustom].store(nullptr, std::memory_order_release);
}

TCustomVariantType* FindCustomVariantType(TVarType code) { return HandlerOf(code); }

TCustomVariantType* FindCustomVariantType(const String& name) {
  TRegistry& r = Registry();
  // The lock is held while GetName runs, so an override must not register, unregister or look up
  // types by name.
  std::lock_guard<std::mutex> g(r.Lock);
  for (int i = 0; i < r.Next; ++i) {
    TCustomVariantType* h = r.Slots[i].load(std::memory_order_acquire);
    // Skips the slots of unregistered types, and the case of the letters does not matter.
    if (h && SameText(h->GetName(), name)) return h;
  }
  return nullptr;
}

Variant VarGetProperty(const Variant& v, const String& name) {
  // The cast gives null for a built-in type, a missing handler and a custom type without
  // properties alike, and these end in the same error as an unknown name.
  auto* h = dynamic_cast<TPublishableVariantType*>(HandlerOf(v.VarType()));
  Variant r;
  if (!h || !h->GetProperty(r, v, name)) VarInvalidOp();
  return r;
}

void VarSetProperty(Variant& v, const String& name, const Variant& value) {
  auto* h = dynamic_cast<TPublishableVariantType*>(HandlerOf(v.VarType()));
  if (!h || !h->SetProperty(v, name, value)) VarInvalidOp();
}

}  // namespace Quonix
