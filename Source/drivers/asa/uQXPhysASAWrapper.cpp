// SQL Anywhere's native errors, the tools library and its backup and validation tools.
#include "uQXPhysASAWrapper.h"

#include <algorithm>
#include <vector>

#include "RtlString.h"
#include "uQXStanStorage.h"

namespace Quonix {

using K = TQXCommandExceptionKind;

// Turns SQL Anywhere failures into typed exceptions and drives the database tools library through
// backups and validations. A tool's work goes through Run, which calls Init, then the work, then
// Fini. The work fills the structure that fits the library's version, passes it to the library
// inside Call and hands the returned code to Check. While Call runs, a thread-local pointer names
// the tool, so the library's plain callbacks can reach its message handler. Error texts gathered
// that way wait in FError until Check joins them to the exception. The tools library must be
// loaded before a tool is run.
const TQXStringArray& ASALayers() {
  static const TQXStringArray layers = {u"Phys", u"ASA"};
  return layers;
}

// ---------------------------------------------------------------------------------------------
// EASANativeException

namespace {

// Ends with the opening quote, so the position just after a match is the token's first character.
constexpr StringView CSyntaxNear = u"Syntax error or access violation: near '";

// A String's 1-based place of ANeedle in AHaystack, 0 when it is not there.
int Pos(const String& ANeedle, const String& AHaystack) {
  const size_t at = AHaystack.find(ANeedle);
  return at == String::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace

// The message is read only for code 547, where the code alone does not tell a foreign key failure
// from other conflicts. ekOther means undecided here, and AppendError passes it on to the base
// class in that form.
TQXCommandExceptionKind EASANativeException::KindOfCode(int ANativeError, const String& AMessage) {
  switch (ANativeError) {
    case 100: return K::ekNoDataFound;
    case 208: case 3701: case -1041: case -929: case -771: case -268: case -265: case -141: return K::ekObjNotExists;
    case 547: return AMessage.find(u"COLUMN FOREIGN KEY") != String::npos ? K::ekFKViolated : K::ekOther;
    case 1204: case 1222: return K::ekRecordLocked;
    case 2601: case 2627: return K::ekUKViolated;
    case 18456: return K::ekUserPwdInvalid;
    case -299: return K::ekCmdAborted;
    case -154: return K::ekInvalidParams;
    case -101: case -85: return K::ekServerGone;
    default: return K::ekOther;
  }
}

// When it answers false, AName keeps its old value, so AppendError still reports the object its
// caller gave. Two adjacent quotes count as a find and give an empty name.
bool EASANativeException::ObjectName(const String& AMessage, String& AName) {
  const size_t first = AMessage.find(u'\'');
  if (first == String::npos) return false;
  const size_t second = AMessage.find(u'\'', first + 1);
  if (second == String::npos) return false;
  AName = AMessage.substr(first + 1, second - first - 1);
  return true;
}

// For the command "select * frm t" and a message ending in "near 'frm' in ...* [frm] t...", the
// cleaned text is "* frm t". It stands at 8 in the command and the token at 3 within it, so
// AOffset becomes 8 + 3 - 1 = 10. AOffset is left untouched when the answer is false.
bool EASANativeException::CommandOffset(const String& AMessage, const String& ACommandText, int& AOffset) {
  const size_t marker = AMessage.find(CSyntaxNear);
  if (marker == String::npos) return false;
  const size_t tokenStart = marker + CSyntaxNear.size();
  const size_t quote = AMessage.find(u'\'', tokenStart);
  if (quote == String::npos) return false;
  const String token = AMessage.substr(tokenStart, quote - tokenStart);
  // The message goes on with " in " and the text around the token.
  String rest = quote + 5 <= AMessage.size() ? AMessage.substr(quote + 5) : String();
  // The brackets belong to the message and not to the command, so the search in the command would
  // fail with them left in.
  rest.erase(std::remove_if(rest.begin(), rest.end(), [](char16_t c) { return c == u'[' || c == u']'; }), rest.end());
  // Only the outer dots go; dots inside the text, as in "a.b", must stay for the text to match the
  // command.
  const size_t from = rest.find_first_not_of(u'.');
  rest = from == String::npos ? String() : rest.substr(from, rest.find_last_not_of(u'.') - from + 1);
  const int restPos = rest.empty() ? 0 : Pos(rest, ACommandText);
  const int tokenPos = token.empty() ? 0 : Pos(token, rest);
  // Both places are 1-based, so adding them counts one character twice; the minus 1 takes it back.
  AOffset = restPos > 0 && tokenPos > 0 ? restPos + tokenPos - 1 : 0;
  return true;
}

TQXODBCNativeError* EASANativeException::AppendError(TODBCHandle* AHandle, int ARecNum, const String& ASQLState,
                                                     int ANativeError, const String& ADiagMessage,
                                                     const String& AResultMessage, const String& ACommandText,
                                                     const String& AObject, TQXCommandExceptionKind AKind,
                                                     int ACmdOffset, int ARowIndex) {
  // Working copies, because the kind, object and offset given by the caller are replaced only
  // where the native code or the message yields something better.
  TQXCommandExceptionKind kind = AKind;
  String object = AObject;
  int offset = ACmdOffset;
  // A kind the caller has already decided is kept, and then neither the object nor the offset is
  // looked for in the message.
  if (kind == K::ekOther) {
    kind = KindOfCode(ANativeError, ADiagMessage);
    if (kind == K::ekFKViolated || kind == K::ekUKViolated) ObjectName(ADiagMessage, object);
    // KindOfCode has no entry for -131, so the kind stays ekOther and only the offset is refined.
    if (ANativeError == -131) CommandOffset(ADiagMessage, ACommandText, offset);
  }
  return EODBCNativeException::AppendError(AHandle, ARecNum, ASQLState, ANativeError, ADiagMessage, AResultMessage,
                                           ACommandText, object, kind, offset, ARowIndex);
}

// The caller takes ownership of the returned object. Until the release the unique_ptr holds it, so
// a failure while loading does not leak it.
TObject* EASANativeException::StorageLoad(TQXStorage* AStorage) {
  auto result = std::make_unique<EASANativeException>();
  result->LoadFromStorage(AStorage);
  return result.release();
}

// Must run before such an exception is read from or written to storage, since it ties the class to
// its stored name and its load and save functions.
void QXPhysASAWrapperInitialize() {
  QXStorageManager()->RegisterClass(EASANativeException::StaticClass(), u"ASANativeException",
                                    EASANativeException::StorageLoad, QXExceptionSave);
}

// ---------------------------------------------------------------------------------------------
// TASAToolLib

TASAToolLib::TASAToolLib(TObject* AOwningObj) : TQXLibrary(u"ASA", AOwningObj) {}

// Inside a destructor this call reaches this class's own Unload, not an override further down.
TASAToolLib::~TASAToolLib() { Unload(); }

// A given name is the only candidate. Without one, eight names are offered from version 12 down to
// 5, so the newest library present is preferred.
void TASAToolLib::Load(const String& AToolLib) {
  TQXStringArray names;
  if (!AToolLib.empty())
    names.push_back(AToolLib);
  else
    for (int version = 12; version >= 5; --version) names.push_back(Format(u"libdbtool%d.so", {version}));
  TQXLibrary::Load(names, false);
}

void TASAToolLib::LoadEntries() {
  // The casts are unchecked: each pointer type must match the signature and calling convention of
  // the library's function, or the call itself goes wrong.
  FDBToolsInit = reinterpret_cast<TDBToolsInit>(GetProc(u"DBToolsInit"));
  FDBToolsFini = reinterpret_cast<TDBToolsFini>(GetProc(u"DBToolsFini"));
  FDBToolsVersion = reinterpret_cast<TDBToolsVersion>(GetProc(u"DBToolsVersion"));
  FDBBackup = reinterpret_cast<TDBBackup>(GetProc(u"DBBackup"));
  FDBValidate = reinterpret_cast<TDBValidate>(GetProc(u"DBValidate"));
  // A shared library carries no version block: the library tells its interface version.
  if (FDBToolsVersion) FVersion = static_cast<int64_t>(FDBToolsVersion()) * 100000;
}

void TASAToolLib::Unload() {
  // The entries are cleared before the base class frees the library, so none is left pointing into
  // unloaded code. A tool asked for its version afterwards sees the empty entry and answers -1.
  FDBToolsInit = nullptr;
  FDBToolsFini = nullptr;
  FDBToolsVersion = nullptr;
  FDBBackup = nullptr;
  FDBValidate = nullptr;
  FVersion = 0;
  TQXLibrary::Unload();
}

// ---------------------------------------------------------------------------------------------
// TASATool

namespace {

// The tool whose synchronous call runs on this thread.
thread_local TASATool* GRunningTool = nullptr;

}  // namespace

// Both pointers are only borrowed; the library object and the owner must outlive the tool.
TASATool::TASATool(TASAToolLib* ALib, TObject* AOwningObj) : FLib(ALib), FOwningObj(AOwningObj) {}

TASATool::~TASATool() = default;

int64_t TASATool::GetVersion() const { return FLib && FLib->FDBToolsVersion ? FLib->GetVersion() : -1; }

// 1200000000 / 100000 gives 12000. Without a library, -1 / 100000 truncates to 0, but Run never
// gets that far because Init stops first.
uint16_t TASATool::StructVersion() const { return static_cast<uint16_t>(GetVersion() / 100000); }

String TASATool::CodeText(int ACode) {
  static const char16_t* const CTexts[] = {
      u"General failure.",
      u"Invalid file format, etc.",
      u"File not found, unable to open, etc.",
      u"Out of memory.",
      u"Terminated by user.",
      u"Failed communications.",
      u"Missing required db name.",
      u"Client/server protocol mismatch.",
      u"Unable to connect to db.",
      u"Database not running.",
      u"Server not running.",
      u"Missing or bad encryption key.",
      u"Server must be upgraded to run db.",
      u"File is not a database.",
      u"Log file was missing or other log file error.",
      u"File in use.",
      u"Fatal error or assertion occurred.",
      u"Missing server license file.",
      u"Background synchronization aborted.",
      u"Access to database file denied.",
  };
  if (ACode == -1) return u"Invalid parameters on command line.";
  // The table starts at code 1, so code 11 reads entry 10, "Server not running.". The upper bound
  // follows the table's size; a new text must go at the end to keep the existing codes in place.
  if (ACode >= 1 && ACode <= static_cast<int>(std::size(CTexts))) return CTexts[ACode - 1];
  return String();
}

void TASATool::Check(int ACode) {
  if (ACode == 0) return;
  String text = CodeText(ACode);
  // The library's own message usually says more than the general text of the code, so it is added
  // on a new line.
  if (!FError.empty()) text += u"\r\n" + FError;
  // Cleared before raising, so that the Fini which Run makes after this failure does not report
  // the same text again.
  FError.clear();
  auto error = std::make_unique<EASANativeException>();
  error->SetMessage(QXExceptionLayers(ASALayers()) + u" " + text);
  error->AppendError(1, ACode, text, String(), K::ekOther, -1, -1);
  QXException(FOwningObj, std::move(error));
}

int TASATool::Call(const std::function<int()>& ACall) {
  // Remembered because a message handler may itself run another tool on this thread; when that
  // inner call ends, callbacks must reach the outer tool again.
  TASATool* previous = GRunningTool;
  GRunningTool = this;
  FHandlerError = nullptr;
  int code;
  try {
    code = ACall();
  } catch (...) {
    // Without this the pointer would go on naming this tool after the call, and perhaps after the
    // tool has been destroyed.
    GRunningTool = previous;
    throw;
  }
  GRunningTool = previous;
  // A handler's exception takes precedence over the library's code, which is then dropped.
  if (FHandlerError) {
    // Moved to a local and cleared first, so the tool does not hold on to the exception after it
    // has been raised.
    std::exception_ptr error = FHandlerError;
    FHandlerError = nullptr;
    std::rethrow_exception(error);
  }
  return code;
}

void TASATool::Init() {
  // A text left from an earlier use must not turn up in this one's errors.
  FError.clear();
  if (!FLib || !FLib->FDBToolsInit) {
    QXException(FOwningObj, ASALayers(), 1701);
    Abort();  // the error handler cleared it: the tool stops silently
  }
  FToolInfo.errorrtn = &TASATool::DoErrorCallback;
  // Goes through Call so that an error reported during initialisation already finds this tool and
  // ends up in the text Check raises.
  Check(Call([this] { return FLib->FDBToolsInit(&FToolInfo); }));
}

void TASATool::Fini() { Check(Call([this] { return FLib->FDBToolsFini(&FToolInfo); })); }

void TASATool::Run(const std::function<void()>& AWork) {
  // Stands outside the try: when initialisation fails, Fini is not called.
  Init();
  try {
    AWork();
  } catch (...) {
    // The library is finished with also after a failure; the failure is what the caller hears.
    try {
      // A second failure here is swallowed. Once the inner handler has ended, the plain throw
      // below raises the work's exception again, not the one from Fini.
      Fini();
    } catch (...) {
    }
    throw;
  }
  // Outside the try as well, so after successful work a failure of Fini reaches the caller and
  // Fini is not run twice.
  Fini();
}

int32_t TASATool::Dispatch(const char* AText, TASAToolMessageKind AKind) {
  TASATool* tool = GRunningTool;
  // The pointer is per thread, so a callback on a thread without a running Call ends here with the
  // preset answer: 1 for a confirmation, 0 for the rest.
  if (!tool) return AKind == TASAToolMessageKind::tmConfirm ? 1 : 0;
  // Nothing may unwind through the library's frames: a handler's failure waits for the call's
  // end, and the library hears "no" (0) meanwhile.
  if (tool->FHandlerError) return 0;
  try {
    return tool->DoMessage(Utf8ToString(AText ? AText : ""), AKind);
  } catch (...) {
    // Call raises this again once the library has returned. Later callbacks of the same call are
    // answered before they reach the handler, so the first exception is the one kept.
    tool->FHandlerError = std::current_exception();
    return 0;
  }
}

// The library passes only the text, so the kind has to be fixed by having one function for each.
int32_t TASATool::DoMessageCallback(const char* AText) { return Dispatch(AText, TASAToolMessageKind::tmMessage); }
int32_t TASATool::DoErrorCallback(const char* AText) { return Dispatch(AText, TASAToolMessageKind::tmError); }
int32_t TASATool::DoStatusCallback(const char* AText) { return Dispatch(AText, TASAToolMessageKind::tmStatus); }
int32_t TASATool::DoConfirmCallback(const char* AText) { return Dispatch(AText, TASAToolMessageKind::tmConfirm); }

int32_t TASATool::DoMessage(const String& AText, TASAToolMessageKind AKind) {
  // Each new error replaces the one before; Check reports just the last.
  if (AKind == TASAToolMessageKind::tmError) FError = AText;
  int32_t result = AKind == TASAToolMessageKind::tmConfirm ? 1 : 0;
  // The handler gets the preset answer by reference and need not touch it. The sender is the
  // owning object, or the tool itself when there is none.
  if (FOnMessage) FOnMessage(FOwningObj ? FOwningObj : this, AText, AKind, result);
  return result;
}

// ---------------------------------------------------------------------------------------------
// TASABackup

namespace {

using Bf = TASABackupFlag;

// The first flag byte of the layouts before version 12.
uint8_t BackupFlagByte(const TASABackupFlags& AFlags) {
  // bfServerBackup and bfProgressMessages have no bit in this byte; the version 10 layout carries
  // the first in its second flag byte.
  uint8_t bits = 0;
  if (AFlags.Contains(Bf::bfBackupDB)) bits |= static_cast<uint8_t>(C_ASABackupDatabase);
  if (AFlags.Contains(Bf::bfBackupLog)) bits |= static_cast<uint8_t>(C_ASABackupLogfile);
  if (AFlags.Contains(Bf::bfNoConfirm)) bits |= C_ASABackupNoConfirm;
  if (AFlags.Contains(Bf::bfQuiet)) bits |= C_ASABackupQuiet;
  if (AFlags.Contains(Bf::bfRenameLog)) bits |= C_ASABackupRenameLog;
  if (AFlags.Contains(Bf::bfTruncateLog)) bits |= C_ASABackupTruncateLog;
  if (AFlags.Contains(Bf::bfRenameLocalLog)) bits |= C_ASABackupRenameLocalLog;
  return bits;
}

// The flag word of version 12: the flags up to bfRenameLocalLog in bits 0 to 6, the progress
// messages in bit 8; a server-side backup has no bit there.
uint32_t BackupFlagWord(const TASABackupFlags& AFlags) {
  uint32_t bits = 0;
  // The bit number is the enum's ordinal, so the order of TASABackupFlag is part of the library's
  // interface. With bfBackupDB (0) and bfNoConfirm (2) set, the word is 1 + 4 = 5.
  for (int i = 0; i <= static_cast<int>(Bf::bfRenameLocalLog); ++i)
    if (AFlags.Contains(static_cast<Bf>(i))) bits |= 1u << i;
  if (AFlags.Contains(Bf::bfProgressMessages)) bits |= C_ASABackupProgressMessages12;
  return bits;
}

}  // namespace

void TASABackup::Backup() {
  Run([this] {
    // The texts live until the call has returned.
    const AnsiString outputDir = Utf8Encode(FOutputDir);
    const AnsiString connectParams = Utf8Encode(FConnectParams);
    const AnsiString startLine = Utf8Encode(FStartLine);
    const AnsiString hotlog = Utf8Encode(FHotlogFilename);
    const uint16_t version = StructVersion();
    // The ordinal goes to the library as it is, so the order of TASABackupCheckpointLogType must
    // not change.
    const auto chkpt = static_cast<uint8_t>(FCheckpointLogType);
    int code;
    // Tested from the newest layout down, each branch relying on the ones above having failed. A
    // library between versions 10 and 12 gets the version 10 layout.
    if (version >= C_ASAToolsVersion12) {
      // The braces zero the whole structure, so members not filled below reach the library as 0 or
      // null.
      a_backup_db_12 b{};
      b.version = version;
      b.errorrtn = &DoErrorCallback;
      b.msgrtn = &DoMessageCallback;
      b.confirmrtn = &DoConfirmCallback;
      b.statusrtn = &DoStatusCallback;
      b.output_dir = outputDir.c_str();
      b.connectparms = connectParams.c_str();
      b.hotlog_filename = hotlog.c_str();
      b.page_blocksize = FPageBlocksize;
      b.chkpt_log_type = chkpt;
      b.flags = BackupFlagWord(FFlags);
      // The structure and the texts it points to are locals; that is enough because the library
      // uses them within this synchronous call.
      code = Call([&] { return FLib->FDBBackup(&b); });
    } else if (version >= C_ASAToolsVersion10) {
      a_backup_db_10 b{};
      b.version = version;
      b.output_dir = outputDir.c_str();
      b.connectparms = connectParams.c_str();
      b.errorrtn = &DoErrorCallback;
      b.msgrtn = &DoMessageCallback;
      b.confirmrtn = &DoConfirmCallback;
      b.statusrtn = &DoStatusCallback;
      b.flags1 = BackupFlagByte(FFlags);
      // bfProgressMessages is not passed on in this layout.
      b.flags2 = FFlags.Contains(Bf::bfServerBackup) ? C_ASABackupServerBackup : 0;
      b.hotlog_filename = hotlog.c_str();
      b.chkpt_log_type = chkpt;
      b.page_blocksize = FPageBlocksize;
      code = Call([&] { return FLib->FDBBackup(&b); });
    } else {
      // The only layout that takes the start line. The checkpoint log type, the page block size
      // and the server-side and progress flags have no effect here.
      a_backup_db_9 b{};
      b.version = version;
      b.output_dir = outputDir.c_str();
      b.connectparms = connectParams.c_str();
      b.startline = startLine.c_str();
      b.errorrtn = &DoErrorCallback;
      b.msgrtn = &DoMessageCallback;
      b.confirmrtn = &DoConfirmCallback;
      b.statusrtn = &DoStatusCallback;
      b.flags1 = BackupFlagByte(FFlags);
      b.hotlog_filename = hotlog.c_str();
      code = Call([&] { return FLib->FDBBackup(&b); });
    }
    // Checked inside the work, so that a failed backup still passes through Run's Fini.
    Check(code);
  });
}

// ---------------------------------------------------------------------------------------------
// TASAValidate

TASAValidate::TASAValidate(TASAToolLib* ALib, TObject* AOwningObj)
    : TASATool(ALib, AOwningObj), FTables(std::make_unique<TStringList>()) {}

TASAValidate::~TASAValidate() = default;

void TASAValidate::Validate() {
  Run([this] {
    const AnsiString connectParams = Utf8Encode(FConnectParams);
    const AnsiString startLine = Utf8Encode(FStartLine);
    // The tables as a list of names in the list's order; freed with this scope.
    std::vector<AnsiString> names;
    // All names are collected before any address is taken, because a growing vector may move its
    // strings and leave earlier c_str pointers dangling.
    for (int i = 0; i < FTables->GetCount(); ++i) names.push_back(Utf8Encode(FTables->GetStrings(i)));
    // Created at its full size and never grown, so the next pointers between its elements stay
    // valid.
    std::vector<a_name> list(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      list[i].name = names[i].c_str();
      // With two tables, the first entry points to the second and the second ends the chain with
      // null.
      list[i].next = i + 1 < names.size() ? &list[i + 1] : nullptr;
    }
    // Without tables the library gets a null list rather than a pointer to an empty one.
    a_name* tables = list.empty() ? nullptr : list.data();
    uint8_t flags = 0;
    if (FFlags.Contains(TASAValidateFlag::vfQuiet)) flags |= C_ASAValidateQuiet;
    if (FFlags.Contains(TASAValidateFlag::vfIndex)) flags |= C_ASAValidateIndex;
    const auto type = static_cast<uint8_t>(FValidateType);
    const uint16_t version = StructVersion();
    // The layouts share their first members' meaning; each is filled on its own.
    auto fill = [&](auto& AValidate) {
      // The lambda is compiled anew for each structure type, so the same member names are written
      // at each layout's own offsets. Members that some layouts do not get, such as type and
      // startline, are set outside it.
      AValidate.version = version;
      AValidate.connectparms = connectParams.c_str();
      AValidate.tables = tables;
      AValidate.errorrtn = &DoErrorCallback;
      AValidate.msgrtn = &DoMessageCallback;
      AValidate.statusrtn = &DoStatusCallback;
      AValidate.flags = flags;
    };
    int code;
    // From the newest down, as in Backup, but version 11 has a layout of its own here.
    if (version >= C_ASAToolsVersion12) {
      a_validate_db_12 v{};
      fill(v);
      v.type = type;
      code = Call([&] { return FLib->FDBValidate(&v); });
    } else if (version >= C_ASAToolsVersion11) {
      a_validate_db_11 v{};
      fill(v);
      v.type = type;
      code = Call([&] { return FLib->FDBValidate(&v); });
    } else if (version >= C_ASAToolsVersion10) {
      a_validate_db_10 v{};
      fill(v);
      v.type = type;
      code = Call([&] { return FLib->FDBValidate(&v); });
    } else if (version >= C_ASAToolsVersion6) {
      a_validate_db_6 v{};
      fill(v);
      // Only the layouts before version 10 take the start line.
      v.startline = startLine.c_str();
      v.type = type;
      code = Call([&] { return FLib->FDBValidate(&v); });
    } else {
      // The oldest layout is given no validation type, so FValidateType has no effect with it.
      a_validate_db_5 v{};
      fill(v);
      v.startline = startLine.c_str();
      code = Call([&] { return FLib->FDBValidate(&v); });
    }
    Check(code);
  });
}

}  // namespace Quonix
