/*
 * Checks the InterBase, Firebird and Yaffil dialect by building its metadata and command generator
 * for a chosen brand, version and SQL dialect and comparing the SQL and capabilities they report
 * with fixed expectations. The tests are largely tables of cases run through small helpers:
 * NewMeta gives the metadata object, Render a preprocessor around it, ProcCall and MetaText a
 * generator with its parameters. Refusals come back as text such as "error 327", so they stand in
 * the same tables as results. Expected SQL is compared character by character or by fragments, so
 * blanks count. The last test alone opens a connection and fetches rows, which it first scripts
 * into the test driver.
 */
#include "uQXPhysIBMeta.h"

#include <gtest/gtest.h>

#include "RtlLocale.h"
#include "uQXPhysDialect_fixture.h"
#include "uQXPhysIBMeta_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;
using enum TQXPhysMetaInfoKind;
using enum TQXPhysIBBrand;

// A version is the major number times 100000000 plus the minor number times 1000000: 7.1 is
// 700000000 + 1000000 = 701000000, and 2.5 is 205000000. Versions therefore compare as plain
// integers, but only within one brand, since InterBase and Firebird number their releases
// separately.
constexpr int64_t CIB70 = 700000000, CIB71 = 701000000, CIB75 = 705000000, CFB10 = 100000000, CFB15 = 105000000,
                  CFB20 = 200000000, CFB21 = 201000000, CFB25 = 205000000;

using TExposedIB = TExposedDialect<TQXPhysIBMetadata>;

// The one version is passed for both the server and the client, so tests built on this helper
// cannot tell which of the two a capability depends on. Initialize runs here, before the object is
// handed out, so callers must not expect to see it half set up.
IPtr<TExposedIB> NewMeta(TQXPhysIBBrand ABrand = ibFirebird, int64_t AVersion = CFB30, int ADialect = 3) {
  IPtr<TExposedIB> result(new TExposedIB(nullptr, ABrand, AVersion, AVersion, ADialect, true));
  result->Initialize();
  return result;
}

// Wraps the metadata for tests that feed whole statements rather than single calls. The temporary
// from NewMeta lives until the end of the return statement, so the interface pointer is taken
// while the object still exists.
TDialectRender Render(TQXPhysIBBrand ABrand = ibFirebird, int64_t AVersion = CFB30, int ADialect = 3) {
  return TDialectRender(IPtr<IQXPhysConnectionMetadata>(NewMeta(ABrand, AVersion, ADialect).Get()));
}

// ---------------------------------------------------------------------------------------------
// Construction, capabilities and names

TEST(IBMetadata, BrandAndDialectThroughTheInterface) {
  // Three brands by two dialects give six combinations, so neither value can be derived from the
  // other unnoticed.
  for (TQXPhysIBBrand brand : {ibInterbase, ibFirebird, ibYaffil})
    for (int dialect : {1, 3}) {
      // Server 2.5 and client 3.0 differ on purpose: the GetClientVersion check below would fail
      // if the two arguments were swapped or the server version returned.
      IPtr<IQXPhysConnectionMetadata> meta =
          MakeIntf<TQXPhysIBMetadata, IQXPhysConnectionMetadata>(nullptr, brand, int64_t{CFB25}, int64_t{CFB30},
                                                                  dialect, false);
      IPtr<IQXPhysIBConnectionMetadata> ib;
      // A fatal check, because the lines below dereference ib and would crash on an empty pointer.
      ASSERT_TRUE(Supports(meta, ib));
      EXPECT_EQ(ib->GetBrand(), brand);
      EXPECT_EQ(ib->GetDialect(), dialect);
      // The kind is mkInterbase for Firebird and Yaffil too. Code that must tell the brands apart
      // has to ask for the IB interface and use GetBrand.
      EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkInterbase);
      EXPECT_EQ(meta->GetClientVersion(), CFB30);
    }
}

// The rows stand on both sides of each switch, so moving a threshold by one listed release breaks
// a row. For example, asynchronous abort turns on between Firebird 2.1 and 2.5, and nulls first
// between InterBase 7.1 and 7.5.
TEST(IBMetadata, CapabilitiesByBrandAndVersion) {
  using enum TQXPhysNullLocation;
  using enum TQXPhysDefaultValues;
  struct TCase {
    const char* Name;
    TQXPhysIBBrand Brand;
    int64_t Version;
    // The flags stand for results, not single getters: UndoAll selects the array execution mode,
    // NullsFirst the set of null locations, and DefVals drives both the default values support and
    // the inline refresh.
    bool AsyncAbort, UndoAll, NullsFirst, DefVals, Identity;
  } cases[] = {
      {"InterBase 6", ibInterbase, 600000000, false, false, false, false, false},
      {"InterBase 7.0", ibInterbase, CIB70, true, false, false, false, false},
      {"InterBase 7.1", ibInterbase, CIB71, true, false, false, false, false},
      {"InterBase 7.5", ibInterbase, CIB75, true, false, true, false, false},
      {"Firebird 1.0", ibFirebird, CFB10, false, false, false, false, false},
      {"Firebird 1.5", ibFirebird, CFB15, false, false, false, false, false},
      {"Firebird 2.0", ibFirebird, CFB20, false, false, true, false, false},
      {"Firebird 2.1", ibFirebird, CFB21, false, true, true, true, false},
      {"Firebird 2.5", ibFirebird, CFB25, true, true, true, true, false},
      {"Firebird 3.0", ibFirebird, CFB30, true, true, true, true, true},
      // Yaffil counts as neither: the classic set and nulls last, whatever its version.
      {"Yaffil", ibYaffil, CFB30, false, false, false, false, false},
  };
  for (const TCase& c : cases) {
    // The checks below are not fatal, so a failing row goes on to the next one; the trace puts the
    // row's name into each failure message.
    SCOPED_TRACE(c.Name);
    IPtr<TExposedIB> meta = NewMeta(c.Brand, c.Version);
    EXPECT_EQ(meta->GetAsyncAbortSupported(), c.AsyncAbort);
    EXPECT_EQ(meta->GetArrayExecMode(),
              c.UndoAll ? TQXPhysArrayExecMode::aeOnErrorUndoAll : TQXPhysArrayExecMode::aeUpToFirstError);
    // Only the ascending order changes with the version. Descending order puts nulls last in both
    // sets.
    const TQXPhysNullLocations nulls =
        c.NullsFirst ? TQXPhysNullLocations{nlAscFirst, nlDescLast} : TQXPhysNullLocations{nlAscLast, nlDescLast};
    EXPECT_EQ(meta->GetNullLocation(), nulls);
    EXPECT_EQ(meta->GetDefValuesSupported(), c.DefVals ? dvDefVals : dvNone);
    EXPECT_EQ(meta->GetInlineRefresh(), c.DefVals);
    EXPECT_EQ(meta->GetIdentitySupported(), c.Identity);
    // Whatever the version.
    EXPECT_TRUE(meta->GetTxMultiple() && meta->GetTxSavepoints() && meta->GetEventSupported() &&
                meta->GetGeneratorSupported() && meta->GetIdentityInsertSupported() && meta->GetLockNoWait());
    // False only when both getters are false. A failure here, or in the conjunction above, does
    // not say which getter is to blame.
    EXPECT_FALSE(meta->GetSelectWithoutFrom() || meta->GetTruncateSupported());
    EXPECT_EQ(meta->GetEventKinds(), u"Events");
    EXPECT_EQ(meta->GetParamNameMaxLength(), 256);
    EXPECT_EQ(meta->GetLimitOptions(), (TQXPhysLimitOptions{TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows}));
  }
}

// Identity columns before Firebird 3.0 are the connection definition's "ExtendedMetadata".
TEST(IBMetadata, ExtendedMetadataTurnsIdentityOn) {
  // Firebird 2.5 reports no identity support by its version, as the capabilities table shows, so
  // the definition's setting alone explains the difference between the two rounds.
  for (bool extended : {false, true}) {
    TDialectGen<TQXPhysCommandGenerator> gen(
        [](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* {
          return new TQXPhysIBMetadata(AOwner, ibFirebird, CFB25, CFB25, 3, true);
        },
        extended ? u"DriverID=Test;ExtendedMetadata=True" : u"DriverID=Test");
    IPtr<IQXPhysConnectionMetadata> meta;
    // The metadata is made through the connection, since the setting under test sits in the
    // connection's definition. NewMeta passes a null owner and could not supply it.
    gen.Conn->CreateMetadata(meta);
    EXPECT_EQ(meta->GetIdentitySupported(), extended);
  }
}

TEST(IBMetadata, NamesQuotedOnlyInDialect3) {
  struct TCase {
    int Dialect;
    // Name parts whose case is kept when the name is quoted. The set is empty in dialect 1, where
    // quoting does not protect the case.
    TQXPhysNameParts QuotedCaseSens;
    WideChar Quote;
    const char16_t* Encoded;  // of a name with a blank and of a mixed-case quoted name
  } cases[] = {
      // No quote character: the quotes are the name's own, folded as the rest is.
      {1, {}, u'\0', u"ORDERS|\"MIXED\""},
      {3, {npBaseObject, npObject}, u'"', u"ORDERS|\"Mixed\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Dialect);
    IPtr<TExposedIB> meta = NewMeta(ibFirebird, CFB30, c.Dialect);
    EXPECT_EQ(meta->GetNameParts(), (TQXPhysNameParts{npBaseObject, npObject}));
    EXPECT_EQ(meta->GetNameQuotedCaseSensParts(), c.QuotedCaseSens);
    EXPECT_TRUE(meta->GetNameCaseSensParts().Empty() && meta->GetNameDefLowCaseParts().Empty());
    // Dialect 1 answers with a null character rather than a blank, so callers must test for u'\0'
    // before they put a quote into the text.
    EXPECT_EQ(meta->GetNameQuoteChar(TQXPhysNameQuoteLevel::ncDefault, TQXPhysNameQuoteSide::nsLeft), c.Quote);
    EXPECT_EQ(meta->GetNameQuoteChar(TQXPhysNameQuoteLevel::ncSecond, TQXPhysNameQuoteSide::nsLeft), u'\0');
    String encoded;
    // Decodes and encodes a plain lower-case name and a quoted mixed-case one, joined with a bar.
    // In both dialects orders becomes ORDERS. "Mixed" keeps its case in dialect 3, but comes out
    // as "MIXED" in dialect 1, with the quotes kept as ordinary characters.
    for (const char16_t* text : {u"orders", u"\"Mixed\""}) {
      TQXPhysParsedName name;
      // doNormalize does the case folding here. The encoding step below gets no options, so
      // whatever quotes it writes come from the name itself and the dialect.
      meta->DecodeObjName(text, name, nullptr, {TQXPhysDecodeOption::doNormalize});
      encoded += (encoded.empty() ? u"" : u"|") + meta->EncodeObjName(name, nullptr, {});
    }
    EXPECT_EQ(encoded, c.Encoded);
  }
}

TEST(IBMetadata, KeywordsOfInterBaseAndFirebird) {
  struct TCase {
    TQXPhysIBBrand Brand;
    bool Firebird;
  } cases[] = {{ibInterbase, false}, {ibYaffil, false}, {ibFirebird, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Brand));
    // One version number for all three brands, so a difference in the lists can only come from the
    // brand. Yaffil goes with InterBase here.
    IPtr<TExposedIB> meta = NewMeta(c.Brand, CFB25);
    // ORDERS merely begins with SQL's ORDER, which shows that a word is matched whole and not by
    // its beginning.
    for (const char16_t* word : {u"RDB$DB_KEY", u"ORDERS"}) EXPECT_FALSE(meta->IsKeyword(word)) << Utf8Encode(word);
    for (const char16_t* word : {u"GEN_ID", u"YEARDAY", u"WEEKDAY", u"ACTION", u"SUSPEND"})
      EXPECT_TRUE(meta->IsKeyword(word)) << Utf8Encode(word);
    // Firebird's additions, the first and the last.
    for (const char16_t* word : {u"CURRENT_USER", u"RETURNING", u"UUID_TO_CHAR", u"IIF"})
      EXPECT_EQ(meta->IsKeyword(word), c.Firebird) << Utf8Encode(word);
    // Not the base's list: LIMIT is no InterBase word.
    EXPECT_FALSE(meta->IsKeyword(u"LIMIT"));
    // A keyword is quoted as a name in dialect 3.
    EXPECT_EQ(meta->QuoteNameIfReq(u"SUSPEND", npObject), u"\"SUSPEND\"");
  }
}

// ---------------------------------------------------------------------------------------------
// Escapes

TEST(IBMetadata, EscapeKinds) {
  TDialectRender render = Render();
  // The logical escape ignores case and gives 1 for true; {l x} shows that an unknown word gives 0
  // instead of an error. The number escape passes its digits as a quoted string inside the CAST,
  // so 1.5 arrives as '1.5'.
  const TTextCase cases[] = {
      {u"{l True}, {l true}, {l False}, {l x}", u"1, 1, 0, 0"},
      {u"{d '2024-01-31'}", u"CAST('2024-01-31' AS DATE)"},
      {u"{t '10:11:12'}", u"CAST('10:11:12' AS TIME)"},
      {u"{dt '2024-01-31 10:11:12'}", u"CAST('2024-01-31 10:11:12' AS TIMESTAMP)"},
      {u"{e 1.5}", u"CAST('1.5' AS NUMERIC(18,6))"},
      // Quotes in a value stay inside the literal.
      {u"{d '2024''--'}", u"CAST('2024''--' AS DATE)"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

// The function renderings of both sets: Firebird 2.1+ and the classic one (InterBase, Yaffil,
// Firebird before 2.1).
TEST(IBMetadata, FunctionsOfBothSets) {
  // Each row holds one escape function with the text expected from either set. The shifts by one
  // turn zero-based parts into one-based results: WEEKDAY is 0 for Sunday, so DAYOFWEEK gives 0 +
  // 1 = 1. QUARTER for May is (5 - 1) / 3, cut to 1, plus 1, which is 2.
  struct TCase {
    TQXPhysEscapeFunction Func;
    const char16_t* Name;
    // Arguments are raw SQL text, which may carry blanks, quotes or lower case: 'day' and " week "
    // both name a unit. An expression can also be an argument, so renderings add brackets where an
    // operator could split it: RIGHT with n - 1 needs + 1 - (n - 1), as + 1 - n - 1 would start
    // two characters early.
    TQXStringArray Args;
    // Units Firebird's DATEADD is not given are scaled to ones it is: 2 quarters become MONTH, 3 *
    // (2), which is 6 months, and weeks become 7 days each. INSERT replaces a range by cutting
    // around it: for 'abcdef' with start 2, length 3 and 'x', it joins 'a', 'x' and the text from
    // position 5, giving 'axef'.
    const char16_t* Firebird;
    // Here SUBSTR takes a start and an end position, not a length, so start 2 and length 3 give an
    // end of 2 + 3 - 1 = 4. RIGHT of 2 on 'abcde' runs from 5 + 1 - 2 = 4 to 5, giving 'de'. The
    // ROUND form moves halves away from zero: 2.5 gives FLOOR(3.0) = 3 and -2.5 gives
    // CEILING(-3.0) = -3.
    const char16_t* Classic;
  } cases[] = {
      {efASCII, u"ASCII", {u"s"}, u"ASCII_VAL(s)", u"ASCII_VAL(s)"},
      {efLTRIM, u"LTRIM", {u"s"}, u"TRIM(LEADING ' ' FROM s)", u"LTRIM(s)"},
      {efRTRIM, u"RTRIM", {u"s"}, u"TRIM(TRAILING ' ' FROM s)", u"RTRIM(s)"},
      {efREPLACE, u"REPLACE", {u"s", u"a", u"b"}, u"REPLACE(s, a, b)", u"error 327"},
      {efABS, u"ABS", {u"x"}, u"ABS(x)", u"ABS(x)"},
      {efPI, u"PI", {}, u"PI()", u"PI()"},
      {efEXP, u"EXP", {u"x"}, u"EXP(x)", u"error 327"},
      {efPOWER, u"POWER", {u"x", u"2"}, u"POWER(x, 2)", u"error 327"},
      {efROUND, u"ROUND", {u"x"}, u"ROUND(x, 0)", u"CASE WHEN x >= 0 THEN FLOOR(x + 0.5) ELSE CEILING(x - 0.5) END"},
      {efROUND, u"ROUND", {u"a - b", u"2"}, u"ROUND(a - b, 2)",
       u"CASE WHEN (a - b) >= 0 THEN FLOOR((a - b) + 0.5) ELSE CEILING((a - b) - 0.5) END"},
      {efDECODE, u"DECODE", {u"x", u"1", u"'a'", u"'b'"}, u"DECODE(x, 1, 'a', 'b')",
       u"CASE x WHEN 1 THEN 'a' ELSE 'b' END"},
      {efDECODE, u"DECODE", {u"x", u"1", u"'a'"}, u"DECODE(x, 1, 'a')", u"CASE x WHEN 1 THEN 'a' END"},
      {efBIT_LENGTH, u"BIT_LENGTH", {u"s"}, u"BIT_LENGTH(s)", u"error 327"},
      {efOCTET_LENGTH, u"OCTET_LENGTH", {u"s"}, u"OCTET_LENGTH(s)", u"error 327"},
      {efCHAR, u"CHAR", {u"65"}, u"ASCII_CHAR(65)", u"ASCII_CHAR(65)"},
      {efCHAR_LENGTH, u"CHAR_LENGTH", {u"s"}, u"CHAR_LENGTH(s)", u"STRLEN(RTRIM(s))"},
      {efLENGTH, u"LENGTH", {u"s"}, u"CHAR_LENGTH(TRIM(TRAILING ' ' FROM s))", u"STRLEN(RTRIM(s))"},
      {efCONCAT, u"CONCAT", {u"a", u"b"}, u"(a || b)", u"(a || b)"},
      {efINSERT, u"INSERT", {u"s", u"2", u"3", u"'x'"},
       u"(SUBSTRING(s FROM 1 FOR (2) - 1) || 'x' || SUBSTRING(s FROM (2 + 3)))",
       u"(CASE WHEN SUBSTR(s, 1, 2 - 1) IS NULL THEN '' ELSE SUBSTR(s, 1, 2 - 1) END || 'x' || CASE WHEN SUBSTR(s, "
       u"2 + 3, STRLEN(s)) IS NULL THEN '' ELSE SUBSTR(s, 2 + 3, STRLEN(s)) END)"},
      {efLCASE, u"LCASE", {u"s"}, u"LOWER(s)", u"LOWER(s)"},
      {efUCASE, u"UCASE", {u"s"}, u"UPPER(s)", u"UPPER(s)"},
      {efLEFT, u"LEFT", {u"s", u"2"}, u"LEFT(s, 2)", u"SUBSTR(s, 1, 2)"},
      {efRIGHT, u"RIGHT", {u"s", u"2"}, u"RIGHT(s, 2)", u"SUBSTR(s, STRLEN(s) + 1 - 2, STRLEN(s))"},
      // The count after a minus stays one operand.
      {efRIGHT, u"RIGHT", {u"s", u"n - 1"}, u"RIGHT(s, n - 1)", u"SUBSTR(s, STRLEN(s) + 1 - (n - 1), STRLEN(s))"},
      {efLOCATE, u"LOCATE", {u"'b'", u"s"}, u"POSITION('b' IN s)", u"LOCATE('b', s)"},
      {efLOCATE, u"LOCATE", {u"'b'", u"s", u"2"}, u"error 327", u"error 327"},
      {efPOSITION, u"POSITION", {u"'b'", u"s"}, u"POSITION('b' IN s)", u"LOCATE('b', s)"},
      {efREPEAT, u"REPEAT", {u"s", u"3"}, u"RPAD(s, (3) * CHAR_LENGTH(s), s)", u"error 327"},
      {efSPACE, u"SPACE", {u"3"}, u"RPAD(' ', 3)", u"CAST(' ' AS CHAR(3))"},
      {efSUBSTRING, u"SUBSTRING", {u"s", u"2", u"3"}, u"SUBSTRING(s FROM 2 FOR 3)", u"SUBSTR(s, 2, 2 + 3 - 1)"},
      {efSUBSTRING, u"SUBSTRING", {u"s", u"2"}, u"SUBSTRING(s FROM 2)", u"SUBSTR(s, 2, 2 +  - 1)"},
      {efDEGREES, u"DEGREES", {u"x"}, u"(180 * (x) / PI())", u"(180 * (x) / PI())"},
      {efLOG, u"LOG", {u"x"}, u"LN(x)", u"LN(x)"},
      {efRADIANS, u"RADIANS", {u"x"}, u"((x) / 180 * PI())", u"((x) / 180 * PI())"},
      {efRANDOM, u"RANDOM", {}, u"RAND()", u"RAND"},
      {efRANDOM, u"RANDOM", {u"10"}, u"(RAND() * (10))", u"RAND"},
      {efTRUNCATE, u"TRUNCATE", {u"x", u"2"}, u"TRUNC(x, 2)", u"FLOOR(x, 2)"},
      {efCURDATE, u"CURDATE", {}, u"CURRENT_DATE", u"CURRENT_DATE"},
      {efCURTIME, u"CURTIME", {}, u"CURRENT_TIME", u"CURRENT_TIME"},
      {efNOW, u"NOW", {}, u"CURRENT_TIMESTAMP", u"CURRENT_TIMESTAMP"},
      {efDAYOFMONTH, u"DAYOFMONTH", {u"d"}, u"EXTRACT(DAY FROM d)", u"EXTRACT(DAY FROM d)"},
      {efDAYOFWEEK, u"DAYOFWEEK", {u"d"}, u"(EXTRACT(WEEKDAY FROM d) + 1)", u"(EXTRACT(WEEKDAY FROM d) + 1)"},
      {efDAYOFYEAR, u"DAYOFYEAR", {u"d"}, u"(EXTRACT(YEARDAY FROM d) + 1)", u"(EXTRACT(YEARDAY FROM d) + 1)"},
      {efEXTRACT, u"EXTRACT", {u"'day'", u"d"}, u"EXTRACT(DAY FROM d)", u"EXTRACT(DAY FROM d)"},
      {efHOUR, u"HOUR", {u"d"}, u"EXTRACT(HOUR FROM d)", u"EXTRACT(HOUR FROM d)"},
      {efMINUTE, u"MINUTE", {u"d"}, u"EXTRACT(MINUTE FROM d)", u"EXTRACT(MINUTE FROM d)"},
      {efMONTH, u"MONTH", {u"d"}, u"EXTRACT(MONTH FROM d)", u"EXTRACT(MONTH FROM d)"},
      {efSECOND, u"SECOND", {u"d"}, u"EXTRACT(SECOND FROM d)", u"EXTRACT(SECOND FROM d)"},
      {efYEAR, u"YEAR", {u"d"}, u"EXTRACT(YEAR FROM d)", u"EXTRACT(YEAR FROM d)"},
      {efQUARTER, u"QUARTER", {u"d"}, u"(TRUNC((EXTRACT(MONTH FROM d) - 1) / 3) + 1)",
       u"(FLOOR((EXTRACT(MONTH FROM d) - 1) / 3) + 1)"},
      // One operand: a product doubles the week.
      {efWEEK, u"WEEK", {u"d"}, u"(TRUNC((EXTRACT(YEARDAY FROM d) - EXTRACT(WEEKDAY FROM d - 1) + 7) / 7) + 1)",
       u"(FLOOR((EXTRACT(YEARDAY FROM d) - EXTRACT(WEEKDAY FROM d - 1) + 7) / 7) + 1)"},
      {efTIMESTAMPADD, u"TIMESTAMPADD", {u"'day'", u"2", u"d"}, u"DATEADD(DAY, 2, d)", u"error 327"},
      {efTIMESTAMPADD, u"TIMESTAMPADD", {u"FRAC_SECOND", u"n", u"d"}, u"DATEADD(MILLISECOND, (n) / 1000, d)",
       u"error 327"},
      {efTIMESTAMPADD, u"TIMESTAMPADD", {u" week ", u"n - 1", u"d"}, u"DATEADD(DAY, 7 * (n - 1), d)", u"error 327"},
      {efTIMESTAMPADD, u"TIMESTAMPADD", {u"QUARTER", u"2", u"d"}, u"DATEADD(MONTH, 3 * (2), d)", u"error 327"},
      {efTIMESTAMPDIFF, u"TIMESTAMPDIFF", {u"MONTH", u"a", u"b"}, u"DATEDIFF(MONTH, a, b)", u"error 327"},
      {efTIMESTAMPDIFF, u"TIMESTAMPDIFF", {u"FRAC_SECOND", u"a", u"b"},
       u"TRUNC(DATEDIFF(MILLISECOND, a, b) * 1000)", u"error 327"},
      {efTIMESTAMPDIFF, u"TIMESTAMPDIFF", {u"WEEK", u"a", u"b"}, u"TRUNC(DATEDIFF(DAY, a, b) / 7)", u"error 327"},
      {efTIMESTAMPDIFF, u"TIMESTAMPDIFF", {u"QUARTER", u"a", u"b"}, u"TRUNC(DATEDIFF(MONTH, a, b) / 3)",
       u"error 327"},
      {efCATALOG, u"CATALOG", {}, u"''", u"''"},
      {efSCHEMA, u"SCHEMA", {}, u"''", u"''"},
      {efIFNULL, u"IFNULL", {u"a", u"0"}, u"CASE WHEN a IS NULL THEN 0 ELSE a END",
       u"CASE WHEN a IS NULL THEN 0 ELSE a END"},
      {efIF, u"IF", {u"a > 1", u"'x'", u"'y'"}, u"IIF(a > 1, 'x', 'y')", u"CASE WHEN a > 1 THEN 'x' ELSE 'y' END"},
      {efCONVERT, u"CONVERT", {u"x", u" datetime"}, u"CAST(x AS TIMESTAMP)", u"CAST(x AS TIMESTAMP)"},
      {efCONVERT, u"CONVERT", {u"x", u"VARBINARY(10)"}, u"CAST(x AS VARCHAR(10) CHARACTER SET OCTETS)",
       u"CAST(x AS VARCHAR(10) CHARACTER SET OCTETS)"},
      {efCONVERT, u"CONVERT", {u"x", u"binary(4)"}, u"CAST(x AS CHAR(4) CHARACTER SET OCTETS)",
       u"CAST(x AS CHAR(4) CHARACTER SET OCTETS)"},
      {efCONVERT, u"CONVERT", {u"x", u"INTEGER"}, u"CAST(x AS INTEGER)", u"CAST(x AS INTEGER)"},
      {efLIMIT, u"LIMIT", {u"1"}, u"error 327", u"error 327"},
      {efNONE, u"NOSUCH", {}, u"error 327", u"error 327"},
  };
  struct TSide {
    const char* Name;
    TQXPhysIBBrand Brand;
    int64_t Version;
    // Picks the expected column and is not the brand: Firebird 2.0 has false here, because the
    // newer function set starts at 2.1. Yaffil has false even with a 3.0 version number.
    bool Firebird;
  } sides[] = {{"Firebird 2.1", ibFirebird, CFB21, true}, {"Firebird 3.0", ibFirebird, CFB30, true},
               {"Firebird 2.0", ibFirebird, CFB20, false}, {"InterBase 7.5", ibInterbase, CIB75, false},
               {"Yaffil", ibYaffil, CFB30, false}};
  for (const TSide& side : sides) {
    SCOPED_TRACE(side.Name);
    IPtr<TExposedIB> meta = NewMeta(side.Brand, side.Version);
    // One metadata object renders the whole table, so a rendering must not leave state behind that
    // changes the next one.
    for (const TCase& c : cases)
      EXPECT_EQ(meta->Function(c.Func, c.Name, c.Args), side.Firebird ? c.Firebird : c.Classic) << Utf8Encode(String(c.Name));
  }
}

// Day and month names come from the thread's settings, upper-cased; a quote in one stays inside
// its literal.
TEST(IBMetadata, DayAndMonthNamesFromTheSettings) {
  // A local copy to be altered. The names must be set in it before it goes to TThreadSettings
  // below.
  TFormatSettings settings = FormatSettings();
  const char16_t* days[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Sat'day"};
  for (int i = 0; i < 7; ++i) settings.LongDayNames[i] = days[i];
  // The array counts from 0 and the names from 1, so index 0 holds m1. The lower-case m shows the
  // upper-casing, since the SQL must say M1.
  for (int i = 0; i < 12; ++i) settings.LongMonthNames[i] = u"m" + IntToStr(i + 1);
  // Index 4 is the fifth month, so m5 is replaced. It has to appear as WHEN 5 THEN 'O''MAY':
  // upper-cased, and with its quote doubled.
  settings.LongMonthNames[4] = u"o'may";
  // Has to be in place before the Function calls below, which read the day and month names while
  // they render.
  TThreadSettings scope(settings);
  // WEEKDAY counts from 0 with Sunday first, in step with LongDayNames, so index and SQL value are
  // the same here.
  const String dayCase =
      u"CASE EXTRACT(WEEKDAY FROM d) WHEN 0 THEN 'SUNDAY' WHEN 1 THEN 'MONDAY' WHEN 2 THEN 'TUESDAY' WHEN 3 THEN "
      u"'WEDNESDAY' WHEN 4 THEN 'THURSDAY' WHEN 5 THEN 'FRIDAY' WHEN 6 THEN 'SAT''DAY' END";
  // MONTH counts from 1, so each value is the array index plus one; using the index directly would
  // name every month one too late.
  const String monthCase =
      u"CASE EXTRACT(MONTH FROM d) WHEN 1 THEN 'M1' WHEN 2 THEN 'M2' WHEN 3 THEN 'M3' WHEN 4 THEN 'M4' WHEN 5 THEN "
      u"'O''MAY' WHEN 6 THEN 'M6' WHEN 7 THEN 'M7' WHEN 8 THEN 'M8' WHEN 9 THEN 'M9' WHEN 10 THEN 'M10' WHEN 11 THEN "
      u"'M11' WHEN 12 THEN 'M12' END";
  // One object from each function set. The CASE expression is shared, and only the wrapper around
  // it differs: a TRIM for Firebird, a CAST to VARCHAR(15) for the classic set.
  IPtr<TExposedIB> firebird = NewMeta(ibFirebird, CFB25), classic = NewMeta(ibInterbase, CIB75);
  EXPECT_EQ(firebird->Function(efDAYNAME, u"DAYNAME", {u"d"}), u"TRIM(TRAILING FROM " + dayCase + u")");
  // The day form has two blanks before AS and the month form one. The comparison is exact, so
  // tidying the generated text means changing these strings as well.
  EXPECT_EQ(classic->Function(efDAYNAME, u"DAYNAME", {u"d"}), u"CAST(" + dayCase + u"  AS VARCHAR(15))");
  EXPECT_EQ(firebird->Function(efMONTHNAME, u"MONTHNAME", {u"d"}), u"TRIM(TRAILING FROM " + monthCase + u")");
  EXPECT_EQ(classic->Function(efMONTHNAME, u"MONTHNAME", {u"d"}), u"CAST(" + monthCase + u" AS VARCHAR(15))");
}

TEST(IBMetadata, CommandKinds) {
  struct TCase {
    // The leading words of a statement, separated by commas, as far as they have been read.
    // RETURNING stands for a clause found later in the statement, not for its second word.
    const char16_t* Words;
    // skNotResolved means that more words are needed. SET alone may start a transaction or set a
    // generator. UPDATE,OR may open UPDATE OR INSERT or update a table called OR, and the third
    // word settles it: INSERT gives skMerge, X gives skUpdate.
    TQXPhysCommandKind Kind;
  } cases[] = {
      {u"EXECUTE", skExecute},
      {u"EXECUTE,BLOCK", skExecute},
      {u"SET", skNotResolved},
      {u"SET,TRANSACTION", skStartTransaction},
      {u"SET,GENERATOR", skSet},
      {u"DECLARE", skCreate},
      {u"UPDATE", skNotResolved},
      {u"UPDATE,OR", skNotResolved},
      {u"UPDATE,OR,INSERT", skMerge},
      {u"UPDATE,T,SET", skUpdate},
      {u"UPDATE,OR,X", skUpdate},
      {u"INSERT,RETURNING", skSelectForLock},
      {u"DELETE,RETURNING", skSelectForLock},
      {u"MERGE,RETURNING", skSelectForLock},
      {u"INSERT", skInsert},
      {u"SELECT", skSelect},
  };
  IPtr<TExposedIB> meta = NewMeta();
  for (const TCase& c : cases) EXPECT_EQ(KindOfWords(*meta, c.Words), c.Kind) << Utf8Encode(c.Words);
  // Through the preprocessor: an UPDATE OR INSERT with RETURNING is resolved from its third word.
  TDialectRender render = Render();
  EXPECT_EQ(render(u"UPDATE OR INSERT INTO t (a) VALUES (1) RETURNING a"),
            u"UPDATE OR INSERT INTO t (a) VALUES (1) RETURNING a");
  // The kind belongs to the text rendered last, so it has to be read before the next render call.
  // RETURNING does not turn this statement into skSelectForLock, as it does the plain INSERT
  // below.
  EXPECT_EQ(render.Prep.GetSQLCommandKind(), skMerge);
  render(u"INSERT INTO t (a) VALUES (1) RETURNING a");
  EXPECT_EQ(render.Prep.GetSQLCommandKind(), skSelectForLock);
}

// ---------------------------------------------------------------------------------------------
// Command generator

TEST(IBCommandGenerator, SavepointsCallsPingAndGenerators) {
  using TIntfFunc = std::function<String(IQXPhysCommandGenerator&)>;
  struct TCase {
    const char* Name;
    int Dialect;
    // Calls go through the interface, not the class. For GenerateReadGenerator the arguments are
    // the name, a column alias, whether to take the next value and whether to build a whole
    // SELECT. Taking the next value gives GEN_ID a step of 1; otherwise the step is 0, which reads
    // the generator without moving it.
    TIntfFunc Generate;
    const char16_t* Expected;
  } cases[] = {
      {"savepoint", 3, [](auto& G) { return G.GenerateSavepoint(u"sp1"); }, u"SAVEPOINT sp1"},
      {"rollback to", 3, [](auto& G) { return G.GenerateRollbackToSavepoint(u"sp1"); }, u"ROLLBACK TO SAVEPOINT sp1"},
      {"release", 3, [](auto& G) { return G.GenerateCommitSavepoint(u"sp1"); }, u"RELEASE SAVEPOINT sp1"},
      {"call", 3, [](auto& G) { return G.GenerateCall(u"P"); }, u"EXECUTE PROCEDURE P"},
      {"ping", 3, [](auto& G) { return G.GeneratePing(); }, u"SELECT 1 FROM RDB$DATABASE"},
      {"next value", 3, [](auto& G) { return G.GenerateReadGenerator(u"G", u"ID", true, true); },
       u"SELECT GEN_ID(G, 1) ID FROM RDB$DATABASE"},
      {"current value", 3, [](auto& G) { return G.GenerateReadGenerator(u"g", u"", false, false); }, u"GEN_ID(G, 0)"},
      // Generator names are quoted as names are; one no quoting can hold is refused.
      {"a name with a blank", 3, [](auto& G) { return G.GenerateReadGenerator(u"\"My Gen\"", u"", true, false); },
       u"GEN_ID(\"My Gen\", 1)"},
      {"a name closing the call", 3,
       [](auto& G) { return G.GenerateReadGenerator(u"G, 1) FROM T --", u"", true, false); },
       u"GEN_ID(\"G, 1) FROM T --\", 1)"},
      {"the same in dialect 1", 1,
       [](auto& G) { return G.GenerateReadGenerator(u"G, 1) FROM T --", u"", true, false); }, u"error 331"},
      {"a keyword", 3, [](auto& G) { return G.GenerateReadGenerator(u"SUSPEND", u"", true, false); },
       u"GEN_ID(\"SUSPEND\", 1)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new generator for each row, because the dialect varies and a generator keeps state such as
    // its options and command kind between calls.
    TIBGen gen(IBDialect(ibFirebird, CFB30, c.Dialect));
    IQXPhysCommandGenerator& g = *gen.Gen;
    // The lambda ignores its own argument and uses the interface reference, but still runs inside
    // gen, which turns a refusal into the text "error 331". Called directly, the dialect 1 row
    // could not be compared as text.
    EXPECT_EQ(gen([&](auto&) { return c.Generate(g); }), c.Expected);
  }
  TIBGen gen(IBDialect());
  // This dialect reports no support for SELECT without FROM, so single values such as the ping and
  // the generator reads are selected from this table.
  EXPECT_EQ(gen.Gen->GetSingleRowTable(), u"RDB$DATABASE");
  EXPECT_EQ(gen.Gen->GetIdentity(true), u"");
  // Set last on this generator, as it changes the layout of what follows: FROM then starts a new
  // line after a carriage return and line feed. The empty alias adds nothing after the GEN_ID
  // call.
  gen.Gen->SetGenOptions({TQXPhysCommandGeneratorOption::goBeautify});
  EXPECT_EQ(gen.Gen->GetReadGenerator(u"G", u"", true, true), u"SELECT GEN_ID(G, 1)\r\nFROM RDB$DATABASE");
}

TEST(IBCommandGenerator, RowWindowAndCount) {
  struct TCase {
    // ROWS takes the first and last row, counted from 1 and both included, so the window runs from
    // Skip + 1 to Skip + Rows: 10 and 5 give 11 TO 15. Without a skip the count stands alone, and
    // -1 rows leaves the query as it is.
    int Skip, Rows;
    const char16_t* Expected;
  } cases[] = {
      {10, 5, u"q ROWS 11 TO 15"},
      {10, 2147483637, u"q ROWS 11 TO 2147483647"},  // no row limit
      {0, 5, u"q ROWS 5"},
      {0, 2147483647, u"q ROWS 2147483647"},
      {0, -1, u"q"},
      // Summed in 64 bits: no wrap past the integer maximum.
      {2147483647, 2147483647, u"q ROWS 2147483648 TO 4294967294"},
  };
  TIBGen gen(IBDialect());
  for (const TCase& c : cases)
    EXPECT_EQ(gen.Gen->GetLimitSelect(u"q", c.Skip, c.Rows), c.Expected) << c.Skip << " " << c.Rows;
  // With a skip but no row limit, the count is filled up to the integer maximum: 2147483647 - 10 =
  // 2147483637 rows, so the window ends at 10 + 2147483637 = 2147483647. That is the second row of
  // the table above.
  EXPECT_EQ(gen.NewGen()->GenerateLimitSelect(u"SELECT 1", 10, -1, false), u"SELECT 1 ROWS 11 TO 2147483647");
  // A skip of 0 still counts as a request for a window, unlike the -1 below, so the ROWS clause is
  // written with the largest count.
  EXPECT_EQ(gen.NewGen()->GenerateLimitSelect(u"SELECT 1", 0, -1, false), u"SELECT 1 ROWS 2147483647");
  // Neither a skip nor a row limit: the dialect is not asked.
  EXPECT_EQ(gen.NewGen()->GenerateLimitSelect(u"SELECT 1", -1, -1, false), u"SELECT 1");
}

// The version number is the same for each brand, so the brand alone decides between the wrapped
// count and error 303. The inner query needs an alias because it stands as a derived table in
// FROM.
TEST(IBCommandGenerator, CountOnFirebirdOnly) {
  struct TCount {
    TQXPhysIBBrand Brand;
    const char16_t* Expected;
  } counts[] = {{ibFirebird, u"SELECT COUNT(*) FROM ( SELECT A FROM T ) A"},
                {ibInterbase, u"error 303"},
                {ibYaffil, u"error 303"}};
  for (const TCount& c : counts) {
    TIBGen countGen(IBDialect(c.Brand, CFB25));
    EXPECT_EQ(countGen([](auto& G) { return G.GenerateCountSelect(u"SELECT A FROM T"); }), c.Expected);
  }
}

// Builds the call for one procedure and returns its text, or the error text if the name is
// refused. AKind receives the command kind the generator settled on, which can differ from AAsked.
String ProcCall(TQXPhysIBBrand ABrand, const std::vector<std::pair<const char16_t*, TParamType>>& AParams,
                TQXPhysCommandKind AAsked, TQXPhysCommandKind& AKind, const char16_t* AProc = u"p",
                const char16_t* APackage = u"") {
  TIBGen gen(IBDialect(ABrand));
  TQXParams params;
  // Every parameter is an integer, since only its direction matters to the form of the call.
  for (const auto& [name, type] : AParams) params.Add(name, TFieldType::ftInteger, -1, type);
  // The generator gets the address of this local list, so the list must stay alive while the call
  // is generated.
  gen.Gen->SetParams(&params);
  gen.Gen->SetKind(skStoredProc);
  const String result =
      gen([&](auto& G) { return G.GenerateStoredProcCall(String(), String(), APackage, AProc, AAsked); });
  // Read after the generation, because that step replaces the skStoredProc set above with the
  // resolved kind.
  AKind = gen.Gen->GetCommandKind();
  return result;
}

TEST(IBCommandGenerator, ProcedureFormsByTheKindAsked) {
  using enum TParamType;
  // The parameters choose the form first. A result parameter means a function, which is selected
  // from RDB$DATABASE. Without one, SELECT * FROM needs both a request for a cursor and an output
  // parameter, and other cases use EXECUTE PROCEDURE. Markers stand for inputs only: A in and B
  // out give a single question mark, while unknown and input-output parameters count as inputs.
  struct TCase {
    const char* Name;
    std::vector<std::pair<const char16_t*, TParamType>> Params;
    TQXPhysCommandKind Asked;
    const char16_t* Expected;
    // A request for a cursor is not always kept: a procedure without outputs comes back as
    // skStoredProcNoCrs. A function keeps the cursor kind even though its text has the same shape
    // either way.
    TQXPhysCommandKind Kind;
  } cases[] = {
      {"selectable", {{u"A", ptInput}, {u"B", ptOutput}}, skStoredProcWithCrs, u"SELECT * FROM \"P\"(?)",
       skStoredProcWithCrs},
      {"executed", {{u"A", ptInput}, {u"B", ptOutput}}, skStoredProc, u"EXECUTE PROCEDURE \"P\" ?", skStoredProcNoCrs},
      {"selectable without outputs", {{u"A", ptInput}}, skStoredProcWithCrs, u"EXECUTE PROCEDURE \"P\" ?",
       skStoredProcNoCrs},
      {"inputs of every kind", {{u"A", ptUnknown}, {u"B", ptInputOutput}, {u"C", ptInput}}, skStoredProc,
       u"EXECUTE PROCEDURE \"P\" ?, ?, ?", skStoredProcNoCrs},
      {"no parameters", {}, skStoredProc, u"EXECUTE PROCEDURE \"P\"", skStoredProcNoCrs},
      {"selectable without inputs", {{u"B", ptOutput}}, skStoredProcWithCrs, u"SELECT * FROM \"P\"", skStoredProcWithCrs},
      {"a function", {{u"R", ptResult}, {u"A", ptInput}}, skStoredProc, u"SELECT \"P\"(?) AS Result FROM RDB$DATABASE",
       skStoredProcNoCrs},
      {"a function without arguments", {{u"R", ptResult}}, skStoredProcWithCrs,
       u"SELECT \"P\" AS Result FROM RDB$DATABASE", skStoredProcWithCrs},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Left without a value, which is fine because ProcCall assigns it on every normal return,
    // including when the text is an error.
    TQXPhysCommandKind kind;
    EXPECT_EQ(ProcCall(ibFirebird, c.Params, c.Asked, kind), c.Expected);
    EXPECT_EQ(kind, c.Kind);
  }
  TQXPhysCommandKind kind;
  // Always quoted, and normalised; a package's procedure by its package.
  EXPECT_EQ(ProcCall(ibFirebird, {}, skStoredProc, kind, u"my_proc"), u"EXECUTE PROCEDURE \"MY_PROC\"");
  // A name already in quotes keeps its case and blank, whereas my_proc above is folded to upper
  // case before it is quoted.
  EXPECT_EQ(ProcCall(ibFirebird, {}, skStoredProc, kind, u"\"My Proc\""), u"EXECUTE PROCEDURE \"My Proc\"");
  EXPECT_EQ(ProcCall(ibFirebird, {}, skStoredProc, kind, u"p", u"pk"), u"EXECUTE PROCEDURE \"PK\".\"P\"");
  // A name that would close its quotes is refused.
  EXPECT_EQ(ProcCall(ibFirebird, {}, skStoredProc, kind, u"a\" b"), u"error 331");
}

using TIBPosting = TDialectPosting<TIBGenerator>;

// WITH LOCK depends on brand and version together: it starts at Firebird 1.5, and Yaffil does not
// get it even with a 3.0 version number. The other rows end in a plain FOR UPDATE.
TEST(IBCommandGenerator, LocksAndTheInlineRefresh) {
  struct TCase {
    const char* Name;
    TQXPhysIBBrand Brand;
    int64_t Version;
    const char16_t* Expected;
  } cases[] = {
      {"Firebird 1.5", ibFirebird, CFB15, u"SELECT A.ID, A.NAME, A.QTY FROM ORDERS A WHERE A.ID = ? FOR UPDATE WITH LOCK"},
      {"Firebird 3.0", ibFirebird, CFB30, u"SELECT A.ID, A.NAME, A.QTY FROM ORDERS A WHERE A.ID = ? FOR UPDATE WITH LOCK"},
      {"Firebird 1.0", ibFirebird, CFB10, u"SELECT A.ID, A.NAME, A.QTY FROM ORDERS A WHERE A.ID = ? FOR UPDATE"},
      {"InterBase 7.5", ibInterbase, CIB75, u"SELECT A.ID, A.NAME, A.QTY FROM ORDERS A WHERE A.ID = ? FOR UPDATE"},
      {"Yaffil", ibYaffil, CFB30, u"SELECT A.ID, A.NAME, A.QTY FROM ORDERS A WHERE A.ID = ? FOR UPDATE"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIBPosting t(IBDialect(c.Brand, c.Version));
    // The lock mode and the row options belong to the state the generator reads, so both are set
    // before GenerateLock.
    t.Update()->SetLockMode(TQXLockMode::lmPessimistic);
    t.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
    EXPECT_EQ(t.Gen([](auto& G) { return G.GenerateLock(); }), c.Expected);
    EXPECT_EQ(t.Gen.Gen->GetCommandKind(), skSelectForLock);
  }
  // An insert that reads its row back: RETURNING, and a statement returning rows.
  TIBPosting t(IBDialect(ibFirebird, CFB30), true);
  t.NewOrder();
  // Asks for the row to be read back after the insert. Firebird 3.0 reports inline refresh, so
  // this is done within the INSERT itself.
  t.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foAfterIns});
  const String insert = t.Gen([](auto& G) { return G.GenerateInsert(); });
  // Only the start of the RETURNING clause is looked for, so columns added after ID do not break
  // this test.
  EXPECT_NE(insert.find(u"RETURNING ID"), String::npos) << Utf8Encode(insert);
  // The same kind as the locking SELECT, and the one CommandKinds expects for INSERT with
  // RETURNING: to the caller this insert is a statement with rows to fetch.
  EXPECT_EQ(t.Gen.Gen->GetCommandKind(), skSelectForLock);
}

// ---------------------------------------------------------------------------------------------
// Metadata queries

struct TMetaCall {
  // One metadata request. The defaults below ask for everything, so a table row needs to name only
  // what it narrows.
  TQXPhysMetaInfoKind Kind;
  // The parent of the objects asked for: the table for index and key fields, the package for
  // procedures. It is bound as the parameter BAS.
  const char16_t* Base = u"";
  // An exact name, bound as OBJ. For result-set fields it can also be a quoted list of names,
  // which goes into the text instead of a parameter.
  const char16_t* Object = u"";
  // A LIKE pattern, bound as WIL. When it is empty, no LIKE condition is written.
  const char16_t* Wildcard = u"";
  // All three scopes together add no condition, and neither does an empty set, so the default
  // leaves the scope out of the WHERE clause.
  TQXPhysObjectScopes Scopes{TQXPhysObjectScope::osMy, TQXPhysObjectScope::osOther, TQXPhysObjectScope::osSystem};
  // An empty set means tables of every kind, not none.
  TQXPhysTableKinds TableKinds{};
};

// The text, and the names of the parameters it added in order after "|".
String MetaText(TQXPhysIBBrand ABrand, int64_t AVersion, const TMetaCall& ACall) {
  TIBGen gen(IBDialect(ABrand, AVersion));
  TQXParams params;
  gen.Gen->SetParams(&params);
  String text = gen([&](auto& G) {
    // The catalog and schema arguments hold a telltale word: if a query used either in its text,
    // whole-text comparisons would show it.
    return G.GenerateSelectMetaInfo(ACall.Kind, u"ignored", u"ignored", ACall.Base, ACall.Object, ACall.Wildcard,
                                    ACall.Scopes, ACall.TableKinds, 0);
  });
  String names;
  // Markers in the text are bare question marks, matched by position. The order of the names is
  // therefore part of the result, and a UNION that filters both halves has to add its parameters
  // twice, as in OBJ,WIL,OBJ,WIL.
  for (int i = 0; i < params.GetCount(); ++i) {
    TQXParam* p = params.GetItems(i);
    EXPECT_EQ(p->GetDataType(), TFieldType::ftString);
    EXPECT_EQ(p->GetSize(), 70);
    names += (names.empty() ? u"" : u",") + p->GetName();
  }
  // The bar is added even without parameters. Expected fragments use this: one that ends with a
  // bar also proves that nothing follows it in the SQL.
  return text + u"|" + names;
}

// The three columns that open these metadata queries, all null in this dialect. They explain the
// numbers in ORDER BY: 4 is the first column after them, which is the table name in the tables
// query.
constexpr const char16_t* CHead =
    u"SELECT CAST(NULL AS NUMERIC) AS RECNO, CAST(NULL AS VARCHAR(67)) AS CATALOG_NAME, CAST(NULL AS VARCHAR(67)) "
    u"AS SCHEMA_NAME, ";

TEST(IBCommandGenerator, TablesByBranchScopesAndKinds) {
  using enum TQXPhysObjectScope;
  using enum TQXPhysTableKind;
  // Scope values: 0 for the user's own objects, 1 for those of others and 2 for system ones. A
  // missing system flag counts as 0, and a missing owner becomes '', which is not USER, so such an
  // object gets 1.
  const String fbScope =
      u"CASE COALESCE(RDB$SYSTEM_FLAG, 0) WHEN 0 THEN CASE COALESCE(RDB$OWNER_NAME, '') WHEN USER THEN 0 ELSE 1 END "
      u"ELSE 2 END";
  // Before 2.5 RDB$FLAGS tells temporary tables; from 2.5 on RDB$RELATION_TYPE does.
  const String flagsSelect = String(CHead) +
                             u"RDB$RELATION_NAME AS TABLE_NAME, CASE WHEN RDB$VIEW_BLR IS NULL THEN CASE "
                             u"COALESCE(RDB$FLAGS, 0) WHEN 0 THEN 1 WHEN 1 THEN 1 WHEN 2 THEN 3 WHEN 8 THEN 3 WHEN 16 "
                             u"THEN 3 END ELSE 2 END AS TABLE_TYPE, " +
                             fbScope + u" AS TABLE_SCOPE FROM RDB$RELATIONS";
  // Table types: 1 for a table, 2 for a view and 3 for a temporary table. A view is recognised
  // first, by its RDB$VIEW_BLR. A relation of type 4 without it gives 3, and one of type 0 gives
  // 1.
  const String fbSelect = String(CHead) +
                          u"RDB$RELATION_NAME AS TABLE_NAME, CASE WHEN RDB$VIEW_BLR IS NULL THEN CASE "
                          u"COALESCE(RDB$RELATION_TYPE, 0) WHEN 4 THEN 3 WHEN 5 THEN 3 ELSE 1 END ELSE 2 END AS "
                          u"TABLE_TYPE, " +
                          fbScope + u" AS TABLE_SCOPE FROM RDB$RELATIONS";
  struct TCase {
    const char* Name;
    TQXPhysIBBrand Brand;
    int64_t Version;
    TMetaCall Call;
    // The whole text, then a bar and the parameter names. The kind filters have to agree with the
    // CASE arms above: temporary tables are IN (4, 5) by relation type and IN (2, 8, 16) by flags.
    // If one list changes, the other must follow, or the filter and the reported type drift apart.
    String Expected;
  } cases[] = {
      {"every kind and scope", ibFirebird, CFB30, {mkTables, u"", u"", u"", {osMy, osOther, osSystem}, {}},
       fbSelect + u" ORDER BY 4|"},
      {"tables and views of mine and others'", ibFirebird, CFB25,
       {mkTables, u"", u"", u"T%", {osMy, osOther}, {tkTable, tkView}},
       fbSelect +
           u" WHERE (COALESCE(RDB$RELATION_TYPE, 0) IN (0, 2, 3) AND RDB$VIEW_BLR IS NULL OR RDB$VIEW_BLR IS NOT "
           u"NULL) AND "
           u"RDB$RELATION_NAME LIKE ? AND ((RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0) AND "
           u"COALESCE(RDB$OWNER_NAME, '') = USER OR (RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0) AND "
           u"COALESCE(RDB$OWNER_NAME, '') <> USER) ORDER BY 4|WIL"},
      {"temporary and system tables", ibFirebird, CFB30, {mkTables, u"", u"", u"", {osSystem}, {tkTempTable}},
       fbSelect +
           u" WHERE (COALESCE(RDB$RELATION_TYPE, 0) IN (4, 5) AND RDB$VIEW_BLR IS NULL) AND ((RDB$SYSTEM_FLAG IS "
           u"NOT NULL AND RDB$SYSTEM_FLAG > 0)) ORDER BY 4|"},
      {"temporary tables before 2.5", ibFirebird, CFB21, {mkTables, u"", u"", u"", {}, {tkTempTable}},
       flagsSelect + u" WHERE (COALESCE(RDB$FLAGS, 0) IN (2, 8, 16) AND RDB$VIEW_BLR IS NULL) ORDER BY 4|"},
      {"no scope asked", ibFirebird, CFB30, {mkTables, u"", u"", u"", {}, {}}, fbSelect + u" ORDER BY 4|"},
      // Old InterBase: raw columns, RDB$FLAGS bare.
      {"InterBase 7.1", ibInterbase, CIB71, {mkTables, u"", u"", u"", {osMy}, {tkTable}},
       String(CHead) +
           u"RDB$RELATION_NAME AS TABLE_NAME, RDB$VIEW_BLR AS TABLE_TYPE, RDB$SYSTEM_FLAG AS TABLE_SCOPE FROM "
           u"RDB$RELATIONS WHERE (RDB$FLAGS IN (0, 1) AND RDB$VIEW_BLR IS NULL) AND ((RDB$SYSTEM_FLAG IS NULL OR "
           u"RDB$SYSTEM_FLAG = 0) AND RDB$OWNER_NAME = USER) ORDER BY 4|"},
      // InterBase 7.5 and later: a scope without the owner.
      {"InterBase 7.5", ibInterbase, CIB75, {mkTables, u"", u"", u"", {osOther}, {}},
       String(CHead) +
           u"RDB$RELATION_NAME AS TABLE_NAME, CASE WHEN RDB$VIEW_BLR IS NULL THEN CASE COALESCE(RDB$FLAGS, 0) WHEN 0 "
           u"THEN 1 WHEN 1 THEN 1 WHEN 2 THEN 3 WHEN 8 THEN 3 WHEN 16 THEN 3 END ELSE 2 END AS TABLE_TYPE, CASE "
           u"COALESCE(RDB$SYSTEM_FLAG, 0) WHEN 0 THEN 0 ELSE 2 END AS TABLE_SCOPE FROM RDB$RELATIONS WHERE "
           u"((RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0) AND RDB$OWNER_NAME <> USER) ORDER BY 4|"},
  };
  for (const TCase& c : cases) EXPECT_EQ(MetaText(c.Brand, c.Version, c.Call), c.Expected) << c.Name;
}

// Every other kind on each branch: whole texts for the short ones, the parts that switch and the
// parameters for the long ones.
TEST(IBCommandGenerator, MetadataKindsByBranch) {
  using enum TQXPhysObjectScope;
  // Rows come in groups for one kind on several branches. InterBase 7.1 is expected without CASE,
  // so its queries return the raw system columns. Kinds the server lacks, such as packages before
  // Firebird 3.0, give no SELECT at all and no parameters.
  struct TCase {
    const char* Name;
    TQXPhysIBBrand Brand;
    int64_t Version;
    TMetaCall Call;
    // Fragments that must and must not occur. The second list shows that a switch is really off,
    // as with IDENTITY on 2.5. Numbers are tied to the kind of query: the same field types give
    // 16389 and 16392 for table fields, but 5 and 8 for procedure arguments.
    std::vector<String> Has, HasNot;
    // The names expected after the bar, in order. They are listed for each row even where a
    // fragment already holds them.
    const char16_t* Params;
  } cases[] = {
      {"catalogs", ibFirebird, CFB30, {mkCatalogs}, {}, {u"SELECT"}, u""},
      {"schemas", ibFirebird, CFB30, {mkSchemas}, {}, {u"SELECT"}, u""},
      {"table fields on 3.0", ibFirebird, CFB30, {mkTableFields, u"", u"T", u"A%"},
       {u"RF.RDB$IDENTITY_TYPE >= 1 THEN ' GENERATED BY DEFAULT AS IDENTITY'", u"RF.RDB$IDENTITY_TYPE >= 1 THEN 32",
        u"WHEN 14 THEN 16389", u"WHEN 261 THEN 16392", u"WHEN 1 THEN 28 ELSE 26",
        u" WHERE RF.RDB$RELATION_NAME = ? AND RF.RDB$FIELD_NAME LIKE ? ORDER BY 6|"},
       {u"'' AS COLUMN_TYPENAME"}, u"OBJ,WIL"},
      {"table fields on 2.5", ibFirebird, CFB25, {mkTableFields, u"", u"T"},
       {u"CASE WHEN RF.RDB$FIELD_SOURCE LIKE '%BOOL%' THEN 1", u"WHEN 4 THEN 24 ELSE 23 END"},
       {u"IDENTITY", u"LIKE ?"}, u"OBJ"},
      {"table fields on InterBase 7.1", ibInterbase, CIB71, {mkTableFields, u"", u"T"},
       {u"F.RDB$FIELD_TYPE AS COLUMN_DATATYPE, '' AS COLUMN_TYPENAME, 1 AS COLUMN_ATTRIBUTES, "}, {u"CASE"}, u"OBJ"},
      {"indexes", ibFirebird, CFB30, {mkIndexes, u"", u"T", u"I%"},
       {u"THEN CASE  WHEN C.RDB$CONSTRAINT_NAME IS NULL THEN 1 ELSE 2 END END AS INDEX_TYPE",
        u" WHERE I.RDB$RELATION_NAME = ? AND I.RDB$INDEX_NAME LIKE ? ORDER BY 7 DESC, 5 ASC|"},
       {}, u"OBJ,WIL"},
      {"indexes on InterBase 7.1", ibInterbase, CIB71, {mkIndexes, u"", u"T"},
       {u"I.RDB$UNIQUE_FLAG AS INDEX_TYPE FROM"}, {u"CASE"}, u"OBJ"},
      {"index fields", ibFirebird, CFB30, {mkIndexFields, u"T", u"I", u"C%"},
       {u" WHERE I.RDB$RELATION_NAME = ? AND I.RDB$INDEX_NAME = ? AND S.RDB$FIELD_NAME LIKE ? ORDER BY 7|"}, {},
       u"BAS,OBJ,WIL"},
      {"primary key", ibFirebird, CFB30, {mkPrimaryKey, u"", u"T"},
       {String(CHead) +
        u"RDB$RELATION_NAME AS TABLE_NAME, RDB$INDEX_NAME AS INDEX_NAME, RDB$CONSTRAINT_NAME AS PKEY_NAME, 2 AS "
        u"INDEX_TYPE FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' AND RDB$RELATION_NAME = "
        u"? ORDER BY 5|"},
       {}, u"OBJ"},
      {"primary key fields", ibFirebird, CFB30, {mkPrimaryKeyFields, u"T", u"PK", u"%"},
       {u" WHERE C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' AND C.RDB$RELATION_NAME = ? AND S.RDB$FIELD_NAME LIKE ? "
        u"ORDER BY 7|"},
       {}, u"BAS,WIL"},
      {"foreign keys", ibFirebird, CFB30, {mkForeignKeys, u"", u"T"},
       {u"CASE R.RDB$DELETE_RULE WHEN 'RESTRICT' THEN 2 WHEN 'NO ACTION' THEN 0 WHEN 'CASCADE' THEN 1 WHEN 'SET "
        u"NULL' THEN 3 WHEN 'SET DEFAULT' THEN 4 END AS DELETE_RULE, CASE R.RDB$UPDATE_RULE",
        u" WHERE FK.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' AND FK.RDB$RELATION_NAME = ? ORDER BY 5|"},
       {}, u"OBJ"},
      {"foreign keys on InterBase 7.1", ibInterbase, CIB71, {mkForeignKeys, u"", u"T"},
       {u"R.RDB$DELETE_RULE AS DELETE_RULE, R.RDB$UPDATE_RULE AS UPDATE_RULE FROM"}, {u"CASE"}, u"OBJ"},
      {"foreign key fields", ibFirebird, CFB30, {mkForeignKeyFields, u"T", u"FK", u"C%"},
       {u" WHERE FK.RDB$RELATION_NAME = ? AND FK.RDB$CONSTRAINT_NAME = ? AND FK_F.RDB$FIELD_NAME LIKE ? ORDER BY 8|"},
       {}, u"BAS,OBJ,WIL"},
      {"packages on 3.0", ibFirebird, CFB30, {mkPackages, u"", u"", u"P%", {osMy}},
       {String(CHead) +
        u"RDB$PACKAGE_NAME AS PACKAGE_NAME, CASE COALESCE(RDB$SYSTEM_FLAG, 0) WHEN 0 THEN CASE "
        u"COALESCE(RDB$OWNER_NAME, '') WHEN USER THEN 0 ELSE 1 END ELSE 2 END AS PACKAGE_SCOPE FROM RDB$PACKAGES "
        u"WHERE ((RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0) AND COALESCE(RDB$OWNER_NAME, '') = USER) AND "
        u"RDB$PACKAGE_NAME LIKE ? ORDER BY 4|WIL"},
       {}, u"WIL"},
      {"packages on 2.5", ibFirebird, CFB25, {mkPackages}, {}, {u"SELECT"}, u""},
      {"packages on InterBase", ibInterbase, CIB75, {mkPackages}, {}, {u"SELECT"}, u""},
      {"procedures on 3.0", ibFirebird, CFB30, {mkProcs, u"", u"", u"P%"},
       {u"RDB$PACKAGE_NAME AS PACK_NAME, RDB$PROCEDURE_NAME AS PROC_NAME",
        u"FROM RDB$PROCEDURES WHERE RDB$PACKAGE_NAME IS NULL AND RDB$PROCEDURE_NAME LIKE ? UNION ALL " +
            String(CHead) + u"RDB$PACKAGE_NAME AS PACK_NAME, RDB$FUNCTION_NAME AS PROC_NAME",
        u"FROM RDB$FUNCTIONS WHERE RDB$PACKAGE_NAME IS NULL AND RDB$FUNCTION_NAME LIKE ? ORDER BY 5|"},
       {}, u"WIL,WIL"},
      {"procedures of a package", ibFirebird, CFB30, {mkProcs, u"PK", u"", u"", {osSystem}},
       {u"FROM RDB$PROCEDURES WHERE RDB$PACKAGE_NAME = ? AND ((RDB$SYSTEM_FLAG IS NOT NULL AND RDB$SYSTEM_FLAG > 0)) "
        u"UNION ALL",
        u"FROM RDB$FUNCTIONS WHERE RDB$PACKAGE_NAME = ? AND ((RDB$SYSTEM_FLAG IS NOT NULL AND RDB$SYSTEM_FLAG > 0)) "
        u"ORDER BY 5|"},
       {}, u"BAS,BAS"},
      {"procedures on 2.5", ibFirebird, CFB25, {mkProcs, u"PK", u"", u"P%"},
       {u"CAST(NULL AS VARCHAR(67)) AS PACK_NAME", u"FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME LIKE ? ORDER BY 5|"},
       {u"UNION", u"RDB$PACKAGE_NAME"}, u"WIL"},
      {"procedures on InterBase 7.1", ibInterbase, CIB71, {mkProcs},
       {u"0 AS PROC_TYPE, RDB$SYSTEM_FLAG AS PROC_SCOPE, RDB$PROCEDURE_INPUTS"}, {u"CASE"}, u""},
      {"procedure arguments on 3.0", ibFirebird, CFB30, {mkProcArgs, u"", u"P", u"A%"},
       {u"WHERE P.RDB$PACKAGE_NAME IS NULL AND P.RDB$PROCEDURE_NAME = ? AND P.RDB$PARAMETER_NAME LIKE ? UNION ALL",
        u"CASE WHEN P.RDB$ARGUMENT_POSITION = 0 THEN 'Result' ELSE P.RDB$ARGUMENT_NAME END AS PARAM_NAME",
        u"WHERE P.RDB$PACKAGE_NAME IS NULL AND P.RDB$FUNCTION_NAME = ? AND P.RDB$ARGUMENT_NAME LIKE ? ORDER BY 9, 8|",
        u"WHEN 14 THEN 5", u"WHEN 261 THEN 8", u"F.RDB$COMPUTED_SOURCE IS NOT NULL THEN 1040"},
       {u"IDENTITY", u"16385"}, u"OBJ,WIL,OBJ,WIL"},
      {"procedure arguments on InterBase 7.1", ibInterbase, CIB71, {mkProcArgs, u"", u"P"},
       {u"F.RDB$FIELD_TYPE AS PARAM_DATATYPE, '' AS PARAM_TYPENAME, 1 AS PARAM_ATTRIBUTES, "}, {u"UNION", u"CASE"},
       u"OBJ"},
      {"generators on 3.0", ibFirebird, CFB30, {mkGenerators, u"", u"", u"G%", {osMy, osOther}},
       {String(CHead) +
        u"RDB$GENERATOR_NAME AS GENERATOR_NAME, CASE COALESCE(RDB$SYSTEM_FLAG, 0) WHEN 0 THEN 0 ELSE 2 END AS "
        u"GENERATOR_SCOPE FROM RDB$GENERATORS WHERE ((RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0)) AND "
        u"RDB$SYSTEM_FLAG <> 6 AND RDB$GENERATOR_NAME LIKE ? ORDER BY 4|"},
       {}, u"WIL"},
      {"generators on InterBase 7.1", ibInterbase, CIB71, {mkGenerators},
       {u"RDB$SYSTEM_FLAG AS GENERATOR_SCOPE FROM RDB$GENERATORS ORDER BY 4|"}, {}, u""},
      {"result-set fields of one table on 3.0", ibFirebird, CFB30, {mkResultSetFields, u"", u"T1"},
       {u"CAST('T1' AS VARCHAR(1024)) AS RESULTSET_KEY", u", RF.RDB$IDENTITY_TYPE AS IDENT_TYPE FROM",
        u"G1.RDB$DEPENDED_ON_TYPE = 14 WHERE C1.", u"S.RDB$INDEX_NAME WHERE RF.RDB$RELATION_NAME = ?|"},
       {u"ORDER BY"}, u"OBJ"},
      // The key's names are quoted again: one closing its literal stays a name.
      {"result-set fields of two tables", ibFirebird, CFB25, {mkResultSetFields, u"", u"'T1', 'a''b'"},
       {u"CAST('''T1'', ''a''''b''' AS VARCHAR(1024))", u"WHERE RF.RDB$RELATION_NAME IN ('T1', 'a''b')|"},
       {u"IDENT_TYPE"}, u""},
      {"result-set fields on InterBase 7.1", ibInterbase, CIB71, {mkResultSetFields, u"", u"T1"},
       {u"F.RDB$COMPUTED_SOURCE AS ISCOMPUTED, RF.RDB$DEFAULT_SOURCE AS HASDEFAULT FROM",
        u"G1.RDB$DEPENDED_ON_TYPE = 11 WHERE C1."},
       {}, u"OBJ"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const String text = MetaText(c.Brand, c.Version, c.Call);
    // A failure prints the whole generated text with the missing fragment, as the fragment alone
    // would not show what was generated in its place.
    for (const String& part : c.Has) EXPECT_NE(text.find(part), String::npos) << Utf8Encode(text + u"\n  lacks " + part);
    for (const String& part : c.HasNot) EXPECT_EQ(text.find(part), String::npos) << Utf8Encode(text + u"\n  has " + part);
    // The bar is part of the comparison, so the list must match from its start: OBJ does not pass
    // for BAS,OBJ.
    EXPECT_TRUE(text.ends_with(u"|" + String(c.Params))) << Utf8Encode(text);
  }
}

// A list of names goes into an IN clause as literals, not as parameters, so the key has to parse
// completely as quoted names parted by commas.
TEST(IBCommandGenerator, AResultSetKeyOtherThanNamesIsRefused) {
  // Each key breaks the list in its own way: a second name without quotes, text after a name, a
  // literal left open, a comma with no name after it, and a bracket that would close the IN list.
  for (const char16_t* key : {u"'T1', T2", u"'T1'; DROP TABLE T", u"'T1', 'T2", u"'T1',", u"'T1') OR (1=1"}) {
    TIBGen gen(IBDialect());
    EXPECT_EQ(gen([&](auto& G) { return G.GenerateSelectMetaInfo(mkResultSetFields, u"", u"", u"", key, u"", {}, {}, 0); }),
              u"error 331")
        << Utf8Encode(key);
  }
}

// The character-set and encoding switches of the type expression.
TEST(IBCommandGenerator, TypesFollowTheUTF8IdAndTheEncoding) {
  struct TCase {
    // The character set number to be treated as UTF8. With 4, the expression gains the arm WHEN 4
    // THEN 24; with 0, that arm is missing and set 4 falls to ELSE 23. Set 3 gives 24 in either
    // case.
    int IDUTF8;
    // Chooses the code for text blobs: 28 with ecUTF8 and 27 with ecANSI. Each row looks for the
    // code of the other encoding and expects not to find it.
    TQXEncoding Encoding;
    const char16_t* Has;
    const char16_t* HasNot;
  } cases[] = {
      {4, TQXEncoding::ecUTF8, u"WHEN 3 THEN 24 WHEN 4 THEN 24 ELSE 23 END", u"THEN 27"},
      {0, TQXEncoding::ecANSI, u"WHEN 3 THEN 24 ELSE 23 END", u"THEN 28"},
  };
  for (const TCase& c : cases) {
    // Declared before the generator that is built on its connection, so it is destroyed after it.
    TDialectGen<TQXPhysCommandGenerator> conn(IBDialect());
    // Constructed directly, because both switches under test are constructor arguments.
    IPtr<TQXPhysIBCommandGenerator> gen(new TQXPhysIBCommandGenerator(conn.Conn.Get(), c.IDUTF8, c.Encoding));
    const String text = gen->GenerateSelectMetaInfo(mkTableFields, u"", u"", u"", u"T", u"", {}, {}, 0);
    EXPECT_NE(text.find(c.Has), String::npos) << Utf8Encode(text);
    EXPECT_EQ(text.find(c.HasNot), String::npos) << Utf8Encode(text);
  }
}

// ---------------------------------------------------------------------------------------------
// Result-set fields

TEST(IBMetadata, ResultSetFieldsLayoutAndOrder) {
  struct TCase {
    int64_t Version;
    // The expected columns in order. The row helper below fills values by position, so a change in
    // this order also changes what its indexes mean.
    const char16_t* Columns;
  } cases[] = {
      {CFB25, u"RECNO;RESULTSET_KEY;TABLE_NAME;COLUMN_NAME;DOMAIN_NAME;IN_PKEY;GENERATOR_NAME;ISCOMPUTED;HASDEFAULT"},
      {CFB30,
       u"RECNO;RESULTSET_KEY;TABLE_NAME;COLUMN_NAME;DOMAIN_NAME;IN_PKEY;GENERATOR_NAME;ISCOMPUTED;HASDEFAULT;"
       u"IDENT_TYPE"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Version);
    TIBGen gen(IBDialect(ibFirebird, c.Version));
    TopOptions(gen.Conn)->SetSilentMode(true);
    gen.Conn->Open();
    IPtr<IQXPhysConnectionMetadata> intf;
    gen.Conn->CreateMetadata(intf);
    // The cast reaches members of the concrete class. It adds no owner of its own: intf keeps the
    // object alive and has to outlast meta.
    auto* meta = dynamic_cast<TQXPhysIBMetadata*>(intf.Get());
    // Fatal, since the rest of the round works through this pointer.
    ASSERT_NE(meta, nullptr);
    TQXDatSTable layout;
    meta->DefineMetadataStructure(&layout, mkResultSetFields);
    String names;
    for (int i = 0; i < layout.GetColumns()->GetCount(); ++i)
      names += (i ? u";" : u"") + layout.GetColumns()->GetItemsI(i)->GetName();
    EXPECT_EQ(names, c.Columns);
    EXPECT_EQ(layout.GetColumns()->ColumnByName(u"IN_PKEY")->GetDataType(), TQXDataType::dtInt16);
    EXPECT_EQ(layout.GetColumns()->ColumnByName(u"GENERATOR_NAME")->GetDataType(), TQXDataType::dtWideString);

    // The fetched rows come out by table and column name, whatever order the server sent.
    const String key = u"'T2', 'T1'";
    // Builds one fetched row as wide as the layout, 9 columns for 2.5 and 10 for 3.0. Positions 1
    // to 3 are the key, the table and the column; the others, RECNO included, stay null, as the
    // order does not depend on them.
    auto row = [&](const char16_t* ATable, const char16_t* AColumn) {
      TQXVariantArray values(layout.GetColumns()->GetCount(), Variant::Null());
      values[1] = Variant(key);
      values[2] = Variant(ATable);
      values[3] = Variant(AColumn);
      return values;
    };
    // Rows are stored under the metadata kind and the exact key text, so the request below must
    // use the same key. Assigning replaces the rows of the round before, so the second version
    // also starts with these four.
    TestDriverScript().MetaRows[{mkResultSetFields, key}] = {row(u"T2", u"B"), row(u"T1", u"C"), row(u"T2", u"A"),
                                                            row(u"T1", u"A")};
    // The caller owns the returned view, hence the unique_ptr.
    std::unique_ptr<TQXDatSView> view(meta->GetResultSetFields(key));
    String order;
    for (int i = 0; i < view->GetRows()->GetCount(); ++i)
      order += VarToStr(view->GetRows()->GetItemsI(i)->GetData(u"TABLE_NAME")) +
               VarToStr(view->GetRows()->GetItemsI(i)->GetData(u"COLUMN_NAME")) + u" ";
    // The rows were sent as T2B, T1C, T2A, T1A. Sorting by table and then by column gives T1A,
    // T1C, T2A, T2B, although the key names T2 first.
    EXPECT_EQ(order, u"T1A T1C T2A T2B ");
  }
}

}  // namespace
