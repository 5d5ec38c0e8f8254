// The dataset's structure: the local table from field definitions, definitions derived from an
// attached table, the column map across reopens, attributes, constraints and the field-to-column
// cache.
#include <gtest/gtest.h>

#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {
namespace {

using A = TQXDataAttribute;
using DT = TQXDataType;
using FT = TFieldType;

// Each definition reaches its column by another route: by field type (ID), by the required flag
// (Code), by field attributes (Note, Secret), or by the dataset's update options alone (Seq).
// CreateDataSet also opens the dataset, so the definitions checked at the end are those left after
// the open.
TEST(CompDataSetStruct, CreateDataSetMakesColumnsFromDefinitions) {
  TTestDataSet ds;
  ds.SetName(u"Orders");
  TFieldDefs* defs = ds.GetFieldDefs();
  defs->Add(u"ID", FT::ftAutoInc);
  // The last argument makes the field required, so its column is expected without caAllowNull.
  defs->Add(u"Code", FT::ftString, 10, true);
  TFieldDef* ro = defs->Add(u"Note", FT::ftString, 30);
  ro->SetAttributes({TFieldAttribute::faReadonly});
  TFieldDef* hidden = defs->Add(u"Secret", FT::ftInteger);
  hidden->SetAttributes({TFieldAttribute::faHiddenCol});
  defs->Add(u"Seq", FT::ftInteger);
  // Both options are set before CreateDataSet because the columns are made there. KeyFields puts
  // coInKey on Code, and AutoIncFields turns the plain integer Seq into an auto-increment column.
  ds.GetUpdateOptions()->SetKeyFields(u"Code");
  ds.GetUpdateOptions()->SetAutoIncFields(u"Seq");
  ds.CreateDataSet();

  ASSERT_TRUE(ds.GetActive());
  EXPECT_EQ(ds.GetRecordCount(), 0);
  TQXDatSColumnList* cols = ds.GetTable()->GetColumns();
  struct Case {
    const char16_t* Column;
    std::vector<A> Has, HasNot;
    bool AutoInc, Key;
  };
  // Has and HasNot are not full attribute lists: an attribute named in neither goes unchecked.
  // AutoInc and Key are compared exactly for every column, so a key flag on a column other than
  // Code fails too.
  const Case cases[] = {
      {u"ID", {A::caAutoInc, A::caAllowNull, A::caBase, A::caSearchable}, {}, true, false},
      {u"Code", {A::caBase}, {A::caAllowNull}, false, true},
      {u"Note", {A::caReadOnly, A::caAllowNull}, {A::caInternal}, false, false},
      {u"Secret", {A::caInternal}, {}, false, false},
      {u"Seq", {A::caAutoInc, A::caAllowNull}, {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << StringToUtf8(c.Column));
    TQXDatSColumn* col = cols->ColumnByName(c.Column);
    for (A a : c.Has) EXPECT_TRUE(col->GetAttributes().Contains(a)) << StringToUtf8(GetEnumName(a));
    for (A a : c.HasNot) EXPECT_FALSE(col->GetAttributes().Contains(a)) << StringToUtf8(GetEnumName(a));
    EXPECT_EQ(col->GetAutoIncrement(), c.AutoInc);
    EXPECT_EQ(col->GetOptions().Contains(TQXDataOption::coInKey), c.Key);
  }
  // The hidden column gets no definition when they are derived from the table at open.
  EXPECT_EQ(ds.GetFieldDefs()->FindDef(u"Secret"), nullptr);
  EXPECT_NE(ds.FindField(u"Code"), nullptr);

  // The empty dataset takes rows.
  TQXDatSRow* row = ds.GetTable()->NewRow();
  // Code does not allow null, so it gets its value before the row joins the table. The row is made
  // directly in the table rather than through Append and Post, and the dataset still has to count
  // it and read it.
  row->SetData(cols->ColumnByName(u"Code")->GetIndex(), Variant(String(u"A-1")));
  ds.GetTable()->GetRows()->Add(row);
  EXPECT_EQ(ds.GetRecordCount(), 1);
  ds.First();
  EXPECT_EQ(ds.FieldByName(u"Code")->GetAsString(), u"A-1");
}

// Builds a root table with a structured field and a nested dataset, then checks tables, reference
// columns and relations, and finally reads and writes a nested value through its dotted field
// name.
TEST(CompDataSetStruct, NestedDefinitionsMakeChildTablesWithParentReferences) {
  // The test holds its own reference to the manager. The releasing struct is declared before the
  // dataset, so it is destroyed after it: the manager outlives the dataset, even when an ASSERT
  // leaves the test early.
  auto* manager = new TQXDatSManager();
  manager->CountRef(1);
  struct Release {
    TQXDatSManager* M;
    ~Release() { M->RemRef(); }
  } release{manager};
  TTestDataSet ds;
  ds.SetName(u"Cust");
  // The manager has to be set before CreateDataSet, so that the tables are made in it and can be
  // looked up there by name.
  ds.Manager = manager;
  TFieldDefs* defs = ds.GetFieldDefs();
  defs->Add(u"ID", FT::ftInteger);
  TFieldDef* addr = defs->Add(u"Addr", FT::ftADT);
  addr->GetChildDefs()->Add(u"City", FT::ftString, 20);
  addr->GetChildDefs()->Add(u"ID", FT::ftInteger);  // a child list of its own: no clash
  TFieldDef* items = defs->Add(u"Items", FT::ftDataSet);
  items->GetChildDefs()->Add(u"Qty", FT::ftInteger);
  ds.CreateDataSet();

  // One table for Cust itself and one for each of the two fields with child definitions.
  ASSERT_EQ(manager->GetTables()->GetCount(), 3);
  struct Case {
    const char16_t* Column;
    const char16_t* Child;
  };
  for (const Case& c : {Case{u"Addr", u"_QX_#Cust#Addr"}, Case{u"Items", u"_QX_#Cust#Items"}}) {
    SCOPED_TRACE(testing::Message() << StringToUtf8(c.Column));
    TQXDatSColumn* col = ds.GetTable()->GetColumns()->ColumnByName(c.Column);
    TQXDatSTable* child = manager->GetTables()->TableByName(c.Child);
    EXPECT_EQ(col->GetNestedTable(), child);
    EXPECT_FALSE(col->GetAttributes().Contains(A::caSearchable));
    // The child table is named after dataset and field, its reference column after the field
    // alone: for Addr, the table _QX_#Cust#Addr holds the column _QX_#Addr. The column is
    // internal, so it yields no definition of its own.
    TQXDatSColumn* parentRef = child->GetColumns()->ColumnByName(String(u"_QX_#") + c.Column);
    EXPECT_EQ(parentRef->GetDataType(), DT::dtParentRowRef);
    EXPECT_TRUE(parentRef->GetAttributes().Contains(A::caInternal));
    TQXDatSRelation* rel = manager->GetRelations()->FindRelation(ds.GetTable(), child, true);
    ASSERT_NE(rel, nullptr);
    EXPECT_TRUE(rel->GetNested());
  }
  EXPECT_EQ(ds.GetFieldDefs()->FindDef(u"Addr")->GetChildDefs()->GetCount(), 2) << "ID not renamed";

  // A row with its nested row reads through the column map's path.
  TQXDatSTable* addrTable = manager->GetTables()->TableByName(u"_QX_#Cust#Addr");
  // The root row is added first, and the nested row gets its parent before it is added itself.
  // Index 0 is ID in the root table and City in the Addr table.
  TQXDatSRow* row = ds.GetTable()->NewRow();
  row->SetData(0, Variant(7));
  ds.GetTable()->GetRows()->Add(row);
  TQXDatSRow* nested = addrTable->NewRow();
  nested->SetData(0, Variant(String(u"Graz")));
  nested->SetParentRow(row);
  addrTable->GetRows()->Add(nested);
  // The rows went into the tables without the dataset's own editing calls, so its record buffers
  // are rebuilt before the cursor moves to the first row.
  ds.Resync({});
  ds.First();
  EXPECT_EQ(ds.FieldByName(u"Addr.City")->GetAsString(), u"Graz");
  EXPECT_FALSE(ds.FieldByName(u"Addr")->GetIsNull());
  EXPECT_TRUE(ds.FieldByName(u"Items")->GetIsNull()) << "no nested rows yet";

  // Writing a part of a structured value whose nested row is missing makes the nested row.
  TQXDatSRow* second = ds.GetTable()->NewRow();
  second->SetData(0, Variant(8));
  ds.GetTable()->GetRows()->Add(second);
  // Until EndForceRow the fields work on this row, although the cursor was last placed on the
  // first one and no Edit was called. The two calls must stay paired, or later field access would
  // still go to this row.
  ds.BeginForceRow(second, false, false);
  EXPECT_TRUE(ds.FieldByName(u"Addr")->GetIsNull());
  ds.FieldByName(u"Addr.City")->SetAsString(u"Linz");
  EXPECT_EQ(ds.FieldByName(u"Addr.City")->GetAsString(), u"Linz");
  ds.EndForceRow();
  TQXDatSRow* made = second->GetNestedRow(ds.GetTable()->GetColumns()->ColumnByName(u"Addr")->GetIndex());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetTable(), addrTable);
  EXPECT_EQ(made->GetData(0).AsString(), u"Linz");
}

// An attached table's columns become definitions and default fields by the column rules.
TEST(CompDataSetStruct, AttachedTableDerivesDefinitions) {
  TTableRef table(NewTable(u"T", {}));
  TQXDatSColumnList* cols = table->GetColumns();
  struct Case {
    const char16_t* Name;
    TQXDataAttributes Attrs;
    TAutoRefreshFlag Expected;
  };
  // Among these cases only the column with both caBase and caAutoInc gives arAutoInc.
  // Auto-increment without caBase falls back to arDefault, as do row identifiers and row versions,
  // and a plain base column gives arNone.
  const Case cases[] = {
      {u"Plain", {A::caBase, A::caAllowNull}, TAutoRefreshFlag::arNone},
      {u"Ident", {A::caBase, A::caAutoInc, A::caAllowNull}, TAutoRefreshFlag::arAutoInc},
      {u"NoBase", {A::caAutoInc, A::caAllowNull}, TAutoRefreshFlag::arDefault},
      {u"RowId", {A::caBase, A::caROWID}, TAutoRefreshFlag::arDefault},
      {u"Ver", {A::caBase, A::caRowVersion}, TAutoRefreshFlag::arDefault},
  };
  for (const Case& c : cases) cols->Add(c.Name, DT::dtInt32)->SetAttributes(c.Attrs);
  cols->Add(u"QX__Internal", DT::dtInt32)->SetAttributes({A::caInternal, A::caBase});

  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  ds.Open();
  EXPECT_EQ(ds.GetFieldDefs()->FindDef(u"QX__Internal"), nullptr);
  // The table has six columns and five are expected as fields: the internal one gets neither a
  // definition nor a default field.
  EXPECT_EQ(ds.GetFieldCount(), static_cast<int>(std::size(cases)));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << StringToUtf8(c.Name));
    TField* field = ds.FieldByName(c.Name);
    EXPECT_EQ(field->GetAutoGenerateValue(), c.Expected);
    // The two lookups must be inverse to each other: field to column, and the same column back to
    // the same field.
    EXPECT_EQ(ds.GetFieldColumn(field), cols->ColumnByName(c.Name));
    EXPECT_EQ(ds.GetColumnField(cols->ColumnByName(c.Name)), field);
  }
  // RowId was declared without caAllowNull, and its field comes out required.
  EXPECT_EQ(ds.FieldByName(u"RowId")->GetRequired(), true);
}

TEST(CompDataSetStruct, ReopenKeepsDefinitionsWhileColumnsMatch) {
  TTableRef first(NewTable(u"T", {{u"A", DT::dtInt32}, {u"B", DT::dtAnsiString}}));
  TTestDataSet ds;
  ds.AttachTable(first.Table, nullptr);
  ds.Open();
  TFieldDef* kept = ds.GetFieldDefs()->FindDef(u"B");
  ds.Close();
  ds.Open();
  EXPECT_EQ(ds.GetFieldDefs()->FindDef(u"B"), kept) << "same table, same columns";
  ds.Close();

  // Column A is the same in both tables, so a partial match must not be enough to keep the old
  // definitions: B has to go, and D has to map to a column of the new table.
  TTableRef other(NewTable(u"U", {{u"A", DT::dtInt32}, {u"C", DT::dtDouble}, {u"D", DT::dtInt16}}));
  ds.AttachTable(other.Table, nullptr);
  ds.Open();
  EXPECT_EQ(ds.GetFieldDefs()->FindDef(u"B"), nullptr);
  ASSERT_NE(ds.GetFieldDefs()->FindDef(u"D"), nullptr) << "rebuilt for the new columns";
  EXPECT_EQ(ds.GetFieldColumn(ds.FieldByName(u"D")), other->GetColumns()->ColumnByName(u"D"));
}

TEST(CompDataSetStruct, DefinitionsTheTableWasMadeFromStayAtOpen) {
  struct Def {
    const char16_t* Name;
    FT Type;
    int Size;
    TFieldAttributes Attrs;
  };
  const struct Case {
    const char* Name;
    std::vector<Def> Defs;
    std::vector<const char16_t*> Opened;  // the definitions after the open, in order
    bool Kept;
  } cases[] = {
      {"plain",
       {{u"ID", FT::ftInteger, 0, {}},
        {u"Code", FT::ftString, 10, {TFieldAttribute::faRequired}},
        {u"Amount", FT::ftFloat, 0, {}}},
       {u"ID", u"Code", u"Amount"},
       true},
      // The table shows no definition for a hidden column: they are made again from the table.
      {"a hidden column",
       {{u"ID", FT::ftInteger, 0, {}}, {u"Secret", FT::ftInteger, 0, {TFieldAttribute::faHiddenCol}}},
       {u"ID"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestDataSet ds;
    // A definition made again has a new identifier in its list.
    std::vector<int> before;
    for (const Def& d : c.Defs) {
      TFieldDef* def = ds.GetFieldDefs()->Add(d.Name, d.Type, d.Size);
      def->SetAttributes(d.Attrs);
      before.push_back(def->GetID());
    }
    ds.CreateDataSet();
    TFieldDefs* defs = ds.GetFieldDefs();
    // The loop below indexes Opened and before by the same position, so the count must match
    // first. This also relies on the hidden definition coming last: with one hidden earlier,
    // before[i] would belong to another field.
    ASSERT_EQ(defs->GetCount(), static_cast<int>(c.Opened.size()));
    TQXDatSColumnList* cols = ds.GetTable()->GetColumns();
    for (int i = 0; i < defs->GetCount(); ++i) {
      TFieldDef* def = defs->GetItems(i);
      EXPECT_EQ(def->GetName(), c.Opened[static_cast<size_t>(i)]);
      EXPECT_EQ(def->GetID() == before[static_cast<size_t>(i)], c.Kept) << StringToUtf8(def->GetName());
      // Field numbers start at 1, list positions at 0.
      EXPECT_EQ(def->GetFieldNo(), i + 1);
      TField* field = ds.FieldByName(def->GetName());
      EXPECT_EQ(ds.GetFieldColumn(field), cols->ColumnByName(def->GetName()));
      EXPECT_EQ(field->GetRequired(), def->GetRequired());
    }
  }
}

TEST(CompDataSetStruct, NothingToOpenIsErrorNamingTheDataSet) {
  TTestDataSet named;
  named.SetName(u"Lonely");
  // The open is tried twice, once for the code and once for the message, so a failed open must
  // leave the dataset able to fail the same way again.
  EXPECT_EQ(CodeOf([&] { named.Open(); }), 206);
  EXPECT_NE(MessageOf([&] { named.Open(); }).find(u"[Lonely]"), String::npos);
  EXPECT_FALSE(named.GetActive());

  TTestDataSet unnamed;
  const String name = unnamed.GetDisplayName();
  // The prefix "TTestDataSet($" is 14 characters long. With 16 digits and the closing parenthesis
  // the whole name has 31, so the address must be padded with leading zeros.
  EXPECT_EQ(name.substr(0, 14), u"TTestDataSet($");
  EXPECT_EQ(name.size(), 14u + 16u + 1u) << "16 hex digits of the address";
  EXPECT_NE(MessageOf([&] { unnamed.Open(); }).find(name), String::npos);
}

TEST(CompDataSetStruct, UpdateOptionFieldThatIsNoFieldFailsTheOpen) {
  struct Case {
    const char16_t* Option;
    std::function<void(TQXBottomUpdateOptions*)> Set;
  };
  const Case cases[] = {
      {u"UpdateOptions.KeyFields", [](TQXBottomUpdateOptions* o) { o->SetKeyFields(u"A;Missing"); }},
      {u"UpdateOptions.AutoIncFields", [](TQXBottomUpdateOptions* o) { o->SetAutoIncFields(u"Missing"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << StringToUtf8(c.Option));
    TTableRef table(NewTable(u"T", {{u"A", DT::dtInt32}}));
    TTestDataSet ds;
    ds.SetName(u"Pers");
    ds.AttachTable(table.Table, nullptr);
    auto* field = new TIntegerField(&ds);  // a persistent field
    field->SetFieldName(u"A");
    field->SetDataSet(&ds);
    // Setting the option raises nothing, even with the unknown name. The names are checked against
    // the fields at the open.
    c.Set(ds.GetUpdateOptions());
    const String message = MessageOf([&] { ds.Open(); });
    EXPECT_EQ(CodeOf([&] { ds.Open(); }), 216);
    EXPECT_NE(message.find(u"[Missing]"), String::npos) << StringToUtf8(message);
    EXPECT_NE(message.find(c.Option), String::npos) << StringToUtf8(message);
    EXPECT_NE(message.find(u"[Pers]"), String::npos) << StringToUtf8(message);
    EXPECT_FALSE(ds.GetActive());
  }
}

TEST(CompDataSetStruct, PersistentKeyFieldsComeFromTheUpdateOptions) {
  TTableRef table(NewTable(u"T", {{u"A", DT::dtInt32}, {u"B", DT::dtInt32}}));
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  TField* fields[2];
  const char16_t* names[] = {u"A", u"B"};
  for (int i = 0; i < 2; ++i) {
    fields[i] = new TIntegerField(&ds);
    fields[i]->SetFieldName(names[i]);
    fields[i]->SetDataSet(&ds);
  }
  // Field A starts with the key flag and B without it, the reverse of what KeyFields says. The
  // open must therefore clear one flag as well as set the other.
  fields[0]->SetProviderFlags({TProviderFlag::pfInKey});
  ds.GetUpdateOptions()->SetKeyFields(u"B");
  ds.GetUpdateOptions()->SetAutoIncFields(u"B");
  // B is made required by hand, and the open must undo that because AutoIncFields names it: the
  // value is generated, so the user need not enter one.
  fields[1]->SetRequired(true);
  ds.Open();
  EXPECT_FALSE(fields[0]->GetProviderFlags().Contains(TProviderFlag::pfInKey));
  EXPECT_TRUE(fields[1]->GetProviderFlags().Contains(TProviderFlag::pfInKey));
  EXPECT_EQ(fields[1]->GetAutoGenerateValue(), TAutoRefreshFlag::arAutoInc);
  EXPECT_FALSE(fields[1]->GetRequired());
  EXPECT_TRUE(table->GetColumns()->ColumnByName(u"B")->GetServerAutoIncrement());
}

// An internally calculated field gets a calculated column of the table, written while the host
// computes the record's calculated fields, without recording a change.
TEST(CompDataSetStruct, InternalCalcFieldsLiveInCalculatedColumns) {
  // The column joins the table before its rows (the local engine fixes the row layout then).
  TTableRef table(NewTable(u"T", {{u"A", DT::dtInt32}}));
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  auto* a = new TIntegerField(&ds);
  a->SetFieldName(u"A");
  a->SetDataSet(&ds);
  auto* twice = new TIntegerField(&ds);
  twice->SetFieldName(u"Twice");
  twice->SetFieldKind(TFieldKind::fkInternalCalc);
  twice->SetDataSet(&ds);
  ds.OnCalcFields = [&](TDataSet*) { twice->SetAsInteger(a->GetAsInteger() * 2); };
  ds.Open();
  // Only A is given a value. Twice stays unset in the new rows until the dataset calculates it.
  for (int i = 1; i <= 3; ++i) table->GetRows()->Add(TQXVariantArray{Variant(i)});
  // Accepting turns the inserted rows into unchanged ones. Without this the check for modified
  // rows would prove little, since a row still marked inserted would not show up as modified.
  table->AcceptChanges();
  TQXDatSColumn* col = table->GetColumns()->ColumnByName(u"Twice");
  EXPECT_TRUE(col->GetAttributes().Contains(A::caCalculated));
  EXPECT_TRUE(ds.GetFieldDefs()->FindDef(u"Twice")->GetInternalCalcField());
  std::vector<int> seen;
  // Moving through the records runs OnCalcFields for each: A holds 1, 2, 3, so Twice reads 2, 4,
  // 6.
  for (ds.First(); !ds.GetEOF(); ds.Next()) seen.push_back(twice->GetAsInteger());
  EXPECT_EQ(seen, (std::vector<int>{2, 4, 6}));
  EXPECT_FALSE(table->HasChanges({TQXDatSRowState::rsModified})) << "calculating records no change";
  EXPECT_THROW(twice->SetAsInteger(1), EDatabaseError) << "not editing";
}

// Constraints from the host's properties become checks of the table that hold only while the
// dataset's constraints are enabled.
TEST(CompDataSetStruct, HostConstraintsHoldOnlyWhileEnabled) {
  TTableRef table(NewTable(u"T", {{u"V", DT::dtInt32}}));
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  TCheckConstraint* c = ds.GetConstraints()->Add();
  c->SetCustomConstraint(u"V > 0");
  c->SetErrorMessage(u"V must be positive");
  ds.Open();
  // Once added, the row belongs to the table. If setting the value or adding the row raises, the
  // row is still the caller's, so it is deleted here and the error passed on for CodeOf or
  // MessageOf to read.
  const auto addRow = [&](int AValue) {
    TQXDatSRow* row = table->NewRow();
    try {
      row->SetData(0, Variant(AValue));
      table->GetRows()->Add(row);
    } catch (...) {
      delete row;
      throw;
    }
  };
  EXPECT_FALSE(ds.GetConstraintsEnabled()) << "disabled by default";
  EXPECT_EQ(CodeOf([&] { addRow(-1); }), 0);
  // The row with -1 is already in the table and stays there: enabling the constraints does not
  // raise over it, and only the rows added afterwards are refused.
  ds.SetConstraintsEnabled(true);
  EXPECT_NE(MessageOf([&] { addRow(-2); }).find(u"V must be positive"), String::npos);
  EXPECT_EQ(CodeOf([&] { addRow(3); }), 0);
  ds.DisableConstraints();
  EXPECT_EQ(CodeOf([&] { addRow(-3); }), 0);
  // Enabled again just before the close, so that accepting -4 shows the constraint is gone from
  // the table and not merely switched off.
  ds.EnableConstraints();
  ds.Close();
  EXPECT_EQ(CodeOf([&] { addRow(-4); }), 0) << "the dataset's constraints go at close";
  // The rows are -1, 3, -3 and -4. Only -2 was refused.
  EXPECT_EQ(table->GetRows()->GetCount(), 4);
}

// The one-entry field-to-column cache: a field freed and a new one made (very likely at the same
// address) must read its own column, not the one the freed field had.
TEST(CompDataSetStruct, NewFieldNeverReadsTheColumnOfAFreedOne) {
  TTableRef table(NewTable(u"T", {{u"A", DT::dtInt32}, {u"B", DT::dtInt32}}));
  // The two columns hold different values, so a read from the wrong column shows up as 1 instead
  // of 2.
  table->GetRows()->Add(TQXVariantArray{Variant(1), Variant(2)});
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  auto* fieldA = new TIntegerField(&ds);
  fieldA->SetFieldName(u"A");
  fieldA->SetDataSet(&ds);
  ds.Open();
  // This read puts field A and its column into the cache, which is the entry that must not survive
  // the field.
  EXPECT_EQ(fieldA->GetAsInteger(), 1);
  ds.Close();
  delete fieldA;
  auto* fieldB = new TIntegerField(&ds);
  fieldB->SetFieldName(u"B");
  fieldB->SetDataSet(&ds);
  ds.Open();
  EXPECT_EQ(fieldB->GetAsInteger(), 2);
  EXPECT_EQ(ds.GetFieldColumn(fieldB), table->GetColumns()->ColumnByName(u"B"));
}

}  // namespace
}  // namespace Quonix::Testing
