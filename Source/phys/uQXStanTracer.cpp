#include "uQXStanTracer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <type_traits>

#include "RtlConsts.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

constexpr char16_t C_StartedText[] = u"-=#!!! Quonix Tracer started !!!#=-";
constexpr char16_t C_StoppedText[] = u"-=#!!! Quonix Tracer stopped !!!#=-";
constexpr char16_t C_TerminatedText[] = u"-=#!!! Quonix Tracer terminated !!!#=-";
constexpr char16_t C_HeaderText[] = u"--- new start of Quonix Trace ---";
constexpr char16_t C_NotInactiveText[] = u"Tracer has to be Active=false to change the properties";
constexpr char16_t C_NoFileNameText[] = u"Trace file name has to be assigned";

// How many numbers a new trace file tries when its names are taken.
constexpr int C_MaxNumberAttempts = 100;
// How many batches the tracer writes, a millisecond apart, before it lets its control messages
// in again.
constexpr int C_BatchPasses = 10;

// ---------------------------------------------------------------------------------------------
// The list of written trace files, made and freed by the unit's start-up. Its lock needs no
// destructor, so it still works while static objects die at process end.

static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex GTraceFilesLock;
std::vector<String>* GTraceFiles = nullptr;

void AddTraceFile(const String& AName) {
  std::lock_guard g(GTraceFilesLock);
  if (GTraceFiles && std::find(GTraceFiles->begin(), GTraceFiles->end(), AName) == GTraceFiles->end())
    GTraceFiles->push_back(AName);
}

// ---------------------------------------------------------------------------------------------
// Opening trace files

// A file the tracer may write into: a regular file of this user that no other name links to, so
// that neither a planted link nor another user's file receives the trace.
bool IsOwnRegularFile(int AHandle, struct stat& AStat) {
  return ::fstat(AHandle, &AStat) == 0 && S_ISREG(AStat.st_mode) && AStat.st_uid == ::geteuid() &&
         AStat.st_nlink == 1;
}

[[noreturn]] void RaiseNotOwnFile(const String& AName) {
  throw EFOpenError(Format(SFOpenErrorEx, {AName, String(u"It is not a regular file of the current user")}));
}

// Opened with O_NONBLOCK so that a planted FIFO cannot hold the open; writes block again.
void MakeBlocking(int AHandle) { ::fcntl(AHandle, F_SETFL, ::fcntl(AHandle, F_GETFL) & ~O_NONBLOCK); }

// The name with the number that ends its stem raised by one, or with "1" after a stem without one:
// "/tmp/trace7.txt" -> "/tmp/trace8.txt", "app.log" -> "app1.log".
String NextNumberedName(const String& AName) {
  const size_t start = AName.rfind(u'/') == String::npos ? 0 : AName.rfind(u'/') + 1;
  size_t dot = AName.rfind(u'.');
  if (dot == String::npos || dot <= start) dot = AName.size();
  size_t first = dot;
  while (first > start && AName[first - 1] >= u'0' && AName[first - 1] <= u'9') --first;
  String r = AName;
  if (first == dot || dot - first > 18) {
    r.insert(dot, u"1");
  } else {
    int64_t n = 0;
    for (size_t i = first; i < dot; ++i) n = n * 10 + (AName[i] - u'0');
    r.replace(first, dot - first, IntToStr(static_cast<long long>(n + 1)));
  }
  return r;
}

// The descriptor of the trace file, opened for reading (the text file looks at the end of an
// appended file) and writing. Without append, a new file is created exclusively with mode 0600;
// a name that exists is rewritten only when it is the file of AOwnDev/AOwnIno (this tracer's last
// one), else the next number is taken and AName changes. With append, an existing file must be a
// regular file of the user. Never through a symbolic link.
int OpenTraceFileHandle(String& AName, bool AAppend, dev_t& AOwnDev, ino_t& AOwnIno) {
  constexpr int common = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  struct stat st;
  if (AAppend) {
    const int fd = ::open(Utf8Encode(AName).c_str(), common | O_CREAT | O_NONBLOCK, 0600);
    if (fd < 0) {
      if (errno == ELOOP) RaiseNotOwnFile(AName);
      RaiseFileError(true, AName, errno);
    }
    if (!IsOwnRegularFile(fd, st)) {
      ::close(fd);
      RaiseNotOwnFile(AName);
    }
    MakeBlocking(fd);
    return fd;
  }
  for (int attempt = 0; attempt < C_MaxNumberAttempts; ++attempt) {
    const AnsiString path = Utf8Encode(AName);
    int fd = ::open(path.c_str(), common | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      ::fstat(fd, &st);
      AOwnDev = st.st_dev;
      AOwnIno = st.st_ino;
      return fd;
    }
    if (errno != EEXIST) RaiseFileError(true, AName, errno);
    if (AOwnIno != 0) {
      fd = ::open(path.c_str(), common | O_NONBLOCK);
      if (fd >= 0) {
        if (IsOwnRegularFile(fd, st) && st.st_dev == AOwnDev && st.st_ino == AOwnIno) {
          MakeBlocking(fd);
          return fd;
        }
        ::close(fd);
      }
    }
    AName = NextNumberedName(AName);
  }
  RaiseFileError(true, AName, EEXIST);
}

// ---------------------------------------------------------------------------------------------
// Line columns

void AppendNumber(String& ALine, int64_t AValue) {
  const String digits = IntToStr(static_cast<long long>(AValue));
  if (digits.size() < 8) ALine.append(8 - digits.size(), u' ');
  ALine += digits;
  ALine += u' ';
}

void AppendTwoDigits(String& ALine, int AValue) {
  ALine += static_cast<char16_t>(u'0' + AValue / 10);
  ALine += static_cast<char16_t>(u'0' + AValue % 10);
}

// "hh:nn:ss.zzz " in local time.
void AppendTime(String& ALine, const timespec& ATime) {
  struct tm t{};
  ::localtime_r(&ATime.tv_sec, &t);
  AppendTwoDigits(ALine, t.tm_hour);
  ALine += u':';
  AppendTwoDigits(ALine, t.tm_min);
  ALine += u':';
  AppendTwoDigits(ALine, t.tm_sec);
  ALine += u'.';
  const int ms = static_cast<int>(ATime.tv_nsec / 1000000);
  ALine += static_cast<char16_t>(u'0' + ms / 100);
  AppendTwoDigits(ALine, ms % 100);
  ALine += u' ';
}

// Exactly AWidth characters and a blank; a cut never leaves half of a surrogate pair.
void AppendPadded(String& ALine, const String& AText, int AWidth) {
  String part = QXPadR(AText, AWidth);
  if (!part.empty() && part.back() >= 0xD800 && part.back() <= 0xDBFF) part.back() = u' ';
  ALine += part;
  ALine += u' ';
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The trace file's stream: the descriptor with a write-behind buffer. Lines collect in memory and
// reach the file when the buffer is full, on Flush (idle time) and when the stream goes; reading
// and seeking write the buffer first.

class TQXTracer::TTraceStream : public THandleStream {
  QX_CLASS(TTraceStream, THandleStream)
 public:
  static constexpr size_t CBufferSize = 64 * 1024;

  explicit TTraceStream(int AHandle) : THandleStream(AHandle) { FBuffer.reserve(CBufferSize); }
  ~TTraceStream() override {
    try {
      Flush();
    } catch (...) {
      // A file that cannot take the last lines is closed all the same.
    }
    ::close(FHandle);
  }

  int32_t Write(const void* ABuffer, int32_t ACount) override {
    if (ACount <= 0) return 0;
    if (FBuffer.size() + static_cast<size_t>(ACount) > CBufferSize) Flush();
    if (static_cast<size_t>(ACount) >= CBufferSize) return THandleStream::Write(ABuffer, ACount);
    auto* p = static_cast<const uint8_t*>(ABuffer);
    FBuffer.insert(FBuffer.end(), p, p + ACount);
    return ACount;
  }
  int32_t Read(void* ABuffer, int32_t ACount) override {
    Flush();
    return THandleStream::Read(ABuffer, ACount);
  }
  using THandleStream::Seek;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override {
    Flush();
    return THandleStream::Seek(AOffset, AOrigin);
  }
  void SetSize(int64_t ANewSize) override {
    Flush();
    THandleStream::SetSize(ANewSize);
  }

  // Writes what is buffered. A failed write loses it rather than failing again at every line.
  void Flush() {
    if (FBuffer.empty()) return;
    std::vector<uint8_t> pending;
    pending.reserve(CBufferSize);
    pending.swap(FBuffer);
    THandleStream::Write(pending.data(), static_cast<int32_t>(pending.size()));
  }

 private:
  std::vector<uint8_t> FBuffer;
};

// ---------------------------------------------------------------------------------------------
// Messages

TQXTracerMsgBase::TQXTracerMsgBase() : FThreadID(GetCurrentThreadId()) { ::clock_gettime(CLOCK_REALTIME, &FTime); }

bool TQXTracerStartMsg::Perform(TQXThread* AThread) {
  static_cast<TQXTracer*>(AThread)->OpenTraceFile(*this);
  return TQXThreadStartMsg::Perform(AThread);
}

bool TQXTracerStopMsg::Perform(TQXThread* AThread) {
  static_cast<TQXTracer*>(AThread)->CloseTraceFile(this, C_StoppedText);
  return TQXThreadStopMsg::Perform(AThread);
}

bool TQXTracerTerminateMsg::Perform(TQXThread* AThread) {
  static_cast<TQXTracer*>(AThread)->CloseTraceFile(this, C_TerminatedText);
  return TQXThreadTerminateMsg::Perform(AThread);
}

bool TQXTracerOutputMsg::Perform(TQXThread* AThread) {
  auto* tracer = static_cast<TQXTracer*>(AThread);
  // A line that arrives while no file is open (tracing switched off meanwhile) is dropped.
  if (tracer->FTraceFileHandler) tracer->WriteLine(*this, this, nullptr);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TQXTracer

TQXTracer::TQXTracer() { FLine.reserve(256); }

TQXTracer::~TQXTracer() {
  try {
    SetActive(false);
    if (Started()) Shutdown(true);
  } catch (...) {
  }
}

void TQXTracer::SetActive(bool AValue) {
  // Every line queued so far is written before the stop line, and the stop is confirmed in time
  // however long the queue was. Lines that other threads trace meanwhile do not hold the stop up.
  if (!AValue) {
    const uint64_t queued = FQueuedCount.load(std::memory_order_acquire);
    while (GetActive() && FWrittenCount.load(std::memory_order_acquire) < queued && !Finished()) Sleep(1);
  }
  TQXThread::SetActive(AValue);
}

void TQXTracer::TraceMsg(String AObjClassName, String AObjName, String AMsg) {
  if (!GetActive()) return;
  TQXTracerOutputMsg msg(std::move(AObjClassName), std::move(AMsg), std::move(AObjName));
  msg.FColumns = GetTraceFileColumns();
  bool wake;
  {
    std::lock_guard g(FQueueLock);
    FQueue.push_back(std::move(msg));
    FQueuedCount.fetch_add(1, std::memory_order_relaxed);
    wake = std::exchange(FIdle, false);
  }
  if (wake) Ping();
}

void TQXTracer::CheckInactive() const {
  if (GetActive()) throw EQXException(0, C_NotInactiveText);
}

String TQXTracer::GetTraceFileName() const {
  std::lock_guard g(FPropLock);
  return FTraceFileName;
}

void TQXTracer::SetTraceFileName(const String& AValue) {
  CheckInactive();
  const String name = QXExpandStr(AValue);
  std::lock_guard g(FPropLock);
  FTraceFileName = name;
}

bool TQXTracer::GetTraceFileAppend() const {
  std::lock_guard g(FPropLock);
  return FTraceFileAppend;
}

void TQXTracer::SetTraceFileAppend(bool AValue) {
  CheckInactive();
  std::lock_guard g(FPropLock);
  FTraceFileAppend = AValue;
}

TQXEncoding TQXTracer::GetTraceFileEncoding() const {
  std::lock_guard g(FPropLock);
  return FTraceFileEncoding;
}

void TQXTracer::SetTraceFileEncoding(TQXEncoding AValue) {
  CheckInactive();
  std::lock_guard g(FPropLock);
  FTraceFileEncoding = AValue;
}

String TQXTracer::GetLastError() const {
  std::lock_guard g(FPropLock);
  return FLastError;
}

void TQXTracer::DoActiveChanged() {
  if (!GetActive()) return;
  const String error = GetLastError();
  if (!error.empty()) throw EQXException(0, error);
}

void TQXTracer::DoTimeout() {
  if (!FTraceFileStream) return;
  try {
    FTraceFileStream->Flush();
  } catch (...) {
    // The next flush tries again with the lines that follow.
  }
}

void TQXTracer::OpenTraceFile(const TQXTracerMsgBase& AMsg) {
  // A start that timed out may have opened its file after all; it is finished first.
  if (FTraceFileHandler) CloseTraceFile(nullptr, nullptr);
  String name;
  bool append;
  TQXEncoding encoding;
  {
    std::lock_guard g(FPropLock);
    FLastError.clear();
    name = FTraceFileName;
    append = FTraceFileAppend;
    encoding = FTraceFileEncoding;
  }
  try {
    if (name.empty()) throw EQXException(0, C_NoFileNameText);
    FCounter = 0;
    FTraceFileStream = std::make_unique<TTraceStream>(OpenTraceFileHandle(name, append, FOwnDev, FOwnIno));
    const bool empty = FTraceFileStream->GetSize() == 0;
    FTraceFileHandler = std::make_unique<TQXTextFile>(FTraceFileStream.get(), false, false, append, encoding,
                                                      TQXTextEndOfLine::elWindows);
    if (append && !empty) FTraceFileHandler->WriteLine(u"");
    FTraceFileHandler->WriteLine(C_HeaderText);
    {
      std::lock_guard g(FPropLock);
      FTraceFileName = name;
    }
    AddTraceFile(name);
    WriteLine(AMsg, nullptr, C_StartedText);
  } catch (const Exception& e) {
    FTraceFileHandler.reset();
    FTraceFileStream.reset();
    std::lock_guard g(FPropLock);
    FLastError = e.GetMessage();
  }
}

void TQXTracer::CloseTraceFile(const TQXTracerMsgBase* AMsg, const char16_t* AText) {
  if (!FTraceFileHandler) return;
  WriteQueued();
  try {
    if (AMsg) WriteLine(*AMsg, nullptr, AText);
  } catch (...) {
  }
  FTraceFileHandler.reset();
  FTraceFileStream.reset();
}

void TQXTracer::DoIdle() {
  for (int pass = 0; pass < C_BatchPasses; ++pass) {
    if (!WriteQueued()) return;
    Sleep(1);
  }
  // Lines still come: back after the control messages that wait.
  Ping();
}

bool TQXTracer::WriteQueued() {
  {
    std::lock_guard g(FQueueLock);
    if (FQueue.empty()) {
      FIdle = true;
      return false;
    }
    FBatch.swap(FQueue);
  }
  for (TQXTracerOutputMsg& msg : FBatch) {
    try {
      msg.Perform(this);
    } catch (...) {
      // A line the file does not take is lost; the next ones are tried.
    }
  }
  const size_t written = FBatch.size();
  FBatch.clear();
  FWrittenCount.fetch_add(written, std::memory_order_release);
  return true;
}

void TQXTracer::WriteLine(const TQXTracerMsgBase& AMsg, const TQXTracerOutputMsg* AOutput, const char16_t* AText) {
  const TQXTraceFileColumns columns = AOutput ? AOutput->FColumns : GetTraceFileColumns();
  ++FCounter;
  FLine.clear();
  if (columns.Contains(TQXTraceFileColumn::tiRefNo)) AppendNumber(FLine, FCounter);
  if (columns.Contains(TQXTraceFileColumn::tiTime)) AppendTime(FLine, AMsg.GetTime());
  if (columns.Contains(TQXTraceFileColumn::tiThreadID)) AppendNumber(FLine, AMsg.GetThreadID());
  if (AOutput) {
    if (columns.Contains(TQXTraceFileColumn::tiClassName)) AppendPadded(FLine, AOutput->FObjClassName, 32);
    if (columns.Contains(TQXTraceFileColumn::tiObjID)) AppendPadded(FLine, AOutput->FObjName, 20);
    if (columns.Contains(TQXTraceFileColumn::tiMsgText)) FLine += AOutput->FMsg;
  } else {
    FLine += AText;
  }
  FTraceFileHandler->WriteLine(FLine);
}

// ---------------------------------------------------------------------------------------------
// Start-up

std::vector<String> QXTracerTraceFiles() {
  std::lock_guard g(GTraceFilesLock);
  return GTraceFiles ? *GTraceFiles : std::vector<String>();
}

void QXStanTracerInitialize() {
  {
    std::lock_guard g(GTraceFilesLock);
    GTraceFiles = new std::vector<String>;
  }
  // The class records of the messages are made now, while the library loads, so that they live
  // until the library's own end: the end of a process stops tracers through them.
  TQXTracer::StaticClass();
  TQXTracerStartMsg::StaticClass();
  TQXTracerStopMsg::StaticClass();
  TQXTracerTerminateMsg::StaticClass();
  TQXTracerOutputMsg::StaticClass();
}

void QXStanTracerFinalize() {
  std::lock_guard g(GTraceFilesLock);
  delete std::exchange(GTraceFiles, nullptr);
}

}  // namespace Quonix
