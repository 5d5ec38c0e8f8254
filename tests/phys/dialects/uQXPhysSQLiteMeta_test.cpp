#include "uQXPhysSQLiteMeta.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "../../stan/uQXStanErrorCode_fixture.h"
#include "RtlLocale.h"
#include "RtlString.h"
#include "uQXPhysCmdPreprocessor.h"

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

IPtr<TQXPhysSQLiteMetadata> NewMeta(int64_t AVersion = CCurrent, TQXPhysSQLiteBrand ABrand = sbSQLite,
                                    bool AColumnOrigin = true) {
  IPtr<TQXPhysSQLiteMetadata> result(new TQXPhysSQLiteMetadata(nullptr, ABrand, AVersion, AVersion, true,
                                                               AColumnOrigin));
  result->Initialize();
  return result;
}

// Runs the preprocessor's escape rendering and command parsing over AText: the output, or
// "error <code>".
struct TRender {
  IPtr<TQXPhysSQLiteMetadata> Meta = NewMeta();
  TQXPhysPreprocessor Prep;

  String operator()(const String& AText) {
    Prep.SetConnMetadata(Meta.Get());
    Prep.SetSource(AText);
    Prep.SetInstrs({TQXPhysPreprocessorInstr::piExpandEscapes, TQXPhysPreprocessorInstr::piParseSQL});
    const int code = ErrorCode([&] { Prep.Execute(); });
    return code ? u"error " + IntToStr(code) : Prep.GetDestination();
  }
};

// An input and the text it should give.
struct TTextCase {
  String Input;
  String Expected;
};

// Sets the calling thread's format settings for one test and puts the old ones back.
class TThreadSettings {
 public:
  explicit TThreadSettings(const TFormatSettings& ASettings) : FSaved(FormatSettings()) {
    SetThreadFormatSettings(ASettings);
  }
  ~TThreadSettings() { SetThreadFormatSettings(FSaved); }

 private:
  TFormatSettings FSaved;
};

// An in-memory SQLite database with a table, a view, a temporary table and an attached database
// whose name needs quotes.
class TEngine {
 public:
  static constexpr const char16_t* CAttached = u"x\"y z";

  TEngine() {
    EXPECT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
    Exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
         u"INSERT INTO t (name) VALUES ('a'), ('b');"
         u"CREATE VIEW v AS SELECT name FROM t;"
         u"CREATE TEMP TABLE tmp (k INT);"
         u"ATTACH DATABASE ':memory:' AS \"x\"\"y z\";"
         u"CREATE TABLE \"x\"\"y z\".other (c1 INT, c2 INT);");
  }
  ~TEngine() { sqlite3_close(FDb); }
  TEngine(const TEngine&) = delete;
  TEngine& operator=(const TEngine&) = delete;

  void Exec(const String& ASQL) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(FDb, Utf8Encode(ASQL).c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
  }

  // The rows of a query, "|" between columns and ";" between rows ("NULL" for null), or
  // "error: " and the engine's message.
  String Rows(const String& ASQL) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(FDb, Utf8Encode(ASQL).c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      return u"error: " + Utf8Decode(sqlite3_errmsg(FDb));
    String result;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (!result.empty()) result += u";";
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i) result += u"|";
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        result += text ? Utf8Decode(text) : String(u"NULL");
      }
    }
    if (rc != SQLITE_DONE) result = u"error: " + Utf8Decode(sqlite3_errmsg(FDb));
    sqlite3_finalize(stmt);
    return result;
  }

 private:
  sqlite3* FDb = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Construction, brand and capabilities

TEST(SQLiteMetadata, BrandIsReachableThroughTheConnectionMetadataInterface) {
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
  EXPECT_EQ(meta->GetArrayExecMode(), TQXPhysArrayExecMode::aeUpToFirstError);
}

TEST(SQLiteMetadata, VersionSwitches) {
  using enum TQXPhysArrayExecMode;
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
  EXPECT_EQ(meta->GetParamNameMaxLength(), 2147483647);
  EXPECT_TRUE(meta->GetEventSupported() && meta->GetInlineRefresh() && meta->GetAsyncAbortSupported() &&
              meta->GetIdentityInsertSupported() && meta->GetSelectWithoutFrom());
  EXPECT_FALSE(meta->GetTruncateSupported() || meta->GetColumnOriginProvided());
}

// ---------------------------------------------------------------------------------------------
// Names

TEST(SQLiteMetadata, NamesHaveACatalogAndThreeQuoteLevels) {
  IPtr<TQXPhysSQLiteMetadata> meta = NewMeta();
  auto decode = [&](const String& AName, TQXPhysDecodeOptions AOpts) {
    TQXPhysParsedName name;
    meta->DecodeObjName(AName, name, nullptr, AOpts);
    return name.FCatalog + u"|" + name.FBaseObject + u"|" + name.FObject;
  };
  using enum TQXPhysDecodeOption;
  EXPECT_EQ(decode(u"db.tab", {}), u"db||tab");
  EXPECT_EQ(decode(u"\"my db\".[my.tab]", {doUnquote}), u"my db||my.tab");
  EXPECT_EQ(decode(u"`a.b`", {doUnquote}), u"||a.b");
  // Quoted names are case-insensitive too: normalising folds them.
  EXPECT_EQ(decode(u"\"Db\".\"Tab\"", {doNormalize}), u"\"DB\"||\"TAB\"");

  const TTextCase quoted[] = {
      {u"my tab", u"\"my tab\""},
      {u"a\"b", u"[a\"b]"},        // the first level whose quotes the name does not hold
      {u"a\"]b", u"`a\"]b`"},
      {u"[x]", u"[x]"},            // already quoted
  };
  for (const TTextCase& c : quoted) EXPECT_EQ(meta->QuoteObjName(c.Input), c.Expected) << Utf8Encode(c.Input);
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
  EXPECT_EQ(engine.Rows(u"PRAGMA " + attached + u"table_info(\"other\")"), u"0|c1|INT|0|NULL|0;1|c2|INT|0|NULL|0");
  EXPECT_EQ(engine.Rows(u"SELECT name FROM " + attached + u"sqlite_master"), u"other");
  EXPECT_EQ(engine.Rows(u"SELECT name FROM " + meta->GetCatalogPrefix(u"temp") + u"sqlite_temp_master"), u"tmp");
  EXPECT_EQ(engine.Rows(u"SELECT count(*) FROM " + meta->GetCatalogPrefix(u"main") + u"sqlite_master WHERE "
                        u"type = 'table' AND name = 't'"),
            u"1");
}

// ---------------------------------------------------------------------------------------------
// Escapes

TEST(SQLiteMetadata, EscapeKinds) {
  TRender render;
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
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);

  // The month names follow the same pattern with two-digit months.
  const String months = render(u"{fn MONTHNAME(d)}");
  EXPECT_TRUE(months.starts_with(u"CASE STRFTIME('%m', d) WHEN '01' THEN 'JANUARY' WHEN '02' THEN 'FEBRUARY'"))
      << Utf8Encode(months);
  EXPECT_TRUE(months.ends_with(u"WHEN '12' THEN 'DECEMBER' END")) << Utf8Encode(months);
}

// LIMIT reaches no dialect through the preprocessor, which applies it itself, and NONE names no
// function; a dialect still refuses both.
class TExposedSQLiteMetadata : public TQXPhysSQLiteMetadata {
 public:
  using TQXPhysSQLiteMetadata::TQXPhysSQLiteMetadata;
  using TQXPhysSQLiteMetadata::InternalEscapeFunction;
};

TEST(SQLiteMetadata, FunctionsWithoutRenderingRaise327) {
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
    EXPECT_NE(message.find(seq.FName), String::npos) << Utf8Encode(message);
  }
}

TEST(SQLiteMetadata, LocaleNamesAreUpperCasedLiterals) {
  TRender render;
  {
    TThreadSettings german(TFormatSettings::Create("de_DE"));
    const String days = render(u"{fn DAYNAME(d)}");
    EXPECT_NE(days.find(u"WHEN '1' THEN 'MONTAG'"), String::npos) << Utf8Encode(days);
    EXPECT_NE(days.find(u"WHEN '0' THEN 'SONNTAG' END"), String::npos) << Utf8Encode(days);
    const String months = render(u"{fn MONTHNAME(d)}");
    EXPECT_NE(months.find(u"WHEN '03' THEN 'MÄRZ'"), String::npos) << Utf8Encode(months);
  }
  {
    TThreadSettings c(TFormatSettings::Create("C"));
    EXPECT_NE(render(u"{fn DAYNAME(d)}").find(u"WHEN '1' THEN 'MONDAY'"), String::npos);
  }
  // A name with a quote stays one literal, on the engine too.
  TFormatSettings quoted = TFormatSettings::Invariant();
  quoted.LongDayNames[1] = u"lu'ndi";
  quoted.LongMonthNames[0] = u"jan') OR 1=1 --";
  TThreadSettings injected(quoted);
  EXPECT_NE(render(u"{fn DAYNAME(d)}").find(u"WHEN '1' THEN 'LU''NDI'"), String::npos);
  TEngine engine;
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
    EXPECT_NE(render(c.Text).substr(0, 5), u"error");
    EXPECT_EQ(render.Prep.GetSQLCommandKind(), c.Kind) << Utf8Encode(c.Text);
  }

  // Asked word by word, INSERT and UPDATE wait for the words that decide.
  IPtr<TExposedSQLiteMetadata> meta(new TExposedSQLiteMetadata(nullptr, sbSQLite, CCurrent, CCurrent, true, true));
  meta->Initialize();
  struct TWords {
    const char16_t* Words;
    TQXPhysCommandKind Kind;
  } words[] = {
      {u"INSERT", skNotResolved},        {u"INSERT,OR", skNotResolved},   {u"INSERT,INTO", skInsert},
      {u"INSERT,OR,UPDATE", skMerge},    {u"INSERT,OR,UPDATE,X", skInsert}, {u"UPDATE", skNotResolved},
      {u"UPDATE,T", skNotResolved},      {u"UPDATE,OR,INSERT", skMerge},  {u"UPDATE,T,SET", skUpdate},
  };
  for (const TWords& w : words) {
    TStringList tokens;
    tokens.SetCommaText(w.Words);
    EXPECT_EQ(meta->GetSQLCommandKind(&tokens), w.Kind) << Utf8Encode(w.Words);
  }
}

}  // namespace
