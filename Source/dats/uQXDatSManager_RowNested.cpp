// Nested and parent rows: the reference slots of a row, linking a child row to its parent, the
// nested row list, the edit cycle spread between parent and child rows, and the views of a row's
// child or parent rows.
#include <cstring>

#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

using enum TQXDataType;
using enum TQXDatSHandleMode;
using enum TQXDatSRowState;

namespace {

bool IsListRef(TQXDataType AType) { return AType == dtRowSetRef || AType == dtCursorRef; }
bool IsRowRef(TQXDataType AType) { return AType == dtRowRef || AType == dtArrayRef; }

TQXDataType TypeOf(const TQXDatSTable* ATable, int AColumn) {
  return ATable->GetColumns()->GetItemsI(AColumn)->GetDataType();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Slots

TObject** TQXDatSRow::InvariantSlot(int AColumn) const {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  QX_ASSERT(columns->GetInvariants() > 0);
  const int slot = columns->GetInvariantMap(AColumn);
  QX_ASSERT(slot >= 0);
  return reinterpret_cast<TObject**>(reinterpret_cast<uint8_t*>(const_cast<TQXDatSRow*>(this)) +
                                     columns->GetInvariantOffset() + slot * C_QX_DatSSlotSize);
}

TObject* TQXDatSRow::GetInvariantObject(int AColumn) const {
  TObject* value;
  std::memcpy(&value, InvariantSlot(AColumn), sizeof value);
  return value;
}

void TQXDatSRow::SetInvariantObject(int AColumn, TObject* AValue) {
  std::memcpy(InvariantSlot(AColumn), &AValue, sizeof AValue);
}

void TQXDatSRow::CreateInvariants() {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  if (columns->GetInvariants() == 0) return;
  try {
    for (int i = 0; i < columns->GetCount(); ++i)
      if (IsListRef(columns->GetItemsI(i)->GetDataType())) SetInvariantObject(i, new TQXDatSNestedRowList(this));
  } catch (...) {
    FreeInvariants();
    throw;
  }
}

// Child rows go with their parent: each one leaves the list (its destructor unlinks it) and is
// destroyed, the last first.
void TQXDatSRow::FreeInvariants() noexcept {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  if (columns->GetInvariants() == 0) return;
  for (int i = 0; i < columns->GetCount(); ++i) {
    const TQXDataType type = columns->GetItemsI(i)->GetDataType();
    if (IsListRef(type)) {
      auto* list = static_cast<TQXDatSNestedRowList*>(GetInvariantObject(i));
      if (list == nullptr) continue;
      while (list->GetCount() > 0) delete list->GetItemsI(list->GetCount() - 1);
      delete list;
    } else if (IsRowRef(type)) {
      delete static_cast<TQXDatSRow*>(GetInvariantObject(i));
    } else if (type != dtParentRowRef) {
      continue;
    }
    SetInvariantObject(i, nullptr);
  }
}

// Takes this row out of its parent's slots without checks: the parent's reference columns are
// searched for it, so no relation is needed (a row being destroyed may have lost its manager).
void TQXDatSRow::ForgetParent() noexcept {
  const int refCol = FTable->GetColumns()->GetParentRowRefCol();
  if (refCol < 0) return;
  auto* parent = static_cast<TQXDatSRow*>(GetInvariantObject(refCol));
  if (parent == nullptr) return;
  SetInvariantObject(refCol, nullptr);
  const TQXDatSColumnList* columns = parent->FTable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    const TQXDataType type = columns->GetItemsI(i)->GetDataType();
    if (IsListRef(type)) {
      auto* list = static_cast<TQXDatSNestedRowList*>(parent->GetInvariantObject(i));
      const int index = list != nullptr ? list->IndexOf(this) : -1;
      if (index >= 0) list->TQXDatSRowListBase::RemoveAt(index, true);
    } else if (IsRowRef(type) && parent->GetInvariantObject(i) == this) {
      parent->SetInvariantObject(i, nullptr);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Links

TQXDatSRow* TQXDatSRow::GetParentRow() const {
  const int refCol = FTable->GetColumns()->GetParentRowRefCol();
  if (refCol < 0) QXDatSError(this, 24);
  return static_cast<TQXDatSRow*>(GetInvariantObject(refCol));
}

void TQXDatSRow::SetParentRow(TQXDatSRow* AValue) {
  const int refCol = FTable->GetColumns()->GetParentRowRefCol();
  TQXDatSManager* manager = GetManager();
  if (refCol < 0 || manager == nullptr) QXDatSError(this, 24);
  TQXDatSRow* old = static_cast<TQXDatSRow*>(GetInvariantObject(refCol));
  if (AValue == old) return;
  const TQXDatSRow* side = AValue != nullptr ? AValue : old;
  TQXDatSRelation* relation = manager->GetRelations()->FindRelation(side->FTable, FTable, true);
  // A row is unlinked before it gets another parent; the relation must name the parent column.
  if ((old != nullptr && AValue != nullptr) || relation == nullptr || relation->GetParentColumnCount() == 0 ||
      relation->GetParentTable() != side->FTable || (AValue != nullptr && IsAncestorOf(AValue)))
    QXDatSError(this, 23);
  const int parentCol = relation->GetParentColumns(0)->GetIndex();
  CheckWrite(refCol);
  if (AValue != nullptr)
    AValue->CheckWrite(parentCol);
  else if (GetRowState() != rsDestroying)
    old->CheckWrite(parentCol);
  // The own slot first: the nested list, reached again from here, finds the link made or undone.
  SetInvariantObject(refCol, AValue);
  const TQXDataType type = TypeOf(side->FTable, parentCol);
  if (IsListRef(type)) {
    auto* list = static_cast<TQXDatSNestedRowList*>(side->GetInvariantObject(parentCol));
    if (AValue != nullptr)
      list->Add(this);
    else
      list->Remove(this, true);
  } else if (IsRowRef(type)) {
    // A row reference holds one row: a child it held before is linked to nothing now.
    auto* displaced = static_cast<TQXDatSRow*>(side->GetInvariantObject(parentCol));
    if (AValue != nullptr && displaced != nullptr && displaced != this) displaced->ForgetParent();
    const_cast<TQXDatSRow*>(side)->SetInvariantObject(parentCol, AValue != nullptr ? this : nullptr);
  }
}

// Two tables nested in each other could link a row under its own descendant: the rows would
// then destroy each other twice.
bool TQXDatSRow::IsAncestorOf(const TQXDatSRow* ARow) const {
  for (const TQXDatSRow* row = ARow; row != nullptr;) {
    if (row == this) return true;
    const int refCol = row->FTable->GetColumns()->GetParentRowRefCol();
    row = refCol >= 0 ? static_cast<const TQXDatSRow*>(row->GetInvariantObject(refCol)) : nullptr;
  }
  return false;
}

TQXDatSRow* TQXDatSRow::GetNestedRow(int AColumn) const {
  const TQXDatSColumn* column = FTable->GetColumns()->GetItemsI(AColumn);
  if (!IsRowRef(column->GetDataType())) QXDatSError(this, 25, {column->GetName()});
  return static_cast<TQXDatSRow*>(GetInvariantObject(AColumn));
}

void TQXDatSRow::SetNestedRow(int AColumn, TQXDatSRow* AValue) {
  const TQXDatSColumn* column = FTable->GetColumns()->GetItemsI(AColumn);
  if (!IsRowRef(column->GetDataType())) QXDatSError(this, 25, {column->GetName()});
  QX_ASSERT(AValue != nullptr);
  AValue->SetParentRow(this);
}

TQXDatSNestedRowList* TQXDatSRow::GetNestedRows(int AColumn) const {
  const TQXDatSColumn* column = FTable->GetColumns()->GetItemsI(AColumn);
  if (!IsListRef(column->GetDataType())) QXDatSError(this, 26, {column->GetName()});
  return static_cast<TQXDatSNestedRowList*>(GetInvariantObject(AColumn));
}

// ---------------------------------------------------------------------------------------------
// Links in storage: a nested row names its parent row by identifier.

void TQXDatSRow::SaveParentLink(TQXStorage* AStorage) {
  const int refCol = FTable->GetColumns()->GetParentRowRefCol();
  if (refCol < 0) return;
  if (const auto* parent = static_cast<TQXDatSRow*>(GetInvariantObject(refCol)))
    AStorage->WriteLongWord(u"ParentRowID", parent->GetRowID(), UINT32_MAX);
}

// The table keeps the link until the manager is loaded whole: its relations are resolved last.
void TQXDatSRow::LoadParentLink(uint32_t AParentID) {
  if (AParentID != UINT32_MAX && FTable->GetColumns()->GetParentRowRefCol() >= 0)
    FTable->NoteParentLink(GetRowID(), AParentID);
}

namespace {

TQXDatSRow* RowByID(const TQXDatSTable* ATable, uint32_t AID) {
  const TQXDatSTableRowList* rows = ATable->GetRows();
  for (int i = 0; i < rows->GetCount(); ++i)
    if (rows->GetItemsI(i)->GetRowID() == AID) return rows->GetItemsI(i);
  return nullptr;
}

}  // namespace

void TQXDatSTable::LinkNestedRows() {
  std::vector<std::pair<uint32_t, uint32_t>> links;
  links.swap(FParentLinks);
  if (links.empty()) return;
  const TQXDatSManager* manager = GetManager();
  const TQXDatSRelation* relation = manager != nullptr ? manager->GetRelations()->FindRelation(this) : nullptr;
  for (const auto& [rowID, parentID] : links) {
    TQXDatSRow* row = RowByID(this, rowID);
    TQXDatSRow* parent =
        relation != nullptr && relation->GetParentTable() != nullptr ? RowByID(relation->GetParentTable(), parentID)
                                                                     : nullptr;
    if (row == nullptr || parent == nullptr) QXDatSStorageError(this, 711, {u"ParentRowID"});
    if (row->GetParentRow() == nullptr) row->SetParentRow(parent);
  }
}

// ---------------------------------------------------------------------------------------------
// The edit cycle over the child rows

// Lists are walked from the last row, so that a step may take its row out of the list.
template <class F>
void TQXDatSRow::ForEachNestedRow(F AStep) {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  if (columns->GetInvariants() == 0) return;
  for (int i = 0; i < columns->GetCount(); ++i) {
    const TQXDataType type = columns->GetItemsI(i)->GetDataType();
    if (IsListRef(type)) {
      auto* list = static_cast<TQXDatSNestedRowList*>(GetInvariantObject(i));
      for (int k = list->GetCount() - 1; k >= 0; --k) {
        if (k >= list->GetCount()) continue;
        AStep(list->GetItemsI(k));
      }
    } else if (IsRowRef(type)) {
      if (auto* child = static_cast<TQXDatSRow*>(GetInvariantObject(i))) AStep(child);
    }
  }
}

void TQXDatSRow::ProcessNestedRows(TQXDatSProcessNestedRowsMethod AMethod, bool AArg) {
  ForEachNestedRow([&](TQXDatSRow* ARow) { AMethod(ARow, AArg); });
}

void TQXDatSRow::CancelNestedRows() {
  ForEachNestedRow([](TQXDatSRow* ARow) {
    if (ARow->GetRowState() == rsEditing) ARow->CancelEdit();
  });
}

void TQXDatSRow::ClearNestedRows() {
  ForEachNestedRow([](TQXDatSRow* ARow) { delete ARow; });
}

void TQXDatSRow::AcceptNestedChanges() {
  ForEachNestedRow([](TQXDatSRow* ARow) { ARow->AcceptChanges(true); });
}

void TQXDatSRow::RejectNestedChanges() {
  ForEachNestedRow([](TQXDatSRow* ARow) { ARow->RejectChanges(true); });
}

void TQXDatSRow::ClearNestedErrors() {
  ForEachNestedRow([](TQXDatSRow* ARow) { ARow->ClearErrors(); });
}

void TQXDatSRow::EndEditNested(bool ANoVersion) {
  ForEachNestedRow([ANoVersion](TQXDatSRow* ARow) {
    ARow->EndEditNested(ANoVersion);
    ARow->EndEdit(ANoVersion);
  });
}

namespace {

bool NestedRulesApply(const TQXDatSTable* ATable) {
  const TQXDatSHandleMode mode = ATable->GetDataHandleMode();
  return mode == lmStandard || mode == lmRefreshing;
}

}  // namespace

void TQXDatSRow::ConstrainChildRow(TQXDatSRowState AProposedState) {
  if (FTable->GetColumns()->GetParentRowRefCol() < 0 || !NestedRulesApply(FTable)) return;
  TQXDatSRow* parent = GetParentRow();
  if (AProposedState == rsInserted) {
    const TQXDatSRowState state = parent != nullptr ? parent->GetRowState() : rsDetached;
    if (state == rsInitializing || state == rsDetached || state == rsDeleted) QXDatSError(this, 13);
  }
  // A changed child makes its parent a modified row once the parent's edit ends. A refresh
  // brings the source's values, which change nothing: an edit opened for it would stay open,
  // and the parent's own next refresh could not begin its edit.
  if (parent != nullptr && parent->GetRowState() == rsUnchanged && FTable->GetDataHandleMode() == lmStandard)
    parent->BeginEdit();
}

void TQXDatSRow::ConstrainParentRow(TQXDatSRowState AProposedState) {
  if (!NestedRulesApply(FTable)) return;
  switch (AProposedState) {
    case rsInitializing: case rsDetached:
      ForEachNestedRow([](TQXDatSRow* ARow) { ARow->Delete(true); });
      break;
    case rsInserted: case rsModified:
      ForEachNestedRow([](TQXDatSRow* ARow) {
        const TQXDatSRowState state = ARow->GetRowState();
        if (state == rsInitializing || state == rsDetached)
          ARow->FTable->GetRows()->Add(ARow);
        else if (state == rsEditing)
          ARow->EndEdit(false);
      });
      break;
    case rsDeleted:
      ForEachNestedRow([](TQXDatSRow* ARow) { ARow->Delete(false); });
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// Child and parent views

namespace {

// The view made for one row: destroyed when anything after its creation fails.
template <class F>
TQXDatSView* MakeRowView(TQXDatSTable* ATable, const char16_t* AName, F AAddMechanisms) {
  auto* view = new TQXDatSView(ATable, AName, TQXDatSViewCreator::vcChildRelation);
  try {
    AAddMechanisms(view);
    view->SetActive(true);
  } catch (...) {
    delete view;
    throw;
  }
  return view;
}

// The table's view sorted on AColumns, else the view the relation's key keeps.
template <class F>
TQXDatSView* KeySourceView(TQXDatSTable* ATable, const String& AColumns, F AKeyView) {
  if (TQXDatSView* view = ATable->GetViews()->FindSortedView(AColumns, TQXSortOptions(), TQXSortOptions()))
    return view;
  return AKeyView();
}

const String CNotFound = u"<not found>";

}  // namespace

TQXDatSView* TQXDatSRow::GetChildRows(const String& ARelationName) {
  TQXDatSManager* manager = GetManager();
  if (manager == nullptr) QXDatSError(this, 7, {ARelationName});
  return GetChildRows(manager->GetRelations()->RelationByName(ARelationName));
}

TQXDatSView* TQXDatSRow::GetChildRows(TQXDatSTable* AChildTable) {
  TQXDatSManager* manager = GetManager();
  if (manager == nullptr || AChildTable == nullptr || AChildTable->GetManager() != manager)
    QXDatSError(this, 7, {CNotFound});
  TQXDatSRelation* relation = manager->GetRelations()->FindRelation(FTable, AChildTable, false);
  if (relation == nullptr || (!relation->GetNested() && relation->GetChildKeyConstraint() == nullptr))
    QXDatSError(this, 7, {CNotFound});
  return GetChildRows(relation);
}

// A nested relation needs no key: the child rows are this row's nested rows.
TQXDatSView* TQXDatSRow::GetChildRows(TQXDatSRelation* ARelation) {
  QX_ASSERT(ARelation != nullptr);
  if ((!ARelation->GetNested() && ARelation->GetChildKeyConstraint() == nullptr) ||
      ARelation->GetParentTable() != FTable || !ARelation->GetIsDefined())
    QXDatSError(this, 7, {ARelation->GetName()});
  return MakeRowView(ARelation->GetChildTable(), u"_QX_CHLD", [&](TQXDatSView* AView) {
    if (ARelation->GetNested()) {
      AView->GetMechanisms()->Add(new TQXDatSMechChilds(this));
      return;
    }
    AView->SetSourceView(KeySourceView(ARelation->GetChildTable(), ARelation->GetChildColumnNames(),
                                       [&] { return ARelation->GetChildKeyConstraint()->GetChildSortedView(); }));
    AView->GetMechanisms()->AddDetail(ARelation, this);
  });
}

TQXDatSView* TQXDatSRow::GetParentRows(const String& ARelationName) {
  TQXDatSManager* manager = GetManager();
  if (manager == nullptr) QXDatSError(this, 37, {ARelationName});
  return GetParentRows(manager->GetRelations()->RelationByName(ARelationName));
}

TQXDatSView* TQXDatSRow::GetParentRows(TQXDatSTable* AParentTable) {
  TQXDatSManager* manager = GetManager();
  if (manager == nullptr || AParentTable == nullptr || AParentTable->GetManager() != manager)
    QXDatSError(this, 37, {CNotFound});
  TQXDatSRelation* relation = manager->GetRelations()->FindRelation(AParentTable, FTable, false);
  if (relation == nullptr || (!relation->GetNested() && relation->GetParentKeyConstraint() == nullptr))
    QXDatSError(this, 37, {CNotFound});
  return GetParentRows(relation);
}

TQXDatSView* TQXDatSRow::GetParentRows(TQXDatSRelation* ARelation) {
  QX_ASSERT(ARelation != nullptr);
  if ((!ARelation->GetNested() && ARelation->GetParentKeyConstraint() == nullptr) ||
      ARelation->GetChildTable() != FTable || !ARelation->GetIsDefined())
    QXDatSError(this, 37, {ARelation->GetName()});
  return MakeRowView(ARelation->GetParentTable(), u"_QX_PRNT", [&](TQXDatSView* AView) {
    if (ARelation->GetNested()) {
      AView->GetMechanisms()->Add(new TQXDatSMechParent(this));
      return;
    }
    AView->SetSourceView(KeySourceView(ARelation->GetParentTable(), ARelation->GetParentColumnNames(),
                                       [&] { return ARelation->GetParentKeyConstraint()->GetUniqueSortedView(); }));
    AView->GetMechanisms()->Add(new TQXDatSMechMaster(ARelation, this));
  });
}

// ---------------------------------------------------------------------------------------------
// TQXDatSNestedRowList: changing the list changes the rows' parent links, and the other way round.

void TQXDatSNestedRowList::AddObjectAt(TQXDatSObject* AObj, int AIndex) {
  QX_ASSERT(AObj != nullptr);
  auto* row = static_cast<TQXDatSRow*>(AObj);
  auto* parent = static_cast<TQXDatSRow*>(GetOwner());
  const int refCol = row->GetTable()->GetColumns()->GetParentRowRefCol();
  if (refCol >= 0 && row->GetInvariantObject(refCol) == parent) {
    // Reached from SetParentRow: the link is made, only the list changes.
    if (IndexOf(row) < 0) TQXDatSRowListBase::AddObjectAt(row, AIndex);
    return;
  }
  row->SetParentRow(parent);
  const int index = IndexOf(row);
  if (AIndex >= 0 && AIndex < GetCount() && index >= 0 && index != AIndex) Move(index, AIndex);
}

void TQXDatSNestedRowList::RemoveAt(int AIndex, bool) {
  QX_ASSERT(AIndex >= 0 && AIndex < GetCount());
  TQXDatSRow* row = GetItemsI(AIndex);
  const int refCol = row->GetTable()->GetColumns()->GetParentRowRefCol();
  if (refCol < 0 || row->GetInvariantObject(refCol) != GetOwner()) {
    // Reached from SetParentRow: the link is undone, only the list changes.
    TQXDatSRowListBase::RemoveAt(AIndex, true);
    return;
  }
  row->SetParentRow(nullptr);
}

}  // namespace Quonix
