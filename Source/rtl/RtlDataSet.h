// The dataset base: states, the record-buffer ring, navigation, bookmarks, editing, data events to
// sources and links, and the hooks a descendant overrides to supply records. The base holds no
// data; a descendant owns the record format and the cursor over its rows.
//
// The ring. A dataset keeps BufferCount record buffers (the largest BufferCount of its data links,
// at least 1) plus one spare. Buffers [0, FRecordCount) hold consecutive records of the
// descendant's cursor; FActiveRecord is the current one; FCurrentRecord is the buffer the
// descendant's cursor stands on (-1: unknown, UpdateCursorPos puts it back on the active record).
// Scrolling asks the descendant for the record after the last or before the first buffer
// (GetRecord with gmNext/gmPrior) into the spare and rotates the ring; Resync refills the window
// around the cursor's current record (gmCurrent).
//
// The default record buffer is [record: GetRecordSize()][calculated area: CalcFieldsSize], zero
// filled; a descendant with its own layout overrides AllocRecordBuffer, FreeRecordBuffer and
// ClearCalcFields together. Sizes are size_t and a layout beyond C_MaxRecordBufferSize raises.
//
// A descendant closes in its own destructor (Destroying(); Close();): by the time the base
// destructor runs, only the base hooks are left, and they know nothing of the descendant's
// buffers or cursor.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "RtlClasses.h"
#include "RtlDBFields.h"
#include "RtlExcept.h"
#include "RtlFormat.h"
#include "RtlStream.h"
#include "RtlTypInfo.h"

namespace Quonix {

class TDataSource;
class TDataLink;
class TDataSetDesigner;
class TParams;

using TRecordBuffer = uint8_t*;
using TBookmark = TBytes;

using TDataSetStates = TQXSet<TDataSetState>;
// The states in which field values may be written.
inline constexpr TDataSetStates dsWriteModes = {
    TDataSetState::dsEdit,   TDataSetState::dsInsert,   TDataSetState::dsSetKey,      TDataSetState::dsCalcFields,
    TDataSetState::dsFilter, TDataSetState::dsNewValue, TDataSetState::dsInternalCalc};
inline constexpr TDataSetStates dsEditModes = {TDataSetState::dsEdit, TDataSetState::dsInsert, TDataSetState::dsSetKey};

// The largest record buffer a dataset lays out: field offsets into it stay within 32 bits.
inline constexpr size_t C_MaxRecordBufferSize = 0x7FFFFFFF;

// A failure to apply one change through a provider: the update's context, the native error code,
// the code of the error before it in the same batch, and the exception that caused it.
class EUpdateError : public EDatabaseError {
  QX_CLASS(EUpdateError, EDatabaseError)
 public:
  EUpdateError(const String& AMessage, const String& AContext, int AErrorCode, int APreviousError,
               std::unique_ptr<Exception> AOriginalException);
  EUpdateError(const EUpdateError& E);
  std::unique_ptr<Exception> Clone() const override { return std::make_unique<EUpdateError>(*this); }
  [[noreturn]] void Raise() const override { throw *this; }

  const String& GetContext() const { return FContext; }
  int GetErrorCode() const { return FErrorCode; }
  int GetPreviousError() const { return FPreviousError; }
  const Exception* GetOriginalException() const { return FOriginalException.get(); }

 private:
  String FContext;
  int FErrorCode;
  int FPreviousError;
  std::unique_ptr<Exception> FOriginalException;
};

// One attribute a provider writes with the data packet.
struct TPacketAttribute {
  String Name;
  Variant Value;
  bool IncludeInDelta = false;
};
using TPacketAttributeList = std::vector<TPacketAttribute>;

// One record-level check of a dataset: a constraint the application sets (CustomConstraint) or
// one read from the database (ImportedConstraint), with the message a violation shows. The
// dataset family only keeps them; datasets that enforce checks turn them into their own.
class TCheckConstraint : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TCheckConstraint, TCollectionItem)
  QX_PUBLISHED()
 public:
  explicit TCheckConstraint(TCollection* ACollection) : TCollectionItem(ACollection) {}
  void Assign(TPersistent* ASource) override;
  // The constraint text (custom, else imported), else the class name.
  String GetDisplayName() const override;

  const String& GetCustomConstraint() const { return FCustomConstraint; }
  void SetCustomConstraint(const String& AValue);
  const String& GetImportedConstraint() const { return FImportedConstraint; }
  void SetImportedConstraint(const String& AValue);
  const String& GetErrorMessage() const { return FErrorMessage; }
  void SetErrorMessage(const String& AValue);

 private:
  String FCustomConstraint;
  String FImportedConstraint;
  String FErrorMessage;
};

class TCheckConstraints : public TOwnedCollection {
  QX_CLASS(TCheckConstraints, TOwnedCollection)
 public:
  explicit TCheckConstraints(TPersistent* AOwner) : TOwnedCollection(AOwner, TCheckConstraint::StaticClass()) {}
  TCheckConstraint* Add() { return static_cast<TCheckConstraint*>(TCollection::Add()); }
  TCheckConstraint* GetItems(int AIndex) const { return static_cast<TCheckConstraint*>(TCollection::GetItems(AIndex)); }
};

// The stream through which a blob field's value is read and written (TDataSet::CreateBlobStream;
// the caller owns it).
//
// bmRead views the value where the dataset keeps it (TDataSet::GetBlobData), without a copy, and
// refuses writes (the field's "read-only" error). The view holds while the dataset's record data
// stays as it was: the dataset counts every change that may move or free that memory (scrolling,
// resyncing, writing a field, inserting, closing, the dataset or field going), and any access to
// the view after such a change raises EDatabaseError instead of reading memory that may be gone.
// bmWrite starts empty (so the stored value is replaced even when nothing is written) and
// bmReadWrite with a copy of the value; both need the dataset in dsEdit, dsInsert or dsNewValue
// and a field that is not read-only.
//
// A written value reaches the record through Commit(): the dataset's SetFieldData with the whole
// value, which raises when the dataset refuses it and leaves both the record's old value and the
// change pending. Field setters and loaders commit. A change never committed is committed when the
// stream is destroyed, as a last resort: the destructor never throws, and a failure there is
// reported through the dataset's InternalHandleException (through the application's exception
// handler once the dataset or field has gone), so a lost value is always reported. A change whose
// last Commit raised is not tried again there: its caller has the error.
class TCustomBlobStream : public TMemoryStream {
  QX_CLASS(TCustomBlobStream, TMemoryStream)
 public:
  // EDatabaseError for a field without a dataset, and for writing modes outside editing or on a
  // read-only field.
  TCustomBlobStream(TField* AField, TBlobStreamMode AMode);
  ~TCustomBlobStream() override;

  // Null once the field or its dataset has gone.
  TField* GetField() const { return FField; }
  TBlobStreamMode GetMode() const { return FMode; }
  // A written value waits to be committed.
  bool GetModified() const { return FModified; }
  void Commit();
  // Ends the value at the position.
  void Truncate();

  using TStream::Seek;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

 private:
  friend class TDataSet;
  TField* FField;
  TDataSet* FDataSet;
  String FFieldName;  // for messages once the field has gone
  TBlobStreamMode FMode;
  bool FModified = false;
  bool FCommitFailed = false;
  bool FView = false;          // reading the dataset's memory
  uint64_t FViewChanges = 0;   // the dataset's change count when the view was taken

  void CheckView() const;
  void CheckWritable() const;
  void ReportLostValue() noexcept;
};

using TDataSetNotifyEvent = std::function<void(TDataSet* ADataSet)>;
// Runs when Edit, Post or Delete fails with an EDatabaseError: daFail passes the error on, daAbort
// turns it into a silent Abort, daRetry runs the operation again.
using TDataSetErrorEvent = std::function<void(TDataSet* ADataSet, EDatabaseError& E, TDataAction& AAction)>;
using TFilterRecordEvent = std::function<void(TDataSet* ADataSet, bool& AAccept)>;

class TDataSet : public TComponent {
  QX_COMPONENT_CLASS(TDataSet, TComponent)
  QX_PUBLISHED()
 public:
  explicit TDataSet(TComponent* AOwner = nullptr);
  // Closes without close events, detaches data sources and the designer, and leaves the fields
  // it does not own without a dataset.
  ~TDataSet() override;

  // -- Lifecycle
  bool GetActive() const { return FState != TDataSetState::dsInactive && FState != TDataSetState::dsOpening; }
  // While the component is read from a stream the value is kept and applied by Loaded. Opening
  // runs BeforeOpen, OpenCursor(false) and, unless the descendant left the state at dsOpening (an
  // asynchronous open, finished later by OpenCursorComplete), the completion: browse state,
  // AfterOpen, AfterScroll. A failing open leaves the dataset closed (CloseCursor has run).
  // Closing runs BeforeClose, the inactive state, CloseCursor and AfterClose (no events while the
  // component is destroyed); closing during dsOpening abandons the open.
  virtual void SetActive(bool AValue);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  void CheckActive() const {
    if (!GetActive()) RaiseClosed();
  }
  void CheckInactive() const;
  // Reads the field definitions (InternalInitFieldDefs) and marks them updated; a dataset whose
  // cursor is closed opens it for information only.
  void InitFieldDefs();
  void Loaded() override;
  // The form designer attached to this dataset (only under the IDE host), else null.
  TDataSetDesigner* GetDesigner() const { return FDesigner; }

  // -- State
  TDataSetState GetState() const { return FState; }
  bool GetModified() const { return FModified; }
  // dsEdit/dsInsert: UpdateRecord, then Post when modified, else Cancel; dsSetKey: Post. Links
  // hear deCheckBrowseMode first, so a control can hand in a pending edit.
  void CheckBrowseMode() {
    CheckActive();
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    if (dsEditModes.Contains(FState)) EndEditModes();
  }
  // Asks the links to write their pending edits into the fields (deUpdateRecord).
  void UpdateRecord();

  // -- Buffers
  int GetBufferCount() const { return FBufferCount; }
  // The buffer of the current record; null while the dataset has none.
  TRecordBuffer ActiveBuffer() const {
    return FRecordCount > 0 ? FBuffers[static_cast<size_t>(FActiveRecord)] : nullptr;
  }
  // Puts the descendant's cursor back on the active record.
  void UpdateCursorPos() {
    if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
  }
  // The descendant's cursor moved behind the ring's back.
  void CursorPosChanged() { FCurrentRecord = -1; }
  // Refills the window around the cursor's current record. rmExact: that record must still exist
  // (EDatabaseError otherwise); rmCenter: it goes to the middle of the window; without rmExact a
  // vanished record gives way to its next, else its prior record, else an empty window.
  virtual void Resync(TResyncMode AMode);
  virtual bool GetCurrentRecord(TRecordBuffer ABuffer) { return false; }

  // -- Navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to ADistance records; answers the distance moved. Passing an end sets EOF or BOF.
  int MoveBy(int ADistance);
  bool GetBOF() const { return FBOF; }
  bool GetEOF() const { return FEOF; }
  bool IsEmpty() const { return FRecordCount == 0; }
  // Record number from 1 and count; -1 when the dataset cannot tell.
  virtual int GetRecNo() const { return -1; }
  virtual void SetRecNo(int AValue) {}
  virtual int GetRecordCount() const { return -1; }
  virtual bool IsSequenced() const { return false; }
  bool IsUniDirectional() const { return FIsUniDirectional; }
  void Refresh();

  // -- Bookmarks: BookmarkSize bytes of the descendant's choosing; empty when unavailable.
  int GetBookmarkSize() const { return FBookmarkSize; }
  TBookmark GetBookmark() const;
  void SetBookmark(const TBookmark& AValue) { GotoBookmark(AValue); }
  // Goes to the record; a bookmark of another size raises, so a bookmark taken before the
  // descendant changed BookmarkSize is never read past its end.
  void GotoBookmark(const TBookmark& ABookmark);
  void FreeBookmark(TBookmark& ABookmark) { ABookmark.clear(); }
  virtual bool BookmarkValid(const TBookmark& ABookmark) { return false; }
  // -1, 0 or 1; an empty bookmark sorts after every other one.
  virtual int CompareBookmarks(const TBookmark& ABookmark1, const TBookmark& ABookmark2);

  // -- Editing
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  virtual bool GetCanModify() const { return true; }
  virtual TUpdateStatus UpdateStatus() const { return TUpdateStatus::usUnmodified; }

  // -- Fields. The field list, and the definitions of the source's columns from which default
  // fields are made and to which persistent fields are bound by name (BindFields).
  TFields* GetFields() const { return FFields.get(); }
  TFieldDefs* GetFieldDefs() const { return FFieldDefs.get(); }
  void SetFieldDefs(TFieldDefs* AValue) { FFieldDefs->Assign(AValue); }
  // The fields were made from the definitions at open (there were none), and go at close.
  bool GetDefaultFields() const { return FDefaultFields; }
  // Clears AList and adds the field names, or while there are no fields the definitions' names.
  void GetFieldNames(TStrings* AList);
  // The class a default field of the type gets; the base: DefaultFieldClass.
  virtual TFieldClass GetFieldClass(TFieldType AFieldType) const { return DefaultFieldClass(AFieldType); }
  int GetFieldCount() const { return FFields->GetCount(); }
  // By name without regard to case: a field of the dataset, a sub-field by its full name
  // ("Address.City", "Phones[0]"), or an aggregate field. FieldByName raises "Field '<name>' not
  // found" (prefixed with the dataset's name).
  TField* FindField(const String& AFieldName) const;
  TField* FieldByName(const String& AFieldName) const;
  // The aggregate fields (fkAggregate): apart from Fields, bound to no record column.
  TFields* GetAggFields() const { return FAggFields.get(); }
  // Appends the fields named in a ";"-separated list, in its order; a missing name raises.
  void GetFieldList(std::vector<TField*>& AList, const String& AFieldNames) const;
  // One name: that field's value. Several: a variant array of their values, in order.
  Variant GetFieldValues(const String& AFieldNames) const;
  // One name: the value. Several: element i of the array goes to the i-th named field.
  void SetFieldValues(const String& AFieldNames, const Variant& AValue);
  // The native value of a field in the record of the state (at most ACapacity bytes into
  // ABuffer; a null ABuffer only asks); false for null. The base answers a calculated or lookup
  // field from the calculated area (ftBCD held as Currency there), and a data field by field
  // number, where it knows nothing.
  virtual bool GetFieldData(TField* AField, void* ABuffer, size_t ACapacity);
  virtual bool GetFieldData(int AFieldNo, void* ABuffer, size_t ACapacity) { return false; }
  // Stores ASize bytes of native value (null ABuffer: null). The base refuses writes outside the
  // write states and stores calculated and lookup fields into the calculated area (with a field
  // change event outside dsCalcFields, dsFilter and dsNewValue); data fields are the
  // descendant's, which validates them (TField::Validate) before storing.
  virtual void SetFieldData(TField* AField, const void* ABuffer, size_t ASize);
  bool GetAutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool AValue) { FAutoCalcFields = AValue; }
  size_t GetCalcFieldsSize() const { return FCalcFieldsSize; }
  virtual bool GetIsIndexField(TField* AField) { return false; }
  // The definitions changed (the base tells the sources deStructureChange).
  virtual void DefChanged(TObject* ASender);
  // Structured values, arrays and nested datasets are shown as objects (sub-fields and nested
  // datasets); the flat view is not offered, so setting false raises.
  bool GetObjectView() const { return true; }
  void SetObjectView(bool AValue);

  // -- Blobs
  // A stream over the field's blob value in the record of the state (TCustomBlobStream).
  virtual std::unique_ptr<TCustomBlobStream> CreateBlobStream(TField* AField, TBlobStreamMode AMode);
  // Replaces AField's blob value by the bytes, as a write stream of CreateBlobStream committed at
  // once does (the same checks and errors); a dataset whose write streams are the base's stores
  // the value without one.
  virtual void WriteBlobData(TField* AField, const void* AData, size_t ASize);
  // Cancel calls this for each blob field, so that a dataset can drop what it keeps of a blob
  // being edited; the base keeps nothing.
  virtual void CloseBlob(TField* AField) {}
  // A blob stream is opened for writing AField: EDatabaseError for a read-only field, and
  // outside dsEdit, dsInsert and dsNewValue (a descendant may allow writes of its own).
  virtual void CheckBlobWritable(TField* AField) const;
  // What a committed write stream does: SetFieldData with the whole value (an empty one stored,
  // not null) and the blob field marked modified.
  void StoreBlobData(TField* AField, const void* AData, size_t ASize);

  // -- Nesting: a dataset that shows the rows of a dataset field of its parent's current record.
  // It opens its parent first, closes with it, and hears deParentScroll whenever the parent's
  // window changes (scrolling, resyncs).
  TDataSetField* GetDataSetField() const { return FDataSetField; }
  // Both this dataset and the field's dataset must be closed; a field of this dataset itself is a
  // circular link. A nested dataset the field had before is left without its field.
  void SetDataSetField(TDataSetField* AValue);
  // The nested datasets of this dataset's dataset fields, sub-fields included.
  std::vector<TDataSet*> GetNestedDataSets() const;
  // The class a dataset field makes its nested dataset of; the base: this dataset's own class.
  virtual TComponentClass GetNestedDataSetClass() const;

  // -- Constraints (stored only) and aggregates
  TCheckConstraints* GetConstraints() const { return FConstraints.get(); }
  void SetConstraints(TCheckConstraints* AValue) { FConstraints->Assign(AValue); }
  // The value of an aggregate field for the current record; the base computes none (Null).
  virtual Variant GetAggregateValue(TField* AField) { return Variant::Null(); }
  // An aggregate field's properties changed; the base keeps nothing to reset.
  virtual void ResetAggField(TField* AField) {}

  // -- Index definitions: what the source offers; Update reads them through UpdateIndexDefs.
  TIndexDefs* GetIndexDefs() const { return FIndexDefs.get(); }
  void SetIndexDefs(TIndexDefs* AValue) { FIndexDefs->Assign(AValue); }
  virtual void UpdateIndexDefs() {}

  // -- Filter and search
  const String& GetFilter() const { return FFilterText; }
  void SetFilter(const String& AValue) { SetFilterText(AValue); }
  bool GetFiltered() const { return FFiltered; }
  virtual void SetFiltered(bool AValue);
  TFilterOptions GetFilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions AValue);
  const TFilterRecordEvent& GetOnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(const TFilterRecordEvent& AValue);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool FindLast() { return FindRecord(true, false); }
  bool GetFound() const { return FFound; }
  // Key search over AKeyFields (";"-separated) with one value or an array of values. The base
  // finds nothing: false and Null.
  virtual bool Locate(const String& AKeyFields, const Variant& AKeyValues, TLocateOptions AOptions);
  virtual Variant Lookup(const String& AKeyFields, const Variant& AKeyValues, const String& AResultFields);

  // -- Data events, sources and links
  // The dataset's own handling (deFieldChange: Modified, calculated fields, the field's Change),
  // then, unless controls are disabled or a temporary state runs, the data sources in the order
  // they attached, and the designer.
  virtual void DataEvent(TDataEvent AEvent, intptr_t AInfo);
  // Nested: while disabled, sources hear nothing; the last EnableControls reports a state change
  // (deUpdateState) when the state differs, then one deDataSetChange, or deLayoutChange when the
  // layout or structure changed meanwhile, when the dataset is active.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }
  // The data source of this dataset's master; null for a dataset without one.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // Whether following masters from ADataSource leads back to this dataset.
  virtual bool IsLinkedTo(TDataSource* ADataSource) const;
  virtual void GetDetailDataSets(std::vector<TDataSet*>& AList) const;
  virtual void GetDetailLinkFields(std::vector<TField*>& AMasterFields, std::vector<TField*>& ADetailFields);

  // -- Provider support: neutral answers; datasets that talk to a database override them.
  virtual String PSGetTableName() { return String(); }
  // The fields flagged pfInKey, ";"-separated.
  virtual String PSGetKeyFields();
  virtual void PSReset() {}
  virtual bool PSUpdateRecord(TUpdateKind AUpdateKind, TDataSet* ADelta) { return false; }
  virtual std::unique_ptr<EUpdateError> PSGetUpdateException(const Exception& E, const EUpdateError* APrev);
  virtual bool PSInTransaction() { return false; }
  virtual void PSStartTransaction() {}
  virtual void PSEndTransaction(bool ACommit) {}
  virtual bool PSIsSQLBased() { return false; }
  virtual bool PSIsSQLSupported() { return false; }
  virtual String PSGetQuoteChar() { return u"\""; }
  virtual String PSGetCommandText() { return String(); }
  virtual void PSSetCommandText(const String& ACommandText) {}
  virtual TPSCommandType PSGetCommandType() { return TPSCommandType::ctUnknown; }
  // The parameters of the dataset's command (owned by the dataset); the base has none (null).
  virtual TParams* PSGetParams() { return nullptr; }
  // Gives the command these parameters' values; the base has no command.
  virtual void PSSetParams(TParams* AParams) {}
  // These two raise EDatabaseError in the base.
  virtual void PSExecute();
  virtual int PSExecuteStatement(const String& ASQL, TParams* AParams);
  // Opens the statement's result set into *AResultSet when AResultSet is given (the caller frees
  // it), else executes it.
  virtual int PSExecuteStatement(const String& ASQL, TParams* AParams, TDataSet** AResultSet);
  // Opens the result set when AResultSet held a dataset on entry, else executes; either way the
  // statement's dataset comes back in AResultSet.
  virtual int PSExecuteStatement(const String& ASQL, TParams* AParams, TDataSet*& AResultSet);
  virtual void PSGetAttributes(TPacketAttributeList& AList) {}
  // The index definitions having any of AIndexTypes (all for an empty set), as a new list.
  virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions AIndexTypes);
  // The order a provider sorts by when none is asked for; the base: none.
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }

  // -- Events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost;
  TDataSetNotifyEvent BeforeCancel, AfterCancel, BeforeDelete, AfterDelete;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // -- Lifecycle hooks. OpenCursor(true) only reads the field definitions; OpenCursor(false)
  // opens through InternalOpen, unless the descendant sets dsOpening and finishes later with
  // OpenCursorComplete.
  virtual void OpenCursor(bool AInfoQuery);
  // Finishes an asynchronous open (only while dsOpening): InternalOpen and the buffers, browse
  // state, AfterOpen, AfterScroll. A failure leaves the dataset inactive after CloseCursor and
  // passes on.
  void OpenCursorComplete();
  // Frees the buffers and closes the descendant's cursor (InternalClose).
  virtual void CloseCursor();
  virtual void InternalOpen() {}
  virtual void InternalClose() {}
  virtual bool IsCursorOpen() const { return FInternalOpenComplete; }
  virtual void InternalInitFieldDefs() {}
  // Called inside a catch block: shows the exception through the application's handler (an
  // abort shows nothing); what is not an Exception passes on.
  virtual void InternalHandleException();
  // -- Fields at open and close: a descendant's InternalOpen reads the definitions
  // (FieldDefs.Update), creates the default fields when DefaultFields, and binds; its
  // InternalClose unbinds and destroys default fields.
  // One field per definition with a type, skipping hidden ones unless FieldDefs.HiddenFields.
  virtual void CreateFields();
  // Binding gives data fields the field number of the same-named definition (EDatabaseError
  // when there is none or its type does not fit the field's), lays out the calculated area for
  // calculated and lookup fields (a null-flag byte and the value each; ftBCD as Currency) and
  // checks and opens each lookup field's dataset. Sub-fields bind to the child definitions of
  // their parent's definition (array elements by position). Calculated and lookup fields of a
  // type without a plain native buffer (blobs, objects, variants) raise. Unbinding clears numbers
  // and offsets.
  void BindFields(bool ABinding);
  virtual void DestroyFields();
  // Definitions from the data and internally calculated fields, when there are none.
  void InitFieldDefsFromFields();
  // Where the dataset keeps AField's blob value in the record of the state: AData and ASize stay
  // valid until RecordDataChanged; false for null. The base keeps no blobs.
  virtual bool GetBlobData(TField* AField, const uint8_t*& AData, size_t& ASize) { return false; }
  // Record data that blob streams may view may have moved or gone: the views become invalid. The
  // base counts its own changes (record buffers filled, freed or initialised, field writes through
  // SetFieldData, edits begun); a descendant calls it for changes of its own storage.
  void RecordDataChanged() { ++FRecordDataChanges; }
  // The value of a field in a temporary state (dsOldValue, dsCurValue, dsNewValue): the base
  // reads the field there, past a running validation; Null for calculated and lookup fields.
  virtual Variant GetStateFieldValue(TDataSetState AState, TField* AField);
  virtual void SetStateFieldValue(TDataSetState AState, TField* AField, const Variant& AValue);
  // Between the native format and the field's own form: TDateTime for ftDate, ftTime and
  // ftDateTime, Currency for ftBCD (EDatabaseError when out of range); other types copy DataSize
  // bytes. ADest holds DataSize bytes toward the native format and 8 bytes of field form back.
  virtual void DataConvert(TField* AField, const void* ASource, void* ADest, bool AToNative);
  virtual void DoBeforeOpen();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterClose();

  // -- States. A temporary state (calculating, filtering, key editing, old and new values) keeps
  // the outer Modified aside and silences links until RestoreState; they nest.
  void SetState(TDataSetState AValue);
  TDataSetState SetTempState(TDataSetState AValue);
  void RestoreState(TDataSetState AValue);
  void SetModified(bool AValue) { FModified = AValue; }
  void SetUniDirectional(bool AValue) { FIsUniDirectional = AValue; }
  void CheckBiDirectional() const;
  void CheckCanModify() const;
  void SetFound(bool AValue) { FFound = AValue; }

  // -- Record buffers
  virtual TRecordBuffer AllocRecordBuffer();
  virtual void FreeRecordBuffer(TRecordBuffer& ABuffer);
  // Fills ABuffer with the record at the cursor (gmCurrent), after it (gmNext) or before it
  // (gmPrior), moving the cursor; grBOF/grEOF at the ends. A descendant computes the calculated
  // fields of a record it fills (GetCalcFields). ADoCheck: raise instead of answering grError.
  virtual TGetResult GetRecord(TRecordBuffer ABuffer, TGetMode AGetMode, bool ADoCheck) { return TGetResult::grEOF; }
  virtual size_t GetRecordSize() const { return 0; }
  void SetCalcFieldsSize(size_t AValue) { FCalcFieldsSize = AValue; }
  // The sum of a layout's parts; EDatabaseError when it passes C_MaxRecordBufferSize.
  size_t RecordBufferLayoutSize(std::initializer_list<size_t> AParts) const;
  virtual void InitRecord(TRecordBuffer ABuffer);
  virtual void InternalInitRecord(TRecordBuffer ABuffer) {}
  virtual void ClearCalcFields(TRecordBuffer ABuffer);
  // Where the calculated area starts in a record buffer; the base: after the record.
  virtual size_t GetCalcFieldsOffset() const { return GetRecordSize(); }
  // The record buffer that field values of the state go to: the calculation buffer, the
  // filter's temporary buffer or the active buffer; null in states without one.
  virtual TRecordBuffer GetStateBuffer() const;
  // Computes the calculated fields of ABuffer in dsCalcFields when the dataset has any.
  void GetCalcFields(TRecordBuffer ABuffer) {
    if (FCalcFieldsSize > 0 || FInternalCalcFields) ComputeCalcFields(ABuffer);
  }
  // Lookup fields through their lookup datasets (outside dsInternalCalc), then OnCalcFields.
  virtual void CalculateFields(TRecordBuffer ABuffer);
  virtual void DoOnCalcFields();
  // Internally calculated fields need GetCalcFields even without a calculated area (BindFields sets it).
  void SetInternalCalcFields(bool AValue) { FInternalCalcFields = AValue; }
  void ClearBuffers();
  TRecordBuffer GetBuffers(int AIndex) const { return FBuffers[static_cast<size_t>(AIndex)]; }
  int GetActiveRecord() const { return FActiveRecord; }
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  // The spare buffer behind the window, for records read outside it (filtering).
  TRecordBuffer TempBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[static_cast<size_t>(FRecordCount)]; }
  // Recomputes BufferCount from the data links; the window keeps its active record.
  void UpdateBufferCount();

  // -- Navigation hooks
  virtual void InternalFirst() {}
  virtual void InternalLast() {}
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();

  // -- Bookmark hooks. BookmarkSize is the descendant's and may change while open.
  void SetBookmarkSize(int AValue) { FBookmarkSize = AValue; }
  virtual void GetBookmarkData(TRecordBuffer ABuffer, uint8_t* AData) const {}
  virtual void SetBookmarkData(TRecordBuffer ABuffer, const uint8_t* AData) {}
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer ABuffer) const { return TBookmarkFlag::bfCurrent; }
  virtual void SetBookmarkFlag(TRecordBuffer ABuffer, TBookmarkFlag AValue) {}
  virtual void InternalGotoBookmark(const uint8_t* ABookmark) {}
  // Moves the cursor to the buffer's record; the base goes to its bookmark.
  virtual void InternalSetToRecord(TRecordBuffer ABuffer);

  // -- Editing hooks
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  // The base refuses a null required data field ("Field '%s' must have a value").
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() {}
  virtual void InternalAddRecord(TRecordBuffer ABuffer, bool AAppend) {}
  virtual void InternalRefresh() {}
  void CheckRequiredFields();
  virtual void DoOnNewRecord();
  virtual void DoBeforeInsert();
  virtual void DoAfterInsert();
  virtual void DoBeforeEdit();
  virtual void DoAfterEdit();
  virtual void DoBeforePost();
  virtual void DoAfterPost();
  virtual void DoBeforeCancel();
  virtual void DoAfterCancel();
  virtual void DoBeforeDelete();
  virtual void DoAfterDelete();
  virtual void DoBeforeRefresh();
  virtual void DoAfterRefresh();

  // -- Filter and search hooks
  virtual void SetFilterText(const String& AValue);
  virtual bool FindRecord(bool ARestart, bool AGoForward);

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TDataSetDesigner;
  friend class TField;
  friend class TDataSetField;
  friend class TCustomBlobStream;

  std::unique_ptr<TFields> FFields;
  std::unique_ptr<TFields> FAggFields;
  std::unique_ptr<TFieldDefs> FFieldDefs;
  std::unique_ptr<TIndexDefs> FIndexDefs;
  std::unique_ptr<TCheckConstraints> FConstraints;
  bool FDefaultFields = false;
  TDataSetField* FDataSetField = nullptr;
  std::vector<TDataSetField*> FBoundDataSetFields;  // while bound: whose nested datasets follow scrolling
  std::vector<TCustomBlobStream*> FBlobStreams;      // open on this dataset's fields
  uint64_t FRecordDataChanges = 0;
  std::vector<TDataSource*> FDataSources;
  TDataSetDesigner* FDesigner = nullptr;

  TDataSetState FState = TDataSetState::dsInactive;
  bool FModified = false;
  std::vector<uint8_t> FTempModified;  // Modified of the states under each temporary state
  int FTempStateDepth = 0;
  bool FStreamedActive = false;
  bool FInternalOpenComplete = false;
  bool FCompletingOpen = false;  // FinishOpen runs the descendant's open of a pending dsOpening
  // The open in progress went dsOpening: its completion, possibly in another thread already, ends it.
  bool FOpenWentPending = false;
  bool FIsUniDirectional = false;
  bool FFound = false;
  bool FAutoCalcFields = true;
  bool FInternalCalcFields = false;

  // The ring: FBufferCount window buffers plus a spare at index FRecordCount.
  std::vector<TRecordBuffer> FBuffers;
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  bool FBOF = true;
  bool FEOF = true;
  TRecordBuffer FCalcBuffer = nullptr;
  size_t FCalcFieldsSize = 0;
  int FBookmarkSize = 0;
  TBytes FSetToRecBookmark;  // scratch of InternalSetToRecord

  int FDisableCount = 0;
  TDataSetState FDisableState = TDataSetState::dsInactive;
  TDataEvent FEnableEvent = TDataEvent::deDataSetChange;

  String FFilterText;
  bool FFiltered = false;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;

  void DoInternalOpen();
  void PrepareFilterChange();
  void FieldChanged(TField* AField);
  void DeliverEvent(TDataEvent AEvent, intptr_t AInfo);
  void EndEditModes();
  void ComputeCalcFields(TRecordBuffer ABuffer);
  void FinishOpen();
  void SetBufferCount(int AValue);
  void SetBufListSize(size_t ASize);
  void MoveBuffer(int ACurIndex, int ANewIndex);
  void ActivateBuffers();
  void SetCurrentRecord(int AIndex) {
    if (FCurrentRecord != AIndex) MoveCursorTo(AIndex);
  }
  void MoveCursorTo(int AIndex);
  [[noreturn]] void RaiseClosed() const;
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void BeginInsertAppend();
  void EndInsertAppend(const std::function<void()>& AFillBuffer);
  void CheckOperation(void (TDataSet::*AOperation)(), const TDataSetErrorEvent& AErrorEvent);
  uint8_t* CalcFieldArea(TField* AField) const;
  void BindLookupField(TField* AField);
  void BindDataField(TField* AField, TFieldDef* ADef);
  void UnbindField(TField* AField);
  void DetachDataSource(TDataSource* ADataSource);
  bool IsConstraintsStored() const { return FConstraints->GetCount() > 0; }
  // Blob streams of AField (all with null) lose their field and dataset.
  void DetachBlobStreams(TField* AField);
  // The nested datasets of bound dataset fields follow a change of this dataset's window.
  void NotifyNestedDataSets();
  void CloseNestedDataSets();
  // The dataset field went or gave this dataset up: closed, without a field.
  void LeaveDataSetField() noexcept;
  // A new edit or insert: no blob field has been written yet.
  void ClearBlobsModified();
};

// A form designer attached to a dataset. BeginDesign closes the dataset for a change that needs it
// closed, EndDesign reopens it when it was open; they nest. The designer hears every data event.
class TDataSetDesigner : public TObject {
  QX_CLASS(TDataSetDesigner, TObject)
 public:
  explicit TDataSetDesigner(TDataSet* ADataSet);
  ~TDataSetDesigner() override;
  TDataSetDesigner(const TDataSetDesigner&) = delete;
  TDataSetDesigner& operator=(const TDataSetDesigner&) = delete;

  TDataSet* GetDataSet() const { return FDataSet; }
  void BeginDesign();
  void EndDesign();
  virtual void DataEvent(TDataEvent AEvent, intptr_t AInfo) {}

 private:
  friend class TDataSet;
  TDataSet* FDataSet;
  int FDesignCount = 0;
  bool FSaveActive = false;
};

// The next name of a ";"-separated field list, from the 1-based position APos, which moves past
// it; blanks around a name are dropped.
String ExtractFieldName(const String& AFields, int& APos);

// Raises EDatabaseError with the message, prefixed with "<name>: " when the component has a name.
[[noreturn]] void DatabaseError(const String& AMessage, const TComponent* AComponent = nullptr);
[[noreturn]] void DatabaseErrorFmt(StringView AMessage, TVarRecList AArgs, const TComponent* AComponent = nullptr);

}  // namespace Quonix
