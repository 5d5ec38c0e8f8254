// Texts the Advantage wrapper reads from outside, each through its reader: any bytes are an alias
// file (ads.ini), an engine error text, a connection string to trace and the definition values a
// connection string and path are built from. Every reader ends and
// raises nothing; an alias listed or resolved comes out of the text, and a table type is trimmed
// and upper-cased; an error gets a kind, and a place inside its command text or none; a masked
// connection string keeps no secret value and every other pair as given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <vector>

#include "RtlString.h"
#include "uQXPhysADS.h"
#include "uQXStanFactory.h"
#include "uQXStanDef.h"

using namespace Quonix;

namespace {

// The alias file: its aliases, each resolved.
void ReadAliasFile(const std::string& AText) {
  TStringList aliases;
  TADSLib::ReadAliases(AText.data(), AText.size(), aliases);
  for (int i = 0; i < aliases.GetCount(); ++i) {
    String path, type;
    TADSLib::ResolveAliasText(AText.data(), AText.size(), aliases.Get(i), path, type);
    if (type != UpperCase(type) || type != Trim(type)) std::abort();
  }
  // A name the file does not hold gives nothing.
  String path = u"x", type = u"x";
  if (TADSLib::ResolveAliasText(AText.data(), AText.size(), u"\u0001missing", path, type) || !path.empty() ||
      !type.empty())
    std::abort();
}

// An engine error text, with the failing call's code in its first byte (7200 for an even one, the
// generic SQL error whose text names another code and a place), placed in itself as the command
// text in either text form.
void ReadErrorText(const std::string& AText) {
  const UNSIGNED32 code = AText.empty() || (static_cast<unsigned char>(AText[0]) & 1) == 0
                              ? AE_SQL_ERROR
                              : 5000 + static_cast<unsigned char>(AText[0]);
  const String text = Utf8ToString(AText);
  for (bool text8 : {false, true}) {
    const EADSNativeException e(code, text, [&](int APosition) { return ADSCommandTextOffset(APosition, text, text8); });
    if (e.GetErrorCount() != 1) std::abort();
    const TQXDBError& item = *e.GetErrors(0);
    if (item.GetErrorCode() != static_cast<int>(code)) std::abort();
    const int offset = item.GetCommandTextOffset();
    if (offset < -1 || offset >= static_cast<int>(text.size())) std::abort();
    using K = TQXCommandExceptionKind;
    static const K kinds[] = {K::ekOther,         K::ekInvalidParams, K::ekObjNotExists, K::ekRecordLocked, K::ekUserPwdInvalid,
                              K::ekServerGone,    K::ekUKViolated,    K::ekFKViolated,   K::ekCmdAborted};
    if (std::find(std::begin(kinds), std::end(kinds), item.GetKind()) == std::end(kinds)) std::abort();
  }
}

// The pairs of a connection string apart at ";" outside braces, as the masking reads them.
std::vector<String> ConnStrPairs(const String& AConnStr) {
  std::vector<String> result;
  size_t start = 0, i = 0;
  bool seenEq = false;
  for (; i < AConnStr.size(); ++i) {
    if (AConnStr[i] == u'=' && !seenEq) seenEq = true;
    else if (AConnStr[i] == u'{' && seenEq) {
      // Up to the "}" that is not doubled.
      size_t close = i + 1;
      while ((close = AConnStr.find(u'}', close)) != String::npos && close + 1 < AConnStr.size() &&
             AConnStr[close + 1] == u'}')
        close += 2;
      if (close == String::npos) break;
      i = close;
    } else if (AConnStr[i] == u';') {
      result.push_back(AConnStr.substr(start, i - start));
      start = i + 1;
      seenEq = false;
    }
  }
  result.push_back(AConnStr.substr(start));
  return result;
}

// A connection string as traces show it: no secret key's value is left, and the pairs of other
// keys are kept.
void ReadConnStr(const std::string& AText) {
  const String given = Utf8ToString(AText);
  const String shown = ADSMaskConnStr(given);
  const std::vector<String> before = ConnStrPairs(given), after = ConnStrPairs(shown);
  if (before.size() != after.size()) std::abort();
  for (size_t i = 0; i < before.size(); ++i) {
    const size_t eq = before[i].find(u'=');
    if (eq != String::npos && QXIsSecretKey(StringView(before[i]).substr(0, eq))) {
      if (after[i] != before[i].substr(0, eq + 1) + u"***") std::abort();
    } else if (after[i] != before[i]) {
      std::abort();
    }
  }
}


// Definition values from the text (split at zero bytes) in the connection string and path: no value
// adds a key or repeats one, and the masked trace shows no password.
void BuildConnStr(const std::string& AText) {
  static const char16_t* const CKeys[] = {u"Database", u"Server",      u"User_Name", u"Password",  u"Protocol",
                                          u"ServerTypes", u"CharacterSet", u"Compress", u"TableType", u"Locking"};
  std::vector<String> values;
  for (size_t from = 0; values.size() < std::size(CKeys) + 2;) {
    const size_t to = std::min(AText.find('\0', from), AText.size());
    values.push_back(Utf8ToString(AText.substr(from, to - from)));
    if (to >= AText.size()) break;
    from = to + 1;
  }
  values.resize(std::size(CKeys) + 2);
  IPtr<IQXStanConnectionDef> def;
  QXCreateInterface(def, true);
  for (size_t i = 0; i < std::size(CKeys); ++i) def->SetAsString(CKeys[i], values[i]);
  const String& aliasPath = values[std::size(CKeys)];
  const String& aliasType = values[std::size(CKeys) + 1];
  (void)TQXPhysADSConnection::BuildConnectionPath(def.Get(), aliasPath);
  const String connStr = TQXPhysADSConnection::BuildConnectionString(def.Get(), aliasPath, aliasType);
  static const char16_t* const CConnKeys[] = {u"ServerType", u"CommType", u"Data Source", u"User ID", u"Password",
                                              u"CharType", u"Compression", u"TableType", u"LockMode"};
  if (connStr.empty()) return;
  std::vector<String> seen;
  for (const String& pair : ConnStrPairs(connStr)) {
    const size_t eq = pair.find(u'=');
    if (eq == String::npos) std::abort();
    const String key = pair.substr(0, eq);
    if (std::find(std::begin(CConnKeys), std::end(CConnKeys), key) == std::end(CConnKeys)) std::abort();
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) std::abort();
    seen.push_back(key);
  }
  for (const String& pair : ConnStrPairs(ADSMaskConnStr(connStr)))
    if (pair.compare(0, 9, u"Password=") == 0 && pair != u"Password=***") std::abort();
}

struct TTextReader {
  const char* Name;
  void (*Read)(const std::string&);
};

const TTextReader CReaders[] = {
    {"ads.ini", ReadAliasFile},
    {"engine error", ReadErrorText},
    {"connection string", ReadConnStr},
    {"definition values", BuildConnStr},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string text(reinterpret_cast<const char*>(AData), ASize);
  for (const TTextReader& reader : CReaders) {
    try {
      reader.Read(text);
    } catch (...) {
      std::abort();  // the readers of outside text raise nothing
    }
  }
  return 0;
}
