// The SQLite dialect: which name parts SQLite knows and how it quotes them, how the escape
// sequences of the SQL preprocessor are written in its SQL, and which kind of command a text is;
// and its command generator, which writes SQLite's identity, savepoint, call, ping, sequence,
// LIMIT/OFFSET and catalog (PRAGMA and master table) statements.
//
// Two drivers create the metadata: the SQLite driver, one per connection, with the engine
// library's version as both versions; and the ODBC bridge for a data source of kind mkSQLite, with
// the brand sbSQLite, both flags false and the versions ODBC reports. Whoever creates it with `new`
// calls Initialize before use (MakeIntf does).
//
// Day and month names (DAYNAME, MONTHNAME) come from the calling thread's format settings when the
// escape is rendered, so a rendering follows the settings the application has set for the thread.
#pragma once

#include "uQXPhysCmdGenerator.h"
#include "uQXPhysConnMeta.h"

namespace Quonix {

// The brand of the engine behind a SQLite connection; a holder of the connection's metadata
// interface asks for it through QueryInterface. No SQL of the dialect depends on it.
struct IQXPhysSQLiteConnectionMetadata : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{91D454A4-327D-4ED2-8EF5-3F77BFB5B619}");
  virtual TQXPhysSQLiteBrand GetBrand() = 0;
};

class TQXPhysSQLiteMetadata : public TQXPhysConnectionMetadata, public IQXPhysSQLiteConnectionMetadata {
  QX_CLASS(TQXPhysSQLiteMetadata, TQXPhysConnectionMetadata)
  QX_INTERFACES(TQXPhysConnectionMetadata, IQXPhysSQLiteConnectionMetadata)
 public:
  // AColumnOriginProvided: the engine offers the database, table and origin name of a result
  // column. The keyword list is SQLite's own, not the base's.
  TQXPhysSQLiteMetadata(TQXPhysMetadataOwner* AConnection, TQXPhysSQLiteBrand ABrand, int64_t AServerVersion,
                        int64_t AClientVersion, bool AIsUnicode, bool AColumnOriginProvided);

  TQXRDBMSKind GetKind() override;
  // From 3.6.8 on.
  bool GetTxSavepoints() override;
  bool GetEventSupported() override;
  String GetEventKinds() override;
  int GetParamNameMaxLength() override;
  // [catalog.]table, the catalog being the name of an attached database.
  TQXPhysNameParts GetNameParts() override;
  // SQLite compares names without regard to case, quoted or not.
  TQXPhysNameParts GetNameQuotedCaseSensParts() override;
  TQXPhysNameParts GetNameCaseSensParts() override;
  TQXPhysNameParts GetNameDefLowCaseParts() override;
  // "name", [name], `name`.
  WideChar GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) override;
  bool GetIdentityInsertSupported() override;
  TQXPhysParamMark GetNamedParamMark() override;
  TQXPhysParamMark GetPositionedParamMark() override;
  bool GetAsyncAbortSupported() override;
  // All rows of an array run in one statement transaction from 3.7.11 on.
  TQXPhysArrayExecMode GetArrayExecMode() override;
  TQXPhysLimitOptions GetLimitOptions() override;
  bool GetColumnOriginProvided() override;
  bool GetTruncateSupported() override;
  TQXPhysDefaultValues GetDefValuesSupported() override;
  bool GetInlineRefresh() override;

  TQXPhysSQLiteBrand GetBrand() override;

  // What stands before a table, pragma or master table of catalog ACatalog in SQL: nothing for the
  // main database (empty or exactly "MAIN"), else the catalog and ".". A catalog that is not a plain
  // name (ASCII letters, digits and "_", not a keyword) is double-quoted with inner double quotes
  // doubled, so a name from a metadata request cannot add SQL of its own.
  String GetCatalogPrefix(const String& ACatalog);

 protected:
  String InternalEscapeBoolean(const String& AStr) override;
  String InternalEscapeFloat(const String& AStr) override;
  // Raises 327 for LIMIT and NONE, which have no SQLite rendering.
  String InternalEscapeFunction(const TQXPhysEscapeData& ASeq) override;
  TQXPhysCommandKind InternalGetSQLCommandKind(TStrings* ATokens) override;
  // The engine compares names without regard to the case of ASCII letters only: "café" and
  // "CAFÉ" are two tables. Folding with the Unicode rules would name the other one.
  String InternalFoldCase(const String& AName, bool ALower) override;

 private:
  TQXPhysSQLiteBrand FBrand;
  bool FColumnOriginProvided;
};

// The generator needs the connection's metadata to be a TQXPhysSQLiteMetadata (both drivers that
// create it make one).
class TQXPhysSQLiteCommandGenerator : public TQXPhysCommandGenerator {
  QX_CLASS(TQXPhysSQLiteCommandGenerator, TQXPhysCommandGenerator)
 public:
  using TQXPhysCommandGenerator::TQXPhysCommandGenerator;

  // The statement, ";" and the row-refresh SELECT, which SQLite runs as one batch.
  String GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest) override;
  // LAST_INSERT_ROWID(), which is per connection whatever ASessionWide asks.
  String GetIdentity(bool ASessionWide) override;
  String GetSavepoint(const String& AName) override;
  String GetRollbackToSavepoint(const String& AName) override;
  String GetCommitSavepoint(const String& AName) override;
  // SQLite has no sequences: only the last value an AUTOINCREMENT table handed out can be read,
  // by table name and as a full SELECT; anything else raises 303.
  String GetReadGenerator(const String& AName, const String& AAlias, bool ANextValue, bool AFullSelect) override;
  // A routine is an expression evaluated by a SELECT.
  String GetCall(const String& AName) override;
  String GetPing() override;
  // PRAGMA queries per table or index, and a SELECT over the master tables for mkTables; empty for
  // the kinds SQLite has no query for.
  String GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog, const String& ASchema,
                           const String& ABaseObject, const String& AObject, const String& AWildcard,
                           TQXPhysObjectScopes AObjectScopes, TQXPhysTableKinds ATableKinds,
                           uint16_t AOverload) override;
  String GetLimitSelect(const String& ASQL, int ASkip, int ARows) override;
  // A date or time column holds its values as text of any form the engine reads ('08:00:00',
  // '2024-05-06T07:08:09') while a value read and bound again is text of the driver's own form
  // ('08:00:00.000'): the value also equals the column's text brought into that form by the
  // engine's date and time functions (to milliseconds). Other values compare as they are.
  String GetColumnEquals(const String& AColumn, const String& AValue, TQXDatSColumn* ACol) override;

 private:
  String GetTablesSelect(const String& ACatalog, const String& AWildcard, TQXPhysTableKinds ATableKinds);
  TQXPhysSQLiteMetadata& Meta();
};

}  // namespace Quonix
