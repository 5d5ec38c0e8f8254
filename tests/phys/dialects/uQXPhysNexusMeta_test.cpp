/*
 * Checks the Nexus dialect by comparing the SQL text and metadata answers it produces with
 * expected values. The metadata tests build a dialect through NewMeta and either query it directly
 * or pass escape sequences through a render helper. The generator tests hand a dialect factory to
 * the fixture templates, call the command generator and compare both the text and the command kind
 * it leaves behind. A refused request shows up as text such as "error 327", so failures sit in the
 * same tables as successes.
 */
#include "uQXPhysNexusMeta.h"

#include <gtest/gtest.h>

#include "uQXPhysDialect_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

// The dialect gets no owner, and its third argument is the client version that
// CapabilitiesAndNames reads back. Initialize runs here so that callers receive a dialect that is
// ready to query.
IPtr<TExposedDialect<TQXPhysNexusMetadata>> NewMeta() {
  IPtr<TExposedDialect<TQXPhysNexusMetadata>> result(new TExposedDialect<TQXPhysNexusMetadata>(nullptr, 0, 301000000));
  result->Initialize();
  return result;
}

TEST(NexusMetadata, CapabilitiesAndNames) {
  using enum TQXPhysLimitOption;
  using enum TQXPhysNullLocation;
  using enum TQXPhysNameQuoteLevel;
  using enum TQXPhysNameQuoteSide;
  IPtr<TExposedDialect<TQXPhysNexusMetadata>> meta = NewMeta();
  EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkNexus);
  EXPECT_EQ(meta->GetClientVersion(), 301000000);
  // The flags are joined into one expectation, so a failure does not tell which of them changed.
  EXPECT_TRUE(meta->GetTxNested() && meta->GetIdentityInsertSupported() && meta->GetInlineRefresh() &&
              meta->GetAsyncAbortSupported());
  EXPECT_FALSE(meta->GetTruncateSupported() || meta->GetIsUnicode() || meta->GetTxSavepoints());
  EXPECT_EQ(meta->GetParamNameMaxLength(), 128);
  EXPECT_EQ(meta->GetNameParts(), (TQXPhysNameParts{npSchema, npObject}));
  // The three empty sets belong together: neither quoting nor plain spelling makes a name part
  // case sensitive, and no part defaults to lower case.
  EXPECT_EQ(meta->GetNameQuotedCaseSensParts(), TQXPhysNameParts{});
  EXPECT_EQ(meta->GetNameCaseSensParts(), TQXPhysNameParts{});
  EXPECT_EQ(meta->GetNameDefLowCaseParts(), TQXPhysNameParts{});
  EXPECT_EQ(meta->GetNamedParamMark(), TQXPhysParamMark::prName);
  EXPECT_EQ(meta->GetPositionedParamMark(), TQXPhysParamMark::prQMark);
  EXPECT_EQ(meta->GetDefValuesSupported(), TQXPhysDefaultValues::dvDef);
  EXPECT_EQ(meta->GetLimitOptions(), (TQXPhysLimitOptions{loSkip, loRows}));
  EXPECT_EQ(meta->GetNullLocation(), (TQXPhysNullLocations{nlAscLast, nlDescLast}));
  EXPECT_EQ(meta->GetNameQuoteChar(ncDefault, nsLeft), u'"');
  // A zero character means that there is no second quoting level.
  EXPECT_EQ(meta->GetNameQuoteChar(ncSecond, nsLeft), u'\0');
  // Mixed case alone brings no quotes, but a space does. The word blocksize holds only plain
  // letters and is still quoted, as a reserved word has to be.
  const TTextCase names[] = {{u"Orders", u"Orders"}, {u"my col", u"\"my col\""}, {u"blocksize", u"\"blocksize\""}};
  for (const TTextCase& c : names)
    EXPECT_EQ(meta->QuoteNameIfReq(c.Input, npObject), c.Expected) << Utf8Encode(c.Input);
  EXPECT_TRUE(meta->IsKeyword(u"LARGEINT") && meta->IsKeyword(u"TOP"));
  EXPECT_FALSE(meta->IsKeyword(u"SAVEPOINT"));
  TQXPhysParsedName name;
  meta->DecodeObjName(u"sales.\"Order Lines\"", name, nullptr, {TQXPhysDecodeOption::doUnquote});
  // The bar keeps the two parts apart, so a name split at the wrong place cannot compare equal by
  // accident.
  EXPECT_EQ(name.FSchema + u"|" + name.FObject, u"sales|Order Lines");
}

TEST(NexusMetadata, EscapeKinds) {
  // The pointer returned by NewMeta is gone after this statement, so render depends on the
  // interface pointer it is given to keep the dialect alive.
  TDialectRender render(IPtr<IQXPhysConnectionMetadata>(NewMeta().Get()));
  // Doubled quotes must stay doubled: in the second date case they keep the whole value inside one
  // literal. The number is passed as quoted text within a cast, and the escape clause, written
  // first in the input, ends up behind the condition.
  const TTextCase cases[] = {
      {u"{d '2020-01-02'}", u"DATE '2020-01-02'"},
      {u"{t '10:11:12'}", u"TIME '10:11:12'"},
      {u"{dt '2020-01-02 10:11:12'}", u"TIMESTAMP '2020-01-02 10:11:12'"},
      {u"{e 1.5}", u"CAST('1.5' AS DOUBLE)"},
      {u"{d '2020'') OR (''1'}", u"DATE '2020'') OR (''1'"},
      {u"{s 'O''Brien'}", u"'O''Brien'"},
      {u"{id 'my table'}", u"\"my table\""},
      {u"{escape '!' a LIKE 'a!_b'}", u"a LIKE 'a!_b' ESCAPE '!'"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

TEST(NexusMetadata, EscapeFunctionTexts) {
  TDialectRender render(IPtr<IQXPhysConnectionMetadata>(NewMeta().Get()));
  // Twelve decimals, cut off rather than rounded; the expected text has to match the dialect's
  // constant digit for digit.
  const String pi = u"3.141592653589";
  // INSERT with 2 and 3 on 'abcdef' keeps one character, adds 'x' and resumes at 2 + 3 = 5, giving
  // 'axef'. RIGHT needs the brackets round its count: with length 5 and n = 3 it starts at 5 + 1 -
  // 2 = 4, but without them it would start at 2. QUARTER for month 5 is floor(4 / 3) + 1 = 2.
  const TTextCase cases[] = {
      {u"{fn ABS(a)}", u"ABS(a)"},
      {u"{fn MOD(a,b)}", u"MOD(a, b)"},
      {u"{fn PI()}", u"PI()"},
      {u"{fn ROUND(a)}", u"ROUND(a)"},
      {u"{fn ASCII(s)}", u"ORD(s)"},
      {u"{fn LTRIM(s)}", u"TRIM(LEADING FROM s)"},
      {u"{fn RTRIM(s)}", u"TRIM(TRAILING FROM s)"},
      {u"{fn SIGN(a)}", u"CASE WHEN a > 0 THEN 1 WHEN a < 0 THEN -1 ELSE 0 END"},
      {u"{fn TAN(a)}", u"(SIN(a) / COS(a))"},
      {u"{fn DECODE(x,1,'a','b')}", u"CASE x WHEN 1 THEN 'a' ELSE 'b' END"},
      {u"{fn BIT_LENGTH(s)}", u"(OCTET_LENGTH(s) * 8)"},
      {u"{fn CHAR(65)}", u"CHR(65)"},
      {u"{fn CONCAT(a,b)}", u"(a || b)"},
      {u"{fn INSERT(s,2,3,'x')}", u"(SUBSTR(s FROM 1 FOR (2) - 1) || 'x' || SUBSTR(s FROM (2 + 3)))"},
      {u"{fn LCASE(s)}", u"LOWER(s)"},
      {u"{fn UCASE(s)}", u"UPPER(s)"},
      {u"{fn LEFT(s,2)}", u"SUBSTR(s FROM 1 FOR 2)"},
      {u"{fn LENGTH(s)}", u"CHAR_LENGTH(s)"},
      {u"{fn LOCATE('b',s)}", u"POSITION('b' IN s)"},
      {u"{fn POSITION('b',s)}", u"POSITION('b' IN s)"},
      // POSITION has no start: a LOCATE from one would find what lies before it.
      {u"{fn LOCATE('b',s,2)}", u"error 327"},
      {u"{fn RIGHT(s,n - 1)}", u"SUBSTR(s FROM CHAR_LENGTH(s) + 1 - (n - 1))"},
      {u"{fn SUBSTRING(s,2)}", u"SUBSTRING(s FROM 2)"},
      {u"{fn SUBSTRING(s,2,3)}", u"SUBSTRING(s FROM 2 FOR 3)"},
      {u"{fn DEGREES(a)}", u"(180 * (a) / " + pi + u")"},
      {u"{fn RADIANS(a)}", u"((a) / 180 * " + pi + u")"},
      {u"{fn LOG(a)}", u"LN(a)"},
      {u"{fn LOG10(a)}", u"LOG(10, a)"},
      {u"{fn RANDOM()}", u"RAND()"},
      {u"{fn TRUNCATE(a)}", u"CAST(a AS INTEGER)"},
      // A cast to an integer would drop the digits asked for.
      {u"{fn TRUNCATE(a,2)}", u"error 327"},
      {u"{fn CURDATE()}", u"CURRENT_DATE"},
      {u"{fn CURTIME()}", u"CURRENT_TIME"},
      {u"{fn NOW()}", u"CURRENT_TIMESTAMP"},
      {u"{fn DAYOFMONTH(d)}", u"EXTRACT(DAY FROM d)"},
      {u"{fn HOUR(d)}", u"EXTRACT(HOUR FROM d)"},
      {u"{fn MINUTE(d)}", u"EXTRACT(MINUTE FROM d)"},
      {u"{fn MONTH(d)}", u"EXTRACT(MONTH FROM d)"},
      {u"{fn SECOND(d)}", u"EXTRACT(SECOND FROM d)"},
      {u"{fn YEAR(d)}", u"EXTRACT(YEAR FROM d)"},
      {u"{fn QUARTER(d)}", u"(FLOOR((EXTRACT(MONTH FROM d) - 1) / 3) + 1)"},
      {u"{fn EXTRACT('year',d)}", u"EXTRACT(YEAR FROM d)"},
      {u"{fn CATALOG()}", u"''"},
      {u"{fn IFNULL(a,0)}", u"CASE WHEN a IS NULL THEN 0 ELSE a END"},
      {u"{fn IF(a > 1,'x','y')}", u"CASE WHEN a > 1 THEN 'x' ELSE 'y' END"},
      {u"{fn CONVERT(a,'varchar(10)')}", u"CAST(a AS VARCHAR(10))"},
      {u"{fn REPLACE(s,'a','b')}", u"error 327"},
      {u"{fn REPEAT(s,2)}", u"error 327"},
      {u"{fn SPACE(2)}", u"error 327"},
      {u"{fn ACOS(a)}", u"error 327"},
      {u"{fn DAYNAME(d)}", u"error 327"},
      {u"{fn DAYOFWEEK(d)}", u"error 327"},
      {u"{fn MONTHNAME(d)}", u"error 327"},
      {u"{fn TIMESTAMPADD(DAY,1,d)}", u"error 327"},
      {u"{fn TIMESTAMPDIFF(DAY,a,b)}", u"error 327"},
      {u"{fn WEEK(d)}", u"error 327"},
      {u"{fn SCHEMA()}", u"error 327"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
  IPtr<TExposedDialect<TQXPhysNexusMetadata>> meta = NewMeta();
  // Calling Function directly skips the escape parser, so identifiers that render would not
  // deliver can be tested too.
  EXPECT_EQ(meta->Function(efLIMIT, u"LIMIT", {u"1"}), u"error 327");
  EXPECT_EQ(meta->Function(efNONE, u"NONE", {}), u"error 327");
  // Names the preprocessor does not hand on.
  EXPECT_EQ(meta->Function(efATAN2, u"ATAN2", {u"y", u"x"}), u"ATAN2(y, x)");
  EXPECT_EQ(meta->Function(efCOT, u"COT", {u"a"}), u"(COS(a) / SIN(a))");
  // A third argument is a start position, refused for the same reason as in LOCATE above.
  EXPECT_EQ(meta->Function(efPOSITION, u"POSITION", {u"a", u"b", u"3"}), u"error 327");
}

TEST(NexusMetadata, CommandKinds) {
  IPtr<TExposedDialect<TQXPhysNexusMetadata>> meta = NewMeta();
  // Words holds the leading words of a command, separated by commas.
  struct TWords {
    const char16_t* Words;
    TQXPhysCommandKind Kind;
  } words[] = {
      {u"DECLARE", skExecute},
      {u"CALL,P", skExecute},
      {u"ASSERT", skAlter},
      {u"START", skNotResolved},
      {u"START,TRANSACTION", skStartTransaction},
      {u"SELECT", skSelect},
      {u"DELETE,FROM", skDelete},
  };
  // START alone stays unresolved because its meaning depends on the next word; adding TRANSACTION
  // settles it.
  for (const TWords& w : words) EXPECT_EQ(KindOfWords(*meta, w.Words), w.Kind) << Utf8Encode(w.Words);
}

// ---------------------------------------------------------------------------------------------
// Command generator

TDialectGen<TQXPhysNexusCommandGenerator>::TMakeDialect Dialect() {
  // A factory is returned rather than a dialect, so that the caller supplies the owner. Both
  // versions are 0 here, unlike in NewMeta.
  return
      [](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* { return new TQXPhysNexusMetadata(AOwner, 0, 0); };
}

using TNexusGen = TDialectGen<TQXPhysNexusCommandGenerator>;

TEST(NexusCommandGenerator, IdentityCallPingAndWindow) {
  using TIntfFunc = std::function<String(IQXPhysCommandGenerator&)>;
  // Kind is checked for refused calls as well: a failed generator read still leaves skSelect, and
  // a failed savepoint leaves skOther.
  struct TCase {
    const char* Name;
    TIntfFunc Generate;
    const char16_t* Expected;
    TQXPhysCommandKind Kind;
  } cases[] = {
      {"call", [](auto& G) { return G.GenerateCall(u"p(1)"); }, u"CALL p(1)", skExecute},
      {"ping", [](auto& G) { return G.GeneratePing(); }, u"SELECT 1", skSelect},
      {"the last identity read", [](auto& G) { return G.GenerateReadGenerator(u"", u"ID", false, true); },
       u"SELECT LASTAUTOINC AS ID FROM #DUMMY", skSelect},
      {"a named generator", [](auto& G) { return G.GenerateReadGenerator(u"g", u"", false, false); }, u"error 303",
       skSelect},
      {"a next value", [](auto& G) { return G.GenerateReadGenerator(u"", u"", true, false); }, u"error 303", skSelect},
      {"savepoint", [](auto& G) { return G.GenerateSavepoint(u"s"); }, u"error 303", skOther},
      {"window", [](auto& G) { return G.GenerateLimitSelect(u"SELECT a FROM t", 10, 5, false); },
       u"SELECT TOP 5, 11 A.* FROM ( SELECT a FROM t ) A", skUnknown},
      {"rows", [](auto& G) { return G.GenerateLimitSelect(u"SELECT a FROM t", 0, 5, false); },
       u"SELECT TOP 5 A.* FROM ( SELECT a FROM t ) A", skUnknown},
      {"skip without a row limit", [](auto& G) { return G.GenerateLimitSelect(u"SELECT a FROM t", 3, -1, false); },
       u"SELECT TOP 2147483644, 4 A.* FROM ( SELECT a FROM t ) A", skUnknown},
      {"nothing asked", [](auto& G) { return G.GenerateLimitSelect(u"SELECT a FROM t", -1, -1, false); },
       u"SELECT a FROM t", skUnknown},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new generator for each case keeps the command kind of one case from leaking into the next.
    TNexusGen gen(Dialect());
    IQXPhysCommandGenerator& g = *gen.Gen;
    // The call runs inside gen so that an exception comes back as comparable text, such as "error
    // 303".
    EXPECT_EQ(gen([&](auto&) { return c.Generate(g); }), c.Expected);
    EXPECT_EQ(g.GetCommandKind(), c.Kind);
  }
  TNexusGen gen(Dialect());
  EXPECT_EQ(gen.Gen->GetIdentity(false), u"LASTAUTOINC");
  EXPECT_EQ(gen.Gen->GetIdentity(true), u"LASTAUTOINC");
  EXPECT_EQ(gen.Gen->GetLimitSelect(u"q", 0, -1), u"q");
  // TOP takes the row count first and then the first row, counted from 1, so skipping 10 gives 11.
  // Here the start is 2147483647 + 1, which no longer fits a signed 32-bit integer and must not
  // wrap to a negative number. With a skip but no row limit, the count is 2147483647 less the
  // skip, as in 2147483644 for a skip of 3.
  EXPECT_EQ(gen.Gen->GetLimitSelect(u"q", 2147483647, 1), u"SELECT TOP 1, 2147483648 A.* FROM ( q ) A");
  gen.Gen->SetGenOptions({TQXPhysCommandGeneratorOption::goBeautify});
  // Beautifying only puts line breaks round the inner query; skipping 1 row still makes row 2 the
  // start.
  EXPECT_EQ(gen.Gen->GetLimitSelect(u"q", 1, 2), u"SELECT TOP 2, 2 A.* FROM (\r\nq\r\n) A");
  // Stored procedures are called by the caller's own text.
  TQXParams params;
  // With a parameter present, the empty result cannot be put down to an empty parameter list.
  params.Add(u"A", TFieldType::ftInteger, -1, TParamType::ptInput);
  gen.Gen->SetParams(&params);
  EXPECT_EQ(gen.Gen->GenerateStoredProcCall(String(), String(), String(), u"p", skStoredProc), u"");
}

using TPosting = TDialectPosting<TQXPhysNexusCommandGenerator>;

TEST(NexusCommandGenerator, Posting) {
  TPosting t(Dialect());
  t.Update()->SetRefreshMode(TQXRefreshMode::rmAll);
  // Index 2 counts from zero over ID, NAME, QTY, so only QTY changes and only QTY may appear in
  // the SET list.
  t.Edit(2, Variant(7));
  // Refreshing all columns appends a select to the update in the same text. The three markers
  // stand for the new QTY, the key of the update and the key of the select, in that order.
  EXPECT_EQ(t.Gen.Gen->GenerateUpdate(),
            u"UPDATE ORDERS SET QTY = ? WHERE ID = ?; SELECT ID, NAME, QTY FROM ORDERS WHERE ID = ?");
  // The batch ends in a select that returns the refreshed row, so its kind is skSelect although it
  // starts with an update.
  EXPECT_EQ(t.Gen.Gen->GetCommandKind(), skSelect);
}

}  // namespace
