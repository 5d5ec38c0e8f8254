/*
 * Checks the Access dialect by comparing the SQL text it produces, and the properties it reports,
 * with fixed expected values. The metadata tests question a probe directly or run whole statements
 * with escapes through a renderer built on it, while the generator test hands the fixture a
 * factory for the dialect. Refusals are compared as texts such as error 327, so they can share a
 * table with ordinary results. Each test builds its own objects, so no state passes between tests.
 */
#include "uQXPhysMSAccMeta.h"

#include <gtest/gtest.h>

#include "uQXPhysDialect_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysNamePart;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;

using TMSAccProbe = TExposedDialect<TQXPhysMSAccMetadata>;

IPtr<TMSAccProbe> NewMeta(const String& AKeywords = String()) {
  IPtr<TMSAccProbe> result(new TMSAccProbe(nullptr, 0, 0, AKeywords));
  result->Initialize();
  return result;
}

// The temporary that NewMeta returns lives until the end of the full expression, so the object
// still exists when the interface pointer is made from Get.
TDialectRender Render() { return TDialectRender(IPtr<IQXPhysConnectionMetadata>(NewMeta().Get())); }

// ---------------------------------------------------------------------------------------------
// Construction, capabilities and names

TEST(MSAccMetadata, KeywordsAndCapabilities) {
  // PASSWORD and SELECT each appear with and without a list because the list acts on them in
  // opposite ways: PASSWORD becomes a keyword although the list doesn't name it, and SELECT stops
  // being one. The lower-case currency shows that the lookup ignores case.
  struct TCase {
    const char16_t* List;
    const char16_t* Word;
    bool Keyword;
  } cases[] = {
      {u"", u"SELECT", true},  // no list: the base's words
      {u"", u"PASSWORD", false},
      {u"COUNTER,CURRENCY", u"currency", true},
      {u"COUNTER,CURRENCY", u"PASSWORD", true},  // added to the driver's
      {u"COUNTER,CURRENCY", u"SELECT", false},   // the list replaces the base's
  };
  for (const auto& c : cases)
    EXPECT_EQ(NewMeta(c.List)->IsKeyword(c.Word), c.Keyword) << Utf8Encode(c.List) << " " << Utf8Encode(c.Word);
  // Keyword status decides quoting here: the characters of Password need no brackets, but the
  // driver's list makes it reserved.
  EXPECT_EQ(NewMeta(u"COUNTER")->QuoteNameIfReq(u"Password", npObject), u"[Password]");

  IPtr<TMSAccProbe> meta = NewMeta();
  EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkMSAccess);
  EXPECT_EQ(meta->GetParamNameMaxLength(), 30);
  EXPECT_EQ(meta->GetDefValuesSupported(), TQXPhysDefaultValues::dvDefVals);
  EXPECT_EQ(meta->GetNameParts(), (TQXPhysNameParts{npBaseObject, npObject}));
  EXPECT_TRUE(meta->GetIsUnicode() && meta->GetIdentityInsertSupported() && meta->GetAsyncAbortSupported());
  EXPECT_FALSE(meta->GetIdentityInWhere() || meta->GetTruncateSupported() || meta->GetTxSavepoints() ||
               meta->GetEventSupported() || meta->GetInlineRefresh());
}

TEST(MSAccMetadata, ThreeQuoteLevelsAndNoCase) {
  IPtr<TMSAccProbe> meta = NewMeta();
  EXPECT_TRUE(meta->GetNameCaseSensParts().Empty() && meta->GetNameQuotedCaseSensParts().Empty() &&
              meta->GetNameDefLowCaseParts().Empty());
  // The name gets the first quote pair that its characters don't clash with. A space or a keyword
  // still fits in brackets, but a]b contains the closing bracket and so moves on to double quotes.
  const TTextCase cases[] = {
      {u"Orders", u"Orders"},
      {u"my col", u"[my col]"},
      {u"select", u"[select]"},
      {u"a]b", u"\"a]b\""},
      // Neither brackets nor double quotes can hold it: back quotes.
      {u"a]\"b", u"`a]\"b`"},
  };
  for (const TTextCase& c : cases)
    EXPECT_EQ(meta->QuoteNameIfReq(c.Input, npObject), c.Expected) << Utf8Encode(c.Input);
  EXPECT_EQ(Render()(u"SELECT * FROM {id 'a]\"b'}"), u"SELECT * FROM `a]\"b`");
  TQXPhysParsedName name;
  meta->DecodeObjName(u"[Order Lines]", name, nullptr, {TQXPhysDecodeOption::doUnquote});
  EXPECT_EQ(name.FObject, u"Order Lines");
}

// ---------------------------------------------------------------------------------------------
// Escapes

TEST(MSAccMetadata, EscapeKinds) {
  TDialectRender render = Render();
  // Dates and times keep their quoted text and get a conversion function around it. In the row
  // with OR, undoubling the quote would end the literal after 2020 and turn the rest into SQL.
  const TTextCase cases[] = {
      {u"{l True}", u"True"},
      {u"{e 1.5}", u"1.5"},
      {u"{d '2020-01-02'}", u"DATEVALUE('2020-01-02')"},
      {u"{t '10:11:12'}", u"TIMEVALUE('10:11:12')"},
      {u"{dt '2020-01-02 10:11:12'}", u"CDATE('2020-01-02 10:11:12')"},
      // Quotes in values stay inside the literal.
      {u"{d '2020'') OR (''1'}", u"DATEVALUE('2020'') OR (''1')"},
      {u"{s 'O''Brien'}", u"'O''Brien'"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

TEST(MSAccMetadata, LikePatternsPutEscapedCharactersInBrackets) {
  TDialectRender render = Render();
  // The output has no ESCAPE clause, so brackets have to mark an escaped character. In 'x!_%!%'
  // the pair !_ becomes [_], the bare % stays a wildcard and !% becomes [%]. A parameter offers no
  // pattern text to rewrite, so :p comes out as a plain marker.
  const TTextCase cases[] = {
      {u"a LIKE {escape '\\' 'a\\_b'}", u"a LIKE 'a[_]b'"},
      {u"a LIKE {escape '\\' '100\\%'}", u"a LIKE '100[%]'"},
      {u"a LIKE {escape '\\' 'a\\\\b'}", u"a LIKE 'a[\\]b'"},
      {u"a LIKE {escape '!' 'x!_%!%'}", u"a LIKE 'x[_]%[%]'"},
      // An escape character that ends the pattern stands for itself.
      {u"a LIKE {escape '\\' 'ab\\'}", u"a LIKE 'ab[\\]'"},
      // An escaped quote stays doubled inside its brackets: the literal still ends where it did.
      {u"a LIKE {escape '\\' 'it\\''s'}", u"a LIKE 'it['']s'"},
      {u"a LIKE {escape '!' 'it!'''}", u"a LIKE 'it['']'"},
      // Nothing outside the literal changes.
      {u"{escape '!' a!b LIKE 'a!_b'}", u"a!b LIKE 'a[_]b'"},
      {u"a LIKE {escape '!' :p}", u"a LIKE ?"},
      {u"a LIKE {escape '\\' 'plain%'}", u"a LIKE 'plain%'"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

TEST(MSAccMetadata, EscapeFunctionTexts) {
  TDialectRender render = Render();
  // INSERT is joined from three pieces. For start 2 and length 3, the first MID takes the 2 - 1 =
  // 1 character before the start, the new text follows, and the second MID resumes at 2 + 3 = 5;
  // LEN(s) is a large enough count for whatever remains. LOG is the natural logarithm in Access,
  // hence the division by LOG(10). POSITION swaps its arguments because INSTR takes the searched
  // text first.
  const TTextCase cases[] = {
      {u"{fn REPLACE(s,'a','b')}", u"REPLACE(s, 'a', 'b')"},
      {u"{fn BIT_LENGTH(a)}", u"(LEN(a) * 8)"},
      {u"{fn CHAR_LENGTH(a)}", u"LEN(a)"},
      {u"{fn LENGTH(a)}", u"LEN(a)"},
      {u"{fn OCTET_LENGTH(a)}", u"LEN(a)"},
      // One expression, whatever surrounds it; arguments beyond a name or number stay operands.
      {u"{fn INSERT(s,2,3,'x')}", u"(MID(s, 1, 2 - 1) & ('x') & MID(s, 2 + 3, LEN(s)))"},
      {u"{fn INSERT(s,n - 1,k * 2,a & b)}",
       u"(MID(s, 1, (n - 1) - 1) & (a & b) & MID(s, (n - 1) + (k * 2), LEN(s)))"},
      {u"{fn POSITION('b',s)}", u"INSTR(1, s, 'b')"},
      {u"{fn DEGREES(a)}", u"(180 * (a) / 3.141592653589)"},
      {u"{fn LOG10(a)}", u"(LOG(a) / LOG(10))"},
      {u"{fn PI()}", u"3.141592653589"},
      {u"{fn RADIANS(a)}", u"(3.141592653589 * (a) / 180)"},
      // FIX truncates toward zero; the digits are the ODBC driver's.
      {u"{fn TRUNCATE(a)}", u"FIX(a)"},
      {u"{fn TRUNCATE(a,2)}", u"{fn TRUNCATE(a, 2)}"},
      {u"{fn CATALOG()}", u"{fn DATABASE()}"},
      {u"{fn SCHEMA()}", u"{fn USER()}"},
      {u"{fn IFNULL(a,0)}", u"IIF(a IS NULL, 0, a)"},
      {u"{fn IF(a > 1,'x','y')}", u"IIF(a > 1, 'x', 'y')"},
      // What Access lacks goes on to the ODBC driver.
      {u"{fn LTRIM(x)}", u"{fn LTRIM(x)}"},
      {u"{fn NOW()}", u"{fn NOW()}"},
      {u"{fn SUBSTRING(s,1,2)}", u"{fn SUBSTRING(s, 1, 2)}"},
      {u"{fn NOSUCH(a)}", u"error 327"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
  IPtr<TMSAccProbe> meta = NewMeta();
  // Function is called directly with an enumerator and finished arguments; both calls must be
  // refused, not passed on to the driver.
  EXPECT_EQ(meta->Function(efLIMIT, u"LIMIT", {u"1"}), u"error 327");
  EXPECT_EQ(meta->Function(efNONE, u"NONE", {}), u"error 327");
}

TEST(MSAccMetadata, DecodeAsNestedIIF) {
  TDialectRender render = Render();
  // After x the arguments are used up in pairs of value and result, and one left over becomes the
  // default. Six arguments give two pairs and 'z'; five give two pairs and no default, so the
  // innermost IIF has just two operands.
  const TTextCase cases[] = {
      {u"{fn DECODE(x,1,'a',2,'b','z')}", u"IIF(x = 1, 'a', IIF(x = 2, 'b', 'z'))"},
      {u"{fn DECODE(x,1,'a',2,'b')}", u"IIF(x = 1, 'a', IIF(x = 2, 'b'))"},
      {u"{fn DECODE(x,1,'a')}", u"IIF(x = 1, 'a')"},
      {u"{fn DECODE(x,1,'a','z')}", u"IIF(x = 1, 'a', 'z')"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

TEST(MSAccMetadata, DateUnitsAndConvert) {
  TDialectRender render = Render();
  struct TUnit {
    const char16_t* Unit;
    const char16_t* Code;
  } units[] = {
      {u"YEAR", u"'yyyy'"}, {u"'quarter'", u"'Q'"}, {u"MONTH", u"'m'"},  {u"week", u"'ww'"},
      {u"DAY", u"'d'"},     {u"HOUR", u"'H'"},      {u"MINUTE", u"'N'"}, {u"SECOND", u"'S'"},
  };
  for (const TUnit& u : units) {
    SCOPED_TRACE(Utf8Encode(u.Unit));
    // The concatenations below need String, as two char16_t pointers cannot be added.
    const String unit = u.Unit, code = u.Code;
    EXPECT_EQ(render(u"{fn EXTRACT(" + unit + u",d)}"), u"DATEPART(" + code + u", d)");
    EXPECT_EQ(render(u"{fn TIMESTAMPADD(" + unit + u",2,d)}"), u"DATEADD(" + code + u", 2, d)");
    EXPECT_EQ(render(u"{fn TIMESTAMPDIFF(" + unit + u",a,b)}"), u"DATEDIFF(" + code + u", a, b)");
  }
  // IF is a valid escape function and is still refused as a unit, and the three date functions
  // must agree on that.
  for (const char16_t* unit : {u"FRAC_SECOND", u"DAYOFYEAR", u"IF"}) {
    SCOPED_TRACE(Utf8Encode(unit));
    EXPECT_EQ(render(u"{fn EXTRACT(" + String(unit) + u",d)}"), u"error 327");
    EXPECT_EQ(render(u"{fn TIMESTAMPADD(" + String(unit) + u",2,d)}"), u"error 327");
    EXPECT_EQ(render(u"{fn TIMESTAMPDIFF(" + String(unit) + u",a,b)}"), u"error 327");
  }
  // The type name matches whatever its case, quotes or surrounding spaces. CHAR is the name that
  // changes, to SQL_VARCHAR.
  const TTextCase converts[] = {
      {u"{fn CONVERT(x,'char')}", u"{fn CONVERT(x, SQL_VARCHAR)}"},
      {u"{fn CONVERT(x,CHAR)}", u"{fn CONVERT(x, SQL_VARCHAR)}"},
      {u"{fn CONVERT(x,integer)}", u"{fn CONVERT(x, SQL_INTEGER)}"},
      {u"{fn CONVERT(x, 'Double' )}", u"{fn CONVERT(x, SQL_DOUBLE)}"},
  };
  for (const TTextCase& c : converts) EXPECT_EQ(render(c.Input), c.Expected) << Utf8Encode(c.Input);
}

TEST(MSAccMetadata, CommandKinds) {
  IPtr<TMSAccProbe> meta = NewMeta();
  struct TWords {
    const char16_t* Words;
    TQXPhysCommandKind Kind;
  } words[] = {
      {u"BEGIN", skNotResolved},
      {u"BEGIN,TRANSACTION", skStartTransaction},
      {u"BEGIN,WORK", skOther},
      {u"SELECT", skSelect},
      {u"INSERT,INTO", skInsert},
  };
  for (const TWords& w : words) EXPECT_EQ(KindOfWords(*meta, w.Words), w.Kind) << Utf8Encode(w.Words);
}

// ---------------------------------------------------------------------------------------------
// Command generator

TDialectGen<TQXPhysMSAccCommandGenerator>::TMakeDialect Dialect() {
  // The generator fixture creates the dialect itself under an owner it supplies, so it gets a
  // factory instead of a finished object from NewMeta.
  return [](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* {
    return new TQXPhysMSAccMetadata(AOwner, 0, 0, String());
  };
}

TEST(MSAccCommandGenerator, IdentityPingAndWhatAccessLacks) {
  using TIntfFunc = std::function<String(IQXPhysCommandGenerator&)>;
  struct TCase {
    const char* Name;
    TIntfFunc Generate;
    const char16_t* Expected;
  } cases[] = {
      {"ping", [](auto& G) { return G.GeneratePing(); }, u"SELECT 1"},
      {"the last identity read", [](auto& G) { return G.GenerateReadGenerator(u"", u"ID", false, true); },
       u"SELECT @@IDENTITY AS ID"},
      {"a named generator", [](auto& G) { return G.GenerateReadGenerator(u"seq", u"ID", false, true); }, u"error 303"},
      {"savepoint", [](auto& G) { return G.GenerateSavepoint(u"sp1"); }, u"error 303"},
      {"call", [](auto& G) { return G.GenerateCall(u"p"); }, u"error 303"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new generator for each row keeps what one call leaves behind out of the next.
    TDialectGen<TQXPhysMSAccCommandGenerator> gen(Dialect());
    IQXPhysCommandGenerator& g = *gen.Gen;
    EXPECT_EQ(gen([&](auto&) { return c.Generate(g); }), c.Expected);
  }
  // Skipping 10 rows and returning 5 takes 10 + 5 = 15 rows from the server, hence the TOP 15
  // expected below.
  TDialectGen<TQXPhysMSAccCommandGenerator> gen(Dialect());
  EXPECT_EQ(gen.Gen->GetIdentity(false), u"@@IDENTITY");
  EXPECT_EQ(gen.Gen->GetIdentity(true), u"@@IDENTITY");
  // The row limit is the base's TOP.
  EXPECT_EQ(gen.Gen->GetLimitSelect(u"SELECT a FROM t", 10, 5), u"SELECT TOP 15 * FROM ( SELECT a FROM t ) A");
  EXPECT_EQ(gen.Gen->GenerateSelectMetaInfo(TQXPhysMetaInfoKind::mkTables, u"", u"", u"", u"", u"%", {}, {}, 0), u"");
}

}  // namespace
