// The stand-in driver's control functions as the tests reach them, and database files of a test's
// own: shared by the stand-in's own tests and by the tests of the handle objects that drive it.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "odbc_standin.h"
#include "uQXTestService_fixture.h"

namespace QuonixTest {

// The control functions, looked up in the library the driver manager loads (opening the same
// file again answers that instance; it stays open for the test program's life).
struct TStandin {
  // Standin() fills this once from dlopen. There is no destructor that closes it, so copies of the
  // struct share the one handle.
  void* FLib = nullptr;
  // The caller spells out the function pointer type F, and nothing checks it against the library's
  // own signature. A control function whose parameters change needs the same change in the wrapper
  // here, or the call goes through a mismatched type. The lookup runs again on every use, and a
  // name the library lacks throws instead of calling through null.
  template <class F>
  F Get(const char* AName) const {
    auto f = reinterpret_cast<F>(dlsym(FLib, AName));
    if (f == nullptr) throw std::runtime_error(std::string("stand-in lacks ") + AName);
    return f;
  }
  void Reset() const { Get<void (*)()>("qxodbc_reset")(); }
  // As in the other wrappers that return int, the library's answer is passed straight back and not
  // turned into an exception, so the test has to check it.
  int PersonaSet(const char* APersona, const char* AName, const char* AValue) const {
    return Get<int (*)(const char*, const char*, const char*)>("qxodbc_persona_set")(APersona, AName, AValue);
  }
  std::string PersonaGet(const char* APersona, const char* AName) const {
    // Zeroed first because the call's result is not looked at: if nothing is written, the caller
    // gets an empty string.
    char buf[512] = {};
    Get<int (*)(const char*, const char*, char*, int)>("qxodbc_persona_get")(APersona, AName, buf, sizeof buf);
    return buf;
  }
  void FailNext(const char* ACall, const char* AState, const char* AText) const {
    Get<void (*)(const char*, const char*, const char*)>("qxodbc_fail_next")(ACall, AState, AText);
  }
  void FailNextNative(const char* ACall, const char* AState, int ANative, const char* AText) const {
    Get<void (*)(const char*, const char*, int, const char*)>("qxodbc_fail_next_native")(ACall, AState, ANative, AText);
  }
  void CatalogRows(const char* ACall, const char* ARows) const {
    Get<void (*)(const char*, const char*)>("qxodbc_catalog_rows")(ACall, ARows);
  }
  void AddUser(const char* AUser, const char* APassword) const {
    Get<void (*)(const char*, const char*)>("qxodbc_add_user")(AUser, APassword);
  }
  std::string Password(const char* AUser) const {
    char buf[256] = {};
    const int n = Get<int (*)(const char*, char*, int)>("qxodbc_user_password")(AUser, buf, sizeof buf);
    // A negative answer becomes a visible text, which keeps it apart from a user whose password is
    // empty.
    return n < 0 ? "<unknown>" : buf;
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    const int n = Get<int (*)()>("qxodbc_call_count")();
    // Each name is copied into a string of its own, so the list a test holds does not change with
    // later calls.
    for (int i = 0; i < n; ++i) out.emplace_back(Get<const char* (*)(int)>("qxodbc_call_name")(i));
    return out;
  }
  int CallsOf(const char* ACall) const { return Get<int (*)(const char*)>("qxodbc_calls_of")(ACall); }
  std::vector<QXOdbcAttrLogEntry> AttrLog() const {
    std::vector<QXOdbcAttrLogEntry> out;
    const int n = Get<int (*)()>("qxodbc_attr_count")();
    for (int i = 0; i < n; ++i) {
      // A fresh zeroed entry for each index keeps one entry's fields from showing up in the next.
      QXOdbcAttrLogEntry e{};
      Get<int (*)(int, QXOdbcAttrLogEntry*)>("qxodbc_attr_entry")(i, &e);
      out.push_back(e);
    }
    return out;
  }
  int AddHandler(const char* APattern, const char* AKind, const char* AArg) const {
    return Get<int (*)(const char*, const char*, const char*)>("qxodbc_add_handler")(APattern, AKind, AArg);
  }
  int OverrideColumn(const char* APattern, int AColumn, int AType, const char* ATypeName, int AAttr,
                     const char* AValue) const {
    return Get<int (*)(const char*, int, int, const char*, int, const char*)>("qxodbc_override_column")(
        APattern, AColumn, AType, ATypeName, AAttr, AValue);
  }
  int Connections(const char* AFile) const { return Get<int (*)(const char*)>("qxodbc_connections")(AFile); }
  int SendMessage(const char* AFile, int ACode, const char* AText) const {
    return Get<int (*)(const char*, int, const char*)>("qxodbc_send_message")(AFile, ACode, AText);
  }
  int Notify(const char* AFile, const char* AService, const char* AText) const {
    return Get<int (*)(const char*, const char*, const char*)>("qxodbc_notify")(AFile, AService, AText);
  }
  int Subscriptions(const char* AFile) const { return Get<int (*)(const char*)>("qxodbc_subscriptions")(AFile); }
  int QueueLength(const char* AFile, const char* AQueue) const {
    return Get<int (*)(const char*, const char*)>("qxodbc_queue_length")(AFile, AQueue);
  }
};

inline const TStandin& Standin() {
  static const TStandin standin = [] {
    auto env = QXTestServiceEnv("odbc");
    // The last argument makes setenv replace values inherited from the shell. This runs before the
    // library is loaded and before Standin() returns.
    for (const char* name : {"ODBCSYSINI", "ODBCINSTINI", "ODBCINI"}) setenv(name, env[name].c_str(), 1);
    TStandin s;
    // RTLD_NOW resolves the library's undefined functions at once, so an unresolved one fails here
    // with the dlerror text and not in the middle of a test.
    s.FLib = dlopen(QX_ODBC_STANDIN, RTLD_NOW);
    if (s.FLib == nullptr) throw std::runtime_error(std::string("cannot load the stand-in: ") + dlerror());
    return s;
  }();
  return standin;
}

// A database file name no other test program uses: the process id and a random token.
inline std::string UniqueDatabase() {
  std::random_device rd;
  char name[128];
  // Two draws fill the token: the first is widened to 64 bits before the shift by 32, the second
  // fills the low half. Process 4242 gives "/tmp/qxodbc-4242-", 16 hex digits padded with zeros,
  // and ".db". Only the name is made here, not the file.
  std::snprintf(name, sizeof name, "/tmp/qxodbc-%d-%016llx.db", static_cast<int>(getpid()),
                (static_cast<unsigned long long>(rd()) << 32) ^ rd());
  return name;
}

}  // namespace QuonixTest
