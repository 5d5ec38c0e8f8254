// TQXDataSet: streamed activation, opening (also asynchronous), closing and the view chain.
#include "uQXCompDataSet.h"
#include "uQXStanError.h"
#include "uQXStanUtil.h"

namespace Quonix {

using enum TQXDataSetFlag;

namespace {
// A 64-bit field over an unsigned column reads its values as unsigned (above the signed range
// they would come back negative), whether the field is persistent or made at the open.
void MarkUnsignedFields(TQXDataSet* ADataSet, TFields* AFields) {
  for (int i = 0; i < AFields->GetCount(); ++i) {
    TField* field = AFields->GetFields(i);
    if (auto* object = ClassCast<TObjectField>(field)) MarkUnsignedFields(ADataSet, object->GetFields());
    auto* large = ClassCast<TLargeintField>(field);
    if (!large || field->GetFieldNo() <= 0) continue;
    const TQXDatSColumn* col = ADataSet->GetFieldColumn(field);
    large->SetUnsigned(col && col->GetDataType() == TQXDataType::dtUInt64);
  }
}
}  // namespace

// =============================================================================================
// Streamed activation

void TQXDataSet::SetActive(bool AValue) {
  const TComponentState state = GetComponentState();
  if (!AValue && state.Contains(TComponentStateItem::csDestroying) &&
      (GetState() == TDataSetState::dsEdit || GetState() == TDataSetState::dsInsert ||
       GetState() == TDataSetState::dsSetKey)) {
    // Nothing of the owner may run while the component goes.
    BeforeCancel = nullptr;
    AfterCancel = nullptr;
    BeforeScroll = nullptr;
    AfterScroll = nullptr;
    OnCalcFields = nullptr;
    Cancel();
  }
  if (state.Contains(TComponentStateItem::csReading)) {
    AValue ? FFlags.Include(dfStreamedActive) : FFlags.Exclude(dfStreamedActive);
    return;
  }
  try {
    TDataSet::SetActive(AValue);
  } catch (const Exception& E) {
    if (!FLoadStarted) throw;
    // The host closed the dataset: what was loaded goes, and the failure is the storage's (the
    // engine's or the fields' text kept in its message).
    DropFailedLoad();
    const auto* coded = dynamic_cast<const EQXException*>(&E);
    if (coded && coded->GetQXCode() >= 710 && coded->GetQXCode() <= 718) throw;
    QXException(this, {u"Stan"}, 712, {u"DatSManager: " + E.GetMessage()});
    throw;
  } catch (...) {
    if (FLoadStarted) DropFailedLoad();
    throw;
  }
  FLoadStarted = false;
  // A persistent file that could not be written at close: raised now that the dataset is closed
  // (while it is destroyed, it is shown instead).
  if (std::unique_ptr<Exception> error = std::move(FCloseError)) {
    if (!state.Contains(TComponentStateItem::csDestroying)) error->Raise();
    HandleApplicationException(*error);
  }
}

void TQXDataSet::Loaded() {
  TDataSet::Loaded();
  if (!FFlags.Contains(dfStreamedActive)) {
    FStorage.reset();
    return;
  }
  FFlags.Exclude(dfStreamedActive);
  // A failure is raised, except in the designer, where it is shown and loading goes on. A stored
  // content goes in any case.
  try {
    if (DoStoredActivation()) RunLoadedStep([this] { Open(); });
  } catch (...) {
    FStorage.reset();
    throw;
  }
  FStorage.reset();
}

void TQXDataSet::DoBeforeClose() {
  TDataSet::DoBeforeClose();
  if (!GetComponentState().Contains(TComponentStateItem::csDestroying) &&
      (GetState() == TDataSetState::dsEdit || GetState() == TDataSetState::dsInsert))
    Cancel();
}

// =============================================================================================
// Opening

void TQXDataSet::OpenCursor(bool AInfoQuery) {
  InWait([&] {
    if (GetDesigner()) DoResetDatSManager();
    for (TQXDataSetFlag flag : {dfColumnAttributesUpdated, dfDataSetOpened, dfUnidirectional, dfDataSetOpening})
      FFlags.Exclude(flag);
    if (GetFetchOptions()->GetUnidirectional()) FFlags.Include(dfUnidirectional);
    FSourceEOF = false;
    FUnidirRecsPurged = 0;
    FRecordCount = -1;
    FLastSavePoint = 0;
    ClearFieldColumnCache();

    DoMasterDefined();
    // A nested dataset's source is its parent, and its table the parent column's nested table.
    if (GetDataSetField()) {
      AttachNestedTable();
      // Hidden columns show as fields in the nested dataset exactly when they do in its parent.
      GetFieldDefs()->SetHiddenFields(GetDataSetField()->GetDataSet()->GetFieldDefs()->GetHiddenFields());
      CheckTable();
      if (GetFields()->GetCount() > 0) SetInternalCalcs();
      TDataSet::OpenCursor(AInfoQuery);
      return;
    }
    // A persistent file or a load in progress stands in for the source.
    const bool loaded = LoadAtOpen();
    if (!loaded) DoPrepareSource();
    const bool async = !loaded && DoIsSourceAsync();
    if (!loaded && (AInfoQuery || !async)) {
      CheckTable();
      if (GetFields()->GetCount() > 0) SetInternalCalcs();
    }
    if (AInfoQuery) {
      DoOpenSource(true, true, true);
      TDataSet::OpenCursor(true);
    } else if (!async) {
      TDataSet::OpenCursor(false);
    } else {
      // The state is pending before the source starts: its completion may run at once in another
      // thread and must find the open waiting for it (a failure here closes again).
      SetState(TDataSetState::dsOpening);
      DoOpenSource(false, false, true);
    }
  });
}

void TQXDataSet::InternalOpen() {
  FFlags.Include(dfDataSetOpened);
  FFlags.Include(dfDataSetOpening);
  CheckTable();
  const bool persistent = !GetDefaultFields();
  const bool loaded = FStorage || LoadFromFileAtOpen();
  if (persistent && !loaded) SetInternalCalcs();
  if (!FParentDataSet && GetFetchOptions()->GetMode() != TQXFetchMode::fmManual &&
      GetState() != TDataSetState::dsOpening && !FSourceEOF)
    DoOpenSource(true, false, true);

  OpenIndexes();
  if (!FIndexFieldNames.empty() || !FIndexName.empty()) {
    DoSortOrderChanging();
    SwitchToIndex(FIndexFieldNames, FLocalIndexName);
  }
  CreateFilterView();
  RelinkViews();
  FRecordIndex = -1;
  FPrevRecordIndex = -1;

  TFieldDefs* defs = GetFieldDefs();
  if (!defs->GetUpdated()) {
    defs->Update();
  } else if (!RenewColumnMap()) {
    defs->SetUpdated(false);
    defs->Update();
  }
  DoCreateFields();
  BindFields(true);
  MarkUnsignedFields(this, GetFields());
  SetViewAggregates();
  SetTableConstraints();
  if (!persistent) {
    SetFieldAttributes();
  } else if (!loaded) {
    SetPersFieldAttributes();
    SetColumnAttributes();
  }
  SetUpdateFieldAttributes();

  InstallMetadataCallback();
  SetDataCallback(true);
  InitBufferPointers();
  if (FSortView) AllocKeyBuffers();
  FTable->SetEnforceConstraints(FConstDisableCount == 0);
  FTable->UpdateLayout();
  FFlags.Exclude(dfDataSetOpening);
  if (FSortView) CheckFetchedAllBeforeSorting();
  // The filter handler saw rows without fields while the chain was first built.
  if (GetOnFilterRecord() && GetFiltered() && FFilterView) FFilterView->Rebuild();
}

void TQXDataSet::DoAfterOpen() {
  if (IsLinkedDetail()) CheckMasterRange();
  if (GetFetchOptions()->GetRecordCountMode() == TQXRecordCountMode::cmTotal) GetRecordCount();
  for (const auto& listener : std::vector(FEventListeners)) listener->DataSetOpened(this);
  TDataSet::DoAfterOpen();
}

void TQXDataSet::CheckAsyncOpenComplete() {
  if (!DoIsSourceAsync()) return;
  try {
    CheckTable();
    InternalFetchRows(false, true, TQXFetchDirection::fdDown);
    TThread::Synchronize(nullptr, [this] { OpenCursorComplete(); });
  } catch (...) {
    CheckAsyncOpenFailed();
    throw;
  }
}

void TQXDataSet::CheckAsyncOpenFailed() {
  if (!DoIsSourceAsync()) return;
  TThread::Synchronize(nullptr, [this] {
    if (GetState() == TDataSetState::dsInactive) return;
    SetState(TDataSetState::dsInactive);
    CloseCursor();
  });
}

bool TQXDataSet::IsCursorOpen() const { return FSourceView && FSourceView->GetActualActive(); }

void TQXDataSet::CreateDataSet() {
  CheckInactive();
  Open();
}

// =============================================================================================
// Closing

void TQXDataSet::InternalClose() {
  if (!FFlags.Contains(dfDataSetOpened)) {
    DoCloseSource();
    return;
  }
  FFlags.Exclude(dfDataSetOpened);
  FFlags.Exclude(dfDataSetOpening);
  EndBatch();
  // A master scroll still pending is for the rows being closed.
  FMasterLink->CancelSync(false);
  ResetMasterRelation();
  if (FTable) {
    RemoveMetadataCallback();
    SetDataCallback(false);
  }
  if (FForceRecBuffer) EndForceRow();
  ResetTableConstraints();
  ResetCursorRange();
  FreeKeyBuffers();
  FRecordCount = -1;
  BindFields(false);
  if (GetDefaultFields()) DestroyFields();
  ClearFieldColumnCache();
  ResetViewAggregates();
  ResetIndexes();
  ResetViews();
  FCloneSource = nullptr;
  delete std::exchange(FLocateRow, nullptr);
  FLocateColumns.reset();
  FRecordIndex = -1;
  FPrevRecordIndex = -1;
  FSourceEOF = true;
  FUnidirRecsPurged = 0;
  FLastParentRow = nullptr;
  if (FParentDataSet) {
    // The nested table is the parent's: it is let go with the parent's row it was shown for.
    FParentDataSet = nullptr;
    AttachTable(nullptr, nullptr);
  } else {
    DoCloseSource();
  }
  SaveAtClose();
  if (!GetDesigner()) DoResetDatSManager();
  // Only once the clone has let the shared table go.
  if (TQXDatSManager* manager = std::exchange(FCloneManager, nullptr)) manager->RemRef();
}

void TQXDataSet::DoCloseSource() {
  // Definitions behind default fields are renewed at the next open; those read for information
  // only (no fields at all) stay for the caller.
  if (GetDefaultFields() || GetFields()->GetCount() == 0 || GetDataSetField()) return;
  GetFieldDefs()->Clear();
  GetFieldDefs()->SetUpdated(false);
}

void TQXDataSet::DoClearBeforeRefetch() {
  if (GetActive()) ClearBuffers();
  if (FTable) FTable->Clear();
}

void TQXDataSet::DoCreateFields() {
  if (GetDefaultFields()) CreateFields();
}

void TQXDataSet::DataEvent(TDataEvent AEvent, intptr_t AInfo) {
  if (AEvent == TDataEvent::deParentScroll) MasterChanged(this);
  TDataSet::DataEvent(AEvent, AInfo);
}

// =============================================================================================
// The view chain: SourceView <- filter view <- sort view <- base view (View or the table's
// default view). The sort view is an index's view or a temporary one (IndexFieldNames).

void TQXDataSet::CreateFilterView() {
  using enum TQXUpdateRecordType;
  ReleaseAggregates();
  DropLocator();
  if (FFilterView) {
    TQXDatSView* old = std::exchange(FFilterView, nullptr);
    if (FSourceView == old) SetView(FSourceView, nullptr);
    old->RemRef();
  }
  if (!FTable) return;
  TQXDatSView* view = nullptr;
  const auto need = [&]() {
    if (!view) {
      // Made with the one reference the dataset holds.
      view = new TQXDatSView(FTable, u"_QX_FLT", TQXDatSViewCreator::vcDataSetFilter, true);
    }
    return view->GetMechanisms();
  };
  try {
    // A nested dataset shows the nested rows of its parent's current row.
    if (FParentDataSet && FTable->GetManager()) {
      FLastParentRow = GetParentRow();
      need()->Add(new TQXDatSMechChilds(FLastParentRow));
    }
    if (IsRanged() && FClientCursor) AddRangeMechanism(need());
    if (GetFiltered() && (!GetFilter().empty() || GetOnFilterRecord())) {
      TQXExpressionOptions options;
      if (GetFilterOptions().Contains(TFilterOption::foCaseInsensitive)) options.Include(TQXExpressionOption::ekNoCase);
      if (!GetFilterOptions().Contains(TFilterOption::foNoPartialCompare))
        options.Include(TQXExpressionOption::ekPartial);
      need()->AddFilter(GetFilter(), options,
                        GetOnFilterRecord() ? TQXFilterRowEvent(this, &TQXDataSet::DoFilterRow) : TQXFilterRowEvent());
    }
    TQXUpdateRecordTypes states = FFilterChanges;
    states.Exclude(rtHasErrors);
    // Errors alone name no state: rows with errors of any state are shown.
    if (states != TQXUpdateRecordTypes{rtModified, rtInserted, rtDeleted, rtUnmodified} &&
        !(states.Empty() && FFilterChanges.Contains(rtHasErrors))) {
      TQXDatSRowStates rowStates;
      if (states.Contains(rtModified)) rowStates.Include(TQXDatSRowState::rsModified);
      if (states.Contains(rtInserted)) rowStates.Include(TQXDatSRowState::rsInserted);
      if (states.Contains(rtDeleted)) rowStates.Include(TQXDatSRowState::rsDeleted);
      if (states.Contains(rtUnmodified)) rowStates.Include(TQXDatSRowState::rsUnchanged);
      need()->AddStates(rowStates);
    }
    if (FFilterChanges.Contains(rtHasErrors)) need()->AddError();
  } catch (...) {
    if (view) view->RemRef();
    throw;
  }
  FFilterView = view;
}

void TQXDataSet::RelinkViews() {
  ReleaseAggregates();
  DropLocator();
  SetView(FSourceView, nullptr);
  TQXDatSView* base = BaseView();
  if (FSortView) {
    // A sort view that is up to date over the wanted source keeps its rows: switching it off and
    // on again would sort them all anew (each range or filter change would sort the whole table).
    TQXDatSView* source = base == FSortView ? nullptr : base;
    if (FSortView->GetSourceView() != source || !FSortView->GetActive() || !FSortView->GetActual())
      FSortView->SetSourceView(source);
    FSortView->SetActive(true);
  }
  if (FFilterView) {
    FFilterView->SetSourceView(FSortView ? FSortView : base);
    FFilterView->SetActive(true);
  }
  SetView(FSourceView, FFilterView ? FFilterView : FSortView ? FSortView : base);
  BuildAggregates();
  FSourceView->SetActive(true);
}

void TQXDataSet::ResetViews() {
  ReleaseAggregates();
  DropLocator();
  SetView(FSourceView, nullptr);
  if (TQXDatSView* filter = std::exchange(FFilterView, nullptr)) filter->RemRef();
  if (TQXDatSView* sort = std::exchange(FSortView, nullptr)) sort->RemRef();
}

}  // namespace Quonix
