// Constraints: enforcement, unique keys, foreign keys with their cascades, check expressions;
// the table's constraint list.
#include <algorithm>

#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

using enum TQXDatSRowState;
using enum TQXDatSRowVersion;
using enum TQXDatSConstraintRule;
using enum TQXSortOption;

// The table is taken from the first column, so a foreign key's parent columns must belong to one
// table. An empty array, or a first column outside a table, gives an empty name; a foreign key
// built from it finds no related table and fails with error 33 when it is enforced.
String TableNameOf(const TQXDatSColumnArray& AColumns) {
  TQXDatSTable* table = AColumns.empty() ? nullptr : AColumns.front()->GetTable();
  return table != nullptr ? table->GetName() : String();
}

// One list row (values in AListVersion on AListColumns) against a key row (values in AKeyVersion
// on AKeyColumns), in the order of a plain ascending sort.
int CompareKey(TQXDatSRow* AListRow, TQXDatSColumnSublist* AListColumns, TQXDatSRow* AKeyRow,
               TQXDatSColumnSublist* AKeyColumns, TQXDatSRowVersion AKeyVersion, TQXCompareDataOptions AOptions,
               TQXDatSRowVersion AListVersion = rvCurrent) {
  // Columns are paired by position, so the key list needs at least as many columns as the row
  // list. The first pair that differs decides: (1, 5) against (1, 7) is equal on the first column
  // and gets its sign from the second. 0 means that the whole key is equal.
  for (int i = 0; i < AListColumns->GetCount(); ++i) {
    const int index1 = AListColumns->GetItemsI(i)->GetIndex();
    const int index2 = AKeyColumns->GetItemsI(i)->GetIndex();
    void* value1 = nullptr;
    void* value2 = nullptr;
    uint32_t len1 = 0, len2 = 0;
    // GetData answers false for a null. The pointers and lengths are used further down just when
    // both sides hold a value; with a null on either side CompareNulls decides.
    const bool null1 = !AListRow->GetData(index1, AListVersion, value1, 0, len1, false);
    const bool null2 = !AKeyRow->GetData(index2, AKeyVersion, value2, 0, len2, false);
    const int result = null1 || null2 ? AListRow->CompareNulls(null1, null2, AOptions)
                                      : AListRow->CompareData(index1, value1, static_cast<int>(len1), value2,
                                                              static_cast<int>(len2), AOptions);
    if (result != 0) return result;
  }
  return 0;
}

// The rows [first, last) of AView equal to the key; the view is sorted on AListColumns.
std::pair<int, int> KeyRange(TQXDatSView* AView, TQXDatSColumnSublist* AListColumns, TQXDatSRow* AKeyRow,
                             TQXDatSColumnSublist* AKeyColumns, TQXDatSRowVersion AKeyVersion) {
  // The comparison must agree with the order in which the view was sorted, or the halving below
  // would turn the wrong way. A view sorted without regard to case is therefore searched without
  // regard to case.
  TQXCompareDataOptions options;
  if (AView->GetSortingMechanism()->GetSortOptions().Contains(soNoCase)) options.Include(TQXCompareDataOption::coNoCase);
  TQXDatSRowListBase* rows = AView->GetRows();
  // The lower bound stops at the first row not less than the key, the upper bound at the first row
  // greater than it. With keys 1, 3, 3, 5 and key 3 they give 1 and 3, so rows 1 and 2 match. For
  // key 4 both give 3, an empty range, which callers recognise by first == last.
  auto bound = [&](bool AUpper) {
    int low = 0, high = rows->GetCount();
    while (low < high) {
      const int mid = (low + high) / 2;
      const int result = CompareKey(rows->GetItemsI(mid), AListColumns, AKeyRow, AKeyColumns, AKeyVersion, options);
      if (result < 0 || (AUpper && result == 0))
        low = mid + 1;
      else
        high = mid;
    }
    return low;
  };
  return {bound(false), bound(true)};
}

// The column indexes are those of the columns' own table, so ARow must be a row of the table that
// AColumns was filled from. An empty column list holds no null and gives false.
bool AnyNull(TQXDatSRow* ARow, TQXDatSColumnSublist* AColumns, TQXDatSRowVersion AVersion) {
  for (int i = 0; i < AColumns->GetCount(); ++i)
    if (ARow->GetData(AColumns->GetItemsI(i)->GetIndex(), AVersion).IsNull()) return true;
  return false;
}

// A view of ATable sorted on AColumns: an existing one that fits, else a new active one.
TQXDatSView* SortedView(TQXDatSTable* ATable, const String& AColumns, TQXSortOptions AOptions,
                        TQXSortOptions ARequired, TQXSortOptions AProhibited, const String& AName,
                        TQXDatSViewCreator ACreator) {
  // ARequired and AProhibited narrow which existing view may be reused, while AOptions applies
  // only to a view created here. The constraint members that call this keep no pointer to the view
  // but ask again at each use.
  if (TQXDatSView* view = ATable->GetViews()->FindSortedView(AColumns, ARequired, AProhibited)) return view;
  auto* view = new TQXDatSView(ATable, AName, ACreator);
  try {
    view->GetMechanisms()->AddSort(AColumns, String(), String(), AOptions);
    view->SetActive(true);
  } catch (...) {
    // Without this a view that has no sort yet, or could not be activated, would be left behind
    // when the error goes on to the caller.
    delete view;
    throw;
  }
  return view;
}

}  // namespace

// Columns A and B give "A;B", the separated form that TQXDatSColumnSublist::Fill reads back. An
// empty array gives an empty string, which the keys treat as having no columns when they are
// enforced.
String QXDatSJoinColumnNames(const TQXDatSColumnArray& AColumns) {
  String result;
  for (const TQXDatSColumn* column : AColumns) {
    if (!result.empty()) result += u";";
    result += column->GetName();
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// TQXDatSConstraintBase

// What a kind prepared is released by its own members; a unique key switches itself off first.
TQXDatSConstraintBase::~TQXDatSConstraintBase() {
  // Both flags are cleared directly rather than through SetEnforce: the derived part is already
  // destroyed here, so a virtual DoEnforceUpdated would no longer reach its override. If leaving
  // the list leads to EnforceUpdated, it finds off on both sides and returns at once.
  FEnforce = false;
  FLastActualEnforce = false;
  DetachFromList();
}

bool TQXDatSConstraintBase::GetEnforce() const { return FEnforce; }

// FEnforce is the wish for this constraint alone; whether it takes effect is decided in
// EnforceUpdated. When preparing or checking the rows fails there, the error comes out of this
// setter and FEnforce is false again.
void TQXDatSConstraintBase::SetEnforce(bool AValue) {
  if (AValue == FEnforce) return;
  FEnforce = AValue;
  EnforceUpdated();
}

// Three switches must be on together: the constraint's, the list's and the manager's. A table
// without a manager counts as switched on, but a constraint outside a list counts as off. That is
// why the constructors can call SetEnforce(true) before there is a table to work with.
bool TQXDatSConstraintBase::GetActualEnforce() const {
  const TQXDatSConstraintList* list = GetConstraintList();
  if (!FEnforce || list == nullptr || !list->GetEnforce()) return false;
  const TQXDatSManager* manager = GetManager();
  return manager == nullptr || manager->GetEnforceConstraints();
}

// Rely means that rows already in the table are taken to satisfy the constraint: EnforceUpdated
// and the list's CheckAll then leave out the pass over the rows. Changes to rows still go through
// Check. Setting it to false later does not by itself start a pass.
bool TQXDatSConstraintBase::GetRely() const { return FRely; }
void TQXDatSConstraintBase::SetRely(bool AValue) { FRely = AValue; }
TQXDatSCheckTime TQXDatSConstraintBase::GetCheckTime() const { return FCheckTime; }
void TQXDatSConstraintBase::SetCheckTime(TQXDatSCheckTime AValue) { FCheckTime = AValue; }
String TQXDatSConstraintBase::GetMessage() const { return FMessage; }
void TQXDatSConstraintBase::SetMessage(const String& AValue) { FMessage = AValue; }

TQXDatSConstraintList* TQXDatSConstraintBase::GetConstraintList() const {
  TQXDatSObject* owner = GetOwner();
  return owner != nullptr && owner->InheritsFrom(TQXDatSConstraintList::StaticClass())
             ? static_cast<TQXDatSConstraintList*>(owner)
             : nullptr;
}

// With a custom text the standard message for ACode is replaced, but the code stays in front: code
// 15 with the text "Duplicate" ends in "-15. Duplicate". The error is handed to QXException with
// this constraint as its origin, and the EAbort after it makes sure that the check does not
// continue as if it had passed.
void TQXDatSConstraintBase::RaiseError(int ACode, const String& ACustom, const String& AArg) const {
  if (ACustom.empty()) QXDatSError(this, ACode, {AArg});
  QXException(const_cast<TQXDatSConstraintBase*>(this),
              std::make_unique<EQXException>(ACode, QXExceptionLayers({u"DatS"}) + u"-" + IntToStr(ACode) + u". " +
                                                        ACustom));
  throw EAbort(u"");
}

// FLastActualEnforce is the state for which DoEnforceUpdated last ran, so the columns or the
// evaluator that DoCheck needs belong to it. ATime must be the constraint's own check time, and
// CheckRow lets a kind exempt single rows, as the foreign key does during its cascades.
void TQXDatSConstraintBase::Check(TQXDatSRow* ARow, TQXDatSRowState AProposedState, TQXDatSCheckTime ATime) {
  QX_ASSERT(ARow != nullptr);
  if (FLastActualEnforce && ATime == FCheckTime && CheckRow(ARow)) DoCheck(ARow, AProposedState);
}

// Every row that has current values, as it stands: rsChecking asks each kind for its whole-row
// verification.
void TQXDatSConstraintBase::CheckAll() {
  // DoCheck is called directly, past the check time and CheckRow, so a constraint of either check
  // time is verified. Deleted rows are left out. The first violation ends the walk with its error.
  TQXDatSTable* table = GetTable();
  if (table == nullptr) return;
  TQXDatSTableRowList* rows = table->GetRows();
  for (int i = 0; i < rows->GetCount(); ++i) {
    TQXDatSRow* row = rows->GetItemsI(i);
    if (row->GetRowState() != rsDeleted) DoCheck(row, rsChecking);
  }
}

// Work is done only when the effective state changes, so callers may ask for an update as often as
// they like. The new state is stored before DoEnforceUpdated runs, which makes a nested call
// during the preparation return at once.
void TQXDatSConstraintBase::EnforceUpdated() {
  const bool actual = GetActualEnforce();
  if (actual == FLastActualEnforce) return;
  FLastActualEnforce = actual;
  try {
    // Preparing comes first, because DoCheck needs the filled columns or the compiled expression
    // to verify the existing rows.
    DoEnforceUpdated();
    if (actual && !FRely) CheckAll();
  } catch (...) {
    // Off again, releasing what was prepared; the error is the one to report.
    FEnforce = false;
    FLastActualEnforce = false;
    try {
      // With FEnforce cleared GetActualEnforce is false, so this second call takes each kind's
      // releasing branch. An error raised while releasing is dropped, so that the rethrow below
      // reports the one that caused the failure.
      DoEnforceUpdated();
    } catch (...) {
    }
    throw;
  }
}

void TQXDatSConstraintBase::ResolveEnforce(const String&, const String& AValue) {
  SetEnforce(SameText(AValue, u"True"));
}

// A kind overrides what it needs: DoCheck verifies one row or throws, DoEnforceUpdated prepares or
// releases according to GetActualEnforce, and CheckRow answers whether a row is to be checked at
// all.
void TQXDatSConstraintBase::DoCheck(TQXDatSRow*, TQXDatSRowState) {}
void TQXDatSConstraintBase::DoEnforceUpdated() {}
bool TQXDatSConstraintBase::CheckRow(TQXDatSRow*) { return true; }

// This is where the enforcement asked for in a constructor takes effect: with a list the
// constraint can reach its table, prepare itself and check the rows that are already there.
void TQXDatSConstraintBase::DoListInserted() { EnforceUpdated(); }

void TQXDatSConstraintBase::DoListRemoved(TQXDatSObject* AOwner) {
  TQXDatSNamedObject::DoListRemoved(AOwner);
  // A constraint without a list counts as not enforced, so this releases what was prepared against
  // the table it has left, while the wish in FEnforce stays for a later list.
  EnforceUpdated();
}

void TQXDatSConstraintBase::Assign(const TQXDatSObject* AObj) {
  TQXDatSNamedObject::Assign(AObj);
  if (AObj == nullptr || !AObj->InheritsFrom(TQXDatSConstraintBase::StaticClass())) return;
  const auto* source = static_cast<const TQXDatSConstraintBase*>(AObj);
  FMessage = source->FMessage;
  FCheckTime = source->FCheckTime;
  FRely = source->FRely;
  // Enforcing comes last, because it may check rows at once and then needs the copied message and
  // Rely. For the same reason the derived classes copy their definition before they call this
  // method.
  SetEnforce(source->FEnforce);
}

bool TQXDatSConstraintBase::IsEqualTo(const TQXDatSObject* AObj) const {
  // Message, check time and the enforcement switch do not count as differences; they can vary
  // between two constraints that are still reported as equal. The cast relies on the base
  // comparison having accepted AObj first.
  return TQXDatSNamedObject::IsEqualTo(AObj) && FRely == static_cast<const TQXDatSConstraintBase*>(AObj)->FRely;
}

// The last argument of each write is the setting's default and has to agree with the default given
// in InternalLoadFromStorage, which decides the value when the storage holds none.
void TQXDatSConstraintBase::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSNamedObject::InternalSaveToStorage(AStorage);
  AStorage->WriteBoolean(u"Enforce", FEnforce, true);
  AStorage->WriteBoolean(u"Rely", FRely, true);
  AStorage->WriteEnum(u"CheckTime", FCheckTime, TQXDatSCheckTime::ctAtEditEnd);
  AStorage->WriteString(u"Message", FMessage, String());
}

// Enforcement comes back once the whole graph is loaded: a foreign key needs its parent table.
void TQXDatSConstraintBase::InternalLoadFromStorage(TQXStorage* AStorage) {
  // Switching off first releases columns or evaluators prepared for the old definition. The
  // derived loads depend on this, since they assign their fields directly instead of through the
  // setters.
  SetEnforce(false);
  TQXDatSNamedObject::InternalLoadFromStorage(AStorage);
  // Nothing is deferred for a stored False, as the constraint is already off. The deferred action
  // captures this, so the constraint must still exist when the storage runs its deferred actions.
  if (AStorage->ReadBoolean(u"Enforce", true))
    AStorage->DeferAction(u"Enforce", u"True",
                          [this](const String& AName, const String& AValue) { ResolveEnforce(AName, AValue); });
  FRely = AStorage->ReadBoolean(u"Rely", true);
  FCheckTime = AStorage->ReadEnum(u"CheckTime", TQXDatSCheckTime::ctAtEditEnd);
  FMessage = AStorage->ReadString(u"Message", String());
}

// ---------------------------------------------------------------------------------------------
// TQXDatSUniqueConstraint

TQXDatSUniqueConstraint::TQXDatSUniqueConstraint(TQXDatSColumn* AColumn, bool APrimaryKey)
    : TQXDatSUniqueConstraint(String(), TQXDatSColumnArray{AColumn}, APrimaryKey) {}

TQXDatSUniqueConstraint::TQXDatSUniqueConstraint(const String& AName, TQXDatSColumn* AColumn, bool APrimaryKey)
    : TQXDatSUniqueConstraint(AName, TQXDatSColumnArray{AColumn}, APrimaryKey) {}

TQXDatSUniqueConstraint::TQXDatSUniqueConstraint(const String& AName, const TQXDatSColumnArray& AColumns,
                                                 bool APrimaryKey)
    : TQXDatSUniqueConstraint(AName, QXDatSJoinColumnNames(AColumns), APrimaryKey) {}

TQXDatSUniqueConstraint::TQXDatSUniqueConstraint(const String& AName, const String& AColumnNames,
                                                 bool APrimaryKey) {
  // An empty name is not assigned, so the object keeps its default name. The columns and the
  // primary flag are set before SetEnforce; as the new constraint is in no list yet, that call
  // only records the wish.
  if (!AName.empty()) SetName(AName);
  SetColumnNames(AColumnNames);
  SetIsPrimaryKey(APrimaryKey);
  SetEnforce(true);
}

// Switching off has to happen in this destructor, while DoEnforceUpdated still reaches this class
// and FColumns still exists; for a primary key it also takes the key marks off the columns. Errors
// are swallowed because a destructor must not let them out.
TQXDatSUniqueConstraint::~TQXDatSUniqueConstraint() {
  try {
    SetEnforce(false);
  } catch (...) {
  }
}

TQXDatSColumnSublist* TQXDatSUniqueConstraint::GetColumns() const { return FColumns.get(); }
TQXDatSColumn* TQXDatSUniqueConstraint::GetColumns(int AIndex) const { return FColumns->GetItemsI(AIndex); }
int TQXDatSUniqueConstraint::GetColumnCount() const { return FColumns->GetCount(); }
String TQXDatSUniqueConstraint::GetColumnNames() const { return FColumnNames; }

// The comparison is exact, so a change in letter case alone counts as a new definition, although
// IsEqualTo ignores case. DefinitionChanged runs while the old names are still stored.
void TQXDatSUniqueConstraint::SetColumnNames(const String& AValue) {
  if (AValue == FColumnNames) return;
  DefinitionChanged();
  FColumnNames = AValue;
}

TQXSortOptions TQXDatSUniqueConstraint::GetOptions() const { return FOptions; }

void TQXDatSUniqueConstraint::SetOptions(TQXSortOptions AValue) {
  if (AValue == FOptions) return;
  DefinitionChanged();
  FOptions = AValue;
}

bool TQXDatSUniqueConstraint::GetIsPrimaryKey() const { return FOptions.Contains(soPrimary); }

// Going through SetOptions means that a real change passes DefinitionChanged, while setting the
// flag to the value it already has does nothing.
void TQXDatSUniqueConstraint::SetIsPrimaryKey(bool AValue) {
  TQXSortOptions options = FOptions;
  if (AValue)
    options.Include(soPrimary);
  else
    options.Exclude(soPrimary);
  SetOptions(options);
}

TQXDatSView* TQXDatSUniqueConstraint::GetUniqueSortedView() {
  // A reused view need not share the key's descending or nulls-first option, since neither changes
  // which values are equal; the remaining options must be there. Options of primary, no-case and
  // descending thus require primary and no-case. A view created here gets the full FOptions.
  return SortedView(GetTable(), FColumnNames, FOptions, FOptions - soNullFirst - soDescending, TQXSortOptions(),
                    u"_QX_UC_" + GetName(), TQXDatSViewCreator::vcUniqueConstraint);
}

// A column of an enforced primary key is marked coInKey and loses caAllowNull, and the reverse is
// done on release. It works on FColumns, so it must run after the columns are filled and before
// they are cleared.
void TQXDatSUniqueConstraint::MarkKeyColumns(bool AInKey) {
  for (int i = 0; i < FColumns->GetCount(); ++i) {
    TQXDatSColumn* column = FColumns->GetItemsI(i);
    TQXDataOptions options = column->GetOptions();
    if (AInKey)
      options.Include(TQXDataOption::coInKey);
    else
      options.Exclude(TQXDataOption::coInKey);
    column->SetOptions(options);
    TQXDataAttributes attributes = column->GetAttributes();
    // An auto-increment column gets or loses just the coInKey option here; its attributes are left
    // as they are.
    if (attributes.Contains(TQXDataAttribute::caAutoInc)) continue;
    if (AInKey)
      attributes.Exclude(TQXDataAttribute::caAllowNull);
    else
      attributes.Include(TQXDataAttribute::caAllowNull);
    column->SetAttributes(attributes);
  }
}

// The names are resolved to columns only while the key is enforced. A key that ends up without
// columns fails with error 34, and EnforceUpdated then calls this again for the releasing branch.
// There the marks come off before FColumns is cleared, as MarkKeyColumns walks that list.
void TQXDatSUniqueConstraint::DoEnforceUpdated() {
  if (GetActualEnforce()) {
    FColumns->Clear();
    if (!FColumnNames.empty()) FColumns->Fill(this, FColumnNames);
    if (FColumns->GetCount() == 0) QXDatSError(this, 34, {GetName()});
    if (GetIsPrimaryKey()) MarkKeyColumns(true);
  } else {
    if (GetIsPrimaryKey()) MarkKeyColumns(false);
    FColumns->Clear();
  }
}

// A key with a null in it is never a duplicate, as in the unique sort's own check.
void TQXDatSUniqueConstraint::DoCheck(TQXDatSRow* ARow, TQXDatSRowState AProposedState) {
  // Removing a row cannot create a duplicate, so only new or changed values and the whole-table
  // verification are looked at.
  if (AProposedState != rsInserted && AProposedState != rsModified && AProposedState != rsChecking) return;
  if (AnyNull(ARow, FColumns.get(), rvCurrent)) return;
  TQXDatSView* view = GetUniqueSortedView();
  // The row being checked has the very key that is searched for, so it must be excluded or it
  // would be reported as its own duplicate. With soNoCase "ab" and "AB" count as the same key.
  TQXLocateOptions options{TQXLocateOption::loExcludeKeyRow};
  if (FOptions.Contains(soNoCase)) options.Include(TQXLocateOption::loNoCase);
  int index = -1;
  bool found = false;
  view->Search(ARow, nullptr, nullptr, -1, options, index, found, rvCurrent);
  if (found) RaiseError(15, GetMessage(), GetName());
}

void TQXDatSUniqueConstraint::HandleNotification(const TQXDatSNotifyParam& AParam) {
  // FColumns answers true when one of its columns was removed or renamed. The key then switches
  // its own FEnforce off, so it stays off until SetEnforce(true) is called again.
  if (GetActualEnforce() && FColumns->HandleNotification(AParam)) SetEnforce(false);
}

void TQXDatSUniqueConstraint::Assign(const TQXDatSObject* AObj) {
  // Names and options are copied first, because the base Assign ends with SetEnforce, which may
  // resolve the columns and check the rows straight away.
  if (AObj != nullptr && AObj->InheritsFrom(TQXDatSUniqueConstraint::StaticClass())) {
    const auto* source = static_cast<const TQXDatSUniqueConstraint*>(AObj);
    SetColumnNames(source->FColumnNames);
    SetOptions(source->FOptions);
  }
  TQXDatSConstraintBase::Assign(AObj);
}

bool TQXDatSUniqueConstraint::IsEqualTo(const TQXDatSObject* AObj) const {
  if (!TQXDatSConstraintBase::IsEqualTo(AObj)) return false;
  const auto* other = static_cast<const TQXDatSUniqueConstraint*>(AObj);
  // The names are compared as one text without regard to case, so "A;B" equals "a;b" but not
  // "B;A".
  return SameText(FColumnNames, other->FColumnNames) && FOptions == other->FOptions;
}

void TQXDatSUniqueConstraint::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSConstraintBase::InternalSaveToStorage(AStorage);
  AStorage->WriteString(u"ColumnNames", FColumnNames, String());
  QXDatSWriteSet(AStorage, FOptions, 2);
}

void TQXDatSUniqueConstraint::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSConstraintBase::InternalLoadFromStorage(AStorage);
  // The fields are assigned directly, without DefinitionChanged. That works because the base load
  // has already switched the constraint off, so no column is resolved from the old names.
  FColumnNames = AStorage->ReadString(u"ColumnNames", String());
  FOptions = QXDatSReadSet<TQXSortOption>(AStorage, 2);
}

// ---------------------------------------------------------------------------------------------
// TQXDatSForeignKeyConstraint

TQXDatSForeignKeyConstraint::TQXDatSForeignKeyConstraint(TQXDatSColumn* AParentColumn, TQXDatSColumn* AChildColumn,
                                                         TQXDatSConstraintRule ADeleteRule,
                                                         TQXDatSConstraintRule AUpdateRule)
    : TQXDatSForeignKeyConstraint(String(), TQXDatSColumnArray{AParentColumn}, TQXDatSColumnArray{AChildColumn},
                                  ADeleteRule, AUpdateRule) {}

TQXDatSForeignKeyConstraint::TQXDatSForeignKeyConstraint(const String& AName, TQXDatSColumn* AParentColumn,
                                                         TQXDatSColumn* AChildColumn,
                                                         TQXDatSConstraintRule ADeleteRule,
                                                         TQXDatSConstraintRule AUpdateRule)
    : TQXDatSForeignKeyConstraint(AName, TQXDatSColumnArray{AParentColumn}, TQXDatSColumnArray{AChildColumn},
                                  ADeleteRule, AUpdateRule) {}

TQXDatSForeignKeyConstraint::TQXDatSForeignKeyConstraint(const String& AName, const TQXDatSColumnArray& AParentColumns,
                                                         const TQXDatSColumnArray& AChildColumns,
                                                         TQXDatSConstraintRule ADeleteRule,
                                                         TQXDatSConstraintRule AUpdateRule)
    : TQXDatSForeignKeyConstraint(AName, TableNameOf(AParentColumns), QXDatSJoinColumnNames(AParentColumns),
                                  QXDatSJoinColumnNames(AChildColumns), ADeleteRule, AUpdateRule) {}

TQXDatSForeignKeyConstraint::TQXDatSForeignKeyConstraint(const String& AName, TQXDatSTable* AParentTable,
                                                         const String& AParentColumnNames,
                                                         const String& AChildColumnNames,
                                                         TQXDatSConstraintRule ADeleteRule,
                                                         TQXDatSConstraintRule AUpdateRule)
    : TQXDatSForeignKeyConstraint(AName, AParentTable != nullptr ? AParentTable->GetName() : String(),
                                  AParentColumnNames, AChildColumnNames, ADeleteRule, AUpdateRule) {}

TQXDatSForeignKeyConstraint::TQXDatSForeignKeyConstraint(const String& AName, const String& AParentTableName,
                                                         const String& AParentColumnNames,
                                                         const String& AChildColumnNames,
                                                         TQXDatSConstraintRule ADeleteRule,
                                                         TQXDatSConstraintRule AUpdateRule) {
  // The parent is kept as a table name and column names, not as pointers, so the key can be
  // defined before that table exists. The names are resolved in DoEnforceUpdated, once the
  // constraint is in a list and enforcement is on.
  if (!AName.empty()) SetName(AName);
  SetRelatedTableName(AParentTableName);
  SetRelatedColumnNames(AParentColumnNames);
  SetColumnNames(AChildColumnNames);
  FDeleteRule = ADeleteRule;
  FUpdateRule = AUpdateRule;
  SetEnforce(true);
}

TQXDatSColumnSublist* TQXDatSForeignKeyConstraint::GetColumns() const { return FColumns.get(); }
TQXDatSColumn* TQXDatSForeignKeyConstraint::GetColumns(int AIndex) const { return FColumns->GetItemsI(AIndex); }
TQXDatSColumnSublist* TQXDatSForeignKeyConstraint::GetRelatedColumns() const { return FRelatedColumns.get(); }
TQXDatSColumn* TQXDatSForeignKeyConstraint::GetRelatedColumns(int AIndex) const {
  return FRelatedColumns->GetItemsI(AIndex);
}
int TQXDatSForeignKeyConstraint::GetColumnCount() const { return FColumns->GetCount(); }
int TQXDatSForeignKeyConstraint::GetRelatedColumnCount() const { return FRelatedColumns->GetCount(); }
TQXDatSTable* TQXDatSForeignKeyConstraint::GetRelatedTable() const { return FRelatedTable; }
String TQXDatSForeignKeyConstraint::GetColumnNames() const { return FColumnNames; }

void TQXDatSForeignKeyConstraint::SetColumnNames(const String& AValue) {
  if (AValue == FColumnNames) return;
  DefinitionChanged();
  FColumnNames = AValue;
}

String TQXDatSForeignKeyConstraint::GetRelatedColumnNames() const { return FRelatedColumnNames; }

void TQXDatSForeignKeyConstraint::SetRelatedColumnNames(const String& AValue) {
  if (AValue == FRelatedColumnNames) return;
  DefinitionChanged();
  FRelatedColumnNames = AValue;
}

String TQXDatSForeignKeyConstraint::GetRelatedTableName() const { return FRelatedTableName; }

void TQXDatSForeignKeyConstraint::SetRelatedTableName(const String& AValue) {
  if (AValue == FRelatedTableName) return;
  DefinitionChanged();
  FRelatedTableName = AValue;
}

TQXDatSConstraintRule TQXDatSForeignKeyConstraint::GetDeleteRule() const { return FDeleteRule; }
// The rules are read at the moment a parent row is checked, so a new one applies from the next
// check without preparing the constraint again. The setters therefore do without
// DefinitionChanged.
void TQXDatSForeignKeyConstraint::SetDeleteRule(TQXDatSConstraintRule AValue) { FDeleteRule = AValue; }
TQXDatSConstraintRule TQXDatSForeignKeyConstraint::GetInsertRule() const { return FInsertRule; }
void TQXDatSForeignKeyConstraint::SetInsertRule(TQXDatSConstraintRule AValue) { FInsertRule = AValue; }
TQXDatSConstraintRule TQXDatSForeignKeyConstraint::GetUpdateRule() const { return FUpdateRule; }
void TQXDatSForeignKeyConstraint::SetUpdateRule(TQXDatSConstraintRule AValue) { FUpdateRule = AValue; }
TQXDatSConstraintARRule TQXDatSForeignKeyConstraint::GetAcceptRejectRule() const { return FAcceptRejectRule; }
void TQXDatSForeignKeyConstraint::SetAcceptRejectRule(TQXDatSConstraintARRule AValue) { FAcceptRejectRule = AValue; }
bool TQXDatSForeignKeyConstraint::GetFieldValueRequired() const { return FFieldValueRequired; }
void TQXDatSForeignKeyConstraint::SetFieldValueRequired(bool AValue) { FFieldValueRequired = AValue; }
String TQXDatSForeignKeyConstraint::GetParentMessage() const { return FParentMessage; }
void TQXDatSForeignKeyConstraint::SetParentMessage(const String& AValue) { FParentMessage = AValue; }

// Existing views must keep to a plain ascending, case-sensitive order: the key searches rely on it.
TQXDatSView* TQXDatSForeignKeyConstraint::GetChildSortedView() {
  // KeyRange compares in ascending order. On a descending view with 9, 5, 1 a search for 9 would
  // meet 5, move right, meet 1, move right again and end with an empty range, so the child row
  // with 9 would be missed.
  return SortedView(GetTable(), FColumnNames, TQXSortOptions(), TQXSortOptions(),
                    TQXSortOptions{soNoCase, soDescending, soNullFirst}, u"_QX_FKC_" + GetName(),
                    TQXDatSViewCreator::vcForeignKeyConstraint);
}

TQXDatSView* TQXDatSForeignKeyConstraint::GetMasterSortedView() {
  // FRelatedTable is set only while the constraint is enforced. DoCheck returns early without it,
  // which keeps this from being reached with no table.
  return SortedView(FRelatedTable, FRelatedColumnNames, TQXSortOptions(), TQXSortOptions(),
                    TQXSortOptions{soNoCase, soDescending, soNullFirst}, u"_QX_FKM_" + GetName(),
                    TQXDatSViewCreator::vcForeignKeyConstraint);
}

void TQXDatSForeignKeyConstraint::DoInsertAssignParentValues(TQXDatSRow* AParentRow, TQXDatSRow* AChildRow) {
  // Child and parent columns are paired by position, and the child takes the parent's current key.
  // The column lists are filled only while the constraint is enforced; otherwise the loop has
  // nothing to walk and the child row stays unchanged.
  for (int i = 0; i < FColumns->GetCount(); ++i)
    AChildRow->SetData(FColumns->GetItemsI(i), AParentRow->GetData(FRelatedColumns->GetItemsI(i), rvCurrent));
}

void TQXDatSForeignKeyConstraint::DoEnforceUpdated() {
  // Clearing comes first on both paths, so switching off is just this and the return, while
  // switching on starts from empty lists and resolves the names afresh.
  FColumns->Clear();
  FRelatedColumns->Clear();
  FRelatedTable = nullptr;
  if (!GetActualEnforce()) return;
  TQXDatSTable* table = GetTable();
  TQXDatSManager* manager = table != nullptr ? table->GetManager() : nullptr;
  // The parent table is looked up in the manager of the child table. Without a manager
  // FRelatedTable stays null and the test below fails with error 33; a name the manager does not
  // know gives error 2.
  if (!FRelatedTableName.empty() && manager != nullptr) {
    TQXDatSTableList* tables = manager->GetTables();
    const int index = tables->IndexOfName(FRelatedTableName);
    if (index == -1) QXDatSError(this, 2, {FRelatedTableName});
    FRelatedTable = tables->GetItemsI(index);
  }
  if (!FColumnNames.empty()) FColumns->Fill(this, FColumnNames);
  if (FRelatedTable != nullptr && !FRelatedColumnNames.empty()) FRelatedColumns->Fill(FRelatedTable, FRelatedColumnNames);
  // Both sides need the same number of columns, at least one, with equal data types pair by pair.
  // Matches with -2 refuses a key whose two lists are the same columns: ID to ID on one table is
  // invalid, while ParentID to ID on one table is accepted.
  bool valid = FRelatedTable != nullptr && FRelatedTable->GetManager() == manager && FColumns->GetCount() > 0 &&
               FColumns->GetCount() == FRelatedColumns->GetCount() && !FColumns->Matches(FRelatedColumns.get(), -2);
  for (int i = 0; valid && i < FColumns->GetCount(); ++i)
    valid = FColumns->GetItemsI(i)->GetDataType() == FRelatedColumns->GetItemsI(i)->GetDataType();
  if (!valid) QXDatSError(this, 33, {GetName()});
  // Built now rather than at the first check: a view built during a check leaves out the row
  // being checked, which for a key on its own table is a child row too.
  GetChildSortedView();
}

// A row that this constraint is changing in a cascade is let through, because the edit comes from
// the parent's own change and must not be checked against the same key halfway. The list belongs
// to this constraint, so other constraints still check the row.
bool TQXDatSForeignKeyConstraint::CheckRow(TQXDatSRow* ARow) {
  return std::find(FCascadingRows.begin(), FCascadingRows.end(), ARow) == FCascadingRows.end();
}

// When field values are not required to be present in the key, a null takes part in the search
// like a value, compared by CompareNulls. With FFieldValueRequired set, a key that contains a null
// is exempt from the check instead.
bool TQXDatSForeignKeyConstraint::KeyPresent(TQXDatSRow* ARow, TQXDatSColumnSublist* AColumns) const {
  return !FFieldValueRequired || !AnyNull(ARow, AColumns, rvCurrent);
}

// The row's table decides its role. A row of the related table goes to CheckParentRow, which sorts
// out the states itself; a row of the constraint's own table is examined only where its key may be
// new or the whole table is being verified.
void TQXDatSForeignKeyConstraint::DoCheck(TQXDatSRow* ARow, TQXDatSRowState AProposedState) {
  if (FRelatedTable == nullptr) return;
  if (ARow->GetTable() == FRelatedTable)
    CheckParentRow(ARow, AProposedState);
  else if (ARow->GetTable() == GetTable() &&
           (AProposedState == rsInserted || AProposedState == rsModified || AProposedState == rsChecking))
    CheckChildRow(ARow);
}

void TQXDatSForeignKeyConstraint::CheckChildRow(TQXDatSRow* ARow) {
  if (!KeyPresent(ARow, FColumns.get())) return;
  // The child's current key is searched for in the parent table's sorted view; an empty range
  // means that no parent has it, which is error 16.
  const auto [first, last] =
      KeyRange(GetMasterSortedView(), FRelatedColumns.get(), ARow, FColumns.get(), rvCurrent);
  if (first == last) RaiseError(16, GetMessage(), GetName());
}

void TQXDatSForeignKeyConstraint::CheckParentRow(TQXDatSRow* ARow, TQXDatSRowState AProposedState) {
  // A single child row with the parent's key in version AVersion is enough for error 17. That
  // error uses the parent message, so a refused parent change can have another text than a child
  // without a parent.
  const auto restrict = [&](TQXDatSRowVersion AVersion) {
    if (!KeyPresent(ARow, FRelatedColumns.get())) return;
    const auto [first, last] = KeyRange(GetChildSortedView(), FColumns.get(), ARow, FRelatedColumns.get(), AVersion);
    if (first != last) RaiseError(17, FParentMessage, GetName());
  };
  switch (AProposedState) {
    case rsDeleted: case rsDetached: case rsInitializing:
      switch (FDeleteRule) {
        case crCascade: ApplyAction(CollectChildRows(ARow, rvPrevious), ARow, TAction::Delete); break;
        case crRestrict: restrict(rvCurrent); break;
        case crNullify: ApplyAction(CollectChildRows(ARow, rvPrevious), ARow, TAction::Nullify); break;
      }
      break;
    case rsModified: {
      // Only a real key change concerns the children.
      if (ARow->CompareColumnsVersions(FRelatedColumns.get(), rvPrevious, rvCurrent)) break;
      // The children still carry the old key, so they are looked up by the parent's previous
      // version. When a parent goes from 1 to 2, a cascade collects the children with 1 and writes
      // 2 into them, restrict refuses the change if there is such a child, and nullify empties
      // their key columns.
      switch (FUpdateRule) {
        case crCascade: ApplyAction(CollectChildRows(ARow, rvPrevious), ARow, TAction::Update); break;
        case crRestrict: restrict(rvPrevious); break;
        case crNullify: ApplyAction(CollectChildRows(ARow, rvPrevious), ARow, TAction::Nullify); break;
      }
      break;
    }
    case rsUnchanged: case rsDestroying:
      // These two states stand for settling the parent: rsUnchanged makes the children accept
      // their changes, rsDestroying makes them reject theirs. With another accept/reject rule the
      // children are left alone.
      if (FAcceptRejectRule == TQXDatSConstraintARRule::arCascade) {
        // A deleted parent has no current key: its children are only the deleted ones.
        std::vector<TQXDatSRow*> rows;
        if (ARow->HasVersion(rvCurrent)) rows = CollectChildRows(ARow, rvCurrent);
        CollectDeletedChildRows(ARow, rows);
        ApplyAction(rows, ARow, AProposedState == rsUnchanged ? TAction::Accept : TAction::Reject);
      }
      break;
    default: break;
  }
}

std::vector<TQXDatSRow*> TQXDatSForeignKeyConstraint::CollectChildRows(TQXDatSRow* AParentRow,
                                                                        TQXDatSRowVersion AVersion) {
  TQXDatSView* view = GetChildSortedView();
  const auto [first, last] = KeyRange(view, FColumns.get(), AParentRow, FRelatedColumns.get(), AVersion);
  // The rows are copied out of the view before anything is done to them. Deleting a child or
  // changing its key alters the sorted view, so acting while walking the range would shift the
  // positions and skip rows.
  std::vector<TQXDatSRow*> rows;
  for (int i = first; i < last; ++i) {
    TQXDatSRow* row = view->GetRows()->GetItemsI(i);
    // A child whose own check is still running must not be changed underneath it, so the whole
    // cascade stops with error 39 before a row has been touched.
    if (row->GetRowState() == rsChecking) QXDatSError(this, 39, {GetName()});
    rows.push_back(row);
  }
  return rows;
}

// Deleted rows have no current values and no place in the child view: the table's rows are
// scanned for those whose previous key is the parent's previous key (a cascade deleted them with
// it, or they were deleted under it).
void TQXDatSForeignKeyConstraint::CollectDeletedChildRows(TQXDatSRow* AParentRow, std::vector<TQXDatSRow*>& ARows) {
  const TQXDatSTableRowList* rows = GetTable()->GetRows();
  for (int i = 0; i < rows->GetCount(); ++i) {
    TQXDatSRow* row = rows->GetItemsI(i);
    // Both sides are compared by their previous version. The parent itself is left out, as it can
    // be a deleted row of the same table when the key refers to its own table; otherwise it could
    // be settled as its own child.
    if (row->GetRowState() == rsDeleted && row != AParentRow &&
        CompareKey(row, FColumns.get(), AParentRow, FRelatedColumns.get(), rvPrevious, {}, rvPrevious) == 0)
      ARows.push_back(row);
  }
}

// Accepting and rejecting reach deleted rows too; the other actions pass over them.
void TQXDatSForeignKeyConstraint::ApplyAction(const std::vector<TQXDatSRow*>& ARows, TQXDatSRow* AParentRow,
                                              TAction AAction) {
  const bool settles = AAction == TAction::Accept || AAction == TAction::Reject;
  for (TQXDatSRow* row : ARows) {
    // The state is read when the row's turn comes, not when it was collected, because the action
    // on an earlier row may meanwhile have deleted or detached this one.
    const TQXDatSRowState state = row->GetRowState();
    if (state == rsInitializing || state == rsDetached || (state == rsDeleted && !settles)) continue;
    // The row is listed while its action runs, so that CheckRow exempts it. Entries are removed on
    // success and on error alike, last in first out, so a nested cascade of the same constraint
    // takes off its own rows and leaves the outer ones.
    FCascadingRows.push_back(row);
    try {
      switch (AAction) {
        case TAction::Delete: row->Delete(false); break;
        case TAction::Nullify: ApplyEdit(row, AParentRow, true); break;
        case TAction::Update: ApplyEdit(row, AParentRow, false); break;
        case TAction::Accept: row->AcceptChanges(true); break;
        case TAction::Reject: row->RejectChanges(true); break;
      }
    } catch (...) {
      FCascadingRows.pop_back();
      throw;
    }
    FCascadingRows.pop_back();
  }
}

void TQXDatSForeignKeyConstraint::ApplyEdit(TQXDatSRow* ARow, TQXDatSRow* AParentRow, bool ANullify) {
  // A child that already has the parent's current key needs no update, and skipping it avoids an
  // edit that would change nothing.
  if (!ANullify && CompareKey(ARow, FColumns.get(), AParentRow, FRelatedColumns.get(), rvCurrent, {}) == 0) return;
  bool began = false;
  try {
    for (int i = 0; i < FColumns->GetCount(); ++i) {
      TQXDatSColumn* column = FColumns->GetItemsI(i);
      if (ANullify && ARow->GetData(column, rvCurrent).IsNull()) continue;
      // The edit is opened at the first column that really has to be written, so a child whose key
      // is already null is not edited at all. A row that is already in rsEditing is written within
      // that edit, and ending or cancelling it is left to whoever began it.
      if (!began && ARow->GetRowState() != rsEditing) {
        ARow->BeginEdit();
        began = true;
      }
      ARow->SetData(column, ANullify ? Variant::Null() : AParentRow->GetData(FRelatedColumns->GetItemsI(i), rvCurrent));
    }
    if (began) ARow->EndEdit(false);
  } catch (...) {
    // Undoes just an edit begun here, so that a child is not left in the editing state with half a
    // key written.
    if (began) ARow->CancelEdit();
    throw;
  }
}

void TQXDatSForeignKeyConstraint::HandleNotification(const TQXDatSNotifyParam& AParam) {
  if (!GetActualEnforce()) return;
  // A removal names the list first and the object second: the related table itself is gone, so
  // the key lets go of it before anything checks a row against it.
  const bool tableRemoved = AParam.FKind == TQXDatSNotificationKind::snObjectRemoved && FRelatedTable != nullptr &&
                            QXDatSParamObj<TQXDatSObject>(AParam.FParam2) == FRelatedTable;
  // Losing the related table, or a removed or renamed column on either side, switches the
  // constraint off, and DoEnforceUpdated then clears both column lists and FRelatedTable. It stays
  // off until it is enabled again.
  if (tableRemoved || FColumns->HandleNotification(AParam) || FRelatedColumns->HandleNotification(AParam))
    SetEnforce(false);
}

void TQXDatSForeignKeyConstraint::Assign(const TQXDatSObject* AObj) {
  // The related table is copied by name, not as a pointer, so a constraint copied into another
  // manager resolves the table of that name there. The base Assign comes last, as it may enforce
  // with what was copied.
  if (AObj != nullptr && AObj->InheritsFrom(TQXDatSForeignKeyConstraint::StaticClass())) {
    const auto* source = static_cast<const TQXDatSForeignKeyConstraint*>(AObj);
    SetColumnNames(source->FColumnNames);
    SetRelatedColumnNames(source->FRelatedColumnNames);
    SetRelatedTableName(source->FRelatedTableName);
    FDeleteRule = source->FDeleteRule;
    FUpdateRule = source->FUpdateRule;
    FInsertRule = source->FInsertRule;
    FAcceptRejectRule = source->FAcceptRejectRule;
    FFieldValueRequired = source->FFieldValueRequired;
    FParentMessage = source->FParentMessage;
  }
  TQXDatSConstraintBase::Assign(AObj);
}

bool TQXDatSForeignKeyConstraint::IsEqualTo(const TQXDatSObject* AObj) const {
  if (!TQXDatSConstraintBase::IsEqualTo(AObj)) return false;
  const auto* other = static_cast<const TQXDatSForeignKeyConstraint*>(AObj);
  // Names are compared without regard to case, and the rules must be the same. The parent message
  // is left out, like the child message in the base comparison.
  return SameText(FColumnNames, other->FColumnNames) && SameText(FRelatedColumnNames, other->FRelatedColumnNames) &&
         SameText(FRelatedTableName, other->FRelatedTableName) && FDeleteRule == other->FDeleteRule &&
         FUpdateRule == other->FUpdateRule && FInsertRule == other->FInsertRule &&
         FAcceptRejectRule == other->FAcceptRejectRule && FFieldValueRequired == other->FFieldValueRequired;
}

void TQXDatSForeignKeyConstraint::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSConstraintBase::InternalSaveToStorage(AStorage);
  AStorage->WriteString(u"ColumnNames", FColumnNames, String());
  AStorage->WriteString(u"RelatedColumnNames", FRelatedColumnNames, String());
  AStorage->WriteString(u"RelatedTableName", FRelatedTableName, String());
  // The storage defaults are crCascade for the three rules, whereas AddFK creates its keys with
  // crRestrict for updates. The defaults here and in the load must be changed together,
  // independently of what AddFK uses.
  AStorage->WriteEnum(u"DeleteRule", FDeleteRule, crCascade);
  AStorage->WriteEnum(u"InsertRule", FInsertRule, crCascade);
  AStorage->WriteEnum(u"UpdateRule", FUpdateRule, crCascade);
  AStorage->WriteEnum(u"AcceptRejectRule", FAcceptRejectRule, TQXDatSConstraintARRule::arCascade);
  AStorage->WriteBoolean(u"FieldValueRequired", FFieldValueRequired, false);
  AStorage->WriteString(u"ParentMessage", FParentMessage, String());
}

void TQXDatSForeignKeyConstraint::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSConstraintBase::InternalLoadFromStorage(AStorage);
  FColumnNames = AStorage->ReadString(u"ColumnNames", String());
  FRelatedColumnNames = AStorage->ReadString(u"RelatedColumnNames", String());
  FRelatedTableName = AStorage->ReadString(u"RelatedTableName", String());
  FDeleteRule = AStorage->ReadEnum(u"DeleteRule", crCascade);
  FInsertRule = AStorage->ReadEnum(u"InsertRule", crCascade);
  FUpdateRule = AStorage->ReadEnum(u"UpdateRule", crCascade);
  FAcceptRejectRule = AStorage->ReadEnum(u"AcceptRejectRule", TQXDatSConstraintARRule::arCascade);
  FFieldValueRequired = AStorage->ReadBoolean(u"FieldValueRequired", false);
  FParentMessage = AStorage->ReadString(u"ParentMessage", String());
}

// ---------------------------------------------------------------------------------------------
// TQXDatSCheckConstraint

TQXDatSCheckConstraint::TQXDatSCheckConstraint(const String& AExpression)
    : TQXDatSCheckConstraint(String(), AExpression, String(), TQXDatSCheckTime::ctAtEditEnd) {}

TQXDatSCheckConstraint::TQXDatSCheckConstraint(const String& AName, const String& AExpression,
                                               const String& AMessage, TQXDatSCheckTime ACheckTime) {
  // The expression is stored as text here. It is compiled in DoEnforceUpdated once the constraint
  // is in a list, so a mistake in it shows up then and not in this constructor.
  if (!AName.empty()) SetName(AName);
  SetExpression(AExpression);
  SetMessage(AMessage);
  SetCheckTime(ACheckTime);
  SetEnforce(true);
}

String TQXDatSCheckConstraint::GetExpression() const { return FExpression; }

void TQXDatSCheckConstraint::SetExpression(const String& AValue) {
  if (AValue == FExpression) return;
  DefinitionChanged();
  FExpression = AValue;
}

// An evaluator exists only while the check is enforced; DoCheck and HandleNotification take a null
// one to mean that there is nothing to do. If the expression cannot be prepared, EnforceUpdated
// switches the constraint off and passes the error on.
void TQXDatSCheckConstraint::DoEnforceUpdated() {
  if (GetActualEnforce())
    FEvaluator = QXDatSPrepareExpression(GetTable(), FExpression, TQXExpressionOptions(), TQXParserOption::poCheck);
  else
    FEvaluator = nullptr;
}

void TQXDatSCheckConstraint::DoCheck(TQXDatSRow* ARow, TQXDatSRowState AProposedState) {
  // The check time selects which row states count: finished inserts and changes at the end of an
  // edit, otherwise editing and the importing states. rsChecking is in both sets, because CheckAll
  // verifies rows without regard to the check time.
  bool applies;
  if (GetCheckTime() == TQXDatSCheckTime::ctAtEditEnd)
    applies = AProposedState == rsInserted || AProposedState == rsModified || AProposedState == rsChecking;
  else
    applies = AProposedState == rsEditing || AProposedState == rsImportingCurent ||
              AProposedState == rsImportingOriginal || AProposedState == rsImportingProposed ||
              AProposedState == rsChecking;
  if (!applies || !FEvaluator) return;
  const IPtr<IQXStanExpressionDataSource> source = FEvaluator->GetDataSource();
  // The data source reads the expression's columns from the row set here. The position is reset
  // after success and after an error, so that the evaluator does not keep a pointer to a row that
  // may be gone by the next use.
  source->SetPosition(ARow);
  bool passed;
  try {
    passed = QXDatSEvaluateCondition(FEvaluator.Get());
  } catch (...) {
    source->SetPosition(nullptr);
    throw;
  }
  source->SetPosition(nullptr);
  // Without a custom message the error names the constraint, or shows the expression when the name
  // is just the default one and would tell the user little.
  if (!passed) RaiseError(5, GetMessage(), GetIsDefaultName() ? FExpression : GetName());
}

void TQXDatSCheckConstraint::HandleNotification(const TQXDatSNotifyParam& AParam) {
  if (FEvaluator && FEvaluator->HandleNotification(AParam.FKind, AParam.FReason, AParam.FParam1, AParam.FParam2))
    SetEnforce(false);
}

void TQXDatSCheckConstraint::Assign(const TQXDatSObject* AObj) {
  if (AObj != nullptr && AObj->InheritsFrom(TQXDatSCheckConstraint::StaticClass()))
    SetExpression(static_cast<const TQXDatSCheckConstraint*>(AObj)->FExpression);
  TQXDatSConstraintBase::Assign(AObj);
}

bool TQXDatSCheckConstraint::IsEqualTo(const TQXDatSObject* AObj) const {
  // The expression is compared exactly, unlike the column names of the keys, since letter case
  // inside a text literal can change what it means.
  return TQXDatSConstraintBase::IsEqualTo(AObj) &&
         FExpression == static_cast<const TQXDatSCheckConstraint*>(AObj)->FExpression;
}

void TQXDatSCheckConstraint::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSConstraintBase::InternalSaveToStorage(AStorage);
  AStorage->WriteString(u"Expression", FExpression, String());
}

void TQXDatSCheckConstraint::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSConstraintBase::InternalLoadFromStorage(AStorage);
  // Assigned directly: the base load has switched the constraint off, so there is no evaluator of
  // the old expression, and the deferred enforcement compiles this one.
  FExpression = AStorage->ReadString(u"Expression", String());
}

// ---------------------------------------------------------------------------------------------
// TQXDatSConstraintList

TQXDatSConstraintList::TQXDatSConstraintList() : TQXDatSConstraintList(nullptr) {}

TQXDatSConstraintList::TQXDatSConstraintList(TQXDatSTable* ATable)
    : TQXDatSNamedList(ATable, true, TQXDatSNotificationReason::srMetaChange) {}

TClass TQXDatSConstraintList::GetMemberClass() const { return TQXDatSConstraintBase::StaticClass(); }

TQXDatSUniqueConstraint* TQXDatSConstraintList::AddUK(const String& AName, TQXDatSColumn* AColumn,
                                                      bool APrimaryKey) {
  // The overloads taking columns reduce them to names and end in the one taking names, so a change
  // in how a key is created belongs there.
  return AddUK(AName, TQXDatSColumnArray{AColumn}, APrimaryKey);
}

TQXDatSUniqueConstraint* TQXDatSConstraintList::AddUK(const String& AName, const TQXDatSColumnArray& AColumns,
                                                      bool APrimaryKey) {
  return AddUK(AName, QXDatSJoinColumnNames(AColumns), APrimaryKey);
}

// Defined but not enforced until it is in the list: enforcing needs the table's columns.
TQXDatSUniqueConstraint* TQXDatSConstraintList::AddUK(const String& AName, const String& AColumnNames,
                                                      bool APrimaryKey) {
  auto* constraint = new TQXDatSUniqueConstraint(AName, AColumnNames, APrimaryKey);
  AddEx(constraint);
  return constraint;
}

TQXDatSForeignKeyConstraint* TQXDatSConstraintList::AddFK(const String& AName, TQXDatSColumn* APrimaryKeyColumn,
                                                          TQXDatSColumn* AForeignKeyColumn) {
  return AddFK(AName, TQXDatSColumnArray{APrimaryKeyColumn}, TQXDatSColumnArray{AForeignKeyColumn});
}

TQXDatSForeignKeyConstraint* TQXDatSConstraintList::AddFK(const String& AName, const TQXDatSColumnArray& APrimaryKeyColumns,
                                                          const TQXDatSColumnArray& AForeignKeyColumns) {
  return AddFK(AName, TableNameOf(APrimaryKeyColumns), QXDatSJoinColumnNames(APrimaryKeyColumns),
               QXDatSJoinColumnNames(AForeignKeyColumns));
}

TQXDatSForeignKeyConstraint* TQXDatSConstraintList::AddFK(const String& AName, TQXDatSTable* AParentTable,
                                                          const String& APrimaryKeyColumns,
                                                          const String& AForeignKeyColumns) {
  return AddFK(AName, AParentTable != nullptr ? AParentTable->GetName() : String(), APrimaryKeyColumns,
               AForeignKeyColumns);
}

TQXDatSForeignKeyConstraint* TQXDatSConstraintList::AddFK(const String& AName, const String& AParentTableName,
                                                          const String& APrimaryKeyColumns,
                                                          const String& AForeignKeyColumns) {
  // Keys added this way delete the children along with the parent but refuse a change of a parent
  // key that still has children, with error 17. Other rules can be set on the returned constraint.
  auto* constraint = new TQXDatSForeignKeyConstraint(AName, AParentTableName, APrimaryKeyColumns, AForeignKeyColumns,
                                                     crCascade, crRestrict);
  AddEx(constraint);
  return constraint;
}

TQXDatSCheckConstraint* TQXDatSConstraintList::AddChk(const String& AName, const String& AExpression,
                                                      const String& AMessage, TQXDatSCheckTime ACheckTime) {
  auto* constraint = new TQXDatSCheckConstraint(AName, AExpression, AMessage, ACheckTime);
  AddEx(constraint);
  return constraint;
}

void TQXDatSConstraintList::Check(TQXDatSRow* ARow, TQXDatSRowState AProposedState, TQXDatSCheckTime ATime) {
  // Constraints are asked in list order and the first violation throws, so later ones are not
  // reached. As foreign keys carry out their cascades inside this check, a cascade of an earlier
  // constraint has already run when a later one refuses the row.
  for (int i = 0; i < GetCount(); ++i) GetItemsI(i)->Check(ARow, AProposedState, ATime);
}

TQXDatSConstraintBase* TQXDatSConstraintList::ConstraintByName(const String& AName) const {
  return static_cast<TQXDatSConstraintBase*>(ItemByName(AName));
}

// The whole list of names is compared as text without regard to case: "a;b" finds a key on "A;B",
// but "B;A" does not. Keys that are not enforced are found too; null means there is none.
TQXDatSUniqueConstraint* TQXDatSConstraintList::FindUnique(const String& AFields) const {
  for (int i = 0; i < GetCount(); ++i)
    if (auto* unique = dynamic_cast<TQXDatSUniqueConstraint*>(GetItemsI(i)))
      if (SameText(unique->GetColumnNames(), AFields)) return unique;
  return nullptr;
}

// The first constraint with the primary option is the answer, whether or not it is enforced.
TQXDatSUniqueConstraint* TQXDatSConstraintList::FindPrimaryKey() const {
  for (int i = 0; i < GetCount(); ++i)
    if (auto* unique = dynamic_cast<TQXDatSUniqueConstraint*>(GetItemsI(i)))
      if (unique->GetIsPrimaryKey()) return unique;
  return nullptr;
}

// A violated constraint is switched off so that the table stays usable, and its error is
// passed on once every constraint has been looked at.
void TQXDatSConstraintList::CheckAll() {
  std::exception_ptr failure;
  for (int i = 0; i < GetCount(); ++i) {
    TQXDatSConstraintBase* constraint = GetItemsI(i);
    // Constraints that are not in effect have nothing prepared to check with, and those with Rely
    // are taken to hold.
    if (!constraint->GetActualEnforce() || constraint->GetRely()) continue;
    try {
      constraint->CheckAll();
    } catch (...) {
      // The first error is kept and later ones are dropped. Switching the constraint off does not
      // remove it from the list, so the loop's index stays valid.
      if (!failure) failure = std::current_exception();
      constraint->SetEnforce(false);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// Passes on a change of a switch above the constraints. Each one compares its effective state with
// the last one, so those that are off themselves do nothing.
void TQXDatSConstraintList::EnforceUpdated() {
  for (int i = 0; i < GetCount(); ++i) GetItemsI(i)->EnforceUpdated();
}


void TQXDatSConstraintList::SetEnforce(bool AValue) {
  if (AValue == FEnforce) return;
  FEnforce = AValue;
  EnforceUpdated();
}

void TQXDatSConstraintList::HandleNotification(const TQXDatSNotifyParam& AParam) {
  // Notices with another reason, such as changes of row data, stop here; the constraints react
  // just to changed definitions of tables and columns.
  if (AParam.FReason == TQXDatSNotificationReason::srMetaChange) TQXDatSNamedList::HandleNotification(AParam);
}

void TQXDatSConstraintList::Assign(const TQXDatSObject* AObj) {
  Clear();
  if (AObj == nullptr || !AObj->InheritsFrom(TQXDatSConstraintList::StaticClass())) return;
  // With the list switched off the copied constraints do not start enforcing one by one while
  // others are still to come. Restoring the source's switch at the end prepares and checks them
  // together. A null or foreign source leaves the list empty.
  SetEnforce(false);
  TQXDatSNamedList::Assign(AObj);
  SetEnforce(static_cast<const TQXDatSConstraintList*>(AObj)->FEnforce);
}

void TQXDatSConstraintList::InternalSaveToStorage(TQXStorage* AStorage) {
  AStorage->WriteBoolean(u"Enforce", FEnforce, true);
  TQXDatSNamedList::InternalSaveToStorage(AStorage);
}

void TQXDatSConstraintList::InternalLoadFromStorage(TQXStorage* AStorage) {
  // Both the list and its constraints defer their switching on, and GetActualEnforce needs both
  // switches. A constraint therefore starts to work at the later of the two actions, whichever
  // order the storage runs them in. A stored False leaves the list off.
  SetEnforce(false);
  if (AStorage->ReadBoolean(u"Enforce", true))
    AStorage->DeferAction(u"Enforce", u"True", [this](const String&, const String&) { SetEnforce(true); });
  TQXDatSNamedList::InternalLoadFromStorage(AStorage);
}

}  // namespace Quonix
