// A dataset over a vector of rows, for the tests of the dataset engine and the fields. Tests
// change Rows behind the dataset's back to play a source whose rows vanish or appear.
//
// Columns are declared while the dataset is closed (AddColumn; AddField also makes a persistent
// integer field for its column); the field definitions are read from them at open. A row keeps
// each value in its native buffer form (TCell). GetFieldData copies as much of a cell as the
// capacity holds and no more, as a careless source would: a longer text arrives cut, without
// its terminator.
//
// Record buffer (the base layout): [TRecInfo][calculated area]. TRecInfo holds the row id, the
// bookmark flag and a copy of the row's cells, which an edit works on until Post. A bookmark is
// the row id (8 bytes); ids stay valid across deletions of other rows. The cursor is a row
// position plus the id it stands on; when that row vanishes, the cursor stands between its
// neighbours (gmCurrent fails, gmNext gives the row that slid into its place). Old and current
// values (dsOldValue, dsCurValue) are the row's cells as the source holds them.
//
// Columns may have children: the parts of a structured (ftADT) or array (ftArray) column are
// cells of the same row, numbered after it, as a source numbers them; the children of a
// dataset (ftDataSet) column are the columns of the nested dataset, whose rows for a record are
// NestedRows[key], the key being the parent cell's int32. A nested dataset of this class takes
// its columns and rows from its parent and reloads them when the parent scrolls. Blob values are
// the cell's bytes, viewed in place by read streams; variant cells hold a Variant.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RtlConsts.h"
#include "RtlDBParams.h"
#include "RtlDBSource.h"
#include "RtlDataSet.h"
#include "RtlString.h"

namespace Quonix::Testing {

// The message of the EDatabaseError AAction raises; "<no error>" when it raises none.
template <class F>
String DatabaseErrorOf(F&& AAction) {
  try {
    AAction();
  } catch (const EDatabaseError& E) {
    return E.GetMessage();
  }
  return u"<no error>";
}

// One value in its native buffer form; no bytes for null.
class TCell {
 public:
  TCell() = default;
  TCell(std::nullopt_t) {}
  TCell(int32_t AValue) : TCell(Raw(&AValue, sizeof AValue)) {}
  static TCell Raw(const void* AData, size_t ASize) {
    TCell cell;
    const auto* bytes = static_cast<const uint8_t*>(AData);
    cell.FBytes = TBytes(bytes, bytes + ASize);
    return cell;
  }
  template <class T>
  static TCell Of(const T& AValue) {
    return Raw(&AValue, sizeof AValue);
  }
  // UTF-8 text and its terminator.
  static TCell Text(std::string_view AText) { return Raw(std::string(AText).c_str(), AText.size() + 1); }
  static TCell Var(const Variant& AValue) {
    TCell cell = Raw(nullptr, 0);
    cell.FVariant = std::make_shared<const Variant>(AValue);
    return cell;
  }
  bool IsNull() const { return !FBytes; }
  const TBytes& Bytes() const { return *FBytes; }
  const Variant& AsVariant() const { return *FVariant; }
  friend bool operator==(const TCell&, const TCell&) = default;

 private:
  std::optional<TBytes> FBytes;
  std::shared_ptr<const Variant> FVariant;
};

struct TVecRow {
  int64_t Id;
  std::vector<TCell> Cells;
};

struct TVecColumn {
  String Name;
  TFieldType DataType;
  int Size = 0;
  TFieldAttributes Attributes = {};
  std::vector<TVecColumn> Children = {};
};

class TVecDataSet : public TDataSet {
  QX_COMPONENT_CLASS(TVecDataSet, TDataSet)
 public:
  struct TRecInfo {
    int64_t Id;
    TBookmarkFlag Flag;
    std::vector<TCell>* Cells;
  };

  explicit TVecDataSet(TComponent* AOwner = nullptr) : TDataSet(AOwner) {}
  ~TVecDataSet() override {
    Destroying();
    Close();
  }

  // -- The source
  std::vector<TVecColumn> Columns;
  std::vector<TVecRow> Rows;
  int64_t NextId = 1;
  TVecRow& AddRow(std::vector<TCell> ACells) { return Rows.emplace_back(TVecRow{NextId++, std::move(ACells)}); }
  // Rows with the first column 1..ACount (and ids 1..ACount on a fresh dataset).
  void FillRows(int ACount) {
    for (int i = 1; i <= ACount; ++i) AddRow({i});
  }
  int IndexOfId(int64_t AId) const {
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Rows[i].Id == AId) return static_cast<int>(i);
    return -1;
  }
  void AddColumn(const String& AName, TFieldType AType, int ASize = 0, TFieldAttributes AAttributes = {},
                 std::vector<TVecColumn> AChildren = {}) {
    CheckInactive();
    Columns.push_back({AName, AType, ASize, AAttributes, std::move(AChildren)});
    GetFieldDefs()->SetUpdated(false);
  }
  // The rows of nested datasets, by the key a dataset column's cell holds.
  std::map<int32_t, std::vector<TVecRow>> NestedRows;

  // -- Persistent fields
  // An integer field over a new column of its own.
  TIntegerField* AddField(const String& AName, bool ARequired = false) {
    auto* field = AddPersistent<TIntegerField>(AName);
    field->SetRequired(ARequired);
    AddColumn(AName, TFieldType::ftInteger);  // only once the field joined: a refused field changes no layout
    return field;
  }
  // A field of class T owned by the dataset; a data field needs a column of its name.
  template <class T>
  T* AddPersistent(const String& AName, TFieldKind AKind = TFieldKind::fkData) {
    auto* field = new T(this);
    try {
      field->SetFieldName(AName);
      field->SetFieldKind(AKind);
      field->SetDataSet(this);
    } catch (...) {
      delete field;
      throw;
    }
    return field;
  }

  // -- Switches of the scripted descendant
  bool AsyncOpen = false;
  bool FailInternalOpen = false;
  bool ReadOnlyDataSet = false;
  int FailEdits = 0, FailPosts = 0, FailDeletes = 0;  // the next n calls raise EDatabaseError
  int FailWrites = 0;                                  // the next n field writes raise
  std::vector<String> AggregateResets;                 // fields ResetAggField was called for
  int InternalOpenCalls = 0, InternalCloseCalls = 0, InitFieldDefsCalls = 0;

  // -- Access for tests
  using TDataSet::GetActiveRecord;
  using TDataSet::InitFieldDefsFromFields;
  using TDataSet::RecordDataChanged;
  using TDataSet::OpenCursorComplete;
  using TDataSet::RestoreState;
  using TDataSet::SetBookmarkSize;
  using TDataSet::SetTempState;
  // The descendant's own way to report a failed asynchronous open.
  void FailAsyncOpen() {
    SetState(TDataSetState::dsInactive);
    CloseCursor();
  }
  int64_t ActiveId() const {
    TRecordBuffer b = ActiveBuffer();
    return b ? Info(b)->Id : 0;
  }

  // A master followed through a master link; a circular chain is refused.
  void SetMasterSource(TDataSource* ASource) {
    if (ASource && IsLinkedTo(ASource)) DatabaseError(SCircularDataLink, this);
    FMasterSource = ASource;
  }
  TDataSource* GetDataSource() const override { return FMasterSource; }

  int GetRecNo() const override {
    int i = ActiveBuffer() ? IndexOfId(Info(ActiveBuffer())->Id) : -1;
    return i < 0 ? -1 : i + 1;
  }
  void SetRecNo(int AValue) override {
    CheckBrowseMode();
    if (AValue < 1 || AValue > static_cast<int>(Rows.size())) return;
    DoBeforeScroll();
    FPos = AValue - 1;
    FPosId = Rows[static_cast<size_t>(FPos)].Id;
    Resync({TResyncModeItem::rmCenter});
    DoAfterScroll();
  }
  int GetRecordCount() const override { return static_cast<int>(Rows.size()); }
  bool IsSequenced() const override { return true; }
  bool GetCanModify() const override { return !ReadOnlyDataSet; }

  bool BookmarkValid(const TBookmark& ABookmark) override {
    return ABookmark.size() == sizeof(int64_t) && IndexOfId(BookmarkId(ABookmark.data())) >= 0;
  }
  int CompareBookmarks(const TBookmark& A, const TBookmark& B) override {
    if (A.empty() || B.empty()) return TDataSet::CompareBookmarks(A, B);
    int a = IndexOfId(BookmarkId(A.data())), b = IndexOfId(BookmarkId(B.data()));
    return a < b ? -1 : a > b ? 1 : 0;
  }

  bool GetFieldData(TField* AField, void* ABuffer, size_t ACapacity) override {
    if (AField->GetFieldNo() <= 0) return TDataSet::GetFieldData(AField, ABuffer, ACapacity);
    const TCell* cell = CellOf(AField);
    if (!cell || cell->IsNull()) return false;
    if (ABuffer && AField->GetDataType() == TFieldType::ftVariant)
      *static_cast<Variant*>(ABuffer) = cell->AsVariant();
    else if (ABuffer)
      std::memcpy(ABuffer, cell->Bytes().data(), std::min(ACapacity, cell->Bytes().size()));
    return true;
  }
  void SetFieldData(TField* AField, const void* ABuffer, size_t ASize) override {
    TDataSet::SetFieldData(AField, ABuffer, ASize);  // the state check; calculated fields are done
    if (AField->GetFieldNo() <= 0) return;
    TDataSetState state = GetState();
    if (AField->GetReadOnly() && state != TDataSetState::dsCalcFields)
      DatabaseErrorFmt(SFieldReadOnly, {AField->GetDisplayName()}, this);
    Inject(FailWrites);
    AField->Validate(ABuffer, ASize);
    TCell value;
    if (ABuffer && AField->GetDataType() == TFieldType::ftVariant)
      value = TCell::Var(*static_cast<const Variant*>(ABuffer));
    else if (ABuffer)
      value = TCell::Raw(ABuffer, ASize);
    *const_cast<TCell*>(CellOf(AField)) = value;
    if (state != TDataSetState::dsCalcFields && state != TDataSetState::dsFilter && state != TDataSetState::dsNewValue)
      DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(AField));
  }

  // The number of rows, for every active aggregate field.
  Variant GetAggregateValue(TField* AField) override {
    auto* field = dynamic_cast<TAggregateField*>(AField);
    return field && field->GetActive() ? Variant(static_cast<int32_t>(Rows.size())) : Variant::Null();
  }
  void ResetAggField(TField* AField) override { AggregateResets.push_back(AField->GetFieldName()); }

  // The parameters of a pretended command: a non-empty list replaces them, and the dataset closes.
  TParams* PSGetParams() override { return &FParams; }
  void PSSetParams(TParams* AParams) override {
    if (AParams && AParams->GetCount() > 0) FParams.Assign(AParams);
    Close();
  }

  // A nested dataset shows the rows of its parent's current record from the first one.
  void DataEvent(TDataEvent AEvent, intptr_t AInfo) override {
    if (AEvent == TDataEvent::deParentScroll) {
      LoadNestedRows();
      First();
    }
    TDataSet::DataEvent(AEvent, AInfo);
  }

  // A linear search over the rows, comparing the data fields' values.
  Variant Lookup(const String& AKeyFields, const Variant& AKeyValues, const String& AResultFields) override {
    std::vector<TField*> keys;
    GetFieldList(keys, AKeyFields);
    for (TVecRow& row : Rows) {
      FForceCells = &row.Cells;
      bool match = true;
      for (size_t i = 0; i < keys.size() && match; ++i) {
        Variant key = VarIsArray(AKeyValues) ? VarArrayGet(AKeyValues, static_cast<int>(i)) : AKeyValues;
        match = !key.IsNull() && VarSameValue(keys[i]->GetValue(), key);
      }
      Variant result = match ? GetFieldValues(AResultFields) : Variant::Null();
      FForceCells = nullptr;
      if (match) return result;
    }
    return Variant::Null();
  }

 protected:
  void OpenCursor(bool AInfoQuery) override {
    if (!AInfoQuery && AsyncOpen) {
      SetState(TDataSetState::dsOpening);
      return;
    }
    TDataSet::OpenCursor(AInfoQuery);
  }
  void InternalOpen() override {
    ++InternalOpenCalls;
    if (FailInternalOpen) DatabaseError(u"open failed", this);
    FCursorOpen = true;
    LoadNestedRows();
    GetFieldDefs()->Update();
    if (GetDefaultFields()) CreateFields();
    BindFields(true);
    FPos = -1;
    FPosId = 0;
    SetBookmarkSize(sizeof(int64_t));
  }
  void InternalClose() override {
    ++InternalCloseCalls;
    BindFields(false);
    if (GetDefaultFields()) DestroyFields();
    FCursorOpen = false;
  }
  bool IsCursorOpen() const override { return FCursorOpen; }
  void InternalInitFieldDefs() override {
    ++InitFieldDefsCalls;
    if (TVecDataSet* parent = Parent()) Columns = parent->ColumnOf(GetDataSetField())->Children;
    GetFieldDefs()->Clear();
    FCellCount = 0;
    AddDefs(GetFieldDefs(), Columns, FCellCount);
  }
  bool GetBlobData(TField* AField, const uint8_t*& AData, size_t& ASize) override {
    const TCell* cell = CellOf(AField);
    if (!cell || cell->IsNull()) return false;
    AData = cell->Bytes().data();
    ASize = cell->Bytes().size();
    return true;
  }
  size_t GetRecordSize() const override { return sizeof(TRecInfo); }
  TRecordBuffer AllocRecordBuffer() override {
    TRecordBuffer buffer = TDataSet::AllocRecordBuffer();
    Info(buffer)->Cells = new std::vector<TCell>();
    return buffer;
  }
  void FreeRecordBuffer(TRecordBuffer& ABuffer) override {
    delete Info(ABuffer)->Cells;
    TDataSet::FreeRecordBuffer(ABuffer);
  }
  // Keys are edited on the active record.
  TRecordBuffer GetStateBuffer() const override {
    return GetState() == TDataSetState::dsSetKey ? ActiveBuffer() : TDataSet::GetStateBuffer();
  }

  TGetResult GetRecord(TRecordBuffer ABuffer, TGetMode AGetMode, bool) override {
    bool onRow = Resolve();
    int n = static_cast<int>(Rows.size());
    switch (AGetMode) {
      case TGetMode::gmCurrent:
        if (!onRow) return TGetResult::grError;
        break;
      case TGetMode::gmNext:
        FPos = onRow ? FPos + 1 : std::max(FPos, 0);
        if (FPos >= n) {
          FPos = n;
          FPosId = 0;
          return TGetResult::grEOF;
        }
        break;
      case TGetMode::gmPrior:
        FPos = std::min(FPos, n) - 1;
        if (FPos < 0) {
          FPos = -1;
          FPosId = 0;
          return TGetResult::grBOF;
        }
        break;
    }
    const TVecRow& row = Rows[static_cast<size_t>(FPos)];
    FPosId = row.Id;
    TRecInfo* info = Info(ABuffer);
    info->Id = row.Id;
    info->Flag = TBookmarkFlag::bfCurrent;
    *info->Cells = row.Cells;
    info->Cells->resize(static_cast<size_t>(FCellCount));
    GetCalcFields(ABuffer);
    return TGetResult::grOK;
  }
  void InternalInitRecord(TRecordBuffer ABuffer) override {
    Info(ABuffer)->Id = 0;
    Info(ABuffer)->Cells->assign(static_cast<size_t>(FCellCount), TCell());
  }
  void InternalFirst() override {
    FPos = -1;
    FPosId = 0;
  }
  void InternalLast() override {
    FPos = static_cast<int>(Rows.size());
    FPosId = 0;
  }
  void GetBookmarkData(TRecordBuffer ABuffer, uint8_t* AData) const override {
    std::memcpy(AData, &Info(ABuffer)->Id, sizeof(int64_t));
  }
  void SetBookmarkData(TRecordBuffer ABuffer, const uint8_t* AData) override {
    std::memcpy(&Info(ABuffer)->Id, AData, sizeof(int64_t));
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer ABuffer) const override { return Info(ABuffer)->Flag; }
  void SetBookmarkFlag(TRecordBuffer ABuffer, TBookmarkFlag AValue) override { Info(ABuffer)->Flag = AValue; }
  void InternalGotoBookmark(const uint8_t* ABookmark) override {
    int i = IndexOfId(BookmarkId(ABookmark));
    if (i < 0) DatabaseError(SRecordNotFound, this);
    FPos = i;
    FPosId = Rows[static_cast<size_t>(i)].Id;
  }
  void InternalEdit() override { Inject(FailEdits); }
  void InternalPost() override {
    Inject(FailPosts);
    TDataSet::InternalPost();
    if (GetState() == TDataSetState::dsInsert) {
      InternalAddRecord(ActiveBuffer(), GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfEOF);
      return;
    }
    Rows[static_cast<size_t>(IndexOfId(Info(ActiveBuffer())->Id))].Cells = *Info(ActiveBuffer())->Cells;
  }
  void InternalAddRecord(TRecordBuffer ABuffer, bool AAppend) override {
    int at = static_cast<int>(Rows.size());
    if (!AAppend && Info(ABuffer)->Flag == TBookmarkFlag::bfInserted) at = std::max(IndexOfId(Info(ABuffer)->Id), 0);
    if (!AAppend && Info(ABuffer)->Flag == TBookmarkFlag::bfBOF) at = 0;
    Rows.insert(Rows.begin() + at, TVecRow{NextId++, *Info(ABuffer)->Cells});
    FPos = at;
    FPosId = Rows[static_cast<size_t>(at)].Id;
  }
  void InternalDelete() override {
    Inject(FailDeletes);
    Rows.erase(Rows.begin() + IndexOfId(Info(ActiveBuffer())->Id));
    FPosId = 0;  // the cursor now stands between the neighbours
  }

 private:
  TDataSource* FMasterSource = nullptr;
  TParams FParams;
  int FCellCount = 0;  // columns with the parts of structured and array columns
  bool FCursorOpen = false;
  int FPos = -1;
  int64_t FPosId = 0;
  std::vector<TCell>* FForceCells = nullptr;  // the row a lookup reads

  static TRecInfo* Info(TRecordBuffer ABuffer) { return reinterpret_cast<TRecInfo*>(ABuffer); }
  // Definitions numbered through the parts of structured and array columns; a dataset column's
  // children are numbered for the nested dataset.
  static void AddDefs(TFieldDefs* ADefs, const std::vector<TVecColumn>& AColumns, int& ALastNo) {
    for (const TVecColumn& c : AColumns) {
      TFieldDef* def = ADefs->Add(c.Name, c.DataType, c.Size);
      def->SetAttributes(c.Attributes);
      def->SetFieldNo(++ALastNo);
      int nestedNo = 0;
      if (!c.Children.empty())
        AddDefs(def->GetChildDefs(), c.Children, c.DataType == TFieldType::ftDataSet ? nestedNo : ALastNo);
    }
  }
  TVecDataSet* Parent() const {
    return GetDataSetField() ? dynamic_cast<TVecDataSet*>(GetDataSetField()->GetDataSet()) : nullptr;
  }
  const TVecColumn* ColumnOf(const TField* AField) const {
    for (const TVecColumn& c : Columns)
      if (AnsiSameText(c.Name, AField->GetFieldName())) return &c;
    DatabaseErrorFmt(SFieldNotFound, {AField->GetFieldName()}, this);
  }
  void LoadNestedRows() {
    TVecDataSet* parent = Parent();
    if (!parent) return;
    Rows.clear();
    const TCell* key = parent->GetActive() ? parent->CellOf(GetDataSetField()) : nullptr;
    if (key && !key->IsNull()) {
      auto it = parent->NestedRows.find(ReadNative<int32_t>(key->Bytes().data()));
      if (it != parent->NestedRows.end()) Rows = it->second;
    }
  }
  static int64_t BookmarkId(const uint8_t* AData) {
    int64_t id;
    std::memcpy(&id, AData, sizeof id);
    return id;
  }
  // Puts the cursor back on its row when the row moved; false when it stands on none.
  bool Resolve() {
    if (FPosId == 0) return false;
    int i = IndexOfId(FPosId);
    if (i < 0) {
      FPosId = 0;
      return false;
    }
    FPos = i;
    return true;
  }
  // The cells the state reads and writes.
  std::vector<TCell>* StateCells() const {
    if (FForceCells) return FForceCells;
    TDataSetState state = GetState();
    if (state == TDataSetState::dsOldValue || state == TDataSetState::dsCurValue) {
      TRecordBuffer b = ActiveBuffer();
      int i = b && Info(b)->Flag == TBookmarkFlag::bfCurrent ? IndexOfId(Info(b)->Id) : -1;
      return i < 0 ? nullptr : const_cast<std::vector<TCell>*>(&Rows[static_cast<size_t>(i)].Cells);
    }
    TRecordBuffer b = GetStateBuffer();
    return b ? Info(b)->Cells : nullptr;
  }
  const TCell* CellOf(TField* AField) const {
    std::vector<TCell>* cells = StateCells();
    size_t column = static_cast<size_t>(AField->GetFieldNo() - 1);
    return cells && column < cells->size() ? &(*cells)[column] : nullptr;
  }
  void Inject(int& ACounter) {
    if (ACounter > 0 && ACounter--) DatabaseError(u"injected failure", this);
  }
};

// A data link that writes what it hears into a shared log, prefixed with its name.
class TLogLink : public TDataLink {
 public:
  TLogLink(std::vector<std::string>& ALog, std::string AName) : FLog(ALog), FName(std::move(AName)) {}
  ~TLogLink() override { SetDataSource(nullptr); }
  TField* FocusedField = nullptr;

 protected:
  void ActiveChanged() override { Write(GetActive() ? "active" : "inactive"); }
  void EditingChanged() override { Write(GetEditing() ? "editing" : "browsing"); }
  void CheckBrowseMode() override { Write("check"); }
  void DataSetChanged() override { Write("change"); }
  void DataSetScrolled(int ADistance) override { Write("scroll " + std::to_string(ADistance)); }
  void LayoutChanged() override { Write("layout"); }
  void RecordChanged(TField* AField) override {
    Write(AField ? "field " + Utf8Encode(AField->GetFieldName()) : "record");
  }
  void UpdateData() override { Write("update"); }
  void FocusControl(TField** AField) override {
    FocusedField = *AField;
    *AField = nullptr;
  }

 private:
  std::vector<std::string>& FLog;
  std::string FName;
  void Write(const std::string& AText) { FLog.push_back(FName + ": " + AText); }
};

// The ids of the records a link shows, read by making each the active record in turn.
inline std::vector<int64_t> WindowIds(TDataLink& ALink, TVecDataSet& ADataSet) {
  std::vector<int64_t> ids;
  int active = ALink.GetActiveRecord();
  for (int i = 0; i < ALink.GetRecordCount(); ++i) {
    ALink.SetActiveRecord(i);
    ids.push_back(ADataSet.ActiveId());
  }
  if (ALink.GetRecordCount() > 0) ALink.SetActiveRecord(active);
  return ids;
}

}  // namespace Quonix::Testing
