// Standard input as the script's text: a stream that reads the descriptor only as far as a read
// reaches, so a command runs as soon as its text has arrived, and that keeps what arrived in an
// unlinked temporary file, so the parser may read back within it (a command's start, a character
// before) while memory stays bounded whatever the input's length.
#pragma once

#include "RtlStream.h"

namespace Quonix {

class TQXConsoleInputStream : public TStream {
  QX_CLASS(TQXConsoleInputStream, TStream)
 public:
  // AHandle stays open. Raises EFCreateError when no temporary file can be made.
  explicit TQXConsoleInputStream(int AHandle);
  ~TQXConsoleInputStream() override;
  TQXConsoleInputStream(const TQXConsoleInputStream&) = delete;
  TQXConsoleInputStream& operator=(const TQXConsoleInputStream&) = delete;

  // Blocks until input arrives when the position is at what has arrived; 0 at the input's end.
  // A read that a signal interrupts also ends the input (the program stops on its signals).
  int32_t Read(void* ABuffer, int32_t ACount) override;
  // Raises EWriteError: the input is read only.
  int32_t Write(const void* ABuffer, int32_t ACount) override;
  using TStream::Seek;
  // From the end: reads the input to its end first.
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  // Unknown (the largest position) until the input has ended.
  int64_t GetSize() override;

 private:
  // Reads what the descriptor has (blocking until something comes) into the file.
  void Receive();

  int FHandle;
  int FSpill = -1;
  int64_t FArrived = 0;
  int64_t FPosition = 0;
  bool FEnded = false;
};

}  // namespace Quonix
