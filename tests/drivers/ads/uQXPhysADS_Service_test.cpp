// The Advantage service components over the stand-in engine: the option texts of backup and
// restore, a backup and its restore read back, the table utility over a list or the database's own
// tables, and logins and passwords that stay what they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <sqlite3.h>

#include "RtlTypInfo.h"
#include "uQXPhysADS_Driver_fixture.h"
#include "uQXPhysADS_Service.h"

namespace QuonixTest {
namespace {

std::unique_ptr<TStringList> Lines(std::initializer_list<const char16_t*> ALines) {
  auto list = std::make_unique<TStringList>();
  for (const char16_t* line : ALines) list->Add(line);
  return list;
}

class ADSServiceTest : public ADSDriverTest {
 protected:
  // Runs ASQL on a new connection to the database at APath (a dictionary or a folder).
  void Exec(const std::string& APath, const std::vector<String>& ASQL, const String& ALogin = String()) {
    IPtr<IQXPhysConnection> conn =
        Make(u"ServerTypes=Local;Database=" + Utf8ToString(APath) + (ALogin.empty() ? u"" : u";" + ALogin));
    conn->Open();
    for (const String& sql : ASQL) ADSDriverTest::Exec(conn, sql);
  }
  // The first column of the first row of ASQL on the database at APath.
  String Value(const std::string& APath, const String& ASQL, const String& ALogin = String()) {
    IPtr<IQXPhysConnection> conn =
        Make(u"ServerTypes=Local;Database=" + Utf8ToString(APath) + (ALogin.empty() ? u"" : u";" + ALogin));
    conn->Open();
    IPtr<IQXPhysCommand> cmd;
    conn->CreateCommand(cmd);
    cmd->Prepare(ASQL, true);
    TQXDatSTable table;
    cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    cmd->Fetch(&table, true, true);
    return table.GetRows()->GetCount() == 0 ? String() : VarToStr(table.GetRows()->GetItemsI(0)->GetData(0));
  }
  // Three tables of 3, 1 and 2 rows.
  void MakeTables(const std::string& APath) {
    Exec(APath, {u"CREATE TABLE T (v INTEGER)", u"INSERT INTO T (v) VALUES (1)", u"INSERT INTO T (v) VALUES (2)",
                 u"INSERT INTO T (v) VALUES (3)", u"CREATE TABLE U (v INTEGER)", u"INSERT INTO U (v) VALUES (1)",
                 u"CREATE TABLE V (v INTEGER)", u"INSERT INTO V (v) VALUES (1)", u"INSERT INTO V (v) VALUES (2)"});
  }
  // The report rows as "name=records".
  static std::vector<String> Report(TQXADSBackupRestore& AService) {
    std::vector<String> rows;
    TQXDatSTableRowList* list = AService.GetResults()->GetRows();
    for (int i = 0; i < list->GetCount(); ++i)
      rows.push_back(VarToStr(list->GetItemsI(i)->GetData(u"TableName")) + u"=" +
                     VarToStr(list->GetItemsI(i)->GetData(u"Records")));
    return rows;
  }
  void Use(TQXADSService& AService, const std::string& ADatabase) {
    AService.SetDriverLink(&Link);
    AService.SetDatabase(Utf8ToString(ADatabase));
  }
  // The table names the engine was asked to open, with their open options.
  std::vector<std::string> Opened() {
    std::vector<std::string> opened;
    for (const std::string& call : Calls("AdsOpenTable")) {
      // AdsOpenTable(connection, name, alias, type, char type, lock type, rights, options)
      const size_t from = call.find(", ") + 2;
      const size_t to = call.find(", ", from);
      opened.push_back(call.substr(from, to - from) + " " + call.substr(call.rfind(", ") + 2, 1));
    }
    return opened;
  }
  bool Encrypted(const std::string& AFile, const char* ATable) {
    return Control->Get<int (*)(const char*, const char*)>("qxads_table_encrypted")(AFile.c_str(), ATable) != 0;
  }

  TQXPhysADSDriverLink Link;
};

// The option text: blank entries skipped, a list of blank entries naming its option alone, every
// option in its order, and the restore's password last.
TEST_P(ADSServiceTest, OptionTextsFollowTheListsAndTheOptions) {
  using B = TQXADSBackupOption;
  using R = TQXADSRestoreOption;
  struct TCase {
    const char* What;
    std::function<void(TQXADSBackupRestore&)> Set;
    bool Restore;
    const char16_t* Text;
  };
  const TCase cases[] = {
      {"nothing", [](auto&) {}, false, u""},
      {"blank entries skipped, MetaOnly after the list",
       [](auto& s) {
         s.SetInclude(Lines({u"A", u"  ", u"B"}).get());
         static_cast<TQXADSBackup&>(s).SetBackupOptions({B::boMetaOnly});
       },
       false, u"include=A, B;MetaOnly"},
      {"a map entry kept with its blanks", [](auto& s) { s.SetTableTypeMap(Lines({u"", u" x=ADT "}).get()); }, false,
       u"TABLETYPEMAP= x=ADT "},
      {"all entries blank", [](auto& s) { s.SetInclude(Lines({u"", u"   "}).get()); }, false, u"include"},
      {"every backup option",
       [](auto& s) {
         s.SetInclude(Lines({u"A"}).get());
         s.SetExclude(Lines({u"B", u"C"}).get());
         s.SetTableTypeMap(Lines({u"adt=ADT"}).get());
         static_cast<TQXADSBackup&>(s).SetBackupOptions({B::boDiff, B::boPrepareDiff, B::boMetaOnly, B::boDontOverwrite});
       },
       false, u"include=A;exclude=B, C;TABLETYPEMAP=adt=ADT;DontOverwrite;MetaOnly;PrepareDiff;Diff"},
      {"every restore option, the password last",
       [](auto& s) {
         s.SetExclude(Lines({u"B"}).get());
         auto& r = static_cast<TQXADSRestore&>(s);
         r.SetDDPassword(u"dd pw");
         r.SetRestoreOptions({R::roMetaOnly, R::roDontOverwrite});
       },
       true, u"exclude=B;DontOverwrite;MetaOnly;DDPassword=dd pw"},
      {"a restore without a password", [](auto& s) { static_cast<TQXADSRestore&>(s).SetRestoreOptions({R::roMetaOnly}); },
       true, u"MetaOnly"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TQXADSBackupRestore> service;
    if (c.Restore)
      service = std::make_unique<TQXADSRestore>();
    else
      service = std::make_unique<TQXADSBackup>();
    c.Set(*service);
    EXPECT_EQ(Utf8Encode(service->GetOptions()), Utf8Encode(c.Text));
  }
}

// A backup of a dictionary without one table, restored under a new administrator password: both
// report the tables they copied, and the restored dictionary reads as the original did.
TEST_P(ADSServiceTest, ABackupRestoredReadsAsTheOriginal) {
  const std::string backupDir = FolderPath() + "/backup", restoredDir = FolderPath() + "/restored";
  MakeTables(DictionaryPath());
  Control->AddUser(DictionaryPath(), "AdsSys", "adm");

  TQXADSBackup backup;
  Use(backup, DictionaryPath());
  backup.SetUserName(u"AdsSys");
  backup.SetPassword(u"adm");
  backup.SetBackupPath(Utf8ToString(backupDir));
  backup.SetExclude(Lines({u"V"}).get());
  backup.Backup();
  EXPECT_EQ(Report(backup), (std::vector<String>{u"T=3", u"U=1"}));

  TQXADSRestore restore;
  Use(restore, DictionaryPath());
  restore.SetUserName(u"AdsSys");
  restore.SetPassword(u"adm");
  restore.SetSourcePath(Utf8ToString(backupDir + "/db.add"));
  restore.SetSourcePassword(u"adm");
  restore.SetDestinationPath(Utf8ToString(restoredDir));
  restore.SetDDPassword(u"fresh");
  restore.Restore();
  EXPECT_EQ(Report(restore), (std::vector<String>{u"T=3", u"U=1"}));

  const std::string restored = restoredDir + "/db.add";
  EXPECT_EQ(Value(restored, u"SELECT SUM(v) FROM T", u"User_Name=AdsSys;Password=fresh"), u"6");
  EXPECT_EQ(Value(restored, u"SELECT COUNT(*) FROM U", u"User_Name=AdsSys;Password=fresh"), u"1");
  EXPECT_NE(QXCode([&] { Value(restored, u"SELECT COUNT(*) FROM V", u"User_Name=AdsSys;Password=fresh"); }), 0);
  EXPECT_NE(QXCode([&] { Value(restored, u"SELECT COUNT(*) FROM T", u"User_Name=AdsSys;Password=adm"); }), 0);

  // The next run reports only itself; a run that fails keeps nothing of the last.
  backup.SetExclude(Lines({}).get());
  backup.SetInclude(Lines({u"V"}).get());
  backup.SetBackupOptions({TQXADSBackupOption::boMetaOnly});
  backup.Backup();
  EXPECT_EQ(Report(backup), (std::vector<String>{u"V=0"}));
  backup.SetBackupOptions({TQXADSBackupOption::boDontOverwrite});
  EXPECT_NE(QXCode([&] { backup.Backup(); }), 0);
}

// The utility over a given list, over the tables the metadata lists, by path on a folder of free
// tables and by dictionary name on a dictionary: each table opened exclusively, OnProgress per
// table, in list order.
TEST_P(ADSServiceTest, TheUtilityRunsOverEachTableOpenedExclusively) {
  MakeTables(FolderPath());
  MakeTables(DictionaryPath());
  const std::string folder = FolderPath() + "/";
  struct TCase {
    const char* What;
    std::string Database;
    std::vector<const char16_t*> Tables;
    std::vector<std::string> Names;
  };
  const TCase cases[] = {
      {"a list, free tables", FolderPath(), {u"V", u"T"}, {folder + "V", folder + "T"}},
      {"every table, free tables", FolderPath(), {}, {folder + "T", folder + "U", folder + "V"}},
      {"every table, a dictionary", DictionaryPath(), {}, {"T", "U", "V"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TQXADSUtility utility;
    Use(utility, c.Database);
    auto tables = std::make_unique<TStringList>();
    for (const char16_t* name : c.Tables) tables->Add(name);
    utility.SetTables(tables.get());
    std::vector<std::string> progress;
    utility.SetOnProgress([&](TQXPhysDriverService* ASender, const String& AName) {
      EXPECT_EQ(ASender, &utility);
      progress.push_back(Utf8Encode(AName));
    });
    Control->Get<void (*)()>("qxads_reset")();
    utility.Reindex();
    EXPECT_EQ(progress, c.Names);
    std::vector<std::string> exclusive;
    for (const std::string& name : c.Names) exclusive.push_back(name + " 1");
    EXPECT_EQ(Opened(), exclusive);
  }

  // Each mode's operation, with the table password.
  TQXADSUtility utility;
  Use(utility, DictionaryPath());
  utility.SetTables(Lines({u"T", u"U"}).get());
  utility.SetTablePassword(u"tpw");
  utility.Encrypt();
  EXPECT_TRUE(Encrypted(DictionaryPath(), "T"));
  EXPECT_TRUE(Encrypted(DictionaryPath(), "U"));
  EXPECT_FALSE(Encrypted(DictionaryPath(), "V"));
  utility.Decrypt();
  EXPECT_FALSE(Encrypted(DictionaryPath(), "T"));
  utility.SetTablePassword(u"");
  utility.SetTables(Lines({u"T"}).get());
  utility.Zap();
  EXPECT_EQ(Value(DictionaryPath(), u"SELECT COUNT(*) FROM T"), u"0");
}

// A table that cannot be opened ends the run there: OnProgress has heard the ones before, the ones
// after are never opened.
TEST_P(ADSServiceTest, TheUtilityStopsAtTheFirstFailingTable) {
  MakeTables(FolderPath());
  TQXADSUtility utility;
  Use(utility, FolderPath());
  utility.SetTables(Lines({u"T", u"MISSING", u"U"}).get());
  std::vector<String> progress;
  utility.SetOnProgress([&](TQXPhysDriverService*, const String& AName) { progress.push_back(AName); });
  Control->Get<void (*)()>("qxads_reset")();
  EXPECT_NE(QXCode([&] { utility.Pack(); }), 0);
  EXPECT_EQ(progress, (std::vector<String>{Utf8ToString(FolderPath() + "/T")}));
  const std::vector<std::string> opened = Opened();
  EXPECT_EQ(std::count_if(opened.begin(), opened.end(), [](const std::string& s) { return s.find("/U ") != std::string::npos; }), 0);
}

// Each value is a key of its own: a ";" in a password, a user name or a database adds no key and
// cuts no value short.
TEST_P(ADSServiceTest, LoginAndDatabaseValuesStayWhole) {
  const std::string odd = FolderPath() + "/odd;DriverID=None";
  std::filesystem::create_directories(odd);
  {
    // The free tables of the odd folder, written by the engine's own file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((odd + "/qxads_free.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE W (v INTEGER); INSERT INTO W VALUES (1);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  MakeTables(DictionaryPath());
  Control->AddUser(DictionaryPath(), "AdsSys", "pw;MonitorBy=FlatFile");
  Control->AddUser(DictionaryPath(), "a;User_Name=AdsSys", "x");
  struct TCase {
    const char* What;
    std::string Database;
    const char16_t* User;
    const char16_t* Password;
    std::vector<String> Report;
  };
  const TCase cases[] = {
      {"a password with a key in it", DictionaryPath(), u"AdsSys", u"pw;MonitorBy=FlatFile", {u"T=3", u"U=1", u"V=2"}},
      {"a user name with a key in it", DictionaryPath(), u"a;User_Name=AdsSys", u"x", {u"T=3", u"U=1", u"V=2"}},
      {"a folder with a key in its name", odd, u"", u"", {u"W=1"}},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TQXADSBackup backup;
    Use(backup, c.Database);
    backup.SetUserName(c.User);
    backup.SetPassword(c.Password);
    backup.SetBackupPath(Utf8ToString(FolderPath() + "/backup" + std::to_string(++n)));
    EXPECT_EQ(QXCode([&] { backup.Backup(); }), 0);
    EXPECT_EQ(Report(backup), c.Report);
  }
}

// A restore that fails shows neither the source's password nor the new dictionary password: not in
// the error's message, parameter text or SQL, and not in the command's items that monitors read.
TEST_P(ADSServiceTest, RestorePasswordsAreNeverShown) {
  MakeTables(DictionaryPath());
  const std::string backupDir = FolderPath() + "/backup";
  {
    TQXADSBackup backup;
    Use(backup, DictionaryPath());
    backup.SetBackupPath(Utf8ToString(backupDir));
    backup.Backup();
  }
  Control->AddUser(backupDir + "/db.add", "AdsSys", "right");
  TQXADSRestore restore;
  Use(restore, DictionaryPath());
  restore.SetSourcePath(Utf8ToString(backupDir + "/db.add"));
  restore.SetSourcePassword(u"S0urce-Secret");
  restore.SetDestinationPath(Utf8ToString(FolderPath() + "/restored"));
  restore.SetDDPassword(u"Dd-Secret");
  String shown;
  int errors = 0;
  restore.SetOnError([&](TObject*, IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
    ++errors;
    shown += AException->GetMessage();
    if (auto* e = dynamic_cast<EQXDBEngineException*>(AException.get())) shown += e->GetParams()->GetText() + e->GetSQL();
    IPtr<IQXMoniAdapter> adapter;
    if (Supports(AInitiator, adapter))
      for (int i = 0; i < adapter->GetItemCount(); ++i) {
        String name;
        Variant value;
        auto kind = TQXMoniAdapterItemKind::ikStat;
        adapter->GetItem(i, name, value, kind);
        shown += name + u"=" + VarToStr(value) + u"\n";
      }
  });
  String message;
  EXPECT_NE(QXCode([&] { restore.Restore(); }, message), 0);
  shown += message;
  EXPECT_EQ(errors, 1);
  EXPECT_NE(shown.find(u"p2=*****"), String::npos) << Utf8Encode(shown);
  EXPECT_NE(shown.find(u"p4=*****"), String::npos) << Utf8Encode(shown);
  for (const char16_t* secret : {u"S0urce-Secret", u"Dd-Secret"})
    EXPECT_EQ(shown.find(secret), String::npos) << Utf8Encode(secret) << " in " << Utf8Encode(shown);

  // The right password restores, and the restored dictionary takes the new one.
  restore.SetSourcePassword(u"right");
  restore.Restore();
  EXPECT_EQ(Value(FolderPath() + "/restored/db.add", u"SELECT COUNT(*) FROM V", u"User_Name=AdsSys;Password=Dd-Secret"),
            u"2");
}

// Passwords are published and never written to the object text.
TEST_P(ADSServiceTest, PasswordsAreNotStored) {
  TQXADSRestore restore;
  TQXADSUtility utility;
  for (auto [object, name] : std::initializer_list<std::pair<TObject*, const char16_t*>>{
           {&restore, u"Password"}, {&restore, u"SourcePassword"}, {&restore, u"DDPassword"},
           {&utility, u"TablePassword"}}) {
    const TPropInfo* prop = GetPropInfo(object, name);
    ASSERT_NE(prop, nullptr) << Utf8Encode(name);
    EXPECT_FALSE(IsStoredProp(object, *prop)) << Utf8Encode(name);
  }
  for (const char16_t* name : {u"Include", u"Exclude", u"TableTypeMap", u"SourcePath", u"DestinationPath", u"Options",
                               u"Database", u"UserName", u"DriverLink"})
    EXPECT_NE(GetPropInfo(&restore, name), nullptr) << Utf8Encode(name);
  for (const char16_t* name : {u"Tables", u"TableType"}) EXPECT_NE(GetPropInfo(&utility, name), nullptr) << Utf8Encode(name);
}

INSTANTIATE_TEST_SUITE_P(Builds, ADSServiceTest, ::testing::Values(CADSBuilds[0]),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
}  // namespace QuonixTest
