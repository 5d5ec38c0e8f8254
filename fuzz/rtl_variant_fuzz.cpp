// Text from outside (parameter values, field text) cast to every scalar variant type. A cast
// either raises one of the variant or conversion errors or gives a value; integers, currency and
// Booleans read back from their own text to the same value (float text has 15 digits).
#include <cstddef>
#include <cstdint>

#include "RtlExcept.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "RtlVariant.h"
#include "uQXStanSQLTimeInt.h"

using namespace Quonix;

namespace {

bool ReadsBackExactly(TVarType type) {
  switch (type) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: case varUInt64: case varCurrency: case varBoolean: return true;
    default: return false;
  }
}

void Casts(const Variant& source) {
  const TVarType types[] = {varSmallint, varInteger, varSingle, varDouble, varCurrency, varDate, varBoolean,
                            varShortInt, varByte, varWord, varLongWord, varInt64, varUInt64, varOleStr,
                            varString, varUString, VarFMTBcd(), VarSQLTimeStamp(), QXVarSQLTimeInterval()};
  for (TVarType type : types) {
    Variant value;
    try {
      value = VarAsType(source, type);
      const String text = VarToStr(value);
      if (!ReadsBackExactly(type)) continue;
      const Variant back = VarAsType(Variant(text), type);
      if (VarCompareValue(back, value) != TVariantRelationship::vrEqual) __builtin_trap();
    } catch (const EVariantError&) {
    } catch (const EConvertError&) {
    } catch (const EMathError&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Casts(Variant(Utf8ToString(bytes)));
  Casts(Variant(AnsiString(bytes)));
  return 0;
}
