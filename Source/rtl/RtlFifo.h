// A FIFO in a private folder that this process reads: where another program, or a library in this
// process, is told to write to a file name and we want its bytes as they come. Stands in for an
// inbound named pipe.
//
// The folder is made with mkdtemp (mode 0700) under TMPDIR (or /tmp), the FIFO in it with mode
// 0600. The read end is opened without blocking, and the reader keeps a write end of its own, so
// that a writer never blocks on opening the name while the reader is open, and the reader never
// sees an end of file between two writers. A writer that opens the name after the reader closed
// would block until some reader comes, and one that writes after it closed gets SIGPIPE: owners
// end with Unlink (later opens reach no FIFO at all), CloseWriter and reading until the end of
// file (every writer that had it open closed it), then Close.
//
// One thread uses a reader at a time.
#pragma once

#include <sys/types.h>

#include "RtlTypes.h"

namespace Quonix {

class TFifoReader {
 public:
  TFifoReader() = default;
  // Closes the reader (Close).
  ~TFifoReader();
  TFifoReader(const TFifoReader&) = delete;
  TFifoReader& operator=(const TFifoReader&) = delete;

  // Makes the folder and the FIFO AName in it and opens both ends. False when a step fails, with
  // errno telling why; nothing stays behind then. A reader that is open is closed first.
  bool Open(const String& AName);
  bool IsOpen() const { return FReadFd >= 0; }
  // The FIFO's full name; empty while closed.
  const String& GetPath() const { return FPath; }

  // The number of bytes waiting (FIONREAD); -1 with errno when the call fails.
  int BytesAvailable() const;
  // Waits up to ATimeoutMs for bytes to read, or the end of file (poll). True when there is
  // something to read; false on time-out or failure (errno is 0 after a time-out).
  bool WaitForData(int ATimeoutMs) const;
  // Reads what is waiting, up to ASize bytes, without blocking: the count; 0 at the end of file
  // (only after CloseWriter, once no writer is left); -1 with errno EAGAIN when nothing waits, or
  // with errno on failure.
  ssize_t Read(void* ABuffer, size_t ASize);
  // Closes the reader's own write end: from now on the end of file shows once the last writer
  // closed (WaitForData answers it as ready).
  void CloseWriter();

  // Removes the FIFO's name while the ends stay open: a writer that opens the name afterwards no
  // longer reaches this FIFO (it makes a plain file, which Close removes, or fails).
  void Unlink();
  // Closes both ends and removes the folder with whatever is in it. Closed readers ignore it.
  void Close();

 private:
  String FFolder;
  String FPath;
  int FReadFd = -1;
  int FWriteFd = -1;
};

}  // namespace Quonix
