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

class TfrmQXGUIxFormsfScript : public TfrmQXGUIxFormsOptsBase {
 public:
  TfrmQXGUIxFormsfScript();
  ~TfrmQXGUIxFormsfScript() override;

  // Starts a run: empties the form, shows the panels the options ask for (the form as much
  // higher or lower) and brings the form up, modally for the other windows.
  void Show();
  // Adds one line to the output, following the tail while the last line is the selected one.
  void Output(const String& AText);
  // Asks for a value ("SQL Script"); the prompt, the answer and an empty line go to the output.
  // AHidden: typed unseen, and nothing of the answer is written.
  void Input(const String& APrompt, String& AResult, bool AHidden);
  // A message to go on with; the prompt and an empty line go to the output.
  void Pause(const String& APrompt);
  // Shows the provider's report; passes a stop the user asked for on to it. While the script
  // runs, a report within CRedrawMs of the last one drawn only passes the stop and the event on.
  void Progress(IQXGUIxScriptDialogInfoProvider* AInfo);
  static constexpr uint64_t CRedrawMs = 50;
  // The end of a run: with ssAutoHide the form closes 200 ms later, else Cancel reads "&Hide".
  void Hide();
  // While nothing runs: closes the form; while a script runs: asks once whether to stop it.
  void btnCancelClick();
  // The delayed close.
  void Timer1Timer();

  bool FIsRunning = false;
  bool FRequestStop = false;
  TQXGUIxScriptProgressEvent FOnProgress;
  TQXGUIxScriptOutputEvent FOnOutput;
  TQXGUIxScriptInputEvent FOnInput;
  TQXGUIxScriptPauseEvent FOnPause;
  TQXGUIxScriptOptions FOptions;
  TNotifyEvent FOnShow;
  TNotifyEvent FOnHide;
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
  // Whether a report of this run was drawn, and when (the tick of GetTickCount64Ms).
  bool FDrawn = false;
  uint64_t FLastDrawn = 0;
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

class TQXGUIxFormsScriptImpl : public TQXGUIxVisualScriptImplBase, public IQXGUIxScriptDialogHiddenInput {
  QX_OBJECT_CLASS(TQXGUIxFormsScriptImpl, TQXGUIxVisualScriptImplBase)
  QX_INTERFACES(TQXGUIxVisualScriptImplBase, IQXGUIxScriptDialogHiddenInput)
 public:
  ~TQXGUIxFormsScriptImpl() override;

  // Nothing in silent mode. The first Show makes the form; each hands it the events, the
  // options and the caption.
  void Show() override;
  void Progress(IQXGUIxScriptDialogInfoProvider* AInfoProvider) override;
  void Output(const String& AStr) override;
  // The result is emptied first, also in silent mode.
  void Input(const String& APrompt, String& AResult) override;
  void InputHidden(const String& APrompt, String& AResult) override;
  void Pause(const String& APrompt) override;
  void Hide() override;

  // The form, nil before the first Show.
  TfrmQXGUIxFormsfScript* GetForm() const { return FForm; }

 private:
  QPointer<TfrmQXGUIxFormsfScript> FForm;
};

void QXGUIxFormsfScriptInitialize();
void QXGUIxFormsfScriptFinalize();

}  // namespace Quonix
