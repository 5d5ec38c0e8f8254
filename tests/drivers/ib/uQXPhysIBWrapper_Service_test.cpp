// The services manager wrapper: the blocks each action sends (byte for byte), the readers of the
// manager's replies (lines, user lists, hostile replies), and the actions on the test server.
#include <gtest/gtest.h>

#include "RtlExcept.h"
#include "RtlFiles.h"
#include "uQXPhysIBWrapper_Service.h"
#include "uQXPhysIB_fixture.h"
#include "uQXTestCode_fixture.h"

namespace QuonixTest {
namespace {

// ---------------------------------------------------------------------------------------------
// Golden blocks

// The hex form of pieces of a block: bytes, 2-byte counted texts, 4-byte numbers.
std::string Bytes(std::initializer_list<int> ABytes) {
  // Each int is narrowed to one byte, so callers pass values from 0 to 255. A code that is 2 bytes
  // wide on the wire has to be spelled out as two values.
  AnsiString s;
  for (int b : ABytes) s += static_cast<char>(b);
  return Hex(s);
}
// The length goes out low byte first: "db.fdb" becomes 06 00 and then its six characters. Two
// bytes hold at most 65535, so longer texts cannot be described here.
std::string LStr(const std::string& AText) {
  AnsiString s;
  s += static_cast<char>(AText.size() & 0xFF);
  s += static_cast<char>(AText.size() >> 8);
  s += AText;
  return Hex(s);
}
// Low byte first again: 100000 is 0x186A0 and becomes A0 86 01 00. The last shift needs no mask
// because the value is unsigned and 32 bits wide.
std::string Num(uint32_t AValue) {
  return Bytes({static_cast<int>(AValue & 0xFF), static_cast<int>((AValue >> 8) & 0xFF),
                static_cast<int>((AValue >> 16) & 0xFF), static_cast<int>(AValue >> 24)});
}
// Single blanks between the pieces make the result read like Hex of the whole block, so a block
// can be compared as one string whatever pieces it was written from.
std::string Join(std::initializer_list<std::string> AParts) {
  std::string r;
  for (const std::string& p : AParts) {
    if (p.empty()) continue;
    if (!r.empty()) r += ' ';
    r += p;
  }
  return r;
}

class IBServiceBlockTest : public testing::Test {
 protected:
  // An environment on the client library alone. The block tests ask services for their parameters
  // without logging in, so they need no server.
  TIBEnv Env{&IBLib(), nullptr};
};

TEST_F(IBServiceBlockTest, AttachBlockAndServiceNameFollowTheLoginAndProtocol) {
  struct Case {
    const char* What;
    int Protocol;
    const char16_t *User, *Password, *Role;
    const char16_t* Name;
    std::string Block;
  };
  // A login value becomes an item byte, a one-byte length and the text: 28, 6, "SYSDBA". Empty
  // values leave no item at all, so a bare login is just the two leading bytes 2, 2.
  const Case cases[] = {
      {"local, nothing set", 0, u"", u"", u"", u"service_mgr", Bytes({2, 2})},
      {"TCP/IP, user and password", 1, u"SYSDBA", u"pw", u"", u"srv:service_mgr",
       Join({Bytes({2, 2, 28, 6}), Hex("SYSDBA"), Bytes({29, 2}), Hex("pw")})},
      {"NetBEUI, a role alone", 2, u"", u"", u"R1", u"\\\\srv\\service_mgr", Join({Bytes({2, 2, 60, 2}), Hex("R1")})},
      {"an unknown protocol", 7, u"", u"", u"", u"", Bytes({2, 2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TIBRepair svc(&Env, nullptr);
    svc.SetProtocol(c.Protocol);
    // The host is set for each case, also for protocol 0. That row therefore shows that a local
    // service name leaves the host out, and the row for protocol 7 that an unknown protocol gives
    // an empty name.
    svc.SetHost(u"srv");
    svc.SetUserName(c.User);
    svc.SetPassword(c.Password);
    svc.SetSqlRoleName(c.Role);
    EXPECT_EQ(svc.GetServiceName(), String(c.Name));
    EXPECT_EQ(Hex(svc.GetAttachParams()), c.Block);
  }
}

TEST_F(IBServiceBlockTest, EachActionWritesItsItems) {
  using BO = TIBBackupOption;
  using RO = TIBRestoreOption;
  using PO = TIBRepairOption;
  // The database item has the same bytes in each action that sends it, but not the same place:
  // backup and repair write it right after the action byte, restore after its files.
  const std::string db = Join({Bytes({106}), LStr("db.fdb")});
  struct Case {
    const char* What;
    // The services have different classes and setters, so each row brings a function that builds
    // and fills its own. The loop then sees just a TIBService and asks it for the block.
    std::function<std::unique_ptr<TIBService>(TIBEnv*)> Make;
    std::string Block;
  };
  const Case cases[] = {
      {"backup: files with lengths, a blank line skipped, verbose, options",
       [](TIBEnv* e) {
         // A backup line is split at '=': "a.fbk=100000" gives the file item 5 and then the length
         // item 7. "b.fbk" has no length, so no item 7 follows it. The two options add up to 2 + 8
         // = 10 in one number.
         auto s = std::make_unique<TIBBackup>(e, nullptr);
         s->SetDatabaseName(u"db.fdb");
         s->GetBackupFiles()->SetText(u"a.fbk=100000\n   \nb.fbk");
         s->SetVerbose(true);
         s->SetOptions({BO::boIgnoreLimbo, BO::boNoGarbageCollect});
         return s;
       },
       Join({Bytes({1}), db, Bytes({107, 5}), LStr("a.fbk"), Bytes({7}), Num(100000), Bytes({5}), LStr("b.fbk"),
             Bytes({108}), Num(2 | 8)})},
      {"backup without options writes no options item",
       [](TIBEnv* e) {
         // Neither verbose nor an option is set, so both 107 and 108 must be missing, not present
         // with a zero.
         auto s = std::make_unique<TIBBackup>(e, nullptr);
         s->SetDatabaseName(u"db.fdb");
         s->GetBackupFiles()->Add(u"x.fbk");
         return s;
       },
       Join({Bytes({1}), db, Bytes({5}), LStr("x.fbk")})},
      {"incremental backup",
       [](TIBEnv* e) {
         // Item numbers mean something only together with the action byte. After action 20 the
         // file is item 6 and item 5 is the level, while after action 1 item 5 is a file.
         auto s = std::make_unique<TIBNBackup>(e, nullptr);
         s->SetDatabaseName(u"db.fdb");
         s->SetBackupFile(u"l1.nbk");
         s->SetLevel(1);
         s->SetOptions({TIBNBackupOption::noNoTriggers});
         return s;
       },
       Join({Bytes({20}), db, Bytes({6}), LStr("l1.nbk"), Bytes({5}), Num(1), Bytes({108}), Num(1)})},
      {"restore: replace is 4096, page size, whole lines",
       [](TIBEnv* e) {
         // Restore does not split its lines: "a.fbk=5" is sent as a name of seven characters. The
         // empty line between the files is dropped, and the page size follows the options.
         auto s = std::make_unique<TIBRestore>(e, nullptr);
         s->SetDatabaseName(u"db.fdb");
         s->GetBackupFiles()->SetText(u"a.fbk=5\n\nb.fbk");
         s->SetOptions({RO::roReplace});
         s->SetPageSize(8192);
         return s;
       },
       Join({Bytes({2, 5}), LStr("a.fbk=5"), Bytes({5}), LStr("b.fbk"), db, Bytes({108}), Num(4096), Bytes({10}),
             Num(8192)})},
      {"restore as a new database, verbose, deactivated indexes",
       [](TIBEnv* e) {
         // The verbose item 107 carries no value, so the next byte is already the options item
         // 108. No page size is set here, hence no item 10.
         auto s = std::make_unique<TIBRestore>(e, nullptr);
         s->SetDatabaseName(u"db.fdb");
         s->GetBackupFiles()->Add(u"a.fbk");
         s->SetVerbose(true);
         s->SetOptions({RO::roCreate, RO::roDeactivateIdx});
         return s;
       },
       Join({Bytes({2, 5}), LStr("a.fbk"), db, Bytes({107, 108}), Num(0x2000 | 0x100)})},
      {"incremental restore from two files",
       [](TIBEnv* e) {
         // A line holding just a blank is skipped like an empty one. The order of the remaining
         // lines is kept, so the level 0 file goes out before the level 1 file.
         auto s = std::make_unique<TIBNRestore>(e, nullptr);
         s->SetDatabaseName(u"db.fdb");
         s->GetBackupFiles()->SetText(u"l0.nbk\n \nl1.nbk");
         return s;
       },
       Join({Bytes({21}), db, Bytes({6}), LStr("l0.nbk"), Bytes({6}), LStr("l1.nbk")})},
      {"trace start with a name and the configuration's text",
       [](TIBEnv* e) {
         // No action is set, so the block shows the default, 22. The configuration is sent as the
         // list's whole text with its closing line break, which makes "cfg" five bytes long.
         auto s = std::make_unique<TIBTrace>(e, nullptr);
         s->SetSessionName(u"S");
         s->GetConfig()->Add(u"cfg");
         return s;
       },
       Join({Bytes({22, 2}), LStr("S"), Bytes({3}), LStr("cfg\r\n")})},
      {"trace stop, suspend, resume by session",
       [](TIBEnv* e) {
         // The session number travels as item 1 in four bytes, 07 00 00 00, after the action byte
         // 24.
         auto s = std::make_unique<TIBTrace>(e, nullptr);
         s->SetAction(TIBTraceAction::taSuspend);
         s->SetSessionID(7);
         return s;
       },
       Join({Bytes({24, 1}), Num(7)})},
      {"trace list",
       [](TIBEnv* e) {
         // The session number is set on purpose: listing must ignore it and send its action byte
         // alone.
         auto s = std::make_unique<TIBTrace>(e, nullptr);
         s->SetAction(TIBTraceAction::taList);
         s->SetSessionID(7);
         return s;
       },
       Bytes({26})},
      {"repair with ignored checksums and killed shadows",
       [](TIBEnv* e) {
         // The three options are added into one number, 4 + 32 + 64 = 100. Mending is asked for
         // without page validation, so the plain validation bit 1 stays out.
         auto s = std::make_unique<TIBRepair>(e, nullptr);
         s->SetDatabaseName(u"db.fdb");
         s->SetMode(TIBRepairMode::rmRepair);
         s->SetOptions({PO::roMendRecords, PO::roIgnoreChecksum, PO::roKillShadows});
         return s;
       },
       Join({Bytes({3}), db, Bytes({108}), Num(4 + 32 + 64)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TIBService> svc = c.Make(&Env);
    EXPECT_EQ(Hex(svc->GetStartParams()), c.Block);
  }
}

TEST_F(IBServiceBlockTest, RepairOptionArithmetic) {
  using PO = TIBRepairOption;
  using M = TIBRepairMode;
  struct Case {
    M Mode;
    TIBRepairOptions Options;
    uint32_t Bits;
  };
  // Without mending the base is 1, and check-only adds 16, hence 17. Mending alone replaces the 1
  // by 4, but is dropped once validation is asked for as well. Full validation adds 128 to the 1,
  // giving 145 with check-only. Sweeping is 2 whatever the options say.
  const Case cases[] = {
      {M::rmCheckOnly, {}, 17},
      {M::rmRepair, {}, 1},
      {M::rmRepair, {PO::roMendRecords}, 4},
      {M::rmRepair, {PO::roMendRecords, PO::roValidatePages}, 1},
      {M::rmCheckOnly, {PO::roValidateFull, PO::roMendRecords}, 16 + 128 + 1},
      {M::rmCheckOnly, {PO::roIgnoreChecksum}, 16 + 1 + 32},
      {M::rmSweep, {PO::roValidateFull, PO::roKillShadows}, 2},
  };
  for (const Case& c : cases) {
    TIBRepair svc(&Env, nullptr);
    svc.SetMode(c.Mode);
    svc.SetOptions(c.Options);
    // The rows carry no description, so the message names the mode and the option set to tell
    // which one failed.
    EXPECT_EQ(svc.GetOptionBits(), c.Bits) << "mode " << Ord(c.Mode) << ", options " << c.Options.Bits();
  }
}

TEST_F(IBServiceBlockTest, SecuritySendsTheNameAndOnlyTheMarkedValues) {
  using SA = TIBSecurityAction;
  using V = TIBSecurityValue;
  struct Case {
    const char* What;
    SA Action;
    std::string Block;
  };
  // The name, the password and the group id are marked; the first name is set and unmarked again.
  const Case cases[] = {
      {"add: name, then the marked values in value order", SA::saAddUser,
       Join({Bytes({4, 7}), LStr("U1"), Bytes({8}), LStr("p;w=1"), Bytes({6}), Num(42)})},
      {"modify", SA::saModifyUser, Join({Bytes({6, 7}), LStr("U1"), Bytes({8}), LStr("p;w=1"), Bytes({6}), Num(42)})},
      {"delete: the name alone", SA::saDeleteUser, Join({Bytes({5, 7}), LStr("U1")})},
      {"display one: as modify", SA::saDisplayUser,
       Join({Bytes({7, 7}), LStr("U1"), Bytes({8}), LStr("p;w=1"), Bytes({6}), Num(42)})},
      {"display all: the action alone", SA::saDisplayUsers, Bytes({7})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TIBSecurity svc(&Env, nullptr);
    svc.SetAction(c.Action);
    // Setting a value also marks it as modified. Clearing the marks afterwards leaves "F" stored
    // but unmarked, so it must not show up in a block.
    svc.SetStr(V::svFirstName, u"F");
    svc.SetModified({});
    // These three calls must come after the marks are cleared, or their values would be left out
    // too. Deleting sends just the name although the password and the group are marked.
    svc.SetStr(V::svUserName, u"U1");
    // The password contains ';' and '=' to show that such characters are not taken for separators.
    // It has to arrive whole, as five characters.
    svc.SetStr(V::svPassword, u"p;w=1");
    svc.SetInt(V::svGroupID, 42);
    EXPECT_EQ(Hex(svc.GetStartParams()), c.Block);
  }
}

TEST_F(IBServiceBlockTest, BadValuesAreRefusedBeforeAnythingIsSent) {
  TIBBackup backup(&Env, nullptr);
  backup.SetDatabaseName(u"db.fdb");
  // The first line is valid, so the error comes from the second one, where the text after '=' is
  // not a number. It must end the whole block, not just drop that length.
  backup.GetBackupFiles()->SetText(u"a.fbk=100000\nb.fbk=lots");
  EXPECT_THROW(backup.GetStartParams(), EConvertError);
  // Never attached: Start fails in the block, not at the server.
  EXPECT_THROW(backup.Start(), EConvertError);

  TIBSecurity security(&Env, nullptr);
  security.SetAction(TIBSecurityAction::saAddUser);
  security.SetStr(TIBSecurityValue::svUserName, u"U");
  // Values are kept as text, so setting "twelve" for a number is accepted. The conversion happens
  // on use, which is why both the block and GetInt throw.
  security.SetStr(TIBSecurityValue::svUserID, u"twelve");
  EXPECT_THROW(security.GetStartParams(), EConvertError);
  EXPECT_THROW(security.GetInt(TIBSecurityValue::svUserID), EConvertError);
}

// ---------------------------------------------------------------------------------------------
// Replies

AnsiString Raw(std::initializer_list<int> ABytes, const std::string& AText = std::string(),
               std::initializer_list<int> AAfter = {}) {
  // Unlike the golden helpers this returns the bytes themselves, not their hex form, because the
  // readers take replies as they come from the manager.
  AnsiString s;
  for (int b : ABytes) s += static_cast<char>(b);
  s += AText;
  for (int b : AAfter) s += static_cast<char>(b);
  return s;
}

TEST(IBServiceReplyTest, LinesRunningTimeoutsAndTheEnd) {
  using K = TIBServiceLineKind;
  struct Case {
    const char* What;
    AnsiString Reply;
    K Kind;
    const char* Line;
  };
  // A line is item 62, a 2-byte length and the text. A text of one or more characters counts as a
  // line whatever follows it. For an empty one the next item decides: 64 or 4 means ask again,
  // while 1 is the end.
  const Case cases[] = {
      {"a line", Raw({62, 5, 0}, "hello", {1}), K::lkLine, "hello"},
      {"a line filling the reply", Raw({62, 2, 0}, "ab"), K::lkLine, "ab"},
      {"the empty line ends the output", Raw({62, 0, 0, 1}), K::lkFinished, ""},
      {"running without a line", Raw({67, 1}), K::lkWaiting, ""},
      {"an empty line at the query's timeout", Raw({62, 0, 0, 64, 1}), K::lkWaiting, ""},
      {"an empty line, data not ready", Raw({62, 0, 0, 4, 1}), K::lkWaiting, ""},
      {"another item ends it", Raw({1}), K::lkFinished, ""},
      {"an empty reply ends it", Raw({}), K::lkFinished, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The old content must be gone after each call, also when the reply carries no line, so that a
    // caller does not take the previous line for a new one.
    AnsiString line = "stale";
    EXPECT_EQ(IBServiceLine(c.Reply, line), c.Kind);
    EXPECT_EQ(line, c.Line);
  }
}

TEST(IBServiceReplyTest, HostileRepliesAreRefusedWithTheirCode) {
  struct Case {
    const char* What;
    std::function<void()> Read;
    const char16_t* Says;
  };
  // The readers need somewhere to put their result. It is shared by the rows because its content
  // is not looked at.
  AnsiString sink;
  const Case cases[] = {
      {"a line longer than the reply", [&] { IBServiceLine(Raw({62, 9, 0}, "abc"), sink); }, u"longer"},
      {"a line cut at the buffer's end", [&] { IBServiceLine(Raw({62, 3, 0}, "abc", {2}), sink); }, u"fit"},
      {"a truncated reply", [&] { IBServiceLine(Raw({2}), sink); }, u"fit"},
      {"a line's length cut off", [&] { IBServiceLine(Raw({62, 3}), sink); }, u"cut off"},
      {"a user list longer than the reply", [&] { IBServiceUsersChunk(Raw({68, 200, 0, 7}), sink); }, u"longer"},
      {"a truncated user list", [&] { IBServiceUsersChunk(Raw({2}), sink); }, u"fit"},
      {"an unknown user item", [] { IBServiceUsers(Raw({7, 1, 0}, "A", {99, 0, 0})); }, u"unknown user item 99"},
      {"a user name cut off", [] { IBServiceUsers(Raw({7, 9, 0}, "ABC")); }, u"user item 7 is cut off"},
      {"a user id cut off", [] { IBServiceUsers(Raw({7, 1, 0}, "A", {5, 1, 0})); }, u"user item 5 is cut off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    try {
      c.Read();
      ADD_FAILURE() << "read";
    } catch (const EQXException& e) {
      // The rows all expect the same code, so the fragment of the message is what shows that the
      // intended check fired. "Longer" means the length passes the end, "fit" that the reply ends
      // in the truncation byte 2.
      EXPECT_EQ(e.GetQXCode(), 1404);
      EXPECT_NE(e.GetMessage().find(c.Says), String::npos) << Utf8Encode(e.GetMessage());
    }
  }
}

TEST(IBServiceReplyTest, UserListsComeInPartsAndSplitIntoUsers) {
  // Item 7 opens a user, and the items after it belong to that user until the next 7. Texts are
  // counted with two bytes, while numbers such as item 5 take four bytes without a length.
  const AnsiString user1 = Raw({7, 2, 0}, "U1", {10, 3, 0}) + "Ann" + Raw({5, 1, 0, 0, 0, 6, 2, 0, 0, 0, 13, 0, 0, 0, 0});
  const AnsiString user2 = Raw({7, 2, 0}, "U2", {12, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF});
  AnsiString data;
  // The manager cuts the list where its buffer ends: the parts join into one list.
  const AnsiString all = user1 + user2;
  // Seven bytes end between the two length bytes of the first name: 7, 2, 0, 'U', '1', 10, 3. The
  // first part cannot be read by itself, so splitting into users has to wait until the parts are
  // joined.
  const AnsiString first = all.substr(0, 7), second = all.substr(7);
  EXPECT_TRUE(IBServiceUsersChunk(Raw({68, static_cast<int>(first.size()), 0}) + first + Raw({1}), data));
  EXPECT_TRUE(IBServiceUsersChunk(Raw({68, static_cast<int>(second.size()), 0}) + second + Raw({1}), data));
  // True means that more may follow. A list of length zero and a reply with another item both end
  // the reading, and neither may add to the data collected so far.
  EXPECT_FALSE(IBServiceUsersChunk(Raw({68, 0, 0, 1}), data));
  EXPECT_FALSE(IBServiceUsersChunk(Raw({1}), data));
  const std::vector<TIBUserValues> users = IBServiceUsers(data);
  ASSERT_EQ(users.size(), 2u);
  // A user's values are indexed by the ordinal of TIBSecurityValue, and numbers are held as text
  // as well, so the id 1 reads "1".
  EXPECT_EQ(users[0][Ord(TIBSecurityValue::svUserName)], u"U1");
  EXPECT_EQ(users[0][Ord(TIBSecurityValue::svFirstName)], u"Ann");
  EXPECT_EQ(users[0][Ord(TIBSecurityValue::svUserID)], u"1");
  EXPECT_EQ(users[0][Ord(TIBSecurityValue::svGroupID)], u"2");
  EXPECT_EQ(users[1][Ord(TIBSecurityValue::svUserName)], u"U2");
  // Four bytes of 0xFF are read as a signed number, hence -1 and not 4294967295.
  EXPECT_EQ(users[1][Ord(TIBSecurityValue::svUserID)], u"-1");
  EXPECT_EQ(users[1][Ord(TIBSecurityValue::svLastName)], u"");
  EXPECT_TRUE(IBServiceUsers(AnsiString()).empty());
}

}  // namespace
}  // namespace QuonixTest

namespace QuonixTest {
namespace {

// ---------------------------------------------------------------------------------------------
// On the server

class IBServiceServerTest : public IBWrapperTest {
 protected:
  void TearDown() override {
    for (const String& file : Files) DeleteFile(file);
    IBWrapperTest::TearDown();
  }
  // The service attached over TCP/IP as the server's administrator.
  template <class S>
  std::unique_ptr<S> Service() {
    auto svc = std::make_unique<S>(Env.get(), nullptr);
    svc->SetProtocol(1);
    // The port follows the host after a slash. Protocol 1 then appends a colon and the service
    // name, as the attach block test shows.
    svc->SetHost(Utf8ToString(Params.Host + "/" + std::to_string(Params.Port)));
    svc->SetUserName(Utf8ToString(Params.User));
    svc->SetPassword(Utf8ToString(Params.Password));
    return svc;
  }
  // A file name in the server's folder, removed at the end of the test.
  String NewFile(const String& ATag) {
    const String file = Utf8ToString(Params.Database + "/" + QXTestUniqueName("qx_s_")) + ATag;
    // The name is noted before the server creates the file, so TearDown tries to remove it even
    // when the test stops halfway.
    Files.push_back(file);
    return file;
  }
  // Starts the service and reads its output to the end.
  std::vector<String> Run(TIBService& ASvc) {
    std::vector<String> lines;
    // The order is fixed: attach, start, query, detach. QueryString returns true when the output
    // has ended, so the text it leaves in that last call is not added to the lines.
    ASvc.Attach();
    ASvc.Start();
    String line;
    while (!ASvc.QueryString(line)) lines.push_back(line);
    ASvc.Detach();
    return lines;
  }
  // Drops everything up to the first colon, so "host:/data/x.fdb" becomes "/data/x.fdb". The
  // manager opens the file on its own machine and needs no host. Without a colon find returns
  // npos, adding 1 wraps to 0 and the path stays whole.
  static String LocalPath(const String& APath) { return APath.substr(APath.find(u':') + 1); }

  std::vector<String> Files;
};

TEST_F(IBServiceServerTest, AttachStartQueryDetachAndAFailedLogin) {
  std::unique_ptr<TIBDatabase> db = Create();
  // The test just needs the database file to exist. The backup runs on the server's side and names
  // the file by its path.
  db->Detach();
  auto backup = Service<TIBBackup>();
  backup->SetDatabaseName(LocalPath(Paths.back()));
  backup->GetBackupFiles()->Add(NewFile(u".fbk"));
  // Verbose is what makes the manager report its steps, and the check for more than ten lines
  // below depends on that.
  backup->SetVerbose(true);
  const std::vector<String> lines = Run(*backup);
  EXPECT_GT(lines.size(), 10u);
  EXPECT_EQ(backup->GetHandle(), 0u);
  backup->Detach();  // detached: nothing happens

  auto wrong = Service<TIBRepair>();
  // Service has already filled in the right password, so this replaces it and leaves the rest of
  // the login correct. The failure can then be expected to be about the password.
  wrong->SetPassword(u"wrong");
  try {
    wrong->Attach();
    ADD_FAILURE() << "attached";
  } catch (const EIBNativeException& e) {
    EXPECT_EQ(e.GetKind(), TQXCommandExceptionKind::ekUserPwdInvalid);
  }
  // A refused login must leave no handle behind, so the object is in the same state as before
  // Attach.
  EXPECT_EQ(wrong->GetHandle(), 0u);
}

}  // namespace
}  // namespace QuonixTest
