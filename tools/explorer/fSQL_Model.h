// The SQL script window's rules that need no window: which names are a script's own, the panel's
// caption, the status texts after each execution, reading and saving script files, and the
// connection information a new script window logs.
#pragma once

#include <vector>

#include "RtlTypes.h"

namespace Quonix {

class TQXCustomConnection;

// New scripts are named this, a number and ".sql" until they are saved under a name of their own.
inline constexpr char16_t CQXSQLUnnamedStem[] = u"Unnamed";

// The first seven characters of the name are not "Unnamed", in any case: a generated name has no
// folder, and a script saved anywhere has a name of its own.
bool QXSQLHasFileName(const String& AFileName);
// The file name without its folder, with " (*)" while the script is modified.
String QXSQLCaption(const String& AFileName, bool AModified);
// "Delim: [<separator>]" and " Pos: EOF", or " Pos: <column>, <line>" (both from 0).
String QXSQLPositionText(const String& ASeparator, bool AEOF, int AColumn, int ALine);

// The script's text: a byte-order mark selects UTF-8 or UTF-16, text without one is UTF-8; the
// line ends become "\n" and the last line end goes. ALineBreak: the file's own line end, "\r\n"
// when its first one is so, else "\n". A file that cannot be read raises EFOpenError.
String QXSQLLoadText(const String& AFileName, String& ALineBreak);
// Writes the text as UTF-8 lines, each ended by ALineBreak, atomically: a failed write leaves the
// old file as it was and raises the failure.
void QXSQLSaveText(const String& AFileName, const String& AText, const String& ALineBreak = u"\n");
// Saves a script that has no name of its own into AFolder under the first free
// "Unnamed<n>.sql", n counting from the number in AFileName: the name is claimed exclusively, so
// no file is ever replaced. Answers the full name; raises EFCreateError when none can be made.
String QXSQLSaveUnnamed(const String& AFolder, const String& AFileName, const String& AText,
                        const String& ALineBreak = u"\n");

// "<name> = <value>" for each client and session item of the connection's physical connection,
// in item order (an item named as a secret shows "*****"); none when it is not connected.
std::vector<String> QXSQLConnectionInfo(TQXCustomConnection* AConnection);

}  // namespace Quonix
