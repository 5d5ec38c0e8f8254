// A query's running jobs over a real SQLite file: the property changes its command reports to the
// query's links, an open that runs on its own (completed in the executor's worker, failed or
// aborted), an execution that runs on its own, and a statement stopped from another thread
// through the connection component.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "RtlDBSource.h"
#include "uQXCompClient_SQLite_fixture.h"

namespace QuonixTest {
namespace {

using CS = TQXPhysCommandState;
using DS = TDataSetState;

// A statement the engine needs a while for: long enough for another thread to find it running.
const char16_t* const C_Endless =
    u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS N FROM c";

// Counts the property changes its dataset sends.
class TPropertyLink : public TDataLink {
 public:
  int Changes = 0;

 protected:
  void DataEvent(TDataEvent AEvent, intptr_t AInfo) override {
    if (AEvent == TDataEvent::dePropertyChange) ++Changes;
    TDataLink::DataEvent(AEvent, AInfo);
  }
};

// What a worker thread reports, waited for with a generous bound.
class TReports {
 public:
  void Add(const std::string& AWhat) {
    std::lock_guard guard(FLock);
    FSeen.push_back(AWhat);
    FChanged.notify_all();
  }
  std::vector<std::string> WaitFor(size_t ACount) {
    std::unique_lock guard(FLock);
    FChanged.wait_for(guard, std::chrono::seconds(60), [&] { return FSeen.size() >= ACount; });
    return FSeen;
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<std::string> FSeen;
};

class CompQueryJobsSQLite : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    FConn = Connect();
    FConn->GetResourceOptions()->SetSilentMode(true);
    RunSQL(*FConn, u"CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
    for (int i = 1; i <= 30; ++i) RunSQL(*FConn, u"INSERT INTO T VALUES (" + IntToStr(i) + u", 'n" + IntToStr(i) + u"')");
  }
  void TearDown() override {
    FConn.reset();
    CompSQLite::TearDown();
  }
  std::unique_ptr<TQXConnection> FConn;
};

}  // namespace

// The links of a query hear a property change when its text changes (the new text has other
// fields), when it is prepared or unprepared, and when a dataset that NextRecordSet moved to
// another result set closes; an ordinary close sends none.
TEST_F(CompQueryJobsSQLite, LinksHearTheCommandsPropertyChanges) {
  TQXQuery q;
  q.SetConnection(FConn.get());
  TDataSource source;
  source.SetDataSet(&q);
  TPropertyLink link;
  link.SetDataSource(&source);

  q.GetSQL()->SetText(u"SELECT ID FROM T WHERE ID < 3");
  EXPECT_EQ(link.Changes, 1) << "a new text, heard while closed";
  q.Open();
  EXPECT_EQ(link.Changes, 2) << "prepared";
  q.Close();
  EXPECT_EQ(link.Changes, 2) << "an ordinary close changes nothing";

  q.GetSQL()->SetText(u"SELECT ID FROM T WHERE ID = 1; SELECT NAME FROM T WHERE ID = 2");
  EXPECT_EQ(link.Changes, 4) << "unprepared, then the new text";
  q.Open();
  EXPECT_EQ(q.FieldByName(u"ID")->GetAsInteger(), 1);
  const int onFirst = link.Changes;
  q.NextRecordSet();
  ASSERT_TRUE(q.GetActive());
  EXPECT_EQ(q.FieldByName(u"NAME")->GetAsString(), u"n2");
  EXPECT_EQ(link.Changes, onFirst) << "the switch runs with the controls disabled";
  q.Close();
  EXPECT_EQ(link.Changes, onFirst + 1) << "the dataset that showed another result set closed";
  link.SetDataSource(nullptr);
}

// An open that runs on its own returns at once with the query opening; the command's completion
// in the executor's worker defines the fields, fetches the first rows and opens the query. An
// aborted one closes it again; it opens again afterwards.
TEST_F(CompQueryJobsSQLite, AnAsynchronousOpenCompletesOrClosesInTheWorker) {
  TQXQuery q;
  q.SetConnection(FConn.get());
  q.GetResourceOptions()->SetCmdExecMode(TQXStanAsyncMode::amAsync);
  q.GetFetchOptions()->SetRowsetSize(10);
  TReports reports;
  q.AfterOpen = [&](TDataSet*) { reports.Add(IsMainThread() ? "opened main" : "opened worker"); };

  q.GetSQL()->SetText(u"SELECT ID, NAME FROM T ORDER BY ID");
  q.Open();
  ASSERT_EQ(reports.WaitFor(1), std::vector<std::string>{"opened worker"});
  q.AbortJob(true);  // returns once the completion routine is over
  EXPECT_EQ(q.GetState(), DS::dsBrowse);
  EXPECT_EQ(q.FieldByName(u"NAME")->GetAsString(), u"n1");
  EXPECT_EQ(q.GetTable()->GetRows()->GetCount(), 10) << "the first rowset came with the open";
  q.GetResourceOptions()->SetCmdExecMode(TQXStanAsyncMode::amBlocking);
  q.Last();
  EXPECT_EQ(q.FieldByName(u"ID")->GetAsInteger(), 30);
  q.Close();

  q.GetResourceOptions()->SetCmdExecMode(TQXStanAsyncMode::amAsync);
  q.GetSQL()->SetText(C_Endless);
  q.Open();
  EXPECT_EQ(q.GetState(), DS::dsOpening) << "the statement is still running";
  FConn->AbortJob(true);
  EXPECT_EQ(q.GetState(), DS::dsInactive) << "the aborted open closed the query";
  EXPECT_EQ(reports.WaitFor(1).size(), 1u) << "no open reported";

  q.GetResourceOptions()->SetCmdExecMode(TQXStanAsyncMode::amBlocking);
  q.GetSQL()->SetText(u"SELECT count(*) AS N FROM T");
  q.Open();
  EXPECT_EQ(q.FieldByName(u"N")->GetAsInteger(), 30) << "usable again";
}

// An execution that runs on its own reports AfterExecute when the statement is done.
TEST_F(CompQueryJobsSQLite, AnAsynchronousExecutionReportsItsEnd) {
  TQXQuery q;
  q.SetConnection(FConn.get());
  q.GetResourceOptions()->SetCmdExecMode(TQXStanAsyncMode::amAsync);
  TReports reports;
  q.AfterExecute = [&](TQXDataSet*) { reports.Add(IsMainThread() ? "executed main" : "executed worker"); };
  q.GetSQL()->SetText(u"DELETE FROM T WHERE ID > 20");
  q.ExecSQL();
  ASSERT_EQ(reports.WaitFor(1), std::vector<std::string>{"executed worker"});
  q.AbortJob(true);
  EXPECT_EQ(Value(*FConn, u"SELECT count(*) FROM T"), u"20");
  EXPECT_EQ(q.GetRowsAffected(), 10);
}

// The connection component stops the statements of its open queries from another thread: the
// running open fails as aborted, and the query opens again afterwards.
TEST_F(CompQueryJobsSQLite, TheConnectionAbortsARunningQueryFromAnotherThread) {
  TQXQuery q;
  q.SetConnection(FConn.get());
  q.GetSQL()->SetText(C_Endless);
  q.Prepare();
  TQXCustomCommand* cmd = q.GetCommand();
  std::atomic<bool> done{false};
  std::thread aborter([&] {
    // Waits until the statement runs, then stops it (patience bounded, never asserted on).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && cmd->GetState() != CS::csExecuting && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FConn->AbortJob(true);
  });
  bool aborted = false;
  try {
    q.Open();
  } catch (const EQXDBEngineException& e) {
    aborted = e.GetKind() == TQXCommandExceptionKind::ekCmdAborted;
  } catch (...) {
  }
  done = true;
  aborter.join();
  EXPECT_TRUE(aborted);
  EXPECT_FALSE(q.GetActive());
  q.GetSQL()->SetText(u"SELECT count(*) AS N FROM T");
  q.Open();
  EXPECT_EQ(q.FieldByName(u"N")->GetAsInteger(), 30);
}

}  // namespace QuonixTest
