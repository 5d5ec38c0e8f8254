// The tracer: the worker thread that writes trace lines to a trace file, so that the threads that
// trace never wait for the disk. Every trace file of the library has the layout written here.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "uQXStanUtil.h"

namespace Quonix {

class TQXTracer;

// When and in which thread a tracer message was made: it records both in the thread that traces,
// at creation. Its reference number is given when it is written.
class TQXTracerMsgBase {
 public:
  TQXTracerMsgBase();
  const timespec& GetTime() const { return FTime; }
  TThreadID GetThreadID() const { return FThreadID; }

 private:
  timespec FTime;  // wall clock
  TThreadID FThreadID;
};

// Opens the trace file and writes its header and the start line.
class TQXTracerStartMsg : public TQXThreadStartMsg, public TQXTracerMsgBase {
  QX_CLASS(TQXTracerStartMsg, TQXThreadStartMsg)
 public:
  bool Perform(TQXThread* AThread) override;
};

// Writes the lines still queued and the stop line, and closes the file.
class TQXTracerStopMsg : public TQXThreadStopMsg, public TQXTracerMsgBase {
  QX_CLASS(TQXTracerStopMsg, TQXThreadStopMsg)
 public:
  bool Perform(TQXThread* AThread) override;
};

// Ends the thread; with a file open, first writes what is queued and the terminate line.
class TQXTracerTerminateMsg : public TQXThreadTerminateMsg, public TQXTracerMsgBase {
  QX_CLASS(TQXTracerTerminateMsg, TQXThreadTerminateMsg)
 public:
  bool Perform(TQXThread* AThread) override;
};

// One trace line: the traced object's class and name, the text, and the columns it is written with
// (those selected when it was traced).
class TQXTracerOutputMsg : public TQXThreadMsgBase, public TQXTracerMsgBase {
  QX_CLASS(TQXTracerOutputMsg, TQXThreadMsgBase)
 public:
  TQXTracerOutputMsg() = default;
  TQXTracerOutputMsg(String AObjClassName, String AMsg, String AObjName)
      : FObjClassName(std::move(AObjClassName)), FMsg(std::move(AMsg)), FObjName(std::move(AObjName)) {}
  // Lines wait in the queue by value.
  TQXTracerOutputMsg(TQXTracerOutputMsg&&) noexcept = default;
  TQXTracerOutputMsg& operator=(TQXTracerOutputMsg&&) noexcept = default;
  bool Perform(TQXThread* AThread) override;

  String FObjClassName;
  String FMsg;
  String FObjName;
  TQXTraceFileColumns FColumns;
};

// The trace file:
// - Opening (in the tracer thread, by the start message) resets the line counter. With append on
//   and a non-empty file the new start follows one empty line; otherwise the file starts empty
//   with the byte-order mark of its encoding (UTF-8 EF BB BF, UTF-16 FF FE, none for ANSI). Lines
//   end with CR LF. The first line is "--- new start of Quonix Trace ---", then the start line.
// - A line is the selected columns, in this order: reference number ("%8d "), time
//   ("hh:nn:ss.zzz "), thread ID ("%8d "), class name (32 characters, padded or cut, and a blank),
//   object name (20 characters, and a blank), text. Start, stop and terminate lines show the first
//   three columns (as selected) and their fixed text.
// - The file is the user's own: a new one is created exclusively (never through a link) with mode
//   0600; when the name exists and is not the file this tracer made itself, the next number is
//   taken ("trace7.txt" -> "trace8.txt", "app.log" -> "app1.log") and becomes the file name. Append
//   opens only a regular file of the user with one link, never through a link.
// - When no line arrives for the idle time-out, what is buffered goes to the file.
//
// Threads: TraceMsg comes from any thread; lines wait in the tracer's own queue, under FQueueLock
// only while a line is added or the queue is taken whole, so a tracing thread never waits for the
// file. A tracing thread wakes the tracer only when the tracer has found the queue empty; while
// lines keep coming, the tracer takes them in batches about a millisecond apart. Only the tracer
// thread touches the file (or the caller, once the thread has ended). The file settings are
// guarded by FPropLock.
class TQXTracer : public TQXThread {
  QX_CLASS(TQXTracer, TQXThread)
 public:
  TQXTracer();
  // Stops the tracer (writing what is queued and the stop line) and ends its thread.
  ~TQXTracer() override;

  // Switches the tracer on (opening the file) or off (closing it). Switching off first waits until
  // every queued line is written. A start whose file cannot be opened leaves the tracer inactive
  // with the reason in GetLastError.
  void SetActive(bool AValue);
  // Queues a line while the tracer is active; does nothing otherwise.
  void TraceMsg(String AObjClassName, String AObjName, String AMsg);

  // Name references ("$(TEMP)", "$(NEXT)", ...) are expanded when the name is set. The name, the
  // append flag and the encoding cannot change while the tracer is active (EQXException);
  // the columns can, from the next line on.
  String GetTraceFileName() const;
  void SetTraceFileName(const String& AValue);
  bool GetTraceFileAppend() const;
  void SetTraceFileAppend(bool AValue);
  TQXTraceFileColumns GetTraceFileColumns() const { return FTraceFileColumns.load(std::memory_order_relaxed); }
  void SetTraceFileColumns(TQXTraceFileColumns AValue) { FTraceFileColumns.store(AValue, std::memory_order_relaxed); }
  TQXEncoding GetTraceFileEncoding() const;
  void SetTraceFileEncoding(TQXEncoding AValue);
  // Why the last start failed; empty when it did not.
  String GetLastError() const;

 protected:
  void DoIdle() override;
  void DoTimeout() override;
  // After a confirmed start whose file did not open: raises, so the start counts as failed.
  void DoActiveChanged() override;
  TQXThreadMsgClass GetStartMsgClass() const override { return TQXTracerStartMsg::StaticClass(); }
  TQXThreadMsgClass GetStopMsgClass() const override { return TQXTracerStopMsg::StaticClass(); }
  TQXThreadMsgClass GetTerminateMsgClass() const override { return TQXTracerTerminateMsg::StaticClass(); }

 private:
  friend class TQXTracerStartMsg;
  friend class TQXTracerStopMsg;
  friend class TQXTracerTerminateMsg;
  friend class TQXTracerOutputMsg;
  class TTraceStream;

  void CheckInactive() const;
  // Tracer thread. Never raise: a failure to open is kept in FLastError.
  void OpenTraceFile(const TQXTracerMsgBase& AMsg);
  void CloseTraceFile(const TQXTracerMsgBase* AMsg, const char16_t* AText);
  // Writes the lines queued so far; false when there were none (the tracer is then idle).
  bool WriteQueued();
  void WriteLine(const TQXTracerMsgBase& AMsg, const TQXTracerOutputMsg* AOutput, const char16_t* AText);

  // Set before the start, read by the tracer thread at the start; under FPropLock.
  mutable std::mutex FPropLock;
  String FTraceFileName;
  bool FTraceFileAppend = false;
  TQXEncoding FTraceFileEncoding = TQXEncoding::ecANSI;
  String FLastError;
  std::atomic<TQXTraceFileColumns> FTraceFileColumns{
      TQXTraceFileColumns{TQXTraceFileColumn::tiRefNo, TQXTraceFileColumn::tiTime, TQXTraceFileColumn::tiMsgText}};

  // Lines waiting for the tracer thread, and whether the tracer waits to be woken, under
  // FQueueLock. The counts of lines queued and written (or dropped) so far tell a stop what to
  // wait for.
  std::mutex FQueueLock;
  std::vector<TQXTracerOutputMsg> FQueue;
  bool FIdle = true;
  std::atomic<uint64_t> FQueuedCount{0};
  std::atomic<uint64_t> FWrittenCount{0};

  // The tracer thread's own.
  std::vector<TQXTracerOutputMsg> FBatch;
  std::unique_ptr<TTraceStream> FTraceFileStream;
  std::unique_ptr<TQXTextFile> FTraceFileHandler;
  int64_t FCounter = 0;
  String FLine;
  // The file this tracer created last (device and inode), which a new start may rewrite.
  dev_t FOwnDev = 0;
  ino_t FOwnIno = 0;
};

// The trace files this process has written, in the order they were first opened.
std::vector<String> QXTracerTraceFiles();

// Start-up of the unit: the list of written trace files.
void QXStanTracerInitialize();
void QXStanTracerFinalize();

}  // namespace Quonix
