// The base of every dataset component: a host dataset whose rows live in a table of the local data
// engine and are shown through a chain of local views. A record buffer holds only a reference to
// a local row. Everything that reaches a data source (opening a command, fetching, posting,
// executing) goes through the virtual operations declared here, which answer trivially in this
// class; the adapted dataset and its descendants override them. The base alone is a complete
// in-memory dataset over a table that is attached (AttachTable) or created from field
// definitions (CreateDataSet).
//
// The unit's code, by topic:
//   uQXCompDataSet.cpp         construction, options, table attachment and listeners, the
//                              interfaces handed out, the table callbacks, the wait cursor,
//                              Execute, going offline, Disconnect
//   uQXCompDataSet_Open.cpp    streamed activation, opening (also asynchronous), closing, the
//                              view chain
//   uQXCompDataSet_Struct.cpp  the local table from field definitions, field definitions from
//                              the table, the column map, field and column attributes, the check
//                              constraints made from the host's constraint properties
//   uQXCompDataSet_Buffer.cpp  record buffers, GetRecord over the source view, fetching, counts,
//                              record numbers, bookmarks, force-row mode, field reads and writes,
//                              record refresh
//   uQXCompDataSet_Fields.cpp  the field classes the dataset makes in place of the host's, and
//                              its blob stream
//   uQXCompDataSet_Index.cpp   local indexes and index definitions, selecting a sort, the key
//                              buffers, key searches and ranges
//   uQXCompDataSet_Locate.cpp  Locate and Lookup by key values and by expression, FindRecord,
//                              GotoCurrent
//   uQXCompDataSet_Edit.cpp    the edit cycle (edit, insert, post, cancel, delete), the update
//                              requests and the update-record handler, the update status, refresh
//   uQXCompDataSet_Updates.cpp cached updates: applying, reconciling, committing, save points,
//                              undoing and reverting changes, emptying the dataset
//   uQXCompDataSet_Filter.cpp  the filter settings and handler, the change states shown,
//                              expressions compiled for callers, aggregates and groups
//   uQXCompDataSet_Master.cpp  the master link with its delayed scroll, the master source and
//                              fields, following the master through a range
//   uQXCompDataSet_Storage.cpp saving and loading the local data (files, streams, the form
//                              property "Content"), persistent datasets
//   uQXCompDataSet_Clone.cpp   references to the local data (Data, FilteredData, Delta,
//                              SetData), cloned cursors
//   uQXCompDataSet_Copy.cpp    copying datasets and records, batches, provider support
//
// Ownership. The dataset holds one reference on its table, its base view and each view of its
// chain (the local objects' AddRef/RemRef); the table outlives a close when a manager or another
// dataset holds it. Everything runs on the thread that owns the component; the only cross-thread
// paths are the completions of an asynchronous open or execute, which run synchronized with the
// main thread.
//
// Pointers are 8 bytes here: the row slot of a record buffer is a machine pointer, so the row
// information of a buffer takes 21 bytes (row, position, identifier, result-set number, flag);
// a bookmark takes 16 (row identifier in a 64-bit slot, position hint, result-set number).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "RtlDataSet.h"
#include "RtlDBFields.h"
#include "RtlDBSource.h"
#include "uQXDAptIntf.h"
#include "uQXDatSManager.h"
#include "uQXPhysIntf.h"
#include "uQXStanIntf.h"
#include "uQXStanOption.h"
#include "uQXStanParam.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanStorage.h"
#include "uQXStanUtil.h"

namespace Quonix {

class TQXDataSet;
struct IQXGUIxWaitCursor;

// The state flags of a dataset, in their stored order.
QX_ENUM(TQXDataSetFlag, dfOpenBlob, dfOfflining, dfKeyBuffersAllocated, dfRangeFromExclusive, dfRangeToExclusive,
        dfLockNoBMK, dfClearIndexDefs, dfColumnAttributesUpdated, dfCalcFieldInIndex, dfStreamedActive,
        dfPreserveCurrentIndex, dfPostRow, dfDataSetOpened, dfUnidirectional, dfNoRecNoCmp, dfDataSetOpening,
        dfDeleting)
using TQXDataSetFlags = TQXSet<TQXDataSetFlag>;

QX_ENUM(TQXFetchDirection, fdUp, fdDown)
// When a streamed Active True is honoured: in the designer, at run time.
QX_ENUM(TQXStoredActivationUsageItem, auDesignTime, auRunTime)
using TQXStoredActivationUsage = TQXSet<TQXStoredActivationUsageItem>;
// The row states a dataset shows; rtHasErrors shows the rows with an error.
QX_ENUM(TQXUpdateRecordType, rtModified, rtInserted, rtDeleted, rtUnmodified, rtHasErrors)
using TQXUpdateRecordTypes = TQXSet<TQXUpdateRecordType>;
QX_ENUM(TQXDataSetLocateOption, lxoCaseInsensitive, lxoPartialKey, lxoFromCurrent, lxoBackward, lxoCheckOnly,
        lxoNoFetchAll)
using TQXDataSetLocateOptions = TQXSet<TQXDataSetLocateOption>;
// What CopyDataSet copies: the structure (with calculated fields; indexes, constraints and
// aggregates reset or copied), and the rows: from the first (coRestart), appended, edited by
// key, or refreshed by key without change records.
QX_ENUM(TQXCopyDataSetOption, coStructure, coCalcFields, coIndexesReset, coIndexesCopy, coConstraintsReset,
        coConstraintsCopy, coAggregatesReset, coAggregatesCopy, coRestart, coAppend, coEdit, coRefresh)
using TQXCopyDataSetOptions = TQXSet<TQXCopyDataSetOption>;
QX_ENUM(TQXKeyIndex, kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave)

using TQXDataSetEvent = std::function<void(TQXDataSet* ADataSet)>;
using TQXDataSetErrorCountEvent = std::function<void(TQXDataSet* ADataSet, int AErrors)>;
using TQXDataSetRowsEvent = std::function<void(TQXDataSet* ADataSet, int AFirst, int ALast)>;
// The handlers of update requests and of their errors. The row the event is about is presented as
// the dataset's record (force-row mode) while the event runs; the update-error event gets it too.
// AAction says what became of the request; a raising handler fails it.
using TQXUpdateRecordEvent = std::function<void(TDataSet* ASender, TQXActionRequest ARequest, TQXErrorAction& AAction,
                                                TQXUpdateRowOptions AOptions)>;
using TQXUpdateErrorEvent = std::function<void(TDataSet* ASender, EQXException* AException, TQXDatSRow* ARow,
                                               TQXActionRequest ARequest, TQXErrorAction& AAction)>;
using TQXReconcileErrorEvent = std::function<void(TQXDataSet* ADataSet, EQXException* AError,
                                                  TQXDatSRowState AUpdateKind, TQXDAptReconcileAction& AAction)>;

// A key being edited (GotoKey, ranges): its record buffer's row slot holds the key row.
struct TQXKeyBuffer {
  bool FModified = false;
  bool FExclusive = false;
  int32_t FFieldCount = 0;
  int32_t FAssignedFieldCount = 0;
  TRecordBuffer FRecBuff = nullptr;
};

// The row part of a record buffer, after the calculated area. Beside the row it keeps the row's
// identifier and the table row list's result-set number when it was filled: the buffer's
// bookmark is made from them, never by reading through the row, which may have been freed
// behind the dataset's back (rows cleared or deleted) until the next resync.
#pragma pack(push, 1)
struct TQXRecInfo {
  TQXDatSRow* FRow;
  int32_t FRowIndex;           // position in the source view; -1 when not taken from one
  uint32_t FRowID;             // UINT32_MAX: no row
  int32_t FResultSetNum;
  uint8_t FBookmarkFlag;       // TBookmarkFlag
};
// A bookmark: the row's identifier in its table, its position when taken (a search hint) and the
// table row list's result-set number then (a cleared row list hands identifiers out anew, so it
// invalidates older bookmarks). The row is found again through the source view, never through a
// stored address: a bookmark outlives the row it names. The identifier takes a slot of a
// pointer's width, so a bookmark is 16 bytes as before.
struct TQXBookmarkData {
  uint64_t FRowID;             // UINT32_MAX and above: no row
  int32_t FRowIndex;
  int32_t FResultSetNum;
};
#pragma pack(pop)
static_assert(sizeof(TQXRecInfo) == sizeof(void*) + 13 && sizeof(TQXBookmarkData) == 16);

class TQXIndexes;

// A named local index of a dataset: a sort of its table by fields (with descending and
// case-insensitive ones) or by an expression, optionally distinct and filtered. Its view is built
// while the index is actually active; selected (IndexName), it becomes the dataset's sort view.
// Fields and Expression exclude each other.
class TQXIndex : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TQXIndex, TCollectionItem)
  QX_PUBLISHED()
 public:
  // Options start as the dataset's FormatOptions.SortOptions.
  explicit TQXIndex(TCollection* ACollection);
  // Deselects the index and lets its view go.
  ~TQXIndex() override;

  // From a TQXIndex (its view shared when both belong to one dataset) or a host TIndexDef.
  void Assign(TPersistent* ASource) override;
  // Into a host TIndexDef.
  void AssignTo(TPersistent* ADest) override;
  // Changes between these rebuild the view once, at the last EndUpdate.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  // The name, else the item's default.
  String GetDisplayName() const override;

  bool GetActive() const { return FActive; }
  // Error 209 when activating an index without a name or without fields, expression and filter.
  void SetActive(bool AValue);
  // Active, no update pending, and a dataset with a table and IndexesActive.
  bool GetActualActive() const;
  bool GetSelected() const;
  void SetSelected(bool AValue);
  const String& GetName() const { return FName; }
  void SetName(const String& AValue);
  const String& GetFields() const { return FFields; }
  void SetFields(const String& AValue);
  const String& GetCaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(const String& AValue);
  const String& GetDescFields() const { return FDescFields; }
  void SetDescFields(const String& AValue);
  const String& GetExpression() const { return FExpression; }
  void SetExpression(const String& AValue);
  TQXSortOptions GetOptions() const { return FOptions; }
  void SetOptions(TQXSortOptions AValue);
  bool GetDistinct() const { return FDistinct; }
  void SetDistinct(bool AValue);
  const String& GetFilter() const { return FFilter; }
  void SetFilter(const String& AValue);
  TQXExpressionOptions GetFilterOptions() const { return FFilterOptions; }
  void SetFilterOptions(TQXExpressionOptions AValue);
  TQXDataSet* GetDataSet() const;
  // The index's view while built.
  TQXDatSView* GetView() const { return FView; }

 private:
  friend class TQXIndexes;
  // A setting changed: the view is rebuilt (and reselected when it is the sort view).
  void IndexChanged();
  void CreateView();
  void DeleteView();
  template <class T>
  void Change(T& AField, const T& AValue);

  int32_t FUpdateCount = 0;
  bool FActive = false;
  String FFilter;
  String FFields;
  String FCaseInsFields;
  String FExpression;
  String FDescFields;
  TQXExpressionOptions FFilterOptions;
  TQXSortOptions FOptions;
  TQXDatSView* FView = nullptr;  // counted
  String FName;
  bool FDistinct = false;
};

// The local indexes of a dataset (its owner).
class TQXIndexes : public TOwnedCollection {
  QX_CLASS(TQXIndexes, TOwnedCollection)
 public:
  explicit TQXIndexes(TQXDataSet* ADataSet);

  TQXIndex* Add() { return static_cast<TQXIndex*>(TCollection::Add()); }
  TQXIndex* GetItems(int AIndex) const { return static_cast<TQXIndex*>(TCollection::GetItems(AIndex)); }
  // By name, case ignored; nil when missing.
  TQXIndex* FindIndex(const String& AName) const;
  // Error 207 when missing.
  TQXIndex* IndexByName(const String& AName) const;
  // The first index by fields (no expression, not distinct, no filter unless selected) whose
  // field list is AFields or begins with AFields and ";", with all of ARequiredOptions and none
  // of AProhibitedOptions; nil when none.
  TQXIndex* FindIndexForFields(const String& AFields, TQXSortOptions ARequiredOptions = {},
                               TQXSortOptions AProhibitedOptions = {}) const;
  // Every index's view rebuilt, or let go.
  void Build();
  void Release();
  TQXDataSet* GetDataSet() const { return FDataSet; }

 private:
  TQXDataSet* FDataSet;
};

// A named aggregate expression of a dataset over the rows its source view shows, optionally per
// group of the first GroupingLevel index fields. Its local aggregate lives in the source view
// while the aggregate is actually active and the sort has GroupingLevel fields; with an
// IndexName only while that index is the sort.
class TQXAggregate : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TQXAggregate, TCollectionItem)
  QX_PUBLISHED()
 public:
  explicit TQXAggregate(TCollection* ACollection) : TCollectionItem(ACollection) {}
  ~TQXAggregate() override;

  // From a TQXAggregate, or from a host TAggregateField (named "_QX_#" and the field name).
  void Assign(TPersistent* ASource) override;
  // Changes between these remake the local aggregate once, at the last EndUpdate.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  // The name, else the item's default.
  String GetDisplayName() const override;

  const String& GetName() const { return FName; }
  void SetName(const String& AValue);
  const String& GetExpression() const { return FExpression; }
  void SetExpression(const String& AValue);
  int GetGroupingLevel() const { return FGroupingLevel; }
  void SetGroupingLevel(int AValue);
  const String& GetIndexName() const { return FIndexName; }
  void SetIndexName(const String& AValue);
  bool GetActive() const { return FActive; }
  // Error 210 when activating an aggregate without a name or an expression.
  void SetActive(bool AValue);
  // An expression, Active, no update pending, a dataset with a table and AggregatesActive.
  bool GetActualActive() const;
  TQXDataSet* GetDataSet() const;
  // The value of the current record's group; Null without a current record (also while
  // inserting) or a local aggregate.
  Variant GetValue() const;
  bool GetInUse() const;
  TQXDataType GetDataType() const;

 private:
  friend class TQXAggregates;
  // A setting changed: the local aggregate is made again when actually active.
  void AggregateChanged();
  void DeleteAggregate();
  template <class T>
  void Change(T& AField, const T& AValue);

  int32_t FUpdateCount = 0;
  String FExpression;
  int32_t FGroupingLevel = 0;
  String FIndexName;
  bool FActive = false;
  TQXDatSAggregate* FAggregate = nullptr;  // counted
  String FName;
};

// The aggregates of a dataset (its owner): the user's list or the one made from the host's
// aggregate fields.
class TQXAggregates : public TOwnedCollection {
  QX_CLASS(TQXAggregates, TOwnedCollection)
 public:
  explicit TQXAggregates(TQXDataSet* ADataSet);

  TQXAggregate* Add() { return static_cast<TQXAggregate*>(TCollection::Add()); }
  TQXAggregate* GetItems(int AIndex) const { return static_cast<TQXAggregate*>(TCollection::GetItems(AIndex)); }
  // By name, case ignored; nil when missing.
  TQXAggregate* FindAggregate(const String& AName) const;
  // Error 208 when missing.
  TQXAggregate* AggregateByName(const String& AName) const;
  // Every local aggregate made again (those actually active), or let go.
  void Build();
  void Release();
  // The highest grouping level among the built aggregates.
  int GetGroupingLevel() const { return FGroupingLevel; }
  TQXDataSet* GetDataSet() const { return FDataSet; }

 private:
  friend class TQXAggregate;
  TQXDataSet* FDataSet;
  int32_t FGroupingLevel = 0;
};

// The link through which a detail dataset follows its master. It can defer the master's scrolls
// (delayed scroll): each one restarts a single-fire timer of FetchOptions.DetailDelay
// milliseconds, and only when the master has rested that long is the last one delivered, on the
// main thread. A pending delivery is dropped when the link goes inactive or is freed: the timer
// is stopped first and the call it queued finds the link gone.
class TQXMasterDataLink : public TMasterDataLink {
  QX_CLASS(TQXMasterDataLink, TMasterDataLink)
 public:
  explicit TQXMasterDataLink(TQXDataSet* ADataSet);
  ~TQXMasterDataLink() override;

  // Told when the link becomes active, before it reads its master fields (the detail may define
  // them then).
  TNotifyEvent OnMasterFieldsDefined;

  // A pending scroll delivered now (with AWithDetails also along the detail's own details).
  void Synchronize(bool AWithDetails = true);
  // A pending scroll dropped (with AWithDetails also along the detail's own details).
  void CancelSync(bool AWithDetails = true);
  // Disabling synchronizes first; they nest.
  void DisableDelayedScroll();
  void EnableDelayedScroll();
  // While disabled, master scrolls are only remembered; the last enable delivers the last one.
  void DisableScroll();
  void EnableScroll();
  // Not disabled here, nor on the master's own link.
  bool GetDelayedScrollEnabled() const;
  // Enabled, with a positive DetailDelay, in a program whose main thread pumps its queue.
  bool GetActualDelayedScrollEnabled() const;
  // A delivery is waiting (remembered, or due on the timer).
  bool GetSyncPending() const { return FDelayPending; }

 protected:
  void ActiveChanged() override;
  void DataEvent(TDataEvent AEvent, intptr_t AInfo) override;
  void RecordChanged(TField* AField) override;

 private:
  void StartDelay();
  // The timer's handler: the remembered event goes to the main thread.
  void QueueDelayedScroll();
  void DoDelayedScroll();
  void StopTimer();

  TQXDataSet* FDetailDataSet;
  bool FActiveChangedLocked = false;
  TDataEvent FDelayedEvent = TDataEvent::deDataSetChange;
  bool FDelayPending = false;
  int32_t FDelayedScrollDisabled = 0;
  std::unique_ptr<TQXTimer> FTimer;  // made on first use
  int32_t FScrollDisabled = 0;
  // Read by the queued delivery: nil once the link is gone.
  std::shared_ptr<std::atomic<TQXMasterDataLink*>> FSelf;
};

// One field definition's place in the local data: the column, its index in its own table and
// the chain of row or array reference columns leading from the root table to that table.
class TQXColMapItem : public TObject {
  QX_CLASS(TQXColMapItem, TObject)
 public:
  TQXDatSColumn* FColumn = nullptr;
  int32_t FColumnIndex = -1;
  std::vector<int32_t> FPath;
};

// Told about a dataset's table and its opening.
struct IQXDataSetListener : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2401}");
  virtual void TableAttached(TQXDataSet* ADataSet) = 0;
  virtual void TableDetaching(TQXDataSet* ADataSet) = 0;
  virtual void DataSetOpened(TQXDataSet* ADataSet) = 0;
};

// Stands for a local view of a dataset's data.
struct IQXDataSetReference : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2400}");
  virtual TQXDatSView* GetDataView() = 0;
};

// The free-standing reference: a view, freed with the object when it owns it. The view's table
// stays while the reference lives.
class TQXDataSetIntfImpl : public TInterfacedObject, public IQXDataSetReference {
  QX_CLASS(TQXDataSetIntfImpl, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXDataSetReference)
 public:
  TQXDataSetIntfImpl(TQXDatSView* AView, bool AOwnView);
  ~TQXDataSetIntfImpl() override;
  TQXDatSView* GetDataView() override { return FView; }

 private:
  TQXDatSView* FView;
  bool FOwnView;
};

// What a batch switched off or changed, given back by EndBatch.
struct TQXDataSetBatch {
  bool FIndexesActive = false;
  bool FAggregatesActive = false;
  bool FSilentMode = false;
  TQXRefreshMode FRefreshMode = TQXRefreshMode::rmManual;
  bool FUpdateChangedFields = false;
  TQXLockMode FLockMode = TQXLockMode::lmNone;
  TUpdateMode FUpdateMode = TUpdateMode::upWhereAll;
  // Fast updates switch the three checks off as well.
  bool FCheckRequired = false;
  bool FCheckReadOnly = false;
  bool FCheckUpdatable = false;
  TQXDatSTable* FLoadTable = nullptr;  // the table in load mode
  TQXDatSLoadState FLoadState;
};

// True when a streamed Active may open a component in this state: at run time with auRunTime,
// in the designer with auDesignTime.
bool QXCheckStoredUsage(TComponentState AState, TQXStoredActivationUsage AUsage);

class TQXDataSet : public TDataSet, public IQXPhysLocalQueryAdapter, public IQXDataSetReference {
  QX_COMPONENT_CLASS(TQXDataSet, TDataSet)
 public:
  explicit TQXDataSet(TComponent* AOwner = nullptr);
  // Closes, then lets the table and view go.
  ~TQXDataSet() override;

  // -- Virtual operations, in their contract order (descendants override them). Operations
  // marked "stub" answer as the base does until the topic that owns them is built.
  virtual int InternalDefaultKeyFieldCount(TQXKeyBuffer* ABuffer, int ADefault);  // 1
  virtual bool InternalGotoKey(bool ANearest);                                    // 2
  // Held by the descendant as long as the dataset lives: callers that keep it take a reference.
  virtual IQXStanOptions* GetOptionsIntf() = 0;                                   // 3
  virtual void SetOptionsIntf(IQXStanOptions* AValue) = 0;                        // 4
  virtual void CreateFilterView();                                                // 5
  virtual void InitBufferPointers();                                              // 6
  virtual void InternalSetRecNo(int ARecNo);                                      // 7
  virtual int CalcBookmarkSize();                                                 // 8
  virtual void ReleaseBase(bool AUnprepare);                                      // 9
  virtual void CheckOnline(bool AValue) {}                                        // 10
  // A detail over an index with fiDetails cached shows the master's rows through a range.
  virtual void CheckMasterRange();                                                // 11
  virtual void MasterDisabled(TObject* ASender);                                  // 12
  virtual void MasterChanged(TObject* ASender);                                   // 13
  virtual void MasterDefined(TObject* ASender) { DoMasterDefined(); }              // 14
  virtual void CheckCachedUpdatesMode() {}                                        // 15
  // Offers each change of ATable to the update-record handler; answers the failed rows.
  virtual int DoApplyUpdates(TQXDatSTable* ATable, int AMaxErrors);              // 16
  virtual void DoCachedUpdatesChanged();                                          // 17
  virtual int DoFetch(TQXDatSTable* ATable, bool AAll, TQXFetchDirection ADirection) { return 0; }  // 18
  virtual bool DoFetch(TQXDatSRow* ARow, int AColumn, TQXPhysFillRowOptions AOptions) { return false; }  // 19
  virtual int DoPurge(TQXDatSView* AView, TQXFetchDirection ADirection) { return 0; }  // 20
  virtual void DoClearBeforeRefetch();                                            // 21
  virtual void DoCreateFields();                                                  // 22
  virtual void DoFilteringUpdated(bool AResync);                                  // 23
  // The filter handler's answer for ARow, presented as the record in dsFilter.
  virtual bool DoFilterRow(TQXDatSMechFilter* AMech, TQXDatSRow* ARow, TQXDatSRowVersion AVersion);  // 24
  virtual String DoGetTableName() { return String(); }                            // 25
  // Without master fields, those master fields that have a parameter of their name become them.
  virtual void DoMasterDefined();                                                 // 26
  virtual void DoMasterReset() { ResetMasterRelation(); }                         // 27
  // True when the rows must be fetched again for the master fields' current values.
  virtual bool DoMasterParamChanged(const std::vector<TField*>& AFields);         // 28
  // The parameters named like the fields take their values, then OnMasterSetValues runs.
  virtual void DoMasterParamSetValues(const std::vector<TField*>& AFields);       // 29
  virtual bool DoMasterParamDependent(const std::vector<TField*>& AFields);       // 30
  virtual String DoAdjustSortFields(const String& AFields, const String& AExpression,
                                    TQXSortOptions& AOptions);                    // 31
  virtual void DoSortOrderChanging() {}                                           // 32
  virtual void DoSortOrderChanged() { ResetMasterRelation(); }                    // 33
  virtual void DoDefineDatSManager();                                             // 34
  virtual void DoResetDatSManager();                                              // 35
  virtual void DoPrepareSource() {}                                               // 36
  virtual void DoUnprepareSource() {}                                             // 37
  virtual void DoOpenSource(bool ABlocked, bool AInfoQuery, bool AStructQuery) {} // 38
  virtual bool DoIsSourceOpen() { return false; }                                 // 39
  virtual bool DoIsSourceAsync();                                                 // 40
  virtual bool DoIsSourceOnline() { return true; }                                // 41
  virtual void DoCloseSource();                                                   // 42
  virtual TQXDatSManager* DoGetDatSManager() { return nullptr; }                  // 43
  // A change of the active record's row, as the update options let it through now: the base
  // runs the update-record handler and accepts (or at a cancelling unlock rejects) the change.
  virtual void DoProcessUpdateRequest(TQXActionRequest ARequest, TQXUpdateRowOptions AOptions);  // 44
  virtual void DoExecuteSource(int ATimes, int AOffset) {}                        // 45
  virtual void DoUpdateErrorHandler(TQXDatSRow* ARow, EQXException* AException, TQXActionRequest ARequest,
                                    TQXErrorAction& AAction);                     // 46
  virtual void DoUpdateRecordHandler(TQXDatSRow* ARow, TQXActionRequest ARequest, TQXUpdateRowOptions AOptions,
                                     TQXErrorAction& AAction);                    // 47
  virtual void DoReconcileErrorHandler(TQXDatSRow* ARow, EQXException* AException, TQXDatSRowState AUpdateKind,
                                       TQXDAptReconcileAction& AAction);          // 48
  virtual void DoCloneCursor(bool AReset, bool AKeepSettings) {}                  // 49
  virtual void DoAfterApplyUpdate(int AErrors);                                   // 50
  virtual void DoBeforeApplyUpdate();                                             // 51
  virtual void DoBeforeGetRecords();                                              // 52
  virtual void DoAfterGetRecords(int AFirst, int ALast);                          // 53
  virtual void DoBeforeRowRequest();                                              // 54
  virtual void DoAfterRowRequest();                                               // 55
  virtual void DoBeforeExecute();                                                 // 56
  virtual void DoAfterExecute();                                                  // 57
  virtual TQXDatSUpdatesJournal* GetUpdates();                                    // 58
  virtual TQXParams* GetParams() { return nullptr; }                              // 59
  virtual bool SaveToDFM() { return false; }                                      // 60
  virtual void UpdateRecordCount();                                               // 61
  virtual bool DoStoredActivation();                                              // 62
  virtual void InternalResetRange() { DoFilteringUpdated(true); }                 // 63
  virtual void AttachTable(TQXDatSTable* ATable, TQXDatSView* AView);             // 64
  // Shares ASource's table and view (all its rows fetched first). AReset: all rows unsorted and
  // unfiltered, default settings; else ASource's settings, or with AKeepSettings this dataset's.
  // Both datasets then follow each other's changes.
  virtual void CloneCursor(TQXDataSet* ASource, bool AReset, bool AKeepSettings); // 65
  virtual void Disconnect(bool AAbortJob = false);                                // 66
  virtual void Execute(int ATimes = 0, int AOffset = 0);                          // 67
  virtual bool LocateEx(const String& AKeyFields, const Variant& AKeyValues, TQXDataSetLocateOptions AOptions,
                        int* ApRecordIndex);                                      // 68
  virtual bool LocateEx(const String& AExpression, TQXDataSetLocateOptions AOptions, int* ApRecordIndex);  // 69
  virtual Variant LookupEx(const String& AKeyFields, const Variant& AKeyValues, const String& AResultFields,
                           TQXDataSetLocateOptions AOptions, int* ApRecordIndex);  // 70
  virtual Variant LookupEx(const String& AExpression, const String& AResultFields, TQXDataSetLocateOptions AOptions,
                           int* ApRecordIndex);                                   // 71

  // -- Local data
  TQXDatSTable* GetTable() const { return FTable; }
  TQXDatSView* GetView() const { return FView; }
  TQXDatSView* GetSourceView() const { return FSourceView; }
  TQXDatSManager* GetDatSManager() { return DoGetDatSManager(); }
  // The column a field shows (a root or nested column), nil when it has none.
  TQXDatSColumn* GetFieldColumn(TField* AField);
  // The field that shows a column, nil when none does.
  TField* GetColumnField(TQXDatSColumn* AColumn);
  // Opens a dataset whose table is defined from its field definitions (or fields).
  void CreateDataSet();

  // -- Saving and loading the manager's local data. A dataset without a manager is refused
  // before anything changes. Saving an open dataset fetches all its rows first. Loading closes
  // the dataset and opens it on the first root table loaded; a damaged or hostile file or stream
  // ends in a coded storage error with the dataset closed, no table attached and the manager
  // emptied.
  void SaveToFile(const String& AFileName = String(), TQXStorageFormat AFormat = TQXStorageFormat::sfAuto);
  void SaveToStream(TStream* AStream, TQXStorageFormat AFormat = TQXStorageFormat::sfAuto);
  void LoadFromFile(const String& AFileName = String(), TQXStorageFormat AFormat = TQXStorageFormat::sfAuto);
  void LoadFromStream(TStream* AStream, TQXStorageFormat AFormat = TQXStorageFormat::sfAuto);

  // -- References to the local data (browse mode checked): the base view (View, else the
  // table's default view), the rows shown (the source view), the inserted, deleted and modified
  // rows (a view of their own). Nil without a table.
  IPtr<IQXDataSetReference> GetData();
  IPtr<IQXDataSetReference> GetFilteredData();
  IPtr<IQXDataSetReference> GetDelta();
  // An inactive dataset gets a new table with the referenced view's columns and rows (versions
  // and states kept; cached updates on when there are changes) and opens. Nil, or a reference
  // without a view, changes nothing.
  void SetData(IQXDataSetReference* AValue);
  // The dataset whose table this one shares since CloneCursor, until it closes or the source is
  // freed.
  TQXDataSet* GetCloneSource() const { return FCloneSource; }

  // -- Options: the sets of the container GetOptionsIntf yields; setters copy values in.
  TQXFetchOptions* GetFetchOptions();
  TQXFormatOptions* GetFormatOptions();
  TQXBottomUpdateOptions* GetUpdateOptions();
  TQXBottomResourceOptions* GetResourceOptions();
  void SetFetchOptions(TQXFetchOptions* AValue) { GetFetchOptions()->Assign(AValue); }
  void SetFormatOptions(TQXFormatOptions* AValue) { GetFormatOptions()->Assign(AValue); }
  void SetUpdateOptions(TQXBottomUpdateOptions* AValue) { GetUpdateOptions()->Assign(AValue); }
  void SetResourceOptions(TQXBottomResourceOptions* AValue) { GetResourceOptions()->Assign(AValue); }

  // -- Parameters (the base has none)
  TQXParam* FindParam(const String& AValue);
  TQXParam* ParamByName(const String& AValue);
  int GetParamsCount();

  // -- Identity and listeners
  // The component name, else the class name, "($", the address in 16 hex digits and ")".
  String GetDisplayName() const;
  // The field of that name; error 216 with the name, AContext and the display name when missing.
  TField* InternalFieldByName(const String& AFieldName, const String& AContext);
  void AddListener(IQXDataSetListener* AListener);
  void RemoveListener(IQXDataSetListener* AListener);

  // -- Settings and state
  bool GetClientCursor() const { return FClientCursor; }
  void SetClientCursor(bool AValue) { FClientCursor = AValue; }
  bool GetSourceEOF() const { return FSourceEOF; }
  TQXStoredActivationUsage GetActiveStoredUsage() const { return FActiveStoredUsage; }
  void SetActiveStoredUsage(TQXStoredActivationUsage AValue) { FActiveStoredUsage = AValue; }
  TQXUpdateRecordTypes GetFilterChanges() const { return FFilterChanges; }
  // rtDeleted shows deleted rows too (the base view then holds them).
  void SetFilterChanges(TQXUpdateRecordTypes AValue);
  // Filter settings: on an open dataset a change rebuilds the view chain; a filter that cannot be
  // built switches Filtered off and its error passes on.
  void SetFiltered(bool AValue) override;
  void SetFilterOptions(TFilterOptions AValue) override;
  void SetOnFilterRecord(const TFilterRecordEvent& AValue) override;
  // AExpression (a value of any type) compiled over the table's columns, its data source on the
  // current row.
  IPtr<IQXStanExpressionEvaluator> CreateExpression(const String& AExpression, TQXExpressionOptions AOptions = {});
  TQXDataSetFlags GetFlags() const { return FFlags; }
  bool GetCachedUpdates() override { return FCachedUpdates; }
  bool GetAutoCommitUpdates() const { return FAutoCommitUpdates; }
  void SetAutoCommitUpdates(bool AValue) { FAutoCommitUpdates = AValue; }
  bool GetIndexesActive() const { return FIndexesActive; }
  bool GetAggregatesActive() const { return FAggregatesActive; }
  // Switches both aggregate lists on or off.
  void SetAggregatesActive(bool AValue);

  // -- Master and detail
  TDataSource* GetMasterSource() const { return FMasterLink->GetDataSource(); }
  // Error 203 for a nested dataset, 204 for a source whose masters lead back to this dataset.
  void SetMasterSource(TDataSource* AValue);
  const String& GetMasterFields() const { return FMasterLink->GetFieldNames(); }
  void SetMasterFields(const String& AValue) { FMasterLink->SetFieldNames(AValue); }
  TQXMasterDataLink* GetMasterLink() const { return FMasterLink.get(); }
  TDataSource* GetDataSource() const override { return GetMasterSource(); }
  // The master is followed now.
  void ApplyMaster() { MasterChanged(nullptr); }
  // Linked by master fields over the index fields or the parameters, or by OnMasterSetValues.
  bool IsLinkedDetail() const;
  // A nested dataset: it shows the rows of its DataSetField's column in its parent's current row.
  bool IsLinkedNested() const { return FParentDataSet != nullptr; }
  bool IsLinked() const { return IsLinkedDetail() || IsLinkedNested(); }
  // The dataset whose field this nested dataset shows (set while open), nil when not nested.
  TQXDataSet* GetParentDataSet() const { return FParentDataSet; }
  // The parent's row whose nested rows are shown: none without a parent, while the parent
  // inserts or when it has no rows; the parent's current row when open, else its first row.
  TQXDatSRow* GetParentRow();

  // -- Aggregates (over the source view's rows, grouped by the index fields)
  TQXAggregates* GetAggregates() const { return FAggregates.get(); }
  void SetAggregates(TQXAggregates* AValue) { FAggregates->Assign(AValue); }
  // The higher of the two lists' grouping levels.
  int GetGroupingLevel() const;
  // Where the current record stands in its group at ALevel; empty without a current record,
  // aggregates or a local index selected.
  TQXDatSGroupPositions GetGroupState(int ALevel);
  // The value of an aggregate field's aggregate; a change of its properties re-assigns it.
  Variant GetAggregateValue(TField* AField) override;
  void ResetAggField(TField* AField) override;

  // -- Indexes and the sort (the sort view's columns are the index fields)
  TQXIndexes* GetIndexes() const { return FIndexes.get(); }
  void SetIndexesActive(bool AValue);
  // A named view of the table (a TQXIndex's or another sorted one); a failure leaves both names
  // empty.
  const String& GetIndexName() const { return FIndexName; }
  void SetIndexName(const String& AValue);
  const String& GetLocalIndexName() const { return FLocalIndexName; }
  // IndexFieldNames (the setter is the local query adapter's): fields with ":A", ":D", ":N"
  // suffixes; one temporary view per field list, kept until close.
  bool IsIndexed() const;
  int GetIndexFieldCount() const;
  // Error 216 when the sort column has no field.
  TField* GetIndexField(int AIndex);
  bool GetIsIndexField(TField* AField) override;
  // Adds an active index; error 1 when the name is taken.
  void AddIndex(const String& AName, const String& AFields, const String& AExpression, TQXSortOptions AOptions,
                const String& ADescFields = String(), const String& ACaseInsFields = String(), bool ADistinct = false);
  // Error 207 for an unknown name.
  void DeleteIndex(const String& AName);
  void DeleteIndexes();
  void GetIndexNames(TStrings* AList);
  // The index definitions from the local indexes, when they are not up to date.
  void UpdateIndexDefs() override;

  // -- Keys (dsSetKey edits a key buffer through the index fields)
  void SetKey();
  void EditKey();
  bool GotoKey() { return InternalGotoKey(false); }
  void GotoNearest() { InternalGotoKey(true); }
  // The values go to the index fields in order (error 216 beyond them); answer whether an equal
  // key was found.
  bool FindKey(const TQXVariantArray& AKeyValues);
  void FindNearest(const TQXVariantArray& AKeyValues);
  // The current key buffer's settings; only while a key is edited (host "not editing" error).
  bool GetKeyExclusive() const;
  void SetKeyExclusive(bool AValue);
  int GetKeyFieldCount() const;
  void SetKeyFieldCount(int AValue);
  void Post() override;
  void Cancel() override;

  // -- Ranges over the index fields
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void SetRange(const TQXVariantArray& AStartValues, const TQXVariantArray& AEndValues, bool AStartExclusive = false,
                bool AEndExclusive = false) override;
  bool IsRanged() const { return FRangeFrom || FRangeTo; }

  // -- Locate and lookup: on the source view (the rows shown, in their order). With a position
  // pointer the search starts from and answers a position there, and the dataset does not move.
  bool Locate(const String& AKeyFields, const Variant& AKeyValues, TLocateOptions AOptions) override;
  Variant Lookup(const String& AKeyFields, const Variant& AKeyValues, const String& AResultFields) override;
  // Goes to ADataSet's current row (datasets sharing a table).
  void GotoCurrent(TQXDataSet* ADataSet);
  TQXDatSRow* GetLocateRow() const { return FLocateRow; }

  // -- Executing, going offline
  // Opens; an EQXException 308 (no result set) is swallowed, anything else passes on. Answers
  // whether the dataset is active.
  bool OpenOrExecute();
  void Offline() { ReleaseBase(true); }
  void Release() { ReleaseBase(false); }

  // -- Structure: field and column attributes, constraints
  void SetFieldAttributes(TField* AField, TQXDatSColumn* AColumn);
  void SetFieldAttributes(TFields* AFields);
  void SetFieldAttributes();
  void SetPersFieldAttributes();
  void SetFieldAutoGenerateValue(TField* AField, TAutoRefreshFlag AValue);
  void UpdateAttributes();
  void UpdateConstraints();
  void DisableConstraints();
  void EnableConstraints();
  bool GetConstraintsEnabled() const { return FConstDisableCount == 0; }
  void SetConstraintsEnabled(bool AValue);

  // -- Rows and buffers
  // The row of a buffer (nil: the force-row buffer): an inserted record's buffer answers the
  // row being inserted unless AForceBufferRead.
  TQXDatSRow* GetRow(TRecordBuffer ABuffer = nullptr, bool AForceBufferRead = false);
  // The row under the cursor, nil when there is none.
  TQXDatSRow* GetCurrentRow() { return GetRow(GetActiveRecBuf()); }
  TRecordBuffer GetActiveRecBuf();
  TQXDatSRowVersion GetRowVersion();
  // Presents ARow as the current record until EndForceRow: every field read and write goes to
  // it (event handlers for rows that are not the current record run so).
  void BeginForceRow(TQXDatSRow* ARow, bool AWrite, bool ACalculate);
  void EndForceRow();
  bool IsForceRowMode() const { return FForceRecBuffer != nullptr; }
  void FetchAll();
  int GetNextPacket();
  int FetchNext() { return GetNextPacket(); }
  void FetchAgain();
  // The blobs, or the nested rows of ADataSetField's table (nil: all details), of the current
  // row from the source, when not fetched yet.
  void FetchBlobs();
  void FetchDetails(TDataSetField* ADataSetField = nullptr);
  // Empty the fetched blobs, or nested rows, of the current row (null, not fetched); an
  // unchanged row stays so.
  void ClearBlobs();
  void ClearDetails();
  // The current row from the source again; AClearRow drops its changes first.
  void RefreshRecord(bool AClearRow = true);
  // A row the source knows and the table does not: made from AValues (unchanged), refreshed
  // from the source with ARefresh, and gone to with AGoTo when the source view shows it.
  // Answers the row.
  TQXDatSRow* RefreshUnknownRecord(const TQXVariantArray& AValues, bool AGoTo = true, bool ARefresh = true);
  static TUpdateStatus RowState2UpdateStatus(TQXDatSRowState AState);
  bool BookmarkStrValid(const TBytes& ABookmarkStr) { return !ABookmarkStr.empty() && BookmarkValid(ABookmarkStr); }

  // -- IQXPhysLocalQueryAdapter (the operations of other topics are stubs raising 303)
  TQXPhysLocalQueryAdapterFeatures GetFeatures() override;
  void SetCachedUpdates(bool AValue) override;
  int GetSavePoint() override;
  void SetSavePoint(int AValue) override;
  String GetIndexFieldNames() override { return FIndexFieldNames; }
  void SetIndexFieldNames(const String& AValue) override;
  TQXDataSet* GetDataSet() override { return this; }
  // Applies the journal's changes of the table (AMaxErrors -1: no limit); answers the failed rows,
  // each keeping its error.
  int ApplyUpdates(int AMaxErrors = -1) override;
  void CommitUpdates() override;
  void SetRange(TVarRecList AStartValues, TVarRecList AEndValues, bool AStartExclusive, bool AEndExclusive);
  void CancelRange() override;
  // IQXDataSetReference: the source view (the view of the filtered data).
  TQXDatSView* GetDataView() override { return FSourceView; }

  // -- Host overrides (public in the host)
  void SetActive(bool AValue) override;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  int GetRecordCount() const override;
  int GetRecNo() const override;
  void SetRecNo(int AValue) override;
  bool IsSequenced() const override { return true; }
  bool GetCurrentRecord(TRecordBuffer ABuffer) override;
  bool BookmarkValid(const TBookmark& ABookmark) override;
  int CompareBookmarks(const TBookmark& ABookmark1, const TBookmark& ABookmark2) override;
  void Resync(TResyncMode AMode) override;
  bool GetFieldData(TField* AField, void* ABuffer, size_t ACapacity) override;
  bool GetFieldData(int AFieldNo, void* ABuffer, size_t ACapacity) override;
  void SetFieldData(TField* AField, const void* ABuffer, size_t ASize) override;
  void DataEvent(TDataEvent AEvent, intptr_t AInfo) override;
  // The master fields named by MasterFields and the detail fields they meet: the index fields
  // with fiDetails cached (LocalIndexName's index, else IndexFieldNames), else the fields named
  // like the parameters, in parameter order.
  void GetDetailLinkFields(std::vector<TField*>& AMasterFields, std::vector<TField*>& ADetailFields) override;
  // The dataset's own classes for auto-increment, wide-memo, XML and interval fields.
  TFieldClass GetFieldClass(TFieldType AFieldType) const override;
  // A TQXBlobStream: blobs not fetched with the row are fetched first.
  std::unique_ptr<TCustomBlobStream> CreateBlobStream(TField* AField, TBlobStreamMode AMode) override;
  // Its write streams are the host's: the value is checked and stored without one.
  void WriteBlobData(TField* AField, const void* AData, size_t ASize) override;
  // In force-row mode any field may be written (handlers write the rows they are given);
  // otherwise the state must be an editing one, and a read-only field is refused while
  // UpdateOptions.CheckReadOnly is set.
  void CheckBlobWritable(TField* AField) const override;

  // -- Editing and cached updates
  bool GetCanModify() const override;
  TUpdateStatus UpdateStatus() const override;
  void InitRecord(TRecordBuffer ABuffer) override;
  // The journal holds a change of the table (active only).
  bool UpdatesPending();
  int ChangeCount();
  // A raising handler gives its row no success: ApplyUpdatesComplete reconciles rows with errors.
  void ApplyUpdatesComplete(int AErrors);
  // The apply walk of ApplyUpdates without its completion: nothing is accepted locally. A caller
  // that commits a database transaction around several datasets completes them afterwards.
  int InternalApplyUpdates(int AMaxErrors);
  // Offers each row with an error to the reconcile handler; without one no row is touched. Answers
  // whether no change of the table remains.
  bool Reconcile();
  void CancelUpdates() { SetSavePoint(0); }
  // Rejects the table's last change; with AFollowChange its row becomes current. Answers whether
  // there was one.
  bool UndoLastChange(bool AFollowChange);
  void RevertRecord();
  // The error stored on the current row, nil when none.
  EQXException* RowError();
  // Every row of the table removed, leaving no change behind.
  void EmptyDataSet();
  // The values of ASource's current record into the same-named modifiable fields (blobs stream
  // to stream).
  void CopyRecord(TDataSet* ASource);
  // ASource's structure and/or rows (nothing for nil or this dataset). Controls, and the
  // source's position, are restored however it ends.
  void CopyDataSet(TDataSet* ASource, TQXCopyDataSetOptions AOptions);
  // Bulk changes: controls, constraints, indexes and aggregates off, the table in load mode,
  // silent, fast updates; EndBatch gives everything back (also when the batch failed). A batch
  // does not nest; closing ends it.
  void BeginBatch(bool AWithDelete = false);
  void EndBatch();

  // -- Provider support
  void PSExecute() override;
  void PSReset() override;
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override { return nullptr; }
  // The data fields flagged pfInKey; when none is, UpdateOptions.KeyFields.
  String PSGetKeyFields() override;
  // UpdateOptions.UpdateTableName, else the table's origin name, else DoGetTableName; enclosing
  // brackets dropped.
  String PSGetTableName() override;
  std::unique_ptr<EUpdateError> PSGetUpdateException(const Exception& E, const EUpdateError* APrev) override;
  // Applies one change of ADelta's current record (rows found by the key fields' old values);
  // answers whether it was applied.
  bool PSUpdateRecord(TUpdateKind AUpdateKind, TDataSet* ADelta) override;
  void CheckInserting();
  void CheckEditing();
  void CheckDeleting();

  // -- Events
  TQXUpdateRecordEvent OnUpdateRecord;
  TQXUpdateErrorEvent OnUpdateError;
  TQXReconcileErrorEvent OnReconcileError;
  TQXDataSetEvent BeforeExecute, AfterExecute, BeforeGetRecords, BeforeRowRequest, AfterRowRequest;
  TQXDataSetEvent BeforeApplyUpdates, AfterGetRecord, OnMasterSetValues;
  TQXDataSetErrorCountEvent AfterApplyUpdates;
  TQXDataSetEvent AfterGetRecords;

 protected:
  // The two interfaces above, and the option container's IQXStanOptions by delegation.
  bool QXGetInterface(const TGUID& AIID, void** AObj) override;

  // -- Host hooks
  // The binary property "Content" (the local data), written when SaveToDFM says so.
  void DefineProperties(TFiler& AFiler) override;
  void SetFilterText(const String& AValue) override;
  void OpenCursor(bool AInfoQuery) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override;
  void DoAfterOpen() override;
  void DoBeforeClose() override;
  void InternalHandleException() override;
  void InternalInitFieldDefs() override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& ABuffer) override;
  void ClearCalcFields(TRecordBuffer ABuffer) override;
  size_t GetCalcFieldsOffset() const override { return 0; }
  // In force-row mode calculated and lookup fields are those of the row presented.
  TRecordBuffer GetStateBuffer() const override;
  size_t GetRecordSize() const override;
  // The edit cycle
  void InternalEdit() override;
  void MarkNestedSavePoints();
  void InternalInsert() override {}
  void InternalPost() override;
  void InternalAddRecord(TRecordBuffer ABuffer, bool AAppend) override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalInitRecord(TRecordBuffer ABuffer) override;
  void DoOnNewRecord() override;
  void DoBeforeInsert() override;
  void DoBeforeEdit() override;
  void DoBeforeDelete() override;
  void DoAfterPost() override;
  void DoAfterCancel() override;
  void DoAfterDelete() override;
  void InternalRefresh() override;
  TGetResult GetRecord(TRecordBuffer ABuffer, TGetMode AGetMode, bool ADoCheck) override;
  void InternalFirst() override { FRecordIndex = -1; }
  void InternalLast() override;
  void GetBookmarkData(TRecordBuffer ABuffer, uint8_t* AData) const override;
  void SetBookmarkData(TRecordBuffer ABuffer, const uint8_t* AData) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer ABuffer) const override;
  void SetBookmarkFlag(TRecordBuffer ABuffer, TBookmarkFlag AValue) override;
  void InternalGotoBookmark(const uint8_t* ABookmark) override;
  void InternalSetToRecord(TRecordBuffer ABuffer) override;
  bool GetBlobData(TField* AField, const uint8_t*& AData, size_t& ASize) override;
  void DoBeforeScroll() override;
  void DoAfterRefresh() override;
  bool FindRecord(bool ARestart, bool AGoForward) override;

  // -- For descendants
  // An asynchronous open finished: the table checked, the first rows fetched and the host's
  // completion run on the main thread. A failure closes the dataset and passes on.
  void CheckAsyncOpenComplete();
  void CheckAsyncOpenFailed();
  // An asynchronous execution finished: DoAfterExecute on the main thread.
  void CheckAsyncExecFinished();
  // Inside the wait cursor (unless silent); they nest.
  void StartWait();
  void StopWait();
  // Runs AStep inside the wait cursor, stopped also on failure.
  template <class F>
  void InWait(F AStep) {
    StartWait();
    try {
      AStep();
    } catch (...) {
      StopWait();
      throw;
    }
    StopWait();
  }
  // A source without a cursor has no rows to fetch.
  void SetSourceEOF(bool AValue) { FSourceEOF = AValue; }
  // The current record's position in the source view (-1: before the first row).
  int GetRecordIndex() const { return FRecordIndex; }
  void SetRecordIndex(int AValue) { FRecordIndex = AValue; }
  void SetFlag(TQXDataSetFlag AFlag, bool AOn) { AOn ? FFlags.Include(AFlag) : FFlags.Exclude(AFlag); }
  // The key rows of the range in force (nil at an open end) and their field counts.
  TQXDatSRow* GetRangeFromRow() const { return FRangeFrom; }
  TQXDatSRow* GetRangeToRow() const { return FRangeTo; }
  int GetRangeFromFieldCount() const { return FRangeFromFieldCount; }
  int GetRangeToFieldCount() const { return FRangeToFieldCount; }
  // The total record count a descendant's UpdateRecordCount found.
  void SetTotalRecordCount(int AValue) { FRecordCount = AValue; }
  // The first change an apply stopped before (its error limit reached): it and the changes after
  // it were not applied, so the completion accepts none of them.
  void SetApplyStopRow(TQXDatSRow* ARow) { FApplyStopRow = ARow; }
  // A change the running apply skipped (its update or error handler said so): it was not posted,
  // so the completion leaves it in the journal.
  void NoteApplySkipped(TQXDatSRow* ARow) {
    if (FApplying && ARow) FApplySkipped.push_back(ARow);
  }
  // Fetches rows from the source; answers whether any came.
  bool InternalFetchRows(bool AAll, bool AAutomatic, TQXFetchDirection ADirection);
  // Blobs, details or the whole of the current row (ATable: the nested rows of that table) from
  // the source; answers whether something came.
  bool InternalFetchNested(TQXDatSTable* ATable, TQXPhysFillRowOptions AOptions);
  void CheckBidirectional();
  void CheckFetchedAll();
  int GetRowIndex(TRecordBuffer ABuffer = nullptr);
  // After a change of the active record's row: calculated sort keys recomputed, the cursor
  // following the row to where the source view put it, the change positions reset.
  void UpdateRecordIndex();
  void ResetChangePositions();
  void RestoreDeleted(int APosition);
  // The requests that post the edit of the active record's row (lock, update, unlock).
  void ProcessPostRequests();
  // The key fields: those flagged pfInKey, else the update options' key fields.
  String KeyFieldNames();
  // Runs a handler's step with ARow presented as the record when it is not the current one. An
  // exception is stored as ARow's error (an EQXException), goes to InternalHandleException and
  // answers false.
  template <class F>
  bool RunHandler(TQXDatSRow* ARow, F AStep);
  // Edits cancelled, browse mode and cached mode checked, the cursor on the active record.
  void PrepareJournalChange();

  // -- The table
  void CheckTable();
  void InitTable(bool AUseFieldDefs);
  void InitColumnsFromFieldDefs(TFieldDefs* ADefs, TQXDatSTable* ATable, TQXDatSManager* AManager);
  bool RenewColumnMap();
  void SetColumnAttributes();
  void SetInternalCalcs();
  void SetUpdateFieldAttributes();
  void SetTableConstraints();
  void ResetTableConstraints();

  // -- The view chain
  void RelinkViews();
  void ResetViews();

  // -- Saving and loading
  TQXDatSManager* CheckStorageManager();
  void SaveToStorage(const String& AFileName, TStream* AStream, TQXStorageFormat AFormat);
  void LoadFromStorage(const String& AFileName, TStream* AStream, TQXStorageFormat AFormat);
  void InternalSaveToStorage(TQXStorage* AStorage);
  void InternalLoadFromStorage(TQXStorage* AStorage);
  // The resolved persistent file name.
  String PersistentFile();
  bool LoadFromFileAtOpen();
  bool SaveToFileAtClose();
  // At open: the persistent file or the storage in progress loaded; false when neither is there.
  bool LoadAtOpen();
  // At close: the persistent file written when due. A failure is kept for SetActive to raise
  // once the dataset is closed.
  void SaveAtClose();
  // Copying, provider support
  void CopyRecordBase(TDataSet* ASource, bool AOnlyNewValues);
  void CopyStructure(TDataSet* ASource, TQXCopyDataSetOptions AOptions);
  void CopyRows(TDataSet* ASource, TQXCopyDataSetOptions AOptions);
  bool PSLocateByKeys(TDataSet* ADelta);
  // A load that failed after the manager was touched: no table attached, the manager emptied.
  void DropFailedLoad();

  // -- Indexes, keys, ranges
  void OpenIndexes();
  void ResetIndexes();
  void SwitchToIndex(const String& AFieldNames, const String& AViewName);
  void SetSortView(TQXDatSView* AView);
  void CheckFetchedAllBeforeSorting();
  void CheckIndexed() const;
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  TQXKeyBuffer* GetKeyBuffer(TQXKeyIndex AKind, bool AWithRow);
  void SetKeyBuffer(TQXKeyIndex AKind, bool AClear);
  void ClearKeyBuffer(TQXKeyBuffer* ABuffer);
  void AssignKeyBuffer(TQXKeyBuffer* ADest, TQXKeyBuffer* ASource);
  bool KeyBuffersEqual(TQXKeyBuffer* ABuffer1, TQXKeyBuffer* ABuffer2);
  // Post (APost) or Cancel of a key edit: back to browsing.
  void EndKeyEdit(bool APost);
  void CheckSetKeyMode() const;
  // In a temporary dsSetKey: the key buffer cleared, the values given to the index fields in
  // order.
  void SetKeyFields(TQXKeyIndex AKind, const TQXVariantArray& AValues, bool AExclusive);
  // The range mechanism of the filter view, when a range is set.
  void AddRangeMechanism(TQXDatSViewMechList* AMechanisms);

  // -- Locate
  // The start position (all rows fetched unless lxoNoFetchAll); ALookup neither checks the
  // state nor scrolls.
  int BeginLocate(TQXDataSetLocateOptions AOptions, int* ApRecordIndex, bool ALookup = false);
  void EndLocate(bool AFound, int APosition, int* ApRecordIndex, TQXDataSetLocateOptions AOptions);
  Variant EndLookup(bool AFound, int APosition, int* ApRecordIndex, const String& AResultFields);
  bool LocateRecord(const String& AKeyFields, const Variant& AKeyValues, TQXDataSetLocateOptions AOptions,
                    int& APosition);
  bool LocateRecord(const String& AExpression, TQXDataSetLocateOptions AOptions, int& APosition);
  // The expression for key values whose fields are not all columns.
  String KeyExpression(const String& AKeyFields, const Variant& AKeyValues, TQXDataSetLocateOptions AOptions);

 private:
  friend class TQXBlobStream;
  friend class TQXIndex;
  friend class TQXIndexes;
  friend class TQXAggregate;
  friend class TQXAggregates;
  friend class TQXMasterDataLink;
  friend class TQXDataSetExpressionDS;
  friend class TQXDatSTableMetadataCallback;
  friend class TQXDatSTableDataCallback;
  // Raises a dataset error (layers "Comp", "DS") with the display name first.
  [[noreturn]] void DSError(int ACode, TVarRecList AArgs) const;
  // The view that the chain builds on: the base view or the table's default view.
  TQXDatSView* BaseView() const;
  // A nested dataset at open: its parent (opened first) and the nested table of its column.
  void AttachNestedTable();
  // A nested dataset follows its parent's current row: the same row resyncs, another one has
  // its details fetched (unless fetching is manual) and the chain rebuilt over it.
  void CheckParentRow();
  // A nested dataset's change opened the edit of the parent row it belongs to: the edits of the
  // parent rows up the chain end, so that the parents carry the change into the journal, up to
  // a parent whose record the application edits (its post ends its row's edit).
  void EndParentRowEdits();
  // The rows for the current master or parent row: a nested dataset has its parent fetch them;
  // a detail refetches (AForce: even while its master is empty or inserting), or is cleared for a
  // master without a current record.
  void CheckDetailRecords(bool AForce);
  // Refetches the rows with the master's values, unless they would be the same; answers whether.
  void CheckNoChangesLost();
  bool RefetchDetails(bool AAll);
  // With every master's rows kept in the same manager: a relation from the master's table to this
  // one, whose child key cascades master key changes and deletes into the detail rows. Only the
  // relation made here is freed again (with its key constraints).
  void BuildMasterRelation();
  void ResetMasterRelation();
  // A filter setting changed on an open dataset: the chain is rebuilt (see SetFiltered).
  void FilterSettingChanged();
  // On open: one aggregate per host aggregate field, its handle; on close they go.
  void SetViewAggregates();
  void ResetViewAggregates();
  // Both lists' local aggregates made again, or let go (they live in the source view, so they go
  // before any view of the chain does).
  void BuildAggregates();
  void ReleaseAggregates();
  void SetView(TQXDatSView*& AField, TQXDatSView* AValue);
  void SetDataCallback(bool AInstall);
  // The table gets this dataset's metadata callback when it has none; removing takes only this
  // dataset's.
  void InstallMetadataCallback();
  void RemoveMetadataCallback();
  void ResetColumnMap();
  // Called wherever the map from fields to columns changes: the metadata callback answers from it.
  void ClearFieldColumnCache() {
    TField::PostingChanged();
    FLastField = nullptr;
    FLastColumn = nullptr;
    FLocateKeyFields.clear();
  }
  TQXColMapItem* ColMapItem(TField* AField) const;
  // Walks the column map's path from the buffer's row to the row holding the column; with
  // ACreate missing nested rows are made. Nil when a nested row is missing.
  TQXDatSRow* RowOfItem(TQXDatSRow* ARow, const TQXColMapItem* AItem, bool ACreate);
  // Walk a table's columns into definitions and the column map. With AKeep the definitions are
  // not made but compared, each in its place, with those the columns would make: false at the
  // first that differs (the map is then partly made).
  struct TColumnFieldDef;
  bool AddTableDesc(TQXDatSTable* ATable, TFieldDefs* ADefs, int& AFieldNo, std::vector<int32_t>& APath, bool AKeep);
  bool AddFieldDesc(TQXDatSColumn* AColumn, TFieldDefs* ADefs, int APosition, int& AFieldNo,
                    std::vector<int32_t>& APath, bool AKeep);
  // The definition AColumn makes at APosition of ADefs (the definitions before it are its
  // list's).
  TColumnFieldDef DescribeColumn(TQXDatSColumn* AColumn, TFieldDefs* ADefs, int APosition);
  bool RenewTableMap(TQXDatSTable* ATable, int& AFieldNo);
  // The options every field's attributes read, taken once for a whole field list.
  struct TFieldAttributeOptions;
  TFieldAttributeOptions FieldAttributeOptions();
  void SetFieldAttributes(TField* AField, TQXDatSColumn* AColumn, const TFieldAttributeOptions& AOptions);
  void AddFieldConstraints(TFields* AFields, TQXDatSTable* ATable);
  TQXRecInfo& RecInfo(TRecordBuffer ABuffer) const {
    return *reinterpret_cast<TQXRecInfo*>(ABuffer + GetCalcFieldsSize());
  }
  // Puts ARow (nil: none) into a buffer's row information, with its identity.
  void SetRecRow(TQXRecInfo& AInfo, TQXDatSRow* ARow) const;
  bool ReadColumn(TQXDatSRow* ARow, const TQXColMapItem* AItem, void* ABuffer, size_t ACapacity);
  // A blob field's value is asked for: unless the state makes a value of its own (or a
  // calculation fills the ring) or the fetch options keep blobs at hand (or fetching is manual),
  // the blobs of the record's row come from the source, without a change event.
  void FetchBlobsOnDemand(TField* AField);
  // Empties the fetched columns of the current row whose type AKind selects.
  void ClearFetched(bool (*AKind)(TQXDataType));
  // Rows before the cursor may have come or gone: the cursor moves to where the active record's
  // row is now (to the record's old position when that row is gone, so its next one takes its
  // place).
  void FollowActiveRow();
  // The bookmarked row's position in the source view (the hint first), -1 when the row is gone
  // or not shown; ARow gets the row.
  int BookmarkPosition(const TQXBookmarkData& ABookmark, TQXDatSRow** ARow = nullptr) const;

  TQXDatSTable* FTable = nullptr;
  TQXDatSView* FView = nullptr;
  std::unique_ptr<TQXStorage> FStorage;     // while loading or saving, or a streamed content
  bool FLoadStarted = false;                // a load has begun to fill the manager
  std::unique_ptr<Exception> FCloseError;   // a failed save at close, raised after the close
  TQXDataSet* FCloneSource = nullptr;
  // A clone holds its source's data manager while open: the source closing or going then finds it
  // shared and leaves the rows shown here alone instead of resetting them.
  TQXDatSManager* FCloneManager = nullptr;
  TQXDataSet* FParentDataSet = nullptr;
  TQXDatSRelation* FMasterRelation = nullptr;  // made by BuildMasterRelation, in the manager's list
  // The parent row the child mechanism of the filter view was built for.
  TQXDatSRow* FLastParentRow = nullptr;
  std::unique_ptr<TQXDataSetBatch> FBatch;
  TQXDatSRow* FNewRow = nullptr;          // the row being inserted, owned until added
  TRecordBuffer FNewRowBuffer = nullptr;  // the buffer that holds it
  TQXDatSRow* FApplyStopRow = nullptr;    // the first change an apply stopped before
  std::vector<TQXDatSRow*> FApplySkipped;  // the changes it skipped (compared, never read)
  bool FApplying = false;                  // DoApplyUpdates is running
  size_t FBufferSize = 0;
  int32_t FRecordIndexToInsert = -1;
  int32_t FPrevRecordIndex = -1;
  std::vector<std::unique_ptr<TQXColMapItem>> FColumns;
  TRecordBuffer FForceRecBuffer = nullptr;
  TQXDatSView* FSortView = nullptr;
  TQXDatSView* FFilterView = nullptr;
  TQXDatSView* FSourceView = nullptr;
  String FIndexName;
  String FIndexFieldNames;
  TQXUpdateRecordTypes FFilterChanges{TQXUpdateRecordType::rtModified, TQXUpdateRecordType::rtInserted,
                                      TQXUpdateRecordType::rtUnmodified};
  int32_t FConstDisableCount = 1;
  bool FCachedUpdates = false;
  int32_t FUnidirRecsPurged = 0;
  bool FAggregatesActive = false;
  bool FIndexesActive = true;
  std::vector<TQXDatSCheckConstraint*> FCreatedConstraints;  // in the table's constraint list
  uint32_t FLastSavePoint = 0;
  // With cached updates, the save points of the journals holding nested rows when the current
  // edit began: a cancel takes back the nested changes made since.
  std::vector<std::pair<TQXDatSUpdatesJournal*, uint32_t>> FEditSavePoints;
  TQXStoredActivationUsage FActiveStoredUsage{TQXStoredActivationUsageItem::auDesignTime,
                                              TQXStoredActivationUsageItem::auRunTime};
  IPtr<IQXDatSTableDataCallback> FDataCallback;
  TQXDatSColumn* FLastColumn = nullptr;
  TField* FLastField = nullptr;
  std::vector<IPtr<IQXDataSetListener>> FEventListeners;
  int32_t FWaitCounter = 0;
  IPtr<IQXGUIxWaitCursor> FWaitCursor;
  int32_t FRecordIndex = -1;
  bool FClientCursor = true;
  TBytes FSetToRecBmk;
  bool FAutoCommitUpdates = true;
  mutable int32_t FRecordCount = -1;
  bool FSourceEOF = true;
  TQXDataSetFlags FFlags;

  // Indexes, keys, ranges
  std::unique_ptr<TQXIndexes> FIndexes;
  std::unique_ptr<TQXAggregates> FAggregates;
  std::unique_ptr<TQXAggregates> FFieldAggregates;  // made from the host's aggregate fields
  std::unique_ptr<TQXMasterDataLink> FMasterLink;
  String FLocalIndexName;
  std::vector<TQXDatSView*> FTempIndexViews;  // counted
  std::array<TQXKeyBuffer, 6> FKeyBuffers{};
  TQXKeyBuffer* FKeyBuffer = nullptr;
  // The key rows of the range in force (those of kiCurRangeStart, kiCurRangeEnd).
  TQXDatSRow* FRangeFrom = nullptr;
  TQXDatSRow* FRangeTo = nullptr;
  int32_t FRangeFromFieldCount = 0;
  int32_t FRangeToFieldCount = 0;
  // Locate
  TQXDatSRow* FLocateRow = nullptr;  // owned
  std::unique_ptr<TQXDatSColumnSublist> FLocateColumns;
  String FLocateKeyFields;  // the names FLocateColumns was filled from
  TQXDatSMechFilter* FSourceViewLocator = nullptr;  // owned by the source view
  IPtr<IQXStanExpressionEvaluator> FLocateEvaluator;  // the locator's expression
  IQXStanExpressionDataSource* FLocateSource = nullptr;  // its data source, held by it

  // The number of the sort view's columns (0 when not sorted).
  int SortColumnCount() const;
  // The edited range ends become the range in force; false when they are that already.
  bool SetCursorRange();
  // No range in force any more; false when there was none.
  bool ResetCursorRange();
  // The locator's row test: its expression over the dataset's fields.
  bool AcceptLocatorRow(TQXDatSMechFilter* AMech, TQXDatSRow* ARow, TQXDatSRowVersion AVersion);
  // The locator evaluates AExpression from now on (none: every row passes).
  void SetLocator(const String& AExpression, TQXExpressionOptions AOptions);
  // The locator leaves its view (before the source view changes or goes).
  void DropLocator();
};

// -- The dataset's field classes (GetFieldClass makes them in place of the host's)

// An auto-increment field. The server generates the values (the default: read-only, not in
// updates, seed and step -1) or the client does (in updates, seed and step 1). The settings
// change in the designer or while the dataset is closed; the dataset gives them to its column.
class TQXAutoIncField : public TAutoIncField {
  QX_COMPONENT_CLASS(TQXAutoIncField, TAutoIncField)
  QX_PUBLISHED()
 public:
  explicit TQXAutoIncField(TComponent* AOwner = nullptr);

  int32_t GetAutoIncrementSeed() const { return FAutoIncrementSeed; }
  void SetAutoIncrementSeed(int32_t AValue);
  int32_t GetAutoIncrementStep() const { return FAutoIncrementStep; }
  void SetAutoIncrementStep(int32_t AValue);
  bool GetClientAutoIncrement() const { return FClientAutoIncrement; }
  void SetClientAutoIncrement(bool AValue);
  // On a change: True makes the field optional, out of updates, arAutoInc, seed and step -1;
  // False puts it into updates, arNone, seed and step 1.
  bool GetServerAutoIncrement() const { return FServerAutoIncrement; }
  void SetServerAutoIncrement(bool AValue);
  const String& GetGeneratorName() const { return FGeneratorName; }
  void SetGeneratorName(const String& AValue) { FGeneratorName = AValue; }
  // Writable and in updates: the application gives the values.
  bool GetIdentityInsert() const;
  void SetIdentityInsert(bool AValue);

 private:
  // Runs AChange inside the designer's design bracket, or checks that the dataset is closed.
  template <class F>
  void Change(F AChange);

  int32_t FAutoIncrementSeed = -1;
  int32_t FAutoIncrementStep = -1;
  bool FClientAutoIncrement = true;
  bool FServerAutoIncrement = true;
  String FGeneratorName;
};

// UTF-16 text held as bytes in the row, read and written through blob streams.
class TQXWideMemoField : public TWideMemoField {
  QX_COMPONENT_CLASS(TQXWideMemoField, TWideMemoField)
 public:
  explicit TQXWideMemoField(TComponent* AOwner = nullptr) : TWideMemoField(AOwner) {}
  String GetClassDesc() const override { return ClassDescOf(u"(WideMemo)"); }

 protected:
  // A label for the class: "(WideMemo)", "(xml)"; upper case for a value that is not null.
  String ClassDescOf(const char16_t* ALabel) const;
};

// An XML document as UTF-16 text (ftDBaseOle over the local XML type).
class TQXXMLField : public TQXWideMemoField {
  QX_COMPONENT_CLASS(TQXXMLField, TQXWideMemoField)
 public:
  explicit TQXXMLField(TComponent* AOwner = nullptr);
  String GetClassDesc() const override { return ClassDescOf(u"(xml)"); }
  // The column's source type name while the dataset is active.
  String GetSchemaName() const;
};

// An SQL interval: the 25-byte interval record in the row.
class TQXSQLTimeIntervalField : public TField {
  QX_COMPONENT_CLASS(TQXSQLTimeIntervalField, TField)
 public:
  explicit TQXSQLTimeIntervalField(TComponent* AOwner = nullptr);

  // Year-month or day-time by the column's type; itUnknown while the dataset is closed.
  TQXSQLTimeIntervalKind GetIntervalKind() const;
  // The null interval for null.
  TQXSQLTimeInterval GetAsSQLTimeInterval() const;
  void SetAsSQLTimeInterval(const TQXSQLTimeInterval& AValue);
  // The interval's text; an empty text clears the field.
  String GetAsString() const override;
  void SetAsString(const String& AValue) override;
  Variant GetAsVariant() const override;
  String GetClassDesc() const override;
  size_t GetDataSize() const override { return sizeof(TQXSQLTimeInterval); }

 protected:
  void SetVarValue(const Variant& AValue) override { SetAsSQLTimeInterval(QXVar2SQLTimeInterval(AValue)); }
  // Both interval field types of the definitions.
  void SetFieldType(TFieldType AValue) override;

 private:
  bool ReadInterval(TQXSQLTimeInterval& AValue) const;
};

// The blob stream of a TQXDataSet. Opening it on a row whose blobs were not fetched with it
// fetches them first (without a change event); a read view points at the row's own value. The
// host's stream checks the mode and state and stores the value through the dataset's
// SetFieldData on Commit (field setters commit; the destructor's last try reports a failure
// through the dataset's exception handler, and the row keeps its old value).
class TQXBlobStream : public TCustomBlobStream {
  QX_CLASS(TQXBlobStream, TCustomBlobStream)
 public:
  // EDatabaseError for a field of another kind of dataset.
  TQXBlobStream(TField* AField, TBlobStreamMode AMode);

 private:
  // Fetches the blobs of the record where needed (not for a value about to be replaced);
  // answers AField.
  static TField* FetchFirst(TField* AField, TBlobStreamMode AMode);
};

}  // namespace Quonix
