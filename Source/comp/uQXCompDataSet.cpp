// TQXDataSet: construction, options, table attachment and listeners, the interfaces handed out,
// the table callbacks, the wait cursor, Execute, going offline and Disconnect.
#include "uQXCompDataSet.h"

#include "uQXGUIxIntf.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"
#include "uQXStanParam.h"
#include "uQXStanUtil.h"

namespace Quonix {

using enum TQXDataSetFlag;

// =============================================================================================
// The callbacks installed on the table

// The table asks the dataset how its fields see a column: the field of the column decides.
class TQXDatSTableMetadataCallback : public TInterfacedObject, public IQXDatSTableMetadataCallback {
  QX_CLASS(TQXDatSTableMetadataCallback, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXDatSTableMetadataCallback)
 public:
  explicit TQXDatSTableMetadataCallback(TQXDataSet* ADataSet) : FDataSet(ADataSet) {}

  // Without a field, only coAllowNull is added and the other options keep what the caller passed
  // in. With a field, all six options below are overwritten, whether that sets or clears them.
  void GetColumnOptions(TQXDatSColumn* AColumn, TQXDataOptions& AOptions) override {
    using enum TQXDataOption;
    TField* field = FDataSet->GetColumnField(AColumn);
    if (!field) {
      AOptions.Include(coAllowNull);
      return;
    }
    // Sets or clears an option, so no incoming value survives for the ones put here. A required,
    // read-only field, for example, ends with coAllowNull cleared and coReadOnly set.
    const auto put = [&](TQXDataOption AOption, bool AOn) { AOn ? AOptions.Include(AOption) : AOptions.Exclude(AOption); };
    const TProviderFlags flags = field->GetProviderFlags();
    put(coAllowNull, !field->GetRequired());
    put(coReadOnly, field->GetReadOnly());
    put(coInUpdate, flags.Contains(TProviderFlag::pfInUpdate));
    put(coInWhere, flags.Contains(TProviderFlag::pfInWhere));
    put(coInKey, flags.Contains(TProviderFlag::pfInKey));
    put(coAfterInsChanged, field->GetAutoGenerateValue() != TAutoRefreshFlag::arNone);
  }
  void GetColumnAttributes(TQXDatSColumn* AColumn, TQXDataAttributes& AAttributes) override {
    using enum TQXDataAttribute;
    TField* field = FDataSet->GetColumnField(AColumn);
    if (!field) return;
    // arNone clears both attributes, while the other two cases only add theirs: a column that
    // arrives with caDefault and has an arAutoInc field leaves with both.
    switch (field->GetAutoGenerateValue()) {
      case TAutoRefreshFlag::arNone:
        AAttributes.Exclude(caAutoInc);
        AAttributes.Exclude(caDefault);
        break;
      case TAutoRefreshFlag::arAutoInc: AAttributes.Include(caAutoInc); break;
      case TAutoRefreshFlag::arDefault: AAttributes.Include(caDefault); break;
    }
  }
  void GetColumnOriginName(TQXDatSColumn* AColumn, String& AName) override {
    if (TField* field = FDataSet->GetColumnField(AColumn); field && !field->GetOrigin().empty())
      AName = field->GetOrigin();
  }
  void GetColumnGenerator(TQXDatSColumn* AColumn, String& AName) override {
    // The auto-increment field class with its own generator comes with the field classes.
    const String& name = FDataSet->GetUpdateOptions()->GetGeneratorName();
    if (!name.empty()) AName = name;
  }
  void GetColumnCaption(TQXDatSColumn* AColumn, String& ACaption) override {
    TField* field = FDataSet->GetColumnField(AColumn);
    if (!field) return;
    // A TField answers its field name when no label was set, so a label equal to the name counts
    // as no caption and the column keeps its own.
    const String label = field->GetDisplayLabel();
    if (!label.empty() && label != field->GetFieldName()) ACaption = label;
  }
  void GetTableOriginName(String& AName) override {
    const String& name = FDataSet->GetUpdateOptions()->GetUpdateTableName();
    if (!name.empty()) AName = name;
  }
  // RemoveMetadataCallback compares this object with itself to tell its own callback from one
  // installed by another dataset on the same table.
  TObject* GetOwnerObject() override { return FDataSet; }
  // The answers come from the fields' posting settings and their map to the columns (one count
  // for them all) and from the update options' names, through the option chain.
  uint64_t GetVersion() override {
    // The version is found by comparison: the posting serial and each level of the option chain
    // are checked against what the previous call stored, and one or more differences raise
    // FVersion by one.
    bool same = TField::GetPostingSerial() == FFields;
    size_t n = 0;
    // Walks from the dataset's own options up through the parents. A level without update options
    // is recorded as a null set with version 0, so gaining or losing a set also counts as a
    // change.
    for (IPtr<IQXStanOptions> level(FDataSet->GetOptionsIntf()); level; level = level->GetParentOptions(), ++n) {
      const TQXUpdateOptions* set = level->GetUpdateOptions();
      const TLevel now{set, set ? set->GetVersion() : 0};
      if (n < FLevels.size()) {
        // The level is stored even after a difference was found; a stale entry left behind would
        // make the next call report the same change again.
        same = same && FLevels[n] == now;
        FLevels[n] = now;
      } else {
        same = false;
        FLevels.push_back(now);
      }
    }
    // The chain became shorter: with three levels stored and two walked, n is 2, so the third
    // entry is dropped and the version rises.
    if (n != FLevels.size()) {
      same = false;
      FLevels.resize(n);
    }
    if (!same) {
      FFields = TField::GetPostingSerial();
      ++FVersion;
    }
    return FVersion;
  }

 private:
  struct TLevel {
    // Compared by address only and not dereferenced after it is stored. Together with the version
    // it reveals a level that now uses another set whose number happens to be equal.
    const TQXUpdateOptions* Set;
    uint32_t Version;
    bool operator==(const TLevel&) const = default;
  };
  TQXDataSet* FDataSet;
  uint64_t FFields = 0;
  std::vector<TLevel> FLevels;
  // With at least one option level, the first call finds FLevels empty, counts that as a change
  // and returns 2.
  uint64_t FVersion = 1;
};

// Row data changed outside the dataset (another dataset or holder of the table): the browsing
// dataset follows.
class TQXDatSTableDataCallback : public TInterfacedObject, public IQXDatSTableDataCallback {
  QX_CLASS(TQXDatSTableDataCallback, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXDatSTableDataCallback)
 public:
  explicit TQXDatSTableDataCallback(TQXDataSet* ADataSet) : FDataSet(ADataSet) {}
  void DataChanged(TQXDatSRow* ARow, TQXDatSRowState ARowState) override {
    // A resync during an edit or insert would disturb the record being entered, and while
    // dfDeleting is set the dataset is in the middle of its own delete, so both are left alone.
    if (FDataSet->GetState() != TDataSetState::dsBrowse || FDataSet->FFlags.Contains(dfDeleting)) return;
    // The cursor is put on the active record's row by its identity (going to the record's
    // bookmark would raise here when the row is gone).
    FDataSet->FollowActiveRow();
    // Resync refills the record buffers around the cursor, which is why the cursor must already
    // stand on the active row. UpdateCursorPos then lines the cursor up with the active record
    // again.
    FDataSet->Resync({});
    FDataSet->UpdateCursorPos();
  }

 private:
  TQXDataSet* FDataSet;
};

bool QXCheckStoredUsage(TComponentState AState, TQXStoredActivationUsage AUsage) {
  const bool designing = AState.Contains(TComponentStateItem::csDesigning);
  return designing ? AUsage.Contains(TQXStoredActivationUsageItem::auDesignTime)
                   : AUsage.Contains(TQXStoredActivationUsageItem::auRunTime);
}

// =============================================================================================
// Construction

TQXDataSet::TQXDataSet(TComponent* AOwner)
    : TDataSet(AOwner),
      FIndexes(std::make_unique<TQXIndexes>(this)),
      FAggregates(std::make_unique<TQXAggregates>(this)),
      FFieldAggregates(std::make_unique<TQXAggregates>(this)),
      FMasterLink(std::make_unique<TQXMasterDataLink>(this)) {
  FMasterLink->OnMasterChange = [this](TObject* ASender) { MasterChanged(ASender); };
  FMasterLink->OnMasterDisable = [this](TObject* ASender) { MasterDisabled(ASender); };
  FMasterLink->OnMasterFieldsDefined = [this](TObject* ASender) { MasterDefined(ASender); };
}

// Virtual calls made from here reach no override of a derived class. Closing comes first, while
// the table is still attached; AttachTable with nulls then gives back the references on the table
// and the view.
TQXDataSet::~TQXDataSet() {
  Destroying();
  Close();
  AttachTable(nullptr, nullptr);
  if (FForceRecBuffer) EndForceRow();
}

// Does not return in any case, so callers such as InternalFieldByName can use their pointer after
// the check without another branch.
void TQXDataSet::DSError(int ACode, TVarRecList AArgs) const {
  QXException(const_cast<TQXDataSet*>(this), {u"Comp", u"DS"}, ACode, AArgs);
  // Only an error handler that clears the error lets QXException return: the operation still
  // cannot go on.
  throw EQXException(ACode, String());
}

String TQXDataSet::GetDisplayName() const {
  if (!GetName().empty()) return GetName();
  // A nameless dataset is told apart in messages by its class and its address, written as 16 hex
  // digits after a dollar sign.
  return ClassName() + u"($" + IntToHex(reinterpret_cast<uintptr_t>(this), 16) + u")";
}

TField* TQXDataSet::InternalFieldByName(const String& AFieldName, const String& AContext) {
  TField* field = FindField(AFieldName);
  if (!field) DSError(216, {AFieldName, AContext, GetDisplayName()});
  return field;
}

// Duplicates are not filtered: a listener added twice is notified twice, and one RemoveListener
// drops both entries.
void TQXDataSet::AddListener(IQXDataSetListener* AListener) { FEventListeners.emplace_back(AListener); }

void TQXDataSet::RemoveListener(IQXDataSetListener* AListener) {
  std::erase_if(FEventListeners, [AListener](const IPtr<IQXDataSetListener>& p) { return p.Get() == AListener; });
}

bool TQXDataSet::QXGetInterface(const TGUID& AIID, void** AObj) {
  if (detail::LookupInterfaces<IQXPhysLocalQueryAdapter, IQXDataSetReference>(this, AIID, AObj)) return true;
  // The options interface is answered by the separate options object, not by the dataset, so it
  // must be caught before the base class is asked.
  if (AIID == IQXStanOptions::IID) {
    IPtr<IQXStanOptions> options = GetOptionsIntf();
    return options && options->QueryInterface(AIID, AObj) == S_OK;
  }
  return TDataSet::QXGetInterface(AIID, AObj);
}

// =============================================================================================
// Options and parameters

TQXFetchOptions* TQXDataSet::GetFetchOptions() { return GetOptionsIntf()->GetFetchOptions(); }
TQXFormatOptions* TQXDataSet::GetFormatOptions() { return GetOptionsIntf()->GetFormatOptions(); }
TQXBottomUpdateOptions* TQXDataSet::GetUpdateOptions() {
  // The cast is unchecked: the options object of a dataset must carry the bottom-level kind of
  // update options. The same holds for the resource options below.
  return static_cast<TQXBottomUpdateOptions*>(GetOptionsIntf()->GetUpdateOptions());
}
TQXBottomResourceOptions* TQXDataSet::GetResourceOptions() {
  return static_cast<TQXBottomResourceOptions*>(GetOptionsIntf()->GetResourceOptions());
}

TQXParam* TQXDataSet::FindParam(const String& AValue) {
  TQXParams* params = GetParams();
  return params ? params->FindParam(AValue) : nullptr;
}

TQXParam* TQXDataSet::ParamByName(const String& AValue) {
  TQXParams* params = GetParams();
  // DatabaseErrorFmt raises, so the call below has a parameter list to work on. FindParam answers
  // null in the same situation.
  if (!params) DatabaseErrorFmt(u"Parameter '%s' not found", {AValue}, this);
  return params->ParamByName(AValue);
}

int TQXDataSet::GetParamsCount() {
  TQXParams* params = GetParams();
  return params ? params->GetCount() : 0;
}

bool TQXDataSet::DoIsSourceAsync() {
  return GetResourceOptions()->GetCmdExecMode() == TQXStanAsyncMode::amAsync;
}

bool TQXDataSet::DoStoredActivation() { return QXCheckStoredUsage(GetComponentState(), FActiveStoredUsage); }

// The journal the table's rows register their changes in: the manager's when it keeps the
// updates of its tables, else the table's own.
TQXDatSUpdatesJournal* TQXDataSet::GetUpdates() {
  if (!FTable) return nullptr;
  TQXDatSManager* manager = FTable->GetManager();
  return manager && manager->GetUpdatesRegistry() ? manager->GetUpdates() : FTable->GetUpdates();
}

// =============================================================================================
// The table and its listeners

void TQXDataSet::SetView(TQXDatSView*& AField, TQXDatSView* AValue) {
  if (AField == AValue) return;
  // The new view gains its reference before the old one loses its own, and the field already names
  // the new view when the old one is released, so nothing reached from that release finds a dying
  // view in the field.
  if (AValue) AValue->AddRef();
  TQXDatSView* old = std::exchange(AField, AValue);
  if (old) old->RemRef();
}

void TQXDataSet::AttachTable(TQXDatSTable* ATable, TQXDatSView* AView) {
  // A pending asynchronous open defines its table here: only an open dataset closes.
  if (GetActive()) Close();
  // The swap runs only for a different table; the same table with another view goes straight to
  // the last SetView. Both notices loop over a copy of the listener list, so a listener may add or
  // remove itself while being told.
  if (ATable != FTable) {
    // Listeners hear of the old table while it still exists.
    if (FTable)
      for (const auto& listener : std::vector(FEventListeners)) listener->TableDetaching(this);
    ResetColumnMap();
    if (ATable) ATable->AddRef();
    TQXDatSTable* old = std::exchange(FTable, ATable);
    // The view may belong to the old table: it goes before the table does.
    if (AView != FView) SetView(FView, AView);
    // Index views belong to the old table.
    FIndexes->Release();
    // Last of the old table's steps: this may be the final reference, and the column map, the view
    // and the index views had to let go before it.
    if (old) old->RemRef();
    if (FTable)
      for (const auto& listener : std::vector(FEventListeners)) listener->TableAttached(this);
  }
  // Changes nothing when the swap above has already set this view, because SetView returns on an
  // equal pointer.
  SetView(FView, AView);
}

// The table's default view hides deleted rows: to show them, the base is the table's view of the
// live and the deleted rows, and the filter view picks the states asked for.
TQXDatSView* TQXDataSet::BaseView() const {
  using enum TQXDatSRowState;
  // A view attached explicitly wins over both table views, even when deleted rows are asked for.
  if (FView) return FView;
  if (FFilterChanges.Contains(TQXUpdateRecordType::rtDeleted))
    return FTable->GetChangesView(
        {rsInitializing, rsInserted, rsModified, rsUnchanged, rsEditing, rsCalculating, rsChecking, rsDeleted});
  return FTable->GetDefaultView();
}

void TQXDataSet::SetDataCallback(bool AInstall) {
  if (!FTable) return;
  if (AInstall) {
    // A set FDataCallback marks the callback as installed, so repeated installs do not register a
    // second one.
    if (!FDataCallback) {
      FDataCallback = MakeIntf<TQXDatSTableDataCallback, IQXDatSTableDataCallback>(this);
      FTable->AddDataCallback(FDataCallback.Get());
    }
  } else if (FDataCallback) {
    FTable->RemoveDataCallback(FDataCallback);
  }
}

void TQXDataSet::InstallMetadataCallback() {
  // The first dataset to install its callback serves the table. With datasets A and B on one
  // table, B leaves A's callback in place and the fields of A describe the columns.
  if (!FTable->GetMetadataCallback())
    FTable->SetMetadataCallback(MakeIntf<TQXDatSTableMetadataCallback, IQXDatSTableMetadataCallback>(this).Get());
}

void TQXDataSet::RemoveMetadataCallback() {
  IQXDatSTableMetadataCallback* callback = FTable->GetMetadataCallback();
  // Only the dataset's own callback is taken off; one owned by another dataset on the table stays.
  if (callback && callback->GetOwnerObject() == this) FTable->SetMetadataCallback(nullptr);
}

// =============================================================================================
// The local query adapter (cached updates and save points: uQXCompDataSet_Updates.cpp)

TQXPhysLocalQueryAdapterFeatures TQXDataSet::GetFeatures() {
  using enum TQXPhysLocalQueryAdapterFeature;
  return {afCachedUpdates, afSavePoints, afIndexFieldNames, afRanges, afFilters};
}

int TQXDataSet::InternalDefaultKeyFieldCount(TQXKeyBuffer*, int ADefault) { return ADefault; }

void TQXDataSet::DoResetDatSManager() {
  ReleaseAggregates();
  FIndexes->Release();
}

String TQXDataSet::DoAdjustSortFields(const String& AFields, const String& AExpression, TQXSortOptions&) {
  // Explicit fields win over the expression, which is used only when the field list is empty.
  return AFields.empty() ? AExpression : AFields;
}

// =============================================================================================
// Events

namespace {
template <class E, class... A>
void Fire(const E& AEvent, A... AArgs) {
  if (AEvent) AEvent(AArgs...);
}
}  // namespace

void TQXDataSet::DoAfterApplyUpdate(int AErrors) { Fire(AfterApplyUpdates, this, AErrors); }
void TQXDataSet::DoBeforeApplyUpdate() { Fire(BeforeApplyUpdates, this); }
void TQXDataSet::DoBeforeGetRecords() { Fire(BeforeGetRecords, this); }
void TQXDataSet::DoBeforeRowRequest() { Fire(BeforeRowRequest, this); }
void TQXDataSet::DoAfterRowRequest() { Fire(AfterRowRequest, this); }
void TQXDataSet::DoBeforeExecute() { Fire(BeforeExecute, this); }
void TQXDataSet::DoAfterExecute() { Fire(AfterExecute, this); }

void TQXDataSet::DoAfterGetRecords(int AFirst, int ALast) {
  Fire(AfterGetRecords, this);
  if (!AfterGetRecord || !FTable) return;
  TQXDatSTableRowList* rows = FTable->GetRows();
  // ALast is inclusive, and the row count is read again on each pass because a handler may change
  // the rows. For 0 to 9 with four rows in the table, the event fires for rows 0 to 3.
  for (int i = AFirst; i <= ALast && i < rows->GetCount(); ++i) {
    try {
      // The forced row makes row i the record the handler reads, without moving the cursor there.
      // It has to be ended on both paths, or later field reads would still see this row.
      BeginForceRow(rows->GetItemsI(i), false, true);
      try {
        AfterGetRecord(this);
      } catch (...) {
        EndForceRow();
        throw;
      }
      EndForceRow();
    } catch (...) {
      // An error in one row's handler is reported here and the loop goes on, so the remaining rows
      // still get their event.
      InternalHandleException();
    }
  }
}

// =============================================================================================
// The wait cursor

void TQXDataSet::StartWait() {
  // Calls nest: start, start, stop, stop takes the counter through 1, 2, 1, 0, and only the first
  // start and the last stop touch the cursor. Silent mode counts too, so the stops stay balanced,
  // but creates no cursor.
  if (FWaitCounter++ > 0 || GetResourceOptions()->GetActualSilentMode()) return;
  try {
    QXCreateInterface(FWaitCursor);
    FWaitCursor->StartWait();
  } catch (...) {
    // A failed start undoes its own count, so a start that raised needs no matching stop.
    FWaitCursor = nullptr;
    --FWaitCounter;
    throw;
  }
}

void TQXDataSet::StopWait() {
  // A stop without a start is ignored and cannot drive the counter below zero.
  if (FWaitCounter <= 0 || --FWaitCounter > 0) return;
  // The field is emptied before the cursor is stopped, so a new start arriving during the call
  // works with a cursor of its own. After a silent start there is nothing to stop.
  if (IPtr<IQXGUIxWaitCursor> wait = std::move(FWaitCursor)) wait->StopWait();
}

void TQXDataSet::InternalHandleException() {
  // A running wait cursor is suspended while the error is shown.
  IPtr<IQXGUIxWaitCursor> wait = FWaitCursor;
  // The local reference keeps this cursor alive, so the pop below reaches the object that was
  // pushed even if FWaitCursor changes while the error is shown. Both exits pop.
  if (wait) wait->PushWait();
  try {
    TDataSet::InternalHandleException();
  } catch (...) {
    if (wait) wait->PopWait();
    throw;
  }
  if (wait) wait->PopWait();
}

// =============================================================================================
// Execute, going offline, Disconnect

void TQXDataSet::Execute(int ATimes, int AOffset) {
  // Raises when the dataset is open, before any event fires or the source is prepared.
  CheckInactive();
  InWait([&] {
    DoBeforeExecute();
    DoPrepareSource();
    DoExecuteSource(ATimes, AOffset);
    // An asynchronous source may still be running at this point, so its event is left to
    // CheckAsyncExecFinished.
    if (!DoIsSourceAsync()) DoAfterExecute();
  });
}

void TQXDataSet::CheckAsyncExecFinished() {
  // Synchronize runs the event in the main thread and waits for it. A synchronous source does
  // nothing here, since Execute has already fired the event.
  if (DoIsSourceAsync()) TThread::Synchronize(nullptr, [this] { DoAfterExecute(); });
}

bool TQXDataSet::OpenOrExecute() {
  try {
    Open();
  } catch (const EQXException& E) {
    // Error 308 alone is taken as a normal outcome and becomes the answer of GetActive; other
    // errors pass on to the caller.
    if (E.GetQXCode() != 308) throw;
  }
  return GetActive();
}

void TQXDataSet::ReleaseBase(bool AUnprepare) {
  // The flag stops re-entry: fetching or closing below may lead back here or to Disconnect, and
  // both return at once while it is set.
  if (FFlags.Contains(dfOfflining)) return;
  FFlags.Include(dfOfflining);
  try {
    if (GetActive() && !FSourceEOF && DoIsSourceOpen() && !FFlags.Contains(dfUnidirectional)) {
      // Decides about rows not yet read before the source goes. With 50 of 200 rows fetched, afAll
      // reads the other 150, afTruncate declares the 50 to be the whole result, and afDisable
      // raises while the source is still open.
      switch (GetFetchOptions()->GetAutoFetchAll()) {
        case TQXAutoFetchAll::afAll: FetchAll(); break;
        case TQXAutoFetchAll::afTruncate: FSourceEOF = true; break;
        case TQXAutoFetchAll::afDisable: DSError(217, {GetDisplayName()});
      }
    }
    if (AUnprepare)
      DoUnprepareSource();
    else
      DoCloseSource();
  } catch (...) {
    // Left set after a failure, the flag would turn every later ReleaseBase and Disconnect into a
    // silent no-op.
    FFlags.Exclude(dfOfflining);
    throw;
  }
  FFlags.Exclude(dfOfflining);
}

void TQXDataSet::Disconnect(bool AAbortJob) {
  if (FFlags.Contains(dfOfflining)) return;
  Close();
  // Close acts only on an active dataset, so a source view can remain from an open that never
  // finished; InternalClose clears that up. With just a table left, its aggregates and index views
  // are released.
  if (FSourceView)
    InternalClose();
  else if (FTable)
    DoResetDatSManager();
}

}  // namespace Quonix
