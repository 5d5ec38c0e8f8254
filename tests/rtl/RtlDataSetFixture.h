// A dataset over a vector of rows of 32-bit integer columns, for the tests of the dataset engine.
// Tests change Rows behind the dataset's back to play a source whose rows vanish or appear.
//
// Record buffer (the base layout): [TRecInfo][per column: null flag byte, int32][calculated area].
// A bookmark is the row id (8 bytes); ids stay valid across deletions of other rows. The cursor is
// a row position plus the id it stands on; when that row vanishes, the cursor stands between its
// neighbours (gmCurrent fails, gmNext gives the row that slid into its place).
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "RtlConsts.h"
#include "RtlDBSource.h"
#include "RtlDataSet.h"
#include "RtlString.h"

namespace Quonix::Testing {

using TCell = std::optional<int32_t>;

struct TVecRow {
  int64_t Id;
  std::vector<TCell> Cells;
};

class TVecDataSet;

// A 32-bit integer field; a negative column makes it a calculated field at that offset of the
// calculated area (-1 - offset).
class TVecField : public TField {
 public:
  TVecField(TVecDataSet* ADataSet, const String& AName, int AColumn);
  int Column() const { return FColumn; }
  Variant GetAsVariant() const override {
    int32_t v;
    return GetData(&v, sizeof v) ? Variant(v) : Variant::Null();
  }

 protected:
  void SetVarValue(const Variant& AValue) override {
    if (AValue.IsNull()) {
      SetData(nullptr, 0);
      return;
    }
    int32_t v = AValue.AsInteger();
    SetData(&v, sizeof v);
  }

 private:
  int FColumn;
};

class TVecDataSet : public TDataSet {
 public:
  struct TRecInfo {
    int64_t Id;
    TBookmarkFlag Flag;
  };
  static constexpr size_t C_CellSize = 1 + sizeof(int32_t);

  explicit TVecDataSet(TComponent* AOwner = nullptr) : TDataSet(AOwner) {}
  ~TVecDataSet() override {
    Destroying();
    Close();
  }

  // -- The source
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

  // -- Fields
  TVecField* AddField(const String& AName, bool ARequired = false) {
    auto* field = new TVecField(this, AName, static_cast<int>(FDataColumns));
    ++FDataColumns;  // only once the field joined: a refused field changes no layout
    field->SetRequired(ARequired);
    return field;
  }
  TVecField* AddCalcField(const String& AName, size_t AOffset) {
    return new TVecField(this, AName, -1 - static_cast<int>(AOffset));
  }

  // -- Switches of the scripted descendant
  bool AsyncOpen = false;
  bool FailInternalOpen = false;
  bool ReadOnlyDataSet = false;
  int FailEdits = 0, FailPosts = 0, FailDeletes = 0;  // the next n calls raise EDatabaseError
  int InternalOpenCalls = 0, InternalCloseCalls = 0, InitFieldDefsCalls = 0;

  // -- Access for tests
  using TDataSet::GetActiveRecord;
  using TDataSet::OpenCursorComplete;
  using TDataSet::RestoreState;
  using TDataSet::SetBookmarkSize;
  using TDataSet::SetCalcFieldsSize;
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
    uint8_t* cell = Cell(AField);
    if (!cell || !cell[0]) return false;
    if (ABuffer) std::memcpy(ABuffer, cell + 1, std::min(ACapacity, sizeof(int32_t)));
    return true;
  }
  void SetFieldData(TField* AField, const void* ABuffer, size_t ASize) override {
    TDataSet::SetFieldData(AField, ABuffer, ASize);
    bool calculating = GetState() == TDataSetState::dsCalcFields;
    if (AField->GetReadOnly() && !calculating) DatabaseErrorFmt(SFieldReadOnly, {AField->GetDisplayName()}, this);
    uint8_t* cell = Cell(AField);
    cell[0] = ABuffer != nullptr;
    std::memset(cell + 1, 0, sizeof(int32_t));
    if (ABuffer) std::memcpy(cell + 1, ABuffer, std::min(ASize, sizeof(int32_t)));
    if (!calculating) DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(AField));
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
    FPos = -1;
    FPosId = 0;
    SetBookmarkSize(sizeof(int64_t));
  }
  void InternalClose() override { ++InternalCloseCalls; }
  void InternalInitFieldDefs() override { ++InitFieldDefsCalls; }
  size_t GetRecordSize() const override { return sizeof(TRecInfo) + FDataColumns * C_CellSize; }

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
    *Info(ABuffer) = {row.Id, TBookmarkFlag::bfCurrent};
    for (size_t c = 0; c < FDataColumns; ++c) {
      uint8_t* cell = ABuffer + sizeof(TRecInfo) + c * C_CellSize;
      TCell v = c < row.Cells.size() ? row.Cells[c] : TCell();
      cell[0] = v.has_value();
      int32_t raw = v.value_or(0);
      std::memcpy(cell + 1, &raw, sizeof raw);
    }
    GetCalcFields(ABuffer);
    return TGetResult::grOK;
  }
  void InternalInitRecord(TRecordBuffer ABuffer) override { std::memset(ABuffer, 0, GetRecordSize()); }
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
    Rows[static_cast<size_t>(IndexOfId(Info(ActiveBuffer())->Id))].Cells = CellsOf(ActiveBuffer());
  }
  void InternalAddRecord(TRecordBuffer ABuffer, bool AAppend) override {
    int at = static_cast<int>(Rows.size());
    if (!AAppend && Info(ABuffer)->Flag == TBookmarkFlag::bfInserted) at = std::max(IndexOfId(Info(ABuffer)->Id), 0);
    if (!AAppend && Info(ABuffer)->Flag == TBookmarkFlag::bfBOF) at = 0;
    Rows.insert(Rows.begin() + at, TVecRow{NextId++, CellsOf(ABuffer)});
    FPos = at;
    FPosId = Rows[static_cast<size_t>(at)].Id;
  }
  void InternalDelete() override {
    Inject(FailDeletes);
    Rows.erase(Rows.begin() + IndexOfId(Info(ActiveBuffer())->Id));
    FPosId = 0;  // the cursor now stands between the neighbours
  }

 private:
  size_t FDataColumns = 0;
  TDataSource* FMasterSource = nullptr;
  int FPos = -1;
  int64_t FPosId = 0;

  static TRecInfo* Info(TRecordBuffer ABuffer) { return reinterpret_cast<TRecInfo*>(ABuffer); }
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
  TRecordBuffer StateBuffer() const {
    switch (GetState()) {
      case TDataSetState::dsCalcFields:
        return CalcBuffer();
      case TDataSetState::dsFilter:
        return TempBuffer();
      default:
        return ActiveBuffer();
    }
  }
  uint8_t* Cell(TField* AField) const {
    TRecordBuffer b = StateBuffer();
    if (!b) return nullptr;
    int column = static_cast<TVecField*>(AField)->Column();
    if (column < 0) return b + GetRecordSize() + static_cast<size_t>(-1 - column);
    return b + sizeof(TRecInfo) + static_cast<size_t>(column) * C_CellSize;
  }
  std::vector<TCell> CellsOf(TRecordBuffer ABuffer) const {
    std::vector<TCell> cells;
    for (size_t c = 0; c < FDataColumns; ++c) {
      const uint8_t* cell = ABuffer + sizeof(TRecInfo) + c * C_CellSize;
      int32_t v;
      std::memcpy(&v, cell + 1, sizeof v);
      cells.push_back(cell[0] ? TCell(v) : TCell());
    }
    return cells;
  }
  void Inject(int& ACounter) {
    if (ACounter > 0 && ACounter--) DatabaseError(u"injected failure", this);
  }
};

inline TVecField::TVecField(TVecDataSet* ADataSet, const String& AName, int AColumn)
    : TField(ADataSet), FColumn(AColumn) {
  SetFieldName(AName);
  SetDataType(TFieldType::ftInteger);
  SetFieldKind(AColumn < 0 ? TFieldKind::fkCalculated : TFieldKind::fkData);
  SetFieldNo(AColumn < 0 ? 0 : AColumn + 1);
  SetDataSet(ADataSet);
}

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
