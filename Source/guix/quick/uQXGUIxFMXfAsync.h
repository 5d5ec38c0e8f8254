// The "working" dialog of the Quick family: a borderless, see-through, top-most form with a busy
// indicator that comes up once the operation has run longer than the show delay, offers Cancel
// when the operation can be aborted, and goes the hide delay after it ended; centred over the
// main window on each activation. While it shows, every other window is disabled. The wait
// cursor is put away while the dialog is requested and comes back when it is hidden. The
// executor's pump lets through the mouse only over the form's items (the pointer's place comes
// from the platform's mouse service; without it, no mouse input).
//
// States: hidden; show requested (timer running); shown; hide requested (timer running).
#pragma once

#include "uQXGUIxFMXfOptsBase.h"
#include "uQXGUIxManager.h"

class QTimer;

namespace Quonix {

class TfrmQXGUIxFMXAsyncExecute : public TfrmQXGUIxFMXOptsBase, public TQXGUIxAsyncForm {
 public:
  TfrmQXGUIxFMXAsyncExecute();
  ~TfrmQXGUIxFMXAsyncExecute() override;

  // The title and the text labels.
  String GetAsyncCaption() const override { return QXFromQString(Get("lblTitle", "text").toString()); }
  void SetAsyncCaption(const String& AValue) override { Set("lblTitle", "text", QXToQString(AValue)); }
  String GetAsyncPrompt() const override { return QXFromQString(Get("lblText", "text").toString()); }
  void SetAsyncPrompt(const String& AValue) override { Set("lblText", "text", QXToQString(AValue)); }
  void Show(IQXStanAsyncExecutor* AExecutor) override;
  void Hide() override;
  bool IsFormActive() const override { return isVisible() && isActive(); }
  // The mouse service is offered and one of the form's items is under the pointer.
  bool IsFormMouseMessage(const TQXGUIEvent& AMsg) const override;

  // The timer's event: shows or hides the form when the request differs from what is on screen.
  void tmrDelayTimer();
  QTimer* GetTimer() const { return FTmrDelay; }

 protected:
  // Cancel and Escape abort the executor's operation when it can be aborted.
  void btnCancel2Click();
  void FormEscape() override { btnCancel2Click(); }

 private:
  IPtr<IQXStanAsyncExecutor> FExecutor;
  bool FRequestShow = false;
  TQXGUIxFMXModalData* FModalData = nullptr;
  bool FDestroying = false;
  QTimer* FTmrDelay;
};

class TQXGUIxFMXAsyncExecuteImpl : public TQXGUIxAsyncExecuteImplBase {
  QX_OBJECT_CLASS(TQXGUIxFMXAsyncExecuteImpl, TQXGUIxAsyncExecuteImplBase)
 public:
  ~TQXGUIxFMXAsyncExecuteImpl() override;

  // The wait cursor is put away first (PopWait).
  void Show(IQXStanAsyncExecutor* AExecutor) override;
  // The wait cursor comes back first (PushWait).
  void Hide() override;

  static TfrmQXGUIxFMXAsyncExecute* GetForm() { return GForm; }

 protected:
  TQXGUIxAsyncForm* Form() override;
  TQXGUIxAsyncForm* ExistingForm() override { return GForm; }

 private:
  static inline TfrmQXGUIxFMXAsyncExecute* GForm = nullptr;
};

void QXGUIxFMXfAsyncInitialize();
void QXGUIxFMXfAsyncFinalize();

}  // namespace Quonix
