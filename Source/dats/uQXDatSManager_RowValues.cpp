// Row values: the buffers' contents (out-of-line blocks from the table's arena, object
// references, fetched marks) and the slot primitives that read and write raw values, with the
// rounding of date and time values to a column's scale. Values as variants, defaults, calculated
// columns and dumps are in uQXDatSManager_RowVariant.cpp.
#include "uQXDatSManager.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "RtlDateTime.h"
#include "RtlExcept.h"
#include "uQXDatSManager_Internal.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanUtil.h"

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

// An out-of-line slot: the block's reference in the table's arena (0: none), then the 32-bit
// length (unaligned in the buffer).
struct TBlobSlot {
  uint32_t Ref;
  uint32_t Length;
};
static_assert(sizeof(TBlobSlot) == C_QX_DatSBlobSlotSize);

TBlobSlot ReadBlobSlot(const void* ASlot) {
  TBlobSlot slot;
  std::memcpy(&slot, ASlot, sizeof slot);
  return slot;
}

void WriteBlobSlot(void* ASlot, const TBlobSlot& AValue) { std::memcpy(ASlot, &AValue, sizeof AValue); }

// A new block of ALen characters for an empty out-of-line slot, filled from ABuff (when not nil)
// and terminated; the slot names it. Inline in both fetch writes: a call costs a fifth of it.
[[gnu::always_inline]] inline void* NewFetchedBlock(TQXDatSArena* AArena, uint8_t* ASlot, uint32_t ACharSize,
                                                    uint32_t ATermBytes, const void* ABuff, uint32_t ALen) {
  const uint64_t size = uint64_t{ACharSize} * ALen + ATermBytes;
  if (size > UINT32_MAX) throw EOutOfMemory(u"Out of memory");
  const uint32_t ref = AArena->AllocateRef(static_cast<uint32_t>(size));
  void* block = AArena->Resolve(ref);
  if (ABuff != nullptr) std::memcpy(block, ABuff, size_t{ALen} * ACharSize);
  if (ATermBytes > 0) std::memset(static_cast<uint8_t*>(block) + size_t{ALen} * ACharSize, 0, ATermBytes);
  WriteBlobSlot(ASlot, {ref, ALen});
  return block;
}

// An out-of-line value under check: the caller's characters, not yet in the arena.
struct TBlobCandidate {
  const void* Block;
  uint32_t Length;
};

// Bits of the buffers' null bitmaps and of the rows' fetched marks. Every value written goes
// through both, so they stay here, where the writers can inline them.
void SetBit(uint8_t& AByte, uint8_t AMask, bool AValue) {
  AByte = AValue ? static_cast<uint8_t>(AByte | AMask) : static_cast<uint8_t>(AByte & ~AMask);
}

void SetNullBit(const TQXDatSColumnList* AColumns, void* ABuffer, int AColumn, bool ANull) {
  // A set bit is a value.
  SetBit(static_cast<uint8_t*>(ABuffer)[AColumns->GetNullOffsets(AColumn)], AColumns->GetNullMasks(AColumn), !ANull);
}

void SetFetchedBit(uint8_t* AMarks, int AColumn, bool AValue) {
  SetBit(AMarks[AColumn / 8], static_cast<uint8_t>(1u << (AColumn % 8)), AValue);
}

// A fixed-size value into its slot; the common sizes as single moves.
void CopyFixed(void* ATarget, const void* ASource, uint32_t ASize) {
  switch (ASize) {
    case 1: std::memcpy(ATarget, ASource, 1); break;
    case 2: std::memcpy(ATarget, ASource, 2); break;
    case 4: std::memcpy(ATarget, ASource, 4); break;
    case 8: std::memcpy(ATarget, ASource, 8); break;
    default: std::memcpy(ATarget, ASource, ASize); break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Buffers and fetched marks

uint32_t TQXDatSRow::AllocBuffer() {
  const uint32_t size = FTable->GetColumns()->GetStorageSize();
  const uint32_t ref = AllocRawBuffer(size);
  std::memset(BufferOf(ref), 0, size);
  return ref;
}

// Hidden: called only from the library's own units, so its callers here call it directly or
// take it inline (an exported one goes through the dynamic linker's table every time).
[[gnu::visibility("hidden")]] uint32_t TQXDatSRow::AllocRawBuffer(uint32_t ASize) {
  if ((FFlags & C_OwnBufferInUse) == 0) {
    FFlags |= C_OwnBufferInUse;
    return C_OwnBuffer;
  }
  return FTable->GetArena()->AllocateRef(ASize);
}

uint32_t TQXDatSRow::AllocBufferCopy(const void* ASource) {
  if (ASource == nullptr) return AllocBuffer();
  const TQXDatSColumnList* columns = FTable->GetColumns();
  const uint32_t size = columns->GetStorageSize();
  const uint32_t ref = AllocRawBuffer(size);
  // The bytes as they are: the out-of-line blocks are shared with ASource's version until one of
  // the two writes the value (SetBlobLength), and each object is counted once more.
  std::memcpy(BufferOf(ref), ASource, size);
  if (columns->GetHasObjects()) AddObjectRefs(BufferOf(ref));
  return ref;
}

bool TQXDatSRow::SharesBlock(const void* ABuffer, uint32_t AOffset, uint32_t ARef) const {
  for (const uint32_t version : {FOriginal, FCurrent, FProposed}) {
    if (version == 0) continue;
    const auto* other = static_cast<const uint8_t*>(BufferOf(version));
    if (other != ABuffer && ReadBlobSlot(other + AOffset).Ref == ARef) return true;
  }
  return false;
}

void TQXDatSRow::AddObjectRefs(void* ABuffer) {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    if (columns->GetItemsI(i)->GetDataType() != dtObject) continue;
    if (IInterface* obj = QXDatSReadRaw<IInterface*>(static_cast<uint8_t*>(ABuffer) + columns->GetDataOffsets(i)))
      obj->_AddRef();
  }
}

void TQXDatSRow::ReleaseComplexData(void* ABuffer) noexcept {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  if (!columns->GetHasThings().Contains(ctComp)) return;
  auto* buffer = static_cast<uint8_t*>(ABuffer);
  // A block another version still names stays with that one.
  for (const TQXDatSFetchPlace& place : columns->GetBlockPlaces()) {
    uint8_t* slot = buffer + place.Offset;
    const TBlobSlot blob = ReadBlobSlot(slot);
    if (blob.Ref == 0) continue;
    if (!SharesBlock(buffer, place.Offset, blob.Ref))
      FTable->GetArena()->ReleaseRef(blob.Ref, place.CharSize * blob.Length + place.TermBytes);
    WriteBlobSlot(slot, {0, 0});
  }
  if (!columns->GetHasObjects()) return;
  for (int i = 0; i < columns->GetCount(); ++i) {
    if (columns->GetItemsI(i)->GetDataType() != dtObject) continue;
    uint8_t* slot = buffer + columns->GetDataOffsets(i);
    if (IInterface* obj = QXDatSReadRaw<IInterface*>(slot)) {
      std::memset(slot, 0, C_QX_DatSSlotSize);
      obj->_Release();
    }
  }
}

void TQXDatSRow::FreeBuffer(uint32_t& ABuffer) {
  if (ABuffer == 0) return;
  ReleaseComplexData(BufferOf(ABuffer));
  if (ABuffer == C_OwnBuffer)
    FFlags &= static_cast<uint8_t>(~C_OwnBufferInUse);
  else
    FTable->GetArena()->ReleaseRef(ABuffer, FTable->GetColumns()->GetStorageSize());
  ABuffer = 0;
}

void TQXDatSRow::FreeVersions() noexcept {
  // One at a time, each cleared before the next: a block the versions share goes with the last.
  FreeBuffer(FCurrent);
  FreeBuffer(FOriginal);
  FreeBuffer(FProposed);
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
  if (columns->GetHasThings().Contains(ctComp)) OwnComplexData(ATarget, ASource);
}

void TQXDatSRow::OwnComplexData(void* ATarget, const void* ASource) {
  // The byte copy shares the source's blocks and references: each complex value gets its own.
  // First every out-of-line slot is cleared and every object counted (neither fails), then the
  // blocks are copied: a copy that fails leaves a buffer owning exactly what it holds.
  const TQXDatSColumnList* columns = FTable->GetColumns();
  auto* target = static_cast<uint8_t*>(ATarget);
  for (const TQXDatSFetchPlace& place : columns->GetBlockPlaces()) WriteBlobSlot(target + place.Offset, {0, 0});
  if (columns->GetHasObjects()) AddObjectRefs(ATarget);
  // Each value's block copied whole by its place; the null bits came with the byte copy, and an
  // empty value has no block.
  TQXDatSArena* arena = FTable->GetArena();
  for (const TQXDatSFetchPlace& place : columns->GetBlockPlaces()) {
    if (!columns->HoldsValue(ASource, place.Column)) continue;
    const TBlobSlot shared = ReadBlobSlot(static_cast<const uint8_t*>(ASource) + place.Offset);
    if (shared.Length > 0)
      NewFetchedBlock(arena, target + place.Offset, place.CharSize, place.TermBytes, arena->Resolve(shared.Ref),
                      shared.Length);
  }
}

bool TQXDatSRow::GetFetched(int AColumn) const {
  QX_ASSERT(AColumn >= 0 && AColumn < FTable->GetColumns()->GetCount());
  return (FetchedMarks()[AColumn / 8] >> (AColumn % 8)) & 1u;
}

void TQXDatSRow::SetFetched(int AColumn, bool AValue) {
  QX_ASSERT(AColumn >= 0 && AColumn < FTable->GetColumns()->GetCount());
  SetFetchedBit(FetchedMarks(), AColumn, AValue);
}

void TQXDatSRow::SetFetchedMarks(bool AValue) {
  std::memset(FetchedMarks(), AValue ? 0xFF : 0, static_cast<size_t>(FTable->GetColumns()->GetFetchedSize()));
}

// ---------------------------------------------------------------------------------------------
// Slot primitives

// A reference column is null exactly when its slot references nothing, whatever the buffer: a
// row-set or cursor column always holds its nested row list, a row or array column one row.
bool TQXDatSRow::GetIsNull(const void* ABuffer, int AColumn) const {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  if (columns->GetInvariants() > 0 && columns->GetInvariantMap(AColumn) >= 0)
    return GetInvariantObject(AColumn) == nullptr;
  return ABuffer == nullptr || !columns->HoldsValue(ABuffer, AColumn);
}

void TQXDatSRow::SetIsNull(void* ABuffer, int AColumn, bool AValue) {
  SetNullBit(FTable->GetColumns(), ABuffer, AColumn, AValue);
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
  TQXDatSArena* arena = FTable->GetArena();
  if (blob.Ref != 0 && SharesBlock(ABuffer, columns->GetDataOffsets(AColumn), blob.Ref)) {
    // The block stays with the other version that names it; this one gets a block of its own,
    // holding what the shared one held as a resize would (a caller writing in place reads on).
    const uint32_t shared = blob.Ref;
    blob.Ref = ALen > 0 ? arena->AllocateRef(static_cast<uint32_t>(newSize)) : 0;
    if (blob.Ref != 0 && ASource == nullptr)
      std::memcpy(arena->Resolve(blob.Ref), arena->Resolve(shared), size_t{std::min(ALen, blob.Length)} * ACharSize);
  } else if (blob.Ref != 0 && ALen == 0) {
    arena->ReleaseRef(blob.Ref, ACharSize * blob.Length + ATermBytes);
    blob.Ref = 0;
  } else if (blob.Ref == 0 && ALen > 0) {
    blob.Ref = arena->AllocateRef(static_cast<uint32_t>(newSize));
  } else if (blob.Ref != 0 && ALen != blob.Length) {
    arena->ResizeRef(blob.Ref, ACharSize * blob.Length + ATermBytes, static_cast<uint32_t>(newSize));
  }
  blob.Length = ALen;
  WriteBlobSlot(slot, blob);
  SetNullBit(columns, ABuffer, AColumn, !AForceNotNull && ALen == 0 && ASource == nullptr);
  return arena->Resolve(blob.Ref);
}

void* TQXDatSRow::SetBlobData(void* ABuffer, int AColumn, bool AForceNotNull, uint32_t ALen, const void* ASource) {
  uint32_t charSize = 1, termBytes = 0;
  void* block = SetBlobLength(ABuffer, AColumn, AForceNotNull, charSize, termBytes, ALen, ASource);
  if (block != nullptr) {
    if (ASource != nullptr) std::memcpy(block, ASource, size_t{ALen} * charSize);
    // A block is terminated also while a caller fills it piece by piece.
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
  APtr = FTable->GetArena()->Resolve(blob.Ref);
  ALen = blob.Length;
  return true;
}

void* TQXDatSRow::BeginDirectWriteBlob(int AColumn, uint32_t ALen) {
  const TQXDatSColumn* column = FTable->GetColumns()->GetItemsI(AColumn);
  if (!column->GetAttributes().Contains(caBlobData)) QXDatSError(this, 9, {column->GetName()});
  return SetBlobData(CheckWrite(AColumn), AColumn, false, ALen, nullptr);
}

void TQXDatSRow::EndDirectWriteBlob(int AColumn, int64_t AFinalLen) {
  if (AFinalLen != -1) {
    QX_ASSERT(AFinalLen >= 0 && AFinalLen <= UINT32_MAX);
    SetBlobData(GetBuffer(rvDefault), AColumn, false, static_cast<uint32_t>(AFinalLen), nullptr);
  }
  if (IsFetching()) SetFetched(AColumn, true);
}

bool TQXDatSRow::GetData(int AColumn, TQXDatSRowVersion AVersion, void*& ABuff, uint32_t ABuffLen,
                         uint32_t& ADataLen, bool AByVal) {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  const TQXDatSColumn* column = columns->GetItemsI(AColumn);
  // The value: a candidate under check (a TBlobCandidate for an out-of-line column), else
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
  const TQXDataType type = column->GetDataType();
  if (TQXDatSColumnList::IsInvariantType(type)) QXDatSError(this, 22, {column->GetName()});

  // Variable-length values: where the characters are, how many, and whether a terminator
  // follows them (room for one is kept back in the caller's buffer).
  const void* value;
  uint32_t len, charSize;
  bool terminated = false;
  if (column->GetAttributes().Contains(caBlobData)) {
    uint32_t termBytes;
    BlobShape(type, charSize, termBytes);
    if (candidate != nullptr) {
      TBlobCandidate blob;
      std::memcpy(&blob, candidate, sizeof blob);
      value = blob.Block;
      len = blob.Length;
    } else {
      const TBlobSlot blob = ReadBlobSlot(slot);
      value = FTable->GetArena()->Resolve(blob.Ref);
      len = blob.Length;
    }
  } else if (IsInlineString(column)) {
    charSize = type == dtWideString ? 2 : 1;
    terminated = type != dtByteString;
    if (candidate != nullptr) {
      value = candidate;
      len = candidateLen;
    } else {
      value = slot + sizeof(uint16_t);
      len = QXDatSReadRaw<uint16_t>(slot);
    }
  } else {
    // Fixed size: 0 stands for the type's length.
    const uint32_t raw = columns->GetSlotSizes(AColumn);
    if (ABuffLen != 0 && ABuffLen != raw) QXDatSError(this, 10, {column->GetName(), ABuffLen, raw});
    ADataLen = raw;
    if (!AByVal) {
      ABuff = const_cast<uint8_t*>(slot);
    } else if (ABuff != nullptr) {
      std::memcpy(ABuff, slot, raw);
      if (type == dtObject) {
        if (IInterface* obj = QXDatSReadRaw<IInterface*>(slot)) obj->_AddRef();  // the caller's reference
      }
    }
    return true;
  }
  // The caller's capacity in characters, less the terminator's room; never below 0.
  const uint32_t capacity = ABuffLen / charSize;
  const uint32_t room = capacity > 0 && terminated ? capacity - 1 : capacity;
  if (!AByVal) {
    ABuff = const_cast<void*>(value);
    ADataLen = ABuffLen == 0 ? len : std::min(len, room);
    return true;
  }
  // By value a capacity of 0 copies nothing and reports the length: the caller's buffer size is
  // never guessed.
  if (ABuffLen == 0) {
    ADataLen = len;
    return true;
  }
  const uint32_t count = std::min(len, room);
  ADataLen = count;
  if (ABuff != nullptr) {
    auto* target = static_cast<uint8_t*>(ABuff);
    std::memcpy(target, value, size_t{count} * charSize);
    if (terminated && count < capacity) std::memset(target + size_t{count} * charSize, 0, charSize);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Rounding to the column's scale (milliseconds)

namespace {

// The last decimal digit of a millisecond count goes to 0, 3 or 7.
int64_t RoundToThirds(int64_t AMSecs, int64_t ADigit) {
  switch (ADigit) {
    case 1: return AMSecs - 1;
    case 2: case 4: return AMSecs - ADigit + 3;
    case 5: case 6: case 8: return AMSecs - ADigit + 7;
    case 9: return AMSecs + 1;
    default: return AMSecs;
  }
}

int64_t RoundTime(int64_t AMSecs, int AScale) {
  if (AScale == 3) return AMSecs < 0 ? AMSecs : RoundToThirds(AMSecs, AMSecs % 10);
  if (AScale == 60000) {
    const int64_t r = AMSecs % 60000;
    return r < 29999 ? AMSecs - r : AMSecs - r + 60000;
  }
  return AMSecs - AMSecs % AScale;
}

double RoundDateTime(double AMSecs, int AScale) {
  if (!std::isfinite(AMSecs)) return AMSecs;  // no count of milliseconds to round
  if (AScale == 3) {
    const double g = AMSecs - std::trunc(AMSecs / 10) * 10;
    const double h = std::trunc(g);
    if (h < 1 || h > 9) return AMSecs;
    const auto digit = static_cast<int64_t>(h);
    // 9 goes up by one millisecond; the others move from the digit (and its fraction) to 0, 3 or 7.
    return digit == 9 ? AMSecs + 1 : AMSecs - g + static_cast<double>(RoundToThirds(digit, digit));
  }
  if (AScale == 60000) {
    const auto r = static_cast<double>(static_cast<int64_t>(AMSecs - std::trunc(AMSecs / 60000) * 60000));
    return r < 29999 ? AMSecs - r : AMSecs - r + 60000;
  }
  return std::trunc(AMSecs / AScale) * AScale;
}

void RoundTimeStamp(TSQLTimeStamp& AValue, int AScale) {
  if (AScale == 1000) {
    AValue.Fractions = 0;
  } else if (AScale == 3 || AScale == 60000) {
    int64_t t = RoundTime(QXSQLTimeStamp2Time(AValue), AScale);
    if (t >= MSecsPerDay) {
      // Rounded up to midnight: the next day, not hour 24.
      const TSQLTimeStamp next = QXDate2SQLTimeStamp(QXSQLTimeStamp2Date(AValue) + 1);
      AValue.Year = next.Year;
      AValue.Month = next.Month;
      AValue.Day = next.Day;
      t -= MSecsPerDay;
    }
    AValue.Fractions = static_cast<uint32_t>(t % 1000);
    AValue.Second = static_cast<uint16_t>(t / 1000 % 60);
    AValue.Minute = static_cast<uint16_t>(t / 60000 % 60);
    AValue.Hour = static_cast<uint16_t>(t / 3600000);
  } else if (AScale < 1000) {
    AValue.Fractions -= AValue.Fractions % static_cast<uint32_t>(AScale);
  } else if (AScale < 60000) {
    AValue.Fractions = 0;
    AValue.Second -= static_cast<uint16_t>(AValue.Second % (AScale / 1000));
  }
}

void RoundInterval(TQXSQLTimeInterval& AValue, int AScale) {
  if (AScale == 1000) {
    AValue.Fractions = 0;
  } else if (AScale < 1000) {
    AValue.Fractions -= AValue.Fractions % static_cast<uint32_t>(AScale);
  } else if (AScale < 60000) {
    AValue.Fractions = 0;
    AValue.Seconds -= AValue.Seconds % static_cast<uint32_t>(AScale / 1000);
  }
}

// The value of a date, time or interval column rounded to the column's scale into ARounded, when
// the table rounds and the column has a scale.
bool RoundToScale(const TQXDatSTable* ATable, const TQXDatSColumn* AColumn, const void* AValue,
                  uint8_t (&ARounded)[sizeof(TQXSQLTimeInterval)]) {
  const int scale = AColumn->GetScale();
  if (!ATable->GetRound2Scale() || scale < 1) return false;
  const auto put = [&ARounded](const auto& AResult) { std::memcpy(ARounded, &AResult, sizeof AResult); };
  switch (AColumn->GetDataType()) {
    case dtDateTime: put(RoundDateTime(QXDatSReadRaw<double>(AValue), scale)); return true;
    case dtTime: put(static_cast<int32_t>(RoundTime(QXDatSReadRaw<int32_t>(AValue), scale))); return true;
    case dtDateTimeStamp: {
      auto value = QXDatSReadRaw<TSQLTimeStamp>(AValue);
      RoundTimeStamp(value, scale);
      put(value);
      return true;
    }
    case dtTimeIntervalFull: case dtTimeIntervalYM: case dtTimeIntervalDS: {
      auto value = QXDatSReadRaw<TQXSQLTimeInterval>(AValue);
      RoundInterval(value, scale);
      put(value);
      return true;
    }
    default: return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing raw values

// Hidden, as AllocRawBuffer: every value written asks.
[[gnu::visibility("hidden")]] void TQXDatSRow::CheckColumnValue(int AColumn, const void* AValue, uint32_t ALen) {
  // Only constraints look at a value under check: without any there is nothing to publish.
  if (FTable->GetConstraints()->GetCount() == 0 || SkipConstraintCheck()) return;
  SetCheckInfo(AColumn, AValue, ALen);
  try {
    CheckColumnConstraints();
  } catch (...) {
    SetCheckInfo(-1, nullptr, 0);
    throw;
  }
  SetCheckInfo(-1, nullptr, 0);
}

namespace {

// How much of a text of ALen units a column of ASize keeps: a wide column's size counts
// characters (a surrogate pair is one), so its slot holds two units for each; an ANSI or byte
// column's counts bytes, and an ANSI cut backs off to the start of its UTF-8 sequence.
uint32_t TextFit(TQXDataType AType, const void* AText, uint32_t ALen, uint32_t ASize) {
  if (AType == dtWideString) {
    const auto* text = static_cast<const char16_t*>(AText);
    uint32_t units = 0;
    for (uint32_t chars = 0; units < ALen && chars < ASize; ++chars)
      units += units + 1 < ALen && text[units] >= 0xD800 && text[units] <= 0xDBFF && text[units + 1] >= 0xDC00 &&
                       text[units + 1] <= 0xDFFF
                   ? 2
                   : 1;
    return units;
  }
  if (AType == dtAnsiString) {
    const auto* text = static_cast<const uint8_t*>(AText);
    uint32_t end = ASize;
    while (end > 0 && (text[end] & 0xC0) == 0x80) --end;  // text[ASize] is a continuation byte: back off
    return end;
  }
  return ASize;
}

}  // namespace

// Hidden, as AllocRawBuffer.
[[gnu::visibility("hidden")]] void TQXDatSRow::WriteSlot(void* ABuffer, int AColumn, const void* ABuff, uint32_t ALen, bool AFetching) {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  const TQXDatSColumn* column = columns->GetItemsI(AColumn);
  const TQXDataType type = column->GetDataType();
  uint8_t* slot = static_cast<uint8_t*>(ABuffer) + columns->GetDataOffsets(AColumn);
  // Every check runs before anything is stored: a refused value leaves the previous one.
  if (column->GetAttributes().Contains(caBlobData)) {
    if (!AFetching) {
      const TBlobCandidate candidate{ABuff, ALen};
      CheckColumnValue(AColumn, ABuff != nullptr ? &candidate : nullptr, sizeof candidate);
    }
    // No source means null, whatever length comes with it.
    SetBlobData(ABuffer, AColumn, false, ABuff != nullptr ? ALen : 0, ABuff);
    return;
  }
  switch (type) {
    case dtAnsiString: case dtWideString: case dtByteString: {
      uint32_t len = ABuff != nullptr ? ALen : 0;
      if (len > column->GetSize()) {
        const uint32_t fit = TextFit(type, ABuff, len, column->GetSize());
        if (fit < len) {
          if (!FTable->GetStrsTrim2Len()) QXDatSError(this, 32, {column->GetName(), ALen, column->GetSize()});
          len = fit;
        }
      }
      if (!AFetching) CheckColumnValue(AColumn, ABuff, len);
      const uint32_t charSize = type == dtWideString ? 2 : 1;
      const auto len16 = static_cast<uint16_t>(len);
      std::memcpy(slot, &len16, sizeof len16);
      if (len > 0) std::memcpy(slot + sizeof len16, ABuff, size_t{len} * charSize);
      if (type != dtByteString) std::memset(slot + sizeof len16 + size_t{len} * charSize, 0, charSize);
      break;
    }
    case dtRowSetRef: case dtCursorRef: case dtRowRef: case dtArrayRef: case dtParentRowRef:
      if (ABuff != nullptr) QXDatSError(this, 22, {column->GetName()});
      break;
    default: {
      const uint32_t raw = columns->GetSlotSizes(AColumn);
      if (ALen != 0 && ALen != raw) QXDatSError(this, 10, {column->GetName(), ALen, raw});
      if (ABuff != nullptr && AFetching && type != dtBoolean && type != dtObject) {
        CopyFixed(slot, ABuff, raw);  // a fetched value goes in as it comes
        break;
      }
      uint8_t adjusted[sizeof(TQXSQLTimeInterval)];
      if (ABuff != nullptr && type == dtBoolean) {
        // Any non-zero word is true; the row keeps true as 1 whoever wrote it (converters and
        // storages write all bits set), so equal values have equal slots.
        const uint16_t value = QXDatSReadRaw<uint16_t>(ABuff) != 0 ? 1 : 0;
        std::memcpy(adjusted, &value, sizeof value);
        ABuff = adjusted;
      } else if (ABuff != nullptr && !AFetching && RoundToScale(FTable, column, ABuff, adjusted)) {
        ABuff = adjusted;
      }
      if (!AFetching) CheckColumnValue(AColumn, ABuff, ALen);
      if (type == dtObject) {
        // A counted reference: the new one is taken before the old one goes.
        IInterface* obj = ABuff != nullptr ? QXDatSReadRaw<IInterface*>(ABuff) : nullptr;
        if (obj != nullptr) obj->_AddRef();
        IInterface* old = QXDatSReadRaw<IInterface*>(slot);
        std::memcpy(slot, &obj, sizeof obj);
        if (old != nullptr) old->_Release();
      } else if (ABuff != nullptr) {
        CopyFixed(slot, ABuff, raw);
      } else {
        std::memset(slot, 0, raw);
      }
      break;
    }
  }
  SetNullBit(columns, ABuffer, AColumn, ABuff == nullptr);
}

namespace {

// The types whose values SetData interprets (lengths and cuts of inline texts, references,
// Booleans, objects): all others are copied into their slot as they come.
bool IsInterpretedType(TQXDataType AType) {
  switch (AType) {
    case dtAnsiString: case dtWideString: case dtByteString: case dtRowSetRef: case dtCursorRef: case dtRowRef:
    case dtArrayRef: case dtParentRowRef: case dtBoolean: case dtObject: return true;
    default: return false;
  }
}

}  // namespace

bool TQXDatSColumnList::GetFetchPlace(int AIndex, TQXDatSFetchPlace& APlace) const {
  if (!GetHasLayout() || AIndex < 0 || AIndex >= GetCount()) return false;
  const TQXDatSColumn* column = GetItemsI(AIndex);
  if (column->GetAttributes().Contains(caBlobData) || IsInterpretedType(column->GetDataType())) return false;
  APlace = {AIndex, GetDataOffsets(AIndex), GetSlotSizes(AIndex), GetNullOffsets(AIndex), GetNullMasks(AIndex)};
  return true;
}

bool TQXDatSColumnList::GetFetchBlockPlace(int AIndex, TQXDatSFetchPlace& APlace) const {
  if (!GetHasLayout() || AIndex < 0 || AIndex >= GetCount()) return false;
  const TQXDatSColumn* column = GetItemsI(AIndex);
  if (!column->GetAttributes().Contains(caBlobData)) return false;
  uint32_t charSize, termBytes;
  BlobShape(column->GetDataType(), charSize, termBytes);
  APlace = {AIndex,
            GetDataOffsets(AIndex),
            GetSlotSizes(AIndex),
            GetNullOffsets(AIndex),
            GetNullMasks(AIndex),
            static_cast<uint8_t>(charSize),
            static_cast<uint8_t>(termBytes)};
  return true;
}

bool TQXDatSColumnList::SameBlock(const void* ABufferA, const void* ABufferB, int AIndex) const {
  const uint32_t offset = GetDataOffsets(AIndex);
  const TBlobSlot a = ReadBlobSlot(static_cast<const uint8_t*>(ABufferA) + offset);
  const TBlobSlot b = ReadBlobSlot(static_cast<const uint8_t*>(ABufferB) + offset);
  return a.Ref != 0 && a.Ref == b.Ref && a.Length == b.Length;
}

void* TQXDatSRow::SetFetchedBlock(uint8_t* ABuffer, const TQXDatSFetchPlace& APlace, const void* ABuff,
                                  uint32_t ALen) {
  QX_ASSERT(IsFetching() && ABuffer != nullptr && APlace.CharSize != 0);
  uint8_t* slot = ABuffer + APlace.Offset;
  // A block there already, or no characters: SetFetchedData's way for them.
  if (ReadBlobSlot(slot).Ref != 0 || ALen == 0) return SetFetchedData(APlace.Column, ABuff, ALen);
  void* block = NewFetchedBlock(FTable->GetArena(), slot, APlace.CharSize, APlace.TermBytes, ABuff, ALen);
  ABuffer[APlace.NullOffset] |= APlace.NullMask;  // a set bit is a value
  SetFetchedBit(FetchedMarks(), APlace.Column, true);
  return block;
}

void TQXDatSRow::SetFetchedFixed(const TQXDatSFetchPlace& APlace, const void* ABuff) {
  QX_ASSERT(IsFetching() && APlace.Column >= 0 && ABuff != nullptr);
  // A fetching table checks no state: a new row's values go to its proposed buffer, as
  // CheckWrite has it, which is asked only for the other cases.
  uint8_t* buffer = GetFetchBuffer();
  if (buffer == nullptr) buffer = static_cast<uint8_t*>(CheckWrite(APlace.Column));
  if (buffer == nullptr) return;
  CopyFixed(buffer + APlace.Offset, ABuff, APlace.Size);
  buffer[APlace.NullOffset] |= APlace.NullMask;  // a set bit is a value
  SetFetchedBit(FetchedMarks(), APlace.Column, true);
}

void* TQXDatSRow::SetFetchedData(int AColumn, const void* ABuff, uint32_t ALen) {
  QX_ASSERT(IsFetching());
  // As SetFetchedFixed: a new row's proposed buffer without CheckWrite's call.
  uint8_t* buffer = GetFetchBuffer();
  if (buffer == nullptr) buffer = static_cast<uint8_t*>(CheckWrite(AColumn));
  if (buffer == nullptr) return nullptr;
  const TQXDatSColumnList* columns = FTable->GetColumns();
  const TQXDatSColumn* column = columns->GetItemsI(AColumn);
  const TQXDataType type = column->GetDataType();
  uint8_t* slot = buffer + columns->GetDataOffsets(AColumn);
  void* block = nullptr;
  if (column->GetAttributes().Contains(caBlobData)) {
    if (ReadBlobSlot(slot).Ref != 0 || ALen == 0) {
      block = SetBlobData(buffer, AColumn, ABuff == nullptr, ALen, ABuff);
    } else {
      uint32_t charSize, termBytes;
      BlobShape(type, charSize, termBytes);
      block = NewFetchedBlock(FTable->GetArena(), slot, charSize, termBytes, ABuff, ALen);
      SetNullBit(columns, buffer, AColumn, false);
    }
  } else {
    QX_ASSERT(ABuff != nullptr);
    const uint32_t raw = columns->GetSlotSizes(AColumn);
    if (IsInterpretedType(type) || (ALen != 0 && ALen != raw)) {
      // Inline texts (their length and cut), references, Booleans and objects as SetData has
      // them; a fixed-size value of another length raises SetData's error.
      WriteSlot(buffer, AColumn, ABuff, ALen, true);
    } else {
      CopyFixed(slot, ABuff, raw);
      SetNullBit(columns, buffer, AColumn, false);
    }
  }
  SetFetchedBit(FetchedMarks(), AColumn, true);
  return block;
}

void TQXDatSRow::SetData(int AColumn, const void* ABuff, uint32_t ALen) {
  void* buffer = CheckWrite(AColumn);
  if (buffer == nullptr) return;
  // While fetching, values go in as they come: no rounding and no checks.
  const bool fetching = IsFetching();
  WriteSlot(buffer, AColumn, ABuff, ALen, fetching);
  if (fetching) SetFetchedBit(FetchedMarks(), AColumn, true);
}

void TQXDatSRow::SetCalculatedData(int AColumn, const void* ABuff, uint32_t ALen) {
  const TStatesSaver saved(this);
  SetStates(rsCalculating, GetRowState());
  SetData(AColumn, ABuff, ALen);
}

}  // namespace Quonix
