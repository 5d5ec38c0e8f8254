// TQXXMLStorage over pugixml (which never resolves external entities). The document is kept in
// UTF-8; names are escaped so that any property or object name makes a valid XML name.
// Indentation is made of explicit text nodes, so the document is saved raw and the whitespace
// between elements is dropped again when it is parsed.
#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlString.h"
#include "uQXStanError.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanStorage.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using Node = pugi::xml_node;

[[noreturn]] void XMLError(int ACode, const String& AArg) {
  QXException(nullptr, {u"Stan"}, ACode, {AArg});
  // Keeps the noreturn promise even if QXException should come back, so callers such as Converted
  // and ReadValue can end in an error path without returning a value.
  throw EAbort(u"");
}

// Called in a handler: a value that does not convert is a damaged document, reported as the
// storage's own error on the property (as the binary format reports its damage), not as a bare
// conversion error. Other failures go on unchanged.
[[noreturn]] void PropertyDamaged(const String& AName) {
  // The bare rethrow sorts the exception now being handled by its type, so this must run inside a
  // catch block; with no active exception it would terminate the program. The empty handlers fall
  // through to the 711 error below, while a type not listed here leaves the function as it came.
  try {
    throw;
  } catch (const EConvertError&) {
  } catch (const EMathError&) {
  } catch (const EBcdException&) {
  } catch (const EQXException& e) {
    if (e.GetQXCode() != 43) throw;  // 43: out of range of its type
  }
  XMLError(711, AName);
}

// Runs AConvert and returns its result with the same type. The catch needs no return because
// PropertyDamaged does not come back. The Read methods for dates and numbers wrap just the
// conversion in it, after they have dealt with a missing attribute.
template <class F>
auto Converted(const String& AName, F&& AConvert) -> decltype(AConvert()) {
  try {
    return AConvert();
  } catch (...) {
    PropertyDamaged(AName);
  }
}

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// "_0xHHHH_" starts at AIndex.
bool IsEscape(const String& AName, size_t AIndex) {
  // The length test comes first so that the fixed offsets below stay inside the name. The sequence
  // has eight characters: "_0x" at 0 to 2, four hex digits at 3 to 6 and the closing "_" at 7.
  if (AIndex + 8 > AName.size() || AName.compare(AIndex, 3, u"_0x") != 0 || AName[AIndex + 7] != u'_') return false;
  for (size_t i = AIndex + 3; i < AIndex + 7; ++i)
    if (!IsHex(AName[i])) return false;
  return true;
}

std::string Utf8(const String& AValue) { return Utf8Encode(AValue); }
// Object and property names must pass through here before they reach pugixml, and DecodedName
// undoes it. A space would otherwise break the markup: "My Col" is stored as "My_0x0020_Col".
std::string NameOf(const String& AName) { return Utf8(TQXXMLStorage::EncodeName(AName)); }
String DecodedName(Node ANode) { return TQXXMLStorage::DecodeName(Utf8Decode(ANode.name())); }

// Whether the name as written (ARaw) decodes to AName, compared by QXCompareText. Before its
// first escape sequence a written name is its own decoding: with the standard comparison (ASCII
// letters folded) it is compared in place, without making Strings, and most names differ in
// their first character. Escapes and non-ASCII names take the general way.
bool NameIs(const char* ARaw, const String& AName) {
  if (QXCompareText != CompareText) return QXCompareText(TQXXMLStorage::DecodeName(Utf8Decode(ARaw)), AName) == 0;
  const char16_t* w = AName.data();
  const char16_t* const end = w + AName.size();
  // Both texts advance together. The zero that ends ARaw counts as a match just when AName is used
  // up at the same point, so neither a prefix nor a longer name is taken as equal.
  for (const char* p = ARaw;; ++p, ++w) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == 0) return w == end;
    // Only the start of an escape is tested here; whether it is a full one is left to DecodeName.
    // Reading p[1] and p[2] cannot pass the terminator, since each test runs only if the character
    // before it matched.
    if (c >= 0x80 || (c == '_' && p[1] == '0' && p[2] == 'x'))
      return CompareText(TQXXMLStorage::DecodeName(Utf8Decode(ARaw)), AName) == 0;
    // Upper and lower case ASCII letters differ in bit 0x20 alone. The letter test is needed
    // because other pairs differ in that bit too, such as "@" and "`".
    if (w == end || (c != *w && !(IsAsciiLetter(*w) && (c ^ 0x20) == *w))) return false;
  }
}

bool SameName(Node ANode, const String& AName) { return NameIs(ANode.name(), AName); }

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// What a written name's decoding starts with, folded as the standard comparison folds: its
// first character, unless that is "_" (an escape may start there), non-ASCII, or the comparison
// is another one (0 then: the name must be compared whole).
char16_t NameInitial(const char* ARaw) {
  const auto c = static_cast<unsigned char>(ARaw[0]);
  // Returning 0 just sends the name to the full comparison, so it costs time but cannot cause a
  // miss. Any other value lets FindAttribute reject the name, so it has to be certain.
  if (QXCompareText != CompareText || c == '_' || c >= 0x80 || c == 0) return 0;
  return UpperAscii(c);
}

// The first element at or after ANode.
Node SkipToElement(Node ANode) {
  while (ANode && ANode.type() != pugi::node_element) ANode = ANode.next_sibling();
  // May be a null node when no element follows. Text, CDATA and comments between elements are
  // passed over, so they do not disturb the reading position.
  return ANode;
}

// These types are stored as a child element holding hex digits in a CDATA section, the others as
// an attribute. WriteValue and ReadValue both branch on this, so moving a type from one group to
// the other changes the stored format and makes existing documents unreadable for it.
bool IsBinaryValue(TQXDataType AType) {
  using enum TQXDataType;
  switch (AType) {
    case dtByteString: case dtBlob: case dtMemo: case dtWideMemo: case dtXML: case dtHBlob: case dtHMemo:
    case dtWideHMemo: case dtHBFile: return true;
    default: return false;
  }
}

// For these types ALen counts UTF-16 units rather than bytes, so the hex text has four digits per
// unit. Each is also listed in IsBinaryValue, without which this answer would not be consulted.
bool IsWideBinary(TQXDataType AType) {
  using enum TQXDataType;
  return AType == dtWideMemo || AType == dtXML || AType == dtWideHMemo;
}

// Values of these types have no text form here: WriteValue leaves them out without an error, and
// ReadValue reports them as not present.
bool IsUnstored(TQXDataType AType) {
  using enum TQXDataType;
  switch (AType) {
    case dtUnknown: case dtRowSetRef: case dtCursorRef: case dtRowRef: case dtArrayRef: case dtParentRowRef:
    case dtObject: return true;
    default: return false;
  }
}

template <class T>
T ParseInt(std::string_view AText, bool AUnsigned) {
  T v{};
  // The length is passed along, so the text needs no terminator. sizeof(T) and AUnsigned tell
  // QXStr2Int the target's width and signedness; AUnsigned has to agree with T.
  QXStr2Int(AText.data(), static_cast<int>(AText.size()), &v, sizeof(T), AUnsigned);
  return v;
}

// AText is an attribute's value, terminated by a zero.
Extended ParseFloat(const char* AText) {
  Extended v = 0;
  QXStr2Float(AText, v, '.');
  return v;
}

// Digits at [APos, APos + ACount) as a number; EConvertError when they are not all there.
int Digits(std::string_view AText, size_t APos, size_t ACount) {
  if (APos + ACount > AText.size()) throw EConvertError(u"Invalid date [" + Utf8Decode(AText) + u"]");
  int v = 0;
  for (size_t i = APos; i < APos + ACount; ++i) {
    if (AText[i] < '0' || AText[i] > '9') throw EConvertError(u"Invalid date [" + Utf8Decode(AText) + u"]");
    v = v * 10 + (AText[i] - '0');
  }
  return v;
}

// An optional "." and one to three digits of milliseconds from APos to the end of the text.
uint32_t ParseMSecs(std::string_view AText, size_t APos) {
  if (APos == AText.size()) return 0;
  // APos is at most the text's size here, because the callers have already read digits up to it,
  // and the end of the text was handled above. The subtraction therefore cannot wrap.
  const size_t digits = AText.size() - APos - 1;
  if (AText[APos] != '.' || digits < 1 || digits > 3) throw EConvertError(u"Invalid date [" + Utf8Decode(AText) + u"]");
  int ms = Digits(AText, APos + 1, digits);
  // Scales a short fraction to milliseconds: ".5" gives 5, then 50, then 500, while ".050" has
  // three digits and stays 50.
  for (size_t i = digits; i < 3; ++i) ms *= 10;
  return static_cast<uint32_t>(ms);
}

// "YYYYMMDD", then "THHMMSS" (or "HHMMSS" as written by stream versions before 9), then an
// optional ".mmm".
TSQLTimeStamp ParseStamp(std::string_view AText) {
  TSQLTimeStamp ts;
  ts.Year = static_cast<int16_t>(Digits(AText, 0, 4));
  ts.Month = static_cast<uint16_t>(Digits(AText, 4, 2));
  ts.Day = static_cast<uint16_t>(Digits(AText, 6, 2));
  // A date alone is accepted and keeps the time fields as TSQLTimeStamp initialises them. From
  // here on the text has more than eight characters, since the Digits calls have rejected shorter
  // ones, so AText[8] exists.
  if (AText.size() == 8) return ts;
  const size_t pos = AText[8] == 'T' ? 9 : 8;
  ts.Hour = static_cast<uint16_t>(Digits(AText, pos, 2));
  ts.Minute = static_cast<uint16_t>(Digits(AText, pos + 2, 2));
  ts.Second = static_cast<uint16_t>(Digits(AText, pos + 4, 2));
  ts.Fractions = ParseMSecs(AText, pos + 6);
  return ts;
}

std::string MSecsText(uint32_t AMSecs) {
  if (AMSecs == 0) return std::string();
  char buf[16];
  // Padding to three digits matters: 50 ms must become ".050", as ".50" would be read back as 500
  // ms.
  std::snprintf(buf, sizeof buf, ".%.3u", AMSecs);
  return buf;
}

// The interval texts, by kind.
std::string IntervalText(const TQXSQLTimeInterval& AValue) {
  using enum TQXSQLTimeIntervalKind;
  const char* sign = AValue.Sign < 0 ? "-" : "";
  char buf[128];
  const TQXSQLTimeInterval& v = AValue;
  // The parts present in the text are what tells ParseInterval the kind, so a kind's parts are
  // written even when zero. One day to second interval with Sign -1 and parts 1, 2, 3, 4, 5
  // becomes "-P1DT2H3M4S5F". Kinds with no year, month or day part start with "T" and have no "P".
  switch (v.Kind) {
    case itYear: std::snprintf(buf, sizeof buf, "%sP%uY", sign, v.Years); break;
    case itMonth: std::snprintf(buf, sizeof buf, "%sP%uM", sign, v.Months); break;
    case itDay: std::snprintf(buf, sizeof buf, "%sP%uD", sign, v.Days); break;
    case itHour: std::snprintf(buf, sizeof buf, "%sT%uH", sign, v.Hours); break;
    case itMinute: std::snprintf(buf, sizeof buf, "%sT%uM", sign, v.Minutes); break;
    case itSecond: std::snprintf(buf, sizeof buf, "%sT%uS%uF", sign, v.Seconds, v.Fractions); break;
    case itYear2Month: std::snprintf(buf, sizeof buf, "%sP%uY%uM", sign, v.Years, v.Months); break;
    case itDay2Hour: std::snprintf(buf, sizeof buf, "%sP%uDT%uH", sign, v.Days, v.Hours); break;
    case itDay2Minute: std::snprintf(buf, sizeof buf, "%sP%uDT%uH%uM", sign, v.Days, v.Hours, v.Minutes); break;
    case itDay2Second:
      std::snprintf(buf, sizeof buf, "%sP%uDT%uH%uM%uS%uF", sign, v.Days, v.Hours, v.Minutes, v.Seconds,
                    v.Fractions);
      break;
    case itHour2Minute: std::snprintf(buf, sizeof buf, "%sT%uH%uM", sign, v.Hours, v.Minutes); break;
    case itHour2Second:
      std::snprintf(buf, sizeof buf, "%sT%uH%uM%uS%uF", sign, v.Hours, v.Minutes, v.Seconds, v.Fractions);
      break;
    case itMinute2Second: std::snprintf(buf, sizeof buf, "%sT%uM%uS%uF", sign, v.Minutes, v.Seconds, v.Fractions); break;
    default: return std::string();
  }
  return buf;
}

// Left to right: [-](P|T) then the parts in their order; an impossible combination, a number
// out of range or anything left over raises 718.
TQXSQLTimeInterval ParseInterval(std::string_view AText) {
  using enum TQXSQLTimeIntervalKind;
  auto fail = [&]() { XMLError(718, Utf8Decode(AText)); };
  TQXSQLTimeInterval iv{};
  iv.Sign = 1;
  iv.Kind = itUnknown;
  size_t p = 0;
  const size_t n = AText.size();
  if (p < n && AText[p] == '-') iv.Sign = -1, ++p;
  if (p >= n || (AText[p] != 'P' && AText[p] != 'T')) fail();
  // Only "P" is consumed. A leading "T" stays for the time section below, so both "T5H" and "PT5H"
  // are read as five hours.
  if (AText[p] == 'P') ++p;
  // A signed number followed by ALetter; not consumed when the letter differs.
  auto number = [&](char ALetter, uint32_t& AValue) {
    // Works on a copy of the position, so a failed try leaves p alone and the same digits can be
    // tried with the next letter. In "P3D" the 3 is tried with Y and M before D takes it.
    size_t q = p;
    bool neg = false;
    if (q < n && (AText[q] == '-' || AText[q] == '+')) neg = AText[q++] == '-';
    const size_t start = q;
    uint64_t v = 0;
    while (q < n && AText[q] >= '0' && AText[q] <= '9') {
      v = v * 10 + static_cast<unsigned>(AText[q++] - '0');
      // Checked after each digit, so v stays far below the 64-bit limit however long the number
      // is. The failure comes before the letter is looked at: 4294967296 is refused whatever
      // follows it.
      if (v > UINT32_MAX) fail();
    }
    if (q == start || q >= n || AText[q] != ALetter) return false;
    AValue = static_cast<uint32_t>(v);
    // A minus on any part makes the whole interval negative, as there is one sign for all of them.
    // A plus on a part does not undo a minus given earlier.
    if (neg) iv.Sign = -1;
    p = q + 1;
    return true;
  };
  bool years = false, months = false, days = false, hours = false, minutes = false;
  uint32_t v;
  // "M" means months in this section and minutes after the "T", so the two sections have to be
  // read apart. The parts are tried once each in a fixed order; one that is repeated or out of
  // order is left unread and ends in the final check.
  if (p < n && AText[p] != 'T') {
    if (number('Y', v)) iv.Years = v, years = true, iv.Kind = itYear;
    if (number('M', v)) iv.Months = v, months = true, iv.Kind = years ? itYear2Month : itMonth;
    if (number('D', v)) {
      // Years and months do not mix with days or times. "P1Y2D" fails here, and "P1YT2H" fails in
      // the hour step because neither days nor nothing holds.
      if (years || months) fail();
      iv.Days = v, days = true, iv.Kind = itDay;
    }
  }
  if (p < n && AText[p] == 'T') {
    ++p;
    // True when no date part came before the "T". It separates a plain time kind such as itHour
    // from a day kind, and from a year or month wrongly followed by a time.
    const bool nothing = !years && !months && !days;
    if (number('H', v)) {
      if (days) iv.Kind = itDay2Hour;
      else if (nothing) iv.Kind = itHour;
      else fail();
      iv.Hours = v, hours = true;
    }
    if (number('M', v)) {
      if (days && hours) iv.Kind = itDay2Minute;
      else if (hours) iv.Kind = itHour2Minute;
      else if (nothing) iv.Kind = itMinute;
      else fail();
      iv.Minutes = v, minutes = true;
    }
    if (number('S', v)) {
      // A gap in the parts is refused: "P1DT4S" has days and seconds but no hours or minutes, so
      // no branch accepts it. "T3M4S" gives itMinute2Second.
      if (days && hours && minutes) iv.Kind = itDay2Second;
      else if (hours && minutes && !days) iv.Kind = itHour2Second;
      else if (minutes && !hours && !days) iv.Kind = itMinute2Second;
      else if (nothing && !hours && !minutes) iv.Kind = itSecond;
      else fail();
      iv.Seconds = v;
      // The fraction is looked for only after seconds and does not alter the kind. Its number is
      // stored as it stands, without scaling by its count of digits.
      if (number('F', v)) iv.Fractions = v;
    }
  }
  if (p != n) fail();
  return iv;
}

std::string HexText(const uint8_t* AData, uint32_t ALen) {
  static const char C_Digits[] = "0123456789ABCDEF";
  // The length is widened before doubling, so a large ALen does not overflow 32 bits. High nibble
  // first: the byte 0x1F gives "1F".
  std::string s(size_t{ALen} * 2, '0');
  for (uint32_t i = 0; i < ALen; ++i) {
    s[2 * i] = C_Digits[AData[i] >> 4];
    s[2 * i + 1] = C_Digits[AData[i] & 0xF];
  }
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Names

String TQXXMLStorage::EncodeName(const String& AName) {
  String result;
  result.reserve(AName.size());
  for (size_t i = 0; i < AName.size(); ++i) {
    const char16_t c = AName[i];
    // An underscore that would read as the start of an escape is itself escaped, otherwise
    // decoding would change the name: "_0x0041_" becomes "_0x005F_0x0041_", which decodes back to
    // "_0x0041_" and not to "A". Digits, "-" and "." are plain except in first place, where XML
    // does not allow them.
    const bool plain = c == u':' || (c == u'_' && !IsEscape(AName, i)) || IsAsciiLetter(c) ||
                       (i > 0 && (c == u'-' || c == u'.' || (c >= u'0' && c <= u'9')));
    if (plain) {
      result += c;
    } else {
      char buf[16];
      // Works on single UTF-16 units, so four hex digits are enough, and a character outside the
      // basic plane becomes two escapes that DecodeName joins again.
      std::snprintf(buf, sizeof buf, "_0x%.4X_", static_cast<unsigned>(c));
      for (const char* q = buf; *q; ++q) result += static_cast<char16_t>(*q);
    }
  }
  return result;
}

String TQXXMLStorage::DecodeName(const String& AName) {
  String result;
  result.reserve(AName.size());
  for (size_t i = 0; i < AName.size(); ++i) {
    if (IsEscape(AName, i)) {
      unsigned code = 0;
      // IsEscape has already checked the four characters, so HexDigit does not return -1 here and
      // the narrowing to char loses nothing.
      for (size_t k = i + 3; k < i + 7; ++k) code = code * 16 + static_cast<unsigned>(HexDigit(static_cast<char>(AName[k])));
      result += static_cast<char16_t>(code);
      // Together with the loop's own step this passes all eight characters. The decoded character
      // is not examined again, so an escaped underscore cannot start a new escape.
      i += 7;
    } else {
      result += AName[i];
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Open and close

TQXXMLStorage::TQXXMLStorage(TQXBottomResourceOptions* AResOpts) : TQXStorage(AResOpts) {}

// A destructor must not let an exception out, so a failed save is swallowed here. Callers that
// need to know whether the document was written have to call Close themselves.
TQXXMLStorage::~TQXXMLStorage() {
  try {
    TQXXMLStorage::Close();
  } catch (...) {
  }
}

bool TQXXMLStorage::CheckExtention(const String& AExt) { return QXCompareText(AExt, u".XML") == 0; }

// Opens the base storage first, since the reading below relies on FStream. In write mode it stops
// with an empty document, which Close serialises later. In the other modes everything from the
// stream's current position to its end is parsed at once, and the Read methods then walk the tree
// in memory.
void TQXXMLStorage::Open(const String& AFileName, TStream* AStream, TQXStorageMode AMode) {
  TQXStorage::Open(AFileName, AStream, AMode);
  FParser = std::make_unique<pugi::xml_document>();
  FCurrentElement = nullptr;
  FCurrentChildElement = nullptr;
  FAttributesOf = nullptr;
  FLevel = 0;
  if (AMode == TQXStorageMode::smWrite) return;
  // One copy of the file, parsed in place: the document takes the buffer over.
  const size_t size = static_cast<size_t>(std::max<int64_t>(FStream->GetSize() - FStream->GetPosition(), 0));
  // The buffer must come from pugixml's own allocator, because the document will release it with
  // the matching function. At least one byte is asked for, so that a null result can only mean a
  // lack of memory.
  void* text = pugi::get_memory_allocation_function()(std::max<size_t>(size, 1));
  if (!text) throw EOutOfMemory(u"Out of memory");
  try {
    if (size > 0) FStream->ReadBuffer(text, static_cast<int64_t>(size));
  } catch (...) {
    // The document does not own the buffer until the load call, so a failed read has to release it
    // here.
    pugi::get_memory_deallocation_function()(text);
    throw;
  }
  // From this call on the buffer belongs to the document, also when parsing fails, so it must not
  // be freed here. Empty input fails too, for lack of a document element.
  const pugi::xml_parse_result res = FParser->load_buffer_inplace_own(text, size);
  if (!res) {
    // The parser and the stream are released before the error is raised, so a failed Open leaves
    // the storage closed.
    FParser.reset();
    TQXStorage::Close();
    XMLError(712, u"<unknown>: " + Utf8Decode(res.description()) + u" at offset " +
                      Utf8Decode(std::to_string(res.offset)));
  }
}

// Writes the finished document to the stream, but only in write mode and when it is not to be
// discarded. Nothing reaches the stream before this point. The parser is gone after a normal
// Close, so a second call, such as the one from the destructor, does not save again.
void TQXXMLStorage::Close() {
  if (FParser && FStream != nullptr && FMode == TQXStorageMode::smWrite && !FDiscard) {
    struct Writer : pugi::xml_writer {
      std::string Text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
      void write(const void* AData, size_t ASize) override { Text.append(static_cast<const char*>(AData), ASize); }
    } writer;
    // The declaration is already at the start of Text, so pugixml is told not to add one. Raw
    // format keeps it from adding indentation to that made by AddFormat.
    FParser->save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    FStream->WriteBuffer(writer.Text.data(), static_cast<int64_t>(writer.Text.size()));
  }
  FCurrentElement = nullptr;
  FCurrentChildElement = nullptr;
  FAttributesOf = nullptr;
  FParser.reset();
  TQXStorage::Close();
}

// ---------------------------------------------------------------------------------------------
// Writing

pugi::xml_node_struct* TQXXMLStorage::CurrentElement() const {
  // A null FCurrentElement stands for the document itself, so the first element is appended at the
  // top.
  return FCurrentElement != nullptr ? FCurrentElement : FParser->internal_object();
}

void TQXXMLStorage::AddFormat() {
  // Adds a line break and two spaces for each level below the first: none at level 1, four at
  // level 3. FLevel must be at least 1, or the count of spaces would be negative.
  Node(CurrentElement()).append_child(pugi::node_pcdata).set_value(("\n" + std::string(2 * FLevel - 2, ' ')).c_str());
}

void TQXXMLStorage::AddElement(const String& AName) {
  // The new element becomes the current one, so attributes and children written next go into it
  // until WriteObjectEnd steps back to the parent.
  FCurrentElement = Node(CurrentElement()).append_child(NameOf(AName).c_str()).internal_object();
}

void TQXXMLStorage::AddAttribute(const String& AName, const std::string& AValue) {
  // Drops the attribute list cached by FindAttribute, whose pointers lead into the document and
  // may not survive a change to it.
  FAttributesOf = nullptr;
  const std::string name = NameOf(AName);
  Node el(CurrentElement());
  // A property written twice replaces its first value, since XML does not allow two attributes of
  // the same name in one element.
  pugi::xml_attribute attr = el.attribute(name.c_str());
  if (!attr) attr = el.append_attribute(name.c_str());
  attr.set_value(AValue.c_str());
}

void TQXXMLStorage::AddCData(const std::string& AValue) {
  Node(CurrentElement()).append_child(pugi::node_cdata).set_value(AValue.c_str());
}

void TQXXMLStorage::WriteObjectBegin(const String& AObjectName) {
  // The outermost object gets no line break, so no text node is placed at the top of the document,
  // outside the root element.
  if (++FLevel > 1) AddFormat();
  AddElement(AObjectName);
}

void TQXXMLStorage::WriteObjectEnd(const String&) {
  Node el(CurrentElement());
  // Puts the closing tag on its own line, indented like the opening one. It must run before FLevel
  // is lowered. An object with no children gets no text node and is saved as an empty element.
  if (FLevel > 0 && el.first_child()) AddFormat();
  --FLevel;
  const Node parent = el.parent();
  // The parent of the root is the document node, which is represented by null here, as
  // CurrentElement expects.
  FCurrentElement = parent.type() == pugi::node_element ? parent.internal_object() : nullptr;
}

void TQXXMLStorage::WriteBoolean(const String& APropName, bool AValue, bool ADefValue) {
  // A value equal to its default leaves no attribute, as in the other Write methods that take a
  // default. The reader must therefore pass the same default, or it will get a different value
  // back.
  if (AValue != ADefValue) AddAttribute(APropName, AValue ? "True" : "False");
}

std::string TQXXMLStorage::DateText(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMSec) const {
  char buf[64];
  // 7:08:09.050 on 5 March 2024 becomes "20240305T070809.050", or the same without the "T" for
  // stream versions below 9. ParseStamp accepts both, so reading does not depend on the version.
  std::snprintf(buf, sizeof buf, FStreamVersion >= 9 ? "%.4d%.2d%.2dT%.2d%.2d%.2d" : "%.4d%.2d%.2d%.2d%.2d%.2d", AYear,
                AMonth, ADay, AHour, AMin, ASec);
  return buf + MSecsText(static_cast<uint32_t>(AMSec));
}

void TQXXMLStorage::WriteDate(const String& APropName, TDateTime AValue, TDateTime ADefValue) {
  if (static_cast<double>(AValue) == static_cast<double>(ADefValue)) return;
  const TSQLTimeStamp ts = QXDateTime2SQLTimeStamp(AValue);
  AddAttribute(APropName, DateText(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions)));
}

void TQXXMLStorage::WriteFloat(const String& APropName, double AValue, double ADefValue) {
  // Differences below 1e-14 count as equal, so such a value is left out and reads back as the
  // default. The limit is absolute and does not scale with the size of the values.
  if (std::fabs(AValue - ADefValue) < 1e-14) return;
  AddAttribute(APropName, Utf8(QXFloat2Str(AValue, u'.', 18)));
}

void TQXXMLStorage::WriteInteger(const String& APropName, int32_t AValue, int32_t ADefValue) {
  if (AValue != ADefValue) AddAttribute(APropName, std::to_string(AValue));
}

void TQXXMLStorage::WriteLongWord(const String& APropName, uint32_t AValue, uint32_t ADefValue) {
  if (AValue != ADefValue) AddAttribute(APropName, std::to_string(AValue));
}

void TQXXMLStorage::WriteInt64(const String& APropName, int64_t AValue, int64_t ADefValue) {
  if (AValue != ADefValue) AddAttribute(APropName, std::to_string(AValue));
}

// 8-bit text is kept as UTF-8; invalid sequences cannot live in a document and become U+FFFD.
void TQXXMLStorage::WriteAnsiString(const String& APropName, const AnsiString& AValue, const AnsiString& ADefValue) {
  if (AValue != ADefValue) AddAttribute(APropName, Utf8(Utf8Decode(AValue)));
}

void TQXXMLStorage::WriteWideString(const String& APropName, const String& AValue, const String& ADefValue) {
  if (AValue != ADefValue) AddAttribute(APropName, Utf8(AValue));
}

void TQXXMLStorage::WriteEnum(const String& APropName, const TEnumInfo& ATypeInfo, int AValue, int ADefValue) {
  // Drops the two-letter prefix of the name: smWrite would be stored as "Write". ReadEnum puts
  // back the prefix of its default value, so the names of one enumeration have to share it.
  if (AValue != ADefValue) AddAttribute(APropName, Utf8(GetEnumName(ATypeInfo, AValue).substr(2)));
}

void TQXXMLStorage::WriteValue(const String& APropName, uint16_t, TQXDataType ADataType, const void* ABuff,
                               uint32_t ALen) {
  using enum TQXDataType;
  // A null buffer leaves nothing in the document, and ReadValue then returns false, which keeps a
  // null apart from an empty string or blob.
  if (ABuff == nullptr || IsUnstored(ADataType)) return;
  const auto* p = static_cast<const uint8_t*>(ABuff);
  // Copies the bytes rather than casting the pointer, as ABuff need not be aligned for the type.
  // The argument serves only to name the type.
  auto get = [p]<class T>(T v) {
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  if (IsBinaryValue(ADataType)) {
    WriteObjectBegin(APropName);
    // Raises the level just for the line break, so the CDATA is indented one step deeper than its
    // element; the level must be back before WriteObjectEnd uses it.
    ++FLevel;
    AddFormat();
    --FLevel;
    AddCData(HexText(p, IsWideBinary(ADataType) ? ALen * 2 : ALen));
    WriteObjectEnd(APropName);
    return;
  }
  std::string text;
  switch (ADataType) {
    case dtBoolean: text = get(int16_t{}) != 0 ? "True" : "False"; break;
    case dtSByte: text = std::to_string(get(int8_t{})); break;
    case dtInt16: text = std::to_string(get(int16_t{})); break;
    case dtInt32: text = std::to_string(get(int32_t{})); break;
    case dtInt64: text = std::to_string(get(int64_t{})); break;
    case dtByte: text = std::to_string(get(uint8_t{})); break;
    case dtUInt16: text = std::to_string(get(uint16_t{})); break;
    case dtUInt32: text = std::to_string(get(uint32_t{})); break;
    case dtUInt64: text = std::to_string(get(uint64_t{})); break;
    case dtSingle: text = Utf8(QXFloat2Str(get(float{}), u'.', 18)); break;
    case dtDouble: text = Utf8(QXFloat2Str(get(double{}), u'.', 18)); break;
    case dtExtended: {
      Extended e = 0;
      // The value takes 10 bytes in the buffer, while Extended may be larger in memory. Copying
      // sizeof(Extended) could read past the end, and the zero set above fills the remaining
      // bytes.
      std::memcpy(&e, p, 10);
      text = Utf8(QXFloat2Str(e, u'.', 18));
      break;
    }
    case dtCurrency: text = Utf8(QXCurr2Str(get(Currency{}), u'.')); break;
    case dtBCD: case dtFmtBCD: {
      char buf[C_QX_BcdStrBufLen];
      int len = 0;
      QXBCD2Str(buf, len, get(TBcd{}), '.');
      text.assign(buf, static_cast<size_t>(len));
      break;
    }
    case dtDateTime: case dtDateTimeStamp: {
      const TSQLTimeStamp ts = ADataType == dtDateTime ? QXDateTime2SQLTimeStamp(QXMSecs2DateTime(get(double{})))
                                                       : get(TSQLTimeStamp{});
      text = DateText(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions));
      break;
    }
    case dtTime: {
      const TSQLTimeStamp ts = QXTime2SQLTimeStamp(get(int32_t{}));
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2d%.2d%.2d", ts.Hour, ts.Minute, ts.Second);
      text = buf + MSecsText(ts.Fractions);
      break;
    }
    case dtDate: {
      const TSQLTimeStamp ts = QXDate2SQLTimeStamp(get(int32_t{}));
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.4d%.2d%.2d", ts.Year, ts.Month, ts.Day);
      text = buf;
      break;
    }
    case dtTimeIntervalFull: case dtTimeIntervalYM: case dtTimeIntervalDS:
      text = IntervalText(get(TQXSQLTimeInterval{}));
      break;
    case dtAnsiString: text = Utf8(Utf8Decode(std::string_view(reinterpret_cast<const char*>(p), ALen))); break;
    case dtWideString: text = Utf8(String(reinterpret_cast<const char16_t*>(p), ALen)); break;
    case dtGUID: text = Utf8(GUIDToString(get(TGUID{}))); break;
    default: return;
  }
  AddAttribute(APropName, text);
}

// ---------------------------------------------------------------------------------------------
// Reading

pugi::xml_node_struct* TQXXMLStorage::GetXMLObject() const {
  if (!FParser) return nullptr;
  Node next;
  if (FCurrentElement == nullptr)
    next = FParser->document_element();
  else if (FCurrentChildElement != nullptr)
    next = SkipToElement(Node(FCurrentChildElement).next_sibling());
  else
    next = SkipToElement(Node(FCurrentElement).first_child());
  return next.internal_object();
}

bool TQXXMLStorage::TestObject(const String& AObjectName) {
  const Node next(GetXMLObject());
  return next && SameName(next, AObjectName);
}

// Steps into the next object, which must have the given name; objects are taken in document order
// and not searched for, unlike properties. An empty name accepts whatever comes next and returns
// its decoded name, so callers can find out what it is.
String TQXXMLStorage::ReadObjectBegin(const String& AObjectName) {
  const Node next(GetXMLObject());
  if (!next) XMLError(712, AObjectName.empty() ? String(u"<unknown>") : AObjectName);
  if (!AObjectName.empty() && !SameName(next, AObjectName)) XMLError(712, AObjectName);
  FCurrentElement = next.internal_object();
  // Nothing has been read inside the new element yet, so GetXMLObject has to start from its first
  // child.
  FCurrentChildElement = nullptr;
  return AObjectName.empty() ? DecodedName(next) : AObjectName;
}

void TQXXMLStorage::ReadObjectEnd(const String& AObjectName) {
  if (FCurrentElement == nullptr || !SameName(Node(FCurrentElement), AObjectName)) XMLError(712, AObjectName);
  // The closed element becomes the last finished child of its parent, so the next object is the
  // one after it. Children that were not read are skipped along with it.
  FCurrentChildElement = FCurrentElement;
  const Node parent = Node(FCurrentElement).parent();
  FCurrentElement = parent.type() == pugi::node_element ? parent.internal_object() : nullptr;
}

bool TQXXMLStorage::IsObjectEnd(const String& AObjectName) {
  if (FCurrentElement == nullptr || !SameName(Node(FCurrentElement), AObjectName)) XMLError(712, AObjectName);
  // True once no further child element follows, which makes it the condition for a loop over the
  // objects within AObjectName.
  return !GetXMLObject();
}

bool TQXXMLStorage::TestProperty(const String& APropName) { return FindAttribute(APropName) != nullptr; }

// Looks up a property of the current element and returns its raw UTF-8 value, or null when it is
// absent. The first call for an element lists its attributes, and later calls reuse that list. The
// result points into the document, so it lasts only as long as the document does.
const char* TQXXMLStorage::FindAttribute(const String& APropName) const {
  if (FCurrentElement == nullptr) return nullptr;
  if (FAttributesOf != FCurrentElement) {
    FAttributes.clear();
    for (pugi::xml_attribute a = Node(FCurrentElement).first_attribute(); a; a = a.next_attribute()) {
      const char* name = a.name();
      FAttributes.push_back({name, a.value(), NameInitial(name)});
    }
    FAttributesOf = FCurrentElement;
  }
  // A name with another plain initial cannot be the one asked for (NameIs would say so too).
  const char16_t initial = APropName.empty() ? 0 : UpperAscii(APropName[0]);
  for (const TAttribute& a : FAttributes)
    if ((a.Initial == 0 || a.Initial == initial) && NameIs(a.Name, APropName)) return a.Value;
  return nullptr;
}

const char* TQXXMLStorage::ReadCData() {
  const Node el(FCurrentElement);
  Node cdata;
  // White space around the section may not matter, so other nodes are ignored. If there are
  // several CDATA sections, the last one is used.
  for (Node c = el.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_cdata) cdata = c;
  if (!cdata) XMLError(713, Utf8Decode(el.name()));
  return cdata.value();
}

bool TQXXMLStorage::ReadBoolean(const String& APropName, bool ADefValue) {
  const char* text = FindAttribute(APropName);
  // Any text other than "True" gives false, an empty one included. The date and number readers
  // below differ here: they return the default for an empty value.
  return text ? strcasecmp(text, "True") == 0 : ADefValue;
}

TDateTime TQXXMLStorage::ReadDate(const String& APropName, TDateTime ADefValue) {
  const char* text = FindAttribute(APropName);
  if (!text || !*text) return ADefValue;
  return Converted(APropName, [&] { return QXSQLTimeStamp2DateTime(ParseStamp(text)); });
}

double TQXXMLStorage::ReadFloat(const String& APropName, double ADefValue) {
  const char* text = FindAttribute(APropName);
  return text && *text ? Converted(APropName, [&] { return static_cast<double>(ParseFloat(text)); }) : ADefValue;
}

int32_t TQXXMLStorage::ReadInteger(const String& APropName, int32_t ADefValue) {
  const char* text = FindAttribute(APropName);
  return text && *text ? Converted(APropName, [&] { return ParseInt<int32_t>(text, false); }) : ADefValue;
}

uint32_t TQXXMLStorage::ReadLongWord(const String& APropName, uint32_t ADefValue) {
  const char* text = FindAttribute(APropName);
  return text && *text ? Converted(APropName, [&] { return ParseInt<uint32_t>(text, true); }) : ADefValue;
}

int64_t TQXXMLStorage::ReadInt64(const String& APropName, int64_t ADefValue) {
  const char* text = FindAttribute(APropName);
  return text && *text ? Converted(APropName, [&] { return ParseInt<int64_t>(text, false); }) : ADefValue;
}

AnsiString TQXXMLStorage::ReadAnsiString(const String& APropName, const AnsiString& ADefValue) {
  const char* text = FindAttribute(APropName);
  return text ? AnsiString(text) : ADefValue;
}

String TQXXMLStorage::ReadWideString(const String& APropName, const String& ADefValue) {
  const char* text = FindAttribute(APropName);
  // An attribute that is present but empty gives an empty string and not the default, so an empty
  // value written over a non-empty default is preserved.
  return text ? Utf8Decode(text) : ADefValue;
}

namespace {

// The ordinal whose name is the default's two-letter prefix followed by the ASCII text, or -1
// (also for text that GetEnumValue would trim or read otherwise).
int EnumOrdinal(const TEnumInfo& AInfo, StringView APrefix, const char* AText) {
  const size_t n = std::strlen(AText);
  if (n == 0 || static_cast<unsigned char>(AText[0]) <= ' ' || static_cast<unsigned char>(AText[n - 1]) <= ' ') return -1;
  for (int i = 0; i < AInfo.Count(); ++i) {
    const String& name = AInfo.Names[static_cast<size_t>(i)];
    // Comparing the lengths first makes this a match of the whole name, and guarantees that the
    // indexing below stays inside it.
    if (name.size() != APrefix.size() + n || !SameText(StringView(name).substr(0, APrefix.size()), APrefix)) continue;
    size_t k = 0;
    for (; k < n; ++k) {
      const auto c = static_cast<unsigned char>(AText[k]);
      const char16_t w = name[APrefix.size() + k];
      if (c >= 0x80 || (c != w && !(IsAsciiLetter(w) && (c ^ 0x20) == w))) break;
    }
    if (k == n) return i;
  }
  return -1;
}

}  // namespace

int TQXXMLStorage::ReadEnum(const String& APropName, const TEnumInfo& ATypeInfo, int ADefValue) {
  const char* text = FindAttribute(APropName);
  if (!text) return ADefValue;
  // The default's name as GetEnumName gives it (empty out of range), without a copy.
  const StringView defName =
      ADefValue >= 0 && ADefValue < ATypeInfo.Count() ? StringView(ATypeInfo.Names[static_cast<size_t>(ADefValue)]) : StringView();
  // The prefix comes from the default's name: for smWrite and the stored text "Read", the name
  // looked for is "smRead". With a default outside the enumeration the prefix is empty, and the
  // text must hold the full name.
  const StringView prefix = defName.substr(0, 2);
  // The direct search settles the plain case without building a String. What it refuses goes on to
  // GetEnumValue, so -1 here is not yet an error.
  if (const int ordinal = EnumOrdinal(ATypeInfo, prefix, text); ordinal >= 0) return ordinal;
  const String name = String(prefix) + Utf8Decode(text);
  const int result = GetEnumValue(ATypeInfo, name);
  if (result < 0 || result >= ATypeInfo.Count()) XMLError(711, APropName);
  return result;
}

// Returns false when the value is absent, and otherwise sets ABuff and ALen. ABuff points into the
// buffer got from CheckBuffer, not into memory made for the caller. ALen counts UTF-16 units for
// wide types and bytes for the rest. The try block spans the whole body, so a failed conversion of
// any type ends in PropertyDamaged.
bool TQXXMLStorage::ReadValue(const String& APropName, uint16_t, TQXDataType ADataType, void*& ABuff,
                              uint32_t& ALen) try {
  using enum TQXDataType;
  ABuff = nullptr;
  ALen = 0;
  if (IsUnstored(ADataType)) return false;
  if (IsBinaryValue(ADataType)) {
    // The value is an element, so it is found only if it is the next object in order. If it is
    // not, the position stays unchanged and the caller can go on with other reads.
    if (!TestObject(APropName)) return false;
    ReadObjectBegin(APropName);
    const std::string_view hex = ReadCData();
    TMemoryStream* buff = CheckBuffer(static_cast<int64_t>(hex.size() / 2) + 2);
    auto* out = static_cast<uint8_t*>(buff->GetMemory());
    // Handles whole pairs only; a leftover digit is caught below. For an empty CDATA the loop does
    // nothing, and the result is true with ALen 0.
    for (size_t i = 0; i < hex.size() / 2; ++i) {
      const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
      if (hi < 0 || lo < 0) XMLError(713, Utf8Decode(Node(FCurrentElement).name()));
      out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    // Two digits make a byte and four a UTF-16 unit. Six digits are fine for dtBlob but leave half
    // a unit for dtWideMemo.
    if (hex.size() % 2 != 0 || (IsWideBinary(ADataType) && hex.size() % 4 != 0))
      XMLError(713, Utf8Decode(Node(FCurrentElement).name()));
    ReadObjectEnd(APropName);
    ABuff = out;
    ALen = static_cast<uint32_t>(hex.size() / 2);
    if (IsWideBinary(ADataType)) ALen /= 2;
    return true;
  }
  const char* value = FindAttribute(APropName);
  if (!value) return false;
  const std::string_view text = value;
  TMemoryStream* buff = nullptr;
  auto put = [&]<class T>(const T& v) {
    // The buffer is at least 134 bytes, whatever the type. ALen still gives the size of the value
    // itself.
    buff = CheckBuffer(std::max<int64_t>(sizeof(T), 134));
    std::memcpy(buff->GetMemory(), &v, sizeof v);
    ALen = sizeof v;
  };
  switch (ADataType) {
    // True is stored as -1, all sixteen bits set. WriteValue takes any nonzero value as true, so
    // both directions agree.
    case dtBoolean: put(static_cast<int16_t>(strcasecmp(value, "True") == 0 ? -1 : 0)); break;
    case dtSByte: put(ParseInt<int8_t>(text, false)); break;
    case dtInt16: put(ParseInt<int16_t>(text, false)); break;
    case dtInt32: put(ParseInt<int32_t>(text, false)); break;
    case dtInt64: put(ParseInt<int64_t>(text, false)); break;
    case dtByte: put(ParseInt<uint8_t>(text, true)); break;
    case dtUInt16: put(ParseInt<uint16_t>(text, true)); break;
    case dtUInt32: put(ParseInt<uint32_t>(text, true)); break;
    case dtUInt64: put(ParseInt<uint64_t>(text, true)); break;
    case dtSingle: put(static_cast<float>(ParseFloat(value))); break;
    case dtDouble: put(static_cast<double>(ParseFloat(value))); break;
    // put sets ALen to sizeof(Extended), so the correction has to follow it. The 10 bytes match
    // what WriteValue reads.
    case dtExtended: put(ParseFloat(value)), ALen = 10; break;
    case dtCurrency: put(QXStr2Curr(Utf8Decode(text), u'.')); break;
    case dtBCD: case dtFmtBCD: {
      TBcd bcd;
      QXStr2BCD(text.data(), static_cast<int>(text.size()), bcd, '.');
      put(bcd);
      break;
    }
    case dtDateTime: put(QXDateTime2MSecs(QXSQLTimeStamp2DateTime(ParseStamp(text)))); break;
    case dtDateTimeStamp: put(ParseStamp(text)); break;
    case dtTime: {
      TSQLTimeStamp ts;
      // 30 December 1899 is day zero of TDateTime, which gives the stamp a valid date while
      // carrying only a time.
      ts.Year = 1899, ts.Month = 12, ts.Day = 30;
      ts.Hour = static_cast<uint16_t>(Digits(text, 0, 2));
      ts.Minute = static_cast<uint16_t>(Digits(text, 2, 2));
      ts.Second = static_cast<uint16_t>(Digits(text, 4, 2));
      ts.Fractions = ParseMSecs(text, 6);
      put(QXSQLTimeStamp2Time(ts));
      break;
    }
    case dtDate: {
      // ParseStamp would also accept a time after the date, so the length is checked first to keep
      // this type to a date alone.
      if (text.size() != 8) throw EConvertError(u"Invalid date [" + Utf8Decode(text) + u"]");
      put(QXSQLTimeStamp2Date(ParseStamp(text)));
      break;
    }
    case dtTimeIntervalFull: case dtTimeIntervalYM: case dtTimeIntervalDS: put(ParseInterval(text)); break;
    case dtAnsiString: {
      buff = CheckBuffer(std::max<int64_t>(static_cast<int64_t>(text.size()) + 1, 134));
      std::memcpy(buff->GetMemory(), text.data(), text.size());
      // The bytes stay in UTF-8 as the document holds them, so ALen can be larger than the number
      // of characters.
      ALen = static_cast<uint32_t>(text.size());
      break;
    }
    case dtWideString: {
      // Decoded straight into the buffer: a UTF-8 text never has more UTF-16 units than bytes.
      buff = CheckBuffer(std::max<int64_t>(static_cast<int64_t>(text.size() + 1) * 2, 134));
      ALen = static_cast<uint32_t>(Utf8ToUtf16Buf(text.data(), text.size(), static_cast<char16_t*>(buff->GetMemory())));
      break;
    }
    case dtGUID: put(StringToGUID(Utf8Decode(text))); break;
    default: return false;
  }
  ABuff = buff->GetMemory();
  return true;
} catch (...) {
  PropertyDamaged(APropName);
}

// Saves the reading position as the pair of pointers that GetXMLObject works from. They point into
// the loaded tree, so a bookmark must not be used after Close or another Open.
std::unique_ptr<TObject> TQXXMLStorage::GetBookmark() {
  auto bmk = std::make_unique<TQXXMLStorageBmk>();
  bmk->FCurrentChildElement = FCurrentChildElement;
  bmk->FCurrentElement = FCurrentElement;
  return bmk;
}

void TQXXMLStorage::SetBookmark(const TObject* AValue) {
  // The cast is unchecked, so AValue must come from this class's GetBookmark. The attribute cache
  // needs no reset, because FindAttribute compares its owner with the current element.
  const auto* bmk = static_cast<const TQXXMLStorageBmk*>(AValue);
  FCurrentChildElement = bmk->FCurrentChildElement;
  FCurrentElement = bmk->FCurrentElement;
}

}  // namespace Quonix
