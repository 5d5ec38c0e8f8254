// The definition file's rules on hand-written files: which sections a connection's kind and the
// hierarchy choose, which child types a type has, how a set section reads, and every malformed
// metadata request or name source refused with the format error.
#include "fDbDef.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXStanError.h"

using namespace Quonix;

namespace {

using MK = TQXPhysMetaInfoKind;
using TK = TQXPhysTableKind;
using OS = TQXPhysObjectScope;

// A definition file of the test's own, in use while the test runs.
class ExplorerDefFile : public testing::Test {
 protected:
  void SetUp() override {
    FFile = CreateTempFile(GetTempDir(), u"qxexpldef");
    QXSetExplorerDefinitionFileName(FFile);
  }
  void TearDown() override {
    QXSetExplorerDefinitionFileName(String());
    DeleteFile(FFile);
  }
  void Write(const std::string& AText) { std::ofstream(Utf8Encode(FFile), std::ios::trunc) << AText; }
  std::unique_ptr<TCustomIniFile> Open(const String& ARDBMS, const String& AHier, String& AChosen) {
    String rdbms, hier;
    auto ini = QXExplorerOpenDef(ARDBMS, AHier, rdbms, hier);
    AChosen = rdbms + u"/" + hier;
    return ini;
  }
  String FFile;
};

int CodeOf(const std::function<void()>& AStep) {
  try {
    AStep();
  } catch (const EQXException& E) {
    return E.GetQXCode();
  }
  return 0;
}

TEST_F(ExplorerDefFile, SectionsFallBackToTheKindsObjectTypesThenToAny) {
  Write("[SQLITE.Hierarchy.ByObjType]\nLevel=:Tables\n"
        "[POSTGRESQL.Hierarchy.ByUsers]\nLevel=:Schemas\n[POSTGRESQL.Hierarchy.ByObjType]\nLevel=:Tables\n"
        "[ANY.Hierarchy.ByObjType]\nLevel=:Tables\n");
  struct TCase {
    const char16_t* RDBMS;
    const char16_t* Hier;
    const char16_t* Chosen;
  } cases[] = {
      {u"SQLITE", u"ByUsers", u"SQLITE/ByObjType"},     {u"sqlite", u"byobjtype", u"sqlite/byobjtype"},
      {u"POSTGRESQL", u"ByUsers", u"POSTGRESQL/ByUsers"}, {u"POSTGRESQL", u"", u"POSTGRESQL/ByObjType"},
      {u"MYSQL", u"ByUsers", u"ANY/ByObjType"},         {u"", u"ByObjType", u"ANY/ByObjType"},
  };
  for (const TCase& c : cases) {
    String chosen;
    Open(c.RDBMS, c.Hier, chosen);
    EXPECT_EQ(Utf8Encode(chosen), Utf8Encode(c.Chosen)) << Utf8Encode(c.RDBMS) << " " << Utf8Encode(c.Hier);
  }
}

TEST_F(ExplorerDefFile, ChildTypesComeFromTheFirstLevelHoldingTheTypeAndAColon) {
  Write("[ANY.Hierarchy.ByObjType]\n"
        "Level=:Tables;\"A;B\";{C;D} ; Views\n"
        "Level1=Tables:Fields;Indexes\n"
        "Level2=MyTables:Triggers\n"
        "Level3=Indexes:\n"
        "Level5=Views:Columns\n");
  String chosen;
  auto ini = Open(u"X", u"ByObjType", chosen);
  struct TCase {
    const char16_t* Type;
    const char16_t* Tail;
  } cases[] = {
      {u"", u"Tables;\"A;B\";{C;D} ; Views"},  // the connection: the first value with a colon
      {u"Tables", u"Fields;Indexes"},
      {u"Table", u""},             // "Tables:" holds no "Table:"
      {u"MyTables", u"Triggers"},  // found in Level2 only
      {u"Indexes", u""},           // an empty tail: a terminal set
      {u"Views", u""},             // Level5 is never read: Level4 is missing
      {u"Fields", u""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Utf8Encode(QXExplorerChildTypes(*ini, u"ANY", u"ByObjType", c.Type)), Utf8Encode(c.Tail))
        << Utf8Encode(c.Type);
  // A type matches inside a longer one: "Tables" is found in "MyTables:" before nothing else.
  Write("[ANY.Hierarchy.ByObjType]\nLevel=MyTables:Triggers\nLevel1=Tables:Fields\n");
  ini = Open(u"X", u"ByObjType", chosen);
  EXPECT_EQ(Utf8Encode(QXExplorerChildTypes(*ini, u"ANY", u"ByObjType", u"Tables")), "Triggers");
  // Quotes and braces keep their semicolons; items are trimmed.
  const std::vector<String> items = QXExplorerNameList(u"Tables;\"A;B\";{C;D} ; Views");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(Utf8Encode(items[1]), "\"A;B\"");
  EXPECT_EQ(Utf8Encode(items[2]), "{C;D}");
  EXPECT_EQ(Utf8Encode(items[3]), "Views");
}

TEST_F(ExplorerDefFile, ASetSectionReadsWithItsDefaults) {
  Write("[ANY.Tables]\nSetName=  All tables \nObjName= NAME : shown\nObjPush=A;B;C:P1;P2\nImageIndex=x3\n"
        "ObjData=SELECT 1\nSQL=  SELECT NAME  \nSQL1=FROM T\nSQL3=never read\n"
        "[ANY.Bare]\nObjName=NAME\nImageIndex=7\n");
  String chosen;
  auto ini = Open(u"X", u"", chosen);
  TQXExplorerSetDef def = QXExplorerReadSet(*ini, u"ANY", u"Tables");
  EXPECT_EQ(Utf8Encode(def.FSetName), "All tables");
  EXPECT_EQ(Utf8Encode(def.FNameField), "NAME");
  EXPECT_EQ(def.FImageIndex, -1);  // not a number
  EXPECT_EQ(Utf8Encode(def.FDataSQL), "SELECT 1");
  EXPECT_EQ(Utf8Encode(def.FExpandSQL), "SELECT NAME\r\nFROM T\r\n");
  EXPECT_FALSE(def.FFromMetaInfo);
  def = QXExplorerReadSet(*ini, u"ANY", u"Bare");
  EXPECT_EQ(Utf8Encode(def.FSetName), "Bare");
  EXPECT_EQ(def.FNameField, String());  // no colon: no name source
  EXPECT_EQ(def.FImageIndex, 7);
  def = QXExplorerReadSet(*ini, u"ANY", u"Missing");
  EXPECT_EQ(Utf8Encode(def.FSetName), "Missing");
  EXPECT_EQ(def.FImageIndex, -1);
  EXPECT_EQ(def.FExpandSQL, String());

  // Pairs run as long as both lists have an item.
  using P = std::vector<std::pair<String, String>>;
  EXPECT_EQ(QXExplorerPushPairs(u"A;B;C:P1;P2"), (P{{u"A", u"P1"}, {u"B", u"P2"}}));
  EXPECT_EQ(QXExplorerPushPairs(u"A:P1;P2"), (P{{u"A", u"P1"}}));
  EXPECT_EQ(QXExplorerPushPairs(u"A;B"), P{});
}

TEST_F(ExplorerDefFile, MetadataRequestsParseOrRaiseTheFormatError) {
  struct TCase {
    const char16_t* Text;
    int Code;
    MK Kind = MK::mkNone;
    TQXPhysTableKinds Kinds = {};
    TQXPhysObjectScopes Scopes = {};
    const char16_t* Names = u"";
  } cases[] = {
      {u"#mkCatalogs,", 0, MK::mkCatalogs, {}, {}, u";;;"},
      {u"#MKSCHEMAS,[ignored]", 0, MK::mkSchemas, {}, {}, u";;;"},
      {u"#mkTables,[tkTable; tkView][osMy;osOther]", 0, MK::mkTables, {TK::tkTable, TK::tkView},
       {OS::osMy, OS::osOther}, u";;;"},
      {u"#mkProcs, [] x [ossystem]", 0, MK::mkProcs, {}, {OS::osSystem}, u";;;"},
      {u"#mkTableFields,[CAT;SCH;;TAB;MORE]", 0, MK::mkTableFields, {}, {}, u"CAT;SCH;;TAB"},
      {u"#mkIndexFields,[;S;T;I]", 0, MK::mkIndexFields, {}, {}, u";S;T;I"},
      {u"#mkTables", er_QX_ExplDefFileFormat},                       // no comma
      {u"#mkTables,[tkTable]", er_QX_ExplDefFileFormat},             // the second list missing
      {u"#mkTables,[tkTable][osMy", er_QX_ExplDefFileFormat},        // no closing bracket
      {u"#mkTableFields,", er_QX_ExplDefFileFormat},                 // no brackets
      {u"#mkTablez,[]", er_QX_ExplDefFileFormat},                    // an unknown kind
      {u"#mkNone,", er_QX_ExplDefFileFormat},                        // not a request kind
      {u"#mkResultSetFields,[]", er_QX_ExplDefFileFormat},           // not a request kind
      {u"#mkTables,[tkTables][osMy]", er_QX_ExplDefFileFormat},      // an unknown table kind
      {u"#mkTables,[tkTable][osEveryone]", er_QX_ExplDefFileFormat}, // an unknown scope
  };
  for (const TCase& c : cases) {
    TQXExplorerSetDef def;
    EXPECT_EQ(CodeOf([&] { QXExplorerParseMetaRequest(c.Text, def); }), c.Code) << Utf8Encode(c.Text);
    if (c.Code != 0) continue;
    EXPECT_EQ(def.FMetaInfoKind, c.Kind) << Utf8Encode(c.Text);
    EXPECT_TRUE(def.FTableKinds == c.Kinds) << Utf8Encode(c.Text);
    EXPECT_TRUE(def.FObjectScopes == c.Scopes) << Utf8Encode(c.Text);
    const String names = def.FMetaNames[0] + u";" + def.FMetaNames[1] + u";" + def.FMetaNames[2] + u";" +
                         def.FMetaNames[3];
    EXPECT_EQ(Utf8Encode(names), Utf8Encode(c.Names)) << Utf8Encode(c.Text);
  }
  // The message says what is wrong, under the explorer's code.
  try {
    TQXExplorerSetDef def;
    QXExplorerParseMetaRequest(u"#mkTables", def);
    FAIL();
  } catch (const EQXException& E) {
    EXPECT_NE(Pos(u"Definition file format error encountered", E.GetMessage()), 0) << Utf8Encode(E.GetMessage());
  }
}

TEST_F(ExplorerDefFile, NameSourcesOfMetadataSets) {
  TQXExplorerNameSource source = QXExplorerParseNameSource(u"#Full_Name,[CAT;SCH;;TAB;MORE]");
  EXPECT_TRUE(source.FFullName);
  EXPECT_EQ(Utf8Encode(source.FParts[0] + u"|" + source.FParts[1] + u"|" + source.FParts[2] + u"|" + source.FParts[3]),
            "CAT|SCH||TAB");
  source = QXExplorerParseNameSource(u"TABLE_NAME");
  EXPECT_FALSE(source.FFullName);
  EXPECT_EQ(Utf8Encode(source.FColumn), "TABLE_NAME");
  for (const char16_t* bad : {u"#short_name,[A]", u"#full_name", u"#full_name,A;B", u"#"})
    EXPECT_EQ(CodeOf([&] { QXExplorerParseNameSource(bad); }), er_QX_ExplDefFileFormat) << Utf8Encode(bad);
}

TEST_F(ExplorerDefFile, AMissingFileHasNoSections) {
  DeleteFile(FFile);
  String chosen;
  auto ini = Open(u"SQLITE", u"ByUsers", chosen);
  EXPECT_EQ(Utf8Encode(chosen), "ANY/ByObjType");
  EXPECT_EQ(QXExplorerChildTypes(*ini, u"ANY", u"ByObjType", String()), String());
  EXPECT_FALSE(FileExists(FFile));  // read, never written
}

}  // namespace
