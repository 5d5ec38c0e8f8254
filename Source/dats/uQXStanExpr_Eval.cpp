// Evaluation of a prepared expression: the value of each node kind, the comparison, partial
// equality, LIKE and arithmetic rules, conversion to Boolean, and the typed path that reads
// numbers and texts of a data source without Variants.
//
// Every node is evaluated recursively; the parser bounds the tree's depth. A failure that is not
// one of the library's own exceptions becomes error 118 once, at the top (Evaluate), so a failure
// deep in the tree is wrapped exactly once.
#include <cmath>
#include <cstring>

#include "RtlConsts.h"
#include "RtlDateTime.h"
#include "RtlNumber.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "uQXStanError.h"
#include "uQXStanExpr_Internal.h"
#include "uQXStanUtil.h"

namespace Quonix {

using Op = TQXExpressionOperator;
using NK = TQXExpressionNodeKind;
using DT = TQXDataType;
using RK = TQXExpressionRawKind;
using TC = TQXExpressionTypedCompare;
using LS = TQXExpressionLikeShape;

// ---------------------------------------------------------------------------------------------
// Value classes and conversions

bool QXExprIsString(const Variant& AValue) {
  // All three string kinds count as text, so callers need not care whether a value is 8-bit or
  // UTF-16.
  const TVarType t = AValue.VarType();
  return t == varUString || t == varOleStr || t == varString;
}

bool QXExprIsDateTime(const Variant& AValue) { return AValue.VarType() == varDate || VarIsSQLTimeStamp(AValue); }

double QXExprToDateTime(const Variant& AValue) {
  // A varDate already holds days as a double. A text is parsed and raises when it is no date-time;
  // other kinds, SQL time stamps among them, use the Variant's own conversion.
  if (AValue.VarType() == varDate) return AValue.RawDouble();
  if (QXExprIsString(AValue)) return StrToDateTime(AValue.AsString()).Value;
  return AValue.AsDateTime().Value;
}

bool QXStrIsNull(const Variant& AValue) {
  // An empty text counts as null, which makes the blank tests true for it. Zero and False are
  // values and are not blank.
  switch (AValue.VarType()) {
    case varEmpty:
    case varNull: return true;
    case varUString:
    case varOleStr: return AValue.StrRef().empty();
    case varString: return AValue.AnsiRef().empty();
    default: return false;
  }
}

Variant QXStrToVar(const String& AValue) { return AValue.empty() ? Variant::Null() : Variant(AValue); }

namespace {

bool IsIntegral(TVarType t) {
  // The range test relies on the type codes from varShortInt to varUInt64 being integer kinds that
  // follow each other.
  return t == varSmallint || t == varInteger || (t >= varShortInt && t <= varUInt64);
}
// 32 bits or fewer: sums and products of two of them stay 32-bit while they fit.
bool IsSmallIntegral(TVarType t) { return IsIntegral(t) && t != varInt64 && t != varUInt64 && t != varLongWord; }
bool IsFloat(TVarType t) { return t == varSingle || t == varDouble; }

// The text of a value; an 8-bit string or another kind is converted into AScratch.
StringView TextOf(const Variant& AValue, String& AScratch) {
  // The view points either into AValue or into AScratch, so both must stay alive and unchanged
  // while it is used. Two operands need two scratch strings.
  const TVarType t = AValue.VarType();
  if (t == varUString || t == varOleStr) return AValue.StrRef();
  if (t == varString) {
    AScratch = Utf8ToString(AValue.AnsiRef());
    return AScratch;
  }
  AScratch = AValue.AsString();
  return AScratch;
}

// UTF-8 text decoded into a buffer that keeps its capacity from row to row.
StringView DecodeInto(const void* AText, uint32_t ALength, String& ABuffer) {
  // The byte count is enough room: a UTF-8 sequence of up to three bytes becomes one UTF-16 unit
  // and one of four bytes becomes two. The second resize cuts the buffer to the length really
  // written.
  ABuffer.resize(ALength);
  ABuffer.resize(Utf8DecodeToBuf(std::string_view(static_cast<const char*>(AText), ALength), ABuffer.data(),
                                 ABuffer.size()));
  return ABuffer;
}

Variant UpperCased(const Variant& AValue) {
  // Other kinds pass unchanged, so numbers and dates still compare by value after the folding.
  if (!QXExprIsString(AValue)) return AValue;
  String scratch;
  return Variant(AnsiUpperCase(TextOf(AValue, scratch)));
}

// A string operand of arithmetic: an integer when it reads as one, else a float.
Variant NumberOf(const Variant& AValue) {
  if (!QXExprIsString(AValue)) return AValue;
  String scratch;
  const StringView text = TextOf(AValue, scratch);
  int64_t i;
  // "12" becomes a 64-bit integer and "1.5" a float. A text that is neither raises in StrToFloat,
  // and Guarded reports it at the top.
  if (TryStrToInt64(text, i)) return Variant(i);
  return Variant(static_cast<double>(StrToFloat(text)));
}

int Sign(double AValue) { return AValue < 0 ? -1 : (AValue > 0 ? 1 : 0); }
template <class T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

[[noreturn]] void IntOverflow() { throw EIntOverflow(u"Integer overflow"); }

bool IsBooleanOperator(const TQXExpressionNode* ANode) {
  if (ANode->FKind != NK::enOperator) return false;
  // This list and the cases of Boolean must agree. An operator listed here without a case there
  // would bounce between Boolean, NonBoolean and Value without end; one left out here would reach
  // the assertion in Value.
  switch (ANode->FOperator) {
    case Op::canOR: case Op::canAND: case Op::canNOT: case Op::canEQ: case Op::canNE: case Op::canGE:
    case Op::canLE: case Op::canGT: case Op::canLT: case Op::canLIKE: case Op::canNOTLIKE: case Op::canISBLANK:
    case Op::canNOTBLANK: case Op::canIN: case Op::canNOTIN: case Op::canBETWEEN: case Op::canNOTBETWEEN:
      return true;
    default:
      return false;
  }
}

bool IsQuantified(const TQXExpressionNode* ANode) {
  return ANode && ANode->FKind == NK::enOperator &&
         (ANode->FOperator == Op::canANY || ANode->FOperator == Op::canALL);
}

// The range test needs the six comparison operators to stand together in the enumeration, from
// canEQ to canLT.
bool IsComparison(Op AOperator) { return AOperator >= Op::canEQ && AOperator <= Op::canLT; }

bool CompareResult(Op AOperator, int ACompare) {
  switch (AOperator) {
    case Op::canEQ: return ACompare == 0;
    case Op::canNE: return ACompare != 0;
    case Op::canGE: return ACompare >= 0;
    case Op::canLE: return ACompare <= 0;
    case Op::canGT: return ACompare > 0;
    // The default stands for canLT; callers pass only comparison operators.
    default: return ACompare < 0;
  }
}

TQXExpressionRawValue RawOf(const Variant& AValue) {
  TQXExpressionRawValue raw;
  const TVarType t = AValue.VarType();
  if (t == varNull) {
    raw.FKind = RK::rkNull;
  } else if (IsIntegral(t) && !(t == varUInt64 && AValue.AsUInt64() > static_cast<uint64_t>(INT64_MAX))) {
    // A UInt64 above INT64_MAX does not fit FInteger. It falls through to rkVariant and is
    // compared through Variants.
    raw.FKind = RK::rkInteger;
    raw.FInteger = AValue.AsInt64();
  } else if (t == varCurrency) {
    raw.FKind = RK::rkCurrency;
    // The stored integer is the currency in ten-thousandths: 1.5 is kept as 15000. Scaled brings
    // the other operand to the same unit.
    raw.FInteger = AValue.AsCurrency().Value;
  } else if (IsFloat(t)) {
    raw.FKind = RK::rkFloat;
    raw.FFloat = AValue.AsDouble();
  } else if (t == varUString || t == varOleStr) {
    raw.FKind = RK::rkUTF16;
    // The text is borrowed, not copied, so the Variant must stay unchanged as long as the raw
    // value is in use. For a constant that is the node's own FData.
    raw.FText = AValue.StrRef().data();
    raw.FLength = static_cast<uint32_t>(AValue.StrRef().size());
  } else if (t == varString) {
    raw.FKind = RK::rkUTF8;
    raw.FText = AValue.AnsiRef().data();
    raw.FLength = static_cast<uint32_t>(AValue.AnsiRef().size());
  } else if (t == varBoolean) {
    raw.FKind = RK::rkBoolean;
    raw.FBoolean = AValue.AsBoolean();
  } else {
    // An unassigned value and the remaining kinds have no raw form. operandClass then gives 0, and
    // the comparison stays on the Variant path.
    raw.FKind = RK::rkVariant;
  }
  return raw;
}

bool IsNumericColumn(DT t) {
  // Columns of other types get class 0 in Plan, so their comparisons keep the conversion rules of
  // Plain.
  return (t >= DT::dtSByte && t <= DT::dtUInt64) || t == DT::dtSingle || t == DT::dtDouble || t == DT::dtCurrency;
}
bool IsTextColumn(DT t) { return t == DT::dtAnsiString || t == DT::dtWideString; }

// The literal text of a pattern made of literal characters and "%" at either end, or lsGeneral.
LS AnalyseLike(StringView APattern, WideChar AEscape, String& ALiteral) {
  // This case must come first: below, the single "%" would count as the leading one and leave an
  // empty core.
  if (APattern == u"%") return LS::lsAll;
  const bool lead = !APattern.empty() && APattern.front() == u'%';
  StringView core = APattern.substr(lead ? 1 : 0);
  const bool trail = !core.empty() && core.back() == u'%';
  if (trail) core.remove_suffix(1);
  // An empty pattern and "%%" both end here and are left to the general matcher.
  if (core.empty()) return LS::lsGeneral;
  // A wildcard or an escape character inside the core rules out a plain text search. "%ab%" gives
  // lsContains with "ab" and "ab%" gives lsPrefix, while "a_b%" stays general.
  for (WideChar c : core)
    if (c == u'%' || c == u'_' || (AEscape != 0 && c == AEscape)) return LS::lsGeneral;
  ALiteral = String(core);
  if (lead && trail) return LS::lsContains;
  if (lead) return LS::lsSuffix;
  if (trail) return LS::lsPrefix;
  return LS::lsEqual;
}

bool MatchShape(LS AShape, StringView AText, StringView ALiteral) {
  // These tests compare code units exactly, so Like takes this way only when case matters.
  switch (AShape) {
    case LS::lsAll: return true;
    case LS::lsEqual: return AText == ALiteral;
    case LS::lsPrefix: return AText.starts_with(ALiteral);
    case LS::lsSuffix: return AText.ends_with(ALiteral);
    default: return AText.find(ALiteral) != StringView::npos;
  }
}

WideChar EscapeOf(const Variant& AValue) {
  // An empty ESCAPE text names no escape character.
  String scratch;
  const StringView text = AValue.IsNull() ? StringView() : TextOf(AValue, scratch);
  // Only the first character of the ESCAPE text counts. Zero switches off the escape test in
  // AnalyseLike.
  return text.empty() ? WideChar(0) : text.front();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The evaluation of one expression

// Hidden: calls between its members stay direct within the library.
struct [[gnu::visibility("hidden")]] TQXExpressionEval {
  using TNode = TQXExpressionNode;
  // The evaluator keeps no state of its own. Scratch buffers and argument slots live in the
  // expression and its nodes, so one expression must not be evaluated on two threads at once.
  TQXExpression& E;

  bool NoCase() const { return E.FOptions.Contains(TQXExpressionOption::ekNoCase); }
  bool Partial() const { return E.FOptions.Contains(TQXExpressionOption::ekPartial); }
  IQXStanExpressionDataSource* Source() const { return E.FDataSource.Get(); }

  // Booleans as they are, numbers not zero, texts by the platform's conversion, unassigned
  // false; null cannot be converted.
  static bool ToBoolean(const Variant& AValue) { return !AValue.IsEmpty() && AValue.AsBoolean(); }

  void Value(TNode* ANode, Variant& AResult) {
    switch (ANode->FKind) {
      case NK::enField: AResult = Source()->GetVarData(ANode->FColumnInd); return;
      case NK::enConst: AResult = ANode->FData; return;
      case NK::enFunc: Function(ANode, AResult); return;
      default: break;
    }
    if (IsBooleanOperator(ANode)) {
      // Boolean operators are left to Boolean, which can stop early and use raw comparisons; the
      // answer is then wrapped into a Variant.
      AResult = Boolean(ANode);
      return;
    }
    switch (ANode->FOperator) {
      case Op::canASSIGN: {
        // The value is the left operand and the target field the right one. An assignment itself
        // yields an unassigned result.
        Variant value;
        Value(ANode->FLeft, value);
        Source()->SetVarData(ANode->FRight->FColumnInd, value);
        AResult.Clear();
        return;
      }
      case Op::canADD: case Op::canCONCAT: case Op::canSUB: case Op::canMUL: case Op::canDIV: {
        // Both operands are evaluated even when the first is null; the null rule is applied in
        // Arithmetic.
        Variant a, b;
        Value(ANode->FLeft, a);
        Value(ANode->FRight, b);
        Arithmetic(ANode->FOperator, a, b, AResult);
        return;
      }
      default:
        // ANY and ALL have no value of their own; Comparison walks their lists itself.
        QXAssertionFailed("a quantified list outside a comparison", __FILE__, __LINE__);
    }
  }

  bool Boolean(TNode* ANode) {
    bool result;
    // When TypedComparison declines, the operands are read again through Variants below, with the
    // same null order.
    if (ANode->FTyped != TC::tcNone && TypedComparison(ANode, result)) return result;
    if (ANode->FKind != NK::enOperator) return NonBoolean(ANode);
    const Op op = ANode->FOperator;
    switch (op) {
      // The right side is not evaluated when the left decides, so a failure there does not show.
      case Op::canOR: return Boolean(ANode->FLeft) || Boolean(ANode->FRight);
      case Op::canAND: return Boolean(ANode->FLeft) && Boolean(ANode->FRight);
      case Op::canNOT: return !Boolean(ANode->FLeft);
      case Op::canLIKE: return Like(ANode);
      case Op::canNOTLIKE: return !Like(ANode);
      case Op::canISBLANK: case Op::canNOTBLANK: {
        Variant v;
        Value(ANode->FLeft, v);
        // The inequality of two Booleans works as a switchable negation: a blank value under
        // canNOTBLANK gives true != true, hence false. The IN and BETWEEN cases use the same form.
        return QXStrIsNull(v) != (op == Op::canNOTBLANK);
      }
      case Op::canIN: case Op::canNOTIN: {
        Variant left, element;
        // The left value is read once for the whole list. Elements are compared by Plain, so the
        // star and case options have no effect here, and a null matches a null element.
        Value(ANode->FLeft, left);
        bool found = false;
        for (TNode* arg : ANode->FArgs) {
          Value(arg, element);
          if (Plain(left, element) == 0) {
            found = true;
            break;
          }
        }
        return found != (op == Op::canNOTIN);
      }
      case Op::canBETWEEN: case Op::canNOTBETWEEN: {
        Variant left, bound;
        Value(ANode->FLeft, left);
        // FArgs[0] is the lower and FArgs[1] the upper bound, both inclusive: 5 lies between 1 and
        // 5. The upper bound is evaluated only when the lower test holds. The final False keeps
        // the star rule out.
        Value(ANode->FArgs[0], bound);
        bool in = Compare(ANode, Op::canGE, left, bound, false);
        if (in) {
          Value(ANode->FArgs[1], bound);
          in = Compare(ANode, Op::canLE, left, bound, false);
        }
        return in != (op == Op::canNOTBETWEEN);
      }
      case Op::canEQ: case Op::canNE: case Op::canGE: case Op::canLE: case Op::canGT: case Op::canLT:
        return Comparison(ANode);
      // Arithmetic operators, for example, have no Boolean case; their value is computed first and
      // then converted.
      default: return NonBoolean(ANode);
    }
  }

  // A value converted to Boolean.
  bool NonBoolean(TNode* ANode) {
    Variant v;
    Value(ANode, v);
    return ToBoolean(v);
  }

  bool Comparison(TNode* ANode) {
    bool result;
    const Op op = ANode->FOperator;
    Variant left, right;
    Value(ANode->FLeft, left);
    if (IsQuantified(ANode->FRight)) {
      // The left value once; ANY stops at the first true comparison, ALL at the first false.
      const bool any = ANode->FRight->FOperator == Op::canANY;
      // This is also the answer for an empty list, under ANY as well as ALL.
      result = false;
      for (TNode* arg : ANode->FRight->FArgs) {
        Value(arg, right);
        // Partial equality applies to = against a list but is switched off for <>.
        result = Compare(ANode, op, left, right, op != Op::canNE);
        if (result == any) break;
      }
      return result;
    }
    Value(ANode->FRight, right);
    return Compare(ANode, op, left, right, true);
  }

  bool Compare(const TNode* ANode, Op AOperator, Variant ALeft, Variant ARight, bool AAllowPartial) {
    // Case is folded only when both options are set, so ekNoCase alone does not stop Plan from
    // choosing the raw text comparison. The operands are copies: the folding leaves the caller's
    // left value intact for the next element or bound.
    if (Partial() && NoCase()) {
      ALeft = UpperCased(ALeft);
      ARight = UpperCased(ARight);
    }
    if (Partial() && AAllowPartial && (AOperator == Op::canEQ || AOperator == Op::canNE))
      return PartialEqual(ANode, ALeft, ARight) == (AOperator == Op::canEQ);
    return CompareResult(AOperator, Plain(ALeft, ARight));
  }

  // A star ending either text makes equality a test whether the left text begins with the right.
  bool PartialEqual(const TNode* ANode, const Variant& ALeft, const Variant& ARight) {
    // The star rule concerns texts only; a pair with any other kind is compared by the rules of
    // Plain.
    if (!QXExprIsString(ALeft) || !QXExprIsString(ARight)) return Plain(UpperCased(ALeft), UpperCased(ARight)) == 0;
    String s1, s2;
    StringView l = TextOf(ALeft, s1), r = TextOf(ARight, s2);
    bool star = false;
    if (!l.empty() && l.back() == u'*') {
      l.remove_suffix(1);
      star = true;
    }
    if (!r.empty() && r.back() == u'*') {
      r.remove_suffix(1);
      star = true;
    }
    auto equal = [&](StringView a, StringView b) {
      return (NoCase() ? AnsiCompareText(a, b) : AnsiCompareStr(a, b)) == 0;
    };
    // "Smith" against "Smi*" compares "Smi" with "Smi" and is equal. "Smi*" against "Smith" fails,
    // as three characters cannot begin with five. FPartial on the node asks for the same prefix
    // test without a star.
    if (star || ANode->FPartial) return l.size() >= r.size() && equal(l.substr(0, r.size()), r);
    return equal(l, r);
  }

  // Null first, then unassigned; date-times win over every other kind, a Boolean and a text
  // compare as Booleans, two texts by code units, a text and a number as floats.
  static int Plain(const Variant& a, const Variant& b) {
    const TVarType ta = a.VarType(), tb = b.VarType();
    // Null equals null and is less than any other value, so a null field passes "< 5".
    // TypedComparison must keep this order.
    if (ta == varNull) return tb == varNull ? 0 : -1;
    if (tb == varNull) return 1;
    if (ta == varEmpty) return tb == varEmpty ? 0 : -1;
    if (tb == varEmpty) return 1;
    // This test precedes the text rules, so a text beside a date-time is parsed as a date-time and
    // not as a float. A text that cannot be parsed raises.
    if (QXExprIsDateTime(a) || QXExprIsDateTime(b)) return Order(QXExprToDateTime(a), QXExprToDateTime(b));
    const bool sa = QXExprIsString(a), sb = QXExprIsString(b);
    // False sorts before True. The text goes through the same ToBoolean as a condition would.
    if ((ta == varBoolean && sb) || (sa && tb == varBoolean)) return Order(ToBoolean(a), ToBoolean(b));
    if (sa && sb) {
      String s1, s2;
      return Sign(CompareStr(TextOf(a, s1), TextOf(b, s2)));
    }
    // The text "10" is therefore greater than the number 9, though it would sort before the text
    // "9". A text that is no number raises.
    if (sa || sb) return Order(a.AsDouble(), b.AsDouble());
    switch (VarCompareValue(a, b)) {
      case TVariantRelationship::vrEqual: return 0;
      case TVariantRelationship::vrLessThan: return -1;
      case TVariantRelationship::vrGreaterThan: return 1;
      // Values without an order cannot answer a comparison, so this raises instead of picking a
      // result.
      default: throw EVariantInvalidOpError(SVarInvalidOp);
    }
  }

  // An operand of a typed comparison: a constant's value, or the field's read into ABuffer. Nil
  // when the data source has no typed form this time.
  const TQXExpressionRawValue* Operand(const TNode* ANode, TQXExpressionRawValue& ABuffer) {
    // A constant's raw value was filled in by Plan and is handed out in place, without a read per
    // row.
    if (ANode->FKind == NK::enConst) return &ANode->FRawConst;
    // FRawAccess may be used unchecked: Plan sets FRaw on a field only when the source offers raw
    // access, and both callers depend on that mark.
    E.FRawAccess->GetVarRaw(ANode->FColumnInd, ABuffer);
    return ABuffer.FKind != RK::rkVariant ? &ABuffer : nullptr;
  }

  bool TypedComparison(const TNode* ANode, bool& AResult) {
    // Each side has its own buffer, since two fields may be compared with each other.
    TQXExpressionRawValue bufferA, bufferB;
    const TQXExpressionRawValue* pa = Operand(ANode->FLeft, bufferA);
    const TQXExpressionRawValue* pb = pa ? Operand(ANode->FRight, bufferB) : nullptr;
    // False means that no typed answer exists, not that the comparison failed. AResult is set only
    // when the method returns true.
    if (!pb) return false;
    const TQXExpressionRawValue &a = *pa, &b = *pb;
    int c;
    if (a.FKind == RK::rkNull || b.FKind == RK::rkNull) {
      // The Booleans say "not null", so null against a value gives -1 and two nulls give 0, as in
      // Plain.
      c = Order(a.FKind != RK::rkNull, b.FKind != RK::rkNull);
    } else if (ANode->FTyped == TC::tcNumber) {
      // Plan judged by the column type, but the kind is checked again for the value actually
      // delivered; a mismatch goes back to the Variant path.
      if (!IsNumber(a) || !IsNumber(b)) return false;
      // Two integers are compared as 64-bit integers, because a double cannot hold every value
      // beyond 2^53. The currency test must come before the float branch, since AsFloat does not
      // undo the scale.
      if (a.FKind == RK::rkInteger && b.FKind == RK::rkInteger)
        c = Order(a.FInteger, b.FInteger);
      else if (a.FKind == RK::rkCurrency || b.FKind == RK::rkCurrency)
        c = Order(Scaled(a), Scaled(b));  // in ten-thousandths: no division per row
      else
        c = Order(AsFloat(a), AsFloat(b));
    } else {
      StringView l, r;
      // The two scratch buffers keep the left view valid while the right text is decoded.
      if (!TextView(a, E.FScratch[0], l) || !TextView(b, E.FScratch[1], r)) return false;
      c = Sign(CompareStr(l, r));
    }
    AResult = CompareResult(ANode->FOperator, c);
    return true;
  }

  static bool IsNumber(const TQXExpressionRawValue& AValue) {
    return AValue.FKind == RK::rkInteger || AValue.FKind == RK::rkCurrency || AValue.FKind == RK::rkFloat;
  }
  static double AsFloat(const TQXExpressionRawValue& AValue) {
    // A currency must not come here, as its scaled integer would be taken for the value; both
    // callers rule that out first.
    return AValue.FKind == RK::rkFloat ? AValue.FFloat : static_cast<double>(AValue.FInteger);
  }
  static double Scaled(const TQXExpressionRawValue& AValue) {
    // The integer 2 becomes 20000 and so compares directly with a currency of 1.5, held as 15000.
    return AValue.FKind == RK::rkCurrency ? static_cast<double>(AValue.FInteger)
                                          : AsFloat(AValue) * static_cast<double>(Currency::Scale);
  }

  static bool TextView(const TQXExpressionRawValue& AValue, String& ABuffer, StringView& AText) {
    if (AValue.FKind == RK::rkUTF16 && reinterpret_cast<uintptr_t>(AValue.FText) % alignof(WideChar) == 0) {
      // No copy is made: the view points straight at the memory that the raw value names and is
      // valid only as long as that memory.
      AText = StringView(static_cast<const WideChar*>(AValue.FText), AValue.FLength);
    } else if (AValue.FKind == RK::rkUTF16) {
      // Packed row layouts may start a text at an odd address: read it through a copy.
      ABuffer.resize(AValue.FLength);
      // FLength counts UTF-16 units, so the byte count is twice that.
      std::memcpy(ABuffer.data(), AValue.FText, size_t{AValue.FLength} * sizeof(WideChar));
      AText = ABuffer;
    } else if (AValue.FKind == RK::rkUTF8)
      AText = DecodeInto(AValue.FText, AValue.FLength, ABuffer);
    else
      return false;
    return true;
  }

  // Null value or pattern: false. A constant pattern was analysed at prepare. The pattern and the
  // escape are evaluated before the text is read: a LIKE inside them reuses the scratch buffers.
  bool Like(TNode* ANode) {
    // Shapes from lsAll upwards have a ready literal in FLikeText. Without case sensitivity the
    // general matcher is needed, because MatchShape compares exactly.
    const bool shaped = ANode->FLikeShape >= LS::lsAll && !NoCase();
    Variant pattern, escape;
    // Without an ESCAPE part the tab is the escape character. Plan assumes the same when it
    // analyses the pattern, so both places must change together.
    WideChar esc = u'\t';
    if (!shaped) {
      Value(ANode->FRight, pattern);
      if (!ANode->FArgs.empty()) {
        Value(ANode->FArgs[0], escape);
        esc = EscapeOf(escape);
      }
    }
    Variant value;
    StringView text;
    TQXExpressionRawValue buffer;
    // FRaw is set on fields only, so other left operands go straight to the Variant path.
    const TQXExpressionRawValue* raw = ANode->FLeft->FRaw ? Operand(ANode->FLeft, buffer) : nullptr;
    bool typed = false;
    if (raw) {
      // Null is rejected before the shape is looked at, so even "%" does not match it. NOT LIKE
      // negates the answer and is true for a null.
      if (raw->FKind == RK::rkNull) return false;
      // A raw number has no text view. It is read again as a Variant and turned into text, so the
      // number 123 matches "12%".
      typed = TextView(*raw, E.FScratch[0], text);
    }
    if (!typed) {
      Value(ANode->FLeft, value);
      if (value.IsNull()) return false;
      text = TextOf(value, E.FScratch[0]);
    }
    if (shaped) return MatchShape(ANode->FLikeShape, text, ANode->FLikeText);
    if (pattern.IsNull()) return false;
    // The pattern uses the second scratch buffer because the text may still lie in the first.
    return QXStrLike(text, TextOf(pattern, E.FScratch[1]), NoCase(), u'%', u'_', esc);
  }

  // Null operands give null; texts join; a date-time moves by days; integers stay integers.
  static void Arithmetic(Op AOperator, const Variant& a, const Variant& b, Variant& AResult) {
    if (a.IsNull() || b.IsNull()) {
      AResult = Variant::Null();
      return;
    }
    const bool sa = QXExprIsString(a), sb = QXExprIsString(b);
    const bool da = QXExprIsDateTime(a), db = QXExprIsDateTime(b);
    const bool plus = AOperator == Op::canADD || AOperator == Op::canCONCAT;
    if (plus && sa && sb) {
      // Two 8-bit texts are joined as bytes and stay 8-bit; with any other pair the result is
      // UTF-16.
      if (a.VarType() == varString && b.VarType() == varString) {
        AResult = Variant(a.AnsiRef() + b.AnsiRef());
      } else {
        String s1, s2;
        AResult = Variant(String(TextOf(a, s1)) + String(TextOf(b, s2)));
      }
      return;
    }
    // Exactly one operand is a date-time here: 45000 plus 1.5 gives 45001.5, a day and a half
    // later. The number may also come as a text.
    if (plus && da != db) {
      AResult = TDateTime(da ? QXExprToDateTime(a) + NumberOf(b).AsDouble() : NumberOf(a).AsDouble() + QXExprToDateTime(b));
      return;
    }
    // Two date-times give their distance in days as a plain number; a text on the left is parsed
    // as a date-time. This must precede the next case, which would treat the right operand as a
    // number of days.
    if (AOperator == Op::canSUB && db && (da || sa)) {
      AResult = QXExprToDateTime(a) - QXExprToDateTime(b);
      return;
    }
    if (AOperator == Op::canSUB && da) {
      AResult = TDateTime(QXExprToDateTime(a) - NumberOf(b).AsDouble());
      return;
    }
    // canCONCAT must become canADD, since Numeric takes every operator it does not name for a
    // multiplication.
    Numeric(AOperator == Op::canCONCAT ? Op::canADD : AOperator, NumberOf(a), NumberOf(b), AResult);
  }

  static void Numeric(Op AOperator, const Variant& a, const Variant& b, Variant& AResult) {
    const TVarType ta = a.VarType(), tb = b.VarType();
    if (AOperator == Op::canDIV) {
      const double divisor = b.AsDouble();
      // The zero test comes before both kinds of division, so BCD and float operands raise the
      // same error.
      if (divisor == 0) throw EZeroDivide(SZeroDivide);
      if (VarIsFMTBcd(a) || VarIsFMTBcd(b))
        AResult = VarOp(a, b, TVarOp::opDivide);
      else
        AResult = a.AsDouble() / divisor;
      return;
    }
    if (IsIntegral(ta) && IsIntegral(tb)) {
      const int64_t x = a.AsInt64(), y = b.AsInt64();
      int64_t r;
      // The built-ins compute the 64-bit result and report whether it fitted, so an overflow
      // raises instead of wrapping round.
      const bool overflow = AOperator == Op::canADD   ? __builtin_add_overflow(x, y, &r)
                            : AOperator == Op::canSUB ? __builtin_sub_overflow(x, y, &r)
                                                      : __builtin_mul_overflow(x, y, &r);
      if (overflow) IntOverflow();
      // Two 32-bit values of 2000000000 add up to 4000000000, which no longer fits and is returned
      // as a 64-bit integer.
      if (IsSmallIntegral(ta) && IsSmallIntegral(tb) && r >= INT32_MIN && r <= INT32_MAX)
        AResult = static_cast<int32_t>(r);
      else
        AResult = r;
      return;
    }
    const TVarOp op = AOperator == Op::canADD ? TVarOp::opAdd
                      : AOperator == Op::canSUB ? TVarOp::opSubtract
                                                : TVarOp::opMultiply;
    // Currency and BCD keep their decimal arithmetic as long as no float takes part; one float
    // operand turns the whole operation into doubles.
    if (!IsFloat(ta) && !IsFloat(tb) &&
        (ta == varCurrency || tb == varCurrency || VarIsFMTBcd(a) || VarIsFMTBcd(b))) {
      AResult = VarOp(a, b, op);
      return;
    }
    const double x = a.AsDouble(), y = b.AsDouble();
    AResult = op == TVarOp::opAdd ? x + y : (op == TVarOp::opSubtract ? x - y : x * y);
  }

  // Aggregates come from the data source; IIF evaluates only the branch it takes; any other
  // function gets its arguments in the node's slots.
  void Function(TNode* ANode, Variant& AResult) {
    const TQXExpressionFunctionDesc& func = *ANode->FFunc;
    if (func.GetScopeKind() == TQXExpressionScopeKind::ckAgg) {
      // FAggIndex is the position that Plan gave the node in FSubAggregates.
      AResult = Source()->GetSubAggregateValue(ANode->FAggIndex);
      return;
    }
    if (func.GetCall() == &QXExprIIF) {
      Variant condition;
      Value(ANode->FArgs[0], condition);
      // A null or empty condition takes neither branch and gives null, so ToBoolean below is never
      // asked to convert a null.
      if (QXStrIsNull(condition)) {
        AResult = Variant::Null();
        return;
      }
      Value(ToBoolean(condition) ? ANode->FArgs[1] : ANode->FArgs[2], AResult);
      return;
    }
    // The slots belong to the node, so a nested call fills its own slots and leaves the outer ones
    // alone. FFuncArgs must already have room for every argument.
    for (size_t i = 0; i < ANode->FArgs.size(); ++i) Value(ANode->FArgs[i], ANode->FFuncArgs[i]);
    // The second argument is the index of the last slot, -1 for a function without arguments. Only
    // functions of scope ckField receive the evaluator; the others get nil and must not use it.
    func.GetCall()(ANode->FFuncArgs.data(), static_cast<int>(ANode->FFuncArgs.size()) - 1,
                   func.GetScopeKind() == TQXExpressionScopeKind::ckField ? &E : nullptr, AResult);
  }
};

// Function handles IIF itself and does not call this body, which serves as the address by which
// IIF is known.
void QXExprIIF(const Variant*, int, IQXStanExpressionEvaluator*, Variant& AResult) { AResult.Clear(); }

// ---------------------------------------------------------------------------------------------
// TQXExpression: planning and the evaluator interface

void TQXExpression::Plan() {
  // The cast gives nil when the data source offers no raw access; fields then keep FRaw false and
  // are read as Variants.
  FRawAccess = dynamic_cast<TQXExpressionRawAccess*>(FDataSource.Get());
  // EvaluateSubAggregateArg uses the same positions, so the list must not be reordered after
  // planning.
  for (size_t i = 0; i < FSubAggregates.size(); ++i) FSubAggregates[i]->FAggIndex = static_cast<int>(i);
  // The class of a typed operand: 1 number, 2 text, 0 none.
  auto operandClass = [&](const TQXExpressionNode* ANode) {
    if (ANode->FKind == NK::enConst) {
      const RK k = ANode->FRawConst.FKind;
      return TQXExpressionEval::IsNumber(ANode->FRawConst) ? 1 : (k == RK::rkUTF16 || k == RK::rkUTF8 ? 2 : 0);
    }
    if (ANode->FKind != NK::enField || !ANode->FRaw) return 0;
    const DT t = FDataSource->GetVarType(ANode->FColumnInd);
    return IsNumericColumn(t) ? 1 : (IsTextColumn(t) ? 2 : 0);
  };
  // This pass must be complete before the next one: operandClass reads FRawConst and FRaw of the
  // operands, wherever these stand in FNodes.
  for (TQXExpressionNode& node : FNodes) {
    if (node.FKind == NK::enConst) node.FRawConst = RawOf(node.FData);
    if (node.FKind == NK::enField) node.FRaw = FRawAccess != nullptr;
  }
  for (TQXExpressionNode& node : FNodes) {
    if (node.FKind != NK::enOperator) continue;
    // A quantified comparison keeps the Variant path, where Comparison walks its list.
    if (IsComparison(node.FOperator) && !IsQuantified(node.FRight)) {
      const int l = operandClass(node.FLeft), r = operandClass(node.FRight);
      // A number beside a text stays untyped, because Plain has to convert it. Two texts are typed
      // only without ekPartial, since a raw comparison knows no star rule.
      if (l == 1 && r == 1)
        node.FTyped = TC::tcNumber;
      else if (l == 2 && r == 2 && !FOptions.Contains(TQXExpressionOption::ekPartial))
        node.FTyped = TC::tcText;
    } else if ((node.FOperator == Op::canLIKE || node.FOperator == Op::canNOTLIKE) &&
               node.FRight->FKind == NK::enConst && QXExprIsString(node.FRight->FData) &&
               (node.FArgs.empty() || node.FArgs[0]->FKind == NK::enConst)) {
      String scratch;
      const WideChar escape = node.FArgs.empty() ? u'\t' : EscapeOf(node.FArgs[0]->FData);
      // This runs once for a constant pattern and escape, so Like need not take the pattern apart
      // for each row. Patterns with computed parts keep the node's initial shape.
      node.FLikeShape = AnalyseLike(TextOf(node.FRight->FData, scratch), escape, node.FLikeText);
    }
  }
}

namespace {

// Runs AWork; a failure other than the library's own becomes error 118 with its message.
template <class F>
Variant Guarded(F AWork) {
  auto failed = [](const String& AMessage) {
    QXException(nullptr, {u"Stan", u"Eval"}, 118, {AMessage});
  };
  try {
    return AWork();
  } catch (const EQXException&) {
    // The library's own exceptions pass unchanged and keep their error code. Handlers are tried in
    // order, so this one has to stand before the general ones.
    throw;
  } catch (const Exception& e) {
    failed(e.GetMessage());
  } catch (const std::exception& e) {
    failed(Utf8ToString(e.what()));
  }
  throw Exception(u"unreachable");  // QXException always raises
}

}  // namespace

Variant TQXExpression::Evaluate() {
  // A prepared tree is required; the check runs outside Guarded, so its failure is not turned into
  // error 118.
  QX_ASSERT(FRoot != nullptr);
  return Guarded([&] {
    TQXExpressionEval eval{*this};
    // A Boolean root skips Value and its extra dispatch; the result is a Boolean Variant in both
    // ways.
    if (IsBooleanOperator(FRoot)) return Variant(eval.Boolean(FRoot));
    Variant result;
    eval.Value(FRoot, result);
    return result;
  });
}

Variant TQXExpression::EvaluateSubAggregateArg(int AIndex) {
  QX_ASSERT(AIndex >= 0 && AIndex < GetSubAggregateCount());
  TQXExpressionNode* node = FSubAggregates[static_cast<size_t>(AIndex)];
  // An aggregate without an argument, such as COUNT, gets a text that is not null, so every row
  // has a value to count.
  if (node->FArgs.empty()) return Variant(u"*");
  return Guarded([&] {
    Variant result;
    // The argument is evaluated, not the aggregate node: Value on that node would ask the data
    // source for the finished aggregate.
    TQXExpressionEval{*this}.Value(node->FArgs[0], result);
    return result;
  });
}

}  // namespace Quonix
