// Statements over the connection's SQLite database.
#include "odbc_standin_driver.h"

namespace QXStandin {

void CloseResults(TStmt* AStmt) {
  AStmt->FResults.clear();
  AStmt->FResultIndex = 0;
  AStmt->FOpen = false;
  AStmt->FRowsetStart = -1;
}

}  // namespace QXStandin
