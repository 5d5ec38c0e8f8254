/*
 * Wraps Linux calls for process-wide state, starting programs, floating-point control registers
 * and random bytes, converting text between String and UTF-8 at each boundary. Command-line
 * functions share one lazily filled record under its own lock. Environment reads, writes and
 * process spawns share a second lock, because a spawn copies the environment that a concurrent
 * write could be changing. Programs started without waiting are handed to a background thread that
 * reaps them, while a shell command is drained and reaped before its caller continues.
 */
#include "RtlOS.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "RtlExcept.h"
#include "RtlString.h"

extern char** environ;

namespace Quonix {

namespace {

// Built on first call, so the lock is also usable from static initialisers in other translation
// units.
std::mutex& EnvLock() {
  static std::mutex m;
  return m;
}

struct TCommandLine {
  std::mutex Lock;
  bool Loaded = false;
  std::vector<String> Args;
};

TCommandLine& CommandLine() {
  static TCommandLine c;
  return c;
}

// argv as the kernel recorded it: NUL-separated arguments.
std::vector<String> ReadProcCmdline() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<String> args;
  size_t start = 0;
  // Each NUL ends an argument, so "a\0bc\0" gives "a" (0 to 1) and "bc" (2 to 4), then start is 5
  // and the loop stops without adding an empty last entry. Empty arguments in the middle are kept.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(Utf8ToString(std::string_view(all).substr(start, end - start)));
    start = end + 1;
  }
  return args;
}

// The caller must hold c.Lock, and must keep it while using the returned reference, since
// SetCommandLine replaces the vector. Loaded, not an empty Args, marks the record as filled, so a
// deliberately empty list is not reread.
const std::vector<String>& LoadedArgs(TCommandLine& c) {
  if (!c.Loaded) {
    c.Args = ReadProcCmdline();
    c.Loaded = true;
  }
  return c.Args;
}

}  // namespace

void SetCommandLine(std::vector<String> args) {
  auto& c = CommandLine();
  std::lock_guard g(c.Lock);
  c.Args = std::move(args);
  c.Loaded = true;
}

int ParamCount() {
  auto& c = CommandLine();
  std::lock_guard g(c.Lock);
  const auto& args = LoadedArgs(c);
  // Entry 0 is the program: three entries give 2, and an empty list gives 0 instead of -1.
  return args.empty() ? 0 : static_cast<int>(args.size()) - 1;
}

String ParamStr(int index) {
  auto& c = CommandLine();
  std::lock_guard g(c.Lock);
  const auto& args = LoadedArgs(c);
  if (index < 0 || index >= static_cast<int>(args.size())) return String();
  return args[static_cast<size_t>(index)];
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

namespace {
std::atomic<bool> GIsConsole{true};
}  // namespace

bool IsConsole() { return GIsConsole.load(std::memory_order_relaxed); }
void SetIsConsole(bool AValue) { GIsConsole.store(AValue, std::memory_order_relaxed); }

String GetEnvironmentVariable(const String& name) {
  std::lock_guard g(EnvLock());
  // The pointer refers to the environment's own storage, which a later setenv may change, so the
  // text is decoded before the lock is released.
  const char* v = getenv(Utf8Encode(name).c_str());
  return v ? Utf8ToString(v) : String();
}

void SetEnvironmentVariable(const String& name, const String& value) {
  std::lock_guard g(EnvLock());
  if (setenv(Utf8Encode(name).c_str(), Utf8Encode(value).c_str(), 1) != 0) RaiseLastOSError();
}

String SysErrorMessage(int errorCode) {
  char buf[256];
  // This strerror_r returns the text's address, which need not be buf, so the result is decoded
  // rather than the buffer.
  return Utf8ToString(strerror_r(errorCode, buf, sizeof buf));
}

namespace {

// A started program may outlive the call (a viewer stays open); it is reaped when it ends.
void ReapWhenEnded(pid_t pid) {
  // Without a waitpid the ended child would stay a zombie. The thread owns a copy of pid and
  // discards the status; only EINTR repeats the wait.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

void ShellOpen(const String& target) {
  std::string arg = Utf8Encode(target);
  char prog[] = "xdg-open";
  char* argv[] = {prog, arg.data(), nullptr};
  pid_t pid;
  int rc;
  {
    std::lock_guard g(EnvLock());  // posix_spawnp reads PATH and copies environ
    rc = posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ);
  }
  // The spawn functions return the error number itself, so rc is used and not errno.
  if (rc != 0) RaiseOSError(rc, u"xdg-open");
  ReapWhenEnded(pid);
}

void StartProgram(const String& path) {
  std::string file = Utf8Encode(path);
  char* argv[] = {file.data(), nullptr};
  pid_t pid;
  int rc;
  {
    std::lock_guard g(EnvLock());  // posix_spawn copies environ
    rc = posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv, environ);
  }
  if (rc != 0) RaiseOSError(rc, path);
  ReapWhenEnded(pid);
}

bool IsExecutableFile(const String& path) {
  const std::string file = Utf8Encode(path);
  struct stat st;
  // The regular-file test matters because access with X_OK also succeeds for searchable
  // directories.
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

bool RunHostCommand(const String& command, int* exitCode, String& output) {
  output.clear();
  std::string cmd = Utf8Encode(command);
  int fds[2];
  // Close-on-exec keeps both original descriptors out of the command; the copies that dup2 makes
  // as 1 and 2 stay open.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  char sh[] = "/bin/sh", dashC[] = "-c";
  char* argv[] = {sh, dashC, cmd.data(), nullptr};
  pid_t pid;
  int rc;
  {
    std::lock_guard g(EnvLock());  // posix_spawn copies environ
    rc = posix_spawn(&pid, sh, &actions, nullptr, argv, environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed, or the read loop below would never see end of file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  std::string bytes;
  char buf[4096];
  // Reading comes before waiting: a command that filled the pipe would block and never exit. The
  // loop ends once every holder of the write end has closed it, including background processes the
  // command left behind.
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0)
      bytes.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A command ended by signal 9 reports 137.
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  output = Utf8ToString(bytes);
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
uint16_t Get8087CW() {
  uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}

void Set8087CW(uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }

uint32_t GetMXCSR() { return _mm_getcsr(); }
void SetMXCSR(uint32_t csr) { _mm_setcsr(csr); }
#else
#error "The floating-point control words are defined for x86 processors only"
#endif

void RandomBytes(void* buf, size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    // getrandom may return fewer bytes than asked for (large requests, signals): keep reading.
    ssize_t got = getrandom(p, n, 0);
    // Checked before the cast below, which would turn -1 into a huge count.
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseOSError(errno, u"getrandom");
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
}

}  // namespace Quonix
