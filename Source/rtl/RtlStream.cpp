/*
 * Implements byte streams over file descriptors, files and memory. The TStream helpers are built
 * on Read, Write and Seek, so a descendant supplies those and inherits exact-length transfers,
 * copying and size queries. The memory streams share one pointer, size and position, and get
 * storage through Realloc, which TBytesStream replaces to keep the bytes in a vector. Failures
 * raise exceptions, while a plain Read reports the end of the data by a short count.
 */
#include "RtlStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "RtlEncoding.h"
#include "RtlFormat.h"
#include "RtlOS.h"
#include "RtlString.h"

namespace Quonix {

namespace {

// Callers pass errno as an argument, so it is captured before building the message can change it.
[[noreturn]] void RaiseStreamOSError(bool writing, int errorCode) {
  String msg = String(writing ? SWriteError : SReadError) + u". " + SysErrorMessage(errorCode);
  if (writing) throw EWriteError(msg);
  throw EReadError(msg);
}

TSeekOrigin OriginOf(uint16_t origin) {
  switch (origin) {
    case soFromBeginning: return TSeekOrigin::soBeginning;
    case soFromCurrent: return TSeekOrigin::soCurrent;
    case soFromEnd: return TSeekOrigin::soEnd;
  }
  throw EStreamError(SSeekOriginError);
}

}  // namespace

void RaiseFileError(bool create, const String& fileName, int errorCode) {
  String msg = Format(create ? SFCreateErrorEx : SFOpenErrorEx, {fileName, SysErrorMessage(errorCode)});
  if (create) throw EFCreateError(msg);
  throw EFOpenError(msg);
}

// ---------------------------------------------------------------------------------------------
// TStream

int32_t TStream::Seek(int32_t offset, uint16_t origin) {
  // The move happens before the range check, so after ERangeError the stream already stands at the
  // new position.
  int64_t r = Seek(int64_t{offset}, OriginOf(origin));
  if (r > std::numeric_limits<int32_t>::max()) throw ERangeError(u"Stream position exceeds 32 bits");
  return static_cast<int32_t>(r);
}

// Measures by seeking to the end and back, so the stream must be seekable and its position moves
// for a moment.
int64_t TStream::GetSize() {
  int64_t pos = Seek(int64_t{0}, TSeekOrigin::soCurrent);
  int64_t size = Seek(int64_t{0}, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError(SSetSizeError); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    // Read takes a 32-bit count, so large requests go in pieces of at most 1 GiB: 3 GiB takes
    // three reads. A short piece raises, and the bytes read until then stay consumed.
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    int32_t n = Read(p, chunk);
    if (n != chunk) throw EReadError(SReadError);
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    int32_t n = Write(p, chunk);
    if (n != chunk) throw EWriteError(SWriteError);
    p += n;
    count -= n;
  }
}

int64_t TStream::CopyFrom(TStream* source, int64_t count) {
  // A count of 0 means the whole source from its start; any other count copies from the source's
  // current position.
  if (count == 0) {
    source->SetPosition(0);
    count = source->GetSize();
  }
  const int64_t total = count;
  constexpr int32_t kBufSize = 64 * 1024;
  // The extra byte keeps the allocation non-empty when the source is empty. A count of 150000
  // passes through the buffer as 65536, 65536 and 18928 bytes.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[static_cast<size_t>(std::min<int64_t>(count, kBufSize)) + 1]);
  while (count > 0) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, kBufSize));
    source->ReadBuffer(buf.get(), n);
    WriteBuffer(buf.get(), n);
    count -= n;
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// THandleStream

int32_t THandleStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(FHandle, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      // A signal that interrupts the call before any byte moved is no failure; the same request is
      // repeated.
      if (errno == EINTR) continue;
      RaiseStreamOSError(false, errno);
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    // The system may accept only part of the bytes, so the next call continues after those already
    // written.
    ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseStreamOSError(true, errno);
    }
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FHandle, offset, whence);
  // Descriptors without a position, such as pipes, end up here, and the failure raises EReadError
  // even when the caller meant to write.
  if (r < 0) RaiseStreamOSError(false, errno);
  return r;
}

void THandleStream::SetSize(int64_t newSize) {
  int64_t pos = Seek(int64_t{0}, TSeekOrigin::soCurrent);
  if (::ftruncate(FHandle, newSize) != 0) RaiseStreamOSError(true, errno);
  // ftruncate leaves the file offset alone; without this step a write after shrinking would leave
  // a gap of zeros.
  if (pos > newSize) Seek(newSize, TSeekOrigin::soBeginning);
}

// ---------------------------------------------------------------------------------------------
// TFileStream

namespace {

int OpenRetrying(const std::string& path, int flags, mode_t rights = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, rights);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// fmCreate: a new file is created exclusively; an existing one is opened only when it is a plain
// file of this user, never through a link. So a name planted in a shared folder (a link to
// another file, or a file someone else owns and can read) never receives what is written.
int CreateNoFollow(const std::string& path, mode_t rights) {
  for (;;) {
    // O_EXCL makes the existence test and the creation one atomic step, so only EEXIST leads on to
    // opening the existing file.
    int fd = OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, rights);
    if (fd >= 0 || errno != EEXIST) return fd;
    // O_NONBLOCK keeps the open from waiting on a special file before its type is known; it is
    // cleared again once the file is accepted. The old contents stay, since the constructor
    // truncates later.
    fd = OpenRetrying(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // removed meanwhile: create it after all
      return fd;
    }
    struct stat st;
    // The checks use the open descriptor, not the path, so they describe the very file that will
    // be written even if the name is changed meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      ::close(fd);
      // Set after close, which may change errno itself; the caller reads errno to build its
      // message.
      errno = EACCES;
      return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
}

}  // namespace

// Opens, then locks, then truncates, and stores the descriptor last. A constructor that throws
// does not run its own destructor, so each failing step after the open closes fd itself.
TFileStream::TFileStream(const String& fileName, uint16_t mode, mode_t rights) : FFileName(fileName) {
  const std::string path = Utf8Encode(fileName);
  const bool create = (mode & fmCreate) == fmCreate;
  int flags = O_CLOEXEC;
  switch (mode & 0x3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  int fd = create ? CreateNoFollow(path, rights) : OpenRetrying(path, flags);
  if (fd < 0) RaiseFileError(create, fileName, errno);

  int lock = 0;
  // The share mode becomes a flock lock: shared holders coexist, an exclusive one tolerates no
  // other. These locks are advisory, so they bind only openers that also use flock. Closing the
  // descriptor gives the lock up.
  switch (mode & 0xF0) {
    case fmShareExclusive: lock = LOCK_EX; break;
    case fmShareDenyWrite:
    case fmShareDenyRead: lock = LOCK_SH; break;
    default: break;
  }
  // LOCK_NB makes a conflict fail at once with EWOULDBLOCK instead of waiting for the other
  // holder.
  if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK)
      throw EFOpenError(Format(SFOpenErrorEx, {fileName, String(u"The file is in use by another process")}));
    RaiseFileError(false, fileName, err);
  }
  // Truncate only once the lock is ours, so that a refused open destroys nothing.
  if (create && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    RaiseFileError(true, fileName, err);
  }
  FHandle = fd;
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

// ---------------------------------------------------------------------------------------------
// TCustomMemoryStream

void TCustomMemoryStream::SetPointer(void* ptr, int64_t size) {
  FMemory = ptr;
  FSize = size;
  FPosition = 0;
}

// Seek does not clamp, so the position can be negative or past the end; both give 0 bytes here.
int32_t TCustomMemoryStream::Read(void* buffer, int32_t count) {
  if (FPosition < 0 || count <= 0) return 0;
  int64_t n = std::min<int64_t>(FSize - FPosition, count);
  if (n <= 0) return 0;
  std::memcpy(buffer, static_cast<const uint8_t*>(FMemory) + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = FSize + offset; break;
  }
  return FPosition;
}

// Writes the whole contents whatever the current position, which stays unchanged.
void TCustomMemoryStream::SaveToStream(TStream* stream) {
  if (FSize > 0) stream->WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const String& fileName) {
  TFileStream fs(fileName, fmCreate);
  SaveToStream(&fs);
}

// ---------------------------------------------------------------------------------------------
// TMemoryStream

TMemoryStream::~TMemoryStream() { ReleaseMemory(); }

// Borrowed memory is only forgotten, while memory of our own is freed through Realloc with
// capacity 0. FSize is left as it is, so a caller that goes on using the stream must set it.
void TMemoryStream::ReleaseMemory() {
  if (FExternal) {
    FExternal = false;
  } else if (FMemory != nullptr || FCapacity != 0) {
    int64_t zero = 0;
    Realloc(zero);
  }
  FMemory = nullptr;
  FCapacity = 0;
}

void TMemoryStream::SetPointer(void* ptr, int64_t size) {
  ReleaseMemory();
  TCustomMemoryStream::SetPointer(ptr, size);
  // The block stays the caller's and is not freed here. FCapacity stays 0 meanwhile, so the first
  // write past the end moves the contents into memory of our own.
  FExternal = ptr != nullptr;
}

// Takes the wanted capacity and hands back the granted one, rounded up to a multiple of 8192:
// 10000 becomes 16384. When realloc fails the old block is still valid, and FMemory still points
// to it because the exception comes before the assignment.
void* TMemoryStream::Realloc(int64_t& newCapacity) {
  if (newCapacity <= 0) {
    std::free(FMemory);
    newCapacity = 0;
    return nullptr;
  }
  constexpr int64_t kDelta = 0x2000;
  newCapacity = (newCapacity + kDelta - 1) & ~(kDelta - 1);
  void* p = std::realloc(FMemory, static_cast<size_t>(newCapacity));
  if (p == nullptr) throw EStreamError(SMemoryStreamError);
  return p;
}

void TMemoryStream::SetCapacity(int64_t newCapacity) {
  if (FExternal) {
    // Move the external contents into memory of our own before growing or shrinking.
    void* old = FMemory;
    // Cleared before Realloc, which would otherwise resize or free a block that is not ours.
    FMemory = nullptr;
    FCapacity = 0;
    FExternal = false;
    int64_t cap = newCapacity;
    FMemory = Realloc(cap);
    FCapacity = cap;
    if (FMemory != nullptr && old != nullptr)
      std::memcpy(FMemory, old, static_cast<size_t>(std::min(FSize, FCapacity)));
  } else {
    int64_t cap = newCapacity;
    FMemory = Realloc(cap);
    FCapacity = cap;
  }
  if (FSize > FCapacity) FSize = FCapacity;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  int64_t oldPosition = FPosition;
  int64_t oldSize = FSize;
  // Must precede the memset, which needs the new block. The added bytes are cleared because
  // realloc leaves them undefined.
  SetCapacity(newSize);
  if (newSize > oldSize)
    std::memset(static_cast<uint8_t*>(FMemory) + oldSize, 0, static_cast<size_t>(newSize - oldSize));
  FSize = newSize;
  if (oldPosition > newSize) FPosition = newSize;
}

// A write that ends within FSize changes the memory in place, a borrowed block included; only one
// that goes past the end can reallocate.
int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (FPosition < 0 || count <= 0) return 0;
  int64_t end = FPosition + count;
  if (end > FSize) {
    if (end > FCapacity || FExternal) {
      // Grow by half again at least, so that a run of small writes stays linear.
      SetCapacity(std::max(end, FCapacity + FCapacity / 2));
    }
    if (FPosition > FSize)  // a gap left by seeking past the end reads as zeros
      std::memset(static_cast<uint8_t*>(FMemory) + FSize, 0, static_cast<size_t>(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(static_cast<uint8_t*>(FMemory) + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  stream->SetPosition(0);
  int64_t count = stream->GetSize();
  // Sizing first allows a single read straight into the block. This stream's own position is kept,
  // unless it lies past the new size.
  SetSize(count);
  if (count != 0) stream->ReadBuffer(FMemory, count);
}

void TMemoryStream::LoadFromFile(const String& fileName) {
  TFileStream fs(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&fs);
}

// ---------------------------------------------------------------------------------------------
// TBytesStream, TStringStream

TBytesStream::TBytesStream(const TBytes& bytes) : FBytes(bytes) {
  // The inherited SetPointer is called directly so that FExternal stays unset: the vector's memory
  // counts as the stream's own. SetCapacity then records the capacity without resizing.
  TCustomMemoryStream::SetPointer(FBytes.empty() ? nullptr : FBytes.data(), static_cast<int64_t>(FBytes.size()));
  SetCapacity(static_cast<int64_t>(FBytes.size()));
}

TBytesStream::~TBytesStream() {
  // Release through our own Realloc while it is still ours to call.
  SetCapacity(0);
}

// The vector's size is the capacity, so after growth it can hold more bytes than the stream's
// size. Resizing may move the storage, hence the fresh pointer.
void* TBytesStream::Realloc(int64_t& newCapacity) {
  if (newCapacity < 0) newCapacity = 0;
  if (newCapacity != static_cast<int64_t>(FBytes.size())) {
    try {
      FBytes.resize(static_cast<size_t>(newCapacity));
    } catch (const std::bad_alloc&) {
      throw EStreamError(SMemoryStreamError);
    }
  }
  return FBytes.empty() ? nullptr : FBytes.data();
}

TStringStream::TStringStream(TEncoding* encoding) : FEncoding(encoding ? encoding : TEncoding::UTF8()) {}

TStringStream::TStringStream(const String& text, TEncoding* encoding) : TStringStream(encoding) {
  WriteString(text);
  // Rewinds so that the first read starts at the text just written.
  FPosition = 0;
}

TStringStream::TStringStream(const AnsiString& bytes) : TStringStream() {
  if (!bytes.empty()) WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  FPosition = 0;
}

// Decodes the whole contents, independent of the position.
String TStringStream::GetDataString() const {
  return FEncoding->GetString(static_cast<const uint8_t*>(FMemory), static_cast<size_t>(FSize));
}

void TStringStream::WriteString(const String& text) {
  TBytes b = FEncoding->GetBytes(text);
  if (!b.empty()) WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
}

// The count is in encoded bytes, not characters: an "é" in UTF-8 takes 2. A negative count gives
// an empty buffer and reads nothing.
String TStringStream::ReadString(int32_t count) {
  TBytes buf(static_cast<size_t>(std::max(count, 0)));
  int32_t n = Read(buf.data(), count);
  return FEncoding->GetString(buf.data(), static_cast<size_t>(std::max(n, 0)));
}

}  // namespace Quonix
