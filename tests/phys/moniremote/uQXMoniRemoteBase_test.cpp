/*
 * Checks the monitor protocol from the wire up to the containers behind it. Items are written to
 * packets and compared with bytes given in hex, then the same bytes are read into a fresh item, so
 * writer and reader are each held to the fixed layout and not merely to each other. Malformed and
 * oversized packets must raise errors that name the field and its offset. The later tests post
 * items from several threads to a queue, with and without a worker draining it, and compare the
 * adapter list with a plain map. Tests share no state but the counter of live items, which the
 * drop test uses.
 */
#include "uQXMoniRemoteBase.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "RtlVarCustom.h"
#include "uQXMoniRemoteTest_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using K = TQXMoniRemoteQueueEventKind;

// ---------------------------------------------------------------------------------------------
// Packets, byte for byte, in both directions

struct TPacketCase {
  const char* Name;
  // Builds a new item at each call, because the items are handed out as unique_ptr and the table
  // itself is constant.
  std::function<std::unique_ptr<TQXMoniRemoteQueueItem>()> Make;
  // Hex of the packet without its leading length, which Framed puts in front; the bars only part
  // the fields for the eye. The order is event, "{", a block ID of 0, the fields of the kind, "}".
  const char* Body;
};

// Fills process, monitor and handle for every kind, also where the kind does not send them, so
// that the reading test can tell a field that was left out (0 after reading) from one that was
// sent. The process ID has four different bytes to show the byte order: 0x01020304 travels as 04
// 03 02 01.
std::unique_ptr<TQXMoniRemoteQueueItem> Item(K AEvent, uint32_t ATime) {
  auto item = std::make_unique<TQXMoniRemoteQueueItem>();
  item->FEvent = AEvent;
  item->FProcessID = 0x01020304;
  item->FMonitorID = 2;
  item->FHandle = 7;
  item->FTime = ATime;
  return item;
}

// One row per packet kind, with a second one for notify. Times run from 0x64 to 0x6A, a different
// one in each row, which makes the time easy to find in the bytes. Texts hold a two-byte UTF-8
// character where the count must be in bytes: "a;é" is 3 characters and has the count 4.
const TPacketCase C_Packets[] = {
    {"connect: program path, ';', client name in UTF-8",
     [] {
       auto i = Item(K::ptConnectClient, 0x64);
       i->FMessage = u"a;\u00e9";
       return i;
     },
     "01 00 00 00 | 7B 00 00 00 00 | 04 03 02 01 | 02 00 00 00 | 01 00 00 00 | 64 00 00 00 |"
     " 04 00 00 00 61 3B C3 A9 | 7D"},
    {"disconnect", [] { return Item(K::ptDisConnectClient, 0x65); },
     "02 00 00 00 | 7B 00 00 00 00 | 04 03 02 01 | 02 00 00 00 | 65 00 00 00 | 7D"},
    {"register: the path in MSG",
     [] {
       auto i = Item(K::ptRegisterAdapter, 0x66);
       // The path has no field of its own on the wire: it takes the place where other kinds carry
       // their message, and the reader has to put it back into FPath and leave FMessage empty.
       i->FPath = u"C.\u00e9";
       return i;
     },
     "03 00 00 00 | 7B 00 00 00 00 | 07 00 00 00 | 66 00 00 00 | 04 00 00 00 43 2E C3 A9 | 7D"},
    {"unregister", [] { return Item(K::ptUnRegisterAdapter, 0x67); },
     "04 00 00 00 | 7B 00 00 00 00 | 07 00 00 00 | 67 00 00 00 | 7D"},
    {"update: an item list of no items is the count -1",
     [] {
       auto i = Item(K::ptUpdateAdapter, 0x68);
       // The block starts with the highest index, not with the number of elements, so bounds 0 to
       // -1 give FF FF FF FF. The blob is then 4 bytes long, unlike the blob of size 0 in the
       // notify row below.
       i->SetArgs(VarArrayCreate({0, -1}, varVariant));
       return i;
     },
     "05 00 00 00 | 7B 00 00 00 00 | 07 00 00 00 | 68 00 00 00 | 04 00 00 00 FF FF FF FF | 7D"},
    {"notify without arguments: an ARG blob of size 0",
     [] {
       auto i = Item(K::ptNotify, 0x69);
       i->FHandle = 0;
       i->FKind = TQXMoniEventKind::ekCmdExecute;
       i->FStep = TQXMoniEventStep::esEnd;
       i->FMessage = u"Exec";
       i->SetArgs(TVarRecList{});
       return i;
     },
     "06 00 00 00 | 7B 00 00 00 00 | 00 00 00 00 | 06 00 00 00 | 02 00 00 00 | 69 00 00 00 |"
     " 04 00 00 00 45 78 65 63 | 00 00 00 00 | 7D"},
    {"notify with a name/value pair",
     [] {
       auto i = Item(K::ptNotify, 0x6A);
       i->FKind = TQXMoniEventKind::ekCmdDataOut;
       i->FStep = TQXMoniEventStep::esProgress;
       const String name = u"Rows";
       // The blob's size 0x16 is 22 bytes: 4 for the highest index 1, then 1 + 4 + 8 for the code
       // 11, the byte count and "Rows" in UTF-16, then 1 + 4 for the code 00 and the integer 3.
       i->SetArgs({name, 3});
       return i;
     },
     "06 00 00 00 | 7B 00 00 00 00 | 07 00 00 00 | 08 00 00 00 | 01 00 00 00 | 6A 00 00 00 | 00 00 00 00 |"
     " 16 00 00 00 01 00 00 00 11 08 00 00 00 52 00 6F 00 77 00 73 00 00 03 00 00 00 | 7D"},
};

TEST(MoniRemotePacket, EveryKindWritesAndReadsTheGoldenBytes) {
  for (const TPacketCase& c : C_Packets) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TQXMoniRemoteQueueItem> sent = c.Make();
    const TBytes packet = Framed(Hex(c.Body));
    // Writing is compared with the table's bytes, not with what the reader accepts; an error made
    // alike on both sides would pass a mere round trip.
    EXPECT_EQ(PacketOf(*sent), packet);

    TQXMoniRemoteQueueItem got;
    const int32_t version = ReadPacket(packet, got);
    EXPECT_EQ(got.FEvent, sent->FEvent);
    // The connect packet alone carries the protocol version, as the field between monitor ID and
    // time; for the other kinds the reader reports 0.
    EXPECT_EQ(version, sent->FEvent == K::ptConnectClient ? C_QX_Mon_PacketVersion : 0);
    EXPECT_EQ(got.FTime, sent->FTime);
    EXPECT_EQ(got.FMessage, sent->FMessage);
    EXPECT_EQ(got.FPath, sent->FPath);
    EXPECT_EQ(ArgBytes(got), ArgBytes(*sent));
    // Connect and disconnect name the process and the monitor but no handle; the remaining kinds
    // name the handle alone. What a kind does not send must stay 0 in the fresh item.
    const bool identity = sent->FEvent == K::ptConnectClient || sent->FEvent == K::ptDisConnectClient;
    EXPECT_EQ(got.FProcessID, identity ? sent->FProcessID : 0u);
    EXPECT_EQ(got.FMonitorID, identity ? sent->FMonitorID : 0u);
    EXPECT_EQ(got.FHandle, identity ? 0u : sent->FHandle);
    if (sent->FEvent == K::ptNotify) {
      EXPECT_EQ(got.FKind, sent->FKind);
      EXPECT_EQ(got.FStep, sent->FStep);
    }
  }
}

TEST(MoniRemotePacket, ReaderSkipsUnknownTrailingFieldsAndReadsNegativeCountsAsEmpty) {
  // An unregister packet with three bytes of a later version's field (one of them "{") before "}".
  TQXMoniRemoteQueueItem item;
  // The reader must go by the block's final "}" and not take the 7B among the extra bytes for a
  // new block, so that fields appended after the known ones do not break it.
  ReadPacket(Framed(Hex("04 00 00 00 | 7B 00 00 00 00 | 07 00 00 00 | 67 00 00 00 | AA 7B CC | 7D")), item);
  EXPECT_EQ(item.FEvent, K::ptUnRegisterAdapter);
  EXPECT_EQ(item.FHandle, 7u);

  // A text count of -1 stands for no text. It must not be taken as unsigned, which would announce
  // 4294967295 bytes and end in an EOF error.
  ReadPacket(Framed(Hex("03 00 00 00 | 7B 00 00 00 00 | 07 00 00 00 | 66 00 00 00 | FF FF FF FF | 7D")), item);
  EXPECT_EQ(item.FPath, u"");
}

// Malformed input: each raises EQXMoniException saying what was found and where.
TEST(MoniRemotePacket, MalformedPacketsRaiseSayingWhatAndWhere) {
  // Offsets in the expected messages count from the start of the body, after the length: PID is at
  // 9 because the event takes 4 bytes, "{" 1 and the block ID 4. Offsets of ARG elements count
  // from the start of the blob instead. The element count is the highest index plus one and needs
  // more than 32 signed bits: FF FF FF 7F announces 2147483648 elements, and FE FF FF FF, which is
  // -2, announces -1.
  const struct {
    const char* Packet;  // framed unless it starts with the length itself
    // False for rows that test the length itself or a body shorter than announced; Framed would
    // replace that with a correct length.
    bool Frame;
    const char* Message;
  } cases[] = {
      {"01 00 00 01", false, "Packet of 16777217 bytes exceeds the limit of 16777216 bytes [packet length at offset 0]"},
      {"FF FF FF FF 01 02", false, "exceeds the limit of 16777216 bytes"},
      {"05 00", false, "Encounter EOF [packet length"},
      {"0A 00 00 00 01 00 00", false, "Encounter EOF [packet body at offset 0: 10 bytes announced]"},
      {"09 00 00 00 7B 00 00 00 00 7D", true, "Encounter unexpected parameter type [EVT at offset 0: 9]"},
      {"00 00 00 00 7B 00 00 00 00 7D", true, "Encounter unexpected parameter type [EVT at offset 0: 0]"},
      {"FF FF FF FF 7B 00 00 00 00 7D", true, "Encounter unexpected parameter type [EVT at offset 0: -1]"},
      {"02 00 00 00 7B 01 00 00 00 7D", true, "Encounter unexpected block of parameters [block ID at offset 5: 1]"},
      {"02 00 00 00 7D 00 00 00 00 7D", true, "Encounter unexpected block of parameters [block at offset 4]"},
      {"02 00 00 00", true, "Encounter unexpected block of parameters [block at offset 4]"},
      {"02 00 00 00 7B 00 00 00 00 01 02", true, "Encounter EOF [PID at offset 9: 4 bytes needed, 2 left]"},
      {"03 00 00 00 7B 00 00 00 00 07 00 00 00 66 00 00 00 FF FF FF 7F 41 7D", true,
       "Encounter EOF [MSG at offset 17: 2147483647 bytes announced, 2 left]"},
      {"04 00 00 00 7B 00 00 00 00 07 00 00 00 67 00 00 00", true, "Encounter EOF [end of block at offset 17]"},
      {"06 00 00 00 7B 00 00 00 00 00 00 00 00 0C 00 00 00", true,
       "Encounter unexpected parameter type [KND at offset 13: 12]"},
      {"06 00 00 00 7B 00 00 00 00 00 00 00 00 00 00 00 00 03 00 00 00", true,
       "Encounter unexpected parameter type [STP at offset 17: 3]"},
      {"05 00 00 00 7B 00 00 00 00 07 00 00 00 68 00 00 00 09 00 00 00 FF FF FF 7F 00 00 00 00 00 7D", true,
       "Encounter EOF [ARG element count at offset 0: 2147483648 elements announced, 5 bytes left]"},
      {"05 00 00 00 7B 00 00 00 00 07 00 00 00 68 00 00 00 05 00 00 00 FE FF FF FF 00 7D", true,
       "Encounter EOF [ARG element count at offset 0: -1 elements announced"},
      {"05 00 00 00 7B 00 00 00 00 07 00 00 00 68 00 00 00 05 00 00 00 00 00 00 00 08 7D", true,
       "Encounter unexpected parameter type [ARG element code at offset 4: 8]"},
      {"05 00 00 00 7B 00 00 00 00 07 00 00 00 68 00 00 00 06 00 00 00 00 00 00 00 07 02 7D", true,
       "Encounter unexpected parameter type [ARG null marker at offset 5: 2]"},
      {"05 00 00 00 7B 00 00 00 00 07 00 00 00 68 00 00 00 08 00 00 00 00 00 00 00 10 01 02 03 7D", true,
       "Encounter EOF [ARG 64-bit integer at offset 5: 8 bytes needed, 3 left]"},
      {"05 00 00 00 7B 00 00 00 00 07 00 00 00 68 00 00 00 0A 00 00 00 00 00 00 00 11 01 00 00 00 41 7D", true,
       "Encounter EOF [ARG text at offset 5: 1 bytes of UTF-16]"},
      {"05 00 00 00 7B 00 00 00 00 07 00 00 00 68 00 00 00 0A 00 00 00 00 00 00 00 0B 09 00 00 00 41 7D", true,
       "Encounter EOF [ARG text at offset 5: 9 bytes announced, 1 left]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Packet);
    const TBytes packet = c.Frame ? Framed(Hex(c.Packet)) : Hex(c.Packet);
    TQXMoniRemoteQueueItem item;
    try {
      ReadPacket(packet, item);
      ADD_FAILURE() << "no error";
    } catch (const EQXMoniException& e) {
      // A substring is enough, so a row may leave out the parts that add nothing to it, such as
      // the end of the bracketed place.
      EXPECT_NE(e.GetMessage().find(S(c.Message)), String::npos) << e.what();
    }
  }
}

TEST(MoniRemotePacket, AnOversizedLengthIsRefusedBeforeTheBodyIsRead) {
  TMemoryStream source;
  const TBytes packet = Hex("00 00 00 40 | 01 02 03 04");  // 1 GiB announced
  source.WriteBuffer(packet.data(), static_cast<int64_t>(packet.size()));
  source.SetPosition(0);
  TQXMoniRemoteStream s;
  EXPECT_THROW(s.Open(&source), EQXMoniException);
  // Only the 4 bytes of the length have been consumed: the limit is checked before the body is
  // touched. The stream must also count as closed after the failed Open.
  EXPECT_EQ(source.GetPosition(), 4);
  EXPECT_FALSE(s.IsOpen());
}

TEST(MoniRemotePacket, WriterRefusesABodyThePeerWouldRefuse) {
  TQXMoniRemoteStream s;
  s.Open(nullptr, TQXMoniRemoteStreamMode::omWrite);
  // The blob alone is as large as the whole body may be, so the event and the other bytes around
  // it push the body over the limit. WriteBlob itself has to succeed; the refusal comes when the
  // packet is finished by GetPacket.
  const TBytes big(C_QX_Mon_MaxPacketSize, 0);
  s.WriteBlob(S_QX_MsgArgs, big.data(), big.size());
  EXPECT_THROW(s.GetPacket(), EQXMoniException);
}

// ---------------------------------------------------------------------------------------------
// The argument block, element by element

struct TArgCase {
  const char* Name;
  // Null for the codes that the table only reads; the bytes then go straight into the item's
  // block.
  std::function<void(TQXMoniRemoteQueueItem&)> Set;  // null: only read
  const char* Element;                                // the element after the count 0
  Variant Expected;
};

// Each block holds the highest index 0, that is one element, followed by its code and value.
// Counts of texts are in bytes: "abc" has the count 3 as an ANSI string and 6 as a Unicode string.
// An object pointer is reduced to a marker, 00 for null and 01 otherwise; the address 1 used here
// could not be dereferenced, so the writer may look at nothing but the pointer. A pointer keeps
// its low half: 0x1122334455667788 reads back as 0x55667788.
TEST(MoniRemoteArgs, EveryElementCodeHasItsGoldenBytesAndReadsBack) {
  const String unicode = u"abc", empty;
  const AnsiString ansi = "abc";
  const Currency money = Currency::FromRaw(12345);
  const TArgCase cases[] = {
      {"integer", [](auto& i) { i.SetArgs(TVarRecList{-5}); }, "00 FB FF FF FF", Variant(int32_t{-5})},
      {"boolean", [](auto& i) { i.SetArgs(TVarRecList{true}); }, "01 01", Variant(true)},
      {"character", [](auto& i) { i.SetArgs(TVarRecList{'A'}); }, "02 41", Variant(AnsiString("A"))},
      {"80-bit float", [](auto& i) { i.SetArgs(TVarRecList{1.5}); }, "03 00 00 00 00 00 00 00 C0 FF 3F", Variant(1.5)},
      {"negative 80-bit float", [](auto& i) { i.SetArgs(TVarRecList{-2.5L}); }, "03 00 00 00 00 00 00 00 A0 00 C0",
       Variant(-2.5)},
      {"short string (read only)", nullptr, "04 02 00 00 00 68 69", Variant(AnsiString("hi"))},
      {"pointer: its low 32 bits",
       [](auto& i) { i.SetArgs(TVarRecList{reinterpret_cast<const void*>(uintptr_t{0x1122334455667788})}); }, "05 88 77 66 55",
       Variant(uint32_t{0x55667788})},
      {"character pointer: UTF-8 count", [](auto& i) { i.SetArgs(TVarRecList{"h\xC3\xA9"}); }, "06 03 00 00 00 68 C3 A9",
       Variant(AnsiString("h\xC3\xA9"))},
      {"unassigned marker", [](auto& i) { i.SetArgs(TVarRecList{static_cast<const TObject*>(nullptr)}); }, "07 00", Variant()},
      {"null marker", [](auto& i) { i.SetArgs(TVarRecList{reinterpret_cast<const TObject*>(uintptr_t{1})}); }, "07 01",
       Variant::Null()},
      {"wide character", [](auto& i) { i.SetArgs(TVarRecList{u'\u00e9'}); }, "09 E9 00", Variant(String(u"\u00e9"))},
      {"wide character pointer: UTF-16LE byte count", [](auto& i) { i.SetArgs(TVarRecList{u"h\u00e9"}); },
       "0A 04 00 00 00 68 00 E9 00", Variant(String(u"h\u00e9"))},
      {"ANSI string: 3 characters, 3 bytes", [&](auto& i) { i.SetArgs(TVarRecList{ansi}); }, "0B 03 00 00 00 61 62 63",
       Variant(ansi)},
      {"currency", [&](auto& i) { i.SetArgs(TVarRecList{money}); }, "0C 39 30 00 00 00 00 00 00", Variant(money)},
      {"wide string (read only)", nullptr, "0F 04 00 00 00 68 00 69 00", Variant(String(u"hi"))},
      {"64-bit integer", [](auto& i) { i.SetArgs(TVarRecList{-2LL}); }, "10 FE FF FF FF FF FF FF FF", Variant(-2LL)},
      {"Unicode string: 3 characters, 6 bytes", [&](auto& i) { i.SetArgs(TVarRecList{unicode}); },
       "11 06 00 00 00 61 00 62 00 63 00", Variant(unicode)},
      {"empty text: a count of 0 and nothing after it", [&](auto& i) { i.SetArgs(TVarRecList{empty}); }, "11 00 00 00 00",
       Variant(empty)},
  };
  for (const TArgCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBytes block = Hex((std::string("00 00 00 00 ") + c.Element).c_str());
    TQXMoniRemoteQueueItem item;
    if (c.Set) {
      c.Set(item);
      EXPECT_EQ(ArgBytes(item), block);
    } else {
      // The write leaves the stream's position at its end, so GetArgs has to work from the start
      // of the block wherever the position stands.
      item.FArgs.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
    }
    const Variant got = item.GetArgs();
    ASSERT_TRUE(VarIsArray(got));
    ASSERT_EQ(VarArrayHighBound(got, 1), 0);
    const Variant value = VarArrayGet(got, 0);
    // The type is compared on its own, since a value can be equal in another type: text read back
    // as Unicode instead of ANSI would otherwise go unnoticed.
    EXPECT_EQ(value.VarType(), c.Expected.VarType());
    EXPECT_TRUE(VarSameValue(value, c.Expected)) << Utf8Encode(VarToStr(value));
  }
}

// The wire has fewer codes than there are variant types, so several types come back changed: the
// date 2.25 is written as an 80-bit float and returns as a double, while the decimal and the
// nested array travel as the texts "CT: 1.5" and "ARR: <1,b>".
TEST(MoniRemoteArgs, VariantArraysMapEveryTypeToItsCode) {
  // Bounds are inclusive: 0 to 13 makes the 14 elements filled below, and the block begins with
  // 0D.
  Variant items = VarArrayCreate({0, 13}, varVariant);
  const Variant entries[] = {
      Variant(),
      Variant::Null(),
      Variant(int16_t{-2}),
      Variant(uint32_t{0xFFFFFFFF}),  // the same 4 bytes: reads back as -1
      Variant(0.5f),
      Variant(TDateTime(2.25)),
      Variant(Currency::FromRaw(10000)),
      VarAsType(Variant(String(u"ole")), varOleStr),
      Variant(false),
      Variant(uint64_t{1} << 40),
      Variant(AnsiString("x")),
      Variant(String(u"u")),
      VarFMTBcdCreate(u"1.50"),
      VarArrayOf({Variant(1), Variant(String(u"b"))}),
  };
  for (int i = 0; i < 14; ++i) VarArrayPut(items, entries[i], i);
  TQXMoniRemoteQueueItem item;
  item.SetArgs(items);
  const TBytes expected = Hex(
      "0D 00 00 00 | 07 00 | 07 01 | 00 FE FF FF FF | 00 FF FF FF FF | 03 00 00 00 00 00 00 00 80 FE 3F |"
      " 03 00 00 00 00 00 00 00 90 00 40 | 0C 10 27 00 00 00 00 00 00 | 0A 06 00 00 00 6F 00 6C 00 65 00 |"
      " 01 00 | 10 00 00 00 00 00 01 00 00 | 0B 01 00 00 00 78 | 11 02 00 00 00 75 00 |"
      " 11 0E 00 00 00 43 00 54 00 3A 00 20 00 31 00 2E 00 35 00 |"
      " 11 14 00 00 00 41 00 52 00 52 00 3A 00 20 00 3C 00 31 00 2C 00 62 00 3E 00");
  EXPECT_EQ(ArgBytes(item), expected);

  const Variant got = item.GetArgs();
  ASSERT_EQ(VarArrayHighBound(got, 1), 13);
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(got, 0)));
  EXPECT_TRUE(VarIsNull(VarArrayGet(got, 1)));
  EXPECT_EQ(VarArrayGet(got, 3).AsInteger(), -1);
  EXPECT_EQ(VarArrayGet(got, 5).VarType(), varDouble);
  EXPECT_EQ(VarArrayGet(got, 12).AsString(), u"CT: 1.5");
  EXPECT_EQ(VarArrayGet(got, 13).AsString(), u"ARR: <1,b>");
}

// No arguments and an empty array stay distinguishable. An empty list or Null leaves a block of
// size 0, which reads back as an unassigned variant; an array without elements writes the index -1
// and reads back as an array with the high bound -1.
TEST(MoniRemoteArgs, EmptyListsAndEmptyArrays) {
  TQXMoniRemoteQueueItem item;
  item.SetArgs(TVarRecList{});
  EXPECT_EQ(item.FArgs.GetSize(), 0);
  EXPECT_TRUE(VarIsEmpty(item.GetArgs()));
  item.SetArgs(Variant::Null());
  EXPECT_EQ(item.FArgs.GetSize(), 0);

  item.SetArgs(VarArrayCreate({0, -1}, varVariant));
  EXPECT_EQ(ArgBytes(item), Hex("FF FF FF FF"));
  const Variant none = item.GetArgs();
  ASSERT_TRUE(VarIsArray(none));
  EXPECT_EQ(VarArrayHighBound(none, 1), -1);
}

// A busy queue holds many items: each one's block holds about its bytes, not a stream's growth
// step, and an item read again into keeps its memory for the new block and text.
TEST(MoniRemoteArgs, ABlockHoldsAboutItsBytesAndReadingAgainReusesThem) {
  TQXMoniRemoteQueueItem sent;
  sent.FEvent = TQXMoniRemoteQueueEventKind::ptNotify;
  sent.FMessage = u"Execute a statement of some length";
  sent.SetArgs({u"@SQL", u"select * from orders where id = :id", 42});
  const int64_t size = sent.FArgs.GetSize();
  ASSERT_GT(size, 0);
  EXPECT_LE(sent.FArgs.GetCapacity(), size + 64);

  TBytes twice = PacketOf(sent);
  // A separate copy, because a vector must not insert a range of its own elements: growing would
  // invalidate the iterators being read.
  const TBytes one = twice;
  twice.insert(twice.end(), one.begin(), one.end());
  TMemoryStream source;
  source.SetPointer(twice.data(), static_cast<int64_t>(twice.size()));
  TQXMoniRemoteQueueItem got;
  TQXMoniRemoteStream stream;
  // The source is not rewound between the two reads. Closing after the first packet must leave it
  // at the start of the second one, which the next Open then takes.
  stream.Open(&source);
  stream.ReadItem(got);
  stream.Close();
  EXPECT_LE(got.FArgs.GetCapacity(), size + 64);
  // Addresses kept from the first read; the second packet is identical and so fits the memory
  // already there, which must be used again and not be replaced.
  const void* block = got.FArgs.GetMemory();
  const char16_t* text = got.FMessage.data();
  stream.Open(&source);
  stream.ReadItem(got);
  stream.Close();
  EXPECT_EQ(got.FArgs.GetMemory(), block);
  EXPECT_EQ(got.FMessage.data(), text);
  EXPECT_EQ(got.FMessage, sent.FMessage);
  EXPECT_EQ(VarToStr(VarArrayGet(got.GetArgs(), 1)), u"select * from orders where id = :id");
}

// ---------------------------------------------------------------------------------------------
// Queue, worker, adapter list

// Counts the items alive, so that dropped items are seen freed.
std::atomic<int> GLiveItems{0};
// Counts in the constructor and in the overridden destructor, so the count is right also when an
// item is destroyed through a pointer to its base. The counter is atomic because items are made on
// the posting threads.
struct TCountedItem : TQXMoniRemoteQueueItem {
  TCountedItem() { ++GLiveItems; }
  ~TCountedItem() override { --GLiveItems; }
};

// The limit is tested before the new item is appended, and only more than 1000 waiting items cause
// the drop. Twenty threads posting 50 each reach 1000, the next post makes 1001, and the one after
// it finds 1001, frees them and stays alone. The highest count is therefore the limit plus one.
TEST(MoniRemoteQueue, SeveralPostersFillToTheDropLimitThenTheNextPostDropsAll) {
  {
    TQXMoniRemoteQueue queue;  // no worker: nothing drains it, every post past 100 waits and goes on
    std::vector<std::thread> posters;
    for (int t = 0; t < 20; ++t)
      posters.emplace_back([&queue] {
        for (int i = 0; i < C_QX_Mon_QueueDropCount / 20; ++i) queue.PostItem(std::make_unique<TCountedItem>());
      });
    for (auto& p : posters) p.join();
    EXPECT_EQ(queue.Count(), 1000);

    queue.PostItem(std::make_unique<TCountedItem>());  // exactly 1000 wait: appended
    EXPECT_EQ(queue.Count(), 1001);
    auto last = std::make_unique<TCountedItem>();
    last->FHandle = 42;
    queue.PostItem(std::move(last));  // 1001 wait: all dropped and freed first
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(GLiveItems.load(), 1);
    // The handle 42 shows that the item posted last survived, not one of the old ones. GetItem
    // passes ownership to the caller, so the item is freed at the end of this statement; an empty
    // queue then answers null and ptNone.
    EXPECT_EQ(queue.GetItem()->FHandle, 42u);
    EXPECT_EQ(queue.GetItem(), nullptr);
    EXPECT_EQ(queue.GetNextEvent(), K::ptNone);
  }
  EXPECT_EQ(GLiveItems.load(), 0);
}

// A worker that records the items it takes.
class TRecordingWorker : public TQXMoniRemoteQueueWorker {
 public:
  // The queue is a member and already built when this body runs, so it can be linked to the worker
  // here. The thread does nothing until Resume is called.
  TRecordingWorker() { FQueue.SetThread(this); }
  // The thread must be ended here and not in the base destructor: it calls DoAction and GetQueue
  // of this class and uses the queue, the lock and the list, which are gone once the base
  // destructor runs. A test may have called AbortProcessing before, so a second call has to be
  // harmless.
  ~TRecordingWorker() override { AbortProcessing(); }
  TQXMoniRemoteQueue& Queue() { return FQueue; }
  // Returns a copy made under the lock, so a test can walk through it while the worker goes on
  // appending.
  std::vector<uint32_t> Taken() {
    std::lock_guard g(FLock);
    return FTaken;
  }

 protected:
  // Takes one item per call and uses it without a null check, relying on the base to call it only
  // while the queue holds something. The lock is taken after GetItem, so it is not held during
  // work on the queue.
  void DoAction() override {
    std::unique_ptr<TQXMoniRemoteQueueItem> item = FQueue.GetItem();
    std::lock_guard g(FLock);
    FTaken.push_back(item->FHandle);
  }
  TQXMoniRemoteQueue* GetQueue() override { return &FQueue; }

 private:
  TQXMoniRemoteQueue FQueue;
  std::mutex FLock;
  std::vector<uint32_t> FTaken;
};

TEST(MoniRemoteQueue, WorkerTakesEveryItemOfSeveralPostersInTheirOrder) {
  TRecordingWorker worker;
  // Started before the posters, because their 1200 items exceed the drop limit of 1000: the worker
  // has to drain the queue while they post. A single dropped item would keep the count below 1200
  // and fail the wait.
  worker.Resume();
  constexpr int kThreads = 4, kItems = 300;
  std::vector<std::thread> posters;
  for (uint32_t t = 0; t < kThreads; ++t)
    posters.emplace_back([&worker, t] {
      // The handle encodes thread and position: 2005 is the sixth item of thread 2. This works as
      // long as a thread posts at most 1000 items.
      for (uint32_t i = 0; i < kItems; ++i) worker.Queue().PostItem(NewItem(K::ptNotify, t * 1000 + i));
    });
  for (auto& p : posters) p.join();
  ASSERT_TRUE(WaitUntil([&] { return worker.Taken().size() == kThreads * kItems; }));
  std::vector<uint32_t> next(kThreads, 0);
  // Items of different threads may mix freely; only the order within each thread is fixed. The
  // next expected position is kept per thread, so a lost, doubled or swapped item breaks the
  // comparison.
  for (uint32_t h : worker.Taken()) EXPECT_EQ(h % 1000, next[h / 1000]++);
}

TEST(MoniRemoteQueue, PausedWorkerTakesNothingUntilResumed) {
  TRecordingWorker worker;
  // Posting to a worker that never ran must keep the item, and a Pause before the first Resume
  // must not hinder the start.
  worker.Queue().PostItem(NewItem(K::ptNotify, 1));  // created without running
  worker.Pause();
  worker.Resume();
  ASSERT_TRUE(WaitUntil([&] { return worker.Taken().size() == 1; }));
  worker.Pause();
  worker.Queue().PostItem(NewItem(K::ptNotify, 2));
  worker.Queue().PostItem(NewItem(K::ptNotify, 3));
  // Gives a worker that ignored the pause time to take an item. The check after it looks at the
  // queue's next event without removing it, so both items are still there for the Resume.
  Sleep(20);
  EXPECT_EQ(worker.Taken().size(), 1u);
  EXPECT_EQ(worker.Queue().GetNextEvent(), K::ptNotify);
  worker.Resume();
  ASSERT_TRUE(WaitUntil([&] { return worker.Taken().size() == 3; }));
  worker.Pause();
  worker.AbortProcessing();  // also from a pause
  EXPECT_TRUE(worker.Finished());

  // Ending a worker that was never resumed must neither hang on a thread that has not started nor
  // leave it unfinished.
  TRecordingWorker never;  // ends without having run
  never.AbortProcessing();
  EXPECT_TRUE(never.Finished());
}

TEST(MoniRemoteAdapterList, OnePathPerHandle) {
  TQXMoniRemoteAdapterList list;
  list.AddAdapter(u"Conn", 1);
  list.AddAdapter(u"Conn.Cmd", 2);
  // The handle is the key: the second add replaces the path and the count stays 2. The index by
  // path has to follow, so "Conn.Cmd" is no longer found and gives 0.
  list.AddAdapter(u"Conn.Cmd2", 2);  // registered again: the new path
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.FindByHandle(2), u"Conn.Cmd2");
  EXPECT_EQ(list.FindByPath(u"Conn"), 1u);
  EXPECT_EQ(list.FindByPath(u"Conn.Cmd"), 0u);
  list.RemoveAdapter(1);
  // Removing a handle that is not in the list changes nothing and raises nothing.
  list.RemoveAdapter(99);
  EXPECT_EQ(list.IndexOf(1), -1);
  EXPECT_EQ(list.FindByHandle(1), u"");
  // Removing handle 1 leaves no gap: the remaining entry is found at position 0.
  EXPECT_EQ(list.GetHandle(0), 2u);
  EXPECT_EQ(list.GetPath(0), u"Conn.Cmd2");
}


// The list's indexes against a plain model, through a long run of adds, re-adds and removals
// (several handles sharing a path among them).
TEST(MoniRemoteAdapterList, IndexesFollowEveryChange) {
  TQXMoniRemoteAdapterList list;
  std::map<uint32_t, String> model;
  // The seed is fixed, so a failing run repeats exactly.
  uint32_t seed = 12345;
  auto next = [&](uint32_t AMod) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods; shifting them out keeps the
    // choices of handle, action and path from falling into a pattern.
    return (seed >> 8) % AMod;
  };
  for (int step = 0; step < 5000; ++step) {
    // Handles run from 1 to 200, since 0 is the answer of FindByPath for a path it does not know.
    // With just 50 paths for up to 200 handles, sharing is frequent, and about a third of the
    // steps are removals.
    const uint32_t handle = 1 + next(200);
    if (next(3) == 0) {
      list.RemoveAdapter(handle);
      model.erase(handle);
    } else {
      const String path = u"P" + IntToStr(static_cast<int>(next(50)));
      list.AddAdapter(path, handle);
      model[handle] = path;
    }
  }
  ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
  size_t chars = 0;
  std::map<String, int> perPath;
  for (const auto& [handle, path] : model) {
    // PathChars counts a path once for every handle that carries it: two handles with "P7" add 4,
    // not 2.
    chars += path.size();
    ++perPath[path];
    EXPECT_EQ(list.FindByHandle(handle), path);
    // The position of an entry is not laid down, as removals may move entries; the test only asks
    // that IndexOf, GetHandle and GetPath agree on it.
    const int i = list.IndexOf(handle);
    ASSERT_GE(i, 0);
    EXPECT_EQ(list.GetHandle(i), handle);
    EXPECT_EQ(list.GetPath(i), path);
  }
  EXPECT_EQ(list.PathChars(), chars);
  for (int p = 0; p < 50; ++p) {
    const String path = u"P" + IntToStr(p);
    const uint32_t found = list.FindByPath(path);
    if (perPath.count(path) == 0) {
      EXPECT_EQ(found, 0u);
    } else {
      ASSERT_NE(found, 0u);
      // Several handles may share the path and any of them is a valid answer, so the handle found
      // is looked up in the model instead of being compared with a particular one. A stale handle
      // that was removed makes at() throw.
      EXPECT_EQ(model.at(found), path);
    }
  }
  for (uint32_t h = 1; h <= 200; ++h)
    if (model.count(h) == 0) { EXPECT_EQ(list.IndexOf(h), -1); }
  // Clear has to empty the lookups and the character total along with the entries, or a later
  // search would still lead to an entry that is gone.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.PathChars(), 0u);
  EXPECT_EQ(list.FindByPath(u"P1"), 0u);
}

}  // namespace
