// The "working" dialog of the forms family: while an operation runs in a worker and the caller
// waits in the executor's message pump, the dialog comes up once the operation has run longer
// than the show delay, offers Cancel when the operation can be aborted, and goes the hide delay
// after the operation ended. While it shows, every other window is disabled, and the executor
// lets only the dialog's input through. Its delays run on a QTimer, which the pump serves (the
// executor holds the library's own timers while it waits).
//
// States: hidden; show requested (timer running); shown; hide requested (timer running).
#pragma once

#include "uQXGUIxFormsfOptsBase.h"
#include "uQXGUIxManager.h"

class QTimer;
class QToolButton;

namespace Quonix {

struct TQXGUIxModalData;

class TfrmQXGUIxFormsAsyncExecute : public TfrmQXGUIxFormsOptsBase, public TQXGUIxAsyncForm {
 public:
  TfrmQXGUIxFormsAsyncExecute();
  ~TfrmQXGUIxFormsAsyncExecute() override;

  // The form's caption and its prompt label.
  String GetAsyncCaption() const override { return GetCaption(); }
  void SetAsyncCaption(const String& AValue) override { SetCaption(AValue); }
  String GetAsyncPrompt() const override;
  void SetAsyncPrompt(const String& AValue) override;
  void Show(IQXStanAsyncExecutor* AExecutor) override;
  void Hide() override;
  // The form is the active window.
  bool IsFormActive() const override;
  // The event goes to the form or one of its controls.
  bool IsFormMouseMessage(const TQXGUIEvent& AMsg) const override;

  // The timer's event: shows or hides the form when the request differs from what is on screen.
  void tmrDelayTimer();
  // Aborts the executor's operation when it can be aborted.
  void btnCancelClick();

  QTimer* GetTimer() const { return FTmrDelay; }

 protected:
  // Escape and the window's close button: Cancel, never a close of the dialog's own.
  void reject() override;
  void showEvent(QShowEvent* AEvent) override;
  void hideEvent(QHideEvent* AEvent) override;

 private:
  IPtr<IQXStanAsyncExecutor> FExecutor;
  bool FRequestShow = false;
  TQXGUIxModalData* FModalData = nullptr;
  bool FDestroying = false;
  QToolButton* FBtnCancel2;
  QTimer* FTmrDelay;
};

class TQXGUIxFormsAsyncExecuteImpl : public TQXGUIxAsyncExecuteImplBase {
  QX_OBJECT_CLASS(TQXGUIxFormsAsyncExecuteImpl, TQXGUIxAsyncExecuteImplBase)
 public:
  ~TQXGUIxFormsAsyncExecuteImpl() override;

  // The form, nil until made.
  static TfrmQXGUIxFormsAsyncExecute* GetForm() { return GForm; }
  // When the application goes, the form goes with it.
  static void ApplicationStarts(bool AStarting);

 protected:
  TQXGUIxAsyncForm* Form() override;
  TQXGUIxAsyncForm* ExistingForm() override { return GForm; }

 private:
  static inline TfrmQXGUIxFormsAsyncExecute* GForm = nullptr;
};

void QXGUIxFormsfAsyncInitialize();
void QXGUIxFormsfAsyncFinalize();

}  // namespace Quonix
