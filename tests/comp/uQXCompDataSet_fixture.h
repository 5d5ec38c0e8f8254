// A dataset over local tables for the tests: its own option container (silent, so no wait
// cursor is asked for), an optional manager, and source hooks the tests script.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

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

  IPtr<IQXStanOptions> GetOptionsIntf() override { return FOptions; }
  void SetOptionsIntf(IQXStanOptions* AValue) override { FOptions = IPtr<IQXStanOptions>(AValue); }
  TQXDatSManager* DoGetDatSManager() override { return Manager; }

  // Scripted source.
  std::function<void(bool ABlocked, bool AInfoQuery)> OnOpenSource;
  std::function<int(TQXDatSTable*)> OnFetch;
  std::function<void(int ATimes)> OnExecute;
  std::function<bool(TQXDatSRow*, int, TQXPhysFillRowOptions)> OnFetchRow;
  bool SourceOpen = false;
  int Closes = 0;

  void DoOpenSource(bool ABlocked, bool AInfoQuery, bool AStructQuery) override {
    if (OnOpenSource) OnOpenSource(ABlocked, AInfoQuery);
    SourceOpen = true;
  }
  bool DoIsSourceOpen() override { return SourceOpen; }
  int DoFetch(TQXDatSTable* ATable, bool AAll, TQXFetchDirection ADirection) override {
    return OnFetch ? OnFetch(ATable) : 0;
  }
  bool DoFetch(TQXDatSRow* ARow, int AColumn, TQXPhysFillRowOptions AOptions) override {
    return OnFetchRow && OnFetchRow(ARow, AColumn, AOptions);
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
  using TQXDataSet::ReleaseBase;

  TQXDatSManager* Manager = nullptr;

 private:
  IPtr<IQXStanOptions> FOptions;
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
