// What the component tests over real SQLite files share: a placed manager whose definition file
// is a temporary one, the database files of a test, and two helpers that run SQL on a connected
// component through its physical connection.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "RtlFiles.h"
#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXCompClient.h"
#include "uQXDatSManager.h"

namespace QuonixTest {

using namespace Quonix;

inline void RunSQL(TQXCustomConnection& AConn, const String& ASQL) {
  IPtr<IQXPhysCommand> cmd;
  AConn.GetConnectionIntf()->CreateCommand(cmd);
  cmd->SetCommandText(ASQL);
  cmd->Execute(1, 0, true);
}

// The first value of the first row, as text.
inline String Value(TQXCustomConnection& AConn, const String& ASQL) {
  IPtr<IQXPhysCommand> cmd;
  AConn.GetConnectionIntf()->CreateCommand(cmd);
  cmd->SetCommandText(ASQL);
  TQXDatSTable table;
  cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  cmd->Fetch(&table, true, true);
  return table.GetRows()->GetCount() == 0 ? String() : VarToStr(table.GetRows()->GetItemsI(0)->GetData(0));
}

// A select command, its table adapter and the dataset on it, wired as an application does;
// destroyed dataset first.
struct TAdapted {
  TQXCommand Select;
  TQXTableAdapter Adapter;
  TQXAdaptedDataSet DataSet;
  TAdapted(TQXCustomConnection* AConn, const String& ASQL) {
    Select.SetConnection(AConn);
    Select.SetCommandText(ASQL, false);
    Adapter.SetSelectCommand(&Select);
    DataSet.SetAdapter(&Adapter);
  }
  TField* F(const String& AName) { return DataSet.FieldByName(AName); }
  int LocalRows() { return DataSet.GetTable() ? DataSet.GetTable()->GetRows()->GetCount() : 0; }
};

// A placed manager whose definition file is a temporary one, with the database files of a test;
// everything is removed at the end.
class CompSQLite : public testing::Test {
 protected:
  // Each test's manager closes the driver manager at its end, which unloads the engine library.
  // The suite keeps the engine mapped, as a program linking it does: the page codec binds to one
  // engine per process and does not follow an engine loaded again at another address.
  static void SetUpTestSuite() {
    static void* engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(engine, nullptr);
  }
  void SetUp() override {
    FManager = std::make_unique<TQXManager>();
    FManager->Open();
    FDefsFile = NewFile(u"qxcompdefs");
    FManager->GetConnectionDefs()->Clear();
    FManager->SetConnectionDefFileName(FDefsFile);
    FDatabase = NewFile(u"qxcomp");
  }
  void TearDown() override {
    FManager->GetConnectionDefs()->Clear();
    FManager->SetConnectionDefFileName(String());
    FManager.reset();
    QXCompClientFinalize();
    for (const String& file : FFiles) DeleteFile(file);
    DeleteFile(FDefsFile + u".lock");  // the definitions' writers lock beside the file
  }
  // A name for a new file; the file itself does not exist yet.
  String NewFile(const String& APrefix) {
    String file = CreateTempFile(GetTempDir(), APrefix);
    DeleteFile(file);
    FFiles.push_back(file);
    return file;
  }
  // A connected component on the test's database file.
  std::unique_ptr<TQXConnection> Connect(const String& AName = String()) {
    auto conn = std::make_unique<TQXConnection>();
    conn->SetDriverName(u"SQLite");
    conn->GetParams()->SetValues(u"Database", FDatabase);
    conn->SetLoginPrompt(false);
    if (!AName.empty()) conn->SetConnectionName(AName);
    conn->Open();
    return conn;
  }
  void SaveDefinition(const String& AName, std::initializer_list<const char16_t*> ALines) {
    TStringList params;
    params.Add(u"Database=" + FDatabase);
    for (const char16_t* line : ALines) params.Add(line);
    FManager->AddConnectionDef(AName, u"SQLite", &params, true);
    FManager->SaveConnectionDefFile();
  }

  std::unique_ptr<TQXManager> FManager;
  String FDefsFile, FDatabase;
  std::vector<String> FFiles;
};


}  // namespace QuonixTest
