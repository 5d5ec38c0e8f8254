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
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool ForceDirectories(const String& dirName);
bool DeleteFile(const String& fileName);
bool RenameFile(const String& oldName, const String& newName);
// Moves a file over `newName`, replacing it; across file systems it copies, syncs and then
// removes the source. False (errno set) on failure; the target then is as it was.
bool MoveFileReplace(const String& oldName, const String& newName);
int64_t FileSize(const String& fileName);      // -1 when the file does not exist
// Modification time in seconds since 1970-01-01 UTC; -1 when the file does not exist.
int64_t FileAge(const String& fileName);
// The modification time as local date and time; false when the file does not exist.
bool FileAge(const String& fileName, TDateTime& dateTime);
int64_t FileGetDate(int handle);
// True when the file has no write permission bit at all (independent of who asks).
bool FileIsReadOnly(const String& fileName);

// Writes a file so that readers see either the old or the new content, never a mix: the writer
// fills a temporary file in the target's folder, which is flushed, synced and renamed over the
// target; the folder is synced too. With a backup name, the old content is kept under that name.
// On any failure (the writer's exception included) the temporary file is removed, the target is
// untouched and the failure propagates.
void SaveFileAtomically(const String& fileName, const std::function<void(TStream&)>& writer,
                        mode_t mode = 0644, const String& backupName = String());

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

}  // namespace Quonix
