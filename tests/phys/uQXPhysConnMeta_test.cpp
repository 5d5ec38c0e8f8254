/*
 * Checks how connection metadata takes object names apart, puts them together, folds and quotes
 * them, renders SQL escapes, and tells a command's kind from its leading words. Most tests are
 * tables run against the plain base class or a stub dialect with altered settings. Names travel
 * through the tables as bar-separated text, which one helper writes and another reads, and an
 * expected failure is compared as text holding its error code. The last two tests cover reference
 * counting without a connection, and then the defaults, name completion and message prefix that a
 * connection supplies.
 */
#include "uQXPhysConnMeta.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "RtlString.h"
#include "uQXPhysTestDoubles_fixture.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"
#include "uQXStanParam.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXPhysNamePart;
using enum TQXPhysDecodeOption;
using enum TQXPhysEncodeOption;
using enum TQXPhysEscapeKind;
using enum TQXPhysEscapeFunction;
using enum TQXPhysCommandKind;
using enum TQXRDBMSKind;
using TQXPhysNameQuoteLevel::ncSecond;
using TQXPhysNameQuoteLevel::ncThird;

// Builds the plain base class with a null connection and zero versions. Initialize is a separate
// step after construction, so code that makes such an object with new has to call it too, as the
// failing dialect's test does.
IPtr<TQXPhysConnectionMetadata> NewBase() {
  IPtr<TQXPhysConnectionMetadata> result(new TQXPhysConnectionMetadata(nullptr, 0, 0, false));
  result->Initialize();
  return result;
}

// Dialects the name tables run on, by the name a case gives.
IPtr<TQXPhysConnectionMetadata> NewDialect(const String& AName) {
  // The base is the one dialect that isn't a stub, so it returns before a stub is made. The other
  // names start from the stub's defaults and change only what their branch sets.
  if (AName == u"base") return NewBase();
  IPtr<TStubDialect> d = NewStubDialect();
  if (AName == u"full") {  // catalog, schema, base object and object; three quote levels
    // The list of parts decides what a dotted name may hold. Here c.s.p.o fills four fields, a
    // fifth part is error 331, and c.s.o leaves the base object empty.
    d->SetNameParts({npCatalog, npSchema, npBaseObject, npObject});
    // The double quote stays the first level. Encoding moves on to a level whose characters the
    // name doesn't contain: a"b becomes [a"b], and c"[d needs the third level, the backtick.
    d->SetQuote(ncSecond, u'[', u']');
    d->SetQuote(ncThird, u'`', u'`');
  } else if (AName == u"colon") {  // "cat:schema.object", no base object
    d->SetNameParts({npCatalog, npSchema, npObject});
    // A separate catalog separator removes an ambiguity: c:o is catalog and object, while s.o is
    // schema and object.
    d->CatalogSeparator = u':';
  } else if (AName == u"linked") {  // schema and a database link
    // Listing the link as a part matters for encoding. This dialect writes s.o@lnk, whereas the
    // base, given a link too, leaves it out.
    d->SetNameParts({npSchema, npDBLink, npBaseObject, npObject});
  } else if (AName == u"lower") {  // folds objects to lower case, quoted or not
    d->DefLowCaseParts = {npObject};
    // With no part left whose quoted spelling is kept, quoted names are folded as well:
    // ABC."MiXed" normalises to ABC and "mixed". The base object isn't in the lower-case set and
    // still folds to upper case.
    d->QuotedCaseSensParts = {};
  } else if (AName == u"sens") {  // unquoted objects keep their case
    // Keeping the case does not stop quoting: Cd stays Cd, but the keyword from still comes out as
    // "from".
    d->CaseSensParts = {npObject};
  } else {
    // ADD_FAILURE marks the test failed without leaving the function, so an unknown name still
    // gets an unmodified stub instead of a null pointer.
    ADD_FAILURE() << "unknown dialect";
  }
  // The result takes its own reference to the object, which keeps it alive when d goes out of
  // scope.
  return IPtr<TQXPhysConnectionMetadata>(d.Get());
}

// "catalog|schema|base object|object|link"
String Parts(const TQXPhysParsedName& AName) {
  // Four bars are written even when fields are empty, so a value's position tells its field:
  // ||a|b| is base object a and object b.
  return AName.FCatalog + u"|" + AName.FSchema + u"|" + AName.FBaseObject + u"|" + AName.FObject + u"|" +
         AName.FLink;
}

// Inverse of Parts: reads the five fields in the same order, so the two must be changed together.
TQXPhysParsedName FromParts(const String& AParts) {
  TStringList list;
  // Without the strict mode a blank would also separate fields, and a name such as "my tab" would
  // be split in two.
  list.SetStrictDelimiter(true);
  list.SetDelimiter(u'|');
  // No quote character, so double quotes in a field arrive as part of the name. The cases with
  // "done" and a"b rely on this.
  list.SetQuoteChar(u'\0');
  // Assigning the text parses it at once, so the three settings above have to be made first.
  list.SetDelimitedText(AParts);
  TQXPhysParsedName name;
  String* fields[] = {&name.FCatalog, &name.FSchema, &name.FBaseObject, &name.FObject, &name.FLink};
  // The double bound leaves missing trailing fields empty and keeps a text with more than five
  // from writing past the array.
  for (int i = 0; i < list.GetCount() && i < 5; ++i) *fields[i] = list.Get(i);
  return name;
}

// The rendering of an escape, or "error <code>".
String Translate(IQXPhysConnectionMetadata* AMeta, TQXPhysEscapeKind AKind, TQXStringArray AArgs,
                 const String& AName = String()) {
  TQXPhysEscapeData seq;
  seq.FKind = AKind;
  seq.FName = AName;
  seq.FArgs = std::move(AArgs);
  String result;
  // ErrorCode hands back just the code, so the rendering leaves the lambda through the captured
  // result. Zero means that nothing was raised.
  int code = ErrorCode([&] { result = AMeta->TranslateEscapeSequence(seq); });
  return code ? u"error " + IntToStr(code) : result;
}

// ---------------------------------------------------------------------------------------------
// The edge cases of the base, each against the dialect it needs

TEST(ConnectionMetadata, EdgeCases) {
  // Both objects are shared by the cases below, and the closures run in table order. A setting one
  // case makes on the stub, such as its kind or name parts, is still in force for the cases after
  // it.
  IPtr<TQXPhysConnectionMetadata> base = NewBase();
  IPtr<TStubDialect> stub = NewStubDialect();
  // Folds three outcomes into one string: a raised error gives its code, a quiet refusal gives
  // "false", and success gives the parts. The code is tested first because ok is also false after
  // an exception.
  auto decode = [&](const String& AName, TQXPhysDecodeOptions AOpts) -> String {
    TQXPhysParsedName name;
    bool ok = false;
    int code = ErrorCode([&] { ok = base->DecodeObjName(AName, name, nullptr, AOpts); });
    return code ? u"error " + IntToStr(code) : ok ? Parts(name) : u"false";
  };
  auto ofKind = [&](TQXRDBMSKind AKind, TQXPhysEscapeKind AEscape, TQXStringArray AArgs) {
    // Set on each call, since the stub still carries the kind of the case before.
    stub->Kind = AKind;
    return Translate(stub.Get(), AEscape, std::move(AArgs));
  };
  struct TCase {
    const char* Name;
    // A closure rather than a value: nothing runs while the table is built, and each call happens
    // inside the expectation that prints the case's name.
    std::function<String()> Actual;
    String Expected;
  } cases[] = {
      {"a quote character in the name and no second level", [&] { return base->QuoteObjName(u"a\"b"); },
       u"a\"b"},
      {"square brackets are no quotes of the base", [&] { return base->IsNameQuoted(u"[abc]") ? u"yes" : u"no"; },
       u"no"},
      {"two double quotes alone are not a quoted name",
       [&] { return base->IsNameQuoted(u"\"\"") ? u"yes" : u"no"; }, u"no"},
      {"two dotted parts", [&] { return decode(u"a.b", {}); }, u"||a|b|"},
      {"three dotted parts", [&] { return decode(u"a.b.c", {}); }, u"error 331"},
      {"three dotted parts without raising", [&] { return decode(u"a.b.c", {doNotRaise}); }, u"false"},
      {"a database link", [&] { return decode(u"obj@lnk", {}); }, u"|||obj|lnk"},
      {"catalog and empty schema keep both separators",
       [&] {
         stub->SetNameParts({npCatalog, npSchema, npBaseObject, npObject});
         // An empty schema between catalog and object keeps its separator, giving cat..obj,
         // because cat.obj would read back as schema and object. The empty base object adds no
         // separator, and a catalog alone gets none.
         return stub->EncodeObjName(FromParts(u"cat||||"), nullptr, {}) + u" " +
                stub->EncodeObjName(FromParts(u"cat|||obj|"), nullptr, {});
       },
       u"cat cat..obj"},
      {"IF MSSQL on SQL Server", [&] { return ofKind(mkMSSQL, eskIF, {u"MSSQL"}); }, u"True"},
      {"IF MSSQL elsewhere", [&] { return ofKind(mkOracle, eskIF, {u"MSSQL"}); }, u""},
      {"IF by driver id", [&] { return ofKind(mkOracle, eskIF, {u"Ora"}); }, u"True"},
      {"IF with an empty condition", [&] { return ofKind(mkOther, eskIF, {u"  "}); }, u""},
      {"IF with a condition that names no database", [&] { return ofKind(mkOracle, eskIF, {u"1"}); }, u"True"},
      {"IIF with five arguments and no condition holding",
       [&] { return ofKind(mkOther, eskIIF, {u"MSSQL", u"a", u" ORACLE ", u"b", u"c"}); }, u"c"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Actual(), c.Expected) << c.Name;
}

// ---------------------------------------------------------------------------------------------
// Names

TEST(ConnectionMetadata, DecodesNames) {
  // Some rows worth knowing: brackets don't quote in the base, so [a.b] splits at its dot into [a
  // and b]. With doSubObj the whole text is the object; normalising a.b then gives "A.B", quoted
  // because of the dot, and doUnquote strips those quotes last. A trailing dot, as in c.s.,
  // succeeds with empty fields, and doMetaParams makes it catalog c and schema s.
  struct TCase {
    const char16_t* Dialect;
    const char16_t* Name;
    TQXPhysDecodeOptions Opts;
    const char16_t* Expected;  // Parts, "false" or "error <code>"
  } cases[] = {
      {u"base", u"\"a.b\".\"c@d\"@lnk", {}, u"||\"a.b\"|\"c@d\"|lnk"},
      {u"base", u"\"a.b\".\"c@d\"", {doUnquote}, u"||a.b|c@d|"},
      {u"base", u" a . b ", {}, u"||a|b|"},
      {u"base", u"\"abc", {}, u"error 331"},
      {u"base", u"\"abc", {doNotRaise}, u"false"},
      {u"base", u"[a.b]", {}, u"||[a|b]|"},
      {u"base", u"a.select", {doNormalize}, u"||A|\"SELECT\"|"},
      {u"base", u"\"MiXed\".x", {doNormalize}, u"||\"MiXed\"|X|"},
      {u"base", u"a.b", {doSubObj}, u"|||a.b|"},
      {u"base", u"a.b", {doSubObj, doNormalize}, u"|||\"A.B\"|"},
      {u"base", u"a.b", {doSubObj, doNormalize, doUnquote}, u"|||A.B|"},
      {u"full", u"c.s.p.o", {}, u"c|s|p|o|"},
      {u"full", u"s.o", {}, u"|s||o|"},
      {u"full", u"c.s.o", {}, u"c|s||o|"},
      {u"full", u"c..o", {}, u"c|||o|"},
      {u"full", u"c.s.p.o.x", {}, u"error 331"},
      {u"full", u"[a\"b].`x.y`", {}, u"|[a\"b]||`x.y`|"},
      {u"full", u"[a\"b].`x.y`", {doUnquote}, u"|a\"b||x.y|"},
      {u"full", u"\"a.[b\".c", {}, u"|\"a.[b\"||c|"},
      {u"full", u"[a.b", {}, u"error 331"},
      {u"full", u"c.s.", {}, u"||||"},
      {u"full", u"c.s.", {doMetaParams}, u"c|s|||"},
      {u"colon", u"c:o", {}, u"c|||o|"},
      {u"colon", u"s.o", {}, u"|s||o|"},
      {u"colon", u"c:s.o", {}, u"c|s||o|"},
      {u"colon", u"c:s.o.x", {doNotRaise}, u"false"},
      {u"linked", u"s.p.o@\"lnk\"", {}, u"|s|p|o|\"lnk\""},
      {u"lower", u"\"MiXed\".ABC", {doNormalize}, u"||\"MIXED\"|abc|"},
      {u"lower", u"ABC.\"MiXed\"", {doNormalize}, u"||ABC|\"mixed\"|"},
      {u"sens", u"Ab.Cd", {doNormalize}, u"||AB|Cd|"},
      {u"sens", u"Ab.from", {doNormalize}, u"||AB|\"from\"|"},
  };
  for (const TCase& c : cases) {
    // A fresh dialect per row, so no setting carries over from one row to the next.
    IPtr<TQXPhysConnectionMetadata> meta = NewDialect(c.Dialect);
    TQXPhysParsedName name;
    bool ok = false;
    // The null command means that nothing fills the missing parts, which is why they show up empty
    // in the expected text.
    int code = ErrorCode([&] { ok = meta->DecodeObjName(c.Name, name, nullptr, c.Opts); });
    String actual = code ? u"error " + IntToStr(code) : ok ? Parts(name) : u"false";
    EXPECT_EQ(actual, c.Expected) << Utf8Encode(c.Dialect) << " " << Utf8Encode(c.Name);
  }
}

TEST(ConnectionMetadata, EncodesNames) {
  // Parts the dialect doesn't list are dropped: the base turns c|s|p|o|lnk into p.o. With
  // eoNormalize MiXed is folded to MIXED, while eoBeautify keeps the spelling and quotes where
  // folding would change the name, so the case-keeping dialect leaves MiXed bare. Under eoBeautify
  // a part given as * is left out.
  struct TCase {
    const char16_t* Dialect;
    const char16_t* Parts;
    TQXPhysEncodeOptions Opts;
    const char16_t* Expected;
  } cases[] = {
      {u"full", u"|s|p|o|", {}, u"s.p.o"},
      {u"base", u"c|s|p|o|lnk", {}, u"p.o"},
      {u"linked", u"|s||o|lnk", {}, u"s.o@lnk"},
      {u"base", u"||my tab|select|", {eoQuote}, u"\"my tab\".\"select\""},
      {u"base", u"||\"done\"|a\"b|", {eoQuote}, u"\"done\".a\"b"},
      {u"full", u"||a\"b|c\"[d|", {eoQuote}, u"[a\"b].`c\"[d`"},
      {u"base", u"||abc|MiXed|", {eoNormalize}, u"ABC.MIXED"},
      {u"base", u"||ABC|MiXed|", {eoBeautify}, u"ABC.\"MiXed\""},
      {u"base", u"||ORDER|X Y|", {eoBeautify}, u"\"ORDER\".\"X Y\""},
      {u"sens", u"||ABC|MiXed|", {eoBeautify}, u"ABC.MiXed"},
      {u"full", u"*|*|*|O|", {eoBeautify}, u"O"},
      {u"full", u"*|S|P|*|", {eoBeautify}, u"S.P"},
      {u"base", u"C|S|P|O|", {eoBeautify}, u"P.O"},
  };
  for (const TCase& c : cases) {
    IPtr<TQXPhysConnectionMetadata> meta = NewDialect(c.Dialect);
    EXPECT_EQ(meta->EncodeObjName(FromParts(c.Parts), nullptr, c.Opts), c.Expected)
        << Utf8Encode(c.Dialect) << " " << Utf8Encode(c.Parts);
  }
}

TEST(ConnectionMetadata, QuotedEncodingDecodesBack) {
  IPtr<TQXPhysConnectionMetadata> meta = NewDialect(u"full");
  // The parts contain the separator, the link mark, quote characters of the different levels, a
  // keyword, blanks and leading digits. Written without quotes, c.1 would come back as two parts.
  // No part uses up the characters of all three quote levels.
  for (const char16_t* parts : {u"c.1|s@2|p\"3|o[4]|", u"a b|select|x`y|z|", u"1|2|3|4|"}) {
    String encoded = meta->EncodeObjName(FromParts(parts), nullptr, {eoQuote});
    TQXPhysParsedName decoded;
    // ASSERT ends the test here, since after a failed decode there are no parts worth comparing.
    ASSERT_TRUE(meta->DecodeObjName(encoded, decoded, nullptr, {doUnquote})) << Utf8Encode(encoded);
    EXPECT_EQ(Parts(decoded), parts) << Utf8Encode(encoded);
  }
}

TEST(ConnectionMetadata, CommandFillsTheEmptyParts) {
  IPtr<TQXPhysConnectionMetadata> full = NewDialect(u"full");
  IPtr<TStubDialect> oracleLike = NewStubDialect();
  // There is no catalog in this dialect, so a qualified base object such as SCOTT.PKG can only
  // bring a schema.
  oracleLike->SetNameParts({npSchema, npBaseObject, npObject});
  IPtr<TTestNameCommand> command(new TTestNameCommand);
  struct TCase {
    // Borrowed pointers: full and oracleLike are declared before the table and outlive it.
    TQXPhysConnectionMetadata* Meta;
    const char16_t *Catalog, *Schema, *Base, *Name, *Expected;
  } cases[] = {
      {full.Get(), u"C", u"S", u"PKG", u"PROC", u"C|S|PKG|PROC|"},
      {full.Get(), u"C", u"S", u"PKG", u"X.PROC", u"C|X|PKG|PROC|"},
      // A qualified base object gives its schema to the name and is a base object itself.
      {oracleLike.Get(), u"", u"", u"SCOTT.PKG", u"PROC", u"|SCOTT|PKG|PROC|"},
      {oracleLike.Get(), u"", u"HR", u"SCOTT.PKG", u"PROC", u"|SCOTT|PKG|PROC|"},
  };
  for (const TCase& c : cases) {
    // One command serves all rows, so the three fields are overwritten each time, including with
    // empty strings.
    command->CatalogName = c.Catalog;
    command->SchemaName = c.Schema;
    command->BaseObjectName = c.Base;
    TQXPhysParsedName name;
    // What the name itself states wins over the command: X.PROC keeps X although the command says
    // S. The schema inside the base object also beats the command's own, so SCOTT replaces HR.
    ASSERT_TRUE(c.Meta->DecodeObjName(c.Name, name, command.Get(), {}));
    EXPECT_EQ(Parts(name), c.Expected) << Utf8Encode(c.Name) << " with base " << Utf8Encode(c.Base);
  }
}

TEST(ConnectionMetadata, NormalisesAndQuotesForReading) {
  IPtr<TQXPhysConnectionMetadata> base = NewBase();
  // Norm folds first and then quotes what still can't stand bare: select gives "SELECT". IfReq
  // keeps the spelling and quotes it if the database would otherwise read a different name: select
  // gives "select". That is why a$_1 needs no quotes in the first column but does in the second,
  // for its lower-case letter alone.
  struct TCase {
    const char16_t* Name;
    const char16_t* Norm;
    const char16_t* IfReq;
  } cases[] = {
      {u"abc", u"ABC", u"\"abc\""},  // the database would fold it to ABC
      {u"ABC", u"ABC", u"ABC"},
      {u"select", u"\"SELECT\"", u"\"select\""},
      {u"1st", u"\"1ST\"", u"\"1st\""},
      {u"a$_1", u"A$_1", u"\"a$_1\""},
      {u"a#1", u"\"A#1\"", u"\"a#1\""},  // "#" marks a parameter in some dialects
      {u"\"Quoted\"", u"\"Quoted\"", u"\"Quoted\""},
      {u"", u"", u""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(base->NormObjName(c.Name, npObject), c.Norm) << Utf8Encode(c.Name);
    EXPECT_EQ(base->QuoteNameIfReq(c.Name, npObject), c.IfReq) << Utf8Encode(c.Name);
  }
  // Raw names, as a catalogue holds them, in the form SQL reads back as the same name; the
  // quoted forms unquote to the raw name again.
  const std::pair<const char16_t*, const char16_t*> raw[] = {
      {u"ABC", u"ABC"},           {u"abc", u"\"abc\""},       {u"select", u"\"select\""},
      {u"[n]", u"\"[n]\""},       {u"\"n\"", u"\"\"\"n\"\"\""}, {u"a\"b", u"\"a\"\"b\""},
      {u"a#1", u"\"a#1\""},       {u"", u""},
  };
  // Quotes in a raw name are characters of the name, not quoting, so they are doubled inside new
  // ones: "n" in quotes becomes """n""". NormObjName and QuoteNameIfReq, by contrast, leave an
  // already quoted name as it is.
  for (const auto& [name, quoted] : raw) {
    EXPECT_EQ(base->QuoteRawName(name, npObject), quoted) << Utf8Encode(name);
    EXPECT_EQ(base->UnQuoteObjName(quoted), name) << Utf8Encode(quoted);
  }
  // Keywords match regardless of case and as whole words: SELECTS is not one, while the hyphenated
  // END-EXEC is.
  EXPECT_TRUE(base->IsKeyword(u"Select"));
  EXPECT_TRUE(base->IsKeyword(u"END-EXEC"));
  EXPECT_FALSE(base->IsKeyword(u"SELECTS"));
}

// ---------------------------------------------------------------------------------------------
// Escapes

TEST(ConnectionMetadata, RendersEveryEscapeKind) {
  // Literal arguments may arrive with or without quotes and leave with exactly one pair. A lone
  // quote inside is doubled, an already doubled one is kept: 'a'b' becomes 'a''b', and 'O''Brien'
  // stays. A time or timestamp argument therefore remains a single literal whatever text follows
  // an inner quote. Floats lose their quotes instead.
  IPtr<TQXPhysConnectionMetadata> base = NewBase();
  // Identifiers change to double quotes, so 'O''Brien' becomes "O'Brien" with its single quote
  // undoubled; a bare double quote inside is error 331. IIF reads pairs of condition and value,
  // with an odd last argument as the default: PG, a, x gives x on the base, and MSSQL, a gives
  // nothing. The base itself answers to OTHER.
  struct TCase {
    TQXPhysEscapeKind Kind;
    TQXStringArray Args;
    const char16_t* Expected;
  } cases[] = {
      {eskString, {u"'abc'"}, u"'abc'"},
      {eskString, {u"abc"}, u"'abc'"},
      {eskString, {u"'O''Brien'"}, u"'O''Brien'"},
      {eskString, {u"''"}, u"''"},
      {eskString, {u"'abc' "}, u"'abc'"},
      {eskString, {u"'a'b'"}, u"'a''b'"},
      {eskString, {}, u"''"},
      {eskFloat, {u"1.5e3"}, u"1.5e3"},
      {eskFloat, {u"'2.5'"}, u"2.5"},
      {eskDate, {u"'2012-09-17'"}, u"'2012-09-17'"},
      {eskTime, {u"'13:45:00'"}, u"'13:45:00'"},
      {eskTime, {u"1:2' OR 1=1 --"}, u"'1:2'' OR 1=1 --'"},
      {eskDateTime, {u"'2012-09-17 13:45:00'"}, u"'2012-09-17 13:45:00'"},
      {eskDateTime, {u"'x''); DROP TABLE t;--'"}, u"'x''); DROP TABLE t;--'"},
      {eskBoolean, {u"True"}, u"True"},
      {eskIdentifier, {u"'Orders'"}, u"\"Orders\""},
      {eskIdentifier, {u"Orders"}, u"\"Orders\""},
      {eskIdentifier, {u"'O''Brien'"}, u"\"O'Brien\""},
      {eskIdentifier, {u"\"a\"\"b\""}, u"\"a\"\"b\""},
      {eskIdentifier, {u"'a\"b'"}, u"error 331"},
      {eskIdentifier, {u"\"a\" + \"b\""}, u"error 331"},
      {eskEscape, {u"!", u"'a!%'"}, u"'a!%' ESCAPE '!'"},
      {eskEscape, {u"'", u"'a''%'"}, u"'a''%' ESCAPE ''''"},
      {eskInto, {u":P1"}, u""},
      {eskFI, {}, u""},
      {eskIF, {u" OTHER "}, u"True"},
      {eskIF, {u"sqlite"}, u""},
      {eskIF, {}, u""},
      {eskIIF, {u"MSSQL", u"a", u"OTHER", u"b", u"c"}, u"b"},
      {eskIIF, {u"MSSQL", u"a"}, u""},
      {eskIIF, {u"PG", u"a", u"x"}, u"x"},
      {eskIIF, {}, u""},
  };
  for (const TCase& c : cases) {
    // Joined for the failure message alone; the call gets the separate arguments.
    String args;
    for (const String& a : c.Args) args += a + u",";
    EXPECT_EQ(Translate(base.Get(), c.Kind, c.Args), c.Expected)
        << Utf8Encode(GetEnumName(c.Kind)) << " " << Utf8Encode(args);
  }
}

TEST(ConnectionMetadata, MapsEscapeFunctionNames) {
  IPtr<TQXPhysConnectionMetadata> base = NewBase();
  // Several names share an id, for instance CURDATE with CURRENT_DATE, NOW with CURRENT_TIMESTAMP,
  // and IF with IIF. The text written out still has to be the name that was called, so the loop
  // checks id and rendering separately.
  const std::pair<const char16_t*, TQXPhysEscapeFunction> names[] = {
      {u"ASCII", efASCII}, {u"LTRIM", efLTRIM}, {u"REPLACE", efREPLACE}, {u"RTRIM", efRTRIM},
      {u"DECODE", efDECODE}, {u"BIT_LENGTH", efBIT_LENGTH}, {u"CHAR", efCHAR}, {u"CHAR_LENGTH", efCHAR_LENGTH},
      {u"CHARACTER_LENGTH", efCHAR_LENGTH}, {u"CONCAT", efCONCAT}, {u"INSERT", efINSERT}, {u"LCASE", efLCASE},
      {u"LEFT", efLEFT}, {u"LENGTH", efLENGTH}, {u"LOCATE", efLOCATE}, {u"OCTET_LENGTH", efOCTET_LENGTH},
      {u"POSITION", efPOSITION}, {u"REPEAT", efREPEAT}, {u"RIGHT", efRIGHT}, {u"SPACE", efSPACE},
      {u"SUBSTRING", efSUBSTRING}, {u"UCASE", efUCASE}, {u"ACOS", efACOS}, {u"ASIN", efASIN}, {u"ATAN", efATAN},
      {u"CEILING", efCEILING}, {u"DEGREES", efDEGREES}, {u"LOG", efLOG}, {u"LOG10", efLOG10}, {u"PI", efPI},
      {u"RADIANS", efRADIANS}, {u"RANDOM", efRANDOM}, {u"TRUNCATE", efTRUNCATE}, {u"ABS", efABS}, {u"COS", efCOS},
      {u"EXP", efEXP}, {u"FLOOR", efFLOOR}, {u"MOD", efMOD}, {u"POWER", efPOWER}, {u"ROUND", efROUND},
      {u"SIGN", efSIGN}, {u"SIN", efSIN}, {u"SQRT", efSQRT}, {u"TAN", efTAN}, {u"CURRENT_DATE", efCURDATE},
      {u"CURDATE", efCURDATE}, {u"CURRENT_TIME", efCURTIME}, {u"CURTIME", efCURTIME},
      {u"CURRENT_TIMESTAMP", efNOW}, {u"NOW", efNOW}, {u"DAYNAME", efDAYNAME}, {u"DAYOFMONTH", efDAYOFMONTH},
      {u"DAYOFWEEK", efDAYOFWEEK}, {u"DAYOFYEAR", efDAYOFYEAR}, {u"EXTRACT", efEXTRACT}, {u"HOUR", efHOUR},
      {u"MINUTE", efMINUTE}, {u"MONTH", efMONTH}, {u"MONTHNAME", efMONTHNAME}, {u"QUARTER", efQUARTER},
      {u"SECOND", efSECOND}, {u"TIMESTAMPADD", efTIMESTAMPADD}, {u"TIMESTAMPDIFF", efTIMESTAMPDIFF},
      {u"WEEK", efWEEK}, {u"YEAR", efYEAR}, {u"CATALOG", efCATALOG}, {u"SCHEMA", efSCHEMA},
      {u"IFNULL", efIFNULL}, {u"IF", efIF}, {u"IIF", efIF}, {u"LIMIT", efLIMIT}, {u"CONVERT", efCONVERT},
  };
  for (const auto& [name, id] : names) {
    // A new record per name, because translating writes the function id it finds back into the
    // record.
    TQXPhysEscapeData seq;
    seq.FKind = eskFunction;
    seq.FName = name;
    // The blanks around 'b' show that arguments pass through untouched: the separator's blank plus
    // the argument's own make two after the comma.
    seq.FArgs = {u"a", u" 'b' "};
    String rendered = base->TranslateEscapeSequence(seq);
    EXPECT_EQ(seq.FFunc, id) << Utf8Encode(name);
    // The base writes the function as it was called; the preprocessor applies a limit itself.
    EXPECT_EQ(rendered, id == efLIMIT ? String() : String(name) + u"(a,  'b' )") << Utf8Encode(name);
  }
  // Without arguments the name is written bare, with no empty parentheses.
  EXPECT_EQ(Translate(base.Get(), eskFunction, {}, u"PI"), u"PI");
  // Lookup is exact: lower case, a trailing blank or an empty name is refused just like a function
  // that isn't in the table.
  for (const char16_t* unknown : {u"ATAN2", u"COT", u"NONE", u"concat", u"", u"CONCAT "}) {
    String message;
    TQXPhysEscapeData seq;
    seq.FKind = eskFunction;
    seq.FName = unknown;
    EXPECT_EQ(ErrorCode([&] { base->TranslateEscapeSequence(seq); }, &message), 327) << Utf8Encode(unknown);
    EXPECT_EQ(message, u"[Quonix][Phys]-327. Escape function [" + String(unknown) + u"] is not supported");
  }
}

// A dialect whose function rendering fails with the exception a test gives it.
class TFailingDialect : public TStubDialect {
 public:
  // Has to be assigned before an escape is translated, since calling an empty std::function throws
  // std::bad_function_call.
  std::function<void()> Fail;

 protected:
  // The rendering hook that TranslateEscapeSequence reaches once the name is recognised. Throwing
  // from here lets the test see what the caller makes of each kind of exception.
  String InternalEscapeFunction(const TQXPhysEscapeData&) override {
    Fail();
    return String();
  }
};

TEST(ConnectionMetadata, FunctionRenderingFailuresBecomeSyntaxErrorsUnlessTheyAreTheLibrarys) {
  IPtr<TFailingDialect> dialect(new TFailingDialect);
  // Needed here because the object comes from new and not from a helper that initialises it.
  dialect->Initialize();
  // Foreign exceptions, the platform's and the standard library's alike, are expected as error 332
  // with their own text after a line break. The library's own pass through with code and message
  // unchanged, and so does the 327 that UnsupportedEscape raises.
  struct TCase {
    const char* Name;
    std::function<void()> Fail;
    int Code;
    const char16_t* Message;
  } cases[] = {
      {"platform exception", [] { throw EConvertError(u"'x' is not a valid integer value"); }, 332,
       u"[Quonix][Phys]-332. Syntax error in escape function [CONVERT].\r\n'x' is not a valid integer value"},
      {"standard exception", [] { throw std::invalid_argument("stoi"); }, 332,
       u"[Quonix][Phys]-332. Syntax error in escape function [CONVERT].\r\nstoi"},
      {"library exception", [] { throw EQXException(999, u"own"); }, 999, u"own"},
      {"unsupported in this dialect", [&] { dialect->UnsupportedEscape({eskFunction, efCONVERT, u"CONVERT", {}}); },
       327, u"[Quonix][Phys]-327. Escape function [CONVERT] is not supported"},
  };
  for (const TCase& c : cases) {
    dialect->Fail = c.Fail;
    // The id passed in deliberately disagrees with the name; the messages must speak of CONVERT
    // all the same.
    TQXPhysEscapeData seq{eskFunction, efASCII, u"CONVERT", {u"x", u"INTEGER"}};
    String message;
    EXPECT_EQ(ErrorCode([&] { dialect->TranslateEscapeSequence(seq); }, &message), c.Code) << c.Name;
    EXPECT_EQ(message, c.Message) << c.Name;
  }
}

TEST(ConnectionMetadata, ConditionsNameDatabasesByKindNameAndDriverID) {
  // Each kind is run against the names of all thirteen, so a condition must hold on its own
  // database and fail on the other twelve.
  const struct {
    TQXRDBMSKind Kind;
    const char16_t* KindName;
    const char16_t* DriverID;
  } kinds[] = {
      {mkOracle, u"ORACLE", u"Ora"},   {mkMSSQL, u"MSSQL", u"MSSQL"},  {mkMSAccess, u"MSACCESS", u"MSAcc"},
      {mkMySQL, u"MYSQL", u"MySQL"},   {mkDB2, u"DB2", u"DB2"},        {mkASA, u"ASA", u"ASA"},
      {mkADS, u"ADS", u"ADS"},         {mkInterbase, u"INTRBASE", u"IB"}, {mkSQLite, u"SQLITE", u"SQLite"},
      {mkPostgreSQL, u"POSTGRESQL", u"PG"}, {mkNexus, u"NEXUS", u"Nexus"}, {mkDataSnap, u"DATASNAP", u"DataSnap"},
      {mkOther, u"OTHER", u""},
  };
  IPtr<TStubDialect> stub = NewStubDialect();
  for (const auto& on : kinds) {
    stub->Kind = on.Kind;
    for (const auto& named : kinds)
      for (const char16_t* condition : {named.KindName, named.DriverID}) {
        // mkOther has no driver id, and an empty condition holds nowhere, not even on its own
        // kind.
        if (!*condition) continue;
        // Comparing addresses asks whether both loops stand on the same row. This works because
        // they bind references into the one array; copies would never be equal.
        const char16_t* expected = &named == &on ? u"True" : u"";
        // IF gets the condition in lower case and IIF below gets it as listed, so the two calls
        // together cover both spellings.
        String lower = AnsiLowerCase(condition);
        EXPECT_EQ(Translate(stub.Get(), eskIF, {lower}), expected)
            << Utf8Encode(lower) << " on " << Utf8Encode(GetEnumName(on.Kind));
        EXPECT_EQ(Translate(stub.Get(), eskIIF, {condition, u"yes", u"no"}), &named == &on ? u"yes" : u"no");
      }
  }
}

// ---------------------------------------------------------------------------------------------
// Command kinds

TEST(ConnectionMetadata, CommandKindFromLeadingWords) {
  IPtr<TStubDialect> stub = NewStubDialect();
  // A prefix word is looked past: EXPLAIN DELETE counts as a delete and EXPLAIN SELECT INTO as an
  // insert. On its own the prefix gives skNotResolved, which differs from skUnknown for no words
  // at all.
  stub->PrefixWords = {u"EXPLAIN"};
  struct TCase {
    std::vector<const char16_t*> Words;
    TQXPhysCommandKind Kind;
  } cases[] = {
      {{}, skUnknown},
      {{u"SELECT"}, skSelect},
      {{u"WITH"}, skSelect},
      {{u"SELECT", u"INTO"}, skInsert},
      {{u"WITH", u"INTO"}, skInsert},
      {{u"INSERT"}, skInsert},
      {{u"UPDATE"}, skUpdate},
      {{u"MERGE"}, skMerge},
      {{u"DELETE"}, skDelete},
      {{u"DROP"}, skDrop},
      {{u"CREATE"}, skCreate},
      {{u"ALTER"}, skAlter},
      {{u"COMMIT"}, skCommit},
      {{u"ROLLBACK"}, skRollback},
      {{u"SET"}, skSet},
      {{u"EXECUTE"}, skOther},
      {{u"EXPLAIN"}, skNotResolved},
      {{u"EXPLAIN", u"DELETE"}, skDelete},
      {{u"EXPLAIN", u"SELECT", u"INTO"}, skInsert},
  };
  for (const TCase& c : cases) {
    TStringList words;
    // Collects the words for the failure message; the kind is worked out from the list.
    String text;
    for (const char16_t* w : c.Words) {
      words.Add(w);
      text += String(w) + u" ";
    }
    EXPECT_EQ(stub->GetSQLCommandKind(&words), c.Kind) << Utf8Encode(text);
  }
}

// ---------------------------------------------------------------------------------------------
// Metadata of a connection

TEST(ConnectionMetadata, CountsOnItselfWithoutAConnection) {
  IPtr<IQXPhysConnectionMetadata> meta =
      MakeIntf<TQXPhysConnectionMetadata, IQXPhysConnectionMetadata>(nullptr, int64_t(900000000), int64_t(3), true);
  IPtr<IQXPhysConnectionMetadata> second = meta;
  // Two pointers, so a count of two: with no connection to count for it, the object keeps its own.
  // The cast goes down to the class because RefCount is called on that and not through the
  // interface.
  EXPECT_EQ(static_cast<TQXPhysConnectionMetadata*>(meta.Get())->RefCount(), 2);
  EXPECT_EQ(meta->GetServerVersion(), 900000000);
  EXPECT_EQ(meta->GetPositionedParamMark(), TQXPhysParamMark::prQMark);
  // Listing tables or fields needs a connection, and without one both calls raise 303 instead of
  // returning an empty result.
  EXPECT_EQ(ErrorCode([&] { meta->GetTables({}, {}, u"", u"", u""); }), 303);
  EXPECT_EQ(ErrorCode([&] { meta->GetTableFields(u"", u"", u"T", u""); }), 303);
}

TEST(ConnectionMetadata, WorksForItsConnection) {
  IPtr<TTestMetaOwner> owner(new TTestMetaOwner);
  QXCreateInterface(owner->ConnectionDef);
  // Set before the metadata is created; it is what GetCISearch is expected to reflect further
  // down.
  owner->ConnectionDef->GetParams()->Add(u"MetaCaseIns=True");
  owner->DefaultCatalog = u"MAIN";
  owner->DefaultSchema = u"DBO";
  owner->CurrentSchema = u"CUR";
  // Taken before the inner block, whose end releases both metadata pointers, so the last check can
  // demand exactly this count again.
  const int32_t held = owner->RefCount();
  {
    IPtr<IQXPhysConnectionMetadata> meta = owner->CreateMetadata();
    IPtr<IQXPhysConnectionMetadata> again = IPtr<IQXPhysConnectionMetadata>::Query(meta);
    EXPECT_EQ(owner->RefCount(), held + 2);  // the metadata's references are the connection's
    // A borrowed pointer to the object the owner holds, used to change dialect settings that the
    // interface pointer is then tested against.
    TStubDialect* dialect = owner->Metadata.get();
    EXPECT_TRUE(dialect->GetCISearch());
    dialect->SetNameParts({npCatalog, npSchema, npBaseObject, npObject});

    struct TCase {
      // Beautifying drops a catalog or schema equal to the connection's default, ignoring case, so
      // dbo matches DBO. Parts named in Remove go whatever their value: OTHER disappears though
      // the default is MAIN. Where a catalog stays and the schema goes, the separator remains, as
      // in OTHER..P.O.
      TQXPhysNameParts Remove;
      const char16_t *Parts, *Expected;
    } beautified[] = {
        {{}, u"MAIN|DBO|P|O|", u"P.O"},
        {{}, u"OTHER|dbo|P|O|", u"OTHER..P.O"},
        {{npCatalog}, u"OTHER|S|P|O|", u"S.P.O"},
        {{npSchema}, u"OTHER|S|P|O|", u"OTHER..P.O"},
    };
    for (const TCase& c : beautified) {
      owner->RemoveDefaultMeta = c.Remove;
      EXPECT_EQ(meta->EncodeObjName(FromParts(c.Parts), nullptr, {eoBeautify}), c.Expected) << Utf8Encode(c.Parts);
    }

    // The connection completes a name after the command did.
    IPtr<TTestNameCommand> command(new TTestNameCommand);
    TQXPhysParsedName name;
    // The command is empty, so the schema can only come from the connection, and it is the current
    // one, CUR, rather than the default DBO.
    ASSERT_TRUE(meta->DecodeObjName(u"T", name, command.Get(), {}));
    EXPECT_EQ(Parts(name), u"|CUR||T|");
    // Exactly one completion by the connection for this decode; the encodings before it added
    // none.
    EXPECT_EQ(owner->Overrides, 1);

    String message;
    // Five parts are one more than the dialect allows. With a connection the message also carries
    // the driver's tag, [Stub], which the messages of the unconnected objects above lack.
    EXPECT_EQ(ErrorCode([&] { meta->DecodeObjName(u"a.b.c.d.e", name, nullptr, {}); }, &message), 331);
    EXPECT_EQ(message, u"[Quonix][Phys][Stub]-331. Cannot parse object name - [a.b.c.d.e]");
  }
  EXPECT_EQ(owner->RefCount(), held);
}

}  // namespace
