// Random definitions, keyword maps and Database texts through the ODBC connection-string builder,
// and the string read back through the same map: every parameter the map writes reads back
// unchanged, no keyword appears that the map did not write, a value under a raw keyword ("*")
// that cannot be written unbraced is refused (256), and so is a value holding ";" before "="
// (1208), and only such values are. The definition reader takes a lone "{" inside braces as
// nesting where the ODBC rule takes it as itself: strings with one are only checked for refusals.
//
// Input: lines. The first line names the ODBC driver. Then lines "m<entry>" add a map entry,
// "p<name>=<value>" a parameter, "d<text>" the Database text. Map entries are made of the bytes
// after "m": their first byte picks the form (renamed, plain, dropped, renamed raw) and the
// second the names, so that names and keywords never collide. A line "M<byte>" takes instead the
// keyword map of a driver on the bridge (the byte picks an entry of DriverMaps[]); parameter
// lines then name that map's parameters.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "RtlString.h"
#include "uQXPhysASA.h"
#include "uQXPhysDB2.h"
#include "uQXPhysMSAcc.h"
#include "uQXPhysMSSQL.h"
#include "uQXPhysODBCBase.h"
#include "uQXStanError.h"

using namespace Quonix;

namespace {

// Parameters are "p0".."p7", keywords of renamed entries "K0".."K7", plain entries "Q0".."Q3"
// (a plain entry's parameter is its keyword), dropped keywords "D0".."D3".
String Indexed(const char16_t* APrefix, int AIndex) { return String(APrefix) + IntToStr(AIndex); }

struct TMapEntry {
  String FParam;    // empty for a dropped keyword
  String FKeyword;  // without "*"
  bool FRaw = false;
};

// A value a driver that cuts at every ";" would read a keyword in.
bool HoldsKeyword(const String& AValue) {
  const size_t semicolon = AValue.find(u';');
  return semicolon != String::npos && AValue.find(u'=', semicolon) != String::npos;
}

// What BuildString writes a value as unbraced: no delimiter, quote or brace, no outer blank.
bool RawSafe(const String& AValue) {
  if (!AValue.empty() && (AValue.front() <= u' ' || AValue.back() <= u' ')) return false;
  for (char16_t c : AValue)
    if (c == u';' || c == u'"' || c == u'{' || c == u'}') return false;
  return true;
}

IPtr<IQXStanConnectionDef> NewDef() {
  IPtr<IQXStanConnectionDef> def;
  QXCreateInterface(def);
  return def;
}

// The keyword map a driver class fills, from a driver of the manager's that is never listed nor
// loaded.
template <class D>
std::vector<String> DriverMap() {
  IPtr<IQXStanDefinition> def;
  QXCreateInterface(def);
  def->SetName(D::GetBaseDriverID());
  IPtr<IQXPhysManager> manager = QXPhysManager();
  IPtr<D> driver(new D(static_cast<TQXPhysManager*>(manager.Get()), def.Get()));
  TStrings* keywords = driver->GetKeywords();
  std::vector<String> entries;
  for (int i = 0; i < keywords->GetCount(); ++i) entries.push_back(keywords->GetStrings(i));
  return entries;
}

// A map entry as the map holds it: "param=KEYWORD", "KEYWORD", "=KEYWORD", "*" for raw.
TMapEntry ParsedEntry(const String& AEntry) {
  TMapEntry e;
  const size_t eq = AEntry.find(u'=');
  e.FKeyword = eq == String::npos ? AEntry : AEntry.substr(eq + 1);
  e.FParam = eq == String::npos ? AEntry : AEntry.substr(0, eq);
  e.FRaw = !e.FKeyword.empty() && e.FKeyword.back() == u'*';
  if (e.FRaw) e.FKeyword.pop_back();
  return e;
}

// The maps of the drivers on the bridge, each in a block headed by the driver's name.
const std::vector<std::vector<String>>& DriverMaps() {
  static const std::vector<std::vector<String>> maps = {
      // Access
      DriverMap<TQXPhysMSAccessDriver>(),
      // DB2
      DriverMap<TQXPhysDB2Driver>(),
      // SQL Anywhere
      DriverMap<TQXPhysASADriver>(),
      // SQL Server
      DriverMap<TQXPhysMSSQLDriver>(),
  };
  return maps;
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
  if (lines.empty() || lines.size() > 64) return 0;
  // "$(...)" references expand; the round trip is about the text as written.
  if (input.find('$') != std::string::npos) return 0;
  // Connection strings are C strings.
  if (input.find('\0') != std::string::npos) return 0;

  const String driver = Utf8ToString(lines[0]);
  std::vector<TMapEntry> entries;
  std::set<String> usedParams, usedKeywords;
  IPtr<IQXStanConnectionDef> def = NewDef();
  String database;
  // A driver's own map, when a line picks one: its entries and parameter names.
  const std::vector<String>* driverMap = nullptr;
  for (size_t i = 1; i < lines.size(); ++i)
    if (const std::string& line = lines[i]; line.size() >= 2 && line[0] == 'M') driverMap = &DriverMaps()[static_cast<uint8_t>(line[1]) % DriverMaps().size()];
  std::vector<String> driverParams;
  if (driverMap)
    for (const String& entry : *driverMap) {
      const TMapEntry e = ParsedEntry(entry);
      entries.push_back(e);
      if (!e.FParam.empty()) driverParams.push_back(e.FParam);
    }
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    if (driverMap && line[0] == 'p' && line.size() >= 2) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      def->SetAsString(driverParams[static_cast<uint8_t>(line[1]) % driverParams.size()],
                       Utf8ToString(line.substr(eq + 1)));
    } else if (driverMap) {
      if (line[0] == 'd') database = Utf8ToString(line.substr(1));
    } else if (line[0] == 'm' && line.size() >= 3) {
      const int form = static_cast<uint8_t>(line[1]) % 4;
      const int index = static_cast<uint8_t>(line[2]) % 8;
      TMapEntry e;
      if (form == 1) {
        e.FParam = e.FKeyword = Indexed(u"Q", index % 4);
      } else if (form == 2) {
        e.FKeyword = Indexed(u"D", index % 4);
      } else {
        e.FParam = Indexed(u"p", index);
        e.FKeyword = Indexed(u"K", index);
        e.FRaw = form == 3;
      }
      // One entry per parameter and per keyword, so that what is written reads back one way.
      if ((!e.FParam.empty() && !usedParams.insert(e.FParam).second) || !usedKeywords.insert(e.FKeyword).second)
        continue;
      entries.push_back(e);
    } else if (line[0] == 'p' && line.size() >= 2) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const int index = static_cast<uint8_t>(line[1]) % 12;
      // Twelve names: the map's parameters and some it does not know.
      const String name = index < 8 ? Indexed(u"p", index) : Indexed(u"Q", index - 8);
      def->SetAsString(name, Utf8ToString(line.substr(eq + 1)));
    } else if (line[0] == 'd') {
      database = Utf8ToString(line.substr(1));
    }
  }
  if (!database.empty()) def->SetAsString(u"Database", database);
  // An empty list is no map at all (every parameter under its own name); every driver has one.
  if (entries.empty()) return 0;

  TStringList map;
  for (const TMapEntry& e : entries)
    // A raw entry keeps its renamed form even under its own name ("DatabaseFile=DatabaseFile*").
    map.Add(e.FParam.empty()                       ? u"=" + e.FKeyword
            : e.FParam == e.FKeyword && !e.FRaw ? e.FKeyword
                                                   : e.FParam + u"=" + e.FKeyword + (e.FRaw ? u"*" : u""));

  const bool merged = Trim(def->GetExpandedDatabase()).find(u'=') != String::npos;
  bool hostile = HoldsKeyword(driver), brace = false;
  for (int i = 0; i < def->GetParams()->GetCount(); ++i) {
    const String value = def->GetParams()->GetValueFromIndex(i);
    brace = brace || value.find(u'{') != String::npos;
    if (!(merged && SameText(def->GetParams()->GetNames(i), u"Database"))) hostile = hostile || HoldsKeyword(value);
  }
  bool unsafeRaw = false;
  for (const TMapEntry& e : entries)
    if (e.FRaw) {
      // As the line holds it: reading trims.
      const String value = def->GetParams()->GetValues(e.FParam);
      if (!value.empty() && !RawSafe(value)) unsafeRaw = true;
    }

  String built;
  try {
    built = QXODBCBuildConnectString(def.Get(), &map, driver, String());
  } catch (const EQXException& e) {
    // A value a driver would read a keyword in; the values of a merged Database text too.
    if (e.GetQXCode() == 1208) {
      if (!hostile && !merged) __builtin_trap();
      return 0;
    }
    // Otherwise only a raw value is ever refused.
    bool rawEntry = false;
    for (const TMapEntry& m : entries) rawEntry = rawEntry || m.FRaw;
    if (e.GetQXCode() != 256 || !rawEntry) __builtin_trap();
    if (!merged && !unsafeRaw) __builtin_trap();
    return 0;
  }
  if (!merged && unsafeRaw) __builtin_trap();
  if (hostile && !merged) {
    // A hostile value under no keyword of the map is not written, so not refused.
    bool written = false;
    for (const TMapEntry& e : entries)
      written = written || (!e.FParam.empty() && HoldsKeyword(def->GetAsString(e.FParam)));
    if (written) __builtin_trap();
  }
  if (brace) return 0;

  // A DRIVER put first is the decorated driver name.
  String rest = built;
  const String prefix = u"DRIVER=" + TODBCLib::DecorateKeyValue(driver);
  if (!driver.empty() && built.rfind(prefix, 0) == 0) rest = built.substr(prefix.size() + (built.size() > prefix.size() ? 1 : 0));

  // Nothing the map does not write, and each keyword once.
  IPtr<IQXStanConnectionDef> keys = NewDef();
  keys->ParseString(rest, nullptr);
  TStrings* written = keys->GetParams();
  std::set<String> seen;
  for (int i = 0; i < written->GetCount(); ++i) {
    const String key = written->GetNames(i);
    bool known = false;
    for (const TMapEntry& e : entries) known = known || (!e.FParam.empty() && SameText(e.FKeyword, key));
    if (!known || !seen.insert(UpperCase(key)).second) __builtin_trap();
  }

  // Read back through the map: every parameter it writes, unchanged.
  if (!merged) {
    IPtr<IQXStanConnectionDef> back = NewDef();
    if (!back->ParseString(rest, &map).empty()) __builtin_trap();
    for (const TMapEntry& e : entries) {
      if (e.FParam.empty()) continue;
      if (back->GetAsString(e.FParam) != Trim(def->GetAsString(e.FParam)) &&
          back->GetAsString(e.FParam) != def->GetAsString(e.FParam))
        __builtin_trap();
    }
  }
  return 0;
}
