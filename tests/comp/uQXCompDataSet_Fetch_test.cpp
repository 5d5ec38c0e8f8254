// Fetching from a scripted source: packets on demand while scrolling, manual fetching,
// unidirectional mode, the end-of-source flag and the counts, the get-records events with the
// rows presented in force-row mode, bookmarks across fetches, purges and datasets.
#include <gtest/gtest.h>

#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {
namespace {

using DT = TQXDataType;

// A dataset over an empty table of one integer column "N" and a second one "Sq", with ACount
// source rows in packets of APacket.
struct TScripted {
  TTableRef Table{NewTable(u"T", {{u"N", DT::dtInt32}, {u"Sq", DT::dtInt32}})};
  TTestDataSet DS;
  TScripted(int ACount, int APacket) {
    DS.ScriptNumbers(ACount, APacket);
    DS.AttachTable(Table.Table, nullptr);
  }
  int N() { return DS.FieldByName(u"N")->GetAsInteger(); }
  int Rows() { return Table->GetRows()->GetCount(); }
};

TEST(CompDataSetFetch, PacketsComeWhileScrolling) {
  TScripted s(10, 3);
  s.DS.Open();
  EXPECT_EQ(s.Rows(), 3);
  EXPECT_FALSE(s.DS.GetSourceEOF());
  for (int recNo = 1; recNo <= 10; ++recNo) {
    SCOPED_TRACE(recNo);
    EXPECT_EQ(s.N(), recNo);
    EXPECT_EQ(s.DS.GetRecNo(), recNo);
    EXPECT_EQ(s.Rows(), std::min(10, (recNo + 2) / 3 * 3)) << "no packet before it is needed";
    s.DS.Next();
  }
  EXPECT_TRUE(s.DS.GetEOF());
  EXPECT_TRUE(s.DS.GetSourceEOF()) << "the empty packet ended the source";
  EXPECT_EQ(s.DS.Fetches, 5);
  s.DS.Last();
  EXPECT_EQ(s.DS.Fetches, 5) << "nothing is asked once the source ended";
  EXPECT_EQ(s.N(), 10);
}

TEST(CompDataSetFetch, ManualModeStopsAtTheFetchedRows) {
  TScripted s(5, 2);
  s.DS.GetFetchOptions()->SetMode(TQXFetchMode::fmManual);
  s.DS.Open();
  EXPECT_TRUE(s.DS.IsEmpty());
  EXPECT_EQ(s.DS.Fetches, 0);
  EXPECT_EQ(s.DS.GetNextPacket(), 2);
  s.DS.First();
  s.DS.Next();
  EXPECT_EQ(s.N(), 2);
  s.DS.Next();
  EXPECT_TRUE(s.DS.GetEOF()) << "scrolling past the fetched rows does not fetch";
  EXPECT_EQ(s.DS.Fetches, 1);
  EXPECT_EQ(s.DS.GetNextPacket(), 2);
  s.DS.Next();
  EXPECT_EQ(s.N(), 3);
  EXPECT_EQ(s.DS.GetNextPacket(), 1);
  EXPECT_EQ(s.DS.GetNextPacket(), 0);
  EXPECT_TRUE(s.DS.GetSourceEOF());
  EXPECT_EQ(s.DS.GetNextPacket(), 0);
  EXPECT_EQ(s.DS.Fetches, 4) << "an ended source is not asked again";
}

TEST(CompDataSetFetch, UnidirectionalKeepsOnePacketAndCountsOn) {
  TScripted s(7, 3);
  s.DS.GetFetchOptions()->SetUnidirectional(true);
  s.DS.Open();
  std::vector<int> values, recNos;
  for (; !s.DS.GetEOF(); s.DS.Next()) {
    values.push_back(s.N());
    recNos.push_back(s.DS.GetRecNo());
    EXPECT_LE(s.Rows(), 3);
  }
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(recNos, values) << "record numbers go on across packets";
  EXPECT_EQ(s.Rows(), 0) << "the empty last packet emptied the table";
  EXPECT_TRUE(s.DS.IsEmpty()) << "and the buffers";
  s.DS.GetFetchOptions()->SetRecordCountMode(TQXRecordCountMode::cmFetched);
  EXPECT_EQ(s.DS.GetRecordCount(), 7);

  // Whatever needs every row refuses, and moves nothing.
  s.DS.GetFetchOptions()->SetRecordCountMode(TQXRecordCountMode::cmTotal);
  const std::function<void()> needAll[] = {[&] { s.DS.Last(); }, [&] { s.DS.GetRecordCount(); }};
  for (const auto& action : needAll) EXPECT_EQ(CodeOf(action), 211);
  EXPECT_NE(MessageOf(needAll[0]).find(u"unidirectional"), String::npos);
}

TEST(CompDataSetFetch, EndOfSourceAndTheCachedTotal) {
  TScripted s(5, 2);
  s.DS.Open();
  EXPECT_FALSE(s.DS.GetSourceEOF());
  EXPECT_EQ(s.DS.GetRecordCount(), 2) << "the visible rows";
  s.DS.GetFetchOptions()->SetRecordCountMode(TQXRecordCountMode::cmTotal);
  EXPECT_EQ(s.DS.GetRecordCount(), 5) << "the total fetches everything";
  EXPECT_TRUE(s.DS.GetSourceEOF());
  EXPECT_EQ(s.DS.GetRecNo(), 1) << "the cursor stayed";

  // More rows at the source: the cached total stands until fetching starts again.
  s.DS.SourceRows.push_back(TQXVariantArray{Variant(6)});
  EXPECT_EQ(s.DS.GetRecordCount(), 5);
  s.DS.FetchAgain();
  EXPECT_FALSE(s.DS.GetSourceEOF());
  EXPECT_EQ(s.DS.GetRecordCount(), 6);

  // A total asked for at open is computed then.
  s.DS.Close();
  s.Table->Clear();
  s.DS.NextSourceRow = 0;
  s.DS.Open();
  EXPECT_TRUE(s.DS.GetSourceEOF());
  EXPECT_EQ(s.Rows(), 6);
  s.DS.Close();
  EXPECT_TRUE(s.DS.GetSourceEOF()) << "a closed dataset has no source";
  EXPECT_EQ(s.DS.GetRecordCount(), 0);
}

// Nested rows not fetched with their parent come from the source on request, once.
TEST(CompDataSetFetch, DetailsComeOnDemand) {
  auto* manager = new TQXDatSManager();
  manager->CountRef(1);
  struct Release {
    TQXDatSManager* M;
    ~Release() { M->RemRef(); }
  } release{manager};
  TTestDataSet ds;
  ds.SetName(u"Cust");
  ds.Manager = manager;
  ds.GetFieldDefs()->Add(u"ID", TFieldType::ftInteger);
  ds.GetFieldDefs()->Add(u"Items", TFieldType::ftDataSet)->GetChildDefs()->Add(u"Qty", TFieldType::ftInteger);
  ds.CreateDataSet();
  TQXDatSTable* items = manager->GetTables()->TableByName(u"_QX_#Cust#Items");
  const int itemsColumn = ds.GetTable()->GetColumns()->ColumnByName(u"Items")->GetIndex();
  TQXDatSRow* row = ds.GetTable()->NewRow();
  row->SetData(0, Variant(1));
  row->SetFetched(itemsColumn, false);
  ds.GetTable()->GetRows()->Add(row);
  ds.GetTable()->AcceptChanges();
  ds.Resync({});
  ds.First();
  std::vector<std::pair<int, TQXPhysFillRowOptions>> requests;
  ds.OnFetchRow = [&](TQXDatSRow* ARow, int AColumn, TQXPhysFillRowOptions AOptions) {
    requests.emplace_back(AColumn, AOptions);
    TTestDataSet::Loading(items, [&] {
      TQXDatSRow* child = items->NewRow();
      child->SetData(0, Variant(5));
      child->SetParentRow(ARow);
      items->GetRows()->Add(child);
    });
    ARow->SetFetched(itemsColumn, true);
    return true;
  };
  int changes = 0;
  ds.OnDataEvent = [&](TDataEvent AEvent, intptr_t) { changes += AEvent == TDataEvent::deDataSetChange; };
  auto* field = static_cast<TDataSetField*>(ds.FieldByName(u"Items"));
  EXPECT_TRUE(field->GetIsNull());
  ds.FetchDetails(field);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, itemsColumn);
  EXPECT_EQ(requests[0].second, TQXPhysFillRowOptions{TQXPhysFillRowOption::foDetails});
  EXPECT_FALSE(field->GetIsNull());
  EXPECT_GE(changes, 1) << "the shown record changed";
  ds.FetchDetails(field);
  ds.FetchDetails();
  EXPECT_EQ(requests.size(), 1u) << "fetched already";

  // Cleared, they are asked for again; the row stays unchanged.
  ds.ClearDetails();
  EXPECT_FALSE(row->GetFetched(itemsColumn));
  EXPECT_EQ(row->GetRowState(), TQXDatSRowState::rsUnchanged);
  ds.FetchDetails();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].first, -1) << "all details of the row";
}

// A descendant may count the source's rows without fetching them, unless the dataset leaves
// rows out itself: then all are fetched and the shown ones counted.
TEST(CompDataSetFetch, TheTotalIsTheDescendantsUnlessRowsAreLeftOut) {
  struct TCounting : TTestDataSet {
    void UpdateRecordCount() override { TQXDataSet::UpdateRecordCount(); ++Counted; }
    int Counted = 0;
  };
  TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}, {u"Sq", DT::dtInt32}}));
  TCounting ds;
  ds.ScriptNumbers(4, 2);
  ds.AttachTable(table.Table, nullptr);
  ds.Open();
  ds.GetFetchOptions()->SetRecordCountMode(TQXRecordCountMode::cmTotal);
  EXPECT_EQ(ds.GetRecordCount(), 4);
  EXPECT_EQ(ds.Counted, 1);
  ds.FetchAgain();
  ds.SetFilterChanges({TQXUpdateRecordType::rtModified, TQXUpdateRecordType::rtInserted});
  EXPECT_EQ(ds.GetRecordCount(), 0) << "no row is modified or inserted";
  EXPECT_EQ(ds.Counted, 1);
}

TEST(CompDataSetFetch, AFailingFetchPassesOnAndTheRowsStay) {
  TScripted s(6, 2);
  s.DS.Open();
  s.DS.FailFetch = [] { throw EQXException(999, u"fetch failed"); };
  s.DS.Next();
  EXPECT_EQ(CodeOf([&] { s.DS.Next(); }), 999);
  EXPECT_EQ(s.Rows(), 2);
  EXPECT_FALSE(s.DS.GetSourceEOF()) << "a failure is no end of the source";
  s.DS.FailFetch = nullptr;
  s.DS.Next();
  EXPECT_EQ(s.N(), 3);
}

// Each new row is presented to AfterGetRecord as the current record: its fields read and write
// that row. A failing handler is shown and the remaining rows still get the event.
TEST(CompDataSetFetch, AfterGetRecordSeesEachNewRow) {
  TScripted s(5, 3);
  TShownErrors shown;
  std::vector<int> seen;
  int afterGetRecords = 0;
  s.DS.AfterGetRecords = [&](TQXDataSet*) { ++afterGetRecords; };
  s.DS.AfterGetRecord = [&](TQXDataSet* ADataSet) {
    const int n = ADataSet->FieldByName(u"N")->GetAsInteger();
    seen.push_back(n);
    if (n == 2) throw EQXException(998, u"handler failed");
    ADataSet->FieldByName(u"Sq")->SetAsInteger(n * n);
  };
  s.DS.Open();
  s.DS.Last();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(afterGetRecords, 2) << "the packet of the open, then the rest at once";
  ASSERT_EQ(shown.Messages.size(), 1u);
  EXPECT_NE(shown.Messages[0].find(u"handler failed"), String::npos);
  std::vector<Variant> squares;
  for (s.DS.First(); !s.DS.GetEOF(); s.DS.Next()) squares.push_back(s.DS.FieldByName(u"Sq")->GetAsVariant());
  ASSERT_EQ(squares.size(), 5u);
  EXPECT_EQ(squares[0].AsInteger(), 1);
  EXPECT_TRUE(squares[1].IsNull()) << "its handler failed before writing";
  EXPECT_EQ(squares[4].AsInteger(), 25);
  EXPECT_FALSE(s.DS.IsForceRowMode());
}

// An asynchronous source fetches without the wait cursor and reports the packet as a whole: the
// per-row event is not raised for it.
TEST(CompDataSetFetch, AsynchronousSourceReportsThePacketOnly) {
  TScripted s(4, 2);
  s.DS.AsyncSource = false;
  s.DS.Open();
  s.DS.AsyncSource = true;
  int rowEvents = 0, packets = 0;
  s.DS.AfterGetRecord = [&](TQXDataSet*) { ++rowEvents; };
  s.DS.AfterGetRecords = [&](TQXDataSet*) { ++packets; };
  s.DS.BeforeGetRecords = [&](TQXDataSet*) { EXPECT_TRUE(IsMainThread()); };
  EXPECT_EQ(s.DS.GetNextPacket(), 2);
  EXPECT_EQ(packets, 1);
  EXPECT_EQ(rowEvents, 0);
}

// Bookmarks name rows by identifier: they hold across fetches and in a second dataset over the
// same table, and die with their row (freed by a purge, deleted, or cleared away) without the
// freed row being read (the address sanitizer watches).
TEST(CompDataSetFetch, BookmarksFollowTheirRowsOnly) {
  TScripted s(9, 3);
  s.DS.Open();
  s.DS.Next();
  const TBookmark second = s.DS.GetBookmark();
  s.DS.SetRecNo(8);
  const TBookmark eighth = s.DS.GetBookmark();
  ASSERT_TRUE(s.DS.BookmarkValid(second));
  EXPECT_EQ(s.DS.CompareBookmarks(second, eighth), -1);
  EXPECT_EQ(s.DS.CompareBookmarks(eighth, second), 1);
  EXPECT_EQ(s.DS.CompareBookmarks(eighth, eighth), 0);
  EXPECT_EQ(s.DS.CompareBookmarks(TBookmark(), second), 1);
  EXPECT_EQ(s.DS.CompareBookmarks(TBookmark(), TBookmark()), 0);
  s.DS.GotoBookmark(second);
  EXPECT_EQ(s.N(), 2);

  TTestDataSet other;
  other.AttachTable(s.Table.Table, nullptr);
  other.Open();
  other.GotoBookmark(eighth);
  EXPECT_EQ(other.FieldByName(u"N")->GetAsInteger(), 8);

  // A row before it goes: the position hint fails and the row is found by its identifier.
  TTestDataSet::FreeRow(s.Table->GetRows()->GetItemsI(0));
  s.DS.GotoBookmark(eighth);
  EXPECT_EQ(s.N(), 8) << "found though every position moved";

  TTestDataSet::FreeRow(s.Table->GetRows()->GetItemsI(0));  // the second row
  EXPECT_EQ(s.N(), 8) << "a row going before the cursor leaves it on its row";
  EXPECT_FALSE(s.DS.BookmarkValid(second));
  EXPECT_EQ(CodeOf([&] { s.DS.GotoBookmark(second); }), 200);
  EXPECT_EQ(s.DS.CompareBookmarks(second, eighth), 0) << "an invalid row compares as equal";
  EXPECT_EQ(s.N(), 8) << "a failed move leaves the cursor";
}

// A purge takes fetched rows out again: their bookmarks are invalid.
TEST(CompDataSetFetch, PurgedRowsLoseTheirBookmarks) {
  TScripted s(8, 2);
  s.DS.PurgeCount = 1;
  s.DS.Open();
  const TBookmark first = s.DS.GetBookmark();
  s.DS.Next();
  s.DS.Next();  // the next packet comes, the first row goes
  EXPECT_EQ(s.N(), 3);
  EXPECT_EQ(s.DS.Purged, 1);
  EXPECT_EQ(s.Rows(), 3);
  EXPECT_FALSE(s.DS.BookmarkValid(first));
  EXPECT_EQ(CodeOf([&] { s.DS.GotoBookmark(first); }), 200);
  s.DS.Next();
  EXPECT_EQ(s.N(), 4);
}

}  // namespace
}  // namespace Quonix::Testing
