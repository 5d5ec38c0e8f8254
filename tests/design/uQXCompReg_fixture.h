// The design-time package loaded into the stand-in host for each test, over the component tests'
// SQLite fixture (a placed manager with a temporary definition file).
#pragma once

#include <gtest/gtest.h>

#include "designhost.h"
#include "uQXCompClient_SQLite_fixture.h"

namespace QuonixTest {

class DesignSQLite : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    FHost = std::make_unique<TQXDesignHost>();
    FHost->Load(Utf8ToString(QX_DCL));
  }
  void TearDown() override {
    FHost.reset();
    CompSQLite::TearDown();
  }
  // A component of class T placed on the host's form under AName.
  template <class T>
  T* Place(const String& AName) {
    auto* component = new T(FHost->GetForm());
    component->SetName(AName);
    return component;
  }

  std::unique_ptr<TQXDesignHost> FHost;
};

}  // namespace QuonixTest
