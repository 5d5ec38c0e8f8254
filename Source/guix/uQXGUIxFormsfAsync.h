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

class TfrmQXGUIxFormsAsyncExecute : public TfrmQXGUIxFormsOptsBase {
 public:
  TfrmQXGUIxFormsAsyncExecute();
  ~TfrmQXGUIxFormsAsyncExecute() override;

  void Show(IQXStanAsyncExecutor* AExecutor);
  void Hide();
  // The form is the active window.
  bool IsFormActive() const;
  // The event goes to the form or one of its controls.
  bool IsFormMouseMessage(const TQXGUIEvent& AMsg) const;

  // The timer's event: shows or hides the form when the request differs from what is on screen.
  void tmrDelayTimer();
  // Aborts the executor's operation when it can be aborted.
  void btnCancelClick();

  int FShowDelay = 200;
  int FHideDelay = 200;
  TNotifyEvent FOnShow;
  TNotifyEvent FOnHide;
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

class TQXGUIxFormsAsyncExecuteImpl : public TQXGUIxObject, public IQXGUIxAsyncExecuteDialog {
  QX_OBJECT_CLASS(TQXGUIxFormsAsyncExecuteImpl, TQXGUIxObject)
  QX_INTERFACES(TQXGUIxObject, IQXGUIxAsyncExecuteDialog)
 public:
  ~TQXGUIxFormsAsyncExecuteImpl() override;

  // Every getter makes the form; a setter given nothing (no event, an empty text, a delay of 0)
  // makes none.
  TNotifyEvent GetOnShow() override;
  void SetOnShow(TNotifyEvent AValue) override;
  TNotifyEvent GetOnHide() override;
  void SetOnHide(TNotifyEvent AValue) override;
  String GetCaption() override;
  void SetCaption(const String& AValue) override;
  String GetPrompt() override;
  void SetPrompt(const String& AValue) override;
  int GetShowDelay() override;
  void SetShowDelay(int AValue) override;
  int GetHideDelay() override;
  void SetHideDelay(int AValue) override;
  // Nothing in silent mode; the queries answer false then.
  void Show(IQXStanAsyncExecutor* AExecutor) override;
  void Hide() override;
  bool IsFormActive() override;
  bool IsFormMouseMessage(const TQXGUIEvent& AMsg) override;

  // The form, nil until made.
  static TfrmQXGUIxFormsAsyncExecute* GetForm() { return GForm; }
  // When the application goes, the form goes with it.
  static void ApplicationStarts(bool AStarting);

 private:
  static TfrmQXGUIxFormsAsyncExecute* Form();
  static inline TfrmQXGUIxFormsAsyncExecute* GForm = nullptr;
};

void QXGUIxFormsfAsyncInitialize();
void QXGUIxFormsfAsyncFinalize();

}  // namespace Quonix
