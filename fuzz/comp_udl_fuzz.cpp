// Bytes from outside as a link file and as a connection string, each imported into a fresh
// definition list, and the imported definitions made compatible again. Only the importer's two
// messages, the definitions' coded errors, a conversion error or the platform's file errors may
// come out; nothing may crash, leak or loop.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "RtlExcept.h"
#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXCompADOUDLImport.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"

using namespace Quonix;

namespace {

// One scratch file for all runs, removed at exit.
struct TScratchFile {
  String Name = CreateTempFile(GetTempDir(), u"qxudl");
  ~TScratchFile() { ::unlink(Utf8Encode(Name).c_str()); }
};

const String& FileName() {
  static const TScratchFile file;
  return file.Name;
}

bool StartsWith(const String& AText, StringView APrefix) { return StringView(AText).substr(0, APrefix.size()) == APrefix; }

template <class F>
void Import(F AImport) {
  TQXADOUDLImporter imp;
  IPtr<IQXStanConnectionDefs> defs;
  QXCreateInterface(defs);
  try {
    AImport(imp, defs.Get());
    for (int i = 0; i < defs->GetCount(); ++i) imp.MakeADOCompatible(defs->GetConnectionDefs(i).Get());
  } catch (const EQXException&) {
  } catch (const EConvertError&) {
  } catch (const EStreamError&) {
    // A "File Name" that cannot be opened or read.
  } catch (const Exception& e) {
    if (!StartsWith(e.GetMessage(), u"UDL import for provider [") && !StartsWith(e.GetMessage(), u"UDL file ["))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ofstream(Utf8Encode(FileName()), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Import([](TQXADOUDLImporter& AImp, IQXStanConnectionDefs* ADefs) { AImp.ImportUDL(FileName(), ADefs, u""); });
  String text;
  for (size_t i = 0; i < size; ++i) text += static_cast<char16_t>(data[i]);
  Import([&](TQXADOUDLImporter& AImp, IQXStanConnectionDefs* ADefs) { AImp.ImportConnStr(text, ADefs, u"F"); });
  return 0;
}
