// The connection editor: the driver or the named definition a connection is
// based on, the values of the driver's connection parameters in a grid (a
// secret shows only as a mask), the option frames, Test through a login dialog
// of its own and the connection's report. On OK it writes back only the
// parameters that differ from what the driver or the base definition supplies.
#pragma once

#include <memory>

#include "uQXCompClient.h"
#include "uQXGUIxFormsfOptsBase.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace Quonix {

class QXFileEdit;
class TQXGUIxFormsPanelTree;
class TfrmQXGUIxFormsFetchOptions;
class TfrmQXGUIxFormsFormatOptions;
class TfrmQXGUIxFormsResourceOptions;
class TfrmQXGUIxFormsUpdateOptions;

class TfrmQXGUIxFormsConnEdit : public TfrmQXGUIxFormsOptsBase {
 public:
  TfrmQXGUIxFormsConnEdit();
  ~TfrmQXGUIxFormsConnEdit() override;

  // Edits AConn in AForm (or a form of its own); true on OK, after the
  // write-back.
  static bool Execute(TQXCustomConnection* AConn, const String& ACaption, TfrmQXGUIxFormsConnEdit* AForm = nullptr);
  // Edits a connection string; on OK AConnStr is replaced by the edited one.
  static bool Execute(String& AConnStr, const String& ACaption, TfrmQXGUIxFormsConnEdit* AForm = nullptr);

  QTabWidget* GetPageControl() const { return pcMain; }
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
  bool IsDriverKnown(const String& ADriverID) const;
  IPtr<IQXPhysDriverMetadata> DriverMetadata() const;
  void FillParamValues(bool AReset);
  void FillParamGrids(bool ASelectFirst);
  // A value as the grid shows it: a secret that is set as a mask of fixed length.
  static QString CellText(const String& AName, const String& AValue);
  String RowName(int ARow) const;
  void ShowEditor();
  void HideEditor();
  QLineEdit* EditorLine() const;
  String EditorText() const;
  void EditorExit();
  void MoveRow(int ADelta);
  void Modified();
  void FrameModified() { Modified(); }
  void SetConnectionParams(TQXCustomConnection* AConn);
  void FillConnection(TQXCustomConnection* AConn, bool AWithComponent);
  TQXCustomConnection* GetTempConnection();
  TQXCustomConnection* GetTestConnection();
  void ResetTempConnection() { FTempConnection.reset(); }
  void LoadOptions(IQXStanOptions* AOpts);
  void SaveOptions(IQXStanOptions* AOpts);
  void PageChanged();

  TQXCustomConnection* FConnection = nullptr;
  std::unique_ptr<TQXConnection> FTempConnection;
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
  QComboBox* cbServerID;
  QComboBox* cbConnectionDefName;
  QPushButton* btnTest;
  QPushButton* btnDefaults;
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
};

}  // namespace Quonix
