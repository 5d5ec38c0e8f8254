/*
 * Checks that changing the cursor replaces one application-wide override cursor instead of piling
 * them up, and that the default takes it away.
 */
#include "QXScreen.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

using namespace Quonix;

TEST(QXScreen, TheCursorIsOneOverrideCursorAtMost) {
  struct Case {
    int FCursor;
    bool FOverride;
    Qt::CursorShape FShape;
  };
  // Four wait cursors in a row come before the first crDefault. Had each been pushed on Qt's
  // stack, that one reset would uncover the third and the check for no override would fail.
  const Case steps[] = {
      {crHourGlass, true, Qt::WaitCursor}, {crSQLWait, true, Qt::BusyCursor}, {crAppStart, true, Qt::BusyCursor},
      {crHourGlass, true, Qt::WaitCursor}, {crDefault, false, Qt::ArrowCursor}, {crDefault, false, Qt::ArrowCursor},
      {crSQLWait, true, Qt::BusyCursor},   {crDefault, false, Qt::ArrowCursor},
  };
  for (const Case& c : steps) {
    SCOPED_TRACE(c.FCursor);
    QXScreen::SetCursor(c.FCursor);
    EXPECT_EQ(QXScreen::GetCursor(), c.FCursor);
    // Stops the test on a mismatch, since the shape is read through this pointer.
    ASSERT_EQ(QGuiApplication::overrideCursor() != nullptr, c.FOverride);
    if (c.FOverride) {
      EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), c.FShape);
    }
  }
  // A cursor someone else took away reads as the default.
  QXScreen::SetCursor(crHourGlass);
  QGuiApplication::restoreOverrideCursor();
  EXPECT_EQ(QXScreen::GetCursor(), crDefault);
}
