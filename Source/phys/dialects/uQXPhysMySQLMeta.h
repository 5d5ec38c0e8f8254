// The MySQL dialect: backquoted catalog.object names whose case rules follow the server's name
// modes, the reserved words of the server's version, how the escape sequences of the SQL
// preprocessor are written in MySQL's SQL, and which kind of command a text is; and its command
// generator, which writes LAST_INSERT_ID, row locks, savepoints, CALL, routine calls staged
// through session variables, LIMIT and the SHOW and INFORMATION_SCHEMA texts behind the metadata
// kinds.
//
// The server's default mode reads a backslash inside a string literal as an escape, so every
// literal this dialect writes doubles backslashes as well as quotes (MySQLQuotedStr): quote
// doubling alone would let a value ending in a backslash close the literal early.
//
// Two drivers create the metadata: the MySQL driver, with its connection's name modes and a
// Unicode flag from the connection's character set; and the ODBC bridge for a data source of kind
// mkMySQL, with [nmCaseSens, nmDBApply], no double-quoted names and no Unicode. Whoever creates it
// with `new` calls Initialize before use (MakeIntf does).
#pragma once

#include "uQXPhysCmdGenerator.h"
#include "uQXPhysConnMeta.h"

namespace Quonix {

// nmCaseSens: unquoted names compare case-sensitively; nmDefLowerCase: unquoted names fold to
// lower case; nmDBApply: both rules cover database (catalog) names too.
QX_ENUM(TQXPhysMySQLNameMode, nmCaseSens, nmDefLowerCase, nmDBApply)
using TQXPhysMySQLNameModes = TQXSet<TQXPhysMySQLNameMode>;

// AValue as a MySQL string literal: single quotes around it, quotes and backslashes doubled.
String MySQLQuotedStr(const String& AValue);

class TQXPhysMySQLMetadata : public TQXPhysConnectionMetadata {
  QX_CLASS(TQXPhysMySQLMetadata, TQXPhysConnectionMetadata)
 public:
  // ANameDoubleQuote: double quotes delimit names too (the server's ANSI_QUOTES mode), as the
  // second quoting level.
  TQXPhysMySQLMetadata(TQXPhysMetadataOwner* AConnection, bool ANameDoubleQuote, int64_t AServerVersion,
                       int64_t AClientVersion, TQXPhysMySQLNameModes ANameModes, bool AIsUnicode);

  TQXRDBMSKind GetKind() override;
  // From 4.1 on.
  bool GetTxSavepoints() override;
  int GetParamNameMaxLength() override;
  // catalog.[table.]object.
  TQXPhysNameParts GetNameParts() override;
  // Quoted or not, names compare as the name modes say.
  TQXPhysNameParts GetNameQuotedCaseSensParts() override;
  TQXPhysNameParts GetNameCaseSensParts() override;
  TQXPhysNameParts GetNameDefLowCaseParts() override;
  WideChar GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) override;
  bool GetIdentityInsertSupported() override;
  // From 5.0 on (KILL QUERY).
  bool GetAsyncAbortSupported() override;
  // DEFAULT from 4.0 on, none before.
  TQXPhysDefaultValues GetDefValuesSupported() override;
  TQXPhysArrayExecMode GetArrayExecMode() override;
  TQXPhysLimitOptions GetLimitOptions() override;
  bool GetServerCursorSupported() override;

 protected:
  // TRUE or FALSE: a quoted 'True' is a string, which the server reads as 0.
  String InternalEscapeBoolean(const String& AStr) override;
  String InternalEscapeDate(const String& AStr) override;
  String InternalEscapeDateTime(const String& AStr) override;
  String InternalEscapeTime(const String& AStr) override;
  String InternalEscapeFloat(const String& AStr) override;
  String InternalEscapeString(const String& AStr) override;
  // Raises 327 for TIMESTAMPDIFF before 5.0, LIMIT and NONE.
  String InternalEscapeFunction(const TQXPhysEscapeData& ASeq) override;
  String InternalEscapeEscape(WideChar AEscape, const String& AStr) override;
  TQXPhysCommandKind InternalGetSQLCommandKind(TStrings* ATokens) override;

 private:
  TQXPhysMySQLNameModes FNameModes;
  bool FNameDoubleQuote;

  // The parts a name mode covers: the catalog too with nmDBApply; none without AMode.
  TQXPhysNameParts ModeParts(TQXPhysMySQLNameMode AMode) const;
  // A literal of the date and time escapes: cast to AType from 4.0 on.
  String DateLiteral(const String& AStr, const char16_t* AType) const;
  // TIMESTAMPADD and TIMESTAMPDIFF (arguments: interval, count or start, timestamp or end).
  String TimestampArith(const TQXPhysEscapeData& ASeq);
};

class TQXPhysMySQLCommandGenerator : public TQXPhysCommandGenerator {
  QX_CLASS(TQXPhysMySQLCommandGenerator, TQXPhysCommandGenerator)
 public:
  // Both take the connection's current catalog, which metadata texts use when a request names
  // none.
  explicit TQXPhysMySQLCommandGenerator(IQXPhysCommand* ACommand);
  explicit TQXPhysMySQLCommandGenerator(IQXPhysConnection* AConnection);

  // LAST_INSERT_ID() for the session and the statement alike.
  String GetIdentity(bool ASessionWide) override;
  // SELECT ... FOR UPDATE, or LOCK IN SHARE MODE for a deferred lock point.
  String GetPessimisticLock() override;
  String GetSavepoint(const String& AName) override;
  String GetRollbackToSavepoint(const String& AName) override;
  String GetCall(const String& AName) override;
  String GetPing() override;
  // The parameters staged through session variables @P1, @P2, ... (one per position): SET the
  // inputs, CALL the procedure (or SELECT the function's RESULT), SELECT the outputs. By number, a
  // position without a parameter raises the parameter list's not-found error.
  String GetStoredProcCall(const String& ACatalog, const String& ASchema, const String& APackage, const String& AProc,
                           TQXPhysCommandKind ASPUsage) override;
  // SHOW texts, and INFORMATION_SCHEMA queries for routines and (from 5.1 on) foreign keys. Names
  // and wildcards reach the text as names quoted by the dialect or as MySQL literals; a name no
  // quoting can hold raises 331.
  String GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog, const String& ASchema,
                           const String& ABaseObject, const String& AObject, const String& AWildcard,
                           TQXPhysObjectScopes AObjectScopes, TQXPhysTableKinds ATableKinds,
                           uint16_t AOverload) override;
  String GetLimitSelect(const String& ASQL, int ASkip, int ARows) override;

 private:
  String FCurrentCatalog;

  // ACatalog.AName quoted and normalised (331 for a part no quoting can hold).
  String TableName(const String& ACatalog, const String& AName);
  // A name part as the server's catalogue stores it: normalised, unquoted.
  String StoredName(const String& AName, TQXPhysNamePart APart);
  // The foreign keys (AFields: their columns) of table ATable, key AKey for the columns.
  String ForeignKeys(bool AFields, const String& ACatalog, const String& ATable, const String& AKey,
                     const String& AWildcard);
};

}  // namespace Quonix
