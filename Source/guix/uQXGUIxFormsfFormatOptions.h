// The frame of format options: the data-type map rules in a grid (the two type columns edited
// through a drop-down list of the data types) and the string, BCD, parameter and display
// options. Like the other option frames it writes back only what the user changed; the rules are
// checked whole before any is replaced, so a row that cannot be a rule leaves the level's rules as
// they were.
#pragma once

#include "uQXGUIxFormsOptionFrame.h"

class QPushButton;
class QTableWidget;

namespace Quonix {

class TQXFormatOptions;

class TfrmQXGUIxFormsFormatOptions : public TQXGUIxFormsOptionFrame {
 public:
  explicit TfrmQXGUIxFormsFormatOptions(QWidget* AParent = nullptr);

  void LoadFrom(TQXFormatOptions* AOpts);
  // A bad integer, a bad bound or a rule whose types cannot be converted raises, naming the
  // control or the row, before anything is assigned.
  void SaveTo(TQXFormatOptions* AOpts);

  // A copy of the current row inserted below it.
  void AddRule();
  // The current row removed; the only row left is emptied instead.
  void DeleteRule();

  // The grid's columns: the two types, six bounds and the name mask.
  static constexpr int CColumns = 9;

 private:
  void OwnRulesClick();
  void SetRow(int ARow, const QStringList& ACells);
  QStringList Row(int ARow) const;
  QCheckBox* mo_cbOwnMapRules;
  QTableWidget* mo_sgMapRules;
  QPushButton* mo_btnAddRule;
  QPushButton* mo_btnRemRule;
  QLineEdit* mo_edtMaxBcdScale;
  QLineEdit* mo_edtMaxBcdPrecision;
  QCheckBox* mo_cbDataSnapCompatibility;
  QLineEdit* mo_edtMaxStringSize;
  QLineEdit* mo_edtInlineDataSize;
  QCheckBox* mo_cbStrsEmpty2Null;
  QCheckBox* mo_cbStrsTrim;
  QCheckBox* mo_cbStrsTrim2Len;
  QComboBox* mo_cbDefaultParamDataType;
  QCheckBox* mo_cbRound2Scale;
  QLineEdit* mo_edtFmtDisplayDate;
  QLineEdit* mo_edtFmtDisplayTime;
  QLineEdit* mo_edtFmtDisplayDateTime;
  QLineEdit* mo_edtFmtDisplayNum;
  QLineEdit* mo_edtFmtEditNum;
};

}  // namespace Quonix
