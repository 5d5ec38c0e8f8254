// The query builder's query file: the text written, read back over a database whose tables may
// have changed, older versions, and every line the builder refuses.
#include "uQXGUIxFormsQBldrFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

#include "RtlString.h"
#include "uQXStanError.h"

using namespace Quonix;

namespace {

// The database's tables as the builder would read them.
struct TDatabase {
  // Column lists as a database gives them, without the "*" that stands first in the builder's own
  // field lists. A column's number in the file is therefore its position here plus one.
  std::map<String, std::vector<String>> FTables{
      {u"EMPLOYEE", {u"EMP_NO", u"NAME", u"DEPT_NO", u"MGR"}},
      {u"DEPARTMENT", {u"DEPT_NO", u"DEPARTMENT"}},
  };
  // The returned function keeps a pointer to this object, so the object must outlive it. It looks
  // the table up at each call, so later changes to FTables are seen. For an unknown table it
  // leaves the list as it was, which the resolver reports as a table not found.
  TQXQBldrGetFields Fields() {
    return [this](const String& AName, std::vector<String>& AFields) {
      auto it = FTables.find(AName);
      if (it != FTables.end()) AFields = it->second;
    };
  }
};

// A minimized table is given no size here, because the file stores none for it. Fields and marks
// run in parallel, with "*" at position 0.
TQXQBldrTableSnap Table(const char16_t* AName, const char16_t* AAlias, int ATop, int ALeft, bool AMin,
                        std::vector<String> AFields, std::vector<bool> AChecked) {
  TQXQBldrTableSnap t;
  t.FTableName = AName;
  t.FTableAlias = AAlias;
  t.FTop = ATop;
  t.FLeft = ALeft;
  t.FMinimized = AMin;
  if (!AMin) {
    t.FHeight = 120;
    t.FWidth = 160;
  }
  t.FFields = std::move(AFields);
  t.FChecked = std::move(AChecked);
  return t;
}

// Two tables, one minimized and one far down a scrolled area; a left outer link; three columns.
TQXQBldrModel Sample() {
  TQXQBldrModel m;
  m.FTables.push_back(
      Table(u"EMPLOYEE", u"E", 1210, 30, false, {u"*", u"EMP_NO", u"NAME", u"DEPT_NO", u"MGR"},
            {true, false, true, false, false}));
  m.FTables.push_back(Table(u"DEPARTMENT", u"D", 40, 900, true, {u"*", u"DEPT_NO", u"DEPARTMENT"}, {false, false, true}));
  // Links name their tables by position in FTables, then give both columns, the join operator and
  // the join type. This one is E.DEPT_NO to D.DEPT_NO with operator 0 and type 1.
  m.FLinks.push_back({0, 1, u"DEPT_NO", u"DEPT_NO", 0, 1});
  // Both ends are the same table, so a link from a table to itself has to survive the round trip
  // too.
  m.FLinks.push_back({0, 0, u"MGR", u"EMP_NO", 4, 0});
  // The cells are field, table alias, show, sort, function and group, the order in which the file
  // writes them.
  m.FColumns.push_back({{u"*", u"E", u"Show", u"", u"Count", u""}});
  m.FColumns.push_back({{u"NAME", u"E", u"Show", u"Asc", u"", u"Group"}});
  m.FColumns.push_back({{u"DEPARTMENT", u"D", u"", u"Desc", u"", u""}});
  return m;
}

// A table row holds name, alias, top, left and the minimized flag, then height and width only if
// it is not minimized, then one mark per field. So row 0 ends in 120,160 and the marks 1,0,1,0,0,
// while row 1 goes from its flag 1 straight to the marks 0,0,1. Links store column positions
// instead of names: DEPT_NO is 3 in E and 1 in D, which gives "0=E,3,D,1,0,1".
const char* const CGolden =
    "[Main]\r\n"
    "QuonixQB=3\r\n"
    "W=10,20,523,731\r\n"
    "C=1,150,0,170\r\n"
    "[Tables]\r\n"
    "0=EMPLOYEE,E,1210,30,0,120,160,1,0,1,0,0\r\n"
    "1=DEPARTMENT,D,40,900,1,0,0,1\r\n"
    "[Links]\r\n"
    "0=E,3,D,1,0,1\r\n"
    "1=E,4,E,1,4,0\r\n"
    "[Columns]\r\n"
    "0=*,E,Show,,Count,\r\n"
    "1=NAME,E,Show,Asc,,Group\r\n"
    "2=DEPARTMENT,D,,Desc,,\r\n";

// Sets only three values; the other numbers in the golden W and C lines are the layout's defaults.
// Hiding the pages is what makes the third number of "C=1,150,0,170" a 0.
TQXQBldrLayout SampleLayout() {
  TQXQBldrLayout l;
  l.FTop = 10;
  l.FLeft = 20;
  l.FPagesShown = false;
  return l;
}

// Returns the code of the exception the call threw, or 0 if it threw none, and AMessage is then
// left as it was. An exception outside the EQXException family is not caught here and fails the
// test.
int CodeOf(const std::function<void()>& AWhat, String* AMessage = nullptr) {
  try {
    AWhat();
  } catch (const EQXException& e) {
    if (AMessage) *AMessage = e.GetMessage();
    return e.GetQXCode();
  }
  return 0;
}

// The counts are asserted before each loop because the loops index both models. A failed assert
// leaves this function only, and the calling test goes on.
void ExpectSameModel(const TQXQBldrModel& A, const TQXQBldrModel& B) {
  ASSERT_EQ(A.FTables.size(), B.FTables.size());
  for (size_t i = 0; i < A.FTables.size(); ++i) {
    const auto &a = A.FTables[i], &b = B.FTables[i];
    EXPECT_EQ(a.FTableName, b.FTableName);
    EXPECT_EQ(a.FTableAlias, b.FTableAlias);
    EXPECT_EQ(std::make_tuple(a.FTop, a.FLeft, a.FMinimized), std::make_tuple(b.FTop, b.FLeft, b.FMinimized));
    // The size of a minimized table is not in the file, so it cannot be compared after a round
    // trip.
    if (!a.FMinimized) {
      EXPECT_EQ(std::make_pair(a.FHeight, a.FWidth), std::make_pair(b.FHeight, b.FWidth));
    }
    EXPECT_EQ(a.FFields, b.FFields);
    EXPECT_EQ(a.FChecked, b.FChecked);
  }
  ASSERT_EQ(A.FLinks.size(), B.FLinks.size());
  for (size_t i = 0; i < A.FLinks.size(); ++i) {
    const auto &a = A.FLinks[i], &b = B.FLinks[i];
    EXPECT_EQ(std::make_tuple(a.FTable1, a.FTable2, a.FFieldName1, a.FFieldName2, a.FLinkOpt, a.FLinkType),
              std::make_tuple(b.FTable1, b.FTable2, b.FFieldName1, b.FFieldName2, b.FLinkOpt, b.FLinkType));
  }
  ASSERT_EQ(A.FColumns.size(), B.FColumns.size());
  for (size_t i = 0; i < A.FColumns.size(); ++i) EXPECT_EQ(A.FColumns[i].FCells, B.FColumns[i].FCells);
}

}  // namespace

TEST(QBldrFile, WritesTheGoldenTextAndReadsItBack) {
  EXPECT_EQ(QXQBldrWriteFile(Sample(), SampleLayout()), CGolden);
  TDatabase db;
  // Reading and resolving are two steps: the reader works on the text alone, and only the resolver
  // asks for the tables' columns. The third argument of the resolver says whether the tables get
  // aliases.
  const TQXQBldrFile file = QXQBldrReadFile(u"q.qb", CGolden);
  EXPECT_EQ(file.FVersion, 3);
  EXPECT_EQ(file.FLayout, SampleLayout());
  const TQXQBldrModel back = QXQBldrResolveFile(u"q.qb", file, true, db.Fields());
  ExpectSameModel(back, Sample());
  // The minimized window comes back without a size of its own.
  EXPECT_EQ(back.FTables[1].FHeight, -1);
  // A maximized form, an empty grid.
  TQXQBldrModel empty = Sample();
  empty.FColumns.clear();
  TQXQBldrLayout maximized;
  maximized.FMaximized = true;
  const std::string text = QXQBldrWriteFile(empty, maximized);
  // A maximized form has no place of its own to store, so a single X stands where the four numbers
  // would be.
  EXPECT_NE(text.find("W=X\r\n"), std::string::npos);
  // The section's heading is written even without rows; with its line end it is 11 characters
  // long.
  EXPECT_EQ(text.substr(text.size() - 11), "[Columns]\r\n");
  const TQXQBldrFile again = QXQBldrReadFile(u"q.qb", text);
  EXPECT_TRUE(again.FLayout.FMaximized);
  EXPECT_TRUE(again.FColumns.empty());
}

TEST(QBldrFile, OlderVersionsAndOddVersionValues) {
  // Lines end in a bare line feed here, unlike in the text the builder writes, and must be read
  // all the same. The table is minimized and has a single mark, which is fewer than its fields.
  const std::string rest =
      "[Tables]\n0=EMPLOYEE,E,0,0,1,1\n[Links]\n[Columns]\n0=*,E,Show,,,\n";
  // An FCode of 0 means the text must be accepted, and only then is FVersion compared. Section and
  // key names match in any case, a lower-case x also stands for a maximized form, and a version
  // above the builder's own, such as 7, is read like version 3, without a D line.
  struct Case {
    const char* FMain;
    int FVersion;
    int FCode;
  } cases[] = {
      {"[main]\nquonixqb=1\nW=1,2,300,400\nC=0,100,1,90\nD=5,6\n", 1, 0},
      {"[Main]\nQuonixQB=2\nW=x\nC=0,100,1,90\nD=5\n", 2, 0},
      {"[Main]\nQuonixQB=7\nW=1,2,300,400\nC=0,100,1,90\n", 7, 0},
      // Not a number: version 1, which needs its fourth line.
      {"[Main]\nQuonixQB=three\nW=1,2,300,400\nC=0,100,1,90\nD=5,6\n", 1, 0},
      {"[Main]\nQuonixQB=three\nW=1,2,300,400\nC=0,100,1,90\n", 1, C_QX_QBldrBadFileLine},
      {"[Main]\nQuonixQB=3\nW=1,2,300,400\n", 3, C_QX_QBldrBadFileLine},
      {"[Main]\nVersion=3\nW=1,2,300,400\nC=0,100,1,90\n", 0, C_QX_QBldrNotQueryFile},
      {"", 0, C_QX_QBldrNotQueryFile},
  };
  TDatabase db;
  for (const Case& c : cases) {
    TQXQBldrFile file;
    const int code = CodeOf([&] { file = QXQBldrReadFile(u"old.qb", std::string(c.FMain) + rest); });
    EXPECT_EQ(code, c.FCode) << c.FMain;
    // A refused text leaves nothing in the file variable to look at.
    if (code) continue;
    EXPECT_EQ(file.FVersion, c.FVersion) << c.FMain;
    EXPECT_FALSE(file.FLayout.FTablesShown);
    // The C line "0,100,1,90" begins with the flag for the tables and ends with the height of the
    // pages.
    EXPECT_EQ(file.FLayout.FPagesHeight, 90);
    const TQXQBldrModel model = QXQBldrResolveFile(u"old.qb", file, true, db.Fields());
    ASSERT_EQ(model.FTables.size(), 1u);
    EXPECT_TRUE(model.FTables[0].FMinimized);
  }
  String message;
  // The section is there but the version key is not, which is enough to refuse the text.
  CodeOf([] { QXQBldrReadFile(u"/tmp/x.qb", "[Main]\n"); }, &message);
  EXPECT_NE(message.find(u"File /tmp/x.qb is not Quonix QB's query file."), String::npos) << StringToUtf8(message);
}

TEST(QBldrFile, ResolvingFollowsTheDatabaseAsItIsNow) {
  TDatabase db;
  // Marks by position: DEPARTMENT lost a column and gained two.
  db.FTables[u"DEPARTMENT"] = {u"ID", u"TITLE", u"BUDGET", u"HEAD"};
  const TQXQBldrModel changed = QXQBldrResolveFile(u"q.qb", QXQBldrReadFile(u"q.qb", CGolden), true, db.Fields());
  // The stored marks 0,0,1 belonged to "*", DEPT_NO and DEPARTMENT. Laid over "*", ID, TITLE,
  // BUDGET and HEAD, the third one now falls on TITLE, and the two fields beyond the stored marks
  // stay unmarked.
  EXPECT_EQ(changed.FTables[1].FChecked, (std::vector<bool>{false, false, true, false, false}));
  // The link stores column 1, which was DEPT_NO and is ID now.
  EXPECT_EQ(changed.FLinks[0].FFieldName2, u"ID");

  // A table the database no longer has.
  db.FTables.erase(u"DEPARTMENT");
  String message;
  // The lookup sees the erased table at once, and the whole file is refused instead of being
  // opened without that table.
  EXPECT_EQ(CodeOf([&] { QXQBldrResolveFile(u"q.qb", QXQBldrReadFile(u"q.qb", CGolden), true, db.Fields()); },
                   &message),
            C_QX_QBldrTableNotFound);
  EXPECT_NE(message.find(u"Table [DEPARTMENT] does not exists in database"), String::npos);
}

TEST(QBldrFile, AFileWithoutAliasesOpenedWithAliasesKeepsItsLinksAndColumns) {
  // With the alias empty, links and columns refer to their tables by name. The number 0 appears
  // twice among the links and among the columns, and one column writes its table in lower case.
  const char* text =
      "[Main]\nQuonixQB=3\nW=0,0,500,700\nC=1,150,1,170\n"
      "[Tables]\n0=EMPLOYEE,,10,10,0,-1,-1,0,1\n1=DEPARTMENT,,10,300,0,-1,-1,0,0,1\n"
      "[Links]\n0=EMPLOYEE,3,DEPARTMENT,1,0,0\n0=EMPLOYEE,3,DEPARTMENT,1,0,0\n1=DEPARTMENT,1,EMPLOYEE,3,0,2\n"
      "[Columns]\n0=EMP_NO,EMPLOYEE,Show,,,\n0=DEPARTMENT,department,Show,,,\n";
  TDatabase db;
  const TQXQBldrModel model = QXQBldrResolveFile(u"q.qb", QXQBldrReadFile(u"q.qb", text), true, db.Fields());
  EXPECT_EQ(model.FTables[0].FTableAlias, u"E");
  EXPECT_EQ(model.FTables[1].FTableAlias, u"D");
  // The same link three times, once the other way round: taken once.
  ASSERT_EQ(model.FLinks.size(), 1u);
  // The reversed copy also has join type 2 where the first has 0. It still counts as the same
  // link, and the direction of the first one is kept.
  EXPECT_EQ(std::make_pair(model.FLinks[0].FTable1, model.FLinks[0].FTable2), std::make_pair(0, 1));
  // Inserted before the first: the output order is the file's numbering.
  ASSERT_EQ(model.FColumns.size(), 2u);
  // Both columns are numbered 0, so the second goes in at position 0 and pushes EMP_NO to position
  // 1.
  EXPECT_EQ(model.FColumns[0].FCells[0], u"DEPARTMENT");
  // The lower-case "department" in the file finds its table and is replaced by the alias that
  // table was given.
  EXPECT_EQ(model.FColumns[0].FCells[1], u"D");
  EXPECT_EQ(model.FColumns[1].FCells[1], u"E");
  // Without aliases they stay as stored.
  const TQXQBldrModel plain = QXQBldrResolveFile(u"q.qb", QXQBldrReadFile(u"q.qb", text), false, db.Fields());
  EXPECT_EQ(plain.FTables[0].FTableAlias, u"");
  // The cell takes the table's own spelling, not the lower case of the file.
  EXPECT_EQ(plain.FColumns[0].FCells[1], u"DEPARTMENT");
}

TEST(QBldrFile, ValuesThatWouldReachTheSQLOrTheWindowsAreRefusedNamingTheLine) {
  const std::string head = "[Main]\nQuonixQB=3\nW=0,0,500,700\nC=1,150,1,170\n[Tables]\n0=EMPLOYEE,E,10,10,0,-1,-1\n";
  // FWhat is only a part of the message. The column number is checked against the columns read so
  // far, so for the first column 0 is the only one allowed, and "1=" is refused as not between 0
  // and 0. A function may be a known one and still be refused for its field, as Sum is for "*".
  struct Case {
    std::string FTail;
    int FLine;
    const char16_t* FWhat;
  } cases[] = {
      {"1=DEPARTMENT,D,top,10,0,-1,-1\n", 7, u"the top [top] is not a number"},
      {"1=DEPARTMENT,D,10,10,0,-1\n", 7, u"the width is missing"},
      {"1=DEPARTMENT,D,10,10,0,-1,99999999\n", 7, u"the width 99999999 is not between -1 and 100000"},
      {"1=,D,10,10,0\n", 7, u"the table name is empty"},
      {"this line has no equals sign\n", 7, u"a line without \"=\""},
      {"[Links]\n0=E,3,X,1,0,0\n", 8, u"the table [X] is not in [Tables]"},
      {"[Links]\n0=E,3,E,1,6,0\n", 8, u"the join operator 6 is not between 0 and 5"},
      {"[Links]\n0=E,3,E,1,0,4\n", 8, u"the join type 4 is not between 0 and 3"},
      {"[Links]\n0=E,0,E,1,0,0\n", 8, u"the first column 0 is not between 1"},
      {"[Links]\n0=E,3,E,1,0\n", 8, u"the join type is missing"},
      {"[Columns]\n0=*,E,Show,,Count(*); DROP TABLE EMPLOYEE; --,\n", 8, u"the function text [Count(*); DROP"},
      {"[Columns]\n0=*,E,Show,Asc; DROP TABLE EMPLOYEE,,\n", 8, u"the sort text [Asc; DROP TABLE EMPLOYEE]"},
      {"[Columns]\n0=NAME,E,Shown,,,\n", 8, u"the show text [Shown] is unknown"},
      {"[Columns]\n0=NAME,E,Show,,,Grouped\n", 8, u"the group text [Grouped] is unknown"},
      {"[Columns]\n0=*,E,Show,,Sum,\n", 8, u"the function [Sum] does not take \"*\""},
      {"[Columns]\n0=NAME,X,Show,,,\n", 8, u"the table [X] is not in [Tables]"},
      {"[Columns]\n1=NAME,E,Show,,,\n", 8, u"the column number [1] is not between 0 and 0"},
      {"[Columns]\nfirst=NAME,E,Show,,,\n", 8, u"the column number [first]"},
      {"[Columns]\n0=NAME,E,Show,,\n", 8, u"the group text is missing"},
  };
  for (const Case& c : cases) {
    String message;
    // No database is given here: all of these values must be refused by the reader itself, before
    // anything is resolved.
    EXPECT_EQ(CodeOf([&] { QXQBldrReadFile(u"bad.qb", head + c.FTail); }, &message), C_QX_QBldrBadFileLine)
        << c.FTail;
    EXPECT_NE(message.find(Format(u"Query file [bad.qb], line %d: ", {c.FLine})), String::npos)
        << c.FTail << " -> " << StringToUtf8(message);
    EXPECT_NE(message.find(c.FWhat), String::npos) << c.FTail << " -> " << StringToUtf8(message);
  }
  // A link to a column the table no longer has is found when the file meets the database.
  TDatabase db;
  String message;
  EXPECT_EQ(CodeOf(
                [&] {
                  QXQBldrResolveFile(u"bad.qb", QXQBldrReadFile(u"bad.qb", head + "[Links]\n0=E,5,E,1,0,0\n"), true,
                                     db.Fields());
                },
                &message),
            C_QX_QBldrBadFileLine);
  EXPECT_NE(message.find(u"line 8: the table [E] has no column 5"), String::npos) << StringToUtf8(message);
}

TEST(QBldrFile, SavingIsAtomicAndRefusesNamesTheFormatCannotHold) {
  // The process number and the test's name keep runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("qx_qbfile_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "query.qb").string();
  { std::ofstream(path, std::ios::binary) << "the user's earlier query"; }
  // Opens the file anew at each call and in binary mode, so the bytes compared are the ones on
  // disk.
  auto content = [&path] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // A comma would split one value into two, and a line break would start a new row, here "X=1".
  // The format has no way to escape either, so saving is refused.
  struct Case {
    const char* FWhat;
    std::function<void(TQXQBldrModel&)> FChange;
  } cases[] = {
      {"table name with a comma", [](TQXQBldrModel& m) { m.FTables[0].FTableName = u"a,b"; }},
      {"alias with a line break", [](TQXQBldrModel& m) { m.FTables[1].FTableAlias = u"D\r\nX=1"; }},
      {"field with a comma", [](TQXQBldrModel& m) { m.FColumns[1].FCells[0] = u"NAME,1"; }},
  };
  for (const Case& c : cases) {
    // A new sample for each case; otherwise the bad name of an earlier case would cause the
    // refusal of a later one.
    TQXQBldrModel m = Sample();
    c.FChange(m);
    EXPECT_EQ(CodeOf([&] { QXQBldrSaveFile(Utf8ToString(path), m, SampleLayout()); }), C_QX_QBldrCannotSave)
        << c.FWhat;
    // A refused save must leave the earlier file whole, neither emptied nor partly overwritten.
    EXPECT_EQ(content(), "the user's earlier query") << c.FWhat;
  }
  // Names beyond ASCII are written as UTF-8 and read back.
  TQXQBldrModel m = Sample();
  // One letter of two UTF-8 bytes, C3 A4, and one of three, E4 B8 AD, which are the bytes looked
  // for below.
  m.FTables[0].FTableName = u"Mitarbeiter_\u00e4\u4e2d";
  QXQBldrSaveFile(Utf8ToString(path), m, SampleLayout());
  EXPECT_NE(content().find("0=Mitarbeiter_\xC3\xA4\xE4\xB8\xAD,E,"), std::string::npos);
  // Read but not resolved, as the name is compared straight from the parsed text and no database
  // is needed.
  EXPECT_EQ(QXQBldrReadFile(u"q.qb", content()).FTables[0].FTable.FTableName, m.FTables[0].FTableName);
  std::filesystem::remove_all(dir);
}
