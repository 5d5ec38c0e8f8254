/*
 * Gives Variant two more kinds of value, exact decimals and SQL time stamps, through handler
 * objects that RtlVariant calls by type code. A value sits in a counted box that copies share, so
 * an operation computes a new value and stores it in a fresh box. Conversion into a type runs
 * through Cast and out of it through CastTo, while the promotion methods tell the operators what
 * the other operand must become before BinaryOp or Compare reads it. The two codes stay 0 until
 * VarCustomInitialize has run, and the create functions depend on that call.
 */
#include "RtlVarCustom.h"

#include <charconv>
#include <cmath>

#include "RtlDateTime.h"
#include "RtlString.h"

namespace Quonix {

namespace {

std::atomic<TVarType> GFMTBcdType{0};
std::atomic<TVarType> GSQLTimeStampType{0};

template <class T>
struct TValueBox : detail::TVarBox {
  T Value;
};

// A type whose values are an immutable T shared between copies.
template <class T>
class TBoxedVariantType : public TCustomVariantType {
 public:
  // Gives back one reference and nothing more; Variant::ClearSlow resets the type and kind
  // afterwards.
  void Clear(Variant& v) const override { static_cast<TValueBox<T>*>(v.CustomData())->Release(); }
  void Copy(Variant& dest, const Variant& source, bool) const override {
    auto* box = static_cast<TValueBox<T>*>(source.CustomData());
    // The reference is taken before SetCustom, because SetCustom clears dest first and could free
    // the box if dest held its last reference.
    box->AddRef();
    dest.SetCustom(GetVarType(), box);
  }
  // There is no type check here: v must already hold a value of this type. The reference is good
  // only while some variant keeps the box.
  static const T& Get(const Variant& v) { return static_cast<TValueBox<T>*>(v.CustomData())->Value; }
  void Set(Variant& v, const T& value) const {
    // The new box is filled before SetCustom clears v, so value may even refer to the box that v
    // holds now.
    auto* box = new TValueBox<T>;
    box->Value = value;
    v.SetCustom(GetVarType(), box);
  }
};

bool IsNumberOrText(const Variant& v) {
  TVarType t = v.VarType();
  // Dates are named apart because VarIsNumeric leaves them out. Null is not accepted, but Booleans
  // are, as ordinals.
  return t == varEmpty || VarIsNumeric(v) || VarIsStr(v) || t == varDate;
}

class TFMTBcdVariantType : public TBoxedVariantType<TBcd> {
  QX_CLASS(TFMTBcdVariantType, TCustomVariantType)
 public:
  String GetName() const override { return u"FMTBcd"; }

  // The result is built in a local and stored by the last statement, so a failed conversion leaves
  // dest as it was. BCD exceptions are turned into the variant errors that callers of VarCast
  // expect.
  void Cast(Variant& dest, const Variant& source) const override {
    TBcd bcd;
    TVarType st = source.VarType();
    try {
      switch (st) {
        case varEmpty: bcd = IntegerToBcd(0); break;
        case varSingle:
        case varDouble:
        case varDate: bcd = DoubleToBcd(source.AsDouble()); break;
        case varCurrency: CurrToBCD(source.AsCurrency(), bcd, MaxFMTBcdDigits, 4); break;
        // Goes through decimal text because the signed route at the bottom ends at
        // 9223372036854775807, while this type reaches 18446744073709551615.
        case varUInt64: bcd = StrToBcd(UIntToStr(source.AsUInt64()), u'.'); break;
        case varOleStr:
        case varUString:
        case varString:
          if (!TryStrToBcd(source.AsString(), bcd)) {
            Extended e;
            // Text that reads as a float but not as a BCD is a number out of reach, hence an
            // overflow; other text is a conversion error.
            if (TryStrToFloat(source.AsString(), e)) VarOverflowError(st, GetVarType());
            throw EConvertError(u"'" + source.AsString() + u"' is not a valid BCD value");
          }
          break;
        default:
          if (!VarIsOrdinal(source)) RaiseCastError(st, GetVarType());
          bcd = IntegerToBcd(source.AsInt64());
      }
    } catch (const EBcdOverflowException&) {
      VarOverflowError(st, GetVarType());
    } catch (const EBcdException&) {
      RaiseCastError(st, GetVarType());
    }
    Set(dest, bcd);
  }

  void CastTo(Variant& dest, const Variant& source, TVarType type) const override {
    const TBcd& bcd = Get(source);
    switch (type) {
      case varEmpty: dest = Variant(); return;
      case varNull: dest = Variant::Null(); return;
      case varBoolean: dest = Variant(!IsBcdZero(bcd)); return;
      case varOleStr:
      case varUString:
      // BcdToStr gives a Unicode text, and VarCast then makes the string kind that was asked for.
      case varString: VarCast(dest, Variant(BcdToStr(bcd)), type); return;
      case varSingle:
      case varDouble:
      case varDate: VarCast(dest, Variant(BcdToDouble(bcd)), type); return;
      case varCurrency: {
        Currency c;
        if (!BcdToCurr(bcd, c)) VarOverflowError(GetVarType(), type);
        dest = Variant(c);
        return;
      }
      case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
      case varLongWord: case varInt64: case varUInt64: {
        TDecimal d = BcdToDecimal(bcd);
        // The fraction is rounded away first, so that the integer conversions below meet a whole
        // number.
        d.RoundToPlaces(0, true);
        try {
          TBcd whole = DecimalToBcd(d);
          // A non-negative value is read from its digits, since the Int64 route below would refuse
          // the upper half of the range. 18446744073709551615 is accepted and one more makes
          // from_chars report an error. A negative value takes the Int64 route, where VarCast
          // raises the overflow.
          if (type == varUInt64 && !IsBcdNegative(whole)) {
            uint64_t u;
            AnsiString t = Utf8Encode(BcdToStr(whole, u'.'));
            auto r = std::from_chars(t.data(), t.data() + t.size(), u);
            if (r.ec != std::errc()) VarOverflowError(GetVarType(), type);
            dest = Variant(u);
            return;
          }
          // VarCast checks the range of the narrower types: 300 converted to Byte raises there.
          VarCast(dest, Variant(static_cast<int64_t>(BcdToInt64(whole))), type);
        } catch (const EBcdOverflowException&) {
          VarOverflowError(GetVarType(), type);
        }
        return;
      }
      default: RaiseCastError(GetVarType(), type);
    }
  }

  void BinaryOp(Variant& left, const Variant& right, TVarOp op) const override {
    const TBcd& a = Get(left);
    const TBcd& b = Get(right);
    // The result is computed apart because a refers into the box of left, which other variants may
    // share. Set then gives left a box of its own.
    TBcd r;
    try {
      switch (op) {
        case TVarOp::opAdd: BcdAdd(a, b, r); break;
        case TVarOp::opSubtract: BcdSubtract(a, b, r); break;
        case TVarOp::opMultiply: BcdMultiply(a, b, r); break;
        case TVarOp::opDivide: BcdDivide(a, b, r); break;
        default: RaiseInvalidOp();
      }
    } catch (const EBcdOverflowException&) {
      VarOverflowError(GetVarType(), GetVarType());
    }
    Set(left, r);
  }

  void UnaryOp(Variant& right, TVarOp op) const override {
    if (op != TVarOp::opNegate) RaiseInvalidOp();
    Set(right, -Get(right));
  }

  void Compare(const Variant& left, const Variant& right, TVarCompareResult& rel) const override {
    int c = BcdCompare(Get(left), Get(right));
    rel = c < 0 ? TVarCompareResult::crLessThan : c > 0 ? TVarCompareResult::crGreaterThan : TVarCompareResult::crEqual;
  }

  bool LeftPromotion(const Variant& v, TVarOp, TVarType& required) const override {
    // Asking for this type means that BinaryOp and Compare can read both operands with Get.
    required = GetVarType();
    return v.VarType() == GetVarType() || IsNumberOrText(v);
  }
  bool RightPromotion(const Variant& v, TVarOp op, TVarType& required) const override {
    return LeftPromotion(v, op, required);
  }
};

class TSQLTimeStampVariantType : public TBoxedVariantType<TSQLTimeStamp> {
  QX_CLASS(TSQLTimeStampVariantType, TCustomVariantType)
 public:
  String GetName() const override { return u"SQLTimeStamp"; }

  // Cast turns Empty into the null stamp, and this makes VarIsClear report such a value as clear
  // again.
  bool IsClear(const Variant& v) const override { return SQLTimeStampCompare(Get(v), NullSQLTimeStamp) == 0; }

  void Cast(Variant& dest, const Variant& source) const override {
    TVarType st = source.VarType();
    TSQLTimeStamp ts;
    if (st == varEmpty) {
      ts = NullSQLTimeStamp;
    } else if (VarIsStr(source)) {
      if (!TryStrToSQLTimeStamp(source.AsString(), ts))
        throw EConvertError(u"'" + source.AsString() + u"' is not a valid SQL time stamp");
    } else if (st == varDate || VarIsNumeric(source)) {
      // A number is taken as a TDateTime day count, just like a date.
      ts = DateTimeToSQLTimeStamp(source.AsDateTime());
    } else {
      RaiseCastError(st, GetVarType());
    }
    Set(dest, ts);
  }

  void CastTo(Variant& dest, const Variant& source, TVarType type) const override {
    const TSQLTimeStamp& ts = Get(source);
    switch (type) {
      case varEmpty: dest = Variant(); return;
      case varNull: dest = Variant::Null(); return;
      case varOleStr:
      case varUString:
      case varString: VarCast(dest, Variant(SQLTimeStampToStr(u"", ts)), type); return;
      case varDate: dest = Variant(SQLTimeStampToDateTime(ts)); return;
      case varDouble:
      case varSingle:
      // The number is the day count of the TDateTime. Integer types are not offered and end in the
      // cast error below.
      case varCurrency: VarCast(dest, Variant(SQLTimeStampToDateTime(ts).Value), type); return;
      default: RaiseCastError(GetVarType(), type);
    }
  }

  void BinaryOp(Variant& left, const Variant& right, TVarOp op) const override {
    TDateTime l = SQLTimeStampToDateTime(Get(left));
    // Stamp minus stamp leaves a plain Double of days in left, not a stamp; RightPromotion lets no
    // other operation on two stamps through.
    if (right.VarType() == GetVarType()) {
      if (op != TVarOp::opSubtract) RaiseInvalidOp();
      left = Variant(l.Value - SQLTimeStampToDateTime(Get(right)).Value);
      return;
    }
    double days = right.AsDouble();
    // Whole milliseconds through the time stamp, so the sign convention of TDateTime holds.
    int64_t ms = TimeStampToMSecs(DateTimeToTimeStamp(l));
    // Rounded to whole milliseconds: 1.5 days are 129600000.
    int64_t delta = static_cast<int64_t>(std::llround(days * MSecsPerDay));
    switch (op) {
      case TVarOp::opAdd: ms += delta; break;
      case TVarOp::opSubtract: ms -= delta; break;
      default: RaiseInvalidOp();
    }
    Set(left, DateTimeToSQLTimeStamp(TimeStampToDateTime(MSecsToTimeStamp(ms))));
  }

  void Compare(const Variant& left, const Variant& right, TVarCompareResult& rel) const override {
    int c = SQLTimeStampCompare(Get(left), Get(right));
    rel = c < 0 ? TVarCompareResult::crLessThan : c > 0 ? TVarCompareResult::crGreaterThan : TVarCompareResult::crEqual;
  }

  bool LeftPromotion(const Variant& v, TVarOp op, TVarType& required) const override {
    required = GetVarType();
    // A plain value on the left is accepted for comparison alone, so a number plus a stamp is an
    // invalid operation while a stamp plus a number works.
    return op == TVarOp::opCompare && (IsNumberOrText(v) || v.VarType() == varDate);
  }
  bool RightPromotion(const Variant& v, TVarOp op, TVarType& required) const override {
    if (v.VarType() == GetVarType()) {
      required = GetVarType();
      return op == TVarOp::opCompare || op == TVarOp::opSubtract;
    }
    if (op == TVarOp::opCompare) {
      required = GetVarType();
      return IsNumberOrText(v);
    }
    // For plus and minus the right side becomes a Double of days, which BinaryOp reads with
    // AsDouble; Empty counts as 0 days. Text and dates are accepted for comparison but not here.
    required = varDouble;
    return (op == TVarOp::opAdd || op == TVarOp::opSubtract) && (VarIsNumeric(v) || v.VarType() == varEmpty);
  }
};

template <class T>
const T& BoxedValue(const Variant& v) {
  return TBoxedVariantType<T>::Get(v);
}

}  // namespace

TVarType VarFMTBcd() { return GFMTBcdType.load(std::memory_order_acquire); }
TVarType VarSQLTimeStamp() { return GSQLTimeStampType.load(std::memory_order_acquire); }

Variant VarFMTBcdCreate(const TBcd& bcd) {
  auto* h = static_cast<TFMTBcdVariantType*>(FindCustomVariantType(VarFMTBcd()));
  // Fails if VarCustomInitialize has not run, as there is no handler for code 0.
  QX_ASSERT(h != nullptr);
  BcdPrecision(bcd);  // a malformed record raises here, not at first use
  Variant v;
  h->Set(v, bcd);
  return v;
}

Variant VarFMTBcdCreate(StringView text) { return VarFMTBcdCreate(StrToBcd(text)); }

// The test against 0 keeps a variant whose own type code is 0 from matching before registration.
bool VarIsFMTBcd(const Variant& v) { return VarFMTBcd() != 0 && v.VarType() == VarFMTBcd(); }

TBcd VarToBcd(const Variant& v) {
  if (VarIsFMTBcd(v)) return BoxedValue<TBcd>(v);
  // The converted variant is a temporary; returning by value copies the BCD out before its box
  // goes. Null is refused by VarCast.
  return BoxedValue<TBcd>(VarAsType(v, VarFMTBcd()));
}

Variant VarSQLTimeStampCreate(const TSQLTimeStamp& ts) {
  auto* h = static_cast<TSQLTimeStampVariantType*>(FindCustomVariantType(VarSQLTimeStamp()));
  QX_ASSERT(h != nullptr);
  Variant v;
  h->Set(v, ts);
  return v;
}

Variant VarSQLTimeStampCreate() { return VarSQLTimeStampCreate(NullSQLTimeStamp); }
Variant VarSQLTimeStampCreate(TDateTime dt) { return VarSQLTimeStampCreate(DateTimeToSQLTimeStamp(dt)); }
Variant VarSQLTimeStampCreate(StringView text) { return VarSQLTimeStampCreate(StrToSQLTimeStamp(text)); }

bool VarIsSQLTimeStamp(const Variant& v) { return VarSQLTimeStamp() != 0 && v.VarType() == VarSQLTimeStamp(); }

TSQLTimeStamp VarToSQLTimeStamp(const Variant& v) {
  if (VarIsSQLTimeStamp(v)) return BoxedValue<TSQLTimeStamp>(v);
  // Copied out of the temporary before it is destroyed, as in VarToBcd.
  return BoxedValue<TSQLTimeStamp>(VarAsType(v, VarSQLTimeStamp()));
}

void VarCustomInitialize() {
  // A second call does nothing. The BCD type is registered first, so its code stands for both.
  if (VarFMTBcd() != 0) return;
  GFMTBcdType = RegisterCustomVariantType(std::make_unique<TFMTBcdVariantType>());
  GSQLTimeStampType = RegisterCustomVariantType(std::make_unique<TSQLTimeStampVariantType>());
}

}  // namespace Quonix
