// The DB2 dialect: schema.[table.]object names that compare without regard to case unless quoted,
// the driver's reserved words, how the escape sequences of the SQL preprocessor are written in its
// SQL (typed DATE/TIME/TIMESTAMP literals, labelled durations, the TIMESTAMPDIFF codes), and which
// kind of command a text is; and its command generator, which writes identity reads, the
// single-row table SYSIBM.SYSDUMMY1, the locking read, savepoints, CALL, the ping, the row limit
// (FETCH FIRST; the command skips) and the row refresh as a SELECT over FINAL TABLE. It writes no
// metadata SQL: the drivers fill the metadata tables from their client's catalog calls.
//
// Created by the DB2 driver for every connection and by the ODBC bridge for a data source of kind
// mkDB2. Whoever creates it with `new` calls Initialize before use (MakeIntf does).
#pragma once

#include "uQXPhysCmdGenerator.h"
#include "uQXPhysConnMeta.h"

namespace Quonix {

class TQXPhysDb2Metadata : public TQXPhysConnectionMetadata {
  QX_CLASS(TQXPhysDb2Metadata, TQXPhysConnectionMetadata)
 public:
  // ACSVKeywords: the driver's reserved words, comma-separated; empty keeps the base's.
  TQXPhysDb2Metadata(TQXPhysMetadataOwner* AConnectionObj, int64_t AServerVersion, int64_t AClientVersion,
                     const String& ACSVKeywords);

  TQXRDBMSKind GetKind() override;
  bool GetTxSavepoints() override;
  int GetParamNameMaxLength() override;
  TQXPhysNameParts GetNameParts() override;
  bool GetSelectWithoutFrom() override;
  bool GetAsyncAbortSupported() override;
  TQXPhysArrayExecMode GetArrayExecMode() override;
  bool GetTruncateSupported() override;
  bool GetInlineRefresh() override;

 protected:
  String InternalEscapeBoolean(const String& AStr) override;
  String InternalEscapeDate(const String& AStr) override;
  // A date without a time is taken at midnight.
  String InternalEscapeDateTime(const String& AStr) override;
  String InternalEscapeFloat(const String& AStr) override;
  // Raises 327 for LIMIT and NONE, for an EXTRACT unit that is no date part, and for a unit or a
  // CONVERT type the server has no counterpart of.
  String InternalEscapeFunction(const TQXPhysEscapeData& ASeq) override;
  String InternalEscapeTime(const String& AStr) override;
  TQXPhysCommandKind InternalGetSQLCommandKind(TStrings* ATokens) override;
};

class TQXPhysDb2CommandGenerator : public TQXPhysCommandGenerator {
  QX_CLASS(TQXPhysDb2CommandGenerator, TQXPhysCommandGenerator)
 public:
  using TQXPhysCommandGenerator::TQXPhysCommandGenerator;

  // The statement inside SELECT <the refreshed columns> FROM FINAL TABLE ( ... ), which reads the
  // row as the statement left it (a SELECT); the statement alone when nothing is refreshed.
  String GetDB2Returning(const String& AStmt, TQXActionRequest ARequest);

  String GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest) override;
  String GetIdentity(bool ASessionWide) override;
  String GetSingleRowTable() override;
  String GetPessimisticLock() override;
  // Cursors opened since the savepoint stay open when the work after it is undone.
  String GetSavepoint(const String& AName) override;
  String GetRollbackToSavepoint(const String& AName) override;
  String GetCommitSavepoint(const String& AName) override;
  String GetCall(const String& AName) override;
  String GetPing() override;
  // FETCH FIRST skip + rows: the command throws the skipped rows away.
  String GetLimitSelect(const String& ASQL, int ASkip, int ARows) override;
};

}  // namespace Quonix
