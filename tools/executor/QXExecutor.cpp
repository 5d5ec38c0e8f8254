// QXExecutor: runs SQL scripts against a connection definition from the console. The switches and
// script names come from the command line (the script from standard input when none is named);
// the script's output goes to standard output, and the exit code is 1 when anything failed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "RtlExcept.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "RtlString.h"
#include "RtlVersion.h"
#include "uQXCompClient.h"
#include "uQXCompScript.h"
#include "uQXCompScriptCommands.h"
#include "uQXConsoleInput.h"
#include "uQXExecutorDrivers.h"
#include "uQXGUIxIntf.h"
#include "uQXStanGUIHook.h"
#include "uQXStanUtil.h"

using namespace Quonix;

namespace {

// The environment variable that may hold the password in place of -w.
constexpr char C_PasswordVariable[] = "QX_EXECUTOR_PASSWORD";

// The program's own errors. -l without a terminal to ask on.
constexpr int C_ErrLoginNeedsTerminal = 1901;
// -n names a file that is not there.
constexpr int C_ErrNoDefinitionsFile = 1902;

// Set by the SIGINT and SIGTERM handler: the run is to stop.
volatile sig_atomic_t GStopRequested = 0;

// The console handlers that the script engine calls. A signal that interrupts their read stops
// the run at once, before the engine goes on to the next command.
class TQXConnEnv {
 public:
  // The script is read from standard input: a pause does not wait there, as the next line is the
  // script's own.
  bool ScriptFromInput = false;

  void DoConsolePut(TQXScript* AEngine, const String& AMessage, TQXScriptOuputKind AKind) { WriteLn(AMessage); }
  void DoPause(TQXScript* AEngine, const String& AText) {
    WriteLn(AText);
    WriteLn(u"Press Enter to continue script execution ...");
    if (ScriptFromInput) return;
    String line;
    ReadLn(line);
    if (GStopRequested) AEngine->AbortJob(false);
  }
  // Every failure also goes to standard error, -s or not: "script:line: ERROR: message", the
  // line being where the failing command starts.
  void DoCommandFailed(const String& AFileName, int32_t ALine, const Exception& AError) {
    const String name = !AFileName.empty() ? AFileName
                        : ScriptFromInput  ? String(u"(standard input)")
                                           : String(u"(command line)");
    WriteErr(name + u":" + IntToStr(ALine) + u": ERROR: " + AError.GetMessage());
  }
  void DoConsoleGet(TQXScript* AEngine, const String& APrompt, String& AResult) {
    WriteLn(APrompt);
    // ACCEPT ... HIDE: the answer is not echoed on a terminal.
    const auto* accept = dynamic_cast<TQXAcceptScriptCommand*>(AEngine->GetCurrentCommand());
    ReadLn(AResult, accept && accept->GetHide());
    if (GStopRequested) AEngine->AbortJob(false);
  }
};

// A program without windows: dialogs are silent, the wait cursor is the console's.
class TQXConsoleGUIHook : public TQXGUIHook {
 public:
  String GetProvider() const override { return u"Console"; }
  bool IsGUIRunning() const override { return false; }
};

void Usage() {
  String version = Format(u"%d.%d.%d (Build %d)",
                          {QX_VERSION_MAJOR, QX_VERSION_MINOR, QX_VERSION_RELEASE, QX_VERSION_BUILD});
  if (QX_VERSION_BETA) version += u" Beta";
  WriteLn(String(QX_VERSION_DESCRIPTION) + u" v " + version);
  WriteLn(String(QX_VERSION_COPYRIGHT) + u" (" + QX_VERSION_COMMENTS + u")");
  static const char16_t* const CLines[] = {
      u"",
      u"Use: QXExecutor [-d <name>] [-n <file name>] [-u <user>] [-w <pwd>] [-l] [-e]",
      u"             [-i] [-s] [-p <path>] [-t <path>] [{<scripts>}] [-a {<arguments>}]",
      u"",
      u"-d        - connection definition name",
      u"-n        - connection definitions file name",
      u"-u        - user name",
      u"-w        - password",
      u"-l        - login prompt",
      u"-p        - path to SQL script files",
      u"-t        - path to data files",
      u"-e        - stop script execution only after a \"drop non-existing object\" error",
      u"-i        - stop script execution after first error",
      u"-s        - do not show messages during SQL script execution (silent)",
      u"-a        - a list of script arguments",
      u"-? or -h  - show help",
      u"",
      u"Notes:",
      u"1. If scripts are not specified, then QXExecutor will read standard input.",
      u"",
      u"Examples:",
      u"1. QXExecutor -d Oracle_Demo -i -p x:\\MyScripts s1.sql s2.sql",
      u"Executes the s1.sql and s2.sql scripts from directory x:\\MyScripts, using",
      u"the Oracle_Demo connection definition, does not stop on errors.",
      u"2. echo drop table mytab | QXExecutor -d MySQL_Demo",
      u"Executes the command captured from standard input",
  };
  for (const char16_t* line : CLines) WriteLn(line);
}

// -l: the console login asks for the password on the terminal, without echo. Without a terminal
// on standard input nothing can be asked, which is an error of its own.
void ConsoleLogin(IQXStanConnectionDef* ADef) {
  if (!isatty(STDIN_FILENO))
    throw EQXException(C_ErrLoginNeedsTerminal,
                       Format(u"[Quonix][Executor]-%d. The login prompt (-l) needs a terminal on standard input: "
                              u"give the password with -w or the variable %s",
                              {C_ErrLoginNeedsTerminal, String(Utf8ToString(C_PasswordVariable))}));
  WriteLn(u"Password:");
  String password;
  ReadLn(password, true);
  ADef->SetPassword(password);
  std::fill(password.begin(), password.end(), u'\0');
}

// The definitions file that -n names: a relative name is looked for in the working folder first,
// then, when it names no folder, beside the program (where the manager looks for it). Error 1902,
// naming each place tried, when it is in none of them.
String FindDefinitionsFile(const String& AName) {
  std::vector<String> tried{ExpandFileName(AName)};
  if (ExtractFilePath(AName).empty()) tried.push_back(ExtractFilePath(GetProgramPath()) + AName);
  String places;
  for (const String& f : tried) {
    if (FileExists(f)) return f;
    places += (places.empty() ? u"[" : u", [") + f + u"]";
  }
  throw EQXException(C_ErrNoDefinitionsFile,
                     Format(u"[Quonix][Executor]-%d. Connection definitions file [%s] is not found. Looked in %s",
                            {C_ErrNoDefinitionsFile, AName, places}));
}

// Overwrites an argument in place, so the process list and /proc/<pid>/cmdline no longer show it.
void WipeArgument(char* AArg) {
  explicit_bzero(AArg, strlen(AArg));
}

// Takes the password from the environment, and removes it there, so commands started by the
// script do not inherit it. Its bytes are overwritten first: removing the variable leaves them in
// the process's environment block, which /proc/<pid>/environ shows.
bool PasswordFromEnvironment(String& APassword) {
  char* value = getenv(C_PasswordVariable);
  if (value == nullptr) return false;
  APassword = Utf8ToString(value);
  explicit_bzero(value, strlen(value));
  unsetenv(C_PasswordVariable);
  return true;
}

// Applies the command line to the script and the connection; false when the usage is to be shown
// (no argument, an unknown switch or a switch without its value).
bool ApplyCommandLine(int argc, char** argv, TQXScript& AScript, TQXConnection& AConn, TStrings* ALines) {
  if (argc <= 1) return false;
  TQXScriptOptions* opts = AScript.GetScriptOptions();
  String password;
  bool hasPassword = false;
  for (int i = 1; i < argc; ++i) {
    const String arg = Utf8ToString(argv[i]);
    if (arg.empty() || arg[0] != u'-') {
      ALines->Add(u"@" + arg);
      continue;
    }
    const String sw = UpperCase(arg.substr(1));
    if (sw.size() != 1) return false;
    const char16_t letter = sw[0];
    if (letter == u'L') {
      AConn.SetLoginPrompt(true);
    } else if (letter == u'E') {
      opts->SetDropNonexistObj(false);
    } else if (letter == u'I') {
      opts->SetBreakOnError(true);
    } else if (letter == u'S') {
      opts->SetConsoleOutput(false);
    } else if (letter == u'A') {
      for (++i; i < argc; ++i) AScript.GetArguments()->Add(Utf8ToString(argv[i]));
    } else if (String(u"DNUWPT").find(letter) != String::npos) {
      if (i + 1 >= argc) return false;
      ++i;
      if (letter == u'W') {
        password = Utf8ToString(argv[i]);
        hasPassword = true;
        WipeArgument(argv[i]);
        continue;
      }
      const String value = QXExpandStr(Utf8ToString(argv[i]));
      switch (letter) {
        case u'D': AConn.SetConnectionDefName(value); break;
        case u'N': QXManager()->SetConnectionDefFileName(FindDefinitionsFile(value)); break;
        case u'U': AConn.GetParams()->SetValues(u"User_Name", value); break;
        case u'P': opts->SetDefaultScriptPath(value); break;
        case u'T': opts->SetDefaultDataPath(value); break;
        default: break;
      }
    } else {
      return false;
    }
  }
  // The switch wins over the environment; the variable goes either way.
  String fromEnv;
  if (PasswordFromEnvironment(fromEnv) && !hasPassword) {
    password = fromEnv;
    hasPassword = true;
  }
  if (hasPassword) AConn.GetParams()->SetValues(u"Password", password);
  return true;
}

// Waits for SIGINT and SIGTERM in a thread of its own and stops the script's run from there.
// The handler only passes the signal's number on through a pipe. A console read that the signal
// interrupts ends as at the end of the input.
class TQXSignalWaiter {
 public:
  explicit TQXSignalWaiter(TQXScript& AScript) : FScript(AScript) {
    if (pipe2(FPipe, O_CLOEXEC) != 0) RaiseLastOSError();
    GPipeWrite = FPipe[1];
    struct sigaction sa {};
    sa.sa_handler = Handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    FThread = std::thread([this] { Wait(); });
  }
  ~TQXSignalWaiter() {
    const unsigned char stop = 0;
    while (write(FPipe[1], &stop, 1) < 0 && errno == EINTR) {
    }
    FThread.join();
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    GPipeWrite = -1;
    close(FPipe[0]);
    close(FPipe[1]);
  }
  TQXSignalWaiter(const TQXSignalWaiter&) = delete;
  TQXSignalWaiter& operator=(const TQXSignalWaiter&) = delete;

  bool GetSignalled() const { return GStopRequested != 0; }
  // The run is over: no abort is repeated after this.
  void RunEnded() { FRunEnded.store(true); }

 private:
  static void Handler(int ASignal) {
    const int saved = errno;
    const unsigned char sig = static_cast<unsigned char>(ASignal);
    GStopRequested = 1;
    if (GPipeWrite >= 0) (void)!write(GPipeWrite, &sig, 1);
    errno = saved;
  }
  void Wait() {
    // The signals go to the other threads, so a console read of the main thread is interrupted.
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, SIGINT);
    sigaddset(&own, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &own, nullptr);
    for (;;) {
      // Once signalled, the abort is repeated until the run has ended: one that comes between a
      // statement's start and the engine's call into the database would otherwise be lost.
      pollfd p{FPipe[0], POLLIN, 0};
      const bool repeat = GStopRequested && !FRunEnded.load();
      const int ready = poll(&p, 1, repeat ? C_AbortRepeatMs : -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        FScript.AbortJob(false);
        continue;
      }
      unsigned char sig = 0;
      const ssize_t n = read(FPipe[0], &sig, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || sig == 0) return;
      FScript.AbortJob(false);
    }
  }

  static constexpr int C_AbortRepeatMs = 100;
  static inline volatile sig_atomic_t GPipeWrite = -1;
  TQXScript& FScript;
  int FPipe[2] = {-1, -1};
  std::atomic<bool> FRunEnded{false};
  std::thread FThread;
};

int Run(int argc, char** argv) {
  TQXConnEnv env;
  TQXScript script;
  script.OnConsolePut = [&env](TQXScript* AEngine, const String& AMsg, TQXScriptOuputKind AKind) {
    env.DoConsolePut(AEngine, AMsg, AKind);
  };
  script.OnPause = [&env](TQXScript* AEngine, const String& AText) { env.DoPause(AEngine, AText); };
  script.OnCommandFailed = [&env](TQXScript*, const String& AFileName, int32_t ALine, const Exception& AError) {
    env.DoCommandFailed(AFileName, ALine, AError);
  };
  TStrings* lines = script.GetSQLScripts()->Add()->GetSQL();
  TQXConnection conn;
  conn.SetLoginPrompt(false);
  script.SetConnection(&conn);

  int exitCode = 0;
  TQXSignalWaiter waiter(script);
  try {
    if (!ApplyCommandLine(argc, argv, script, conn, lines)) {
      Usage();
      return 1;
    }
    if (conn.GetLoginPrompt())
      conn.OnLogin = [](TQXCustomConnection*, IQXStanConnectionDef* ADef) { ConsoleLogin(ADef); };
    if (lines->GetCount() == 0) {
      // The script is standard input, read as the run goes: each command runs once its text has
      // come. Its encoding is the file encoding's, or what a leading byte-order mark tells.
      env.ScriptFromInput = true;
      script.OnGetText = [](TQXScript* AEngine, const String& AName, TQXScriptTextMode AMode, TQXTextFile*& AText) {
        if (AMode != TQXScriptTextMode::smRead || !AName.empty()) return;
        TQXScriptOptions* opts = AEngine->GetScriptOptions();
        AText = new TQXTextFile(new TQXConsoleInputStream(STDIN_FILENO), true, true, false, opts->GetFileEncoding(),
                                opts->GetFileEndOfLine());
      };
    } else {
      // Standard input is free for the answers only when the script did not come from there.
      script.OnConsoleGet = [&env](TQXScript* AEngine, const String& APrompt, String& AResult) {
        env.DoConsoleGet(AEngine, APrompt, AResult);
      };
    }
    if (!waiter.GetSignalled()) conn.Open();
    if (waiter.GetSignalled()) {
      exitCode = 1;
    } else if (conn.GetConnected()) {
      script.ExecuteAll();
      waiter.RunEnded();
      script.CloseSpool();
      if (waiter.GetSignalled()) {
        // What the script left uncommitted goes; nothing is committed on the way out.
        if (conn.GetInTransaction()) conn.Rollback();
        WriteLn(u"ERROR: Stopped by a signal; uncommitted work is rolled back");
        exitCode = 1;
      } else {
        WriteLn(u"Done.");
        if (script.GetTotalErrors() > 0) exitCode = 1;
      }
    } else {
      WriteLn(u"ERROR: Not connected: the connection could not be opened");
      exitCode = 1;
    }
  } catch (const Exception& e) {
    WriteLn(u"ERROR: " + e.GetMessage());
    exitCode = 1;
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  static TQXConsoleGUIHook hook;
  QXSetGUIHook(&hook);
  // Every driver of the build, placed for the whole run.
  TQXExecutorDrivers drivers;
  const int exitCode = Run(argc, argv);
  QXSetGUIHook(nullptr);
  return exitCode;
}
