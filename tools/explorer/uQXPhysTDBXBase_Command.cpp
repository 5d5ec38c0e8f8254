// The bridge's command: the type mapping both ways, prepare, parameter binding, open, array
// execution, result sets, output parameters, column descriptions and the row reader.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysConnMeta.h"
#include "uQXPhysTDBXBase.h"

namespace Quonix {

namespace {

using T = TQXDataType;
using A = TQXDataAttribute;
using CK = TQXPhysCommandKind;
using PT = TParamType;
using FT = TFieldType;

// A parameter whose direction was left unknown counts as input, so it is sent with its value
// instead of being treated as an output.
bool IsInput(PT AType) { return AType == PT::ptUnknown || AType == PT::ptInput || AType == PT::ptInputOutput; }
// Input-output parameters pass this test and IsInput alike: BindParameter sends their value and
// ReadOutParams later overwrites it.
bool IsOutput(PT AType) { return AType == PT::ptOutput || AType == PT::ptInputOutput || AType == PT::ptResult; }
// Values of these types count their length in UTF-16 characters, so byte sizes worked out from
// such a length have to be doubled.
bool IsWide(T AType) { return AType == T::dtWideString || AType == T::dtWideMemo || AType == T::dtXML || AType == T::dtWideHMemo; }
bool IsProc(CK AKind) { return AKind == CK::skStoredProc || AKind == CK::skStoredProcWithCrs || AKind == CK::skStoredProcNoCrs; }
// Tells which columns carry a declared length worth reserving buffer room for when a result set is
// opened.
bool IsTextOrBytes(int ADbxType) {
  return ADbxType == dbx4::AnsiStringType || ADbxType == dbx4::BytesType || ADbxType == dbx4::VarBytesType ||
         ADbxType == dbx4::WideStringType;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Type mapping

void QXTDBXDataTypeOf(T AType, int& ADbxType, int& ADbxSubType) {
  using namespace dbx4;
  // Set ahead of the switch, so a case names a subtype just where it needs one and a reused
  // variable can't carry an old subtype over.
  ADbxSubType = NoSubType;
  switch (AType) {
    case T::dtBoolean: ADbxType = BooleanType; break;
    case T::dtSByte: ADbxType = Int8Type; break;
    case T::dtInt16: ADbxType = Int16Type; break;
    case T::dtInt32: ADbxType = Int32Type; break;
    case T::dtInt64: ADbxType = Int64Type; break;
    case T::dtByte: ADbxType = UInt8Type; break;
    case T::dtUInt16: ADbxType = UInt16Type; break;
    case T::dtUInt32: ADbxType = UInt32Type; break;
    case T::dtUInt64: ADbxType = UInt64Type; break;
    case T::dtSingle: ADbxType = SingleType; break;
    case T::dtDouble: case T::dtExtended: ADbxType = DoubleType; break;
    case T::dtCurrency: ADbxType = CurrencyType, ADbxSubType = MoneySubType; break;
    case T::dtBCD: case T::dtFmtBCD: ADbxType = BcdType; break;
    // Both kinds share one framework type, but their stored forms differ: SetDbxValue turns a
    // dtDateTime into a time stamp first, while a dtDateTimeStamp is copied as it is.
    case T::dtDateTime: case T::dtDateTimeStamp: ADbxType = TimeStampType; break;
    case T::dtTime: ADbxType = TimeType; break;
    case T::dtDate: ADbxType = DateType; break;
    case T::dtTimeIntervalFull: case T::dtTimeIntervalYM: case T::dtTimeIntervalDS: ADbxType = IntervalType; break;
    // A GUID is described as narrow text, and SetDbxValue converts it to match; the two places
    // have to agree.
    case T::dtAnsiString: case T::dtGUID: ADbxType = AnsiStringType; break;
    case T::dtWideString: ADbxType = WideStringType; break;
    case T::dtByteString: ADbxType = BytesType; break;
    case T::dtBlob: ADbxType = BlobType, ADbxSubType = BinarySubType; break;
    case T::dtMemo: ADbxType = BlobType, ADbxSubType = MemoSubType; break;
    case T::dtWideMemo: case T::dtXML: case T::dtWideHMemo: ADbxType = BlobType, ADbxSubType = WideMemoSubType; break;
    case T::dtHBlob: case T::dtHBFile: ADbxType = BlobType, ADbxSubType = HBinarySubType; break;
    case T::dtHMemo: ADbxType = BlobType, ADbxSubType = HMemoSubType; break;
    case T::dtRowSetRef: ADbxType = TableType; break;
    case T::dtCursorRef: ADbxType = CursorType; break;
    case T::dtRowRef: ADbxType = AdtType; break;
    case T::dtArrayRef: ADbxType = ArrayType; break;
    // BindParameter checks for this result and raises a mapping error before it touches the
    // framework's parameter.
    default: ADbxType = UnknownType; break;
  }
}

// The mapping back from a reader's column. ASize means different things by type: a length for
// texts, bytes and blobs, but the precision for BCD and currency, which is how InternalColInfoGet
// passes it. The outputs are reset first, so a case sets just what differs from a searchable
// column without length, precision or scale.
void QXTDBXColumnTypeOf(int ADbxType, int ADbxSubType, int64_t ASize, int AScale,
                        const TQXFormatOptions* AFormat, T& AType, uint32_t& ALen, int& APrecOut, int& AScaleOut,
                        TQXDataAttributes& AAttrs) {
  using namespace dbx4;
  AAttrs = TQXDataAttributes{A::caSearchable};
  ALen = 0;
  APrecOut = 0;
  AScaleOut = 0;
  // A negative size becomes 0 and one beyond the 32-bit signed range is cut to its maximum, so the
  // later cast to int in InternalColInfoGet can't turn negative.
  const auto sized = [&] { return static_cast<uint32_t>(std::clamp<int64_t>(ASize, 0, std::numeric_limits<int32_t>::max())); };
  // Precision is never left below the scale, and a negative scale loses its sign: a size of 2 with
  // scale -4 gives scale 4 and precision 4.
  const auto numeric = [&] {
    AScaleOut = std::abs(AScale);
    APrecOut = std::max(static_cast<int>(ASize), AScaleOut);
  };
  switch (ADbxType) {
    case AnsiStringType: case WideStringType:
      ALen = sized();
      if (ALen == 0) {
        // No size told: a text of any length, which only a memo holds whole.
        AType = ADbxType == AnsiStringType ? T::dtMemo : T::dtWideMemo;
        AAttrs.Exclude(A::caSearchable).Include(A::caBlobData);
        break;
      }
      AType = ADbxType == AnsiStringType ? T::dtAnsiString : T::dtWideString;
      if (ADbxSubType == FixedSubType) AAttrs.Include(A::caFixedLen);
      break;
    case DateType: AType = T::dtDate; break;
    case BlobType: case BinaryBlobType:
      switch (ADbxSubType) {
        case MemoSubType: AType = T::dtMemo; break;
        case WideMemoSubType: AType = T::dtWideMemo; break;
        case HMemoSubType: AType = T::dtHMemo; break;
        case HBinarySubType: AType = T::dtHBlob; break;
        case BFileSubType: AType = T::dtHBFile; break;
        default: AType = T::dtBlob; break;
      }
      // A blob size of -1 is taken as unbounded and becomes the largest 32-bit signed length;
      // other negative sizes go through sized() and become 0.
      ALen = ASize == -1 ? static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) : sized();
      AAttrs.Exclude(A::caSearchable).Include(A::caBlobData);
      break;
    case BooleanType: AType = T::dtBoolean; break;
    case Int16Type: AType = T::dtInt16; break;
    case Int32Type:
      AType = T::dtInt32;
      // An auto-increment column is also marked as allowing null, because a new row has no value
      // for it until the database assigns one.
      if (ADbxSubType == AutoIncSubType) AAttrs.Include(A::caAutoInc).Include(A::caAllowNull);
      break;
    case DoubleType: AType = ADbxSubType == MoneySubType ? T::dtCurrency : T::dtDouble; break;
    case BcdType:
      numeric();
      // Both limits must hold for the smaller type. With limits of 18 digits and 4 decimals,
      // precision 18 and scale 4 give dtBCD, while precision 10 and scale 6 give dtFmtBCD because
      // of the scale alone.
      AType = AFormat->GetMaxBcdPrecision() >= APrecOut && AFormat->GetMaxBcdScale() >= AScaleOut ? T::dtBCD
                                                                                                : T::dtFmtBCD;
      break;
    case CurrencyType: numeric(); AType = T::dtCurrency; break;
    case BytesType: AType = T::dtByteString; ALen = sized(); AAttrs.Include(A::caFixedLen); break;
    // Variable bytes without a size are handled as a blob, the same idea as for texts of unknown
    // length above; FetchColumn then measures each value before reading it.
    case VarBytesType:
      ALen = sized();
      AType = ALen == 0 ? T::dtBlob : T::dtByteString;
      if (ALen == 0) AAttrs.Exclude(A::caSearchable).Include(A::caBlobData);
      break;
    case TimeType: AType = T::dtTime; break;
    case DateTimeType: case TimeStampType: AType = T::dtDateTimeStamp; break;
    case UInt16Type: AType = T::dtUInt16; break;
    case UInt32Type: AType = T::dtUInt32; break;
    case CursorType: AType = T::dtCursorRef; AAttrs.Exclude(A::caSearchable).Include(A::caAllowNull); break;
    case Int64Type: AType = T::dtInt64; break;
    case UInt64Type: AType = T::dtUInt64; break;
    case AdtType: case RefType: AType = T::dtRowRef; AAttrs.Exclude(A::caSearchable); break;
    case ArrayType: AType = T::dtArrayRef; AAttrs.Exclude(A::caSearchable); break;
    case TableType: AType = T::dtRowSetRef; AAttrs.Exclude(A::caSearchable); break;
    case SingleType: AType = T::dtSingle; break;
    case Int8Type: AType = T::dtSByte; break;
    case UInt8Type: AType = T::dtByte; break;
    // The three interval types share one framework type on the way out, so the way back can't tell
    // them apart and settles on the day-to-second kind.
    case IntervalType: AType = T::dtTimeIntervalDS; break;
    // InternalColInfoGet turns this into an error that names the column.
    default: AType = T::dtUnknown; break;
  }
}

// ---------------------------------------------------------------------------------------------
// Readers and the executing mark

TQXPhysTDBXCommand::TQXPhysTDBXCommand(TQXPhysTDBXConnectionBase* AConnection) : TQXPhysCommand(AConnection) {}

TQXPhysTDBXCommand::~TQXPhysTDBXCommand() = default;

// Takes ownership of AReader. A reader without columns carries no result set and is deleted here,
// so a caller must not use its pointer after this call. The first reader kept becomes the current
// one, and later ones queue up behind it in the list.
void TQXPhysTDBXCommand::AddReader(dbx4::TDBXReader* AReader) {
  if (!AReader) return;
  // A reader that is already listed must not be added again: two owning pointers to one object
  // would delete it twice.
  for (const auto& r : FReadersList)
    if (r.get() == AReader) return;
  if (AReader->ColumnCount() < 1) {
    delete AReader;
    return;
  }
  FReadersList.emplace_back(AReader);
  if (!FDBXReader) FDBXReader = FReadersList.front().get();
}

// Destroys the reader by erasing its owning pointer. No other reader is made current here;
// InternalNextRecordSet does that. Callers pass FDBXReader itself, which works because the pointer
// is taken by value and so survives the clearing of the field.
void TQXPhysTDBXCommand::RemoveReader(dbx4::TDBXReader* AReader) {
  if (!AReader) return;
  if (FDBXReader == AReader) FDBXReader = nullptr;
  auto it = std::find_if(FReadersList.begin(), FReadersList.end(), [&](const auto& r) { return r.get() == AReader; });
  if (it != FReadersList.end()) FReadersList.erase(it);
}

// Hands out space in the command's one shared buffer, so a value must be used or copied before the
// next request. Four bytes are added to the size asked for, which leaves room for a terminator
// after narrow or wide text; the limit of the 32-bit maximum less 8 keeps that sum in range.
void* TQXPhysTDBXCommand::Room(int64_t ABytes) {
  if (ABytes < 0 || ABytes > std::numeric_limits<int32_t>::max() - 8) Error(303);
  return FBuffer->Check(static_cast<uint32_t>(ABytes) + 2 * sizeof(char16_t));
}

// ---------------------------------------------------------------------------------------------
// Prepare, unprepare

void TQXPhysTDBXCommand::InternalPrepare() {
  // This count serves the metadata branch alone. The stored procedure branch may generate
  // parameters, so the code further down asks FParams again.
  const int count = FParams->GetCount();
  // A metadata command has no framework command behind it. FDBXCommand stays unset, and binding,
  // execution and the reading of outputs all check IsMeta for that reason.
  if (IsMeta()) {
    FCommandKind = CK::skSelect;
    FParamChildPos.assign(static_cast<size_t>(count), 0);
    return;
  }
  TQXPhysTDBXConnectionBase* conn = GetTDBXConn();
  const bool proc = IsProc(FCommandKind);
  if (!proc) {
    GenerateLimitSelect();
    if (FCommandKind == CK::skUnknown) FCommandKind = CK::skSelect;
  } else {
    IPtr<IQXPhysConnectionMetadata> metadata;
    FConnection->CreateMetadata(metadata);
    TQXPhysParsedName name;
    metadata->DecodeObjName(Trim(FCommandText), name, this, {});
    FDbCommandText.clear();
    // Parameters are generated from the database's metadata when the fetch options ask for it.
    // This must come before the markers are generated and before the parameter count is passed on,
    // since both depend on the final list.
    if (FetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta)) GenerateStoredProcParams(name, FOverload);
    // DataSnap gets the full encoded name. Other drivers get the bare object name, without the
    // other parts that were decoded from the command text.
    if (conn->GetIsDataSnap())
      FDbCommandText = metadata->EncodeObjName(name, this, {});
    else
      FDbCommandText = name.FObject;
  }
  GenerateParamMarkers();
  FDBXCommand.reset(conn->GetDbxConnection()->CreateCommand());
  FDBXCommand->SetCommandType(!proc ? dbx4::DbxSQL : conn->GetIsDataSnap() ? dbx4::DataSnapServerMethod
                                                                             : dbx4::DbxStoredProcedure);
  // The framework side takes UTF-8 text, so names and SQL are converted here and column names are
  // converted back in the column descriptions.
  FDBXCommand->SetText(StringToUtf8(FDbCommandText));
  // The slots must exist before BindParameter stores a parameter by index. They are filled at the
  // first binding, not here.
  FDBXCommand->Parameters().SetCount(FParams->GetCount());
  Executing([&] { FDBXCommand->Prepare(); });
  FParamChildPos.assign(static_cast<size_t>(FParams->GetCount()), 0);
}

void TQXPhysTDBXCommand::InternalUnprepare() {
  // A metadata command or one that was never prepared has nothing to release.
  if (!FDBXCommand) return;
  // Closing comes first because it still reads output parameters from FDBXCommand. The list is
  // then cleared again, since InternalClose leaves the readers in place when a next record set is
  // wanted, and the readers go before the command that produced them.
  InternalClose();
  FReadersList.clear();
  FDBXReader = nullptr;
  FDBXCommand.reset();
  FParamChildPos.clear();
}

// ---------------------------------------------------------------------------------------------
// Parameters

void TQXPhysTDBXCommand::BindParameters(int ARow) {
  if (FParams->GetCount() == 0 || IsMeta() || !FDBXCommand) return;
  // Resizing keeps the entries already there and adds zeros for new ones, so the member offsets
  // written by BindParameter always have a slot.
  FParamChildPos.resize(static_cast<size_t>(FParams->GetCount()), 0);
  for (int i = 0; i < FParams->GetCount(); ++i) BindParameter(FParams->GetItems(i), i, ARow);
}

// Binds one parameter for one row: resolve the types, bring the value into the shared buffer,
// convert it, work out size, precision and scale, then describe and set the framework's parameter.
// It may raise the size, precision and scale of AParam itself, so what one row needed carries over
// to the next.
void TQXPhysTDBXCommand::BindParameter(TQXParam* AParam, int AIndex, int ARow) {
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  if (AParam->GetDataType() == FT::ftUnknown) ParTypeUnknownError(AParam);
  TFieldType destFieldType;
  uint32_t destSize;
  int32_t destPrec, destScale;
  T srcType, destType;
  // srcType is the form in which the parameter holds its value and destType the form the driver is
  // to get; ReadOutParams makes the same call and converts in the other direction.
  format->ResolveFieldType(AParam->GetName(), AParam->GetDataType(), AParam->GetQXDataType(),
                           static_cast<uint32_t>(AParam->GetSize()), AParam->GetPrecision(),
                           AParam->GetNumericScale(), destFieldType, destSize, destPrec, destScale, srcType, destType,
                           false);
  const PT paramType = AParam->GetParamType();
  const bool array = AParam->GetArrayType() != TQXParamArrayType::atScalar;
  // A scalar parameter has a value for row 0 alone, so in the later rows of an array execution it
  // is bound as null. An array parameter is asked for the null state of its own row.
  bool null = (!array && ARow > 0) || (IsInput(paramType) && AParam->GetIsNulls(ARow));
  void* data = nullptr;
  uint32_t len = 0;
  if (!null && IsInput(paramType)) {
    // The room is reserved by the size of the stored data, while len is the value's length, which
    // for wide text counts characters and not bytes.
    data = Room(AParam->GetDataSize(ARow));
    GetParamData(AParam, data, ARow);
    len = static_cast<uint32_t>(AParam->GetDataLength(ARow));
    if (srcType != destType) ConvertValue(srcType, destType, data, len, false);
  } else if (!IsInput(paramType)) {
    // A pure output has no value to send, so data stays null and just the declared size goes on
    // into the description. A wide output of 50 characters clears 100 bytes.
    len = destSize;
    const uint32_t bytes = IsWide(destType) ? destSize * 2 : destSize;
    std::memset(Room(bytes), 0, bytes);
  }
  int dbxType, dbxSubType;
  QXTDBXDataTypeOf(destType, dbxType, dbxSubType);
  if (dbxType == dbx4::UnknownType) ParTypeMapError(AParam);

  int prec = static_cast<int>(len), scale = 0;
  int64_t size = len;
  switch (dbxType) {
    case dbx4::AnsiStringType: case dbx4::BlobType: case dbx4::BytesType: case dbx4::VarBytesType:
    case dbx4::WideStringType:
      // The size grows to the longest value seen and never shrinks: after rows of 5 and 3
      // characters it is still 5. The description below uses this size and not the length of the
      // current value.
      if (AParam->GetSize() < static_cast<int32_t>(len)) AParam->SetSize(static_cast<int32_t>(len));
      prec = AParam->GetSize();
      size = prec;
      // Precision stays in characters while size is in bytes, so a wide text of 5 characters is
      // described with precision 5 and size 10.
      if (dbxType == dbx4::WideStringType || (dbxType == dbx4::BlobType && dbxSubType == dbx4::WideMemoSubType))
        size *= 2;
      // Under StrsEmpty2Null an empty value is sent as null, but just for plain inputs. An
      // input-output parameter keeps its empty value.
      if (!null && len == 0 && (paramType == PT::ptInput || paramType == PT::ptUnknown) && format->GetStrsEmpty2Null())
        null = true;
      break;
    case dbx4::BcdType:
      // The value's own digits can raise the declared precision, so that a number larger than
      // declared is still described in full. The scale is raised only if the decimal part isn't
      // empty. Neither is ever lowered.
      if (!null && data) {
        TBcd bcd;
        std::memcpy(&bcd, data, sizeof bcd);
        uint16_t bcdPrec, bcdScale;
        QXBcdGetMetrics(bcd, bcdPrec, bcdScale);
        if (AParam->GetPrecision() < bcdPrec) AParam->SetPrecision(bcdPrec);
        if (bcdScale > AParam->GetNumericScale() && !QXBcdIsDecimalPartEmpty(bcd)) AParam->SetNumericScale(bcdScale);
      }
      // With no precision known, as for a null whose parameter declares none, the defaults set
      // above the switch stay: the value's length and scale 0.
      if (AParam->GetPrecision() != 0) prec = AParam->GetPrecision(), scale = AParam->GetNumericScale();
      break;
    case dbx4::CurrencyType:
      // The fallback fits the currency type, a 64-bit integer scaled by 10000: at most 19 digits,
      // 4 of them decimals.
      if (AParam->GetPrecision() != 0)
        prec = AParam->GetPrecision(), scale = AParam->GetNumericScale();
      else
        prec = 19, scale = 4;
      break;
    case dbx4::AdtType: case dbx4::ArrayType: {
      // Members follow their object or array as parameters of the same position.
      int members = 0;
      // The run of members ends at the first parameter with another position. For an object at
      // index 2 whose members sit at 3, 4 and 5, the offsets become 1, 2 and 3 and the scale
      // carries the member count, 3.
      for (int j = AIndex + 1;
           j < FParams->GetCount() && FParams->GetItems(j)->GetPosition() == AParam->GetPosition(); ++j) {
        ++members;
        FParamChildPos[static_cast<size_t>(j)] = static_cast<uint16_t>(j - AIndex);
      }
      prec = 0;
      scale = members;
      break;
    }
    default:
      prec = 0;
      scale = 0;
      break;
  }

  dbx4::TDBXParameterList& list = FDBXCommand->Parameters();
  dbx4::TDBXParameter* param = list.Parameter(AIndex);
  // The framework's parameter is created at the first binding and used again for later rows and
  // executions, which just overwrite its description and value.
  if (!param) {
    param = FDBXCommand->CreateParameter();
    list.SetParameter(AIndex, param);
  }
  param->SetChildPosition(0);
  // The direction goes over as the bare number of TParamType, so reordering that enum would change
  // what the driver is told.
  param->SetParameterDirection(static_cast<int>(paramType));
  dbx4::TDBXValueType& type = param->ValueType();
  type.DataType = dbxType;
  type.SubType = dbxSubType;
  type.Size = size;
  type.Precision = prec;
  type.Scale = scale;
  // Outputs need the type and size alone; their value is filled in by the execution and fetched by
  // ReadOutParams.
  if (!IsInput(paramType)) return;
  if (null)
    param->Value().SetNull();
  else
    SetDbxValue(param->Value(), destType, data, len, AParam);
}

// Stores a value that is already in destination form through the setter that suits its type. AData
// must point to a non-null value; ALen counts characters for wide text and bytes for narrow text
// and binary data.
void TQXPhysTDBXCommand::SetDbxValue(dbx4::TDBXWritableValue& AValue, T AType, void* AData, uint32_t ALen,
                                     TQXParam* AParam) {
  // The argument only tells the type to read. Copying with memcpy avoids reading the raw buffer
  // through a pointer of the wrong type or alignment.
  const auto as = [&](auto AZero) {
    decltype(AZero) v;
    std::memcpy(&v, AData, sizeof v);
    return v;
  };
  // The library's and the framework's BCD are distinct types that are copied byte for byte, so
  // their layouts have to stay the same. The same holds for the time stamps below.
  const auto bcd = [&](const void* ASrc) {
    dbx4::TBcd b;
    std::memcpy(static_cast<void*>(&b), ASrc, sizeof b);
    return b;
  };
  const auto stamp = [&](const TSQLTimeStamp& ASrc) {
    dbx4::TSQLTimeStamp s;
    std::memcpy(static_cast<void*>(&s), &ASrc, sizeof s);
    return s;
  };
  // Works on copies of the pointer and length, so the conversion doesn't change what the caller
  // holds.
  const auto asText = [&](T ASrc) {
    void* data = AData;
    uint32_t len = ALen;
    ConvertValue(ASrc, T::dtAnsiString, data, len, false);
    return std::string(static_cast<const char*>(data), len);
  };
  switch (AType) {
    // Booleans are held in 16 bits; ReadOutParams and FetchColumn write true as 0xFFFF, and here
    // any nonzero value counts as true.
    case T::dtBoolean: AValue.SetBoolean(as(uint16_t()) != 0); break;
    case T::dtSByte: AValue.SetInt8(as(int8_t())); break;
    case T::dtInt16: AValue.SetInt16(as(int16_t())); break;
    // Unsigned values travel with the same bits through the signed setter: 4294967295 goes over as
    // -1. FetchColumn reads them through the signed accessor too, which gives the original bits
    // back.
    case T::dtInt32: case T::dtUInt32: AValue.SetInt32(as(int32_t())); break;
    case T::dtInt64: case T::dtUInt64: AValue.SetInt64(as(int64_t())); break;
    case T::dtByte: AValue.SetUInt8(as(uint8_t())); break;
    case T::dtUInt16: AValue.SetUInt16(as(uint16_t())); break;
    case T::dtSingle: AValue.SetSingle(as(float())); break;
    case T::dtDouble: AValue.SetDouble(as(double())); break;
    case T::dtCurrency: {
      void* data = AData;
      uint32_t len = ALen;
      // The value is handed over as BCD, which keeps its four decimals exact; FetchColumn reads
      // currency columns as BCD as well.
      ConvertValue(T::dtCurrency, T::dtBCD, data, len, false);
      AValue.SetBcd(bcd(data));
      break;
    }
    case T::dtBCD: case T::dtFmtBCD: AValue.SetBcd(bcd(AData)); break;
    case T::dtDateTime:
      // The stored form is a count of milliseconds in a double. It is rounded to a whole number
      // first, so that a tiny fraction can't shift the resulting time.
      AValue.SetTimeStamp(stamp(QXDateTime2SQLTimeStamp(QXMSecs2DateTime(std::round(as(double()))))));
      break;
    case T::dtTime: AValue.SetTime(as(int32_t())); break;
    case T::dtDate: AValue.SetDate(as(int32_t())); break;
    case T::dtDateTimeStamp: AValue.SetTimeStamp(stamp(as(TSQLTimeStamp()))); break;
    case T::dtTimeIntervalFull: case T::dtTimeIntervalYM: case T::dtTimeIntervalDS: AValue.SetString(asText(AType)); break;
    case T::dtAnsiString: case T::dtMemo: case T::dtHMemo:
      // Built with an explicit length, so zero bytes inside the text are kept.
      AValue.SetAnsiString(std::string(static_cast<const char*>(AData), ALen));
      break;
    case T::dtWideString: case T::dtWideMemo: case T::dtXML: case T::dtWideHMemo:
      AValue.SetWideString(std::u16string(static_cast<const char16_t*>(AData), ALen));
      break;
    case T::dtByteString: case T::dtBlob: case T::dtHBlob: case T::dtHBFile: {
      const auto* p = static_cast<const uint8_t*>(AData);
      AValue.SetDynamicBytes(std::vector<uint8_t>(p, p + ALen));
      break;
    }
    case T::dtGUID: AValue.SetAnsiString(asText(T::dtGUID)); break;
    // Some types have a framework type but no setter here, such as row and cursor references, and
    // a non-null input of such a type ends in this error.
    default: ParTypeMapError(AParam);
  }
}

// Copies output values back into the parameters. With AAddReaders set, as InternalOpen does, the
// readers of data set parameters are queued as further result sets; InternalExecute and
// InternalClose leave them out.
void TQXPhysTDBXCommand::ReadOutParams(bool AAddReaders) {
  if (FParams->GetCount() == 0 || IsMeta() || !FDBXCommand) return;
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  dbx4::TDBXParameterList& list = FDBXCommand->Parameters();
  for (int i = 0; i < FParams->GetCount(); ++i) {
    TQXParam* param = FParams->GetItems(i);
    // Pure inputs have nothing to bring back, and cursor parameters are passed over whatever
    // AAddReaders says.
    if (!IsOutput(param->GetParamType()) || param->GetDataType() == FT::ftCursor) continue;
    dbx4::TDBXParameter* dbxParam = list.Parameter(i);
    if (!dbxParam) continue;
    dbx4::TDBXWritableValue& value = dbxParam->Value();
    if (value.IsNull()) {
      param->Clear();
      continue;
    }
    void* data = nullptr;
    uint32_t len = 0;
    T read = T::dtUnknown;
    // Puts a fixed-size value into the buffer and records in read which type it has, so the
    // conversion below knows where it starts from.
    const auto fixed = [&](T AType, const auto& AValue) {
      data = Room(sizeof AValue);
      std::memcpy(data, &AValue, sizeof AValue);
      len = sizeof AValue;
      read = AType;
    };
    switch (param->GetDataType()) {
      case FT::ftString: case FT::ftMemo: case FT::ftFixedChar: case FT::ftOraClob: case FT::ftOraInterval:
      case FT::ftParadoxOle: case FT::ftADT: {
        const std::string text = value.GetAnsiString();
        data = Room(static_cast<int64_t>(text.size()));
        std::memcpy(data, text.data(), text.size());
        // The terminator lies one past the size asked for, in the spare bytes that Room adds. It
        // is not counted in len.
        static_cast<char*>(data)[text.size()] = 0;
        len = static_cast<uint32_t>(text.size());
        read = T::dtAnsiString;
        break;
      }
      case FT::ftWideString: case FT::ftFixedWideChar: case FT::ftWideMemo: case FT::ftFmtMemo:
      case FT::ftDBaseOle: {
        const std::u16string text = value.GetWideString();
        // Room takes bytes: 10 characters ask for 20, and the terminator then takes bytes 20 and
        // 21 of the spare space. The length set below is back in characters, 10.
        data = Room(static_cast<int64_t>(text.size()) * 2);
        std::memcpy(data, text.data(), text.size() * 2);
        static_cast<char16_t*>(data)[text.size()] = 0;
        len = static_cast<uint32_t>(text.size());
        read = T::dtWideString;
        break;
      }
      case FT::ftBytes: case FT::ftVarBytes: case FT::ftBlob: case FT::ftGraphic: case FT::ftTypedBinary:
      case FT::ftOraBlob: {
        // The value keeps its own length, never the buffer's.
        const std::vector<uint8_t> bytes = value.GetBytes();
        data = Room(static_cast<int64_t>(bytes.size()));
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        len = static_cast<uint32_t>(bytes.size());
        read = param->GetDataType() == FT::ftBytes || param->GetDataType() == FT::ftVarBytes ? T::dtByteString
                                                                                              : T::dtBlob;
        break;
      }
      case FT::ftSmallint: case FT::ftWord: fixed(T::dtInt16, value.GetInt16()); break;
      case FT::ftInteger: case FT::ftAutoInc: fixed(T::dtInt32, value.GetInt32()); break;
      case FT::ftBoolean: fixed(T::dtBoolean, static_cast<uint16_t>(value.GetBoolean() ? 0xFFFF : 0)); break;
      case FT::ftFloat: fixed(T::dtDouble, value.GetDouble()); break;
      case FT::ftCurrency:
        // The driver gives a double, while currency is an integer scaled by 10000: 12.3456 becomes
        // 123456. Rounding matters, because the product may fall just below the whole number and
        // truncation would then lose a unit.
        fixed(T::dtCurrency, Currency::FromRaw(std::llround(value.GetDouble() * 10000.0)));
        break;
      case FT::ftBCD: case FT::ftFMTBcd: fixed(T::dtBCD, value.GetBcd()); break;
      case FT::ftDate: fixed(T::dtDate, value.GetDate()); break;
      case FT::ftTime: fixed(T::dtTime, value.GetTime()); break;
      case FT::ftTimeStamp: fixed(T::dtDateTimeStamp, value.GetTimeStamp()); break;
      case FT::ftDataSet:
        if (AAddReaders) AddReader(value.GetDBXReader());
        // There is no value to convert or store for a data set, so the steps after the switch are
        // skipped.
        continue;
      default:
        // No typed accessor answers for the other field types: their values stay as they are.
        continue;
    }
    TFieldType destFieldType;
    uint32_t destSize;
    int32_t destPrec, destScale;
    T srcType, destType;
    format->ResolveFieldType(param->GetName(), param->GetDataType(), param->GetQXDataType(),
                             static_cast<uint32_t>(param->GetSize()), param->GetPrecision(),
                             param->GetNumericScale(), destFieldType, destSize, destPrec, destScale, srcType,
                             destType, false);
    // The accessor was chosen by field type, so its result may differ from the form the parameter
    // keeps and is converted to that form here.
    if (read != srcType) ConvertValue(read, srcType, data, len, false);
    // The range test relies on the enum listing the text, byte and blob types together from
    // dtAnsiString to dtHBFile. For these a zero length becomes null under StrsEmpty2Null.
    if (len == 0 && srcType >= T::dtAnsiString && srcType <= T::dtHBFile && format->GetStrsEmpty2Null())
      param->Clear();
    else
      param->SetData(data, static_cast<int32_t>(len));
  }
}

// ---------------------------------------------------------------------------------------------
// Open, execute, result sets, close

bool TQXPhysTDBXCommand::InternalOpen() {
  // The query runs when there is no current reader. If one is there and still open, as after a
  // move to the next result set, it is kept and nothing is executed again; a closed one leads to
  // InternalClose.
  if (!FDBXReader && IsMeta()) {
    OpenMeta();
  } else if (!FDBXReader) {
    if (!FDBXCommand) QXCapabilityNotSupported(this, {u"Phys", u"TDBX"});
    BindParameters(0);
    dbx4::TDBXDatabaseMetaData* meta = GetTDBXConn()->GetDbxConnection()->DatabaseMetaData();
    // Set before the query runs, and just for drivers that say they support it.
    if (meta && meta->SupportsRowSetSize()) FDBXCommand->SetRowSetSize(FetchOptions()->GetActualRowsetSize());
    dbx4::TDBXReader* reader = nullptr;
    Executing([&] { reader = FDBXCommand->ExecuteQuery(); });
    // If the query gave no columns, AddReader has deleted the reader and FDBXReader stays null.
    // The query's own reader is added before those of output parameters, so it comes first among
    // the result sets.
    AddReader(reader);
    if (FState == TQXPhysCommandState::csAborting)
      InternalClose();
    else
      ReadOutParams(true);
  } else if (FDBXReader->Closed()) {
    InternalClose();
  }
  if (FDBXReader) {
    // Room for the declared texts at once (up to a bound: a declared size may be anything); every
    // read still measures its own value.
    constexpr int64_t CMostAtOpen = 1 << 20;
    int64_t most = 0;
    for (int i = 0; i < FDBXReader->ColumnCount(); ++i) {
      const dbx4::TDBXValueType& t = FDBXReader->ValueType(i);
      // Two bytes per declared character, with a negative precision taken as 0 and the product
      // worked out in 64 bits. A precision of 4000 asks for 8000 bytes; one of 1000000 would ask
      // for 2000000 and is held to the bound of 1048576 below.
      if (IsTextOrBytes(t.DataType)) most = std::max<int64_t>(most, int64_t{std::max(t.Precision, 0)} * 2);
    }
    FBuffer->Check(static_cast<uint32_t>(std::min(most, CMostAtOpen)));
  }
  // False means that the command ran without giving a result set, which is no error.
  return FDBXReader != nullptr;
}

// Runs the command once for each row from AOffset up to ATimes - 1 and adds the affected rows to
// ACount. When a row fails, ACount holds the sum of the rows finished before it.
void TQXPhysTDBXCommand::InternalExecute(int ATimes, int AOffset, int& ACount) {
  ACount = 0;
  if (IsMeta() || !FDBXCommand || AOffset > ATimes - 1) return;
  for (int row = AOffset; row < ATimes; ++row) {
    BindParameters(row);
    try {
      dbx4::TDBXReader* reader = nullptr;
      Executing([&] { reader = FDBXCommand->ExecuteQuery(); });
      AddReader(reader);
    } catch (ETDBXNativeException& e) {
      // Before the exception goes on, the current reader is dropped and the error gets the failing
      // row. With AOffset 2 and a failure at row 5, three rows ran before it: 2, 3 and 4.
      RemoveReader(FDBXReader);
      SetErrorRowIndex(e, row);
      FRowsRunBeforeFailure = row - AOffset;
      throw;
    }
    // Rows are of no use to an execution, so a reader that the statement gave is dropped before
    // the outputs are read and the next row is bound.
    RemoveReader(FDBXReader);
    // After an abort the loop ends without reading the outputs or counting the rows of the current
    // pass.
    if (FState == TQXPhysCommandState::csAborting) break;
    ReadOutParams(false);
    // A negative count, which says that the number is not known, adds nothing instead of lowering
    // the total.
    ACount += static_cast<int>(std::max<int64_t>(FDBXCommand->RowsAffected(), 0));
  }
}

// Drops the current reader, then moves to the next one in the list. When the list is empty the
// framework command is asked for a further reader. The result is false once neither source has one
// with columns.
bool TQXPhysTDBXCommand::InternalNextRecordSet() {
  RemoveReader(FDBXReader);
  if (FReadersList.empty()) {
    if (FDBXCommand) {
      dbx4::TDBXReader* reader = nullptr;
      Executing([&] { reader = FDBXCommand->GetNextReader(); });
      AddReader(reader);
    }
  } else {
    FDBXReader = FReadersList.front().get();
  }
  return FDBXReader != nullptr;
}

void TQXPhysTDBXCommand::InternalClose() {
  // Outputs are read first, before the readers are dropped. No readers are added at this point,
  // since the command is closing.
  ReadOutParams(false);
  // While the caller is moving through the result sets the readers must survive the close, or
  // InternalNextRecordSet would have nothing left to go to.
  if (GetNextRecordSet()) return;
  FReadersList.clear();
  FDBXReader = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Column descriptions

bool TQXPhysTDBXCommand::InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) {
  // Sets where InternalColInfoGet starts. A source ID of -1 stands for the result set itself;
  // another ID is the 1-based number of an object column, whose members are then described as a
  // table of their own.
  const bool open = OpenBlocked();
  if (ATabInfo.FSourceID == -1) {
    ATabInfo.FSourceName = GetCommandText();
    // Each result set is a table of its own: a manager finds the table of a later set by this.
    ATabInfo.FSourceID = std::max(GetRecordSetIndex(), 0) + 1;
    // Column numbers start at 1, one above the reader's positions.
    FColumnIndex = 1;
  } else if (open && FDBXReader && ATabInfo.FSourceID >= 1 && ATabInfo.FSourceID <= FDBXReader->ColumnCount()) {
    ATabInfo.FSourceName = Utf8ToString(FDBXReader->ValueType(ATabInfo.FSourceID - 1).Name);
    // Members follow directly after their parent, so with a parent at column 3 the description
    // starts at column 4.
    FColumnIndex = static_cast<uint16_t>(ATabInfo.FSourceID + 1);
  }
  return open && FDBXReader;
}

// Describes the column at FColumnIndex and steps forward, answering false at the end. It must
// follow InternalColInfoStart, which sets that index.
bool TQXPhysTDBXCommand::InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) {
  if (!FDBXReader) return false;
  int last = FDBXReader->ColumnCount();
  if (AColInfo.FParentTableSourceID >= 1) {
    const int parent = AColInfo.FParentTableSourceID;
    if (parent > last) return false;
    const dbx4::TDBXValueType& pt = FDBXReader->ValueType(parent - 1);
    // Just cursors and the structured types can have members. The range test relies on the
    // framework's numbers for those types lying between AdtType and TableType.
    if (pt.DataType != dbx4::CursorType && (pt.DataType < dbx4::AdtType || pt.DataType > dbx4::TableType)) return false;
    // A structured column's precision gives how many columns belong to it: a parent at 3 with
    // precision 2 ends at column 5, so columns 4 and 5 are described. The reader's own column
    // count still bounds this.
    last = std::min(last, parent + pt.Precision);
  }
  if (FColumnIndex > last) return false;
  const int pos = FColumnIndex - 1;
  const dbx4::TDBXValueType& vt = FDBXReader->ValueType(pos);
  AColInfo.FSourceName = Utf8ToString(vt.Name);
  AColInfo.FSourceID = FColumnIndex;
  AColInfo.FSourceTypeName.clear();
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  int64_t size = 0;
  int scale = 0;
  switch (vt.DataType) {
    case dbx4::AnsiStringType: case dbx4::BytesType: case dbx4::VarBytesType: case dbx4::WideStringType:
      // Some columns come with a size of 0 and their length in the precision instead.
      size = vt.Size != 0 ? vt.Size : vt.Precision;
      // Under StrsDivLen2 the reported text length is halved, 100 becoming 50; byte columns are
      // left alone.
      if ((vt.DataType == dbx4::AnsiStringType || vt.DataType == dbx4::WideStringType) && format->GetStrsDivLen2())
        size /= 2;
      break;
    case dbx4::BcdType: case dbx4::CurrencyType:
      // For numbers the size argument of QXTDBXColumnTypeOf carries the precision, not a storage
      // size.
      size = vt.Precision;
      scale = vt.Scale;
      break;
    case dbx4::AdtType: case dbx4::ArrayType: case dbx4::RefType: case dbx4::TableType:
      scale = vt.Scale;
      AColInfo.FSourceTypeName = Utf8ToString(FDBXReader->GetObjectTypeName(pos));
      break;
    default:
      size = vt.Size;
      break;
  }
  uint32_t len;
  QXTDBXColumnTypeOf(vt.DataType, vt.SubType, size, scale, format, AColInfo.FSourceType, len,
                     AColInfo.FPrec, AColInfo.FScale, AColInfo.FAttrs);
  AColInfo.FLen = static_cast<int>(len);
  AColInfo.FForceAddOpts = TQXDataOptions();
  AColInfo.FForceRemOpts = TQXDataOptions();
  // The driver's flags just add to what the type mapping chose. A blob column, for which the
  // mapping took caSearchable out, gets it back if the driver reports it as searchable.
  if (vt.Nullable) AColInfo.FAttrs.Include(A::caAllowNull);
  if (vt.ReadOnly) AColInfo.FAttrs.Include(A::caReadOnly);
  if (vt.Searchable) AColInfo.FAttrs.Include(A::caSearchable);
  if (vt.AutoIncrement) {
    AColInfo.FAttrs.Include(A::caAllowNull).Include(A::caAutoInc);
    // The database makes this value during the insert, so the column is marked as changed after
    // inserting.
    AColInfo.FForceAddOpts.Include(TQXDataOption::coAfterInsChanged);
  }
  if (AColInfo.FSourceType == T::dtUnknown) ColTypeMapError(AColInfo.FSourceName);
  // Metadata result sets keep their source types; the user's mapping rules apply to the columns of
  // ordinary commands.
  if (IsMeta()) {
    AColInfo.FType = AColInfo.FSourceType;
  } else {
    uint32_t destSize = len;
    // If a mapping rule applies, the column takes the rule's type and size. Otherwise the type
    // stays as the driver gave it, along with the length set above.
    if (format->ResolveDataType(AColInfo.FSourceName, AColInfo.FSourceType, len, AColInfo.FPrec, AColInfo.FScale,
                                AColInfo.FType, destSize, true))
      AColInfo.FLen = static_cast<int>(destSize);
    else
      AColInfo.FType = AColInfo.FSourceType;
  }
  ++FColumnIndex;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Rows

void TQXPhysTDBXCommand::FetchColumn(TQXDatSRow* ARow, int AColumn, int APos) {
  // Moves one value from the current record into ARow. AColumn is the index in the table and APos
  // the 0-based position in the reader; the two may differ.
  TQXDatSColumn* column = ARow->GetTable()->GetColumns()->GetItemsI(AColumn);
  const T src = column->GetSourceDataType();
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  dbx4::TDBXWritableValue& value = FDBXReader->Value(APos);
  const dbx4::TDBXValueType& vt = FDBXReader->ValueType(APos);
  // The members of an object or array are columns of the same record, so they are read at once
  // into a nested row that has ARow as its parent. This recurses through FetchRow and FetchColumns
  // for objects inside objects.
  if (src == T::dtRowRef || src == T::dtArrayRef) {
    if (TQXDatSTable* nested = column->GetNestedTable()) {
      FetchRow(nested, ARow);
      ARow->SetFetched(AColumn, true);
    }
    return;
  }
  // Nested row sets and cursors of a column are beyond the framework's readers here.
  if (src == T::dtRowSetRef || src == T::dtCursorRef) QXCapabilityNotSupported(this, {u"Phys", u"TDBX"});
  const bool blob = src >= T::dtBlob && src <= T::dtHBFile;
  // Blobs and byte strings are left out of this test because their own branches below detect a
  // null, by IsNull for texts or by a negative length for bytes.
  if (!blob && src != T::dtByteString && value.IsNull()) {
    ARow->SetData(AColumn, nullptr, 0);
    return;
  }
  void* data = nullptr;
  uint32_t len = 0;
  const auto fixed = [&](const auto& AValue) {
    data = Room(sizeof AValue);
    std::memcpy(data, &AValue, sizeof AValue);
    len = sizeof AValue;
  };
  // A fixed-length column is padded by the database, which is why the text readers below may trim
  // it.
  const bool fixedLen = column->GetAttributes().Contains(A::caFixedLen);
  // Texts: trailing blanks cut from fixed-length ones under StrsTrim; empty ones null under
  // StrsEmpty2Null. Answers false for a null.
  const auto ansi = [&] {
    std::string text = value.GetAnsiString();
    if (fixedLen && format->GetStrsTrim())
      while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty() && format->GetStrsEmpty2Null()) return false;
    data = Room(static_cast<int64_t>(text.size()));
    std::memcpy(data, text.data(), text.size());
    len = static_cast<uint32_t>(text.size());
    return true;
  };
  const auto wide = [&] {
    std::u16string text = value.GetWideString();
    if (fixedLen && format->GetStrsTrim())
      while (!text.empty() && text.back() == u' ') text.pop_back();
    if (text.empty() && format->GetStrsEmpty2Null()) return false;
    data = Room(static_cast<int64_t>(text.size()) * 2);
    std::memcpy(data, text.data(), text.size() * 2);
    len = static_cast<uint32_t>(text.size());
    return true;
  };
  // Bytes through the byte reader, measured first.
  const auto bytes = [&](bool AEmptyIsNull) {
    dbx4::TDBXByteReader& reader = FDBXReader->ByteReader();
    // A negative length means null. A length of 0 is null just when the caller asks for that;
    // otherwise an empty value is kept and nothing is read.
    const int64_t length = reader.GetByteLength(APos);
    if (length < 0 || (length == 0 && AEmptyIsNull)) return false;
    data = Room(length);
    const int64_t got = length ? reader.GetBytes(APos, 0, static_cast<uint8_t*>(data), length) : 0;
    if (got < 0) return false;
    // The number of bytes really read counts, not the length measured before.
    len = static_cast<uint32_t>(got);
    return true;
  };
  bool present = true;
  switch (src) {
    case T::dtBoolean: fixed(static_cast<uint16_t>(value.GetBoolean() ? 0xFFFF : 0)); break;
    case T::dtSByte: fixed(value.GetInt8()); break;
    case T::dtInt16: fixed(value.GetInt16()); break;
    case T::dtInt32: case T::dtUInt32: fixed(value.GetInt32()); break;
    case T::dtInt64: case T::dtUInt64: fixed(value.GetInt64()); break;
    case T::dtByte: fixed(value.GetUInt8()); break;
    case T::dtUInt16: fixed(value.GetUInt16()); break;
    case T::dtSingle: fixed(value.GetSingle()); break;
    case T::dtDouble: fixed(value.GetDouble()); break;
    case T::dtCurrency: {
      fixed(value.GetBcd());
      ConvertValue(T::dtBCD, T::dtCurrency, data, len, false);
      break;
    }
    case T::dtBCD: case T::dtFmtBCD: fixed(value.GetBcd()); break;
    case T::dtTime: fixed(value.GetTime()); break;
    case T::dtDate: fixed(value.GetDate()); break;
    case T::dtDateTimeStamp: fixed(value.GetTimeStamp()); break;
    case T::dtTimeIntervalFull: case T::dtTimeIntervalYM: case T::dtTimeIntervalDS: {
      const std::string text = value.GetString();
      data = Room(static_cast<int64_t>(text.size()));
      std::memcpy(data, text.data(), text.size());
      len = static_cast<uint32_t>(text.size());
      ConvertValue(T::dtAnsiString, src, data, len, false);
      break;
    }
    case T::dtAnsiString: present = ansi(); break;
    case T::dtWideString: present = wide(); break;
    // The empty-to-null rule is left off for fixed-length byte strings, whatever the option says.
    case T::dtByteString: present = bytes(!fixedLen && format->GetStrsEmpty2Null()); break;
    default:
      // The access is chosen by the driver's type and not by src: a text column without a size was
      // mapped to a memo but still has to be read as a string. The other columns that get here go
      // through the byte reader.
      if (vt.DataType == dbx4::AnsiStringType) {
        present = !value.IsNull() && ansi();
      } else if (vt.DataType == dbx4::WideStringType) {
        present = !value.IsNull() && wide();
      } else {
        present = bytes(format->GetStrsEmpty2Null());
        // Wide memo data arrives as bytes while lengths of wide text count characters, so 20 bytes
        // become 10.
        if (present && vt.SubType == dbx4::WideMemoSubType) len /= 2;
      }
      break;
  }
  if (!present) {
    ARow->SetData(AColumn, nullptr, 0);
    return;
  }
  // The conversion may change both pointer and length, so SetData has to come after it.
  if (src != column->GetDataType()) ConvertValue(src, column->GetDataType(), data, len, false);
  ARow->SetData(AColumn, data, len);
}

void TQXPhysTDBXCommand::FetchColumns(TQXDatSTable* ATable, TQXDatSRow* ARow) {
  TQXDatSColumnList* columns = ATable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* column = columns->GetItemsI(i);
    const int source = column->GetSourceID();
    // Source IDs are 1-based reader columns. Table columns with no source in this reader are
    // skipped, as are those whose type CheckFetchColumn turns down.
    if (source < 1 || source > FDBXReader->ColumnCount() || !CheckFetchColumn(column->GetSourceDataType())) continue;
    FetchColumn(ARow, i, source - 1);
  }
}

// Builds the nested row of an object or array column. The row belongs to the smart pointer until
// it is in the table; if something fails before that, rows nested inside it are freed first and
// then the row itself.
void TQXPhysTDBXCommand::FetchRow(TQXDatSTable* ATable, TQXDatSRow* AParentRow) {
  std::unique_ptr<TQXDatSRow> row(ATable->NewRow(false));
  try {
    FetchColumns(ATable, row.get());
    // The row is linked to its parent before it is added, so it enters the table already complete.
    row->SetParentRow(AParentRow);
    ATable->GetRows()->Add(row.get());
  } catch (...) {
    FreeNestedRows(row.get());
    throw;
  }
  // The table's row list holds the row now, so the pointer has to give it up without deleting it.
  row.release();
}

uint32_t TQXPhysTDBXCommand::InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowsetSize) {
  if (!FDBXReader) return 0;
  // Metadata rows don't come through the record loop below, nor are they bound by ARowsetSize.
  if (IsMeta()) return FetchMetaRows(ATable, AParentRow);
  const uint32_t limit = IsMeta() ? std::numeric_limits<uint32_t>::max() : ARowsetSize;
  TNestedLoad nested(ATable);
  // AppendFetchedRows drives the fetch through two callbacks: one moves the reader to the next
  // record, the other fills a row from it. Since FetchColumns reads the current record, the reader
  // must have moved before a row is filled.
  const uint32_t count = AppendFetchedRows(
      ATable, limit, [this] { return FDBXReader->Next(); },
      [&](TQXDatSRow* ARow) { FetchColumns(ATable, ARow); }, AParentRow);
  // Reached when the fetch has finished without an exception; a failure skips this call and leaves
  // just the destructor of the nested load to run.
  nested.End();
  return count;
}

}  // namespace Quonix
