// The PostgreSQL command: prepare, parameter binding (large objects included), execution of one
// row, of rows one by one and of multi-row INSERTs, one-row output parameters, column
// descriptions and the fetch of flat columns into local tables.
#include <algorithm>
#include <climits>
#include <cstring>

#include "RtlFormat.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysPG.h"

namespace Quonix {

namespace {

using T = TQXDataType;
using A = TQXDataAttribute;
using CK = TQXPhysCommandKind;
using MK = TQXPhysMetaInfoKind;

// The type OIDs the command names.
enum : uint32_t {
  COidBool = 16, COidBytea = 17, COidChar = 18, COidName = 19, COidInt8 = 20, COidInt2 = 21, COidInt4 = 23,
  COidRegproc = 24, COidText = 25, COidOid = 26, COidTid = 27, COidXid = 28, COidCid = 29, COidXml = 142,
  COidSmgr = 210, COidCidr = 650, COidFloat4 = 700, COidFloat8 = 701, COidAbstime = 702, COidReltime = 703,
  COidUnknown = 705, COidMoney = 790, COidMacaddr = 829, COidInet = 869, COidAclitem = 1033, COidBpchar = 1042,
  COidVarchar = 1043, COidDate = 1082, COidTime = 1083, COidTimestamp = 1114, COidTimestamptz = 1184,
  COidInterval = 1186, COidTimetz = 1266, COidBit = 1560, COidVarbit = 1562, COidNumeric = 1700,
  COidRefcursor = 1790, COidRegprocedure = 2202, COidRegoper = 2203, COidRegoperator = 2204, COidRegclass = 2205,
  COidRegtype = 2206, COidAny = 2276, COidVoid = 2278, COidUuid = 2950
};

// Servers from which one INSERT takes several VALUES rows.
constexpr int64_t CMultiRowInsertVersion = 801000000;
// The client's transaction status of an idle session.
constexpr int CTxIdle = 0;

bool IsWideText(T AType) {
  return AType == T::dtWideString || AType == T::dtWideMemo || AType == T::dtXML || AType == T::dtWideHMemo;
}

// Texts and byte strings: bound and stored from their own bytes.
bool IsStringType(T AType) { return AType >= T::dtAnsiString && AType <= T::dtXML; }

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

void TQXPhysPgCommand::InternalPrepare() {
  FColInfos.clear();
  FPreparedBatchSize = 0;
  if (FMetaInfoKind != MK::mkNone || FCommandKind == CK::skStoredProc || FCommandKind == CK::skStoredProcWithCrs ||
      FCommandKind == CK::skStoredProcNoCrs)
    QXCapabilityNotSupported(this, {u"Phys", u"PG"});
  GenerateLimitSelect();
  GenerateParamMarkers();
  switch (GetPgConnection()->GetOidAsBlob()) {
    case TQXPhysOidAsBlob::oabYes: FOidAsBlob = true; break;
    case TQXPhysOidAsBlob::oabNo: FOidAsBlob = false; break;
    case TQXPhysOidAsBlob::oabChoose: {
      // Oids of the system catalogs are numbers; those of the application's tables large objects.
      FOidAsBlob = false;
      if (!FSourceObjectName.empty()) {
        IPtr<IQXPhysConnectionMetadata> meta;
        FConnection->CreateMetadata(meta);
        TQXPhysParsedName name;
        if (meta->DecodeObjName(FSourceObjectName, name, this, {TQXPhysDecodeOption::doNotRaise}))
          FOidAsBlob = !SameText(name.FSchema, u"pg_catalog") && !SameText(name.FSchema, u"information_schema") &&
                       !SameText(StringView(name.FObject).substr(0, 3), u"pg_");
      }
      break;
    }
  }
  FStmt = CreateStatement();
  FParInfos.clear();
  FStmtParamsCount = 0;
  if (FParams->GetCount() > 0) CreateParamInfos();
  if (!UseDirectExecute()) FStmt->PrepareSQL(FDbCommandText);
  FCursorCanceled = true;
}

void TQXPhysPgCommand::InternalUnprepare() {
  FPreparedBatchSize = 0;
  if (!FStmt) return;
  FStmt->Unprepare();
  FParInfos.clear();
  FColInfos.clear();
  FStmt.reset();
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
  TPgParams* pgParams = FStmt->GetParams();
  pgParams->SetCount(count);
  FParInfos.assign(static_cast<size_t>(count), TQXPgParInfoRec());
  for (int n = 0; n < count; ++n) {
    TQXParam* param = inputs[static_cast<size_t>(n)];
    TQXPgParInfoRec& info = FParInfos[static_cast<size_t>(n)];
    info.FPgParamIndex = mode == TQXParamBindMode::pbByName     ? n
                         : mode == TQXParamBindMode::pbByNumber ? param->GetPosition() - 1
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
  if (raw) {
    int32_t rawLength;
    AParam->GetBlobRawData(rawLength, data, ARow);
    length = static_cast<uint32_t>(rawLength);
  } else {
    const int32_t size = AParam->GetDataSize(ARow);
    data = FBuffer->Check(static_cast<uint32_t>(size) + sizeof(char16_t));
    GetParamData(AParam, data, ARow);
    length = static_cast<uint32_t>(size);
  }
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

void TQXPhysPgCommand::RunStatement() {
  if (UseDirectExecute())
    FStmt->ExecuteDirect(FDbCommandText);
  else
    FStmt->Execute();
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

void TQXPhysPgCommand::DoExecute(int ATimes, int AOffset, int& ACount) {
  if (ATimes - AOffset < 2) {
    ExecuteOneRow(AOffset, ACount);
    return;
  }
  if (GetPgConnection()->GetServerVersion() < CMultiRowInsertVersion ||
      (FCommandKind != CK::skInsert && FCommandKind != CK::skMerge) || UseDirectExecute() || !CanBatch()) {
    for (int row = AOffset; row < ATimes; ++row) ExecuteOneRow(row, ACount);
    return;
  }
  // One statement carries at most 65,535 parameters: longer arrays go in batches of the most
  // rows that fit, the prepared statement reused while the size stays.
  const int perBatch = std::max(1, CMaxStatementParams / FStmtParamsCount);
  for (int row = AOffset; row < ATimes;) {
    const int n = std::min(perBatch, ATimes - row);
    if (n == 1)
      ExecuteOneRow(row, ACount);
    else
      ExecuteBatchInsert(row + n, row, ACount);
    row += n;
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

void TQXPhysPgCommand::ExecuteBatchInsert(int ATimes, int AOffset, int& ACount) {
  const int n = ATimes - AOffset;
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
  for (int r = 0; r < n; ++r) SetParamValues(AOffset + r, r);
  FStmt->Execute();
  // What the server did: ON CONFLICT DO NOTHING skips rows.
  ACount += static_cast<int>(std::max<int64_t>(FStmt->GetRowsAffected(), 0));
  FStmt->Close();
}

void TQXPhysPgCommand::FetchOutParams(int ARowIndex) {
  FStmt->DescribeFields();
  TPgFields* fields = FStmt->GetFields();
  if (fields->GetCount() == 0 || fields->GetItems(0)->GetTypeOid() == COidUnknown) return;
  if (!FStmt->Fetch()) return;
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  int column = 0;
  for (int i = 0; i < FParams->GetCount() && column < fields->GetCount(); ++i) {
    TQXParam* param = FParams->GetItems(i);
    const TParamType type = param->GetParamType();
    if (type != TParamType::ptOutput && type != TParamType::ptInputOutput && type != TParamType::ptResult) continue;
    TPgField* field = fields->GetItems(column++);
    int scale, prec, size;
    TQXDataAttributes attrs;
    T srcType;
    OidToDataType(field->GetTypeOid(), field->GetLen(), FOidAsBlob, scale, prec, size, attrs, srcType,
                  field->GetScale(), field->GetPrec());
    if (srcType == T::dtUnknown) ColTypeMapError(field->GetName());
    void* data = nullptr;
    uint32_t length = 0;
    const bool byRef = IsStringType(srcType);
    if (!byRef) data = FBuffer->Check(static_cast<uint32_t>(std::max(size, 0)) + 256);
    if (!field->GetData(data, length, byRef)) {
      param->Clear(ARowIndex);
      continue;
    }
    if (param->GetDataType() == TFieldType::ftUnknown) {
      TFieldType fieldType;
      uint32_t fieldSize;
      int32_t fieldPrec, fieldScale;
      format->ColumnDef2FieldDef(srcType, static_cast<uint32_t>(size), prec, scale, attrs, fieldType, fieldSize,
                                 fieldPrec, fieldScale);
      param->SetDataType(fieldType);
    }
    // The parameter's own value layout, as its type resolves for binding.
    TFieldType resolved;
    uint32_t resolvedSize;
    int32_t resolvedPrec, resolvedScale;
    T destType, bindType;
    format->ResolveFieldType(param->GetName(), param->GetDataType(), param->GetQXDataType(),
                             static_cast<uint32_t>(param->GetSize()), param->GetPrecision(), param->GetNumericScale(),
                             resolved, resolvedSize, resolvedPrec, resolvedScale, destType, bindType, false);
    if (destType != srcType) ConvertValue(srcType, destType, data, length, byRef);
    param->SetData(data, static_cast<int32_t>(length), ARowIndex);
  }
}

// =============================================================================================
// Open, close, abort

bool TQXPhysPgCommand::InternalOpen() {
  if (!FStmt) return false;
  if (!FCursorCanceled) return true;
  SetParamValues(0);
  try {
    RunStatement();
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

bool TQXPhysPgCommand::InternalNextRecordSet() { return false; }

void TQXPhysPgCommand::InternalClose() {
  if (!FStmt) return;
  if (!FCursorCanceled) {
    FCursorCanceled = true;
    FColInfos.clear();
  }
  FStmt->Close();
}

void TQXPhysPgCommand::InternalAbort() { Session()->Abort(); }

// =============================================================================================
// Column descriptions

// The primary key would come from a metadata command, which this command does not make yet.
bool TQXPhysPgCommand::InternalUseStandardMetadata() { return false; }

void TQXPhysPgCommand::CheckColInfos() {
  if (FStmt->GetFields()->GetCount() > 0 && FColInfos.empty()) CreateColInfos();
}

void TQXPhysPgCommand::CreateColInfos() {
  TPgFields* fields = FStmt->GetFields();
  const int count = fields->GetCount();
  FColInfos.assign(static_cast<size_t>(count), TQXPgColInfoRec());
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  uint32_t baseTable = 0;
  for (int i = 0; i < count; ++i) {
    TPgField* field = fields->GetItems(i);
    TQXPgColInfoRec& info = FColInfos[static_cast<size_t>(i)];
    info.FField = field;
    info.FName = field->GetName();
    info.FPos = i + 1;
    info.FTableOid = field->GetTableOid();
    info.FTableCol = field->GetTableCol();
    info.FSrcSQLDataType = field->GetTypeOid();
    info.FAttrs = TQXDataAttributes{A::caAllowNull};
    if (baseTable == 0) baseTable = info.FTableOid;
    if (info.FTableCol == 0) {
      info.FAttrs.Include(A::caReadOnly).Include(A::caExpr);
    } else if (info.FTableCol > 0) {
      if (info.FTableOid == baseTable) info.FAttrs.Include(A::caBase);
    } else {
      info.FAttrs.Include(A::caReadOnly);
      switch (info.FTableCol) {
        case -1: info.FOriginColName = u"ctid"; info.FAttrs.Include(A::caVolatile); break;
        case -2: info.FOriginColName = u"oid"; info.FAttrs.Include(A::caROWID); break;
        case -3: info.FOriginColName = u"xmin"; info.FAttrs.Include(A::caVolatile); break;
        case -4: info.FOriginColName = u"cmin"; info.FAttrs.Include(A::caVolatile); break;
        case -5: info.FOriginColName = u"xmax"; info.FAttrs.Include(A::caVolatile); break;
        case -6: info.FOriginColName = u"cmax"; info.FAttrs.Include(A::caVolatile); break;
        case -7: info.FOriginColName = u"tableoid"; info.FAttrs.Include(A::caDefault); break;
        default: QXAssertionFailed("an unknown system column", __FILE__, __LINE__);
      }
    }
    // The fractional-second digits of a time type count only when the column has a modifier.
    int scaleIn = field->GetScale();
    const uint32_t oid = info.FSrcSQLDataType;
    if ((oid == COidTime || oid == COidTimetz || oid == COidTimestamp || oid == COidTimestamptz ||
         oid == COidInterval) &&
        FStmt->GetLib()->FPQfmod(FStmt->GetHandle(), i) == -1)
      scaleIn = -1;
    OidToDataType(oid, field->GetLen(), FOidAsBlob, info.FScale, info.FPrec, info.FLen, info.FAttrs,
                  info.FSrcDataType, scaleIn, field->GetPrec());
    uint32_t size = static_cast<uint32_t>(std::max(info.FLen, 0));
    format->ResolveDataType(info.FName, info.FSrcDataType, size, info.FPrec, info.FScale, info.FDestDataType, size,
                            true);
    info.FLen = static_cast<int>(size);
    if (!CheckFetchColumn(info.FSrcDataType)) info.FField = nullptr;
  }
}

bool TQXPhysPgCommand::InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) {
  const bool result = OpenBlocked();
  if (ATabInfo.FSourceID == -1) {
    ATabInfo.FSourceName = GetCommandText();
    ATabInfo.FSourceID = 1;
  }
  FColIndex = 0;
  return result;
}

bool TQXPhysPgCommand::InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) {
  if (FColIndex >= static_cast<int>(FColInfos.size())) return false;
  const TQXPgColInfoRec& info = FColInfos[static_cast<size_t>(FColIndex++)];
  AColInfo.FSourceName = info.FName;
  AColInfo.FSourceID = info.FPos;
  AColInfo.FSourceType = info.FSrcDataType;
  TPgType* type = info.FField ? info.FField->GetTypeRef() : nullptr;
  AColInfo.FSourceTypeName =
      type && (type->GetAttrs().Contains(TPgTypeAttr::paEnum) || type->GetAttrs().Contains(TPgTypeAttr::paRecord))
          ? type->GetName()
          : String();
  AColInfo.FOriginColName = info.FOriginColName;
  AColInfo.FType = info.FDestDataType;
  AColInfo.FLen = info.FLen;
  AColInfo.FPrec = info.FPrec;
  AColInfo.FScale = info.FScale;
  AColInfo.FAttrs = info.FAttrs;
  return true;
}

// =============================================================================================
// Fetch

void TQXPhysPgCommand::FetchLargeObject(TQXDatSRow* ARow, int AColumn, uint32_t AOid) {
  TPgLargeObject object(Session(), true, this, AOid);
  object.Open();
  try {
    const int length = object.GetLen();
    void* buffer = ARow->BeginDirectWriteBlob(AColumn, static_cast<uint32_t>(length));
    try {
      if (length > 0) object.Read(buffer, length);
    } catch (...) {
      ARow->EndDirectWriteBlob(AColumn, -1);
      throw;
    }
    ARow->EndDirectWriteBlob(AColumn, -1);
  } catch (...) {
    object.Close();
    throw;
  }
  object.Close();
}

void TQXPhysPgCommand::StoreColumn(TQXDatSRow* ARow, int AColumn, const TQXPgColInfoRec& AInfo) {
  TPgField* field = AInfo.FField;
  const bool byRef = IsStringType(AInfo.FSrcDataType);
  void* data = nullptr;
  uint32_t length = 0;
  if (byRef) {
    if (!field->GetData(data, length, true)) return;
    // macaddr and tid come as bytes made from the wire value: copied.
    if (!data) {
      data = FBuffer->Check(static_cast<uint32_t>(std::max(AInfo.FLen, 0)) + 64);
      if (!field->GetData(data, length, false)) return;
    }
  } else {
    data = FBuffer->Check(static_cast<uint32_t>(std::max(field->GetTypeRef()->GetQXSize(), 0)) + 64);
    if (!field->GetData(data, length, false)) return;
  }
  if (AInfo.FSrcDataType == T::dtHBlob) {
    FetchLargeObject(ARow, AColumn, *static_cast<const uint32_t*>(data));
    return;
  }
  if (AInfo.FDestDataType != AInfo.FSrcDataType)
    ConvertValue(AInfo.FSrcDataType, AInfo.FDestDataType, data, length, byRef);
  ARow->SetData(AColumn, data, length);
}

uint32_t TQXPhysPgCommand::InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow*, uint32_t ARowsetSize) {
  if (!FStmt) return 0;
  const auto targets = FetchTargets(ATable, static_cast<int>(FColInfos.size()), [this](int AIndex) {
    const TQXPgColInfoRec& info = FColInfos[static_cast<size_t>(AIndex)];
    return info.FField && CheckFetchColumn(info.FSrcDataType);
  });
  return AppendFetchedRows(
      ATable, ARowsetSize, [this] { return FStmt->Fetch(); },
      [&](TQXDatSRow* ARow) {
        for (const auto& [column, info] : targets) StoreColumn(ARow, column, FColInfos[static_cast<size_t>(info)]);
      });
}

}  // namespace Quonix
