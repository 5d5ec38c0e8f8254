// Files, folders and paths: existence tests, moves, atomic saves, directory search and the
// well-known folders. Paths use "/" only; readers of stored values that may hold "\" convert them
// before calling these routines.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <functional>

#include "RtlStream.h"

namespace Quonix {

inline constexpr char16_t PathDelim = u'/';

bool FileExists(const String& fileName);       // a file that is not a directory
bool DirectoryExists(const String& dirName);
// Creates the folder and every missing parent with `mode` (less the umask); folders that exist
// keep theirs. True when the folder exists afterwards.
bool ForceDirectories(const String& dirName, mode_t mode = 0777);
bool DeleteFile(const String& fileName);
// Creates an empty file (mode 0666 less the umask) only when no file, folder or link of that name
// exists; false (errno set, EEXIST for a name taken) otherwise. A name claimed so is the
// caller's alone, to be filled by SaveFileAtomically.
bool CreateNewFile(const String& fileName);
bool RenameFile(const String& oldName, const String& newName);
// Moves a file over `newName`, replacing it; across file systems it copies into a new work file
// beside the target (created exclusively, never through a link), syncs it, renames it over the
// target and then removes the source. False (errno set) on failure; the target then is as it was.
bool MoveFileReplace(const String& oldName, const String& newName);
int64_t FileSize(const String& fileName);      // -1 when the file does not exist
// Modification time in seconds since 1970-01-01 UTC; -1 when the file does not exist.
int64_t FileAge(const String& fileName);
// The modification time as local date and time; false when the file does not exist.
bool FileAge(const String& fileName, TDateTime& dateTime);
int64_t FileGetDate(int handle);
// True when the file has no write permission bit at all (independent of who asks).
bool FileIsReadOnly(const String& fileName);

// Permission bits of a file that SaveFileAtomically writes. By default a new file gets `Mode`
// less the process umask (as open(2) creates it) and an existing file keeps its own bits; with
// `Exact` the file gets `Mode` as it is, new or not (files that hold secrets: 0600).
struct TFileRights {
  mode_t Mode = 0666;
  bool Exact = false;
};
inline constexpr TFileRights CSecretFileRights{0600, true};

// Writes a file so that readers see either the old or the new content, never a mix: the writer
// fills a work file "<name>.qxtmp-XXXXXXXX" in the target's folder, which is flushed, synced and
// renamed over the target; the folder is synced too. A file replaced keeps its owner and group
// where the process may give them. With a backup name, the old content is kept
// under that name. On any failure (the writer's exception included) the work file is removed, the
// target is untouched and the failure propagates. A work file left by a save that was killed is
// recognised by its name and a lock its writer no longer holds, and removed by the next save of
// the same target.
void SaveFileAtomically(const String& fileName, const std::function<void(TStream&)>& writer,
                        TFileRights rights = TFileRights(), const String& backupName = String());

// An exclusive advisory lock on a lock file (created with mode 0600 when missing; it stays), held
// for the object's life. Holders of one name never overlap, in one process or in several: a
// read-modify-write of a shared file runs under it. Waits for the lock; raises EFOpenError when
// the lock file cannot be opened or locked.
class TFileLock {
 public:
  explicit TFileLock(const String& lockFileName);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

 private:
  int FHandle = -1;
};

// ---------------------------------------------------------------------------------------------
// Directory search

inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;   // a name starting with "."
inline constexpr int faSysFile = 0x04;  // never set here
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;
inline constexpr int faNormal = 0x80;
inline constexpr int faAnyFile = 0x1FF;

struct TSearchRec {
  String Name;
  int64_t Size = 0;
  int Attr = 0;
  int64_t Time = 0;  // modification time, seconds since 1970-01-01 UTC
  // Search state.
  DIR* FindHandle = nullptr;
  String Path;      // folder of the mask, with a trailing delimiter (or empty)
  std::string Pattern;
  int ExcludeAttr = 0;
  bool IgnoreCase = false;
};

// Starts a search for names matching the mask's last part (shell wildcards; "*.*" means "*").
// Hidden files and folders are found only when `attr` asks for them; "." and ".." never.
// Answers 0 when a name was found, else an error number (ENOENT when nothing matches), in which
// case nothing needs closing.
int FindFirst(const String& mask, int attr, TSearchRec& rec, bool ignoreCase = false);
int FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);

// ---------------------------------------------------------------------------------------------
// Paths

String ExtractFilePath(const String& fileName);  // with the trailing delimiter
String ExtractFileDir(const String& fileName);   // without it ("/" stays)
String ExtractFileName(const String& fileName);
String ExtractFileExt(const String& fileName);   // with the dot; empty when none
String ChangeFileExt(const String& fileName, const String& extension);
// An absolute, normalised name ("." and ".." resolved textually) relative to the current folder.
String ExpandFileName(const String& fileName);
String IncludeTrailingPathDelimiter(const String& s);
String ExcludeTrailingPathDelimiter(const String& s);
bool IsPathDelimiter(const String& s, int index);  // 1-based
// `destName` relative to the folder of `baseName` (a file name, or a folder ending in "/").
String ExtractRelativePath(const String& baseName, const String& destName);

// ---------------------------------------------------------------------------------------------
// Well-known folders (without a trailing delimiter)

String GetTempDir();       // $TMPDIR or /tmp
String GetConfigDir();     // $XDG_CONFIG_HOME or ~/.config
String GetDocumentsDir();  // $XDG_DOCUMENTS_DIR, else ~/Documents when it exists, else $HOME
String GetHomeDir();
// The full file name of the running program.
String GetProgramPath();
// Creates an empty file with a unique name "<dir>/<prefix>XXXXXX", mode 0600; answers its name.
// Raises EFCreateError on failure.
String CreateTempFile(const String& dir, const String& prefix);

// ---------------------------------------------------------------------------------------------
// Console input and output (UTF-8 on the standard streams)

// Reads one line from standard input without its line end (a "\r" before it goes too); false at
// the end of the input with nothing read. With `hideInput` and a terminal on standard input the
// typed characters are not echoed (the line end is written instead, so the cursor moves on).
bool ReadLn(String& line, bool hideInput = false);
// Writes the text and a line end to standard output. On a terminal, a pipe or a socket each line
// is flushed, so a reader at the other end sees it as it is written; into a file lines go out in
// blocks (ReadLn, WriteErr and the program's end flush what is held).
void WriteLn(const String& text);
// The same on standard error, flushed at once, after what standard output holds.
void WriteErr(const String& text);

}  // namespace Quonix
