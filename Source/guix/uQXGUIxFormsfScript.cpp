/*
 * Builds the script dialog's widgets and drives them from calls made while the script runs in the
 * same thread. Show resets the contents and takes the modal state, Output and Progress fill the
 * panels and let pending events run, Hide starts the delayed close or renames the button, and
 * CloseForm hides the form and gives the modal state back. Cancel and reject meet in
 * btnCancelClick, while a stop noted in FRequestStop reaches the script only through Progress.
 * TQXGUIxFormsScriptImpl creates and owns the form, and the last two functions create and release
 * the factory for it.
 */
#include "uQXGUIxFormsfScript.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "QXPrompts.h"
#include "RtlClock.h"
#include "uQXGUIxFormsControls.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

constexpr const char16_t* CTitle = u"SQL Script";

QLabel* NewValue(QWidget* AParent, const char* AName) {
  auto* label = new QLabel(AParent);
  label->setObjectName(QLatin1String(AName));
  return label;
}

}  // namespace

// =============================================================================================
// TfrmQXGUIxFormsfScript

TfrmQXGUIxFormsfScript::TfrmQXGUIxFormsfScript() : TfrmQXGUIxFormsOptsBase(u"frmQXGUIxFormsfScript") {
  SetCaption(S_QX_ScriptDialogDefCaption);
  GetPrompt()->setText(QStringLiteral("Please wait, application is processing SQL script"));
  GetOkButton()->setVisible(false);
  QPushButton* cancel = GetCancelButton();
  // Drops every slot the click already has on this form, so that btnCancelClick alone decides
  // whether the form may close.
  QObject::disconnect(cancel, &QPushButton::clicked, this, nullptr);
  QObject::connect(cancel, &QPushButton::clicked, this, QXGuarded([this] { btnCancelClick(); }));

  // No spacing: a panel's height is all the form gains or loses with it.
  auto* layout = new QVBoxLayout(GetClientArea());
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(0);

  FPnlPrcLocation = new QWidget(GetClientArea());
  FPnlPrcLocation->setObjectName(QStringLiteral("pnlPrcLocation"));
  // The fixed height makes the change of the form's height predictable: SetPanelVisible adds or
  // removes these 94 pixels.
  FPnlPrcLocation->setFixedHeight(94);
  auto* location = new QVBoxLayout(FPnlPrcLocation);
  location->setContentsMargins(0, 0, 0, 0);
  FTvPrcLocation = new QTreeWidget(FPnlPrcLocation);
  FTvPrcLocation->setObjectName(QStringLiteral("tvPrcLocation"));
  FTvPrcLocation->setHeaderHidden(true);
  FTvPrcLocation->setRootIsDecorated(false);
  // The user cannot open or close entries; Progress expands each one as it builds the tree.
  FTvPrcLocation->setItemsExpandable(false);
  FTvPrcLocation->setEditTriggers(QAbstractItemView::NoEditTriggers);
  location->addWidget(FTvPrcLocation);
  layout->addWidget(FPnlPrcLocation);

  auto* progress = new QWidget(GetClientArea());
  progress->setObjectName(QStringLiteral("pnlProgress"));
  progress->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* grid = new QGridLayout(progress);
  grid->setContentsMargins(0, 4, 0, 4);
  FPbPrcMain = new QProgressBar(progress);
  FPbPrcMain->setObjectName(QStringLiteral("pbPrcMain"));
  // The bar counts tenths of a percent, the unit of GetTotalPct10Done: 455 stands for 45.5 %.
  FPbPrcMain->setRange(0, 1000);
  FPbPrcMain->setTextVisible(false);
  grid->addWidget(FPbPrcMain, 0, 0, 1, 4);
  FLblTotalSize = NewValue(progress, "lblTotalSize");
  FLblTotalDone = NewValue(progress, "lblTotalDone");
  FLblTotalPctDone = NewValue(progress, "lblTotalPctDone");
  FLblTotalErrors = NewValue(progress, "lblTotalErrors");
  grid->addWidget(new QLabel(QStringLiteral("Total script size:"), progress), 1, 0);
  grid->addWidget(FLblTotalSize, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Total processed:"), progress), 1, 2);
  grid->addWidget(FLblTotalDone, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Total % done:"), progress), 2, 0);
  grid->addWidget(FLblTotalPctDone, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("Total errors:"), progress), 2, 2);
  grid->addWidget(FLblTotalErrors, 2, 3);
  layout->addWidget(progress);

  FPnlPrcOutput = new QWidget(GetClientArea());
  FPnlPrcOutput->setObjectName(QStringLiteral("pnlPrcOutput"));
  auto* output = new QVBoxLayout(FPnlPrcOutput);
  output->setContentsMargins(0, 0, 0, 0);
  FLbPrcOutput = new QListWidget(FPnlPrcOutput);
  FLbPrcOutput->setObjectName(QStringLiteral("lbPrcOutput"));
  output->addWidget(FLbPrcOutput);
  // The only stretching row: extra height goes to the output lines, while the other two panels
  // keep theirs.
  layout->addWidget(FPnlPrcOutput, 1);

  FTimer1 = new QTimer(this);
  FTimer1->setObjectName(QStringLiteral("Timer1"));
  // The delay between Hide and the automatic close, in milliseconds. The timer repeats by nature,
  // so Timer1Timer stops it.
  FTimer1->setInterval(200);
  QObject::connect(FTimer1, &QTimer::timeout, this, QXGuarded([this] { Timer1Timer(); }));
  SetClientSize(420, 400);
}

// A form destroyed while it is still open does not pass through CloseForm, so the modal state that
// Show took is ended here.
TfrmQXGUIxFormsfScript::~TfrmQXGUIxFormsfScript() {
  FTimer1->stop();
  if (FModalData) QXGUIxEndModal(FModalData);
}

// isVisibleTo asks whether the panel would show if the form did, so this also works before the
// form is first shown. Both heights are read before the switch, because the layouts may change
// them afterwards. Example: hiding the 94 pixel location panel of a form 500 high gives 406, and
// showing it again gives 500. A call that changes nothing returns early, so repeated calls do not
// add up.
void TfrmQXGUIxFormsfScript::SetPanelVisible(QWidget* APanel, bool AVisible) {
  if (APanel->isVisibleTo(this) == AVisible) return;
  const int delta = APanel->height();
  const int before = height();
  APanel->setVisible(AVisible);
  // The layouts take the panel's part in or out at once, so the form may shrink to it (and a
  // form grown by its new minimum grows no further).
  GetClientArea()->layout()->activate();
  layout()->activate();
  resize(width(), before + (AVisible ? delta : -delta));
}

void TfrmQXGUIxFormsfScript::Show() {
  GetCancelButton()->setText(QStringLiteral("&Cancel"));
  // An automatic close still pending from the run before would otherwise shut the form during the
  // new run.
  FTimer1->stop();
  FTvPrcLocation->clear();
  FLbPrcOutput->clear();
  FPbPrcMain->setValue(0);
  FIsRunning = false;
  FRequestStop = false;
  FDrawn = false;
  SetPanelVisible(FPnlPrcLocation, FOptions.Contains(TQXGUIxScriptOption::ssCallstack));
  SetPanelVisible(FPnlPrcOutput, FOptions.Contains(TQXGUIxScriptOption::ssConsole));
  // A form still open from the run before keeps the modal state it has; beginning a second one
  // would overwrite FModalData and lose the first.
  if (isVisible()) return;
  QXGUIxCancel();
  FModalData = QXGUIxBeginModal(this, true);
  show();
}

// Lines are dropped, not stored, while the form or its output panel is hidden.
void TfrmQXGUIxFormsfScript::Output(const String& AText) {
  if (!isVisible() || !FPnlPrcOutput->isVisible()) return;
  const int count = FLbPrcOutput->count();
  // Decided before the line is added, as the last row changes with it. With 10 lines and row 9
  // current, the new line becomes current and is scrolled to; if the user has picked row 3, the
  // list stays there.
  const bool followTail = count == 0 || FLbPrcOutput->currentRow() == count - 1;
  FLbPrcOutput->addItem(QXToQString(OutputLine(AText)));
  if (followTail) {
    FLbPrcOutput->setCurrentRow(FLbPrcOutput->count() - 1);
    FLbPrcOutput->scrollToItem(FLbPrcOutput->currentItem(), QAbstractItemView::PositionAtBottom);
  }
  // Events run inside this call, so a click on Cancel can be handled, and the form even closed,
  // before it returns.
  QXApplication::ProcessMessages();
}

void TfrmQXGUIxFormsfScript::Input(const String& APrompt, String& AResult, bool AHidden) {
  if (!APrompt.empty()) Output(APrompt);
  // The box edits a copy, so a cancelled prompt leaves AResult as the caller passed it. That
  // unchanged value is then what goes to the output, unless the input is hidden.
  String answer = AResult;
  if (QXPrompts()->InputBox(CTitle, APrompt, answer, AHidden)) AResult = answer;
  if (!AHidden) Output(AResult);
  Output(String());
}

void TfrmQXGUIxFormsfScript::Pause(const String& APrompt) {
  if (!APrompt.empty()) Output(APrompt);
  // The default text appears in the box only; with an empty prompt the output gets just the empty
  // line.
  QXPrompts()->MessageDlg(CTitle, APrompt.empty() ? String(u"Press OK to continue") : APrompt,
                          TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
  Output(String());
}

void TfrmQXGUIxFormsfScript::Progress(IQXGUIxScriptDialogInfoProvider* AInfo) {
  if (!isVisible()) return;
  // Taken first, because the redraw decision below depends on it.
  FIsRunning = AInfo->GetIsRunning();
  // While the script runs, the form is drawn again and the events run at most every CRedrawMs,
  // so a run of many short commands is not slowed by the drawing; the stop the user asked for
  // and the progress event go with every report.
  if (!RedrawDue(FIsRunning)) {
    if (FRequestStop) AInfo->RequestStop();
    if (FOnProgress) FOnProgress(nullptr, IPtr<IQXGUIxScriptDialogInfoProvider>(AInfo));
    return;
  }
  FPbPrcMain->setValue(AInfo->GetTotalPct10Done());
  if (FPnlPrcLocation->isVisible()) {
    FTvPrcLocation->clear();
    // Entry 0 becomes the root and each later entry a child of the one before, so three entries
    // show as three nested levels. The last one ends up in parent, and it is selected and scrolled
    // into view.
    QTreeWidgetItem* parent = nullptr;
    if (TStrings* stack = AInfo->GetCallStack()) {
      for (int i = 0; i < stack->GetCount(); ++i) {
        const QStringList text{QXToQString(stack->GetStrings(i))};
        parent = parent ? new QTreeWidgetItem(parent, text) : new QTreeWidgetItem(FTvPrcLocation, text);
        parent->setExpanded(true);
      }
    }
    if (parent) {
      FTvPrcLocation->setCurrentItem(parent);
      FTvPrcLocation->scrollToItem(parent);
    }
  }
  const TFormatSettings& format = FormatSettings();
  const int total = AInfo->GetTotalJobSize();
  FLblTotalSize->setText(QXToQString(TQXGUIxVisualScriptImplBase::SizeText(total, false, format)));
  FLblTotalDone->setText(QXToQString(TQXGUIxVisualScriptImplBase::SizeText(AInfo->GetTotalJobDone(), true, format)));
  FLblTotalPctDone->setText(
      QXToQString(TQXGUIxVisualScriptImplBase::PercentText(total, AInfo->GetTotalPct10Done(), format)));
  FLblTotalErrors->setText(QString::number(AInfo->GetTotalErrors()));
  if (FRequestStop) AInfo->RequestStop();
  if (FOnProgress) FOnProgress(nullptr, IPtr<IQXGUIxScriptDialogInfoProvider>(AInfo));
  // Comes last, after the labels are complete, since an event may close the form. A stop requested
  // while the events run here is passed on by the next report.
  QXApplication::ProcessMessages();
}

// Does not hide anything at once. With ssAutoHide the form closes when the timer fires, 200 ms
// later, unless Show is called before that; otherwise it stays open until the user presses the
// renamed button.
void TfrmQXGUIxFormsfScript::Hide() {
  if (FOptions.Contains(TQXGUIxScriptOption::ssAutoHide))
    FTimer1->start();
  else
    GetCancelButton()->setText(QStringLiteral("&Hide"));
}

void TfrmQXGUIxFormsfScript::Timer1Timer() {
  // Without this the repeating timer would fire again every 200 ms.
  FTimer1->stop();
  CloseForm();
}

// Reached from both the timer and the button; when the form is already hidden it does nothing, so
// the modal state is not ended twice.
void TfrmQXGUIxFormsfScript::CloseForm() {
  if (!isVisible()) return;
  FTvPrcLocation->clear();
  FLbPrcOutput->clear();
  FPbPrcMain->setValue(0);
  // Hiding delivers hideEvent, so FOnHide runs before the modal state ends on the next line.
  QDialog::hide();
  if (FModalData) QXGUIxEndModal(FModalData);
}

void TfrmQXGUIxFormsfScript::btnCancelClick() {
  // The question is passed as a function, so that CancelClosesForm can choose whether to ask it at
  // all. The form closes only if that call returns true.
  if (CancelClosesForm([this] {
        return QXPrompts()->MessageDlg(GetCaption(), u"Do you really want to cancel script execution ?",
                                       TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
      }))
    CloseForm();
}

// QDialog's own reject is not called, as it would hide the dialog without going through CloseForm.
void TfrmQXGUIxFormsfScript::reject() { QXGuarded([this] { btnCancelClick(); })(); }

// FOnShow runs inside show(), when Show has already taken the modal state.
void TfrmQXGUIxFormsfScript::showEvent(QShowEvent* AEvent) {
  TfrmQXGUIxFormsOptsBase::showEvent(AEvent);
  if (FOnShow) QXGuarded(FOnShow)(nullptr);
}

void TfrmQXGUIxFormsfScript::hideEvent(QHideEvent* AEvent) {
  TfrmQXGUIxFormsOptsBase::hideEvent(AEvent);
  if (FOnHide) QXGuarded(FOnHide)(nullptr);
}

// =============================================================================================
// TQXGUIxFormsScriptImpl

TQXGUIxFormsScriptImpl::~TQXGUIxFormsScriptImpl() { delete FForm.data(); }

// The form has no parent, so this object must delete it. FForm is a QPointer that turns null if
// the form is destroyed elsewhere, which keeps the delete in the destructor harmless.
TQXGUIxScriptForm* TQXGUIxFormsScriptImpl::NewScriptForm() {
  FForm = new TfrmQXGUIxFormsfScript();
  return FForm.data();
}

void TQXGUIxFormsScriptImpl::ProcessMessages() { QXApplication::ProcessMessages(); }

// =============================================================================================

namespace {

// Set by QXGUIxFormsfScriptInitialize and handed back by QXGUIxFormsfScriptFinalize, so the two
// must be called as a pair, in that order.
TQXFactory* GScriptDialogFactory = nullptr;

}  // namespace

void QXGUIxFormsfScriptInitialize() {
  GScriptDialogFactory = new TQXMultyInstanceFactory(TQXGUIxFormsScriptImpl::StaticClass(), IQXGUIxScriptDialog::IID,
                                                     u"Forms", u"uQXGUIxFormsfScript");
  GScriptDialogFactory->AddFriend(u"FMX=uQXGUIxFMXfScript");
  GScriptDialogFactory->AddFriend(u"Console=uQXGUIxConsoleScript");
}

void QXGUIxFormsfScriptFinalize() { QXReleaseFactory(GScriptDialogFactory); }

}  // namespace Quonix
