#include "RtlOS.h"

#include <gtest/gtest.h>

#include <cmath>

#include "RtlClock.h"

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
