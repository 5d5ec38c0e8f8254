#include "uQXPhysTestDriver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXStanError.h"

namespace QuonixTest {

void TTestDriverScript::Reset() {
  Constructions = 0;
  Loads = 0;
  Unloads = 0;
  FailLoads = 0;
  LoadDelayMs = 0;
  FailConstruction = false;
  ForceDisconnectWaitMs = 5000;
  ForceDisconnects = 0;
  DisconnectTimeouts = 0;
}

TTestDriverScript& TestDriverScript() {
  static TTestDriverScript script;
  return script;
}

// ---------------------------------------------------------------------------------------------
// TTestDriver

TTestDriver::TTestDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef) : TQXPhysDriver(AManager, ADriverDef) {
  if (TestDriverScript().FailConstruction) throw Exception(u"test driver construction failed");
  ++TestDriverScript().Constructions;
}

void TTestDriver::InternalLoad() {
  TTestDriverScript& script = TestDriverScript();
  if (int ms = script.LoadDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  ++script.Loads;
  int fails = script.FailLoads;
  while (fails > 0)
    if (script.FailLoads.compare_exchange_weak(fails, fails - 1)) Error(314, {String(u"libquonixtest.so"), String()});
}

void TTestDriver::InternalUnload() { ++TestDriverScript().Unloads; }

TQXPhysConnection* TTestDriver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TTestConnection(this, AConnHost);
}

void RegisterTestDriver() {
  static std::once_flag once;
  std::call_once(once, [] { TQXPhysManager::RegisterDriverClass(TTestDriver::StaticClass()); });
}

// ---------------------------------------------------------------------------------------------
// TTestConnection

void TTestConnection::Open() {
  std::lock_guard lock(FConnLock);
  if (FState == TQXPhysConnectionState::csConnected) return;
  FDriver->Employ();
  FState = TQXPhysConnectionState::csConnected;
}

void TTestConnection::Close() {
  std::lock_guard lock(FConnLock);
  CloseLocked();
}

void TTestConnection::CloseLocked() {
  if (FState != TQXPhysConnectionState::csConnected) return;
  FState = TQXPhysConnectionState::csDisconnected;
  FDriver->Vacate();
}

void TTestConnection::ForceDisconnect() {
  TTestDriverScript& script = TestDriverScript();
  ++script.ForceDisconnects;
  if (OnForceDisconnect) OnForceDisconnect();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(script.ForceDisconnectWaitMs.load());
  std::unique_lock lock(FConnLock, std::defer_lock);
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ++script.DisconnectTimeouts;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  CloseLocked();
}

// ---------------------------------------------------------------------------------------------
// TTestDriverService

void TTestDriverService::InternalExecute() {
  ++Executes;
  StateDuringExecute = GetDriverLink()->GetDriverState();
  if (FailExecute) throw Exception(u"service run failed");
}

// ---------------------------------------------------------------------------------------------
// TTestManagerScope

TTestManagerScope::TTestManagerScope(const String& AIniText, int AShutdownTimeoutMs) {
  RegisterTestDriver();
  TestDriverScript().Reset();
  FManager = QXPhysManager();
  FObj = QXPhysManagerObj();
  FObj->SetShutdownTimeout(AShutdownTimeoutMs);
  FFile = CreateTempFile(GetTempDir(), u"qxdrivers");
  std::ofstream(Utf8Encode(FFile), std::ios::binary) << Utf8Encode(AIniText);
  IPtr<IQXStanDefinitions> defs = FManager->GetDriverDefs();
  defs->Clear();
  defs->GetStorage()->SetFileName(FFile);
  FManager->Open();
}

TTestManagerScope::~TTestManagerScope() {
  try {
    // A test that left the manager stopping (error 334) ends it here.
    if (FManager->GetState() != TQXPhysManagerState::dmsActive) FManager->Open();
    FManager->Close();
  } catch (const Exception& e) {
    ADD_FAILURE() << "closing the driver manager: " << Utf8Encode(e.GetMessage());
  }
  FManager->GetDriverDefs()->GetStorage()->SetFileName(String());
  FObj->SetShutdownTimeout(C_QX_PhysShutdownTimeout);
  DeleteFile(FFile);
  TestDriverScript().Reset();
}

}  // namespace QuonixTest
