// OCI descriptors, and the select items of a described query: the column's attributes and the
// variable kind, sizes, precision and scale the driver defines the column with.
#include <algorithm>

#include "uQXPhysOracleWrapper.h"

namespace Quonix {

namespace {

using DT = TOCIVarDataType;

// From this client version on, sizes in characters come from the client's own character-size
// attribute; with older clients they are worked out from the byte size.
constexpr int64_t CVer9011 = 900010101;
// The client reports a NUMBER column with this scale when its point floats: with a precision above
// 0 it is a FLOAT column, with precision 0 a NUMBER declared without limits.
constexpr sb4 CFloatScale = -127;

// The client's data types a select item is described with.
constexpr sb4 CTypeVarchar2 = 1, CTypeNumber = 2, CTypeInteger = 3, CTypeLong = 8, CTypeVarchar = 9,
              CTypeRowid = 11, CTypeDate = 12, CTypeRaw = 23, CTypeLongRaw = 24, CTypeUnsigned = 29,
              CTypeChar = 96, CTypeBinaryFloat = 100, CTypeBinaryDouble = 101, CTypeCursor = 102,
              CTypeRowidDesc = 104, CTypeClob = 112, CTypeBlob = 113, CTypeBFile = 114, CTypeCFile = 115,
              CTypeResultSet = 116, CTypeTimeStamp = 187, CTypeTimeStampTZ = 188, CTypeIntervalYM = 189,
              CTypeIntervalDS = 190, CTypeTimeStampLTZ = 232;

bool IsTextType(sb4 AType) {
  return AType == CTypeVarchar2 || AType == CTypeLong || AType == CTypeVarchar || AType == CTypeChar;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TOCIDescriptor

TOCIDescriptor::TOCIDescriptor(TOCIEnv* AEnv, TOCIHandle* AOwner, TObject* AOwningObj)
    : TOCIHandle(AEnv, AOwner, AOwningObj) {}

void TOCIDescriptor::Init(ub4 ADescriptorType) { TOCIHandle::Init(ADescriptorType, true); }

// ---------------------------------------------------------------------------------------------
// TOCISelectItem

TOCISelectItem::TOCISelectItem(TOCIHandle* AOwner, TOCIService* AService)
    : TOCIDescriptor(AOwner->GetEnv(), AOwner), FService(AService) {}

TOCISelectItem::TOCISelectItem(TOCIHandle* AOwner, TOCIService* AService, ub4 APosition)
    : TOCISelectItem(AOwner, AService) {
  // The position has to be stored before Bind, which hands it to the client to pick the column.
  FPosition = APosition;
  Bind();
}

TOCISelectItem::TOCISelectItem(TOCIHandle* AOwner, TOCIService* AService, void* ADescriptor)
    : TOCISelectItem(AOwner, AService) {
  Wrap(ADescriptor, OCI_DTYPE_PARAM);
}

// Each cached attribute goes back to a value that stands for "not read yet", so its getter asks
// the client at the next use. A real attribute equal to that value, such as a scale of -1, costs
// only a repeated read.
void TOCISelectItem::ResetCaches() {
  FDATA_TYPE = -1;
  FDATA_SIZE = -1;
  FPRECISION = -1;
  FSCALE = -1;
  FCHARSET_FORM = 255;
  FCHAR_SIZE = 65535;
  FDataType = DT::otUnknown;
}

void TOCISelectItem::Bind() {
  Trace(u"OCIParamGet", {u"Pos", static_cast<int64_t>(FPosition)});
  void* handle = nullptr;
  // The descriptor belongs to the owner's describe result: wrapped, never freed here.
  Check(GetLib()->FOCIParamGet(FOwner->GetHandle(), FOwner->GetHType(), ErrHandle(), &handle, FPosition));
  Wrap(handle, OCI_DTYPE_PARAM);
  // The cached attributes and the derived kind belong to the column wrapped before; kept, they
  // would be reported for the new position.
  ResetCaches();
}

sb4 TOCISelectItem::GetDATA_TYPE() {
  if (FDATA_TYPE == -1) FDATA_TYPE = GetUB2Attr(2);
  return FDATA_TYPE;
}

// The size in bytes. The attribute has 16 unsigned bits, so -1 can never be a real answer.
sb4 TOCISelectItem::GetDATA_SIZE() {
  if (FDATA_SIZE == -1) FDATA_SIZE = GetUB2Attr(1);
  return FDATA_SIZE;
}

sb4 TOCISelectItem::GetPRECISION() {
  if (FPRECISION == -1) FPRECISION = static_cast<sb2>(GetUB2Attr(5));
  return FPRECISION;
}

// The low byte is taken as signed: 0x81 becomes -127, the value that GetDataType and GetDataScale
// compare with CFloatScale. Without the cast it would be 129 and FLOAT columns would go unnoticed.
sb4 TOCISelectItem::GetSCALE() {
  // Read into 32 bits: the client writes the signed byte into the low one.
  if (FSCALE == -1) FSCALE = static_cast<sb1>(GetSB4Attr(6) & 0xFF);
  return FSCALE;
}

ub1 TOCISelectItem::GetCHARSET_FORM() {
  if (FCHARSET_FORM == 255) FCHARSET_FORM = GetUB1Attr(32);
  return FCHARSET_FORM;
}

ub2 TOCISelectItem::GetCHAR_SIZE() {
  if (FCHAR_SIZE == 65535) FCHAR_SIZE = GetUB2Attr(286);
  return FCHAR_SIZE;
}

// Either the column's own character set form or the environment's data encoding decides. With a
// UTF-8 or UTF-16 encoder even a plain VARCHAR2 column is therefore given the N kind.
bool TOCISelectItem::GetIsUnicode() {
  const ub1 form = GetCHARSET_FORM();
  const TQXEncoding encoding = GetEnv()->GetDataEncoder()->GetEncoding();
  return form == SQLCS_NCHAR || form == 3 || encoding == TQXEncoding::ecUTF8 || encoding == TQXEncoding::ecUTF16;
}

TOCIVarDataType TOCISelectItem::GetDataType() {
  if (FDataType != DT::otUnknown) return FDataType;
  DT kind;
  switch (GetDATA_TYPE()) {
    case CTypeVarchar2: case CTypeVarchar: kind = GetIsUnicode() ? DT::otNString : DT::otString; break;
    case CTypeNumber:
      // FLOAT(126) arrives with precision 126 and scale -127 and becomes a double. A bare NUMBER
      // has precision 0 with that scale and stays otNumber, as does NUMBER(10,2), so that no
      // decimal digits are lost.
      kind = GetSCALE() == CFloatScale && GetPRECISION() > 0 ? DT::otDouble : DT::otNumber;
      break;
    case CTypeInteger: case CTypeUnsigned: kind = DT::otInteger; break;
    case CTypeLong: kind = GetIsUnicode() ? DT::otNLong : DT::otLong; break;
    case CTypeRowid: case CTypeRowidDesc: kind = DT::otROWID; break;
    case CTypeDate: kind = DT::otDateTime; break;
    case CTypeRaw: kind = DT::otRaw; break;
    case CTypeLongRaw: kind = DT::otLongRaw; break;
    case CTypeChar: kind = GetIsUnicode() ? DT::otNChar : DT::otChar; break;
    case CTypeBinaryFloat: kind = DT::otSingle; break;
    case CTypeBinaryDouble: kind = DT::otDouble; break;
    case CTypeCursor: kind = DT::otCursor; break;
    case CTypeClob: kind = GetIsUnicode() ? DT::otNCLOB : DT::otCLOB; break;
    case CTypeBlob: kind = DT::otBLOB; break;
    case CTypeBFile: kind = DT::otBFile; break;
    case CTypeCFile: kind = DT::otCFile; break;
    case CTypeResultSet: kind = DT::otNestedDataSet; break;
    case CTypeTimeStamp: case CTypeTimeStampTZ: case CTypeTimeStampLTZ: kind = DT::otTimeStamp; break;
    case CTypeIntervalYM: kind = DT::otIntervalYM; break;
    case CTypeIntervalDS: kind = DT::otIntervalDS; break;
    default: kind = DT::otUnknown;  // not kept: asked again on each use
  }
  FDataType = kind;
  return kind;
}

// Bytes per character of this column, with 255 standing for "no answer yet". A column of 40 bytes
// and 10 characters gives 4. The result is at least 1, because GetCharSize divides by it.
ub1 TOCISelectItem::GetBytesPerChar() {
  ub1 result = 255;
  // A character size of 0 would divide by zero; such a column takes the service's figure instead,
  // or 1 when there is no service.
  if (GetLib()->GetVersion() >= CVer9011 && GetCHAR_SIZE() != 0)
    result = static_cast<ub1>(GetDATA_SIZE() / GetCHAR_SIZE());
  if (result == 255) result = FService ? FService->GetBytesPerChar() : 1;
  return result == 0 || result == 255 ? 1 : result;
}

ub4 TOCISelectItem::GetCharSize() {
  if (GetLib()->GetVersion() >= CVer9011) return GetCHAR_SIZE();
  // For older clients, text in the implicit character set form takes its byte size as the
  // character count; other columns have it divided by the bytes per character.
  if (IsTextType(GetDATA_TYPE()) && GetCHARSET_FORM() <= SQLCS_IMPLICIT) return static_cast<ub4>(GetDATA_SIZE());
  return static_cast<ub4>(GetDATA_SIZE()) / GetBytesPerChar();
}

// The range tests rely on the order in which TOCIVarDataType declares its kinds: a kind moved or
// inserted there changes which ones take the size from the column and which take the default of
// their kind.
ub4 TOCISelectItem::GetDataSize() {
  const DT kind = GetDataType();
  ub4 size = (kind >= DT::otString && kind <= DT::otRaw) || (kind >= DT::otLong && kind <= DT::otLongRaw)
                 ? static_cast<ub4>(GetDATA_SIZE())
                 : TOCIVariable::DefaultDataSize(kind);
  // N kinds need two bytes for each character. A column of 20 bytes and 20 characters would be too
  // small at 20, so it gets 40; a larger byte size is kept.
  if (kind == DT::otNString || kind == DT::otNChar || kind == DT::otNLong) size = std::max(size, 2 * GetCharSize());
  return size;
}

// Text kinds answer in characters, the others with the buffer size from GetDataSize.
ub4 TOCISelectItem::GetColumnSize() {
  switch (GetDataType()) {
    case DT::otString: case DT::otChar: case DT::otNString: case DT::otNChar: case DT::otLong: case DT::otNLong:
      return GetCharSize();
    default:
      return GetDataSize();
  }
}

int TOCISelectItem::GetDataPrecision() {
  if (GetDATA_TYPE() != CTypeNumber) return 0;
  // A precision of 0 means none was declared, and 38 is the most decimal digits a NUMBER can be
  // declared with. The binary precision of FLOAT(126) passes through as 126.
  return GetPRECISION() == 0 ? 38 : GetPRECISION();
}

int TOCISelectItem::GetDataScale() {
  const sb4 type = GetDATA_TYPE();
  // For timestamps the scale is the number of fractional second digits.
  if (type == CTypeTimeStamp || type == CTypeTimeStampTZ || type == CTypeTimeStampLTZ) return GetSCALE();
  if (type != CTypeNumber) return 0;
  if (GetPRECISION() == 0 && GetSCALE() == 0) return 38;
  // NUMBER(10,2) gives 2 and never gets here with CFloatScale. With that scale a FLOAT column
  // gives 0, and a NUMBER without limits gives 38.
  if (GetSCALE() == CFloatScale) return GetPRECISION() > 0 ? 0 : 38;
  return GetSCALE();
}

// The mode is that of a described procedure argument; a value outside 0 to 2 gives odUnknown.
TOCIVarType TOCISelectItem::GetVarType() {
  switch (GetIOMODE()) {
    case 0: return TOCIVarType::odIn;
    case 1: return TOCIVarType::odOut;
    case 2: return TOCIVarType::odInOut;
    default: return TOCIVarType::odUnknown;
  }
}

bool TOCISelectItem::GetIsNull() { return GetIS_NULL() != 0; }

}  // namespace Quonix
