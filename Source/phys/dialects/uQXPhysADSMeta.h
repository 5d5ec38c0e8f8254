// The Advantage dialect: a file-based server with nested transactions and savepoints, catalog,
// table and object names in double quotes (brackets as the second level), ":name" parameter
// marks, escapes written with SQL_ casts, IIF and SQL_TSI_ interval units, and the command kinds
// of its EXECUTE PROCEDURE sp_... administration calls; and its command generator: LASTAUTOINC
// identities, the one-row table SYSTEM.IOTA, EXECUTE PROCEDURE calls, the TOP row window (from
// 10.0 TOP ... START AT, the server then skipping rows itself), no lock statements (a pessimistic
// lock is the base's re-read of the row), and the
// metadata queries over the server's sp_Get... procedures (from 10.0 wrapped in SELECTs that give
// the metadata tables' columns; below, the bare calls).
//
// Created by the Advantage driver for every connection and by the ODBC bridge for a data source
// of kind mkADS. Whoever creates it with `new` calls Initialize before use (MakeIntf does).
#pragma once

#include "uQXPhysCmdGenerator.h"
#include "uQXPhysConnMeta.h"

namespace Quonix {

class TQXPhysADSMetadata : public TQXPhysConnectionMetadata {
  QX_CLASS(TQXPhysADSMetadata, TQXPhysConnectionMetadata)
 public:
  TQXPhysADSMetadata(TQXPhysMetadataOwner* AConnectionObj, int64_t AServerVersion, int64_t AClientVerison);

  TQXRDBMSKind GetKind() override;
  bool GetIsFileBased() override;
  bool GetTxNested() override;
  bool GetTxSavepoints() override;
  bool GetEventSupported() override;
  String GetEventKinds() override;
  int GetParamNameMaxLength() override;
  TQXPhysNameParts GetNameParts() override;
  TQXPhysNameParts GetNameQuotedCaseSensParts() override;
  TQXPhysNameParts GetNameCaseSensParts() override;
  WideChar GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) override;
  TQXPhysParamMark GetNamedParamMark() override;
  TQXPhysParamMark GetPositionedParamMark() override;
  bool GetAsyncAbortSupported() override;
  // From 10.0 on the server skips rows itself (TOP ... START AT).
  TQXPhysLimitOptions GetLimitOptions() override;
  bool GetColumnOriginProvided() override;
  bool GetTruncateSupported() override;
  bool GetInlineRefresh() override;

 protected:
  String InternalEscapeDate(const String& AStr) override;
  String InternalEscapeDateTime(const String& AStr) override;
  String InternalEscapeFloat(const String& AStr) override;
  // Raises 327 for LIMIT and NONE.
  String InternalEscapeFunction(const TQXPhysEscapeData& ASeq) override;
  String InternalEscapeTime(const String& AStr) override;
  TQXPhysCommandKind InternalGetSQLCommandKind(TStrings* ATokens) override;
};

class TQXPhysADSCommandGenerator : public TQXPhysCommandGenerator {
  QX_CLASS(TQXPhysADSCommandGenerator, TQXPhysCommandGenerator)
 public:
  using TQXPhysCommandGenerator::TQXPhysCommandGenerator;

  // The statement, then the row-refresh SELECT in the same batch.
  String GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest) override;
  // LASTAUTOINC of the connection (ASessionWide) or of the last statement.
  String GetIdentity(bool ASessionWide) override;
  String GetSingleRowTable() override;
  String GetSavepoint(const String& AName) override;
  String GetRollbackToSavepoint(const String& AName) override;
  String GetCall(const String& AName) override;
  String GetPing() override;
  // EXECUTE PROCEDURE name(:inputs), read as SELECT A.* FROM (...) A for a cursor; a function
  // (a result parameter) as SELECT name(:inputs) FROM SYSTEM.IOTA.
  String GetStoredProcCall(const String& ACatalog, const String& ASchema, const String& APackage, const String& AProc,
                           TQXPhysCommandKind ASPUsage) override;
  // The sp_Get... procedure queries (uQXPhysADSMeta_Queries.cpp): the catalog, object, base
  // object and wildcard as the string parameters CAT, OBJ, BAS and WIL (size 200), one for each
  // placing; an empty catalog is '' for sp_GetTables and NULL elsewhere.
  String GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog, const String& ASchema,
                           const String& ABaseObject, const String& AObject, const String& AWildcard,
                           TQXPhysObjectScopes AObjectScopes, TQXPhysTableKinds ATableKinds,
                           uint16_t AOverload) override;
  // SELECT TOP skip + rows below 10.0 (the command skips); from 10.0 TOP rows START AT skip + 1,
  // also without a row limit. A text that is no SELECT is left alone, and raises 303 from 10.0
  // when rows are to be skipped, since nothing would skip them.
  String GetLimitSelect(const String& ASQL, int ASkip, int ARows) override;
};

}  // namespace Quonix
