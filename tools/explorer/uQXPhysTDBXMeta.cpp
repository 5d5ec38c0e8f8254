/*
 * Asks the open framework connection once, in the constructor, about quoting, identifier case,
 * transactions and name parts, and keeps the answers in fields. The getters then work from those
 * fields alone, so they need no further calls to the connection. Where there is no connection, no
 * database metadata or no metadata writer, the field defaults or the preset name parts stay in
 * force.
 */
#include "uQXPhysTDBXMeta.h"

#include <memory>

#include "RtlString.h"
#include "uQXPhysTDBXBase.h"

namespace Quonix {

namespace {

using NP = TQXPhysNamePart;

int64_t ClientVersion(TQXPhysTDBXConnectionBase* AConnection) {
  dbx4::TDBXConnection* conn = AConnection->GetDbxConnection();
  // The base class gets 0 as the client version when there is no framework connection to ask.
  return conn ? QXVerStr2Int(Utf8ToString(conn->ProductVersion())) : 0;
}

WideChar FirstChar(const std::string& AText) {
  const String text = Utf8ToString(AText);
  return text.empty() ? WideChar(0) : text.front();
}

}  // namespace

TQXPhysTDBXMetadata::TQXPhysTDBXMetadata(TQXPhysTDBXConnectionBase* AConnection, const String& AKeywords)
    : TQXPhysConnectionMetadata(AConnection, 0, ClientVersion(AConnection), false) {
  dbx4::TDBXConnection* conn = AConnection->GetDbxConnection();
  if (dbx4::TDBXDatabaseMetaData* meta = conn ? conn->DatabaseMetaData() : nullptr) {
    FNameQuoteChar1 = FirstChar(meta->QuotePrefix());
    FNameQuoteChar2 = FirstChar(meta->QuoteSuffix());
    FDefLowerCase = meta->SupportsLowerCaseIdentifiers();
    FDefUpperCase = meta->SupportsUpperCaseIdentifiers();
    FTxSupported = meta->SupportsTransactions();
    FTxNested = meta->SupportsNestedTransactions();
  }
  FNameParts = {NP::npSchema, NP::npBaseObject, NP::npObject};
  // A writer that cannot be made is no writer.
  std::unique_ptr<dbx4::TDBXMetaDataWriter> writer;
  try {
    dbx4::TDBXMetaDataWriterFactory* writers =
        AConnection->GetTDBXDriver()->GetLib()->GetFactory()->MetaDataWriterFactory();
    if (conn && writers) writer.reset(writers->CreateWriter(conn->ProductName()));
  } catch (...) {
    writer.reset();
  }
  // A writer's answer replaces the preset parts, so the schema part stays only if the writer
  // supports schemas.
  if (writer) {
    FNameParts = {NP::npBaseObject, NP::npObject};
    if (writer->CatalogsSupported()) FNameParts.Include(NP::npCatalog);
    if (writer->SchemasSupported()) FNameParts.Include(NP::npSchema);
  }
  if (!AKeywords.empty()) {
    // A given list replaces the words already there instead of adding to them.
    FKeywords->Clear();
    AddKeywords(AKeywords);
  }
}

TQXPhysNameParts TQXPhysTDBXMetadata::GetNameCaseSensParts() {
  // Names count as case sensitive only when the metadata reports neither lower nor upper case
  // identifiers.
  if (FDefLowerCase || FDefUpperCase) return {};
  return {NP::npBaseObject, NP::npObject};
}

TQXPhysNameParts TQXPhysTDBXMetadata::GetNameDefLowCaseParts() {
  if (FDefLowerCase) return {NP::npBaseObject, NP::npObject};
  return {};
}

WideChar TQXPhysTDBXMetadata::GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) {
  if (AQuote != TQXPhysNameQuoteLevel::ncDefault) return 0;
  if (FNameQuoteChar != 0) return FNameQuoteChar;
  return ASide == TQXPhysNameQuoteSide::nsLeft ? FNameQuoteChar1 : FNameQuoteChar2;
}

}  // namespace Quonix
