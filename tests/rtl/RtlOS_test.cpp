#include "RtlOS.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "RtlClock.h"
#include "RtlExcept.h"
#include "RtlString.h"

using namespace Quonix;

TEST(Process, CommandLineIsReadFromTheKernelAndReplaceable) {
  // The test program was started with arguments by the test driver; the kernel's copy is found
  // without RtlInitialize having seen argv.
  EXPECT_FALSE(ParamStr(0).empty());
  const int n = ParamCount();
  std::vector<String> saved;
  for (int i = 0; i <= n; ++i) saved.push_back(ParamStr(i));

  SetCommandLine({u"prog", u"-a", u"b"});
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(2), u"b");
  EXPECT_EQ(ParamStr(3), u"");
  EXPECT_EQ(ParamStr(-1), u"");
  SetCommandLine(saved);
}

TEST(Clock, TickSourceCanBeReplacedAndRestored) {
  static uint64_t fake = 0x1'0000'0005ull;  // beyond 32 bits: the tick never wraps
  auto prev = SetTickSourceForTesting([] { return fake; });
  EXPECT_EQ(GetTickCount64Ms(), 0x1'0000'0005ull);
  SetTickSourceForTesting(prev);
  const uint64_t a = GetTickCount64Ms(), b = GetTickCount64Ms();
  EXPECT_LE(a, b);
}

namespace {

// A private folder for files made by a test, removed at its end.
struct TScratchDir {
  TScratchDir() {
    char tmpl[] = "/tmp/qxosXXXXXX";
    FPath = mkdtemp(tmpl);
  }
  ~TScratchDir() { std::system(("rm -rf '" + FPath + "'").c_str()); }
  std::string File(const std::string& AName, const std::string& AText, mode_t AMode) const {
    const std::string path = FPath + "/" + AName;
    std::ofstream(path) << AText;
    chmod(path.c_str(), AMode);
    return path;
  }
  bool Exists(const std::string& AName) const { return access((FPath + "/" + AName).c_str(), F_OK) == 0; }
  std::string FPath;
};

}  // namespace

TEST(Process, AProgramIsStartedAsItsFileWithoutShellOrArguments) {
  TScratchDir dir;
  // A shell would read the name as two commands; the program notes how many arguments it got.
  const std::string program = dir.File("prog; touch INJECTED", "#!/bin/sh\necho $# > \"$(dirname \"$0\")/ran.tmp\"\n"
                                       "mv \"$(dirname \"$0\")/ran.tmp\" \"$(dirname \"$0\")/ran\"\n", 0700);
  const std::string notes = dir.File("notes.txt", "text\n", 0600);
  EXPECT_TRUE(IsExecutableFile(Utf8ToString(program)));
  EXPECT_FALSE(IsExecutableFile(Utf8ToString(notes)));
  EXPECT_FALSE(IsExecutableFile(Utf8ToString(dir.FPath)));
  EXPECT_FALSE(IsExecutableFile(Utf8ToString(dir.FPath + "/missing")));

  StartProgram(Utf8ToString(program));
  for (int i = 0; i < 200 && !dir.Exists("ran"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(dir.Exists("ran"));
  std::ifstream ran(dir.FPath + "/ran");
  std::string count;
  ran >> count;
  EXPECT_EQ(count, "0");
  EXPECT_FALSE(dir.Exists("INJECTED"));

  // Neither a missing file nor one that may not be run is started.
  EXPECT_THROW(StartProgram(Utf8ToString(dir.FPath + "/missing")), EOSError);
  EXPECT_THROW(StartProgram(Utf8ToString(notes)), EOSError);
}
