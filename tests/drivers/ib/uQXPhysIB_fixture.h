// What the InterBase/Firebird wrapper's tests share: the system's client library loaded once, an
// environment over it, and a database of the test's own on the test server, made and dropped with
// the library's own calls.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "RtlClasses.h"
#include "RtlString.h"
#include "uQXPhysIBWrapper.h"
#include "uQXTestService_fixture.h"

namespace QuonixTest {

using namespace Quonix;

// The system's client library, loaded on first use for the whole test program.
inline TIBLib& IBLib() {
  static TIBLib* lib = [] {
    auto* l = new TIBLib(nullptr);
    l->Load(String(), String());
    return l;
  }();
  return *lib;
}

// The database parameters the tests use.
inline const TIBPBInfo CTestDPBInfos[] = {
    {u"user_name", TIBPBParamType::prStrg, isc_dpb_user_name},
    {u"password", TIBPBParamType::prStrg, isc_dpb_password},
    {u"lc_ctype", TIBPBParamType::prStrg, isc_dpb_lc_ctype},
    {u"sql_dialect", TIBPBParamType::prCard, isc_dpb_sql_dialect},
};

// A test with a database of its own (the process id and a counter name its file in the server's
// folder), attached in SetUp and dropped in TearDown. Calls go through the environment's status
// vector and TIBError::Check, as the driver's do.
class IBServerTest : public testing::Test {
 protected:
  void SetUp() override {
    Params = QXTestServiceParams("firebird");
    Env = std::make_unique<TIBEnv>(&IBLib(), nullptr);
    static std::atomic<int> counter{0};
    Path = Params.Database + "/qx_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".fdb";
    const AnsiString dpb = DPB(Params.User, Params.Password);
    Check(IBLib().Fisc_create_database(Status(), 0, Conn(Path).c_str(), &Db, static_cast<short>(dpb.size()),
                                       dpb.data(), 3));
  }

  void TearDown() override {
    if (Tr) IBLib().Fisc_rollback_transaction(Status(), &Tr);
    if (Db) IBLib().Fisc_drop_database(Status(), &Db);
  }

  // "host/port:path" of a database file on the test server.
  std::string Conn(const std::string& APath) const {
    return Params.Host + "/" + std::to_string(Params.Port) + ":" + APath;
  }
  AnsiString DPB(const std::string& AUser, const std::string& APassword) const {
    TStringList params;
    params.Add(u"user_name=" + Utf8ToString(AUser));
    params.Add(u"password=" + Utf8ToString(APassword));
    params.Add(u"lc_ctype=UTF8");
    return Env->BuildPB(&params, isc_dpb_version1, 0, CTestDPBInfos, 4, nullptr);
  }

  ISC_STATUS* Status() { return Env->GetError()->GetStatusVector(); }
  void Check(ISC_STATUS AStatus) { Env->GetError()->Check(AStatus, nullptr); }

  // A transaction on ADb; ANoWait: a lock conflict fails at once instead of waiting.
  isc_tr_handle Start(isc_db_handle& ADb, bool ANoWait = false) {
    isc_tr_handle tr = 0;
    static const char tpbWait[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait};
    static const char tpbNoWait[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_nowait};
    Check(IBLib().Fisc_start_transaction(Status(), &tr, 1, &ADb, 4, ANoWait ? tpbNoWait : tpbWait));
    return tr;
  }
  void Exec(isc_tr_handle& ATr, const std::string& ASql) {
    Check(IBLib().Fisc_dsql_execute_immediate(Status(), &Db, &ATr, 0, ASql.c_str(), 3, nullptr));
  }
  void Commit(isc_tr_handle& ATr) { Check(IBLib().Fisc_commit_transaction(Status(), &ATr)); }
  // Runs ASqls in one transaction and commits it.
  void Run(std::initializer_list<std::string> ASqls) {
    Tr = Start(Db);
    for (const std::string& sql : ASqls) Exec(Tr, sql);
    Commit(Tr);
  }

  TTestServiceParams Params;
  std::unique_ptr<TIBEnv> Env;
  std::string Path;
  isc_db_handle Db = 0;
  isc_tr_handle Tr = 0;
};

}  // namespace QuonixTest
