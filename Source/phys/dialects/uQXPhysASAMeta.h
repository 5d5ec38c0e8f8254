// The SQL Anywhere dialect: schema.[table.]object names that compare without regard to case,
// quoted or not, the driver's reserved words, how the escape sequences of the SQL preprocessor are
// written in its SQL, and which kind of command a text is; and its command generator, which writes
// identity reads, the locking read, savepoints, CALL, the ping and the row window (TOP ... START AT
// from 9.0 on). It writes no metadata SQL: the drivers fill the metadata tables from their
// client's catalog calls.
//
// Created by the SQL Anywhere driver for every connection and by the ODBC bridge for a data source
// of kind mkASA. Whoever creates it with `new` calls Initialize before use (MakeIntf does).
#pragma once

#include "uQXPhysCmdGenerator.h"
#include "uQXPhysConnMeta.h"

namespace Quonix {

class TQXPhysASAMetadata : public TQXPhysConnectionMetadata {
  QX_CLASS(TQXPhysASAMetadata, TQXPhysConnectionMetadata)
 public:
  // ACSVKeywords: the driver's reserved words, comma-separated; empty keeps the base's. "dba" is
  // left out of them: it is the name of the database's own owner, which plain names must reach.
  TQXPhysASAMetadata(TQXPhysMetadataOwner* AConnectionObj, int64_t AServerVersion, int64_t AClientVersion,
                     const String& ACSVKeywords);

  TQXRDBMSKind GetKind() override;
  bool GetTxSavepoints() override;
  bool GetEventSupported() override;
  String GetEventKinds() override;
  int GetParamNameMaxLength() override;
  TQXPhysNameParts GetNameParts() override;
  TQXPhysNameParts GetNameQuotedCaseSensParts() override;
  bool GetIdentityInsertSupported() override;
  bool GetAsyncAbortSupported() override;
  // From 9.0 on the server skips rows itself (START AT).
  TQXPhysLimitOptions GetLimitOptions() override;

 protected:
  String InternalEscapeBoolean(const String& AStr) override;
  String InternalEscapeDate(const String& AStr) override;
  String InternalEscapeDateTime(const String& AStr) override;
  String InternalEscapeFloat(const String& AStr) override;
  // Raises 327 for LIMIT and NONE, and for an EXTRACT unit that is no date part.
  String InternalEscapeFunction(const TQXPhysEscapeData& ASeq) override;
  String InternalEscapeTime(const String& AStr) override;
  TQXPhysCommandKind InternalGetSQLCommandKind(TStrings* ATokens) override;
};

class TQXPhysASACommandGenerator : public TQXPhysCommandGenerator {
  QX_CLASS(TQXPhysASACommandGenerator, TQXPhysCommandGenerator)
 public:
  using TQXPhysCommandGenerator::TQXPhysCommandGenerator;

  String GetIdentity(bool ASessionWide) override;
  // One compound statement: the blocking time-out for the read (0 waits for the lock, else a
  // second), SELECT ... FOR UPDATE, the session's time-out back; a failing read restores it too
  // and is raised again.
  String GetPessimisticLock() override;
  String GetSavepoint(const String& AName) override;
  String GetRollbackToSavepoint(const String& AName) override;
  String GetCall(const String& AName) override;
  String GetPing() override;
  // From 9.0 with a skip TOP ... START AT over the statement; otherwise the base's TOP.
  String GetLimitSelect(const String& ASQL, int ASkip, int ARows) override;
};

}  // namespace Quonix
