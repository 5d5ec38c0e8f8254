// What the SQL Anywhere driver's tests share: the bridge's driver fixture with connections of the
// driver on the stand-in ODBC driver's SQL Anywhere personas (each on a database file of its own),
// the stand-in tools library's controls, and an event handler that keeps what it is given.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "RtlThread.h"
#include "dbtool_standin.h"
#include "uQXPhysASA.h"
#include "uQXPhysODBCDriver_fixture.h"
#include "uQXTestEvent_fixture.h"

namespace QuonixTest {

// The stand-in tools library's controls, in the instance the driver loads (ALibrary).
struct TDbtool {
  void* FLib = nullptr;
  explicit TDbtool(const char* ALibrary) : FLib(dlopen(ALibrary, RTLD_NOW)) {
    if (FLib == nullptr) throw std::runtime_error(std::string("cannot load the tools stand-in: ") + dlerror());
  }
  template <class F>
  F Get(const char* AName) const {
    auto f = reinterpret_cast<F>(dlsym(FLib, AName));
    if (f == nullptr) throw std::runtime_error(std::string("tools stand-in lacks ") + AName);
    return f;
  }
  void Reset() const { Get<void (*)()>("qxdbtool_reset")(); }
  void SetVersion(int AVersion) const { Get<void (*)(int)>("qxdbtool_set_version")(AVersion); }
  void SetResult(const char* AEntry, int ACode) const {
    Get<void (*)(const char*, int)>("qxdbtool_set_result")(AEntry, ACode);
  }
  void Play(const char* AEntry, char AKind, const char* AText) const {
    Get<void (*)(const char*, char, const char*)>("qxdbtool_play")(AEntry, AKind, AText);
  }
  std::vector<QXDbtoolRecord> Records() const {
    std::vector<QXDbtoolRecord> out;
    const int n = Get<int (*)()>("qxdbtool_record_count")();
    for (int i = 0; i < n; ++i) {
      QXDbtoolRecord r{};
      Get<int (*)(int, QXDbtoolRecord*)>("qxdbtool_record")(i, &r);
      out.push_back(r);
    }
    return out;
  }
  // The record of the last call of AEntry; its entry is empty when there was none.
  QXDbtoolRecord Last(const std::string& AEntry) const {
    QXDbtoolRecord last{};
    last.entry = "";
    for (const QXDbtoolRecord& r : Records())
      if (AEntry == r.entry) last = r;
    return last;
  }
};

using TASAEventLog = TQXTestEventLog;

class ASADriverTest : public ODBCDriverTest {
 protected:
  // A connection of the driver definition ADriverID on a database file of its own (the file goes
  // to the stand-in as an extra keyword, which the definition's ODBCAdvanced carries).
  IPtr<IQXPhysConnection> ConnectASA(const String& ADriverID = u"ASA", const String& AExtra = String()) {
    Files.push_back(UniqueDatabase());
    return Connect(u"DriverID=" + ADriverID + u";ODBCAdvanced={DATABASE=" + Utf8ToString(Files.back()) + u"}" +
                   (AExtra.empty() ? u"" : u";" + AExtra));
  }
  // A driver definition over ASA that uses the stand-in's 8.0 driver.
  String ASA8() { return DriverDef(u"ASA", {u"ODBCDriver=Adaptive Server Anywhere 8.0"}); }
  // The database file of the last connection made.
  const char* LastFile() const { return Files.back().c_str(); }

  static TQXPhysASAConnection* Asa(const IPtr<IQXPhysConnection>& AConn) {
    return static_cast<TQXPhysASAConnection*>(static_cast<TQXPhysConnection*>(AConn.Get()));
  }
  // The connection's collected server messages as "<code>|<kind>|<text>".
  static std::vector<std::string> Messages(const IPtr<IQXPhysConnection>& AConn) {
    std::vector<std::string> out;
    if (EODBCNativeException* info = Asa(AConn)->GetODBCMessages())
      for (int i = 0; i < info->GetErrorCount(); ++i) {
        TQXODBCNativeError* e = info->GetODBCErrors(i);
        out.push_back(std::to_string(e->GetErrorCode()) + "|" + Utf8Encode(GetEnumName(e->GetKind())) + "|" +
                      Utf8Encode(e->GetDiagMessage()));
      }
    return out;
  }
};

}  // namespace QuonixTest
