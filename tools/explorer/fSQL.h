// The SQL script window: an SQL editor, a log and a script component bound to the connection of
// the node that was selected when the window was opened. The script runs as a whole, command by
// command, or skips commands, with the editor's caret as its position; what it prints goes to the
// log, whose lines lead back to the editor lines they came from. As the active panel the window
// is the main window's file, script and help provider.
#pragma once

#include <QPoint>
#include <QString>
#include <memory>
#include <vector>

#include "fBaseFrame.h"
#include "uQXGUIxIntf.h"

class QAction;
class QLineEdit;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace Quonix {

class TQXGUIxFormsMemo;
class TQXGUIxScriptDialog;
class TQXScript;

// What a script window uses of the docking panel that holds it and of the main window.
class IQXSQLHost {
 public:
  virtual ~IQXSQLHost() = default;
  // The docking panel's caption.
  virtual void SetCaption(const String& ACaption) = 0;
  // Closes the docking panel, which frees the window; the panel's own close asks CloseQuery first.
  virtual void ClosePanel() = 0;
  // Panel 0 of the main window's status bar.
  virtual void ShowStatus(const String& AText) = 0;
  // The main window's Run Script, Run Command and Skip Command, for the window's tool bar.
  virtual std::vector<QAction*> GetScriptActions() = 0;
};

class TfrmSQL : public TfrmBase, public IQXBaseOther, public IQXBaseScript, public IQXBaseFile {
 public:
  explicit TfrmSQL(IQXSQLHost& AHost, QWidget* AParent = nullptr);
  ~TfrmSQL() override;

  // An empty script, marked modified.
  void NewFile(TQXCustomConnection* AConnection, const String& AFileName);
  // The script read from the file, not modified; a file that cannot be read raises the error and
  // leaves the window as it was (the caller frees it).
  void LoadFile(TQXCustomConnection* AConnection, const String& AFileName);
  // Whether the window may go: a modified script is saved first, or the user is asked (with the
  // option "Confirmations"). True when the script is no longer modified.
  bool CloseQuery();

  const String& GetFileName() const { return FFileName; }
  TQXGUIxFormsMemo* GetEditor() const { return mmScript; }
  QTreeWidget* GetLog() const { return tlLog; }
  QLineEdit* GetConnDefNameEdit() const { return edtConnDefName; }
  TQXScript* GetScript() const { return scrEngine.get(); }

  // TfrmBase
  void OptionsChanged() override;
  void ConnectionChanged(TQXCustomConnection* AConnection, TQXConnectionAction AAction) override;

  // IQXBaseFile
  bool CanClose() override { return true; }
  void Close() override;
  bool HasFileName() override;
  void Save() override;
  bool CanSaveAs() override { return true; }
  void SaveAs(const String& AFileName) override;
  bool IsModified() override;

  // IQXBaseScript
  bool CanRun() override;
  void Run() override;
  bool CanStep() override;
  void Step() override;
  bool CanSkip() override;
  void Skip() override;

  // IQXBaseOther
  bool CanShowHelp() override { return true; }
  void ShowHelp() override;
  bool CanShowBLOB() override { return false; }
  void ShowBLOB() override {}

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  bool IsConnected() const;
  void StartScript(TQXCustomConnection* AConnection, const String& AFileName);
  void AttachConnection(TQXCustomConnection* AConnection);
  void UpdateCaption();
  // The editor's text becomes the script's, its caret the script's position.
  void EditorToScript();
  void AddLogLine(const String& AMessage, int ALine, bool AError = false);
  void FlushLog();
  // Saves an unnamed script without asking: under a new name in the documents folder.
  void SaveUnnamed();

  void scrEngineConsolePut(const String& AMessage, TQXScriptOuputKind AKind);
  void scrEngineConsoleLockUpdate(bool ALock);
  void scrEngineConsoleGet(const String& APrompt, String& AResult);
  void scrEnginePause(const String& AText);
  void scrEngineAfterExecute();
  void tlLogDblClick(QTreeWidgetItem* AItem);

  IQXSQLHost& FHost;
  String FFileName;
  // The line end the script's file is written with: its own, "\n" for a new one.
  String FLineBreak{u"\n"};
  // The log lines not yet in the log, the timer that puts them there, the first column's width.
  struct TLogLine {
    QString FText;
    int FLine;
    bool FError;
  };
  std::vector<TLogLine> FPendingLog;
  QTimer* FLogTimer;
  int FLogWidth = 0;

  QToolBar* ScriptToolbat;
  QLineEdit* edtConnDefName;
  QSplitter* cxSplitter1;
  QWidget* Panel1;
  TQXGUIxFormsMemo* mmScript;
  QWidget* Panel2;
  QTabWidget* pcLog;
  QTreeWidget* tlLog;
  std::unique_ptr<TQXGUIxScriptDialog> sdMain;
  std::unique_ptr<TQXScript> scrEngine;
};

}  // namespace Quonix
