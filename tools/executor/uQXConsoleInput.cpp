/*
 * Makes a descriptor that can only be read forward behave as a seekable stream. Receive appends
 * each chunk to the spill file and advances FArrived, while Read serves the bytes at FPosition
 * from that file. Seek just moves FPosition, except from the end, where it receives until FEnded
 * is set.
 */
#include "uQXConsoleInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "RtlFiles.h"
#include "RtlExcept.h"
#include "RtlString.h"

namespace Quonix {

namespace {
constexpr size_t C_Chunk = 65536;
}  // namespace

TQXConsoleInputStream::TQXConsoleInputStream(int AHandle) : FHandle(AHandle) {
  const std::string dir = Utf8Encode(GetTempDir());
  FSpill = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (FSpill < 0) {
    // A file system without unnamed files: a named one, unlinked at once.
    const String name = CreateTempFile(GetTempDir(), u"qxstdin");
    FSpill = ::open(Utf8Encode(name).c_str(), O_RDWR | O_CLOEXEC);
    ::unlink(Utf8Encode(name).c_str());
    if (FSpill < 0) RaiseLastOSError();
  }
}

TQXConsoleInputStream::~TQXConsoleInputStream() {
  if (FSpill >= 0) ::close(FSpill);
}

void TQXConsoleInputStream::Receive() {
  char buf[C_Chunk];
  ssize_t n;
  // EINTR is not retried here, unlike in the loops on the spill file: an interrupted read falls
  // into the branch below and ends the input.
  do n = ::read(FHandle, buf, sizeof buf);
  while (n < 0 && errno == EAGAIN);
  if (n <= 0) {
    FEnded = true;
    return;
  }
  // pwrite may take less than asked: if 4096 of 10000 bytes are written, the next turn writes the
  // other 5904 at FArrived + 4096.
  for (ssize_t done = 0; done < n;) {
    const ssize_t w = ::pwrite(FSpill, buf + done, static_cast<size_t>(n - done), FArrived + done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) RaiseLastOSError();
    done += w;
  }
  // Advanced only once the whole chunk is stored, so a failed write never exposes part of it to
  // Read.
  FArrived += n;
}

int32_t TQXConsoleInputStream::Read(void* ABuffer, int32_t ACount) {
  if (ACount <= 0) return 0;
  if (FPosition >= FArrived && !FEnded) Receive();
  // A short read is normal: with 40 bytes waiting, a request for 1000 returns 40 rather than
  // blocking for more.
  const int64_t n = std::min<int64_t>(ACount, FArrived - FPosition);
  if (n <= 0) return 0;
  ssize_t got;
  do got = ::pread(FSpill, ABuffer, static_cast<size_t>(n), FPosition);
  while (got < 0 && errno == EINTR);
  if (got < 0) RaiseLastOSError();
  FPosition += got;
  return static_cast<int32_t>(got);
}

int32_t TQXConsoleInputStream::Write(const void*, int32_t) { throw EWriteError(u"Standard input is read only"); }

int64_t TQXConsoleInputStream::Seek(int64_t AOffset, TSeekOrigin AOrigin) {
  switch (AOrigin) {
    case TSeekOrigin::soBeginning: FPosition = AOffset; break;
    case TSeekOrigin::soCurrent: FPosition += AOffset; break;
    case TSeekOrigin::soEnd:
      while (!FEnded) Receive();
      FPosition = FArrived + AOffset;
      break;
  }
  if (FPosition < 0) FPosition = 0;
  return FPosition;
}

int64_t TQXConsoleInputStream::GetSize() { return FEnded ? FArrived : std::numeric_limits<int64_t>::max(); }

}  // namespace Quonix
