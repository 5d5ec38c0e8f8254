// The Access database service: files made through the stand-in's setup entry, compaction through
// an engine stand-in (the platform has no engine), drop, and the coded errors.
#include "uQXPhysMSAcc_fixture.h"

namespace QuonixTest {
namespace {

using V = TQXMSAccessDBVersion;

// Each test gets its own Link, Service and Engine. SetUp ties them together by address: Service
// points at Link, and the factory it holds captures Engine. Tests therefore steer a compaction by
// setting Engine's fields before calling Service, then read what the engine received from
// Engine.Calls.
class MSAccServiceTest : public MSAccTest {
 protected:
  void SetUp() override {
    MSAccTest::SetUp();
    Service.SetDriverLink(&Link);
    // The factory captures Engine's address, not a copy, so a test may assign a fresh TFakeEngine
    // to Engine and the installed factory goes on working with the new settings.
    Service.SetCompactorFactory(Engine.Factory());
  }
  // The code of the failure of AAction, 0 when it succeeded.
  int Code(void (TQXMSAccessService::*AAction)()) {
    return QXCode([&] { (Service.*AAction)(); });
  }
  // A non-fatal check is used because gtest's ASSERT macros need a void function. With no call
  // recorded, a blank one is appended so that back() stays valid; reading a key with at() then
  // throws instead of touching an empty vector. The reference lasts only until Engine.Calls
  // changes.
  const TFakeEngine::TCall& OnlyCall() {
    EXPECT_EQ(Engine.Calls.size(), 1u);
    if (Engine.Calls.empty()) Engine.Calls.emplace_back();
    return Engine.Calls.back();
  }

  // Members are destroyed in reverse order, so Link outlives the Service that points at it.
  TQXPhysMSAccessDriverLink Link;
  TQXMSAccessService Service;
  TFakeEngine Engine;
};

// The attribute of the setup request per file format, with the file name quoted when it holds a
// blank, a sort-order word or a locale, and ENCRYPT for the old engine.
TEST(MSAccCreateRequest, AttributePerVersionNameSortOrderAndEncryption) {
  const String jet = u"Microsoft Access Driver (*.mdb)";
  const String ace = u"Microsoft Access Driver (*.mdb, *.accdb)";
  struct TCase {
    V FVersion;
    String FDriver, FFile, FSort;
    bool FEncrypted;
    // FUsedDriver is the driver the request ends up naming, which can differ from the FDriver
    // passed in.
    String FAttribute, FUsedDriver;
    bool FApplyLocale, FNewEngine;
  };
  // The version can override the driver: avAccess2003 and avAccess2007 turn the jet driver into
  // ace, while avDefault keeps the one given. A sort-order word such as General goes into the
  // attribute, but 0x0409 stays out of it and sets FApplyLocale instead. ENCRYPT is written only
  // for the old engine, so the encrypted avAccess2007 row has none. A name already in quotes does
  // not get a second pair.
  const TCase cases[] = {
      {V::avDefault, jet, u"/d/a.mdb", u"", false, u"CREATE_DB=/d/a.mdb", jet, false, false},
      {V::avAccess2, jet, u"/d/a.mdb", u"", false, u"CREATE_DBV2=/d/a.mdb", jet, false, false},
      {V::avAccess95, jet, u"/d/a.mdb", u"", false, u"CREATE_DBV3=/d/a.mdb", jet, false, false},
      {V::avAccess97, jet, u"/d/my db.mdb", u"", false, u"CREATE_DBV3=\"/d/my db.mdb\"", jet, false, false},
      {V::avAccess2000, jet, u"\"/d/my db.mdb\"", u"", false, u"CREATE_DBV4=\"/d/my db.mdb\"", jet, false, false},
      {V::avAccess2000, jet, u"/d/a.mdb", u"General", true, u"CREATE_DBV4=/d/a.mdb General ENCRYPT", jet, false,
       false},
      {V::avAccess2003, jet, u"/d/a.mdb", u"0x0409", false, u"CREATE_DB=/d/a.mdb", ace, true, true},
      {V::avAccess2007, jet, u"/d/a.accdb", u"", true, u"CREATE_DB=/d/a.accdb", ace, false, true},
      {V::avDefault, ace, u"/d/a.accdb", u"General", true, u"CREATE_DB=/d/a.accdb General", ace, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.FAttribute));
    const TQXMSAccessCreateRequest r = QXMSAccessCreateRequest(c.FVersion, c.FDriver, c.FFile, c.FSort, c.FEncrypted);
    EXPECT_EQ(Utf8Encode(r.FAttribute), Utf8Encode(c.FAttribute));
    EXPECT_EQ(Utf8Encode(r.FDriver), Utf8Encode(c.FUsedDriver));
    EXPECT_EQ(r.FApplyLocale, c.FApplyLocale);
    EXPECT_EQ(r.FNewEngine, c.FNewEngine);
  }
}

// Quotes are added only where a plain value would be misread: for a semicolon, a double quote, a
// leading blank or a leading single quote. A blank or an apostrophe further in, as in it's, needs
// none, and an empty value stays empty.
TEST(MSAccEngineStrings, ValuesThatWouldEndTheirPairAreQuoted) {
  struct TCase {
    const char16_t* FValue;
    const char16_t* FWritten;
  };
  // For example, say "hi" has 8 characters; doubling its two quotes gives 10 and the outer pair
  // makes 12. Left bare, a;Mode=Share would end at the semicolon and add a Mode pair of its own.
  const TCase cases[] = {
      {u"plain", u"plain"},         {u"", u""},
      {u"a;Mode=Share", u"\"a;Mode=Share\""}, {u"say \"hi\"", u"\"say \"\"hi\"\"\""},
      {u" lead", u"\" lead\""},     {u"'quoted'", u"\"'quoted'\""},
      {u"it's", u"it's"},           {u"/d/my db.mdb", u"/d/my db.mdb"},
  };
  // Each value is also parsed back with X=1 behind it, so a value that ended too early or ran on
  // into the next pair would not compare equal.
  for (const TCase& c : cases) {
    EXPECT_EQ(Utf8Encode(QXMSAccessQuoteValue(c.FValue)), Utf8Encode(c.FWritten));
    // The engine reads the value back whole.
    EXPECT_EQ(Utf8Encode(EngineStringPairs(u"Password=" + QXMSAccessQuoteValue(c.FValue) + u";X=1")[u"Password"]),
              Utf8Encode(c.FValue));
  }
}

TEST_F(MSAccServiceTest, CreateDBMakesTheFileThroughTheSetupAndRaisesInstallerErrorsAsItems) {
  // The blank in the name takes the quoted form of the setup attribute; the check on the exact
  // name shows that the quotes do not become part of it.
  Service.SetDatabase(InFolder(u"new base.mdb"));
  Service.SetDBVersion(V::avAccess97);
  Service.CreateDB();
  EXPECT_TRUE(FileExists(InFolder(u"new base.mdb")));
  EXPECT_EQ(Engine.Created, 0) << "nothing to apply: no compaction";

  // The database name is unchanged, so this second call meets the file just made, and the setup's
  // refusal has to arrive as a single error item with the installer's code.
  auto raised = Raised([&] { Service.CreateDB(); });
  ASSERT_NE(raised, nullptr) << "the file exists";
  ASSERT_EQ(raised->GetErrorCount(), 1);
  EXPECT_EQ(raised->GetErrors(0)->GetErrorCode(), ODBC_ERROR_CREATE_DSN_FAILED);
  EXPECT_NE(raised->GetMessage().find(u"already exists"), String::npos);
  EXPECT_EQ(Listing(), std::vector<String>{u"new base.mdb"}) << "the file that was there stays";
}

// A password (or locale, or the new engine's encryption) is applied by compacting the new file in
// place: the engine is made before the file exists, the final file has the asked name, and a
// failure leaves no file behind.
TEST_F(MSAccServiceTest, CreateDBWithAPasswordCompactsTheNewFileInPlaceOrLeavesNothing) {
  Service.SetDatabase(InFolder(u"locked.mdb"));
  // CreateDB must compact onto the new file and not onto this destination, yet leave the property
  // as the caller set it. The folder listing and the GetDestDatabase check below cover the two
  // halves.
  Service.SetDestDatabase(InFolder(u"elsewhere.mdb"));
  // The semicolon makes the password readable from the destination string only if the service
  // quoted it.
  Service.SetPassword(u"pa;ss");
  Service.SetSortOrder(u"0x0409");
  Service.CreateDB();
  EXPECT_EQ(Listing(), std::vector<String>{u"locked.mdb"});
  EXPECT_NE(ReadFileText(InFolder(u"locked.mdb")).find("compacted"), std::string::npos);
  const TFakeEngine::TCall& call = OnlyCall();
  EXPECT_EQ(Utf8Encode(call.FSource.at(u"Data Source")), Utf8Encode(InFolder(u"locked.mdb")));
  EXPECT_EQ(Utf8Encode(call.FDestination.at(u"Jet OLEDB:Database Password")), "pa;ss");
  EXPECT_EQ(Utf8Encode(call.FDestination.at(u"LocaleIdentifier")), "0x0409");
  EXPECT_EQ(Utf8Encode(Service.GetDestDatabase()), Utf8Encode(InFolder(u"elsewhere.mdb"))) << "restored";
  // CreateDB refuses a name that exists, so the file must go before the failure cases reuse the
  // name.
  DeleteFile(InFolder(u"locked.mdb"));

  // FSetupCalls is the expected number of ConfigDSN calls: 0 when the engine object cannot be
  // made, 1 when the file was made first and the compaction then failed.
  struct TCase {
    bool FFailCreate, FEngineException;
    const char16_t* FMessage;
    int FCode;
    int FSetupCalls;
  };
  const TCase cases[] = {
      {true, false, u"Class not registered", 348, 0},  // no engine: the file is never made
      {false, true, u"Not a valid password.", 350, 1},
      {false, true, u"Unexpected failure", 351, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.FMessage));
    // The count of setup calls starts again for each case; otherwise the last case would see 2
    // calls instead of 1.
    Standin().Reset();
    Engine = TFakeEngine{};
    Engine.FailCreate = c.FFailCreate;
    // Exactly one of the two steps fails in each case. The password and locale set above still
    // apply, so CreateDB needs the engine every time.
    Engine.FailCompact = !c.FFailCreate;
    Engine.EngineException = c.FEngineException;
    Engine.Message = c.FMessage;
    EXPECT_EQ(Code(&TQXMSAccessService::CreateDB), c.FCode);
    EXPECT_EQ(Standin().CallsOf("ConfigDSN"), c.FSetupCalls);
    EXPECT_EQ(Listing(), std::vector<String>{}) << "no unprotected file left";
  }

  // The platform's own engine object is missing.
  Service.SetCompactorFactory(nullptr);
  Standin().Reset();
  EXPECT_EQ(Code(&TQXMSAccessService::CreateDB), 348);
  EXPECT_EQ(Standin().CallsOf("ConfigDSN"), 0);
  // With the password cleared and the sort order a word that fits in the setup attribute, nothing
  // is left to apply by compaction, so CreateDB succeeds although the factory is still null.
  Service.SetPassword(String());
  Service.SetSortOrder(u"General");
  Service.CreateDB();
  EXPECT_EQ(Listing(), std::vector<String>{u"locked.mdb"}) << "a sort-order word needs no engine";
}

// In place, the engine writes a new file in a folder of the service's own beside the database
// (made exclusively, a new name each time); the compacted file takes the database's name and the
// old one, its lock files and the folder go.
TEST_F(MSAccServiceTest, CompactInPlaceSwapsTheFilesThroughAPrivateFolder) {
  WriteFileText(InFolder(u"base.mdb"), "data\n");
  WriteFileText(InFolder(u"base.ldb"), "lock");
  Service.SetDatabase(InFolder(u"base.mdb"));
  Service.Compact();
  // Naming the database itself as the destination must work like naming none. Repair takes the
  // same route as Compact, hence two compacted lines, one from each run.
  Service.SetDestDatabase(InFolder(u"base.mdb"));
  Service.Repair();
  EXPECT_EQ(ReadFileText(InFolder(u"base.mdb")), "data\ncompacted\ncompacted\n");
  EXPECT_EQ(Listing(), std::vector<String>{u"base.mdb"});
  ASSERT_EQ(Engine.Calls.size(), 2u);
  String folders[2];
  for (int i = 0; i < 2; ++i) {
    const String target = Engine.Calls[i].FDestination.at(u"Data Source");
    folders[i] = ExtractFileDir(target);
    EXPECT_EQ(Utf8Encode(ExtractFileDir(folders[i])), Utf8Encode(Folder)) << "beside the database";
    EXPECT_EQ(Utf8Encode(ExtractFileName(folders[i]).substr(0, 2)), "QX");
    // The mode was recorded while the engine ran, since the folder is already gone by the time the
    // test can look.
    EXPECT_EQ(Engine.Calls[i].FFolderMode, 0700u) << "nobody else reaches the target";
  }
  EXPECT_NE(folders[0], folders[1]);

  // A failed compaction, or an engine that wrote nothing, leaves the database as it was.
  Engine.FailCompact = true;
  Engine.Message = u"Unrecognized database format '/x'.";
  EXPECT_EQ(Code(&TQXMSAccessService::Compact), 349);
  Engine.FailCompact = false;
  // The engine reports success but leaves no file, so the failure comes from the file step after
  // it and surfaces as EOSError, not as a coded service error.
  Engine.WriteNothing = true;
  EXPECT_THROW(Service.Compact(), EOSError) << "the compacted file is not there to take the name";
  EXPECT_EQ(ReadFileText(InFolder(u"base.mdb")), "data\ncompacted\ncompacted\n");
  EXPECT_EQ(Listing(), std::vector<String>{u"base.mdb"});
}

TEST_F(MSAccServiceTest, CompactToADestinationReplacesItAndKeepsTheSource) {
  WriteFileText(InFolder(u"base.mdb"), "data\n");
  WriteFileText(InFolder(u"copy.mdb"), "old copy");
  WriteFileText(InFolder(u"copy.laccdb"), "lock");
  Service.SetDatabase(InFolder(u"base.mdb"));
  Service.SetDestDatabase(InFolder(u"copy.mdb"));
  Service.SetPassword(u"pw");
  // The password is still needed to open the source, so it stays in the source string and is left
  // out of the destination string only.
  Service.SetResetPassword(true);
  Service.SetEncrypted(true);
  Service.Compact();
  EXPECT_EQ(ReadFileText(InFolder(u"base.mdb")), "data\n");
  EXPECT_EQ(ReadFileText(InFolder(u"copy.mdb")), "data\ncompacted\n");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(Listing(), (std::vector<String>{u"base.mdb", u"copy.mdb"}));
  const TFakeEngine::TCall& call = OnlyCall();
  EXPECT_EQ(Utf8Encode(call.FSource.at(u"Jet OLEDB:Database Password")), "pw");
  EXPECT_EQ(call.FDestination.count(u"Jet OLEDB:Database Password"), 0u) << "ResetPassword writes none";
  EXPECT_EQ(Utf8Encode(call.FDestination.at(u"Jet OLEDB:Encrypt Database")), "True");
  EXPECT_EQ(call.FDestination.count(u"LocaleIdentifier"), 0u) << "a locale only for a new file";
}

TEST_F(MSAccServiceTest, ProviderAndEngineTypePerVersionAndDriver) {
  struct TCase {
    V FVersion;
    const char* FDriver;
    const char* FProvider;
    const char* FEngineType;
  };
  // With avDefault the driver decides: the one listing *.accdb gives ACE, the other Jet. A set
  // version wins over the driver, so avAccess2003 with the *.accdb driver still gives Jet, and
  // avAccess2007 with the *.mdb driver gives ACE. The engine type is 3 for avAccess2, 4 for
  // avAccess95 and avAccess97, and 5 for the rest.
  const TCase cases[] = {
      {V::avDefault, "Microsoft Access Driver (*.mdb, *.accdb)", "Microsoft.ACE.OLEDB.12.0", "5"},
      {V::avDefault, "Microsoft Access Driver (*.mdb)", "Microsoft.Jet.OLEDB.4.0", "5"},
      {V::avAccess2, "Microsoft Access Driver (*.mdb, *.accdb)", "Microsoft.Jet.OLEDB.4.0", "3"},
      {V::avAccess95, "Microsoft Access Driver (*.mdb)", "Microsoft.Jet.OLEDB.4.0", "4"},
      {V::avAccess97, "Microsoft Access Driver (*.mdb)", "Microsoft.Jet.OLEDB.4.0", "4"},
      {V::avAccess2000, "Microsoft Access Driver (*.mdb)", "Microsoft.Jet.OLEDB.4.0", "5"},
      {V::avAccess2003, "Microsoft Access Driver (*.mdb, *.accdb)", "Microsoft.Jet.OLEDB.4.0", "5"},
      {V::avAccess2007, "Microsoft Access Driver (*.mdb)", "Microsoft.ACE.OLEDB.12.0", "5"},
  };
  WriteFileText(InFolder(u"base.mdb"), "data\n");
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.FDriver) + " " + std::to_string(static_cast<int>(c.FVersion)));
    TQXPhysMSAccessDriverLink link;
    const String id = DriverDef(u"MSAcc", {u"ODBCDriver=" + Utf8ToString(c.FDriver)});
    link.SetDriverID(id);
    Service.SetDriverLink(&link);
    Service.SetDatabase(InFolder(u"base.mdb"));
    Service.SetDestDatabase(InFolder(u"copy.mdb"));
    Service.SetDBVersion(c.FVersion);
    // OnlyCall expects a single recorded call, so those of earlier cases are cleared.
    Engine.Calls.clear();
    Service.Compact();
    const TFakeEngine::TCall& call = OnlyCall();
    for (const auto* side : {&call.FSource, &call.FDestination}) {
      EXPECT_EQ(Utf8Encode(side->at(u"Provider")), c.FProvider);
      EXPECT_EQ(Utf8Encode(side->at(u"Jet OLEDB:Engine Type")), c.FEngineType);
    }
    // The case's own link dies at the end of this pass, so Service is pointed back at the
    // fixture's Link first.
    Service.SetDriverLink(&Link);
  }
}

// Every engine failure becomes the service's coded error with the engine's message as its one
// item; a missing file is 346 before any engine object is made.
TEST_F(MSAccServiceTest, EngineFailuresMapToCodedErrorsAndAMissingFileComesFirst) {
  Service.SetDatabase(InFolder(u"missing.mdb"));
  // The engine is set to fail as well, so getting 346 proves that the file check comes before the
  // engine is made.
  Engine.FailCreate = true;
  EXPECT_EQ(Code(&TQXMSAccessService::Compact), 346);
  EXPECT_EQ(Code(&TQXMSAccessService::Repair), 346);

  WriteFileText(InFolder(u"base.mdb"), "data\n");
  Service.SetDatabase(InFolder(u"base.mdb"));
  Service.SetPassword(u"Secret#1");
  struct TCase {
    bool FOnCreate, FEngineException;
    const char16_t* FMessage;
    int FCode;
  };
  // The text alone does not settle the code: Class not registered is 348 when making the object
  // fails, but 347 as an engine exception during compaction. Messages with no code of their own,
  // such as Disk or network error., end up as 351.
  const TCase cases[] = {
      {true, false, u"Class not registered", 348},
      {true, false, u"Access is denied", 351},
      {false, true, u"Class not registered", 347},
      {false, true, u"Unrecognized database format '/d/base.mdb'.", 349},
      {false, true, u"Not a valid password.", 350},
      {false, true, u"Disk or network error.", 351},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.FMessage));
    Engine = TFakeEngine{};
    Engine.FailCreate = c.FOnCreate;
    Engine.FailCompact = !c.FOnCreate;
    Engine.EngineException = c.FEngineException;
    Engine.Message = c.FMessage;
    try {
      Service.Compact();
      // Without this line a compaction that raised nothing would pass unnoticed, as the checks sit
      // in the handler.
      ADD_FAILURE() << "compacted";
    } catch (const EMSAccessNativeException& e) {
      EXPECT_EQ(e.GetQXCode(), c.FCode);
      ASSERT_EQ(e.GetErrorCount(), 1);
      EXPECT_EQ(Utf8Encode(e.GetErrors(0)->GetMessage()), Utf8Encode(c.FMessage));
      // The password is part of the strings handed to the engine, so it must not reach the text a
      // user sees.
      EXPECT_EQ(e.GetMessage().find(u"Secret#1"), String::npos);
      EXPECT_EQ(e.GetMessage().find(u"http"), String::npos) << "the hints name no address";
    }
  }
  EXPECT_EQ(ReadFileText(InFolder(u"base.mdb")), "data\n");
  EXPECT_EQ(Listing(), std::vector<String>{u"base.mdb"});
  // The engine's strings hold the password: the driver's log never shows them.
  IPtr<IQXPhysDriver> driver = Link.GetDriverIntf();
  EXPECT_EQ(driver->GetMessages()->GetText().find(u"Secret#1"), String::npos);
}

TEST_F(MSAccServiceTest, DropDeletesTheFileAndItsLockFilesAndAMissingFileIsFine) {
  for (const char16_t* name : {u"base.mdb", u"base.ldb", u"base.laccdb", u"other.mdb"}) WriteFileText(InFolder(name), "x");
  Service.SetDatabase(InFolder(u"base.mdb"));
  Service.Drop();
  EXPECT_EQ(Listing(), std::vector<String>{u"other.mdb"});
  // The file is already gone here, so the second call has to return without raising and leave the
  // unrelated file alone.
  Service.Drop();
  EXPECT_EQ(Listing(), std::vector<String>{u"other.mdb"});
}

}  // namespace
}  // namespace QuonixTest
