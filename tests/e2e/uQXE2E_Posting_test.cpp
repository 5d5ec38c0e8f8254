// Posting through table adapters, checked in the file by the engine itself: an adapter whose
// local table has a name of its own posts every kind of change, and a change that no statement
// can post fails its row instead of passing as posted.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

// An update command of the application that reads the row back after writing it: a journal run
// moves on to the result set that follows the UPDATE, and the value the engine answers reaches the
// local row.
TEST_F(E2EPosting, AnUpdateCommandsResultSetAfterItsUpdateReachesTheRow) {
  IPtr<IQXPhysConnection> conn = FScope->Open(u"Plain");
  IPtr<IQXDAptTableAdapter> adapter = Fetched(conn.Get(), u"plain");
  IPtr<IQXPhysCommand> update = Command(conn.Get(),
                                        u"UPDATE plain SET NAME = :NEW_NAME WHERE ID = :OLD_ID; "
                                        u"SELECT NAME || '!' AS NAME FROM plain WHERE ID = :OLD_ID");
  adapter->SetUpdateCommand(update.Get());
  TQXDatSTable* table = adapter->GetDatSTable();
  SetName(table->GetRows()->GetItemsI(1), u"set");

  EXPECT_EQ(Schema->Update(-1), 0);
  EXPECT_EQ(Stored(), (TRows{{1, "one"}, {2, "set"}, {3, "three"}}));
  EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(1)->GetData(1)), u"set!");
}

// The same command for every row of a run, whose update the engine refuses for one of them: each
// posted row gets the value read back after its own update, the refused row keeps its error and
// the file its old name, and the next run posts the mended row through the same command.
TEST_F(E2EPosting, AnUpdateCommandsResultSetReachesEveryRowOfARunAndOutlivesARefusedRow) {
  TEngineFile(File()).Exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON plain WHEN NEW.NAME = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  for (const int refused : {-1, 0, 1, 2}) {
    SCOPED_TRACE("refused row " + std::to_string(refused));
    TEngineFile(File()).Exec("DELETE FROM plain; INSERT INTO plain VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    IPtr<IQXPhysConnection> conn = FScope->Open(u"Plain");
    IPtr<IQXDAptTableAdapter> adapter = Fetched(conn.Get(), u"plain");
    adapter->SetUpdateCommand(Command(conn.Get(),
                                      u"UPDATE plain SET NAME = :NEW_NAME WHERE ID = :OLD_ID; "
                                      u"SELECT NAME || '!' AS NAME FROM plain WHERE ID = :OLD_ID")
                                  .Get());
    TQXDatSTableRowList* rows = adapter->GetDatSTable()->GetRows();
    const char16_t* names[] = {u"a", u"b", u"c"};
    TRows stored{{1, "one"}, {2, "two"}, {3, "three"}};
    for (int i = 0; i < 3; ++i) {
      SetName(rows->GetItemsI(i), i == refused ? u"bad" : names[i]);
      if (i != refused) stored[i + 1] = Utf8Encode(names[i]);
    }

    EXPECT_EQ(Schema->Update(-1), refused < 0 ? 0 : 1);
    EXPECT_EQ(Stored(), stored);
    for (int i = 0; i < 3; ++i) {
      TQXDatSRow* row = rows->GetItemsI(i);
      EXPECT_EQ(row->GetHasErrors(), i == refused) << "row " << i;
      if (i == refused) continue;
      EXPECT_EQ(VarToStr(row->GetData(1)), String(names[i]) + u"!") << "row " << i;
      row->AcceptChanges();
    }
    if (refused >= 0) {
      TQXDatSRow* row = rows->GetItemsI(refused);
      auto* error = dynamic_cast<EQXException*>(row->GetRowError());
      ASSERT_NE(error, nullptr);
      EXPECT_NE(error->GetMessage().find(u"refused"), String::npos) << Utf8Encode(error->GetMessage());
      row->ClearErrors();
      SetName(row, u"mended");
      stored[refused + 1] = "mended";
      EXPECT_EQ(Schema->Update(-1), 0);
      EXPECT_EQ(Stored(), stored);
      EXPECT_FALSE(row->GetHasErrors());
      EXPECT_EQ(VarToStr(row->GetData(1)), u"mended!");
    }
    adapter = nullptr;
    Schema = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Pessimistic locks

namespace {

// A counter row that connections of their own read and increment through a table adapter with
// pessimistic locking. The connections share no cache, as connections of two processes do; the
// engine's busy wait is short, since a test holds a lock for as long as it likes.
class E2ELocking : public testing::Test {
 protected:
  struct TClient {
    IPtr<IQXPhysConnection> Conn;
    IPtr<IQXDAptSchemaAdapter> Schema;
    IPtr<IQXDAptTableAdapter> Adapter;

    TQXDatSRow* Row() { return Adapter->GetDatSTable()->GetRows()->GetItemsI(0); }
    // Reads the row afresh: a new adapter.
    void Fetch() {
      Adapter = nullptr;
      QXCreateInterface(Schema);
      Adapter = Schema->GetTableAdapters()->Add(u"counter", u"counter", u"counter");
      IPtr<IQXPhysCommand> select = Command(Conn.Get(), u"SELECT ID, N FROM counter");
      select->GetOptions()->GetUpdateOptions()->SetLockMode(TQXLockMode::lmPessimistic);
      Adapter->SetSelectCommand(select.Get());
      Adapter->Define();
      Adapter->Fetch(true, true);
    }
    void Increment() {
      TQXDatSRow* row = Row();
      TQXDatSColumn* n = row->GetTable()->GetColumns()->ColumnByName(u"N");
      row->BeginEdit();
      row->SetData(n, Variant(row->GetData(n).AsInt64() + 1));
      row->EndEdit();
    }
    // Posts the journal; the failed rows keep their errors, the others leave the journal.
    int Post() {
      const int errors = Schema->Update(-1);
      if (!Row()->GetHasErrors()) Row()->AcceptChanges();
      return errors;
    }
    int RowErrorCode() {
      auto* error = dynamic_cast<EQXException*>(Row()->GetRowError());
      return error ? error->GetQXCode() : 0;
    }
  };

  void SetUp() override {
    ASSERT_TRUE(FWork.Made());
    FScope = std::make_unique<TDefinitionScope>(FWork);
    FScope->Write({{u"Counter",
                    {{u"Database", File()},
                     {u"LockingMode", u"Normal"},
                     {u"SharedCache", u"False"},
                     {u"BusyTimeout", u"200"}}}});
    TEngineFile engine(File());
    engine.Exec("CREATE TABLE counter (ID INTEGER PRIMARY KEY, N INTEGER)");
    engine.Exec("INSERT INTO counter VALUES (1, 0)");
  }
  void TearDown() override {
    for (TClient* c : {&A, &B}) *c = TClient();
    FScope.reset();
  }

  String File() const { return FWork.File("counter.db"); }
  std::string Stored() { return TEngineFile(File()).Rows("counter", "N")[1]; }
  TClient Client() {
    TClient c;
    c.Conn = FScope->Open(u"Counter");
    c.Fetch();
    return c;
  }

  TTempFolder FWork;
  std::unique_ptr<TDefinitionScope> FScope;
  TClient A, B;
};

}  // namespace

// Both read 0; B posts 1 first. A's lock finds the row changed: A's row fails as a conflict and
// the file keeps B's value; read afresh, A posts 2.
TEST_F(E2ELocking, ALockFindsARowChangedSinceItWasRead) {
  A = Client();
  B = Client();
  B.Increment();
  EXPECT_EQ(B.Post(), 0);
  EXPECT_EQ(Stored(), "1");

  A.Increment();
  EXPECT_EQ(A.Post(), 1);
  EXPECT_EQ(A.RowErrorCode(), 400);
  EXPECT_FALSE(A.Conn->GetTransaction()->GetActive());
  EXPECT_EQ(Stored(), "1");

  A.Fetch();
  A.Increment();
  EXPECT_EQ(A.Post(), 0);
  EXPECT_EQ(Stored(), "2");
}

// B reads inside a transaction, so the engine refuses A's commit (busy). A's post fails and is
// rolled back, not left in an open transaction that a later post would commit; once B is done,
// A posts the same change again and the counter goes up once.
TEST_F(E2ELocking, ACommitTheEngineRefusesFailsThePostAndRollsBack) {
  A = Client();
  B.Conn = FScope->Open(u"Counter");
  B.Conn->GetTransaction()->StartTransaction();
  EXPECT_EQ(Value(B.Conn.Get(), u"SELECT N FROM counter"), u"0");

  A.Increment();
  EXPECT_EQ(A.Post(), 1);
  EXPECT_TRUE(A.Row()->GetHasErrors());
  EXPECT_FALSE(A.Conn->GetTransaction()->GetActive());
  B.Conn->GetTransaction()->Commit();
  EXPECT_EQ(Stored(), "0");

  A.Row()->ClearErrors();
  EXPECT_EQ(A.Post(), 0);
  EXPECT_FALSE(A.Conn->GetTransaction()->GetActive());
  EXPECT_EQ(Stored(), "1");
  A.Increment();
  EXPECT_EQ(A.Post(), 0);
  EXPECT_EQ(Stored(), "2");
}

// Two processes increment the counter through their locks, each until its increments went
// through; a failed post is read afresh and tried again. Every increment counts once.
TEST_F(E2ELocking, TwoProcessesIncrementingLoseNoUpdate) {
  constexpr int C_Increments = 60;
  // Retries stop somewhere: a post that keeps failing ends the child with an error.
  constexpr int C_MaxAttempts = 100 * C_Increments;
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child > 0) continue;
    int status = 0;
    try {
      TClient c;
      c.Conn = FScope->Open(u"Counter");
      int done = 0;
      for (int attempt = 0; done < C_Increments && attempt < C_MaxAttempts; ++attempt) {
        try {
          c.Fetch();
        } catch (const EQXException&) {
          continue;  // busy while the other one writes
        }
        c.Increment();
        if (c.Post() == 0) ++done;
      }
      status = done == C_Increments ? 0 : 4;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "incrementing child: %s\n", e.what());
      status = 3;
    }
    ::_exit(status);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  EXPECT_EQ(Stored(), std::to_string(2 * C_Increments));
}
