// The stand-in engine's tables opened or created by name: record writes, deletion and packing,
// record locks across connections, indexes, copies, encryption, binary values through files.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "ads_standin_engine.h"

using namespace QxAds;

// ---------------------------------------------------------------------------------------------
// Tables opened or created by name

namespace QxAds {

// "dir/items.adt" names the table "items".
std::string TableOf(const std::string& AName) {
  // The part after the last slash of either kind is kept, so Windows and Unix paths give the same
  // table name.
  std::string name = AName.substr(AName.find_last_of("/\\") == std::string::npos ? 0 : AName.find_last_of("/\\") + 1);
  const size_t dot = name.rfind('.');
  // Only the last dot cuts: "a.b.adt" gives "a.b". A name that starts with its only dot, like
  // ".adt", stays whole, so the result isn't empty.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Makes an SQLite identifier: the name goes between double quotes and an inner quote is doubled,
// so a"b becomes "a""b". Table and column names put into SQL text here go through this.
std::string Quoted(const std::string& AName) {
  std::string q = "\"";
  for (char c : AName) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

bool TableKey(TEngine& AEngine, const TCursor& ACursor, std::string& AKeys) {
  TObject* conn = Find(AEngine, ACursor.Connection, TObject::kConnection);
  if (!conn) return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(conn->Conn.Db, ("PRAGMA table_info(" + Quoted(ACursor.Table) + ")").c_str(), -1, &st, nullptr) !=
      SQLITE_OK)
    return false;
  // table_info lists columns in table order, while its field 5 holds the 1-based place in the key,
  // or 0 for a column outside it. The map sorts by that place: with columns a, b and PRIMARY KEY
  // (b, a) the result is "b;a;".
  std::map<int, std::string> keys;  // by the column's place in the key
  while (sqlite3_step(st) == SQLITE_ROW)
    if (const int pk = sqlite3_column_int(st, 5); pk > 0)
      keys[pk] = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
  sqlite3_finalize(st);
  for (const auto& [place, name] : keys) AKeys += name + ";";
  return true;
}

// Opens the table for the connection: its rows with their rowids. An exclusive open and an open
// beside another connection's exclusive one fail with 5035.
UNSIGNED32 OpenTableOf(TEngine& AEngine, ADSHANDLE AConn, TConnection& AConnection, const std::string& AName,
                       UNSIGNED16 ATableType, UNSIGNED16 ACharType, UNSIGNED16 ALockType, UNSIGNED16 ARights,
                       UNSIGNED32 AOptions, ADSHANDLE* APhTable) {
  // The table name and the exclusive bit are worked out first because the conflict check must pass
  // before a cursor is made.
  const std::string table = TableOf(AName);
  const bool exclusive = (AOptions & 1) != 0;
  // Cursors of the same connection are skipped, so one connection can open a table twice even
  // exclusively. Names are compared in upper case, so "Items" and "ITEMS" count as one table.
  for (const auto& [h, obj] : AEngine.Objects)
    if (obj->Kind == TObject::kCursor && obj->Cursor.IsTable && obj->Cursor.File == AConnection.File &&
        Upper(obj->Cursor.Table) == Upper(table) && obj->Cursor.Connection != AConn &&
        (exclusive || obj->Cursor.Exclusive))
      return QxAds::Fail(AE_LOCK_FAILED, "The table " + table + " is opened exclusively");
  TStatement scratch;
  ADSHANDLE h = 0;
  // The rowid is selected in front of the table's own columns because later updates, deletes and
  // locks find the row in the file by it.
  if (UNSIGNED32 rc = RunSql(AEngine, AConnection, scratch, "SELECT rowid AS qx__rowid, * FROM " + Quoted(table), &h, 0))
    return rc;
  TCursor& c = Find(AEngine, h, TObject::kCursor)->Cursor;
  // The extra rowid column is taken out again, from the column list here and from each row below,
  // so field positions match the table's own columns.
  c.Columns.erase(c.Columns.begin());
  for (auto& row : c.Rows) {
    // The id must be read before the erase on the next line. Rows, RowIds and Deleted run in
    // parallel: one index means the same record in all three, and code that adds or removes a row
    // must change them together.
    c.RowIds.push_back(row[0].Int);
    row.erase(row.begin());
  }
  c.Deleted.assign(c.Rows.size(), false);
  c.IsTable = true;
  c.Connection = AConn;
  c.File = AConnection.File;
  c.Table = table;
  c.Exclusive = exclusive;
  c.TableType = ATableType;
  c.CharType = ACharType;
  c.LockType = ALockType;
  c.Rights = ARights;
  *APhTable = h;
  // The handle is stored only on success; after an error *APhTable keeps its old value.
  return 0;
}

// A table cursor of a live connection; with ALive also a live result cursor.
template <class F>
UNSIGNED32 OnTable(const char* AEntry, ADSHANDLE AHandle, const std::string& AArgs, F ABody, bool ALive = false) {
  // The engine lock is held until ABody returns. The mutex isn't recursive, so a body must not
  // call an entry point that takes the lock again.
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(AHandle) + (AArgs.empty() ? "" : ", " + AArgs))) return rc;
  TCursor* cur = nullptr;
  if (UNSIGNED32 rc = CursorOf(e, AHandle, cur)) return rc;
  // Plain result sets are refused here with AE_READ_ONLY. ALive lets live result cursors through
  // as well, which only the record lock and unlock calls ask for.
  if (!cur->IsTable && !(ALive && cur->Live)) return QxAds::Fail(AE_READ_ONLY, "The cursor is read-only");
  TConnection* conn = nullptr;
  // The connection is looked up from the cursor, so a table whose connection can't be found fails
  // before the body runs.
  if (UNSIGNED32 rc = ConnOf(e, cur->Connection, conn)) return rc;
  return ABody(e, *cur, *conn);
}

// Runs one statement with the values bound in order.
UNSIGNED32 RunBound(TConnection& AConn, const std::string& ASql, const std::vector<TValue>& AValues, long long* ARowId) {
  TStatement stmt;
  // SQLite numbers parameters from 1, so AValues[0] fills the first question mark.
  for (size_t i = 0; i < AValues.size(); ++i) stmt.Positional[static_cast<int>(i) + 1] = AValues[i];
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(AConn.Db, ASql.c_str(), -1, &st, nullptr) != SQLITE_OK) return SqlFail(AConn.Db, ASql);
  BindParams(stmt, st);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  // The statement must finish in one step. A result row counts as failure just like a constraint
  // error, so this suits INSERT, UPDATE and DELETE but not SELECT.
  if (rc != SQLITE_DONE) return SqlFail(AConn.Db, ASql);
  // Written only after success, so a failed INSERT leaves the caller's id as it was. The last
  // insert id has no meaning for UPDATE or DELETE, whose callers pass null.
  if (ARowId) *ARowId = sqlite3_last_insert_rowid(AConn.Db);
  return 0;
}

}  // namespace QxAds

UNSIGNED32 AdsOpenTable(ADSHANDLE hConnect, UNSIGNED8* pucName, UNSIGNED8* pucAlias, UNSIGNED16 usTableType,
                        UNSIGNED16 usCharType, UNSIGNED16 usLockType, UNSIGNED16 usCheckRights, UNSIGNED32 ulOptions,
                        ADSHANDLE* phTable) {
  // The alias is only part of the argument text; the open itself goes by the table name. Bit 1 of
  // ulOptions asks for an exclusive open.
  return OnConnection("AdsOpenTable", hConnect,
                      Args({Str(pucName), Str(pucAlias), Num(usTableType), Num(usCharType), Num(usLockType),
                            Num(usCheckRights), Num(ulOptions)}),
                      [&](TEngine& e, TConnection& c) {
                        return OpenTableOf(e, hConnect, c, Str(pucName), usTableType, usCharType, usLockType,
                                           usCheckRights, ulOptions, phTable);
                      });
}

#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsOpenTable101(ADSHANDLE hConnect, UNSIGNED8* pucName, ADSHANDLE* phTable) {
  return OnConnection("AdsOpenTable101", hConnect, Str(pucName), [&](TEngine& e, TConnection& c) {
    // Options are 0, so this open is shared, and AdsPackTable and AdsZapTable refuse the resulting
    // handle.
    return OpenTableOf(e, hConnect, c, Str(pucName), 0, 1, 1, 2, 0, phTable);
  });
}
#endif

// The field list "name,type[,length[,decimals]];..." as SQLite columns of the engine's type names.
UNSIGNED32 AdsCreateTable(ADSHANDLE hConnect, UNSIGNED8* pucName, UNSIGNED8* pucAlias, UNSIGNED16 usTableType,
                          UNSIGNED16 usCharType, UNSIGNED16 usLockType, UNSIGNED16 usCheckRights, UNSIGNED16 usMemoSize,
                          UNSIGNED8* pucFields, ADSHANDLE* phTable) {
  // Builds one CREATE TABLE from the field list, runs it and opens the new table. The alias and
  // memo size don't affect the SQL.
  return OnConnection("AdsCreateTable", hConnect,
                      Args({Str(pucName), Str(pucAlias), Num(usTableType), Num(usCharType), Num(usLockType),
                            Num(usCheckRights), Num(usMemoSize), Str(pucFields)}),
                      [&](TEngine& e, TConnection& c) {
                        std::string columns;
                        // For example, "price,numeric,10,2" splits into four parts and becomes
                        // "price" NUMERIC(10,2), while "id,integer" becomes "id" INTEGER.
                        for (const std::string& field : SplitStatements(Str(pucFields))) {
                          std::vector<std::string> parts;
                          size_t from = 0;
                          for (size_t to; (to = field.find(',', from)) != std::string::npos; from = to + 1)
                            parts.push_back(field.substr(from, to - from));
                          // The loop stops at the last comma, so the piece after it is added here.
                          // A field with no comma thus gives one part and fails below, before any
                          // SQL has run.
                          parts.push_back(field.substr(from));
                          if (parts.size() < 2) return QxAds::Fail(5012, "Invalid field definition: " + field);
                          std::string column = Quoted(parts[0]) + " " + Upper(parts[1]);
                          if (parts.size() > 2) column += "(" + parts[2] + (parts.size() > 3 ? "," + parts[3] : "") + ")";
                          columns += (columns.empty() ? "" : ", ") + column;
                        }
                        const std::string sql = "CREATE TABLE " + Quoted(TableOf(Str(pucName))) + " (" + columns + ")";
                        if (UNSIGNED32 rc = Exec(c, WithExactDecimals(sql).c_str())) return rc;
                        // Opened with options 0, hence shared: a caller who wants to pack or zap
                        // the new table needs another, exclusive open.
                        return OpenTableOf(e, hConnect, c, Str(pucName), usTableType, usCharType, usLockType,
                                           usCheckRights, 0, phTable);
                      });
}

UNSIGNED32 AdsAppendRecord(ADSHANDLE hTable) {
  // Only the cursor changes: a row of default values is added and made current. The file gets it
  // when AdsWriteRecord is called.
  return OnTable("AdsAppendRecord", hTable, "", [&](TEngine&, TCursor& t, TConnection&) {
    t.Rows.emplace_back(t.Columns.size());
    // Rowid 0 marks a row that isn't in the file yet. AdsWriteRecord then chooses INSERT, and
    // AdsPackTable drops such a row without a DELETE.
    t.RowIds.push_back(0);
    t.Deleted.push_back(false);
    t.Pos = static_cast<long long>(t.Rows.size()) - 1;
    t.Bof = false;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsWriteRecord(ADSHANDLE hTable) {
  // Saves the current row with every column, changed or not. A row with rowid 0 is inserted, any
  // other is updated by its rowid.
  return OnTable("AdsWriteRecord", hTable, "", [&](TEngine&, TCursor& t, TConnection& c) {
    if (t.Pos >= static_cast<long long>(t.Rows.size())) return QxAds::Fail(AE_NO_CURRENT_RECORD, "No current record");
    const std::vector<TValue>& row = t.Rows[t.Pos];
    std::string names, marks, sets;
    // Three lists are built in one pass so their order matches the row's values. Columns a and b
    // give "a", "b" for the names, ?, ? for the marks and "a" = ?, "b" = ? for the sets.
    for (size_t i = 0; i < t.Columns.size(); ++i) {
      names += (i ? ", " : "") + Quoted(t.Columns[i].Name);
      marks += i ? ", ?" : "?";
      sets += (i ? ", " : "") + Quoted(t.Columns[i].Name) + " = ?";
    }
    // A reference, so the INSERT stores the new id straight into RowIds and the next write of this
    // row becomes an UPDATE. If the INSERT fails the id stays 0 and the write can be tried again.
    long long& rowid = t.RowIds[t.Pos];
    if (rowid == 0)
      return RunBound(c, "INSERT INTO " + Quoted(t.Table) + " (" + names + ") VALUES (" + marks + ")", row, &rowid);
    std::vector<TValue> values = row;
    // The rowid goes last because its question mark, in the WHERE clause, follows those of the SET
    // list.
    values.push_back(NumberValue(rowid, static_cast<double>(rowid)));
    return RunBound(c, "UPDATE " + Quoted(t.Table) + " SET " + sets + " WHERE rowid = ?", values, nullptr);
  });
}

UNSIGNED32 AdsDeleteRecord(ADSHANDLE hTable) {
  // Deletion only sets a flag in this cursor. The row stays in the file and in Rows until
  // AdsPackTable, so AdsRecallRecord can undo it, and other handles on the table don't see the
  // flag.
  return OnTable("AdsDeleteRecord", hTable, "", [&](TEngine&, TCursor& t, TConnection&) {
    if (t.Pos >= static_cast<long long>(t.Rows.size())) return QxAds::Fail(AE_NO_CURRENT_RECORD, "No current record");
    t.Deleted[t.Pos] = true;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsRecallRecord(ADSHANDLE hTable) {
  return OnTable("AdsRecallRecord", hTable, "", [&](TEngine&, TCursor& t, TConnection&) {
    if (t.Pos >= static_cast<long long>(t.Rows.size())) return QxAds::Fail(AE_NO_CURRENT_RECORD, "No current record");
    t.Deleted[t.Pos] = false;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsRecallAllRecords(ADSHANDLE hTable) {
  // Clears the flags of the whole cursor and, unlike AdsRecallRecord, needs no current record.
  return OnTable("AdsRecallAllRecords", hTable, "", [&](TEngine&, TCursor& t, TConnection&) {
    t.Deleted.assign(t.Rows.size(), false);
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsIsRecordDeleted(ADSHANDLE hTable, UNSIGNED16* pbDeleted) {
  return OnTable("AdsIsRecordDeleted", hTable, "", [&](TEngine&, TCursor& t, TConnection&) {
    if (t.Pos >= static_cast<long long>(t.Rows.size())) return QxAds::Fail(AE_NO_CURRENT_RECORD, "No current record");
    if (pbDeleted) *pbDeleted = t.Deleted[t.Pos] ? 1 : 0;
    return UNSIGNED32(0);
  });
}

// Packing removes the deleted rows from the file; zapping removes every row. Both need the table
// opened exclusively.
UNSIGNED32 AdsPackTable(ADSHANDLE hTable) {
  return OnTable("AdsPackTable", hTable, "", [&](TEngine&, TCursor& t, TConnection& c) {
    if (!t.Exclusive) return QxAds::Fail(5036, "The table must be opened exclusively");
    // Goes from the last row to the first, so an erase shifts only rows already visited. With rows
    // 1 and 3 of four deleted, 3 goes first and 1 is still at its index.
    for (size_t i = t.Rows.size(); i-- > 0;)
      if (t.Deleted[i]) {
        // A row appended but not written has no counterpart in the file, so it's only dropped from
        // the cursor.
        if (t.RowIds[i] != 0)
          if (UNSIGNED32 rc = RunBound(c, "DELETE FROM " + Quoted(t.Table) + " WHERE rowid = ?",
                                       {NumberValue(t.RowIds[i], static_cast<double>(t.RowIds[i]))}, nullptr))
            return rc;
        // The cursor's copy goes only after the DELETE has succeeded. If a DELETE fails midway,
        // the rows removed so far are gone from both sides and the rest keep their flags.
        t.Rows.erase(t.Rows.begin() + static_cast<long>(i));
        t.RowIds.erase(t.RowIds.begin() + static_cast<long>(i));
        t.Deleted.erase(t.Deleted.begin() + static_cast<long>(i));
      }
    // Old positions no longer fit the shortened list. If no rows are left, position 0 equals the
    // row count and the record calls report no current record.
    t.Pos = 0;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsZapTable(ADSHANDLE hTable) {
  return OnTable("AdsZapTable", hTable, "", [&](TEngine&, TCursor& t, TConnection& c) {
    if (!t.Exclusive) return QxAds::Fail(5036, "The table must be opened exclusively");
    // The file is emptied first, so an SQL error leaves the cursor untouched. The table itself and
    // its indexes remain.
    if (UNSIGNED32 rc = Exec(c, ("DELETE FROM " + Quoted(t.Table)).c_str())) return rc;
    t.Rows.clear();
    t.RowIds.clear();
    t.Deleted.clear();
    t.Pos = 0;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsReindex(ADSHANDLE hTable) {
  return OnTable("AdsReindex", hTable, "", [&](TEngine&, TCursor& t, TConnection& c) {
    // Given a table name, SQLite rebuilds the indexes that belong to it; the cursor's rows aren't
    // touched.
    return Exec(c, ("REINDEX " + Quoted(t.Table)).c_str());
  });
}

UNSIGNED32 AdsCreateIndex(ADSHANDLE hObj, UNSIGNED8* pucFileName, UNSIGNED8* pucTag, UNSIGNED8* pucExpr,
                          UNSIGNED8* pucCondition, UNSIGNED8* pucWhile, UNSIGNED32 ulOptions, ADSHANDLE* phIndex) {
  return OnTable("AdsCreateIndex", hObj,
                 Args({Str(pucFileName), Str(pucTag), Str(pucExpr), Str(pucCondition), Str(pucWhile), Num(ulOptions)}),
                 [&](TEngine&, TCursor& t, TConnection& c) {
                   // The key expression: field names joined by "+" or ";".
                   std::string keys = Str(pucExpr);
                   // SQLite wants commas between key columns, so "name;city" and "name+city" both
                   // become name,city. The fields go into the SQL unquoted.
                   std::replace(keys.begin(), keys.end(), '+', ',');
                   std::replace(keys.begin(), keys.end(), ';', ',');
                   const bool unique = (ulOptions & 1) != 0;
                   // Index names are shared by the whole SQLite database, so the table name is put
                   // in front of the tag: tag "byname" on "items" gives "items_byname", and
                   // another table can use the same tag.
                   std::string sql = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                                     Quoted(t.Table + "_" + Str(pucTag)) + " ON " + Quoted(t.Table) + " (" + keys + ")";
                   // A condition makes a partial index, covering only the rows that meet it. The
                   // file name and the while expression don't reach the SQL.
                   if (pucCondition && *pucCondition) sql += " WHERE " + Str(pucCondition);
                   // No index handle is made; the caller gets 0, whether or not the statement then
                   // succeeds.
                   if (phIndex) *phIndex = 0;
                   return Exec(c, sql.c_str());
                 });
}

// Record locks hold across connections: a record locked through another table handle is 5035.
UNSIGNED32 AdsLockRecord(ADSHANDLE hTable, UNSIGNED32 ulRec) {
  return OnTable("AdsLockRecord", hTable, Num(ulRec), [&](TEngine& e, TCursor& t, TConnection&) {
    // Record numbers count from 1 and 0 means the current record, so 3 is index 2.
    const long long pos = ulRec == 0 ? t.Pos : static_cast<long long>(ulRec) - 1;
    if (pos < 0 || pos >= static_cast<long long>(t.Rows.size())) return QxAds::Fail(AE_NO_CURRENT_RECORD, "No such record");
    // The key names the row by file, table and rowid rather than by position, so two handles meet
    // on the same row even when their row lists differ.
    const auto key = std::make_tuple(t.File, Upper(t.Table), t.RowIds[pos]);
    auto it = e.Locks.find(key);
    // The lock belongs to the table handle: locking again through the same one succeeds, while a
    // second handle is refused even on the same connection.
    if (it != e.Locks.end() && it->second != hTable)
      return QxAds::Fail(AE_LOCK_FAILED, "Error 5035: The record is locked by another user");
    e.Locks[key] = hTable;
    return UNSIGNED32(0);
  }, true);
}

UNSIGNED32 AdsUnlockRecord(ADSHANDLE hTable, UNSIGNED32 ulRec) {
  return OnTable("AdsUnlockRecord", hTable, Num(ulRec), [&](TEngine& e, TCursor& t, TConnection&) {
    const long long pos = ulRec == 0 ? t.Pos : static_cast<long long>(ulRec) - 1;
    if (pos < 0 || pos >= static_cast<long long>(t.Rows.size())) return QxAds::Fail(AE_NO_CURRENT_RECORD, "No such record");
    auto it = e.Locks.find(std::make_tuple(t.File, Upper(t.Table), t.RowIds[pos]));
    // Only the handle that holds the lock removes it. Unlocking a record that is free or held by
    // another handle changes nothing and still returns 0.
    if (it != e.Locks.end() && it->second == hTable) e.Locks.erase(it);
    return UNSIGNED32(0);
  }, true);
}

// Each use makes an entry point that returns one value stored when the table was opened. A null
// pusValue is accepted and the call still succeeds.
#define QX_ADS_TABLE_PROPERTY(AEntry, AField)                                         \
  UNSIGNED32 AEntry(ADSHANDLE hTable, UNSIGNED16* pusValue) {                          \
    return OnCursor(#AEntry, hTable, "", [&](TEngine&, TCursor& c) {                  \
      if (pusValue) *pusValue = c.AField;                                             \
      return UNSIGNED32(0);                                                           \
    });                                                                               \
  }
QX_ADS_TABLE_PROPERTY(AdsGetTableType, TableType)
QX_ADS_TABLE_PROPERTY(AdsGetTableCharType, CharType)
QX_ADS_TABLE_PROPERTY(AdsGetTableLockType, LockType)
QX_ADS_TABLE_PROPERTY(AdsGetTableRights, Rights)
#undef QX_ADS_TABLE_PROPERTY

// ---------------------------------------------------------------------------------------------
// Table services: copy, encryption, the date of the last update; binary values from and to files

UNSIGNED32 AdsCopyTable(ADSHANDLE hTable, UNSIGNED16 usFilterOption, UNSIGNED8* pucFile) {
  return OnTable("AdsCopyTable", hTable, Args({Num(usFilterOption), Str(pucFile)}), [&](TEngine&, TCursor& t, TConnection& c) {
    // The copy is made inside the same database, with only the base name of pucFile as its table
    // name. It reads the file, not the cursor, so unwritten changes are left out and rows merely
    // flagged as deleted are copied. CREATE TABLE AS doesn't carry over keys, constraints or
    // indexes.
    const std::string sql = "CREATE TABLE " + Quoted(TableOf(Str(pucFile))) + " AS SELECT * FROM " + Quoted(t.Table);
    return Exec(c, sql.c_str());
  });
}

// A result set takes the password too (its tables are read through it); only tables encrypt.
UNSIGNED32 AdsEnableEncryption(ADSHANDLE hTable, UNSIGNED8* pucPassword) {
  // Stars stand in for the password in the argument text. Only its presence is checked, and the
  // handle is what gets remembered: AdsEncryptTable needs that same handle to be enabled first.
  return OnCursor("AdsEnableEncryption", hTable, "***", [&](TEngine& e, TCursor&) {
    if (!pucPassword || !*pucPassword) return QxAds::Fail(5039, "An encryption password is needed");
    e.EncryptionOn.insert(hTable);
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsEncryptTable(ADSHANDLE hTable) {
  return OnTable("AdsEncryptTable", hTable, "", [&](TEngine& e, TCursor& t, TConnection&) {
    if (!e.EncryptionOn.count(hTable)) return QxAds::Fail(5039, "Encryption is not enabled for the table");
    // Encryption is a mark kept by file and table name, so it holds for the table whichever handle
    // set it. The rows aren't changed, and marking twice has no further effect.
    e.Encrypted.insert({t.File, Upper(t.Table)});
    return UNSIGNED32(0);
  });
}

#ifndef QX_ADS_WITHOUT_REQUIRED
UNSIGNED32 AdsDecryptTable(ADSHANDLE hTable) {
  return OnTable("AdsDecryptTable", hTable, "", [&](TEngine& e, TCursor& t, TConnection&) {
    if (!e.EncryptionOn.count(hTable)) return QxAds::Fail(5039, "Encryption is not enabled for the table");
    // Removes the mark set by AdsEncryptTable; a table that wasn't marked still gives success.
    e.Encrypted.erase({t.File, Upper(t.Table)});
    return UNSIGNED32(0);
  });
}
#endif

UNSIGNED32 AdsGetLastTableUpdate(ADSHANDLE hTable, UNSIGNED8* pucDate, UNSIGNED16* pusDateLen) {
  return OnTable("AdsGetLastTableUpdate", hTable, "", [&](TEngine& e, TCursor& t, TConnection&) {
    // The date the file changed last, in the engine's date format MM/DD/CCYY.
    struct stat st {};
    // The File comes from the connection, so tables opened from the same file report the same
    // date.
    if (::stat(t.File.c_str(), &st) != 0) return QxAds::Fail(AE_TABLE_NOT_FOUND, "The table's file was not found");
    struct tm day {};
    localtime_r(&st.st_mtime, &day);
    char text[40];
    // The tm structure counts months from 0 and years from 1900: month 0, day 5, year 124 prints
    // as 01/05/2024. The day is that of the local time zone.
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", day.tm_mon + 1, day.tm_mday, day.tm_year + 1900);
    return PutText(e, text, pucDate, pusDateLen);
  });
}

UNSIGNED32 AdsConvertStringToJulian(UNSIGNED8* pucJulian, UNSIGNED16 usLen, double* pdJulian) {
  // There's no handle to go through, so the lock and the Enter call made elsewhere by the helpers
  // are done here.
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  // The text is taken by length and needs no closing zero. A null pointer gives an empty text,
  // which fails as an invalid date.
  const std::string text(reinterpret_cast<const char*>(pucJulian), pucJulian ? usLen : 0);
  if (UNSIGNED32 rc = Enter(e, "AdsConvertStringToJulian", text)) return rc;
  int m = 0, d = 0, y = 0;
  // Month/day/year is tried first, then year-month-day. For "2024-03-15" the first scan puts 2024
  // into m and stops at the dash; the second then overwrites all three values.
  if (std::sscanf(text.c_str(), "%d/%d/%d", &m, &d, &y) != 3 && std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d) != 3)
    return QxAds::Fail(5095, "Invalid date: " + text);
  if (pdJulian) *pdJulian = static_cast<double>(JulianOf(y, m, d));
  return 0;
}

UNSIGNED32 AdsFileToBinary(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16 usBinaryType, UNSIGNED8* pucFileName) {
  std::string bytes;
  if (FILE* f = std::fopen(Str(pucFileName).c_str(), "rb")) {
    char buf[4096];
    // Bytes are appended by count, so zero bytes inside the file are kept.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
  } else {
    // A file that can't be opened ends the call before SetParam, so the field keeps its value.
    return QxAds::Fail(5004, "Cannot open " + Str(pucFileName));
  }
  return SetParam("AdsFileToBinary", hTable, pucFldName, TextValue(bytes, true), Num(usBinaryType) + ", " + Str(pucFileName));
}

UNSIGNED32 AdsBinaryToFile(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED8* pucFileName) {
  return OnValue("AdsBinaryToFile", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    // Mode "wb" empties an existing file at once, so its old content is lost even if the write
    // then fails.
    FILE* f = std::fopen(Str(pucFileName).c_str(), "wb");
    if (!f) return QxAds::Fail(5004, "Cannot create " + Str(pucFileName));
    // An empty value skips the write and counts as success, leaving a file of zero length.
    // Otherwise fewer bytes written than asked for is an error.
    const bool ok = v.Text.empty() || std::fwrite(v.Text.data(), 1, v.Text.size(), f) == v.Text.size();
    std::fclose(f);
    return ok ? UNSIGNED32(0) : QxAds::Fail(5004, "Cannot write " + Str(pucFileName));
  });
}
