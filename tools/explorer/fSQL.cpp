/*
 * Runs an SQL script typed in an editor and shows what it prints in a log. The editor holds the
 * master copy: its text and caret are handed to the script component when it is about to execute
 * and after key and mouse releases, and after an execution the component's position comes back as
 * the caret. Output flows the other way, from the console callbacks into a pending list that a
 * timer, or a step that needs the log up to date, empties into the log widget. New and loaded
 * scripts share one start routine that resets the log, caption, connection and options.
 */
#include "fSQL.h"

#include <QColor>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <limits>

#include "QXApplication.h"
#include "QXPrompts.h"
#include "RtlFiles.h"
#include "RtlStream.h"
#include "RtlString.h"
#include "fOptions.h"
#include "fSQL_Model.h"
#include "uQXCompClient.h"
#include "uQXCompGUIx.h"
#include "uQXCompScript.h"
#include "uQXCompScriptCommands.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// The log takes the lines that came since the last time at most this often while a script runs.
constexpr int CLogFlushMs = 100;

// The line of the editor a command came from: a command of a script called from the editor's
// script (by @ or START) counts as the calling command's.
int EditorLineOf(TQXScriptCommand* ACommand) {
  // Without a current command the answer is -1, which a double click in the log ignores.
  if (ACommand == nullptr) return -1;
  while (ACommand->GetParser() && ACommand->GetParser()->GetParentCommand())
    ACommand = ACommand->GetParser()->GetParentCommand();
  return ACommand->GetPosition().Y;
}

}  // namespace

TfrmSQL::TfrmSQL(IQXSQLHost& AHost, QWidget* AParent) : TfrmBase(AParent), FHost(AHost) {
  setObjectName(QStringLiteral("frmSQL"));
  resize(640, 376);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  ScriptToolbat = new QToolBar(QStringLiteral("Script"), this);
  ScriptToolbat->setObjectName(QStringLiteral("ScriptToolbat"));
  auto* label = new QLabel(QStringLiteral("Connection definition:"), ScriptToolbat);
  label->setContentsMargins(4, 0, 4, 0);
  ScriptToolbat->addWidget(label);
  edtConnDefName = new QLineEdit(ScriptToolbat);
  edtConnDefName->setObjectName(QStringLiteral("edtConnDefName"));
  edtConnDefName->setReadOnly(true);
  edtConnDefName->setFixedWidth(100);
  edtConnDefName->setToolTip(QStringLiteral("Connection definition:"));
  ScriptToolbat->addWidget(edtConnDefName);
  ScriptToolbat->addSeparator();
  // The actions stay the main window's: a tool bar does not take ownership of an action added to
  // it, so their enabled state is shared with the main window.
  for (QAction* action : FHost.GetScriptActions()) ScriptToolbat->addAction(action);
  layout->addWidget(ScriptToolbat);

  cxSplitter1 = new QSplitter(Qt::Vertical, this);
  cxSplitter1->setObjectName(QStringLiteral("cxSplitter1"));
  cxSplitter1->setChildrenCollapsible(false);
  layout->addWidget(cxSplitter1, 1);

  Panel1 = new QWidget(cxSplitter1);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  auto* editorLayout = new QVBoxLayout(Panel1);
  editorLayout->setContentsMargins(5, 5, 5, 5);
  mmScript = new TQXGUIxFormsMemo(Panel1);
  mmScript->setObjectName(QStringLiteral("mmScript"));
  mmScript->setIndentationsUseTabs(true);
  editorLayout->addWidget(mmScript);
  // Both the editor and its viewport are watched, because in a Qt scroll area key events reach the
  // widget itself while mouse events reach the viewport.
  mmScript->installEventFilter(this);
  mmScript->viewport()->installEventFilter(this);
  QObject::connect(mmScript, &QsciScintilla::modificationChanged, this, QXGuarded([this](bool) { UpdateCaption(); }));

  Panel2 = new QWidget(cxSplitter1);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  auto* logLayout = new QVBoxLayout(Panel2);
  logLayout->setContentsMargins(0, 0, 0, 0);
  pcLog = new QTabWidget(Panel2);
  pcLog->setObjectName(QStringLiteral("pcLog"));
  logLayout->addWidget(pcLog);
  tlLog = new QTreeWidget();
  tlLog->setObjectName(QStringLiteral("tlLog"));
  tlLog->setColumnCount(2);
  // The hidden second column carries the editor line of a row, which tlLogDblClick reads back.
  tlLog->setColumnHidden(1, true);
  tlLog->setHeaderHidden(true);
  tlLog->setRootIsDecorated(false);
  tlLog->setItemsExpandable(false);
  tlLog->setExpandsOnDoubleClick(false);
  tlLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tlLog->setWordWrap(false);
  tlLog->setTextElideMode(Qt::ElideNone);
  tlLog->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Rows of one height, and a first column as wide as the widest line so far: adding a line costs
  // the same however long the log is.
  tlLog->setUniformRowHeights(true);
  // With a stretched last section the width set in FlushLog would not hold, and long lines could
  // not be scrolled sideways.
  tlLog->header()->setStretchLastSection(false);
  tlLog->setStyleSheet(QStringLiteral("QTreeWidget::item { border-bottom: 1px solid silver; }"));
  pcLog->addTab(tlLog, QStringLiteral("Log"));
  FLogTimer = new QTimer(this);
  FLogTimer->setSingleShot(true);
  FLogTimer->setInterval(CLogFlushMs);
  QObject::connect(FLogTimer, &QTimer::timeout, this, QXGuarded([this] { FlushLog(); }));
  QObject::connect(tlLog, &QTreeWidget::itemDoubleClicked, this,
                   QXGuarded([this](QTreeWidgetItem* AItem, int) { tlLogDblClick(AItem); }));
  // When the window grows, the extra height goes to the editor and the log keeps its own.
  cxSplitter1->setStretchFactor(0, 1);
  cxSplitter1->setStretchFactor(1, 0);
  cxSplitter1->setSizes({196, 180});

  sdMain = std::make_unique<TQXGUIxScriptDialog>();
  sdMain->SetOptions({TQXGUIxScriptOption::ssCallstack, TQXGUIxScriptOption::ssAutoHide});
  scrEngine = std::make_unique<TQXScript>();
  scrEngine->SetScriptDialog(sdMain.get());
  // EditorToScript addresses this script as item 0, so it has to exist before a script is started.
  scrEngine->GetSQLScripts()->Add()->SetName(u"Main");
  scrEngine->OnConsolePut = [this](TQXScript*, const String& AMessage, TQXScriptOuputKind AKind) {
    scrEngineConsolePut(AMessage, AKind);
  };
  scrEngine->OnConsoleLockUpdate = [this](TQXScript*, bool ALock) { scrEngineConsoleLockUpdate(ALock); };
  scrEngine->OnConsoleGet = [this](TQXScript*, const String& APrompt, String& AResult) {
    scrEngineConsoleGet(APrompt, AResult);
  };
  scrEngine->OnPause = [this](TQXScript*, const String& AText) { scrEnginePause(AText); };
  // Taking the editor's text again here covers changes that came without a key or mouse release in
  // the editor, such as text set by code.
  scrEngine->BeforeExecute = [this](TQXScript*) { EditorToScript(); };
  scrEngine->AfterExecute = [this](TQXScript*) { scrEngineAfterExecute(); };
}

TfrmSQL::~TfrmSQL() {
  // The script goes before its dialog.
  scrEngine.reset();
  sdMain.reset();
}

// ---------------------------------------------------------------------------------------------
// Starting a script

void TfrmSQL::NewFile(TQXCustomConnection* AConnection, const String& AFileName) {
  mmScript->SetLines(String());
  // Marked modified although empty, so that CloseQuery does not let a new script go without asking
  // or saving.
  mmScript->SetModified(true);
  FLineBreak = u"\n";
  StartScript(AConnection, AFileName);
}

void TfrmSQL::LoadFile(TQXCustomConnection* AConnection, const String& AFileName) {
  String lineBreak;
  // The file is read into locals before a member or the editor is touched; a read that throws
  // therefore changes nothing in the window.
  const String text = QXSQLLoadText(AFileName, lineBreak);
  FLineBreak = lineBreak;
  mmScript->SetLines(text);
  // Comes after SetLines, so that putting the text in does not count as an edit.
  mmScript->SetModified(false);
  StartScript(AConnection, AFileName);
}

// The common end of NewFile and LoadFile. It expects the text, the modified mark and the line
// break to be set already, since the caption and the script's text are taken from the editor here.
void TfrmSQL::StartScript(TQXCustomConnection* AConnection, const String& AFileName) {
  mmScript->SetCaretPos(QPoint(0, 0));
  tlLog->clear();
  // Lines still waiting belong to the previous script and must not turn up in the new log. The
  // width goes back to 0 so that the column is sized afresh by the next flush.
  FPendingLog.clear();
  FLogWidth = 0;
  FFileName = AFileName;
  UpdateCaption();
  AttachConnection(AConnection);
  // This text also serves as memory: it stays when the connection closes, and ConnectionChanged
  // compares a newly opened connection's name with it.
  edtConnDefName->setText(AConnection ? QXToQString(AConnection->GetConnectionName()) : QString());
  if (AConnection) mmScript->SetRDBMSKind(AConnection->GetRDBMSKind());
  // A connection that is not open logs no information. The rows carry -1 because they come from no
  // editor line.
  if (AConnection && AConnection->GetConnected()) {
    AddLogLine(u"Connection info:", -1);
    for (const String& line : QXSQLConnectionInfo(AConnection)) AddLogLine(line, -1);
    AddLogLine(String(), -1);
    FlushLog();
  }
  OptionsChanged();
  EditorToScript();
}

void TfrmSQL::AttachConnection(TQXCustomConnection* AConnection) { scrEngine->SetConnection(AConnection); }

void TfrmSQL::OptionsChanged() {
  const TQXExplorerOptions& options = QXExplorerManager().GetOptions();
  TQXScriptOptions* script = scrEngine->GetScriptOptions();
  script->SetBreakOnError(options.FSQLBreakOnError);
  script->SetDropNonexistObj(options.FSQLDropNonexistent);
  script->SetConsoleOutput(options.FSQLShowMessages);
}

void TfrmSQL::ConnectionChanged(TQXCustomConnection* AConnection, TQXConnectionAction AAction) {
  // Only the closing of the script's own connection detaches it. Opening is matched by name rather
  // than by object, because after the detach no pointer to the old connection is left to compare.
  if (AAction == TQXConnectionAction::caClosing && AConnection == scrEngine->GetConnection())
    AttachConnection(nullptr);
  else if (AAction == TQXConnectionAction::caOpened && AConnection &&
           QXToQString(AConnection->GetConnectionName()) == edtConnDefName->text())
    AttachConnection(AConnection);
}

// ---------------------------------------------------------------------------------------------
// The editor and the script

void TfrmSQL::EditorToScript() {
  // Text and position go over together, since a position means nothing against an older text. X is
  // the column and Y the line.
  scrEngine->GetSQLScripts()->GetItems(0)->GetSQL()->SetText(mmScript->GetLines());
  const QPoint caret = mmScript->GetCaretPos();
  scrEngine->SetPosition(TPoint{caret.x(), caret.y()});
}

bool TfrmSQL::eventFilter(QObject* AWatched, QEvent* AEvent) {
  // By the time of the release the editor has handled the press, so the caret read here is the new
  // one.
  if (AEvent->type() == QEvent::KeyRelease || AEvent->type() == QEvent::MouseButtonRelease) {
    try {
      EditorToScript();
    } catch (...) {
      // An exception must not travel through Qt's event dispatch, so it is reported here and the
      // event still goes on to the base class.
      QXApplication::HandleCurrentException();
    }
  }
  return TfrmBase::eventFilter(AWatched, AEvent);
}

void TfrmSQL::UpdateCaption() { FHost.SetCaption(QXSQLCaption(FFileName, mmScript->GetModified())); }

void TfrmSQL::scrEngineAfterExecute() {
  FlushLog();
  const bool eof = scrEngine->GetEOF();
  const TPoint position = scrEngine->GetPosition();
  FHost.ShowStatus(
      QXSQLPositionText(scrEngine->GetScriptOptions()->GetActualCommandSeparator(), eof, position.X, position.Y));
  if (eof) {
    // At the end the caret goes to the last line, index 9 of 10 lines, with the largest column
    // there is, so that the line's length need not be known.
    mmScript->SetCaretPos(QPoint(std::numeric_limits<int>::max(), mmScript->lines() - 1));
  } else {
    mmScript->SetCaretPos(QPoint(position.X, position.Y));
  }
}

// ---------------------------------------------------------------------------------------------
// The log

// A message of several lines takes a row for each, all leading to the same editor line.
void TfrmSQL::AddLogLine(const String& AMessage, int ALine, bool AError) {
  QString text = QXToQString(AMessage);
  // The pair is replaced before the single CR; otherwise "a\r\nb" would give three rows, the
  // middle one empty, instead of two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  // An empty message still splits into one empty string, which gives the blank row after the
  // connection information.
  for (QString& line : text.split(u'\n')) FPendingLog.push_back({std::move(line), ALine, AError});
  // A running timer is left alone. Starting it again for every line would put the flush off for as
  // long as lines keep coming.
  if (!FLogTimer->isActive()) FLogTimer->start();
}

// The lines that came meanwhile go into the log at once; when the log was empty or its last line
// focused, the new last line is focused and shown (the log follows the output only while the user
// stays at its end).
void TfrmSQL::FlushLog() {
  // A direct call gets ahead of the timer, whose later run would find nothing to do.
  FLogTimer->stop();
  if (FPendingLog.empty()) return;
  const int count = tlLog->topLevelItemCount();
  // Decided before the rows are added, because afterwards the old last row is no longer the last.
  // With 10 rows in the log, row 9 has to be the current one.
  const bool follow = count == 0 || tlLog->currentItem() == tlLog->topLevelItem(count - 1);
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(FPendingLog.size()));
  // Picks the line with the most characters, so that one line is measured in pixels per flush
  // however many came. The pointer leads into FPendingLog.
  const QString* widest = &FPendingLog.front().FText;
  for (const TLogLine& line : FPendingLog) {
    auto* item = new QTreeWidgetItem();
    item->setText(0, line.FText);
    item->setData(1, Qt::DisplayRole, line.FLine);
    if (line.FError) item->setForeground(0, QColor(0xB0, 0, 0));
    if (line.FText.size() > widest->size()) widest = &line.FText;
    items.push_back(item);
  }
  // Has to be measured before FPendingLog is cleared, since the pointer would dangle after that.
  // Two average characters are added as a margin.
  const int width = tlLog->fontMetrics().horizontalAdvance(*widest) + 2 * tlLog->fontMetrics().averageCharWidth();
  FPendingLog.clear();
  tlLog->addTopLevelItems(items);
  // The column only grows during a script, so a flush of short lines does not cut off longer ones
  // above. It is set no narrower than the visible area.
  if (width > FLogWidth) {
    FLogWidth = width;
    tlLog->setColumnWidth(0, std::max(FLogWidth, tlLog->viewport()->width()));
  }
  if (follow) {
    tlLog->setCurrentItem(items.back());
    tlLog->scrollToItem(items.back());
  }
}

void TfrmSQL::scrEngineConsolePut(const String& AMessage, TQXScriptOuputKind AKind) {
  AddLogLine(AMessage, EditorLineOf(scrEngine->GetCurrentCommand()), AKind == TQXScriptOuputKind::soError);
}

// The lines of one update are drawn together.
void TfrmSQL::scrEngineConsoleLockUpdate(bool ALock) { tlLog->setUpdatesEnabled(!ALock); }

void TfrmSQL::tlLogDblClick(QTreeWidgetItem* AItem) {
  // Acts on the focused row alone; a double click that left another row current does nothing.
  if (AItem == nullptr || AItem != tlLog->currentItem()) return;
  const int line = AItem->data(1, Qt::DisplayRole).toInt();
  if (line < 0 || line >= mmScript->lines()) return;
  mmScript->SetCaretPos(QPoint(0, line));
  mmScript->setFocus();
  // The caret was moved by code, without a release in the editor, so the script's position is set
  // by hand; the next step then begins at this line.
  EditorToScript();
}

void TfrmSQL::scrEngineConsoleGet(const String& APrompt, String& AResult) {
  // The output before the question may still be waiting for the timer and should be readable while
  // the box is open.
  FlushLog();
  // The answer to ACCEPT ... HIDE is not shown as it is typed.
  const auto* accept = dynamic_cast<TQXAcceptScriptCommand*>(scrEngine->GetCurrentCommand());
  // For a command other than ACCEPT the cast gives null, and the answer is shown as it is typed.
  QXPrompts()->InputBox(u"Enter value", APrompt, AResult, accept && accept->GetHide());
}

void TfrmSQL::scrEnginePause(const String& AText) {
  // As with an input, the lines printed before the pause are put into the log first.
  FlushLog();
  QXPrompts()->ShowMessage(AText + u"\nPress OK to continue script execution");
}

// ---------------------------------------------------------------------------------------------
// IQXBaseScript

bool TfrmSQL::IsConnected() const {
  TQXCustomConnection* connection = scrEngine->GetConnection();
  return connection && connection->GetConnected();
}

// A run starts at the first command wherever the caret is: a script the caret has reached the
// end of runs all the same.
bool TfrmSQL::CanRun() { return IsConnected() && mmScript->length() > 0; }

bool TfrmSQL::CanStep() { return IsConnected() && !scrEngine->GetEOF(); }

// Needs no connection, unlike CanStep, because Skip goes through validation and not through
// execution.
bool TfrmSQL::CanSkip() { return !scrEngine->GetEOF(); }

void TfrmSQL::Run() {
  // The caret becomes the script's position whenever EditorToScript runs, so it is put at the
  // start before validation and execution.
  mmScript->SetCaretPos(QPoint(0, 0));
  scrEngine->ValidateAll();
  // "Failed." means that validation did not succeed and ExecuteAll was not called, while "Done
  // with errors." means that commands were executed and some of them failed.
  if (scrEngine->GetStatus() != TQXScriptStatus::ssFinishSuccess) {
    FHost.ShowStatus(u"Failed.");
    return;
  }
  scrEngine->ExecuteAll();
  FHost.ShowStatus(scrEngine->GetTotalErrors() > 0 ? u"Done with errors." : u"Done.");
}

// A failing command keeps the caret, whether the script only counted the error or raised it
// for the main window to show.
void TfrmSQL::Step() {
  // Taken before the step, because scrEngineAfterExecute moves the caret to the component's new
  // position.
  const QPoint caret = mmScript->GetCaretPos();
  const auto failed = [&] {
    mmScript->SetCaretPos(caret);
    // Putting the caret back is not enough: the component has to get the old position too, so that
    // the next step tries the same command again.
    EditorToScript();
    FHost.ShowStatus(u"Done with errors.");
  };
  try {
    scrEngine->ExecuteStep();
  } catch (...) {
    failed();
    throw;
  }
  if (scrEngine->GetTotalErrors() > 0)
    failed();
  else
    FHost.ShowStatus(u"Done.");
}

void TfrmSQL::Skip() { scrEngine->ValidateStep(); }

// ---------------------------------------------------------------------------------------------
// IQXBaseOther

void TfrmSQL::ShowHelp() {
  TQXScriptCommandClass help = nullptr;
  const TQXScriptCommandLookupRes found = QXScriptCommandRegistry()->LookupCommand(u"HELP", help);
  // An exact or a shortened match will do; with another answer of the lookup nothing is shown.
  if (found != TQXScriptCommandLookupRes::ucExact && found != TQXScriptCommandLookupRes::ucShort) return;
  // The command reads the registry through a parser, here one over no text.
  TQXTextFile text(new TBytesStream(TBytes()), true, true, false, TQXEncoding::ecUTF16,
                   scrEngine->GetScriptOptions()->GetFileEndOfLine());
  TQXScriptParser parser(String(), nullptr, &text, scrEngine->GetScriptOptions());
  // Declared last so that it is destroyed first: the command was given the parser, and the parser
  // the text file above it.
  std::unique_ptr<TQXScriptCommand> command(help->Create(&parser, scrEngine.get()));
  // Its output comes from no line of the editor.
  command->SetPosition(TPoint{-1, -1});
  command->Execute();
  FlushLog();
}

// ---------------------------------------------------------------------------------------------
// IQXBaseFile

bool TfrmSQL::IsModified() { return mmScript->GetModified(); }

bool TfrmSQL::HasFileName() { return QXSQLHasFileName(FFileName); }

void TfrmSQL::Save() {
  // A script without a name of its own is never written under its generated name unasked.
  if (HasFileName())
    SaveAs(FFileName);
  else
    SaveAs(String());
}

void TfrmSQL::SaveAs(const String& AFileName) {
  String name = AFileName;
  if (name.empty()) {
    TQXFileRequest request;
    request.FTitle = u"Save SQL Script";
    request.FFilter = u"SQL Files (*.sql)|*.sql|All Files|*.*";
    request.FDefaultExt = u"sql";
    request.FInitialDir = HasFileName() ? ExtractFileDir(FFileName) : GetDocumentsDir();
    request.FFileName = ExtractFileName(FFileName);
    // A cancelled dialog leaves the modified mark set, which is how CloseQuery learns that the
    // script was not saved.
    if (!QXPrompts()->SaveFile(request)) return;
    name = request.FFileName;
  }
  QXSQLSaveText(name, mmScript->GetLines(), FLineBreak);
  // Reached only when the write did not throw. After a failure the script keeps its old name and
  // its modified mark.
  FFileName = name;
  mmScript->SetModified(false);
  UpdateCaption();
}

void TfrmSQL::SaveUnnamed() {
  // The name that comes back includes the folder, so HasFileName answers true from here on and
  // later saves go to the same file.
  FFileName = QXSQLSaveUnnamed(GetDocumentsDir(), FFileName, mmScript->GetLines(), FLineBreak);
  mmScript->SetModified(false);
  UpdateCaption();
  const String text = u"SQL script saved as " + FFileName;
  FHost.ShowStatus(text);
  AddLogLine(text, -1);
  FlushLog();
}

// The answer is read from the modified mark at the end and not from the button pressed. Yes
// followed by a cancelled file dialog therefore keeps the window open just as Cancel does, while
// No clears the mark and lets it go.
bool TfrmSQL::CloseQuery() {
  if (!mmScript->GetModified()) return true;
  if (QXExplorerManager().GetOptions().FConfirmations) {
    const int answer = QXPrompts()->MessageDlg(u"Confirm", u"SQL script is modified. Do you want to save it ?\n" + FFileName,
                                               TMsgDlgType::mtConfirmation,
                                               {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel});
    if (answer == mrYes)
      Save();
    else if (answer == mrNo)
      mmScript->SetModified(false);
  } else if (HasFileName()) {
    Save();
  } else {
    SaveUnnamed();
  }
  return !mmScript->GetModified();
}

void TfrmSQL::Close() {
  // ClosePanel frees this window, so nothing may follow it here. The panel's own CloseQuery passes
  // at once, because the mark is already clear.
  if (CloseQuery()) FHost.ClosePanel();
}

}  // namespace Quonix
