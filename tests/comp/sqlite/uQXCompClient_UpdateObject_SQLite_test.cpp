// Update objects and memory tables over real SQLite files: a memory table with a table adapter
// reads everything at once; TQXUpdateSQL's six texts post its changes, empty ones leave the
// statement to the generator, Apply posts a row by hand from an update-record handler, and the
// texts run on the connection named by object, by name, or the dataset's.
#include <gtest/gtest.h>

#include "uQXCompClient_SQLite_fixture.h"

namespace QuonixTest {
namespace {

using AR = TQXActionRequest;
using EA = TQXErrorAction;

// A memory table reading T through a table adapter, with an update object; the table goes first.
struct TPosted {
  TQXCommand Select;
  TQXTableAdapter Adapter;
  TQXUpdateSQL Update;
  TQXMemTable Table;
  explicit TPosted(TQXCustomConnection* AConn) {
    Select.SetConnection(AConn);
    Select.SetCommandText(u"SELECT ID, NAME FROM T ORDER BY ID", false);
    Adapter.SetSelectCommand(&Select);
    Table.SetAdapter(&Adapter);
    Update.SetDataSet(&Table);
  }
  TField* F(const String& AName) { return Table.FieldByName(AName); }
  void Edit(const String& AName) {
    Table.Edit();
    F(u"NAME")->SetAsString(AName);
    Table.Post();
  }
  void Append(int AID, const String& AName) {
    Table.Append();
    F(u"ID")->SetAsInteger(AID);
    F(u"NAME")->SetAsString(AName);
    Table.Post();
  }
};

class CompUpdateSQLite : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    FConn = Connect();
    FConn->GetResourceOptions()->SetSilentMode(true);
    CreateTables(*FConn);
  }
  void TearDown() override {
    FConn.reset();
    CompSQLite::TearDown();
  }
  static void CreateTables(TQXCustomConnection& AConn) {
    RunSQL(AConn, u"CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
    for (int i = 1; i <= 3; ++i) RunSQL(AConn, u"INSERT INTO T VALUES (" + IntToStr(i) + u", 'n" + IntToStr(i) + u"')");
    RunSQL(AConn, u"CREATE TABLE LOG (N INTEGER PRIMARY KEY AUTOINCREMENT, WHAT VARCHAR(40))");
  }
  // The rows of T as "id:name", in order.
  static String Rows(TQXCustomConnection& AConn) {
    return Value(AConn, u"SELECT group_concat(ID || ':' || NAME, ',') FROM (SELECT * FROM T ORDER BY ID)");
  }
  static String Log(TQXCustomConnection& AConn) {
    return Value(AConn, u"SELECT group_concat(WHAT, ',') FROM (SELECT WHAT FROM LOG ORDER BY N)");
  }

  std::unique_ptr<TQXConnection> FConn;
};

}  // namespace

// Opened through its adapter, a memory table reads every row at once, whatever the rowset size;
// immediate posts reach the database through the generated statements.
TEST_F(CompUpdateSQLite, AMemoryTableWithAnAdapterReadsAllAndPosts) {
  TQXCommand select;
  select.SetConnection(FConn.get());
  select.SetCommandText(u"SELECT ID, NAME FROM T ORDER BY ID", false);
  TQXTableAdapter adapter;
  adapter.SetSelectCommand(&select);
  TQXMemTable table;
  table.SetPacketRecords(1);
  table.SetAdapter(&adapter);
  table.Open();
  EXPECT_EQ(table.GetTable()->GetRows()->GetCount(), 3) << "everything at the open";
  EXPECT_EQ(Trim(table.GetCommandText()), u"SELECT ID, NAME FROM T ORDER BY ID");
  table.Edit();
  table.FieldByName(u"NAME")->SetAsString(u"first");
  table.Post();
  table.Append();
  table.FieldByName(u"ID")->SetAsInteger(4);
  table.Post();  // NAME left empty: no required check
  EXPECT_EQ(Rows(*FConn), u"1:first,2:n2,3:n3");
  EXPECT_EQ(Value(*FConn, u"SELECT count(*) FROM T WHERE ID = 4 AND NAME IS NULL"), u"1");
}

// Each of the six texts is what runs for its request.
TEST_F(CompUpdateSQLite, EachTextPostsItsRequest) {
  TPosted p(FConn.get());
  p.Update.GetInsertSQL()->SetText(u"INSERT INTO T (ID, NAME) VALUES (:NEW_ID, 'ins ' || :NEW_NAME)");
  p.Update.GetModifySQL()->SetText(u"UPDATE T SET NAME = 'mod ' || :NEW_NAME WHERE ID = :OLD_ID");
  p.Update.GetDeleteSQL()->SetText(u"UPDATE T SET NAME = 'gone' WHERE ID = :OLD_ID");
  p.Update.GetLockSQL()->SetText(u"INSERT INTO LOG (WHAT) VALUES ('lock ' || :OLD_ID)");
  p.Update.GetUnlockSQL()->SetText(u"INSERT INTO LOG (WHAT) VALUES ('unlock ' || :OLD_ID)");
  p.Update.GetFetchRowSQL()->SetText(u"SELECT ID, 'fetched ' || NAME AS NAME FROM T WHERE ID = :OLD_ID");
  EXPECT_EQ(p.Adapter.GetUpdateCommand(), p.Update.GetCommand(AR::arUpdate)) << "attached at once";
  // Locks at the edit and the delete, so that both lock texts run.
  p.Table.GetUpdateOptions()->SetLockPoint(TQXLockPoint::lpImmediate);
  p.Table.Open();
  p.Edit(u"one");
  p.Append(9, u"nine");
  p.Table.Locate(u"ID", Variant(2), {});
  p.Table.Delete();
  EXPECT_EQ(Rows(*FConn), u"1:mod one,2:gone,3:n3,9:ins nine");
  EXPECT_EQ(Log(*FConn), u"lock 1,unlock 1,lock 2,unlock 2");
  p.Table.Locate(u"ID", Variant(3), {});
  p.Table.RefreshRecord();
  EXPECT_EQ(p.F(u"NAME")->GetAsString(), u"fetched n3");

  // Cached changes go through the same texts.
  p.Table.SetLogChanges(true);
  p.Edit(u"three");
  p.Append(10, u"ten");
  EXPECT_EQ(p.Table.ApplyUpdates(), 0);
  EXPECT_EQ(Rows(*FConn), u"1:mod one,2:gone,3:mod three,9:ins nine,10:ins ten");
}

// A text left empty leaves its request to the generated statement; the others still run theirs.
TEST_F(CompUpdateSQLite, EmptyTextsFallBackToGeneratedStatements) {
  TPosted p(FConn.get());
  p.Update.GetInsertSQL()->SetText(u"INSERT INTO T (ID, NAME) VALUES (:NEW_ID, 'ins ' || :NEW_NAME)");
  p.Table.Open();
  p.Edit(u"plain");
  p.Append(7, u"seven");
  p.Table.Locate(u"ID", Variant(2), {});
  p.Table.Delete();
  EXPECT_EQ(Rows(*FConn), u"1:plain,3:n3,7:ins seven");
  // Emptied later, the insert is generated too.
  p.Update.GetInsertSQL()->Clear();
  p.Append(8, u"eight");
  EXPECT_EQ(Value(*FConn, u"SELECT NAME FROM T WHERE ID = 8"), u"eight");
}

// Apply from an update-record handler posts the row through the request's text; with an empty
// text the row is left to the generated statement, so it still reaches the database. Immediate
// and cached posting alike.
TEST_F(CompUpdateSQLite, ApplyByHandFromTheUpdateRecordHandler) {
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached);
    RunSQL(*FConn, u"DELETE FROM T");
    for (int i = 1; i <= 3; ++i) RunSQL(*FConn, u"INSERT INTO T VALUES (" + IntToStr(i) + u", 'n" + IntToStr(i) + u"')");
    TPosted p(FConn.get());
    p.Update.GetModifySQL()->SetText(u"UPDATE T SET NAME = 'by hand ' || :NEW_NAME WHERE ID = :OLD_ID");
    std::vector<int> affected;
    p.Table.OnUpdateRecord = [&](TDataSet*, AR ARequest, EA& AAction, TQXUpdateRowOptions AOptions) {
      p.Update.Apply(ARequest, AAction, AOptions);
      if (ARequest == AR::arUpdate) affected.push_back(p.Update.GetCommand(ARequest)->GetRowsAffected());
    };
    p.Table.SetLogChanges(cached);
    p.Table.Open();
    p.Edit(u"one");
    p.Table.Next();
    p.Table.Delete();  // no DeleteSQL
    if (cached) {
      EXPECT_EQ(p.Table.ApplyUpdates(), 0);
    }
    EXPECT_EQ(Rows(*FConn), u"1:by hand one,3:n3") << "the delete without a text reached the database";
    EXPECT_EQ(affected, std::vector<int>{1});
    EXPECT_FALSE(p.Table.UpdatesPending());
    // A failing text fails the post and keeps the change.
    p.Update.GetModifySQL()->SetText(u"UPDATE NO_SUCH_TABLE SET X = 1");
    p.Table.First();
    p.Table.Edit();
    p.F(u"NAME")->SetAsString(u"fails");
    if (cached) {
      p.Table.Post();
      EXPECT_EQ(p.Table.ApplyUpdates(), 1);
      EXPECT_TRUE(p.Table.UpdatesPending());
      p.Table.CancelUpdates();
    } else {
      EXPECT_ANY_THROW(p.Table.Post());
      EXPECT_EQ(p.Table.GetState(), TDataSetState::dsEdit);
      p.Table.Cancel();
    }
    EXPECT_EQ(Rows(*FConn), u"1:by hand one,3:n3");
  }
}

// On a query the texts run where the query reads, also when it names its connection; moved to a
// memory table's adapter, the object posts that table's changes and the query's generated ones.
TEST_F(CompUpdateSQLite, AQueryPostsThroughTheObjectUntilItMoves) {
  FConn->SetConnectionName(u"Main");
  TQXQuery query;
  query.SetConnectionName(u"Main");
  query.GetSQL()->SetText(u"SELECT ID, NAME FROM T ORDER BY ID");
  TQXUpdateSQL update;
  update.GetModifySQL()->SetText(u"UPDATE T SET NAME = 'q ' || :NEW_NAME WHERE ID = :OLD_ID");
  query.SetUpdateObject(&update);
  query.Open();
  query.Edit();
  query.FieldByName(u"NAME")->SetAsString(u"one");
  query.Post();
  EXPECT_EQ(Rows(*FConn), u"1:q one,2:n2,3:n3");
  EXPECT_EQ(update.GetCommand(AR::arUpdate)->GetConnection(false), FConn.get());

  TPosted p(FConn.get());
  p.Update.SetDataSet(nullptr);
  p.Table.SetUpdateObject(&update);
  EXPECT_EQ(query.GetUpdateObject(), nullptr);
  p.Table.Open();
  p.Table.Locate(u"ID", Variant(2), {});
  p.Edit(u"two");
  query.Last();
  query.Edit();
  query.FieldByName(u"NAME")->SetAsString(u"generated");
  query.Post();
  EXPECT_EQ(Rows(*FConn), u"1:q one,2:q two,3:generated") << "the query posts its own statements now";
  query.Close();
}

// A raising update-record handler fails the post, whether the request has a text of its own or a
// generated statement, and the row keeps its change; nothing reaches the database.
TEST_F(CompUpdateSQLite, ARaisingHandlerFailsThePost) {
  for (const bool withText : {false, true}) {
    for (const AR request : {AR::arUpdate, AR::arDelete}) {
      SCOPED_TRACE(testing::Message() << withText << StringToUtf8(GetEnumName(request)));
      TPosted p(FConn.get());
      if (withText) {
        p.Update.GetModifySQL()->SetText(u"UPDATE T SET NAME = :NEW_NAME WHERE ID = :OLD_ID");
        p.Update.GetDeleteSQL()->SetText(u"DELETE FROM T WHERE ID = :OLD_ID");
      }
      p.Table.OnUpdateRecord = [&](TDataSet*, AR ARequest, EA&, TQXUpdateRowOptions) {
        if (ARequest == request) throw Exception(u"refused by the handler");
      };
      p.Table.Open();
      if (request == AR::arUpdate) {
        p.Table.Edit();
        p.F(u"NAME")->SetAsString(u"never");
        EXPECT_ANY_THROW(p.Table.Post());
        EXPECT_EQ(p.Table.GetState(), TDataSetState::dsEdit) << "the record stays for a retry";
        p.Table.Cancel();
      } else {
        EXPECT_ANY_THROW(p.Table.Delete());
        EXPECT_EQ(p.Table.GetRecordCount(), 3) << "the row is back";
      }
      EXPECT_EQ(Rows(*FConn), u"1:n1,2:n2,3:n3");
    }
  }
}

// The texts run on the update object's connection, named by object or by name, else on the
// dataset's; a change re-attaches them at once, and a freed connection leaves the dataset's.
TEST_F(CompUpdateSQLite, TheTextsRunOnTheChosenConnection) {
  const String otherFile = NewFile(u"qxupdother");
  auto other = std::make_unique<TQXConnection>();
  other->SetDriverName(u"SQLite");
  other->GetParams()->SetValues(u"Database", otherFile);
  other->SetLoginPrompt(false);
  other->SetConnectionName(u"Other");
  other->Open();
  CreateTables(*other);

  TPosted p(FConn.get());
  p.Update.GetModifySQL()->SetText(u"UPDATE T SET NAME = :NEW_NAME WHERE ID = :OLD_ID");
  p.Table.Open();
  struct TStep {
    std::function<void()> Bind;
    const char16_t* Name;
    bool Other;
  };
  const TStep steps[] = {
      {[&] { p.Update.SetConnection(other.get()); }, u"by object", true},
      {[&] { p.Update.SetConnection(nullptr); }, u"the dataset's", false},
      // The same connection named anew: the prepared commands stay, re-attached.
      {[&] { p.Update.SetConnection(FConn.get()); }, u"dataset, by object", false},
      {[&] { p.Update.SetConnection(nullptr); }, u"dataset, once more", false},
      {[&] { p.Update.SetConnectionName(u"Other"); }, u"by name", true},
      {[&] { p.Update.SetConnectionName(String()); }, u"the dataset's again", false},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(StringToUtf8(s.Name));
    s.Bind();
    TQXCustomCommand* cmd = p.Update.GetCommand(AR::arUpdate);
    EXPECT_EQ(cmd->GetConnection(false), s.Other ? other.get() : FConn.get());
    EXPECT_FALSE(cmd->GetUpdateOptions()->GetCheckRequired()) << "the table's options are the parent";
    p.Table.First();
    p.Edit(s.Name);
    TQXCustomConnection& hit = s.Other ? *other : *FConn;
    TQXCustomConnection& missed = s.Other ? *FConn : *other;
    EXPECT_EQ(Value(hit, u"SELECT NAME FROM T WHERE ID = 1"), s.Name);
    EXPECT_NE(Value(missed, u"SELECT NAME FROM T WHERE ID = 1"), s.Name);
  }
  p.Update.SetConnection(other.get());
  p.Table.First();
  p.Edit(u"on other");  // its command is prepared there when the connection goes
  EXPECT_EQ(Value(*other, u"SELECT NAME FROM T WHERE ID = 1"), u"on other");
  other.reset();
  EXPECT_EQ(p.Update.GetConnection(), nullptr);
  p.Table.First();
  p.Edit(u"after free");
  EXPECT_EQ(Value(*FConn, u"SELECT NAME FROM T WHERE ID = 1"), u"after free");
}

}  // namespace QuonixTest
