// The bridge over the stand-in framework: a manager with the "TDBX" driver registered, the
// stand-in's control API, the two scripted drivers ("Scripted" and the DataSnap persona
// "DataSnap") and a SQLite file in a folder of its own.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../../drivers/uQXTestCode_fixture.h"
#include "../../../drivers/uQXTestCommand_fixture.h"
#include "../../../drivers/uQXTestTempFolder_fixture.h"
#include "RtlString.h"
#include "uQXPhysTDBX.h"

namespace QuonixTest {

using namespace Quonix;

class TDBXCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(setenv("QX_DBX4_LIB", QX_DBX4_STANDIN, 1), 0);
    FControl = dlopen(QX_DBX4_STANDIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(FControl, nullptr) << dlerror();
    Control<void (*)()>("qxdbx_reset")();
    Control<void (*)(const char*, const char*, const char*, const char*, int)>("qxdbx_script_driver")(
        "Scripted", "Scripted", "1.0", "4.0", 0);
    Control<void (*)(const char*, const char*, const char*, const char*, int)>("qxdbx_script_driver")(
        "DataSnap", "DataSnap", "1.0", "4.0", 1);
    QXPhysTDBXInitialize();
    FManager = QXPhysManager();
    FManager->GetDriverDefs()->Clear();
    FManager->Open();
    FFile = (FDir.Path() / "bridge.db").string();
  }
  // The connection is closed and released before its manager closes. The handle is closed last
  // because Control needs it for the reset.
  void TearDown() override {
    if (FConn) FConn->Close();
    FConn = nullptr;
    FManager->Close();
    Control<void (*)()>("qxdbx_reset")();
    dlclose(FControl);
  }
  // The caller states the signature, since dlsym looks up a name alone, so F must match the
  // exported function exactly. A missing name raises an error that tells which one.
  template <class F>
  F Control(const char* AName) const {
    auto f = reinterpret_cast<F>(dlsym(FControl, AName));
    if (f == nullptr) throw std::runtime_error(std::string("the stand-in lacks ") + AName);
    return f;
  }
  // AExtra is joined straight onto the file path, so further parameters must begin with a
  // semicolon.
  IPtr<IQXPhysConnection>& SQLite(const String& AExtra = String()) {
    return Open(u"DriverName=SQLite;RDBMS=SQLITE;Database=" + S(FFile) + AExtra);
  }
  IPtr<IQXPhysConnection>& Scripted(const String& ADriver = u"Scripted") { return Open(u"DriverName=" + ADriver); }
  // Returns a reference to FConn itself, so a second call also changes what an earlier result
  // refers to.
  IPtr<IQXPhysConnection>& Open(const String& ADef) {
    FManager->CreateConnection(u"DriverID=TDBX;" + ADef, FConn, true);
    FConn->Open();
    return FConn;
  }
  void Script(const std::string& AScript) { Control<void (*)(const char*)>("qxdbx_script_result")(AScript.c_str()); }
  std::vector<std::string> Binds() const {
    std::vector<std::string> out;
    for (int i = 0; i < Control<int (*)()>("qxdbx_bind_count")(); ++i)
      out.emplace_back(Control<const char* (*)(int)>("qxdbx_bind_line")(i));
    return out;
  }
  // Ends each name with a line break: two calls A and B read "A\nB\n", in recorded order.
  std::string Calls() const {
    std::string all;
    for (int i = 0; i < Control<int (*)()>("qxdbx_call_count")(); ++i)
      all += std::string(Control<const char* (*)(int)>("qxdbx_call_name")(i)) + "\n";
    return all;
  }
  // The metadata commands the stand-in executed, as it parsed them.
  std::vector<std::string> MetaCommands() const {
    std::vector<std::string> out;
    for (int i = 0; i < Control<int (*)()>("qxdbx_meta_count")(); ++i)
      out.emplace_back(Control<const char* (*)(int)>("qxdbx_meta_command")(i));
    return out;
  }
  IPtr<IQXPhysCommand> Command(const String& AText) { return QXCommand(FConn.Get(), AText); }
  // Gives null when the command is of another class.
  static TQXPhysTDBXCommand* Obj(IQXPhysCommand* ACmd) { return dynamic_cast<TQXPhysTDBXCommand*>(ACmd); }
  // A scripted result set of one row fetched into a new table.
  std::unique_ptr<TQXDatSTable> FetchScripted(const std::string& AScript, IPtr<IQXPhysCommand> ACmd = nullptr) {
    // The result is scripted before the command runs, because the fetch consumes it.
    Script(AScript);
    IPtr<IQXPhysCommand> cmd = ACmd ? ACmd : Command(u"SELECT 1");
    return QXFetch(cmd.Get());
  }

  void* FControl = nullptr;
  TQXTestTempFolder FDir{"qxtdbxcmd"};
  std::string FFile;
  IPtr<IQXPhysManager> FManager;
  IPtr<IQXPhysConnection> FConn;
};

}  // namespace QuonixTest
