// The "working" dialog of the Quick family: borderless, see-through and top-most; the wait cursor
// put away while it is requested; the mouse test through the platform's mouse service; and the
// dialog in the executor's cancel-dialog wait over a real worker, where only it takes input.
#include "uQXGUIxFMXfAsync.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include "../uQXGUIxAsyncTestOperation_fixture.h"
#include "QXPlatformServices.h"
#include "QXQuickTest_fixture.h"
#include "QXScreen.h"
#include "uQXStanFactory.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// One object plays the service table and both services, handing itself out through each getter.
// The pointer position and the cursor are plain fields, so a test moves the mouse by assigning
// FPos, and clearing FWithMouse makes the mouse service null.
class TPointerServices : public TQXPlatformServices, public IQXMouseService, public IQXMouseCursorService {
 public:
  IQXMouseService* Mouse() override { return FWithMouse ? this : nullptr; }
  IQXMouseCursorService* MouseCursor() override { return this; }
  QPointF GetMousePos() override { return FPos; }
  void SetCursor(int ACursor) override { FCursor = ACursor; }
  int GetCursor() override { return FCursor; }
  bool FWithMouse = true;
  QPointF FPos;
  int FCursor = crDefault;
};

// Puts the test's services in place before the dialog and the executor are created, and restores
// the previous ones last, since FServices is a member and must not stay installed after the
// fixture is gone.
class FMXAsync : public testing::Test {
 protected:
  void SetUp() override {
    FPreviousServices = QXSetPlatformServices(&FServices);
    QXCreateInterface(FDialog, true, u"FMX");
    QXCreateInterface(FExecutor);
  }
  void TearDown() override {
    // The form outlives a single test and may still be showing after a failed one. Hide only
    // requests the hiding; calling the timer's handler directly completes it without waiting for
    // the delay.
    if (TfrmQXGUIxFMXAsyncExecute* form = TQXGUIxFMXAsyncExecuteImpl::GetForm()) {
      form->Hide();
      form->tmrDelayTimer();
    }
    FExecutor = nullptr;
    EXPECT_TRUE(TQXStanAsyncExecutor::WaitForWorkers(60000));
    QXSetPlatformServices(FPreviousServices);
  }
  TPointerServices FServices;
  TQXPlatformServices* FPreviousServices = nullptr;
  IPtr<IQXGUIxAsyncExecuteDialog> FDialog;
  IPtr<IQXStanAsyncExecutor> FExecutor;
};

TEST_F(FMXAsync, TheFormPutsTheWaitCursorAwayAndTakesTheMouseOnlyOverItsItems) {
  IPtr<TTimedOperation> operation(new TTimedOperation(FExecutor.Get(), 0, true));
  // The executor is set up but never run in this test; it serves only as the argument of Show.
  FExecutor->Setup(operation.Get(), TQXStanAsyncMode::amBlocking, TQXStanAsyncExecutor::CInfinite, nullptr, true);
  IPtr<IQXGUIxWaitCursor> cursor;
  QXCreateInterface(cursor, true, u"FMX");
  cursor->StartWait();
  ASSERT_EQ(FServices.FCursor, crSQLWait);
  FDialog->Show(FExecutor.Get());
  EXPECT_EQ(FServices.FCursor, crDefault) << "the wait cursor is put away on Show";
  TfrmQXGUIxFMXAsyncExecute* form = TQXGUIxFMXAsyncExecuteImpl::GetForm();
  ASSERT_NE(form, nullptr);
  // Show leaves the form waiting for its delay timer, so the handler is called by hand to make it
  // visible at once.
  form->tmrDelayTimer();
  ASSERT_TRUE(form->isVisible());
  EXPECT_TRUE(form->flags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(form->flags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(form->color().alpha(), 0);
  EXPECT_EQ(FDialog->GetCaption(), u"Quonix Working");
  EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
  QXScreenshot(form, QStringLiteral("fmx_async"));

  FServices.FPos = form->mapToGlobal(QPoint(form->width() / 2, form->height() / 2));
  // The event passed is empty, so the answer can come only from the pointer position: the centre
  // of the form counts, 40 pixels past its right edge does not.
  EXPECT_TRUE(FDialog->IsFormMouseMessage(TQXGUIEvent{}));
  FServices.FPos = form->mapToGlobal(QPoint(form->width() + 40, form->height() / 2));
  EXPECT_FALSE(FDialog->IsFormMouseMessage(TQXGUIEvent{})) << "the pointer is beside the form";
  // Back to the centre, where the answer was true before, so that only the missing mouse service
  // can turn it to false.
  FServices.FPos = form->mapToGlobal(QPoint(form->width() / 2, form->height() / 2));
  FServices.FWithMouse = false;
  EXPECT_FALSE(FDialog->IsFormMouseMessage(TQXGUIEvent{})) << "no mouse service, no mouse input";
  FServices.FWithMouse = true;

  FDialog->Hide();
  form->tmrDelayTimer();
  EXPECT_FALSE(form->isVisible());
  cursor->ForceStopWait();
}

TEST_F(FMXAsync, TheCancelDialogWaitTakesInputOnlyOnTheDialog) {
  TfrmQXGUIxFMXOptsBase mainWindow(u"frmAsyncMain");
  mainWindow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
  struct TCase {
    bool FAbortable;
  };
  for (const TCase c : {TCase{true}, TCase{false}}) {
    SCOPED_TRACE(c.FAbortable);
    IPtr<TTimedOperation> operation(new TTimedOperation(FExecutor.Get(), 1000, c.FAbortable));
    FExecutor->Setup(operation.Get(), TQXStanAsyncMode::amCancelDialog, TQXStanAsyncExecutor::CInfinite, nullptr,
                     false);
    bool checked = false;
    // Run does not return until the wait is over, so the checks made while the dialog is up must
    // come from a timer that fires during the wait.
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      TfrmQXGUIxFMXAsyncExecute* form = TQXGUIxFMXAsyncExecuteImpl::GetForm();
      // Ticks are skipped until the form is both visible and active, as the Escape below is meant
      // for the active dialog; the flag keeps the checks to a single pass.
      if (checked || !form || !form->isVisible() || !form->isActive()) return;
      checked = true;
      probe.stop();
      EXPECT_FALSE(mainWindow.contentItem()->isEnabled());
      EXPECT_EQ(form->Get("btnCancel2", "visible").toBool(), c.FAbortable);
      // With an abortable operation Escape leads to one AbortJob call and EAbort out of Run.
      // Otherwise the key has no effect and Run returns normally after the full 1000 ms.
      QTest::keyClick(form, Qt::Key_Escape);
    });
    probe.start();
    QElapsedTimer elapsed;
    elapsed.start();
    if (c.FAbortable)
      EXPECT_THROW(FExecutor->Run(), EAbort);
    else
      EXPECT_NO_THROW(FExecutor->Run());
    EXPECT_TRUE(checked) << "the dialog came up";
    EXPECT_EQ(operation->FAborts.load(), c.FAbortable ? 1 : 0);
    if (!c.FAbortable) {
      // The clock starts just before Run, so an operation of 1000 ms that was not cut short must
      // measure at least 900, which leaves some room for timer tolerance.
      EXPECT_GE(elapsed.elapsed(), 900) << "Escape does not end an operation that cannot be aborted";
    }
    // Hiding is delayed, so it is waited for. The form is shared by both rounds, and one still
    // visible from the first could satisfy the second round's probe too early.
    EXPECT_TRUE(QXWaitFor([] { return !TQXGUIxFMXAsyncExecuteImpl::GetForm()->isVisible(); }));
    EXPECT_TRUE(mainWindow.contentItem()->isEnabled());
    EXPECT_TRUE(TQXStanAsyncExecutor::WaitForWorkers(60000));
  }
}

}  // namespace
