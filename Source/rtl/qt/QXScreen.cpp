/*
 * Maps the library's cursor codes to Qt's override cursor and takes the form queries from
 * QApplication. Qt stacks override cursors, so the setter changes the one in place instead of
 * pushing a second, which a single restore would not remove.
 */
#include "QXScreen.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

namespace Quonix {

namespace {

// Main thread only, like every cursor call of Qt.
int GCursor = crDefault;

Qt::CursorShape ShapeOf(int ACursor) {
  switch (ACursor) {
    case crHourGlass:
      return Qt::WaitCursor;
    case crSQLWait:
    case crAppStart:
      return Qt::BusyCursor;
    default:
      return Qt::ArrowCursor;
  }
}

}  // namespace

int QXScreen::GetCursor() { return QGuiApplication::overrideCursor() ? GCursor : crDefault; }

void QXScreen::SetCursor(int ACursor) {
  if (!QCoreApplication::instance()) return;
  if (ACursor == crDefault) {
    if (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  } else if (QGuiApplication::overrideCursor()) {
    QGuiApplication::changeOverrideCursor(QCursor(ShapeOf(ACursor)));
  } else {
    QGuiApplication::setOverrideCursor(QCursor(ShapeOf(ACursor)));
  }
  // Keeps the code itself, since several codes share a shape and GetCursor could not tell them
  // apart.
  GCursor = ACursor;
}

QWidget* QXScreen::ActiveForm() { return QApplication::activeWindow(); }

QList<QWidget*> QXScreen::Forms() { return QApplication::topLevelWidgets(); }

}  // namespace Quonix
