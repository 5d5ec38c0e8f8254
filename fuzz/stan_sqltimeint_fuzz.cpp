// Interval text from outside (parameter values, stored text) through the parser: it either
// raises EVariantError or yields an interval whose text form reads back to the same amount.
#include <cstddef>
#include <cstdint>

#include "RtlExcept.h"
#include "RtlString.h"
#include "uQXStanSQLTimeInt.h"

using namespace Quonix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  TQXSQLTimeInterval value;
  try {
    value = QXStr2SQLTimeInterval(text);
  } catch (const EVariantError&) {
    return 0;
  }
  const String formatted = QXSQLTimeInterval2Str(value);
  const TQXSQLTimeInterval back = QXStr2SQLTimeInterval(formatted);
  if (QXSQLTimeIntervalCompare(back, value) != 0) __builtin_trap();
  return 0;
}
