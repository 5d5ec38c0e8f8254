// The Access dialect of database files reached through ODBC: [bracketed] table.object names that
// never compare case-sensitively, with double quotes and back quotes as the second and third
// quote levels; the driver's reserved words and PASSWORD; how the escape sequences of the SQL
// preprocessor are written in Access SQL (DATEVALUE/TIMEVALUE/CDATE literals, IIF, DATEPART unit
// codes, LIKE patterns whose escaped characters go into brackets), the functions it lacks handed
// on as ODBC escapes for the driver to translate; and which kind of command a text is. Its command
// generator writes identity reads and the ping; it has no savepoints, calls or locks.
//
// Created by the Access driver for every connection and by the ODBC bridge for a data source of
// kind mkMSAccess. Whoever creates it with `new` calls Initialize before use (MakeIntf does).
#pragma once

#include "uQXPhysCmdGenerator.h"
#include "uQXPhysConnMeta.h"

namespace Quonix {

class TQXPhysMSAccMetadata : public TQXPhysConnectionMetadata {
  QX_CLASS(TQXPhysMSAccMetadata, TQXPhysConnectionMetadata)
 public:
  // ACSVKeywords: the driver's reserved words, comma-separated, to which PASSWORD is added; empty
  // keeps the base's.
  TQXPhysMSAccMetadata(TQXPhysMetadataOwner* AConnectionObj, int64_t AServerVersion, int64_t AClientVersion,
                       const String& ACSVKeywords);

  TQXRDBMSKind GetKind() override;
  int GetParamNameMaxLength() override;
  TQXPhysNameParts GetNameQuotedCaseSensParts() override;
  WideChar GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) override;
  bool GetIdentityInsertSupported() override;
  bool GetIdentityInWhere() override;
  bool GetAsyncAbortSupported() override;
  bool GetTruncateSupported() override;
  TQXPhysDefaultValues GetDefValuesSupported() override;

 protected:
  String InternalEscapeBoolean(const String& AStr) override;
  String InternalEscapeDate(const String& AStr) override;
  String InternalEscapeDateTime(const String& AStr) override;
  String InternalEscapeFloat(const String& AStr) override;
  // Raises 327 for LIMIT and NONE and for a date unit Access has no code for.
  String InternalEscapeFunction(const TQXPhysEscapeData& ASeq) override;
  String InternalEscapeTime(const String& AStr) override;
  // Access has no ESCAPE clause: in every string literal of AStr each escaped character goes into
  // brackets, where it stands for itself; an escape character that ends a literal stands for
  // itself too.
  String InternalEscapeEscape(WideChar AEscape, const String& AStr) override;
  TQXPhysCommandKind InternalGetSQLCommandKind(TStrings* ATokens) override;
};

class TQXPhysMSAccCommandGenerator : public TQXPhysCommandGenerator {
  QX_CLASS(TQXPhysMSAccCommandGenerator, TQXPhysCommandGenerator)
 public:
  using TQXPhysCommandGenerator::TQXPhysCommandGenerator;

  String GetIdentity(bool ASessionWide) override;
  String GetPing() override;
};

}  // namespace Quonix
