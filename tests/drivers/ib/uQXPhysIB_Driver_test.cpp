// The InterBase/Firebird driver over the physical layer: its registration and parameter table,
// the database path and parameter lines of a definition, a connection that creates, attaches to
// and drops databases on the test server, the server's product and version, password changes
// that are never traced, borrowed handles, the transaction's parameter words and its commits and
// rollbacks on the server.
#include "RtlFiles.h"
#include "uQXPhysIB.h"
#include "uQXPhysIB_Driver_fixture.h"
#include "uQXStanDef.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// A definition of the given "name=value" pairs, on its own.
IPtr<IQXStanConnectionDef> Def(std::initializer_list<const char16_t*> APairs) {
  IPtr<IQXStanConnectionDef> def;
  QXCreateInterface(def, true);
  for (const char16_t* pair : APairs) {
    const String text = pair;
    // The split is at the first equals sign, so the value may contain more of them:
    // "IBAdvanced=num_buffers=100;force_write=0" gives the name IBAdvanced and the value
    // "num_buffers=100;force_write=0". Each pair must have at least one.
    const size_t eq = text.find(u'=');
    def->SetAsString(text.substr(0, eq), text.substr(eq + 1));
  }
  return def;
}

// Joins the lines with bars so that a whole list, its order included, is compared as one text. An
// empty list gives an empty text.
String Lines(const TStrings& AList) {
  String text;
  for (int i = 0; i < AList.GetCount(); ++i) text += (i ? u"|" : u"") + AList.GetStrings(i);
  return text;
}

TEST(IBDriverDefinition, PathsFollowProtocolAndServer) {
  struct TCase {
    std::initializer_list<const char16_t*> Pairs;
    const char16_t* Path;
  };
  // The protocol decides how the server is put before the path: "h:" for TCPIP, "\\h\" for NetBEUI
  // and "h@" for SPX, whose name is accepted in lower case too. A server given with Local or
  // without a protocol takes the TCPIP form, and without a server the path stands alone.
  const TCase cases[] = {
      {{u"Database=/d/x.fdb", u"Protocol=TCPIP", u"Server=h"}, u"h:/d/x.fdb"},
      {{u"Database=/d/x.fdb", u"Protocol=NetBEUI", u"Server=h"}, u"\\\\h\\/d/x.fdb"},
      {{u"Database=/d/x.fdb", u"Protocol=spx", u"Server=h"}, u"h@/d/x.fdb"},
      {{u"Database=/d/x.fdb", u"Protocol=Local", u"Server=h"}, u"h:/d/x.fdb"},
      {{u"Database=/d/x.fdb", u"Server=h/3051"}, u"h/3051:/d/x.fdb"},
      {{u"Database=/d/x.fdb", u"Protocol=Local"}, u"/d/x.fdb"},
      {{u"Database=/d/x.fdb"}, u"/d/x.fdb"},
  };
  for (const TCase& c : cases) {
    IPtr<IQXStanConnectionDef> def = Def(c.Pairs);
    EXPECT_EQ(QXIBDatabasePath(def.Get()), c.Path) << Utf8Encode(c.Path);
  }
}

TEST(IBDriverDefinition, DatabaseParameterLines) {
  struct TCase {
    std::initializer_list<const char16_t*> Pairs;
    const char16_t* Lines;
  };
  // The order of the lines is part of the check: the advanced ones come first, and the dialect
  // closes each list.
  const TCase cases[] = {
      {{u"User_Name=u", u"Password=p"}, u"user_name=u|password=p|sql_dialect=3"},
      // The operating system's login: neither user nor password travels.
      {{u"OSAuthent=Yes", u"User_Name=u", u"Password=p"}, u"trusted_auth|sql_dialect=3"},
      {{u"OSAuthent=No", u"User_Name=u"}, u"user_name=u|sql_dialect=3"},
      {{u"IBAdvanced=num_buffers=100;force_write=0", u"InstanceName=i", u"User_Name=u", u"RoleName=r",
        u"CharacterSet=WIN1251", u"PageSize=8192"},
       u"num_buffers=100|force_write=0|instance_name=i|user_name=u|sql_role_name=r|lc_ctype=WIN1251|page_size=8192|"
       u"sql_dialect=1"},
  };
  int dialect = 3;
  for (const TCase& c : cases) {
    IPtr<IQXStanConnectionDef> def = Def(c.Pairs);
    TStringList params;
    // The dialect is declared outside the loop, so it stays 1 once a case with a page size has
    // been met. That case is the last one. A case added after it would get dialect 1 as well.
    if (def->HasValue(u"PageSize")) dialect = 1;
    QXIBDatabaseParams(def.Get(), dialect, &params);
    EXPECT_EQ(Lines(params), c.Lines);
  }
}

TEST(IBDriverDefinition, TheServersProductByItsVersionText) {
  // This text has the same "-V" form as the next two, so the name Firebird has to outweigh it.
  // Without that name the "-V" texts count as Interbase, and the last two, which have neither, end
  // as ibYaffil.
  EXPECT_EQ(QXIBServerBrand(u"LI-V3.0.11.33637 Firebird 3.0"), TQXPhysIBBrand::ibFirebird);
  EXPECT_EQ(QXIBServerBrand(u"WI-V7.5.1.80"), TQXPhysIBBrand::ibInterbase);
  EXPECT_EQ(QXIBServerBrand(u"LI-V6.3 Interbase"), TQXPhysIBBrand::ibInterbase);
  EXPECT_EQ(QXIBServerBrand(u"LI-T1.3 something else"), TQXPhysIBBrand::ibYaffil);
  EXPECT_EQ(QXIBServerBrand(u"firebird"), TQXPhysIBBrand::ibYaffil) << "the search is case-sensitive";
}

TEST(IBTransactionWords, OptionsAndParamsBecomeTheWordList) {
  struct TCase {
    const char* Name;
    TQXTxIsolation Isolation;
    bool ReadOnly;
    bool LockWait;
    std::initializer_list<const char16_t*> Params;
    const char16_t* Words;
  };
  using I = TQXTxIsolation;
  // The words come in a fixed order: access, isolation, waiting, then the lines of Params. A line
  // of Params displaces the word that the options would give for the same matter, so "read"
  // removes "write" and "concurrency" removes "consistency", and it stands at the end. An
  // unspecified isolation adds no word.
  const TCase cases[] = {
      {"defaults", I::xiReadCommitted, false, false, {}, u"write|read_committed|rec_version|nowait"},
      {"snapshot, read-only, waiting", I::xiSnapshot, true, true, {}, u"read|concurrency|wait"},
      {"serializable", I::xiSerializible, false, false, {}, u"write|consistency|nowait"},
      {"unspecified", I::xiUnspecified, false, false, {}, u"write|nowait"},
      {"Params says read", I::xiReadCommitted, false, false, {u"read"}, u"read_committed|rec_version|nowait|read"},
      {"Params says the isolation", I::xiSerializible, false, false, {u"concurrency"}, u"write|nowait|concurrency"},
      {"the later line of a name wins",
       I::xiReadCommitted,
       false,
       false,
       {u"lock_timeout=5", u"lock_timeout=9"},
       u"write|read_committed|rec_version|nowait|lock_timeout=9"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TQXTxOptions options;
    options.SetIsolation(c.Isolation);
    options.SetReadOnly(c.ReadOnly);
    TStringList params;
    for (const char16_t* line : c.Params) params.Add(line);
    options.SetParams(&params);
    TStringList words;
    // BuildParams is called without a transaction object, so the word list is tested with no
    // server or connection. Waiting for locks is passed beside the options.
    TQXPhysIBTransaction::BuildParams(&options, c.LockWait, &words);
    EXPECT_EQ(Lines(words), c.Words);
  }
}

TEST_F(IBDriverTest, TheDriverIsRegisteredWithItsElevenParameters) {
  auto* driver = static_cast<TQXPhysDriver*>(FDriver.Get());
  EXPECT_EQ(FDriver->GetDriverID(), u"IB");
  TStringList keys;
  const int count = driver->GetConnParamCount(&keys);
  // The rows are gathered by name, so the checks do not depend on the order in which the driver
  // lists its parameters.
  std::map<std::string, std::pair<std::string, std::string>> rows;
  for (int i = 0; i < count; ++i) {
    String name, type, defVal, caption;
    int login = -1;
    driver->GetConnParams(&keys, i, name, type, defVal, caption, login);
    rows[Utf8Encode(name)] = {Utf8Encode(type), Utf8Encode(defVal)};
    if (name == u"Database") {
      EXPECT_EQ(login, 2);
    }
  }
  EXPECT_EQ(rows["Database"].first, "@F:Firebird Database|*.fdb;*.fb|Interbase Database|*.gdb;*.ib");
  EXPECT_EQ(rows["Protocol"], (std::pair<std::string, std::string>{"Local;NetBEUI;SPX;TCPIP", "Local"}));
  EXPECT_EQ(rows["SQLDialect"], (std::pair<std::string, std::string>{"@I", "3"}));
  EXPECT_EQ(rows["PageSize"], (std::pair<std::string, std::string>{"1024;2048;4096;8192;16384", "1024"}));
  // These parameters are only looked for by name. The lookup uses count because the index operator
  // of a map would add a missing name.
  for (const char* name : {"OSAuthent", "Server", "InstanceName", "RoleName", "CharacterSet", "ExtendedMetadata",
                           "CreateDatabase", "IBAdvanced"})
    EXPECT_EQ(rows.count(name), 1u) << name;
}

TEST_F(IBDriverTest, ADatabaseMadeAtConnectIsDroppedAtTheOrderlyClose) {
  // The first Make of a test asks for the database to be created and, as AKeep is false by
  // default, for it to be dropped at the close.
  IPtr<IQXPhysConnection> conn = Make();
  conn->Open();
  EXPECT_EQ(IB(conn)->GetServerBrand(), TQXPhysIBBrand::ibFirebird);
  EXPECT_GE(IB(conn)->GetServerVersion(), 300000000);
  EXPECT_EQ(IB(conn)->GetIBDatabase()->GetEncoder()->GetEncoding(), TQXEncoding::ecUTF8);
  // The monitor items are gathered by name as well, so that their order does not matter.
  std::map<std::string, std::string> items;
  for (int i = 0; i < IB(conn)->GetItemCount(); ++i) {
    String name;
    Variant value;
    TQXMoniAdapterItemKind kind;
    IB(conn)->GetItem(i, name, value, kind);
    items[Utf8Encode(name)] = Utf8Encode(value.AsString());
  }
  EXPECT_EQ(items["Brand"], "Firebird");
  EXPECT_NE(items["Server version"].find("Firebird"), std::string::npos) << items["Server version"];
  EXPECT_FALSE(items["Client DLL name"].empty());
  TQXTxOptions* meta = IB(conn)->GetMetaTransaction()->GetOptions();
  EXPECT_TRUE(meta->GetReadOnly());
  EXPECT_TRUE(meta->GetAutoCommit());
  conn->Close();
  TStringList login;
  Login(login);
  // The attach goes past the driver and asks for no creation, so it can succeed only if the
  // database still exists.
  TIBDatabase again(Env.get(), nullptr);
  EXPECT_THROW(again.Attach(FPath, &login), EIBNativeException) << "dropped at the close";
}

// A session lost and restored goes through the disconnect too: only the orderly close drops.
TEST_F(IBDriverTest, ARecoveringSessionKeepsItsDatabase) {
  // This makes the database and leaves it in place, because Connect keeps it by default. The next
  // definition then carries the drop but not the creation, as FMade is set, so a database dropped
  // when the session is lost could not come back unnoticed.
  Connect().Reset();
  IPtr<IQXPhysConnection> conn = Make();
  TopOptions(conn)->SetAutoReconnect(true);
  conn->Open();
  // The session is ended from outside by its attachment's number. The connection does not know of
  // the loss until the ping.
  EndAttachment(FPath, IB(conn)->GetIBDatabase()->GetAttachmentID());
  EXPECT_TRUE(conn->Ping()) << "restored";
  EXPECT_EQ(conn->GetState(), TQXPhysConnectionState::csConnected);
  IB(conn)->ExecuteDirect(u"CREATE TABLE T (ID INTEGER)");
  // Rows attaches afresh and counts the rows of T, so 0 shows that both the database and the table
  // made after the recovery are there.
  EXPECT_EQ(Rows(), 0) << "the database is still there";
  conn->Close();
  TStringList login;
  Login(login);
  TIBDatabase again(Env.get(), nullptr);
  EXPECT_THROW(again.Attach(FPath, &login), EIBNativeException) << "the orderly close dropped it";
}

TEST_F(IBDriverTest, CommitsRollbacksAndTheRetainingFormsReachTheServer) {
  IPtr<IQXPhysConnection> conn = Connect();
  IB(conn)->ExecuteDirect(u"CREATE TABLE T (ID INTEGER)");
  IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
  tx->StartTransaction();
  IB(conn)->ExecuteDirect(u"INSERT INTO T VALUES (1)");
  // The retaining forms end the work but keep the transaction active, so the next insert needs no
  // new start. Row 1 is committed here, row 2 is rolled back and row 3 is committed, which makes
  // two rows. Rows counts on an attachment of its own and therefore sees committed rows only.
  tx->CommitRetaining();
  EXPECT_TRUE(tx->GetActive());
  EXPECT_EQ(Rows(), 1);
  IB(conn)->ExecuteDirect(u"INSERT INTO T VALUES (2)");
  tx->RollbackRetaining();
  EXPECT_TRUE(tx->GetActive());
  IB(conn)->ExecuteDirect(u"INSERT INTO T VALUES (3)");
  tx->Commit();
  EXPECT_FALSE(tx->GetActive());
  EXPECT_EQ(Rows(), 2);
  tx->StartTransaction();
  IB(conn)->ExecuteDirect(u"INSERT INTO T VALUES (4)");
  tx->Rollback();
  EXPECT_EQ(Rows(), 2);
  // The words of the options reach the client's block: a read-only transaction cannot write.
  tx->GetOptions()->SetReadOnly(true);
  tx->StartTransaction();
  EXPECT_THROW(IB(conn)->ExecuteDirect(u"INSERT INTO T VALUES (5)"), EIBNativeException);
  // The refused insert does not end the transaction, so it is still closed here.
  tx->Rollback();
}

TEST_F(IBDriverTest, APasswordChangeLogsInAndIsNeverTraced) {
  // Users belong to the server and not to the test's database, so the name must not clash with
  // that of another run.
  const String user = Utf8ToString(QXTestUniqueName("QX_U"));
  Connect().Reset();
  Admin({"CREATE USER " + Utf8Encode(user) + " PASSWORD 'old''pw'"});
  // Noted once the user exists, so that TearDown drops it even if a later check fails.
  FUsers.push_back(user);
  // The new password has a letter outside ASCII, a quote and a space, so it logs in only if it is
  // both encoded and quoted correctly in the statement.
  const String fresh = u"n\u00e9w'p w";
  {
    IPtr<IQXPhysConnection> conn = Make(u"User_Name=" + user, true);
    // Make fills in the administrator's password where the definition has none, so it is replaced
    // here before the connection opens.
    conn->GetConnectionDef()->SetAsString(u"Password", u"old'pw");
    conn->Open();
    conn->ChangePassword(fresh);
    const std::string traces = Utf8Encode(MonitorOf(conn.Get())->Everything());
    // The statement itself must appear in the trace with its password masked. Otherwise the two
    // searches below would also pass on a trace that recorded nothing.
    EXPECT_NE(traces.find("PASSWORD '*****'"), std::string::npos) << traces;
    EXPECT_EQ(traces.find("w'p w"), std::string::npos);
    EXPECT_EQ(traces.find("old"), std::string::npos);
  }
  IPtr<IQXPhysConnection> again = Make(u"User_Name=" + user, true);
  again->GetConnectionDef()->SetAsString(u"Password", fresh);
  EXPECT_NO_THROW(again->Open()) << "the new password logs in";
  // A client of the other product cannot change passwords this way.
  TIBLib* lib = IB(again)->GetLib();
  const int64_t version = lib->GetVersion();
  // The client library is made to report the other product although the server stays the same. The
  // real version was saved above and is put back after the check, since the simulation stays in
  // the library object until then.
  lib->Simulate(TQXPhysIBBrand::ibInterbase, 705000000);
  try {
    again->ChangePassword(u"x");
    ADD_FAILURE() << "changed";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 303);
  }
  lib->Simulate(TQXPhysIBBrand::ibFirebird, version);
}

TEST_F(IBDriverTest, AConnectionOverBorrowedHandlesLeavesTheLenderAttached) {
  IPtr<IQXPhysConnection> lender = Connect();
  IB(lender)->ExecuteDirect(u"CREATE TABLE T (ID INTEGER)");
  void* handles = lender->GetCliHandle();
  ASSERT_NE(handles, nullptr);
  {
    // The borrower is made with AKeep, so its definition does not ask for the database to be
    // dropped when it closes.
    IPtr<IQXPhysConnection> borrower = Make(String(), true);
    // The handles must be set before the open, which then takes over the lender's attachment
    // instead of making one. The lender stays open for as long as they are in use.
    borrower->SetSharedCliHandle(handles);
    borrower->Open();
    EXPECT_EQ(IB(borrower)->GetIBDatabase()->GetDBHandle(), IB(lender)->GetIBDatabase()->GetDBHandle());
    IB(borrower)->ExecuteDirect(u"INSERT INTO T VALUES (1)");
    borrower->Close();
  }
  EXPECT_NO_THROW(lender->Ping()) << "the lender's attachment is still there";
  EXPECT_EQ(Rows(), 1);
}

// The operating system's login sends neither user nor password; where the server has no such
// login it is refused as a login error, never a login as somebody.
TEST_F(IBDriverTest, TheOperatingSystemsLoginIsRefusedHereAsALoginError) {
  // The database is made first with the normal login, so that the failure below comes from the
  // login and not from a missing database.
  Connect().Reset();
  // Make still puts a password into this definition. With OSAuthent set it is left out of the
  // parameters sent, so it cannot rescue the login.
  IPtr<IQXPhysConnection> conn = Make(u"OSAuthent=Yes", true);
  try {
    conn->Open();
    ADD_FAILURE() << "logged in without a password";
  } catch (const EIBNativeException& e) {
    EXPECT_EQ(e.GetKind(), K::ekUserPwdInvalid) << Utf8Encode(e.GetMessage());
    EXPECT_EQ(e.GetMessage().find(Utf8ToString(Params.Password)), String::npos);
  }
  EXPECT_EQ(conn->GetState(), TQXPhysConnectionState::csDisconnected);
}

TEST_F(IBDriverTest, MixedProductsAreWarnedOf) {
  IPtr<IQXPhysConnection> conn = Connect();
  TStringList messages;
  conn->AnalyzeSession(&messages);
  EXPECT_EQ(Lines(messages).find(u"gds32"), String::npos);
  TIBLib* lib = IB(conn)->GetLib();
  const int64_t version = lib->GetVersion();
  // Only the client's product is changed. The server still reports Firebird, and that mismatch is
  // what the second analysis must warn of.
  lib->Simulate(TQXPhysIBBrand::ibInterbase, 705000000);
  TStringList mixed;
  conn->AnalyzeSession(&mixed);
  // Put back before the check, so that a failed expectation cannot leave the library simulated.
  lib->Simulate(TQXPhysIBBrand::ibFirebird, version);
  EXPECT_NE(Lines(mixed).find(u"Warning: For Firebird server use the fbclient.dll"), String::npos)
      << Utf8Encode(Lines(mixed));
}

}  // namespace
}  // namespace QuonixTest
