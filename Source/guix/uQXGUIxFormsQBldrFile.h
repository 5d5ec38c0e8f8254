// The query builder's query file (".qb"): the diagram, the output columns and the form's layout
// as an INI text of four sections, [Main], [Tables], [Links] and [Columns], in UTF-8 with CR LF
// line ends. Version 3 is written; versions 1 and 2, which carry one more [Main] line, are read.
//
// Reading goes in two steps, so that a refused file changes nothing: the text is read and every
// value checked (a number where one belongs, a text of the fixed tables, an index in range), then
// the file is resolved against the database's tables as they are now. Only a model that passed
// both is handed to the builder. Every refusal is a coded error naming the file and the line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "RtlTypes.h"
#include "uQXGUIxFormsQBldrModel.h"

namespace Quonix {

// "File %s is not Quonix QB's query file."
inline constexpr int C_QX_QBldrNotQueryFile = 2092;
// "Table [%s] does not exists in database"
inline constexpr int C_QX_QBldrTableNotFound = 2093;
// A line whose value the builder cannot take.
inline constexpr int C_QX_QBldrBadFileLine = 2094;
// A model the format cannot hold.
inline constexpr int C_QX_QBldrCannotSave = 2095;

// The builder form's layout.
struct TQXQBldrLayout {
  bool FMaximized = false;
  int FTop = 0;
  int FLeft = 0;
  int FHeight = 523;
  int FWidth = 731;
  bool FTablesShown = true;  // the table list pane
  int FTablesWidth = 150;
  bool FPagesShown = true;  // the bottom pages pane
  int FPagesHeight = 170;
  bool operator==(const TQXQBldrLayout&) const = default;
};

// A query file as read, before it meets the database.
struct TQXQBldrFile {
  struct TTable {
    int FLine = 0;
    TQXQBldrTableSnap FTable;  // the stored check marks in FChecked, by position
  };
  struct TLink {
    int FLine = 0;
    String FRef1;
    int FFldN1 = 0;
    String FRef2;
    int FFldN2 = 0;
    int FLinkOpt = 0;
    int FLinkType = 0;
  };
  struct TColumn {
    int FLine = 0;
    int FNumber = 0;  // 0-based: the column goes in before the one at this place
    TQXQBldrColumnSnap FColumn;
  };
  int FVersion = 3;
  TQXQBldrLayout FLayout;
  std::vector<TTable> FTables;
  std::vector<TLink> FLinks;
  std::vector<TColumn> FColumns;
};

// AFileName only names the file in messages.
TQXQBldrFile QXQBldrReadFile(const String& AFileName, std::string_view ABytes);

// The columns of a database table, "*" not among them; none when the database has no such table.
using TQXQBldrGetFields = std::function<void(const String& ATableName, std::vector<String>& AFields)>;

// The model the file describes over the database's tables as they are now: each table's field
// list from AGetFields with the stored marks applied by position; with AUseTableAliases a table
// stored without an alias gets one, and the links and columns follow the tables they named. A
// link repeated in the file is taken once.
TQXQBldrModel QXQBldrResolveFile(const String& AFileName, const TQXQBldrFile& AFile, bool AUseTableAliases,
                                 const TQXQBldrGetFields& AGetFields);

// The file's text. Error C_QX_QBldrCannotSave for a name holding "," or a line break.
std::string QXQBldrWriteFile(const TQXQBldrModel& AModel, const TQXQBldrLayout& ALayout);
// The text written atomically: the file has its old content or the new, never a part.
void QXQBldrSaveFile(const String& AFileName, const TQXQBldrModel& AModel, const TQXQBldrLayout& ALayout);

}  // namespace Quonix
