/*
 * Converts GUIDs and enumeration values to and from text. QXMakeEnumInfo builds a name table from
 * an enumeration's declared list, where position equals ordinal; the name lookups work on that
 * table, and QXParseSetNames resolves the items of a list through it. GUID fields are written in
 * hexadecimal with the most significant digit first, and CreateGUID fills them to match.
 */
#include "RtlTypes.h"

#include <uuid/uuid.h>

#include "RtlExcept.h"
#include "RtlString.h"

namespace Quonix {

String GUIDToString(const TGUID& g) {
  String r = u"{";
  r += IntToHex(g.D1, 8) + u"-" + IntToHex(g.D2, 4) + u"-" + IntToHex(g.D3, 4) + u"-";
  r += IntToHex(g.D4[0], 2) + IntToHex(g.D4[1], 2) + u"-";
  for (int i = 2; i < 8; ++i) r += IntToHex(g.D4[i], 2);
  return r + u"}";
}

// The output is assigned only after the checks have passed, so a failed parse leaves g unchanged.
bool TryStringToGUID(const String& s, TGUID& g) {
  if (s.size() != 38 || s.front() != u'{' || s.back() != u'}') return false;
  char buf[39];
  for (size_t i = 0; i < s.size(); ++i) {
    // Must precede the narrowing: U+0141 would otherwise be cut to 0x41 and pass as the digit A.
    if (s[i] > 0x7F) return false;
    buf[i] = static_cast<char>(s[i]);
  }
  buf[38] = 0;
  bool ok = true;
  // Skips the brace, which puts the dashes at offsets 8, 13, 18 and 23. HexField clears ok but
  // does not set it, so one test at the end covers all fields.
  const char* p = buf + 1;
  TGUID r;
  r.D1 = static_cast<uint32_t>(detail::HexField(p, 8, ok));
  r.D2 = static_cast<uint16_t>(detail::HexField(p + 9, 4, ok));
  r.D3 = static_cast<uint16_t>(detail::HexField(p + 14, 4, ok));
  r.D4[0] = static_cast<uint8_t>(detail::HexField(p + 19, 2, ok));
  r.D4[1] = static_cast<uint8_t>(detail::HexField(p + 21, 2, ok));
  for (int i = 0; i < 6; ++i) r.D4[2 + i] = static_cast<uint8_t>(detail::HexField(p + 24 + 2 * i, 2, ok));
  if (p[8] != '-' || p[13] != '-' || p[18] != '-' || p[23] != '-') ok = false;
  if (!ok) return false;
  g = r;
  return true;
}

TGUID StringToGUID(const String& s) {
  TGUID g;
  if (!TryStringToGUID(s, g)) throw EConvertError(u"'" + s + u"' is not a valid GUID value");
  return g;
}

TGUID CreateGUID() {
  uuid_t u;
  uuid_generate_random(u);
  // The text form reads the bytes in order, so the first three fields take them big-endian.
  TGUID g;
  g.D1 = (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3];
  g.D2 = static_cast<uint16_t>((u[4] << 8) | u[5]);
  g.D3 = static_cast<uint16_t>((u[6] << 8) | u[7]);
  std::memcpy(g.D4, u + 8, 8);
  return g;
}

TEnumInfo QXMakeEnumInfo(const char* typeName, const char* valueList) {
  TEnumInfo info;
  info.TypeName = Utf8ToString(typeName);
  String cur;
  for (const char* p = valueList;; ++p) {
    // The terminating zero also ends a name, so the last one is stored before the loop breaks.
    if (*p == ',' || *p == 0) {
      String name = Trim(cur);
      // "a = 3" forms are not used: the ordinal is the position.
      info.Names.push_back(name);
      cur.clear();
      if (*p == 0) break;
    } else {
      cur += static_cast<char16_t>(*p);
    }
  }
  return info;
}

String GetEnumName(const TEnumInfo& info, int ord) {
  if (ord < 0 || ord >= info.Count()) return String();
  return info.Names[static_cast<size_t>(ord)];
}

int GetEnumValue(const TEnumInfo& info, const String& name) {
  String n = Trim(name);
  for (int i = 0; i < info.Count(); ++i)
    if (SameText(info.Names[static_cast<size_t>(i)], n)) return i;
  return -1;
}

bool QXParseSetNames(const String& text, const TEnumInfo& info, std::vector<int>& ordinals) {
  String t = Trim(text);
  if (!t.empty() && t.front() == u'[') {
    // A lone "[" fails here, so the substr below has at least two characters to strip.
    if (t.back() != u']') return false;
    t = t.substr(1, t.size() - 2);
  }
  ordinals.clear();
  size_t start = 0;
  // The <= gives empty text one pass, which yields an empty set, and accepts a trailing comma:
  // "a," gives just a, while "a,,b" fails.
  while (start <= t.size()) {
    size_t comma = t.find(u',', start);
    String item = Trim(StringView(t).substr(start, comma == String::npos ? String::npos : comma - start));
    if (!item.empty()) {
      int v = GetEnumValue(info, item);
      if (v < 0) return false;
      ordinals.push_back(v);
    } else if (comma != String::npos) {
      return false;  // empty item between commas
    }
    if (comma == String::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace Quonix
