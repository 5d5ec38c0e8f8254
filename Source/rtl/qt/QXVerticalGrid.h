// A vertical grid: one row per value, a caption on the left and its editor on the right, rows
// grouped below category rows. Editors: text, text with an ellipsis button, Boolean, a fixed list,
// an integer, and read-only text. Each editor's objectName is the row's name, so tests and pictures
// find it; every row starts without a value.
#pragma once

#include <QTreeWidget>
#include <functional>

#include "RtlString.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace Quonix {

QX_ENUM(TQXGridEditor, geText, geButtonText, geBoolean, geCombo, geInteger, geReadOnly)

class QXVerticalGrid : public QTreeWidget {
 public:
  explicit QXVerticalGrid(QWidget* AParent = nullptr);

  // Rows added after a category go below it; before any, at the top level. With AParent the
  // category goes below that one.
  QTreeWidgetItem* AddCategory(const String& ACaption, QTreeWidgetItem* AParent = nullptr);
  // Rows added from now on go below ACategory (nil: the top level).
  void SetCategory(QTreeWidgetItem* ACategory) { FCategory = ACategory; }
  // Deletes the rows below ACategory with their editors; the category stays.
  void DeleteRows(QTreeWidgetItem* ACategory);
  // AItems: the fixed list of a combo row. AHint: the row's tool tip.
  QTreeWidgetItem* AddRow(TQXGridEditor AEditor, const String& AName, const String& ACaption,
                          const String& AHint = String(), const std::vector<String>& AItems = {});
  void SetRowHeaderWidth(int AWidth) { setColumnWidth(0, AWidth); }

  // The editors by row name; nullptr for another kind or no such row. Text, button, integer and
  // read-only rows edit in a line; a Boolean row without a value shows the third state.
  QLineEdit* TextEditor(const String& AName) const;
  QCheckBox* BooleanEditor(const String& AName) const;
  QComboBox* ComboEditor(const String& AName) const;

  // Typed access; a row without a value reads as empty, False, -1 (combo) or 0 (integer).
  String GetText(const String& AName) const;
  void SetText(const String& AName, const String& AValue);
  bool GetBoolean(const String& AName) const;
  void SetBoolean(const String& AName, bool AValue);
  // The chosen item's index, -1 for none.
  int GetItemIndex(const String& AName) const;
  void SetItemIndex(const String& AName, int AIndex);
  int GetInteger(const String& AName) const;
  void SetInteger(const String& AName, int AValue);

  // A value changed by the user or the program: the row's name.
  std::function<void(const String& AName)> OnChange;
  // The ellipsis button of a text row was pressed: the row's name.
  std::function<void(const String& AName)> OnButtonClick;

 private:
  template <class T>
  T* Editor(const String& AName) const;
  QWidget* NewEditor(TQXGridEditor AEditor, const String& AName, const std::vector<String>& AItems);
  void Changed(const String& AName);
  QTreeWidgetItem* FCategory = nullptr;
};

}  // namespace Quonix
