// The SQL Server dialect: [bracketed] catalog.schema.object names whose case rules the driver
// reports, the driver's reserved words, how the escape sequences of the SQL preprocessor are
// written in T-SQL, and which kind of command a text is; and its command generator, which writes
// identity reads and inserts, the row-refresh batch, locking reads, savepoints, EXECUTE, the ping
// and the row window (OFFSET ... FETCH from 11.0 on). It writes no metadata SQL: the drivers fill
// the metadata tables from their client's catalog calls.
//
// Created by the SQL Server driver for every connection and by the ODBC bridge for a data source
// of kind mkMSSQL. Whoever creates it with `new` calls Initialize before use (MakeIntf does).
#pragma once

#include "uQXPhysCmdGenerator.h"
#include "uQXPhysConnMeta.h"

namespace Quonix {

class TQXPhysMSSQLMetadata : public TQXPhysConnectionMetadata {
  QX_CLASS(TQXPhysMSSQLMetadata, TQXPhysConnectionMetadata)
 public:
  // ACatalogCaseSensitive, ASchemaCaseSensitive: catalog names, and schema and object names,
  // compare case-sensitively. ASchemaCaseInsSearch: cached metadata lookups ignore case.
  // ANameDoubleQuote: double quotes delimit names as the second level. AMSDriver: the client is
  // the vendor's own driver (it collects every error of an array run and reports column origins
  // when AColumnOriginProvided). ACSVKeywords: the driver's reserved words, comma-separated; empty
  // keeps the base's.
  TQXPhysMSSQLMetadata(TQXPhysMetadataOwner* AConnectionObj, bool ACatalogCaseSensitive, bool ASchemaCaseSensitive,
                       bool ASchemaCaseInsSearch, bool ANameDoubleQuote, bool AMSDriver, int64_t AServerVersion,
                       int64_t AClientVersion, const String& ACSVKeywords, bool AColumnOriginProvided);

  TQXRDBMSKind GetKind() override;
  bool GetTxSavepoints() override;
  bool GetEventSupported() override;
  String GetEventKinds() override;
  int GetParamNameMaxLength() override;
  TQXPhysNameParts GetNameParts() override;
  TQXPhysNameParts GetNameQuotedCaseSensParts() override;
  TQXPhysNameParts GetNameCaseSensParts() override;
  TQXPhysNameParts GetNameDefLowCaseParts() override;
  WideChar GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) override;
  bool GetIdentityInsertSupported() override;
  bool GetLockNoWait() override;
  bool GetAsyncAbortSupported() override;
  String GetCommandSeparator() override;
  TQXTextEndOfLine GetLineSeparator() override;
  TQXPhysArrayExecMode GetArrayExecMode() override;
  // From 11.0 on the server skips rows itself (OFFSET).
  TQXPhysLimitOptions GetLimitOptions() override;
  bool GetColumnOriginProvided() override;
  TQXPhysDefaultValues GetDefValuesSupported() override;
  bool GetInlineRefresh() override;

 protected:
  String InternalEscapeBoolean(const String& AStr) override;
  String InternalEscapeDate(const String& AStr) override;
  String InternalEscapeDateTime(const String& AStr) override;
  String InternalEscapeFloat(const String& AStr) override;
  // Raises 327 for LIMIT and NONE, and for an EXTRACT unit that names no function.
  String InternalEscapeFunction(const TQXPhysEscapeData& ASeq) override;
  String InternalEscapeTime(const String& AStr) override;
  TQXPhysCommandKind InternalGetSQLCommandKind(TStrings* ATokens) override;

 private:
  bool FCatalogCaseSensitive;
  bool FSchemaCaseSensitive;
  TQXPhysNameParts FCaseSensParts;
  bool FNameDoubleQuote;
  bool FMSDriver;
  bool FColumnOriginProvided;
};

class TQXPhysMSSQLCommandGenerator : public TQXPhysCommandGenerator {
  QX_CLASS(TQXPhysMSSQLCommandGenerator, TQXPhysCommandGenerator)
 public:
  using TQXPhysCommandGenerator::TQXPhysCommandGenerator;

  // The statement, then the row-refresh SELECT in the same batch.
  String GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest) override;
  // The statement between SET IDENTITY_INSERT ON and OFF.
  String GetIdentityInsert(const String& ATable, const String& AStmt, TQXActionRequest ARequest) override;
  // @@IDENTITY for the session (and before 8.0), else SCOPE_IDENTITY().
  String GetIdentity(bool ASessionWide) override;
  // SELECT ... WITH(ROWLOCK,UPDLOCK); without waiting under a lock time-out of 0, the session's
  // own time-out restored after it.
  String GetPessimisticLock() override;
  // SAVE TRANSACTION, which opens a transaction first when none is open; a rollback to it undoes
  // only what followed it. A level's commit writes nothing: its work stays with the enclosing
  // transaction.
  String GetSavepoint(const String& AName) override;
  String GetRollbackToSavepoint(const String& AName) override;
  String GetCall(const String& AName) override;
  String GetPing() override;
  // From 11.0 OFFSET ... FETCH after the ORDER BY; otherwise the base's TOP, which from 11.0
  // (where the server is said to skip) also skips the rows asked for.
  String GetLimitSelect(const String& ASQL, int ASkip, int ARows) override;
};

}  // namespace Quonix
