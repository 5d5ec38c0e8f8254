// OCI handles: the handle base, the environment, the error handle and the native exception.
#include <cstdio>
#include <cstring>

#include "RtlEncoding.h"
#include "RtlNumber.h"
#include "RtlString.h"
#include "uQXPhysOracleWrapper.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

// Version numbers keep two decimal digits for each part after the first: 9.0.1.1.1 becomes 9 00 01
// 01 01, so 900010101, and 9.2 becomes 902000000. InitEnv compares the client's number with these
// to choose the environment call and its mode.
constexpr int64_t CVer9011 = 900010101;
constexpr int64_t CVer92 = 902000000;

constexpr ub4 CPasswordAttr = OCI_ATTR_PASSWORD;
constexpr const char16_t* CMasked = u"*****";

const TQXStringArray& OCILayers() {
  static const TQXStringArray layers{u"Phys", u"Ora", u"OCI"};
  return layers;
}

// Oracle's 8-bit and legacy multi-byte sets by the system's converter names.
struct TOraCharset {
  const char16_t* Oracle;
  const char16_t* System;
};
// Oracle names stand here in upper case, because QXOraCharsetSystemName upper-cases its argument
// and then compares exactly. A row added in lower case would never match.
constexpr TOraCharset COraCharsets[] = {
    {u"US7ASCII", u"ASCII"},           {u"WE8ISO8859P1", u"ISO-8859-1"},  {u"WE8ISO8859P15", u"ISO-8859-15"},
    {u"EE8ISO8859P2", u"ISO-8859-2"},  {u"CL8ISO8859P5", u"ISO-8859-5"},  {u"EL8ISO8859P7", u"ISO-8859-7"},
    {u"IW8ISO8859P8", u"ISO-8859-8"},  {u"WE8ISO8859P9", u"ISO-8859-9"},  {u"BLT8ISO8859P13", u"ISO-8859-13"},
    {u"WE8MSWIN1252", u"WINDOWS-1252"}, {u"EE8MSWIN1250", u"WINDOWS-1250"}, {u"CL8MSWIN1251", u"WINDOWS-1251"},
    {u"EL8MSWIN1253", u"WINDOWS-1253"}, {u"TR8MSWIN1254", u"WINDOWS-1254"}, {u"IW8MSWIN1255", u"WINDOWS-1255"},
    {u"AR8MSWIN1256", u"WINDOWS-1256"}, {u"BLT8MSWIN1257", u"WINDOWS-1257"}, {u"VN8MSWIN1258", u"WINDOWS-1258"},
    {u"CL8KOI8R", u"KOI8-R"},          {u"CL8KOI8U", u"KOI8-U"},          {u"WE8PC850", u"CP850"},
    {u"US8PC437", u"CP437"},           {u"TH8TISASCII", u"TIS-620"},      {u"JA16SJIS", u"SHIFT_JIS"},
    {u"JA16EUC", u"EUC-JP"},           {u"ZHS16GBK", u"GBK"},             {u"ZHT16BIG5", u"BIG5"},
    {u"KO16MSWIN949", u"CP949"},       {u"KO16KSC5601", u"EUC-KR"},
};

// Expects an upper-case name. An empty name counts as Unicode too, so a character set that is not
// known asks for no converter.
bool IsUnicodeCharset(const String& AName) {
  return AName.empty() || AName == u"UTF8" || AName == u"AL32UTF8" || AName == u"UTF16" || AName == u"AL16UTF16";
}

}  // namespace

// The text has a fixed width of 16 hex digits, so null reads as 0000000000000000. With its closing
// zero it takes 17 of the 24 bytes.
String OCIPointerText(const void* APointer) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(APointer)));
  return Utf8ToString(text);
}

// Answers an empty string for the Unicode sets, which need no system converter, and the
// converter's name for a set in the table: "we8mswin1252" gives "WINDOWS-1252". A name found in
// neither place is an error, reported with the caller's own spelling.
String QXOraCharsetSystemName(const String& ACharset) {
  const String name = UpperCase(ACharset);
  if (IsUnicodeCharset(name)) return String();
  for (const TOraCharset& set : COraCharsets)
    if (name == set.Oracle) return set.System;
  QXException(nullptr, OraLayers(), 1301, {ACharset, S_QX_OraNoCharsetConverter});
  return String();
}

// ---------------------------------------------------------------------------------------------
// TOCIHandle

TOCIHandle::TOCIHandle(TOCIEnv* AEnv, TOCIHandle* AOwner, TObject* AOwningObj)
    : TQXPhysWrapperObject(AEnv, AOwningObj ? AOwningObj : AOwner ? AOwner->GetOwningObj() : nullptr),
      FOwner(AOwner) {}

// The library is reached through the environment, so a handle that owns its OCI handle has to be
// destroyed before its TOCIEnv.
TOCIHandle::~TOCIHandle() { FreeHandle(); }

TOCIEnv* TOCIHandle::GetEnv() const { return static_cast<TOCIEnv*>(FEnv); }

TOCILib* TOCIHandle::GetLib() const { return GetEnv()->GetLib(); }

// Gives back only what Init or InitEnv allocated; a handle taken by Wrap is just forgotten. A
// second call finds FHandle null and returns at once, which lets ~TOCIEnv free early and the base
// destructor call this again.
void TOCIHandle::FreeHandle() {
  void* handle = FHandle;
  FHandle = nullptr;
  if (!handle || !FOwnHandle) return;
  FOwnHandle = false;
  TOCILib* lib = GetLib();
  // A descriptor goes by its own call.
  const auto entry = FDescriptor ? lib->FOCIDescriptorFree : lib->FOCIHandleFree;
  if (!entry) return;  // the client went first: nothing left to free
  const String name = FDescriptor ? u"OCIDescriptorFree" : u"OCIHandleFree";
  const String kind = FDescriptor ? DescriptorKindName(FType) : HandleKindName(FType);
  try {
    Trace(name, {u"@HKind", kind, u"HVal", OCIPointerText(handle)});
    const sword status = entry(handle, FType);
    // A failed free is only logged. The handle is already cleared by then, so it is not tried
    // again.
    if (status != OCI_SUCCESS) Trace(TQXMoniEventKind::ekError, name + u" failed", {u"@HKind", kind, u"Status", status});
  } catch (...) {
    // A destructor never raises: a monitor failing now is dropped with the handle.
  }
}

// Allocates under the environment's handle, which must exist by now. The fields are set only after
// Check has passed, so a failed allocation leaves the object empty and its destructor has nothing
// to free. A handle held before is not freed here: call this on an empty object.
void TOCIHandle::Init(ub4 AType, bool ADescriptor) {
  void* handle = nullptr;
  if (ADescriptor) {
    Trace(u"OCIDescriptorAlloc", {u"@HKind", DescriptorKindName(AType)});
    Check(GetLib()->FOCIDescriptorAlloc(GetEnv()->GetHandle(), &handle, AType, 0, nullptr));
  } else {
    Trace(u"OCIHandleAlloc", {u"@HKind", HandleKindName(AType)});
    Check(GetLib()->FOCIHandleAlloc(GetEnv()->GetHandle(), &handle, AType, 0, nullptr));
  }
  FHandle = handle;
  FType = AType;
  FOwnHandle = true;
  FDescriptor = ADescriptor;
}

// Borrows a handle that somebody else frees. Whatever this object held before is overwritten
// without being freed, so it must not own a handle at this point.
void TOCIHandle::Wrap(void* AHandle, ub4 AType) {
  FHandle = AHandle;
  FType = AType;
  FOwnHandle = false;
}

// Passes the status to the environment's error object, which reads the records behind it. While
// that object is itself being allocated GetError is still null, and the exception is built from
// the status alone.
void TOCIHandle::Check(sword ACode) {
  if (ACode == OCI_SUCCESS) return;
  if (TOCIError* error = GetEnv()->GetError())
    error->Check(ACode, FOwningObj);
  else  // the error handle itself failed to come: no records to read
    QXException(FOwningObj, std::make_unique<EOCINativeException>(GetEnv(), ACode, String()));
}

String TOCIHandle::HandleKindName(ub4 AType) {
  static const char16_t* const names[] = {
      u"OCI_HTYPE_ENV",          u"OCI_HTYPE_ERROR",        u"OCI_HTYPE_SVCCTX",     u"OCI_HTYPE_STMT",
      u"OCI_HTYPE_BIND",         u"OCI_HTYPE_DEFINE",       u"OCI_HTYPE_DESCRIBE",   u"OCI_HTYPE_SERVER",
      u"OCI_HTYPE_SESSION",      u"OCI_HTYPE_TRANS",        u"OCI_HTYPE_COMPLEXOBJECT", u"OCI_HTYPE_SECURITY",
      u"OCI_HTYPE_SUBSCRIPTION", u"OCI_HTYPE_DIRPATH_CTX",  u"OCI_HTYPE_DIRPATH_COLUMN_ARRAY",
      u"OCI_HTYPE_DIRPATH_STREAM", u"OCI_HTYPE_PROC"};
  // Handle types count from 1, so type 1 is names[0] and type 17 is the last name. Type 0 or 18
  // comes back as its number. The names must stay in the order of the OCI constants.
  if (AType >= 1 && AType <= sizeof names / sizeof names[0]) return names[AType - 1];
  return IntToStr(static_cast<int64_t>(AType));
}

String TOCIHandle::DescriptorKindName(ub4 AType) {
  static const char16_t* const names[] = {
      u"OCI_DTYPE_LOB",          u"OCI_DTYPE_SNAP",          u"OCI_DTYPE_RSET",
      u"OCI_DTYPE_PARAM",        u"OCI_DTYPE_ROWID",         u"OCI_DTYPE_COMPLEXOBJECTCOMP",
      u"OCI_DTYPE_FILE",         u"OCI_DTYPE_AQENQ_OPTIONS", u"OCI_DTYPE_AQDEQ_OPTIONS",
      u"OCI_DTYPE_AQMSG_PROPERTIES", u"OCI_DTYPE_AQAGENT",   u"OCI_DTYPE_LOCATOR",
      u"OCI_DTYPE_INTERVAL_YM",  u"OCI_DTYPE_INTERVAL_DS",   u"OCI_DTYPE_AQNFY_DESCRIPTOR",
      u"OCI_DTYPE_DATE",         u"OCI_DTYPE_TIME",          u"OCI_DTYPE_TIME_TZ",
      u"OCI_DTYPE_TIMESTAMP",    u"OCI_DTYPE_TIMESTAMP_TZ",  u"OCI_DTYPE_TIMESTAMP_LTZ"};
  // Descriptor types count from 50: type 50 is names[0], 54 is OCI_DTYPE_ROWID and 70 is the last.
  // Type 71 gives the text "71".
  if (AType >= 50 && AType < 50 + sizeof names / sizeof names[0]) return names[AType - 50];
  return IntToStr(static_cast<int64_t>(AType));
}

// Needs an environment whose error object already exists, as there is no test for null here. The
// attribute calls below depend on it.
OCIError* TOCIHandle::ErrHandle() const { return static_cast<OCIError*>(GetEnv()->GetError()->GetHandle()); }

// TOCIEnv has both the wrapper environment and TOCIHandle as bases. Naming the base sends the line
// to the environment's own tracing; a call that came back to this method would recurse.
void TOCIHandle::Trace(const String& AMsg, TVarRecList AArgs) {
  GetEnv()->TQXPhysWrapperEnv::Trace(AMsg, AArgs);
}

void TOCIHandle::Trace(TQXMoniEventKind AKind, const String& AMsg, TVarRecList AArgs) {
  GetEnv()->TQXPhysWrapperEnv::Trace(AKind, TQXMoniEventStep::esProgress, AMsg, AArgs);
}

void TOCIHandle::Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs) {
  GetEnv()->TQXPhysWrapperEnv::Trace(AKind, AStep, AMsg, AArgs);
}

sword TOCIHandle::AttrSet(void* AValue, ub4 ASize, ub4 AAttr) {
  return GetLib()->FOCIAttrSet(FHandle, FType, AValue, ASize, AAttr, ErrHandle());
}

sword TOCIHandle::AttrGet(void* AValue, ub4* ASize, ub4 AAttr) {
  return GetLib()->FOCIAttrGet(FHandle, FType, AValue, ASize, AAttr, ErrHandle());
}

// AValue holds bytes already encoded for the client; SetStringAttr does that encoding. They are
// decoded again only for the trace, hence the test of GetTracing first. A password is shown as
// CMasked, and the same must hold for any new trace of a string attribute.
void TOCIHandle::SetRawStringAttr(ub4 AAttr, const RawByteString& AValue) {
  if (GetEnv()->GetTracing())
    Trace(u"OCIAttrSet", {u"VType", u"str", u"AType", static_cast<int64_t>(AAttr), u"Val",
                          AAttr == CPasswordAttr ? String(CMasked) : GetEnv()->GetMetaEncoder()->Decode(AValue)});
  // The size is in bytes, not characters: "abc" in UTF-16 goes with 6. The cast is needed because
  // OCIAttrSet takes a pointer to non-const data even for input.
  Check(AttrSet(const_cast<char*>(AValue.data()), static_cast<ub4>(AValue.size()), AAttr));
}

RawByteString TOCIHandle::GetRawStringAttr(ub4 AAttr) {
  OraText* text = nullptr;
  ub4 length = 0;
  const sword status = AttrGet(&text, &length, AAttr);
  RawByteString result;
  // The text belongs to the OCI handle, so it is copied out by its byte length before another call
  // can change it. A null pointer or a failed call leaves the result empty.
  if (status == OCI_SUCCESS && text) result.assign(reinterpret_cast<const char*>(text), length);
  // Traced before the status is checked, so a failing read also shows up in the log, with an empty
  // result.
  if (GetEnv()->GetTracing())
    Trace(u"OCIAttrGet", {u"@VType", u"str", u"AType", static_cast<int64_t>(AAttr), u"Result",
                          AAttr == CPasswordAttr ? String(CMasked) : GetEnv()->GetMetaEncoder()->Decode(result)});
  Check(status);
  return result;
}

void TOCIHandle::SetStringAttr(ub4 AAttr, const String& AValue) {
  SetRawStringAttr(AAttr, GetEnv()->GetMetaEncoder()->Encode(AValue));
}

String TOCIHandle::GetStringAttr(ub4 AAttr) { return GetEnv()->GetMetaEncoder()->Decode(GetRawStringAttr(AAttr)); }

// A handle attribute passes the pointer itself as the value, while SetScalarAttr passes the
// address of its value. Mixing the two would make OCI take an address for a handle. The size 0
// fits both, since OCI knows their width from the attribute.
void TOCIHandle::SetHandleAttr(ub4 AAttr, void* AValue) {
  if (GetEnv()->GetTracing()) Trace(u"OCIAttrSet", {u"VType", u"hndl", u"AType", static_cast<int64_t>(AAttr), u"Val", OCIPointerText(AValue)});
  Check(AttrSet(AValue, 0, AAttr));
}

void* TOCIHandle::GetHandleAttr(ub4 AAttr) {
  void* value = nullptr;
  const sword status = AttrGet(&value, nullptr, AAttr);
  if (GetEnv()->GetTracing())
    Trace(u"OCIAttrGet", {u"@VType", u"hndl", u"AType", static_cast<int64_t>(AAttr), u"Result", OCIPointerText(value)});
  Check(status);
  return value;
}

// T must have exactly the width OCI defines for the attribute: the call gets only an address and
// size 0, so nothing here can notice a wrong type.
template <class T>
void TOCIHandle::SetScalarAttr(ub4 AAttr, T AValue, const char16_t* AVType) {
  if (GetEnv()->GetTracing())
    Trace(u"OCIAttrSet", {u"VType", AVType, u"AType", static_cast<int64_t>(AAttr), u"Val", static_cast<int64_t>(AValue)});
  Check(AttrSet(&AValue, 0, AAttr));
}

template <class T>
T TOCIHandle::GetScalarAttr(ub4 AAttr, const char16_t* AVType) {
  // Starts from zero so that the trace below has a defined value to print when the call fails and
  // writes nothing.
  T value = 0;
  const sword status = AttrGet(&value, nullptr, AAttr);
  if (GetEnv()->GetTracing())
    Trace(u"OCIAttrGet", {u"@VType", AVType, u"AType", static_cast<int64_t>(AAttr), u"Result", static_cast<int64_t>(value)});
  Check(status);
  return value;
}

// The template bodies live in this source file, so other files can link only to the types
// instantiated here. Using a further type means adding its line to the setters, the getters or
// both.
template void TOCIHandle::SetScalarAttr<ub1>(ub4, ub1, const char16_t*);
template void TOCIHandle::SetScalarAttr<ub2>(ub4, ub2, const char16_t*);
template void TOCIHandle::SetScalarAttr<ub4>(ub4, ub4, const char16_t*);
template void TOCIHandle::SetScalarAttr<sb1>(ub4, sb1, const char16_t*);
template void TOCIHandle::SetScalarAttr<sb4>(ub4, sb4, const char16_t*);
template void TOCIHandle::SetScalarAttr<ub8>(ub4, ub8, const char16_t*);
template ub1 TOCIHandle::GetScalarAttr<ub1>(ub4, const char16_t*);
template ub2 TOCIHandle::GetScalarAttr<ub2>(ub4, const char16_t*);
template ub4 TOCIHandle::GetScalarAttr<ub4>(ub4, const char16_t*);
template sb1 TOCIHandle::GetScalarAttr<sb1>(ub4, const char16_t*);
template sb4 TOCIHandle::GetScalarAttr<sb4>(ub4, const char16_t*);
template ub8 TOCIHandle::GetScalarAttr<ub8>(ub4, const char16_t*);

// ---------------------------------------------------------------------------------------------
// TOCIError

TOCIError::TOCIError(TOCIEnv* AEnv) : TOCIHandle(AEnv, AEnv, nullptr) { Init(OCI_HTYPE_ERROR); }

// Wraps an error handle that came with a foreign environment. It is read like an own one but is
// not freed by this object.
TOCIError::TOCIError(TOCIEnv* AEnv, OCIError* AErrHandle) : TOCIHandle(AEnv, AEnv, nullptr) {
  Wrap(AErrHandle, OCI_HTYPE_ERROR);
}

TOCIError::~TOCIError() = default;

// Turns a status into one of three results: a stored warning, an exception, or nothing. While
// FIgnoreErrors is set every status passes, and no warning is stored either. A code without a
// case, such as OCI_SUCCESS, returns quietly.
void TOCIError::Check(sword ACode, TObject* AInitiator) {
  if (FIgnoreErrors) return;
  TOCIEnv* env = GetEnv();
  switch (ACode) {
    case OCI_SUCCESS_WITH_INFO:
      // Success with information does not stop the caller: the records are read into FInfo,
      // replacing the warning kept from an earlier call.
      ClearInfo();
      FInfo = std::make_unique<EOCINativeException>(this);
      break;
    case OCI_NO_DATA:
    case OCI_ERROR:
      QXException(AInitiator, std::make_unique<EOCINativeException>(this), env->GetTracing());
      break;
    case OCI_NEED_DATA:
    case OCI_INVALID_HANDLE:
    case OCI_STILL_EXECUTING:
    case OCI_CONTINUE:
      // These statuses speak for themselves, so the exception carries the status name and no error
      // records are read.
      QXException(AInitiator, std::make_unique<EOCINativeException>(env, ACode, String()), env->GetTracing());
      break;
    default:
      break;
  }
}

void TOCIError::CheckAllocateInfo() {
  if (!FInfo) FInfo = std::make_unique<EQXDBEngineException>(1300, QXExceptionLayers(OCILayers()));
}

// ---------------------------------------------------------------------------------------------
// TOCIEnv

TOCIEnv::TOCIEnv(TOCILib* ALib, TObject* AOwningObj, IQXMoniClient* AMonitor)
    : TQXPhysWrapperEnv(ALib, AOwningObj), TOCIHandle(this, nullptr, AOwningObj) {
  // The handle comes later, from InitEnv, which does not set the type. Without this line
  // FreeHandle and the attribute calls would go out with the wrong handle type.
  FType = OCI_HTYPE_ENV;
  FMonitor = AMonitor;
  MakeHelpers();
}

// Builds on an environment and an error handle owned by the caller. The error object comes before
// UpdateNLSCharsets, whose Check needs it, and UpdateEncoder comes last because it reads the
// character set fields set just above it.
TOCIEnv::TOCIEnv(TOCILib* ALib, TObject* AOwningObj, OCIEnv* AHandle, OCIError* AErrHandle,
                 const String& ACharsetName, ub2 AExplicitCharsetID, bool AByteSemantic, IQXMoniClient* AMonitor)
    : TQXPhysWrapperEnv(ALib, AOwningObj), TOCIHandle(this, nullptr, AOwningObj) {
  Wrap(AHandle, OCI_HTYPE_ENV);
  FMonitor = AMonitor;
  MakeHelpers();
  FError = std::make_unique<TOCIError>(this, AErrHandle);
  UpdateNLSCharsets();
  FCharsetName = UpperCase(ACharsetName);
  FExplicitCharsetID = AExplicitCharsetID;
  FByteSemantic = AByteSemantic;
  UpdateEncoder();
}

// The error handle goes while the environment that gives it the library is still alive. The
// encoders were built on FBuffer, so they go before it.
TOCIEnv::~TOCIEnv() {
  FMonitor = nullptr;
  FError.reset();
  FDataEncoder.reset();
  FMetaEncoder.reset();
  FBuffer.reset();
  // Freed here, untraced (the monitor is gone) and never raising, while this is still whole.
  FreeHandle();
}

void TOCIEnv::MakeHelpers() {
  FBuffer = std::make_unique<TQXBuffer>();
  FDataEncoder = std::make_unique<TQXEncoder>(FBuffer.get());
  FMetaEncoder = std::make_unique<TQXEncoder>(FBuffer.get());
}

void TOCIEnv::InitEnv(const String& ACharsetName) {
  QX_ASSERT(FHandle == nullptr);
  FCharsetName.clear();
  FExplicitCharsetID = 0;
  FByteSemantic = false;
  TOCILib* lib = GetLib();
  const int64_t version = lib->GetVersion();
  // Below 8.1 the client has no UTF-16 mode: its old pair of environment calls is never reached.
  if (version < CVer81) QXException(TQXPhysWrapperEnv::FOwningObj, OraLayers(), 1301, {u"UTF16", S_QX_OraCantUTF16});
  if (!ACharsetName.empty() && version < CVer92)
    QXException(TQXPhysWrapperEnv::FOwningObj, OraLayers(), 1301, {ACharsetName, S_QX_OraCantSetCharsetInUT16});

  const bool utf16 = version >= CVer9011;
  ub4 mode = OCI_THREADED | OCI_OBJECT;
  OCIEnv* handle = nullptr;
  sword status;
  // Three cases by client version. From 9.2 both character sets are given as UTF-16 by number;
  // from 9.0.1.1.1 up to 9.2 the OCI_UTF16 mode bit asks for it; an older client gets a plain
  // environment. UpdateEncoder uses the same 9.0.1.1.1 threshold for the metadata encoding, so the
  // two must change together.
  if (version >= CVer92 && utf16) {
    FByteSemantic = true;
    TQXPhysWrapperEnv::Trace(u"OCIEnvNlsCreate", {u"Mode", static_cast<int64_t>(mode), u"charset", u"OCI_UTF16ID",
                                                  u"ncharset", u"OCI_UTF16ID"});
    status = lib->FOCIEnvNlsCreate(&handle, mode, nullptr, nullptr, nullptr, nullptr, 0, nullptr, OCI_UTF16ID,
                                   OCI_UTF16ID);
  } else {
    if (utf16) mode |= OCI_UTF16;
    TQXPhysWrapperEnv::Trace(u"OCIEnvCreate", {u"Mode", static_cast<int64_t>(mode)});
    status = lib->FOCIEnvCreate(&handle, mode, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  }
  // No error handle exists yet, so the exception has only the status to go by. FHandle is still
  // null here, and the destructor will free nothing.
  if (status != OCI_SUCCESS)
    QXException(TQXPhysWrapperEnv::FOwningObj, std::make_unique<EOCINativeException>(this, status, u". Cannot initialize OCI environment"),
                GetTracing());
  // Set before the error object is made, because its Init allocates under this handle.
  FHandle = handle;
  FOwnHandle = true;
  FError = std::make_unique<TOCIError>(this);

  // An explicit name wins. Without one, a client from 9.2 on is asked for the set of its own NLS
  // settings, and an older one is given UTF8.
  if (!ACharsetName.empty()) {
    FCharsetName = UpperCase(ACharsetName);
    FExplicitCharsetID = CharSetNameToId(ACharsetName);
  } else if (version >= CVer92) {
    UpdateNLSCharsets();
    FExplicitCharsetID = FNLS_CHARSET_ID;
    FCharsetName = UpperCase(CharSetIdToName(FExplicitCharsetID));
  } else {
    FExplicitCharsetID = 871;
    FCharsetName = u"UTF8";
  }
  UpdateEncoder();
}

// Answers 0 when the client is older than 9.2 or the entry is not bound.
ub2 TOCIEnv::CharSetNameToId(const String& AName) {
  TOCILib* lib = GetLib();
  if (lib->GetVersion() < CVer92 || !lib->FOCINlsCharSetNameToId) return 0;
  // The name goes as UTF-16 text, zero-terminated: the environment is in UTF-16 mode.
  const String name = AName;
  const ub2 result = lib->FOCINlsCharSetNameToId(FHandle, reinterpret_cast<const OraText*>(name.c_str()));
  TQXPhysWrapperEnv::Trace(u"OCINlsCharSetNameToId", {u"name", AName, u"Result", static_cast<int>(result)});
  return result;
}

String TOCIEnv::CharSetIdToName(ub2 AId) {
  TOCILib* lib = GetLib();
  if (lib->GetVersion() < CVer92 || !lib->FOCINlsCharSetIdToName) return String();
  // Room for 100 UTF-16 units, while the call is told the size in bytes, 200. The loop below
  // counts units and stops at 100, so it stays inside the array even when no zero is found.
  char16_t area[100] = {};
  Check(lib->FOCINlsCharSetIdToName(FHandle, reinterpret_cast<OraText*>(area), sizeof area, AId));
  size_t length = 0;
  while (length < 100 && area[length] != 0) ++length;
  const String result(area, length);
  TQXPhysWrapperEnv::Trace(u"OCINlsCharSetIdToName", {u"buf", result, u"id", static_cast<int>(AId)});
  return result;
}

void TOCIEnv::UpdateNLSCharsets() {
  TOCILib* lib = GetLib();
  if (lib->GetVersion() < CVer92 || !lib->FOCINlsEnvironmentVariableGet) return;
  // The first pass reads the database character set, the second the national one. A field changes
  // only after its own status has been checked, so a failed read keeps the value it had.
  for (const auto& [item, target] : {std::pair<ub2, ub2*>{OCI_NLS_CHARSET_ID, &FNLS_CHARSET_ID},
                                     std::pair<ub2, ub2*>{OCI_NLS_NCHARSET_ID, &FNLS_NCHARSET_ID}}) {
    ub2 value = 0;
    size_t size = 0;
    const sword status = lib->FOCINlsEnvironmentVariableGet(&value, sizeof value, item, 0, &size);
    TQXPhysWrapperEnv::Trace(u"OCINlsEnvironmentVariableGet", {u"item", static_cast<int>(item), u"valp", static_cast<int>(value)});
    Check(status);
    *target = value;
  }
}

// Sets up two encoders: the data encoder follows FCharsetName, the metadata encoder follows only
// the client version. Call it again after changing FCharsetName, which must be in upper case for
// the comparisons below.
void TOCIEnv::UpdateEncoder() {
  if (GetTracing()) {
    TQXPhysWrapperEnv::Trace(TQXMoniEventKind::ekVendor, TQXMoniEventStep::esStart, u"NLS setup", {});
    const auto line = [&](const String& AText) {
      TQXPhysWrapperEnv::Trace(TQXMoniEventKind::ekVendor, TQXMoniEventStep::esProgress, AText, {});
    };
    line(u"NLS_CHARSET_ID=" + IntToStr(FNLS_CHARSET_ID));
    line(u"NLS_NCHARSET_ID=" + IntToStr(FNLS_NCHARSET_ID));
    line(u"CharsetName=" + FCharsetName);
    line(u"ExplicitCharsetID=" + IntToStr(FExplicitCharsetID));
    line(u"ByteSemantic=" + BoolToStr(FByteSemantic, true));
    TQXPhysWrapperEnv::Trace(TQXMoniEventKind::ekVendor, TQXMoniEventStep::esEnd, u"NLS setup", {});
  }
  // An 8-bit set is no UTF-8: its text converts through the set, refused when the system has no
  // converter for it (ANSI is UTF-8 here, and taking the set's bytes as such corrupts them).
  const String system = QXOraCharsetSystemName(FCharsetName);
  if (FCharsetName == u"UTF8" || FCharsetName == u"AL32UTF8")
    FDataEncoder->SetEncoding(TQXEncoding::ecUTF8);
  else if (FCharsetName == u"UTF16" || FCharsetName == u"AL16UTF16")
    FDataEncoder->SetEncoding(TQXEncoding::ecUTF16);
  else
    FDataEncoder->SetEncoding(TQXEncoding::ecANSI);
  // A converter that the system does not offer is reported as a driver error naming the Oracle
  // set, so callers meet the same error 1301 as for a set missing from the table.
  try {
    FDataEncoder->SetCharset(system, OraLayers(), FCharsetName);
  } catch (const EEncodingError&) {
    QXException(TQXPhysWrapperEnv::FOwningObj, OraLayers(), 1301, {FCharsetName, S_QX_OraNoCharsetConverter});
  }
  FMetaEncoder->SetEncoding(GetLib()->GetVersion() >= CVer9011 ? TQXEncoding::ecUTF16 : TQXEncoding::ecANSI);
}

// ---------------------------------------------------------------------------------------------
// EOCINativeException

EOCINativeException::EOCINativeException() : EQXDBEngineException(1300, QXExceptionLayers(OraLayers()) + u" ") {}

// Reads the records from 1 upwards until the client has no more, and adds each one to the error
// list with its kind and object name. Only the first record's text goes into the exception's
// message.
EOCINativeException::EOCINativeException(TOCIError* AError) : EOCINativeException() {
  TOCIEnv* env = AError->GetEnv();
  TOCILib* lib = env->GetLib();
  const TQXEncoder& encoder = *env->GetMetaEncoder();
  for (ub4 record = 1;; ++record) {
    // The bytes may hold UTF-16 text, which OCIZeroEndedText reads as char16_t; the alignment
    // makes that access valid.
    alignas(char16_t) OraText text[512];
    std::memset(text, 0, sizeof text);
    sb4 code = 0;
    const sword status = lib->FOCIErrorGet(AError->GetHandle(), record, nullptr, &code, text, sizeof text, OCI_HTYPE_ERROR);
    if (status != OCI_SUCCESS) break;  // 100 after the last record
    const String message = RecordText(encoder, text, sizeof text);
    AppendError(static_cast<int>(record), code, message, ObjNameOf(message), KindOf(code, message), -1, -1);
    env->TQXPhysWrapperEnv::Trace(TQXMoniEventKind::ekError, TQXMoniEventStep::esProgress, message,
                                  {u"Lvl", static_cast<int>(record), u"ErrCode", code});
    if (record == 1) SetMessage(GetMessage() + message);
  }
}

// For a status without records behind it. The status becomes the error code of the single entry,
// and its name starts the text. AEnv may be null, which only drops the trace.
EOCINativeException::EOCINativeException(TOCIEnv* AEnv, sword AStatus, const String& AMessage)
    : EQXDBEngineException(1300, String()) {
  const String text = StatusName(AStatus) + AMessage;
  SetMessage(QXExceptionLayers(OCILayers()) + u" " + text);
  AppendError(1, AStatus, text, String(),
              AStatus == OCI_NO_DATA ? TQXCommandExceptionKind::ekNoDataFound : TQXCommandExceptionKind::ekOther, -1, -1);
  if (AEnv)
    AEnv->TQXPhysWrapperEnv::Trace(TQXMoniEventKind::ekError, TQXMoniEventStep::esProgress, text,
                                   {u"Lvl", 1, u"ErrCode", AStatus});
}

String EOCINativeException::StatusName(sword AStatus) {
  switch (AStatus) {
    case OCI_SUCCESS_WITH_INFO: return u"OCI_SUCCESS_WITH_INFO";
    case OCI_NEED_DATA: return u"OCI_NEED_DATA";
    case OCI_NO_DATA: return u"OCI_NO_DATA";
    case OCI_INVALID_HANDLE: return u"OCI_INVALID_HANDLE";
    case OCI_STILL_EXECUTING: return u"OCI_STILL_EXECUTING";
    case OCI_CONTINUE: return u"OCI_CONTINUE";
    default: return String();
  }
}

// Maps Oracle's error numbers to the kinds that callers test for, whatever the wording or language
// of the message: 1 is a unique key violation, 2291 and 2292 are foreign key ones. Both 100 and
// 1403 mean no data.
TQXCommandExceptionKind EOCINativeException::KindOf(sb4 ACode, const String& AMessage) {
  using K = TQXCommandExceptionKind;
  switch (ACode) {
    case 1: return K::ekUKViolated;
    case 28: case 1012: case 1033: case 1041: case 2396: case 3113: case 3114: case 3135: case 12152:
    case 12514: case 12525: case 12560: case 12571:
      return K::ekServerGone;
    case 54: return K::ekRecordLocked;
    case 100: case 1403: return K::ekNoDataFound;
    case 942: case 2289: case 4043: return K::ekObjNotExists;
    case 1005: case 1017: return K::ekUserPwdInvalid;
    case 1008: case 1036: return K::ekInvalidParams;
    case 1013: return K::ekCmdAborted;
    case 1422: return K::ekTooManyRows;
    case 2291: case 2292: return K::ekFKViolated;
    case 28001: return K::ekUserPwdExpired;
    case 28002: return K::ekUserPwdWillExpire;
    // PLS-00306, a wrong number or types of arguments, has no case of its own and is recognised by
    // its mark in the message text.
    default: return AMessage.find(u"PLS-00306") != String::npos ? K::ekInvalidParams : K::ekOther;
  }
}

// Takes what stands between the first brackets of the first line: "unique constraint (APP.PK1)
// violated" gives "APP.PK1". Later lines are ignored, as their brackets may belong to other
// things.
String EOCINativeException::ObjNameOf(const String& AMessage) {
  const StringView firstLine = StringView(AMessage).substr(0, AMessage.find_first_of(u"\r\n"));
  const size_t open = firstLine.find(u'(');
  const size_t close = firstLine.find(u')');
  // A closing bracket ahead of the opening one also gives an empty name; otherwise the unsigned
  // length below would wrap round to a huge number.
  if (open == StringView::npos || close == StringView::npos || close < open) return String();
  return String(firstLine.substr(open + 1, close - open - 1));
}

String EOCINativeException::RecordText(const TQXEncoder& AEncoder, const void* AText, size_t AMax) {
  return Trim(OCIZeroEndedText(AEncoder, AText, AMax));
}

// Finds the end of the text without reading past AMax, then decodes it. The length is in bytes for
// both encodings: "ab" in UTF-16 gives 4. With AMax 5 only two whole units are looked at, since a
// third would need 6 bytes.
String OCIZeroEndedText(const TQXEncoder& AEncoder, const void* AText, size_t AMax) {
  size_t length = 0;
  if (AEncoder.GetEncoding() == TQXEncoding::ecUTF16) {
    const auto* units = static_cast<const char16_t*>(AText);
    while (length + 2 <= AMax && units[length / 2] != 0) length += 2;
  } else {
    const auto* bytes = static_cast<const char*>(AText);
    while (length < AMax && bytes[length] != 0) ++length;
  }
  return AEncoder.Decode(std::string_view(static_cast<const char*>(AText), length));
}

// ---------------------------------------------------------------------------------------------
// Start-up

void QXPhysOracleWrapperInitialize() { QXRegisterNativeException<EOCINativeException>(u"OCINativeException"); }

}  // namespace Quonix
