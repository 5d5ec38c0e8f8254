// The rule engine over small forms and sources processed in order as the program processes them:
// the lines after, what crosses from a form to its source, and what reaches standard error; the
// uses clause rebuilt from its units and comments.
#include <gtest/gtest.h>

#include <sstream>

#include "OpDFMTools.h"
#include "RtlExcept.h"

namespace Quonix {
namespace {

// Feeds small in-memory forms, sources and rules to the form converter's rule engine and compares
// whole results, so an unwanted change elsewhere in a file also fails a test. Apply runs a list of
// files through ApplyRules with one shared list of changed lines, which is how a form's
// replacements reach the source after it; the order of the files therefore matters. Source builds
// a unit around the parts a test varies. Rewrite does the same service for the uses clause,
// filling the two unit lists before the call. The remaining tests call the parsing, splitting and
// capture helpers directly.
struct TFile {
  TConvFileKind Kind;
  TLines Lines;
};

// The state after the last file: Files holds the rewritten lines, and ChangedObjects what would
// still cross to a next file.
struct TRun {
  std::vector<TFile> Files;
  TLines ChangedObjects;
  std::string Diagnostics;
};

// The files in order, as the program hands them over: the changed lines of form files cross to
// the file after them; a source or other file empties them.
TRun Apply(const TLines& ARules, std::vector<TFile> AFiles, bool AComponentsOnly) {
  // AFiles came in by value and is moved, so the rules edit the run's own lines and constants such
  // as C_Form stay usable as expected values.
  TRun run{std::move(AFiles), {}, {}};
  std::ostringstream diagnostics;
  for (TFile& file : run.Files) {
    ApplyRules(file.Lines, ARules, file.Kind, AComponentsOnly, run.ChangedObjects, diagnostics);
    // Clearing comes after ApplyRules because a source still needs the form's lines while it is
    // processed. Several forms in a row would hand over one common list.
    if (file.Kind != TConvFileKind::fkForm) run.ChangedObjects.clear();
  }
  run.Diagnostics = diagnostics.str();
  return run;
}

// Two components of different classes: a rule for one must leave the other as it stands.
const TLines C_Form = {"object Form1: TForm1", "  object Query1: TOldQuery", "    SQL = 'x'", "  end",
                       "  object Table1: TOldTable", "  end", "end"};

// The unit has a uses clause on each side of "implementation", so a test can tell which of the two
// was changed. The class body and both clauses are parameters; Other is the only unit of the
// second clause unless a case replaces it.
TLines Source(const TLines& AUses, const TLines& ADeclarations, const TLines& AImplementationUses = {"uses Other;"}) {
  TLines lines{"unit Unit1;", "", "interface", ""};
  lines.insert(lines.end(), AUses.begin(), AUses.end());
  lines.insert(lines.end(), {"", "type", "  TForm1 = class(TForm)"});
  lines.insert(lines.end(), ADeclarations.begin(), ADeclarations.end());
  lines.insert(lines.end(), {"  end;", "", "implementation", ""});
  lines.insert(lines.end(), AImplementationUses.begin(), AImplementationUses.end());
  lines.insert(lines.end(), {"", "end."});
  return lines;
}

const TLines C_Uses = {"uses", "  SysUtils, Classes;"};
const TLines C_Declarations = {"    Query1: TOldQuery;", "    Table1: TOldTable;"};

TEST(FormConvRules, FormsChangeTheirSourcesDeclarationsAndUses) {
  struct TCase {
    const char* Name;
    TLines Rules;
    TLines Form;
    bool ComponentsOnly;
    TLines FormAfter, SourceAfter;
  };
  const TLines formQuery = {"object Form1: TForm1", "  object Query1: TNewQuery", "    SQL = 'x'", "  end",
                            "  object Table1: TOldTable", "  end", "end"};
  // In the removal case the first rule offers uNewUnit and Other and the second removes classes
  // and other: SysUtils, Classes becomes SysUtils, uNewUnit, and the second clause, left without a
  // unit, becomes "uses ;". In the capture case the form holds only Table1, yet Query1 changes in
  // the source as well, because with ComponentsOnly false the source's own text is matched.
  const TCase cases[] = {
      {"a three-part rule adds its units where it replaced",
       {"; comment lines and blank lines are passed over", "", "[TOldQuery]-[TNewQuery]-[uNewUnit, uNewClient]"},
       C_Form,
       true,
       formQuery,
       Source({"uses", "  SysUtils, Classes, uNewUnit, uNewClient;"}, {"    Query1: TNewQuery;", "    Table1: TOldTable;"})},
      {"a form without the class adds no unit",
       {"[TOldQuery]-[TNewQuery]-[uNewUnit]"},
       {"object Form1: TForm1", "end"},
       true,
       {"object Form1: TForm1", "end"},
       Source(C_Uses, C_Declarations)},
      {"a two-part rule after a three-part one adds none",
       {"[TOldQuery]-[TOldQuery]-[uOther]", "[TOldTable]-[TNewTable]"},
       {"object Form1: TForm1", "  object Table1: TOldTable", "  end", "end"},
       true,
       {"object Form1: TForm1", "  object Table1: TNewTable", "  end", "end"},
       Source(C_Uses, {"    Query1: TOldQuery;", "    Table1: TNewTable;"})},
      {"removal wins over addition, in both clauses in components mode",
       {"[TOldQuery]-[TNewQuery]-[uNewUnit, Other]", "[]-[]-[classes, other]"},
       C_Form,
       true,
       formQuery,
       Source({"uses", "  SysUtils, uNewUnit;"}, {"    Query1: TNewQuery;", "    Table1: TOldTable;"}, {"uses ;"})},
      {"in all-occurrences mode removal reaches the first clause only",
       {"[]-[]-[Other, Classes]"},
       C_Form,
       false,
       C_Form,
       Source({"uses", "  SysUtils;"}, C_Declarations)},
      {"a conversion carries its capture across",
       {"[TOld%s]-[TNew%s]"},
       {"object Form1: TForm1", "  object Table1: TOldTable", "  end", "end"},
       false,
       {"object Form1: TForm1", "  object Table1: TNewTable", "  end", "end"},
       Source(C_Uses, {"    Query1: TNewQuery;", "    Table1: TNewTable;"})},
  };
  for (const TCase& c : cases) {
    // The form has to stand before the source; the other way round the source would see an empty
    // list of changed lines.
    const TRun run = Apply(c.Rules, {{TConvFileKind::fkForm, c.Form},
                                     {TConvFileKind::fkSource, Source(C_Uses, C_Declarations)}},
                           c.ComponentsOnly);
    EXPECT_EQ(run.Files[0].Lines, c.FormAfter) << c.Name;
    EXPECT_EQ(run.Files[1].Lines, c.SourceAfter) << c.Name;
    // The last file is a source, so Apply has emptied the list by now.
    EXPECT_TRUE(run.ChangedObjects.empty()) << c.Name;
    EXPECT_EQ(run.Diagnostics, "") << c.Name;
  }
}

TEST(FormConvRules, WholeWordsAnyCaseBlankLinesDeletedAndChangedLinesCollected) {
  // The first two lines hold the class name only inside a longer word and must survive both rules.
  // The third matches in another case, and the fourth consists of nothing but the match.
  TLines lines = {"  A: TOldQueryEx;", "  B: MyTOldQuery;", "  C: toldquery;", "  TOldQuery;", "x"};
  TLines changed;
  std::ostringstream diagnostics;
  // Rules run in order: the first deletes the name with its semicolon, so the second finds no
  // whole word left to replace.
  ApplyRules(lines, {"[TOldQuery;]-[]", "[TOldQuery]-[TNewQuery]"}, TConvFileKind::fkOther, true, changed,
             diagnostics);
  // "  C: " keeps its trailing space, since only the match is cut out. A line is dropped when the
  // replacement leaves it blank, as with "  TOldQuery;".
  EXPECT_EQ(lines, (TLines{"  A: TOldQueryEx;", "  B: MyTOldQuery;", "  C: ", "x"}));
  // Each replacement's line as it stood, trimmed.
  EXPECT_EQ(changed, (TLines{"C: toldquery;", "TOldQuery;"}));
}

TEST(FormConvRules, AFailedDeclarationIsReportedAndTheFileGoesOn) {
  // The form turns Query1 from TOldQuery into TNewQuery, but the source declares it as
  // TOtherQuery, so the declaration to change is not found. uNewUnit must then stay out of the
  // uses clause too.
  const TRun run = Apply({"[TOldQuery]-[TNewQuery]-[uNewUnit]"},
                         {{TConvFileKind::fkForm, C_Form},
                          {TConvFileKind::fkSource, Source(C_Uses, {"    Query1: TOtherQuery;"})}},
                         true);
  EXPECT_EQ(run.Files[1].Lines, Source(C_Uses, {"    Query1: TOtherQuery;"}));
  // rfind with position 0 tests for a prefix: the report has to open with this line.
  EXPECT_EQ(run.Diagnostics.rfind("Error In PasFile \n", 0), 0u) << run.Diagnostics;
  // The line breaks on both sides make each search match a complete line of the report, not a part
  // of a longer one.
  for (const char* line : {"\nfPart :TOldQuery\n", "\nrPart :TNewQuery\n", "\nChangedObjects :object Query1: TOldQuery\n",
                           "\nChangedObjmatchPos :5\n", "\nChangedObjmatchLen :6\n", "\nRplCompName :QUERY1\n"})
    EXPECT_NE(run.Diagnostics.find(line), std::string::npos) << line << " in " << run.Diagnostics;
}

TEST(FormConvRules, ASourceWithoutImplementationFailsUnchangedInComponentsMode) {
  TLines lines = {"unit Unit1;", "interface", "uses A;", "end."};
  const TLines before = lines;
  TLines changed = {"object Query1: TOldQuery"};
  std::ostringstream diagnostics;
  // Caught by hand because the message is compared too, which EXPECT_THROW alone does not do.
  try {
    ApplyRules(lines, {"[TOldQuery]-[TNewQuery]-[uNewUnit]"}, TConvFileKind::fkSource, true, changed, diagnostics);
    ADD_FAILURE() << "no error";
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
  }
  // The error must come before the first edit, so that a caller catching it still holds the
  // original lines.
  EXPECT_EQ(lines, before);
  // The lines that mention it only inside a word or in a comment do not count.
  lines = {"interface", "// implementation", "implementations", "  Implementation  ", "uses A;"};
  TLines interfaceLines, implementationLines;
  SplitInterface(lines, interfaceLines, implementationLines);
  // The first part is "interface" and the two lookalikes. The keyword is found in any case and
  // with blanks around it, and its line opens the second part unchanged.
  EXPECT_EQ(interfaceLines.size(), 3u);
  EXPECT_EQ(implementationLines, (TLines{"  Implementation  ", "uses A;"}));
}

TEST(FormConvRules, RuleLines) {
  struct TCase {
    const char* Line;
    bool Rule;
    const char* First;
    const char* Rest;
  };
  // The line is split once, at the first "]", "-" and "[" in a row, with blanks allowed around the
  // hyphen. The outer brackets go, so "[a]-[b]-[u1, u2]" gives "a" and "b]-[u1, u2", and the units
  // are still to be split from the rest.
  const TCase cases[] = {
      {"[a]-[b]", true, "a", "b"},
      {"  [a]-[b]-[u1, u2]  ", true, "a", "b]-[u1, u2"},
      {"[]-[]-[u]", true, "", "]-[u"},
      {"[a] - [b]", true, "a", "b"},
      {"[a]-[]", true, "a", ""},
      {"[a]", false, "", ""},
      {"a]-[b]", false, "", ""},
      {"; [a]-[b]", false, "", ""},
      {"", false, "", ""},
  };
  for (const TCase& c : cases) {
    std::string first, rest;
    ASSERT_EQ(ParseRuleLine(c.Line, first, rest), c.Rule) << c.Line;
    // For a line that is no rule the test leaves the contents of first and rest open.
    if (!c.Rule) continue;
    EXPECT_EQ(first, c.First) << c.Line;
    EXPECT_EQ(rest, c.Rest) << c.Line;
  }
}

TLines Rewrite(TLines ALines, const TLines& AAdd = {}, const TLines& ARemove = {}) {
  TUnitsList add, remove;
  // AddUnits splits at commas, so one string may bring several units; "B;C" has no comma and
  // arrives as a single name.
  for (const std::string& name : AAdd) add.AddUnits(name);
  for (const std::string& name : ARemove) remove.AddUnits(name);
  RewriteUsesClause(ALines, &add, remove);
  return ALines;
}

TEST(FormConvUses, RebuiltFromItsUnitsAndComments) {
  struct TCase {
    const char* Name;
    TLines Lines, Add, Remove, After;
  };
  // Names compare without regard to case: adding Classes to a clause with classes changes nothing,
  // and removing "a" takes out A. A dotted name and one with a byte above 127 count as names; one
  // with a semicolon, slash, brace or quote does not.
  const TCase cases[] = {
      {"comments stay with their units",
       {"uses", "  A, // first", "  B; // last"},
       {"C"},
       {},
       {"uses", "  A, // first", "  B, // last", "  C;"}},
      {"the last unit keeps its comment right after the semicolon",
       {"uses A, B { braced };"},
       {},
       {},
       {"uses", "  A, B;{ braced }"}},
      {"names already there keep their place and spelling",
       {"uses SysUtils, classes;"},
       {"Classes", "New"},
       {},
       {"uses", "  SysUtils, classes, New;"}},
      {"a rule's unit that is no name is not written into the clause",
       {"uses A;"},
       {"B;C", "D//x", "E{", "F'", "G.H", "\xC4nderung"},
       {},
       {"uses", "  A, G.H, \xC4nderung;"}},
      {"a clause with no unit left",
       {"uses A, B;"},
       {},
       {"a", "B"},
       {"uses ;"}},
      {"the keyword as a word, not in a comment, a string or a longer word",
       {"{ uses X; }", "// uses Y;", "s := 'uses Z;'; causes := 1;", "uses A in 'a.pas', B;"},
       {},
       {"B"},
       {"{ uses X; }", "// uses Y;", "s := 'uses Z;'; causes := 1;", "uses", "  A in 'a.pas';"}},
      {"text before the keyword and after the semicolon stays code",
       {"interface uses A,", "  // the rest", "  B; const X = 1;"},
       {},
       {},
       {"interface", "uses", "  A, // the rest", "  B;", "const X = 1;"}},
      {"a comment before the first unit",
       {"uses", "  // framework", "  A;"},
       {},
       {},
       {"// framework", "uses", "  A;"}},
      {"a string left open: nothing changes",
       {"uses A in 'a.pas, B;", "const X = 1;"},
       {"C"},
       {},
       {"uses A in 'a.pas, B;", "const X = 1;"}},
      {"no clause: nothing changes",
       {"unit X;", "interface"},
       {"A"},
       {},
       {"unit X;", "interface"}},
  };
  for (const TCase& c : cases) {
    const TLines once = Rewrite(c.Lines, c.Add, c.Remove);
    EXPECT_EQ(once, c.After) << c.Name;
    // A second pass must change nothing: the added units are already there, the removed ones are
    // gone, and the layout is one the parser reads back to the same clause.
    EXPECT_EQ(Rewrite(once, c.Add, c.Remove), once) << c.Name << ": rebuilt twice";
  }
}

TEST(FormConvUses, LinesWrapAtEightyColumns) {
  TLines add;
  // Multiples of 37 up to 1443 give names of 11 to 14 characters, so the lines break at varying
  // widths.
  for (int i = 0; i < 40; ++i) add.push_back("UnitNumber" + std::to_string(i * 37));
  // Too long for any line, this name must stand alone rather than be cut or keep the wrapping from
  // ending.
  add.push_back(std::string(90, 'L'));
  const TLines once = Rewrite({"uses Windows;"}, add);
  ASSERT_GT(once.size(), 5u);
  std::string joined;
  for (size_t i = 1; i < once.size(); ++i) {
    ASSERT_EQ(once[i].rfind("  ", 0), 0u) << once[i];
    // The eighty columns are counted without the indent of two, so a full line is 82 characters
    // long.
    const size_t width = once[i].size() - 2;
    EXPECT_TRUE(width <= 80 || once[i] == "  " + std::string(90, 'L') + ";") << once[i];
    if (i + 1 < once.size()) {
      EXPECT_NE(once[i].back(), ' ') << once[i];
    }
    joined += once[i];
  }
  EXPECT_NE(joined.find("Windows, UnitNumber0, UnitNumber37,"), std::string::npos);
  EXPECT_EQ(Rewrite(once, add), once);
}

TEST(FormConvUses, UnitsListKeepsOneOfEachAndItsComment) {
  TUnitsList units;
  // The empty item is skipped and "a" repeats A, which leaves A, b and C. The comment goes to A
  // and not to C.
  units.AddUnits(" A , b,,a, C ", "// note");
  // B is already known as b, so only D is new and takes the second comment.
  units.AddUnits("B, D", "// second");
  ASSERT_EQ(units.Count(), 4);
  EXPECT_EQ(units.Name(1), "b");
  EXPECT_EQ(units.GetComment(0), "// note");
  EXPECT_EQ(units.GetComment(2), "");
  EXPECT_EQ(units.Name(3), "D");
  EXPECT_EQ(units.GetComment(3), "// second");
  units.Delete(0);
  // Deleting A moves b down to index 0, and the lookup ignores case.
  EXPECT_EQ(units.IndexOf("B"), 0);
  EXPECT_THROW(units.GetComment(5), EStringListError);
}

TEST(FormConvRules, ReplacementsInsertTheirCaptures) {
  TScanCaptures captures(10);
  // Only captures 0 to 3 are set; the other six stay unassigned and are inserted as nothing.
  captures[0] = Variant(AnsiString("zero"));
  captures[1] = Variant(Currency::FromRaw(-15000));
  captures[2] = Variant(EncodeDate(2024, 3, 5));
  captures[3] = Variant(AnsiString("%1"));
  // The character after "%" is always consumed, and one that is no digit stands for capture 0:
  // "%x" gives "zero", and so does "%]", which is why the closing bracket is missing. Inserted
  // text is not expanded again, so capture 3 stays "%1".
  EXPECT_EQ(BuildReplacement("[%0|%1|%2|%x|%3|%9|%]", captures), "[zero|-1.5|2024-03-05|zero|%1||zero");
  // A "%" that ends the text reads nothing past it.
  EXPECT_EQ(BuildReplacement("50%", captures), "50%");
}

}  // namespace
}  // namespace Quonix
