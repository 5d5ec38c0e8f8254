// The InterBase dialect, shared by InterBase, Firebird and Yaffil servers: names, capabilities,
// escape renderings and keywords switched by the server's brand, version and the connection's SQL
// dialect; and its command generator, which writes GEN_ID reads, ROWS windows, FOR UPDATE locks,
// savepoints, EXECUTE PROCEDURE and selectable-procedure calls, and the RDB$ queries behind the
// metadata kinds (uQXPhysIBMeta_Queries.cpp).
//
// Two drivers create the metadata: the IB driver, with its client library's brand, the
// connection's SQL dialect and Unicode on for a UTF-8 or UTF-16 connection; and the ODBC bridge for
// a data source of kind mkInterbase, with ibInterbase, dialect 3 and no Unicode. Whoever creates it
// with `new` calls Initialize before use (MakeIntf does).
//
// Day and month names (DAYNAME, MONTHNAME) come from the calling thread's format settings when the
// escape is rendered.
#pragma once

#include "uQXPhysCmdGenerator.h"
#include "uQXPhysConnMeta.h"

namespace Quonix {

// The brand and SQL dialect behind an InterBase-family connection; the command generator asks the
// connection's metadata for it through QueryInterface.
struct IQXPhysIBConnectionMetadata : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{898D228C-56E3-4D34-9AA4-B1DC613CE57A}");
  virtual TQXPhysIBBrand GetBrand() = 0;
  virtual int GetDialect() = 0;
};

class TQXPhysIBMetadata : public TQXPhysConnectionMetadata, public IQXPhysIBConnectionMetadata {
  QX_CLASS(TQXPhysIBMetadata, TQXPhysConnectionMetadata)
  QX_INTERFACES(TQXPhysConnectionMetadata, IQXPhysIBConnectionMetadata)
 public:
  // The keyword list is InterBase's, followed for Firebird by Firebird's additions.
  TQXPhysIBMetadata(TQXPhysMetadataOwner* AConnection, TQXPhysIBBrand ABrand, int64_t AServerVersion,
                    int64_t AClientVersion, int ADialect, bool AIsUnicode);

  TQXRDBMSKind GetKind() override;
  bool GetTxMultiple() override;
  bool GetTxSavepoints() override;
  bool GetEventSupported() override;
  String GetEventKinds() override;
  bool GetGeneratorSupported() override;
  int GetParamNameMaxLength() override;
  TQXPhysNameParts GetNameParts() override;
  // Quoted names keep their case in dialect 3 only.
  TQXPhysNameParts GetNameQuotedCaseSensParts() override;
  TQXPhysNameParts GetNameCaseSensParts() override;
  TQXPhysNameParts GetNameDefLowCaseParts() override;
  // The double quote in dialect 3; names are never quoted in dialects 1 and 2.
  WideChar GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) override;
  // With the connection definition's "ExtendedMetadata", or from Firebird 3.0 on.
  bool GetIdentitySupported() override;
  bool GetIdentityInsertSupported() override;
  bool GetSelectWithoutFrom() override;
  bool GetLockNoWait() override;
  bool GetAsyncAbortSupported() override;
  TQXPhysArrayExecMode GetArrayExecMode() override;
  TQXPhysLimitOptions GetLimitOptions() override;
  TQXPhysNullLocations GetNullLocation() override;
  bool GetTruncateSupported() override;
  TQXPhysDefaultValues GetDefValuesSupported() override;
  bool GetInlineRefresh() override;
  // The cached result-set fields sorted by table and column name.
  TQXDatSView* GetResultSetFields(const String& ASQL) override;
  void DefineMetadataStructure(TQXDatSTable* ATable, TQXPhysMetaInfoKind AKind) override;

  TQXPhysIBBrand GetBrand() override;
  int GetDialect() override;

 protected:
  String InternalEscapeBoolean(const String& AStr) override;
  String InternalEscapeDate(const String& AStr) override;
  String InternalEscapeDateTime(const String& AStr) override;
  String InternalEscapeFloat(const String& AStr) override;
  // Firebird 2.1+ has built-in functions; InterBase, Yaffil and older Firebird servers the classic
  // set. Raises 327 for what a set cannot render.
  String InternalEscapeFunction(const TQXPhysEscapeData& ASeq) override;
  String InternalEscapeTime(const String& AStr) override;
  TQXPhysCommandKind InternalGetSQLCommandKind(TStrings* ATokens) override;

 private:
  TQXPhysIBBrand FBrand;
  int FDialect;

  bool IsFirebird21() const;
  String FirebirdFunction(const TQXPhysEscapeData& ASeq);
  String ClassicFunction(const TQXPhysEscapeData& ASeq);
};

// The generator learns brand and version from the connection's metadata (IQXPhysIBConnectionMetadata;
// a metadata without it counts as InterBase).
class TQXPhysIBCommandGenerator : public TQXPhysCommandGenerator {
  QX_CLASS(TQXPhysIBCommandGenerator, TQXPhysCommandGenerator)
 public:
  // AIDUTF8: the server's character set id of UTF8 (0 when unknown); AEncoding: the connection's.
  TQXPhysIBCommandGenerator(IQXPhysCommand* ACommand, int AIDUTF8, TQXEncoding AEncoding);
  TQXPhysIBCommandGenerator(IQXPhysConnection* AConnection, int AIDUTF8, TQXEncoding AEncoding);

  // The statement and a RETURNING clause of the refreshed columns.
  String GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest) override;
  String GetSingleRowTable() override;
  // SELECT ... FOR UPDATE, WITH LOCK from Firebird 1.5 on.
  String GetPessimisticLock() override;
  String GetSavepoint(const String& AName) override;
  String GetRollbackToSavepoint(const String& AName) override;
  String GetCommitSavepoint(const String& AName) override;
  // GEN_ID of the generator AName, quoted as names are (331 for a name no quoting can hold).
  String GetReadGenerator(const String& AName, const String& AAlias, bool ANextValue, bool AFullSelect) override;
  String GetCall(const String& AName) override;
  String GetPing() override;
  // A stored function as SELECT name(...) AS Result, a selectable procedure as SELECT * FROM, else
  // EXECUTE PROCEDURE.
  String GetStoredProcCall(const String& ACatalog, const String& ASchema, const String& APackage, const String& AProc,
                           TQXPhysCommandKind ASPUsage) override;
  // RDB$ queries; their placeholders' parameters (OBJ, BAS, WIL) go to the generator's list in
  // placeholder order.
  String GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog, const String& ASchema,
                           const String& ABaseObject, const String& AObject, const String& AWildcard,
                           TQXPhysObjectScopes AObjectScopes, TQXPhysTableKinds ATableKinds,
                           uint16_t AOverload) override;
  String GetLimitSelect(const String& ASQL, int ASkip, int ARows) override;
  // Firebird only; 303 for InterBase and Yaffil.
  String GetCountSelect(const String& ASQL) override;

 private:
  class TMetaQuery;

  int FIDUTF8;
  TQXEncoding FEncoding;

  TQXPhysIBBrand Brand();
  int64_t Version();
  // The key of a result-set query as the text inside IN ( ): each single-quoted table name quoted
  // again; 331 for anything else.
  String ResultSetKeyList(const String& AKey);
  // The column type, type name and attribute expressions over a column's catalogue columns.
  struct TColumnExprs {
    String Type, SubType, Scale, Charset, Domain, Identity, Computed, Default, NullFlag;
    bool Base;
  };
  String TypeExpr(const TColumnExprs& AExprs);
  String TypeNameExpr(const TColumnExprs& AExprs);
  String AttrExpr(const TColumnExprs& AExprs);
};

}  // namespace Quonix
