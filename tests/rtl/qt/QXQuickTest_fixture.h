// What the tests of the Quick windows add to those of the widget windows (QXGuiTest_fixture.h):
// pictures of Quick windows, answers to their modal runs, and input driven into their items.
#pragma once

#include <QPoint>
#include <functional>

#include "QXGuiTest_fixture.h"

class QQuickItem;
class QQuickWindow;
class QWindow;

namespace QuonixTest {

// Writes the window's picture (grabWindow) to <build>/screenshots/<AName>.png; answers the path.
QString QXScreenshot(QQuickWindow* AWindow, const QString& AName);

// Once a modal Quick window is exposed (looked for every 20 ms, for at most 10 s; a test failure
// when none comes), runs AAnswer with it from a timer, so a test can call what runs a nested
// event loop.
void QXAnswerNextQuickModal(std::function<void(QQuickWindow* AModal)> AAnswer);

// A mouse click in the middle of the item, as a user's, on the item's window.
void QXClickItem(QQuickItem* AItem);
// The item's middle in its window's coordinates.
QPoint QXItemCentre(QQuickItem* AItem);

}  // namespace QuonixTest
