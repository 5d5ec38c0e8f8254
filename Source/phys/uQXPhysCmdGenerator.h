// The command generator base: writes the SQL that posts one changed row of a local table back to
// its database table (INSERT, UPDATE, DELETE, lock and unlock, the row-refresh SELECT, the blob
// UPDATE after an insert, the RETURNING list) and creates the parameters those statements use,
// named "NEW_" and "OLD_" plus the column, under which the data adapter binds the row's values.
// It also writes the statements that read data in pieces and talk to the server outside plain
// queries: the SELECT of a live table window, the row-limited and counting wrappers of a SELECT,
// generator and identity reads, stored-procedure parameters and calls, savepoints and the ping.
//
// The base writes neutral SQL and asks its virtual hooks (declared below in slot order) for what
// differs between databases; each dialect derives from it. The connection hands out a dialect's
// generator through CreateCommandGenerator.
//
// Ownership: the table, row, column and parameter list are the caller's and must outlive the call
// that uses them; the generator holds its metadata, command and option container. A generator is
// reused for many rows by one thread at a time: each Generate operation resets only its alias,
// flags, kind and the column-attribute cache.
//
// Every name that reaches the SQL text goes through NormalizeColName or NormalizeTabName, which
// raise 331 for a name no quote level of the dialect can hold; row values reach it only as
// parameters, or as string literals with embedded quotes doubled (the file column's locator).
#pragma once

#include <vector>

#include "uQXPhysIntf.h"

namespace Quonix {

class TQXPhysConnectionMetadata;

// The clause being generated, which a dialect's hook may read.
QX_ENUM(TQXPhysCommandPart, cpSELECT, cpFROM, cpWHERE, cpORDERBY, cpVALUES, cpSET, cpRETURNING)

class TQXPhysCommandGenerator : public TInterfacedObject, public IQXPhysCommandGenerator {
  QX_CLASS(TQXPhysCommandGenerator, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysCommandGenerator)
 public:
  // For a command: takes its connection's metadata, its options, kind and ORDER BY position. The
  // command must have a connection.
  explicit TQXPhysCommandGenerator(IQXPhysCommand* ACommand);
  // For a connection: its metadata and options; kind skUnknown, ORDER BY position 0.
  explicit TQXPhysCommandGenerator(IQXPhysConnection* AConnection);
  ~TQXPhysCommandGenerator() override;

  // -------------------------------------------------------------------------------------------
  // IQXPhysCommandGenerator

  TQXPhysFillRowOptions GetFillRowOptions() override { return FFillRowOptions; }
  TQXPhysCommandGeneratorOptions GetGenOptions() override { return FGenOptions; }
  TQXPhysCommandGeneratorFlags GetFlags() override { return FFlags; }
  TQXParams* GetParams() override { return FParams; }
  TQXDatSRow* GetRow() override { return FRow; }
  TQXDatSTable* GetTable() override { return FTable; }
  TQXUpdateRowOptions GetUpdateRowOptions() override { return FUpdateRowOptions; }
  void SetParams(TQXParams* AValue) override { FParams = AValue; }
  void SetRow(TQXDatSRow* AValue) override { FRow = AValue; }
  void SetTable(TQXDatSTable* AValue) override;
  void SetUpdateRowOptions(TQXUpdateRowOptions AValue) override { FUpdateRowOptions = AValue; }
  TQXDatSColumn* GetCol() override { return FColumn; }
  void SetCol(TQXDatSColumn* AValue) override { FColumn = AValue; }
  void SetFillRowOptions(TQXPhysFillRowOptions AValue) override { FFillRowOptions = AValue; }
  void SetGenOptions(TQXPhysCommandGeneratorOptions AValue) override { FGenOptions = AValue; }
  TQXPhysCommandKind GetCommandKind() override { return FCommandKind; }
  int GetSQLOrderByPos() override { return FSQLOrderByPos; }
  IPtr<IQXStanOptions> GetOptions() override { return FOptions; }
  void SetOptions(IQXStanOptions* AValue) override;
  IPtr<IQXPhysMappingHandler> GetMappingHandler() override { return FMappingHandler; }
  void SetMappingHandler(IQXPhysMappingHandler* AValue) override;

  String GenerateDelete() override;
  String GenerateDeleteAll(bool ANoUndo) override;
  String GenerateInsert() override;
  String GenerateLock() override;
  String GenerateSavepoint(const String& AName) override;
  String GenerateRollbackToSavepoint(const String& AName) override;
  String GenerateCommitSavepoint(const String& AName) override;
  // The row-refresh SELECT is the first hook (below); the interface reaches it directly.
  String GenerateUnLock() override;
  String GenerateUpdate() override;
  String GenerateUpdateHBlobs() override;
  // The SELECT of a live table window: the request's columns, key order, position, range,
  // locate and limit, with parameters named "QX__WN_", "QX__RS_", "QX__RF_" and "QX__LC_" plus
  // the column (master columns under their own names), which the caller binds. 303 for a sized
  // window over a table without key columns.
  String GenerateFetchGenerators() override;
  String GenerateReadGenerator(const String& AName, const String& AAlias, bool ANextValue, bool AFullSelect) override;
  String GenerateCall(const String& AName) override;
  String GenerateEval(const String& AExpression) override;
  String GeneratePing() override;
  String GenerateSelectTable(const TQXPhysTableParams& ATableParams) override;
  String GenerateStoredProcParams(const String& ACatalog, const String& ASchema, const String& APackage,
                                  const String& AProc, uint16_t AOverload) override;
  String GenerateStoredProcCall(const String& ACatalog, const String& ASchema, const String& APackage,
                                const String& AProc, TQXPhysCommandKind ASPUsage) override;
  String GenerateSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog, const String& ASchema,
                                const String& ABaseObject, const String& AObject, const String& AWildcard,
                                TQXPhysObjectScopes AObjectScopes, TQXPhysTableKinds ATableKinds,
                                uint16_t AOverload) override;
  String GenerateLimitSelect(const String& ASQL, int ASkip, int ARows, bool AOneMore) override;
  String GenerateCountSelect(const String& ASQL) override;

  // -------------------------------------------------------------------------------------------
  // Virtual hooks, in slot order

  // The row refresh: the columns the fill-row options ask for, by the row's key (empty when no
  // column or no condition can be written). ARequired: 329 when the condition is empty.
  String GenerateSelect(bool ARequired) override;
  // A field of a nested-row column: AParentCol + "." + ASubCol.
  virtual String GetSubColumn(const String& AParentCol, const String& ASubCol);
  // The constructor of a nested-row value: the column's normalised source type name + "(" + AValues + ")".
  virtual String GetRowConstructor(const String& AValues, TQXDatSColumn* ARowCol);
  // A parameter marker cast to the column's type: AValue unchanged.
  virtual String GetCastColumn(const String& AValue, TQXDatSColumn* ACol);
  // The condition of a WHERE that finds a row by a column's value AValue (a marker): AColumn +
  // " = " + AValue.
  virtual String GetColumnEquals(const String& AColumn, const String& AValue, TQXDatSColumn* ACol);
  // The condition of a WHERE that finds a row whose value of ACol is null: AColumn + " IS NULL";
  // a text column also matches the empty text where the format options read it as null.
  String GetColumnIsNull(const String& AColumn, TQXDatSColumn* ACol);
  // AStmt extended so that it also returns the refreshed columns: unchanged.
  virtual String GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest);
  // AStmt wrapped so that it may write an identity column: unchanged.
  virtual String GetIdentityInsert(const String& ATable, const String& AStmt, TQXActionRequest ARequest);
  // The expression reading the last identity value, of the session (ASessionWide) or of the
  // current statement: empty.
  virtual String GetIdentity(bool ASessionWide);
  // The dummy one-row table: empty.
  virtual String GetSingleRowTable();
  virtual String GetPessimisticLock();
  virtual String GetPessimisticUnLock();
  virtual String GetSavepoint(const String& AName);  // 303
  virtual String GetRollbackToSavepoint(const String& AName);  // 303
  virtual String GetCommitSavepoint(const String& AName);  // empty
  virtual String GetReadGenerator(const String& AName, const String& AAlias, bool ANextValue, bool AFullSelect);
  virtual String GetCall(const String& AName);  // 303
  virtual String GetPing();  // 303
  virtual String GetStoredProcParams(const String& ACatalog, const String& ASchema, const String& APackage,
                                     const String& AProc, uint16_t AOverload);
  virtual String GetStoredProcCall(const String& ACatalog, const String& ASchema, const String& APackage,
                                   const String& AProc, TQXPhysCommandKind ASPUsage);
  virtual String GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog, const String& ASchema,
                                   const String& ABaseObject, const String& AObject, const String& AWildcard,
                                   TQXPhysObjectScopes AObjectScopes, TQXPhysTableKinds ATableKinds,
                                   uint16_t AOverload);  // empty
  virtual String GetLimitSelect(const String& ASQL, int ASkip, int ARows);
  virtual String GetCountSelect(const String& ASQL);

  // Whether AKeyword occurs in AText (upper case) as a word: at an end, or next to a blank, a
  // line break, a TAB or a parenthesis.
  static bool HasKW(const String& AText, const String& AKeyword);

  // -------------------------------------------------------------------------------------------
  // Helpers the dialects call

  // The version and the parameter prefix of a row value.
  enum class TValueKind { vkOld, vkNone, vkNew };

  // CR LF with goBeautify, else one blank.
  String BRK() const;
  // A column or parameter name as the dialect writes it (its case, quoted when it must be).
  String NormalizeColName(const String& AName);
  // A table name as the dialect writes it.
  String NormalizeTabName(const String& AName);
  // An element of an array column (AIndex >= 0), or the column's database name, prefixed by the
  // parent path or the table alias.
  String GetColumn(const String& AParentPath, int AIndex, TQXDatSColumn* ACol);
  // The row held by a nested-row or array column of ARow; nullptr without a row or when the
  // column holds none.
  static TQXDatSRow* GetNestedRow(TQXDatSRow* ARow, TQXDatSColumn* ACol);
  // The database table name, normalised, with the alias; 330 without a name.
  String GetFrom();
  // The column's attributes, options, database (origin) name and alias, through the mapping
  // handler when there is one; the alias is empty when it equals the origin name.
  void GetColumnAttributes(TQXDatSColumn* ACol, TQXDataAttributes& AAttrs, TQXDataOptions& AOptions,
                           String& AObjName, String& AAliasName);
  bool ColumnStorable(TQXDatSColumn* ACol);
  bool ColumnReqRefresh(TQXActionRequest ARequest, TQXDatSColumn* ACol);
  bool KeyLeftToServer(TQXDatSColumn* ACol, const TQXDataOptions& AOptions);
  bool ColumnSearchable(TQXDatSColumn* ACol);
  bool ColumnUpdatable(TQXDatSColumn* ACol, bool AInInsert);
  // A nested-row or array column changed when a column of the row it holds changed.
  bool ColumnChanged(TQXDatSRow* ARow, TQXDatSColumn* ACol);
  // Whether the client gave the identity column its value (or a generator will).
  bool ColumnIdentityAssigned(TQXDatSRow* ARow, TQXDatSColumn* ACol, bool ANoGenerator);
  bool ColumnInKey(TQXDatSColumn* ACol);
  static bool ColumnIsHBLOB(TQXDatSColumn* ACol);
  // Creates the parameter of ACol's value (when a parameter list is set) and answers its marker.
  // A column of a nested table is named by its path of column indexes from the posted table.
  String AddColumnParam(TQXDatSColumn* ACol, TValueKind AValueKind, TParamType AParamType);
  // The SELECT list of the fill-row options; ANeedFrom: whether an item reads the table.
  // AAllowIdentity: a new row's identity column may be read as the dialect's identity expression.
  // AExpandNested: a nested-row column is listed as its nested columns, each by its path; else
  // as one column. The single column FColumn is the other way round: a nested-row column is
  // expanded unless AExpandNested.
  String GetSelectList(bool AAllowIdentity, bool AExpandNested, bool& ANeedFrom);
  // The row's condition (see GenerateSelect); 329 when empty and ARaiseIfEmpty.
  String GetWhere(bool AAfterInsert, bool ARaiseIfEmpty, bool ASkipNulls);
  // BRK + "RETURNING " + the refreshed columns (+ " INTO " + their markers); empty without any.
  String GetReturning(TQXActionRequest ARequest, bool AWithInto);
  String GenerateInlineRefresh(const String& AStmt, TQXActionRequest ARequest);
  // AStmt, then ";", a break and the row-refresh SELECT, for servers that run both in one batch;
  // AStmt alone when there is nothing to refresh.
  String AppendRefreshSelect(const String& AStmt);
  String GenerateIdentityInsert(const String& ATable, const String& AStmt, TQXActionRequest ARequest);

 protected:
  [[noreturn]] void Error(int ACode, TVarRecList AArgs = {});
  // Raises 331 unless every part of the decoded name can stand in SQL as one name.
  void CheckNameSafe(const TQXPhysParsedName& AName, const String& AOriginal);
  // The connection's metadata object, whose name rules the generator applies.
  TQXPhysConnectionMetadata& MetaObj();
  // The stored ORDER BY position when it lies inside AText, else 0.
  int OrderByPosIn(const String& AText) const;
  // Raises 303 "Capability is not supported".
  String Unsupported();
  TQXUpdateOptions* UpdateOptions() const;

  TQXDatSColumn* FColumn = nullptr;
  String FTabAlias{u"A"};
  TQXPhysCommandGeneratorFlags FFlags;
  TQXUpdateRowOptions FUpdateRowOptions;
  TQXPhysFillRowOptions FFillRowOptions;
  TQXPhysCommandGeneratorOptions FGenOptions{TQXPhysCommandGeneratorOption::goBeautify};
  IPtr<IQXPhysMappingHandler> FMappingHandler;
  // The column attributes last looked up, valid while FLastColumn is set.
  TQXDatSColumn* FLastColumn = nullptr;
  TQXDataAttributes FLastColumnAttrs;
  TQXDataOptions FLastColumnOptions;
  String FLastColumnObjName;
  String FLastColumnAliasName;
  int FSQLOrderByPos = 0;
  TQXDatSTable* FTable = nullptr;
  TQXDatSRow* FRow = nullptr;
  TQXParams* FParams = nullptr;
  IPtr<IQXPhysConnectionMetadata> FConnMeta;
  IPtr<IQXPhysCommand> FCommand;
  IPtr<IQXStanOptions> FOptions;
  TQXPhysCommandKind FCommandKind = TQXPhysCommandKind::skUnknown;
  TQXPhysCommandPart FCommandPart = TQXPhysCommandPart::cpSELECT;

 private:
  // The layer words of errors: "Phys" and the driver identifier.
  TQXStringArray FLayers{u"Phys"};
  // Markers written in the current statement without a parameter list (they number positions).
  int FMarkerCount = 0;

  // A list written item by item, broken every 60 characters with goBeautify.
  class TListWriter;

  // Starts a Generate operation: forgets cached attributes and the marker count.
  void BeginStatement();
  // The value of ARow's column written in INSERT (AInInsert) or UPDATE.
  String ColumnValue(TQXDatSColumn* ACol, TQXDatSRow* ARow, bool AInInsert);
  // BFILENAME(directory, current value in ARow), both as string literals.
  String FileLocator(TQXDatSColumn* ACol, TQXDatSRow* ARow);
  // The INSERT value of a nested-row or array column: the dialect's constructor of the values of
  // its updatable nested columns; NULL when ARow holds no nested row.
  String RowConstructor(TQXDatSColumn* ARowCol, TQXDatSRow* ARow);
  // The SET items of ATable's columns in ARow under APath; AElements: the columns are the elements
  // of an array, written by index.
  void AddSetItems(TListWriter& ASet, TQXDatSTable* ATable, TQXDatSRow* ARow, const String& APath,
                   bool AElements, bool AChangedOnly);
  // What one pass of GetWhere's column walk writes with, and the conditions written so far.
  struct TWherePass;
  // One pass of GetWhere's column walk over the current values or those before editing; AStopped:
  // an identity condition could not be written.
  String BuildWhere(bool ACurrent, TValueKind AKind, TUpdateMode AMode, bool AAfterInsert,
                    bool ASkipNulls, bool& AStopped);
  // The conditions of ATable's columns in ARow under APath, nested rows included; false when the
  // pass stopped.
  bool AddConditions(TWherePass& APass, TQXDatSTable* ATable, TQXDatSRow* ARow, const String& APath);
  // The options of one SELECT list, the items so far and whether one reads the table.
  struct TSelectPass;
  // The SELECT list items of ATable's columns under APath; false when no further column may follow.
  bool AddSelectItems(TSelectPass& APass, TQXDatSTable* ATable, const String& APath);
  // Every storable column of a nested-row column's nested tables, by path.
  void AddNestedItems(TSelectPass& APass, TQXDatSColumn* ARowCol, const String& APath);
  // The RETURNING columns and markers of ATable's columns in ARow under APath.
  void AddReturningItems(TListWriter& AColumns, TListWriter& AMarkers, TQXDatSTable* ATable, TQXDatSRow* ARow,
                         const String& APath, TQXActionRequest ARequest, bool AWithInto);
  // The generator reads of ATable's identity columns, nested rows included.
  void AddGeneratorReads(String& AItems, TQXDatSTable* ATable);
  // The row refresh's and the lock's shared tail: " FROM ..." with the WHERE, or the one-row table.
  bool AppendFrom(String& AText, bool ANeedFrom, TUpdateMode AMode, bool AAfterInsert, bool ARequired,
                  bool ASkipNulls);
  // Whether a parameter named APrefix + the local column name AName reads back as that column
  // and has a marker; else the parameter is named after the column's position.
  bool LocalNameServesParam(const String& APrefix, const String& AName);
  // GetWhere with the update mode AMode in place of the update options'.
  String GetWhereBy(TUpdateMode AMode, bool AAfterInsert, bool ARaiseIfEmpty, bool ASkipNulls);
  // Table window: the column of ARow's table (or of the generator's table) named AName, and its
  // value there (Null without a row or column).
  TQXDatSColumn* RowColumn(TQXDatSRow* ARow, const String& AName) const;
  Variant RowValue(TQXDatSRow* ARow, const String& AName) const;
  // ":" + the normalised APrefix + column, and the column qualified by the alias.
  String WindowParam(const String& APrefix, const String& AColumn);
  String WindowColumn(const String& AColumn);
  // The rows after (AForward) or before the current row FRow in key order, it included or not.
  String PositionCondition(const TQXPhysTableParams& AParams, const std::vector<String>& AKeys, bool AForward,
                           bool AInclusive);
  // The range bounds of the key column AKey at AKeyIndex; empty when both are open.
  String RangeCondition(const TQXPhysTableParams& AParams, const String& AKey, int AKeyIndex);
  String LocateCondition(const TQXPhysTableParams& AParams, const String& AColumn);
};

}  // namespace Quonix
