// Relations between the tables of a manager and the manager's relation list.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

using enum TQXDataType;
using enum TQXDatSNotificationKind;
using enum TQXDatSNotificationReason;

namespace {

// The column types that stand for a reference to other rows. Check demands one of them on the
// parent side of a nested relation and refuses them all on the parent side of a plain one.
bool IsParentRefType(TQXDataType AType) {
  return AType == dtRowSetRef || AType == dtCursorRef || AType == dtRowRef || AType == dtArrayRef;
}

// An empty sublist answers false. A plain relation whose columns are not resolved yet therefore
// passes the type tests in Check, while the nested branch tests the count separately.
bool AnyOfType(const TQXDatSColumnSublist* AColumns, bool (*ATest)(TQXDataType)) {
  for (int i = 0; i < AColumns->GetCount(); ++i)
    if (ATest(AColumns->GetItemsI(i)->GetDataType())) return true;
  return false;
}

bool IsParentRowRef(TQXDataType AType) { return AType == dtParentRowRef; }

// Only the first column decides the table. The array constructor then passes on column names, so
// every other column is looked up again by name in this one table. An empty array gives a null
// table, which leaves the side unresolved.
TQXDatSTable* TableOf(const TQXDatSColumnArray& AColumns) {
  return AColumns.empty() ? nullptr : AColumns.front()->GetTable();
}

// The key of that name and kind in ATable's constraints; error 2 when there is none of that kind.
template <class K>
K* KeyByName(const TQXDatSTable* ATable, const String& AName) {
  auto* key = dynamic_cast<K*>(ATable->GetConstraints()->ConstraintByName(AName));
  if (key == nullptr) QXDatSError(ATable, 2, {AName});
  return key;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXDatSRelation

template <class K>
void TQXDatSRelation::TSide<K>::Resolve() {
  // Cleared before the test, so a side that has lost its table or its names ends up with no
  // columns instead of keeping those of the former table. The names themselves stay and are
  // resolved again when a table is set.
  FColumns->Clear();
  if (FTable != nullptr && !FColumnNames.empty()) FColumns->Fill(FTable, FColumnNames);
}

TQXDatSRelation::TQXDatSRelation(const String& ARelName, const String& AParentColumnNames,
                                 const String& AChildColumnNames, TQXDatSTable* AParentTable,
                                 TQXDatSTable* AChildTable, bool ANested, bool ACreateConstraints) {
  if (!ARelName.empty()) SetName(ARelName);
  // Checked once, whole: a nested relation is valid only with its Nested flag.
  FParent.FTable = AParentTable;
  FParent.FColumnNames = AParentColumnNames;
  FChild.FTable = AChildTable;
  FChild.FColumnNames = AChildColumnNames;
  FNested = ANested;
  FParent.Resolve();
  FChild.Resolve();
  // Both sides must be resolved by now, because Check looks at the column types. A refused
  // definition leaves here, before the child table is marked nested and before any key is added to
  // a table.
  Check();
  MarkNestedTable();
  if (ACreateConstraints) {
    // Built first, kept by the setters afterwards: a setter would reread the sides from them.
    TQXDatSUniqueConstraint* parentKey = BuildParentKeyConstraint();
    TQXDatSForeignKeyConstraint* childKey = BuildChildKeyConstraint();
    FParent.FKeyConstraint = parentKey;
    FChild.FKeyConstraint = childKey;
  }
}

TQXDatSRelation::TQXDatSRelation(const String& ARelName, TQXDatSColumn* AParentColumn, TQXDatSColumn* AChildColumn,
                                 bool ANested, bool ACreateConstraints)
    : TQXDatSRelation(ARelName, TQXDatSColumnArray{AParentColumn}, TQXDatSColumnArray{AChildColumn}, ANested,
                      ACreateConstraints) {}

TQXDatSRelation::TQXDatSRelation(TQXDatSColumn* AParentColumn, TQXDatSColumn* AChildColumn, bool ANested,
                                 bool ACreateConstraints)
    : TQXDatSRelation(String(), AParentColumn, AChildColumn, ANested, ACreateConstraints) {}

// The columns are reduced to their joined names and the table of the first one, and the main
// constructor resolves them again. The relation thus keeps names that can be saved and resolved
// later, not only column pointers.
TQXDatSRelation::TQXDatSRelation(const String& ARelName, const TQXDatSColumnArray& AParentColumns,
                                 const TQXDatSColumnArray& AChildColumns, bool ANested, bool ACreateConstraints)
    : TQXDatSRelation(ARelName, QXDatSJoinColumnNames(AParentColumns), QXDatSJoinColumnNames(AChildColumns),
                      TableOf(AParentColumns), TableOf(AChildColumns), ANested, ACreateConstraints) {}

// The foreign key is applied last and also sets the parent side, so its related table and columns
// replace those taken from AParentKey, while the pointer to the parent key stays. A null key
// changes nothing on its side.
TQXDatSRelation::TQXDatSRelation(const String& ARelName, TQXDatSUniqueConstraint* AParentKey,
                                 TQXDatSForeignKeyConstraint* AChildKey) {
  if (!ARelName.empty()) SetName(ARelName);
  SetParentKeyConstraint(AParentKey);
  SetChildKeyConstraint(AChildKey);
}

// The key constraints stay with their tables.
TQXDatSRelation::~TQXDatSRelation() { DetachFromList(); }

TQXDatSTable* TQXDatSRelation::GetParentTable() const { return FParent.FTable; }
String TQXDatSRelation::GetParentColumnNames() const { return FParent.FColumnNames; }
TQXDatSColumn* TQXDatSRelation::GetParentColumns(int AIndex) const { return FParent.FColumns->GetItemsI(AIndex); }
int TQXDatSRelation::GetParentColumnCount() const { return FParent.FColumns->GetCount(); }
TQXDatSUniqueConstraint* TQXDatSRelation::GetParentKeyConstraint() const { return FParent.FKeyConstraint; }
TQXDatSTable* TQXDatSRelation::GetChildTable() const { return FChild.FTable; }
String TQXDatSRelation::GetChildColumnNames() const { return FChild.FColumnNames; }
TQXDatSColumn* TQXDatSRelation::GetChildColumns(int AIndex) const { return FChild.FColumns->GetItemsI(AIndex); }
int TQXDatSRelation::GetChildColumnCount() const { return FChild.FColumns->GetCount(); }
TQXDatSForeignKeyConstraint* TQXDatSRelation::GetChildKeyConstraint() const { return FChild.FKeyConstraint; }
bool TQXDatSRelation::GetNested() const { return FNested; }

// The owner's class is tested before the cast, so a relation without an owner, or with an owner of
// another kind, answers null.
TQXDatSRelationList* TQXDatSRelation::GetRelationList() const {
  TQXDatSObject* owner = GetOwner();
  return owner != nullptr && owner->InheritsFrom(TQXDatSRelationList::StaticClass())
             ? static_cast<TQXDatSRelationList*>(owner)
             : nullptr;
}

// Names and a table are not enough: both sides must also have resolved columns. A relation that
// still has its names but has lost a table is not defined, and FindPreferDefined ranks it behind a
// defined one.
bool TQXDatSRelation::GetIsDefined() const {
  return FParent.FTable != nullptr && FChild.FTable != nullptr && !FParent.FColumnNames.empty() &&
         !FChild.FColumnNames.empty() && FParent.FColumns->GetCount() > 0 && FChild.FColumns->GetCount() > 0;
}

// Judges only what is filled in so far: a side without columns passes, so the setters can build a
// relation one property at a time. Whether the definition is complete is answered by GetIsDefined.
void TQXDatSRelation::Check() {
  const TQXDatSColumnSublist* parent = FParent.FColumns.get();
  const TQXDatSColumnSublist* child = FChild.FColumns.get();
  bool valid;
  if (FNested) {
    // A nested relation joins two different tables through at most one column on each side. For
    // example, a dtRowSetRef parent column with a dtParentRowRef child column passes, while two
    // child columns fail even if one of them is a dtParentRowRef.
    valid = !(FParent.FTable != nullptr && FParent.FTable == FChild.FTable) &&
            (child->GetCount() == 0 || (child->GetCount() == 1 && AnyOfType(child, IsParentRowRef))) &&
            (parent->GetCount() == 0 || (parent->GetCount() == 1 && AnyOfType(parent, IsParentRefType)));
  } else {
    // A plain relation may not use the reference columns of nesting. It may join a table to
    // itself, unless both sides have columns and Matches accepts the two lists as the same.
    valid = !AnyOfType(child, IsParentRowRef) && !AnyOfType(parent, IsParentRefType) &&
            !(FParent.FTable != nullptr && FParent.FTable == FChild.FTable && parent->GetCount() > 0 &&
              child->GetCount() > 0 && parent->Matches(child, -2));
  }
  if (!valid) QXDatSError(this, 36, {GetName()});
}

// The sides are resolved again before the check: a name missing in its table (error 2) fails
// the setter as an invalid definition does.
template <class F>
void TQXDatSRelation::CheckOrUndo(F AUndo) {
  // The caller has already stored the new value, so a failure must be undone here. The setters for
  // names and tables undo by calling themselves with an empty or null value, which runs this
  // method once more with that side cleared. If that inner run failed too, its own undo would meet
  // an equal value and return, so the recursion ends.
  try {
    FParent.Resolve();
    FChild.Resolve();
    Check();
  } catch (...) {
    AUndo();
    // The caller still gets the original error after the undo. Changing the parent names from ID
    // to a name the table does not have raises error 2 and leaves the names empty, not back at ID.
    throw;
  }
  MarkNestedTable();
}

// The child table of a nested relation holds nested rows (command generation, for one, treats
// such a table apart).
void TQXDatSRelation::MarkNestedTable() {
  // Sets the table's flag and does not clear it: for a plain relation, or one without a child
  // table, nothing happens.
  if (FNested && FChild.FTable != nullptr) FChild.FTable->SetNested(true);
}

void TQXDatSRelation::SetParentColumnNames(const String& AValue) {
  if (AValue == FParent.FColumnNames) return;
  FParent.FColumnNames = AValue;
  CheckOrUndo([this] { SetParentColumnNames(String()); });
}

void TQXDatSRelation::SetChildColumnNames(const String& AValue) {
  if (AValue == FChild.FColumnNames) return;
  FChild.FColumnNames = AValue;
  CheckOrUndo([this] { SetChildColumnNames(String()); });
}

// The column names are kept and resolved in the new table. If one is missing there, the setter
// fails and the table becomes null, so code that moves a side to an unrelated table clears the
// names first.
void TQXDatSRelation::SetParentTable(TQXDatSTable* AValue) {
  if (AValue == FParent.FTable) return;
  FParent.FTable = AValue;
  CheckOrUndo([this] { SetParentTable(nullptr); });
}

void TQXDatSRelation::SetChildTable(TQXDatSTable* AValue) {
  if (AValue == FChild.FTable) return;
  FChild.FTable = AValue;
  CheckOrUndo([this] { SetChildTable(nullptr); });
}

// Works while neither side has resolved columns. With a column on either side the change is
// refused with error 36, because a nested relation needs the reference types that a plain one
// forbids. Unlike the other setters, the undo here restores the former value.
void TQXDatSRelation::SetNested(bool AValue) {
  if (AValue == FNested) return;
  FNested = AValue;
  CheckOrUndo([this, AValue] { FNested = !AValue; });
}

// A null key only drops the pointer; the table and the columns stay as they are. Any other key
// makes the relation plain and replaces the whole parent side with its own table and columns.
void TQXDatSRelation::SetParentKeyConstraint(TQXDatSUniqueConstraint* AValue) {
  if (AValue == FParent.FKeyConstraint) return;
  FParent.FKeyConstraint = AValue;
  if (AValue == nullptr) return;
  SetNested(false);
  // The key's columns belong to its table: the former names need not exist there.
  SetParentColumnNames(String());
  SetParentTable(AValue->GetTable());
  // Set last, so that the names are looked up in the key's table and not in the former one.
  SetParentColumnNames(AValue->GetColumnNames());
}

// A foreign key describes both ends, so this setter replaces the parent side as well as the child
// side. FParent.FKeyConstraint is not touched. As with the parent key, null only drops the
// pointer.
void TQXDatSRelation::SetChildKeyConstraint(TQXDatSForeignKeyConstraint* AValue) {
  if (AValue == FChild.FKeyConstraint) return;
  FChild.FKeyConstraint = AValue;
  if (AValue == nullptr) return;
  SetNested(false);
  SetChildColumnNames(String());
  SetChildTable(AValue->GetTable());
  SetChildColumnNames(AValue->GetColumnNames());
  TQXDatSTable* parent = AValue->GetRelatedTable();
  // The key may know its parent table only by name. The lookup is tried only with a manager, since
  // ManagerTable raises error 2 without one. If the table stays null, the parent names are still
  // stored, and the relation is not defined until a table is set.
  if (parent == nullptr && GetManager() != nullptr && !AValue->GetRelatedTableName().empty())
    parent = ManagerTable(AValue->GetRelatedTableName());
  SetParentColumnNames(String());
  SetParentTable(parent);
  SetParentColumnNames(AValue->GetRelatedColumnNames());
  SetNested(false);
}

// Needs the relation to belong to a manager already; without one the name cannot be looked up and
// error 2 is raised.
TQXDatSTable* TQXDatSRelation::ManagerTable(const String& AName) const {
  TQXDatSManager* manager = GetManager();
  if (manager == nullptr) QXDatSError(this, 2, {AName});
  return manager->GetTables()->TableByName(AName);
}

TQXDatSUniqueConstraint* TQXDatSRelation::BuildParentKeyConstraint() {
  QX_ASSERT(FParent.FTable != nullptr && !FParent.FColumnNames.empty());
  return FParent.FTable->GetConstraints()->AddUK(String(), FParent.FColumnNames, true);
}

TQXDatSForeignKeyConstraint* TQXDatSRelation::BuildChildKeyConstraint() {
  // The foreign key is added to the child table but names the parent's table and columns, so both
  // sides must be filled, whereas the parent key needs only its own side.
  QX_ASSERT(FChild.FTable != nullptr && FParent.FTable != nullptr && !FChild.FColumnNames.empty() &&
            !FParent.FColumnNames.empty());
  return FChild.FTable->GetConstraints()->AddFK(String(), FParent.FTable, FParent.FColumnNames, FChild.FColumnNames);
}

// A removed table takes its key constraint with it (the table's constraints go with the table),
// so the relation forgets both.
void TQXDatSRelation::HandleNotification(const TQXDatSNotifyParam& AParam) {
  // When a column list reports that the notice affected it, the names of that side are cleared as
  // a whole, since a remaining part of a multi-column side would describe another relation.
  if (FChild.FColumns->HandleNotification(AParam)) SetChildColumnNames(String());
  if (FParent.FColumns->HandleNotification(AParam)) SetParentColumnNames(String());
  if (AParam.FKind != snObjectRemoved) return;
  const auto* removed = QXDatSParamObj<TQXDatSObject>(AParam.FParam2);
  // Without this test a null object would equal an unset table or key in the comparisons below.
  if (removed == nullptr) return;
  if (removed == FParent.FTable) {
    // A key that belongs to another table is kept. The test compares with FParent.FTable, so it
    // must run before the table is cleared. The column names survive the removal, but without a
    // table they resolve to nothing.
    if (FParent.FKeyConstraint != nullptr && FParent.FKeyConstraint->GetTable() == FParent.FTable)
      SetParentKeyConstraint(nullptr);
    SetParentTable(nullptr);
  } else if (removed == FParent.FKeyConstraint) {
    SetParentKeyConstraint(nullptr);
  } else if (removed == FChild.FTable) {
    if (FChild.FKeyConstraint != nullptr && FChild.FKeyConstraint->GetTable() == FChild.FTable)
      SetChildKeyConstraint(nullptr);
    SetChildTable(nullptr);
  } else if (removed == FChild.FKeyConstraint) {
    SetChildKeyConstraint(nullptr);
  }
}

void TQXDatSRelation::Assign(const TQXDatSObject* AObj) {
  TQXDatSNamedObject::Assign(AObj);
  // From an object of another class only the part handled by the base class is taken over.
  if (AObj == nullptr || !AObj->InheritsFrom(TQXDatSRelation::StaticClass())) return;
  const auto* source = static_cast<const TQXDatSRelation*>(AObj);
  // The references first go: the names are taken over before the tables resolve them.
  FChild.FKeyConstraint = nullptr;
  FParent.FKeyConstraint = nullptr;
  SetChildTable(nullptr);
  SetParentTable(nullptr);
  // With both tables null the names are stored without being looked up, so no column can be
  // missing yet.
  SetChildColumnNames(source->FChild.FColumnNames);
  SetParentColumnNames(source->FParent.FColumnNames);
  // The flag must come while neither side has columns, as SetNested is refused otherwise, and
  // before the tables, because setting them resolves the columns and checks them against it.
  SetNested(source->FNested);
  // Within one manager both relations simply point to the same tables and keys. The key fields are
  // written directly: the setters would reset Nested and read both sides from the keys again.
  if (GetManager() == source->GetManager()) {
    SetChildTable(source->FChild.FTable);
    FChild.FKeyConstraint = source->FChild.FKeyConstraint;
    SetParentTable(source->FParent.FTable);
    FParent.FKeyConstraint = source->FParent.FKeyConstraint;
    return;
  }
  // In another manager the tables and keys are found by name, so they must already exist there and
  // this relation must already belong to that manager. The table comes first, as its key is
  // searched for in its own constraints.
  if (source->FChild.FTable != nullptr) SetChildTable(ManagerTable(source->FChild.FTable->GetName()));
  if (source->FChild.FKeyConstraint != nullptr && FChild.FTable != nullptr) {
    FChild.FKeyConstraint =
        KeyByName<TQXDatSForeignKeyConstraint>(FChild.FTable, source->FChild.FKeyConstraint->GetName());
  }
  if (source->FParent.FTable != nullptr) SetParentTable(ManagerTable(source->FParent.FTable->GetName()));
  if (source->FParent.FKeyConstraint != nullptr && FParent.FTable != nullptr) {
    FParent.FKeyConstraint =
        KeyByName<TQXDatSUniqueConstraint>(FParent.FTable, source->FParent.FKeyConstraint->GetName());
  }
}

// Tables and keys are written by name, since a pointer has no meaning in a storage;
// ResolveReferences turns the names back into objects.
void TQXDatSRelation::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSNamedObject::InternalSaveToStorage(AStorage);
  if (FChild.FTable != nullptr) AStorage->WriteString(u"ChildTable", FChild.FTable->GetName(), String());
  if (FChild.FKeyConstraint != nullptr)
    AStorage->WriteString(u"ChildKeyConstraint", FChild.FKeyConstraint->GetName(), String());
  AStorage->WriteString(u"ChildColumnNames", FChild.FColumnNames, String());
  AStorage->WriteBoolean(u"Nested", FNested, false);
  if (FParent.FTable != nullptr) AStorage->WriteString(u"ParentTable", FParent.FTable->GetName(), String());
  if (FParent.FKeyConstraint != nullptr)
    AStorage->WriteString(u"ParentKeyConstraint", FParent.FKeyConstraint->GetName(), String());
  AStorage->WriteString(u"ParentColumnNames", FParent.FColumnNames, String());
}

// Tables and keys are named here and resolved once the whole tree is loaded: the tables may be
// stored after the relation, and a foreign key's parent table is known only then.
void TQXDatSRelation::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSNamedObject::InternalLoadFromStorage(AStorage);
  // An empty or absent value is not deferred, so the matching property stays as it is and no
  // lookup is made for an empty name.
  const auto defer = [this, AStorage](const char16_t* AName) {
    const String value = AStorage->ReadString(AName, String());
    if (!value.empty())
      AStorage->DeferAction(AName, value,
                            [this](const String& AProp, const String& AValue) { ResolveReferences(AProp, AValue); });
  };
  defer(u"ChildTable");
  defer(u"ChildKeyConstraint");
  defer(u"ChildColumnNames");
  // Read at once, unlike the names. The deferred setters resolve the columns later, and Check must
  // then already know whether reference columns are allowed.
  SetNested(AStorage->ReadBoolean(u"Nested", false));
  defer(u"ParentTable");
  defer(u"ParentKeyConstraint");
  defer(u"ParentColumnNames");
}

// Runs once for each deferred property. A key is searched for only in the table of its own side
// and is passed over while that side has no table. Column names equal to those a key has already
// set change nothing.
void TQXDatSRelation::ResolveReferences(const String& APropName, const String& AValue) {
  if (SameText(APropName, u"ChildTable")) {
    SetChildTable(ManagerTable(AValue));
  } else if (SameText(APropName, u"ChildKeyConstraint")) {
    if (FChild.FTable != nullptr)
      SetChildKeyConstraint(KeyByName<TQXDatSForeignKeyConstraint>(FChild.FTable, AValue));
  } else if (SameText(APropName, u"ChildColumnNames")) {
    SetChildColumnNames(AValue);
  } else if (SameText(APropName, u"ParentTable")) {
    SetParentTable(ManagerTable(AValue));
  } else if (SameText(APropName, u"ParentKeyConstraint")) {
    if (FParent.FTable != nullptr)
      SetParentKeyConstraint(KeyByName<TQXDatSUniqueConstraint>(FParent.FTable, AValue));
  } else if (SameText(APropName, u"ParentColumnNames")) {
    SetParentColumnNames(AValue);
  }
}

// ---------------------------------------------------------------------------------------------
// TQXDatSRelationList

TQXDatSRelationList::TQXDatSRelationList() : TQXDatSRelationList(nullptr) {}

// Registers for metadata changes, the same reason that HandleNotification lets through.
TQXDatSRelationList::TQXDatSRelationList(TQXDatSManager* AManager)
    : TQXDatSNamedList(AManager, true, TQXDatSNotificationReason::srMetaChange) {}

TClass TQXDatSRelationList::GetMemberClass() const { return TQXDatSRelation::StaticClass(); }

namespace {

// The list takes the new relation over: a refused one is destroyed.
TQXDatSRelation* Added(TQXDatSRelationList* AList, TQXDatSRelation* ARelation) {
  AList->AddEx(ARelation);
  return ARelation;
}

}  // namespace

TQXDatSRelation* TQXDatSRelationList::Add(TQXDatSColumn* AParentColumn, TQXDatSColumn* AChildColumn, bool ANested,
                                          bool ACreateConstraints) {
  // The relation checks itself while it is constructed, so an invalid definition raises before the
  // list is involved. With ACreateConstraints the keys are likewise added to their tables before
  // the relation enters the list.
  return Added(this, new TQXDatSRelation(AParentColumn, AChildColumn, ANested, ACreateConstraints));
}

TQXDatSRelation* TQXDatSRelationList::Add(const String& ARelName, TQXDatSColumn* AParentColumn,
                                          TQXDatSColumn* AChildColumn, bool ANested, bool ACreateConstraints) {
  return Added(this, new TQXDatSRelation(ARelName, AParentColumn, AChildColumn, ANested, ACreateConstraints));
}

TQXDatSRelation* TQXDatSRelationList::Add(const String& ARelName, const String& AParentColumnNames,
                                          const String& AChildColumnNames, TQXDatSTable* AParentTable,
                                          TQXDatSTable* AChildTable, bool ANested, bool ACreateConstraints) {
  return Added(this, new TQXDatSRelation(ARelName, AParentColumnNames, AChildColumnNames, AParentTable, AChildTable,
                                         ANested, ACreateConstraints));
}

TQXDatSRelation* TQXDatSRelationList::Add(const String& ARelName, TQXDatSUniqueConstraint* AParentKey,
                                          TQXDatSForeignKeyConstraint* AChildKey) {
  return Added(this, new TQXDatSRelation(ARelName, AParentKey, AChildKey));
}

TQXDatSRelation* TQXDatSRelationList::Add(const String& ARelName, const TQXDatSColumnArray& AParentColumns,
                                          const TQXDatSColumnArray& AChildColumns, bool ANested,
                                          bool ACreateConstraints) {
  return Added(this, new TQXDatSRelation(ARelName, AParentColumns, AChildColumns, ANested, ACreateConstraints));
}

namespace {

// The first defined relation that AMatches, else the first that matches, else nil.
template <class F>
TQXDatSRelation* FindPreferDefined(const TQXDatSRelationList* AList, F AMatches) {
  // Remembers the first match that is not defined while the search goes on. If the second relation
  // matches but lacks columns and the fifth matches and is defined, the fifth is returned; without
  // the fifth, the second is.
  TQXDatSRelation* candidate = nullptr;
  for (int i = 0; i < AList->GetCount(); ++i) {
    TQXDatSRelation* relation = AList->GetItemsI(i);
    if (!AMatches(relation)) continue;
    if (relation->GetIsDefined()) return relation;
    if (candidate == nullptr) candidate = relation;
  }
  return candidate;
}

// Limits a search to relations with exactly one resolved column on each side, and so makes reading
// column 0 valid.
bool SingleColumns(const TQXDatSRelation* ARelation) {
  return ARelation->GetParentColumnCount() == 1 && ARelation->GetChildColumnCount() == 1;
}

}  // namespace

// With AMBNested false, nested and plain relations both match; with true, only nested ones do. The
// tables are compared as pointers, so a null argument matches relations in which that side is
// unset.
TQXDatSRelation* TQXDatSRelationList::FindRelation(TQXDatSTable* AParentTable, TQXDatSTable* AChildTable,
                                                   bool AMBNested) const {
  return FindPreferDefined(this, [=](const TQXDatSRelation* ARelation) {
    return ARelation->GetParentTable() == AParentTable && ARelation->GetChildTable() == AChildTable &&
           (!AMBNested || ARelation->GetNested());
  });
}

TQXDatSRelation* TQXDatSRelationList::FindRelation(TQXDatSTable* AParentTable, TQXDatSColumn* AObjColumn) const {
  return FindPreferDefined(this, [=](const TQXDatSRelation* ARelation) {
    // The order of the tests matters: SingleColumns must have passed before column 0 is read,
    // since an unresolved side has no columns.
    return ARelation->GetNested() && ARelation->GetParentTable() == AParentTable && SingleColumns(ARelation) &&
           ARelation->GetParentColumns(0) == AObjColumn;
  });
}

TQXDatSRelation* TQXDatSRelationList::FindRelation(TQXDatSTable* ANestedTable) const {
  return FindPreferDefined(this, [=](const TQXDatSRelation* ARelation) {
    return ARelation->GetNested() && ARelation->GetChildTable() == ANestedTable && SingleColumns(ARelation);
  });
}

TQXDatSRelation* TQXDatSRelationList::RelationByName(const String& AName) const {
  return static_cast<TQXDatSRelation*>(ItemByName(AName));
}

// AParentRelations true gives the relations that lead from ATable to its parents, those in which
// it is the child. For a relation from Orders to Lines, true finds it for Lines and false finds it
// for Orders. A table related to itself gets that relation either way. The result keeps the list's
// order.
TQXDatSRelationArray TQXDatSRelationList::GetRelationsForTable(bool AParentRelations, TQXDatSTable* ATable) const {
  TQXDatSRelationArray result;
  for (int i = 0; i < GetCount(); ++i) {
    TQXDatSRelation* relation = GetItemsI(i);
    if ((AParentRelations ? relation->GetChildTable() : relation->GetParentTable()) == ATable)
      result.push_back(relation);
  }
  return result;
}

void TQXDatSRelationList::HandleNotification(const TQXDatSNotifyParam& AParam) {
  // Notices with another reason, such as the srDataChange ones that rows send, stop here, as a
  // relation depends only on tables, columns and keys.
  if (AParam.FReason == srMetaChange) TQXDatSNamedList::HandleNotification(AParam);
}

}  // namespace Quonix
