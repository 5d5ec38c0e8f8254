/*
 * Edits the parameters and options of a connection, or of a connection definition when embedded,
 * and can test them, show connection info and run SQL scripts with them. Three name=value lists
 * carry the state: FDefaults is the base, FEdited the user's lines, FResults the two merged. An
 * edit goes from the in-place editor through EditorExit into FEdited, then FillParamValues and
 * FillParamGrids rebuild the lists and the grid, and Modified drops the temporary connection so
 * that the next use builds a new one. PostChanges has to run before the values are read, since an
 * open editor may hold text not yet posted.
 */
#include "uQXGUIxFormsfConnEdit.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QToolBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "QXActions.h"
#include "QXFileEdit.h"
#include "QXPrompts.h"
#include "RtlVersion.h"
#include "uQXCompGUIx.h"
#include "uQXCompScript.h"
#include "uQXCompScriptCommands.h"
#include "uQXGUIxFormsControls.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXGUIxFormsfFetchOptions.h"
#include "uQXGUIxFormsfFormatOptions.h"
#include "uQXGUIxFormsfResourceOptions.h"
#include "uQXGUIxFormsfUpdateOptions.h"
#include "uQXStanDef.h"
#include "uQXStanOption.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// What a secret's value and default cells show, whatever the value.
const QString CSecretMask = QStringLiteral("*****");
constexpr const char16_t* CDriverID = u"DriverID";
constexpr const char16_t* CConnectionDef = u"ConnectionDef";
constexpr const char16_t* CName = u"Name";

QWidget* NewPanel(QWidget* AParent, const char* AName) {
  auto* panel = new QWidget(AParent);
  panel->setObjectName(QLatin1String(AName));
  return panel;
}

// ALines' line ANAme=AValue, replacing one of that name; an empty value removes
// it.
void SetLine(TStrings* ALines, const String& AName, const String& AValue) {
  const int i = ALines->IndexOfName(AName);
  if (AValue.empty()) {
    if (i >= 0) ALines->Delete(i);
  } else if (i >= 0) {
    ALines->SetValueFromIndex(i, AValue);
  } else {
    ALines->Add(AName + u"=" + AValue);
  }
}

}  // namespace

TfrmQXGUIxFormsConnEdit::TfrmQXGUIxFormsConnEdit()
    : TfrmQXGUIxFormsOptsBase(u"frmQXGUIxFormsConnEdit"),
      FDefaults(std::make_unique<TStringList>()),
      FResults(std::make_unique<TStringList>()),
      FEdited(std::make_unique<TStringList>()) {
  SetCaption(u"Quonix Connection Editor");
  GetPrompt()->setText(
      QStringLiteral("Select driver or select connection definition name to "
                     "override, then setup parameters"));
  SetClientSize(492, 520);
  auto* client = new QVBoxLayout(GetClientArea());
  client->setContentsMargins(0, 0, 0, 0);
  pcMain = new QTabWidget(GetClientArea());
  pcMain->setObjectName(QStringLiteral("pcMain"));
  client->addWidget(pcMain);

  // Definition
  auto* tsConnection = NewPanel(pcMain, "tsConnection");
  pcMain->addTab(tsConnection, QStringLiteral("Definition"));
  auto* tsConnectionLayout = new QVBoxLayout(tsConnection);
  tsConnectionLayout->setContentsMargins(0, 0, 0, 0);
  pnlConnection = NewPanel(tsConnection, "pnlConnection");
  tsConnectionLayout->addWidget(pnlConnection);
  auto* connection = new QVBoxLayout(pnlConnection);
  connection->setContentsMargins(5, 5, 5, 5);
  pnlTitle = NewPanel(pnlConnection, "pnlTitle");
  pnlTitle->setFixedHeight(83);
  auto* title = new QGridLayout(pnlTitle);
  title->setContentsMargins(0, 0, 0, 0);
  cbServerID = new QComboBox(pnlTitle);
  cbServerID->setObjectName(QStringLiteral("cbServerID"));
  cbConnectionDefName = new QComboBox(pnlTitle);
  cbConnectionDefName->setObjectName(QStringLiteral("cbConnectionDefName"));
  auto* lblServer = new QLabel(QStringLiteral("&Driver ID:"), pnlTitle);
  lblServer->setObjectName(QStringLiteral("Label2"));
  lblServer->setBuddy(cbServerID);
  lblServerID = lblServer;
  auto* lblDefName = new QLabel(QStringLiteral("Connection Definition &Name:"), pnlTitle);
  lblDefName->setObjectName(QStringLiteral("Label3"));
  lblDefName->setBuddy(cbConnectionDefName);
  lblConnectionDefName = lblDefName;
  auto button = [&](const char* AName, const char* ACaption) {
    auto* b = new QPushButton(QLatin1String(ACaption), pnlTitle);
    b->setObjectName(QLatin1String(AName));
    // In a dialog a push button is auto-default unless told otherwise, and Enter could then press
    // Test or Revert instead of going to the grid editor.
    b->setAutoDefault(false);
    return b;
  };
  btnTest = button("btnTest", "&Test");
  btnWizard = button("btnWizard", "&Wizard");
  btnDefaults = button("btnDefaults", "&Revert To Defaults");
  btnWiki = button("btnWiki", "&Help");
  title->addWidget(lblServerID, 0, 0);
  title->addWidget(cbServerID, 0, 1);
  title->addWidget(lblDefName, 1, 0);
  title->addWidget(cbConnectionDefName, 1, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(btnTest);
  buttons->addWidget(btnWizard);
  buttons->addWidget(btnDefaults);
  buttons->addWidget(btnWiki);
  title->addLayout(buttons, 2, 0, 1, 2);
  connection->addWidget(pnlTitle);
  sgParams = new QTableWidget(1, 3, pnlConnection);
  sgParams->setObjectName(QStringLiteral("sgParams"));
  sgParams->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgParams->setSelectionMode(QAbstractItemView::SingleSelection);
  sgParams->verticalHeader()->hide();
  sgParams->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sgParams->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  sgParams->setHorizontalHeaderLabels(
      {QXToQString(S_QX_ParParameter), QXToQString(S_QX_ParValue), QXToQString(S_QX_ParDefault)});
  sgParams->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  connection->addWidget(sgParams, 1);
  // The three editors are children of the grid's viewport, because PlaceEditor positions them with
  // cell rectangles in viewport coordinates.
  edtParams = new QLineEdit(sgParams->viewport());
  edtParams->setObjectName(QStringLiteral("edtParams"));
  cbParams = new QComboBox(sgParams->viewport());
  cbParams->setObjectName(QStringLiteral("cbParams"));
  bedtParams = new QXFileEdit(sgParams->viewport());
  bedtParams->setObjectName(QStringLiteral("bedtParams"));
  for (QWidget* editor :
       {static_cast<QWidget*>(edtParams), static_cast<QWidget*>(cbParams), static_cast<QWidget*>(bedtParams)}) {
    editor->hide();
    editor->installEventFilter(this);
  }

  // Options
  auto* tsOptions = NewPanel(pcMain, "tsOptions");
  pcMain->addTab(tsOptions, QStringLiteral("Options"));
  auto* tsOptionsLayout = new QVBoxLayout(tsOptions);
  tsOptionsLayout->setContentsMargins(0, 0, 0, 0);
  pnlOptions = NewPanel(tsOptions, "pnlOptions");
  tsOptionsLayout->addWidget(pnlOptions);
  auto* options = new QVBoxLayout(pnlOptions);
  options->setContentsMargins(5, 5, 5, 5);
  ptreeOptions = new TQXGUIxFormsPanelTree(pnlOptions);
  ptreeOptions->setObjectName(QStringLiteral("ptreeOptions"));
  options->addWidget(ptreeOptions);
  frmFormatOptions = new TfrmQXGUIxFormsFormatOptions(ptreeOptions);
  frmFormatOptions->setObjectName(QStringLiteral("frmFormatOptions"));
  frmFetchOptions = new TfrmQXGUIxFormsFetchOptions(ptreeOptions);
  frmFetchOptions->setObjectName(QStringLiteral("frmFetchOptions"));
  frmUpdateOptions = new TfrmQXGUIxFormsUpdateOptions(ptreeOptions);
  frmUpdateOptions->setObjectName(QStringLiteral("frmUpdateOptions"));
  frmResourceOptions = new TfrmQXGUIxFormsResourceOptions(ptreeOptions);
  frmResourceOptions->setObjectName(QStringLiteral("frmResourceOptions"));
  for (TQXGUIxFormsOptionFrame* frame : std::initializer_list<TQXGUIxFormsOptionFrame*>{
           frmFormatOptions, frmFetchOptions, frmUpdateOptions, frmResourceOptions}) {
    // The tree shows the frame's panels, so the frame itself is hidden. It stays alive as the
    // object through which LoadOptions and SaveOptions move the values.
    ptreeOptions->addFrame(frame->GetHint(), frame->Panels());
    frame->hide();
    frame->OnModified = QXGuarded([this](QWidget*) { FrameModified(); });
  }

  // Info
  auto* tsInfo = NewPanel(pcMain, "tsInfo");
  pcMain->addTab(tsInfo, QStringLiteral("Info"));
  auto* tsInfoLayout = new QVBoxLayout(tsInfo);
  tsInfoLayout->setContentsMargins(0, 0, 0, 0);
  pnlInfo = NewPanel(tsInfo, "pnlInfo");
  tsInfoLayout->addWidget(pnlInfo);
  auto* info = new QVBoxLayout(pnlInfo);
  info->setContentsMargins(5, 5, 5, 5);
  mmInfo = new QPlainTextEdit(pnlInfo);
  mmInfo->setObjectName(QStringLiteral("mmInfo"));
  mmInfo->setReadOnly(true);
  mmInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
  info->addWidget(mmInfo);

  // SQL Script
  auto* tsSQL = NewPanel(pcMain, "tsSQL");
  pcMain->addTab(tsSQL, QStringLiteral("SQL Script"));
  auto* tsSQLLayout = new QVBoxLayout(tsSQL);
  tsSQLLayout->setContentsMargins(0, 0, 0, 0);
  auto* pnlSQL = NewPanel(tsSQL, "pnlSQL");
  tsSQLLayout->addWidget(pnlSQL);
  auto* sql = new QVBoxLayout(pnlSQL);
  sql->setContentsMargins(5, 5, 5, 5);
  auto* tbSQL = new QToolBar(pnlSQL);
  tbSQL->setObjectName(QStringLiteral("tbSQL"));
  tbSQL->setToolButtonStyle(Qt::ToolButtonTextOnly);
  sql->addWidget(tbSQL);
  auto* splitter = new QSplitter(Qt::Vertical, pnlSQL);
  sql->addWidget(splitter, 1);
  mmScript = new TQXGUIxFormsMemo(splitter);
  mmScript->setObjectName(QStringLiteral("mmScript"));
  mmLog = new QPlainTextEdit(splitter);
  mmLog->setObjectName(QStringLiteral("mmLog"));
  mmLog->setReadOnly(true);
  mmLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont courier(QStringLiteral("Courier New"));
  courier.setStyleHint(QFont::Monospace);
  courier.setPixelSize(13);
  mmLog->setFont(courier);
  splitter->addWidget(mmScript);
  splitter->addWidget(mmLog);
  splitter->setSizes({300, 162});
  // Key events reach the memo and mouse events its viewport, so both are watched to follow the
  // caret; the log needs only its viewport, for double clicks.
  for (QObject* watched : std::initializer_list<QObject*>{mmScript, mmScript->viewport(), mmLog->viewport()})
    watched->installEventFilter(this);
  scrEngine = std::make_unique<TQXScript>();
  scrEngine->GetSQLScripts()->Add()->SetName(u"Main");
  scrEngine->OnConsolePut = [this](TQXScript*, const String& AMessage, TQXScriptOuputKind) {
    ScriptConsolePut(AMessage);
  };
  // The log does not repaint while the engine holds the lock, which keeps a long burst of output
  // from being drawn line by line.
  scrEngine->OnConsoleLockUpdate = [this](TQXScript*, bool ALock) { mmLog->setUpdatesEnabled(!ALock); };
  scrEngine->OnConsoleGet = [](TQXScript* AEngine, const String& APrompt, String& AResult) {
    // An answer the script asks hidden is typed with the password echo.
    const auto* accept = dynamic_cast<TQXAcceptScriptCommand*>(AEngine->GetCurrentCommand());
    QXPrompts()->InputBox(u"Enter value", APrompt, AResult, accept && accept->GetHide());
  };
  scrEngine->OnPause = [](TQXScript*, const String& AText) {
    QXPrompts()->ShowMessage(AText + u"\r\nPress OK to continue script execution");
  };
  alMain = new QXActionList(this);
  // Run starts from the top: it has work while there is any text, wherever the caret is.
  acRun = alMain->Add(
      u"&Run Script", 0x78, QXGuarded([this](QAction*) { acRunExecute(); }),
      [this](QAction* A) { A->setEnabled(scrEngine->GetConnection() && !mmScript->text().trimmed().isEmpty()); },
      u"Run the script until it is finished");
  // A step needs a connection and a command left after the engine's position. The position follows
  // the memo's caret through ScriptToEngine, so moving the caret changes whether this is enabled.
  acRunByStep = alMain->Add(
      u"Run by &Step", 0x76, QXGuarded([this](QAction*) { acRunByStepExecute(); }),
      [this](QAction* A) { A->setEnabled(scrEngine->GetConnection() && !scrEngine->GetEOF()); },
      u"Run next script command");
  // Skipping only validates the command and does not execute it, so no connection is asked for
  // here.
  acSkipStep = alMain->Add(
      u"S&kip Command", scShift | 0x76, QXGuarded([this](QAction*) { acSkipStepExecute(); }),
      [this](QAction* A) { A->setEnabled(!scrEngine->GetEOF()); }, u"Skip next script command");
  acRun->setObjectName(QStringLiteral("acRun"));
  acRunByStep->setObjectName(QStringLiteral("acRunByStep"));
  acSkipStep->setObjectName(QStringLiteral("acSkipStep"));
  tbSQL->addActions({acRun, acRunByStep, acSkipStep});

  // The activated signal comes from the user's choice only, so filling the combos or setting their
  // text in code does not run these handlers and clear the edits.
  QObject::connect(cbServerID, &QComboBox::activated, this, QXGuarded([this] { cbServerIDClick(); }));
  QObject::connect(cbConnectionDefName, &QComboBox::activated, this, QXGuarded([this] { cbConnectionDefNameClick(); }));
  QObject::connect(btnTest, &QPushButton::clicked, this, QXGuarded([this] { TestConnection(); }));
  QObject::connect(btnDefaults, &QPushButton::clicked, this, QXGuarded([this] { ResetData(); }));
  QObject::connect(btnWizard, &QPushButton::clicked, this, QXGuarded([this] { btnWizardClick(); }));
  QObject::connect(btnWiki, &QPushButton::clicked, this, QXGuarded([this] { btnWikiClick(); }));
  QObject::connect(sgParams, &QTableWidget::currentCellChanged, this, QXGuarded([this] { ShowEditor(); }));
  // A click on the cell that is already current changes no cell, so cellClicked is needed as well
  // to bring back an editor that was hidden.
  QObject::connect(sgParams, &QTableWidget::cellClicked, this, QXGuarded([this] { ShowEditor(); }));
  QObject::connect(sgParams->verticalScrollBar(), &QScrollBar::valueChanged, this, QXGuarded([this] {
                     if (FEditorShown) ShowEditor();
                   }));
  // Columns laid out or resized after the editor was shown: the editor follows its cell.
  QObject::connect(sgParams->horizontalHeader(), &QHeaderView::sectionResized, this, QXGuarded([this] {
                     QWidget* editors[] = {edtParams, cbParams, bedtParams};
                     if (FEditorShown) PlaceEditor(editors[FEditor], FEditorRow);
                   }));
  // A value picked from the list is posted at once, without waiting for the editor to lose the
  // focus.
  QObject::connect(cbParams, &QComboBox::activated, this, QXGuarded([this] { EditorExit(); }));
  QObject::connect(pcMain, &QTabWidget::currentChanged, this, QXGuarded([this] { PageChanged(); }));
}

TfrmQXGUIxFormsConnEdit::~TfrmQXGUIxFormsConnEdit() {
  // Child widgets are destroyed after this body, when the members the filter reads may be gone, so
  // no event may reach the filter from here on.
  for (QObject* watched : std::initializer_list<QObject*>{edtParams, cbParams, bedtParams, mmScript,
                                                          mmScript->viewport(), mmLog->viewport()})
    watched->removeEventFilter(this);
  // An editable combo's line edit is watched too: the panels deleted below would send it events.
  if (cbParams->lineEdit()) cbParams->lineEdit()->removeEventFilter(this);
  // A password typed into the editor goes with the form.
  edtParams->clear();
  // The engine may be using the temporary connection, which goes with the form too, so it lets go
  // of it first.
  scrEngine->SetConnection(nullptr);
  // The panels are the form's wherever an embedding window put them.
  for (QWidget* panel : {pnlConnection, pnlOptions, pnlInfo})
    if (!isAncestorOf(panel)) delete panel;
}

// ---------------------------------------------------------------------------------------------
// Modal mode

bool TfrmQXGUIxFormsConnEdit::Execute(TQXCustomConnection* AConn, const String& ACaption,
                                      TfrmQXGUIxFormsConnEdit* AForm) {
  // Owns a form only when the caller passed none; a passed form is used again and stays the
  // caller's, which is why the code below sets its lists anew and clears FConnection at the end.
  std::unique_ptr<TfrmQXGUIxFormsConnEdit> own;
  if (!AForm) {
    own = std::make_unique<TfrmQXGUIxFormsConnEdit>();
    AForm = own.get();
  }
  TfrmQXGUIxFormsConnEdit& f = *AForm;
  f.LoadState();
  f.FConnection = AConn;
  f.SetCaption(Format(S_QX_ConnEditCaption, {ACaption}));
  TStringList names;
  QXManager()->GetDriverNames(&names);
  f.cbServerID->clear();
  for (int i = 0; i < names.GetCount(); ++i) f.cbServerID->addItem(QXToQString(names.GetStrings(i)));
  names.Clear();
  QXManager()->GetConnectionDefNames(&names);
  f.cbConnectionDefName->clear();
  for (int i = 0; i < names.GetCount(); ++i) f.cbConnectionDefName->addItem(QXToQString(names.GetStrings(i)));
  // Neither combo has a selection until the connection names its base: the definition if there is
  // one, else the driver, else both stay empty.
  f.cbServerID->setCurrentIndex(-1);
  f.cbConnectionDefName->setCurrentIndex(-1);
  if (!AConn->GetConnectionDefName().empty()) {
    try {
      IPtr<IQXStanConnectionDef> def =
          QXManager()->GetConnectionDefs()->ConnectionDefByName(AConn->GetConnectionDefName());
      f.cbConnectionDefName->setCurrentText(QXToQString(AConn->GetConnectionDefName()));
      f.FConnectionDefName = AConn->GetConnectionDefName();
      // The definition's driver is kept in FDriverID, which decides the parameters in the grid,
      // while the driver combo stays empty to show that the definition is the base.
      f.FDriverID = def->GetDriverID();
    } catch (const Exception& E) {
      // A definition that can't be found is reported and the editor still opens, with no
      // definition selected, so that the user can choose another base.
      HandleApplicationException(E);
      f.cbConnectionDefName->setCurrentIndex(-1);
    }
  } else if (!AConn->GetDriverName().empty()) {
    f.cbServerID->setCurrentText(QXToQString(AConn->GetDriverName()));
    f.FDriverID = AConn->GetDriverName();
  }
  f.FEdited->Assign(AConn->GetParams());
  f.FillParamValues(false);
  f.FillParamGrids(true);
  f.frmFetchOptions->LoadFrom(AConn->GetFetchOptions());
  f.frmFormatOptions->LoadFrom(AConn->GetFormatOptions());
  f.frmUpdateOptions->LoadFrom(AConn->GetUpdateOptions());
  f.frmResourceOptions->LoadFrom(AConn->GetResourceOptions());
  // Loading is not an edit. With the flag clear, GetTestConnection may use the caller's own
  // connection while it is connected.
  f.FModified = false;
  bool result = false;
  try {
    result = f.ShowModal() == mrOk;
    // The values are written inside the try, so a failure while saving them still stores the
    // form's state and clears FConnection before the exception goes on.
    if (result) f.SetConnectionParams(AConn);
  } catch (...) {
    f.SaveState();
    f.HideEditor();
    f.FConnection = nullptr;
    throw;
  }
  f.SaveState();
  f.HideEditor();
  f.ResetTempConnection();
  f.FConnection = nullptr;
  return result;
}

bool TfrmQXGUIxFormsConnEdit::Execute(String& AConnStr, const String& ACaption, TfrmQXGUIxFormsConnEdit* AForm) {
  // The string is edited through a local connection, and AConnStr is replaced only after OK, so
  // Cancel or an exception leaves it as it was.
  TQXCustomConnection conn(nullptr);
  conn.SetConnectionString(AConnStr);
  if (!Execute(&conn, ACaption, AForm)) return false;
  AConnStr = conn.GetConnectionString();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Embedded mode

std::unique_ptr<TfrmQXGUIxFormsConnEdit> TfrmQXGUIxFormsConnEdit::CreateForConnectionDefEditor() {
  // Turns the modal form into a part for another window: the definition combo, the buttons and the
  // script page are hidden, and the caller works through LoadData, SaveData and ResetState.
  auto f = std::make_unique<TfrmQXGUIxFormsConnEdit>();
  f->setWindowFlag(Qt::FramelessWindowHint);
  f->lblConnectionDefName->hide();
  f->cbConnectionDefName->hide();
  f->GetOkButton()->parentWidget()->hide();
  for (QWidget* button : {f->btnTest, f->btnWizard, f->btnDefaults, f->btnWiki}) button->hide();
  f->pnlTitle->setFixedHeight(27);
  f->pnlTitle->layout()->setContentsMargins(5, 0, 0, 0);
  QPalette palette = f->sgParams->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Button));
  f->sgParams->setPalette(palette);
  // The actions' update handlers would enable them again, so their timer is stopped before they
  // are disabled; hiding the page alone would leave that to the handlers.
  f->alMain->GetUpdateTimer()->stop();
  for (QAction* action : {f->acRun, f->acRunByStep, f->acSkipStep}) action->setEnabled(false);
  // The page is found by its object name, because the constructor keeps it in a local variable
  // only.
  f->pcMain->setTabVisible(f->pcMain->indexOf(f->findChild<QWidget*>(QStringLiteral("tsSQL"))), false);
  return f;
}

void TfrmQXGUIxFormsConnEdit::LoadData(IQXStanConnectionDef* AConnectionDef) {
  HideEditor();
  // Set before the values are filled: with FConnectionDef present FillParamValues does not take
  // the definition as its own base, and its lines count as edits.
  FConnectionDef = IPtr<IQXStanConnectionDef>(AConnectionDef);
  TStringList names;
  QXManager()->GetDriverNames(&names);
  cbServerID->clear();
  for (int i = 0; i < names.GetCount(); ++i) cbServerID->addItem(QXToQString(names.GetStrings(i)));
  FConnectionDefName = AConnectionDef->GetName();
  FDriverID = AConnectionDef->GetDriverID();
  cbServerID->setCurrentText(QXToQString(FDriverID));
  FEdited->Assign(AConnectionDef->GetParams());
  FillParamValues(false);
  FillParamGrids(true);
  FOptions = NewOptions();
  AConnectionDef->ReadOptions(FOptions->GetFormatOptions(), FOptions->GetUpdateOptions(),
                              FOptions->GetFetchOptions(), FOptions->GetResourceOptions());
  LoadOptions(FOptions.Get());
  FModified = false;
  // A temporary connection built from the definition loaded before would otherwise be tested in
  // place of this one.
  ResetTempConnection();
}

void TfrmQXGUIxFormsConnEdit::SaveData() {
  if (!FConnectionDef) return;
  // Posts the open editor first, so that a value still being typed is in FEdited when the lines
  // are written.
  PostChanges();
  SaveOptions(FOptions.Get());
  FConnectionDef->SetParams(FEdited.get());
  // The name and the driver are written after the lines, so the editor's current choice is applied
  // on top of any such lines in FEdited.
  FConnectionDef->SetName(FConnectionDefName);
  FConnectionDef->SetDriverID(FDriverID);
  FConnectionDef->WriteOptions(FOptions->GetFormatOptions(), FOptions->GetUpdateOptions(),
                               FOptions->GetFetchOptions(), FOptions->GetResourceOptions());
  FModified = false;
}

void TfrmQXGUIxFormsConnEdit::ResetState(bool AClear) {
  HideEditor();
  // Without AClear only the editor closes and the loaded definition stays. With it everything is
  // emptied; an empty FDriverID has no metadata, so the grid falls back to one blank row.
  if (!AClear) return;
  ResetTempConnection();
  FConnectionDef.Reset();
  FOptions.Reset();
  FConnectionDefName.clear();
  FDriverID.clear();
  FEdited->Clear();
  FillParamValues(true);
  FillParamGrids(true);
  FModified = false;
}

void TfrmQXGUIxFormsConnEdit::SetReadOnly(bool AValue) {
  FReadOnly = AValue;
  lblServerID->setEnabled(!AValue);
  // This also locks the grid: ShowEditor opens no editor while the driver combo is disabled. The
  // grid itself stays enabled, so its rows can still be selected and scrolled.
  cbServerID->setEnabled(!AValue);
  pcMain->setTabEnabled(pcMain->indexOf(pnlOptions->parentWidget()), !AValue);
  ptreeOptions->setEnabled(!AValue);
  HideEditor();
  for (int r = 0; r < sgParams->rowCount(); ++r) {
    const String name = RowName(r);
    if (!name.empty()) PaintRow(r, name, FResults->GetValues(name));
  }
}

// ---------------------------------------------------------------------------------------------
// Wizard and Help

void TfrmQXGUIxFormsConnEdit::btnWizardClick() {
  // The wizard starts from the values on screen, so the open editor is posted before the temporary
  // connection is built from them.
  PostChanges();
  TQXGUIxEditorConnection* conn = GetTempConnection();
  conn->CheckConnectionDef();
  IQXStanConnectionDef* def = conn->GetResultConnectionDef();
  IPtr<IQXPhysDriver> driver;
  QXPhysManager()->CreateDriver(def->GetDriverID(), driver, true);
  IPtr<IQXPhysDriverConnectionWizard> wizard;
  driver->CreateConnectionWizard(wizard);
  if (!wizard) {
    QXPrompts()->MessageDlg(GetCaption(), S_QX_WizardNotAccessible, TMsgDlgType::mtWarning, TMsgDlgButtons{TMsgDlgBtn::mbOK});
    return;
  }
  // A wizard that returns false leaves the edits and the modified flag untouched.
  if (!wizard->RunConnectionWizard(def)) return;
  // The parameters are copied out before Modified is called, because that call destroys the
  // temporary connection conn points to.
  FEdited->Assign(conn->GetParams());
  FillParamValues(false);
  FillParamGrids(true);
  Modified();
}

void TfrmQXGUIxFormsConnEdit::btnWikiClick() {
  static const struct {
    const char16_t* FDriver;
    const char16_t* FPage;
  } CPages[] = {
      {u"ADS", u"Advantage_Database_Server"}, {u"DB2", u"IBM_DB2_Server"},
      {u"IB", u"Interbase_or_Firebird"},      {u"MSSQL", u"Microsoft_SQL_Server"},
      {u"MSAcc", u"Microsoft_Access_database"}, {u"MySQL", u"MySQL_Server"},
      {u"Ora", u"Oracle_Server"},             {u"ASA", u"Sybase_SQL_Anywhere"},
      {u"DBX", u"dbExpress_data_source"},     {u"TDBX", u"dbExpress_data_source"},
      {u"ODBC", u"ODBC_data_source"},         {u"PG", u"PostgreSQL"},
      {u"SQLite", u"SQLite_database"},        {u"DataSnap", u"DataSnap_server"},
  };
  // The pages are listed by base driver, so a driver derived from another finds the page of its
  // base; an unknown one is looked up by its own ID. Base "PG", for example, leads to the page
  // "Connect_to_PostgreSQL.html".
  const String base = IsDriverKnown(FDriverID) ? QXManager()->GetBaseDriverID(FDriverID) : FDriverID;
  for (const auto& page : CPages)
    if (SameText(base, page.FDriver)) {
      QXShell(String(QX_HELP_URL) + u"Connect_to_" + page.FPage + u".html", u"Design");
      return;
    }
  QXPrompts()->ShowMessage(u"Information for the [" + base + u"] driver is not accessible");
}

// ---------------------------------------------------------------------------------------------
// Values in effect and the grid

bool TfrmQXGUIxFormsConnEdit::IsDriverKnown(const String& ADriverID) const {
  if (ADriverID.empty()) return false;
  IPtr<IQXPhysManagerMetadata> meta;
  QXPhysManager()->CreateMetadata(meta);
  for (int i = 0; i < meta->GetDriverCount(); ++i)
    if (SameText(meta->GetDriverID(i), ADriverID)) return true;
  return false;
}

IPtr<IQXPhysDriverMetadata> TfrmQXGUIxFormsConnEdit::DriverMetadata() const {
  IPtr<IQXPhysDriverMetadata> drvMeta;
  // Returns null for an empty or unknown driver; callers take that as a driver without parameters,
  // so the grid stays blank and no editor opens.
  if (!IsDriverKnown(FDriverID)) return drvMeta;
  IPtr<IQXPhysManagerMetadata> meta;
  QXPhysManager()->CreateMetadata(meta);
  meta->CreateDriverMetadata(FDriverID, drvMeta);
  return drvMeta;
}

TfrmQXGUIxFormsConnEdit::TParam TfrmQXGUIxFormsConnEdit::ParamAt(IQXPhysDriverMetadata* AMeta, TStrings* AKeys,
                                                                  int AIndex) {
  TParam param;
  String caption;
  int loginIndex = -1;
  // AKeys holds the current values, and the driver may answer differently for other values. Count
  // and parameter have to be asked with the same list for an index to mean the same row.
  AMeta->GetConnParams(AKeys, AIndex, param.Name, param.Type, param.DefVal, caption, loginIndex);
  return param;
}

// Rebuilds FDefaults and FResults from scratch. With a driver default Port=1000, a base
// definition's Port=2000 and an edit Port=3000, FDefaults ends with 2000 and FResults with 3000;
// with AReset the edits are left out and FResults keeps 2000.
void TfrmQXGUIxFormsConnEdit::FillParamValues(bool AReset) {
  FDefaults->Clear();
  if (IPtr<IQXPhysDriverMetadata> meta = DriverMetadata()) {
    TStringList keys;
    const int n = meta->GetConnParamCount(&keys);
    for (int i = 0; i < n; ++i) {
      const TParam param = ParamAt(meta.Get(), &keys, i);
      FDefaults->Add(param.Name + u"=" + param.DefVal);
    }
  }
  // A definition edited in place is no base of itself: its own values are the
  // edits, so what the grid shows after a revert is what is saved.
  const bool overrides = !FConnectionDefName.empty() && !FConnectionDef;
  if (overrides) {
    IPtr<IQXStanConnectionDef> def = QXManager()->GetConnectionDefs()->ConnectionDefByName(FConnectionDefName);
    TStrings* own = def->GetParams();
    // The definition's lines go over the driver's defaults, so "default" in the grid's colouring
    // and in FillConnection means the value the base gives. An empty value in the definition
    // removes the driver's default.
    for (int i = 0; i < own->GetCount(); ++i) SetLine(FDefaults.get(), own->GetNames(i), own->GetValueFromIndex(i));
  }
  FResults->Assign(FDefaults.get());
  const String name = FResults->GetValues(CName);
  // FResults names its base in one line, the definition or the driver, so that the driver's
  // metadata sees what the values rest on.
  if (overrides && !SameText(name, FConnectionDefName))
    SetLine(FResults.get(), CConnectionDef, FConnectionDefName);
  else
    SetLine(FResults.get(), CDriverID, FDriverID);
  if (!AReset)
    for (int i = 0; i < FEdited->GetCount(); ++i)
      SetLine(FResults.get(), FEdited->GetNames(i), FEdited->GetValueFromIndex(i));
}

QString TfrmQXGUIxFormsConnEdit::CellText(const String& AName, const String& AValue) {
  // An empty secret is shown empty, so that one can see it is not set. The mask exists in the
  // cells only, so code that needs the value must read FResults and not the grid.
  if (QXIsSecretKey(AName) && !AValue.empty()) return CSecretMask;
  return QXToQString(AValue);
}

void TfrmQXGUIxFormsConnEdit::FillParamGrids(bool ASelectFirst) {
  {
    // Changing the row count and the current cell would emit currentCellChanged and open the
    // editor on a half-filled grid. The block ends before the single ShowEditor call below.
    const QSignalBlocker block(sgParams);
    const int current = sgParams->currentRow();
    IPtr<IQXPhysDriverMetadata> meta = DriverMetadata();
    const int n = meta ? meta->GetConnParamCount(FResults.get()) : 0;
    // At least one row stays, even without metadata, so that the selection below has a cell to go
    // to.
    sgParams->setRowCount(n > 0 ? n : 1);
    for (int r = 0; r < sgParams->rowCount(); ++r)
      for (int c = 0; c < 3; ++c) {
        auto* item = new QTableWidgetItem();
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        sgParams->setItem(r, c, item);
      }
    for (int i = 0; i < n; ++i) {
      const TParam param = ParamAt(meta.Get(), FResults.get(), i);
      const String value = FResults->GetValues(param.Name);
      sgParams->item(i, 0)->setText(QXToQString(param.Name));
      sgParams->item(i, 1)->setText(CellText(param.Name, value));
      sgParams->item(i, 2)->setText(CellText(param.Name, param.DefVal));
      PaintRow(i, param.Name, value);
    }
    // Row 1 is the first that can be edited, row 0 serves when it is the only one. Otherwise the
    // selection stays near its old place: row 7 in a list shrunk to 5 rows becomes row 4, and no
    // selection (-1) becomes row 0.
    if (ASelectFirst)
      sgParams->setCurrentCell(sgParams->rowCount() < 2 ? 0 : 1, 1);
    else
      sgParams->setCurrentCell(std::min(std::max(current, 0), sgParams->rowCount() - 1), 1);
  }
  ShowEditor();
}

void TfrmQXGUIxFormsConnEdit::PaintRow(int ARow, const String& AName, const String& AValue) {
  QFont italic = sgParams->font();
  italic.setItalic(true);
  const QPalette& palette = sgParams->palette();
  const QColor shadow = palette.color(QPalette::Dark);
  sgParams->item(ARow, 2)->setFont(italic);
  sgParams->item(ARow, 2)->setForeground(shadow);
  // Row 0 can't be edited: ShowEditor, EditorExit and MoveRow all require a row of at least 1. It
  // is therefore drawn like the default column.
  if (ARow == 0) {
    for (int c = 0; c < 2; ++c) {
      sgParams->item(ARow, c)->setFont(italic);
      sgParams->item(ARow, c)->setForeground(shadow);
    }
    return;
  }
  sgParams->item(ARow, 0)->setForeground(FReadOnly ? shadow : palette.color(QPalette::WindowText));
  sgParams->item(ARow, 1)->setForeground(FReadOnly ? shadow : palette.color(QPalette::Highlight));
  // Marks a value that differs from its base, judged by the real value passed in and not by the
  // cell's text, which is a mask for secrets.
  if (AValue != FDefaults->GetValues(AName)) sgParams->item(ARow, 1)->setBackground(palette.color(QPalette::ToolTipBase));
}

String TfrmQXGUIxFormsConnEdit::RowName(int ARow) const {
  QTableWidgetItem* item = ARow >= 0 ? sgParams->item(ARow, 0) : nullptr;
  return item ? QXFromQString(item->text()) : String();
}

// ---------------------------------------------------------------------------------------------
// In-place editing

QLineEdit* TfrmQXGUIxFormsConnEdit::EditorLine() const {
  // FEditor is the index of the editor in use: 0 the plain line, 1 the combo, 2 the file editor.
  // The combo has no place here, so callers test for 1 first.
  return FEditor == 2 ? static_cast<QLineEdit*>(bedtParams) : edtParams;
}

String TfrmQXGUIxFormsConnEdit::EditorText() const {
  return QXFromQString(FEditor == 1 ? cbParams->currentText() : EditorLine()->text());
}

void TfrmQXGUIxFormsConnEdit::HideEditor() {
  edtParams->hide();
  cbParams->hide();
  bedtParams->hide();
  // The plain line also serves for passwords, so its text is not left behind in a hidden control.
  edtParams->clear();
  FEditorShown = false;
  FEditorRow = -1;
}

void TfrmQXGUIxFormsConnEdit::PlaceEditor(QWidget* AEditor, int ARow) {
  const QRect cell = sgParams->visualRect(sgParams->model()->index(ARow, 1));
  // The editor may be taller than its cell, since a row lower than the control's size hint would
  // cut its text off.
  AEditor->setGeometry(cell.x(), cell.y(), cell.width(), std::max(cell.height(), AEditor->sizeHint().height()));
}

void TfrmQXGUIxFormsConnEdit::ShowEditor() {
  const int row = sgParams->currentRow();
  IPtr<IQXPhysDriverMetadata> meta = DriverMetadata();
  // An editor opens only in the value column, from row 1 on, with a known driver and an enabled
  // driver combo. In other cases a previous editor must close, or it would lie over a cell it does
  // not belong to.
  if (!cbServerID->isEnabled() || !meta || row < 1 || sgParams->currentColumn() != 1) {
    HideEditor();
    return;
  }
  // The row number is used as the parameter index, which holds because FillParamGrids fills the
  // rows in the same order from the same FResults.
  const TParam param = ParamAt(meta.Get(), FResults.get(), row);
  const String& name = param.Name;
  const int kind = QXGUIxSetupEditor(param.Type, edtParams, cbParams, bedtParams);
  // The combo has a line edit only while it is editable, and the setup may have just made it.
  // Installing the same filter again does not double it.
  if (cbParams->lineEdit()) cbParams->lineEdit()->installEventFilter(this);
  const bool secret = QXIsSecretKey(name);
  edtParams->setEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
  QWidget* editors[] = {edtParams, cbParams, bedtParams};
  for (int k = 0; k < 3; ++k)
    if (k != kind) editors[k]->hide();
  FEditor = kind;
  QWidget* editor = editors[kind];
  PlaceEditor(editor, row);
  // Read from FResults because the cell of a secret holds only the mask, which would otherwise be
  // saved as the value.
  const QString text = QXToQString(FResults->GetValues(name));
  if (kind == 1)
    cbParams->setCurrentText(text);
  else
    EditorLine()->setText(text);
  editor->show();
  editor->raise();
  FEditorShown = true;
  // Remembers which row the editor belongs to, since the grid's current row may have moved on by
  // the time the value is posted.
  FEditorRow = row;
  // Modal, only once the form shows; embedded, in whatever window holds the grid.
  if (sgParams->window()->isVisible()) editor->setFocus();
}

void TfrmQXGUIxFormsConnEdit::EditorExit() {
  if (!FEditorShown || FEditorRow < 1) return;
  const String name = RowName(FEditorRow);
  const String value = EditorText();
  // Passing through a cell without changing it must not add a line to FEdited or mark the form as
  // modified.
  if (value == FResults->GetValues(name)) return;
  const int i = FEdited->IndexOfName(name);
  if (i >= 0)
    FEdited->SetValueFromIndex(i, value);
  else
    FEdited->Add(name + u"=" + value);
  // The grid is rebuilt as well, not just the one cell, because the driver's parameters may depend
  // on the new value.
  FillParamValues(false);
  FillParamGrids(false);
  Modified();
}

void TfrmQXGUIxFormsConnEdit::PostChanges() { EditorExit(); }

void TfrmQXGUIxFormsConnEdit::MoveRow(int ADelta) {
  const int row = sgParams->currentRow();
  // Checked before posting: with 5 rows a step down from row 4 gives 5 and a step up from row 1
  // gives 0, and both leave the editor open where it is.
  const int target = row + ADelta;
  if (target < 1 || target >= sgParams->rowCount()) return;  // only swallowed
  EditorExit();
  sgParams->setCurrentCell(target, 1);
}

bool TfrmQXGUIxFormsConnEdit::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if ((AWatched == mmScript || AWatched == mmScript->viewport()) &&
      (AEvent->type() == QEvent::KeyRelease || AEvent->type() == QEvent::MouseButtonRelease)) {
    // The engine gets the text and caret after each key or mouse release, because the actions'
    // enabled state asks it whether any command is left.
    ScriptToEngine();
    alMain->UpdateActions();
    return false;
  }
  if (AWatched == mmLog->viewport() && AEvent->type() == QEvent::MouseButtonDblClick) {
    LogDblClick(static_cast<QMouseEvent*>(AEvent)->position().toPoint());
    return true;
  }
  QWidget* editor = qobject_cast<QWidget*>(AWatched);
  // Events of an editable combo arrive at its inner line edit, so they are treated as the combo's
  // own.
  if (editor && editor == cbParams->lineEdit()) editor = cbParams;
  if (!editor || (editor != edtParams && editor != cbParams && editor != bedtParams))
    return TfrmQXGUIxFormsOptsBase::eventFilter(AWatched, AEvent);
  try {
    return [&] {
      if (AEvent->type() == QEvent::FocusOut && FEditorShown) {
        EditorExit();
        return false;
      }
      if (AEvent->type() == QEvent::MouseButtonDblClick && editor == cbParams && cbParams->count() > 0) {
        // Steps to the next entry and wraps around: of 3 entries, index 2 goes to 0. A text that
        // is not in the list gives -1 and so goes to 0 as well.
        cbParams->setCurrentIndex((cbParams->findText(cbParams->currentText()) + 1) % cbParams->count());
        EditorExit();
        return true;
      }
      if (AEvent->type() != QEvent::KeyPress) return false;
      auto* key = static_cast<QKeyEvent*>(AEvent);
      // Arrow keys may carry the keypad modifier, which still counts as plain. With another
      // modifier they are left to the editor, such as Alt+Down, which opens a combo's list.
      const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
      switch (key->key()) {
        case Qt::Key_Escape:
          // Escape loads the value from FResults again, which discards the typed text, and is
          // consumed so that it does not close the dialog.
          ShowEditor();
          if (FEditor == 1)
            cbParams->lineEdit() ? cbParams->lineEdit()->selectAll() : void();
          else
            EditorLine()->selectAll();
          return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
          MoveRow(1);
          return true;
        case Qt::Key_Down:
          if (!plain) return false;
          MoveRow(1);
          return true;
        case Qt::Key_Up:
          if (!plain) return false;
          MoveRow(-1);
          return true;
        default:
          return false;
      }
    }();
  } catch (...) {
    // An exception must not leave an event handler through Qt's event loop, so it is shown here
    // and the event counts as handled.
    QXApplication::HandleCurrentException();
    return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Choosing the base

void TfrmQXGUIxFormsConnEdit::cbServerIDClick() {
  const String text = QXFromQString(cbServerID->currentText());
  // Picking the same driver again changes nothing, unless a definition is the base in modal mode:
  // then the choice drops that definition and starts from the bare driver. An embedded definition
  // keeps its name whatever driver is chosen.
  if (text.empty() || ((FConnectionDef || FConnectionDefName.empty()) && SameText(text, FDriverID))) return;
  if (!FConnectionDef) FConnectionDefName.clear();
  cbConnectionDefName->setCurrentIndex(-1);
  FDriverID = text;
  FEdited->Clear();
  FillParamValues(true);
  FillParamGrids(true);
  // Comes after the grid is filled, because FillParamGrids ends by opening an editor; the focus
  // should not jump from the combo into the grid.
  HideEditor();
  Modified();
}

void TfrmQXGUIxFormsConnEdit::cbConnectionDefNameClick() {
  const String text = QXFromQString(cbConnectionDefName->currentText());
  if (text.empty() || SameText(text, FConnectionDefName)) return;
  FConnectionDefName = text;
  FDriverID = QXManager()->GetConnectionDefs()->ConnectionDefByName(text)->GetDriverID();
  // Only one combo shows a choice at a time; the driver now comes from the definition and is kept
  // in FDriverID.
  cbServerID->setCurrentIndex(-1);
  FEdited->Clear();
  FillParamValues(true);
  FillParamGrids(true);
  HideEditor();
  Modified();
}

void TfrmQXGUIxFormsConnEdit::Modified() {
  FModified = true;
  // The cached connection holds the values from before this change. Dropping it makes
  // GetTempConnection build a new one and also takes it away from the script engine.
  ResetTempConnection();
  if (OnModified) OnModified();
}

IPtr<IQXStanOptions> TfrmQXGUIxFormsConnEdit::NewOptions() {
  return IPtr<IQXStanOptions>(new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                     TQXUpdateOptions::StaticClass(),
                                                     TQXTopResourceOptions::StaticClass(), nullptr));
}

void TfrmQXGUIxFormsConnEdit::ResetOptions() {
  IPtr<IQXStanOptions> fresh = NewOptions();
  LoadOptions(fresh.Get());
  // Embedded, the definition then keeps no option key of its own.
  if (FConnectionDef) FOptions = fresh;
}

void TfrmQXGUIxFormsConnEdit::ResetParams() {
  HideEditor();
  FEdited->Clear();
  FillParamValues(true);
  FillParamGrids(true);
}

void TfrmQXGUIxFormsConnEdit::ResetData() {
  ResetOptions();
  ResetParams();
  Modified();
}

void TfrmQXGUIxFormsConnEdit::ResetPage() {
  // Resets only the page on screen. Info and SQL Script have nothing to reset, so they return
  // before Modified and leave the form's state as it is.
  const QString page = pcMain->currentWidget()->objectName();
  if (page == QLatin1String("tsConnection"))
    ResetParams();
  else if (page == QLatin1String("tsOptions"))
    ResetOptions();
  else
    return;
  Modified();
}

void TfrmQXGUIxFormsConnEdit::LoadOptions(IQXStanOptions* AOpts) {
  frmFetchOptions->LoadFrom(AOpts->GetFetchOptions());
  frmFormatOptions->LoadFrom(AOpts->GetFormatOptions());
  frmUpdateOptions->LoadFrom(AOpts->GetUpdateOptions());
  frmResourceOptions->LoadFrom(AOpts->GetResourceOptions());
}

void TfrmQXGUIxFormsConnEdit::SaveOptions(IQXStanOptions* AOpts) {
  frmFetchOptions->SaveTo(AOpts->GetFetchOptions());
  frmFormatOptions->SaveTo(AOpts->GetFormatOptions());
  frmUpdateOptions->SaveTo(AOpts->GetUpdateOptions());
  frmResourceOptions->SaveTo(AOpts->GetResourceOptions());
}

// ---------------------------------------------------------------------------------------------
// Saving back, the temporary and the test connection

void TfrmQXGUIxFormsConnEdit::FillConnection(TQXCustomConnection* AConn, bool AWithComponent) {
  // Closed before its options, parameters and base are replaced, so that none of them changes
  // under an open session.
  AConn->Close();
  SaveOptions(AConn->GetOptionsIntf());
  TStringList params;
  // Only lines that belong to a row of the grid and differ from the base are written. With a base
  // of Port=2000, an edited Port=2000 is dropped and Port=3000 is kept, so later changes of the
  // base still reach the connection.
  for (int i = 0; i < FEdited->GetCount(); ++i) {
    const String name = FEdited->GetNames(i);
    bool listed = FConnectionDef.Get() != nullptr;  // a definition edited in place keeps all its lines
    for (int r = 0; r < sgParams->rowCount() && !listed; ++r) listed = SameText(RowName(r), name);
    if (listed && (FConnectionDef || FEdited->GetValueFromIndex(i) != FDefaults->GetValues(name)))
      params.Add(FEdited->GetStrings(i));
  }
  AConn->SetParams(&params);
  // The caller's connection, and a temporary one made for it, refer to the definition by name. An
  // embedded definition goes by driver and its own lines, so a test uses the unsaved edits and not
  // the stored definition.
  const bool byDef = AWithComponent
                         ? !FConnectionDefName.empty()
                         : !FConnectionDef && !FConnectionDefName.empty() &&
                               !SameText(FResults->GetValues(CName), FConnectionDefName);
  if (byDef)
    AConn->SetConnectionDefName(FConnectionDefName);
  else
    AConn->SetDriverName(FDriverID);
}

void TfrmQXGUIxFormsConnEdit::SetConnectionParams(TQXCustomConnection* AConn) {
  PostChanges();
  FillConnection(AConn, true);
}

TQXGUIxEditorConnection* TfrmQXGUIxFormsConnEdit::GetTempConnection() {
  if (!FTempConnection) {
    auto conn = std::make_unique<TQXGUIxEditorConnection>();
    // Filled before it is stored in FTempConnection: if filling raises, no half-filled connection
    // is left to be used by the next call.
    FillConnection(conn.get(), FConnection != nullptr);
    FTempConnection = std::move(conn);
  }
  return FTempConnection.get();
}

TQXCustomConnection* TfrmQXGUIxFormsConnEdit::GetTestConnection() {
  // The caller's connection serves only while it is open and nothing was edited; after an edit it
  // no longer stands for what the editor shows.
  if (FConnection && FConnection->GetConnected() && !FModified) return FConnection;
  return GetTempConnection();
}

void TfrmQXGUIxFormsConnEdit::TestConnection() {
  // Posting may call Modified and destroy the temporary connection, so the pointer is fetched
  // after it.
  PostChanges();
  TQXCustomConnection* conn = GetTempConnection();
  TQXGUIxLoginDialog dialog;
  dialog.SetHistoryEnabled(true);
  TStringList all;
  all.Add(u"*");
  dialog.SetVisibleItems(&all);
  conn->SetLoginDialog(&dialog);
  // The dialog is a local but the connection outlives this call, so it has to be detached on every
  // way out, a failed Open included. Being declared after the dialog, this object is destroyed
  // before it.
  struct TDetach {
    TQXCustomConnection* FConn;
    ~TDetach() { FConn->SetLoginDialog(nullptr); }
  } detach{conn};
  // The temporary connection may still be open from the info or script page, and only a new Open
  // really tries the parameters.
  conn->Close();
  conn->Open();
  QXPrompts()->ShowMessage(S_QX_LoginDialogTestOk);
}

void TfrmQXGUIxFormsConnEdit::FillConnectionInfo(TQXCustomConnection* AConnection, bool ATryToConnect) {
  TStringList report;
  using I = TQXInfoReportItem;
  // A given connection is reported as it is. Without one, the report is about the test connection,
  // which is opened on request and kept connected, so that the script page can go on with it.
  if (AConnection) {
    AConnection->GetInfoReport(
        &report, {I::riConnDef, I::riQuonix, I::riClientLog, I::riClient, I::riSessionHints, I::riSession});
  } else {
    TQXInfoReportItems items{I::riConnDef, I::riQuonix, I::riClientLog, I::riClient, I::riSessionHints, I::riSession};
    if (ATryToConnect) {
      items.Include(I::riTryConnect);
      items.Include(I::riKeepConnected);
    }
    GetTestConnection()->GetInfoReport(&report, items);
  }
  mmInfo->setPlainText(QXToQString(report.GetText()));
}

void TfrmQXGUIxFormsConnEdit::PageChanged() {
  // Closes the editor, then does what the new page needs: Info connects and reports, SQL Script
  // gives the engine a connection. This happens on every visit, since an edit made in between may
  // have dropped the connection used before.
  HideEditor();
  const QString page = pcMain->currentWidget()->objectName();
  if (page == QLatin1String("tsInfo"))
    FillConnectionInfo(nullptr, true);
  else if (page == QLatin1String("tsSQL"))
    scrEngine->SetConnection(GetTestConnection());
}

void TfrmQXGUIxFormsConnEdit::ResetTempConnection() {
  // The engine would otherwise keep a pointer to a destroyed connection. If it works on the
  // caller's connection, it is left alone.
  if (FTempConnection && scrEngine->GetConnection() == FTempConnection.get()) scrEngine->SetConnection(nullptr);
  FTempConnection.reset();
}

// ---------------------------------------------------------------------------------------------
// SQL script page

void TfrmQXGUIxFormsConnEdit::ScriptToEngine() {
  TQXSQLScript* main = scrEngine->GetSQLScripts()->FindScript(u"Main");
  main->GetSQL()->SetText(mmScript->GetLines());
  const QPoint caret = mmScript->GetCaretPos();
  // Makes the memo's caret the engine's position, so a step or a skip works on the command at the
  // caret.
  scrEngine->SetPosition(TPoint{caret.x(), caret.y()});
}

void TfrmQXGUIxFormsConnEdit::CaretToEnd() {
  // An empty memo may report 0 lines; the result is held at 0 so that the caret does not go to
  // line -1.
  const int last = std::max(mmScript->lines() - 1, 0);
  mmScript->SetCaretPos(QPoint(mmScript->text(last).size(), last));
}

void TfrmQXGUIxFormsConnEdit::EngineToCaret() {
  if (scrEngine->GetEOF()) {
    CaretToEnd();
  } else {
    const TPoint position = scrEngine->GetPosition();
    mmScript->SetCaretPos(QPoint(position.X, position.Y));
  }
  alMain->UpdateActions();
}

void TfrmQXGUIxFormsConnEdit::acRunExecute() {
  // The whole script is validated from the top first and executed only if that succeeds, so a
  // mistake near the end stops it before any command has run. On a failure the caret goes to where
  // the engine stopped.
  mmScript->SetCaretPos(QPoint(0, 0));
  ScriptToEngine();
  scrEngine->ValidateAll();
  if (scrEngine->GetStatus() == TQXScriptStatus::ssFinishSuccess) {
    // Validation has moved the engine's position on; the memo's caret is still at the start, so
    // copying it again rewinds the engine.
    ScriptToEngine();
    scrEngine->ExecuteAll();
    // A whole run leaves the engine's position where it was: it went to the end.
    CaretToEnd();
    alMain->UpdateActions();
    return;
  }
  EngineToCaret();
}

void TfrmQXGUIxFormsConnEdit::acRunByStepExecute() {
  const QPoint caret = mmScript->GetCaretPos();
  ScriptToEngine();
  scrEngine->ExecuteStep();
  EngineToCaret();
  // After an error the caret returns to the failed command, so that it can be corrected and run
  // again.
  if (scrEngine->GetTotalErrors() != 0) mmScript->SetCaretPos(caret);
}

void TfrmQXGUIxFormsConnEdit::acSkipStepExecute() {
  ScriptToEngine();
  scrEngine->ValidateStep();
  EngineToCaret();
}

void TfrmQXGUIxFormsConnEdit::ScriptConsolePut(const String& AMessage) {
  TQXScriptCommand* command = scrEngine->GetCurrentCommand();
  // The line of the running command is stored with each log line as the block's user state, where
  // LogDblClick reads it; -1 stands for output outside a command.
  const int line = command ? command->GetPosition().Y : -1;
  for (const QString& text : QXToQString(AMessage).split(QLatin1Char('\n'))) {
    // Splitting "a\r\nb" at the line feed leaves "a\r" and "b", so a trailing carriage return is
    // cut off before the text is added.
    mmLog->appendPlainText(text.endsWith(QLatin1Char('\r')) ? text.chopped(1) : text);
    mmLog->document()->lastBlock().setUserState(line);
  }
  // Lets the log repaint during a long run but holds back keys and clicks, so that the user can't
  // start another run from inside this one.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmQXGUIxFormsConnEdit::LogDblClick(const QPoint& APos) {
  // A line without a stored command gives a negative state, and the double click then does
  // nothing.
  const int line = mmLog->cursorForPosition(APos).block().userState();
  if (line < 0) return;
  mmScript->SetCaretPos(QPoint(0, line));
  mmScript->setFocus();
}

// ---------------------------------------------------------------------------------------------
// Form state

void TfrmQXGUIxFormsConnEdit::LoadFormState(TCustomIniFile& AIni) {
  TfrmQXGUIxFormsOptsBase::LoadFormState(AIni);
  // The option tree's state goes into the same section as the form's own, and SaveFormState writes
  // it there in the same order.
  ptreeOptions->LoadState(GetSection(), AIni);
}

void TfrmQXGUIxFormsConnEdit::SaveFormState(TCustomIniFile& AIni) {
  TfrmQXGUIxFormsOptsBase::SaveFormState(AIni);
  ptreeOptions->SaveState(GetSection(), AIni);
}

}  // namespace Quonix
