// The memory table without a database: its defaults, XML data carrying the change log from one
// table to another, optional parameters, options kept when an adapter arrives, the form data,
// appending data and nested datasets.
#include <gtest/gtest.h>

#include "../rtl/RtlFilerFixture.h"
#include "RtlVarCustom.h"
#include "uQXCompClient_fixture.h"
#include "uQXStanSQLTimeInt.h"

namespace QuonixTest {
namespace {

using DT = TQXDataType;
using FT = TFieldType;

int CodeOf(const std::function<void()>& AFn) {
  try {
    AFn();
  } catch (const EQXException& e) {
    return e.GetQXCode();
  } catch (const Exception&) {
    return -1;
  }
  return 0;
}

// ID (required), NAME; rows 1 .. ACount named "n<id>", accepted.
void Fill(TQXCustomMemTable& ATable, int ACount) {
  ATable.GetFieldDefs()->Add(u"ID", FT::ftInteger, 0, true);
  ATable.GetFieldDefs()->Add(u"NAME", FT::ftWideString, 20);
  ATable.CreateDataSet();
  for (int i = 1; i <= ACount; ++i) {
    ATable.Append();
    ATable.FieldByName(u"ID")->SetAsInteger(i);
    ATable.FieldByName(u"NAME")->SetAsString(u"n" + IntToStr(i));
    ATable.Post();
  }
  ATable.MergeChangeLog();
}

// The names in the table's order.
String Names(TQXCustomMemTable& ATable) {
  String out;
  for (ATable.First(); !ATable.GetEOF(); ATable.Next()) {
    if (!out.empty()) out += u",";
    out += ATable.FieldByName(u"NAME")->GetAsString();
  }
  return out;
}

}  // namespace

// Made at run time, a memory table fetches everything at once, shows no dialogs and posts a
// record whose required field is empty; an adapted dataset with its own defaults refuses it.
TEST(CompMemTable, DefaultsFetchAllStaySilentAndSkipRequiredChecks) {
  TCompScope scope;
  TQXMemTable table;
  EXPECT_EQ(table.GetFetchOptions()->GetMode(), TQXFetchMode::fmAll);
  EXPECT_TRUE(table.GetResourceOptions()->GetSilentMode());
  Fill(table, 1);
  table.Append();
  table.FieldByName(u"NAME")->SetAsString(u"no id");
  EXPECT_NO_THROW(table.Post());
  EXPECT_EQ(table.GetRecordCount(), 2);

  TQXAdaptedDataSet plain;
  plain.GetFieldDefs()->Add(u"ID", FT::ftInteger, 0, true);
  plain.CreateDataSet();
  plain.Append();
  EXPECT_NE(CodeOf([&] { plain.Post(); }), 0) << "the check the memory table switches off";
  plain.Cancel();

  // Switching fetching on demand off means fetching by hand, not everything.
  table.SetFetchOnDemand(false);
  EXPECT_EQ(table.GetFetchOptions()->GetMode(), TQXFetchMode::fmManual);
  table.SetFetchOnDemand(true);
  EXPECT_TRUE(table.GetFetchOnDemand());

  // The client dataset's switches act on the dataset.
  table.SetReadOnly(true);
  EXPECT_FALSE(table.GetCanModify());
  table.SetReadOnly(false);
  table.SetLogChanges(true);
  table.Edit();
  table.FieldByName(u"NAME")->SetAsString(u"changed");
  table.Post();
  EXPECT_TRUE(table.UpdatesPending()) << "LogChanges keeps the change log";
  table.MergeChangeLog();
  EXPECT_FALSE(table.UpdatesPending());
}

// XMLData of one table given to another brings the rows with their change log: the changes can
// be listed, undone and merged there.
TEST(CompMemTable, XMLDataCarriesRowsAndChangeLogToAnotherTable) {
  TCompScope scope;
  TQXMemTable source;
  source.SetLogChanges(true);
  Fill(source, 3);
  source.First();
  source.Edit();
  source.FieldByName(u"NAME")->SetAsString(u"edited");
  source.Post();
  source.Next();
  source.Delete();
  source.Append();
  source.FieldByName(u"ID")->SetAsInteger(9);
  source.FieldByName(u"NAME")->SetAsString(u"added");
  source.Post();
  const String xml = source.GetXMLData();

  EXPECT_NE(xml.find(u"edited"), String::npos) << "text, not bytes";

  for (const bool fresh : {true, false}) {
    SCOPED_TRACE(fresh);
    TQXMemTable target;
    if (!fresh) Fill(target, 5);  // what it held before goes
    target.SetXMLData(xml);
    ASSERT_TRUE(target.GetActive());
    EXPECT_EQ(Names(target), u"edited,n3,added");
    EXPECT_EQ(target.ChangeCount(), 3);
    target.CancelUpdates();
    // (An undone delete comes back after the rows it stood before, here as in the source.)
    EXPECT_EQ(Names(target), u"n1,n3,n2") << "the old versions came along";
  }
  // And back: the text of a loaded table reads as the original's.
  TQXMemTable again;
  again.SetXMLData(xml);
  again.MergeChangeLog();
  TQXMemTable last;
  last.SetXMLData(again.GetXMLData());
  EXPECT_EQ(Names(last), u"edited,n3,added");
  EXPECT_EQ(last.ChangeCount(), 0);
  // Damaged text fails with a coded error and leaves the table closed.
  EXPECT_GT(CodeOf([&] { last.SetXMLData(u"<not xml"); }), 0);
  EXPECT_FALSE(last.GetActive());
}

// Optional parameters: each keeps its value when others come; an unknown name is Unassigned; the
// column type follows the first value; they are no change to apply.
TEST(CompMemTable, OptionalParamsKeepTheirValuesAndTypes) {
  TCompScope scope;
  TQXMemTable table;
  table.SetLogChanges(true);
  Fill(table, 1);
  EXPECT_TRUE(table.GetOptionalParam(u"none").IsEmpty());
  table.SetOptionalParam(u"First", Variant(int32_t(1)));
  EXPECT_TRUE(table.GetOptionalParam(u"none").IsEmpty());

  struct TCase {
    const char16_t* Name;
    Variant Value;
    DT Type;
  };
  const TCase cases[] = {
      {u"I16", Variant(int16_t(-3)), DT::dtInt16},
      {u"I32", Variant(int32_t(70000)), DT::dtInt32},
      {u"Text", Variant(u"hello"), DT::dtWideMemo},
      {u"Ansi", Variant(AnsiString("bytes")), DT::dtWideMemo},
      {u"Flag", Variant(true), DT::dtBoolean},
      {u"Real", Variant(2.5), DT::dtDouble},
      {u"Single", Variant(1.5f), DT::dtSingle},
      {u"Money", Variant(Currency::FromRaw(42500)), DT::dtCurrency},
      {u"When", Variant(TDateTime(45000.5)), DT::dtDateTime},
      {u"S8", Variant(int8_t(-1)), DT::dtSByte},
      {u"U8", Variant(uint8_t(200)), DT::dtByte},
      {u"U16", Variant(uint16_t(60000)), DT::dtUInt16},
      {u"U32", Variant(uint32_t(4000000000u)), DT::dtUInt32},
      {u"I64", Variant(int64_t(1) << 40), DT::dtInt64},
      {u"U64", Variant(uint64_t(1) << 40), DT::dtInt64},
      {u"Bytes", VarArrayFromBytes(TBytes{1, 2, 3}), DT::dtBlob},
      {u"Bcd", VarFMTBcdCreate(u"12.345"), DT::dtFmtBCD},
      {u"Stamp", VarSQLTimeStampCreate(TDateTime(45000.25)), DT::dtDateTimeStamp},
      {u"Interval", QXVarSQLTimeIntervalCreate(u"1-02"), DT::dtTimeIntervalFull},
  };
  for (const TCase& c : cases) {
    try { table.SetOptionalParam(c.Name, c.Value); } catch (...) { ADD_FAILURE() << StringToUtf8(c.Name); throw; }
  }
  table.SetOptionalParam(u"I32", Variant(int32_t(5)));  // a new value, same column

  TQXDatSTable* params = table.GetDatSManager()->GetTables()->TableByName(u"_QX_OPTIONAL_PARAMS");
  ASSERT_EQ(params->GetRows()->GetCount(), 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Name));
    EXPECT_EQ(params->GetColumns()->ColumnByName(c.Name)->GetDataType(), c.Type);
    const Variant value = table.GetOptionalParam(c.Name);
    if (String(c.Name) == u"I32")
      EXPECT_EQ(value.AsInteger(), 5);
    else if (c.Type == DT::dtBlob)
      EXPECT_EQ(value.AsAnsiString(), AnsiString("\x01\x02\x03")) << VarType(value);
    else if (c.Type == DT::dtFmtBCD || c.Type == DT::dtTimeIntervalFull || c.Type == DT::dtDateTimeStamp)
      EXPECT_EQ(VarToStr(value), VarToStr(c.Value));
    else
      EXPECT_TRUE(value == c.Value) << StringToUtf8(VarToStr(value));
  }
  EXPECT_EQ(table.GetOptionalParam(u"First").AsInteger(), 1) << "kept while the table grew";
  EXPECT_EQ(table.ChangeCount(), 0) << "parameters are not data changes";
  EXPECT_EQ(Names(table), u"n1") << "the dataset's own table is untouched";

  // Parameters given before the table opens travel with its XML data and stay parameters.
  TQXMemTable early;
  early.SetOptionalParam(u"Early", Variant(int32_t(3)));
  Fill(early, 2);
  TQXMemTable loaded;
  loaded.SetXMLData(early.GetXMLData());
  EXPECT_EQ(Names(loaded), u"n1,n2");
  EXPECT_EQ(loaded.GetOptionalParam(u"Early").AsInteger(), 3);
}

// Options set on a memory table before its adapter gets a command stay in force in the command's
// sets; what the table never set still comes from the command's connection.
TEST(CompMemTable, OptionsSetBeforeAnAdapterMoveToItsCommand) {
  TCompScope scope;
  TQXConnection conn;
  conn.GetFetchOptions()->SetRecsMax(77);
  conn.GetFetchOptions()->SetRowsetSize(11);
  TQXMemTable table;
  table.SetPacketRecords(7);
  table.GetUpdateOptions()->SetUpdateChangedFields(false);

  TQXCommand select;
  select.SetConnection(&conn);
  TQXTableAdapter adapter;
  table.SetAdapter(&adapter);
  EXPECT_EQ(table.GetPacketRecords(), 7) << "an adapter without a command leaves the table's own options";
  adapter.SetSelectCommand(&select);
  for (TQXFetchOptions* fetch : {table.GetFetchOptions(), select.GetFetchOptions()}) {
    EXPECT_EQ(fetch->GetRowsetSize(), 7);
    EXPECT_EQ(fetch->GetMode(), TQXFetchMode::fmAll) << "the table's default went along";
    EXPECT_EQ(fetch->GetRecsMax(), 77) << "never set on the table: the connection's";
  }
  EXPECT_FALSE(select.GetUpdateOptions()->GetUpdateChangedFields());
  EXPECT_FALSE(select.GetUpdateOptions()->GetCheckRequired());
  EXPECT_TRUE(select.GetResourceOptions()->GetSilentMode());
  conn.GetFetchOptions()->SetRecsMax(88);
  EXPECT_EQ(table.GetFetchOptions()->GetRecsMax(), 88);

  // The command's text is the table's CommandText; without a command there is none.
  table.SetCommandText(u"SELECT 1");
  EXPECT_EQ(Trim(select.GetCommandText()->GetText()), u"SELECT 1");
  table.SetAdapter(nullptr);
  EXPECT_EQ(table.GetCommandText(), String());
  table.SetCommandText(u"ignored");
  EXPECT_EQ(Trim(select.GetCommandText()->GetText()), u"SELECT 1");
}

// The data go into the form only for an active table that is persistent without a file and is
// not nested; a change of the definitions makes them stored with the form.
TEST(CompMemTable, FormDataOnlyForAnActivePersistentTableWithoutAFile) {
  TCompScope scope;
  struct TFormTable : TQXMemTable {
    using TQXMemTable::DefineProperties;
  } table;
  EXPECT_FALSE(table.GetStoreDefs());
  Fill(table, 2);
  EXPECT_TRUE(table.GetStoreDefs()) << "the definitions were changed";

  struct TCase {
    bool Active, Persistent;
    const char16_t* File;
    bool Stored;
  };
  const TCase cases[] = {
      {true, true, u"", true},
      {true, false, u"", false},
      {true, true, u"own.xml", false},
      {false, true, u"", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Active << c.Persistent << (c.File[0] != 0));
    table.GetResourceOptions()->SetPersistent(c.Persistent);
    table.SetFileName(c.File);
    if (!c.Active) table.Close();
    Testing::TRecordingFiler filer;
    filer.Writing = true;
    table.DefineProperties(filer);
    ASSERT_EQ(filer.Declared.size(), 1u);
    EXPECT_EQ(filer.Declared[0].HasData, c.Stored);
    EXPECT_EQ(filer.Written.size(), c.Stored ? 1u : 0u);
  }
}

// Nested datasets of an adapted dataset are memory tables: they show the nested rows of the
// parent's row, and the nested rows travel with the parent's XML data.
TEST(CompMemTable, NestedDataSetsAreMemoryTables) {
  TCompScope scope;
  TQXMemTable parent;
  parent.GetFieldDefs()->Add(u"ID", FT::ftInteger);
  parent.GetFieldDefs()->Add(u"Items", FT::ftDataSet)->GetChildDefs()->Add(u"Qty", FT::ftInteger);
  parent.CreateDataSet();
  auto* items = static_cast<TDataSetField*>(parent.FieldByName(u"Items"));
  auto* nested = dynamic_cast<TQXCustomMemTable*>(items->GetNestedDataSet());
  ASSERT_NE(nested, nullptr);
  nested->Open();
  EXPECT_EQ(nested->GetFetchOptions()->GetMode(), TQXFetchMode::fmAll);
  for (int id = 1; id <= 2; ++id) {
    parent.Append();
    parent.FieldByName(u"ID")->SetAsInteger(id);
    parent.Post();
    for (int q = 1; q <= id; ++q) {
      nested->Append();
      nested->FieldByName(u"Qty")->SetAsInteger(id * 10 + q);
      nested->Post();
    }
  }
  EXPECT_EQ(nested->GetRecordCount(), 2) << "the rows of the current parent row";
  parent.First();
  EXPECT_EQ(nested->GetRecordCount(), 1);
  EXPECT_EQ(nested->FieldByName(u"Qty")->GetAsInteger(), 11);

  TQXAdaptedDataSet adapted;
  EXPECT_TRUE(adapted.GetNestedDataSetClass()->InheritsFrom(TQXCustomMemTable::StaticClass()));

  TQXMemTable copy;
  copy.SetXMLData(parent.GetXMLData());
  copy.Last();
  auto* copyNested = static_cast<TDataSetField*>(copy.FieldByName(u"Items"))->GetNestedDataSet();
  copyNested->Open();
  EXPECT_EQ(copyNested->GetRecordCount(), 2);
  EXPECT_FALSE(dynamic_cast<TQXCustomMemTable*>(copyNested)->GetIsClone());

  // A nested table of a clone belongs to a clone.
  TQXMemTable clone;
  clone.CloneCursor(&parent, true, false);
  auto* cloneNested = dynamic_cast<TQXCustomMemTable*>(
      static_cast<TDataSetField*>(clone.FieldByName(u"Items"))->GetNestedDataSet());
  ASSERT_NE(cloneNested, nullptr);
  EXPECT_TRUE(cloneNested->GetIsClone());
  EXPECT_FALSE(nested->GetIsClone());
}

// AppendData: a closed table takes the data; an open one adds the rows to its own; the source's
// end is noted. A clone knows it is one.
TEST(CompMemTable, AppendDataTakesOrAddsRows) {
  TCompScope scope;
  TQXMemTable source;
  Fill(source, 2);
  TQXMemTable target;
  target.AppendData(source.GetData().Get(), false);
  ASSERT_TRUE(target.GetActive());
  EXPECT_EQ(Names(target), u"n1,n2");
  target.AppendData(source.GetData().Get());
  EXPECT_EQ(Names(target), u"n1,n2,n1,n2");
  EXPECT_EQ(target.GetRecordCount(), 4);
  EXPECT_TRUE(target.GetProviderEOF());
  EXPECT_EQ(Names(source), u"n1,n2") << "the source keeps its rows";

  TQXMemTable clone;
  clone.CloneCursor(&source, true, false);
  EXPECT_TRUE(clone.GetIsClone());
  EXPECT_FALSE(source.GetIsClone());
}

// A clone keeps the rows it shares when its source closes or goes first, and closes cleanly.
TEST(CompMemTable, ACloneOutlivesItsSource) {
  TCompScope scope;
  for (bool freeSource : {false, true}) {
    SCOPED_TRACE(freeSource ? "source freed" : "source closed");
    auto source = std::make_unique<TQXMemTable>();
    Fill(*source, 3);
    TQXMemTable clone;
    clone.CloneCursor(source.get(), true, false);
    source->Close();
    if (freeSource) source.reset();
    EXPECT_EQ(clone.GetCloneSource(), source.get()) << "no dangling source";
    EXPECT_EQ(clone.GetIsClone(), !freeSource);
    EXPECT_EQ(Names(clone), u"n1,n2,n3");
    clone.Close();
    EXPECT_FALSE(clone.GetActive());
  }
}

}  // namespace QuonixTest
