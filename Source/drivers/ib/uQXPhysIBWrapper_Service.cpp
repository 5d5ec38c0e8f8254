// The services manager of the InterBase/Firebird client: attaching, the blocks of each action,
// the output lines and the user list.
#include "uQXPhysIBWrapper_Service.h"

#include "RtlString.h"

namespace Quonix {

namespace {

using SV = TIBSecurityValue;

// Callers index the reply right after a failed check with no else branch, so this must never come
// back. Abort is reached only if QXException were to return, which [[noreturn]] forbids.
[[noreturn]] void BadReply(const String& AWhat) {
  QXException(nullptr, IBLayers(), 1404, {AWhat});
  Abort();
}

// Reads a 2-byte number, low byte first: 2C 01 gives 0x012C, 300. The casts to uint8_t matter
// where char is signed, since a byte from 80 up would otherwise go negative and spoil the high
// byte. The caller must have checked that APos + 1 lies inside AData.
uint16_t Word(std::string_view AData, size_t APos) {
  return static_cast<uint16_t>(static_cast<uint8_t>(AData[APos]) | (static_cast<uint8_t>(AData[APos + 1]) << 8));
}

// Two words, the low one first: 01 00 02 00 gives 1 + 2 * 65536 = 131073. The caller checks that
// four bytes are there.
uint32_t DWord(std::string_view AData, size_t APos) {
  return static_cast<uint32_t>(Word(AData, APos)) | (static_cast<uint32_t>(Word(AData, APos + 2)) << 16);
}

// The items of the security values, in value order, and how the server sends them.
struct TSecurityItem {
  // The item byte, used both to write a user's values and to recognise them in a reply.
  uint8_t Code;
  // True for a 4-byte number, false for a counted text. It also decides the column type in the
  // users table.
  bool Number;
};
constexpr TSecurityItem CSecurityItems[] = {
    {isc_spb_sec_username, false},  {isc_spb_sec_password, false}, {isc_spb_sec_firstname, false},
    {isc_spb_sec_middlename, false}, {isc_spb_sec_lastname, false}, {isc_spb_sec_userid, true},
    {isc_spb_sec_groupid, true},    {isc_spb_sec_groupname, false}, {isc_spb_sql_role_name, false},
};
// A position in this table is also the ordinal of TIBSecurityValue, the index into TIBUserValues
// and the index into CUserColumns. A new value has to be added to all four at the same place.
static_assert(std::size(CSecurityItems) == 9);

// The user list's column names, in value order.
constexpr const char16_t* CUserColumns[] = {u"username", u"password", u"firstname", u"middlename", u"lastname",
                                            u"userid",   u"groupid",  u"groupname", u"rolename"};

bool IsBlank(const String& ALine) { return Trim(ALine).empty(); }

}  // namespace

// =============================================================================================
// Replies

TIBServiceLineKind IBServiceLine(std::string_view AReply, AnsiString& ALine) {
  // Cleared first, so a waiting or finished result never leaves the previous line in ALine.
  ALine.clear();
  if (AReply.empty()) return TIBServiceLineKind::lkFinished;
  const uint8_t item = static_cast<uint8_t>(AReply[0]);
  if (item == isc_info_svc_running) return TIBServiceLineKind::lkWaiting;
  if (item == isc_info_truncated) BadReply(u"the line does not fit the reply buffer");
  if (item != isc_info_svc_line) return TIBServiceLineKind::lkFinished;
  // From here on the reply is a line: the item byte, two length bytes, then the text. Each length
  // is checked before the bytes it covers are read.
  if (AReply.size() < 3) BadReply(u"the line's length is cut off");
  const size_t len = Word(AReply, 1);
  if (3 + len > AReply.size()) BadReply(u"the line is longer than the reply");
  ALine.assign(AReply.substr(3, len));
  // The byte behind the text tells how the reply ends. With 62, 5, 0, "Hello" the text ends at 3 +
  // 5 = 8, so AReply[8] is looked at; if the reply stops there, it counts as a normal end.
  const uint8_t next = 3 + len < AReply.size() ? static_cast<uint8_t>(AReply[3 + len]) : isc_info_end;
  // Checked before the length, so a line that was cut is an error and is not returned as if it
  // were whole.
  if (next == isc_info_truncated) BadReply(u"the line does not fit the reply buffer");
  if (len > 0) return TIBServiceLineKind::lkLine;
  // Nothing within the query's timeout, or nothing yet: the output goes on.
  if (next == isc_info_svc_timeout || next == isc_info_data_not_ready) return TIBServiceLineKind::lkWaiting;
  // An empty text with no sign of more to come is the end of the output.
  return TIBServiceLineKind::lkFinished;
}

bool IBServiceUsersChunk(std::string_view AReply, AnsiString& AData) {
  if (!AReply.empty() && static_cast<uint8_t>(AReply[0]) == isc_info_truncated)
    BadReply(u"the user list does not fit the reply buffer");
  // Any other item ends the list without error, and AData keeps what earlier chunks brought.
  if (AReply.empty() || static_cast<uint8_t>(AReply[0]) != isc_info_svc_get_users) return false;
  if (AReply.size() < 3) BadReply(u"the user list's length is cut off");
  const size_t len = Word(AReply, 1);
  if (3 + len > AReply.size()) BadReply(u"the user list is longer than the reply");
  // Appended, not assigned, because a user's items may be split between two replies. That is why
  // the items are decoded only once the whole list has been collected.
  AData.append(AReply.substr(3, len));
  return len > 0;
}

std::vector<TIBUserValues> IBServiceUsers(std::string_view AData) {
  std::vector<TIBUserValues> users;
  size_t pos = 0;
  while (pos < AData.size()) {
    const uint8_t code = static_cast<uint8_t>(AData[pos++]);
    int index = -1;
    // The position found is the ordinal of the value, and it is used below as the index into the
    // user's array. It stays -1 for a code that is not in the table.
    for (size_t i = 0; i < std::size(CSecurityItems); ++i)
      if (CSecurityItems[i].Code == code) index = static_cast<int>(i);
    // The administrator flag the server adds to every user: a number, not kept.
    const bool admin = code == isc_spb_sec_admin;
    if (index < 0 && !admin) BadReply(u"unknown user item " + IntToStr(code));
    // The order of the test matters: for the administrator flag index is -1, and the table must
    // not be read with it.
    const bool number = admin || CSecurityItems[static_cast<size_t>(index)].Number;
    String value;
    if (number) {
      if (pos + 4 > AData.size()) BadReply(u"user item " + IntToStr(code) + u" is cut off");
      // The number is taken as signed, so FF FF FF FF becomes "-1" and GetInt can convert the text
      // back to an int.
      value = IntToStr(static_cast<int32_t>(DWord(AData, pos)));
      pos += 4;
    } else {
      if (pos + 2 > AData.size()) BadReply(u"user item " + IntToStr(code) + u" is cut off");
      const size_t len = Word(AData, pos);
      // pos moves past the length before the check, so pos + len is the end of the text itself. A
      // text of length 0 is valid and gives an empty value.
      pos += 2;
      if (pos + len > AData.size()) BadReply(u"user item " + IntToStr(code) + u" is cut off");
      value = Utf8ToString(AData.substr(pos, len));
      pos += len;
    }
    // Done before the value is stored, so users.back() exists even when the list does not begin
    // with a user name. Two user-name items in a row give two users, the first with only its name
    // set.
    if (users.empty() || code == isc_spb_sec_username) users.emplace_back();
    if (!admin) users.back()[static_cast<size_t>(index)] = value;
  }
  return users;
}

// =============================================================================================
// TIBService

TIBService::~TIBService() {
  // Detach raises when the call fails, and an exception leaving a destructor would end the
  // program.
  try {
    Detach();
  } catch (...) {
    // A failed detach forgets the handle all the same.
  }
}

String TIBService::GetServiceName() const {
  // For host "srv", protocol 1 gives "srv:service_mgr" and protocol 2 gives "\\srv\service_mgr".
  // The local name ignores the host.
  switch (FProtocol) {
    case 0:
      return u"service_mgr";
    case 1:
      return FHost + u":service_mgr";
    case 2:
      return u"\\\\" + FHost + u"\\service_mgr";
    default:
      return String();
  }
}

AnsiString TIBService::GetAttachParams() const {
  TIBPBWriter writer;
  writer.AddByte(isc_spb_version);
  writer.AddByte(isc_spb_current_version);
  const struct {
    uint8_t Item;
    const String& Value;
    const char16_t* Name;
  } items[] = {{isc_spb_user_name, FUserName, u"UserName"},
               {isc_spb_password, FPassword, u"Password"},
               {isc_spb_sql_role_name, FSqlRoleName, u"SqlRoleName"}};
  for (const auto& item : items) {
    // An empty value is left out altogether, not sent as an empty string.
    if (item.Value.empty()) continue;
    writer.AddByte(item.Item);
    writer.AddShortString(item.Value, item.Name);
  }
  return writer.GetAsBlock();
}

AnsiString TIBService::GetStartParams() {
  TIBPBWriter writer;
  GetServiceParams(writer);
  return writer.GetAsBlock();
}

void TIBService::Attach() {
  TIBLib* lib = GetLib();
  const String name = GetServiceName();
  // The call takes the name as bytes with an explicit length, so the size must be that of the
  // UTF-8 form, not the number of characters in name. Both blocks are built before the lock is
  // taken, so an error while building them never holds it.
  const AnsiString bytes = Utf8Encode(name);
  const AnsiString spb = GetAttachParams();
  TIBLibLock lock(lib);
  if (FEnv->GetTracing())
    FEnv->Trace(u"isc_service_attach", {u"service_name", name, u"user_name", FUserName, u"password", u"*****"});
  Check(lib->Fisc_service_attach(GetError()->GetStatusVector(), static_cast<unsigned short>(bytes.size()),
                                 bytes.data(), &FHandle, static_cast<unsigned short>(spb.size()), spb.data()));
}

void TIBService::Start() {
  // Built before the trace line and the call, so a value that cannot be written leaves no trace of
  // a start. Needs the handle that Attach filled in.
  const AnsiString spb = GetStartParams();
  if (FEnv->GetTracing()) FEnv->Trace(u"isc_service_start", {u"svc_handle", static_cast<int64_t>(FHandle)});
  Check(GetLib()->Fisc_service_start(GetError()->GetStatusVector(), &FHandle, nullptr,
                                     static_cast<unsigned short>(spb.size()), spb.data()));
}

void TIBService::Query(const AnsiString& AItems, int ALength, AnsiString& AReply) {
  TIBPBWriter send;
  if (FQueryTimeout != 0) {
    // The item is a counted one: without the length the manager takes no timeout at all.
    send.AddByte(isc_info_svc_timeout);
    // The length of the number that follows: four bytes.
    send.AddWord(4);
    send.AddDWord(FQueryTimeout);
  }
  // The reply keeps its full size of ALength, with zeros behind whatever the server wrote. The
  // readers therefore go by the item and length bytes, not by the size of the reply.
  AReply.assign(static_cast<size_t>(ALength), '\0');
  if (FEnv->GetTracing()) FEnv->Trace(u"isc_service_query", {u"svc_handle", static_cast<int64_t>(FHandle)});
  // The block returned by GetAsBlock is a temporary that lives until the whole statement ends, so
  // its data stays valid during the call. The library lock is not taken here, so a query waiting
  // for output does not hold it.
  Check(GetLib()->Fisc_service_query(GetError()->GetStatusVector(), &FHandle, nullptr,
                                     static_cast<unsigned short>(send.GetLen()), send.GetAsBlock().data(),
                                     static_cast<unsigned short>(AItems.size()), AItems.data(),
                                     static_cast<unsigned short>(ALength), AReply.data()));
}

bool TIBService::QueryString(String& AMessage) {
  AnsiString reply;
  // The 1024 bytes include the item and the length, so a longer line comes back marked as
  // truncated and raises error 1404.
  Query(AnsiString(1, static_cast<char>(isc_info_svc_line)), 1024, reply);
  AnsiString line;
  const TIBServiceLineKind kind = IBServiceLine(reply, line);
  AMessage = Utf8ToString(line);
  // False with an empty AMessage means the action is still busy or silent, so callers must keep
  // asking until this returns true.
  return kind == TIBServiceLineKind::lkFinished;
}

void TIBService::Detach() {
  // Makes a second Detach, or the one in the destructor, do nothing.
  if (FHandle == 0) return;
  if (FEnv->GetTracing()) FEnv->Trace(u"isc_service_detach", {u"svc_handle", static_cast<int64_t>(FHandle)});
  TIBLib* lib = GetLib();
  TIBLibLock lock(lib);
  // Clears the handle on every way out, also when Check raises. Being declared after the lock, it
  // is destroyed first, so the handle is cleared while the lock is still held.
  struct TForget {
    isc_svc_handle& Handle;
    ~TForget() { Handle = 0; }
  } forget{FHandle};
  Check(lib->Fisc_service_detach(GetError()->GetStatusVector(), &FHandle));
}

// =============================================================================================
// Actions

void TIBDatabaseService::AddString(TIBPBWriter& AWriter, uint8_t AItem, const String& AValue, const char16_t* AName) {
  AWriter.AddByte(AItem);
  AWriter.AddLongString(AValue, AName);
}

void TIBDatabaseService::AddNumber(TIBPBWriter& AWriter, uint8_t AItem, uint32_t AValue) {
  AWriter.AddByte(AItem);
  AWriter.AddDWord(AValue);
}

void TIBBackup::GetServiceParams(TIBPBWriter& AWriter) {
  AWriter.AddByte(isc_action_svc_backup);
  AddDatabaseName(AWriter);
  if (FVerbose) AWriter.AddByte(isc_spb_verbose);
  TStrings* files = GetBackupFiles();
  for (int i = 0; i < files->GetCount(); ++i) {
    const String line = files->GetStrings(i);
    if (IsBlank(line)) continue;
    // Split at the first "=": "a.fbk=2048" sends the file a.fbk and then the length 2048. The
    // length item directly follows the file it belongs to.
    const size_t eq = line.find(u'=');
    AddString(AWriter, isc_spb_bkp_file, eq == String::npos ? line : line.substr(0, eq), u"BackupFiles");
    if (eq != String::npos)
      AddNumber(AWriter, isc_spb_bkp_length, static_cast<uint32_t>(StrToInt(Trim(StringView(line).substr(eq + 1)))));
  }
  // The set's bits are the option number itself: boMetadataOnly has ordinal 2 and gives 4.
  // Reordering the enum would change what the server is told.
  AddOptions(AWriter, static_cast<uint32_t>(FOptions.Bits()));
}

void TIBNBackup::GetServiceParams(TIBPBWriter& AWriter) {
  AWriter.AddByte(isc_action_svc_nbak);
  AddDatabaseName(AWriter);
  AddString(AWriter, isc_spb_nbk_file, FBackupFile, u"BackupFile");
  AddNumber(AWriter, isc_spb_nbk_level, static_cast<uint32_t>(FLevel));
  AddOptions(AWriter, static_cast<uint32_t>(FOptions.Bits()));
}

void TIBRestore::GetServiceParams(TIBPBWriter& AWriter) {
  AWriter.AddByte(isc_action_svc_restore);
  TStrings* files = GetBackupFiles();
  for (int i = 0; i < files->GetCount(); ++i)
    if (!IsBlank(files->GetStrings(i))) AddString(AWriter, isc_spb_bkp_file, files->GetStrings(i), u"BackupFiles");
  AddDatabaseName(AWriter);
  if (FVerbose) AWriter.AddByte(isc_spb_verbose);
  // Restore options start at bit 8 of the same options number: roReplace has ordinal 4, so 16 << 8
  // = 0x1000 is sent.
  AddOptions(AWriter, static_cast<uint32_t>(FOptions.Bits()) << 8);
  // Page size 0 sends no item, which leaves the choice to the server.
  if (FPageSize != 0) AddNumber(AWriter, isc_spb_res_page_size, FPageSize);
}

void TIBNRestore::GetServiceParams(TIBPBWriter& AWriter) {
  AWriter.AddByte(isc_action_svc_nrest);
  AddDatabaseName(AWriter);
  // The files go out in the order of the list.
  TStrings* files = GetBackupFiles();
  for (int i = 0; i < files->GetCount(); ++i)
    if (!IsBlank(files->GetStrings(i))) AddString(AWriter, isc_spb_nbk_file, files->GetStrings(i), u"BackupFiles");
  AddOptions(AWriter, static_cast<uint32_t>(FOptions.Bits()));
}

uint32_t TIBRepair::GetOptionBits() const {
  using O = TIBRepairOption;
  // A sweep goes alone; the options set on the object are ignored.
  if (FMode == TIBRepairMode::rmSweep) return isc_spb_rpr_sweep_db;
  uint32_t bits = FMode == TIBRepairMode::rmCheckOnly ? isc_spb_rpr_check_db : 0;
  // Only one of these is taken, the first that matches: full validation wins over page validation,
  // and that over mending. With none of them set, plain validation is asked for. Each flag is
  // added at most once, so the sums act like a bitwise or.
  if (FOptions.Contains(O::roValidateFull))
    bits += isc_spb_rpr_full + isc_spb_rpr_validate_db;
  else if (FOptions.Contains(O::roValidatePages))
    bits += isc_spb_rpr_validate_db;
  else if (FOptions.Contains(O::roMendRecords))
    bits += isc_spb_rpr_mend_db;
  else
    bits += isc_spb_rpr_validate_db;
  if (FOptions.Contains(O::roIgnoreChecksum)) bits += isc_spb_rpr_ignore_checksum;
  if (FOptions.Contains(O::roKillShadows)) bits += isc_spb_rpr_kill_shadows;
  return bits;
}

void TIBRepair::GetServiceParams(TIBPBWriter& AWriter) {
  AWriter.AddByte(isc_action_svc_repair);
  AddDatabaseName(AWriter);
  // Written without the test for 0 in AddOptions, as every path through GetOptionBits sets at
  // least one bit.
  AddNumber(AWriter, isc_spb_options, GetOptionBits());
}

void TIBTrace::GetServiceParams(TIBPBWriter& AWriter) {
  using A = TIBTraceAction;
  switch (FAction) {
    case A::taStart:
      AWriter.AddByte(isc_action_svc_trace_start);
      // An unnamed session sends no name item, while the configuration is always sent, as one text
      // with all its lines.
      if (!FSessionName.empty()) AddString(AWriter, isc_spb_trc_name, FSessionName, u"SessionName");
      AddString(AWriter, isc_spb_trc_cfg, FConfig.GetText(), u"Config");
      break;
    case A::taStop:
    case A::taSuspend:
    case A::taResume:
      AWriter.AddByte(FAction == A::taStop      ? isc_action_svc_trace_stop
                      : FAction == A::taSuspend ? isc_action_svc_trace_suspend
                                                : isc_action_svc_trace_resume);
      // The session is chosen by number alone: the one set by SetSessionID, or the one QueryString
      // read from the output of a start on this same object.
      AddNumber(AWriter, isc_spb_trc_id, static_cast<uint32_t>(FSessionID));
      break;
    case A::taList:
      AWriter.AddByte(isc_action_svc_trace_list);
      break;
  }
}

bool TIBTrace::QueryString(String& AMessage) {
  const bool finished = TIBDatabaseService::QueryString(AMessage);
  static const String CPrefix = u"Trace session ID ";
  // compare stops at the end of a shorter message, so an empty or short line simply does not
  // match.
  if (FAction == TIBTraceAction::taStart && AMessage.compare(0, CPrefix.size(), CPrefix) == 0) {
    size_t end = CPrefix.size();
    while (end < AMessage.size() && AMessage[end] >= u'0' && AMessage[end] <= u'9') ++end;
    // For "Trace session ID 12 started" the prefix takes 17 characters and end stops at 19, giving
    // "12". Without a digit after the prefix SessionID stays as it was.
    if (end > CPrefix.size()) FSessionID = StrToInt(StringView(AMessage).substr(CPrefix.size(), end - CPrefix.size()));
  }
  return finished;
}

// =============================================================================================
// TIBSecurity

TIBSecurity::~TIBSecurity() {
  // Gives back the reference taken in CreateUsersTable; there is none if no display was ever
  // queried.
  if (FUsers) FUsers->RemRef();
}

void TIBSecurity::SetStr(TIBSecurityValue AIndex, const String& AValue) {
  FValues[static_cast<size_t>(Ord(AIndex))] = AValue;
  // Marked even when the text is the same or empty, so a modify action can also send an empty text
  // to the server.
  FModified.Include(AIndex);
}

int TIBSecurity::GetInt(TIBSecurityValue AIndex) const { return StrToInt(GetStr(AIndex)); }

void TIBSecurity::GetServiceParams(TIBPBWriter& AWriter) {
  using A = TIBSecurityAction;
  // Indexed by the ordinal of TIBSecurityAction. Both display actions share one code; what sets
  // them apart is whether a user name follows.
  static constexpr uint8_t CActions[] = {isc_action_svc_add_user, isc_action_svc_delete_user,
                                         isc_action_svc_modify_user, isc_action_svc_display_user,
                                         isc_action_svc_display_user};
  AWriter.AddByte(CActions[Ord(FAction)]);
  if (FAction == A::saDisplayUsers) return;
  AddString(AWriter, isc_spb_sec_username, GetStr(SV::svUserName), u"AUserName");
  if (FAction == A::saDeleteUser) return;
  // Starts behind the user name, which has already been written whether it was modified or not.
  // Other values are sent only when marked, so a modify leaves the rest of the user alone.
  for (int i = Ord(SV::svPassword); i <= Ord(SV::svRoleName); ++i) {
    const auto value = static_cast<SV>(i);
    if (!FModified.Contains(value)) continue;
    const TSecurityItem& item = CSecurityItems[static_cast<size_t>(i)];
    if (item.Number)
      AddNumber(AWriter, item.Code, static_cast<uint32_t>(GetInt(value)));
    else
      AddString(AWriter, item.Code, GetStr(value), CUserColumns[i]);
  }
}

void TIBSecurity::CreateUsersTable() {
  // The table is made once and then reused, so a pointer from GetUsers stays good over later
  // displays, but its rows are replaced.
  if (!FUsers) {
    FUsers = new TQXDatSTable(u"Users");
    FUsers->CountRef(1);
    for (size_t i = 0; i < std::size(CUserColumns); ++i) {
      const bool number = CSecurityItems[i].Number;
      TQXDatSColumn* column =
          FUsers->GetColumns()->Add(CUserColumns[i], number ? TQXDataType::dtInt32 : TQXDataType::dtAnsiString);
      if (!number) column->SetSize(50);
    }
  }
  FUsers->GetRows()->Clear();
}

void TIBSecurity::QuerySecurity() {
  using A = TIBSecurityAction;
  if (FAction != A::saDisplayUser && FAction != A::saDisplayUsers) return;
  FModified.Clear();
  // The old values and rows are dropped before the first query, so after an error no earlier user
  // is left to be mistaken for the answer.
  FValues = TIBUserValues();
  CreateUsersTable();
  // The list may come in parts; it is complete with an empty one.
  AnsiString data;
  AnsiString reply;
  do {
    // The same request is repeated until a chunk reports the end. The size has to fit the unsigned
    // short that Query passes on.
    Query(AnsiString(1, static_cast<char>(isc_info_svc_get_users)), 32000, reply);
  } while (IBServiceUsersChunk(reply, data));
  const std::vector<TIBUserValues> users = IBServiceUsers(data);
  if (FAction == A::saDisplayUser) {
    // Assigned directly, not through SetStr, so nothing gets marked as modified. If the server
    // knows no such user, the values stay empty.
    if (!users.empty()) FValues = users.front();
  } else {
    for (const TIBUserValues& user : users) {
      TQXVariantArray values;
      // The values follow the order in which the columns were added. An empty text becomes Null,
      // which also keeps StrToInt away from a number the server did not send.
      for (size_t i = 0; i < user.size(); ++i) {
        if (CSecurityItems[i].Number)
          values.emplace_back(user[i].empty() ? Variant::Null() : Variant(StrToInt(user[i])));
        else
          values.emplace_back(user[i].empty() ? Variant::Null() : Variant(user[i]));
      }
      FUsers->GetRows()->Add(values);
    }
  }
  FModified.Clear();
}

}  // namespace Quonix
