// Scrolling a dataset with Next and reading three values through GetFieldData, against calling the
// same descendant's GetRecord in a plain loop and reading the values from its buffer.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "RtlDataSet.h"

using namespace Quonix;

namespace {

constexpr int kRows = 1'000'000;

class TBenchField : public TField {
 public:
  // AFieldNo is 1-based: GetFieldData subtracts 1 to index Values, so field 2 reads Values[1].
  TBenchField(TDataSet* ADataSet, int AFieldNo) : TField(ADataSet) {
    SetDataType(TFieldType::ftInteger);
    SetFieldNo(AFieldNo);
    SetDataSet(ADataSet);
  }
};

// Rows of three integers; a record buffer holds the row position, the bookmark flag and the values.
class TBenchDataSet : public TDataSet {
 public:
  // Lives in raw record buffers reached by a cast and is filled by plain assignment and memcpy, so
  // it must stay trivially copyable.
  struct TRecord {
    int64_t Pos;
    TBookmarkFlag Flag;
    int32_t Values[3];
  };

  std::vector<std::array<int32_t, 3>> Rows;
  TField* Fields[3];

  TBenchDataSet() {
    Rows.reserve(kRows);
    for (int32_t i = 0; i < kRows; ++i) Rows.push_back({i, i * 2, i * 3});
    for (int i = 0; i < 3; ++i) Fields[i] = new TBenchField(this, i + 1);
  }
  // Closing has to happen here: once this destructor ends, virtual calls from the base no longer
  // reach the overrides below.
  ~TBenchDataSet() override {
    Destroying();
    Close();
  }

  // Returns false when there is no active record. A null ABuffer only asks whether a value exists;
  // otherwise at most four bytes are copied, fewer if ACapacity is smaller.
  bool GetFieldData(TField* AField, void* ABuffer, size_t ACapacity) override {
    TRecordBuffer buffer = ActiveBuffer();
    if (!buffer) return false;
    if (ABuffer)
      std::memcpy(ABuffer, &Record(buffer)->Values[AField->GetFieldNo() - 1], std::min(ACapacity, sizeof(int32_t)));
    return true;
  }

  // Public here: the plain loop calls them directly.
  void InternalFirst() override { FPos = -1; }
  // One past the last row, so the next gmPrior steps back onto it: 1,000,000 becomes 999,999.
  void InternalLast() override { FPos = static_cast<int64_t>(Rows.size()); }
  // FPos runs from -1 (before the first row) to n (after the last). A failed move returns before
  // the buffer is touched, so ABuffer is filled only with grOK.
  TGetResult GetRecord(TRecordBuffer ABuffer, TGetMode AGetMode, bool) override {
    int64_t n = static_cast<int64_t>(Rows.size());
    switch (AGetMode) {
      case TGetMode::gmNext:
        if (FPos + 1 >= n) {
          // Parking at n keeps repeated gmNext calls at grEOF and lets a following gmPrior return
          // the last row.
          FPos = n;
          return TGetResult::grEOF;
        }
        ++FPos;
        break;
      case TGetMode::gmPrior:
        if (FPos <= 0) {
          FPos = -1;
          return TGetResult::grBOF;
        }
        --FPos;
        break;
      case TGetMode::gmCurrent:
        // Neither end position is a row; this check keeps the index into Rows below in range.
        if (FPos < 0 || FPos >= n) return TGetResult::grError;
        break;
    }
    TRecord* record = Record(ABuffer);
    record->Pos = FPos;
    record->Flag = TBookmarkFlag::bfCurrent;
    std::memcpy(record->Values, Rows[static_cast<size_t>(FPos)].data(), sizeof record->Values);
    GetCalcFields(ABuffer);
    return TGetResult::grOK;
  }

 protected:
  size_t GetRecordSize() const override { return sizeof(TRecord); }
  void InternalOpen() override {
    FPos = -1;
    // Must equal the eight bytes that GetBookmarkData writes and InternalGotoBookmark reads.
    SetBookmarkSize(sizeof(int64_t));
  }
  void GetBookmarkData(TRecordBuffer ABuffer, uint8_t* AData) const override {
    std::memcpy(AData, &Record(ABuffer)->Pos, sizeof(int64_t));
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer ABuffer) const override { return Record(ABuffer)->Flag; }
  void SetBookmarkFlag(TRecordBuffer ABuffer, TBookmarkFlag AValue) override { Record(ABuffer)->Flag = AValue; }
  void InternalGotoBookmark(const uint8_t* ABookmark) override { std::memcpy(&FPos, ABookmark, sizeof FPos); }

 private:
  int64_t FPos = -1;
  static TRecord* Record(TRecordBuffer ABuffer) { return reinterpret_cast<TRecord*>(ABuffer); }
};

void BM_NextReadingThreeFields(benchmark::State& state) {
  TBenchDataSet ds;
  ds.Open();
  for (auto _ : state) {
    // Needs 64 bits: each row adds 6 * i, so a full pass sums to 2,999,997,000,000.
    int64_t sum = 0;
    for (ds.First(); !ds.GetEOF(); ds.Next())
      for (TField* field : ds.Fields) {
        int32_t v = 0;
        ds.GetFieldData(field, &v, sizeof v);
        sum += v;
      }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_NextReadingThreeFields_PlainGetRecord(benchmark::State& state) {
  TBenchDataSet ds;
  ds.Open();
  std::vector<uint8_t> buffer(sizeof(TBenchDataSet::TRecord));
  for (auto _ : state) {
    int64_t sum = 0;
    // The previous pass left FPos at the row count; without this reset every later iteration would
    // get grEOF at once and read nothing.
    ds.InternalFirst();
    while (ds.GetRecord(buffer.data(), TGetMode::gmNext, false) == TGetResult::grOK) {
      const auto* record = reinterpret_cast<const TBenchDataSet::TRecord*>(buffer.data());
      for (int32_t v : record->Values) sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_NextReadingThreeFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextReadingThreeFields_PlainGetRecord)->Unit(benchmark::kMillisecond);

}  // namespace
