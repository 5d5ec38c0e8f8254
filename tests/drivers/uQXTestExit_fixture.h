// A process that ends the way a program does that returns from main with its connections open and
// its manager never closed: the ends of the statics (the manager's, the driver libraries') run
// after main, in the order the runtime picks, and must leave the process with its own exit code.
// One body for every driver: each driver's tests hand it what opens their connections.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace QuonixTest {

// Runs AOpen in a child process of this test, which then exits with code 0 without closing
// anything: the child must end with that code, not a signal.
inline void QXExpectCleanExitWithOpenConnections(const std::function<void()>& AOpen) {
  // The child starts this test afresh: no fork of a process with the tests' threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child leaves its connections open on purpose, so under the leak checker what it never
  // freed is no leak to report: the child (started afresh) reads the checker's options anew.
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string saved = options ? options : "";
  const bool hadOptions = options != nullptr;
  ::setenv("ASAN_OPTIONS", (saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0").c_str(), 1);
  EXPECT_EXIT(
      {
        AOpen();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  if (hadOptions) {
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
}

}  // namespace QuonixTest
