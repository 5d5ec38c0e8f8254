// A program outside the source tree, built with pkg-config alone against an installed copy: it
// connects to an in-memory SQLite database through a definition made in code, inserts three rows
// with one array execution and checks the count the engine reports.
#include <cstdio>
#include <exception>

#include "uQXPhysSQLite.h"
#include "uQXStanIntf.h"
#include "uQXStanParam.h"

using namespace Quonix;

int main() {
  try {
    TQXPhysSQLiteDriverLink link;
    IPtr<IQXPhysManager> manager = QXPhysManager();
    manager->Open();
    int affected = 0;
    {
      IPtr<IQXStanConnectionDef> def = manager->GetConnectionDefs()->AddConnectionDef();
      def->SetName(u"Probe");
      def->SetDriverID(u"SQLite");
      def->SetDatabase(u":memory:");
      IPtr<IQXPhysConnection> conn;
      manager->CreateConnection(def.Get(), conn, true);
      conn->Open();
      IPtr<IQXPhysCommand> cmd;
      conn->CreateCommand(cmd);
      cmd->SetCommandText(u"CREATE TABLE t (n INTEGER)");
      cmd->Execute(1, 0, true);
      conn->CreateCommand(cmd);
      cmd->SetCommandText(u"INSERT INTO t VALUES (:N)");
      cmd->GetParams()->SetArraySize(3);
      for (int i = 0; i < 3; ++i) cmd->GetParams()->ParamByName(u"N")->SetAsIntegers(i, i);
      cmd->Execute(3, 0, true);
      affected = cmd->GetRowsAffected();
    }
    manager->Close();
    if (affected != 3) {
      fprintf(stderr, "pkgconfig_probe: %d rows inserted, 3 expected\n", affected);
      return 1;
    }
    printf("pkgconfig_probe: 3 rows inserted\n");
  } catch (const std::exception& e) {
    fprintf(stderr, "pkgconfig_probe: %s\n", e.what());
    return 1;
  }
  return 0;
}
