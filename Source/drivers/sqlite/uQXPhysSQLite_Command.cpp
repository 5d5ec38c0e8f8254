// The SQLite command: prepare, parameter and column descriptions, binding, execution (row by row
// and as multi-row INSERTs), texts of several commands, and fetching rows into local tables.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysManager_Fetch.h"
#include "uQXPhysSQLite.h"
#include "uQXPhysSQLite_MetaRows.h"

namespace Quonix {

namespace {

using K = TSQLiteExtDataType;
using T = TQXDataType;
using SP = TQXSQLiteStatementProp;
using SS = TSQLiteStatementState;
using MK = TQXPhysMetaInfoKind;

// Engine versions from which one INSERT takes several row constructors.
constexpr int64_t CMultiRowInsertVersion = 307109999;
// Variables per multi-row INSERT at most, whatever higher limit the engine allows: the engine
// runs very long statements slower per row (a 100,000-row array took 2.5 times as long in
// statements of 32,766 variables as in statements of 999).
constexpr int CMaxBatchVariables = 999;
// The error code of a value out of its type's range.
constexpr int CRangeError = 43;

bool TravelsByRef(K AKind) { return AKind == K::etString || AKind == K::etUString || AKind == K::etBlob; }

// Parameter values of these types are read in place (text or bytes); all others are copied out.
bool IsRawTextType(T AType) {
  switch (AType) {
    case T::dtAnsiString: case T::dtWideString: case T::dtMemo: case T::dtWideMemo: case T::dtXML:
    case T::dtHMemo: case T::dtWideHMemo: case T::dtByteString: case T::dtBlob: case T::dtHBlob:
      return true;
    default:
      return false;
  }
}

// A text or byte string of variable length, whose trailing blanks are part of the value: StrsTrim
// cuts those of fixed-length strings only. Dates and numbers held as text are still read trimmed.
bool KeepsTrailingBlanks(T AType, bool AFixedLen) { return IsRawTextType(AType) && !AFixedLen; }

// SQLite keeps a declared type as a name only: any column holds any 64-bit integer and a text or
// BLOB of any length. Read with the declared width, such a legal value would fail the whole fetch
// (43 out of range, 32 too long), so a column reads whatever the engine stores: a narrower integer
// that no map rule (ARuled) maps as a 64-bit one, a variable-length text or byte string as an
// unsized one (MaxStringSize, kept out of the row). Narrowing and cutting stay the user's explicit
// choice: a map rule, or StrsTrim2Len, under which the declared length holds.
void WidenToStoredValues(TQXSQLiteVarInfoRec& AInfo, const TQXFormatOptions* AFormat, bool ARuled) {
  switch (AInfo.FDestDataType) {
    case T::dtSByte: case T::dtInt16: case T::dtInt32: case T::dtByte: case T::dtUInt16: case T::dtUInt32:
      if (!ARuled) AInfo.FDestDataType = T::dtInt64;
      break;
    case T::dtAnsiString: case T::dtWideString: case T::dtByteString:
      if (!AInfo.FAttrs.Contains(TQXDataAttribute::caFixedLen) && !AFormat->GetStrsTrim2Len())
        AInfo.FSize = std::max(AInfo.FSize, AFormat->GetMaxStringSize());
      break;
    default: break;
  }
}

// Texts held in UTF-16.
bool IsWideText(T AType) {
  return AType == T::dtWideString || AType == T::dtWideMemo || AType == T::dtWideHMemo || AType == T::dtXML;
}

// The row constructor ARow with its markers "?<n>" written as "?", which the engine numbers on in
// order: the copies' parameters are numbered consecutively. Numbered markers would make the
// engine's prepare quadratic in their count (it looks each number up in a list). Quoted text and
// comments are copied as they are.
void AppendRowCopy(String& AResult, const String& ARow) {
  const size_t n = ARow.size();
  for (size_t i = 0; i < n;) {
    const char16_t c = ARow[i];
    if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
      const char16_t close = c == u'[' ? u']' : c;
      size_t end = ARow.find(close, i + 1);
      end = end == String::npos ? n : end + 1;
      AResult.append(ARow, i, end - i);
      i = end;
    } else if (c == u'-' && i + 1 < n && ARow[i + 1] == u'-') {
      size_t end = ARow.find(u'\n', i);
      end = end == String::npos ? n : end + 1;
      AResult.append(ARow, i, end - i);
      i = end;
    } else if (c == u'/' && i + 1 < n && ARow[i + 1] == u'*') {
      size_t end = ARow.find(u"*/", i + 2);
      end = end == String::npos ? n : end + 2;
      AResult.append(ARow, i, end - i);
      i = end;
    } else if (c == u'?') {
      size_t end = i + 1;
      while (end < n && ARow[end] >= u'0' && ARow[end] <= u'9') ++end;
      AResult += u'?';
      i = end;
    } else {
      AResult += c;
      ++i;
    }
  }
}

}  // namespace

TQXPhysSQLiteCommand::TQXPhysSQLiteCommand(TQXPhysSQLiteConnection* AConnection) : TQXPhysCommand(AConnection) {}

TQXPhysSQLiteCommand::~TQXPhysSQLiteCommand() = default;

TQXPhysSQLiteConnection* TQXPhysSQLiteCommand::GetSQLiteConnection() const {
  return static_cast<TQXPhysSQLiteConnection*>(FConnectionObj);
}

TSQLiteDatabase* TQXPhysSQLiteCommand::Database() const { return GetSQLiteConnection()->GetSQLiteDatabase(); }

void TQXPhysSQLiteCommand::ApplyBusyTimeout() { GetSQLiteConnection()->ApplyBusyTimeout(FOptions.Get()); }

// =============================================================================================
// Prepare, unprepare

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsWordChar(char16_t c) { return IsAsciiDigit(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c > 127; }

// Whether the word AWord (upper case) stands at APos as a whole word, in any letter case.
bool WordAt(StringView AText, size_t APos, StringView AWord) {
  if (APos + AWord.size() > AText.size()) return false;
  for (size_t i = 0; i < AWord.size(); ++i) {
    char16_t c = AText[APos + i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (c != AWord[i]) return false;
  }
  return (APos == 0 || !IsWordChar(AText[APos - 1])) &&
         (APos + AWord.size() == AText.size() || !IsWordChar(AText[APos + AWord.size()]));
}

// An INSERT whose VALUES rows hold nothing but numbers, strings, NULL and signs: the same text
// with every number and string a marker, and the values in order. The part before VALUES is kept
// as written (names, quoted or not); anything else there or after the rows (comments, markers,
// expressions, a second command, RETURNING, an upsert) leaves the text as it is. A real is read by
// the engine's own cast, which is how it reads a real literal, so every value is stored as the
// literal would be; an integer the engine would read as a real leaves the text as it is. Each
// value goes to AAdd in order: AAdd(true, integer, {}) or AAdd(false, 0, text or a real's digits).
template <class TAdd>
bool QXSQLiteLiteralShape(StringView AText, String& AShape, TAdd AAdd) {
  AShape.clear();
  bool any = false;
  size_t i = 0;
  const size_t n = AText.size();
  while (i < n && IsSpace(AText[i])) ++i;
  if (!WordAt(AText, i, u"INSERT")) return false;
  // The head: names and keywords up to VALUES; quoted parts are skipped whole.
  size_t values = StringView::npos;
  for (size_t j = i; j < n;) {
    const char16_t c = AText[j];
    if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
      const char16_t close = c == u'[' ? u']' : c;
      size_t k = j + 1;
      for (;; ++k) {
        if (k >= n) return false;
        if (AText[k] == close) {
          if (close != u']' && k + 1 < n && AText[k + 1] == close) {
            ++k;
            continue;
          }
          break;
        }
      }
      j = k + 1;
      continue;
    }
    if (c == u'-' || c == u'/' || c == u'?' || c == u':' || c == u'@' || c == u'$' || c == u';') return false;
    if (IsWordChar(c) && (j == 0 || !IsWordChar(AText[j - 1]))) {
      if (WordAt(AText, j, u"VALUES")) {
        values = j + 6;
        break;
      }
      if (WordAt(AText, j, u"SELECT") || WordAt(AText, j, u"DEFAULT")) return false;
    }
    ++j;
  }
  if (values == StringView::npos) return false;
  AShape.assign(AText.substr(0, values));
  const auto skipSpace = [&](size_t& j) {
    while (j < n && IsSpace(AText[j])) ++j;
  };
  size_t j = values;
  for (;;) {  // the rows
    skipSpace(j);
    if (j >= n || AText[j] != u'(') return false;
    AShape += u" (";
    ++j;
    for (;;) {  // the row's values
      skipSpace(j);
      if (j < n && (AText[j] == u'-' || AText[j] == u'+')) {
        if (j + 1 < n && AText[j + 1] == u'-') return false;  // a comment
        AShape += AText[j++];
        skipSpace(j);
      }
      if (j >= n) return false;
      const char16_t c = AText[j];
      if (c == u'\'') {
        const size_t start = ++j;
        String unquoted;  // only for a text with doubled quotes
        bool doubled = false;
        for (;;) {
          const size_t quote = AText.find(u'\'', j);
          if (quote == StringView::npos) return false;
          if (quote + 1 < n && AText[quote + 1] == u'\'') {  // a doubled quote stands for one
            if (!doubled) unquoted.assign(AText.substr(start, quote - start));
            else unquoted.append(AText.substr(j, quote - j));
            unquoted += u'\'';
            doubled = true;
            j = quote + 2;
            continue;
          }
          if (doubled) unquoted.append(AText.substr(j, quote - j));
          AAdd(false, 0, doubled ? StringView(unquoted) : AText.substr(start, quote - start));
          j = quote + 1;
          break;
        }
        AShape += u'?';
        any = true;
      } else if (IsAsciiDigit(c) || (c == u'.' && j + 1 < n && IsAsciiDigit(AText[j + 1]))) {
        const size_t start = j;
        bool real = false;
        while (j < n && IsAsciiDigit(AText[j])) ++j;
        if (j < n && AText[j] == u'.') {
          real = true;
          ++j;
          while (j < n && IsAsciiDigit(AText[j])) ++j;
        }
        if (j < n && (AText[j] == u'e' || AText[j] == u'E')) {
          real = true;
          ++j;
          if (j < n && (AText[j] == u'+' || AText[j] == u'-')) ++j;
          if (j >= n || !IsAsciiDigit(AText[j])) return false;
          while (j < n && IsAsciiDigit(AText[j])) ++j;
        }
        if (j < n && IsWordChar(AText[j])) return false;  // 0x1F, 1abc: not a plain number
        if (real) {
          AShape += u"CAST(? AS REAL)";
          AAdd(false, 0, AText.substr(start, j - start));
          any = true;
        } else {
          // Past the 64-bit range the engine reads an integer as a real.
          uint64_t value = 0;
          for (size_t d = start; d < j; ++d) {
            if (value > (static_cast<uint64_t>(INT64_MAX) - (AText[d] - u'0')) / 10) return false;
            value = value * 10 + static_cast<uint64_t>(AText[d] - u'0');
          }
          AShape += u'?';
          AAdd(true, static_cast<int64_t>(value), StringView());
          any = true;
        }
      } else if (WordAt(AText, j, u"NULL")) {
        AShape += u"NULL";
        j += 4;
      } else {
        return false;
      }
      skipSpace(j);
      if (j >= n) return false;
      if (AText[j] == u',') {
        AShape += u',';
        ++j;
        continue;
      }
      if (AText[j] != u')') return false;
      AShape += u')';
      ++j;
      break;
    }
    skipSpace(j);
    if (j < n && AText[j] == u',') {
      AShape += u',';
      ++j;
      continue;
    }
    break;
  }
  if (j < n && AText[j] == u';') ++j;
  skipSpace(j);
  return j == n && any;
}

}  // namespace

void TQXPhysSQLiteCommand::InternalPrepare() {
  FStatementProps.Clear();
  FPreparedBatchSize = 0;
  const bool meta = FMetaInfoKind != MK::mkNone;
  if (meta) {
    FMetaName = TQXPhysParsedName();
    GetSelectMetaInfoParams(FMetaName);
    GenerateSelectMetaInfo(FMetaName);
    if (FDbCommandText.empty()) return;
  } else {
    using CK = TQXPhysCommandKind;
    if (FCommandKind == CK::skStoredProc || FCommandKind == CK::skStoredProcWithCrs ||
        FCommandKind == CK::skStoredProcNoCrs)
      QXCapabilityNotSupported(this, {u"Phys", u"SQLite"});
    GenerateLimitSelect();
    GenerateParamMarkers();
  }
  // Consecutive INSERTs of literal rows differ in their values only: they share one engine
  // statement, each binding its own values. A connection whose SQL handlers supply missing
  // tables prepares every text itself, so that a missing table is still offered to them.
  // The literals are written in place: the list keeps its room from one INSERT to the next.
  FShape.clear();
  FLiteralCount = 0;
  const auto add = [this](bool AInteger, int64_t AValue, StringView AText) {
    if (FLiteralCount == FLiterals.size()) FLiterals.emplace_back();
    TLiteral& lit = FLiterals[FLiteralCount++];
    lit.Integer = AInteger;
    lit.Value = AValue;
    // Three bytes at most per UTF-16 unit.
    lit.Text.resize(AText.size() * 3);
    lit.Text.resize(Utf16ToUtf8Buf(AText.data(), AText.size(), lit.Text.data()));
  };
  if (!meta && FCommandKind == TQXPhysCommandKind::skInsert && FParams->GetCount() == 0 &&
      Database()->GetSQLHandlerList().empty() && QXSQLiteLiteralShape(FDbCommandText, FShape, add)) {
    FStmt = GetSQLiteConnection()->TakeShapeStatement(FShape, this);
  } else {
    FShape.clear();
    FLiteralCount = 0;
  }
  const bool kept = FStmt != nullptr;
  if (!kept) FStmt = std::make_unique<TSQLiteStatement>(Database(), this);
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  if (meta) {
    FStmt->SetStrsTrim(true);
    FStmt->SetStrsEmpty2Null(true);
    FStmt->SetMaxStringSize(32767);
    FStmt->SetUseColumnMetadata(false);
  } else {
    FStmt->SetStrsTrim(format->GetStrsTrim());
    FStmt->SetStrsEmpty2Null(format->GetStrsEmpty2Null());
    FStmt->SetMaxStringSize(format->GetMaxStringSize());
    FStmt->SetUseColumnMetadata(FetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta));
  }
  if (!FShape.empty()) {
    // Its markers are the literals', not parameters.
    if (!kept) FStmt->Prepare(FShape);
    FParInfos.clear();
    return;
  }
  FStmt->Prepare(FDbCommandText);
  // The descriptions of later commands are made when each runs.
  if (FStmt->MoreCommands())
    FStatementProps.Include(SP::cpBatch);
  else
    CreateParamInfos();
}

void TQXPhysSQLiteCommand::BindLiterals() {
  TSQLiteLib* lib = Database()->GetLib();
  sqlite3_stmt* stmt = FStmt->GetStmtHandle();
  for (size_t i = 0; i < FLiteralCount; ++i) {
    const TLiteral& lit = FLiterals[i];
    const int index = static_cast<int>(i) + 1;
    FStmt->Check(lit.Integer ? lib->Fsqlite3_bind_int64(stmt, index, lit.Value)
                             : lib->Fsqlite3_bind_text8(stmt, index, lit.Text.data(), static_cast<int>(lit.Text.size()),
                                                        SQLITE_TRANSIENT));
  }
}

void TQXPhysSQLiteCommand::InternalUnprepare() {
  if (FStmt && !FShape.empty() && FStmt->GetStmtHandle())
    GetSQLiteConnection()->KeepShapeStatement(FShape, std::move(FStmt));
  FShape.clear();
  FLiteralCount = 0;
  if (FStmt) FStmt->Unprepare();
  FColInfos.clear();
  FParInfos.clear();
  FStmt.reset();
  FPreparedBatchSize = 0;
}

// =============================================================================================
// Descriptions

void TQXPhysSQLiteCommand::CreateParamInfos() {
  FParInfos.clear();
  TSQLiteVariables* vars = FStmt->GetParams();
  vars->Clear();
  const int count = FStmt->GetStmtHandle() ? FStmt->GetParamDefsCount() : 0;
  const bool byName = FParams->GetBindMode() == TQXParamBindMode::pbByName;
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  const K guidFormat = GetSQLiteConnection()->GetGuidFormat();
  // By position every marker has its parameter and every parameter its marker: a value left
  // over or missing is a list made for another text, not a null.
  if (!byName && !FStatementProps.Contains(SP::cpBatch) && count != FParams->GetCount())
    ParSetChangedError(count, FParams->GetCount());
  FParInfos.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TQXSQLiteVarInfoRec& info = FParInfos[static_cast<size_t>(i)];
    info.FName = FStmt->GetParamDefs(i)->GetName();
    TQXParam* param = nullptr;
    if (!byName) {
      param = FParams->FindParam(FStmt->GetBaseParamIndex() + i + 1);
      if (!param) ParSetChangedError(FStmt->GetBaseParamIndex() + count, FParams->GetCount());
    } else if (info.FName.size() > 1) {
      param = FParams->FindParam(info.FName.substr(1));
    }
    if (param) {
      info.FPos = param->GetIndex();
      if (param->GetParamType() == TParamType::ptUnknown) param->SetParamType(TParamType::ptInput);
      if (param->GetParamType() != TParamType::ptInput) QXCapabilityNotSupported(this, {u"Phys", u"SQLite"});
      if (param->GetDataType() == TFieldType::ftUnknown) ParTypeUnknownError(param);
      info.FParamType = param->GetParamType();
      info.FSrcFieldType = param->GetDataType();
      info.FParamPrec = param->GetPrecision();
      TFieldType destFieldType;
      format->ResolveFieldType(param->GetName(), param->GetDataType(), param->GetQXDataType(),
                               static_cast<uint32_t>(param->GetSize()), param->GetPrecision(),
                               param->GetNumericScale(), destFieldType, info.FSize, info.FPrec, info.FScale,
                               info.FSrcDataType, info.FDestDataType, false);
      info.FOutSQLDataType = QXSQLiteDataType2ExtDataType(info.FDestDataType, guidFormat);
      if (info.FOutSQLDataType == K::etUnknown) ParTypeMapError(param);
      info.FOutDataType = QXSQLiteExtDataType2DataType(info.FOutSQLDataType, info.FDestDataType);
    }
    // Every engine parameter gets its variable, so that variable and parameter positions agree;
    // one that no parameter matches stays null.
    info.FVar = new TSQLiteBind(vars, info.FOutSQLDataType);
    const bool fixedLen =
        info.FSrcFieldType == TFieldType::ftFixedChar || info.FSrcFieldType == TFieldType::ftFixedWideChar;
    info.FVar->SetTrimmed(FMetaInfoKind != MK::mkNone || !KeepsTrailingBlanks(info.FDestDataType, fixedLen));
  }
}

void TQXPhysSQLiteCommand::CreateColInfos() {
  FColInfos.clear();
  FColumnIndex = 0;
  TSQLiteVariables* vars = FStmt->GetColumns();
  vars->Clear();
  const int count = FStmt->GetStmtHandle() ? FStmt->GetColumnDefsCount() : 0;
  const bool meta = FMetaInfoKind != MK::mkNone;
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  const TQXPhysSQLiteConnection* conn = GetSQLiteConnection();
  FColInfos.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TQXSQLiteVarInfoRec& info = FColInfos[static_cast<size_t>(i)];
    const std::unique_ptr<TSQLiteValueDef> def = FStmt->GetColumnDefs(i);
    String baseTypeName;
    QXSQLiteTypeName2QXDataType(FOptions.Get(), conn->GetStringFormat(), def->GetName(), def->GetTypeName(),
                                info.FName, baseTypeName, info.FSrcDataType, info.FAttrs, info.FSize, info.FPrec,
                                info.FScale);
    info.FSrcTypeName = def->GetTypeName();
    info.FOriginDBName = def->GetDBName();
    info.FOriginTabName = def->GetTabName();
    info.FOriginColName = def->GetColName();
    info.FPos = i + 1;
    if (!def->GetNotNull()) info.FAttrs.Include(TQXDataAttribute::caAllowNull);
    if (def->GetAutoInc()) info.FAttrs.Include(TQXDataAttribute::caAutoInc);
    if (def->GetInPrimaryKey()) info.FOpts.Include(TQXDataOption::coInKey);
    if (meta) {
      info.FDestDataType = info.FSrcDataType;
    } else {
      uint32_t size = info.FSize;
      const bool ruled = format->ResolveDataType(info.FName, info.FSrcDataType, info.FSize, info.FPrec, info.FScale,
                                                 info.FDestDataType, size, true);
      info.FSize = size;
      WidenToStoredValues(info, format, ruled);
    }
    info.FOutSQLDataType = QXSQLiteDataType2ExtDataType(info.FDestDataType, conn->GetGuidFormat());
    info.FOutDataType = QXSQLiteExtDataType2DataType(info.FOutSQLDataType, info.FDestDataType);
    // A variable per column keeps variable and column positions equal; only fetched columns use it.
    auto* column = new TSQLiteColumn(vars, info.FOutSQLDataType);
    column->SetTrimmed(meta ||
                       !KeepsTrailingBlanks(info.FDestDataType, info.FAttrs.Contains(TQXDataAttribute::caFixedLen)));
    if (CheckFetchColumn(info.FDestDataType)) info.FVar = column;
  }
}

// =============================================================================================
// Parameter values

void TQXPhysSQLiteCommand::SetParamValues(int ARow, int ARows) {
  const int count = static_cast<int>(FParInfos.size());
  TSQLiteVariables* vars = FStmt->GetParams();
  // The limit also keeps a conversion's result (up to three bytes a character) within 32-bit
  // lengths. Only texts and blobs are measured against it: asked of the engine once one comes.
  uint64_t limit = 0;
  for (int i = 0; i < count; ++i) {
    const TQXSQLiteVarInfoRec& info = FParInfos[static_cast<size_t>(i)];
    if (info.FPos < 0) continue;
    if (limit == 0 && IsRawTextType(info.FSrcDataType))
      limit = std::min<uint64_t>(static_cast<uint64_t>(Database()->GetLimits(SQLITE_LIMIT_LENGTH)), UINT32_MAX / 3);
    TQXParam* param = FParams->GetItems(info.FPos);
    if (param->GetDataType() != TFieldType::ftCursor && param->GetParamType() == TParamType::ptInput)
      CheckParamMatching(param, info.FSrcFieldType, info.FParamType, info.FParamPrec);
    for (int j = 0; j < ARows; ++j)
      SetParamValue(info, param, j == 0 ? info.FVar : vars->GetItems(count * j + i), ARow + j, limit);
  }
  if (FLiteralCount > 0) BindLiterals();
}

namespace {

template <class T>
uint64_t Widened(uint64_t ABits) {
  T v;
  std::memcpy(&v, &ABits, sizeof v);
  return static_cast<uint64_t>(static_cast<int64_t>(v));
}

// A number parameter value held as such, in the form the engine takes it (AOutType): a 64-bit
// integer (a shorter integer widened) or a double, its bits with no buffer or conversion on the
// way. AType is the value's own type.
bool IsPlainNumber(TQXParam* AParam, TQXDataType AType, TQXDataType AOutType, int ARow, uint64_t& ABits) {
  using DT = TQXDataType;
  using FT = TFieldType;
  const FT fieldType = AParam->GetDataType();
  if (AOutType == DT::dtDouble)
    return AType == DT::dtDouble && fieldType == FT::ftFloat && AParam->GetFixedBits(ARow, varDouble, ABits);
  if (AOutType != DT::dtInt64) return false;
  auto take = [&](FT AField, TVarType AVar, uint64_t (*AWiden)(uint64_t)) {
    if (fieldType != AField || !AParam->GetFixedBits(ARow, AVar, ABits)) return false;
    ABits = AWiden(ABits);
    return true;
  };
  switch (AType) {
    case DT::dtInt64: return take(FT::ftLargeint, varInt64, [](uint64_t ABits) { return ABits; });
    case DT::dtInt32: return take(FT::ftInteger, varInteger, &Widened<int32_t>);
    case DT::dtInt16: return take(FT::ftSmallint, varSmallint, &Widened<int16_t>);
    case DT::dtSByte: return take(FT::ftShortint, varShortInt, &Widened<int8_t>);
    case DT::dtByte: return take(FT::ftByte, varByte, &Widened<uint8_t>);
    case DT::dtUInt16: return take(FT::ftWord, varWord, &Widened<uint16_t>);
    case DT::dtUInt32: return take(FT::ftLongWord, varLongWord, &Widened<uint32_t>);
    default: return false;
  }
}

}  // namespace

void TQXPhysSQLiteCommand::SetParamValue(const TQXSQLiteVarInfoRec& AInfo, TQXParam* AParam, TSQLiteStmtVar* AVar,
                                         int ARow, uint64_t ALimit) {
  if (AParam->GetIsNulls(ARow)) {
    AVar->Clear();
    return;
  }
  void* data;
  uint32_t length;
  const bool raw = IsRawTextType(AInfo.FSrcDataType);
  const bool srcWide = IsWideText(AInfo.FSrcDataType);
  uint64_t number;
  // A number the engine takes as it is needs no conversion below.
  bool plain = false;
  if (!raw && IsPlainNumber(AParam, AInfo.FSrcDataType, AInfo.FOutDataType, ARow, number)) {
    data = &number;
    length = sizeof number;
    plain = true;
  } else {
    GetParamBytes(AParam, ARow, raw, data, length);
    // The engine refuses a value of more bytes than its limit (a wide text goes to it in UTF-16,
    // two bytes a character): refused here before anything is converted or copied.
    const uint64_t bytes = uint64_t{length} * (srcWide ? 2 : 1);
    if (raw && bytes > ALimit)
      Error(345, {AParam->GetDisplayName(), static_cast<int64_t>(ALimit), static_cast<int64_t>(bytes)});
  }
  void* const own = raw ? data : nullptr;  // the bytes of the parameter's own value
  if (AInfo.FOutDataType != AInfo.FSrcDataType && !plain) {
    uint32_t capacity;
    void* dest;
    if (raw) {
      // A text or blob is shared when only its type's name changes (a blob read as bytes), else
      // converted into the converter's scratch buffer, sized for this value's result: UTF-16
      // takes two bytes for each byte of UTF-8 text, UTF-8 up to three for each UTF-16 unit.
      dest = nullptr;
      capacity = length * (IsWideText(AInfo.FOutDataType) && !srcWide ? 2 : 3);
    } else {
      dest = ConversionBuffer(length, capacity);
    }
    FOptions->GetFormatOptions()->ConvertRawData(AInfo.FSrcDataType, AInfo.FOutDataType, data, length, dest, capacity,
                                                 length);
    data = dest;
  }
  // The engine keeps integers in 64 signed bits: an unsigned value above 2^63-1 would be stored
  // negative, as every other reader of the file takes it. Refused, not stored changed.
  if (AInfo.FOutDataType == TQXDataType::dtUInt64 && length == sizeof(uint64_t)) {
    uint64_t value;
    std::memcpy(&value, data, sizeof value);
    if (value > static_cast<uint64_t>(INT64_MAX))
      Error(CRangeError, {Utf8ToString(std::to_string(value)), u"Int64"});
  }
  // The parameter's own bytes, unconverted, are read in place while an execution runs; an ANSI
  // text that is not ASCII is converted to UTF-16 in the database's shared buffer on its way and
  // is copied.
  auto* bind = static_cast<TSQLiteBind*>(AVar);
  bind->SetInPlace(FBindInPlace && data == own &&
                   (AInfo.FOutSQLDataType == K::etBlob || AInfo.FOutSQLDataType == K::etUString ||
                    AInfo.FOutSQLDataType == K::etString));
  try {
    AVar->SetData(data, static_cast<int>(length), AInfo.FOutSQLDataType);
  } catch (...) {
    bind->SetInPlace(false);
    throw;
  }
  bind->SetInPlace(false);
}

// =============================================================================================
// Execute

void TQXPhysSQLiteCommand::BeginRun() {
  TSQLiteDatabase* db = Database();
  db->ClearInterrupt();
  // The abort sets the state before it interrupts: a state not yet aborting here means its
  // interrupt comes after the clearing.
  if (FState == TQXPhysCommandState::csAborting) db->SetInterrupted();
}

void TQXPhysSQLiteCommand::Step(int& ACount) {
  // The engine's change count stays as the last statement that changed rows left it: a step
  // that failed before changing anything, or a command that changes no rows, adds nothing.
  TSQLiteDatabase* db = Database();
  const int before = db->GetTotalChanges();
  auto count = [&] {
    if (db->GetTotalChanges() != before) ACount += FStmt->GetChanges();
  };
  try {
    FStmt->Execute();
  } catch (...) {
    count();
    throw;
  }
  count();
}

void TQXPhysSQLiteCommand::InternalExecute(int ATimes, int AOffset, int& ACount) {
  ApplyBusyTimeout();
  ACount = 0;
  if (!FStmt || !FStmt->GetStmtHandle()) return;
  BeginRun();
  using CK = TQXPhysCommandKind;
  FBindInPlace = true;
  try {
    if (ATimes - AOffset > 1 && Database()->GetLib()->GetVersion() > CMultiRowInsertVersion &&
        (FCommandKind == CK::skInsert || FCommandKind == CK::skMerge) && !FStatementProps.Contains(SP::cpBatch) &&
        FSQLValuesPos > 0 && FSQLValuesPosEnd > FSQLValuesPos && !FParInfos.empty() &&
        FParams->GetBindMode() == TQXParamBindMode::pbByNumber)
      ExecuteBatches(ATimes, AOffset, ACount);
    else
      ExecuteRows(ATimes, AOffset, ACount);
  } catch (...) {
    FBindInPlace = false;
    FStmt->Clear();
    throw;
  }
  FBindInPlace = false;
  FStmt->Clear();
}

void TQXPhysSQLiteCommand::PrepareBatch(int ARows) {
  const int count = static_cast<int>(FParInfos.size());
  TSQLiteVariables* vars = FStmt->GetParams();
  vars->Clear(count);
  FStmt->Unprepare();
  if (ARows == 1) {
    FStmt->Prepare(FDbCommandText);
  } else {
    // FSQLValuesPos: 1-based position of VALUES; FSQLValuesPosEnd: of the ")" closing its row.
    const size_t rowStart = static_cast<size_t>(FSQLValuesPos) - 1 + 6;
    const String row = FDbCommandText.substr(rowStart, static_cast<size_t>(FSQLValuesPosEnd) - rowStart);
    String text = FDbCommandText.substr(0, rowStart);
    text.reserve(FDbCommandText.size() + (row.size() + 1) * static_cast<size_t>(ARows));
    for (int j = 0; j < ARows; ++j) {
      if (j > 0) text += u',';
      AppendRowCopy(text, row);
    }
    text.append(FDbCommandText, static_cast<size_t>(FSQLValuesPosEnd));
    Trace(TQXMoniEventKind::ekCmdExecute, TQXMoniEventStep::esProgress, u"Multi-row INSERT", {u"Rows", ARows});
    FStmt->Prepare(text);
    for (int j = 1; j < ARows; ++j)
      for (const TQXSQLiteVarInfoRec& info : FParInfos)
        (new TSQLiteBind(vars, info.FOutSQLDataType))->SetTrimmed(info.FVar->GetTrimmed());
  }
  FPreparedBatchSize = ARows;
}

void TQXPhysSQLiteCommand::ExecuteBatches(int ATimes, int AOffset, int& ACount) {
  const int rows = ATimes - AOffset;
  const int variables = std::min(Database()->GetLimits(SQLITE_LIMIT_VARIABLE_NUMBER), CMaxBatchVariables);
  int size = std::min(rows, variables / static_cast<int>(FParInfos.size()));
  const int arrayDMLSize = ResourceOptions()->GetArrayDMLSize();
  if (arrayDMLSize != INT_MAX) size = std::min(size, arrayDMLSize);
  size = std::max(size, 1);
  for (int row = AOffset; row < ATimes;) {
    const int n = std::min(size, ATimes - row);
    if (n != std::max(FPreparedBatchSize, 1)) PrepareBatch(n);
    FStmt->Rewind();
    SetParamValues(row, n);
    Step(ACount);
    row += n;
  }
}

void TQXPhysSQLiteCommand::ExecuteRows(int ATimes, int AOffset, int& ACount) {
  if (FPreparedBatchSize > 1) PrepareBatch(1);
  const bool batch = FStatementProps.Contains(SP::cpBatch);
  for (int row = AOffset; row < ATimes; ++row) {
    FStmt->Rewind();
    FStatementProps.Exclude(SP::cpOnNextResult);
    if (batch) {
      FColInfos.clear();
      CreateParamInfos();
    }
    SetParamValues(row, 1);
    try {
      Step(ACount);
      if (batch) RunNextCommands(row, true, ACount);
    } catch (EQXDBEngineException& e) {
      SetErrorRowIndex(e, row);
      throw;
    }
  }
}

bool TQXPhysSQLiteCommand::RunNextCommands(int ARow, bool AMoved, int& ACount) {
  bool moved = false;
  while (FState != TQXPhysCommandState::csAborting && FStmt->GetStmtHandle() && FStmt->GetColumnDefsCount() == 0 &&
         FStmt->MoreCommands()) {
    moved = true;
    if (!FStmt->PrepareNextCommand()) break;
    CreateParamInfos();
    SetParamValues(ARow, 1);
    Step(ACount);
  }
  const bool found = FStmt->GetStmtHandle() && FStmt->GetColumnDefsCount() > 0;
  if (AMoved && moved) {
    FStatementProps.Include(SP::cpOnNextResult);
    if (found)
      FStatementProps.Include(SP::cpOnNextResultValue);
    else
      FStatementProps.Exclude(SP::cpOnNextResultValue);
  }
  return found;
}

// =============================================================================================
// Open, next result set, close, abort

bool TQXPhysSQLiteCommand::InternalOpen() {
  // A text of blanks, comments and ";" only (or one the engine reads as such: it stops at a NUL)
  // prepares no statement: it opens no result set.
  if (!FStmt || !FStmt->GetStmtHandle()) return false;
  if (FStmt->GetState() > SS::ssExecuted) return true;
  BeginRun();
  if (FNextRecordSet)
    FStmt->Reset();
  else
    FStmt->Rewind();
  if (FStatementProps.Contains(SP::cpBatch)) {
    FColInfos.clear();
    CreateParamInfos();
  }
  SetParamValues(0, 1);
  ApplyBusyTimeout();
  FStmt->Execute();
  FStatementProps.Exclude(SP::cpOnNextResult);
  return FinishOpen();
}

bool TQXPhysSQLiteCommand::FinishOpen() {
  int changes = 0;
  const bool found = FStatementProps.Contains(SP::cpBatch)
                         ? RunNextCommands(0, false, changes)
                         : FStmt->GetStmtHandle() && FStmt->GetColumnDefsCount() > 0;
  if (found && FColInfos.empty()) CreateColInfos();
  return found || FMetaInfoKind != MK::mkNone;
}

bool TQXPhysSQLiteCommand::InternalNextRecordSet() {
  if (!FStmt || FStmt->GetState() == SS::ssRewinded) return false;
  if (FStatementProps.Contains(SP::cpOnNextResult)) {
    // An execute ran on to this statement's first row; its columns were not described yet.
    FStatementProps.Exclude(SP::cpOnNextResult);
    const bool found = FStatementProps.Contains(SP::cpOnNextResultValue);
    if (found && FColInfos.empty()) CreateColInfos();
    return found;
  }
  if (!FStmt->MoreCommands()) return false;
  BeginRun();
  FColInfos.clear();
  if (!FStmt->PrepareNextCommand()) return false;
  CreateParamInfos();
  SetParamValues(0, 1);
  ApplyBusyTimeout();
  FStmt->Execute();
  return FinishOpen();
}

bool TQXPhysSQLiteCommand::InternalMayHaveNextRecordSet() {
  return FStmt && FStatementProps.Contains(SP::cpBatch);
}

// The way back to the first command is left to the next run, which rewinds anyway: preparing a
// CREATE TABLE again once it ran fails, and a close must not.
void TQXPhysSQLiteCommand::InternalClose() {
  if (FStmt) FStmt->Reset();
}

void TQXPhysSQLiteCommand::InternalAbort() {
  if (FStmt) Database()->Interrupt();
}

// =============================================================================================
// Column information

bool TQXPhysSQLiteCommand::InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) {
  const bool result = OpenBlocked();
  // Each result set of the text is a table of its own: a manager finds the table of a later set
  // by this identifier.
  if (ATabInfo.FSourceID == -1) {
    ATabInfo.FSourceName = GetCommandText();
    ATabInfo.FSourceID = std::max(GetRecordSetIndex(), 0) + 1;
  }
  FColumnIndex = 0;
  return result;
}

bool TQXPhysSQLiteCommand::InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) {
  if (FColumnIndex >= static_cast<int>(FColInfos.size())) return false;
  const TQXSQLiteVarInfoRec& info = FColInfos[static_cast<size_t>(FColumnIndex++)];
  AColInfo.FSourceName = info.FName;
  AColInfo.FSourceID = info.FPos;
  AColInfo.FSourceTypeName = info.FSrcTypeName;
  AColInfo.FSourceType = info.FSrcDataType;
  AColInfo.FOriginTabName.FCatalog = info.FOriginDBName;
  AColInfo.FOriginTabName.FObject = info.FOriginTabName;
  AColInfo.FOriginColName = info.FOriginColName;
  AColInfo.FType = info.FDestDataType;
  AColInfo.FLen = static_cast<int>(info.FSize);
  AColInfo.FPrec = info.FPrec;
  AColInfo.FScale = info.FScale;
  AColInfo.FAttrs = info.FAttrs;
  AColInfo.FForceAddOpts = info.FOpts;
  return true;
}

// =============================================================================================
// Fetch

namespace {

// A text or byte string read as it is stored in a memo or blob column of the same characters:
// the row takes the value straight from the statement, with no conversion on the way.
bool SharesRawForm(TQXDataType AOut, TQXDataType ADest) {
  using enum TQXDataType;
  switch (AOut) {
    case dtWideString: return ADest == dtWideMemo || ADest == dtWideHMemo;
    case dtAnsiString: return ADest == dtMemo || ADest == dtHMemo;
    case dtByteString: return ADest == dtBlob || ADest == dtHBlob;
    default: return false;
  }
}

}  // namespace

TQXPhysSQLiteCommand::TLeanRead TQXPhysSQLiteCommand::LeanRead(TSQLiteExtDataType AOut, TQXDataType ADest) {
  using enum TQXDataType;
  using R = TLeanRead;
  switch (AOut) {
    case K::etInteger: return ADest == dtInt64 ? R::lrInteger : ADest == dtInt32 ? R::lrInt32 : R::lrNone;
    case K::etDouble: return ADest == dtDouble ? R::lrReal : R::lrNone;
    case K::etBlob: return ADest == dtBlob || ADest == dtHBlob || ADest == dtByteString ? R::lrBlob : R::lrNone;
    // An 8-bit column holds UTF-8 here: the general read encodes its texts with no character set.
    case K::etString: return ADest == dtAnsiString || ADest == dtMemo || ADest == dtHMemo ? R::lrText : R::lrNone;
    case K::etUString: return ADest == dtWideMemo || ADest == dtWideHMemo ? R::lrWideText : R::lrNone;
    case K::etDateTime: return ADest == dtDateTimeStamp ? R::lrDateTime : R::lrNone;
    default: return R::lrNone;
  }
}

bool TQXPhysSQLiteCommand::StoreLean(TQXDatSRow* ARow, uint8_t* ABuffer, const TFetchTarget& ATarget) {
  auto* column = static_cast<TSQLiteColumn*>(ATarget.Info->FVar);
  switch (ATarget.Lean) {
    case TLeanRead::lrInteger: {
      int64_t value;
      if (!column->ReadInteger(value)) return false;
      QXStoreFetchedFixed(ARow, ABuffer, ATarget.Place, ATarget.Column, value);
      return true;
    }
    case TLeanRead::lrInt32: {
      int64_t value;
      // A value out of the column's range takes the general read, which fails it naming the
      // column.
      if (!column->ReadInteger(value) || value < INT32_MIN || value > INT32_MAX) return false;
      QXStoreFetchedFixed(ARow, ABuffer, ATarget.Place, ATarget.Column, static_cast<int32_t>(value));
      return true;
    }
    case TLeanRead::lrReal: {
      double value;
      if (!column->ReadReal(value)) return false;
      QXStoreFetchedFixed(ARow, ABuffer, ATarget.Place, ATarget.Column, value);
      return true;
    }
    case TLeanRead::lrBlob: {
      const void* data;
      int size;
      if (!column->ReadBlob(data, size)) return false;
      QXStoreFetchedBlock(ARow, ABuffer, ATarget.Place, ATarget.Column, data, static_cast<uint32_t>(size));
      return true;
    }
    // One read for both: with a call each, ReadUtf8Text was no longer inlined, wide texts
    // included.
    case TLeanRead::lrText:
    case TLeanRead::lrWideText: {
      const uint8_t* text;
      int size;
      if (!column->ReadUtf8Text(text, size)) return false;
      if (ATarget.Lean == TLeanRead::lrText) {
        // Bytes the engine's UTF-16 form would change (malformed, or U+FFFE) take the general
        // read, which stores that form. An inline column gets its length checked (cut or
        // refused) by the row as the general read has it.
        if (!SQLiteUtf8RoundTrips(text, size)) return false;
        QXStoreFetchedBlock(ARow, ABuffer, ATarget.Place, ATarget.Column, text, static_cast<uint32_t>(size));
        return true;
      }
      // Widened straight into the row's block, taken as ASCII: a byte past it means other
      // characters, whose UTF-16 form the general read makes (it replaces the block).
      auto* block = static_cast<char16_t*>(
          QXStoreFetchedBlock(ARow, ABuffer, ATarget.Place, ATarget.Column, nullptr, static_cast<uint32_t>(size)));
      return block != nullptr && QXWidenAscii(text, static_cast<uint32_t>(size), block);
    }
    case TLeanRead::lrDateTime: {
      TSQLTimeStamp value;
      if (!column->ReadDateTime(value)) return false;
      QXStoreFetchedFixed(ARow, ABuffer, ATarget.Place, ATarget.Column, value);
      return true;
    }
    case TLeanRead::lrNone: break;
  }
  return false;
}

void TQXPhysSQLiteCommand::StoreValue(TQXDatSRow* ARow, int AColumn, const TQXSQLiteVarInfoRec& AInfo,
                                      TQXDataType ADestType) {
  alignas(16) uint8_t local[64];
  void* data = local;
  int size = sizeof(local);
  uint32_t length;
  try {
    if (!AInfo.FVar->GetData(data, size, TravelsByRef(AInfo.FOutSQLDataType))) return;
    length = static_cast<uint32_t>(size);
    if (ADestType != AInfo.FOutDataType && !SharesRawForm(AInfo.FOutDataType, ADestType)) {
      uint32_t capacity;
      void* dest = ConversionBuffer(length, capacity);
      FOptions->GetFormatOptions()->ConvertRawData(AInfo.FOutDataType, ADestType, data, length, dest, capacity,
                                                   length);
      data = dest;
    }
  } catch (EQXException& e) {
    // SQLite keeps any number in any column: the column's declared type must not wrap it.
    if (e.GetQXCode() == CRangeError) e.SetMessage(e.GetMessage() + u" (column [" + AInfo.FName + u"])");
    throw;
  }
  ARow->SetData(AColumn, data, length);
}

uint32_t TQXPhysSQLiteCommand::InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow*, uint32_t ARowsetSize) {
  if (!FStmt) return 0;
  BeginRun();
  if (FMetaInfoKind != MK::mkNone && FMetaInfoKind != MK::mkTables) return FetchMetaRows(ATable, ARowsetSize);
  const bool tables = FMetaInfoKind == MK::mkTables;
  TQXDatSColumnList* columns = ATable->GetColumns();
  std::vector<TFetchTarget>& targets = FFetchTargets;
  targets.clear();
  const TQXDatSHandleMode mode = ATable->GetDataHandleMode();
  const bool fetching = mode == TQXDatSHandleMode::lmFetching || mode == TQXDatSHandleMode::lmHavyFetching ||
                        mode == TQXDatSHandleMode::lmRefreshing;
  for (int i = tables ? 1 : 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* column = columns->GetItemsI(i);
    const int id = column->GetSourceID();
    if (id < 1 || id > static_cast<int>(FColInfos.size())) continue;
    const TQXSQLiteVarInfoRec& info = FColInfos[static_cast<size_t>(id - 1)];
    if (!info.FVar) continue;
    const TQXDataType dest = tables ? column->GetDataType() : info.FDestDataType;
    // A value the general read would convert (another type than the engine's, a range to check)
    // is never read the lean way; a whole number for a 32-bit column is, its range checked there.
    const bool plain = !tables && (dest == info.FOutDataType || SharesRawForm(info.FOutDataType, dest) ||
                                   (info.FOutDataType == TQXDataType::dtInt64 && dest == TQXDataType::dtInt32));
    // The lean way writes as a loading table takes values: with no checks.
    const TLeanRead lean = plain && fetching ? LeanRead(info.FOutSQLDataType, dest) : TLeanRead::lrNone;
    targets.push_back({i, &info, dest, lean, {}});
  }
  TQXDatSTableRowList* rows = ATable->GetRows();
  // A full fetch appends without notices: the table drops them until its load ends.
  const bool heavy = mode == TQXDatSHandleMode::lmHavyFetching;
  uint32_t n = 0;
  for (; n < ARowsetSize && FStmt->Fetch(); ++n) {
    // A row that fails to take its values goes again; the table keeps the rows before it.
    std::unique_ptr<TQXDatSRow> row(ATable->NewRow(false));
    if (n == 0) {
      // The first row made the layout: the places of the values read the lean way.
      for (TFetchTarget& target : targets) {
        // An inline text has no such place: it is stored by its column.
        if (target.Lean == TLeanRead::lrBlob || target.Lean == TLeanRead::lrText ||
            target.Lean == TLeanRead::lrWideText)
          columns->GetFetchBlockPlace(target.Column, target.Place);
        else if (target.Lean != TLeanRead::lrNone)
          columns->GetFetchPlace(target.Column, target.Place);
      }
    }
    if (tables) row->SetData(0, Variant(rows->GetCount() + 1));
    uint8_t* buffer = row->GetFetchBuffer();
    for (const TFetchTarget& target : targets)
      if (!StoreLean(row.get(), buffer, target))
        StoreValue(row.get(), target.Column, *target.Info, target.DestType);
    if (heavy)
      rows->AddFetched(row.get());
    else
      rows->Add(row.get());
    row.release();
  }
  return n;
}

uint32_t TQXPhysSQLiteCommand::FetchMetaRows(TQXDatSTable* ATable, uint32_t ARowsetSize) {
  TQXSQLiteMetaRowContext context;
  context.Kind = FMetaInfoKind;
  context.Catalog = FMetaName.FCatalog;
  context.BaseObject = FMetaName.FBaseObject;
  context.Object = FMetaName.FObject;
  context.Wildcard = FWildcard;
  context.Options = FOptions.Get();
  context.StringFormat = GetSQLiteConnection()->GetStringFormat();
  // Engine rows that make no metadata row are read past: a short rowset would end the fetch.
  uint32_t added = 0;
  while (added < ARowsetSize && FStmt->Fetch()) {
    context.RowsBefore = FRecordsFetched + added;
    if (QXSQLiteAddMetaRow(context, *FStmt, ATable)) ++added;
  }
  return added;
}

}  // namespace Quonix
