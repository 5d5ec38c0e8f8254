// Values as text (uQXStanUtil).
#include "RtlVariant.h"
#include "uQXStanUtil.h"

namespace Quonix {

// Quotes go only around string variants, and quote characters inside the text are not escaped.
String QXValToStr(const Variant& AValue, bool AQuotes) {
  if (VarIsEmpty(AValue)) return u"<unassigned>";
  if (VarIsNull(AValue)) return u"<null>";
  try {
    if (VarIsStr(AValue)) {
      String s = VarToStr(AValue);
      return AQuotes ? u"\"" + s + u"\"" : s;
    }
    // Masking varByRef formats a by-reference value like a direct one; the width follows the type,
    // so 10 gives $0A as varByte but $000A as varWord.
    switch (VarType(AValue) & ~varByRef) {
      case varByte: return u"$" + IntToHex(AValue.AsUInt64(), 2);
      case varWord: return u"$" + IntToHex(AValue.AsUInt64(), 4);
      case varLongWord: return u"$" + IntToHex(AValue.AsUInt64(), 8);
      default: return VarToStr(AValue);
    }
  } catch (...) {
    return u"<unknown>";
  }
}

String QXIdentToStr(const Variant& AName, bool& AQuoteValue) {
  AQuoteValue = true;
  if (!VarIsStr(AName)) return QXValToStr(AName, true);
  String name = VarToStr(AName);
  // Only one leading @ is stripped: "@@x" returns "@x" with AQuoteValue false.
  if (!name.empty() && name[0] == u'@') {
    AQuoteValue = false;
    name.erase(0, 1);
  }
  return name;
}

}  // namespace Quonix
