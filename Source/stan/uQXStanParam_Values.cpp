// The storage of a parameter's values (TQXParamValues): typed slots, records and text pages, with
// variants for everything else.
#include <algorithm>
#include <cstring>

#include "uQXStanParam.h"

namespace Quonix {

namespace {

using K = TQXParamValues::TKind;

// Texts share pages of this size; one longer than a quarter of it gets a block of its own.
constexpr size_t CPageSize = 64 * 1024;
// 16384 bytes. Allocate tests with ">", so a text of exactly this size still goes into a shared
// page.
constexpr size_t COwnBlock = CPageSize / 4;
// Slots given up are reclaimed (the live texts copied into new pages) once they take more than
// this and more than the live texts: a value set again and again does not grow the pages.
constexpr size_t CCompactAt = 1024 * 1024;

// Where an empty text points: a text value is never a nil pointer (nil stands for Null).
char16_t GEmptyText[1] = {0};

// Variant types whose value is its 8-byte payload.
bool IsFixedType(TVarType AType) {
  // FixedVariant has to know each type listed here; one added only here would fall into its
  // default branch and come back as an unsigned 64-bit integer.
  switch (AType) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency: case varDate:
    case varBoolean: case varShortInt: case varByte: case varWord: case varLongWord: case varInt64:
    case varUInt64:
      return true;
    default:
      return false;
  }
}

template <class T>
T FromBits(uint64_t ABits) {
  // Copies the first sizeof(T) bytes of the payload as they lie in memory, without converting the
  // number. On a little-endian machine a payload starting with the bytes FE FF gives -2 as
  // int16_t. T must not be larger than 8 bytes.
  T v;
  std::memcpy(&v, &ABits, sizeof v);
  return v;
}

// The variant of a fixed type with the payload ABits (as the variant's RawInt64 gives it).
Variant FixedVariant(TVarType AType, uint64_t ABits) {
  switch (AType) {
    case varSmallint: return Variant(FromBits<int16_t>(ABits));
    case varInteger: return Variant(FromBits<int32_t>(ABits));
    case varSingle: return Variant(FromBits<float>(ABits));
    case varDouble: return Variant(FromBits<double>(ABits));
    case varCurrency: return Variant(Currency::FromRaw(FromBits<int64_t>(ABits)));
    case varDate: return Variant(TDateTime(FromBits<double>(ABits)));
    case varBoolean: return Variant(FromBits<bool>(ABits));
    case varShortInt: return Variant(FromBits<int8_t>(ABits));
    case varByte: return Variant(FromBits<uint8_t>(ABits));
    case varWord: return Variant(FromBits<uint16_t>(ABits));
    case varLongWord: return Variant(FromBits<uint32_t>(ABits));
    case varInt64: return Variant(FromBits<int64_t>(ABits));
    default: return Variant(FromBits<uint64_t>(ABits));
  }
}

uint64_t FixedBits(const Variant& AValue) { return static_cast<uint64_t>(AValue.RawInt64()); }

size_t UnitSize(K AKind) { return AKind == K::vkWide ? sizeof(char16_t) : 1; }

}  // namespace

TQXParamValues::TQXParamValues(const TQXParamValues& AOther)
    : FSize(AOther.FSize),
      FKind(AOther.FKind),
      FFixedType(AOther.FFixedType),
      FBits(AOther.FBits),
      FNulls(AOther.FNulls),
      FRecords(AOther.FRecords),
      FRecordSize(AOther.FRecordSize),
      FMakeVariant(AOther.FMakeVariant),
      FVariants(AOther.FVariants) {
  // The other kinds are complete after the member copies above. Text slots hold pointers into the
  // source's pages and must be redirected to memory of this object.
  if (!AOther.IsText()) return;
  // The texts are copied into one block, packed, each slot keeping its size.
  FSlots = AOther.FSlots;
  uint8_t* to = nullptr;
  if (AOther.FLive) {
    // FLive is the sum of the slot capacities, so one block of that size holds them all:
    // capacities 8, 16 and 24 need 48 bytes. FFree and FLeft are not taken over, as they describe
    // a page of the source.
    FPages.push_back(std::make_unique_for_overwrite<uint8_t[]>(AOther.FLive));
    to = FPages.back().get();
  }
  const size_t unit = UnitSize(FKind);
  for (TSlot& slot : FSlots) {
    // Such a slot owns no page memory. Its pointer, nil or GEmptyText, is valid in the copy as it
    // stands.
    if (!slot.Cap) continue;  // Null or empty
    std::memcpy(to, slot.Ptr, slot.Units * unit);
    slot.Ptr = to;
    // Advances by capacity and not by text length, which keeps the spare room of each slot and the
    // 8-byte spacing.
    to += slot.Cap;
  }
  FLive = AOther.FLive;
}

TQXParamValues& TQXParamValues::operator=(const TQXParamValues& AOther) {
  if (this != &AOther) {
    // The copy is made in full before this object is touched, so an exception while copying leaves
    // the old values in place.
    TQXParamValues copy(AOther);
    *this = std::move(copy);
  }
  return *this;
}

// FFree points into one of the pages, so it and the counters must be reset together with them;
// otherwise the next Allocate would hand out freed memory.
void TQXParamValues::FreeText() {
  FSlots.clear();
  FSlots.shrink_to_fit();
  FPages.clear();
  FFree = nullptr;
  FLeft = FLive = FDead = 0;
}

// Drops the values and the kind but not FSize: ToVariants relies on the count surviving, and
// Assign sets a new one afterwards.
void TQXParamValues::ClearAll() {
  FKind = K::vkNull;
  FFixedType = varEmpty;
  FBits = {};
  FNulls = {};
  FRecords = {};
  FRecordSize = 0;
  FMakeVariant = nullptr;
  FVariants = {};
  FreeText();
}

// Added elements are Null in whatever form the current kind uses. With vkNull there is no storage
// to adjust; the size is just remembered, and StartKind or PutRecord allocates from it when the
// first value arrives.
void TQXParamValues::Resize(int ASize) {
  const auto size = static_cast<size_t>(ASize);
  switch (FKind) {
    case K::vkNull: break;
    case K::vkFixed:
      FBits.resize(size, 0);
      FNulls.resize(size, 1);
      break;
    case K::vkRecord:
      FRecords.resize(size * FRecordSize, 0);
      FNulls.resize(size, 1);
      break;
    case K::vkAnsi:
    case K::vkWide:
      // Slots cut off are released first so that their bytes move from FLive to FDead; the copy
      // constructor and the compaction test depend on these totals.
      for (size_t i = size; i < FSlots.size(); ++i) Release(FSlots[i]);
      FSlots.resize(size, TSlot{nullptr, 0, 0});
      break;
    case K::vkVariant: FVariants.resize(size, Variant::Null()); break;
  }
  FSize = ASize;
}

// Called when the first non-null value fixes the storage form. All elements start as Null, and the
// caller then fills its own. Serves the fixed and text kinds; PutRecord sets up its own arrays
// because it also needs the record size and the variant maker.
void TQXParamValues::StartKind(TKind AKind, TVarType AFixedType) {
  FKind = AKind;
  FFixedType = AFixedType;
  const auto size = static_cast<size_t>(FSize);
  if (AKind == K::vkFixed) {
    FBits.assign(size, 0);
    FNulls.assign(size, 1);
  } else {
    FSlots.assign(size, TSlot{nullptr, 0, 0});
  }
}

// The fallback when a value does not fit the current kind. Nothing here converts back, so the
// array stays in variants until ClearAll runs.
void TQXParamValues::ToVariants() {
  if (FKind == K::vkVariant) return;
  TQXVariantArray values;
  values.reserve(static_cast<size_t>(FSize));
  // The values must be read before ClearAll, because Get depends on the kind and on the storage
  // being dropped.
  for (int i = 0; i < FSize; ++i) values.push_back(Get(i));
  ClearAll();
  FVariants = std::move(values);
  FKind = K::vkVariant;
}

Variant TQXParamValues::Get(int AIndex) const {
  const auto i = static_cast<size_t>(AIndex);
  switch (FKind) {
    case K::vkNull: break;
    case K::vkFixed:
      if (!FNulls[i]) return FixedVariant(FFixedType, FBits[i]);
      break;
    case K::vkRecord:
      if (!FNulls[i]) return FMakeVariant(FRecords.data() + i * FRecordSize);
      break;
    case K::vkAnsi:
      // A nil pointer means Null, while an empty text has a pointer and zero units and so comes
      // back as an empty string.
      if (const TSlot& s = FSlots[i]; s.Ptr) return Variant(AnsiString(reinterpret_cast<const char*>(s.Ptr), s.Units));
      break;
    case K::vkWide:
      if (const TSlot& s = FSlots[i]; s.Ptr) return Variant(String(reinterpret_cast<const char16_t*>(s.Ptr), s.Units));
      break;
    case K::vkVariant: return FVariants[i];
  }
  return Variant::Null();
}

// A caller may write any type through the reference, so the typed storage is given up even if the
// caller only reads. Get is the way to read without that cost.
Variant& TQXParamValues::Ref(int AIndex) {
  if (FKind != K::vkVariant) ToVariants();
  return FVariants[static_cast<size_t>(AIndex)];
}

// The kind is kept even when the last value goes: an integer array set entirely to Null still
// accepts only integers without turning into variants.
void TQXParamValues::SetNull(int AIndex) {
  const auto i = static_cast<size_t>(AIndex);
  switch (FKind) {
    case K::vkNull: break;
    case K::vkFixed:
    case K::vkRecord: FNulls[i] = 1; break;
    case K::vkAnsi:
    case K::vkWide: Release(FSlots[i]); break;
    case K::vkVariant: FVariants[i] = Variant::Null(); break;
  }
}

// Tries the compact forms first and falls back to variants. Integers followed by a Double at
// another index: PutFixed refuses the second type, it is not a string, so ToVariants keeps the
// integers as they are and the Double is stored beside them.
void TQXParamValues::Put(int AIndex, Variant&& AValue) {
  const TVarType type = AValue.VarType();
  if (type == varNull) {
    SetNull(AIndex);
    return;
  }
  if (FKind != K::vkVariant) {
    const auto i = static_cast<size_t>(AIndex);
    if (PutFixed(AIndex, AValue)) {
      return;
    } else if (type == varString || type == varUString) {
      const bool wide = type == varUString;
      const TKind kind = wide ? K::vkWide : K::vkAnsi;
      // Ansi and wide texts do not share storage; a text of the other width falls through to the
      // variants below.
      if (FKind == K::vkNull || FKind == kind) {
        if (wide)
          PutText(AIndex, true, AValue.StrRef().data(), AValue.StrRef().size());
        else
          PutText(AIndex, false, AValue.AnsiRef().data(), AValue.AnsiRef().size());
        return;
      }
    }
    ToVariants();
    FVariants[i] = std::move(AValue);
    return;
  }
  FVariants[static_cast<size_t>(AIndex)] = std::move(AValue);
}

// False means the value was not stored and the caller must find another form. On an array without
// a kind the first value decides the type, and later ones must match it exactly, as even Integer
// and Int64 do not mix.
bool TQXParamValues::PutFixed(int AIndex, const Variant& AValue) {
  const TVarType type = AValue.VarType();
  if (!IsFixedType(type)) return false;
  if (FKind == K::vkNull) StartKind(K::vkFixed, type);
  if (FKind != K::vkFixed || FFixedType != type) return false;
  const auto i = static_cast<size_t>(AIndex);
  FBits[i] = FixedBits(AValue);
  FNulls[i] = 0;
  return true;
}

// The first record fixes type, size and variant maker for the array. Later calls are checked by
// type alone and copy FRecordSize bytes, so one type must always come with one record size.
bool TQXParamValues::PutRecord(int AIndex, TVarType AType, const void* ARecord, uint32_t ASize,
                               TRecordVariant AMake) {
  if (FKind == K::vkNull) {
    FKind = K::vkRecord;
    FFixedType = AType;
    FRecordSize = ASize;
    FMakeVariant = AMake;
    FRecords.assign(static_cast<size_t>(FSize) * ASize, 0);
    FNulls.assign(static_cast<size_t>(FSize), 1);
  }
  if (FKind != K::vkRecord || FFixedType != AType) return false;
  const auto i = static_cast<size_t>(AIndex);
  std::memcpy(FRecords.data() + i * FRecordSize, ARecord, FRecordSize);
  FNulls[i] = 0;
  return true;
}

// ARecord must have room for FRecordSize bytes. It is left untouched when the result is false,
// which covers Null as well as another kind or type.
bool TQXParamValues::GetRecord(int AIndex, TVarType AType, void* ARecord) const {
  const auto i = static_cast<size_t>(AIndex);
  if (FKind != K::vkRecord || FFixedType != AType || FNulls[i]) return false;
  std::memcpy(ARecord, FRecords.data() + i * FRecordSize, FRecordSize);
  return true;
}

void TQXParamValues::Assign(TQXVariantArray&& AValues) {
  ClearAll();
  FVariants = std::move(AValues);
  FSize = static_cast<int>(FVariants.size());
  FKind = K::vkVariant;
}

bool TQXParamValues::GetFixedBits(int AIndex, TVarType AType, uint64_t& ABits) const {
  const auto i = static_cast<size_t>(AIndex);
  if (FKind == K::vkFixed) {
    if (FFixedType != AType || FNulls[i]) return false;
    ABits = FBits[i];
    return true;
  }
  // Values that fell back to variants are still served if this one has the requested type. The
  // IsFixedType test keeps out types whose payload is not the value itself, such as strings.
  if (FKind != K::vkVariant || FVariants[i].VarType() != AType || !IsFixedType(AType)) return false;
  ABits = FixedBits(FVariants[i]);
  return true;
}

// Stores AUnits characters, not bytes, and returns where they lie so that the caller can fill them
// in: with a nil AData the text is zeroed. An empty text returns nil although the element is not
// Null. The pointer holds until the storage is next changed.
void* TQXParamValues::PutText(int AIndex, bool AWide, const void* AData, size_t AUnits) {
  const TKind kind = AWide ? K::vkWide : K::vkAnsi;
  if (FKind == K::vkNull) StartKind(kind, varEmpty);
  const auto i = static_cast<size_t>(AIndex);
  // The array already holds something else, so the text becomes a string variant, with the same
  // rules for nil data and empty text as in the pages.
  if (FKind != kind) {
    ToVariants();
    Variant& v = FVariants[i];
    if (AWide) {
      String text(AUnits, u'\0');
      if (AData && AUnits) std::memcpy(text.data(), AData, AUnits * sizeof(char16_t));
      v = Variant(std::move(text));
      return AUnits ? v.MutableStr().data() : nullptr;
    }
    AnsiString text(AUnits, '\0');
    if (AData && AUnits) std::memcpy(text.data(), AData, AUnits);
    v = Variant(std::move(text));
    return AUnits ? v.MutableAnsi().data() : nullptr;
  }
  const size_t bytes = AUnits * UnitSize(kind);
  TSlot& slot = FSlots[i];
  // A slot with enough room is reused in place and keeps its capacity. A 10-byte text gets 16
  // bytes, so a later one of 14 fits, while one of 20 releases the slot and takes 24.
  if (!slot.Ptr || slot.Cap < bytes) {
    Release(slot);
    if (bytes == 0) {
      slot = TSlot{reinterpret_cast<uint8_t*>(GEmptyText), 0, 0};
    } else {
      // Rounded up to 8 bytes: UTF-16 units stay aligned and a slightly longer value fits again.
      const size_t cap = (bytes + 7) & ~size_t{7};
      slot = TSlot{Allocate(cap), 0, static_cast<uint32_t>(cap)};
      FLive += cap;
    }
  }
  slot.Units = static_cast<uint32_t>(AUnits);
  if (bytes) {
    if (AData)
      std::memmove(slot.Ptr, AData, bytes);
    else
      std::memset(slot.Ptr, 0, bytes);
  }
  // With 1.5 MB dead and 1 MB live the pages are rebuilt; with 2 MB live they are not, as copying
  // would cost more than it frees.
  if (FDead > CCompactAt && FDead > FLive) Compact();
  // Read again from FSlots because Compact replaces the slot array and moves the texts, which
  // leaves the slot reference above dangling.
  return bytes ? FSlots[i].Ptr : nullptr;
}

// False stands for Null and also for an array that is not in text form; strings held as variants
// have to be read through Get.
bool TQXParamValues::GetText(int AIndex, void*& AData, uint32_t& AUnits) const {
  if (!IsText()) return false;
  const TSlot& slot = FSlots[static_cast<size_t>(AIndex)];
  if (!slot.Ptr) return false;
  AData = slot.Ptr;
  AUnits = slot.Units;
  return true;
}

uint8_t* TQXParamValues::Allocate(size_t ABytes) {
  // A large text gets its own block and leaves FFree and FLeft alone, so the shared page continues
  // to be filled afterwards.
  if (ABytes > COwnBlock) {
    FPages.push_back(std::make_unique_for_overwrite<uint8_t[]>(ABytes));
    return FPages.back().get();
  }
  // The rest of the old page is abandoned and counted neither as live nor as dead. Sizes arrive as
  // multiples of 8, so each piece starts 8-byte aligned within its page.
  if (ABytes > FLeft) {
    auto page = std::make_unique_for_overwrite<uint8_t[]>(CPageSize);
    FFree = page.get();
    FLeft = CPageSize;
    FPages.push_back(std::move(page));
  }
  uint8_t* result = FFree;
  FFree += ABytes;
  FLeft -= ABytes;
  return result;
}

// Only the accounting changes; the bytes stay in their page until Compact or FreeText. An empty
// text has capacity 0 and leaves the counters alone.
void TQXParamValues::Release(TSlot& ASlot) {
  if (ASlot.Cap) {
    FLive -= ASlot.Cap;
    FDead += ASlot.Cap;
  }
  ASlot = TSlot{nullptr, 0, 0};
}

void TQXParamValues::Compact() {
  // Old slots and pages move into locals so that the source texts stay readable while PutText
  // copies them into new pages. FKind must stay unchanged, or PutText would turn to the variants.
  std::vector<TSlot> slots = std::move(FSlots);
  std::vector<std::unique_ptr<uint8_t[]>> pages = std::move(FPages);  // freed when the copies are made
  FSlots.assign(slots.size(), TSlot{nullptr, 0, 0});
  FPages.clear();
  FFree = nullptr;
  FLeft = FLive = FDead = 0;
  const bool wide = FKind == K::vkWide;
  // Null slots are skipped and stay Null. Capacities are worked out anew from the text length, so
  // a slot of 104 bytes holding 10 shrinks to 16. FDead stays 0 throughout, since each target slot
  // starts empty, and PutText therefore does not call Compact again.
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].Ptr) PutText(static_cast<int>(i), wide, slots[i].Ptr, slots[i].Units);
}

}  // namespace Quonix
