// The PostgreSQL dialect: schema-qualified names that fold to lower case, $1, $2 ... parameter
// markers, the capabilities that depend on the server version (inline refresh from 8.2, NOWAIT
// locks from 8.1, array runs undone whole from 8.1), how the escape sequences of the SQL
// preprocessor are written in PostgreSQL's SQL, and which kind of command a text is; and its
// command generator, which writes RETURNING, row locks, sequence reads, savepoints, routine calls
// as SELECT, LIMIT/OFFSET and the pg_catalog queries behind the metadata kinds.
//
// Two drivers create the metadata: the PostgreSQL driver, one per connection, with the server's
// and the client library's versions, a Unicode flag from the client encoding, its extended-metadata
// setting as the column-origin flag and its months-between setting; and the ODBC bridge for a data
// source of kind mkPostgreSQL, with both flags false. Whoever creates it with `new` calls
// Initialize before use (MakeIntf does).
#pragma once

#include "uQXPhysCmdGenerator.h"
#include "uQXPhysConnMeta.h"

namespace Quonix {

class TQXPhysPgMetadata : public TQXPhysConnectionMetadata {
  QX_CLASS(TQXPhysPgMetadata, TQXPhysConnectionMetadata)
 public:
  // AColumnOriginProvided: result columns can be traced to their tables (extended metadata).
  // AUseMonthsBetween: TIMESTAMPDIFF in months calls the server's MONTHS_BETWEEN function.
  TQXPhysPgMetadata(TQXPhysMetadataOwner* AConnection, int64_t AServerVersion, int64_t AClientVersion,
                    bool AIsUnicode, bool AColumnOriginProvided, bool AUseMonthsBetween);

  TQXRDBMSKind GetKind() override;
  bool GetTxSavepoints() override;
  bool GetTxAtomic() override;
  bool GetEventSupported() override;
  String GetEventKinds() override;
  bool GetGeneratorSupported() override;
  bool GetIdentityInsertSupported() override;
  int GetParamNameMaxLength() override;
  // schema.[table.]object; unquoted names fold to lower case, quoted ones keep their case.
  TQXPhysNameParts GetNameParts() override;
  TQXPhysNameParts GetNameQuotedCaseSensParts() override;
  TQXPhysNameParts GetNameCaseSensParts() override;
  TQXPhysNameParts GetNameDefLowCaseParts() override;
  // $1, $2, ... for named and positioned parameters alike.
  TQXPhysParamMark GetNamedParamMark() override;
  // From 8.2 on (RETURNING).
  bool GetInlineRefresh() override;
  // From 8.1 on.
  bool GetLockNoWait() override;
  bool GetSelectWithoutFrom() override;
  bool GetAsyncAbortSupported() override;
  TQXPhysDefaultValues GetDefValuesSupported() override;
  // From 8.1 on a failing row undoes the whole array run.
  TQXPhysArrayExecMode GetArrayExecMode() override;
  TQXPhysLimitOptions GetLimitOptions() override;
  // NULL sorts last ascending, first descending.
  TQXPhysNullLocations GetNullLocation() override;
  bool GetColumnOriginProvided() override;

  // The base layout; result-set fields also carry the catalog's attribute row: ATTRELID, ATTNUM,
  // ATTNAME, ATTRS, INDISPRIMARY, TYPNAME, NSPNAME, RELNAME.
  void DefineMetadataStructure(TQXDatSTable* ATable, TQXPhysMetaInfoKind AKind) override;
  // The cached fields of the tables in the key, sorted by table and column number.
  TQXDatSView* GetResultSetFields(const String& ASQL) override;

 protected:
  String InternalEscapeBoolean(const String& AStr) override;
  String InternalEscapeDate(const String& AStr) override;
  String InternalEscapeDateTime(const String& AStr) override;
  String InternalEscapeTime(const String& AStr) override;
  String InternalEscapeFloat(const String& AStr) override;
  // Before 9.1 a backslash in a string literal escapes: the backslashes of a LIKE with the
  // escape character backslash are doubled.
  String InternalEscapeEscape(WideChar AEscape, const String& AStr) override;
  // Raises 327 for LOCATE/POSITION with a start, LIMIT and NONE; 332 for a TIMESTAMPDIFF unit
  // it does not know.
  String InternalEscapeFunction(const TQXPhysEscapeData& ASeq) override;
  TQXPhysCommandKind InternalGetSQLCommandKind(TStrings* ATokens) override;

 private:
  bool FColumnOriginProvided;
  bool FUseMonthsBetween;

  String TimestampDiff(const TQXPhysEscapeData& ASeq);
};

class TQXPhysPgCommandGenerator : public TQXPhysCommandGenerator {
  QX_CLASS(TQXPhysPgCommandGenerator, TQXPhysCommandGenerator)
 public:
  using TQXPhysCommandGenerator::TQXPhysCommandGenerator;

  // In a WHERE clause and a RETURNING list a composite column's field is "(column).field", else
  // "column.field".
  String GetSubColumn(const String& AParentCol, const String& ASubCol) override;
  String GetRowConstructor(const String& AValues, TQXDatSColumn* ARowCol) override;
  // A string value cast to the column's own type (an enum or a domain) when it has one.
  String GetCastColumn(const String& AValue, TQXDatSColumn* ACol) override;
  // The statement with a RETURNING list of the refreshed columns, which then returns a row.
  String GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest) override;
  // SELECT ... FOR UPDATE [NOWAIT].
  String GetPessimisticLock() override;
  String GetSavepoint(const String& AName) override;
  String GetRollbackToSavepoint(const String& AName) override;
  String GetCommitSavepoint(const String& AName) override;
  // NEXTVAL('name') or CURRVAL('name').
  String GetReadGenerator(const String& AName, const String& AAlias, bool ANextValue, bool AFullSelect) override;
  String GetCall(const String& AName) override;
  String GetPing() override;
  // A SELECT over the routine with $n arguments for the input parameters (by name from 9.0 on
  // when parameters bind by name).
  String GetStoredProcCall(const String& ACatalog, const String& ASchema, const String& APackage,
                           const String& AProc, TQXPhysCommandKind ASPUsage) override;
  // pg_catalog queries. Values from the request reach the text only as string literals with
  // quotes doubled or as parameters ($n after those the list holds: WIL, OBJ, BAS). A result-set
  // key is a list of table OIDs; anything else raises 331.
  String GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog, const String& ASchema,
                           const String& ABaseObject, const String& AObject, const String& AWildcard,
                           TQXPhysObjectScopes AObjectScopes, TQXPhysTableKinds ATableKinds,
                           uint16_t AOverload) override;
  String GetLimitSelect(const String& ASQL, int ASkip, int ARows) override;

 private:
  class TCatalogQuery;
  String ResultSetKey(const String& AKey);
};

}  // namespace Quonix
