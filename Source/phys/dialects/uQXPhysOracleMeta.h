// The Oracle dialect: schema.[link.]package.object names folded to upper case, :name parameter
// markers, the capabilities that depend on the client version (LOB locators set after RETURNING
// on 8.0 clients) and on the server's (DEFAULT and CASE from 9.0.1.1.1, the current schema by
// SYS_CONTEXT from 8.1.5), how the escape sequences of the SQL preprocessor are written in Oracle
// SQL, and which kind of command a text is; and its command generator, which writes DUAL, row
// locks, sequence reads, savepoints, PL/SQL blocks for calls, RETURNING ... INTO, the ROWNUM row
// window and the data-dictionary queries behind the metadata kinds.
//
// Two drivers create the metadata: the Oracle driver, with the server's and the client library's
// versions and a Unicode flag from the connection's character-data encoding; and the ODBC bridge
// for a data source of kind mkOracle, with no Unicode. The generator reads the DBA_ or the ALL_
// dictionary views as its creator says (the ODBC bridge: ALL_). Whoever creates the metadata with
// `new` calls Initialize before use (MakeIntf does).
#pragma once

#include "uQXPhysCmdGenerator.h"
#include "uQXPhysConnMeta.h"

namespace Quonix {

class TQXPhysOraMetadata : public TQXPhysConnectionMetadata {
  QX_CLASS(TQXPhysOraMetadata, TQXPhysConnectionMetadata)
 public:
  TQXPhysOraMetadata(TQXPhysMetadataOwner* AConnection, int64_t AServerVersion, int64_t AClientVersion,
                     bool AIsUnicode);

  // Whether AName is one of Oracle's reserved words (as the list holds them: upper case); what a
  // connection's IsKeyword answers, for those that have no connection at hand.
  static bool IsOraKeyword(const String& AName);

  TQXRDBMSKind GetKind() override;
  TQXPhysNameParts GetNameParts() override;
  TQXPhysNameParts GetNameCaseSensParts() override;
  TQXPhysNameParts GetNameDefLowCaseParts() override;
  int GetParamNameMaxLength() override;
  TQXPhysParamMark GetNamedParamMark() override;
  bool GetTxSavepoints() override;
  bool GetEventSupported() override;
  String GetEventKinds() override;
  bool GetGeneratorSupported() override;
  bool GetIdentitySupported() override;
  bool GetIdentityInsertSupported() override;
  // 8.0 clients set LOB locators after the RETURNING of the insert.
  TQXPhysInsertHBlobMode GetInsertHBlobMode() override;
  bool GetInlineRefresh() override;
  bool GetSelectWithoutFrom() override;
  bool GetLockNoWait() override;
  bool GetAsyncAbortSupported() override;
  // DEFAULT from 9.0.1.1.1 on.
  TQXPhysDefaultValues GetDefValuesSupported() override;
  TQXTextEndOfLine GetLineSeparator() override;
  TQXPhysLimitOptions GetLimitOptions() override;
  TQXPhysNullLocations GetNullLocation() override;
  bool GetColumnOriginProvided() override;

 protected:
  String InternalEscapeBoolean(const String& AStr) override;
  String InternalEscapeDate(const String& AStr) override;
  String InternalEscapeDateTime(const String& AStr) override;
  // The time on the day 1900-01-01.
  String InternalEscapeTime(const String& AStr) override;
  String InternalEscapeFloat(const String& AStr) override;
  String InternalEscapeInto(const String& AStr) override;
  // Raises 327 for ATAN2, COT, LIMIT, NONE, IF before 9.0.1.1.1, an interval or a CONVERT type it
  // does not know, and an EXTRACT unit that is no date part.
  String InternalEscapeFunction(const TQXPhysEscapeData& ASeq) override;
  TQXPhysCommandKind InternalGetSQLCommandKind(TStrings* ATokens) override;

 private:
  String TimestampArith(const TQXPhysEscapeData& ASeq);
  String Convert(const TQXPhysEscapeData& ASeq);
};

class TQXPhysOraCommandGenerator : public TQXPhysCommandGenerator {
  QX_CLASS(TQXPhysOraCommandGenerator, TQXPhysCommandGenerator)
 public:
  // AUseDBAViews: the dictionary queries read the DBA_ views, else the ALL_ views.
  TQXPhysOraCommandGenerator(IQXPhysCommand* ACommand, bool AUseDBAViews);
  TQXPhysOraCommandGenerator(IQXPhysConnection* AConnection, bool AUseDBAViews);

  // The statement + RETURNING the refreshed columns INTO their output parameters.
  String GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest) override;
  String GetSingleRowTable() override;
  // SELECT ... FOR UPDATE [NOWAIT].
  String GetPessimisticLock() override;
  String GetSavepoint(const String& AName) override;
  String GetRollbackToSavepoint(const String& AName) override;
  // name.NEXTVAL or name.CURRVAL, each part of the name quoted where it must be (331 where no
  // quoting can hold it).
  String GetReadGenerator(const String& AName, const String& AAlias, bool ANextValue, bool AFullSelect) override;
  // An anonymous block: BEGIN text; END;.
  String GetCall(const String& AName) override;
  String GetPing() override;
  // BEGIN [:result :=] name(args); END; with "name => :name" arguments when parameters bind by
  // name, and positional ":name" ones (NULL for a position without a parameter) by number.
  String GetStoredProcCall(const String& ACatalog, const String& ASchema, const String& APackage, const String& AProc,
                           TQXPhysCommandKind ASPUsage) override;
  // Dictionary queries (uQXPhysOracleMeta_Queries.cpp). A schema reaches the text as a string
  // literal with quotes doubled; the wildcard, object, base object and overload as the parameters
  // WIL, OBJ, BAS (strings of 50) and OVE (an integer), added to the parameter list.
  String GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog, const String& ASchema,
                           const String& ABaseObject, const String& AObject, const String& AWildcard,
                           TQXPhysObjectScopes AObjectScopes, TQXPhysTableKinds ATableKinds,
                           uint16_t AOverload) override;
  // The ROWNUM window; the rows of a skipped window carry the column QX__rn. A text reading a
  // sequence is left alone (ROWNUM around NEXTVAL is refused by the server): with a skip it
  // raises 303, since nothing would be skipped.
  String GetLimitSelect(const String& ASQL, int ASkip, int ARows) override;

 private:
  class TDictQuery;
  bool FUseDBAViews;
};

}  // namespace Quonix
