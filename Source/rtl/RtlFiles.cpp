#include "RtlFiles.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>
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

// Copies `src` to `dst` (created or truncated with `src`'s permissions) and syncs it.
bool CopyFileSynced(const std::string& src, const std::string& dst) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0) {
    int err = errno;
    ::close(in);
    errno = err;
    return false;
  }
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int err = errno;
    ::close(in);
    errno = err;
    return false;
  }
  bool ok = ::fchmod(out, st.st_mode & 07777) == 0;
  try {
    THandleStream is(in), os(out);
    os.CopyFrom(&is, 0);
    ok = ::fsync(out) == 0 && ok;
  } catch (const EStreamError&) {
    ok = false;
    if (errno == 0) errno = EIO;
  }
  int err = errno;
  ::close(in);
  ::close(out);
  errno = err;
  return ok;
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

bool ForceDirectories(const String& dirName) {
  String dir = ExcludeTrailingPathDelimiter(dirName);
  if (dir.empty() || DirectoryExists(dir)) return !dir.empty() || dirName == u"/";
  String parent = ExtractFileDir(dir);
  if (parent != dir && !parent.empty() && !ForceDirectories(parent)) return false;
  return ::mkdir(Native(dir).c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(dir));
}

bool DeleteFile(const String& fileName) { return ::unlink(Native(fileName).c_str()) == 0; }

bool RenameFile(const String& oldName, const String& newName) {
  return ::rename(Native(oldName).c_str(), Native(newName).c_str()) == 0;
}

bool MoveFileReplace(const String& oldName, const String& newName) {
  const std::string src = Native(oldName), dst = Native(newName);
  if (::rename(src.c_str(), dst.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  // Another file system: copy next to the target first, then rename it into place, so that a
  // failed copy never leaves a truncated target behind.
  std::string tmp = dst + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  ::close(fd);
  if (!CopyFileSynced(src, tmp) || ::rename(tmp.c_str(), dst.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    errno = err;
    return false;
  }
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

void SaveFileAtomically(const String& fileName, const std::function<void(TStream&)>& writer, mode_t mode,
                        const String& backupName) {
  const std::string target = Native(fileName);
  const String folder = ExtractFileDir(fileName);
  const std::string dir = folder.empty() ? std::string(".") : Native(folder);
  std::string tmp = target + ".XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) RaiseFileError(true, fileName, errno);
  bool done = false;
  try {
    if (::fchmod(fd, mode) != 0) RaiseFileError(true, fileName, errno);
    {
      THandleStream out(fd);
      writer(out);
    }
    if (::fsync(fd) != 0) RaiseFileError(true, fileName, errno);
    int closeResult = ::close(fd);
    fd = -1;
    if (closeResult != 0) RaiseFileError(true, fileName, errno);
    if (!backupName.empty() && FileExists(fileName)) {
      // Keep the old content under the backup name without ever removing the target: a hard
      // link where the file system allows it, a copy otherwise.
      const std::string backup = Native(backupName);
      ::unlink(backup.c_str());
      if (::link(target.c_str(), backup.c_str()) != 0 && !CopyFileSynced(target, backup))
        RaiseFileError(true, backupName, errno);
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) RaiseFileError(true, fileName, errno);
    done = true;
    FsyncPath(dir, O_RDONLY | O_DIRECTORY);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    if (!done) ::unlink(tmp.c_str());
    throw;
  }
}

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

}  // namespace Quonix
