/*
 * Runs the main window: the object tree in one dock, the property page of a node in another, and
 * script windows as further docks. Page edits travel in two steps: SaveChanges moves them into the
 * page's node and marks it modified, and a later Apply or Cancel on the node settles them.
 * Commands on nodes work on the tree's selection, while file, script, BLOB and help commands look
 * for an interface in the dock that had the focus last. Long work runs inside Waiting, whose calls
 * may nest.
 */
#include "fExplorer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <typeinfo>

#include "QXActions.h"
#include "QXApplication.h"
#include "QXPrompts.h"
#include "QXScreen.h"
#include "RtlFiles.h"
#include "RtlSettings.h"
#include "RtlStream.h"
#include "RtlString.h"
#include "RtlVersion.h"
#include "fBaseDesc.h"
#include "fConnDefDesc.h"
#include "fDbDef.h"
#include "fImpAliases.h"
#include "fMakeBDECompatible.h"
#include "fOptions.h"
#include "fOptionsForm.h"
#include "fRootDesc.h"
#include "fTree.h"
#include "uQXCompClient.h"
#include "uQXCompGUIx.h"
#include "uQXGUIxFormsfAbout.h"
#include "uQXStanExpr.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using S = TQXExplorerNodeStatus;
using C = TQXExplorerCommand;

// Key codes in the Windows numbering, combined with the sc modifiers in the command table of
// CreateActions.
constexpr int VK_BACK = 0x08;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_F1 = 0x70;
constexpr int VK_F2 = 0x71;
constexpr int VK_F5 = 0x74;
constexpr int VK_F7 = 0x76;
constexpr int VK_F9 = 0x78;

const char16_t* const CExplorerCaption = u"Quonix Explorer";
const char16_t* const CAdministratorCaption = u"Quonix Administrator";
const char16_t* const CConnDefFilter = u"INI Files (*.ini)|*.ini|All Files|*.*";

// The caption before its first " - ".
QString BaseCaption(const QString& ACaption) {
  // Lets InitTree add a new file name without piling them up: "Quonix Explorer - a.ini" goes back
  // to "Quonix Explorer" before " - b.ini" is added.
  const int at = ACaption.indexOf(QStringLiteral(" - "));
  return at < 0 ? ACaption : ACaption.left(at);
}

// The commands on a node, for the explorer tool bar and the tree's pop-up menu ("|": a separator).
const std::initializer_list<const char*> CNodeCommands = {
    "actFileNewObject", "actFileDelete", "|", "actFileOpenObject", "actFileClose", "|",
    "actFileRename",    "actFileApply",  "actFileCancel", "|", "actViewRefresh"};

// The commands by name into a menu or tool bar, "|" as a separator.
template <class T>
void AddActions(const TfrmExplorer& AMain, T* ATarget, std::initializer_list<const char*> ANames) {
  for (const char* name : ANames) {
    if (*name == '|')
      ATarget->addSeparator();
    else
      ATarget->addAction(AMain.Action(name));
  }
}

// Every node of the tree's items below AItem, depth first.
void CollectNodes(QTreeWidgetItem* AItem, std::vector<TQXExplorerNode*>& ANodes) {
  // A parent is listed before its children, so CloseQuery applies it first. An item without a node
  // is left out, but the items below it are still visited.
  if (TQXExplorerNode* node = TfrmTree::NodeOf(AItem)) ANodes.push_back(node);
  for (int i = 0; i < AItem->childCount(); ++i) CollectNodes(AItem->child(i), ANodes);
}

}  // namespace

// Takes the address stored in the registry if it passes the tests below. A missing key, an empty
// value or one that fails a test leads to the built-in help page.
String QXExplorerHelpAddress() {
  TRegistry reg;
  if (reg.OpenKeyReadOnly(TQXExplorerOptions::CKey)) {
    const String value = Trim(reg.ReadString(u"HelpAddress"));
    const QUrl url(QXToQString(value), QUrl::StrictMode);
    // Only a web address goes to the desktop's handler: a stored value is no command to run.
    if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
        value.find_first_of(u" \t\r\n") == String::npos)
      return value;
  }
  return String(QX_HELP_URL) + u"explorer.html";
}

// ---------------------------------------------------------------------------------------------
// The docking panel of a script window

TQXSQLDock::TQXSQLDock(TfrmExplorer& AMain) : QDockWidget(&AMain), FMain(AMain) {
  setObjectName(QStringLiteral("dpSQL"));
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("pnlSQL"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(1, 1, 1, 1);
  // The frame gets this dock as its host: caption, status text and the script commands go through
  // the methods below.
  FFrame = new TfrmSQL(*this, panel);
  layout->addWidget(FFrame);
  setWidget(panel);
}

void TQXSQLDock::SetCaption(const String& ACaption) { setWindowTitle(QXToQString(ACaption)); }

void TQXSQLDock::ShowStatus(const String& AText) { FMain.ShowStatus(AText); }

std::vector<QAction*> TQXSQLDock::GetScriptActions() {
  return {FMain.Action("actScriptRun"), FMain.Action("actScriptStep"), FMain.Action("actScriptSkip")};
}

void TQXSQLDock::closeEvent(QCloseEvent* AEvent) {
  // Starts as false, so a CloseQuery that does not run to its end counts as a refusal and the dock
  // stays open.
  bool mayClose = false;
  QXGuarded([&] { mayClose = FFrame->CloseQuery(); })();
  if (!mayClose) {
    AEvent->ignore();
    return;
  }
  AEvent->accept();
  // Deletion waits for the event loop, because the dock is still handling its own event here.
  deleteLater();
}

// ---------------------------------------------------------------------------------------------
// Creation

TfrmExplorer::TfrmExplorer(const String& AFileVersion, QWidget* AParent) : QMainWindow(AParent) {
  setObjectName(QStringLiteral("frmExplorer"));
  setWindowTitle(QXToQString(CExplorerCaption));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  setFont(font);
  resize(830, 598);
  // The order of these calls counts. Menus and docks look the commands up by name, so the actions
  // must exist first; AdministratorMode needs the Script menu, and InitTree needs the tree frame
  // made by CreateDocks.
  CreateComponents();
  CreateActions();
  CreateMenus();
  CreateStatusBar();
  CreateDocks();
  FPanels[3]->setText(QXToQString(u"Version: " + AFileVersion));
  if (QXExplorerMode() == TQXExplorerMode::emAdministrator)
    AdministratorMode();
  // The expressions of the explorer definition file run without these two.
  QXExpressionManager()->RemoveFunction(u"DATABASE");
  QXExpressionManager()->RemoveFunction(u"USER");
  // The definition file lies beside the program under the same base name: bin/explorer.exe goes
  // with bin/explorer.ini. Its name is announced before the tree is built, since set nodes read
  // their definitions from it.
  FDefinitionFileName = ChangeFileExt(QXFromQString(QCoreApplication::applicationFilePath()), u".ini");
  QXSetExplorerDefinitionFileName(FDefinitionFileName);
  // The signal covers the whole application, dialogs included; FocusChanged picks out the docks of
  // this window. The destructor disconnects it before it takes the docks apart.
  QObject::connect(qApp, &QApplication::focusChanged, this,
                   QXGuarded([this](QWidget*, QWidget* ANow) { FocusChanged(ANow); }));
  InitTree();
  UpdateActions();
}

TfrmExplorer::~TfrmExplorer() {
  QObject::disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  // Scripts run on connections obtained from the tree's nodes, so their docks go before the tree
  // is cleared. GetSQLDocks returns a list of its own, which deleting a dock does not disturb.
  for (TQXSQLDock* dock : GetSQLDocks()) delete dock;
  if (FFrmTree) FFrmTree->ClearTree();
  delete FCurrentFrame;
  // Set to null at once, as Context, SaveChanges and others test this pointer to see whether a
  // page exists.
  FCurrentFrame = nullptr;
  delete FFrmTree;
  FFrmTree = nullptr;
  // The node class was given a bare pointer to the login dialog in CreateComponents. It is taken
  // back here so that no later login reaches for a dialog that has gone.
  TQXConnectionDefNode::SetLoginDialog(nullptr);
  // The dialog outlives the window (one per process): it lets the application's errors go again.
  QXGUIxErrorDialog1->GetErrorDialog()->SetEnabled(false);
}

void TfrmExplorer::CreateComponents() {
  QXGUIxErrorDialog1 = std::make_unique<TQXGUIxErrorDialog>();
  // Its dialog takes the database errors of the application's display from now on.
  QXGUIxErrorDialog1->GetErrorDialog()->SetEnabled(true);
  QXGUIxLoginDialog1 = std::make_unique<TQXGUIxLoginDialog>();
  QXGUIxLoginDialog1->SetHistoryEnabled(true);
  TStringList all;
  all.Add(u"*");
  QXGUIxLoginDialog1->SetVisibleItems(&all);
  QXGUIxAsyncExecuteDialog1 = std::make_unique<TQXGUIxAsyncExecuteDialog>();
  QXGUIxWaitCursor1 = std::make_unique<TQXGUIxWaitCursor>();
  QXGUIxWaitCursor1->SetScreenCursor(TQXGUIxScreenCursor::gcrHourGlass);
  TQXConnectionDefNode::SetLoginDialog(QXGUIxLoginDialog1.get());
}

void TfrmExplorer::CreateActions() {
  ActionList1 = new QXActionList(this);
  QStyle* st = style();
  using P = QStyle::StandardPixmap;
  // Serves as the mark for "no icon" in the table below; the loop at the end tests for it.
  const P none = QStyle::SP_CustomBase;
  // The state of a command that follows the tree.
  auto follows = [this](C ACommand, bool ACaption = false) {
    // The handler works the state out anew at each update. With ACaption the text comes from the
    // state too, as "New object" and "Open object" need, whose wording depends on the context.
    return [this, ACommand, ACaption](QAction* A) {
      const TQXExplorerCommandState state = QXExplorerCommandState(ACommand, Context());
      A->setEnabled(state.FEnabled);
      if (ACaption) A->setText(QXToQString(state.FCaption));
    };
  };
  auto always = [](QAction* A) { A->setEnabled(true); };
  // The command is on only if the active panel offers IQXBaseFile and its own test agrees; with no
  // such panel it is off. The script variant below follows the same pattern.
  auto file = [this](bool (IQXBaseFile::*ATest)()) {
    return [this, ATest](QAction* A) {
      IQXBaseFile* active = ActivePanel<IQXBaseFile>();
      A->setEnabled(active && (active->*ATest)());
    };
  };
  auto script = [this](bool (IQXBaseScript::*ATest)()) {
    return [this, ATest](QAction* A) {
      IQXBaseScript* active = ActivePanel<IQXBaseScript>();
      A->setEnabled(active && (active->*ATest)());
    };
  };
  // One row for each command. Name becomes the object name by which menus and tool bars find the
  // action, a ShortCut2 of 0 means there is no second key, and a null Execute leaves the command
  // to the name tests in the handler below.
  struct TDef {
    const char* Name;
    const char16_t* Caption;
    const char16_t* Hint;
    int ShortCut;
    int ShortCut2;
    P Image;
    void (TfrmExplorer::*Execute)();
    QXActionList::TActionEvent Update;
  };
  using E = TfrmExplorer;
  const TDef defs[] = {
      {"actFileNewSQLScript", u"&SQL Script", u"Create new empty SQL script file", scCtrl | 'Q', 0,
       QStyle::SP_FileIcon, &E::actFileNewSQLScriptExecute, follows(C::ecNewSQLScript)},
      {"actFileNewConnDefFile", u"&Connection Definition File", u"Create new empty connection definition file", 0, 0,
       QStyle::SP_FileDialogNewFolder, &E::actFileNewConnDefFileExecute, always},
      {"actFileNewObject", u"&New object", u"New object", scCtrl | 'N', 0, QStyle::SP_FileDialogNewFolder,
       &E::actFileNewObjectExecute, follows(C::ecNewObject, true)},
      {"actFileOpenSQLScript", u"&SQL Script...", u"Open existing SQL script file", scCtrl | 'O', 0,
       QStyle::SP_DialogOpenButton, &E::actFileOpenSQLScriptExecute, follows(C::ecOpenSQLScript)},
      {"actFileOpenConnDefFile", u"&Connection Definitions File...", u"Open existing connection definition file", 0,
       0, QStyle::SP_DirOpenIcon, &E::actFileOpenConnDefFileExecute, always},
      {"actFileOpenObject", u"&Open object", u"Open current object", 0, 0, QStyle::SP_DialogYesButton,
       &E::actFileOpenObjectExecute, follows(C::ecOpenObject, true)},
      {"actFileSave", u"&Save", u"Save current open file", scCtrl | 'S', 0, QStyle::SP_DialogSaveButton,
       &E::actFileSaveExecute,
       [this](QAction* A) {
         IQXBaseFile* active = ActivePanel<IQXBaseFile>();
         // Mirrors the choice in actFileSaveExecute: a changed file is saved under its name, and
         // one without a name only if it can be saved under a new one.
         A->setEnabled(active && active->IsModified() && (active->HasFileName() || active->CanSaveAs()));
       }},
      {"actFileSaveAs", u"Save &As...", u"Save current open file under new name", 0, 0, none,
       &E::actFileSaveAsExecute, file(&IQXBaseFile::CanSaveAs)},
      {"actFileClose", u"&Close", u"Close current object", 0, 0, QStyle::SP_DialogCloseButton,
       &E::actFileCloseExecute, file(&IQXBaseFile::CanClose)},
      {"actFileExit", u"E&xit", u"Exit from application", scAlt | 'X', 0, none, nullptr, always},
      {"actFileDelete", u"&Delete", u"Delete current object", scCtrl | VK_DELETE, VK_DELETE, QStyle::SP_TrashIcon,
       &E::actFileDeleteExecute, follows(C::ecDelete)},
      {"actFileRename", u"&Rename", u"Rename current object", scCtrl | 'M', VK_F2, QStyle::SP_FileDialogDetailedView,
       &E::actFileRenameExecute,
       follows(C::ecRename)},
      {"actFileApply", u"&Apply", u"Save changes to current object", scCtrl | 'A', 0, QStyle::SP_DialogApplyButton,
       &E::actFileApplyExecute, follows(C::ecApply)},
      {"actFileCancel", u"&Cancel", u"Cancel changes of current object", scAlt | VK_BACK, 0,
       QStyle::SP_DialogCancelButton, &E::actFileCancelExecute, follows(C::ecCancel)},
      {"actViewBlob", u"&Blob Viewer", u"Show BLOB Viewer", 0, 0, none, &E::actViewBlobExecute,
       [this](QAction* A) {
         IQXBaseOther* active = ActivePanel<IQXBaseOther>();
         A->setEnabled(active && active->CanShowBLOB());
       }},
      {"actViewRefresh", u"&Refresh", u"Refresh current object", VK_F5, 0, QStyle::SP_BrowserReload,
       &E::actViewRefreshExecute, follows(C::ecRefresh)},
      {"actToolsWizard", u"Run &Wizard...", u"Run wizard for current connection definition", scCtrl | 'W', 0, none,
       &E::actToolsWizardExecute, follows(C::ecWizard)},
      {"actToolsTest", u"&Test...", u"Test current connection definition without saving changes", scCtrl | 'T', 0,
       none, &E::actToolsTestExecute, follows(C::ecTest)},
      {"actToolsMakeBDECompatible", u"Make &BDE Compatible...",
       u"Make current Quonix connection definition compatible with BDE", scCtrl | 'B', 0, none,
       &E::actToolsMakeBDECompatibleExecute, follows(C::ecMakeBDECompatible)},
      {"actToolsImportBDE", u"&Import BDE Aliases...", u"Import BDE aliases into Quonix connection definitions file",
       0, 0, none, &E::actToolsImportBDEExecute, follows(C::ecImportBDE)},
      {"actScriptRun", u"&Run Script", u"Run the script until it is finished", VK_F9, 0, QStyle::SP_MediaPlay, nullptr,
       script(&IQXBaseScript::CanRun)},
      {"actScriptStep", u"Run &Command", u"Run next script command", VK_F7, 0, QStyle::SP_MediaSeekForward, nullptr,
       script(&IQXBaseScript::CanStep)},
      {"actScriptSkip", u"S&kip Command", u"Skip next script command", scShift | VK_F7, 0, QStyle::SP_MediaSkipForward,
       nullptr, script(&IQXBaseScript::CanSkip)},
      {"actToolsOptions", u"&Options...", u"Edit application options and defaults", 0, 0, none,
       &E::actToolsOptionsExecute, always},
      {"actHelpTopics", u"Help Topics...", u"", VK_F1, 0, QStyle::SP_DialogHelpButton, &E::actHelpTopicsExecute,
       always},
      {"actHelpAbout", u"&About...", u"Show About dialog", 0, 0, QStyle::SP_MessageBoxInformation,
       &E::actHelpAboutExecute, always},
  };
  for (const TDef& def : defs) {
    // The handler captures copies of the pointer and the name, because the table is a local that
    // ends with this function while the action lives on.
    auto run = def.Execute;
    const std::string name = def.Name;
    QAction* action = ActionList1->Add(
        def.Caption, def.ShortCut,
        [this, run, name](QAction*) {
          // Exit and the three script commands have no method in the table and are told apart by
          // name. A script command does nothing when no script panel is active.
          if (run) {
            (this->*run)();
          } else if (name == "actFileExit") {
            // Goes through closeEvent, so pending changes and open scripts are asked about as with
            // the window's close button.
            close();
          } else if (IQXBaseScript* active = ActivePanel<IQXBaseScript>()) {
            // The script's errors go to the application's display.
            if (name == "actScriptRun")
              active->Run();
            else if (name == "actScriptStep")
              active->Step();
            else
              active->Skip();
          }
        },
        def.Update, def.Hint);
    action->setObjectName(QString::fromLatin1(def.Name));
    // The hint serves twice: as the tool tip, and through event() as the text of status panel 0.
    action->setStatusTip(action->toolTip());
    // Sets both keys in place of the single one passed to Add: Ctrl+Del and Del for deleting,
    // Ctrl+M and F2 for renaming.
    if (def.ShortCut2)
      action->setShortcuts({QXShortCutToKeySequence(def.ShortCut), QXShortCutToKeySequence(def.ShortCut2)});
    if (def.Image != none) action->setIcon(st->standardIcon(def.Image));
    // The shortcuts work wherever the focus is in the window.
    addAction(action);
  }
}

// Gives null for an unknown name. Callers use the result untested, so the names they pass must
// match the table in CreateActions letter for letter.
QAction* TfrmExplorer::Action(const char* AName) const { return findChild<QAction*>(QString::fromLatin1(AName)); }

void TfrmExplorer::CreateMenus() {
  QMenuBar* bar = menuBar();
  auto add = [this](QMenu* AMenu, std::initializer_list<const char*> ANames) { AddActions(*this, AMenu, ANames); };
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("mnFile"));
  QMenu* fileNew = file->addMenu(QStringLiteral("&New..."));
  fileNew->setObjectName(QStringLiteral("mnFileNew"));
  add(fileNew, {"actFileNewSQLScript", "actFileNewConnDefFile", "|", "actFileNewObject"});
  QMenu* fileOpen = file->addMenu(QStringLiteral("&Open..."));
  fileOpen->setObjectName(QStringLiteral("mnFileOpen"));
  add(fileOpen, {"actFileOpenSQLScript", "actFileOpenConnDefFile", "|", "actFileOpenObject"});
  add(file, {"|", "actFileSave", "actFileSaveAs", "actFileClose", "|", "actFileExit"});
  QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
  edit->setObjectName(QStringLiteral("mnEdit"));
  add(edit, {"actFileDelete", "actFileRename", "|", "actFileApply", "actFileCancel"});
  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("mnView"));
  add(view, {"actViewBlob", "actViewRefresh"});
  QMenu* connection = bar->addMenu(QStringLiteral("&Connection"));
  connection->setObjectName(QStringLiteral("mnConnection"));
  add(connection, {"actToolsWizard", "actToolsTest", "|", "actToolsMakeBDECompatible", "actToolsImportBDE"});
  // Kept in a member because AdministratorMode hides the whole menu later.
  mnScript = bar->addMenu(QStringLiteral("&Script"));
  mnScript->setObjectName(QStringLiteral("mnScript"));
  add(mnScript, {"actScriptRun", "|", "actScriptStep", "actScriptSkip"});
  QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
  tools->setObjectName(QStringLiteral("mnTools"));
  add(tools, {"actToolsOptions"});
  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("mnHelp"));
  add(help, {"actHelpTopics", "|", "actHelpAbout"});

  MainToolbar = addToolBar(QStringLiteral("MainToolbar"));
  MainToolbar->setObjectName(QStringLiteral("MainToolbar"));
  MainToolbar->setIconSize(QSize(32, 32));
  MainToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // The large buttons carry short captions of their own (the menus keep the commands' captions).
  auto button = [this](const char* AName, const QString& ACaption) {
    Action(AName)->setIconText(ACaption);
    MainToolbar->addAction(Action(AName));
  };
  button("actFileNewConnDefFile", QStringLiteral("New ConnDef File"));
  button("actFileOpenConnDefFile", QStringLiteral("Open ConnDef File"));
  MainToolbar->addSeparator();
  button("actFileNewSQLScript", QStringLiteral("New SQL Script"));
  button("actFileOpenSQLScript", QStringLiteral("Open SQL Script"));
  MainToolbar->addSeparator();
  button("actHelpTopics", QStringLiteral("Help Topics"));

  ExplorerToolbar = addToolBar(QStringLiteral("ExplorerToolbar"));
  ExplorerToolbar->setObjectName(QStringLiteral("ExplorerToolbar"));
  AddActions(*this, ExplorerToolbar, CNodeCommands);
}

void TfrmExplorer::CreateStatusBar() {
  stbDown = statusBar();
  stbDown->setObjectName(QStringLiteral("stbDown"));
  // Panel 0 takes what the others leave.
  const int widths[] = {350, 60, 300, 100};
  // Panel 0 shows hints and progress, 1 the "modified" mark, 2 the connection and 3 the version.
  // The constructor, BeginWait and UpdateStatusBar address them by these numbers.
  for (int i = 0; i < 4; ++i) {
    FPanels[i] = new QLabel(stbDown);
    FPanels[i]->setObjectName(QStringLiteral("stbDownPanel%1").arg(i));
    // Object names and hints that happen to contain markup are shown as they are written.
    FPanels[i]->setTextFormat(Qt::PlainText);
    FPanels[i]->setFrameShape(QFrame::StyledPanel);
    FPanels[i]->setMinimumWidth(widths[i]);
    stbDown->addWidget(FPanels[i], i == 0 ? 1 : 0);
  }
}

void TfrmExplorer::CreateDocks() {
  setDockNestingEnabled(true);
  // Without a central widget the docks share the whole area of the window.
  setCentralWidget(nullptr);
  dpTree = new QDockWidget(QStringLiteral("Objects"), this);
  dpTree->setObjectName(QStringLiteral("dpTree"));
  dpTree->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  pnlTree = new QWidget(dpTree);
  pnlTree->setObjectName(QStringLiteral("pnlTree"));
  auto* treeLayout = new QVBoxLayout(pnlTree);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  dpTree->setWidget(pnlTree);
  addDockWidget(Qt::LeftDockWidgetArea, dpTree);

  dpProps = new QDockWidget(QStringLiteral("Properties"), this);
  dpProps->setObjectName(QStringLiteral("dpProps"));
  // Closing is left out for this dock as for the tree: ActivePanel falls back on the properties
  // dock, and NewSQLWindow tabs the first script window with it.
  dpProps->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  pnlProps = new QWidget(dpProps);
  pnlProps->setObjectName(QStringLiteral("pnlProps"));
  auto* propsLayout = new QVBoxLayout(pnlProps);
  propsLayout->setContentsMargins(0, 0, 0, 0);
  dpProps->setWidget(pnlProps);
  addDockWidget(Qt::RightDockWidgetArea, dpProps);
  // The two widths add up to 830, the window's initial width.
  resizeDocks({dpTree, dpProps}, {300, 530}, Qt::Horizontal);

  // The tree frame, the tree's pop-up menu carrying the commands on a node.
  std::vector<QIcon> images = {style()->standardIcon(QStyle::SP_DriveNetIcon),
                               style()->standardIcon(QStyle::SP_DriveHDIcon),
                               style()->standardIcon(QStyle::SP_DirIcon)};
  FFrmTree = new TfrmTree(*this, std::move(images));
  FFrmTree->setParent(pnlTree);
  treeLayout->addWidget(FFrmTree);
  AddActions(*this, FFrmTree->GetPopupMenu(), CNodeCommands);
  // Gives ActivePanel a starting point before the first focus change is reported.
  FActiveDock = dpTree;
}

// Hiding an action takes it out of each menu and tool bar that holds it; the Script menu needs its
// own call, or its empty title would stay on the bar. This must run after CreateMenus and before
// InitTree, which extends the title set here with the file name.
void TfrmExplorer::AdministratorMode() {
  for (const char* name : {"actFileNewSQLScript", "actFileOpenSQLScript", "actScriptRun", "actScriptStep",
                           "actScriptSkip"})
    Action(name)->setVisible(false);
  mnScript->menuAction()->setVisible(false);
  setWindowTitle(QXToQString(CAdministratorCaption));
}

// To be called after each change of the definition file name, since the title is made from it and
// the tree starts again from a new root node. With no file name the title stays bare.
void TfrmExplorer::InitTree() {
  FFrmTree->InitTree([](IQXExplorerTree& ATree) { return new TQXRootNode(&ATree); }, true);
  const String fileName = QXManager()->GetConnectionDefFileName();
  QString caption = BaseCaption(windowTitle());
  if (!fileName.empty()) caption += QStringLiteral(" - ") + QXToQString(fileName);
  setWindowTitle(caption);
}

// ---------------------------------------------------------------------------------------------
// Status bar, waiting, the active panel

String TfrmExplorer::GetPanelText(int AIndex) const { return QXFromQString(FPanels[AIndex]->text()); }

void TfrmExplorer::ShowStatus(const String& AText) { FPanels[0]->setText(QXToQString(AText)); }

bool TfrmExplorer::event(QEvent* AEvent) {
  // Hints of menus and tool bars arrive as these events. QMainWindow would show them as a
  // temporary message that covers the panels, so they go to panel 0 instead. During a wait they
  // are swallowed, which keeps "Working ..." in view.
  if (AEvent->type() == QEvent::StatusTip) {
    if (FWaitCount == 0) FPanels[0]->setText(static_cast<QStatusTipEvent*>(AEvent)->tip());
    return true;
  }
  return QMainWindow::event(AEvent);
}

// Waits nest by a count: only the first call sets text and cursor, and only the last EndWait takes
// them back. Applying a node runs UpdatePropertyPageData inside Waiting, so the count goes 1, 2,
// 1, 0 and the cursor changes once each way.
void TfrmExplorer::BeginWait() {
  if (FWaitCount++ > 0) return;
  FPanels[0]->setText(QStringLiteral("Working ..."));
  QXScreen::SetCursor(crHourGlass);
  // Shown at once; the events waiting stay queued, so no command starts inside another.
  if (isVisible()) FPanels[0]->repaint();
}

void TfrmExplorer::EndWait() {
  // A call without a matching BeginWait is ignored, which keeps the count from going below zero.
  if (FWaitCount < 1) return;
  if (--FWaitCount > 0) return;
  FPanels[0]->clear();
  QXScreen::SetCursor(crDefault);
}

// Runs the work between BeginWait and EndWait. If the work throws, the wait is ended first and the
// exception then goes on to the caller, so the hourglass does not outlast a failed command.
template <class F>
void TfrmExplorer::Waiting(F AWork) {
  BeginWait();
  try {
    AWork();
  } catch (...) {
    EndWait();
    throw;
  }
  EndWait();
}

// Climbs from the focused widget to the nearest dock and remembers it. A null ANow, or a widget
// outside the docks such as one in a dialog, leaves FActiveDock alone, so that commands still find
// the panel used last.
void TfrmExplorer::FocusChanged(QWidget* ANow) {
  for (QWidget* w = ANow; w; w = w->parentWidget()) {
    if (auto* dock = qobject_cast<QDockWidget*>(w)) {
      // The dock must be a child of this window or float as a window of its own. The climb ends at
      // the first dock whether it qualifies or not.
      if (dock->parentWidget() == this || dock->window() == dock) FActiveDock = dock;
      return;
    }
  }
}

template <class I>
I* TfrmExplorer::ActivePanel() const {
  auto firstChild = [](QWidget* AWidget) -> QWidget* {
    const QList<QWidget*> children = AWidget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return children.isEmpty() ? nullptr : children.first();
  };
  // From the docking panel that holds the focus (else the one that held it last) outward.
  QDockWidget* dock = FActiveDock;
  // The properties dock stands in when no dock is remembered or the remembered one is not visible.
  if (!dock || !dock->isVisible()) dock = dpProps;
  for (QWidget* w = dock; w; w = w->parentWidget()) {
    auto* d = qobject_cast<QDockWidget*>(w);
    if (!d || !d->widget()) continue;
    // Three levels are tried: the dock's content, its first child and that child's first child. A
    // script frame is the first child of pnlSQL and a property page that of pnlProps, so both turn
    // up on the second level. Another widget placed before them would hide them from this search.
    QWidget* content = d->widget();
    if (auto* found = dynamic_cast<I*>(content)) return found;
    if (QWidget* child = firstChild(content)) {
      if (auto* found = dynamic_cast<I*>(child)) return found;
      if (QWidget* grandChild = firstChild(child))
        if (auto* found = dynamic_cast<I*>(grandChild)) return found;
    }
  }
  return nullptr;
}

std::vector<TQXSQLDock*> TfrmExplorer::GetSQLDocks() const {
  std::vector<TQXSQLDock*> docks;
  // The script windows' panels carry no meta-object of their own: found among all docking panels.
  for (QDockWidget* dock : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (auto* sql = dynamic_cast<TQXSQLDock*>(dock)) docks.push_back(sql);
  return docks;
}

TQXExplorerNode* TfrmExplorer::SelectedNode() const { return FFrmTree ? FFrmTree->GetSelectedNode() : nullptr; }

TQXExplorerContext TfrmExplorer::Context() const {
  TQXExplorerContext context;
  context.FNode = SelectedNode();
  context.FTreeFocused = FFrmTree && FFrmTree->GetTreeList()->hasFocus();
  context.FPageShown = FCurrentFrame != nullptr;
  // The page's edits count only while it shows the selected node, so edits made for another node
  // do not influence the commands of this one.
  context.FPageModified = FCurrentFrame && FCurrentFrame->GetExplNode() == context.FNode && FCurrentFrame->GetModified();
  context.FHasConnectionDefFile = !QXManager()->GetConnectionDefFileName().empty();
  return context;
}

void TfrmExplorer::UpdateActions() { ActionList1->UpdateActions(); }

bool TfrmExplorer::Confirmations() const { return QXExplorerManager().GetOptions().FConfirmations; }

// Only OK counts as consent; closing the box by other means is a refusal.
bool TfrmExplorer::Confirm(const String& AText) const {
  return QXPrompts()->MessageDlg(u"Confirm", AText, TMsgDlgType::mtConfirmation,
                                 {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}) == mrOk;
}

// ---------------------------------------------------------------------------------------------
// The property page

void TfrmExplorer::SetCurrentNode(TQXExplorerNode* ANode) {
  // Acts only when no node is left, and then removes the page and empties panels 1 and 2. With a
  // node this call changes nothing.
  if (ANode) return;
  UpdatePropertyPageData(nullptr);
  FPanels[1]->clear();
  FPanels[2]->clear();
}

// Brings up the page of ANode, or none for null. A page of the fitting kind is kept and given the
// new node; otherwise the old one is dropped and the node creates its own. LoadData runs in both
// cases, after painting is on again and the wait has ended.
void TfrmExplorer::UpdatePropertyPageData(TQXExplorerNode* ANode) {
  // The old page is only set aside at first. It is deleted once the new one is in place, or in the
  // handler when that fails.
  TfrmBaseDesc* dropped = nullptr;
  BeginWait();
  pnlProps->setUpdatesEnabled(false);
  try {
    // The comparison is by exact class: moving from one TQXDbSetNode to another keeps the page,
    // while a node of a derived class gets a page made for it.
    if (FCurrentFrame && (!ANode || !FCurrentFrame->GetExplNode() ||
                          typeid(*FCurrentFrame->GetExplNode()) != typeid(*ANode))) {
      dropped = FCurrentFrame;
      FCurrentFrame = nullptr;
    }
    if (ANode) {
      if (FCurrentFrame) {
        FCurrentFrame->SetExplNode(ANode);
        FCurrentFrame->ResetState(true);
      } else if (TfrmBaseDesc* page = ANode->CreateFrame()) {
        page->setParent(pnlProps);
        pnlProps->layout()->addWidget(page);
        page->SetExplNode(ANode);
        page->ResetState(true);
        page->show();
        FCurrentFrame = page;
      }
    }
  } catch (...) {
    // The same cleanup as on the normal path. Without it a failing page would leave the panel
    // unpainted and the wait cursor on.
    delete dropped;
    pnlProps->setUpdatesEnabled(true);
    EndWait();
    throw;
  }
  delete dropped;
  pnlProps->setUpdatesEnabled(true);
  EndWait();
  // The page's editors may take the focus as they fill: it stays where the user had it.
  QPointer<QWidget> focus = QApplication::focusWidget();
  if (FCurrentFrame) FCurrentFrame->LoadData();
  UpdatePropertyPageState(ANode);
  if (focus && QApplication::focusWidget() != focus) focus->setFocus();
}

void TfrmExplorer::UpdatePropertyPageState(TQXExplorerNode* ANode) {
  // Holds unless the page shows ANode and the node is inactive, editable and data-editable. A node
  // without a page is therefore titled read-only as well: "EMP (R/O)".
  bool readOnly = true;
  if (FCurrentFrame && ANode && FCurrentFrame->GetExplNode() == ANode) {
    const TQXExplorerNodeStatuses status = ANode->GetStatus();
    readOnly = status.Contains(S::nsActive) || !status.Contains(S::nsEditable) || !status.Contains(S::nsDataEditable);
    FCurrentFrame->SetReadOnly(readOnly);
    FCurrentFrame->ResetState(false);
  }
  if (ANode)
    dpProps->setWindowTitle(QXToQString(ANode->GetObjectName() + (readOnly ? u" (R/O)" : u"")));
  else
    dpProps->setWindowTitle(QStringLiteral("Properties"));
}

void TfrmExplorer::UpdateStatusBar(TQXExplorerNode* ANode) {
  TQXExplorerNode* shown = FCurrentFrame ? FCurrentFrame->GetExplNode() : nullptr;
  // News about a node other than the one on the page is ignored, so the panels stay in step with
  // the page. With neither a node nor a page both panels are emptied.
  if (ANode != shown) return;
  String connection, mark;
  if (ANode) {
    // An open connection with the user SYSDBA and the database emp.fdb reads "SYSDBA/emp.fdb". One
    // that is closed or has no definition reads "disconnected", and a node without a connection
    // leaves the panel empty.
    if (TQXCustomConnection* conn = ANode->GetConnection()) {
      IQXStanConnectionDef* def = ANode->GetConnectionDef();
      if (conn->GetConnected() && def) {
        TStrings* params = def->GetParams();
        connection = params->GetValues(u"User_Name") + u"/" + params->GetValues(u"Database");
      } else {
        connection = u"disconnected";
      }
    }
    if (ANode->GetStatus().Contains(S::nsModified)) mark = u"modified";
  }
  FPanels[2]->setText(QXToQString(connection));
  FPanels[1]->setText(QXToQString(mark));
}

// Moves edits from the page into the page's node and marks that node as modified; nothing is
// applied here. AOnlySave skips the reload of page and panels, for callers that refresh them later
// or are about to close.
void TfrmExplorer::SaveChanges(bool AOnlySave) {
  if (!FCurrentFrame) return;
  // Comes before the GetModified test below, so that changes still held in the page's editors are
  // taken into account.
  FCurrentFrame->PostChanges();
  TQXExplorerNode* node = FCurrentFrame->GetExplNode();
  if (!node) return;
  const TQXExplorerNodeStatuses status = node->GetStatus();
  if (!status.Contains(S::nsEditable) || !status.Contains(S::nsDataEditable) || !FCurrentFrame->GetModified()) return;
  FCurrentFrame->SaveData();
  node->MarkAsModified();
  if (!AOnlySave) {
    UpdatePropertyPageData(node);
    UpdateStatusBar(node);
  }
}

// Settles the selected node before the tree or the definition file is replaced. The result is
// false only when the user declines, and the caller must then stop. With confirmations off the
// changes are applied without a question. A failing Apply leaves by its exception.
bool TfrmExplorer::ApplyConditionally() {
  TQXExplorerNode* node = SelectedNode();
  if (!node) return true;
  SaveChanges(false);
  // Read only after SaveChanges, which may just have marked the node as modified.
  const TQXExplorerNodeStatuses status = node->GetStatus();
  if (!status.Contains(S::nsModified) && !status.Contains(S::nsInserted)) return true;
  if (Confirmations() && !Confirm(u"To continue you should apply changes to node. Do you want ?")) return false;
  actFileApplyExecute();
  return true;
}

IQXStanConnectionDefs* TfrmExplorer::GetConnectionDefs() { return QXManager()->GetConnectionDefs().Get(); }

// ---------------------------------------------------------------------------------------------
// Script windows, definition files, closing

TfrmSQL* TfrmExplorer::NewSQLWindow() {
  auto* dock = new TQXSQLDock(*this);
  // A new script window joins the last docked one as a tab, or the properties dock if there is
  // none. Floating windows are passed over. The new dock is already a child of the window and so
  // turns up in the list, hence the test against itself.
  QDockWidget* last = dpProps;
  for (TQXSQLDock* other : GetSQLDocks())
    if (other != dock && !other->isFloating()) last = other;
  tabifyDockWidget(last, dock);
  dock->show();
  dock->raise();
  // Set by hand, so the script commands address the new window even before the focus has moved
  // into it.
  FActiveDock = dock;
  return dock->GetFrame();
}

void TfrmExplorer::ChangeConnDefFile(const String& AFileName) {
  // A refusal leaves both the file name and the tree as they were. The name must be set before
  // InitTree, which reads it back for the title.
  if (!ApplyConditionally()) return;
  QXManager()->SetConnectionDefFileName(AFileName);
  InitTree();
}

// Tells whether the window may close. Edits on the page are moved into their node first, so that
// this node is found among the pending ones. The nodes are settled next, and the script windows
// are asked last.
bool TfrmExplorer::CloseQuery() {
  SaveChanges(true);
  // Collected from the whole tree before anything is asked, so a single question covers them all.
  std::vector<TQXExplorerNode*> pending;
  if (FFrmTree)
    for (int i = 0; i < FFrmTree->GetTreeList()->topLevelItemCount(); ++i) {
      std::vector<TQXExplorerNode*> nodes;
      CollectNodes(FFrmTree->GetTreeList()->topLevelItem(i), nodes);
      for (TQXExplorerNode* node : nodes) {
        const TQXExplorerNodeStatuses status = node->GetStatus();
        if (status.Contains(S::nsModified) || status.Contains(S::nsInserted)) pending.push_back(node);
      }
    }
  if (!pending.empty()) {
    // With confirmations off this answer stands and the changes are applied unasked.
    int answer = mrYes;
    if (Confirmations())
      answer = QXPrompts()->MessageDlg(u"Confirm",
                                       u"Some objects have changes that are not applied. Do you want to apply them ?",
                                       TMsgDlgType::mtConfirmation,
                                       {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel});
    // Closing the box without a choice counts as Cancel. "No" goes on with closing and leaves the
    // nodes unapplied.
    if (answer != mrYes && answer != mrNo) return false;
    if (answer == mrYes) {
      // The first failure is shown and keeps the window open.
      for (TQXExplorerNode* node : pending) Waiting([node] { node->Apply(); });
      if (FCurrentFrame) UpdatePropertyPageData(FCurrentFrame->GetExplNode());
    }
  }
  // The first script window that refuses ends the round, and the main window stays open.
  for (TQXSQLDock* dock : GetSQLDocks())
    if (!dock->GetFrame()->CloseQuery()) return false;
  return true;
}

void TfrmExplorer::closeEvent(QCloseEvent* AEvent) {
  bool mayClose = false;
  QXGuarded([&] { mayClose = CloseQuery(); })();
  if (!mayClose) {
    AEvent->ignore();
    return;
  }
  // Same order as in the destructor, which repeats both steps for a window that is destroyed
  // without having been closed.
  for (TQXSQLDock* dock : GetSQLDocks()) delete dock;
  QXGuarded([this] { FFrmTree->ClearTree(); })();
  QMainWindow::closeEvent(AEvent);
}

// ---------------------------------------------------------------------------------------------
// The commands

void TfrmExplorer::actFileNewSQLScriptExecute() {
  TQXExplorerNode* node = SelectedNode();
  if (!node || !node->GetConnection()) return;
  // The number only grows, so closing a script does not free its name: with the count at 2 the
  // next file is Unnamed3.sql.
  ++FNewFiles;
  NewSQLWindow()->NewFile(node->GetConnection(), u"Unnamed" + IntToStr(FNewFiles) + u".sql");
}

void TfrmExplorer::actFileNewConnDefFileExecute() {
  TQXFileRequest request;
  request.FTitle = u"New Connection Definition File";
  request.FFilter = CConnDefFilter;
  request.FDefaultExt = u"ini";
  if (!QXPrompts()->SaveFile(request) || request.FFileName.empty()) return;
  const String fileName = request.FFileName;
  // An existing file is replaced only when the user says so.
  if (FileExists(fileName) &&
      QXPrompts()->MessageDlg(u"Confirm", u"File '" + fileName + u"' already exists. Do you want to replace it ?",
                              TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes)
    return;
  // Asked before the file is written: if the user declines, an existing file keeps its contents
  // and the tree stays as it is.
  if (!ApplyConditionally()) return;
  // Definitions hold passwords: the file is the user's alone.
  SaveFileAtomically(fileName, [](TStream&) {}, CSecretFileRights);
  // The writer above adds nothing, so the manager now points to an empty file and the tree starts
  // afresh from it.
  QXManager()->SetConnectionDefFileName(fileName);
  InitTree();
}

void TfrmExplorer::actFileNewObjectExecute() {
  TQXExplorerNode* node = SelectedNode();
  if (!node) return;
  Waiting([node] { node->NewChildNode(); });
}

void TfrmExplorer::actFileOpenSQLScriptExecute() {
  TQXExplorerNode* node = SelectedNode();
  if (!node || !node->GetConnection()) return;
  TQXFileRequest request;
  request.FTitle = u"Open SQL Script";
  request.FFilter = u"SQL Files (*.sql)|*.sql|All Files|*.*";
  request.FDefaultExt = u"sql";
  if (!QXPrompts()->OpenFile(request)) return;
  TfrmSQL* frame = NewSQLWindow();
  // The window exists before the file is read. If loading fails, the dock that holds this frame is
  // deleted again, so no empty script window stays behind, and the error goes on to the caller.
  try {
    frame->LoadFile(node->GetConnection(), request.FFileName);
  } catch (...) {
    for (TQXSQLDock* dock : GetSQLDocks())
      if (dock->GetFrame() == frame) delete dock;
    throw;
  }
}

void TfrmExplorer::actFileOpenConnDefFileExecute() {
  TQXFileRequest request;
  request.FTitle = u"Open Connection Definitions File";
  request.FFilter = CConnDefFilter;
  request.FDefaultExt = u"ini";
  if (!QXPrompts()->OpenFile(request)) return;
  // Tested before ChangeConnDefFile, so a name that leads nowhere neither raises the question
  // about pending changes nor gives up the current file.
  if (!FileExists(request.FFileName)) throw Exception(u"File '" + request.FFileName + u"' does not exist");
  ChangeConnDefFile(request.FFileName);
}

void TfrmExplorer::actFileOpenObjectExecute() {
  TQXExplorerNode* node = SelectedNode();
  if (!node) return;
  Waiting([this, node] {
    // Edits must reach the node before it is opened: an active node makes its page read-only in
    // UpdatePropertyPageState.
    SaveChanges(false);
    node->Open(true);
    UpdatePropertyPageState(node);
    UpdateStatusBar(node);
  });
}

void TfrmExplorer::actFileSaveExecute() {
  IQXBaseFile* file = ActivePanel<IQXBaseFile>();
  if (!file) return;
  Waiting([file] {
    if (file->HasFileName())
      file->Save();
    else if (file->CanSaveAs())
      file->SaveAs(String());
  });
}

void TfrmExplorer::actFileSaveAsExecute() {
  IQXBaseFile* file = ActivePanel<IQXBaseFile>();
  if (file) Waiting([file] { file->SaveAs(String()); });
}

void TfrmExplorer::actFileCloseExecute() {
  IQXBaseFile* file = ActivePanel<IQXBaseFile>();
  if (file) Waiting([file] { file->Close(); });
}

void TfrmExplorer::actFileDeleteExecute() {
  TQXExplorerNode* node = SelectedNode();
  if (!node) return;
  if (Confirmations() && !Confirm(u"Do you want to delete '" + node->GetObjectName() + u"' ?")) return;
  DeleteNode(*node);
}

// Asks nothing itself. The delete command confirms beforehand, and actFileCancelExecute uses it
// for new nodes after its own question.
void TfrmExplorer::DeleteNode(TQXExplorerNode& ANode) {
  Waiting([&ANode] { ANode.Delete(); });
}

void TfrmExplorer::actFileRenameExecute() {
  TQXExplorerNode* node = SelectedNode();
  // Renaming takes place in the tree's caption editor, so a node without a tree item cannot be
  // renamed this way.
  if (node && node->GetTreeNode()) FFrmTree->EditCaption(node->GetTreeNode());
}

void TfrmExplorer::actFileApplyExecute() {
  TQXExplorerNode* node = SelectedNode();
  if (!node) return;
  Waiting([this, node] {
    // Saves without a reload, since the page is refreshed once below, after Apply, and then shows
    // the node's new state.
    SaveChanges(true);
    node->Apply();
    UpdatePropertyPageData(node);
    UpdatePropertyPageState(node);
    UpdateStatusBar(node);
  });
}

void TfrmExplorer::actFileCancelExecute() {
  TQXExplorerNode* node = SelectedNode();
  if (!node) return;
  if (Confirmations() && !Confirm(u"Do you want to cancel editings for '" + node->GetObjectName() + u"' ?")) return;
  // Edits still on the page count as the node's.
  SaveChanges(true);
  const TQXExplorerNodeStatuses status = node->GetStatus();
  // Two cases lead to action. A modified node that was also inserted is deleted, and one that is
  // only modified is cancelled and its page reloaded. Otherwise, a new node without changes
  // included, nothing happens.
  if (status.Contains(S::nsModified) && status.Contains(S::nsInserted)) {
    // Never applied: it goes, without a second question.
    DeleteNode(*node);
  } else if (status.Contains(S::nsModified)) {
    Waiting([this, node] {
      node->Cancel();
      UpdatePropertyPageData(node);
      UpdatePropertyPageState(node);
      UpdateStatusBar(node);
    });
  }
}

void TfrmExplorer::actViewBlobExecute() {
  if (IQXBaseOther* other = ActivePanel<IQXBaseOther>()) other->ShowBLOB();
}

void TfrmExplorer::actViewRefreshExecute() {
  // Pending changes of the selected node are settled first; if the user declines, the tree is not
  // refreshed.
  if (!ApplyConditionally()) return;
  Waiting([this] { FFrmTree->RefreshTree(); });
}

void TfrmExplorer::actToolsWizardExecute() {
  TQXExplorerNode* node = SelectedNode();
  // A wizard that returns false leaves the node unmarked and the page as it is.
  if (!node || !FCurrentFrame || !FCurrentFrame->RunWizard()) return;
  node->MarkAsModified();
  UpdatePropertyPageData(node);
  UpdateStatusBar(node);
}

void TfrmExplorer::actToolsTestExecute() {
  if (FCurrentFrame) FCurrentFrame->Test();
}

void TfrmExplorer::actToolsMakeBDECompatibleExecute() {
  TQXExplorerNode* node = SelectedNode();
  if (!node || !node->GetConnectionDef()) return;
  // The dialog works on the node's definition, so edits still on the page are put there first.
  // Otherwise the dialog would not see them, and the reload below would replace them.
  SaveChanges(true);
  const TQXExplorerOptions& options = QXExplorerManager().GetOptions();
  if (!TfrmMakeBDECompatible::Execute(node->GetConnectionDef(), options.FBDEEnableBCD, options.FBDEEnableIntegers))
    return;
  node->MarkAsModified();
  UpdatePropertyPageData(node);
  UpdateStatusBar(node);
}

void TfrmExplorer::actToolsImportBDEExecute() {
  const String fileName = QXManager()->GetConnectionDefFileName();
  // The order counts: the tree is started anew, the import runs, and only then is the root
  // expanded. A tree without a first item is left alone.
  FFrmTree->InitTree([](IQXExplorerTree& ATree) { return new TQXRootNode(&ATree); }, false);
  TfrmImportAliases::Execute(fileName, QXExplorerManager().GetOptions().FBDEOverwriteConnectionDef);
  if (QTreeWidgetItem* root = FFrmTree->GetTreeList()->topLevelItem(0)) FFrmTree->GetTreeList()->expandItem(root);
}

void TfrmExplorer::actToolsOptionsExecute() {
  Waiting([] { TfrmOptions::Execute(); });
}

void TfrmExplorer::actHelpTopicsExecute() {
  IQXBaseOther* other = ActivePanel<IQXBaseOther>();
  // A panel with help of its own takes precedence; the explorer's help page opens only when there
  // is none.
  if (other && other->CanShowHelp())
    other->ShowHelp();
  else
    QXShell(QXExplorerHelpAddress(), u"Explorer");
}

void TfrmExplorer::actHelpAboutExecute() { TfrmQXGUIxFormsAbout::Execute(nullptr, String()); }

}  // namespace Quonix
