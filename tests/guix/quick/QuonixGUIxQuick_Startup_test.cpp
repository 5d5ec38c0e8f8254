// The Quick dialogs library in a Quick program: its hook serves the "FMX" family, so a request
// without a provider finds the Quick implementations registered after the forms ones.
#include <gtest/gtest.h>

#include "QXGuiApplication.h"
#include "uQXGUIxFMXWait.h"
#include "uQXGUIxIntf.h"
#include "uQXStanFactory.h"
#include "uQXStanUtil.h"

using namespace Quonix;

namespace {

TEST(QuickRegistrations, AnEmptyProviderResolvesTheQuickFamilyInAQuickProgram) {
  ASSERT_NE(QXGuiApplication::Instance(), nullptr);
  EXPECT_EQ(QXGetGUIHook()->GetProvider(), u"FMX");
  EXPECT_EQ(FQXGUIxProvider, u"FMX");
  EXPECT_FALSE(QXGUIxSilent());
  IPtr<IQXGUIxWaitCursor> cursor;
  QXCreateInterface(cursor, true, u"");
  ASSERT_TRUE(cursor);
  EXPECT_NE(dynamic_cast<TQXGUIxFMXWaitCursorImpl*>(cursor.Get()), nullptr);
  // The forms family stays reachable by its name.
  IPtr<IQXGUIxWaitCursor> forms;
  QXCreateInterface(forms, true, u"Forms");
  ASSERT_TRUE(forms);
  EXPECT_EQ(dynamic_cast<TQXGUIxFMXWaitCursorImpl*>(forms.Get()), nullptr);
  // The timer pool's GUI check answers for the Quick application.
  ASSERT_NE(GCheckGuiRunning.load(), nullptr);
  EXPECT_TRUE(GCheckGuiRunning.load()());
}

}  // namespace
