// OCI handles, environment and errors: the environment each client version makes, its character
// sets and encoders, wrapping foreign handles, the status table, error records as items (kinds,
// object names, texts), the stored exception, traces without passwords, destruction that never
// raises.
#include <thread>

#include "RtlStream.h"
#include "uQXPhysOracle_fixture.h"
#include "uQXPhysTestDriver.h"
#include "uQXStanStorage.h"
#include "../../stan/uQXStanStorage_fixture.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// Statuses are plain numbers here because Control.Inject takes the value the client call is to
// return.
constexpr int CSuccessWithInfo = 1;
constexpr int CError = -1;

// Turns UTF-16 text into UTF-8, so that it can be compared with std::string and printed readably
// when a check fails.
std::string Text(const String& AText) { return Utf8Encode(AText); }

// What a failing action raises: its code, kind, message and items; code 0 when nothing.
struct TRaised {
  int Code = 0;
  K Kind = K::ekOther;
  String Message;
  // Own copies: the exception's items are gone once its handler ends, while the checks run after
  // that.
  std::vector<std::unique_ptr<TQXDBError>> Items;
};

// Runs the action and turns what it throws into plain data. An engine exception fills every field.
// Another EQXException gives only code and message, leaving the kind at ekOther and the items
// empty. Anything of another type passes through and fails the test.
template <class F>
TRaised Raised(F AAction) {
  TRaised r;
  try {
    AAction();
  } catch (const EQXDBEngineException& e) {
    r.Code = e.GetQXCode();
    r.Kind = e.GetKind();
    r.Message = e.GetMessage();
    for (int i = 0; i < e.GetErrorCount(); ++i) {
      auto item = std::make_unique<TQXDBError>();
      item->Assign(*e.GetErrors(i));
      r.Items.push_back(std::move(item));
    }
  } catch (const EQXException& e) {
    r.Code = e.GetQXCode();
    r.Message = e.GetMessage();
  }
  return r;
}

// Makes one environment per case against a fresh client, so call counts start at zero, and checks
// which creating call was used, with which arguments, and which names and encoders came out of it.
TEST(OCIEnv, EachClientVersionMakesItsEnvironmentAndCharacterSet) {
  struct TCase {
    // An initializer_list only points at its numbers. Brace-initialising the array of cases keeps
    // them alive as long as the array; a TCase copied to somewhere that outlives it would point at
    // dead storage.
    std::initializer_list<int> Version;
    const char16_t* Charset;  // asked for; empty: none
    int Code;                 // 0, or the error InitEnv raises
    const char* Entry;        // the creating call and what it was given
    const char* Detail;
    const char16_t* CharsetName;
    int ExplicitID;
    bool ByteSemantic;
    TQXEncoding Meta;
    TQXEncoding Data;
  };
  using E = TQXEncoding;
  // The charset=1000 in the details is always UTF-16, whatever set was asked for: the requested
  // set shows only in the name, the explicit ID and the data encoder. For example, we8iso8859p1 on
  // 11.2 still creates with 1000 but gives ID 31 and ecANSI.
  const TCase cases[] = {
      // Below 8.1 there is no UTF-16 mode: the old pair of calls is never reached.
      {{8, 0, 5, 0, 0}, u"", 1301, nullptr, nullptr, u"", 0, false, E::ecDefault, E::ecDefault},
      {{8, 1, 7, 0, 0}, u"", 0, "OCIEnvCreate", "mode=3", u"UTF8", 871, false, E::ecANSI, E::ecUTF8},
      {{9, 0, 1, 1, 0}, u"WE8ISO8859P1", 1301, nullptr, nullptr, u"", 0, false, E::ecDefault, E::ecDefault},
      {{9, 0, 1, 1, 1}, u"", 0, "OCIEnvCreate", "mode=16387", u"UTF8", 871, false, E::ecUTF16, E::ecUTF8},
      {{9, 2, 0, 0, 0}, u"", 0, "OCIEnvNlsCreate", "mode=3 charset=1000 ncharset=1000", u"AL32UTF8", 873, true,
       E::ecUTF16, E::ecUTF8},
      {{11, 2, 0, 4, 0}, u"we8iso8859p1", 0, "OCIEnvNlsCreate", "mode=3 charset=1000 ncharset=1000",
       u"WE8ISO8859P1", 31, true, E::ecUTF16, E::ecANSI},
      {{11, 2, 0, 4, 0}, u"UTF16", 0, "OCIEnvNlsCreate", "mode=3 charset=1000 ncharset=1000", u"UTF16", 1000, true,
       E::ecUTF16, E::ecUTF16},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(*c.Version.begin()) + " " + Text(c.Charset));
    TOCILoaded client(c.Version);
    // Taken before the environment exists. The inner block then destroys the environment, so the
    // count after it must be back at this value.
    const int live = client.Control.LiveHandles();
    {
      TOCIEnv env(&client.Lib, nullptr, nullptr);
      String message;
      ASSERT_EQ(QXCode([&] { env.InitEnv(c.Charset); }, message), c.Code) << Text(message);
      if (c.Code != 0) {
        EXPECT_EQ(env.GetHandle(), nullptr);
        // The refusal names the set in brackets, and UTF16 when the case asked for none.
        EXPECT_NE(message.find(String(u"[") + (*c.Charset ? c.Charset : u"UTF16") + u"]"), String::npos);
        // A refused case ends here: the creating call and the handle count below are checked only
        // for environments that were made.
        continue;
      }
      EXPECT_EQ(client.Control.CallsOf(c.Entry), 1);
      EXPECT_EQ(client.Control.LastDetail(c.Entry), c.Detail);
      // The two counts are added, so a single check shows that neither call of the old pair
      // happened.
      EXPECT_EQ(client.Control.CallsOf("OCIInitialize") + client.Control.CallsOf("OCIEnvInit"), 0);
      EXPECT_EQ(client.Control.HandleKind(env.GetHandle()), "OCI_HTYPE_ENV");
      EXPECT_EQ(client.Control.HandleKind(env.GetError()->GetHandle()), "OCI_HTYPE_ERROR");
      EXPECT_EQ(env.GetCharsetName(), c.CharsetName);
      EXPECT_EQ(env.GetExplicitCharsetID(), c.ExplicitID);
      EXPECT_EQ(env.GetByteSemantic(), c.ByteSemantic);
      EXPECT_EQ(env.GetMetaEncoder()->GetEncoding(), c.Meta);
      EXPECT_EQ(env.GetDataEncoder()->GetEncoding(), c.Data);
    }
    EXPECT_EQ(client.Control.LiveHandles(), live);
  }
}

// With no set asked for, the environment takes the client's own: 178 gives WE8MSWIN1252 as name
// and 178 as explicit ID.
TEST(OCIEnv, NLSSetsComeFromTheClientAndNamesConvertBothWays) {
  TOCILoaded client;
  // Must come before InitEnv, which is where the client's sets are expected to be picked up.
  client.Control.SetNlsCharsets(178, 2000);
  TOCIEnv env(&client.Lib, nullptr, nullptr);
  env.InitEnv(String());
  EXPECT_EQ(env.GetNLS_CHARSET_ID(), 178);
  EXPECT_EQ(env.GetNLS_NCHARSET_ID(), 2000);
  EXPECT_EQ(env.GetCharsetName(), u"WE8MSWIN1252");
  EXPECT_EQ(env.GetExplicitCharsetID(), 178);
  EXPECT_EQ(client.Control.LastDetail("OCINlsEnvironmentVariableGet"), "item=94 size=2");
  // Names are matched without regard to case. An unknown name answers 0 and does not raise, so
  // callers have to test for it.
  EXPECT_EQ(env.CharSetNameToId(u"cl8mswin1251"), 171);
  EXPECT_EQ(env.CharSetIdToName(871), u"UTF8");
  EXPECT_EQ(env.CharSetNameToId(u"NO_SUCH_SET"), 0);
  EXPECT_EQ(env.GetENV_UTF16(), 1);
  EXPECT_EQ(env.GetENV_CHARSET_ID(), 1000);
}

// Follows one text through three client sets. The euro sign, U+20AC, tells them apart: ISO 8859-1
// has no place for it, Windows-1252 has it at 0x80, and UTF-8 needs the three bytes E2 82 AC.
TEST(OCIEnv, AnEightBitClientSetConvertsItsTextAndASetWithoutConverterIsRefused) {
  TOCILoaded client;
  struct TCase {
    const char16_t* Charset;
    std::string Bytes;  // of "Größe €": empty when the set has no euro sign (then refused)
  };
  // The literals are split before the "e" because a hex escape takes in every hex digit that
  // follows: "\xDFe" would be read as one oversized character.
  const TCase cases[] = {
      {u"WE8ISO8859P1", ""},
      {u"WE8MSWIN1252", "Gr\xF6\xDF" "e \x80"},
      {u"AL32UTF8", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC"},
  };
  const String text = u"Größe €";
  for (const TCase& c : cases) {
    SCOPED_TRACE(Text(c.Charset));
    TOCIEnv env(&client.Lib, nullptr, nullptr);
    env.InitEnv(c.Charset);
    TQXEncoder* data = env.GetDataEncoder();
    if (c.Bytes.empty()) {
      // Never stored as another text: refused, the character and the set named.
      String message;
      EXPECT_EQ(QXCode([&] { data->Encode(text); }, message), 353);
      EXPECT_NE(message.find(u"[U+20AC]"), String::npos) << Text(message);
      EXPECT_NE(message.find(u"[WE8ISO8859P1]"), String::npos) << Text(message);
      // Decoding still works after the refusal: the failed Encode leaves the encoder usable.
      EXPECT_EQ(data->Decode("Gr\xF6\xDF" "e"), u"Größe");
      continue;
    }
    EXPECT_EQ(data->Encode(text), c.Bytes);
    // The set's bytes read back as the text.
    EXPECT_EQ(data->Decode(c.Bytes), text);
  }
  // A set the client knows and this system cannot convert: refused, named.
  TOCIEnv env(&client.Lib, nullptr, nullptr);
  String message;
  EXPECT_EQ(QXCode([&] { env.InitEnv(u"XX8NOCONVERTER"); }, message), 1301);
  EXPECT_NE(message.find(u"[XX8NOCONVERTER]"), String::npos) << Text(message);
}

// A wrapper is built around another environment's handles and destroyed while the owner lives on.
// Its destructor must leave them alone, or the owner would be left with dead handles and free them
// a second time.
TEST(OCIEnv, AWrapperOfForeignHandlesFreesNothing) {
  TOCILoaded client;
  TOCIEnv owner(&client.Lib, nullptr, nullptr);
  owner.InitEnv(String());
  const int live = client.Control.LiveHandles();
  {
    TOCIEnv wrapper(&client.Lib, nullptr, static_cast<OCIEnv*>(owner.GetHandle()),
                    static_cast<OCIError*>(owner.GetError()->GetHandle()), u"utf8", 871, true, nullptr);
    EXPECT_FALSE(wrapper.GetOwnHandle());
    EXPECT_EQ(wrapper.GetCharsetName(), u"UTF8");
    EXPECT_EQ(wrapper.GetExplicitCharsetID(), 871);
    EXPECT_TRUE(wrapper.GetByteSemantic());
    // The client's own set, 873, stays apart from the 871 the wrapper was given as its explicit
    // ID.
    EXPECT_EQ(wrapper.GetNLS_CHARSET_ID(), 873);
    // A service wrapped around a null context: it reports blocking mode, and its destructor too
    // must free nothing.
    TOCIService service(&wrapper, static_cast<OCISvcCtx*>(nullptr), nullptr);
    EXPECT_FALSE(service.GetNONBLOCKING_MODE());
  }
  EXPECT_EQ(client.Control.LiveHandles(), live);
  EXPECT_EQ(client.Control.HandleKind(owner.GetHandle()), "OCI_HTYPE_ENV");
  // The owner is still alive at this point, so not one free may have been counted yet.
  EXPECT_EQ(client.Control.CallsOf("OCIHandleFree"), 0);
}

// Six threads ask for a name at the same time. All must get the right ID, yet only one environment
// may be created between them.
TEST(OCIEnv, TheLibrarysOwnEnvironmentIsMadeOnceUnderItsLock) {
  TOCILoaded client;
  const int live = client.Control.LiveHandles();
  std::vector<std::thread> threads;
  // Starts at -1, which is neither the expected 31 nor the 0 of an unknown name, so a thread that
  // wrote nothing would show. Each thread writes its own element and the vector is never resized,
  // so the writes need no lock.
  std::vector<int> ids(6, -1);
  for (size_t i = 0; i < ids.size(); ++i)
    threads.emplace_back([&, i] { ids[i] = client.Lib.CharSetNameToId(u"WE8ISO8859P1"); });
  for (std::thread& t : threads) t.join();
  for (int id : ids) EXPECT_EQ(id, 31);
  EXPECT_EQ(client.Control.CallsOf("OCIEnvNlsCreate"), 1);
  EXPECT_EQ(client.Control.LiveHandles(), live + 2);  // its environment and error handle
  // Unload gives up the library's environment and error handle, which brings the count back to
  // where it began.
  client.Lib.Unload();
  EXPECT_EQ(client.Control.LiveHandles(), live);
}

// The library is asked directly, with no TOCIEnv made by the test. The answer is 0, as for an
// unknown name, and the unchanged handle count shows that no environment was created just to find
// that out.
TEST(OCIEnv, AClientBefore92NamesNoSetAndMakesNoEnvironmentForIt) {
  for (std::initializer_list<int> version : {std::initializer_list<int>{8, 0, 5, 0, 0}, {9, 0, 1, 1, 1}}) {
    TOCILoaded client(version);
    const int live = client.Control.LiveHandles();
    EXPECT_EQ(client.Lib.CharSetNameToId(u"WE8ISO8859P1"), 0);
    EXPECT_EQ(client.Control.LiveHandles(), live);
  }
}

// ---------------------------------------------------------------------------------------------
// Status checks and records

struct TEnvScene {
  explicit TEnvScene(std::initializer_list<int> AVersion = {11, 2, 0, 4, 0}) : Client(AVersion), Env(&Client.Lib, nullptr, nullptr) {
    Env.InitEnv(String());
  }
  // A call that reaches the client: an attribute set on the error handle.
  void Call() { Env.GetError()->SetUB4Attr(11, 1); }
  // Must stay declared before Env: Env is built with a pointer to Client.Lib, and members are
  // destroyed in reverse order, so Env can still free its handles through the client.
  TOCILoaded Client;
  TOCIEnv Env;
};

// One status at a time is injected into the same attribute call. Status 1 passes and keeps its
// record as info, 0 and the unlisted 42 pass without a trace, and the others raise 1300. Where the
// client has no record, the message is made from the status name.
TEST(OCIError, EachStatusRaisesKeepsInfoOrPassesAsTheTableSays) {
  struct TCase {
    int Status;
    // Written as "code|text", one record after another separated by line breaks.
    const char* Records;
    int Code;   // 1300 when it raises
    K Kind;
    const char16_t* Message;  // what the message ends with
    bool Info;
  };
  const TCase cases[] = {
      {0, "", 0, K::ekOther, u"", false},
      {CSuccessWithInfo, "24344|ORA-24344: success with compilation error", 0, K::ekOther, u"", true},
      {99, "", 1300, K::ekOther, u"[Phys][Ora][OCI] OCI_NEED_DATA", false},
      {100, "1403|ORA-01403: no data found", 1300, K::ekNoDataFound, u"ORA-01403: no data found", false},
      {CError, "942|ORA-00942: table or view does not exist", 1300, K::ekObjNotExists,
       u"ORA-00942: table or view does not exist", false},
      {-2, "", 1300, K::ekOther, u"OCI_INVALID_HANDLE", false},
      {-3123, "", 1300, K::ekOther, u"OCI_STILL_EXECUTING", false},
      {-24200, "", 1300, K::ekOther, u"OCI_CONTINUE", false},
      {42, "", 0, K::ekOther, u"", false},
  };
  TEnvScene scene;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Status);
    // Info outlives the call that set it, so without this the record kept by the status 1 case
    // would still be there in the next one.
    scene.Env.GetError()->ClearInfo();
    scene.Client.Control.Inject("OCIAttrSet", 1, c.Status, c.Records);
    const TRaised r = Raised([&] { scene.Call(); });
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_EQ(r.Kind, c.Kind);
    if (c.Code) {
      // An "ends with" check. The size is compared first because the subtraction would otherwise
      // wrap around and compare would throw out_of_range.
      EXPECT_TRUE(r.Message.size() >= std::char_traits<char16_t>::length(c.Message) &&
                  r.Message.compare(r.Message.size() - std::char_traits<char16_t>::length(c.Message),
                                    String::npos, c.Message) == 0)
          << Text(r.Message);
      // One item is expected even for a status without records, so handlers can rely on the first
      // item.
      ASSERT_EQ(r.Items.size(), 1u);
    }
    EXPECT_EQ(scene.Env.GetError()->GetInfo() != nullptr, c.Info);
  }
  // Info stays until cleared; IgnoreErrors lets every status pass and keeps no info.
  scene.Client.Control.Inject("OCIAttrSet", 1, CSuccessWithInfo, "28002|ORA-28002: the password will expire");
  // The first call stores the info. The second succeeds plainly and must not wipe it.
  scene.Call();
  scene.Call();
  ASSERT_NE(scene.Env.GetError()->GetInfo(), nullptr);
  EXPECT_EQ(scene.Env.GetError()->GetInfo()->GetKind(), K::ekUserPwdWillExpire);
  // Cleared before errors are ignored, so that the null at the end shows that the ignored
  // statuses, status 1 among them, stored nothing.
  scene.Env.GetError()->ClearInfo();
  scene.Env.GetError()->SetIgnoreErrors(true);
  for (int status : {CError, CSuccessWithInfo, -2, 100}) {
    scene.Client.Control.Inject("OCIAttrSet", 1, status, "1017|ORA-01017: invalid username/password");
    EXPECT_EQ(Raised([&] { scene.Call(); }).Code, 0) << status;
  }
  EXPECT_EQ(scene.Env.GetError()->GetInfo(), nullptr);
}

// All records are given to a single failing call, which must raise one exception with an item for
// each, in the same order.
TEST(OCIError, RecordsBecomeItemsWithTheirKindsObjectNamesAndTexts) {
  struct TCase {
    const char* Record;
    K Kind;
    const char16_t* ObjName;
  };
  // The two 6550 rows share a code and differ in the PLS number on their second line: 00306 gives
  // ekInvalidParams, 00201 stays ekOther. Their object names are empty because only the first line
  // is searched for parentheses, so the "(x)" after the line break does not count.
  const TCase cases[] = {
      {"1|ORA-00001: unique constraint (SCOTT.PK_EMP) violated", K::ekUKViolated, u"SCOTT.PK_EMP"},
      {"3113|ORA-03113: end-of-file on communication channel", K::ekServerGone, u""},
      {"12514|ORA-12514: TNS:listener does not currently know of service", K::ekServerGone, u""},
      {"54|ORA-00054: resource busy (x)", K::ekRecordLocked, u"x"},
      {"1017|ORA-01017: invalid username/password; logon denied", K::ekUserPwdInvalid, u""},
      {"28001|ORA-28001: the password has expired", K::ekUserPwdExpired, u""},
      {"1013|ORA-01013: user requested cancel of current operation", K::ekCmdAborted, u""},
      {"1422|ORA-01422: exact fetch returns more than requested number of rows", K::ekTooManyRows, u""},
      {"2291|ORA-02291: integrity constraint (S.FK_A) violated - parent key not found", K::ekFKViolated, u"S.FK_A"},
      {"1036|ORA-01036: illegal variable name/number", K::ekInvalidParams, u""},
      {"6550|ORA-06550: line 1, column 7:\nPLS-00306: wrong number or types of arguments in call to 'P' (x)",
       K::ekInvalidParams, u""},
      {"6550|ORA-06550: line 1, column 7:\nPLS-00201: identifier 'P' must be declared", K::ekOther, u""},
      {"20001|ORA-20001: Größe (ÄÖ) überschritten", K::ekOther, u"ÄÖ"},
  };
  TEnvScene scene;
  std::string all;
  for (const TCase& c : cases) all += std::string(all.empty() ? "" : "\n") + c.Record;
  scene.Client.Control.Inject("OCIAttrSet", 1, CError, all.c_str());
  const TRaised r = Raised([&] { scene.Call(); });
  ASSERT_EQ(r.Items.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Record);
    const std::string record = cases[i].Record;
    const TQXDBError& item = *r.Items[i];
    // Levels count from 1, while the items are indexed from 0.
    EXPECT_EQ(item.GetLevel(), static_cast<int>(i + 1));
    // stoi stops at the bar, so "6550|ORA-06550: ..." gives 6550.
    EXPECT_EQ(item.GetErrorCode(), std::stoi(record));
    // A text of several lines keeps them all.
    EXPECT_EQ(Text(item.GetMessage()), record.substr(record.find('|') + 1));
    EXPECT_EQ(item.GetKind(), cases[i].Kind);
    EXPECT_EQ(item.GetObjName(), cases[i].ObjName);
    // An attribute call has neither a command text nor array rows, so both positions stay at -1.
    EXPECT_EQ(item.GetCommandTextOffset(), -1);
    EXPECT_EQ(item.GetRowIndex(), -1);
  }
  // Message and kind of the whole exception come from the first record, here ORA-00001. The twelve
  // others are reachable only through the items.
  EXPECT_EQ(r.Message, u"[Quonix][Phys][Ora] ORA-00001: unique constraint (SCOTT.PK_EMP) violated");
  EXPECT_EQ(r.Kind, K::ekUKViolated);
}

// RecordText takes the area's size in bytes, whatever the encoding: 512 bytes are 512 ANSI
// characters but only 256 UTF-16 units.
TEST(OCIError, ARecordIsReadWithinItsAreaTerminatedOrNot) {
  TQXBuffer buffer;
  TQXEncoder ansi(&buffer), utf16(&buffer);
  ansi.SetEncoding(TQXEncoding::ecANSI);
  utf16.SetEncoding(TQXEncoding::ecUTF16);
  // Full areas without a terminator: read to their end, nothing past it.
  std::vector<char> bytes(512, 'A');
  EXPECT_EQ(EOCINativeException::RecordText(ansi, bytes.data(), bytes.size()), String(512, u'A'));
  std::vector<char16_t> units(256, u'ß');
  EXPECT_EQ(EOCINativeException::RecordText(utf16, units.data(), units.size() * 2), String(256, u'ß'));
  // Terminated early, trimmed of blanks and line breaks.
  const char text[] = " \r\nORA-1: x\n\0garbage";
  // The size covers "garbage" and the closing zero as well, so the reading has to stop at the
  // first zero inside the area before the ends are trimmed.
  EXPECT_EQ(EOCINativeException::RecordText(ansi, text, sizeof text), u"ORA-1: x");
  // Only the first line counts, and the opening bracket must come before the closing one;
  // otherwise the name is empty.
  EXPECT_EQ(EOCINativeException::ObjNameOf(u"a (b) c\n(d)"), u"b");
  EXPECT_EQ(EOCINativeException::ObjNameOf(u"a ) b (c"), u"");
  EXPECT_EQ(EOCINativeException::ObjNameOf(u"first\nsecond (x)"), u"");
}

// Raises an exception with two items, keeps a duplicate past the handler, and sends it through the
// binary and the XML storage in turn.
TEST(OCIError, AStoredExceptionComesBackWithItsItems) {
  TEnvScene scene;
  scene.Client.Control.Inject("OCIAttrSet", 1, CError,
                              "2292|ORA-02292: integrity constraint (S.FK) violated\n942|ORA-00942: no table");
  std::unique_ptr<EQXException> copy;
  try {
    scene.Call();
  } catch (const EOCINativeException& e) {
    e.Duplicate(copy);
  }
  ASSERT_NE(copy, nullptr);
  for (int format = 0; format < 2; ++format) {
    SCOPED_TRACE(format);
    std::unique_ptr<TObject> obj = format == 0 ? StoreAndLoad<TQXBinStorage>(copy.get(), u"OCINativeException")
                                               : StoreAndLoad<TQXXMLStorage>(copy.get(), u"OCINativeException");
    // The cast checks that loading rebuilt the original class and not just a base exception.
    auto* back = dynamic_cast<EOCINativeException*>(obj.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetQXCode(), 1300);
    EXPECT_EQ(back->GetMessage(), copy->GetMessage());
    ASSERT_EQ(back->GetErrorCount(), 2);
    EXPECT_EQ(back->GetErrors(0)->GetObjName(), u"S.FK");
    EXPECT_EQ(back->GetErrors(1)->GetErrorCode(), 942);
    // The kind again follows the first item: 2292 gives ekFKViolated, and the 942 behind it has no
    // say.
    EXPECT_EQ(back->GetKind(), K::ekFKViolated);
  }
}

// ---------------------------------------------------------------------------------------------
// Traces and destruction

TEST(OCIHandle, TracesNameTheCallsAndNeverShowAPassword) {
  TOCILoaded client;
  // Lives outside the block, because the lines traced by the destructors are read only after the
  // block has ended.
  IPtr<TTestMoniClient> monitor(new TTestMoniClient);
  {
    TOCIEnv env(&client.Lib, nullptr, monitor.Get());
    // Has to be switched on before InitEnv, or the lines about creating the environment and the
    // NLS setup would be missing.
    env.SetTracing(true);
    env.InitEnv(String());
    TOCIService service(&env, nullptr);
    TOCISession session(&service);
    session.SetUSERNAME(u"scott");
    session.SetPASSWORD(u"Secret-1");
    // Read back as a password change does: masked too.
    EXPECT_EQ(session.GetPASSWORD(), u"Secret-1");
    service.SetSTMTCACHESIZE(20);
    EXPECT_EQ(service.GetSTMTCACHESIZE(), 20u);
    // Makes the next read of the password fail, which adds the ekError line checked below and
    // tests that the failing path shows no password either.
    client.Control.Inject("OCIAttrGet", 1, CError, "1017|ORA-01017: invalid username/password");
    EXPECT_EQ(Raised([&] { session.GetPASSWORD(); }).Code, 1300);
  }
  const std::vector<String> lines = monitor->Lines();
  // Compares whole lines, so any change to the wording of a trace fails here.
  auto has = [&](const String& ALine) { return std::find(lines.begin(), lines.end(), ALine) != lines.end(); };
  EXPECT_TRUE(has(u"ekVendor esProgress OCIEnvNlsCreate Mode=3 charset=OCI_UTF16ID ncharset=OCI_UTF16ID"));
  EXPECT_TRUE(has(u"ekVendor esStart NLS setup"));
  EXPECT_TRUE(has(u"ekVendor esProgress CharsetName=AL32UTF8"));
  EXPECT_TRUE(has(u"ekVendor esProgress OCIHandleAlloc @HKind=OCI_HTYPE_SVCCTX"));
  EXPECT_TRUE(has(u"ekVendor esProgress OCIAttrSet VType=str AType=22 Val=scott"));
  EXPECT_TRUE(has(u"ekVendor esProgress OCIAttrSet VType=str AType=23 Val=*****"));
  EXPECT_TRUE(has(u"ekVendor esProgress OCIAttrGet @VType=str AType=23 Result=*****"));
  EXPECT_TRUE(has(u"ekVendor esProgress OCIAttrGet @VType=ub4 AType=176 Result=20"));
  EXPECT_TRUE(has(u"ekError esProgress ORA-01017: invalid username/password Lvl=1 ErrCode=1017"));
  EXPECT_EQ(monitor->Everything().find(u"Secret-1"), String::npos);
  // Handles freed in the destructors, each traced with its address.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const String& l) {
    // Searched by its beginning, since the address that follows differs from run to run.
    return l.find(u"OCIHandleFree @HKind=OCI_HTYPE_SESSION HVal=") != String::npos && l.size() > 60;
  }));
  // Nothing is traced once tracing is off.
  const size_t before = monitor->Lines().size();
  // This environment has the same monitor but never gets SetTracing(true), so neither its creation
  // nor its setup may add a line.
  TOCIEnv quiet(&client.Lib, nullptr, monitor.Get());
  quiet.InitEnv(String());
  EXPECT_EQ(monitor->Lines().size(), before);
}

// A destructor is noexcept unless declared otherwise, so an exception leaving it would end the
// process. The failure to free must therefore end up in the trace alone.
TEST(OCIHandle, ADestructorDropsAFailureToFreeAndRaisesNothing) {
  TOCILoaded client;
  IPtr<TTestMoniClient> monitor(new TTestMoniClient);
  TOCIEnv env(&client.Lib, nullptr, monitor.Get());
  env.SetTracing(true);
  env.InitEnv(String());
  const int live = client.Control.LiveHandles();
  {
    auto service = std::make_unique<TOCIService>(&env, nullptr);
    // Injected after the service has allocated its handle, so the refusal meets the free in the
    // destructor.
    client.Control.Inject("OCIHandleFree", 1, -2);
    // Destroying through reset puts the destructor inside the checked statement; at the end of a
    // scope it could not be wrapped.
    EXPECT_NO_THROW(service.reset());
  }
  EXPECT_EQ(client.Control.LiveHandles(), live + 1);  // the client refused: the handle is still there
  // Filtered to error events, so the ordinary call traces do not count towards the single line
  // expected.
  const std::vector<String> errors = monitor->Lines(TQXMoniEventKind::ekError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], u"ekError esProgress OCIHandleFree failed @HKind=OCI_HTYPE_SVCCTX Status=-2");
}

}  // namespace
}  // namespace QuonixTest
