/*
 * Drives the SQL text preprocessor over a stub dialect and checks the text it writes, the
 * parameters and macros it creates, what it finds in the statement, and the errors it raises.
 * TDialectSetup fills the dialect, and TPrep ties that dialect, a parameter list and a macro list
 * to one preprocessor. Run sets the source and instructions, executes, and returns the text or an
 * error code; results are left in the lists and the preprocessor, so they are read only after it.
 * The last tests take the reported marker positions and build a multi-row INSERT from them.
 */
#include "uQXPhysCmdPreprocessor.h"

#include <gtest/gtest.h>

#include "RtlString.h"
#include "uQXPhysTestDoubles_fixture.h"
#include "uQXStanParam.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysPreprocessorInstr;
using enum TQXPhysParamMark;
using enum TQXPhysCommandKind;
using enum TQXRDBMSKind;
using enum TQXMacroDataType;

// Everything the physical command asks for when it prepares with every option on.
const TQXPhysPreprocessorInstrs CAll{piCreateParams, piCreateMacros,  piExpandParams, piExpandMacros,
                                     piExpandEscapes, piParseSQL, piTransformEOLs};

// The stub dialect's rules a case sets.
struct TDialectSetup {
  // Decides database-specific syntax as well as conditional blocks: under mkOther the text {IF
  // MSSQL}a{FI}b becomes "b", under mkMSSQL it becomes "ab".
  TQXRDBMSKind Kind = mkOther;
  TQXPhysParamMark Mark = prQMark;  // named and positioned alike
  bool ByNumber = false;            // the parameter list binds by position
  // Limits the name written into the text, not the name of the parameter. With 10, :abcdefghijkl
  // is written :ABCDEFG_1 while the list still holds ABCDEFGHIJKL.
  int MaxLength = 32;
  // With the default the cases expect every rewritten line end to be CR LF; elUnix gives LF and
  // elMac gives CR.
  TQXTextEndOfLine Eol = TQXTextEndOfLine::elDefault;
};

// A preprocessor over the stub dialect with a parameter list and one macro list to create into
// and to read from.
struct TPrep {
  // The preprocessor is given plain pointers to the dialect and both lists, so it is declared
  // after them: members are destroyed in reverse order, and it goes first. Copying a TPrep would
  // leave the copy pointing at the lists of the original.
  IPtr<TStubDialect> Dialect = NewStubDialect();
  TQXParams Params;
  TQXMacros Macros;
  TQXPhysPreprocessor Prep;

  explicit TPrep(const TDialectSetup& ASetup = {}) {
    Dialect->Kind = ASetup.Kind;
    Dialect->NamedParamMark = Dialect->PositionedParamMark = ASetup.Mark;
    Dialect->ParamNameMaxLength = ASetup.MaxLength;
    Dialect->LineSeparator = ASetup.Eol;
    // This is only the starting mode. A "?" marker that is created and expanded switches the list
    // to binding by number, whatever was set here.
    Params.SetBindMode(ASetup.ByNumber ? TQXParamBindMode::pbByNumber : TQXParamBindMode::pbByName);
    Prep.SetConnMetadata(Dialect.Get());
    Prep.SetParams(&Params);
    Prep.SetMacrosUpd(&Macros);
    Prep.SetMacrosRead(&Macros);
  }

  // Has to be called before the Run that uses the macro. The type decides how the value is
  // rendered: mdRaw puts it in as SQL text, mdIdentifier as a quoted name, mdString as a string
  // literal. Names are added in upper case and found from lower-case text such as !raw.
  void AddMacro(const String& AName, const String& AValue, TQXMacroDataType AType) {
    TQXMacro* macro = Macros.Add();
    macro->SetName(AName);
    macro->SetData(Variant(AValue), AType);
  }

  // Destination, or "error <code>".
  String Run(const String& AText, TQXPhysPreprocessorInstrs AInstrs = CAll) {
    // Can be called again on the same object, and several tests rely on that to show that old
    // findings are replaced. It does not empty Params, so a test that compares the list after a
    // second run clears it first.
    Prep.SetSource(AText);
    Prep.SetInstrs(AInstrs);
    const int code = ErrorCode([&] { Prep.Execute(); });
    // Zero stands for no error. On a failure the destination is not returned, so a table can hold
    // expected texts and expected errors in one column.
    return code ? u"error " + IntToStr(code) : Prep.GetDestination();
  }

  // "#" when binding by number, then each parameter: its name ("?" unnamed, in double quotes when
  // case-sensitive) and "@" position when it has one; "," between.
  String ParamList() const {
    // Three markers :a, :A, :b bound by number read "#A@1,A@2,B@3"; bound by name they read "A,B".
    String result = Params.GetBindMode() == TQXParamBindMode::pbByNumber ? u"#" : u"";
    for (int i = 0; i < Params.GetCount(); ++i) {
      const TQXParam* p = Params.GetItems(i);
      if (i) result += u",";
      result += p->GetName().empty() ? u"?" : p->GetIsCaseSensitive() ? u"\"" + p->GetName() + u"\"" : p->GetName();
      if (p->GetPosition() > 0) result += u"@" + IntToStr(p->GetPosition());
    }
    return result;
  }

  // Holds one name for each named marker in text order, repeats included, so :a = :A or :b gives
  // "A,A,B". Unnamed "?" markers leave no entry.
  String MarkerList() const { return Params.GetMarkers()->GetCommaText(); }
};

// ---------------------------------------------------------------------------------------------
// Parameter markers in every style, created, expanded or both, by name and by number

TEST(Preprocessor, MarkerStylesAndBindModes) {
  // The same name in two cases followed by another name shows both whether names are matched
  // regardless of case and whether a repeated name gets a new number.
  const String named = u":a = :A or :b";
  const String unnamed = u"? or ?";
  // prDollar alone reuses the number of a repeated name, and only when binding by name: $1 = $1 or
  // $2 against $1 = $2 or $3 by number. prNumber and prQNumber count every marker in both modes,
  // giving 1, 2, 3.
  struct TCase {
    TQXPhysParamMark Mark;
    bool ByNumber;
    const char16_t* Named;    // `named` expanded
    const char16_t* Unnamed;  // `unnamed` expanded
  } cases[] = {
      {prQMark, false, u"? = ? or ?", u"? or ?"},
      {prName, false, u":A = :A or :B", u":1 or :2"},
      {prNumber, false, u":1 = :2 or :3", u":1 or :2"},
      {prDollar, false, u"$1 = $1 or $2", u"$1 or $2"},
      {prQNumber, false, u"?1 = ?2 or ?3", u"?1 or ?2"},
      {prQMark, true, u"? = ? or ?", u"? or ?"},
      {prName, true, u":A = :A or :B", u":1 or :2"},
      {prNumber, true, u":1 = :2 or :3", u":1 or :2"},
      {prDollar, true, u"$1 = $2 or $3", u"$1 or $2"},
      {prQNumber, true, u"?1 = ?2 or ?3", u"?1 or ?2"},
  };
  for (const TCase& c : cases) {
    const String style = GetEnumName(c.Mark) + (c.ByNumber ? u" by number" : u" by name");
    SCOPED_TRACE(Utf8Encode(style));
    // Named markers: one parameter per name by name, one per marker by number.
    const String namedParams = c.ByNumber ? u"#A@1,A@2,B@3" : u"A,B";
    // Creating, expanding and doing both in one pass have to end with the same parameter list and
    // marker list; only the text differs.
    for (TQXPhysPreprocessorInstrs instrs : {TQXPhysPreprocessorInstrs{piCreateParams},
                                             TQXPhysPreprocessorInstrs{piExpandParams},
                                             TQXPhysPreprocessorInstrs{piCreateParams, piExpandParams}}) {
      TPrep p({.Mark = c.Mark, .ByNumber = c.ByNumber});
      // Expanding alone works on the list an earlier pass created, as a command prepares.
      if (!instrs.Contains(piCreateParams)) p.Run(named, {piCreateParams});
      // Without expansion the markers keep the colon style of the source, but their names are
      // already written in upper case.
      EXPECT_EQ(p.Run(named, instrs), instrs.Contains(piExpandParams) ? String(c.Named) : String(u":A = :A or :B"));
      EXPECT_EQ(p.ParamList(), namedParams);
      EXPECT_EQ(p.MarkerList(), u"A,A,B");
    }
    // "?": an unnamed parameter each, in every style; expanding binds the list by number.
    TPrep created({.Mark = c.Mark, .ByNumber = c.ByNumber});
    // Creation alone leaves both the text and the bind mode as they were, so a list bound by name
    // shows "?,?" without positions.
    EXPECT_EQ(created.Run(unnamed, {piCreateParams}), unnamed);
    EXPECT_EQ(created.ParamList(), c.ByNumber ? u"#?@1,?@2" : u"?,?");
    // A fresh object is needed here, since the list of the one above already holds two unnamed
    // parameters.
    TPrep both({.Mark = c.Mark, .ByNumber = c.ByNumber});
    EXPECT_EQ(both.Run(unnamed, {piCreateParams, piExpandParams}), c.Unnamed);
    EXPECT_EQ(both.ParamList(), u"#?@1,?@2");
  }
}

// ---------------------------------------------------------------------------------------------
// Texts in, texts out: parameters, dialect kinds, macros, escapes, line ends and errors

TEST(Preprocessor, Texts) {
  // Used for a parameter name and a dollar tag; at this length each is refused with error 323.
  const String long256(256, u'a');
  struct TCase {
    const char* Name;
    // One text can have several right answers: 'a'::int stays as it is for PostgreSQL, SQL Server
    // and Advantage, but is written 'a':int for SQLite.
    TDialectSetup D;
    // C++ takes its share of the backslashes first: the literal u"'it\\'s :a'" is the text 'it\'s
    // :a'. Under MySQL the backslash keeps the inner quote from closing the string, so :a is not a
    // marker there.
    String Text;
    // Numbers restart after a semicolon outside parentheses, but not after one inside them: "? ; ?
    // (;) ?" gives ":1 ; :1 (;) :2". The positions in the parameter list run on through 1, 2, 3
    // all the same.
    String Dest;  // or "error <code>"
    // Leaving this out is itself a check: the loop compares it anyway, so the case then states
    // that no parameter was created.
    String Params = String();
  } cases[] = {
      // Parameters
      {"a name in any case is one parameter", {}, u":a = :A", u"? = ?", u"A"},
      {"quoted names keep their case and quotes",
       {.Mark = prName},
       u":\"MyName\" = :\"MyName\" or :myname",
       u":\"MyName\" = :\"MyName\" or :MYNAME",
       u"\"MyName\",MYNAME"},
      {"long names end in their index, every time",
       {.Mark = prName, .MaxLength = 10},
       u":abcdefghijkl = :ABCDEFGHIJKL or :b",
       u":ABCDEFG_1 = :ABCDEFG_1 or :B",
       u"ABCDEFGHIJKL,B"},
      {"a question mark on a named list binds it by number", {.Mark = prName}, u":a = ?", u":A = :1", u"#A,?@2"},
      {"each command of a batch numbers from 1",
       {.Mark = prNumber},
       u"? ; ? (;) ?",
       u":1 ; :1 (;) :2",
       u"#?@1,?@2,?@3"},
      {"native numbered markers stay", {.Mark = prQNumber}, u"a = ?1", u"a = ?1"},
      {"assignments, times, labels, strings, comments, quoted names, blanks",
       {.Mark = prName},
       u":= 10:30 x:y '10:30' -- :c\r\n/* :d */ \"a:b\" : x :) :",
       u":= 10:30 x:y '10:30' -- :c\r\n/* :d */ \"a:b\" : x :) :"},
      {"casts stay on PostgreSQL",
       {.Kind = mkPostgreSQL, .Mark = prDollar},
       u"'a'::int, :p::int, x::int",
       u"'a'::int, $1::int, x::int",
       u"P"},
      {"casts stay on SQL Server", {.Kind = mkMSSQL}, u"'a'::int", u"'a'::int"},
      {"scope operators stay on Advantage", {.Kind = mkADS}, u"'a'::int", u"'a'::int"},
      {"a double colon writes one elsewhere", {.Kind = mkSQLite}, u"'a'::int, x::int", u"'a':int, x::int"},
      {"Oracle row references are no parameters",
       {.Kind = mkOracle, .Mark = prName},
       u":new.col = :x",
       u":new.col = :X",
       u"X"},
      {"dots belong to names elsewhere", {.Mark = prName}, u":a.b", u":A.B", u"A.B"},
      {"any letter continues a name", {.Mark = prName}, u":ä1 + :日本", u":Ä1 + :日本", u"Ä1,日本"},
      {"an InterBase program block has no parameters",
       {.Kind = mkInterbase},
       u"EXECUTE BLOCK (x INT = :x) AS BEGIN y = :y; xbegin = :z; END",
       u"EXECUTE BLOCK (x INT = ?) AS BEGIN y = :y; xbegin = :z; END",
       u"X"},
      {"BEGIN inside a word starts no program block",
       {.Kind = mkInterbase},
       u"SELECT xbegin, :a FROM t",
       u"SELECT xbegin, ? FROM t",
       u"A"},
      {"a MySQL conditional comment is code", {.Kind = mkMySQL}, u"/*! :a */ /* :b */", u"/*! ? */ /* :b */", u"A"},
      {"dollar quotes close at their own tag only",
       {.Kind = mkPostgreSQL, .Mark = prDollar},
       u"$$ :a $$ :b $x$ $y$ :c $x$ :d '$$' :e",
       u"$$ :a $$ $1 $x$ $y$ :c $x$ $2 '$$' $3",
       u"B,D,E"},
      // Macros (RAW, ID, NESTED, PARAM below)
      {"macros by data type", {}, u"SELECT !raw FROM &id", u"SELECT x + 1 FROM \"Order Details\""},
      {"a macro in a macro value", {}, u"!nested", u"x + 1 * 2"},
      {"a parameter in a macro value", {}, u"a !param", u"a = ?", u"P"},
      {"operators that look like macros",
       {},
       u"!!x a != b a !< b a && b a & b a &",
       u"!x a != b a !< b a && b a & b a &"},
      {"macros inside strings and comments; a comment still ends at its line end",
       {},
       u"'!raw' -- !raw!\n:p",
       u"'x + 1' -- x + 1!\r\n?",
       u"P"},
      {"an unknown macro renders nothing", {}, u"a!nosuch.", u"a."},
      {"a backslash keeps a brace in raw text", {}, u"{s 'x\\}y\\!z'}", u"'x}y!z'"},
      // Escapes
      {"literal escapes", {}, u"{d '2020-01-02'} {e 1.5} {l 1}", u"'2020-01-02' 1.5 1"},
      {"nested functions keep the blanks of their arguments",
       {},
       u"{fn CONCAT(a, {fn UCASE(b)})} { fn UCASE( c ) }",
       u"CONCAT(a,  UCASE(b)) UCASE( c )"},
      {"an empty last argument is dropped", {}, u"{fn NOW()} {UCASE(a,)}", u"NOW UCASE(a)"},
      {"GUIDs in braces stay",
       {},
       u"{12345678-1234-1234-1234-123456789012} {ABCD} {fn UCASE({ABCD})} {abcd'x'}",
       u"{12345678-1234-1234-1234-123456789012} {ABCD} UCASE({ABCD}) {abcd'x'}"},
      {"a block for another database is dropped", {}, u"{IF MSSQL}a{FI}b", u"b"},
      {"a block for this database is kept", {.Kind = mkMSSQL}, u"{IF MSSQL}a{FI}b", u"ab"},
      {"conditional blocks nest", {}, u"{IF x}a{IF MSSQL}b{FI}c{FI}", u"ac"},
      {"a dropped block creates no parameters and renders no escapes",
       {},
       u"{IF MSSQL}:p {fn NOSUCH()} ?{FI}:q",
       u"?",
       u"Q"},
      {"IIF takes the last argument when no condition holds", {}, u"{IIF(MSSQL, a, Ora, b, c)}", u" c"},
      {"ESCAPE", {}, u"{escape '\\' a LIKE 'x\\_%'}", u"a LIKE 'x\\_%' ESCAPE '\\'"},
      {"an identifier", {}, u"{id 'my table'}", u"\"my table\""},
      {"INTO makes output parameters and renders nothing in the base", {}, u"SELECT a {INTO :x}", u"SELECT a ",
       u"X"},
      {"a backslash keeps a brace; a brace that closes nothing stays", {}, u"a \\{ b } c", u"a { b } c"},
      // Line ends
      {"line ends become CR LF", {}, u"a\nb\r\nc\rd\n\re", u"a\r\nb\r\nc\r\nd\r\ne"},
      {"line ends become LF", {.Eol = TQXTextEndOfLine::elUnix}, u"a\nb\r\nc\rd\n\re", u"a\nb\nc\nd\ne"},
      {"line ends become CR", {.Eol = TQXTextEndOfLine::elMac}, u"a\nb\r\nc\rd\n\re", u"a\rb\rc\rd\re"},
      {"line ends in strings and quoted names stay", {}, u"'a\nb' \"c\nd\"\n", u"'a\nb' \"c\nd\"\r\n"},
      {"a line comment ending in a quote ends", {}, u"-- it's\n:p", u"-- it's\r\n?", u"P"},
      {"a backslash in a comment keeps nothing", {}, u"-- C:\\\n:p", u"-- C:\\\r\n?", u"P"},
      // Backslashes in literals: escapes only where the server reads them so
      {"a backslash is text in strings and quoted names",
       {.Kind = mkSQLite, .Mark = prName},
       u"'C:\\' = :a OR \"D:\\\" = :b OR 'x\\''' = :c",
       u"'C:\\' = :A OR \"D:\\\" = :B OR 'x\\''' = :C",
       u"A,B,C"},
      {"a backslash in a string still keeps a macro character", {}, u"'a\\!raw' !raw", u"'a\\!raw' x + 1"},
      {"MySQL strings take backslash escapes",
       {.Kind = mkMySQL},
       u"'it\\'s :a' = :b OR 'C:\\\\' = :d",
       u"'it\\'s :a' = ? OR 'C:\\\\' = ?",
       u"B,D"},
      {"PostgreSQL escapes only in E strings",
       {.Kind = mkPostgreSQL, .Mark = prDollar},
       u"E'it\\'s :a' = :b OR e'\\\\' = :c OR 'C:\\' = :d OR xe'\\' = :f OR $$\\$$ = :g",
       u"E'it\\'s :a' = $1 OR e'\\\\' = $2 OR 'C:\\' = $3 OR xe'\\' = $4 OR $$\\$$ = $5",
       u"B,C,D,F,G"},
      // Errors
      {"unclosed function", {}, u"{fn F(a", u"error 321"},
      {"unclosed literal escape", {}, u"{d 'x'", u"error 321"},
      {"function without a name", {}, u"{fn (a)}", u"error 307"},
      {"IIF without (", {}, u"{IIF a}", u"error 321"},
      {"function without (", {}, u"{FOO}", u"error 321"},
      {"ESCAPE without its character", {}, u"{escape x}", u"error 321"},
      {"INTO inside INTO", {}, u"{INTO {INTO :a}}", u"error 321"},
      {"FI that closes nothing", {}, u"a {FI}", u"error 321"},
      {"unknown function", {}, u"{NOSUCH(1)}", u"error 327"},
      {"LIMIT of no number", {}, u"{LIMIT(a)}", u"error 332"},
      {"a quote that does not close starts no macro name", {}, u"'Stop!\"'", u"'Stop!\"'"},
      {"a quote that does not close starts no parameter name", {.Mark = prName}, u"a = :\"b", u"a = :\"b"},
      {"parameter name of 256 characters", {}, u":" + long256, u"error 323"},
      {"escape keyword of 256 characters", {}, u"{" + String(256, u'k') + u"}", u"error 323"},
      {"dollar tag of 256 characters", {.Kind = mkPostgreSQL}, u"$" + long256 + u"$", u"error 323"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Built anew for each case, so neither parameters nor a bind mode switched by "?" carry over
    // into the next one.
    TPrep p(c.D);
    p.AddMacro(u"RAW", u"x + 1", mdRaw);
    // The blank in the value makes the quoting visible: &id has to come out as "Order Details" in
    // double quotes.
    p.AddMacro(u"ID", u"Order Details", mdIdentifier);
    // The value names another macro, which is expanded as plain text without added parentheses:
    // !nested becomes x + 1 * 2.
    p.AddMacro(u"NESTED", u"!RAW * 2", mdRaw);
    // The value brings its own marker, so "a !param" has to become "a = ?" and also create
    // parameter P.
    p.AddMacro(u"PARAM", u"= :p", mdRaw);
    EXPECT_EQ(p.Run(c.Text), c.Dest);
    EXPECT_EQ(p.ParamList(), c.Params);
  }
}

// ---------------------------------------------------------------------------------------------
// Plain text: a statement with nothing to create, expand or rewrite goes on as it is, still
// parsed; each special form, also right after or inside what a quick look could misread (a
// string, a comment, a quoted name, a dollar quote, a backslash escape), goes the full way.

TEST(Preprocessor, PlainTextGoesOnAsItIsAndEverySpecialFormTheFullWay) {
  // The first rows need no rewriting and must come back unchanged. The others each hold one form
  // that does need work, some placed right after a quote inside a comment, quoted name or dollar
  // quote, where pairing quotes naively would take the marker for part of a string.
  struct TCase {
    const char* Name;
    TDialectSetup D;
    String Text;
    String Dest;
    String Params = String();
  } cases[] = {
      // Plain: markers, escapes and line ends inside strings mean nothing
      {"plain", {}, u"insert into t values (1, 2.5, (3))", u"insert into t values (1, 2.5, (3))"},
      {"plain with strings",
       {},
       u"insert into t values ('a:b ?c {fn x} \r\n', 'it''s', '2024-01-02 10:30:00')",
       u"insert into t values ('a:b ?c {fn x} \r\n', 'it''s', '2024-01-02 10:30:00')"},
      {"plain with a line end kept as written", {}, u"select a\r\nfrom t", u"select a\r\nfrom t"},
      {"plain on InterBase", {.Kind = mkInterbase}, u"EXECUTE BLOCK AS BEGIN END", u"EXECUTE BLOCK AS BEGIN END"},
      // The full way
      {"a marker", {}, u"a = :p", u"a = ?", u"P"},
      {"a question mark", {}, u"a = ?", u"a = ?", u"#?@1"},
      {"a marker after a string with a doubled quote", {}, u"'it''s' = :p", u"'it''s' = ?", u"P"},
      {"a macro", {}, u"select !raw", u"select x + 1"},
      {"a macro inside a string", {}, u"select '!raw'", u"select 'x + 1'"},
      {"an identifier macro inside a string", {}, u"select '&id'", u"select '\"Order Details\"'"},
      {"an escaped macro character", {}, u"select 1 !! 2", u"select 1 ! 2"},
      {"an escape", {}, u"select {fn UCASE('a')}", u"select UCASE('a')"},
      {"a backslash", {}, u"a \\{ b", u"a { b"},
      {"a line end", {}, u"select a\nfrom t", u"select a\r\nfrom t"},
      {"a double colon", {.Kind = mkSQLite}, u"select 'a'::int", u"select 'a':int"},
      {"a marker after a quote in a block comment", {}, u"/* ' */ :p", u"/* ' */ ?", u"P"},
      {"a marker after a quote in a line comment", {}, u"-- '\n:p", u"-- '\r\n?", u"P"},
      {"a marker after a quote in a quoted name", {}, u"\"a'b\" = :p", u"\"a'b\" = ?", u"P"},
      {"a marker after a quote in a dollar quote",
       {.Kind = mkPostgreSQL, .Mark = prDollar},
       u"$$ ' $$ = :p",
       u"$$ ' $$ = $1",
       u"P"},
      {"a marker after a backslash-escaped quote", {.Kind = mkMySQL}, u"'\\'' = :p", u"'\\'' = ?", u"P"},
      {"a marker after a string ending in a backslash",
       {.Kind = mkSQLite},
       u"'C:\\' = :p",
       u"'C:\\' = ?",
       u"P"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPrep p(c.D);
    p.AddMacro(u"RAW", u"x + 1", mdRaw);
    p.AddMacro(u"ID", u"Order Details", mdIdentifier);
    // What an earlier text left goes: its markers among them.
    p.Run(u":old");
    // The list belongs to the fixture, so it is emptied here; otherwise OLD could show up beside
    // the parameters of the text under test.
    p.Params.Clear();
    EXPECT_EQ(p.Run(c.Text), c.Dest);
    EXPECT_EQ(p.ParamList(), c.Params);
    // In this table a list bound by number comes only from a lone "?", which leaves no marker
    // name. In the other rows each name occurs once, so the marker list and the parameter list
    // read the same.
    EXPECT_EQ(p.MarkerList(), c.Params.starts_with(u"#") ? String() : c.Params);
  }
  // Plain text is still parsed.
  TPrep p;
  EXPECT_EQ(p.Run(u"insert into t values ('a', '10:30')"), u"insert into t values ('a', '10:30')");
  EXPECT_EQ(p.Prep.GetSQLCommandKind(), skInsert);
  // Positions count from 1. In "insert into t values ('a', '10:30')" the word values starts at
  // character 15 and its row closes at 35; the colon within the string creates nothing.
  EXPECT_EQ(p.Prep.GetSQLValuesPos(), 15);
  EXPECT_EQ(p.Prep.GetSQLValuesPosEnd(), 35);
  // Runs on the same object as the INSERT before it, so the kind, the table and the positions must
  // all come from the new text.
  EXPECT_EQ(p.Run(u"select a from t order by a"), u"select a from t order by a");
  EXPECT_EQ(p.Prep.GetSQLCommandKind(), skSelect);
  EXPECT_EQ(p.Prep.GetSQLFromValue(), u"t");
  EXPECT_EQ(p.Prep.GetSQLOrderByPos(), 17);
}

// ---------------------------------------------------------------------------------------------
// The parse of the output

TEST(Preprocessor, ParsesTheOutput) {
  struct TCase {
    TDialectSetup D;
    String Text;
    // The kind follows what the statement does, not just its first word: SELECT a INTO b FROM c
    // counts as skInsert, and a leading WITH ends up as skSelect.
    TQXPhysCommandKind Kind;
    // Holds the first table of the main FROM. If a derived table stands there, the search goes
    // down into it, so two nested levels over inner_t give inner_t; a subquery in WHERE does not
    // replace the outer table. It stays empty for INSERT and UPDATE.
    String From;
    // Zero means that there is none, and it is compared too. The ORDER BY of a subquery does not
    // count: in the case with MAX(c) the inner one starts at 49 and is passed over for the outer
    // one at 61.
    int OrderBy = 0;  // 1-based positions in Destination
    int Values = 0;
    // Marks the parenthesis that closes the first row. In "INSERT INTO t (a, b) VALUES (1, (2)),
    // (3)" that is 36, not the nested one at 35 and not the end of the second row.
    int ValuesEnd = 0;
  } cases[] = {
      {{}, u"", skUnknown, u""},
      {{}, u"SELECT a FROM t ORDER BY a", skSelect, u"t", 17},
      {{}, u"select * from \"my table\" x order\r\n by 1", skSelect, u"\"my table\"", 28},
      {{}, u"SELECT a FROM \"s\".\"my t\" WHERE b", skSelect, u"\"s\".\"my t\""},
      {{}, u"SELECT a FROM dbo.t1, t2", skSelect, u"dbo.t1"},
      {{}, u"SELECT a FROM t/*x*/", skSelect, u"t"},
      {{.Kind = mkSQLite}, u"SELECT 'C:\\' AS p FROM t ORDER BY p", skSelect, u"t", 26},
      {{.Kind = mkMySQL}, u"SELECT 'C:\\' FROM t', u FROM v", skSelect, u"v"},
      {{}, u"SELECT COUNT(*)FROM t", skSelect, u"t"},
      {{}, u"/*hint*/SELECT a FROM t", skSelect, u"t"},
      {{}, u"SELECT * FROM (SELECT a FROM (SELECT b FROM inner_t) x) y", skSelect, u"inner_t"},
      {{}, u"SELECT * FROM (SELECT a FROM (SELECT b FROM inner_t)) ORDER BY 1", skSelect, u"inner_t", 55},
      {{}, u"SELECT * FROM (VALUES (1)) v(a)", skSelect, u""},
      {{}, u"WITH c AS (SELECT 1 FROM u) SELECT * FROM c", skSelect, u"c"},
      {{}, u"SELECT a FROM t WHERE b = (SELECT MAX(c) FROM u ORDER BY 1) ORDER BY a", skSelect, u"t", 61},
      {{}, u"SELECT a INTO b FROM c", skInsert, u""},
      {{}, u"UPDATE t SET a = 1 WHERE b IN (SELECT c FROM d)", skUpdate, u""},
      {{}, u"INSERT INTO t (a, b) VALUES (1, (2)), (3)", skInsert, u"", 0, 22, 36},
      {{.Kind = mkPostgreSQL}, u"SELECT * FROM ONLY t", skSelect, u"t"},
      {{.Kind = mkPostgreSQL}, u"SELECT * FROM t FETCH FIRST 1 ROWS ONLY;", skSelect, u"t"},
      // Positions count UTF-16 characters of the output, after macros and escapes.
      {{}, u"SELECT 'ä😀', :p FROM t ORDER BY a", skSelect, u"t", 24},
      {{}, u"SELECT !cols FROM t WHERE d = {d '2020-01-02'} ORDER BY a", skSelect, u"t", 46},
      {{}, u"INSERT INTO t VALUES ({d '2020-01-02'}, !cols)", skInsert, u"", 0, 15, 44},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Text));
    TPrep p(c.D);
    // Expands to seven characters where the source has five, so a position taken from the source
    // instead of the output would be off.
    p.AddMacro(u"COLS", u"a, b, c", mdRaw);
    // A second run of the same object finds the same.
    for (int run = 0; run < 2; ++run) {
      p.Params.Clear();
      // The returned text is kept because the positions refer to it, not to the source. In the
      // case with an emoji that character fills positions 10 and 11, as it takes two UTF-16 units,
      // and ORDER lands on 24.
      const String dest = p.Run(c.Text);
      EXPECT_EQ(p.Prep.GetSQLCommandKind(), c.Kind);
      EXPECT_EQ(p.Prep.GetSQLFromValue(), c.From);
      EXPECT_EQ(p.Prep.GetSQLOrderByPos(), c.OrderBy);
      EXPECT_EQ(p.Prep.GetSQLValuesPos(), c.Values);
      EXPECT_EQ(p.Prep.GetSQLValuesPosEnd(), c.ValuesEnd);
      // Checks the position against the text itself, independent of the number in the table. The
      // comparison ignores case because one statement writes "order" in lower case; a zero
      // position skips the check.
      EXPECT_TRUE(!c.OrderBy || SameText(Copy(dest, c.OrderBy, 5), u"ORDER"));
      EXPECT_TRUE(!c.Values || Copy(dest, c.Values, 6) == u"VALUES");
      EXPECT_TRUE(!c.ValuesEnd || Copy(dest, c.ValuesEnd, 1) == u")");
    }
  }
}

// A text that starts as the one before up to its VALUES is parsed on from there: each case runs
// the first text and then the second through one memo, and the second must be parsed as a fresh
// preprocessor parses it, whether the memo served or not.
TEST(Preprocessor, ATextThatStartsAsTheOneBeforeIsParsedAsItWouldBeAlone) {
  struct TCase {
    // The two are compared by their expanded text: INSERT INTO !TAB after expansion starts like
    // INSERT INTO t, so the memo serves although the sources differ.
    String First, Second;
    // Changing the kind between the runs must stop the memo from serving even when the text before
    // VALUES is the same, since backslashes and dollar quotes may then read differently.
    TQXRDBMSKind SecondKind = mkOther;  // the dialect's kind for the second text
    // False also where the start matches but more than rows follows: RETURNING id or an {INTO}
    // after the row means a full parse, while further rows and a trailing comment do not.
    bool Served = true;                 // the second parse takes what the memo kept
  } cases[] = {
      {u"INSERT INTO t VALUES (1, 'a')", u"INSERT INTO t VALUES (12345, 'abc''def', -2.5e3)"},
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO t VALUES ('a)b', (2)), (3)"},
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO t VALUES/*x*/(1) -- (2"},
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO t VALUES(1)"},
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO t VALUES (2) RETURNING id", mkOther, false},
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO t VALUESX (1)", mkOther, false},
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO t VALUES", mkOther, false},
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO u VALUES (1)", mkOther, false},
      {u"INSERT INTO \"VALUES\" VALUES (1)", u"INSERT INTO \"VALUES\" VALUES (22)"},
      {u"SELECT a INTO b FROM c ORDER BY a VALUES (1)", u"SELECT a INTO b FROM c ORDER BY a VALUES (2, 3)"},
      {u"INSERT INTO t VALUES ('\\', 1)", u"INSERT INTO t VALUES ('\\', 1), (2)", mkMySQL, false},
      {u"SELECT 1 FROM t", u"INSERT INTO t VALUES (1)", mkOther, false},
      {u"INSERT /* c */ INTO t VALUES (1)", u"INSERT /* c */ INTO t VALUES ('--', 2) -- x"},
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO t /*VALUES*/ VALUES (1)", mkOther, false},
      {u"INSERT INTO t VALUES (:a, :b)", u"INSERT INTO t VALUES (:a, 'x''y', :bb)"},
      {u"INSERT INTO !TAB VALUES (1)", u"INSERT INTO t VALUES (22)"},
      {u"INSERT INTO t VALUES !ROW", u"INSERT INTO t VALUES !ROW, (3)"},
      {u"INSERT INTO !TAB VALUES (1)", u"INSERT INTO !COLS VALUES (1)", mkOther, false},
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO t VALUES (2) {INTO :x}", mkOther, false},
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO t VALUES\u00e9 (1)", mkOther, false},
      {u"INSERT INTO t VALUES (1)", u"INSERT INTO t VALUES ($a$)$a$, 1)", mkPostgreSQL, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.First + u" | " + c.Second));
    // The yardstick: a preprocessor with no memo that sees only the second text, under the dialect
    // kind of the second run.
    TPrep alone({.Kind = c.SecondKind});
    TPrep p;
    // Both objects need the same macros, or their destinations would differ for reasons that have
    // nothing to do with the memo.
    for (TPrep* prep : {&alone, &p}) {
      prep->AddMacro(u"TAB", u"t", mdRaw);
      prep->AddMacro(u"COLS", u"t (a)", mdRaw);
      prep->AddMacro(u"ROW", u"(7, 'x)')", mdRaw);
    }
    alone.Run(c.Second);
    // The preprocessor gets only the address, so the memo has to live through all the runs below.
    TQXPhysParseMemo memo;
    p.Prep.SetParseMemo(&memo);
    p.Run(c.First);
    // Copied after the first text and before the second, because the second run may write its own
    // findings into the memo. The copy lets the same step be played again further down.
    const TQXPhysParseMemo kept = memo;
    // Changed only now, so the first text was parsed and remembered under mkOther.
    p.Dialect->Kind = c.SecondKind;
    // Drops the parameters of the first text; the object that runs alone never had them.
    p.Params.Clear();
    EXPECT_EQ(p.Run(c.Second), alone.Prep.GetDestination());
    EXPECT_EQ(p.Prep.GetSQLCommandKind(), alone.Prep.GetSQLCommandKind());
    EXPECT_EQ(p.Prep.GetSQLFromValue(), alone.Prep.GetSQLFromValue());
    EXPECT_EQ(p.Prep.GetSQLOrderByPos(), alone.Prep.GetSQLOrderByPos());
    EXPECT_EQ(p.Prep.GetSQLValuesPos(), alone.Prep.GetSQLValuesPos());
    EXPECT_EQ(p.Prep.GetSQLValuesPosEnd(), alone.Prep.GetSQLValuesPosEnd());
    // Served or not: a kind planted in the memo shows whether its findings were taken.
    memo = kept;
    // No text in the table is a MERGE, so this kind can only appear afterwards if it was taken
    // from the memo. Comparing with the lone parse cannot show that, as a full parse gives equal
    // results.
    memo.CommandKind = skMerge;
    p.Run(c.Second);
    EXPECT_EQ(p.Prep.GetSQLCommandKind() == skMerge, c.Served);
  }
}

TEST(Preprocessor, CommandKindsThatNeedMoreWords) {
  TPrep p;
  // The dialect names words that may stand before the real command, so the kind is taken from the
  // word after them.
  p.Dialect->PrefixWords = {u"EXPLAIN"};
  p.Run(u"EXPLAIN SELECT a FROM t");
  EXPECT_EQ(p.Prep.GetSQLCommandKind(), skSelect);
  EXPECT_EQ(p.Prep.GetSQLFromValue(), u"t");
  // With nothing after the prefix word the kind is skOther, and the skSelect of the run before
  // must not linger.
  p.Run(u"EXPLAIN");
  EXPECT_EQ(p.Prep.GetSQLCommandKind(), skOther);
}

TEST(Preprocessor, LimitEscape) {
  TPrep p;
  // The escape renders nothing and leaves the blank before it. With two arguments the first is the
  // number of rows to skip and the second the number to return.
  EXPECT_EQ(p.Run(u"SELECT a FROM t {LIMIT(10, 20)}"), u"SELECT a FROM t ");
  EXPECT_EQ(p.Prep.GetSQLLimitSkip(), 10);
  EXPECT_EQ(p.Prep.GetSQLLimitRows(), 20);
  p.Run(u"SELECT a FROM t {LIMIT( 5 )}");
  // A single argument is the row count, so 5 goes to the rows and the skip falls back to -1, which
  // stands for not given; the 10 of the run before is gone.
  EXPECT_EQ(p.Prep.GetSQLLimitSkip(), -1);
  EXPECT_EQ(p.Prep.GetSQLLimitRows(), 5);
  p.Run(u"SELECT a FROM t");
  // A text without the escape resets the row count as well.
  EXPECT_EQ(p.Prep.GetSQLLimitRows(), -1);
}

// ---------------------------------------------------------------------------------------------
// Parameters and macros created

TEST(Preprocessor, NewParameterTypes) {
  TPrep p;
  p.Run(u":a {INTO :b, ?}");
  EXPECT_EQ(p.Params.GetItems(0)->GetParamType(), TParamType::ptUnknown);
  // Every marker within INTO becomes an output parameter, named or not, while :a outside it stays
  // of unknown type.
  EXPECT_EQ(p.Params.GetItems(1)->GetParamType(), TParamType::ptOutput);
  EXPECT_EQ(p.Params.GetItems(2)->GetParamType(), TParamType::ptOutput);
  TPrep design;
  // Has to be set before the run, because the type is given when a parameter is created. In design
  // mode markers outside INTO start as input instead of unknown.
  design.Prep.SetDesignMode(true);
  design.Run(u":a ?");
  EXPECT_EQ(design.Params.GetItems(0)->GetParamType(), TParamType::ptInput);
  EXPECT_EQ(design.Params.GetItems(1)->GetParamType(), TParamType::ptInput);
}

TEST(Preprocessor, CreatesMacrosWithoutExpanding) {
  TPrep p;
  // Without piExpandMacros the macro references stay in the text as written, though
  // piExpandEscapes still removes the conditional block.
  EXPECT_EQ(p.Run(u"!a &b !a {IF MSSQL}!c{FI}", {piCreateMacros, piExpandEscapes}), u"!a &b !a ");
  // The repeated !a adds no second entry. The check stops the test on a wrong count because the
  // lines below read the items by index.
  ASSERT_EQ(p.Macros.GetCount(), 3);
  EXPECT_EQ(p.Macros.GetItems(0)->GetName(), u"A");
  // The character in front sets the type of a new macro: "!" makes a raw one and "&" an
  // identifier.
  EXPECT_EQ(p.Macros.GetItems(0)->GetDataType(), mdRaw);
  EXPECT_EQ(p.Macros.GetItems(1)->GetDataType(), mdIdentifier);
  EXPECT_EQ(p.Macros.GetItems(2)->GetName(), u"C");  // created in a dropped block too
}

// Markers inside macro values number on from the text around them.
TEST(Preprocessor, MarkersInMacroValuesNumberOn) {
  TPrep p({.Mark = prNumber});
  p.AddMacro(u"M", u":b, ?", mdRaw);
  // :a takes 1, the macro value brings :b as 2 and "?" as 3, and :c continues with 4. Numbering
  // the macro value on its own would repeat numbers.
  EXPECT_EQ(p.Run(u":a, !m, :c"), u":1, :2, :3, :4");
  EXPECT_EQ(p.MarkerList(), u"A,B,C");
}

// A script runner expands macros alone, without a dialect, also inside quotes.
TEST(Preprocessor, ExpandsMacrosWithoutADialect) {
  TQXMacros macros;
  TQXMacro* macro = macros.Add();
  macro->SetName(u"M");
  macro->SetAsRaw(u"x");
  // Set up by hand instead of through TPrep, because the point is that no dialect, parameter list
  // or list for new macros is given.
  TQXPhysPreprocessor prep;
  prep.SetMacrosRead(&macros);
  // With this single instruction the bare LF and the marker :p have to pass through untouched, and
  // !m is replaced even within the string.
  prep.SetInstrs({piExpandMacros});
  prep.SetSource(u"'a !m b'\n:p");
  prep.Execute();
  EXPECT_EQ(prep.GetDestination(), u"'a x b'\n:p");
}

// Values an application hands to macros reach SQL as one literal holding exactly the value, or as
// one quoted name; a name no quoting can hold is refused.
TEST(Preprocessor, HostileMacroValuesStayOneLiteralOrName) {
  // True when AText is exactly one SQL string literal holding AValue.
  auto isOneLiteral = [](const String& AText, const String& AValue) {
    // The shortest literal is two quotes, which holds the empty value; a single quote character
    // would otherwise count as both its opening and its closing quote.
    if (AText.size() < 2 || AText.front() != u'\'' || AText.back() != u'\'') return false;
    String value;
    for (size_t i = 1; i + 1 < AText.size(); ++i) {
      if (AText[i] == u'\'') {
        // A quote inside must be doubled, and the closing quote may not serve as the second of the
        // pair. For a text of three quotes, i is 1 and i + 2 reaches the size 3, so the text is
        // refused.
        if (i + 2 >= AText.size() || AText[i + 1] != u'\'') return false;
        // Skips the first quote of the pair, so the line below adds just one to the value.
        ++i;
      }
      value += AText[i];
    }
    return value == AValue;
  };
  // The values mix quotes, comment starts, closing braces, macro characters and a final backslash,
  // and end with the empty string.
  const String values[] = {u"O'Brien", u"x'); DROP TABLE t;--", u"a\"b",   u"it's}; DROP TABLE t;--",
                           u"a!b&c\\", u"a}!m&m\\",              u"'", u"''", u""};
  for (const String& value : values) {
    SCOPED_TRACE(Utf8Encode(value));
    TPrep p;
    p.AddMacro(u"S", value, mdString);
    p.AddMacro(u"I", value, mdIdentifier);
    // Exists so that a value containing !m or &m would visibly change if the rendered value were
    // searched for macros again.
    p.AddMacro(u"M", u"injected", mdRaw);
    EXPECT_TRUE(isOneLiteral(p.Run(u"!s"), value)) << Utf8Encode(p.Prep.GetDestination());
    // An empty value renders nothing, one without a double quote is put between double quotes
    // unchanged, and one that contains a double quote raises error 331.
    const String name = p.Run(u"!i");
    if (value.empty())
      EXPECT_EQ(name, u"");
    else if (value.find(u'"') == String::npos)
      EXPECT_EQ(name, u"\"" + value + u"\"");
    else
      EXPECT_EQ(name, u"error 331");
  }
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST(Preprocessor, ErrorsKeepWhatWasCreated) {
  TPrep p;
  // The function escape never closes, so the failure comes after both markers and the macro have
  // been met.
  p.Prep.SetSource(u":a !m :b {fn F(");
  p.Prep.SetInstrs(CAll);
  String message;
  EXPECT_EQ(ErrorCode([&] { p.Prep.Execute(); }, &message), 321);
  EXPECT_EQ(message, u"[Quonix][Phys]-321. Character [}] is missed");
  // Parameters found before the error stay in the list, as does the macro checked next; the run is
  // not rolled back.
  EXPECT_EQ(p.ParamList(), u"A,B");
  EXPECT_EQ(p.Macros.GetCount(), 1);
  // An update count left above zero would mean that the error path skipped closing an update block
  // on the list.
  EXPECT_EQ(p.Params.GetUpdateCount(), 0);
}

TEST(Preprocessor, LimitsStopRunawayNesting) {
  auto repeat = [](const String& AText, int ACount) {
    String result;
    for (int i = 0; i < ACount; ++i) result += AText;
    return result;
  };
  struct TCase {
    const char* Name;
    String Text;
    // Only the end of the message: each case fails with code 322, and the fixed beginning is added
    // in the comparison.
    const char16_t* Limit;
  } cases[] = {
      {"a macro that refers to itself", u"!self", u"macro expansion depth is above 64"},
      {"macros that refer to each other", u"!ping", u"macro expansion depth is above 64"},
      {"a macro that multiplies text", u"!many", u"expanded macro text is above 16777216"},
      {"10,000 nested escapes", repeat(u"{fn F(", 10000) + u"x" + repeat(u")}", 10000),
       u"nesting of escapes, conditional blocks and derived tables is above 64"},
      {"10,000 nested conditional blocks", repeat(u"{IF x}", 10000) + repeat(u"{FI}", 10000),
       u"nesting of escapes, conditional blocks and derived tables is above 64"},
      {"10,000 nested derived tables", u"SELECT a FROM " + repeat(u"(SELECT a FROM ", 10000) + u"t" +
                                           repeat(u") x", 10000),
       u"nesting of escapes, conditional blocks and derived tables is above 64"},
      {"escapes nested in a macro value count with the escape it is used in",
       repeat(u"{fn F(", 40) + u"!deep" + repeat(u")}", 40),
       u"nesting of escapes, conditional blocks and derived tables is above 64"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPrep p;
    p.AddMacro(u"SELF", u"a !self", mdRaw);
    p.AddMacro(u"PING", u"!pong", mdRaw);
    // Neither this macro nor PING names itself, so the loop shows only through the depth of
    // expansion.
    p.AddMacro(u"PONG", u"!ping", mdRaw);
    // Stays shallow and hits the size limit instead: 1000 uses of a 100000-character value would
    // give 100 million characters, and the 168th already brings 16800000, above 16777216.
    p.AddMacro(u"MANY", repeat(u"!big ", 1000), mdRaw);
    p.AddMacro(u"BIG", String(100000, u'y'), mdRaw);
    // Its 30 levels are within the limit of 64, and so are the 40 around it in the text; only
    // together, at 70, do they exceed it.
    p.AddMacro(u"DEEP", repeat(u"{fn F(", 30) + u"y" + repeat(u")}", 30), mdRaw);
    p.Prep.SetSource(c.Text);
    p.Prep.SetInstrs(CAll);
    String message;
    EXPECT_EQ(ErrorCode([&] { p.Prep.Execute(); }, &message), 322);
    EXPECT_EQ(message, u"[Quonix][Phys]-322. Preprocessing limit exceeded: " + String(c.Limit));
    EXPECT_EQ(p.Params.GetUpdateCount(), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Marker positions, and the multi-row INSERT made from them

// Destination with each marker the preprocessor reported in brackets and its number after "#".
String BracketMarkers(const TPrep& AP) {
  // Reads the destination and the markers of the last run, so it is called after Run and before
  // the next one.
  const String& text = AP.Prep.GetDestination();
  String result;
  // Index just behind the last marker copied, so each step copies the plain text in between and
  // then the marker.
  size_t from = 0;
  for (const TQXPhysParamMarker& m : AP.Prep.GetParamMarkers()) {
    // Reported positions count from 1, string indexes from 0.
    const size_t at = static_cast<size_t>(m.Pos) - 1;
    // Markers have to come in ascending order, must not overlap and must end within the text. If
    // one does not, its position is returned in place of the text, and the comparison then fails
    // with that number in view.
    if (at < from || at + static_cast<size_t>(m.Length) > text.size()) return u"bad position " + IntToStr(m.Pos);
    result += text.substr(from, at - from) + u"[" + text.substr(at, static_cast<size_t>(m.Length)) + u"#" +
              IntToStr(m.Param) + u"]";
    from = at + static_cast<size_t>(m.Length);
  }
  // Adds what follows the last marker, or the whole text if there are no markers.
  return result + text.substr(from);
}

TEST(Preprocessor, ReportsWhereItWroteMarkers) {
  const TDialectSetup pg{.Kind = mkPostgreSQL, .Mark = prDollar};
  const TDialectSetup pgByNumber{.Kind = mkPostgreSQL, .Mark = prDollar, .ByNumber = true};
  const TDialectSetup qmark{.Kind = mkMySQL, .Mark = prQMark};
  struct TCase {
    const char* Name;
    TDialectSetup D;
    String Text;
    // Brackets show the place and length, the number after "#" the parameter. By name a repeated
    // :a is [$1#1] both times; by number each marker gets the next one.
    String Marked;
  } cases[] = {
      {"literals, dollar quotes, comments and quoted names hold none", pg,
       u"INSERT INTO \"t:x\" VALUES (:a, ':b $1', $$ :c $2 $$, $q$:d$q$, /* :e */ :b, :a) -- :f",
       u"INSERT INTO \"t:x\" VALUES ([$1#1], ':b $1', $$ :c $2 $$, $q$:d$q$, /* :e */ [$2#2], [$1#1]) -- :f"},
      {"by number every marker counts on", pgByNumber, u"VALUES (:a, :b, :a, ?)",
       u"VALUES ([$1#1], [$2#2], [$3#3], [$4#4])"},
      {"question marks", qmark, u"INSERT INTO t VALUES (?, '?', :a, ?)",
       u"INSERT INTO t VALUES ([?#1], '?', [?#2], [?#3])"},
      {"in a macro value, at their place in the whole text", pg, u"VALUES (:a, !m, :c)",
       u"VALUES ([$1#1], 'x', [$2#2], [$3#3])"},
      {"in escapes, where the rendering put them", pg, u"VALUES ({fn UCASE(:a)}, {fn CONCAT(:b, {fn LCASE(:c)})})",
       u"VALUES (UCASE([$1#1]), CONCAT([$2#2],  LCASE([$3#3])))"},
      {"not $1 inside $12 of an escape", pg, u"{fn CONCAT('$12', :a)}", u"CONCAT('$12',  [$1#1])"},
      {"a dropped block drops its markers, a kept one keeps them", pg, u"{IF MSSQL}:a{FI}:b {IF PostgreSQL}:c{FI}",
       u"[$1#1] [$2#2]"},
      {"line ends rewritten before a marker move it", pg, u"SELECT\n:a", u"SELECT\r\n[$1#1]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPrep p(c.D);
    // Starts with a string before its marker, so :b sits at a different offset in the value than
    // in the whole text.
    p.AddMacro(u"M", u"'x', :b", mdRaw);
    p.Run(c.Text);
    EXPECT_EQ(BracketMarkers(p), c.Marked);
  }
  // Without expansion nothing is a marker of the target; a new Execute forgets the old ones.
  TPrep p(pg);
  // Markers are reported only for what expansion writes; here :a is created as a parameter, but
  // the text keeps its colon form.
  p.Run(u"VALUES (:a)", {piCreateParams, piParseSQL});
  EXPECT_TRUE(p.Prep.GetParamMarkers().empty());
  p.Run(u"VALUES (:a)");
  EXPECT_EQ(p.Prep.GetParamMarkers().size(), 1u);
  p.Run(u"VALUES (1)");
  EXPECT_TRUE(p.Prep.GetParamMarkers().empty());
}

TEST(Preprocessor, RepeatsTheValuesRow) {
  // Returns a writer that numbers markers row by row. Rows count from 0: with two parameters per
  // row, parameter 1 of the second row becomes 1 * 2 + 1, that is $3. The count is captured by
  // value, so the writer can outlive this call.
  const auto dollar = [](int APerRow) {
    return [APerRow](String& AOut, int ARow, const TQXPhysParamMarker& AMarker) {
      AOut += u"$" + IntToStr(ARow * APerRow + AMarker.Param);
    };
  };
  // Question marks carry no number, so both the row and the marker are ignored.
  const auto question = [](String& AOut, int, const TQXPhysParamMarker&) { AOut += u"?"; };
  struct TCase {
    const char* Name;
    TDialectSetup D;
    String Text;
    int Rows;
    bool Question;
    // Only the row is repeated, joined by a comma and a blank; text after it, such as ON CONFLICT,
    // appears once. Something that looks like a marker within a string or dollar quote is copied
    // unchanged.
    String Multi;
  } cases[] = {
      {"markers renumbered per row, literals with markers kept", {.Kind = mkPostgreSQL, .Mark = prDollar},
       u"INSERT INTO t (a, b, c) VALUES (:a, '$1:x', :b || $$ $2 $$, :a) ON CONFLICT DO NOTHING", 3, false,
       u"INSERT INTO t (a, b, c) VALUES ($1, '$1:x', $2 || $$ $2 $$, $1),"
       u" ($3, '$1:x', $4 || $$ $2 $$, $3), ($5, '$1:x', $6 || $$ $2 $$, $5) ON CONFLICT DO NOTHING"},
      {"one row is the text itself", {.Kind = mkPostgreSQL, .Mark = prDollar}, u"INSERT INTO t VALUES (:a) RETURNING id",
       1, false, u"INSERT INTO t VALUES ($1) RETURNING id"},
      {"question marks", {.Kind = mkMySQL, .Mark = prQMark}, u"INSERT INTO t VALUES (:a, '?', ?)", 2, true,
       u"INSERT INTO t VALUES (?, '?', ?), (?, '?', ?)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPrep p(c.D);
    p.Run(c.Text);
    // Can be read only after the run has created the parameters. It counts parameters, not
    // markers: the first case has three markers per row but two parameters, so its rows use 1 and
    // 2, 3 and 4, 5 and 6.
    const int perRow = p.Params.GetCount();
    const TQXPhysRowMarkerWriter writer = c.Question ? TQXPhysRowMarkerWriter(question) : dollar(perRow);
    // The positions and markers refer to exactly this destination, so all of them have to come
    // from the same run.
    EXPECT_EQ(QXRepeatValuesRow(p.Prep.GetDestination(), p.Prep.GetSQLValuesPos(), p.Prep.GetSQLValuesPosEnd(),
                                p.Prep.GetParamMarkers(), c.Rows, writer),
              c.Multi);
  }
  // Markers after the row are not the row's; they stay as written.
  TPrep p({.Kind = mkPostgreSQL, .Mark = prDollar});
  p.Run(u"INSERT INTO t VALUES (:a) ON CONFLICT (a) DO UPDATE SET b = :b");
  // Picks the markers that lie in the VALUES row, leaving out the $2 of the UPDATE part.
  const TQXPhysParamMarkers row =
      QXValuesRowMarkers(p.Prep.GetParamMarkers(), p.Prep.GetSQLValuesPos(), p.Prep.GetSQLValuesPosEnd());
  // Stops the test if the count is wrong, as the next line reads the first element.
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].Param, 1);
  // The row holds one parameter although the list has two, so the writer gets 1: the second row
  // becomes ($2), and the $2 after the row is copied as it stands.
  EXPECT_EQ(QXRepeatValuesRow(p.Prep.GetDestination(), p.Prep.GetSQLValuesPos(), p.Prep.GetSQLValuesPosEnd(),
                              p.Prep.GetParamMarkers(), 2, dollar(1)),
            u"INSERT INTO t VALUES ($1), ($2) ON CONFLICT (a) DO UPDATE SET b = $2");
}

}  // namespace
