// The login dialog of the Quick family: the form that asks for a connection's login parameters
// (one row per parameter: a switch, an edit, an edit with a file button or a drop-down list) with
// the profile history, or for a new password; and the dialog object the factory hands out, one
// per request, that shows a new form for each question. While the login form is up the wait
// cursor is put away (PopWait) and comes back after (PushWait), also when the run fails.
#pragma once

#include <vector>

#include "uQXGUIxFMXfOptsBase.h"
#include "uQXGUIxManager.h"

namespace Quonix {

class TfrmQXGUIxFMXLogin : public TfrmQXGUIxFMXOptsBase {
 public:
  TfrmQXGUIxFMXLogin();
  // Whatever a run left in the editors is cleared.
  ~TfrmQXGUIxFMXLogin() override;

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

  // The form's event handlers, wired to the view; tests reach them as a user's clicks do.
  void imgEnabledClick();
  void cbxProfilesClick();
  void edtNewPasswordChange();
  // The file button of row ARow: the file chosen becomes the edit's text.
  void FileEditClick(size_t ARow);

 private:
  TQXGUIxLoginHistory History() const {
    return TQXGUIxLoginHistory(FHistoryStorage, FHistoryKey, FHistoryWithPassword);
  }
  // The row's editor in the view.
  QObject* Editor(size_t ARow) const;
  void BuildRows();
  void SetEditorValue(size_t ARow, const String& AValue);
  bool EditorEmpty(size_t ARow) const;
  void FillProfiles();
  void WriteRows();
  // Clears what the rows and the new-password edits hold.
  void WipeInput();
  // The login form's modal run, the wait cursor put away meanwhile.
  bool RunLogin();

  int FAddToOptionsHeight = 0;
  std::vector<TQXLoginItem> FParams;
  QObject* FFocus = nullptr;
};

class TQXGUIxFMXLoginDialogImpl : public TQXGUIxLoginDialogImplBase {
  QX_OBJECT_CLASS(TQXGUIxFMXLoginDialogImpl, TQXGUIxLoginDialogImplBase)
 protected:
  bool InternalExecuteLogin() override;
  bool InternalExecuteChngPwd() override;
};

// The unit's start-up: the "FMX" factory of the login dialog.
void QXGUIxFMXLoginInitialize();
void QXGUIxFMXLoginFinalize();

}  // namespace Quonix
