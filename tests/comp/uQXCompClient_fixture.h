// What the component tests over the fake driver share: the fake driver's manager scope with the
// component manager of the test, and a dataset client.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RtlDataSet.h"
#include "uQXCompClient.h"
#include "uQXCompClient_Login_fixture.h"
#include "uQXPhysTestDriver.h"
#include "uQXStanFactory.h"

namespace QuonixTest {

using namespace Quonix;

// The fake driver's manager for one test; at the end the automatically made component manager
// (and with it its temporary connections) goes, so that each test starts without one. A test
// that places a manager frees it before the scope ends.
class TCompScope {
 public:
  explicit TCompScope(const String& ADriverIni = String()) : FPhys(ADriverIni) {}
  ~TCompScope() {
    QXCompClientFinalize();
    QXSetManagerClass(nullptr);
    QXSetConnectionClass(nullptr);
  }
  TTestManagerScope& Phys() { return FPhys; }

 private:
  TTestManagerScope FPhys;
};

// A dataset client of a connection that holds rows until it is closed: what "keeps its data"
// means for a client of the connection.
class TRowsDataSet : public TDataSet {
  QX_COMPONENT_CLASS(TRowsDataSet, TDataSet)
 public:
  using TDataSet::TDataSet;
  int Rows = 0;

 protected:
  void InternalOpen() override { Rows = 3; }
  void InternalClose() override { Rows = 0; }
  bool IsCursorOpen() const override { return Rows > 0; }
};

// A connection of the fake driver ("DriverID=Test"), not connected.
inline std::unique_ptr<TQXConnection> TestConnection(const String& AName = String()) {
  auto conn = std::make_unique<TQXConnection>();
  conn->SetDriverName(u"Test");
  if (!AName.empty()) conn->SetConnectionName(AName);
  return conn;
}

}  // namespace QuonixTest
