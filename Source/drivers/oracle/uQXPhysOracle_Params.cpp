// The Oracle command's types and values: the Oracle type of a library type and back, parameters
// bound as OCI variables, their values written (a batch's rows into the elements from 0) and read
// back, and fetched column values moved into local rows.
#include <algorithm>
#include <cstring>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysCmdPreprocessor.h"
#include "uQXPhysOracle.h"

namespace Quonix {

namespace {

using T = TQXDataType;
using A = TQXDataAttribute;
using DT = TOCIVarDataType;
using VT = TOCIVarType;
using HP = TQXOraCommandHasParam;

// The range tests here and below depend on the order in which TOCIVarDataType is declared: an
// enumerator inserted inside a range joins that group and changes how its values are bound, read
// and stored.
bool IsLob(DT AType) { return AType >= DT::otCLOB && AType <= DT::otBFile; }
bool IsLong(DT AType) { return AType >= DT::otLong && AType <= DT::otLongRaw; }
bool IsSized(DT AType) { return (AType >= DT::otString && AType <= DT::otRaw) || IsLong(AType); }
bool IsCursor(DT AType) { return AType == DT::otCursor || AType == DT::otNestedDataSet; }
// Picks the library types whose parameter bytes SetParamValue asks for raw; the result goes to
// both GetParamBytes and ConvertValue, so the two agree on the form of the data.
bool IsRawLibType(T AType) {
  return (AType >= T::dtAnsiString && AType <= T::dtByteString) || (AType >= T::dtBlob && AType <= T::dtHBFile);
}
bool IsFixedField(TFieldType AType) {
  return AType == TFieldType::ftFixedChar || AType == TFieldType::ftFixedWideChar || AType == TFieldType::ftBytes;
}

// The library's scale of a time value of the fractional-second precision AFraction.
int TimeScale(int AFraction) {
  // A precision of 0 gives 1000, the same scale QXOraTypeToQX gives a DATE, and each further digit
  // divides it by ten: 2 gives 10. From 3 digits on, the result is 0.
  switch (AFraction) {
    case 0: return 1000;
    case 1: return 100;
    case 2: return 10;
    default: return 0;
  }
}

// A function result is bound like an output. A parameter of unknown kind stays odUnknown, which
// the two tests below treat as written but not read back.
VT VarTypeOf(TParamType AType) {
  switch (AType) {
    case TParamType::ptInput: return VT::odIn;
    case TParamType::ptOutput:
    case TParamType::ptResult: return VT::odOut;
    case TParamType::ptInputOutput: return VT::odInOut;
    default: return VT::odUnknown;
  }
}

bool TakesValue(VT AType) { return AType == VT::odUnknown || AType == VT::odIn || AType == VT::odInOut; }
// odRet gives a value but takes none before the execution, so SetParamValues passes over such a
// variable and SetReturnedLobValues fills its locator afterwards.
bool GivesValue(VT AType) { return AType == VT::odOut || AType == VT::odInOut || AType == VT::odRet; }

// A time stamp's or interval's descriptor read into AStamp or AInterval, which AData then points
// at for ALength bytes.
void ReadTimeDescriptor(TOCIEnv* AEnv, DT AType, void* ADescriptor, TSQLTimeStamp& AStamp,
                        TQXSQLTimeInterval& AInterval, void*& AData, ub4& ALength) {
  // AData ends up pointing into the caller's AStamp or AInterval, so both must outlive every use
  // of AData. The callers declare them at method level for that reason.
  if (AType == DT::otTimeStamp) {
    AStamp = TOCITimestamp(AEnv, ADescriptor, OCI_DTYPE_TIMESTAMP_TZ).GetAsSQLTimeStamp();
    AData = &AStamp;
    ALength = sizeof AStamp;
  } else {
    AInterval = TOCITimeInterval(AEnv, ADescriptor, AType).GetAsSQLTimeInterval();
    AData = &AInterval;
    ALength = sizeof AInterval;
  }
}

}  // namespace

// Describes an Oracle type in library terms. Precision, scale and length are filled in just for
// the types that use them; the others keep the defaults of the result record.
TQXOraTypeInfo QXOraTypeToQX(DT AType, uint32_t ALen, int APrec, int AScale, int AMaxBcdPrecision, int AMaxBcdScale,
                             TQXDataAttributes AAttrs) {
  TQXOraTypeInfo r;
  // The three attributes that follow from the type are put into a known state first, whatever the
  // caller passed, so each case below states only where it differs. The caller's other attributes
  // pass through.
  r.FAttrs = AAttrs.Exclude(A::caFixedLen).Exclude(A::caBlobData).Include(A::caSearchable);
  // Shared by the LONG and LOB cases: the column is marked as blob data and loses the searchable
  // attribute set above.
  auto blob = [&](T AQXType) {
    r.FType = AQXType;
    r.FAttrs.Include(A::caBlobData).Exclude(A::caSearchable);
  };
  switch (AType) {
    case DT::otUnknown: break;
    case DT::otInteger: r.FType = T::dtInt32; break;
    case DT::otSingle: r.FType = T::dtSingle; break;
    case DT::otDouble:
      r.FType = T::dtDouble;
      r.FPrec = APrec;
      r.FScale = AScale;
      break;
    case DT::otNumber:
      // Both limits must hold for the smaller type. With limits of 18 and 4, a NUMBER(10,2)
      // becomes dtBCD, while a NUMBER(10,6) becomes dtFmtBCD because of its scale alone.
      r.FType = APrec <= AMaxBcdPrecision && AScale <= AMaxBcdScale ? T::dtBCD : T::dtFmtBCD;
      r.FPrec = APrec;
      r.FScale = AScale;
      break;
    case DT::otString: r.FType = T::dtAnsiString; r.FLen = ALen; break;
    case DT::otChar: r.FType = T::dtAnsiString; r.FLen = ALen; r.FAttrs.Include(A::caFixedLen); break;
    case DT::otNString: r.FType = T::dtWideString; r.FLen = ALen; break;
    case DT::otNChar: r.FType = T::dtWideString; r.FLen = ALen; r.FAttrs.Include(A::caFixedLen); break;
    case DT::otRaw: r.FType = T::dtByteString; r.FLen = ALen; break;
    case DT::otDateTime: r.FType = T::dtDateTime; r.FScale = 1000; break;
    case DT::otLong: blob(T::dtMemo); break;
    case DT::otNLong: blob(T::dtWideMemo); break;
    case DT::otLongRaw: blob(T::dtBlob); break;
    case DT::otROWID:
      r.FType = T::dtAnsiString;
      r.FLen = ALen;
      r.FAttrs.Include(A::caFixedLen).Include(A::caAllowNull).Include(A::caROWID);
      break;
    case DT::otCursor: r.FType = T::dtCursorRef; r.FAttrs.Include(A::caAllowNull).Exclude(A::caSearchable); break;
    case DT::otNestedDataSet:
      r.FType = T::dtRowSetRef;
      r.FAttrs.Include(A::caAllowNull).Exclude(A::caSearchable);
      break;
    case DT::otCLOB: blob(T::dtHMemo); break;
    case DT::otNCLOB: blob(T::dtWideHMemo); break;
    case DT::otBLOB: blob(T::dtHBlob); break;
    case DT::otCFile:
    // The volatile attribute is added after blob() has set the type and the common blob
    // attributes; both file types share it.
    case DT::otBFile: blob(T::dtHBFile); r.FAttrs.Include(A::caVolatile); break;
    // AScale holds the fractional-second precision here, not a decimal scale: a TIMESTAMP(1) gets
    // a scale of 100, a TIMESTAMP(6) a scale of 0.
    case DT::otTimeStamp: r.FType = T::dtDateTimeStamp; r.FScale = TimeScale(AScale); break;
    case DT::otIntervalYM:
      r.FType = T::dtTimeIntervalYM;
      r.FPrec = APrec;
      r.FScale = TimeScale(AScale);
      break;
    case DT::otIntervalDS:
      r.FType = T::dtTimeIntervalDS;
      r.FPrec = APrec;
      r.FScale = TimeScale(AScale);
      break;
    case DT::otBoolean: r.FType = T::dtBoolean; break;
  }
  return r;
}

// Not the inverse of QXOraTypeToQX: several library types share one Oracle type, so a round trip
// may end in another type. dtInt16 goes to otInteger and returns as dtInt32. CreateParamInfos
// makes this round trip to learn which form a variable's buffer holds.
DT QXOraTypeOf(T AType, bool AFixedLen, DT ABoolean) {
  switch (AType) {
    case T::dtBoolean: return ABoolean;
    case T::dtSByte: case T::dtInt16: case T::dtInt32: case T::dtByte: case T::dtUInt16: case T::dtUInt32:
      return DT::otInteger;
    // The 64-bit integers go as NUMBER, since otInteger comes back as the 32-bit dtInt32, which
    // could not hold them.
    case T::dtInt64: case T::dtUInt64: case T::dtCurrency: case T::dtBCD: case T::dtFmtBCD: return DT::otNumber;
    case T::dtSingle: return DT::otSingle;
    case T::dtDouble: case T::dtExtended: return DT::otDouble;
    case T::dtDateTime: case T::dtTime: case T::dtDate: return DT::otDateTime;
    case T::dtDateTimeStamp: return DT::otTimeStamp;
    case T::dtTimeIntervalYM: return DT::otIntervalYM;
    case T::dtTimeIntervalDS: return DT::otIntervalDS;
    case T::dtAnsiString: return AFixedLen ? DT::otChar : DT::otString;
    case T::dtWideString: return AFixedLen ? DT::otNChar : DT::otNString;
    case T::dtByteString: return DT::otRaw;
    // The plain blob and memo types map to the LONG family and the dtH types to LOB locators. The
    // choice decides whether a value is written through SetData or WriteLobValue.
    case T::dtBlob: return DT::otLongRaw;
    case T::dtMemo: return DT::otLong;
    case T::dtWideMemo: case T::dtXML: return DT::otNLong;
    case T::dtHBlob: return DT::otBLOB;
    case T::dtHMemo: return DT::otCLOB;
    case T::dtWideHMemo: return DT::otNCLOB;
    case T::dtHBFile: return DT::otBFile;
    case T::dtRowSetRef: return DT::otNestedDataSet;
    case T::dtCursorRef: return DT::otCursor;
    // Types with no Oracle counterpart end here; CreateParamInfos turns otUnknown into a mapping
    // error before a variable is made.
    default: return DT::otUnknown;
  }
}

TOCIVarDataType TQXPhysOracleCommand::OraTypeOf(T AType, bool AFixedLen) const {
  // Which Oracle type carries a boolean is a setting of the connection, so the same parameter may
  // bind differently on another one.
  return QXOraTypeOf(AType, AFixedLen, GetOraConnection()->GetBooleanFormat());
}

TQXOraTypeInfo TQXPhysOracleCommand::MapOraType(DT AType, uint32_t ALen, int APrec, int AScale,
                                                TQXDataAttributes AAttrs) {
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  return QXOraTypeToQX(AType, ALen, APrec, AScale, format->GetMaxBcdPrecision(), format->GetMaxBcdScale(), AAttrs);
}

// =============================================================================================
// Binding

int TQXPhysOracleCommand::BatchSize() {
  // The number of elements bound per variable: the parameters' array size, capped by the array DML
  // limit and at least 1. With 1000 rows and a limit of 200 it is 200; an array size of 0 still
  // gives one element.
  return std::max(1, std::min(FParams->GetArraySize(), ResourceOptions()->GetArrayDMLSize()));
}

// Builds one record and one bound OCI variable per parameter, and collects in FHasParams which
// kinds of parameter the statement has. The types, sizes and kinds are fixed here; CheckParamInfos
// later compares the parameters with them.
void TQXPhysOracleCommand::CreateParamInfos() {
  // New variables hold nothing from an earlier run, so the first SetParamValues after this has no
  // LONG pieces or returned locators to reset.
  FBindVarsDirty = false;
  FHasParams = {};
  const int count = FParams->GetCount();
  if (count == 0) return;
  const int batch = BatchSize();
  const bool byName = FParams->GetBindMode() == TQXParamBindMode::pbByName;
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  const int nameMax = meta->GetParamNameMaxLength();
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  TOCIStatement* stmt = FBase.FStmt.get();
  // A client before 8.1 writes a LOB value of an INSERT or UPDATE into the locator the statement
  // returns (RETURNING ... INTO), after the execution.
  const bool returnsLobs = GetOraConnection()->GetLib()->GetVersion() < CVer81 &&
                           (stmt->GetSTMT_TYPE() == CStmtUpdate || stmt->GetSTMT_TYPE() == CStmtInsert);
  // The records are cleared before resizing because resize alone would keep the old ones with
  // their variables. The vector then keeps its size through the loop, so the reference taken to
  // each record stays valid.
  FParInfos.clear();
  FParInfos.resize(static_cast<size_t>(count));
  int longs = 0;
  for (int i = 0; i < count; ++i) {
    TQXParam* param = FParams->GetItems(i);
    TQXOraVarInfoRec& info = FParInfos[static_cast<size_t>(i)];
    if (byName) {
      // The preprocessor's marker of the name, so that the text and the bind agree.
      info.FName = TQXPhysPreprocessor::MarkerText(param->GetName(), nameMax, i + 1);
      info.FExtName = info.FName;
    } else {
      // Bound by position, the parameter keeps an empty FName; its number as text serves as the
      // label in dumps.
      info.FPos = param->GetPosition();
      info.FExtName = IntToStr(info.FPos);
    }
    info.FIsCaseSensitive = param->GetIsCaseSensitive();
    info.FIsPLSQLTable = param->GetArrayType() == TQXParamArrayType::atPLSQLTable;
    info.FParamType = param->GetParamType();
    info.FDataType = param->GetDataType();
    info.FVarType = VarTypeOf(info.FParamType);
    // Without a data type there is nothing to derive the Oracle type from, so this raises before
    // the type is resolved.
    if (info.FDataType == TFieldType::ftUnknown) ParTypeUnknownError(param);
    TFieldType destFieldType;
    uint32_t size;
    int32_t prec, scale;
    // Applies the format options' mapping: FSrcType is the type of the value in the parameter,
    // FDestType the type it is to be sent as, with the size, precision and scale that go with it.
    format->ResolveFieldType(param->GetName(), info.FDataType, param->GetQXDataType(),
                             static_cast<uint32_t>(param->GetSize()), param->GetPrecision(), param->GetNumericScale(),
                             destFieldType, size, prec, scale, info.FSrcType, info.FDestType, false);
    // Currency and BCD both travel as NUMBER, and QXOraTypeToQX never yields dtCurrency, so the
    // target becomes dtBCD, a type that the NUMBER mapping can return.
    if (info.FDestType == T::dtCurrency) info.FDestType = T::dtBCD;
    info.FLogSize = size;
    info.FOSrcType = OraTypeOf(info.FSrcType, IsFixedField(info.FDataType));
    info.FOOutputType = OraTypeOf(info.FDestType, IsFixedField(destFieldType));
    if (info.FOOutputType == DT::otUnknown || destFieldType == TFieldType::ftBytes) ParTypeMapError(param);
    // The round trip through the Oracle type gives the library form of what the variable holds. A
    // target of dtInt64 becomes otNumber and so dtBCD or dtFmtBCD; where that differs from
    // FSrcType, SetParamValue and GetParamValue convert.
    info.FOutputType = MapOraType(info.FOOutputType, size, prec, scale).FType;
    // A precision or scale above the BCD limits would turn the type into dtFmtBCD; a target of
    // dtBCD is kept as it was resolved.
    if (info.FDestType == T::dtBCD && info.FOutputType == T::dtFmtBCD) info.FOutputType = T::dtBCD;
    const bool national = info.FOOutputType == DT::otNString || info.FOOutputType == DT::otNChar ||
                          info.FOOutputType == DT::otNLong;
    // FLogSize counts characters for the national types, at two bytes each: 100 characters need
    // 200 bytes. For the other types the two sizes are equal.
    info.FByteSize = national ? 2 * info.FLogSize : info.FLogSize;
    // In this mode even an input LOB is bound as odRet: the statement returns its locator and
    // SetReturnedLobValues writes the value. hpInput is not set for it, since nothing is sent
    // before the execution.
    if (returnsLobs && IsLob(info.FOOutputType) && info.FVarType != VT::odUnknown) {
      // An output still reads back what the row's LOB holds.
      if (GivesValue(info.FVarType)) FHasParams.Include(HP::hpOutput);
      info.FVarType = VT::odRet;
      FHasParams.Include(HP::hpHBlobsRet);
    } else {
      if (TakesValue(info.FVarType)) FHasParams.Include(HP::hpInput);
      if (GivesValue(info.FVarType)) FHasParams.Include(HP::hpOutput);
    }
    if (IsCursor(info.FOOutputType)) FHasParams.Include(HP::hpCursors);
    // The count rises just for LONG types, because the increment is reached only when the first
    // test holds. The flag therefore appears with the second LONG parameter.
    if (IsLong(info.FOOutputType) && ++longs > 1) FHasParams.Include(HP::hpManyVLobs);
    // A PL/SQL table is a single value with its own number of elements, so it takes its
    // parameter's array size; any other parameter has one element per row of a batch.
    info.FArrayLen = info.FIsPLSQLTable ? static_cast<uint32_t>(std::max(param->GetArraySize(), 1))
                                        : static_cast<uint32_t>(batch);
    // The variable is described completely before Bind. It moves into the record only at the end
    // of the loop body, so if Bind raises, the local owner frees it and the record keeps a null
    // FVar, which the later loops skip.
    auto var = std::make_unique<TOCIVariable>(stmt);
    var->SetVarType(info.FVarType);
    var->SetPosition(static_cast<ub4>(info.FPos));
    var->SetName(info.FName);
    var->SetDumpLabel(info.FExtName);
    var->SetIsCaseSensitive(info.FIsCaseSensitive);
    var->SetIsPLSQLTable(info.FIsPLSQLTable);
    var->SetDataType(info.FOOutputType);
    if (info.FByteSize != 0 && IsSized(info.FOOutputType)) var->SetDataSize(info.FByteSize);
    var->SetArrayLen(info.FArrayLen);
    var->Bind();
    if (var->GetLongData()) FHasParams.Include(HP::hpLongData);
    info.FVar = std::move(var);
  }
}

// The variables were laid out for the parameters as they stood at binding. A changed number of
// parameters raises at once; after that each parameter is checked against its recorded data type
// and kind.
void TQXPhysOracleCommand::CheckParamInfos() {
  if (FParams->GetCount() != static_cast<int>(FParInfos.size()))
    ParSetChangedError(static_cast<int>(FParInfos.size()), FParams->GetCount());
  for (size_t i = 0; i < FParInfos.size(); ++i) {
    const TQXOraVarInfoRec& info = FParInfos[i];
    CheckParamMatching(FParams->GetItems(static_cast<int>(i)), info.FDataType, info.FParamType, 0);
  }
}

// =============================================================================================
// Values to the server

void TQXPhysOracleCommand::SetParamValues(int ATimes, int AOffset) {
  if (FParInfos.empty()) return;
  CheckParamInfos();
  // The rows of this batch. With ATimes 500 and AOffset 400 it is 100; a plain execution with both
  // at 0 still counts as one row.
  const int rows = std::max(ATimes - AOffset, 1);
  for (size_t i = 0; i < FParInfos.size(); ++i) {
    TQXOraVarInfoRec& info = FParInfos[i];
    TOCIVariable* var = info.FVar.get();
    if (!var) continue;
    TQXParam* param = FParams->GetItems(static_cast<int>(i));
    // For batches the array grows but never shrinks: with 100 elements bound, 40 rows leave it
    // alone and 150 make it longer. A PL/SQL table follows its parameter's size exactly, in both
    // directions.
    const ub4 needed = info.FIsPLSQLTable ? static_cast<ub4>(std::max(param->GetArraySize(), 1))
                                          : std::max(info.FArrayLen, static_cast<ub4>(rows));
    // A new array length needs a new Bind, because the earlier one described an array of the old
    // length. FArrayLen is kept in step, as the next batch computes its need from it.
    if (var->GetArrayLen() != needed) {
      var->SetArrayLen(needed);
      info.FArrayLen = needed;
      var->Bind();
    } else if (FBindVarsDirty && (var->GetLongData() || info.FVarType == VT::odRet)) {
      // LONG pieces of the last run go, and so do the locators the last run returned (a row this
      // run returns none for must not find one); every other element written now takes its value
      // or its NULL in place (a time stamp keeps its descriptor), and elements past the rows
      // written now are not run.
      var->ResetBuffer(rows, 0);
    }
    // A table goes with all its elements, whatever count the last run gave back.
    if (info.FIsPLSQLTable) var->SetArrayCount(needed);
    // Pure outputs leave the loop only here, after the resizing, reset and element count above,
    // which they need as much as inputs do.
    if (!TakesValue(info.FVarType)) continue;
    if (info.FIsPLSQLTable) {
      for (int n = 0; n < param->GetArraySize(); ++n) SetParamValue(info, param, n, static_cast<ub4>(n));
      continue;
    }
    // A batch's rows fill the elements from the first: the arrays hold one batch, never more.
    const int last = std::min(std::max(ATimes, AOffset + 1), std::max(param->GetArraySize(), 1));
    // Value n goes to element n - AOffset. With ATimes 500, AOffset 400 and 450 values in the
    // parameter, values 400 to 449 fill elements 0 to 49.
    for (int n = AOffset; n < last; ++n) SetParamValue(info, param, n, static_cast<ub4>(n - AOffset));
  }
  FBindVarsDirty = true;
}

// The second half of writing LOBs bound as odRet, which needs the locators returned by the
// execution. It uses the same row-to-element arithmetic as SetParamValues, so it must be given the
// same ATimes and AOffset.
void TQXPhysOracleCommand::SetReturnedLobValues(int ATimes, int AOffset) {
  CheckParamInfos();
  for (size_t i = 0; i < FParInfos.size(); ++i) {
    TQXOraVarInfoRec& info = FParInfos[i];
    // Left out are variables that return no locator and parameters that are pure outputs, which
    // have no value to write.
    if (!info.FVar || info.FVarType != VT::odRet || !IsLob(info.FOOutputType) ||
        info.FParamType == TParamType::ptOutput || info.FParamType == TParamType::ptResult)
      continue;
    TQXParam* param = FParams->GetItems(static_cast<int>(i));
    // Element k holds the locator row AOffset + k returned, NULL when it touched no row.
    const int last = std::min(std::max(ATimes, AOffset + 1), std::max(param->GetArraySize(), 1));
    for (int n = AOffset; n < last; ++n) {
      const ub4 element = static_cast<ub4>(n - AOffset);
      void* locator = nullptr;
      ub4 size = 0;
      if (!info.FVar->GetData(element, &locator, size)) continue;
      // A locator cannot make the row's value NULL: a NULL empties it.
      if (param->GetIsNulls(n))
        WriteLobValue(info, element, nullptr, 0, true);
      else
        SetParamValue(info, param, n, element, true);
    }
  }
}

// Writes one value into one element: the parameter's bytes are fetched, converted from FSrcType to
// the variable's FOutputType if they differ, then stored by Oracle type. Time values go into the
// element's descriptor, LOBs through WriteLobValue, the rest straight into the buffer.
void TQXPhysOracleCommand::SetParamValue(TQXOraVarInfoRec& AInfo, TQXParam* AParam, int AValueIndex, ub4 AElement,
                                         bool AReturned) {
  TOCIVariable* var = AInfo.FVar.get();
  // A NULL returns before any bytes are fetched or converted, so the code below can count on a
  // value being there.
  if (AParam->GetIsNulls(AValueIndex)) {
    var->SetData(AElement, nullptr, 0);
    return;
  }
  const bool raw = IsRawLibType(AInfo.FSrcType);
  void* data;
  uint32_t length;
  GetParamBytes(AParam, AValueIndex, raw, data, length);
  if (AInfo.FSrcType != AInfo.FOutputType) ConvertValue(AInfo.FSrcType, AInfo.FOutputType, data, length, raw);
  switch (AInfo.FOOutputType) {
    case DT::otTimeStamp: {
      // GetData reports a NULL element as having no data, so an element left NULL by an earlier
      // row is marked as filled before its descriptor is asked for. The descriptor itself is then
      // written in place.
      var->SetIsNull(AElement, false);
      void* descriptor = nullptr;
      ub4 size;
      var->GetData(AElement, &descriptor, size);
      TSQLTimeStamp stamp;
      // Copied into a properly typed local, since the bytes behind data come with no promise of
      // alignment. The interval case does the same.
      std::memcpy(&stamp, data, sizeof stamp);
      TOCITimestamp(GetOraConnection()->GetEnv(), descriptor, OCI_DTYPE_TIMESTAMP_TZ).SetAsSQLTimeStamp(stamp);
      return;
    }
    case DT::otIntervalYM:
    case DT::otIntervalDS: {
      var->SetIsNull(AElement, false);
      void* descriptor = nullptr;
      ub4 size;
      var->GetData(AElement, &descriptor, size);
      TQXSQLTimeInterval interval;
      std::memcpy(&interval, data, sizeof interval);
      TOCITimeInterval(GetOraConnection()->GetEnv(), descriptor, AInfo.FOOutputType).SetAsSQLTimeInterval(interval);
      return;
    }
    case DT::otCFile:
    case DT::otBFile:
    case DT::otCLOB:
    case DT::otNCLOB:
    case DT::otBLOB: WriteLobValue(AInfo, AElement, data, length, AReturned); return;
    default: var->SetData(AElement, data, length); return;
  }
}

// =============================================================================================
// Values from the server

void TQXPhysOracleCommand::GetParamValues(int ATimes, int AOffset) {
  // The counterpart of SetParamValues after the execution, using the same offsets. Cursors are
  // skipped, as they have no value to copy into a parameter.
  if (FParInfos.empty()) return;
  CheckParamInfos();
  for (size_t i = 0; i < FParInfos.size(); ++i) {
    TQXOraVarInfoRec& info = FParInfos[i];
    TOCIVariable* var = info.FVar.get();
    if (!var || !GivesValue(info.FVarType) || IsCursor(info.FOOutputType)) continue;
    // An input LOB bound as odRet passes the GivesValue test although it is no output. Without
    // this check the parameter's own value would be overwritten by what the row returned.
    if (IsLob(info.FOOutputType) &&
        (info.FParamType == TParamType::ptUnknown || info.FParamType == TParamType::ptInput))
      continue;
    TQXParam* param = FParams->GetItems(static_cast<int>(i));
    if (info.FIsPLSQLTable) {
      // The elements past the count the routine gave back hold nothing of its: they are NULL.
      const ub4 count = std::min(var->GetArrayCount(), var->GetArrayLen());
      for (ub4 n = 0; n < count; ++n) GetParamValue(info, param, static_cast<int>(n), n);
      for (ub4 n = count; n < var->GetArrayLen(); ++n) param->Clear(static_cast<int>(n));
      continue;
    }
    // Element k holds row AOffset + k of the batch.
    const int last = std::min(std::max(ATimes, AOffset + 1), std::max(param->GetArraySize(), 1));
    for (int n = AOffset; n < last; ++n) GetParamValue(info, param, n, static_cast<ub4>(n - AOffset));
  }
}

// Runs SetParamValue's conversion the other way, from the variable's FOutputType to the
// parameter's FSrcType. A NULL element clears the parameter's value instead of leaving the one
// from before the call.
void TQXPhysOracleCommand::GetParamValue(TQXOraVarInfoRec& AInfo, TQXParam* AParam, int AValueIndex, ub4 AElement) {
  if (IsLob(AInfo.FOOutputType)) return GetLobParamValue(AInfo, AParam, AValueIndex, AElement);
  TOCIVariable* var = AInfo.FVar.get();
  void* data = nullptr;
  ub4 length = 0;
  // Declared outside the switch because data may point at one of them until SetData at the end.
  TSQLTimeStamp stamp;
  TQXSQLTimeInterval interval;
  switch (AInfo.FOOutputType) {
    case DT::otTimeStamp:
    case DT::otIntervalYM:
    case DT::otIntervalDS: {
      void* descriptor = nullptr;
      if (!var->GetData(AElement, &descriptor, length)) {
        AParam->Clear(AValueIndex);
        return;
      }
      ReadTimeDescriptor(GetOraConnection()->GetEnv(), AInfo.FOOutputType, descriptor, stamp, interval, data, length);
      break;
    }
    default: {
      // Values of variable length and ROWIDs are not copied: data receives the address of the
      // variable's own memory. The fixed-size types are copied into the command's scratch buffer,
      // which must therefore be obtained before GetData.
      const bool byRef = IsSized(AInfo.FOOutputType) || AInfo.FOOutputType == DT::otROWID;
      if (!byRef) data = FBuffer->Check(64);
      if (!var->GetData(AElement, byRef ? static_cast<void*>(&data) : data, length, byRef)) {
        AParam->Clear(AValueIndex);
        return;
      }
    }
  }
  uint32_t size = length;
  if (AInfo.FOutputType != AInfo.FSrcType) ConvertValue(AInfo.FOutputType, AInfo.FSrcType, data, size, false);
  AParam->SetData(data, static_cast<int32_t>(size), AValueIndex);
}

// =============================================================================================
// Column values

void TQXPhysOracleCommand::StoreColumn(TQXDatSRow* ARow, int AColumn, TQXOraVarInfoRec& AInfo, ub4 AElement) {
  if (IsLob(AInfo.FOOutputType)) return StoreLobColumn(ARow, AColumn, AInfo, AElement);
  if (AInfo.FOOutputType == DT::otNestedDataSet) return FetchNestedRows(ARow, AColumn, AInfo, AElement);
  TOCIVariable* var = AInfo.FVar.get();
  void* data = nullptr;
  ub4 length = 0;
  TSQLTimeStamp stamp;
  TQXSQLTimeInterval interval;
  switch (AInfo.FOOutputType) {
    case DT::otTimeStamp:
    case DT::otIntervalYM:
    case DT::otIntervalDS: {
      void* descriptor = nullptr;
      // A NULL returns without touching the row, here and in the default case, so the column keeps
      // whatever state the row had.
      if (!var->GetData(AElement, &descriptor, length)) return;
      ReadTimeDescriptor(GetOraConnection()->GetEnv(), AInfo.FOOutputType, descriptor, stamp, interval, data, length);
      break;
    }
    default: {
      // Fixed-size values are read in the variable's element; only DATE and NUMBER convert.
      const bool byRef = AInfo.FOOutputType != DT::otNumber && AInfo.FOOutputType != DT::otDateTime;
      if (!byRef) data = FBuffer->Check(64);
      if (!var->GetData(AElement, byRef ? static_cast<void*>(&data) : data, length, byRef)) return;
    }
  }
  uint32_t size = length;
  if (AInfo.FOutputType != AInfo.FDestType) ConvertValue(AInfo.FOutputType, AInfo.FDestType, data, size, true);
  ARow->SetData(AColumn, data, size);
}

// Fills a column of a metadata row. Apart from the first column, the value comes from the fetched
// element, and SetMetaValue receives it with the type it was read in.
void TQXPhysOracleCommand::StoreMetaColumn(TQXDatSRow* ARow, int AColumn, int AIndex, ub4 AElement) {
  TQXDatSTable* table = ARow->GetTable();
  const TQXOraVarInfoRec& info = FBase.FColInfos[static_cast<size_t>(AIndex)];
  // The first metadata column is a running number and is not read from the server: with 4 rows in
  // the table it gets 5.
  if (info.FPos == 1) {
    ARow->SetData(AColumn, Variant(table->GetRows()->GetCount() + 1));
    return;
  }
  const TQXOraVarInfoRec* source = &info;
  void* data = nullptr;
  ub4 length = 0;
  // A function-based index names its expression in the tenth column, in double quotes.
  bool expression = false;
  // The tenth column replaces the sixth only if it was selected, has a variable of a sized type
  // and is not NULL. The size test comes first, as it guards the access to index 9. For an
  // ordinary index column GetData fails and the sixth column is read as usual.
  if (FMetaInfoKind == TQXPhysMetaInfoKind::mkIndexFields && info.FPos == 6 && FBase.FColInfos.size() >= 10 &&
      FBase.FColInfos[9].FVar && IsSized(FBase.FColInfos[9].FOOutputType) &&
      FBase.FColInfos[9].FVar->GetData(AElement, &data, length, true)) {
    source = &FBase.FColInfos[9];
    expression = true;
  } else {
    TOCIVariable* var = info.FVar.get();
    if (!var) return;
    const bool byRef = info.FOOutputType != DT::otNumber && info.FOOutputType != DT::otDateTime;
    if (!byRef) data = FBuffer->Check(64);
    if (!var->GetData(AElement, byRef ? static_cast<void*>(&data) : data, length, byRef)) return;
  }
  if (expression) {
    const bool wide = source->FOutputType == T::dtWideString;
    // Reads through data by reference, so it follows the pointer when the opening quote is
    // skipped. Positions and length count characters, which are two bytes wide for a wide string.
    auto at = [&](ub4 AChar) {
      return wide ? static_cast<const char16_t*>(data)[AChar] : static_cast<char16_t>(static_cast<const char*>(data)[AChar]);
    };
    // The closing quote goes only if there was an opening one. "UPPER(NAME)" in quotes has 13
    // characters: skipping the first leaves 12, and dropping the quote at index 11 leaves 11. The
    // second test for length guards a text that was a single quote, where length - 1 would wrap
    // around, being unsigned.
    if (length > 0 && at(0) == u'"') {
      data = static_cast<char*>(data) + (wide ? sizeof(char16_t) : 1);
      --length;
      if (length > 0 && at(length - 1) == u'"') --length;
    }
  }
  SetMetaValue(ARow, AColumn, source->FOutputType, data, length);
}

}  // namespace Quonix
