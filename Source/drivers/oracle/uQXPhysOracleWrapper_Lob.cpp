// LOB locators: reading and writing BLOB, CLOB and NCLOB values through their locators, the file
// operations of BFILEs, and temporary LOBs.
#include <algorithm>
#include <limits>

#include "uQXPhysOracleWrapper.h"

namespace Quonix {

namespace {

// Modes for the shared open slot: an internal LOB can be opened either way, while the old client's
// file call gets its own read-only constant.
constexpr ub1 CLobReadOnly = 1, CLobReadWrite = 2;
constexpr ub1 CFileReadOnly = 1;
// Marks an NCLOB only for the temporary locator's constructor, which never passes this value on:
// it becomes a CLOB type with the national character set form.
constexpr ub1 CTempNClob = 3;
constexpr ub4 CFlushKeepBuffers = 2;
constexpr ub1 CTrue = 1;
// The client's areas for a file's names, in characters.
constexpr size_t CDirChars = 30, CNameChars = 255;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Character sets

ub1 OCICharsetMaxBytes(ub2 ACharsetId) {
  // For the UTF-16 sets the width is that of a code unit, so a surrogate pair counts as two
  // characters. These ids and 871 all lie above 800, so they must be picked out before the general
  // test below.
  if (ACharsetId == OCI_UTF16ID || ACharsetId == 2000) return 2;
  if (ACharsetId == 871) return 3;  // UTF8: the BMP in up to three bytes
  // Ids from 800 up are taken as multi-byte with at most four bytes a character, the rest as
  // single-byte: 873 gives 4, 178 gives 1.
  return ACharsetId >= 800 ? 4 : 1;
}

bool OCICharsetVaryingWidth(ub2 ACharsetId) {
  // Tells Read and Write whether the client counts amounts in bytes or in characters. 871 and 873
  // vary, while the UTF-16 sets and those below 800 have a fixed unit.
  return ACharsetId >= 800 && ACharsetId != OCI_UTF16ID && ACharsetId != 2000;
}

// ---------------------------------------------------------------------------------------------
// TOCILobLocator

TOCILobLocator::TOCILobLocator(TOCIService* AService, ub4 ADescriptorType)
    : TOCIDescriptor(AService->GetEnv(), AService) {
  Init(ADescriptorType);
}

TOCILobLocator::TOCILobLocator(TOCIService* AService, void* ADescriptor, ub4 ADescriptorType)
    : TOCIDescriptor(AService->GetEnv(), AService) {
  Wrap(ADescriptor, ADescriptorType);
}

bool TOCILobLocator::IsOldClient() const { return GetLib()->GetVersion() < CVer81; }

// The answer depends on FNational, which CheckCharsetForm may still turn on, so callers that move
// data settle the form first.
ub2 TOCILobLocator::CharsetId() const { return FNational ? OCI_UTF16ID : GetEnv()->GetExplicitCharsetID(); }

void TOCILobLocator::Assign(TOCILobLocator* ASource) {
  Trace(u"OCILobAssign", {u"Src", OCIPointerText(ASource->GetHandle()), u"Dst", OCIPointerText(FHandle)});
  auto* target = Locator();
  Check(GetLib()->FOCILobAssign(EnvHandle(), ErrHandle(), ASource->Locator(), &target));
  // The client takes the target by address and may put another locator there, so the pointer is
  // stored back.
  FHandle = target;
  // The source's form goes along with the locator, so later reads and writes treat the data alike.
  // A form still unknown is copied as zero and asked for on first use.
  FNational = ASource->FNational;
  FCharsetForm = ASource->FCharsetForm;
}

void TOCILobLocator::Open(bool AReadOnly) {
  // Below 8.1 the open slot holds the file call, and internal LOBs are never opened.
  if (IsOldClient()) {
    // Close skips the same case and GetIsOpen answers true for it, so callers can go through the
    // same steps on either client.
    if (!IsFile()) return;
    Trace(u"OCILobFileOpen", {u"HVal", OCIPointerText(FHandle)});
    // The file call knows no other mode, so AReadOnly has no effect on this path.
    Check(GetLib()->FOCILobOpen(SvcHandle(), ErrHandle(), Locator(), CFileReadOnly));
    return;
  }
  Trace(u"OCILobOpen", {u"HVal", OCIPointerText(FHandle), u"Mode", AReadOnly ? u"OCI_LOB_READONLY" : u"OCI_LOB_READWRITE"});
  Check(GetLib()->FOCILobOpen(SvcHandle(), ErrHandle(), Locator(), AReadOnly ? CLobReadOnly : CLobReadWrite));
}

void TOCILobLocator::Close() {
  if (IsOldClient() && !IsFile()) return;
  Trace(IsOldClient() ? u"OCILobFileClose" : u"OCILobClose", {u"HVal", OCIPointerText(FHandle)});
  Check(GetLib()->FOCILobClose(SvcHandle(), ErrHandle(), Locator()));
}

// The length is in characters for a CLOB or NCLOB and in bytes for a BLOB or BFILE. It is no
// buffer size for text: GetReadRoom turns it into one.
ub4 TOCILobLocator::GetLength() {
  ub4 length = 0;
  Trace(u"OCILobGetLength", {u"HVal", OCIPointerText(FHandle)});
  Check(GetLib()->FOCILobGetLength(SvcHandle(), ErrHandle(), Locator(), &length));
  return length;
}

bool TOCILobLocator::GetIsOpen() {
  // An internal LOB needs no opening here, so it counts as open, and a caller that opens only
  // closed LOBs has nothing to do.
  if (IsOldClient() && !IsFile()) return true;
  boolean open = 0;
  Trace(IsOldClient() ? u"OCILobFileIsOpen" : u"OCILobIsOpen", {u"HVal", OCIPointerText(FHandle)});
  Check(GetLib()->FOCILobIsOpen(SvcHandle(), ErrHandle(), Locator(), &open));
  return open != 0;
}

bool TOCILobLocator::GetIsInit() {
  boolean init = 0;
  Trace(u"OCILobLocatorIsInit", {u"HVal", OCIPointerText(FHandle)});
  Check(GetLib()->FOCILobLocatorIsInit(EnvHandle(), ErrHandle(), Locator(), &init));
  return init != 0;
}

void TOCILobLocator::CheckCharsetForm() {
  // Zero means either not asked yet or binary data, for which the client answers zero. A character
  // LOB is therefore asked about once, a binary one on each call.
  if (FCharsetForm != 0) return;
  Trace(u"OCILobCharSetForm", {u"HVal", OCIPointerText(FHandle)});
  Check(GetLib()->FOCILobCharSetForm(EnvHandle(), ErrHandle(), Locator(), &FCharsetForm));
  // An NCLOB's data crosses in UTF-16 whether or not the caller said it was national.
  if (FCharsetForm == SQLCS_NCHAR) FNational = true;
}

// Gives the bytes a buffer needs so that Read can deliver AAmount in the worst case: 100
// characters take 400 bytes in a four-byte set and 200 in UTF-16, and 100 bytes of a BLOB take
// 100.
ub4 TOCILobLocator::GetReadRoom(ub4 AAmount) {
  CheckCharsetForm();
  const uint64_t room = uint64_t{AAmount} * (FCharsetForm != 0 ? OCICharsetMaxBytes(CharsetId()) : 1);
  // The product is made in 64 bits and capped: 2,000,000,000 characters of four bytes would need
  // 8,000,000,000 and get 4,294,967,295. Read then lowers its amount to what such a buffer holds.
  return static_cast<ub4>(std::min<uint64_t>(room, std::numeric_limits<ub4>::max()));
}

ub4 TOCILobLocator::CountChars(const void* ABytes, ub4 ASize) {
  const char* text = static_cast<const char*>(ABytes);
  int32_t size = static_cast<int32_t>(ASize);
  // A legacy multi-byte set counts in its UTF-8 form.
  TQXEncoder* encoder = GetEnv()->GetDataEncoder();
  // The count below works on UTF-8 bytes only, so data in a legacy set is converted first, and
  // size becomes that of the converted text.
  if (encoder->HasCharset()) {
    void* utf8 = nullptr;
    size = encoder->FromCharset(ABytes, size, utf8);
    text = static_cast<const char*>(utf8);
  }
  ub4 chars = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so each character counts once, by
  // its first byte: C3 A9 E2 82 AC is five bytes and two characters.
  for (int32_t i = 0; i < size; ++i) chars += (static_cast<ub1>(text[i]) & 0xC0) != 0x80;
  return chars;
}

// Each round's amount out counts bytes in a set of varying width, else characters (units of the
// set's width) or bytes: the buffer advances by the bytes that arrived, the amount left shrinks
// by the characters among them, and no round is given more room than the buffer has left.
ub4 TOCILobLocator::Read(void* ABuffer, ub4 ABufferSize, ub4 AAmount, ub4 AOffset, ub4* AByteCount) {
  CheckCharsetForm();
  const bool chars = FCharsetForm != 0;
  const ub2 csid = chars ? CharsetId() : 0;
  const ub4 width = chars ? OCICharsetMaxBytes(csid) : 1;
  const bool varying = chars && OCICharsetVaryingWidth(csid);
  // Bytes for each unit of the amount the client hands back: 1 where it counts bytes, 2 for
  // UTF-16, where an amount of 50 means 100 bytes.
  const ub4 unit = varying ? 1 : width;
  // Asks for no more than fits if every character has full width: 1000 bytes at width 4 allow 250
  // characters. A buffer smaller than one character gives zero, so the loop is skipped and nothing
  // is read.
  AAmount = std::min(AAmount, ABufferSize / width);
  auto* at = static_cast<ub1*>(ABuffer);
  ub4 room = ABufferSize, left = AAmount, result = 0, bytes = 0;
  TOCILib* lib = GetLib();
  sword status = OCI_SUCCESS;
  while (left > 0) {
    ub4 amount = left;
    if (GetEnv()->GetTracing())
      Trace(u"OCILobRead", {u"HVal", OCIPointerText(FHandle), u"amt", static_cast<int64_t>(amount), u"offset",
                            static_cast<int64_t>(AOffset), u"bufl", static_cast<int64_t>(room)});
    // AOffset stays the same in every round: after OCI_NEED_DATA the client carries on from where
    // the last piece ended, and only the buffer position moves.
    status = lib->FOCILobRead(SvcHandle(), ErrHandle(), Locator(), &amount, AOffset, at, room, nullptr, nullptr, csid,
                              FCharsetForm);
    if (status != OCI_SUCCESS && status != OCI_NEED_DATA) break;
    // Multiplied in 64 bits so that a huge amount cannot wrap round and pass the check below.
    const uint64_t got = uint64_t{amount} * unit;
    // A client saying it wrote past the room it had is broken: nothing past the buffer is read.
    QX_ASSERT(got <= room);
    // In a varying set 300 bytes may be only 100 characters, and it is characters that AAmount
    // limits. In UTF-8 a character split between two rounds counts once, in the round that brings
    // its first byte.
    const ub4 n = varying ? CountChars(at, static_cast<ub4>(got)) : amount;
    at += got;
    room -= static_cast<ub4>(got);
    bytes += static_cast<ub4>(got);
    result += n;
    // Capped because left is unsigned: a round bringing more characters than asked for would
    // otherwise wrap it and keep the loop going.
    left -= std::min(n, left);
    // Success ends the read even with an amount left, as when the LOB is shorter than asked. A
    // round that adds no character also ends it, or a client repeating OCI_NEED_DATA would loop
    // for ever.
    if (status == OCI_SUCCESS || n == 0) break;
  }
  // Set before the status is checked, so the caller learns how many bytes arrived even when the
  // read then fails.
  if (AByteCount) *AByteCount = bytes;
  // OCI_NEED_DATA is no error here: it means the requested amount was reached while the client
  // still had more to give.
  if (status != OCI_SUCCESS && status != OCI_NEED_DATA) Check(status);
  return result;
}

// ---------------------------------------------------------------------------------------------
// TOCIIntLocator

std::unique_ptr<TOCILobLocator> TOCIIntLocator::CreateUseHandle(TOCIService* AService, void* ADescriptor) {
  return std::unique_ptr<TOCILobLocator>(new TOCIIntLocator(AService, ADescriptor));
}

void TOCIIntLocator::Append(TOCILobLocator* ASource) {
  Trace(u"OCILobAppend", {u"Dst", OCIPointerText(FHandle), u"Src", OCIPointerText(ASource->GetHandle())});
  Check(GetLib()->FOCILobAppend(SvcHandle(), ErrHandle(), Locator(), static_cast<OCILobLocator*>(ASource->GetHandle())));
}

// Amount and offsets count characters for character LOBs and bytes for binary ones, and offsets
// start at 1.
void TOCIIntLocator::Copy(TOCILobLocator* ASource, ub4 AAmount, ub4 ADestOffset, ub4 ASourceOffset) {
  Trace(u"OCILobCopy", {u"Dst", OCIPointerText(FHandle), u"Src", OCIPointerText(ASource->GetHandle()), u"amount",
                        static_cast<int64_t>(AAmount), u"dst_offset", static_cast<int64_t>(ADestOffset),
                        u"src_offset", static_cast<int64_t>(ASourceOffset)});
  Check(GetLib()->FOCILobCopy(SvcHandle(), ErrHandle(), Locator(), static_cast<OCILobLocator*>(ASource->GetHandle()),
                              AAmount, ADestOffset, ASourceOffset));
}

// AAmount goes both ways: on return it holds what was really erased, which is less when the LOB
// ends first. Erasing blanks the range and leaves the LOB's length as it was.
void TOCIIntLocator::Erase(ub4& AAmount, ub4 AOffset) {
  Trace(u"OCILobErase", {u"HVal", OCIPointerText(FHandle), u"amount", static_cast<int64_t>(AAmount), u"offset",
                         static_cast<int64_t>(AOffset)});
  Check(GetLib()->FOCILobErase(SvcHandle(), ErrHandle(), Locator(), &AAmount, AOffset));
}

void TOCIIntLocator::Trim(ub4 ANewLength) {
  Trace(u"OCILobTrim", {u"HVal", OCIPointerText(FHandle), u"newlen", static_cast<int64_t>(ANewLength)});
  Check(GetLib()->FOCILobTrim(SvcHandle(), ErrHandle(), Locator(), ANewLength));
}

// The amount in is the bytes in a set of varying width, else the characters (units of the set's
// width) or bytes, so that it always names the same text as the buffer's length.
ub4 TOCIIntLocator::Write(const void* ABuffer, ub4 ASize, ub4 AOffset) {
  // Must come before CharsetId, since finding an NCLOB switches the set to UTF-16.
  CheckCharsetForm();
  const bool chars = FCharsetForm != 0;
  const ub2 csid = chars ? CharsetId() : 0;
  const ub4 unit = chars && !OCICharsetVaryingWidth(csid) ? OCICharsetMaxBytes(csid) : 1;
  // For 100 bytes this gives 50 in UTF-16, and 100 for a varying set or a BLOB.
  ub4 amount = ASize / unit;
  if (GetEnv()->GetTracing())
    Trace(u"OCILobWrite", {u"HVal", OCIPointerText(FHandle), u"amt", static_cast<int64_t>(amount), u"offset",
                           static_cast<int64_t>(AOffset), u"buflen", static_cast<int64_t>(ASize)});
  // The whole buffer goes in one piece, so there is no loop and no callback. The client's
  // signature takes a pointer to non-const data, hence the cast.
  Check(GetLib()->FOCILobWrite(SvcHandle(), ErrHandle(), Locator(), &amount, AOffset, const_cast<void*>(ABuffer),
                               ASize, OCI_ONE_PIECE, nullptr, nullptr, csid, FCharsetForm));
  // The client's own count, not ASize: 100 bytes of UTF-16 written in full come back as 50.
  return amount;
}

void TOCIIntLocator::SetBuffering(bool AValue) {
  if (FBuffering == AValue) return;
  Trace(AValue ? u"OCILobEnableBuffering" : u"OCILobDisableBuffering", {u"HVal", OCIPointerText(FHandle)});
  TOCILib* lib = GetLib();
  Check((AValue ? lib->FOCILobEnableBuffering : lib->FOCILobDisableBuffering)(SvcHandle(), ErrHandle(), Locator()));
  // Changed only once the call has passed Check, so after a raised error the flag still tells the
  // old state and a new attempt is not skipped.
  FBuffering = AValue;
}

// Sends the buffered changes to the server but keeps the client's buffers, so buffering stays on.
void TOCIIntLocator::FlushBuffer() {
  Trace(u"OCILobFlushBuffer", {u"HVal", OCIPointerText(FHandle)});
  Check(GetLib()->FOCILobFlushBuffer(SvcHandle(), ErrHandle(), Locator(), CFlushKeepBuffers));
}

// The file must already be open, since nothing here opens it. AAmount and ASourceOffset count the
// file's bytes.
void TOCIIntLocator::LoadFromFile(TOCILobLocator* AFile, ub4 AAmount, ub4 ADestOffset, ub4 ASourceOffset) {
  Trace(u"OCILobLoadFromFile", {u"Dst", OCIPointerText(FHandle), u"Src", OCIPointerText(AFile->GetHandle()),
                                u"amount", static_cast<int64_t>(AAmount)});
  Check(GetLib()->FOCILobLoadFromFile(SvcHandle(), ErrHandle(), Locator(),
                                      static_cast<OCILobLocator*>(AFile->GetHandle()), AAmount, ADestOffset,
                                      ASourceOffset));
}

bool TOCIIntLocator::GetIsTemporary() {
  // Such a client has no temporary LOBs, so the answer is known without a call.
  if (IsOldClient()) return false;
  boolean temporary = 0;
  Trace(u"OCILobIsTemporary", {u"HVal", OCIPointerText(FHandle)});
  Check(GetLib()->FOCILobIsTemporary(EnvHandle(), ErrHandle(), Locator(), &temporary));
  return temporary != 0;
}

// ---------------------------------------------------------------------------------------------
// TOCITempLocator

TOCITempLocator::TOCITempLocator(TOCIService* AService, ub1 ALobType, bool ACache) : TOCIIntLocator(AService) {
  // Comes first, before any call that an old client does not have.
  if (IsOldClient()) QXCapabilityNotSupported(GetEnv()->GetOwningObj(), OraLayers());
  // Set before the create call, because CharsetId reads it: an NCLOB is then created with UTF-16,
  // any other type with the environment's set.
  FNational = ALobType == CTempNClob;
  FBuffering = ACache;
  const ub1 csfrm = FNational ? SQLCS_NCHAR : SQLCS_IMPLICIT;
  // The client has no separate NCLOB type: it is a CLOB whose form is SQLCS_NCHAR.
  const ub1 type = FNational ? OCI_TEMP_CLOB : ALobType;
  Trace(u"OCILobCreateTemporary", {u"HVal", OCIPointerText(FHandle), u"LobType", static_cast<int>(ALobType)});
  // The LOB lives until it is freed or the session ends. If Check raises here, the object was
  // never completed and this class's destructor does not run.
  Check(GetLib()->FOCILobCreateTemporary(SvcHandle(), ErrHandle(), Locator(), CharsetId(), csfrm, type,
                                         ACache ? CTrue : 0, OCI_DURATION_SESSION));
}

TOCITempLocator::~TOCITempLocator() {
  TOCILib* lib = GetLib();
  if (FHandle == nullptr || lib->FOCILobFreeTemporary == nullptr) return;  // the client went first
  try {
    Trace(u"OCILobFreeTemporary", {u"HVal", OCIPointerText(FHandle)});
    // The status is traced instead of going through Check, which could raise. The base part is
    // destroyed only after this body, so the handle is still there to be used.
    const sword status = lib->FOCILobFreeTemporary(SvcHandle(), ErrHandle(), Locator());
    if (status != OCI_SUCCESS)
      Trace(TQXMoniEventKind::ekError, u"OCILobFreeTemporary failed", {u"HVal", OCIPointerText(FHandle), u"Status", status});
  } catch (...) {
    // A destructor never raises: a monitor failing now is dropped with the LOB.
  }
}

// ---------------------------------------------------------------------------------------------
// TOCIExtLocator

std::unique_ptr<TOCILobLocator> TOCIExtLocator::CreateUseHandle(TOCIService* AService, void* ADescriptor) {
  return std::unique_ptr<TOCILobLocator>(new TOCIExtLocator(AService, ADescriptor));
}

// The client answers the lengths of the names it holds, which may be more than the areas took:
// each is cut to its area.
void TOCIExtLocator::GetFileDir(String& ADirectory, String& AFileName) {
  TQXEncoder* encoder = GetEnv()->GetMetaEncoder();
  const size_t width = encoder->GetEncoding() == TQXEncoding::ecUTF16 ? 2 : 1;
  // Sized in bytes: 60 and 510 when names travel in UTF-16, otherwise 30 and 255.
  std::string dir(CDirChars * width, '\0'), name(CNameChars * width, '\0');
  // The lengths go both ways: the room offered on the way in, the names' lengths on the way out.
  ub2 dirLength = static_cast<ub2>(dir.size()), nameLength = static_cast<ub2>(name.size());
  Trace(u"OCILobFileGetName", {u"HVal", OCIPointerText(FHandle)});
  Check(GetLib()->FOCILobFileGetName(EnvHandle(), ErrHandle(), Locator(), reinterpret_cast<OraText*>(dir.data()),
                                     &dirLength, reinterpret_cast<OraText*>(name.data()), &nameLength));
  // Dividing and multiplying by the width drops a trailing half character, so 7 bytes of UTF-16
  // become 6 before decoding.
  dir.resize(std::min<size_t>(dirLength, dir.size()) / width * width);
  name.resize(std::min<size_t>(nameLength, name.size()) / width * width);
  ADirectory = encoder->Decode(dir);
  AFileName = encoder->Decode(name);
}

void TOCIExtLocator::SetFileDir(const String& ADirectory, const String& AFileName) {
  TQXEncoder* encoder = GetEnv()->GetMetaEncoder();
  const RawByteString dir = encoder->Encode(ADirectory), name = encoder->Encode(AFileName);
  Trace(u"OCILobFileSetName", {u"HVal", OCIPointerText(FHandle), u"dir", ADirectory, u"file", AFileName});
  auto* locator = Locator();
  Check(GetLib()->FOCILobFileSetName(EnvHandle(), ErrHandle(), &locator, reinterpret_cast<const OraText*>(dir.data()),
                                     static_cast<ub2>(dir.size()), reinterpret_cast<const OraText*>(name.data()),
                                     static_cast<ub2>(name.size())));
  // The client received the locator by address and may have replaced it, so the handle follows.
  FHandle = locator;
}

String TOCIExtLocator::GetDirectory() {
  String dir, name;
  GetFileDir(dir, name);
  return dir;
}

void TOCIExtLocator::SetDirectory(const String& AValue) {
  String dir, name;
  // The client sets both names in one call, so the file name is read first and handed back
  // unchanged. A locator not yet initialised has no names to read, and the file name stays empty.
  if (GetIsInit()) GetFileDir(dir, name);
  SetFileDir(AValue, name);
}

String TOCIExtLocator::GetFileName() {
  String dir, name;
  GetFileDir(dir, name);
  return name;
}

void TOCIExtLocator::SetFileName(const String& AValue) {
  String dir, name;
  // The mirror of SetDirectory: the directory already set is kept, so the two names can be given
  // in either order.
  if (GetIsInit()) GetFileDir(dir, name);
  SetFileDir(dir, AValue);
}

// Asks the server through the session, and the file need not be open for it.
bool TOCIExtLocator::GetFileExists() {
  boolean exists = 0;
  Trace(u"OCILobFileExists", {u"HVal", OCIPointerText(FHandle)});
  Check(GetLib()->FOCILobFileExists(SvcHandle(), ErrHandle(), Locator(), &exists));
  return exists != 0;
}

}  // namespace Quonix
