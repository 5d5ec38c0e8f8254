// The connection metadata base: what a database supports, how its object names are split, quoted,
// normalised and compared, how the driver-independent escape sequences of the SQL preprocessor
// are written in its SQL, and which kind of command a text is. The base answers neutrally, in the
// manner of SQL-92; every SQL dialect derives from it and overrides the virtual operations, which
// are declared below in their slot order.
//
// Construction and lifetime:
// - The name rules depend on virtual getters (GetNameParts, GetNameQuoteChar), which a C++
//   constructor cannot reach in a descendant, so Initialize works them out (ConfigNameParts,
//   ConfigQuoteChars). MakeIntf runs it; whoever creates a dialect with `new` calls it before use.
// - Without a connection the object counts its own references (the driver manager's default
//   metadata). With one, _AddRef and _Release forward to the connection: a metadata interface keeps
//   its connection alive, and the connection, which owns the object, deletes it once no reference
//   is out (GetHeld).
//
// A metadata object is used by the thread that uses its connection; it takes no lock.
#pragma once

#include <atomic>
#include <memory>

#include "RtlClasses.h"
#include "uQXPhysIntf.h"

namespace Quonix {

class TQXDatSManager;

// The physical connection as its metadata sees it. The physical connection implements these
// operations; its reference count is the one the metadata shares.
class TQXPhysMetadataOwner : public virtual IInterface {
 public:
  // The identifier of the connection's driver, the layer word of the metadata's errors.
  virtual String GetDriverID() = 0;
  // The connection definition; its "MetaCaseIns" makes cached metadata lookups case-insensitive.
  virtual IPtr<IQXStanConnectionDef> GetConnectionDef() = 0;
  // The session's default catalog and schema, which a beautified name leaves out.
  virtual String GetDefaultCatalog() = 0;
  virtual String GetDefaultSchema() = 0;
  // The parts ("MetaDefCatalog"/"MetaDefSchema" set to "*") that a beautified name always leaves out.
  virtual TQXPhysNameParts GetRemoveDefaultMeta() = 0;
  // Fills empty parts of a name from the session (its current catalog and schema).
  virtual void InternalOverrideNameByCommand(TQXPhysParsedName& AParsedName, IQXPhysCommand* ACommand) = 0;
  // Answers whether a refresh of the metadata cache was asked for from outside the connection's
  // thread since the last call, and clears the mark.
  virtual bool TakeMetadataCacheStale() = 0;
};

// One request of a metadata query, as the meta-info command receives it.
struct TQXPhysMetaInfoRequest {
  TQXPhysMetaInfoKind FKind = TQXPhysMetaInfoKind::mkNone;
  String FCatalog{};
  String FSchema{};
  String FBaseObject{};
  // The command text of the meta-info command.
  String FObject{};
  String FWildcard{};
  uint16_t FOverload = 0;
  TQXPhysObjectScopes FObjectScopes{TQXPhysObjectScope::osMy};
  TQXPhysTableKinds FTableKinds{TQXPhysTableKind::tkSynonym, TQXPhysTableKind::tkTable, TQXPhysTableKind::tkView};
};

class TQXPhysConnectionMetadata : public TInterfacedObject, public IQXPhysConnectionMetadata {
  QX_CLASS(TQXPhysConnectionMetadata, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysConnectionMetadata)
 public:
  // AConnectionObj: the owning connection, or nil for a metadata object made for a bare driver.
  // Versions are 64-bit version numbers (major x 100000000, two digits per further part).
  TQXPhysConnectionMetadata(TQXPhysMetadataOwner* AConnectionObj, int64_t AServerVersion, int64_t AClientVersion,
                            bool AIsUnicode);
  ~TQXPhysConnectionMetadata() override;
  // Works out the name rules from the dialect's getters.
  void Initialize() override;

  int32_t _AddRef() override;
  int32_t _Release() override;
  // Whether interface references to this object are out. With a connection the count is the
  // connection's, so this tells a connection that replaces its metadata whether the old object
  // may still be in use.
  bool GetHeld() const { return FHeld.load(std::memory_order_acquire) != 0; }

  // -------------------------------------------------------------------------------------------
  // Virtual operations, in slot order

  TQXRDBMSKind GetKind() override;
  int64_t GetClientVersion() override;
  int64_t GetServerVersion() override;
  bool GetIsUnicode() override;
  bool GetIsFileBased() override;
  bool GetTxSupported() override;
  bool GetTxNested() override;
  bool GetTxMultiple() override;
  bool GetTxSavepoints() override;
  bool GetTxAutoCommit() override;
  bool GetTxAtomic() override;
  bool GetEventSupported() override;
  // The event kinds a dialect's alerters know, separated by ";" as connections split them.
  String GetEventKinds() override;
  bool GetGeneratorSupported() override;
  int GetParamNameMaxLength() override;
  // Parts of a fully qualified name, which decoding and encoding use.
  TQXPhysNameParts GetNameParts() override;
  // Parts whose case matters when the name is quoted.
  TQXPhysNameParts GetNameQuotedCaseSensParts() override;
  // Parts whose case matters even unquoted.
  TQXPhysNameParts GetNameCaseSensParts() override;
  // Parts the database folds to lower case (the others fold to upper case).
  TQXPhysNameParts GetNameDefLowCaseParts() override;
  // #0 (or a blank) for a level the dialect does not quote with.
  WideChar GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) override;
  WideChar GetCatalogSeparator() override;
  WideChar GetSchemaSeparator() override;
  TQXPhysInsertHBlobMode GetInsertHBlobMode() override;
  bool GetIdentitySupported() override;
  bool GetIdentityInsertSupported() override;
  bool GetIdentityInWhere() override;
  TQXPhysParamMark GetNamedParamMark() override;
  TQXPhysParamMark GetPositionedParamMark() override;
  bool GetSelectWithoutFrom() override;
  bool GetLockNoWait() override;
  bool GetAsyncAbortSupported() override;
  String GetCommandSeparator() override;
  TQXTextEndOfLine GetLineSeparator() override;
  TQXPhysArrayExecMode GetArrayExecMode() override;
  TQXPhysLimitOptions GetLimitOptions() override;
  TQXPhysNullLocations GetNullLocation() override;
  bool GetServerCursorSupported() override;
  bool GetColumnOriginProvided() override;
  // Renders one escape sequence of the preprocessor in this dialect's SQL. Raises 327 for an
  // unknown function, 331 for an identifier no quoting can make safe, 332 when a dialect's function
  // rendering fails with anything but a library exception.
  String TranslateEscapeSequence(TQXPhysEscapeData& ASeq) override;
  bool GetTruncateSupported() override;
  TQXPhysDefaultValues GetDefValuesSupported() override;
  bool GetInlineRefresh() override;
  // Catalog queries answer views of metadata tables; the caller owns the view and deletes it.
  // - Catalog-wide queries (catalogs, schemas, tables, packages, procedures, generators) fetch
  //   a new table each time; the view owns it, and deleting the view frees the table.
  // - Object-level queries answer a view of the cache's table of their kind, filtered for the
  //   object (SelectMetaCache). The view follows the cache: a refresh empties it. It must be
  //   deleted before the metadata object goes, which owns the cache.
  TQXDatSView* GetCatalogs(const String& AWildcard) override;
  TQXDatSView* GetSchemas(const String& ACatalog, const String& AWildcard) override;
  TQXDatSView* GetTables(TQXPhysObjectScopes AScope, TQXPhysTableKinds AKinds, const String& ACatalog,
                         const String& ASchema, const String& AWildcard) override;
  TQXDatSView* GetTableFields(const String& ACatalog, const String& ASchema, const String& ATable,
                              const String& AWildcard) override;
  TQXDatSView* GetTableIndexes(const String& ACatalog, const String& ASchema, const String& ATable,
                               const String& AWildcard) override;
  TQXDatSView* GetTableIndexFields(const String& ACatalog, const String& ASchema, const String& ATable,
                                   const String& AIndex, const String& AWildcard) override;
  TQXDatSView* GetTablePrimaryKey(const String& ACatalog, const String& ASchema, const String& ATable) override;
  TQXDatSView* GetTablePrimaryKeyFields(const String& ACatalog, const String& ASchema, const String& ATable,
                                        const String& AWildcard) override;
  TQXDatSView* GetPackages(TQXPhysObjectScopes AScope, const String& ACatalog, const String& ASchema,
                           const String& AWildcard) override;
  TQXDatSView* GetPackageProcs(const String& ACatalog, const String& ASchema, const String& APackage,
                               const String& AWildcard) override;
  TQXDatSView* GetProcs(TQXPhysObjectScopes AScope, const String& ACatalog, const String& ASchema,
                        const String& AWildcard) override;
  TQXDatSView* GetProcArgs(const String& ACatalog, const String& ASchema, const String& APackage,
                           const String& AProc, const String& AWildcard, uint16_t AOverload) override;
  TQXDatSView* GetGenerators(TQXPhysObjectScopes AScope, const String& ACatalog, const String& ASchema,
                             const String& AWildcard) override;
  TQXDatSView* GetResultSetFields(const String& ASQL) override;
  void DefineMetadataStructure(TQXDatSTable* ATable, TQXPhysMetaInfoKind AKind) override;

 protected:
  // Joins the parts of a name that the dialect knows, with their separators.
  virtual String InternalEncodeObjName(const TQXPhysParsedName& AParsedName, IQXPhysCommand* ACommand);
  // Splits a name into parts; false (or error 331 when ARaise) when it cannot be parsed.
  virtual bool InternalDecodeObjName(const String& AName, TQXPhysParsedName& AParsedName, IQXPhysCommand* ACommand,
                                     bool ARaise);
  // Fills empty parts from the command's catalog, schema and base object, then from the connection.
  virtual void InternalOverrideNameByCommand(TQXPhysParsedName& AParsedName, IQXPhysCommand* ACommand);
  // The renderings of the escape kinds. The text of a literal kind arrives without its quotes and
  // with doubled quotes made single; a rendering that writes a literal doubles embedded quotes.
  virtual String InternalEscapeBoolean(const String& AStr);
  virtual String InternalEscapeDate(const String& AStr);
  virtual String InternalEscapeDateTime(const String& AStr);
  virtual String InternalEscapeFloat(const String& AStr);
  // FFunc is set. Anything but a library exception raised here becomes error 332.
  virtual String InternalEscapeFunction(const TQXPhysEscapeData& ASeq);
  virtual String InternalEscapeTime(const String& AStr);
  virtual String InternalEscapeEscape(WideChar AEscape, const String& AStr);
  virtual String InternalEscapeInto(const String& AStr);
  virtual String InternalEscapeString(const String& AStr);
  // ATokens: the upper-case leading words of the command. A dialect may answer skNotResolved to
  // be asked again with the next word.
  virtual TQXPhysCommandKind InternalGetSQLCommandKind(TStrings* ATokens);
  // A name folded to the case the database gives names it does not keep as written, by the rules
  // by which the database compares them. The base folds with the full Unicode case rules.
  virtual String InternalFoldCase(const String& AName, bool ALower);

 public:
  // -------------------------------------------------------------------------------------------
  // Name rules

  // Counts the catalog, schema, base object and object parts of GetNameParts.
  void ConfigNameParts();
  // Collects the quote characters of the three levels.
  void ConfigQuoteChars();

  // True when AName is longer than two characters, starts with ALeft and ends with ARight, and
  // both are real quote characters (neither #0 nor a blank).
  static bool IsQuotedBase(const String& AName, WideChar ALeft, WideChar ARight);
  // The inner text of a quoted name, a doubled closing quote inside it made single.
  static String UnQuoteBase(const String& AName, WideChar ALeft, WideChar ARight);
  // Quoted in one of the three levels.
  bool IsNameQuoted(const String& AName);
  // Letters and "_" first, then letters, digits, "_", "$" (ASCII); an empty name is valid.
  static bool IsNameValid(const String& AName);
  // True when AName can stand in SQL as exactly one name: empty, a valid plain name, or wrapped in
  // the quotes of one level with every closing quote inside it doubled.
  bool IsNameSafe(const String& AName);
  String QuoteObjName(const String& AName) final;
  String UnQuoteObjName(const String& AName) final;
  bool IsKeyword(const String& AName) final;
  void GetKeywords(TStrings* AList) final;
  // The standard reserved words, comma-separated: those of a connection without a dialect.
  static String GetStandardKeywords();
  // The name as the database stores it: folded unless quoted or case-sensitive for APart; quoted
  // when it is not a valid name or is a keyword.
  String NormObjName(const String& AName, TQXPhysNamePart APart);
  // The name quoted only where the database would misread it (invalid, keyword, or folded).
  String QuoteNameIfReq(const String& AName, TQXPhysNamePart APart);
  // A raw name, as the database's catalogue holds it, in a form SQL reads as that very name: a
  // valid name as QuoteNameIfReq leaves or quotes it, any other in the quotes of the first level
  // with the closing quote doubled inside. A raw name that only looks quoted ("[n]") is quoted all
  // the same.
  String QuoteRawName(const String& AName, TQXPhysNamePart APart);
  // ACommand, when given, fills the parts the name leaves empty. False only with doNotRaise.
  bool DecodeObjName(const String& AName, TQXPhysParsedName& AParsedName, IQXPhysCommand* ACommand,
                     TQXPhysDecodeOptions AOpts) final;
  String EncodeObjName(const TQXPhysParsedName& AParsedName, IQXPhysCommand* ACommand,
                       TQXPhysEncodeOptions AOpts) final;

  // -------------------------------------------------------------------------------------------
  // Escapes and command kinds

  // True when AName is the kind name or the driver identifier of a database kind (without regard
  // to case); ACurrent tells whether that kind is this dialect's.
  bool IsRDBMSKind(const String& AName, bool& ACurrent);
  // Sets FFunc from FName; error 327 for a name that is not an escape function.
  void EscapeFuncToID(TQXPhysEscapeData& ASeq);
  // Raises error 327 for ASeq's function name.
  [[noreturn]] void UnsupportedEscape(const TQXPhysEscapeData& ASeq);
  // The arguments joined with ", ".
  static String AddEscapeSequenceArgs(const TQXPhysEscapeData& ASeq);
  // "(AUnit, ASecond, <the arguments from the third on>)": the argument list of a date function
  // that takes the unit first (DATEADD, DATEDIFF), at least two entries long.
  static String EscapeArgsWithUnit(const TQXPhysEscapeData& ASeq, const String& AUnit, const String& ASecond);
  // CONVERT(DATETIME, 'AStr', AStyle): a date-time literal of the servers that convert text by
  // style number (20: date and time, 114: time).
  static String ConvertDateTimeLiteral(const String& AStr, int AStyle);
  // DECODE(x, v1, r1, ..., [else]) as "CASE x WHEN v1 THEN r1 ... [ELSE else] END".
  static String DecodeAsCase(const TQXPhysEscapeData& ASeq);
  // An escape argument read as a word (an interval unit, a date part): trimmed, one pair of
  // surrounding single quotes removed, upper case.
  static String EscapeKeyword(const String& AArg);
  // An escape argument entering arithmetic: a name or a number as written, anything else in
  // parentheses, so that "n - 1" stays one operand next to another operator.
  static String EscapeOperand(const String& AArg);
  // EXTRACT(unit, value) as the unit's own escape function of the value, rendered by the dialect
  // ("DAY" is the day of the month). Only a date part may be named, so that the unit cannot turn
  // EXTRACT into another function (IF, DECODE, EXTRACT itself): 327 otherwise.
  String ExtractAsDatePart(const TQXPhysEscapeData& ASeq);
  // A day or month name of the locale as a SQL literal: upper-cased, embedded quotes doubled.
  static String LocaleNameLiteral(const String& AName);
  TQXPhysCommandKind GetSQLCommandKind(TStrings* ATokens) final;

  // -------------------------------------------------------------------------------------------
  // Metadata tables and their cache (uQXPhysConnMeta_Cache.cpp)

  // "_QX_#", the connection definition's expanded Database and the kind's suffix; empty for
  // mkNone.
  String DefineMetadataTableName(TQXPhysMetaInfoKind AKind) final;
  TQXDatSView* GetTableForeignKeys(const String& ACatalog, const String& ASchema, const String& ATable,
                                   const String& AWildcard);
  TQXDatSView* GetTableForeignKeyFields(const String& ACatalog, const String& ASchema, const String& ATable,
                                        const String& AForeignKey, const String& AWildcard);
  // Empties the cache at once. Its tables stay, with their columns, so that views handed out
  // stay valid (and empty). Other threads mark the connection instead (the manager's refresh):
  // the cache belongs to the connection's thread, which empties it at its next cached query.
  void RefreshMetadataCache() final;

  // An uncached query: a new table of the request's kind, defined and filled by a meta-info
  // command. The caller owns the table; on failure nothing stays behind.
  TQXDatSTable* FetchMetaInfoTable(const TQXPhysMetaInfoRequest& ARequest);
  // A cached query of a kind that has a cache filter (the object-level kinds): a new view (the
  // caller's) of the cached table of the kind, filtered for the object; fetched by a meta-info
  // command when the cache holds no row of the object, then narrowed by the request's wildcard.
  // The request names the object as the meta-info command receives it: a table as FObject, or
  // as FBaseObject when a part of it (index, foreign key) is FObject or the whole set of its
  // primary-key columns is asked for; a package as FBaseObject, its procedure as FObject.
  TQXDatSView* SelectMetaCache(const TQXPhysMetaInfoRequest& ARequest);
  // Deletes the rows of AView from the cache (the view stays, empty).
  void DeleteCachedRows(TQXDatSView* AView);
  // The filter expression of the cache rows of a request, the wildcard's condition included.
  String GetCacheFilter(const TQXPhysMetaInfoRequest& ARequest);
  // The cache's manager (created on first use).
  TQXDatSManager* GetMetadataCache();

  // Adds one column of a metadata table.
  static void AddMetadataCol(TQXDatSTable* ATable, const String& AName, TQXDataType AType);

 protected:
  // Raises library error ACode with the layer words "Phys" and the connection's driver identifier.
  [[noreturn]] void Error(int ACode, TVarRecList AArgs = {});
  // Adds the words of a comma list to FKeywords (dialects add theirs in their constructors).
  void AddKeywords(const String& ACommaText);

  int FMaximumNameParts = 0;
  int64_t FServerVersion;
  int64_t FClientVersion;
  bool FIsUnicode;
  TQXCharSet FQuoteChars;
  TQXPhysMetadataOwner* FConnectionObj;
  std::unique_ptr<TStringList> FKeywords;
  // The connection definition's "MetaCaseIns": cached lookups ignore case.
  bool FCISearch = false;

 private:
  // The references out through this object's own interface while it has a connection.
  std::atomic<int32_t> FHeld{0};
  // The real quote characters of a level, or false when it does not quote.
  bool GetQuotePair(TQXPhysNameQuoteLevel ALevel, WideChar& ALeft, WideChar& ARight);
  // The condition of {IF} and of each {IIF} pair.
  bool EscapeConditionHolds(const String& ACondition);
  // The {FN} rendering: 327 for an unknown function; what the dialect's rendering raises, other
  // than a library exception, becomes 332.
  String EscapeFunction(TQXPhysEscapeData& ASeq);
  // The {ID} rendering: the name quoted as the only part of a name; 331 when it cannot be made safe.
  String EscapeIdentifier(const String& AName);

  // Splits the names of a request as the cache filter compares them: FObject decoded
  // (unquoted, normalised); with a base object, FBaseObject decoded and FObject as its
  // sub-object; empty catalog and schema parts from the request.
  TQXPhysParsedName ParseMetaInfoParams(const TQXPhysMetaInfoRequest& ARequest);
  // Runs a meta-info command for ARequest into ATable (defining it first when ADefine).
  void RunMetaInfoCommand(const TQXPhysMetaInfoRequest& ARequest, TQXDatSTable* ATable, bool ADefine);

  // Owned; one table per kind, created on first use.
  std::unique_ptr<TQXDatSManager> FMetadataCache;
};

}  // namespace Quonix
