/*
 * Checks that shortcut numbers turn into Qt key sequences, and that an action list runs its update
 * handlers after a command and from a 200 ms timer. The second test takes one action through
 * trigger(), the timer and a key press, with canSave as the state its update handler copies into
 * the action. Its steps build on each other, since executed counts on to the end.
 */
#include "QXActions.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QWidget>

#include "QXGuiTest_fixture.h"
#include "RtlString.h"

using namespace Quonix;
using namespace QuonixTest;

TEST(QXShortCutToKeySequence, TheClassLibraryNumbersBecomeKeySequences) {
  struct Case {
    int FShortCut;
    const char* FKeys;  // in Qt's portable text
  };
  // 16467 is 0x4053: 0x4000 for Ctrl plus 0x53, the code of S.
  const Case cases[] = {
      {16467, "Ctrl+S"},
      {scCtrl | scShift | 0x2E, "Ctrl+Shift+Del"},
      {0x74, "F5"},
      {scAlt | 0x73, "Alt+F4"},
      {scCtrl | 0x0D, "Ctrl+Return"},
      {scShift | 0x2D, "Shift+Ins"},
      {0x1B, "Esc"},
      {scCtrl | 0x62, "Ctrl+2"},  // the number pad's 2
      {0x26, "Up"},
      {0, ""},
      {scCtrl | 0xFF, ""},  // no such key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FShortCut);
    EXPECT_EQ(QXShortCutToKeySequence(c.FShortCut).toString(QKeySequence::PortableText).toStdString(), c.FKeys);
  }
}

TEST(QXActionList, ExecutingAnActionAndTheTimerBothRunTheUpdateHandlers) {
  QWidget window;
  auto* list = new QXActionList(&window);
  EXPECT_EQ(list->GetUpdateTimer()->interval(), 200);
  int executed = 0;
  bool canSave = false;
  QAction* save = list->Add(
      u"&Save", 16467, [&](QAction*) { ++executed; }, [&](QAction* AAction) { AAction->setEnabled(canSave); },
      u"Save the script");
  EXPECT_EQ(save->toolTip().toStdString(), "Save the script");
  canSave = true;
  save->trigger();  // enabled until the first update
  EXPECT_EQ(executed, 1);
  EXPECT_TRUE(save->isEnabled());
  canSave = false;
  save->trigger();
  EXPECT_FALSE(save->isEnabled());  // updated right after the command
  canSave = true;
  EXPECT_TRUE(QXWaitFor([&] { return save->isEnabled(); }));  // and by the timer
  // The shortcut reaches the action through its window.
  window.addAction(save);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // The two trigger() calls made executed 2, so this press makes it 3. The action must be enabled
  // again by now, because a disabled one ignores its shortcut.
  QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(executed, 3);
}
