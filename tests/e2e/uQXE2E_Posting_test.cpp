// Posting through table adapters, checked in the file by the engine itself: an adapter whose
// local table has a name of its own posts every kind of change, and a change that no statement
// can post fails its row instead of passing as posted.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "uQXDAptColumn.h"
#include "uQXDAptIntf.h"
#include "uQXE2E_fixture.h"
#include "uQXStanOption.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using TRows = std::map<int64_t, std::string>;

// A database file with the table PLAIN (ID, NAME) of three rows, and definitions for it.
class E2EPosting : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FWork.Made());
    FScope = std::make_unique<TDefinitionScope>(FWork);
    FScope->Write({{u"Plain", {{u"Database", File()}, {u"LockingMode", u"Normal"}}}});
    TEngineFile engine(File());
    engine.Exec("CREATE TABLE plain (ID INTEGER PRIMARY KEY, NAME TEXT)");
    engine.Exec("INSERT INTO plain VALUES (1, 'one'), (2, 'two'), (3, 'three')");
  }
  void TearDown() override {
    Schema = nullptr;
    FScope.reset();
  }

  String File() const { return FWork.File("plain.db"); }
  TRows Stored() { return TEngineFile(File()).Rows("plain", "NAME"); }

  // An adapter of plain in Schema under the local name ALocal, defined and fetched.
  IPtr<IQXDAptTableAdapter> Fetched(IQXPhysConnection* AConn, const String& ALocal) {
    QXCreateInterface(Schema);
    IPtr<IQXDAptTableAdapter> adapter = Schema->GetTableAdapters()->Add(u"plain", ALocal, u"plain");
    IPtr<IQXPhysCommand> select = Command(AConn, u"SELECT ID, NAME FROM plain");
    adapter->SetSelectCommand(select.Get());
    adapter->Define();
    adapter->Fetch(true, true);
    return adapter;
  }

  TTempFolder FWork;
  std::unique_ptr<TDefinitionScope> FScope;
  IPtr<IQXDAptSchemaAdapter> Schema;
};

void SetName(TQXDatSRow* ARow, const String& AName) {
  ARow->BeginEdit();
  ARow->SetData(ARow->GetTable()->GetColumns()->ColumnByName(u"NAME"), Variant(AName));
  ARow->EndEdit();
}

}  // namespace

// Posted by the schema adapter and by the table adapter itself; the local name differs from the
// source name or equals it.
TEST_F(E2EPosting, AnAdapterPostsUnderAnyLocalTableName) {
  struct TCase {
    const char16_t* Local;
    bool BySchema;
  };
  for (const TCase c : {TCase{u"LocalName", true}, TCase{u"LocalName", false}, TCase{u"plain", true}}) {
    SCOPED_TRACE(Utf8Encode(c.Local) + (c.BySchema ? " by the schema adapter" : " by the table adapter"));
    TEngineFile(File()).Exec("DELETE FROM plain; INSERT INTO plain VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    IPtr<IQXPhysConnection> conn = FScope->Open(u"Plain");
    IPtr<IQXDAptTableAdapter> adapter = Fetched(conn.Get(), c.Local);
    TQXDatSTable* table = adapter->GetDatSTable();
    ASSERT_EQ(table->GetName(), c.Local);
    SetName(table->GetRows()->GetItemsI(0), u"changed");
    table->GetRows()->GetItemsI(1)->Delete();
    TQXDatSRow* added = table->NewRow(true);
    added->SetData(0, Variant(int64_t{4}));
    added->SetData(1, Variant(String(u"four")));
    table->GetRows()->Add(added);

    EXPECT_EQ(c.BySchema ? Schema->Update(-1) : adapter->Update(-1), 0);
    EXPECT_EQ(Stored(), (TRows{{1, "changed"}, {3, "three"}, {4, "four"}}));
    TQXDatSUpdatesJournal* journal = Schema->GetDatSManager()->GetUpdates();
    for (TQXDatSRow* r = journal->FirstChange(nullptr); r; r = journal->NextChange(r, nullptr))
      EXPECT_FALSE(r->GetHasErrors());
    adapter = nullptr;
    Schema = nullptr;
  }
}

// The adapter maps only the key column: a change of the name has no statement to go to. The row
// fails with its error and stays to be posted; the file keeps the name.
TEST_F(E2EPosting, AChangeNoStatementCanPostFailsItsRow) {
  IPtr<IQXPhysConnection> conn = FScope->Open(u"Plain");
  IPtr<IQXDAptTableAdapter> adapter = Fetched(conn.Get(), u"plain");
  adapter->GetColumnMappings()->Add(u"ID", u"ID", u"ID");
  TQXDatSRow* row = adapter->GetDatSTable()->GetRows()->GetItemsI(0);
  SetName(row, u"lost");

  EXPECT_EQ(Schema->Update(-1), 1);
  ASSERT_TRUE(row->GetHasErrors());
  auto* error = dynamic_cast<EQXException*>(row->GetRowError());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetQXCode(), 404);
  EXPECT_TRUE(Schema->GetDatSManager()->GetUpdates()->HasChanges(nullptr));
  EXPECT_EQ(Stored(), (TRows{{1, "one"}, {2, "two"}, {3, "three"}}));
}
