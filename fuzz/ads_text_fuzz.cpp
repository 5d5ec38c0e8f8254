// Texts the Advantage wrapper reads from outside, each through its reader: any bytes are an alias
// file (ads.ini). Every reader ends and raises nothing; an alias listed or resolved comes out of
// the text, and a table type is trimmed and upper-cased.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RtlString.h"
#include "uQXPhysADSWrapper.h"

using namespace Quonix;

namespace {

// The alias file: its aliases, each resolved.
void ReadAliasFile(const std::string& AText) {
  TStringList aliases;
  TADSLib::ReadAliases(AText.data(), AText.size(), aliases);
  for (int i = 0; i < aliases.GetCount(); ++i) {
    String path, type;
    TADSLib::ResolveAliasText(AText.data(), AText.size(), aliases.Get(i), path, type);
    if (type != UpperCase(type) || type != Trim(type)) std::abort();
  }
  // A name the file does not hold gives nothing.
  String path = u"x", type = u"x";
  if (TADSLib::ResolveAliasText(AText.data(), AText.size(), u"\u0001missing", path, type) || !path.empty() ||
      !type.empty())
    std::abort();
}

struct TTextReader {
  const char* Name;
  void (*Read)(const std::string&);
};

const TTextReader CReaders[] = {
    {"ads.ini", ReadAliasFile},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string text(reinterpret_cast<const char*>(AData), ASize);
  for (const TTextReader& reader : CReaders) {
    try {
      reader.Read(text);
    } catch (...) {
      std::abort();  // the readers of outside text raise nothing
    }
  }
  return 0;
}
