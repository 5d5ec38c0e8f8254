// The frame of resource options: shows a TQXResourceOptions and writes back only what the user
// changed. The connection-level controls are shown, loaded and saved only for a
// TQXTopResourceOptions.
#pragma once

#include "uQXGUIxFormsOptionFrame.h"

class QToolButton;

namespace Quonix {

class TQXResourceOptions;

class TfrmQXGUIxFormsResourceOptions : public TQXGUIxFormsOptionFrame {
 public:
  explicit TfrmQXGUIxFormsResourceOptions(QWidget* AParent = nullptr);

  void LoadFrom(TQXResourceOptions* AOpts);
  // A bad integer raises before anything is assigned.
  void SaveTo(TQXResourceOptions* AOpts);

 private:
  // Shows or hides the connection-level panel and controls with their labels.
  void ShowConnectionLevel(bool AVisible);
  // A folder asked through the prompts; a non-empty choice replaces the edit's text.
  void BrowseFolder(QLineEdit* AEdit, const String& ATitle);
  QFrame* ro_rbConnection;
  QCheckBox* ro_cbCreateParams;
  QCheckBox* ro_cbCreateMacros;
  QCheckBox* ro_cbExpandParams;
  QCheckBox* ro_cbExpandMacros;
  QCheckBox* ro_cbExpandEscapes;
  QComboBox* ro_cbxDefaultParamType;
  QCheckBox* ro_cbUnifyParams;
  QComboBox* ro_cbxCmdExecMode;
  QLineEdit* ro_edtCmdExecTimeout;
  QLineEdit* ro_edtArrayDMLSize;
  QCheckBox* ro_cbShowWaitCursor;
  QCheckBox* ro_cbPersistent;
  QCheckBox* ro_cbBackup;
  QComboBox* ro_cbDefaultStoreFormat;
  QLineEdit* ro_edtDefaultStorageFolder;
  QToolButton* ro_btnFld1;
  QLineEdit* ro_edtDefaultStorageExt;
  QLineEdit* ro_edtDefaultBackupFolder;
  QToolButton* ro_btnFld2;
  QLineEdit* ro_edtDefaultBackupExt;
  QCheckBox* ro_cbAutoConnect;
  QCheckBox* ro_cbKeepConnection;
  QCheckBox* ro_cbAutoReconnect;
  QLineEdit* ro_edtMaxCursors;
  QCheckBox* ro_cbServerOutput;
  QLineEdit* ro_edtServerOutputSize;
};

}  // namespace Quonix
