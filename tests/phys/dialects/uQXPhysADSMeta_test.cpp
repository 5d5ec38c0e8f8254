/*
 * Pins down the exact SQL text and capability answers of the ADS dialect: name quoting, escape
 * rewriting, command-kind detection and generated statements. The tests are mostly tables of
 * inputs with expected text, and a refusal is compared as text too, in the form "error 327".
 * Metadata tests take a ready object from NewMeta, or its escape renderer from Render, while
 * generator tests hand the factory from Dialect to a harness that builds the metadata with its own
 * owner. Generators and posting harnesses keep state such as the command kind, so the tables
 * create a new one for each row. Version 10.0 is the boundary that changes which row-limit form is
 * expected.
 */
#include "uQXPhysADSMeta.h"

#include <gtest/gtest.h>

#include "uQXPhysDialect_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;
using enum TQXPhysMetaInfoKind;
using enum TQXPhysObjectScope;
using enum TQXPhysTableKind;

// Versions are plain integers that compare by size. 10.0 is 1000000000, so C100 - 1 is the largest
// value that still counts as older than 10.0.
constexpr int64_t C91 = 901000000, C100 = 1000000000, C110 = 1100000000;

// The one number fills both version arguments, so the two never differ in these tests. The null
// first argument sits where the factory in Dialect passes an owner, so this metadata runs without
// one.
IPtr<TExposedDialect<TQXPhysADSMetadata>> NewMeta(int64_t AVersion = C100) {
  IPtr<TExposedDialect<TQXPhysADSMetadata>> result(
      new TExposedDialect<TQXPhysADSMetadata>(nullptr, AVersion, AVersion));
  // Initialization is a step apart from construction, and doing it here means callers only get an
  // object that has been through it.
  result->Initialize();
  return result;
}

// The temporary returned by NewMeta lives until the end of the full expression, so the interface
// pointer is made while the first holder still keeps the object alive.
TDialectRender Render(int64_t AVersion = C100) {
  return TDialectRender(IPtr<IQXPhysConnectionMetadata>(NewMeta(AVersion).Get()));
}

// ---------------------------------------------------------------------------------------------
// Capabilities and names

TEST(ADSMetadata, Capabilities) {
  using enum TQXPhysLimitOption;
  using enum TQXPhysNameQuoteLevel;
  using enum TQXPhysNameQuoteSide;
  // The values lie on both sides of 10.0, with 999999999 and 1000000000 as direct neighbours to
  // catch a comparison that is off by one. Only the limit options may differ between them; every
  // other answer must hold for version 0 as well. The zero is spelled as int64_t because a braced
  // list in a range-for needs one common element type.
  for (int64_t version : {int64_t{0}, C91, C100 - 1, C100, C110}) {
    SCOPED_TRACE(version);
    IPtr<TExposedDialect<TQXPhysADSMetadata>> meta = NewMeta(version);
    EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkADS);
    EXPECT_EQ(meta->GetServerVersion(), version);
    // The flags are joined into one condition, so a failure says that some flag changed but not
    // which one. GetInlineRefresh matters further down: it is why a posted update can carry its
    // own SELECT in PostingAndLocks.
    EXPECT_TRUE(meta->GetIsFileBased() && meta->GetTxNested() && meta->GetTxSavepoints() && meta->GetEventSupported() &&
                meta->GetSelectWithoutFrom() && meta->GetAsyncAbortSupported() && meta->GetInlineRefresh());
    EXPECT_FALSE(meta->GetLockNoWait() || meta->GetColumnOriginProvided() || meta->GetTruncateSupported() ||
                 meta->GetIsUnicode());
    EXPECT_EQ(meta->GetEventKinds(), u"Events");
    EXPECT_EQ(meta->GetArrayExecMode(), TQXPhysArrayExecMode::aeUpToFirstError);
    EXPECT_EQ(meta->GetDefValuesSupported(), TQXPhysDefaultValues::dvDef);
    EXPECT_EQ(meta->GetParamNameMaxLength(), 128);
    // There is no schema part, so a qualifier in front of an object name is read as the catalog.
    // NamesAndKeywords depends on this when it decodes a file path before a table name.
    EXPECT_EQ(meta->GetNameParts(), (TQXPhysNameParts{npCatalog, npBaseObject, npObject}));
    // The catalog is the one case-sensitive part, quoted or not. Object names are therefore free
    // to be put in upper case, which StoredProcCalls shows.
    EXPECT_EQ(meta->GetNameQuotedCaseSensParts(), TQXPhysNameParts{npCatalog});
    EXPECT_EQ(meta->GetNameCaseSensParts(), TQXPhysNameParts{npCatalog});
    EXPECT_EQ(meta->GetNameDefLowCaseParts(), TQXPhysNameParts{});
    EXPECT_EQ(meta->GetNamedParamMark(), TQXPhysParamMark::prName);
    EXPECT_EQ(meta->GetPositionedParamMark(), TQXPhysParamMark::prQMark);
    // Both quote pairs are collected into one string in left, right order, so a single comparison
    // covers them: double quotes on either side for the default level, then square brackets for
    // the second.
    const String quotes{meta->GetNameQuoteChar(ncDefault, nsLeft), meta->GetNameQuoteChar(ncDefault, nsRight),
                        meta->GetNameQuoteChar(ncSecond, nsLeft), meta->GetNameQuoteChar(ncSecond, nsRight)};
    EXPECT_EQ(quotes, u"\"\"[]");
    // A level without quote characters answers with the null character, not with a repeat of an
    // earlier pair.
    EXPECT_EQ(meta->GetNameQuoteChar(ncThird, nsLeft), u'\0');
    // The server can skip rows only from 10.0 on. RowWindow expects two different statement forms
    // because of this same boundary.
    const TQXPhysLimitOptions limits =
        version >= C100 ? TQXPhysLimitOptions{loSkip, loRows} : TQXPhysLimitOptions{loRows};
    EXPECT_EQ(meta->GetLimitOptions(), limits);
  }
}

TEST(ADSMetadata, NamesAndKeywords) {
  IPtr<TExposedDialect<TQXPhysADSMetadata>> meta = NewMeta();
  // Quotes appear only where the name needs them: Orders stays bare, a space or a keyword brings
  // the default double quotes. The name a"b contains the default quote character itself, so the
  // second pair has to enclose it, giving [a"b].
  const TTextCase cases[] = {
      {u"Orders", u"Orders"},     {u"my col", u"\"my col\""}, {u"savepoint", u"\"savepoint\""},
      {u"output", u"\"output\""}, {u"a\"b", u"[a\"b]"},
  };
  for (const TTextCase& c : cases)
    EXPECT_EQ(meta->QuoteNameIfReq(c.Input, npObject), c.Expected) << Utf8Encode(c.Input);
  // Its own 90 words replace the base's.
  EXPECT_TRUE(meta->IsKeyword(u"WORK") && meta->IsKeyword(u"MERGE") && meta->IsKeyword(u"AT"));
  EXPECT_FALSE(meta->IsKeyword(u"ABSOLUTE"));
  TQXPhysParsedName name;
  // The path has a dot of its own, in shop.add, which must not split the name because it stands
  // inside quotes. The two parts also use different quote pairs, and doUnquote has to strip both,
  // leaving the bare path and Order Lines.
  meta->DecodeObjName(u"\"c:\\data\\shop.add\".[Order Lines]", name, nullptr, {TQXPhysDecodeOption::doUnquote});
  EXPECT_EQ(name.FCatalog + u"|" + name.FObject, u"c:\\data\\shop.add|Order Lines");
}

// ---------------------------------------------------------------------------------------------
// Escapes

TEST(ADSMetadata, EscapeKinds) {
  TDialectRender render = Render();
  // Date, time and float escapes become a CAST of a quoted literal, the number included: {e 1.5}
  // turns into '1.5' inside the CAST. The last row has no escape at all and shows that parameter
  // markers pass through the same rendering, where the name is put in upper case.
  const TTextCase cases[] = {
      {u"{d '2020-01-02'}", u"CAST('2020-01-02' AS SQL_DATE)"},
      {u"{t '10:11:12'}", u"CAST('10:11:12' AS SQL_TIME)"},
      {u"{dt '2020-01-02 10:11:12'}", u"CAST('2020-01-02 10:11:12' AS SQL_TIMESTAMP)"},
      {u"{e 1.5}", u"CAST('1.5' AS SQL_DOUBLE)"},
      // A quote inside a value stays inside its literal.
      {u"{d '2020'') OR (''1'}", u"CAST('2020'') OR (''1' AS SQL_DATE)"},
      {u"{s 'O''Brien'}", u"'O''Brien'"},
      {u"{escape '!' a LIKE 'a!_b'}", u"a LIKE 'a!_b' ESCAPE '!'"},
      {u"{id 'my table'}", u"\"my table\""},
      {u"SELECT * FROM t WHERE a = :a", u"SELECT * FROM t WHERE a = :A"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

// A missing digits argument is filled with 0 for ROUND and TRUNCATE. DECODE takes its arguments in
// pairs after the first: with 1,'a',2,'b','c' two pairs become WHEN branches and the leftover 'c'
// becomes ELSE, while 1,'a' leaves nothing over and so has no ELSE. Unit names may be quoted,
// padded or in lower case and come out bare and in upper case. A first IFNULL argument that is the
// word NULL, in either case and with blanks around it, drops the call and leaves the second
// argument.
TEST(ADSMetadata, EscapeFunctionTexts) {
  TDialectRender render = Render();
  // FRAC_SECOND counts are a thousand times finer for the caller than for the server, so adding
  // divides and subtracting multiplies: 5000 becomes 5000 / 1000, which is 5 server units. The
  // difference is cast to a 20-digit numeric before it is multiplied, so the product does not
  // depend on the range of the function's own result type.
  const TTextCase cases[] = {
      {u"{fn ROUND(a)}", u"ROUND(a, 0)"},
      {u"{fn ROUND(a,2)}", u"ROUND(a, 2)"},
      {u"{fn TRUNCATE(a)}", u"TRUNCATE(a, 0)"},
      {u"{fn TRUNCATE(a,2)}", u"TRUNCATE(a, 2)"},
      {u"{fn DECODE(x,1,'a',2,'b','c')}", u"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END"},
      {u"{fn DECODE(x,1,'a')}", u"CASE x WHEN 1 THEN 'a' END"},
      {u"{fn POSITION('b',s)}", u"POSITION('b' IN s)"},
      {u"{fn LOCATE('b',s,2)}", u"LOCATE('b', s, 2)"},
      {u"{fn RANDOM()}", u"RAND()"},
      {u"{fn RANDOM(7)}", u"RAND(7)"},
      {u"{fn EXTRACT(YEAR,d)}", u"EXTRACT(YEAR FROM d)"},
      {u"{fn EXTRACT( 'day' ,d)}", u"EXTRACT(DAY FROM d)"},
      {u"{fn TIMESTAMPADD(DAY,2,d)}", u"TIMESTAMPADD(SQL_TSI_DAY, 2, d)"},
      {u"{fn TIMESTAMPADD('frac_second',5000,d)}", u"TIMESTAMPADD(SQL_TSI_FRAC_SECOND, (5000 / 1000), d)"},
      // the count stays one operand of the division
      {u"{fn TIMESTAMPADD(FRAC_SECOND,a - b,d)}", u"TIMESTAMPADD(SQL_TSI_FRAC_SECOND, ((a - b) / 1000), d)"},
      {u"{fn TIMESTAMPDIFF(MONTH,a,b)}", u"TIMESTAMPDIFF(SQL_TSI_MONTH, a, b)"},
      {u"{fn TIMESTAMPDIFF('FRAC_SECOND',a,b)}",
       u"(CAST(TIMESTAMPDIFF(SQL_TSI_FRAC_SECOND, a, b) AS SQL_NUMERIC(20,0)) * 1000)"},
      {u"{fn CATALOG()}", u"DATABASE()"},
      {u"{fn SCHEMA()}", u"''"},
      {u"{fn IFNULL(NULL,x)}", u"x"},
      {u"{fn IFNULL( null ,x)}", u"x"},
      {u"{fn IFNULL(a,b)}", u"IFNULL(a, b)"},
      {u"{fn IF(a > 1,'x','y')}", u"IIF(a > 1, 'x', 'y')"},
      {u"{fn CONVERT(a,INTEGER)}", u"CONVERT(a, SQL_INTEGER)"},
      {u"{fn CONVERT(a,'datetime')}", u"CONVERT(a, SQL_TIMESTAMP)"},
      {u"{fn ABS(a)}", u"ABS(a)"},
      {u"{fn SUBSTRING(s,1,2)}", u"SUBSTRING(s, 1, 2)"},
      {u"{fn DAYNAME(d)}", u"DAYNAME(d)"},
      {u"{fn NOW()}", u"NOW()"},
      {u"{fn NOSUCH(a)}", u"error 327"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
  // These calls go straight to Function, past the escape parser, with the function's identifier,
  // name and ready arguments.
  IPtr<TExposedDialect<TQXPhysADSMetadata>> meta = NewMeta();
  // LIMIT and NONE have identifiers but no SQL text here, so they must be refused with the same
  // error as the unknown name NOSUCH.
  EXPECT_EQ(meta->Function(efLIMIT, u"LIMIT", {u"1"}), u"error 327");
  EXPECT_EQ(meta->Function(efNONE, u"NONE", {}), u"error 327");
  EXPECT_EQ(meta->Function(efATAN2, u"ATAN2", {u"y", u"x"}), u"ATAN2(y, x)");
}

// The kind is worked out from a command's leading words. skNotResolved means that the words so far
// do not settle it: BEGIN alone is open, BEGIN,TRAN starts a transaction and BEGIN,WORK is
// something else. EXECUTE needs three words, because the procedure's name decides: SP_CREATEINDEX
// counts as a create, SP_DROPCLASS as a drop, and MYPROC as a plain execute.
TEST(ADSMetadata, CommandKinds) {
  IPtr<TExposedDialect<TQXPhysADSMetadata>> meta = NewMeta();
  struct TWords {
    // Leading words of the command, separated by commas.
    const char16_t* Words;
    TQXPhysCommandKind Kind;
  } words[] = {
      {u"DECLARE", skExecute},
      {u"BEGIN", skNotResolved},
      {u"BEGIN,TRAN", skStartTransaction},
      {u"BEGIN,TRANSACTION", skStartTransaction},
      {u"BEGIN,WORK", skOther},
      {u"SHOW", skNotResolved},
      {u"SHOW,PLAN", skSelect},
      {u"SHOW,TABLES", skOther},
      {u"EXECUTE", skNotResolved},
      {u"EXECUTE,PROCEDURE", skNotResolved},
      {u"EXECUTE,PROCEDURE,SP_CREATEINDEX", skCreate},
      {u"EXECUTE,PROCEDURE,SP_MODIFYTABLEPROPERTY", skAlter},
      {u"EXECUTE,PROCEDURE,SP_DROPCLASS", skDrop},
      {u"EXECUTE,PROCEDURE,MYPROC", skExecute},
      {u"SELECT", skSelect},
      {u"UPDATE,T", skUpdate},
  };
  for (const TWords& w : words) EXPECT_EQ(KindOfWords(*meta, w.Words), w.Kind) << Utf8Encode(w.Words);
}

// ---------------------------------------------------------------------------------------------
// Command generator

TDialectGen<TQXPhysADSCommandGenerator>::TMakeDialect Dialect(int64_t AVersion = C100) {
  // A factory is returned instead of an object because the owner is known only to the harness that
  // calls it. The version is captured by value, since the lambda is used after this function has
  // returned.
  return [AVersion](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* {
    return new TQXPhysADSMetadata(AOwner, AVersion, AVersion);
  };
}

// The generator with the kind and ORDER BY position a command's preprocessing leaves.
struct TADSTestGenerator : TQXPhysADSCommandGenerator {
  using TQXPhysADSCommandGenerator::TQXPhysADSCommandGenerator;
  // The position is one-based, and 0 means that the command has no ORDER BY.
  void SetOrderByPos(int APos) { FSQLOrderByPos = APos; }
  // GenerateStoredProcCall both reads and replaces this kind, so a test has to set it before the
  // call.
  void SetKind(TQXPhysCommandKind AKind) { FCommandKind = AKind; }
};

using TADSGen = TDialectGen<TADSTestGenerator>;

// Reading the identity has two shapes: the bare expression, or a whole SELECT from the one-row
// table SYSTEM.IOTA when the last argument is true. A generator name or a request for the next
// value is refused with 303, and the kind still reads skSelect afterwards. Committing a savepoint
// gives empty text, so there is nothing to send. The evaluated expression needs no table, in line
// with GetSelectWithoutFrom.
TEST(ADSCommandGenerator, IdentitySavepointsCallAndPing) {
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
      {"call", [](auto& G) { return G.GenerateCall(u"p(1)"); }, u"EXECUTE PROCEDURE p(1)", skExecute},
      {"ping", [](auto& G) { return G.GeneratePing(); }, u"SELECT 1 FROM SYSTEM.IOTA", skSelect},
      {"the last identity read", [](auto& G) { return G.GenerateReadGenerator(u"", u"ID", false, true); },
       u"SELECT LASTAUTOINC(CONNECTION) AS ID FROM SYSTEM.IOTA", skSelect},
      {"the bare identity", [](auto& G) { return G.GenerateReadGenerator(u"", u"", false, false); },
       u"LASTAUTOINC(CONNECTION)", skSelect},
      {"a named generator", [](auto& G) { return G.GenerateReadGenerator(u"seq", u"ID", false, true); }, u"error 303",
       skSelect},
      {"a next value", [](auto& G) { return G.GenerateReadGenerator(u"", u"ID", true, true); }, u"error 303", skSelect},
      {"an expression", [](auto& G) { return G.GenerateEval(u"1 + 1"); }, u"SELECT 1 + 1 AS V", skSelect},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TADSGen gen(Dialect());
    IQXPhysCommandGenerator& g = *gen.Gen;
    // Going through gen lets a refusal be compared as text such as "error 303". The argument it
    // supplies is ignored because the table's functions take the interface, not the concrete
    // generator.
    EXPECT_EQ(gen([&](auto&) { return c.Generate(g); }), c.Expected);
    EXPECT_EQ(g.GetCommandKind(), c.Kind);
  }
  TADSGen gen(Dialect());
  // The flag picks the scope of the value: true asks for the connection's last identity, false for
  // the statement's.
  EXPECT_EQ(gen.Gen->GetIdentity(true), u"LASTAUTOINC(CONNECTION)");
  EXPECT_EQ(gen.Gen->GetIdentity(false), u"LASTAUTOINC(STATEMENT)");
  EXPECT_EQ(gen.Gen->GetSingleRowTable(), u"SYSTEM.IOTA");
}

// A parameter of a call: name and type.
struct TProcParam {
  const char16_t* Name;
  TParamType Type;
};

// Input, unknown and input-output parameters are passed as arguments in list order; output and
// result ones are left out. A result parameter turns the call into a SELECT of the function from
// SYSTEM.IOTA. A cursor call wraps EXECUTE PROCEDURE in SELECT A.*, which takes both a request for
// a cursor and an output parameter, unless the kind was already settled.
TEST(ADSCommandGenerator, StoredProcCalls) {
  using enum TParamType;
  struct TCase {
    const char* Name;
    std::vector<TProcParam> Params;
    // Before is the kind already on the generator and Usage is the one asked for in the call.
    // Usage counts only while Before is the open skStoredProc: with skStoredProcWithCrs set
    // before, a request for skStoredProcNoCrs still gives the cursor form.
    TQXPhysCommandKind Before, Usage;
    const char16_t* Expected;
    // The call always settles the kind, so each row ends with or without a cursor and none keeps
    // skStoredProc.
    TQXPhysCommandKind After;
  } cases[] = {
      {"inputs",
       {{u"A", ptInput}, {u"B", ptUnknown}, {u"C", ptInputOutput}},
       skStoredProc,
       skStoredProc,
       u"EXECUTE PROCEDURE \"P\"(:A, :B, :C)",
       skStoredProcNoCrs},
      {"a cursor asked for, with an output",
       {{u"A", ptInput}, {u"O", ptOutput}},
       skStoredProc,
       skStoredProcWithCrs,
       u"SELECT A.* FROM (EXECUTE PROCEDURE \"P\"(:A)) A",
       skStoredProcWithCrs},
      {"a cursor asked for, without an output",
       {{u"A", ptInput}},
       skStoredProc,
       skStoredProcWithCrs,
       u"EXECUTE PROCEDURE \"P\"(:A)",
       skStoredProcNoCrs},
      {"an output, no cursor asked for",
       {{u"O", ptOutput}},
       skStoredProc,
       skStoredProcNoCrs,
       u"EXECUTE PROCEDURE \"P\"()",
       skStoredProcNoCrs},
      {"the kind chosen before",
       {{u"O", ptOutput}},
       skStoredProcWithCrs,
       skStoredProcNoCrs,
       u"SELECT A.* FROM (EXECUTE PROCEDURE \"P\"()) A",
       skStoredProcWithCrs},
      {"a function",
       {{u"R", ptResult}, {u"A", ptInput}, {u"B", ptInput}},
       skStoredProc,
       skStoredProc,
       u"SELECT \"P\"(:A, :B) FROM SYSTEM.IOTA",
       skStoredProcNoCrs},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TADSGen gen(Dialect());
    TQXParams params;
    for (const TProcParam& p : c.Params) params.Add(p.Name, TFieldType::ftInteger, -1, p.Type);
    gen.Gen->SetParams(&params);
    gen.Gen->SetKind(c.Before);
    EXPECT_EQ(gen.Gen->GenerateStoredProcCall(String(), String(), String(), u"p", c.Usage), c.Expected);
    EXPECT_EQ(gen.Gen->GetCommandKind(), c.After);
  }
  // The name is encoded from its parts, normalised and quoted; one no quoting holds is refused.
  TADSGen gen(Dialect());
  TQXParams params;
  gen.Gen->SetParams(&params);
  // Case is treated by part: the catalog stays Shop because it is case-sensitive, while my proc is
  // normalised to MY PROC before it is quoted.
  EXPECT_EQ(gen.Gen->GenerateStoredProcCall(u"Shop", String(), String(), u"my proc", skStoredProc),
            u"EXECUTE PROCEDURE \"Shop\".\"MY PROC\"()");
  // This name contains both a double quote and a closing bracket, so neither quote pair can
  // enclose it and the call must fail with 331.
  EXPECT_EQ(gen([](auto& G) { return G.GenerateStoredProcCall(String(), String(), String(), u"p\"q]", skStoredProc); }),
            u"error 331");
}

TEST(ADSCommandGenerator, RowWindow) {
  const String plain = u"SELECT a FROM t ORDER BY a", lower = u"select a from t";
  // TOP has to come before DISTINCT. The expected text keeps two blanks after DISTINCT, and the
  // comparison is exact, so the spacing counts.
  const String distinct = u"SELECT DISTINCT a FROM t";
  // A set operation is wrapped as a derived table so that the limit covers the whole result and
  // not just its first SELECT. Its ORDER BY moves outside the wrapper; the blank that stood before
  // it stays inside, hence two blanks before the closing bracket.
  const String unionAll = u"SELECT a FROM t UNION SELECT a FROM u", unionOrdered = unionAll + u" ORDER BY 1";
  // No TOP is put into a command that starts with WITH. It comes back unchanged, except from 10.0
  // with rows to skip, where returning it would lose the skip and 303 is expected instead.
  const String with = u"WITH c AS (SELECT a FROM t) SELECT a FROM c";
  struct TCase {
    const char* Name;
    int64_t Version;
    String SQL;
    // 2147483647 rows means no limit. Below 10.0 the sum counts: 4 + 2147483643 reaches that
    // value, so the text stays as it was. Both fields are int, yet 2147483647 + 2147483647 must
    // give 4294967294, so the generator has to add in a wider type.
    int Skip, Rows;
    String Expected;
  } cases[] = {
      // Below 10.0 the command skips: TOP counts the skipped rows too.
      {"plain", C91, plain, 5, 10, u"SELECT TOP 15 a FROM t ORDER BY a"},
      {"lower-case select", C91, lower, 0, 3, u"SELECT TOP 3 a from t"},
      {"DISTINCT", C91, distinct, 0, 3, u"SELECT TOP 3 DISTINCT  a FROM t"},
      {"set operation", C91, unionAll, 1, 2, u"SELECT TOP 3 * FROM ( " + unionAll + u" ) A"},
      {"ordered set operation", C91, unionOrdered, 1, 2, u"SELECT TOP 3 * FROM ( " + unionAll + u"  ) A ORDER BY 1"},
      {"WITH", C91, with, 0, 3, with},
      {"skipped WITH", C91, with, 2, 3, with},
      {"no row limit", C91, plain, 0, 2147483647, plain},
      {"skip without a row limit", C91, plain, 4, 2147483643, plain},
      {"the sum does not wrap", C91, plain, 2147483647, 2147483647, u"SELECT TOP 4294967294 a FROM t ORDER BY a"},
      // From 10.0 the server skips: TOP rows START AT the first row wanted.
      {"plain from 10.0", C100, plain, 5, 10, u"SELECT TOP 10 START AT 6 a FROM t ORDER BY a"},
      {"no skip from 10.0", C110, plain, 0, 10, u"SELECT TOP 10 START AT 1 a FROM t ORDER BY a"},
      {"lower-case select from 10.0", C100, lower, 1, 3, u"SELECT TOP 3 START AT 2 a from t"},
      {"DISTINCT from 10.0", C100, distinct, 1, 3, u"SELECT TOP 3 START AT 2 DISTINCT  a FROM t"},
      {"set operation from 10.0", C100, unionAll, 1, 2, u"SELECT TOP 2 START AT 2 * FROM ( " + unionAll + u" ) A"},
      {"ordered set operation from 10.0", C100, unionOrdered, 1, 2,
       u"SELECT TOP 2 START AT 2 * FROM ( " + unionAll + u"  ) A ORDER BY 1"},
      {"no row limit from 10.0", C100, plain, 0, 2147483647, plain},
      // The server is told to skip: without a row limit the window still does.
      {"skip without a row limit from 10.0", C100, plain, 4, 2147483643,
       u"SELECT TOP 2147483643 START AT 5 a FROM t ORDER BY a"},
      {"WITH from 10.0", C100, with, 0, 3, with},
      {"skipped WITH from 10.0", C100, with, 2, 3, u"error 303"},
      {"the start does not wrap", C100, plain, 2147483647, 0, u"SELECT TOP 0 START AT 2147483648 a FROM t ORDER BY a"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TADSGen gen(Dialect(c.Version));
    // The search result is zero-based and the generator's position is one-based: in the plain
    // query ORDER BY is found at 16 and passed as 17. Not found becomes 0.
    const size_t order = c.SQL.find(u"ORDER BY");
    gen.Gen->SetOrderByPos(order == String::npos ? 0 : static_cast<int>(order) + 1);
    EXPECT_EQ(gen([&](auto& G) { return G.GetLimitSelect(c.SQL, c.Skip, c.Rows); }), c.Expected);
  }
  // Through the command's entry: no rows asked for means no limit.
  TADSGen gen(Dialect());
  // A row count of -1 is turned into what remains below the no-limit value after the skip:
  // 2147483647 - 3 = 2147483644, starting at row 4.
  EXPECT_EQ(gen.Gen->GenerateLimitSelect(u"SELECT a FROM t", 3, -1, false),
            u"SELECT TOP 2147483644 START AT 4 a FROM t");
  // With goBeautify the blanks just inside the wrapper's brackets become line breaks; the rest of
  // the statement is the same.
  gen.Gen->SetGenOptions({TQXPhysCommandGeneratorOption::goBeautify});
  EXPECT_EQ(gen.Gen->GetLimitSelect(unionAll, 0, 2), u"SELECT TOP 2 START AT 1 * FROM (\r\n" + unionAll + u"\r\n) A");
}

using TPosting = TDialectPosting<TQXPhysADSCommandGenerator>;

// A refreshed update carries a second statement that reads the row back, so its kind becomes
// skSelect, while the plain one stays skUpdate. Unlocking needs no command: the text is empty and
// the kind remains skUnknown.
TEST(ADSCommandGenerator, PostingAndLocks) {
  struct TCase {
    const char* Name;
    std::function<String(TPosting&)> Generate;
    const char16_t* Expected;
    TQXPhysCommandKind Kind;
  } cases[] = {
      {"update with its row refreshed in the batch",
       [](TPosting& T) {
         T.Update()->SetRefreshMode(TQXRefreshMode::rmAll);
         // Columns are counted from 0 in the order ID, NAME, QTY, so 2 is QTY, and only the edited
         // column appears in SET.
         T.Edit(2, Variant(7));
         return T.Gen.Gen->GenerateUpdate();
       },
       u"UPDATE ORDERS SET QTY = ? WHERE ID = ?; SELECT ID, NAME, QTY FROM ORDERS WHERE ID = ?", skSelect},
      {"update without a refresh",
       [](TPosting& T) {
         T.Edit(2, Variant(7));
         return T.Gen.Gen->GenerateUpdate();
       },
       u"UPDATE ORDERS SET QTY = ? WHERE ID = ?", skUpdate},
      // No locking read: a pessimistic lock re-reads the row by every value it was read with.
      {"pessimistic lock",
       [](TPosting& T) {
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         T.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
         return T.Gen.Gen->GenerateLock();
       },
       u"SELECT A.ID, A.NAME, A.QTY FROM ORDERS A WHERE A.ID = ? AND A.NAME = ? AND A.QTY = ?", skSelect},
      {"unlock", [](TPosting& T) { return T.Gen.Gen->GenerateUnLock(); }, u"", skUnknown},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The rows change the update options and the edited values, so a shared harness would carry
    // one row's settings into the next.
    TPosting t(Dialect());
    EXPECT_EQ(t.Gen([&](auto&) { return c.Generate(t); }), c.Expected);
    EXPECT_EQ(t.Gen.Gen->GetCommandKind(), c.Kind);
  }
}

}  // namespace
