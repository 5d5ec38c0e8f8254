// The main of the Quick dialogs' test program: the Quick application exists for the whole run.
// Without a platform named the windows are offscreen, and the scene is drawn in software, so the
// tests need neither a display nor a graphics driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "QXGuiApplication.h"

int main(int argc, char** argv) {
  bool platformNamed = std::getenv("QT_QPA_PLATFORM") != nullptr;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0) platformNamed = true;
  if (!platformNamed) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_QUICK_BACKEND", "software", 0);
  ::testing::InitGoogleTest(&argc, argv);
  Quonix::QXGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
