/*
 * Checks the SQL Server dialect and its command generator by comparing reported properties and
 * generated SQL with fixed expected texts. Much of the behaviour turns on the server version, so
 * NewMeta, Render and Dialect take one and the tests probe both sides of each switch. Metadata
 * tests use a probe or a renderer built on it, while generator tests pass a factory to the
 * fixture, which builds the dialect and the generator together. The row-limit tests must also set
 * the ORDER BY position by hand before asking for SQL, because no command is preprocessed here.
 */
#include "uQXPhysMSSQLMeta.h"

#include <gtest/gtest.h>

#include "uQXPhysDialect_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

// The major version counts in hundreds of millions and the minor in millions, so 10.50 is
// 1050000000. Subtracting 1 from a constant gives the highest number still below that version,
// which is how the tests hit the last value before a switch.
constexpr int64_t C70 = 700000000, C80 = 800000000, C90 = 900000000, C1050 = 1050000000, C110 = 1100000000,
                  C160 = 1600000000;

// The metadata with its cached-lookup flag in view.
struct TMSSQLProbe : TExposedDialect<TQXPhysMSSQLMetadata> {
  using TExposedDialect<TQXPhysMSSQLMetadata>::TExposedDialect;
  bool CISearch() const { return FCISearch; }
};

// The table in TheSixFlags fills this by position, so moving a member would silently change the
// meaning of its rows: {false, false, false, false} reaches DoubleQuote, and a fifth value sets
// MSDriver. Members left out keep the defaults given here.
struct TFlags {
  bool CatalogCS = false, SchemaCS = false, CaseInsSearch = false, DoubleQuote = true, MSDriver = true;
  const char16_t* Keywords = u"";
  bool ColumnOrigin = true;
};

// AVersion goes in for both version arguments, so no test here covers two that differ.
IPtr<TMSSQLProbe> NewMeta(int64_t AVersion = C160, const TFlags& AFlags = {}) {
  IPtr<TMSSQLProbe> result(new TMSSQLProbe(nullptr, AFlags.CatalogCS, AFlags.SchemaCS, AFlags.CaseInsSearch,
                                           AFlags.DoubleQuote, AFlags.MSDriver, AVersion, AVersion, AFlags.Keywords,
                                           AFlags.ColumnOrigin));
  result->Initialize();
  return result;
}

TDialectRender Render(int64_t AVersion = C160) {
  return TDialectRender(IPtr<IQXPhysConnectionMetadata>(NewMeta(AVersion).Get()));
}

// ---------------------------------------------------------------------------------------------
// Construction, capabilities and names

TEST(MSSQLMetadata, TheSixFlags) {
  using enum TQXPhysArrayExecMode;
  const TQXPhysNameParts objects{npSchema, npBaseObject, npObject};
  // Each row changes as few flags as it can from the defaults. CatalogCS adds just npCatalog to
  // the case-sensitive parts, and SchemaCS adds the other three together. The last two rows
  // separate the conditions for column origins: they need both MSDriver and ColumnOrigin, while
  // the array mode follows MSDriver alone.
  struct TCase {
    const char* Name;
    TFlags Flags;
    TQXPhysNameParts CaseSens;
    bool CISearch;
    TQXPhysArrayExecMode ArrayMode;
    bool ColumnOrigin;
    const char16_t* Second;  // the second quote level
  } cases[] = {
      {"neither case-sensitive", {}, {}, false, aeCollectAllErrors, true, u"\""},
      {"catalogs case-sensitive", {true}, {npCatalog}, false, aeCollectAllErrors, true, u"\""},
      {"schemas case-sensitive", {false, true}, objects, false, aeCollectAllErrors, true, u"\""},
      {"both, searched ignoring case",
       {true, true, true},
       objects + TQXPhysNameParts{npCatalog},
       true,
       aeCollectAllErrors,
       true,
       u"\""},
      {"no double quotes", {false, false, false, false}, {}, false, aeCollectAllErrors, true, u""},
      {"another client", {false, false, false, true, false}, {}, false, aeUpToFirstError, false, u"\""},
      {"no column origins", {false, false, false, true, true, u"", false}, {}, false, aeCollectAllErrors, false, u"\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<TMSSQLProbe> meta = NewMeta(C160, c.Flags);
    EXPECT_EQ(meta->GetNameCaseSensParts(), c.CaseSens);
    EXPECT_EQ(meta->GetNameQuotedCaseSensParts(), c.CaseSens);
    EXPECT_EQ(meta->CISearch(), c.CISearch);
    EXPECT_EQ(meta->GetArrayExecMode(), c.ArrayMode);
    EXPECT_EQ(meta->GetColumnOriginProvided(), c.ColumnOrigin);
    const WideChar second = meta->GetNameQuoteChar(TQXPhysNameQuoteLevel::ncSecond, TQXPhysNameQuoteSide::nsLeft);
    // A zero character means there is no second quote level. It has to become an empty string
    // here, because String(1, 0) would have length 1 and never equal the expected u"".
    EXPECT_EQ(second ? String(1, second) : String(), c.Second);
    EXPECT_FALSE(meta->GetIsUnicode());
  }
  // The driver's keyword list replaces the base's; an empty one keeps it.
  EXPECT_TRUE(NewMeta(C160, {.Keywords = u"PIVOT,MERGE"})->IsKeyword(u"PIVOT"));
  // SELECT is lost because the list given doesn't contain it.
  EXPECT_FALSE(NewMeta(C160, {.Keywords = u"PIVOT,MERGE"})->IsKeyword(u"SELECT"));
  EXPECT_TRUE(NewMeta(C160)->IsKeyword(u"SELECT"));
}

TEST(MSSQLMetadata, CapabilitiesAndTheSkipFrom110) {
  IPtr<TMSSQLProbe> meta = NewMeta();
  EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkMSSQL);
  EXPECT_EQ(meta->GetEventKinds(), u"QueryNotifies");
  EXPECT_EQ(meta->GetParamNameMaxLength(), 128);
  EXPECT_EQ(meta->GetNameParts(), (TQXPhysNameParts{npCatalog, npSchema, npBaseObject, npObject}));
  EXPECT_EQ(meta->GetNameDefLowCaseParts(), (TQXPhysNameParts{npSchema, npBaseObject, npObject}));
  EXPECT_EQ(meta->GetCommandSeparator(), u"GO");
  EXPECT_EQ(meta->GetLineSeparator(), TQXTextEndOfLine::elWindows);
  EXPECT_EQ(meta->GetDefValuesSupported(), TQXPhysDefaultValues::dvDefVals);
  EXPECT_TRUE(meta->GetTxSavepoints() && meta->GetEventSupported() && meta->GetIdentityInsertSupported() &&
              meta->GetLockNoWait() && meta->GetAsyncAbortSupported() && meta->GetInlineRefresh());
  using enum TQXPhysLimitOption;
  // An unknown version, 0, counts as an old server here, and C110 - 1 is the last value without
  // the skip. The explicit int64_t is needed because the elements of a braced list in a range-for
  // must all have one type.
  for (int64_t version : {int64_t{0}, C1050, C110 - 1})
    EXPECT_EQ(NewMeta(version)->GetLimitOptions(), TQXPhysLimitOptions{loRows}) << version;
  for (int64_t version : {C110, C160})
    EXPECT_EQ(NewMeta(version)->GetLimitOptions(), (TQXPhysLimitOptions{loSkip, loRows})) << version;
}

TEST(MSSQLMetadata, BracketedNames) {
  IPtr<TMSSQLProbe> meta = NewMeta();
  // A closing bracket in the name rules out brackets, so a]b goes to the second level, the double
  // quotes.
  const TTextCase cases[] = {
      {u"Orders", u"Orders"},
      {u"my col", u"[my col]"},
      {u"select", u"[select]"},
      {u"a]b", u"\"a]b\""},
  };
  for (const TTextCase& c : cases)
    EXPECT_EQ(meta->QuoteNameIfReq(c.Input, npObject), c.Expected) << Utf8Encode(c.Input);
  TQXPhysParsedName name;
  meta->DecodeObjName(u"Shop.dbo.[Order Lines]", name, nullptr, {TQXPhysDecodeOption::doUnquote});
  EXPECT_EQ(name.FCatalog + u"|" + name.FSchema + u"|" + name.FObject, u"Shop|dbo|Order Lines");
  // Reading is more lenient than writing: a doubled closing bracket is understood as one, though
  // quoting the same name picks double quotes instead.
  EXPECT_EQ(meta->UnQuoteObjName(u"[a]]b]"), u"a]b");
}

// ---------------------------------------------------------------------------------------------
// Escapes

TEST(MSSQLMetadata, EscapeKinds) {
  TDialectRender render = Render();
  // T-SQL has no boolean literals, so True and false become 1 and 0. Dates and timestamps share
  // conversion style 20 and times take 114. LIKE keeps its pattern untouched and gains an ESCAPE
  // clause, where the Access dialect rewrites the pattern.
  const TTextCase cases[] = {
      {u"{l True}", u"1"},
      {u"{l false}", u"0"},
      {u"{e 1.5}", u"1.5"},
      {u"{d '2020-01-02'}", u"CONVERT(DATETIME, '2020-01-02', 20)"},
      {u"{dt '2020-01-02 10:11:12'}", u"CONVERT(DATETIME, '2020-01-02 10:11:12', 20)"},
      {u"{t '10:11:12'}", u"CONVERT(DATETIME, '10:11:12', 114)"},
      {u"{d '2020'') OR (''1'}", u"CONVERT(DATETIME, '2020'') OR (''1', 20)"},
      {u"{s 'O''Brien'}", u"'O''Brien'"},
      {u"{escape '!' a LIKE 'a!_b'}", u"a LIKE 'a!_b' ESCAPE '!'"},
      {u"{id 'my table'}", u"[my table]"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

TEST(MSSQLMetadata, EscapeFunctionTexts) {
  TDialectRender render = Render();
  // DAYOFWEEK cancels out the session's DATEFIRST setting: for a Sunday, DATEFIRST 7 gives weekday
  // 1 and (1 + 7 - 1) % 7 + 1 = 1, and DATEFIRST 1 gives weekday 7 and (7 + 1 - 1) % 7 + 1 = 1.
  // RADIANS adds 0.0 because T-SQL returns the argument's type, which would cut an integer's
  // result to a whole number. FRAC_SECOND counts thousandths of a millisecond, so 5000 becomes 5
  // milliseconds, and the difference is multiplied by 1000.0 to leave integer arithmetic, where
  // large spans would overflow.
  const TTextCase cases[] = {
      {u"{fn MOD(a,b - 1)}", u"((a) % (b - 1))"},
      {u"{fn ROUND(a)}", u"ROUND(a, 0)"},
      {u"{fn ROUND(a,2)}", u"ROUND(a, 2)"},
      {u"{fn DECODE(x,1,'a',2,'b','c')}", u"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END"},
      {u"{fn BIT_LENGTH(a)}", u"(LEN(a) * 8)"},
      {u"{fn CHAR_LENGTH(a)}", u"LEN(a)"},
      {u"{fn OCTET_LENGTH(a)}", u"LEN(a)"},
      {u"{fn CONCAT(a,b)}", u"(a + b)"},
      {u"{fn INSERT(s,2,3,'x')}", u"STUFF(s, 2, 3, 'x')"},
      {u"{fn LCASE(a)}", u"LOWER(a)"},
      {u"{fn UCASE(a)}", u"UPPER(a)"},
      {u"{fn LENGTH(a)}", u"LEN(RTRIM(a))"},
      {u"{fn LOCATE('b',s)}", u"CHARINDEX('b', s)"},
      {u"{fn LOCATE('b',s,2)}", u"CHARINDEX('b', s, 2)"},
      {u"{fn POSITION('b',s)}", u"CHARINDEX('b', s)"},
      {u"{fn REPEAT(s,3)}", u"REPLICATE(s, 3)"},
      {u"{fn RADIANS(a)}", u"RADIANS(a + 0.0)"},
      {u"{fn RANDOM()}", u"RAND()"},
      // TRUNCATE keeps its digits: ROUND's third argument truncates.
      {u"{fn TRUNCATE(a)}", u"CAST(a AS BIGINT)"},
      {u"{fn TRUNCATE(a,2)}", u"ROUND(a, 2, 1)"},
      {u"{fn CURDATE()}", u"GETDATE()"},
      {u"{fn CURTIME()}", u"GETDATE()"},
      {u"{fn NOW()}", u"GETDATE()"},
      {u"{fn DAYNAME(d)}", u"DATENAME(WEEKDAY, d)"},
      {u"{fn DAYOFMONTH(d)}", u"DATEPART(DAY, d)"},
      {u"{fn DAYOFWEEK(d)}", u"((DATEPART(WEEKDAY, d) + @@DATEFIRST - 1) % 7 + 1)"},
      {u"{fn DAYOFYEAR(d)}", u"DATEPART(DAYOFYEAR, d)"},
      {u"{fn HOUR(d)}", u"DATEPART(HOUR, d)"},
      {u"{fn MINUTE(d)}", u"DATEPART(MINUTE, d)"},
      {u"{fn MONTH(d)}", u"DATEPART(MONTH, d)"},
      {u"{fn QUARTER(d)}", u"DATEPART(QUARTER, d)"},
      {u"{fn SECOND(d)}", u"DATEPART(SECOND, d)"},
      {u"{fn WEEK(d)}", u"DATEPART(WEEK, d)"},
      {u"{fn YEAR(d)}", u"DATEPART(YEAR, d)"},
      {u"{fn MONTHNAME(d)}", u"DATENAME(MONTH, d)"},
      {u"{fn CATALOG()}", u"DB_NAME()"},
      {u"{fn SCHEMA()}", u"SCHEMA_NAME()"},
      {u"{fn IFNULL(a,0)}", u"CASE WHEN a IS NULL THEN 0 ELSE a END"},
      {u"{fn IF(a > 1,'x','y')}", u"CASE WHEN a > 1 THEN 'x' ELSE 'y' END"},
      {u"{fn CONVERT(a,INT)}", u"CONVERT(INT, a)"},
      {u"{fn ABS(a)}", u"ABS(a)"},
      {u"{fn PI()}", u"PI()"},
      {u"{fn SUBSTRING(s,1,2)}", u"SUBSTRING(s, 1, 2)"},
      // EXTRACT renders the unit's own function; DAY is the day of the month.
      {u"{fn EXTRACT(YEAR,d)}", u"DATEPART(YEAR, d)"},
      {u"{fn EXTRACT('day',d)}", u"DATEPART(DAY, d)"},
      {u"{fn EXTRACT(FORTNIGHT,d)}", u"error 327"},
      {u"{fn EXTRACT(EXTRACT,d)}", u"error 327"},
      {u"{fn TIMESTAMPADD(DAY,2,d)}", u"DATEADD(DAY, 2, d)"},
      {u"{fn TIMESTAMPADD('frac_second',5000,d)}", u"DATEADD(MILLISECOND, (5000 / 1000), d)"},
      // the count stays one operand of the division
      {u"{fn TIMESTAMPADD(FRAC_SECOND,a - b,d)}", u"DATEADD(MILLISECOND, ((a - b) / 1000), d)"},
      {u"{fn TIMESTAMPDIFF(HOUR,a,b)}", u"DATEDIFF(HOUR, a, b)"},
      {u"{fn TIMESTAMPDIFF('frac_second',a,b)}", u"(DATEDIFF(MILLISECOND, a, b) * 1000.0)"},
      {u"{fn TIMESTAMPDIFF(millisecond,a,b)}", u"(DATEDIFF(MILLISECOND, a, b) * 1000.0)"},
      {u"{fn NOSUCH(a)}", u"error 327"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);

  // SCHEMA before 9.0: CURRENT_USER takes no parentheses in T-SQL.
  EXPECT_EQ(Render(0)(u"{fn SCHEMA()}"), u"CURRENT_USER");
  EXPECT_EQ(Render(C80)(u"{fn SCHEMA()}"), u"CURRENT_USER");
  // The switch lies exactly at C90, and version 0 falls on the old side, unlike in GetIdentity,
  // where 0 is treated as a newer server.
  EXPECT_EQ(Render(C90 - 1)(u"{fn SCHEMA()}"), u"CURRENT_USER");
  EXPECT_EQ(Render(C90)(u"{fn SCHEMA()}"), u"SCHEMA_NAME()");
  IPtr<TMSSQLProbe> meta = NewMeta();
  EXPECT_EQ(meta->Function(efLIMIT, u"LIMIT", {u"1"}), u"error 327");
  EXPECT_EQ(meta->Function(efNONE, u"NONE", {}), u"error 327");
  // ATAN2 has no name of its own for the preprocessor.
  EXPECT_EQ(meta->Function(efATAN2, u"ATAN2", {u"y", u"x"}), u"ATN2(y, x)");
}

TEST(MSSQLMetadata, CommandKinds) {
  IPtr<TMSSQLProbe> meta = NewMeta();
  // BEGIN and IF say too little on their own and stay unresolved until a second word is there;
  // EXECUTE is settled by itself. RECEIVE counts as a select because it returns rows. After IF,
  // just COMMIT and ROLLBACK in these rows give a transaction kind, and EXISTS leaves an ordinary
  // command.
  struct TWords {
    const char16_t* Words;
    TQXPhysCommandKind Kind;
  } words[] = {
      {u"EXEC,P", skExecute},
      {u"EXECUTE", skExecute},
      {u"BEGIN", skNotResolved},
      {u"BEGIN,TRAN", skStartTransaction},
      {u"BEGIN,TRANSACTION", skStartTransaction},
      {u"BEGIN,TRY", skOther},
      {u"IF", skNotResolved},
      {u"IF,COMMIT", skCommit},
      {u"IF,ROLLBACK", skRollback},
      {u"IF,EXISTS", skOther},
      {u"RECEIVE,TOP", skSelect},
      {u"SELECT", skSelect},
      {u"UPDATE,T", skUpdate},
  };
  for (const TWords& w : words) EXPECT_EQ(KindOfWords(*meta, w.Words), w.Kind) << Utf8Encode(w.Words);
}

// ---------------------------------------------------------------------------------------------
// Command generator

TDialectGen<TQXPhysMSSQLCommandGenerator>::TMakeDialect Dialect(int64_t AVersion = C160) {
  // AVersion is captured by value because the factory is called after this function has returned.
  // The flags match the defaults in TFlags.
  return [AVersion](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* {
    return new TQXPhysMSSQLMetadata(AOwner, false, false, false, true, true, AVersion, AVersion, String(), true);
  };
}

// The generator with the ORDER BY position a command's preprocessing leaves.
struct TMSSQLTestGenerator : TQXPhysMSSQLCommandGenerator {
  using TQXPhysMSSQLCommandGenerator::TQXPhysMSSQLCommandGenerator;
  // The position counts from 1, and 0 stands for a statement without ORDER BY.
  void SetOrderByPos(int APos) { FSQLOrderByPos = APos; }
};

using TMSSQLGen = TDialectGen<TMSSQLTestGenerator>;

TEST(MSSQLCommandGenerator, IdentitySavepointsCallAndPing) {
  using TIntfFunc = std::function<String(IQXPhysCommandGenerator&)>;
  // SAVE TRANSACTION needs an open transaction, so the savepoint text first starts one when
  // @@TRANCOUNT is 0. Kind is listed for refused and empty results too, since the generator
  // reports one in those cases as well.
  struct TCase {
    const char* Name;
    int64_t Version;
    TIntfFunc Generate;
    const char16_t* Expected;
    TQXPhysCommandKind Kind;
  } cases[] = {
      {"savepoint", C160, [](auto& G) { return G.GenerateSavepoint(u"sp1"); },
       u"IF @@TRANCOUNT = 0 BEGIN TRANSACTION; SAVE TRANSACTION sp1", skOther},
      {"rollback to", C160, [](auto& G) { return G.GenerateRollbackToSavepoint(u"sp1"); }, u"ROLLBACK TRANSACTION sp1",
       skOther},
      // A level's work stays with the enclosing transaction: nothing to send.
      {"a level's commit", C160, [](auto& G) { return G.GenerateCommitSavepoint(u"sp1"); }, u"", skOther},
      {"call", C160, [](auto& G) { return G.GenerateCall(u"p 1"); }, u"EXECUTE p 1", skExecute},
      {"ping", C160, [](auto& G) { return G.GeneratePing(); }, u"SELECT 1", skSelect},
      {"the last identity read", C160, [](auto& G) { return G.GenerateReadGenerator(u"", u"ID", false, true); },
       u"SELECT @@IDENTITY AS ID", skSelect},
      {"a named generator", C160, [](auto& G) { return G.GenerateReadGenerator(u"seq", u"ID", true, true); },
       u"error 303", skSelect},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMSSQLGen gen(Dialect(c.Version));
    IQXPhysCommandGenerator& g = *gen.Gen;
    EXPECT_EQ(gen([&](auto&) { return c.Generate(g); }), c.Expected);
    // This must follow the generating call, which is what sets the kind. The named generator
    // reports skSelect even though it was refused.
    EXPECT_EQ(g.GetCommandKind(), c.Kind);
  }
  // SCOPE_IDENTITY ignores identities produced in other scopes, such as by a trigger, so it is
  // preferred from 8.0 on and for the unknown version 0. Asking for the session's value gives
  // @@IDENTITY at both ends of the version range.
  struct TIdentity {
    int64_t Version;
    bool Session;
    const char16_t* Expected;
  } identities[] = {{0, false, u"SCOPE_IDENTITY()"},    {C70, false, u"@@IDENTITY"},
                    {C80 - 1, false, u"@@IDENTITY"},    {C80, false, u"SCOPE_IDENTITY()"},
                    {C160, false, u"SCOPE_IDENTITY()"}, {0, true, u"@@IDENTITY"},
                    {C160, true, u"@@IDENTITY"}};
  for (const TIdentity& i : identities) {
    TMSSQLGen gen(Dialect(i.Version));
    EXPECT_EQ(gen.Gen->GetIdentity(i.Session), i.Expected) << i.Version << " " << i.Session;
  }
}

TEST(MSSQLCommandGenerator, RowWindow) {
  const String plain = u"SELECT a FROM t", ordered = u"SELECT a FROM t ORDER BY a";
  const String unionAll = u"SELECT a FROM t UNION SELECT a FROM u", unionOrdered = unionAll + u" ORDER BY a";
  const String distinct = u"SELECT DISTINCT a FROM t";
  // Skip plus Rows equal to 2147483647 means no limit once something is skipped: 10 + 2147483637
  // and 3 + 2147483644 both drop FETCH. A set operation is wrapped and its ORDER BY moved outside,
  // since T-SQL allows none in a plain subquery; the space that stood before it stays, hence the
  // two spaces before the bracket. OFFSET requires an ORDER BY, so (SELECT NULL) fills in where
  // there is none. DISTINCT is wrapped first because its sort items must appear in the select
  // list.
  struct TCase {
    const char* Name;
    int64_t Version;
    String SQL;
    int Skip, Rows;
    String Expected;
  } cases[] = {
      {"offset and rows", C110, ordered, 10, 5, ordered + u" OFFSET 10 ROWS FETCH FIRST 5 ROWS ONLY"},
      {"offset, no row limit", C110, ordered, 10, 2147483637, ordered + u" OFFSET 10 ROWS"},
      {"rows", C110, ordered, 0, 5, ordered + u" OFFSET 0 ROWS FETCH FIRST 5 ROWS ONLY"},
      {"rows without limit", C110, ordered, 0, 2147483647,
       ordered + u" OFFSET 0 ROWS FETCH FIRST 2147483647 ROWS ONLY"},
      {"nothing asked", C110, ordered, 0, -1, ordered},
      {"the sum does not wrap", C160, ordered, 2147483647, 2147483647,
       ordered + u" OFFSET 2147483647 ROWS FETCH FIRST 2147483647 ROWS ONLY"},
      // Before 11.0: TOP, the command skips.
      {"TOP before 11.0", C1050, ordered, 10, 5, u"SELECT TOP 15 a FROM t ORDER BY a"},
      {"TOP before 11.0 without ORDER BY", C110 - 1, plain, 10, 5, u"SELECT TOP 15 a FROM t"},
      {"TOP for an unknown server", 0, ordered, 10, 5, u"SELECT TOP 15 a FROM t ORDER BY a"},
      // From 11.0 the server skips: TOP alone where nothing is skipped, else OFFSET over an order.
      {"TOP without ORDER BY", C110, plain, 0, 5, u"SELECT TOP 5 a FROM t"},
      {"skipped without ORDER BY", C110, plain, 10, 5,
       plain + u" ORDER BY (SELECT NULL) OFFSET 10 ROWS FETCH FIRST 5 ROWS ONLY"},
      {"TOP over a set operation", C110, unionOrdered, 0, 5,
       u"SELECT TOP 5 * FROM ( " + unionAll + u"  ) A ORDER BY a"},
      {"skipped over a set operation", C110, unionOrdered, 10, 5,
       u"SELECT * FROM ( " + unionAll + u"  ) A ORDER BY a OFFSET 10 ROWS FETCH FIRST 5 ROWS ONLY"},
      {"skipped over an unordered set operation", C110, unionAll, 3, 2147483644,
       u"SELECT * FROM ( " + unionAll + u" ) A ORDER BY (SELECT NULL) OFFSET 3 ROWS"},
      {"skipped DISTINCT", C110, distinct, 2, 1,
       u"SELECT * FROM ( " + distinct + u" ) A ORDER BY (SELECT NULL) OFFSET 2 ROWS FETCH FIRST 1 ROWS ONLY"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMSSQLGen gen(Dialect(c.Version));
    const size_t order = c.SQL.find(u"ORDER BY");
    // find counts from 0 and the generator from 1. In the ordered statement ORDER BY is found at
    // 16, so 17 is set; npos becomes 0.
    gen.Gen->SetOrderByPos(order == String::npos ? 0 : static_cast<int>(order) + 1);
    EXPECT_EQ(gen.Gen->GetLimitSelect(c.SQL, c.Skip, c.Rows), c.Expected);
  }
  TMSSQLGen gen(Dialect());
  gen.Gen->SetGenOptions({TQXPhysCommandGeneratorOption::goBeautify});
  // This is the same 17 that the loop computes for the ordered statement. Beautifying puts OFFSET
  // on a line of its own, with the Windows line break.
  gen.Gen->SetOrderByPos(17);
  EXPECT_EQ(gen.Gen->GetLimitSelect(ordered, 1, 2), ordered + u"\r\nOFFSET 1 ROWS FETCH FIRST 2 ROWS ONLY");
}

using TPosting = TDialectPosting<TQXPhysMSSQLCommandGenerator>;

TEST(MSSQLCommandGenerator, PostingAndLocks) {
  struct TCase {
    const char* Name;
    bool Identity;
    std::function<String(TPosting&)> Generate;
    const char16_t* Expected;
    TQXPhysCommandKind Kind;
  } cases[] = {
      {"update with its row refreshed in the batch", false,
       [](TPosting& T) {
         // With a refresh mode set, the SELECT travels in the same batch as the UPDATE, so the
         // whole command returns rows and its kind becomes skSelect.
         T.Update()->SetRefreshMode(TQXRefreshMode::rmAll);
         // Columns count from 0 in the order id, name, qty, so 2 is qty. It is the one column
         // changed and hence the one in the SET list.
         T.Edit(2, Variant(7));
         return T.Gen.Gen->GenerateUpdate();
       },
       u"UPDATE orders SET qty = ? WHERE id = ?; SELECT id, name, qty FROM orders WHERE id = ?", skSelect},
      {"update without a refresh", false,
       [](TPosting& T) {
         T.Edit(2, Variant(7));
         return T.Gen.Gen->GenerateUpdate();
       },
       u"UPDATE orders SET qty = ? WHERE id = ?", skUpdate},
      // The identity column written, and read back in the same batch.
      {"insert writing the identity", true,
       [](TPosting& T) {
         // An explicit value for an identity column is accepted only while IDENTITY_INSERT is on,
         // so the switch must precede the INSERT. It goes off again at the end, after the new id
         // has been read.
         T.NewOrder();
         return T.Gen.Gen->GenerateInsert();
       },
       u"SET IDENTITY_INSERT orders ON; INSERT INTO orders (id, name, qty) VALUES (?, ?, ?); SELECT SCOPE_IDENTITY() "
       u"AS id; SET IDENTITY_INSERT orders OFF",
       skSelect},
      {"lock waiting", false,
       [](TPosting& T) {
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         // Waiting is the server's usual behaviour, so the lock hints are enough and the session's
         // time-out is left alone.
         T.Update()->SetLockWait(true);
         T.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
         return T.Gen.Gen->GenerateLock();
       },
       u"SELECT A.id, A.name, A.qty FROM orders A WITH(ROWLOCK,UPDLOCK) WHERE A.id = ?", skSelectForLock},
      // Without waiting: the session's lock time-out comes back after the read.
      {"lock without waiting", false,
       [](TPosting& T) {
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         // A time-out of 0 makes a blocked read fail at once. The old value is held in a T-SQL
         // variable, which lives no longer than its batch, so saving, reading and restoring have
         // to be sent together.
         T.Update()->SetLockWait(false);
         T.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
         return T.Gen.Gen->GenerateLock();
       },
       u"DECLARE @QX_LOCK_TIMEOUT INT; SET @QX_LOCK_TIMEOUT = @@LOCK_TIMEOUT; SET LOCK_TIMEOUT 0; SELECT A.id, "
       u"A.name, A.qty FROM orders A WITH(ROWLOCK,UPDLOCK) WHERE A.id = ?; SET LOCK_TIMEOUT @QX_LOCK_TIMEOUT",
       skSelectForLock},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each row gets a fresh posting, so edits and update options set by one lambda cannot affect
    // the next.
    TPosting t(Dialect(), c.Identity);
    EXPECT_EQ(t.Gen([&](auto&) { return c.Generate(t); }), c.Expected);
    EXPECT_EQ(t.Gen.Gen->GetCommandKind(), c.Kind);
  }
  // The dialect writes no metadata SQL.
  TMSSQLGen gen(Dialect());
  EXPECT_EQ(gen.Gen->GenerateSelectMetaInfo(TQXPhysMetaInfoKind::mkTables, u"", u"", u"", u"", u"%", {}, {}, 0), u"");
}

}  // namespace
