// The form converter's rule engine: reads the rule file's lines, applies each rule to the lines of
// one file, and keeps a source file's uses clauses in step with the units the rules name.
//
// Lines are the files' own bytes, never transcoded.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OpStrings.h"

namespace Quonix {

using TLines = std::vector<std::string>;

enum class TConvFileKind { fkForm, fkSource, fkOther };

// Whether AText, trimmed, has the shape "[first]-[rest]" (a "]" followed by "-" and then by "[",
// each after any characters): then AFirst and ARest are the texts between.
bool ParseRuleLine(std::string_view AText, std::string& AFirst, std::string& ARest);

// The comment that followed a unit in a uses clause ("// ..." or a braced comment), empty if none.
struct TCommentHolder {
  std::string Comment;
};

// Unit names in the order they were added, never two equal ones (a-z compared without case),
// each with the comment that followed it in its clause.
class TUnitsList {
 public:
  // Splits ANames at commas and appends every trimmed, non-empty name not yet in the list; the
  // comment goes to the first name actually appended.
  void AddUnits(std::string_view ANames, std::string_view AComment = {});
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Name(int AIndex) const;
  const std::string& GetComment(int AIndex) const;
  // Appends AComment to the comment of item AIndex (after a blank when it has one).
  void AddComment(int AIndex, std::string_view AComment);
  int IndexOf(std::string_view AName) const;
  void Delete(int AIndex);
  void Clear() { FItems.clear(); }

 private:
  struct TItem {
    std::string Name;
    std::unique_ptr<TCommentHolder> Holder;
  };
  void CheckIndex(int AIndex) const;
  std::vector<TItem> FItems;
};

// The interface lines of a source file (before the line that reads "implementation") and the
// implementation lines (that line and the rest). Without such a line: EStringListError.
void SplitInterface(const TLines& ALines, TLines& AInterface, TLines& AImplementation);

// The find part as a search pattern: each "%" and the character after it become "*".
std::string MaskToPattern(std::string_view AFindText);

// Looks for the find part from line ALine (0-based), column AColumn (1-based) on, each later line
// from its first column. Found: ALine, AColumn and ALength tell where.
bool FindInLines(const TLines& ALines, int& ALine, int& AColumn, bool AWholeWord, std::string_view AFindText,
                 int& ALength);

// Replaces the next whole-word match of the find part from ALine/AColumn on by the replacement
// built from the line's captures; adds the line as it stood (trimmed) to ACollect when given.
// ALine/AColumn move past the replacement; a line left blank is deleted.
bool ReplaceOne(TLines& ALines, int& ALine, int& AColumn, TLines* ACollect, std::string_view AFindText,
                std::string_view AReplaceText);

// Every match from the top; true when at least one was replaced.
bool ReplaceAll(TLines& ALines, std::string_view AFindText, std::string_view AReplaceText, TLines* ACollect);

// The replace part with "%0" .. "%9" (and "%" with another character: capture 0) filled in.
std::string BuildReplacement(std::string_view AReplaceText, const TScanCaptures& ACaptures);

// Rebuilds the first uses clause of ALines: its units, then those of AAddSet (when given) not in
// it, less those of ARemoveSet; comments stay with their units, lines wrap at 80 columns.
void RewriteUsesClause(TLines& ALines, const TUnitsList* AAddSet, const TUnitsList& ARemoveSet);

// Applies the rule file's lines to the lines of one file. A source file with AComponentsOnly
// changes only the declarations of the components AChangedObjects names (what the form files
// before it changed) and consumes those lines; every other file has every match replaced, each
// changed line added to AChangedObjects. Diagnostics go to ADiagnostics.
void ApplyRules(TLines& ALines, const TLines& ARuleLines, TConvFileKind AKind, bool AComponentsOnly,
                TLines& AChangedObjects, std::ostream& ADiagnostics);

}  // namespace Quonix
