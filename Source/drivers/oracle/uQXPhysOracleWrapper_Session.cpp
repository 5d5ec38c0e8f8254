// A connection's OCI handles: the service context, the server attachment, the session, the
// transaction; and the identifier of a distributed transaction.
#include <cstring>

#include "RtlString.h"
#include "uQXPhysOracleWrapper.h"

namespace Quonix {

namespace {

// Clients older than this are never sent the non-blocking attribute.
constexpr int64_t CVer805 = 800050000;
constexpr ub4 CServerVersionSize = 1024;
// The format given to an identifier once both its parts are filled. What matters is that it
// differs from -1, the mark of a null XID.
constexpr int CFormatID = 123456;

// A mode without a case adds no bits, which leaves the choice to the client's default.
ub4 ModeFlag(TOCITransactionMode AMode) {
  switch (AMode) {
    case TOCITransactionMode::tmReadWrite: return OCI_TRANS_READWRITE;
    case TOCITransactionMode::tmSerializable: return OCI_TRANS_SERIALIZABLE;
    case TOCITransactionMode::tmReadOnly: return OCI_TRANS_READONLY;
    default: return 0;
  }
}

ub4 CoupleFlag(TOCICoupleMode AMode) {
  switch (AMode) {
    case TOCICoupleMode::omTightly: return OCI_TRANS_TIGHT;
    case TOCICoupleMode::omLoosely: return OCI_TRANS_LOOSE;
    default: return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TOCIService

TOCIService::TOCIService(TOCIEnv* AEnv, TObject* AOwningObj)
    : TOCIHandle(AEnv, AEnv, AOwningObj), FNonBlockinMode(true) {
  Init(OCI_HTYPE_SVCCTX);
}

TOCIService::TOCIService(TOCIEnv* AEnv, OCISvcCtx* AHandle, TObject* AOwningObj)
    : TOCIHandle(AEnv, AEnv, AOwningObj), FNonBlockinMode(false) {
  // The flag starts as false for a wrapped context, so UpdateNonBlockingMode leaves its mode alone
  // until SetNonblockingMode(true) is called.
  Wrap(AHandle, OCI_HTYPE_SVCCTX);
}

// With ADoException false the status is dropped. Cleanup after a failed call uses it that way, so
// that a failing break does not replace the error being reported.
void TOCIService::Break(bool ADoException) {
  Trace(u"OCIBreak", {});
  const sword status = GetLib()->FOCIBreak(FHandle, ErrHandle());
  if (ADoException) Check(status);
}

// Brings the connection back into step after a Break, so it belongs after one. Clients before
// CVer81 are left alone without an error.
void TOCIService::Reset(bool ADoException) {
  TOCILib* lib = GetLib();
  if (lib->GetVersion() < CVer81) return;
  Trace(u"OCIReset", {});
  const sword status = lib->FOCIReset(FHandle, ErrHandle());
  if (ADoException) Check(status);
}

// Runs each time a statement's loop finds the call still executing. An exception from the handler
// leaves that loop; without a handler the loop asks again at once.
void TOCIService::DoYield() {
  if (FOnYield) FOnYield(this);
}

void TOCIService::Ping() {
  TOCILib* lib = GetLib();
  // The entry point is null when the loaded client has no OCIPing. Asking for the server's version
  // then serves instead, since it needs the server to answer; the text itself is thrown away.
  if (lib->FOCIPing) {
    Trace(u"OCIPing", {});
    Check(lib->FOCIPing(static_cast<OCISvcCtx*>(FHandle), ErrHandle(), OCI_DEFAULT));
    return;
  }
  void* server = GetSERVER();
  alignas(char16_t) OraText banner[CServerVersionSize];
  Trace(u"OCIServerVersion", {});
  Check(lib->FOCIServerVersion(server, ErrHandle(), banner, CServerVersionSize, static_cast<ub1>(OCI_HTYPE_SERVER)));
}

void TOCIService::SetNonblockingMode(bool AValue) {
  // Setting the attribute flips the mode and does not take a value, so the client may only be
  // called when the wanted mode differs from the recorded one.
  if (AValue == FNonBlockinMode) return;
  FNonBlockinMode = AValue;
  TurnNONBLOCKING_MODE();
}

// Two flips in a row end in the mode they started from. Describe and Execute call this before
// their first client call; with the mode off nothing is sent.
void TOCIService::UpdateNonBlockingMode() {
  if (!FNonBlockinMode) return;
  TurnNONBLOCKING_MODE();
  TurnNONBLOCKING_MODE();
}

void TOCIService::TurnNONBLOCKING_MODE() {
  if (GetLib()->GetVersion() < CVer805) return;
  Trace(u"OCIAttrSet", {u"AType", u"OCI_ATTR_NONBLOCKING_MODE"});
  // No value is passed: the client reverses the current mode on each set. FNonBlockinMode is the
  // only record here of the mode that results.
  Check(AttrSet(nullptr, 0, OCI_ATTR_NONBLOCKING_MODE));
}

// ---------------------------------------------------------------------------------------------
// TOCIServer

TOCIServer::TOCIServer(TOCIService* AService) : TOCIHandle(AService->GetEnv(), AService, nullptr) {
  Init(OCI_HTYPE_SERVER);
}

TOCIServer::TOCIServer(TOCIService* AService, OCIServer* AHandle) : TOCIHandle(AService->GetEnv(), AService, nullptr) {
  Wrap(AHandle, OCI_HTYPE_SERVER);
}

TOCIServer::~TOCIServer() {
  try {
    // This has to happen in this destructor's body, while the handle is still held, because the
    // base class is destroyed afterwards.
    Detach();
  } catch (...) {
    // A server gone or a failing detach: traced with the failure's records, dropped here.
  }
}

// The name goes out with its encoded length, not its character count. An attachment has to exist
// before a session can start on the service context.
void TOCIServer::Attach(const String& AServerName) {
  const RawByteString name = GetEnv()->GetMetaEncoder()->Encode(AServerName);
  Trace(u"OCIServerAttach", {u"SrvName", AServerName});
  Check(GetLib()->FOCIServerAttach(static_cast<OCIServer*>(FHandle), ErrHandle(),
                                   reinterpret_cast<const OraText*>(name.data()), static_cast<sb4>(name.size()),
                                   OCI_DEFAULT));
  // Set only after the check, so a failed attach leaves nothing for Detach to undo. Select then
  // makes this the server that calls through the service context go to.
  FAttached = true;
  Select();
}

void TOCIServer::Detach() {
  // Makes a second call harmless, such as the destructor's after an explicit Detach.
  if (!FHandle || !FAttached) return;
  // Cleared before the client is called: if the detach fails, the destructor does not try it
  // again. The version text goes too, since the next Attach may reach another server.
  FAttached = false;
  FServerVersion.clear();
  Trace(u"OCIServerDetach", {});
  Check(GetLib()->FOCIServerDetach(static_cast<OCIServer*>(FHandle), ErrHandle(), OCI_DEFAULT));
}

void TOCIServer::Select() { GetService()->SetSERVER(FHandle); }

// Asks the server once and keeps the text until Detach. An empty string means "not asked yet", so
// an empty answer would be asked for again.
const String& TOCIServer::GetServerVersion() {
  if (FServerVersion.empty()) {
    alignas(char16_t) OraText banner[CServerVersionSize];
    // Zeroed in full, so that the text is followed by zeros wherever the client stops writing. The
    // alignment lets the same buffer hold two-byte characters.
    std::memset(banner, 0, sizeof banner);
    Trace(u"OCIServerVersion", {});
    Check(GetLib()->FOCIServerVersion(FHandle, ErrHandle(), banner, CServerVersionSize,
                                      static_cast<ub1>(OCI_HTYPE_SERVER)));
    // The size in bytes limits the search for the ending zero to the buffer.
    FServerVersion = OCIZeroEndedText(*GetEnv()->GetMetaEncoder(), banner, sizeof banner);
  }
  return FServerVersion;
}

// ---------------------------------------------------------------------------------------------
// TOCISession

TOCISession::TOCISession(TOCIService* AService) : TOCIHandle(AService->GetEnv(), AService, nullptr) {
  Init(OCI_HTYPE_SESSION);
}

TOCISession::TOCISession(TOCIService* AService, OCISession* AHandle)
    : TOCIHandle(AService->GetEnv(), AService, nullptr) {
  Wrap(AHandle, OCI_HTYPE_SESSION);
}

TOCISession::~TOCISession() {
  try {
    // The session is ended through the service context, so it should be stopped or destroyed
    // before the server is detached.
    Stop();
  } catch (...) {
    // As for the server: traced, dropped.
  }
}

void TOCISession::Start(const String& AUser, const String& APassword, ub4 AAuthentMode) {
  // External credentials apply only when both user and password are empty. A user without a
  // password, or the reverse, still logs on with database credentials.
  ub4 credentials = OCI_CRED_EXT;
  if (!AUser.empty() || !APassword.empty()) {
    // The client reads both from the session handle during OCISessionBegin, so they must be set
    // before it.
    SetUSERNAME(AUser);
    SetPASSWORD(APassword);
    credentials = OCI_CRED_RDBMS;
  }
  Trace(u"OCISessionBegin", {u"User", AUser, u"Mode", static_cast<int64_t>(AAuthentMode)});
  Check(GetLib()->FOCISessionBegin(static_cast<OCISvcCtx*>(GetService()->GetHandle()), ErrHandle(),
                                   static_cast<OCISession*>(FHandle), credentials, AAuthentMode));
  // As with the server, the flag follows the check, so Stop ends only a session that began. Select
  // then makes the later calls on the service context run in this session.
  FStarted = true;
  Select();
}

// The encoded texts are kept in named variables because the client receives bare pointers into
// them. Only the user is traced, and the passwords go through EncodeSecret.
void TOCISession::ChangePassword(const String& AUser, const String& AOldPassword, const String& ANewPassword) {
  TQXEncoder* encoder = GetEnv()->GetMetaEncoder();
  const RawByteString user = encoder->Encode(AUser);
  const RawByteString oldPassword = encoder->EncodeSecret(AOldPassword);
  const RawByteString newPassword = encoder->EncodeSecret(ANewPassword);
  const auto text = [](const RawByteString& AText) { return reinterpret_cast<const OraText*>(AText.data()); };
  Trace(u"OCIPasswordChange", {u"User", AUser});
  Check(GetLib()->FOCIPasswordChange(static_cast<OCISvcCtx*>(GetService()->GetHandle()), ErrHandle(), text(user),
                                     static_cast<ub4>(user.size()), text(oldPassword),
                                     static_cast<ub4>(oldPassword.size()), text(newPassword),
                                     static_cast<ub4>(newPassword.size()), OCI_DEFAULT));
  // The session counts as started from here on, so Stop will end it.
  FStarted = true;
}

void TOCISession::Stop() {
  if (!FHandle || !FStarted) return;
  // Cleared first, so that a failing end is not repeated from the destructor.
  FStarted = false;
  Trace(u"OCISessionEnd", {});
  Check(GetLib()->FOCISessionEnd(static_cast<OCISvcCtx*>(GetService()->GetHandle()), ErrHandle(),
                                 static_cast<OCISession*>(FHandle), OCI_DEFAULT));
}

void TOCISession::Select() { GetService()->SetSESSION(FHandle); }

// ---------------------------------------------------------------------------------------------
// TOCITransaction

TOCITransaction::TOCITransaction(TOCIService* AService) : TOCIHandle(AService->GetEnv(), AService, nullptr) {
  Init(OCI_HTYPE_TRANS);
}

TOCITransaction::TOCITransaction(TOCIService* AService, OCITrans* AHandle)
    : TOCIHandle(AService->GetEnv(), AService, nullptr) {
  Wrap(AHandle, OCI_HTYPE_TRANS);
}

// The client takes the transaction from the service context, not from an argument. Starting,
// committing or rolling back acts on the one selected last, so select this object before using it.
void TOCITransaction::Select() { GetService()->SetTRANS(FHandle); }

// Only the access mode goes into the flags, and the timeout is 0.
void TOCITransaction::StartLocal(TOCITransactionMode AMode) {
  const ub4 flags = ModeFlag(AMode);
  Trace(u"OCITransStart", {u"@Kind", u"local", u"Mode", static_cast<int64_t>(flags)});
  Check(GetLib()->FOCITransStart(static_cast<OCISvcCtx*>(GetService()->GetHandle()), ErrHandle(), 0, flags));
}

// The flags join three choices, for example read-write, tightly coupled and new. With ANew false
// an existing branch is resumed, such as one left by Detach. The identifier must already be on the
// handle, through SetXID or TOCIXid::MarkTransaction.
void TOCITransaction::StartGlobal(TOCITransactionMode AMode, uword ATimeOut, bool ANew, TOCICoupleMode ACoupleMode) {
  const ub4 flags = ModeFlag(AMode) | CoupleFlag(ACoupleMode) | (ANew ? OCI_TRANS_NEW : OCI_TRANS_RESUME);
  Trace(u"OCITransStart", {u"@Kind", u"global", u"Mode", static_cast<int64_t>(flags)});
  Check(GetLib()->FOCITransStart(static_cast<OCISvcCtx*>(GetService()->GetHandle()), ErrHandle(), ATimeOut, flags));
}

// The ending calls share one signature, borrowed here from OCITransCommit, so a single place
// traces, calls and checks them.
void TOCITransaction::Call(const char16_t* AName, decltype(&::Quonix::OCITransCommit) AEntry, ub4 AFlags) {
  Trace(AName, {});
  Check(AEntry(static_cast<OCISvcCtx*>(GetService()->GetHandle()), ErrHandle(), AFlags));
}

void TOCITransaction::Commit() { Call(u"OCITransCommit", GetLib()->FOCITransCommit, OCI_DEFAULT); }
// Second phase of a two-phase commit, after Prepare2PC has succeeded; the flag is all that differs
// from Commit.
void TOCITransaction::Commit2PC() { Call(u"OCITransCommit", GetLib()->FOCITransCommit, OCI_TRANS_TWOPHASE); }
void TOCITransaction::RollBack() { Call(u"OCITransRollback", GetLib()->FOCITransRollback, OCI_DEFAULT); }
void TOCITransaction::Prepare2PC() { Call(u"OCITransPrepare", GetLib()->FOCITransPrepare, OCI_DEFAULT); }
void TOCITransaction::Forget() { Call(u"OCITransForget", GetLib()->FOCITransForget, OCI_DEFAULT); }
// Lets go of the branch without ending it; StartGlobal with ANew false takes it up again.
void TOCITransaction::Detach() { Call(u"OCITransDetach", GetLib()->FOCITransDetach, OCI_DEFAULT); }

void TOCITransaction::SetXID(const TXID& AValue) {
  // A copy, because OCIAttrSet takes its value through a pointer to non-const data.
  TXID value = AValue;
  Trace(u"OCIAttrSet", {u"@VType", u"XID", u"AType", u"OCI_ATTR_XID"});
  Check(AttrSet(&value, sizeof value, OCI_ATTR_XID));
}

TXID TOCITransaction::GetXID() {
  TXID value{};
  ub4 size = 0;
  const sword status = AttrGet(&value, &size, OCI_ATTR_XID);
  // Traced before the status is checked, so that a failing read shows in the trace as well.
  Trace(u"OCIAttrGet", {u"@VType", u"XID", u"AType", u"OCI_ATTR_XID"});
  Check(status);
  return value;
}

// ---------------------------------------------------------------------------------------------
// TOCIXid

TOCIXid::TOCIXid() { FXID.formatID = -1; }

void TOCIXid::Changing() {
  if (FOnChanging) FOnChanging(this);
}

void TOCIXid::Changed() {
  if (FOnChanged) FOnChanged(this);
}

void TOCIXid::Assign(TPersistent* ASource) {
  if (auto* source = dynamic_cast<TOCIXid*>(ASource)) {
    // Each setter compares first and raises its own pair of events, so a handler can see the new
    // global part beside the old branch part. Setting only one part at a time still fits, as each
    // part has its own limit.
    SetGTRID(source->GetGTRID());
    SetBQUAL(source->GetBQUAL());
    SetName(source->GetName());
    return;
  }
  TPersistent::Assign(ASource);
}

void TOCIXid::Clear() {
  if (IsNull()) return;
  Changing();
  // Zeroing also sets the format to 0, so the null mark has to be written after it.
  FXID = TXID{};
  FXID.formatID = -1;
  FName.clear();
  Changed();
}

void TOCIXid::SetParts(const String& AGTRID, const String& ABQUAL) {
  // The client takes the parts as bytes: limits and lengths count the encoded bytes, checked
  // before anything is copied (a non-ASCII character takes up to four of the 128).
  const AnsiString gtrid = Utf8Encode(AGTRID);
  const AnsiString bqual = Utf8Encode(ABQUAL);
  if (gtrid.size() > MAXGTRIDSIZE)
    QXException(nullptr, OraLayers(), 1323, {MAXGTRIDSIZE, static_cast<int64_t>(gtrid.size())});
  if (bqual.size() > MAXBQUALSIZE)
    QXException(nullptr, OraLayers(), 1324, {MAXBQUALSIZE, static_cast<int64_t>(bqual.size())});
  // Raised once both sizes have passed, so a rejected value reaches no handler and leaves the
  // identifier as it was. A handler that throws here also prevents the change.
  Changing();
  FXID.gtrid_length = static_cast<sb4>(gtrid.size());
  FXID.bqual_length = static_cast<sb4>(bqual.size());
  // Both parts are needed. On a new object, setting the global part alone leaves the format at -1,
  // and adding the branch part completes the identifier.
  if (FXID.gtrid_length > 0 && FXID.bqual_length > 0) FXID.formatID = CFormatID;
  std::memset(FXID.data, 0, sizeof FXID.data);
  std::memcpy(FXID.data, gtrid.data(), gtrid.size());
  // The branch part follows the global part with no gap or separator. "ab" and "xyz" are stored as
  // "abxyz" with lengths 2 and 3, and GetBQUAL finds its start from the first length.
  std::memcpy(FXID.data + gtrid.size(), bqual.data(), bqual.size());
  Changed();
}

// The length is needed, as no zero ends the part: the branch part may start at the very next byte.
String TOCIXid::GetGTRID() const { return Utf8ToString(std::string_view(FXID.data, static_cast<size_t>(FXID.gtrid_length))); }

String TOCIXid::GetBQUAL() const {
  return Utf8ToString(std::string_view(FXID.data + FXID.gtrid_length, static_cast<size_t>(FXID.bqual_length)));
}

// An unchanged value raises no events. Otherwise both parts are written again, because a new
// length here moves the branch part.
void TOCIXid::SetGTRID(const String& AValue) {
  if (AValue != GetGTRID()) SetParts(AValue, GetBQUAL());
}

void TOCIXid::SetBQUAL(const String& AValue) {
  if (AValue != GetBQUAL()) SetParts(GetGTRID(), AValue);
}

void TOCIXid::SetName(const String& AValue) {
  if (AValue == FName) return;
  if (AValue.size() > MAXGTRIDSIZE)
    QXException(nullptr, OraLayers(), 1325, {MAXGTRIDSIZE, static_cast<int64_t>(AValue.size())});
  Changing();
  FName = AValue;
  Changed();
}

// A null identifier leaves the transaction untouched, and an empty name is not set. Call this
// before StartGlobal, which works with the identifier on the handle.
void TOCIXid::MarkTransaction(TOCITransaction* ATrans) {
  if (IsNull()) return;
  ATrans->SetXID(FXID);
  if (!FName.empty()) ATrans->SetTRANS_NAME(FName);
}

}  // namespace Quonix
