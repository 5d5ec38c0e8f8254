// What the MySQL wrapper's tests share: the client library loaded once, a session connected to
// the test server working in a database of its own, and a command whose text the session's
// syntax errors are located in.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "../../phys/uQXPhysTestDoubles_fixture.h"
#include "RtlString.h"
#include "uQXPhysMySQLWrapper.h"
#include "uQXTestService_fixture.h"

namespace QuonixTest {

using namespace Quonix;

// The system's client library, loaded on first use for the whole test program.
inline TMySQLLib& MySQLLib() {
  static TMySQLLib* lib = [] {
    auto* l = new TMySQLLib(nullptr);
    l->Load(String(), String(), String(), String());
    return l;
  }();
  return *lib;
}

// A command that answers the text the application gave it.
class TTestMySQLCommand : public TTestNameCommand {
 public:
  explicit TTestMySQLCommand(const String& AText) : FText(AText) {}
  String GetCommandText() override { return FText; }

 private:
  String FText;
};

// A session whose kept connect values a test may look at.
class TTestMySQLSession : public TMySQLSession {
 public:
  using TMySQLSession::TMySQLSession;
  const RawByteString& KeptPassword() const { return FPwd; }
};

// A test with its own session on the test server (several statements per query allowed), in a
// database of its own (the process id and a counter), dropped with everything in it at the end.
class MySQLServerTest : public testing::Test {
 protected:
  void SetUp() override {
    Params = QXTestServiceParams("mariadb");
    Session = NewSession();
    DB = QXTestUniqueName("qx_");
    Exec("CREATE DATABASE " + DB);
    Session->SetDB(DB);
  }

  void TearDown() override {
    if (!Session) return;
    if (!DB.empty() && Session->GetMySQL()) {
      try {
        Session->Query(RawByteString("DROP DATABASE IF EXISTS " + DB));
      } catch (const Exception& e) {
        ADD_FAILURE() << Utf8Encode(e.GetMessage());
      }
    }
    Session.reset();
  }

  // A new connected session of the test account.
  std::unique_ptr<TTestMySQLSession> NewSession(unsigned long AFlags = CLIENT_MULTI_STATEMENTS) {
    auto session = std::make_unique<TTestMySQLSession>(&MySQLLib(), nullptr);
    session->Init();
    session->Connect(Params.Host, Params.User, Params.Password, Params.Database, Params.Port, AFlags);
    return session;
  }

  // Runs ASql, one statement or several, without result sets; the messages of the last stay.
  void Exec(const std::string& ASql) {
    Session->Query(RawByteString(ASql));
    while (Session->GetHasMoreResults()) {
      Session->NextResult();
      Session->StoreResult();
    }
  }
  // Every row of ASql as texts ("<null>" for NULL), from a stored result.
  std::vector<std::vector<std::string>> Rows(const std::string& ASql) {
    Session->Query(RawByteString(ASql));
    return ResultRows(Session->StoreResult().get());
  }
  static std::vector<std::vector<std::string>> ResultRows(TMySQLResult* AResult) {
    std::vector<std::vector<std::string>> rows;
    if (!AResult) return rows;
    const unsigned n = AResult->GetFieldCount();
    while (AResult->Fetch()) {
      rows.emplace_back();
      for (unsigned c = 0; c < n; ++c) {
        const char* data;
        unsigned long len;
        rows.back().push_back(AResult->GetData(c, data, len) ? std::string(data, len) : "<null>");
      }
    }
    return rows;
  }

  TTestServiceParams Params;
  std::unique_ptr<TTestMySQLSession> Session;
  std::string DB;
};

}  // namespace QuonixTest
