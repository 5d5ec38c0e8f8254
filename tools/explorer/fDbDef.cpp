/*
 * Reads the INI definition of the explorer's tree and turns its short text notations into
 * structures. A lookup opens the file and settles on a section pair, then asks for the child types
 * of an object type and reads the section of a set; a set whose SQL starts with "#" is parsed
 * further as a metadata request. Pos counts from 1 and answers 0 for not found, while substr
 * counts from 0, which is where the offsets come from. Between calls only the file name override
 * is kept.
 */
#include "fDbDef.h"

#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXStanError.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

String GDefinitionFileName;

const char16_t* const CAny = u"ANY";
const char16_t* const CByObjType = u"ByObjType";

// The values of AKey, AKey1, AKey2, ... up to the first one missing or empty.
template <class F>
void ForEachNumbered(const TCustomIniFile& AIni, const String& ASection, const String& AKey, F AStep) {
  // Numbering must have no gap: with Level, Level1 and Level3 present, Level3 is not reached.
  // AStep returns false to stop early.
  for (int n = 0;; ++n) {
    const String value = AIni.ReadString(ASection, n == 0 ? AKey : AKey + IntToStr(n), String());
    if (value.empty() || !AStep(value)) return;
  }
}

// The trimmed text from APos up to the next "[" ... "]" pair: the inside of the brackets; the
// format error when either bracket is missing.
String NextBracketed(const String& AText, int& APos) {
  const int open = Pos(u"[", AText, APos);
  if (open == 0) QXExplorerDefFormatError();
  const int close = Pos(u"]", AText, open + 1);
  if (close == 0) QXExplorerDefFormatError();
  // For "x[ab]" open is 2 and close is 5, so substr(2, 2) gives "ab". APos becomes 6, and the next
  // call goes on behind this pair.
  APos = close + 1;
  return Trim(StringView(AText).substr(open, close - open - 1));
}

template <class E>
TQXSet<E> ParseKinds(const String& AList) {
  TQXSet<E> result;
  for (const String& name : QXExplorerNameList(AList)) {
    E value;
    // Skipping empty items lets "[]" stand for an empty set; a name the enumeration does not know
    // is an error.
    if (name.empty()) continue;
    if (!TryGetEnumValue(name, value)) QXExplorerDefFormatError();
    result.Include(value);
  }
  return result;
}

}  // namespace

void QXExplorerDefFormatError() {
  QXException(nullptr, {u"Explorer"}, er_QX_ExplDefFileFormat);
  // Raised for no object, so no error handler can have cleared it.
  QXAssertionFailed("QXException returned", __FILE__, __LINE__);
}

String QXExplorerDefinitionFileName() {
  return GDefinitionFileName.empty() ? ChangeFileExt(GetProgramPath(), u".ini") : GDefinitionFileName;
}

void QXSetExplorerDefinitionFileName(const String& AFileName) { GDefinitionFileName = AFileName; }

String QXExplorerRDBMSName(TQXRDBMSKind AKind) { return String(C_QX_PhysRDBMSKinds[Ord(AKind)]); }

std::vector<String> QXExplorerNameList(StringView AText) {
  std::vector<String> items;
  // QXExtractFieldName moves pos past the item it returns, which ends the loop. An empty text
  // gives an empty list.
  int pos = 1;
  while (pos <= static_cast<int>(AText.size())) items.push_back(Trim(QXExtractFieldName(AText, pos)));
  return items;
}

std::unique_ptr<TCustomIniFile> QXExplorerOpenDef(const String& ARDBMSName, const String& AHierName,
                                                  String& ARDBMS, String& AHier) {
  auto ini = std::make_unique<TQXIniFile>(QXExplorerDefinitionFileName());
  // The pair chosen may differ from the one asked for, so later lookups must use ARDBMS and AHier
  // as set here.
  if (ini->SectionExists(ARDBMSName + u".Hierarchy." + AHierName)) {
    ARDBMS = ARDBMSName;
    AHier = AHierName;
  } else if (ini->SectionExists(ARDBMSName + u".Hierarchy." + CByObjType)) {
    ARDBMS = ARDBMSName;
    AHier = CByObjType;
  } else {
    // Not checked for existence: if this section is missing as well, the lookups find no values.
    ARDBMS = CAny;
    AHier = CByObjType;
  }
  return ini;
}

String QXExplorerChildTypes(const TCustomIniFile& AIni, const String& ARDBMS, const String& AHier,
                            const String& AObjType) {
  // With type "Tab" and the value "Tab:A;B", at is 1 and four characters are sought, so substr(4)
  // leaves "A;B".
  const String sought = AObjType + u":";
  String result;
  ForEachNumbered(AIni, ARDBMS + u".Hierarchy." + AHier, u"Level", [&](const String& AValue) {
    const int at = Pos(sought, AValue);
    if (at == 0) return true;
    result = AValue.substr(at - 1 + sought.size());
    return false;
  });
  return result;
}

TQXExplorerSetDef QXExplorerReadSet(const TCustomIniFile& AIni, const String& ARDBMS, const String& AObjType) {
  const String section = ARDBMS + u"." + AObjType;
  auto read = [&](const char16_t* AKey) { return Trim(AIni.ReadString(section, AKey, String())); };
  TQXExplorerSetDef def;
  // A SetName that is present but empty stays empty; only a missing one falls back to the type
  // name.
  def.FSetName = AIni.ValueExists(section, u"SetName") ? read(u"SetName") : AObjType;
  const String objName = read(u"ObjName");
  const int colon = Pos(u":", objName);
  // "NAME:X" gives "NAME"; without a colon the name field stays empty, whatever the text.
  def.FNameField = colon == 0 ? String() : Trim(StringView(objName).substr(0, colon - 1));
  def.FPushFields = read(u"ObjPush");
  def.FDataSQL = read(u"ObjData");
  def.FImageIndex = StrToIntDef(read(u"ImageIndex"), -1);
  ForEachNumbered(AIni, section, u"SQL", [&](const String& AValue) {
    def.FExpandSQL += Trim(AValue) + u"\r\n";
    return true;
  });
  // Each line was trimmed, so an indented "#" is still the first character. The text passed is a
  // field of the very structure being filled, so the parser must not change FExpandSQL while it
  // reads.
  if (!def.FExpandSQL.empty() && def.FExpandSQL[0] == u'#') QXExplorerParseMetaRequest(def.FExpandSQL, def);
  return def;
}

void QXExplorerParseMetaRequest(const String& AText, TQXExplorerSetDef& ADef) {
  using K = TQXPhysMetaInfoKind;
  const int comma = Pos(u",", AText);
  // The comma is required even for kinds without arguments, as in "#mkCatalogs,". In "#mkTables,["
  // it is at 10, and substr(1, 8) gives "mkTables".
  if (comma == 0) QXExplorerDefFormatError();
  const String kindName = Trim(StringView(AText).substr(1, comma - 2));
  K kind;
  if (!TryGetEnumValue(kindName, kind)) QXExplorerDefFormatError();
  ADef.FFromMetaInfo = true;
  ADef.FMetaInfoKind = kind;
  int pos = comma + 1;
  switch (kind) {
    case K::mkCatalogs:
    case K::mkSchemas:
      break;
    case K::mkTables:
    case K::mkProcs:
    case K::mkGenerators:
      // The order of the brackets is fixed: table kinds first, then scopes, with pos carried from
      // one call to the next.
      ADef.FTableKinds = ParseKinds<TQXPhysTableKind>(NextBracketed(AText, pos));
      ADef.FObjectScopes = ParseKinds<TQXPhysObjectScope>(NextBracketed(AText, pos));
      break;
    case K::mkTableFields:
    case K::mkIndexes:
    case K::mkIndexFields:
    case K::mkPrimaryKey:
    case K::mkPrimaryKeyFields:
    case K::mkForeignKeys:
    case K::mkForeignKeyFields:
    case K::mkProcArgs: {
      const std::vector<String> names = QXExplorerNameList(NextBracketed(AText, pos));
      // Names past the fourth are ignored and missing ones stay empty.
      for (size_t i = 0; i < names.size() && i < ADef.FMetaNames.size(); ++i) ADef.FMetaNames[i] = names[i];
      break;
    }
    default:
      // A kind the enumeration knows but no case handles is refused as well.
      QXExplorerDefFormatError();
  }
}

TQXExplorerNameSource QXExplorerParseNameSource(const String& ANameField) {
  TQXExplorerNameSource source;
  if (ANameField.empty() || ANameField[0] != u'#') {
    source.FColumn = ANameField;
    return source;
  }
  const int comma = Pos(u",", ANameField);
  // Without a comma the whole rest is taken, and the next line then refuses it, as full_name needs
  // its bracketed list.
  const String word = Trim(StringView(ANameField).substr(1, comma == 0 ? String::npos : comma - 2));
  if (!SameText(word, u"full_name") || comma == 0) QXExplorerDefFormatError();
  int pos = comma + 1;
  const std::vector<String> names = QXExplorerNameList(NextBracketed(ANameField, pos));
  for (size_t i = 0; i < names.size() && i < source.FParts.size(); ++i) source.FParts[i] = names[i];
  source.FFullName = true;
  return source;
}

std::vector<std::pair<String, String>> QXExplorerPushPairs(const String& APushFields) {
  std::vector<std::pair<String, String>> pairs;
  const int colon = Pos(u":", APushFields);
  if (colon == 0) return pairs;
  const std::vector<String> sources = QXExplorerNameList(StringView(APushFields).substr(0, colon - 1));
  // For "A;B:X;Y" the colon is at 4, which gives the lists A, B and X, Y and the pairs (A, X) and
  // (B, Y).
  const std::vector<String> names = QXExplorerNameList(StringView(APushFields).substr(colon));
  for (size_t i = 0; i < sources.size() && i < names.size(); ++i) pairs.emplace_back(sources[i], names[i]);
  return pairs;
}

String QXExplorerStackValue(const TStrings& AStack, const String& AName) {
  const int index = AStack.IndexOfName(AName);
  return index < 0 ? String() : AStack.GetValueFromIndex(index);
}

}  // namespace Quonix
