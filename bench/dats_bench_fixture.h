// What the local data engine's benches share: 1,000,000 keys of an int32 (1..1000, so many ties)
// and a wide text (8 to 24 letters), a table of them, and the plain C++ anchor's ordering rule.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "uQXDatSManager.h"

namespace QuonixBench {

using namespace Quonix;

constexpr int CRows = 1000000;

struct TKey {
  int32_t Int;
  std::u16string Text;
};

inline const std::vector<TKey>& Keys() {
  static const std::vector<TKey> keys = [] {
    std::mt19937 random(2026);
    std::vector<TKey> result(CRows);
    for (TKey& key : result) {
      key.Int = static_cast<int32_t>(1 + random() % 1000);
      key.Text.resize(8 + random() % 17);
      for (char16_t& c : key.Text) c = static_cast<char16_t>((random() % 2 ? u'a' : u'A') + random() % 26);
    }
    return result;
  }();
  return keys;
}

// A table "Sorted" (I int32, W wide string) of the first ACount keys, in the given locale.
inline std::unique_ptr<TQXDatSTable> MakeTable(uint32_t ALocale, size_t ACount) {
  auto table = std::make_unique<TQXDatSTable>(u"Sorted");
  table->GetColumns()->Add(u"I", TQXDataType::dtInt32);
  table->GetColumns()->Add(u"W", TQXDataType::dtWideString)->SetSize(24);
  table->SetLocale(ALocale);
  TQXDatSLoadState load;
  table->BeginLoadData(load, TQXDatSHandleMode::lmHavyFetching);
  for (size_t i = 0; i < ACount; ++i) {
    const TKey& key = Keys()[i];
    TQXDatSRow* row = table->NewRow(false);
    row->SetData(0, &key.Int, 4);
    row->SetData(1, key.Text.data(), static_cast<uint32_t>(key.Text.size()));
    table->GetRows()->Add(row);
  }
  table->EndLoadData(load);
  return table;
}

// The anchor's rule: the integer, then the text by code units or by the collation routine.
inline bool KeyLess(uint32_t ALocale, const TKey& A, const TKey& B) {
  if (A.Int != B.Int) return A.Int < B.Int;
  if (ALocale == 0) return A.Text < B.Text;
  return QXCompareWideStr(A.Text.data(), B.Text.data(), static_cast<int>(A.Text.size()),
                          static_cast<int>(B.Text.size()), ALocale, false, false, false) < 0;
}

// The anchor: std::sort of a vector of the keys by KeyLess; each iteration starts from the same
// unsorted order, restored untimed.
inline void BM_VectorStructSort(benchmark::State& AState) {
  const auto locale = static_cast<uint32_t>(AState.range(0));
  const auto count = static_cast<size_t>(AState.range(1));
  const auto less = [locale](const TKey& A, const TKey& B) { return KeyLess(locale, A, B); };
  std::vector<TKey> keys;
  for (auto _ : AState) {
    AState.PauseTiming();
    keys.assign(Keys().begin(), Keys().begin() + static_cast<ptrdiff_t>(count));
    AState.ResumeTiming();
    std::sort(keys.begin(), keys.end(), less);
    benchmark::DoNotOptimize(keys.data());
  }
  AState.SetItemsProcessed(AState.iterations() * static_cast<int64_t>(count));
}

}  // namespace QuonixBench
