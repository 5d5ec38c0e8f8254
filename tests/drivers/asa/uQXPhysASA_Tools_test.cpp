// The tools library and the backup and validation services on the stand-in tools library (version
// 12, and the older build of version 9): no library, the structures' version value and layout
// per version as the library read them, the flag bits, the table list, code texts with the last
// error message, the confirmation's answer, OnProgress, and a handler's failure that waits for the
// library's call to end.
#include <gtest/gtest.h>

#include "uQXPhysASA_fixture.h"

namespace QuonixTest {
namespace {

using Bf = TASABackupFlag;
using Vf = TASAValidateFlag;

std::string Str(const char* AText) { return AText ? AText : "<none>"; }

class ASAToolsTest : public ASADriverTest {
 protected:
  void SetUp() override {
    ASADriverTest::SetUp();
    Tools12().Reset();
    Tools9().Reset();
  }
  void TearDown() override {
    Tools12().Reset();
    Tools9().Reset();
    ASADriverTest::TearDown();
  }
  static const TDbtool& Tools12() {
    static const TDbtool tools(QX_DBTOOL12);
    return tools;
  }
  static const TDbtool& Tools9() {
    static const TDbtool tools(QX_DBTOOL9);
    return tools;
  }
  // A link to a driver definition of its own with the tools library ALibrary (none: the default
  // search, which finds nothing here).
  void Use(TQXASAService& AService, const char* ALibrary) {
    Link.SetDriverID(ALibrary ? DriverDef(u"ASA", {u"ToolLib=" + Utf8ToString(ALibrary)}) : DriverDef(u"ASA"));
    AService.SetDriverLink(&Link);
  }

  TQXPhysASADriverLink Link;
};

// Without a tools library connecting works; backup, validation and the service's activation
// check raise 1701.
TEST_F(ASAToolsTest, WithoutToolsLibraryOnlyTheToolsFail) {
  TQXASABackup backup;
  Use(backup, nullptr);
  IPtr<IQXPhysConnection> conn = ConnectASA(Link.GetDriverID());
  EXPECT_EQ(conn->GetState(), TQXPhysConnectionState::csConnected);
  EXPECT_EQ(QXCode([&] { backup.Backup(); }), 1701);
  EXPECT_EQ(QXCode([&] { backup.CheckActive(true, true); }), 1701);
  TQXASAValidate validate;
  Use(validate, nullptr);
  EXPECT_EQ(QXCode([&] { validate.Validate(); }), 1701);
}

// A service used before any connection loads its driver finds the library all the same; the
// library's version makes the structures' version value.
TEST_F(ASAToolsTest, VersionValueOfTheLibrary) {
  for (const auto& [library, tools, version] :
       {std::tuple{QX_DBTOOL12, &Tools12(), 12000}, std::tuple{QX_DBTOOL9, &Tools9(), 9000}}) {
    TQXASABackup backup;
    Use(backup, library);
    backup.Backup();
    const QXDbtoolRecord r = tools->Last("DBBackup");
    EXPECT_EQ(r.version, version) << library;
    EXPECT_EQ(r.layout, version >= 12000 ? 12 : 9) << library;
    EXPECT_EQ(backup.GetToolLib()->GetVersion(), int64_t(version) * 100000);
  }
}

// Each layout filled as the library of that version reads it.
TEST_F(ASAToolsTest, BackupLayoutsByVersion) {
  struct TCase {
    int Version, Layout;
    const char* StartLine;
    long PageBlocksize;
    int Chkpt;
  };
  for (const TCase& c : {TCase{12000, 12, nullptr, 64, 1}, TCase{11000, 10, nullptr, 64, 1},
                         TCase{10000, 10, nullptr, 64, 1}, TCase{9000, 9, "dbeng9 -x", -1, -1}}) {
    Tools12().SetVersion(c.Version);
    TQXASABackup backup;
    Use(backup, QX_DBTOOL12);
    backup.SetConnectParams(u"UID=dba;PWD=sql;ENG=caf\u00e9");
    backup.SetStartLine(u"dbeng9 -x");
    backup.SetOutputDir(u"/backup/out");
    backup.SetHotlogFilename(u"hot.log");
    backup.SetPageBlocksize(64);
    backup.SetCheckpointLogType(TASABackupCheckpointLogType::bclNoCopy);
    backup.Backup();
    const QXDbtoolRecord r = Tools12().Last("DBBackup");
    EXPECT_EQ(r.version, c.Version);
    EXPECT_EQ(r.layout, c.Layout) << c.Version;
    EXPECT_EQ(Str(r.connectparms), "UID=dba;PWD=sql;ENG=caf\xc3\xa9") << c.Version;
    EXPECT_EQ(Str(r.output_dir), "/backup/out") << c.Version;
    EXPECT_EQ(Str(r.hotlog_filename), "hot.log") << c.Version;
    EXPECT_EQ(Str(r.startline), Str(c.StartLine)) << c.Version;
    EXPECT_EQ(r.page_blocksize, c.PageBlocksize) << c.Version;
    EXPECT_EQ(r.chkpt_log_type, c.Chkpt) << c.Version;
    EXPECT_EQ(r.callbacks, 15) << c.Version;
  }
}

TEST_F(ASAToolsTest, ValidateLayoutsByVersionAndTheTableList) {
  struct TCase {
    int Version, Layout;
    const char* StartLine;
    long Type;
  };
  for (const TCase& c : {TCase{12000, 12, nullptr, 7}, TCase{11000, 11, nullptr, 7}, TCase{10000, 10, nullptr, 7},
                         TCase{9000, 6, "dbeng9", 7}, TCase{6000, 6, "dbeng9", 7}, TCase{5000, 5, "dbeng9", -1}}) {
    Tools12().SetVersion(c.Version);
    TQXASAValidate validate;
    Use(validate, QX_DBTOOL12);
    validate.SetConnectParams(u"UID=dba");
    validate.SetStartLine(u"dbeng9");
    validate.GetTables()->Add(u"orders");
    validate.GetTables()->Add(u"t\u00e9");
    validate.GetTables()->Add(u"lines");
    validate.SetValidateType(TASAValidateType::vtComplete);
    validate.Validate();
    const QXDbtoolRecord r = Tools12().Last("DBValidate");
    EXPECT_EQ(r.layout, c.Layout) << c.Version;
    EXPECT_EQ(Str(r.connectparms), "UID=dba") << c.Version;
    EXPECT_EQ(Str(r.tables), "orders|t\xc3\xa9|lines|") << c.Version;
    EXPECT_EQ(Str(r.startline), Str(c.StartLine)) << c.Version;
    EXPECT_EQ(r.type, c.Type) << c.Version;
    EXPECT_EQ(r.callbacks, 1 | 2 | 8) << c.Version;
  }
  // No tables: no list at all.
  TQXASAValidate all;
  Use(all, QX_DBTOOL12);
  all.Validate();
  EXPECT_EQ(Tools12().Last("DBValidate").tables, nullptr);
}

// The flags by layout: version 12's word (bits 0 to 6 and 8, the server-side backup has no bit),
// the bytes before it (bits 0, 1, 3 to 7; version 10's second byte for the server-side backup).
TEST_F(ASAToolsTest, FlagBits) {
  struct TCase {
    int Version;
    TASABackupFlags Flags;
    unsigned long Bits;
    int Bits2;
  };
  const TASABackupFlags all = {Bf::bfBackupDB,   Bf::bfBackupLog,   Bf::bfNoConfirm,     Bf::bfQuiet,
                               Bf::bfRenameLog,  Bf::bfTruncateLog, Bf::bfRenameLocalLog, Bf::bfServerBackup,
                               Bf::bfProgressMessages};
  for (const TCase& c : {TCase{12000, all, 0x17F, -1}, TCase{12000, {Bf::bfServerBackup}, 0, -1},
                         TCase{12000, {Bf::bfNoConfirm, Bf::bfProgressMessages}, 0x104, -1},
                         TCase{10000, all, 0xFB, 1}, TCase{10000, {Bf::bfNoConfirm}, 0x08, 0},
                         TCase{9000, all, 0xFB, -1}, TCase{9000, {Bf::bfBackupLog, Bf::bfRenameLocalLog}, 0x82, -1}}) {
    Tools12().SetVersion(c.Version);
    TQXASABackup backup;
    Use(backup, QX_DBTOOL12);
    backup.SetFlags(c.Flags);
    backup.Backup();
    const QXDbtoolRecord r = Tools12().Last("DBBackup");
    EXPECT_EQ(r.flags, c.Bits) << c.Version;
    EXPECT_EQ(r.flags2, c.Bits2) << c.Version;
  }
  Tools12().SetVersion(0);
  for (const auto& [flags, bits] : {std::pair{TASAValidateFlags{Vf::vfQuiet}, 1ul},
                                    std::pair{TASAValidateFlags{Vf::vfIndex}, 2ul},
                                    std::pair{TASAValidateFlags{Vf::vfQuiet, Vf::vfIndex}, 3ul}}) {
    TQXASAValidate validate;
    Use(validate, QX_DBTOOL12);
    validate.SetFlags(flags);
    validate.Validate();
    EXPECT_EQ(Tools12().Last("DBValidate").flags, bits);
  }
}

// A failing code's text, followed by the last error message the library sent, as an
// EASANativeException of 1200 with one item of the code; codes without a text and -1.
TEST_F(ASAToolsTest, CodeTextsWithTheLastErrorMessage) {
  struct TCase {
    int Code;
    const char* Error;
    const char16_t* Text;
  };
  for (const TCase& c : {TCase{3, "cannot open /backup/out", u"File not found, unable to open, etc.\r\ncannot open /backup/out"},
                         TCase{20, nullptr, u"Access to database file denied."},
                         TCase{-1, nullptr, u"Invalid parameters on command line."}, TCase{99, "odd", u"\r\nodd"}}) {
    Tools12().Reset();
    Tools12().SetResult("DBBackup", c.Code);
    if (c.Error) Tools12().Play("DBBackup", 'e', c.Error);
    TQXASABackup backup;
    Use(backup, QX_DBTOOL12);
    try {
      backup.Backup();
      ADD_FAILURE() << c.Code;
    } catch (const EASANativeException& e) {
      EXPECT_EQ(e.GetQXCode(), 1200);
      EXPECT_EQ(e.GetMessage(), u"[Quonix][Phys][ASA] " + String(c.Text)) << c.Code;
      ASSERT_EQ(e.GetErrorCount(), 1);
      EXPECT_EQ(e.GetErrors(0)->GetErrorCode(), c.Code);
      EXPECT_EQ(e.GetErrors(0)->GetKind(), TQXCommandExceptionKind::ekOther);
    }
    // The library is finished with also after the failure.
    EXPECT_STREQ(Tools12().Records().back().entry, "DBToolsFini") << c.Code;
  }
  // A code alone: its text without any error message.
  Tools12().Reset();
  Tools12().SetResult("DBValidate", 1);
  TQXASAValidate validate;
  Use(validate, QX_DBTOOL12);
  try {
    validate.Validate();
    ADD_FAILURE() << "code 1 raised nothing";
  } catch (const EASANativeException& e) {
    EXPECT_EQ(e.GetMessage(), u"[Quonix][Phys][ASA] General failure.");
  }
}

// OnProgress gets every text with its kind and the service as sender; the confirmation answers 1
// unless the handler says otherwise.
TEST_F(ASAToolsTest, OnProgressAndTheConfirmationsAnswer) {
  Tools12().Play("DBBackup", 'm', "starting");
  Tools12().Play("DBBackup", 's', "50%");
  Tools12().Play("DBBackup", 'c', "overwrite?");
  Tools12().Play("DBBackup", 'c', "rename?");
  TQXASABackup backup;
  Use(backup, QX_DBTOOL12);
  backup.Backup();
  EXPECT_STREQ(Tools12().Last("DBBackup").answers, "0,0,1,1,");

  std::vector<std::string> seen;
  backup.SetOnProgress([&](TObject* ASender, const String& AMessage, TASAToolMessageKind AKind, int32_t& AResult) {
    EXPECT_EQ(ASender, &backup);
    seen.push_back(Utf8Encode(GetEnumName(AKind)) + ":" + Utf8Encode(AMessage));
    if (AMessage == u"rename?") AResult = 0;
  });
  backup.Backup();
  EXPECT_EQ(seen, (std::vector<std::string>{"tmMessage:starting", "tmStatus:50%", "tmConfirm:overwrite?",
                                            "tmConfirm:rename?"}));
  EXPECT_STREQ(Tools12().Last("DBBackup").answers, "0,0,1,0,");
}

// A handler that raises: the library's call runs to its end (every callback answered "no"), the
// library is finished with, and then the handler's failure is raised.
TEST_F(ASAToolsTest, HandlersFailureWaitsForTheLibrarysCall) {
  Tools12().Play("DBValidate", 'm', "one");
  Tools12().Play("DBValidate", 'm', "two");
  Tools12().Play("DBValidate", 's', "three");
  TQXASAValidate validate;
  Use(validate, QX_DBTOOL12);
  int calls = 0;
  validate.SetOnProgress([&](TObject*, const String&, TASAToolMessageKind, int32_t& AResult) {
    ++calls;
    AResult = 7;
    throw std::runtime_error("handler failed");
  });
  try {
    validate.Validate();
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "handler failed");
  }
  EXPECT_EQ(calls, 1);
  EXPECT_STREQ(Tools12().Last("DBValidate").answers, "0,0,0,");
  EXPECT_STREQ(Tools12().Records().back().entry, "DBToolsFini");
}

// The tools library loaded by a driver names its entries; a library that lacks one is refused
// with 315 at load.
TEST_F(ASAToolsTest, ToolLibEntries) {
  TASAToolLib lib(nullptr);
  lib.Load(Utf8ToString(QX_DBTOOL12));
  EXPECT_NE(lib.FDBBackup, nullptr);
  EXPECT_EQ(lib.GetVersion(), 1200000000);
  lib.Unload();
  EXPECT_EQ(lib.FDBBackup, nullptr);
  // The ODBC stand-in is a library without any of them.
  EXPECT_EQ(QXCode([&] { lib.Load(Utf8ToString(QX_ODBC_STANDIN)); }), 315);
  TASAToolLib none(nullptr);
  none.Load(String());
  EXPECT_EQ(none.FDBToolsInit, nullptr);
  TASABackup tool(&none, nullptr);
  EXPECT_EQ(tool.GetVersion(), -1);
  EXPECT_EQ(QXCode([&] { tool.Backup(); }), 1701);
}

}  // namespace
}  // namespace QuonixTest
