// Bytes read as a query-builder file: they end in a model or in one of the reader's coded
// refusals, never in anything else. A model that comes out is resolved over a small database,
// written again and read back to the same model.
#include <cstddef>
#include <cstdint>
#include <string>

#include "RtlString.h"
#include "uQXGUIxFormsQBldrFile.h"
#include "uQXStanError.h"

using namespace Quonix;

namespace {

bool IsRefusal(int ACode) {
  return ACode == C_QX_QBldrNotQueryFile || ACode == C_QX_QBldrTableNotFound || ACode == C_QX_QBldrBadFileLine ||
         ACode == C_QX_QBldrCannotSave;
}

// Every table has three columns, except one named "GONE", which the database does not have.
void Fields(const String& AName, std::vector<String>& AFields) {
  if (AName != u"GONE") AFields = {u"A", u"B", u"C"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const TQXQBldrFile file = QXQBldrReadFile(u"fuzz.qb", bytes);
    const TQXQBldrModel model = QXQBldrResolveFile(u"fuzz.qb", file, true, Fields);
    const std::string written = QXQBldrWriteFile(model, file.FLayout);
    const TQXQBldrModel again = QXQBldrResolveFile(u"fuzz.qb", QXQBldrReadFile(u"fuzz.qb", written), true, Fields);
    if (again.FTables.size() != model.FTables.size() || again.FLinks.size() != model.FLinks.size() ||
        again.FColumns.size() != model.FColumns.size())
      __builtin_trap();
    for (size_t i = 0; i < model.FTables.size(); ++i)
      if (again.FTables[i].FTableName != model.FTables[i].FTableName ||
          again.FTables[i].FTableAlias != model.FTables[i].FTableAlias ||
          again.FTables[i].FChecked != model.FTables[i].FChecked)
        __builtin_trap();
    for (size_t i = 0; i < model.FColumns.size(); ++i)
      if (again.FColumns[i].FCells != model.FColumns[i].FCells) __builtin_trap();
  } catch (const EQXException& e) {
    if (!IsRefusal(e.GetQXCode())) __builtin_trap();
  }
  return 0;
}
