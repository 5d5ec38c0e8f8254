// The monitor client base and the custom client: the trace line, the names of senders, secrets,
// the tracing switch with its failure latch, the link component and the factories.
#include <gtest/gtest.h>

#include "../../stan/uQXStanTestDoubles_fixture.h"
#include "uQXMoniFlatFile.h"
#include "uQXMoniTest_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Adds nothing to TObject, so SenderNames can use it for an object without a name, which is shown
// by its address text.
class TPlainSender : public TObject {
  QX_CLASS(TPlainSender, TObject)
};

// A custom client whose start can be refused or made to fail.
class TSwitchClient : public TQXMoniCustomClient {
  // Drives the base class through both ways a start can fail, a false result and an exception, and
  // counts the attempts so that tests can tell a latched client from one that tried again.
  QX_OBJECT_CLASS(TSwitchClient, TQXMoniCustomClient)
 public:
  // Looked at only while tracing is being switched on; switching off succeeds in every mode.
  enum class TMode { Accept, Refuse, Raise } Mode = TMode::Accept;
  bool Allowed = true;
  // Goes up on entry, before the throw, so raised and refused attempts count, as do calls for
  // switching off.
  int Calls = 0;

 protected:
  // GetTracing() already gives the requested state when this runs. The caller takes that state
  // back if the result is false or an exception leaves here, which is why GetTracing() reads false
  // after a failed start.
  bool DoTracingChanged() override {
    ++Calls;
    if (GetTracing() && Mode == TMode::Raise) throw Exception(u"no route to the monitor");
    return !GetTracing() || Mode == TMode::Accept;
  }
  bool OperationAllowed() override { return Allowed; }
};

// Each test begins with tracing on, a recorder attached, all event kinds enabled and the
// indentation level at zero. The exact texts expected below depend on that start.
class CustomClient : public ::testing::Test {
 protected:
  void SetUp() override {
    Client = NewClient<TQXMoniCustomClient, IQXMoniCustomClient>();
    Recorder = MakeIntf<TLineRecorder, IQXMoniClientOutputHandler>();
    Client->SetOutputHandler(Recorder.Get());
    // Switching tracing on or off writes no line of its own here; the tests that compare the
    // complete list of messages rely on this.
    Client->SetTracing(true);
  }
  // The cast holds because SetUp puts nothing but a TLineRecorder into Recorder.
  TLineRecorder& Lines() { return *static_cast<TLineRecorder*>(Recorder.Get()); }
  // The text of one progress event with the message "M".
  String Line(TVarRecList AArgs) {
    // A progress event leaves the indentation level alone, so any number of calls in a row give
    // the same " . " prefix. The arguments are read in pairs, name then value.
    Client->Notify(TQXMoniEventKind::ekCmdExecute, TQXMoniEventStep::esProgress, nullptr, u"M", AArgs);
    return Lines().Last().Message;
  }
  void Step(TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs = {},
            TQXMoniEventKind AKind = TQXMoniEventKind::ekAdaptUpdate) {
    Client->Notify(AKind, AStep, nullptr, AMsg, AArgs);
  }

  IPtr<IQXMoniCustomClient> Client;
  IPtr<IQXMoniClientOutputHandler> Recorder;
};

TEST_F(CustomClient, ArgumentKindsAndValueForms) {
  const String text = u"txt";
  // The two bytes C3 A4 are the UTF-8 form of U+00E4, so the expected text shows that narrow
  // strings are decoded as UTF-8 and not byte by byte.
  const AnsiString ansi = "ansi \xC3\xA4";
  // Currency counts in ten-thousandths: raw 123400 is 12.34, and the trailing zeros are not
  // printed.
  const Currency money = Currency::FromRaw(123400);
  // Each pair holds the actual line, then the expected one. The Line calls run in order while the
  // array is built, and each returns its own copy of the text, so later events don't disturb
  // earlier results.
  const std::pair<String, const char16_t*> cases[] = {
      {Line({u"N", 5}), u" . M [N=5]"},
      {Line({u"N", -9000000000LL}), u" . M [N=-9000000000]"},
      {Line({u"N", 4000000000u}), u" . M [N=4000000000]"},
      {Line({u"B", true}), u" . M [B=True]"},
      {Line({u"F", 1.5}), u" . M [F=1.5]"},
      {Line({u"C", money}), u" . M [C=12.34]"},
      {Line({u"C", 'x'}), u" . M [C=\"x\"]"},
      {Line({u"W", u'\u0436'}), u" . M [W=\"\u0436\"]"},
      {Line({u"P", "abc"}), u" . M [P=\"abc\"]"},
      {Line({u"P", static_cast<const char*>(nullptr)}), u" . M [P=\"\"]"},
      {Line({u"P", u"wide"}), u" . M [P=\"wide\"]"},
      {Line({u"A", ansi}), u" . M [A=\"ansi \u00e4\"]"},
      {Line({u"S", text}), u" . M [S=\"txt\"]"},
      {Line({u"Ptr", reinterpret_cast<const void*>(0x12AB)}), u" . M [Ptr=$00000000000012AB]"},
      {Line({u"V", C_QX_MoniNull}), u" . M [V=<null>]"},
      {Line({u"V", C_QX_MoniUnassigned}), u" . M [V=<unassigned>]"},
      // "@" names: the name without "@" and the value without quotes.
      {Line({u"@SQL", String(u"select 1")}), u" . M [SQL=select 1]"},
      {Line({u"SQL", String(u"select 1")}), u" . M [SQL=\"select 1\"]"},
      {Line({"@N", 7}), u" . M [N=7]"},
      // Names that are not text are shown like values, text among them quoted.
      {Line({5, text}), u" . M [5=\"txt\"]"},
      {Line({C_QX_MoniNull, 1}), u" . M [<null>=1]"},
      {Line({reinterpret_cast<const void*>(16), 1}), u" . M [$0000000000000010=1]"},
      // Odd counts: a trailing single element is dropped.
      {Line({}), u" . M"},
      {Line({u"Alone"}), u" . M"},
      {Line({u"A", 1, u"B"}), u" . M [A=1]"},
      {Line({u"A", 1, u"B", 2, u"C"}), u" . M [A=1, B=2]"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
}

TEST_F(CustomClient, ArgumentsOfOtherKindsAreProgrammingErrors) {
  // Refused although it holds a plain 1, which would be accepted as an integer: the kind of the
  // element decides, not its content.
  const Variant v(1);
  TPlainSender obj;
  EXPECT_THROW(Line({u"V", v}), EAssertionFailed);
  EXPECT_THROW(Line({u"C", TPlainSender::StaticClass()}), EAssertionFailed);
  // The static type matters. An address passed as const void* is a valid value and prints in
  // hexadecimal, while the same address passed as an object pointer is refused.
  EXPECT_THROW(Line({u"O", static_cast<const TObject*>(&obj)}), EAssertionFailed);
  EXPECT_THROW(Line({u"I", static_cast<IInterface*>(Recorder.Get())}), EAssertionFailed);
}

// A start line is written at the current level and then raises it; an end line lowers the level
// first. Three starts are therefore written at levels 0, 1 and 2 and leave 3, and the first end
// drops to 2 and gets 8 blanks, in line with its start.
TEST_F(CustomClient, NestedOperationsIndentByFourBlanksPerLevel) {
  const String orders = u"ORDERS";
  Step(TQXMoniEventStep::esStart, u"Process", {u"LimitToTable", orders});
  Step(TQXMoniEventStep::esStart, u"Insert", {u"ARow.Table.Name", orders});
  Step(TQXMoniEventStep::esStart, u"ProcessRequest", {u"ARow.Table.Name", orders});
  Step(TQXMoniEventStep::esEnd, u"ProcessRequest", {u"ARow.Table.Name", orders});
  Step(TQXMoniEventStep::esEnd, u"Insert", {u"ARow.Table.Name", orders});
  Step(TQXMoniEventStep::esEnd, u"Process", {u"LimitToTable", orders});
  EXPECT_EQ(Lines().Messages(), (std::vector<String>{
                                    u">> Process [LimitToTable=\"ORDERS\"]",
                                    u"    >> Insert [ARow.Table.Name=\"ORDERS\"]",
                                    u"        >> ProcessRequest [ARow.Table.Name=\"ORDERS\"]",
                                    u"        << ProcessRequest [ARow.Table.Name=\"ORDERS\"]",
                                    u"    << Insert [ARow.Table.Name=\"ORDERS\"]",
                                    u"<< Process [LimitToTable=\"ORDERS\"]",
                                }));
}

// The level runs like this: a lowers it to -1, b stays there, c is written at -1 and raises it to
// 0, d is written at 0 and raises it to 1, so e is the first line with 4 blanks.
TEST_F(CustomClient, LevelFollowsOperationsAlsoWhenLinesAreNotShown) {
  // An end without a start goes below zero: no indentation until the level is positive again.
  Step(TQXMoniEventStep::esEnd, u"a");
  Step(TQXMoniEventStep::esProgress, u"b");
  Step(TQXMoniEventStep::esStart, u"c");
  Step(TQXMoniEventStep::esStart, u"d");
  Step(TQXMoniEventStep::esProgress, u"e");
  // A filtered kind and tracing off still move the level.
  Client->SetEventKinds(C_QX_MoniAllEventKinds - TQXMoniEventKinds{TQXMoniEventKind::ekVendor});
  // Writes nothing but raises the level from 1 to 2, which is why f has 8 blanks before its
  // marker.
  Step(TQXMoniEventStep::esStart, u"hidden", {}, TQXMoniEventKind::ekVendor);
  Step(TQXMoniEventStep::esProgress, u"f");
  Client->SetTracing(false);
  // Lowers the level from 2 to 1 while tracing is off. Were it ignored, g would be indented like
  // f, and starts and ends would no longer match after tracing is switched back on.
  Step(TQXMoniEventStep::esEnd, u"off");
  Client->SetTracing(true);
  Step(TQXMoniEventStep::esProgress, u"g");
  EXPECT_EQ(Lines().Messages(), (std::vector<String>{u"<< a", u" . b", u">> c", u">> d", u"     . e",
                                                     u"         . f", u"     . g"}));
}

TEST_F(CustomClient, EventKindsStartWithAllTwelveAndFilterLines) {
  EXPECT_EQ(Client->GetEventKinds().Count(), 12);
  Client->SetEventKinds({TQXMoniEventKind::ekError});
  Step(TQXMoniEventStep::esProgress, u"dropped", {}, TQXMoniEventKind::ekCmdPrepare);
  Step(TQXMoniEventStep::esProgress, u"kept", {}, TQXMoniEventKind::ekError);
  EXPECT_EQ(Lines().Messages(), std::vector<String>{u" . kept"});
}

TEST_F(CustomClient, SenderNames) {
  TPlainSender plain;
  IPtr<TTestObject> named = MakeNamed(u"Conn1");
  TQXComponent comp;
  comp.SetName(u"Connection1");
  // Taken before the object is used as a sender, to check at the end that Notify leaves no
  // reference behind.
  const int refs = named->RefCount();
  struct TCase {
    TObject* Sender;
    String ClassName;
    String ObjName;
  } cases[] = {
      {nullptr, u"<nil>", u""},
      {&plain, u"TPlainSender", QXObjectAddressText(&plain)},
      {named.Get(), u"TTestObject", u"Conn1"},
      {&comp, u"TQXComponent", u"Connection1"},
  };
  for (const TCase& c : cases) {
    Client->Notify(TQXMoniEventKind::ekConnConnect, TQXMoniEventStep::esProgress, c.Sender, u"x", {});
    EXPECT_EQ(Lines().Last().ClassName, c.ClassName);
    EXPECT_EQ(Lines().Last().ObjName, c.ObjName);
  }
  // Seventeen characters match a "$" followed by 16 hexadecimal digits, the width also used for
  // pointer values.
  EXPECT_EQ(QXObjectAddressText(&plain).size(), 17u);
  EXPECT_EQ(named->RefCount(), refs);
}

TEST_F(CustomClient, SecretsNeverReachALine) {
  const String conn = u"Server=db;Password=s3cret;Pooled=True";
  // The braces make the semicolon part of the value. Masking that stopped at the first semicolon
  // would leave "x}" in the line.
  const String braced = u"Server=db;PWD={s3cret;x}";
  // Masking works in two ways. A telling argument name hides the whole value, even a number, and
  // drops the quotes; under other names the text is searched for key=value parts and only the
  // secret part is replaced, so Server and Pooled stay readable.
  const std::pair<String, const char16_t*> cases[] = {
      {Line({u"Password", u"s3cret"}), u" . M [Password=*****]"},
      {Line({u"@PWD", u"s3cret"}), u" . M [PWD=*****]"},
      {Line({u"NewPassword", 1234}), u" . M [NewPassword=*****]"},
      {Line({u"ConnectionString", conn}), u" . M [ConnectionString=\"Server=db;Password=*****;Pooled=True\"]"},
      {Line({u"@Params", braced}), u" . M [Params=Server=db;PWD=*****]"},
      {Line({u"@ApiKey", u"s3cret"}), u" . M [ApiKey=*****]"},
      {Line({u"Token", u"s3cret"}), u" . M [Token=*****]"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
  // The message text is masked as well, not just the arguments.
  Client->Notify(TQXMoniEventKind::ekConnConnect, TQXMoniEventStep::esStart, nullptr, u"Open " + conn, {});
  EXPECT_EQ(Lines().Last().Message, u">> Open Server=db;Password=*****;Pooled=True");
  Client->Notify(TQXMoniEventKind::ekConnConnect, TQXMoniEventStep::esStart, nullptr,
                 u"Open Server=db;ClientSecret=s3cret", {});
  // The start event before this one was never ended, so this line is indented by one level; Trim
  // removes those blanks before the comparison.
  EXPECT_EQ(Trim(Lines().Last().Message), u">> Open Server=db;ClientSecret=*****");
  // Covers every line recorded in this test, including those made while the table was built.
  for (const String& m : Lines().Messages()) EXPECT_EQ(m.find(u"s3cret"), String::npos) << Utf8Encode(m);
}

// ---------------------------------------------------------------------------------------------
// The tracing switch

TEST(MoniClientBase, AFailedStartLatchesUntilReset) {
  for (auto mode : {TSwitchClient::TMode::Refuse, TSwitchClient::TMode::Raise}) {
    IPtr<IQXMoniClient> client = NewClient<TSwitchClient, IQXMoniClient>();
    // Mode, Calls and GetFailure are reached through the class, not the interface. The raw pointer
    // is good only as long as client holds the object.
    auto* impl = dynamic_cast<TSwitchClient*>(client.Get());
    IPtr<IQXMoniClientOutputHandler> recorder = MakeIntf<TLineRecorder, IQXMoniClientOutputHandler>();
    client->SetOutputHandler(recorder.Get());
    impl->Mode = mode;
    client->SetTracing(true);
    EXPECT_FALSE(client->GetTracing());
    EXPECT_TRUE(impl->GetFailure());
    // An exception's text reaches the output handler as one line under the client's class name,
    // even though tracing did not start.
    if (mode == TSwitchClient::TMode::Raise) {
      const auto lines = static_cast<TLineRecorder*>(recorder.Get())->Lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].ClassName, u"TSwitchClient");
      EXPECT_NE(lines[0].Message.find(u"no route to the monitor"), String::npos);
    }
    // Latched: no further attempt until ResetFailure.
    impl->Mode = TSwitchClient::TMode::Accept;
    // With Mode now accepting, only the latch can keep tracing off; an unchanged count shows that
    // DoTracingChanged was not even called.
    const int calls = impl->Calls;
    client->SetTracing(true);
    EXPECT_FALSE(client->GetTracing());
    EXPECT_EQ(impl->Calls, calls);
    client->ResetFailure();
    client->SetTracing(true);
    EXPECT_TRUE(client->GetTracing());
    // Detaches the recorder while both objects still exist; recorder is declared later and so is
    // released before client.
    client->SetOutputHandler(nullptr);
  }
}

TEST(MoniClientBase, SwitchingIsRefusedWhenTheOperationIsNotAllowed) {
  IPtr<IQXMoniClient> client = NewClient<TSwitchClient, IQXMoniClient>();
  auto* impl = dynamic_cast<TSwitchClient*>(client.Get());
  impl->Allowed = false;
  client->SetTracing(true);
  EXPECT_FALSE(client->GetTracing());
  // The permission check comes before DoTracingChanged, and a refusal there does not count as a
  // failure, so nothing latches.
  EXPECT_EQ(impl->Calls, 0);
  EXPECT_FALSE(impl->GetFailure());
  // The base client keeps no registry of traced objects.
  EXPECT_EQ(client->RegisterAdapter(nullptr), 0u);
}

// ---------------------------------------------------------------------------------------------
// Link component and factories

TEST(MoniCustomClientLink, HandsLinesToOnOutputAndLetsGo) {
  // Declared outside the block so that the client outlives the link and can be examined
  // afterwards.
  IPtr<IQXMoniCustomClient> client;
  {
    TQXMoniCustomClientLink link;
    client = link.GetCClient();
    std::vector<String> got;
    link.SetOnOutput([&](TQXMoniClientLinkBase* ASender, const String&, const String&, const String& AMessage) {
      EXPECT_EQ(ASender, &link);
      got.push_back(AMessage);
    });
    EXPECT_TRUE(client->GetOutputHandler());
    link.SetTracing(true);
    EXPECT_TRUE(client->GetTracing());
    link.Notify(TQXMoniEventKind::ekComponent, TQXMoniEventStep::esProgress, &link, u"hello", {u"n", 1});
    EXPECT_EQ(got, std::vector<String>{u" . hello [n=1]"});
    link.SetOnOutput(nullptr);
    EXPECT_FALSE(client->GetOutputHandler());
    // Puts a handler back so that the link still has one to remove when it is destroyed; otherwise
    // the check after the block would hold already. This one captures nothing, so it doesn't
    // depend on got, which is destroyed before link.
    link.SetOnOutput([](TQXMoniClientLinkBase*, const String&, const String&, const String&) {});
  }
  // Gone with the link: the handler and tracing.
  EXPECT_FALSE(client->GetOutputHandler());
  EXPECT_FALSE(client->GetTracing());
}

// Links of one kind share the client: one link going away leaves the other's handler alone.
TEST(MoniCustomClientLink, ALinkTakesAwayOnlyItsOwnHandler) {
  TQXMoniCustomClientLink kept;
  int keptLines = 0;
  {
    TQXMoniCustomClientLink gone;
    gone.SetOnOutput([](TQXMoniClientLinkBase*, const String&, const String&, const String&) {});
    // Set after the other link's handler, so this is the one in place on the shared client when
    // gone is destroyed. If that link cleared the handler without checking whose it is, keptLines
    // would stay 0.
    kept.SetOnOutput([&](TQXMoniClientLinkBase*, const String&, const String&, const String&) { ++keptLines; });
  }
  kept.SetTracing(true);
  kept.Notify(TQXMoniEventKind::ekComponent, TQXMoniEventStep::esProgress, nullptr, u"x", {});
  EXPECT_EQ(keptLines, 1);
}

TEST(MoniCustomClientLink, TracingIsOnlyRememberedAtDesignTime) {
  TQXMoniCustomClientLink link;
  // Has to come before SetTracing, which then stores the value in the link without passing it to
  // the client.
  link.SetDesigning(true);
  link.SetTracing(true);
  EXPECT_TRUE(link.GetTracing());
  // The client is shared by links of this kind, so this also needs earlier links to have switched
  // tracing off when they went away.
  EXPECT_FALSE(link.GetCClient()->GetTracing());
  EXPECT_EQ(link.GetEventKinds(), C_QX_MoniAllEventKinds);
  EXPECT_TRUE(IsDefaultPropValue(&link, *GetPropInfo(&link, u"EventKinds")));
}

TEST(MoniFactories, OneClientOfEachKindPerProcess) {
  IPtr<IQXMoniCustomClient> custom1, custom2;
  IPtr<IQXMoniFlatFileClient> file1, file2;
  QXCreateInterface(custom1);
  QXCreateInterface(custom2);
  QXCreateInterface(file1);
  QXCreateInterface(file2);
  EXPECT_EQ(custom1, custom2);
  EXPECT_EQ(file1, file2);
  IPtr<IQXMoniClient> asClient = IPtr<IQXMoniClient>::Query(file1);
  ASSERT_TRUE(asClient);
  // Both sides are queried for the same interface first, since pointers to different interfaces of
  // one object may differ and would prove nothing.
  EXPECT_NE(static_cast<void*>(asClient.Get()), static_cast<void*>(IPtr<IQXMoniClient>::Query(custom1).Get()));
  // The flat file client answers to the custom client's interface too, so supporting that
  // interface does not tell the two kinds apart.
  EXPECT_TRUE(IPtr<IQXMoniCustomClient>::Query(file1));
}

}  // namespace
