// A dataset over local tables for the tests: its own option container (silent, so no wait
// cursor is asked for), an optional manager, and a scripted source: packets of rows, purges,
// row fills, failures, an asynchronous source.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "RtlString.h"
#include "uQXCompDataSet.h"
#include "uQXStanError.h"

namespace Quonix::Testing {

class TTestDataSet : public TQXDataSet {
  QX_COMPONENT_CLASS(TTestDataSet, TQXDataSet)
 public:
  explicit TTestDataSet(TComponent* AOwner = nullptr) : TQXDataSet(AOwner) {
    FOptions = IPtr<IQXStanOptions>(new TQXOptionsContainer(this, TQXFetchOptions::StaticClass(),
                                                            TQXBottomUpdateOptions::StaticClass(),
                                                            TQXBottomResourceOptions::StaticClass(), nullptr));
    GetResourceOptions()->SetSilentMode(true);
  }
  ~TTestDataSet() override {
    Destroying();
    Close();
  }

  IQXStanOptions* GetOptionsIntf() override { return FOptions.Get(); }
  void SetOptionsIntf(IQXStanOptions* AValue) override { FOptions = IPtr<IQXStanOptions>(AValue); }
  TQXDatSManager* DoGetDatSManager() override { return Manager; }

  // Scripted source. OnFetch, when set, answers every table fetch; otherwise the rows of
  // SourceRows come in packets of PacketSize (0: all at once), all that are left when all are
  // asked for. FailFetch runs before each table fetch (raising fails it). A purge takes up to
  // PurgeCount rows from the front of the view (fetching down) or its end, out of the table.
  std::function<void(bool ABlocked, bool AInfoQuery)> OnOpenSource;
  std::function<int(TQXDatSTable*)> OnFetch;
  std::function<void(int ATimes)> OnExecute;
  std::function<bool(TQXDatSRow*, int, TQXPhysFillRowOptions)> OnFetchRow;
  std::function<void()> FailFetch;
  std::function<void(TDataEvent, intptr_t)> OnDataEvent;
  std::vector<TQXVariantArray> SourceRows;
  size_t NextSourceRow = 0;
  int PacketSize = 0;
  int PurgeCount = 0;
  // Answered by DoIsSourceAsync when set (else the options decide).
  std::optional<bool> AsyncSource;
  bool SourceOpen = false;
  int Closes = 0;
  int Fetches = 0;     // table fetches
  int RowFetches = 0;  // row fills
  int Purged = 0;

  void DoOpenSource(bool ABlocked, bool AInfoQuery, bool AStructQuery) override {
    if (OnOpenSource) OnOpenSource(ABlocked, AInfoQuery);
    SourceOpen = true;
  }
  bool DoIsSourceOpen() override { return SourceOpen; }
  bool DoIsSourceAsync() override { return AsyncSource ? *AsyncSource : TQXDataSet::DoIsSourceAsync(); }
  int DoFetch(TQXDatSTable* ATable, bool AAll, TQXFetchDirection ADirection) override {
    ++Fetches;
    if (FailFetch) FailFetch();
    if (OnFetch) return OnFetch(ATable);
    size_t n = SourceRows.size() - NextSourceRow;
    if (!AAll && PacketSize > 0) n = std::min(n, static_cast<size_t>(PacketSize));
    Loading(ATable, [&] {
      for (size_t i = 0; i < n; ++i) ATable->GetRows()->Add(SourceRows[NextSourceRow++]);
    });
    return static_cast<int>(n);
  }
  bool DoFetch(TQXDatSRow* ARow, int AColumn, TQXPhysFillRowOptions AOptions) override {
    ++RowFetches;
    return OnFetchRow && OnFetchRow(ARow, AColumn, AOptions);
  }
  int DoPurge(TQXDatSView* AView, TQXFetchDirection ADirection) override {
    int n = 0;
    Loading(AView->GetTable(), [&] {
      while (n < PurgeCount && AView->GetRows()->GetCount() > 0) {
        TQXDatSRowListBase* shown = AView->GetRows();
        TQXDatSRow* row = shown->GetItemsI(ADirection == TQXFetchDirection::fdDown ? 0 : shown->GetCount() - 1);
        FreeRow(row);
        ++n;
      }
    });
    Purged += n;
    return n;
  }
  void DataEvent(TDataEvent AEvent, intptr_t AInfo) override {
    if (OnDataEvent) OnDataEvent(AEvent, AInfo);
    TQXDataSet::DataEvent(AEvent, AInfo);
  }
  // Runs AStep in the table's fetching mode, as a real source loads and purges its rows: the
  // table tells no data callback.
  template <class F>
  static void Loading(TQXDatSTable* ATable, F AStep) {
    TQXDatSLoadState load;
    ATable->BeginLoadData(load, TQXDatSHandleMode::lmFetching);
    try {
      AStep();
    } catch (...) {
      ATable->EndLoadData(load);
      throw;
    }
    ATable->EndLoadData(load);
  }
  // Stores a value into a row of the table as a source's row fill does: inside a refreshing load,
  // one edit, a formerly unchanged row left unchanged.
  static void FillRow(TQXDatSRow* ARow, int AColumn, const Variant& AValue) {
    TQXDatSLoadState load;
    TQXDatSTable* table = ARow->GetTable();
    table->BeginLoadData(load, TQXDatSHandleMode::lmRefreshing);
    const bool unchanged = ARow->GetRowState() == TQXDatSRowState::rsUnchanged;
    try {
      ARow->BeginEdit();
      ARow->SetData(AColumn, AValue);
      ARow->EndEdit();
      if (unchanged) ARow->AcceptChanges();
    } catch (...) {
      table->EndLoadData(load);
      throw;
    }
    table->EndLoadData(load);
  }
  // Deletes a row of a table for good: it is freed.
  static void FreeRow(TQXDatSRow* ARow) {
    ARow->Delete();
    if (ARow->GetRowState() == TQXDatSRowState::rsDeleted) ARow->AcceptChanges();
  }
  // Source rows of one integer each, 1 .. ACount.
  void ScriptNumbers(int ACount, int APacketSize) {
    SourceRows.clear();
    for (int i = 1; i <= ACount; ++i) SourceRows.push_back(TQXVariantArray{Variant(i)});
    NextSourceRow = 0;
    PacketSize = APacketSize;
  }
  // Scripted posting: OnRequest, when set, sees every update request the update options let
  // through, before the base handles it (raising fails the request as a source would).
  std::function<void(TQXActionRequest, TQXUpdateRowOptions)> OnRequest;
  std::vector<TQXActionRequest> Requests;  // those OnRequest saw
  void DoProcessUpdateRequest(TQXActionRequest ARequest, TQXUpdateRowOptions AOptions) override {
    if (OnRequest && GetUpdateOptions()->CheckRequest(ARequest, AOptions, GetCachedUpdates())) {
      Requests.push_back(ARequest);
      OnRequest(ARequest, AOptions);
    }
    TQXDataSet::DoProcessUpdateRequest(ARequest, AOptions);
  }
  void DoExecuteSource(int ATimes, int AOffset) override {
    if (OnExecute) OnExecute(ATimes);
  }
  void DoCloseSource() override {
    ++Closes;
    SourceOpen = false;
    TQXDataSet::DoCloseSource();
  }

  // The protected completions, for the scripted asynchronous source.
  using TQXDataSet::CheckAsyncOpenComplete;
  using TQXDataSet::UpdateStatus;
  using TQXDataSet::GetRowIndex;
  using TQXDataSet::InternalFetchRows;
  using TQXDataSet::ReleaseBase;
  using TQXDataSet::DefineProperties;

  TQXDatSManager* Manager = nullptr;

 private:
  IPtr<IQXStanOptions> FOptions;
};

// Collects the errors shown through the application's handler while it lives.
struct TShownErrors {
  std::vector<String> Messages;
  TApplicationExceptionHandler Previous;
  TShownErrors() {
    Previous = SetApplicationExceptionHandler([this](const Exception& E) { Messages.push_back(E.GetMessage()); });
  }
  ~TShownErrors() { SetApplicationExceptionHandler(Previous); }
  TShownErrors(const TShownErrors&) = delete;
  TShownErrors& operator=(const TShownErrors&) = delete;
};

// The library code of an exception raised by AAction; 0 when it raises none, -1 for one that is
// not a library error.
inline int CodeOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EQXException& E) {
    return E.GetQXCode();
  } catch (...) {
    return -1;
  }
  return 0;
}

inline String MessageOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const Exception& E) {
    return E.GetMessage();
  }
  return String();
}

// A table of the given columns, counted (the caller holds one reference).
inline TQXDatSTable* NewTable(const String& AName,
                              std::initializer_list<std::pair<const char16_t*, TQXDataType>> AColumns) {
  auto* table = new TQXDatSTable(AName);
  table->CountRef(1);
  for (const auto& [name, type] : AColumns) {
    TQXDatSColumn* col = table->GetColumns()->Add(name, type);
    if (type == TQXDataType::dtAnsiString || type == TQXDataType::dtWideString ||
        type == TQXDataType::dtByteString)
      col->SetSize(20);
  }
  return table;
}

// Releases a counted table at the end of a scope.
struct TTableRef {
  TQXDatSTable* Table;
  explicit TTableRef(TQXDatSTable* ATable) : Table(ATable) {}
  ~TTableRef() { Table->RemRef(); }
  TTableRef(const TTableRef&) = delete;
  TTableRef& operator=(const TTableRef&) = delete;
  TQXDatSTable* operator->() const { return Table; }
};

}  // namespace Quonix::Testing
