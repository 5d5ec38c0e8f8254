// The update object's link to its dataset and the dataset's table adapter: attached only while
// there is an adapter, taken from one dataset by another, gone with either side; its commands
// take the dataset's options as their parent.
#include <gtest/gtest.h>

#include "uQXCompClient_fixture.h"

namespace QuonixTest {
namespace {

using AR = TQXActionRequest;
constexpr AR C_Posting[] = {AR::arInsert, AR::arUpdate, AR::arDelete, AR::arLock, AR::arUnlock, AR::arFetchRow};

// Whether every posting slot of the adapter holds the update object's command (AAttached), or
// none does.
void ExpectSlots(TQXCustomTableAdapter& AAdapter, TQXUpdateSQL& AUpdate, bool AAttached) {
  for (AR request : C_Posting) {
    SCOPED_TRACE(StringToUtf8(GetEnumName(request)));
    EXPECT_EQ(AAdapter.GetCommand(request), AAttached ? AUpdate.GetCommand(request) : nullptr);
  }
}

}  // namespace

TEST(CompUpdateSQL, AttachedWhileItsDataSetHasAnAdapter) {
  TCompScope scope;
  TQXMemTable first, second;
  TQXTableAdapter firstAdapter, secondAdapter;
  TQXUpdateSQL update;
  update.SetDataSet(&first);
  EXPECT_EQ(first.GetUpdateObject(), &update);
  ExpectSlots(firstAdapter, update, false);
  first.SetAdapter(&firstAdapter);
  ExpectSlots(firstAdapter, update, true);  // attached when the adapter came

  // Another dataset takes it: the first one's adapter lets the commands go.
  second.SetAdapter(&secondAdapter);
  second.SetUpdateObject(&update);
  EXPECT_EQ(update.GetDataSet(), &second);
  EXPECT_EQ(first.GetUpdateObject(), nullptr);
  ExpectSlots(firstAdapter, update, false);
  ExpectSlots(secondAdapter, update, true);

  // The adapter leaves, or the object does.
  second.SetAdapter(nullptr);
  ExpectSlots(secondAdapter, update, false);
  second.SetAdapter(&secondAdapter);
  ExpectSlots(secondAdapter, update, true);
  update.SetDataSet(nullptr);
  EXPECT_EQ(second.GetUpdateObject(), nullptr);
  ExpectSlots(secondAdapter, update, false);

  // Freed, the object leaves its dataset and the adapter's slots; a freed dataset leaves the
  // object without one.
  {
    TQXUpdateSQL gone;
    gone.SetDataSet(&first);
    ExpectSlots(firstAdapter, gone, true);
  }
  EXPECT_EQ(first.GetUpdateObject(), nullptr);
  for (AR request : C_Posting) EXPECT_EQ(firstAdapter.GetCommand(request), nullptr);
  {
    TQXMemTable short_lived;
    update.SetDataSet(&short_lived);
  }
  EXPECT_EQ(update.GetDataSet(), nullptr);
}

// The commands run one row and take what the dataset did not set from the dataset's options.
TEST(CompUpdateSQL, CommandsTakeTheDataSetsOptions) {
  TCompScope scope;
  TQXMemTable table;
  TQXTableAdapter adapter;
  table.SetAdapter(&adapter);
  table.GetUpdateOptions()->SetUpdateChangedFields(false);
  table.GetResourceOptions()->SetCmdExecMode(TQXStanAsyncMode::amAsync);
  TQXUpdateSQL update;
  update.SetDataSet(&table);
  TQXCustomCommand* cmd = update.GetCommand(AR::arUpdate);
  EXPECT_FALSE(cmd->GetUpdateOptions()->GetUpdateChangedFields()) << "the dataset's value";
  EXPECT_FALSE(cmd->GetUpdateOptions()->GetCheckRequired()) << "the memory table's default";
  EXPECT_EQ(cmd->GetResourceOptions()->GetCmdExecMode(), TQXStanAsyncMode::amBlocking)
      << "a post never runs on its own";
  EXPECT_EQ(cmd->GetFetchOptions()->GetMode(), TQXFetchMode::fmExactRecsMax);
  EXPECT_EQ(cmd->GetFetchOptions()->GetRecsMax(), 1);
  table.GetUpdateOptions()->SetUpdateChangedFields(true);
  EXPECT_TRUE(cmd->GetUpdateOptions()->GetUpdateChangedFields()) << "followed, not copied";
  update.SetDataSet(nullptr);
  EXPECT_TRUE(cmd->GetUpdateOptions()->GetCheckRequired()) << "detached: no parent any more";
}

}  // namespace QuonixTest
