// Saving and loading a dataset's local data: round trips in both formats (structure, rows, the
// change journal, nested rows), partly fetched datasets, the stored items and the stream
// version, damaged and hostile input, persistent datasets, the form property "Content".
#include <gtest/gtest.h>

#include <fstream>

#include "../rtl/RtlFilerFixture.h"
#include "uQXCompDataSet_Storage_fixture.h"

namespace Quonix::Testing {
namespace {

using SF = TQXStorageFormat;
using SI = TQXStoreItem;

class CompDataSetStorage : public ::testing::TestWithParam<SF> {};

INSTANTIATE_TEST_SUITE_P(Formats, CompDataSetStorage, ::testing::Values(SF::sfXML, SF::sfBinary),
                         [](const auto& AInfo) { return AInfo.param == SF::sfXML ? "XML" : "Binary"; });

// Structure, values, row states and the journal come back; so do nested rows. The loaded
// dataset is open on the root table, fetches nothing, and its changes can still be undone.
TEST_P(CompDataSetStorage, RoundTripKeepsStructureRowsAndChanges) {
  TStoredDataSet src;
  src.Fill(4);
  src.DS.SetCachedUpdates(true);
  src.DS.Locate(u"ID", Variant(2), {});
  src.DS.Edit();
  src.F(u"Name")->SetAsString(u"changed");
  src.DS.Post();
  src.DS.Locate(u"ID", Variant(3), {});
  src.DS.Delete();
  src.AppendRow(5);
  TMemoryStream stream;
  src.DS.SaveToStream(&stream, GetParam());

  TStoredDataSet dst(u"Other");
  stream.SetPosition(0);
  dst.DS.LoadFromStream(&stream, GetParam());
  ASSERT_TRUE(dst.DS.GetActive());
  EXPECT_TRUE(dst.DS.GetSourceEOF());
  EXPECT_EQ(dst.DS.GetTable()->GetName(), u"Goods");
  EXPECT_EQ(dst.DS.GetFieldDefs()->GetCount(), 4);
  EXPECT_EQ(dst.F(u"Name")->GetSize(), 20);
  dst.DS.SetCachedUpdates(true);
  EXPECT_EQ(dst.Rows(), u"1,2*,4,5+");
  ASSERT_TRUE(dst.DS.Locate(u"ID", Variant(2), {}));
  EXPECT_EQ(dst.F(u"Name")->GetAsString(), u"changed");
  EXPECT_EQ(dst.F(u"Notes")->GetAsString(), u"memo 2");
  EXPECT_DOUBLE_EQ(dst.F(u"Price")->GetAsFloat(), 3.0);
  EXPECT_EQ(dst.DS.ChangeCount(), 3);
  dst.DS.CancelUpdates();
  src.DS.CancelUpdates();
  EXPECT_EQ(dst.Rows(), src.Rows()) << "the journal came back with its original values";
  EXPECT_EQ(dst.DS.ChangeCount(), 0);
  ASSERT_TRUE(dst.DS.Locate(u"ID", Variant(2), {}));
  EXPECT_EQ(dst.F(u"Name")->GetAsString(), u"n2");
}

TEST_P(CompDataSetStorage, NestedRowsComeBackWithTheirParents) {
  TStoredDataSet src(u"Cust");
  src.DS.GetFieldDefs()->Add(u"ID", TFieldType::ftInteger);
  src.DS.GetFieldDefs()->Add(u"Items", TFieldType::ftDataSet)->GetChildDefs()->Add(u"Qty", TFieldType::ftInteger);
  src.DS.CreateDataSet();
  TQXDatSTable* items = src.Manager->GetTables()->TableByName(u"_QX_#Cust#Items");
  for (int id = 1; id <= 2; ++id) {
    TQXDatSRow* row = src.DS.GetTable()->GetRows()->Add(TQXVariantArray{Variant(id)});
    for (int q = 0; q < id; ++q) {
      TQXDatSRow* child = items->NewRow();
      child->SetData(0, Variant(id * 10 + q));
      child->SetParentRow(row);
      items->GetRows()->Add(child);
    }
  }
  TMemoryStream stream;
  src.DS.SaveToStream(&stream, GetParam());
  TStoredDataSet dst(u"Other");
  stream.SetPosition(0);
  dst.DS.LoadFromStream(&stream, GetParam());
  EXPECT_EQ(dst.DS.GetTable()->GetName(), u"Cust") << "the root table, not the nested one";
  ASSERT_EQ(dst.DS.GetTable()->GetRows()->GetCount(), 2);
  TQXDatSTable* loaded = dst.Manager->GetTables()->TableByName(u"_QX_#Cust#Items");
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->GetRows()->GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    TQXDatSRow* child = loaded->GetRows()->GetItemsI(i);
    ASSERT_NE(child->GetParentRow(), nullptr);
    EXPECT_EQ(child->GetData(0).AsInteger() / 10, child->GetParentRow()->GetData(0).AsInteger());
  }
}

// An open dataset that has fetched only its first packet writes every row of its source.
TEST_P(CompDataSetStorage, SavingAPartlyFetchedDatasetWritesAllRows) {
  TStoredDataSet src;
  src.DS.GetFieldDefs()->Add(u"ID", TFieldType::ftInteger);
  src.DS.GetFetchOptions()->SetRowsetSize(3);
  src.DS.ScriptNumbers(10, 3);
  src.DS.Open();
  ASSERT_EQ(src.DS.GetTable()->GetRows()->GetCount(), 3);
  TMemoryStream stream;
  src.DS.SaveToStream(&stream, GetParam());
  TStoredDataSet dst;
  stream.SetPosition(0);
  dst.DS.LoadFromStream(&stream, GetParam());
  EXPECT_EQ(dst.Rows(), u"1,2,3,4,5,6,7,8,9,10");
}

// Each subset of the stored items: the structure alone opens an empty dataset; rows without
// the journal come back unchanged.
TEST_P(CompDataSetStorage, StoreItemsChooseWhatIsWritten) {
  struct TCase {
    const char* Label;
    TQXStoreItems Items;
  } cases[] = {
      {"structure", {SI::siMeta}},
      {"structure and rows", {SI::siMeta, SI::siData}},
      {"all", {SI::siMeta, SI::siData, SI::siDelta}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TStoredDataSet src;
    src.Fill(3);
    src.DS.SetCachedUpdates(true);
    src.DS.Locate(u"ID", Variant(2), {});
    src.DS.Edit();
    src.F(u"Name")->SetAsString(u"x");
    src.DS.Post();
    src.DS.GetResourceOptions()->SetStoreItems(c.Items);
    TMemoryStream stream;
    src.DS.SaveToStream(&stream, GetParam());
    TStoredDataSet dst;
    dst.DS.GetResourceOptions()->SetStoreItems(c.Items);
    stream.SetPosition(0);
    dst.DS.LoadFromStream(&stream, GetParam());
    ASSERT_TRUE(dst.DS.GetActive());
    EXPECT_EQ(dst.DS.GetFieldDefs()->GetCount(), 4);
    const bool delta = c.Items.Contains(SI::siDelta);
    dst.DS.SetCachedUpdates(true);
    EXPECT_EQ(dst.DS.ChangeCount(), delta ? 1 : 0);
    if (c.Items.Contains(SI::siData)) EXPECT_EQ(dst.DS.GetTable()->GetRows()->GetCount(), 3);
    else EXPECT_EQ(dst.Rows(), u"");
  }
}

// A lower stream version leaves out what it cannot carry and still reads back.
TEST(CompDataSetStorageVersion, OlderVersionsLeaveOutNewerSettings) {
  struct TCase {
    int Version;
    bool TrimWritten, ReadOnlyWritten;
  } cases[] = {{5, false, false}, {6, false, true}, {-1, true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Version);
    TStoredDataSet src;
    src.DS.GetFormatOptions()->SetStrsTrim2Len(true);
    src.DS.GetUpdateOptions()->SetCheckReadOnly(false);
    src.Fill(2);
    src.DS.GetResourceOptions()->SetStoreVersion(c.Version);
    TMemoryStream stream;
    src.DS.SaveToStream(&stream, SF::sfXML);
    const std::string text = StreamBytes(stream);
    EXPECT_EQ(text.find("StrsTrim2Len") != std::string::npos, c.TrimWritten);
    EXPECT_EQ(text.find("CheckReadOnly") != std::string::npos, c.ReadOnlyWritten);
    TStoredDataSet dst;
    stream.SetPosition(0);
    dst.DS.LoadFromStream(&stream, SF::sfXML);
    EXPECT_EQ(dst.Rows(), u"1,2");
    EXPECT_EQ(dst.DS.GetTable()->GetStrsTrim2Len(), c.TrimWritten);
  }
}

// Damaged or hostile input ends in a coded storage error; the dataset, open before on other
// data, is closed with no table attached and an empty manager, and loads sound data again.
TEST_P(CompDataSetStorage, DamagedInputLeavesNothingBehind) {
  TStoredDataSet src;
  src.Fill(3);
  TMemoryStream good;
  src.DS.SaveToStream(&good, GetParam());
  const std::string bytes = StreamBytes(good);
  struct TCase {
    const char* Label;
    std::string Bytes;
  } cases[] = {
      {"empty", ""},
      {"garbage", "\x01\x02not a stored tree at all\xff\xfe"},
      {"cut in the middle", bytes.substr(0, bytes.size() / 2)},
      {"cut before the end", bytes.substr(0, bytes.size() - 3)},
      {"bytes flipped", [&] {
         std::string b = bytes;
         for (size_t i = b.size() / 3; i < b.size() / 3 + 24 && i < b.size(); ++i) b[i] = static_cast<char>(b[i] ^ 0x5A);
         return b;
       }()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TStoredDataSet dst;
    dst.Fill(2);
    TMemoryStream stream;
    stream.WriteBuffer(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
    stream.SetPosition(0);
    TQXDatSTable* before = dst.DS.GetTable();
    const int code = CodeOf([&] { dst.DS.LoadFromStream(&stream, GetParam()); });
    EXPECT_TRUE(code >= 710 && code <= 718) << "code " << code;
    EXPECT_FALSE(dst.DS.GetActive());
    // Refused before the manager was touched, the old data stays as it was; refused later, it
    // is gone.
    if (TQXDatSTable* after = dst.DS.GetTable()) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(after->GetRows()->GetCount(), 2);
      EXPECT_EQ(dst.Manager->GetTables()->GetCount(), 1);
    } else {
      EXPECT_EQ(dst.Manager->GetTables()->GetCount(), 0);
    }
    stream.Clear();
    good.SetPosition(0);
    dst.DS.LoadFromStream(&good, GetParam());
    EXPECT_EQ(dst.Rows(), u"1,2,3");
    EXPECT_EQ(dst.Manager->GetTables()->GetCount(), 1) << "the sound load replaced the manager's tables";
  }
}

// A stored tree without a table, and a loaded table no field can be made for, are storage
// errors too: nothing stays attached or defined.
// A loaded change log goes on logging: a later edit of a loaded change keeps that change, a new
// edit joins it, and all of them are undone or applied together. Data without changes leave the
// mode as it was.
TEST_P(CompDataSetStorage, ALoadedChangeLogGoesOnLogging) {
  TStoredDataSet src;
  src.Fill(3);
  src.DS.SetCachedUpdates(true);
  src.DS.Locate(u"ID", Variant(2), {});
  src.DS.Edit();
  src.F(u"Name")->SetAsString(u"changed");
  src.DS.Post();
  TMemoryStream stream;
  src.DS.SaveToStream(&stream, GetParam());

  TStoredDataSet dst(u"Other");
  stream.SetPosition(0);
  dst.DS.LoadFromStream(&stream, GetParam());
  EXPECT_TRUE(dst.DS.GetCachedUpdates());
  ASSERT_TRUE(dst.DS.Locate(u"ID", Variant(2), {}));
  dst.DS.Edit();
  dst.F(u"Price")->SetAsFloat(7.0);
  dst.DS.Post();
  ASSERT_TRUE(dst.DS.Locate(u"ID", Variant(3), {}));
  dst.DS.Edit();
  dst.F(u"Name")->SetAsString(u"later");
  dst.DS.Post();
  EXPECT_EQ(dst.Rows(), u"1,2*,3*");
  EXPECT_EQ(dst.DS.ChangeCount(), 2);
  String offered;
  dst.DS.OnUpdateRecord = [&](TDataSet*, TQXActionRequest ARequest, TQXErrorAction&, TQXUpdateRowOptions) {
    if (ARequest == TQXActionRequest::arUpdate) offered += dst.F(u"Name")->GetAsString() + u";";
  };
  EXPECT_EQ(dst.DS.ApplyUpdates(0), 0);
  EXPECT_EQ(offered, u"changed;later;") << "both changes reach the apply";
  dst.DS.CommitUpdates();
  EXPECT_EQ(dst.Rows(), u"1,2,3");

  TStoredDataSet plain(u"Plain");
  plain.Fill(2);
  TMemoryStream unchanged;
  plain.DS.SaveToStream(&unchanged, GetParam());
  TStoredDataSet again(u"Again");
  unchanged.SetPosition(0);
  again.DS.LoadFromStream(&unchanged, GetParam());
  EXPECT_FALSE(again.DS.GetCachedUpdates());
}

TEST_P(CompDataSetStorage, LoadedDataWithoutAUsableTableIsRefused) {
  struct TCase {
    const char* Label;
    std::function<void(TQXDatSManager*)> Make;
  } cases[] = {
      {"no table", [](TQXDatSManager*) {}},
      {"a column without a field type",
       [](TQXDatSManager* AManager) {
         TQXDatSTable* table = AManager->GetTables()->Add(u"T");
         table->GetColumns()->Add(u"Odd", TQXDataType::dtObject);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TQXDatSManager manager;
    c.Make(&manager);
    TQXBottomResourceOptions options;
    options.RestoreDefaults();
    TMemoryStream stream;
    {
      std::unique_ptr<TQXStorage> storage = QXStorageManager()->GetStorage(String(), GetParam(), &options);
      storage->Open(String(), &stream, TQXStorageMode::smWrite);
      manager.SaveToStorage(storage.get());
      storage->Close();
    }
    TStoredDataSet dst;
    stream.SetPosition(0);
    const int code = CodeOf([&] { dst.DS.LoadFromStream(&stream, GetParam()); });
    EXPECT_TRUE(code >= 710 && code <= 718) << "code " << code;
    EXPECT_FALSE(dst.DS.GetActive());
    EXPECT_EQ(dst.DS.GetTable(), nullptr);
    EXPECT_EQ(dst.Manager->GetTables()->GetCount(), 0);
    EXPECT_EQ(dst.DS.GetFieldDefs()->GetCount(), 0);
  }
}

TEST(CompDataSetStorageRefusals, WithoutAManagerNothingChanges) {
  TTableRef table(NewTable(u"T", {{u"ID", TQXDataType::dtInt32}}));
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  ds.Open();
  TMemoryStream stream;
  EXPECT_THROW(ds.SaveToStream(&stream, SF::sfBinary), EAssertionFailed);
  EXPECT_EQ(stream.GetSize(), 0);
  EXPECT_THROW(ds.LoadFromStream(&stream, SF::sfBinary), EAssertionFailed);
  EXPECT_TRUE(ds.GetActive()) << "refused before anything changed";
}

TEST(CompDataSetStorageFiles, FileFormatFollowsTheExtension) {
  TTestFolder folder;
  TStoredDataSet src;
  src.Fill(2);
  src.DS.SaveToFile(folder.File("goods.xml"));
  src.DS.SaveToFile(folder.File("goods.qxb"));
  std::ifstream xml(folder.Path / "goods.xml");
  EXPECT_EQ(xml.get(), '<');
  for (const char* name : {"goods.xml", "goods.qxb"}) {
    TStoredDataSet dst;
    dst.DS.LoadFromFile(folder.File(name));
    EXPECT_EQ(dst.Rows(), u"1,2");
  }
  TStoredDataSet dst;
  EXPECT_EQ(CodeOf([&] { dst.DS.LoadFromFile(folder.File("goods.unknown"), SF::sfXML); }), -1)
      << "a missing file is the file system's error";
  EXPECT_FALSE(dst.DS.GetActive());
}

// =============================================================================================
// Persistent datasets

struct TPersistentCase {
  TTestFolder Folder;
  String File;
  TPersistentCase() : File(Folder.File("goods.qxb")) {}
  void Setup(TStoredDataSet& AData) {
    AData.DS.GetResourceOptions()->SetPersistent(true);
    AData.DS.GetResourceOptions()->SetPersistentFileName(File);
  }
  // Another dataset's content (one row) written over the file.
  void Overwrite() {
    TStoredDataSet other;
    other.Fill(1);
    other.DS.SaveToFile(File);
  }
};

// Opening loads the file; closing rewrites it only when the journal moved since the load or the
// file is missing.
TEST(CompDataSetPersistent, LoadsAtOpenAndSavesOnlyWhenChanged) {
  TPersistentCase p;
  {
    TStoredDataSet ds;
    p.Setup(ds);
    ds.Fill(3);
    ds.DS.Close();
  }
  ASSERT_TRUE(FileExists(p.File)) << "a missing file is written";
  {
    TStoredDataSet ds;
    p.Setup(ds);
    ds.DS.Open();
    EXPECT_EQ(ds.Rows(), u"1,2,3");
    p.Overwrite();
    ds.DS.Close();
  }
  {
    TStoredDataSet ds;
    p.Setup(ds);
    ds.DS.Open();
    EXPECT_EQ(ds.Rows(), u"1") << "an unchanged dataset left the file alone";
    ds.AppendRow(7);
    p.Overwrite();
    ds.DS.Close();
  }
  TStoredDataSet ds;
  p.Setup(ds);
  ds.DS.Open();
  EXPECT_EQ(ds.Rows(), u"1,7") << "a change rewrote the file";
}

TEST(CompDataSetPersistent, KeepsABackupWhenAsked) {
  TPersistentCase p;
  p.Overwrite();
  TStoredDataSet ds;
  p.Setup(ds);
  ds.DS.GetResourceOptions()->SetBackup(true);
  ds.DS.Open();
  ds.AppendRow(2);
  ds.DS.Close();
  const String backup = ChangeFileExt(p.File, u".BAK");
  ASSERT_TRUE(FileExists(backup));
  TStoredDataSet old;
  old.DS.LoadFromFile(backup, SF::sfBinary);
  EXPECT_EQ(old.Rows(), u"1");
}

// A row error of a class the storage does not know cannot be written.
class ETestUnstoredError : public EQXException {
  QX_QXEXCEPTION_CLASS(ETestUnstoredError, EQXException)
 public:
  ETestUnstoredError() = default;
  ETestUnstoredError(int ACode, const String& AMessage) : EQXException(ACode, AMessage) {}
};

// A save that fails at close still closes the dataset, keeps the old file whole and raises.
TEST(CompDataSetPersistent, AFailedSaveAtCloseClosesKeepsTheFileAndRaises) {
  TPersistentCase p;
  p.Overwrite();
  TStoredDataSet ds;
  p.Setup(ds);
  ds.DS.Open();
  ds.AppendRow(2);
  const ETestUnstoredError error(500, u"not storable");
  ds.DS.GetCurrentRow()->SetRowError(&error);
  EXPECT_NE(CodeOf([&] { ds.DS.Close(); }), 0);
  EXPECT_FALSE(ds.DS.GetActive());
  TStoredDataSet check;
  check.DS.LoadFromFile(p.File, SF::sfBinary);
  EXPECT_EQ(check.Rows(), u"1") << "the old file is whole";
  // Closed, the dataset opens again from its file.
  ds.DS.Open();
  EXPECT_EQ(ds.Rows(), u"1");
}

// =============================================================================================
// The form property

TEST(CompDataSetContent, WrittenWhenAskedAndLoadedByTheStreamedActive) {
  struct TFormDataSet : TTestDataSet {
    bool Store = true;
    bool SaveToDFM() override { return Store; }
  };
  TStoredDataSet src;
  src.Fill(2);
  TFormDataSet form;
  form.Manager = src.Manager.Manager;
  form.AttachTable(src.DS.GetTable(), nullptr);
  form.Open();
  TRecordingFiler writer;
  writer.Writing = true;
  form.DefineProperties(writer);
  ASSERT_EQ(writer.Declared.size(), 1u);
  EXPECT_EQ(writer.Declared[0].Name, u"Content");
  EXPECT_TRUE(writer.Declared[0].HasData && writer.Declared[0].Binary);
  ASSERT_EQ(writer.Written.size(), 1u);
  form.Store = false;
  TRecordingFiler quiet;
  form.DefineProperties(quiet);
  EXPECT_FALSE(quiet.Declared[0].HasData) << "written only when the dataset asks for it";

  // Read while streaming in: the streamed Active opens from the content; without it the content
  // goes unread.
  for (const bool active : {true, false}) {
    SCOPED_TRACE(active);
    TStoredDataSet dst(u"Read");
    TRecordingFiler reader;
    reader.Stored = writer.Written;
    dst.DS.BeginReading();
    dst.DS.DefineProperties(reader);
    dst.DS.SetActive(active);
    dst.DS.EndReading();
    dst.DS.Loaded();
    EXPECT_EQ(dst.DS.GetActive(), active);
    if (active) {
      EXPECT_EQ(dst.Rows(), u"1,2");
    } else {
      EXPECT_EQ(CodeOf([&] { dst.DS.Open(); }), 206) << "the content went with Loaded";
    }
  }
}

}  // namespace
}  // namespace Quonix::Testing
