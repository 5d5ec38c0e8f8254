// The script progress dialog of the Quick family: the call stack of nested scripts, the sizes
// processed, the percentage and error count, and the output lines of a running script. The user
// may ask the script to stop (confirmed once); the dialog closes itself shortly after the run, or
// waits for Hide. While it shows, the program's other windows are disabled; the script runs in
// the same thread, so the dialog lets the pending events run after each line and report. A pause
// is a message: "SQL Script paused." and the prompt on the next line.
#pragma once

#include <QPointer>

#include "uQXGUIxFMXfOptsBase.h"
#include "uQXGUIxManager.h"

class QTimer;

namespace Quonix {

class TfrmQXGUIxFMXfScript : public TfrmQXGUIxFMXOptsBase, public TQXGUIxScriptForm {
 public:
  TfrmQXGUIxFMXfScript();
  ~TfrmQXGUIxFMXfScript() override;

  void SetScriptCaption(const String& AValue) override { SetCaption(AValue); }
  bool IsShown() const override { return isVisible(); }
  // The panels the options ask for make the form as much higher or lower.
  void Show() override;
  void Output(const String& AText) override;
  // "SQL Script"; the prompt, the answer (unless hidden) and an empty line go to the output.
  void Input(const String& APrompt, String& AResult, bool AHidden) override;
  // The prompt and an empty line go to the output.
  void Pause(const String& APrompt) override;
  void Progress(IQXGUIxScriptDialogInfoProvider* AInfo) override;
  // Without ssAutoHide, Cancel reads "Hide".
  void Hide() override;
  // The delayed close.
  void Timer1Timer();
  QTimer* GetTimer() const { return FTimer1; }

  // While nothing runs: closes the form; while a script runs: asks once whether to stop it.
  void btnCancelClick() override;

 protected:
  void FormEscape() override { btnCancelClick(); }
  void FormCloseButton() override { btnCancelClick(); }

 private:
  void CloseForm();
  // Shows or hides a panel; the form grows or shrinks by its height when that changes.
  void SetPanelVisible(const char* APanel, bool AVisible);
  int OutputCount() const { return Get("lbPrcOutput", "count").toInt(); }

  TQXGUIxFMXModalData* FModalData = nullptr;
  QTimer* FTimer1;
};

class TQXGUIxFMXScriptImpl : public TQXGUIxVisualScriptImplBase {
  QX_OBJECT_CLASS(TQXGUIxFMXScriptImpl, TQXGUIxVisualScriptImplBase)
 public:
  ~TQXGUIxFMXScriptImpl() override;

  // The form, nil before the first Show.
  TfrmQXGUIxFMXfScript* GetForm() const { return FForm; }

 protected:
  TQXGUIxScriptForm* ScriptForm() const override { return FForm.data(); }
  TQXGUIxScriptForm* NewScriptForm() override;
  void ProcessMessages() override;

 private:
  QPointer<TfrmQXGUIxFMXfScript> FForm;
};

void QXGUIxFMXfScriptInitialize();
void QXGUIxFMXfScriptFinalize();

}  // namespace Quonix
