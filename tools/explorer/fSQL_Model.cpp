/*
 * Decides script names, formats captions and status texts, and reads and writes script files, in
 * free functions that keep no state between calls. Loading hands out the text with "\n" line ends
 * and the file's own line end beside it; the caller keeps the latter and gives it back when
 * saving. Saving an unnamed script claims a file name first and then goes through the ordinary
 * save.
 */
#include "fSQL_Model.h"

#include <algorithm>
#include <cerrno>

#include "RtlClasses.h"
#include "RtlConsts.h"
#include "RtlExcept.h"
#include "RtlFiles.h"
#include "RtlOS.h"
#include "RtlStream.h"
#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXCompClient.h"
#include "uQXStanDef.h"
#include "uQXPhysIntf.h"

namespace Quonix {

bool QXSQLHasFileName(const String& AFileName) {
  const size_t stem = std::char_traits<char16_t>::length(CQXSQLUnnamedStem);
  // "unnamed12.sql" counts as generated, so the answer is false. With a folder in front, as in
  // "C:\Unnamed1.sql", the first seven characters are "C:\Unna" and the answer is true.
  return CompareText(AFileName.substr(0, stem), CQXSQLUnnamedStem) != 0;
}

String QXSQLCaption(const String& AFileName, bool AModified) {
  return ExtractFileName(AFileName) + (AModified ? String(u" (*)") : String());
}

String QXSQLPositionText(const String& ASeparator, bool AEOF, int AColumn, int ALine) {
  return u"Delim: [" + ASeparator + u"]" +
         (AEOF ? String(u" Pos: EOF") : Format(u" Pos: %d, %d", {AColumn, ALine}));
}

String QXSQLLoadText(const String& AFileName, String& ALineBreak) {
  TFileStream file(AFileName, fmOpenRead | fmShareDenyWrite);
  TBytes bytes(static_cast<size_t>(file.GetSize()));
  file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The first LF, after a CR (UTF-8) or after a CR and a zero byte (UTF-16 either way round).
  const auto lf = std::find(bytes.begin(), bytes.end(), uint8_t{'\n'});
  const size_t at = static_cast<size_t>(lf - bytes.begin());
  // In UTF-16 little endian CR LF is 0D 00 0A 00: the LF is at 2, a zero at 1 and the CR at 0. Big
  // endian is 00 0D 00 0A, with the LF at 3 and the CR again two before it. The checks on the
  // index keep a leading LF from reading before the buffer.
  const bool crlf = lf != bytes.end() && ((at >= 1 && bytes[at - 1] == '\r') ||
                                          (at >= 2 && bytes[at - 1] == 0 && bytes[at - 2] == '\r'));
  ALineBreak = crlf ? u"\r\n" : u"\n";
  TBytesStream stream(bytes);
  TStringList lines;
  lines.LoadFromStream(&stream);
  String text;
  for (int i = 0; i < lines.GetCount(); ++i) {
    if (i > 0) text += u'\n';
    text += lines.GetStrings(i);
  }
  return text;
}

void QXSQLSaveText(const String& AFileName, const String& AText, const String& ALineBreak) {
  TStringList lines;
  lines.SetLineBreak(ALineBreak);
  lines.SetText(AText);
  lines.SaveToFile(AFileName);
}

String QXSQLSaveUnnamed(const String& AFolder, const String& AFileName, const String& AText,
                        const String& ALineBreak) {
  const String stem = CQXSQLUnnamedStem;
  const String own = ChangeFileExt(ExtractFileName(AFileName), String());
  // "Unnamed7.sql" starts at 7, and a rest that is no number starts at 1. The minimum keeps substr
  // within a name shorter than the stem, where it would throw.
  int number = StrToIntDef(own.substr(std::min(own.size(), stem.size())), 1);
  if (number < 1) number = 1;
  const String folder = IncludeTrailingPathDelimiter(AFolder);
  for (int tries = 0; tries < 100000; ++tries, ++number) {
    const String name = folder + stem + IntToStr(number) + u".sql";
    if (!CreateNewFile(name)) {
      // A taken number leads to the next one; another error would not go away with a new number,
      // so it is raised at once.
      if (errno == EEXIST) continue;
      throw EFCreateError(Format(SFCreateErrorEx, {name, SysErrorMessage(errno)}));
    }
    try {
      QXSQLSaveText(name, AText, ALineBreak);
    } catch (...) {
      // The claimed file is still without its text, so it is removed rather than left behind under
      // the script's name.
      DeleteFile(name);
      throw;
    }
    return name;
  }
  // Reached when 100000 numbers in a row were taken.
  throw EFCreateError(Format(SFCreateErrorEx, {folder + stem + u"<n>.sql", SysErrorMessage(EEXIST)}));
}

std::vector<String> QXSQLConnectionInfo(TQXCustomConnection* AConnection) {
  std::vector<String> lines;
  if (AConnection == nullptr || !AConnection->GetConnected()) return lines;
  IPtr<IQXMoniAdapter> items;
  // A connection that does not offer the item interface gives an empty list and no error.
  if (!Supports(AConnection->GetConnectionIntf(), items)) return lines;
  for (int i = 0; i < items->GetItemCount(); ++i) {
    String name;
    Variant value;
    TQXMoniAdapterItemKind kind;
    items->GetItem(i, name, value, kind);
    if (kind != TQXMoniAdapterItemKind::ikClientInfo && kind != TQXMoniAdapterItemKind::ikSessionInfo) continue;
    // A driver that reported a secret among its items would not have it shown.
    lines.push_back(name + u" = " + (QXIsSecretKey(name) ? String(u"*****") : VarToStr(value)));
  }
  return lines;
}

}  // namespace Quonix
