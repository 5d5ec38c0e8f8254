// The MySQL transaction and command: transaction statements and session settings, statements
// with their parameters written in as literals, array executions of prepared statements and
// multi-row INSERTs under the packet limit, stored and used results (a SELECT's as the binary
// rows of its prepared statement), result sets one after another, output parameters of
// procedure calls, and fetching rows into local tables.
#include <algorithm>

#include "RtlBcd.h"
#include "RtlNumber.h"
#include "RtlVarCustom.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysCmdPreprocessor.h"
#include "uQXPhysMySQL.h"

namespace Quonix {

namespace {

using CK = TQXPhysCommandKind;
using MK = TQXPhysMetaInfoKind;
using DT = TQXDataType;

// Server versions: KILL QUERY from 5.0.
constexpr int64_t CVersion500 = 500000000;
// The statement grows in steps of at least this many bytes.
constexpr size_t CGrowStep = 1024;
// What a statement needs beside its text in the server's packet.
constexpr uint64_t CPacketHeader = 64;

bool IsStoredProcKind(CK AKind) {
  return AKind == CK::skStoredProc || AKind == CK::skStoredProcWithCrs || AKind == CK::skStoredProcNoCrs;
}

// Texts and byte strings read from the parameter's own value rather than copied out.
bool IsRawType(DT AType) {
  switch (AType) {
    case DT::dtAnsiString: case DT::dtWideString: case DT::dtMemo: case DT::dtWideMemo: case DT::dtXML:
    case DT::dtHMemo: case DT::dtWideHMemo: case DT::dtByteString: case DT::dtBlob: case DT::dtHBlob:
      return true;
    default:
      return false;
  }
}

// AText split at each ";" outside quoted text and names (a backslash escapes the next character
// inside quotes): the alternatives of a metadata query. Quotes stay as they are.
std::vector<String> SplitStatements(const String& AText) {
  std::vector<String> result;
  String current;
  char16_t quote = 0;
  for (size_t i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    if (quote) {
      current += c;
      if (c == u'\\' && quote != u'`' && i + 1 < AText.size())
        current += AText[++i];
      else if (c == quote)
        quote = 0;
    } else if (c == u';') {
      if (!Trim(current).empty()) result.push_back(Trim(current));
      current.clear();
    } else {
      if (c == u'\'' || c == u'"' || c == u'`') quote = c;
      current += c;
    }
  }
  if (!Trim(current).empty()) result.push_back(Trim(current));
  return result;
}

// The first item of AError gets the row index ARow in place: the server's own fields (error
// number, SQLSTATE) stay.
void SetRowIndex(EQXDBEngineException& AError, int ARow) {
  if (AError.GetErrorCount() > 0) AError.GetErrors(0)->SetRowIndex(ARow);
}

// The server's error of a statement that KILL QUERY ended.
constexpr int CQueryInterrupted = 1317;

// The server's text of a number, read with "." whatever the thread's format settings say.
TFormatSettings ServerNumberFormat() {
  TFormatSettings fs;
  fs.DecimalSeparator = u'.';
  fs.ThousandSeparator = u'\0';
  return fs;
}

bool ServerTextToFloat(const String& AText, double& AValue) {
  return TryStrToFloat(Trim(AText), AValue, ServerNumberFormat());
}

bool ServerTextToBcd(const String& AText, TBcd& AValue) { return TryStrToBcd(Trim(AText), AValue, u'.'); }

}  // namespace

// =============================================================================================
// Transaction

TQXPhysMySQLConnection* TQXPhysMySQLTransaction::GetMySQLConnection() const {
  return static_cast<TQXPhysMySQLConnection*>(FConnectionObj);
}

void TQXPhysMySQLTransaction::ReleaseCommands() { DisconnectCommands(nullptr, TQXPhysDisconnectMode::dmRelease); }

void TQXPhysMySQLTransaction::InternalStartTransaction(uint32_t) {
  ReleaseCommands();
  GetMySQLConnection()->ExecuteDirect(u"BEGIN");
}

void TQXPhysMySQLTransaction::Finish(uint32_t AID, const char16_t* ASQL) {
  ReleaseCommands();
  GetMySQLConnection()->ExecuteDirect(ASQL);
  if (GetRetaining()) InternalStartTransaction(AID);
}

void TQXPhysMySQLTransaction::InternalCommit(uint32_t AID) { Finish(AID, u"COMMIT"); }

void TQXPhysMySQLTransaction::InternalRollback(uint32_t AID) { Finish(AID, u"ROLLBACK"); }

void TQXPhysMySQLTransaction::InternalChanged() {
  TQXTxOptions* options = GetOptions();
  const TQXTxValues changed = options->GetChanged();
  TQXPhysMySQLConnection* connection = GetMySQLConnection();
  if (changed.Contains(TQXTxValue::xoAutoCommit))
    connection->ExecuteDirect(String(u"SET AUTOCOMMIT = ") + (GetCLIAutoCommit() ? u"1" : u"0"));
  if (changed.Contains(TQXTxValue::xoIsolation)) {
    const char16_t* level = nullptr;
    switch (options->GetIsolation()) {
      case TQXTxIsolation::xiDirtyRead: level = u"READ UNCOMMITTED"; break;
      case TQXTxIsolation::xiReadCommitted: level = u"READ COMMITTED"; break;
      case TQXTxIsolation::xiRepeatableRead:
      case TQXTxIsolation::xiSnapshot: level = u"REPEATABLE READ"; break;
      case TQXTxIsolation::xiSerializible: level = u"SERIALIZABLE"; break;
      default: break;
    }
    if (level) connection->ExecuteDirect(String(u"SET SESSION TRANSACTION ISOLATION LEVEL ") + level);
  }
}

void TQXPhysMySQLTransaction::InternalAllocHandle() {
  TQXTxOptions* options = GetOptions();
  TQXTxValues changed = options->GetChanged();
  changed.Include(TQXTxValue::xoIsolation);
  options->SetChanged(changed);
}

void TQXPhysMySQLTransaction::InternalNotify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand) {
  if (ANotification == TQXPhysTxNotification::cpBeforeCmdExecute) {
    const CK kind = ACommand->GetCommandKind();
    TMySQLSession* session = GetMySQLConnection()->GetSession();
    if (kind == CK::skCommit || kind == CK::skRollback || (session && session->GetHasMoreResults()))
      ReleaseCommands();
    else
      // A used result of another command holds the session until it is freed: the statement
      // would find it out of step.
      DisconnectCommands(
          [](TObject* ACliObj) {
            auto* result = dynamic_cast<TMySQLResult*>(ACliObj);
            return result && result->GetUsed();
          },
          TQXPhysDisconnectMode::dmRelease);
  }
  TQXPhysTransaction::InternalNotify(ANotification, ACommand);
}

// =============================================================================================
// Command: set-up, prepare, unprepare

TQXPhysMySQLCommand::TQXPhysMySQLCommand(TQXPhysMySQLConnection* AConnection) : TQXPhysCommand(AConnection) {}

TQXPhysMySQLCommand::~TQXPhysMySQLCommand() { DropPrepared(); }

TQXPhysMySQLConnection* TQXPhysMySQLCommand::GetMySQLConnection() const {
  return static_cast<TQXPhysMySQLConnection*>(FConnectionObj);
}

TMySQLSession* TQXPhysMySQLCommand::Session() const { return GetMySQLConnection()->GetSession(); }

void TQXPhysMySQLCommand::UpdateContext() {
  TQXPhysMySQLConnection* connection = GetMySQLConnection();
  FCtx.SetSession(connection->GetSession());
  FCtx.OwningObj = this;
  // Over a shared handle only the connection knows the server's version.
  FCtx.ServerVersion = connection->GetServerVersion();
  FCtx.TinyIntFormat = connection->GetTinyIntFormat();
  FCtx.SetFormat(*FOptions->GetFormatOptions());
}

void TQXPhysMySQLCommand::InternalPrepare() {
  FMetaInfoSQLs.clear();
  FMarkers.clear();
  FRowStart = FRowEnd = 0;
  UpdateContext();
  if (FMetaInfoKind != MK::mkNone) {
    FMetaName = TQXPhysParsedName();
    GetSelectMetaInfoParams(FMetaName);
    const TQXPhysParsedName& name = FMetaName;
    // The table of these kinds: the object, or the base object for the kinds of its parts.
    if (FMetaInfoKind >= MK::mkTableFields && FMetaInfoKind <= MK::mkForeignKeyFields) {
      const bool parts = FMetaInfoKind == MK::mkIndexFields || FMetaInfoKind == MK::mkPrimaryKeyFields ||
                         FMetaInfoKind == MK::mkForeignKeyFields;
      // The server's one-row pseudo table has no columns, keys or indexes to ask about.
      if (SameText(parts ? name.FBaseObject : name.FObject, u"dual")) return;
    }
    GenerateSelectMetaInfo(name);
    FMetaInfoSQLs = SplitStatements(FDbCommandText);
    return;
  }
  if (IsStoredProcKind(FCommandKind)) {
    TQXPhysParsedName name;
    IPtr<IQXPhysConnectionMetadata> meta;
    FConnection->CreateMetadata(meta);
    meta->DecodeObjName(Trim(FCommandText), name, this, {});
    FDbCommandText.clear();
    // Parameters the application gave are kept; only a call without any asks the server's
    // metadata for them.
    if (FetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta) && FParams->GetCount() == 0)
      GenerateStoredProcParams(name, 0);
    if (FDbCommandText.empty()) GenerateStoredProcCall(name, FCommandKind);
  }
  {
    // The limit is appended to the statement: the markers before it keep their places.
    const String unlimited = FDbCommandText;
    const TQXPhysParamMarkers markers = FSQLParamMarkers;
    GenerateLimitSelect();
    if (FSQLParamMarkers.empty() && StringView(FDbCommandText).starts_with(unlimited)) FSQLParamMarkers = markers;
  }
  GenerateParamMarkers();
  FindMarkers();
  if ((FCommandKind == CK::skInsert || FCommandKind == CK::skMerge) && FSQLValuesPos > 0 &&
      FSQLValuesPosEnd > FSQLValuesPos && static_cast<size_t>(FSQLValuesPosEnd) <= FDbCommandText.size()) {
    FRowStart = static_cast<size_t>(FSQLValuesPos) - 1 + 6;
    FRowEnd = static_cast<size_t>(FSQLValuesPosEnd);
  }
}

void TQXPhysMySQLCommand::InternalUnprepare() {
  CloseResults(true, -1);
  DropPrepared();
  FMetaInfoSQLs.clear();
  FMarkers.clear();
}

// =============================================================================================
// Statements and their literals

void TQXPhysMySQLCommand::FindMarkers() {
  FMarkers.clear();
  if (IsStoredProcKind(FCommandKind)) {
    for (size_t i = 0; i < FDbCommandText.size(); ++i)
      if (FDbCommandText[i] == u'?') FMarkers.push_back(i);
    return;
  }
  // The dialect's markers are "?" of one character.
  for (const TQXPhysParamMarker& marker : FSQLParamMarkers) FMarkers.push_back(static_cast<size_t>(marker.Pos) - 1);
}

bool TQXPhysMySQLCommand::IsBatchInsert() const {
  if (FRowEnd <= FRowStart || FMarkers.size() != FSQLParamMarkers.size()) return false;
  return std::all_of(FMarkers.begin(), FMarkers.end(),
                     [this](size_t APos) { return APos >= FRowStart && APos < FRowEnd; });
}

TQXParam* TQXPhysMySQLCommand::NextMarkerParam(int& AListIndex) {
  TStrings* names = FParams->GetMarkers();
  const int from = AListIndex;
  if (from >= 0 && static_cast<size_t>(from) < FMarkerParams.size() && FMarkerParams[static_cast<size_t>(from)].Known) {
    AListIndex = FMarkerParams[static_cast<size_t>(from)].Next;
    return FMarkerParams[static_cast<size_t>(from)].Param;
  }
  const bool byName = FParams->GetBindMode() == TQXParamBindMode::pbByName;
  TQXParam* found = nullptr;
  while (AListIndex < names->GetCount()) {
    const int i = AListIndex++;
    TQXParam* param = byName ? FParams->FindParam(names->GetStrings(i)) : FParams->FindParam(i + 1);
    if (!param) break;
    const TParamType type = param->GetParamType();
    if (type != TParamType::ptOutput && type != TParamType::ptResult) {
      found = param;
      break;
    }
  }
  if (from >= 0) {
    if (FMarkerParams.size() <= static_cast<size_t>(from)) FMarkerParams.resize(static_cast<size_t>(from) + 1);
    FMarkerParams[static_cast<size_t>(from)] = {true, found, AListIndex};
  }
  return found;
}

const TQXPhysMySQLCommand::TLiteralType& TQXPhysMySQLCommand::LiteralType(TQXParam* AParam) {
  for (const TLiteralType& known : FLiteralTypes)
    if (known.Param == AParam) return known;
  if (AParam->GetDataType() == TFieldType::ftUnknown) ParTypeUnknownError(AParam);
  TLiteralType type{AParam, DT::dtUnknown, DT::dtUnknown};
  TFieldType destFieldType;
  uint32_t size;
  int32_t prec, scale;
  FOptions->GetFormatOptions()->ResolveFieldType(
      AParam->GetName(), AParam->GetDataType(), AParam->GetQXDataType(),
      static_cast<uint32_t>(std::max(AParam->GetSize(), 0)), AParam->GetPrecision(), AParam->GetNumericScale(),
      destFieldType, size, prec, scale, type.Source, type.Dest, false);
  FLiteralTypes.push_back(type);
  return FLiteralTypes.back();
}

bool TQXPhysMySQLCommand::ParamValue(TQXParam* AParam, const TLiteralType& AType, int ARow, void*& AData,
                                     uint32_t& ALength) {
  if (AParam->GetIsNulls(ARow)) return false;
  GetParamBytes(AParam, ARow, IsRawType(AType.Source), AData, ALength);
  if (AType.Dest != AType.Source) {
    void* dest = nullptr;
    FOptions->GetFormatOptions()->ConvertRawData(AType.Source, AType.Dest, AData, ALength, dest, 0, ALength);
    AData = dest;
  }
  return true;
}

void TQXPhysMySQLCommand::AppendLiteral(RawByteString& AOut, TQXParam* AParam, int ARow) {
  const TLiteralType& type = LiteralType(AParam);
  void* data;
  uint32_t length;
  if (!ParamValue(AParam, type, ARow, data, length)) {
    AOut += "NULL";
    return;
  }
  if (!QXMySQLParamValueToSQL(FCtx, data, length, type.Dest, FLiteral)) ParTypeMapError(AParam);
  AOut += FLiteral;
}

void TQXPhysMySQLCommand::AppendExpanded(RawByteString& AOut, StringView AText, const std::vector<size_t>& AMarkers,
                                         size_t AFrom, size_t ATo, size_t& AMarker, int& AListIndex, int ARow) {
  TQXEncoder& encoder = Session()->GetEncoder();
  // Text between markers: ASCII as it is in every character set the session may use, the rest
  // through the session's encoder.
  auto append = [&AOut, &encoder](StringView APart) {
    if (AOut.size() + APart.size() > AOut.capacity())
      AOut.reserve(std::max(AOut.capacity() * 2, AOut.size() + APart.size() + CGrowStep));
    if (std::all_of(APart.begin(), APart.end(), [](char16_t c) { return c < 0x80; }))
      for (const char16_t c : APart) AOut += static_cast<char>(c);
    else
      AOut += encoder.Encode(APart);
  };
  size_t at = AFrom;
  for (; AMarker < AMarkers.size() && AMarkers[AMarker] < ATo; ++AMarker) {
    const size_t pos = AMarkers[AMarker];
    append(AText.substr(at, pos - at));
    TQXParam* param = NextMarkerParam(AListIndex);
    // A marker no parameter takes stays as written.
    if (param)
      AppendLiteral(AOut, param, ARow);
    else
      AOut += '?';
    at = pos + 1;
  }
  append(AText.substr(at, ATo - at));
}

RawByteString TQXPhysMySQLCommand::Expand(int ATimes, int AOffset, std::vector<TRowBytes>* ARows) {
  // The parameters and their types are resolved once per statement.
  FLiteralTypes.clear();
  FMarkerParams.clear();
  RawByteString out;
  size_t marker = 0;
  int list = 0;
  const int rows = ATimes - AOffset;
  if (rows <= 1 || !IsBatchInsert()) {
    AppendExpanded(out, FDbCommandText, FMarkers, 0, FDbCommandText.size(), marker, list, AOffset);
    return out;
  }
  // The VALUES row once per array row, its markers "?" again, where they are noted.
  std::vector<size_t> markers;
  markers.reserve(FMarkers.size() * static_cast<size_t>(rows));
  const String text = QXRepeatValuesRow(FDbCommandText, FSQLValuesPos, FSQLValuesPosEnd, FSQLParamMarkers, rows,
                                        [&markers](String& AText, int, const TQXPhysParamMarker&) {
                                          markers.push_back(AText.size());
                                          AText += u'?';
                                        });
  const size_t rowLength = FRowEnd - FRowStart;
  AppendExpanded(out, text, markers, 0, FRowStart, marker, list, AOffset);
  for (int row = 0; row < rows; ++row) {
    if (row > 0) out += ',';
    const size_t from = FRowStart + static_cast<size_t>(row) * (rowLength + 1);
    const size_t begin = out.size();
    // Each row's markers take the parameters from the first again, at the row's array index.
    list = 0;
    AppendExpanded(out, text, markers, from, from + rowLength, marker, list, AOffset + row);
    if (ARows) ARows->push_back({begin, out.size()});
  }
  const size_t tail = FRowStart + static_cast<size_t>(rows) * (rowLength + 1) - 1;
  AppendExpanded(out, text, markers, tail, text.size(), marker, list, AOffset);
  return out;
}

RawByteString TQXPhysMySQLCommand::ExpandParams(int ATimes, int AOffset) { return Expand(ATimes, AOffset, nullptr); }

// =============================================================================================
// Results

bool TQXPhysMySQLCommand::IsUseResultMode() {
  switch (GetMySQLConnection()->GetResultMode()) {
    case TQXPhysMySQLResultMode::hrUse: return true;
    case TQXPhysMySQLResultMode::hrStore: return false;
    default: {
      const TQXFetchMode mode = FetchOptions()->GetMode();
      return mode != TQXFetchMode::fmAll && mode != TQXFetchMode::fmExactRecsMax;
    }
  }
}

bool TQXPhysMySQLCommand::PreparedIsLive() const {
  const TMySQLSession* session = Session();
  return FPrepared && session && session->GetSerial() == FPrepared->GetSessionSerial();
}

void TQXPhysMySQLCommand::DropPrepared() {
  FStmt = nullptr;
  FPreparedText.clear();
  if (!FPrepared) return;
  if (PreparedIsLive()) {
    // Closing it writes to the session.
    TLockGuard guard(GetMySQLConnection()->GetSessionLock());
    FPrepared.reset();
    return;
  }
  FPrepared->Orphan();
  FPrepared.reset();
}

void TQXPhysMySQLCommand::FreeCursor() {
  FCursor.reset();
  if (FStmt) {
    // The statement stays prepared, unless its session is gone or its result would not go.
    FStmt = nullptr;
    if (!PreparedIsLive() || !FPrepared->FreeResult()) DropPrepared();
  }
  FColInfos.clear();
}

void TQXPhysMySQLCommand::DescribeCursor() {
  FColInfos.clear();
  if (!FCursor) return;
  const TQXFormatOptions* map = FMetaInfoKind == MK::mkNone ? FOptions->GetFormatOptions() : nullptr;
  const unsigned count = FCursor->GetFieldCount();
  FColInfos.resize(count);
  for (unsigned i = 0; i < count; ++i) {
    QXMySQLDescribeColumn(FCtx, *FCursor, i, map, FColInfos[i]);
    TMySQLFieldInfo info;
    FCursor->GetFields(i)->GetInfo(info);
    if (info.Flags & PRI_KEY_FLAG) FColInfos[i].FForceAddOpts.Include(TQXDataOption::coInKey);
  }
}

void TQXPhysMySQLCommand::OpenResult() {
  TMySQLSession* session = Session();
  const bool use = IsUseResultMode();
  do {
    FreeCursor();
    FCursor = use ? session->UseResult() : session->StoreResult();
  } while (!FCursor && session->GetHasMoreResults() && session->NextResult());
  DescribeCursor();
}

bool TQXPhysMySQLCommand::OpenPrepared(const RawByteString& AStatement) {
  TMySQLSession* session = Session();
  const bool select =
      FCommandKind == CK::skSelect || FCommandKind == CK::skSelectForLock || FCommandKind == CK::skSelectForUnLock;
  if (!FBinaryResults || !select || FMetaInfoKind != MK::mkNone || !session->GetLib()->HasStatements()) return false;
  if (!PreparedIsLive() || FPreparedText != AStatement) {
    DropPrepared();
    auto stmt = std::make_unique<TMySQLStatement>(session);
    if (!stmt->Prepare(AStatement) || stmt->GetParamCount() != 0) return false;
    FPrepared = std::move(stmt);
    FPreparedText = AStatement;
  }
  const bool use = IsUseResultMode();
  std::unique_ptr<TMySQLResult> meta = FPrepared->ResultMetadata(use);
  if (!meta) return false;
  FreeCursor();
  GetMySQLConnection()->UpdateServerOutput();
  FPrepared->Execute(!use, this);
  FCursor = std::move(meta);
  FStmt = FPrepared.get();
  DescribeCursor();
  FBinaryRow.Bind(*FStmt, *FCursor, FColInfos);
  return true;
}

void TQXPhysMySQLCommand::FinishResults(int ARow) {
  // An executed statement may still return rows (a SELECT, a procedure's result sets): the
  // session takes no other statement before they are read.
  OpenResult();
  ReadOutParams(ARow);
  CloseResults(true, ARow);
}

void TQXPhysMySQLCommand::CloseResults(bool AAll, int ARow) {
  TMySQLSession* session = Session();
  if (session && (AAll || !FNextRecordSet)) {
    // A used result must be read to its end or freed before the next result can come.
    FreeCursor();
    while (session->GetHasMoreResults() && session->NextResult()) {
      OpenResult();
      if (FMetaInfoKind == MK::mkNone) ReadOutParams(ARow);
    }
  }
  FreeCursor();
}

void TQXPhysMySQLCommand::ReadOutParams(int ARow) {
  if (!IsStoredProcKind(FCommandKind) || !FCursor || Session()->GetHasMoreResults()) return;
  if (ARow < 0) ARow = 0;
  // The row read into a local table of the result's columns: every value in its column's type,
  // converted from the server's text as the fetch converts it.
  TQXDatSTable table;
  TQXDatSColumnList* columns = table.GetColumns();
  for (const TQXPhysDataColumnInfo& info : FColInfos) {
    TQXDatSColumn* column = columns->Add(info.FSourceName, info.FType);
    column->SetSourceID(info.FSourceID);
    column->SetSourceDataType(info.FSourceType);
    if (info.FLen > 0) column->SetSize(static_cast<uint32_t>(info.FLen));
    column->SetPrecision(info.FPrec);
    column->SetScale(info.FScale);
    column->SetAttributes(info.FAttrs);
  }
  PrepareFetch(&table);
  if (AppendFetchedRows(&table, 1, [this] { return FCursor->Fetch(); }, [this](TQXDatSRow* ARow) { FetchRow(ARow); })) {
    TQXDatSRow* row = table.GetRows()->GetItemsI(0);
    for (int i = 0; i < columns->GetCount(); ++i) {
      TQXParam* param = FParams->FindParam(columns->GetItemsI(i)->GetName());
      if (!param) continue;
      const TParamType type = param->GetParamType();
      if (type != TParamType::ptOutput && type != TParamType::ptInputOutput && type != TParamType::ptResult)
        continue;
      const int index = param->GetArraySize() > 1 ? ARow : -1;
      Variant value = row->GetData(i);
      if (value.IsNull()) {
        param->Clear(index);
        continue;
      }
      const bool text = VarIsStr(value);
      switch (param->GetDataType()) {
        case TFieldType::ftBoolean: {
          const String upper = UpperCase(Trim(VarToStr(value)));
          param->SetAsBooleans(index, upper == u"1" || upper == u"TRUE");
          break;
        }
        case TFieldType::ftFloat:
        case TFieldType::ftExtended:
        case TFieldType::ftSingle: {
          // A number the server sent as text is read with its own ".", not the thread's separator.
          double number;
          if (text && ServerTextToFloat(VarToStr(value), number)) value = Variant(number);
          param->SetAsVariants(index, value);
          break;
        }
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftFMTBcd: {
          TBcd bcd;
          if (text && ServerTextToBcd(VarToStr(value), bcd)) value = VarFMTBcdCreate(bcd);
          param->SetAsVariants(index, value);
          break;
        }
        default: param->SetAsVariants(index, value); break;
      }
    }
  }
  OpenResult();
}

// =============================================================================================
// Open, next result set, close, execute, abort

void TQXPhysMySQLCommand::Send(const RawByteString& AStatement, int& ACount) {
  TQXPhysMySQLConnection* connection = GetMySQLConnection();
  TMySQLSession* session = Session();
  connection->UpdateServerOutput();
  session->Query(AStatement, this);
  const uint64_t rows = session->GetAffectedRows();
  // After a statement with a result set, or a failed one, the client says (uint64_t)-1.
  if (rows != static_cast<uint64_t>(-1)) ACount += static_cast<int>(rows);
}

void TQXPhysMySQLCommand::CheckAborted(EMySQLNativeException& AError) {
  // The statement our abort ended: the command was aborted, whatever the server calls it.
  if (FState == TQXPhysCommandState::csAborting && AError.GetErrorCount() > 0 &&
      AError.GetErrors(0)->GetErrorCode() == CQueryInterrupted)
    AError.GetErrors(0)->SetKind(TQXCommandExceptionKind::ekCmdAborted);
}

bool TQXPhysMySQLCommand::InternalOpen() {
  if (FCursor) return true;
  FExecuted = false;
  const bool meta = FMetaInfoKind != MK::mkNone;
  if (meta && FMetaInfoSQLs.empty()) return false;
  UpdateContext();
  FMetaRowsRead = 0;
  FMetaIndexName.clear();
  TQXPhysMySQLConnection* connection = GetMySQLConnection();
  TMySQLSession* session = Session();
  for (size_t alternative = 0;; ++alternative) {
    const RawByteString statement =
        meta ? session->GetEncoder().Encode(FMetaInfoSQLs[alternative]) : ExpandParams(1, 0);
    try {
      TLockGuard guard(connection->GetSessionLock());
      if (!meta && OpenPrepared(statement)) break;
      connection->UpdateServerOutput();
      session->Query(statement, this);
      OpenResult();
      if (!meta) ReadOutParams(-1);
      break;
    } catch (EMySQLNativeException& e) {
      CheckAborted(e);
      if (!meta) throw;
      if (alternative + 1 < FMetaInfoSQLs.size()) continue;
      if (e.GetErrorCount() > 0 && e.GetErrors(0)->GetKind() == TQXCommandExceptionKind::ekObjNotExists) return false;
      throw;
    }
  }
  return FCursor != nullptr;
}

bool TQXPhysMySQLCommand::InternalNextRecordSet() {
  // Asked for the next result set before the statement ran: its first one. After an execution
  // there is none: running the statement again would repeat what it did (an INSERT twice).
  if (GetRecordSetIndex() < 0 && !FCursor) return FExecuted ? false : InternalOpen();
  TQXPhysMySQLConnection* connection = GetMySQLConnection();
  TLockGuard guard(connection->GetSessionLock());
  InternalClose();
  TMySQLSession* session = Session();
  if (session->GetHasMoreResults() && session->NextResult()) {
    OpenResult();
    if (FMetaInfoKind == MK::mkNone) ReadOutParams(-1);
  }
  return FCursor != nullptr;
}

void TQXPhysMySQLCommand::InternalClose() { CloseResults(false, -1); }

void TQXPhysMySQLCommand::InternalExecute(int ATimes, int AOffset, int& ACount) {
  ACount = 0;
  FExecuted = true;
  UpdateContext();
  const int ran = ATimes - AOffset > 1 ? ExecuteArray(ATimes, AOffset, ACount) : 0;
  const int from = AOffset + ran;
  if (from >= ATimes) return;
  try {
    if (ATimes - from > 1 && IsBatchInsert()) {
      ExecuteBatchInsert(ATimes, from, ACount);
      return;
    }
    // Any other statement runs once per array row; ACount keeps the rows changed before a
    // failure, FRowsRunBeforeFailure the rows run.
    const int end = std::max(ATimes, from + 1);
    for (int row = from; row < end; ++row) {
      FRowsRunBeforeFailure = row - from;
      ExecuteRow(row, ACount);
    }
  } catch (EQXDBEngineException&) {
    if (FRowsRunBeforeFailure >= 0) FRowsRunBeforeFailure += ran;
    throw;
  }
}

void TQXPhysMySQLCommand::ExecuteRow(int ARow, int& ACount) {
  const RawByteString statement = ExpandParams(ARow + 1, ARow);
  TLockGuard guard(GetMySQLConnection()->GetSessionLock());
  try {
    Send(statement, ACount);
  } catch (EMySQLNativeException& e) {
    CheckAborted(e);
    SetRowIndex(e, ARow);
    throw;
  }
  FinishResults(ARow);
}

void TQXPhysMySQLCommand::ExecuteBatchInsert(int ATimes, int AOffset, int& ACount) {
  TQXPhysMySQLConnection* connection = GetMySQLConnection();
  const uint64_t limit = connection->GetMaxStatementSize();
  const uint64_t room = limit > CPacketHeader ? limit - CPacketHeader : limit;
  std::vector<TRowBytes> rows;
  const RawByteString all = Expand(ATimes, AOffset, &rows);
  const size_t rowCount = rows.size();
  const size_t head = rows.front().Begin, tail = all.size() - rows.back().End;
  RawByteString statement;
  for (size_t first = 0; first < rowCount;) {
    // Rows while the statement stays within the limit; the first row always goes, even alone
    // beyond it: the server says what it thinks of it.
    size_t last = first;
    while (last + 1 < rowCount && head + (rows[last + 1].End - rows[first].Begin) + tail <= room) ++last;
    const bool whole = first == 0 && last + 1 == rowCount;
    if (!whole) {
      statement.assign(all, 0, head);
      statement.append(all, rows[first].Begin, rows[last].End - rows[first].Begin);
      statement.append(all, rows.back().End, tail);
    }
    const int offset = AOffset + static_cast<int>(first);
    const int count = static_cast<int>(last - first + 1);
    if (GetTracing())
      Trace(TQXMoniEventKind::ekCmdExecute, TQXMoniEventStep::esProgress, u"Multi-row INSERT",
            {u"Offset", offset, u"Rows", count});
    TLockGuard guard(connection->GetSessionLock());
    try {
      Send(whole ? all : statement, ACount);
    } catch (EMySQLNativeException& e) {
      CheckAborted(e);
      if (count == 1) SetRowIndex(e, offset);
      FRowsRunBeforeFailure = offset - AOffset;
      throw;
    }
    FinishResults(offset);
    first = last + 1;
  }
}

bool TQXPhysMySQLCommand::FillParamArrays(int ATimes, int AOffset) {
  FLiteralTypes.clear();
  FMarkerParams.clear();
  const size_t markers = FMarkers.size();
  FParamArrays.Start(markers, static_cast<size_t>(ATimes - AOffset));
  std::vector<TLiteralType> types;
  types.reserve(markers);
  int list = 0;
  for (size_t i = 0; i < markers; ++i) {
    TQXParam* param = NextMarkerParam(list);
    if (!param) return false;
    types.push_back(LiteralType(param));
    if (!FParamArrays.SetColumnType(FCtx, i, types[i].Dest)) return false;
  }
  // A text or blob in its own type is the parameter's own bytes, which stay until the end.
  std::vector<char> kept(markers);
  for (size_t i = 0; i < markers; ++i) kept[i] = types[i].Dest == types[i].Source && IsRawType(types[i].Source);
  for (int row = AOffset; row < ATimes; ++row)
    for (size_t i = 0; i < markers; ++i) {
      void* data;
      uint32_t length;
      if (ParamValue(types[i].Param, types[i], row, data, length) &&
          !FParamArrays.SetValue(FCtx, i, static_cast<size_t>(row - AOffset), data, length, kept[i] != 0))
        return false;
    }
  return true;
}

int TQXPhysMySQLCommand::ExecuteArray(int ATimes, int AOffset, int& ACount) {
  // Only an INSERT of one VALUES row: the server runs it as one statement over every array row,
  // which a failing row undoes as a whole. The rows of an UPDATE or DELETE array run as
  // statements of their own, and those before a failing one stay without the server saying how
  // many: such arrays run row by row.
  TMySQLSession* session = Session();
  if (!FArrayBinding || !IsBatchInsert() || FMetaInfoKind != MK::mkNone || FMarkers.empty() ||
      !session->GetLib()->HasParamBinding() || !session->GetBulkOperations() ||
      session->GetCharacterSetName() != "utf8mb4" || !FillParamArrays(ATimes, AOffset))
    return 0;
  TQXPhysMySQLConnection* connection = GetMySQLConnection();
  const uint64_t limit = connection->GetMaxStatementSize();
  const RawByteString text = session->GetEncoder().Encode(FDbCommandText);
  TLockGuard guard(connection->GetSessionLock());
  if (!PreparedIsLive() || FPreparedText != text) {
    DropPrepared();
    auto prepared = std::make_unique<TMySQLStatement>(session);
    if (!prepared->Prepare(text) || prepared->GetParamCount() != FMarkers.size() || prepared->ResultMetadata(false) ||
        !prepared->SetArraySize(1, false))
      return 0;
    FPrepared = std::move(prepared);
    FPreparedText = text;
    FPreparedMakesKeys = true;
  }
  TMySQLStatement& stmt = *FPrepared;
  // The request's head: the command, the statement, its flags and a type for each marker.
  const uint64_t head = CPacketHeader + 2 * FMarkers.size();
  const uint64_t room = limit > head ? limit - head : limit;
  const size_t rows = static_cast<size_t>(ATimes - AOffset);
  size_t first = 0;
  while (first < rows) {
    // Rows while the request stays within the limit; the first row always goes. Until the
    // statement is known to make no keys its first request is the first row alone: the server
    // reserves keys for an array's rows in growing blocks and loses those it did not use, so a
    // row that makes a key sends the rest as text, whose rows take consecutive keys.
    const bool probe = first == 0 && FPreparedMakesKeys;
    uint64_t bytes = FParamArrays.RowBytes(first);
    size_t last = first + 1;
    for (; !probe && last < rows; ++last) {
      const size_t more = FParamArrays.RowBytes(last);
      if (bytes + more > room) break;
      bytes += more;
    }
    const int offset = AOffset + static_cast<int>(first);
    const int count = static_cast<int>(last - first);
    stmt.SetArraySize(static_cast<unsigned>(count), true);
    FParamArrays.Bind(stmt, first, last - first);
    if (GetTracing())
      Trace(TQXMoniEventKind::ekCmdExecute, TQXMoniEventStep::esProgress, u"Array execution",
            {u"Offset", offset, u"Rows", count});
    connection->UpdateServerOutput();
    try {
      stmt.Execute(false, this);
    } catch (EMySQLNativeException& e) {
      CheckAborted(e);
      if (count == 1) SetRowIndex(e, offset);
      FRowsRunBeforeFailure = offset - AOffset;
      throw;
    }
    const uint64_t changed = stmt.GetAffectedRows();
    if (changed != static_cast<uint64_t>(-1)) ACount += static_cast<int>(changed);
    first = last;
    if (probe) {
      FPreparedMakesKeys = stmt.GetInsertId() != 0;
      if (FPreparedMakesKeys) break;
    }
  }
  return static_cast<int>(first);
}

void TQXPhysMySQLCommand::InternalAbort() {
  TQXPhysMySQLConnection* connection = GetMySQLConnection();
  if (connection->GetServerVersion() < CVersion500 || !connection->GetSession()) {
    TQXPhysCommand::InternalAbort();
    return;
  }
  connection->GetSession()->KillQuery();
}

// =============================================================================================
// Column descriptions and fetching

bool TQXPhysMySQLCommand::InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) {
  const bool open = OpenBlocked();
  if (open) {
    ATabInfo.FSourceName = GetCommandText();
    // Each result set of the text is a table of its own: a manager finds a later set's table by
    // this identifier.
    ATabInfo.FSourceID = std::max(GetRecordSetIndex(), 0) + 1;
    ATabInfo.FOriginName.clear();
    FColIndex = 0;
  }
  return open;
}

bool TQXPhysMySQLCommand::InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) {
  if (FColIndex >= FColInfos.size()) return false;
  AColInfo = FColInfos[FColIndex++];
  return true;
}

void TQXPhysMySQLCommand::PrepareFetch(TQXDatSTable* ATable) {
  FFetchTargets.clear();
  const TQXDatSHandleMode mode = ATable->GetDataHandleMode();
  // Values go straight into the rows only as a loading table takes them: with no checks.
  const bool straight = FStmt && (mode == TQXDatSHandleMode::lmFetching || mode == TQXDatSHandleMode::lmHavyFetching ||
                                  mode == TQXDatSHandleMode::lmRefreshing);
  TQXDatSColumnList* columns = ATable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* column = columns->GetItemsI(i);
    const int id = column->GetSourceID();
    if (id < 1 || id > static_cast<int>(FColInfos.size()) || !CheckFetchColumn(column->GetDataType())) continue;
    const auto index = static_cast<unsigned>(id - 1);
    const TQXPhysDataColumnInfo& info = FColInfos[index];
    const DT dest = column->GetDataType();
    if (dest != info.FSourceType && !QXIsConversionAllowed(info.FSourceType, dest)) ColTypeMapError(info.FSourceName);
    const TQXMySQLBinaryRow::TStore store =
        straight ? FBinaryRow.StoreKind(FCtx, index, info, dest) : TQXMySQLBinaryRow::TStore::None;
    FFetchTargets.push_back({i, index, dest, store, {}});
  }
}

void TQXPhysMySQLCommand::PlaceFetchTargets(TQXDatSTable* ATable) {
  using S = TQXMySQLBinaryRow::TStore;
  TQXDatSColumnList* columns = ATable->GetColumns();
  for (TFetchTarget& target : FFetchTargets) {
    if (target.Store == S::Bytes || target.Store == S::Ascii)
      columns->GetFetchBlockPlace(target.Column, target.Place);
    else if (target.Store != S::None)
      columns->GetFetchPlace(target.Column, target.Place);
  }
}

void TQXPhysMySQLCommand::FetchRow(TQXDatSRow* ARow) {
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  uint8_t* buffer = FStmt ? ARow->GetFetchBuffer() : nullptr;
  for (const TFetchTarget& target : FFetchTargets) {
    const TQXPhysDataColumnInfo& info = FColInfos[target.Index];
    // The column's own type straight from the binary value or the text, any other through the
    // source type.
    void* data = nullptr;
    uint32_t dataLen = 0;
    bool notNull = true;
    bool known;
    if (FStmt) {
      if (FBinaryRow.IsNull(target.Index) ||
          FBinaryRow.Store(FCtx, target.Store, target.Index, ARow, buffer, target.Place, target.Column))
        continue;
      known = FBinaryRow.GetValue(FCtx, *FStmt, target.Index, info, data, dataLen, notNull);
    } else {
      const char* text;
      unsigned long len;
      if (!FCursor->GetData(target.Index, text, len)) continue;
      known = QXMySQLTextToValue(FCtx, info.FSourceName, text, static_cast<uint32_t>(len), info.FAttrs,
                                 info.FSourceType, data, dataLen, notNull);
    }
    // A source type without conversion.
    if (!known) ColTypeMapError(info.FSourceName);
    if (!notNull) continue;
    if (target.Dest != info.FSourceType) {
      void* converted = nullptr;
      format->ConvertRawData(info.FSourceType, target.Dest, data, dataLen, converted, 0, dataLen);
      data = converted;
    }
    ARow->SetData(target.Column, data, dataLen);
  }
}

uint32_t TQXPhysMySQLCommand::InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow*, uint32_t ARowsetSize) {
  if (!FCursor) return 0;
  if (FMetaInfoKind != MK::mkNone) return FetchMetaRows(ATable, ARowsetSize);
  PrepareFetch(ATable);
  bool placed = false;
  uint32_t n = 0;
  auto fetch = [&] { return FStmt ? FStmt->Fetch() : FCursor->Fetch(FRecordsFetched + ++n); };
  return AppendFetchedRows(ATable, ARowsetSize, fetch, [&](TQXDatSRow* ARow) {
    // The first row made the layout.
    if (!placed) PlaceFetchTargets(ATable);
    placed = true;
    FetchRow(ARow);
  });
}

}  // namespace Quonix
