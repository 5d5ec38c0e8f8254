// The stand-in database-tools library: the five entries of the tools interface, built once per
// interface version from this one source (QX_DBTOOL_VERSION, e.g. 12000). Each entry records the
// structure it was given, read in the layout its version member names as this library reads it,
// plays the callbacks a test asked for and answers the code a test set. The layouts come from the
// driver's own declarations; which layout a version means is decided here on its own, as a
// library of that interface would.
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbtool_standin.h"
#include "uQXPhysASACli.h"

// Plays the part of a database-tools library: DBBackup and DBValidate read the caller's structure
// in the layout picked from its version member, copy it into a TRecord and pass that to Finish,
// which plays the scripted callbacks, stores the record and answers the scripted code. DBToolsInit
// and DBToolsFini take the same path with an error callback alone. Scripts, codes and records
// share one TState behind one mutex, and the qxdbtool_ controls fill and read it. Codes and
// callbacks have to be set before the driver calls an entry, and record texts read before the next
// reset frees them.
#define QX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Quonix;

namespace {

// Signed numbers start at -1 and texts start unset, so a member the layout lacks can be told from
// one given as 0 or as an empty string. Flags is unsigned and starts at 0 instead.
struct TRecord {
  std::string Entry;
  int Version = -1;
  int Layout = -1;
  std::optional<std::string> OutputDir, ConnectParms, StartLine, Hotlog, Tables;
  long PageBlocksize = -1;
  int Chkpt = -1;
  unsigned long Flags = 0;
  int Flags2 = -1;
  long Type = -1;
  int Callbacks = 0;
  std::string Answers;
};

struct TState {
  std::mutex Lock;
  // 0 means no override, so DBToolsVersion falls back to the version the library was built for.
  int Version = 0;
  std::map<std::string, int> Results;
  std::map<std::string, std::vector<std::pair<char, std::string>>> Plays;
  // Stable addresses: records handed out point into them.
  std::deque<TRecord> Records;
};

TState& State() {
  // Built on the first call, so the state exists whichever entry or control is called first.
  static TState state;
  return state;
}

// Keeps a null pointer apart from an empty text; qxdbtool_record turns the unset form back into
// null.
std::optional<std::string> Text(const char* AText) {
  if (AText == nullptr) return std::nullopt;
  return std::string(AText);
}

struct TCallbacks {
  TASAToolCallback Error = nullptr, Message = nullptr, Confirm = nullptr, Status = nullptr;
  // One bit per callback the caller brought: error and status without the other two give 1 | 8 =
  // 9.
  int Mask() const { return (Error ? 1 : 0) | (Message ? 2 : 0) | (Confirm ? 4 : 0) | (Status ? 8 : 0); }
};

// Plays the entry's callbacks (outside the lock: a callback may come back into the library's
// controls), records their answers and answers the entry's code.
int16_t Finish(TRecord ARecord, const TCallbacks& ACallbacks) {
  TState& s = State();
  std::vector<std::pair<char, std::string>> plays;
  int code = 0;
  {
    // Copies the script and the code, then lets go of the lock before any callback runs. The mutex
    // is not recursive, so a callback asking for qxdbtool_record_count under it would block for
    // good.
    std::lock_guard lock(s.Lock);
    // Indexing adds an empty entry for a name no test has scripted, which means no callbacks and
    // code 0.
    plays = s.Plays[ARecord.Entry];
    code = s.Results[ARecord.Entry];
  }
  ARecord.Callbacks = ACallbacks.Mask();
  for (const auto& [kind, text] : plays) {
    // A kind other than 'e', 'm' or 'c' goes to the status callback.
    const TASAToolCallback callback = kind == 'e'   ? ACallbacks.Error
                                      : kind == 'm' ? ACallbacks.Message
                                      : kind == 'c' ? ACallbacks.Confirm
                                                    : ACallbacks.Status;
    // A callback the caller left null is passed over without an answer, so Answers can hold fewer
    // items than the script has plays.
    if (callback == nullptr) continue;
    ARecord.Answers += std::to_string(callback(text.c_str())) + ",";
  }
  std::lock_guard lock(s.Lock);
  // Stored only after the callbacks have run: a callback that reads the records does not find its
  // own call yet, and an entry called from inside a callback is recorded first.
  s.Records.push_back(std::move(ARecord));
  return static_cast<int16_t>(code);
}

// Two nodes named a and b give "a|b|"; a node with a null name adds a bare "|".
std::string Names(const a_name* AList) {
  std::string names;
  for (const a_name* n = AList; n != nullptr; n = n->next) names += std::string(n->name ? n->name : "") + "|";
  return names;
}

// A template because each layout is its own struct sharing these member names. The start line and
// the type stay with the caller, since they are not read for each layout, and Confirm stays null.
template <class V>
void ReadValidate(const V& AValidate, TRecord& ARecord, TCallbacks& ACallbacks) {
  ARecord.ConnectParms = Text(AValidate.connectparms);
  ARecord.Tables = AValidate.tables ? std::optional<std::string>(Names(AValidate.tables)) : std::nullopt;
  ARecord.Flags = AValidate.flags;
  ACallbacks.Error = AValidate.errorrtn;
  ACallbacks.Message = AValidate.msgrtn;
  ACallbacks.Status = AValidate.statusrtn;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The tools interface

QX_EXPORT int DBToolsVersion() {
  TState& s = State();
  std::lock_guard lock(s.Lock);
  return s.Version != 0 ? s.Version : QX_DBTOOL_VERSION;
}

QX_EXPORT int16_t DBToolsInit(a_dbtools_info* AInfo) {
  TRecord record;
  // Version and Layout keep -1 here, as no versioned structure is read; a null AInfo merely means
  // no callback.
  record.Entry = "DBToolsInit";
  TCallbacks callbacks;
  callbacks.Error = AInfo ? AInfo->errorrtn : nullptr;
  return Finish(std::move(record), callbacks);
}

QX_EXPORT int16_t DBToolsFini(a_dbtools_info* AInfo) {
  TRecord record;
  record.Entry = "DBToolsFini";
  TCallbacks callbacks;
  callbacks.Error = AInfo ? AInfo->errorrtn : nullptr;
  return Finish(std::move(record), callbacks);
}

QX_EXPORT int16_t DBBackup(const void* ABackup) {
  TRecord record;
  record.Entry = "DBBackup";
  TCallbacks callbacks;
  // The version is read before the layout is known, so it has to be the first member in each of
  // them.
  const uint16_t version = *static_cast<const uint16_t*>(ABackup);
  record.Version = version;
  // The tests run from the highest version down: 12000 takes the first branch, 11000 falls to the
  // layout of 10, and 9002 to the last.
  if (version >= 12000) {
    const auto& b = *static_cast<const a_backup_db_12*>(ABackup);
    record.Layout = 12;
    callbacks = {b.errorrtn, b.msgrtn, b.confirmrtn, b.statusrtn};
    record.OutputDir = Text(b.output_dir);
    record.ConnectParms = Text(b.connectparms);
    record.Hotlog = Text(b.hotlog_filename);
    record.PageBlocksize = b.page_blocksize;
    record.Chkpt = b.chkpt_log_type;
    // This layout has a single flag word, so Flags2 keeps its -1.
    record.Flags = b.flags;
  } else if (version >= 10000) {
    const auto& b = *static_cast<const a_backup_db_10*>(ABackup);
    record.Layout = 10;
    callbacks = {b.errorrtn, b.msgrtn, b.confirmrtn, b.statusrtn};
    record.OutputDir = Text(b.output_dir);
    record.ConnectParms = Text(b.connectparms);
    record.Flags = b.flags1;
    record.Flags2 = b.flags2;
    record.Hotlog = Text(b.hotlog_filename);
    record.Chkpt = b.chkpt_log_type;
    record.PageBlocksize = b.page_blocksize;
  } else {
    const auto& b = *static_cast<const a_backup_db_9*>(ABackup);
    record.Layout = 9;
    callbacks = {b.errorrtn, b.msgrtn, b.confirmrtn, b.statusrtn};
    record.OutputDir = Text(b.output_dir);
    record.ConnectParms = Text(b.connectparms);
    // The start line is read in this layout alone; block size, checkpoint type and second flag
    // byte keep -1.
    record.StartLine = Text(b.startline);
    record.Flags = b.flags1;
    record.Hotlog = Text(b.hotlog_filename);
  }
  return Finish(std::move(record), callbacks);
}

QX_EXPORT int16_t DBValidate(const void* AValidate) {
  TRecord record;
  record.Entry = "DBValidate";
  TCallbacks callbacks;
  const uint16_t version = *static_cast<const uint16_t*>(AValidate);
  record.Version = version;
  // Validation has more layout steps than backup: 11000 has its own here, 9002 reads as 6 and 5500
  // as 5.
  if (version >= 12000) {
    const auto& v = *static_cast<const a_validate_db_12*>(AValidate);
    record.Layout = 12;
    ReadValidate(v, record, callbacks);
    record.Type = v.type;
  } else if (version >= 11000) {
    const auto& v = *static_cast<const a_validate_db_11*>(AValidate);
    record.Layout = 11;
    ReadValidate(v, record, callbacks);
    record.Type = v.type;
  } else if (version >= 10000) {
    const auto& v = *static_cast<const a_validate_db_10*>(AValidate);
    record.Layout = 10;
    ReadValidate(v, record, callbacks);
    record.Type = v.type;
  } else if (version >= 6000) {
    const auto& v = *static_cast<const a_validate_db_6*>(AValidate);
    record.Layout = 6;
    ReadValidate(v, record, callbacks);
    record.StartLine = Text(v.startline);
    record.Type = v.type;
  } else {
    const auto& v = *static_cast<const a_validate_db_5*>(AValidate);
    record.Layout = 5;
    ReadValidate(v, record, callbacks);
    // No type is read from this layout, so Type stays -1.
    record.StartLine = Text(v.startline);
  }
  return Finish(std::move(record), callbacks);
}

// ---------------------------------------------------------------------------------------------
// Controls

QX_EXPORT void qxdbtool_reset(void) {
  TState& s = State();
  std::lock_guard lock(s.Lock);
  s.Version = 0;
  s.Results.clear();
  s.Plays.clear();
  // Frees the strings that earlier qxdbtool_record answers point into.
  s.Records.clear();
}

QX_EXPORT void qxdbtool_set_version(int version) {
  TState& s = State();
  std::lock_guard lock(s.Lock);
  s.Version = version;
}

QX_EXPORT void qxdbtool_set_result(const char* entry, int code) {
  TState& s = State();
  std::lock_guard lock(s.Lock);
  s.Results[entry ? entry : ""] = code;
}

QX_EXPORT void qxdbtool_play(const char* entry, char kind, const char* text) {
  TState& s = State();
  std::lock_guard lock(s.Lock);
  s.Plays[entry ? entry : ""].emplace_back(kind, text ? text : "");
}

QX_EXPORT int qxdbtool_record_count(void) {
  TState& s = State();
  std::lock_guard lock(s.Lock);
  return static_cast<int>(s.Records.size());
}

QX_EXPORT int qxdbtool_record(int index, QXDbtoolRecord* record) {
  TState& s = State();
  std::lock_guard lock(s.Lock);
  // On -1 the caller's structure is left untouched.
  if (index < 0 || index >= static_cast<int>(s.Records.size()) || record == nullptr) return -1;
  const TRecord& r = s.Records[static_cast<size_t>(index)];
  // Takes the optional by reference, so the pointer leads into the stored record; by value it
  // would point into a copy gone on return.
  auto text = [](const std::optional<std::string>& AText) { return AText ? AText->c_str() : nullptr; };
  *record = QXDbtoolRecord{r.Entry.c_str(), r.Version,        r.Layout,          text(r.OutputDir),
                           text(r.ConnectParms), text(r.StartLine), text(r.Hotlog), r.PageBlocksize,
                           r.Chkpt,         r.Flags,          r.Flags2,          r.Type,
                           text(r.Tables),  r.Callbacks,      r.Answers.c_str()};
  return 0;
}
