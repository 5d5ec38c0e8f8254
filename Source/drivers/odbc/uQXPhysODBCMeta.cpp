// The ODBC connection metadata.
#include "uQXPhysODBCMeta.h"

#include "uQXPhysODBCBase.h"

namespace Quonix {

namespace {

using Np = TQXPhysNamePart;
using Nl = TQXPhysNullLocation;

// The driver reports one case rule for all identifiers, not one per name part, so the case getters
// below answer either this whole set or an empty one.
constexpr TQXPhysNameParts CAllParts{Np::npCatalog, Np::npSchema, Np::npDBLink, Np::npBaseObject, Np::npObject};

// The dialect's protected operations, reached through this class's right to name them.
struct TDialect : TQXPhysConnectionMetadata {
  using TQXPhysConnectionMetadata::InternalDecodeObjName;
  using TQXPhysConnectionMetadata::InternalEncodeObjName;
  using TQXPhysConnectionMetadata::InternalGetSQLCommandKind;
};

// Answers 0 for an empty text and also for one longer than a character: "." gives '.', while "::"
// gives 0 rather than half a separator.
WideChar SingleChar(const String& AText) { return AText.size() == 1 ? AText[0] : WideChar(0); }

}  // namespace

// Takes a snapshot of the driver's answers, so AConnection must already be connected; the getters
// later read these fields and never ask the driver again. The driver is read even when a dialect
// is given, although the getters then pass over the fields.
TQXPhysODBCMetadata::TQXPhysODBCMetadata(TQXPhysODBCConnectionBase* AConnection, int64_t AServerVersion,
                                         int64_t AClientVersion,
                                         std::unique_ptr<TQXPhysConnectionMetadata> AParentMeta)
    : TQXPhysConnectionMetadata(AConnection, AServerVersion, AClientVersion, false),
      FParentMeta(std::move(AParentMeta)) {
  TODBCConnection* c = AConnection->GetODBCConnection();
  // Any level other than none counts as support, including drivers that allow only DML inside a
  // transaction.
  FTxSupported = c->GetTXN_CAPABLE() != SQL_TC_NONE;
  FTxNested = c->GetMULTIPLE_ACTIVE_TXN() == u"Y";
  // Already read when the connection was made, so this one costs no driver call.
  FNameMaxLength = c->GetMAX_COLUMN_NAME_LEN();
  const String quote = c->GetIDENTIFIER_QUOTE_CHAR();
  // Two characters are an opening and a closing quote: "[]" gives '[' on the left and ']' on the
  // right. A single character serves both sides. An empty or longer text leaves all three fields
  // 0, which means no quoting.
  if (quote.size() == 2) {
    FNameQuoteChar1 = quote[0];
    FNameQuoteChar2 = quote[1];
  } else if (quote.size() == 1 && quote[0] != u' ') {
    // A blank means the driver quotes no names.
    FNameQuoteChar = quote[0];
  }
  FCatalogSeparator = SingleChar(c->GetCATALOG_NAME_SEPARATOR());
  if (c->GetDriverKind() == TODBCDriverKind::dkElevateDB) {
    // For this driver kind both case rules are fixed as sensitive and schemas count as unused,
    // whatever the driver would report; only the catalog usage is asked.
    FQuotedIdentifierCase = FIdentifierCase = SQL_IC_SENSITIVE;
    FCatalogUsage = c->GetCATALOG_USAGE();
    FSchemaUsage = 0;
  } else {
    FQuotedIdentifierCase = c->GetQUOTED_IDENTIFIER_CASE();
    FIdentifierCase = c->GetIDENTIFIER_CASE();
    FCatalogUsage = c->GetCATALOG_USAGE();
    FSchemaUsage = c->GetSCHEMA_USAGE();
  }
  FCancelSupported = c->GetFunctions(SQL_API_SQLCANCEL) == SQL_TRUE;
  // Words already in the list are dropped first, so that after this step it holds just what the
  // connection answers.
  FKeywords->Clear();
  AddKeywords(c->GetKeywords());
  FHasNullLocations = true;
  // HIGH and LOW treat null as the largest or smallest value, so its place flips with the
  // direction: with HIGH, ascending gives 1, 2, NULL and descending NULL, 2, 1. START and END keep
  // nulls at one end in both directions. An unknown answer clears the flag, and GetNullLocation
  // falls back to the base.
  switch (c->GetNULL_COLLATION()) {
    case SQL_NC_HIGH: FNullLocations = {Nl::nlAscLast, Nl::nlDescFirst}; break;
    case SQL_NC_LOW: FNullLocations = {Nl::nlAscFirst, Nl::nlDescLast}; break;
    case SQL_NC_START: FNullLocations = {Nl::nlAscFirst, Nl::nlDescFirst}; break;
    case SQL_NC_END: FNullLocations = {Nl::nlAscLast, Nl::nlDescLast}; break;
    default: FHasNullLocations = false; break;
  }
}

TQXPhysODBCMetadata::~TQXPhysODBCMetadata() = default;

void TQXPhysODBCMetadata::Initialize() {
  if (FParentMeta) FParentMeta->Initialize();
  TQXPhysConnectionMetadata::Initialize();
}

TQXRDBMSKind TQXPhysODBCMetadata::GetKind() {
  return FParentMeta ? FParentMeta->GetKind() : TQXPhysConnectionMetadata::GetKind();
}

bool TQXPhysODBCMetadata::GetTxSupported() { return FParentMeta ? FParentMeta->GetTxSupported() : FTxSupported; }

bool TQXPhysODBCMetadata::GetTxNested() { return FParentMeta ? FParentMeta->GetTxNested() : FTxNested; }

bool TQXPhysODBCMetadata::GetTxSavepoints() {
  return FParentMeta ? FParentMeta->GetTxSavepoints() : TQXPhysConnectionMetadata::GetTxSavepoints();
}

bool TQXPhysODBCMetadata::GetTxAutoCommit() {
  return FParentMeta ? FParentMeta->GetTxAutoCommit() : TQXPhysConnectionMetadata::GetTxAutoCommit();
}

// Without a dialect the column name limit stands in for parameter names. In ODBC a 0 here means no
// limit or an unknown one, and it is passed on as it is.
int TQXPhysODBCMetadata::GetParamNameMaxLength() {
  return FParentMeta ? FParentMeta->GetParamNameMaxLength() : FNameMaxLength;
}

TQXPhysNameParts TQXPhysODBCMetadata::GetNameParts() {
  if (FParentMeta) return FParentMeta->GetNameParts();
  TQXPhysNameParts parts = TQXPhysConnectionMetadata::GetNameParts();
  // The usage values are bit masks, and only the DML bit matters here: a catalog usage of 5 (1 +
  // 4) adds the catalog part, while 6 (2 + 4) allows it elsewhere but not in DML and adds nothing.
  if ((FCatalogUsage & SQL_CU_DML_STATEMENTS) != 0) parts.Include(Np::npCatalog);
  if ((FSchemaUsage & SQL_SU_DML_STATEMENTS) != 0) parts.Include(Np::npSchema);
  return parts;
}

TQXPhysNameParts TQXPhysODBCMetadata::GetNameQuotedCaseSensParts() {
  if (FParentMeta) return FParentMeta->GetNameQuotedCaseSensParts();
  return FQuotedIdentifierCase == SQL_IC_SENSITIVE ? CAllParts : TQXPhysNameParts{};
}

TQXPhysNameParts TQXPhysODBCMetadata::GetNameCaseSensParts() {
  if (FParentMeta) return FParentMeta->GetNameCaseSensParts();
  return FIdentifierCase == SQL_IC_SENSITIVE ? CAllParts : TQXPhysNameParts{};
}

// Looks at the rule for unquoted names. Upper, mixed and sensitive storage all give the empty set,
// so an empty answer does not mean upper case.
TQXPhysNameParts TQXPhysODBCMetadata::GetNameDefLowCaseParts() {
  if (FParentMeta) return FParentMeta->GetNameDefLowCaseParts();
  return FIdentifierCase == SQL_IC_LOWER ? CAllParts : TQXPhysNameParts{};
}

// Only the default quote level has characters here; other levels answer 0. The constructor fills
// either the single character or the pair, so testing the single one first is enough.
WideChar TQXPhysODBCMetadata::GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) {
  if (FParentMeta) return FParentMeta->GetNameQuoteChar(AQuote, ASide);
  if (AQuote != TQXPhysNameQuoteLevel::ncDefault) return 0;
  if (FNameQuoteChar != 0) return FNameQuoteChar;
  return ASide == TQXPhysNameQuoteSide::nsLeft ? FNameQuoteChar1 : FNameQuoteChar2;
}

WideChar TQXPhysODBCMetadata::GetCatalogSeparator() {
  return FParentMeta ? FParentMeta->GetCatalogSeparator() : FCatalogSeparator;
}

bool TQXPhysODBCMetadata::GetIdentityInsertSupported() {
  return FParentMeta ? FParentMeta->GetIdentityInsertSupported() : TQXPhysConnectionMetadata::GetIdentityInsertSupported();
}

bool TQXPhysODBCMetadata::GetSelectWithoutFrom() {
  return FParentMeta ? FParentMeta->GetSelectWithoutFrom() : TQXPhysConnectionMetadata::GetSelectWithoutFrom();
}

bool TQXPhysODBCMetadata::GetLockNoWait() {
  return FParentMeta ? FParentMeta->GetLockNoWait() : TQXPhysConnectionMetadata::GetLockNoWait();
}

bool TQXPhysODBCMetadata::GetAsyncAbortSupported() {
  return FParentMeta ? FParentMeta->GetAsyncAbortSupported() : FCancelSupported;
}

String TQXPhysODBCMetadata::GetCommandSeparator() {
  return FParentMeta ? FParentMeta->GetCommandSeparator() : TQXPhysConnectionMetadata::GetCommandSeparator();
}

TQXPhysLimitOptions TQXPhysODBCMetadata::GetLimitOptions() {
  return FParentMeta ? FParentMeta->GetLimitOptions() : TQXPhysConnectionMetadata::GetLimitOptions();
}

TQXPhysNullLocations TQXPhysODBCMetadata::GetNullLocation() {
  if (FParentMeta) return FParentMeta->GetNullLocation();
  return FHasNullLocations ? FNullLocations : TQXPhysConnectionMetadata::GetNullLocation();
}

bool TQXPhysODBCMetadata::GetColumnOriginProvided() {
  return FParentMeta ? FParentMeta->GetColumnOriginProvided() : false;
}

String TQXPhysODBCMetadata::TranslateEscapeSequence(TQXPhysEscapeData& ASeq) {
  return FParentMeta ? FParentMeta->TranslateEscapeSequence(ASeq) : TQXPhysConnectionMetadata::TranslateEscapeSequence(ASeq);
}

bool TQXPhysODBCMetadata::GetTruncateSupported() {
  return FParentMeta ? FParentMeta->GetTruncateSupported() : TQXPhysConnectionMetadata::GetTruncateSupported();
}

TQXPhysDefaultValues TQXPhysODBCMetadata::GetDefValuesSupported() {
  return FParentMeta ? FParentMeta->GetDefValuesSupported() : TQXPhysConnectionMetadata::GetDefValuesSupported();
}

bool TQXPhysODBCMetadata::GetInlineRefresh() {
  return FParentMeta ? FParentMeta->GetInlineRefresh() : TQXPhysConnectionMetadata::GetInlineRefresh();
}

String TQXPhysODBCMetadata::InternalEncodeObjName(const TQXPhysParsedName& AParsedName, IQXPhysCommand* ACommand) {
  if (!FParentMeta) return TQXPhysConnectionMetadata::InternalEncodeObjName(AParsedName, ACommand);
  // C++ forbids calling a protected member through a pointer to the base class. The member pointer
  // taken through TDialect has the base's type, so it applies to any metadata object, and the call
  // stays virtual: the dialect's override runs.
  return (FParentMeta.get()->*(&TDialect::InternalEncodeObjName))(AParsedName, ACommand);
}

bool TQXPhysODBCMetadata::InternalDecodeObjName(const String& AName, TQXPhysParsedName& AParsedName,
                                                IQXPhysCommand* ACommand, bool ARaise) {
  if (!FParentMeta) return TQXPhysConnectionMetadata::InternalDecodeObjName(AName, AParsedName, ACommand, ARaise);
  return (FParentMeta.get()->*(&TDialect::InternalDecodeObjName))(AName, AParsedName, ACommand, ARaise);
}

TQXPhysCommandKind TQXPhysODBCMetadata::InternalGetSQLCommandKind(TStrings* ATokens) {
  // The dialect is entered through its public GetSQLCommandKind, so no member pointer is needed as
  // in the two methods above.
  return FParentMeta ? FParentMeta->GetSQLCommandKind(ATokens) : TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
}

}  // namespace Quonix
