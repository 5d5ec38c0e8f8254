// The update-SQL editor: the user picks the table a dataset's changes go to, describes its key,
// updated and refreshed columns (from the database or from the dataset's fields), sets the
// update options and has the connection's command generator write the six statements of the
// update object, which can be edited by hand before OK writes them back. What it decides lives in
// TQXGUIxFormsUSEditModel; the form shows it.
#pragma once

#include <array>
#include <memory>

#include "uQXGUIxFormsUSEditModel.h"
#include "uQXGUIxFormsfOptsBase.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace Quonix {

class TQXGUIxFormsMemo;
class TQXGUIxFormsPanelTree;
class TfrmQXGUIxFormsUpdateOptions;

class TfrmQXGUIxFormsUSEdit : public TfrmQXGUIxFormsOptsBase {
 public:
  TfrmQXGUIxFormsUSEdit();
  ~TfrmQXGUIxFormsUSEdit() override;

  // Edits AUpdateSQL; true on OK, after the six texts were written into it.
  static bool Execute(TQXUpdateSQL* AUpdateSQL, const String& ACaption);

  TQXGUIxFormsUSEditModel* GetModel() const { return FModel.get(); }
  TQXGUIxFormsMemo* GetMemo(int AIndex) const { return FMemos[AIndex]; }

  // What the buttons run; tests reach them as a user does.
  void btnServerInfoClick();
  void btnDSDefaultsClick();
  void btnGenSQLClick();

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  void Start(TQXUpdateSQL* AUpdateSQL, const String& ACaption);
  void TableDropDown();
  void TableChosen();
  // The lists from the model's columns, and their selections back.
  void ShowColumns();
  void TakeSelections();
  // " *" on each page of a memo that holds text.
  void MarkPages();
  String TableName() const;

  std::unique_ptr<TQXGUIxFormsUSEditModel> FModel;
  QTabWidget* pcMain;
  QComboBox* cbxTableName;
  QPushButton* btnServerInfo;
  QPushButton* btnDSDefaults;
  QPushButton* btnGenSQL;
  QListWidget* lbKeyFields;
  QListWidget* lbUpdateFields;
  QListWidget* lbRefetchFields;
  TQXGUIxFormsPanelTree* ptrOptions;
  QCheckBox* cbQuoteFields;
  QCheckBox* cbQuoteTable;
  TfrmQXGUIxFormsUpdateOptions* frmUpdateOptions;
  QTabWidget* pcSQL;
  std::array<TQXGUIxFormsMemo*, CQXUSEditTextCount> FMemos{};
};

}  // namespace Quonix
