/*
 * Exercises the file routines on the real file system: atomic saves, rights and ownership,
 * searches, moves, path strings and temporary files. FilesTest gives each of its tests a fresh
 * folder, and its helpers set up files and read back content, names and permission bits. The list
 * of names doubles as a leak check, since a forgotten work file shows up as one name too many.
 * Tests that change process-wide state, such as the umask or environment variables, put it back at
 * the end. Some expectations depend on running as root, because only root may give files away.
 */
#include "RtlFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "RtlDateTime.h"
#include "RtlOS.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, which is why the template lives in a modifiable string.
  // The folder it makes is open to its owner only.
  void SetUp() override {
    std::string t = Utf8Encode(GetTempDir()) + "/qxfiles.XXXXXX";
    Dir = Utf8ToString(::mkdtemp(t.data()));
  }
  // Removes the folder with whatever the test left in it, read-only files included, since deleting
  // depends on the rights of the folder.
  void TearDown() override { std::system(("rm -rf '" + Utf8Encode(Dir) + "'").c_str()); }
  String F(const char16_t* name) const { return Dir + u"/" + name; }
  // An existing file is emptied first. The stream closes when the function returns, so the content
  // can be read back at once.
  static void Put(const String& name, const std::string& content) {
    TFileStream fs(name, fmCreate);
    fs.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  }
  // Returns the raw bytes with their exact length, so nothing is lost at a zero byte.
  static std::string Get(const String& name) {
    TMemoryStream ms;
    ms.LoadFromFile(name);
    return std::string(static_cast<char*>(ms.GetMemory()), static_cast<size_t>(ms.GetSize()));
  }
  // FindFirst already delivers the first entry, hence the do loop. FindClose belongs to a
  // successful FindFirst only; an empty folder gives an empty set.
  std::set<String> Names() const {
    std::set<String> r;
    TSearchRec sr;
    if (FindFirst(Dir + u"/*", faAnyFile, sr) == 0) {
      do r.insert(sr.Name);
      while (FindNext(sr) == 0);
      FindClose(sr);
    }
    return r;
  }
  // Gives 0 when the file cannot be examined, which matches none of the modes expected here. Links
  // are followed.
  static mode_t Mode(const String& name) {
    struct stat st;
    return ::stat(Utf8Encode(name).c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }
  String Dir;
};

}  // namespace

TEST_F(FilesTest, AtomicSaveReplacesOrLeavesTheTargetUntouched) {
  const String target = F(u"defs.ini");
  Put(target, "old content");

  // The writer fails after 7 bytes have gone out. Its own exception must reach the caller, and
  // those bytes must not reach the target.
  EXPECT_THROW(SaveFileAtomically(target,
                                  [](TStream& s) {
                                    s.WriteBuffer("partial", 7);
                                    throw EConvertError(u"writer failed");
                                  }),
               EConvertError);
  EXPECT_EQ(Get(target), "old content");
  EXPECT_EQ(Names(), std::set<String>{u"defs.ini"});  // no temporary file left behind

  // The last argument names the backup, which receives the old content. The target was created
  // with ordinary rights, so 0600 afterwards comes from the rights passed in.
  SaveFileAtomically(target, [](TStream& s) { s.WriteBuffer("new content", 11); }, CSecretFileRights, F(u"defs.bak"));
  EXPECT_EQ(Get(target), "new content");
  EXPECT_EQ(Get(F(u"defs.bak")), "old content");
  EXPECT_EQ(Mode(target), 0600u);
  EXPECT_EQ(Names(), (std::set<String>{u"defs.ini", u"defs.bak"}));

  // A folder that does not exist: nothing is created, the error names the file.
  EXPECT_THROW(SaveFileAtomically(F(u"missing/x.ini"), [](TStream&) {}), EFCreateError);
}

TEST_F(FilesTest, NewFilesHonourTheUmaskSecretsAreTheOwnersAndExistingFilesKeepTheirMode) {
  // The umask belongs to the whole process, so the old one is kept and set again after the loop.
  const mode_t saved = ::umask(022);
  auto save = [](const String& name, TFileRights rights = TFileRights()) {
    SaveFileAtomically(name, [](TStream& s) { s.WriteBuffer("x", 1); }, rights);
  };
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
    ::umask(mask);
    // Each round needs an empty folder: a file left from the round before would keep its mode and
    // hide the effect of the new umask.
    std::system(("rm -rf '" + Utf8Encode(Dir) + "'/*").c_str());
    save(F(u"plain.txt"));
    // The mask takes bits away from 0666: 022 gives 0644, 077 gives 0600 and 002 gives 0664.
    EXPECT_EQ(Mode(F(u"plain.txt")), 0666u & ~mask);
    { TFileStream created(F(u"stream.txt"), fmCreate); }
    EXPECT_EQ(Mode(F(u"stream.txt")), 0666u & ~mask);
    ASSERT_TRUE(ForceDirectories(F(u"private/inner"), 0700));
    EXPECT_EQ(Mode(F(u"private")), 0700u & ~mask);
    EXPECT_EQ(Mode(F(u"private/inner")), 0700u & ~mask);
    // Secrets are 0600 whatever the umask and whatever the file had before.
    save(F(u"secret.ini"), TFileRights{0644, false});
    // Replaces the file saved just before with 0644, so the rights must be tightened and not
    // carried over.
    save(F(u"secret.ini"), CSecretFileRights);
    EXPECT_EQ(Mode(F(u"secret.ini")), 0600u);
    // A file the user gave other rights keeps them.
    ::chmod(Utf8Encode(F(u"plain.txt")).c_str(), 0640);
    save(F(u"plain.txt"));
    // 0640 is the result of none of the three masks, so it can only have been taken from the
    // existing file.
    EXPECT_EQ(Mode(F(u"plain.txt")), 0640u);
  }
  ::umask(saved);
}

// A save by root (a converter run over a user's tree) leaves the file the user's; a save by anyone
// else, who may not give files away, leaves it the saver's.
TEST_F(FilesTest, ReplacedFilesKeepTheirOwnerWhereAllowed) {
  const String name = F(u"owned.txt");
  Put(name, "old");
  // Decides what to expect: as root the file is first given to 4321:4322 and must stay there;
  // otherwise owner and group are those of the process.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(Utf8Encode(name).c_str(), 4321, 4322), 0);
  }
  ::chmod(Utf8Encode(name).c_str(), 0640);
  SaveFileAtomically(name, [](TStream& s) { s.WriteBuffer("new", 3); });
  struct stat st;
  ASSERT_EQ(::stat(Utf8Encode(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, root ? 4321u : ::geteuid());
  EXPECT_EQ(st.st_gid, root ? 4322u : ::getegid());
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The work file of a save killed half-way is recognised by the next save of the same file and
// removed; the work file of a save still running is left alone.
TEST_F(FilesTest, WorkFilesOfKilledSavesAreRemovedByTheNextSave) {
  const String target = F(u"defs.ini");
  // The pipe tells the parent when the child is inside its writer. Killing it without that signal
  // could hit the child before the work file exists.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SaveFileAtomically(target, [&](TStream& s) {
      s.WriteBuffer(std::string(100000, 'w').data(), 100000);
      ::write(ready[1], "1", 1);
      ::pause();  // killed here, mid-save
    });
    ::_exit(0);
  }
  char c;
  // Blocks until the child has written its data and is about to pause, so the kill lands in the
  // middle of the save.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // SIGKILL leaves the child no chance to clean up. The check also protects the dereference of
  // begin() below.
  ASSERT_EQ(Names().size(), 1u);  // the killed save's work file
  const String abandoned = *Names().begin();
  // Fifteen characters are the target's name, 8, plus ".qxtmp-", 7. What follows differs from save
  // to save.
  EXPECT_EQ(abandoned.substr(0, 15), u"defs.ini.qxtmp-");

  // A save in progress holds its work file: a second one stays while the first is written.
  SaveFileAtomically(target, [&](TStream& s) {
    // Already gone while the writer runs, so the clean-up comes before the writer is called.
    EXPECT_FALSE(FileExists(F(abandoned.c_str())));
    // A complete save of the same target inside the outer one. It must spare the outer work file,
    // although that carries the same prefix as the abandoned one.
    SaveFileAtomically(target, [](TStream& inner) { inner.WriteBuffer("inner", 5); });
    EXPECT_EQ(Names().size(), 2u);  // defs.ini and this save's own work file
    s.WriteBuffer("outer", 5);
  });
  // The outer save finishes last and therefore replaces what the inner one wrote.
  EXPECT_EQ(Get(target), "outer");
  // Names of other files are never taken for work files.
  Put(F(u"defs.ini.qxtmp-x"), "");
  Put(F(u"other.ini.qxtmp-abcdefgh"), "");
  SaveFileAtomically(target, [](TStream& s) { s.WriteBuffer("again", 5); });
  // Both planted names survive: the first has the right prefix but only one character after it,
  // the second belongs to another target.
  EXPECT_EQ(Names(), (std::set<String>{u"defs.ini", u"defs.ini.qxtmp-x", u"other.ini.qxtmp-abcdefgh"}));
}

// fmCreate never writes through a link planted under the name, nor into another user's file.
TEST_F(FilesTest, CreatingAFileNeverFollowsALinkNorTakesAnotherUsersFile) {
  Put(F(u"victim.txt"), "keep");
  ASSERT_EQ(::symlink(Utf8Encode(F(u"victim.txt")).c_str(), Utf8Encode(F(u"trace1.txt")).c_str()), 0);
  EXPECT_THROW(TFileStream(F(u"trace1.txt"), fmCreate), EFCreateError);
  EXPECT_EQ(Get(F(u"victim.txt")), "keep");
  // An existing file of this user is truncated and rewritten.
  Put(F(u"victim.txt"), "new");
  EXPECT_EQ(Get(F(u"victim.txt")), "new");
  if (::geteuid() == 0) {  // only root can give a file away
    ASSERT_EQ(::chown(Utf8Encode(F(u"victim.txt")).c_str(), 65534, 65534), 0);
    EXPECT_THROW(TFileStream(F(u"victim.txt"), fmCreate), EFCreateError);
    // The old content is still there, so the refusal comes before the file is truncated.
    EXPECT_EQ(Get(F(u"victim.txt")), "new");
  }
}

// A name is claimed only while nothing has it: a file, a folder, or a link even to nowhere.
TEST_F(FilesTest, CreateNewFileClaimsOnlyAFreeName) {
  ASSERT_TRUE(CreateNewFile(F(u"new.sql")));
  EXPECT_EQ(Get(F(u"new.sql")), "");
  Put(F(u"taken.sql"), "keep");
  ASSERT_EQ(::mkdir(Utf8Encode(F(u"folder")).c_str(), 0700), 0);
  // The link's target does not exist. A check that follows links would call this name free.
  ASSERT_EQ(::symlink(Utf8Encode(F(u"nowhere")).c_str(), Utf8Encode(F(u"link.sql")).c_str()), 0);
  for (const char16_t* name : {u"new.sql", u"taken.sql", u"folder", u"link.sql"}) {
    // Cleared so that EEXIST must come from this call and not from the one before.
    errno = 0;
    EXPECT_FALSE(CreateNewFile(F(name))) << Utf8Encode(name);
    EXPECT_EQ(errno, EEXIST) << Utf8Encode(name);
  }
  EXPECT_EQ(Get(F(u"taken.sql")), "keep");
  // Nothing was created through the dangling link either.
  EXPECT_FALSE(FileExists(F(u"nowhere")));
  EXPECT_FALSE(CreateNewFile(F(u"no-such-folder/a.sql")));
  // A missing folder is told apart from a taken name by errno, as the return value is false for
  // both.
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FilesTest, FileRoutines) {
  const String a = F(u"a.txt");
  Put(a, "12345");
  EXPECT_TRUE(FileExists(a));
  EXPECT_FALSE(FileExists(Dir));
  EXPECT_TRUE(DirectoryExists(Dir));
  EXPECT_FALSE(DirectoryExists(a));
  EXPECT_EQ(FileSize(a), 5);
  EXPECT_EQ(FileSize(F(u"none")), -1);
  EXPECT_GT(FileAge(a), 1600000000);
  EXPECT_EQ(FileAge(F(u"none")), -1);
  TDateTime age;
  ASSERT_TRUE(FileAge(a, age));
  // TDateTime counts in days, so 1.0 / 24 / 60 allows one minute. Starting with 1 instead of 1.0
  // would give an integer division and a tolerance of 0.
  EXPECT_NEAR(age.Value, Now().Value, 1.0 / 24 / 60);  // written a moment ago
  EXPECT_FALSE(FileAge(F(u"none"), age));

  EXPECT_FALSE(FileIsReadOnly(a));
  ::chmod(Utf8Encode(a).c_str(), 0444);
  EXPECT_TRUE(FileIsReadOnly(a));  // also when the test runs as root

  // A trailing delimiter is accepted, and missing parents are made on the way. Folders that
  // already exist count as success, as the shorter path below shows.
  EXPECT_TRUE(ForceDirectories(F(u"x/y/z/")));
  EXPECT_TRUE(DirectoryExists(F(u"x/y/z")));
  EXPECT_TRUE(ForceDirectories(F(u"x/y")));

  const String b = F(u"x/b.txt");
  Put(b, "bbb");
  // The target exists and is overwritten; the source name disappears.
  EXPECT_TRUE(MoveFileReplace(a, b));
  EXPECT_FALSE(FileExists(a));
  EXPECT_EQ(Get(b), "12345");
  EXPECT_TRUE(RenameFile(b, a));
  EXPECT_TRUE(DeleteFile(a));
  EXPECT_FALSE(DeleteFile(a));
}

TEST_F(FilesTest, MoveFileReplaceAcrossFileSystems) {
  struct stat s1, s2;
  // rename cannot cross file systems, so the move has to copy. That path is reached only if both
  // folders lie on different devices, which st_dev tells.
  if (::stat("/dev/shm", &s2) != 0 || ::stat(Utf8Encode(Dir).c_str(), &s1) != 0 || s1.st_dev == s2.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  std::string t = "/dev/shm/qxmove.XXXXXX";
  String other = Utf8ToString(::mkdtemp(t.data()));
  const String src = other + u"/src.bin";
  Put(src, std::string(200000, 'm'));
  ::chmod(Utf8Encode(src).c_str(), 0640);
  Put(F(u"dst.bin"), "old");
  EXPECT_TRUE(MoveFileReplace(src, F(u"dst.bin")));
  EXPECT_FALSE(FileExists(src));
  EXPECT_EQ(Get(F(u"dst.bin")), std::string(200000, 'm'));
  // A copy would normally get fresh rights, so the mode has to be carried over from the source.
  EXPECT_EQ(Mode(F(u"dst.bin")), 0640u);
  EXPECT_EQ(Names(), std::set<String>{u"dst.bin"});
  ::rmdir(Utf8Encode(other).c_str());
}

TEST_F(FilesTest, FindFirstMatchesMasksAndAttributes) {
  Put(F(u"one.sql"), "1");
  Put(F(u"Two.SQL"), "22");
  Put(F(u".hidden.sql"), "");
  Put(F(u"three.txt"), "");
  ForceDirectories(F(u"sub.sql"));

  // Marks folders with a trailing slash so that the expected sets can tell them from files.
  auto find = [&](const String& mask, int attr, bool ignoreCase) {
    std::set<String> r;
    TSearchRec sr;
    if (FindFirst(Dir + u"/" + mask, attr, sr, ignoreCase) == 0) {
      do r.insert(sr.Name + (sr.Attr & faDirectory ? u"/" : u""));
      while (FindNext(sr) == 0);
      FindClose(sr);
    }
    return r;
  };
  // With no attributes asked for, only plain visible files match; the folder sub.sql and the
  // hidden file are left out.
  EXPECT_EQ(find(u"*.sql", 0, false), std::set<String>{u"one.sql"});
  EXPECT_EQ(find(u"*.sql", 0, true), (std::set<String>{u"one.sql", u"Two.SQL"}));
  // faDirectory adds folders to the plain files, it does not restrict the search to them. faHidden
  // works the same way.
  EXPECT_EQ(find(u"*.sql", faDirectory, false), (std::set<String>{u"one.sql", u"sub.sql/"}));
  EXPECT_EQ(find(u"*.sql", faHidden, false), (std::set<String>{u"one.sql", u".hidden.sql"}));
  // Four files and one folder. The entries "." and ".." are not reported, or the count would be 7.
  EXPECT_EQ(find(u"*.*", faAnyFile, false).size(), 5u);
  EXPECT_TRUE(find(u"*.none", faAnyFile, false).empty());

  TSearchRec sr;
  ASSERT_EQ(FindFirst(F(u"Two.SQL"), faAnyFile, sr), 0);
  EXPECT_EQ(sr.Size, 2);
  FindClose(sr);
  // A folder that is missing is reported through the result, and nothing is open that would need
  // FindClose.
  EXPECT_NE(FindFirst(F(u"nope/*"), faAnyFile, sr), 0);
}

TEST(RtlFiles, PathRoutines) {
  // Path keeps the trailing delimiter and dir drops it, except for the root, where both are "/". A
  // dot in a folder name starts no extension, and in ".profile" the whole name is the extension.
  struct Case {
    const char16_t* in;
    const char16_t* path;
    const char16_t* dir;
    const char16_t* name;
    const char16_t* ext;
  } cases[] = {
      {u"/a/b/c.txt", u"/a/b/", u"/a/b", u"c.txt", u".txt"},
      {u"c.tar.gz", u"", u"", u"c.tar.gz", u".gz"},
      {u"/a.d/file", u"/a.d/", u"/a.d", u"file", u""},
      {u"/top", u"/", u"/", u"top", u""},
      {u"dir/", u"dir/", u"dir", u"", u""},
      {u".profile", u"", u"", u".profile", u".profile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.in));
    EXPECT_EQ(ExtractFilePath(c.in), c.path);
    EXPECT_EQ(ExtractFileDir(c.in), c.dir);
    EXPECT_EQ(ExtractFileName(c.in), c.name);
    EXPECT_EQ(ExtractFileExt(c.in), c.ext);
  }
  EXPECT_EQ(ChangeFileExt(u"/a.d/file", u".bak"), u"/a.d/file.bak");
  EXPECT_EQ(ChangeFileExt(u"/a/x.txt", u""), u"/a/x");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a"), u"/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a/"), u"/a/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/a/"), u"/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/"), u"/");
  // Positions count from 1, so 2 is the slash. Position 4 lies beyond the end and gives false
  // instead of an error.
  EXPECT_TRUE(IsPathDelimiter(u"a/b", 2));
  EXPECT_FALSE(IsPathDelimiter(u"a/b", 4));
  // Works on the text alone: "." and the doubled slash vanish, and ".." removes the b before it.
  // At the root ".." has nothing to remove.
  EXPECT_EQ(ExpandFileName(u"/a/./b/../c//d.txt"), u"/a/c/d.txt");
  EXPECT_EQ(ExpandFileName(u"/../x"), u"/x");
  EXPECT_EQ(ExpandFileName(u"rel.txt").front(), u'/');
  // The file name of the base is ignored: from /a/b/ one step up reaches /a, and c/d.txt leads
  // down from there.
  EXPECT_EQ(ExtractRelativePath(u"/a/b/base.ini", u"/a/c/d.txt"), u"../c/d.txt");
  EXPECT_EQ(ExtractRelativePath(u"/a/b/", u"/a/b/x/y.txt"), u"x/y.txt");
}

TEST(RtlFiles, FoldersAndTemporaryFiles) {
  const String savedTmp = GetEnvironmentVariable(u"TMPDIR"), savedCfg = GetEnvironmentVariable(u"XDG_CONFIG_HOME");
  SetEnvironmentVariable(u"TMPDIR", u"/tmp/");
  EXPECT_EQ(GetTempDir(), u"/tmp");
  // An empty variable counts as not set, so the default applies; XDG_CONFIG_HOME below behaves
  // alike.
  SetEnvironmentVariable(u"TMPDIR", u"");
  EXPECT_EQ(GetTempDir(), u"/tmp");
  SetEnvironmentVariable(u"XDG_CONFIG_HOME", u"/cfg/here");
  EXPECT_EQ(GetConfigDir(), u"/cfg/here");
  SetEnvironmentVariable(u"XDG_CONFIG_HOME", u"");
  EXPECT_EQ(GetConfigDir(), GetHomeDir() + u"/.config");
  // Ties the test to the name of its executable; renaming the program makes this line fail.
  EXPECT_EQ(ExtractFileName(GetProgramPath()), u"rtl_tests");

  String a = CreateTempFile(GetTempDir(), u"qxtmp");
  String b = CreateTempFile(GetTempDir(), u"qxtmp");
  EXPECT_NE(a, b);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(a.rfind(u"/tmp/qxtmp", 0), 0u);
  struct stat st;
  ASSERT_EQ(::stat(Utf8Encode(a).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  DeleteFile(a);
  DeleteFile(b);
  EXPECT_THROW(CreateTempFile(u"/no/such/dir", u"x"), EFCreateError);
  // The environment is shared by all tests in the process, so the saved values go back in.
  SetEnvironmentVariable(u"TMPDIR", savedTmp);
  SetEnvironmentVariable(u"XDG_CONFIG_HOME", savedCfg);
}
