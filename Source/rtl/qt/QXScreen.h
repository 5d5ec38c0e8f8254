// The screen: the application-wide cursor with the class library's cursor codes, the active form
// and the list of forms. The cursor is Qt's override cursor, of which the screen keeps at most
// one: setting a cursor over another one replaces it, and crDefault takes it away.
#pragma once

#include <QList>

class QWidget;

namespace Quonix {

constexpr int crDefault = 0;
constexpr int crHourGlass = -11;
constexpr int crSQLWait = -17;
constexpr int crAppStart = -19;

class QXScreen {
 public:
  // The code last set, or crDefault when no override cursor is in place (none set, or someone
  // took it away).
  static int GetCursor();
  // The hour glass shows Qt's wait cursor, the SQL wait and application start its busy cursor;
  // other codes show the arrow. Does nothing without an application.
  static void SetCursor(int ACursor);
  // The window with the keyboard focus, or nil.
  static QWidget* ActiveForm();
  // Every top-level window.
  static QList<QWidget*> Forms();
};

}  // namespace Quonix
