#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include "QXQuickTest_fixture.h"

namespace QuonixTest {

QString QXScreenshot(QQuickWindow* AWindow, const QString& AName) {
  QDir dir(QStringLiteral(QX_SCREENSHOT_DIR));
  dir.mkpath(QStringLiteral("."));
  const QString path = dir.filePath(AName + QStringLiteral(".png"));
  EXPECT_TRUE(AWindow->grabWindow().save(path)) << "cannot write " << path.toStdString();
  return path;
}

void QXAnswerNextQuickModal(std::function<void(QQuickWindow* AModal)> AAnswer) {
  auto* timer = new QTimer(qApp);
  auto* elapsed = new QElapsedTimer();
  elapsed->start();
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, elapsed, AAnswer] {
    auto* modal = qobject_cast<QQuickWindow*>(QGuiApplication::modalWindow());
    const bool ready = modal && modal->isExposed();
    if (!ready && elapsed->elapsed() < 10000) return;
    timer->stop();
    timer->deleteLater();
    delete elapsed;
    if (ready)
      AAnswer(modal);
    else
      ADD_FAILURE() << "no modal Quick window came within 10 s";
  });
  timer->start();
}

QPoint QXItemCentre(QQuickItem* AItem) {
  return AItem->mapToScene(QPointF(AItem->width() / 2, AItem->height() / 2)).toPoint();
}

void QXClickItem(QQuickItem* AItem) {
  ASSERT_NE(AItem, nullptr);
  QTest::mouseClick(AItem->window(), Qt::LeftButton, Qt::NoModifier, QXItemCentre(AItem));
}

}  // namespace QuonixTest
