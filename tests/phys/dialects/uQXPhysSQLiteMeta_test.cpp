/*
 * Checks the SQL that the SQLite dialect and its command generator write: first the text against a
 * literal, then, in many tests, the rows it gives on a real in-memory SQLite. The metadata object
 * is the common ground: NewMeta builds it for direct calls, TRender puts it behind the
 * preprocessor for escapes and command kinds, and TGen puts it behind a fake connection for the
 * generator. TEngine supplies a small known database, so row ids and counts in the expectations
 * follow from its two starting rows. Tests that render day or month names fix the thread's format
 * settings before rendering.
 */
#include "uQXPhysSQLiteMeta.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "RtlLocale.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysDialect_fixture.h"
#include "uQXPhysSQLiteEngine_fixture.h"
#include "uQXStanParam.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeKind;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;
using enum TQXPhysSQLiteBrand;

// The engine version of the machine's SQLite library in the version encoding.
constexpr int64_t CCurrent = 340010000;

// The one version goes in as both the server's and the client's, so a test that needs the two
// apart has to call the constructor itself. There is no owner (nullptr), hence no connection
// behind the object.
IPtr<TQXPhysSQLiteMetadata> NewMeta(int64_t AVersion = CCurrent, TQXPhysSQLiteBrand ABrand = sbSQLite,
                                    bool AColumnOrigin = true) {
  IPtr<TQXPhysSQLiteMetadata> result(new TQXPhysSQLiteMetadata(nullptr, ABrand, AVersion, AVersion, true,
                                                               AColumnOrigin));
  // Plain new runs just the constructor, so this second step is made by hand, as it is where the
  // tests create TExposedSQLiteMetadata. A dialect made that way has to be initialized before it
  // is asked anything.
  result->Initialize();
  return result;
}

// The preprocessor's escape rendering and command parsing over the SQLite dialect.
struct TRender : TDialectRender {
  // The temporary that NewMeta returns lives until the end of this full expression, so the
  // interface pointer is built from Get() while the object is still held.
  TRender() : TDialectRender(IPtr<IQXPhysConnectionMetadata>(NewMeta().Get())) {}
};

// An in-memory SQLite database with a table, a view, a temporary table and an attached database
// whose name needs quotes.
class TEngine : public TSQLiteEngine {
 public:
  // The name as it is, not as SQL writes it: one quote and one blank. Inside a quoted SQL name the
  // quote is doubled, which is why the statements below spell it with two.
  static constexpr const char16_t* CAttached = u"x\"y z";

  TEngine() {
    // The rows get the ids 1 and 2, and later expectations lean on that: the next insert gets 3.
    // AUTOINCREMENT makes the engine keep the last id in sqlite_sequence, which the sequence tests
    // read and the table listing shows as a table of its own.
    Exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
         u"INSERT INTO t (name) VALUES ('a'), ('b');"
         u"CREATE VIEW v AS SELECT name FROM t;"
         u"CREATE TEMP TABLE tmp (k INT);"
         u"ATTACH DATABASE ':memory:' AS \"x\"\"y z\";"
         u"CREATE TABLE \"x\"\"y z\".other (c1 INT, c2 INT);");
  }
};

// ---------------------------------------------------------------------------------------------
// Construction, brand and capabilities

TEST(SQLiteMetadata, BrandIsReachableThroughTheConnectionMetadataInterface) {
  // Both brands are tried because a getter that answered a fixed sbSQLite would pass with the
  // first one alone.
  for (TQXPhysSQLiteBrand brand : {sbSQLite, sbBDB}) {
    IPtr<IQXPhysConnectionMetadata> meta = MakeIntf<TQXPhysSQLiteMetadata, IQXPhysConnectionMetadata>(
        nullptr, brand, CCurrent, CCurrent, true, true);
    ASSERT_TRUE(meta);
    IPtr<IQXPhysSQLiteConnectionMetadata> sqlite = IPtr<IQXPhysSQLiteConnectionMetadata>::Query(meta);
    ASSERT_TRUE(sqlite);
    EXPECT_EQ(sqlite->GetBrand(), brand);
    // And back: both interfaces are one object.
    EXPECT_EQ(IPtr<IQXPhysConnectionMetadata>::Query(sqlite), meta);
  }
}

TEST(SQLiteMetadata, AsTheOdbcBridgeCreatesIt) {
  // Brand sbSQLite, both flags false, the versions the data source reports.
  IPtr<IQXPhysConnectionMetadata> meta = MakeIntf<TQXPhysSQLiteMetadata, IQXPhysConnectionMetadata>(
      nullptr, sbSQLite, int64_t{306070000}, int64_t{308000000}, false, false);
  EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkSQLite);
  EXPECT_EQ(meta->GetServerVersion(), 306070000);
  EXPECT_EQ(meta->GetClientVersion(), 308000000);
  EXPECT_FALSE(meta->GetIsUnicode());
  EXPECT_FALSE(meta->GetColumnOriginProvided());
  // The switches follow the server version, not the client's.
  EXPECT_FALSE(meta->GetTxSavepoints());
  // The client version 308000000 lies above both 306080000 and 307110000, the server version below
  // both. Had the client's been used, savepoints would be true and this mode aeOnErrorUndoAll.
  EXPECT_EQ(meta->GetArrayExecMode(), TQXPhysArrayExecMode::aeUpToFirstError);
}

TEST(SQLiteMetadata, VersionSwitches) {
  using enum TQXPhysArrayExecMode;
  // The versions sit on both sides of the two limits: 306079999 has no savepoints and 306080000
  // has them, 307109999 stops at the first error and 307110000 undoes all. Version 0, an unknown
  // one, counts as the oldest.
  struct TCase {
    int64_t Version;
    bool Savepoints;
    TQXPhysArrayExecMode ArrayMode;
  } cases[] = {
      {0, false, aeUpToFirstError},           {306079999, false, aeUpToFirstError},
      {306080000, true, aeUpToFirstError},    {307109999, true, aeUpToFirstError},
      {307110000, true, aeOnErrorUndoAll},    {CCurrent, true, aeOnErrorUndoAll},
  };
  for (const TCase& c : cases) {
    // The checks below print no version of their own, so the trace names the row that failed.
    SCOPED_TRACE(c.Version);
    IPtr<TQXPhysSQLiteMetadata> meta = NewMeta(c.Version);
    EXPECT_EQ(meta->GetTxSavepoints(), c.Savepoints);
    EXPECT_EQ(meta->GetArrayExecMode(), c.ArrayMode);
  }
}

TEST(SQLiteMetadata, CapabilitiesThatDifferFromTheBase) {
  IPtr<TQXPhysSQLiteMetadata> meta = NewMeta(CCurrent, sbSQLite, false);
  EXPECT_EQ(meta->GetNamedParamMark(), TQXPhysParamMark::prName);
  EXPECT_EQ(meta->GetPositionedParamMark(), TQXPhysParamMark::prQNumber);
  EXPECT_EQ(meta->GetLimitOptions(), (TQXPhysLimitOptions{TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows}));
  EXPECT_EQ(meta->GetDefValuesSupported(), TQXPhysDefaultValues::dvDefVals);
  EXPECT_EQ(meta->GetEventKinds(), u"Events");
  // The largest signed 32-bit number, which in practice means no limit on the length.
  EXPECT_EQ(meta->GetParamNameMaxLength(), 2147483647);
  EXPECT_TRUE(meta->GetEventSupported() && meta->GetInlineRefresh() && meta->GetAsyncAbortSupported() &&
              meta->GetIdentityInsertSupported() && meta->GetSelectWithoutFrom());
  // The column origin is false here because NewMeta was given false above, not because the dialect
  // lacks it; truncation is refused by the dialect itself.
  EXPECT_FALSE(meta->GetTruncateSupported() || meta->GetColumnOriginProvided());
}

// ---------------------------------------------------------------------------------------------
// Names

TEST(SQLiteMetadata, NamesHaveACatalogAndThreeQuoteLevels) {
  IPtr<TQXPhysSQLiteMetadata> meta = NewMeta();
  // Joins the catalogue, the base object and the object with bars. An empty part still leaves its
  // bar, so db.tab reads as db||tab, with nothing between the bars because no base object was
  // given.
  auto decode = [&](const String& AName, TQXPhysDecodeOptions AOpts) {
    TQXPhysParsedName name;
    meta->DecodeObjName(AName, name, nullptr, AOpts);
    return name.FCatalog + u"|" + name.FBaseObject + u"|" + name.FObject;
  };
  using enum TQXPhysDecodeOption;
  EXPECT_EQ(decode(u"db.tab", {}), u"db||tab");
  // The parts of one name may use different quotes, and a dot inside quotes does not split:
  // [my.tab] stays one object here, as does the back-quoted a.b in the next check, which therefore
  // has no catalogue.
  EXPECT_EQ(decode(u"\"my db\".[my.tab]", {doUnquote}), u"my db||my.tab");
  EXPECT_EQ(decode(u"`a.b`", {doUnquote}), u"||a.b");
  // Quoted names are case-insensitive too: normalising folds them.
  EXPECT_EQ(decode(u"\"Db\".\"Tab\"", {doNormalize}), u"\"DB\"||\"TAB\"");

  // The quote levels are tried in the order double quotes, brackets, back quotes. The third name
  // holds a double quote and a closing bracket, so the first two levels drop out and back quotes
  // are used.
  const TTextCase quoted[] = {
      {u"my tab", u"\"my tab\""},
      {u"a\"b", u"[a\"b]"},        // the first level whose quotes the name does not hold
      {u"a\"]b", u"`a\"]b`"},
      {u"[x]", u"[x]"},            // already quoted
  };
  for (const TTextCase& c : quoted) EXPECT_EQ(meta->QuoteObjName(c.Input), c.Expected) << Utf8Encode(c.Input);
}

// Names as the library writes them into SQL, run on the engine: each must reach its own table,
// never its twin (the engine folds the case of ASCII letters only, so "café" and "CAFÉ" are two
// tables), whether the name comes as SQL writes it (normalised) or raw from the catalogue.
TEST(SQLiteMetadata, NormalisedAndRawNamesReachTheirOwnTable) {
  IPtr<TQXPhysSQLiteMetadata> meta = NewMeta();
  TEngine engine;
  // Chosen so that a wrong step lands on a neighbour: unquoting the raw name [n] would reach n,
  // unquoting \"m\" would reach m, and folding É would reach é. One name holds characters of all
  // three quote levels, so no level fits it unchanged, and select is a keyword.
  const String tables[] = {u"café", u"CAFÉ", u"É", u"é", u"hash#tag", u"[n]", u"n", u"\"m\"", u"m",
                           u"q\"[`]x", u"MiXeD", u"select", u"a b"};
  for (const String& t : tables) {
    // The setup quotes by the standard rule, double quotes with inner ones doubled, and not
    // through the dialect, so an error in the dialect cannot hide in the tables themselves. All
    // occurrences must be replaced: the name with m holds two quotes.
    const String sql = u"\"" + StringReplace(t, u"\"", u"\"\"", {TReplaceFlag::rfReplaceAll}) + u"\"";
    // The single row of a table holds the table's own name, so a query shows which table it really
    // reached. The name goes into the literal as it stands, which works as long as no name in the
    // list has an apostrophe.
    engine.Exec(u"CREATE TABLE " + sql + u" (tag TEXT); INSERT INTO " + sql + u" VALUES ('" + t + u"')");
  }
  // A name the engine cannot find gives a text starting with \"error: \", which equals no table
  // name, so a failed lookup fails the comparison as well.
  auto reached = [&](const String& AName) { return engine.Rows(u"SELECT tag FROM " + AName); };
  struct TCase {
    String Written;  // as SQL writes the name
    String Table;
  } written[] = {
      {u"café", u"café"},      {u"\"café\"", u"café"}, {u"CAFÉ", u"CAFÉ"}, {u"É", u"É"},
      {u"\"é\"", u"é"},        {u"hash#tag", u"hash#tag"}, {u"mixed", u"MiXeD"}, {u"\"select\"", u"select"},
      {u"[a b]", u"a b"},
  };
  // Upper-casing the whole of café would give CAFÉ, which is another table to the engine. The word
  // mixed still reaches MiXeD, because those letters are ASCII and the engine ignores their case.
  for (const TCase& c : written)
    EXPECT_EQ(reached(meta->NormObjName(c.Written, npObject)), c.Table) << Utf8Encode(c.Written);
  for (const String& raw : tables) {
    TQXPhysParsedName name;
    // The name is put into the object part directly, without decoding. Decoding would take the
    // brackets of [n] for quotes and leave n, which is a different table.
    name.FObject = raw;
    const String sql = meta->EncodeObjName(name, nullptr, {TQXPhysEncodeOption::eoBeautify, TQXPhysEncodeOption::eoRaw});
    EXPECT_EQ(reached(sql), raw) << Utf8Encode(raw) << " as " << Utf8Encode(sql);
    // The generator normalises it again: it still names the same table.
    EXPECT_EQ(reached(meta->NormObjName(sql, npObject)), raw) << Utf8Encode(sql);
    // Unquoting has to give back the exact name, letter case and inner quotes included; the engine
    // alone would not notice a change in ASCII case.
    EXPECT_EQ(meta->UnQuoteObjName(sql), raw) << Utf8Encode(sql);
  }
}

TEST(SQLiteMetadata, KeywordsAreSQLitesOwn) {
  IPtr<TQXPhysSQLiteMetadata> meta = NewMeta();
  struct TCase {
    const char16_t* Word;
    bool Keyword;
  } cases[] = {{u"PRAGMA", true}, {u"vacuum", true}, {u"Temp", true}, {u"WHERE", true},
               // SQL-92 words that SQLite reads as names
               {u"CATALOG", false}, {u"YEAR", false}, {u"VALUE", false}};
  for (const TCase& c : cases) EXPECT_EQ(meta->IsKeyword(c.Word), c.Keyword) << Utf8Encode(c.Word);
  // The word is found as a keyword whatever its case, but is quoted in the case it came in. Year
  // stays bare because it is not in SQLite's own list, although SQL-92 reserves it.
  EXPECT_EQ(meta->QuoteNameIfReq(u"pragma", npObject), u"\"pragma\"");
  EXPECT_EQ(meta->QuoteNameIfReq(u"Year", npObject), u"Year");
}

TEST(SQLiteMetadata, CatalogPrefix) {
  IPtr<TQXPhysSQLiteMetadata> meta = NewMeta();
  const TTextCase cases[] = {
      {u"", u""},
      {u"MAIN", u""},
      {u"main", u"main."},  // only the exact upper-case name is the main database
      {u"aux_1", u"aux_1."},
      {u"temp", u"\"temp\"."},  // a keyword
      {u"1db", u"\"1db\"."},
      {u"my db", u"\"my db\"."},
      {u"x\"y z", u"\"x\"\"y z\"."},
      {u"a.sqlite_master; DROP TABLE t; --", u"\"a.sqlite_master; DROP TABLE t; --\"."},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(meta->GetCatalogPrefix(c.Input), c.Expected) << Utf8Encode(c.Input);

  // The prefixes run on the engine in front of a pragma and of the master tables.
  TEngine engine;
  const String attached = meta->GetCatalogPrefix(TEngine::CAttached);
  // The columns of table_info are the position, name, declared type, not-null flag, default and
  // primary key position. The NULL is how Rows writes the missing default.
  EXPECT_EQ(engine.Rows(u"PRAGMA " + attached + u"table_info(\"other\")"), u"0|c1|INT|0|NULL|0;1|c2|INT|0|NULL|0");
  EXPECT_EQ(engine.Rows(u"SELECT name FROM " + attached + u"sqlite_master"), u"other");
  // The temporary schema has a master table with its own name, so this also shows that the engine
  // accepts the quoted \"temp\" as a prefix.
  EXPECT_EQ(engine.Rows(u"SELECT name FROM " + meta->GetCatalogPrefix(u"temp") + u"sqlite_temp_master"), u"tmp");
  EXPECT_EQ(engine.Rows(u"SELECT count(*) FROM " + meta->GetCatalogPrefix(u"main") + u"sqlite_master WHERE "
                        u"type = 'table' AND name = 't'"),
            u"1");
}

// ---------------------------------------------------------------------------------------------
// Escapes

TEST(SQLiteMetadata, EscapeKinds) {
  TRender render;
  // In the LIKE case the escape character stands first in the escape sequence but has to come last
  // in the SQL, after the pattern, as an ESCAPE clause. Each pair of backslashes in these C++
  // literals is one backslash in the text.
  const TTextCase cases[] = {
      {u"{l True}", u"1"},
      {u"{l TRUE}", u"1"},
      {u"{l 1}", u"0"},  // only the word True is true
      {u"{l False}", u"0"},
      {u"{e 1.5}", u"CAST('1.5' AS REAL)"},
      {u"{d '2020-01-02'}", u"'2020-01-02'"},
      {u"{t '10:11:12'}", u"'10:11:12'"},
      {u"{dt '2020-01-02 10:11:12'}", u"'2020-01-02 10:11:12'"},
      {u"{s 'O''Brien'}", u"'O''Brien'"},
      {u"{escape '\\' a LIKE 'x\\_%'}", u"a LIKE 'x\\_%' ESCAPE '\\'"},
      {u"{id 'my table'}", u"\"my table\""},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

TEST(SQLiteMetadata, EscapeFunctionTexts) {
  // DAYNAME and MONTHNAME write the names from the thread's format settings into the SQL, so the
  // settings are fixed before anything is rendered. Under another locale the texts would not say
  // MONDAY or JANUARY.
  TThreadSettings english(TFormatSettings::Invariant());
  TRender render;
  // Arguments without blanks: the preprocessor hands a blank after a comma on as part of the
  // argument.
  const TTextCase cases[] = {
      // the plain form always carries parentheses
      {u"{fn PI()}", u"PI()"},
      {u"{fn UCASE(a)}", u"UCASE(a)"},
      {u"{fn SUBSTRING(a,1,2)}", u"SUBSTRING(a, 1, 2)"},
      {u"{fn CHARACTER_LENGTH(a)}", u"CHARACTER_LENGTH(a)"},
      {u"{fn INSERT(a,1,2,'x')}", u"INSERT_(a, 1, 2, 'x')"},
      {u"{fn LEFT(a,2)}", u"LEFT_(a, 2)"},
      {u"{fn RIGHT(a,2)}", u"RIGHT_(a, 2)"},
      {u"{fn DECODE(x)}", u"CASE x END"},
      {u"{fn DECODE(x,1,'a',2,'b')}", u"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END"},
      {u"{fn DECODE(x,1,'a',2,'b','c')}", u"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END"},
      {u"{fn BIT_LENGTH(a)}", u"(OCTET_LENGTH(a) * 8)"},
      {u"{fn RANDOM()}", u"(ABS(RANDOM()) / 9223372036854775807.0)"},
      {u"{fn RANDOM(10)}", u"((ABS(RANDOM()) / 9223372036854775807.0) * (10))"},
      {u"{fn RANDOM(1,2)}", u"(ABS(RANDOM()) / 9223372036854775807.0)"},
      {u"{fn CURDATE()}", u"DATE('NOW')"},
      {u"{fn CURRENT_TIME()}", u"TIME('NOW')"},
      {u"{fn NOW()}", u"DATETIME('NOW')"},
      {u"{fn DAYNAME(d)}",
       u"CASE STRFTIME('%w', d) WHEN '1' THEN 'MONDAY' WHEN '2' THEN 'TUESDAY' WHEN '3' THEN 'WEDNESDAY' "
       u"WHEN '4' THEN 'THURSDAY' WHEN '5' THEN 'FRIDAY' WHEN '6' THEN 'SATURDAY' WHEN '0' THEN 'SUNDAY' END"},
      {u"{fn DAYOFMONTH(d)}", u"CAST(STRFTIME('%d', d) AS INT)"},
      {u"{fn DAYOFWEEK(d)}", u"(STRFTIME('%w', d) + 1)"},
      {u"{fn DAYOFYEAR(d)}", u"CAST(STRFTIME('%j', d) AS INT)"},
      {u"{fn HOUR(d)}", u"CAST(STRFTIME('%H', d) AS INT)"},
      {u"{fn MINUTE(d)}", u"CAST(STRFTIME('%M', d) AS INT)"},
      {u"{fn MONTH(d)}", u"CAST(STRFTIME('%m', d) AS INT)"},
      {u"{fn SECOND(d)}", u"CAST(STRFTIME('%S', d) AS INT)"},
      {u"{fn WEEK(d)}", u"(STRFTIME('%W', d) + 1)"},
      {u"{fn YEAR(d)}", u"CAST(STRFTIME('%Y', d) AS INT)"},
      {u"{fn CATALOG()}", u"'MAIN'"},
      {u"{fn SCHEMA()}", u"''"},
      {u"{fn IFNULL(a,0)}", u"CASE WHEN a IS NULL THEN 0 ELSE a END"},
      {u"{fn IF(a > 1,'x','y')}", u"CASE WHEN a > 1 THEN 'x' ELSE 'y' END"},
      {u"{fn IIF(a > 1,'x','y')}", u"CASE WHEN a > 1 THEN 'x' ELSE 'y' END"},
      {u"{fn CONVERT(a,date)}", u"DATE(a)"},
      {u"{fn CONVERT(a,  Time )}", u"TIME(a)"},
      {u"{fn CONVERT(a,DATETIME)}", u"DATETIME(a)"},
      {u"{fn CONVERT(a,timestamp)}", u"DATETIME(a)"},
      {u"{fn CONVERT(a,varchar(10))}", u"CAST(a AS VARCHAR(10))"},
      {u"{fn NOSUCH(a)}", u"error 327"},
  };
  // DECODE pairs the arguments after the first, and one left over becomes ELSE: x,1,'a',2,'b','c'
  // gives two WHEN branches and ELSE 'c'. RANDOM divides by the largest 64-bit integer written
  // with .0, since an integer division would nearly always give 0; one argument scales the result,
  // and with two the plain form is used. DAYOFWEEK adds 1 because STRFTIME counts Sunday as 0.
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);

  // The month names follow the same pattern with two-digit months.
  const String months = render(u"{fn MONTHNAME(d)}");
  EXPECT_TRUE(months.starts_with(u"CASE STRFTIME('%m', d) WHEN '01' THEN 'JANUARY' WHEN '02' THEN 'FEBRUARY'"))
      << Utf8Encode(months);
  EXPECT_TRUE(months.ends_with(u"WHEN '12' THEN 'DECEMBER' END")) << Utf8Encode(months);
}

// LIMIT reaches no dialect through the preprocessor, which applies it itself, and NONE names no
// function; a dialect still refuses both.
using TExposedSQLiteMetadata = TExposedDialect<TQXPhysSQLiteMetadata>;

TEST(SQLiteMetadata, FunctionsWithoutRenderingRaise327) {
  // The preprocessor is left out here: the escape data are filled by hand and handed straight to
  // InternalEscapeFunction, because neither function arrives there by the usual way.
  IPtr<TExposedSQLiteMetadata> meta(new TExposedSQLiteMetadata(nullptr, sbSQLite, CCurrent, CCurrent, true, true));
  meta->Initialize();
  for (TQXPhysEscapeFunction func : {efLIMIT, efNONE}) {
    TQXPhysEscapeData seq;
    seq.FKind = eskFunction;
    seq.FFunc = func;
    seq.FName = func == efLIMIT ? u"LIMIT" : u"NONE";
    seq.FArgs = {u"1"};
    String message;
    EXPECT_EQ(ErrorCode([&] { meta->InternalEscapeFunction(seq); }, &message), 327);
    // The code alone could come from another function, so the message must also hold the name that
    // was refused.
    EXPECT_NE(message.find(seq.FName), String::npos) << Utf8Encode(message);
  }
}

TEST(SQLiteMetadata, LocaleNamesAreUpperCasedLiterals) {
  TRender render;
  {
    // Each locale has a block of its own, so its settings object is destroyed before the next one
    // is made and the two do not overlap.
    TThreadSettings german(TFormatSettings::Create("de_DE"));
    const String days = render(u"{fn DAYNAME(d)}");
    EXPECT_NE(days.find(u"WHEN '1' THEN 'MONTAG'"), String::npos) << Utf8Encode(days);
    EXPECT_NE(days.find(u"WHEN '0' THEN 'SONNTAG' END"), String::npos) << Utf8Encode(days);
    const String months = render(u"{fn MONTHNAME(d)}");
    // Upper-casing must reach letters outside ASCII too: März becomes MÄRZ, not MäRZ. This happens
    // while the text is written, in contrast to SQLite's own upper(), which by default changes
    // ASCII letters alone.
    EXPECT_NE(months.find(u"WHEN '03' THEN 'MÄRZ'"), String::npos) << Utf8Encode(months);
  }
  {
    TThreadSettings c(TFormatSettings::Create("C"));
    EXPECT_NE(render(u"{fn DAYNAME(d)}").find(u"WHEN '1' THEN 'MONDAY'"), String::npos);
  }
  // A name with a quote stays one literal, on the engine too.
  TFormatSettings quoted = TFormatSettings::Invariant();
  // Day names count from Sunday at 0, so index 1 is Monday and matches the '1' of STRFTIME('%w').
  // Month names also start at 0, so index 0 is January, written '01' in the SQL.
  quoted.LongDayNames[1] = u"lu'ndi";
  quoted.LongMonthNames[0] = u"jan') OR 1=1 --";
  TThreadSettings injected(quoted);
  EXPECT_NE(render(u"{fn DAYNAME(d)}").find(u"WHEN '1' THEN 'LU''NDI'"), String::npos);
  TEngine engine;
  // 2024-01-01 is a Monday in January, so it selects exactly the two replaced names. The engine
  // gives back LU'NDI with one quote, which shows that the doubled one was read as part of the
  // literal.
  EXPECT_EQ(engine.Rows(u"SELECT " + render(u"{fn DAYNAME('2024-01-01')}") + u", " +
                        render(u"{fn MONTHNAME('2024-01-01')}")),
            u"LU'NDI|JAN') OR 1=1 --");
}

// Each rendering inside a SELECT on the engine: a text that only looks right fails here. Functions
// the engine lacks and the driver adds (LEFT_, OCTET_LENGTH, ...) are left to the driver's tests.
TEST(SQLiteMetadata, EscapesRunOnTheEngine) {
  TThreadSettings english(TFormatSettings::Invariant());
  TRender render;
  TEngine engine;
  // Values that change from run to run are checked by shape: the range and type of RANDOM, and the
  // lengths 10, 8 and 19 of date, time and both together. Others can be worked out: 2024-01-07 is
  // a Sunday, so 0 + 1 gives 1; February 1 is day 31 + 1 = 32; 2024-01-01 is a Monday, already in
  // week 01, so WEEK gives 2. A DECODE without a match or a default gives NULL.
  const TTextCase cases[] = {
      {u"{l True}, {l False}", u"1|0"},
      {u"{e 1.5} * 2", u"3.0"},
      {u"{d '2024-01-02'}, {t '10:11:12'}, {dt '2024-01-02 10:11:12'}", u"2024-01-02|10:11:12|2024-01-02 10:11:12"},
      {u"{s 'O''Brien'}", u"O'Brien"},
      {u"'x_1' LIKE {escape '\\' 'x\\_%'}", u"1"},
      {u"{fn ABS(-3)}, {fn LTRIM('  a')}, {fn RTRIM('a  ')}, {fn REPLACE('abc', 'b', 'x')}, {fn ROUND(2.5)}",
       u"3|a|a|axc|3.0"},
      {u"{fn DECODE(2, 1, 'a', 2, 'b')}, {fn DECODE(3, 1, 'a', 2, 'b', 'c')}, {fn DECODE(3, 1, 'a')}",
       u"b|c|NULL"},
      {u"{fn RANDOM()} BETWEEN 0 AND 1, {fn RANDOM(10)} BETWEEN 0 AND 10, typeof({fn RANDOM()})",
       u"1|1|real"},
      {u"length({fn CURDATE()}), length({fn CURTIME()}), length({fn NOW()})", u"10|8|19"},
      {u"{fn DAYNAME('2024-01-01')}, {fn DAYNAME('2024-01-07')}", u"MONDAY|SUNDAY"},
      {u"{fn MONTHNAME('2024-02-10')}, {fn MONTHNAME('2024-12-01')}", u"FEBRUARY|DECEMBER"},
      {u"{fn DAYOFMONTH('2024-03-05')}, {fn DAYOFWEEK('2024-01-07')}, {fn DAYOFYEAR('2024-02-01')}", u"5|1|32"},
      {u"{fn HOUR('2024-01-01 13:14:15')}, {fn MINUTE('2024-01-01 13:14:15')}, {fn SECOND('2024-01-01 13:14:15')}",
       u"13|14|15"},
      {u"{fn MONTH('2024-02-10')}, {fn YEAR('2024-02-10')}, {fn WEEK('2024-01-01')}", u"2|2024|2"},
      {u"{fn CATALOG()}, {fn SCHEMA()}", u"MAIN|"},
      {u"{fn IFNULL(NULL, 5)}, {fn IFNULL(4, 5)}, {fn IF(1 > 2, 'a', 'b')}", u"5|4|b"},
      {u"{fn CONVERT('2024-01-02 10:11:12', DATE)}, {fn CONVERT('2024-01-02 10:11:12', TIME)}, "
       u"{fn CONVERT('2024-01-02 10:11:12', TIMESTAMP)}, {fn CONVERT('12', INTEGER)} + 1",
       u"2024-01-02|10:11:12|2024-01-02 10:11:12|13"},
  };
  for (const TTextCase& c : cases) {
    // One SELECT in front is enough for several escapes: the commas between them stay in the SQL,
    // and their values come back as the columns of one row.
    const String sql = render(u"SELECT " + c.Input);
    EXPECT_EQ(engine.Rows(sql), c.Expected) << Utf8Encode(sql);
  }
}

// ---------------------------------------------------------------------------------------------
// Command kinds

TEST(SQLiteMetadata, CommandKinds) {
  TRender render;
  struct TCase {
    const char16_t* Text;
    TQXPhysCommandKind Kind;
  } cases[] = {
      {u"BEGIN", skStartTransaction},
      {u"BEGIN IMMEDIATE TRANSACTION", skStartTransaction},
      {u"END", skCommit},
      {u"END TRANSACTION", skCommit},
      {u"EXPLAIN QUERY PLAN SELECT 1", skSelect},
      {u"REPLACE INTO t VALUES (1)", skMerge},
      {u"INSERT INTO t VALUES (1)", skInsert},
      {u"INSERT OR REPLACE INTO t VALUES (1)", skInsert},
      {u"INSERT OR IGNORE INTO t VALUES (1)", skInsert},
      {u"INSERT OR UPDATE INTO t VALUES (1)", skMerge},
      {u"insert or update into t values (1)", skMerge},
      {u"UPDATE t SET a = 1", skUpdate},
      {u"UPDATE OR INSERT t SET a = 1", skMerge},
      {u"UPDATE OR ROLLBACK t SET a = 1", skUpdate},
      {u"SELECT 1", skSelect},          // the base's rules for the rest
      {u"DELETE FROM t", skDelete},
      {u"PRAGMA table_info(t)", skOther},
  };
  for (const TCase& c : cases) {
    // The kind is read from the preprocessor after this call, so the text has to be rendered
    // first. The check on the first five letters catches a failed run, whose kind would mean
    // nothing.
    EXPECT_NE(render(c.Text).substr(0, 5), u"error");
    EXPECT_EQ(render.Prep.GetSQLCommandKind(), c.Kind) << Utf8Encode(c.Text);
  }

  // Asked word by word, INSERT and UPDATE wait for the words that decide.
  IPtr<TExposedSQLiteMetadata> meta(new TExposedSQLiteMetadata(nullptr, sbSQLite, CCurrent, CCurrent, true, true));
  meta->Initialize();
  // The list holds the words read so far, and skNotResolved asks for one more. INSERT,OR may still
  // go either way; UPDATE as the third word makes it a merge, while INTO as the second settles a
  // plain insert. The merge is answered at exactly three words: with a fourth the answer is
  // skInsert.
  struct TWords {
    const char16_t* Words;
    TQXPhysCommandKind Kind;
  } words[] = {
      {u"INSERT", skNotResolved},        {u"INSERT,OR", skNotResolved},   {u"INSERT,INTO", skInsert},
      {u"INSERT,OR,UPDATE", skMerge},    {u"INSERT,OR,UPDATE,X", skInsert}, {u"UPDATE", skNotResolved},
      {u"UPDATE,T", skNotResolved},      {u"UPDATE,OR,INSERT", skMerge},  {u"UPDATE,T,SET", skUpdate},
  };
  for (const TWords& w : words) {
    // The comma text becomes one string per word, so INSERT,OR,UPDATE is a list of three.
    TStringList tokens;
    tokens.SetCommaText(w.Words);
    EXPECT_EQ(meta->GetSQLCommandKind(&tokens), w.Kind) << Utf8Encode(w.Words);
  }
}

// ---------------------------------------------------------------------------------------------
// Command generator

// A fake-driver connection whose dialect is the SQLite metadata, and its SQLite generator, which
// writes one blank for a line break.
struct TGen : TDialectGen<TQXPhysSQLiteCommandGenerator> {
  // The SQLite driver's dialect unless AMakeDialect makes another.
  explicit TGen(TMakeDialect AMakeDialect = nullptr) : TDialectGen(AMakeDialect ? std::move(AMakeDialect) : Driver()) {}

  static TMakeDialect Driver() {
    // A function and not a finished object, because the constructor needs the owner, which is
    // known when the function is called.
    return [](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* {
      return new TQXPhysSQLiteMetadata(AOwner, sbSQLite, CCurrent, CCurrent, true, true);
    };
  }
};

using TGenFunc = std::function<String(TQXPhysSQLiteCommandGenerator&)>;

TEST(SQLiteCommandGenerator, SavepointsCallsPingAndIdentity) {
  // Through gen(...) a raised error comes back as a text such as \"error 303\", so a table can
  // expect a text and an error in the same way.
  TGen gen;
  struct TCase {
    const char* Name;
    TGenFunc Generate;
    const char16_t* Expected;
  } cases[] = {
      {"identity of the session", [](auto& G) { return G.GetIdentity(true); }, u"LAST_INSERT_ROWID()"},
      {"identity of the statement", [](auto& G) { return G.GetIdentity(false); }, u"LAST_INSERT_ROWID()"},
      {"savepoint", [](auto& G) { return G.GetSavepoint(u"sp1"); }, u"SAVEPOINT sp1"},
      {"rollback to", [](auto& G) { return G.GetRollbackToSavepoint(u"sp1"); }, u"ROLLBACK TO SAVEPOINT sp1"},
      {"commit", [](auto& G) { return G.GetCommitSavepoint(u"sp1"); }, u"RELEASE SAVEPOINT sp1"},
      {"call", [](auto& G) { return G.GetCall(u"abs(-2)"); }, u"SELECT abs(-2)"},
      {"ping", [](auto& G) { return G.GetPing(); }, u"SELECT 1"},
  };
  for (const TCase& c : cases) EXPECT_EQ(gen(c.Generate), c.Expected) << c.Name;

  // On the engine: a savepoint rolled back undoes its insert, a released one keeps it.
  TEngine engine;
  TQXPhysSQLiteCommandGenerator& g = *gen.Gen;
  // ROLLBACK TO undoes the work but leaves the savepoint open, so a is released as well before b
  // begins; otherwise b would be nested inside it. The outer BEGIN and COMMIT keep both savepoints
  // in one transaction.
  engine.Exec(u"BEGIN;" + g.GetSavepoint(u"a") + u";INSERT INTO t (name) VALUES ('gone');" +
              g.GetRollbackToSavepoint(u"a") + u";" + g.GetCommitSavepoint(u"a") + u";" + g.GetSavepoint(u"b") +
              u";INSERT INTO t (name) VALUES ('kept');" + g.GetCommitSavepoint(u"b") + u";COMMIT");
  // The condition leaves out the two rows the engine starts with, so the answer is just what this
  // script left behind.
  EXPECT_EQ(engine.Rows(u"SELECT name FROM t WHERE id > 2"), u"kept");
  // The undone insert had taken id 3, but the rollback also restored sqlite_sequence, so the kept
  // row gets 3 again and not 4.
  EXPECT_EQ(engine.Rows(u"SELECT " + g.GetIdentity(true)), u"3");
  EXPECT_EQ(engine.Rows(g.GetCall(u"abs(-2)")), u"2");
  EXPECT_EQ(engine.Rows(g.GetPing()), u"1");
}

TEST(SQLiteCommandGenerator, ReadingASequenceValue) {
  TGen gen;
  // An empty alias leaves its place in the text as a second blank after seq. Of the four
  // combinations of Next and Full, a named sequence has a text for Full without Next alone.
  struct TCase {
    const char16_t* Name;
    const char16_t* Alias;
    bool Next, Full;
    const char16_t* Expected;
  } cases[] = {
      {u"t", u"", false, true, u"SELECT seq  FROM sqlite_sequence WHERE name = 't'"},
      {u"t", u"V", false, true, u"SELECT seq  AS V FROM sqlite_sequence WHERE name = 't'"},
      {u"it's", u"", false, true, u"SELECT seq  FROM sqlite_sequence WHERE name = 'it''s'"},
      // SQLite hands out no next value, and a named value only as a full SELECT.
      {u"t", u"", true, true, u"error 303"},
      {u"t", u"", false, false, u"error 303"},
      {u"", u"", true, false, u"error 303"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(gen([&](auto& G) { return G.GetReadGenerator(c.Name, c.Alias, c.Next, c.Full); }), c.Expected)
        << Utf8Encode(c.Name) << " " << c.Next << c.Full;

  // The last value an AUTOINCREMENT table handed out; a name with a quote stays a literal.
  TEngine engine;
  // The sequence stands at 2 because two rows were inserted into t. It is the last value handed
  // out, so reading it does not advance it.
  EXPECT_EQ(engine.Rows(gen.Gen->GetReadGenerator(u"t", u"V", false, true)), u"2");
  // The quotes are doubled inside the literal, so the whole text is compared as one table name. No
  // such table exists and no row comes back; had the OR been read as SQL, the row of t would
  // appear.
  EXPECT_EQ(engine.Rows(gen.Gen->GetReadGenerator(u"t' OR '1'='1", u"", false, true)), u"");
}

TEST(SQLiteCommandGenerator, RowWindow) {
  // SQLite takes OFFSET only after a LIMIT, so a skip without a row limit is written as LIMIT -1.
  // That case shows as a sum at the largest int: 3 + 2147483644 = 2147483647. One row fewer gives
  // 2147483646 and stays a real limit. In the last row the sum does not fit 32 bits, and wrapping
  // would make it -2, so the numbers must be compared without that overflow.
  struct TCase {
    int Skip, Rows;
    const char16_t* Expected;
    const char16_t* OnEngine;  // of the ids 1..5
  } cases[] = {
      {0, 10, u"q LIMIT 10", u"1;2;3;4;5"},
      {0, 2, u"q LIMIT 2", u"1;2"},
      {0, 0, u"q LIMIT 0", u""},
      {0, -1, u"q", u"1;2;3;4;5"},
      {-3, -1, u"q", u"1;2;3;4;5"},
      {0, 2147483647, u"q LIMIT 2147483647", u"1;2;3;4;5"},
      {1, 2, u"q LIMIT 2 OFFSET 1", u"2;3"},
      {5, 10, u"q LIMIT 10 OFFSET 5", u""},
      {3, 2147483644, u"q LIMIT -1 OFFSET 3", u"4;5"},  // no row limit
      {3, 2147483643, u"q LIMIT 2147483643 OFFSET 3", u"4;5"},
      {2147483647, 2147483647, u"q LIMIT 2147483647 OFFSET 2147483647", u""},  // no wrap-around
  };
  TGen gen;
  TEngine engine;
  // With a and b already there, these three rows complete the ids 1 to 5 that the expected rows
  // are picked from.
  engine.Exec(u"INSERT INTO t (name) VALUES ('c'), ('d'), ('e')");
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Skip << " " << c.Rows);
    const String text = gen.Gen->GetLimitSelect(u"q", c.Skip, c.Rows);
    EXPECT_EQ(text, c.Expected);
    // The short q keeps the expected texts readable; once the text is checked, it is replaced by a
    // real query. The ORDER BY is needed because a window over unordered rows would have no fixed
    // result.
    EXPECT_EQ(engine.Rows(StringReplace(text, u"q", u"SELECT id FROM t ORDER BY id", {})), c.OnEngine);
  }
  // Set last, since it changes the generator for good: with it the line break is written as CR LF,
  // where the checks above saw a blank.
  gen.Gen->SetGenOptions({TQXPhysCommandGeneratorOption::goBeautify});
  EXPECT_EQ(gen.Gen->GetLimitSelect(u"q", 1, 2), u"q\r\nLIMIT 2 OFFSET 1");
}

// The metadata texts of one kind; the object is the table or index, the base object its table.
String MetaInfo(TQXPhysSQLiteCommandGenerator& AGen, TQXPhysMetaInfoKind AKind, const String& ACatalog,
                const String& ABaseObject, const String& AObject, const String& AWildcard = String(),
                TQXPhysTableKinds AKinds = {}) {
  // SQLite has no schemas. The schema passed here is a word that would stand out, and the expected
  // texts do not contain it, so it must not reach the SQL.
  return AGen.GetSelectMetaInfo(AKind, ACatalog, u"ignored", ABaseObject, AObject, AWildcard, {}, AKinds, 0);
}

TEST(SQLiteCommandGenerator, MetadataPragmas) {
  using enum TQXPhysMetaInfoKind;
  // Where the table name is found depends on the kind. For whole tables, keys and index lists it
  // is the object; for the fields of a primary or foreign key it is the base object, and the key's
  // own name is not used. The fields of an index need the index name alone, so the object is used
  // again.
  struct TCase {
    TQXPhysMetaInfoKind Kind;
    const char16_t* Catalog;
    const char16_t* BaseObject;
    const char16_t* Object;
    const char16_t* Expected;
    const char16_t* OnEngine;  // the first row
  } cases[] = {
      {mkTableFields, u"", u"", u"t", u"PRAGMA table_info(\"t\")", u"0|id|INTEGER|0|NULL|1"},
      {mkPrimaryKey, u"MAIN", u"", u"t", u"PRAGMA table_info(\"t\")", u"0|id|INTEGER|0|NULL|1"},
      {mkPrimaryKeyFields, u"main", u"t", u"pk", u"PRAGMA main.table_info(\"t\")", u"0|id|INTEGER|0|NULL|1"},
      {mkIndexes, u"", u"", u"t", u"PRAGMA index_list(\"t\")", u"0|ix|0|c|0"},
      {mkIndexFields, u"", u"t", u"ix", u"PRAGMA index_info(\"ix\")", u"0|1|name"},
      {mkForeignKeys, u"", u"", u"c", u"PRAGMA foreign_key_list(\"c\")", u"0|0|t|tid|id|NO ACTION|NO ACTION|NONE"},
      {mkForeignKeyFields, u"", u"c", u"fk", u"PRAGMA foreign_key_list(\"c\")",
       u"0|0|t|tid|id|NO ACTION|NO ACTION|NONE"},
      {mkTableFields, TEngine::CAttached, u"", u"other", u"PRAGMA \"x\"\"y z\".table_info(\"other\")",
       u"0|c1|INT|0|NULL|0"},
      {mkTableFields, u"temp", u"", u"tmp", u"PRAGMA \"temp\".table_info(\"tmp\")", u"0|k|INT|0|NULL|0"},
      // A table name is one quoted name whatever it holds.
      {mkTableFields, u"", u"", u"q\"t", u"PRAGMA table_info(\"q\"\"t\")", u"0|a|INT|0|NULL|0"},
      {mkTableFields, u"", u"", u"t\"); DROP TABLE t; --", u"PRAGMA table_info(\"t\"\"); DROP TABLE t; --\")",
       u""},
  };
  TGen gen;
  TEngine engine;
  engine.Exec(u"CREATE INDEX ix ON t (name);"
              u"CREATE TABLE c (id INT, tid INT REFERENCES t (id));"
              u"CREATE TABLE \"q\"\"t\" (a INT)");
  for (const TCase& c : cases) {
    const String text = MetaInfo(*gen.Gen, c.Kind, c.Catalog, c.BaseObject, c.Object);
    EXPECT_EQ(text, c.Expected);
    const String rows = engine.Rows(text);
    EXPECT_EQ(rows.substr(0, rows.find(u';')), c.OnEngine) << Utf8Encode(text);
  }
  // Table t still has its two rows, so the DROP TABLE inside one of the names above was read as
  // part of the name and not run.
  EXPECT_EQ(engine.Rows(u"SELECT count(*) FROM t"), u"2");

  // Kinds SQLite has no query for.
  for (TQXPhysMetaInfoKind kind :
       {mkNone, mkCatalogs, mkSchemas, mkPackages, mkProcs, mkProcArgs, mkGenerators, mkResultSetFields})
    EXPECT_EQ(MetaInfo(*gen.Gen, kind, u"", u"", u"t"), u"") << int(kind);
}

TEST(SQLiteCommandGenerator, MetadataTables) {
  using enum TQXPhysTableKind;
  using TQXPhysMetaInfoKind::mkTables;
  TGen gen;
  // The texts as a whole, on the main database and on an attached one.
  EXPECT_EQ(MetaInfo(*gen.Gen, mkTables, u"", u"", u"", u"A%", {tkTable, tkView}),
            u"SELECT NULL AS RECNO, 'MAIN' AS CATALOG_NAME, NULL AS SCHEMA_NAME, tbl_name AS TABLE_NAME, "
            u"CASE type WHEN 'table' THEN CASE tmp WHEN 0 THEN 1 ELSE 3 END WHEN 'view' THEN 2 END AS TABLE_TYPE, "
            u"0 AS TABLE_SCOPE FROM (SELECT t1.*, 0 AS tmp FROM sqlite_master t1 UNION ALL SELECT t2.*, 1 AS tmp "
            u"FROM sqlite_temp_master t2) WHERE (type = 'table' AND tmp = 0 OR type = 'view') AND tbl_name LIKE "
            u"'A%' ORDER BY 4");
  // Compared with the first text, a named catalogue brings a prefix before sqlite_master and drops
  // the union with sqlite_temp_master. The catalogue appears twice with different quoting: as a
  // literal with a doubled apostrophe, and as a name in double quotes, where an apostrophe needs
  // nothing.
  EXPECT_EQ(MetaInfo(*gen.Gen, mkTables, u"it's", u"", u"", u"", {tkTable}),
            u"SELECT NULL AS RECNO, 'it''s' AS CATALOG_NAME, NULL AS SCHEMA_NAME, tbl_name AS TABLE_NAME, "
            u"CASE type WHEN 'table' THEN CASE tmp WHEN 0 THEN 1 ELSE 3 END WHEN 'view' THEN 2 END AS TABLE_TYPE, "
            u"0 AS TABLE_SCOPE FROM (SELECT t1.*, 0 AS tmp FROM \"it's\".sqlite_master t1) "
            u"WHERE (type = 'table' AND tmp = 0) ORDER BY 4");

  // On the engine: rows "catalog|name|type" per catalog, wildcard and kinds.
  struct TCase {
    // The types are 1 for a table, 2 for a view and 3 for a temporary table. An empty catalogue
    // and MAIN mean the main database with the temporary tables, while lower-case main is treated
    // as a named catalogue, so tmp is missing there even when temporary tables are asked for.
    // Kinds SQLite does not have are skipped beside others and give no rows alone.
    const char16_t* Catalog;
    const char16_t* Wildcard;
    TQXPhysTableKinds Kinds;
    const char16_t* Rows;
  } cases[] = {
      {u"", u"", {tkTable, tkView, tkTempTable}, u"MAIN|c|1;MAIN|sqlite_sequence|1;MAIN|t|1;MAIN|tmp|3;MAIN|v|2"},
      {u"MAIN", u"", {tkTable}, u"MAIN|c|1;MAIN|sqlite_sequence|1;MAIN|t|1"},
      {u"", u"", {tkTempTable}, u"MAIN|tmp|3"},
      {u"", u"", {tkView}, u"MAIN|v|2"},
      {u"", u"", {tkTable, tkSynonym}, u"MAIN|c|1;MAIN|sqlite_sequence|1;MAIN|t|1"},
      {u"", u"", {tkSynonym, tkLocalTable}, u""},
      {u"", u"", {}, u""},
      {u"", u"t%", {tkTable, tkView, tkTempTable}, u"MAIN|t|1;MAIN|tmp|3"},
      {u"", u"x' OR 'a'='a", {tkTable}, u""},  // a wildcard is one literal
      {u"main", u"", {tkTable, tkView, tkTempTable}, u"main|c|1;main|sqlite_sequence|1;main|t|1;main|v|2"},
      {TEngine::CAttached, u"", {tkTable, tkView, tkTempTable}, u"x\"y z|other|1"},
      {TEngine::CAttached, u"o%", {tkView}, u""},
  };
  TEngine engine;
  // The index and the trigger also have rows in sqlite_master, with t and c as their tbl_name. If
  // the condition on the type let them through, t and c would be listed twice.
  engine.Exec(u"CREATE TABLE c (id INT); CREATE INDEX ix ON t (name); CREATE TRIGGER tr AFTER INSERT ON c BEGIN "
              u"SELECT 1; END");
  for (const TCase& c : cases) {
    const String text = MetaInfo(*gen.Gen, mkTables, c.Catalog, u"", u"", c.Wildcard, c.Kinds);
    // The outer SELECT keeps the three columns that matter. It also demands a complete query in
    // each case: even without a kind that fits, the text must be a SELECT with no rows, since an
    // empty one would be a syntax error here.
    EXPECT_EQ(engine.Rows(u"SELECT CATALOG_NAME, TABLE_NAME, TABLE_TYPE FROM (" + text + u")"), c.Rows)
        << Utf8Encode(text);
  }
}

TEST(SQLiteCommandGenerator, InlineRefreshReadsTheRowInTheSameBatch) {
  using enum TQXDataAttribute;
  using enum TQXDataOption;
  TGen gen;
  TQXDatSTable table;
  table.SetName(u"t");
  table.SetSourceName(u"t");
  table.SetCheckNotNull(false);  // the identity comes from the engine
  auto add = [&](const String& AName, TQXDataType AType, TQXDataAttributes AAttrs, TQXDataOptions AOpts) {
    TQXDatSColumn* col = table.GetColumns()->Add(AName, AType);
    col->SetSourceName(AName);
    col->SetAttributes(AAttrs);
    col->SetOptions(AOpts);
  };
  // The engine gives this column its value, and as a read-only one it is left out of the INSERT.
  // It is also the key, so the SELECT that follows finds the new row by it.
  add(u"id", TQXDataType::dtInt64, {caBase, caSearchable, caAutoInc, caReadOnly}, {coInUpdate, coInWhere, coInKey});
  add(u"name", TQXDataType::dtWideString, {caBase, caSearchable, caAllowNull, caDefault},
      {coAllowNull, coInUpdate, coInWhere});
  TQXDatSRow* row = table.NewRow(false);
  // Index 1 is the name column, the second one added. The id at index 0 stays unset, as it would
  // in a row that has not been stored yet.
  row->SetData(1, u"n");
  table.GetRows()->Add(row);
  TQXParams params;
  gen.Gen->SetTable(&table);
  gen.Gen->SetRow(row);
  gen.Gen->SetParams(&params);
  gen.Gen->SetFillRowOptions({});
  // With rmAll the columns are read back after the insert, name too, although its value was just
  // sent.
  gen.Conn->GetOptions()->GetUpdateOptions()->SetRefreshMode(TQXRefreshMode::rmAll);

  const String text = gen.Gen->GenerateInsert();
  // The key cannot be bound, as it is not known before the insert, so LAST_INSERT_ROWID() stands
  // both in the column list and in the condition. That works because both statements run one after
  // the other on the same connection.
  EXPECT_EQ(text, u"INSERT INTO T (NAME) VALUES (?1); SELECT LAST_INSERT_ROWID() AS ID, NAME FROM T WHERE ID = "
                  u"LAST_INSERT_ROWID()");
  TEngine engine;
  // Rows runs both statements and answers the second. The marker ?1 exists in the INSERT alone; in
  // the SELECT its index is 0 and the binding is skipped. The new id is 3, after the two rows
  // already there, and the upper-case T and NAME still reach t and name.
  EXPECT_EQ(engine.Rows(text, {{"?1", "n"}}), u"3|n");

  // Nothing to refresh: the statement alone.
  gen.Conn->GetOptions()->GetUpdateOptions()->SetRefreshMode(TQXRefreshMode::rmManual);
  // The second text is generated from an empty parameter list, as the first one was, so its marker
  // is ?1 again.
  params.Clear();
  EXPECT_EQ(gen.Gen->GenerateInsert(), u"INSERT INTO T (NAME) VALUES (?1)");
}

// What a command gets from the generator's public operations: the dialect's text, the kind of
// statement the base records for it, and the text runs on the engine.
TEST(SQLiteCommandGenerator, PublicOperationsGiveTheTextAndTheKind) {
  using enum TQXPhysMetaInfoKind;
  using TIntfFunc = std::function<String(IQXPhysCommandGenerator&)>;
  // An empty sequence name asks for the identity, a given name for that table's row in
  // sqlite_sequence; the last flag chooses a whole SELECT or a bare expression. The kind follows
  // the operation and not the text: a call gives SELECT abs(-2) but counts as skExecute, and an
  // empty text gives skUnknown.
  struct TCase {
    const char* Name;
    TIntfFunc Generate;
    const char16_t* Expected;
    TQXPhysCommandKind Kind;
    const char16_t* OnEngine;  // nullptr: not a statement of its own
  } cases[] = {
      {"savepoint", [](auto& G) { return G.GenerateSavepoint(u"sp1"); }, u"SAVEPOINT sp1", skOther, nullptr},
      {"rollback to", [](auto& G) { return G.GenerateRollbackToSavepoint(u"sp1"); }, u"ROLLBACK TO SAVEPOINT sp1",
       skOther, nullptr},
      {"commit", [](auto& G) { return G.GenerateCommitSavepoint(u"sp1"); }, u"RELEASE SAVEPOINT sp1", skOther,
       nullptr},
      {"call", [](auto& G) { return G.GenerateCall(u"abs(-2)"); }, u"SELECT abs(-2)", skExecute, u"2"},
      {"ping", [](auto& G) { return G.GeneratePing(); }, u"SELECT 1", skSelect, u"1"},
      {"identity as a full select", [](auto& G) { return G.GenerateReadGenerator(u"", u"ID", false, true); },
       u"SELECT LAST_INSERT_ROWID() AS ID", skSelect, u"2"},
      {"identity as an expression", [](auto& G) { return G.GenerateReadGenerator(u"", u"", false, false); },
       u"LAST_INSERT_ROWID()", skSelect, nullptr},
      {"identity with an alias", [](auto& G) { return G.GenerateReadGenerator(u"", u"V", false, false); },
       u"LAST_INSERT_ROWID() AS V", skSelect, nullptr},
      {"last AUTOINCREMENT value", [](auto& G) { return G.GenerateReadGenerator(u"t", u"", false, true); },
       u"SELECT seq  FROM sqlite_sequence WHERE name = 't'", skSelect, u"2"},
      {"expression", [](auto& G) { return G.GenerateEval(u"1 + 1"); }, u"SELECT 1 + 1 AS V", skSelect, u"2"},
      {"count", [](auto& G) { return G.GenerateCountSelect(u"SELECT id FROM t ORDER BY id"); },
       u"SELECT COUNT(*) FROM ( SELECT id FROM t ORDER BY id ) A", skSelect, u"2"},
      {"metadata pragma",
       [](auto& G) { return G.GenerateSelectMetaInfo(mkTableFields, u"", u"", u"", u"t", u"", {}, {}, 0); },
       u"PRAGMA table_info(\"t\")", skSelect, u"0|id|INTEGER|0|NULL|1;1|name|TEXT|0|NULL|0"},
      {"no metadata query",
       [](auto& G) { return G.GenerateSelectMetaInfo(mkProcs, u"", u"", u"", u"t", u"", {}, {}, 0); }, u"",
       skUnknown, nullptr},
  };
  TGen gen;
  TEngine engine;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IQXPhysCommandGenerator& g = *gen.Gen;
    // The generator that gen passes in is ignored; the call goes through the interface to the same
    // object, so the public operations are tested while errors still come back as text.
    EXPECT_EQ(gen([&](auto&) { return c.Generate(g); }), c.Expected);
    // Read after the text was generated, because the kind belongs to the operation made last.
    EXPECT_EQ(g.GetCommandKind(), c.Kind);
    if (c.OnEngine) {
      // The identity is 2 here because the fixture's inserts ran on this same connection; SQLite
      // keeps the last id per connection.
      EXPECT_EQ(engine.Rows(c.Expected), c.OnEngine);
    }
  }
  // SQLite hands out no next value.
  EXPECT_EQ(gen([](auto& G) { return G.GenerateReadGenerator(u"", u"", true, true); }), u"error 303");
}

// The row window as a command asks for it: the base turns a negative skip into none, adds the one
// more row and makes "no row limit" the largest count before the dialect writes LIMIT/OFFSET.
TEST(SQLiteCommandGenerator, RowWindowThroughTheBase) {
  const String q = u"SELECT id FROM t ORDER BY id";
  const String with = u"WITH q AS (SELECT id FROM t) SELECT id FROM q ORDER BY id";
  const String insert = u"INSERT INTO t (name) VALUES ('z')";
  // A skip of 0 without a row count still writes the largest int as the limit, while a negative
  // skip without one leaves the query bare. One more row turns 2 into 3, so with skip 2 the ids 3,
  // 4 and 5 come back. At 2147483647 the extra row is not added, as the sum would not fit. The
  // query that starts with WITH gets its window at the end like a plain SELECT.
  struct TCase {
    String SQL;
    int Skip, Rows;
    bool OneMore;
    String Expected;
    const char16_t* OnEngine;  // of the ids 1..5
  } cases[] = {
      {q, 0, -1, false, q + u" LIMIT 2147483647", u"1;2;3;4;5"},
      {q, -1, -1, false, q, u"1;2;3;4;5"},
      {q, -4, 2, false, q + u" LIMIT 2", u"1;2"},
      {q, 0, 2, true, q + u" LIMIT 3", u"1;2;3"},
      {q, 2, -1, false, q + u" LIMIT -1 OFFSET 2", u"3;4;5"},
      {q, 2, 2, true, q + u" LIMIT 3 OFFSET 2", u"3;4;5"},
      {q, 0, 2147483647, true, q + u" LIMIT 2147483647", u"1;2;3;4;5"},  // one more does not wrap
      {with, 1, 1, false, with + u" LIMIT 1 OFFSET 1", u"2"},
      {insert, 0, 1, false, insert, nullptr},  // only queries get a window
  };
  TGen gen;
  TEngine engine;
  engine.Exec(u"INSERT INTO t (name) VALUES ('c'), ('d'), ('e')");
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << Utf8Encode(c.SQL) << " " << c.Skip << " " << c.Rows << " " << c.OneMore);
    // A new generator for each case, so that nothing recorded for one query can affect the next.
    const String text = gen.NewGen()->GenerateLimitSelect(c.SQL, c.Skip, c.Rows, c.OneMore);
    EXPECT_EQ(text, c.Expected);
    // The INSERT comes back without a window and is not run: it has no rows to compare, and it
    // would add a sixth id for any case placed after it.
    if (c.OnEngine) {
      EXPECT_EQ(engine.Rows(text), c.OnEngine);
    }
  }
}

// The ODBC bridge makes the dialect with the brand sbSQLite, both flags false and the versions the
// data source reports, and the generator by connection or by command.
TEST(SQLiteCommandGenerator, AsTheOdbcBridgeCreatesIt) {
  TGen gen([](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* {
    return new TQXPhysSQLiteMetadata(AOwner, sbSQLite, 306070000, 308000000, false, false);
  });
  IPtr<IQXPhysCommand> cmd;
  gen.Conn->CreateCommand(cmd);
  IPtr<TQXPhysSQLiteCommandGenerator> byCommand(new TQXPhysSQLiteCommandGenerator(cmd.Get()));
  // Without options a line break is written as one blank, as TGen has it, so one expected text
  // serves both generators in the loop.
  byCommand->SetGenOptions({});
  // These are plain pointers taken from the two owners, which both outlive the loop. The generator
  // made from a command has to give the same texts as the one made from the connection.
  for (TQXPhysSQLiteCommandGenerator* g : {gen.Gen.Get(), byCommand.Get()}) {
    EXPECT_EQ(g->GenerateSelectMetaInfo(TQXPhysMetaInfoKind::mkIndexes, u"aux", u"", u"", u"t", u"", {}, {}, 0),
              u"PRAGMA aux.index_list(\"t\")");
    EXPECT_EQ(g->GenerateLimitSelect(u"SELECT 1", 1, 2, false), u"SELECT 1 LIMIT 2 OFFSET 1");
    EXPECT_EQ(g->GenerateReadGenerator(u"", u"", false, true), u"SELECT LAST_INSERT_ROWID()");
  }
}

}  // namespace
