// One attachment of the InterBase/Firebird client: attaching and creating (with the database
// parameter block), detaching, dropping, cancelling, pinging, and the information replies.
#include <algorithm>
#include <cctype>

#include "RtlFormat.h"
#include "RtlString.h"
#include "uQXPhysIBWrapper.h"
#include "uQXStanDef.h"

namespace Quonix {

namespace {

using P = TIBPBParamType;

// The entries of a database parameter block. Several codes mean different things to different
// products; FilterDBParam keeps those the client in use understands.
const TIBPBInfo CDPBInfos[] = {
    {u"user_name", P::prStrg, 28},
    {u"password", P::prStrg, 29},
    {u"password_enc", P::prStrg, 30},
    {u"sys_user_name", P::prStrg, 19},
    {u"license", P::prStrg, 18},
    {u"encrypt_key", P::prStrg, 20},
    {u"sql_role_name", P::prStrg, 60},
    {u"begin_log", P::prStrg, 25},
    {u"lc_messages", P::prStrg, 47},
    {u"lc_ctype", P::prStrg, 48},
    {u"enable_journal", P::prStrg, 11},
    {u"old_file", P::prStrg, 36},
    {u"wal_backup_dir", P::prStrg, 42},
    {u"reserved", P::prStrg, 53},
    {u"gbak_attach", P::prStrg, 59},
    {u"working_directory", P::prStrg, 62},
    {u"instance_name", P::prStrg, 75},
    {u"set_db_charset", P::prStrg, 68},
    {u"address_path", P::prStrg, 70},
    {u"process_name", P::prStrg, 74},
    {u"trusted_role", P::prStrg, 75},
    {u"org_filename", P::prStrg, 76},
    {u"sql_dialect", P::prCard, 63},
    {u"num_buffers", P::prCard, 5},
    {u"dbkey_scope", P::prCard, 13},
    {u"page_size", P::prCard, 4},
    {u"force_write", P::prCard, 24},
    {u"no_reserve", P::prCard, 27},
    {u"verify", P::prCard, 9},
    {u"sweep", P::prCard, 10},
    {u"sweep_interval", P::prCard, 22},
    {u"debug", P::prCard, 7},
    {u"interp", P::prCard, 32},
    {u"online_dump", P::prCard, 33},
    {u"old_file_size", P::prCard, 34},
    {u"old_num_files", P::prCard, 35},
    {u"old_start_page", P::prCard, 37},
    {u"old_start_seqno", P::prCard, 38},
    {u"old_start_file", P::prCard, 39},
    {u"drop_walfile", P::prCard, 40},
    {u"old_dump_id", P::prCard, 41},
    {u"wal_chkptlen", P::prCard, 43},
    {u"wal_numbufs", P::prCard, 44},
    {u"wal_bufsize", P::prCard, 45},
    {u"wal_grp_cmt_wait", P::prCard, 46},
    {u"shutdown", P::prCard, 50},
    {u"shutdown_delay", P::prCard, 52},
    {u"overwrite", P::prCard, 54},
    {u"sec_attach", P::prCard, 55},
    {u"connect_timeout", P::prCard, 57},
    {u"dummy_packet_interval", P::prCard, 58},
    {u"set_page_buffers", P::prCard, 61},
    {u"set_db_readonly", P::prCard, 64},
    {u"set_db_sql_dialect", P::prCard, 65},
    {u"gbak_ods_version", P::prCard, 68},
    {u"gbak_ods_minor_version", P::prCard, 69},
    {u"client_interbase_var", P::prCard, 72},
    {u"admin_option", P::prCard, 73},
    {u"flush_interval", P::prCard, 74},
    {u"process_id", P::prCard, 71},
    {u"no_db_triggers", P::prCard, 72},
    {u"sys_user_name_enc", P::prNone, 31},
    {u"damaged", P::prNone, 17},
    {u"activate_shadow", P::prNone, 21},
    {u"delete_shadow", P::prNone, 23},
    {u"quit_log", P::prNone, 26},
    {u"disable_journal", P::prNone, 12},
    {u"trace", P::prNone, 15},
    {u"online", P::prNone, 51},
    {u"disable_wal", P::prNone, 56},
    {u"gfix_attach", P::prNone, 66},
    {u"gstat_attach", P::prNone, 67},
    {u"numeric_scale_reduction", P::prNone, 70},
    {u"set_group_commit", P::prNone, 70},
    {u"gbak_validate", P::prNone, 71},
    {u"gsec_attach", P::prNone, 69},
    {u"trusted_auth", P::prNone, 73},
    {u"utf8_filename", P::prNone, 77},
    {u"buffer_length", P::prIgno, 6},
    {u"journal", P::prIgno, 3},
    {u"cdd_pathname", P::prIgno, 1},
    {u"allocation", P::prIgno, 2},
    {u"garbage_collect", P::prIgno, 8},
    {u"number_of_users", P::prIgno, 14},
    {u"no_garbage_collect", P::prIgno, 16},
    {u"cache_manager", P::prIgno, 49},
};

// A version is one number: the major part times 100,000,000, the minor times 1,000,000 and the
// next part times 10,000. So 2.5 is 205000000 and 1.0.3 is 100030000, and plain integer comparison
// orders them correctly.
constexpr int64_t CV1_0_3 = 100030000, CV2_0 = 200000000, CV2_5 = 205000000, CVIB6_5 = 605000000,
                  CVYaffil = 806070000;

bool Named(const TIBPBInfo& AInfo, const char16_t* AName) { return StringView(AInfo.Name) == AName; }

// The trimmed value of the first line named AName (in any case); empty when none has one.
String ValueOf(const TStrings* AParams, const String& AName) {
  // The split is at the first equals sign, so "a=b=c" has the name a and the value "b=c". A line
  // without an equals sign is passed over, and the caller can't tell a missing name from one with
  // an empty value.
  for (int i = 0; i < AParams->GetCount(); ++i) {
    const String line = AParams->GetStrings(i);
    const size_t eq = line.find(u'=');
    if (eq != String::npos && SameText(Trim(StringView(line).substr(0, eq)), AName))
      return Trim(StringView(line).substr(eq + 1));
  }
  return String();
}

// What a reply reader walks: the reply's bytes, each read checked against the end.
class TInfoWalk {
 public:
  // Reads the item's header: the item code, then a two-byte length, low byte first. With a length
  // of 4, FPos is then 3 and FEnd 7, and the end marker is expected at offset 7.
  TInfoWalk(std::string_view AReply, uint8_t AItem) : FReply(AReply) {
    const uint8_t first = Byte();
    if (first == isc_info_truncated) Fail("the information reply fits its buffer");
    if (first != AItem) Fail("the information reply is of the item asked");
    const uint16_t len = Word();
    FEnd = FPos + len;
    if (FEnd > FReply.size()) Fail("the information item lies within the reply");
  }
  // Checked against the whole reply, not against the item, because ExpectEnd uses it to read the
  // marker that lies just past FEnd.
  uint8_t Byte() {
    if (FPos >= FReply.size()) Fail("the information reply is complete");
    return static_cast<uint8_t>(FReply[FPos++]);
  }
  uint16_t Word() {
    // The low byte is read in a statement of its own: the operands of | have no fixed order of
    // evaluation, and two Byte() calls in one expression could be swapped. The bytes 04 01 give
    // 260.
    const uint8_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }
  // ACount bytes that must lie within the item.
  std::string_view Bytes(size_t ACount) {
    if (ACount > FEnd - FPos) Fail("the information value lies within its item");
    // The result is a view into the caller's buffer, not a copy, so it lives only as long as that
    // buffer.
    const std::string_view r = FReply.substr(FPos, ACount);
    FPos += ACount;
    return r;
  }
  size_t Left() const { return FEnd - FPos; }
  size_t End() const { return FEnd; }
  // The position isn't checked here. The readers pass End(), to step over what they left unread in
  // the item.
  void SetPos(size_t APos) { FPos = APos; }
  // After the walk: the end marker must follow.
  void ExpectEnd() {
    // Reads at the current position, so the item must have been consumed or skipped in full
    // before; otherwise a value byte would be taken for the marker.
    if (Byte() != isc_info_end) Fail("the information reply ends with its end marker");
  }
  // AWhat states the condition that should have held. The line passed on is that of this function
  // for every caller, so the text is what tells the failures apart.
  [[noreturn]] static void Fail(const char* AWhat) { QXAssertionFailed(AWhat, __FILE__, __LINE__); }

 private:
  std::string_view FReply;
  size_t FPos = 0;
  // Offset of the first byte after the item, counted from the start of FReply, header included.
  size_t FEnd = 0;
};

// Uses four bytes at most and ignores the rest; an empty view gives 0. The bytes 2C 01 give 300.
// The cast through uint8_t keeps a byte of 80 hex or more from being sign-extended over the higher
// bits.
uint32_t LittleEndian(std::string_view ABytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < ABytes.size() && i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(ABytes[i])) << (8 * i);
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reply readers

int32_t IBInfoReplyInt(std::string_view AReply, uint8_t AItem) {
  TInfoWalk walk(AReply, AItem);
  // Takes the whole item as the number, whatever its length. Shorter values are not sign-extended:
  // FF FF gives 65535, while four bytes of FF give -1.
  const uint32_t v = LittleEndian(walk.Bytes(walk.Left()));
  walk.ExpectEnd();
  return static_cast<int32_t>(v);
}

void IBInfoReplyStrsCnt(std::string_view AReply, uint8_t AItem, TStrings* AList) {
  TInfoWalk walk(AReply, AItem);
  AList->Clear();
  // The item holds a count byte, then strings that each follow a length byte: 2, 3, "abc", 1, "d"
  // gives two lines. An empty item gives an empty list, and the loop also stops when the item ends
  // before the count is reached.
  const int count = walk.Left() > 0 ? walk.Byte() : 0;
  for (int i = 0; i < count && walk.Left() > 0; ++i) {
    const uint8_t len = walk.Byte();
    AList->Add(Utf8ToString(walk.Bytes(len)));
  }
  // Bytes left after the counted strings are skipped, so that ExpectEnd looks at the byte after
  // the item.
  walk.SetPos(walk.End());
  walk.ExpectEnd();
}

void IBInfoReplyOpers(std::string_view AReply, uint8_t AItem, TStrings* AList) {
  TInfoWalk walk(AReply, AItem);
  AList->Clear();
  // The item is a row of six-byte records, a two-byte identifier and a four-byte count. 05 00 0A
  // 00 00 00 becomes the line "5=10". A rest shorter than six bytes is ignored.
  while (walk.Left() >= 6) {
    const std::string_view id = walk.Bytes(2);
    const std::string_view count = walk.Bytes(4);
    AList->Add(Format(u"%d=%d", {static_cast<int>(LittleEndian(id)), static_cast<int>(LittleEndian(count))}));
  }
  walk.SetPos(walk.End());
  walk.ExpectEnd();
}

// Unlike the other replies, this one repeats the item, once for each user, with one
// length-prefixed name in each. The list is therefore built by a new walk per item, until a byte
// other than AItem turns up.
void IBInfoReplyUserNames(std::string_view AReply, uint8_t AItem, TStrings* AList) {
  AList->Clear();
  size_t pos = 0;
  while (pos < AReply.size() && static_cast<uint8_t>(AReply[pos]) == AItem) {
    TInfoWalk walk(AReply.substr(pos), AItem);
    const uint8_t len = walk.Byte();
    AList->Add(Utf8ToString(walk.Bytes(len)));
    // End() counts from the start of this walk's substring, so it is the size of the item with its
    // header. For the name BOB that is 3 header bytes, 1 length byte and 3 letters: pos moves on
    // by 7.
    pos += walk.End();
  }
  // A reply that starts with the end marker is valid and leaves the list empty. A truncation
  // marker after some names ends the loop too and fails here, so a shortened list is not passed
  // off as complete.
  if (pos >= AReply.size() || static_cast<uint8_t>(AReply[pos]) != isc_info_end)
    TInfoWalk::Fail("the user names end with the end marker");
}

AnsiString IBInfoReplyStr(std::string_view AReply, uint8_t AItem) {
  TInfoWalk walk(AReply, AItem);
  // The bytes are copied, since the caller's buffer may be a local one, as in GetDatabaseInfoStr.
  // They are returned undecoded, with any length bytes the item has inside its value.
  const AnsiString r(walk.Bytes(walk.Left()));
  walk.ExpectEnd();
  return r;
}

// ---------------------------------------------------------------------------------------------
// Tracing

String IBTraceParams(const TStrings* AParams) {
  String r;
  // A null list gives an empty text.
  for (int i = 0; AParams && i < AParams->GetCount(); ++i) {
    const String line = AParams->GetStrings(i);
    const size_t eq = line.find(u'=');
    String shown = line;
    if (eq != String::npos) {
      const String name = Trim(StringView(line).substr(0, eq));
      // The whole line is replaced, so neither the value nor its length shows: "encrypt_key = k"
      // becomes "encrypt_key=*****". A line without an equals sign has no value to mask and is
      // shown as it stands.
      if (QXIsSecretKey(name) || SameText(name, u"encrypt_key")) shown = name + u"=*****";
    }
    if (i > 0) r += u',';
    r += shown;
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// TIBDatabase

// Texts go in the 8-bit encoding until the driver sets the connection's.
TIBDatabase::TIBDatabase(TIBEnv* AEnv, TObject* AOwningObj) : TIBObject(AEnv, AOwningObj) {
  FEncoder.SetEncoding(TQXEncoding::ecANSI);
}

TIBDatabase::TIBDatabase(TIBEnv* AEnv, isc_db_handle AHandle, TObject* AOwningObj)
    : TIBDatabase(AEnv, AOwningObj) {
  FDBHandle = AHandle;
  // The handle belongs to someone else: with this flag false Detach returns at once, and so the
  // destructor leaves the attachment open.
  FOwnHandle = false;
}

TIBDatabase::~TIBDatabase() {
  try {
    Detach();
  } catch (...) {
    // A destructor reports nothing; the handle is gone either way.
  }
}

const TIBPBInfo* TIBDatabase::DPBInfos() { return CDPBInfos; }
int TIBDatabase::DPBInfoCount() { return static_cast<int>(std::size(CDPBInfos)); }

// Returns the entry's own type if the client in use is to get it, and prIgno if not. Codes 68 and
// 69 each stand for two entries; the brand decides, as gbak_ods_version needs InterBase or Yaffil
// and set_db_charset needs Firebird. Entries with codes 70 to 75, such as process_id and
// no_db_triggers, are ignored for every client.
TIBPBParamType TIBDatabase::FilterDBParam(const TIBPBInfo& AInfo) const {
  const TQXPhysIBBrand brand = GetLib()->GetBrand();
  const int64_t version = GetLib()->GetVersion();
  const bool firebird = brand == TQXPhysIBBrand::ibFirebird;
  auto gate = [&](bool APasses) { return APasses ? AInfo.ParamType : P::prIgno; };
  if (Named(AInfo, u"gbak_ods_version") || Named(AInfo, u"gbak_ods_minor_version"))
    return gate((brand == TQXPhysIBBrand::ibInterbase && version >= CVIB6_5) ||
                (brand == TQXPhysIBBrand::ibYaffil && version >= CVYaffil));
  if (Named(AInfo, u"set_db_charset")) return gate(firebird && version >= CV1_0_3);
  if (Named(AInfo, u"gsec_attach")) return gate(firebird && version >= CV2_0);
  if (Named(AInfo, u"org_filename") || Named(AInfo, u"utf8_filename")) return gate(firebird && version >= CV2_5);
  // Codes 70 to 75 name different entries on every product and version: none is sent.
  if (AInfo.Code >= 70 && AInfo.Code <= 75) return P::prIgno;
  return AInfo.ParamType;
}

AnsiString TIBDatabase::BuildDPB(const TStrings* AParams) const {
  // The filter is handed over as a callback, so the table stays constant and the client's brand
  // and version are asked for while the block is built.
  return GetEnv()->BuildPB(AParams, isc_dpb_version1, 0, CDPBInfos, DPBInfoCount(),
                       [this](const TIBPBInfo& AInfo) { return FilterDBParam(AInfo); });
}

AnsiString TIBDatabase::ToUTF8(const String& AText) {
  const TQXEncoding saved = FEncoder.GetEncoding();
  // The encoder also encodes statement text in CreateByStatement, so its own encoding is put back
  // once the name is done.
  FEncoder.SetEncoding(TQXEncoding::ecUTF8);
  const AnsiString r = FEncoder.Encode(AText);
  FEncoder.SetEncoding(saved);
  return r;
}

// Has two results: the encoded name, and lines added to AParams that go with it. It must therefore
// run before BuildDPB. When creating on Firebird 2.5 or later, lc_ctype=WIN1252 also adds
// set_db_charset=WIN1252, so the database gets the connection's character set as its default.
AnsiString TIBDatabase::PrepareName(const String& AName, TStringList& AParams, bool ACreate) {
  const TIBLib* lib = GetLib();
  if (lib->GetBrand() != TQXPhysIBBrand::ibFirebird || lib->GetVersion() < CV2_5) return Utf8Encode(AName);
  AParams.Add(u"utf8_filename");
  if (ACreate) {
    const String charset = ValueOf(&AParams, u"lc_ctype");
    if (!charset.empty()) AParams.Add(u"set_db_charset=" + charset);
  }
  return ToUTF8(AName);
}

void TIBDatabase::Attach(const String& AName, const TStrings* AParams) {
  TIBLib* lib = GetLib();
  TIBLibLock lock(lib);
  // Lines are added to a copy: attaching twice with one list sends each once.
  TStringList params;
  if (AParams) params.AddStrings(*AParams);
  const AnsiString name = PrepareName(AName, params, false);
  const AnsiString dpb = BuildDPB(&params);
  if (FEnv->GetTracing()) FEnv->Trace(u"isc_attach_database", {u"dbname", AName, u"params", IBTraceParams(&params)});
  // Both lengths are passed explicitly: the parameter block is binary and may contain zero bytes.
  Check(lib->Fisc_attach_database(GetError()->GetStatusVector(), static_cast<short>(name.size()), name.data(),
                                  &FDBHandle, static_cast<short>(dpb.size()), dpb.data()));
  // Reached only when Check has not raised, so a failed attach doesn't claim a handle.
  FOwnHandle = true;
}

void TIBDatabase::CreateDatabase(const String& AName, const TStrings* AParams) {
  TIBLib* lib = GetLib();
  // The client expects a zero handle when it creates a database. A handle held until now is
  // forgotten, not detached, so an open attachment has to be detached before this call.
  FDBHandle = 0;
  TIBLibLock lock(lib);
  // The same test as in PrepareName. Clients below it create through an SQL statement, which uses
  // only the user, password, page size, character set and dialect from the parameters.
  if (lib->GetBrand() != TQXPhysIBBrand::ibFirebird || lib->GetVersion() < CV2_5) {
    CreateByStatement(AName, AParams);
  } else {
    TStringList params;
    if (AParams) params.AddStrings(*AParams);
    const AnsiString name = PrepareName(AName, params, true);
    const AnsiString dpb = BuildDPB(&params);
    if (FEnv->GetTracing()) FEnv->Trace(u"isc_create_database", {u"file_name", AName});
    Check(lib->Fisc_create_database(GetError()->GetStatusVector(), static_cast<unsigned short>(name.size()),
                                    name.data(), &FDBHandle, static_cast<short>(dpb.size()), dpb.data(), 0));
  }
  FOwnHandle = true;
}

void TIBDatabase::CreateByStatement(const String& AName, const TStrings* AParams) {
  static const TStringList CNone;
  const TStrings* params = AParams ? AParams : &CNone;
  const String user = ValueOf(params, u"user_name"), password = ValueOf(params, u"password"),
               pageSize = ValueOf(params, u"page_size"), charset = ValueOf(params, u"lc_ctype");
  // Only quoted literals may carry outside text: a page size and a character set go in as they
  // are, so they must be a number and a plain name.
  const bool pageSizeOk =
      std::all_of(pageSize.begin(), pageSize.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
  // The test for ASCII comes first because isalnum is undefined for values outside the range of
  // unsigned char. "WIN1252" passes, a name with a space or quote does not. An empty value passes
  // and its clause is then left out.
  const bool charsetOk = std::all_of(charset.begin(), charset.end(), [](char16_t c) {
    return c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == u'_');
  });
  if (!pageSizeOk) return QXException(FOwningObj, IBLayers(), 1403, {u"page_size", pageSize});
  if (!charsetOk) return QXException(FOwningObj, IBLayers(), 1403, {u"lc_ctype", charset});

  // Texts go in as literals in single quotes, a quote inside doubled (QuotedStr). The trace shows
  // the statement with a masked password literal.
  auto statement = [&](const String& APassword) {
    String sql = u"CREATE DATABASE " + QuotedStr(AName);
    if (!user.empty()) sql += u" USER " + QuotedStr(user);
    // APassword is a finished literal, while the test looks at the real password. The traced
    // statement thus has this clause exactly when the executed one has it.
    if (!password.empty()) sql += u" PASSWORD " + APassword;
    if (!pageSize.empty()) sql += u" PAGE_SIZE " + pageSize;
    if (!charset.empty()) sql += u" DEFAULT CHARACTER SET " + charset;
    return sql;
  };
  if (FEnv->GetTracing()) FEnv->Trace(u"isc_dsql_execute_immediate", {u"sql", statement(u"'*****'")});
  int dialect = 3;
  // The fallback is assigned again after a failed conversion, so the dialect doesn't depend on
  // what the conversion left in the variable.
  if (!TryStrToInt(ValueOf(params, u"sql_dialect"), dialect)) dialect = 3;
  const RawByteString sql = FEncoder.EncodeSecret(statement(QuotedStr(password)));
  // CREATE DATABASE runs outside a transaction, so a zero transaction handle goes in. The client
  // stores the new attachment in FDBHandle, which CreateDatabase has set to zero.
  isc_tr_handle tr = 0;
  Check(GetLib()->Fisc_dsql_execute_immediate(GetError()->GetStatusVector(), &FDBHandle, &tr,
                                              static_cast<unsigned short>(sql.size()), sql.data(),
                                              static_cast<unsigned short>(dialect), nullptr));
}

void TIBDatabase::Detach() {
  // Makes a second call harmless, and the destructor's call after an explicit Detach or Drop.
  if (FDBHandle == 0 || !FOwnHandle) return;
  if (FEnv->GetTracing()) FEnv->Trace(u"isc_detach_database", {u"db_handle", static_cast<int64_t>(FDBHandle)});
  TIBLib* lib = GetLib();
  TIBLibLock lock(lib);
  // Zeroes the handle on every way out, exceptions included, so a failed detach is not tried again
  // by the destructor. It is declared after the lock and so runs before the lock is released.
  struct TForget {
    isc_db_handle& Handle;
    ~TForget() { Handle = 0; }
  } forget{FDBHandle};
  try {
    Check(lib->Fisc_detach_database(GetError()->GetStatusVector(), &FDBHandle));
  } catch (const EIBNativeException& e) {
    // When the server is gone the attachment is gone with it, which is the state wanted here.
    // Other failures go on to the caller.
    if (e.GetKind() != TQXCommandExceptionKind::ekServerGone) throw;
  }
}

void TIBDatabase::Drop() {
  if (FDBHandle == 0) return;
  if (FEnv->GetTracing()) FEnv->Trace(u"isc_drop_database", {u"db_handle", static_cast<int64_t>(FDBHandle)});
  TIBLib* lib = GetLib();
  TIBLibLock lock(lib);
  // Dropping ends the attachment as well; with the handle at zero, a later Detach or the
  // destructor has nothing to do.
  struct TForget {
    isc_db_handle& Handle;
    ~TForget() { Handle = 0; }
  } forget{FDBHandle};
  Check(lib->Fisc_drop_database(GetError()->GetStatusVector(), &FDBHandle));
}

void TIBDatabase::Cancel() {
  TIBLib* lib = GetLib();
  // The client gets the address of a local copy, so the call can't write to FDBHandle while the
  // attachment's own thread is using it.
  isc_db_handle handle = FDBHandle;
  // The function pointer is null when the client library doesn't offer the call; the request is
  // then silently dropped, and the caller gets no sign that nothing was cancelled.
  if (handle == 0 || !lib->Ffb_cancel_operation) return;
  if (FEnv->GetTracing())
    FEnv->Trace(u"fb_cancel_operation", {u"db_handle", static_cast<int64_t>(handle), u"option", u"fb_cancel_raise"});
  // The attachment's thread is inside a call writing the environment's vector: the failure of the
  // cancel itself is built from a vector of its own.
  TIBError error(GetEnv(), FOwningObj);
  const ISC_STATUS status = lib->Ffb_cancel_operation(error.GetStatusVector(), &handle, fb_cancel_raise);
  error.Check(status, FOwningObj);
}

void TIBDatabase::Ping() {
  if (FDBHandle == 0) return;
  TIBLib* lib = GetLib();
  if (lib->Ffb_ping) {
    if (FEnv->GetTracing()) FEnv->Trace(u"fb_ping", {u"db_handle", static_cast<int64_t>(FDBHandle)});
    Check(lib->Ffb_ping(GetError()->GetStatusVector(), &FDBHandle));
    return;
  }
  char buffer[64];
  // Without fb_ping a small information request takes its place. The answer is thrown away; what
  // counts is that GetDatabaseInfo raises when the request fails.
  GetDatabaseInfo(isc_info_no_reserve, buffer, sizeof(buffer));
}

// ---------------------------------------------------------------------------------------------
// Information

void TIBDatabase::GetDatabaseInfo(uint8_t AItem, char* ABuffer, int ALen) {
  if (FEnv->GetTracing())
    FEnv->Trace(u"isc_database_info", {u"db_handle", static_cast<int64_t>(FDBHandle), u"info", static_cast<int>(AItem)});
  const char items[1] = {static_cast<char>(AItem)};
  // The readers are given the whole buffer, not the length of the reply, so the bytes behind the
  // reply must have a known value.
  std::fill(ABuffer, ABuffer + ALen, 0);
  Check(GetLib()->Fisc_database_info(GetError()->GetStatusVector(), &FDBHandle, 1, items,
                                     static_cast<short>(ALen), ABuffer));
  // Checked here too because Ping never parses its reply, and because the user name reader would
  // see the marker only as the end of its loop.
  if (ALen > 0 && static_cast<uint8_t>(ABuffer[0]) == isc_info_truncated)
    TInfoWalk::Fail("the information reply fits its buffer");
}

int32_t TIBDatabase::GetDatabaseInfoInt(uint8_t AItem) {
  char buffer[64];
  GetDatabaseInfo(AItem, buffer, sizeof(buffer));
  return IBInfoReplyInt(std::string_view(buffer, sizeof(buffer)), AItem);
}

AnsiString TIBDatabase::GetDatabaseInfoStr(uint8_t AItem) {
  // With 3 header bytes and the end marker, this leaves room for a value of 1021 bytes.
  char buffer[1025];
  GetDatabaseInfo(AItem, buffer, sizeof(buffer));
  return IBInfoReplyStr(std::string_view(buffer, sizeof(buffer)), AItem);
}

namespace {
// The length is passed to the client as a short, so it must stay below 32768.
constexpr int CListReplySize = 32761;
}

// The list returned is FList, owned by this object and shared with GetDatabaseInfoOpers and
// GetDatabaseInfoUserNames. The next such call overwrites it, so a caller must copy what it wants
// to keep and must not free it.
TStrings* TIBDatabase::GetDatabaseInfoStrsCnt(uint8_t AItem) {
  std::vector<char> buffer(CListReplySize);
  GetDatabaseInfo(AItem, buffer.data(), CListReplySize);
  IBInfoReplyStrsCnt(std::string_view(buffer.data(), buffer.size()), AItem, &FList);
  return &FList;
}

TStrings* TIBDatabase::GetDatabaseInfoOpers(uint8_t AItem) {
  std::vector<char> buffer(CListReplySize);
  GetDatabaseInfo(AItem, buffer.data(), CListReplySize);
  IBInfoReplyOpers(std::string_view(buffer.data(), buffer.size()), AItem, &FList);
  return &FList;
}

TStrings* TIBDatabase::GetDatabaseInfoUserNames(uint8_t AItem) {
  std::vector<char> buffer(CListReplySize);
  // A name costs 4 bytes plus its length, 10 for one of six letters, so the number of users that
  // fit depends on their names.
  GetDatabaseInfo(AItem, buffer.data(), CListReplySize);
  IBInfoReplyUserNames(std::string_view(buffer.data(), buffer.size()), AItem, &FList);
  return &FList;
}

TStrings* TIBDatabase::GetDatabaseInfoInts(uint8_t) {
  FList.Clear();
  return &FList;
}

}  // namespace Quonix
