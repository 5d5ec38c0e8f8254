// Attachments: the information replies read within their bounds, the traced parameters without
// secrets, the database parameter block each product and version gets, and on the test server
// creating, attaching, detaching, dropping (also through the older clients' statement), the
// information properties, ping, cancel and a connection ended from outside.
#include <sys/stat.h>

#include <thread>

#include "../../stan/uQXStanTestDoubles_fixture.h"
#include "uQXPhysIB_fixture.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

std::string Lines(const TStrings* AList) { return Utf8Encode(AList->GetCommaText()); }

// =============================================================================================
// Replies, without a server

TEST(IBInfoReply, WellFormedRepliesAreRead) {
  using namespace std::string_literals;
  // A reply is an item byte, a 2-byte length with the low byte first, the value in the same order,
  // and the end marker 1. Here item 0x0E is 14, the length 4 and the value 0x2000, which is 8192.
  EXPECT_EQ(IBInfoReplyInt("\x0E\x04\x00\x00\x20\x00\x00\x01"s, 14), 8192);
  EXPECT_EQ(IBInfoReplyInt("\x3E\x01\x00\x03\x01"s, 62), 3);
  // A value of length 0 is well formed and reads as 0.
  EXPECT_EQ(IBInfoReplyInt("\x0E\x00\x00\x01"s, 14), 0);
  // Trailing bytes of the buffer after the end marker are no part of the reply.
  EXPECT_EQ(IBInfoReplyInt("\x16\x02\x00\x34\x12\x01\x00\x00\x00"s, 22), 0x1234);
  TStringList list;
  // The 10 bytes are the count 2, then 3 and "3.0", then 4 and "WI-V": 1 + 1 + 3 + 1 + 4. The
  // literal is split after \x03 because the digit 3 would otherwise be taken into the hex escape.
  IBInfoReplyStrsCnt("\x67\x0A\x00\x02\x03" "3.0" "\x04" "WI-V\x01"s, 103, &list);
  EXPECT_EQ(Lines(&list), "3.0,WI-V");
  // Two entries of 6 bytes, a 2-byte number and a 4-byte count: 80 00 is 128 with 3, 81 00 is 129
  // with 00 01 00 00, which is 256. The list still held the strings from above, so the reader has
  // to replace its content, not append.
  IBInfoReplyOpers("\x17\x0C\x00\x80\x00\x03\x00\x00\x00\x81\x00\x00\x01\x00\x00\x01"s, 23, &list);
  EXPECT_EQ(Lines(&list), "128=3,129=256");
  // User names come as one item per user, each with its own length and, inside it, the length of
  // the name: 7 covers the byte 6 and "SYSDBA".
  IBInfoReplyUserNames("\x35\x07\x00\x06SYSDBA\x35\x02\x00\x01U\x01"s, 53, &list);
  EXPECT_EQ(Lines(&list), "SYSDBA,U");
  // No user at all is a valid reply: only the end marker, and the names read before are gone from
  // the list.
  IBInfoReplyUserNames("\x01"s, 53, &list);
  EXPECT_EQ(list.GetCount(), 0);
  // Here the value is the text itself, without a length byte inside the item.
  EXPECT_EQ(IBInfoReplyStr("\x23\x03\x00log\x01"s, 35), "log");
}

// Each reply breaks one rule of the layout, and the readers must notice it from the lengths alone,
// before taking a byte that belongs to something else or lies past the end.
TEST(IBInfoReply, TruncatedOrMalformedRepliesAreAssertionFailures) {
  using namespace std::string_literals;
  struct TCase {
    const char* Name;
    int Reader;  // 0 int, 1 counted strings, 2 operations, 3 user names, 4 text
    std::string Reply;
    uint8_t Item;
  };
  // Some lengths fit the reply but not their item: "string past its item" has 3 bytes holding the
  // count 1, a length of 9 and "a", so the 9 runs out of the item. "count beyond the strings"
  // promises 5 strings where its 2 bytes have room for one empty one. In "no end marker" a 7
  // stands where the 1 belongs.
  const TCase cases[] = {
      {"truncated by the client", 0, "\x02\x00\x00\x00"s, 14},
      {"another item", 0, "\x0F\x01\x00\x05\x01"s, 14},
      {"empty", 0, ""s, 14},
      {"length past the end", 0, "\x0E\x08\x00\x01\x02"s, 14},
      {"no end marker", 0, "\x0E\x01\x00\x05\x07"s, 14},
      {"nothing after the value", 4, "\x23\x03\x00log"s, 35},
      {"string past its item", 1, "\x67\x03\x00\x01\x09" "ab\x01"s, 103},
      {"count beyond the strings", 1, "\x67\x02\x00\x05\x00"s, 103},
      {"operations past the end", 2, "\x17\x0C\x00\x80\x00\x03\x00"s, 23},
      {"user name past its item", 3, "\x35\x02\x00\x06SYSDBA\x01"s, 53},
      {"user names without end", 3, "\x35\x02\x00\x01U"s, 53},
      {"user names end in junk", 3, "\x35\x02\x00\x01U\x07"s, 53},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringList list;
    // The switch picks the reader by number, so that replies of every layout can share one table
    // and one expectation.
    auto read = [&] {
      switch (c.Reader) {
        case 0: IBInfoReplyInt(c.Reply, c.Item); break;
        case 1: IBInfoReplyStrsCnt(c.Reply, c.Item, &list); break;
        case 2: IBInfoReplyOpers(c.Reply, c.Item, &list); break;
        case 3: IBInfoReplyUserNames(c.Reply, c.Item, &list); break;
        default: IBInfoReplyStr(c.Reply, c.Item); break;
      }
    };
    EXPECT_THROW(read(), EAssertionFailed);
  }
}

// =============================================================================================
// Traced parameters

TEST(IBTraceParams, EverySecretValueIsMaskedWhole) {
  struct TCase {
    std::initializer_list<const char16_t*> Lines;
    const char* Traced;
  };
  // The name is what stands before the first "=", trimmed and compared without regard to case; the
  // value is everything after it. So "a,b=c" is masked with its comma and equals sign, while the
  // role named "PASSWORD=x" stays readable. The mask is five stars for any length, and a line
  // without "=" passes unchanged.
  const TCase cases[] = {
      {{u"user_name=sysdba", u"password=a,b=c"}, "user_name=sysdba,password=*****"},
      {{u"  PassWord  = spaced out "}, "PassWord=*****"},
      {{u"password_enc=xyz", u"encrypt_key=k1", u"Encrypt_Key = k2"},
       "password_enc=*****,encrypt_key=*****,Encrypt_Key=*****"},
      {{u"lc_ctype=UTF8", u"utf8_filename"}, "lc_ctype=UTF8,utf8_filename"},
      {{u"sql_role_name=PASSWORD=x"}, "sql_role_name=PASSWORD=x"},
  };
  for (const TCase& c : cases) {
    TStringList params;
    for (const char16_t* line : c.Lines) params.Add(line);
    EXPECT_EQ(Utf8Encode(IBTraceParams(&params)), c.Traced);
  }
}

// =============================================================================================
// The database parameter block by product and version

TEST(IBDatabaseDPB, EachProductAndVersionGetsTheEntriesItKnows) {
  TIBLib lib(nullptr);
  lib.Load(String(), String());
  TIBEnv env(&lib, nullptr);
  // One db serves all the cases, so the filter has to go by the brand and version the library has
  // at the time of the call, not at construction.
  TIBDatabase db(&env, nullptr);
  using B = TQXPhysIBBrand;
  // gbak_ods_version and set_db_charset share the code 0x44, so a block may carry only one of
  // them: the Firebird cases from 100030000 on get the character set, InterBase 605000000 and
  // Yaffil the number.
  const char16_t* lines[] = {u"user_name=u",      u"gbak_ods_version=10", u"set_db_charset=WIN1252",
                             u"gsec_attach",      u"utf8_filename",       u"org_filename=f",
                             u"process_id=7",     u"trusted_auth",        u"buffer_length=1",
                             u"num_buffers=300"};
  struct TCase {
    B Brand;
    int64_t Version;
    // The block is the version byte 01, then a code, a length and the value for each entry, in the
    // order of the lines. "1C 01 75" is user_name "u", "45 00" is gsec_attach without a value, and
    // "05 02 2C 01" is num_buffers with 0x012C, which is 300.
    const char* Bytes;
  };
  // user_name; gbak_ods_version; set_db_charset; gsec_attach; utf8_filename; org_filename;
  // num_buffers. process_id (71) and trusted_auth (73) no product gets; buffer_length never.
  const TCase cases[] = {
      {B::ibFirebird, 300000000, "01 1C 01 75 44 07 57 49 4E 31 32 35 32 45 00 4D 00 4C 01 66 05 02 2C 01"},
      {B::ibFirebird, 200000000, "01 1C 01 75 44 07 57 49 4E 31 32 35 32 45 00 05 02 2C 01"},
      {B::ibFirebird, 100030000, "01 1C 01 75 44 07 57 49 4E 31 32 35 32 05 02 2C 01"},
      {B::ibFirebird, 100020000, "01 1C 01 75 05 02 2C 01"},
      {B::ibInterbase, 605000000, "01 1C 01 75 44 01 0A 05 02 2C 01"},
      {B::ibInterbase, 600000000, "01 1C 01 75 05 02 2C 01"},
      {B::ibYaffil, 806070000, "01 1C 01 75 44 01 0A 05 02 2C 01"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.Brand)) + " " + std::to_string(c.Version));
    lib.Simulate(c.Brand, c.Version);
    TStringList params;
    for (const char16_t* line : lines) params.Add(line);
    EXPECT_EQ(Hex(env.BuildPB(&params, isc_dpb_version1, 0, TIBDatabase::DPBInfos(), TIBDatabase::DPBInfoCount(),
                              [&](const TIBPBInfo& AInfo) { return db.FilterDBParam(AInfo); })),
              c.Bytes);
  }
  // Pins the size of the table, so adding or removing an entry fails here until the cases above
  // have been thought over.
  EXPECT_EQ(TIBDatabase::DPBInfoCount(), 86);
}

// =============================================================================================
// On the test server

class IBDatabaseTest : public IBWrapperTest {};

TEST_F(IBDatabaseTest, CreateAttachDetachDropWithTheCurrentAndAnOlderClient) {
  // Both rounds must end in the same state by different routes: with version 201000000 the
  // database is made by a CREATE DATABASE statement, otherwise by the client's create call. The
  // trace at the end proves which one ran.
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older client: CREATE DATABASE statement" : "current client");
    TIBLib lib(nullptr);
    lib.Load(String(), String());
    if (older) lib.Simulate(TQXPhysIBBrand::ibFirebird, 201000000);
    TIBEnv env(&lib, nullptr);
    // Set before the first call on the database, so that the creation is traced too.
    IPtr<TRecordingMonitor> monitor(new TRecordingMonitor());
    env.SetMonitor(monitor.Get());
    env.SetTracing(true);
    TIBDatabase db(&env, nullptr);
    TStringList params;
    Login(params, {u"page_size=16384", u"lc_ctype=UTF8"});
    const String path = NewPath();
    db.CreateDatabase(path, &params);
    // Fatal, because nothing below means anything without an attachment.
    ASSERT_NE(db.GetDBHandle(), 0u);
    EXPECT_EQ(db.GetPageSize(), 16384);
    db.Detach();
    EXPECT_EQ(db.GetDBHandle(), 0u);
    db.Attach(path, &params);
    EXPECT_NE(db.GetDBHandle(), 0u);
    db.Drop();
    EXPECT_EQ(db.GetDBHandle(), 0u);
    // The failed attach proves that the file is gone, not merely the handle. It is also traced,
    // and so takes part in the password search below.
    EXPECT_THROW(db.Attach(path, &params), EIBNativeException) << "dropped";

    for (const auto& e : monitor->Events()) {
      EXPECT_EQ(e.Msg.find(Params.Password), std::string::npos) << e.Msg;
      for (const std::string& item : e.Items) EXPECT_EQ(item.find(Params.Password), std::string::npos) << item;
    }
    // Copied once, because the begin() and end() used in the lambda must belong to the same
    // container.
    const auto events = monitor->Events();
    auto traced = [&](const char* AMsg) {
      return std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.Msg == AMsg; }) != events.end();
    };
    EXPECT_EQ(traced("isc_dsql_execute_immediate"), older);
    EXPECT_EQ(traced("isc_create_database"), !older);
    for (const auto& e : events) {
      if (e.Msg == "isc_dsql_execute_immediate") {
        // In the statement the password is a quoted literal, so the mask stands inside the quotes.
        EXPECT_NE(e.Item("sql").find("PASSWORD '*****'"), std::string::npos);
      } else if (e.Msg == "isc_attach_database") {
        // Agrees with the block test above, where version 300000000 gets utf8_filename and
        // 200000000 does not.
        EXPECT_EQ(e.Item("params").find("utf8_filename") != std::string::npos, !older) << e.Item("params");
      }
    }
  }
}

TEST_F(IBDatabaseTest, AnAttachmentMadeElsewhereIsNeverDetachedButCanBeDropped) {
  auto owner = Create();
  {
    // An object made from an existing handle does not own it: Detach leaves both the attachment
    // and the handle as they are, and information requests still work through it.
    TIBDatabase foreign(Env.get(), owner->GetDBHandle(), nullptr);
    EXPECT_FALSE(foreign.GetOwnHandle());
    foreign.Detach();
    EXPECT_EQ(foreign.GetDBHandle(), owner->GetDBHandle());
    EXPECT_GT(foreign.GetAttachmentID(), 0);
  }
  // The foreign object's destructor has run at the end of the block above; a query through the
  // owner shows that the attachment survived it.
  EXPECT_TRUE(Holds(*owner, "CURRENT_CONNECTION > 0")) << "destroying the foreign object left it attached";
  TIBDatabase foreign(Env.get(), owner->GetDBHandle(), nullptr);
  // Unlike Detach, Drop does not depend on who owns the handle.
  foreign.Drop();
  EXPECT_EQ(foreign.GetDBHandle(), 0u);
  TStringList params;
  Login(params);
  TIBDatabase again(Env.get(), nullptr);
  EXPECT_THROW(again.Attach(Paths.back(), &params), EIBNativeException) << "dropped";
}

TEST_F(IBDatabaseTest, TheOlderClientsStatementQuotesItsTextsAndRefusesBareOnes) {
  TIBLib lib(nullptr);
  lib.Load(String(), String());
  // This version selects the statement route, the only one where parameter texts become part of an
  // SQL text.
  lib.Simulate(TQXPhysIBBrand::ibFirebird, 201000000);
  TIBEnv env(&lib, nullptr);
  struct TCase {
    const char16_t* Password;
    const char16_t* Extra;
    int Code;
    K Kind;
  };
  // A quote in the password stays inside its literal: the server judges a wrong password, not a
  // broken statement. A page size or character set that is no number or name never reaches it.
  const TCase cases[] = {
      {u"it's", u"lc_ctype=UTF8", 1400, K::ekUserPwdInvalid},
      {u"x' USER 'SYSDBA", u"lc_ctype=UTF8", 1400, K::ekUserPwdInvalid},
      {nullptr, u"page_size=4096 DEFAULT CHARACTER SET NONE", 1403, K::ekOther},
      {nullptr, u"lc_ctype=UTF8; DROP", 1403, K::ekOther},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Extra));
    TIBDatabase db(&env, nullptr);
    TStringList params;
    params.Add(u"user_name=" + Utf8ToString(Params.User));
    // Without a password of its own a case uses the valid one, so that only its extra line can
    // make it fail.
    params.Add(String(u"password=") + (c.Password ? String(c.Password) : Utf8ToString(Params.Password)));
    params.Add(c.Extra);
    try {
      db.CreateDatabase(NewPath(), &params);
      ADD_FAILURE() << "created";
    } catch (const EQXDBEngineException& e) {
      EXPECT_EQ(e.GetQXCode(), c.Code) << Utf8Encode(e.GetMessage());
      if (c.Code == 1400) {
        EXPECT_EQ(e.GetKind(), c.Kind) << Utf8Encode(e.GetMessage());
        // The statement, password and all, is in no error item.
        EXPECT_EQ(e.GetMessage().find(c.Password), String::npos) << Utf8Encode(e.GetMessage());
        EXPECT_EQ(e.GetErrors(0)->GetMessage().find(u"CREATE DATABASE"), String::npos);
      }
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), c.Code) << Utf8Encode(e.GetMessage());
    }
    // Whichever way the creation failed, the object must be left without a handle.
    EXPECT_EQ(db.GetDBHandle(), 0u);
  }
}

TEST_F(IBDatabaseTest, ANonASCIIPathAndTheCharacterSetOfANewDatabase) {
  // The client is told the name is UTF-8; the server's file carries that name.
  auto db = Create({u"lc_ctype=UTF8"}, nullptr, u"_\u00e4\u00f8\u20ac");
  // Cuts the server's name off "host:file". Without a colon npos + 1 wraps to 0 and the whole path
  // stays. The stat looks at the local file system, so the server has to run on the same machine.
  const std::string file = Utf8Encode(Paths.back().substr(Paths.back().find(u':') + 1));
  struct stat st{};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  // lc_ctype also made the database's default character set.
  EXPECT_TRUE(Holds(*db, "(SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE) = 'UTF8'"));
  db->Detach();
  TStringList params;
  Login(params);
  // Attached with nothing but the login: the name has to be converted in the same way as at the
  // creation, or the file would not be found.
  db->Attach(Paths.back(), &params);
  EXPECT_TRUE(Holds(*db, "CURRENT_CONNECTION > 0"));
}

TEST_F(IBDatabaseTest, InformationPropertiesFromTheServer) {
  // force_write is 0 here and 1 at the end, so the property is seen to follow the parameter and
  // not a default.
  auto db = Create({u"lc_ctype=UTF8", u"force_write=0"});
  Run(*db, {"CREATE TABLE T (ID INTEGER)"});
  Run(*db, {"INSERT INTO T VALUES (1)", "INSERT INTO T VALUES (2)", "INSERT INTO T VALUES (3)"});
  // The count has no condition and walks T row by row, which makes 3 sequential reads. A block
  // without output parameters leaves no rows to fetch.
  Run(*db, {"EXECUTE BLOCK AS DECLARE n INTEGER; BEGIN SELECT COUNT(*) FROM T INTO n; END"});

  EXPECT_EQ(db->GetDBSQLDialect(), 3);
  EXPECT_EQ(db->GetODSVersion(), 12);  // the Firebird 3 server
  EXPECT_GT(db->GetPageSize(), 0);
  EXPECT_FALSE(db->GetForcedWrites());
  EXPECT_FALSE(db->GetDBReadOnly());
  const int id = db->GetAttachmentID();
  EXPECT_TRUE(Holds(*db, "CURRENT_CONNECTION = " + std::to_string(id)));
  EXPECT_NE(Lines(db->GetFirebirdVersion()).find("Firebird 3."), std::string::npos) << Lines(db->GetFirebirdVersion());
  EXPECT_GE(db->GetIscVersion()->GetCount(), 1);
  EXPECT_NE(Lines(db->GetUserNames()).find(Params.User), std::string::npos) << Lines(db->GetUserNames());
  // The scan read table T's three rows in order.
  TStrings* reads = db->GetReadSeqCount();
  bool scanned = false;
  for (int i = 0; i < reads->GetCount(); ++i)
    if (reads->GetValueFromIndex(i) == u"3" &&
        Holds(*db, "(SELECT RDB$RELATION_ID FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T') = " +
                       Utf8Encode(reads->GetNames(i))))
      scanned = true;
  EXPECT_TRUE(scanned) << Lines(db->GetReadSeqCount());
  EXPECT_EQ(db->GetLimbo()->GetCount(), 0);

  auto forced = Create({u"force_write=1"});
  EXPECT_TRUE(forced->GetForcedWrites());
}

TEST_F(IBDatabaseTest, PingWithAndWithoutFbPingAndALostConnection) {
  for (bool withPing : {true, false}) {
    SCOPED_TRACE(withPing ? "fb_ping" : "information request");
    TIBLib lib(nullptr);
    lib.Load(String(), String());
    // Only this library object loses the entry; Ping then has to find out by an information
    // request, and must report the lost connection in the same way.
    if (!withPing) lib.Ffb_ping = nullptr;
    TIBEnv env(&lib, nullptr);
    auto db = Create({}, &env);
    // Two transactions, because after the loss one tries the commit and the other the rollback.
    // Declared after db, they are also destroyed before it.
    auto tr = std::make_unique<TIBTransaction>(&env, nullptr);
    tr->AddDatabase(db.get());
    tr->StartTransaction();
    auto other = std::make_unique<TIBTransaction>(&env, nullptr);
    other->AddDatabase(db.get());
    other->StartTransaction();
    EXPECT_NO_THROW(db->Ping());

    EndAttachment(Paths.back(), db->GetAttachmentID());
    try {
      db->Ping();
      ADD_FAILURE() << "the ping passed";
    } catch (const EIBNativeException& e) {
      // Both ways of asking must give the same kind, since callers decide by it whether the
      // connection is lost.
      EXPECT_EQ(e.GetKind(), K::ekServerGone) << Utf8Encode(e.GetMessage());
    }
    // Its outcome unknown, a commit is no success; a rollback loses nothing more.
    EXPECT_THROW(tr->Commit(), EIBNativeException);
    // The failed commit still ends the transaction on the client's side, so nobody tries to finish
    // it again on a dead connection.
    EXPECT_FALSE(tr->GetActive());
    EXPECT_NO_THROW(other->Rollback());
    EXPECT_FALSE(other->GetActive());
    // Detaching from a connection already gone counts as done: no exception, and the handle is
    // cleared.
    EXPECT_NO_THROW(db->Detach());
    EXPECT_EQ(db->GetDBHandle(), 0u);
  }
}

TEST_F(IBDatabaseTest, CancelFromAnotherThreadEndsALongRequest) {
  auto db = Create();
  const int id = db->GetAttachmentID();
  // The canceller looks through an environment and an attachment of its own, because db is blocked
  // in the request on the main thread for as long as it runs.
  TIBEnv watchEnv(&IBLib(), nullptr);
  TIBDatabase watch(&watchEnv, nullptr);
  TStringList login;
  Login(login);
  watch.Attach(Paths.back(), &login);
  TIBTransaction tr(Env.get(), nullptr);
  tr.AddDatabase(db.get());
  tr.StartTransaction();
  // Written by this thread and read by the canceller, hence atomic.
  std::atomic<bool> done{false};
  // A cancel reaching the server before the request runs there cancels nothing: the canceller
  // waits until the monitoring tables show it running.
  std::thread canceller([&] {
    // State 1 is a statement being executed. The monitoring tables keep one snapshot for a whole
    // transaction, so the polling sees a change only if each Holds looks in a new one.
    const std::string running = "EXISTS (SELECT * FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = " +
                                std::to_string(id) + " AND MON$STATE = 1)";
    while (!done && !Holds(watch, running)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Tested again, since the loop also ends when the request is over, and then there is nothing
    // left to cancel.
    if (!done) db->Cancel();
  });
  // Starts as another kind than the one expected, so a request that ends without an exception
  // fails the test too.
  K kind = K::ekOther;
  try {
    // The loop is far too long to finish by itself within a test run; only the cancel ends it in
    // time.
    Exec(*db, tr, "EXECUTE BLOCK AS DECLARE i BIGINT = 0; BEGIN WHILE (i < 100000000000) DO i = i + 1; END");
  } catch (const EIBNativeException& e) {
    kind = e.GetKind();
  }
  // Set before the join: had the request ended before it was seen running, the canceller would
  // otherwise poll forever. The join comes before the locals the thread refers to go away.
  done = true;
  canceller.join();
  EXPECT_EQ(kind, K::ekCmdAborted);
  // The cancel ended the statement, not its transaction, which is still to be finished here.
  tr.Rollback();
}

}  // namespace
}  // namespace QuonixTest
