// Text forms from outside through the form stream's text reader. A text that reads gives a binary
// stream whose text reads back to the same binary; a text that does not read raises EReadError
// and nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "RtlExcept.h"
#include "RtlFormStream.h"

using namespace Quonix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string binary;
  try {
    binary = FormTextToBinary(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const EReadError&) {
    return 0;
  }
  if (FormTextToBinary(FormBinaryToText(binary)) != binary) __builtin_trap();
  return 0;
}
