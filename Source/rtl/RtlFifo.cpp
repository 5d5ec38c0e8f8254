// A FIFO in a private folder, read without blocking.
#include "RtlFifo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "RtlFiles.h"
#include "RtlString.h"

namespace Quonix {

TFifoReader::~TFifoReader() { Close(); }

bool TFifoReader::Open(const String& AName) {
  Close();
  AnsiString folder = Utf8Encode(IncludeTrailingPathDelimiter(GetTempDir())) + "qxfifo.XXXXXX";
  // mkdtemp overwrites the six X's in place, so folder holds the real name from here on.
  if (!::mkdtemp(folder.data())) return false;
  FFolder = Utf8ToString(folder);
  FPath = IncludeTrailingPathDelimiter(FFolder) + AName;
  const AnsiString path = Utf8Encode(FPath);
  // The write end of our own opens only once a reader is there, so it comes second.
  if (::mkfifo(path.c_str(), 0600) == 0 && (FReadFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) >= 0 &&
      (FWriteFd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0)
    return true;
  // Close makes system calls that may change errno; the caller needs the one from the failed step.
  const int error = errno;
  Close();
  errno = error;
  return false;
}

int TFifoReader::BytesAvailable() const {
  int count = 0;
  if (::ioctl(FReadFd, FIONREAD, &count) != 0) return -1;
  return count;
}

bool TFifoReader::WaitForData(int ATimeoutMs) const {
  pollfd fd{FReadFd, POLLIN, 0};
  const int ready = ::poll(&fd, 1, ATimeoutMs);
  // poll leaves errno alone on a time-out, so an older error could pass for a failure.
  if (ready == 0) errno = 0;
  // At the end of file poll may set POLLHUP without POLLIN; testing POLLIN alone would miss it.
  return ready > 0 && (fd.revents & (POLLIN | POLLHUP)) != 0;
}

ssize_t TFifoReader::Read(void* ABuffer, size_t ASize) {
  const ssize_t count = ::read(FReadFd, ABuffer, ASize);
  if (count < 0 && errno == EWOULDBLOCK) errno = EAGAIN;
  return count;
}

void TFifoReader::CloseWriter() {
  if (FWriteFd >= 0) ::close(FWriteFd);
  // Close calls this again; -1 keeps it from closing a number since given to another file.
  FWriteFd = -1;
}

void TFifoReader::Unlink() {
  if (!FPath.empty()) ::unlink(Utf8Encode(FPath).c_str());
}

void TFifoReader::Close() {
  CloseWriter();
  if (FReadFd >= 0) ::close(FReadFd);
  FReadFd = -1;
  if (!FFolder.empty()) {
    std::error_code ignored;
    // The error_code overload reports file system errors without throwing, which matters because
    // the destructor comes through here.
    std::filesystem::remove_all(Utf8Encode(FFolder), ignored);
  }
  FFolder.clear();
  FPath.clear();
}

}  // namespace Quonix
