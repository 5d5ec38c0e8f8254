// What the Firebird benches share: a new database on the test service's server (made at the start,
// dropped at the end) reached twice, through the driver's connection and through the client
// library's own attachment, as an application on the client would make it.
//
// The server comes from scripts/services/firebird.sh: start it with
// `bash scripts/services/firebird.sh start build/services/firebird` before running the program.
#pragma once

#include <stdexcept>
#include <string>

#include "RtlString.h"
#include "uQXPhysIB.h"
#include "uQXTestService_fixture.h"

namespace QuonixBench {

using namespace Quonix;

struct TIBBenchSession {
  QuonixTest::TTestServiceParams Params = QuonixTest::QXTestServiceParams("firebird");
  IPtr<IQXPhysManager> Manager = QXPhysManager();
  IPtr<IQXPhysConnection> Conn;
  TQXPhysIBConnection* IB = nullptr;
  TIBLib* Lib = nullptr;
  isc_db_handle Db = 0;
  ISC_STATUS_ARRAY Status{};

  TIBBenchSession() {
    const String path = Utf8ToString(Params.Database + "/" + QuonixTest::QXTestUniqueName("qx_bench_") + ".fdb");
    Manager->GetDriverDefs()->Clear();
    Manager->Open();
    Manager->CreateConnection(u"DriverID=IB;Protocol=TCPIP;Server=" + Utf8ToString(Params.Host) + u"/" +
                                  IntToStr(Params.Port) + u";Database=" + path + u";User_Name=" +
                                  Utf8ToString(Params.User) +
                                  u";CharacterSet=UTF8;PageSize=8192;CreateDatabase=Yes;DropDatabase=Yes",
                              Conn, true);
    Conn->GetConnectionDef()->SetAsString(u"Password", Utf8ToString(Params.Password));
    Conn->Open();
    IB = static_cast<TQXPhysIBConnection*>(static_cast<TQXPhysConnection*>(Conn.Get()));
    Lib = IB->GetLib();
    const std::string name = Params.Host + "/" + std::to_string(Params.Port) + ":" + Utf8Encode(path);
    std::string dpb = {static_cast<char>(isc_dpb_version1)};
    auto add = [&](char ACode, const std::string& AValue) {
      dpb += ACode;
      dpb += static_cast<char>(AValue.size());
      dpb += AValue;
    };
    add(isc_dpb_user_name, Params.User);
    add(isc_dpb_password, Params.Password);
    add(isc_dpb_lc_ctype, "UTF8");
    if (Lib->Fisc_attach_database(Status, 0, name.c_str(), &Db, static_cast<short>(dpb.size()), dpb.data()))
      throw std::runtime_error("attach failed");
  }
  ~TIBBenchSession() {
    Lib->Fisc_detach_database(Status, &Db);
    Conn->Close();
    Conn = nullptr;
    Manager->Close();
  }
  TIBBenchSession(const TIBBenchSession&) = delete;
  TIBBenchSession& operator=(const TIBBenchSession&) = delete;
};

}  // namespace QuonixBench
