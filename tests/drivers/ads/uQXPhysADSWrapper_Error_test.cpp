// Engine errors as the wrapper classifies them: kinds, codes, objects and places in the command
// text, whatever the engine's text holds; a stored exception loads again; connection strings as
// traces show them.
#include "../../stan/uQXStanStorage_fixture.h"
#include "uQXPhysADS_fixture.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// Each row builds an exception from a code and a text and checks what was parsed from them. The
// engine counts places from 1 and the offset counts from 0, so 42 becomes 41 and 7 becomes 6.
TEST(ADSNativeException, EngineTextsGiveTheirKindCodeObjectAndOffset) {
  // An empty ObjName and an Offset of -1 mean that the text gave none.
  struct TCase {
    const char* Name;
    UNSIGNED32 Code;
    const char16_t* Text;
    K Kind;
    const char16_t* ObjName;
    int Offset;
  };
  // For code 7200 the number after NativeError picks the kind: 7057 a unique key, 7076 a foreign
  // key, 7041 a missing object, and 2115 falls to ekOther. A number that is absent, not numeric or
  // too large is ignored instead of raising. With any other code the code itself decides, so 5035
  // stays a locked record although its text mentions 7057.
  const TCase cases[] = {
      {"unique key through the SQL error", 7200,
       u"Error 7200: AQE Error: State = 23000; NativeError = 7057; The key value supplied for PK_ORDERS is not unique.",
       K::ekUKViolated, u"PK_ORDERS", -1},
      {"foreign key", 7200,
       u"Error 7200: State = 23000; NativeError = 7076; the referential integrity rule for the foreign key update to FK_ITEMS",
       K::ekFKViolated, u"FK_ITEMS", -1},
      {"missing table with its place", 7200,
       u"Error 7200: NativeError = 7041; -- Location of error in the SQL statement is: 42 (line: 1 column: 42) no such table",
       K::ekObjNotExists, u"", 41},
      {"place at the text's end", 7200, u"Error 7200: NativeError = 2115; -- Location of error in the SQL statement is: 7",
       K::ekOther, u"", 6},
      {"no number after NativeError", 7200, u"Error 7200: NativeError = ; State = 42000", K::ekOther, u"", -1},
      {"a word after NativeError", 7200, u"Error 7200: NativeError = abc; -- Location of error in the SQL statement is: x ",
       K::ekOther, u"", -1},
      {"a number too large for either", 7200,
       u"NativeError = 99999999999999999999; -- Location of error in the SQL statement is: 99999999999999999999 ",
       K::ekOther, u"", -1},
      {"a place of 0", 7200, u"NativeError = 7041; -- Location of error in the SQL statement is: 0 ", K::ekObjNotExists,
       u"", -1},
      {"the markers count only for 7200", 5035, u"NativeError = 7057; -- Location of error in the SQL statement is: 3 ",
       K::ekRecordLocked, u"", -1},
      {"login", 5097, u"Error 5097: Bad user name or password", K::ekUserPwdInvalid, u"", -1},
      {"lost connection", 6420, u"Error 6420: The server is gone", K::ekServerGone, u"", -1},
      {"lost connection, other code", 6633, u"", K::ekServerGone, u"", -1},
      {"aborted", 7209, u"Error 7209: aborted by the callback function", K::ekCmdAborted, u"", -1},
      {"invalid parameters", 2129, u"", K::ekInvalidParams, u"", -1},
      {"missing object", 5132, u"", K::ekObjNotExists, u"", -1},
      {"anything else", 5999, u"not built", K::ekOther, u"", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const EADSNativeException e(c.Code, c.Text);
    // The exception's own code is 1800 for every engine error; the engine's code is found only in
    // the item.
    EXPECT_EQ(e.GetQXCode(), 1800);
    // An engine without a text for its error is told by the error's code.
    const String text = *c.Text ? String(c.Text) : u"Error " + IntToStr(static_cast<int64_t>(c.Code));
    EXPECT_EQ(e.GetMessage(), u"[Quonix][Phys][ADS] " + text);
    ASSERT_EQ(e.GetErrorCount(), 1);
    const TQXDBError& item = *e.GetErrors(0);
    EXPECT_EQ(item.GetErrorCode(), static_cast<int>(c.Code));  // the failing call's code, never the replaced one
    EXPECT_EQ(item.GetKind(), c.Kind);
    EXPECT_EQ(item.GetObjName(), c.ObjName);
    EXPECT_EQ(item.GetCommandTextOffset(), c.Offset);
    // The item keeps the engine's text as given, even when empty. For 6633 the exception's message
    // ends in "Error 6633" while the item's message stays empty.
    EXPECT_EQ(item.GetMessage(), c.Text);
    EXPECT_EQ(item.GetLevel(), 1);
  }
}

// The last argument of ADSCommandTextOffset tells whether the place counts bytes of the UTF-8 text
// (true) or UTF-16 units (false). The result is a zero-based UTF-16 index in both cases.
TEST(ADSNativeException, APlaceNamesTheSameCharacterInEitherTextForm) {
  // The engine counts bytes of the 8-bit (UTF-8) text and units of the UTF-16 text.
  const String sql = u"SELECT '\u00e9\u20ac\U0001F600' FROMM t";
  // FROMM starts at index 14, since the emoji takes two units. In UTF-8 the three special
  // characters take 2, 3 and 4 bytes, so 19 bytes come before it. Places 15 in units and 20 in
  // bytes must both give 14.
  const int target = static_cast<int>(sql.find(u"FROMM"));
  const int bytes = static_cast<int>(Utf8Encode(sql.substr(0, target)).size());
  EXPECT_EQ(ADSCommandTextOffset(target + 1, sql, false), target);
  EXPECT_EQ(ADSCommandTextOffset(bytes + 1, sql, true), target);
  // Inside a character's bytes: that character.
  const int euro = static_cast<int>(sql.find(u'\u20ac'));
  // The euro sign has index 9 and fills bytes 11 to 13. Place 12 is its second byte and still
  // gives 9.
  const int euroBytes = static_cast<int>(Utf8Encode(sql.substr(0, euro)).size());
  EXPECT_EQ(ADSCommandTextOffset(euroBytes + 2, sql, true), euro);
  // Beyond the text, or none.
  EXPECT_EQ(ADSCommandTextOffset(static_cast<int>(sql.size()) + 1, sql, false), -1);
  // The text has 26 bytes, so place 27 is the first one past its end.
  EXPECT_EQ(ADSCommandTextOffset(static_cast<int>(Utf8Encode(sql).size()) + 1, sql, true), -1);
  EXPECT_EQ(ADSCommandTextOffset(0, sql, false), -1);
}

// Runs the same round trip through the binary and the XML storage. The accented object name would
// show a loss of encoding in either one.
TEST(ADSNativeException, AStoredExceptionComesBackWithItsItem) {
  const EADSNativeException e(7200, u"NativeError = 7057; The key value supplied for PK_\u00e9 is not unique.");
  for (int format = 0; format < 2; ++format) {
    SCOPED_TRACE(format == 0 ? "binary" : "XML");
    std::unique_ptr<TObject> obj = format == 0 ? StoreAndLoad<TQXBinStorage>(const_cast<EADSNativeException*>(&e), u"ADSNativeException")
                                               : StoreAndLoad<TQXXMLStorage>(const_cast<EADSNativeException*>(&e), u"ADSNativeException");
    // The storage hands back a plain TObject, so the cast also proves that the exact exception
    // class was created again and not just a base.
    auto* back = dynamic_cast<EADSNativeException*>(obj.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetMessage(), e.GetMessage());
    EXPECT_EQ(back->GetQXCode(), 1800);
    ASSERT_EQ(back->GetErrorCount(), 1);
    const TQXDBError& a = *back->GetErrors(0);
    const TQXDBError& b = *e.GetErrors(0);
    EXPECT_EQ(a.GetErrorCode(), b.GetErrorCode());
    EXPECT_EQ(a.GetKind(), K::ekUKViolated);
    EXPECT_EQ(a.GetObjName(), u"PK_\u00e9");
    EXPECT_EQ(a.GetMessage(), b.GetMessage());
    EXPECT_EQ(a.GetCommandTextOffset(), b.GetCommandTextOffset());
  }
}

// Keys match in any case, and a secret's value becomes *** even when it is empty, so neither its
// length nor its absence shows.
TEST(ADSMaskConnStr, EverySecretValueIsMaskedAndEverythingElseKept) {
  struct TCase {
    const char16_t* Given;
    const char16_t* Shown;
  };
  // Braces decide where a value ends. In {a;b=c} the semicolon belongs to the value, so all of it
  // is masked. A brace that is never closed runs to the end of the text, and the User ID after it
  // disappears with the secret. Password=b inside the braces of Other is part of that value and
  // not a key, so it stays. Empty pairs and text without pairs come back unchanged.
  const TCase cases[] = {
      {u"Data Source=/data/shop.add;DDPassword=dd1;User ID=adm;Password=pw1;ServerType=1",
       u"Data Source=/data/shop.add;DDPassword=***;User ID=adm;Password=***;ServerType=1"},
      {u"password=a;PASSWORD=b", u"password=***;PASSWORD=***"},
      {u"EncryptionPassword={a;b=c};TableType=ADT", u"EncryptionPassword=***;TableType=ADT"},
      {u"Pwd=x", u"Pwd=***"},
      {u"Password={never closed;User ID=x", u"Password=***"},
      {u"Password=", u"Password=***"},
      {u"Other={a;Password=b};Password=c", u"Other={a;Password=b};Password=***"},
      {u"Data Source=C:\\x;;User ID=u;", u"Data Source=C:\\x;;User ID=u;"},
      {u"no pairs at all", u"no pairs at all"},
      {u"", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Given));
    EXPECT_EQ(ADSMaskConnStr(c.Given), c.Shown);
  }
}

}  // namespace
}  // namespace QuonixTest
