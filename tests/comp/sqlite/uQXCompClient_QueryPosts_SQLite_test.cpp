// A query posting each change at once over a real SQLite file: the statements the table adapter
// keeps between posts follow whatever changes between two of them (the fields' provider flags and
// origins, the update table, the update options, a failed post, a reconnection, an insert between
// updates), so every value lands in the column and table it belongs to.
#include <gtest/gtest.h>

#include "uQXCompClient_SQLite_fixture.h"

namespace QuonixTest {
namespace {

class CompQueryPostsSQLite : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    FConn = Connect();
    FConn->GetResourceOptions()->SetSilentMode(true);
    for (const char16_t* table : {u"P", u"P2"}) {
      RunSQL(*FConn, String(u"CREATE TABLE ") + table +
                         u" (ID INTEGER PRIMARY KEY, NAME VARCHAR(20) UNIQUE, QTY INTEGER, TITLE VARCHAR(20))");
      RunSQL(*FConn, String(u"INSERT INTO ") + table + u" (ID, NAME, QTY) VALUES (1, 'n1', 10), (2, 'n2', 20), (3, 'n3', 30)");
    }
  }
  void TearDown() override {
    FConn.reset();
    CompSQLite::TearDown();
  }
  // Every row of ATable as "ID:NAME:QTY:TITLE", nulls empty.
  String Rows(const String& ATable) {
    return Value(*FConn, u"SELECT group_concat(ID || ':' || ifnull(NAME, '') || ':' || ifnull(QTY, '') || ':' || "
                         u"ifnull(TITLE, ''), ',') FROM (SELECT * FROM " + ATable + u" ORDER BY ID)");
  }
  void OpenOn(TQXQuery& AQuery) {
    AQuery.SetConnection(FConn.get());
    AQuery.SetCachedUpdates(false);
    AQuery.GetSQL()->SetText(u"SELECT ID, NAME, QTY, TITLE FROM P ORDER BY ID");
    AQuery.Open();
  }
  // Edits row AID's name and quantity and posts it.
  static void Post(TQXQuery& AQuery, int AID, const String& AName, int AQty) {
    ASSERT_TRUE(AQuery.Locate(u"ID", Variant(AID), {}));
    AQuery.Edit();
    AQuery.FieldByName(u"NAME")->SetAsString(AName);
    AQuery.FieldByName(u"QTY")->SetAsInteger(AQty);
    AQuery.Post();
  }

  std::unique_ptr<TQXConnection> FConn;
};

}  // namespace

TEST_F(CompQueryPostsSQLite, KeptStatementsFollowWhatChangesBetweenPosts) {
  const String rest = u",3:n3:30:";
  const struct {
    const char* What;
    std::function<void(TQXConnection&, TQXQuery&)> Between;
    String P;
    String P2 = u"1:n1:10:,2:n2:20:,3:n3:30:";
    std::function<void(TQXQuery&)> Before = nullptr;
  } cases[] = {
      {"nothing", [](TQXConnection&, TQXQuery&) {}, u"1:x1:11:,2:x2:22:" + rest},
      {"a field left out of updates",
       [](TQXConnection&, TQXQuery& AQuery) {
         TField* name = AQuery.FieldByName(u"NAME");
         TProviderFlags flags = name->GetProviderFlags();
         flags.Exclude(TProviderFlag::pfInUpdate);
         name->SetProviderFlags(flags);
       },
       u"1:x1:11:,2:n2:22:" + rest},
      {"a field's origin",
       [](TQXConnection&, TQXQuery& AQuery) { AQuery.FieldByName(u"NAME")->SetOrigin(u"TITLE"); },
       u"1:x1:11:,2:n2:22:x2" + rest},
      // Rows found by all their values: a value the database changed meanwhile no longer stops the
      // update once its field is left out of the condition.
      {"a field left out of the condition",
       [](TQXConnection& AConn, TQXQuery& AQuery) {
         RunSQL(AConn, u"UPDATE P SET TITLE = 't' WHERE ID = 2");
         TField* title = AQuery.FieldByName(u"TITLE");
         TProviderFlags flags = title->GetProviderFlags();
         flags.Exclude(TProviderFlag::pfInWhere);
         title->SetProviderFlags(flags);
       },
       u"1:x1:11:,2:x2:22:t" + rest, u"1:n1:10:,2:n2:20:,3:n3:30:",
       [](TQXQuery& AQuery) { AQuery.GetUpdateOptions()->SetUpdateMode(TUpdateMode::upWhereAll); }},
      {"a field back in updates",
       [](TQXConnection&, TQXQuery& AQuery) {
         TField* name = AQuery.FieldByName(u"NAME");
         TProviderFlags flags = name->GetProviderFlags();
         flags.Include(TProviderFlag::pfInUpdate);
         name->SetProviderFlags(flags);
       },
       u"1:n1:11:,2:x2:22:" + rest, u"1:n1:10:,2:n2:20:,3:n3:30:",
       [](TQXQuery& AQuery) {
         TField* name = AQuery.FieldByName(u"NAME");
         TProviderFlags flags = name->GetProviderFlags();
         flags.Exclude(TProviderFlag::pfInUpdate);
         name->SetProviderFlags(flags);
       }},
      {"the update table",
       [](TQXConnection&, TQXQuery& AQuery) { AQuery.GetUpdateOptions()->SetUpdateTableName(u"P2"); },
       u"1:x1:11:,2:n2:20:" + rest, u"1:n1:10:,2:x2:22:,3:n3:30:"},
      {"every field written",
       [](TQXConnection&, TQXQuery& AQuery) { AQuery.GetUpdateOptions()->SetUpdateChangedFields(false); },
       u"1:x1:11:,2:x2:22:" + rest},
      {"a failed post",
       [](TQXConnection&, TQXQuery& AQuery) {
         EXPECT_THROW(Post(AQuery, 3, u"x1", 33), EQXException);
         AQuery.Cancel();
       },
       u"1:x1:11:,2:x2:22:" + rest},
      {"the connection closed and opened",
       [](TQXConnection& AConn, TQXQuery& AQuery) {
         AConn.Close();
         AConn.Open();
         AQuery.Open();
       },
       u"1:x1:11:,2:x2:22:" + rest},
      {"a row inserted",
       [](TQXConnection&, TQXQuery& AQuery) {
         AQuery.Append();
         AQuery.FieldByName(u"ID")->SetAsInteger(4);
         AQuery.FieldByName(u"QTY")->SetAsInteger(40);
         AQuery.Post();
       },
       u"1:x1:11:,2:x2:22:" + rest + u",4::40:"},
  };
  for (const auto& c : cases) {
    RunSQL(*FConn, u"DELETE FROM P WHERE ID > 3");
    RunSQL(*FConn, u"UPDATE P SET NAME = 'n' || ID, QTY = ID * 10, TITLE = NULL");
    RunSQL(*FConn, u"UPDATE P2 SET NAME = 'n' || ID, QTY = ID * 10, TITLE = NULL");
    TQXQuery q;
    OpenOn(q);
    if (c.Before) c.Before(q);
    Post(q, 1, u"x1", 11);
    c.Between(*FConn, q);
    Post(q, 2, u"x2", 22);
    EXPECT_EQ(Rows(u"P"), c.P) << c.What;
    EXPECT_EQ(Rows(u"P2"), c.P2) << c.What;
  }
}

}  // namespace QuonixTest
