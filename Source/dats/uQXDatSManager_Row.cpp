// Rows: buffers, versions, states and the edit cycle; values and blobs; nested rows; comparison.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

String TQXDatSRow::GetStreamingName(TQXStorage* AStorage, TQXStorableObjectClass) {
  if (AStorage != nullptr && (AStorage->GetStreamVersion() == 3 || AStorage->GetStreamVersion() == 4))
    return u"DatSRow";
  return u"Row";
}

// No row can be made yet (CreateInstance is not built), so there is nothing to release.
TQXDatSRow::~TQXDatSRow() = default;

TQXDatSTable* TQXDatSRow::GetTable() const { QX_DATS_NOT_BUILT; }
TQXDatSManager* TQXDatSRow::GetManager() const { QX_DATS_NOT_BUILT; }
String TQXDatSRow::DumpRow(bool, TQXDatSRowVersion) { QX_DATS_NOT_BUILT; }
void TQXDatSRow::DoListInserted() { QX_DATS_NOT_BUILT; }
void TQXDatSRow::DoListInserting() { QX_DATS_NOT_BUILT; }
void TQXDatSRow::DoListRemoved(TQXDatSObject*) { QX_DATS_NOT_BUILT; }
void TQXDatSRow::DoListRemoving() { QX_DATS_NOT_BUILT; }
void TQXDatSRow::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSRow::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

}  // namespace Quonix
