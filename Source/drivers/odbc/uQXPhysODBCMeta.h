// The connection metadata of a database reached through any ODBC driver: what the driver itself
// reports (quoting, name cases, catalog and schema use, null ordering, transactions, keywords),
// handing every answer to the dialect of the database where the connection has one.
#pragma once

#include <memory>

#include "uQXPhysConnMeta.h"
#include "uQXPhysODBCCli.h"

namespace Quonix {

class TQXPhysODBCConnectionBase;

class TQXPhysODBCMetadata : public TQXPhysConnectionMetadata {
  QX_CLASS(TQXPhysODBCMetadata, TQXPhysConnectionMetadata)
 public:
  // Reads the driver's information from AConnection's connected ODBC connection (a failure is
  // raised by the wrapper). AParentMeta: the dialect's metadata over the same connection, owned
  // from now on, or none.
  TQXPhysODBCMetadata(TQXPhysODBCConnectionBase* AConnection, int64_t AServerVersion, int64_t AClientVersion,
                      std::unique_ptr<TQXPhysConnectionMetadata> AParentMeta);
  ~TQXPhysODBCMetadata() override;
  // The dialect's name rules first, then this object's.
  void Initialize() override;

  TQXPhysConnectionMetadata* GetParentMeta() const { return FParentMeta.get(); }

  // With a dialect, each answers the dialect's answer; without one, the driver's, where it has
  // one, else the base's.
  TQXRDBMSKind GetKind() override;
  bool GetTxSupported() override;
  bool GetTxNested() override;
  bool GetTxSavepoints() override;
  bool GetTxAutoCommit() override;
  int GetParamNameMaxLength() override;
  TQXPhysNameParts GetNameParts() override;
  TQXPhysNameParts GetNameQuotedCaseSensParts() override;
  TQXPhysNameParts GetNameCaseSensParts() override;
  TQXPhysNameParts GetNameDefLowCaseParts() override;
  WideChar GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) override;
  WideChar GetCatalogSeparator() override;
  bool GetIdentityInsertSupported() override;
  bool GetSelectWithoutFrom() override;
  bool GetLockNoWait() override;
  bool GetAsyncAbortSupported() override;
  String GetCommandSeparator() override;
  TQXPhysLimitOptions GetLimitOptions() override;
  TQXPhysNullLocations GetNullLocation() override;
  bool GetColumnOriginProvided() override;
  String TranslateEscapeSequence(TQXPhysEscapeData& ASeq) override;
  bool GetTruncateSupported() override;
  TQXPhysDefaultValues GetDefValuesSupported() override;
  bool GetInlineRefresh() override;

 protected:
  String InternalEncodeObjName(const TQXPhysParsedName& AParsedName, IQXPhysCommand* ACommand) override;
  bool InternalDecodeObjName(const String& AName, TQXPhysParsedName& AParsedName, IQXPhysCommand* ACommand,
                             bool ARaise) override;
  TQXPhysCommandKind InternalGetSQLCommandKind(TStrings* ATokens) override;

 private:
  std::unique_ptr<TQXPhysConnectionMetadata> FParentMeta;
  int FNameMaxLength = 0;
  WideChar FNameQuoteChar = 0;
  WideChar FNameQuoteChar1 = 0;
  WideChar FNameQuoteChar2 = 0;
  bool FTxNested = false;
  bool FTxSupported = false;
  SQLUSMALLINT FQuotedIdentifierCase = 0;
  SQLUSMALLINT FIdentifierCase = 0;
  SQLUINTEGER FCatalogUsage = 0;
  SQLUINTEGER FSchemaUsage = 0;
  bool FCancelSupported = false;
  WideChar FCatalogSeparator = 0;
  bool FHasNullLocations = false;
  TQXPhysNullLocations FNullLocations;
};

}  // namespace Quonix
