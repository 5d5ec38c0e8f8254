// The NexusDB dialect: schema.object names in double quotes, ":name" parameter marks, escapes
// written in the server's SQL (DATE/TIME/TIMESTAMP literals, CAST, EXTRACT, POSITION, CASE), and
// the command kinds of its DECLARE/CALL/ASSERT/START TRANSACTION statements; and its command
// generator: LASTAUTOINC identities, the one-row table #DUMMY, CALL, the row window TOP n, first
// (the server skips rows itself) and the metadata queries over the server's sp_Get... procedures,
// #SCHEMAS, system.packages and system.functions. Stored procedures are called by the text the
// caller gives: the generator writes no call of its own.
//
// Created only by the ODBC bridge, for a data source of kind mkNexus. Whoever creates it with
// `new` calls Initialize before use (MakeIntf does).
#pragma once

#include "uQXPhysCmdGenerator.h"
#include "uQXPhysConnMeta.h"

namespace Quonix {

class TQXPhysNexusMetadata : public TQXPhysConnectionMetadata {
  QX_CLASS(TQXPhysNexusMetadata, TQXPhysConnectionMetadata)
 public:
  TQXPhysNexusMetadata(TQXPhysMetadataOwner* AConnectionObj, int64_t AServerVersion, int64_t AClientVerison);

  TQXRDBMSKind GetKind() override;
  bool GetTxNested() override;
  int GetParamNameMaxLength() override;
  TQXPhysNameParts GetNameParts() override;
  TQXPhysNameParts GetNameQuotedCaseSensParts() override;
  bool GetIdentityInsertSupported() override;
  TQXPhysParamMark GetNamedParamMark() override;
  TQXPhysParamMark GetPositionedParamMark() override;
  bool GetAsyncAbortSupported() override;
  TQXPhysLimitOptions GetLimitOptions() override;
  TQXPhysNullLocations GetNullLocation() override;
  bool GetTruncateSupported() override;
  bool GetInlineRefresh() override;

 protected:
  String InternalEscapeDate(const String& AStr) override;
  String InternalEscapeDateTime(const String& AStr) override;
  String InternalEscapeFloat(const String& AStr) override;
  // Raises 327 for the functions the server lacks, LOCATE from a start position and TRUNCATE to
  // a number of digits.
  String InternalEscapeFunction(const TQXPhysEscapeData& ASeq) override;
  String InternalEscapeTime(const String& AStr) override;
  TQXPhysCommandKind InternalGetSQLCommandKind(TStrings* ATokens) override;
};

class TQXPhysNexusCommandGenerator : public TQXPhysCommandGenerator {
  QX_CLASS(TQXPhysNexusCommandGenerator, TQXPhysCommandGenerator)
 public:
  using TQXPhysCommandGenerator::TQXPhysCommandGenerator;

  // The statement, then the row-refresh SELECT in the same batch.
  String GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest) override;
  // LASTAUTOINC, of the session either way.
  String GetIdentity(bool ASessionWide) override;
  String GetSingleRowTable() override;
  String GetCall(const String& AName) override;
  String GetPing() override;
  // Nothing: the caller's own text calls the procedure.
  String GetStoredProcCall(const String& ACatalog, const String& ASchema, const String& APackage, const String& AProc,
                           TQXPhysCommandKind ASPUsage) override;
  // The catalog-procedure queries (uQXPhysADSMeta_Queries.cpp, shared with the Advantage
  // dialect): the catalog, object, base object and wildcard as the string parameters CAT, OBJ,
  // BAS and WIL (size 128), one for each placing, NULL for an empty one.
  String GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog, const String& ASchema,
                           const String& ABaseObject, const String& AObject, const String& AWildcard,
                           TQXPhysObjectScopes AObjectScopes, TQXPhysTableKinds ATableKinds,
                           uint16_t AOverload) override;
  // SELECT TOP rows, skip + 1 A.* FROM (...) A: the count, then the first row.
  String GetLimitSelect(const String& ASQL, int ASkip, int ARows) override;
};

}  // namespace Quonix
