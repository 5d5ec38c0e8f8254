// What the stand-in server does with a statement's text before SQLite runs it, apart from the
// handles: the forms of Oracle's SQL that SQLite spells otherwise (RETURNING ... INTO, the ROWNUM
// row window, sequence reads, SELECT ... FOR UPDATE, CURSOR expressions), the sequences, the row
// locks of the sessions' transactions, and the answers a test registers for dictionary queries.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qxoci {

// A CURSOR(SELECT ...) item of a query's select list: its place, its query with the outer row's
// columns as binds (":QX__O<n>"), and those binds with the columns of the parent's query (past
// its own columns) that give their values.
struct TNestedCursor {
  size_t Column = 0;
  std::string Text;  // as written, the column's name
  std::string Sql;
  std::vector<std::pair<std::string, size_t>> Outer;  // bind name -> parent column
};

// A statement's text as the stand-in runs it.
struct TStatementText {
  std::string Sql;  // what SQLite runs
  // DML with RETURNING ... INTO: the expressions (SQLite returns them, then the row's rowid) and
  // the placeholders they go into (":NAME" upper case, or ":<position>"), the table changed.
  std::vector<std::string> Returning, Into;
  std::string Table;
  // SELECT ... FOR UPDATE [NOWAIT]: the query of the rowids of the rows it locks, and their table.
  bool ForUpdate = false, NoWait = false;
  std::string LockSql;
  // The CURSOR items of a query and the columns added for their outer values.
  std::vector<TNestedCursor> Nested;
  size_t Hidden = 0;
};

// AStatementType: the server's type (1 SELECT, 2 UPDATE, 3 DELETE, 4 INSERT, ...).
TStatementText ReadStatement(const std::string& ASql, int AStatementType);

// CREATE SEQUENCE and DROP SEQUENCE, kept per server file: true when the text is one of them,
// AError then set when it fails ("ORA-..."). Sequences live outside transactions, as the
// server's do.
bool RunSequenceDdl(sqlite3* ADb, const std::string& ASql, std::string& AError);
// The functions sequence reads run as; a connection's CURRVALs start undefined.
void RegisterSequences(sqlite3* ADb);
// While one lives, NEXTVAL tells the next value without taking it (the stand-in's own peeks at a
// query's rows).
struct TSequencePeek {
  TSequencePeek();
  ~TSequencePeek();
  TSequencePeek(const TSequencePeek&) = delete;
  TSequencePeek& operator=(const TSequencePeek&) = delete;
};

// Row locks: a row (server file, table, rowid) is held by one owner (a session) until it
// releases all of its own. TryLock takes all the rows or none; false: AHolder holds one of them.
bool TryLock(const void* AOwner, const std::string& AServer, const std::string& ATable,
             const std::vector<int64_t>& ARows, const void*& AHolder);
void ReleaseLocks(const void* AOwner);

// The answer registered for a dictionary query: SQLite's SQL run in its place; null when none.
// Texts compare with their runs of white space as one blank.
void AddAnswer(const std::string& AText, const std::string& ASql);
const std::string* Answer(const std::string& AText);

// Forgets the sequences, the locks and the answers.
void ForgetSqlState();

}  // namespace qxoci
