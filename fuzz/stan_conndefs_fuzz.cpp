// A connection definitions file from outside through loading, the typed keys and the option keys
// streamed into option sets, as a connection reads them when it opens. A damaged file may only
// raise the library's own errors; nothing may crash, leak or loop.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXStanDef.h"
#include "uQXStanError.h"

using namespace Quonix;

namespace {

// One scratch file for all runs, removed at exit.
struct TScratchFile {
  String Name = CreateTempFile(GetTempDir(), u"qxconndefs");
  ~TScratchFile() { ::unlink(Utf8Encode(Name).c_str()); }
};

const String& FileName() {
  static const TScratchFile file;
  return file.Name;
}

void Walk(IQXStanConnectionDef* ADef) {
  ADef->GetUserName();
  ADef->GetPort();
  ADef->GetOSAuthent();
  ADef->GetExpandedDatabase();
  IPtr<IQXStanOptions> opts(new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                    TQXUpdateOptions::StaticClass(),
                                                    TQXTopResourceOptions::StaticClass(), nullptr));
  try {
    ADef->ReadOptions(opts->GetFormatOptions(), opts->GetUpdateOptions(), opts->GetFetchOptions(),
                      opts->GetResourceOptions());
  } catch (const EReadError&) {
    return;
  }
  // What was read writes back and reads again.
  IPtr<IQXStanConnectionDef> copy;
  QXCreateInterface(copy);
  copy->WriteOptions(opts->GetFormatOptions(), opts->GetUpdateOptions(), opts->GetFetchOptions(),
                     opts->GetResourceOptions());
  copy->ReadOptions(opts->GetFormatOptions(), opts->GetUpdateOptions(), opts->GetFetchOptions(),
                    opts->GetResourceOptions());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ofstream(Utf8Encode(FileName()), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  IPtr<IQXStanConnectionDefs> list;
  QXCreateInterface(list);
  list->GetStorage()->SetFileName(FileName());
  try {
    list->Load();
    for (int i = 0; i < list->GetCount(); ++i) Walk(list->GetConnectionDefs(i).Get());
  } catch (const EQXException&) {
    // Coded errors of the definitions: duplicate names, parent cycles.
  }
  return 0;
}
