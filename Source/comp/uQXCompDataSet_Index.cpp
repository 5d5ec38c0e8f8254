// TQXDataSet: local indexes and index definitions, selecting a sort (IndexName, IndexFieldNames),
// the key buffers, key searches and ranges.
//
// The sort view's columns are the index fields. A key or a range end is a detached row of the
// table in force-write state, kept in the row slot of a key buffer's record buffer; while a key is
// edited (dsSetKey) field reads and writes go to that row. A range becomes a range mechanism of
// the filter view.
#include <cstring>

#include "RtlConsts.h"
#include "uQXCompDataSet.h"
#include "uQXStanError.h"
#include "uQXStanUtil.h"

namespace Quonix {

using enum TQXDataSetFlag;
using DS = TDataSetState;

namespace {

const TQXSortOptions CNoSortOptions;

// Columns of these types refer to other rows or row sets and hold no plain value. Clearing and
// copying key rows pass over them.
bool IsNestedType(TQXDataType AType) {
  using DT = TQXDataType;
  return AType == DT::dtRowSetRef || AType == DT::dtCursorRef || AType == DT::dtRowRef || AType == DT::dtArrayRef ||
         AType == DT::dtParentRowRef;
}

// Every value of a key row becomes null.
void ClearRowValues(TQXDatSRow* ARow) {
  TQXDatSColumnList* columns = ARow->GetTable()->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i)
    if (!IsNestedType(columns->GetItemsI(i)->GetDataType())) ARow->SetData(i, nullptr, 0);
}

// Columns are matched by index, so both rows must belong to the same table. Key rows do, as they
// come from NewRow of the dataset's table.
void CopyRowValues(TQXDatSRow* ASource, TQXDatSRow* ADest) {
  TQXDatSColumnList* columns = ASource->GetTable()->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i)
    if (!IsNestedType(columns->GetItemsI(i)->GetDataType()))
      ADest->SetData(i, ASource->GetData(i, TQXDatSRowVersion::rvDefault));
}

// Narrow text is read as UTF-8 and single characters become strings of length one. An extended
// value is cut down to double, and a kind not listed here becomes Null, not an error.
Variant VarRecToVariant(const VarRec& AValue) {
  switch (AValue.GetKind()) {
    case VarRec::vtInteger: return Variant(AValue.AsInteger());
    case VarRec::vtInt64: return Variant(AValue.AsInt64());
    case VarRec::vtBoolean: return Variant(AValue.AsBoolean());
    case VarRec::vtExtended: return Variant(static_cast<double>(AValue.AsExtended()));
    case VarRec::vtChar: return Variant(String(1, static_cast<char16_t>(AValue.AsChar())));
    case VarRec::vtWideChar: return Variant(String(1, AValue.AsWideChar()));
    case VarRec::vtPChar: return Variant(Utf8ToString(AValue.AsPChar()));
    case VarRec::vtPWideChar: return Variant(String(AValue.AsPWideChar()));
    case VarRec::vtAnsiString: return Variant(Utf8ToString(AValue.AsAnsiString()));
    case VarRec::vtUnicodeString: return Variant(AValue.AsUnicodeString());
    case VarRec::vtCurrency: return Variant(AValue.AsCurrency());
    case VarRec::vtVariant: return AValue.AsVariant();
    default: return Variant::Null();
  }
}

// Order is kept, which matters: SetKeyFields gives value number i to index field number i.
TQXVariantArray ToValues(TVarRecList AValues) {
  TQXVariantArray values;
  for (const VarRec& value : AValues) values.push_back(VarRecToVariant(value));
  return values;
}

}  // namespace

// =============================================================================================
// TQXIndex

TQXIndex::TQXIndex(TCollection* ACollection) : TCollectionItem(ACollection) {
  // A new index takes its sort options from the dataset's format options, so it sorts like the
  // dataset's other sorts until SetOptions says otherwise.
  if (auto* indexes = dynamic_cast<TQXIndexes*>(ACollection); indexes && indexes->GetDataSet())
    FOptions = indexes->GetDataSet()->GetFormatOptions()->GetSortOptions();
}

TQXIndex::~TQXIndex() {
  TQXDataSet* ds = GetDataSet();
  // A dataset that is being destroyed must not be asked to switch its sort, as that would relink
  // views and resync in the middle of its teardown.
  if (ds && !ds->GetComponentState().Contains(TComponentStateItem::csDestroying)) {
    try {
      // Deselected before the view is released below, because the dataset may be sorting by that
      // very view. An error is shown and not raised: an exception leaving a destructor ends the
      // program.
      SetSelected(false);
    } catch (...) {
      ds->InternalHandleException();
    }
  }
  DeleteView();
}

TQXDataSet* TQXIndex::GetDataSet() const {
  auto* indexes = static_cast<TQXIndexes*>(GetCollection());
  return indexes ? indexes->GetDataSet() : nullptr;
}

String TQXIndex::GetDisplayName() const { return FName.empty() ? TCollectionItem::GetDisplayName() : FName; }

// Stores a setting and rebuilds the view, unless the value is the same as before. Setters that
// also clear other fields do so directly beforehand, so one assignment causes one rebuild.
template <class T>
void TQXIndex::Change(T& AField, const T& AValue) {
  if (AField == AValue) return;
  AField = AValue;
  IndexChanged();
}

void TQXIndex::SetName(const String& AValue) { Change(FName, AValue); }
void TQXIndex::SetOptions(TQXSortOptions AValue) { Change(FOptions, AValue); }
void TQXIndex::SetDistinct(bool AValue) { Change(FDistinct, AValue); }
void TQXIndex::SetFilter(const String& AValue) { Change(FFilter, AValue); }
void TQXIndex::SetFilterOptions(TQXExpressionOptions AValue) { Change(FFilterOptions, AValue); }

// Fields and Expression exclude each other.
void TQXIndex::SetFields(const String& AValue) {
  // An empty value leaves the expression alone, so clearing Fields on an index that sorts by an
  // expression does not destroy it.
  if (!AValue.empty()) FExpression.clear();
  Change(FFields, AValue);
}
void TQXIndex::SetDescFields(const String& AValue) {
  if (!AValue.empty()) FExpression.clear();
  Change(FDescFields, AValue);
}
void TQXIndex::SetCaseInsFields(const String& AValue) {
  if (!AValue.empty()) FExpression.clear();
  Change(FCaseInsFields, AValue);
}
void TQXIndex::SetExpression(const String& AValue) {
  // The three field lists are emptied without a rebuild of their own; the call to Change below
  // brings all four settings into the view at once.
  if (!AValue.empty()) {
    FFields.clear();
    FDescFields.clear();
    FCaseInsFields.clear();
  }
  Change(FExpression, AValue);
}

void TQXIndex::SetActive(bool AValue) {
  if (AValue == FActive) return;
  TQXDataSet* ds = GetDataSet();
  // An index needs a name and at least one of fields, expression or filter to be switched on. The
  // check waits while the component is being read from a stream, since those properties may come
  // later.
  if (AValue && ds && !ds->GetComponentState().Contains(TComponentStateItem::csReading) &&
      (FName.empty() || (FFields.empty() && FExpression.empty() && FFilter.empty())))
    ds->DSError(209, {FName, ds->GetDisplayName()});
  FActive = AValue;
  IndexChanged();
}

// Tells whether the index may have a view now: switched on, outside an update block, with a table
// present and indexes enabled for the dataset.
bool TQXIndex::GetActualActive() const {
  TQXDataSet* ds = GetDataSet();
  return FActive && FUpdateCount == 0 && ds && ds->FTable && ds->FIndexesActive;
}

void TQXIndex::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) IndexChanged();
}

bool TQXIndex::GetSelected() const {
  TQXDataSet* ds = GetDataSet();
  if (!ds) return false;
  // An index counts as selected by its name or by its exact field list, ignoring case. Two indexes
  // with the same Fields therefore both count as selected while IndexFieldNames holds that list.
  return (!FName.empty() && SameText(ds->FIndexName, FName)) ||
         (!FFields.empty() && SameText(FFields, ds->FIndexFieldNames));
}

void TQXIndex::SetSelected(bool AValue) {
  TQXDataSet* ds = GetDataSet();
  // While dfPreserveCurrentIndex is set, indexes can be cleared and made again without the chosen
  // sort being reset by their destructors.
  if (!ds || AValue == GetSelected() || ds->FFlags.Contains(dfPreserveCurrentIndex)) return;
  if (AValue) {
    // Activated first, so that the view exists when SetIndexName looks it up.
    SetActive(true);
    ds->SetIndexName(FName);
  } else {
    // Both calls are needed, as the selection may rest on either property. If it rests on the
    // field list, IndexName is already empty and the first call returns at once; the second then
    // removes the sort.
    ds->SetIndexName(String());
    ds->SetIndexFieldNames(String());
  }
}

void TQXIndex::DeleteView() {
  if (TQXDatSView* view = std::exchange(FView, nullptr)) view->RemRef();
}

// Builds the view completely in a local variable and stores it in FView only on success. On
// failure the half-made view is released and FView is left as it was.
void TQXIndex::CreateView() {
  TQXDataSet* ds = GetDataSet();
  auto* view = new TQXDatSView(ds->FTable, FName, TQXDatSViewCreator::vcDataSetIndex, true);
  try {
    TQXSortOptions options = FOptions;
    TQXDatSViewMechList* mechs = view->GetMechanisms();
    // Fields come before the expression. With neither, the view only filters or removes duplicates
    // and has no sort mechanism, so SwitchToIndex will refuse it by name.
    if (!FFields.empty()) {
      const String fields = ds->DoAdjustSortFields(FFields, String(), options);
      mechs->AddSort(fields, FDescFields, FCaseInsFields, options);
    } else if (!FExpression.empty()) {
      const String expression = ds->DoAdjustSortFields(String(), FExpression, options);
      mechs->AddSort(expression, options);
    }
    if (FDistinct) mechs->AddDistinct(-1);
    if (!FFilter.empty()) mechs->AddFilter(FFilter, FFilterOptions);
    view->SetActive(FActive);
  } catch (...) {
    view->RemRef();
    throw;
  }
  FView = view;
}

// Brings the view in line with the settings. If the dataset is sorting by this view, the sort is
// taken off, the view is replaced and then selected again; otherwise the view is simply replaced.
void TQXIndex::IndexChanged() {
  if (FUpdateCount > 0) return;
  TQXDataSet* ds = GetDataSet();
  if (!ds) return;
  const auto rebuild = [this] {
    DeleteView();
    if (!GetActualActive()) return;
    try {
      CreateView();
    } catch (...) {
      // Switched off after a failure, so that later rebuilds do not run into the same error again.
      // The error itself is passed on.
      FActive = false;
      throw;
    }
  };
  if (FView && ds->FSortView == FView) {
    // The sort view goes first, then this index's view is made again and selected again (also
    // after a failure, which passes on).
    ds->DisableControls();
    const auto reselect = [&] {
      if (FView) {
        ds->CheckFetchedAllBeforeSorting();
        // The index may just have been renamed or given other fields, so the dataset's property is
        // brought up to date. Only the property that was in use is written: the two exclude each
        // other.
        if (!ds->FIndexName.empty()) ds->FIndexName = ds->FLocalIndexName = FName;
        if (!ds->FIndexFieldNames.empty()) ds->FIndexFieldNames = FFields;
        ds->SetSortView(FView);
      } else {
        // The index has no view any more, because it was switched off or could not be built. The
        // names are cleared so that they do not speak of a sort that is not in force.
        ds->FIndexName.clear();
        ds->FLocalIndexName.clear();
        ds->FIndexFieldNames.clear();
        ds->SetSortView(nullptr);
      }
    };
    try {
      // The dataset must let go of the view before rebuild releases it.
      ds->SetSortView(nullptr);
      try {
        rebuild();
      } catch (...) {
        reselect();
        throw;
      }
      reselect();
    } catch (...) {
      ds->EnableControls();
      throw;
    }
    ds->EnableControls();
  } else {
    rebuild();
  }
  // The index definitions no longer match the indexes; the next UpdateIndexDefs has to build them
  // again.
  ds->GetIndexDefs()->SetUpdated(false);
}

void TQXIndex::Assign(TPersistent* ASource) {
  if (auto* source = dynamic_cast<TQXIndex*>(ASource)) {
    FName = source->FName;
    FFields = source->FFields;
    FCaseInsFields = source->FCaseInsFields;
    FDescFields = source->FDescFields;
    FExpression = source->FExpression;
    FOptions = source->FOptions;
    FDistinct = source->FDistinct;
    FFilter = source->FFilter;
    FFilterOptions = source->FFilterOptions;
    FActive = source->FActive;
    // Within one dataset the source's view fits as it is and is shared with a reference of its
    // own, which saves a second sort. For another dataset, or inside an update block, IndexChanged
    // decides.
    if (GetDataSet() && GetDataSet() == source->GetDataSet() && FUpdateCount == 0) {
      DeleteView();
      FView = source->FView;
      if (FView) FView->AddRef();
    } else {
      IndexChanged();
    }
    return;
  }
  if (auto* def = dynamic_cast<TIndexDef*>(ASource)) {
    using enum TIndexOption;
    using enum TQXSortOption;
    TQXDataSet* ds = GetDataSet();
    FName = def->GetName();
    FOptions = ds ? ds->GetFormatOptions()->GetSortOptions() : TQXSortOptions();
    const TIndexOptions options = def->GetOptions();
    // A primary key is unique as well: ixPrimary alone gives both soUnique and soPrimary, while
    // ixUnique gives soUnique only.
    if (options.Contains(ixPrimary) || options.Contains(ixUnique)) FOptions.Include(soUnique);
    if (options.Contains(ixPrimary)) FOptions.Include(soPrimary);
    if (options.Contains(ixDescending)) FOptions.Include(soDescending);
    if (options.Contains(ixCaseInsensitive)) FOptions.Include(soNoCase);
    FFields = def->GetFields();
    FDescFields = def->GetDescFields();
    FCaseInsFields = def->GetCaseInsFields();
    FExpression = def->GetExpression();
    // These settings are not taken from a definition, so they are reset and nothing of the index's
    // earlier use stays behind.
    FFilter.clear();
    FFilterOptions.Clear();
    FDistinct = false;
    // A non-maintained index is one that is not kept up to date, which here means an inactive
    // index without a view. AssignTo makes the same translation the other way.
    FActive = !options.Contains(ixNonMaintained);
    IndexChanged();
    return;
  }
  TCollectionItem::Assign(ASource);
}

// The reverse of Assign from a definition, used by UpdateIndexDefs. Fields win over the
// expression, as in CreateView. The filter and the distinct setting are not handed over.
void TQXIndex::AssignTo(TPersistent* ADest) {
  auto* def = dynamic_cast<TIndexDef*>(ADest);
  if (!def) {
    TCollectionItem::AssignTo(ADest);
    return;
  }
  using enum TIndexOption;
  using enum TQXSortOption;
  def->SetName(FName);
  if (!FFields.empty()) {
    def->SetFields(FFields);
    def->SetCaseInsFields(FCaseInsFields);
    def->SetDescFields(FDescFields);
  } else {
    def->SetExpression(FExpression);
  }
  TIndexOptions options;
  if (FOptions.Contains(soUnique)) options.Include(ixUnique);
  if (FOptions.Contains(soPrimary)) options.Include(ixPrimary);
  if (FOptions.Contains(soDescending)) options.Include(ixDescending);
  if (FOptions.Contains(soNoCase)) options.Include(ixCaseInsensitive);
  if (!FExpression.empty()) options.Include(ixExpression);
  if (!FActive) options.Include(ixNonMaintained);
  def->SetOptions(options);
}

// =============================================================================================
// TQXIndexes

TQXIndexes::TQXIndexes(TQXDataSet* ADataSet) : TOwnedCollection(ADataSet, TQXIndex::StaticClass()), FDataSet(ADataSet) {}

TQXIndex* TQXIndexes::FindIndex(const String& AName) const {
  for (int i = 0; i < GetCount(); ++i)
    if (SameText(GetItems(i)->GetName(), AName)) return GetItems(i);
  return nullptr;
}

// Like FindIndex, but an unknown name raises an error that names the index and the dataset.
TQXIndex* TQXIndexes::IndexByName(const String& AName) const {
  TQXIndex* index = FindIndex(AName);
  if (!index) FDataSet->DSError(207, {AName, FDataSet->GetDisplayName()});
  return index;
}

// Finds the first index that can serve a sort by AFields. It must have all the required options
// and none of the prohibited ones: with soNoCase prohibited, an index with soUnique and soNoCase
// is passed over, since the two sets share a member. An empty field list matches no index.
TQXIndex* TQXIndexes::FindIndexForFields(const String& AFields, TQXSortOptions ARequiredOptions,
                                         TQXSortOptions AProhibitedOptions) const {
  for (int i = 0; i < GetCount(); ++i) {
    TQXIndex* index = GetItems(i);
    const String& fields = index->GetFields();
    // Indexes with an expression or duplicates removed are no use here, and a filtered one shows
    // only part of the rows. The filtered one is accepted only if it is the selected sort already.
    if (!index->GetExpression().empty() || (!index->GetFilter().empty() && !index->GetSelected()) ||
        index->GetDistinct() || fields.size() < AFields.size() || AFields.empty())
      continue;
    // A whole leading field list: "A" leads "A;B", not "AB".
    if (!SameText(StringView(fields).substr(0, AFields.size()), AFields) ||
        (fields.size() > AFields.size() && fields[AFields.size()] != u';'))
      continue;
    if (!ARequiredOptions.SubsetOf(index->GetOptions()) || !(index->GetOptions() * AProhibitedOptions).Empty())
      continue;
    return index;
  }
  return nullptr;
}

void TQXIndexes::Build() {
  for (int i = 0; i < GetCount(); ++i) GetItems(i)->IndexChanged();
}

// Only the views are released. The index objects and their settings stay, so Build can make the
// views again.
void TQXIndexes::Release() {
  for (int i = 0; i < GetCount(); ++i) GetItems(i)->DeleteView();
}

// =============================================================================================
// Index definitions

void TQXDataSet::SetIndexesActive(bool AValue) {
  if (AValue == FIndexesActive) return;
  FIndexesActive = AValue;
  // Without a table there are no views to make or release; the stored flag is read by
  // GetActualActive when the indexes are built later.
  if (!FTable) return;
  if (AValue)
    FIndexes->Build();
  else
    FIndexes->Release();
}

// Definitions and indexes are kept in step in one of two directions. Where definitions exist, they
// replace the indexes; where there are none, they are updated from the dataset.
void TQXDataSet::OpenIndexes() {
  TIndexDefs* defs = GetIndexDefs();
  if (defs->GetCount() == 0) {
    defs->Update();
  } else {
    // Clear destroys the old indexes, and the destructor of a selected one would reset the sort.
    // The flag holds the selection until the new indexes are in place.
    FFlags.Include(dfPreserveCurrentIndex);
    try {
      FIndexes->Clear();
      for (int i = 0; i < defs->GetCount(); ++i) FIndexes->Add()->Assign(defs->GetItems(i));
    } catch (...) {
      FFlags.Exclude(dfPreserveCurrentIndex);
      throw;
    }
    FFlags.Exclude(dfPreserveCurrentIndex);
  }
  FIndexes->Build();
  defs->SetUpdated(true);
}

void TQXDataSet::UpdateIndexDefs() {
  TIndexDefs* defs = GetIndexDefs();
  // At design time definitions that are already there are left alone, not overwritten from the
  // indexes.
  if (GetComponentState().Contains(TComponentStateItem::csDesigning) && defs->GetCount() > 0) return;
  if (defs->GetUpdated()) return;
  WithinUpdate(*defs, [&] {
    defs->Clear();
    for (int i = 0; i < FIndexes->GetCount(); ++i) FIndexes->GetItems(i)->AssignTo(defs->AddIndexDef());
  });
  defs->SetUpdated(true);
  // Records that the definitions were derived from the indexes. ResetIndexes uses this to decide
  // which of the two collections to throw away.
  FFlags.Include(dfClearIndexDefs);
}

// Undoes OpenIndexes by dropping the derived side. Definitions made from the indexes are cleared
// and the indexes stay; indexes made from definitions are cleared and the definitions stay.
void TQXDataSet::ResetIndexes() {
  TIndexDefs* defs = GetIndexDefs();
  if (FFlags.Contains(dfClearIndexDefs)) {
    defs->Clear();
    FFlags.Exclude(dfClearIndexDefs);
  } else {
    FFlags.Include(dfPreserveCurrentIndex);
    FIndexes->Clear();
    FFlags.Exclude(dfPreserveCurrentIndex);
  }
  FIndexes->Release();
  // The list is emptied before the references are given back, so it does not hold views that are
  // already released.
  for (TQXDatSView* view : std::exchange(FTempIndexViews, {})) view->RemRef();
  defs->SetUpdated(FFlags.Contains(dfClearIndexDefs));
}

void TQXDataSet::GetIndexNames(TStrings* AList) {
  GetIndexDefs()->Update();
  GetIndexDefs()->GetItemNames(AList);
}

void TQXDataSet::AddIndex(const String& AName, const String& AFields, const String& AExpression,
                          TQXSortOptions AOptions, const String& ADescFields, const String& ACaseInsFields,
                          bool ADistinct) {
  // Checked before anything is added, so a duplicate name leaves the collection unchanged.
  if (FIndexes->FindIndex(AName))
    QXException(this, {u"Comp", u"DS"}, 1, {AName});
  TQXIndex* index = FIndexes->Add();
  try {
    // Inside the update block the setters below only store their values. EndUpdate then builds the
    // view once with all of them; without the block, SetActive would already build it.
    index->BeginUpdate();
    index->SetName(AName);
    if (!AFields.empty()) {
      index->SetFields(AFields);
      index->SetDescFields(ADescFields);
      index->SetCaseInsFields(ACaseInsFields);
    } else {
      index->SetExpression(AExpression);
    }
    index->SetOptions(AOptions);
    index->SetDistinct(ADistinct);
    index->SetActive(true);
    index->EndUpdate();
  } catch (...) {
    // An index whose view could not be built is removed again, so a failed call leaves no trace
    // and the name can be reused.
    FIndexes->Delete(index->GetIndex());
    throw;
  }
}

void TQXDataSet::DeleteIndex(const String& AName) { FIndexes->Delete(FIndexes->IndexByName(AName)->GetIndex()); }

void TQXDataSet::DeleteIndexes() { FIndexes->Clear(); }

// =============================================================================================
// Selecting a sort

void TQXDataSet::SetIndexName(const String& AValue) {
  if (AValue == FIndexName) return;
  // Index name and field list exclude each other, so setting one clears the other. On a closed
  // dataset the names are only stored.
  FIndexName = FLocalIndexName = AValue;
  FIndexFieldNames.clear();
  DoSortOrderChanging();
  if (!GetActive()) return;
  try {
    SwitchToIndex(String(), FLocalIndexName);
  } catch (...) {
    // Both names are empty now: the dataset is not sorted either.
    FIndexName.clear();
    FLocalIndexName.clear();
    SetSortView(nullptr);
    throw;
  }
}

void TQXDataSet::SetIndexFieldNames(const String& AValue) {
  if (AValue == FIndexFieldNames) return;
  FIndexName.clear();
  FLocalIndexName.clear();
  FIndexFieldNames = AValue;
  DoSortOrderChanging();
  if (!GetActive()) return;
  // If the sort cannot be made, the property is emptied and the dataset left unsorted, so the
  // property does not claim an order that is not in force.
  try {
    SwitchToIndex(AValue, String());
  } catch (...) {
    FIndexFieldNames.clear();
    SetSortView(nullptr);
    throw;
  }
}

// Finds or makes the view for a field list or an index name and hands it to SetSortView. With both
// arguments empty the view stays null, which removes the sort.
void TQXDataSet::SwitchToIndex(const String& AFieldNames, const String& AViewName) {
  if (GetActive()) {
    CheckBrowseMode();
    if (!AFieldNames.empty() || !AViewName.empty()) CheckFetchedAllBeforeSorting();
  }
  TQXDatSView* view = nullptr;
  if (!AFieldNames.empty()) {
    view = FTable->GetViews()->FindSortedView(AFieldNames, CNoSortOptions, CNoSortOptions);
    // Only temporary index views are shared this way. A view of another kind, such as one of a
    // named index, belongs to its creator and may have a filter or be rebuilt, so a new view is
    // made instead.
    if (view && view->GetCreator() != TQXDatSViewCreator::vcDataSetTempIndex) view = nullptr;
    if (view) {
      // Another dataset's temporary view of the table serves this one too: it is held here as well.
      if (std::find(FTempIndexViews.begin(), FTempIndexViews.end(), view) == FTempIndexViews.end()) {
        view->AddRef();
        FTempIndexViews.push_back(view);
      }
    } else {
      // The name is derived from the field list: for A;B it is _QX_IND_A;B.
      view = new TQXDatSView(FTable, u"_QX_IND_" + AFieldNames, TQXDatSViewCreator::vcDataSetTempIndex, true);
      try {
        TQXSortOptions options = GetFormatOptions()->GetSortOptions();
        const String fields = DoAdjustSortFields(AFieldNames, String(), options);
        view->GetMechanisms()->AddSort(fields, String(), String(), options);
        view->SetActive(true);
      } catch (...) {
        view->RemRef();
        throw;
      }
      // The list now holds the view's reference, which ResetIndexes gives back. Until then, going
      // back to the same field list can find the view again instead of sorting anew.
      FTempIndexViews.push_back(view);
    }
  } else if (!AViewName.empty()) {
    // This dataset's own index first: another dataset's index of the same name names a view too.
    TQXIndex* index = FIndexes->FindIndex(AViewName);
    // If no index of this dataset has a view under that name, the table's views are searched.
    view = index && index->GetView() ? index->GetView() : FTable->GetViews()->ViewByName(AViewName);
    bool sorted = false;
    TQXDatSViewMechList* mechs = view->GetMechanisms();
    // A view may only filter or remove duplicates. It cannot serve as a sort, since keys and
    // ranges are built on the sort columns.
    for (int i = 0; i < mechs->GetCount() && !sorted; ++i)
      sorted = dynamic_cast<IQXDatSMechSort*>(mechs->GetItemsI(i)) != nullptr;
    if (!sorted) DSError(201, {AViewName});
  }
  SetSortView(view);
}

// A local sort orders only the rows that are in the table, so the remaining rows are fetched
// first. In manual fetch mode that is left to the caller, and during opening it is not done.
void TQXDataSet::CheckFetchedAllBeforeSorting() {
  if (FClientCursor && FFlags.Contains(dfDataSetOpened) && !FFlags.Contains(dfDataSetOpening) && DoIsSourceOpen() &&
      FTable && GetFetchOptions()->GetMode() != TQXFetchMode::fmManual)
    CheckFetchedAll();
}

// Puts AView, or null for no sort, at the sort step of the chain and keeps the cursor on its row.
// On a closed dataset the view is only set and the change announced; there is no chain to relink.
void TQXDataSet::SetSortView(TQXDatSView* AView) {
  if (AView == FSortView) return;
  const bool active = GetActive();
  // A range is stated in values for the old sort's columns and means nothing under the new one, so
  // it is dropped before the views are exchanged.
  const bool rangeReset = active && ResetCursorRange();
  // Worked out anew for each sort: it is set again below if at least one sort column is
  // calculated.
  FFlags.Exclude(dfCalcFieldInIndex);
  SetView(FSortView, AView);
  if (GetState() == DS::dsBrowse) AllocKeyBuffers();
  if (IsIndexed()) {
    TQXDatSColumnSublist* columns = FSortView->GetSortingMechanism()->GetSortColumnList();
    for (int i = 0; i < columns->GetCount(); ++i) {
      TQXDatSColumn* col = columns->GetItemsI(i);
      TField* field = GetColumnField(col);
      if (col->GetAttributes().Contains(TQXDataAttribute::caCalculated) ||
          (field && field->GetFieldKind() == TFieldKind::fkInternalCalc))
        FFlags.Include(dfCalcFieldInIndex);
    }
  }
  if (!active) {
    DoSortOrderChanged();
    return;
  }
  // Remembered before relinking, because its index is valid only in the old order.
  TQXDatSRow* row = IsEmpty() ? nullptr : GetCurrentRow();
  // The filter view still contains the mechanism of the dropped range. It is made again so that
  // the rows outside the range come back.
  if (rangeReset) CreateFilterView();
  RelinkViews();
  // The row's place in the new order is taken first: a descendant may fetch its rows anew when
  // told of the change, and the row may be gone then.
  FRecordIndex = row ? FSourceView->IndexOf(row, TQXDatSRowVersion::rvDefault, -1) : -1;
  DoSortOrderChanged();
  FFlags.Include(dfLockNoBMK);
  try {
    Resync({});
  } catch (...) {
    FFlags.Exclude(dfLockNoBMK);
    throw;
  }
  FFlags.Exclude(dfLockNoBMK);
  CheckMasterRange();
}

bool TQXDataSet::IsIndexed() const { return FSortView && FSortView->GetSortingMechanism(); }

int TQXDataSet::SortColumnCount() const {
  return IsIndexed() ? FSortView->GetSortingMechanism()->GetSortColumnList()->GetCount() : 0;
}

int TQXDataSet::GetIndexFieldCount() const { return SortColumnCount(); }

TField* TQXDataSet::GetIndexField(int AIndex) {
  TField* field = nullptr;
  String name = IntToStr(AIndex);
  // An index out of range leaves the field null, and the error then names the number. If the
  // column exists but has no field, the error names the column.
  if (AIndex >= 0 && AIndex < SortColumnCount()) {
    TQXDatSColumn* col = FSortView->GetSortingMechanism()->GetSortColumnList()->GetItemsI(AIndex);
    name = col->GetName();
    field = GetColumnField(col);
  }
  if (!field) DSError(216, {name, u"FSortView.SortingMechanism", GetDisplayName()});
  return field;
}

bool TQXDataSet::GetIsIndexField(TField* AField) {
  return IsIndexed() && FSortView->GetSortingMechanism()->GetSortColumnList()->IndexOfName(AField->GetFieldName()) >= 0;
}

void TQXDataSet::CheckIndexed() const {
  if (!IsIndexed()) DatabaseError(SNoFieldIndexes, this);
}

// =============================================================================================
// Key buffers

void TQXDataSet::AllocKeyBuffers() {
  // The buffers are made on first need and live until FreeKeyBuffers. Repeated calls do nothing,
  // which lets GetKeyBuffer call this each time.
  if (FFlags.Contains(dfKeyBuffersAllocated)) return;
  try {
    for (TQXKeyBuffer& buffer : FKeyBuffers) {
      buffer = TQXKeyBuffer{};
      buffer.FRecBuff = AllocRecordBuffer();
    }
  } catch (...) {
    for (TQXKeyBuffer& buffer : FKeyBuffers)
      if (buffer.FRecBuff) FreeRecordBuffer(buffer.FRecBuff);
    throw;
  }
  FFlags.Include(dfKeyBuffersAllocated);
}

void TQXDataSet::FreeKeyBuffers() {
  // These pointers lead into the buffers and their rows, so they are emptied before either is
  // freed.
  FKeyBuffer = nullptr;
  FRangeFrom = FRangeTo = nullptr;
  if (!FFlags.Contains(dfKeyBuffersAllocated)) return;
  for (TQXKeyBuffer& buffer : FKeyBuffers) {
    if (TQXDatSRow* row = RecInfo(buffer.FRecBuff).FRow) {
      // Key rows are detached and belong to their buffer alone, so they are deleted here. The
      // force-write state has to be ended first.
      if (row->GetRowState() == TQXDatSRowState::rsForceWrite) row->EndForceWrite();
      delete row;
    }
    FreeRecordBuffer(buffer.FRecBuff);
    buffer = TQXKeyBuffer{};
  }
  FFlags.Exclude(dfKeyBuffersAllocated);
}

TQXKeyBuffer* TQXDataSet::GetKeyBuffer(TQXKeyIndex AKind, bool AWithRow) {
  AllocKeyBuffers();
  TQXKeyBuffer* buffer = &FKeyBuffers[static_cast<size_t>(Ord(AKind))];
  TQXRecInfo& info = RecInfo(buffer->FRecBuff);
  // The row is created only when asked for and then kept for later use. Callers that only compare
  // or copy pass false and must expect a buffer without a row.
  if (AWithRow && !info.FRow) {
    TQXDatSRow* row = FTable->NewRow(false);
    row->BeginForceWrite();
    SetRecRow(info, row);
    info.FRowIndex = -1;
  }
  return buffer;
}

namespace {
// The buffer's settings and calculated area are reset; its key row stays, emptied.
void ClearKey(TQXKeyBuffer* ABuffer, size_t ACalcSize) {
  ABuffer->FModified = ABuffer->FExclusive = false;
  ABuffer->FFieldCount = ABuffer->FAssignedFieldCount = 0;
  // The calculated fields lie at the start of the record buffer. Only that part is zeroed, so the
  // record info with the row pointer survives.
  if (ACalcSize > 0) std::memset(ABuffer->FRecBuff, 0, ACalcSize);
}
}  // namespace

// Starts editing a key or a range end. The buffer's present content is first copied to kiSave,
// before it may be cleared, so that Cancel can bring it back.
void TQXDataSet::SetKeyBuffer(TQXKeyIndex AKind, bool AClear) {
  CheckBrowseMode();
  CheckIndexed();
  TQXKeyBuffer* buffer = GetKeyBuffer(AKind, true);
  AssignKeyBuffer(GetKeyBuffer(TQXKeyIndex::kiSave, false), buffer);
  if (AClear) ClearKeyBuffer(buffer);
  FKeyBuffer = buffer;
  SetState(DS::dsSetKey);
  // Carries over the buffer's own state: editing an existing key without touching it still posts
  // it as set, whereas a cleared key starts as not set.
  SetModified(buffer->FModified);
  DataEvent(TDataEvent::deDataSetChange, 0);
}

void TQXDataSet::ClearKeyBuffer(TQXKeyBuffer* ABuffer) {
  ClearKey(ABuffer, GetCalcFieldsSize());
  if (TQXDatSRow* row = RecInfo(ABuffer->FRecBuff).FRow) ClearRowValues(row);
}

// Copies values, not row pointers: each buffer keeps a row of its own, so later edits of one do
// not show in the other.
void TQXDataSet::AssignKeyBuffer(TQXKeyBuffer* ADest, TQXKeyBuffer* ASource) {
  ADest->FModified = ASource->FModified;
  ADest->FExclusive = ASource->FExclusive;
  ADest->FFieldCount = ASource->FFieldCount;
  ADest->FAssignedFieldCount = ASource->FAssignedFieldCount;
  if (GetCalcFieldsSize() > 0) std::memcpy(ADest->FRecBuff, ASource->FRecBuff, GetCalcFieldsSize());
  TQXRecInfo& dest = RecInfo(ADest->FRecBuff);
  const TQXRecInfo& source = RecInfo(ASource->FRecBuff);
  dest.FRowIndex = source.FRowIndex;
  dest.FBookmarkFlag = source.FBookmarkFlag;
  if (!source.FRow) {
    // A source without a row stands for a key with no values, so the target row is emptied but
    // kept.
    if (dest.FRow) ClearRowValues(dest.FRow);
    return;
  }
  if (!dest.FRow) {
    TQXDatSRow* created = FTable->NewRow(false);
    created->BeginForceWrite();
    SetRecRow(dest, created);
    dest.FRowIndex = source.FRowIndex;
  }
  CopyRowValues(source.FRow, dest.FRow);
}

bool TQXDataSet::KeyBuffersEqual(TQXKeyBuffer* ABuffer1, TQXKeyBuffer* ABuffer2) {
  if (ABuffer1->FModified != ABuffer2->FModified || ABuffer1->FExclusive != ABuffer2->FExclusive ||
      ABuffer1->FFieldCount != ABuffer2->FFieldCount)
    return false;
  TQXDatSRow* row1 = RecInfo(ABuffer1->FRecBuff).FRow;
  TQXDatSRow* row2 = RecInfo(ABuffer2->FRecBuff).FRow;
  // Two buffers without rows are equal; one with a row and one without are not, even if that row
  // holds only nulls.
  if (!row1 || !row2) return row1 == row2;
  return row1->CompareRows(row2, TQXDatSRowVersion::rvDefault, TQXCompareDataOptions()) == 0;
}

// =============================================================================================
// Keys

void TQXDataSet::SetKey() { SetKeyBuffer(TQXKeyIndex::kiLookup, true); }
void TQXDataSet::EditKey() { SetKeyBuffer(TQXKeyIndex::kiLookup, false); }
void TQXDataSet::SetRangeStart() { SetKeyBuffer(TQXKeyIndex::kiRangeStart, true); }
void TQXDataSet::SetRangeEnd() { SetKeyBuffer(TQXKeyIndex::kiRangeEnd, true); }
void TQXDataSet::EditRangeStart() { SetKeyBuffer(TQXKeyIndex::kiRangeStart, false); }
void TQXDataSet::EditRangeEnd() { SetKeyBuffer(TQXKeyIndex::kiRangeEnd, false); }

// Ends dsSetKey for both Post and Cancel. Posting records whether a value was set, while
// cancelling copies the saved content back over the edited buffer.
void TQXDataSet::EndKeyEdit(bool APost) {
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  if (APost)
    FKeyBuffer->FModified = GetModified();
  else
    AssignKeyBuffer(FKeyBuffer, GetKeyBuffer(TQXKeyIndex::kiSave, false));
  SetState(DS::dsBrowse);
  DataEvent(TDataEvent::deDataSetChange, 0);
}

void TQXDataSet::Post() {
  if (GetState() != DS::dsSetKey) {
    TDataSet::Post();
    return;
  }
  CheckIndexed();
  // Lets data controls write their pending input into the key row before the edit is closed.
  // Cancel leaves this out, as that input is to be dropped.
  DataEvent(TDataEvent::deUpdateRecord, 0);
  EndKeyEdit(true);
}

void TQXDataSet::Cancel() {
  if (GetState() != DS::dsSetKey) {
    TDataSet::Cancel();
    return;
  }
  CheckIndexed();
  EndKeyEdit(false);
}

void TQXDataSet::CheckSetKeyMode() const {
  if (GetState() != DS::dsSetKey) DatabaseError(SNotEditing, this);
}

bool TQXDataSet::GetKeyExclusive() const {
  CheckSetKeyMode();
  return FKeyBuffer->FExclusive;
}

void TQXDataSet::SetKeyExclusive(bool AValue) {
  CheckSetKeyMode();
  FKeyBuffer->FExclusive = AValue;
}

int TQXDataSet::GetKeyFieldCount() const {
  CheckSetKeyMode();
  return FKeyBuffer->FFieldCount;
}

void TQXDataSet::SetKeyFieldCount(int AValue) {
  CheckSetKeyMode();
  FKeyBuffer->FFieldCount = AValue;
}

// Fills a key from a list of values without the caller entering dsSetKey. The state is switched
// for a moment so that writing an index field goes to the key row, and the previous state and
// buffer are restored even after an error.
void TQXDataSet::SetKeyFields(TQXKeyIndex AKind, const TQXVariantArray& AValues, bool AExclusive) {
  CheckIndexed();
  TQXKeyBuffer* buffer = GetKeyBuffer(AKind, true);
  TQXKeyBuffer* edited = std::exchange(FKeyBuffer, buffer);
  const TDataSetState state = SetTempState(DS::dsSetKey);
  try {
    ClearKeyBuffer(buffer);
    buffer->FExclusive = AExclusive;
    // With sort columns A;B;C and the values 5 and 7, A becomes 5, B becomes 7, and FFieldCount is
    // 2, so C takes no part in the search. More values than sort columns make GetIndexField raise
    // an error.
    for (size_t i = 0; i < AValues.size(); ++i) GetIndexField(static_cast<int>(i))->SetAsVariant(AValues[i]);
    buffer->FFieldCount = static_cast<int32_t>(AValues.size());
    buffer->FModified = GetModified();
  } catch (...) {
    RestoreState(state);
    FKeyBuffer = edited;
    throw;
  }
  RestoreState(state);
  FKeyBuffer = edited;
}

// Searches the source view for the lookup key. An exact search moves the cursor only on a match; a
// nearest search moves it in any case, but the result and Found still tell whether the key itself
// was there.
bool TQXDataSet::InternalGotoKey(bool ANearest) {
  CheckIndexed();
  int position = BeginLocate({}, nullptr);
  TQXKeyBuffer* buffer = GetKeyBuffer(TQXKeyIndex::kiLookup, true);
  TQXDatSRow* key = RecInfo(buffer->FRecBuff).FRow;
  int count = buffer->FFieldCount;
  // No explicit count was given, so the number of key fields is worked out from the buffer, with
  // the number of sort columns passed along.
  if (count < 1) count = InternalDefaultKeyFieldCount(buffer, SortColumnCount());
  TQXLocateOptions options;
  if (ANearest) options = {TQXLocateOption::loPartial, TQXLocateOption::loNearest};
  if (FSortView->GetSortingMechanism()->GetSortOptions().Contains(TQXSortOption::soNoCase))
    options.Include(TQXLocateOption::loNoCase);
  bool found = false;
  FSourceView->Search(key, nullptr, nullptr, count, options, position, found);
  if (found || ANearest) {
    // The nearest place may lie behind the last row. In a view of 5 rows, position 5 becomes 4.
    position = std::min(std::max(position, 0), FSourceView->GetRows()->GetCount() - 1);
    EndLocate(true, position, nullptr, {});
  }
  SetFound(found);
  return found;
}

bool TQXDataSet::FindKey(const TQXVariantArray& AKeyValues) {
  // Checked before the key is filled, since SetKeyFields switches the state and a pending edit has
  // to be settled first.
  CheckBrowseMode();
  SetKeyFields(TQXKeyIndex::kiLookup, AKeyValues, false);
  return GotoKey();
}

void TQXDataSet::FindNearest(const TQXVariantArray& AKeyValues) {
  CheckBrowseMode();
  SetKeyFields(TQXKeyIndex::kiLookup, AKeyValues, false);
  GotoNearest();
}

// =============================================================================================
// Ranges

bool TQXDataSet::SetCursorRange() {
  using enum TQXKeyIndex;
  if (!FFlags.Contains(dfKeyBuffersAllocated)) return false;
  TQXKeyBuffer* start = GetKeyBuffer(kiRangeStart, false);
  TQXKeyBuffer* end = GetKeyBuffer(kiRangeEnd, false);
  TQXKeyBuffer* curStart = GetKeyBuffer(kiCurRangeStart, false);
  TQXKeyBuffer* curEnd = GetKeyBuffer(kiCurRangeEnd, false);
  // Nothing has changed since the last ApplyRange, so the caller need not rebuild the filter view.
  // False here means no change, not failure.
  if (KeyBuffersEqual(start, curStart) && KeyBuffersEqual(end, curEnd)) return false;
  // The range in force holds the copies, so that editing the range ends later changes nothing
  // until the next ApplyRange.
  AssignKeyBuffer(curStart, start);
  AssignKeyBuffer(curEnd, end);
  const auto put = [this](TQXKeyBuffer* ABuffer, TQXDatSRow*& ARow, TQXDataSetFlag AExclusive, int32_t& ACount) {
    // An end that was never given a value leaves the range open on that side: its row pointer is
    // null, and AddRangeMechanism passes that on.
    if (!ABuffer->FModified) {
      ARow = nullptr;
      FFlags.Exclude(AExclusive);
      ACount = 0;
      return;
    }
    ARow = RecInfo(ABuffer->FRecBuff).FRow;
    ABuffer->FExclusive ? FFlags.Include(AExclusive) : FFlags.Exclude(AExclusive);
    // An explicit field count wins; 0 means none was set, and the count is then worked out from
    // the buffer.
    ACount = ABuffer->FFieldCount != 0 ? ABuffer->FFieldCount : InternalDefaultKeyFieldCount(ABuffer, -1);
  };
  put(curStart, FRangeFrom, dfRangeFromExclusive, FRangeFromFieldCount);
  put(curEnd, FRangeTo, dfRangeToExclusive, FRangeToFieldCount);
  return true;
}

// Clears the range in force and tells whether there was one. The ends entered by the user stay in
// their own buffers, so a later ApplyRange can put the same range in force again.
bool TQXDataSet::ResetCursorRange() {
  using enum TQXKeyIndex;
  if (!FFlags.Contains(dfKeyBuffersAllocated)) return false;
  TQXKeyBuffer* curStart = GetKeyBuffer(kiCurRangeStart, false);
  TQXKeyBuffer* curEnd = GetKeyBuffer(kiCurRangeEnd, false);
  if (!curStart->FModified && !curEnd->FModified) return false;
  FRangeFrom = FRangeTo = nullptr;
  ClearKeyBuffer(curStart);
  ClearKeyBuffer(curEnd);
  return true;
}

// Turns the range in force into a mechanism with the start as its bottom and the end as its top.
// The key rows are lent to it by pointer, so the current range buffers must outlive their use
// there.
void TQXDataSet::AddRangeMechanism(TQXDatSViewMechList* AMechanisms) {
  auto* range = new TQXDatSMechRange();
  try {
    range->SetBottom(FRangeFrom);
    range->SetBottomExclusive(FFlags.Contains(dfRangeFromExclusive));
    // An open end is passed as a null row with a column count of -1.
    range->SetBottomColumnCount(FRangeFrom ? FRangeFromFieldCount : -1);
    range->SetTop(FRangeTo);
    range->SetTopExclusive(FFlags.Contains(dfRangeToExclusive));
    range->SetTopColumnCount(FRangeTo ? FRangeToFieldCount : -1);
  } catch (...) {
    delete range;
    throw;
  }
  // From here on the list has the mechanism, which is why only a failure before this line deletes
  // it. It is activated last, when its ends are complete.
  AMechanisms->Add(range);
  range->SetActive(true);
}

void TQXDataSet::ApplyRange() {
  CheckBrowseMode();
  // The filter view is rebuilt only when the ends differ from those in force, so applying the same
  // range twice costs nothing.
  if (SetCursorRange()) InternalResetRange();
}

void TQXDataSet::CancelRange() {
  if (!GetActive()) return;
  CheckBrowseMode();
  // The cursor is brought to the current record before the range goes, so that the rebuild starts
  // from the row the user sees.
  UpdateCursorPos();
  if (ResetCursorRange()) InternalResetRange();
}

// Sets both ends and applies them in one call. With a sort by A, the values 10 and 20 show the
// rows from 10 to 20; with AStartExclusive set, the rows where A is 10 are left out.
void TQXDataSet::SetRange(const TQXVariantArray& AStartValues, const TQXVariantArray& AEndValues,
                          bool AStartExclusive, bool AEndExclusive) {
  CheckBrowseMode();
  SetKeyFields(TQXKeyIndex::kiRangeStart, AStartValues, AStartExclusive);
  SetKeyFields(TQXKeyIndex::kiRangeEnd, AEndValues, AEndExclusive);
  ApplyRange();
}

void TQXDataSet::SetRange(TVarRecList AStartValues, TVarRecList AEndValues, bool AStartExclusive,
                          bool AEndExclusive) {
  SetRange(ToValues(AStartValues), ToValues(AEndValues), AStartExclusive, AEndExclusive);
}

}  // namespace Quonix
