/*
 * Checks a collection of column mappings, each of which ties a source column, known by name or by
 * position, to a local column and an update column. The local table is a plain struct cast to the
 * engine's opaque types, and an access object casts it back to answer questions about names and
 * positions. The fixture installs that object before each test and puts the previous one back
 * afterwards. Tests that look up local columns must hand the collection a table first.
 */
#include "uQXDAptIntf.h"  // first: the interface unit compiles on its own

#include "uQXDAptColumn.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quonix;

namespace {

// A stand-in for the local data engine's table: columns with a name, a source position and a
// source name.
struct TStandInColumn {
  String FName;
  int FSourceID;
  String FSourceName;
};
struct TStandInTable {
  // Column pointers handed out by the tests point into this vector, so it must not grow while they
  // are in use.
  std::vector<TStandInColumn> FColumns;
};

TQXDatSColumn* AsColumn(TStandInColumn& c) { return reinterpret_cast<TQXDatSColumn*>(&c); }
TQXDatSTable* AsTable(TStandInTable& t) { return reinterpret_cast<TQXDatSTable*>(&t); }
const TStandInColumn& Of(TQXDatSColumn* c) { return *reinterpret_cast<TStandInColumn*>(c); }

class TStandInAccess : public TQXDAptDatSAccess {
 public:
  TQXDatSColumn* FindColumn(TQXDatSTable* ATable, const String& AName) const override {
    // Iterates by reference because the address of the stored element is the result; a copy would
    // give a pointer that matches nothing and dangles.
    for (TStandInColumn& c : reinterpret_cast<TStandInTable*>(ATable)->FColumns)
      if (CompareText(c.FName, AName) == 0) return AsColumn(c);
    return nullptr;
  }
  String GetColumnName(TQXDatSColumn* AColumn) const override { return Of(AColumn).FName; }
  int GetColumnSourceID(TQXDatSColumn* AColumn) const override { return Of(AColumn).FSourceID; }
  String GetColumnSourceName(TQXDatSColumn* AColumn) const override { return Of(AColumn).FSourceName; }
};

class ColumnMappings : public ::testing::Test {
 protected:
  void SetUp() override { FPrevious = QXDAptSetDatSAccess(&FAccess); }
  // The access object is a member of the fixture, so it must be uninstalled before the fixture
  // goes away.
  void TearDown() override { QXDAptSetDatSAccess(FPrevious); }

  TStandInAccess FAccess;
  const TQXDAptDatSAccess* FPrevious = nullptr;
  TQXDAptColumnMappings FMappings{nullptr};
};

}  // namespace

TEST_F(ColumnMappings, NamesFallBackToTheSourceNameAndDisplay) {
  TQXDAptColumnMapping* byName = FMappings.Add(u"CUST_ID");
  // -1 means that the mapping has no source position.
  EXPECT_EQ(byName->GetSourceColumnID(), -1);
  EXPECT_EQ(byName->GetDatSColumnName(), u"CUST_ID");
  EXPECT_EQ(byName->GetUpdateColumnName(), u"CUST_ID");
  EXPECT_EQ(byName->GetDisplayName(), u"CUST_ID -> CUST_ID");

  TQXDAptColumnMapping* byPos = FMappings.Add(u"", u"Amount");
  byPos->SetSourceColumnID(3);
  EXPECT_EQ(byPos->GetDisplayName(), u"[3] -> Amount");
  // The update name falls back to the source name, which is empty here, and not to the local name
  // Amount.
  EXPECT_EQ(byPos->GetUpdateColumnName(), u"");
  byPos->SetSourceColumnName(u"AMT");
  // Name and position exclude each other: giving the name AMT resets position 3 to -1.
  EXPECT_EQ(byPos->GetSourceColumnID(), -1);
  byPos->SetSourceColumnID(0);  // a position clears the name
  EXPECT_EQ(byPos->GetSourceColumnName(), u"");
  EXPECT_EQ(byPos->GetDisplayName(), u"[0] -> Amount");
  byPos->SetSourceColumnName(u"");  // an empty name keeps the position
  EXPECT_EQ(byPos->GetSourceColumnID(), 0);

  TQXDAptColumnMapping* empty = FMappings.Add(u"");
  // With no name and no position to show, the display name is the class name.
  EXPECT_EQ(empty->GetDisplayName(), u"TQXDAptColumnMapping");
}

TEST_F(ColumnMappings, LookupBySourceNameLocalNameAndPosition) {
  // An empty collection answers -1 and doesn't fail.
  EXPECT_EQ(FMappings.Find(u"X", TQXPhysNameKind::nkSource), -1);
  FMappings.Remove(u"X", TQXPhysNameKind::nkSource);  // nothing to remove
  EXPECT_EQ(FMappings.GetCount(), 0);

  // The three mappings get the indexes 0, 1 and 2: one with all names, one by position and one by
  // source name alone.
  FMappings.Add(u"Cust_Id", u"CustomerID", u"CUSTID");
  FMappings.Add(u"", u"Total")->SetSourceColumnID(2);
  FMappings.Add(u"NAME");

  EXPECT_EQ(FMappings.Find(u"CUST_ID", TQXPhysNameKind::nkSource), 0);
  EXPECT_EQ(FMappings.Find(u"customerid", TQXPhysNameKind::nkDatS), 0);
  EXPECT_EQ(FMappings.Find(u"Cust_Id", TQXPhysNameKind::nkDatS), -1);  // the local name differs
  EXPECT_EQ(FMappings.Find(u"name", TQXPhysNameKind::nkDatS), 2);      // falls back to the source name
  EXPECT_EQ(FMappings.Find(u"total", TQXPhysNameKind::nkDatS), 1);
  // The integer overload searches by source position, not by index: position 2 belongs to the
  // mapping at index 1.
  EXPECT_EQ(FMappings.Find(2), 1);
  EXPECT_EQ(FMappings.Find(3), -1);
  // nkDefault doesn't say which name to compare, so even an existing source name isn't found.
  EXPECT_EQ(FMappings.Find(u"NAME", TQXPhysNameKind::nkDefault), -1);
  EXPECT_EQ(FMappings.Lookup(u"cust_id", TQXPhysNameKind::nkSource), FMappings.GetItems(0));
  // Where Find gives -1, Lookup gives null.
  EXPECT_EQ(FMappings.Lookup(7), nullptr);

  FMappings.Remove(u"Nope", TQXPhysNameKind::nkSource);
  EXPECT_EQ(FMappings.GetCount(), 3);
  // Removes by source position as well. The Total mapping at index 1 goes and NAME moves from
  // index 2 to 1; removal by index would have taken NAME itself.
  FMappings.Remove(2);
  ASSERT_EQ(FMappings.GetCount(), 2);
  EXPECT_EQ(FMappings.GetItems(1)->GetSourceColumnName(), u"NAME");
}

TEST_F(ColumnMappings, LookupByLocalColumn) {
  TStandInTable table{{{u"CustomerID", 5, u"CUST_ID"}, {u"Total", 2, u"TOT"}, {u"Misc", 9, u"MISC"}}};
  FMappings.SetDatSTable(AsTable(table));
  FMappings.Add(u"", u"Total")->SetSourceColumnID(2);
  FMappings.Add(u"cust_id", u"Other");
  FMappings.Add(u"X", u"misc");
  // This column is not in the table, so it can match only through its own source name, position or
  // local name.
  TStandInColumn foreign{u"Foreign", -1, u""};

  // The local column is found in the table by the mapping's local name, Total, and is the table's
  // own element, not a copy.
  EXPECT_EQ(FMappings.GetItems(0)->GetDatSColumn(), AsColumn(table.FColumns[1]));
  EXPECT_EQ(FMappings.Find(AsColumn(table.FColumns[1])), 0);  // its own local column
  // This mapping's local name, Other, is not in the table. The column still matches, as its source
  // name CUST_ID equals cust_id without regard to case.
  EXPECT_EQ(FMappings.Find(AsColumn(table.FColumns[0])), 1);  // by source name
  EXPECT_EQ(FMappings.Find(AsColumn(table.FColumns[2])), 2);  // by local name
  // Position -1 and an empty source name are also what mappings hold for unset values; two unset
  // values must not count as a match.
  EXPECT_EQ(FMappings.Find(AsColumn(foreign)), -1);
  EXPECT_EQ(FMappings.Find(static_cast<TQXDatSColumn*>(nullptr)), -1);

  foreign.FSourceID = 2;  // by source position
  // Position 2 is enough for a match with the first mapping, although the column belongs to no
  // table.
  EXPECT_EQ(FMappings.Find(AsColumn(foreign)), 0);
}

TEST_F(ColumnMappings, RecordSetColumnInfoWritesOnlyWhatTheMappingHas) {
  TStandInTable table{{{u"Total", 2, u"TOT"}}};
  FMappings.SetDatSTable(AsTable(table));
  TStandInColumn callerColumn{u"Default", 0, u""};

  // The arguments start with recognisable values: one that still holds its value after the call
  // was not written.
  int id = 42;
  String source = u"src", datS = u"dats", update = u"upd";
  TQXDatSColumn* column = AsColumn(callerColumn);
  QXGetRecordSetColumnInfo(FMappings.Add(u"NAME"), id, source, datS, update, column);
  // The mapping has no position, so the caller's value stays instead of turning into -1.
  EXPECT_EQ(id, 42);
  EXPECT_EQ(source, u"NAME");
  EXPECT_EQ(datS, u"NAME");
  EXPECT_EQ(update, u"NAME");
  EXPECT_EQ(column, AsColumn(callerColumn));  // the table has no column NAME

  TQXDAptColumnMapping* byPos = FMappings.Add(u"", u"total", u"TOTAL_AMT");
  byPos->SetSourceColumnID(2);
  // The first call wrote NAME here, so the value is set again to show that the second call leaves
  // it alone.
  source = u"src";
  QXGetRecordSetColumnInfo(byPos, id, source, datS, update, column);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(source, u"src");
  EXPECT_EQ(datS, u"total");
  EXPECT_EQ(update, u"TOTAL_AMT");
  // The local name total finds the table's Total without regard to case, so this time the column
  // is replaced.
  EXPECT_EQ(column, AsColumn(table.FColumns[0]));
}

TEST_F(ColumnMappings, AssignCopiesEveryMapping) {
  FMappings.Add(u"A", u"B", u"C");
  FMappings.Add(u"", u"E")->SetSourceColumnID(4);
  TQXDAptColumnMappings copy(nullptr);
  copy.Assign(&FMappings);
  ASSERT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(copy.GetItems(0)->GetDisplayName(), u"A -> B");
  // The display name doesn't show the update name, so that one is compared separately.
  EXPECT_EQ(copy.GetItems(0)->GetUpdateColumnName(), u"C");
  EXPECT_EQ(copy.GetItems(1)->GetSourceColumnID(), 4);
}

TEST_F(ColumnMappings, PublishedPropertiesStoreOnlyWhatWasSet) {
  TQXDAptColumnMapping* m = FMappings.Add(u"SRC");
  std::vector<String> names;
  std::vector<bool> stored;
  for (const TPropInfo* p : GetPropList(m)) {
    names.push_back(p->Name);
    // A property counts as stored only if it is marked as stored and also differs from its
    // default.
    stored.push_back(IsStoredProp(m, *p) && !IsDefaultPropValue(m, *p));
  }
  EXPECT_EQ(names, (std::vector<String>{u"SourceColumnName", u"SourceColumnID", u"UpdateColumnName", u"DatSColumnName"}));
  // The getters for the update and local names fall back to SRC, but neither was set. Storing them
  // would turn a fallback into a fixed name.
  EXPECT_EQ(stored, (std::vector<bool>{true, false, false, false}));

  SetStrProp(m, u"DatSColumnName", u"Local");
  SetOrdProp(m, u"SourceColumnID", 1);  // clears the source name
  EXPECT_EQ(GetStrProp(m, u"SourceColumnName"), u"");
  // The update name was never set and follows the source name, so it becomes empty along with it.
  EXPECT_EQ(GetStrProp(m, u"UpdateColumnName"), u"");
  EXPECT_EQ(m->GetDisplayName(), u"[1] -> Local");
}

TEST_F(ColumnMappings, VariantIdentificationsGoByTheNameKind) {
  TStandInTable table{{{u"Total", 2, u"TOT"}}};
  FMappings.SetDatSTable(AsTable(table));
  FMappings.Add(u"Cust_Id", u"CustomerID");
  FMappings.Add(u"", u"Total")->SetSourceColumnID(2);

  struct Case {
    Variant FColumn;
    TQXPhysNameKind FKind;
    // Index of the mapping expected, or -1 for none.
    int FFound;
  };
  // Each kind decides how the variant is read: nkID as a position in either integer width,
  // nkSource and nkDatS as names, nkObj as a column pointer. Position 2 gives index 1. Empty and
  // null variants must find nothing; read as -1, they would hit the mapping without a position.
  const Case cases[] = {
      {Variant(2), TQXPhysNameKind::nkID, 1},
      {Variant(int64_t(2)), TQXPhysNameKind::nkID, 1},
      {Variant(-1), TQXPhysNameKind::nkID, 0},  // the by-name mapping has no position
      {Variant(), TQXPhysNameKind::nkID, -1},
      {Variant::Null(), TQXPhysNameKind::nkID, -1},
      {Variant(u"cust_id"), TQXPhysNameKind::nkSource, 0},
      {Variant(u"CUSTOMERID"), TQXPhysNameKind::nkDatS, 0},
      {Variant(u"total"), TQXPhysNameKind::nkDatS, 1},
      {QXDAptColumnToVar(AsColumn(table.FColumns[0])), TQXPhysNameKind::nkObj, 1},
      {QXDAptColumnToVar(nullptr), TQXPhysNameKind::nkObj, -1},
      {Variant(u"Cust_Id"), TQXPhysNameKind::nkDefault, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(VarToStr(c.FColumn)) + " kind " + std::to_string(Ord(c.FKind)));
    EXPECT_EQ(FMappings.Find(c.FColumn, c.FKind), c.FFound);
  }
  EXPECT_EQ(FMappings.Lookup(Variant(u"CUST_ID"), TQXPhysNameKind::nkSource), FMappings.GetItems(0));
  // Position 2 again, so the Total mapping goes and Cust_Id is left.
  FMappings.Remove(Variant(2), TQXPhysNameKind::nkID);
  EXPECT_EQ(FMappings.GetCount(), 1);
}
