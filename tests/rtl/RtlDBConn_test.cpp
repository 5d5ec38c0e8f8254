/*
 * Checks the order in which a connection runs its events, its clients' callbacks and the virtual
 * connect and disconnect steps. TLogConnection pushes a line for these into a vector the test
 * owns, so a whole sequence is compared as one list of strings. It keeps that vector by reference,
 * which is why the tests declare the log before the connection. The tests cover opening and
 * closing, a Connected value set while streaming, and clients that leave or are freed while
 * registered.
 */
#include "RtlDBConn.h"

#include <gtest/gtest.h>

#include <string>

#include "RtlDataSetFixture.h"

using namespace Quonix;
using namespace Quonix::Testing;

namespace {

// A connection that logs its steps and, when told, fails to connect.
class TLogConnection : public TCustomConnection {
 public:
  explicit TLogConnection(std::vector<std::string>& ALog) : FLog(ALog) {
    BeforeConnect = [this](TObject*) { FLog.push_back("before connect"); };
    AfterConnect = [this](TObject*) { FLog.push_back("after connect"); };
    BeforeDisconnect = [this](TObject*) { FLog.push_back("before disconnect"); };
    AfterDisconnect = [this](TObject*) { FLog.push_back("after disconnect"); };
  }
  bool FailConnect = false;
  bool GetConnected() const override { return FConnected; }
  // A callback that logs its client's name and what it heard.
  TConnectChangeEvent Callback(std::string AName) {
    // Captures this, so the callback must not run after the connection is destroyed.
    return [this, AName](TObject* ASender, bool AConnecting) {
      EXPECT_EQ(ASender, this);
      FLog.push_back(AName + (AConnecting ? " connected" : " disconnecting"));
    };
  }

 protected:
  void DoConnect() override {
    FLog.push_back("connect");
    // Thrown after the step is logged but before FConnected is set, so a refused connection still
    // reads as not connected.
    if (FailConnect) throw EDatabaseError(u"no server");
    FConnected = true;
  }
  void DoDisconnect() override {
    FLog.push_back("disconnect");
    FConnected = false;
  }

 private:
  std::vector<std::string>& FLog;
  bool FConnected = false;
};

}  // namespace

TEST(CustomConnection, ConnectAndDisconnectRunEventsAndCallbacksInOrder) {
  std::vector<std::string> log;
  TLogConnection conn(log);
  TObject a, b, c;
  conn.RegisterClient(&a, conn.Callback("a"));
  conn.RegisterClient(&b, [&](TObject*, bool AConnecting) {
    log.push_back(AConnecting ? "b connected" : "b disconnecting");
    conn.UnRegisterClient(&c);  // a later client that leaves is not called
  });
  conn.RegisterClient(&c, conn.Callback("c"));
  TObject quiet;
  conn.RegisterClient(&quiet);  // no callback: only a client
  conn.Open();
  conn.Open();  // already connected: nothing
  EXPECT_EQ(log, (std::vector<std::string>{"before connect", "connect", "a connected", "b connected", "after connect"}));
  log.clear();
  // b removed c during Open, so c has to register again. Doing so while connected logs no "c again
  // connected", and b removes it once more before its turn in Close.
  conn.RegisterClient(&c, conn.Callback("c again"));
  conn.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"before disconnect", "a disconnecting", "b disconnecting", "disconnect",
                                           "after disconnect"}));
  log.clear();
  conn.Close();
  EXPECT_TRUE(log.empty());
}

TEST(CustomConnection, AStreamedConnectedIsAppliedInLoaded) {
  std::vector<std::string> log;
  TLogConnection conn(log);
  conn.BeginReading();
  conn.SetConnected(true);
  EXPECT_FALSE(conn.GetConnected());
  EXPECT_TRUE(log.empty());
  conn.EndReading();
  conn.Loaded();
  EXPECT_TRUE(conn.GetConnected());

  // A failure to connect is raised at run time, and shown at design time (the form loads).
  for (bool designing : {false, true}) {
    SCOPED_TRACE(designing);
    TLogConnection failing(log);
    failing.FailConnect = true;
    failing.SetDesigning(designing);
    std::vector<String> shown;
    // The handler captures shown, which dies with this pass of the loop, so the previous handler
    // goes back before the pass ends.
    TApplicationExceptionHandler previous =
        SetApplicationExceptionHandler([&](const Exception& E) { shown.push_back(E.GetMessage()); });
    failing.BeginReading();
    failing.SetConnected(true);
    failing.EndReading();
    if (designing)
      EXPECT_NO_THROW(failing.Loaded());
    else
      EXPECT_THROW(failing.Loaded(), EDatabaseError);
    SetApplicationExceptionHandler(previous);
    EXPECT_EQ(shown, designing ? std::vector<String>{u"no server"} : std::vector<String>{});
    EXPECT_FALSE(failing.GetConnected());
  }
}

TEST(CustomConnection, ClientsThatGoAreDroppedAndDataSetsAreCountedApart) {
  std::vector<std::string> log;
  TLogConnection conn(log);
  TComponent other;
  auto* gone = new TVecDataSet;
  TVecDataSet kept;
  conn.RegisterClient(gone, conn.Callback("gone"));
  conn.RegisterClient(&other, conn.Callback("other"));
  conn.RegisterClient(&kept, conn.Callback("kept"));
  // Three clients are registered, but other is a plain component, so the two datasets give 2.
  EXPECT_EQ(conn.GetDataSetCount(), 2);
  conn.Open();
  delete gone;  // while connected
  EXPECT_EQ(conn.GetDataSetCount(), 1);
  EXPECT_EQ(conn.GetDataSets(0), &kept);
  EXPECT_THROW(conn.GetDataSets(1), EListError);
  log.clear();
  conn.Close();
  // "gone disconnecting" is absent: freeing the dataset removed its callback along with it.
  EXPECT_EQ(log, (std::vector<std::string>{"before disconnect", "other disconnecting", "kept disconnecting",
                                           "disconnect", "after disconnect"}));
  conn.UnRegisterClient(&kept);
  EXPECT_EQ(conn.GetDataSetCount(), 0);
}
