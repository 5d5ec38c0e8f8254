// Stored data-store trees from outside (files, embedded data) loaded as a manager: the first
// byte chooses the binary or the XML storage, the rest is the stored document. A damaged
// document may only raise the storages' and the engine's coded errors (or reach a loader that
// is declared but not built yet); nothing may crash or leak. Whatever loads must save and load
// again to an equal tree with the same rows and the same pending changes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "RtlStream.h"
#include "uQXDatSManager.h"
#include "uQXStanError.h"
#include "uQXStanOption.h"
#include "uQXStanStorage.h"

using namespace Quonix;

namespace {

std::unique_ptr<TQXStorage> Open(bool AXml, TQXBottomResourceOptions& AOptions, TMemoryStream& AStream,
                                 TQXStorageMode AMode) {
  std::unique_ptr<TQXStorage> storage(AXml ? static_cast<TQXStorage*>(new TQXXMLStorage(&AOptions))
                                           : new TQXBinStorage(&AOptions));
  storage->Open(String(), &AStream, AMode);
  return storage;
}

// What a round trip must keep beyond IsEqualTo: each table's rows with their states, and the
// pending changes of the journal in force.
bool SameRows(const TQXDatSManager& A, const TQXDatSManager& B) {
  for (int t = 0; t < A.GetTables()->GetCount(); ++t) {
    const TQXDatSTable* a = A.GetTables()->GetItemsI(t);
    const TQXDatSTable* b = B.GetTables()->GetItemsI(t);
    if (a->GetRows()->GetCount() != b->GetRows()->GetCount()) return false;
    for (int i = 0; i < a->GetRows()->GetCount(); ++i)
      if (a->GetRows()->GetItemsI(i)->GetRowState() != b->GetRows()->GetItemsI(i)->GetRowState()) return false;
    if (a->GetUpdates()->GetCount(nullptr) != b->GetUpdates()->GetCount(nullptr)) return false;
  }
  return A.GetUpdates()->GetCount(nullptr) == B.GetUpdates()->GetCount(nullptr);
}

// Storage errors, the engine's own, and the expression errors of stored filters and sorts.
bool Allowed(const EQXException& AError) {
  const int code = AError.GetQXCode();
  return (code >= 710 && code <= 718) || (code > 0 && code <= 118);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool xml = (data[0] & 1) != 0;
  TQXBottomResourceOptions options;
  options.RestoreDefaults();
  TMemoryStream input;
  input.WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
  input.SetPosition(0);
  TQXDatSManager loaded;
  try {
    loaded.LoadFromStorage(Open(xml, options, input, TQXStorageMode::smRead).get());
  } catch (const EQXException& e) {
    if (!Allowed(e)) __builtin_trap();
    return 0;
  } catch (const ENotImplemented&) {
    return 0;
  }
  TMemoryStream saved;
  {
    const std::unique_ptr<TQXStorage> out = Open(xml, options, saved, TQXStorageMode::smWrite);
    loaded.SaveToStorage(out.get());
    out->Close();
  }
  saved.SetPosition(0);
  TQXDatSManager again;
  again.LoadFromStorage(Open(xml, options, saved, TQXStorageMode::smRead).get());
  if (!again.IsEqualTo(&loaded) || !SameRows(loaded, again)) __builtin_trap();
  return 0;
}
