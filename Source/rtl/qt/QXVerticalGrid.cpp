/*
 * Builds a two-column tree whose rows carry live editor widgets, and reads and writes their values
 * by row name. AddCategory sets the current category, AddRow hangs a row below it and has
 * NewEditor make the widget. The values live in the widgets alone: the typed getters and setters
 * find the widget by object name and class each time. Edits by the user and by the setters both
 * come back through the widgets' signals to Changed and from there to OnChange.
 */
#include "QXVerticalGrid.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QStyle>

#include "QXApplication.h"

namespace Quonix {

QXVerticalGrid::QXVerticalGrid(QWidget* AParent) : QTreeWidget(AParent) {
  setColumnCount(2);
  header()->hide();
  // The editor column takes the width the caption column leaves.
  header()->setStretchLastSection(true);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(true);
  // Silver lines between the rows and the two columns.
  setStyleSheet(QStringLiteral("QTreeWidget::item { border-bottom: 1px solid silver; border-right: 1px solid silver; }"
                               "QTreeWidget::item:selected { background: palette(highlight);"
                               " color: palette(highlighted-text); }"));
  SetRowHeaderWidth(150);
}

// Makes the new category the current one, so a nested category also receives the rows that follow
// until SetCategory or another AddCategory. It gets no name under Qt::UserRole, which is how
// DeleteRows tells it from a row.
QTreeWidgetItem* QXVerticalGrid::AddCategory(const String& ACaption, QTreeWidgetItem* AParent) {
  const QStringList texts{QXToQString(ACaption)};
  FCategory = AParent ? new QTreeWidgetItem(AParent, texts) : new QTreeWidgetItem(this, texts);
  FCategory->setFirstColumnSpanned(true);
  QFont bold = font();
  bold.setBold(true);
  FCategory->setFont(0, bold);
  // Enabled but not selectable: the selection stays on value rows.
  FCategory->setFlags(Qt::ItemIsEnabled);
  FCategory->setExpanded(true);
  return FCategory;
}

QTreeWidgetItem* QXVerticalGrid::AddRow(TQXGridEditor AEditor, const String& AName, const String& ACaption,
                                        const String& AHint, const std::vector<String>& AItems) {
  const QStringList texts{QXToQString(ACaption)};
  auto* row = FCategory ? new QTreeWidgetItem(FCategory, texts) : new QTreeWidgetItem(this, texts);
  row->setData(0, Qt::UserRole, QXToQString(AName));
  QWidget* editor = NewEditor(AEditor, AName, AItems);
  if (!AHint.empty()) {
    row->setToolTip(0, QXToQString(AHint));
    editor->setToolTip(QXToQString(AHint));
  }
  setItemWidget(row, 1, editor);
  // Opens the category again if the user had collapsed it, so the new row shows.
  if (FCategory) FCategory->setExpanded(true);
  return row;
}

void QXVerticalGrid::DeleteRows(QTreeWidgetItem* ACategory) {
  // Runs backwards because deleting a child moves the later ones down: after deleting child 0 of
  // 3, the old child 1 would be at index 0 and a forward loop would skip it.
  for (int i = ACategory->childCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* row = ACategory->child(i);
    if (row->data(0, Qt::UserRole).isNull()) continue;  // a category below it
    // The view deletes an item's editor later: the name goes now, so that a new row of the same
    // name is the one found.
    if (QWidget* editor = itemWidget(row, 1)) editor->setObjectName(QString());
    delete row;
  }
}

QWidget* QXVerticalGrid::NewEditor(TQXGridEditor AEditor, const String& AName, const std::vector<String>& AItems) {
  const QString name = QXToQString(AName);
  QWidget* editor = nullptr;
  switch (AEditor) {
    case TQXGridEditor::geBoolean: {
      auto* check = new QCheckBox(this);
      // The state is set before the signal is connected, so creating the row does not report a
      // change.
      check->setTristate(true);
      check->setCheckState(Qt::PartiallyChecked);
      // Once the user gives a value there is no way back to none.
      QObject::connect(check, &QCheckBox::stateChanged, this, QXGuarded([this, check, AName](int AState) {
                         // Drops the third state before OnChange runs, so the handler already sees
                         // a two-state box.
                         if (AState != Qt::PartiallyChecked) check->setTristate(false);
                         Changed(AName);
                       }));
      editor = check;
      break;
    }
    case TQXGridEditor::geCombo: {
      auto* combo = new QComboBox(this);
      for (const String& item : AItems) combo->addItem(QXToQString(item));
      // Qt selects the first item added to an empty combo box; this takes the choice back so that
      // the row starts without a value. It comes before the connect, so nothing is reported.
      combo->setCurrentIndex(-1);
      QObject::connect(combo, &QComboBox::currentIndexChanged, this, QXGuarded([this, AName](int) { Changed(AName); }));
      editor = combo;
      break;
    }
    // The remaining kinds share a line edit and differ only in validator, read-only state and
    // button.
    default: {
      auto* edit = new QLineEdit(this);
      edit->setFrame(false);
      if (AEditor == TQXGridEditor::geInteger) edit->setValidator(new QIntValidator(edit));
      if (AEditor == TQXGridEditor::geReadOnly) edit->setReadOnly(true);
      if (AEditor == TQXGridEditor::geButtonText) {
        QAction* button = edit->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                          QLineEdit::TrailingPosition);
        button->setObjectName(name + QStringLiteral("Button"));
        button->setText(QStringLiteral("..."));
        QObject::connect(button, &QAction::triggered, this, QXGuarded([this, AName] {
                           if (OnButtonClick) OnButtonClick(AName);
                         }));
      }
      // textChanged, unlike textEdited, also fires for setText, so SetText and SetInteger report
      // through OnChange too, read-only rows included. Setting the text already there reports
      // nothing.
      QObject::connect(edit, &QLineEdit::textChanged, this, QXGuarded([this, AName](const QString&) { Changed(AName); }));
      editor = edit;
      break;
    }
  }
  editor->setObjectName(name);
  return editor;
}

void QXVerticalGrid::Changed(const String& AName) {
  // Calling an empty std::function would throw, and a grid may have no handler.
  if (OnChange) OnChange(AName);
}

// The search goes through all descendants, which it must: setItemWidget puts the editors below the
// viewport, not directly below the grid. The class is part of the match, so asking for a row with
// the wrong kind gives nullptr.
template <class T>
T* QXVerticalGrid::Editor(const String& AName) const {
  return findChild<T*>(QXToQString(AName));
}

QLineEdit* QXVerticalGrid::TextEditor(const String& AName) const { return Editor<QLineEdit>(AName); }
QCheckBox* QXVerticalGrid::BooleanEditor(const String& AName) const { return Editor<QCheckBox>(AName); }
QComboBox* QXVerticalGrid::ComboEditor(const String& AName) const { return Editor<QComboBox>(AName); }

String QXVerticalGrid::GetText(const String& AName) const {
  QLineEdit* edit = TextEditor(AName);
  return edit ? QXFromQString(edit->text()) : String();
}

void QXVerticalGrid::SetText(const String& AName, const String& AValue) {
  if (QLineEdit* edit = TextEditor(AName)) edit->setText(QXToQString(AValue));
}

bool QXVerticalGrid::GetBoolean(const String& AName) const {
  QCheckBox* check = BooleanEditor(AName);
  // The third state is not Checked and reads as False.
  return check && check->checkState() == Qt::Checked;
}

void QXVerticalGrid::SetBoolean(const String& AName, bool AValue) {
  if (QCheckBox* check = BooleanEditor(AName)) {
    check->setTristate(false);
    check->setCheckState(AValue ? Qt::Checked : Qt::Unchecked);
  }
}

int QXVerticalGrid::GetItemIndex(const String& AName) const {
  QComboBox* combo = ComboEditor(AName);
  return combo ? combo->currentIndex() : -1;
}

void QXVerticalGrid::SetItemIndex(const String& AName, int AIndex) {
  // An index past the end clears the choice: with 3 items, index 2 picks the last and index 3
  // becomes -1.
  if (QComboBox* combo = ComboEditor(AName)) combo->setCurrentIndex(AIndex < combo->count() ? AIndex : -1);
}

int QXVerticalGrid::GetInteger(const String& AName) const {
  QLineEdit* edit = TextEditor(AName);
  // Text that is no whole number gives 0, such as an empty line or the lone minus sign the
  // validator lets stand during typing.
  return edit ? edit->text().toInt() : 0;
}

void QXVerticalGrid::SetInteger(const String& AName, int AValue) {
  if (QLineEdit* edit = TextEditor(AName)) edit->setText(QString::number(AValue));
}

}  // namespace Quonix
