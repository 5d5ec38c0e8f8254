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

TEST(QXApplication, WhatAHandlerOrSlotThrowsReachesTheHandlerChainAndTheProgramGoesOn) {
  // Each way an exception leaves code that Qt called: a slot of a click, a queued call, a
  // foreign exception type, and the silent abort, which shows nothing.
  struct Case {
    const char* FName;
    std::function<void()> FThrow;
    bool FQueued;
    const char16_t* FMessage;  // nullptr: nothing reaches the chain
  };
  const Case cases[] = {
      {"slot", [] { throw Exception(u"slot failed"); }, false, u"slot failed"},
      {"queued call", [] { throw Exception(u"queued failed"); }, true, u"queued failed"},
      {"std exception", [] { throw std::runtime_error("plain failure"); }, false, u"plain failure"},
      {"abort", [] { Abort(); }, false, nullptr},
  };
  QPushButton button(QStringLiteral("Go"));
  button.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FName);
    TChainRecorder chain;
    if (c.FQueued) {
      QMetaObject::invokeMethod(&button, c.FThrow, Qt::QueuedConnection);
      QCoreApplication::processEvents();
    } else {
      auto connection = QObject::connect(&button, &QPushButton::clicked, c.FThrow);
      QTest::mouseClick(&button, Qt::LeftButton);
      QObject::disconnect(connection);
    }
    if (c.FMessage)
      EXPECT_EQ(chain.FMessages, std::vector<String>{c.FMessage});
    else
      EXPECT_TRUE(chain.FMessages.empty());
  }
  // The button still works after the failures.
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

TEST(QXApplication, OnExceptionTakesThePlaceOfTheChainWhileSet) {
  QXApplication* app = QXApplication::Instance();
  ASSERT_NE(app, nullptr);
  TChainRecorder chain;
  std::vector<String> seen;
  app->SetOnException([&](const Exception& E) { seen.push_back(E.GetMessage()); });
  QPushButton button;
  QObject::connect(&button, &QPushButton::clicked, [] { throw Exception(u"to the event"); });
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
