// The main window of both programs, the explorer and the administrator: the object tree and the
// property page of the focused node in two docking panels, the SQL script windows as closable
// tabs beside the page, the menus, the two tool bars and the status bar. It owns the commands and
// routes the file, script and viewer commands to the active panel: the panel that holds the focus
// (or held it last), as the file, script or viewer it is.
//
// Closing the window applies or drops, as the user answers, the definitions edited and not
// applied, and asks each script window whether it may go; a Cancel keeps the window open.
#pragma once

#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

#include "fBase.h"
#include "fExplorer_Model.h"
#include "fSQL.h"

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;

namespace Quonix {

class QXActionList;
class TComponent;
class TfrmBaseDesc;
class TfrmExplorer;
class TfrmTree;
class TQXGUIxAsyncExecuteDialog;
class TQXGUIxErrorDialog;
class TQXGUIxLoginDialog;
class TQXGUIxWaitCursor;

// The docking panel of one script window: its caption, its close (asking the window first) and
// the main window's status and script commands.
class TQXSQLDock : public QDockWidget, public IQXSQLHost {
 public:
  explicit TQXSQLDock(TfrmExplorer& AMain);
  TfrmSQL* GetFrame() const { return FFrame; }

  void SetCaption(const String& ACaption) override;
  void ClosePanel() override { close(); }
  void ShowStatus(const String& AText) override;
  std::vector<QAction*> GetScriptActions() override;

 protected:
  void closeEvent(QCloseEvent* AEvent) override;

 private:
  TfrmExplorer& FMain;
  TfrmSQL* FFrame;
};

class TfrmExplorer : public QMainWindow, public IQXExplorerHost {
 public:
  // AFileVersion: the program's file version, shown after "Version: " (empty: none). The window
  // opens the component manager's connection definition file in its tree.
  explicit TfrmExplorer(const String& AFileVersion, QWidget* AParent = nullptr);
  ~TfrmExplorer() override;

  // The explorer definition file: the program's name with ".ini".
  const String& GetDefinitionFileName() const { return FDefinitionFileName; }
  TfrmTree* GetTreeFrame() const { return FFrmTree; }
  TfrmBaseDesc* GetCurrentFrame() const { return FCurrentFrame; }
  QDockWidget* GetTreeDock() const { return dpTree; }
  QDockWidget* GetPropsDock() const { return dpProps; }
  // The text of a status panel (0 messages, 1 change mark, 2 connection, 3 version).
  String GetPanelText(int AIndex) const;
  // The command by its name ("actFileApply", ...).
  QAction* Action(const char* AName) const;
  std::vector<TQXSQLDock*> GetSQLDocks() const;
  int GetWaitCount() const { return FWaitCount; }
  // Runs every command's update once.
  void UpdateActions();
  // What the commands that follow the tree see now.
  TQXExplorerContext Context() const;

  // IQXExplorerHost
  void BeginWait() override;
  void EndWait() override;
  void SetCurrentNode(TQXExplorerNode* ANode) override;
  void UpdatePropertyPageData(TQXExplorerNode* ANode) override;
  void UpdatePropertyPageState(TQXExplorerNode* ANode) override;
  void UpdateStatusBar(TQXExplorerNode* ANode) override;
  void SaveChanges(bool AOnlySave) override;
  bool ApplyConditionally() override;
  IQXStanConnectionDefs* GetConnectionDefs() override;

  // A new script window, docked as the last tab beside the property page and activated.
  TfrmSQL* NewSQLWindow();
  // Panel 0.
  void ShowStatus(const String& AText);
  // The connection definition file of the component manager becomes AFileName, the tree shown
  // anew; nothing when pending changes are not applied.
  void ChangeConnDefFile(const String& AFileName);

 protected:
  void closeEvent(QCloseEvent* AEvent) override;
  // A command's hint goes to panel 0.
  bool event(QEvent* AEvent) override;

 private:
  void CreateComponents();
  void CreateActions();
  void CreateMenus();
  void CreateStatusBar();
  void CreateDocks();
  void AdministratorMode();
  void InitTree();
  // The active panel as the interface; none when it is no such panel.
  template <class I>
  I* ActivePanel() const;
  void FocusChanged(QWidget* ANow);
  TQXExplorerNode* SelectedNode() const;
  bool Confirmations() const;
  bool Confirm(const String& AText) const;
  // Within BeginWait/EndWait, also when AWork fails.
  template <class F>
  void Waiting(F AWork);
  // Whether the window may close: the unapplied definitions applied or dropped, every script
  // window's close query asked.
  bool CloseQuery();
  void DeleteNode(TQXExplorerNode& ANode);

  // The commands.
  void actFileNewSQLScriptExecute();
  void actFileNewConnDefFileExecute();
  void actFileNewObjectExecute();
  void actFileOpenSQLScriptExecute();
  void actFileOpenConnDefFileExecute();
  void actFileOpenObjectExecute();
  void actFileSaveExecute();
  void actFileSaveAsExecute();
  void actFileCloseExecute();
  void actFileDeleteExecute();
  void actFileRenameExecute();
  void actFileApplyExecute();
  void actFileCancelExecute();
  void actViewBlobExecute();
  void actViewRefreshExecute();
  void actToolsWizardExecute();
  void actToolsTestExecute();
  void actToolsMakeBDECompatibleExecute();
  void actToolsImportBDEExecute();
  void actToolsOptionsExecute();
  void actHelpTopicsExecute();
  void actHelpAboutExecute();

  int FWaitCount = 0;
  TfrmBaseDesc* FCurrentFrame = nullptr;
  int FNewFiles = 0;
  String FDefinitionFileName;
  TfrmTree* FFrmTree = nullptr;
  // The docking panel that held the focus last.
  QPointer<QDockWidget> FActiveDock;

  QXActionList* ActionList1;
  QMenu* mnScript;
  QToolBar* MainToolbar;
  QToolBar* ExplorerToolbar;
  QStatusBar* stbDown;
  QLabel* FPanels[4];
  QDockWidget* dpTree;
  QDockWidget* dpProps;
  QWidget* pnlTree;
  QWidget* pnlProps;
  std::unique_ptr<TQXGUIxErrorDialog> QXGUIxErrorDialog1;
  std::unique_ptr<TQXGUIxLoginDialog> QXGUIxLoginDialog1;
  std::unique_ptr<TQXGUIxAsyncExecuteDialog> QXGUIxAsyncExecuteDialog1;
  std::unique_ptr<TQXGUIxWaitCursor> QXGUIxWaitCursor1;
};

// The address Help Topics opens: the setting "HelpAddress" of the explorer's settings key when it
// is an https address, else the library's online documentation of the explorer.
String QXExplorerHelpAddress();

}  // namespace Quonix
