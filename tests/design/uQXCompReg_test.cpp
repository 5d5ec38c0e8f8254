// The design-time package as the host sees it: what it registers, and that each registration
// names a property the class really has.
#include <gtest/gtest.h>

#include <algorithm>

#include "uQXCompClient.h"
#include "uQXCompDataMove.h"
#include "uQXCompReg_fixture.h"
#include "uQXCompScript.h"
#include "uQXPhysODBC.h"
#include "uQXPhysSQLite.h"

namespace QuonixTest {

namespace {

// Keeps the lines that start with APrefix, in their order. Calling rfind with position 0 tries
// only the start of the line, so a prefix found further on does not count.
std::vector<String> Lines(const std::vector<String>& ALog, const String& APrefix) {
  std::vector<String> lines;
  std::copy_if(ALog.begin(), ALog.end(), std::back_inserter(lines),
               [&](const String& ALine) { return ALine.rfind(APrefix, 0) == 0; });
  return lines;
}

}  // namespace

using DesignRegistration = DesignSQLite;

TEST_F(DesignRegistration, PagesAndFieldClassesComeFirstInPaletteOrderOnEveryLoad) {
  // Adjacent literals join into one string, so these are five log lines: four pages and the field
  // classes. The order within a line is part of the check.
  const std::vector<String> pages = {
      u"Page Quonix: TQXManager TQXConnection TQXTransaction TQXCommand TQXTableAdapter TQXSchemaAdapter "
      u"TQXMemTable TQXQuery TQXStoredProc TQXTable TQXUpdateSQL TQXDataMove TQXScript TQXMetaInfoQuery "
      u"TQXEventAlerter TQXLocalSQL",
      u"Page Quonix UI: TQXGUIxErrorDialog TQXGUIxLoginDialog TQXGUIxAsyncExecuteDialog TQXGUIxScriptDialog "
      u"TQXGUIxWaitCursor TQXGUIxFormsQBldrDialog",
      u"Page Quonix Links: TQXMoniRemoteClientLink TQXMoniCustomClientLink TQXMoniFlatFileClientLink "
      u"TQXPhysDB2DriverLink TQXPhysMSSQLDriverLink TQXPhysODBCDriverLink TQXPhysMSAccessDriverLink "
      u"TQXPhysMySQLDriverLink TQXPhysASADriverLink TQXPhysIBDriverLink TQXPhysPgDriverLink "
      u"TQXPhysSQLiteDriverLink",
      u"Page Quonix Services: TQXMSAccessService TQXIBBackup TQXIBRestore TQXIBNBackup TQXIBNRestore "
      u"TQXIBValidate TQXIBTrace TQXIBSecurity TQXSQLiteFunction TQXSQLiteCollation TQXSQLiteRTree "
      u"TQXSQLiteBackup TQXSQLiteValidate TQXSQLiteSecurity TQXASABackup TQXASAValidate",
      u"Fields: TQXWideMemoField TQXAutoIncField TQXSQLTimeIntervalField TQXXMLField",
  };
  // SetUp has done the first load, and each round ends by loading again. The second round thus
  // repeats all the checks on a package that was unloaded once.
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    const std::vector<String>& log = FHost->GetLog();
    // Fatal, because the next line takes that many entries from the start of the log.
    ASSERT_GE(log.size(), pages.size());
    EXPECT_EQ(std::vector<String>(log.begin(), log.begin() + pages.size()), pages);
    // Editors follow, and nothing is registered twice.
    std::vector<String> sorted(log.begin(), log.end());
    // Sorting brings equal lines together, so adjacent_find meets any duplicate. It works on a
    // copy, as the log's own order is compared later.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(Lines(log, u"Selection ").size(), 5u);

    // A copy, because log refers to the host's own list, which Unload empties.
    const std::vector<String> first = log;
    FHost->Unload();
    EXPECT_TRUE(FHost->GetLog().empty());
    FHost->Load(Utf8ToString(QX_DCL));
    EXPECT_EQ(FHost->GetLog(), first);
  }
}

// Every property registration names a published property of its kind on a live object of the
// class (a misspelt name would leave the inspector without the editor), and the host picks the
// editor of the nearest class.
TEST_F(DesignRegistration, EveryEditedPropertyExistsAndTheNearestClassWins) {
  // Declared before the raw pointers are collected: it owns the components made below and releases
  // them when the test ends, so the vector itself frees nothing.
  TComponent owner;
  std::vector<TPersistent*> objects;
  for (const auto& [page, classes] : FHost->GetPages()) {
    for (TClass cls : classes) {
      if (cls == TQXManager::StaticClass()) {  // one manager per application: the fixture's
        objects.push_back(FManager.get());
        continue;
      }
      // Created from the class reference alone, without an owner, and handed to owner afterwards.
      // A class on a page that is not a component fails the assertion.
      auto* component = dynamic_cast<TComponent*>(cls->NewInstance());
      ASSERT_NE(component, nullptr) << StringToUtf8(cls->ClassName());
      owner.InsertComponent(component);
      objects.push_back(component);
    }
  }
  auto* query = new TQXQuery(&owner);
  auto* connection = new TQXConnection(&owner);
  auto* move = new TQXDataMove(&owner);
  // Some registrations are for options, collection items and a field, which are not on the
  // component pages. A live object of each is added by hand, or their registrations would find no
  // match.
  objects.push_back(query->GetUpdateOptions());
  objects.push_back(query->GetResourceOptions());
  objects.push_back(connection->GetUpdateOptions());
  objects.push_back(connection->GetTopResourceOptions());
  objects.push_back(query->GetIndexes()->Add());
  objects.push_back(query->GetAggregates()->Add());
  objects.push_back(move->GetMappings()->Add());
  objects.push_back(new TQXAutoIncField(&owner));

  for (const auto& reg : FHost->GetPropertyRegistrations()) {
    SCOPED_TRACE(StringToUtf8((reg.FComponentClass ? reg.FComponentClass->ClassName() : String(u"*")) + u"." +
                              reg.FPropName));
    int found = 0;
    for (TPersistent* obj : objects) {
      // InheritsFrom lets a registration for a base class be checked on each descendant in the
      // list.
      if (reg.FComponentClass && !obj->InheritsFrom(reg.FComponentClass)) continue;
      const TPropInfo* prop = GetPropInfo(obj, reg.FPropName);
      // A registration without a class applies to whatever object has the property, so an object
      // lacking it is skipped. With a class given, a missing property is an error, as the next
      // line asserts.
      if (!reg.FComponentClass && !prop) continue;
      ASSERT_NE(prop, nullptr) << StringToUtf8(obj->ClassName());
      EXPECT_EQ(prop->Kind, reg.FKind);
      ++found;
    }
    // Guards against a registration that passes only because no object matched it.
    EXPECT_GT(found, 0);
  }

  struct TCase {
    TPersistent* FObject;
    const char16_t* FProp;
    const char16_t* FEditor;
  };
  auto* odbcLink = new TQXPhysODBCDriverLink(&owner);
  auto* sqliteLink = new TQXPhysSQLiteDriverLink(&owner);
  // The update options of the query and of the connection appear separately, since each must lead
  // to the generator editor. The two links cover properties that belong to the driver links.
  const TCase cases[] = {
      {query, u"ConnectionName", u"TQXConnectionNameProp"},
      {query, u"IndexName", u"TQXIndexNameProp"},
      {query, u"SQL", u"TQXSQLProperty"},
      {query->GetUpdateOptions(), u"GeneratorName", u"TQXGeneratorNameProp"},
      {query->GetUpdateOptions(), u"KeyFields", u"TQXKeyFieldsProp"},
      {connection->GetUpdateOptions(), u"GeneratorName", u"TQXGeneratorNameProp"},
      {odbcLink, u"VendorLib", u"TQXVendorLibProp"},
      {odbcLink, u"ODBCDriver", u"TQXODBCDriverProp"},
      {sqliteLink, u"VendorHome", u"TQXFolderProp"},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TPropertyEditor> editor = FHost->PropertyEditor(c.FObject, c.FProp);
    ASSERT_NE(editor, nullptr) << StringToUtf8(c.FProp);
    EXPECT_EQ(editor->ClassName(), c.FEditor) << StringToUtf8(c.FProp);
  }
  // The counterpart: for a property without an editor from the package the host answers null, not
  // some general editor.
  EXPECT_EQ(FHost->PropertyEditor(query, u"Active"), nullptr);
}

}  // namespace QuonixTest
