// What the InterBase/Firebird wrapper's tests share: the system's client library loaded once, an
// environment over it, and a database of the test's own on the test server, made and dropped with
// the library's own calls.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <string>
#include <vector>

#include "RtlClasses.h"
#include "RtlString.h"
#include "uQXPhysIBWrapper.h"
#include "uQXTestService_fixture.h"

namespace QuonixTest {

using namespace Quonix;

// The test program's character type is UTF-8, as a program's that sets its locale at start: the
// client reads it once, at its first call, and converts database names through it, so that under
// the bare "C" locale no non-ASCII path can be reached, whatever the name's encoding.
inline const bool CIBTestLocaleSet = ::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

// The system's client library, loaded on first use for the whole test program.
inline TIBLib& IBLib() {
  static TIBLib* lib = [] {
    auto* l = new TIBLib(nullptr);
    l->Load(String(), String());
    return l;
  }();
  return *lib;
}

// A block's bytes as upper-case hex pairs, blank-separated: the form of the golden blocks.
inline std::string Hex(const AnsiString& ABytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string r;
  for (unsigned char b : ABytes) {
    if (!r.empty()) r += ' ';
    r += digits[b >> 4];
    r += digits[b & 15];
  }
  return r;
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
    Path = Params.Database + "/" + QXTestUniqueName("qx_") + ".fdb";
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

// A test of the wrapper objects: an environment on the system's client, databases of the test's
// own made through TIBDatabase, and SQL run through the bound entries. Every database a test made
// is dropped at its end, also one whose attachment is gone.
class IBWrapperTest : public testing::Test {
 protected:
  void SetUp() override {
    Params = QXTestServiceParams("firebird");
    Env = std::make_unique<TIBEnv>(&IBLib(), nullptr);
  }

  void TearDown() override {
    for (const String& path : Paths) {
      try {
        TIBEnv env(&IBLib(), nullptr);
        TIBDatabase db(&env, nullptr);
        TStringList login;
        Login(login);
        db.Attach(path, &login);
        db.Drop();
      } catch (...) {
        // Never made, or dropped by the test.
      }
    }
  }

  // "host/port:folder/qx_w_<pid>_<n><ATag>.fdb", dropped at the end of the test.
  String NewPath(const String& ATag = String()) {
    const String path =
        Utf8ToString(Params.Host + "/" + std::to_string(Params.Port) + ":" + Params.Database + "/" +
                     QXTestUniqueName("qx_w_")) +
        ATag + u".fdb";
    Paths.push_back(path);
    return path;
  }
  // The server's user and password, dialect 3, then AMore.
  void Login(TStringList& AOut, std::initializer_list<String> AMore = {}) const {
    AOut.Add(u"user_name=" + Utf8ToString(Params.User));
    AOut.Add(u"password=" + Utf8ToString(Params.Password));
    AOut.Add(u"sql_dialect=3");
    for (const String& line : AMore) AOut.Add(line);
  }
  // A new database through ADb (on AEnv, this test's environment when none).
  std::unique_ptr<TIBDatabase> Create(std::initializer_list<String> AMore = {}, TIBEnv* AEnv = nullptr,
                                      const String& ATag = String()) {
    auto db = std::make_unique<TIBDatabase>(AEnv ? AEnv : Env.get(), nullptr);
    TStringList params;
    Login(params, AMore);
    db->CreateDatabase(NewPath(ATag), &params);
    return db;
  }

  void Exec(TIBDatabase& ADb, TIBTransaction& ATr, const std::string& ASql) {
    TIBError* error = ADb.GetEnv()->GetError();
    error->Check(IBLib().Fisc_dsql_execute_immediate(error->GetStatusVector(), ADb.GetDBHandlePtr(),
                                                     ATr.GetTRHandlePtr(), 0, ASql.c_str(), 3, nullptr),
                 nullptr);
  }
  // ASqls in one transaction of their own, committed.
  void Run(TIBDatabase& ADb, std::initializer_list<std::string> ASqls) {
    TIBTransaction tr(ADb.GetEnv(), nullptr);
    tr.AddDatabase(&ADb);
    tr.StartTransaction();
    try {
      for (const std::string& sql : ASqls) Exec(ADb, tr, sql);
    } catch (...) {
      // A transaction left running would keep the attachment (and the database) from closing.
      tr.Rollback();
      throw;
    }
    tr.Commit();
  }
  // Whether ACondition (SQL) holds on ADb, asked in a block that fails when it does not.
  bool Holds(TIBDatabase& ADb, const std::string& ACondition) {
    try {
      Run(ADb, {"EXECUTE BLOCK AS DECLARE x INTEGER; BEGIN IF (NOT (" + ACondition +
                    ")) THEN x = CAST('false' AS INTEGER); END"});
      return true;
    } catch (const EIBNativeException&) {
      return false;
    }
  }
  // Ends the attachment AID from another one through the monitoring tables, as an administrator
  // ending a session does; the server stays up for every other test.
  void EndAttachment(const String& APath, int AID) {
    TIBEnv env(&IBLib(), nullptr);
    TIBDatabase other(&env, nullptr);
    TStringList login;
    Login(login);
    other.Attach(APath, &login);
    Run(other, {"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(AID)});
  }

  TTestServiceParams Params;
  std::unique_ptr<TIBEnv> Env;
  std::vector<String> Paths;
};

}  // namespace QuonixTest
