// Copying datasets (structure, appending, editing and refreshing by key, from a dataset of this
// library and from a plain host dataset), batches, and the provider-support operations.
#include <gtest/gtest.h>

#include "../rtl/RtlDataSetFixture.h"
#include "uQXCompDataSet_Storage_fixture.h"

namespace Quonix::Testing {
namespace {

using CO = TQXCopyDataSetOption;

// A source of three rows whose ID is its key.
struct TKeyedSource : TStoredDataSet {
  TKeyedSource() {
    Fill(3);
    // CopyDataSet without coRestart starts at the source's current row, so the cursor is put back
    // on ID 1 here for the tests that copy right after construction.
    DS.First();
    // Marking ID as the key is what lets coEdit, coRefresh and PSUpdateRecord find the matching
    // row in the other dataset.
    F(u"ID")->SetProviderFlags({TProviderFlag::pfInKey, TProviderFlag::pfInUpdate, TProviderFlag::pfInWhere});
  }
  // Ends on the first row, not on the renamed one. A caller that needs the renamed row as the
  // current record has to locate it again.
  void Rename(int AID, const String& AName) {
    DS.Locate(u"ID", Variant(AID), {});
    DS.Edit();
    F(u"Name")->SetAsString(AName);
    DS.Post();
    DS.First();
  }
};

// Walks the dataset itself, so the cursor is left at the end. Check a kept position before calling
// this.
String Names(TStoredDataSet& AData) {
  String out;
  for (AData.DS.First(); !AData.DS.GetEOF(); AData.DS.Next()) {
    if (!out.empty()) out += u",";
    out += AData.F(u"Name")->GetAsString();
  }
  return out;
}

// The structure with its rows, appending twice, editing by key (with and without appending
// what is not found), refreshing by key without change records.
TEST(CompDataSetCopy, StructureAppendEditAndRefresh) {
  TKeyedSource src;
  TStoredDataSet dst(u"Copy");
  dst.DS.CopyDataSet(&src.DS, {CO::coStructure, CO::coAppend});
  ASSERT_TRUE(dst.DS.GetActive());
  EXPECT_EQ(src.F(u"ID")->GetAsInteger(), 1) << "the source is back where it was";
  EXPECT_EQ(dst.DS.GetFieldCount(), 4);
  EXPECT_EQ(dst.F(u"Name")->GetSize(), 20);
  EXPECT_TRUE(dst.F(u"ID")->GetProviderFlags().Contains(TProviderFlag::pfInKey));
  EXPECT_EQ(Names(dst), u"n1,n2,n3");
  EXPECT_EQ(dst.F(u"Notes")->GetAsString(), u"memo 3") << "blobs copied";

  // From ID 2 without coRestart, rows 2 and 3 are appended. The next copy has coRestart and takes
  // rows 1 to 3 although the same position was set.
  src.DS.Locate(u"ID", Variant(2), {});
  dst.DS.CopyDataSet(&src.DS, {CO::coAppend});
  EXPECT_EQ(Names(dst), u"n1,n2,n3,n2,n3") << "from the source's position";
  dst.DS.CopyDataSet(&src.DS, {CO::coAppend, CO::coRestart});
  EXPECT_EQ(Names(dst), u"n1,n2,n3,n2,n3,n1,n2,n3") << "appending again adds the rows again";

  TStoredDataSet keyed(u"Keyed");
  keyed.DS.CopyDataSet(&src.DS, {CO::coStructure, CO::coAppend, CO::coRestart});
  // Gives the source one row that differs from its counterpart in the copy and one, ID 4, that has
  // no counterpart. The two copies below treat the latter differently: coEdit alone skips it,
  // coEdit with coAppend adds it as n4.
  src.Rename(2, u"two");
  src.AppendRow(4);
  keyed.DS.CopyDataSet(&src.DS, {CO::coEdit, CO::coRestart});
  EXPECT_EQ(Names(keyed), u"n1,two,n3") << "edit by key only: the new row is skipped";
  src.Rename(3, u"three");
  keyed.DS.CopyDataSet(&src.DS, {CO::coEdit, CO::coAppend, CO::coRestart});
  EXPECT_EQ(Names(keyed), u"n1,two,three,n4");

  // Switched on only now, so that the rows posted by the earlier copies are not counted as changes
  // below.
  keyed.DS.SetCachedUpdates(true);
  src.Rename(1, u"one");
  keyed.DS.CopyDataSet(&src.DS, {CO::coRefresh, CO::coRestart});
  EXPECT_EQ(Names(keyed), u"one,two,three,n4");
  EXPECT_EQ(keyed.DS.ChangeCount(), 0) << "a refresh makes no change records";
  src.Rename(1, u"uno");
  keyed.DS.CopyDataSet(&src.DS, {CO::coEdit, CO::coRestart});
  // Just the name of ID 1 differs at this point, yet the count is 4: each row found by its key is
  // edited and posted, whether its values differ or not.
  EXPECT_EQ(keyed.DS.ChangeCount(), 4) << "an edit in cached mode does, for every row found";
}

// Here the source is the host library's own kind of dataset, so structure, rows and key flags have
// to come through the general field interface.
TEST(CompDataSetCopy, FromAPlainHostDataSet) {
  TVecDataSet src;
  src.AddColumn(u"ID", TFieldType::ftInteger);
  src.AddColumn(u"Name", TFieldType::ftString, 10);
  src.AddRow({TCell(1), TCell::Text("a")});
  src.AddRow({TCell(2), TCell::Text("b")});
  src.Open();
  src.FieldByName(u"ID")->SetProviderFlags({TProviderFlag::pfInKey});
  TStoredDataSet dst(u"Copy");
  dst.DS.CopyDataSet(&src, {CO::coStructure, CO::coAppend});
  EXPECT_EQ(Names(dst), u"a,b");
  EXPECT_TRUE(dst.F(u"ID")->GetProviderFlags().Contains(TProviderFlag::pfInKey)) << "the provider's key fields";
  // A refresh from a host dataset is an edit by key.
  dst.DS.SetCachedUpdates(true);
  // A pending local change to ID 1 gives the refresh something to overwrite. Without it the names
  // would read a,b even if nothing had been copied.
  dst.DS.Locate(u"ID", Variant(1), {});
  dst.DS.Edit();
  dst.F(u"Name")->SetAsString(u"x");
  dst.DS.Post();
  dst.DS.CopyDataSet(&src, {CO::coRefresh, CO::coRestart});
  EXPECT_EQ(Names(dst), u"a,b");
}

// A copy that fails half-way leaves the controls of both datasets enabled, the source where it
// was, and the batch's settings given back.
TEST(CompDataSetCopy, AFailureRestoresControlsPositionAndSettings) {
  TKeyedSource src;
  TStoredDataSet dst(u"Copy");
  dst.DS.CopyDataSet(&src.DS, {CO::coStructure});
  // These settings are chosen so that a batch left open by the failure would show: silent mode,
  // for example, is off here and on during a batch.
  dst.DS.GetUpdateOptions()->SetCheckRequired(true);
  dst.DS.GetUpdateOptions()->SetRefreshMode(TQXRefreshMode::rmAll);
  dst.DS.GetResourceOptions()->SetSilentMode(false);
  dst.DS.AddIndex(u"ByName", u"Name", u"", {});
  int posts = 0;
  // The first row posts normally and the second post raises 500, so the copy breaks off with one
  // row stored and one still being inserted.
  dst.DS.BeforePost = [&](TDataSet*) {
    if (++posts == 2) throw EQXException(500, u"refused");
  };
  src.DS.Locate(u"ID", Variant(2), {});
  EXPECT_EQ(CodeOf([&] { dst.DS.CopyDataSet(&src.DS, {CO::coAppend, CO::coRestart}); }), 500);
  EXPECT_EQ(src.F(u"ID")->GetAsInteger(), 2);
  EXPECT_FALSE(src.DS.ControlsDisabled());
  EXPECT_FALSE(dst.DS.ControlsDisabled());
  EXPECT_TRUE(dst.DS.GetUpdateOptions()->GetCheckRequired());
  EXPECT_EQ(dst.DS.GetUpdateOptions()->GetRefreshMode(), TQXRefreshMode::rmAll);
  EXPECT_FALSE(dst.DS.GetResourceOptions()->GetSilentMode());
  EXPECT_TRUE(dst.DS.GetIndexesActive());
  EXPECT_TRUE(dst.DS.GetIndexes()->FindIndex(u"ByName")->GetActualActive());
  // The refused record is still in the insert state. Cancelling drops it, which leaves the one row
  // posted before the failure.
  dst.DS.Cancel();
  EXPECT_EQ(dst.DS.GetRecordCount(), 1);
}

// =============================================================================================
// Batches

TEST(CompDataSetBatch, EndBatchGivesEverythingBackAlsoAfterAClose) {
  // The second pass closes the dataset inside the batch, so EndBatch has to give the settings back
  // while the dataset is inactive.
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close);
    TStoredDataSet t;
    t.Fill(2);
    // Aggregates are turned on first so that the batch switching them off, and EndBatch switching
    // them on again, can both be observed.
    t.DS.SetAggregatesActive(true);
    t.DS.GetResourceOptions()->SetSilentMode(false);
    t.DS.BeginBatch(true);
    // This second call does not add a level: the single EndBatch below is enough to enable the
    // controls again.
    t.DS.BeginBatch(false);  // no nesting
    EXPECT_TRUE(t.DS.ControlsDisabled());
    EXPECT_FALSE(t.DS.GetIndexesActive());
    EXPECT_FALSE(t.DS.GetAggregatesActive());
    EXPECT_TRUE(t.DS.GetResourceOptions()->GetSilentMode());
    EXPECT_TRUE(t.DS.GetUpdateOptions()->GetFastUpdates());
    t.AppendRow(3);
    if (close) t.DS.Close();
    t.DS.EndBatch();
    EXPECT_FALSE(t.DS.ControlsDisabled());
    EXPECT_TRUE(t.DS.GetIndexesActive());
    EXPECT_TRUE(t.DS.GetAggregatesActive());
    EXPECT_FALSE(t.DS.GetResourceOptions()->GetSilentMode());
    EXPECT_FALSE(t.DS.GetUpdateOptions()->GetFastUpdates());
    EXPECT_TRUE(t.DS.GetUpdateOptions()->GetCheckRequired());
    if (close) t.DS.Open();
    // The table left load mode: a change through another holder reaches the dataset.
    TQXDatSRow* row = t.DS.GetTable()->GetRows()->GetItemsI(0);
    // The row is edited directly in the table, past the dataset, so the new name can reach the
    // field only if the table passes the change on.
    row->BeginEdit();
    row->SetData(1, Variant(String(u"outside")));
    row->EndEdit();
    t.DS.First();
    EXPECT_EQ(t.F(u"Name")->GetAsString(), u"outside");
    // Two filled rows plus the one appended during the batch. The count also holds in the pass
    // that closed and reopened the dataset.
    EXPECT_EQ(t.DS.GetRecordCount(), 3);
  }
}

// =============================================================================================
// Provider support

TEST(CompDataSetProvider, TableNameAndKeyFields) {
  // Stands in for a dataset whose source can name its table, with the answer set by each case.
  struct TNamed : TTestDataSet {
    String Name;
    String DoGetTableName() override { return Name; }
  };
  struct TCase {
    const char* Label;
    const char16_t* UpdateTable;
    const char16_t* FromSource;
    const char16_t* Answer;
  } cases[] = {
      {"update table name in brackets", u"[Order Lines]", u"Other", u"Order Lines"},
      {"the table's origin", u"", u"", u"Orders"},
  };
  // In the first case three names compete: Order Lines from the update options wins over Other
  // from the source and Orders from the table, and loses its brackets.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TTableRef table(NewTable(u"T", {{u"ID", TQXDataType::dtInt32}}));
    TNamed ds;
    ds.Name = c.FromSource;
    ds.GetUpdateOptions()->SetUpdateTableName(c.UpdateTable);
    table->SetSourceName(u"Orders");
    ds.AttachTable(table.Table, nullptr);
    EXPECT_EQ(ds.PSGetTableName(), c.Answer);
  }
  TNamed source;
  source.Name = u"[Src]";
  EXPECT_EQ(source.PSGetTableName(), u"Src") << "without a table the source names it";

  TStoredDataSet t;
  t.DS.GetUpdateOptions()->SetKeyFields(u"ID;Name");
  EXPECT_EQ(t.DS.PSGetKeyFields(), u"ID;Name") << "without fields, the update options";
  t.Fill(1);
  // The update options still say ID;Name, but once fields exist their flags decide. Clearing those
  // of Name therefore leaves ID alone.
  t.F(u"Name")->SetProviderFlags({});
  EXPECT_EQ(t.DS.PSGetKeyFields(), u"ID") << "with fields, those flagged as keys";
}

// Inserts, modifications and deletions by the delta's key values (its old ones where it has
// them); an inactive dataset is opened for the change and closed again, an active one keeps its
// position.
TEST(CompDataSetProvider, UpdateRecordByKeys) {
  TKeyedSource target;
  TKeyedSource delta;
  // Cached updates make the delta keep the old values of its changed rows, which the search by old
  // key further down depends on.
  delta.DS.SetCachedUpdates(true);
  delta.Rename(2, u"two");
  delta.DS.Locate(u"ID", Variant(2), {});
  // The target stands on a row other than the one being modified, so a cursor left on the changed
  // row would be noticed. The check comes before Names, which moves the cursor.
  target.DS.Locate(u"ID", Variant(3), {});
  EXPECT_TRUE(target.DS.PSUpdateRecord(TUpdateKind::ukModify, &delta.DS));
  EXPECT_EQ(target.F(u"ID")->GetAsInteger(), 3) << "position kept";
  EXPECT_EQ(Names(target), u"n1,two,n3");

  delta.DS.Locate(u"ID", Variant(3), {});
  delta.DS.Edit();
  // The delta row now has the old key 3 and the new key 30. The target still holds 3, so the row
  // is found by the old value and then takes the new one.
  delta.F(u"ID")->SetAsInteger(30);
  delta.DS.Post();
  EXPECT_TRUE(target.DS.PSUpdateRecord(TUpdateKind::ukModify, &delta.DS)) << "found by the old key";
  EXPECT_TRUE(target.DS.Locate(u"ID", Variant(30), {}));

  delta.AppendRow(9);
  EXPECT_TRUE(target.DS.PSUpdateRecord(TUpdateKind::ukInsert, &delta.DS));
  // Uses the same delta record as the insert, so the row with ID 9 comes and goes again and the
  // count returns to 3. Repeating the deletion finds no row and answers false.
  EXPECT_TRUE(target.DS.PSUpdateRecord(TUpdateKind::ukDelete, &delta.DS));
  EXPECT_FALSE(target.DS.PSUpdateRecord(TUpdateKind::ukDelete, &delta.DS)) << "gone: not found";
  EXPECT_EQ(target.DS.GetRecordCount(), 3);

  TStoredDataSet keyless;
  keyless.Fill(1);
  EXPECT_FALSE(keyless.DS.PSUpdateRecord(TUpdateKind::ukModify, &delta.DS)) << "no key fields";

  // The target is closed when the next call comes, so its key is named in the update options too
  // instead of relying on the field flags alone.
  target.DS.GetUpdateOptions()->SetKeyFields(u"ID");
  target.DS.Close();
  delta.DS.Locate(u"ID", Variant(1), {});
  EXPECT_TRUE(target.DS.PSUpdateRecord(TUpdateKind::ukDelete, &delta.DS)) << "opened for the change";
  EXPECT_FALSE(target.DS.GetActive());
}

// The engine's native code 1234 becomes the error code, and the code 77 of the error passed in
// becomes the previous one.
TEST(CompDataSetProvider, UpdateExceptionCarriesTheNativeCode) {
  TTestDataSet ds;
  EQXDBEngineException engine;
  engine.AppendError(1, 1234, u"native failure", u"", TQXCommandExceptionKind::ekOther, -1, -1);
  const EUpdateError prev(u"before", u"", 77, 0, nullptr);
  std::unique_ptr<EUpdateError> error = ds.PSGetUpdateException(engine, &prev);
  EXPECT_EQ(error->GetErrorCode(), 1234);
  EXPECT_EQ(error->GetPreviousError(), 77);
  ASSERT_NE(error->GetOriginalException(), nullptr);
  // The cast succeeds only if the original exception was kept with its own class, not cut down to
  // a base class.
  EXPECT_NE(dynamic_cast<const EQXDBEngineException*>(error->GetOriginalException()), nullptr);
  // An exception that is not from the engine has no native code: the result is 0, not its own code
  // 5. A null previous error is accepted.
  std::unique_ptr<EUpdateError> plain = ds.PSGetUpdateException(EQXException(5, u"x"), nullptr);
  EXPECT_EQ(plain->GetErrorCode(), 0);
}

}  // namespace
}  // namespace Quonix::Testing
