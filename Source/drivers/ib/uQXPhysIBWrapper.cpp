// The InterBase/Firebird client library object, the environment, the error object, the native
// errors and the parameter blocks.
#include "uQXPhysIBWrapper.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXStanStorage.h"

namespace Quonix {

// The array is built on the first call and handed out by reference afterwards, so raising an error
// copies nothing here.
const TQXStringArray& IBLayers() {
  static const TQXStringArray layers{u"Phys", u"IB"};
  return layers;
}

// ---------------------------------------------------------------------------------------------
// TIBLib

const TQXStringArray& TIBLib::DefaultLibs() {
  // Load keeps this order when it builds its candidates, so moving a name changes the preference
  // between clients.
  static const TQXStringArray names{u"libfbembed.so", u"libibtogo.so", u"libfbclient.so.2", u"libgds.so"};
  return names;
}

TIBLib::TIBLib(TObject* AOwningObj) : TQXLibrary(u"IB", AOwningObj) {}

// In a destructor the call resolves to this class's Unload, which also clears the entry table.
TIBLib::~TIBLib() { Unload(); }

// Builds the list of candidate files and leaves the loading to TQXLibrary. With the home /opt/fb,
// the library libfbclient.so becomes /opt/fb/lib/libfbclient.so. A library given with a directory
// of its own is taken as it stands and the home is ignored. Without a library, each default name
// gets the prefix.
void TIBLib::Load(const String& AVendorHome, const String& AVendorLib) {
  // An empty home must give an empty prefix: adding lib to it would turn the default names into
  // paths relative to the current directory.
  const String prefix =
      AVendorHome.empty() ? String() : IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(AVendorHome) + u"lib");
  TQXStringArray names;
  if (!AVendorLib.empty())
    names.push_back(ExtractFilePath(AVendorLib).empty() ? prefix + AVendorLib : AVendorLib);
  else
    for (const String& name : DefaultLibs()) names.push_back(prefix + name);
  try {
    TQXLibrary::Load(names, true);
  } catch (...) {
    // A library without its required entries is never used half-bound.
    Unload();
    // The caller still gets the original error; only the partly bound state is gone by then.
    throw;
  }
  // The client starts threads of its own (event delivery, the remote protocol's timers), which
  // run its code for as long as they live and outlive every detach. The module is therefore
  // never unmapped: Unload and a reload only forget and find it again.
  if (HMODULE pinned = dlopen(Utf8Encode(FDLLName).c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(pinned);
}

// Looks the version entry up by itself instead of reading Fisc_get_client_version, so the result
// does not depend on LoadEntries having run. When the client lacks that entry, the brand is
// ibYaffil and product and version stay as the base class left them.
void TIBLib::GetLibraryInfo() {
  TQXLibrary::GetLibraryInfo();
  // Shared objects carry no version resource: the client tells its product and version itself.
  FBrand = FLoadedBrand = TQXPhysIBBrand::ibYaffil;
  auto version = reinterpret_cast<decltype(&isc_get_client_version)>(GetProc(u"isc_get_client_version", false));
  if (!version) return;
  char text[256] = {};
  version(text);
  text[sizeof(text) - 1] = 0;
  FProduct = Utf8ToString(text);
  // Both brand fields are set together here; Simulate later changes only FBrand.
  FBrand = FLoadedBrand = BrandOfText(FProduct);
  // The version is the first run of digits and dots ("3.0.11.33637" of "LI-V3.0.11.33637 Firebird
  // 3.0"); the product's own version after it is not part of it.
  const size_t from = FProduct.find_first_of(u"0123456789");
  // A text without digits keeps its brand but sets no version.
  if (from == String::npos) return;
  const size_t to = FProduct.find_first_not_of(u"0123456789.", from);
  FVersionStr = FProduct.substr(from, to == String::npos ? String::npos : to - from);
  FVersion = QXVerStr2Int(FVersionStr);
}

// The text is upper-cased first, so the case the client uses does not matter. InterBase is tested
// before Firebird and therefore wins in a text that names both; a text that names neither counts
// as ibYaffil, the same fallback as in GetLibraryInfo.
TQXPhysIBBrand TIBLib::BrandOfText(const String& AText) {
  const String upper = UpperCase(AText);
  if (upper.find(u"INTERBASE") != String::npos) return TQXPhysIBBrand::ibInterbase;
  if (upper.find(u"FIREBIRD") != String::npos) return TQXPhysIBBrand::ibFirebird;
  return TQXPhysIBBrand::ibYaffil;
}

// Makes code that asks for brand and version follow another client's rules. FLoadedBrand and
// FProduct are left alone, so the library really loaded can still be told, and the bound entries
// do not change.
void TIBLib::Simulate(TQXPhysIBBrand ABrand, int64_t AVersion) {
  FBrand = ABrand;
  FVersion = AVersion;
  FVersionStr = QXVerInt2Str(AVersion);
}

// Ties the field and the exported name together: BLOB_get binds the field FBLOB_get to the name
// u"BLOB_get". The empty u"" literal makes the stringized name a UTF-16 one. An entry therefore
// needs a field named exactly F plus its export name.
#define QX_IB_BIND(N, ARequired) Bind(F##N, u"" #N, ARequired)

// Entries marked true are those the driver cannot do without: when one is missing, Load gives the
// library up again. Changing a false to true would shut out every client that does not export that
// name.
void TIBLib::LoadEntries() {
  QX_IB_BIND(BLOB_get, true);
  QX_IB_BIND(BLOB_put, true);
  QX_IB_BIND(isc_add_user, true);
  QX_IB_BIND(isc_array_gen_sdl, true);
  QX_IB_BIND(isc_array_get_slice, true);
  QX_IB_BIND(isc_array_lookup_bounds, true);
  QX_IB_BIND(isc_array_lookup_desc, true);
  QX_IB_BIND(isc_array_put_slice, true);
  QX_IB_BIND(isc_array_set_desc, true);
  QX_IB_BIND(isc_attach_database, true);
  QX_IB_BIND(isc_blob_default_desc, true);
  QX_IB_BIND(isc_blob_gen_bpb, true);
  QX_IB_BIND(isc_blob_info, true);
  QX_IB_BIND(isc_blob_lookup_desc, true);
  QX_IB_BIND(isc_blob_set_desc, true);
  QX_IB_BIND(isc_cancel_blob, true);
  QX_IB_BIND(isc_cancel_events, true);
  QX_IB_BIND(isc_close, true);
  QX_IB_BIND(isc_close_blob, true);
  QX_IB_BIND(isc_commit_retaining, true);
  QX_IB_BIND(isc_commit_transaction, true);
  QX_IB_BIND(isc_compile_request, true);
  QX_IB_BIND(isc_compile_request2, true);
  QX_IB_BIND(isc_create_blob, true);
  QX_IB_BIND(isc_create_blob2, true);
  QX_IB_BIND(isc_create_database, true);
  QX_IB_BIND(isc_database_info, true);
  QX_IB_BIND(isc_ddl, true);
  QX_IB_BIND(isc_declare, true);
  QX_IB_BIND(isc_decode_date, true);
  QX_IB_BIND(isc_decode_sql_date, true);
  QX_IB_BIND(isc_decode_sql_time, true);
  QX_IB_BIND(isc_decode_timestamp, true);
  QX_IB_BIND(isc_delete_user, true);
  QX_IB_BIND(isc_describe, true);
  QX_IB_BIND(isc_describe_bind, true);
  QX_IB_BIND(isc_detach_database, true);
  QX_IB_BIND(isc_drop_database, true);
  QX_IB_BIND(isc_dsql_alloc_statement2, true);
  QX_IB_BIND(isc_dsql_allocate_statement, true);
  QX_IB_BIND(isc_dsql_describe, true);
  QX_IB_BIND(isc_dsql_describe_bind, true);
  QX_IB_BIND(isc_dsql_exec_immed2, true);
  QX_IB_BIND(isc_dsql_exec_immed3_m, true);
  QX_IB_BIND(isc_dsql_execute, true);
  QX_IB_BIND(isc_dsql_execute2, true);
  QX_IB_BIND(isc_dsql_execute2_m, true);
  QX_IB_BIND(isc_dsql_execute_immediate, true);
  QX_IB_BIND(isc_dsql_execute_immediate_m, true);
  QX_IB_BIND(isc_dsql_execute_m, true);
  QX_IB_BIND(isc_dsql_fetch, true);
  QX_IB_BIND(isc_dsql_fetch_m, true);
  QX_IB_BIND(isc_dsql_finish, true);
  QX_IB_BIND(isc_dsql_free_statement, true);
  QX_IB_BIND(isc_dsql_insert, true);
  QX_IB_BIND(isc_dsql_insert_m, true);
  QX_IB_BIND(isc_dsql_prepare, true);
  QX_IB_BIND(isc_dsql_prepare_m, true);
  QX_IB_BIND(isc_dsql_release, true);
  QX_IB_BIND(isc_dsql_set_cursor_name, true);
  QX_IB_BIND(isc_dsql_sql_info, true);
  QX_IB_BIND(isc_embed_dsql_close, true);
  QX_IB_BIND(isc_embed_dsql_declare, true);
  QX_IB_BIND(isc_embed_dsql_describe, true);
  QX_IB_BIND(isc_embed_dsql_describe_bind, true);
  QX_IB_BIND(isc_embed_dsql_execute, true);
  QX_IB_BIND(isc_embed_dsql_execute2, true);
  QX_IB_BIND(isc_embed_dsql_execute_immed, true);
  QX_IB_BIND(isc_embed_dsql_fetch, true);
  QX_IB_BIND(isc_embed_dsql_insert, true);
  QX_IB_BIND(isc_embed_dsql_open, true);
  QX_IB_BIND(isc_embed_dsql_open2, true);
  QX_IB_BIND(isc_embed_dsql_prepare, true);
  QX_IB_BIND(isc_embed_dsql_release, true);
  QX_IB_BIND(isc_encode_date, true);
  QX_IB_BIND(isc_encode_sql_date, true);
  QX_IB_BIND(isc_encode_sql_time, true);
  QX_IB_BIND(isc_encode_timestamp, true);
  QX_IB_BIND(isc_event_block, true);
  QX_IB_BIND(isc_event_counts, true);
  QX_IB_BIND(isc_execute, true);
  QX_IB_BIND(isc_execute_immediate, true);
  QX_IB_BIND(isc_expand_dpb, true);
  QX_IB_BIND(isc_fetch, true);
  QX_IB_BIND(isc_free, true);
  QX_IB_BIND(isc_ftof, true);
  QX_IB_BIND(isc_get_segment, true);
  QX_IB_BIND(isc_get_slice, true);
  QX_IB_BIND(isc_interprete, true);
  QX_IB_BIND(isc_modify_dpb, true);
  QX_IB_BIND(isc_modify_user, true);
  QX_IB_BIND(isc_open, true);
  QX_IB_BIND(isc_open_blob, true);
  QX_IB_BIND(isc_open_blob2, true);
  QX_IB_BIND(isc_portable_integer, true);
  QX_IB_BIND(isc_prepare, true);
  QX_IB_BIND(isc_prepare_transaction, true);
  QX_IB_BIND(isc_prepare_transaction2, true);
  QX_IB_BIND(isc_print_blr, true);
  QX_IB_BIND(isc_print_sqlerror, true);
  QX_IB_BIND(isc_print_status, true);
  QX_IB_BIND(isc_put_segment, true);
  QX_IB_BIND(isc_put_slice, true);
  QX_IB_BIND(isc_qtoq, true);
  QX_IB_BIND(isc_que_events, true);
  QX_IB_BIND(isc_receive, true);
  QX_IB_BIND(isc_reconnect_transaction, true);
  QX_IB_BIND(isc_release_request, true);
  QX_IB_BIND(isc_request_info, true);
  QX_IB_BIND(isc_rollback_retaining, true);
  QX_IB_BIND(isc_rollback_transaction, true);
  QX_IB_BIND(isc_seek_blob, true);
  QX_IB_BIND(isc_send, true);
  QX_IB_BIND(isc_service_attach, true);
  QX_IB_BIND(isc_service_detach, true);
  QX_IB_BIND(isc_service_query, true);
  QX_IB_BIND(isc_service_start, true);
  QX_IB_BIND(isc_sql_interprete, true);
  QX_IB_BIND(isc_sqlcode, true);
  QX_IB_BIND(isc_start_and_send, true);
  QX_IB_BIND(isc_start_multiple, true);
  QX_IB_BIND(isc_start_request, true);
  QX_IB_BIND(isc_start_transaction, true);
  QX_IB_BIND(isc_transact_request, true);
  QX_IB_BIND(isc_transaction_info, true);
  QX_IB_BIND(isc_unwind_request, true);
  QX_IB_BIND(isc_vax_integer, true);
  QX_IB_BIND(isc_version, true);
  QX_IB_BIND(isc_vtof, true);
  QX_IB_BIND(isc_vtov, true);
  QX_IB_BIND(isc_wait_for_event, true);
  // From here on the entries are optional. Code that uses one tests its field for null first, as
  // EIBNativeException does with Ffb_interpret, and has another way or does without.
  QX_IB_BIND(isc_dsql_batch_execute, false);
  QX_IB_BIND(fb_interpret, false);
  QX_IB_BIND(fb_sqlstate, false);
  QX_IB_BIND(fb_cancel_operation, false);
  QX_IB_BIND(fb_ping, false);
  QX_IB_BIND(isc_set_debug, false);
  QX_IB_BIND(isc_reset_fpe, false);
  QX_IB_BIND(isc_get_client_version, false);
  QX_IB_BIND(isc_get_client_major_version, false);
  QX_IB_BIND(isc_get_client_minor_version, false);
  QX_IB_BIND(isc_release_savepoint, false);
  QX_IB_BIND(isc_rollback_savepoint, false);
  QX_IB_BIND(isc_start_savepoint, false);
  QX_IB_BIND(fb_shutdown, false);
  QX_IB_BIND(fb_shutdown_callback, false);
}

#undef QX_IB_BIND

// The assignment replaces just the TIBEntries part of the object with a default one, so no entry
// pointer of the library just given up stays in use. A new entry field needs no line here as long
// as it belongs to TIBEntries.
void TIBLib::Unload() {
  TQXLibrary::Unload();
  static_cast<TIBEntries&>(*this) = TIBEntries();
}

// The low byte of the number is the character set and the byte above it the collation, so the mask
// makes every collation of a set compare equal: 0x0103 is set 3 with collation 1 and gives true.
bool TIBLib::IsUTF8(int ACSID) const {
  const int id = ACSID & 0xFF;
  return id == 3 || id == GetIDUTF8();
}

// Gives a name exactly for the sets that IsUTF8 accepts and an empty string for the others; a
// change to one method has to be made in both.
String TIBLib::GetUTF8CSName(int ACSID) const {
  const int id = ACSID & 0xFF;
  if (id == 3) return u"UNICODE_FSS";
  if (id == GetIDUTF8()) return u"UTF8";
  return String();
}

// ---------------------------------------------------------------------------------------------
// TIBEnv, TIBObject

TIBEnv::TIBEnv(TIBLib* ALib, TObject* AOwningObj)
    : TQXPhysWrapperEnv(ALib, AOwningObj), FError(std::make_unique<TIBError>(this, AOwningObj)) {}

TIBEnv::~TIBEnv() = default;

// Puts the optional head before the parameters. The version byte depends on the type byte: with
// ATypeInfo 0 both are left out, whatever AVersion says. A null AParams gives a block of the head
// alone.
AnsiString TIBEnv::BuildPB(const TStrings* AParams, uint8_t ATypeInfo, uint8_t AVersion, const TIBPBInfo* AInfos,
                           int AMaxCode, const TIBPBInfoFilterFunc& AFilter) const {
  TIBPBWriter writer;
  if (ATypeInfo != 0) {
    writer.AddByte(ATypeInfo);
    if (AVersion != 0) writer.AddByte(AVersion);
  }
  writer.AddParams(AParams, AInfos, AMaxCode, AFilter);
  return writer.GetAsBlock();
}

// Success costs only the comparison. Errors without an initiator are reported for the owning
// object.
void TIBObject::Check(ISC_STATUS AStatus, TObject* AInitiator) {
  if (AStatus != 0) GetError()->Check(AStatus, AInitiator ? AInitiator : FOwningObj);
}

// ---------------------------------------------------------------------------------------------
// TIBError

TIBError::~TIBError() = default;

// The top two bits of the 32-bit code hold its severity. 335544665 is 0x14000159, so they are 0
// and the status is raised as an exception; the plain status 100 gives 0 as well. Severities 1 and
// 2 are kept in FInfo for the caller to read, and 3 is passed over. The cast drops the upper half
// of the pointer-sized word before the shift.
void TIBError::Check(ISC_STATUS AStatus, TObject* AInitiator) {
  if (AStatus == 0) return;
  // Must be set before the exception is built, since its constructor reads the code from here and
  // the details from FStatusVector.
  FStatus = AStatus;
  switch ((static_cast<uint32_t>(AStatus) >> 30) & 3) {
    case 0:
      QXException(AInitiator, std::make_unique<EIBNativeException>(this), FEnv->GetTracing());
      break;
    case 1:
    case 2:
      // Only the latest warning is kept: the earlier one is dropped before the new one is built.
      ClearInfo();
      FInfo = std::make_unique<EIBNativeException>(this);
      break;
    default:
      break;
  }
}

// Makes an empty information object only when there is none, so messages already collected
// survive.
void TIBError::CheckAllocateInfo() {
  if (!FInfo) FInfo = std::make_unique<EQXDBEngineException>(1400, QXExceptionLayers({u"Phys", u"IB", u"GDS"}));
}

// ---------------------------------------------------------------------------------------------
// TQXIBError

const std::vector<TQXDBErrorField<TQXIBError>>& TQXIBError::OwnFields() {
  // Pairs each field name with its member. A new member of TQXIBError stays unknown to code that
  // goes through this table until it gets a row here.
  static const std::vector<TQXDBErrorField<TQXIBError>> fields{
      {u"ExceptionCode", &TQXIBError::FExceptionCode}, {u"SQLCode", &TQXIBError::FSQLCode},
      {u"LineNo", &TQXIBError::FLineNo},               {u"ColNo", &TQXIBError::FColNo},
      {u"SQLState", &TQXIBError::FSQLState}};
  return fields;
}

// ---------------------------------------------------------------------------------------------
// Status vectors

namespace {

using K = TQXCommandExceptionKind;

bool InSet(ISC_STATUS AValue, std::initializer_list<ISC_STATUS> ASet) {
  for (ISC_STATUS v : ASet)
    if (v == AValue) return true;
  return false;
}

// The metadata errors that name their object in a cluster of their own.
constexpr std::initializer_list<ISC_STATUS> CD1 = {336068645, 336068649, 336068656, 336068697, 336068748,
                                                   336068752, 336068754, 336068755, 336068759, 336068760,
                                                   336068763, 336068822, 336068864, 336068865};
// Kept apart from CD1 because IBStatusKind looks for these codes at word 13 of the vector and for
// those of CD1 at word 7. InD2 joins both lists, as the walk meets them at the start of a cluster,
// wherever that lies.
constexpr std::initializer_list<ISC_STATUS> CD1Extra = {336068662, 336068849, 336397206, 336397207};

bool InD2(ISC_STATUS AValue) { return InSet(AValue, CD1) || InSet(AValue, CD1Extra); }

// AMinLen refuses short texts before the search; 0 leaves that test out.
bool EndsWith(const String& AText, StringView ATail, size_t AMinLen) {
  if (AText.size() < AMinLen) return false;
  const size_t p = AText.find(ATail);
  return p != String::npos && p + ATail.size() == AText.size();
}

}  // namespace

// Sorts a status by its main code and, where one code covers several cases, by the shape of the
// vector. Words come in clusters that start with a type: 1 is followed by a code, 2 and 3 bring a
// string, 4 a number. NameWanted and Mode tell IBWalkStatus whether and how to find the object's
// name in the messages.
TIBStatusKind IBStatusKind(ISC_STATUS AStatus, const ISC_STATUS* s) {
  int w = 0;
  while (w < ISC_STATUS_LENGTH && s[w] != 0) ++w;
  // w counts the words before the first zero. A vector without a zero word has no known end, so it
  // counts as 0 and fails each test on length below.
  if (w == ISC_STATUS_LENGTH) w = 0;

  TIBStatusKind r;
  switch (AStatus) {
    case 100:
    case 335544338:
    case 335544374:
      r.Kind = K::ekNoDataFound;
      break;
    case 335544652:
      r.Kind = K::ekTooManyRows;
      break;
    case 335544336:
    case 335544345:
    case 335544476:
      r.Kind = K::ekRecordLocked;
      break;
    case 335544665:
      r.Kind = K::ekUKViolated;
      // The name is looked for only when the code opens the vector itself. A string argument right
      // after it means that the first message carries the name in quotes.
      r.NameWanted = s[0] == 1 && s[1] == 335544665;
      if (s[2] == 2 || s[2] == 3) r.Mode = TIBNameMode::nmQuoted;
      break;
    case 335544466:
      r.Kind = K::ekFKViolated;
      r.NameWanted = s[0] == 1 && s[1] == 335544466;
      break;
    case 335544351:
      // The same code reports several failures, so only known shapes count as a missing object.
      // The words 1, 335544351, 1, 335544382, 2, pointer make w = 6 and match the first. The
      // limits on w make sure that the words tested belong to this status and do not lie behind
      // its end.
      if (s[0] == 1 && s[1] == 335544351 &&
          (((w == 6 || w == 8) && s[2] == 1 && s[3] == 335544382) || (w > 9 && s[6] == 1 && InSet(s[7], CD1)) ||
           (w > 15 && s[12] == 1 && InSet(s[13], CD1Extra)))) {
        r.Kind = K::ekObjNotExists;
        r.NameWanted = true;
      }
      break;
    case 335544569:
      // Words 4 and 5 hold an argument of the second code, so the deciding code is looked for from
      // word 6 on: 1, 335544569, 1, 335544436, 4, number, 1, 335544580 has w = 8 and matches. In
      // the branch below, the length must be exactly 6.
      if (s[0] == 1 && s[1] == 335544569 && s[2] == 1 && s[3] == 335544436 &&
          ((w > 7 && s[6] == 1 && InSet(s[7], {335544580, 335544581, 336068783})) ||
           (w > 9 && s[8] == 1 && InSet(s[9], {336397206, 336397207})))) {
        r.Kind = K::ekObjNotExists;
        r.NameWanted = true;
      } else if (s[0] == 1 && s[1] == 335544569 && s[2] == 1 && s[3] == 335544512 && w == 6) {
        r.Kind = K::ekInvalidParams;
      }
      break;
    case 335544472:
      r.Kind = K::ekUserPwdInvalid;
      break;
    case 335544794:
      r.Kind = K::ekCmdAborted;
      break;
    case 335544375:
    case 335544528:
    case 335544648:
    case 335544721:
    case 335544722:
    case 335544723:
    case 335544724:
    case 335544725:
    case 335544726:
    case 335544727:
    case 335544741:
    case 335544856:
      r.Kind = K::ekServerGone;
      break;
    case 335544517:
      // The number is taken only from a numeric argument directly behind the code; with other
      // types word 3 may be a pointer. The kind stays at its default.
      if (s[0] == 1 && s[1] == 335544517 && s[2] == 4) r.ExceptionNo = static_cast<int>(s[3]);
      break;
    default:
      break;
  }
  return r;
}

// Turns the vector into text, one message per cluster, and picks the object's name on the way.
// AReader renders the cluster at the cursor and moves the cursor on. The mode is chosen from the
// raw words before that call, because afterwards the cursor is past them, and is applied to the
// message that comes back.
TIBStatusText IBWalkStatus(ISC_STATUS AStatus, const ISC_STATUS* AVector, bool AFirebird20,
                           const TIBClusterReader& AReader) {
  const TIBStatusKind kind = IBStatusKind(AStatus, AVector);
  TIBStatusText r;
  r.Kind = kind.Kind;
  r.ExceptionNo = kind.ExceptionNo;
  bool nameWanted = kind.NameWanted;
  TIBNameMode mode = kind.Mode;
  const ISC_STATUS* const end = AVector + ISC_STATUS_LENGTH;
  const ISC_STATUS* c = AVector;
  while (c < end && *c != 0) {
    // The words after the cursor are read only where the vector still has them.
    auto at = [&](int i) { return c + i < end ? c[i] : 0; };
    // The mode passed in by IBStatusKind holds for the first message unless a cluster recognised
    // here replaces it. A string argument, type 2 or 3, is required in both cases.
    if (nameWanted && at(0) == 1) {
      if (at(1) == 335544382 && (at(2) == 2 || at(2) == 3))
        mode = TIBNameMode::nmWholeText;
      else if (AFirebird20 && InD2(at(1)) && (at(2) == 2 || at(2) == 3))
        mode = TIBNameMode::nmBeforeNotFound;
    }
    const ISC_STATUS* before = c;
    const AnsiString bytes = AReader(c);
    // Ends the walk when the reader has nothing more to say or did not advance; without the second
    // test a stuck cursor would loop for ever.
    if (bytes.empty() || c <= before) break;
    const String s = Utf8ToString(bytes);
    switch (mode) {
      // The message is normally the bare name. One that ends in "not found" is a sentence and
      // gives no name; one that ends in "already exists" reports the opposite of a missing object,
      // so the kind falls back to ekOther.
      case TIBNameMode::nmWholeText:
        if (EndsWith(s, u"not found", 9)) {
          r.ObjName.clear();
        } else if (s.size() > 13 && EndsWith(s, u"already exists", 0)) {
          r.ObjName.clear();
          r.Kind = K::ekOther;
        } else {
          r.ObjName = s;
        }
        nameWanted = false;
        break;
      // Takes what stands between the first blank and the tail: in "Table EMP not found" the blank
      // is at 5 and the tail at 9, which gives the 3 characters EMP. In "EMP not found" both are
      // at 3, so no name is set.
      case TIBNameMode::nmBeforeNotFound: {
        const size_t blank = s.find(u' ');
        size_t tail = s.find(u" not found");
        if (tail == String::npos) tail = s.find(u" does not exist");
        if (blank != String::npos && tail != String::npos && tail > blank)
          r.ObjName = s.substr(blank + 1, tail - blank - 1);
        nameWanted = false;
        break;
      }
      // The first quoted part is the name: constraint "PK_EMP" on table "EMP" gives PK_EMP.
      // nameWanted stays on here, unlike in the other modes, so a later cluster can still replace
      // it.
      case TIBNameMode::nmQuoted: {
        const size_t open = s.find(u'"');
        const size_t close = open == String::npos ? String::npos : s.find(u'"', open + 1);
        if (close != String::npos) r.ObjName = s.substr(open + 1, close - open - 1);
        break;
      }
      default:
        break;
    }
    if (!r.Text.empty()) r.Text += u"\r\n";
    r.Text += s;
    // A mode applies to one message only; left standing, it would take the next message for a name
    // too.
    mode = TIBNameMode::nmNone;
  }
  return r;
}

namespace {

// Room the classic interpreter, which is told no size, can never overrun: its longest message
// with every string argument of the vector put into it.
size_t ClassicInterpretRoom(const ISC_STATUS* AVector) {
  size_t room = 8192;
  // Clusters have two words, except a counted string, which has three: type, length and pointer.
  // For 1, code, 3, 5, pointer, 0 the second cluster adds 5 and the extra step lands the loop on
  // the closing zero, so the room is 8197.
  for (int i = 0; i + 1 < ISC_STATUS_LENGTH && AVector[i] != 0; i += 2) {
    const ISC_STATUS type = AVector[i];
    if (type == isc_arg_cstring && i + 2 < ISC_STATUS_LENGTH) {
      room += static_cast<size_t>(AVector[i + 1]);
      ++i;
    } else if ((type == isc_arg_string || type == isc_arg_interpreted || type == isc_arg_sql_state) &&
               AVector[i + 1] != 0) {
      // These strings carry no length and end with a zero byte, so they are measured.
      room += std::strlen(reinterpret_cast<const char*>(AVector[i + 1]));
    }
  }
  return room;
}

}  // namespace

EIBNativeException::EIBNativeException() : EQXDBEngineException(1400, QXExceptionLayers(IBLayers())) {}

// Reads code and vector from AError, has the client library put them into words, and stores the
// result both as one error item and in the exception's message. The vector has to be unchanged
// since the failing call, as its string arguments are only pointers.
EIBNativeException::EIBNativeException(TIBError* AError) : EIBNativeException() {
  TIBLib* lib = AError->GetLib();
  TIBEnv* env = AError->GetEnv();
  ISC_STATUS* vector = AError->FStatusVector;
  const ISC_STATUS status = AError->FStatus;

  lib->Lock();
  // Releases the lock on every way out, also when one of the steps below throws. It lives to the
  // end of the constructor, so tracing happens under the lock too.
  struct TUnlock {
    TIBLib* Lib;
    ~TUnlock() { Lib->Unlock(); }
  } unlock{lib};
  // Only from this version on does IBWalkStatus look for names in the clusters of CD1 and
  // CD1Extra.
  const bool firebird20 = lib->GetBrand() == TQXPhysIBBrand::ibFirebird && lib->GetVersion() >= 200000000;
  std::vector<char> classic;
  const TIBStatusText text = IBWalkStatus(status, vector, firebird20, [&](const ISC_STATUS*& ACursor) {
    const ISC_STATUS* cursor = ACursor;
    ISC_LONG n = 0;
    char buffer[513];
    // fb_interpret is preferred because it is told the size of its buffer. Without it the classic
    // call is used, and with neither the empty result ends the walk at once.
    if (lib->Ffb_interpret) {
      n = lib->Ffb_interpret(buffer, sizeof(buffer), &cursor);
      ACursor = cursor;
      return n > 0 ? AnsiString(buffer, static_cast<size_t>(n)) : AnsiString();
    }
    if (!lib->Fisc_interprete) return AnsiString();
    classic.assign(ClassicInterpretRoom(ACursor), 0);
    // The classic prototype wants a pointer to non-const words. The copy is what the call moves
    // on, and the new position goes back through ACursor.
    ISC_STATUS* moving = const_cast<ISC_STATUS*>(cursor);
    n = lib->Fisc_interprete(classic.data(), &moving);
    ACursor = moving;
    return n > 0 ? AnsiString(classic.data(), static_cast<size_t>(n)) : AnsiString();
  });

  String message = text.Text;
  const ISC_LONG sqlCode = lib->Fisc_sqlcode ? lib->Fisc_sqlcode(vector) : 0;
  // Codes 0 and -999 add no line to the message, yet FSQLCode below still records them.
  if (sqlCode != 0 && sqlCode != -999 && lib->Fisc_sql_interprete) {
    char buffer[513] = {};
    // One byte less than the buffer is offered, so the last zero byte of the cleared buffer always
    // ends the text.
    lib->Fisc_sql_interprete(static_cast<short>(sqlCode), buffer, sizeof(buffer) - 1);
    const String line = Utf8ToString(buffer);
    if (!line.empty()) message += (message.empty() ? u"" : u"\r\n") + line;
  }
  String sqlState;
  if (lib->Ffb_sqlstate) {
    char buffer[8] = {};
    lib->Ffb_sqlstate(buffer, vector);
    // An SQLSTATE has five characters; the limit keeps the read within them even without a closing
    // zero.
    sqlState = Utf8ToString(std::string_view(buffer, strnlen(buffer, 5)));
  }

  // The cast relies on AppendError creating items of TQXIBError for this class; with another item
  // type the assignments below would write outside the object.
  auto* item = static_cast<TQXIBError*>(
      AppendError(1, static_cast<int>(status), message, text.ObjName, text.Kind, -1, -1));
  item->FExceptionCode = text.ExceptionNo;
  item->FSQLCode = static_cast<int>(sqlCode);
  item->FSQLState = sqlState;
  if (env->GetTracing())
    env->Trace(TQXMoniEventKind::ekError, TQXMoniEventStep::esProgress, u"ERROR: " + message,
               {u"ErrorCode", static_cast<int>(status), u"ObjName", text.ObjName});
  // The text is added behind what the base constructor already put into the message, while the
  // error item and the trace get it without that beginning.
  SetMessage(GetMessage() + message);
}

// ---------------------------------------------------------------------------------------------
// Parameter blocks

void TIBPBWriter::Reset() {
  // The reserve only saves regrowth for small blocks; longer ones grow as needed.
  FBuffer.clear();
  FBuffer.reserve(32);
}

// The low byte goes first, whatever the machine's own order: 0x1234 is written as 34 12.
void TIBPBWriter::AddWord(uint16_t AValue) {
  AddByte(static_cast<uint8_t>(AValue));
  AddByte(static_cast<uint8_t>(AValue >> 8));
}

void TIBPBWriter::AddDWord(uint32_t AValue) {
  for (int i = 0; i < 4; ++i) AddByte(static_cast<uint8_t>(AValue >> (8 * i)));
}

// Writes a length byte and then the value in the fewest of 1, 2 or 4 bytes, low byte first. 90
// gives 01 5A, 300 gives 02 2C 01 and 70000 gives 04 70 11 01 00.
void TIBPBWriter::AddCard(uint32_t AValue) {
  if (AValue < 256) {
    AddByte(1);
    AddByte(static_cast<uint8_t>(AValue));
  } else if (AValue < 65536) {
    AddByte(2);
    AddWord(static_cast<uint16_t>(AValue));
  } else {
    AddByte(4);
    AddDWord(AValue);
  }
}

// The length has a single byte in front of the text, hence the limit of 255. It counts UTF-8
// bytes, not characters: 100 characters of 3 bytes each make 300 and are refused.
void TIBPBWriter::AddShortString(const String& AValue, const String& AName) {
  const AnsiString bytes = Utf8Encode(AValue);
  if (bytes.size() > 255) QXException(nullptr, IBLayers(), 1402, {AName, static_cast<int>(bytes.size()), 255});
  AddByte(static_cast<uint8_t>(bytes.size()));
  FBuffer += bytes;
}

// The same with a length of two bytes, low byte first, which TIBPBReader::GetLongString reads
// back.
void TIBPBWriter::AddLongString(const String& AValue, const String& AName) {
  const AnsiString bytes = Utf8Encode(AValue);
  if (bytes.size() > 65535) QXException(nullptr, IBLayers(), 1402, {AName, static_cast<int>(bytes.size()), 65535});
  AddWord(static_cast<uint16_t>(bytes.size()));
  FBuffer += bytes;
}

// Translates name=value lines in their own order; a repeated name is written again each time.
// Names are lower-cased before the comparison, so the names in AInfos have to be in lower case.
// AMaxCode is the number of rows in AInfos, not a code value.
void TIBPBWriter::AddParams(const TStrings* AParams, const TIBPBInfo* AInfos, int AMaxCode,
                            const TIBPBInfoFilterFunc& AFilter) {
  if (!AParams) return;
  for (int i = 0; i < AParams->GetCount(); ++i) {
    const String line = AParams->GetStrings(i);
    // Only the first equals sign divides the line, so a value may contain more of them: role=A=B
    // gives role and A=B. A line without one is a name with an empty value.
    const size_t eq = line.find(u'=');
    const String name = LowerCase(Trim(eq == String::npos ? StringView(line) : StringView(line).substr(0, eq)));
    const String value = eq == String::npos ? String() : Trim(StringView(line).substr(eq + 1));
    const TIBPBInfo* info = nullptr;
    for (int j = 0; j < AMaxCode; ++j)
      if (AInfos[j].Name && name == AInfos[j].Name) {
        info = &AInfos[j];
        break;
      }
    // Names the table does not know are skipped without an error, so one list can hold settings
    // meant for other parts of the driver.
    if (!info) continue;
    // A filter's answer replaces the type in the table, so it can drop a parameter with prIgno or
    // have it written in another form.
    switch (AFilter ? AFilter(*info) : info->ParamType) {
      // The zero byte is the length of an absent value; prNoneNoZ below is for blocks that expect
      // the code alone.
      case TIBPBParamType::prNone:
        AddByte(info->Code);
        AddByte(0);
        break;
      case TIBPBParamType::prNoneNoZ:
        AddByte(info->Code);
        break;
      case TIBPBParamType::prCard: {
        // Negative numbers go as their 32-bit two's complement, in 4 bytes.
        const uint32_t card = static_cast<uint32_t>(StrToInt(value));
        // The number is converted before the code is written, so a text that is no number fails
        // without leaving a code without its value in the block.
        AddByte(info->Code);
        AddCard(card);
        break;
      }
      case TIBPBParamType::prByte: {
        const int number = StrToInt(value);
        AddByte(info->Code);
        // Unlike prCard, no length byte comes before the value, and only the low eight bits are
        // written.
        AddByte(static_cast<uint8_t>(number));
        break;
      }
      case TIBPBParamType::prStrg:
        AddByte(info->Code);
        AddShortString(value, name);
        break;
      case TIBPBParamType::prIgno:
        break;
    }
  }
}

void TIBPBReader::Reset(const AnsiString& ABuffer) {
  FBuffer = ABuffer;
  FPos = 0;
}

// Makes a zeroed block of the given size; a zero or negative length gives an empty one, on which
// the first read fails.
void TIBPBReader::Reset(int ALen) {
  FBuffer.assign(static_cast<size_t>(ALen > 0 ? ALen : 0), 0);
  FPos = 0;
}

// All reads go through here. With 10 bytes and the position at 8, two are left and a request for 4
// fails. Taking the smaller of position and size keeps the unsigned subtraction from wrapping. The
// pointer leads into FBuffer and holds only until the next Reset.
const uint8_t* TIBPBReader::Take(size_t ACount) {
  // A reply shorter than its own items say is the library's inconsistency, never read past.
  if (ACount > FBuffer.size() - std::min(FPos, FBuffer.size()))
    QXAssertionFailed("a parameter block item lies within the block", __FILE__, __LINE__);
  const auto* p = reinterpret_cast<const uint8_t*>(FBuffer.data()) + FPos;
  FPos += ACount;
  return p;
}

uint8_t TIBPBReader::GetByte() { return *Take(1); }

uint16_t TIBPBReader::GetWord() {
  const uint8_t* p = Take(2);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int32_t TIBPBReader::GetInteger() {
  const uint8_t* p = Take(4);
  // The bytes are put together as unsigned numbers, because shifting into the sign bit of an int
  // is not portable; the last cast restores the sign, so FF FF FF FF reads as -1.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

AnsiString TIBPBReader::GetLongString() {
  const uint16_t len = GetWord();
  const uint8_t* p = Take(len);
  // Built from pointer and length, so zero bytes inside the value are kept and a length of 0 gives
  // an empty string.
  return AnsiString(reinterpret_cast<const char*>(p), len);
}

// ---------------------------------------------------------------------------------------------
// Start-up

void QXPhysIBWrapperInitialize() { QXRegisterNativeException<EIBNativeException>(u"IBNativeException"); }

}  // namespace Quonix
