/*
 * Helpers that drive Qt Quick windows from tests: one saves what a window shows, one answers a
 * modal window once it is on screen, and one clicks an item at its centre. Clicks go through the
 * item's own window, so the item must already belong to one.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "QXQuickTest_fixture.h"

namespace QuonixTest {

QString QXScreenshot(QQuickWindow* AWindow, const QString& AName) {
  const QString path = QXScreenshotPath(AName);
  EXPECT_TRUE(AWindow->grabWindow().save(path)) << "cannot write " << path.toStdString();
  return path;
}

void QXAnswerNextQuickModal(std::function<void(QQuickWindow* AModal)> AAnswer) {
  // Looked up anew on each call, so a window that opens later is still found; a modal window of
  // another type casts to null and doesn't count.
  const auto modal = [] { return qobject_cast<QQuickWindow*>(QGuiApplication::modalWindow()); };
  QXAnswerWhen([modal] { return modal() && modal()->isExposed(); }, [modal, AAnswer] { AAnswer(modal()); },
               "modal Quick window");
}

QPoint QXItemCentre(QQuickItem* AItem) {
  return AItem->mapToScene(QPointF(AItem->width() / 2, AItem->height() / 2)).toPoint();
}

void QXClickItem(QQuickItem* AItem) {
  ASSERT_NE(AItem, nullptr);
  QTest::mouseClick(AItem->window(), Qt::LeftButton, Qt::NoModifier, QXItemCentre(AItem));
}

}  // namespace QuonixTest
