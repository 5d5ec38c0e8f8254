/*
 * Checks the Oracle metadata and command generator by the SQL they write for given version
 * numbers. NewMeta builds the metadata, and Render wraps it so that escape sequences can be
 * expanded from a string. The generator tests hand Dialect to the fixture templates instead, which
 * create a generator over metadata of their own. Refusals come back as text such as "error 327",
 * so one table of inputs and expected strings covers results and errors alike. Where a text
 * depends on the server, a case holds both forms and the loop picks one by comparing the server
 * with the switch.
 */
#include "uQXPhysOracleMeta.h"

#include <gtest/gtest.h>

#include "uQXPhysDialect_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

// The client and server versions on both sides of every switch.
constexpr int64_t CClients[] = {799999999, 800000000, 800999999, 801000000};
constexpr int64_t C810 = 801000000, C815 = 801050000, C9010100 = 900010100, C9010101 = 900010101, C10 = 1000000000;
// C810 lies below both server switches used in these tests, C815 and C9010101, so each old form is
// tried at least once and each new form on at least two servers.
constexpr int64_t CServers[] = {C810, C815, C9010100, C9010101, C10};

// The metadata with its keyword list in view.
struct TOraProbe : TExposedDialect<TQXPhysOraMetadata> {
  using TExposedDialect<TQXPhysOraMetadata>::TExposedDialect;
  // Words can only be looked up one at a time through IsKeyword, so entries left over from another
  // list would go unseen without the total.
  int KeywordCount() const { return FKeywords->GetCount(); }
};

// The metadata stands alone, without an owner, and Initialize is a separate step that follows
// construction, before a test asks it anything. Server and client version are separate arguments
// because CapabilitiesAcrossVersions varies one while the other stays at 10.0.
IPtr<TOraProbe> NewMeta(int64_t AServer = C10, int64_t AClient = C10) {
  IPtr<TOraProbe> result(new TOraProbe(nullptr, AServer, AClient, false));
  result->Initialize();
  return result;
}

// Only the server version can be chosen here; the client stays at 10.0. The result is called with
// a text holding escapes and returns it expanded.
TDialectRender Render(int64_t AServer = C10) {
  return TDialectRender(IPtr<IQXPhysConnectionMetadata>(NewMeta(AServer).Get()));
}

// ---------------------------------------------------------------------------------------------
// Capabilities, names and keywords

TEST(OraMetadata, CapabilitiesAcrossVersions) {
  using enum TQXPhysInsertHBlobMode;
  // Runs parallel to CClients, so both arrays must keep the same length and order. Only the two
  // 8.0 values, 800000000 and 800999999, set the value after returning; the neighbours 799999999
  // and 801000000 do it in the insert.
  const TQXPhysInsertHBlobMode blobModes[] = {hmInInsert, hmSetAfterReturning, hmSetAfterReturning, hmInInsert};
  for (size_t i = 0; i < std::size(CClients); ++i)
    EXPECT_EQ(NewMeta(C10, CClients[i])->GetInsertHBlobMode(), blobModes[i]) << CClients[i];
  // Default values depend on the server, unlike the blob mode above, which is checked against the
  // client version. The answer changes exactly at C9010101.
  for (int64_t server : CServers)
    EXPECT_EQ(NewMeta(server)->GetDefValuesSupported(),
              server >= C9010101 ? TQXPhysDefaultValues::dvDef : TQXPhysDefaultValues::dvNone)
        << server;

  IPtr<TOraProbe> meta = NewMeta();
  EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkOracle);
  // The extra brackets keep the commas of the braced list from being read as separators of the
  // macro's arguments. An empty set needs none.
  EXPECT_EQ(meta->GetNameParts(), (TQXPhysNameParts{npSchema, npDBLink, npBaseObject, npObject}));
  EXPECT_EQ(meta->GetNameCaseSensParts(), TQXPhysNameParts{});
  EXPECT_EQ(meta->GetNameDefLowCaseParts(), TQXPhysNameParts{});
  EXPECT_EQ(meta->GetParamNameMaxLength(), 30);
  EXPECT_EQ(meta->GetNamedParamMark(), TQXPhysParamMark::prName);
  EXPECT_EQ(meta->GetEventKinds(), u"DBMS_ALERT;DBMS_PIPE");
  EXPECT_EQ(meta->GetLineSeparator(), TQXTextEndOfLine::elUnix);
  EXPECT_EQ(meta->GetLimitOptions(), (TQXPhysLimitOptions{TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows}));
  EXPECT_EQ(meta->GetNullLocation(),
            (TQXPhysNullLocations{TQXPhysNullLocation::nlAscLast, TQXPhysNullLocation::nlDescFirst}));
  // The flags are joined into one expression, so a failure tells that one of them is wrong but not
  // which.
  EXPECT_TRUE(meta->GetTxSavepoints() && meta->GetEventSupported() && meta->GetGeneratorSupported() &&
              meta->GetIdentityInsertSupported() && meta->GetInlineRefresh() && meta->GetLockNoWait() &&
              meta->GetAsyncAbortSupported());
  EXPECT_FALSE(meta->GetIdentitySupported() || meta->GetSelectWithoutFrom() || meta->GetColumnOriginProvided());
  // Unquoted names fold to upper case, quoted ones keep theirs.
  EXPECT_EQ(meta->NormObjName(u"orders", npObject), u"ORDERS");
  // The quotes stay part of the normalised name; they are what tells a later step that its case
  // must be kept.
  EXPECT_EQ(meta->NormObjName(u"\"orders\"", npObject), u"\"orders\"");
}

TEST(OraMetadata, TheReservedWordsReplaceTheBaseList) {
  IPtr<TOraProbe> meta = NewMeta();
  // The exact total proves that the base list was replaced and not added to. Whoever adds or
  // removes a reserved word has to change it here.
  EXPECT_EQ(meta->KeywordCount(), 355);
  for (const char16_t* word : {u"ABORT", u"ARRAYLEN", u"BINARY_INTEGER", u"CURRVAL", u"NEXTVAL", u"ROWNUM", u"SYSDATE",
                               u"VARCHAR2", u"MINUS", u"UID", u"XOR", u"rownum"})
    EXPECT_TRUE(meta->IsKeyword(word)) << Utf8Encode(word);
  // The word with a trailing blank shows that nothing is trimmed before the lookup, and the empty
  // word that it counts as no keyword. The lower-case rownum above shows that letter case is
  // ignored.
  for (const char16_t* word : {u"LIMIT", u"OFFSET", u"ILIKE", u"RETURNING", u"ROWNUM ", u""})
    EXPECT_FALSE(meta->IsKeyword(word)) << Utf8Encode(word);
  // A keyword is quoted where it stands as a name.
  EXPECT_EQ(meta->QuoteNameIfReq(u"ROWID", npObject), u"\"ROWID\"");
  EXPECT_EQ(meta->QuoteNameIfReq(u"LIMIT", npObject), u"LIMIT");
}

// ---------------------------------------------------------------------------------------------
// Escapes

TEST(OraMetadata, EscapeKinds) {
  TDialectRender render = Render();
  // The logical escape knows only the word true, in any case, so {l 1} gives 0. In the date and
  // time cases the doubled quotes of the value are still doubled in the output, so the value stays
  // inside its literal and cannot end it early.
  const TTextCase cases[] = {
      {u"{l True}", u"1"},
      {u"{l TRUE}", u"1"},
      {u"{l false}", u"0"},
      {u"{l 1}", u"0"},
      {u"{e 1.5}", u"TO_NUMBER('1.5')"},
      {u"{d '2020-01-02'}", u"TO_DATE('2020-01-02', 'YYYY-MM-DD')"},
      {u"{dt '2020-01-02 10:11:12'}", u"TO_DATE('2020-01-02 10:11:12', 'YYYY-MM-DD HH24:MI:SS')"},
      // The time is glued to the day 1900-01-01, no separator.
      {u"{t '12:30:00'}", u"TO_DATE('1900-01-0112:30:00', 'YYYY-MM-DD HH24:MI:SS')"},
      {u"{d '2020'') OR (''1'}", u"TO_DATE('2020'') OR (''1', 'YYYY-MM-DD')"},
      {u"{t ''') FROM x --'}", u"TO_DATE('1900-01-01'') FROM x --', 'YYYY-MM-DD HH24:MI:SS')"},
      {u"{s 'O''Brien'}", u"'O''Brien'"},
      {u"{escape '!' a LIKE 'a!_b'}", u"a LIKE 'a!_b' ESCAPE '!'"},
      {u"{id 'my table'}", u"\"my table\""},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

// Every function id by the metadata's own table; the version-independent ones at 10.0.
TEST(OraMetadata, EscapeFunctionTexts) {
  // An unsupported function, a wrong unit and a refused type all give the same "error 327", so
  // such a row proves the refusal but not its cause.
  TDialectRender render = Render();
  // The brackets in the templates keep an argument whole. For RIGHT(s, n - 1) with six characters
  // and n = 3 the start is 6 + 1 - 2 = 5, which leaves the last two; without brackets it would be
  // 6 + 1 - 3 - 1 = 3 and leave four. INSERT(s, 2, 3, 'x') on 'abcdef' joins 'a', 'x' and the rest
  // from position 5, giving 'axef'.
  const TTextCase cases[] = {
      {u"{fn ASCII(a)}", u"ASCII(a)"},
      {u"{fn LTRIM(a)}", u"LTRIM(a)"},
      {u"{fn RTRIM(a)}", u"RTRIM(a)"},
      {u"{fn REPLACE(s,'a','b')}", u"REPLACE(s, 'a', 'b')"},
      {u"{fn ABS(a)}", u"ABS(a)"},
      {u"{fn MOD(a,b)}", u"MOD(a, b)"},
      {u"{fn POWER(a,2)}", u"POWER(a, 2)"},
      {u"{fn ROUND(a,2)}", u"ROUND(a, 2)"},
      {u"{fn DECODE(x,1,'a','b')}", u"DECODE(x, 1, 'a', 'b')"},
      {u"{fn ATAN(a)}", u"ATAN(a)"},
      {u"{fn BIT_LENGTH(a)}", u"(LENGTHB(a) * 8)"},
      {u"{fn CHAR(65)}", u"CHR(65)"},
      {u"{fn CHAR_LENGTH(a)}", u"LENGTH(a)"},
      {u"{fn CONCAT(a,b)}", u"(a || b)"},
      {u"{fn INSERT(s,2,3,'x')}", u"(SUBSTR(s, 1, (2) - 1) || 'x' || SUBSTR(s, (2 + 3)))"},
      {u"{fn LCASE(a)}", u"LOWER(a)"},
      {u"{fn UCASE(a)}", u"UPPER(a)"},
      {u"{fn LEFT(s,2)}", u"SUBSTR(s, 1, 2)"},
      {u"{fn LENGTH(a)}", u"LENGTH(RTRIM(a))"},
      {u"{fn LOCATE('b',s)}", u"INSTR(s, 'b')"},
      {u"{fn LOCATE('b',s,3)}", u"INSTR(s, 'b', 3)"},
      {u"{fn POSITION('b',s)}", u"INSTR(s, 'b')"},
      {u"{fn OCTET_LENGTH(a)}", u"LENGTHB(a)"},
      {u"{fn REPEAT(s,3)}", u"RPAD(s, (3) * LENGTH(s), s)"},
      {u"{fn RIGHT(s,n - 1)}", u"SUBSTR(s, LENGTH(s) + 1 - (n - 1))"},
      {u"{fn SPACE(3)}", u"RPAD(' ', 3)"},
      {u"{fn SUBSTRING(s,1,2)}", u"SUBSTR(s, 1, 2)"},
      {u"{fn CEILING(a)}", u"CEIL(a)"},
      {u"{fn DEGREES(a)}", u"(180 * (a) / 3.141592653589)"},
      {u"{fn RADIANS(a)}", u"((a) / 180 * 3.141592653589)"},
      {u"{fn LOG(a)}", u"LN(a)"},
      {u"{fn LOG10(a)}", u"LOG(10, a)"},
      {u"{fn PI()}", u"3.141592653589"},
      {u"{fn TRUNCATE(a,2)}", u"TRUNC(a, 2)"},
      {u"{fn CURDATE()}", u"TRUNC(SYSDATE)"},
      {u"{fn CURTIME()}", u"(TO_DATE('1900-01-01', 'YYYY-MM-DD') + (SYSDATE - TRUNC(SYSDATE)))"},
      {u"{fn NOW()}", u"SYSDATE"},
      {u"{fn DAYNAME(d)}", u"RTRIM(TO_CHAR(d, 'DAY'))"},
      {u"{fn MONTHNAME(d)}", u"RTRIM(TO_CHAR(d, 'MONTH'))"},
      {u"{fn DAYOFMONTH(d)}", u"TO_NUMBER(TO_CHAR(d, 'DD'))"},
      {u"{fn DAYOFWEEK(d)}", u"TO_NUMBER(TO_CHAR(d, 'D'))"},
      {u"{fn DAYOFYEAR(d)}", u"TO_NUMBER(TO_CHAR(d, 'DDD'))"},
      {u"{fn HOUR(d)}", u"TO_NUMBER(TO_CHAR(d, 'HH24'))"},
      {u"{fn MINUTE(d)}", u"TO_NUMBER(TO_CHAR(d, 'MI'))"},
      {u"{fn MONTH(d)}", u"TO_NUMBER(TO_CHAR(d, 'MM'))"},
      {u"{fn QUARTER(d)}", u"TO_NUMBER(TO_CHAR(d, 'Q'))"},
      {u"{fn SECOND(d)}", u"TO_NUMBER(TO_CHAR(d, 'SS'))"},
      {u"{fn WEEK(d)}", u"TO_NUMBER(TO_CHAR(d, 'WW'))"},
      {u"{fn YEAR(d)}", u"TO_NUMBER(TO_CHAR(d, 'YYYY'))"},
      // EXTRACT renders the date part's own function, DAY as the day of the month; a unit that
      // names no date part is refused, also one that names another function.
      {u"{fn EXTRACT(DAY,d)}", u"TO_NUMBER(TO_CHAR(d, 'DD'))"},
      {u"{fn EXTRACT('YEAR',d)}", u"TO_NUMBER(TO_CHAR(d, 'YYYY'))"},
      {u"{fn EXTRACT('quarter',d)}", u"TO_NUMBER(TO_CHAR(d, 'Q'))"},
      {u"{fn EXTRACT(FORTNIGHT,d)}", u"error 327"},
      {u"{fn EXTRACT(IF,d)}", u"error 327"},
      {u"{fn EXTRACT(DECODE,d)}", u"error 327"},
      {u"{fn EXTRACT(EXTRACT,d)}", u"error 327"},
      {u"{fn EXTRACT(DAYNAME,d)}", u"error 327"},
      {u"{fn CATALOG()}", u"''"},
      {u"{fn IFNULL(a,0)}", u"NVL(a, 0)"},
      {u"{fn ATAN2(a,b)}", u"error 327"},
      {u"{fn COT(a)}", u"error 327"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
  // The functions Oracle knows by the same name.
  for (const char16_t* name : {u"COS", u"EXP", u"FLOOR", u"SIGN", u"SIN", u"SQRT", u"TAN", u"ACOS", u"ASIN"})
    EXPECT_EQ(render(u"{fn " + String(name) + u"(a)}"), String(name) + u"(a)");
  // The two functions the preprocessor never hands on.
  IPtr<TOraProbe> meta = NewMeta();
  // Function is called directly on the metadata, which is the way to reach these two ids. They
  // must end in the same refusal as an unknown function and not in a half-built text.
  EXPECT_EQ(meta->Function(efLIMIT, u"LIMIT", {u"1"}), u"error 327");
  EXPECT_EQ(meta->Function(efNONE, u"X", {}), u"error 327");
}

TEST(OraMetadata, IntervalArithmetic) {
  TDialectRender render = Render();
  // Oracle counts dates in days, so smaller units are divided on adding and multiplied on
  // subtracting: 12 hours add 12 / 24.0 = 0.5. The difference is the last argument minus the one
  // before it, then TRUNC cuts it, so 36 hours are 1.5 and count as one DAY. The brackets around
  // the arguments keep a sum passed as n or a together.
  const TTextCase cases[] = {
      {u"{fn TIMESTAMPADD(YEAR,n,d)}", u"ADD_MONTHS(d, 12 * (n))"},
      {u"{fn TIMESTAMPADD(MONTH,n,d)}", u"ADD_MONTHS(d, n)"},
      {u"{fn TIMESTAMPADD(WEEK,n,d)}", u"(d + 7 * (n))"},
      {u"{fn TIMESTAMPADD(DAY,n,d)}", u"(d + n)"},
      {u"{fn TIMESTAMPADD('hour',n,d)}", u"(d + (n) / 24.0)"},
      {u"{fn TIMESTAMPADD(MINUTE,n,d)}", u"(d + (n) / (24.0 * 60.0))"},
      {u"{fn TIMESTAMPADD(SECOND,n,d)}", u"(d + (n) / (24.0 * 60.0 * 60.0))"},
      {u"{fn TIMESTAMPADD(FRAC_SECOND,n,d)}", u"(d + (n) / (24.0 * 60.0 * 60.0 * 1000000))"},
      {u"{fn TIMESTAMPADD(QUARTER,n,d)}", u"error 327"},
      {u"{fn TIMESTAMPDIFF(YEAR,a,b)}", u"TRUNC(MONTHS_BETWEEN(b, a) / 12)"},
      // Days and months are whole units like every other: a fraction is cut off.
      {u"{fn TIMESTAMPDIFF(MONTH,a,b)}", u"TRUNC(MONTHS_BETWEEN(b, a))"},
      {u"{fn TIMESTAMPDIFF(DAY,a,b)}", u"TRUNC(((b) - (a)))"},
      {u"{fn TIMESTAMPDIFF(WEEK,a,b)}", u"TRUNC(((b) - (a)) / 7)"},
      {u"{fn TIMESTAMPDIFF('Hour',a,b)}", u"TRUNC(((b) - (a)) * 24.0)"},
      {u"{fn TIMESTAMPDIFF(MINUTE,a,b)}", u"TRUNC(((b) - (a)) * (24.0 * 60.0))"},
      {u"{fn TIMESTAMPDIFF(SECOND,a,b)}", u"TRUNC(((b) - (a)) * (24.0 * 60.0 * 60.0))"},
      {u"{fn TIMESTAMPDIFF(FRAC_SECOND,a,b)}", u"TRUNC(((b) - (a)) * (24.0 * 60.0 * 60.0 * 1000000.0))"},
      {u"{fn TIMESTAMPDIFF(QUARTER,a,b)}", u"error 327"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

// The functions that change with the server version, on both sides of each switch.
TEST(OraMetadata, FunctionsAcrossServerVersions) {
  // Takes the time of day as the value minus its own midnight and adds it to 1900-01-01, the day
  // that the {t} escape also uses, so converted times and time literals share one date.
  const String oldTime = u"(TO_DATE('1900-01-01', 'YYYY-MM-DD') + (TO_DATE(a) - TRUNC(TO_DATE(a))))";
  const String newTime = u"(TO_DATE('1900-01-01', 'YYYY-MM-DD') + (CAST(a AS DATE) - TRUNC(CAST(a AS DATE))))";
  // Old and New are plain pointers, and the TIME case points into the two strings above, so these
  // must live as long as the table. The old RANDOM text takes the seconds since midnight modulo
  // 1000: at 01:00:00 that is 3600 and then 600.
  struct TCase {
    const char16_t* Input;
    const char16_t* Old;  // below the switch
    const char16_t* New;  // from it on
    // The first server that gets New. SCHEMA changes at 8.1.5, the other functions here only at
    // 9.0.1.1.1, so servers between the two mix an old and a new form.
    int64_t Switch;
  } cases[] = {
      {u"{fn SCHEMA()}", u"USER", u"SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')", C815},
      {u"{fn RANDOM()}", u"MOD(TRUNC((SYSDATE - TRUNC(SYSDATE)) * 60 * 60 * 24), 1000)", u"DBMS_RANDOM.VALUE",
       C9010101},
      {u"{fn IF(a > 1,'x','y')}", u"error 327", u"CASE WHEN a > 1 THEN 'x' ELSE 'y' END", C9010101},
      {u"{fn CONVERT(a,DATE)}", u"TRUNC(TO_DATE(a))", u"TRUNC(CAST(a AS DATE))", C9010101},
      {u"{fn CONVERT(a,'datetime')}", u"TO_DATE(a)", u"CAST(a AS DATE)", C9010101},
      {u"{fn CONVERT(a,TIME)}", oldTime.c_str(), newTime.c_str(), C9010101},
  };
  for (int64_t server : CServers) {
    TDialectRender render = Render(server);
    for (const TCase& c : cases)
      EXPECT_EQ(render(c.Input), server >= c.Switch ? c.New : c.Old) << Utf8Encode(c.Input) << " on " << server;
  }
  // The types that do not change.
  const TTextCase converts[] = {
      {u"{fn CONVERT(a,CHAR)}", u"TO_CHAR(a)"},
      {u"{fn CONVERT(a,LONGVARCHAR)}", u"TO_CHAR(a)"},
      {u"{fn CONVERT(a,VARCHAR)}", u"TO_CHAR(a)"},
      {u"{fn CONVERT(a,WCHAR)}", u"TO_NCHAR(a)"},
      {u"{fn CONVERT(a,WLONGVARCHAR)}", u"TO_NCHAR(a)"},
      {u"{fn CONVERT(a,'wvarchar')}", u"TO_NCHAR(a)"},
      {u"{fn CONVERT(a,DECIMAL)}", u"TO_NUMBER(a)"},
      {u"{fn CONVERT(a,DOUBLE)}", u"TO_NUMBER(a)"},
      {u"{fn CONVERT(a,FLOAT)}", u"TO_NUMBER(a)"},
      {u"{fn CONVERT(a,NUMERIC)}", u"TO_NUMBER(a)"},
      {u"{fn CONVERT(a,REAL)}", u"TO_NUMBER(a)"},
      {u"{fn CONVERT(a,INTEGER)}", u"TRUNC(TO_NUMBER(a))"},
      {u"{fn CONVERT(a,SMALLINT)}", u"TRUNC(TO_NUMBER(a))"},
      {u"{fn CONVERT(a,TINYINT)}", u"TRUNC(TO_NUMBER(a))"},
      {u"{fn CONVERT(a,BIGINT)}", u"TRUNC(TO_NUMBER(a))"},
      {u"{fn CONVERT(a,BLOB)}", u"error 327"},
      {u"{fn CONVERT(a,INT)}", u"error 327"},
  };
  // One server below both switches and one above them: the same expected text on each shows that
  // these conversions do not depend on the version. Whole-number types add a TRUNC around
  // TO_NUMBER. The short name INT is refused although INTEGER is known.
  for (int64_t server : {C810, C10}) {
    TDialectRender render = Render(server);
    for (const TTextCase& c : converts) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input) << server;
  }
}

TEST(OraMetadata, CommandKindsWordByWord) {
  IPtr<TOraProbe> meta = NewMeta();
  // Words holds the words read so far, separated by commas. skNotResolved means that the next word
  // is still needed, as after ALTER,SESSION,SET. CURRENT_SCHEMA gives skSetSchema only as the last
  // of exactly four words; with another word after it the command is a plain skAlter.
  struct TWords {
    const char16_t* Words;
    TQXPhysCommandKind Kind;
  } words[] = {
      {u"ALTER", skNotResolved},
      {u"ALTER,SESSION", skNotResolved},
      {u"ALTER,SESSION,SET", skNotResolved},
      {u"ALTER,SESSION,SET,CURRENT_SCHEMA", skSetSchema},
      {u"ALTER,SESSION,SET,NLS_DATE_FORMAT", skAlter},
      {u"ALTER,SESSION,SET,CURRENT_SCHEMA,X", skAlter},
      {u"ALTER,SESSION,CLOSE", skAlter},
      {u"ALTER,TABLE", skAlter},
      {u"DECLARE", skExecute},
      {u"BEGIN", skExecute},
      {u"SET", skNotResolved},
      {u"SET,TRANSACTION", skStartTransaction},
      {u"SET,ROLE", skSet},
      {u"SELECT", skSelect},
      {u"INSERT", skInsert},
      {u"COMMIT", skCommit},
  };
  for (const TWords& w : words) EXPECT_EQ(KindOfWords(*meta, w.Words), w.Kind) << Utf8Encode(w.Words);
}

// ---------------------------------------------------------------------------------------------
// Command generator

// The generator over the ALL_ views (ADBA false) or the DBA_ views, with the command kind a
// preceding step leaves.
template <bool ADBA>
struct TOraTestGenerator : TQXPhysOraCommandGenerator {
  explicit TOraTestGenerator(IQXPhysConnection* AConnection) : TQXPhysOraCommandGenerator(AConnection, ADBA) {}
  void SetKind(TQXPhysCommandKind AKind) { FCommandKind = AKind; }
};

using TOraGen = TDialectGen<TOraTestGenerator<false>>;
using TOraDBAGen = TDialectGen<TOraTestGenerator<true>>;

TOraGen::TMakeDialect Dialect(int64_t AServer = C10) {
  // The version is captured by value because the lambda is returned and outlives this call.
  return [AServer](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* {
    return new TQXPhysOraMetadata(AOwner, AServer, AServer, false);
  };
}

TEST(OraCommandGenerator, DualSavepointsCallsPingAndSequences) {
  using TIntfFunc = std::function<String(IQXPhysCommandGenerator&)>;
  // In the sequence cases the two flags choose NEXTVAL or CURRVAL, and a whole SELECT from DUAL or
  // just the expression. The schema-qualified case gives SHOP.SEQ.CURRVAL: each part is folded to
  // upper case by itself and the dot stays a separator.
  struct TCase {
    const char* Name;
    TIntfFunc Generate;
    const char16_t* Plain;
    // Null where line breaks make no difference; the beautified run must then give Plain again.
    const char16_t* Beautified;
  } cases[] = {
      {"savepoint", [](auto& G) { return G.GenerateSavepoint(u"sp1"); }, u"SAVEPOINT sp1", nullptr},
      {"rollback to", [](auto& G) { return G.GenerateRollbackToSavepoint(u"sp1"); }, u"ROLLBACK TO SAVEPOINT sp1",
       nullptr},
      {"a savepoint ends with the transaction", [](auto& G) { return G.GenerateCommitSavepoint(u"sp1"); }, u"",
       nullptr},
      {"call", [](auto& G) { return G.GenerateCall(u"P(1)"); }, u"BEGIN P(1); END;", nullptr},
      {"call ending in ;", [](auto& G) { return G.GenerateCall(u"P(1);"); }, u"BEGIN P(1); END;", nullptr},
      {"ping", [](auto& G) { return G.GeneratePing(); }, u"SELECT * FROM DUAL", nullptr},
      {"next value", [](auto& G) { return G.GenerateReadGenerator(u"seq", u"ID", true, true); },
       u"SELECT SEQ.NEXTVAL ID FROM DUAL", u"SELECT SEQ.NEXTVAL ID\r\nFROM DUAL"},
      {"current value, schema-qualified",
       [](auto& G) { return G.GenerateReadGenerator(u"shop.seq", u"", false, false); }, u"SHOP.SEQ.CURRVAL", nullptr},
      {"a quoted name keeps its case", [](auto& G) { return G.GenerateReadGenerator(u"\"s q\"", u"", true, false); },
       u"\"s q\".NEXTVAL", nullptr},
      // A name from outside stays one name: quoted where it must be, refused where it cannot.
      {"a name holding SQL", [](auto& G) { return G.GenerateReadGenerator(u"a FROM x --", u"", true, false); },
       u"\"A FROM X --\".NEXTVAL", nullptr},
      {"a keyword", [](auto& G) { return G.GenerateReadGenerator(u"rowid", u"", true, false); }, u"\"ROWID\".NEXTVAL",
       nullptr},
      {"a name no quoting holds", [](auto& G) { return G.GenerateReadGenerator(u"a\"b'c", u"", true, false); },
       u"error 331", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOraGen gen(Dialect());
    EXPECT_EQ(gen([&](IQXPhysCommandGenerator& G) { return c.Generate(G); }), c.Plain);
    // A new generator takes the place of the first, so that nothing left from the plain run can
    // influence the beautified one. The option belongs to the generator and has to be set again
    // after such a change.
    gen.Gen = gen.NewGen();
    gen.Gen->SetGenOptions({TQXPhysCommandGeneratorOption::goBeautify});
    EXPECT_EQ(gen([&](IQXPhysCommandGenerator& G) { return c.Generate(G); }), c.Beautified ? c.Beautified : c.Plain);
  }
}

using TPosting = TDialectPosting<TOraTestGenerator<false>>;

TEST(OraCommandGenerator, PostingLockAndReturning) {
  struct TCase {
    const char* Name;
    std::function<String(TPosting&)> Generate;
    const char16_t* Expected;
    TQXPhysCommandKind Kind;
  } cases[] = {
      {"pessimistic lock",
       [](TPosting& T) {
         // The settings must be made before GenerateLock, which reads them to build the text. The
         // lock query also fetches the row, which is why its list holds the three columns and not
         // only the key.
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         T.Update()->SetLockWait(true);
         T.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
         return T.Gen.Gen->GenerateLock();
       },
       u"SELECT A.ID, A.NAME, A.QTY FROM ORDERS A WHERE A.ID = :OLD_P$_0 FOR UPDATE", skSelectForLock},
      {"pessimistic lock without waiting",
       [](TPosting& T) {
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         // Turning the wait off is the only difference from the case before, and NOWAIT the only
         // difference in the text.
         T.Update()->SetLockWait(false);
         T.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
         return T.Gen.Gen->GenerateLock();
       },
       u"SELECT A.ID, A.NAME, A.QTY FROM ORDERS A WHERE A.ID = :OLD_P$_0 FOR UPDATE NOWAIT", skSelectForLock},
      {"inline refresh returns into output parameters",
       [](TPosting& T) {
         // QTY is column 2, so its new value is the input :NEW_P$_2. RETURNING needs an output for
         // the same column, and since that name is taken the generator adds $#1 to keep the two
         // parameters apart.
         T.Update()->SetRefreshMode(TQXRefreshMode::rmAll);
         T.Edit(2, Variant(7));
         return T.Gen.Gen->GenerateUpdate();
       },
       u"UPDATE ORDERS SET QTY = :NEW_P$_2 WHERE ID = :OLD_P$_0 RETURNING ID, NAME, QTY INTO :NEW_P$_0, "
       u":NEW_P$_1, :NEW_P$_2$#1",
       skUpdate},
      {"no refresh, no returning",
       [](TPosting& T) {
         // The same edit with manual refresh: the UPDATE must come out unchanged except that the
         // RETURNING part is gone.
         T.Update()->SetRefreshMode(TQXRefreshMode::rmManual);
         T.Edit(2, Variant(7));
         return T.Gen.Gen->GenerateUpdate();
       },
       u"UPDATE ORDERS SET QTY = :NEW_P$_2 WHERE ID = :OLD_P$_0", skUpdate},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own fixture, because the lock, refresh and edit settings stay with the
    // object and would leak into the next text.
    TPosting t(Dialect());
    EXPECT_EQ(t.Gen([&](auto&) { return c.Generate(t); }), c.Expected);
    EXPECT_EQ(t.Gen.Gen->GetCommandKind(), c.Kind);
  }
}

// A parameter of the call: name, type and position.
struct TProcParam {
  const char16_t* Name;
  TParamType Type;
  // Counts only when binding by number, where it starts at 1. The cases that bind by name leave it
  // at zero.
  int Position = 0;
};

TEST(OraCommandGenerator, StoredProcCalls) {
  using enum TParamType;
  using enum TQXParamBindMode;
  // By name, the result moves in front as :RESULT := and is left out of the argument list even
  // when it stands between A and B. By number, C at position 3 and A at 1 are sorted first, and
  // position 2, which nobody fills, becomes NULL so that C stays the third argument.
  struct TCase {
    const char* Name;
    TQXParamBindMode Bind;
    std::vector<TProcParam> Params;
    const char16_t* Expected;
  } cases[] = {
      {"by name with a result",
       pbByName,
       {{u"A", ptInput}, {u"RESULT", ptResult}, {u"B", ptOutput}},
       u"BEGIN :RESULT := \"SHOP\".\"P\"(A => :A, B => :B); END;"},
      {"by name, no parameters", pbByName, {}, u"BEGIN \"SHOP\".\"P\"; END;"},
      {"only a result", pbByName, {{u"R", ptResult}}, u"BEGIN :R := \"SHOP\".\"P\"; END;"},
      {"the first result only",
       pbByName,
       {{u"R", ptResult}, {u"S", ptResult}, {u"A", ptInputOutput}},
       u"BEGIN :R := \"SHOP\".\"P\"(A => :A); END;"},
      // By number in the order of the positions; a gap is NULL.
      {"by number with a gap",
       pbByNumber,
       {{u"C", ptInput, 3}, {u"A", ptInput, 1}, {u"R", ptResult, 4}},
       u"BEGIN :R := \"SHOP\".\"P\"(:A, NULL, :C); END;"},
      {"by number in order",
       pbByNumber,
       {{u"B", ptOutput, 2}, {u"A", ptInput, 1}},
       u"BEGIN \"SHOP\".\"P\"(:A, :B); END;"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOraGen gen(Dialect());
    TQXParams params;
    params.SetBindMode(c.Bind);
    // The type is the same for all parameters because it does not show in the text; name,
    // direction and position are what shape the call.
    for (const TProcParam& p : c.Params) params.Add(p.Name, TFieldType::ftInteger, -1, p.Type)->SetPosition(p.Position);
    gen.Gen->SetParams(&params);
    // The four names are catalog, schema, package and procedure, of which only two are given here.
    // They reach the call folded to upper case and in quotes, each part quoted by itself.
    EXPECT_EQ(gen([](auto& G) { return G.GenerateStoredProcCall(String(), u"shop", String(), u"p", skStoredProc); }),
              c.Expected);
  }
  // Package and procedure are encoded, normalised and quoted where needed; a name that no
  // quoting can hold is refused.
  TOraGen gen(Dialect());
  TQXParams params;
  // The collection stays empty, so the call has no argument list at all, not even empty brackets.
  gen.Gen->SetParams(&params);
  EXPECT_EQ(gen([](auto& G) { return G.GenerateStoredProcCall(String(), String(), u"pkg", u"my proc", skStoredProc); }),
            u"BEGIN \"PKG\".\"MY PROC\"; END;");
  EXPECT_EQ(gen([](auto& G) { return G.GenerateStoredProcCall(String(), String(), String(), u"p\"q", skStoredProc); }),
            u"error 331");
}

TEST(OraCommandGenerator, RowWindow) {
  // Numbering and skipping need two levels. ROWNUM is given to rows as they pass the condition, so
  // a direct ROWNUM > 10 would never be true; the number is therefore stored as QX__rn inside and
  // compared outside. The caller's query stays in its own brackets, so its sorting is done before
  // the rows are numbered.
  const String numbered = u"SELECT T.* FROM (SELECT T.*, ROWNUM QX__rn FROM (q) T";
  struct TCase {
    const char16_t* SQL;
    // With a skip, the inner limit is the sum: 10 and 5 give ROWNUM <= 15, and the outer test
    // keeps rows 11 to 15. A sum of exactly 2147483647, as 20 + 2147483627, means no limit and
    // drops that condition; one less keeps it. The largest pair adds up to 4294967294, more than
    // an int can hold, so the sum needs a wider type. Without a skip, -1 leaves the query alone.
    int Skip, Rows;
    String Expected;
  } cases[] = {
      {u"q", 10, 5, numbered + u" WHERE ROWNUM <= 15) T WHERE T.QX__rn > 10"},
      {u"q", 20, 2147483627, numbered + u") T WHERE T.QX__rn > 20"},  // no row limit
      {u"q", 20, 2147483626, numbered + u" WHERE ROWNUM <= 2147483646) T WHERE T.QX__rn > 20"},
      // The sum does not wrap around.
      {u"q", 2147483647, 2147483647, numbered + u" WHERE ROWNUM <= 4294967294) T WHERE T.QX__rn > 2147483647"},
      {u"q", 0, 5, u"SELECT * FROM ( q ) WHERE ROWNUM <= 5"},
      {u"q", 0, 0, u"SELECT * FROM ( q ) WHERE ROWNUM <= 0"},
      {u"q", 0, -1, u"q"},
      {u"q", 0, 2147483647, u"SELECT * FROM ( q ) WHERE ROWNUM <= 2147483647"},
      // ROWNUM cannot stand next to a sequence read: left as it is, and a skip it cannot do is
      // refused rather than ignored.
      {u"SELECT S.nextval FROM DUAL", 0, 5, u"SELECT S.nextval FROM DUAL"},
      {u"SELECT S.CurrVal FROM DUAL", 0, -1, u"SELECT S.CurrVal FROM DUAL"},
      {u"SELECT S.NEXTVAL FROM DUAL", 3, 5, u"error 303"},
      {u"SELECT S.NEXTVAL FROM DUAL", 3, 2147483644, u"error 303"},
  };
  TOraGen gen(Dialect());
  // One generator serves all rows of the table, errors included, so a call must not leave anything
  // behind that changes the next result.
  for (const TCase& c : cases)
    EXPECT_EQ(gen([&](auto& G) { return G.GetLimitSelect(c.SQL, c.Skip, c.Rows); }), c.Expected)
        << c.Skip << " " << c.Rows;
  // Through the base, which resolves "no limit" and one more row.
  EXPECT_EQ(gen.NewGen()->GenerateLimitSelect(u"SELECT 1 FROM DUAL", 20, -1, false),
            u"SELECT T.* FROM (SELECT T.*, ROWNUM QX__rn FROM (SELECT 1 FROM DUAL) T) T WHERE T.QX__rn > 20");
  // The last argument asks for one row more than the limit, so 2 becomes ROWNUM <= 3. The calls
  // above go straight to GetLimitSelect and do not take this step.
  EXPECT_EQ(gen.NewGen()->GenerateLimitSelect(u"SELECT 1 FROM DUAL", 0, 2, true),
            u"SELECT * FROM ( SELECT 1 FROM DUAL ) WHERE ROWNUM <= 3");
  // Set last, since it changes this generator for good and the texts above are expected on one
  // line.
  gen.Gen->SetGenOptions({TQXPhysCommandGeneratorOption::goBeautify});
  EXPECT_EQ(gen.Gen->GetLimitSelect(u"q", 0, 2), u"SELECT * FROM (\r\nq\r\n) WHERE ROWNUM <= 2");
}

}  // namespace
