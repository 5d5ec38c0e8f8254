// Server messages, query notifications and SET NOCOUNT (the count status of statement attribute
// 1231). A MESSAGE ... TO CLIENT statement calls the message
// callbacks (attribute 1904) of its connection, or with FOR ALL of every connection of the data
// file that registered one. A query run with the query-notification attributes subscribes (the
// same tables, message and service once) when it names every table it reads with its owner: a change of a table it read, by any connection of the
// source, queues "<qn:Message>text</qn:Message>" for its service's queue, once. WAITFOR (RECEIVE ... FROM queue) blocks until the queue holds a
// message, its time-out passes or SQLCancel ends it. The queues' own statements (CREATE and DROP of
// queues and services) are kept as names only; a script of them (IF ... CREATE ...) is read for
// those statements outside its string literals, and a CREATE TABLE in it makes the table when
// missing (the server's own clauses CLUSTERED and NONCLUSTERED left out).
#include <chrono>
#include <regex>
#include <thread>

#include "odbc_standin_driver.h"

namespace QXStandin {

namespace {

const std::regex& MessageStatement() {
  static const std::regex re(R"(^\s*MESSAGE\s+'((?:[^']|'')*)'(?:\s+TYPE\s+(\w+))?\s+TO\s+CLIENT(\s+FOR\s+ALL)?\s*;?\s*$)",
                             std::regex::icase);
  return re;
}

// A name: bracket-quoted ("]" doubled inside) or plain, with an optional owner before it.
const char* const CName = R"((?:(?:\[(?:[^\]]|\]\])+\]|\w+)\.)?(\[(?:[^\]]|\]\])+\]|\w+))";

const std::regex& WaitStatement() {
  static const std::regex re(std::string(R"(^\s*WAITFOR\s*\(\s*RECEIVE\s+(.+?)\s+FROM\s+)") + CName +
                                 R"(\s*\)\s*(?:,\s*TIMEOUT\s+(\d+))?\s*;?\s*$)",
                             std::regex::icase);
  return re;
}

const std::regex& BrokerStatement() {
  static const std::regex re(std::string(R"(\b(CREATE|DROP)\s+(QUEUE|SERVICE)\s+)") + CName +
                                 R"((?:\s+ON\s+QUEUE\s+)" + CName + ")?",
                             std::regex::icase);
  return re;
}

// The text with the insides of its string literals blanked, so statements are looked for only
// where they are (a name in a literal is no statement); positions stay. Bracket-quoted names
// ("]" doubled inside) are passed over whole, quotes and all.
std::string WithoutLiterals(std::string AText) {
  bool inside = false;
  for (size_t i = 0; i < AText.size(); ++i) {
    if (!inside && AText[i] == '[') {
      for (++i; i < AText.size(); ++i) {
        if (AText[i] != ']') continue;
        if (i + 1 < AText.size() && AText[i + 1] == ']') ++i;  // a doubled "]"
        else break;
      }
    } else if (AText[i] == '\'') {
      if (inside && i + 1 < AText.size() && AText[i + 1] == '\'') {
        AText[i] = AText[i + 1] = ' ';
        ++i;
        continue;
      }
      inside = !inside;
    } else if (inside) {
      AText[i] = ' ';
    }
  }
  return AText;
}

const std::regex& CreateTableStatement() {
  static const std::regex re(std::string(R"(\bCREATE\s+TABLE\s+)") + CName + R"(\s*\()", std::regex::icase);
  return re;
}

// The CREATE TABLE statements of a script, made where missing; false when the engine refused one.
bool CreateTables(TStmt* AStmt, const std::string& AText, const std::string& AMasked) {
  for (std::sregex_iterator it(AMasked.begin(), AMasked.end(), CreateTableStatement()), end; it != end; ++it) {
    const size_t open = static_cast<size_t>(it->position(0) + it->length(0)) - 1;
    size_t close = open;
    for (int depth = 0; close < AMasked.size(); ++close) {
      if (AMasked[close] == '(') ++depth;
      if (AMasked[close] == ')' && --depth == 0) break;
    }
    if (close >= AMasked.size()) return false;
    static const std::regex clustered(R"(\b(NON)?CLUSTERED\b)", std::regex::icase);
    const std::string columns = std::regex_replace(AText.substr(open, close - open + 1), clustered, "");
    const std::string sql = "CREATE TABLE IF NOT EXISTS " + (*it)[1].str() + " " + columns;
    if (sqlite3_exec(AStmt->FDbc->FDb, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  }
  return true;
}

std::string Unquote(const std::string& AName) {
  if (AName.size() < 2 || AName.front() != '[') return Upper(AName);
  std::string out;
  for (size_t i = 1; i + 1 < AName.size(); ++i) {
    out += AName[i];
    if (AName[i] == ']') ++i;
  }
  return Upper(out);
}

std::string QueueOf(const TSource& ASource, const std::string& AService) {
  auto it = ASource.FServices.find(Upper(AService));
  return it == ASource.FServices.end() ? Upper(AService) : it->second;
}

// The message type words and the codes the callback gets for them.
SQLINTEGER CodeOf(const std::string& AType) {
  const std::string t = Upper(AType);
  return t == "WARNING" ? 1 : t == "ACTION" ? 2 : t == "STATUS" ? 3 : 0;
}

std::optional<SQLRETURN> Receive(TStmt* AStmt, const std::smatch& AMatch) {
  TRegistry& r = Registry();
  TSource* source = AStmt->FDbc->FSource;
  const std::string queue = Unquote(AMatch[2]);
  const bool timed = AMatch[3].matched;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timed ? std::stoll(AMatch[3]) : 0);
  TResult result;
  result.FColumns = *DescribeNative(AStmt->FText);
  {
    std::unique_lock lock(r.FLock);
    AStmt->FRunning = AStmt->FDbc->FDb;  // SQLCancel ends the wait
    auto& messages = source->FQueues[queue];
    auto ready = [&] { return !messages.empty() || AStmt->FCancelled; };
    if (timed)
      r.FChanged.wait_until(lock, until, ready);
    else
      r.FChanged.wait(lock, ready);
    for (const std::string& m : messages) {
      TCell cell;
      cell.FKind = SQLITE_TEXT;
      cell.FText = m;
      result.FRows.push_back({cell});
    }
    if (!AStmt->FCancelled) messages.clear();
  }
  {
    std::lock_guard lock(AStmt->FCancelLock);
    AStmt->FRunning = nullptr;
  }
  if (AStmt->FCancelled) return AStmt->Error("HY008", "Operation canceled");
  AStmt->FResults.push_back(std::move(result));
  AStmt->FOpen = true;
  return SQL_SUCCESS;
}

}  // namespace

std::optional<std::vector<TColumn>> DescribeNative(const std::string& AText) {
  if (std::regex_search(AText, WaitStatement())) {
    TColumn c;
    c.FName = "message_body";
    c.FSqlType = SQL_WLONGVARCHAR;
    c.FSize = 1073741823;
    c.FTypeName = "varbinary";
    return std::vector<TColumn>{c};
  }
  static const std::regex noCount(R"(^\s*SET\s+NOCOUNT\s+(ON|OFF)\s*;?\s*$)", std::regex::icase);
  if (std::regex_search(AText, MessageStatement()) || std::regex_search(WithoutLiterals(AText), BrokerStatement()) ||
      std::regex_match(AText, noCount))
    return std::vector<TColumn>();
  return std::nullopt;
}

std::optional<SQLRETURN> RunNative(TStmt* AStmt) {
  const std::string& text = AStmt->FText;
  std::smatch m;
  static const std::regex noCount(R"(^\s*SET\s+NOCOUNT\s+(ON|OFF)\s*;?\s*$)", std::regex::icase);
  if (std::regex_match(text, m, noCount)) {
    AStmt->FDbc->FNoCount = Upper(m[1]) == "ON";
    AStmt->FResults.emplace_back();
    AStmt->FResults.back().FRowCount = -1;
    return SQL_SUCCESS;
  }
  if (std::regex_search(text, m, MessageStatement())) {
    std::string body;
    const std::string quoted = m[1];
    for (size_t i = 0; i < quoted.size(); ++i) {
      body += quoted[i];
      if (quoted[i] == '\'') ++i;
    }
    SendMessage(AStmt->FDbc->FSource, m[3].matched ? nullptr : AStmt->FDbc, CodeOf(m[2]), body);
    AStmt->FResults.emplace_back();
    return SQL_SUCCESS;
  }
  if (std::regex_search(text, m, WaitStatement())) return Receive(AStmt, m);
  const std::string masked = WithoutLiterals(text);
  if (std::regex_search(masked, BrokerStatement())) {
    if (!CreateTables(AStmt, text, masked))
      return AStmt->Error("42000", sqlite3_errmsg(AStmt->FDbc->FDb), sqlite3_errcode(AStmt->FDbc->FDb));
    TRegistry& r = Registry();
    std::lock_guard lock(r.FLock);
    TSource* source = AStmt->FDbc->FSource;
    for (std::sregex_iterator it(masked.begin(), masked.end(), BrokerStatement()), end; it != end; ++it) {
      const std::smatch& b = *it;
      const bool create = Upper(b[1]) == "CREATE";
      const bool queue = Upper(b[2]) == "QUEUE";
      const std::string name = Unquote(b[3]);
      if (queue && create) source->FQueues[name];
      else if (queue) source->FQueues.erase(name);
      else if (create) source->FServices[name] = b[4].matched ? Unquote(b[4]) : name;
      else source->FServices.erase(name);
    }
    AStmt->FResults.emplace_back();
    AStmt->FResults.back().FRowCount = 0;
    return SQL_SUCCESS;
  }
  return std::nullopt;
}

// Whether the text names the table with its owner ("owner.table", either part bracket-quoted).
bool NamedWithOwner(const std::string& AText, const std::string& ATable) {
  static const std::regex name(CName);
  const std::string masked = WithoutLiterals(AText);
  for (std::sregex_iterator it(masked.begin(), masked.end(), name), end; it != end; ++it) {
    const std::string whole = (*it)[0];
    if (Unquote((*it)[1]) == Upper(ATable) && whole.size() > (*it)[1].length()) return true;
  }
  return false;
}

void Subscribe(TStmt* AStmt, const std::vector<std::string>& ATables) {
  auto options = AStmt->FAttrs.find(1235);
  if (options == AStmt->FAttrs.end() || options->second.FKind != TAttrValue::Text) return;
  // As the server: a query naming a table without its owner is never notified.
  for (const std::string& t : ATables)
    if (!NamedWithOwner(AStmt->FText, t)) return;
  std::smatch m;
  static const std::regex service(R"((?:^|;)\s*SERVICE\s*=\s*([^;]+))", std::regex::icase);
  if (!std::regex_search(options->second.FText, m, service)) return;
  TSubscription s;
  s.FService = Upper(m[1]);
  auto message = AStmt->FAttrs.find(1234);
  if (message != AStmt->FAttrs.end()) s.FMessage = message->second.FText;
  for (const std::string& t : ATables) s.FTables.push_back(Upper(t));
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  // The same query subscribed again for the same message and service is the one subscription.
  auto& subs = AStmt->FDbc->FSource->FSubscriptions;
  for (const TSubscription& known : subs)
    if (known.FService == s.FService && known.FMessage == s.FMessage && known.FTables == s.FTables) return;
  subs.push_back(std::move(s));
}

void TableChanged(TSource* ASource, const std::string& ATable) {
  TRegistry& r = Registry();
  {
    std::lock_guard lock(r.FLock);
    const std::string table = Upper(ATable);
    auto& subs = ASource->FSubscriptions;
    for (auto it = subs.begin(); it != subs.end();) {
      if (std::find(it->FTables.begin(), it->FTables.end(), table) == it->FTables.end()) {
        ++it;
        continue;
      }
      ASource->FQueues[QueueOf(*ASource, it->FService)].push_back("<qn:Message>" + it->FMessage + "</qn:Message>");
      it = subs.erase(it);  // a notification fires once
    }
  }
  r.FChanged.notify_all();
}

void SendMessage(TSource* ASource, TDbc* AOnly, SQLINTEGER ACode, const std::string& AText) {
  std::vector<std::pair<TMessageCallback, bool>> targets;
  {
    TRegistry& r = Registry();
    std::lock_guard lock(r.FLock);
    for (TDbc* dbc : ASource->FConnections)
      if (dbc->FCallback != nullptr && (AOnly == nullptr || dbc == AOnly))
        targets.emplace_back(dbc->FCallback, dbc->Switch(CForeignThreadCallbacks));
  }
  const std::u16string wide = Utf8ToUtf16(AText);
  const auto* text = reinterpret_cast<const SQLWCHAR*>(wide.c_str());
  const auto length = static_cast<SQLINTEGER>(wide.size());
  for (const auto& [callback, foreign] : targets) {
    if (foreign)  // the bad habit: the call comes from a thread of the driver's own
      std::thread([&, callback = callback] { callback(ACode, length, text); }).join();
    else
      callback(ACode, length, text);
  }
}

}  // namespace QXStandin

using namespace QXStandin;

namespace {
TSource* SourceNamed(const char* AFile) {
  auto& sources = Registry().FSources;
  auto it = AFile == nullptr ? sources.end() : sources.find(AFile);
  return it == sources.end() ? nullptr : it->second.get();
}
}  // namespace

extern "C" {

QX_EXPORT int qxodbc_send_message(const char* database, int code, const char* text) {
  TSource* source;
  {
    std::lock_guard lock(Registry().FLock);
    source = SourceNamed(database);
  }
  if (source == nullptr) return -1;
  SendMessage(source, nullptr, code, text == nullptr ? "" : text);
  return 0;
}

QX_EXPORT int qxodbc_notify(const char* database, const char* service, const char* text) {
  TRegistry& r = Registry();
  {
    std::lock_guard lock(r.FLock);
    TSource* source = SourceNamed(database);
    if (source == nullptr || service == nullptr) return -1;
    source->FQueues[QueueOf(*source, service)].push_back(std::string("<qn:Message>") + (text ? text : "") +
                                                        "</qn:Message>");
  }
  r.FChanged.notify_all();
  return 0;
}

QX_EXPORT int qxodbc_subscriptions(const char* database) {
  std::lock_guard lock(Registry().FLock);
  TSource* source = SourceNamed(database);
  return source == nullptr ? 0 : static_cast<int>(source->FSubscriptions.size());
}

QX_EXPORT int qxodbc_queue_length(const char* database, const char* queue) {
  std::lock_guard lock(Registry().FLock);
  TSource* source = SourceNamed(database);
  if (source == nullptr || queue == nullptr) return -1;
  auto it = source->FQueues.find(Unquote(queue));
  return it == source->FQueues.end() ? -1 : static_cast<int>(it->second.size());
}

}  // extern "C"
