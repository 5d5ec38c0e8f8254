/*
 * Drives the progress window of a script that runs in the GUI thread. Show resets the view,
 * disables the other windows and keeps their list in FModalData; Output and Progress then feed the
 * view and let pending events run, which is how a click on Cancel gets in while the script works.
 * A stop request is kept in FRequestStop until Progress hands it to the provider. Hide ends a run
 * without hiding anything at once: it starts the timer or renames the button, and CloseForm later
 * hides the window and enables the others again.
 */
#include "uQXGUIxFMXfScript.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QTimer>

#include "QXPrompts.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

constexpr const char16_t* CTitle = u"SQL Script";

}  // namespace

// =============================================================================================
// TfrmQXGUIxFMXfScript

TfrmQXGUIxFMXfScript::TfrmQXGUIxFMXfScript()
    : TfrmQXGUIxFMXOptsBase(u"frmQXGUIxFMXfScript", QStringLiteral("FMXScript.qml")) {
  SetPrompt(u"Please wait, application is processing SQL script");
  Set("btnOk", "visible", false);
  // The handlers are looked up when the event fires, not here, so FOnShow and FOnHide may be
  // assigned after construction or left empty.
  OnShow = [this] {
    if (FOnShow) FOnShow(nullptr);
  };
  OnHide = [this] {
    if (FOnHide) FOnHide(nullptr);
  };
  FTimer1 = new QTimer(this);
  FTimer1->setObjectName(QStringLiteral("Timer1"));
  FTimer1->setInterval(200);
  QObject::connect(FTimer1, &QTimer::timeout, this, QXGuarded([this] { Timer1Timer(); }));
}

// A form destroyed while still showing has to give the other windows back, or they would stay
// disabled. After CloseForm FModalData is nil and nothing is left to do.
TfrmQXGUIxFMXfScript::~TfrmQXGUIxFMXfScript() {
  FTimer1->stop();
  if (FModalData) QXGUIxFMXEndModal(FModalData);
}

void TfrmQXGUIxFMXfScript::SetPanelVisible(const char* APanel, bool AVisible) {
  // Without this test a repeated Show would resize the window again for a panel that has not
  // changed. With a window 400 high and a panel of 120, hiding gives 280 and showing gives 400
  // again.
  if (Get(APanel, "visible").toBool() == AVisible) return;
  const int delta = Get(APanel, "height").toInt();
  Set(APanel, "visible", AVisible);
  resize(width(), height() + (AVisible ? delta : -delta));
}

void TfrmQXGUIxFMXfScript::Show() {
  Set("btnCancel", "text", QStringLiteral("Cancel"));
  // An automatic close still pending from the previous run would otherwise shut the window during
  // the new one.
  FTimer1->stop();
  Set("frmRoot", "callStack", QStringList());
  QMetaObject::invokeMethod(rootObject(), "clearOutput");
  Set("pbPrcMain", "value", 0);
  FIsRunning = false;
  FRequestStop = false;
  FDrawn = false;
  SetPanelVisible("pnlPrcLocation", FOptions.Contains(TQXGUIxScriptOption::ssCallstack));
  SetPanelVisible("pnlPrcOutput", FOptions.Contains(TQXGUIxScriptOption::ssConsole));
  // A window still open from the last run is reused with its contents reset. A second
  // QXGUIxFMXBeginModal would overwrite FModalData and lose the list of windows to enable.
  if (isVisible()) return;
  QXGUIxFMXCancel();
  FModalData = QXGUIxFMXBeginModal(this, true);
  show();
  requestActivate();
}

void TfrmQXGUIxFMXfScript::Output(const String& AText) {
  // Lines that arrive while the window or its output panel is hidden are dropped, not kept for
  // later.
  if (!isVisible() || !Get("pnlPrcOutput", "visible").toBool()) return;
  const int count = OutputCount();
  // The list scrolls along only while its last line is the current one. With 5 lines and index 4
  // the new line becomes current; with index 2 the user's place is kept.
  const bool followTail = count == 0 || Get("lbPrcOutput", "currentIndex").toInt() == count - 1;
  QMetaObject::invokeMethod(rootObject(), "addLine", Q_ARG(QVariant, QXToQString(OutputLine(AText))));
  if (followTail) {
    Set("lbPrcOutput", "currentIndex", OutputCount() - 1);
    QMetaObject::invokeMethod(Control("lbPrcOutput"), "positionViewAtEnd");
  }
  QCoreApplication::processEvents();
}

void TfrmQXGUIxFMXfScript::Input(const String& APrompt, String& AResult, bool AHidden) {
  if (!APrompt.empty()) Output(APrompt);
  // The prompt edits a copy, so a cancelled box leaves AResult as the caller passed it; that
  // unchanged value is then what goes to the output.
  String answer = AResult;
  if (QXPrompts()->InputBox(CTitle, APrompt, answer, AHidden)) AResult = answer;
  if (!AHidden) Output(AResult);
  Output(String());
}

void TfrmQXGUIxFMXfScript::Pause(const String& APrompt) {
  if (!APrompt.empty()) Output(APrompt);
  QXPrompts()->ShowMessage(u"SQL Script paused.\r\n" + (APrompt.empty() ? String(u"Press OK to continue") : APrompt));
  Output(String());
}

void TfrmQXGUIxFMXfScript::Progress(IQXGUIxScriptDialogInfoProvider* AInfo) {
  if (!isVisible()) return;
  FIsRunning = AInfo->GetIsRunning();
  // A report that is not due for drawing skips the controls and the event loop, but the stop
  // request and the progress event must still go through.
  if (!RedrawDue(FIsRunning)) {
    if (FRequestStop) AInfo->RequestStop();
    if (FOnProgress) FOnProgress(nullptr, IPtr<IQXGUIxScriptDialogInfoProvider>(AInfo));
    return;
  }
  Set("pbPrcMain", "value", AInfo->GetTotalPct10Done());
  if (Get("pnlPrcLocation", "visible").toBool()) {
    QStringList stack;
    if (TStrings* entries = AInfo->GetCallStack())
      for (int i = 0; i < entries->GetCount(); ++i) stack << QXToQString(entries->GetStrings(i));
    Set("frmRoot", "callStack", stack);
  }
  const TFormatSettings& format = FormatSettings();
  const int total = AInfo->GetTotalJobSize();
  Set("lblTotalSize", "text", QXToQString(TQXGUIxVisualScriptImplBase::SizeText(total, false, format)));
  Set("lblTotalDone", "text",
      QXToQString(TQXGUIxVisualScriptImplBase::SizeText(AInfo->GetTotalJobDone(), true, format)));
  Set("lblTotalPctDone", "text",
      QXToQString(TQXGUIxVisualScriptImplBase::PercentText(total, AInfo->GetTotalPct10Done(), format)));
  Set("lblTotalErrors", "text", QString::number(AInfo->GetTotalErrors()));
  // This comes before the events are processed, so a stop asked for during the call below reaches
  // the provider with the next report.
  if (FRequestStop) AInfo->RequestStop();
  if (FOnProgress) FOnProgress(nullptr, IPtr<IQXGUIxScriptDialogInfoProvider>(AInfo));
  QCoreApplication::processEvents();
}

void TfrmQXGUIxFMXfScript::Hide() {
  if (FOptions.Contains(TQXGUIxScriptOption::ssAutoHide))
    FTimer1->start();
  else
    Set("btnCancel", "text", QStringLiteral("Hide"));
}

void TfrmQXGUIxFMXfScript::Timer1Timer() {
  // The timer repeats every 200 ms unless stopped, and one close is wanted.
  FTimer1->stop();
  CloseForm();
}

void TfrmQXGUIxFMXfScript::CloseForm() {
  if (!isVisible()) return;
  Set("frmRoot", "callStack", QStringList());
  QMetaObject::invokeMethod(rootObject(), "clearOutput");
  Set("pbPrcMain", "value", 0);
  hide();
  if (FModalData) QXGUIxFMXEndModal(FModalData);
}

void TfrmQXGUIxFMXfScript::btnCancelClick() {
  if (CancelClosesForm([this] {
        return QXPrompts()->MessageDlg(GetCaption(), u"Do you really want to cancel script execution ?",
                                       TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
      }))
    CloseForm();
}

// =============================================================================================
// TQXGUIxFMXScriptImpl

TQXGUIxFMXScriptImpl::~TQXGUIxFMXScriptImpl() { delete FForm.data(); }

// The form has no parent; the destructor deletes it through FForm, which is nil if the form has
// already gone.
TQXGUIxScriptForm* TQXGUIxFMXScriptImpl::NewScriptForm() {
  FForm = new TfrmQXGUIxFMXfScript();
  return FForm.data();
}

void TQXGUIxFMXScriptImpl::ProcessMessages() { QCoreApplication::processEvents(); }

namespace {

TQXFactory* GScriptDialogFactory = nullptr;

}  // namespace

void QXGUIxFMXfScriptInitialize() {
  GScriptDialogFactory = new TQXMultyInstanceFactory(TQXGUIxFMXScriptImpl::StaticClass(), IQXGUIxScriptDialog::IID,
                                                     u"FMX", u"uQXGUIxFMXfScript");
}

void QXGUIxFMXfScriptFinalize() { QXReleaseFactory(GScriptDialogFactory); }

}  // namespace Quonix
