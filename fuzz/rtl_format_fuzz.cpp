// Format strings from outside (message templates, translated texts) over a fixed set of
// arguments. Format either raises EConvertError or writes its text; FormatBuf writes the same
// text cut to its buffer, never past it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RtlFormat.h"
#include "RtlString.h"
#include "RtlVariant.h"

using namespace Quonix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t cap = data[0];
  const String fmt = Utf8ToString(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const String text = u"text\U0001F600";
  const AnsiString ansi = "ans\xC3\xA9";
  const Currency money = Currency::FromRaw(-123456789);
  const Variant var(u"variant");
  const TVarRecList args = {42, int64_t{-7}, 3.25L, text, ansi, money, var, static_cast<const void*>(&text),
                            u'c', true, 0, static_cast<const char16_t*>(nullptr)};
  String whole;
  try {
    whole = Format(fmt, args);
  } catch (const EConvertError&) {
    return 0;
  }
  std::vector<char16_t> buf(cap + 1, u'#');
  const size_t n = FormatBuf(buf.data(), cap, fmt, args);
  if (n > cap || buf[cap] != u'#') __builtin_trap();
  if (StringView(buf.data(), n) != StringView(whole).substr(0, n)) __builtin_trap();
  // Cut only where the buffer ends, and then at most one unit short (a pair kept whole).
  if (n < std::min(cap, whole.size()) && n + 1 < std::min(cap, whole.size())) __builtin_trap();
  return 0;
}
