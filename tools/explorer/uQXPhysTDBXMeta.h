// The bridge's generic dialect: for a definition that names no database kind, what the framework
// tells about quoting, identifier case and transactions, and the name parts of the product's
// metadata writer.
#pragma once

#include "uQXPhysConnMeta.h"

namespace Quonix {

class TQXPhysTDBXConnectionBase;

class TQXPhysTDBXMetadata : public TQXPhysConnectionMetadata {
  QX_CLASS(TQXPhysTDBXMetadata, TQXPhysConnectionMetadata)
 public:
  // Made while the connection's framework connection is open; AKeywords is a comma list (empty
  // keeps the standard words). Without database metadata nothing is quoted, names keep their
  // case and transactions are taken as supported, not nested.
  TQXPhysTDBXMetadata(TQXPhysTDBXConnectionBase* AConnection, const String& AKeywords);

  bool GetTxSupported() override { return FTxSupported; }
  bool GetTxNested() override { return FTxNested; }
  TQXPhysNameParts GetNameParts() override { return FNameParts; }
  TQXPhysNameParts GetNameCaseSensParts() override;
  TQXPhysNameParts GetNameDefLowCaseParts() override;
  WideChar GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) override;
  bool GetColumnOriginProvided() override { return false; }

 private:
  bool FTxSupported = true;
  bool FTxNested = false;
  WideChar FNameQuoteChar = 0;
  WideChar FNameQuoteChar1 = 0;
  WideChar FNameQuoteChar2 = 0;
  bool FDefLowerCase = false;
  bool FDefUpperCase = false;
  TQXPhysNameParts FNameParts;
};

}  // namespace Quonix
