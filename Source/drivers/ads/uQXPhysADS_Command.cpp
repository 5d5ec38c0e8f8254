// The Advantage command: prepare or direct execution, the type mapping both ways, parameter and
// column descriptions, execution of one row and of array rows one by one, the read-only cursor's
// open, fetch and close.
#include <algorithm>
#include <cstring>
#include <limits>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysADS.h"

namespace Quonix {

namespace {

using T = TQXDataType;
using A = TQXDataAttribute;
using CK = TQXPhysCommandKind;
using MK = TQXPhysMetaInfoKind;

constexpr int64_t CV100 = 1000000000;  // servers from 10.0 answer metadata in the library's structures

// A parameter whose direction was never set counts as input, so its value is still sent. An
// input-output parameter passes both this test and IsOutput: it is bound before the run and read
// back after it.
bool IsInput(TParamType AType) {
  return AType == TParamType::ptUnknown || AType == TParamType::ptInput || AType == TParamType::ptInputOutput;
}
// Outputs are not bound as variables. GetParamValues reads them from the columns of the result
// row, and a function result is treated like any other output.
bool IsOutput(TParamType AType) {
  return AType == TParamType::ptOutput || AType == TParamType::ptInputOutput || AType == TParamType::ptResult;
}
// Strings and large objects: their values are passed as the parameter holds them.
bool IsRawType(T AType) { return AType >= T::dtAnsiString && AType <= T::dtHBFile; }
// This is a range test on the enumeration, so the large object types must stay next to each other
// between these two ends. For these types the length is asked of each value; for others the length
// in the column description is used.
bool IsBlobType(T AType) { return AType >= T::dtBlob && AType <= T::dtHBFile; }

}  // namespace

TQXPhysADSCommand::TQXPhysADSCommand(TQXPhysADSConnection* AConnection) : TQXPhysCommand(AConnection) {}

TQXPhysADSCommand::~TQXPhysADSCommand() {
  // The cursor came from the statement, so it is released first.
  FCursor.reset();
  FStmt.reset();
}

// =============================================================================================
// Types

UNSIGNED16 TQXPhysADSCommand::DataTypeToADSType(T ADataType) {
  // Several types share one engine type, so the mapping is not reversible: dtByte goes out as
  // ADS_SHORTINT, which ADSTypeToDataType turns into dtInt16. CreateParamInfos records both ends
  // so that SetParamValue knows when to convert.
  switch (ADataType) {
    case T::dtBoolean: return ADS_LOGICAL;
    case T::dtSByte: case T::dtInt16: case T::dtByte: case T::dtUInt16: return ADS_SHORTINT;
    case T::dtInt32: case T::dtUInt32: return ADS_INTEGER;
    case T::dtInt64: case T::dtUInt64: return ADS_LONGLONG;
    case T::dtSingle: case T::dtDouble: case T::dtExtended: return ADS_DOUBLE;
    case T::dtCurrency: return ADS_MONEY;
    case T::dtBCD: case T::dtFmtBCD: return ADS_NUMERIC;
    case T::dtDateTime: case T::dtDateTimeStamp: return ADS_TIMESTAMP;
    case T::dtTime: return ADS_TIME;
    case T::dtDate: return ADS_DATE;
    case T::dtAnsiString: case T::dtGUID: return ADS_STRING;
    case T::dtWideString: return ADS_NVARCHAR;
    case T::dtByteString: return ADS_RAW;
    case T::dtBlob: case T::dtHBlob: case T::dtHBFile: return ADS_BINARY;
    case T::dtMemo: case T::dtHMemo: return ADS_MEMO;
    case T::dtWideMemo: case T::dtXML: case T::dtWideHMemo: return ADS_NMEMO;
    // CreateParamInfos takes this value as the signal to raise its mapping error.
    default: return ADS_TYPE_UNKNOWN;
  }
}

// The source precision and scale arrive by value, so a caller may pass the same fields as source
// and result, as CreateColInfos does. The attributes are changed in place: flags the caller set
// before, such as caAllowNull, survive.
void TQXPhysADSCommand::ADSTypeToDataType(UNSIGNED16 AADSType, int32_t ASrcPrec, int32_t ASrcScale, uint32_t ASrcLen,
                                          T& AType, uint32_t& ALen, int32_t& APrec, int32_t& AScale,
                                          TQXDataAttributes& AAttrs) {
  AAttrs.Exclude(A::caFixedLen).Exclude(A::caBlobData).Include(A::caSearchable);
  ALen = 0;
  APrec = 0;
  AScale = 0;
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  // A text of ASrcLen characters, or a memo when longer than the options allow.
  auto text = [&](T AString, T AMemo, bool AFixed) {
    // With a limit of 100, a source of 100 characters stays a string with ALen 100, while one of
    // 101 becomes a memo whose ALen remains 0.
    if (format->GetMaxStringSize() >= ASrcLen) {
      AType = AString;
      ALen = ASrcLen;
      if (AFixed) AAttrs.Include(A::caFixedLen);
    } else {
      AType = AMemo;
      AAttrs.Include(A::caBlobData);
    }
  };
  switch (AADSType) {
    case ADS_LOGICAL: AType = T::dtBoolean; break;
    case ADS_NUMERIC:
      APrec = ASrcPrec;
      AScale = ASrcScale;
      // Both limits must hold. With limits of 18 digits and scale 4, a (18,4) column becomes
      // dtBCD, while (18,5) or (20,2) becomes dtFmtBCD.
      AType = format->GetMaxBcdPrecision() >= ASrcPrec && format->GetMaxBcdScale() >= ASrcScale ? T::dtBCD
                                                                                                : T::dtFmtBCD;
      break;
    case ADS_DATE: case ADS_COMPACTDATE: AType = T::dtDate; break;
    case ADS_STRING: case ADS_CISTRING: text(T::dtAnsiString, T::dtMemo, true); break;
    case ADS_VARCHAR: case ADS_VARCHAR_FOX: text(T::dtAnsiString, T::dtMemo, false); break;
    case ADS_MEMO: AType = T::dtMemo; AAttrs.Include(A::caBlobData); break;
    case ADS_NCHAR: text(T::dtWideString, T::dtWideMemo, true); break;
    case ADS_NVARCHAR: text(T::dtWideString, T::dtWideMemo, false); break;
    case ADS_NMEMO: AType = T::dtWideMemo; AAttrs.Include(A::caBlobData); break;
    case ADS_BINARY: case ADS_IMAGE: case ADS_FOXGENERAL: case ADS_FOXPICTURE:
      AType = T::dtBlob;
      AAttrs.Include(A::caBlobData);
      break;
    // Unlike text, bytes are not measured against the string limit and keep their length whatever
    // it is.
    case ADS_RAW: case ADS_SYSTEM_FIELD:
      AType = T::dtByteString;
      ALen = ASrcLen;
      AAttrs.Include(A::caFixedLen);
      break;
    case ADS_VARBINARY_FOX: AType = T::dtByteString; ALen = ASrcLen; break;
    case ADS_DOUBLE: AType = T::dtDouble; break;
    case ADS_INTEGER: AType = T::dtInt32; break;
    case ADS_AUTOINC: AType = T::dtInt32; AAttrs.Include(A::caAutoInc).Include(A::caReadOnly); break;
    case ADS_SHORTINT: AType = T::dtInt16; break;
    case ADS_LONGLONG: AType = T::dtInt64; break;
    case ADS_ROWVERSION: AType = T::dtInt64; AAttrs.Include(A::caRowVersion).Include(A::caReadOnly); break;
    case ADS_TIME: AType = T::dtTime; AScale = 1; break;
    case ADS_TIMESTAMP: case ADS_MODTIME: AType = T::dtDateTimeStamp; AScale = 1; break;
    // Precision and scale are fixed here; what the source reported is ignored.
    case ADS_CURDOUBLE: case ADS_MONEY: AType = T::dtCurrency; APrec = 19; AScale = 4; break;
    default: AType = T::dtUnknown; break;
  }
}

// =============================================================================================
// Prepare, unprepare

bool TQXPhysADSCommand::UseDirectExecute() const {
  // This test stands before the option, so a command with parameters is prepared even when direct
  // execution is asked for. InternalPrepare, ExecuteOnce and InternalOpen each ask anew and must
  // get the same answer, because a direct command was never passed to Prepare.
  if (FParams->GetCount() > 0) return false;
  if (FOptions->GetResourceOptions()->GetDirectExecute()) return true;
  switch (FCommandKind) {
    case CK::skCreate: case CK::skAlter: case CK::skDrop: case CK::skStartTransaction: case CK::skCommit:
    case CK::skRollback: case CK::skSet: case CK::skSetSchema: case CK::skOther:
      return true;
    default:
      return false;
  }
}

// Decides how InternalFetchRowSet reads: true sends each catalog record through FetchMetaRow,
// false copies columns straight into the table. Package lists take the second way at every server
// version.
bool TQXPhysADSCommand::LegacyMeta() const {
  return IsMeta() && FMetaInfoKind != MK::mkPackages && GetADSConnection()->GetServerVersion() < CV100;
}

// The command text is settled first, then the statement is created, set up, given its parameters
// and prepared. Each early return leaves FStmt null, which InternalOpen answers with false and
// InternalExecute with a count of 0.
void TQXPhysADSCommand::InternalPrepare() {
  // Both fields are reset because an earlier preparation may have left values that do not belong
  // to this command.
  FMetainfoAddonView = nullptr;
  FMetaObjectName.clear();
  if (IsMeta()) {
    TQXPhysParsedName name;
    GetSelectMetaInfoParams(name);
    const MK kind = FMetaInfoKind;
    // The SYSTEM catalog has no indexes to list, and free tables no procedures, packages or
    // generators: nothing is prepared, and the command gives no rows.
    const bool systemIndexes = SameText(name.FCatalog, u"SYSTEM") && (kind == MK::mkIndexes || kind == MK::mkIndexFields);
    const TADSDictionary* dictionary = GetADSConnection()->GetDictionary();
    const bool noDictionary = !(dictionary && dictionary->GetHasDictionary()) &&
                              (kind == MK::mkPackages || kind == MK::mkProcs || kind == MK::mkProcArgs ||
                               kind == MK::mkGenerators);
    // Clearing the text first lets the test after GenerateSelectMetaInfo tell whether a query was
    // produced. The early return below also leaves no old text behind.
    FDbCommandText.clear();
    if (systemIndexes || noDictionary) return;
    FMetaObjectName = name.FObject;
    // Only index lists need the primary key as a second source; for other kinds the view stays
    // null.
    if (kind == MK::mkIndexes) {
      IPtr<IQXPhysConnectionMetadata> metadata;
      FConnection->CreateMetadata(metadata);
      FMetainfoAddonView = metadata->GetTablePrimaryKey(name.FCatalog, name.FSchema, Trim(FCommandText));
    }
    GenerateSelectMetaInfo(name);
    if (FDbCommandText.empty()) return;
  } else if (FCommandKind == CK::skStoredProc || FCommandKind == CK::skStoredProcWithCrs ||
             FCommandKind == CK::skStoredProcNoCrs) {
    IPtr<IQXPhysConnectionMetadata> metadata;
    FConnection->CreateMetadata(metadata);
    TQXPhysParsedName name;
    metadata->DecodeObjName(Trim(FCommandText), name, this, {});
    FDbCommandText.clear();
    // The parameter lookup receives the name with its catalog, so it has to run before the catalog
    // is cleared for the call. Without fiMeta the parameters stay as the caller defined them.
    if (FetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta)) GenerateStoredProcParams(name, 0);
    // The call never names a catalog.
    name.FCatalog.clear();
    GenerateStoredProcCall(name, CK::skStoredProc);
  }
  // Both steps come before Prepare, which takes FDbCommandText as it then stands.
  GenerateLimitSelect();
  GenerateParamMarkers();
  FStmt = std::make_unique<TADSStatement>(GetADSConnection()->GetADSConnection(), this);
  SetupStatement(FStmt.get());
  // The variables get their names or positions and their types before the text is prepared.
  if (FParams->GetCount() > 0) CreateParamInfos();
  if (!UseDirectExecute()) FStmt->Prepare(FDbCommandText);
}

void TQXPhysADSCommand::SetupStatement(TADSStatement* AStmt) {
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  // Catalog answers are always trimmed and their empty strings read as null, whatever the user's
  // options say. Other commands follow the options.
  AStmt->SetStrsTrim(IsMeta() || format->GetStrsTrim());
  AStmt->SetStrsEmpty2Null(IsMeta() || format->GetStrsEmpty2Null());
  const uint32_t timeout = ResourceOptions()->GetCmdExecTimeout();
  // The largest value means that no limit is set, and the statement keeps its own timeout. Other
  // values are divided by 1000 and rounded up, so 1 gives 1, 1000 gives 1 and 1001 gives 2; a
  // small limit therefore never turns into 0. The sum is made in 64 bits because adding 999 near
  // the top of the 32-bit range would wrap.
  if (timeout != std::numeric_limits<uint32_t>::max())
    AStmt->SetTimeout(static_cast<UNSIGNED32>((uint64_t{timeout} + 999) / 1000));
  AStmt->SetReadOnly(true);
  // Engines with a connection string take the table options from it.
  if (GetADSConnection()->GetLib()->FAdsConnect101) return;
  IPtr<IQXStanConnectionDef> def = FConnectionObj->GetConnectionDef();
  // A missing entry and a blank one both come back empty, so the callers need only one test.
  auto value = [&](const char16_t* AName) {
    return def->HasValue(AName) ? Trim(def->GetAsString(AName)) : String();
  };
  // The connection definition wins over the type of the alias. A name that matches none of the
  // four sets nothing and leaves the statement's default.
  String tableType = value(u"TableType");
  if (tableType.empty()) tableType = GetADSConnection()->GetAliasTableType();
  if (SameText(tableType, u"ADT"))
    AStmt->SetTableType(TADSTableType::ttADT);
  else if (SameText(tableType, u"VFP"))
    AStmt->SetTableType(TADSTableType::ttVFP);
  else if (SameText(tableType, u"CDX"))
    AStmt->SetTableType(TADSTableType::ttCDX);
  else if (SameText(tableType, u"NTX"))
    AStmt->SetTableType(TADSTableType::ttNTX);
  // Here too, an absent or unknown name leaves the default.
  const String locking = value(u"Locking");
  if (SameText(locking, u"Proprietary"))
    AStmt->SetLockType(TADSLockType::ltProprietary);
  else if (SameText(locking, u"Compatible"))
    AStmt->SetLockType(TADSLockType::ltCompatible);
  const String charSet = value(u"CharacterSet");
  if (!charSet.empty()) AStmt->SetCollation(Utf8Encode(charSet));
}

void TQXPhysADSCommand::SetupCursor(TADSCursor* ACursor) {
  // A rowset size of zero or less is raised to 1 before the cast; -1 cast directly would become
  // 4294967295 records.
  ACursor->SetCacheRecords(static_cast<UNSIGNED32>(std::max(FetchOptions()->GetRowsetSize(), 1)));
  IPtr<IQXStanConnectionDef> def = FConnectionObj->GetConnectionDef();
  if (def->HasValue(u"TablePassword") && !def->GetAsString(u"TablePassword").empty())
    ACursor->EnableEncryption(Utf8Encode(def->GetAsString(u"TablePassword")));
}

// Without a statement nothing was prepared, so there is nothing to undo. Otherwise the cursor goes
// first, the statement is unprepared next, and the descriptions are emptied because the column
// entries point to variables of the cursor just released. The statement itself goes last.
void TQXPhysADSCommand::InternalUnprepare() {
  if (!FStmt) return;
  FCursor.reset();
  FStmt->Unprepare();
  FColInfos.clear();
  FParInfos.clear();
  FStmt.reset();
}

// =============================================================================================
// Parameter descriptions and values

void TQXPhysADSCommand::CreateParamInfos() {
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  const TQXParamBindMode mode = FParams->GetBindMode();
  // Only inputs get a variable. FParInfos therefore has one entry per input, not per parameter,
  // and FParamIndex leads from an entry back to its parameter.
  std::vector<TQXParam*> inputs;
  for (int i = 0; i < FParams->GetCount(); ++i)
    if (IsInput(FParams->GetItems(i)->GetParamType())) inputs.push_back(FParams->GetItems(i));
  TADSVariables& vars = FStmt->GetParams();
  vars.SetCount(static_cast<int>(inputs.size()));
  FParInfos.assign(inputs.size(), TQXAdsParInfoRec());
  for (size_t k = 0; k < inputs.size(); ++k) {
    TQXParam* param = inputs[k];
    // By name, the k-th input takes the k-th variable. By number, positions count from 1, so
    // position 3 takes variable 2. Any other mode gives -1, and the input is passed over.
    const int index = mode == TQXParamBindMode::pbByName     ? static_cast<int>(k)
                      : mode == TQXParamBindMode::pbByNumber ? param->GetPosition() - 1
                                                             : -1;
    if (index < 0 || index >= vars.GetCount()) continue;
    TQXAdsParInfoRec& info = FParInfos[k];
    info.FAdsParamIndex = index;
    info.FParamIndex = param->GetIndex();
    info.FParamType = param->GetParamType();
    // An input must have a type by now, since everything below is derived from it.
    if (param->GetDataType() == TFieldType::ftUnknown) ParTypeUnknownError(param);
    info.FSrcFieldType = param->GetDataType();
    TFieldType destFieldType;
    format->ResolveFieldType(param->GetName(), info.FSrcFieldType, param->GetQXDataType(),
                             static_cast<uint32_t>(param->GetSize()), param->GetPrecision(), param->GetNumericScale(),
                             destFieldType, info.FSrcSize, info.FSrcPrec, info.FSrcScale, info.FSrcDataType,
                             info.FDestDataType, false);
    info.FOutSQLDataType = DataTypeToADSType(info.FDestDataType);
    // A type the engine cannot take (an interval, a reference) is refused before anything runs.
    if (info.FOutSQLDataType == ADS_TYPE_UNKNOWN) ParTypeMapError(param);
    uint32_t len;
    int32_t prec, scale;
    TQXDataAttributes attrs;
    // Mapping the engine type back shows in which form the value has to be handed over. A dtByte
    // parameter gives ADS_SHORTINT and from that dtInt16, so its values are converted from dtByte
    // to dtInt16. Length, precision, scale and attributes are not needed here and are dropped.
    ADSTypeToDataType(info.FOutSQLDataType, info.FSrcPrec, info.FSrcScale, info.FSrcSize, info.FOutDataType, len,
                      prec, scale, attrs);
    TADSVariable* var = vars.Items(index);
    if (mode == TQXParamBindMode::pbByName)
      var->SetName(Utf8Encode(param->GetName()));
    else
      var->SetPosition(static_cast<UNSIGNED16>(param->GetPosition()));
    var->SetValueType(info.FOutSQLDataType);
  }
}

void TQXPhysADSCommand::SetParamValue(TQXParam* AParam, int AIndex, const TQXAdsParInfoRec& AInfo, TADSVariable* AVar) {
  // A null is sent as a null pointer with length 0, and no conversion is attempted.
  if (AParam->GetIsNulls(AIndex)) {
    AVar->SetData(nullptr, 0);
    return;
  }
  void* data;
  uint32_t length;
  const bool raw = IsRawType(AInfo.FSrcDataType);
  GetParamBytes(AParam, AIndex, raw, data, length);
  if (AInfo.FOutDataType != AInfo.FSrcDataType) ConvertValue(AInfo.FSrcDataType, AInfo.FOutDataType, data, length, raw);
  AVar->SetData(data, length);
}

// Runs before every execution, since the variables hold the values of one array row at a time.
// AIndex picks that row in each parameter.
void TQXPhysADSCommand::SetParamValues(int AIndex) {
  for (const TQXAdsParInfoRec& info : FParInfos) {
    if (info.FAdsParamIndex < 0) continue;
    TQXParam* param = FParams->GetItems(info.FParamIndex);
    if (param->GetDataType() == TFieldType::ftCursor || !IsInput(param->GetParamType())) continue;
    // The parameter may have been changed since it was described, so the type and direction
    // recorded then are passed for comparison before its value is used.
    CheckParamMatching(param, info.FSrcFieldType, info.FParamType, 0);
    SetParamValue(param, AIndex, info, FStmt->GetParams().Items(info.FAdsParamIndex));
  }
}

// Output values come from the first record of the result, matched to parameters by column name. If
// there is no record, the parameters are left untouched; a null column clears its parameter.
void TQXPhysADSCommand::GetParamValues(int AIndex) {
  if (!FCursor || FParams->GetCount() == 0) return;
  SetupCursor(FCursor.get());
  CreateColInfos();
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  if (!FCursor->GetEOF()) {
    for (const TQXAdsColInfoRec& info : FColInfos) {
      TQXParam* param = FParams->FindParam(info.FName);
      if (!param || !IsOutput(param->GetParamType()) || !info.FVar) continue;
      // The parameter's own type, or, for one without a type, the column's.
      T paramType = info.FSrcDataType;
      // An untyped parameter takes over the column's type for good, so later rows of the array
      // find it typed.
      if (param->GetDataType() == TFieldType::ftUnknown) {
        TFieldType fieldType;
        uint32_t fieldSize;
        int32_t fieldPrec, fieldScale;
        format->ColumnDef2FieldDef(info.FSrcDataType, info.FQXLen, info.FPrec, info.FScale, info.FAttrs, fieldType,
                                   fieldSize, fieldPrec, fieldScale);
        param->SetDataType(fieldType);
        param->SetSize(static_cast<int>(fieldSize));
        param->SetPrecision(fieldPrec);
        param->SetNumericScale(fieldScale);
      }
      uint32_t size;
      int32_t prec, scale;
      TQXDataAttributes attrs;
      // Works out the data type that belongs to the parameter's field type; where it differs from
      // the column's, the value is converted below.
      format->FieldDef2ColumnDef(param->GetDataType(), static_cast<uint32_t>(param->GetSize()), param->GetPrecision(),
                                 param->GetNumericScale(), paramType, size, prec, scale, attrs);
      if (info.FVar->GetIsNull()) {
        param->Clear(AIndex);
        continue;
      }
      UNSIGNED32 length = IsBlobType(info.FSrcDataType) ? info.FVar->GetDataLength() : info.FLen;
      // The buffer gets twice the length plus 2 bytes, counted from at least 64: a length of 10
      // gives 130 bytes, a length of 100 gives 202.
      const uint32_t room = std::max<uint32_t>(length, 64) * 2 + 2;
      void* data = FBuffer->Check(room);
      // The length goes into GetData as the room available and is used afterwards as the size of
      // the value.
      length = room;
      if (!info.FVar->GetData(data, length)) {
        param->Clear(AIndex);
        continue;
      }
      if (paramType != info.FSrcDataType) ConvertValue(info.FSrcDataType, paramType, data, length, false);
      param->SetData(data, static_cast<int32_t>(length), AIndex);
    }
  }
  // The entries point to variables of the cursor, which ExecuteOnce releases right after this
  // call.
  FColInfos.clear();
}

// =============================================================================================
// Execute

void TQXPhysADSCommand::ExecuteOnce(int AIndex, int& ACount) {
  // Runs the statement for one array row: bind, execute, add to the count, read outputs, close.
  // The cursor must be gone at the end so that the next row starts afresh.
  SetParamValues(AIndex);
  try {
    if (UseDirectExecute())
      FStmt->ExecuteDirect(FDbCommandText);
    else
      FStmt->Execute();
  } catch (EADSNativeException& e) {
    // Records which array row failed before the error travels on.
    SetErrorRowIndex(e, AIndex);
    throw;
  }
  // The count is added rather than assigned, so InternalExecute ends up with the total over all
  // rows.
  ACount += static_cast<int>(FStmt->GetRecordCount());
  FCursor = FStmt->GetCursor();
  if (!FCursor) return;
  try {
    GetParamValues(AIndex);
  } catch (...) {
    // A failure while reading outputs must also release the cursor; otherwise InternalOpen would
    // later take it for an open result.
    InternalClose();
    throw;
  }
  InternalClose();
}

void TQXPhysADSCommand::InternalExecute(int ATimes, int AOffset, int& ACount) {
  ACount = 0;
  if (!FStmt) return;
  // One abort window over all the rows: a request that comes between two rows stops the next one
  // instead of being lost.
  TADSConnection* conn = GetADSConnection()->GetADSConnection();
  conn->EnableAbort();
  try {
    // ATimes is the end of the range, not a number of runs: ATimes 5 with AOffset 2 runs rows 2, 3
    // and 4.
    if (ATimes - AOffset < 2) {
      ExecuteOnce(AOffset, ACount);
    } else {
      // The range also stops at the array size, so ATimes 10 with 4 values per parameter runs rows
      // 0 to 3. An array size below 1 counts as 1.
      const int last = std::min(ATimes, std::max(FParams->GetArraySize(), 1));
      for (int i = AOffset; i < last; ++i) {
        try {
          ExecuteOnce(i, ACount);
        } catch (...) {
          // Counts the rows that finished: starting at 2 and failing at row 4 gives 2.
          FRowsRunBeforeFailure = i - AOffset;
          throw;
        }
      }
    }
  } catch (...) {
    // The abort window has to be closed on the error path as well as on the normal one.
    conn->DisableAbort();
    throw;
  }
  conn->DisableAbort();
}

// =============================================================================================
// Open, close, abort

bool TQXPhysADSCommand::InternalOpen() {
  // Opening an open command does not run it again.
  if (FCursor) return true;
  if (!FStmt) return false;
  TADSConnection* conn = GetADSConnection()->GetADSConnection();
  try {
    conn->EnableAbort();
    // A query takes its values from array row 0 only.
    SetParamValues(0);
    if (UseDirectExecute())
      FStmt->ExecuteDirect(FDbCommandText);
    else
      FStmt->Execute();
    // The abort window covers the execution only; the cursor is set up after it is closed.
    conn->DisableAbort();
    FCursor = FStmt->GetCursor();
    if (!FCursor) return false;
    SetupCursor(FCursor.get());
    CreateColInfos();
    // A result without columns counts as no result set.
    return !FColInfos.empty();
  } catch (EADSNativeException& e) {
    conn->DisableAbort();
    InternalClose();
    // What a metadata command asks about does not exist: it has no rows.
    if (IsMeta() && e.GetErrorCount() > 0 && e.GetErrors(0)->GetKind() == TQXCommandExceptionKind::ekObjNotExists)
      return false;
    throw;
  } catch (...) {
    conn->DisableAbort();
    InternalClose();
    throw;
  }
}

// The statement stays prepared, so the command can be run again without another InternalPrepare.
// The call does no harm when nothing is open.
void TQXPhysADSCommand::InternalClose() {
  FCursor.reset();
  if (FStmt) FStmt->Close();
}

void TQXPhysADSCommand::InternalAbort() {
  // The request goes to the connection, where InternalExecute and InternalOpen open their abort
  // window.
  if (TADSConnection* conn = GetADSConnection()->GetADSConnection()) conn->Abort();
}

// =============================================================================================
// Column descriptions

void TQXPhysADSCommand::CreateColInfos() {
  const int count = FCursor->GetFieldCount();
  // Descriptions and variables are both sized to the field count, so index i means the same column
  // in each.
  FColInfos.assign(static_cast<size_t>(count), TQXAdsColInfoRec());
  TADSVariables& vars = FCursor->GetColumns();
  vars.SetCount(count);
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  String keys;
  if (!IsMeta() && FetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta)) {
    // Semicolons around the list and around each name make the search match whole names: in
    // ";ID;NAME;" the key ";ID;" is found, but ";AME;" is not. Both sides are in upper case, so
    // case does not matter.
    keys = UpperCase(Utf8ToString(FCursor->GetKeyColumns()));
    if (!keys.empty()) keys = u";" + keys + u";";
  }
  for (int i = 0; i < count; ++i) {
    TQXAdsColInfoRec& info = FColInfos[static_cast<size_t>(i)];
    const std::unique_ptr<TADSColumnDef> def = FCursor->ColumnDefs(i);
    info.FName = Utf8ToString(def->GetName());
    info.FPos = i + 1;
    info.FLen = def->GetLength();
    info.FPrec = def->GetPrecision();
    info.FScale = def->GetScale();
    info.FSrcSQLDataType = def->GetFieldType();
    info.FSrcSQLMemoType = def->GetMemoType();
    info.FAttrs.Include(A::caAllowNull);
    info.FInPK = !keys.empty() && keys.find(u";" + UpperCase(info.FName) + u";") != String::npos;
    if (SameText(info.FName, u"ROWID")) info.FAttrs.Include(A::caROWID);
    ADSTypeToDataType(info.FSrcSQLDataType, info.FPrec, info.FScale, info.FLen, info.FSrcDataType, info.FQXLen,
                      info.FPrec, info.FScale, info.FAttrs);
    if (IsMeta()) {
      // Catalog columns keep their source type; the user's mapping rules are not applied to them.
      info.FDestDataType = info.FSrcDataType;
    } else {
      uint32_t size = info.FQXLen;
      format->ResolveDataType(info.FName, info.FSrcDataType, info.FQXLen, info.FPrec, info.FScale,
                              info.FDestDataType, size, true);
      // When the rules give no type, the source type and its length are kept; otherwise the
      // resolved length replaces the old one.
      if (info.FDestDataType == T::dtUnknown) info.FDestDataType = info.FSrcDataType;
      else info.FQXLen = size;
    }
    // Every column of a catalog row is read.
    if (IsMeta() || CheckFetchColumn(info.FSrcDataType)) {
      // Only columns that are to be read get a variable. GetParamValues and InternalFetchRowSet
      // test FVar for this reason before they use it.
      TADSVariable* var = vars.Items(i);
      // Named for the traces, read by number: the engine looks up no name per value.
      var->SetName(def->GetName());
      // Positions count from 1, while the variable list counts from 0.
      var->SetPosition(static_cast<UNSIGNED16>(i + 1));
      var->SetValueType(info.FSrcSQLDataType);
      var->SetIsImage(info.FSrcSQLMemoType == 7);
      info.FVar = var;
    }
  }
}

bool TQXPhysADSCommand::InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) {
  // The result set is opened first, which fills FColInfos; InternalColInfoGet then hands out one
  // entry per call, starting at index 0.
  const bool result = OpenSingleResultSet(ATabInfo);
  FColIndex = 0;
  return result;
}

bool TQXPhysADSCommand::InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) {
  // False tells the caller that the columns are used up.
  if (FColIndex >= static_cast<int>(FColInfos.size())) return false;
  const TQXAdsColInfoRec& info = FColInfos[static_cast<size_t>(FColIndex++)];
  AColInfo.FSourceName = info.FName;
  AColInfo.FSourceID = info.FPos;
  AColInfo.FSourceType = info.FSrcDataType;
  // No origin table or column is reported, and clearing both keeps old values out of a record that
  // is used again.
  AColInfo.FOriginTabName.FObject.clear();
  AColInfo.FOriginColName.clear();
  AColInfo.FType = info.FDestDataType;
  AColInfo.FLen = static_cast<int>(info.FQXLen);
  AColInfo.FPrec = info.FPrec;
  AColInfo.FScale = info.FScale;
  AColInfo.FAttrs = info.FAttrs;
  if (info.FInPK) AColInfo.FForceAddOpts.Include(TQXDataOption::coInKey);
  return true;
}

// =============================================================================================
// Fetch

void TQXPhysADSCommand::StoreColumn(TQXDatSRow* ARow, int AColumn, const TQXAdsColInfoRec& AInfo) {
  TADSVariable* var = AInfo.FVar;
  // A null writes nothing, so the row keeps the state it had for this column.
  if (var->GetIsNull()) return;
  const uint32_t size = IsBlobType(AInfo.FSrcDataType) ? var->GetDataLength() : AInfo.FLen;
  // Here the doubling comes first and the minimum after it: a size of 10 needs 22 bytes and gets
  // 64, a size of 100 gets 202.
  const uint32_t room = size * 2 + 2;
  void* data = FBuffer->Check(std::max<uint32_t>(room, 64));
  UNSIGNED32 length = std::max<uint32_t>(room, 64);
  if (!var->GetData(data, length)) return;
  uint32_t len = length;
  // The length may change in the conversion, so the row is given the one that holds afterwards.
  if (AInfo.FSrcDataType != AInfo.FDestDataType) ConvertValue(AInfo.FSrcDataType, AInfo.FDestDataType, data, len, false);
  ARow->SetData(AColumn, data, len);
}

uint32_t TQXPhysADSCommand::InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowsetSize) {
  if (!FCursor) return 0;
  if (LegacyMeta()) {
    // Each catalog row gives one row of the structure or none.
    uint32_t added = 0;
    // The limit applies to records read, not to rows added: if 50 records are read and 20 of them
    // give a row, the result is 20.
    for (uint32_t n = 0; n < ARowsetSize && !FCursor->GetEOF(); ++n) {
      if (FetchMetaRow(ATable, AParentRow)) ++added;
      // The cursor moves on even when the record gave no row; otherwise the same record would be
      // read again.
      FCursor->Skip(1);
    }
    return added;
  }
  const bool meta = IsMeta();
  // The pairs of table column and description index are worked out once per call, not per row. A
  // metadata command takes every column, others only those with a variable and a wanted type.
  const auto targets = FetchTargets(ATable, static_cast<int>(FColInfos.size()), [&](int AIndex) {
    const TQXAdsColInfoRec& info = FColInfos[static_cast<size_t>(AIndex)];
    return meta || (info.FVar && CheckFetchColumn(info.FSrcDataType));
  });
  // The cursor stands on the next record to take; a record taken moves it on.
  return AppendFetchedRows(
      ATable, ARowsetSize,
      [&] {
        if (FCursor->GetEOF()) return false;
        // The record is locked or unlocked before its values are copied into the row.
        if (FCommandKind == CK::skSelectForLock)
          FCursor->Lock(0);
        else if (FCommandKind == CK::skSelectForUnLock)
          FCursor->UnLock(0);
        return true;
      },
      [&](TQXDatSRow* ARow) {
        for (const auto& [column, info] : targets) {
          if (meta)
            StoreMetaColumn(ARow, column, FColInfos[static_cast<size_t>(info)]);
          else
            StoreColumn(ARow, column, FColInfos[static_cast<size_t>(info)]);
        }
        // The step comes after all columns are stored, since the variables read from the record
        // the cursor stands on.
        FCursor->Skip(1);
      },
      AParentRow);
}

}  // namespace Quonix
