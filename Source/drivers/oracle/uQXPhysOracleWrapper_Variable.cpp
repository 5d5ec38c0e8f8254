// OCI variables: sizes, the value block, binds and defines, values to and from the caller's
// forms, trace text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlString.h"
#include "uQXPhysOracleWrapper.h"

namespace Quonix {

namespace {

using DT = TOCIVarDataType;
using VT = TOCIVarType;

constexpr int64_t CVer816 = 801060000;
constexpr int64_t CVer9011 = 900010101;
// The largest sb4. Bind passes it as the size of a LONG whose length isn't known.
constexpr ub4 CNoLimit = 2147483647;
// The PL/SQL limit for a character or raw value. UpdateFlags uses it both as a default size and as
// the mark above which data moves in pieces.
constexpr ub4 CPLSQLMax = 32767;
constexpr ub1 CTrue = 1;

struct TKindInfo {
  ub2 SQLT;
  ub4 DefaultSize;
};

// The client's type and the default element size of each kind; handle and descriptor elements are
// pointer-sized, a PL/SQL BOOLEAN two bytes.
TKindInfo KindInfo(DT AKind) {
  constexpr ub4 ptr = sizeof(void*);
  switch (AKind) {
    case DT::otInteger: return {SQLT_INT, 4};
    case DT::otSingle: return {SQLT_FLT, 4};
    case DT::otDouble: return {SQLT_FLT, 8};
    // 22 bytes: a length byte, an exponent byte and up to 20 base-100 digits, the layout
    // Bcd2OraNumber writes.
    case DT::otNumber: return {SQLT_VNU, 22};
    case DT::otString: case DT::otChar: return {SQLT_CHR, 255};
    // 510 bytes are 255 UTF-16 units, the same character count as the plain text kinds.
    case DT::otNString: case DT::otNChar: return {SQLT_CHR, 510};
    case DT::otRaw: return {SQLT_BIN, 255};
    case DT::otDateTime: return {SQLT_DAT, 7};
    // Size 0 means that no length is known yet. UpdateFlags either gives it the PL/SQL size or
    // marks the variable for piecewise transfer.
    case DT::otLong: case DT::otNLong: return {SQLT_LNG, 0};
    case DT::otLongRaw: return {SQLT_LBI, 0};
    case DT::otROWID: return {SQLT_CHR, 23};
    case DT::otCursor: case DT::otNestedDataSet: return {SQLT_RSET, ptr};
    case DT::otCLOB: case DT::otNCLOB: return {SQLT_CLOB, ptr};
    case DT::otBLOB: return {SQLT_BLOB, ptr};
    case DT::otCFile: return {SQLT_CFILEE, ptr};
    case DT::otBFile: return {SQLT_BFILEE, ptr};
    case DT::otTimeStamp: return {SQLT_TIMESTAMP_TZ, ptr};
    case DT::otIntervalYM: return {SQLT_INTERVAL_YM, ptr};
    case DT::otIntervalDS: return {SQLT_INTERVAL_DS, ptr};
    case DT::otBoolean: return {252, 2};
    // The zero type marks a kind without a mapping. AllocBindData asserts against it.
    default: return {0, 0};
  }
}

// The kinds whose elements are UTF-16 units. An otNCLOB isn't among them, as its element is a
// locator.
bool IsNKind(DT AKind) { return AKind == DT::otNString || AKind == DT::otNChar || AKind == DT::otNLong; }
bool IsLongKind(DT AKind) { return AKind == DT::otLong || AKind == DT::otNLong || AKind == DT::otLongRaw; }
bool IsBindDirection(VT AType) { return AType == VT::odIn || AType == VT::odOut || AType == VT::odInOut; }
// otString .. otRaw: the kinds with a default size floor.
bool IsSizedTextKind(DT AKind) { return AKind >= DT::otString && AKind <= DT::otRaw; }

// Rounds up to a multiple of AAlign: AlignUp(38, 16) is 53 / 16 * 16 = 48.
constexpr size_t AlignUp(size_t AValue, size_t AAlign) { return (AValue + AAlign - 1) / AAlign * AAlign; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TOCIVariable: the block

// The block's header: where its arrays start.
struct TOCIVariable::TBindData {
  // The four pointers lead into the same allocation that this header begins, so one free releases
  // the header, the arrays and the values.
  sb2* FInd;
  ub2* FALen;
  ub2* FRCode;
  void* FBuffer;
};
static_assert(sizeof(void*) * 4 == sizeof(sb2*) + sizeof(ub2*) * 2 + sizeof(void*), "a four-pointer header");

TOCIVariable::TOCIVariable(TOCIStatement* AStmt) : TOCIHandle(AStmt->GetEnv(), AStmt, nullptr) {}

TOCIVariable::~TOCIVariable() {
  try {
    // Releases what the elements hold while the statement is still reachable: freeing a temporary
    // LOB needs its service handle.
    FreeBindData();
  } catch (...) {
    // A destructor never raises: a failed release is traced with its records and dropped.
  }
  if (GetStmt()) GetStmt()->RemoveVar(this);
  FHandle = nullptr;  // the statement's
}

// The block is freed before the type changes, because ClearElement decides from FDataType how an
// element is released. The size falls back to the kind's default, so a size of the caller's own
// has to be set after the type.
void TOCIVariable::SetDataType(TOCIVarDataType AValue) {
  FreeBindData();
  FDataType = AValue;
  const TKindInfo info = KindInfo(AValue);
  FValue_ty = info.SQLT;
  FValue_byte_sz = info.DefaultSize;
  FFlagsUpdated = false;
}

void TOCIVariable::SetDataSize(ub4 AValue) {
  // The old size is still the stride by which the clearing finds its elements, so the block goes
  // before the new size is stored.
  FreeBindData();
  FValue_byte_sz = AValue;
  FFlagsUpdated = false;
}

void TOCIVariable::SetVarType(TOCIVarType AValue) {
  // HasTempLobs looks at the direction, so the old one must still be in force while the elements
  // are released.
  FreeBindData();
  FVarType = AValue;
  FFlagsUpdated = false;
}

// Sets the capacity, and with it the current count. A PL/SQL table has at least one element, so 0
// becomes 1. A changed length frees the block while FMaxArr_len still tells how many elements
// there are to clear.
void TOCIVariable::SetArrayLen(ub4 AValue) {
  if (FIsPLSQLTable && AValue == 0) AValue = 1;
  if (AValue != FMaxArr_len) FreeBindData();
  FMaxArr_len = AValue;
  FCurEle = AValue;
}

// Sets how many of the allocated elements are in use, without touching the block. For a PL/SQL
// table Bind hands the client the address of this counter.
void TOCIVariable::SetArrayCount(ub4 AValue) {
  QX_ASSERT(AValue <= FMaxArr_len);
  FCurEle = AValue;
}

void TOCIVariable::SetIsPLSQLTable(bool AValue) {
  FIsPLSQLTable = AValue;
  if (FIsPLSQLTable && FMaxArr_len == 0) SetArrayLen(1);
}

// Not a plain getter: if the flags are stale, UpdateFlags runs and frees the value block. The same
// holds for the three getters below.
ub4 TOCIVariable::GetDataSize() {
  UpdateFlags();
  return FValue_byte_sz;
}

ub4 TOCIVariable::GetCharSize() {
  UpdateFlags();
  return FValue_char_sz;
}

bool TOCIVariable::GetLongData() {
  UpdateFlags();
  return FLongData;
}

bool TOCIVariable::GetByteSemantic() {
  UpdateFlags();
  return FByteSemantic;
}

String TOCIVariable::GetDumpLabel() const {
  if (!FDumpLabel.empty()) return FDumpLabel;
  if (!FPlaceHolder.empty()) return FPlaceHolder;
  return Format(u"#%d", {static_cast<int64_t>(FPosition)});
}

// Derives the final byte size, character size, piecewise flag and byte semantics from the type,
// direction and statement. The setters just mark the result stale. The old block is dropped
// because its element size may no longer fit.
void TOCIVariable::UpdateFlags() {
  if (FFlagsUpdated) return;
  FreeBindData();
  const TOCIStatement* stmt = GetStmt();
  // Kept at 1 or more, as it divides the default sizes below.
  const int bpc = std::max<int>(1, stmt && stmt->GetService() ? stmt->GetService()->GetBytesPerChar() : 1);
  const bool plsql = stmt && stmt->IsPLSQL();
  ub4 size = FValue_byte_sz;
  bool adjusted = false;
  // A LONG bound to PL/SQL without a size gets an ordinary buffer instead of pieces. For otLong
  // the size becomes 32767, and the evening-out below makes it 32766.
  if (IsLongKind(FDataType) && IsBindDirection(FVarType) && plsql && size == 0) {
    FLongData = false;
    size = CPLSQLMax;
    adjusted = true;
  } else {
    // A size equal to the kind's default is taken as not chosen, so a caller's explicit 255 for
    // otString is raised as well.
    if (IsSizedTextKind(FDataType) && size == KindInfo(FDataType).DefaultSize) {
      const bool fixed = FDataType == DT::otChar || FDataType == DT::otNChar;
      ub4 floor;
      // The floor is in bytes for raw data but is divided by the bytes per character for text. An
      // otString in plain SQL with 4 bytes per character gets 4000 / 4 = 1000, which replaces 255.
      if (FDataType == DT::otRaw)
        floor = plsql ? CPLSQLMax : 2000;
      else
        floor = (plsql ? CPLSQLMax : fixed ? 2000 : 4000) / static_cast<ub4>(bpc);
      if (floor > size) {
        size = floor;
        adjusted = true;
      }
    }
    // Two cases move in pieces: a define of a text or raw kind above 32767 bytes, and a LONG kind
    // with no size or one above that limit.
    FLongData = (FVarType == VT::odDefine && IsSizedTextKind(FDataType) && size > CPLSQLMax) ||
                (IsLongKind(FDataType) && (size == 0 || size > CPLSQLMax));
  }
  // Taken before the size is made even, so the two can differ by one: a size of 101 keeps 101
  // characters in a 102-byte element.
  FValue_char_sz = IsNKind(FDataType) ? size / 2 : size;
  const bool evenKind = IsSizedTextKind(FDataType) || (FDataType >= DT::otLong && FDataType <= DT::otROWID);
  // A size raised above goes down, so that 32767 becomes 32766 and stays within its limit. A
  // caller's own odd size normally goes up, so that no requested byte is lost. Piecewise sizes
  // from 65535 go down too.
  if (evenKind && size % 2 != 0) size = adjusted || (FLongData && size >= 65535) ? size - 1 : size + 1;
  FValue_byte_sz = size;
  // When set, the lengths of UTF-16 values are exchanged with the client in bytes, not units.
  // SetData doubles them and GetRawData halves them.
  FByteSemantic = GetEnv()->GetByteSemantic() ||
                  (GetLib()->GetVersion() < CVer9011 && (FVarType == VT::odOut || FDataType == DT::otNLong));
  FFlagsUpdated = true;
}

bool TOCIVariable::IsCharKind() const {
  return FDataType == DT::otString || FDataType == DT::otChar || FDataType == DT::otNString ||
         FDataType == DT::otNChar || FDataType == DT::otLong || FDataType == DT::otNLong || FDataType == DT::otROWID;
}

bool TOCIVariable::IsHandleKind() const { return FDataType == DT::otCursor || FDataType == DT::otNestedDataSet; }

// A range over the enumerators from otCLOB to otIntervalDS. It takes in the LOB and file locators
// as well as the time stamps and intervals.
bool TOCIVariable::IsDescriptorKind() const { return FDataType >= DT::otCLOB && FDataType <= DT::otIntervalDS; }

bool TOCIVariable::IsLobKind() const { return FDataType >= DT::otCLOB && FDataType <= DT::otBFile; }

// LOBs sent to the server need a LOB to write into, so InitElement creates a temporary one per
// element and ClearElement frees it. File kinds and pure outputs get an empty locator.
bool TOCIVariable::HasTempLobs() const {
  return (FDataType == DT::otCLOB || FDataType == DT::otNCLOB || FDataType == DT::otBLOB) &&
         (FVarType == VT::odIn || FVarType == VT::odInOut) && GetLib()->GetVersion() >= CVer81;
}

// Meaningful for descriptor kinds alone: everything not listed falls to the day-second interval
// type.
ub4 TOCIVariable::DescriptorType() const {
  switch (FDataType) {
    case DT::otCLOB: case DT::otNCLOB: case DT::otBLOB: return OCI_DTYPE_LOB;
    case DT::otCFile: case DT::otBFile: return OCI_DTYPE_FILE;
    case DT::otTimeStamp: return OCI_DTYPE_TIMESTAMP_TZ;
    case DT::otIntervalYM: return OCI_DTYPE_INTERVAL_YM;
    default: return OCI_DTYPE_INTERVAL_DS;
  }
}

// The stride between values in the block. A piecewise element is a small TOraLong record that
// points to its data. The minimum of 1 keeps elements at distinct addresses when the size is 0.
size_t TOCIVariable::ElementSize() const {
  if (FLongData) return sizeof(TOraLong);
  return std::max<size_t>(FValue_byte_sz, 1);
}

// Computed in 64 bits so that a large array can be compared with the limit before allocation. With
// 8-byte pointers, 16-byte alignment and 3 elements of 22 bytes: 32 for the header plus 18 for the
// arrays is 50, aligned to 64, plus 66 makes 130. AllocBindData lays out the same sums and must
// change together with this.
uint64_t TOCIVariable::GetBindDataSize() {
  UpdateFlags();
  const uint64_t n = FMaxArr_len;
  const uint64_t arrays = AlignUp(sizeof(TBindData), alignof(sb2)) + 3 * sizeof(ub2) * n;
  return AlignUp(arrays, alignof(std::max_align_t)) + ElementSize() * n;
}

void TOCIVariable::AllocBindData() {
  QX_ASSERT(GetStmt() != nullptr && FValue_ty != 0 && FMaxArr_len > 0);
  const uint64_t size = GetBindDataSize();
  if (size > C_OCIMaxBindData)
    QXException(FOwningObj, OraLayers(), 345,
                {GetDumpLabel(), static_cast<int64_t>(C_OCIMaxBindData), static_cast<int64_t>(size)});
  // The zero fill matters: a handle or descriptor slot that InitBuffer hasn't reached holds null,
  // and ClearElement skips it.
  FBindData = static_cast<ub1*>(std::calloc(1, static_cast<size_t>(size)));
  if (!FBindData) throw std::bad_alloc();
  auto* header = reinterpret_cast<TBindData*>(FBindData);
  const size_t n = FMaxArr_len;
  ub1* at = FBindData + AlignUp(sizeof(TBindData), alignof(sb2));
  header->FInd = reinterpret_cast<sb2*>(at);
  header->FALen = reinterpret_cast<ub2*>(at + sizeof(sb2) * n);
  header->FRCode = reinterpret_cast<ub2*>(at + 2 * sizeof(ub2) * n);
  // The offset is aligned, not the address. That is enough because calloc returns memory aligned
  // for the strictest standard type.
  header->FBuffer = FBindData + AlignUp(static_cast<size_t>(at - FBindData) + 3 * sizeof(ub2) * n, alignof(std::max_align_t));
  FBufferInited = false;
}

// Gives back the element contents first, then the block. Without a block it does nothing, so the
// setters can call it freely. The variable also leaves the statement's list of piecewise
// variables, to which Bind adds it again.
void TOCIVariable::FreeBindData() {
  if (!FBindData) return;
  if (FBufferInited) ClearBuffer();
  std::free(FBindData);
  FBindData = nullptr;
  // A block made again may come at the same address: it is bound again whatever its address.
  FLastBindedBuffer = nullptr;
  if (GetStmt()) GetStmt()->RemovePieceVar(this);
}

// -1 marks a null element and 0 a present one. These accessors check neither the block nor the
// index, so the public methods call CheckIndex first.
sb2& TOCIVariable::Ind(ub4 AIndex) { return reinterpret_cast<TBindData*>(FBindData)->FInd[AIndex]; }
ub2& TOCIVariable::ALen(ub4 AIndex) { return reinterpret_cast<TBindData*>(FBindData)->FALen[AIndex]; }
void* TOCIVariable::Element(ub4 AIndex) {
  return static_cast<ub1*>(reinterpret_cast<TBindData*>(FBindData)->FBuffer) + ElementSize() * AIndex;
}
void* TOCIVariable::GetBuffer(ub4 AIndex) { return Element(AIndex); }

void TOCIVariable::CheckIndex(ub4 AIndex) const { QX_ASSERT(FBindData != nullptr && AIndex < FMaxArr_len); }

// ---------------------------------------------------------------------------------------------
// Elements

void TOCIVariable::InitElement(ub4 AIndex) {
  // An element starts as null. The handle and temporary LOB branches below set 0, because there
  // the new handle or locator is itself the value.
  Ind(AIndex) = -1;
  ALen(AIndex) = static_cast<ub2>(FValue_char_sz);
  reinterpret_cast<TBindData*>(FBindData)->FRCode[AIndex] = 0;
  void* element = Element(AIndex);
  TOCILib* lib = GetLib();
  if (FLongData) {
    *static_cast<TOraLong*>(element) = TOraLong{};
  } else if (IsHandleKind()) {
    Trace(u"OCIHandleAlloc", {u"@HKind", u"OCI_HTYPE_STMT"});
    Check(lib->FOCIHandleAlloc(GetEnv()->GetHandle(), static_cast<void**>(element), OCI_HTYPE_STMT, 0, nullptr));
    Ind(AIndex) = 0;
  } else if (IsDescriptorKind()) {
    Trace(u"OCIDescriptorAlloc", {u"@DKind", static_cast<int64_t>(DescriptorType())});
    Check(lib->FOCIDescriptorAlloc(GetEnv()->GetHandle(), static_cast<void**>(element), DescriptorType(), 0, nullptr));
    if (HasTempLobs()) {
      ub2 csid = 0;
      ub1 csfrm = SQLCS_IMPLICIT, type = OCI_TEMP_BLOB;
      // A CLOB uses the explicitly set character set, and an NCLOB uses UTF-16 with the national
      // form. A BLOB keeps the initial values.
      if (FDataType == DT::otCLOB) csid = GetEnv()->GetExplicitCharsetID(), type = OCI_TEMP_CLOB;
      if (FDataType == DT::otNCLOB) csid = OCI_UTF16ID, csfrm = SQLCS_NCHAR, type = OCI_TEMP_CLOB;
      auto* locator = *static_cast<OCILobLocator**>(element);
      if (GetEnv()->GetTracing())
        Trace(u"OCILobCreateTemporary",
              {u"@LobType", type == OCI_TEMP_BLOB ? u"OCI_TEMP_BLOB" : u"OCI_TEMP_CLOB", u"HVal", OCIPointerText(locator)});
      // Created for the whole session, so it would outlive the statement if ClearElement didn't
      // free it.
      Check(lib->FOCILobCreateTemporary(static_cast<OCISvcCtx*>(GetStmt()->GetService()->GetHandle()), ErrHandle(),
                                        locator, csid, csfrm, type, CTrue, OCI_DURATION_SESSION));
      Ind(AIndex) = 0;
    }
  }
}

// Releases what one element owns, choosing by the current type and flags. That is why the setters
// clear the block before they change either.
void TOCIVariable::ClearElement(ub4 AIndex) {
  void* element = Element(AIndex);
  TOCILib* lib = GetLib();
  if (FLongData) {
    auto* piece = static_cast<TOraLong*>(element);
    std::free(piece->FData);
    *piece = TOraLong{};
    return;
  }
  // Only handle and descriptor elements hold a pointer: other elements may be smaller.
  if (!(IsHandleKind() || IsDescriptorKind())) return;
  void*& handle = *static_cast<void**>(element);
  if (!handle) return;
  void* value = handle;
  // The slot is emptied before the client calls, so if one of them raises, a later pass won't free
  // the same pointer twice.
  handle = nullptr;
  if (IsHandleKind()) {
    if (GetEnv()->GetTracing())
      Trace(u"OCIHandleFree", {u"@HKind", u"OCI_HTYPE_STMT", u"HVal", OCIPointerText(value)});
    Check(lib->FOCIHandleFree(value, OCI_HTYPE_STMT));
    return;
  }
  // The LOB has to go before its descriptor, which is the means of naming it. The client is asked
  // first, because the slot need not still hold the temporary LOB that InitElement made.
  if (HasTempLobs()) {
    boolean temporary = 0;
    Check(lib->FOCILobIsTemporary(static_cast<OCIEnv*>(GetEnv()->GetHandle()), ErrHandle(),
                                  static_cast<OCILobLocator*>(value), &temporary));
    if (temporary) {
      if (GetEnv()->GetTracing())
        Trace(u"OCILobFreeTemporary", {u"HVal", OCIPointerText(value)});
      Check(lib->FOCILobFreeTemporary(static_cast<OCISvcCtx*>(GetStmt()->GetService()->GetHandle()), ErrHandle(),
                                      static_cast<OCILobLocator*>(value)));
    }
  }
  if (GetEnv()->GetTracing())
    Trace(u"OCIDescriptorFree", {u"HVal", OCIPointerText(value)});
  Check(lib->FOCIDescriptorFree(value, DescriptorType()));
}

// ATimes is an end index, not a count: ATimes 10 with AOffset 5 prepares elements 5 to 9. A
// negative ATimes means up to the end, and the end is capped at the array length. The block is
// allocated on first use.
void TOCIVariable::InitBuffer(int ATimes, int AOffset) {
  if (!FBindData) AllocBindData();
  const ub4 to = ATimes < 0 ? FMaxArr_len : std::min<ub4>(static_cast<ub4>(ATimes), FMaxArr_len);
  for (ub4 i = AOffset < 0 ? 0 : static_cast<ub4>(AOffset); i < to; ++i) InitElement(i);
  // Set after the loop, so a failed preparation isn't taken for a finished one.
  FBufferInited = true;
}

// Takes the same range as InitBuffer. It releases what the elements hold but keeps the block, so
// that ResetBuffer can prepare it again at the same address.
void TOCIVariable::ClearBuffer(int ATimes, int AOffset) {
  if (!FBindData) return;
  FBufferInited = false;
  const ub4 to = ATimes < 0 ? FMaxArr_len : std::min<ub4>(static_cast<ub4>(ATimes), FMaxArr_len);
  for (ub4 i = AOffset < 0 ? 0 : static_cast<ub4>(AOffset); i < to; ++i) ClearElement(i);
}

void TOCIVariable::ResetBuffer(int ATimes, int AOffset) {
  ClearBuffer(ATimes, AOffset);
  InitBuffer(ATimes, AOffset);
}

// ---------------------------------------------------------------------------------------------
// Binding

String TOCIVariable::SQLTName(ub2 ACode) {
  // Serves the trace texts. A code not in the table shows as its number, for example "<type 200>".
  static const std::pair<ub2, const char16_t*> names[] = {
      {1, u"SQLT_CHR"}, {2, u"SQLT_NUM"}, {3, u"SQLT_INT"}, {4, u"SQLT_FLT"}, {5, u"SQLT_STR"}, {6, u"SQLT_VNU"},
      {7, u"SQLT_PDN"}, {8, u"SQLT_LNG"}, {9, u"SQLT_VCS"}, {10, u"SQLT_NON"}, {11, u"SQLT_RID"},
      {12, u"SQLT_DAT"}, {15, u"SQLT_VBI"}, {23, u"SQLT_BIN"}, {24, u"SQLT_LBI"}, {29, u"_SQLT_PLI"},
      {68, u"SQLT_UIN"}, {91, u"SQLT_SLS"}, {94, u"SQLT_LVC"}, {95, u"SQLT_LVB"}, {96, u"SQLT_AFC"},
      {97, u"SQLT_AVC"}, {100, u"SQLT_IBFLOAT"}, {101, u"SQLT_IBDOUBLE"}, {102, u"SQLT_CUR"},
      {104, u"SQLT_RDD"}, {105, u"SQLT_LAB"}, {106, u"SQLT_OSL"}, {108, u"SQLT_NTY"}, {110, u"SQLT_REF"},
      {112, u"SQLT_CLOB"}, {113, u"SQLT_BLOB"}, {114, u"SQLT_BFILEE"}, {115, u"SQLT_CFILEE"},
      {116, u"SQLT_RSET"}, {122, u"SQLT_NCO"}, {155, u"SQLT_VST"}, {156, u"SQLT_ODT"}, {184, u"SQLT_DATE"},
      {185, u"SQLT_TIME"}, {186, u"SQLT_TIME_TZ"}, {187, u"SQLT_TIMESTAMP"}, {188, u"SQLT_TIMESTAMP_TZ"},
      {189, u"SQLT_INTERVAL_YM"}, {190, u"SQLT_INTERVAL_DS"}, {232, u"SQLT_TIMESTAMP_LTZ"}, {241, u"SQLT_PNTY"},
      {250, u"_SQLT_REC"}, {251, u"_SQLT_TAB"}, {252, u"_SQLT_BOL"}};
  for (const auto& [code, name] : names)
    if (code == ACode) return name;
  return Format(u"<type %d>", {static_cast<int>(ACode)});
}

// Gives the client the addresses of the value block, as a define for a result column or as a bind
// for a parameter, then sets the character set attributes and registers with the statement. The
// client keeps these addresses, so the block must stay in place until the variable is bound again.
void TOCIVariable::Bind() {
  TOCIStatement* stmt = GetStmt();
  QX_ASSERT(stmt != nullptr);
  if (FVarType == VT::odUnknown || FVarType > VT::odDefine) QXException(FOwningObj, OraLayers(), 1319);
  // Has to run before the block is tested, since it may free an existing block and it fixes the
  // sizes used for a new one.
  UpdateFlags();
  if (!FBindData || !FBufferInited) InitBuffer();
  auto* header = reinterpret_cast<TBindData*>(FBindData);
  TOCILib* lib = GetLib();
  ub2 sqlt = FValue_ty;
  sb4 size = static_cast<sb4>(FValue_byte_sz);
  if (IsLongKind(FDataType)) {
    // A LONG without a size keeps its LONG type with the largest size. One with a size is passed
    // as the plain text or raw type, as its length is bounded.
    if (FValue_char_sz == 0)
      size = static_cast<sb4>(CNoLimit);
    else
      sqlt = KindInfo(FDataType == DT::otLong ? DT::otString : FDataType == DT::otNLong ? DT::otNString : DT::otRaw).SQLT;
  }
  // Piecewise data isn't read from or written to fixed addresses: it moves while the statement
  // runs, so the client is given no buffers.
  void* values = FLongData ? nullptr : header->FBuffer;
  sb2* ind = FLongData ? nullptr : header->FInd;
  ub2* alen = FLongData ? nullptr : header->FALen;
  ub2* rcode = FLongData ? nullptr : header->FRCode;
  auto* stmtHandle = static_cast<OCIStmt*>(stmt->GetHandle());
  if (FVarType == VT::odDefine) {
    OCIDefine* handle = static_cast<OCIDefine*>(FHandle);
    const ub4 mode = FLongData ? OCI_DYNAMIC_FETCH : OCI_DEFAULT;
    if (GetEnv()->GetTracing())
      Trace(u"OCIDefineByPos", {u"Pos", static_cast<int64_t>(FPosition), u"@Mode",
                                FLongData ? u"OCI_DYNAMIC_FETCH" : u"OCI_DEFAULT", u"@tp", SQLTName(sqlt), u"sz", size,
                                u"valuep", OCIPointerText(values)});
    Check(lib->FOCIDefineByPos(stmtHandle, &handle, ErrHandle(), FPosition, values, size, sqlt, ind, alen, rcode, mode));
    FHandle = handle;
    FType = OCI_HTYPE_DEFINE;
    if (FLongData) stmt->AddPieceVar(this);
  } else if (!FHandle || FLastBindedBuffer != header->FBuffer) {
    // The maximum and current counts are passed for PL/SQL tables only. The client gets the
    // address of FCurEle itself, so this object must outlive the binding.
    const bool table = FIsPLSQLTable && stmt->IsPLSQL();
    const ub4 maxCount = table ? FMaxArr_len : 0;
    ub4* curCount = table ? &FCurEle : nullptr;
    const ub4 mode = FLongData ? OCI_DATA_AT_EXEC : OCI_DEFAULT;
    const char16_t* modeName = FLongData ? u"OCI_DATA_AT_EXEC" : u"OCI_DEFAULT";
    OCIBind* handle = nullptr;
    // Position 0 means that the parameter is found by its placeholder name.
    if (FPosition != 0) {
      if (GetEnv()->GetTracing())
        Trace(u"OCIBindByPos", {u"Pos", static_cast<int64_t>(FPosition), u"@Mode", modeName, u"@tp", SQLTName(sqlt),
                                u"sz", size, u"valuep", OCIPointerText(values)});
      Check(lib->FOCIBindByPos(stmtHandle, &handle, ErrHandle(), FPosition, values, size, sqlt, ind, alen, rcode,
                               maxCount, curCount, mode));
    } else {
      // Quotes the name behind the colon to keep its case: :Name becomes :"Name". Older clients
      // and an empty name get the placeholder as it stands.
      const String name = FIsCaseSensitive && lib->GetVersion() >= CVer816 && FPlaceHolder.size() > 1
                              ? u":\"" + FPlaceHolder.substr(1) + u"\""
                              : FPlaceHolder;
      const RawByteString encoded = GetEnv()->GetMetaEncoder()->Encode(name);
      if (GetEnv()->GetTracing())
        Trace(u"OCIBindByName", {u"Name", name, u"@Mode", modeName, u"@tp", SQLTName(sqlt), u"sz", size, u"valuep",
                                 OCIPointerText(values)});
      Check(lib->FOCIBindByName(stmtHandle, &handle, ErrHandle(), reinterpret_cast<const OraText*>(encoded.data()),
                                static_cast<sb4>(encoded.size()), values, size, sqlt, ind, alen, rcode, maxCount,
                                curCount, mode));
    }
    FHandle = handle;
    FType = OCI_HTYPE_BIND;
    FLastBindedBuffer = header->FBuffer;
    if (FLongData) stmt->AddPieceVar(this);
  }
  FOwnHandle = false;  // the statement's
  // Follows the bind or define because the attributes are set on the handle those calls return.
  SetCharsetAttrs();
  stmt->AddVar(this);
}

// Tells the client how the characters are encoded and how many fit. The kinds that leave sized
// false hold no text in the buffer, so they get no size limit.
void TOCIVariable::SetCharsetAttrs() {
  TOCIEnv* env = GetEnv();
  bool sized = true;
  switch (FDataType) {
    case DT::otString: case DT::otChar: case DT::otLong:
      // With no explicit character set, the attribute is left alone and the client's own setting
      // applies.
      if (env->GetExplicitCharsetID() != 0) SetUB2Attr(OCI_ATTR_CHARSET_ID, env->GetExplicitCharsetID());
      break;
    case DT::otNString: case DT::otNChar: case DT::otNLong:
      // The form goes before the character set id, which is the order the client requires for
      // these two attributes.
      SetUB1Attr(OCI_ATTR_CHARSET_FORM, SQLCS_NCHAR);
      SetUB2Attr(OCI_ATTR_CHARSET_ID, OCI_UTF16ID);
      break;
    case DT::otROWID:
      SetUB2Attr(OCI_ATTR_CHARSET_ID, 1);
      break;
    case DT::otNCLOB:
      SetUB1Attr(OCI_ATTR_CHARSET_FORM, SQLCS_NCHAR);
      sized = false;
      break;
    default:
      sized = false;
  }
  if (!sized) return;
  // Newer clients take the limit in characters, for binds and defines alike. Older ones take it in
  // bytes, and for binds alone.
  if (GetLib()->GetVersion() >= CVer9011)
    SetSB4Attr(OCI_ATTR_MAXCHAR_SIZE, static_cast<sb4>(FValue_char_sz));
  else if (FVarType != VT::odDefine)
    SetUB4Attr(OCI_ATTR_MAXDATA_SIZE, FValue_byte_sz);
}

void TOCIVariable::BindTo(TOCIStatement* AStmt) {
  FOwner = AStmt;
  Bind();
}

void TOCIVariable::BindOff() {
  // Comes before FOwner is cleared: releasing temporary LOBs and leaving the piecewise list both
  // go through the statement.
  FreeBindData();
  if (GetStmt()) GetStmt()->RemoveVar(this);
  FOwner = nullptr;
  FHandle = nullptr;
  FLastBindedBuffer = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Values

void TOCIVariable::SetIsNull(ub4 AIndex, bool AIsNull) {
  CheckIndex(AIndex);
  // Changes the indicator alone. The bytes and length of the element stay as they were.
  Ind(AIndex) = AIsNull ? -1 : 0;
}

void TOCIVariable::TooLarge(int64_t ASize) {
  QXException(FOwningObj, OraLayers(), 345, {GetDumpLabel(), static_cast<int64_t>(FValue_char_sz), ASize});
}

// For a LOB the indicator is derived, not stored: the value is null if there is no locator or if
// the client says the locator isn't initialized.
void TOCIVariable::UpdateLobIndicator(ub4 AIndex) {
  void* locator = *static_cast<void**>(Element(AIndex));
  if (!locator) {
    Ind(AIndex) = -1;
    return;
  }
  boolean init = 0;
  if (GetEnv()->GetTracing())
    Trace(u"OCILobLocatorIsInit", {u"HVal", OCIPointerText(locator)});
  Check(GetLib()->FOCILobLocatorIsInit(static_cast<OCIEnv*>(GetEnv()->GetHandle()), ErrHandle(),
                                       static_cast<const OCILobLocator*>(locator), &init));
  Ind(AIndex) = init ? 0 : -1;
}

// Gives the address and length of the stored data without copying or converting. The pointer leads
// into the block or the piece, so it ends with the next write or release.
bool TOCIVariable::GetRawData(ub4 AIndex, void*& ABuff, ub4& ASize) {
  CheckIndex(AIndex);
  QX_ASSERT(IsCharKind() || FDataType == DT::otRaw || FDataType == DT::otLongRaw);
  ABuff = nullptr;
  ASize = 0;
  if (Ind(AIndex) == -1) return false;
  if (FLongData) {
    auto* piece = static_cast<TOraLong*>(Element(AIndex));
    ABuff = piece->FData;
    ASize = piece->FSize;
  } else {
    ABuff = Element(AIndex);
    ASize = ALen(AIndex);
  }
  // Turns a byte length into UTF-16 units: 20 bytes are 10 units.
  if (FByteSemantic && IsNKind(FDataType)) ASize /= 2;
  return true;
}

// Returns false for null. With AByRef, ABuff receives an address; otherwise it receives the value,
// converted for NUMBER and DATE. For text and raw data a null ABuff without AByRef asks for the
// size alone.
bool TOCIVariable::GetData(ub4 AIndex, void* ABuff, ub4& ASize, bool AByRef) {
  CheckIndex(AIndex);
  ASize = 0;
  void* element = Element(AIndex);
  const auto give = [&](void* AAddress, ub4 ASizeOut) {
    if (AByRef)
      *static_cast<void**>(ABuff) = AAddress;
    else if (ABuff)
      std::memcpy(ABuff, AAddress, ASizeOut);
    ASize = ASizeOut;
  };
  if (IsHandleKind() || IsDescriptorKind()) {
    if (IsLobKind()) UpdateLobIndicator(AIndex);
    // By reference the caller gets the address of the slot, through which the handle can be
    // reached and replaced. By value it gets the handle itself.
    if (AByRef) *static_cast<void**>(ABuff) = element;
    else if (ABuff) std::memcpy(ABuff, element, sizeof(void*));
    ASize = sizeof(void*);
    return Ind(AIndex) == 0;
  }
  if (Ind(AIndex) == -1) return false;
  TOCIStatement* stmt = GetStmt();
  switch (FDataType) {
    case DT::otInteger: case DT::otSingle: give(element, 4); return true;
    case DT::otDouble: give(element, 8); return true;
    case DT::otBoolean: give(element, 2); return true;  // within the 2-byte element
    case DT::otNumber:
      // By reference the caller sees the Oracle bytes as they are; otherwise they are decoded into
      // a TBcd. The DATE case below works the same way.
      if (AByRef) {
        give(element, ALen(AIndex));
        ASize = C_OraNumberSize;
      } else {
        OraNumber2Bcd(static_cast<const ub1*>(element), C_OraNumberSize, *static_cast<TBcd*>(ABuff));
        ASize = sizeof(TBcd);
      }
      return true;
    case DT::otDateTime:
      if (AByRef) {
        give(element, C_OraDateSize);
      } else {
        OraDate2DateTime(static_cast<const ub1*>(element), *static_cast<TQXDateTimeData*>(ABuff));
        ASize = sizeof(TQXDateTimeData);
      }
      return true;
    case DT::otRaw: case DT::otLongRaw: case DT::otROWID: {
      void* data;
      ub4 size;
      GetRawData(AIndex, data, size);
      // Empty raw data counts as null when the statement asks for it. A ROWID is exempt from this
      // rule.
      if (size == 0 && FDataType != DT::otROWID && stmt->GetStrsEmpty2Null()) {
        if (AByRef) *static_cast<void**>(ABuff) = nullptr;
        return false;
      }
      give(data, size);
      return true;
    }
    default:
      break;
  }
  // Character kinds.
  void* data;
  ub4 size;
  GetRawData(AIndex, data, size);
  const bool n = IsNKind(FDataType);
  if (!n) {
    // The 8-bit text of a set other than UTF-8 converts to the process's ANSI (UTF-8).
    TQXEncoder* encoder = GetEnv()->GetDataEncoder();
    if (encoder->HasCharset() && size > 0) {
      void* converted = nullptr;
      size = static_cast<ub4>(encoder->FromCharset(data, static_cast<int32_t>(size), converted));
      // From here data points to the encoder's result and no longer to the element, and that
      // address is what AByRef hands out.
      data = converted;
    }
    // Trims after the conversion and before the empty test below, so a CHAR made up of blanks can
    // end as null. This branch also strips control characters, while the UTF-16 one strips blanks
    // alone.
    if (FDataType == DT::otChar && stmt->GetStrsTrim())
      while (size > 0 && static_cast<const ub1*>(data)[size - 1] <= ' ') --size;
  } else if (FDataType == DT::otNChar && stmt->GetStrsTrim()) {
    while (size > 0 && static_cast<const char16_t*>(data)[size - 1] == u' ') --size;
  }
  if (size == 0 && stmt->GetStrsEmpty2Null()) {
    if (AByRef) *static_cast<void**>(ABuff) = nullptr;
    return false;
  }
  if (AByRef)
    *static_cast<void**>(ABuff) = data;
  else if (ABuff)
    std::memcpy(ABuff, data, n ? size * sizeof(char16_t) : size);
  ASize = size;
  return true;
}

// Stores one value, converted to the form the client reads. A null ABuff means null. ASize counts
// UTF-16 units for the N kinds and bytes for the others.
void TOCIVariable::SetData(ub4 AIndex, const void* ABuff, int64_t ASize) {
  CheckIndex(AIndex);
  void* element = Element(AIndex);
  if (FLongData) {
    auto* piece = static_cast<TOraLong*>(element);
    // The earlier piece is freed before the null test, so setting null also lets go of its memory.
    std::free(piece->FData);
    *piece = TOraLong{};
  }
  if (!ABuff) {
    Ind(AIndex) = -1;
    return;
  }
  // Assumes a present value. The branches that find an empty one under GetStrsEmpty2Null set the
  // indicator back to -1.
  Ind(AIndex) = 0;
  TOCIStatement* stmt = GetStmt();
  // The bytes a value of one byte a unit may take: its characters, but never past the element,
  // which an even size made downwards leaves one byte short of them.
  const int64_t room = std::min(FValue_char_sz, FValue_byte_sz);
  const auto intoPiece = [&](const void* AData, size_t ABytes) {
    auto* piece = static_cast<TOraLong*>(element);
    // Asks for at least one byte, because malloc(0) may return null and would look like a failed
    // allocation.
    piece->FData = static_cast<ub1*>(std::malloc(std::max<size_t>(ABytes, 1)));
    if (!piece->FData) throw std::bad_alloc();
    std::memcpy(piece->FData, AData, ABytes);
    piece->FSize = static_cast<ub4>(ABytes);
    ALen(AIndex) = 8;
  };
  switch (FDataType) {
    case DT::otInteger: case DT::otSingle:
      std::memcpy(element, ABuff, 4);
      ALen(AIndex) = 4;
      return;
    case DT::otDouble:
      std::memcpy(element, ABuff, 8);
      ALen(AIndex) = 8;
      return;
    case DT::otBoolean:
      std::memcpy(element, ABuff, 2);
      ALen(AIndex) = 2;
      return;
    case DT::otNumber:
      // The returned length includes the length byte: the number 0 is stored as 1, 128 and gives
      // 2.
      ALen(AIndex) = Bcd2OraNumber(*static_cast<const TBcd*>(ABuff), static_cast<ub1*>(element));
      return;
    case DT::otDateTime:
      DateTime2OraDate(*static_cast<const TQXDateTimeData*>(ABuff), static_cast<ub1*>(element));
      ALen(AIndex) = C_OraDateSize;
      return;
    case DT::otROWID:
      if (ASize > room) return TooLarge(ASize);
      std::memcpy(element, ABuff, static_cast<size_t>(ASize));
      ALen(AIndex) = static_cast<ub2>(ASize);
      return;
    case DT::otRaw: case DT::otLongRaw:
      if (ASize == 0 && stmt->GetStrsEmpty2Null()) {
        Ind(AIndex) = -1;
        return;
      }
      if (FLongData) return intoPiece(ABuff, static_cast<size_t>(ASize));
      if (ASize > room) return TooLarge(ASize);
      std::memcpy(element, ABuff, static_cast<size_t>(ASize));
      ALen(AIndex) = static_cast<ub2>(ASize);
      return;
    case DT::otString: case DT::otChar: case DT::otLong: {
      const auto* data = static_cast<const ub1*>(ABuff);
      int64_t size = ASize;
      const bool trim = FDataType == DT::otChar && stmt->GetStrsTrim();
      if (trim)
        while (size > 0 && data[size - 1] <= ' ') --size;
      if (size == 0 && stmt->GetStrsEmpty2Null()) {
        Ind(AIndex) = -1;
        return;
      }
      TQXEncoder* encoder = GetEnv()->GetDataEncoder();
      // Converted before the size check, because the limit applies to the bytes the client
      // receives, which may be more than the caller gave.
      if (encoder->HasCharset() && size > 0) {
        void* converted = nullptr;
        size = encoder->ToCharset(data, static_cast<int32_t>(size), converted, GetDumpLabel());
        data = static_cast<const ub1*>(converted);
      }
      if (FLongData) return intoPiece(data, static_cast<size_t>(size));
      if (size > room) return TooLarge(size);
      std::memcpy(element, data, static_cast<size_t>(size));
      // Without trimming, a CHAR is filled with blanks to its full length: 5 bytes in a room of 10
      // get 5 blanks and a length of 10.
      if (FDataType == DT::otChar && !trim && size < room) {
        std::memset(static_cast<ub1*>(element) + size, ' ', room - static_cast<size_t>(size));
        size = room;
      }
      ALen(AIndex) = static_cast<ub2>(size);
      return;
    }
    case DT::otNString: case DT::otNChar: case DT::otNLong: {
      const auto* text = static_cast<const char16_t*>(ABuff);
      int64_t length = ASize;
      // A negative size means zero-terminated text, measured here.
      if (length < 0) length = static_cast<int64_t>(std::char_traits<char16_t>::length(text));
      const bool trim = FDataType == DT::otNChar && stmt->GetStrsTrim();
      if (trim)
        while (length > 0 && text[length - 1] == u' ') --length;
      if (length == 0 && stmt->GetStrsEmpty2Null()) {
        Ind(AIndex) = -1;
        return;
      }
      if (FLongData) return intoPiece(text, static_cast<size_t>(length) * sizeof(char16_t));
      // Compared in UTF-16 units, as FValue_char_sz is half the byte size for these kinds.
      if (length > FValue_char_sz) return TooLarge(length);
      auto* out = static_cast<char16_t*>(element);
      std::memcpy(out, text, static_cast<size_t>(length) * sizeof(char16_t));
      if (FDataType == DT::otNChar && !trim)
        for (; length < FValue_char_sz; ++length) out[length] = u' ';
      // The length goes out in the measure that FByteSemantic sets: 10 units are written as 20
      // bytes or as 10.
      ALen(AIndex) = static_cast<ub2>(FByteSemantic ? length * 2 : length);
      return;
    }
    default:
      break;
  }
  // Handle and descriptor kinds: the pointer given, kept within the element.
  void* value = nullptr;
  // ABuff holds the address of a pointer, not the handle itself. A null pointer there leaves the
  // element's present handle in place.
  std::memcpy(&value, ABuff, sizeof value);
  if (value) {
    std::memcpy(element, &value, sizeof value);
    ALen(AIndex) = static_cast<ub2>(sizeof value);
  }
  // Replaces the 0 set above, since a LOB is present only if its locator is initialized.
  if (IsLobKind()) UpdateLobIndicator(AIndex);
}

// Adds one piece to the end of a value that moves in pieces. The piece record starts empty, so the
// first call allocates and later calls extend.
void TOCIVariable::AppendData(ub4 AIndex, const void* ABuff, ub4 ASize) {
  CheckIndex(AIndex);
  QX_ASSERT(FLongData);
  auto* piece = static_cast<TOraLong*>(Element(AIndex));
  // Kept in its own variable: if realloc fails, the old memory still belongs to the piece and is
  // freed with it.
  auto* grown = static_cast<ub1*>(std::realloc(piece->FData, std::max<size_t>(piece->FSize + size_t{ASize}, 1)));
  if (!grown) throw std::bad_alloc();
  std::memcpy(grown + piece->FSize, ABuff, ASize);
  piece->FData = grown;
  piece->FSize += ASize;
  Ind(AIndex) = 0;
  ALen(AIndex) = 8;
}

ub4 TOCIVariable::DefaultDataSize(TOCIVarDataType AKind) { return KindInfo(AKind).DefaultSize; }

// Makes the trace text of one element. It works on the stored bytes, so the trimming and
// empty-to-null rules of GetData don't apply here.
String TOCIVariable::DumpValue(ub4 AIndex) {
  CheckIndex(AIndex);
  if (IsHandleKind() || IsDescriptorKind()) {
    void* value = *static_cast<void**>(Element(AIndex));
    return value ? u"<HANDLE> $" + OCIPointerText(value) : String(u"NULL");
  }
  if (Ind(AIndex) == -1) return u"NULL";
  void* element = Element(AIndex);
  switch (FDataType) {
    case DT::otInteger: return IntToStr(*static_cast<const sb4*>(element));
    case DT::otSingle: return QXFloat2Str(*static_cast<const float*>(element), u'.', 18);
    case DT::otDouble: return QXFloat2Str(*static_cast<const double*>(element), u'.', 18);
    case DT::otBoolean: return IntToStr(*static_cast<const sb2*>(element));
    case DT::otNumber: {
      TBcd bcd;
      OraNumber2Bcd(static_cast<const ub1*>(element), C_OraNumberSize, bcd);
      char text[C_QX_BcdStrBufLen];
      int length = 0;
      QXBCD2Str(text, length, bcd, '.');
      return Utf8ToString(std::string_view(text, static_cast<size_t>(length)));
    }
    case DT::otDateTime: {
      TQXDateTimeData value;
      OraDate2DateTime(static_cast<const ub1*>(element), value);
      int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
      // OraDate2DateTime gives 0 for dates before year 1. The parts then stay zero, and the text
      // reads 0000-00-00 00:00:00.000.
      if (value.DateTime != 0) DecodeDateTime(QXMSecs2DateTime(value.DateTime), y, mo, d, h, mi, s, ms);
      return Format(u"%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d", {y, mo, d, h, mi, s, ms});
    }
    default:
      break;
  }
  void* data;
  ub4 size;
  GetRawData(AIndex, data, size);
  if (FDataType == DT::otRaw || FDataType == DT::otLongRaw) {
    // At most 512 bytes are shown, which makes 1024 hex digits, so a large value can't flood the
    // trace.
    const ub4 shown = std::min<ub4>(size, 512);
    std::string hex;
    char two[3];
    for (ub4 i = 0; i < shown; ++i) {
      std::snprintf(two, sizeof two, "%02X", static_cast<const ub1*>(data)[i]);
      hex += two;
    }
    return size > 512 ? u"(truncated at 512) " + Utf8ToString(hex) + u" ..." : Utf8ToString(hex);
  }
  if (FDataType == DT::otROWID) return Utf8ToString(std::string_view(static_cast<const char*>(data), size));
  String text;
  if (IsNKind(FDataType))
    text.assign(static_cast<const char16_t*>(data), size);
  else
    text = GetEnv()->GetDataEncoder()->HasCharset()
               ? [&] {
                   void* converted = nullptr;
                   const int32_t n = GetEnv()->GetDataEncoder()->FromCharset(data, static_cast<int32_t>(size), converted);
                   return Utf8ToString(std::string_view(static_cast<const char*>(converted), static_cast<size_t>(n)));
                 }()
               : Utf8ToString(std::string_view(static_cast<const char*>(data), size));
  // The cut is made after conversion, so it counts UTF-16 units and not the bytes that were
  // stored.
  if (text.size() > 1024) return u"(truncated at 1024) '" + text.substr(0, 1024) + u" ...'";
  return u"'" + text + u"'";
}

}  // namespace Quonix
