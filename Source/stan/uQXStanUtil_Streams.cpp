// Buffered file stream, shared-memory stream, string list, memory pool, scratch buffer,
// reference counter and wide-string builder.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "uQXStanUtil.h"

namespace Quonix {

// =============================================================================================
// TQXFileStream

TQXFileStream::TQXFileStream(const String& AFileName, uint16_t AMode, uint16_t AStreamBufferSize, mode_t ARights)
    : TFileStream(AFileName, AMode, ARights),
      FBuffer(new uint8_t[AStreamBufferSize == 0 ? 1 : AStreamBufferSize]),
      FStreamBufferSize(AStreamBufferSize) {
  // Loads the first window. A buffer size of 0 turns buffering off: each request is then at least
  // as large as the buffer and goes straight to the file.
  SyncBuffer(true);
}

TQXFileStream::~TQXFileStream() {
  try {
    SyncBuffer(false);
  } catch (...) {
    // Nothing can be reported from here; callers that must know sync first.
  }
}

// FPos is the position the caller sees; the buffer holds the file's bytes from FBufStart up to
// FBufEnd. This writes a changed window back, then starts a new one at FPos, filled if AReRead is
// true and empty otherwise. In both cases the pending bytes reach the file first.
void TQXFileStream::SyncBuffer(bool AReRead) {
  if (FModified) {
    TFileStream::Seek(FBufStart, TSeekOrigin::soBeginning);
    // The plain file write (not our own Write, which would buffer again).
    const int32_t len = static_cast<int32_t>(FBufEnd - FBufStart);
    if (TFileStream::Write(FBuffer.get(), len) != len) throw EWriteError(SWriteError);
    // Reached only after a complete write, so a failed one leaves the bytes marked as pending.
    FModified = false;
  }
  // Puts the file itself at FPos. Read and Write rely on this when they bypass the buffer after
  // SyncBuffer(false).
  TFileStream::Seek(FPos, TSeekOrigin::soBeginning);
  FBufStart = FPos;
  FBufEnd = FPos;
  if (AReRead && FStreamBufferSize > 0) FBufEnd = FBufStart + TFileStream::Read(FBuffer.get(), FStreamBufferSize);
}

int32_t TQXFileStream::Read(void* ABuffer, int32_t ACount) {
  if (ACount <= 0) return 0;
  int32_t n;
  // A request as large as the buffer gains nothing from it and is read directly, after pending
  // changes have been written so that it sees them.
  if (ACount >= FStreamBufferSize) {
    SyncBuffer(false);
    n = TFileStream::Read(ABuffer, ACount);
  } else {
    if (FPos < FBufStart || FPos + ACount > FBufEnd) SyncBuffer(true);
    // Fewer bytes than asked for come back near the end of the file: with 10 valid bytes left and
    // ACount = 16, n is 10.
    n = static_cast<int32_t>(std::clamp<int64_t>(FBufEnd - FPos, 0, ACount));
    const uint8_t* src = FBuffer.get() + (FPos - FBufStart);
    switch (n) {
      case 0: break;
      case 1: *static_cast<uint8_t*>(ABuffer) = *src; break;
      case 2: std::memcpy(ABuffer, src, 2); break;
      case 4: std::memcpy(ABuffer, src, 4); break;
      case 8: std::memcpy(ABuffer, src, 8); break;
      default: QXMove(src, ABuffer, static_cast<size_t>(n)); break;
    }
  }
  FPos += n;
  return n;
}

// A small write stays in the buffer until SyncBuffer runs, so a disk error may show up in a later
// call. Callers that need to know must force the write before the destructor, which swallows
// errors.
int32_t TQXFileStream::Write(const void* ABuffer, int32_t ACount) {
  if (ACount <= 0) return 0;
  if (ACount >= FStreamBufferSize) {
    SyncBuffer(false);
    int32_t n = TFileStream::Write(ABuffer, ACount);
    FPos += n;
    return n;
  }
  // Refill when the write leaves the buffer's window, and also when it would start past the
  // buffer's valid bytes: the bytes in between are not the file's, and a flush would write them.
  if (FPos < FBufStart || FPos > FBufEnd || FPos + ACount > FBufStart + FStreamBufferSize) SyncBuffer(true);
  QXMove(ABuffer, FBuffer.get() + (FPos - FBufStart), static_cast<size_t>(ACount));
  FModified = true;
  FPos += ACount;
  // The valid range grows with the data. With a window of 0 to 40, FPos = 30 and 20 bytes written,
  // FBufEnd becomes 50; a write that ends at 35 leaves it at 40.
  if (FPos > FBufEnd) FBufEnd = FPos;
  return ACount;
}

int32_t TQXFileStream::Seek(int32_t AOffset, uint16_t AOrigin) { return TStream::Seek(AOffset, AOrigin); }

// Moves just FPos and leaves the window in place. The next Read or Write decides whether the
// window still fits, so seeking back and forth within it costs no refill.
int64_t TQXFileStream::Seek(int64_t AOffset, TSeekOrigin AOrigin) {
  switch (AOrigin) {
    case TSeekOrigin::soBeginning: FPos = AOffset; break;
    case TSeekOrigin::soCurrent: FPos += AOffset; break;
    case TSeekOrigin::soEnd: {
      // The end counts the pending bytes too, which may lie past the file's end on disk.
      int64_t end = TFileStream::Seek(int64_t{0}, TSeekOrigin::soEnd);
      // With 100 bytes on disk and a changed window reaching to 130, the end is 130.
      if (FModified) end = std::max(end, FBufEnd);
      FPos = end + AOffset;
      break;
    }
  }
  return FPos;
}

void TQXFileStream::SetSize(int64_t ANewSize) {
  // Pending bytes go out before the size changes; written afterwards, they could lengthen a file
  // that was just cut.
  SyncBuffer(false);
  TFileStream::SetSize(ANewSize);
  if (FPos > ANewSize) FPos = ANewSize;
  // Drops the window again and moves the file to the corrected FPos.
  SyncBuffer(false);
}

// =============================================================================================
// TQXReadSharedMemoryStream, TQXStringList, TQXMemPool

TQXReadSharedMemoryStream::~TQXReadSharedMemoryStream() { SetPointer(nullptr, 0); }

int TQXStringList::CompareStrings(const String& S1, const String& S2) const {
  return GetCaseSensitive() ? CompareStr(S1, S2) : QXCompareText(S1, S2);
}

// The last two arguments are ignored: items are not pooled but come one by one from malloc.
TQXMemPool::TQXMemPool(uint32_t AItemSize, uint32_t, uint32_t) : FItemSize(AItemSize) {}

void* TQXMemPool::Alloc() {
  // malloc(0) may return null, which would be mistaken for a lack of memory.
  void* p = std::malloc(FItemSize == 0 ? 1 : FItemSize);
  if (p == nullptr) throw EOutOfMemory(u"Out of memory");
  return p;
}

void TQXMemPool::Release(void* APtr) { std::free(APtr); }

// =============================================================================================
// TQXBuffer

TQXBuffer::~TQXBuffer() { Release(); }

void TQXBuffer::Release() {
  std::free(FBuffer);
  FBuffer = nullptr;
  // No memory is held now; the size is the minimum that the next Check allocates.
  FBufferSize = C_InitialSize;
}

// Returns at least ALen bytes plus 2 for a terminator. Growing keeps the content but may move the
// block, so pointers from earlier calls must not be used afterwards.
void* TQXBuffer::Check(uint32_t ALen) {
  // Computed in 64 bits: a length near the 32-bit limit would otherwise wrap to a tiny size.
  const uint64_t need = uint64_t{ALen} + 2;
  if (need > FBufferSize || FBuffer == nullptr) {
    if (need > UINT32_MAX) throw EOutOfMemory(u"Out of memory");
    uint32_t size = need > FBufferSize ? static_cast<uint32_t>(need) : FBufferSize;
    void* p = std::realloc(FBuffer, size);
    if (p == nullptr) throw EOutOfMemory(u"Out of memory");
    FBuffer = p;
    FBufferSize = size;
  }
  return FBuffer;
}

// Sizes the buffer for whichever side needs more, as ASrcDataLen counts characters. Ten characters
// from wide to ANSI ask for 10 * 2 + 2 + 1 = 23 bytes. ADestDataLen is simply the source length.
void* TQXBuffer::Extend(uint32_t ASrcDataLen, uint32_t& ADestDataLen, TQXDataType ASrcType, TQXDataType ADestType) {
  using enum TQXDataType;
  auto wide = [](TQXDataType t) { return t == dtWideString || t == dtWideMemo || t == dtXML || t == dtWideHMemo; };
  auto ansi = [](TQXDataType t) { return t == dtAnsiString || t == dtMemo || t == dtHMemo; };
  ADestDataLen = ASrcDataLen;
  uint64_t len = ASrcDataLen;
  if (wide(ASrcType) || wide(ADestType)) len = len * 2 + 2;
  if (ansi(ASrcType) || ansi(ADestType)) len += 1;
  // Leaves room for the 2 bytes that Check adds.
  if (len > UINT32_MAX - 2) throw EOutOfMemory(u"Out of memory");
  return Check(static_cast<uint32_t>(len));
}

// =============================================================================================
// TQXRefCounter

TQXRefCounter::TQXRefCounter(TObject* AOwner) : FOwner(AOwner) { QX_ASSERT(AOwner != nullptr); }

TQXRefCounter::~TQXRefCounter() {
  FRefs = -1;
  FOwner = nullptr;
}

// Counting is off while FRefs is -1, and the first call here turns it on. Later calls change
// nothing, so the count cannot be reset by accident.
void TQXRefCounter::CountRef(int32_t AInit) {
  QX_ASSERT(AInit >= 0);
  if (FRefs == -1) FRefs = AInit;
}

void TQXRefCounter::AddRef() {
  if (FRefs >= 0) ++FRefs;
}

// Deletes the owner when the count goes from 1 to 0. With counting off, or at a count of 0, it
// does nothing; after CountRef(0) the owner therefore lives until an AddRef has been matched by a
// RemRef.
void TQXRefCounter::RemRef() {
  if (FRefs > 0 && --FRefs == 0) {
    TObject* owner = FOwner;
    delete owner;  // usually frees this counter too: touch nothing afterwards
  }
}

// =============================================================================================
// TQXWideStringBuilder

TQXWideStringBuilder::TQXWideStringBuilder(int32_t ACapacity) {
  if (ACapacity > 0) SetCapacity(ACapacity);
}

TQXWideStringBuilder::TQXWideStringBuilder(const String& AStr) { AppendW(AStr); }

TQXWideStringBuilder::TQXWideStringBuilder(const AnsiString& AStr) { AppendA(AStr); }

TQXWideStringBuilder::~TQXWideStringBuilder() { Clear(); }

void* TQXWideStringBuilder::Realloc(int32_t& ANewCapacity) {
  // Rounds up to a multiple of 64, so 100 becomes 128, except when the capacity asked for is
  // exactly the current size.
  if (ANewCapacity > 0 && ANewCapacity != FSize) ANewCapacity = (ANewCapacity + 63) & ~63;
  if (ANewCapacity <= 0) {
    std::free(FMemory);
    ANewCapacity = 0;
    return nullptr;
  }
  void* p = std::realloc(FMemory, static_cast<size_t>(ANewCapacity));
  if (p == nullptr) throw EStreamError(SMemoryStreamError);
  // New bytes are cleared because the text's terminator is never written explicitly: it is the
  // zero bytes that follow FSize.
  if (ANewCapacity > FCapacity)
    std::memset(static_cast<uint8_t*>(p) + FCapacity, 0, static_cast<size_t>(ANewCapacity - FCapacity));
  return p;
}

void TQXWideStringBuilder::SetCapacity(int32_t AValue) {
  int32_t cap = AValue;
  FMemory = Realloc(cap);
  FCapacity = cap;
  // Shrinking the capacity below the size cuts the text.
  if (FSize > cap) FSize = cap;
}

void TQXWideStringBuilder::SetSize(int64_t ANewSize) {
  if (ANewSize == FSize) return;
  if (ANewSize < 0 || ANewSize > INT32_MAX - 2) throw EStreamError(SMemoryStreamError);
  const int64_t pos = FPosition;
  const int64_t oldSize = FSize;
  if (FCapacity < ANewSize + 2) {
    SetCapacity(static_cast<int32_t>(ANewSize + 2));  // the gained bytes come zeroed
  } else if (ANewSize < oldSize) {
    // The bytes given up are cleared, since what follows FSize has to stay zero to end the text
    // and to be reused by a later growth.
    std::memset(static_cast<uint8_t*>(FMemory) + ANewSize, 0, static_cast<size_t>(oldSize - ANewSize));
  }
  FSize = ANewSize;
  FPosition = pos > ANewSize ? ANewSize : pos;
}

void TQXWideStringBuilder::Grow(int64_t AEnd) {
  if (AEnd + 2 <= FCapacity) return;
  if (AEnd > INT32_MAX - 66) throw EStreamError(SMemoryStreamError);
  // At least the end plus the terminator; half again as much, so that runs of appends stay linear.
  int64_t want = std::max<int64_t>(AEnd + 2, int64_t{FCapacity} + FCapacity / 2);
  // The upper bound is itself a multiple of 64, so the rounding in Realloc cannot overflow. From a
  // capacity of 128, an end of 150 asks for max(152, 192) = 192 bytes.
  SetCapacity(static_cast<int32_t>(std::min<int64_t>(want, INT32_MAX - 63)));
}

int32_t TQXWideStringBuilder::Write(const void* ABuffer, int32_t ACount) {
  const int64_t end = FPosition + ACount;
  if (FPosition < 0 || ACount < 0 || end <= 0) return 0;
  // Within the existing text the write overwrites in place; the size changes only when the end
  // lies beyond it.
  if (end > FSize) {
    Grow(end);
    FSize = end;
  }
  std::memcpy(static_cast<uint8_t*>(FMemory) + FPosition, ABuffer, static_cast<size_t>(ACount));
  FPosition = end;
  return ACount;
}

TQXWideStringBuilder& TQXWideStringBuilder::AppendW(WideChar AChar, int32_t ACount) {
  if (ACount <= 0) return *this;
  // Kept as an offset, not a pointer, because Grow may move the memory.
  const int64_t start = FSize;
  Grow(FSize + int64_t{ACount} * 2);
  FSize += int64_t{ACount} * 2;
  std::fill_n(reinterpret_cast<WideChar*>(static_cast<uint8_t*>(FMemory) + start), ACount, AChar);
  FPosition = FSize;
  return *this;
}

TQXWideStringBuilder& TQXWideStringBuilder::AppendW(StringView AStr) {
  return AppendW(AStr.data(), static_cast<int32_t>(AStr.size()));
}

TQXWideStringBuilder& TQXWideStringBuilder::AppendW(const WideChar* APStr, int32_t ALen) {
  // Appending goes to the end wherever the position was left by an earlier seek or write.
  FPosition = FSize;
  if (ALen > 0) WriteBuffer(APStr, int64_t{ALen} * 2);
  return *this;
}

TQXWideStringBuilder& TQXWideStringBuilder::AppendA(char AChar, int32_t ACount) {
  // The cast to an unsigned byte prevents sign extension: 0xE9 becomes U+00E9, not U+FFE9. A
  // single char is thus taken as a code point, while the string forms are decoded as UTF-8.
  return AppendW(static_cast<WideChar>(static_cast<uint8_t>(AChar)), ACount);
}

TQXWideStringBuilder& TQXWideStringBuilder::AppendA(std::string_view AStr) { return AppendW(Utf8ToString(AStr)); }

TQXWideStringBuilder& TQXWideStringBuilder::AppendA(const char* APStr, int32_t ALen) {
  return AppendA(std::string_view(APStr, ALen > 0 ? static_cast<size_t>(ALen) : 0));
}

String TQXWideStringBuilder::ToStr() const {
  if (FSize == 0) return String();
  // The length comes from FSize, so zero characters inside the text are kept.
  return String(static_cast<const WideChar*>(FMemory), static_cast<size_t>(FSize / 2));
}

// The pointer refers to the builder's own memory and is good until the next change; a builder
// without memory gives an empty literal, not null.
const WideChar* TQXWideStringBuilder::ToBuf() const {
  return FMemory != nullptr ? static_cast<const WideChar*>(FMemory) : u"";
}

void TQXWideStringBuilder::Clear() {
  FSize = 0;
  SetCapacity(0);
  FPosition = 0;
}

}  // namespace Quonix
