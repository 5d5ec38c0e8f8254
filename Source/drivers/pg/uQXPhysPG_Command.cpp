// The PostgreSQL command: prepare (metadata queries and stored-routine calls included), parameter
// binding (large objects included), execution of one row, of rows one by one and of multi-row
// INSERTs, output parameters, returned cursors, open and close. Column descriptions and the fetch
// are in uQXPhysPG_CommandRows.cpp, the stored-routine describer in uQXPhysPG_StoredProc.cpp.
#include <algorithm>
#include <climits>
#include <cstring>

#include "RtlFormat.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysPG.h"
#include "uQXPhysPG_Internal.h"

namespace Quonix {

using namespace PgCommand;

namespace {

using T = TQXDataType;
using A = TQXDataAttribute;
using CK = TQXPhysCommandKind;
using MK = TQXPhysMetaInfoKind;

// Servers from which one INSERT takes several VALUES rows.
constexpr int64_t CMultiRowInsertVersion = 801000000;
// The client's transaction status of an idle session.
constexpr int CTxIdle = 0;
// The fetch item of metadata: parameter descriptions, extended column metadata.
constexpr TQXFetchItem CMetaItem = TQXFetchItem::fiMeta;

}  // namespace

TQXPhysPgCommand::TQXPhysPgCommand(TQXPhysPgConnection* AConnection) : TQXPhysCommand(AConnection) {}

TQXPhysPgCommand::~TQXPhysPgCommand() = default;

TQXPhysPgConnection* TQXPhysPgCommand::GetPgConnection() const {
  return static_cast<TQXPhysPgConnection*>(FConnectionObj);
}

TPgConnection* TQXPhysPgCommand::Session() const { return GetPgConnection()->GetPgConnection(); }

// =============================================================================================
// Types

uint32_t TQXPhysPgCommand::DataTypeToOid(T AType) {
  switch (AType) {
    case T::dtBoolean: return COidBool;
    case T::dtSByte: case T::dtInt16: case T::dtByte: case T::dtUInt16: return COidInt2;
    case T::dtInt32: case T::dtUInt32: return COidInt4;
    case T::dtInt64: case T::dtUInt64: return COidInt8;
    case T::dtSingle: return COidFloat4;
    case T::dtDouble: return COidFloat8;
    case T::dtCurrency: return COidMoney;
    case T::dtBCD: case T::dtFmtBCD: return COidNumeric;
    case T::dtDateTime: case T::dtDateTimeStamp: return COidTimestamp;
    case T::dtTime: return COidTime;
    case T::dtDate: return COidDate;
    case T::dtTimeIntervalFull: case T::dtTimeIntervalYM: case T::dtTimeIntervalDS: return COidInterval;
    case T::dtAnsiString: case T::dtWideString: return COidVarchar;
    case T::dtByteString: case T::dtBlob: case T::dtHBFile: return COidBytea;
    case T::dtMemo: case T::dtWideMemo: case T::dtHMemo: case T::dtWideHMemo: return COidText;
    case T::dtXML: return COidXml;
    case T::dtHBlob: return COidOid;
    case T::dtCursorRef: return COidRefcursor;
    case T::dtGUID: return COidUuid;
    default: return COidUnknown;
  }
}

void TQXPhysPgCommand::OidToDataType(uint32_t AOid, int ALen, bool AOidAsBlob, int& AScale, int& APrec, int& ASize,
                                     TQXDataAttributes& AAttrs, T& AType, int AScaleIn, int APrecIn) {
  AScale = 0;
  APrec = 0;
  ASize = 0;
  AAttrs.Exclude(A::caFixedLen).Exclude(A::caBlobData).Include(A::caSearchable);
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  const bool wide = Session()->GetEncoder()->GetEncoding() == TQXEncoding::ecUTF8;
  const T text = wide ? T::dtWideString : T::dtAnsiString;
  const T memo = wide ? T::dtWideMemo : T::dtMemo;
  // Fractional-second digits 0, 1 or 2 give the value's step in milliseconds.
  auto timeScale = [&] {
    if (AScaleIn >= 0 && AScaleIn <= 2) AScale = AScaleIn == 0 ? 1000 : AScaleIn == 1 ? 100 : 10;
  };
  switch (AOid) {
    case COidBool: AType = T::dtBoolean; break;
    case COidBytea: AType = T::dtBlob; AAttrs.Include(A::caBlobData); break;
    case COidChar: case COidName: case COidAclitem: case COidBpchar: case COidVarchar: case COidVoid:
      if (static_cast<uint32_t>(std::max(ALen, 0)) > format->GetMaxStringSize()) {
        AType = memo;
        AAttrs.Include(A::caBlobData);
      } else {
        AType = text;
        ASize = ALen;
        TPgType* type = Session()->GetTypesManager()->GetTypes(AOid);
        if (type->GetAttrs().Contains(TPgTypeAttr::paFixed)) AAttrs.Include(A::caFixedLen);
      }
      break;
    case COidInt8: AType = T::dtInt64; break;
    case COidInt2: case COidSmgr: AType = T::dtInt16; break;
    case COidInt4: AType = T::dtInt32; break;
    case COidText: AType = memo; AAttrs.Include(A::caBlobData); break;
    case COidOid:
      if (AOidAsBlob && !AAttrs.Contains(A::caReadOnly) && !AAttrs.Contains(A::caROWID)) {
        AType = T::dtHBlob;
        AAttrs.Include(A::caBlobData);
      } else {
        AType = T::dtUInt32;
      }
      break;
    case COidTid: AType = T::dtByteString; ASize = 6; AAttrs.Include(A::caFixedLen); break;
    case COidRegproc: case COidXid: case COidCid: case COidRegprocedure: case COidRegoper: case COidRegoperator:
    case COidRegclass: case COidRegtype:
      AType = T::dtUInt32;
      break;
    case COidXml: AType = T::dtXML; AAttrs.Include(A::caBlobData); break;
    case COidCidr: case COidMacaddr: case COidInet: case COidBit:
      AType = T::dtByteString;
      ASize = ALen;
      AAttrs.Include(A::caFixedLen);
      break;
    case COidVarbit: case COidAny: AType = T::dtByteString; ASize = ALen; break;
    case COidFloat4: AType = T::dtSingle; break;
    case COidFloat8: AType = T::dtDouble; break;
    case COidAbstime: case COidReltime: case COidTimestamp: case COidTimestamptz:
      AType = T::dtDateTimeStamp;
      timeScale();
      break;
    case COidTime: case COidTimetz: AType = T::dtTime; timeScale(); break;
    case COidInterval: AType = T::dtTimeIntervalFull; timeScale(); break;
    case COidUnknown: AType = text; ASize = static_cast<int>(format->GetMaxStringSize()); break;
    case COidMoney: AType = T::dtCurrency; APrec = 19; AScale = 4; break;
    case COidDate: AType = T::dtDate; break;
    case COidNumeric:
      APrec = APrecIn;
      AScale = AScaleIn;
      if (APrec <= format->GetMaxBcdPrecision() && AScale <= format->GetMaxBcdScale())
        AType = APrec == 0 && AScale == 0 ? T::dtFmtBCD : T::dtBCD;
      else
        AType = T::dtFmtBCD;
      break;
    case COidRefcursor: AType = T::dtCursorRef; break;
    case COidUuid: AType = T::dtGUID; break;
    default: {
      TPgType* type = Session()->GetTypesManager()->GetTypes(AOid);
      if (type && type->GetAttrs().Contains(TPgTypeAttr::paEnum)) {
        AType = text;
        ASize = 64;
      } else {
        AType = T::dtUnknown;
      }
    }
  }
}

// =============================================================================================
// Prepare, unprepare

bool TQXPhysPgCommand::UseDirectExecute() {
  if (ResourceOptions()->GetDirectExecute()) return true;
  switch (FCommandKind) {
    case CK::skCreate: case CK::skAlter: case CK::skDrop: case CK::skStartTransaction: case CK::skCommit:
    case CK::skRollback: case CK::skSet: case CK::skSetSchema: case CK::skOther:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<TPgStatement> TQXPhysPgCommand::CreateStatement() {
  auto stmt = std::make_unique<TPgStatement>(Session(), this);
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  stmt->SetStrsTrim(format->GetStrsTrim());
  stmt->SetStrsEmpty2Null(format->GetStrsEmpty2Null());
  TQXFetchOptions* fetch = FetchOptions();
  const bool oneResult = fetch->GetMode() > TQXFetchMode::fmOnDemand ||
                         fetch->GetCursorKind() == TQXCursorKind::ckDefault || FCommandKind == CK::skStoredProcNoCrs ||
                         ResourceOptions()->GetDirectExecute();
  stmt->SetRowsetSize(oneResult ? -1 : fetch->GetRowsetSize());
  const bool isStatic = fetch->GetCursorKind() == TQXCursorKind::ckStatic;
  // The server drops a cursor at the end of its block: outside one only a holdable cursor lives.
  const bool inBlock = Session()->GetTransactionStatus() != CTxIdle;
  stmt->SetWithHold(FCommandKind == CK::skSelectForLock ? isStatic : (!inBlock || isStatic));
  return stmt;
}

bool TQXPhysPgCommand::IsStoredProc() const {
  return FCommandKind == CK::skStoredProc || FCommandKind == CK::skStoredProcWithCrs ||
         FCommandKind == CK::skStoredProcNoCrs;
}

void TQXPhysPgCommand::InternalPrepare() {
  DestroyColInfos();
  FActiveCrs = -1;
  FCursors.clear();
  FPreparedBatchSize = 0;
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  if (FMetaInfoKind != MK::mkNone) {
    // The argument rows come from the routine's description; the other kinds from a query.
    FDbCommandText.clear();
    if (FMetaInfoKind != MK::mkProcArgs) {
      TQXPhysParsedName name;
      GetSelectMetaInfoParams(name);
      GenerateSelectMetaInfo(name);
    }
    if (FDbCommandText.empty()) return;
  } else if (IsStoredProc()) {
    TQXPhysParsedName name;
    meta->DecodeObjName(Trim(FCommandText), name, this, {});
    bool procedure = false;
    if (FetchOptions()->GetItems().Contains(CMetaItem)) procedure = TQXPhysPgSPDescriber(this, name).CreateParams();
    // A procedure runs by CALL, which the generator writes for the execute kind.
    GenerateStoredProcCall(name, procedure ? CK::skExecute : CK::skStoredProc);
  }
  GenerateLimitSelect();
  GenerateParamMarkers();
  switch (GetPgConnection()->GetOidAsBlob()) {
    case TQXPhysOidAsBlob::oabYes: FOidAsBlob = true; break;
    case TQXPhysOidAsBlob::oabNo: FOidAsBlob = false; break;
    case TQXPhysOidAsBlob::oabChoose: {
      // Oids of the system catalogs are numbers; those of the application's tables large objects.
      FOidAsBlob = false;
      if (FMetaInfoKind == MK::mkNone && !FSourceObjectName.empty()) {
        TQXPhysParsedName name;
        if (meta->DecodeObjName(FSourceObjectName, name, this, {TQXPhysDecodeOption::doNotRaise}))
          FOidAsBlob = !SameText(name.FSchema, u"pg_catalog") && !SameText(name.FSchema, u"information_schema") &&
                       !SameText(StringView(name.FObject).substr(0, 3), u"pg_");
      }
      break;
    }
  }
  FBaseStmt = CreateStatement();
  FStmt = FBaseStmt.get();
  FParInfos.clear();
  FStmtParamsCount = 0;
  if (FParams->GetCount() > 0) CreateParamInfos();
  if (!UseDirectExecute()) FStmt->PrepareSQL(FDbCommandText);
  FCursorCanceled = true;
}

void TQXPhysPgCommand::InternalUnprepare() {
  FPreparedBatchSize = 0;
  DropCursorStmt();
  if (!FBaseStmt) return;
  FBaseStmt->Unprepare();
  FParInfos.clear();
  DestroyColInfos();
  FBaseStmt.reset();
  FStmt = nullptr;
}

// =============================================================================================
// Parameters

void TQXPhysPgCommand::CreateParamInfos() {
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  const TQXParamBindMode mode = FParams->GetBindMode();
  std::vector<TQXParam*> inputs;
  for (int i = 0; i < FParams->GetCount(); ++i) {
    TQXParam* param = FParams->GetItems(i);
    const TParamType type = param->GetParamType();
    if (type == TParamType::ptUnknown || type == TParamType::ptInput || type == TParamType::ptInputOutput)
      inputs.push_back(param);
  }
  const int count = static_cast<int>(inputs.size());
  // By number the statement's markers count the inputs alone, in the order of their positions:
  // an output parameter before or between them has no marker.
  std::vector<int> positions;
  if (mode == TQXParamBindMode::pbByNumber) {
    for (const TQXParam* param : inputs) positions.push_back(param->GetPosition());
    std::sort(positions.begin(), positions.end());
  }
  auto marker = [&](const TQXParam* AParam) {
    const auto at = std::lower_bound(positions.begin(), positions.end(), AParam->GetPosition());
    return at != positions.end() && *at == AParam->GetPosition() ? static_cast<int>(at - positions.begin()) : -1;
  };
  TPgParams* pgParams = FStmt->GetParams();
  pgParams->SetCount(count);
  FParInfos.assign(static_cast<size_t>(count), TQXPgParInfoRec());
  for (int n = 0; n < count; ++n) {
    TQXParam* param = inputs[static_cast<size_t>(n)];
    TQXPgParInfoRec& info = FParInfos[static_cast<size_t>(n)];
    info.FPgParamIndex = mode == TQXParamBindMode::pbByName     ? n
                         : mode == TQXParamBindMode::pbByNumber ? marker(param)
                                                                 : -1;
    if (info.FPgParamIndex >= count) info.FPgParamIndex = -1;
    info.FParamIndex = param->GetIndex();
    if (param->GetDataType() == TFieldType::ftUnknown) ParTypeUnknownError(param);
    info.FParamType = param->GetParamType();
    info.FSrcFieldType = param->GetDataType();
    TFieldType destFieldType;
    format->ResolveFieldType(param->GetName(), param->GetDataType(), param->GetQXDataType(),
                             static_cast<uint32_t>(param->GetSize()), param->GetPrecision(), param->GetNumericScale(),
                             destFieldType, info.FSrcSize, info.FSrcPrec, info.FSrcScale, info.FSrcDataType,
                             info.FDestDataType, false);
    info.FOutSQLDataType = DataTypeToOid(info.FDestDataType);
    int scale, prec, size;
    TQXDataAttributes attrs;
    // A large-object parameter is sent as the new object's oid, whatever the oid columns are read as.
    OidToDataType(info.FOutSQLDataType, static_cast<int>(info.FSrcSize), info.FDestDataType == T::dtHBlob, scale,
                  prec, size, attrs, info.FOutDataType, info.FSrcScale, info.FSrcPrec);
    if (info.FPgParamIndex < 0) continue;
    TPgParam* pg = pgParams->GetItems(info.FPgParamIndex);
    pg->SetDumpLabel(param->GetDisplayName());
    pg->SetTypeOid(info.FOutSQLDataType);
    pg->SetSize(info.FSrcSize);
    pg->SetEncoding(IsWideText(info.FOutDataType) ? TQXEncoding::ecUTF16 : TQXEncoding::ecANSI);
  }
  FStmtParamsCount = count;
}

void TQXPhysPgCommand::SetupBatchParams(int ARows) {
  TPgParams* pgParams = FStmt->GetParams();
  pgParams->SetCount(FStmtParamsCount * ARows);
  for (int r = 1; r < ARows; ++r)
    for (int i = 0; i < FStmtParamsCount; ++i) {
      TPgParam* first = pgParams->GetItems(i);
      TPgParam* pg = pgParams->GetItems(r * FStmtParamsCount + i);
      pg->SetDumpLabel(Format(u"%s [%d]", {first->GetDumpLabel(), r}));
      pg->SetTypeOid(first->GetTypeOid());
      pg->SetSize(first->GetSize());
      pg->SetEncoding(first->GetEncoding());
    }
}

void TQXPhysPgCommand::SetParamValues(int ARowIndex, int ABatchRow) {
  TPgParams* pgParams = FStmt->GetParams();
  for (const TQXPgParInfoRec& info : FParInfos) {
    if (info.FPgParamIndex < 0) continue;
    TQXParam* param = FParams->GetItems(info.FParamIndex);
    if (param->GetDataType() == TFieldType::ftCursor) continue;
    CheckParamMatching(param, info.FSrcFieldType, info.FParamType, 0);
    SetParamValue(param, ARowIndex, info, pgParams->GetItems(ABatchRow * FStmtParamsCount + info.FPgParamIndex));
  }
}

void TQXPhysPgCommand::SetParamValue(TQXParam* AParam, int ARow, const TQXPgParInfoRec& AInfo, TPgParam* APgParam) {
  if (AParam->GetIsNulls(ARow)) {
    APgParam->SetNull();
    return;
  }
  void* data;
  uint32_t length;
  const bool raw = IsStringType(AInfo.FSrcDataType) || AInfo.FSrcDataType == T::dtHBlob ||
                   AInfo.FSrcDataType == T::dtHMemo || AInfo.FSrcDataType == T::dtWideHMemo;
  GetParamBytes(AParam, ARow, raw, data, length);
  void* const own = raw ? data : nullptr;  // the parameter's own bytes
  if (AInfo.FOutDataType != AInfo.FSrcDataType)
    ConvertValue(AInfo.FSrcDataType, AInfo.FOutDataType, data, length, raw);
  if (AInfo.FOutDataType == T::dtHBlob)
    WriteLargeObjectParam(data, length, APgParam);
  else
    // Only the parameter's own bytes are sent in place: a converted value lives in a buffer that
    // the next conversion reuses.
    APgParam->SetData(data, length, data == own);
}

void TQXPhysPgCommand::WriteLargeObjectParam(const void* AData, uint32_t ALen, TPgParam* APgParam) {
  // Opened on an idle session, the object is written in a block of its own, so that its
  // descriptor lives until the bytes are in.
  TPgLargeObject object(Session(), false, this);
  object.CreateObj();
  FNewObjects.push_back(object.GetObjOid());
  object.Open();
  if (ALen > 0) object.Write(AData, static_cast<int>(ALen));
  object.Close();
  const uint32_t oid = object.GetObjOid();
  APgParam->SetData(&oid, sizeof(oid), false);
}

void TQXPhysPgCommand::DropNewObjects() {
  std::vector<uint32_t> objects;
  objects.swap(FNewObjects);
  // In a failed block the rollback takes them away; an idle session committed each one.
  if (objects.empty() || Session()->GetTransactionStatus() != CTxIdle) return;
  for (uint32_t oid : objects) {
    try {
      TPgLargeObject(Session(), false, this, oid).UnLink();
    } catch (const EPgNativeException&) {
      // The statement's failure is what the caller hears of.
    }
  }
}

// =============================================================================================
// Execute

void TQXPhysPgCommand::RunStatement(bool AStreamRows) {
  if (UseDirectExecute())
    FStmt->ExecuteDirect(FDbCommandText);
  else
    FStmt->Execute(AStreamRows);
}

bool TQXPhysPgCommand::StreamsRows() {
  const TQXFetchMode mode = FetchOptions()->GetMode();
  return (mode == TQXFetchMode::fmAll || mode == TQXFetchMode::fmExactRecsMax) && FMetaInfoKind == MK::mkNone &&
         !UseExtendedMetadata();
}

void TQXPhysPgCommand::InternalExecute(int ATimes, int AOffset, int& ACount) {
  ACount = 0;
  FNewObjects.clear();
  try {
    DoExecute(ATimes, AOffset, ACount);
  } catch (...) {
    DropNewObjects();
    throw;
  }
  FNewObjects.clear();
}

void TQXPhysPgCommand::ExecuteOneRow(int ARow, int& ACount) {
  CheckBatchPrepared(1);
  SetParamValues(ARow);
  try {
    RunStatement();
  } catch (EPgNativeException& e) {
    ACount += static_cast<int>(std::max<int64_t>(FStmt->GetRowsAffected(), 0));
    SetErrorRowIndex(e, ARow);
    throw;
  }
  ACount += static_cast<int>(std::max<int64_t>(FStmt->GetRowsAffected(), 0));
  FetchOutParams(ARow);
  FStmt->Close();
  if (FCommandKind == CK::skSetSchema) GetPgConnection()->ReadConnectionInfo();
}

bool TQXPhysPgCommand::CanBatch() {
  if (FSQLValuesPos <= 0 || FSQLValuesPosEnd <= FSQLValuesPos || FStmtParamsCount == 0) return false;
  const TQXPhysParamMarkers row = QXValuesRowMarkers(FSQLParamMarkers, FSQLValuesPos, FSQLValuesPosEnd);
  // A marker outside the row would name the first row's values in every row.
  if (row.size() != FSQLParamMarkers.size()) return false;
  std::vector<bool> seen(static_cast<size_t>(FStmtParamsCount), false);
  for (const TQXPhysParamMarker& marker : row) {
    if (marker.Param < 1 || marker.Param > FStmtParamsCount) return false;
    seen[static_cast<size_t>(marker.Param - 1)] = true;
  }
  return std::all_of(seen.begin(), seen.end(), [](bool AValue) { return AValue; });
}

// The rows before a failing statement stayed: the base goes on from the failing one, whatever the
// server counted of those before (an UPDATE may touch several rows or none, a trigger or ON
// CONFLICT skip some), so each statement first tells how many ran.
void TQXPhysPgCommand::DoExecute(int ATimes, int AOffset, int& ACount) {
  if (ATimes - AOffset < 2) {
    ExecuteOneRow(AOffset, ACount);
    return;
  }
  if (GetPgConnection()->GetServerVersion() < CMultiRowInsertVersion ||
      (FCommandKind != CK::skInsert && FCommandKind != CK::skMerge) || UseDirectExecute() || !CanBatch()) {
    for (int row = AOffset; row < ATimes; ++row) {
      FRowsRunBeforeFailure = row - AOffset;
      ExecuteOneRow(row, ACount);
    }
    return;
  }
  // One statement carries at most 65,535 parameters and is quickest at about a thousand rows:
  // longer arrays go in batches of the most rows within both, the prepared statement reused
  // while the size stays.
  const int perBatch = std::max(1, std::min(CMaxBatchRows, CMaxStatementParams / FStmtParamsCount));
  try {
    for (int row = AOffset; row < ATimes;) {
      const int n = std::min(perBatch, ATimes - row);
      if (n == 1) {
        FinishBatch(ACount);
        FRowsRunBeforeFailure = row - AOffset;
        ExecuteOneRow(row, ACount);
      } else {
        ExecuteBatchInsert(row + n, row, AOffset, ACount);
      }
      row += n;
    }
    FinishBatch(ACount);
  } catch (...) {
    // A batch still on its way when something else failed is read (the session is free again);
    // its own failure, of earlier rows, is then the one told.
    FinishBatch(ACount);
    throw;
  }
}

bool TQXPhysPgCommand::CheckBatchPrepared(int ABatchSize) {
  if ((ABatchSize == 1 && FPreparedBatchSize < 2) || ABatchSize == FPreparedBatchSize) return true;
  FStmt->Unprepare();
  FPreparedBatchSize = ABatchSize;
  if (ABatchSize == 1) {
    FStmt->GetParams()->SetCount(FStmtParamsCount);
    if (!UseDirectExecute()) FStmt->PrepareSQL(FDbCommandText);
  }
  return false;
}

void TQXPhysPgCommand::FinishBatch(int& ACount) {
  if (!FBatchPending) return;
  FBatchPending = false;
  FRowsRunBeforeFailure = FPendingRowsBefore;
  FStmt->FinishExecute();
  // What the server did: ON CONFLICT DO NOTHING skips rows.
  ACount += static_cast<int>(std::max<int64_t>(FStmt->GetRowsAffected(), 0));
  FRowsRunBeforeFailure = FPendingRowsAfter;
  FStmt->Close();
}

void TQXPhysPgCommand::ExecuteBatchInsert(int ATimes, int AFirst, int AOffset, int& ACount) {
  const int n = ATimes - AFirst;
  // Another statement, or large objects written for the values, wait for the batch on its way.
  const bool largeObjects = std::any_of(FParInfos.begin(), FParInfos.end(), [](const TQXPgParInfoRec& AInfo) {
    return AInfo.FOutDataType == T::dtHBlob;
  });
  if (n != FPreparedBatchSize || largeObjects) FinishBatch(ACount);
  FRowsRunBeforeFailure = AFirst - AOffset;
  if (!CheckBatchPrepared(n)) {
    const int perRow = FStmtParamsCount;
    const String sql = QXRepeatValuesRow(FDbCommandText, FSQLValuesPos, FSQLValuesPosEnd, FSQLParamMarkers, n,
                                         [perRow](String& AOut, int ARow, const TQXPhysParamMarker& AMarker) {
                                           AOut += u'$';
                                           AOut += IntToStr(ARow * perRow + AMarker.Param);
                                         });
    SetupBatchParams(n);
    Trace(TQXMoniEventKind::ekCmdExecute, TQXMoniEventStep::esProgress, u"Multi-row INSERT", {u"Rows", n});
    FStmt->PrepareSQL(sql);
  }
  for (int r = 0; r < n; ++r) SetParamValues(AFirst + r, r);
  FinishBatch(ACount);
  if (FStmt->SendExecute()) {
    FBatchPending = true;
    FPendingRowsBefore = AFirst - AOffset;
    FPendingRowsAfter = ATimes - AOffset;
    return;
  }
  FStmt->Execute();
  ACount += static_cast<int>(std::max<int64_t>(FStmt->GetRowsAffected(), 0));
  FStmt->Close();
}

namespace {

bool IsOutputLike(TParamType AType) {
  return AType == TParamType::ptOutput || AType == TParamType::ptInputOutput || AType == TParamType::ptResult;
}

}  // namespace

void TQXPhysPgCommand::SetOutParam(TQXParam* AParam, TPgField* AField, int ARowIndex) {
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  int scale, prec, size;
  TQXDataAttributes attrs;
  T srcType;
  OidToDataType(AField->GetTypeOid(), AField->GetLen(), FOidAsBlob, scale, prec, size, attrs, srcType,
                AField->GetScale(), AField->GetPrec());
  if (srcType == T::dtUnknown) ColTypeMapError(AField->GetName());
  void* data = nullptr;
  uint32_t length = 0;
  const bool byRef = IsStringType(srcType);
  if (!byRef) data = FBuffer->Check(static_cast<uint32_t>(std::max(size, 0)) + 256);
  if (!AField->GetData(data, length, byRef)) {
    AParam->Clear(ARowIndex);
    return;
  }
  if (AParam->GetDataType() == TFieldType::ftUnknown) {
    TFieldType fieldType;
    uint32_t fieldSize;
    int32_t fieldPrec, fieldScale;
    format->ColumnDef2FieldDef(srcType, static_cast<uint32_t>(size), prec, scale, attrs, fieldType, fieldSize,
                               fieldPrec, fieldScale);
    AParam->SetDataType(fieldType);
  }
  // The parameter's own value layout, as its type resolves for binding.
  TFieldType resolved;
  uint32_t resolvedSize;
  int32_t resolvedPrec, resolvedScale;
  T destType, bindType;
  format->ResolveFieldType(AParam->GetName(), AParam->GetDataType(), AParam->GetQXDataType(),
                           static_cast<uint32_t>(AParam->GetSize()), AParam->GetPrecision(), AParam->GetNumericScale(),
                           resolved, resolvedSize, resolvedPrec, resolvedScale, destType, bindType, false);
  if (destType != srcType) ConvertValue(srcType, destType, data, length, byRef);
  AParam->SetData(data, static_cast<int32_t>(length), ARowIndex);

}

void TQXPhysPgCommand::FetchOutParams(int ARowIndex) {
  FStmt->DescribeFields();
  TPgFields* fields = FStmt->GetFields();
  if (fields->GetCount() == 0 || fields->GetItems(0)->GetTypeOid() == COidUnknown) return;
  if (!FStmt->Fetch()) return;
  if (!IsStoredProc()) {
    // A statement's result row fills its output parameters in order.
    int column = 0;
    for (int i = 0; i < FParams->GetCount() && column < fields->GetCount(); ++i) {
      TQXParam* param = FParams->GetItems(i);
      if (IsOutputLike(param->GetParamType())) SetOutParam(param, fields->GetItems(column++), ARowIndex);
    }
  } else {
    // A routine's columns carry the names of its output arguments; a scalar result comes as one
    // column named after the routine, which the result parameter takes.
    for (int i = 0; i < fields->GetCount(); ++i) {
      TPgField* field = fields->GetItems(i);
      TQXParam* param = FParams->FindParam(field->GetName());
      if (!param && fields->GetCount() == 1)
        for (int p = 0; p < FParams->GetCount() && !param; ++p)
          if (FParams->GetItems(p)->GetParamType() == TParamType::ptResult) param = FParams->GetItems(p);
      if (param && IsOutputLike(param->GetParamType())) SetOutParam(param, field, ARowIndex);
    }
  }
  if (FCommandKind != CK::skStoredProcWithCrs) return;
  // The cursors to read, in column order; a NULL one names no cursor and is passed over.
  FCursors.clear();
  for (int i = 0; i < fields->GetCount(); ++i) {
    TPgField* field = fields->GetItems(i);
    if (field->GetTypeOid() != COidRefcursor) continue;
    const uint8_t* value;
    uint32_t length;
    if (field->GetPgData(value, length)) FCursors.push_back(field->GetAsString());
  }
}

// =============================================================================================
// Open, close, abort

void TQXPhysPgCommand::OpenCursorStmt() {
  DropCursorStmt();
  std::unique_ptr<TPgStatement> stmt = CreateStatement();
  // The statement quotes the name for FETCH and CLOSE: the server's text never reaches SQL as it is.
  stmt->PrepareCursor(FCursors[static_cast<size_t>(FActiveCrs)]);
  FCursorStmt = std::move(stmt);
  FStmt = FCursorStmt.get();
}

void TQXPhysPgCommand::DropCursorStmt() {
  if (!FCursorStmt) return;
  FStmt = FBaseStmt.get();
  std::unique_ptr<TPgStatement> stmt = std::move(FCursorStmt);
  stmt->Close();
}

bool TQXPhysPgCommand::InternalOpen() {
  if (!FNextRecordSet) FActiveCrs = -1;
  if (FMetaInfoKind == MK::mkProcArgs) {
    FCursorCanceled = false;
    return true;
  }
  if (!FStmt) return false;
  if (!FCursorCanceled) return true;
  if (FMetaInfoKind == MK::mkProcs) {
    FMetaProcName.clear();
    FMetaProcOverload = 0;
  }
  try {
    if (FCommandKind == CK::skStoredProcWithCrs) {
      if (FActiveCrs == -1) {
        SetParamValues(0);
        FActiveCrs = 0;
        RunStatement();
        FetchOutParams(0);
        FBaseStmt->Close();
      }
      // A call that returned no cursor (or only NULL ones) opens no result set.
      if (FActiveCrs >= static_cast<int>(FCursors.size())) {
        FCursorCanceled = true;
        return false;
      }
      OpenCursorStmt();
      FStmt->Execute();
    } else {
      CheckCursorOutlivesBlock();
      SetParamValues(0);
      RunStatement(StreamsRows());
    }
    FStmt->DescribeFields();
    CheckColInfos();
  } catch (...) {
    FCursorCanceled = true;
    InternalClose();
    throw;
  }
  FCursorCanceled = false;
  if (FCommandKind == CK::skSetSchema) GetPgConnection()->ReadConnectionInfo();
  return FStmt->GetFields()->GetCount() > 0;
}

void TQXPhysPgCommand::CheckCursorOutlivesBlock() {
  // A cursor declared without WITH HOLD can only be opened inside a transaction block: one
  // prepared inside a block that has ended since (a commit between two opens) is declared again,
  // holdable, as it would have been had it been prepared outside.
  if (FStmt != FBaseStmt.get() || !FStmt->GetDeclaresCursor() || FStmt->GetWithHold() ||
      FCommandKind == CK::skSelectForLock || Session()->GetTransactionStatus() != CTxIdle)
    return;
  FStmt->Unprepare();
  FStmt->SetWithHold(true);
  FStmt->PrepareSQL(FDbCommandText);
}

bool TQXPhysPgCommand::InternalNextRecordSet() {
  if (FActiveCrs < 0) return false;
  InternalClose();
  if (++FActiveCrs < static_cast<int>(FCursors.size())) return InternalOpen();
  FActiveCrs = -1;
  FCursorCanceled = true;
  return false;
}

void TQXPhysPgCommand::InternalClose() {
  if (!FCursorCanceled) {
    FCursorCanceled = true;
    DestroyColInfos();
  }
  DropCursorStmt();
  if (!FNextRecordSet) {
    if (FBaseStmt) FBaseStmt->Close();
    FActiveCrs = -1;
  }
  FInfoStack.clear();
  FCurrentRecInfo = &FBaseRecInfo;
}

void TQXPhysPgCommand::InternalAbort() { Session()->Abort(); }

}  // namespace Quonix
