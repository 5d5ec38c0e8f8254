#include "RtlFiles.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "RtlDateTime.h"
#include "RtlOS.h"
#include "RtlString.h"

namespace Quonix {

namespace {

std::string Native(const String& s) { return Utf8Encode(s); }

bool StatOf(const String& name, struct stat& st) { return ::stat(Native(name).c_str(), &st) == 0; }

String EnvOr(const char16_t* name, const String& fallback) {
  String v = GetEnvironmentVariable(name);
  return v.empty() ? fallback : ExcludeTrailingPathDelimiter(v);
}

int FsyncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = ::fsync(fd);
  int err = errno;
  ::close(fd);
  errno = err;
  return r;
}

// Copies the file `src` into the open file `out`. False (errno set) on failure.
bool CopyInto(const std::string& src, int out) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bool ok = true;
  try {
    THandleStream is(in), os(out);
    os.CopyFrom(&is, 0);
  } catch (const EStreamError&) {
    ok = false;
    if (errno == 0) errno = EIO;
  }
  int err = errno;
  ::close(in);
  errno = err;
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Work files: "<target>.qxtmp-" and 8 random letters or digits, created exclusively in the
// target's folder (never through a link). Their writer holds an open-file-description lock on
// them until they are renamed or removed; one found without that lock belongs to a writer that
// was killed, and the next work file of the same target removes it.

constexpr char kWorkInfix[] = ".qxtmp-";
constexpr size_t kWorkRandom = 8;

bool LockWorkFile(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool IsWorkFileName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kWorkRandom || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Removes the abandoned work files of `target` that belong to this user.
void RemoveAbandonedWorkFiles(const std::string& dir, const std::string& target) {
  const std::string prefix = Native(ExtractFileName(Utf8ToString(target))) + kWorkInfix;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const int dfd = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (!IsWorkFileName(e->d_name, prefix)) continue;
    int fd = ::openat(dfd, e->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, now;
    // Only when its writer has gone (its lock is free) and the name still is this file.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && LockWorkFile(fd) &&
        ::fstatat(dfd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
      ::unlinkat(dfd, e->d_name, 0);
    ::close(fd);
  }
  ::closedir(d);
}

class TWorkFile {
 public:
  // A new work file for `target`, created with `mode` less the umask. False (errno set) when
  // none can be made.
  bool Create(const std::string& target, mode_t mode) {
    const String folder = ExtractFileDir(Utf8ToString(target));
    RemoveAbandonedWorkFiles(folder.empty() ? std::string(".") : Native(folder), target);
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      uint8_t random[kWorkRandom];
      RandomBytes(random, sizeof random);
      FName = target + kWorkInfix;
      for (uint8_t b : random) FName += kChars[b % 36];
      FHandle = ::open(FName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (FHandle < 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      // A save that cleaned up between our create and our lock may have taken the file: then
      // it is no longer linked, and we start again.
      struct stat st;
      if (LockWorkFile(FHandle) && ::fstat(FHandle, &st) == 0 && st.st_nlink > 0) return true;
      ::close(FHandle);
      FHandle = -1;
    }
    errno = EEXIST;
    return false;
  }
  ~TWorkFile() {
    if (FHandle < 0) return;
    if (!FRenamed) ::unlink(FName.c_str());
    ::close(FHandle);  // the lock goes with it
  }
  int Handle() const { return FHandle; }
  // Syncs the content and renames the file over `target`, still holding its lock. False (errno
  // set) on failure; the work file is then removed with the object.
  bool SyncAndRename(const std::string& target) {
    if (::fsync(FHandle) != 0 || ::rename(FName.c_str(), target.c_str()) != 0) return false;
    FRenamed = true;
    return true;
  }

 private:
  std::string FName;
  int FHandle = -1;
  bool FRenamed = false;
};

// Copies `src` over `dst` by way of a work file beside `dst` with the permission bits `mode`.
// False (errno set) on failure; `dst` is then as it was.
bool CopyOver(const std::string& src, const std::string& dst, mode_t mode) {
  TWorkFile work;
  return work.Create(dst, mode) && ::fchmod(work.Handle(), mode) == 0 && CopyInto(src, work.Handle()) &&
         work.SyncAndRename(dst);
}

}  // namespace

bool FileExists(const String& fileName) {
  struct stat st;
  return StatOf(fileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const String& dirName) {
  struct stat st;
  return StatOf(dirName, st) && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const String& dirName, mode_t mode) {
  String dir = ExcludeTrailingPathDelimiter(dirName);
  if (dir.empty() || DirectoryExists(dir)) return !dir.empty() || dirName == u"/";
  String parent = ExtractFileDir(dir);
  if (parent != dir && !parent.empty() && !ForceDirectories(parent, mode)) return false;
  return ::mkdir(Native(dir).c_str(), mode) == 0 || (errno == EEXIST && DirectoryExists(dir));
}

bool DeleteFile(const String& fileName) { return ::unlink(Native(fileName).c_str()) == 0; }

bool CreateNewFile(const String& fileName) {
  int fd;
  do {
    fd = ::open(Native(fileName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool RenameFile(const String& oldName, const String& newName) {
  return ::rename(Native(oldName).c_str(), Native(newName).c_str()) == 0;
}

bool MoveFileReplace(const String& oldName, const String& newName) {
  const std::string src = Native(oldName), dst = Native(newName);
  if (::rename(src.c_str(), dst.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  // Another file system: copy next to the target first, then rename it into place, so that a
  // failed copy never leaves a truncated target behind.
  struct stat st;
  if (::stat(src.c_str(), &st) != 0 || !CopyOver(src, dst, st.st_mode & 07777)) return false;
  return ::unlink(src.c_str()) == 0;
}

int64_t FileSize(const String& fileName) {
  struct stat st;
  return StatOf(fileName, st) ? static_cast<int64_t>(st.st_size) : -1;
}

int64_t FileAge(const String& fileName) {
  struct stat st;
  return StatOf(fileName, st) ? static_cast<int64_t>(st.st_mtime) : -1;
}

bool FileAge(const String& fileName, TDateTime& dateTime) {
  struct stat st;
  struct tm local;
  if (!StatOf(fileName, st) || ::localtime_r(&st.st_mtime, &local) == nullptr) return false;
  dateTime = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            local.tm_sec, static_cast<int>(st.st_mtim.tv_nsec / 1000000));
  return true;
}

int64_t FileGetDate(int handle) {
  struct stat st;
  return ::fstat(handle, &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

bool FileIsReadOnly(const String& fileName) {
  struct stat st;
  return StatOf(fileName, st) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

void SaveFileAtomically(const String& fileName, const std::function<void(TStream&)>& writer, TFileRights rights,
                        const String& backupName) {
  const std::string target = Native(fileName);
  const String folder = ExtractFileDir(fileName);
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  TWorkFile work;
  if (!work.Create(target, rights.Mode)) RaiseFileError(true, fileName, errno);
  // Created with the mode less the umask; an exact mode, or the bits of the file it replaces,
  // are set explicitly.
  if ((rights.Exact || exists) && ::fchmod(work.Handle(), rights.Exact ? rights.Mode : old.st_mode & 07777) != 0)
    RaiseFileError(true, fileName, errno);
  // The owner of the file it replaces, where this process may give it (root saving a user's file);
  // otherwise the saver's.
  if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(work.Handle(), old.st_uid, old.st_gid) == 0 && !rights.Exact)
    ::fchmod(work.Handle(), old.st_mode & 07777);  // chown clears set-id bits
  {
    THandleStream out(work.Handle());
    writer(out);
  }
  if (!backupName.empty() && exists) {
    // Keep the old content under the backup name without ever removing the target: a hard link
    // where the file system allows it (link never follows or replaces a name), a copy into a new
    // work file renamed over the backup otherwise.
    const std::string backup = Native(backupName);
    ::unlink(backup.c_str());
    if (::link(target.c_str(), backup.c_str()) != 0 && !CopyOver(target, backup, old.st_mode & 07777))
      RaiseFileError(true, backupName, errno);
  }
  if (!work.SyncAndRename(target)) RaiseFileError(true, fileName, errno);
  FsyncPath(folder.empty() ? std::string(".") : Native(folder), O_RDONLY | O_DIRECTORY);
}

TFileLock::TFileLock(const String& lockFileName) {
  FHandle = ::open(Native(lockFileName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (FHandle < 0) RaiseFileError(false, lockFileName, errno);
  while (::flock(FHandle, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(FHandle);
    RaiseFileError(false, lockFileName, err);
  }
}

TFileLock::~TFileLock() { ::close(FHandle); }  // the lock goes with the descriptor

// ---------------------------------------------------------------------------------------------
// Directory search

namespace {

bool FillSearchRec(TSearchRec& rec) {
  while (dirent* e = ::readdir(rec.FindHandle)) {
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (::fnmatch(rec.Pattern.c_str(), name, rec.IgnoreCase ? FNM_CASEFOLD : 0) != 0) continue;
    struct stat st;
    std::string full = Native(rec.Path) + name;
    if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
    int attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= faDirectory;
    if (name[0] == '.') attr |= faHidden;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= faReadOnly;
    if (attr == 0) attr = faNormal;
    if ((attr & rec.ExcludeAttr) != 0) continue;
    rec.Name = Utf8ToString(name);
    rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    rec.Attr = attr;
    rec.Time = static_cast<int64_t>(st.st_mtime);
    return true;
  }
  return false;
}

}  // namespace

int FindFirst(const String& mask, int attr, TSearchRec& rec, bool ignoreCase) {
  rec = TSearchRec();
  rec.Path = ExtractFilePath(mask);
  String pattern = ExtractFileName(mask);
  if (pattern == u"*.*" || pattern.empty()) pattern = u"*";
  rec.Pattern = Native(pattern);
  rec.IgnoreCase = ignoreCase;
  rec.ExcludeAttr = ~attr & (faHidden | faSysFile | faDirectory);
  std::string dir = rec.Path.empty() ? std::string(".") : Native(rec.Path);
  rec.FindHandle = ::opendir(dir.c_str());
  if (rec.FindHandle == nullptr) return errno;
  if (FillSearchRec(rec)) return 0;
  FindClose(rec);
  return ENOENT;
}

int FindNext(TSearchRec& rec) {
  if (rec.FindHandle == nullptr) return EBADF;
  return FillSearchRec(rec) ? 0 : ENOENT;
}

void FindClose(TSearchRec& rec) {
  if (rec.FindHandle != nullptr) ::closedir(rec.FindHandle);
  rec.FindHandle = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Paths

namespace {
size_t LastDelim(const String& s) { return s.rfind(PathDelim); }
}  // namespace

String ExtractFilePath(const String& fileName) {
  size_t p = LastDelim(fileName);
  return p == String::npos ? String() : fileName.substr(0, p + 1);
}

String ExtractFileDir(const String& fileName) {
  size_t p = LastDelim(fileName);
  if (p == String::npos) return String();
  if (p == 0) return u"/";
  return fileName.substr(0, p);
}

String ExtractFileName(const String& fileName) {
  size_t p = LastDelim(fileName);
  return p == String::npos ? fileName : fileName.substr(p + 1);
}

String ExtractFileExt(const String& fileName) {
  size_t p = fileName.find_last_of(u"./");
  if (p == String::npos || fileName[p] != u'.') return String();
  return fileName.substr(p);
}

String ChangeFileExt(const String& fileName, const String& extension) {
  size_t p = fileName.find_last_of(u"./");
  if (p == String::npos || fileName[p] != u'.') return fileName + extension;
  return fileName.substr(0, p) + extension;
}

String ExpandFileName(const String& fileName) {
  String full = fileName;
  if (full.empty() || full[0] != PathDelim) {
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
      if (errno != ERANGE) return fileName;
      buf.resize(buf.size() * 2);
    }
    full = IncludeTrailingPathDelimiter(Utf8ToString(buf.data())) + fileName;
  }
  std::vector<String> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t j = full.find(PathDelim, i);
    if (j == String::npos) j = full.size();
    String part = full.substr(i, j - i);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  String r;
  for (const String& p : parts) r += u"/" + p;
  if (r.empty()) r = u"/";
  // A trailing delimiter names a folder: keep it.
  if (full.size() > 1 && full.back() == PathDelim && r != u"/") r += PathDelim;
  return r;
}

String IncludeTrailingPathDelimiter(const String& s) {
  return (!s.empty() && s.back() == PathDelim) ? s : s + PathDelim;
}

String ExcludeTrailingPathDelimiter(const String& s) {
  if (s.size() > 1 && s.back() == PathDelim) return s.substr(0, s.size() - 1);
  return s;
}

bool IsPathDelimiter(const String& s, int index) {
  return index >= 1 && static_cast<size_t>(index) <= s.size() && s[static_cast<size_t>(index) - 1] == PathDelim;
}

String ExtractRelativePath(const String& baseName, const String& destName) {
  auto split = [](const String& path) {
    std::vector<String> parts;
    size_t i = 0;
    while (i < path.size()) {
      size_t j = path.find(PathDelim, i);
      if (j == String::npos) j = path.size();
      if (j > i) parts.push_back(path.substr(i, j - i));
      i = j + 1;
    }
    return parts;
  };
  std::vector<String> base = split(ExtractFilePath(baseName));
  std::vector<String> dest = split(ExtractFilePath(destName));
  size_t common = 0;
  while (common < base.size() && common < dest.size() && base[common] == dest[common]) ++common;
  String r;
  for (size_t k = common; k < base.size(); ++k) r += u"../";
  for (size_t k = common; k < dest.size(); ++k) r += dest[k] + u"/";
  return r + ExtractFileName(destName);
}

// ---------------------------------------------------------------------------------------------
// Well-known folders

String GetHomeDir() { return EnvOr(u"HOME", u"/"); }

String GetTempDir() { return EnvOr(u"TMPDIR", u"/tmp"); }

String GetConfigDir() { return EnvOr(u"XDG_CONFIG_HOME", GetHomeDir() + u"/.config"); }

String GetDocumentsDir() {
  String docs = GetHomeDir() + u"/Documents";
  return EnvOr(u"XDG_DOCUMENTS_DIR", DirectoryExists(docs) ? docs : GetHomeDir());
}

String GetProgramPath() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return String();
    if (static_cast<size_t>(n) < buf.size()) return Utf8ToString(std::string_view(buf.data(), static_cast<size_t>(n)));
    buf.resize(buf.size() * 2);
  }
}

String CreateTempFile(const String& dir, const String& prefix) {
  std::string name = Native(IncludeTrailingPathDelimiter(dir) + prefix) + "XXXXXX";
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) RaiseFileError(true, IncludeTrailingPathDelimiter(dir) + prefix, errno);
  ::close(fd);
  return Utf8ToString(name);
}

// ---------------------------------------------------------------------------------------------
// Console input and output

namespace {

// Turns the terminal's echo off for its lifetime; nothing when standard input is no terminal.
class TEchoOff {
 public:
  TEchoOff() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &FSaved) != 0) return;
    termios quiet = FSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    FActive = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~TEchoOff() {
    if (!FActive) return;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &FSaved);
    std::cout << std::endl;
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  termios FSaved{};
  bool FActive = false;
};

}  // namespace

bool ReadLn(String& line, bool hideInput) {
  std::cout.flush();
  std::string raw;
  std::optional<TEchoOff> quiet;
  if (hideInput) quiet.emplace();
  const bool got = static_cast<bool>(std::getline(std::cin, raw));
  quiet.reset();
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  line = Utf8ToString(raw);
  return got || !raw.empty();
}

namespace {

// Whether each line goes out as it is written: to a terminal, or a pipe or socket whose reader
// takes lines as they come. A file (or the null device) takes them in blocks.
bool FlushesLines(int AFd) {
  struct stat st;
  return fstat(AFd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(AFd);
}

}  // namespace

void WriteLn(const String& text) {
  static const bool flushed = FlushesLines(STDOUT_FILENO);
  std::cout << Utf8Encode(text) << '\n';
  if (flushed) std::cout.flush();
}

void WriteErr(const String& text) {
  // What standard output holds was written first: it goes first where both streams meet.
  std::cout.flush();
  std::cerr << Utf8Encode(text) << std::endl;
}

}  // namespace Quonix
