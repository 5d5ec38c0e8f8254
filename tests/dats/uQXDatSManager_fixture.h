// What the local data engine's tests share: the code or message a failing action raises, and the
// two storages over a memory stream.
#pragma once

#include <functional>
#include <memory>
#include <cstring>
#include <optional>

#include "RtlStream.h"
#include "uQXDatSManager.h"
#include "uQXStanOption.h"

namespace QuonixTest {

using namespace Quonix;

// The code of the EQXException AAction raises, 0 when it raises none.
inline int CodeOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EQXException& e) {
    return e.GetQXCode();
  }
  return 0;
}

// The message of the exception AAction raises, empty when it raises none.
inline String MessageOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const Exception& e) {
    return e.GetMessage();
  }
  return String();
}

// A table "T" of one column "V" of the type (with a size for strings and a scale).
inline std::unique_ptr<TQXDatSTable> OneColumn(TQXDataType AType, uint32_t ASize = 0, int AScale = 0) {
  auto table = std::make_unique<TQXDatSTable>(u"T");
  TQXDatSColumn* column = table->GetColumns()->Add(u"V", AType);
  if (ASize != 0) column->SetSize(ASize);
  column->SetScale(AScale);
  return table;
}

inline bool IsWideType(TQXDataType AType) {
  using enum TQXDataType;
  return AType == dtWideString || AType == dtWideMemo || AType == dtXML || AType == dtWideHMemo;
}

// The bytes of a fixed-size raw value.
template <class T>
TBytes Raw(const T& AValue) {
  TBytes bytes(sizeof AValue);
  std::memcpy(bytes.data(), &AValue, sizeof AValue);
  return bytes;
}

// The raw bytes of a column's value in the default version; nullopt for null.
inline std::optional<TBytes> RawOf(TQXDatSRow* ARow, int AColumn = 0) {
  void* value = nullptr;
  uint32_t len = 0;
  if (!ARow->GetData(AColumn, TQXDatSRowVersion::rvDefault, value, 0, len, false)) return std::nullopt;
  const auto* p = static_cast<const uint8_t*>(value);
  return TBytes(p, p + size_t{len} * (IsWideType(ARow->GetTable()->GetColumns()->GetItemsI(AColumn)->GetDataType()) ? 2 : 1));
}

// A new row with Id (the first column) AId, added to the table: an inserted row.
inline TQXDatSRow* Insert(TQXDatSTable& ATable, int AId) {
  TQXDatSRow* row = ATable.NewRow();
  row->SetData(0, Variant(AId));
  ATable.GetRows()->Add(row);
  return row;
}

// An edit that sets the first column to AId.
inline void Modify(TQXDatSRow* ARow, int AId) {
  ARow->BeginEdit();
  ARow->SetData(0, Variant(AId));
  ARow->EndEdit();
}

// The change number a journal gave the row; all bits set outside any journal.
inline uint32_t NumberOf(TQXDatSRow* ARow) {
  return ARow->GetRowInfo(false) != nullptr ? ARow->GetRowInfo(false)->FChangeNumber : UINT32_MAX;
}

// One of the two storages over a memory stream; AVersion (writing only) asks for an older
// stream version.
struct MemStore {
  bool Xml;
  TMemoryStream Stream;
  TQXBottomResourceOptions Options;
  std::unique_ptr<TQXStorage> Storage;
  explicit MemStore(bool AXml, int AVersion = -1) : Xml(AXml) {
    Options.RestoreDefaults();
    Options.SetStoreVersion(AVersion);
  }
  TQXStorage* Open(TQXStorageMode AMode) {
    if (AMode == TQXStorageMode::smRead) Stream.SetPosition(0);
    Storage.reset(Xml ? static_cast<TQXStorage*>(new TQXXMLStorage(&Options)) : new TQXBinStorage(&Options));
    Storage->Open(String(), &Stream, AMode);
    return Storage.get();
  }
  void Close() { Storage->Close(); }
};

}  // namespace QuonixTest
