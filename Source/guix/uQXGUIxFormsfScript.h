// The script progress dialog of the forms family: the call stack of nested scripts, the sizes
// processed, the percentage and error count, and the output lines of a running script. The user
// may ask the script to stop (confirmed once); the dialog closes itself shortly after the run, or
// waits for "&Hide". While it shows, the program's other windows are disabled; the script runs in
// the same thread, so the dialog lets the pending events run after each line and report.
#pragma once

#include <QPointer>

#include "uQXGUIxFormsfOptsBase.h"
#include "uQXGUIxManager.h"

class QListWidget;
class QProgressBar;
class QTimer;
class QTreeWidget;

namespace Quonix {

struct TQXGUIxModalData;

class TfrmQXGUIxFormsfScript : public TfrmQXGUIxFormsOptsBase, public TQXGUIxScriptForm {
 public:
  TfrmQXGUIxFormsfScript();
  ~TfrmQXGUIxFormsfScript() override;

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
  // Without ssAutoHide, Cancel reads "&Hide".
  void Hide() override;
  // While nothing runs: closes the form; while a script runs: asks once whether to stop it.
  void btnCancelClick();
  // The delayed close.
  void Timer1Timer();

  QTimer* GetTimer() const { return FTimer1; }

 protected:
  // Escape and the window's close button do what Cancel does.
  void reject() override;
  void showEvent(QShowEvent* AEvent) override;
  void hideEvent(QHideEvent* AEvent) override;

 private:
  void CloseForm();
  // Shows or hides a panel; the form grows or shrinks by its height when that changes.
  void SetPanelVisible(QWidget* APanel, bool AVisible);

  TQXGUIxModalData* FModalData = nullptr;
  QWidget* FPnlPrcLocation;
  QTreeWidget* FTvPrcLocation;
  QProgressBar* FPbPrcMain;
  QLabel* FLblTotalSize;
  QLabel* FLblTotalDone;
  QLabel* FLblTotalPctDone;
  QLabel* FLblTotalErrors;
  QWidget* FPnlPrcOutput;
  QListWidget* FLbPrcOutput;
  QTimer* FTimer1;
};

class TQXGUIxFormsScriptImpl : public TQXGUIxVisualScriptImplBase {
  QX_OBJECT_CLASS(TQXGUIxFormsScriptImpl, TQXGUIxVisualScriptImplBase)
 public:
  ~TQXGUIxFormsScriptImpl() override;

  // The form, nil before the first Show.
  TfrmQXGUIxFormsfScript* GetForm() const { return FForm; }

 protected:
  TQXGUIxScriptForm* ScriptForm() const override { return FForm.data(); }
  TQXGUIxScriptForm* NewScriptForm() override;
  void ProcessMessages() override;

 private:
  QPointer<TfrmQXGUIxFormsfScript> FForm;
};

void QXGUIxFormsfScriptInitialize();
void QXGUIxFormsfScriptFinalize();

}  // namespace Quonix
