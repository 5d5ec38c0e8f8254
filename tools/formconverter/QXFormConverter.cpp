/*
 * Runs the form converter from its command line: it collects the files the masks match, sorts them
 * and rewrites the selected ones by the rules. RunConversion drives this; a file is read whole,
 * split into lines, handed to ApplyRules and written back. Forms pass through LoadFormFile and
 * SaveFormFile, which turn a binary form into text lines and back, so the format and resource name
 * found on loading must be carried to the saving. Other files go through ReadLines and WriteLines.
 * Failures while a file is converted are caught in RunConversion's loop, which sets the exit code.
 */
#include "QXFormConverter.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <utility>

#include "RtlExcept.h"
#include "RtlFiles.h"
#include "RtlFormStream.h"
#include "RtlStream.h"
#include "RtlString.h"

namespace Quonix {

namespace {

constexpr char SInvalidHeader[] = "Invalid DFM-Header";
constexpr char SUnknownFormat[] = "Unknown DFM format, not written";
// Written in the machine's byte order: 0A 00 on a little-endian one, the bytes ReadFormHeader
// demands after FF.
constexpr uint16_t CResourceType = 10;
constexpr uint16_t CResourceFlags = 0x1030;
constexpr size_t CMaxResourceName = 63;
// The NUL that ends the name must lie within this many bytes. The longest name written, 63
// characters from offset 3, has its NUL at offset 66, so headers written here can be read back.
constexpr size_t CHeaderScan = 79;

String Path(const std::string& AName) { return Utf8ToString(AName); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only a-z are folded, so the result has as many bytes as the extension in the name;
// IsFileSelected counts on that when it cuts the extension off.
std::string UpperExt(const std::string& AName) {
  std::string ext = Utf8Encode(ExtractFileExt(Path(AName)));
  std::transform(ext.begin(), ext.end(), ext.begin(), Upper);
  return ext;
}

bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Upper(x) < Upper(y); });
}

std::string ReadBytes(const std::string& AName) {
  TFileStream in(Path(AName), fmOpenRead);
  std::string bytes(static_cast<size_t>(in.GetSize()), '\0');
  in.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

// A link is followed: its target is rewritten in its own folder and the link stays a link.
void SaveBytes(const std::string& AName, const std::string& ABytes) {
  std::string target = AName;
  // With a null buffer realpath allocates the result, hence the free. It returns null when the
  // path can't be resolved, for example because the file doesn't exist yet; then the name is used
  // as given.
  if (char* real = ::realpath(AName.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  SaveFileAtomically(Path(target), [&](TStream& out) { out.WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size())); });
}

// CR, LF and CR LF each end a line, even mixed in one text: "a\r\n\nb" gives "a", "" and "b". A
// line end at the very end adds no empty line, and an empty text gives no lines.
TLines SplitLines(std::string_view AText) {
  TLines lines;
  size_t start = 0;
  for (size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] != '\r' && AText[i] != '\n') continue;
    lines.emplace_back(AText.substr(start, i - start));
    if (AText[i] == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < AText.size()) lines.emplace_back(AText.substr(start));
  return lines;
}

// Every line gets CR LF, the last one too, so a file read as "a\nb" is written back as
// "a\r\nb\r\n".
std::string JoinLines(const TLines& ALines) {
  std::string text;
  for (const std::string& line : ALines) text += line + "\r\n";
  return text;
}

bool IsRegularFile(const std::string& AName) {
  struct stat st;
  return ::stat(AName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A name as an fnmatch pattern that matches only itself.
std::string Literal(const std::string& AName) {
  std::string r;
  for (char c : AName) {
    if (std::strchr("*?[\\", c)) r += '\\';
    r += c;
  }
  return r;
}

// ADir is empty or ends in "/", as names are simply appended to it. AVisited holds the device and
// inode of each folder entered, so a folder reached again through a link is left at once and a
// cycle of links can't recurse forever.
void FindIn(TLines& AList, const std::string& ADir, const std::string& AName, bool ARecursive,
            std::set<std::pair<dev_t, ino_t>>& AVisited) {
  struct stat st;
  if (::stat(ADir.empty() ? "." : ADir.c_str(), &st) != 0 || !AVisited.insert({st.st_dev, st.st_ino}).second) return;
  TSearchRec rec;
  for (int found = FindFirst(Path(ADir + AName), faReadOnly | faArchive | faNormal, rec, true); found == 0;
       found = FindNext(rec)) {
    const std::string name = ADir + Utf8Encode(rec.Name);
    if (IsRegularFile(name)) AList.push_back(name);  // a FIFO or a device would block or never end
  }
  FindClose(rec);
  if (!ARecursive) return;
  // Subfolders are looked up by "*", not by AName: a mask such as "*.pas" applies to the files,
  // not to the folders on the way.
  for (int found = FindFirst(Path(ADir + "*"), faDirectory, rec); found == 0; found = FindNext(rec))
    if (rec.Attr & faDirectory) FindIn(AList, ADir + Utf8Encode(rec.Name) + "/", AName, true, AVisited);
  FindClose(rec);
}

}  // namespace

int ShowConverterUsage(std::ostream& AOut) {
  AOut << "\n"
          "QXFormConverter 2.3\n"
          "\n"
          "Use: QXFormConverter {<filesToProcess>} [-s] [-i] [-a] -f <RuleFile>\n"
          "-s - recurse subdirectories\n"
          "-i - ignore errors\n"
          "-f - path to filter file\n"
          "-a - migrate all occurrences. Without, only components will be migrated\n"
          "\n"
          "Example: QXFormConverter x:\\myDir\\*.pas x:\\myDir\\*.dfm -s -a -f x:\\MyRules.txt\n"
          "changes all pas and dfm files in myDir incl. subdirs according x:\\MyRules.txt\n";
  return 2;
}

void FindFiles(TLines& AList, const std::string& AMask, bool ARecursive) {
  std::set<std::pair<dev_t, ino_t>> visited;
  const size_t slash = AMask.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : AMask.substr(0, slash + 1);
  FindIn(AList, dir, AMask.substr(dir.size()), ARecursive, visited);
}

// With AComponentsOnly a .dfm always counts and a .pas only when a form of the same name lies
// beside it: "src/Main.pas" needs "src/Main.dfm". All other extensions are left out.
bool IsFileSelected(const std::string& AName, bool AComponentsOnly) {
  if (!AComponentsOnly) return true;
  const std::string ext = UpperExt(AName);
  if (ext == ".DFM") return true;
  if (ext != ".PAS") return false;
  TSearchRec rec;
  const std::string base = AName.substr(0, AName.size() - ext.size());
  const size_t slash = base.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
  // The folder part as it is; the name part as a pattern, its extension compared without case.
  const bool found = FindFirst(Path(dir + Literal(base.substr(dir.size())) + ".dfm"), faReadOnly | faArchive | faNormal,
                               rec, true) == 0;
  FindClose(rec);
  return found;
}

TConvFileKind GetFileKind(const std::string& AName) {
  const std::string ext = UpperExt(AName);
  if (ext == ".DFM" || ext == ".LFM") return TConvFileKind::fkForm;
  if (ext == ".PAS" || ext == ".INC" || ext == ".PP") return TConvFileKind::fkSource;
  return TConvFileKind::fkOther;
}

TLines ReadLines(const std::string& AName) { return SplitLines(ReadBytes(AName)); }

void WriteLines(const std::string& AName, const TLines& ALines) { SaveBytes(AName, JoinLines(ALines)); }

// Layout: FF 0A 00, the name, a NUL, two bytes of flags and four of data size. ADataStart is
// therefore seven past the NUL: for "TFORM1" the NUL is at 9 and the data begins at 16. The stored
// size is not compared with the actual data.
std::string ReadFormHeader(std::string_view ABytes, size_t& ADataStart) {
  const std::string_view head = ABytes.substr(0, CHeaderScan);
  // The length 3 is given explicitly because the signature itself contains a NUL, at which a plain
  // literal would end.
  if (head.size() < 3 || head.substr(0, 3) != std::string_view("\xFF\x0A\x00", 3))
    throw EReadError(Utf8ToString(SInvalidHeader));
  const size_t zero = head.find('\0', 3);
  if (zero == std::string_view::npos || zero + 7 > ABytes.size()) throw EReadError(Utf8ToString(SInvalidHeader));
  ADataStart = zero + 7;
  return std::string(head.substr(3, zero - 3));
}

void WriteFormHeader(std::string& AOut, const std::string& AName, size_t& ADataStart) {
  AOut += '\xFF';
  AOut.append(reinterpret_cast<const char*>(&CResourceType), 2);
  std::string name = AName.substr(0, CMaxResourceName);
  std::transform(name.begin(), name.end(), name.begin(), Upper);
  AOut += name;
  AOut += '\0';
  AOut.append(reinterpret_cast<const char*>(&CResourceFlags), 2);
  // Room for the data size, which is known only once the data has been appended; FinishFormHeader
  // fills it in.
  AOut.append(4, '\0');
  ADataStart = AOut.size();
}

// ADataStart must be the value WriteFormHeader returned for this same buffer, and all data must
// already be appended: the size is everything from there to the end.
void FinishFormHeader(std::string& AOut, size_t ADataStart) {
  const uint32_t size = static_cast<uint32_t>(AOut.size() - ADataStart);
  std::memcpy(AOut.data() + ADataStart - 4, &size, 4);
}

TLines FormBinaryToLines(std::string_view ABytes, std::string& AResourceName) {
  size_t start = 0;
  AResourceName = ReadFormHeader(ABytes, start);
  return SplitLines(FormBinaryToText(ABytes.substr(start)));
}

std::string LinesToFormBinary(const std::string& AResourceName, const TLines& ALines) {
  std::string out;
  size_t start = 0;
  WriteFormHeader(out, AResourceName, start);
  out += FormTextToBinary(JoinLines(ALines));
  FinishFormHeader(out, start);
  return out;
}

// Returns false only when the file doesn't exist. Content of unknown kind, an empty file included,
// still returns true, with no lines and ffUnknown, on which SaveFormFile throws instead of
// overwriting the file.
bool LoadFormFile(const std::string& AName, TLines& ALines, TFormFormat& AFormat, std::string& AResourceName) {
  ALines.clear();
  AFormat = TFormFormat::ffUnknown;
  AResourceName.clear();
  if (!FileExists(Path(AName))) return false;
  const std::string bytes = ReadBytes(AName);
  const char first = bytes.empty() ? '\0' : bytes[0];
  if (first == '\xFF' || bytes.compare(0, 4, "TPF0") == 0) {
    AFormat = TFormFormat::ffBinary;
    ALines = FormBinaryToLines(bytes, AResourceName);
  } else if (!bytes.empty() && std::strchr("\t\v\r IOio", first)) {
    // A text form is told by its first byte alone: certain white space, or the first letter of
    // words like "object" and "inherited" in either case.
    AFormat = TFormFormat::ffText;
    ALines = SplitLines(bytes);
  }
  return true;
}

void SaveFormFile(const std::string& AName, const std::string& AResourceName, TFormFormat AFormat,
                  const TLines& ALines) {
  if (!FileExists(Path(AName))) return;
  switch (AFormat) {
    case TFormFormat::ffBinary:
      SaveBytes(AName, LinesToFormBinary(AResourceName, ALines));  // built whole before the file is touched
      break;
    case TFormFormat::ffText:
      WriteLines(AName, ALines);
      break;
    case TFormFormat::ffUnknown:
      throw EReadError(Utf8ToString(SUnknownFormat));
  }
}

// Returns 0 on success, 1 when the rule file can't be read or a file fails, and 2 with the usage
// text when arguments or the rule file are missing.
int RunConversion(const std::vector<std::string>& AArgs, std::ostream& AOut, std::ostream& ADiagnostics) {
  if (AArgs.size() < 2) return ShowConverterUsage(AOut);
  TLines masks;
  std::string ruleFile;
  bool recursive = false, stopOnError = true, componentsOnly = true;
  for (size_t i = 0; i < AArgs.size(); ++i) {
    const std::string& arg = AArgs[i];
    // Only "-" starts a switch: "/" starts an absolute path here.
    if (arg.empty() || arg[0] != '-') {
      masks.push_back(arg);
      continue;
    }
    std::string option = arg.substr(1);
    std::transform(option.begin(), option.end(), option.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; });
    if (option == "f") {
      // Takes the next argument whatever it looks like; a closing "-f" leaves the name empty,
      // which ends in the error below.
      ruleFile = i + 1 < AArgs.size() ? AArgs[++i] : std::string();
    } else if (option == "i") {
      stopOnError = false;
    } else if (option == "s") {
      recursive = true;
    } else if (option == "a") {
      componentsOnly = false;
    }
  }
  // A FIFO or a device as the rule file would block the run or never end.
  if (ruleFile.empty() || !IsRegularFile(ruleFile)) {
    AOut << "ERROR: filter file not found !\n\n";
    return ShowConverterUsage(AOut);
  }
  TLines rules;
  try {
    rules = ReadLines(ruleFile);
  } catch (const std::exception& e) {
    AOut << "ERROR: " << e.what() << "\n";
    return 1;
  }
  TLines files;
  for (const std::string& mask : masks) FindFiles(files, mask, recursive);
  // The order matters: "Unit1.dfm" sorts before "Unit1.pas", so a form is converted before its
  // source and changedObjects can pass from one to the other. Names differing only in case keep
  // the order they were found in.
  std::stable_sort(files.begin(), files.end(), LessNoCase);

  int exitCode = 0;
  TLines changedObjects;
  for (const std::string& name : files) {
    if (!IsFileSelected(name, componentsOnly)) continue;
    if (FileIsReadOnly(Path(name))) {
      AOut << "File [" << name << "] is readonly, cannot convert it\n";
      return exitCode;
    }
    AOut << "Processing " << name << "\n";
    try {
      const TConvFileKind kind = GetFileKind(name);
      TLines lines;
      if (kind == TConvFileKind::fkForm) {
        TFormFormat format;
        std::string resourceName;
        LoadFormFile(name, lines, format, resourceName);
        ApplyRules(lines, rules, kind, componentsOnly, changedObjects, ADiagnostics);
        SaveFormFile(name, resourceName, format, lines);
      } else {
        lines = ReadLines(name);
        ApplyRules(lines, rules, kind, componentsOnly, changedObjects, ADiagnostics);
        WriteLines(name, lines);
        // The list is kept after a form and emptied after a source, so that one unit's objects
        // don't carry over into the next.
        changedObjects.clear();
      }
    } catch (const std::exception& e) {
      exitCode = 1;
      AOut << "ERROR: " << e.what() << "\n";
      // Without "-i" the first failure ends the loop; with it the remaining files are still
      // converted, but the exit code stays 1.
      if (stopOnError) break;
    }
  }
  AOut << "Done.\n";
  return exitCode;
}

}  // namespace Quonix
