// The executor run as a child process: its standard streams on pipes, its environment of the
// test's choosing, and a folder of its own with a definitions file and a SQLite database that the
// test writes; everything goes at the end.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace QuonixTest {

// The whole content of a file (empty when it cannot be read).
std::string QXReadAll(const std::string& AFile);

// The rows of the first result set in a spool file or the program's output: the lines between the
// rule under the column heads and the blank line after the rows, cut into cells at the blanks.
std::vector<std::vector<std::string>> QXSpooledRows(const std::string& AText);

// One run of the program. Start it, talk to it, then Finish for the exit code.
class TExecutorProcess {
 public:
  // The child's environment is the test's, without the password variable, plus AEnv; it starts in
  // ADir when one is named.
  // With ATerminal, standard input is a pseudo-terminal: Write types on it.
  TExecutorProcess(const std::vector<std::string>& AArgs, const std::map<std::string, std::string>& AEnv = {},
                   const std::string& ADir = std::string(), bool ATerminal = false);
  ~TExecutorProcess();
  TExecutorProcess(const TExecutorProcess&) = delete;
  TExecutorProcess& operator=(const TExecutorProcess&) = delete;

  int Pid() const { return FPid; }
  void Write(const std::string& AText);
  void CloseInput();
  // On a terminal: waits until the program has turned the terminal's echo off (true) or 60 s
  // pass; then what the terminal has shown so far (its echo of what was typed).
  bool WaitForEchoOff();
  std::string TerminalShown();
  // Reads standard output until the text appears (true) or the output ends or 60 s pass (false).
  bool WaitFor(const std::string& AText);
  // Reads the output to its end and answers the exit code (-1 when ended by a signal).
  int Finish();
  // Standard output, and standard error apart.
  const std::string& Output() const { return FOut; }
  const std::string& Errors() const { return FErr; }

 private:
  bool ReadSome(int ATimeoutMs);
  int FPid = -1;
  int FIn = -1, FOutFd = -1, FErrFd = -1;
  std::string FOut, FErr;
  bool FFinished = false;
  int FExitCode = -1;
};

class ExecutorTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A file in the test's folder with this text; answers its full name.
  std::string WriteFile(const std::string& AName, const std::string& AText);
  // A definition "Demo" of the SQLite driver over the test's database, with extra lines.
  void WriteDefinitions(const std::string& AExtra = std::string());
  // Runs the program to its end with the given input; answers the exit code, the output in AOut
  // (standard error in FLastErrors).
  int Run(const std::vector<std::string>& AArgs, std::string& AOut, const std::string& AInput = std::string(),
          const std::map<std::string, std::string>& AEnv = {}, const std::string& ADir = std::string());
  // The switches that name the test's definition.
  std::vector<std::string> Connect(std::vector<std::string> AMore = {}) const;
  // The values of the first column of a query, joined by ",", read through a connection of the
  // test's own.
  std::string Query(const std::string& ASQL) const;

  std::string FDir, FDefs, FDatabase;
  std::string FLastErrors;
};

}  // namespace QuonixTest
