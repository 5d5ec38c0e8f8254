// The frame of update options: shows a TQXUpdateOptions and writes back only what the user
// changed. With SQLGenerator on (the update-SQL editor), the controls that play no part in
// generating update SQL are disabled and reset, and neither loaded nor saved.
#pragma once

#include <vector>

#include "uQXGUIxFormsOptionFrame.h"

class QMenu;
class QToolButton;

namespace Quonix {

class TQXUpdateOptions;

class TfrmQXGUIxFormsUpdateOptions : public TQXGUIxFormsOptionFrame {
 public:
  explicit TfrmQXGUIxFormsUpdateOptions(QWidget* AParent = nullptr);

  void LoadFrom(TQXUpdateOptions* AOpts);
  // The dataset-level edits count only for a TQXBottomUpdateOptions; a bad entry raises before
  // anything is assigned.
  void SaveTo(TQXUpdateOptions* AOpts);

  bool GetSQLGenerator() const { return FSQLGenerator; }
  // On a change only: enables the controls that play no part in generating update SQL exactly
  // when AValue is false, and resets them (both ways), without a change notification.
  void SetSQLGenerator(bool AValue);
  bool GetTableOptions() const { return FTableOptions; }
  void SetTableOptions(bool AValue) { FTableOptions = AValue; }

  // The presets of the shortcut menu, applied to the controls (the options change on SaveTo):
  // 0 read only, 1 read and write, 2 fast updates, 3 standard updates.
  void ApplyPreset(int APreset);

 private:
  void ShowMenu();
  // The controls that play no part in generating update SQL.
  std::vector<QWidget*> GeneratorFree() const;
  // True for such a control while SQLGenerator is on: it is neither loaded nor saved. (Whether a
  // control is enabled cannot tell: a panel tree disables the closed sections.)
  bool Skipped(QWidget* AControl) const;
  bool FSQLGenerator = false;
  bool FTableOptions = true;
  QCheckBox* uo_cbEnableInsert;
  QCheckBox* uo_cbEnableUpdate;
  QCheckBox* uo_cbEnableDelete;
  QToolButton* uo_SpeedButton1;
  QMenu* uo_PopupMenu1;
  QComboBox* uo_cbxLockMode;
  QComboBox* uo_cbxLockPoint;
  QCheckBox* uo_cbLockWait;
  QComboBox* uo_cbRefreshMode;
  QComboBox* uo_cbxFetchGeneratorsPoint;
  QLineEdit* uo_edtGeneratorName;
  QLineEdit* uo_edtAutoIncFields;
  QComboBox* uo_cbxUpdateMode;
  QLineEdit* uo_edtKeyFields;
  QLineEdit* uo_edtUpdateTableName;
  QCheckBox* uo_cbUpdateChangedFields;
  QCheckBox* uo_cbUpdateNonBaseFields;
  QCheckBox* uo_cbCountUpdatedRecords;
  QCheckBox* uo_cbCheckRequired;
  QCheckBox* uo_cbCheckReadOnly;
};

}  // namespace Quonix
