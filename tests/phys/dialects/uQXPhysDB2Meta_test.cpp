/*
 * Checks the SQL text that the Db2 dialect and its command generator produce, mostly through
 * tables of inputs and expected results. The dialect tests build a probe with no owner and either
 * question it directly or send escape sequences through the preprocessor. The generator tests pass
 * a factory to a fake driver, and the generator under test works over the resulting connection.
 * Errors come back as the word error and a code, so rejected inputs share tables with accepted
 * ones. Table cases for the generator each get a new fixture, which keeps command kind, options
 * and row changes from leaking between them.
 */
#include "uQXPhysDB2Meta.h"

#include <gtest/gtest.h>

#include "uQXPhysDialect_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

// Both numeric constructor arguments of the dialect get this one value, here and in the generator
// tests, so the two groups check the same configuration.
constexpr int64_t C970 = 907000000;

using TDb2Probe = TExposedDialect<TQXPhysDb2Metadata>;

// The probe has no owner, and Initialize runs before a test sees it. An empty keyword list, the
// default, leaves the base's keywords in force.
IPtr<TDb2Probe> NewMeta(const String& AKeywords = String()) {
  IPtr<TDb2Probe> result(new TDb2Probe(nullptr, C970, C970, AKeywords));
  result->Initialize();
  return result;
}

// The temporary probe lives until the return expression ends, so the interface pointer is built
// while the object still exists.
TDialectRender Render() { return TDialectRender(IPtr<IQXPhysConnectionMetadata>(NewMeta().Get())); }

// ---------------------------------------------------------------------------------------------
// Construction, capabilities and names

TEST(Db2Metadata, KeywordsCapabilitiesAndNames) {
  // The driver's keyword list replaces the base's; an empty one keeps it.
  EXPECT_TRUE(NewMeta(u"FENCED,dba")->IsKeyword(u"fenced"));
  // The list holds this word in lower case and the question is in upper case; with the line above,
  // that shows case is ignored in both directions.
  EXPECT_TRUE(NewMeta(u"FENCED,dba")->IsKeyword(u"DBA"));
  EXPECT_FALSE(NewMeta(u"FENCED,dba")->IsKeyword(u"SELECT"));
  EXPECT_TRUE(NewMeta()->IsKeyword(u"SELECT"));

  IPtr<TDb2Probe> meta = NewMeta();
  EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkDB2);
  EXPECT_EQ(meta->GetParamNameMaxLength(), 128);
  EXPECT_EQ(meta->GetArrayExecMode(), TQXPhysArrayExecMode::aeCollectAllErrors);
  EXPECT_EQ(meta->GetDefValuesSupported(), TQXPhysDefaultValues::dvDef);
  EXPECT_EQ(meta->GetLimitOptions(), TQXPhysLimitOptions{TQXPhysLimitOption::loRows});
  EXPECT_TRUE(meta->GetTxSavepoints() && meta->GetAsyncAbortSupported() && meta->GetInlineRefresh());
  // One true answer among these fails the check without naming the culprit, so split the condition
  // when tracking down a failure.
  EXPECT_FALSE(meta->GetSelectWithoutFrom() || meta->GetTruncateSupported() || meta->GetEventSupported() ||
               meta->GetIsUnicode());
  // The extra parentheses keep the preprocessor from taking the commas in the braced list as
  // separators between macro arguments.
  EXPECT_EQ(meta->GetNameParts(), (TQXPhysNameParts{npSchema, npBaseObject, npObject}));
  EXPECT_TRUE(meta->GetNameCaseSensParts().Empty() && meta->GetNameDefLowCaseParts().Empty());
  // Plain names fold to upper case; quoted ones keep their case.
  const TTextCase cases[] = {
      {u"ORDERS", u"ORDERS"},
      {u"Orders", u"\"Orders\""},
      {u"my col", u"\"my col\""},
  };
  // ORDERS already equals its folded form and stays bare. Orders would fold to another name and
  // the blank in my col would end the name, so both need quotes.
  for (const TTextCase& c : cases)
    EXPECT_EQ(meta->QuoteNameIfReq(c.Input, npObject), c.Expected) << Utf8Encode(c.Input);
  EXPECT_EQ(meta->NormObjName(u"orders", npObject), u"ORDERS");
  // Removing the outer quotes also turns a doubled quote inside the name back into a single one.
  EXPECT_EQ(meta->UnQuoteObjName(u"\"or\"\"ders\""), u"or\"ders");
}

// ---------------------------------------------------------------------------------------------
// Escapes

TEST(Db2Metadata, EscapeKindsWithAndWithoutATime) {
  TDialectRender render = Render();
  // A date alone in a dt escape gains midnight as its time, while one that already has a time is
  // left as it is. In the quote cases a doubled quote has to stay doubled: written singly, the
  // value 10') OR ('1 would close the TIME call early and turn the rest into SQL.
  const TTextCase cases[] = {
      {u"{l True}", u"1"},
      {u"{l 0}", u"0"},
      {u"{e 1.5E3}", u"1.5E3"},
      {u"{d '2012-01-31'}", u"DATE('2012-01-31')"},
      {u"{dt '2012-01-31'}", u"TIMESTAMP('2012-01-31 00:00:00')"},
      {u"{dt '2012-01-31 10:00:00'}", u"TIMESTAMP('2012-01-31 10:00:00')"},
      {u"{t '10:11:12'}", u"TIME('10:11:12')"},
      // Quotes in values stay inside the literal, the time's too.
      {u"{t '10'') OR (''1'}", u"TIME('10'') OR (''1')"},
      {u"{d '2012'''}", u"DATE('2012''')"},
      {u"{dt '2012'' --'}", u"TIMESTAMP('2012'' -- 00:00:00')"},
      {u"{s 'O''Brien'}", u"'O''Brien'"},
      {u"{escape '!' a LIKE 'a!_b'}", u"a LIKE 'a!_b' ESCAPE '!'"},
      {u"{id 'my table'}", u"\"my table\""},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

TEST(Db2Metadata, EscapeFunctionTexts) {
  TDialectRender render = Render();
  // Some rows change more than the name: ROUND and TRUNCATE get 0 as a missing second argument,
  // and POSITION swaps its arguments because POSSTR takes the searched string first. The rejected
  // EXTRACT units include IF and CURDATE, which are valid function names elsewhere in this table,
  // so being a known function is not enough to be a unit.
  const TTextCase cases[] = {
      {u"{fn ROUND(a)}", u"ROUND(a, 0)"},
      {u"{fn ROUND(a,2)}", u"ROUND(a, 2)"},
      // TRUNCATE keeps its digits.
      {u"{fn TRUNCATE(a)}", u"TRUNCATE(a, 0)"},
      {u"{fn TRUNCATE(a,2)}", u"TRUNCATE(a, 2)"},
      {u"{fn DECODE(x,1,'a',2,'b','c')}", u"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END"},
      {u"{fn BIT_LENGTH(a)}", u"(LENGTH(a) * 8)"},
      {u"{fn CHAR(65)}", u"CHR(65)"},
      {u"{fn CHAR_LENGTH(a)}", u"LENGTH(a)"},
      {u"{fn OCTET_LENGTH(a)}", u"LENGTH(a)"},
      {u"{fn POSITION('b',s)}", u"POSSTR(s, 'b')"},
      {u"{fn SUBSTRING(s,1,2)}", u"SUBSTR(s, 1, 2)"},
      {u"{fn PI()}", u"3.141592653589"},
      {u"{fn RANDOM()}", u"RAND()"},
      {u"{fn CURDATE()}", u"CURRENT_DATE"},
      {u"{fn CURTIME()}", u"CURRENT_TIME"},
      {u"{fn NOW()}", u"CURRENT_TIMESTAMP"},
      {u"{fn DAYOFMONTH(d)}", u"DAY(d)"},
      {u"{fn DAYOFWEEK(d)}", u"DAYOFWEEK(d)"},
      {u"{fn CATALOG()}", u"''"},
      {u"{fn SCHEMA()}", u"CURRENT_SCHEMA"},
      {u"{fn IFNULL(a,0)}", u"CASE WHEN a IS NULL THEN 0 ELSE a END"},
      {u"{fn IF(a > 1,'x','y')}", u"CASE WHEN a > 1 THEN 'x' ELSE 'y' END"},
      {u"{fn LOCATE('b',s)}", u"LOCATE('b', s)"},
      {u"{fn ABS(a)}", u"ABS(a)"},
      {u"{fn MOD(a,2)}", u"MOD(a, 2)"},
      // EXTRACT renders the unit's own function; DAY is the day of the month. Only date parts.
      {u"{fn EXTRACT(YEAR,d)}", u"YEAR(d)"},
      {u"{fn EXTRACT('day',d)}", u"DAY(d)"},
      {u"{fn EXTRACT(quarter,d)}", u"QUARTER(d)"},
      {u"{fn EXTRACT(FORTNIGHT,d)}", u"error 327"},
      {u"{fn EXTRACT(IF,d)}", u"error 327"},
      {u"{fn EXTRACT(CURDATE,d)}", u"error 327"},
      {u"{fn EXTRACT(EXTRACT,d)}", u"error 327"},
      {u"{fn NOSUCH(a)}", u"error 327"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
  IPtr<TDb2Probe> meta = NewMeta();
  // Called directly, the rendering must reject these ids itself, with the same code the
  // preprocessor route gives for an unknown function.
  EXPECT_EQ(meta->Function(efLIMIT, u"LIMIT", {u"1"}), u"error 327");
  EXPECT_EQ(meta->Function(efNONE, u"NONE", {}), u"error 327");
}

TEST(Db2Metadata, EveryTimestampUnit) {
  TDialectRender render = Render();
  // Units appear in upper case, lower case and quotes, and each spelling must be recognised.
  // Quarter and week are added as multiples of months and days.
  struct TCase {
    const char16_t* Unit;
    const char16_t* Added;  // TIMESTAMPADD(unit, n - 1, ts)
    const char16_t* Code;   // TIMESTAMPDIFF's duration code
  } cases[] = {
      {u"YEAR", u"((ts) + (n - 1) YEAR)", u"256"},
      {u"'quarter'", u"((ts) + (((n - 1) * 3)) MONTH)", u"128"},
      {u"MONTH", u"((ts) + (n - 1) MONTH)", u"64"},
      {u"week", u"((ts) + (((n - 1) * 7)) DAY)", u"32"},
      {u"DAY", u"((ts) + (n - 1) DAY)", u"16"},
      {u"HOUR", u"((ts) + (n - 1) HOUR)", u"8"},
      {u"MINUTE", u"((ts) + (n - 1) MINUTE)", u"4"},
      {u"SECOND", u"((ts) + (n - 1) SECOND)", u"2"},
      {u"FRAC_SECOND", u"((ts) + (n - 1) MICROSECOND)", u"1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Unit));
    // The count is an expression on purpose, to prove it is parenthesised before scaling. With n =
    // 5, a quarter must add (5 - 1) * 3 = 12 months; without the parentheses it would be 5 - 1 * 3
    // = 2.
    EXPECT_EQ(render(u"{fn TIMESTAMPADD(" + String(c.Unit) + u",n - 1,ts)}"), c.Added);
    // The operands are reversed in the subtraction: the first is taken from the second, so the
    // result is positive when b is the later time.
    EXPECT_EQ(render(u"{fn TIMESTAMPDIFF(" + String(c.Unit) + u",a,b)}"),
              u"TIMESTAMPDIFF(" + String(c.Code) + u", CHAR((b) - (a)))");
  }
  // A plain number gets the same parentheses as an expression, and 2 quarters become 6 months.
  EXPECT_EQ(render(u"{fn TIMESTAMPADD(quarter,2,ts)}"), u"((ts) + (((2) * 3)) MONTH)");
  EXPECT_EQ(render(u"{fn TIMESTAMPDIFF('century',a,b)}"), u"error 327");
}

TEST(Db2Metadata, TheConvertMap) {
  TDialectRender render = Render();
  // The target type becomes a conversion function, and several types share one: the three binary
  // types give BLOB. Case and quotes around the type do not matter, but a type with a length, such
  // as VARCHAR(10), is rejected.
  const TTextCase cases[] = {
      {u"LONGVARCHAR", u"LONG_VARCHAR(x)"}, {u"WLONGVARCHAR", u"LONG_VARCHAR(x)"}, {u"WCHAR", u"CHAR(x)"},
      {u"WVARCHAR", u"VARCHAR(x)"},         {u"datetime", u"TIMESTAMP(x)"},        {u"NUMERIC", u"DECIMAL(x)"},
      {u"TINYINT", u"SMALLINT(x)"},         {u"VARBINARY", u"BLOB(x)"},            {u"BINARY", u"BLOB(x)"},
      {u"LONGVARBINARY", u"BLOB(x)"},       {u"BIGINT", u"BIGINT(x)"},             {u"CHAR", u"CHAR(x)"},
      {u"INTEGER", u"INTEGER(x)"},          {u"REAL", u"REAL(x)"},                 {u"SMALLINT", u"SMALLINT(x)"},
      {u"DATE", u"DATE(x)"},                {u"TIME", u"TIME(x)"},                 {u"TIMESTAMP", u"TIMESTAMP(x)"},
      {u"VARCHAR", u"VARCHAR(x)"},          {u"DECIMAL", u"DECIMAL(x)"},           {u"DOUBLE", u"DOUBLE(x)"},
      {u"FLOAT", u"FLOAT(x)"},              {u"'numeric'", u"DECIMAL(x)"},         {u"GUID", u"error 327"},
      {u"BIT", u"error 327"},               {u"VARCHAR(10)", u"error 327"},
  };
  // Unlike in the other escape tables, Input is just the type name; the escape around it is added
  // here.
  for (const TTextCase& c : cases)
    EXPECT_EQ(render(u"{fn CONVERT(x," + c.Input + u")}"), c.Expected) << Utf8Encode(c.Input);
}

TEST(Db2Metadata, CommandKinds) {
  IPtr<TDb2Probe> meta = NewMeta();
  // SET alone and SET CURRENT stay unresolved, because the next word decides: SCHEMA gives
  // skSetSchema, while DEGREE gives plain skSet. Words must be in upper case, as KindOfWords
  // expects.
  struct TWords {
    const char16_t* Words;
    TQXPhysCommandKind Kind;
  } words[] = {
      {u"CALL,P", skExecute},
      {u"SET", skNotResolved},
      {u"SET,CURRENT", skNotResolved},
      {u"SET,SCHEMA", skSetSchema},
      {u"SET,CURRENT,SCHEMA", skSetSchema},
      {u"SET,CURRENT,DEGREE", skSet},
      {u"SET,ISOLATION", skSet},
      {u"SELECT", skSelect},
      {u"UPDATE,T", skUpdate},
  };
  for (const TWords& w : words) EXPECT_EQ(KindOfWords(*meta, w.Words), w.Kind) << Utf8Encode(w.Words);
}

// ---------------------------------------------------------------------------------------------
// Command generator

TDialectGen<TQXPhysDb2CommandGenerator>::TMakeDialect Dialect() {
  // Unlike NewMeta, this passes on the owner it is given and does not call Initialize itself.
  return [](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* {
    return new TQXPhysDb2Metadata(AOwner, C970, C970, String());
  };
}

using TDb2Gen = TDialectGen<TQXPhysDb2CommandGenerator>;

TEST(Db2CommandGenerator, IdentitySavepointsCallAndPing) {
  using TIntfFunc = std::function<String(IQXPhysCommandGenerator&)>;
  struct TCase {
    const char* Name;
    TIntfFunc Generate;
    const char16_t* Expected;
    TQXPhysCommandKind Kind;
  } cases[] = {
      {"savepoint", [](auto& G) { return G.GenerateSavepoint(u"sp1"); }, u"SAVEPOINT sp1 ON ROLLBACK RETAIN CURSORS",
       skOther},
      {"rollback to", [](auto& G) { return G.GenerateRollbackToSavepoint(u"sp1"); }, u"ROLLBACK TO SAVEPOINT sp1",
       skOther},
      {"a level's commit", [](auto& G) { return G.GenerateCommitSavepoint(u"sp1"); }, u"RELEASE SAVEPOINT sp1",
       skOther},
      {"call", [](auto& G) { return G.GenerateCall(u"p"); }, u"CALL p", skExecute},
      {"ping", [](auto& G) { return G.GeneratePing(); }, u"SELECT 1 FROM SYSIBM.SYSDUMMY1", skSelect},
      {"the last identity read", [](auto& G) { return G.GenerateReadGenerator(u"", u"ID", false, true); },
       u"SELECT IDENTITY_VAL_LOCAL() AS ID FROM SYSIBM.SYSDUMMY1", skSelect},
      {"the identity as an expression", [](auto& G) { return G.GenerateReadGenerator(u"", u"ID", false, false); },
       u"IDENTITY_VAL_LOCAL() AS ID", skSelect},
      {"a named generator", [](auto& G) { return G.GenerateReadGenerator(u"seq", u"ID", false, true); }, u"error 303",
       skSelect},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDb2Gen gen(Dialect());
    // The case functions take the interface, so the generator is reached through it and not
    // through its concrete class.
    IQXPhysCommandGenerator& g = *gen.Gen;
    EXPECT_EQ(gen([&](auto&) { return c.Generate(g); }), c.Expected);
    // The kind is checked after a failure too: the named generator case ends in error 303 but must
    // already report skSelect.
    EXPECT_EQ(g.GetCommandKind(), c.Kind);
  }
  TDb2Gen gen(Dialect());
  EXPECT_EQ(gen.Gen->GetIdentity(true), u"IDENTITY_VAL_LOCAL()");
  EXPECT_EQ(gen.Gen->GetSingleRowTable(), u"SYSIBM.SYSDUMMY1");
  // Asking for the table list gives an empty text here, not an error.
  EXPECT_EQ(gen.Gen->GenerateSelectMetaInfo(TQXPhysMetaInfoKind::mkTables, u"", u"", u"", u"", u"%", {}, {}, 0), u"");
}

TEST(Db2CommandGenerator, RowLimitCountsTheSkippedRows) {
  const String plain = u"SELECT a FROM t";
  // The clause has no way to skip, so it must cover the skipped rows as well: skip 10 and rows 5
  // fetch 15, and the first 10 still arrive. A sum of exactly 2147483647 means no limit and adds
  // no clause, which is why 10 is paired with 2147483637.
  struct TCase {
    const char* Name;
    int Skip, Rows;
    String Expected;
  } cases[] = {
      {"skip and rows", 10, 5, plain + u" FETCH FIRST 15 ROWS ONLY"},
      {"rows", 0, 5, plain + u" FETCH FIRST 5 ROWS ONLY"},
      {"nothing asked", 0, 2147483647, plain},
      {"skip without a row limit", 10, 2147483637, plain},
      // Summed wide: no wrap into a negative count.
      {"the sum does not wrap", 2147483647, 2147483647, plain + u" FETCH FIRST 4294967294 ROWS ONLY"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDb2Gen gen(Dialect());
    EXPECT_EQ(gen.Gen->GetLimitSelect(plain, c.Skip, c.Rows), c.Expected);
  }
  TDb2Gen gen(Dialect());
  // The fixture starts generators with no options, which gives a blank before the clause;
  // goBeautify makes it a line break. The count is again the sum, 1 + 2 = 3.
  gen.Gen->SetGenOptions({TQXPhysCommandGeneratorOption::goBeautify});
  EXPECT_EQ(gen.Gen->GetLimitSelect(plain, 1, 2), plain + u"\r\nFETCH FIRST 3 ROWS ONLY");
}

using TPosting = TDialectPosting<TQXPhysDb2CommandGenerator>;

TEST(Db2CommandGenerator, PostingWithTheFinalTableRefreshAndLocks) {
  // Wrapping a statement in FINAL TABLE also changes its kind to skSelect, since it now returns
  // rows; without a refresh an update stays skUpdate.
  struct TCase {
    const char* Name;
    bool Identity;
    std::function<String(TPosting&)> Generate;
    const char16_t* Expected;
    TQXPhysCommandKind Kind;
  } cases[] = {
      // The new row read back as the insert left it: a SELECT.
      {"insert refreshing every column", true,
       [](TPosting& T) {
         // The mode must be set before generating, because it decides whether the statement is
         // wrapped. ID is an identity column in this case, yet it stays in the insert list with
         // the value NewOrder gives it.
         T.Update()->SetRefreshMode(TQXRefreshMode::rmAll);
         T.NewOrder();
         return T.Gen.Gen->GenerateInsert();
       },
       u"SELECT ID, NAME, QTY FROM FINAL TABLE (INSERT INTO ORDERS (ID, NAME, QTY) VALUES (?, ?, ?))", skSelect},
      {"update refreshing every column", false,
       [](TPosting& T) {
         T.Update()->SetRefreshMode(TQXRefreshMode::rmAll);
         // Column 2 is QTY, the one changed column, so SET names nothing else.
         T.Edit(2, Variant(7));
         return T.Gen.Gen->GenerateUpdate();
       },
       u"SELECT ID, NAME, QTY FROM FINAL TABLE (UPDATE ORDERS SET QTY = ? WHERE ID = ?)", skSelect},
      {"update without a refresh", false,
       [](TPosting& T) {
         T.Edit(2, Variant(7));
         return T.Gen.Gen->GenerateUpdate();
       },
       u"UPDATE ORDERS SET QTY = ? WHERE ID = ?", skUpdate},
      // Nothing to read back: the statement as it is, its kind untouched.
      {"the refresh of no column", false,
       [](TPosting& T) { return T.Gen.Gen->GetDB2Returning(u"DELETE FROM ORDERS", TQXActionRequest::arUpdate); },
       u"DELETE FROM ORDERS", skUnknown},
      {"lock", false,
       [](TPosting& T) {
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         // The fixture clears the fill options, so foData has to be set again for the lock cases.
         T.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
         return T.Gen.Gen->GenerateLock();
       },
       u"SELECT A.ID, A.NAME, A.QTY FROM ORDERS A WHERE A.ID = ? FOR UPDATE", skSelectForLock},
      {"lock without a key", false,
       [](TPosting& T) {
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         T.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
         // Replacing the options drops coInWhere and coInKey from the three columns, leaving
         // nothing to build a WHERE from. The lock must then fail with 329 rather than select the
         // whole table.
         for (int i = 0; i < 3; ++i) T.Orders->GetColumns()->GetItemsI(i)->SetOptions({TQXDataOption::coInUpdate});
         return T.Gen.Gen->GenerateLock();
       },
       u"error 329", skSelectForLock},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The cases change update options, column options and rows, so each needs its own table and
    // connection.
    TPosting t(Dialect(), c.Identity);
    EXPECT_EQ(t.Gen([&](auto&) { return c.Generate(t); }), c.Expected);
    // As with the savepoint and identity table, the kind must be set even when generating fails:
    // the lock without a key still reports skSelectForLock.
    EXPECT_EQ(t.Gen.Gen->GetCommandKind(), c.Kind);
  }
}

}  // namespace
