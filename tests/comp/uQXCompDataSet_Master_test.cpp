// Master and detail: a detail following its master's fields through a range on its index, circular
// links refused, delayed scroll (a burst delivered once, disabled scroll, synchronizing), and a
// pending delivery never reaching a freed or closed detail.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "RtlDBSource.h"
#include "RtlThread.h"
#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {
namespace {

using DT = TQXDataType;

// A detail counting how often it followed its master.
class TDetail : public TTestDataSet {
 public:
  int Follows = 0;
  void CheckMasterRange() override {
    ++Follows;
    TTestDataSet::CheckMasterRange();
  }
};

// Masters 1, 2, 3 (and 4, without details); details (MID, N): 1 a, 1 b, 2 c, 3 d, 3 e, 3 f,
// linked by ID over the detail's index on MID.
struct TLinked {
  TTableRef MasterTable{NewTable(u"M", {{u"ID", DT::dtInt32}})};
  TTableRef DetailTable{NewTable(u"D", {{u"MID", DT::dtInt32}, {u"N", DT::dtWideString}})};
  TTestDataSet Master;
  TDataSource Source;
  std::unique_ptr<TDetail> Detail = std::make_unique<TDetail>();
  explicit TLinked(int ADelay = 0) {
    for (int id = 1; id <= 4; ++id) MasterTable->GetRows()->Add(TQXVariantArray{Variant(id)});
    const std::pair<int, const char16_t*> rows[] = {{3, u"d"}, {1, u"a"}, {2, u"c"}, {1, u"b"}, {3, u"e"}, {3, u"f"}};
    for (const auto& [mid, n] : rows) DetailTable->GetRows()->Add(TQXVariantArray{Variant(mid), Variant(String(n))});
    MasterTable->AcceptChanges();
    DetailTable->AcceptChanges();
    Master.AttachTable(MasterTable.Table, nullptr);
    Source.SetDataSet(&Master);
    Detail->AttachTable(DetailTable.Table, nullptr);
    Detail->GetFetchOptions()->SetDetailDelay(ADelay);
    Detail->SetIndexFieldNames(u"MID;N");
    Detail->SetMasterSource(&Source);
    Detail->SetMasterFields(u"ID");
    Master.Open();
    Detail->Open();
  }
  String Shown() {
    String s;
    for (Detail->First(); !Detail->GetEOF(); Detail->Next()) s += Detail->FieldByName(u"N")->GetAsString();
    return s;
  }
};

// Pumps the main thread's queue until ADone holds, 30 s at most.
bool PumpUntil(const std::function<bool()>& ADone) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ADone()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    CheckSynchronize(10);
  }
  return true;
}

// The main thread pumps its queue while it lives (the delayed scroll is delivered there).
struct TPumping {
  bool Previous = GetMainThreadPump();
  TPumping() { SetMainThreadPump(true); }
  ~TPumping() {
    while (CheckSynchronize(0)) {}
    SetMainThreadPump(Previous);
  }
};

// Each master record shows its own details, through a range of the local rows (nothing is
// fetched); a master without details shows none; a master key edited in place moves the detail.
TEST(CompDataSetMaster, FollowsTheMasterThroughARange) {
  TLinked l;
  const int fetches = l.Detail->Fetches;  // the open's
  EXPECT_EQ(l.Shown(), u"ab");
  l.Master.Next();
  EXPECT_EQ(l.Shown(), u"c");
  l.Master.Last();
  EXPECT_EQ(l.Shown(), u"");
  l.Master.Prior();
  EXPECT_EQ(l.Shown(), u"def");
  EXPECT_EQ(l.Detail->Fetches, fetches);
  EXPECT_EQ(l.DetailTable->GetRows()->GetCount(), 6);

  l.Master.First();
  l.Master.Edit();
  l.Master.FieldByName(u"ID")->SetAsInteger(2);
  EXPECT_EQ(l.Shown(), u"c");
  l.Master.Cancel();
  EXPECT_EQ(l.Shown(), u"ab");

  // Unlinked, the detail shows every row again.
  l.Detail->SetMasterSource(nullptr);
  EXPECT_EQ(l.Shown(), u"abcdef");
}

// A source leading back to the dataset is refused (204), directly or through a chain.
TEST(CompDataSetMaster, CircularLinksAreRefused) {
  TLinked l;
  TDataSource detailSource;
  detailSource.SetDataSet(l.Detail.get());
  EXPECT_EQ(CodeOf([&] { l.Master.SetMasterSource(&detailSource); }), 204);
  EXPECT_EQ(CodeOf([&] { l.Detail->SetMasterSource(&detailSource); }), 204);
  EXPECT_EQ(l.Master.GetMasterSource(), nullptr);
  EXPECT_EQ(l.Detail->GetMasterSource(), &l.Source);

  // A nested dataset follows its parent's field, never a master source (203).
  TTestDataSet parent, nested;
  auto* lines = new TDataSetField(&parent);
  lines->SetFieldName(u"Lines");
  lines->SetDataSet(&parent);
  nested.SetDataSetField(lines);
  EXPECT_EQ(CodeOf([&] { nested.SetMasterSource(&l.Source); }), 203);
  EXPECT_EQ(nested.GetMasterSource(), nullptr);
  nested.SetDataSetField(nullptr);
}

// With a delay, a burst of master scrolls is remembered, not delivered; synchronizing delivers
// the last one once; disabled scroll remembers too and delivers once when enabled again; the
// timer delivers by itself after the delay.
TEST(CompDataSetMaster, DelayedScrollDeliversABurstOnce) {
  TPumping pumping;
  {
    TLinked l(60000);
    l.Detail->Follows = 0;
    l.Master.Next();
    l.Master.Next();
    l.Master.Prior();
    EXPECT_EQ(l.Detail->Follows, 0);
    EXPECT_TRUE(l.Detail->GetMasterLink()->GetSyncPending());
    l.Detail->GetMasterLink()->Synchronize();
    EXPECT_EQ(l.Detail->Follows, 1);
    EXPECT_EQ(l.Shown(), u"c");
    l.Detail->GetMasterLink()->Synchronize();
    EXPECT_EQ(l.Detail->Follows, 1);
  }
  {
    TLinked l;
    l.Detail->Follows = 0;
    l.Detail->GetMasterLink()->DisableScroll();
    l.Detail->GetMasterLink()->DisableScroll();
    l.Master.Next();
    l.Master.Next();
    l.Detail->GetMasterLink()->EnableScroll();
    EXPECT_EQ(l.Detail->Follows, 0);
    l.Detail->GetMasterLink()->EnableScroll();
    EXPECT_EQ(l.Detail->Follows, 1);
    EXPECT_EQ(l.Shown(), u"def");
    EXPECT_FALSE(l.Detail->GetMasterLink()->GetSyncPending());
  }
  {
    // A program that pumps no queue: the detail follows at once, whatever the delay.
    SetMainThreadPump(false);
    TLinked l(60000);
    l.Detail->Follows = 0;
    l.Master.Next();
    EXPECT_EQ(l.Detail->Follows, 1);
    EXPECT_EQ(l.Shown(), u"c");
    SetMainThreadPump(true);
  }
  {
    TLinked l(20);
    l.Detail->Follows = 0;
    l.Master.Next();
    EXPECT_TRUE(PumpUntil([&] { return l.Detail->Follows > 0; }));
    EXPECT_EQ(l.Shown(), u"c");
    EXPECT_FALSE(l.Detail->GetMasterLink()->GetSyncPending());
  }
}

// A delivery pending (on the timer, or already queued for the main thread) when the detail, its
// master or the master's source goes, or the detail closes, never runs on what is gone.
TEST(CompDataSetMaster, APendingScrollNeverReachesAFreedDetail) {
  TPumping pumping;
  struct TCase {
    const char* Label;
    bool LetTimerFire;
    std::function<void(TLinked&)> Drop;
  } cases[] = {
      {"free the detail", false, [](TLinked& l) { l.Detail.reset(); }},
      {"free the detail, queued", true, [](TLinked& l) { l.Detail.reset(); }},
      {"close the detail, queued", true, [](TLinked& l) { l.Detail->Close(); }},
      {"free the master's source, queued", true, [](TLinked& l) { l.Source.SetDataSet(nullptr); }},
      {"close the master", false, [](TLinked& l) { l.Master.Close(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TLinked l(5);
    l.Detail->Follows = 0;
    l.Master.Next();
    if (c.LetTimerFire) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c.Drop(l);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) CheckSynchronize(10);
    if (l.Detail) {
      EXPECT_EQ(l.Detail->Follows, 0);
    }
  }
}

}  // namespace
}  // namespace Quonix::Testing
