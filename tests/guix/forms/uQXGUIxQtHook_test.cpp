#include "uQXGUIxQtHook.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <thread>

#include "QXApplication.h"
#include "QXGuiTest_fixture.h"
#include "RtlString.h"
#include "uQXGUIxFormsWait.h"
#include "uQXGUIxManager.h"
#include "uQXStanAsync.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace QuonixTest;

TEST(GUIxQtHook, TheApplicationInstallsTheHookOfTheFormsFamily) {
  EXPECT_NE(dynamic_cast<TQXGUIxQtHook*>(QXGetGUIHook()), nullptr);
  EXPECT_EQ(FQXGUIxProvider, u"Forms");
  EXPECT_FALSE(QXGUIxSilent());
  bool silentInWorker = false;
  std::thread([&] { silentInWorker = QXGUIxSilent(); }).join();
  EXPECT_TRUE(silentInWorker);
}

TEST(GUIxQtHook, PumpingDropsTheInputItsFilterRefuses) {
  QPushButton button(QStringLiteral("Cancel"));
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  for (bool accept : {false, true}) {
    SCOPED_TRACE(accept);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    int asked = 0;
    // The click arrives while the hook pumps, as the user's would.
    QMetaObject::invokeMethod(&button, [&] { QTest::mouseClick(&button, Qt::LeftButton); }, Qt::QueuedConnection);
    EXPECT_FALSE(QXGetGUIHook()->ProcessMessages([&](const TQXGUIEvent& AEvent) {
      ++asked;
      EXPECT_EQ(AEvent.FReceiver != nullptr && AEvent.FEvent != nullptr, true);
      return accept;
    }));
    EXPECT_GT(asked, 0);
    EXPECT_EQ(clicked.count(), accept ? 1 : 0);
  }
  // Outside a pump nothing is filtered.
  QSignalSpy clicked(&button, &QPushButton::clicked);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
}

TEST(GUIxQtHook, MessagesAndFoldersGoThroughThePrompts) {
  TQXScriptedPrompts prompts;
  prompts.AnswerMessage(mrOk).AnswerMessage(mrOk).AnswerFolder(u"/data");
  EXPECT_EQ(QXGetGUIHook()->ShowMessage(u"Quonix", u"Done", false), mrOk);
  QXSystemMessage(u"Disk full", {}, true);
  EXPECT_EQ(QXBrowseForFolder(u"Scripts"), u"/data");
  EXPECT_EQ(prompts.GetAsked().front(), u"MessageDlg: Quonix: Done");
  EXPECT_EQ(prompts.GetAsked().size(), 3u);
}

namespace {

// An operation that runs until it is aborted.
class TEndlessOperation : public TInterfacedObject, public IQXStanAsyncOperation {
  QX_CLASS(TEndlessOperation, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanAsyncOperation)
 public:
  explicit TEndlessOperation(IQXStanAsyncExecutor* AExecutor) : FExecutor(AExecutor) {}
  void Execute() override {
    FExecutor->Launched();
    FAborted.WaitFor(60000);
  }
  void AbortJob() override {
    ++FAborts;
    FAborted.SetEvent();
  }
  bool AbortSupported() override { return true; }
  std::atomic<int> FAborts{0};

 private:
  IQXStanAsyncExecutor* FExecutor;
  TEvent FAborted{true, false};
};

// The cancel dialog of the wait: it takes every input while it shows.
class TCancelDialog : public TQXGUIxObject, public IQXGUIxAsyncExecuteDialog {
  QX_OBJECT_CLASS(TCancelDialog, TQXGUIxObject)
  QX_INTERFACES(TQXGUIxObject, IQXGUIxAsyncExecuteDialog)
 public:
  static inline int GShows = 0;
  static inline int GHides = 0;
  TNotifyEvent GetOnShow() override { return nullptr; }
  void SetOnShow(TNotifyEvent) override {}
  TNotifyEvent GetOnHide() override { return nullptr; }
  void SetOnHide(TNotifyEvent) override {}
  String GetCaption() override { return String(); }
  void SetCaption(const String&) override {}
  String GetPrompt() override { return String(); }
  void SetPrompt(const String&) override {}
  int GetShowDelay() override { return 0; }
  void SetShowDelay(int) override {}
  int GetHideDelay() override { return 0; }
  void SetHideDelay(int) override {}
  void Show(IQXStanAsyncExecutor*) override { ++GShows; }
  void Hide() override { ++GHides; }
  bool IsFormActive() override { return true; }
  bool IsFormMouseMessage(const TQXGUIEvent&) override { return true; }
};

// Takes the quit requests that reach the application, so the test process goes on.
class TQuitCatcher : public QObject {
 public:
  TQuitCatcher() { qApp->installEventFilter(this); }
  ~TQuitCatcher() override { qApp->removeEventFilter(this); }
  int FQuits = 0;

 protected:
  bool eventFilter(QObject* AReceiver, QEvent* AEvent) override {
    if (AEvent->type() != QEvent::Quit || AReceiver != qApp) return false;
    ++FQuits;
    return true;
  }
};

}  // namespace

TEST(GUIxQtHook, AQuitPostedDuringTheCancelDialogWaitIsAnsweredAndHandedBack) {
  TCancelDialog::GShows = TCancelDialog::GHides = 0;
  // The wait's dialog is the test's own: a provider of its own serves it, with the forms
  // family's wait cursor, in place of the forms family's dialog.
  const String provider = FQXGUIxProvider;
  FQXGUIxProvider = u"HookTest";
  auto* factory = new TQXMultyInstanceFactory(TCancelDialog::StaticClass(), IQXGUIxAsyncExecuteDialog::IID, u"HookTest");
  auto* cursors = new TQXSingletonFactory(TQXGUIxWaitCursorImpl::StaticClass(), IQXGUIxWaitCursor::IID, u"HookTest");
  IPtr<IQXStanAsyncExecutor> executor;
  QXCreateInterface(executor);
  IPtr<TEndlessOperation> operation(new TEndlessOperation(executor.Get()));
  executor->Setup(operation.Get(), TQXStanAsyncMode::amCancelDialog, TQXStanAsyncExecutor::CInfinite, nullptr, false);
  // The user closes the program while the operation runs.
  QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
  EXPECT_THROW(executor->Run(), EAbort);
  EXPECT_EQ(operation->FAborts.load(), 1);
  EXPECT_EQ(TCancelDialog::GShows, 1);
  EXPECT_EQ(TCancelDialog::GHides, 1);
  // The request went back to the application's event loop.
  {
    TQuitCatcher catcher;
    EXPECT_TRUE(QXWaitFor([&] { return catcher.FQuits == 1; }));
  }
  EXPECT_TRUE(TQXStanAsyncExecutor::WaitForWorkers(60000));
  // The run's wait cursor goes once its stop is due.
  EXPECT_TRUE(QXWaitFor([] { return QGuiApplication::overrideCursor() == nullptr; }));
  executor = nullptr;
  delete factory;
  delete cursors;
  FQXGUIxProvider = provider;
}
