#include "QXApplication.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <stdexcept>
#include <thread>

#include "QXGuiTest_fixture.h"
#include "RtlString.h"
#include "RtlThread.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Records what reaches the platform's handler chain while it lives.
class TChainRecorder {
 public:
  TChainRecorder()
      : FPrevious(SetApplicationExceptionHandler([this](const Exception& E) { FMessages.push_back(E.GetMessage()); })) {}
  ~TChainRecorder() { SetApplicationExceptionHandler(FPrevious); }
  std::vector<String> FMessages;

 private:
  TApplicationExceptionHandler FPrevious;
};

}  // namespace

namespace {

// An object whose own event handler fails: the case notify() is there for.
class TFailingReceiver : public QObject {
 protected:
  bool event(QEvent* AEvent) override {
    if (AEvent->type() == QEvent::User) throw Exception(u"handler failed");
    return QObject::event(AEvent);
  }
};

}  // namespace

TEST(QXApplication, WhatASlotOrHandlerThrowsReachesTheHandlerChainAndTheProgramGoesOn) {
  // Each way an exception leaves code that Qt called: a guarded slot of a click, a foreign
  // exception type, the silent abort (which shows nothing), and, caught by notify(), a queued
  // call and an event handler.
  TFailingReceiver receiver;
  QPushButton button(QStringLiteral("Go"));
  button.show();
  struct Case {
    const char* FName;
    std::function<void()> FRun;
    const char16_t* FMessage;  // nullptr: nothing reaches the chain
  };
  auto click = [&](std::function<void()> AThrow) {
    auto connection = QObject::connect(&button, &QPushButton::clicked, QXGuarded(AThrow));
    QTest::mouseClick(&button, Qt::LeftButton);
    QObject::disconnect(connection);
  };
  const Case cases[] = {
      {"slot", [&] { click([] { throw Exception(u"slot failed"); }); }, u"slot failed"},
      {"std exception", [&] { click([] { throw std::runtime_error("plain failure"); }); }, u"plain failure"},
      {"abort", [&] { click([] { Abort(); }); }, nullptr},
      {"queued call",
       [&] {
         QMetaObject::invokeMethod(&button, [] { throw Exception(u"queued failed"); }, Qt::QueuedConnection);
         QCoreApplication::processEvents();
       },
       u"queued failed"},
      {"event handler",
       [&] {
         QEvent event(QEvent::User);
         EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &event));
       },
       u"handler failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FName);
    TChainRecorder chain;
    c.FRun();
    if (c.FMessage)
      EXPECT_EQ(chain.FMessages, std::vector<String>{c.FMessage});
    else
      EXPECT_TRUE(chain.FMessages.empty());
  }
  // The button still works after the failures; a slot takes the signal's arguments it wants.
  int clicks = 0;
  bool checked = true;
  QObject::connect(&button, &QPushButton::clicked, QXGuarded([&] { ++clicks; }));
  QObject::connect(&button, &QPushButton::clicked, QXGuarded([&](bool AChecked) { checked = AChecked; }));
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(checked);
}

TEST(QXApplication, OnExceptionTakesThePlaceOfTheChainWhileSet) {
  QXApplication* app = QXApplication::Instance();
  ASSERT_NE(app, nullptr);
  TChainRecorder chain;
  std::vector<String> seen;
  app->SetOnException([&](const Exception& E) { seen.push_back(E.GetMessage()); });
  QPushButton button;
  QObject::connect(&button, &QPushButton::clicked, QXGuarded([] { throw Exception(u"to the event"); }));
  QTest::mouseClick(&button, Qt::LeftButton);
  app->SetOnException(nullptr);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(seen, std::vector<String>{u"to the event"});
  EXPECT_EQ(chain.FMessages, std::vector<String>{u"to the event"});
}

TEST(QXApplication, ACallSynchronizedFromAWorkerRunsInTheMainThreadFromTheEventLoop) {
  std::atomic<bool> done{false};
  TThreadID ranIn = 0;
  std::thread worker([&] {
    TThread::Synchronize(nullptr, [&] { ranIn = GetCurrentThreadId(); });
    done = true;
  });
  // Only the event loop runs here: the worker's call arrives through the posted wake-up.
  EXPECT_TRUE(QXWaitFor([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(ranIn, MainThreadID());
}

namespace {
std::vector<bool> GStartupCalls;
void RecordStartup(bool AStarting) { GStartupCalls.push_back(AStarting); }
}  // namespace

TEST(QXApplication, AStartupHandlerAddedOrRemovedWhileTheApplicationRunsRunsAtOnce) {
  GStartupCalls.clear();
  QXApplication::AddStartupHandler(&RecordStartup);
  QXApplication::AddStartupHandler(&RecordStartup);  // once only
  QXApplication::RemoveStartupHandler(&RecordStartup);
  QXApplication::RemoveStartupHandler(&RecordStartup);
  EXPECT_EQ(GStartupCalls, (std::vector<bool>{true, false}));
}

TEST(QXApplication, TheApplicationRunsUntilItTakesAQuitRequest) {
  QXApplication* app = QXApplication::Instance();
  ASSERT_TRUE(QXApplication::IsRunning());
  app->Terminate();
  EXPECT_TRUE(QXApplication::IsRunning());  // only posted so far
  // A filter that takes the request first (as a dialog's pump does) leaves the application running.
  struct TTaker : QObject {
    bool eventFilter(QObject* AReceiver, QEvent* AEvent) override {
      return AEvent->type() == QEvent::Quit && AReceiver == qApp;
    }
  } taker;
  app->installEventFilter(&taker);
  QCoreApplication::processEvents();
  app->removeEventFilter(&taker);
  EXPECT_TRUE(QXApplication::IsRunning());
  EXPECT_FALSE(app->Terminated());
}
