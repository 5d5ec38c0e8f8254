// The end of a process that traced to a file: the library finishes the trace file and lists it.
// The traced program runs as a child process, so that its end is a real process end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "uQXMoniFlatFile.h"
#include "uQXMoniTest_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Traces through the process's flat-file client and ends the process with tracing still on,
// holding the client to the end or leaving it to the factory alone.
[[noreturn]] void TracingProgram(const String& AFileName, const String& AErrorFile, bool AKeepClient) {
  const int err = ::open(Utf8Encode(AErrorFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(err, 2);
  IPtr<IQXMoniFlatFileClient> client;
  QXCreateInterface(client);
  client->SetFileName(AFileName);
  client->SetFileColumns({TQXTraceFileColumn::tiMsgText});
  client->SetTracing(true);
  client->Notify(TQXMoniEventKind::ekConnConnect, TQXMoniEventStep::esProgress, nullptr, u"last words", {});
  const int status = client->GetTracing() ? 0 : 3;
  if (!AKeepClient) client = nullptr;
  std::exit(status);
}

// Runs the program as a child and checks its trace file and what it showed at its end.
void RunTracingProgram(bool AKeepClient) {
  TTempDir dir;
  const String name = dir.Path("end.txt"), errors = dir.Path("stderr.txt");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) TracingProgram(name, errors, AKeepClient);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadTraceFile(name).Lines,
            (std::vector<String>{u"--- new start of Quonix Trace ---", u"-=#!!! Quonix Tracer started !!!#=-",
                                 u" . last words", u"-=#!!! Quonix Tracer stopped !!!#=-"}));
  // Without a GUI the message box goes to standard error.
  EXPECT_EQ(QXMoniFlatFileTraceFilesText({name}), u"Quonix produced following application trace files:\r\n" + name +
                                                      u"\r\n\r\nPress OK to close application.");
  EXPECT_EQ(ReadBytes(errors),
            "Quonix MonitorBy=FlatFile: " + Utf8Encode(QXMoniFlatFileTraceFilesText({name})) + "\n");
}

TEST(MoniFlatFileProcessEnd, FinishesAndListsTheTraceFiles) {
  for (bool keepClient : {true, false}) {
    SCOPED_TRACE(keepClient ? "client held to the end" : "client left to the factory");
    RunTracingProgram(keepClient);
  }
}

}  // namespace
