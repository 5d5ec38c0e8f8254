// The form converter program: moves form files and their source files from one set of component
// classes to another, driven by a rule file (OpDFMTools). Command line, file search and
// selection, the order of processing, form files read and written, messages and exit codes.
//
// Every file is written through SaveFileAtomically: a failed conversion, a full disk or a crash
// leaves the old content whole; no backup copy is kept. A symbolic link is followed: its target is
// rewritten in its own folder and the link stays. A recursive search lists every directory once,
// however many links lead to it; only regular files are converted.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "OpDFMTools.h"

namespace Quonix {

enum class TFormFormat { ffUnknown, ffBinary, ffText };

// The usage text; the exit code it gives (2).
int ShowConverterUsage(std::ostream& AOut);

// Appends the regular, not hidden files matching the mask's name part (letters compared without
// case; "*.*" is "*") to AList, each as the mask's directory part and the name; with ARecursive
// also from every subdirectory below, depth first.
void FindFiles(TLines& AList, const std::string& AMask, bool ARecursive);

// Every file when AComponentsOnly is off; else a ".dfm" file, or a ".pas" file with a ".dfm" of
// the same name beside it.
bool IsFileSelected(const std::string& AName, bool AComponentsOnly);
TConvFileKind GetFileKind(const std::string& AName);

// A file's lines (split at CR LF, LF or CR) and the lines written back, each ended by CR LF.
TLines ReadLines(const std::string& AName);
void WriteLines(const std::string& AName, const TLines& ALines);

// The form file header: the resource name, and the offset where the form data begins. A header
// without 0xFF, 10, 0 in front, or whose name has no zero byte within it, or whose data would
// start past the end, raises "Invalid DFM-Header".
std::string ReadFormHeader(std::string_view ABytes, size_t& ADataStart);
// 0xFF, type 10, the name in capitals (at most 63 characters) and a zero, flags 0x1030, a zero
// size; ADataStart is where the data begins.
void WriteFormHeader(std::string& AOut, const std::string& AName, size_t& ADataStart);
// Writes the size of the data after ADataStart into the header.
void FinishFormHeader(std::string& AOut, size_t ADataStart);

TLines FormBinaryToLines(std::string_view ABytes, std::string& AResourceName);
std::string LinesToFormBinary(const std::string& AResourceName, const TLines& ALines);

// Reads a form file: false when it does not exist. Its format comes from the first bytes.
bool LoadFormFile(const std::string& AName, TLines& ALines, TFormFormat& AFormat, std::string& AResourceName);
// Writes the lines back in the format read, only when the file exists; the binary form is built
// whole before the file is touched. A form of unknown format is refused.
void SaveFormFile(const std::string& AName, const std::string& AResourceName, TFormFormat AFormat,
                  const TLines& ALines);

// The whole run over the arguments (without the program's name); messages go to AOut, the rule
// engine's diagnostics to ADiagnostics. The exit code: 0, 1 after a failed file, 2 with the usage.
int RunConversion(const std::vector<std::string>& AArgs, std::ostream& AOut, std::ostream& ADiagnostics);

}  // namespace Quonix
