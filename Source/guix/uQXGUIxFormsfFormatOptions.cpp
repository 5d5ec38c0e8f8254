/*
 * Builds the option frame for format settings, with a grid of data mapping rules beside the plain
 * fields, and moves values between it and a TQXFormatOptions. LoadFrom writes each rule into the
 * grid as text through SetRow; the user edits cells, adds or deletes rows, and SaveTo parses the
 * text back through Row. TDataTypeDelegate supplies drop-down lists for the two type columns.
 * SaveTo works in two stages: rules go to a staged collection and plain values to a TWriter, and
 * the options change only after all of it was read. The grid is kept at one row or more, which
 * AddRule relies on.
 */
#include "uQXGUIxFormsfFormatOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include "QXApplication.h"
#include "RtlDBConsts.h"
#include "RtlExcept.h"
#include "RtlFormat.h"
#include "RtlString.h"
#include "uQXStanOption.h"

namespace Quonix {

namespace {

constexpr int CParamTypeCount = 42;  // ftUnknown to ftOraInterval
// Marks a size bound that is not set. It is unsigned, so it widens to 4294967295 in an int64_t and
// not to -1, which is why the size columns need a marker of their own.
constexpr uint32_t CNoSize = 0xFFFFFFFFu;

// The list is built once, on first use. A name's position is its enumerator's ordinal, and SaveTo
// depends on that when it turns cell text back into a type.
const QStringList& DataTypeNames() {
  static const QStringList names = [] {
    QStringList list;
    for (int i = 0; i < EnumCount<TQXDataType>(); ++i) list << QXToQString(GetEnumName(TypeInfo<TQXDataType>(), i));
    return list;
  }();
  return names;
}

// The order fixes what each column means: LoadFrom lists its cells in this order, SaveTo reads
// them by number, from 0 for the source type to 8 for the name mask, and its messages quote these
// headers.
const char* const CHeaders[TfrmQXGUIxFormsFormatOptions::CColumns] = {
    "SourceDataType", "TargetDataType", "PrecMin", "PrecMax", "ScaleMin", "ScaleMax", "SizeMin", "SizeMax", "NameMask"};

// The two type columns are edited through a drop-down list of the data types that covers the
// cell. While its list is closed: Esc puts the cell's text back, Enter or Down takes the choice
// and moves a row down, Up takes it and moves a row up; the keys go no further.
class TDataTypeDelegate : public QStyledItemDelegate {
 public:
  explicit TDataTypeDelegate(QTableWidget* ATable) : QStyledItemDelegate(ATable), FTable(ATable) {}

  QWidget* createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
    // Just columns 0 and 1 get the list; the bounds and the name mask keep the standard editor.
    // The other overrides tell the two apart by casting the editor to QComboBox.
    if (AIndex.column() > 1) return QStyledItemDelegate::createEditor(AParent, AOption, AIndex);
    auto* combo = new QComboBox(AParent);
    combo->setObjectName(QStringLiteral("mo_cbxDataType"));
    combo->addItems(DataTypeNames());
    return combo;
  }
  void setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const override {
    // A blank cell matches no name, so findText gives -1 and the list opens with nothing chosen.
    if (auto* combo = qobject_cast<QComboBox*>(AEditor))
      combo->setCurrentIndex(combo->findText(AIndex.data().toString()));
    else
      QStyledItemDelegate::setEditorData(AEditor, AIndex);
  }
  void setModelData(QWidget* AEditor, QAbstractItemModel* AModel, const QModelIndex& AIndex) const override {
    auto* combo = qobject_cast<QComboBox*>(AEditor);
    if (!combo) return QStyledItemDelegate::setModelData(AEditor, AModel, AIndex);
    // Without a choice nothing is written, so a blank type cell stays blank when its list is
    // merely opened and left.
    if (combo->currentIndex() >= 0 && combo->currentText() != AIndex.data().toString())
      AModel->setData(AIndex, combo->currentText());
  }
  void updateEditorGeometry(QWidget* AEditor, const QStyleOptionViewItem& AOption,
                            const QModelIndex& AIndex) const override {
    QRect rect = AOption.rect;
    // The added pixel covers the grid line beside the cell.
    if (qobject_cast<QComboBox*>(AEditor)) rect.setWidth(rect.width() + 1);
    AEditor->setGeometry(rect);
  }

 protected:
  bool eventFilter(QObject* AObject, QEvent* AEvent) override {
    auto* combo = qobject_cast<QComboBox*>(AObject);
    // Events of the standard editors, and everything but key presses on the list, keep Qt's usual
    // handling, such as committing when the focus leaves.
    if (!combo || AEvent->type() != QEvent::KeyPress) return QStyledItemDelegate::eventFilter(AObject, AEvent);
    const int key = static_cast<QKeyEvent*>(AEvent)->key();
    const int row = FTable->currentRow();
    switch (key) {
      case Qt::Key_Escape:
        // Reads the cell again from the model; the editor stays open, and the dialog does not get
        // the Esc.
        setEditorData(combo, FTable->currentIndex());
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Down:
      case Qt::Key_Up: {
        // The choice must reach the model before the current cell moves, because the move closes
        // this editor.
        emit const_cast<TDataTypeDelegate*>(this)->commitData(combo);
        const int next = key == Qt::Key_Up ? row - 1 : row + 1;
        // At the edge the choice is still taken but the cell stays: in a grid of 3 rows, Down on
        // row 2 gives 3, which is no row.
        if (next >= 0 && next < FTable->rowCount()) FTable->setCurrentCell(next, FTable->currentColumn());
        return true;
      }
      default:
        return QStyledItemDelegate::eventFilter(AObject, AEvent);
    }
  }

 private:
  QTableWidget* FTable;
};

// Shows an unset bound as a blank cell: with -1 as the marker, -1 gives an empty text and 0 gives
// "0". SaveTo reads a blank back as the same marker.
QString BoundText(int64_t AValue, int64_t ANone) { return AValue == ANone ? QString() : QString::number(AValue); }

}  // namespace

TfrmQXGUIxFormsFormatOptions::TfrmQXGUIxFormsFormatOptions(QWidget* AParent)
    : TQXGUIxFormsOptionFrame(QStringLiteral("Format Options"), AParent) {
  setObjectName(QStringLiteral("frmQXGUIxFormsFormatOptions"));
  QFrame* rules = AddPanel("mo_GroupBox1", QStringLiteral(" Data Mapping Rules "));
  mo_cbOwnMapRules = new QCheckBox(QStringLiteral("I&gnore inherited rules"), rules);
  mo_cbOwnMapRules->setObjectName(QStringLiteral("mo_cbOwnMapRules"));
  PanelLayout(rules)->addRow(mo_cbOwnMapRules);
  mo_sgMapRules = new QTableWidget(1, CColumns, rules);
  mo_sgMapRules->setObjectName(QStringLiteral("mo_sgMapRules"));
  QStringList headers;
  for (const char* header : CHeaders) headers << QLatin1String(header);
  mo_sgMapRules->setHorizontalHeaderLabels(headers);
  mo_sgMapRules->verticalHeader()->hide();
  // A table does not take ownership of its delegate; the delegate is freed because its constructor
  // passes the table on as its parent.
  mo_sgMapRules->setItemDelegate(new TDataTypeDelegate(mo_sgMapRules));
  mo_sgMapRules->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
  mo_sgMapRules->setMinimumHeight(120);
  PanelLayout(rules)->addRow(mo_sgMapRules);
  auto* buttons = new QWidget(rules);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  mo_btnAddRule = new QPushButton(QStringLiteral("&Add Rule"), buttons);
  mo_btnAddRule->setObjectName(QStringLiteral("mo_btnAddRule"));
  mo_btnRemRule = new QPushButton(QStringLiteral("&Delete Rule"), buttons);
  mo_btnRemRule->setObjectName(QStringLiteral("mo_btnRemRule"));
  row->addStretch();
  row->addWidget(mo_btnAddRule);
  row->addWidget(mo_btnRemRule);
  PanelLayout(rules)->addRow(buttons);
  // The clicked signal comes from the user alone, not from setChecked, so LoadFrom has to call
  // OwnRulesClick itself.
  QObject::connect(mo_cbOwnMapRules, &QCheckBox::clicked, this, QXGuarded([this] { OwnRulesClick(); }));
  QObject::connect(mo_btnAddRule, &QPushButton::clicked, this, QXGuarded([this] { AddRule(); }));
  QObject::connect(mo_btnRemRule, &QPushButton::clicked, this, QXGuarded([this] { DeleteRule(); }));
  QObject::connect(mo_sgMapRules, &QTableWidget::itemChanged, this, QXGuarded([this] { Change(); }));
  // Selecting a type cell puts the list over it, once the grid has closed the editor of the cell
  // before (it does so after this signal).
  QObject::connect(mo_sgMapRules, &QTableWidget::currentCellChanged, this, QXGuarded([this](int ARow, int AColumn) {
                     // A negative row means the grid has no current cell, as when LoadFrom clears
                     // it.
                     if (ARow < 0 || AColumn > 1) return;
                     // The zero delay runs the call from the event loop, after the grid has
                     // finished the move. With the table as context, the call is dropped if the
                     // table is destroyed first.
                     QTimer::singleShot(0, mo_sgMapRules, QXGuarded([this, ARow, AColumn] {
                                          // By now the user may have moved on or the grid may be
                                          // disabled, so the list opens only if the same cell is
                                          // still current.
                                          if (mo_sgMapRules->isEnabled() && mo_sgMapRules->currentRow() == ARow &&
                                              mo_sgMapRules->currentColumn() == AColumn)
                                            mo_sgMapRules->edit(mo_sgMapRules->model()->index(ARow, AColumn));
                                        }));
                   }));

  QFrame* bcd = AddPanel("mo_gb1", QStringLiteral(" Handling BCD / FmtBCD Type "));
  mo_edtMaxBcdScale = AddEdit(bcd, "mo_edtMaxBcdScale", QStringLiteral("Maximum &scale:"));
  mo_edtMaxBcdPrecision = AddEdit(bcd, "mo_edtMaxBcdPrecision", QStringLiteral("Maximum &precision:"));
  mo_cbDataSnapCompatibility = AddCheck(bcd, "mo_cbDataSnapCompatibility", QStringLiteral("&DataSnap Compatibility"));
  QFrame* strings = AddPanel("mo_gb2", QStringLiteral(" Handling String Type "));
  mo_edtMaxStringSize = AddEdit(strings, "mo_edtMaxStringSize", QStringLiteral("Convert to memo if \nsize is greater than:"));
  mo_edtInlineDataSize =
      AddEdit(strings, "mo_edtInlineDataSize", QStringLiteral("Store data &Inline if \nsize is less or equal:"));
  mo_cbStrsEmpty2Null = AddCheck(strings, "mo_cbStrsEmpty2Null", QStringLiteral("&Convert empty strings to Null"));
  mo_cbStrsTrim = AddCheck(strings, "mo_cbStrsTrim", QStringLiteral("&Trim fixed length strings"));
  mo_cbStrsTrim2Len = AddCheck(strings, "mo_cbStrsTrim2Len", QStringLiteral("T&rim strings at maximum length"));
  QFrame* params = AddPanel("mo_Panel6", QStringLiteral(" Parameters Default Type "));
  QStringList fieldTypes;
  // Offers the first CParamTypeCount names with list position equal to ordinal, which LoadFrom and
  // SaveTo rely on.
  for (int i = 0; i < CParamTypeCount; ++i) fieldTypes << QXToQString(GetEnumName(TypeInfo<TFieldType>(), i));
  mo_cbDefaultParamDataType =
      AddCombo(params, "mo_cbDefaultParamDataType", QStringLiteral("Data t&ype:"), fieldTypes, true);
  QFrame* values = AddPanel("mo_Panel7", QStringLiteral(" Values Preprocessing"));
  mo_cbRound2Scale = AddCheck(values, "mo_cbRound2Scale", QStringLiteral("Round time values to specified scale"));
  QFrame* formats = AddPanel("mo_Panel1", QStringLiteral(" Default Field Formats"));
  mo_edtFmtDisplayDate = AddEdit(formats, "mo_edtFmtDisplayDate", QStringLiteral("Date display:"));
  mo_edtFmtDisplayTime = AddEdit(formats, "mo_edtFmtDisplayTime", QStringLiteral("Time display:"));
  mo_edtFmtDisplayDateTime = AddEdit(formats, "mo_edtFmtDisplayDateTime", QStringLiteral("DateTime display:"));
  mo_edtFmtDisplayNum = AddEdit(formats, "mo_edtFmtDisplayNum", QStringLiteral("Numeric display:"));
  mo_edtFmtEditNum = AddEdit(formats, "mo_edtFmtEditNum", QStringLiteral("Numeric edit:"));
}

// Gives every column a new item; columns beyond the end of ACells become blank, so an empty list
// clears the row. The table owns the items and deletes those they replace.
void TfrmQXGUIxFormsFormatOptions::SetRow(int ARow, const QStringList& ACells) {
  for (int c = 0; c < CColumns; ++c) {
    auto* item = new QTableWidgetItem(c < ACells.size() ? ACells[c] : QString());
    mo_sgMapRules->setItem(ARow, c, item);
  }
}

// The result has CColumns entries whatever the row holds, so callers can index it without checking
// its size. A cell that never got an item reads as blank.
QStringList TfrmQXGUIxFormsFormatOptions::Row(int ARow) const {
  QStringList cells;
  for (int c = 0; c < CColumns; ++c) {
    QTableWidgetItem* item = mo_sgMapRules->item(ARow, c);
    cells << (item ? item->text() : QString());
  }
  return cells;
}

// Ties the grid and its buttons to the check box: inherited rules are shown but cannot be edited.
// LoadFrom runs it as well, under its lock, because it ends in Change.
void TfrmQXGUIxFormsFormatOptions::OwnRulesClick() {
  const bool own = mo_cbOwnMapRules->isChecked();
  mo_sgMapRules->setEnabled(own);
  mo_btnAddRule->setEnabled(own);
  mo_btnRemRule->setEnabled(own);
  Change();
}

void TfrmQXGUIxFormsFormatOptions::AddRule() {
  // Without a current cell currentRow is -1, and the first row serves instead: its copy then goes
  // in as row 1.
  const int current = std::max(mo_sgMapRules->currentRow(), 0);
  // The new rule starts as a copy of the current one, so the user alters only what differs.
  const QStringList copy = Row(current);
  mo_sgMapRules->insertRow(current + 1);
  SetRow(current + 1, copy);
  Change();
}

void TfrmQXGUIxFormsFormatOptions::DeleteRule() {
  if (mo_sgMapRules->rowCount() == 0) return;
  const int current = std::max(mo_sgMapRules->currentRow(), 0);
  // The last row is blanked instead of removed, so that the grid still has a row to type in and
  // AddRule one to copy.
  if (mo_sgMapRules->rowCount() == 1)
    SetRow(0, {});
  else
    mo_sgMapRules->removeRow(current);
  Change();
}

void TfrmQXGUIxFormsFormatOptions::LoadFrom(TQXFormatOptions* AOpts) {
  // Has to cover the whole method: writing cells raises itemChanged, and OwnRulesClick calls
  // Change directly.
  TModifiedLock lock(this);
  // Leaving the current cell closes an open editor while the old rows are still there, so its text
  // cannot land in a newly loaded rule.
  mo_sgMapRules->setCurrentCell(-1, -1);
  TQXMapRules* rules = AOpts->GetMapRules();
  const int count = rules ? rules->GetCount() : 0;
  // Without rules the grid still shows one row.
  mo_sgMapRules->setRowCount(std::max(count, 1));
  // setRowCount keeps the items of rows that remain, so with no rules to load the first row would
  // otherwise still show the text of the previous load.
  SetRow(0, {});
  for (int i = 0; i < count; ++i) {
    const TQXMapRule* rule = rules->GetItems(i);
    // Precision and scale use -1 for no bound, sizes use CNoSize; both come out blank. A rule with
    // PrecMin 10 and no PrecMax shows "10" and an empty cell.
    SetRow(i, {QXToQString(GetEnumName(rule->GetSourceDataType())), QXToQString(GetEnumName(rule->GetTargetDataType())),
               BoundText(rule->GetPrecMin(), -1), BoundText(rule->GetPrecMax(), -1), BoundText(rule->GetScaleMin(), -1),
               BoundText(rule->GetScaleMax(), -1), BoundText(rule->GetSizeMin(), CNoSize),
               BoundText(rule->GetSizeMax(), CNoSize), QXToQString(rule->GetNameMask())});
  }
  mo_sgMapRules->resizeColumnsToContents();
  mo_cbOwnMapRules->setChecked(AOpts->IsMRS());
  ShowInteger(mo_edtMaxBcdScale, AOpts->GetMaxBcdScale());
  ShowInteger(mo_edtMaxBcdPrecision, AOpts->GetMaxBcdPrecision());
  ShowInteger(mo_edtMaxStringSize, AOpts->GetMaxStringSize());
  mo_cbStrsEmpty2Null->setChecked(AOpts->GetStrsEmpty2Null());
  mo_cbStrsTrim->setChecked(AOpts->GetStrsTrim());
  mo_cbStrsTrim2Len->setChecked(AOpts->GetStrsTrim2Len());
  // Needs the check box already set, since it enables the grid and buttons from it.
  OwnRulesClick();
  ShowInteger(mo_edtInlineDataSize, AOpts->GetInlineDataSize());
  const int paramType = static_cast<int>(AOpts->GetDefaultParamDataType());
  // A type past the end of the list shows as no choice. SaveTo then skips the option, so such a
  // value survives an edit of the other settings.
  mo_cbDefaultParamDataType->setCurrentIndex(paramType < CParamTypeCount ? paramType : -1);
  mo_cbRound2Scale->setChecked(AOpts->GetRound2Scale());
  mo_cbDataSnapCompatibility->setChecked(AOpts->GetDataSnapCompatibility());
  ShowText(mo_edtFmtDisplayDate, AOpts->GetFmtDisplayDate());
  ShowText(mo_edtFmtDisplayTime, AOpts->GetFmtDisplayTime());
  ShowText(mo_edtFmtDisplayDateTime, AOpts->GetFmtDisplayDateTime());
  ShowText(mo_edtFmtDisplayNum, AOpts->GetFmtDisplayNumeric());
  ShowText(mo_edtFmtEditNum, AOpts->GetFmtEditNumeric());
}

void TfrmQXGUIxFormsFormatOptions::SaveTo(TQXFormatOptions* AOpts) {
  using O = TQXFormatOptions;
  const bool own = mo_cbOwnMapRules->isChecked();
  // The rules are built aside and checked whole; the level's own are replaced only when every
  // row holds.
  TQXMapRules staged;
  // With inherited rules no row is read or checked, so text in the disabled grid cannot make the
  // save fail.
  for (int r = 0; own && r < mo_sgMapRules->rowCount(); ++r) {
    const QStringList cells = Row(r);
    TQXMapRule* rule = staged.Add();
    // A row lacking either type keeps its place in staged with the values Add gave it; its bounds
    // and mask are not read.
    if (cells[0].isEmpty() || cells[1].isEmpty()) continue;
    // Does not return. It numbers rows from 1, as the user counts them: a failure with r at 1
    // reads "Map rule 2: ...".
    auto fail = [r](const String& AWhat) {
      throw EConvertError(Format(u"Map rule %d: %s", {r + 1, AWhat}));
    };
    // The position in the name list is the ordinal; a text that is not in the list counts as
    // ordinal 0.
    const auto source = static_cast<TQXDataType>(std::max<int>(DataTypeNames().indexOf(cells[0]), 0));
    const auto target = static_cast<TQXDataType>(std::max<int>(DataTypeNames().indexOf(cells[1]), 0));
    // A rejected pair is raised again with its row number in front, so the user can find it among
    // several rules.
    try {
      AOpts->CheckMapRulePair(source, target);
    } catch (const Exception& e) {
      fail(e.GetMessage());
    }
    rule->SetSourceDataType(source);
    rule->SetTargetDataType(target);
    // An empty bound is none (-1, or every bit set for a size); anything else must be a number.
    auto bound = [&](int AColumn, int64_t AMin, int64_t AMax, int64_t ANone) {
      const String text = Trim(QXFromQString(cells[AColumn]));
      if (text.empty()) return ANone;
      int64_t value = 0;
      if (!TryStrToInt64(text, value) || value < AMin || value > AMax)
        fail(Format(u"[%s] '%s' is not a valid bound", {Utf8Decode(CHeaders[AColumn]), text}));
      return value == -1 ? ANone : value;
    };
    rule->SetPrecMin(static_cast<int32_t>(bound(2, -1, INT32_MAX, -1)));
    rule->SetPrecMax(static_cast<int32_t>(bound(3, -1, INT32_MAX, -1)));
    rule->SetScaleMin(static_cast<int32_t>(bound(4, -1, INT32_MAX, -1)));
    rule->SetScaleMax(static_cast<int32_t>(bound(5, -1, INT32_MAX, -1)));
    rule->SetSizeMin(static_cast<uint32_t>(bound(6, -1, UINT32_MAX, CNoSize)));
    rule->SetSizeMax(static_cast<uint32_t>(bound(7, -1, UINT32_MAX, CNoSize)));
    rule->SetNameMask(Trim(QXFromQString(cells[8])));
  }
  // Everything up to the last field is only collected. The level's own rules are still untouched
  // here, so a number that ReadInteger rejects leaves both the rules and the plain values as they
  // were.
  TWriter w;
  w.Value(AOpts, &O::GetMaxBcdScale, &O::SetMaxBcdScale, static_cast<int32_t>(ReadInteger(mo_edtMaxBcdScale)));
  w.Value(AOpts, &O::GetMaxBcdPrecision, &O::SetMaxBcdPrecision,
          static_cast<int32_t>(ReadInteger(mo_edtMaxBcdPrecision)));
  w.Value(AOpts, &O::GetDataSnapCompatibility, &O::SetDataSnapCompatibility, mo_cbDataSnapCompatibility->isChecked());
  // This option is unsigned, so the range is given explicitly: from 0 up to UINT32_MAX, more than
  // an int32_t could hold.
  w.Value(AOpts, &O::GetMaxStringSize, &O::SetMaxStringSize,
          static_cast<uint32_t>(ReadInteger(mo_edtMaxStringSize, 0, UINT32_MAX)));
  w.Value(AOpts, &O::GetInlineDataSize, &O::SetInlineDataSize, static_cast<int32_t>(ReadInteger(mo_edtInlineDataSize)));
  w.Value(AOpts, &O::GetStrsEmpty2Null, &O::SetStrsEmpty2Null, mo_cbStrsEmpty2Null->isChecked());
  w.Value(AOpts, &O::GetStrsTrim, &O::SetStrsTrim, mo_cbStrsTrim->isChecked());
  w.Value(AOpts, &O::GetStrsTrim2Len, &O::SetStrsTrim2Len, mo_cbStrsTrim2Len->isChecked());
  if (const int i = ComboIndex(mo_cbDefaultParamDataType); i >= 0)
    w.Value(AOpts, &O::GetDefaultParamDataType, &O::SetDefaultParamDataType, static_cast<TFieldType>(i));
  w.Value(AOpts, &O::GetRound2Scale, &O::SetRound2Scale, mo_cbRound2Scale->isChecked());
  w.Value(AOpts, &O::GetFmtDisplayDate, &O::SetFmtDisplayDate, ReadText(mo_edtFmtDisplayDate));
  w.Value(AOpts, &O::GetFmtDisplayTime, &O::SetFmtDisplayTime, ReadText(mo_edtFmtDisplayTime));
  w.Value(AOpts, &O::GetFmtDisplayDateTime, &O::SetFmtDisplayDateTime, ReadText(mo_edtFmtDisplayDateTime));
  w.Value(AOpts, &O::GetFmtDisplayNumeric, &O::SetFmtDisplayNumeric, ReadText(mo_edtFmtDisplayNum));
  w.Value(AOpts, &O::GetFmtEditNumeric, &O::SetFmtEditNumeric, ReadText(mo_edtFmtEditNum));

  // The first change to AOpts, placed after every row and field was read. The flag is set only
  // when it differs from the level's present state.
  if (own != AOpts->IsMRS()) AOpts->SetOwnMapRules(own);
  // Own rules are handed over on every save, changed or not, unlike the values in the writer. When
  // rules are inherited, staged is empty and must not be passed on.
  if (own) AOpts->SetMapRules(&staged);
  w.Apply();
}

}  // namespace Quonix
