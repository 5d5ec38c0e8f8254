// The Quick dialogs library in a Quick program: its hook serves the "FMX" family, so a request
// without a provider finds the Quick implementations registered after the forms ones; and the
// Quick application routes what a receiver or a slot throws as the widget application does.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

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

// A receiver whose events fail.
class TFailingReceiver : public QObject {
 protected:
  bool event(QEvent* AEvent) override {
    if (AEvent->type() == QEvent::User) throw Exception(u"failed in an event");
    return QObject::event(AEvent);
  }
};

TEST(QuickApplication, WhatAReceiverOrASlotThrowsGoesToTheExceptionEvent) {
  QXGuiApplication* app = QXGuiApplication::Instance();
  std::vector<String> handled;
  app->SetOnException([&](const Exception& E) { handled.push_back(E.GetMessage()); });
  TFailingReceiver receiver;
  QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
  QTimer::singleShot(0, &receiver, QXGuarded([] { throw Exception(u"failed in a slot"); }));
  QTimer::singleShot(0, &receiver, QXGuarded([] { throw EAbort(u"silent"); }));
  for (int i = 0; i < 20 && handled.size() < 2; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  app->SetOnException(nullptr);
  EXPECT_EQ(handled, (std::vector<String>{u"failed in an event", u"failed in a slot"}));
  EXPECT_TRUE(QXGuiApplication::IsRunning());
}

}  // namespace
