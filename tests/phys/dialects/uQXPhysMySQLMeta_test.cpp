/*
 * Checks the texts and answers the MySQL dialect gives, comparing them as strings with literals
 * written out here. The first part asks the metadata object directly, through NewMeta, or sends
 * escape sequences through the preprocessor, through Render. The second part drives the command
 * generator inside TDialectGen or TDialectPosting, whose call operator runs a lambda and hands
 * back its text, with a refusal shown as "error" and its number. Server versions are passed in as
 * plain numbers, so both sides of a version switch are tested by building two objects. A command
 * kind belongs to the text generated last, so it is read straight after that text.
 */
#include "uQXPhysMySQLMeta.h"

#include <gtest/gtest.h>

#include "RtlDataSet.h"
#include "uQXPhysDialect_fixture.h"
#include "uQXPhysMySQLMeta_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;
using enum TQXPhysMetaInfoKind;
using enum TQXPhysMySQLNameMode;

// A version is one integer: the major number, then two digits each for minor and release, then
// four more. 500600000 is thus 5.0.60 and 501100000 is 5.1.10. Plain integer comparison orders
// them, and 399999999 is the last value below 4.0.
constexpr int64_t C3222 = 322000000, C323 = 323000000, C40 = 400000000, C41 = 401000000, C50 = 500000000,
                  C5060 = 500600000, C51 = 501000000, C5110 = 501100000, C55 = 505000000, C56 = 506000000;

using TExposedMySQL = TExposedDialect<TQXPhysMySQLMetadata>;

// Gives a dialect whose protected parts the tests can reach. The defaults describe a recent server
// with case-sensitive names, so a test passes only what it wants to vary.
IPtr<TExposedMySQL> NewMeta(int64_t AVersion = CMariaDB1011, TQXPhysMySQLNameModes AModes = {nmCaseSens, nmDBApply},
                            bool ADoubleQuote = false) {
  // One version serves as both server and client version here; only AsTheDriversCreateIt tells the
  // two apart. The final true is the Unicode flag.
  IPtr<TExposedMySQL> result(new TExposedMySQL(nullptr, ADoubleQuote, AVersion, AVersion, AModes, true));
  result->Initialize();
  return result;
}

// Wraps a dialect of the given version in a preprocessor that turns escape sequences into MySQL
// text. The version is fixed when the dialect is built, so a test that varies it needs a new
// renderer for each case.
TDialectRender Render(int64_t AVersion = CMariaDB1011) {
  // The temporary from NewMeta lives until the return expression has been evaluated, so the
  // dialect is still held when the interface pointer takes its own hold on it.
  return TDialectRender(IPtr<IQXPhysConnectionMetadata>(NewMeta(AVersion).Get()));
}

// ---------------------------------------------------------------------------------------------
// Construction, capabilities and names

TEST(MySQLMetadata, AsTheDriversCreateIt) {
  // The MySQL driver: its name modes and a Unicode flag; the ODBC bridge: fixed modes, no Unicode.
  for (bool unicode : {true, false}) {
    // Server and client get different versions, 5.0 and 5.6, so that swapping the two constructor
    // arguments would fail the checks below.
    IPtr<IQXPhysConnectionMetadata> meta = MakeIntf<TQXPhysMySQLMetadata, IQXPhysConnectionMetadata>(
        nullptr, false, int64_t{C50}, int64_t{C56}, TQXPhysMySQLNameModes{nmCaseSens, nmDBApply}, unicode);
    EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkMySQL);
    EXPECT_EQ(meta->GetServerVersion(), C50);
    EXPECT_EQ(meta->GetClientVersion(), C56);
    EXPECT_EQ(meta->GetIsUnicode(), unicode);
  }
  IPtr<TExposedMySQL> meta = NewMeta();
  // MySQL names have no schema level: a catalog (the database) comes directly above the object.
  // The metadata texts further down depend on this when they drop the schema they are given.
  EXPECT_EQ(meta->GetNameParts(), (TQXPhysNameParts{npCatalog, npBaseObject, npObject}));
  EXPECT_EQ(meta->GetParamNameMaxLength(), 64);
  EXPECT_EQ(meta->GetArrayExecMode(), TQXPhysArrayExecMode::aeOnErrorUndoAll);
  EXPECT_EQ(meta->GetLimitOptions(), (TQXPhysLimitOptions{TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows}));
  EXPECT_TRUE(meta->GetIdentityInsertSupported());
  EXPECT_FALSE(meta->GetServerCursorSupported());
}

// Walks the version boundaries from both sides. Savepoints start at 4.1, aborting a running
// command at 5.0 and default values at 4.0, so 400999999 still has no savepoints while 401000000
// has them.
TEST(MySQLMetadata, VersionSwitches) {
  using enum TQXPhysDefaultValues;
  struct TCase {
    // Version 0 stands for an unknown server and is treated in two ways: the optional features
    // count as missing, yet the version-bound keywords count as reserved. Quoting a word without
    // need does no harm, while leaving a reserved word bare would break the statement.
    int64_t Version;
    bool Savepoints, AsyncAbort;
    TQXPhysDefaultValues DefValues;
    // ACCESSIBLE came with 5.1, SIGNAL with 5.5, ENGINE with 5.6; ZEROFILL was always there.
    bool Accessible, Signal, Engine;
  } cases[] = {
      {0, false, false, dvNone, true, true, true},     {399999999, false, false, dvNone, false, false, false},
      {C40, false, false, dvDef, false, false, false}, {400999999, false, false, dvDef, false, false, false},
      {C41, true, false, dvDef, false, false, false},  {499999999, true, false, dvDef, false, false, false},
      {C50, true, true, dvDef, false, false, false},   {500960000, true, true, dvDef, false, false, false},
      {C51, true, true, dvDef, true, false, false},    {C55, true, true, dvDef, true, true, false},
      {C56, true, true, dvDef, true, true, true},      {CMariaDB1011, true, true, dvDef, true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Version);
    // The keyword list depends on the version, so each row builds its own dialect.
    IPtr<TExposedMySQL> meta = NewMeta(c.Version);
    EXPECT_EQ(meta->GetTxSavepoints(), c.Savepoints);
    EXPECT_EQ(meta->GetAsyncAbortSupported(), c.AsyncAbort);
    EXPECT_EQ(meta->GetDefValuesSupported(), c.DefValues);
    EXPECT_EQ(meta->IsKeyword(u"ACCESSIBLE"), c.Accessible);
    EXPECT_EQ(meta->IsKeyword(u"SIGNAL"), c.Signal);
    EXPECT_EQ(meta->IsKeyword(u"ENGINE"), c.Engine);
    // These words must be reserved at every version in the table, and ORDERS at none. The latter
    // matters to the generator tests, which expect ORDERS to appear without quotes.
    EXPECT_TRUE(meta->IsKeyword(u"ZEROFILL") && meta->IsKeyword(u"INT8") && meta->IsKeyword(u"INTEGER"));
    EXPECT_FALSE(meta->IsKeyword(u"ORDERS"));
  }
}

// Each set of name modes: which parts keep their case and which fold to lower case, as names
// decoded from a text and as written back.
TEST(MySQLMetadata, NameModesGiveTheCaseRules) {
  // With nmDBApply the case rule covers the catalog as well; without it only the two object parts
  // are covered. A part in neither set folds to upper case, which is why Shop.Orders under
  // nmCaseSens alone decodes to SHOP and Orders.
  const TQXPhysNameParts all{npCatalog, npBaseObject, npObject}, objects{npBaseObject, npObject};
  struct TCase {
    const char* Name;
    TQXPhysMySQLNameModes Modes;
    TQXPhysNameParts CaseSens, LowerCase;
    const char16_t* Decoded;  // of Shop.Orders and Shop.`Orders`
  } cases[] = {
      {"case-sensitive", {nmCaseSens, nmDBApply}, all, {}, u"Shop|Orders Shop|`Orders`"},
      {"case-sensitive tables", {nmCaseSens}, objects, {}, u"SHOP|Orders SHOP|`Orders`"},
      {"lower case", {nmDefLowerCase, nmDBApply}, {}, all, u"shop|orders shop|`orders`"},
      {"lower-case tables", {nmDefLowerCase}, {}, objects, u"SHOP|orders SHOP|`orders`"},
      {"neither", {}, {}, {}, u"SHOP|ORDERS SHOP|`ORDERS`"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<TExposedMySQL> meta = NewMeta(CMariaDB1011, c.Modes);
    EXPECT_EQ(meta->GetNameCaseSensParts(), c.CaseSens);
    // The quoted set equals the unquoted one, so quoting a name does not protect its case: with no
    // modes at all, `Orders` is decoded as `ORDERS`.
    EXPECT_EQ(meta->GetNameQuotedCaseSensParts(), c.CaseSens);
    EXPECT_EQ(meta->GetNameDefLowCaseParts(), c.LowerCase);
    String decoded;
    for (const char16_t* text : {u"Shop.Orders", u"Shop.`Orders`"}) {
      TQXPhysParsedName name;
      meta->DecodeObjName(text, name, nullptr, {TQXPhysDecodeOption::doNormalize});
      // Both decoded names are joined in one string, with a bar between catalog and object and a
      // blank between the names, so one comparison covers the unquoted and the quoted form.
      decoded += (decoded.empty() ? u"" : u" ") + name.FCatalog + u"|" + name.FObject;
    }
    EXPECT_EQ(decoded, c.Decoded);
  }
}

// Backquotes work in both rounds, while double quotes count as name quotes only when the
// constructor flag asks for them. The word engine is quoted because the default version is past
// 5.6, where it becomes a keyword.
TEST(MySQLMetadata, BackquotesAndOptionalDoubleQuotes) {
  for (bool doubleQuote : {false, true}) {
    IPtr<TExposedMySQL> meta = NewMeta(CMariaDB1011, {nmCaseSens, nmDBApply}, doubleQuote);
    SCOPED_TRACE(doubleQuote);
    const TTextCase cases[] = {
        {u"orders", u"orders"},
        {u"my col", u"`my col`"},
        {u"select", u"`select`"},
        {u"engine", u"`engine`"},
        {u"a`b", doubleQuote ? u"\"a`b\"" : u"a`b"},
    };
    for (const TTextCase& c : cases)
      EXPECT_EQ(meta->QuoteNameIfReq(c.Input, npObject), c.Expected) << Utf8Encode(c.Input);
    // Without the flag a double-quoted text is not a name, which agrees with MySQL's default of
    // reading it as a string.
    EXPECT_EQ(meta->IsNameQuoted(u"\"a b\""), doubleQuote);
    // Inside backquotes a doubled backquote stands for one, so removing the quotes must also undo
    // the doubling.
    EXPECT_EQ(meta->UnQuoteObjName(u"`a``b`"), u"a`b");
  }
}

// ---------------------------------------------------------------------------------------------
// Escapes

TEST(MySQLMetadata, EscapeKindsOnEitherSideOf40) {
  // The date and time escapes change form at 4.0: a CAST from there on, a bare string literal
  // before. The rows at 399999999 and C40 pin that boundary.
  struct TCase {
    int64_t Version;
    // These are C++ literals, so each backslash of the real text is written twice. The argument of
    // the {dt} row with x therefore holds two backslashes, and its expected CAST holds four.
    const char16_t* Input;
    const char16_t* Expected;
  } cases[] = {
      // A quoted 'True' is a string the server reads as 0.
      {CMariaDB1011, u"{l True}", u"TRUE"},
      {CMariaDB1011, u"{l false}", u"FALSE"},
      {C3222, u"{l TRUE}", u"TRUE"},
      {CMariaDB1011, u"{e 1.5}", u"1.5"},
      {CMariaDB1011, u"{d '2020-01-02'}", u"CAST('2020-01-02' AS DATE)"},
      {CMariaDB1011, u"{t '10:11:12'}", u"CAST('10:11:12' AS TIME)"},
      {CMariaDB1011, u"{dt '2020-01-02 10:11:12'}", u"CAST('2020-01-02 10:11:12' AS DATETIME)"},
      {399999999, u"{d '2020-01-02'}", u"'2020-01-02'"},
      {399999999, u"{t '10:11:12'}", u"'10:11:12'"},
      {399999999, u"{dt '2020-01-02 10:11:12'}", u"'2020-01-02 10:11:12'"},
      {C40, u"{d '2020-01-02'}", u"CAST('2020-01-02' AS DATE)"},
      {CMariaDB1011, u"{s 'O''Brien'}", u"'O''Brien'"},
      // A backslash escapes in the server's literals: doubled, so the value stays one literal.
      // ("\\" in {s} is one backslash of the value, in a quoted argument two.)
      {CMariaDB1011, u"{s 'a\\\\'' OR 1=1 --'}", u"'a\\\\'' OR 1=1 --'"},
      {CMariaDB1011, u"{s 'C:\\\\dir\\\\'}", u"'C:\\\\dir\\\\'"},
      {399999999, u"{d '2020\\\\'') OR (''1'}", u"'2020\\\\\\\\'') OR (''1'"},
      {CMariaDB1011, u"{dt 'x\\\\'}", u"CAST('x\\\\\\\\' AS DATETIME)"},
      {CMariaDB1011, u"{escape '\\' a LIKE 'a\\_b'}", u"a LIKE 'a\\_b' ESCAPE '\\\\'"},
      {CMariaDB1011, u"{escape '!' a LIKE 'a!_b'}", u"a LIKE 'a!_b' ESCAPE '!'"},
      {CMariaDB1011, u"{id 'my table'}", u"`my table`"},
  };
  for (const TCase& c : cases) {
    TDialectRender render = Render(c.Version);
    EXPECT_EQ(render(c.Input), c.Expected) << c.Version << " " << Utf8Encode(c.Input);
  }
  // The helper doubles quotes and backslashes alike. Doubling only the quotes would let a
  // backslash in front of one change where the server ends the literal.
  EXPECT_EQ(MySQLQuotedStr(u"it's a \\ test"), u"'it''s a \\\\ test'");
}

// Covers the function escapes at the default version. ROUND and TRUNCATE with one argument get an
// explicit 0 as the second. DECODE becomes a CASE: arguments after the first are taken in pairs,
// and a single one left over becomes the ELSE, so x,1,'a','c' ends in ELSE 'c'.
TEST(MySQLMetadata, EscapeFunctionTexts) {
  // The version is the same for the whole table, so one renderer serves all rows, including the
  // last, which is refused.
  TDialectRender render = Render();
  const TTextCase cases[] = {
      {u"{fn PI()}", u"PI()"},
      {u"{fn CURDATE()}", u"CURDATE()"},
      {u"{fn NOW()}", u"NOW()"},
      {u"{fn ABS(a)}", u"ABS(a)"},
      {u"{fn IFNULL(a,0)}", u"IFNULL(a, 0)"},
      {u"{fn CONCAT(a,b)}", u"CONCAT(a, b)"},
      {u"{fn ROUND(a)}", u"ROUND(a, 0)"},
      {u"{fn ROUND(a,2)}", u"ROUND(a, 2)"},
      {u"{fn TRUNCATE(a)}", u"TRUNCATE(a, 0)"},
      {u"{fn TRUNCATE(a,2)}", u"TRUNCATE(a, 2)"},
      {u"{fn DECODE(x,1,'a',2,'b')}", u"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END"},
      {u"{fn DECODE(x,1,'a','c')}", u"CASE x WHEN 1 THEN 'a' ELSE 'c' END"},
      {u"{fn BIT_LENGTH(a)}", u"BIT_LENGTH(a)"},
      {u"{fn LENGTH(a)}", u"LENGTH(RTRIM(a))"},
      {u"{fn POSITION('b','abc')}", u"POSITION('b' IN 'abc')"},
      {u"{fn RANDOM()}", u"RAND()"},
      {u"{fn RANDOM(7)}", u"RAND(7)"},
      {u"{fn EXTRACT('day',d)}", u"EXTRACT(DAY FROM d)"},
      {u"{fn WEEK(d)}", u"(WEEK(d) + 1)"},
      {u"{fn CATALOG()}", u"DATABASE()"},
      {u"{fn SCHEMA()}", u"''"},
      {u"{fn IF(a > 1,'x','y')}", u"CASE WHEN a > 1 THEN 'x' ELSE 'y' END"},
      {u"{fn CONVERT(a,SIGNED)}", u"CONVERT(a, SIGNED)"},
      {u"{fn NOSUCH(a)}", u"error 327"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

// The renderings that depend on the server: 4.0 for BIT_LENGTH, WEEK and CONVERT; 5.0 for
// TIMESTAMPADD and TIMESTAMPDIFF; 5.0.60 for MICROSECOND.
TEST(MySQLMetadata, FunctionsOnEitherSideOfTheirSwitches) {
  // A version just below a switch stands beside the switch itself. Below 5.0 TIMESTAMPADD is
  // written as DATE_ADD with weeks turned into days, and the brackets keep the count whole: for n
  // = 3, (n - 1) * 7 gives 14 days, whereas n - 1 * 7 would give -4. TIMESTAMPDIFF has no such
  // substitute and is refused.
  struct TCase {
    int64_t Version;
    const char16_t* Input;
    const char16_t* Expected;
  } cases[] = {
      {399999999, u"{fn BIT_LENGTH(a)}", u"(LENGTH(a) * 8)"},
      {C40, u"{fn BIT_LENGTH(a)}", u"BIT_LENGTH(a)"},
      {399999999, u"{fn WEEK(d)}", u"WEEK(d)"},
      {C40, u"{fn WEEK(d)}", u"(WEEK(d) + 1)"},
      {399999999, u"{fn CONVERT(a,SIGNED)}", u"a"},
      {C40, u"{fn CONVERT(a,SIGNED)}", u"CONVERT(a, SIGNED)"},
      {C41, u"{fn TIMESTAMPADD(WEEK,2,d)}", u"DATE_ADD(d, INTERVAL 2 * 7 DAY)"},
      // the count is one operand before the product
      {C41, u"{fn TIMESTAMPADD('week',n - 1,d)}", u"DATE_ADD(d, INTERVAL (n - 1) * 7 DAY)"},
      {C41, u"{fn TIMESTAMPADD(day,2,d)}", u"DATE_ADD(d, INTERVAL 2 DAY)"},
      {499999999, u"{fn TIMESTAMPDIFF(DAY,a,b)}", u"error 327"},
      {C50, u"{fn TIMESTAMPADD('week',2,d)}", u"TIMESTAMPADD(WEEK, 2, d)"},
      {C50, u"{fn TIMESTAMPADD(frac_second,2,d)}", u"TIMESTAMPADD(FRAC_SECOND, 2, d)"},
      {C50, u"{fn TIMESTAMPDIFF(DAY,a,b)}", u"TIMESTAMPDIFF(DAY, a, b)"},
      {C5060 - 1, u"{fn TIMESTAMPDIFF('frac_second',a,b)}", u"TIMESTAMPDIFF(FRAC_SECOND, a, b)"},
      {C5060, u"{fn TIMESTAMPDIFF('frac_second',a,b)}", u"TIMESTAMPDIFF(MICROSECOND, a, b)"},
      {C51, u"{fn TIMESTAMPADD('frac_second',2,d)}", u"TIMESTAMPADD(MICROSECOND, 2, d)"},
  };
  for (const TCase& c : cases) {
    TDialectRender render = Render(c.Version);
    EXPECT_EQ(render(c.Input), c.Expected) << c.Version << " " << Utf8Encode(c.Input);
  }
  // LIMIT reaches no dialect through the preprocessor, NONE names no function: both refused.
  IPtr<TExposedMySQL> meta = NewMeta();
  // The dialect's function is called directly here, since the preprocessor offers no way to pass
  // these two codes to it. The refusal has the same number as an unknown function name.
  EXPECT_EQ(meta->Function(efLIMIT, u"LIMIT", {u"1"}), u"error 327");
  EXPECT_EQ(meta->Function(efNONE, u"NONE", {}), u"error 327");
}

// A statement's kind is decided from its leading words, given here separated by commas. START
// alone is not enough, because TRANSACTION and SLAVE after it lead to different kinds, so it
// yields skNotResolved until a second word is known.
TEST(MySQLMetadata, CommandKinds) {
  IPtr<TExposedMySQL> meta = NewMeta();
  struct TWords {
    const char16_t* Words;
    TQXPhysCommandKind Kind;
  } words[] = {
      {u"SHOW,TABLES", skSelect}, {u"EXPLAIN,SELECT", skSelect},  {u"CALL,P", skExecute},
      {u"REPLACE,INTO", skMerge}, {u"START", skNotResolved},      {u"START,TRANSACTION", skStartTransaction},
      {u"START,SLAVE", skOther},  {u"BEGIN", skStartTransaction}, {u"SELECT", skSelect},
      {u"INSERT,INTO", skInsert}, {u"COMMIT", skCommit},          {u"SET,NAMES", skSet},
  };
  for (const TWords& w : words) EXPECT_EQ(KindOfWords(*meta, w.Words), w.Kind) << Utf8Encode(w.Words);
  TDialectRender render = Render();
  EXPECT_EQ(render(u"REPLACE INTO t VALUES (1)"), u"REPLACE INTO t VALUES (1)");
  // The preprocessor sets the kind while it renders, so it can be read only after the call above.
  // REPLACE counts as a merge although its text passes through unchanged.
  EXPECT_EQ(render.Prep.GetSQLCommandKind(), skMerge);
}

// ---------------------------------------------------------------------------------------------
// Command generator

using TMySQLGen = TDialectGen<TQXPhysMySQLCommandGenerator>;

// Pairs each generated text with the command kind that must go with it. Committing a savepoint
// gives an empty text, so there is nothing to send, yet its kind is still skOther.
TEST(MySQLCommandGenerator, SavepointsCallPingAndIdentity) {
  using TIntfFunc = std::function<String(IQXPhysCommandGenerator&)>;
  struct TCase {
    const char* Name;
    // The generic lambdas in the table are stored behind one function type that takes the
    // generator's interface, so methods with different arguments fit in the same column.
    TIntfFunc Generate;
    const char16_t* Expected;
    TQXPhysCommandKind Kind;
  } cases[] = {
      {"savepoint", [](auto& G) { return G.GenerateSavepoint(u"sp1"); }, u"SAVEPOINT sp1", skOther},
      {"rollback to", [](auto& G) { return G.GenerateRollbackToSavepoint(u"sp1"); }, u"ROLLBACK TO SAVEPOINT sp1",
       skOther},
      {"a level's commit", [](auto& G) { return G.GenerateCommitSavepoint(u"sp1"); }, u"", skOther},
      {"call", [](auto& G) { return G.GenerateCall(u"p(1)"); }, u"CALL p(1)", skExecute},
      {"ping", [](auto& G) { return G.GeneratePing(); }, u"SELECT 1", skSelect},
      {"identity", [](auto& G) { return G.GenerateReadGenerator(u"", u"ID", false, true); },
       u"SELECT LAST_INSERT_ID() AS ID", skSelect},
  };
  // One generator runs through the whole table, so the kind left by one row must be replaced by
  // the next.
  TMySQLGen gen(MySQLDialect());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IQXPhysCommandGenerator& g = *gen.Gen;
    // The text is produced through the wrapper's call operator so that an error would appear as
    // text in the comparison. The lambda ignores the argument it is given and uses the interface
    // reference taken above.
    EXPECT_EQ(gen([&](auto&) { return c.Generate(g); }), c.Expected);
    EXPECT_EQ(g.GetCommandKind(), c.Kind);
  }
  // The argument makes no difference on MySQL, where the last inserted id is read by the same
  // function either way.
  EXPECT_EQ(gen.Gen->GetIdentity(true), u"LAST_INSERT_ID()");
  EXPECT_EQ(gen.Gen->GetIdentity(false), u"LAST_INSERT_ID()");
}

// Checks how a number of rows to skip and a number to return become a LIMIT clause. Zero rows is a
// real limit and is written, while -1 means no limit and, with nothing to skip, adds no clause.
TEST(MySQLCommandGenerator, RowWindow) {
  // When rows are skipped the offset comes first, so {10, 5} gives LIMIT 10, 5, which returns rows
  // 11 to 15.
  struct TCase {
    int Skip, Rows;
    const char16_t* Expected;
  } cases[] = {
      {10, 5, u"q LIMIT 10, 5"},
      {10, 2147483637, u"q LIMIT 10, 2147483637"},  // no row limit
      {0, 5, u"q LIMIT 5"},
      {0, 0, u"q LIMIT 0"},
      {0, -1, u"q"},
  };
  TMySQLGen gen(MySQLDialect());
  for (const TCase& c : cases)
    EXPECT_EQ(gen.Gen->GetLimitSelect(u"q", c.Skip, c.Rows), c.Expected) << c.Skip << " " << c.Rows;
  // MySQL cannot skip rows without also giving a count, so an open-ended window gets the largest
  // 32-bit integer less the skip: 2147483647 - 20 = 2147483627. The subtraction keeps skip plus
  // count within that range.
  EXPECT_EQ(gen.NewGen()->GenerateLimitSelect(u"SELECT 1", 20, -1, false), u"SELECT 1 LIMIT 20, 2147483627");
  // With the last argument true the window is one row larger than asked for, so 2 rows become
  // LIMIT 3.
  EXPECT_EQ(gen.NewGen()->GenerateLimitSelect(u"SELECT 1", 0, 2, true), u"SELECT 1 LIMIT 3");
  // The option stays on the generator once set, so this check comes after those that expect the
  // clause on the same line.
  gen.Gen->SetGenOptions({TQXPhysCommandGeneratorOption::goBeautify});
  EXPECT_EQ(gen.Gen->GetLimitSelect(u"q", 1, 2), u"q\r\nLIMIT 1, 2");
}

// A parameter of a call: name, type, data type, position, precision and scale.
struct TProcParam {
  // Plain aggregate whose defaults let a table row name only what matters to it: {u"A", ptInput}
  // is an integer with no position, precision or scale.
  const char16_t* Name;
  TParamType Type;
  TFieldType DataType = TFieldType::ftInteger;
  // Counts from 1 and decides the argument order only when binding by number. When binding by name
  // the parameters keep the order in which they were added, and 0 will do.
  int Position = 0;
  int Precision = 0, Scale = 0;
};

// Builds a generator and a parameter list for one call and returns the statement text. Failures
// show in two ways: a refusal by the dialect comes back as an error text, while a missing position
// leaves as an EDatabaseError, and the tests below rely on both.
String ProcCall(int64_t AVersion, TQXParamBindMode ABind, const std::vector<TProcParam>& AParams,
                const char16_t* AProc = u"p") {
  TMySQLGen gen(MySQLDialect(AVersion));
  TQXParams params;
  params.SetBindMode(ABind);
  for (const TProcParam& p : AParams) {
    TQXParam* param = params.Add(p.Name, p.DataType, -1, p.Type);
    param->SetPosition(p.Position);
    // Precision and scale matter to the DECIMAL casts of output parameters and are left at zero
    // elsewhere.
    param->SetPrecision(p.Precision);
    param->SetNumericScale(p.Scale);
  }
  // The call text is built from this list, so the list must be complete before the generator is
  // asked for the text.
  gen.Gen->SetParams(&params);
  return gen([&](auto& G) { return G.GenerateStoredProcCall(String(), String(), String(), AProc, skStoredProc); });
}

TEST(MySQLCommandGenerator, StoredProcCallsStagedThroughSessionVariables) {
  using enum TParamType;
  using enum TQXParamBindMode;
  using enum TFieldType;
  // A call takes up to three statements: SET fills the session variables of the inputs, CALL
  // passes the variables, and SELECT returns the outputs. Statements with nothing to do are left
  // out. Variables are numbered by place in the list, and a function's result uses up a number
  // without being passed, so its first argument is @P2.
  struct TCase {
    const char* Name;
    int64_t Version;
    TQXParamBindMode Bind;
    // An unknown direction is handled as an input: it gets a value in SET but no column in the
    // final SELECT. An input-output parameter has both.
    std::vector<TProcParam> Params;
    const char16_t* Expected;
  } cases[] = {
      {"an input and an output",
       CMariaDB1011,
       pbByName,
       {{u"A", ptInput}, {u"B", ptOutput}},
       u"SET @P1 = ?; CALL `p`(@P1, @P2); SELECT CAST(@P2 AS SIGNED) AS `B`"},
      {"an input-output and an unknown",
       CMariaDB1011,
       pbByName,
       {{u"A", ptInputOutput, ftString}, {u"B", ptUnknown}},
       u"SET @P1 = ?, @P2 = ?; CALL `p`(@P1, @P2); SELECT @P1 AS `A`"},
      {"no parameters", CMariaDB1011, pbByName, {}, u"CALL `p`()"},
      {"a function: the result and an input",
       CMariaDB1011,
       pbByName,
       {{u"R", ptResult}, {u"A", ptInput}},
       u"SET @P2 = ?; SELECT `p`(@P2) AS RESULT"},
      {"a function with an output",
       CMariaDB1011,
       pbByName,
       {{u"R", ptResult}, {u"A", ptInput}, {u"B", ptOutput, ftDate}},
       u"SET @P2 = ?; SELECT `p`(@P2, @P3) AS RESULT, CAST(@P3 AS DATE) AS `B`"},
      {"a function without arguments", CMariaDB1011, pbByName, {{u"R", ptResult}}, u"SELECT `p`() AS RESULT"},
      // By number in the order of the positions.
      {"by number",
       CMariaDB1011,
       pbByNumber,
       {{u"B", ptOutput, ftInteger, 2}, {u"A", ptInput, ftInteger, 1}},
       u"SET @P1 = ?; CALL `p`(@P1, @P2); SELECT CAST(@P2 AS SIGNED) AS `B`"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ProcCall(c.Version, c.Bind, c.Params), c.Expected) << c.Name;

  // Each output cast, on either side of 5.1 (from which a bare DECIMAL is no longer written).
  struct TCast {
    // A session variable does not carry the declared type of the parameter, so the SELECT casts it
    // back. A missing precision beside a scale becomes 65, MySQL's maximum: 0 and 3 give
    // DECIMAL(65,3). A precision of 12 with no scale gives DECIMAL(12).
    TFieldType Type;
    int Precision, Scale;
    // Null means that no cast is expected and the variable is selected as it is, which holds for
    // strings and blobs on both sides of 5.1.
    const char16_t* Before51;
    const char16_t* From51;
  } casts[] = {
      {ftSmallint, 0, 0, u"SIGNED", u"SIGNED"},
      {ftLargeint, 0, 0, u"SIGNED", u"SIGNED"},
      {ftByte, 0, 0, u"SIGNED", u"SIGNED"},
      {ftLongWord, 0, 0, u"SIGNED", u"SIGNED"},
      {ftFloat, 0, 0, u"DECIMAL", nullptr},
      {ftBCD, 10, 2, u"DECIMAL(10,2)", u"DECIMAL(10,2)"},
      {ftFMTBcd, 0, 3, u"DECIMAL(65,3)", u"DECIMAL(65,3)"},
      {ftCurrency, 12, 0, u"DECIMAL(12)", u"DECIMAL(12)"},
      {ftSingle, 0, 0, u"DECIMAL", nullptr},
      {ftDate, 0, 0, u"DATE", u"DATE"},
      {ftTime, 0, 0, u"TIME", u"TIME"},
      {ftDateTime, 0, 0, u"DATETIME", u"DATETIME"},
      {ftTimeStamp, 0, 0, u"DATETIME", u"DATETIME"},
      {ftString, 0, 0, nullptr, nullptr},
      {ftBlob, 0, 0, nullptr, nullptr},
  };
  // Each type is tried at the last version number before 5.1 and at 5.1 itself, so a switch placed
  // one version off would show.
  for (const TCast& c : casts)
    for (int64_t version : {C51 - 1, C51}) {
      const char16_t* cast = version < C51 ? c.Before51 : c.From51;
      const String select = cast ? u"CAST(@P1 AS " + String(cast) + u")" : String(u"@P1");
      // A lone output has no value to send, so the text starts at CALL without a SET in front.
      EXPECT_EQ(ProcCall(version, pbByName, {{u"B", ptOutput, c.Type, 0, c.Precision, c.Scale}}),
                u"CALL `p`(@P1); SELECT " + select + u" AS `B`")
          << int(c.Type) << " " << version;
    }

  // The routine's name is quoted and normalised; an output's name too.
  EXPECT_EQ(ProcCall(CMariaDB1011, pbByName, {{u"my out", ptOutput, ftString}}, u"Sales"),
            u"CALL `Sales`(@P1); SELECT @P1 AS `my out`");
  // A bare name with a backquote inside is refused instead of being quoted, and ProcCall returns
  // the refusal as text.
  EXPECT_EQ(ProcCall(CMariaDB1011, pbByName, {}, u"a`b"), u"error 331");
  // By number, a position without a parameter is the list's not-found error.
  EXPECT_THROW(ProcCall(CMariaDB1011, pbByNumber, {{u"A", ptInput, ftInteger, 1}, {u"C", ptInput, ftInteger, 3}}),
               EDatabaseError);
}

using TPosting = TDialectPosting<TQXPhysMySQLCommandGenerator>;

TEST(MySQLCommandGenerator, PessimisticLocksAndPosting) {
  struct TCase {
    const char* Name;
    // Takes the whole posting fixture, not just the generator, because a case must first set the
    // lock options or change the row before it asks for the text.
    std::function<String(TPosting&)> Generate;
    const char16_t* Expected;
    TQXPhysCommandKind Kind;
  } cases[] = {
      {"lock at once",
       [](TPosting& T) {
         // Mode and point together choose the lock clause, so both are set before the text is
         // generated. An immediate lock is exclusive, FOR UPDATE, and keeps other sessions from
         // changing the row while it is being edited.
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         T.Update()->SetLockPoint(TQXLockPoint::lpImmediate);
         // Asks for the data columns in the select list, so that the locking statement also
         // returns the row's current values.
         T.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
         return T.Gen.Gen->GenerateLock();
       },
       u"SELECT A.ID, A.`NAME`, A.QTY FROM ORDERS A WHERE A.ID = ? FOR UPDATE", skSelectForLock},
      {"lock at posting",
       [](TPosting& T) {
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         // A lock taken only at posting is the shared one, LOCK IN SHARE MODE; the rest of the
         // statement is the same as for the immediate lock.
         T.Update()->SetLockPoint(TQXLockPoint::lpDeferred);
         T.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
         return T.Gen.Gen->GenerateLock();
       },
       u"SELECT A.ID, A.`NAME`, A.QTY FROM ORDERS A WHERE A.ID = ? LOCK IN SHARE MODE", skSelectForLock},
      {"insert",
       [](TPosting& T) {
         // The new row must exist before the insert is generated, since the columns and markers
         // are built from it.
         T.NewOrder();
         return T.Gen.Gen->GenerateInsert();
       },
       u"INSERT INTO ORDERS (ID, `NAME`, QTY) VALUES (?, ?, ?)", skInsert},
      {"update",
       [](TPosting& T) {
         // Changes column 2, counted from zero, which is QTY. The expected update sets only that
         // column and finds the row by its key, so ID appears just in the WHERE.
         T.Edit(2, Variant(7));
         return T.Gen.Gen->GenerateUpdate();
       },
       u"UPDATE ORDERS SET QTY = ? WHERE ID = ?", skUpdate},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Lock options and row changes stay with the fixture, so each case gets a new one, and it is
    // gone before the next case begins.
    TPosting t(MySQLDialect());
    EXPECT_EQ(t.Gen([&](auto&) { return c.Generate(t); }), c.Expected);
    EXPECT_EQ(t.Gen.Gen->GetCommandKind(), c.Kind);
  }
}

// ---------------------------------------------------------------------------------------------
// Metadata texts

struct TMetaCall {
  // Arguments of one metadata request, with empty strings for the parts a case does not use.
  TQXPhysMetaInfoKind Kind;
  const char16_t* Catalog = u"";
  // Used when the object itself belongs to a table: for the fields of an index or a key, this is
  // the table and Object is the index or key. Otherwise the table goes in Object.
  const char16_t* Base = u"";
  const char16_t* Object = u"";
  const char16_t* Wildcard = u"";
};

// Generates the text for one metadata request, with any refusal turned into an error text by the
// wrapper.
String MetaText(TMySQLGen& AGen, const TMetaCall& ACall) {
  return AGen([&](auto& G) {
    // The schema argument is a marker word. It turns up in none of the expected texts, which
    // proves that the dialect drops it.
    return G.GenerateSelectMetaInfo(ACall.Kind, ACall.Catalog, u"ignored", ACall.Base, ACall.Object, ACall.Wildcard, {},
                                    {}, 0);
  });
}

// The common start of the routine queries, ending before any WHERE because a case may have no
// filter at all. The cases close it with ORDER BY 3, 5, which are the schema and routine name
// columns. The casts give the null columns a definite type.
const String CProcs =
    u"SELECT CAST(NULL AS UNSIGNED) AS RECNO, ROUTINE_SCHEMA AS CATALOG_NAME, CAST(NULL AS CHAR(64)) AS SCHEMA_NAME, "
    u"CAST(NULL AS CHAR(64)) AS PACK_NAME, ROUTINE_NAME AS PROC_NAME, CAST(NULL AS UNSIGNED) AS OVERLOAD, CASE "
    u"ROUTINE_TYPE WHEN 'FUNCTION' THEN 1 WHEN 'PROCEDURE' THEN 0 END AS PROC_TYPE, 0 AS PROC_SCOPE, CAST(NULL AS "
    u"UNSIGNED) AS IN_PARAMS, CAST(NULL AS UNSIGNED) AS OUT_PARAMS FROM INFORMATION_SCHEMA.ROUTINES";

// Ends inside the WHERE, since a foreign key query always names a catalog and a table. Delete and
// update rules become numbers, and a rule not listed, such as NO ACTION, becomes 0. ORDER BY 5 in
// the cases sorts by the key's name, the fifth column.
const String CForeignKeys =
    u"SELECT CAST(NULL AS UNSIGNED) AS RECNO, RC.CONSTRAINT_SCHEMA AS CATALOG_NAME, CAST(NULL AS CHAR(64)) AS "
    u"SCHEMA_NAME, RC.TABLE_NAME AS TABLE_NAME, RC.CONSTRAINT_NAME AS FKEY_NAME, RC.UNIQUE_CONSTRAINT_SCHEMA AS "
    u"PKEY_CATALOG_NAME, CAST(NULL AS CHAR(64)) AS PKEY_SCHEMA_NAME, RC.REFERENCED_TABLE_NAME AS PKEY_TABLE_NAME, "
    u"CASE RC.DELETE_RULE WHEN 'CASCADE' THEN 1 WHEN 'RESTRICT' THEN 2 WHEN 'SET NULL' THEN 3 WHEN 'SET DEFAULT' "
    u"THEN 4 ELSE 0 END AS DELETE_RULE, CASE RC.UPDATE_RULE WHEN 'CASCADE' THEN 1 WHEN 'RESTRICT' THEN 2 WHEN 'SET "
    u"NULL' THEN 3 WHEN 'SET DEFAULT' THEN 4 ELSE 0 END AS UPDATE_RULE FROM INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS "
    u"RC WHERE ";

// Also ends inside the WHERE. KEY_COLUMN_USAGE lists primary and unique keys too, so the cases
// expect a condition that the referenced table is not null. ORDER BY 8 sorts by column position,
// which keeps the columns of a multi-column key in their order.
const String CForeignKeyFields =
    u"SELECT CAST(NULL AS UNSIGNED) AS RECNO, K.CONSTRAINT_SCHEMA AS CATALOG_NAME, CAST(NULL AS CHAR(64)) AS "
    u"SCHEMA_NAME, K.TABLE_NAME AS TABLE_NAME, K.CONSTRAINT_NAME AS FKEY_NAME, K.COLUMN_NAME AS COLUMN_NAME, "
    u"K.REFERENCED_COLUMN_NAME AS PKEY_COLUMN_NAME, K.ORDINAL_POSITION AS COLUMN_POSITION FROM "
    u"INFORMATION_SCHEMA.KEY_COLUMN_USAGE K WHERE ";

// A kind that MySQL or the given version cannot answer yields an empty text. In a SHOW TABLE
// STATUS pattern the table name is escaped twice over: the underscore of my_orders% first gets a
// backslash so that it matches only itself, and the literal then doubles that backslash, giving
// my\\_orders\\%.
TEST(MySQLCommandGenerator, MetadataTexts) {
  struct TCase {
    const char* Name;
    int64_t Version;
    TMetaCall Call;
    String Expected;
  } cases[] = {
      {"catalogs", CMariaDB1011, {mkCatalogs}, u"SHOW DATABASES"},
      {"catalogs by wildcard", CMariaDB1011, {mkCatalogs, u"", u"", u"", u"qx%"}, u"SHOW DATABASES LIKE 'qx%'"},
      {"tables", CMariaDB1011, {mkTables, u"shop", u"", u"", u"o%"}, u"SHOW TABLES LIKE 'o%'"},
      {"table fields",
       CMariaDB1011,
       {mkTableFields, u"", u"", u"ORDERS", u"ID%"},
       u"SHOW COLUMNS FROM `ORDERS` LIKE 'ID%'"},
      {"table fields of a catalog",
       CMariaDB1011,
       {mkTableFields, u"Shop", u"", u"my orders"},
       u"SHOW COLUMNS FROM `Shop`.`my orders`"},
      // SHOW INDEX takes no pattern.
      {"indexes", CMariaDB1011, {mkIndexes, u"", u"", u"ORDERS", u"i%"}, u"SHOW INDEX FROM `ORDERS`"},
      {"primary key", CMariaDB1011, {mkPrimaryKey, u"", u"", u"ORDERS"}, u"SHOW INDEX FROM `ORDERS`"},
      {"index fields", CMariaDB1011, {mkIndexFields, u"", u"ORDERS", u"ix"}, u"SHOW INDEX FROM `ORDERS`"},
      {"primary key fields", CMariaDB1011, {mkPrimaryKeyFields, u"", u"ORDERS", u"pk"}, u"SHOW INDEX FROM `ORDERS`"},
      {"procedures before 5.0", 499999999, {mkProcs, u"", u"", u"", u"p%"}, u""},
      {"procedures of an unknown server", 0, {mkProcs}, u""},
      {"procedures", C50, {mkProcs}, CProcs + u" ORDER BY 3, 5"},
      {"procedures of a catalog by wildcard",
       C50,
       {mkProcs, u"Shop", u"", u"", u"p%"},
       CProcs + u" WHERE UPPER(ROUTINE_SCHEMA) = UPPER('Shop') AND ROUTINE_NAME LIKE 'p%' ORDER BY 3, 5"},
      {"procedure arguments",
       CMariaDB1011,
       {mkProcArgs, u"shop", u"", u"p"},
       u"SHOW CREATE PROCEDURE `shop`.`p`;SHOW CREATE FUNCTION `shop`.`p`"},
      // Foreign keys: none before 3.23, in the table comment before 5.1.10 (the name a pattern
      // matching only itself), from INFORMATION_SCHEMA since 5.1.10.
      {"foreign keys of an unknown server", 0, {mkForeignKeys, u"SHOP", u"", u"ORDERS"}, u""},
      {"foreign keys before 3.23", C323 - 1, {mkForeignKeys, u"SHOP", u"", u"ORDERS"}, u""},
      {"foreign keys on 3.23",
       C323,
       {mkForeignKeys, u"SHOP", u"", u"ORDERS"},
       u"SHOW TABLE STATUS FROM `SHOP` LIKE 'ORDERS'"},
      {"foreign keys before 5.1.10 of the current catalog",
       C5110 - 1,
       {mkForeignKeys, u"", u"", u"my_orders%"},
       u"SHOW TABLE STATUS FROM `shop` LIKE 'my\\\\_orders\\\\%'"},
      {"foreign key fields on 5.1",
       C51,
       {mkForeignKeyFields, u"a`b", u"ORDERS", u"fk"},
       u"SHOW TABLE STATUS FROM `a``b` LIKE 'ORDERS'"},
      {"foreign keys",
       C5110,
       {mkForeignKeys, u"SHOP", u"", u"ORDERS", u"f%"},
       CForeignKeys + u"RC.CONSTRAINT_SCHEMA = 'SHOP' AND RC.TABLE_NAME = 'ORDERS' AND RC.CONSTRAINT_NAME LIKE 'f%' "
                      u"ORDER BY 5"},
      {"foreign keys of the current catalog",
       CMariaDB1011,
       {mkForeignKeys, u"", u"", u"`my`` orders`"},
       CForeignKeys + u"RC.CONSTRAINT_SCHEMA = 'shop' AND RC.TABLE_NAME = 'my` orders' ORDER BY 5"},
      {"foreign key fields",
       CMariaDB1011,
       {mkForeignKeyFields, u"SHOP", u"ORDERS", u"fk_parent", u"p%"},
       CForeignKeyFields + u"K.CONSTRAINT_SCHEMA = 'SHOP' AND K.TABLE_NAME = 'ORDERS' AND K.CONSTRAINT_NAME = "
                           u"'fk_parent' AND K.REFERENCED_TABLE_NAME IS NOT NULL AND K.COLUMN_NAME LIKE 'p%' "
                           u"ORDER BY 8"},
      {"schemas", CMariaDB1011, {mkSchemas}, u""},
      {"generators", CMariaDB1011, {mkGenerators}, u""},
      {"packages", CMariaDB1011, {mkPackages}, u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The connection's database, shop, is the current catalog. The foreign key texts fall back on
    // it when a case gives no catalog, whereas a catalog that is given, such as SHOP, is used with
    // its own case.
    TMySQLGen gen(MySQLDialect(c.Version), u"DriverID=Test;Database=shop");
    EXPECT_EQ(MetaText(gen, c.Call), c.Expected);
    // An empty text must leave the kind unknown, so that it cannot be taken for a query with rows;
    // the SHOW texts count as selects.
    EXPECT_EQ(gen.Gen->GetCommandKind(), c.Expected.empty() ? skUnknown : skSelect);
  }
}

// Values from outside reach the texts only as MySQL literals (quotes and backslashes doubled) or
// as names the dialect quotes; a name no quoting can hold is refused.
TEST(MySQLCommandGenerator, MetadataValuesStayInTheirLiterals) {
  TMySQLGen gen(MySQLDialect(), u"DriverID=Test;Database=shop");
  // The real text is x, a backslash, a quote and the rest. Doubling only the quote would give
  // x\'', where the server takes the backslash and first quote as one character and lets the
  // second quote end the literal. With both doubled, x\\'' stays inside it.
  const String hostile = u"x\\' OR 1=1 -- ";
  struct TCase {
    // The table holds pointers into the string above, so that string must live as long as the
    // table does.
    TMetaCall Call;
    String Expected;
  } cases[] = {
      {{mkTables, u"", u"", u"", hostile.c_str()}, u"SHOW TABLES LIKE 'x\\\\'' OR 1=1 -- '"},
      {{mkProcs, hostile.c_str()},
       CProcs + u" WHERE UPPER(ROUTINE_SCHEMA) = UPPER('x\\\\'' OR 1=1 -- ') ORDER BY 3, 5"},
      {{mkForeignKeys, u"", u"", u"`a\\' OR 1=1`"},
       CForeignKeys + u"RC.CONSTRAINT_SCHEMA = 'shop' AND RC.TABLE_NAME = 'a\\\\'' OR 1=1' ORDER BY 5"},
      {{mkTableFields, u"", u"", u"a`b"}, u"error 331"},
      {{mkProcArgs, u"a`b", u"", u"p"}, u"error 331"},
      {{mkIndexes, u"", u"", u"x` UNION SELECT 1"}, u"error 331"},
  };
  // All cases share one generator, so a request that is refused must leave it able to serve the
  // next.
  for (const TCase& c : cases) EXPECT_EQ(MetaText(gen, c.Call), c.Expected);
}

}  // namespace
