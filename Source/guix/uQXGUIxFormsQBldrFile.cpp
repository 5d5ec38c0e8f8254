/*
 * Turns the bytes of a query file into a builder model, and a model back into such bytes. On the
 * way in, ReadSections sorts the lines into four sections, ReadMain, ReadTables, ReadLinks and
 * ReadColumns fill one TQXQBldrFile from them, and QXQBldrResolveFile makes the model out of that.
 * The tables must be read before the links and columns, whose table references are looked up among
 * them. Resolving keeps the tables in their stored order, so one index fits both lists. A bad
 * value ends the work with an exception, so the caller gets no half-read result.
 */
#include "uQXGUIxFormsQBldrFile.h"

#include <algorithm>

#include "RtlFiles.h"
#include "RtlFormat.h"
#include "RtlStream.h"
#include "RtlString.h"
#include "uQXGUIxFormsQBldrSQL.h"
#include "uQXStanError.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

constexpr const char16_t* CVersionKey = u"QuonixQB";
constexpr int CVersion = 3;
constexpr const char16_t* CShowText = u"Show";
constexpr const char16_t* CGroupText = u"Group";
// Positions and sizes beyond this are no window's.
constexpr int CMaxPixels = 100000;

struct TLine {
  int FNumber = 0;  // 1-based, in the file
  String FName;
  String FValue;
};

struct TSection {
  // The line of the section's first header, named when [Main] holds too few lines; 0 while no
  // header was met.
  int FHeaderLine = 0;
  bool FFound = false;
  std::vector<TLine> FLines;
};

// The code goes into the exception and, behind a minus sign, into its text: 2094 gives
// "[Quonix][GUIx]-2094. ...".
[[noreturn]] void Refuse(int ACode, const String& AMessage) {
  throw EQXException(ACode, Format(u"[Quonix][GUIx]-%d. %s", {ACode, AMessage}));
}

// Takes a line's values from the left, one up to each ",".
class TValues {
 public:
  // Keeps references to the file name and the line, so both must outlive the reader; only FRest is
  // a copy, shortened as values are taken.
  TValues(const String& AFileName, const TLine& ALine) : FFileName(AFileName), FLine(ALine), FRest(ALine.FValue) {}

  bool AtEnd() const { return FAtEnd; }
  String Text(const char* AWhat) {
    if (FAtEnd) Bad(Format(u"the %s is missing", {String(Utf8ToString(AWhat))}));
    return Next();
  }
  // The end is reached by taking a piece with no comma after it, not by an empty rest. "a,"
  // therefore yields "a" and then an empty text, and an empty line value still yields one empty
  // text.
  String Next() {
    size_t comma = FRest.find(u',');
    String value = FRest.substr(0, comma);
    if (comma == String::npos) {
      FRest.clear();
      FAtEnd = true;
    } else {
      FRest.erase(0, comma + 1);
    }
    return value;
  }
  // Both bounds are allowed values. Blanks around a number are dropped, while Text hands out its
  // value as it stands.
  int Number(const char* AWhat, int AMin, int AMax) {
    const String text = Text(AWhat);
    int value;
    if (!TryStrToInt(Trim(text), value))
      Bad(Format(u"the %s [%s] is not a number", {String(Utf8ToString(AWhat)), text}));
    if (value < AMin || value > AMax)
      Bad(Format(u"the %s %d is not between %d and %d", {String(Utf8ToString(AWhat)), value, AMin, AMax}));
    return value;
  }
  // The full int range lets any number but 0 count as true; a text that is not a number is still
  // refused.
  bool Boolean(const char* AWhat) { return Number(AWhat, INT32_MIN, INT32_MAX) != 0; }
  [[noreturn]] void Bad(const String& AWhat) const {
    Refuse(C_QX_QBldrBadFileLine, Format(u"Query file [%s], line %d: %s", {FFileName, FLine.FNumber, AWhat}));
  }

 private:
  const String& FFileName;
  const TLine& FLine;
  String FRest;
  bool FAtEnd = false;
};

[[noreturn]] void BadLine(const String& AFileName, int ALine, const String& AWhat) {
  Refuse(C_QX_QBldrBadFileLine, Format(u"Query file [%s], line %d: %s", {AFileName, ALine, AWhat}));
}

// The sections by name (case ignored), each line with its number; lines outside the four
// sections, blank lines and comments are passed over.
void ReadSections(const String& AFileName, const String& AText, TSection (&ASections)[4]) {
  static const char16_t* const CNames[4] = {u"Main", u"Tables", u"Links", u"Columns"};
  TSection* current = nullptr;
  size_t pos = 0;
  int number = 0;
  // With "<=" an empty text still passes once, as one blank line. The last line sets pos to size +
  // 1, which ends the loop.
  while (pos <= AText.size()) {
    size_t end = AText.find_first_of(u"\r\n", pos);
    if (end == String::npos) end = AText.size();
    const String line = Trim(StringView(AText).substr(pos, end - pos));
    ++number;
    // CR LF is stepped over as one break, a lone CR or LF as one too. Taking CR LF as two would
    // double the line numbers in the messages.
    pos = end + (end + 1 < AText.size() && AText[end] == u'\r' && AText[end + 1] == u'\n' ? 2 : 1);
    if (line.empty() || line[0] == u';' || line[0] == u'#') continue;
    if (line.front() == u'[' && line.back() == u']') {
      // Cleared first, so the lines under an unknown header are skipped instead of joining the
      // section before it. A section met twice goes on filling the same list.
      current = nullptr;
      const String name = Trim(StringView(line).substr(1, line.size() - 2));
      for (int i = 0; i < 4; ++i)
        if (SameText(name, CNames[i])) {
          current = &ASections[i];
          if (!current->FFound) current->FHeaderLine = number;
          current->FFound = true;
        }
      continue;
    }
    if (!current) continue;
    // Split at the first "=", so a value may hold more of them: "0=a=b,x" has the name "0" and the
    // value "a=b,x".
    const size_t eq = line.find(u'=');
    if (eq == String::npos) BadLine(AFileName, number, u"a line without \"=\"");
    current->FLines.push_back({number, Trim(StringView(line).substr(0, eq)), Trim(StringView(line).substr(eq + 1))});
  }
}

// The reference by which links and columns name a stored table: its alias, else its name.
String StoredRef(const TQXQBldrTableSnap& ATable) {
  return ATable.FTableAlias.empty() ? ATable.FTableName : ATable.FTableAlias;
}

// The last stored table of that reference (case ignored), or -1.
int FindStored(const std::vector<TQXQBldrFile::TTable>& ATables, const String& ARef) {
  for (int i = int(ATables.size()) - 1; i >= 0; --i)
    if (AnsiSameText(StoredRef(ATables[i].FTable), ARef)) return i;
  return -1;
}

void ReadMain(const String& AFileName, const TSection& AMain, TQXQBldrFile& AFile) {
  // The version line is found by its name, but the window and pane lines below are taken by their
  // place, second and third, whatever their names.
  auto version = std::find_if(AMain.FLines.begin(), AMain.FLines.end(),
                              [](const TLine& l) { return SameText(l.FName, CVersionKey); });
  if (version == AMain.FLines.end())
    Refuse(C_QX_QBldrNotQueryFile, Format(S_QX_QBBadQueryFile, {AFileName}));
  // A version that is not a number counts as 1 and so needs four lines; 3 and numbers other than 1
  // and 2 need three.
  AFile.FVersion = StrToIntDef(version->FValue, 1);
  const size_t needed = AFile.FVersion == 1 || AFile.FVersion == 2 ? 4 : 3;
  if (AMain.FLines.size() < needed)
    BadLine(AFileName, AMain.FHeaderLine,
            Format(u"[Main] holds %d lines, version %d needs %d",
                   {int(AMain.FLines.size()), AFile.FVersion, int(needed)}));
  TQXQBldrLayout& layout = AFile.FLayout;
  const TLine& window = AMain.FLines[1];
  // A maximized window stores no bounds, so the layout keeps its default position and size.
  if (UpperCase(window.FValue) == u"X") {
    layout.FMaximized = true;
  } else {
    TValues v(AFileName, window);
    layout.FTop = v.Number("top", -CMaxPixels, CMaxPixels);
    layout.FLeft = v.Number("left", -CMaxPixels, CMaxPixels);
    layout.FHeight = v.Number("height", 0, CMaxPixels);
    layout.FWidth = v.Number("width", 0, CMaxPixels);
  }
  TValues panes(AFileName, AMain.FLines[2]);
  layout.FTablesShown = panes.Boolean("table list switch");
  layout.FTablesWidth = panes.Number("table list width", 0, CMaxPixels);
  layout.FPagesShown = panes.Boolean("pages switch");
  layout.FPagesHeight = panes.Number("pages height", 0, CMaxPixels);
  // Versions 1 and 2 keep a fourth line the builder no longer uses.
}

void ReadTables(const String& AFileName, const TSection& ASection, TQXQBldrFile& AFile) {
  for (const TLine& line : ASection.FLines) {
    // The name before "=" is not used here; a table's index comes from the order of the lines.
    // "0=Orders,O,10,20,0,200,150,1,0" is table Orders, alias O, top 10, left 20, not minimized,
    // height 200, width 150, then the marks 1 and 0.
    TValues v(AFileName, line);
    TQXQBldrFile::TTable t;
    t.FLine = line.FNumber;
    t.FTable.FTableName = v.Text("table name");
    if (Trim(t.FTable.FTableName).empty()) v.Bad(u"the table name is empty");
    t.FTable.FTableAlias = v.Text("alias");
    t.FTable.FTop = v.Number("top", -CMaxPixels, CMaxPixels);
    t.FTable.FLeft = v.Number("left", -CMaxPixels, CMaxPixels);
    t.FTable.FMinimized = v.Boolean("minimized switch");
    // A minimized table's line leaves out the size, so its marks begin at the sixth value instead
    // of the eighth. The switch must be read before either.
    if (!t.FTable.FMinimized) {
      t.FTable.FHeight = v.Number("height", -1, CMaxPixels);
      t.FTable.FWidth = v.Number("width", -1, CMaxPixels);
    }
    // A mark that is not a number unchecks its item.
    while (!v.AtEnd()) t.FTable.FChecked.push_back(StrToIntDef(Trim(v.Next()), 0) != 0);
    AFile.FTables.push_back(std::move(t));
  }
}

void ReadLinks(const String& AFileName, const TSection& ASection, TQXQBldrFile& AFile) {
  for (const TLine& line : ASection.FLines) {
    TValues v(AFileName, line);
    TQXQBldrFile::TLink l;
    l.FLine = line.FNumber;
    l.FRef1 = v.Text("first table");
    // Column numbers start at 1 because place 0 in a resolved field list is "*". The upper limit
    // depends on the database's table and is checked in QXQBldrResolveFile.
    l.FFldN1 = v.Number("first column", 1, INT32_MAX);
    l.FRef2 = v.Text("second table");
    l.FFldN2 = v.Number("second column", 1, INT32_MAX);
    // The ranges are the index ranges of sQBldrLinkOpts (six entries) and sQBldrLinkTypes (four).
    l.FLinkOpt = v.Number("join operator", 0, 5);
    l.FLinkType = v.Number("join type", 0, 3);
    // Checked here for both ends, since QXQBldrResolveFile uses the index from FindStored without
    // testing it for -1.
    for (const String* ref : {&l.FRef1, &l.FRef2})
      if (FindStored(AFile.FTables, *ref) < 0) v.Bad(Format(u"the table [%s] is not in [Tables]", {*ref}));
    AFile.FLinks.push_back(std::move(l));
  }
}

void ReadColumns(const String& AFileName, const TSection& ASection, TQXQBldrFile& AFile) {
  for (const TLine& line : ASection.FLines) {
    TValues v(AFileName, line);
    TQXQBldrFile::TColumn c;
    c.FLine = line.FNumber;
    // The number is a place among the columns read so far, so the third line may carry 0, 1 or 2.
    // A number may come again: the later column then goes in before the earlier one.
    if (!TryStrToInt(line.FName, c.FNumber) || c.FNumber < 0 || c.FNumber > int(AFile.FColumns.size()))
      v.Bad(Format(u"the column number [%s] is not between 0 and %d", {line.FName, int(AFile.FColumns.size())}));
    auto& cells = c.FColumn.FCells;
    cells[0] = v.Text("field");
    cells[1] = v.Text("table");
    cells[2] = v.Text("show text");
    cells[3] = v.Text("sort text");
    cells[4] = v.Text("function text");
    cells[5] = v.Text("group text");
    if (cells[0].empty()) v.Bad(u"the field is empty");
    if (FindStored(AFile.FTables, cells[1]) < 0) v.Bad(Format(u"the table [%s] is not in [Tables]", {cells[1]}));
    if (!cells[2].empty() && cells[2] != CShowText) v.Bad(Format(u"the show text [%s] is unknown", {cells[2]}));
    if (QXQBldrIndexOf(sSorts, 3, cells[3]) < 0) v.Bad(Format(u"the sort text [%s] is unknown", {cells[3]}));
    const int func = QXQBldrIndexOf(sFuncs, 6, cells[4]);
    if (func < 0) v.Bad(Format(u"the function text [%s] is unknown", {cells[4]}));
    // Index 0 is the empty text, no function at all; of the real functions only Count goes with
    // "*".
    if (cells[0] == u"*" && func != 0 && cells[4] != u"Count")
      v.Bad(Format(u"the function [%s] does not take \"*\"", {cells[4]}));
    if (!cells[5].empty() && cells[5] != CGroupText) v.Bad(Format(u"the group text [%s] is unknown", {cells[5]}));
    AFile.FColumns.push_back(std::move(c));
  }
}

// A name goes into a line between commas.
void CheckName(const String& AName, const char* AWhat) {
  // A comma would split the name into two values and a line break would start a new line. An "="
  // does no harm, as the reader splits at the first one, which follows the line's number.
  if (AName.find_first_of(u",\r\n") != String::npos)
    Refuse(C_QX_QBldrCannotSave,
           Format(u"The query cannot be saved: the %s [%s] holds a comma or a line break, which a query file cannot "
                  u"hold",
                  {String(Utf8ToString(AWhat)), AName}));
}

}  // namespace

TQXQBldrFile QXQBldrReadFile(const String& AFileName, std::string_view ABytes) {
  // A byte order mark left in place would stick to the first line and keep its header from being
  // recognized.
  if (ABytes.substr(0, 3) == "\xEF\xBB\xBF") ABytes.remove_prefix(3);
  TSection sections[4];
  ReadSections(AFileName, Utf8ToString(ABytes), sections);
  TQXQBldrFile file;
  ReadMain(AFileName, sections[0], file);
  ReadTables(AFileName, sections[1], file);
  ReadLinks(AFileName, sections[2], file);
  ReadColumns(AFileName, sections[3], file);
  return file;
}

TQXQBldrModel QXQBldrResolveFile(const String& AFileName, const TQXQBldrFile& AFile, bool AUseTableAliases,
                                 const TQXQBldrGetFields& AGetFields) {
  TQXQBldrModel model;
  std::vector<String> aliases;
  for (const TQXQBldrFile::TTable& stored : AFile.FTables) {
    TQXQBldrTableSnap t = stored.FTable;
    std::vector<String> fields;
    AGetFields(t.FTableName, fields);
    if (fields.empty()) Refuse(C_QX_QBldrTableNotFound, Format(u"Table [%s] does not exists in database", {t.FTableName}));
    // With "*" in front, a stored column number is directly an index: for the columns Id and Name
    // the list is "*", Id, Name, and number 2 is Name. The first check mark belongs to "*".
    t.FFields = {u"*"};
    t.FFields.insert(t.FFields.end(), fields.begin(), fields.end());
    // Marks by position: the columns may have changed since the file was written.
    t.FChecked.resize(t.FFields.size(), false);
    if (t.FTableAlias.empty() && AUseTableAliases) t.FTableAlias = QXQBldrCreateAlias(t.FTableName, aliases);
    aliases.push_back(t.FTableAlias);
    model.FTables.push_back(std::move(t));
  }
  std::vector<TQXQBldrLinkKey> keys;
  for (const TQXQBldrFile::TLink& stored : AFile.FLinks) {
    TQXQBldrLinkSnap l;
    // Searched in the stored tables, not in the model's: a table stored without an alias may have
    // just been given one, while the file still refers to it by its name.
    l.FTable1 = FindStored(AFile.FTables, stored.FRef1);
    l.FTable2 = FindStored(AFile.FTables, stored.FRef2);
    const auto& fields1 = model.FTables[l.FTable1].FFields;
    const auto& fields2 = model.FTables[l.FTable2].FFields;
    // The size counts "*" too: a table of two columns has three entries, and 2 is the highest
    // number accepted.
    if (stored.FFldN1 >= int(fields1.size()))
      BadLine(AFileName, stored.FLine, Format(u"the table [%s] has no column %d", {stored.FRef1, stored.FFldN1}));
    if (stored.FFldN2 >= int(fields2.size()))
      BadLine(AFileName, stored.FLine, Format(u"the table [%s] has no column %d", {stored.FRef2, stored.FFldN2}));
    l.FFieldName1 = fields1[stored.FFldN1];
    l.FFieldName2 = fields2[stored.FFldN2];
    l.FLinkOpt = stored.FLinkOpt;
    l.FLinkType = stored.FLinkType;
    // The tables are all in place, so their addresses identify them.
    const TQXQBldrLinkKey key{&model.FTables[l.FTable1], stored.FFldN1, &model.FTables[l.FTable2], stored.FFldN2};
    // Ends match in either direction, and the operator and join type are not compared. A link from
    // A.1 to B.2 followed by one from B.2 to A.1 keeps the first, with its operator and type.
    const bool repeated =
        std::any_of(keys.begin(), keys.end(), [&key](const TQXQBldrLinkKey& AKey) { return AKey.SameEnds(key); });
    if (!repeated) keys.push_back(key);
    if (!repeated) model.FLinks.push_back(std::move(l));
  }
  for (const TQXQBldrFile::TColumn& stored : AFile.FColumns) {
    TQXQBldrColumnSnap c = stored.FColumn;
    const TQXQBldrTableSnap& t = model.FTables[FindStored(AFile.FTables, c.FCells[1])];
    // The cell gets the reference now in force: a column stored under "Orders" moves to "O" if
    // that alias was given above.
    c.FCells[1] = t.FTableAlias.empty() ? t.FTableName : t.FTableAlias;
    // Columns are placed in file order, each pushing later ones back: A, B and C with the numbers
    // 0, 1 and 0 end as C, A, B. The limit keeps the insert position inside the list.
    model.FColumns.insert(model.FColumns.begin() + std::min<size_t>(stored.FNumber, model.FColumns.size()),
                          std::move(c));
  }
  return model;
}

std::string QXQBldrWriteFile(const TQXQBldrModel& AModel, const TQXQBldrLayout& ALayout) {
  // Must follow the same rule as StoredRef, or the reader would not find the table again. An index
  // out of range throws from at().
  auto ref = [&AModel](int AIndex) {
    const TQXQBldrTableSnap& t = AModel.FTables.at(AIndex);
    return t.FTableAlias.empty() ? t.FTableName : t.FTableAlias;
  };
  auto b = [](bool AValue) { return String(AValue ? u"1" : u"0"); };
  String text;
  auto line = [&text](const String& ALine) { text += ALine + u"\r\n"; };
  line(u"[Main]");
  line(Format(u"%s=%d", {String(CVersionKey), CVersion}));
  line(ALayout.FMaximized ? String(u"W=X")
                          : Format(u"W=%d,%d,%d,%d", {ALayout.FTop, ALayout.FLeft, ALayout.FHeight, ALayout.FWidth}));
  line(Format(u"C=%s,%d,%s,%d",
              {b(ALayout.FTablesShown), ALayout.FTablesWidth, b(ALayout.FPagesShown), ALayout.FPagesHeight}));
  line(u"[Tables]");
  for (size_t i = 0; i < AModel.FTables.size(); ++i) {
    const TQXQBldrTableSnap& t = AModel.FTables[i];
    CheckName(t.FTableName, "table name");
    CheckName(t.FTableAlias, "alias");
    // The values must stay in the order in which ReadTables takes them, the size left out for a
    // minimized table.
    String value = Format(u"%d=%s,%s,%d,%d,%s", {int(i), t.FTableName, t.FTableAlias, t.FTop, t.FLeft, b(t.FMinimized)});
    if (!t.FMinimized) value += Format(u",%d,%d", {t.FHeight, t.FWidth});
    for (bool checked : t.FChecked) value += u"," + b(checked);
    line(value);
  }
  line(u"[Links]");
  for (size_t i = 0; i < AModel.FLinks.size(); ++i) {
    const TQXQBldrLinkSnap& l = AModel.FLinks[i];
    // Turns a column name back into its place in the field list. Place 0, the "*", is refused like
    // a missing name, because ReadLinks takes numbers from 1 on.
    auto index = [&AModel](int ATable, const String& AField) {
      const auto& fields = AModel.FTables.at(ATable).FFields;
      auto it = std::find(fields.begin(), fields.end(), AField);
      if (it == fields.end() || it == fields.begin())
        Refuse(C_QX_QBldrCannotSave, Format(u"The query cannot be saved: a link names the column [%s], which its "
                                            u"table does not list",
                                            {AField}));
      return int(it - fields.begin());
    };
    line(Format(u"%d=%s,%d,%s,%d,%d,%d", {int(i), ref(l.FTable1), index(l.FTable1, l.FFieldName1), ref(l.FTable2),
                                          index(l.FTable2, l.FFieldName2), l.FLinkOpt, l.FLinkType}));
  }
  line(u"[Columns]");
  // Here the line number counts on reading: rising from 0, it puts each column behind the ones
  // before it.
  for (size_t i = 0; i < AModel.FColumns.size(); ++i) {
    const auto& cells = AModel.FColumns[i].FCells;
    CheckName(cells[0], "field");
    CheckName(cells[1], "table");
    String value = IntToStr(int(i)) + u"=";
    // Empty cells keep their commas, since the reader needs all six: a shown field Name of table O
    // is "Name,O,Show,,,".
    for (int row = 0; row < 6; ++row) value += (row ? u"," : u"") + cells[row];
    line(value);
  }
  return StringToUtf8(text);
}

void QXQBldrSaveFile(const String& AFileName, const TQXQBldrModel& AModel, const TQXQBldrLayout& ALayout) {
  // Built whole before the file is touched, so a refused model leaves the file as it was.
  const std::string bytes = QXQBldrWriteFile(AModel, ALayout);
  SaveFileAtomically(AFileName, [&bytes](TStream& AStream) { AStream.WriteBuffer(bytes.data(), bytes.size()); });
}

}  // namespace Quonix
