// Tables opened by name with their settings, reused for another table, exclusive opens, the
// engine's maintenance seen through SQL afterwards, indexes; binary values through the stream;
// the data dictionary's properties.
#include <fstream>
#include <iterator>

#include "RtlDateTime.h"
#include "RtlStream.h"
#include "uQXPhysADS_fixture.h"

namespace QuonixTest {
namespace {

// Gives each test a fresh session and connection, with S declared first because Conn is made from
// it and has to go before it.
class ADSTableTest : public ::testing::TestWithParam<TADSBuild> {
 protected:
  ADSTableTest() : S(GetParam()), Conn(S.Connect()) {}
  ~ADSTableTest() override { Conn.reset(); }

  // The rows of ATable through SQL.
  int Count(const char16_t* ATable) {
    TADSStatement stmt(Conn.get(), nullptr);
    // The first piece is made a String because two char16_t pointers cannot be added.
    stmt.ExecuteDirect(String(u"SELECT COUNT(*) AS N FROM ") + ATable);
    std::unique_ptr<TADSCursor> cursor = stmt.GetCursor();
    cursor->AddColumns();
    // Starting from -1 keeps a value that was not read from passing for an empty table's 0.
    SIGNED32 n = -1;
    UNSIGNED32 size = sizeof n;
    cursor->GetColumns().Items(0)->GetData(&n, size);
    return n;
  }

  TADSSession S;
  std::unique_ptr<TADSConnection> Conn;
};

INSTANTIATE_TEST_SUITE_P(Builds, ADSTableTest, ::testing::ValuesIn(CADSBuilds),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_P(ADSTableTest, ATableOpensByNameWithItsSettingsAndIsReusedForAnother) {
  TADSSession::Exec(*Conn, u"CREATE TABLE FIRST (ID INTEGER, NAME VARCHAR(10))");
  TADSSession::Exec(*Conn, u"CREATE TABLE SECOND (ID INTEGER)");
  TADSTable table(Conn.get(), nullptr);
  // The settings are made before Open, which hands them to the engine all at once as arguments of
  // one call.
  table.SetTableName("FIRST");
  table.SetTableType(TADSTableType::ttADT);
  table.SetLockType(TADSLockType::ltCompatible);
  table.SetCharType(2);
  table.SetCheckRights(1);
  table.Open();
  EXPECT_EQ(table.GetFieldCount(), 2);
  EXPECT_EQ(table.GetTableType(), TADSTableType::ttADT);
  EXPECT_EQ(table.GetLockType(), TADSLockType::ltCompatible);
  table.Close();
  // Just the name changes here. The table, character and lock types and the rights stay set on the
  // object and must go out again with the second open.
  table.SetTableName("SECOND");
  table.Open();
  EXPECT_EQ(table.GetFieldCount(), 1);
  const std::string h = std::to_string(Conn->GetHandle());
  // After the connection and the name come an empty alias, table type 3, character type 2, lock
  // type 0, check-rights 1 and options 0.
  EXPECT_EQ(S.Control.Calls("AdsOpenTable"),
            (std::vector<std::string>{"AdsOpenTable(" + h + ", FIRST, , 3, 2, 0, 1, 0)",
                                      "AdsOpenTable(" + h + ", SECOND, , 3, 2, 0, 1, 0)"}));
}

TEST_P(ADSTableTest, AnExclusiveOpenRefusesASecondConnection) {
  TADSSession::Exec(*Conn, u"CREATE TABLE LOCKED (ID INTEGER)");
  TADSTable mine(Conn.get(), nullptr);
  mine.SetTableName("LOCKED");
  // Option 1 asks for the table exclusively, so the second connection below is refused.
  mine.SetOptions(1);
  mine.Open();
  auto other = S.Connect();
  TADSTable theirs(other.get(), nullptr);
  theirs.SetTableName("LOCKED");
  EXPECT_EQ(ADSKind([&] { theirs.Open(); }), TQXCommandExceptionKind::ekRecordLocked);
  // A refused open leaves no handle behind, so the same object can be opened again once the first
  // table is closed.
  EXPECT_EQ(theirs.GetHandle(), 0u);
  mine.Close();
  // No check is needed here: an exception would fail the test.
  theirs.Open();
}

TEST_P(ADSTableTest, MaintenanceIsSeenThroughSqlAfterwards) {
  TADSTable table(Conn.get(), nullptr);
  table.SetTableName("ITEMS");
  // The definition lists the fields as name, type and length, parted by semicolons. The new table
  // is open afterwards, so rows can be appended without an Open.
  table.CreateTable("ID,Integer;NAME,Char,10", 0);
  table.AddColumns();
  for (SIGNED32 id = 1; id <= 3; ++id) {
    // Append starts a new record, the two SetData calls fill it and Post writes it, so the three
    // steps must keep this order.
    table.Append();
    table.GetColumns().Items(0)->SetData(&id, sizeof id);
    table.GetColumns().Items(1)->SetAsString("n" + std::to_string(id));
    table.Post();
  }
  table.CreateIndex("ITEMS.idx", "BYNAME", "NAME", "", "", 0);
  table.Close();
  EXPECT_EQ(Count(u"ITEMS"), 3);

  // The table is opened again exclusively for the calls below, which rewrite it as a whole.
  table.SetOptions(1);
  table.Open();
  table.Top();
  // Delete just marks the record, and the cursor still stands on it. RecallAll takes the mark
  // away, so the first Pack finds nothing to remove and three rows remain.
  table.Delete();
  EXPECT_TRUE(table.IsDeleted());
  table.RecallAll();
  table.Pack();
  EXPECT_EQ(Count(u"ITEMS"), 3);
  table.Top();
  // This time the mark is still there when Pack runs, so the row goes and two are left.
  table.Delete();
  table.Pack();
  EXPECT_EQ(Count(u"ITEMS"), 2);
  table.Reindex();
  table.Zap();
  EXPECT_EQ(Count(u"ITEMS"), 0);
  // The index the engine made is the database's.
  TADSStatement stmt(Conn.get(), nullptr);
  // The engine's index is found in SQLite's own catalogue, under a name joined from ITEMS and the
  // tag BYNAME. It must still be there after Pack, Reindex and Zap.
  stmt.ExecuteDirect(u"SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'ITEMS_BYNAME'");
  std::unique_ptr<TADSCursor> cursor = stmt.GetCursor();
  EXPECT_EQ(cursor->GetRecordCount(), 1u);
}

TEST_P(ADSTableTest, RecordLocksCopiesEncryptionAndTheLastUpdate) {
  TADSSession::Exec(*Conn, u"CREATE TABLE SVC (ID INTEGER)");
  TADSSession::Exec(*Conn, u"INSERT INTO SVC VALUES (1), (2)");
  // Tracing is on before the encryption password is passed, or the search for it in the events
  // would prove nothing.
  Conn->SetTracing(true);
  TADSTable mine(Conn.get(), nullptr);
  mine.SetTableName("SVC");
  mine.Open();
  auto other = S.Connect();
  TADSTable theirs(other.get(), nullptr);
  theirs.SetTableName("SVC");
  theirs.Open();
  // The lock covers one record: the other connection is refused record 2 but gets record 1, and
  // then 2 as well once it is released.
  mine.Lock(2);
  EXPECT_EQ(ADSKind([&] { theirs.Lock(2); }), TQXCommandExceptionKind::ekRecordLocked);
  theirs.Lock(1);
  mine.UnLock(2);
  theirs.Lock(2);

  mine.CopyTable(AnsiString(S.Path()) + "/SVCCOPY.adt", 0);
  EXPECT_EQ(Count(u"SVCCOPY"), 2);
  // The password is given first, and Encrypt and Decrypt then work without naming it.
  mine.EnableEncryption("enc-secret");
  mine.Encrypt();
  // Asks the engine's side about the database file, so the answer does not depend on the driver.
  const auto encrypted = S.Control.Get<int (*)(const char*, const char*)>("qxads_table_encrypted");
  const std::string file = S.Path() + "/qxads_free.sqlite";
  EXPECT_EQ(encrypted(file.c_str(), "SVC"), 1);
  mine.Decrypt();
  EXPECT_EQ(encrypted(file.c_str(), "SVC"), 0);
  for (const auto& event : S.Monitor->Events())
    for (const std::string& item : event.Items) EXPECT_EQ(item.find("enc-secret"), std::string::npos) << item;
  // The file's date: today (or yesterday, when the test ran over midnight).
  const double updated = static_cast<double>(mine.GetLastUpdate()), today = static_cast<double>(Date());
  EXPECT_TRUE(updated == today || updated == today - 1) << updated << " " << today;
}

TEST_P(ADSTableTest, BinaryValuesMoveThroughTheStreamInPieces) {
  TADSSession::Exec(*Conn, u"CREATE TABLE BL (ID INTEGER, B BINARY)");
  // The row is there with a null, so the table has a record into which the stream can write.
  TADSSession::Exec(*Conn, u"INSERT INTO BL VALUES (1, NULL)");
  std::string data(10000, '\0');
  // The values run through all 256 bytes in each block of 256, and i / 256 shifts every block by
  // one: byte 0 is 0 and byte 256 is 1. Blocks that were lost or swapped would therefore show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 256);
  TADSTable table(Conn.get(), nullptr);
  table.SetTableName("BL");
  table.Open();
  table.AddColumns();
  table.Top();
  TADSVariable* blob = table.GetColumns().VarByName("B");
  {
    std::unique_ptr<TADSBLOBStream> stream = blob->CreateBlobStream();
    TMemoryStream source;
    source.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    // Writing leaves the source at its end. Without going back to 0 the loop would stop at once
    // and copy nothing.
    source.SetPosition(0);
    // Small pieces: the value is all of them.
    while (source.GetPosition() < source.GetSize())
      stream->CopyFrom(&source, std::min<int64_t>(7, source.GetSize() - source.GetPosition()));
    // The value came in 1428 pieces of 7 bytes and a last one of 4. A length of 10000 shows that
    // each was added after the one before.
    EXPECT_EQ(stream->Seek(int64_t{0}, TSeekOrigin::soEnd), 10000);
    EXPECT_EQ(stream->Seek(int64_t{-10}, TSeekOrigin::soEnd), 9990);
    EXPECT_EQ(stream->Seek(int64_t{5}, TSeekOrigin::soCurrent), 9995);
    EXPECT_EQ(stream->Seek(int64_t{100}, TSeekOrigin::soBeginning), 100);
    std::string piece(333, '\0');
    EXPECT_EQ(stream->Read(piece.data(), 333), 333);
    EXPECT_EQ(piece, data.substr(100, 333));
    stream->SetPosition(9990);
    // Ten bytes are left from 9990 on, so a read of 333 gives 10 and the next gives 0, without an
    // exception.
    EXPECT_EQ(stream->Read(piece.data(), 333), 10);
    EXPECT_EQ(stream->Read(piece.data(), 333), 0);
  }
  // The stream has gone with its block before the record is posted. The value is then read back by
  // SQL, apart from the table object.
  table.Post();
  table.Close();

  TADSStatement stmt(Conn.get(), nullptr);
  stmt.ExecuteDirect(u"SELECT B FROM BL");
  std::unique_ptr<TADSCursor> cursor = stmt.GetCursor();
  cursor->AddColumns();
  std::string back(data.size(), '\0');
  // The buffer has exactly the value's length, with no spare byte for a terminator.
  UNSIGNED32 size = static_cast<UNSIGNED32>(back.size());
  ASSERT_TRUE(cursor->GetColumns().Items(0)->GetData(back.data(), size));
  EXPECT_EQ(size, data.size());
  EXPECT_EQ(back, data);
}

TEST_P(ADSTableTest, BinaryValuesComeFromFilesAndGoToFiles) {
  TADSSession::Exec(*Conn, u"CREATE TABLE BF (B BINARY)");
  TADSSession::Exec(*Conn, u"INSERT INTO BF VALUES (NULL)");
  const std::string in = S.Path() + "/in.bin", out = S.Path() + "/out.bin";
  // The length 11 is needed: without it the string would end at the zero byte, after "file". The
  // stream is a temporary, so the file is closed at the end of this statement, before it is
  // loaded.
  std::ofstream(in, std::ios::binary) << std::string("file\0bytes\xff", 11);
  TADSTable table(Conn.get(), nullptr);
  table.SetTableName("BF");
  table.Open();
  table.AddColumns();
  table.Top();
  std::unique_ptr<TADSBLOBStream> stream = table.GetColumns().Items(0)->CreateBlobStream();
  stream->LoadFromFile(Utf8ToString(in));
  stream->SaveToFile(Utf8ToString(out));
  std::ifstream file(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), std::string("file\0bytes\xff", 11));
  EXPECT_EQ(stream->Seek(int64_t{0}, TSeekOrigin::soEnd), 11);
}

TEST_P(ADSTableTest, TheDictionaryAnswersWhereThereIsOneAndNeverTracesItsTablePassword) {
  {
    // The fixture's own connection is to a plain folder, which has no dictionary.
    TADSDictionary folder(Conn.get());
    EXPECT_FALSE(folder.GetHasDictionary());
  }
  const std::string dictionary = S.Path() + "/shop.add";
  auto conn = S.Connect(true, dictionary);
  TADSDictionary dd(conn.get());
  ASSERT_TRUE(dd.GetHasDictionary());
  EXPECT_EQ(dd.GetComment(), "");
  dd.SetComment(Utf8Encode(u"caf\u00e9"));
  dd.SetLoginRequired(1);
  // The value uses all four bytes, so one cut to 16 bits would not come back equal.
  dd.SetDataEncryptType(0x12345678);
  dd.SetEncryptTablePassword("t4ble-secret");
  EXPECT_EQ(dd.GetComment(), Utf8Encode(u"caf\u00e9"));
  EXPECT_EQ(dd.GetLoginRequired(), 1);
  EXPECT_EQ(dd.GetDataEncryptType(), 0x12345678u);
  EXPECT_EQ(dd.GetEncryptTablePassword(), "t4ble-secret");
  int traced = 0;
  for (const auto& event : S.Monitor->Events()) {
    for (const std::string& item : event.Items) EXPECT_EQ(item.find("t4ble-secret"), std::string::npos) << item;
    // rfind with position 0 tests whether the message begins with AdsDD. Property 105 is the table
    // password, whose value must be shown as three stars.
    if (event.Msg.rfind("AdsDD", 0) == 0 && event.Item("usPropertyID") == "105") {
      EXPECT_EQ(event.Item("pvProperty"), "***");
      ++traced;
    }
  }
  // One call sets the password and one reads it. The count keeps the test from passing when
  // neither was traced.
  EXPECT_EQ(traced, 2);
}

}  // namespace
}  // namespace QuonixTest
