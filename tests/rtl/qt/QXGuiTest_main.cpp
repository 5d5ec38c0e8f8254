// The main of every test program of windows: the application exists for the whole run, as in a
// program. Without a platform named (QT_QPA_PLATFORM or -platform) the windows are offscreen, so
// the tests, and listing them, need no display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "QXApplication.h"

int main(int argc, char** argv) {
  bool platformNamed = std::getenv("QT_QPA_PLATFORM") != nullptr;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0) platformNamed = true;
  if (!platformNamed) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  Quonix::QXApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
