/*
 * Describes one SQL dialect to the layers above: what the server can do, how escapes and names are
 * written, what kind a statement is, and the texts of calls, metadata queries and row limits. The
 * metadata class mostly answers fixed values and passes undecided statements to its base. The
 * command generator builds its texts from the command's parameters and asks the metadata for the
 * server version and for name quoting. Servers from CV100 on skip rows themselves, so the limit
 * options and the generated row window must change at the same version.
 */
#include "uQXPhysADSMeta.h"

#include "RtlString.h"
#include "uQXPhysADSMeta_Internal.h"
#include "uQXStanParam.h"

namespace Quonix {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

namespace {

constexpr int64_t CV100 = 1000000000;  // TOP ... START AT and the wrapped catalog queries from 10.0

// The pieces join into one comma-separated string, so each line but the last must end with a
// comma, or two words would merge into one.
constexpr const char16_t* CKeywords =
    u"ADD,ALL,ALTER,AND,ANY,AS,ASC,AT,AVG,BEGIN,BETWEEN,BY,CASE,CAST,CLOSE,COLUMN,COMMIT,CONSTRAINT,COUNT,CREATE,"
    u"CURSOR,DECLARE,DEFAULT,DELETE,DESC,DISTINCT,DROP,ELSE,END,ESCAPE,EXECUTE,EXISTS,FALSE,FETCH,FOR,FROM,FULL,"
    u"FUNCTION,GRANT,GROUP,HAVING,IN,INDEX,INNER,INSERT,INTO,IS,JOIN,KEY,LEFT,LIKE,MAX,MERGE,MIN,NOT,NULL,OF,ON,"
    u"OPEN,OR,ORDER,OUTER,OUTPUT,PRIMARY,PROCEDURE,RETURN,RETURNS,REVOKE,RIGHT,ROLLBACK,SAVEPOINT,SELECT,SET,SQL,"
    u"SUM,TABLE,THEN,TO,TRANSACTION,TRUE,UNION,UNIQUE,UPDATE,USER,USING,VALUES,VIEW,WHEN,WHERE,WORK";

constexpr const char16_t* CSingleRowTable = u"SYSTEM.IOTA";

}  // namespace

TQXPhysADSMetadata::TQXPhysADSMetadata(TQXPhysMetadataOwner* AConnectionObj, int64_t AServerVersion,
                                       int64_t AClientVerison)
    : TQXPhysConnectionMetadata(AConnectionObj, AServerVersion, AClientVerison, false) {
  // Emptied first so that the list holds this dialect's words alone, without those the base may
  // have put there.
  FKeywords->Clear();
  AddKeywords(CKeywords);
}

// =============================================================================================
// Capabilities

TQXRDBMSKind TQXPhysADSMetadata::GetKind() { return TQXRDBMSKind::mkADS; }
bool TQXPhysADSMetadata::GetIsFileBased() { return true; }
bool TQXPhysADSMetadata::GetTxNested() { return true; }
bool TQXPhysADSMetadata::GetTxSavepoints() { return true; }
bool TQXPhysADSMetadata::GetEventSupported() { return true; }
String TQXPhysADSMetadata::GetEventKinds() { return u"Events"; }
int TQXPhysADSMetadata::GetParamNameMaxLength() { return 128; }
// There is no schema part, which fits the empty literal that the SCHEMA escape gives.
TQXPhysNameParts TQXPhysADSMetadata::GetNameParts() { return {npCatalog, npBaseObject, npObject}; }
TQXPhysNameParts TQXPhysADSMetadata::GetNameQuotedCaseSensParts() { return {npCatalog}; }
TQXPhysNameParts TQXPhysADSMetadata::GetNameCaseSensParts() { return {npCatalog}; }

// The two sides matter only at the second level, where the brackets differ; levels other than
// these two have no quote character.
WideChar TQXPhysADSMetadata::GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) {
  switch (AQuote) {
    case TQXPhysNameQuoteLevel::ncDefault: return u'"';
    case TQXPhysNameQuoteLevel::ncSecond: return ASide == TQXPhysNameQuoteSide::nsLeft ? u'[' : u']';
    default: return u'\0';
  }
}

TQXPhysParamMark TQXPhysADSMetadata::GetNamedParamMark() { return TQXPhysParamMark::prName; }
TQXPhysParamMark TQXPhysADSMetadata::GetPositionedParamMark() { return TQXPhysParamMark::prQMark; }
bool TQXPhysADSMetadata::GetAsyncAbortSupported() { return true; }

// Must agree with GetLimitSelect: where loSkip is reported here, the text written there makes the
// server skip the rows.
TQXPhysLimitOptions TQXPhysADSMetadata::GetLimitOptions() {
  if (FServerVersion >= CV100) return {TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows};
  return TQXPhysConnectionMetadata::GetLimitOptions();
}

bool TQXPhysADSMetadata::GetColumnOriginProvided() { return false; }
bool TQXPhysADSMetadata::GetTruncateSupported() { return false; }
bool TQXPhysADSMetadata::GetInlineRefresh() { return true; }

// =============================================================================================
// Escapes

String TQXPhysADSMetadata::InternalEscapeDate(const String& AStr) {
  return u"CAST(" + QuotedStr(AStr) + u" AS SQL_DATE)";
}

String TQXPhysADSMetadata::InternalEscapeDateTime(const String& AStr) {
  return u"CAST(" + QuotedStr(AStr) + u" AS SQL_TIMESTAMP)";
}

String TQXPhysADSMetadata::InternalEscapeTime(const String& AStr) {
  return u"CAST(" + QuotedStr(AStr) + u" AS SQL_TIME)";
}

String TQXPhysADSMetadata::InternalEscapeFloat(const String& AStr) {
  return u"CAST(" + QuotedStr(AStr) + u" AS SQL_DOUBLE)";
}

String TQXPhysADSMetadata::InternalEscapeFunction(const TQXPhysEscapeData& ASeq) {
  const TQXStringArray& args = ASeq.FArgs;
  // A missing argument reads as an empty string instead of running past the array.
  auto arg = [&](size_t AIndex) { return AIndex < args.size() ? args[AIndex] : String(); };
  const String a1 = arg(0), a2 = arg(1), a3 = arg(2);
  const String list = u"(" + AddEscapeSequenceArgs(ASeq) + u")";
  // The server's interval functions name their unit SQL_TSI_<unit>.
  auto interval = [&](const String& AUnit, const String& ACount) {
    return ASeq.FName + u"(SQL_TSI_" + AUnit + u", " + ACount + u", " + a3 + u")";
  };
  // Names that the server shares with the escape keep ASeq.FName; the cases below are those that
  // need another name, argument order or default. A ROUND or TRUNCATE with one argument gets 0
  // decimals, so ROUND(x) becomes ROUND(x, 0).
  switch (ASeq.FFunc) {
    case efROUND:
    case efTRUNCATE: return args.size() > 1 ? ASeq.FName + list : ASeq.FName + u"(" + a1 + u", 0)";
    case efDECODE: return DecodeAsCase(ASeq);
    case efPOSITION: return ASeq.FName + u"(" + a1 + u" IN " + a2 + u")";
    case efRANDOM: return u"RAND" + list;
    case efEXTRACT: return ASeq.FName + u"(" + EscapeKeyword(a1) + u" FROM " + a2 + u")";
    case efTIMESTAMPADD: {
      // The server counts fractions of a second in milliseconds.
      const String unit = EscapeKeyword(a1);
      // A count of 5000 becomes 5000 / 1000, or 5 of the server's units. Other units pass the
      // count on unchanged.
      return interval(unit, unit == u"FRAC_SECOND" ? u"(" + EscapeOperand(a2) + u" / 1000)" : a2);
    }
    case efTIMESTAMPDIFF: {
      const String unit = EscapeKeyword(a1);
      const String result = interval(unit, a2);
      // The reverse of TIMESTAMPADD: a difference of 5 milliseconds is given as 5000. The cast to
      // 20 digits comes before the multiplication, so that a large difference has room to grow.
      return unit == u"FRAC_SECOND" ? u"(CAST(" + result + u" AS SQL_NUMERIC(20,0)) * 1000)" : result;
    }
    case efCATALOG: return u"DATABASE()";
    case efSCHEMA: return u"''";
    // IFNULL(NULL, x) is x.
    case efIFNULL: return UpperCase(Trim(a1)) == u"NULL" ? a2 : ASeq.FName + list;
    case efIF: return u"IIF" + list;
    // The type is a keyword that gets the SQL_ prefix. DATETIME is renamed first, so it is written
    // as SQL_TIMESTAMP.
    case efCONVERT: {
      String type = EscapeKeyword(a2);
      if (type == u"DATETIME") type = u"TIMESTAMP";
      return ASeq.FName + u"(" + a1 + u", SQL_" + type + u")";
    }
    case efLIMIT:
    // UnsupportedEscape raises, so control does not go on into the default case.
    case efNONE: UnsupportedEscape(ASeq);
    default: return ASeq.FName + list;
  }
}

// =============================================================================================
// Command kinds

TQXPhysCommandKind TQXPhysADSMetadata::InternalGetSQLCommandKind(TStrings* ATokens) {
  // Works on the leading tokens, which are compared exactly and so must arrive in upper case.
  // skNotResolved means that the tokens so far do not settle the kind: BEGIN alone may start a
  // transaction or something else. Without tokens, or with a first word not handled here, the base
  // decides.
  const int count = ATokens ? ATokens->GetCount() : 0;
  if (count == 0) return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
  const String first = ATokens->Get(0);
  const String second = count > 1 ? ATokens->Get(1) : String();
  if (first == u"DECLARE") return skExecute;
  if (first == u"BEGIN") {
    if (count == 1) return skNotResolved;
    if (second == u"TRAN" || second == u"TRANSACTION") return skStartTransaction;
  }
  if (first == u"SHOW") {
    if (count == 1) return skNotResolved;
    if (second == u"PLAN") return skSelect;
  }
  if (first == u"EXECUTE") {
    // EXECUTE PROCEDURE sp_...: the system procedures that change the schema.
    if (count <= 2) return skNotResolved;
    // The third token is the procedure name, and its prefix alone picks the kind: a name starting
    // with SP_DROP gives skDrop, while a user's own procedure falls through to skExecute.
    const String proc = ATokens->Get(2);
    if (proc.starts_with(u"SP_DROP")) return skDrop;
    if (proc.starts_with(u"SP_CREATE")) return skCreate;
    if (proc.starts_with(u"SP_MODIFY")) return skAlter;
    return skExecute;
  }
  return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
}

// =============================================================================================
// Command generator

String TQXPhysADSCommandGenerator::GetInlineRefresh(const String& AStmt, TQXActionRequest) {
  return AppendRefreshSelect(AStmt);
}

String TQXPhysADSCommandGenerator::GetIdentity(bool ASessionWide) {
  return ASessionWide ? u"LASTAUTOINC(CONNECTION)" : u"LASTAUTOINC(STATEMENT)";
}

String TQXPhysADSCommandGenerator::GetSingleRowTable() { return CSingleRowTable; }
String TQXPhysADSCommandGenerator::GetSavepoint(const String& AName) { return u"SAVEPOINT " + AName; }

String TQXPhysADSCommandGenerator::GetRollbackToSavepoint(const String& AName) {
  return u"ROLLBACK TO SAVEPOINT " + AName;
}

String TQXPhysADSCommandGenerator::GetCall(const String& AName) { return u"EXECUTE PROCEDURE " + AName; }
String TQXPhysADSCommandGenerator::GetPing() { return u"SELECT 1 FROM " + String(CSingleRowTable); }

// Collects the inputs and notes which kinds of output exist, then picks one of three texts. For a
// procedure P with input A these are SELECT P(:A) FROM SYSTEM.IOTA, EXECUTE PROCEDURE P(:A), and
// SELECT A.* FROM (EXECUTE PROCEDURE P(:A)) A. The parameter list must be set beforehand.
String TQXPhysADSCommandGenerator::GetStoredProcCall(const String& ACatalog, const String& ASchema,
                                                     const String& APackage, const String& AProc,
                                                     TQXPhysCommandKind ASPUsage) {
  QX_ASSERT(FParams != nullptr);
  String inputs;
  bool hasResult = false, hasOutput = false;
  for (int i = 0; i < FParams->GetCount(); ++i) {
    TQXParam* param = FParams->GetItems(i);
    const TParamType type = param->GetParamType();
    // An input-output parameter counts on both sides: it is passed here and also sets hasOutput
    // below. A parameter of unknown type is passed as an input.
    if (type == TParamType::ptUnknown || type == TParamType::ptInput || type == TParamType::ptInputOutput)
      inputs += (inputs.empty() ? u":" : u", :") + param->GetSQLName();
    hasResult = hasResult || type == TParamType::ptResult;
    hasOutput = hasOutput || type == TParamType::ptOutput || type == TParamType::ptInputOutput;
  }
  // Only the general kind is narrowed; one that was already decided stays. A cursor needs both the
  // caller's wish and an output parameter.
  if (FCommandKind == skStoredProc)
    FCommandKind = ASPUsage == skStoredProcWithCrs && hasOutput ? skStoredProcWithCrs : skStoredProcNoCrs;
  TQXPhysParsedName name;
  name.FCatalog = ACatalog;
  name.FSchema = ASchema;
  name.FBaseObject = APackage;
  name.FObject = AProc;
  // The name becomes part of the statement text and cannot be sent as a parameter, so it is
  // checked before it is encoded.
  CheckNameSafe(name, AProc);
  const String call =
      FConnMeta->EncodeObjName(name, FCommand.Get(), {TQXPhysEncodeOption::eoQuote, TQXPhysEncodeOption::eoNormalize}) +
      u"(" + inputs + u")";
  // A result parameter takes precedence over the cursor form, whatever FCommandKind was set to
  // above.
  if (hasResult) return u"SELECT " + call + u" FROM " + CSingleRowTable;
  const String text = u"EXECUTE PROCEDURE " + call;
  return FCommandKind == skStoredProcWithCrs ? u"SELECT A.* FROM (" + text + u") A" : text;
}

String TQXPhysADSCommandGenerator::GetSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog, const String&,
                                                     const String& ABaseObject, const String& AObject,
                                                     const String& AWildcard, TQXPhysObjectScopes AObjectScopes,
                                                     TQXPhysTableKinds ATableKinds, uint16_t) {
  // Only the two settings that differ from the style's defaults are given. Below CV100 the bare
  // calls are used, whose rows are not filtered.
  const TQXPhysCatalogProcStyle style{.Wrapped = FConnMeta->GetServerVersion() >= CV100, .NoTablesCatalog = u"''"};
  return CatalogProcQuery(style, FParams, AKind, ACatalog, ABaseObject, AObject, AWildcard, AObjectScopes, ATableKinds);
}

String TQXPhysADSCommandGenerator::GetLimitSelect(const String& ASQL, int ASkip, int ARows) {
  // Summed wide: a skip near the integer maximum must not wrap around.
  const int64_t last = int64_t{ASkip} + ARows;
  const bool serverSkips = FConnMeta->GetServerVersion() >= CV100;
  // Only the first six characters are compared, so a text that opens with a blank, a comment or
  // WITH counts as no SELECT.
  if (!SameText(ASQL.substr(0, 6), u"SELECT")) {
    // The server skips nothing of a text left as it is, and the command relies on it to.
    if (serverSkips && ASkip > 0) return Unsupported();
    return ASQL;
  }
  // Without a row limit only a skip needs the window, and only where the server does it.
  if (last == int64_t{2147483647} && !(serverSkips && ASkip > 0)) return ASQL;
  // To skip 20 rows and return 10, a server from 10.0 gets SELECT TOP 10 START AT 21, since START
  // AT counts from 1. An older one gets SELECT TOP 30, and the first 20 rows are left for the
  // command to pass over.
  const String top = serverSkips ? u"SELECT TOP " + IntToStr(ARows) + u" START AT " + IntToStr(int64_t{ASkip} + 1)
                                 : u"SELECT TOP " + IntToStr(last);
  const String upper = UpperCase(ASQL);
  // A TOP put into the first SELECT would limit that branch alone, so a text with a set operator
  // is wrapped as a whole. The keywords are searched in an upper-case copy, while the original
  // text is what gets written.
  const bool setOperator =
      HasKW(upper, u"UNION") || HasKW(upper, u"MINUS") || HasKW(upper, u"INTERSECT") || HasKW(upper, u"EXCEPT");
  if (setOperator) {
    // The position counts from 1, with 0 for none. The ORDER BY moves outside the brackets,
    // because the window must be cut from the sorted rows: at position 39 the first 38 characters
    // go inside and the rest follows the alias.
    const int orderBy = OrderByPosIn(ASQL);
    if (orderBy == 0) return top + u" * FROM (" + BRK() + ASQL + BRK() + u") A";
    return top + u" * FROM (" + BRK() + ASQL.substr(0, orderBy - 1) + BRK() + u") A" + BRK() + ASQL.substr(orderBy - 1);
  }
  // TOP has to stand before DISTINCT, so the 15 characters of SELECT DISTINCT are cut off and
  // DISTINCT is written again after the window.
  if (SameText(ASQL.substr(0, 15), u"SELECT DISTINCT")) return top + u" DISTINCT " + ASQL.substr(15);
  // Cutting six characters leaves the blank after SELECT in place: SELECT X FROM T becomes SELECT
  // TOP 30 X FROM T.
  return top + ASQL.substr(6);
}

}  // namespace Quonix
