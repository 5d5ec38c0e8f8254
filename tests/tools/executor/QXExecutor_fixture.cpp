/*
 * Runs the executor as a child process and gives each test a temporary folder to run it in. The
 * process object keeps one end of each standard stream; its reads gather output and errors into
 * two strings, which the waiting methods search or drain against a time limit. Finish closes the
 * input first, reads both streams to their end and only then collects the exit code. The test
 * class writes the definitions file, runs the program through that object and looks into the
 * SQLite database over its own read-only connection.
 */
#include "QXExecutor_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

extern char** environ;

namespace QuonixTest {

namespace {

// The shared limit of WaitForEchoOff, WaitFor and Finish.
constexpr int C_WaitMs = 60000;

// A name part no other process has taken: the pid, which comes round again, and a random token.
std::string UniqueToken() {
  std::random_device rd;
  const uint64_t token = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  char buf[64];
  snprintf(buf, sizeof buf, "%d_%016llx", static_cast<int>(getpid()), static_cast<unsigned long long>(token));
  return buf;
}

}  // namespace

std::string QXReadAll(const std::string& AFile) {
  std::ifstream in(AFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::vector<std::string>> QXSpooledRows(const std::string& AText) {
  std::vector<std::vector<std::string>> rows;
  bool inRows = false;
  std::istringstream in(AText);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inRows) {
      // Everything up to the first line that starts with at least five dashes is skipped, that
      // line included. After "id name", "----- ----", "1 Ann" and a blank line, the result is one
      // row with the cells "1" and "Ann". A value with a blank inside becomes two cells, and an
      // empty one leaves no cell.
      inRows = line.rfind("-----", 0) == 0;
      continue;
    }
    if (line.empty()) break;
    std::istringstream cells(line);
    std::vector<std::string> row;
    for (std::string cell; cells >> cell;) row.push_back(cell);
    rows.push_back(row);
  }
  return rows;
}

TExecutorProcess::TExecutorProcess(const std::vector<std::string>& AArgs,
                                   const std::map<std::string, std::string>& AEnv, const std::string& ADir,
                                   bool ATerminal) {
  int in[2], out[2];
  if (ATerminal) {
    // The terminal's other side is the test's input end; the program gets the terminal itself.
    in[1] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (in[1] < 0 || grantpt(in[1]) != 0 || unlockpt(in[1]) != 0) throw std::runtime_error("posix_openpt");
    // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
    in[0] = open(ptsname(in[1]), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (in[0] < 0) throw std::runtime_error("open pts");
  } else if (pipe2(in, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  int err[2];
  // Close-on-exec keeps the child from inheriting the test's ends. If it held the write end of its
  // own input, closing that end here would never give it an end of file. The copies made by dup2
  // below do not carry the flag, so streams 0, 1 and 2 stay open.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!ADir.empty()) posix_spawn_file_actions_addchdir_np(&actions, ADir.c_str());
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    // Variables that AEnv names are left out here and added below, so no name appears twice with
    // two values.
    if (name != "QX_EXECUTOR_PASSWORD" && !AEnv.count(name)) env.push_back(var);
  }
  for (const auto& [name, value] : AEnv) env.push_back(name + "=" + value);
  std::vector<char*> argv{const_cast<char*>(QX_EXECUTOR)}, envp;
  for (const std::string& a : AArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // envp points into the strings of env, so env must be complete before this loop: a later
  // push_back could move them.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int rc = posix_spawn(&FPid, QX_EXECUTOR, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The test must give up its copies of the child's ends, or reading the output would never reach
  // its end after the child exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  FIn = in[1];
  FOutFd = out[0];
  FErrFd = err[0];
  if (rc != 0) throw std::runtime_error("posix_spawn");
}

TExecutorProcess::~TExecutorProcess() {
  // Once Finish has collected the child, its pid may belong to another process, so it must not be
  // signalled again. Otherwise the child is killed and waited for, which leaves no zombie behind.
  if (!FFinished && FPid > 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  if (FIn >= 0) close(FIn);
  if (FOutFd >= 0) close(FOutFd);
  if (FErrFd >= 0) close(FErrFd);
}

void TExecutorProcess::Write(const std::string& AText) {
  size_t done = 0;
  while (done < AText.size()) {
    // One write may take only part of the text, so the loop goes on from done. An interrupted call
    // is repeated, and another error ends the writing without a report.
    const ssize_t n = write(FIn, AText.data() + done, AText.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void TExecutorProcess::CloseInput() {
  if (FIn >= 0) close(FIn);
  // The -1 makes a second call, and the destructor after it, leave the descriptor alone, since its
  // number may be in use again.
  FIn = -1;
}

bool TExecutorProcess::WaitForEchoOff() {
  // 60000 / 10 gives 6000 tries, 10 ms apart. Both ends of a pseudo-terminal share their settings
  // on Linux, so the test's end shows the change the child makes.
  for (int i = 0; i < C_WaitMs / 10; ++i) {
    termios t{};
    if (tcgetattr(FIn, &t) == 0 && (t.c_lflag & ECHO) == 0) return true;
    usleep(10000);
  }
  return false;
}

std::string TExecutorProcess::TerminalShown() {
  std::string shown;
  char buf[4096];
  // The zero timeout takes only what is already there. What is read is consumed, so the next call
  // returns only newer text.
  for (pollfd p{FIn, POLLIN, 0}; poll(&p, 1, 0) > 0 && (p.revents & POLLIN);) {
    const ssize_t n = read(FIn, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<size_t>(n));
  }
  return shown;
}

// False once standard output has ended (or nothing came in time); standard error is read on the
// way, so the program never blocks on it.
bool TExecutorProcess::ReadSome(int ATimeoutMs) {
  pollfd p[2] = {{FOutFd, POLLIN, 0}, {FErrFd, POLLIN, 0}};
  // Once standard error is closed, only the first entry is polled, and p[1].revents keeps its
  // initial 0.
  if (poll(p, FErrFd >= 0 ? 2 : 1, ATimeoutMs) <= 0) return false;
  char buf[4096];
  // A closed pipe may report only POLLHUP. Reading then returns 0 and the descriptor is dropped;
  // otherwise poll would return at once for it every time.
  if (FErrFd >= 0 && (p[1].revents & (POLLIN | POLLHUP))) {
    const ssize_t n = read(FErrFd, buf, sizeof buf);
    if (n > 0) {
      FErr.append(buf, static_cast<size_t>(n));
    } else {
      close(FErrFd);
      FErrFd = -1;
    }
  }
  // Only standard error had something, so the answer is true and the caller asks again with the
  // time it has left.
  if (!(p[0].revents & (POLLIN | POLLHUP))) return true;
  const ssize_t n = read(FOutFd, buf, sizeof buf);
  if (n <= 0) return false;
  FOut.append(buf, static_cast<size_t>(n));
  return true;
}

bool TExecutorProcess::WaitFor(const std::string& AText) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(C_WaitMs);
  // The search covers all output gathered so far, so a text that arrived earlier matches at once
  // and one split over two reads is still found.
  while (FOut.find(AText) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
  }
  return true;
}

int TExecutorProcess::Finish() {
  // A program reading its input from the pipe sees the end of file only after this, so closing
  // must come before the wait for its output to end.
  CloseInput();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(C_WaitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) break;
  }
  // What standard error still holds after standard output ended.
  while (FErrFd >= 0) {
    pollfd p{FErrFd, POLLIN, 0};
    char buf[4096];
    const ssize_t n = poll(&p, 1, 5000) > 0 ? read(FErrFd, buf, sizeof buf) : 0;
    if (n <= 0) {
      close(FErrFd);
      FErrFd = -1;
    } else {
      FErr.append(buf, static_cast<size_t>(n));
    }
  }
  int status = 0;
  // When the time is used up the child may still be running, and waitpid would block until it
  // ended by itself.
  if (std::chrono::steady_clock::now() >= end) kill(FPid, SIGKILL);
  waitpid(FPid, &status, 0);
  FFinished = true;
  FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return FExitCode;
}

void ExecutorTest::SetUp() {
  FDir = (std::filesystem::temp_directory_path() / ("qxexecutor_" + UniqueToken())).string();
  std::filesystem::create_directories(FDir);
  FDefs = FDir + "/defs.ini";
  FDatabase = FDir + "/db.sqlite";
  // This comes last because it uses both FDir and FDatabase. It only names the database file and
  // does not create it.
  WriteDefinitions();
}

void ExecutorTest::TearDown() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the teardown.
  std::filesystem::remove_all(FDir, ec);
}

std::string ExecutorTest::WriteFile(const std::string& AName, const std::string& AText) {
  const std::string file = FDir + "/" + AName;
  // AName may contain subfolders, which are created first. The stream below is a temporary, so the
  // file is closed before its name is returned.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file, std::ios::binary) << AText;
  return file;
}

void ExecutorTest::WriteDefinitions(const std::string& AExtra) {
  // The file is written anew each time, so extra lines from an earlier call are gone.
  WriteFile("defs.ini", "[Demo]\nDriverID=SQLite\nDatabase=" + FDatabase + "\n" + AExtra);
}

int ExecutorTest::Run(const std::vector<std::string>& AArgs, std::string& AOut, const std::string& AInput,
                      const std::map<std::string, std::string>& AEnv, const std::string& ADir) {
  TExecutorProcess p(AArgs, AEnv, ADir);
  p.Write(AInput);
  const int code = p.Finish();
  AOut = p.Output();
  FLastErrors = p.Errors();
  return code;
}

std::vector<std::string> ExecutorTest::Connect(std::vector<std::string> AMore) const {
  std::vector<std::string> args{"-n", FDefs, "-d", "Demo"};
  args.insert(args.end(), AMore.begin(), AMore.end());
  return args;
}

std::string ExecutorTest::Query(const std::string& ASQL) const {
  sqlite3* db = nullptr;
  std::string all;
  // Opening read-only does not create a missing database, and the answer is then empty. SQL that
  // cannot be prepared gives a text starting with "error: ", and rows 1 and 2 give "1,2".
  if (sqlite3_open_v2(FDatabase.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, ASQL.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        if (!all.empty()) all += ",";
        const unsigned char* v = sqlite3_column_text(st, 0);
        all += v ? reinterpret_cast<const char*>(v) : "";
      }
    } else {
      all = std::string("error: ") + sqlite3_errmsg(db);
    }
    // The statement must go before the connection, because sqlite3_close refuses to close while
    // one is open. Both calls accept null, and a handle from a failed open needs closing too.
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return all;
}

}  // namespace QuonixTest
