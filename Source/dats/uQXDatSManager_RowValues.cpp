// Row values: the buffers' contents (out-of-line blocks through the table's blob cache, object
// references, fetched marks), the slot primitives that read and write raw values, values as
// variants, defaults and calculated columns.
#include "uQXDatSManager.h"

#include <cstdlib>
#include <cstring>

#include "RtlExcept.h"
#include "RtlNumber.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

using enum TQXDataType;
using enum TQXDataAttribute;
using enum TQXDatSColumnThing;
using enum TQXDatSRowState;
using enum TQXDatSRowVersion;

namespace {

bool IsInlineString(const TQXDatSColumn* AColumn) {
  const TQXDataType type = AColumn->GetDataType();
  return (type == dtAnsiString || type == dtWideString || type == dtByteString) &&
         !AColumn->GetAttributes().Contains(caBlobData);
}

// Character size and terminator bytes of an out-of-line value.
void BlobShape(TQXDataType AType, uint32_t& ACharSize, uint32_t& ATermBytes) {
  switch (AType) {
    case dtAnsiString: ACharSize = 1, ATermBytes = 1; break;
    case dtWideString: ACharSize = 2, ATermBytes = 2; break;
    case dtWideMemo: case dtXML: case dtWideHMemo: ACharSize = 2, ATermBytes = 0; break;
    default: ACharSize = 1, ATermBytes = 0; break;
  }
}

// An out-of-line slot: the block pointer, then the 32-bit length (unaligned in the buffer).
struct TBlobSlot {
  void* Block;
  uint32_t Length;
};

TBlobSlot ReadBlobSlot(const void* ASlot) {
  TBlobSlot slot;
  std::memcpy(&slot.Block, ASlot, C_QX_DatSSlotSize);
  std::memcpy(&slot.Length, static_cast<const uint8_t*>(ASlot) + C_QX_DatSSlotSize, sizeof(uint32_t));
  return slot;
}

void WriteBlobSlot(void* ASlot, const TBlobSlot& AValue) {
  std::memcpy(ASlot, &AValue.Block, C_QX_DatSSlotSize);
  std::memcpy(static_cast<uint8_t*>(ASlot) + C_QX_DatSSlotSize, &AValue.Length, sizeof(uint32_t));
}

IInterface* ReadObjectSlot(const void* ASlot) {
  IInterface* obj;
  std::memcpy(&obj, ASlot, sizeof obj);
  return obj;
}

uint16_t ReadLengthWord(const void* ASlot) {
  uint16_t len;
  std::memcpy(&len, ASlot, sizeof len);
  return len;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXDatSBlobCache

void* TQXDatSBlobCache::Allocate(uint32_t ASize) {
  void* block = std::malloc(ASize);
  if (block == nullptr) throw EOutOfMemory(u"Out of memory");
  return block;
}

void TQXDatSBlobCache::Resize(void*& ABlock, uint32_t ASize) {
  void* block = std::realloc(ABlock, ASize);
  if (block == nullptr) throw EOutOfMemory(u"Out of memory");
  ABlock = block;
}

void TQXDatSBlobCache::Release(void* ABlock, uint32_t) { std::free(ABlock); }

// ---------------------------------------------------------------------------------------------
// Buffers and fetched marks

void* TQXDatSRow::AllocBuffer() {
  void* buffer = std::calloc(1, FTable->GetColumns()->GetStorageSize());
  if (buffer == nullptr) throw EOutOfMemory(u"Out of memory");
  return buffer;
}

void TQXDatSRow::ReleaseComplexData(void* ABuffer) noexcept {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  if (!columns->GetHasThings().Contains(ctComp)) return;
  auto* buffer = static_cast<uint8_t*>(ABuffer);
  for (int i = 0; i < columns->GetCount(); ++i) {
    const TQXDatSColumn* column = columns->GetItemsI(i);
    uint8_t* slot = buffer + columns->GetDataOffsets(i);
    if (column->GetAttributes().Contains(caBlobData)) {
      const TBlobSlot blob = ReadBlobSlot(slot);
      if (blob.Block == nullptr) continue;
      uint32_t charSize, termBytes;
      BlobShape(column->GetDataType(), charSize, termBytes);
      FTable->GetBlobs()->Release(blob.Block, charSize * blob.Length + termBytes);
      WriteBlobSlot(slot, {nullptr, 0});
    } else if (column->GetDataType() == dtObject) {
      if (IInterface* obj = ReadObjectSlot(slot)) {
        std::memset(slot, 0, C_QX_DatSSlotSize);
        obj->_Release();
      }
    }
  }
}

void TQXDatSRow::FreeBuffer(void*& ABuffer) {
  if (ABuffer == nullptr) return;
  ReleaseComplexData(ABuffer);
  std::free(std::exchange(ABuffer, nullptr));
}

void TQXDatSRow::CleanupBuffer(void* ABuffer) {
  if (ABuffer == nullptr) return;
  ReleaseComplexData(ABuffer);
  std::memset(ABuffer, 0, FTable->GetColumns()->GetStorageSize());
}

void TQXDatSRow::CopyBuffer(void* ATarget, const void* ASource) {
  if (ATarget == nullptr) return;
  CleanupBuffer(ATarget);
  if (ASource == nullptr) return;
  const TQXDatSColumnList* columns = FTable->GetColumns();
  std::memcpy(ATarget, ASource, columns->GetStorageSize());
  if (!columns->GetHasThings().Contains(ctComp)) return;
  // The byte copy shares the source's blocks and references: each complex value gets its own.
  auto* target = static_cast<uint8_t*>(ATarget);
  for (int i = 0; i < columns->GetCount(); ++i) {
    const TQXDatSColumn* column = columns->GetItemsI(i);
    uint8_t* slot = target + columns->GetDataOffsets(i);
    if (column->GetAttributes().Contains(caBlobData)) {
      const TBlobSlot shared = ReadBlobSlot(slot);
      WriteBlobSlot(slot, {nullptr, 0});
      if (!GetIsNull(ASource, i)) SetBlobData(ATarget, i, true, shared.Length, shared.Block);
    } else if (column->GetDataType() == dtObject) {
      if (IInterface* obj = ReadObjectSlot(slot)) obj->_AddRef();
    }
  }
}

uint8_t* TQXDatSRow::FetchedMarks() const {
  return reinterpret_cast<uint8_t*>(const_cast<TQXDatSRow*>(this)) + FTable->GetColumns()->GetFetchedOffset();
}

bool TQXDatSRow::GetFetched(int AColumn) const {
  QX_ASSERT(AColumn >= 0 && AColumn < FTable->GetColumns()->GetCount());
  return (FetchedMarks()[AColumn / 8] >> (AColumn % 8)) & 1u;
}

void TQXDatSRow::SetFetched(int AColumn, bool AValue) {
  QX_ASSERT(AColumn >= 0 && AColumn < FTable->GetColumns()->GetCount());
  uint8_t& marks = FetchedMarks()[AColumn / 8];
  const auto bit = static_cast<uint8_t>(1u << (AColumn % 8));
  marks = AValue ? static_cast<uint8_t>(marks | bit) : static_cast<uint8_t>(marks & ~bit);
}

void TQXDatSRow::SetFetchedMarks(bool AValue) {
  std::memset(FetchedMarks(), AValue ? 0xFF : 0, static_cast<size_t>(FTable->GetColumns()->GetFetchedSize()));
}

// ---------------------------------------------------------------------------------------------
// Slot primitives

bool TQXDatSRow::GetIsNull(const void* ABuffer, int AColumn) const {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  return ABuffer == nullptr ||
         (static_cast<const uint8_t*>(ABuffer)[columns->GetNullOffsets(AColumn)] & columns->GetNullMasks(AColumn)) == 0;
}

void TQXDatSRow::SetIsNull(void* ABuffer, int AColumn, bool AValue) {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  uint8_t& bits = static_cast<uint8_t*>(ABuffer)[columns->GetNullOffsets(AColumn)];
  const uint8_t mask = columns->GetNullMasks(AColumn);
  bits = AValue ? static_cast<uint8_t>(bits & ~mask) : static_cast<uint8_t>(bits | mask);
}

uint32_t TQXDatSRow::RawLength(const TQXDatSColumn* AColumn) {
  if (AColumn->GetAttributes().Contains(caBlobData) || IsInlineString(AColumn) ||
      TQXDatSColumnList::IsInvariantType(AColumn->GetDataType()))
    return 0;
  return AColumn->GetStorageSize();
}

void* TQXDatSRow::SetBlobLength(void* ABuffer, int AColumn, bool AForceNotNull, uint32_t& ACharSize,
                                uint32_t& ATermBytes, uint32_t ALen, const void* ASource) {
  if (ABuffer == nullptr) return nullptr;
  const TQXDatSColumnList* columns = FTable->GetColumns();
  const TQXDatSColumn* column = columns->GetItemsI(AColumn);
  if (!column->GetAttributes().Contains(caBlobData)) QXDatSError(this, 9, {column->GetName()});
  BlobShape(column->GetDataType(), ACharSize, ATermBytes);
  uint8_t* slot = static_cast<uint8_t*>(ABuffer) + columns->GetDataOffsets(AColumn);
  TBlobSlot blob = ReadBlobSlot(slot);
  const uint64_t newSize = uint64_t{ACharSize} * ALen + ATermBytes;
  if (ALen > 0 && newSize > UINT32_MAX) throw EOutOfMemory(u"Out of memory");
  TQXDatSBlobCache* blobs = FTable->GetBlobs();
  if (blob.Block != nullptr && ALen == 0) {
    blobs->Release(blob.Block, ACharSize * blob.Length + ATermBytes);
    blob.Block = nullptr;
  } else if (blob.Block == nullptr && ALen > 0) {
    blob.Block = blobs->Allocate(static_cast<uint32_t>(newSize));
  } else if (blob.Block != nullptr && ALen != blob.Length) {
    blobs->Resize(blob.Block, static_cast<uint32_t>(newSize));
  }
  blob.Length = ALen;
  WriteBlobSlot(slot, blob);
  SetIsNull(ABuffer, AColumn, !AForceNotNull && ALen == 0 && ASource == nullptr);
  return blob.Block;
}

void* TQXDatSRow::SetBlobData(void* ABuffer, int AColumn, bool AForceNotNull, uint32_t ALen, const void* ASource) {
  uint32_t charSize = 1, termBytes = 0;
  void* block = SetBlobLength(ABuffer, AColumn, AForceNotNull, charSize, termBytes, ALen, ASource);
  if (block != nullptr && ASource != nullptr && ALen != 0) {
    std::memcpy(block, ASource, size_t{ALen} * charSize);
    std::memset(static_cast<uint8_t*>(block) + size_t{ALen} * charSize, 0, termBytes);
  }
  return block;
}

bool TQXDatSRow::GetBlobData(void* ABuffer, int AColumn, uint32_t& ALen, void*& APtr) {
  if (ABuffer == nullptr) return false;
  const TQXDatSColumnList* columns = FTable->GetColumns();
  const TQXDatSColumn* column = columns->GetItemsI(AColumn);
  if (!column->GetAttributes().Contains(caBlobData)) QXDatSError(this, 9, {column->GetName()});
  if (GetIsNull(ABuffer, AColumn)) {
    APtr = nullptr;
    ALen = 0;
    return false;
  }
  const TBlobSlot blob = ReadBlobSlot(static_cast<uint8_t*>(ABuffer) + columns->GetDataOffsets(AColumn));
  APtr = blob.Block;
  ALen = blob.Length;
  return true;
}

bool TQXDatSRow::GetData(int AColumn, TQXDatSRowVersion AVersion, void*& ABuff, uint32_t ABuffLen,
                         uint32_t& ADataLen, bool AByVal) {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  const TQXDatSColumn* column = columns->GetItemsI(AColumn);
  // The value: a candidate under check (shaped like the slot for an out-of-line column), else
  // the version's slot.
  const uint8_t* slot = nullptr;
  const void* candidate = nullptr;
  uint32_t candidateLen = 0;
  bool isNull;
  if (GetRowState() == rsChecking && GetCheckInfo(AColumn, candidate, candidateLen)) {
    isNull = candidate == nullptr;
    slot = static_cast<const uint8_t*>(candidate);
  } else {
    const void* buffer = GetBuffer(AVersion);
    isNull = buffer == nullptr || GetIsNull(buffer, AColumn);
    if (!isNull) slot = static_cast<const uint8_t*>(buffer) + columns->GetDataOffsets(AColumn);
  }
  if (isNull) {
    ADataLen = 0;
    if (!AByVal) ABuff = nullptr;
    return false;
  }
  // Reading into the caller's buffer, with its capacity rules, comes with the value access.
  if (AByVal) QX_DATS_NOT_BUILT;
  if (TQXDatSColumnList::IsInvariantType(column->GetDataType())) QXDatSError(this, 22, {column->GetName()});
  if (column->GetAttributes().Contains(caBlobData)) {
    uint32_t charSize, termBytes;
    BlobShape(column->GetDataType(), charSize, termBytes);
    const TBlobSlot blob = ReadBlobSlot(slot);
    ABuff = blob.Block;
    ADataLen = ABuffLen == 0 ? blob.Length : std::min(blob.Length, ABuffLen / charSize);
  } else if (IsInlineString(column)) {
    const bool wide = column->GetDataType() == dtWideString;
    const uint32_t charSize = wide ? 2 : 1;
    uint32_t len;
    if (candidate != nullptr) {
      ABuff = const_cast<void*>(candidate);
      len = candidateLen;
    } else {
      ABuff = const_cast<uint8_t*>(slot + sizeof(uint16_t));
      len = ReadLengthWord(slot);
    }
    // Room for a terminator is kept back for the character types.
    const uint32_t keep = column->GetDataType() == dtByteString ? 0 : 1;
    if (ABuffLen != 0) len = std::min(len, ABuffLen / charSize >= keep ? ABuffLen / charSize - keep : 0);
    ADataLen = len;
  } else {
    const uint32_t raw = column->GetStorageSize();
    if (ABuffLen != 0 && ABuffLen != raw) QXDatSError(this, 10, {column->GetName(), ABuffLen, raw});
    ABuff = const_cast<uint8_t*>(slot);
    ADataLen = raw;
  }
  return true;
}

void TQXDatSRow::WriteSlot(void* ABuffer, int AColumn, const void* ABuff, uint32_t ALen) {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  const TQXDatSColumn* column = columns->GetItemsI(AColumn);
  if (column->GetAttributes().Contains(caBlobData)) {
    // No source means null, whatever length comes with it.
    SetBlobData(ABuffer, AColumn, false, ABuff != nullptr ? ALen : 0, ABuff);
    return;
  }
  uint8_t* slot = static_cast<uint8_t*>(ABuffer) + columns->GetDataOffsets(AColumn);
  const TQXDataType type = column->GetDataType();
  if (TQXDatSColumnList::IsInvariantType(type)) {
    if (ABuff != nullptr) QXDatSError(this, 22, {column->GetName()});
  } else if (IsInlineString(column)) {
    if (ALen > column->GetSize()) QXDatSError(this, 32, {column->GetName(), ALen, column->GetSize()});
    const uint32_t charSize = type == dtWideString ? 2 : 1;
    const uint16_t len = ABuff != nullptr ? static_cast<uint16_t>(ALen) : 0;
    std::memcpy(slot, &len, sizeof len);
    if (len > 0) std::memcpy(slot + sizeof len, ABuff, size_t{len} * charSize);
    if (type != dtByteString) std::memset(slot + sizeof len + size_t{len} * charSize, 0, charSize);
  } else {
    const uint32_t raw = column->GetStorageSize();
    if (ALen != 0 && ALen != raw) QXDatSError(this, 10, {column->GetName(), ALen, raw});
    if (type == dtObject) {
      // A counted reference: the new one is taken before the old one goes.
      IInterface* obj = ABuff != nullptr ? ReadObjectSlot(ABuff) : nullptr;
      if (obj != nullptr) obj->_AddRef();
      IInterface* old = ReadObjectSlot(slot);
      std::memcpy(slot, &obj, sizeof obj);
      if (old != nullptr) old->_Release();
    } else if (ABuff != nullptr) {
      std::memcpy(slot, ABuff, raw);
    } else {
      std::memset(slot, 0, raw);
    }
  }
  SetIsNull(ABuffer, AColumn, ABuff == nullptr);
}

void TQXDatSRow::SetData(int AColumn, const void* ABuff, uint32_t ALen) {
  void* buffer = CheckWrite(AColumn);
  if (buffer == nullptr) return;
  WriteSlot(buffer, AColumn, ABuff, ALen);
  if (IsFetching()) SetFetched(AColumn, true);
}

// ---------------------------------------------------------------------------------------------
// Values as variants: the plain scalar and text types; the others come with the value access.

namespace {

template <class T>
T ReadAs(const void* APtr) {
  T value;
  std::memcpy(&value, APtr, sizeof value);
  return value;
}

}  // namespace

Variant TQXDatSRow::GetData(int AColumn, TQXDatSRowVersion AVersion) {
  void* value = nullptr;
  uint32_t len = 0;
  if (!GetData(AColumn, AVersion, value, 0, len, false)) return Variant::Null();
  switch (FTable->GetColumns()->GetItemsI(AColumn)->GetDataType()) {
    case dtBoolean: return Variant(ReadAs<uint16_t>(value) != 0);
    case dtSByte: return Variant(ReadAs<int8_t>(value));
    case dtInt16: return Variant(ReadAs<int16_t>(value));
    case dtInt32: return Variant(ReadAs<int32_t>(value));
    case dtInt64: return Variant(static_cast<long long>(ReadAs<int64_t>(value)));
    case dtByte: return Variant(ReadAs<uint8_t>(value));
    case dtUInt16: return Variant(ReadAs<uint16_t>(value));
    case dtUInt32: return Variant(ReadAs<uint32_t>(value));
    case dtUInt64: return Variant(static_cast<unsigned long long>(ReadAs<uint64_t>(value)));
    case dtSingle: return Variant(static_cast<double>(ReadAs<float>(value)));
    case dtDouble: return Variant(ReadAs<double>(value));
    case dtExtended: return Variant(static_cast<double>(ExtendedFromBytes10(static_cast<const uint8_t*>(value))));
    case dtCurrency: return Variant(Currency::FromRaw(ReadAs<int64_t>(value)));
    case dtAnsiString: case dtBlob: case dtMemo: case dtHBlob: case dtHMemo: case dtHBFile:
      return Variant(AnsiString(static_cast<const char*>(value), len));
    case dtWideString: case dtWideMemo: case dtXML: case dtWideHMemo:
      return Variant(String(static_cast<const char16_t*>(value), len));
    default: QX_DATS_NOT_BUILT;
  }
}

Variant TQXDatSRow::GetData(const TQXDatSColumn* AColumn, TQXDatSRowVersion AVersion) {
  return GetData(AColumn->GetIndex(), AVersion);
}

Variant TQXDatSRow::GetData(const String& AColumnName, TQXDatSRowVersion AVersion) {
  return GetData(FTable->GetColumns()->ColumnByName(AColumnName)->GetIndex(), AVersion);
}

void TQXDatSRow::SetData(int AColumn, const Variant& AValue) {
  if (AValue.IsNull() || AValue.IsEmpty()) {
    SetData(AColumn, nullptr, 0);
    return;
  }
  const auto store = [&](const auto& ARaw) { SetData(AColumn, &ARaw, sizeof ARaw); };
  switch (FTable->GetColumns()->GetItemsI(AColumn)->GetDataType()) {
    case dtBoolean: return store(static_cast<uint16_t>(AValue.AsBoolean() ? 1 : 0));
    case dtSByte: case dtByte: return store(static_cast<uint8_t>(AValue.AsInteger()));
    case dtInt16: case dtUInt16: return store(static_cast<uint16_t>(AValue.AsInteger()));
    case dtInt32: return store(AValue.AsInteger());
    case dtUInt32: return store(static_cast<uint32_t>(AValue.AsInt64()));
    case dtInt64: return store(AValue.AsInt64());
    case dtUInt64: return store(AValue.AsUInt64());
    case dtSingle: return store(static_cast<float>(AValue.AsDouble()));
    case dtDouble: return store(AValue.AsDouble());
    case dtExtended: {
      uint8_t raw[10];
      ExtendedToBytes10(AValue.AsDouble(), raw);
      return SetData(AColumn, raw, sizeof raw);
    }
    case dtCurrency: return store(AValue.AsCurrency().Value);
    case dtAnsiString: case dtBlob: case dtMemo: case dtHBlob: case dtHMemo: case dtHBFile: {
      const AnsiString text = AValue.AsAnsiString();
      return SetData(AColumn, text.data(), static_cast<uint32_t>(text.size()));
    }
    case dtWideString: case dtWideMemo: case dtXML: case dtWideHMemo: {
      const String text = AValue.AsString();
      return SetData(AColumn, text.data(), static_cast<uint32_t>(text.size()));
    }
    default: QX_DATS_NOT_BUILT;
  }
}

void TQXDatSRow::SetData(const TQXDatSColumn* AColumn, const Variant& AValue) { SetData(AColumn->GetIndex(), AValue); }

// ---------------------------------------------------------------------------------------------
// Defaults and calculated columns: generated values and evaluation come with the value access.

void TQXDatSRow::AssignDefaults() {
  if (!FTable->GetColumns()->GetHasThings().Contains(ctDefs) || IsFetching()) return;
  QX_DATS_NOT_BUILT;
}

void TQXDatSRow::CalculateColumns(bool AAllExpressions) {
  const TQXDatSColumnThings things = FTable->GetColumns()->GetHasThings();
  if (AAllExpressions ? things.Contains(ctExps) : things.Contains(ctCalcs)) QX_DATS_NOT_BUILT;
}

String TQXDatSRow::DumpRow(bool, TQXDatSRowVersion) { QX_DATS_NOT_BUILT; }

}  // namespace Quonix
