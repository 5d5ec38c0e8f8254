// Form files from outside through the form stream's binary reader. A stream that reads gives
// text that reads back and writes the same binary, whose text is the first text again; a stream
// that does not read raises EReadError and nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "RtlExcept.h"
#include "RtlFormStream.h"

using namespace Quonix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  try {
    text = FormBinaryToText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const EReadError&) {
    return 0;
  }
  if (FormBinaryToText(FormTextToBinary(text)) != text) __builtin_trap();
  return 0;
}
