// References to a dataset's local data (Data, FilteredData, Delta, SetData) and cloned cursors:
// reset and kept settings, changes seen through both, bookmarks across them.
#include <gtest/gtest.h>

#include "uQXCompDataSet_Storage_fixture.h"

namespace Quonix::Testing {
namespace {

// Five rows, then in cached mode: 2 modified, 3 deleted, 6 inserted.
struct TChanged : TStoredDataSet {
  TChanged() {
    Fill(5);
    DS.SetCachedUpdates(true);
    DS.Locate(u"ID", Variant(2), {});
    DS.Edit();
    F(u"Name")->SetAsString(u"two");
    DS.Post();
    DS.Locate(u"ID", Variant(3), {});
    DS.Delete();
    AppendRow(6);
  }
};

String ViewIDs(TQXDatSView* AView) {
  String out;
  for (int i = 0; i < AView->GetRows()->GetCount(); ++i) {
    if (!out.empty()) out += u",";
    out += IntToStr(AView->GetRows()->GetItemsI(i)->GetData(0).AsInteger());
  }
  return out;
}

TEST(CompDataSetReferences, DataFilteredDataAndDeltaShowTheirRows) {
  TChanged t;
  t.DS.SetFilter(u"ID > 1");
  t.DS.SetFiltered(true);
  IPtr<IQXDataSetReference> data = t.DS.GetData();
  IPtr<IQXDataSetReference> filtered = t.DS.GetFilteredData();
  IPtr<IQXDataSetReference> delta = t.DS.GetDelta();
  EXPECT_EQ(ViewIDs(data->GetDataView()), u"1,2,4,5,6");
  EXPECT_EQ(ViewIDs(filtered->GetDataView()), u"2,4,5,6");
  EXPECT_EQ(ViewIDs(delta->GetDataView()), u"2,3,6") << "exactly the changed rows";
  TMemoryStream stream;
  t.DS.SaveToStream(&stream, TQXStorageFormat::sfXML);
  EXPECT_NE(StreamBytes(stream).find("<ViewList/>"), std::string::npos) << "the reference's view is not stored";
  // The references stay usable after the dataset lets its table go.
  t.DS.AttachTable(nullptr, nullptr);
  EXPECT_EQ(ViewIDs(delta->GetDataView()), u"2,3,6");
  EXPECT_EQ(ViewIDs(data->GetDataView()), u"1,2,4,5,6");
  TStoredDataSet closed;
  closed.Define();
  EXPECT_ANY_THROW(closed.DS.GetData()) << "browse mode is checked";
}

// SetData copies the referenced rows with their states: changes switch cached updates on and
// can be undone in the copy; unchanged data leaves cached updates as they were.
TEST(CompDataSetReferences, SetDataCopiesRowsWithTheirStates) {
  TChanged t;
  TStoredDataSet copy(u"Copy");
  copy.DS.SetData(t.DS.GetData().Get());
  ASSERT_TRUE(copy.DS.GetActive());
  EXPECT_TRUE(copy.DS.GetCachedUpdates());
  EXPECT_EQ(copy.Rows(), u"1,2*,4,5,6+");
  EXPECT_NE(copy.DS.GetTable(), t.DS.GetTable());
  ASSERT_TRUE(copy.DS.Locate(u"ID", Variant(2), {}));
  copy.DS.RevertRecord();
  EXPECT_EQ(copy.F(u"Name")->GetAsString(), u"n2") << "the original version came along";

  TStoredDataSet plain;
  plain.Fill(2);
  TStoredDataSet other(u"Other");
  other.DS.SetData(plain.DS.GetFilteredData().Get());
  EXPECT_FALSE(other.DS.GetCachedUpdates());
  EXPECT_EQ(other.Rows(), u"1,2");

  TStoredDataSet unchanged(u"Unchanged");
  unchanged.DS.SetData(nullptr);
  EXPECT_FALSE(unchanged.DS.GetActive());
  EXPECT_ANY_THROW(other.DS.SetData(plain.DS.GetData().Get())) << "the dataset must be inactive";
}

// =============================================================================================
// Cloned cursors

// A source sorted by Name descending, filtered to ID > 1, with an aggregate.
struct TSortedSource : TStoredDataSet {
  TSortedSource() {
    Fill(4);
    DS.SetIndexFieldNames(u"Name:D");
    DS.SetFilter(u"ID > 1");
    DS.SetFiltered(true);
  }
};

TEST(CompDataSetClone, ResetShowsAllRowsUnsortedAndUnfiltered) {
  TSortedSource src;
  ASSERT_EQ(src.Rows(), u"4,3,2");
  TTestDataSet clone;
  clone.SetFilter(u"ID = 1");
  clone.SetFiltered(true);
  clone.GetFetchOptions()->SetRowsetSize(7);
  clone.CloneCursor(&src.DS, true, false);
  EXPECT_EQ(clone.GetTable(), src.DS.GetTable());
  EXPECT_EQ(clone.GetCloneSource(), &src.DS);
  String ids;
  for (clone.First(); !clone.GetEOF(); clone.Next()) ids += clone.FieldByName(u"ID")->GetAsString();
  EXPECT_EQ(ids, u"1234");
  EXPECT_FALSE(clone.GetFiltered());
  EXPECT_TRUE(clone.GetIndexFieldNames().empty());
  EXPECT_NE(clone.GetFetchOptions()->GetRowsetSize(), 7) << "option sets back at their defaults";
  clone.Close();
  EXPECT_EQ(clone.GetCloneSource(), nullptr);
}

// Without reset the source's settings come along; with keep-settings the clone's own stay.
TEST(CompDataSetClone, SettingsFollowOrStay) {
  struct TCase {
    const char* Label;
    bool Keep;
    const char16_t* Rows;
  } cases[] = {{"copied", false, u"4,3,2"}, {"kept", true, u"1"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TSortedSource src;
    TTestDataSet clone;
    clone.SetFilter(u"ID = 1");
    clone.SetFiltered(true);
    clone.CloneCursor(&src.DS, false, c.Keep);
    String ids;
    for (clone.First(); !clone.GetEOF(); clone.Next()) {
      if (!ids.empty()) ids += u",";
      ids += clone.FieldByName(u"ID")->GetAsString();
    }
    EXPECT_EQ(ids, c.Rows);
  }
}

// A change posted through either dataset is seen in the other; bookmarks and GotoCurrent work
// across them.
TEST(CompDataSetClone, ChangesAndPositionsAreShared) {
  TStoredDataSet src;
  src.Fill(3);
  TTestDataSet clone;
  clone.CloneCursor(&src.DS, true, false);
  clone.Last();
  clone.Edit();
  clone.FieldByName(u"Name")->SetAsString(u"from clone");
  clone.Post();
  ASSERT_TRUE(src.DS.Locate(u"ID", Variant(3), {}));
  EXPECT_EQ(src.F(u"Name")->GetAsString(), u"from clone");
  src.AppendRow(4);
  EXPECT_EQ(clone.GetRecordCount(), 4);
  ASSERT_TRUE(clone.Locate(u"ID", Variant(4), {}));
  EXPECT_EQ(clone.FieldByName(u"Name")->GetAsString(), u"n4");
  src.DS.Locate(u"ID", Variant(1), {});
  src.DS.Delete();
  EXPECT_EQ(clone.GetRecordCount(), 3);

  src.DS.Locate(u"ID", Variant(2), {});
  const TBookmark mark = src.DS.GetBookmark();
  clone.GotoBookmark(mark);
  EXPECT_EQ(clone.FieldByName(u"ID")->GetAsInteger(), 2);
  src.DS.Last();
  clone.GotoCurrent(&src.DS);
  EXPECT_EQ(clone.FieldByName(u"ID")->GetAsInteger(), 4);
}

}  // namespace
}  // namespace Quonix::Testing
