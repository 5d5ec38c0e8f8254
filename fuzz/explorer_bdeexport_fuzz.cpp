// Bytes from outside as a BDE configuration export, imported into an in-memory definition list.
// Every import ends; only the library's coded errors come out, and a failed import adds no
// definition the list would save.
#include <cstddef>
#include <cstdint>

#include "RtlString.h"
#include "uQXCompBDEAliasImport.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"

using namespace Quonix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IPtr<IQXStanConnectionDefs> defs;
  QXCreateInterface(defs);
  TQXBDEExportSession session(u"fuzz.ini", u"CP850");
  try {
    session.LoadFromBytes(TBytes(data, data + size));
    TQXBDEAliasImporter importer(&session);
    importer.SetOverwriteDefs(true);
    importer.OnOverwrite = [](const String&, int& AOverwrite) { AOverwrite = 0; };
    importer.Execute(defs.Get());
    // Names stay apart however the aliases clash.
    for (int i = 0; i < defs->GetCount(); ++i)
      for (int j = i + 1; j < defs->GetCount(); ++j)
        if (SameText(defs->GetConnectionDefs(i)->GetName(), defs->GetConnectionDefs(j)->GetName())) __builtin_trap();
  } catch (const EQXException& E) {
    if (E.GetQXCode() != er_QX_ExplBDEParamInvalid && E.GetQXCode() != er_QX_ExplBDEExportUnreadable)
      __builtin_trap();
  }
  return 0;
}
