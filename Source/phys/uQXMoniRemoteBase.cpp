/*
 * Turns monitor events into length-prefixed binary packets and back, and holds the queue, the
 * worker loop and the adapter index used around them. A packet is a 4-byte body length, an event
 * number and one block of fields; the stream class builds or receives it whole in memory, while
 * TItemWriter and TItemReader do the byte work. The wire carries no field names, so WriteItem and
 * ReadItem must handle the same fields in the same order. Arguments travel as a nested block,
 * encoded by SetArgs and checked by ReadItem on arrival. Posted items go into the queue under its
 * lock, and the worker calls DoAction while the queue's count is above zero.
 */
#include "uQXMoniRemoteBase.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "RtlClock.h"
#include "RtlConsts.h"
#include "RtlNumber.h"
#include "RtlString.h"
#include "uQXStanResStrs.h"

namespace Quonix {

// Values are copied to and from the wire as they lie in memory, with no byte swapping, so another
// byte order would break the format.
static_assert(std::endian::native == std::endian::little, "the wire is little endian; so is the machine");

namespace {

constexpr uint8_t C_BlockBegin = 0x7B;  // "{"
constexpr uint8_t C_BlockEnd = 0x7D;    // "}"
constexpr char16_t C_PacketTooLarge[] = u"Packet of %u bytes exceeds the limit of %u bytes";

// The element codes of the argument block are the kind numbers of an argument list (VarRec);
// an object reference, allowed only as a marker, is the null marker.
constexpr uint8_t C_NullMarker = VarRec::vtObject;

// Composes the text as "message [part at offset 12: detail]" and leaves out the colon when there
// is no detail. The offset counts from the start of the buffer being read, so for an argument it
// is relative to the argument block and not to the packet.
[[noreturn]] void Fail(const char16_t* AText, StringView AWhere, size_t AOffset, const String& ADetail) {
  String msg = String(AText) + u" [" + String(AWhere) + u" at offset " + IntToStr(static_cast<int64_t>(AOffset));
  if (!ADetail.empty()) msg += u": " + ADetail;
  throw EQXMoniException(msg + u"]");
}

// Reads values from a body in memory at a position it moves along; every read is checked against
// the bytes that are left. AWhere names the part being read in errors.
class TItemReader {
 public:
  // Keeps a reference to the caller's position, so a short-lived reader still moves that position
  // on. The data must outlive the reader and the pointers it gives out.
  TItemReader(const uint8_t* AData, size_t ASize, size_t& APos, StringView AWhere = {})
      : FData(AData), FSize(ASize), FPos(APos), FWhere(AWhere) {}

  size_t Position() const { return FPos; }
  // Cannot wrap as long as the position starts within the data, because Take refuses to move it
  // past the end.
  size_t Left() const { return FSize - FPos; }

  [[noreturn]] void Fail(const char16_t* AText, const char16_t* AName, const String& ADetail, size_t AAt) const {
    // The joined String is a temporary that lasts until the end of this full expression, so the
    // view into it stays valid during the call.
    Quonix::Fail(AText, FWhere.empty() ? StringView(AName) : StringView(String(FWhere) + u" " + AName), AAt, ADetail);
  }

  // Returns a pointer into the buffer, not a copy; it is valid until the buffer changes. On
  // failure the position stays where it was.
  const uint8_t* Take(const char16_t* AName, size_t ASize) {
    // Compared with what is left instead of adding to the position, since a sum with a huge size
    // could wrap round.
    if (ASize > Left())
      Fail(S_QX_MonEncounterEOF, AName,
           IntToStr(static_cast<int64_t>(ASize)) + u" bytes needed, " + IntToStr(static_cast<int64_t>(Left())) +
               u" left",
           FPos);
    const uint8_t* p = FData + FPos;
    FPos += ASize;
    return p;
  }
  template <class T>
  T Raw(const char16_t* AName) {
    T v;
    // Copied bytewise because a value may start at any offset, and reading through a cast pointer
    // would need aligned data.
    std::memcpy(&v, Take(AName, sizeof v), sizeof v);
    return v;
  }
  // A 32-bit count of bytes that follow; 0 for a count of 0 or less.
  size_t Count(const char16_t* AName) {
    // Taken before the count is read, so that an error points at the count itself and not at the
    // bytes after it.
    const size_t at = FPos;
    const int32_t n = Raw<int32_t>(AName);
    if (n <= 0) return 0;
    if (static_cast<size_t>(n) > Left())
      Fail(S_QX_MonEncounterEOF, AName,
           IntToStr(n) + u" bytes announced, " + IntToStr(static_cast<int64_t>(Left())) + u" left", at);
    return static_cast<size_t>(n);
  }
  AnsiString Ansi(const char16_t* AName) {
    const size_t n = Count(AName);
    return AnsiString(reinterpret_cast<const char*>(Take(AName, n)), n);
  }
  String Utf16(const char16_t* AName) {
    const size_t n = Utf16Bytes(AName);
    // The count is in bytes: 6 bytes make a string of 3 units.
    String s(n / 2, u'\0');
    std::memcpy(s.data(), Take(AName, n), n);
    return s;
  }
  void SkipUtf16(const char16_t* AName) { Take(AName, Utf16Bytes(AName)); }

 private:
  // The count of a UTF-16 text: whole units only.
  size_t Utf16Bytes(const char16_t* AName) {
    const size_t at = FPos;
    const size_t n = Count(AName);
    // An odd count would leave half a unit, which n / 2 would cut off while the copy still wrote
    // all n bytes past the string's data.
    if (n % 2 != 0) Fail(S_QX_MonEncounterEOF, AName, IntToStr(static_cast<int64_t>(n)) + u" bytes of UTF-16", at);
    return n;
  }

  const uint8_t* FData;
  size_t FSize;
  size_t& FPos;
  StringView FWhere;
};

// Fills in the length in front of a written body. The peer would refuse a body above the limit and
// drop the connection, so the writer refuses it first.
void FrameBody(TBytes& APacket) {
  // The packet must already begin with the 4 length bytes, which the length does not count: a
  // packet of 14 bytes has a body of 10.
  const size_t body = APacket.size() - sizeof(uint32_t);
  if (body > C_QX_Mon_MaxPacketSize)
    throw EQXMoniException(Format(C_PacketTooLarge, {static_cast<uint64_t>(body), C_QX_Mon_MaxPacketSize}));
  const auto size = static_cast<uint32_t>(body);
  std::memcpy(APacket.data(), &size, sizeof size);
}

// Appends little-endian values to a byte buffer.
class TItemWriter {
 public:
  explicit TItemWriter(TBytes& AOut) : FOut(AOut) {}
  void Bytes(const void* AData, size_t ASize) {
    auto p = static_cast<const uint8_t*>(AData);
    FOut.insert(FOut.end(), p, p + ASize);
  }
  // Writes as many bytes as the type of AValue has, so callers cast to the exact wire type first;
  // a plain bool or a wider integer could shift every value after it.
  template <class T>
  void Raw(T AValue) {
    Bytes(&AValue, sizeof AValue);
  }
  // The size goes out as a signed 32-bit number of bytes and must fit in one, since the reader
  // takes a count of 0 or less as empty.
  void Counted(const void* AData, size_t ASize) {
    Raw(static_cast<int32_t>(ASize));
    Bytes(AData, ASize);
  }
  void Ansi(std::string_view AText) { Counted(AText.data(), AText.size()); }
  // The count is in bytes and not in units: "abc" is sent as count 6 and 6 bytes.
  void Utf16(StringView AText) { Counted(AText.data(), AText.size() * sizeof(char16_t)); }
  void Extended10(long double AValue) {
    uint8_t b[10];
    ExtendedToBytes10(AValue, b);
    Bytes(b, sizeof b);
  }

 private:
  TBytes& FOut;
};

// ---------------------------------------------------------------------------------------------
// The argument block

constexpr char16_t C_ArgWhere[] = u"ARG";

// Writes one element as its kind code followed by the value. ReadArg must know every code written
// here and take exactly as many bytes, because elements carry no overall length that would let a
// reader skip one.
void WriteArg(TItemWriter& AOut, const VarRec& AArg) {
  switch (AArg.GetKind()) {
    case VarRec::vtInteger:
      AOut.Raw(VarRec::vtInteger);
      AOut.Raw(static_cast<int32_t>(AArg.AsInteger()));
      break;
    case VarRec::vtBoolean:
      AOut.Raw(VarRec::vtBoolean);
      AOut.Raw(static_cast<uint8_t>(AArg.AsBoolean()));
      break;
    case VarRec::vtChar:
      AOut.Raw(VarRec::vtChar);
      AOut.Raw(AArg.AsChar());
      break;
    case VarRec::vtExtended:
      AOut.Raw(VarRec::vtExtended);
      AOut.Extended10(AArg.AsExtended());
      break;
    case VarRec::vtPointer:
      // The wire keeps 4 bytes for a pointer: its low 32 bits.
      AOut.Raw(VarRec::vtPointer);
      AOut.Raw(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(AArg.AsPointer())));
      break;
    case VarRec::vtPChar:
      AOut.Raw(VarRec::vtPChar);
      // A null pointer is sent as an empty text, so the receiver cannot tell the two apart.
      AOut.Ansi(AArg.AsPChar() ? std::string_view(AArg.AsPChar()) : std::string_view());
      break;
    case VarRec::vtObject: {
      // Only the markers: 0 unassigned, 1 null.
      const auto marker = reinterpret_cast<uintptr_t>(AArg.AsObject());
      // Object arguments are numbers in disguise here; a real object address would not fit the one
      // marker byte.
      QX_ASSERT(marker <= 1);
      AOut.Raw(C_NullMarker);
      AOut.Raw(static_cast<uint8_t>(marker));
      break;
    }
    case VarRec::vtWideChar:
      AOut.Raw(VarRec::vtWideChar);
      AOut.Raw(AArg.AsWideChar());
      break;
    case VarRec::vtPWideChar:
      AOut.Raw(VarRec::vtPWideChar);
      AOut.Utf16(AArg.AsPWideChar() ? StringView(AArg.AsPWideChar()) : StringView());
      break;
    case VarRec::vtAnsiString:
      AOut.Raw(VarRec::vtAnsiString);
      AOut.Ansi(AArg.AsAnsiString());
      break;
    case VarRec::vtCurrency:
      AOut.Raw(VarRec::vtCurrency);
      AOut.Raw(AArg.AsCurrency().Value);
      break;
    case VarRec::vtInt64:
      AOut.Raw(VarRec::vtInt64);
      AOut.Raw(AArg.AsInt64());
      break;
    case VarRec::vtUnicodeString:
      AOut.Raw(VarRec::vtUnicodeString);
      AOut.Utf16(AArg.AsUnicodeString());
      break;
    default: QX_ASSERT(!"a trace argument of this kind cannot be sent");
  }
}

// Flattens the first dimension to text: an array of 1, 2 and 3 becomes "ARR: <1,2,3>" and an empty
// one "ARR: <>". The bounds come from the array, so it need not start at 0.
String ArrayText(const Variant& AArray) {
  String s = u"ARR: <";
  const int low = VarArrayLowBound(AArray, 1), high = VarArrayHighBound(AArray, 1);
  for (int i = low; i <= high; ++i) {
    if (i > low) s += u',';
    s += VarToStr(VarArrayGet(AArray, i));
  }
  return s + u'>';
}

// The variant counterpart of the overload above, with the same codes and layouts, so ReadArg does
// not need to know which of the two wrote an element.
void WriteArg(TItemWriter& AOut, const Variant& AValue) {
  const TVarType type = AValue.VarType();
  // The array flag is combined with the element type, so it has to be tested before the switch,
  // whose cases match plain types only.
  if (type & varArray) {
    AOut.Raw(VarRec::vtUnicodeString);
    AOut.Utf16(ArrayText(AValue));
    return;
  }
  switch (type) {
    case varEmpty:
    case varNull:
      AOut.Raw(C_NullMarker);
      // The comparison yields the marker itself: 1 for null and 0 for unassigned, as ReadArg
      // expects.
      AOut.Raw(static_cast<uint8_t>(type == varNull));
      return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
      // An unsigned 32-bit value goes out as the same 4 bytes.
      AOut.Raw(VarRec::vtInteger);
      // The value 4294967295 becomes the bytes FF FF FF FF, which ReadArg returns as the integer
      // -1.
      AOut.Raw(static_cast<int32_t>(static_cast<uint32_t>(AValue.AsInt64())));
      return;
    case varSingle:
    case varDouble:
    case varDate:
      AOut.Raw(VarRec::vtExtended);
      AOut.Extended10(AValue.AsDouble());
      return;
    case varCurrency:
      AOut.Raw(VarRec::vtCurrency);
      AOut.Raw(AValue.AsCurrency().Value);
      return;
    case varOleStr:
      AOut.Raw(VarRec::vtPWideChar);
      AOut.Utf16(AValue.StrRef());
      return;
    case varBoolean:
      AOut.Raw(VarRec::vtBoolean);
      AOut.Raw(static_cast<uint8_t>(AValue.AsBoolean()));
      return;
    case varInt64:
    case varUInt64:
      AOut.Raw(VarRec::vtInt64);
      // Sends the 64 bits unchanged, so an unsigned value of 2^63 or more is read back as a
      // negative number.
      AOut.Raw(AValue.RawInt64());
      return;
    case varString:
      AOut.Raw(VarRec::vtAnsiString);
      AOut.Ansi(AValue.AnsiRef());
      return;
    case varUString:
      AOut.Raw(VarRec::vtUnicodeString);
      AOut.Utf16(AValue.StrRef());
      return;
    default:
      // Beyond the cases above, only registered custom variant types are accepted; they travel as
      // text marked with "CT: ".
      QX_ASSERT(type >= varFirstCustom && FindCustomVariantType(type) != nullptr);
      AOut.Raw(VarRec::vtUnicodeString);
      AOut.Utf16(u"CT: " + VarToStr(AValue));
  }
}

// Reads one element; the value is built only when AValue is given (checking a block builds no
// value at all: no variant is made, set or freed).
void ReadArg(TItemReader& AIn, Variant* AValue) {
  const size_t at = AIn.Position();
  const uint8_t code = AIn.Raw<uint8_t>(u"element code");
  // Takes a function instead of a value, so that no Variant is built at all when the block is only
  // being checked.
  const auto set = [AValue](auto&& AMake) {
    if (AValue) *AValue = AMake();
  };
  switch (code) {
    case VarRec::vtInteger: {
      const auto v = AIn.Raw<int32_t>(u"integer");
      set([v] { return Variant(v); });
      break;
    }
    case VarRec::vtBoolean: {
      const bool v = AIn.Raw<uint8_t>(u"boolean") != 0;
      set([v] { return Variant(v); });
      break;
    }
    case VarRec::vtChar: {
      const auto c = static_cast<char>(AIn.Raw<uint8_t>(u"character"));
      set([c] { return Variant(AnsiString(1, c)); });
      break;
    }
    case VarRec::vtExtended: {
      // Ten bytes as Extended10 wrote them. The pointer stays usable in the function below because
      // that runs before the block can change.
      const uint8_t* b = AIn.Take(u"float", 10);
      set([b] { return Variant(static_cast<double>(ExtendedFromBytes10(b))); });
      break;
    }
    case VarRec::vtString:
    case VarRec::vtPChar:
    case VarRec::vtAnsiString:
      if (AValue)
        *AValue = AIn.Ansi(u"text");
      else
        AIn.Take(u"text", AIn.Count(u"text"));
      break;
    case VarRec::vtPointer: {
      const auto v = AIn.Raw<uint32_t>(u"pointer");
      set([v] { return Variant(v); });
      break;
    }
    case C_NullMarker: {
      const uint8_t marker = AIn.Raw<uint8_t>(u"null marker");
      // The error offset is at + 1 because the marker follows the one-byte element code.
      if (marker > 1) AIn.Fail(S_QX_MonEncounterType, u"null marker", IntToStr(marker), at + 1);
      set([marker] { return marker == 1 ? Variant::Null() : Variant(); });
      break;
    }
    case VarRec::vtWideChar: {
      const char16_t c = AIn.Raw<char16_t>(u"wide character");
      set([c] { return Variant(String(1, c)); });
      break;
    }
    case VarRec::vtPWideChar:
    case VarRec::vtWideString:
    case VarRec::vtUnicodeString:
      if (AValue)
        *AValue = AIn.Utf16(u"text");
      else
        AIn.SkipUtf16(u"text");
      break;
    case VarRec::vtCurrency: {
      const auto v = AIn.Raw<int64_t>(u"currency");
      set([v] { return Variant(Currency::FromRaw(v)); });
      break;
    }
    case VarRec::vtInt64: {
      const auto v = AIn.Raw<int64_t>(u"64-bit integer");
      set([v] { return Variant(static_cast<long long>(v)); });
      break;
    }
    default: AIn.Fail(S_QX_MonEncounterType, u"element code", IntToStr(code), at);
  }
}

// Walks a whole block; builds the variant array when AResult is given.
void ReadArgs(const TMemoryStream& AArgs, Variant* AResult) {
  // An empty stream stands for no arguments and leaves AResult unassigned, as it came in.
  const auto size = static_cast<size_t>(const_cast<TMemoryStream&>(AArgs).GetSize());
  if (size == 0) return;
  size_t pos = 0;
  TItemReader in(static_cast<const uint8_t*>(AArgs.GetMemory()), size, pos, C_ArgWhere);
  // The leading number is the highest index and not the number of elements: 2 announces three
  // elements and -1 none.
  const int32_t high = in.Raw<int32_t>(u"element count");
  // Every element takes at least its code byte.
  if (high < -1 || static_cast<int64_t>(high) + 1 > static_cast<int64_t>(in.Left()))
    in.Fail(S_QX_MonEncounterEOF, u"element count",
            IntToStr(static_cast<int64_t>(high) + 1) + u" elements announced, " +
                IntToStr(static_cast<int64_t>(in.Left())) + u" bytes left",
            0);
  Variant* values = nullptr;
  // The array is created only after the announced size has passed the check above, so a false
  // count cannot cause a huge allocation.
  if (AResult) {
    *AResult = VarArrayCreate({0, high}, varVariant);
    values = static_cast<Variant*>(VarArrayLock(*AResult));
  }
  for (int32_t i = 0; i <= high; ++i) ReadArg(in, values ? values + i : nullptr);
}

// Callers finish the block before they come here, so an exception while an element is being
// encoded leaves the old arguments in place. The position ends at 0, ready for reading.
void ReplaceArgs(TQXMoniRemoteArgsStream& AArgs, const TBytes& ABlock) {
  AArgs.Reset();
  if (!ABlock.empty()) AArgs.WriteBuffer(ABlock.data(), static_cast<int64_t>(ABlock.size()));
  AArgs.SetPosition(0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteArgsStream

void* TQXMoniRemoteArgsStream::Realloc(int64_t& ANewCapacity) {
  if (ANewCapacity <= 0) {
    std::free(FMemory);
    ANewCapacity = 0;
    return nullptr;
  }
  constexpr int64_t C_Step = 64;
  // Rounds up to a multiple of 64, which works with a mask because 64 is a power of two: 1 becomes
  // 64, 64 stays 64 and 65 becomes 128.
  ANewCapacity = (ANewCapacity + C_Step - 1) & ~(C_Step - 1);
  void* p = std::realloc(FMemory, static_cast<size_t>(ANewCapacity));
  // When realloc fails, the old block is still allocated and FMemory still points to it, so
  // nothing is lost by throwing here.
  if (p == nullptr) throw EStreamError(SMemoryStreamError);
  return p;
}

bool QXMoniRemoteIsLocalHost(const String& AHost) {
  return !SameText(AHost, u"127.0.0.1") && !SameText(AHost, u"localhost");
}

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteQueueItem

void TQXMoniRemoteQueueItem::SetArgs(TVarRecList AArgs) { SetArgs(AArgs.begin(), AArgs.size()); }

// No arguments give an empty block without even the leading number; otherwise the block starts
// with the highest index, so three arguments write 2.
void TQXMoniRemoteQueueItem::SetArgs(const VarRec* AArgs, size_t ACount) {
  TBytes block;
  if (ACount > 0) {
    TItemWriter out(block);
    out.Raw(static_cast<int32_t>(ACount - 1));
    for (size_t i = 0; i < ACount; ++i) WriteArg(out, AArgs[i]);
  }
  ReplaceArgs(FArgs, block);
}

void TQXMoniRemoteQueueItem::SetArgs(const Variant& AArgs) {
  TBytes block;
  if (!AArgs.IsEmpty() && !AArgs.IsNull()) {
    QX_ASSERT(VarIsArray(AArgs));
    const int low = VarArrayLowBound(AArgs, 1), high = VarArrayHighBound(AArgs, 1);
    TItemWriter out(block);
    // Only the distance between the bounds is sent. An array from 1 to 3 writes 2, and GetArgs
    // returns it with indexes 0 to 2.
    out.Raw(static_cast<int32_t>(high - low));
    for (int i = low; i <= high; ++i) WriteArg(out, VarArrayGet(AArgs, i));
  }
  ReplaceArgs(FArgs, block);
}

// Decodes anew on each call; without arguments the result is an unassigned variant and not an
// empty array.
Variant TQXMoniRemoteQueueItem::GetArgs() const {
  Variant result;
  ReadArgs(FArgs, &result);
  return result;
}

// Walks the block with the same code as GetArgs but builds no values, and throws on the first
// malformed element.
void TQXMoniRemoteQueueItem::CheckArgs() const { ReadArgs(FArgs, nullptr); }

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteStream

void TQXMoniRemoteStream::CheckOpen(TQXMoniRemoteStreamMode AMode) const { QX_ASSERT(FOpen && FMode == AMode); }

void TQXMoniRemoteStream::Open(TTcpClient* AConnection, TQXMoniRemoteStreamMode AMode, uint32_t AReadTimeout) {
  // Comes before FConnection changes, because closing a stream still open for writing sends its
  // packet over the old connection.
  Close();
  FConnection = AConnection;
  if (AMode == TQXMoniRemoteStreamMode::omRead) {
    QX_ASSERT(AConnection != nullptr);
    // One deadline for the whole packet, however many pieces it arrives in; it starts with the
    // first piece that is not read ahead already (a packet read ahead costs no clock reading).
    uint64_t deadline = 0;
    ReceivePacket([AConnection, AReadTimeout, &deadline](void* p, size_t n) {
      // With an infinite timeout, or with enough bytes already buffered, no deadline is needed and
      // the clock is not read.
      if (AReadTimeout == INFINITE || AConnection->Buffered() >= n) return AConnection->ReceiveExact(p, n);
      const uint64_t now = GetTickCount64Ms();
      // Zero means that the deadline has not started. With a timeout of 500, a first wait at 1000
      // sets it to 1500, and a piece asked for at 1400 may wait only 100 more.
      if (deadline == 0) deadline = now + AReadTimeout;
      return AConnection->ReceiveExact(p, n, now >= deadline ? 0 : static_cast<uint32_t>(deadline - now));
    });
    return;
  }
  // Without a connection the stream can still be written; GetPacket then fetches the bytes, as
  // Close would drop them.
  FBuffer.assign(sizeof(uint32_t), 0);  // the length, filled in when the packet goes out
  FBlockLevel = 0;
  FMode = AMode;
  FOpen = true;
}

void TQXMoniRemoteStream::Open(TStream* ASource) {
  Close();
  FConnection = nullptr;
  // A single read has to deliver everything asked for; a short read counts as the end of the data.
  ReceivePacket([ASource](void* p, size_t n) {
    return ASource->Read(p, static_cast<int32_t>(n)) == static_cast<int32_t>(n);
  });
}

// Takes its bytes from a function that either fills the whole request or returns false, so sockets
// and plain streams share the checks. The stream counts as open only after the whole body has
// arrived.
template <class TReceive>
void TQXMoniRemoteStream::ReceivePacket(const TReceive& AReceive) {
  try {
    uint32_t size = 0;
    if (!AReceive(&size, sizeof size)) Fail(S_QX_MonEncounterEOF, u"packet length", 0, String());
    // Refused before anything is allocated for it.
    if (size > C_QX_Mon_MaxPacketSize)
      Fail(Format(C_PacketTooLarge, {size, C_QX_Mon_MaxPacketSize}).c_str(), u"packet length", 0, String());
    // In chunks: a peer that announces a large body and sends little of it costs little.
    FBuffer.clear();
    // With a chunk size of 100, a body of 250 bytes arrives as 100, 100 and 50. The data pointer
    // is taken anew each round because resize may move the buffer. A length of 0 skips the loop
    // and gives an empty body.
    while (FBuffer.size() < size) {
      const size_t got = FBuffer.size();
      const size_t chunk = std::min<size_t>(size - got, C_QX_Mon_ReadChunkSize);
      FBuffer.resize(got + chunk);
      if (!AReceive(FBuffer.data() + got, chunk))
        Fail(S_QX_MonEncounterEOF, u"packet body", 0, IntToStr(static_cast<int64_t>(size)) + u" bytes announced");
    }
  } catch (...) {
    // Frees what was received so far. The stream remains closed, since FOpen is set only at the
    // end.
    FBuffer = TBytes();
    throw;
  }
  FPosition = 0;
  FBlockLevel = 0;
  FMode = TQXMoniRemoteStreamMode::omRead;
  FOpen = true;
}

// Works on a copy, so the stream stays open and more can be written; the length is filled in only
// in the copy.
TBytes TQXMoniRemoteStream::GetPacket() const {
  CheckOpen(TQXMoniRemoteStreamMode::omWrite);
  TBytes packet = FBuffer;
  FrameBody(packet);
  return packet;
}

void TQXMoniRemoteStream::Close() {
  if (!FOpen) return;
  // Cleared before anything is sent, so that a failing send leaves the stream closed and a later
  // Close does not send the packet again.
  FOpen = false;
  if (FMode == TQXMoniRemoteStreamMode::omRead) {
    // The next packet reads into the same memory, unless this one was a large one.
    if (FBuffer.capacity() > C_KeptBuffer) FBuffer = TBytes();
    return;
  }
  TBytes buffer;
  buffer.swap(FBuffer);
  // The buffer was swapped out first, so its memory is released whether or not the send succeeds.
  if (FConnection) {
    FrameBody(buffer);
    FConnection->SendAll(buffer.data(), buffer.size());
  }
}

template <class T>
void TQXMoniRemoteStream::WriteRaw(T AValue) {
  CheckOpen(TQXMoniRemoteStreamMode::omWrite);
  TItemWriter(FBuffer).Raw(AValue);
}

// Writes the opening byte and the block's ID. Each call needs a matching WriteEndBlock, which is
// tracked in FBlockLevel.
void TQXMoniRemoteStream::WriteBeginBlock(int32_t AID) {
  WriteRaw(C_BlockBegin);
  WriteRaw(AID);
  ++FBlockLevel;
}

void TQXMoniRemoteStream::WriteEndBlock() {
  QX_ASSERT(FBlockLevel > 0);
  WriteRaw(C_BlockEnd);
  --FBlockLevel;
}

void TQXMoniRemoteStream::WriteInteger(const char16_t*, int32_t AValue) { WriteRaw(AValue); }
void TQXMoniRemoteStream::WriteLongWord(const char16_t*, uint32_t AValue) { WriteRaw(AValue); }
void TQXMoniRemoteStream::WriteBoolean(const char16_t*, bool AValue) { WriteRaw(static_cast<uint8_t>(AValue)); }
void TQXMoniRemoteStream::WriteFloat(const char16_t*, double AValue) { WriteRaw(AValue); }
void TQXMoniRemoteStream::WriteDate(const char16_t*, TDateTime AValue) { WriteRaw(AValue.Value); }

void TQXMoniRemoteStream::WriteString(const char16_t*, StringView AValue) {
  CheckOpen(TQXMoniRemoteStreamMode::omWrite);
  // Field texts are UTF-8 and their count is in bytes, so "é" is sent with count 2. Wide texts
  // inside the argument block are UTF-16 instead.
  TItemWriter(FBuffer).Ansi(Utf8Encode(AValue));
}

void TQXMoniRemoteStream::WriteBlob(const char16_t*, const void* AData, size_t ASize) {
  CheckOpen(TQXMoniRemoteStreamMode::omWrite);
  TItemWriter(FBuffer).Counted(AData, ASize);
}

const uint8_t* TQXMoniRemoteStream::Take(const char16_t* AName, size_t ASize) {
  CheckOpen(TQXMoniRemoteStreamMode::omRead);
  // The temporary reader holds FPosition by reference, so its read moves the stream's own
  // position. ReadRaw and ReadCount work in the same way.
  return TItemReader(FBuffer.data(), FBuffer.size(), FPosition).Take(AName, ASize);
}

template <class T>
T TQXMoniRemoteStream::ReadRaw(const char16_t* AName) {
  CheckOpen(TQXMoniRemoteStreamMode::omRead);
  return TItemReader(FBuffer.data(), FBuffer.size(), FPosition).Raw<T>(AName);
}

size_t TQXMoniRemoteStream::ReadCount(const char16_t* AName) {
  CheckOpen(TQXMoniRemoteStreamMode::omRead);
  return TItemReader(FBuffer.data(), FBuffer.size(), FPosition).Count(AName);
}

void TQXMoniRemoteStream::ReadBeginBlock(int32_t AID) {
  const size_t at = FPosition;
  // IsEndBlock stands first because it also checks that the stream is open for reading, before the
  // buffer is looked at.
  if (IsEndBlock() || FPosition >= FBuffer.size() || FBuffer[FPosition] != C_BlockBegin)
    Fail(S_QX_MonEncounterBlock, u"block", at, String());
  ++FPosition;
  const int32_t id = ReadRaw<int32_t>(u"block ID");
  // The ID starts one byte after the opening byte, hence at + 1.
  if (id != AID) Fail(S_QX_MonEncounterBlock, u"block ID", at + 1, IntToStr(id));
  ++FBlockLevel;
}

void TQXMoniRemoteStream::ReadEndBlock() {
  CheckOpen(TQXMoniRemoteStreamMode::omRead);
  QX_ASSERT(FBlockLevel > 0);
  // Searches from the current position for the next closing byte and continues behind it: from
  // position 40 with the byte at 43, reading goes on at 44. The known fields must have been read
  // before, because any 0x7D in an unread value would match as well.
  const auto end = std::find(FBuffer.begin() + static_cast<ptrdiff_t>(FPosition), FBuffer.end(), C_BlockEnd);
  if (end == FBuffer.end()) Fail(S_QX_MonEncounterEOF, u"end of block", FPosition, String());
  FPosition = static_cast<size_t>(end - FBuffer.begin()) + 1;
  --FBlockLevel;
}

bool TQXMoniRemoteStream::IsEndBlock() const {
  CheckOpen(TQXMoniRemoteStreamMode::omRead);
  // Only looks at the next byte and does not move the position; at the end of the buffer the
  // answer is false.
  return FPosition < FBuffer.size() && FBuffer[FPosition] == C_BlockEnd;
}

int32_t TQXMoniRemoteStream::ReadInteger(const char16_t* AName) { return ReadRaw<int32_t>(AName); }
uint32_t TQXMoniRemoteStream::ReadLongWord(const char16_t* AName) { return ReadRaw<uint32_t>(AName); }
bool TQXMoniRemoteStream::ReadBoolean(const char16_t* AName) { return ReadRaw<uint8_t>(AName) != 0; }
double TQXMoniRemoteStream::ReadFloat(const char16_t* AName) { return ReadRaw<double>(AName); }
TDateTime TQXMoniRemoteStream::ReadDate(const char16_t* AName) { return TDateTime(ReadRaw<double>(AName)); }

String TQXMoniRemoteStream::ReadString(const char16_t* AName) {
  String s;
  ReadString(AName, s);
  return s;
}

void TQXMoniRemoteStream::ReadString(const char16_t* AName, String& ADest) {
  const size_t n = ReadCount(AName);
  const auto* p = reinterpret_cast<const char*>(Take(AName, n));
  // One UTF-16 unit per byte at most.
  ADest.resize(n);
  // First sized for the worst case of one unit per byte, then cut to what the decoder wrote: the
  // three bytes of "€" end as a single unit.
  ADest.resize(Utf8ToUtf16Buf(p, n, ADest.data()));
}

void TQXMoniRemoteStream::ReadBlob(const char16_t* AName, TMemoryStream& ADest) {
  const size_t n = ReadCount(AName);
  // Emptied even when the count is 0, so that no data from an earlier packet stays behind.
  ADest.Clear();
  if (n > 0) ADest.WriteBuffer(Take(AName, n), static_cast<int64_t>(n));
  ADest.SetPosition(0);
}

void TQXMoniRemoteStream::ReadBlob(const char16_t* AName, TQXMoniRemoteArgsStream& ADest) {
  const size_t n = ReadCount(AName);
  ADest.Reset();
  if (n > 0) ADest.WriteBuffer(Take(AName, n), static_cast<int64_t>(n));
  ADest.SetPosition(0);
}

// The event number stands in front of the block, because the reader needs it to know which fields
// follow. A change to the fields here must be made in ReadItem as well.
void TQXMoniRemoteStream::WriteItem(const TQXMoniRemoteQueueItem& AItem) {
  using K = TQXMoniRemoteQueueEventKind;
  QX_ASSERT(AItem.FEvent != K::ptNone);
  WriteInteger(S_QX_MsgEvent, static_cast<int32_t>(AItem.FEvent));
  WriteBeginBlock(C_QX_Mon_PacketBodyBlockID);
  switch (AItem.FEvent) {
    case K::ptConnectClient:
    case K::ptDisConnectClient:
      WriteLongWord(S_QX_MsgProcessId, AItem.FProcessID);
      WriteLongWord(S_QX_MsgMonitorId, AItem.FMonitorID);
      // The version is sent only on connecting, right after the two IDs and before the time.
      if (AItem.FEvent == K::ptConnectClient) WriteInteger(S_QX_MsgVersion, C_QX_Mon_PacketVersion);
      WriteLongWord(S_QX_MsgTime, AItem.FTime);
      if (AItem.FEvent == K::ptConnectClient) WriteString(S_QX_MsgText, AItem.FMessage);
      break;
    case K::ptNotify:
      WriteLongWord(S_QX_MsgAdapterHandle, AItem.FHandle);
      WriteInteger(S_QX_MsgNotifyKind, static_cast<int32_t>(AItem.FKind));
      WriteInteger(S_QX_MsgNotifyStep, static_cast<int32_t>(AItem.FStep));
      WriteLongWord(S_QX_MsgTime, AItem.FTime);
      WriteString(S_QX_MsgText, AItem.FMessage);
      break;
    default:  // register, unregister, update
      WriteLongWord(S_QX_MsgAdapterHandle, AItem.FHandle);
      WriteLongWord(S_QX_MsgTime, AItem.FTime);
      if (AItem.FEvent == K::ptRegisterAdapter) WriteString(S_QX_MsgText, AItem.FPath);
  }
  if (AItem.FEvent == K::ptUpdateAdapter || AItem.FEvent == K::ptNotify) {
    // The cast is needed only to call accessors that are not const; the arguments are not changed.
    auto& args = const_cast<TQXMoniRemoteArgsStream&>(AItem.FArgs);
    WriteBlob(S_QX_MsgArgs, args.GetMemory(), static_cast<size_t>(args.GetSize()));
  }
  WriteEndBlock();
}

// Returns the peer's packet version for a connect event and 0 for the others. Only the fields of
// the event at hand are set, so a reused item keeps old values in the rest, and a failure midway
// leaves it partly filled.
int32_t TQXMoniRemoteStream::ReadItem(TQXMoniRemoteQueueItem& AItem) {
  using K = TQXMoniRemoteQueueEventKind;
  // Checks a number against the size of its enumeration before the cast, so that no value outside
  // the enumerators gets into the item: with 3 steps, 0 to 2 pass and 3 fails.
  const auto ordinal = [this](const char16_t* AName, int ACount) {
    const size_t at = FPosition;
    const int32_t v = ReadInteger(AName);
    if (v < 0 || v >= ACount) Fail(S_QX_MonEncounterType, AName, at, IntToStr(v));
    return v;
  };
  AItem.FEvent = static_cast<K>(ordinal(S_QX_MsgEvent, EnumCount<K>()));
  if (AItem.FEvent == K::ptNone) Fail(S_QX_MonEncounterType, S_QX_MsgEvent, 0, u"0");
  ReadBeginBlock(C_QX_Mon_PacketBodyBlockID);
  int32_t version = 0;
  switch (AItem.FEvent) {
    case K::ptConnectClient:
    case K::ptDisConnectClient:
      AItem.FProcessID = ReadLongWord(S_QX_MsgProcessId);
      AItem.FMonitorID = ReadLongWord(S_QX_MsgMonitorId);
      if (AItem.FEvent == K::ptConnectClient) version = ReadInteger(S_QX_MsgVersion);
      AItem.FTime = ReadLongWord(S_QX_MsgTime);
      if (AItem.FEvent == K::ptConnectClient) ReadString(S_QX_MsgText, AItem.FMessage);
      break;
    case K::ptNotify:
      AItem.FHandle = ReadLongWord(S_QX_MsgAdapterHandle);
      AItem.FKind = static_cast<TQXMoniEventKind>(ordinal(S_QX_MsgNotifyKind, EnumCount<TQXMoniEventKind>()));
      AItem.FStep = static_cast<TQXMoniEventStep>(ordinal(S_QX_MsgNotifyStep, EnumCount<TQXMoniEventStep>()));
      AItem.FTime = ReadLongWord(S_QX_MsgTime);
      ReadString(S_QX_MsgText, AItem.FMessage);
      break;
    default:  // register, unregister, update
      AItem.FHandle = ReadLongWord(S_QX_MsgAdapterHandle);
      AItem.FTime = ReadLongWord(S_QX_MsgTime);
      if (AItem.FEvent == K::ptRegisterAdapter) ReadString(S_QX_MsgText, AItem.FPath);
  }
  if (AItem.FEvent == K::ptUpdateAdapter || AItem.FEvent == K::ptNotify) {
    ReadBlob(S_QX_MsgArgs, AItem.FArgs);
    // Done on arrival, so that a malformed block fails here and not later, when someone calls
    // GetArgs.
    AItem.CheckArgs();
  }
  ReadEndBlock();
  return version;
}

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteQueue

void TQXMoniRemoteQueue::PostItem(std::unique_ptr<TQXMoniRemoteQueueItem> AItem) {
  // Back-pressure: give the worker a moment, but never hold the posting thread long.
  for (int i = 0; i < C_QX_Mon_QueueWaitSteps && Count() > C_QX_Mon_QueueWaitCount; ++i) Sleep(1);
  Append(std::move(AItem), true);
}

// Above the limit, all waiting items are dropped and the new one is kept, so what remains is the
// newest item. Items the worker has already taken are not affected.
void TQXMoniRemoteQueue::Append(std::unique_ptr<TQXMoniRemoteQueueItem> AItem, bool ADropAboveLimit) {
  bool wasEmpty;
  {
    TList dropped;  // freed after the lock is left
    TLockGuard g(FQueueCriticalSection);
    // With 5 counted and 5 waiting, dropping them and adding one changes the count by -4. The old
    // count 5 equals droppedCount, so the worker held nothing and must be woken. With 7 counted,
    // it still holds 2 and needs no signal.
    int droppedCount = 0;
    if (ADropAboveLimit && Waiting() > static_cast<size_t>(C_QX_Mon_QueueDropCount)) {
      droppedCount = static_cast<int>(Waiting());
      dropped.swap(FList);
      FHead = 0;
    }
    FList.push_back(std::move(AItem));
    // The worker sleeps only once nothing waits, in its hand either.
    wasEmpty = FCount.fetch_add(1 - droppedCount, std::memory_order_acq_rel) == droppedCount;
  }
  // Signalled after the lock is released, so the woken thread does not run straight into it.
  // Without a worker, items simply collect.
  if (wasEmpty && FThread) FThread->Signal();
}

// Adds a batch under one lock and with one signal. No limit applies, so nothing is dropped; the
// caller's vector comes back empty and can be filled again.
void TQXMoniRemoteQueue::AppendItems(std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>>& AItems) {
  if (AItems.empty()) return;
  bool wasEmpty;
  {
    TLockGuard g(FQueueCriticalSection);
    FList.insert(FList.end(), std::make_move_iterator(AItems.begin()), std::make_move_iterator(AItems.end()));
    wasEmpty = FCount.fetch_add(static_cast<int>(AItems.size()), std::memory_order_acq_rel) == 0;
  }
  AItems.clear();
  if (wasEmpty && FThread) FThread->Signal();
}

// Moves up to AMost of the oldest items to the caller. Unlike GetItem it leaves FCount alone, so
// items in the caller's hand still count and Append does not take the queue for empty.
void TQXMoniRemoteQueue::TakeItems(std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>>& AInto, size_t AMost) {
  TLockGuard g(FQueueCriticalSection);
  const size_t n = std::min(AMost, Waiting());
  // All of them into an empty hand: the two lists change places, memory and all.
  if (n == FList.size() && AInto.empty()) {
    AInto.swap(FList);
    return;
  }
  std::move(FList.begin() + static_cast<ptrdiff_t>(FHead), FList.begin() + static_cast<ptrdiff_t>(FHead + n),
            std::back_inserter(AInto));
  FHead += n;
  Compact();
}

std::unique_ptr<TQXMoniRemoteQueueItem> TQXMoniRemoteQueue::GetItem() {
  TLockGuard g(FQueueCriticalSection);
  if (Waiting() == 0) return nullptr;
  // Leaves an empty slot at the front instead of shifting the list; Compact removes such slots
  // later.
  std::unique_ptr<TQXMoniRemoteQueueItem> item = std::move(FList[FHead++]);
  Compact();
  FCount.fetch_sub(1, std::memory_order_acq_rel);
  return item;
}

// Runs with the lock held. Used slots are erased only when they make up at least half of the list,
// as with 600 of 1000, so an erase moves no more items than were taken since the last one.
void TQXMoniRemoteQueue::Compact() {
  if (FHead == FList.size()) {
    FList.clear();
    FHead = 0;
  } else if (FHead >= C_CompactFrom && FHead * 2 >= FList.size()) {
    FList.erase(FList.begin(), FList.begin() + static_cast<ptrdiff_t>(FHead));
    FHead = 0;
  }
}

// Only looks at the oldest item. The answer may be out of date as soon as the lock is released, if
// another thread takes items.
TQXMoniRemoteQueueEventKind TQXMoniRemoteQueue::GetNextEvent() {
  TLockGuard g(FQueueCriticalSection);
  return Waiting() == 0 ? TQXMoniRemoteQueueEventKind::ptNone : FList[FHead]->FEvent;
}

void TQXMoniRemoteQueue::Clear() {
  // Declared before the guard and so destroyed after it: the items are freed when the lock is
  // already open.
  TList dropped;
  TLockGuard g(FQueueCriticalSection);
  // Subtracts only what waits in the list, so items already taken by the worker stay counted.
  FCount.fetch_sub(static_cast<int>(Waiting()), std::memory_order_acq_rel);
  dropped.swap(FList);
  FHead = 0;
}

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteQueueWorker

void TQXMoniRemoteQueueWorker::AbortProcessing() {
  // Set before the thread is resumed and signalled, so that on waking it finds the request and
  // leaves its loop.
  Terminate();
  Resume();  // ends a pause; a thread that never ran starts and sees that it is terminated
  Signal();
  WaitFor();
}

void TQXMoniRemoteQueueWorker::Execute() {
  while (!Terminated()) {
    if (!WaitWhilePaused()) break;
    if (GetQueue()->Count() == 0) {
      // Sleeps until an item is signalled or the idle time is over. Idle work is done only after a
      // real timeout, and any other wait result ends the thread.
      const TWaitResult r = FItemAvailableEvent.WaitFor(GetIdleTimeout());
      if (r == TWaitResult::wrTimeout && !Terminated() && !Paused()) DoIdle();
      else if (r != TWaitResult::wrSignaled && r != TWaitResult::wrTimeout) break;
      continue;  // look at the pause and the count again
    }
    // True while items are handled and reset on both ways out, also when DoAction throws. DoAction
    // has to lower the queue's count, or the loop below would not end.
    FProcessing.store(true);
    try {
      while (!Terminated() && !Paused() && GetQueue()->Count() > 0) DoAction();
    } catch (...) {
      FProcessing.store(false);
      throw;
    }
    FProcessing.store(false);
  }
}

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteAdapterList

void TQXMoniRemoteAdapterList::AddAdapter(const String& APath, uint32_t AHandle) {
  // A new handle is given the index that its entry gets in the push_back below. A known handle
  // keeps its index and only changes its path.
  const auto [it, added] = FByHandle.try_emplace(AHandle, FItems.size());
  if (added) {
    FItems.push_back({APath, AHandle});
  } else {
    TEntry& e = FItems[it->second];
    // The old path must leave the index while the entry still holds it; after the assignment it
    // could no longer be found.
    UnindexPath(e.Path, AHandle);
    FPathChars -= e.Path.size();
    e.Path = APath;
  }
  FByPath.emplace(APath, AHandle);
  FPathChars += APath.size();
}

void TQXMoniRemoteAdapterList::RemoveAdapter(uint32_t AHandle) {
  const auto it = FByHandle.find(AHandle);
  if (it == FByHandle.end()) return;
  // Copied first, because erasing the map entry makes the iterator invalid.
  const size_t i = it->second;
  FByHandle.erase(it);
  UnindexPath(FItems[i].Path, AHandle);
  FPathChars -= FItems[i].Path.size();
  // Fills the gap with the last entry instead of shifting the rest: removing index 0 of 3 moves
  // entry 2 to index 0. Skipped when the last entry is the one removed, as the assignment below
  // would enter its handle in the map again.
  if (i + 1 != FItems.size()) {
    FItems[i] = std::move(FItems.back());
    FByHandle[FItems[i].Handle] = i;
  }
  FItems.pop_back();
}

// Several handles may share one path, so only the pair with this handle is erased and the others
// stay findable.
void TQXMoniRemoteAdapterList::UnindexPath(const String& APath, uint32_t AHandle) {
  auto [b, e] = FByPath.equal_range(APath);
  for (; b != e; ++b)
    if (b->second == AHandle) {
      FByPath.erase(b);
      return;
    }
}

String TQXMoniRemoteAdapterList::FindByHandle(uint32_t AHandle) const {
  const int i = IndexOf(AHandle);
  return i >= 0 ? FItems[static_cast<size_t>(i)].Path : String();
}

// Returns 0 for an unknown path; when several handles share the path, it returns one of them.
uint32_t TQXMoniRemoteAdapterList::FindByPath(const String& APath) const {
  const auto it = FByPath.find(APath);
  return it != FByPath.end() ? it->second : 0;
}

// The index holds only until the next removal, which may move the last entry to another place.
int TQXMoniRemoteAdapterList::IndexOf(uint32_t AHandle) const {
  const auto it = FByHandle.find(AHandle);
  return it != FByHandle.end() ? static_cast<int>(it->second) : -1;
}

void TQXMoniRemoteAdapterList::Clear() {
  FItems.clear();
  FByHandle.clear();
  FByPath.clear();
  FPathChars = 0;
}

}  // namespace Quonix
