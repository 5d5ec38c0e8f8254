// The "working" dialog: its delayed show and hide on the timer, the setters that make no form,
// silent mode, and the dialog in the executor's cancel-dialog wait over a real worker.
#include "uQXGUIxFormsfAsync.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "QXGuiTest_fixture.h"
#include "RtlSync.h"
#include "uQXStanAsync.h"
#include "uQXStanFactory.h"

#include "../uQXGUIxAsyncTestOperation_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

class FormsAsync : public testing::Test {
 protected:
  void SetUp() override {
    QXCreateInterface(FDialog);
    QXCreateInterface(FExecutor);
  }
  // The form is reached through a static getter and can outlive a test, so a pending or visible
  // one is hidden here, with the timer's handler called directly instead of waiting out the delay.
  // Silent mode is global and is reset for the same reason.
  void TearDown() override {
    if (TfrmQXGUIxFormsAsyncExecute* form = TQXGUIxFormsAsyncExecuteImpl::GetForm()) {
      form->Hide();
      form->tmrDelayTimer();
    }
    FQXGUIxSilentMode = false;
    FExecutor = nullptr;
    EXPECT_TRUE(TQXStanAsyncExecutor::WaitForWorkers(60000));
  }
  // An executor set up for the operation without running it, as the dialog's Show sees it.
  IQXStanAsyncExecutor* SetUpFor(bool AAbortable) {
    // The operation is kept in a member so that it outlives this call while the executor is set up
    // for it.
    FOperation = IPtr<TTimedOperation>(new TTimedOperation(FExecutor.Get(), 0, AAbortable));
    FExecutor->Setup(FOperation.Get(), TQXStanAsyncMode::amBlocking, TQXStanAsyncExecutor::CInfinite, nullptr, true);
    return FExecutor.Get();
  }

  IPtr<IQXGUIxAsyncExecuteDialog> FDialog;
  IPtr<IQXStanAsyncExecutor> FExecutor;
  IPtr<TTimedOperation> FOperation;
};

TEST_F(FormsAsync, TheTimerShowsOnlyWhatIsStillRequested) {
  // Show only arms the timer with the 200 ms delay; the form appears when the timer's handler
  // runs, which the test calls itself to stay independent of real time.
  FDialog->Show(SetUpFor(true));
  TfrmQXGUIxFormsAsyncExecute* form = TQXGUIxFormsAsyncExecuteImpl::GetForm();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->GetTimer()->isActive());
  EXPECT_EQ(form->GetTimer()->interval(), 200);
  // An operation over before the delay: the form never comes.
  FDialog->Hide();
  form->tmrDelayTimer();
  EXPECT_FALSE(form->isVisible());

  // Shown; a hide and a show within the delay leave it on screen without a flicker.
  FDialog->Show(FExecutor.Get());
  form->tmrDelayTimer();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->GetTimer()->isActive());
  int hides = 0;
  FDialog->SetOnHide([&](TObject*) { ++hides; });
  FDialog->Hide();
  // This Show cancels the hide still pending, so the next timer call finds nothing to change and
  // the hide handler is not called.
  FDialog->Show(FExecutor.Get());
  form->tmrDelayTimer();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(hides, 0);
  FDialog->Hide();
  form->tmrDelayTimer();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(hides, 1);
  // The handler refers to the local counter, so it is removed before the counter goes out of scope
  // and TearDown hides the form again.
  FDialog->SetOnHide(nullptr);
}

TEST_F(FormsAsync, SettersGivenNothingMakeNoFormAndSilentModeShowsNothing) {
  TQXGUIxFormsAsyncExecuteImpl::ApplicationStarts(false);  // the form goes, as with the application
  ASSERT_EQ(TQXGUIxFormsAsyncExecuteImpl::GetForm(), nullptr);
  FDialog->SetCaption(String());
  FDialog->SetPrompt(String());
  FDialog->SetShowDelay(0);
  FDialog->SetHideDelay(0);
  FDialog->SetOnShow(nullptr);
  FDialog->SetOnHide(nullptr);
  EXPECT_EQ(TQXGUIxFormsAsyncExecuteImpl::GetForm(), nullptr);
  EXPECT_FALSE(FDialog->IsFormActive());
  EXPECT_EQ(TQXGUIxFormsAsyncExecuteImpl::GetForm(), nullptr);
  // Reading a property does create the form, and it comes with its defaults: the delay is 200
  // although 0 was set above, since without a form that setter had no effect.
  EXPECT_EQ(FDialog->GetCaption(), u"Quonix Working");
  EXPECT_EQ(FDialog->GetPrompt(), u"Please wait, application is busy ...");
  EXPECT_EQ(FDialog->GetShowDelay(), 200);
  TfrmQXGUIxFormsAsyncExecute* form = TQXGUIxFormsAsyncExecuteImpl::GetForm();
  ASSERT_NE(form, nullptr);

  FQXGUIxSilentMode = true;
  FDialog->Show(SetUpFor(true));
  EXPECT_FALSE(form->GetTimer()->isActive());
  form->tmrDelayTimer();
  EXPECT_FALSE(form->isVisible());
  form->show();  // even a form on screen answers nothing while silent
  EXPECT_FALSE(FDialog->IsFormActive());
  EXPECT_FALSE(FDialog->IsFormMouseMessage(TQXGUIEvent{form, nullptr}));
  form->hide();
}

TEST_F(FormsAsync, TheCancelDialogWaitTakesInputOnlyOnTheDialog) {
  QWidget mainWindow;
  auto* button = new QPushButton(QStringLiteral("Other"), &mainWindow);
  mainWindow.resize(300, 200);
  mainWindow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
  QSignalSpy clicked(button, &QPushButton::clicked);
  QElapsedTimer elapsed;
  qint64 shownAt = -1;
  // The time is measured from the start of elapsed, just before Run, and -1 remains if the dialog
  // is never shown, which fails the lower bound below.
  FDialog->SetOnShow([&](TObject*) { shownAt = elapsed.elapsed(); });

  struct TCase {
    bool FAbortable;
    bool FAborted;
  };
  for (const TCase c : {TCase{true, true}, TCase{false, false}}) {
    SCOPED_TRACE(c.FAbortable);
    shownAt = -1;
    IPtr<TTimedOperation> operation(new TTimedOperation(FExecutor.Get(), 1000, c.FAbortable));
    FExecutor->Setup(operation.Get(), TQXStanAsyncMode::amCancelDialog, TQXStanAsyncExecutor::CInfinite, nullptr,
                     false);
    bool checked = false;
    // Run blocks this thread until the operation ends, so the checks are made from a timer that
    // fires inside its wait. It polls every 20 ms until the dialog is visible and then acts once.
    auto* probe = new QTimer();
    probe->setInterval(20);
    QObject::connect(probe, &QTimer::timeout, [&, probe] {
      TfrmQXGUIxFormsAsyncExecute* form = TQXGUIxFormsAsyncExecuteImpl::GetForm();
      if (checked || !form || !form->isVisible()) return;
      // Set before the input is sent, so that a further timeout arriving meanwhile returns at
      // once.
      checked = true;
      probe->stop();
      EXPECT_FALSE(mainWindow.isEnabled());
      EXPECT_EQ(form->findChild<QToolButton*>(QStringLiteral("btnCancel2"))->isVisibleTo(form), c.FAbortable);
      QTest::mouseClick(button, Qt::LeftButton);
      if (c.FAbortable) QXScreenshot(form, QStringLiteral("forms_async"));
      // For the abortable operation Escape ends the wait with EAbort; for the other it must have
      // no effect, and the operation runs its full 1000 ms.
      QTest::keyClick(form, Qt::Key_Escape);
    });
    probe->start();
    elapsed.start();
    if (c.FAborted)
      EXPECT_THROW(FExecutor->Run(), EAbort);
    else
      EXPECT_NO_THROW(FExecutor->Run());
    delete probe;
    EXPECT_TRUE(checked) << "the dialog came up";
    // A coarse Qt timer may fire up to 5% early, which for the 200 ms delay is 190 ms.
    EXPECT_GE(shownAt, 190) << "not before the show delay";
    EXPECT_EQ(operation->FAborts.load(), c.FAborted ? 1 : 0);
    if (!c.FAborted) {
      EXPECT_GE(elapsed.elapsed(), 900) << "Escape does not end an operation that cannot be aborted";
    }
    EXPECT_EQ(clicked.count(), 0) << "the click on the other window was lost";
    // The form goes the hide delay later, and the other window is usable again.
    EXPECT_TRUE(QXWaitFor([] { return !TQXGUIxFormsAsyncExecuteImpl::GetForm()->isVisible(); }));
    EXPECT_TRUE(mainWindow.isEnabled());
    // The next pass sets up the same executor again, so the worker of this one has to be finished
    // first.
    EXPECT_TRUE(TQXStanAsyncExecutor::WaitForWorkers(60000));
  }
  FDialog->SetOnShow(nullptr);
  // The same click now counts, which shows that the earlier zero came from the disabled window and
  // not from a button or spy that does not work.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
}

}  // namespace
