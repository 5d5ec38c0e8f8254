/*
 * Checks the file side of the SQL script window: which names count as chosen by the user, the
 * caption and position texts, and how scripts are loaded, saved and given free names. The name and
 * text checks are plain calls on literals. The file checks run in a temporary folder made anew for
 * each test, and compare the raw bytes on disk with what the functions return, so encoding and
 * line ends are checked apart from the loader.
 */
#include "fSQL_Model.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "RtlExcept.h"
#include "RtlFiles.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

class SQLScriptFiles : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/qxsqlfilesXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    FDir = dir;
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  String Path(const char* AName) const { return Utf8ToString(FDir + "/" + AName); }
  static std::string Read(const String& AName) {
    std::ifstream in(Utf8Encode(AName), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  static void Write(const String& AName, const std::string& AContent) {
    std::ofstream(Utf8Encode(AName), std::ios::binary) << AContent;
  }
  std::string FDir;
};

TEST(SQLScriptNames, OnlyTheGeneratedNamesHaveNoNameOfTheirOwn) {
  // The match ignores case and takes digits or none after the word. A path before the name makes
  // it the user's own, and so does an empty name.
  struct {
    const char16_t* FName;
    bool FOwn;
  } cases[] = {{u"Unnamed1.sql", false}, {u"UNNAMED12.sql", false}, {u"unnamed", false},
               {u"Unname.sql", true},   {u"/home/u/Unnamed1.sql", true}, {u"script.sql", true},
               {u"", true}};
  for (const auto& c : cases) EXPECT_EQ(QXSQLHasFileName(c.FName), c.FOwn) << Utf8Encode(c.FName);
}

TEST(SQLScriptNames, CaptionAndPositionTexts) {
  EXPECT_EQ(QXSQLCaption(u"/data/scripts/load.sql", false), u"load.sql");
  EXPECT_EQ(QXSQLCaption(u"Unnamed2.sql", true), u"Unnamed2.sql (*)");
  EXPECT_EQ(QXSQLPositionText(u";", true, 3, 4), u"Delim: [;] Pos: EOF");
  EXPECT_EQ(QXSQLPositionText(u"GO", false, 3, 14), u"Delim: [GO] Pos: 3, 14");
}

TEST_F(SQLScriptFiles, TextsBeyondASCIIRoundTripAsUTF8) {
  // The text has no line end at its close: saving adds one, and loading takes it off again, so
  // both checks below hold.
  const String text = u"select 'Grüße', '日本' from t;\n-- 😀\n\tinsert into t values (1);";
  QXSQLSaveText(Path("s.sql"), text);
  EXPECT_EQ(Read(Path("s.sql")), Utf8Encode(text) + "\n");
  String lineBreak;
  EXPECT_EQ(QXSQLLoadText(Path("s.sql"), lineBreak), text);
  EXPECT_EQ(lineBreak, u"\n");
  // Files of other editors: a byte-order mark and Windows line ends, which a save keeps.
  Write(Path("w.sql"), "\xEF\xBB\xBF" "select 1;\r\nselect 'é';\r\n");
  // The mark is dropped and each CRLF becomes a bare LF; the break found in the file comes back
  // through the second argument, ready to be handed to the save.
  EXPECT_EQ(QXSQLLoadText(Path("w.sql"), lineBreak), u"select 1;\nselect 'é';");
  EXPECT_EQ(lineBreak, u"\r\n");
  QXSQLSaveText(Path("w.sql"), u"select 1;\nselect 'é';", lineBreak);
  EXPECT_EQ(Read(Path("w.sql")), "select 1;\r\nselect '\xC3\xA9';\r\n");
  // The length is given because the text holds zero bytes: two for the mark, then four
  // little-endian units of two bytes each, making 10.
  Write(Path("u16.sql"), std::string("\xFF\xFE" "a\0\r\0\n\0b\0", 10));
  EXPECT_EQ(QXSQLLoadText(Path("u16.sql"), lineBreak), u"a\nb");
  EXPECT_EQ(lineBreak, u"\r\n");
  EXPECT_THROW(QXSQLLoadText(Path("missing.sql"), lineBreak), EFOpenError);
}

// A write that fails midway (the file size limit stands for a full disk) leaves the old script.
TEST_F(SQLScriptFiles, AFailedSaveLeavesTheOldFileWhole) {
  Write(Path("keep.sql"), "select 1;\n");
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process; ignored, it lets the write return an error that the
  // save can report.
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered, so the old value can be set again without privileges.
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool raised = false;
  try {
    // One byte per character in UTF-8, so 20000 bytes run into the limit of 4096 partway through.
    QXSQLSaveText(Path("keep.sql"), String(20000, u'x'));
  } catch (const Exception&) {
    raised = true;
  }
  // Restored before the checks, so that nothing written after this point meets the small limit.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_TRUE(raised);
  EXPECT_EQ(Read(Path("keep.sql")), "select 1;\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir), std::filesystem::directory_iterator()), 1)
      << "no work file is left behind";
}

TEST_F(SQLScriptFiles, AnUnnamedScriptTakesTheNextFreeNameAndReplacesNothing) {
  Write(Path("Unnamed1.sql"), "mine\n");
  Write(Path("Unnamed2.sql"), "mine too\n");
  // A link to a missing target: an existence test that follows links would call the name free, and
  // a plain create would write to the target. The name must count as taken, hence Unnamed4 below.
  std::filesystem::create_symlink("/tmp/qx-nowhere", FDir + "/Unnamed3.sql");
  const String saved = QXSQLSaveUnnamed(Utf8ToString(FDir), u"Unnamed1.sql", u"select 2;");
  EXPECT_EQ(saved, Path("Unnamed4.sql"));
  EXPECT_EQ(Read(saved), "select 2;\n");
  EXPECT_EQ(Read(Path("Unnamed1.sql")), "mine\n");
  EXPECT_EQ(Read(Path("Unnamed2.sql")), "mine too\n");
  EXPECT_FALSE(std::filesystem::exists("/tmp/qx-nowhere"));
  // The window's own number first, when it is free.
  EXPECT_EQ(QXSQLSaveUnnamed(Utf8ToString(FDir), u"Unnamed7.sql", u"x"), Path("Unnamed7.sql"));
  // A folder that is missing is an error, not a reason to go on to the next number.
  EXPECT_THROW(QXSQLSaveUnnamed(Path("no-such-folder"), u"Unnamed1.sql", u"x"), EFCreateError);
}

}  // namespace
