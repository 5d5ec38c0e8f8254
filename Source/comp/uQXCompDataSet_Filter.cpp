// TQXDataSet: filters. The filter text and the filter handler are one filter mechanism of the
// filter view, the change states shown a row-state mechanism and an error mechanism (see
// CreateFilterView); the setters rebuild the view chain. Expressions compiled for callers.
#include "uQXCompDataSet.h"

namespace Quonix {

namespace {
using DS = TDataSetState;
using enum TQXDataSetFlag;
}

// =============================================================================================
// Filter settings

void TQXDataSet::FilterSettingChanged() {
  try {
    DoFilteringUpdated(true);
  } catch (...) {
    // A filter that cannot be built is switched off: the chain is made again without it, so the
    // dataset keeps showing its rows.
    TDataSet::SetFiltered(false);
    try {
      DoFilteringUpdated(true);
    } catch (...) {
    }
    throw;
  }
}

void TQXDataSet::SetFiltered(bool AValue) {
  if (AValue == GetFiltered()) return;
  TDataSet::SetFiltered(AValue);
  if (GetActive()) FilterSettingChanged();
}

void TQXDataSet::SetFilterText(const String& AValue) {
  if (AValue == GetFilter()) return;
  TDataSet::SetFilterText(AValue);
  if (GetActive() && GetFiltered()) FilterSettingChanged();
}

void TQXDataSet::SetFilterOptions(TFilterOptions AValue) {
  if (AValue == GetFilterOptions()) return;
  TDataSet::SetFilterOptions(AValue);
  if (GetActive() && GetFiltered()) FilterSettingChanged();
}

void TQXDataSet::SetOnFilterRecord(const TFilterRecordEvent& AValue) {
  // Handlers cannot be compared: only switching between none and one changes the chain.
  const bool changed = static_cast<bool>(AValue) != static_cast<bool>(GetOnFilterRecord());
  TDataSet::SetOnFilterRecord(AValue);
  if (GetActive() && GetFiltered()) {
    if (changed)
      FilterSettingChanged();
    else if (FFilterView)
      DoFilteringUpdated(true);
  }
}

void TQXDataSet::SetFilterChanges(TQXUpdateRecordTypes AValue) {
  if (AValue == FFilterChanges) return;
  CheckCachedUpdatesMode();
  FFilterChanges = AValue;
  if (GetActive()) DoFilteringUpdated(true);
}

void TQXDataSet::DoFilteringUpdated(bool AResync) {
  if (!GetActive()) return;
  CheckBrowseMode();
  UpdateCursorPos();
  TQXDatSRow* row = GetCurrentRow();
  CreateFilterView();
  RelinkViews();
  FRecordIndex = row ? FSourceView->IndexOf(row, TQXDatSRowVersion::rvDefault, -1) : -1;
  if (AResync) {
    FFlags.Include(dfLockNoBMK);
    try {
      Resync({});
    } catch (...) {
      FFlags.Exclude(dfLockNoBMK);
      throw;
    }
    FFlags.Exclude(dfLockNoBMK);
  }
}

// =============================================================================================
// The filter handler

bool TQXDataSet::DoFilterRow(TQXDatSMechFilter*, TQXDatSRow* ARow, TQXDatSRowVersion) {
  const TFilterRecordEvent& handler = GetOnFilterRecord();
  if (!handler || FBufferSize == 0 || GetFields()->GetCount() == 0) return true;
  bool accept = true;
  const DS saved = SetTempState(DS::dsFilter);
  // A handler may run while another row is presented (a handler of an update request): that
  // presentation waits, untouched, until this row has been filtered.
  TRecordBuffer presented = std::exchange(FForceRecBuffer, nullptr);
  try {
    BeginForceRow(ARow, false, true);
    try {
      handler(this, accept);
    } catch (...) {
      // Shown, not raised: the row's acceptance is what the handler left.
      try {
        InternalHandleException();
      } catch (...) {
      }
    }
    EndForceRow();
  } catch (...) {
    EndForceRow();
    FForceRecBuffer = presented;
    RestoreState(saved);
    throw;
  }
  FForceRecBuffer = presented;
  RestoreState(saved);
  return accept;
}

// =============================================================================================
// Expressions for callers

IPtr<IQXStanExpressionEvaluator> TQXDataSet::CreateExpression(const String& AExpression,
                                                              TQXExpressionOptions AOptions) {
  CheckTable();
  IPtr<IQXStanExpressionParser> parser;
  QXCreateInterface(parser);
  IPtr<IQXStanExpressionDataSource> source = MakeIntf<TQXDatSTableExpressionDS, IQXStanExpressionDataSource>(FTable);
  IPtr<IQXStanExpressionEvaluator> evaluator =
      parser->Prepare(source.Get(), AExpression, AOptions, TQXParserOptions{TQXParserOption::poDefaultExpr}, String());
  evaluator->GetDataSource()->SetPosition(GetCurrentRow());
  return evaluator;
}

}  // namespace Quonix
