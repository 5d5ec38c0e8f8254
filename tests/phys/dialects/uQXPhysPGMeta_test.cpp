/*
 * Checks the PostgreSQL dialect and its command generator by comparing the SQL they produce, and
 * the command kind they record, with literal expected values. The first tests build a dialect for
 * a chosen server version and ask it directly or render statements through a preprocessor; the
 * later ones drive a generator through savepoints, row windows, routine calls, posting and catalog
 * queries. Where a call raises, the test helpers hand back the text "error" and a number, so
 * failures sit in the same tables as results. Several tests reuse one generator for all their
 * cases, so its parameter list, options and command kind last until something sets them anew. The
 * last test opens a connection with scripted catalog rows and checks the column layout and row
 * order of result-set fields.
 */
#include "uQXPhysPGMeta.h"

#include <gtest/gtest.h>

#include "uQXDatSManager.h"
#include "uQXPhysDialect_fixture.h"
#include "uQXPhysPGMeta_fixture.h"
#include "uQXStanOption.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;
using enum TQXPhysMetaInfoKind;

// A version is packed as major times 100000000 plus minor times 1000000: 8.4 gives 800000000 +
// 4000000 = 804000000, and 15 gives 1500000000. The digits below the minor number let a test ask
// for the value just under a switch, such as 800999999 for the end of 8.0.
constexpr int64_t C80 = 800000000, C81 = 801000000, C84 = 804000000, C90 = 900000000, C91 = 901000000,
                  C15 = 1500000000;

using TExposedPg = TExposedDialect<TQXPhysPgMetadata>;

// Server and client get the same version here, so a test that needs them to differ must construct
// the dialect itself. AMonthsBetween is the last constructor flag and changes how TIMESTAMPDIFF
// counts months. Initialize is a separate step after construction, so a dialect made without this
// helper needs that call too.
IPtr<TExposedPg> NewMeta(int64_t AVersion = C15, bool AMonthsBetween = false) {
  IPtr<TExposedPg> result(new TExposedPg(nullptr, AVersion, AVersion, true, true, AMonthsBetween));
  result->Initialize();
  return result;
}

TDialectRender Render(int64_t AVersion = C15, bool AMonthsBetween = false) {
  // The pointer from NewMeta is a temporary that lives until the end of this full expression. The
  // interface pointer built from it therefore takes its own hold on the object before the
  // temporary lets go; splitting the line so that only the raw pointer survives would leave it
  // dangling.
  return TDialectRender(IPtr<IQXPhysConnectionMetadata>(NewMeta(AVersion, AMonthsBetween).Get()));
}

// ---------------------------------------------------------------------------------------------
// Construction and capabilities

TEST(PgMetadata, AsTheDriversCreateIt) {
  // The PostgreSQL driver: its flags; the ODBC bridge: both false.
  for (bool flags : {true, false}) {
    // Server version 9.0 and client version 15 are deliberately different, so the two checks below
    // would notice if the constructor swapped them.
    IPtr<IQXPhysConnectionMetadata> meta = MakeIntf<TQXPhysPgMetadata, IQXPhysConnectionMetadata>(
        nullptr, int64_t{C90}, int64_t{C15}, flags, flags, flags);
    EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkPostgreSQL);
    EXPECT_EQ(meta->GetServerVersion(), C90);
    EXPECT_EQ(meta->GetClientVersion(), C15);
    EXPECT_EQ(meta->GetIsUnicode(), flags);
    EXPECT_EQ(meta->GetColumnOriginProvided(), flags);
  }
}

TEST(PgMetadata, VersionSwitches) {
  using enum TQXPhysArrayExecMode;
  // Each switch is tested at its first version and at the value just before it. Waiting-free locks
  // and the undo-all array mode start together at 801000000, while inline refresh starts at
  // 802000000, so 801999999 has the first two without the third.
  struct TCase {
    int64_t Version;
    bool NoWait, InlineRefresh;
    TQXPhysArrayExecMode ArrayMode;
  } cases[] = {
      {C80, false, false, aeUpToFirstError},          {800999999, false, false, aeUpToFirstError},
      {C81, true, false, aeOnErrorUndoAll},           {801999999, true, false, aeOnErrorUndoAll},
      {802000000, true, true, aeOnErrorUndoAll},      {C15, true, true, aeOnErrorUndoAll},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Version);
    // The dialect is built anew for each case because the version is fixed at construction.
    IPtr<TExposedPg> meta = NewMeta(c.Version);
    EXPECT_EQ(meta->GetLockNoWait(), c.NoWait);
    EXPECT_EQ(meta->GetInlineRefresh(), c.InlineRefresh);
    EXPECT_EQ(meta->GetArrayExecMode(), c.ArrayMode);
  }
}

TEST(PgMetadata, CapabilitiesThatDifferFromTheBase) {
  IPtr<TExposedPg> meta = NewMeta();
  EXPECT_EQ(meta->GetNamedParamMark(), TQXPhysParamMark::prDollar);
  EXPECT_EQ(meta->GetPositionedParamMark(), TQXPhysParamMark::prDollar);
  // Skip and row count are separate options because PostgreSQL takes them as independent clauses,
  // OFFSET and LIMIT; the RowWindow test shows the text they lead to.
  EXPECT_EQ(meta->GetLimitOptions(), (TQXPhysLimitOptions{TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows}));
  // PostgreSQL sorts NULL as if it were larger than any value, so it comes last in ascending and
  // first in descending order. Code that sorts fetched rows locally needs the same placement to
  // agree with the server.
  EXPECT_EQ(meta->GetNullLocation(),
            (TQXPhysNullLocations{TQXPhysNullLocation::nlAscLast, TQXPhysNullLocation::nlDescFirst}));
  EXPECT_EQ(meta->GetDefValuesSupported(), TQXPhysDefaultValues::dvDefVals);
  EXPECT_EQ(meta->GetEventKinds(), u"Notifies");
  EXPECT_EQ(meta->GetParamNameMaxLength(), 64);
  EXPECT_TRUE(meta->GetTxSavepoints() && meta->GetTxAtomic() && meta->GetEventSupported() &&
              meta->GetGeneratorSupported() && meta->GetIdentityInsertSupported() && meta->GetSelectWithoutFrom() &&
              meta->GetAsyncAbortSupported());
}

// Unquoted names fold to lower case, quoted ones keep theirs; the keyword list is PostgreSQL's.
TEST(PgMetadata, NamesFoldToLowerCaseUnlessQuoted) {
  IPtr<TExposedPg> meta = NewMeta();
  // Joins the four parsed parts with bars so that one comparison also shows which parts stayed
  // empty. For Sales.Orders the catalog and base object are empty, which gives "|sales||orders".
  auto decode = [&](const String& AName) {
    TQXPhysParsedName name;
    meta->DecodeObjName(AName, name, nullptr, {TQXPhysDecodeOption::doNormalize});
    return name.FCatalog + u"|" + name.FSchema + u"|" + name.FBaseObject + u"|" + name.FObject;
  };
  EXPECT_EQ(decode(u"Sales.Orders"), u"|sales||orders");
  // A quoted part keeps its quotes as well as its case after normalising. Without them a later
  // step could not tell that Sales must not be folded.
  EXPECT_EQ(decode(u"\"Sales\".\"Orders\""), u"|\"Sales\"||\"Orders\"");
  // With three parts the middle one is the base object, here a table, and the first is the schema.
  // The catalog stays empty instead of taking the leftmost name.
  EXPECT_EQ(decode(u"s.t.c"), u"|s|t|c");
  const TTextCase cases[] = {
      {u"orders", u"orders"}, {u"Orders", u"\"Orders\""}, {u"analyse", u"\"analyse\""},
      {u"user", u"\"user\""}, {u"pragma", u"pragma"},     {u"my col", u"\"my col\""},
  };
  for (const TTextCase& c : cases)
    EXPECT_EQ(meta->QuoteNameIfReq(c.Input, npObject), c.Expected) << Utf8Encode(c.Input);
}

TEST(PgMetadata, ParametersAreDollarNumbers) {
  TDialectRender render = Render();
  // The number belongs to the parameter, not to the marker. The second :a reuses $1, so three
  // markers leave two parameters in the list, and a driver binding by position must send two
  // values.
  EXPECT_EQ(render(u"SELECT * FROM t WHERE a = :a AND b = :b OR a = :a"),
            u"SELECT * FROM t WHERE a = $1 AND b = $2 OR a = $1");
  EXPECT_EQ(render.Params.GetCount(), 2);
  // Text that looks like a marker inside a string literal or a quoted name is left alone and takes
  // no number, so the question mark becomes $1. The numbering also starts again, although the
  // renderer has already handled a statement.
  EXPECT_EQ(render(u"SELECT ':a', \":b\" FROM t WHERE c = ?"), u"SELECT ':a', \":b\" FROM t WHERE c = $1");
}

// ---------------------------------------------------------------------------------------------
// Escapes

TEST(PgMetadata, EscapeKinds) {
  TDialectRender render = Render();
  // Dates and date-times go through TO_DATE and TO_TIMESTAMP with an explicit format, so how they
  // are read does not depend on the server's date style setting. The other typed values are quoted
  // literals with a cast.
  const TTextCase cases[] = {
      {u"{l True}", u"'True'::BOOLEAN"},
      {u"{e 1.5}", u"'1.5'::FLOAT"},
      {u"{d '2020-01-02'}", u"TO_DATE('2020-01-02', 'YYYY-MM-DD')"},
      {u"{t '10:11:12'}", u"'10:11:12'::TIME"},
      {u"{dt '2020-01-02 10:11:12'}", u"TO_TIMESTAMP('2020-01-02 10:11:12', 'YYYY-MM-DD HH24:MI:SS')"},
      {u"{s 'O''Brien'}", u"'O''Brien'"},
      // quotes in a value stay inside its literal
      {u"{d '2020'') OR (''1'}", u"TO_DATE('2020'') OR (''1', 'YYYY-MM-DD')"},
      {u"{t 'x''::TEXT'}", u"'x''::TEXT'::TIME"},
      {u"{id 'my table'}", u"\"my table\""},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

// Before 9.1 a backslash escapes inside a literal, so a LIKE escaped by backslash doubles them.
TEST(PgMetadata, LikeEscapeOnEitherSideOf91) {
  // The C++ literals double each backslash once more. The first row is really {escape '\' a LIKE
  // 'a\_b'}, and on 9.0 it becomes a LIKE 'a\\_b' ESCAPE '\\'. From 9.1 the text passes through
  // unchanged, because backslashes are then ordinary characters in a standard literal. The rows
  // with an exclamation mark show that another escape character is left alone on both sides of the
  // switch.
  struct TCase {
    int64_t Version;
    const char16_t* Input;
    const char16_t* Expected;
  } cases[] = {
      {C90, u"{escape '\\' a LIKE 'a\\_b'}", u"a LIKE 'a\\\\_b' ESCAPE '\\\\'"},
      {901000000 - 1, u"{escape '\\' a LIKE 'a\\_b'}", u"a LIKE 'a\\\\_b' ESCAPE '\\\\'"},
      {C91, u"{escape '\\' a LIKE 'a\\_b'}", u"a LIKE 'a\\_b' ESCAPE '\\'"},
      {C15, u"{escape '\\' a LIKE 'a\\_b'}", u"a LIKE 'a\\_b' ESCAPE '\\'"},
      {C90, u"{escape '!' a LIKE 'a!_b'}", u"a LIKE 'a!_b' ESCAPE '!'"},
      {C15, u"{escape '!' a LIKE 'a!_b'}", u"a LIKE 'a!_b' ESCAPE '!'"},
  };
  for (const TCase& c : cases) {
    TDialectRender render = Render(c.Version);
    EXPECT_EQ(render(c.Input), c.Expected) << c.Version << " " << Utf8Encode(c.Input);
  }
}

// INSERT is built from two pieces around the new text. With s = 'abcdef', position 2 and length 3,
// the first SUBSTR keeps 2 - 1 = 1 character, the second starts at 2 + 3 = 5, and the result is
// 'a' || 'x' || 'ef'. An argument that is itself an expression gets parentheses, so that the added
// arithmetic applies to the whole of it.
TEST(PgMetadata, EscapeFunctionTexts) {
  // RIGHT starts at length + 1 - count: for 'abcde' and 2 that is position 4, giving 'de'. With a
  // count of n - 1 and n = 3 the start must also be 4; without the parentheses it would be 5 + 1 -
  // 3 - 1 = 2. LOG turns into LN because LOG with one argument is the base 10 logarithm in
  // PostgreSQL. TO_CHAR pads day and month names with blanks, hence the RTRIM around them.
  TDialectRender render = Render();
  // Arguments without blanks: the preprocessor hands a blank after a comma on as part of the
  // argument.
  const TTextCase cases[] = {
      {u"{fn PI()}", u"PI()"},
      {u"{fn RANDOM()}", u"RANDOM()"},
      {u"{fn ABS(a)}", u"ABS(a)"},
      {u"{fn ROUND(a,2)}", u"ROUND(a, 2)"},
      {u"{fn CHAR_LENGTH(a)}", u"CHAR_LENGTH(a)"},
      {u"{fn LTRIM(a)}", u"TRIM(LEADING FROM a)"},
      {u"{fn RTRIM(a)}", u"TRIM(TRAILING FROM a)"},
      {u"{fn DECODE(x,1,'a',2,'b')}", u"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END"},
      {u"{fn DECODE(x,1,'a','c')}", u"CASE x WHEN 1 THEN 'a' ELSE 'c' END"},
      {u"{fn CHAR(65)}", u"CHR(65)"},
      {u"{fn CONCAT(a,b)}", u"(a || b)"},
      {u"{fn INSERT(s,2,3,'x')}", u"(SUBSTR(s, 1, (2) - 1) || 'x' || SUBSTR(s, (2 + 3)))"},
      {u"{fn INSERT(s,n+1,m-1,'x')}", u"(SUBSTR(s, 1, (n+1) - 1) || 'x' || SUBSTR(s, ((n+1) + (m-1))))"},
      {u"{fn LCASE(a)}", u"LOWER(a)"},
      {u"{fn LEFT(a,2)}", u"SUBSTR(a, 1, 2)"},
      {u"{fn LENGTH(a)}", u"CHAR_LENGTH(a)"},
      {u"{fn LOCATE('b','abc')}", u"STRPOS('abc','b')"},
      {u"{fn POSITION('b','abc')}", u"STRPOS('abc','b')"},
      {u"{fn RIGHT(a,2)}", u"SUBSTR(a, CHAR_LENGTH(a) + 1 - 2, CHAR_LENGTH(a))"},
      {u"{fn RIGHT(a,t.n)}", u"SUBSTR(a, CHAR_LENGTH(a) + 1 - t.n, CHAR_LENGTH(a))"},
      // the count is one operand after the minus
      {u"{fn RIGHT(a,n - 1)}", u"SUBSTR(a, CHAR_LENGTH(a) + 1 - (n - 1), CHAR_LENGTH(a))"},
      {u"{fn SPACE(3)}", u"RPAD(' ', 3)"},
      {u"{fn SUBSTRING(a,1,2)}", u"SUBSTR(a, 1, 2)"},
      {u"{fn UCASE(a)}", u"UPPER(a)"},
      {u"{fn LOG(a)}", u"LN(a)"},
      {u"{fn LOG10(a)}", u"LOG(a)"},
      {u"{fn TRUNCATE(a,1)}", u"TRUNC(a, 1)"},
      {u"{fn CURDATE()}", u"CURRENT_DATE"},
      {u"{fn CURTIME()}", u"CURRENT_TIME"},
      {u"{fn NOW()}", u"CURRENT_TIMESTAMP"},
      {u"{fn DAYNAME(d)}", u"RTRIM(TO_CHAR(d, 'DAY'))"},
      {u"{fn MONTHNAME(d)}", u"RTRIM(TO_CHAR(d, 'MONTH'))"},
      {u"{fn DAYOFMONTH(d)}", u"CAST(TO_CHAR(d, 'DD') AS INTEGER)"},
      {u"{fn DAYOFWEEK(d)}", u"CAST(TO_CHAR(d, 'D') AS INTEGER)"},
      {u"{fn DAYOFYEAR(d)}", u"CAST(TO_CHAR(d, 'DDD') AS INTEGER)"},
      {u"{fn HOUR(d)}", u"CAST(TO_CHAR(d, 'HH24') AS INTEGER)"},
      {u"{fn MINUTE(d)}", u"CAST(TO_CHAR(d, 'MI') AS INTEGER)"},
      {u"{fn MONTH(d)}", u"CAST(TO_CHAR(d, 'MM') AS INTEGER)"},
      {u"{fn QUARTER(d)}", u"CAST(TO_CHAR(d, 'Q') AS INTEGER)"},
      {u"{fn SECOND(d)}", u"CAST(TO_CHAR(d, 'SS') AS INTEGER)"},
      {u"{fn WEEK(d)}", u"CAST(TO_CHAR(d, 'WW') AS INTEGER)"},
      {u"{fn YEAR(d)}", u"CAST(TO_CHAR(d, 'YYYY') AS INTEGER)"},
      {u"{fn EXTRACT('day',d)}", u"EXTRACT(DAY FROM d)"},
      {u"{fn CATALOG()}", u"CURRENT_DATABASE()"},
      {u"{fn SCHEMA()}", u"CURRENT_SCHEMA()"},
      {u"{fn IFNULL(a,0)}", u"COALESCE(a, 0)"},
      {u"{fn IF(a > 1,'x','y')}", u"CASE WHEN a > 1 THEN 'x' ELSE 'y' END"},
      {u"{fn CONVERT(a,datetime)}", u"CAST(a AS TIMESTAMP)"},
      {u"{fn CONVERT(a, 'varchar(10)' )}", u"CAST(a AS VARCHAR(10))"},
      {u"{fn NOSUCH(a)}", u"error 327"},
      {u"{fn LOCATE('b','abc',2)}", u"error 327"},
  };
  // One renderer serves all the rows, including those that end in an error, so a failed statement
  // must not disturb the next one. The message names the input because the loop has no trace of
  // its own.
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

// Differences count whole units elapsed, truncated toward zero; QUARTER adds three months each.
TEST(PgMetadata, TimestampArithmetic) {
  const String from = u"CAST(a AS TIMESTAMP)", to = u"CAST(b AS TIMESTAMP)";
  // AGE takes the later moment first and subtracts the second from it, so a positive difference
  // means that b is after a, as TIMESTAMPDIFF(unit, a, b) asks.
  const String age = u"AGE(" + to + u", " + from + u")";
  // An AGE interval keeps years and months in separate fields, so both are needed for a month
  // count. From 2020-01-15 to 2021-03-14 it holds 1 year and 1 month, which gives 1 * 12 + 1 = 13
  // months and TRUNC(13 / 3) = 4 quarters.
  const String months = u"(EXTRACT(YEAR FROM " + age + u") * 12 + EXTRACT(MONTH FROM " + age + u"))";
  // Units from a week down to fractions come from the difference in seconds, since each has a
  // fixed length. For 36 hours this is 129600, and 129600 / 86400 = 1.5 is cut to 1 day. TRUNC
  // cuts -1.5 to -1 as well, whereas a plain cast to BIGINT would round.
  const String seconds = u"(EXTRACT(EPOCH FROM " + to + u") - EXTRACT(EPOCH FROM " + from + u"))";
  // TIMESTAMPADD joins the count and the unit into interval text, so 2 and DAY become '2DAY'.
  // PostgreSQL intervals have no quarter unit, so the count is multiplied by 3: two quarters
  // become '6MONTH'. The parentheses in (n-1) * 3 matter, because n-1 * 3 would be n - 3. A unit
  // may be quoted and in lower case, and an unknown one gives its own error, 332.
  const TTextCase cases[] = {
      {u"{fn TIMESTAMPDIFF(YEAR,a,b)}", u"CAST(EXTRACT(YEAR FROM " + age + u") AS BIGINT)"},
      {u"{fn TIMESTAMPDIFF('quarter',a,b)}", u"CAST(TRUNC(" + months + u" / 3) AS BIGINT)"},
      {u"{fn TIMESTAMPDIFF(MONTH,a,b)}", u"CAST(" + months + u" AS BIGINT)"},
      {u"{fn TIMESTAMPDIFF(WEEK,a,b)}", u"CAST(TRUNC(" + seconds + u" / 604800) AS BIGINT)"},
      {u"{fn TIMESTAMPDIFF(DAY,a,b)}", u"CAST(TRUNC(" + seconds + u" / 86400) AS BIGINT)"},
      {u"{fn TIMESTAMPDIFF(HOUR,a,b)}", u"CAST(TRUNC(" + seconds + u" / 3600) AS BIGINT)"},
      {u"{fn TIMESTAMPDIFF(MINUTE,a,b)}", u"CAST(TRUNC(" + seconds + u" / 60) AS BIGINT)"},
      {u"{fn TIMESTAMPDIFF(SECOND,a,b)}", u"CAST(TRUNC(" + seconds + u") AS BIGINT)"},
      {u"{fn TIMESTAMPDIFF(FRAC_SECOND,a,b)}", u"CAST(TRUNC(" + seconds + u" * 1000000) AS BIGINT)"},
      {u"{fn TIMESTAMPDIFF(FORTNIGHT,a,b)}", u"error 332"},
      {u"{fn TIMESTAMPADD(DAY,2,d)}", u"(d + CAST(CAST(2 AS VARCHAR) || 'DAY' AS INTERVAL))"},
      {u"{fn TIMESTAMPADD('frac_second',2,d)}", u"(d + CAST(CAST(2 AS VARCHAR) || 'MICROSECONDS' AS INTERVAL))"},
      {u"{fn TIMESTAMPADD(QUARTER,2,d)}", u"(d + CAST(CAST(2 * 3 AS VARCHAR) || 'MONTH' AS INTERVAL))"},
      {u"{fn TIMESTAMPADD(QUARTER,n-1,d)}", u"(d + CAST(CAST((n-1) * 3 AS VARCHAR) || 'MONTH' AS INTERVAL))"},
  };
  TDialectRender render = Render();
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);

  // With the months-between setting the server's function counts months; other units stay.
  TDialectRender between = Render(C15, true);
  // The later moment comes first here too, to keep the sign of the result the same as in the AGE
  // form.
  EXPECT_EQ(between(u"{fn TIMESTAMPDIFF(MONTH,a,b)}"), u"MONTHS_BETWEEN(b, a)");
  // Compares with the renderer without the setting instead of repeating the text, which states
  // directly that years are untouched by it.
  EXPECT_EQ(between(u"{fn TIMESTAMPDIFF(YEAR,a,b)}"), render(u"{fn TIMESTAMPDIFF(YEAR,a,b)}"));
}

// LIMIT reaches no dialect through the preprocessor, which applies it itself, and NONE names no
// function; the dialect still refuses both, and a LOCATE with a start position.
TEST(PgMetadata, FunctionsWithoutRenderingRaise327) {
  // The dialect is asked directly, with the arguments already split, because some of these
  // functions would not reach it through a rendered statement.
  IPtr<TExposedPg> meta = NewMeta();
  struct TCase {
    TQXPhysEscapeFunction Func;
    const char16_t* Name;
    TQXStringArray Args;
  } cases[] = {{efLIMIT, u"LIMIT", {u"1"}},
               {efNONE, u"NONE", {}},
               {efLOCATE, u"LOCATE", {u"'b'", u"s", u"2"}},
               {efPOSITION, u"POSITION", {u"'b'", u"s", u"2"}}};
  for (const TCase& c : cases) {
    EXPECT_EQ(meta->Function(c.Func, c.Name, c.Args), u"error 327") << Utf8Encode(c.Name);
  }
  // The same function with two arguments works, so the refusal above depends on the third one. The
  // operands swap places: LOCATE takes the text sought first, STRPOS takes it second.
  EXPECT_EQ(meta->Function(efLOCATE, u"LOCATE", {u"'b'", u"s"}), u"STRPOS(s,'b')");
}

// ---------------------------------------------------------------------------------------------
// Command kinds

TEST(PgMetadata, CommandKinds) {
  TDialectRender render = Render();
  // A data change with RETURNING is classed with the selects that lock, since it both changes rows
  // and sends some back; a caller relying on the kind can then fetch from it. The pairs with and
  // without RETURNING show that nothing else in the statement causes this. Among the SET
  // statements the search path has its own kind, in either letter case and with TO or an equals
  // sign.
  struct TCase {
    const char16_t* Text;
    TQXPhysCommandKind Kind;
  } cases[] = {
      {u"FETCH 10 FROM c", skSelect},
      {u"SHOW search_path", skSelect},
      {u"EXPLAIN SELECT 1", skSelect},
      {u"SET search_path TO s", skSetSchema},
      {u"set Search_Path = s", skSetSchema},
      {u"SET datestyle TO ISO", skSet},
      {u"START TRANSACTION", skStartTransaction},
      {u"BEGIN", skStartTransaction},
      {u"END", skCommit},
      {u"ABORT", skRollback},
      {u"DO $$BEGIN END$$", skExecute},
      {u"INSERT INTO t VALUES (1) RETURNING id", skSelectForLock},
      {u"UPDATE t SET a = 1 RETURNING a", skSelectForLock},
      {u"DELETE FROM t RETURNING *", skSelectForLock},
      {u"INSERT INTO t VALUES (1)", skInsert},
      {u"UPDATE t SET a = 1", skUpdate},
      {u"DELETE FROM t", skDelete},
      {u"SELECT 1", skSelect},
      {u"COMMIT", skCommit},
  };
  for (const TCase& c : cases) {
    // Rendering has to come before the next check, because the kind is read from the preprocessor
    // after it has gone through the text. Ruling out an error first makes sure that the kind
    // belongs to this statement.
    EXPECT_NE(render(c.Text).substr(0, 5), u"error") << Utf8Encode(c.Text);
    EXPECT_EQ(render.Prep.GetSQLCommandKind(), c.Kind) << Utf8Encode(c.Text);
  }

  // Asked word by word: SET and START wait for the second word; RETURNING counts only as the
  // word the preprocessor adds right after the first one, without INTO.
  IPtr<TExposedPg> meta = NewMeta();
  // The words are given as one string with commas between them, in the order the preprocessor
  // would meet them. A result of skNotResolved asks for one more word: SET alone may still turn
  // into a schema change, and SET,X settles it as an ordinary setting.
  struct TWords {
    const char16_t* Words;
    TQXPhysCommandKind Kind;
  } words[] = {
      {u"SET", skNotResolved},          {u"SET,SEARCH_PATH", skSetSchema},      {u"SET,X", skSet},
      {u"START", skNotResolved},        {u"START,TRANSACTION", skStartTransaction},
      {u"INSERT", skInsert},            {u"INSERT,RETURNING", skSelectForLock}, {u"INSERT,RETURNING,INTO", skInsert},
      {u"MERGE,RETURNING", skSelectForLock}, {u"SELECT,RETURNING", skSelect},
  };
  for (const TWords& w : words) EXPECT_EQ(KindOfWords(*meta, w.Words), w.Kind) << Utf8Encode(w.Words);
}

// ---------------------------------------------------------------------------------------------
// Command generator

// The generator with the command kind a preceding step (the parameter lookup) leaves.
struct TPgTestGenerator : TQXPhysPgCommandGenerator {
  using TQXPhysPgCommandGenerator::TQXPhysPgCommandGenerator;
  // Opens the inherited kind to the stored procedure test, which has to start from a chosen value
  // in order to see whether the generator refines it or leaves it.
  void SetKind(TQXPhysCommandKind AKind) { FCommandKind = AKind; }
};

using TPgGen = TDialectGen<TPgTestGenerator>;

TPgGen::TMakeDialect Dialect(int64_t AVersion = C15) { return PgDialect(AVersion); }

// The cases take the generator by its interface, so they call the methods the way a user of the
// interface does.
TEST(PgCommandGenerator, SavepointsCallsPingAndSequences) {
  using TIntfFunc = std::function<String(IQXPhysCommandGenerator&)>;
  // The name of a sequence travels inside a string literal, so a quote in it is doubled and the
  // rest of the text stays data. An empty column alias leaves out the AS part, and with both flags
  // false the bare CURRVAL expression comes back without a SELECT around it.
  struct TCase {
    const char* Name;
    TIntfFunc Generate;
    const char16_t* Expected;
    TQXPhysCommandKind Kind;
  } cases[] = {
      {"savepoint", [](auto& G) { return G.GenerateSavepoint(u"sp1"); }, u"SAVEPOINT sp1", skOther},
      {"rollback to", [](auto& G) { return G.GenerateRollbackToSavepoint(u"sp1"); }, u"ROLLBACK TO SAVEPOINT sp1",
       skOther},
      {"release", [](auto& G) { return G.GenerateCommitSavepoint(u"sp1"); }, u"RELEASE SAVEPOINT sp1", skOther},
      {"call", [](auto& G) { return G.GenerateCall(u"f(1)"); }, u"SELECT NULL FROM f(1)", skExecute},
      {"ping", [](auto& G) { return G.GeneratePing(); }, u"SELECT 1", skSelect},
      {"next value", [](auto& G) { return G.GenerateReadGenerator(u"s.seq", u"ID", true, true); },
       u"SELECT NEXTVAL('s.seq') AS ID", skSelect},
      {"current value", [](auto& G) { return G.GenerateReadGenerator(u"seq", u"", false, false); },
       u"CURRVAL('seq')", skSelect},
      {"a quote stays in the literal",
       [](auto& G) { return G.GenerateReadGenerator(u"a'); DROP TABLE t; --", u"", true, true); },
       u"SELECT NEXTVAL('a''); DROP TABLE t; --')", skSelect},
      {"identity is not PostgreSQL's", [](auto& G) { return G.GenerateReadGenerator(u"", u"V", false, false); },
       u"CURRVAL('') AS V", skSelect},
  };
  // All the cases share this generator, so each call has to record its own command kind; one that
  // did not would show the kind of the case before.
  TPgGen gen(Dialect());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IQXPhysCommandGenerator& g = *gen.Gen;
    // The wrapper is there to turn a raised error into text. Its own argument is ignored in favour
    // of g, so that the kind read next comes from the very object that generated the text.
    EXPECT_EQ(gen([&](auto&) { return c.Generate(g); }), c.Expected);
    EXPECT_EQ(g.GetCommandKind(), c.Kind);
  }
}

TEST(PgCommandGenerator, RowWindow) {
  // With a skip, a missing row limit shows up as skip + rows = 2147483647, so 20 and 2147483627
  // give LIMIT ALL, while one row less is a real limit. Without a skip no such sum is formed and
  // 2147483647 is printed as it is. A negative row count with nothing to skip adds no clause, yet
  // zero rows still gives LIMIT 0. Adding the two values of the last row in 32 bits would wrap to
  // -2.
  struct TCase {
    int Skip, Rows;
    const char16_t* Expected;
  } cases[] = {
      {20, 10, u"q LIMIT 10 OFFSET 20"},
      {20, 2147483627, u"q LIMIT ALL OFFSET 20"},  // no row limit
      {20, 2147483626, u"q LIMIT 2147483626 OFFSET 20"},
      {0, 0, u"q LIMIT 0"},
      {0, 5, u"q LIMIT 5"},
      {0, -1, u"q"},
      {-2, -1, u"q"},
      {0, 2147483647, u"q LIMIT 2147483647"},
      {2147483647, 2147483647, u"q LIMIT 2147483647 OFFSET 2147483647"},  // the sum does not wrap
  };
  TPgGen gen(Dialect());
  for (const TCase& c : cases)
    EXPECT_EQ(gen.Gen->GetLimitSelect(u"q", c.Skip, c.Rows), c.Expected) << c.Skip << " " << c.Rows;
  // Through the base, which resolves "no limit" and one more row.
  EXPECT_EQ(gen.NewGen()->GenerateLimitSelect(u"SELECT 1", 20, -1, false), u"SELECT 1 LIMIT ALL OFFSET 20");
  // The last argument asks for one row beyond the limit, so 2 + 1 = 3 rows are requested.
  EXPECT_EQ(gen.NewGen()->GenerateLimitSelect(u"SELECT 1", 0, 2, true), u"SELECT 1 LIMIT 3");
  // This option stays on the shared generator, so it is set after the checks that expect
  // everything on one line.
  gen.Gen->SetGenOptions({TQXPhysCommandGeneratorOption::goBeautify});
  EXPECT_EQ(gen.Gen->GetLimitSelect(u"q", 1, 2), u"q\r\nLIMIT 2 OFFSET 1");
}

// A parameter of the call: name, type, data type and position.
struct TProcParam {
  const char16_t* Name;
  TParamType Type;
  TFieldType DataType = TFieldType::ftInteger;
  // Matters when binding by number; by name the order of the list decides and zero will do.
  int Position = 0;
};

TEST(PgCommandGenerator, StoredProcCalls) {
  using enum TParamType;
  using enum TQXParamBindMode;
  const TFieldType cursor = TFieldType::ftCursor;
  // A function is called by SELECT and receives no outputs, so the markers count the inputs: A, B
  // and an output C give $1 and $2. The output turns SELECT NULL into SELECT *, because its value
  // comes back as a column. A procedure is called by CALL, which expects an argument for the
  // output as well, and NULL fills that place. Names with := appear from 9.0 on; 8.4 gets plain
  // positions.
  struct TCase {
    const char* Name;
    int64_t Version;
    TQXParamBindMode Bind;
    std::vector<TProcParam> Params;
    // The kind set before the call. The general skStoredProc is narrowed to a kind with or without
    // cursors where the parameters decide it; one already narrowed is kept, even if a cursor
    // parameter is present.
    TQXPhysCommandKind Before;
    const char16_t* Expected;
    TQXPhysCommandKind After;
    // The execute kind asks for a procedure's CALL.
    TQXPhysCommandKind Usage = skStoredProc;
  } cases[] = {
      {"by name on 9.0 with an output", C90, pbByName, {{u"A", ptInput}, {u"B", ptInput}, {u"C", ptOutput}},
       skStoredProc, u"SELECT * FROM \"p\"(A := $1, B := $2)", skStoredProc},
      {"by name on 8.4", C84, pbByName, {{u"A", ptInput}, {u"B", ptInput}, {u"C", ptOutput}}, skStoredProc,
       u"SELECT * FROM \"p\"($1, $2)", skStoredProc},
      {"only inputs", C84, pbByName, {{u"A", ptInput}, {u"B", ptUnknown}}, skStoredProc,
       u"SELECT NULL FROM \"p\"($1, $2)",
       skStoredProcNoCrs},
      {"only inputs on 9.0", C90, pbByName, {{u"A", ptInput}, {u"B", ptInputOutput}}, skStoredProc,
       u"SELECT NULL FROM \"p\"(A := $1, B := $2)", skStoredProcNoCrs},
      {"no parameters", C15, pbByName, {}, skStoredProc, u"SELECT NULL FROM \"p\"()", skStoredProcNoCrs},
      {"a result and a cursor", C15, pbByName, {{u"R", ptResult, cursor}, {u"A", ptInput}}, skStoredProc,
       u"SELECT * FROM \"p\"(A := $1)", skStoredProcWithCrs},
      {"a cursor output", C15, pbByName, {{u"A", ptInput}, {u"C", ptOutput, cursor}}, skStoredProc,
       u"SELECT * FROM \"p\"(A := $1)", skStoredProcWithCrs},
      {"a cursor, kind already chosen", C15, pbByName, {{u"C", ptOutput, cursor}}, skStoredProcNoCrs,
       u"SELECT * FROM \"p\"()", skStoredProcNoCrs},
      // By number: in the order of the positions, never named.
      {"by number", C15, pbByNumber,
       {{u"B", ptInput, TFieldType::ftInteger, 2}, {u"R", ptOutput, TFieldType::ftInteger, 3},
        {u"A", ptInput, TFieldType::ftString, 1}},
       skStoredProc, u"SELECT * FROM \"p\"($1, $2)", skStoredProc},
      {"by number, inputs only", C90, pbByNumber,
       {{u"B", ptInput, TFieldType::ftInteger, 2}, {u"A", ptInput, TFieldType::ftInteger, 1}}, skStoredProc,
       u"SELECT NULL FROM \"p\"($1, $2)", skStoredProcNoCrs},
      {"a procedure with an input-output and an output argument", C15, pbByName,
       {{u"A", ptInput}, {u"B", ptInputOutput}, {u"C", ptOutput}}, skStoredProc,
       u"CALL \"p\"(A := $1, B := $2, C := NULL)", skStoredProcNoCrs, skExecute},
      {"a procedure by number with a cursor", C15, pbByNumber,
       {{u"A", ptInput, TFieldType::ftInteger, 1}, {u"C", ptInputOutput, cursor, 2}}, skStoredProc,
       u"CALL \"p\"($1, $2)", skStoredProcWithCrs, skExecute},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new generator for each case, since the server version decides between named and positional
    // arguments.
    TPgGen gen(Dialect(c.Version));
    TQXParams params;
    params.SetBindMode(c.Bind);
    for (const TProcParam& p : c.Params) {
      TQXParam* param = params.Add(p.Name, p.DataType, -1, p.Type);
      // Add has no argument for the position, so it is set afterwards. In the first case by
      // number, B comes first in the list but has position 2, and the call must still send A as
      // $1.
      param->SetPosition(p.Position);
    }
    gen.Gen->SetParams(&params);
    // The kind goes in after the parameters and right before the call, so it is what the generator
    // finds when it decides whether to narrow it.
    gen.Gen->SetKind(c.Before);
    EXPECT_EQ(gen.Gen->GenerateStoredProcCall(String(), String(), String(), u"p", c.Usage), c.Expected);
    EXPECT_EQ(gen.Gen->GetCommandKind(), c.After);
  }
  // The routine's name is encoded with its schema, normalised and quoted.
  TPgGen gen(Dialect());
  TQXParams params;
  gen.Gen->SetParams(&params);
  // An unquoted schema is folded to lower case before it is quoted, and a schema that arrives in
  // quotes keeps its capitals. Quoting Sales without folding it would name a different schema on
  // the server.
  EXPECT_EQ(gen.Gen->GenerateStoredProcCall(String(), u"Sales", String(), u"my proc", skStoredProc),
            u"SELECT NULL FROM \"sales\".\"my proc\"()");
  EXPECT_EQ(gen.Gen->GenerateStoredProcCall(String(), u"\"Sales\"", String(), u"p", skStoredProc),
            u"SELECT NULL FROM \"Sales\".\"p\"()");
  // A name no quoting can hold is refused.
  EXPECT_EQ(gen([](auto& G) { return G.GenerateStoredProcCall(String(), String(), String(), u"p\"q", skStoredProc); }),
            u"error 331");
}

using TPosting = TPgPosting<TPgTestGenerator>;

TEST(PgCommandGenerator, PostingHooks) {
  // The update cases also fix the order of the parameters: new values for SET are numbered first,
  // then the values for WHERE. In the second case city is $1 as the new value and $5 as the
  // condition.
  struct TCase {
    const char* Name;
    std::function<String(TPosting&)> Generate;
    const char16_t* Expected;
    TQXPhysCommandKind Kind;
  } cases[] = {
      // A string value of a typed column is cast to the type; ADDR is built by ROW.
      {"insert",
       [](TPosting& T) {
         T.NewOrder();
         return T.Gen.Gen->GenerateInsert();
       },
       u"INSERT INTO orders (id, name, qty, addr) VALUES ($1, $2::MOOD, $3, ROW($4))", skInsert},
      // In a WHERE clause and a RETURNING list a composite's field is (column).field, in SET
      // column.field.
      {"update with where all",
       [](TPosting& T) {
         T.Update()->SetUpdateMode(TUpdateMode::upWhereAll);
         // The last argument makes the edit reach into the nested address row, where column 0 is
         // the city. The edits of the quantity further down leave it out and count columns of the
         // order itself.
         T.Edit(0, Variant(u"Rome"), true);
         return T.Gen.Gen->GenerateUpdate();
       },
       u"UPDATE orders SET addr.city = $1 WHERE id = $2 AND name = $3::MOOD AND qty = $4 AND (addr).city = $5",
       skUpdate},
      {"inline refresh by RETURNING",
       [](TPosting& T) {
         T.Update()->SetRefreshMode(TQXRefreshMode::rmAll);
         T.Edit(2, Variant(7));
         return T.Gen.Gen->GenerateUpdate();
       },
       u"UPDATE orders SET qty = $1 WHERE id = $2 RETURNING id, name, qty, (addr).city", skSelectForLock},
      {"pessimistic lock",
       [](TPosting& T) {
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         T.Update()->SetLockWait(true);
         T.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
         return T.Gen.Gen->GenerateLock();
       },
       u"SELECT A.id, A.name, A.qty, A.addr FROM orders A WHERE A.id = $1 FOR UPDATE", skSelectForLock},
      {"pessimistic lock without waiting",
       [](TPosting& T) {
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         T.Update()->SetLockWait(false);
         T.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
         return T.Gen.Gen->GenerateLock();
       },
       u"SELECT A.id, A.name, A.qty, A.addr FROM orders A WHERE A.id = $1 FOR UPDATE NOWAIT", skSelectForLock},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh fixture for each case, because Generate edits the row and changes the update
    // options, and both would leak into the next statement.
    TPosting t;
    EXPECT_EQ(t.Gen([&](auto&) { return c.Generate(t); }), c.Expected);
    EXPECT_EQ(t.Gen.Gen->GetCommandKind(), c.Kind);
  }

  // Before 8.2 there is no RETURNING: the refresh is a statement of its own.
  {
    // One below 802000000, the version from which the dialect reports inline refresh. The options
    // and the edit match the RETURNING case above, so the version alone makes the difference, and
    // the kind stays a plain update because no rows come back.
    TPosting old(801999999);
    old.Update()->SetRefreshMode(TQXRefreshMode::rmAll);
    old.Edit(2, Variant(7));
    EXPECT_EQ(old.Gen.Gen->GenerateUpdate(), u"UPDATE orders SET qty = $1 WHERE id = $2");
    EXPECT_EQ(old.Gen.Gen->GetCommandKind(), skUpdate);
  }
  // Hooks asked directly: non-string columns and columns without a type name stay uncast.
  TPosting t;
  TQXDatSColumnList* cols = t.Orders->GetColumns();
  EXPECT_EQ(t.Gen.Gen->GetCastColumn(u"$1", cols->ColumnByName(u"NAME")), u"$1::MOOD");
  EXPECT_EQ(t.Gen.Gen->GetCastColumn(u"$1", cols->ColumnByName(u"QTY")), u"$1");
  // Clears the type name on the very column that was cast two checks earlier, so those checks have
  // to run before this line.
  cols->ColumnByName(u"NAME")->SetSourceDataTypeName(String());
  EXPECT_EQ(t.Gen.Gen->GetCastColumn(u"$1", cols->ColumnByName(u"NAME")), u"$1");
  EXPECT_EQ(t.Gen.Gen->GetRowConstructor(u"$1, $2", cols->ColumnByName(u"ADDR")), u"ROW($1, $2)");
  EXPECT_EQ(t.Gen.Gen->GetSubColumn(u"addr", u"city"), u"addr.city");
}

// ---------------------------------------------------------------------------------------------
// Catalog queries

// The parameters a catalog query added: "name size" each, ";" between.
String ParamList(const TQXParams& AParams) {
  // Sizes are listed with the names, so a parameter added without its size is noticed as well: a
  // held one and a wildcard read "HELD 0;WIL 70".
  String result;
  for (int i = 0; i < AParams.GetCount(); ++i)
    result += (i ? u";" : u"") + AParams.GetItems(i)->GetName() + u" " + IntToStr(AParams.GetItems(i)->GetSize());
  return result;
}

// Defaults let a table row stop at the last argument it needs. The values are positional, so a
// wildcard alone still needs three empty strings before it. The catalog and the closing zero are
// the same for every call and are filled in by MetaText.
struct TMetaCall {
  TQXPhysMetaInfoKind Kind;
  const char16_t* Schema = u"";
  const char16_t* Base = u"";
  const char16_t* Object = u"";
  const char16_t* Wildcard = u"";
  TQXPhysObjectScopes Scopes{};
  TQXPhysTableKinds Kinds{};
};

String MetaText(TPgGen& AGen, const TMetaCall& ACall, TQXParams& AParams) {
  // The list stays attached after the return, so a direct call on the same generator would go on
  // using it. Going through this helper replaces it each time.
  AGen.Gen->SetParams(&AParams);
  return AGen([&](auto& G) {
    return G.GenerateSelectMetaInfo(ACall.Kind, u"cat", ACall.Schema, ACall.Base, ACall.Object, ACall.Wildcard,
                                    ACall.Scopes, ACall.Kinds, 0);
  });
}

// An object counts as a system object by its schema or by a name that begins with pg_. The select
// list spells the same test with SUBSTR in capitals, so this constant fits the WHERE part and the
// golden text writes the other one out.
const String CSystem =
    u"(N.NSPNAME = 'information_schema') OR (N.NSPNAME = 'pg_catalog') OR (substr(C.RELNAME, 1, 3) = 'pg_')";

// Whole texts of two kinds, as they reach the server.
TEST(PgCommandGenerator, CatalogGoldenTexts) {
  using enum TQXPhysTableKind;
  using enum TQXPhysObjectScope;
  TPgGen gen(Dialect());
  TQXParams params;
  // Temporary tables are recognised by their schema, not by RELKIND, so that test comes first in
  // the CASE; otherwise such a table would be reported as an ordinary one. As they are not asked
  // for here, the last condition also keeps them out.
  EXPECT_EQ(MetaText(gen, {mkTables, u"", u"", u"", u"T%", {osMy}, {tkTable, tkView}}, params),
            u"SELECT NULL::INTEGER AS RECNO, CURRENT_DATABASE() AS CATALOG_NAME, N.NSPNAME AS SCHEMA_NAME, "
            u"C.RELNAME AS TABLE_NAME, CASE WHEN N.OID = pg_my_temp_schema() THEN 3 WHEN C.RELKIND = 'r' THEN 1 "
            u"WHEN C.RELKIND = 'v' THEN 2 ELSE 0 END::INTEGER AS TABLE_TYPE, CASE WHEN (N.NSPNAME = "
            u"'information_schema') OR (N.NSPNAME = 'pg_catalog') OR (SUBSTR(C.RELNAME, 1, 3) = 'pg_') THEN 2 "
            u"WHEN A.ROLNAME = USER THEN 0 ELSE 1 END::SMALLINT AS TABLE_SCOPE FROM PG_CATALOG.PG_CLASS C INNER "
            u"JOIN PG_CATALOG.PG_NAMESPACE N ON N.OID = C.RELNAMESPACE INNER JOIN PG_CATALOG.PG_ROLES A ON "
            u"C.RELOWNER = A.OID WHERE C.RELKIND IN ('r','v') AND C.RELNAME LIKE $1 AND ((A.ROLNAME = USER) AND "
            u"NOT (" + CSystem + u")) AND N.OID <> pg_my_temp_schema() ORDER BY 3, 4");
  EXPECT_EQ(ParamList(params), u"WIL 70");

  // The first query left its wildcard parameter in the list. Without clearing it, the check for an
  // empty list after the second query would fail.
  params.Clear();
  // ATTRS is a sum with one term for each test. A nullable column with an ordinary default gives 2
  // + 0 + 0 + 128 = 130, and a NOT NULL column filled by NEXTVAL gives 0 + 0 + 0 + 32 = 32. The
  // NEXTVAL test stands before the general one for defaults, since such a column would satisfy
  // both.
  EXPECT_EQ(MetaText(gen, {mkResultSetFields, u"", u"", u"16384, 16390"}, params),
            u"SELECT NULL::INTEGER AS RECNO, '16384, 16390'::VARCHAR(1024) AS RESULTSET_KEY, A.ATTRELID, A.ATTNUM, "
            u"A.ATTNAME, (CASE WHEN A.ATTNOTNULL THEN 0 ELSE 2 END + CASE WHEN A.ATTNUM > 0 THEN 0 ELSE 16 END + "
            u"CASE WHEN UPPER(A.ATTNAME) = 'OID' AND A.ATTNUM < 0 THEN 64 ELSE 0 END + CASE WHEN "
            u"UPPER(SUBSTR(PG_CATALOG.PG_GET_EXPR(D.ADBIN, D.ADRELID), 1, 8)) = 'NEXTVAL(' THEN 32 WHEN D.ADBIN "
            u"IS NOT NULL THEN 128 ELSE 0 END)::INTEGER AS ATTRS, I.INDISPRIMARY, T.TYPNAME, N.NSPNAME, C.RELNAME "
            u"FROM PG_CATALOG.PG_ATTRIBUTE A INNER JOIN PG_CATALOG.PG_CLASS C ON C.OID = A.ATTRELID INNER JOIN "
            u"PG_CATALOG.PG_NAMESPACE N ON N.OID = C.RELNAMESPACE INNER JOIN PG_CATALOG.PG_TYPE T ON T.OID = "
            u"A.ATTTYPID LEFT JOIN PG_CATALOG.PG_INDEX I ON (I.INDRELID = A.ATTRELID) AND (A.ATTNUM = "
            u"ANY(I.INDKEY)) AND I.INDISPRIMARY LEFT JOIN PG_CATALOG.PG_ATTRDEF D ON (D.ADNUM = A.ATTNUM) AND "
            u"(D.ADRELID = A.ATTRELID) WHERE A.ATTRELID IN (16384, 16390) AND (A.ATTNUM > 0)");
  EXPECT_EQ(ParamList(params), u"");
}

// Per kind, scopes, kinds and wildcard: the conditions and tail after the select part, and the
// parameters the $n numbers stand for, after those the list already held.
TEST(PgCommandGenerator, CatalogConditionsAndParameters) {
  using enum TQXPhysTableKind;
  using enum TQXPhysObjectScope;
  const String my = u"(A.ROLNAME = USER) AND NOT (" + CSystem + u")";
  const String other = u"(A.ROLNAME <> USER) AND NOT (" + CSystem + u")";
  // Functions live in another catalog table with its own name column, so the shared condition is
  // rewritten for them.
  const String procSystem = StringReplace(CSystem, u"C.RELNAME", u"P.PRONAME", {TReplaceFlag::rfReplaceAll});
  // Conditions vanish when they would not restrict anything: all three scopes leave no scope test,
  // and tables together with temporary tables leave no test of the temporary schema. PostgreSQL
  // has no synonyms, so asking for them gives 0 = 1, a valid query without rows. An empty schema
  // means the current one. Primary key queries select by INDISPRIMARY and add no parameter for the
  // index name.
  struct TCase {
    const char* Name;
    TMetaCall Call;
    String Tail;
    const char16_t* Params;
  } cases[] = {
      {"schemas", {mkSchemas}, u" ORDER BY 3", u"HELD 0"},
      {"schemas by wildcard", {mkSchemas, u"", u"", u"", u"p%"}, u" WHERE NSPNAME LIKE $2 ORDER BY 3",
       u"HELD 0;WIL 70"},
      {"tables of every scope, tables and temporary ones", {mkTables, u"", u"", u"", u"", {osMy, osOther, osSystem},
       {tkTable, tkTempTable}}, u" WHERE C.RELKIND IN ('r') ORDER BY 3, 4", u"HELD 0"},
      {"temporary tables only", {mkTables, u"", u"", u"", u"", {}, {tkTempTable}},
       u" WHERE C.RELKIND IN ('r') AND N.OID = pg_my_temp_schema() ORDER BY 3, 4", u"HELD 0"},
      {"views", {mkTables, u"", u"", u"", u"", {}, {tkView}},
       u" WHERE C.RELKIND IN ('v') AND N.OID <> pg_my_temp_schema() ORDER BY 3, 4", u"HELD 0"},
      {"synonyms only", {mkTables, u"", u"", u"", u"", {}, {tkSynonym}},
       u" WHERE 0 = 1 AND N.OID <> pg_my_temp_schema() ORDER BY 3, 4", u"HELD 0"},
      {"other and system tables", {mkTables, u"", u"", u"", u"x%", {osOther, osSystem}, {tkTable}},
       u" WHERE C.RELKIND IN ('r') AND C.RELNAME LIKE $2 AND (" + other + u" OR " + CSystem +
           u") AND N.OID <> pg_my_temp_schema() ORDER BY 3, 4",
       u"HELD 0;WIL 70"},
      {"table fields", {mkTableFields, u"", u"", u"orders"},
       u" WHERE A.ATTNUM > 0 AND NOT A.ATTISDROPPED AND N.NSPNAME = CURRENT_SCHEMA() AND C.RELNAME = $2 ORDER BY 6",
       u"HELD 0;OBJ 70"},
      {"table fields by wildcard", {mkTableFields, u"s", u"", u"orders", u"n%"},
       u" WHERE A.ATTNUM > 0 AND NOT A.ATTISDROPPED AND N.NSPNAME = 's' AND C.RELNAME = $2 AND A.ATTNAME LIKE $3 "
       u"ORDER BY 6",
       u"HELD 0;OBJ 70;WIL 70"},
      {"indexes", {mkIndexes, u"s", u"", u"orders", u"i%"},
       u" WHERE N.NSPNAME = 's' AND TC.RELNAME = $2 AND IC.RELNAME LIKE $3 ORDER BY 7 DESC, 5 ASC",
       u"HELD 0;OBJ 70;WIL 70"},
      {"primary key", {mkPrimaryKey, u"", u"", u"orders"},
       u" WHERE N.NSPNAME = CURRENT_SCHEMA() AND TC.RELNAME = $2 AND I.INDISPRIMARY ORDER BY 7 DESC, 5 ASC",
       u"HELD 0;OBJ 70"},
      {"index fields", {mkIndexFields, u"", u"orders", u"ix", u"c%"},
       u" WHERE N.NSPNAME = CURRENT_SCHEMA() AND TC.RELNAME = $2 AND IC.RELNAME = $3 AND A.ATTNAME LIKE $4 "
       u"ORDER BY POSITION('~' || A.ATTNUM::TEXT || '~' IN '~' || ARRAY_TO_STRING(I.INDKEY, '~') || '~')",
       u"HELD 0;BAS 70;OBJ 70;WIL 70"},
      {"primary key fields", {mkPrimaryKeyFields, u"", u"orders", u"pk"},
       u" WHERE N.NSPNAME = CURRENT_SCHEMA() AND TC.RELNAME = $2 AND I.INDISPRIMARY ORDER BY POSITION('~' || "
       u"A.ATTNUM::TEXT || '~' IN '~' || ARRAY_TO_STRING(I.INDKEY, '~') || '~')",
       u"HELD 0;BAS 70"},
      {"foreign keys", {mkForeignKeys, u"s", u"", u"orders", u"f%"},
       u" WHERE C.CONTYPE = 'f' AND N.NSPNAME = 's' AND TC.RELNAME = $2 AND C.CONNAME LIKE $3 ORDER BY 3, 5",
       u"HELD 0;OBJ 70;WIL 70"},
      {"my procedures", {mkProcs, u"", u"", u"", u"f%", {osMy}},
       u" WHERE P.PRONAME LIKE $2 AND ((A.ROLNAME = USER) AND NOT (" + procSystem + u")) ORDER BY 3, 5, P.OID",
       u"HELD 0;WIL 70"},
      {"system procedures", {mkProcs, u"", u"", u"", u"", {osSystem}}, u" WHERE (" + procSystem + u") ORDER BY 3, 5, P.OID",
       u"HELD 0"},
      {"procedure arguments", {mkProcArgs, u"s", u"", u"f"},
       u" WHERE N.NSPNAME = 's' AND P.PRONAME = $1 ORDER BY P.OID OFFSET $2 LIMIT 1", u"HELD 0"},
      {"generators", {mkGenerators, u"", u"", u"", u"s%", {osMy}},
       u" WHERE C.RELKIND = 'S' AND C.RELNAME LIKE $2 AND (" + my + u") ORDER BY 3, 4", u"HELD 0;WIL 70"},
      {"result-set fields of one table", {mkResultSetFields, u"", u"", u"16384"},
       u" WHERE A.ATTRELID IN (16384) AND (A.ATTNUM > 0)", u"HELD 0"},
  };
  // Index fields are sorted by where the column number occurs in the index key. Key columns 11 and
  // 1 give '~11~1~', where '~11~' is found at 1 and '~1~' at 4. Without the tildes, 1 would be
  // found inside 11 and the order would be lost.
  TPgGen gen(Dialect());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TQXParams params;
    // Stands for a parameter the caller added earlier. The first one a query adds is then $2,
    // which shows that numbering goes by the place in the list.
    params.Add(u"HELD", TFieldType::ftString, 0);
    const String text = MetaText(gen, c.Call, params);
    const size_t where = text.find(u" WHERE ");
    const size_t order = text.rfind(u" ORDER BY ");
    // The select part is cut off at the first WHERE. A query without one, such as all schemas, is
    // cut at its last ORDER BY instead. The whole text goes into the message because the tail
    // alone would not show where the cut fell.
    EXPECT_EQ(text.substr(where != String::npos ? where : order), c.Tail) << Utf8Encode(text);
    EXPECT_EQ(ParamList(params), c.Params);
    EXPECT_EQ(gen.Gen->GetCommandKind(), skSelect);
  }
  // Without a parameter list the markers still count from 1.
  gen.Gen->SetParams(nullptr);
  const String text = gen.Gen->GenerateSelectMetaInfo(mkIndexFields, u"", u"", u"t", u"i", u"c%", {}, {}, 0);
  EXPECT_NE(text.find(u"TC.RELNAME = $1 AND IC.RELNAME = $2 AND A.ATTNAME LIKE $3"), String::npos)
      << Utf8Encode(text);
  // Kinds without a query.
  for (TQXPhysMetaInfoKind kind : {mkNone, mkCatalogs, mkForeignKeyFields, mkPackages}) {
    TQXParams params;
    EXPECT_EQ(MetaText(gen, {kind, u"s", u"t", u"o", u"w%"}, params), u"") << int(kind);
    // The generator last recorded skSelect for a real query, so skUnknown shows that a kind
    // without a query resets the value and does not leave the old one.
    EXPECT_EQ(gen.Gen->GetCommandKind(), skUnknown);
  }
}

TEST(PgCommandGenerator, CatalogValuesStayInLiteralsAndKeysAreOids) {
  TPgGen gen(Dialect());
  // A schema is a literal with its quotes doubled; names and wildcards are parameters.
  TQXParams params;
  // The schema and the table name both contain a quote, but they take different routes: the schema
  // is written into the text, the table name travels as a parameter.
  const String text = MetaText(gen, {mkTableFields, u"x'); DROP TABLE t; --", u"", u"a'b", u"'%"}, params);
  EXPECT_NE(text.find(u"N.NSPNAME = 'x''); DROP TABLE t; --' AND C.RELNAME = $1 AND A.ATTNAME LIKE $2"),
            String::npos)
      << Utf8Encode(text);
  // The table name must not appear in the text at all, not even with its quote doubled.
  EXPECT_EQ(text.find(u"a'b"), String::npos);

  // The key is written into the IN list as it stands, so it has to be a list of digits separated
  // by commas. One blank after a comma is accepted and kept. An empty key, an empty item, a sign,
  // a hexadecimal prefix or a blank without a comma is refused as a whole; no valid part of it is
  // used.
  struct TCase {
    const char16_t* Key;
    const char16_t* Condition;  // nullptr: error 331
  } cases[] = {
      {u"16384", u"A.ATTRELID IN (16384)"},
      {u"16384,16390", u"A.ATTRELID IN (16384,16390)"},
      {u"16384, 16390, 7", u"A.ATTRELID IN (16384, 16390, 7)"},
      {u"", nullptr},
      {u"1,", nullptr},
      {u",1", nullptr},
      {u"1,,2", nullptr},
      {u"-1", nullptr},
      {u"1) OR (1=1", nullptr},
      {u"1, 2); DROP TABLE t; --", nullptr},
      {u"0x10", nullptr},
      {u"1 2", nullptr},
  };
  for (const TCase& c : cases) {
    TQXParams p;
    const String got = MetaText(gen, {mkResultSetFields, u"", u"", c.Key}, p);
    if (c.Condition)
      EXPECT_NE(got.find(String(u" WHERE ") + c.Condition + u" AND (A.ATTNUM > 0)"), String::npos)
          << Utf8Encode(c.Key) << ": " << Utf8Encode(got);
    else
      EXPECT_EQ(got, u"error 331") << Utf8Encode(c.Key);
  }
}

// ---------------------------------------------------------------------------------------------
// Result-set fields

TEST(PgMetadata, ResultSetFieldsLayoutAndOrder) {
  TPgGen gen(Dialect());
  // Set before Open, so that it already applies while the connection is being opened.
  TopOptions(gen.Conn)->SetSilentMode(true);
  gen.Conn->Open();
  IPtr<IQXPhysConnectionMetadata> intf;
  gen.Conn->CreateMetadata(intf);
  auto* meta = dynamic_cast<TQXPhysPgMetadata*>(intf.Get());
  // Stops the test here, because the lines below use the pointer and a failed cast would make it
  // null.
  ASSERT_NE(meta, nullptr);

  TQXDatSTable layout;
  meta->DefineMetadataStructure(&layout, mkResultSetFields);
  String names;
  for (int i = 0; i < layout.GetColumns()->GetCount(); ++i)
    names += (i ? u";" : u"") + layout.GetColumns()->GetItemsI(i)->GetName();
  EXPECT_EQ(names, u"RECNO;RESULTSET_KEY;ATTRELID;ATTNUM;ATTNAME;ATTRS;INDISPRIMARY;TYPNAME;NSPNAME;RELNAME");
  auto type = [&](const char16_t* AName) { return layout.GetColumns()->ColumnByName(AName)->GetDataType(); };
  EXPECT_EQ(type(u"ATTRELID"), TQXDataType::dtUInt32);
  EXPECT_EQ(type(u"ATTNUM"), TQXDataType::dtInt16);
  EXPECT_EQ(type(u"ATTRS"), TQXDataType::dtInt32);
  EXPECT_EQ(type(u"INDISPRIMARY"), TQXDataType::dtBoolean);

  // The fetched rows come out by table and column number, whatever order the server sent.
  const String key = u"20, 10";
  // Builds a row as wide as the layout with every value NULL, then fills the key, table, column
  // number and name by index. The indexes follow the column list checked above, so a change of the
  // layout must be carried over here.
  auto row = [&](int ARel, int ANum, const char16_t* AName) {
    TQXVariantArray values(layout.GetColumns()->GetCount(), Variant::Null());
    values[1] = Variant(key);
    values[2] = Variant(ARel);
    values[3] = Variant(ANum);
    values[4] = Variant(AName);
    return values;
  };
  // The rows are stored under the kind and the exact key text, so they must be in place before the
  // call below and use the same string.
  TestDriverScript().MetaRows[{mkResultSetFields, key}] = {row(20, 2, u"d"), row(10, 3, u"c"), row(20, 1, u"a"),
                                                          row(10, 1, u"b")};
  // The caller owns the returned view, hence the unique_ptr.
  std::unique_ptr<TQXDatSView> view(meta->GetResultSetFields(key));
  String order;
  for (int i = 0; i < view->GetRows()->GetCount(); ++i)
    order += VarToStr(view->GetRows()->GetItemsI(i)->GetData(u"ATTNAME"));
  // Sorted by table, then by column number, the rows are (10,1) b, (10,3) c, (20,1) a and (20,2)
  // d. Table 10 comes first although the key names 20 first, so the order of the key plays no
  // part.
  EXPECT_EQ(order, u"bcad");
}

}  // namespace
