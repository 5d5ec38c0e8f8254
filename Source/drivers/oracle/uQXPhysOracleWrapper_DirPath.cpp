// Direct path loads: the load context, column arrays, streams and the load's column parameters.
#include "uQXPhysOracleWrapper.h"

namespace Quonix {

namespace {

using DP = TOCIDirecPathDataType;

// Read from the load handle in Columns; it yields the parameter list that OCIParamGet then walks.
constexpr ub4 CListColumnsAttr = 103;

// What SetDataType writes to a column for one kind: the external type code, the size in bytes, and
// whether precision and scale are set to 0. A false flag leaves the column's present value alone.
struct TKindInfo {
  ub2 SQLT;
  ub4 Size;
  bool ZeroPrecision, ZeroScale;
};

// The kind's numeric value is the index into the table, with no range check: the rows must stay in
// the order of the enumeration, and a new kind needs its row at the same position.
const TKindInfo& KindInfo(DP AKind) {
  static const TKindInfo infos[] = {
      {0, 0, true, true},              // dpUnknown
      {SQLT_CHR, 510, true, true},     // dpString
      {SQLT_DAT, 7, true, true},       // dpDateTime
      {SQLT_INT, 4, false, true},      // dpInteger
      {SQLT_UIN, 4, false, true},      // dpUInteger
      {SQLT_FLT, 8, false, false},     // dpFloat
      {SQLT_BIN, 255, true, true},     // dpRaw
  };
  return infos[static_cast<size_t>(AKind)];
}

}  // namespace

ub2 OCIDirPathSQLT(TOCIDirecPathDataType AKind) { return KindInfo(AKind).SQLT; }

// Not an exact inverse of OCIDirPathSQLT: the three float codes fall together, so SQLT_IBDOUBLE
// gives dpFloat, which maps back to SQLT_FLT. A code not listed gives dpUnknown.
TOCIDirecPathDataType OCIDirPathKind(ub2 ASQLT) {
  switch (ASQLT) {
    case SQLT_CHR: return DP::dpString;
    case SQLT_INT: return DP::dpInteger;
    case SQLT_FLT: case SQLT_IBFLOAT: case SQLT_IBDOUBLE: return DP::dpFloat;
    case SQLT_DAT: return DP::dpDateTime;
    case SQLT_BIN: return DP::dpRaw;
    case SQLT_UIN: return DP::dpUInteger;
    default: return DP::dpUnknown;
  }
}

// ---------------------------------------------------------------------------------------------
// TOCIDirectPath

TOCIDirectPath::TOCIDirectPath(TOCIService* AService) : TOCIHandle(AService->GetEnv(), AService, nullptr) {
  // The client binds the load's entries from 8.1: an older one has none to call.
  if (GetLib()->FOCIDirPathPrepare == nullptr) QXCapabilityNotSupported(GetEnv()->GetOwningObj(), OraLayers());
  Init(OCI_HTYPE_DIRPATH_CTX);
}

// Called once the column parameters are set, and before a column array or stream is created, since
// those are allocated from the prepared context.
void TOCIDirectPath::Prepare() {
  Trace(u"OCIDirPathPrepare", {u"HVal", OCIPointerText(FHandle)});
  Check(GetLib()->FOCIDirPathPrepare(static_cast<OCIDirPathCtx*>(FHandle),
                                     static_cast<OCISvcCtx*>(GetService()->GetHandle()), ErrHandle()));
}

// Sends what ToStream has converted into the stream. The stream must belong to this same load.
void TOCIDirectPath::LoadStream(TOCIDirectPathStream* AStream) {
  Trace(u"OCIDirPathLoadStream", {u"HVal", OCIPointerText(FHandle), u"Stream", OCIPointerText(AStream->GetHandle())});
  Check(GetLib()->FOCIDirPathLoadStream(static_cast<OCIDirPathCtx*>(FHandle),
                                        static_cast<OCIDirPathStream*>(AStream->GetHandle()), ErrHandle()));
}

// Ends the load and commits the loaded rows; AbortJob is the other way out, giving up the rows not
// yet saved.
void TOCIDirectPath::Finish() {
  Trace(u"OCIDirPathFinish", {u"HVal", OCIPointerText(FHandle)});
  Check(GetLib()->FOCIDirPathFinish(static_cast<OCIDirPathCtx*>(FHandle), ErrHandle()));
}

void TOCIDirectPath::AbortJob() {
  Trace(u"OCIDirPathAbort", {u"HVal", OCIPointerText(FHandle)});
  Check(GetLib()->FOCIDirPathAbort(static_cast<OCIDirPathCtx*>(FHandle), ErrHandle()));
}

// AIndex counts from 0 while OCI counts parameters from 1, so index 0 asks for position 1. Each
// call fetches the descriptor again and gives the caller a new wrapper to own.
std::unique_ptr<TOCIDirectPathColumnParam> TOCIDirectPath::Columns(ub4 AIndex) {
  void* list = GetHandleAttr(CListColumnsAttr);
  void* param = nullptr;
  Trace(u"OCIParamGet", {u"HVal", OCIPointerText(list), u"Pos", static_cast<int64_t>(AIndex + 1)});
  Check(GetLib()->FOCIParamGet(list, OCI_DTYPE_PARAM, ErrHandle(), &param, AIndex + 1));
  return std::make_unique<TOCIDirectPathColumnParam>(this, param);
}

// ---------------------------------------------------------------------------------------------
// Column arrays and streams

TOCIDirectPathPart::TOCIDirectPathPart(TOCIDirectPath* ALoad, ub4 AType) : TOCIHandle(ALoad->GetEnv(), ALoad, nullptr) {
  // The client lays a column array or stream out from its prepared load: it goes under the load.
  void* handle = nullptr;
  Trace(u"OCIHandleAlloc", {u"@HKind", HandleKindName(AType)});
  // The parent is the load's handle, and OCI frees child handles with their parent, so a column
  // array or stream must not be used after its load has gone. The fields are set only once the
  // allocation has passed Check.
  Check(GetLib()->FOCIHandleAlloc(ALoad->GetHandle(), &handle, AType, 0, nullptr));
  FHandle = handle;
  FType = AType;
  FOwnHandle = true;
}

TOCIDirectPathColArray::TOCIDirectPathColArray(TOCIDirectPath* ALoad)
    : TOCIDirectPathPart(ALoad, OCI_HTYPE_DIRPATH_COLUMN_ARRAY) {}

// OCI keeps the pointer, not a copy of the bytes: AData must stay valid and unchanged until
// ToStream has converted the row. Rows and columns count from 0.
void TOCIDirectPathColArray::EntrySet(ub4 ARow, ub2 AColumn, const void* AData, ub4 ALength, ub1 AFlag) {
  // This runs once per cell, so the trace arguments are built only when tracing is on.
  if (GetEnv()->GetTracing())
    Trace(u"OCIDirPathColArrayEntrySet", {u"Row", static_cast<int64_t>(ARow), u"Col", static_cast<int>(AColumn),
                                          u"Len", static_cast<int64_t>(ALength), u"Flag", static_cast<int>(AFlag)});
  Check(GetLib()->FOCIDirPathColArrayEntrySet(static_cast<OCIDirPathColArray*>(FHandle), ErrHandle(), ARow, AColumn,
                                              static_cast<ub1*>(const_cast<void*>(AData)), ALength, AFlag));
}

void TOCIDirectPathColArray::EntryGet(ub4 ARow, ub2 AColumn, ub1*& AData, ub4& ALength, ub1& AFlag) {
  Trace(u"OCIDirPathColArrayEntryGet", {u"Row", static_cast<int64_t>(ARow), u"Col", static_cast<int>(AColumn)});
  Check(GetLib()->FOCIDirPathColArrayEntryGet(static_cast<OCIDirPathColArray*>(FHandle), ErrHandle(), ARow, AColumn,
                                              &AData, &ALength, &AFlag));
}

// Gives the row's own arrays of pointers, lengths and flags, one element per column, so a whole
// row can be reached without a call per cell.
void TOCIDirectPathColArray::RowGet(ub4 ARow, ub1**& AData, ub4*& ALengths, ub1*& AFlags) {
  Trace(u"OCIDirPathColArrayRowGet", {u"Row", static_cast<int64_t>(ARow)});
  Check(GetLib()->FOCIDirPathColArrayRowGet(static_cast<OCIDirPathColArray*>(FHandle), ErrHandle(), ARow, &AData,
                                            &ALengths, &AFlags));
}

// Not to be called while ToStream is returning OCI_CONTINUE: the rows still waiting to be
// converted would be lost.
void TOCIDirectPathColArray::Reset() {
  Trace(u"OCIDirPathColArrayReset", {u"HVal", OCIPointerText(FHandle)});
  Check(GetLib()->FOCIDirPathColArrayReset(static_cast<OCIDirPathColArray*>(FHandle), ErrHandle()));
}

// Converts rows from ARowOffset on into the stream's format. OCI_CONTINUE means the stream is
// full: load it, reset it and call again from the first row not converted, so if rows 0 to 39 went
// in, the next offset is 40. OCI_NEED_DATA means a column given in pieces is still incomplete.
sword TOCIDirectPathColArray::ToStream(TOCIDirectPathStream* AStream, ub4 ARowCount, ub4 ARowOffset) {
  Trace(u"OCIDirPathColArrayToStream", {u"Stream", OCIPointerText(AStream->GetHandle()), u"RowCount",
                                        static_cast<int64_t>(ARowCount), u"RowOffset", static_cast<int64_t>(ARowOffset)});
  const sword status = GetLib()->FOCIDirPathColArrayToStream(
      static_cast<OCIDirPathColArray*>(FHandle), static_cast<OCIDirPathCtx*>(GetLoad()->GetHandle()),
      static_cast<OCIDirPathStream*>(AStream->GetHandle()), ErrHandle(), ARowCount, ARowOffset);
  // These three statuses steer the caller's loop and are returned as they are; the rest go through
  // Check first.
  if (status != OCI_SUCCESS && status != OCI_NEED_DATA && status != OCI_CONTINUE) Check(status);
  return status;
}

TOCIDirectPathStream::TOCIDirectPathStream(TOCIDirectPath* ALoad) : TOCIDirectPathPart(ALoad, OCI_HTYPE_DIRPATH_STREAM) {}

// Empties the stream for the next conversion, once its contents have been loaded.
void TOCIDirectPathStream::Reset() {
  Trace(u"OCIDirPathStreamReset", {u"HVal", OCIPointerText(FHandle)});
  Check(GetLib()->FOCIDirPathStreamReset(static_cast<OCIDirPathStream*>(FHandle), ErrHandle()));
}

// ---------------------------------------------------------------------------------------------
// TOCIDirectPathColumnParam

TOCIDirectPathColumnParam::TOCIDirectPathColumnParam(TOCIDirectPath* ALoad, void* ADescriptor)
    : TOCIDescriptor(ALoad->GetEnv(), ALoad) {
  Wrap(ADescriptor, OCI_DTYPE_PARAM);
}

// A column whose type code has no kind here, such as SQLT_NUM, reads as dpUnknown.
TOCIDirecPathDataType TOCIDirectPathColumnParam::GetDataType() { return OCIDirPathKind(GetDATA_TYPE()); }

// Overwrites the size with the kind's default, so a caller wanting another length, say more than
// 510 for dpString, must set it afterwards. For dpInteger it writes SQLT_INT, size 4 and scale 0,
// and keeps the precision.
void TOCIDirectPathColumnParam::SetDataType(TOCIDirecPathDataType AValue) {
  const TKindInfo& info = KindInfo(AValue);
  SetDATA_TYPE(info.SQLT);
  SetDATA_SIZE(info.Size);
  if (info.ZeroPrecision) SetPRECISION(0);
  if (info.ZeroScale) SetSCALE(0);
}

}  // namespace Quonix
