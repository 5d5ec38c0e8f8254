// Value lists of the object inspector that need sequences and schemas, over the PostgreSQL test
// server: each test works in schemas of its own, dropped with everything in them at the end.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../drivers/uQXTestService_fixture.h"
#include "designhost.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXGUIxFormsfDesignTimeOptions.h"
#include "uQXPhysPG.h"

namespace QuonixTest {

namespace {

using namespace Quonix;
using TValues = std::vector<String>;

class DesignPG : public testing::Test {
 protected:
  void SetUp() override {
    const TTestServiceParams p = QXTestServiceParams("postgres");
    FHost.Load(Utf8ToString(QX_DCL));
    Conn = new TQXConnection(FHost.GetForm());
    Conn->SetName(u"Connection1");
    Conn->SetDriverName(u"PG");
    TStrings* params = Conn->GetParams();
    params->SetValues(u"Server", Utf8Decode(p.Host));
    params->SetValues(u"Port", IntToStr(p.Port));
    params->SetValues(u"Database", Utf8Decode(p.Database));
    params->SetValues(u"User_Name", Utf8Decode(p.User));
    params->SetValues(u"Password", Utf8Decode(p.Password));
    Conn->SetLoginPrompt(false);
    Conn->GetResourceOptions()->SetSilentMode(true);
    Conn->Open();
    Schema = Utf8Decode(QXTestUniqueName("qx_design_"));
    Other = Utf8Decode(QXTestUniqueName("qx_design_"));
    for (const String& schema : {Schema, Other}) Conn->ExecSQL(u"CREATE SCHEMA " + schema);
    Conn->ExecSQL(u"CREATE TABLE " + Schema + u".t (id integer)");
    Conn->ExecSQL(u"CREATE TABLE " + Schema + u".u (id integer)");
    Conn->ExecSQL(u"CREATE SEQUENCE " + Schema + u".gen_t");
    Conn->ExecSQL(u"CREATE SEQUENCE " + Other + u".gen_other");
    Conn->ExecSQL(u"SET search_path TO " + Other);
    FSavedSchema = GQXDTSchema;
  }
  void TearDown() override {
    GQXDTSchema = FSavedSchema;
    if (Conn->GetConnected())
      for (const String& schema : {Schema, Other}) Conn->ExecSQL(u"DROP SCHEMA " + schema + u" CASCADE");
    delete Conn;
    QXCompClientFinalize();
  }
  // The short names of a list ("schema.t" and "t" are both "t").
  static TValues Short(const TValues& AValues) {
    TValues names;
    for (const String& value : AValues) names.push_back(value.substr(value.rfind(u'.') + 1));
    return names;
  }

  TQXPhysPgDriverLink FLink;  // keeps the driver in the program
  TQXDesignHost FHost;
  TQXConnection* Conn = nullptr;
  String Schema, Other, FSavedSchema;
};

}  // namespace

// Sequences through the connection that owns the options and through the one of the command that
// does; the server's lists of generators and tables do not narrow to a schema, so each holds this
// test's own objects among others.
TEST_F(DesignPG, GeneratorsAndUpdateTablesOfTheOptionsOwnersConnection) {
  GQXDTSchema = Schema;
  auto* query = new TQXQuery(FHost.GetForm());
  query->SetName(u"Query1");
  query->SetConnection(Conn);
  auto has = [](const TValues& AValues, const char16_t* AName) {
    return std::find(AValues.begin(), AValues.end(), AName) != AValues.end();
  };
  for (TQXUpdateOptions* options : {Conn->GetUpdateOptions(), static_cast<TQXUpdateOptions*>(query->GetUpdateOptions())}) {
    const TValues generators = Short(FHost.Values(options, u"GeneratorName"));
    EXPECT_TRUE(has(generators, u"gen_t"));
    EXPECT_TRUE(has(generators, u"gen_other"));
  }
  const TValues tables = Short(FHost.Values(query->GetUpdateOptions(), u"UpdateTableName"));
  EXPECT_TRUE(has(tables, u"t"));
  EXPECT_TRUE(has(tables, u"u"));
  EXPECT_EQ(Conn->GetRefCount(), 0) << "each list gave the connection back";
}

// A stored procedure's list holds the server's functions; the procedure's own schema is asked for.
TEST_F(DesignPG, StoredProcedureNamesOfTheServer) {
  Conn->ExecSQL(u"CREATE FUNCTION " + Schema + u".qx_design_fn(a integer) RETURNS integer AS 'SELECT a' LANGUAGE sql");
  auto* proc = new TQXStoredProc(FHost.GetForm());
  proc->SetName(u"StoredProc1");
  proc->SetConnection(Conn);
  proc->SetSchemaName(Schema);
  const TValues names = Short(FHost.Values(proc, u"StoredProcName"));
  EXPECT_NE(std::find(names.begin(), names.end(), u"qx_design_fn"), names.end());
  EXPECT_EQ(Conn->GetRefCount(), 0) << "the list gave the connection back";
}

}  // namespace QuonixTest
