// The MySQL command's metadata results: the type texts, routine texts and table comments read
// without a server, then the rows of every kind on the test server, through metadata commands
// and the connection's metadata views.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../phys/dialects/uQXPhysMySQLMeta_fixture.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysMySQL.h"
#include "uQXPhysMySQLCommand_fixture.h"

namespace QuonixTest {
namespace {

using DT = TQXDataType;
using A = TQXDataAttribute;
using MK = TQXPhysMetaInfoKind;

// ---------------------------------------------------------------------------------------------
// Texts

TEST(MySQLMetaTexts, TypeNames) {
  // Expected attribute sets, compared as a whole, so an extra attribute fails a case just as a
  // lacking one does. B leaves out caSearchable: the blob and long text types are expected not to
  // be searchable.
  const TQXDataAttributes S{A::caSearchable}, SF{A::caSearchable, A::caFixedLen},
      SR{A::caSearchable, A::caRowVersion}, B{A::caBlobData};
  // Base is the type word in upper case, whatever the case of Text. Len counts bytes for BIT, so
  // bit(10) gives 2. For SET one comma is counted per item, the last included: set('a','bcd')
  // gives (1+1)+(3+1) = 6, while the ENUM of the same items gives 3, its longest item. A doubled
  // quote counts once, so 'it''s a)' is 7 long. TinyIntBoolean stands last with a default so that
  // only the cases about TINYINT(1) need to name it.
  struct TCase {
    const char16_t* Text;
    DT Type;
    int32_t Prec, Scale;
    uint32_t Len;
    TQXDataAttributes Attrs;
    const char16_t* Base;
    bool TinyIntBoolean = true;
  } cases[] = {
      {u"int(10) unsigned", DT::dtUInt32, 10, 0, 0, S, u"INT"},
      {u"int(11)", DT::dtInt32, 11, 0, 0, S, u"INT"},
      {u"INT UNSIGNED", DT::dtUInt32, 0, 0, 0, S, u"INT"},
      {u"integer", DT::dtInt32, 0, 0, 0, S, u"INTEGER"},
      {u"mediumint(8) unsigned zerofill", DT::dtUInt32, 8, 0, 0, S, u"MEDIUMINT"},
      {u"smallint(5) unsigned", DT::dtUInt16, 5, 0, 0, S, u"SMALLINT"},
      {u"smallint(6)", DT::dtInt16, 6, 0, 0, S, u"SMALLINT"},
      {u"bigint(20) unsigned", DT::dtUInt64, 20, 0, 0, S, u"BIGINT"},
      {u"bigint(20)", DT::dtInt64, 20, 0, 0, S, u"BIGINT"},
      // TINYINT(1) is a Boolean only with the setting on; other widths are bytes.
      {u"tinyint(1)", DT::dtBoolean, 1, 0, 0, S, u"TINYINT"},
      {u"tinyint(1)", DT::dtSByte, 1, 0, 0, S, u"TINYINT", false},
      {u"tinyint(1) unsigned", DT::dtByte, 1, 0, 0, S, u"TINYINT", false},
      {u"tinyint(4)", DT::dtSByte, 4, 0, 0, S, u"TINYINT"},
      {u"tinyint(3) unsigned", DT::dtByte, 3, 0, 0, S, u"TINYINT"},
      {u"bool", DT::dtBoolean, 0, 0, 0, S, u"BOOL"},
      {u"BOOLEAN", DT::dtBoolean, 0, 0, 0, S, u"BOOLEAN"},
      {u"bit(1)", DT::dtByteString, 0, 0, 1, SF, u"BIT"},
      {u"bit(10)", DT::dtByteString, 0, 0, 2, SF, u"BIT"},
      {u"bit", DT::dtByteString, 0, 0, 1, SF, u"BIT"},
      // Decimals: integers by precision with scale 0, else BCD within the limits (18, 4).
      {u"decimal(12,2)", DT::dtBCD, 12, 2, 0, S, u"DECIMAL"},
      {u"DECIMAL (5, 2)", DT::dtBCD, 5, 2, 0, S, u"DECIMAL"},
      {u"decimal(19,2)", DT::dtFmtBCD, 19, 2, 0, S, u"DECIMAL"},
      {u"decimal(10,6)", DT::dtFmtBCD, 10, 6, 0, S, u"DECIMAL"},
      {u"decimal", DT::dtInt64, 10, 0, 0, S, u"DECIMAL"},
      {u"decimal unsigned", DT::dtUInt32, 10, 0, 0, S, u"DECIMAL"},
      {u"numeric(2)", DT::dtSByte, 2, 0, 0, S, u"NUMERIC"},
      {u"dec(3,0) unsigned", DT::dtByte, 3, 0, 0, S, u"DEC"},
      {u"decimal(9,0)", DT::dtInt32, 9, 0, 0, S, u"DECIMAL"},
      {u"decimal(21,0) unsigned", DT::dtUInt64, 21, 0, 0, S, u"DECIMAL"},
      {u"decimal(21,0)", DT::dtFmtBCD, 21, 0, 0, S, u"DECIMAL"},
      {u"float", DT::dtSingle, 0, 0, 0, S, u"FLOAT"},
      {u"double", DT::dtDouble, 0, 0, 0, S, u"DOUBLE"},
      {u"double(16,4)", DT::dtDouble, 16, 4, 0, S, u"DOUBLE"},
      {u"real(17,2)", DT::dtBCD, 17, 2, 0, S, u"REAL"},
      {u"float(20,4)", DT::dtFmtBCD, 20, 4, 0, S, u"FLOAT"},
      {u"date", DT::dtDate, 0, 0, 0, S, u"DATE"},
      {u"datetime(3)", DT::dtDateTime, 0, 0, 0, S, u"DATETIME"},
      {u"timestamp", DT::dtDateTimeStamp, 0, 0, 0, SR, u"TIMESTAMP"},
      {u"time", DT::dtTime, 0, 0, 0, S, u"TIME"},
      {u"year(4)", DT::dtUInt16, 0, 0, 0, S, u"YEAR"},
      // Sized types with their default sizes.
      {u"char(10)", DT::dtAnsiString, 0, 0, 10, SF, u"CHAR"},
      {u"char", DT::dtAnsiString, 0, 0, 1, SF, u"CHAR"},
      {u"varchar(20) CHARACTER SET utf8mb4", DT::dtAnsiString, 0, 0, 20, S, u"VARCHAR"},
      {u"varchar", DT::dtAnsiString, 0, 0, 255, S, u"VARCHAR"},
      {u"binary(16)", DT::dtByteString, 0, 0, 16, SF, u"BINARY"},
      {u"binary", DT::dtByteString, 0, 0, 1, SF, u"BINARY"},
      {u"varbinary(8)", DT::dtByteString, 0, 0, 8, S, u"VARBINARY"},
      {u"varbinary", DT::dtByteString, 0, 0, 255, S, u"VARBINARY"},
      {u"tinyblob", DT::dtByteString, 0, 0, 255, S, u"TINYBLOB"},
      {u"tinytext", DT::dtAnsiString, 0, 0, 255, S, u"TINYTEXT"},
      {u"blob", DT::dtBlob, 0, 0, 0, B, u"BLOB"},
      {u"mediumblob", DT::dtBlob, 0, 0, 0, B, u"MEDIUMBLOB"},
      {u"longblob", DT::dtBlob, 0, 0, 0, B, u"LONGBLOB"},
      {u"text", DT::dtMemo, 0, 0, 0, B, u"TEXT"},
      {u"mediumtext", DT::dtMemo, 0, 0, 0, B, u"MEDIUMTEXT"},
      {u"longtext CHARSET utf8mb4", DT::dtMemo, 0, 0, 0, B, u"LONGTEXT"},
      // Lists: the longest item, or all items with their commas; quoted commas and parentheses
      // are the items' own.
      {u"enum('a','bcd')", DT::dtAnsiString, 0, 0, 3, S, u"ENUM"},
      {u"set('a','bcd')", DT::dtAnsiString, 0, 0, 6, S, u"SET"},
      {u"enum('x','it''s a)') NOT NULL", DT::dtAnsiString, 0, 0, 7, S, u"ENUM"},
      {u"set('a,b','c')", DT::dtAnsiString, 0, 0, 6, S, u"SET"},
      {u"enum()", DT::dtAnsiString, 0, 0, 0, S, u"ENUM"},
      // A word after the type's own is no part of it: no unsigned from a routine body.
      {u"int(11)\n    DETERMINISTIC\nRETURN CAST(a AS UNSIGNED)", DT::dtUInt32, 11, 0, 0, S, u"INT"},
      {u"geometry", DT::dtUnknown, 0, 0, 0, S, u"GEOMETRY"},
      {u"", DT::dtUnknown, 0, 0, 0, S, u""},
      {u"decimal(12,2", DT::dtBCD, 12, 2, 0, S, u"DECIMAL"},
  };
  // The floating types follow the BCD limits too once their precision grows: double(16,4) stays a
  // double, real(17,2) becomes dtBCD, and float(20,4) becomes dtFmtBCD because 20 is above 18. For
  // scale 0 the sign matters: decimal(21,0) unsigned still maps to dtUInt64, but the signed form
  // goes to dtFmtBCD.
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Text));
    TQXMySQLValueContext ctx;
    // TinyIntFormat carries the Boolean setting into the parser. With dtSByte a tinyint(1) is read
    // as a number, and UNSIGNED then turns it into dtByte.
    ctx.TinyIntFormat = c.TinyIntBoolean ? DT::dtBoolean : DT::dtSByte;
    // A fresh result per case, so no precision, length or attribute of the previous type can hide
    // a field the parser leaves unset.
    TQXMySQLTypeName type;
    QXMySQLParseTypeName(ctx, c.Text, type);
    // Enumerations and sets are compared as text so that a failure prints names instead of bare
    // numbers.
    EXPECT_EQ(GetEnumName(type.DataType), GetEnumName(c.Type));
    EXPECT_EQ(type.Prec, c.Prec);
    EXPECT_EQ(type.Scale, c.Scale);
    EXPECT_EQ(type.Len, c.Len);
    EXPECT_EQ(SetToString(type.Attrs), SetToString(c.Attrs));
    EXPECT_EQ(type.BaseName, c.Base);
  }
  // The BCD limits are the format options'.
  TQXMySQLValueContext wide;
  // With the default limits decimal(25,8) would exceed both 18 and 4 and give dtFmtBCD. Raised to
  // 30 and 10 they hold it, so the same text gives dtBCD.
  wide.MaxBcdPrecision = 30;
  wide.MaxBcdScale = 10;
  TQXMySQLTypeName type;
  QXMySQLParseTypeName(wide, u"decimal(25,8)", type);
  EXPECT_EQ(type.DataType, DT::dtBCD);
}

// "name:mode:type" per argument, ";" between them.
std::string ProcArgs(const String& AText, bool AAnsiQuotes) {
  // Renders the parsed arguments in the order the parser returns them, so one string comparison
  // checks names, modes, types and order. No arguments give an empty string. AAnsiQuotes tells the
  // parser whether a double quote opens a name or a string.
  std::string out;
  for (const TQXMySQLProcArg& arg : QXMySQLParseProcArgs(AText, AAnsiQuotes)) {
    if (!out.empty()) out += ";";
    out += Utf8Encode(arg.Name) + ":" + Utf8Encode(GetEnumName(arg.Mode)) + ":" + Utf8Encode(arg.Type);
  }
  return out;
}

// Runs the routine text parser on CREATE statements alone. An argument without a mode word is
// ptInput, and a mode word counts only as a word of its own: "inlet INT" is an input named inlet,
// while "IN\tinside INT" is an input named inside. A function's result comes last, under the name
// "result" with the mode ptResult, and its type ends with the RETURNS line.
TEST(MySQLMetaTexts, RoutineArguments) {
  // Names are expected without their quotes and with doubled quotes undone, so `x``y` becomes x`y,
  // while types keep their text as written. A comment after a type therefore stays in the type,
  // but one before an argument is dropped: "-- b, c)" vanishes and b is still found as an output.
  // Broken texts must end the parse without an error: an unclosed `a INT) takes the rest of the
  // text as the name and leaves the type empty.
  struct TCase {
    const char* Name;
    const char16_t* Text;
    bool Ansi;
    const char* Args;
  } cases[] = {
      {"modes, a quoted name, types with parentheses",
       u"CREATE DEFINER=`root`@`localhost` PROCEDURE `p_add`(IN a INT, OUT b VARCHAR(20), INOUT `c` DECIMAL(5,2))\n"
       u"BEGIN SET b = 'x,y)'; END",
       false, "a:ptInput:INT;b:ptOutput:VARCHAR(20);c:ptInputOutput:DECIMAL(5,2)"},
      {"names beginning with the mode words",
       u"CREATE PROCEDURE p(inlet INT, outcome INT, inoutx CHAR(2), input INT, IN\tinside INT, OUT\noutput INT)", false,
       "inlet:ptInput:INT;outcome:ptInput:INT;inoutx:ptInput:CHAR(2);input:ptInput:INT;inside:ptInput:INT;"
       "output:ptOutput:INT"},
      {"a function's result on the RETURNS line, the body after it",
       u"CREATE DEFINER=`u`@`%` FUNCTION `f`(a INT) RETURNS decimal(8,3)\n    DETERMINISTIC\nRETURN (a * (2))", false,
       "a:ptInput:INT;result:ptResult:decimal(8,3)"},
      {"a function without arguments", u"CREATE FUNCTION f() RETURNS int(11)\nRETURN 1", false,
       "result:ptResult:int(11)"},
      {"parentheses, commas and quotes inside quoted names",
       u"CREATE DEFINER=`a(b`@`%` PROCEDURE `p(1`(IN `a,b` INT, OUT `x``y` ENUM('a,b', 'c)'), `z)` INT)", false,
       "a,b:ptInput:INT;x`y:ptOutput:ENUM('a,b', 'c)');z):ptInput:INT"},
      {"double-quoted names under ANSI_QUOTES",
       u"CREATE DEFINER=\"root\"@\"localhost\" PROCEDURE \"p(\"(IN \"a b\" INT, OUT \"c\"\"d\" SET('x)'))", true,
       "a b:ptInput:INT;c\"d:ptOutput:SET('x)')"},
      {"double quotes delimit strings otherwise",
       u"CREATE PROCEDURE p(IN a ENUM(\"x)\", \"y,\"), OUT b INT)", false,
       "a:ptInput:ENUM(\"x)\", \"y,\");b:ptOutput:INT"},
      {"comments hold no separators",
       u"CREATE PROCEDURE p(IN a INT /* it's, ) */, -- b, c)\n OUT b INT # d)\n)", false,
       "a:ptInput:INT /* it's, ) */;b:ptOutput:INT # d)"},
      {"no arguments", u"CREATE PROCEDURE p( )\nBEGIN END", false, ""},
      {"no list", u"CREATE PROCEDURE p", false, ""},
      {"a text that ends inside the list", u"CREATE PROCEDURE p(IN a INT, OUT b", false,
       "a:ptInput:INT;b:ptOutput:"},
      {"an unterminated quoted name", u"CREATE PROCEDURE p(IN `a INT)", false, "a INT):ptInput:"},
  };
  // The trace names the case, since one loop runs them all and a failing line number would not
  // tell them apart.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ProcArgs(c.Text, c.Ansi), c.Args);
  }
}

// "name|catalog|table|columns|ref columns|delete rule|update rule" per key.
std::string CommentKeys(const String& AComment) {
  // Renders the foreign keys read from a table comment, in the order of the comment. "child" is
  // passed as the owning table because the comment does not name it, and it goes into the key
  // names: a reference to `pair` is named child_to_pair.
  std::string out;
  // Joins the column names with commas, none at the ends. The order is kept because the n-th
  // column refers to the n-th referenced column.
  auto join = [](const std::vector<String>& ANames) {
    std::string s;
    for (const String& name : ANames) s += (s.empty() ? "" : ",") + Utf8Encode(name);
    return s;
  };
  for (const TQXMySQLCommentKey& key : QXMySQLParseKeyComment(u"child", AComment)) {
    if (!out.empty()) out += ";";
    out += Utf8Encode(key.Name) + "|" + Utf8Encode(key.RefCatalog) + "|" + Utf8Encode(key.RefTable) + "|" +
           join(key.Columns) + "|" + join(key.RefColumns) + "|" + Utf8Encode(GetEnumName(key.DeleteRule)) + "|" +
           Utf8Encode(GetEnumName(key.UpdateRule));
  }
  return out;
}

// Foreign keys are read from an InnoDB table comment, where column names are separated by blanks:
// (`pb` `pa`) REFER `shop`/`pair`(`b` `a`) pairs pb with b and pa with a. A missing rule and NO
// ACTION both give ckNone. User remarks can hold parentheses and slashes as well, so these marks
// without REFER must give no key, and neither may a comment that starts with another engine.
TEST(MySQLMetaTexts, TableCommentKeys) {
  struct TCase {
    const char* Name;
    const char16_t* Comment;
    const char* Keys;
  } cases[] = {
      {"keys with and without rules",
       u"InnoDB free: 4096 kB; (`pb` `pa`) REFER `shop`/`pair`(`b` `a`) ON DELETE CASCADE ON UPDATE SET NULL; "
       u"(`pid`) REFER `shop`/`parent`(`id`)",
       "child_to_pair|shop|pair|pb,pa|b,a|ckCascade|ckSetNull;child_to_parent|shop|parent|pid|id|ckNone|ckNone"},
      {"the other rules",
       u"InnoDB free: 1 kB; (`x`) REFER `d`/`t`(`y`) ON DELETE RESTRICT ON UPDATE SET DEFAULT; (`z`) REFER d/u(w) "
       u"ON DELETE NO ACTION",
       "child_to_t|d|t|x|y|ckRestrict|ckSetDefault;child_to_u|d|u|z|w|ckNone|ckNone"},
      {"a remark with the marks but no reference", u"InnoDB free: 1 kB; see (this) and/or (that) note", ""},
      {"a remark without the marks", u"InnoDB free: 1 kB; a plain remark; (`a`) REFER `d`", ""},
      {"another engine", u"MyISAM; (`a`) REFER `d`/`t`(`b`)", ""},
      {"the storage note alone", u"InnoDB free: 1 kB", ""},
      {"a reference too short for its word", u"InnoDB; (a)/t(b)", ""},
      {"empty", u"", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CommentKeys(c.Comment), c.Keys);
  }
}

// ---------------------------------------------------------------------------------------------
// On the server

class MySQLMetaRowsTest : public MySQLCommandTest {
 protected:
  // The base SetUp has to run first: it opens Conn and creates the database that the statements
  // below fill. Each test gets its own set of objects, dropped along with that database in
  // TearDown.
  void SetUp() override {
    MySQLCommandTest::SetUp();
    // A fatal assertion only leaves the function it stands in, so without this check the
    // statements below would still run after a failed base SetUp.
    if (HasFatalFailure()) return;
    // The shared cases send their statements through this callback, so they run on the test's own
    // connection and in its database. The empty return value stands in for a result.
    TMySQLLiveCases cases(DB, [this](const String& ASQL, const std::vector<String>&) {
      Direct(ASQL);
      return String();
    });
    // Must come before the list below, whose foreign keys refer to the table parent that is
    // created here. The tests also use pair, child, my_t, p_add and f_twice from this step.
    cases.Create();
    // The order matters. ANSI_QUOTES is switched on only around p_ansi, because the server reads
    // the double-quoted name by the mode in force and keeps that mode with the routine. The tables
    // a_b, a%b and axb each have a foreign key of their own, so a lookup that took the name a_b or
    // a%b for a LIKE pattern would bring in the keys of the others. The tables plain and nokey
    // serve the cases without foreign keys and without a primary key.
    for (const char16_t* sql : {
             u"CREATE TABLE attrs (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, flag TINYINT(1) NOT NULL DEFAULT 0, "
             u"e ENUM('a','bcd'), s SET('a','bcd'), note VARCHAR(10) NOT NULL DEFAULT '', amount DECIMAL(12,2), "
             u"ts TIMESTAMP NULL, body TEXT, UNIQUE KEY ux (note), KEY ix_two (flag, note DESC)) ENGINE=InnoDB",
             u"CREATE TABLE plain (id INT PRIMARY KEY, pid INT) ENGINE=MyISAM",
             u"CREATE TABLE nokey (a INT, UNIQUE KEY u (a)) ENGINE=InnoDB",
             u"CREATE TABLE a_b (id INT PRIMARY KEY, pid INT, CONSTRAINT fk_ab FOREIGN KEY (pid) REFERENCES parent "
             u"(id)) ENGINE=InnoDB",
             u"CREATE TABLE `a%b` (id INT PRIMARY KEY, pid INT, CONSTRAINT fk_pct FOREIGN KEY (pid) REFERENCES "
             u"parent (id)) ENGINE=InnoDB",
             u"CREATE TABLE axb (id INT PRIMARY KEY, pid INT, CONSTRAINT fk_axb FOREIGN KEY (pid) REFERENCES parent "
             u"(id) ON DELETE SET NULL ON UPDATE NO ACTION) ENGINE=InnoDB",
             u"CREATE PROCEDURE p_names(inlet INT, outcome VARCHAR(5), IN `in x` DECIMAL(5,2), OUT `o``q` "
             u"ENUM('a,b', 'c)')) BEGIN END",
             u"CREATE FUNCTION f_paren(a INT) RETURNS DECIMAL(8,3) DETERMINISTIC RETURN (a * (2))",
             u"SET SESSION sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES')",
             u"CREATE PROCEDURE p_ansi(IN \"a b\" INT, OUT c INT) BEGIN END",
             u"SET SESSION sql_mode = REPLACE(@@sql_mode, 'ANSI_QUOTES', '')",
         })
      Direct(sql);
  }

  // The rows as "a|b;c|d" over AColumns: enumerations by name, attributes as letters (S
  // searchable, K base, N null allowed, D default, I auto-increment, F fixed length, B blob data,
  // R row version), "-" for null.
  static std::string Render(TQXDatSTable* ATable, TQXDatSRowListBase* ARows,
                            std::initializer_list<const char16_t*> AColumns) {
    // Turns chosen columns of chosen rows into one string. Columns are found by name, so the
    // expected texts do not depend on their position in the table. ATable supplies the columns and
    // ARows the rows, which lets the same code serve a whole table or only the rows of a view. No
    // rows give an empty string.
    std::string out;
    for (int r = 0; r < ARows->GetCount(); ++r) {
      if (r) out += ";";
      TQXDatSRow* row = ARows->GetItemsI(r);
      bool first = true;
      for (const char16_t* name : AColumns) {
        if (!first) out += "|";
        first = false;
        const int c = ATable->GetColumns()->IndexOfName(name);
        // An unknown column is recorded as a failure and then skipped, because GetData must not be
        // called with a negative index. The separator is already written, so the column shows as
        // an empty field.
        EXPECT_GE(c, 0) << Utf8Encode(name);
        if (c < 0) continue;
        const Variant v = row->GetData(c);
        const String column = name;
        // Null is tested before the branches below, which turn the value into a number and an
        // enumeration. It shows as "-", which sets it apart from an empty string.
        if (v.IsNull()) {
          out += "-";
        } else if (column.ends_with(u"_DATATYPE")) {
          out += Utf8Encode(GetEnumName(static_cast<DT>(v.AsInteger())));
        } else if (column == u"PARAM_TYPE") {
          out += Utf8Encode(GetEnumName(static_cast<TParamType>(v.AsInteger())));
        } else if (column == u"INDEX_TYPE") {
          out += Utf8Encode(GetEnumName(static_cast<TQXPhysIndexKind>(v.AsInteger())));
        } else if (column.ends_with(u"_RULE")) {
          // The suffix covers both DELETE_RULE and UPDATE_RULE.
          out += Utf8Encode(GetEnumName(static_cast<TQXPhysCascadeRuleKind>(v.AsInteger())));
        } else if (column == u"PROC_TYPE") {
          out += Utf8Encode(GetEnumName(static_cast<TQXPhysProcedureKind>(v.AsInteger())));
        } else if (column == u"TABLE_TYPE") {
          // TABLE_SCOPE and PROC_SCOPE have no branch here, so they come out as plain numbers
          // through the last one.
          out += Utf8Encode(GetEnumName(static_cast<TQXPhysTableKind>(v.AsInteger())));
        } else if (column.ends_with(u"_ATTRIBUTES")) {
          const auto attrs = TQXDataAttributes::FromBits(static_cast<uint32_t>(v.AsInteger()));
          // The letters come in the order of this array, not of the bits. A nullable TIMESTAMP
          // column with searchable, base, null allowed and row version therefore reads SKNR. An
          // attribute not listed here leaves no trace in the output.
          const std::pair<A, char> letters[] = {{A::caSearchable, 'S'}, {A::caBase, 'K'},     {A::caAllowNull, 'N'},
                                                {A::caDefault, 'D'},    {A::caAutoInc, 'I'},  {A::caFixedLen, 'F'},
                                                {A::caBlobData, 'B'},   {A::caRowVersion, 'R'}};
          for (const auto& [attr, letter] : letters)
            if (attrs.Contains(attr)) out += letter;
        } else {
          out += Utf8Encode(VarToStr(v));
        }
      }
    }
    return out;
  }

  // Text is the table or routine asked about, empty for kinds that list a whole database. Rows
  // holds the expectation and is not read by MetaRows. Kinds and Scopes come last with defaults so
  // that only the cases about them spell them out. Columns does not own its names: it refers to an
  // array that lives as long as the object first initialised from the braces, so a copy of a case
  // must not outlive the original.
  struct TMetaCase {
    const char* Name;
    MK Kind;
    String Text, Wildcard, Catalog;
    std::initializer_list<const char16_t*> Columns;
    std::string Rows;
    TQXPhysTableKinds Kinds{TQXPhysTableKind::tkSynonym, TQXPhysTableKind::tkTable, TQXPhysTableKind::tkView};
    TQXPhysObjectScopes Scopes{TQXPhysObjectScope::osMy};
  };

  // The rows a metadata command of the case gives (AConn: another connection than the test's).
  std::string MetaRows(const TMetaCase& ACase, const IPtr<IQXPhysConnection>& AConn = nullptr) {
    IPtr<IQXPhysMetaInfoCommand> cmd;
    (AConn ? AConn : Conn)->CreateMetaInfoCommand(cmd);
    // The kind, name and filters are all set before Define and Open, which work from them.
    cmd->SetMetaInfoKind(ACase.Kind);
    cmd->SetCommandText(ACase.Text);
    cmd->SetWildcard(ACase.Wildcard);
    cmd->SetCatalogName(ACase.Catalog);
    cmd->SetTableKinds(ACase.Kinds);
    cmd->SetObjectScopes(ACase.Scopes);
    TQXDatSTable table;
    // Define gives the empty table the columns of this metadata kind, which Fetch then fills and
    // Render looks up by name.
    cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    // After Open the command may not be open, as there may be nothing to read. Fetch is then left
    // out, the table stays without rows and the result is an empty string.
    if (cmd->GetState() == TQXPhysCommandState::csOpen) cmd->Fetch(&table, true, true);
    return Render(&table, table.GetRows(), ACase.Columns);
  }

  IPtr<IQXPhysConnectionMetadata> Meta() {
    IPtr<IQXPhysConnectionMetadata> meta;
    Conn->CreateMetadata(meta);
    return meta;
  }
  // Takes ownership of AView and frees it on return, so a caller can pass the result of a metadata
  // call straight in and must not use that view again. The columns come from the view's table, but
  // the rows from the view itself, so its own selection and order are what the test sees.
  static std::string ViewRows(TQXDatSView* AView, std::initializer_list<const char16_t*> AColumns) {
    std::unique_ptr<TQXDatSView> view(AView);
    return Render(view->GetTable(), view->GetRows(), AColumns);
  }

  std::string Db() const { return Utf8Encode(DB); }
};

// Each case runs a metadata command of its own and compares the rendered rows, order included.
// Wildcards behave differently by kind: IX% finds the index ix_two, whereas for arguments O% finds
// nothing and o% finds outcome and o`q. In that case RECNO numbers the rows given, 1 and 2, while
// PARAM_POSITION keeps the places in the routine, 2 and 4.
TEST_F(MySQLMetaRowsTest, CommandsGiveTheRowsOfEveryKind) {
  // The database name is random, so the expected rows are put together from it at run time. It
  // also serves as the wildcard of the catalogs case, where its underscores match any character
  // but the random token still leaves one match.
  const std::string db = Db();
  const TMetaCase cases[] = {
      {"catalogs", MK::mkCatalogs, u"", DB, u"", {u"RECNO", u"CATALOG_NAME"}, "1|" + db},
      {"tables with kind and scope",
       MK::mkTables,
       u"",
       u"p%",
       u"",
       {u"RECNO", u"CATALOG_NAME", u"SCHEMA_NAME", u"TABLE_NAME", u"TABLE_TYPE", u"TABLE_SCOPE"},
       "1|" + db + "|-|pair|tkTable|0;2|" + db + "|-|parent|tkTable|0;3|" + db + "|-|plain|tkTable|0"},
      // SHOW TABLES lists the current database: its rows say so.
      {"tables asked of another catalog",
       MK::mkTables,
       u"",
       u"pair",
       u"qx_elsewhere",
       {u"CATALOG_NAME", u"TABLE_NAME"},
       db + "|pair"},
      {"tables of other kinds only", MK::mkTables, u"", u"p%", u"", {u"TABLE_NAME"}, "", {TQXPhysTableKind::tkView}},
      {"tables of other scopes only",
       MK::mkTables,
       u"",
       u"p%",
       u"",
       {u"TABLE_NAME"},
       "",
       {TQXPhysTableKind::tkTable},
       {TQXPhysObjectScope::osSystem, TQXPhysObjectScope::osOther}},
      // Types, attributes (auto_increment in the server's lower case; '' is a default, NULL none)
      // and positions.
      {"table fields",
       MK::mkTableFields,
       u"attrs",
       u"",
       u"",
       {u"TABLE_NAME", u"COLUMN_NAME", u"COLUMN_POSITION", u"COLUMN_DATATYPE", u"COLUMN_TYPENAME",
        u"COLUMN_ATTRIBUTES", u"COLUMN_PRECISION", u"COLUMN_SCALE", u"COLUMN_LENGTH"},
       "attrs|id|1|dtUInt32|INT|SKNI|10|0|0;attrs|flag|2|dtBoolean|TINYINT|SKD|1|0|0;"
       "attrs|e|3|dtAnsiString|ENUM|SKN|0|0|3;attrs|s|4|dtAnsiString|SET|SKN|0|0|6;"
       "attrs|note|5|dtAnsiString|VARCHAR|SKD|0|0|10;attrs|amount|6|dtBCD|DECIMAL|SKN|12|2|0;"
       "attrs|ts|7|dtDateTimeStamp|TIMESTAMP|SKNR|0|0|0;attrs|body|8|dtMemo|TEXT|KNB|0|0|0"},
      {"fields of a table in another catalog",
       MK::mkTableFields,
       u"parent",
       u"",
       DB,
       {u"CATALOG_NAME", u"COLUMN_NAME", u"COLUMN_DATATYPE"},
       db + "|id|dtInt32;" + db + "|name|dtAnsiString;" + db + "|price|dtBCD"},
      // One row per index, however many columns it has.
      {"indexes",
       MK::mkIndexes,
       u"attrs",
       u"",
       u"",
       {u"RECNO", u"TABLE_NAME", u"INDEX_NAME", u"PKEY_NAME", u"INDEX_TYPE"},
       "1|attrs|PRIMARY|PRIMARY|ikPrimaryKey;2|attrs|ux|-|ikUnique;3|attrs|ix_two|-|ikNonUnique"},
      {"indexes by a wildcard", MK::mkIndexes, u"attrs", u"IX%", u"", {u"INDEX_NAME"}, "ix_two"},
      {"the primary key of two columns",
       MK::mkPrimaryKey,
       u"pair",
       u"",
       u"",
       {u"TABLE_NAME", u"INDEX_NAME", u"PKEY_NAME", u"INDEX_TYPE"},
       "pair|PRIMARY|PRIMARY|ikPrimaryKey"},
      {"no primary key, only a unique index", MK::mkPrimaryKey, u"nokey", u"", u"", {u"INDEX_NAME"}, ""},
      {"the primary key of a MyISAM table", MK::mkPrimaryKey, u"plain", u"", u"", {u"INDEX_NAME"}, "PRIMARY"},
      {"procedures",
       MK::mkProcs,
       u"",
       u"",
       DB,
       {u"RECNO", u"CATALOG_NAME", u"PROC_NAME", u"OVERLOAD", u"PROC_TYPE", u"PROC_SCOPE"},
       "1|" + db + "|f_paren|-|pkFunction|0;2|" + db + "|f_twice|-|pkFunction|0;3|" + db +
           "|p_add|-|pkProcedure|0;4|" + db + "|p_ansi|-|pkProcedure|0;5|" + db + "|p_names|-|pkProcedure|0"},
      {"arguments by a case-sensitive wildcard",
       MK::mkProcArgs,
       u"p_names",
       u"o%",
       u"",
       {u"RECNO", u"PARAM_NAME", u"PARAM_POSITION"},
       "1|outcome|2;2|o`q|4"},
      {"no arguments of the wildcard", MK::mkProcArgs, u"p_names", u"O%", u"", {u"PARAM_NAME"}, ""},
      {"foreign keys of a table with a wildcard in its name",
       MK::mkForeignKeys,
       u"a_b",
       u"",
       u"",
       {u"TABLE_NAME", u"FKEY_NAME"},
       "a_b|fk_ab"},
      {"foreign keys of a table with a percent sign in its name",
       MK::mkForeignKeys,
       u"`a%b`",
       u"",
       u"",
       {u"TABLE_NAME", u"FKEY_NAME"},
       "a%b|fk_pct"},
      {"foreign keys of a MyISAM table", MK::mkForeignKeys, u"plain", u"", u"", {u"FKEY_NAME"}, ""},
      {"foreign keys of a table without any", MK::mkForeignKeys, u"my_t", u"", u"", {u"FKEY_NAME"}, ""},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every kind that differs.
  for (const TMetaCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MetaRows(c), c.Rows);
  }
}

// Asks for the same metadata through the connection's metadata object, which returns views, and
// adds the column-level kinds: key fields, index fields and foreign key fields.
TEST_F(MySQLMetaRowsTest, TheConnectionsViewsShowKeysIndexesAndArguments) {
  IPtr<IQXPhysConnectionMetadata> meta = Meta();
  // An empty string for the catalog, schema and wildcard leaves them unspecified, so the current
  // database is searched and nothing is filtered out.
  const String none;
  // The positions follow the key and not the names: b is the first column of pair's primary key
  // and a the second.
  EXPECT_EQ(ViewRows(meta->GetTablePrimaryKeyFields(none, none, u"pair", none),
                     {u"TABLE_NAME", u"INDEX_NAME", u"COLUMN_NAME", u"COLUMN_POSITION", u"SORT_ORDER", u"FILTER"}),
            "pair|PRIMARY|b|1|A|-;pair|PRIMARY|a|2|A|-");
  EXPECT_EQ(ViewRows(meta->GetTablePrimaryKey(none, none, u"pair"), {u"INDEX_NAME", u"INDEX_TYPE"}),
            "PRIMARY|ikPrimaryKey");
  // The index was created on (flag, note DESC), so its second column must report the order D.
  EXPECT_EQ(ViewRows(meta->GetTableIndexFields(none, none, u"attrs", u"ix_two", none),
                     {u"INDEX_NAME", u"COLUMN_NAME", u"COLUMN_POSITION", u"SORT_ORDER"}),
            "ix_two|flag|1|A;ix_two|note|2|D");
  EXPECT_EQ(ViewRows(meta->GetTableIndexes(none, none, u"pair", none), {u"INDEX_NAME", u"INDEX_TYPE"}),
            "PRIMARY|ikPrimaryKey;pair_a|ikNonUnique");
  // Foreign keys with their rules, column pairs in key order.
  auto* metaObj = dynamic_cast<TQXPhysConnectionMetadata*>(meta.Get());
  // The foreign key calls below are made on the class, not the interface. A failed cast gives
  // null, and the fatal assertion ends the test before it is used.
  ASSERT_NE(metaObj, nullptr);
  EXPECT_EQ(ViewRows(metaObj->GetTableForeignKeys(none, none, u"child", none),
                     {u"TABLE_NAME", u"FKEY_NAME", u"PKEY_CATALOG_NAME", u"PKEY_TABLE_NAME", u"DELETE_RULE",
                      u"UPDATE_RULE"}),
            "child|fk_pair|" + Db() + "|pair|ckCascade|ckSetNull;child|fk_parent|" + Db() + "|parent|ckRestrict|ckRestrict");
  // The table was created with ON UPDATE NO ACTION, which must come out as ckNone, the same value
  // the comment parser gives it.
  EXPECT_EQ(ViewRows(metaObj->GetTableForeignKeys(none, none, u"axb", none), {u"FKEY_NAME", u"DELETE_RULE", u"UPDATE_RULE"}),
            "fk_axb|ckSetNull|ckNone");
  // The pairs must stay matched as well as ordered: pb refers to b and pa to a, as in pair's
  // primary key.
  EXPECT_EQ(ViewRows(metaObj->GetTableForeignKeyFields(none, none, u"child", u"fk_pair", none),
                     {u"FKEY_NAME", u"COLUMN_NAME", u"PKEY_COLUMN_NAME", u"COLUMN_POSITION"}),
            "fk_pair|pb|b|1;fk_pair|pa|a|2");
  // Arguments of every kind, in order, with their types.
  const std::initializer_list<const char16_t*> args = {u"PARAM_NAME",     u"PARAM_POSITION", u"PARAM_TYPE",
                                                       u"PARAM_DATATYPE", u"PARAM_TYPENAME", u"PARAM_PRECISION",
                                                       u"PARAM_SCALE",    u"PARAM_LENGTH"};
  // PARAM_TYPENAME is null for arguments, hence the "-" before the precision. An INT written
  // without a width has precision 0, but the result of f_twice has 11, as the server spells that
  // type out as int(11). The length of o`q is 3, from 'a,b', the longer of its two ENUM items,
  // whose comma does not split it.
  struct TArgsCase {
    const char16_t* Routine;
    const char* Rows;
  } routines[] = {
      {u"p_add", "a|1|ptInput|dtInt32|-|0|0|0;b|2|ptOutput|dtInt32|-|0|0|0;c|3|ptInputOutput|dtBCD|-|6|2|0"},
      {u"f_twice", "a|1|ptInput|dtInt32|-|0|0|0;result|2|ptResult|dtInt32|-|11|0|0"},
      {u"f_paren", "a|1|ptInput|dtInt32|-|0|0|0;result|2|ptResult|dtBCD|-|8|3|0"},
      {u"p_names",
       "inlet|1|ptInput|dtInt32|-|0|0|0;outcome|2|ptInput|dtAnsiString|-|0|0|5;in x|3|ptInput|dtBCD|-|5|2|0;"
       "o`q|4|ptOutput|dtAnsiString|-|0|0|3"},
      {u"p_ansi", "a b|1|ptInput|dtInt32|-|0|0|0;c|2|ptOutput|dtInt32|-|0|0|0"},
  };
  // p_ansi is read after the session has left ANSI_QUOTES, so its double-quoted name "a b" must
  // still be recognised as a name.
  for (const TArgsCase& r : routines) {
    SCOPED_TRACE(Utf8Encode(r.Routine));
    EXPECT_EQ(ViewRows(meta->GetProcArgs(none, none, none, r.Routine, none, 0), args), r.Rows);
  }
}

// An account that may run a routine but not read its text gets a NULL text: no arguments and no
// error.
TEST_F(MySQLMetaRowsTest, ARoutineWhoseTextIsHiddenHasNoArguments) {
  // Connect applies these keys after its defaults, so they replace the test account. DB is already
  // set, so the second session opens in the same database.
  IPtr<IQXPhysConnection> exec = Connect({u"User_Name=" + Utf8Decode(Params.Values["EXEC_USER"]),
                                          u"Password=" + Utf8Decode(Params.Values["EXEC_PASSWORD"])});
  // The empty string alone would also fit a routine that does not exist, so the next check shows
  // that this account does see p_add.
  EXPECT_EQ(MetaRows({"hidden text", MK::mkProcArgs, u"p_add", u"", u"", {u"PARAM_NAME"}, ""}, exec), "");
  // The routine is there for it.
  EXPECT_EQ(MetaRows({"routines", MK::mkProcs, u"", u"p\\_add", DB, {u"PROC_NAME"}, ""}, exec), "p_add");
}

}  // namespace
}  // namespace QuonixTest
