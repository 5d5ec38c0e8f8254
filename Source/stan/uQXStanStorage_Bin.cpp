// TQXBinStorage. Layout: header "QXBS", 16-bit version, 2 zero bytes, 32-bit dictionary offset;
// the body records (0xFF + 1-byte object name index, 0xFE object end, 2-byte property name index
// or column position + payload); the dictionary (16-bit byte length + UTF-16LE text per name, in
// index order) up to the end. Everything read from a stream is checked against what is left of
// the body or the dictionary: a damaged stream raises 710 (712 for a missing object end).
#include <cstring>

#include "RtlString.h"
#include "uQXStanError.h"
#include "uQXStanStorage.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// The first byte of a record tells its kind. For a named property that byte is the low byte of its
// index, so LookupName never hands out an index whose low byte equals one of these two markers.
constexpr uint8_t C_ObjectBegin = 0xFF;
constexpr uint8_t C_ObjectEnd = 0xFE;
constexpr int C_HeaderSize = 12;
constexpr int C_MaxNames = 65535;

// The throw after QXException keeps the [[noreturn]] promise even if that call should return.
[[noreturn]] void BinError(int ACode, TVarRecList AArgs = {}) {
  QXException(nullptr, {u"Stan"}, ACode, AArgs);
  throw EAbort(u"");
}

[[noreturn]] void InvalidFormat() { BinError(710); }

// The format's own limits: a dictionary entry holds at most 65535 bytes, a length or offset 32
// bits.
constexpr size_t C_MaxNameLength = 0xFFFF / 2;
// Bounds both the payload of one string or column value and the dictionary offset in the header,
// hence the size of the body.
constexpr uint64_t C_MaxLength = UINT32_MAX;

// Payload size of the fixed-size column types; -1 for the length-prefixed ones and BCD.
int FixedValueSize(TQXDataType AType) {
  using enum TQXDataType;
  // WriteValue and ReadValue both copy exactly this many raw bytes, so changing a size here
  // changes the file format and makes existing files unreadable. Callers must test for BCD first,
  // because it shares the -1 of the length-prefixed types but is stored differently.
  switch (AType) {
    case dtBoolean: case dtInt16: case dtUInt16: return 2;
    case dtSByte: case dtByte: return 1;
    case dtInt32: case dtUInt32: case dtSingle: case dtTime: case dtDate: return 4;
    case dtInt64: case dtUInt64: case dtDouble: case dtCurrency: case dtDateTime: return 8;
    case dtExtended: return 10;
    case dtDateTimeStamp: case dtGUID: return 16;
    case dtTimeIntervalFull: case dtTimeIntervalYM: case dtTimeIntervalDS: return 25;
    case dtBCD: case dtFmtBCD:
    case dtAnsiString: case dtByteString: case dtBlob: case dtMemo: case dtHBlob: case dtHMemo: case dtHBFile:
    case dtWideString: case dtWideMemo: case dtXML: case dtWideHMemo: return -1;
    default: return 0;  // references, objects, unknown: only the key
  }
}

bool IsWideType(TQXDataType AType) {
  using enum TQXDataType;
  return AType == dtWideString || AType == dtWideMemo || AType == dtXML || AType == dtWideHMemo;
}

bool IsBcdType(TQXDataType AType) { return AType == TQXDataType::dtBCD || AType == TQXDataType::dtFmtBCD; }

}  // namespace

// Finishes an output that was not closed explicitly; the base destructor can no longer reach this
// class's Close. An exception leaving a destructor would end the process, so errors are lost here.
// A caller that needs to know whether the save succeeded must call Close itself.
TQXBinStorage::~TQXBinStorage() {
  try {
    TQXBinStorage::Close();
  } catch (...) {
  }
}

bool TQXBinStorage::CheckExtention(const String& AExt) {
  return QXCompareText(AExt, u".QXB") == 0 || QXCompareText(AExt, u".BIN") == 0 || QXCompareText(AExt, u".DAT") == 0;
}

// ---------------------------------------------------------------------------------------------
// Open and close

void TQXBinStorage::Open(const String& AFileName, TStream* AStream, TQXStorageMode AMode) {
  // Must come first: the base attaches FStream, which everything below uses.
  TQXStorage::Open(AFileName, AStream, AMode);
  FDictionary.clear();
  FDictionaryMap.clear();
  FDictionaryIndex = 0;
  if (AMode == TQXStorageMode::smWrite) {
    // Reserves the header's room, since the dictionary offset is known only at Close. Until then
    // the stream starts with zeros, which reading rejects for lack of the signature.
    const uint8_t header[C_HeaderSize] = {};
    FStream->WriteBuffer(header, C_HeaderSize);
    return;
  }
  uint8_t header[C_HeaderSize];
  // Offsets in the format are absolute stream positions, so the header has to lie at position 0 of
  // the stream.
  const int64_t size = FStream->GetSize();
  // The count is tested before the signature, so a short read never compares bytes that were not
  // filled.
  if (FStream->Read(header, C_HeaderSize) != C_HeaderSize || std::memcmp(header, "QXBS", 4) != 0) InvalidFormat();
  // The version selects the layout of later reads: enumerations are ordinals below 3, text in 3
  // and 4, dictionary indexes from 5; column values are keyed by position from 4 on.
  FStreamVersion = header[4] | (header[5] << 8);
  // The top byte is widened to unsigned before the shift, as 0x80 or more would not fit a signed
  // int. Bytes 00 01 00 80 give 0x80000100, that is 2147483904, and not a negative offset.
  const int64_t dictOffset = static_cast<uint32_t>(header[8] | (header[9] << 8) | (header[10] << 16)) |
                             (static_cast<uint32_t>(header[11]) << 24);
  // An offset of 12 means an empty body, and an offset equal to the size means an empty
  // dictionary; both are accepted.
  if (dictOffset < C_HeaderSize || dictOffset > size) InvalidFormat();
  FStream->SetPosition(dictOffset);
  int64_t left = size - dictOffset;
  // The number of names is not stored, so entries are read until the bytes run out. A four-letter
  // name has length 8 and takes 10 bytes off the rest.
  while (left >= 2) {
    uint16_t len;
    FStream->ReadBuffer(&len, 2);
    left -= 2;
    // Checked before the string is allocated: an odd length cannot be UTF-16, and one beyond the
    // rest would run past the stream.
    if ((len & 1) != 0 || len > left || FDictionary.size() >= C_MaxNames) InvalidFormat();
    String name(len / 2, u'\0');
    if (len > 0) FStream->ReadBuffer(name.data(), len);
    left -= len;
    FDictionary.push_back(std::move(name));
  }
  // A single leftover byte cannot hold a length, so the dictionary was cut or the offset is wrong.
  if (left != 0) InvalidFormat();
  // ReadBytes, PeekBytes and ReadLength measure against this limit, which keeps dictionary bytes
  // from being taken for records.
  FBodyEnd = dictOffset;
  FStream->SetPosition(C_HeaderSize);
}

void TQXBinStorage::Close() {
  bool tooLarge = false;
  if (FStream != nullptr && FMode == TQXStorageMode::smWrite && !FDiscard &&
      static_cast<uint64_t>(FStream->GetPosition()) > C_MaxLength) {  // the header's offset has 32 bits
    // Discarding makes the next block skip the dictionary and header. The error waits until the
    // end, so that the base Close still runs.
    DiscardOutput();
    tooLarge = true;
  }
  if (FStream != nullptr && FMode == TQXStorageMode::smWrite && !FDiscard) {
    const int64_t bodyEnd = FStream->GetPosition();
    for (const String& name : FDictionary) {
      // Cannot overflow: LookupName refuses names over 32767 units, so the length is at most 65534
      // bytes.
      const uint16_t len = static_cast<uint16_t>(name.size() * 2);
      FStream->WriteBuffer(&len, 2);
      if (len > 0) FStream->WriteBuffer(name.data(), len);
    }
    uint8_t header[C_HeaderSize] = {'Q', 'X', 'B', 'S'};
    header[4] = static_cast<uint8_t>(FStreamVersion);
    header[5] = static_cast<uint8_t>(FStreamVersion >> 8);
    const uint32_t offset = static_cast<uint32_t>(bodyEnd);
    // Copied in memory order while Open reads the low byte first, so this relies on a
    // little-endian machine, as do the other raw writes.
    std::memcpy(header + 8, &offset, 4);
    FStream->SetPosition(0);
    FStream->WriteBuffer(header, C_HeaderSize);
    FStream->SetPosition(bodyEnd);
  }
  FDictionary.clear();
  FDictionaryMap.clear();
  TQXStorage::Close();
  if (tooLarge) BinError(710);
}

// ---------------------------------------------------------------------------------------------
// Writing

// Indexes whose low byte is 0xFE or 0xFF would read as object markers: they are given the
// reserved names "<end>" and "<begin>", which no lookup answers except the first pair. Object
// names are stored in one byte, so a name first used as an object name after 254 names is
// refused with 714.
int TQXBinStorage::LookupName(const String& AName) {
  if (AName.size() > C_MaxNameLength) RefuseWrite(714);
  // Names differing only in case share one index, and the dictionary keeps the spelling that came
  // first. Readers therefore compare names with SameText.
  const String key = UpperCase(AName);
  if (auto it = FDictionaryMap.find(key); it != FDictionaryMap.end()) return it->second;
  // With 254 names stored (0 to 253), the next new name first fills 254 and 255 with the reserved
  // names and then gets 256. At 510 and 511 the map already has both keys and keeps the first
  // pair, but the dictionary still grows, so that position and index stay equal.
  while ((FDictionaryIndex & 0xFF) >= 0xFE) {
    // The last index a name can get is 65533; the next one fills 65534 with a reserved name and
    // then stops here with 714.
    if (FDictionaryIndex >= C_MaxNames) BinError(714);
    const String reserved = (FDictionaryIndex & 0xFF) == 0xFE ? u"<end>" : u"<begin>";
    FDictionaryMap.emplace(UpperCase(reserved), FDictionaryIndex);
    FDictionary.push_back(reserved);
    ++FDictionaryIndex;
  }
  if (FDictionaryIndex >= C_MaxNames) BinError(714);
  FDictionaryMap.emplace(key, FDictionaryIndex);
  FDictionary.push_back(AName);
  return FDictionaryIndex++;
}

void TQXBinStorage::InternalWriteProperty(const String& AName, const void* AData, int32_t ASize) {
  // The lookup comes before any write, so a refused name leaves no partial record. With ASize 0
  // only the key is written and the caller appends the payload itself.
  const uint16_t index = static_cast<uint16_t>(LookupName(AName));
  FStream->WriteBuffer(&index, 2);
  if (ASize > 0) FStream->WriteBuffer(AData, ASize);
}

void TQXBinStorage::WriteBoolean(const String& APropName, bool AValue, bool ADefValue) {
  if (AValue == ADefValue) return;
  const uint8_t b = AValue ? 1 : 0;
  InternalWriteProperty(APropName, &b, 1);
}

void TQXBinStorage::WriteDate(const String& APropName, TDateTime AValue, TDateTime ADefValue) {
  WriteFloat(APropName, static_cast<double>(AValue), static_cast<double>(ADefValue));
}

void TQXBinStorage::WriteFloat(const String& APropName, double AValue, double ADefValue) {
  // The bitwise test treats a NaN as equal to the same NaN, which == would not. The second test
  // treats -0.0 and 0.0 as equal, so -0.0 with a default of 0.0 is not written and reads back as
  // 0.0.
  if (std::memcmp(&AValue, &ADefValue, sizeof(double)) == 0 || AValue == ADefValue) return;
  InternalWriteProperty(APropName, &AValue, 8);
}

void TQXBinStorage::WriteInteger(const String& APropName, int32_t AValue, int32_t ADefValue) {
  if (AValue != ADefValue) InternalWriteProperty(APropName, &AValue, 4);
}

void TQXBinStorage::WriteLongWord(const String& APropName, uint32_t AValue, uint32_t ADefValue) {
  if (AValue != ADefValue) InternalWriteProperty(APropName, &AValue, 4);
}

void TQXBinStorage::WriteInt64(const String& APropName, int64_t AValue, int64_t ADefValue) {
  if (AValue != ADefValue) InternalWriteProperty(APropName, &AValue, 8);
}

void TQXBinStorage::WriteAnsiString(const String& APropName, const AnsiString& AValue, const AnsiString& ADefValue) {
  if (AValue == ADefValue) return;
  WriteLengthAndBytes(APropName, AValue.data(), AValue.size());
}

void TQXBinStorage::WriteWideString(const String& APropName, const String& AValue, const String& ADefValue) {
  if (AValue == ADefValue) return;
  WriteLengthAndBytes(APropName, AValue.data(), AValue.size() * 2);
}

void TQXBinStorage::WriteLengthAndBytes(const String& APropName, const void* AData, uint64_t ALength) {
  // Tested before the key goes out, since a key without its payload would make the following
  // records unreadable. The text "abc" as a wide string then takes 2 bytes of key, 4 of length and
  // 6 of data.
  if (ALength > C_MaxLength) RefuseWrite(710);
  InternalWriteProperty(APropName, nullptr, 0);
  const uint32_t len = static_cast<uint32_t>(ALength);
  FStream->WriteBuffer(&len, 4);
  FStream->WriteBuffer(AData, len);
}

// What the format cannot hold is refused before anything of it is written, and the storage
// writes no file at Close: one that could not be read back would lose what follows.
void TQXBinStorage::RefuseWrite(int ACode) {
  // Set before raising, so that a later Close, even the destructor's, does not complete the
  // output.
  DiscardOutput();
  BinError(ACode);
}

void TQXBinStorage::WriteEnum(const String& APropName, const TEnumInfo& ATypeInfo, int AValue, int ADefValue) {
  if (AValue == ADefValue) return;
  // The value's name goes into the same dictionary as property names, so each use costs 2 bytes
  // after the key.
  if (FStreamVersion >= 5) {
    InternalWriteProperty(APropName, nullptr, 0);
    const uint16_t index = static_cast<uint16_t>(LookupName(GetEnumName(ATypeInfo, AValue)));
    FStream->WriteBuffer(&index, 2);
  } else if (FStreamVersion >= 3) {
    // Drops the two-letter prefix of the enumeration name: smRead is stored as "Read". ReadEnum
    // puts the prefix back.
    WriteWideString(APropName, GetEnumName(ATypeInfo, AValue).substr(2), GetEnumName(ATypeInfo, ADefValue).substr(2));
  } else {
    const int32_t ord = AValue;
    InternalWriteProperty(APropName, &ord, 4);
  }
}

void TQXBinStorage::WriteValue(const String& APropName, uint16_t APropIndex, TQXDataType ADataType,
                               const void* ABuff, uint32_t ALen) {
  if (ABuff == nullptr) return;
  // Widened to 64 bits before doubling: 0x80000000 units would wrap to 0 in 32 bits and pass the
  // test.
  if (IsWideType(ADataType) && uint64_t{ALen} * 2 > C_MaxLength) RefuseWrite(710);
  // From version 4 the key is the column position instead of a name index, so column names need no
  // dictionary entry.
  if (FStreamVersion >= 4)
    FStream->WriteBuffer(&APropIndex, 2);
  else
    InternalWriteProperty(APropName, nullptr, 0);
  if (IsBcdType(ADataType)) {
    if (FStreamVersion >= 4) {
      // Stores only the used front of the TBcd: two leading bytes plus one for every two digits,
      // at most 34. A precision of 5 gives 3 + 2 = 5 bytes, preceded by the count.
      const uint8_t n = static_cast<uint8_t>(std::min((static_cast<const TBcd*>(ABuff)->Precision + 1) / 2 + 2, 34));
      FStream->WriteBuffer(&n, 1);
      FStream->WriteBuffer(ABuff, n);
    } else {
      FStream->WriteBuffer(ABuff, sizeof(TBcd));
    }
    return;
  }
  const int size = FixedValueSize(ADataType);
  if (size >= 0) {
    if (size > 0) FStream->WriteBuffer(ABuff, size);
    return;
  }
  const uint32_t len = IsWideType(ADataType) ? ALen * 2 : ALen;  // checked above
  FStream->WriteBuffer(&len, 4);
  FStream->WriteBuffer(ABuff, len);
}

void TQXBinStorage::WriteObjectBegin(const String& AObjectName) {
  const int index = LookupName(AObjectName);
  if (index >= 0xFE) BinError(714);
  const uint8_t rec[2] = {C_ObjectBegin, static_cast<uint8_t>(index)};
  FStream->WriteBuffer(rec, 2);
}

// The end marker carries no name, so correct nesting is up to the caller's order of begin and end
// calls.
void TQXBinStorage::WriteObjectEnd(const String&) { FStream->WriteBuffer(&C_ObjectEnd, 1); }

// ---------------------------------------------------------------------------------------------
// Reading

void TQXBinStorage::ReadBytes(void* ABuff, int64_t ACount) {
  if (ACount > FBodyEnd - FStream->GetPosition()) InvalidFormat();
  FStream->ReadBuffer(ABuff, ACount);
}

bool TQXBinStorage::PeekBytes(void* ABuff, int64_t ACount) {
  // The position is the same afterwards whatever the result. Too few bytes left is an ordinary
  // false here, whereas ReadBytes raises.
  const int64_t pos = FStream->GetPosition();
  if (ACount > FBodyEnd - pos) return false;
  FStream->ReadBuffer(ABuff, ACount);
  FStream->SetPosition(pos);
  return true;
}

const String& TQXBinStorage::DictName(unsigned AIndex) const {
  if (AIndex >= FDictionary.size()) InvalidFormat();
  return FDictionary[AIndex];
}

uint32_t TQXBinStorage::ReadLength(uint32_t AUnit) {
  uint32_t len;
  ReadBytes(&len, 4);
  // Checked before callers allocate, so a damaged length cannot ask for more memory than the body
  // has bytes. A unit of 2 also refuses odd lengths for wide text.
  if (len % AUnit != 0 || len > FBodyEnd - FStream->GetPosition()) InvalidFormat();
  return len;
}

String TQXBinStorage::InternalReadProperty() {
  uint8_t rec[2];
  ReadBytes(rec, 2);
  // An object marker yields an empty name, which TestProperty takes as no property. The two bytes
  // are consumed even so, and TestProperty restores the position.
  if (rec[0] == C_ObjectEnd || rec[0] == C_ObjectBegin) return String();
  return DictName(rec[0] | (rec[1] << 8));
}

bool TQXBinStorage::TestProperty(const String& APropName) {
  const int64_t pos = FStream->GetPosition();
  // Fewer than two bytes is normal at the end of the body, where only the last object's one-byte
  // end marker is left.
  if (FBodyEnd - pos < 2) return false;
  const String name = InternalReadProperty();
  FStream->SetPosition(pos);
  // Only the next record is looked at, so properties must be read in the order they were written.
  // One that is never asked for stays in the way: later reads return their defaults and
  // ReadObjectEnd raises 712.
  return !name.empty() && SameText(name, APropName);
}

bool TQXBinStorage::TestAndReadProperty(const String& APropName) {
  if (!TestProperty(APropName)) return false;
  // Skips the 2-byte key and leaves the stream on the payload, which the caller must read
  // completely to reach the next record.
  FStream->Seek(int64_t{2}, TSeekOrigin::soCurrent);
  return true;
}

bool TQXBinStorage::ReadBoolean(const String& APropName, bool ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  uint8_t b;
  ReadBytes(&b, 1);
  return b != 0;
}

TDateTime TQXBinStorage::ReadDate(const String& APropName, TDateTime ADefValue) {
  return TDateTime(ReadFloat(APropName, static_cast<double>(ADefValue)));
}

double TQXBinStorage::ReadFloat(const String& APropName, double ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  double v;
  ReadBytes(&v, 8);
  return v;
}

int32_t TQXBinStorage::ReadInteger(const String& APropName, int32_t ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  int32_t v;
  ReadBytes(&v, 4);
  return v;
}

uint32_t TQXBinStorage::ReadLongWord(const String& APropName, uint32_t ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  uint32_t v;
  ReadBytes(&v, 4);
  return v;
}

int64_t TQXBinStorage::ReadInt64(const String& APropName, int64_t ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  int64_t v;
  ReadBytes(&v, 8);
  return v;
}

AnsiString TQXBinStorage::ReadAnsiString(const String& APropName, const AnsiString& ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  AnsiString s(ReadLength(1), '\0');
  ReadBytes(s.data(), static_cast<int64_t>(s.size()));
  return s;
}

String TQXBinStorage::ReadWideString(const String& APropName, const String& ADefValue) {
  if (!TestAndReadProperty(APropName)) return ADefValue;
  String s(ReadLength(2) / 2, u'\0');
  ReadBytes(s.data(), static_cast<int64_t>(s.size()) * 2);
  return s;
}

int TQXBinStorage::ReadEnum(const String& APropName, const TEnumInfo& ATypeInfo, int ADefValue) {
  int result = ADefValue;
  if (FStreamVersion >= 5) {
    if (!TestAndReadProperty(APropName)) return ADefValue;
    uint16_t index;
    ReadBytes(&index, 2);
    result = GetEnumValue(ATypeInfo, DictName(index));
  } else if (FStreamVersion >= 3) {
    const String name = ReadWideString(APropName, String());
    if (name.empty()) return ADefValue;
    // Borrows the prefix from the default's name: default smRead and stored "Write" give
    // "smWrite". This needs the names of the enumeration to share their first two letters.
    result = GetEnumValue(ATypeInfo, GetEnumName(ATypeInfo, ADefValue).substr(0, 2) + name);
  } else {
    if (!TestAndReadProperty(APropName)) return ADefValue;
    int32_t ord;
    ReadBytes(&ord, 4);
    result = ord;
  }
  // A name or ordinal the enumeration lacks comes from a damaged file.
  if (result < 0 || result >= ATypeInfo.Count()) InvalidFormat();
  return result;
}

bool TQXBinStorage::ReadValue(const String& APropName, uint16_t APropIndex, TQXDataType ADataType, void*& ABuff,
                              uint32_t& ALen) {
  ABuff = nullptr;
  ALen = 0;
  if (FStreamVersion >= 4) {
    uint16_t index;
    // A null value was never written, so the next record has another key and the position stays
    // put. With columns 0 and 2 stored, asking for 1 finds 2 and answers false, and the following
    // call for 2 succeeds.
    if (!PeekBytes(&index, 2) || index != APropIndex) return false;
    FStream->Seek(int64_t{2}, TSeekOrigin::soCurrent);
  } else if (!TestAndReadProperty(APropName)) {
    return false;
  }
  uint32_t len = 0;
  TMemoryStream* buff;
  if (IsBcdType(ADataType)) {
    buff = CheckBuffer(sizeof(TBcd));
    len = sizeof(TBcd);
    // Before version 4 the whole TBcd is stored without a count, so this initial value is the size
    // to read.
    uint8_t n = sizeof(TBcd);
    if (FStreamVersion >= 4) {
      ReadBytes(&n, 1);
      if (n > sizeof(TBcd)) InvalidFormat();
    }
    ReadBytes(buff->GetMemory(), n);
    // The scratch buffer is reused, so the part not stored is cleared; otherwise bytes of an
    // earlier value would remain behind the digits.
    std::memset(static_cast<uint8_t*>(buff->GetMemory()) + n, 0, sizeof(TBcd) - n);
  } else if (const int size = FixedValueSize(ADataType); size >= 0) {
    len = static_cast<uint32_t>(size);
    buff = CheckBuffer(std::max(size, 1));
    ReadBytes(buff->GetMemory(), size);
  } else {
    len = ReadLength(IsWideType(ADataType) ? 2 : 1);
    // At least one byte is requested even for an empty value, which is not null: the result is
    // true with ALen 0.
    buff = CheckBuffer(std::max<uint32_t>(len, 1));
    ReadBytes(buff->GetMemory(), len);
    // The file counts bytes, callers count UTF-16 units: 20 bytes are reported as 10.
    if (IsWideType(ADataType)) len /= 2;
  }
  ABuff = buff->GetMemory();
  ALen = len;
  return true;
}

bool TQXBinStorage::InternalReadObject(String& AName) {
  uint8_t rec[2];
  AName.clear();
  // One byte is peeked first, so a property, an end marker or the end of the body leaves the
  // position unchanged. On success the stream stands at the object's first record.
  if (!PeekBytes(rec, 1) || rec[0] != C_ObjectBegin) return false;
  ReadBytes(rec, 2);
  AName = DictName(rec[1]);
  return true;
}

bool TQXBinStorage::TestObject(const String& AObjectName) {
  const int64_t pos = FStream->GetPosition();
  String name;
  const bool found = InternalReadObject(name);
  FStream->SetPosition(pos);
  return found && SameText(name, AObjectName);
}

String TQXBinStorage::ReadObjectBegin(const String& AObjectName) {
  String name;
  if (!InternalReadObject(name)) BinError(712, {String(u"<unknown>")});
  if (!AObjectName.empty()) {
    if (!SameText(name, AObjectName)) BinError(712, {AObjectName});
    // Answers the caller's spelling, which may differ in case from the stored one.
    return AObjectName;
  }
  return name;
}

bool TQXBinStorage::IsObjectEnd(const String&) {
  uint8_t b;
  // The end of the body ends every object: a list loop stops there and ReadObjectEnd reports it.
  return !PeekBytes(&b, 1) || b == C_ObjectEnd;
}

void TQXBinStorage::ReadObjectEnd(const String& AObjectName) {
  uint8_t b;
  // Also fails when the object still holds properties or children that were not read, so a loader
  // must consume its whole content.
  if (!PeekBytes(&b, 1) || b != C_ObjectEnd) BinError(712, {AObjectName.empty() ? String(u"<unknown>") : AObjectName});
  FStream->Seek(int64_t{1}, TSeekOrigin::soCurrent);
}

std::unique_ptr<TObject> TQXBinStorage::GetBookmark() {
  // A bookmark is just a stream position, so it is meaningful only for the stream it was taken
  // from while that is open.
  return std::make_unique<TQXBinStorageBmk>(FStream->GetPosition());
}

void TQXBinStorage::SetBookmark(const TObject* AValue) {
  // The cast is unchecked: AValue must be a non-null bookmark made by this class's GetBookmark.
  FStream->SetPosition(static_cast<const TQXBinStorageBmk*>(AValue)->FPos);
}

}  // namespace Quonix
