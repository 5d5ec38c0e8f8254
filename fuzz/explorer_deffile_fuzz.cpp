// Bytes from outside as the explorer's definition file, walked as the tree would walk it: the
// sections of a few database kinds and both hierarchies, the child types of the connection, each
// type's set section with its metadata request and name source, then the types below, to a bounded
// depth and count. Every walk ends; only the definition file's format error and the INI reader's
// own errors may come out.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "RtlFiles.h"
#include "RtlString.h"
#include "fDbDef.h"
#include "uQXStanError.h"

using namespace Quonix;

namespace {

std::string GFile;
int GVisited = 0;

void Walk(const TCustomIniFile& AIni, const String& ARDBMS, const String& AHier, const String& AType, int ADepth) {
  if (ADepth > 6 || GVisited > 200) return;
  for (const String& child : QXExplorerNameList(QXExplorerChildTypes(AIni, ARDBMS, AHier, AType))) {
    if (child.empty() || ++GVisited > 200) continue;
    try {
      const TQXExplorerSetDef def = QXExplorerReadSet(AIni, ARDBMS, child);
      if (def.FFromMetaInfo) QXExplorerParseNameSource(def.FNameField);
      QXExplorerPushPairs(def.FPushFields);
    } catch (const EQXException& E) {
      if (E.GetQXCode() != er_QX_ExplDefFileFormat) __builtin_trap();
    }
    Walk(AIni, ARDBMS, AHier, child, ADepth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/qxexpldeffuzz.XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd < 0) std::abort();
  ::close(fd);
  GFile = tmpl;
  QXSetExplorerDefinitionFileName(Utf8Decode(GFile));
  std::atexit([] { ::unlink(GFile.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ofstream(GFile, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
  for (const char16_t* rdbms : {u"SQLITE", u"POSTGRESQL", u"MYSQL"})
    for (const char16_t* hier : {u"ByUsers", u"ByObjType"}) {
      GVisited = 0;
      try {
        String chosenRDBMS, chosenHier;
        std::unique_ptr<TCustomIniFile> ini = QXExplorerOpenDef(rdbms, hier, chosenRDBMS, chosenHier);
        Walk(*ini, chosenRDBMS, chosenHier, String(), 0);
      } catch (const EIniFileException&) {
        // the reader refused the text: allowed
      }
    }
  return 0;
}
