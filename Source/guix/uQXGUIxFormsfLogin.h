// The login dialog of the forms family: the form that asks for a connection's login parameters
// (one row per parameter, the editor chosen by the driver's type) with the profile history, or for
// a new password, and the dialog object the factory hands out, one per request, that shows a new
// form for each question and deletes it as soon as it is answered.
#pragma once

#include <vector>

#include "uQXGUIxFormsfOptsBase.h"
#include "uQXGUIxManager.h"

class QComboBox;
class QFrame;
class QLineEdit;
class QToolButton;

namespace Quonix {

class TfrmQXGUIxFormsLogin : public TfrmQXGUIxFormsOptsBase {
 public:
  TfrmQXGUIxFormsLogin();
  // Whatever a run left in the editors is wiped.
  ~TfrmQXGUIxFormsLogin() override;

  // Asks for the login parameters and writes them into the definition; true on OK, and true at
  // once when there is nothing to ask. False without a definition.
  bool ExecuteLogin();
  // Asks for a new password (twice, equal) into the definition's NewPassword; true on OK.
  bool ExecuteChngPwd();

  // What the dialog object copies in before a run.
  IPtr<IQXStanConnectionDef> FConnectionDef;
  TStrings* FVisibleItems = nullptr;  // shared with the dialog object
  bool FHistoryEnabled = false;
  bool FHistoryWithPassword = false;
  TQXGUIxLoginHistoryStorage FHistoryStorage = TQXGUIxLoginHistoryStorage::hsRegistry;
  String FHistoryKey;

  // The history store (the settings key or the INI file).
  std::unique_ptr<TCustomIniFile> CreateIniFile() const { return History().CreateIniFile(); }

  // The form's event handlers, wired in the constructor; tests reach them as a user's clicks do.
  void SpeedButton1Click();
  void cbxProfilesClick();
  void cbxProfilesChange();
  void edtNewPasswordChange();

 private:
  // One row's controls: the panel, and the editor in use (a check box, a line edit, a file edit
  // or a combo box).
  struct TRow {
    QFrame* FPanel = nullptr;
    QWidget* FEditor = nullptr;
  };
  TQXGUIxLoginHistory History() const {
    return TQXGUIxLoginHistory(FHistoryStorage, FHistoryKey, FHistoryWithPassword);
  }
  void ClearRows();
  void BuildRow(int AIndex, const TQXLoginItem& AItem);
  static void SetEditorValue(QWidget* AEditor, const String& AValue);
  static String EditorValue(QWidget* AEditor);
  static bool EditorEmpty(QWidget* AEditor);
  void FillProfiles();
  void WriteRows();
  // Overwrites and clears what the rows and the new-password edits hold.
  void WipeInput();

  int FAddToOptionsHeight = 0;
  std::vector<TQXLoginItem> FParams;
  std::vector<TRow> FRows;
  QWidget* FFocus = nullptr;
  QFrame* FPnlLogin;
  QWidget* FPnlControls;
  QFrame* FPnlHistory;
  QComboBox* FCbxProfiles;
  QToolButton* FSpeedButton1;
  QFrame* FPnlChngPwd;
  QLineEdit* FEdtNewPassword;
  QLineEdit* FEdtNewPassword2;
};

class TQXGUIxFormsLoginDialogImpl : public TQXGUIxLoginDialogImplBase {
  QX_OBJECT_CLASS(TQXGUIxFormsLoginDialogImpl, TQXGUIxLoginDialogImplBase)
 protected:
  bool InternalExecuteLogin() override;
  bool InternalExecuteChngPwd() override;
};

// The unit's start-up: the "Forms" factory of the login dialog.
void QXGUIxFormsLoginInitialize();
void QXGUIxFormsLoginFinalize();

}  // namespace Quonix
