/*
 * Applies find and replace rules to the lines of a file and updates its uses clause to match.
 * ApplyRules reads each rule, then either replaces every match or, for a source limited to
 * components, works through the changed form lines in ComponentsPass; both end in ReplaceOne,
 * which builds on FindInLines and BuildReplacement. Units of rules that took effect gather in one
 * set and units to drop in another, and RewriteUsesClause uses both. Form files must come before
 * such a source, because AChangedObjects carries their changed lines over to it.
 */
#include "OpDFMTools.h"

#include <cstdio>
#include <ostream>

#include "RtlConsts.h"
#include "RtlDateTime.h"
#include "RtlExcept.h"
#include "RtlFormat.h"
#include "RtlLocale.h"
#include "RtlNumber.h"
#include "RtlString.h"

namespace Quonix {

namespace {

// The cast keeps bytes above 127 from turning negative where char is signed; they would otherwise
// count as blanks and be trimmed away.
bool IsBlankChar(char AChar) { return static_cast<unsigned char>(AChar) <= ' '; }

// The result is a view into the caller's text, so that text must outlive it; callers that go on to
// change the text copy the view into a string first.
std::string_view Trim(std::string_view AText) {
  while (!AText.empty() && IsBlankChar(AText.front())) AText.remove_prefix(1);
  while (!AText.empty() && IsBlankChar(AText.back())) AText.remove_suffix(1);
  return AText;
}

std::string_view TrimRight(std::string_view AText) {
  while (!AText.empty() && IsBlankChar(AText.back())) AText.remove_suffix(1);
  return AText;
}

// Folds byte by byte, so positions stay those of the input. ComponentsPass searches the result for
// "OBJECT" and relies on FoldCase giving capitals.
std::string Upper(std::string_view AText) {
  std::string result(AText);
  for (char& c : result) c = FoldCase(c);
  return result;
}

bool SameTextNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (FoldCase(A[i]) != FoldCase(B[i])) return false;
  return true;
}

std::string JoinLines(const TLines& ALines) {
  std::string result;
  for (const std::string& line : ALines) result.append(line).append("\n");
  return result;
}

}  // namespace

// In "[A]-[B]" the separator is found at 3 with length 3: AFirst takes 1 character from index 1,
// "A", and restFrom is 5, so ARest is the 1 character before the final bracket, "B".
bool ParseRuleLine(std::string_view AText, std::string& AFirst, std::string& ARest) {
  const std::string_view text = Trim(AText);
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  int length = 0;
  const int at = FindPattern(text, "]*-*[", 1, false, length);
  if (at == 0) return false;
  // The separator runs from its "]" (at) to its "[" (at + length - 1), 1-based.
  AFirst = std::string(text.substr(1, at - 2));
  const size_t restFrom = at + length - 1;
  // With nothing between the last brackets, as in "[A]-[]", restFrom is 5 in a text of 6
  // characters and ARest is empty.
  ARest = restFrom + 1 <= text.size() - 1 ? std::string(text.substr(restFrom, text.size() - 1 - restFrom)) : std::string();
  return true;
}

// --- TUnitsList ---

void TUnitsList::CheckIndex(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) throw EStringListError(Format(SListIndexError, {AIndex}));
}

const std::string& TUnitsList::Name(int AIndex) const {
  CheckIndex(AIndex);
  return FItems[AIndex].Name;
}

const std::string& TUnitsList::GetComment(int AIndex) const {
  CheckIndex(AIndex);
  // Holder is never null: AddUnits, the one place that adds items, creates it each time.
  return FItems[AIndex].Holder->Comment;
}

void TUnitsList::AddComment(int AIndex, std::string_view AComment) {
  CheckIndex(AIndex);
  std::string& comment = FItems[AIndex].Holder->Comment;
  if (!comment.empty() && !AComment.empty()) comment += ' ';
  comment += AComment;
}

int TUnitsList::IndexOf(std::string_view AName) const {
  for (int i = 0; i < Count(); ++i)
    if (SameTextNoCase(FItems[i].Name, AName)) return i;
  return -1;
}

void TUnitsList::Delete(int AIndex) {
  CheckIndex(AIndex);
  // Later items move down by one index, and the unit's comment goes with it.
  FItems.erase(FItems.begin() + AIndex);
}

// With "A, B,,a" the empty name is skipped and "a" equals "A", so two items are added and only "A"
// gets the comment.
void TUnitsList::AddUnits(std::string_view ANames, std::string_view AComment) {
  bool commented = false;
  while (true) {
    const size_t comma = ANames.find(',');
    const std::string_view name = Trim(ANames.substr(0, comma));
    if (!name.empty() && IndexOf(name) < 0) {
      auto holder = std::make_unique<TCommentHolder>();
      if (!commented) holder->Comment = std::string(AComment);
      commented = true;
      FItems.push_back({std::string(name), std::move(holder)});
    }
    if (comma == std::string_view::npos) break;
    ANames.remove_prefix(comma + 1);
  }
}

// --- Splitting and search ---

void SplitInterface(const TLines& ALines, TLines& AInterface, TLines& AImplementation) {
  int split = -1;
  // The whole trimmed line must be the word, in any case; a line with more on it does not split
  // the file, and the first fitting line wins.
  for (int i = 0; i < static_cast<int>(ALines.size()) && split < 0; ++i)
    if (PosFromNoCase("implementation", ALines[i], 1) > 0 && SameTextNoCase(Trim(ALines[i]), "implementation"))
      split = i;
  // The list's own error for the line that is not there.
  if (split < 0) throw EStringListError(Format(SListIndexError, {split}));
  // ALines is still read after AInterface is filled, so neither output may be the ALines vector
  // itself.
  AInterface.assign(ALines.begin(), ALines.begin() + split);
  AImplementation.assign(ALines.begin() + split, ALines.end());
}

// "Foo(%0, %1)" becomes "Foo(*, *)". The character after "%" is skipped whatever it is, and a "%"
// at the very end becomes "*" too.
std::string MaskToPattern(std::string_view AFindText) {
  std::string result;
  for (size_t i = 0; i < AFindText.size(); ++i) {
    if (AFindText[i] == '%') {
      result += '*';
      ++i;
    } else {
      result += AFindText[i];
    }
  }
  return result;
}

bool FindInLines(const TLines& ALines, int& ALine, int& AColumn, bool AWholeWord, std::string_view AFindText,
                 int& ALength) {
  // An empty find part matches nothing, so a rule without one replaces nothing and adds no units.
  if (AFindText.empty()) return false;
  const std::string pattern = MaskToPattern(AFindText);
  // Places before the first line or column are raised to it. When nothing is found, ALine and
  // AColumn keep what the caller passed.
  int column = std::max(AColumn, 1);
  for (int line = std::max(ALine, 0); line < static_cast<int>(ALines.size()); ++line, column = 1) {
    const int at = FindPattern(ALines[line], pattern, column, AWholeWord, ALength);
    if (at > 0) {
      ALine = line;
      AColumn = at;
      return true;
    }
  }
  return false;
}

namespace {

// A capture as replacement text: text as it is, numbers with "." and their own digits, dates as
// yyyy-mm-dd and times as hh:nn:ss.
std::string CaptureText(const Variant& AValue) {
  switch (AValue.VarType()) {
    case varString: return AValue.AsAnsiString();
    case varCurrency: return Utf8Encode(CurrToStr(AValue.AsCurrency(), TFormatSettings::Invariant()));
    case varDouble: return Utf8Encode(FloatToStr(AValue.AsDouble(), TFormatSettings::Invariant()));
    case varDate: {
      const TDateTime value = AValue.AsDateTime();
      // The whole part of the value is the date and the fraction the time: 0.5 gives "12:00:00", a
      // whole number other than 0 gives the date alone, and 0 gives "00:00:00" so that the text is
      // not empty.
      const bool hasDate = static_cast<int64_t>(value.Value) != 0;
      const bool hasTime = value.Value != static_cast<double>(static_cast<int64_t>(value.Value));
      std::string format = hasDate ? "yyyy-mm-dd" : std::string();
      if (hasTime || !hasDate) format += hasDate ? " hh:nn:ss" : "hh:nn:ss";
      return Utf8Encode(FormatDateTime(Utf8ToString(format), value, TFormatSettings::Invariant()));
    }
    // A capture of another type, an empty one included, adds nothing to the replacement.
    default: return std::string();
  }
}

}  // namespace

std::string BuildReplacement(std::string_view AReplaceText, const TScanCaptures& ACaptures) {
  std::string result;
  for (size_t i = 0; i < AReplaceText.size(); ++i) {
    // A "%" at the end of the text has no character after it and is copied as it is.
    if (AReplaceText[i] != '%' || i + 1 == AReplaceText.size()) {
      result += AReplaceText[i];
      continue;
    }
    const char c = AReplaceText[++i];
    const size_t index = c >= '0' && c <= '9' ? static_cast<size_t>(c - '0') : 0;
    // An index past the captures adds nothing; ReplaceOne passes ten, so "%0" to "%9" each have a
    // slot.
    if (index < ACaptures.size()) result += CaptureText(ACaptures[index]);
  }
  return result;
}

bool ReplaceOne(TLines& ALines, int& ALine, int& AColumn, TLines* ACollect, std::string_view AFindText,
                std::string_view AReplaceText) {
  int length = 0;
  if (!FindInLines(ALines, ALine, AColumn, true, AFindText, length)) return false;
  std::string& line = ALines[ALine];
  if (ACollect) ACollect->emplace_back(Trim(line));
  TScanCaptures captures(10);
  // The captures come from the line's old text, so they must be taken before it is rebuilt.
  // ScanString gets the find part with its "%" marks, not the "*" pattern used for the search.
  ScanString(line, AFindText, captures, 9);
  const std::string replacement = BuildReplacement(AReplaceText, captures);
  // AColumn is 1-based: in "a := Foo;" a match at 6 with length 3 keeps 5 characters, puts in the
  // replacement and goes on from index 8, the ";".
  line = line.substr(0, AColumn - 1) + replacement + line.substr(AColumn - 1 + length);
  // Going on behind the new text keeps it from being matched again: "Foo" replaced by "FooBar" at
  // column 6 resumes at 12. Otherwise ReplaceAll could run without end.
  AColumn += static_cast<int>(replacement.size());
  if (Trim(line).empty()) {
    // The next line moves up into ALine, so the search goes on there from column 1 and skips
    // nothing.
    ALines.erase(ALines.begin() + ALine);
    AColumn = 1;
  }
  return true;
}

bool ReplaceAll(TLines& ALines, std::string_view AFindText, std::string_view AReplaceText, TLines* ACollect) {
  int line = 0, column = 1;
  bool replaced = false;
  while (ReplaceOne(ALines, line, column, ACollect, AFindText, AReplaceText)) replaced = true;
  return replaced;
}

// --- Uses clauses ---

namespace {

// Walks the code of the lines, outside comments and strings, from a place on: brace and "(* *)"
// comments run across lines, "//" comments and strings end with their line.
class TCodeWalker {
 public:
  explicit TCodeWalker(const TLines& ALines) : FLines(ALines) {}

  // The first code position at or after (ALine, ACol) where AFits holds, 0-based; false if none.
  template <class F>
  bool Find(size_t& ALine, size_t& ACol, F AFits) {
    // ACol counts for the first line only and is set to 0 for each later one, so after a failed
    // search it may no longer hold the caller's value.
    for (size_t l = ALine; l < FLines.size(); ++l, ACol = 0) {
      const std::string& text = FLines[l];
      for (size_t c = ACol; c < text.size(); ++c) {
        if (FState == sBrace) {
          if (text[c] == '}') FState = sCode;
        } else if (FState == sParen) {
          if (text[c] == '*' && c + 1 < text.size() && text[c + 1] == ')') {
            FState = sCode;
            ++c;
          }
        } else if (text[c] == '{') {
          FState = sBrace;
        } else if (text[c] == '(' && c + 1 < text.size() && text[c + 1] == '*') {
          FState = sParen;
          ++c;
        } else if (text[c] == '/' && c + 1 < text.size() && text[c + 1] == '/') {
          break;
        } else if (text[c] == '\'') {
          // A doubled quote inside a string reads as one string ending and another starting, so
          // the text on both sides is still skipped.
          const size_t close = text.find('\'', c + 1);
          if (close == std::string::npos) break;
          c = close;
        } else if (AFits(text, c)) {
          ALine = l;
          ACol = c;
          return true;
        }
      }
    }
    return false;
  }

 private:
  // The state lasts between calls, so a second Find must start where the first one stopped, as
  // RewriteUsesClause does when it looks for the ";" behind the keyword.
  enum { sCode, sBrace, sParen } FState = sCode;
  // Held by reference, so the lines must not change between searches.
  const TLines& FLines;
};

// The clause's text after its keyword, cut into units and their comments.
struct TClauseReader {
  explicit TClauseReader(TUnitsList& AUnits) : Units(AUnits) {}
  TUnitsList& Units;
  std::string Leading;  // comments before the first unit
  std::string Entry;
  std::string EntryComment;
  int LastOnLine = -1;  // the unit that last ended on the current line
  bool Malformed = false;  // a string not closed on its line

  void EndEntry() {
    const std::string_view name = Trim(Entry);
    if (!name.empty()) {
      const int before = Units.Count();
      Units.AddUnits(name, EntryComment);
      // A repeated name adds no item, so comments behind it go to the unit already listed. The
      // name is a view into Entry, which is why Entry is cleared only afterwards.
      LastOnLine = Units.Count() > before ? Units.Count() - 1 : Units.IndexOf(name);
    }
    Entry.clear();
    EntryComment.clear();
  }

  // A comment goes with the unit before it on its line, or the one being read; else with the last
  // unit so far, or before the first.
  void Comment(std::string_view AComment) {
    const std::string_view comment = Trim(AComment);
    // Text in Entry means a unit is still being read, so its comment waits in EntryComment until
    // EndEntry adds the unit.
    if (!Trim(Entry).empty()) {
      if (!EntryComment.empty()) EntryComment += ' ';
      EntryComment += comment;
    } else if (LastOnLine >= 0) {
      Units.AddComment(LastOnLine, comment);
    } else if (Units.Count() > 0) {
      Units.AddComment(Units.Count() - 1, comment);
    } else {
      Leading += Leading.empty() ? std::string(comment) : " " + std::string(comment);
    }
  }

  // Reads ALine from AFrom; answers where the closing ";" stands, npos when the clause goes on.
  // AInComment carries a braced comment from line to line.
  size_t ReadLine(std::string_view ALine, size_t AFrom, std::string& AOpen) {
    for (size_t c = AFrom; c < ALine.size(); ++c) {
      // AOpen holds the open comment's text so far, opener included; empty means none is open. "{
      // a" continued by "b }" is joined with a blank into "{ a b }" and handed to Comment once its
      // closer comes.
      if (!AOpen.empty()) {
        const std::string_view closer = AOpen[0] == '{' ? "}" : "*)";
        const size_t end = ALine.find(closer, c);
        const size_t stop = end == std::string_view::npos ? ALine.size() : end + closer.size();
        AOpen.append(ALine.substr(c, stop - c));
        if (end == std::string_view::npos) {
          AOpen += ' ';
          return std::string_view::npos;
        }
        Comment(AOpen);
        AOpen.clear();
        c = stop - 1;
        continue;
      }
      const char ch = ALine[c];
      if (ch == '/' && c + 1 < ALine.size() && ALine[c + 1] == '/') {
        Comment(ALine.substr(c));
        break;
      }
      if (ch == '{' || (ch == '(' && c + 1 < ALine.size() && ALine[c + 1] == '*')) {
        AOpen = ch == '{' ? "{" : "(*";
        // Stepping over both characters of "(*" keeps its "*" from being taken together with a
        // following ")" as the closer.
        c += AOpen.size() - 1;
        continue;
      }
      if (ch == '\'') {
        const size_t close = ALine.find('\'', c + 1);
        Malformed = Malformed || close == std::string_view::npos;
        const size_t stop = close == std::string_view::npos ? ALine.size() : close + 1;
        // Quoted text is copied whole, so a ";" inside a path does not end the clause, in line
        // with how TCodeWalker looks for the end.
        Entry.append(ALine.substr(c, stop - c));
        c = stop - 1;
      } else if (ch == ',') {
        EndEntry();
      } else if (ch == ';') {
        EndEntry();
        return c;
      } else {
        Entry += ch;
      }
    }
    // Without a "//" comment the next line joins this one with no separator.
    LastOnLine = ALine.find("//") != std::string_view::npos ? -1 : LastOnLine;
    return std::string_view::npos;
  }
};

// The characters on both sides must not belong to an identifier, so the "uses" in "reuses" does
// not count.
bool IsUsesAt(const std::string& AText, size_t AAt) {
  return AAt + 4 <= AText.size() && SameTextNoCase(std::string_view(AText).substr(AAt, 4), "uses") &&
         (AAt == 0 || !IsIdentChar(AText[AAt - 1])) && (AAt + 4 == AText.size() || !IsIdentChar(AText[AAt + 4]));
}

// Identifier characters and dots; bytes above 127 are taken for letters of the file's own encoding.
bool IsUnitName(std::string_view AName) {
  // "System.Classes" passes; "Foo;Bar" and an empty name do not.
  for (char c : AName)
    if (!IsIdentChar(c) && c != '.' && static_cast<unsigned char>(c) < 0x80) return false;
  return !AName.empty();
}

TLines WriteClause(const TUnitsList& AUnits) {
  if (AUnits.Count() == 0) return {"uses ;"};
  TLines result{"uses"};
  std::string line;
  auto flush = [&](bool ALast) {
    result.push_back("  " + std::string(ALast ? std::string_view(line) : TrimRight(line)));
    line.clear();
  };
  for (int i = 0; i < AUnits.Count(); ++i) {
    const std::string& name = AUnits.Name(i);
    const bool last = i + 1 == AUnits.Count();
    // With 70 characters pending, a name of 9 makes 80 and stays on the line, while a name of 10
    // makes 81 and starts a new one. A name too long for any line still gets one to itself.
    if (!line.empty() && name.size() + line.size() + 1 > 80) flush(false);
    line += name + (last ? ";" : ", ");
    if (!AUnits.GetComment(i).empty()) {
      line += AUnits.GetComment(i);
      // A comment ends its output line, because a "//" comment would otherwise swallow the units
      // written after it. The "," or ";" already stands before the comment for the same reason.
      flush(last);
    }
  }
  if (!line.empty()) flush(true);
  return result;
}

}  // namespace

// Nothing in ALines changes until the new clause is complete, so each early return leaves the
// lines as they were.
void RewriteUsesClause(TLines& ALines, const TUnitsList* AAddSet, const TUnitsList& ARemoveSet) {
  size_t first = 0, keyword = 0;
  TCodeWalker walker(ALines);
  if (!walker.Find(first, keyword, IsUsesAt)) return;
  size_t last = first, semicolon = keyword + 4;
  if (!walker.Find(last, semicolon, [](const std::string& AText, size_t AAt) { return AText[AAt] == ';'; })) return;

  TUnitsList units;
  TClauseReader reader(units);
  std::string open;
  for (size_t l = first; l <= last; ++l) {
    const size_t end = reader.ReadLine(ALines[l], l == first ? keyword + 4 : 0, open);
    if (end != std::string_view::npos) break;
  }
  // A string left open is no clause to rebuild: written again it would end elsewhere.
  if (reader.Malformed) return;
  // Comments behind the ";" belong to the last unit; other code there stays, on a line of its own.
  std::string after(Trim(std::string_view(ALines[last]).substr(semicolon + 1)));
  // For "{ x } type" the closer is at 4 and the length is 5, so the comment goes to the last unit
  // and "type" remains. An opener without its closer on this line stops the loop and stays in the
  // remaining text.
  while (units.Count() > 0 && !after.empty()) {
    const size_t end = after.rfind("//", 0) == 0 ? after.size()
                       : after[0] == '{'         ? after.find('}')
                       : after.rfind("(*", 0) == 0 ? after.find("*)", 2)
                                                   : std::string::npos;
    if (end == std::string::npos) break;
    const size_t length = std::min(after.size(), end + (after[0] == '{' ? 1 : after[0] == '(' ? 2 : 0));
    units.AddComment(units.Count() - 1, std::string_view(after).substr(0, length));
    after = std::string(Trim(std::string_view(after).substr(length)));
  }
  const std::string before(TrimRight(std::string_view(ALines[first]).substr(0, keyword)));

  // A rule's unit that is no unit name (a ";", a quote or a comment marker in it) would end or
  // break the clause it is written into: only names are added.
  if (AAddSet)
    for (int i = 0; i < AAddSet->Count(); ++i)
      if (IsUnitName(AAddSet->Name(i))) units.AddUnits(AAddSet->Name(i));
  // Removal comes after adding, so a unit in both sets ends up out of the clause.
  for (int i = 0; i < ARemoveSet.Count(); ++i)
    if (const int at = units.IndexOf(ARemoveSet.Name(i)); at >= 0) units.Delete(at);

  TLines clause;
  if (!Trim(before).empty()) clause.push_back(before);
  if (!reader.Leading.empty()) clause.push_back(reader.Leading);
  for (std::string& line : WriteClause(units)) clause.push_back(std::move(line));
  if (!after.empty()) clause.push_back(after);
  // Whole lines are taken out; code that shared them with the clause was saved in before and
  // after.
  ALines.erase(ALines.begin() + first, ALines.begin() + last + 1);
  ALines.insert(ALines.begin() + first, clause.begin(), clause.end());
}

// --- Applying the rules ---

namespace {

struct TRule {
  std::string Find, Replace, Units;
};

bool ReadRule(std::string_view ALine, TRule& ARule) {
  std::string rest;
  if (!ParseRuleLine(ALine, ARule.Find, rest)) return false;
  // The rest is put back in brackets so that the same parser can cut it: "B]-[U" becomes
  // "[B]-[U]", with "B" as Replace and "U" as Units. If that fails, the rest as a whole is the
  // replacement and the rule names no units.
  if (!ParseRuleLine("[" + rest + "]", ARule.Replace, ARule.Units)) {
    ARule.Replace = rest;
    ARule.Units.clear();
  }
  return true;
}

// A declaration the components pass could not change: what it knew, on the diagnostics.
void ReportFailedReplacement(std::ostream& AOut, const TLines& AInterface, const TRule& ARule,
                             const TLines& AChangedObjects, int AMatchPos, int AMatchLen, const std::string& AName) {
  AOut << "Error In PasFile \n"
       << "oDefinitionLines :" << JoinLines(AInterface) << "\n"
       << "ChangedObjIdx :0\n"
       << "fPart :" << ARule.Find << "\n"
       << "rPart :" << ARule.Replace << "\n"
       << "locChangedObjects : not Assigned!!!\n"
       << "ChangedObjects :" << JoinLines(AChangedObjects) << "\n"
       << "ChangedObjIdx :0\n"
       << "ChangedObjmatchPos :" << AMatchPos << "\n"
       << "ChangedObjmatchLen :" << AMatchLen << "\n"
       << "RplCompName :" << AName << "\n";
  AOut.flush();
}

// One rule over the declarations of the components the form files changed: each changed line
// naming an object leads to that component's declaration, where the find part is replaced.
void ComponentsPass(TLines& AInterface, const TRule& ARule, TLines& AChangedObjects, TUnitsList& AAddSet,
                    std::ostream& ADiagnostics) {
  // Each round takes away the line it matched, whether or not anything was replaced, so the loop
  // ends and a line serves one rule only. Lines that do not match stay for later rules.
  while (!AChangedObjects.empty()) {
    int changed = 0, column = 1, length = 0;
    if (!FindInLines(AChangedObjects, changed, column, false, ARule.Find, length)) return;
    const std::string upper = Upper(AChangedObjects[changed]);
    if (upper.find("OBJECT") != std::string::npos) {
      const size_t colon = upper.find(':');
      // The name lies between the 6 letters of "OBJECT" and the colon: "OBJECT BUTTON1: TBUTTON"
      // has its colon at 14, so 8 characters from 6 are cut and trimmed to "BUTTON1". Without a
      // colon the name is empty and FindInLines finds nothing.
      const std::string name(colon == std::string::npos || upper.size() < 7
                                 ? std::string_view()
                                 : Trim(std::string_view(upper).substr(6, colon > 6 ? colon - 6 : 0)));
      int line = 0, at = 1, nameLength = 0;
      if (FindInLines(AInterface, line, at, false, name, nameLength)) {
        const int matchPos = at;
        // The search for the find part starts at the front of the line found, not at the name;
        // matchPos serves the report only.
        int replaceColumn = 1;
        // No collecting list is passed: adding to the list being emptied here would feed the loop
        // again.
        if (ReplaceOne(AInterface, line, replaceColumn, nullptr, ARule.Find, ARule.Replace))
          AAddSet.AddUnits(ARule.Units);
        else
          ReportFailedReplacement(ADiagnostics, AInterface, ARule, AChangedObjects, matchPos, nameLength, name);
      }
    }
    AChangedObjects.erase(AChangedObjects.begin() + changed);
  }
}

}  // namespace

void ApplyRules(TLines& ALines, const TLines& ARuleLines, TConvFileKind AKind, bool AComponentsOnly,
                TLines& AChangedObjects, std::ostream& ADiagnostics) {
  const bool components = AKind == TConvFileKind::fkSource && AComponentsOnly;
  TLines working, implementation;
  if (components)
    SplitInterface(ALines, working, implementation);
  else
    working = ALines;
  // Both sets live across the rules, so each rewrite applies the units gathered so far; AddUnits
  // skips names already in the clause, so repeating it adds none twice.
  TUnitsList addSet, removeSet;
  for (const std::string& ruleLine : ARuleLines) {
    TRule rule;
    if (ReadRule(ruleLine, rule)) {
      // A rule such as "[]-[]-[Unit]" replaces nothing and names units to drop.
      if (rule.Find.empty() && rule.Replace.empty()) {
        removeSet.AddUnits(rule.Units);
      } else if (components) {
        ComponentsPass(working, rule, AChangedObjects, addSet, ADiagnostics);
      } else if (ReplaceAll(working, rule.Find, rule.Replace, &AChangedObjects)) {
        // Units of a rule that replaced nothing are not added.
        addSet.AddUnits(rule.Units);
      }
    }
    if (AKind != TConvFileKind::fkSource) {
      ALines = working;
      continue;
    }
    if (addSet.Count() > 0 || removeSet.Count() > 0) RewriteUsesClause(working, &addSet, removeSet);
    // In the components pass the implementation lines are held apart with their own uses clause,
    // from which units are only removed. Otherwise these lines are empty and the call does
    // nothing.
    if (removeSet.Count() > 0) RewriteUsesClause(implementation, nullptr, removeSet);
    // ALines is put together again after every rule, while the two halves stay apart for the next
    // one.
    ALines = working;
    ALines.insert(ALines.end(), implementation.begin(), implementation.end());
  }
}

}  // namespace Quonix
