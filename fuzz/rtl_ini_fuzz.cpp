// INI text from outside (definition files, the settings file) through the reader. What it reads
// must write out and read back to the same text, every key it lists must read back its value,
// and the settings store must answer the same values from the same text as its file.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "RtlClasses.h"
#include "RtlFiles.h"
#include "RtlIni.h"
#include "RtlSettings.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

std::string GConfigRoot;

// Every input gets a settings folder of its own: the store reads a file it has not seen.
void UseNewSettingsFolder() {
  static int n = 0;
  std::filesystem::remove_all(GConfigRoot + "/" + std::to_string(n));
  const std::string dir = GConfigRoot + "/" + std::to_string(++n);
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  ForceDirectories(ExtractFileDir(GetSettingsFileName()), 0700);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/qxinifuzz.XXXXXX";
  GConfigRoot = ::mkdtemp(tmpl);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TMemIniFile ini{String()};
  ini.SetText(Utf8ToString(bytes));
  const String written = ini.GetText();
  TMemIniFile again{String()};
  again.SetText(written);
  if (again.GetText() != written) __builtin_trap();

  UseNewSettingsFolder();
  std::ofstream(Utf8Encode(GetSettingsFileName()), std::ios::binary) << bytes;
  TStringList sections, lines;
  ini.ReadSections(sections);
  for (int i = 0; i < sections.GetCount(); ++i) {
    const String section = sections.Get(i);
    ini.ReadSectionValues(section, lines);
    TRegistry reg;
    const bool opened = reg.OpenKeyReadOnly(u"\\" + section);
    for (int k = 0; k < lines.GetCount(); ++k) {
      const String line = lines.Get(k);
      const size_t eq = line.find(u'=');
      const String key = line.substr(0, eq), value = line.substr(eq + 1);
      if (ini.ReadString(section, key, u"\x01") != value) __builtin_trap();
      // The store names keys by their path: a section whose name is no path (leading or doubled
      // "\") is another key there.
      if (opened && reg.GetCurrentPath() == section && reg.ReadString(key) != value) __builtin_trap();
    }
  }
  return 0;
}
