// Drags in the query builder's diagram, as a user makes them: a real drag cannot run offscreen, so
// a drop is sent as the drag's entry, move and drop; a field is dragged from its row.
#pragma once

#include <QApplication>
#include <QDropEvent>
#include <QTest>

#include "uQXGUIxFormsQBldrCtrls.h"

namespace QuonixTest {

// Entry, move and drop, as a drag from ASource brings them; answers whether the drop was taken.
inline bool QBldrDrop(QWidget* ASource, QWidget* ATarget, QPoint APoint) {
  Quonix::TQXGUIxFormsQBldrDragData data(ASource);
  QDragEnterEvent enter(APoint, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ATarget, &enter);
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(APoint, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ATarget, &move);
  QDropEvent drop(APoint, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ATarget, &drop);
  return drop.isAccepted();
}

// A point on row ARow of a table window's field list, right of its check box.
inline QPoint QBldrRowPoint(Quonix::TQXGUIxFormsQBldrFields* AList, int ARow) {
  QRect r = AList->visualItemRect(AList->item(ARow));
  return QPoint(r.left() + 40, r.center().y());
}

// Drags row AFrom of one table's list onto row ATo of another's (or the same).
inline void QBldrDragField(Quonix::TQXGUIxFormsQBldrTable* AFrom, int AFromRow, Quonix::TQXGUIxFormsQBldrTable* ATo,
                           int AToRow) {
  Quonix::TQXGUIxFormsQBldrFields* source = AFrom->GetFields();
  QTest::mouseClick(source->viewport(), Qt::LeftButton, {}, QBldrRowPoint(source, AFromRow));
  Quonix::TQXGUIxFormsQBldrFields* target = ATo->GetFields();
  QBldrDrop(source, target->viewport(), QBldrRowPoint(target, AToRow));
}

}  // namespace QuonixTest
