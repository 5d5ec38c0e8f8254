/*
 * Keeps INI text as lines: those before the first section in FPrelude, the rest in a list of
 * sections, each with a hash from upper-case key to line index. SetText builds this and GetText
 * renders it back, with Reload and UpdateFile moving the text from and to the file. Lookups go
 * through the indexes, so code that adds, removes or shifts sections or key lines must keep them
 * in step. Typed writes pass through the virtual WriteString, so in a TIniFile they save the file
 * too.
 */
#include "RtlIni.h"

#include <charconv>
#include <cmath>

#include "RtlClasses.h"
#include "RtlFiles.h"
#include "RtlString.h"

namespace Quonix {

namespace {

bool IsLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

// Section names may not hold "]" or line breaks in the file; "%" escapes them.
String EscapeSectionName(const String& name) {
  String r;
  for (char16_t c : name) {
    switch (c) {
      // The escape sign is escaped as well, or a name with a literal "%5D" would come back as "]":
      // a%5D is written a%255D and reads back as a%5D.
      case u'%': r += u"%25"; break;
      case u']': r += u"%5D"; break;
      case u'\r': r += u"%0D"; break;
      case u'\n': r += u"%0A"; break;
      default: r += c;
    }
  }
  return r;
}

// Works in one pass, so a decoded "%" is not looked at again. A "%" without a known code after it
// stays: 50%x is kept, 50%25 gives 50%.
String UnescapeSectionName(const String& name) {
  String r;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == u'%' && i + 2 < name.size()) {
      StringView code(name.data() + i + 1, 2);
      char16_t c = 0;
      if (code == u"25") c = u'%';
      else if (code == u"5D" || code == u"5d") c = u']';
      else if (code == u"0D" || code == u"0d") c = u'\r';
      else if (code == u"0A" || code == u"0a") c = u'\n';
      if (c) {
        r += c;
        i += 2;
        continue;
      }
    }
    r += name[i];
  }
  return r;
}

// A section name may hold anything but nothing (its line breaks and "]" are escaped); a key name
// ends at the first "=" and at the line's end, and a line starting "[", ";" or "#" is no key.
void CheckName(const String& name, const char16_t* what) {
  String t = Trim(name);
  // The word also picks the rules, so a caller checking a key must pass exactly "key"; any other
  // word gets only the test for an empty name.
  const bool key = std::u16string_view(what) == u"key";
  bool bad = t.empty() ||
             (key && (t.find_first_of(u"=\r\n") != String::npos || t[0] == u'[' || t[0] == u';' || t[0] == u'#'));
  if (bad) throw EIniFileException(String(u"Invalid INI ") + what + u" name [" + name + u"]");
}

String DecodeFileBytes(const uint8_t* p, size_t n, TIniEncoding& encoding) {
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    encoding = TIniEncoding::ieUTF16LE;
    String r;
    r.reserve((n - 2) / 2);
    // Low byte first, so 41 00 gives U+0041. The bound asks for a whole pair, so an odd last byte
    // is dropped.
    for (size_t i = 2; i + 1 < n; i += 2) r += static_cast<char16_t>(p[i] | p[i + 1] << 8);
    return r;
  }
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    encoding = TIniEncoding::ieUTF8;
    return Utf8ToString(std::string_view(reinterpret_cast<const char*>(p) + 3, n - 3));
  }
  encoding = TIniEncoding::ieDefault;
  return Utf8ToString(std::string_view(reinterpret_cast<const char*>(p), n));
}

bool ParseInteger(StringView text, int64_t& value) {
  String s = Trim(text);
  if (s.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (s[0] == u'-' || s[0] == u'+') {
    negative = s[0] == u'-';
    i = 1;
  }
  int base = 10;
  if (i < s.size() && s[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  AnsiString digits = Utf8Encode(StringView(s).substr(i));
  uint64_t u = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  // Decimal text must fit int64_t, which reaches one further below zero: 9223372036854775808
  // passes only after "-". Hexadecimal text may use all 64 bits, so $FFFFFFFFFFFFFFFF gives -1.
  if (base == 10 && u > (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX})) return false;
  value = negative ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TCustomIniFile

bool TCustomIniFile::SectionExists(const String& section) const {
  // Goes by key names, so a section without keys counts as absent here; TMemIniFile overrides this
  // and answers true for one.
  TStringList keys;
  ReadSection(section, keys);
  return keys.GetCount() > 0;
}

bool TCustomIniFile::ValueExists(const String& section, const String& ident) const {
  TStringList keys;
  ReadSection(section, keys);
  for (int i = 0; i < keys.GetCount(); ++i)
    if (SameText(keys.Get(i), ident)) return true;
  return false;
}

int64_t TCustomIniFile::ReadInteger(const String& section, const String& ident, int64_t defaultValue) const {
  // A missing key reads as an empty string, which does not parse, so missing, blank and malformed
  // values all give the default and v is used only once set.
  int64_t v;
  return ParseInteger(ReadString(section, ident, String()), v) ? v : defaultValue;
}

void TCustomIniFile::WriteInteger(const String& section, const String& ident, int64_t value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const String& section, const String& ident, bool defaultValue) const {
  String s = Trim(ReadString(section, ident, String()));
  if (SameText(s, u"True")) return true;
  if (SameText(s, u"False")) return false;
  // The words were tried first; now any integer form counts: "2" and "$1" are true, "0" is false,
  // "yes" gives the default.
  int64_t v;
  return ParseInteger(s, v) ? v != 0 : defaultValue;
}

void TCustomIniFile::WriteBool(const String& section, const String& ident, bool value) {
  WriteString(section, ident, value ? u"1" : u"0");
}

double TCustomIniFile::ReadFloat(const String& section, const String& ident, double defaultValue) const {
  AnsiString s = Utf8Encode(Trim(ReadString(section, ident, String())));
  double v = 0;
  // The whole text must be used up: "1.5" reads as 1.5, but "1,5" stops at the comma and gives the
  // default, as does a leading "+".
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return defaultValue;
  return v;
}

void TCustomIniFile::WriteFloat(const String& section, const String& ident, double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  WriteString(section, ident, Utf8ToString(std::string_view(buf, end - buf)));
}

// ---------------------------------------------------------------------------------------------
// TMemIniFile

TMemIniFile::TMemIniFile(const String& fileName) : TCustomIniFile(fileName) { Reload(); }

TMemIniFile::TMemIniFile(const String& fileName, mode_t exactMode)
    : TCustomIniFile(fileName), FRights{exactMode, true} {
  Reload();
}

void TMemIniFile::Clear() {
  FPrelude.clear();
  FSections.clear();
  FSectionIndex.clear();
}

void TMemIniFile::Reload() {
  // Clearing first leaves the object empty when there is no file to read; FEncoding then keeps its
  // earlier value.
  Clear();
  if (FFileName.empty() || !FileExists(FFileName)) return;
  TMemoryStream m;
  m.LoadFromFile(FFileName);
  TIniEncoding encoding;
  String text = DecodeFileBytes(static_cast<const uint8_t*>(m.GetMemory()), static_cast<size_t>(m.GetSize()), encoding);
  SetText(text);
  FEncoding = encoding;
}

void TMemIniFile::SetText(const String& text) {
  Clear();
  // Points at the block being filled. It can point into a section while others are added, because
  // list elements do not move.
  std::vector<TLine>* lines = &FPrelude;
  TSection* section = nullptr;
  // A byte-order mark that came with the text is no part of its first line.
  size_t pos = !text.empty() && text[0] == u'\xFEFF' ? 1 : 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && !IsLineBreak(text[end])) ++end;
    String raw = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == u'\r') ++pos;
    if (pos < text.size() && text[pos] == u'\n') ++pos;

    String t = Trim(raw);
    if (!t.empty() && t[0] == u'[') {
      // The last "]" ends the name and text after it is dropped; without one, the rest of the line
      // is the name. Both "[Main] x" and "[Main" give Main.
      size_t close = t.rfind(u']');
      String name = Trim(UnescapeSectionName(t.substr(1, (close == String::npos || close == 0 ? t.size() : close) - 1)));
      // A section that appears twice continues where it first appeared.
      section = FindSection(name);
      if (!section) section = &AddSection(name);
      lines = &section->Lines;
      continue;
    }
    size_t eq = t.find(u'=');
    if (t.empty() || t[0] == u';' || t[0] == u'#' || eq == String::npos || eq == 0) {
      lines->push_back(TLine{String(), String(), raw});
      continue;
    }
    lines->push_back(TLine{TrimRight(t.substr(0, eq)), TrimLeft(t.substr(eq + 1)), String()});
    // try_emplace leaves an existing entry alone, which makes the first of two equal keys win.
    // Keys before the first section get no index entry, so reads do not find them, though GetText
    // still writes them.
    if (section) section->Keys.try_emplace(UpperCase(lines->back().Key), lines->size() - 1);
  }
}

String TMemIniFile::GetText() const {
  String r;
  auto emit = [&r](const std::vector<TLine>& lines) {
    for (const auto& l : lines) {
      // An empty Key marks a line kept raw. Key lines are rebuilt from their parts, so "a = 1"
      // comes back as "a=1".
      r += l.Key.empty() ? l.Raw : l.Key + u"=" + l.Value;
      r += u'\n';
    }
  };
  emit(FPrelude);
  for (const auto& s : FSections) {
    r += u"[" + EscapeSectionName(s.Name) + u"]\n";
    emit(s.Lines);
  }
  return r;
}

void TMemIniFile::TSection::IndexKeys() {
  Keys.clear();
  for (size_t i = 0; i < Lines.size(); ++i)
    if (!Lines[i].Key.empty()) Keys.try_emplace(UpperCase(Lines[i].Key), i);
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const String& name) const {
  auto it = FSectionIndex.find(UpperCase(Trim(name)));
  return it == FSectionIndex.end() ? nullptr : &*it->second;
}

TMemIniFile::TSection* TMemIniFile::FindSection(const String& name) {
  // as_const selects the const overload; without it this function would call itself without end.
  return const_cast<TSection*>(std::as_const(*this).FindSection(name));
}

// The name must be trimmed and not yet present: it is indexed as given, and emplace would not
// replace an older entry.
TMemIniFile::TSection& TMemIniFile::AddSection(const String& name) {
  FSections.push_back(TSection{name, {}, {}});
  FSectionIndex.emplace(UpperCase(name), std::prev(FSections.end()));
  return FSections.back();
}

// The result points into the Lines vector, so it holds only until lines are added or removed.
const TMemIniFile::TLine* TMemIniFile::FindKey(const TSection& s, const String& ident) {
  auto it = s.Keys.find(UpperCase(Trim(ident)));
  return it == s.Keys.end() ? nullptr : &s.Lines[it->second];
}

template <class F>
void TMemIniFile::ForEachKey(const TSection& s, F&& f) {
  for (size_t i = 0; i < s.Lines.size(); ++i) {
    const TLine& l = s.Lines[i];
    if (l.Key.empty()) continue;
    auto it = s.Keys.find(UpperCase(l.Key));
    if (it != s.Keys.end() && it->second == i) f(l);
  }
}

String TMemIniFile::ReadString(const String& section, const String& ident, const String& defaultValue) const {
  const TSection* s = FindSection(section);
  const TLine* l = s ? FindKey(*s, ident) : nullptr;
  return l ? l->Value : defaultValue;
}

void TMemIniFile::WriteString(const String& section, const String& ident, const String& value) {
  // All checks come before the first change, so a refused write cannot leave a new empty section
  // behind.
  CheckName(section, u"section");
  CheckName(ident, u"key");
  if (value.find_first_of(u"\r\n") != String::npos)
    throw EIniFileException(u"INI value of [" + ident + u"] contains a line break");
  String key = Trim(ident), name = Trim(section);
  TSection* s = FindSection(name);
  if (!s) s = &AddSection(name);
  if (auto* l = const_cast<TLine*>(FindKey(*s, key))) {
    l->Value = Trim(value);
    return;
  }
  // After the section's last key, so trailing blank lines and comments stay at its end; only
  // blank lines follow there, so no key moves.
  auto at = s->Lines.end();
  while (at != s->Lines.begin() && std::prev(at)->Key.empty() && Trim(std::prev(at)->Raw).empty()) --at;
  // Taken before the insert, which invalidates the iterator. With lines a=1, ;note and a blank,
  // the loop stops after the comment, so the key gets index 2 and the blank moves to 3.
  const size_t index = static_cast<size_t>(at - s->Lines.begin());
  s->Lines.insert(at, TLine{key, Trim(value), String()});
  s->Keys.emplace(UpperCase(key), index);
}

void TMemIniFile::EnsureSection(const String& section) {
  CheckName(section, u"section");
  if (!FindSection(section)) AddSection(Trim(section));
}

void TMemIniFile::ReadSection(const String& section, TStrings& keys) const {
  keys.BeginUpdate();
  keys.Clear();
  if (const TSection* s = FindSection(section)) ForEachKey(*s, [&](const TLine& l) { keys.Add(l.Key); });
  keys.EndUpdate();
}

void TMemIniFile::ReadSections(TStrings& sections) const {
  sections.BeginUpdate();
  sections.Clear();
  for (const auto& s : FSections) sections.Add(s.Name);
  sections.EndUpdate();
}

void TMemIniFile::ReadSectionValues(const String& section, TStrings& values) const {
  values.BeginUpdate();
  values.Clear();
  if (const TSection* s = FindSection(section))
    ForEachKey(*s, [&](const TLine& l) { values.Add(l.Key + u"=" + l.Value); });
  values.EndUpdate();
}

void TMemIniFile::EraseSection(const String& section) {
  auto it = FSectionIndex.find(UpperCase(Trim(section)));
  if (it == FSectionIndex.end()) return;
  // The list node goes first, while the index entry still holds its iterator. Iterators to other
  // sections stay valid.
  FSections.erase(it->second);
  FSectionIndex.erase(it);
}

void TMemIniFile::DeleteKey(const String& section, const String& ident) {
  TSection* s = FindSection(section);
  if (!s || !FindKey(*s, ident)) return;
  // Every line of the key goes, or a later duplicate would take its place. Lines behind them move
  // up, so the index is rebuilt.
  std::erase_if(s->Lines, [&](const TLine& l) { return !l.Key.empty() && SameText(l.Key, Trim(ident)); });
  s->IndexKeys();
}

bool TMemIniFile::SectionExists(const String& section) const { return FindSection(section) != nullptr; }

bool TMemIniFile::ValueExists(const String& section, const String& ident) const {
  const TSection* s = FindSection(section);
  return s && FindKey(*s, ident);
}

void TMemIniFile::UpdateFile() {
  if (FFileName.empty()) return;
  String text = GetText();
  TIniEncoding encoding = FEncoding;
  SaveFileAtomically(
      FFileName,
      [&text, encoding](TStream& out) {
        if (encoding == TIniEncoding::ieUTF16LE) {
          // The byte order matches what DecodeFileBytes reads: U+20AC goes out as AC 20.
          TBytes bytes{0xFF, 0xFE};
          for (char16_t c : text) {
            bytes.push_back(static_cast<uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
          }
          out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
          return;
        }
        if (encoding == TIniEncoding::ieUTF8) out.WriteBuffer("\xEF\xBB\xBF", 3);
        AnsiString utf8 = Utf8Encode(text);
        out.WriteBuffer(utf8.data(), static_cast<int64_t>(utf8.size()));
      },
      FRights);
}

// ---------------------------------------------------------------------------------------------
// TIniFile

void TIniFile::WriteString(const String& section, const String& ident, const String& value) {
  // Memory changes first, so a refused name or value raises before the file is touched.
  // EnsureSection, Clear and SetText are not overridden here, so their changes wait for the next
  // save.
  TMemIniFile::WriteString(section, ident, value);
  UpdateFile();
}

void TIniFile::EraseSection(const String& section) {
  TMemIniFile::EraseSection(section);
  UpdateFile();
}

void TIniFile::DeleteKey(const String& section, const String& ident) {
  TMemIniFile::DeleteKey(section, ident);
  UpdateFile();
}

}  // namespace Quonix
