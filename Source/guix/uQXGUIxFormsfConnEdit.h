// The connection editor: the driver or the named definition a connection is
// based on, the values of the driver's connection parameters in a grid (a
// secret shows only as a mask), the option frames, Test through a login dialog
// of its own and the connection's report. On OK it writes back only the
// parameters that differ from what the driver or the base definition supplies.
// Embedded, it edits a connection definition itself, and its three panels may
// be moved onto pages of another window (they stay the form's: it frees them).
#pragma once

#include <memory>

#include "uQXCompClient.h"
#include "uQXGUIxFormsfOptsBase.h"

class QAction;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace Quonix {

class QXActionList;
class QXFileEdit;
class TQXGUIxFormsMemo;
class TQXScript;
class TQXGUIxFormsPanelTree;
class TfrmQXGUIxFormsFetchOptions;
class TfrmQXGUIxFormsFormatOptions;
class TfrmQXGUIxFormsResourceOptions;
class TfrmQXGUIxFormsUpdateOptions;

// The editor's temporary connection: resolves its definition on demand, as the
// wizard needs before any connect.
class TQXGUIxEditorConnection : public TQXConnection {
 public:
  using TQXCustomConnection::CheckConnectionDef;
};

class TfrmQXGUIxFormsConnEdit : public TfrmQXGUIxFormsOptsBase {
 public:
  TfrmQXGUIxFormsConnEdit();
  ~TfrmQXGUIxFormsConnEdit() override;

  // Edits AConn in AForm (or a form of its own); true on OK, after the
  // write-back.
  static bool Execute(TQXCustomConnection* AConn, const String& ACaption, TfrmQXGUIxFormsConnEdit* AForm = nullptr);
  // Edits a connection string; on OK AConnStr is replaced by the edited one.
  static bool Execute(String& AConnStr, const String& ACaption, TfrmQXGUIxFormsConnEdit* AForm = nullptr);

  // A borderless form for editing definitions in another window: only the
  // driver combo above the grid, no buttons, no script page. The caller owns it.
  static std::unique_ptr<TfrmQXGUIxFormsConnEdit> CreateForConnectionDefEditor();
  // Embedded: takes ADef to edit, its parameters and its option keys.
  void LoadData(IQXStanConnectionDef* AConnectionDef);
  // Embedded: writes the parameters, the name, the driver and the option keys
  // back into the definition (storing it is the caller's business).
  void SaveData();
  // Hides the in-place editor; with AClear forgets the edited definition.
  void ResetState(bool AClear);
  // Reverts what the current page shows: the parameters or the options.
  void ResetPage();
  void SetReadOnly(bool AValue);
  bool GetModified() const { return FModified; }
  // Opens the documentation page of the driver.
  void btnWikiClick();
  // Runs the driver's connection wizard over the edited values.
  void btnWizardClick();

  QTabWidget* GetPageControl() const { return pcMain; }
  // The panels an embedding window may take over.
  QWidget* GetConnectionPanel() const { return pnlConnection; }
  QWidget* GetOptionsPanel() const { return pnlOptions; }
  QWidget* GetInfoPanel() const { return pnlInfo; }
  const TStrings* GetEdited() const { return FEdited.get(); }
  const TStrings* GetResults() const { return FResults.get(); }

  // What the user's clicks and keys run; tests reach them as a user does.
  void cbServerIDClick();
  void cbConnectionDefNameClick();
  void TestConnection();
  void ResetData();
  // Commits a visible in-place editor.
  void PostChanges();
  // Writes a report of AConnection, or of the test connection when none is
  // given (which may connect when ATryToConnect).
  void FillConnectionInfo(TQXCustomConnection* AConnection, bool ATryToConnect);

  std::function<void()> OnModified;

 protected:
  void LoadFormState(TCustomIniFile& AIni) override;
  void SaveFormState(TCustomIniFile& AIni) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  // One connection parameter of the driver: its name, type code and default.
  struct TParam {
    String Name, Type, DefVal;
  };
  static TParam ParamAt(IQXPhysDriverMetadata* AMeta, TStrings* AKeys, int AIndex);
  bool IsDriverKnown(const String& ADriverID) const;
  IPtr<IQXPhysDriverMetadata> DriverMetadata() const;
  void FillParamValues(bool AReset);
  void FillParamGrids(bool ASelectFirst);
  // Colours and fonts of a filled row as its place and value ask.
  void PaintRow(int ARow, const String& AName, const String& AValue);
  // A value as the grid shows it: a secret that is set as a mask of fixed length
  // (an empty one stays empty: it gives nothing away).
  static QString CellText(const String& AName, const String& AValue);
  String RowName(int ARow) const;
  void ShowEditor();
  void PlaceEditor(QWidget* AEditor, int ARow);
  void HideEditor();
  QLineEdit* EditorLine() const;
  String EditorText() const;
  void EditorExit();
  void MoveRow(int ADelta);
  void Modified();
  void FrameModified() { Modified(); }
  void SetConnectionParams(TQXCustomConnection* AConn);
  void FillConnection(TQXCustomConnection* AConn, bool AWithComponent);
  TQXGUIxEditorConnection* GetTempConnection();
  TQXCustomConnection* GetTestConnection();
  void ResetTempConnection();
  void ResetParams();
  void ResetOptions();
  // An option container without parent, with connection-level resource options.
  static IPtr<IQXStanOptions> NewOptions();
  void LoadOptions(IQXStanOptions* AOpts);
  void SaveOptions(IQXStanOptions* AOpts);
  void PageChanged();
  // The script page: the memo's text and caret handed to the engine before a
  // run, the caret following the engine after it.
  void ScriptToEngine();
  void EngineToCaret();
  void CaretToEnd();
  void acRunExecute();
  void acRunByStepExecute();
  void acSkipStepExecute();
  void ScriptConsolePut(const String& AMessage);
  void LogDblClick(const QPoint& APos);

  TQXCustomConnection* FConnection = nullptr;
  std::unique_ptr<TQXGUIxEditorConnection> FTempConnection;
  IPtr<IQXStanConnectionDef> FConnectionDef;
  IPtr<IQXStanOptions> FOptions;
  bool FReadOnly = false;
  bool FModified = false;
  String FDriverID;
  String FConnectionDefName;
  std::unique_ptr<TStringList> FDefaults;
  std::unique_ptr<TStringList> FResults;
  std::unique_ptr<TStringList> FEdited;
  int FEditor = 0;  // 0 the edit, 1 the combo box, 2 the file edit
  bool FEditorShown = false;
  int FEditorRow = -1;

  QTabWidget* pcMain;
  QWidget* pnlConnection;
  QWidget* pnlOptions;
  QWidget* pnlInfo;
  QWidget* pnlTitle;
  QWidget* lblServerID;
  QComboBox* cbServerID;
  QWidget* lblConnectionDefName;
  QComboBox* cbConnectionDefName;
  QPushButton* btnTest;
  QPushButton* btnWizard;
  QPushButton* btnDefaults;
  QPushButton* btnWiki;
  QTableWidget* sgParams;
  QLineEdit* edtParams;
  QComboBox* cbParams;
  QXFileEdit* bedtParams;
  TQXGUIxFormsPanelTree* ptreeOptions;
  TfrmQXGUIxFormsFormatOptions* frmFormatOptions;
  TfrmQXGUIxFormsFetchOptions* frmFetchOptions;
  TfrmQXGUIxFormsUpdateOptions* frmUpdateOptions;
  TfrmQXGUIxFormsResourceOptions* frmResourceOptions;
  QPlainTextEdit* mmInfo;
  TQXGUIxFormsMemo* mmScript;
  QPlainTextEdit* mmLog;
  QXActionList* alMain;
  QAction* acRun;
  QAction* acRunByStep;
  QAction* acSkipStep;
  std::unique_ptr<TQXScript> scrEngine;
};

}  // namespace Quonix
