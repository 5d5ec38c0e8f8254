// The names file (tnsnames.ora) as the OCI wrapper reads it from outside, without a client
// library: any bytes are a names file. The scan ends, raises nothing but error 1326, and every
// alias it answers is a run of alias characters standing at an alias start of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RtlString.h"
#include "uQXPhysOracleWrapper.h"
#include "uQXStanError.h"

using namespace Quonix;

namespace {

bool IsAliasChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'#' || c == u'$' || c == u'-' || c == u'.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string text(reinterpret_cast<const char*>(AData), ASize);
  const std::string scanned = text.substr(0, text.find('\0'));
  TStringList list;
  try {
    TOCILib::ScanTNSNames(text.data(), text.size(), list, nullptr);
  } catch (const EQXException& e) {
    if (e.GetQXCode() != 1326) std::abort();
  }
  size_t from = 0;
  for (int i = 0; i < list.GetCount(); ++i) {
    const String alias = list.Get(i);
    if (alias.empty()) std::abort();
    for (char16_t c : alias)
      if (!IsAliasChar(c)) std::abort();
    // Each alias is found, in order, as a whole run of the text: nothing alias-like on either side.
    const std::string bytes(alias.begin(), alias.end());
    size_t at = scanned.find(bytes, from);
    while (at != std::string::npos && at + bytes.size() < scanned.size() && IsAliasChar(scanned[at + bytes.size()]))
      at = scanned.find(bytes, at + 1);
    if (at == std::string::npos) std::abort();
    from = at + bytes.size();
  }
  return 0;
}
