/*
 * These tests check the binary and XML storages byte for byte and by reading back what was
 * written. Hand-built streams and documents pin the exact layouts, while a small tree of storable
 * classes goes through SaveToStorage and LoadFromStorage to exercise defaults, nested objects and
 * deferred actions. MemStorage and XmlStorage each tie a storage to a memory stream: open for
 * writing, write, call Finish for the contents, then open for reading. Failures are compared by
 * the number that ErrorCode returns, 0 meaning that nothing was raised. The StorageFiles tests go
 * through real files in a temporary directory to check replacement, backups, permissions and
 * interrupted saves.
 */
#include "uQXStanStorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXStanError.h"
#include "uQXStanErrorCode_fixture.h"
#include "uQXStanOption.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanUtil.h"
#include "RtlDateTime.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using Bytes = std::vector<uint8_t>;

// Byte builders for hand-made streams.
void U16(Bytes& b, unsigned v) {
  // Low byte first, so 0x0102 is stored as 02 01. Bits above the 16th are dropped without notice,
  // so a caller must keep v below 65536.
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
// Four bytes, lowest first: 25 becomes 19 00 00 00. Written by shifting, so the expected bytes do
// not depend on the byte order of the machine.
void U32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
// Each character becomes one UTF-16 unit, low byte first, with neither a length nor a terminator;
// callers write the length themselves, in bytes, so "abc" needs a length of 6. The text must be
// plain ASCII, because a multibyte UTF-8 character would turn into several units.
void Wide(Bytes& b, const char* ascii) {
  for (const char* p = ascii; *p; ++p) U16(b, static_cast<uint8_t>(*p));
}
// Header, body and dictionary as the writer lays them out.
Bytes Stream(unsigned version, const Bytes& body, const std::vector<const char*>& names) {
  // The header is 12 bytes: the four letters, the version, two zero bytes and the offset of the
  // dictionary from the start of the stream. A body of 13 bytes therefore puts the dictionary at
  // offset 25. Damaged streams are made by patching the result at offsets counted from this
  // layout.
  Bytes b = {'Q', 'X', 'B', 'S'};
  U16(b, version);
  U16(b, 0);
  U32(b, static_cast<uint32_t>(12 + body.size()));
  b.insert(b.end(), body.begin(), body.end());
  // The dictionary has no entry count: the names simply run to the end of the stream. A name's
  // index is its place in this list, from 0, and each is preceded by its length in bytes, so
  // "Root" is announced as 8.
  for (const char* n : names) {
    U16(b, static_cast<unsigned>(std::strlen(n) * 2));
    Wide(b, n);
  }
  return b;
}

// Copies the whole stream, whatever its current position, so the result stays valid after the
// stream is cleared or reused.
Bytes Contents(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.GetMemory());
  return Bytes(p, p + s.GetSize());
}

// A binary storage writing into or reading from memory.
struct MemStorage {
  // Declared before Storage and so destroyed after it: the storage was given this stream's address
  // and may still be open when a test leaves early.
  TMemoryStream Stream;
  TQXBinStorage Storage;
  explicit MemStorage(TQXBottomResourceOptions* opts = nullptr) : Storage(opts) {}
  void OpenWrite() { Storage.Open(String(), &Stream, TQXStorageMode::smWrite); }
  // Closes before copying, because the dictionary stands after the body and is complete only once
  // the last name has been used.
  Bytes Finish() {
    Storage.Close();
    return Contents(Stream);
  }
  // Replaces the former contents, so one object can read several streams in turn. The rewind is
  // needed because writing leaves the position at the end, where the storage would find no header.
  void OpenRead(const Bytes& b) {
    Stream.Clear();
    Stream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    Stream.SetPosition(0);
    Storage.Open(String(), &Stream, TQXStorageMode::smRead);
  }
};

// ---------------------------------------------------------------------------------------------
// A small tree of storable classes: a table holding columns and relations that refer to
// columns by name (resolved once the whole tree is loaded).

class TQXTestColumn : public TQXStorableObject {
  QX_STORABLE_CLASS(TQXTestColumn, TQXStorableObject)
 public:
  String Name;
  TQXDataType DataType = TQXDataType::dtInt32;
  int32_t Size = 0;
  bool ReadOnly = false;
  // A value equal to the default passed here is left out of the output. The default must therefore
  // be the same as in InternalLoadFromStorage, or an omitted value would come back changed.
  void InternalSaveToStorage(TQXStorage* s) override {
    s->WriteString(u"Name", Name, String());
    s->WriteEnum(u"DataType", DataType, TQXDataType::dtInt32);
    s->WriteInteger(u"Size", Size, 0);
    s->WriteBoolean(u"ReadOnly", ReadOnly, false);
  }
  void InternalLoadFromStorage(TQXStorage* s) override {
    Name = s->ReadString(u"Name", String());
    DataType = s->ReadEnum(u"DataType", TQXDataType::dtInt32);
    Size = s->ReadInteger(u"Size", 0);
    ReadOnly = s->ReadBoolean(u"ReadOnly", false);
  }
};

// The relation points to its table and the table owns its relations, so the name is declared first
// and the relation's load method is defined after the table, where FindColumn is known.
class TQXTestTable;

class TQXTestRelation : public TQXStorableObject {
  QX_STORABLE_CLASS(TQXTestRelation, TQXStorableObject)
 public:
  String ColumnName;
  // Not owned: it points to an object held by Owner->Columns. It is null until the deferred action
  // has run, and stays null when the name matches no column or is empty.
  TQXTestColumn* Column = nullptr;
  // Must be set before LoadFromStorage is called, since the deferred action goes through it to
  // find the column and the log.
  TQXTestTable* Owner = nullptr;
  void InternalSaveToStorage(TQXStorage* s) override { s->WriteString(u"Column", ColumnName, String()); }
  void InternalLoadFromStorage(TQXStorage* s) override;
};

class TQXTestTable : public TQXStorableObject {
  QX_STORABLE_CLASS(TQXTestTable, TQXStorableObject)
 public:
  String Name;
  double Ratio = 1.0;
  int64_t Big = 0;
  uint32_t Flags = 0;
  AnsiString Tag;
  TDateTime Created = TDateTime(0);
  // Held by pointer so that a column keeps its address while the vector grows; the relations keep
  // plain pointers to these objects.
  std::vector<std::unique_ptr<TQXTestColumn>> Columns;
  std::vector<std::unique_ptr<TQXTestRelation>> Relations;
  // Optional record of the order in which loading happens, owned by the test. Nothing is logged
  // while it is null, as when LoadObject creates the table itself.
  std::vector<String>* Log = nullptr;

  // Columns are written before relations because loading depends on that order: it takes the
  // leading run of TestColumn objects as columns and the rest as relations.
  void InternalSaveToStorage(TQXStorage* s) override {
    s->WriteString(u"Name", Name, String());
    s->WriteFloat(u"Ratio", Ratio, 1.0);
    s->WriteInt64(u"Big", Big, 0);
    s->WriteLongWord(u"Flags", Flags, 0);
    s->WriteAnsiString(u"Tag", Tag, AnsiString());
    s->WriteDate(u"Created", Created, TDateTime(0));
    for (auto& c : Columns) c->SaveToStorage(s);
    for (auto& r : Relations) r->SaveToStorage(s);
  }
  void InternalLoadFromStorage(TQXStorage* s) override {
    Name = s->ReadString(u"Name", String());
    Ratio = s->ReadFloat(u"Ratio", 1.0);
    Big = s->ReadInt64(u"Big", 0);
    Flags = s->ReadLongWord(u"Flags", 0);
    Tag = s->ReadAnsiString(u"Tag", AnsiString());
    Created = s->ReadDate(u"Created", TDateTime(0));
    // Looks at the next object's name without entering it; LoadFromStorage then reads the object
    // itself. The loop ends at the first child with another name or at the end of the table.
    while (s->TestObject(u"TestColumn")) {
      Columns.push_back(std::make_unique<TQXTestColumn>());
      Columns.back()->LoadFromStorage(s);
      if (Log) Log->push_back(u"column " + Columns.back()->Name);
    }
    // Whatever children remain are taken as relations until the table ends. A new kind of child
    // would have to be tested for before this loop, as the columns are.
    while (!s->IsObjectEnd(u"TestTable")) {
      Relations.push_back(std::make_unique<TQXTestRelation>());
      // Set ahead of the load, which queues the action that uses it.
      Relations.back()->Owner = this;
      Relations.back()->LoadFromStorage(s);
    }
  }
  // Compares with exact case and returns the first match, or null. The table keeps ownership of
  // the result.
  TQXTestColumn* FindColumn(const String& n) {
    for (auto& c : Columns)
      if (c->Name == n) return c.get();
    return nullptr;
  }
};

void TQXTestRelation::InternalLoadFromStorage(TQXStorage* s) {
  ColumnName = s->ReadString(u"Column", String());
  // The column is looked up only when the outermost load has finished, so a relation may name a
  // column wherever it stands in the tree. The lambda keeps this relation's address, which holds
  // because the table stores relations by pointer; the relation must live until that load ends.
  s->DeferAction(u"Column", ColumnName, [this](const String& prop, const String& value) {
    Column = Owner->FindColumn(value);
    if (Owner->Log) Owner->Log->push_back(u"resolve " + prop + u"=" + value);
  });
}

// Registered once per process: the registry only grows.
void RegisterTestClasses() {
  // Several tests call this function and may run in any order or alone. The initialiser of a
  // static local runs on the first call only.
  static bool done = [] {
    TQXStorageManager* m = QXStorageManager();
    // LoadObject finds a class by the element name, so it needs these registrations.
    // TQXTestRelation is not registered, because the table creates its relations itself.
    m->RegisterClass(TQXTestColumn::StaticClass());
    m->RegisterClass(TQXTestTable::StaticClass());
    // Lets a stream that names its element OldTable load as a TQXTestTable.
    m->RegisterClassAlias(u"OldTable", TQXTestTable::StaticClass());
    return true;
  }();
  (void)done;
}

// The values are picked to catch narrowing: Big does not fit 32 bits, Flags is above the largest
// signed 32-bit number, and Tag holds the five UTF-8 bytes of a word with an accent. Ratio is
// 0.25, which a double holds exactly, so it can be compared for equality. The first column gets
// just a name, which leaves its other properties at their defaults.
std::unique_ptr<TQXTestTable> SampleTable() {
  auto t = std::make_unique<TQXTestTable>();
  t->Name = u"Orders";
  t->Ratio = 0.25;
  t->Big = -5000000000LL;
  t->Flags = 0xFFFFFFF0u;
  t->Tag = "caf\xc3\xa9";
  t->Created = TDateTime(45000.5);
  for (const char16_t* n : {u"ID", u"Total"}) {
    t->Columns.push_back(std::make_unique<TQXTestColumn>());
    t->Columns.back()->Name = n;
  }
  t->Columns[1]->DataType = TQXDataType::dtBCD;
  t->Columns[1]->Size = 12;
  t->Columns[1]->ReadOnly = true;
  t->Relations.push_back(std::make_unique<TQXTestRelation>());
  t->Relations.back()->ColumnName = u"Total";
  return t;
}

// Checks a table loaded from SampleTable()'s tree, all but Created (the formats keep it to
// different precision): the values, the default that was not written, the relation resolved to
// its column and, in ALog, the action the nested loads queued: it ran once, after every child
// was read.
void ExpectSampleTable(const TQXTestTable& ABack, const std::vector<String>& ALog) {
  EXPECT_EQ(ABack.Name, u"Orders");
  EXPECT_EQ(ABack.Ratio, 0.25);
  EXPECT_EQ(ABack.Big, -5000000000LL);
  EXPECT_EQ(ABack.Flags, 0xFFFFFFF0u);
  EXPECT_EQ(ABack.Tag, "caf\xc3\xa9");
  // The sizes are asserted because the lines after them index into the vectors. A failed assertion
  // leaves this helper only, so the calling test goes on.
  ASSERT_EQ(ABack.Columns.size(), 2u);
  EXPECT_EQ(ABack.Columns[0]->DataType, TQXDataType::dtInt32);  // default, not written
  EXPECT_EQ(ABack.Columns[1]->DataType, TQXDataType::dtBCD);
  EXPECT_EQ(ABack.Columns[1]->Size, 12);
  EXPECT_TRUE(ABack.Columns[1]->ReadOnly);
  ASSERT_EQ(ABack.Relations.size(), 1u);
  // Compares addresses, not names: the relation must point to the very column object that was
  // loaded with the table.
  EXPECT_EQ(ABack.Relations[0]->Column, ABack.Columns[1].get());
  // The order is the point here: both columns are logged while loading, and the relation's action
  // comes after them, exactly once.
  EXPECT_EQ(ALog, (std::vector<String>{u"column ID", u"column Total", u"resolve Column=Total"}));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Golden bytes

TEST(BinStorage, GoldenBytes) {
  {  // An object with one string property.
    MemStorage m;
    m.OpenWrite();
    m.Storage.WriteObjectBegin(u"Table");
    m.Storage.WriteString(u"Name", u"T1", String());
    m.Storage.WriteObjectEnd(u"Table");
    // The offset 0x19 is 25: 12 bytes of header and 13 of body. The body is FF 00 for the start of
    // object 0, key 1, the length 4, the two characters of T1 and FE for the end. The dictionary
    // follows, with Table as 0 and Name as 1. Spelled out in full here so that the Stream helper
    // is itself checked against fixed bytes.
    const Bytes expected = {0x51, 0x58, 0x42, 0x53, 0x09, 0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00,
                            0xFF, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x54, 0x00, 0x31, 0x00, 0xFE,
                            0x0A, 0x00, 'T',  0,    'a',  0,    'b',  0,    'l',  0,    'e',  0,
                            0x08, 0x00, 'N',  0,    'a',  0,    'm',  0,    'e',  0};
    EXPECT_EQ(m.Finish(), expected);
  }
  {  // An empty root object.
    MemStorage m;
    m.OpenWrite();
    m.Storage.WriteObjectBegin(u"Root");
    m.Storage.WriteObjectEnd(u"Root");
    EXPECT_EQ(m.Finish(), Stream(9, {0xFF, 0x00, 0xFE}, {"Root"}));
  }
  {  // A tree of every payload kind; defaults skipped; enumerations by dictionary index; names
     // shared across letter case keep the first form.
    MemStorage m;
    m.OpenWrite();
    m.Storage.WriteObjectBegin(u"Root");
    m.Storage.WriteInteger(u"Count", 7, 0);
    // Equal to its default, so neither the value nor the name is stored: Skipped is missing from
    // the expected dictionary and Flag gets the next index, 2.
    m.Storage.WriteInteger(u"Skipped", 0, 0);
    m.Storage.WriteBoolean(u"Flag", true, false);
    m.Storage.WriteInt64(u"Big", 0x0102030405060708LL, 0);
    m.Storage.WriteFloat(u"F", 1.5, 0.0);
    m.Storage.WriteAnsiString(u"A", "xy", "");
    m.Storage.WriteEnum(u"Type", TQXDataType::dtInt16, TQXDataType::dtInt32);
    m.Storage.WriteObjectBegin(u"Child");
    // Differs from Count only in case, so it shares index 1 and adds no name. The key is shared,
    // not the type: it is an integer in Root and a string in Child.
    m.Storage.WriteString(u"COUNT", u"abc", String());
    m.Storage.WriteObjectEnd(u"Child");
    m.Storage.WriteObjectEnd(u"Root");
    Bytes body = {0xFF, 0x00};
    U16(body, 1), U32(body, 7);
    U16(body, 2), body.push_back(1);
    U16(body, 3), U32(body, 0x05060708), U32(body, 0x01020304);
    U16(body, 4);
    // The double 1.5 is 0x3FF8000000000000, written from its lowest byte.
    for (uint8_t byte : {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}) body.push_back(byte);
    U16(body, 5), U32(body, 2), body.push_back('x'), body.push_back('y');
    // An enumeration value is itself a dictionary name. Key 6 is Type and 7 is dtInt16, which is
    // entered right after its property and so before Child, at 8.
    U16(body, 6), U16(body, 7);
    body.push_back(0xFF), body.push_back(8);
    U16(body, 1), U32(body, 6), Wide(body, "abc");
    body.push_back(0xFE), body.push_back(0xFE);
    const Bytes got = m.Finish(), want = Stream(9, body, {"Root", "Count", "Flag", "Big", "F", "A", "Type", "dtInt16", "Child"});
    EXPECT_EQ(got, want);
  }
}

// Column values are keyed by their position, not by a dictionary index, so the only name in the
// stream is Row. A null leaves a gap in the keys, from 0 to 2, and reading position 1 then returns
// false.
TEST(BinStorage, ColumnValuesGolden) {
  MemStorage m;
  m.OpenWrite();
  m.Storage.WriteObjectBegin(u"Row");
  const int32_t i = 42;
  TBcd bcd;
  bcd.Precision = 5;
  bcd.SignSpecialPlaces = 2;
  bcd.Fraction[0] = 0x12, bcd.Fraction[1] = 0x34, bcd.Fraction[2] = 0x50;
  // The length argument counts bytes for most types but characters for the wide ones: xyz is
  // passed as 3 below and stored as 6 bytes.
  m.Storage.WriteValue(u"A", 0, TQXDataType::dtInt32, &i, 4);
  m.Storage.WriteValue(u"B", 1, TQXDataType::dtInt32, nullptr, 0);  // null: nothing at all
  m.Storage.WriteValue(u"C", 2, TQXDataType::dtBCD, &bcd, sizeof bcd);
  m.Storage.WriteValue(u"D", 3, TQXDataType::dtWideString, u"xyz", 3);
  m.Storage.WriteValue(u"E", 4, TQXDataType::dtRowRef, &i, 0);
  m.Storage.WriteObjectEnd(u"Row");
  Bytes body = {0xFF, 0x00};
  U16(body, 0), U32(body, 42);
  U16(body, 2);
  // The first 5 is the number of bytes that follow: precision, sign and places, and three bytes of
  // digits, since five digits at two a byte need three. The unused part of the record is not
  // stored.
  for (uint8_t byte : {5, 5, 2, 0x12, 0x34, 0x50}) body.push_back(byte);
  U16(body, 3), U32(body, 6), Wide(body, "xyz");
  // A row reference is stored as its key alone, with no length or payload; being present is all
  // that is read back.
  U16(body, 4);
  body.push_back(0xFE);
  const Bytes written = m.Finish();
  EXPECT_EQ(written, Stream(9, body, {"Row"}));

  m.OpenRead(written);
  m.Storage.ReadObjectBegin(u"Row");
  void* buff;
  uint32_t len;
  ASSERT_TRUE(m.Storage.ReadValue(u"A", 0, TQXDataType::dtInt32, buff, len));
  EXPECT_EQ(*static_cast<int32_t*>(buff), 42);
  EXPECT_FALSE(m.Storage.ReadValue(u"B", 1, TQXDataType::dtInt32, buff, len));
  ASSERT_TRUE(m.Storage.ReadValue(u"C", 2, TQXDataType::dtBCD, buff, len));
  // The length is that of the full record, 34 bytes, not of the six stored ones.
  EXPECT_EQ(len, 34u);
  TBcd back;
  std::memcpy(&back, buff, sizeof back);
  EXPECT_EQ(std::memcmp(&back, &bcd, sizeof bcd), 0);  // the rest zero-filled
  ASSERT_TRUE(m.Storage.ReadValue(u"D", 3, TQXDataType::dtWideString, buff, len));
  EXPECT_EQ(String(static_cast<char16_t*>(buff), len), u"xyz");
  ASSERT_TRUE(m.Storage.ReadValue(u"E", 4, TQXDataType::dtRowRef, buff, len));
  EXPECT_TRUE(m.Storage.IsObjectEnd(u"Row"));
  m.Storage.ReadObjectEnd(u"Row");
}

// ---------------------------------------------------------------------------------------------
// Older stream versions

TEST(BinStorage, ReadsVersion3And4) {
  // Version 3: enumerations as names without their prefix, columns keyed by name, full BCD.
  Bytes body = {0xFF, 0x00};
  // Key 1 is the dictionary index of DataType. The length is 10 because Int16 is five characters
  // of two bytes each.
  U16(body, 1), U32(body, 10), Wide(body, "Int16");
  U16(body, 2);
  TBcd bcd;
  bcd.Precision = 3;
  bcd.Fraction[0] = 0x99;
  // Version 3 stores the record as it lies in memory, all 34 bytes, so the expected bytes are
  // taken straight from the object.
  const auto* raw = reinterpret_cast<const uint8_t*>(&bcd);
  body.insert(body.end(), raw, raw + sizeof bcd);
  body.push_back(0xFE);
  {
    MemStorage m;
    m.OpenRead(Stream(3, body, {"Col", "DataType", "Amount"}));
    EXPECT_EQ(m.Storage.GetStreamVersion(), 3);
    m.Storage.ReadObjectBegin(u"Col");
    EXPECT_EQ(m.Storage.ReadEnum(u"DataType", TQXDataType::dtUnknown), TQXDataType::dtInt16);
    void* buff;
    uint32_t len;
    // The position 2 given here equals the dictionary index of Amount, which is the key in the
    // stream. A reader that went by position would wrongly accept it; the next call finds Amount
    // although it passes position 0.
    EXPECT_FALSE(m.Storage.ReadValue(u"Other", 2, TQXDataType::dtBCD, buff, len));  // by name, not position
    ASSERT_TRUE(m.Storage.ReadValue(u"Amount", 0, TQXDataType::dtBCD, buff, len));
    EXPECT_EQ(std::memcmp(buff, &bcd, sizeof bcd), 0);
    m.Storage.ReadObjectEnd(u"Col");
  }
  // Version 4: enumerations still as names, columns by position, compact BCD.
  body = {0xFF, 0x00};
  U16(body, 1), U32(body, 12), Wide(body, "Double");
  // Key 5 is the column's position, and Amount is not in the dictionary. The 4 announces two bytes
  // of precision and sign plus two of digits, as three digits round up to two bytes.
  U16(body, 5), body.push_back(4), body.push_back(3), body.push_back(0), body.push_back(0x99), body.push_back(0);
  body.push_back(0xFE);
  MemStorage m;
  m.OpenRead(Stream(4, body, {"Col", "DataType"}));
  m.Storage.ReadObjectBegin(u"Col");
  EXPECT_EQ(m.Storage.ReadEnum(u"DataType", TQXDataType::dtUnknown), TQXDataType::dtDouble);
  void* buff;
  uint32_t len;
  ASSERT_TRUE(m.Storage.ReadValue(u"Amount", 5, TQXDataType::dtFmtBCD, buff, len));
  EXPECT_EQ(std::memcmp(buff, &bcd, sizeof bcd), 0);
  m.Storage.ReadObjectEnd(u"Col");

  // The writer produces the same layouts when the options ask for an older version.
  TQXBottomResourceOptions opts;
  opts.RestoreDefaults();
  opts.SetStoreVersion(3);
  MemStorage w(&opts);
  w.OpenWrite();
  w.Storage.WriteObjectBegin(u"Col");
  w.Storage.WriteEnum(u"DataType", TQXDataType::dtInt16, TQXDataType::dtUnknown);
  w.Storage.WriteValue(u"Amount", 0, TQXDataType::dtBCD, &bcd, sizeof bcd);
  w.Storage.WriteObjectEnd(u"Col");
  Bytes v3 = {0xFF, 0x00};
  U16(v3, 1), U32(v3, 10), Wide(v3, "Int16");
  U16(v3, 2);
  v3.insert(v3.end(), raw, raw + sizeof bcd);
  v3.push_back(0xFE);
  EXPECT_EQ(w.Finish(), Stream(3, v3, {"Col", "DataType", "Amount"}));
}

// ---------------------------------------------------------------------------------------------
// Dictionary

TEST(BinStorage, DictionaryReservesMarkersAndOverflows) {
  MemStorage m;
  m.OpenWrite();
  m.Storage.WriteObjectBegin(u"Root");  // index 0
  // P1 to P253 take the indexes 1 to 253, the last ones before the two values used as object
  // markers. The next name is the first that has to step over them.
  for (int i = 1; i < 254; ++i) m.Storage.WriteInteger(u"P" + IntToStr(i), 1, 0);
  m.Storage.WriteInteger(u"Next", 1, 0);  // 254 and 255 are taken by the markers
  m.Storage.WriteObjectEnd(u"Root");
  const Bytes written = m.Finish();
  MemStorage r;
  r.OpenRead(written);
  r.Storage.ReadObjectBegin(u"Root");
  for (int i = 1; i < 254; ++i) ASSERT_EQ(r.Storage.ReadInteger(u"P" + IntToStr(i), 0), 1);
  EXPECT_EQ(r.Storage.ReadInteger(u"Next", 0), 1);
  EXPECT_TRUE(r.Storage.IsObjectEnd(u"Root"));
  // "Next" has the key 256: the dictionary names 254 and 255 "<end>" and "<begin>".
  const size_t nextKey = 12 + 2 + 253 * 6;
  // Low byte 0 and high byte 1 make 256. A key of 254 or 255 would begin with the byte FE or FF,
  // which the reader could not tell from an object's end or start.
  EXPECT_EQ(written[nextKey], 0x00);
  EXPECT_EQ(written[nextKey + 1], 0x01);
  Bytes tail;
  U16(tail, 10), Wide(tail, "<end>"), U16(tail, 14), Wide(tail, "<begin>"), U16(tail, 8), Wide(tail, "Next");
  // Compared with the end of the stream, because these three names are the last in the dictionary.
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), written.end() - static_cast<ptrdiff_t>(tail.size())));

  // An object name first used past index 253 cannot be stored in one byte.
  EXPECT_EQ(ErrorCode([&] {
              MemStorage big;
              big.OpenWrite();
              big.Storage.WriteObjectBegin(u"Root");
              // Root and P0 to P252 fill the indexes up to 253, P253 continues at 256 and P299
              // gets 302, so Late would need 303. A property key has two bytes and can hold that,
              // an object index cannot.
              for (int i = 0; i < 300; ++i) big.Storage.WriteInteger(u"P" + IntToStr(i), 1, 0);
              big.Storage.WriteObjectBegin(u"Late");
            }),
            714);
  // 65535 names at most.
  EXPECT_EQ(ErrorCode([&] {
              MemStorage big;
              big.OpenWrite();
              // The loop runs well past the limit, so it has to be ended by the error. No object
              // is opened, since only the count of names matters.
              for (int i = 0; i < 70000; ++i) big.Storage.WriteInteger(u"P" + IntToStr(i), 1, 0);
            }),
            714);
}

// ---------------------------------------------------------------------------------------------
// Damaged streams

TEST(BinStorage, RejectsDamagedStreams) {
  // The offsets patched below follow from this stream: the dictionary offset is at 8, the body
  // starts at 12, and the length of Name's value is at 16.
  const Bytes good = Stream(9, {0xFF, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x41, 0x00, 0xFE}, {"Root", "Name"});
  auto readAll = [](const Bytes& b) {
    return ErrorCode([&] {
      MemStorage m;
      m.OpenRead(b);
      m.Storage.ReadObjectBegin(u"Root");
      m.Storage.ReadString(u"Name", String());
      m.Storage.ReadObjectEnd(u"Root");
    });
  };
  // Shows first that the undamaged stream reads without error, so that the codes below come from
  // the damage and not from the reading steps.
  ASSERT_EQ(readAll(good), 0);
  struct Case {
    const char* What;
    Bytes Data;
    int Code;
  };
  Bytes badMagic = good;
  badMagic[0] = 'q';
  Bytes farDict = good;
  // Sets the dictionary offset to 240, while the whole stream is 43 bytes long.
  farDict[8] = 0xF0;
  Bytes oddEntry = Stream(9, {0xFF, 0x00, 0xFE}, {"Root"});
  // The body is three bytes, so the dictionary starts at 15 and this is the low byte of its first
  // length. Seven bytes cannot hold whole UTF-16 units.
  oddEntry[12 + 3] = 7;
  Bytes cutEntry = Stream(9, {0xFF, 0x00, 0xFE}, {"Root"});
  // Announces 40 bytes where the name has 8 and the stream then ends.
  cutEntry[12 + 3] = 40;
  Bytes longString = good;
  longString[16] = 0x10;  // 16 bytes announced, 1 left
  // The body uses key 7, but the dictionary has only the indexes 0 and 1.
  Bytes badIndex = Stream(9, {0xFF, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE}, {"Root", "Name"});
  Bytes badObject = Stream(9, {0xFF, 0x05, 0xFE}, {"Root"});
  Bytes noEnd = Stream(9, {0xFF, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x41, 0x00}, {"Root", "Name"});
  const Case cases[] = {
      {"short header", Bytes(good.begin(), good.begin() + 11), 710},
      {"wrong magic", badMagic, 710},
      {"dictionary offset past the end", farDict, 710},
      {"odd dictionary entry", oddEntry, 710},
      {"dictionary entry cut short", cutEntry, 710},
      {"string longer than the body", longString, 710},
      {"property index outside the dictionary", badIndex, 710},
      {"object index outside the dictionary", badObject, 710},
      {"missing object end", noEnd, 712},
  };
  for (const Case& c : cases) EXPECT_EQ(readAll(c.Data), c.Code) << c.What;

  // Column and enumeration payloads.
  auto readCol = [](const Bytes& body, const std::vector<const char*>& names, TQXDataType type) {
    return ErrorCode([&] {
      MemStorage m;
      m.OpenRead(Stream(9, body, names));
      m.Storage.ReadObjectBegin(u"Row");
      // dtUnknown selects the enumeration case here; any other type reads column 0 with that type.
      if (type == TQXDataType::dtUnknown) {
        m.Storage.ReadEnum(u"Kind", TQXDataType::dtInt32);
      } else {
        void* b;
        uint32_t l;
        m.Storage.ReadValue(u"C", 0, type, b, l);
      }
    });
  };
  // In turn: a BCD length of 35, one more than the record holds; a blob announcing 2147483647
  // bytes with none following; an odd byte count for a wide memo; two of an integer's four bytes;
  // an enumeration name that does not exist; and an enumeration index outside the dictionary.
  EXPECT_EQ(readCol({0xFF, 0, 0, 0, 35}, {"Row"}, TQXDataType::dtBCD), 710);
  EXPECT_EQ(readCol({0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, {"Row"}, TQXDataType::dtBlob), 710);
  EXPECT_EQ(readCol({0xFF, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3}, {"Row"}, TQXDataType::dtWideMemo), 710);
  EXPECT_EQ(readCol({0xFF, 0, 0, 0, 1, 2}, {"Row"}, TQXDataType::dtInt32), 710);
  EXPECT_EQ(readCol({0xFF, 0, 1, 0, 2, 0}, {"Row", "Kind", "dtNoSuchType"}, TQXDataType::dtUnknown), 710);
  EXPECT_EQ(readCol({0xFF, 0, 1, 0, 9, 0}, {"Row", "Kind"}, TQXDataType::dtUnknown), 710);
}

// ---------------------------------------------------------------------------------------------
// Storable objects

TEST(Storage, TreeRoundTripWithDefaultsAndDeferredActions) {
  RegisterTestClasses();
  auto table = SampleTable();
  MemStorage w;
  w.OpenWrite();
  table->SaveToStorage(&w.Storage);
  const Bytes written = w.Finish();

  std::vector<String> log;
  TQXTestTable back;
  back.Log = &log;
  MemStorage r;
  r.OpenRead(written);
  back.LoadFromStorage(&r.Storage);
  ExpectSampleTable(back, log);
  EXPECT_EQ(static_cast<double>(back.Created), 45000.5);

  // The element names are the class names without "TQX", found by LoadObject (also by alias).
  r.OpenRead(written);
  // The same bytes are read again without naming the class: LoadObject picks it from the element
  // name and the caller owns the result. Log is null in this table, so the load records nothing.
  std::unique_ptr<TObject> obj = r.Storage.LoadObject();
  ASSERT_TRUE(obj->Is<TQXTestTable>());
  EXPECT_EQ(static_cast<TQXTestTable*>(obj.get())->Columns.size(), 2u);

  MemStorage alias;
  alias.OpenRead(Stream(9, {0xFF, 0x00, 0x01, 0x00, 0x02, 0, 0, 0, 'Z', 0, 0xFE}, {"OldTable", "Name"}));
  obj = alias.Storage.LoadObject();
  ASSERT_TRUE(obj->Is<TQXTestTable>());
  EXPECT_EQ(static_cast<TQXTestTable*>(obj.get())->Name, u"Z");

  MemStorage unknown;
  unknown.OpenRead(Stream(9, {0xFF, 0x00, 0xFE}, {"NoSuchClass"}));
  // A well-formed stream whose element matches no registered class gives 715, not the code for
  // damaged data.
  EXPECT_EQ(ErrorCode([&] { unknown.Storage.LoadObject(); }), 715);
}

TEST(Storage, DeferAction) {
  MemStorage r;
  r.OpenRead(Stream(9, {0xFF, 0x00, 0xFE}, {"TestTable"}));
  int calls = 0;
  auto count = [&](const String&, const String&) { ++calls; };
  r.Storage.DeferAction(u"", u"v", count);      // ignored
  r.Storage.DeferAction(u"p", u"", count);      // ignored
  r.Storage.DeferAction(u"p", u"v", nullptr);  // ignored
  // This one has a name, a value and an action, so it would be kept, but it was queued outside a
  // load. If it survived the start of the load, calls would end at 1.
  r.Storage.DeferAction(u"p", u"v", count);     // discarded by the outermost load's start
  TQXTestTable t;
  t.LoadFromStorage(&r.Storage);
  EXPECT_EQ(calls, 0);
}

TEST(Storage, ExceptionsRoundTrip) {
  EQXDBEngineException e(501, u"failed");
  TQXDBError* item = e.AppendError(2, 1062, u"duplicate", u"T.PK", TQXCommandExceptionKind::ekUKViolated, 7, -1);
  // Appended with its defaults, so the loop below can check that an unset command text offset
  // comes back as -1 and not as 0.
  e.AppendError();
  EQXException plain(12, u"plain");
  // The same tree is written in the current layout and in an older one. The reading storage gets
  // no options: it takes the version from the stream.
  for (int version : {9, 7}) {
    TQXBottomResourceOptions opts;
    opts.RestoreDefaults();
    opts.SetStoreVersion(version);
    MemStorage w(&opts);
    w.OpenWrite();
    // Two objects are saved, so they are wrapped in one root and loaded one after the other in the
    // order they were written.
    w.Storage.WriteObjectBegin(u"Errors");
    w.Storage.SaveObject(&e);
    w.Storage.SaveObject(&plain);
    w.Storage.WriteObjectEnd(u"Errors");
    MemStorage r;
    r.OpenRead(w.Finish());
    r.Storage.ReadObjectBegin(u"Errors");
    EXPECT_TRUE(r.Storage.TestObject(u"DBEngineException"));
    std::unique_ptr<TObject> obj = r.Storage.LoadObject();
    auto* back = dynamic_cast<EQXDBEngineException*>(obj.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetQXCode(), 501);
    EXPECT_EQ(back->GetMessage(), u"failed");
    ASSERT_EQ(back->GetErrorCount(), 2);
    TQXDBError* b0 = back->GetErrors(0);
    EXPECT_EQ(b0->GetErrorCode(), item->GetErrorCode());
    EXPECT_EQ(b0->GetLevel(), 2);
    EXPECT_EQ(b0->GetMessage(), u"duplicate");
    EXPECT_EQ(b0->GetObjName(), u"T.PK");
    EXPECT_EQ(b0->GetKind(), TQXCommandExceptionKind::ekUKViolated);
    EXPECT_EQ(b0->GetCommandTextOffset(), 7);
    EXPECT_EQ(b0->GetRowIndex(), -1);
    EXPECT_EQ(back->GetErrors(1)->GetCommandTextOffset(), -1);
    obj = r.Storage.LoadObject();
    // Compares the exact class, since a derived exception would pass an Is check as well.
    ASSERT_EQ(obj->ClassType(), EQXException::StaticClass());
    EXPECT_EQ(static_cast<EQXException*>(obj.get())->GetMessage(), u"plain");
    r.Storage.ReadObjectEnd(u"Errors");
  }
}

// ---------------------------------------------------------------------------------------------
// Choice of storage, files and backups

TEST(Storage, ChoiceOfStorage) {
  // The extension decides, without regard to case or folder, and a name without extension also
  // gets the binary storage.
  for (const char16_t* name : {u"data.qxb", u"data.BIN", u"x/data.dat", u"data"}) {
    auto s = QXStorageManager()->GetStorage(name, TQXStorageFormat::sfAuto, nullptr);
    EXPECT_EQ(s->ClassType(), TQXBinStorage::StaticClass()) << Utf8Encode(name);
  }
  // An explicit format wins over the extension.
  EXPECT_EQ(QXStorageManager()->GetStorage(u"data.txt", TQXStorageFormat::sfBinary, nullptr)->ClassType(),
            TQXBinStorage::StaticClass());
  // A manager created directly starts with no storage classes, unlike the shared one, so there is
  // nothing to choose from.
  TQXStorageManager empty;
  EXPECT_EQ(ErrorCode([&] { empty.GetStorage(u"data.qxb", TQXStorageFormat::sfAuto, nullptr); }), 716);
  TQXBinStorage s;
  // Without a stream there has to be a file name; giving neither is a programming error and raises
  // an assertion, not a storage code.
  EXPECT_THROW(s.Open(String(), nullptr, TQXStorageMode::smRead), EAssertionFailed);
}

// Gives each test an empty directory and default options. Opts is handed to the storages by
// address, so a test changes their behaviour by setting it between saves.
class StorageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart. The directory is removed
    // before it is created, because a run that crashed under the same id may have left files
    // there.
    Dir = std::filesystem::temp_directory_path() / ("qxstorage_" + std::to_string(::getpid()));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    Opts.RestoreDefaults();
    RegisterTestClasses();
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  String Path(const char* n) const { return Utf8ToString((Dir / n).string()); }
  // Counts the directory's entries of whatever name, so a leftover work file or backup shows up
  // even when a test does not know what it is called.
  size_t FileCount(const std::filesystem::path& d) const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(d), {}));
  }
  // With fail set, the exception comes after the table's properties have been written but before
  // Close. The storage is then destroyed during unwinding, still open, which is the situation the
  // interrupted save tests need.
  void Save(const String& file, const String& name, bool fail = false) {
    struct Failing : TQXTestTable {
      void InternalSaveToStorage(TQXStorage* s) override {
        TQXTestTable::InternalSaveToStorage(s);
        throw EAbort(u"interrupted");
      }
    };
    std::unique_ptr<TQXTestTable> t(fail ? new Failing : new TQXTestTable);
    t->Name = name;
    auto storage = QXStorageManager()->GetStorage(file, TQXStorageFormat::sfAuto, &Opts);
    storage->Open(file, nullptr, TQXStorageMode::smWrite);
    t->SaveToStorage(storage.get());
    storage->Close();
  }
  String Load(const String& file) {
    auto storage = QXStorageManager()->GetStorage(file, TQXStorageFormat::sfAuto, &Opts);
    storage->Open(file, nullptr, TQXStorageMode::smRead);
    TQXTestTable t;
    t.LoadFromStorage(storage.get());
    return t.Name;
  }
  std::filesystem::path Dir;
  TQXBottomResourceOptions Opts;
};

TEST_F(StorageFiles, SaveReplacesAndKeepsBackup) {
  const String file = Path("a.qxb");
  Save(file, u"first");
  // The first save has nothing to back up, and backups are off by default, so the second save also
  // leaves a single file.
  EXPECT_EQ(FileCount(Dir), 1u);  // no backup of a file that did not exist
  Save(file, u"second");
  EXPECT_EQ(Load(file), u"second");
  EXPECT_EQ(FileCount(Dir), 1u);

  Opts.SetBackup(true);
  Save(file, u"third");
  EXPECT_EQ(Load(file), u"third");
  // The backup takes the file's name with the extension BAK and holds the content from just before
  // the last save, second and not first.
  EXPECT_EQ(Load(Path("a.BAK")), u"second");
  EXPECT_EQ(FileCount(Dir), 2u);
}

TEST_F(StorageFiles, NewFilesAreTheOwnersOnlyAndSavedFilesKeepTheirMode) {
  const String file = Path("m.qxb");
  Save(file, u"first");
  EXPECT_EQ(std::filesystem::status(Dir / "m.qxb").permissions(), std::filesystem::perms(0600));
  // A mode that differs from the 0600 given to new files. A save that put a new file in place
  // without taking over the old mode would be caught by the check below.
  std::filesystem::permissions(Dir / "m.qxb", std::filesystem::perms(0640));
  Save(file, u"second");
  EXPECT_EQ(std::filesystem::status(Dir / "m.qxb").permissions(), std::filesystem::perms(0640));
}

// What the binary format cannot hold is refused with its error, and no file is written that
// would read back wrong: a name needs at most 65535 bytes, a length 32 bits.
TEST_F(StorageFiles, BinaryLimitsAreRefusedWithoutWritingAFile) {
  const String file = Path("limits.qxb");
  auto writeOne = [&](const std::function<void(TQXStorage&)>& write) {
    return ErrorCode([&] {
      auto storage = QXStorageManager()->GetStorage(file, TQXStorageFormat::sfAuto, &Opts);
      storage->Open(file, nullptr, TQXStorageMode::smWrite);
      storage->WriteObjectBegin(u"Root");
      // Closing after the error is the hard case: Close normally finishes the file, yet here it
      // must not leave one. The exception is passed on so that ErrorCode sees it.
      try {
        write(*storage);
      } catch (...) {
        storage->Close();  // as a caller that frees the storage after the error would
        throw;
      }
      storage->WriteObjectEnd(u"Root");
      storage->Close();
    });
  };
  // 32767 characters make 65534 bytes, the longest whole number of characters that a 16-bit byte
  // length can express. One more makes 65536.
  const String longest(32767, u'n');
  ASSERT_EQ(writeOne([&](TQXStorage& s) { s.WriteInteger(longest, 1, 0); }), 0);
  {
    auto storage = QXStorageManager()->GetStorage(file, TQXStorageFormat::sfAuto, &Opts);
    storage->Open(file, nullptr, TQXStorageMode::smRead);
    storage->ReadObjectBegin(u"Root");
    EXPECT_EQ(storage->ReadInteger(longest, 0), 1);
  }
  // Removes the file of the accepted case, or the checks below that no file exists would fail.
  std::filesystem::remove(Dir / "limits.qxb");
  const char16_t wide[2] = {u'a', u'b'};
  const struct {
    const char* What;
    std::function<void(TQXStorage&)> Write;
    int Code;
  } cases[] = {
      {"property name", [&](TQXStorage& s) { s.WriteInteger(longest + u"n", 1, 0); }, 714},
      {"object name", [&](TQXStorage& s) { s.WriteObjectBegin(longest + u"n"); }, 714},
      {"wide column value", [&](TQXStorage& s) { s.WriteValue(u"C", 0, TQXDataType::dtWideMemo, wide, 0x80000000u); }, 710},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(writeOne(c.Write), c.Code) << c.What;
    EXPECT_FALSE(std::filesystem::exists(Dir / "limits.qxb")) << c.What;
    EXPECT_EQ(FileCount(Dir), 0u) << c.What;
  }
}

TEST_F(StorageFiles, InterruptedSaveKeepsTheOldFile) {
  const String file = Path("b.qxb");
  Save(file, u"old");
  // Run with backups off and on: the old file must not have been moved to a backup before the new
  // one is complete, or it would be gone from its place after the failure.
  for (bool backup : {false, true}) {
    Opts.SetBackup(backup);
    EXPECT_THROW(Save(file, u"new", true), EAbort);
    EXPECT_EQ(Load(file), u"old");
    EXPECT_EQ(FileCount(Dir), 1u) << backup;  // no work file, no backup left behind
  }
  // Freeing the storage without Close after the failure leaves it as well.
  {
    auto storage = QXStorageManager()->GetStorage(file, TQXStorageFormat::sfAuto, &Opts);
    storage->Open(file, nullptr, TQXStorageMode::smWrite);
    storage->WriteObjectBegin(u"TestTable");
    // Tells the storage to give up what was written; it is then destroyed at the end of the block
    // with its root object still open.
    storage->DiscardOutput();
  }
  EXPECT_EQ(Load(file), u"old");
}

// ---------------------------------------------------------------------------------------------
// The XML storage

namespace {

// The XML counterpart of MemStorage, with the same order of calls. The stream again comes first,
// so that it outlives the storage, and documents are exchanged as UTF-8 text.
struct XmlStorage {
  TMemoryStream Stream;
  TQXXMLStorage Storage;
  explicit XmlStorage(TQXBottomResourceOptions* opts = nullptr) : Storage(opts) {}
  void OpenWrite() { Storage.Open(String(), &Stream, TQXStorageMode::smWrite); }
  std::string Finish() {
    Storage.Close();
    return std::string(static_cast<const char*>(Stream.GetMemory()), static_cast<size_t>(Stream.GetSize()));
  }
  void OpenRead(const std::string& doc) {
    Stream.Clear();
    Stream.WriteBuffer(doc.data(), static_cast<int64_t>(doc.size()));
    Stream.SetPosition(0);
    Storage.Open(String(), &Stream, TQXStorageMode::smRead);
  }
};

// The declaration that the storage puts before the root element. Reading does not need it: several
// tests below open documents without one.
constexpr const char* C_Decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

}  // namespace

TEST(XMLStorage, DocumentShape) {
  XmlStorage w;
  w.OpenWrite();
  w.Storage.WriteObjectBegin(u"Manager");
  w.Storage.WriteString(u"Name", u"a<&\"b", String());
  w.Storage.WriteObjectBegin(u"Table");
  w.Storage.WriteInteger(u"Row Count", 3, 0);
  const uint8_t blob[] = {0x01, 0xAB};
  w.Storage.WriteValue(u"Data", 0, TQXDataType::dtBlob, blob, 2);
  w.Storage.WriteObjectEnd(u"Table");
  w.Storage.WriteObjectBegin(u"Empty");
  w.Storage.WriteObjectEnd(u"Empty");
  w.Storage.WriteObjectEnd(u"Manager");
  const std::string doc = w.Finish();
  // Plain values become attributes, and a character that a name cannot hold, such as the space, is
  // written as its code between underscores. Binary data go into a child element as hexadecimal
  // digits, so 01 AB becomes 01AB. An object with no content is written as a single closed tag.
  EXPECT_EQ(doc, std::string(C_Decl) +
                     "<Manager Name=\"a&lt;&amp;&quot;b\">\n"
                     "  <Table Row_0x0020_Count=\"3\">\n"
                     "    <Data>\n"
                     "      <![CDATA[01AB]]>\n"
                     "    </Data>\n"
                     "  </Table>\n"
                     "  <Empty/>\n"
                     "</Manager>");

  XmlStorage r;
  r.OpenRead(doc);
  // An empty name accepts whatever object comes next and returns what it is called.
  EXPECT_EQ(r.Storage.ReadObjectBegin(String()), u"Manager");
  EXPECT_EQ(r.Storage.ReadString(u"name", String()), u"a<&\"b");  // names ignore case
  r.Storage.ReadObjectBegin(u"Table");
  EXPECT_EQ(r.Storage.ReadInteger(u"Row Count", 0), 3);
  void* buff;
  uint32_t len;
  ASSERT_TRUE(r.Storage.ReadValue(u"Data", 0, TQXDataType::dtBlob, buff, len));
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(buff), static_cast<uint8_t*>(buff) + len), (Bytes{0x01, 0xAB}));
  // The Data element is a value and not a nested object, so once it is read the table counts as
  // ended.
  EXPECT_TRUE(r.Storage.IsObjectEnd(u"Table"));
  r.Storage.ReadObjectEnd(u"Table");
  EXPECT_FALSE(r.Storage.IsObjectEnd(u"Manager"));
  r.Storage.ReadObjectBegin(u"Empty");
  EXPECT_TRUE(r.Storage.IsObjectEnd(u"Empty"));
  r.Storage.ReadObjectEnd(u"Empty");
  EXPECT_TRUE(r.Storage.IsObjectEnd(u"Manager"));
  r.Storage.ReadObjectEnd(u"Manager");
}

TEST(XMLStorage, TreeRoundTripAndHandWrittenTree) {
  RegisterTestClasses();
  auto table = SampleTable();
  // Adds 1.234 seconds to noon of 15 March 2023, which gives the 12:00:01.234 looked for in the
  // document.
  table->Created = TDateTime(45000.5 + 1234.0 / MSecsPerDay);  // milliseconds survive
  for (int version : {9, 8}) {
    TQXBottomResourceOptions opts;
    opts.RestoreDefaults();
    opts.SetStoreVersion(version);
    XmlStorage w(&opts);
    w.OpenWrite();
    table->SaveToStorage(&w.Storage);
    const std::string doc = w.Finish();
    // From version 9 on, a T separates date and time; version 8 writes the two with nothing
    // between them. Both forms must load to the same table.
    EXPECT_NE(doc.find(version >= 9 ? "Created=\"20230315T120001.234\"" : "Created=\"20230315120001.234\""),
              std::string::npos)
        << doc;

    std::vector<String> log;
    TQXTestTable back;
    back.Log = &log;
    XmlStorage r;
    r.OpenRead(doc);
    back.LoadFromStorage(&r.Storage);
    SCOPED_TRACE(version);
    ExpectSampleTable(back, log);
    // The text keeps whole milliseconds, so the double may differ slightly. The tolerance of 1e-9
    // day is under a tenth of a millisecond.
    EXPECT_NEAR(static_cast<double>(back.Created), static_cast<double>(table->Created), 1e-9);
  }

  // A small tree as written by hand: attributes in any order and case, the date without
  // milliseconds, an enumeration cut of its prefix; LoadObject finds the class by its element.
  XmlStorage r;
  r.OpenRead(std::string(C_Decl) +
             "<TestTable created=\"20121231T235959\" Name=\"T\">\n"
             "  <TestColumn Size=\"4\" DataType=\"WideString\" Name=\"C\"/>\n"
             "</TestTable>\n");
  std::unique_ptr<TObject> obj = r.Storage.LoadObject();
  ASSERT_TRUE(obj->Is<TQXTestTable>());
  auto* t = static_cast<TQXTestTable*>(obj.get());
  EXPECT_EQ(t->Name, u"T");
  EXPECT_EQ(static_cast<double>(t->Created), static_cast<double>(EncodeDateTime(2012, 12, 31, 23, 59, 59, 0)));
  ASSERT_EQ(t->Columns.size(), 1u);
  EXPECT_EQ(t->Columns[0]->DataType, TQXDataType::dtWideString);
  EXPECT_EQ(t->Columns[0]->Size, 4);

  // Written by hand for the same small tree.
  XmlStorage w;
  w.OpenWrite();
  // Back to the default, so that the attribute is left out. The written order then follows the
  // save method, not the order in the document that was read.
  t->Created = TDateTime(0);
  t->SaveToStorage(&w.Storage);
  EXPECT_EQ(w.Finish(), std::string(C_Decl) +
                            "<TestTable Name=\"T\">\n"
                            "  <TestColumn Name=\"C\" DataType=\"WideString\" Size=\"4\"/>\n"
                            "</TestTable>");
}

TEST(XMLStorage, Names) {
  // Covers a space, a digit or hyphen that may not begin a name, a letter outside ASCII, and
  // characters that stay as they are. A name that already looks like an escape has its first
  // underscore escaped: a_0x0041_b becomes a_0x005F_0x0041_b, and decoding turns that back once,
  // without going on to read 0x0041 as a letter.
  struct Case {
    const char16_t* Name;
    const char16_t* Encoded;
  } cases[] = {
      {u"Row Count", u"Row_0x0020_Count"}, {u"1st", u"_0x0031_st"},      {u"caf\u00e9", u"caf_0x00E9_"},
      {u"_a-b.c:1", u"_a-b.c:1"},          {u"a_0x0041_b", u"a_0x005F_0x0041_b"}, {u"", u""},
      {u"-x", u"_0x002D_x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TQXXMLStorage::EncodeName(c.Name), c.Encoded) << Utf8Encode(c.Name);
    EXPECT_EQ(TQXXMLStorage::DecodeName(c.Encoded), c.Name) << Utf8Encode(c.Name);
  }
  // Encoding writes upper-case hexadecimal digits, but decoding accepts lower case too.
  EXPECT_EQ(TQXXMLStorage::DecodeName(u"x_0x00e9_"), u"x\u00e9");
  // Such a name also comes back as an attribute.
  XmlStorage w;
  w.OpenWrite();
  w.Storage.WriteObjectBegin(u"O_0x0041_");
  w.Storage.WriteString(u"a_0x0041_b", u"v", String());
  w.Storage.WriteObjectEnd(u"O_0x0041_");
  XmlStorage r;
  r.OpenRead(w.Finish());
  r.Storage.ReadObjectBegin(u"O_0x0041_");
  EXPECT_EQ(r.Storage.ReadString(u"a_0x0041_b", String()), u"v");
  // Would be found if the attribute had been written without escaping its underscore, since
  // a_0x0041_b decodes to aAb.
  EXPECT_FALSE(r.Storage.TestProperty(u"aAb"));
}

// Names as written are compared in place while they are their own decoding; every written name
// must still match exactly the names its decoding matches.
TEST(XMLStorage, LookupsMatchTheDecodedNames) {
  // Mixes names that are their own decoding with escaped ones, raw UTF-8, and names that begin
  // alike, such as N and Note. Each attribute's value is its index in this list, so reading it
  // tells which attribute was matched.
  const char* written[] = {"RowID",       "rowid2",   "Row_0x0020_Count", "caf_0x00e9_", "_0X0041_", "a_b",
                           "x_0x005F_0x0041_y", "\xC3\xA9t\xC3\xA9", "_", "N", "Note"};
  std::string doc = std::string(C_Decl) + "<Root";
  for (size_t i = 0; i < std::size(written); ++i) doc += std::string(" ") + written[i] + "=\"" + std::to_string(i) + "\"";
  doc += "><Row_0x0020_Item/><row/></Root>";
  // Includes prefixes and extensions of written names, other letter cases, the empty name, and
  // both the escaped and the plain form of the same name.
  const char16_t* asked[] = {u"RowID", u"ROWID", u"rowid", u"RowI", u"RowIDx", u"rowid2", u"Row Count", u"ROW COUNT",
                             u"Row_0x0020_Count", u"caf\u00e9", u"CAF\u00e9", u"_0X0041_", u"_0x0041_", u"A",
                             u"a_b", u"A_B", u"x_0x0041_y", u"\u00e9t\u00e9", u"_", u"", u"n", u"NOTE", u"Not"};
  XmlStorage r;
  r.OpenRead(doc);
  r.Storage.ReadObjectBegin(u"Root");
  for (const char16_t* name : asked) {
    // The expected answer is worked out the slow way, by decoding and comparing each written name
    // in order. The value -1 for no match is also the default given to ReadInteger, so one
    // comparison covers found and missing names.
    int expected = -1;  // the first attribute whose decoded name equals the asked one
    for (size_t i = 0; i < std::size(written) && expected < 0; ++i)
      if (QXCompareText(TQXXMLStorage::DecodeName(Utf8Decode(written[i])), name) == 0) expected = static_cast<int>(i);
    EXPECT_EQ(r.Storage.TestProperty(name), expected >= 0) << Utf8Encode(name);
    EXPECT_EQ(r.Storage.ReadInteger(name, -1), expected) << Utf8Encode(name);
  }
  EXPECT_TRUE(r.Storage.TestObject(u"ROW ITEM"));
  // The name asked for is taken literally and is not decoded, so the escaped spelling does not
  // match the element it appears in.
  EXPECT_FALSE(r.Storage.TestObject(u"Row_0x0020_Item"));
  r.Storage.ReadObjectBegin(u"row item");
  r.Storage.ReadObjectEnd(u"Row Item");
  EXPECT_TRUE(r.Storage.TestObject(u"ROW"));
}

TEST(XMLStorage, ColumnValues) {
  using enum TQXDataType;
  TBcd bcd{};
  QXStr2BCD("-123.45", -1, bcd, '.');
  TSQLTimeStamp stamp{2012, 12, 31, 23, 59, 58, 7};
  const double msecs = QXDateTime2MSecs(EncodeDateTime(2001, 2, 3, 4, 5, 6, 789));
  // 30 December 1899 is day zero of TDateTime; only the time of day is kept.
  const int32_t time = QXSQLTimeStamp2Time(TSQLTimeStamp{1899, 12, 30, 13, 14, 15, 16});
  const int32_t date = QXSQLTimeStamp2Date(TSQLTimeStamp{2024, 2, 29, 0, 0, 0, 0});
  TQXSQLTimeInterval ds{};
  ds.Sign = -1, ds.Kind = TQXSQLTimeIntervalKind::itDay2Second;
  ds.Days = 1, ds.Hours = 2, ds.Minutes = 3, ds.Seconds = 4, ds.Fractions = 5;
  TGUID guid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  const int16_t yes = 1;
  const int64_t big = INT64_MIN;
  const uint64_t ubig = UINT64_MAX;
  const double dbl = 0.1;
  // A Currency holds ten-thousandths, so this is -1234.5678.
  const Currency curr{-12345678};
  const char16_t wide[] = u"w\u00e9\n\"";
  // An empty blob needs a pointer that is not null, because a null pointer means a null value,
  // which is not written at all.
  const uint8_t none[1] = {};
  struct Case {
    TQXDataType Type;
    const void* Value;
    uint32_t Len;  // value bytes compared; for the wide types characters
    const char* Text;  // the attribute, or the CDATA for binary kinds
  } cases[] = {
      {dtBoolean, &yes, 0, "True"},
      {dtInt64, &big, 8, "-9223372036854775808"},
      {dtUInt64, &ubig, 8, "18446744073709551615"},
      {dtDouble, &dbl, 8, "0.1"},
      {dtCurrency, &curr, 8, "-1234.5678"},
      {dtBCD, &bcd, sizeof bcd, "-123.45"},
      {dtDateTime, &msecs, 8, "20010203T040506.789"},
      {dtDateTimeStamp, &stamp, sizeof stamp, "20121231T235958.007"},
      {dtTime, &time, 4, "131415.016"},
      {dtDate, &date, 4, "20240229"},
      {dtTimeIntervalDS, &ds, sizeof ds, "-P1DT2H3M4S5F"},
      {dtGUID, &guid, sizeof guid, "{12345678-9ABC-DEF0-0102-030405060708}"},
      {dtAnsiString, "caf\xc3\xa9", 5, "caf\xc3\xa9"},
      {dtWideString, wide, 4, "w\xc3\xa9\n\""},
      {dtMemo, "AB", 2, "4142"},
      {dtWideMemo, u"AB", 2, "41004200"},
      {dtBlob, none, 0, ""},
  };
  XmlStorage w;
  w.OpenWrite();
  w.Storage.WriteObjectBegin(u"Row");
  for (const Case& c : cases) w.Storage.WriteValue(GetEnumName(c.Type), 0, c.Type, c.Value, c.Len);
  w.Storage.WriteValue(u"Null", 0, dtInt32, nullptr, 0);
  // Unlike the binary storage, which writes a key for a row reference, the XML storage leaves no
  // trace of it.
  w.Storage.WriteValue(u"Ref", 0, dtRowRef, &yes, 0);
  w.Storage.WriteObjectEnd(u"Row");
  const std::string doc = w.Finish();
  EXPECT_EQ(doc.find("Null"), std::string::npos);
  EXPECT_EQ(doc.find("Ref"), std::string::npos);

  XmlStorage r;
  r.OpenRead(doc);
  r.Storage.ReadObjectBegin(u"Row");
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(GetEnumName(c.Type)));
    const String name = GetEnumName(c.Type);
    void* buff;
    uint32_t len;
    ASSERT_TRUE(r.Storage.ReadValue(name, 0, c.Type, buff, len));
    // True is written from 1 but read back as -1 with all bits set, so it is not compared with the
    // bytes that went in.
    if (c.Type == dtBoolean) {
      EXPECT_EQ(*static_cast<int16_t*>(buff), -1);
      continue;
    }
    EXPECT_EQ(len, c.Len);
    // For the wide types the length counts characters of two bytes, so it is doubled for the byte
    // comparison.
    const bool wideType = c.Type == dtWideString || c.Type == dtWideMemo;
    EXPECT_EQ(std::memcmp(buff, c.Value, wideType ? c.Len * 2 : c.Len), 0);
  }
  EXPECT_TRUE(r.Storage.IsObjectEnd(u"Row"));
  // The texts as written.
  for (const Case& c : cases) {
    if (c.Type == dtMemo || c.Type == dtWideMemo || c.Type == dtBlob) {
      const std::string el = Utf8Encode(GetEnumName(c.Type));
      EXPECT_NE(doc.find("<" + el + ">\n    <![CDATA[" + c.Text + "]]>\n  </" + el + ">"), std::string::npos)
          << el;
    } else {
      std::string text = c.Text;
      // The quote and the line break are escaped in the attribute. An XML parser turns a raw line
      // break in an attribute into a space, so without the escape the value would not come back.
      if (c.Type == dtWideString) text = "w\xc3\xa9&#10;&quot;";
      EXPECT_NE(doc.find(Utf8Encode(GetEnumName(c.Type)) + "=\"" + text + "\""), std::string::npos) << text;
    }
  }
}

TEST(XMLStorage, ValueTextsRead) {
  using enum TQXDataType;
  struct Case {
    TQXDataType Type;
    const char* Text;
    TSQLTimeStamp Stamp;  // dates
    TQXSQLTimeIntervalKind Kind;  // intervals
    uint32_t Fields[5];
    int Sign;
  } cases[] = {
      {dtDateTimeStamp, "20121231T235959", {2012, 12, 31, 23, 59, 59, 0}, {}, {}, 0},
      {dtDateTimeStamp, "20121231235959", {2012, 12, 31, 23, 59, 59, 0}, {}, {}, 0},  // before version 9
      {dtDateTimeStamp, "20121231", {2012, 12, 31, 0, 0, 0, 0}, {}, {}, 0},
      {dtDateTimeStamp, "20121231T235959.5", {2012, 12, 31, 23, 59, 59, 500}, {}, {}, 0},
      {dtTimeIntervalDS, "T5H", {}, TQXSQLTimeIntervalKind::itHour, {0, 5, 0, 0, 0}, 1},
      {dtTimeIntervalYM, "P1Y2M", {}, TQXSQLTimeIntervalKind::itYear2Month, {1, 2, 0, 0, 0}, 1},
      {dtTimeIntervalYM, "P-3M", {}, TQXSQLTimeIntervalKind::itMonth, {0, 3, 0, 0, 0}, -1},
      {dtTimeIntervalDS, "T1M2S3F", {}, TQXSQLTimeIntervalKind::itMinute2Second, {0, 0, 1, 2, 3}, 1},
      {dtTimeIntervalDS, "PT7S", {}, TQXSQLTimeIntervalKind::itSecond, {0, 0, 0, 7, 0}, 1},
      {dtTimeIntervalFull, "P4DT5H6M", {}, TQXSQLTimeIntervalKind::itDay2Minute, {4, 5, 6, 0, 0}, 1},
      {dtTimeIntervalFull, "P", {}, TQXSQLTimeIntervalKind::itUnknown, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    XmlStorage r;
    r.OpenRead(std::string("<Row V=\"") + c.Text + "\"/>");
    r.Storage.ReadObjectBegin(u"Row");
    void* buff;
    uint32_t len;
    ASSERT_TRUE(r.Storage.ReadValue(u"V", 0, c.Type, buff, len));
    if (c.Type == dtDateTimeStamp) {
      EXPECT_EQ(std::memcmp(buff, &c.Stamp, sizeof c.Stamp), 0);
      continue;
    }
    TQXSQLTimeInterval iv;
    std::memcpy(&iv, buff, sizeof iv);
    // The record is packed: its fields are compared by value, never bound by reference.
    const TQXSQLTimeIntervalKind kind = iv.Kind;
    const int sign = iv.Sign;
    EXPECT_EQ(kind, c.Kind);
    EXPECT_EQ(sign, c.Sign);
    // Days share their place with Years and hours with Months, as the table shows: P4DT5H6M is
    // expected as 4, 5, 6. Five fields are therefore enough for both families of intervals.
    EXPECT_EQ((std::vector<uint32_t>{iv.Years, iv.Months, iv.Minutes, iv.Seconds, iv.Fractions}),
              std::vector<uint32_t>(c.Fields, c.Fields + 5));
  }
  // Malformed intervals: 718, also the empty text that an interval of unknown kind writes.
  TQXSQLTimeInterval unknown{};
  XmlStorage w;
  w.OpenWrite();
  w.Storage.WriteObjectBegin(u"Row");
  w.Storage.WriteValue(u"V", 0, dtTimeIntervalFull, &unknown, sizeof unknown);
  w.Storage.WriteObjectEnd(u"Row");
  const std::string empty = w.Finish();
  EXPECT_NE(empty.find("<Row V=\"\"/>"), std::string::npos);
  // Besides the empty text: a wrong first letter, years mixed with days or with hours, days
  // followed by minutes with the hours left out, text after the end, and a number too large for 32
  // bits.
  for (const std::string& doc : {empty, std::string("<Row V=\"X1D\"/>"), std::string("<Row V=\"P1Y2D\"/>"),
                                 std::string("<Row V=\"P1YT2H\"/>"), std::string("<Row V=\"P1DT2M\"/>"),
                                 std::string("<Row V=\"P1D junk\"/>"), std::string("<Row V=\"P99999999999D\"/>")}) {
    XmlStorage r;
    r.OpenRead(doc);
    r.Storage.ReadObjectBegin(u"Row");
    void* buff;
    uint32_t len;
    EXPECT_EQ(ErrorCode([&] { r.Storage.ReadValue(u"V", 0, dtTimeIntervalFull, buff, len); }), 718) << doc;
  }
}

// Reads the column v and drops the result, for the table of damaged documents where only the error
// matters.
void ReadColumn(TQXStorage& AStorage, TQXDataType AType) {
  void* buff;
  uint32_t len;
  AStorage.ReadValue(u"v", 0, AType, buff, len);
}

TEST(XMLStorage, Errors) {
  // The document is opened outside ErrorCode, so it must parse; only errors from the steps in f
  // are turned into a code.
  auto reading = [](const std::string& doc, const std::function<void(TQXStorage&)>& f) {
    XmlStorage r;
    r.OpenRead(doc);
    return ErrorCode([&] { f(r.Storage); });
  };
  EXPECT_EQ(reading("<A/>", [](TQXStorage& s) { s.ReadObjectBegin(u"B"); }), 712);
  // The first call enters A; the second asks for a child of any name, and A has none.
  EXPECT_EQ(reading("<A/>", [](TQXStorage& s) { s.ReadObjectBegin(u"A"), s.ReadObjectBegin(String()); }), 712);
  EXPECT_EQ(reading("<A><B/></A>", [](TQXStorage& s) { s.ReadObjectBegin(u"A"), s.ReadObjectEnd(u"B"); }), 712);
  // Asked before an object has been entered, so there is none whose end could be tested.
  EXPECT_EQ(reading("<A/>", [](TQXStorage& s) { s.IsObjectEnd(u"A"); }), 712);
  // The element holds ordinary text where the writer puts a CDATA section of hexadecimal digits.
  EXPECT_EQ(reading("<A><Data>text</Data></A>",
                    [](TQXStorage& s) {
                      void* b;
                      uint32_t l;
                      s.ReadObjectBegin(u"A");
                      s.ReadValue(u"Data", 0, TQXDataType::dtBlob, b, l);
                    }),
            713);
  // A damaged document raises the storage's errors, as a damaged binary stream does: 712 for one
  // that does not parse, 711 for a property and 713 for binary data that do not convert.
  XmlStorage r;
  EXPECT_EQ(ErrorCode([&] { r.OpenRead("<A><B></A>"); }), 712);
  // The failed open leaves the storage closed, which is why the same object can be opened again
  // further down.
  EXPECT_FALSE(r.Storage.IsOpen());
  using enum TQXDataType;
  const struct {
    const char* Doc;
    std::function<void(TQXStorage&)> Read;
    int Code;
  } damaged[] = {
      {"<A v=\"12x\"/>", [](TQXStorage& s) { s.ReadInteger(u"v", 0); }, 711},
      {"<A v=\"4294967296\"/>", [](TQXStorage& s) { s.ReadLongWord(u"v", 0); }, 711},
      {"<A v=\"99999999999999999999\"/>", [](TQXStorage& s) { s.ReadInt64(u"v", 0); }, 711},
      {"<A v=\"1.2.3\"/>", [](TQXStorage& s) { s.ReadFloat(u"v", 0); }, 711},
      {"<A v=\"20121331T000000\"/>", [](TQXStorage& s) { s.ReadDate(u"v", TDateTime()); }, 711},
      {"<A v=\"2012\"/>", [](TQXStorage& s) { s.ReadDate(u"v", TDateTime()); }, 711},
      {"<A v=\"NoSuchType\"/>", [](TQXStorage& s) { s.ReadEnum(u"v", TQXDataType::dtInt32); }, 711},
      {"<A v=\"300\"/>", [](TQXStorage& s) { ReadColumn(s, dtByte); }, 711},
      {"<A v=\"x\"/>", [](TQXStorage& s) { ReadColumn(s, dtCurrency); }, 711},
      {"<A v=\"1e99999\"/>", [](TQXStorage& s) { ReadColumn(s, dtDouble); }, 711},
      {"<A v=\"{not-a-guid}\"/>", [](TQXStorage& s) { ReadColumn(s, dtGUID); }, 711},
      {"<A v=\"2561\"/>", [](TQXStorage& s) { ReadColumn(s, dtTime); }, 711},
      {"<A v=\"1234567890123456789012345678901234567890123456789012345678901234567890\"/>",
       [](TQXStorage& s) { ReadColumn(s, dtFmtBCD); }, 711},
      {"<A><v><![CDATA[0G]]></v></A>", [](TQXStorage& s) { ReadColumn(s, dtBlob); }, 713},
      {"<A><v><![CDATA[ABC]]></v></A>", [](TQXStorage& s) { ReadColumn(s, dtBlob); }, 713},
  };
  for (const auto& d : damaged)
    EXPECT_EQ(reading(d.Doc, [&](TQXStorage& s) { s.ReadObjectBegin(u"A"), d.Read(s); }), d.Code) << d.Doc;
  // A reference to an external entity is never resolved: it stays as written.
  r.OpenRead("<!DOCTYPE A [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><A v=\"&e;\"/>");
  r.Storage.ReadObjectBegin(u"A");
  EXPECT_EQ(r.Storage.ReadString(u"v", String()), u"&e;");
}

TEST(XMLStorage, ChoiceAndBookmark) {
  for (const char16_t* name : {u"data.xml", u"x/data.XML"}) {
    auto s = QXStorageManager()->GetStorage(name, TQXStorageFormat::sfAuto, nullptr);
    EXPECT_EQ(s->ClassType(), TQXXMLStorage::StaticClass()) << Utf8Encode(name);
  }
  EXPECT_EQ(QXStorageManager()->GetStorage(u"data.bin", TQXStorageFormat::sfXML, nullptr)->ClassType(),
            TQXXMLStorage::StaticClass());
  XmlStorage r;
  r.OpenRead("<A><B x=\"1\"/><C/></A>");
  r.Storage.ReadObjectBegin(u"A");
  // Taken after entering A and before B, so going back to it makes B the next object again
  // although it was already read. The caller keeps the bookmark and passes a plain pointer to
  // SetBookmark.
  auto bmk = r.Storage.GetBookmark();
  r.Storage.ReadObjectBegin(u"B");
  r.Storage.ReadObjectEnd(u"B");
  EXPECT_TRUE(r.Storage.TestObject(u"C"));
  r.Storage.SetBookmark(bmk.get());
  EXPECT_TRUE(r.Storage.TestObject(u"B"));
}
