// The scripted fake driver that the physical layer's tests drive: a driver class registered under
// the base identifier "Test" (tests register subclasses for other base identifiers), its
// connection, link and service components, and a scope that gives a test the driver manager with a
// driver-definition file of its own. A static library, so that later test folders link it too.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include "uQXPhysManager.h"

namespace QuonixTest {

using namespace Quonix;

// What the fake drivers do, shared by every fake driver object. A test sets it and resets it.
struct TTestDriverScript {
  std::atomic<int> Constructions{0};
  std::atomic<int> Loads{0};
  std::atomic<int> Unloads{0};
  // The next n loads raise error 314 for "libquonixtest.so".
  std::atomic<int> FailLoads{0};
  // Each load takes this long, which widens races.
  std::atomic<int> LoadDelayMs{0};
  // Driver constructors raise.
  std::atomic<bool> FailConstruction{false};
  // How long a forced disconnect waits for its connection's lock before it gives up and counts
  // the connection in DisconnectTimeouts.
  std::atomic<int> ForceDisconnectWaitMs{5000};
  std::atomic<int> ForceDisconnects{0};
  std::atomic<int> DisconnectTimeouts{0};

  void Reset();
};

TTestDriverScript& TestDriverScript();

// The fake driver: counts loads and unloads, fails them as scripted, makes TTestConnections.
class TTestDriver : public TQXPhysDriver {
  QX_PHYS_DRIVER_CLASS(TTestDriver, TQXPhysDriver)
 public:
  TTestDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef);
  static String GetBaseDriverID() { return u"Test"; }

 protected:
  void InternalLoad() override;
  void InternalUnload() override;
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;
};

// Declares a fake driver class T serving the base identifier BaseID, as another driver library's
// class would; register it with TTestDriverClassRegistration.
#define QX_TEST_DRIVER_CLASS(T, BaseID)                      \
  class T : public ::QuonixTest::TTestDriver {               \
    QX_PHYS_DRIVER_CLASS(T, ::QuonixTest::TTestDriver)       \
   public:                                                   \
    using ::QuonixTest::TTestDriver::TTestDriver;            \
    static ::Quonix::String GetBaseDriverID() { return BaseID; } \
  }

// Registers TTestDriver with the driver manager once per process.
void RegisterTestDriver();

// Registers a driver class for the lifetime of the object.
class TTestDriverClassRegistration {
 public:
  explicit TTestDriverClassRegistration(TQXPhysDriverClass AClass) : FClass(AClass) {
    TQXPhysManager::RegisterDriverClass(FClass);
  }
  ~TTestDriverClassRegistration() { TQXPhysManager::UnRegisterDriverClass(FClass); }
  TTestDriverClassRegistration(const TTestDriverClassRegistration&) = delete;
  TTestDriverClassRegistration& operator=(const TTestDriverClassRegistration&) = delete;

 private:
  TQXPhysDriverClass FClass;
};

// A connection of the fake driver: Open employs the driver and Close vacates it, both under the
// connection's own lock, as real connections do; everything else is inert. ForceDisconnect waits
// for the lock at most TTestDriverScript::ForceDisconnectWaitMs.
class TTestConnection : public TQXPhysConnection {
  QX_CLASS(TTestConnection, TQXPhysConnection)
 public:
  using TQXPhysConnection::TQXPhysConnection;

  // The connection's lock, which a test may hold to play an operation in progress.
  std::mutex& GetConnLock() { return FConnLock; }
  // Called by ForceDisconnect before it waits for the lock.
  std::function<void()> OnForceDisconnect;

  IPtr<IQXPhysDriver> GetDriver() override { return FDriver; }
  TQXPhysConnectionState GetState() override { return FState; }
  IPtr<IQXStanOptions> GetOptions() override { return nullptr; }
  int GetCommandCount() override { return 0; }
  IPtr<IQXPhysCommand> GetCommands(int) override { return nullptr; }
  IPtr<IQXStanErrorHandler> GetErrorHandler() override { return nullptr; }
  IPtr<IQXPhysConnectionRecoveryHandler> GetRecoveryHandler() override { return nullptr; }
  IPtr<IQXGUIxLoginDialog> GetLogin() override { return nullptr; }
  IPtr<IQXStanConnectionDef> GetConnectionDef() override { return FConnHost->GetConnectionDef(); }
  bool GetLoginPrompt() override { return false; }
  TQXLog* GetMessages() override { return nullptr; }
  TObject* GetCliObj() override { return nullptr; }
  void* GetSharedCliHandle() override { return nullptr; }
  void* GetCliHandle() override { return nullptr; }
  IPtr<IQXPhysTransaction> GetTransaction() override { return nullptr; }
  int GetTransactionCount() override { return 0; }
  IPtr<IQXPhysTransaction> GetTransactions(int) override { return nullptr; }
  String GetCurrentCatalog() override { return String(); }
  String GetCurrentSchema() override { return String(); }
  int GetEventCount() override { return 0; }
  IPtr<IQXPhysEventAlerter> GetEvents(int) override { return nullptr; }
  void SetOptions(IQXStanOptions*) override {}
  void SetErrorHandler(IQXStanErrorHandler*) override {}
  void SetRecoveryHandler(IQXPhysConnectionRecoveryHandler*) override {}
  void SetLogin(IQXGUIxLoginDialog*) override {}
  void SetLoginPrompt(bool) override {}
  void SetCurrentCatalog(const String&) override {}
  void SetCurrentSchema(const String&) override {}
  IPtr<IQXMoniClient> GetMonitor() override { return nullptr; }
  bool GetTracing() override { return false; }
  void SetTracing(bool) override {}
  void SetSharedCliHandle(void*) override {}
  void SetTransaction(IQXPhysTransaction*) override {}
  void CreateMetadata(IPtr<IQXPhysConnectionMetadata>& AConnMeta) override { AConnMeta = nullptr; }
  void CreateCommandGenerator(IPtr<IQXPhysCommandGenerator>& AGen, IQXPhysCommand*) override { AGen = nullptr; }
  void CreateCommand(IPtr<IQXPhysCommand>& ACmd) override { ACmd = nullptr; }
  void CreateMetaInfoCommand(IPtr<IQXPhysMetaInfoCommand>& AMetaCmd) override { AMetaCmd = nullptr; }
  void CreateTransaction(IPtr<IQXPhysTransaction>& ATx) override { ATx = nullptr; }
  void CreateEvent(const String&, IPtr<IQXPhysEventAlerter>& AEvent) override { AEvent = nullptr; }
  void Open() override;
  void Close() override;
  void ForceDisconnect() override;
  bool Ping() override { return FState == TQXPhysConnectionState::csConnected; }
  void ChangePassword(const String&) override {}
  Variant GetLastAutoGenValue(const String&) override { return Variant(); }
  void SaveLastAutoGenValue(const Variant&) override {}
  IPtr<IQXPhysConnection> Clone() override { return nullptr; }
  void AnalyzeSession(TStrings*) override {}

 private:
  // A plain mutex polled with try_lock for the bounded wait: ThreadSanitizer does not follow the
  // timed locks of std::timed_mutex.
  std::mutex FConnLock;
  std::atomic<TQXPhysConnectionState> FState{TQXPhysConnectionState::csDisconnected};

  void CloseLocked();
};

// The link component of the fake driver.
class TTestDriverLink : public TQXPhysDriverLink {
  QX_COMPONENT_CLASS(TTestDriverLink, TQXPhysDriverLink)
 public:
  using TQXPhysDriverLink::TQXPhysDriverLink;
  String GetBaseDriverID() override { return u"Test"; }
};

// A driver service that counts its installs, uninstalls and runs; a run raises when FailExecute
// is set. BeginLoading plays the start of reading the component from a form file.
class TTestDriverService : public TQXPhysDriverService {
  QX_COMPONENT_CLASS(TTestDriverService, TQXPhysDriverService)
 public:
  using TQXPhysDriverService::TQXPhysDriverService;
  ~TTestDriverService() override { SetActive(false); }

  int Installs = 0;
  int Uninstalls = 0;
  int Executes = 0;
  bool FailExecute = false;
  // The driver's state as the run saw it.
  TQXPhysDriverState StateDuringExecute = TQXPhysDriverState::drsUnknown;

  void BeginLoading() { Loading(); }
  void InternalInstall() override { ++Installs; }
  void InternalUninstall() override { ++Uninstalls; }
  void InternalExecute() override;
};

// The code and message of the library error that AFn raises; code 0 when it raises none.
struct TCaughtError {
  int Code = 0;
  String Message;
};
template <class F>
TCaughtError CatchQX(F&& AFn) {
  try {
    AFn();
  } catch (const EQXException& e) {
    return {e.GetQXCode(), e.GetMessage()};
  }
  return {};
}

// The driver manager for one test: registers the fake driver, points the driver-definition list
// at a file of its own holding AIniText, shortens the shut-down wait and opens the manager. The
// end closes the manager (its drivers must be gone by then), removes the file and restores the
// wait and the script.
class TTestManagerScope {
 public:
  explicit TTestManagerScope(const String& AIniText = String(), int AShutdownTimeoutMs = 2000);
  ~TTestManagerScope();
  TTestManagerScope(const TTestManagerScope&) = delete;
  TTestManagerScope& operator=(const TTestManagerScope&) = delete;

  IQXPhysManager* operator->() const { return FManager.Get(); }
  TQXPhysManager* Obj() const { return FObj; }
  const String& GetDriverDefsFile() const { return FFile; }

 private:
  IPtr<IQXPhysManager> FManager;
  TQXPhysManager* FObj;
  String FFile;
};

}  // namespace QuonixTest
