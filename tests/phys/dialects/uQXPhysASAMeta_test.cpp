/*
 * Pins down the exact SQL text and capability answers of the ASA dialect, from keywords and
 * quoting through escapes and command kinds to generated statements. Expected results sit mostly
 * in tables, and refusals appear in them as text such as "error 327". NewMeta and Render serve the
 * metadata tests, while Dialect gives the generator harnesses a factory that builds metadata with
 * their own owner. Version 9.0 is the boundary at which the server starts to skip rows itself. The
 * lock tests matter most for a change to the generator, because there the order of the statements
 * in the block is part of what is checked.
 */
#include "uQXPhysASAMeta.h"

#include <gtest/gtest.h>

#include "uQXPhysDialect_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

// 9.0 is 900000000, so C90 - 1 is the largest value still older than the version that can skip
// rows.
constexpr int64_t C80 = 800000000, C90 = 900000000, C170 = 1700000000;

using TASAProbe = TExposedDialect<TQXPhysASAMetadata>;

// AKeywords is a comma-separated word list as a driver would report it. Left empty, it keeps the
// base's keywords; otherwise it takes their place.
IPtr<TASAProbe> NewMeta(int64_t AVersion = C170, const String& AKeywords = String()) {
  IPtr<TASAProbe> result(new TASAProbe(nullptr, AVersion, AVersion, AKeywords));
  result->Initialize();
  return result;
}

TDialectRender Render(int64_t AVersion = C170) {
  return TDialectRender(IPtr<IQXPhysConnectionMetadata>(NewMeta(AVersion).Get()));
}

// ---------------------------------------------------------------------------------------------
// Construction, capabilities and names

TEST(ASAMetadata, KeywordsFromTheDriverLeaveOutTheOwnerName) {
  // Keywords compare without case, so Backup in the list answers to backup. The owner's name is
  // dropped in each spelling and each time it occurs: from DBA,Dba,INTEGRATED neither of the first
  // two may survive.
  struct TCase {
    const char16_t* List;
    const char16_t* Word;
    bool Keyword;
  } cases[] = {
      {u"", u"SELECT", true},  // no list: the base's words
      {u"INTEGRATED,dba,Backup", u"INTEGRATED", true},
      {u"INTEGRATED,dba,Backup", u"backup", true},
      {u"INTEGRATED,dba,Backup", u"DBA", false},
      {u"DBA,Dba,INTEGRATED", u"dba", false},
      {u"INTEGRATED,dba,Backup", u"SELECT", false},  // the list replaces the base's
  };
  for (const auto& c : cases)
    EXPECT_EQ(NewMeta(C170, c.List)->IsKeyword(c.Word), c.Keyword) << Utf8Encode(c.List) << " " << Utf8Encode(c.Word);
  // The owner's name stays a plain name.
  EXPECT_EQ(NewMeta(C170, u"DBA,SELECT")->QuoteNameIfReq(u"dba", npSchema), u"dba");
}

// The qualifier of a name is a schema here, and there is no catalog part. GetInlineRefresh is
// false, which is why the update in the last test comes without a SELECT behind it.
TEST(ASAMetadata, CapabilitiesAndTheSkipFrom90) {
  IPtr<TASAProbe> meta = NewMeta();
  EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkASA);
  EXPECT_EQ(meta->GetEventKinds(), u"Message");
  EXPECT_EQ(meta->GetParamNameMaxLength(), 128);
  EXPECT_EQ(meta->GetNameParts(), (TQXPhysNameParts{npSchema, npBaseObject, npObject}));
  EXPECT_EQ(meta->GetDefValuesSupported(), TQXPhysDefaultValues::dvDef);
  EXPECT_TRUE(meta->GetTxSavepoints() && meta->GetEventSupported() && meta->GetIdentityInsertSupported() &&
              meta->GetAsyncAbortSupported());
  EXPECT_FALSE(meta->GetIsUnicode() || meta->GetInlineRefresh());
  using enum TQXPhysLimitOption;
  // The unknown-looking version 0 falls on the old side of the boundary along with 8.0, so it gets
  // a row limit but no skip.
  for (int64_t version : {int64_t{0}, C80, C90 - 1})
    EXPECT_EQ(NewMeta(version)->GetLimitOptions(), TQXPhysLimitOptions{loRows}) << version;
  for (int64_t version : {C90, C170})
    EXPECT_EQ(NewMeta(version)->GetLimitOptions(), (TQXPhysLimitOptions{loSkip, loRows})) << version;
}

TEST(ASAMetadata, NamesCompareWithoutCaseQuotedOrNot) {
  IPtr<TASAProbe> meta = NewMeta();
  // With all three sets empty, no part of a name is case-sensitive, even in quotes, so a
  // mixed-case name such as Orders needs no quotes to keep its meaning.
  EXPECT_TRUE(meta->GetNameCaseSensParts().Empty() && meta->GetNameQuotedCaseSensParts().Empty() &&
              meta->GetNameDefLowCaseParts().Empty());
  const TTextCase cases[] = {
      {u"Orders", u"Orders"},
      {u"my col", u"\"my col\""},
      {u"select", u"\"select\""},
  };
  for (const TTextCase& c : cases)
    EXPECT_EQ(meta->QuoteNameIfReq(c.Input, npObject), c.Expected) << Utf8Encode(c.Input);
  TQXPhysParsedName name;
  // The word before the dot lands in the schema, and doUnquote removes the quotes that the blank
  // in Order Lines made necessary.
  meta->DecodeObjName(u"dba.\"Order Lines\"", name, nullptr, {TQXPhysDecodeOption::doUnquote});
  EXPECT_EQ(name.FSchema + u"|" + name.FObject, u"dba|Order Lines");
}

// ---------------------------------------------------------------------------------------------
// Escapes

TEST(ASAMetadata, EscapeKinds) {
  TDialectRender render = Render();
  // Logical values become 1 and 0 whatever their case, and a float stays a bare number. Dates and
  // timestamps share CONVERT style 20, while a time on its own needs 114.
  const TTextCase cases[] = {
      {u"{l True}", u"1"},
      {u"{l false}", u"0"},
      {u"{e 1.5}", u"1.5"},
      {u"{d '2020-01-02'}", u"CONVERT(DATETIME, '2020-01-02', 20)"},
      {u"{dt '2020-01-02 10:11:12'}", u"CONVERT(DATETIME, '2020-01-02 10:11:12', 20)"},
      {u"{t '10:11:12'}", u"CONVERT(DATETIME, '10:11:12', 114)"},
      // Quotes in values stay inside the literal.
      {u"{d '2020'') OR (''1'}", u"CONVERT(DATETIME, '2020'') OR (''1', 20)"},
      {u"{t '10'':00'}", u"CONVERT(DATETIME, '10'':00', 114)"},
      {u"{s 'O''Brien'}", u"'O''Brien'"},
      {u"{escape '!' a LIKE 'a!_b'}", u"a LIKE 'a!_b' ESCAPE '!'"},
      {u"{id 'my table'}", u"\"my table\""},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

// Several rewrites guard the meaning of the argument. CONCAT and BIT_LENGTH are put in brackets so
// that they stay one operand in a larger expression. RADIANS adds 0.0 so that an integer is not
// computed as an integer. LENGTH trims trailing blanks, whereas CHAR_LENGTH does not. IFNULL
// becomes a CASE in which the first argument's text appears twice.
TEST(ASAMetadata, EscapeFunctionTexts) {
  TDialectRender render = Render();
  // FRAC_SECOND is mapped to MILLISECOND with a factor of 1000: adding 5000 divides to 5
  // milliseconds, and a difference is multiplied by 1000.0, where the decimal point keeps the
  // product out of integer arithmetic. EXTRACT refuses names such as IF or DAYNAME although they
  // are escape functions themselves, because it may accept date parts only.
  const TTextCase cases[] = {
      {u"{fn MOD(a,b - 1)}", u"MOD(a, b - 1)"},
      {u"{fn ROUND(a)}", u"ROUND(a, 0)"},
      {u"{fn ROUND(a,2)}", u"ROUND(a, 2)"},
      {u"{fn DECODE(x,1,'a',2,'b','c')}", u"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END"},
      {u"{fn DECODE(x,1,'a')}", u"CASE x WHEN 1 THEN 'a' END"},
      {u"{fn BIT_LENGTH(a)}", u"(LENGTH(a) * 8)"},
      {u"{fn CHAR_LENGTH(a)}", u"LENGTH(a)"},
      {u"{fn OCTET_LENGTH(a)}", u"LENGTH(a)"},
      {u"{fn CONCAT(a,b)}", u"(a + b)"},
      {u"{fn INSERT(s,2,3,'x')}", u"STUFF(s, 2, 3, 'x')"},
      {u"{fn LCASE(a)}", u"LOWER(a)"},
      {u"{fn UCASE(a)}", u"UPPER(a)"},
      {u"{fn LENGTH(a)}", u"LENGTH(RTRIM(a))"},
      // The searched string comes first; a start position stays last.
      {u"{fn LOCATE('b','abc')}", u"LOCATE('abc', 'b')"},
      {u"{fn LOCATE('b',s,2)}", u"LOCATE(s, 'b', 2)"},
      {u"{fn POSITION('b',s)}", u"CHARINDEX('b', s)"},
      {u"{fn REPEAT(s,3)}", u"REPLICATE(s, 3)"},
      {u"{fn RADIANS(a)}", u"RADIANS(a + 0.0)"},
      {u"{fn RANDOM()}", u"RAND()"},
      // TRUNCATE keeps its digits.
      {u"{fn TRUNCATE(a)}", u"CAST(a AS BIGINT)"},
      {u"{fn TRUNCATE(a,2)}", u"TRUNCNUM(a, 2)"},
      {u"{fn TRUNCATE(a,-1)}", u"TRUNCNUM(a, -1)"},
      {u"{fn CURDATE()}", u"GETDATE()"},
      {u"{fn CURTIME()}", u"GETDATE()"},
      {u"{fn NOW()}", u"GETDATE()"},
      {u"{fn DAYNAME(d)}", u"DATENAME(WEEKDAY, d)"},
      {u"{fn MONTHNAME(d)}", u"DATENAME(MONTH, d)"},
      {u"{fn DAYOFMONTH(d)}", u"DATEPART(DAY, d)"},
      {u"{fn DAYOFWEEK(d)}", u"DATEPART(WEEKDAY, d)"},
      {u"{fn DAYOFYEAR(d)}", u"DATEPART(DAYOFYEAR, d)"},
      {u"{fn HOUR(d)}", u"DATEPART(HOUR, d)"},
      {u"{fn MINUTE(d)}", u"DATEPART(MINUTE, d)"},
      {u"{fn MONTH(d)}", u"DATEPART(MONTH, d)"},
      {u"{fn QUARTER(d)}", u"DATEPART(QUARTER, d)"},
      {u"{fn SECOND(d)}", u"DATEPART(SECOND, d)"},
      {u"{fn WEEK(d)}", u"DATEPART(WEEK, d)"},
      {u"{fn YEAR(d)}", u"DATEPART(YEAR, d)"},
      {u"{fn CATALOG()}", u"DB_NAME()"},
      {u"{fn SCHEMA()}", u"CURRENT_USER()"},
      {u"{fn IFNULL(a,0)}", u"CASE WHEN a IS NULL THEN 0 ELSE a END"},
      {u"{fn IF(a > 1,'x','y')}", u"CASE WHEN a > 1 THEN 'x' ELSE 'y' END"},
      {u"{fn CONVERT(a,INTEGER)}", u"CONVERT(INTEGER, a)"},
      {u"{fn ABS(a)}", u"ABS(a)"},
      {u"{fn PI()}", u"PI()"},
      {u"{fn SUBSTRING(s,1,2)}", u"SUBSTRING(s, 1, 2)"},
      // EXTRACT renders the unit's own function; DAY is the day of the month. Only date parts.
      {u"{fn EXTRACT(YEAR,d)}", u"DATEPART(YEAR, d)"},
      {u"{fn EXTRACT( 'day' ,d)}", u"DATEPART(DAY, d)"},
      {u"{fn EXTRACT(dayofweek,d)}", u"DATEPART(WEEKDAY, d)"},
      {u"{fn EXTRACT(FORTNIGHT,d)}", u"error 327"},
      {u"{fn EXTRACT(IF,d)}", u"error 327"},
      {u"{fn EXTRACT(DECODE,d)}", u"error 327"},
      {u"{fn EXTRACT(EXTRACT,d)}", u"error 327"},
      {u"{fn EXTRACT(DAYNAME,d)}", u"error 327"},
      {u"{fn TIMESTAMPADD(DAY,2,d)}", u"DATEADD(DAY, 2, d)"},
      {u"{fn TIMESTAMPADD('frac_second',5000,d)}", u"DATEADD(MILLISECOND, (5000 / 1000), d)"},
      // The count stays one operand of the division.
      {u"{fn TIMESTAMPADD(FRAC_SECOND,a - b,d)}", u"DATEADD(MILLISECOND, ((a - b) / 1000), d)"},
      {u"{fn TIMESTAMPDIFF(HOUR,a,b)}", u"DATEDIFF(HOUR, a, b)"},
      {u"{fn TIMESTAMPDIFF('frac_second',a,b)}", u"(DATEDIFF(MILLISECOND, a, b) * 1000.0)"},
      {u"{fn NOSUCH(a)}", u"error 327"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
  // Function is called directly with identifiers that the escape rows above do not cover. LIMIT
  // and NONE must be refused like an unknown name, and ATAN2 changes its name to ATN2 but keeps
  // the order of its arguments.
  IPtr<TASAProbe> meta = NewMeta();
  EXPECT_EQ(meta->Function(efLIMIT, u"LIMIT", {u"1"}), u"error 327");
  EXPECT_EQ(meta->Function(efNONE, u"NONE", {}), u"error 327");
  EXPECT_EQ(meta->Function(efATAN2, u"ATAN2", {u"y", u"x"}), u"ATN2(y, x)");
}

// BEGIN alone cannot be classified, since it may open a transaction or a statement block. The
// second word decides: TRANSACTION gives skStartTransaction, DECLARE gives skOther.
TEST(ASAMetadata, CommandKinds) {
  IPtr<TASAProbe> meta = NewMeta();
  struct TWords {
    const char16_t* Words;
    TQXPhysCommandKind Kind;
  } words[] = {
      {u"CALL,P", skExecute},
      {u"BEGIN", skNotResolved},
      {u"BEGIN,TRANSACTION", skStartTransaction},
      {u"BEGIN,DECLARE", skOther},
      {u"SELECT", skSelect},
      {u"UPDATE,T", skUpdate},
      {u"COMMIT", skCommit},
  };
  for (const TWords& w : words) EXPECT_EQ(KindOfWords(*meta, w.Words), w.Kind) << Utf8Encode(w.Words);
}

// ---------------------------------------------------------------------------------------------
// Command generator

TDialectGen<TQXPhysASACommandGenerator>::TMakeDialect Dialect(int64_t AVersion = C170) {
  // The harness supplies the owner when it calls the factory, so the version is captured by value
  // to outlast this function. The empty keyword list passed below keeps the base's words.
  return [AVersion](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* {
    return new TQXPhysASAMetadata(AOwner, AVersion, AVersion, String());
  };
}

using TASAGen = TDialectGen<TQXPhysASACommandGenerator>;

// The ping and the identity read are SELECTs without FROM. Committing a savepoint yields empty
// text, and a generator name or a next value is refused with 303 while the kind still reads
// skSelect.
TEST(ASACommandGenerator, IdentitySavepointsCallAndPing) {
  using TIntfFunc = std::function<String(IQXPhysCommandGenerator&)>;
  struct TCase {
    const char* Name;
    TIntfFunc Generate;
    const char16_t* Expected;
    TQXPhysCommandKind Kind;
  } cases[] = {
      {"savepoint", [](auto& G) { return G.GenerateSavepoint(u"sp1"); }, u"SAVEPOINT sp1", skOther},
      {"rollback to", [](auto& G) { return G.GenerateRollbackToSavepoint(u"sp1"); }, u"ROLLBACK TO SAVEPOINT sp1",
       skOther},
      {"a level's commit", [](auto& G) { return G.GenerateCommitSavepoint(u"sp1"); }, u"", skOther},
      {"call", [](auto& G) { return G.GenerateCall(u"p"); }, u"CALL p", skExecute},
      {"ping", [](auto& G) { return G.GeneratePing(); }, u"SELECT 1", skSelect},
      {"the last identity read", [](auto& G) { return G.GenerateReadGenerator(u"", u"ID", false, true); },
       u"SELECT @@IDENTITY AS ID", skSelect},
      {"a named generator", [](auto& G) { return G.GenerateReadGenerator(u"seq", u"ID", false, true); }, u"error 303",
       skSelect},
      {"a next value", [](auto& G) { return G.GenerateReadGenerator(u"", u"ID", true, true); }, u"error 303",
       skSelect},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The command kind is kept in the generator, so a new one per row stops an earlier row from
    // supplying the expected kind.
    TASAGen gen(Dialect());
    IQXPhysCommandGenerator& g = *gen.Gen;
    EXPECT_EQ(gen([&](auto&) { return c.Generate(g); }), c.Expected);
    EXPECT_EQ(g.GetCommandKind(), c.Kind);
  }
  TASAGen gen(Dialect());
  // Both scopes give the same expression, so the flag makes no difference in this dialect.
  EXPECT_EQ(gen.Gen->GetIdentity(false), u"@@IDENTITY");
  EXPECT_EQ(gen.Gen->GetIdentity(true), u"@@IDENTITY");
}

// From 9.0 a skip wraps the query and starts one row after those skipped: 10 skipped and 5 wanted
// give TOP 5 START AT 11. With nothing to skip, TOP goes straight into the SELECT. Before 9.0 the
// same request gives TOP 15, that is 10 + 5, and leaves the first 10 rows for the command to pass
// over.
TEST(ASACommandGenerator, RowWindowAt80And90) {
  const String plain = u"SELECT a FROM t";
  struct TCase {
    const char* Name;
    int64_t Version;
    // 2147483647 rows means no limit. Skip may be just as large, and the first row kept,
    // 2147483647 + 1, no longer fits an int.
    int Skip, Rows;
    String Expected;
  } cases[] = {
      {"skipped from 9.0", C90, 10, 5, u"SELECT TOP 5 START AT 11 * FROM ( " + plain + u" ) A"},
      {"skipped without a row limit", C170, 3, 2147483644,
       u"SELECT TOP 2147483644 START AT 4 * FROM ( " + plain + u" ) A"},
      // The first row kept is counted wide.
      {"the skip does not wrap", C170, 2147483647, 0, u"SELECT TOP 0 START AT 2147483648 * FROM ( " + plain + u" ) A"},
      {"nothing skipped", C90, 0, 5, u"SELECT TOP 5 a FROM t"},
      {"nothing asked", C90, 0, 2147483647, plain},
      // Before 9.0 the command skips: TOP counts the skipped rows too.
      {"skipped at 8.0", C80, 10, 5, u"SELECT TOP 15 a FROM t"},
      {"skipped below 9.0", C90 - 1, 10, 5, u"SELECT TOP 15 a FROM t"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TASAGen gen(Dialect(c.Version));
    EXPECT_EQ(gen.Gen->GetLimitSelect(plain, c.Skip, c.Rows), c.Expected);
  }
  TASAGen gen(Dialect());
  // Beautifying only replaces the blanks inside the wrapper's brackets with line breaks.
  gen.Gen->SetGenOptions({TQXPhysCommandGeneratorOption::goBeautify});
  EXPECT_EQ(gen.Gen->GetLimitSelect(plain, 1, 2), u"SELECT TOP 2 START AT 2 * FROM (\r\n" + plain + u"\r\n) A");
}

using TPosting = TDialectPosting<TQXPhysASACommandGenerator>;

TEST(ASACommandGenerator, TheLockRaisesWhatTheLockedRowFailsWith) {
  // The lock mode, the wait flag and the fill options all have to be set before GenerateLock,
  // which reads them to build the block.
  auto lock = [](TPosting& T, bool AWait) {
    T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
    T.Update()->SetLockWait(AWait);
    T.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
    return T.Gen.Gen->GenerateLock();
  };
  // The time-out is reset after the read and, when the read fails, before its error is raised
  // again: a row another connection holds is never taken for ours.
  const String tail =
      u"; SELECT A.ID, A.NAME, A.QTY FROM ORDERS A WHERE A.ID = ? FOR UPDATE; SET TEMPORARY OPTION BLOCKING_TIMEOUT "
      u"=; EXCEPTION WHEN OTHERS THEN SET TEMPORARY OPTION BLOCKING_TIMEOUT =; RESIGNAL; END";
  struct TCase {
    // Waiting is written as a time-out of 0, which puts no bound on the wait, and not waiting as
    // 1000. The larger number is thus the shorter wait, and swapping the two would reverse the
    // behaviour.
    bool Wait;
    String Expected;
  } cases[] = {
      {true, u"BEGIN SET TEMPORARY OPTION BLOCKING_TIMEOUT = 0" + tail},
      {false, u"BEGIN SET TEMPORARY OPTION BLOCKING_TIMEOUT = 1000" + tail},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Wait ? "waiting" : "not waiting");
    TPosting t(Dialect());
    EXPECT_EQ(t.Gen([&](auto&) { return lock(t, c.Wait); }), c.Expected);
    // The command has a kind of its own, although its text begins with BEGIN and not with SELECT.
    EXPECT_EQ(t.Gen.Gen->GetCommandKind(), skSelectForLock);
  }
  // Without a key to find the row by: 329.
  TPosting t(Dialect());
  // Replacing the options of ID, NAME and QTY with coInUpdate alone leaves no column to identify
  // the row by. The lock must then fail instead of producing a statement without a usable WHERE.
  for (int i = 0; i < 3; ++i) t.Orders->GetColumns()->GetItemsI(i)->SetOptions({TQXDataOption::coInUpdate});
  EXPECT_EQ(t.Gen([&](auto&) { return lock(t, true); }), u"error 329");
}

TEST(ASACommandGenerator, PostingKeepsTheBasesStatements) {
  {
    TPosting t(Dialect(), true);
    // A full refresh is requested on purpose: the expected text still ends after the UPDATE, where
    // the ADS dialect would append a SELECT.
    t.Update()->SetRefreshMode(TQXRefreshMode::rmAll);
    t.Edit(2, Variant(7));
    // No inline refresh: the statement as the base writes it.
    EXPECT_EQ(t.Gen([&](auto&) { return t.Gen.Gen->GenerateUpdate(); }), u"UPDATE ORDERS SET QTY = ? WHERE ID = ?");
  }
  TASAGen gen(Dialect());
  // Empty text, not an error, is the answer when a list of tables is asked for.
  EXPECT_EQ(gen.Gen->GenerateSelectMetaInfo(TQXPhysMetaInfoKind::mkTables, u"", u"", u"", u"", u"%", {}, {}, 0), u"");
}

}  // namespace
