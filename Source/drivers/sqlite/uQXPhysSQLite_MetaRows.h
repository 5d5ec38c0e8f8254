// Metadata rows of the SQLite command. SQLite answers catalogue questions with PRAGMA results
// (table_info, index_list, index_info, foreign_key_list); each engine row becomes at most one row
// of the metadata table of the request's kind, in the common layout of every dialect.
#pragma once

#include <cstdint>

#include "uQXPhysIntf.h"
#include "uQXPhysSQLiteWrapper.h"

namespace Quonix {

// What a metadata row needs besides the engine row: the request and how types are mapped.
struct TQXSQLiteMetaRowContext {
  TQXPhysMetaInfoKind Kind = TQXPhysMetaInfoKind::mkNone;
  // The request's object name as the connection metadata decoded it.
  String Catalog, BaseObject, Object;
  // A LIKE mask ("%", "_", escape "\"), matched without regard to case as SQLite compares names;
  // empty: no filter.
  String Wildcard;
  // Rows this command stored before, including those added earlier in the same fetch: RECNO is
  // one more. mkPrimaryKey adds its single row only while it is 0.
  int64_t RowsBefore = 0;
  // The format options of the type mapping (MaxStringSize, BCD limits) and the connection's
  // StringFormat (etString, etUString, else Choose).
  IQXStanOptions* Options = nullptr;
  TSQLiteExtDataType StringFormat = TSQLiteExtDataType::etUnknown;
};

// Turns the statement's current engine row (a PRAGMA result row of the kind's PRAGMA) into at most
// one row appended to ATable, a metadata table in the layout of ACtx.Kind and in a fetching load
// state (as the command's fetch holds it: the layout's columns are read-only otherwise); returns
// true when a row was added. Engine columns are found by name, so columns that newer engines add do not matter.
// A value that does not fit its metadata column raises the range error and adds nothing.
//
//   mkTableFields       table_info of the table       one row per column passing the wildcard
//   mkIndexes           index_list of the table       one row per index passing the wildcard
//   mkIndexFields       index_info of the index       one row per column passing the wildcard
//   mkPrimaryKey        table_info of the table       one row for the whole key, named "PRIMARY";
//                                                     the wildcard is matched against that name
//   mkPrimaryKeyFields  table_info of the table       one row per key column passing the wildcard,
//                                                     positioned as in the key
//   mkForeignKeys       foreign_key_list of the table one row per key ("FK_<id>") passing the wildcard
//   mkForeignKeyFields  foreign_key_list of the table the columns of the key named by Object,
//                                                     passing the wildcard
// Other kinds add nothing.
bool QXSQLiteAddMetaRow(const TQXSQLiteMetaRowContext& ACtx, TSQLiteStatement& AStmt, TQXDatSTable* ATable);

}  // namespace Quonix
