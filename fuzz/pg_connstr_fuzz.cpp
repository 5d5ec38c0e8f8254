// Random definitions through the PostgreSQL connection-string builder, the string read back by
// the client library's own parser: every keyword reaches the client once per entry with its value
// as written, and nothing is added. A PGAdvanced entry whose keyword is no plain word is refused
// (1508), and so is a NUL in any value (1509), and only such entries and values are.
//
// Input: lines. "a<k><q><value>" adds a PGAdvanced entry: <k> picks a client keyword (or, from 200
// on, the keyword is the value's text up to its first "="), bit 0 of <q> writes the value in the
// client's quotes, bit 1 puts blanks around "=". "s<value>", "d", "u", "w", "t" set Server,
// Database, User_Name, Password, LoginTimeout; "p<byte>" sets Port to the byte's number.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "RtlString.h"
#include "uQXPhysPG.h"
#include "uQXPhysPGWrapper.h"
#include "uQXStanError.h"

using namespace Quonix;

namespace {

// Keywords the client knows; none of them reads a file or the environment while parsing.
const char* const CKeywords[] = {"application_name", "options", "sslmode", "host", "hostaddr", "port",
                                 "dbname", "user", "password", "connect_timeout", "keepalives",
                                 "target_session_attrs", "sslrootcert", "client_encoding"};

TPgLib& Lib() {
  static TPgLib* lib = [] {
    auto* l = new TPgLib(nullptr);
    l->Load(String(), String());
    return l;
  }();
  return *lib;
}

// The keywords and values the client reads, or false when it refuses the string.
bool ClientReads(const std::string& AConnInfo, std::vector<std::pair<std::string, std::string>>& ARead) {
  static const auto parse = reinterpret_cast<decltype(&PQconninfoParse)>(Lib().GetProc(u"PQconninfoParse"));
  static const auto release = reinterpret_cast<decltype(&PQconninfoFree)>(Lib().GetProc(u"PQconninfoFree"));
  char* message = nullptr;
  PQconninfoOption* options = parse(AConnInfo.c_str(), &message);
  if (!options) {
    Lib().FPQfreemem(message);
    return false;
  }
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (o->val) ARead.emplace_back(o->keyword, o->val);
  release(options);
  return true;
}

bool PlainWord(const std::string& AText) {
  if (AText.empty()) return false;
  for (char c : AText)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// The client's quoting: in single quotes, backslash and quote escaped by a backslash.
std::string Quoted(const std::string& AValue) {
  std::string result = "'";
  for (char c : AValue) {
    if (c == '\\' || c == '\'') result += '\\';
    result += c;
  }
  return result + "'";
}

// Four dotted numbers below 256 go as hostaddr.
bool DottedQuad(const std::string& AText) {
  int parts = 0;
  size_t at = 0;
  for (;;) {
    const size_t dot = AText.find('.', at);
    const std::string part = AText.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(part) > 255)
      return false;
    ++parts;
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return parts == 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  for (size_t at = 0; at <= input.size();) {
    const size_t end = input.find('\n', at);
    lines.push_back(input.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (lines.size() > 32) return 0;
  // The definition's own syntax: "$(...)" references expand, and the list rule gives ";", quotes
  // and braces their meaning; the builder gets what the definition holds.
  if (input.find('$') != std::string::npos) return 0;

  IPtr<IQXStanConnectionDef> def;
  QXCreateInterface(def, true);
  std::string advanced;
  // What the client must read: keyword and value, in the order written (a later one wins).
  std::vector<std::pair<std::string, std::string>> expected;
  // A plain keyword of the fuzzer's own the client may not know: it refuses the string then.
  bool badKeyword = false, unknownKeyword = false, nul = false;
  std::map<char, std::string> params;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (line[0] == 'a' && line.size() >= 3) {
      std::string value = line.substr(3);
      if (value.find_first_of(";\"{}") != std::string::npos) continue;
      // Invalid UTF-8 reads as replacement characters: the value is what the text holds.
      value = Utf8Encode(Utf8ToString(value));
      const uint8_t pick = static_cast<uint8_t>(line[1]), form = static_cast<uint8_t>(line[2]);
      std::string keyword;
      if (pick >= 200) {
        const size_t eq = value.find('=');
        if (eq == std::string::npos) continue;
        keyword = value.substr(0, eq);
        value = value.substr(eq + 1);
      } else {
        keyword = CKeywords[pick % std::size(CKeywords)];
      }
      const std::string trimmed = Utf8Encode(Trim(Utf8ToString(value)));
      // Written bare, a value that starts with a quote is a quoted one; bare values lose their
      // outer blanks.
      const bool quoted = (form & 1) || (!trimmed.empty() && trimmed[0] == '\'');
      if (!quoted) value = trimmed;
      std::string entry = keyword + ((form & 2) ? " = " : "=") + (quoted ? Quoted(value) : value);
      keyword = Utf8Encode(Trim(Utf8ToString(keyword)));
      if (!PlainWord(keyword)) badKeyword = true;
      if (pick >= 200) unknownKeyword = true;
      advanced += (advanced.empty() ? "" : ";") + entry;
      expected.emplace_back(keyword, value);
    } else if (std::string("sduwtp").find(line[0]) != std::string::npos) {
      params[line[0]] = line[0] == 'p' ? std::to_string(line.size() > 1 ? static_cast<uint8_t>(line[1]) + 1 : 1)
                                       : Utf8Encode(Utf8ToString(line.substr(1)));
    }
  }
  if (!advanced.empty()) {
    def->SetAsString(u"PGAdvanced", Utf8ToString(advanced));
    if (def->GetAsString(u"PGAdvanced").find(u'\0') != String::npos) nul = true;
  }
  const std::pair<char, const char16_t*> names[] = {{'s', u"Server"},    {'p', u"Port"},     {'d', u"Database"},
                                                    {'u', u"User_Name"}, {'w', u"Password"}, {'t', u"LoginTimeout"}};
  for (const auto& [letter, name] : names) {
    if (!params.count(letter)) continue;
    def->SetAsString(name, Utf8ToString(params[letter]));
    // What the definition holds; blank values count as none.
    if (!def->HasValue(name)) continue;
    const std::string held = Utf8Encode(def->GetAsString(name));
    if (held.find('\0') != std::string::npos) nul = true;
    const std::string keyword = letter == 's'   ? (DottedQuad(held) ? "hostaddr" : "host")
                                : letter == 'p' ? "port"
                                : letter == 'd' ? "dbname"
                                : letter == 'u' ? "user"
                                : letter == 'w' ? "password"
                                                : "connect_timeout";
    expected.emplace_back(keyword, held);
  }

  String built;
  try {
    built = QXPgBuildConnectString(def.Get());
  } catch (const EQXException& e) {
    if (e.GetQXCode() == 1508 && badKeyword) return 0;
    if (e.GetQXCode() == 1509 && nul) return 0;
    __builtin_trap();
  }
  if (badKeyword || nul) __builtin_trap();

  std::vector<std::pair<std::string, std::string>> read;
  if (!ClientReads(Utf8Encode(built), read)) {
    if (unknownKeyword) return 0;
    __builtin_trap();
  }
  // Each keyword once, with the last value written for it.
  std::map<std::string, std::string> want;
  for (const auto& [keyword, value] : expected) want[keyword] = value;
  const std::map<std::string, std::string> got(read.begin(), read.end());
  if (got != want || got.size() != read.size()) __builtin_trap();
  return 0;
}
