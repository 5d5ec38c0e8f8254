// Blobs: the information reply read within its bounds, and on the test server values longer than
// a segment, empty ones, raw bytes on a UTF-8 attachment, UTF-8 text read whole and in chunks
// (also where the blob's segments cut a character), failures and calls in the wrong state.
#include "RtlExcept.h"
#include "RtlString.h"
#include "uQXPhysIB_fixture.h"

namespace QuonixTest {
namespace {

std::string Reply(std::initializer_list<int> ABytes) {
  std::string r;
  for (int b : ABytes) r += static_cast<char>(b);
  return r;
}

TEST(IBBlobInfo, RepliesAreReadWithinTheirLengths) {
  // Segments 2, max segment 65535 (2 bytes), total 70000 (4 bytes), type 0 (1 byte); an unknown
  // item skipped; the end marker; the rest of the buffer.
  const TIBBlobInfo info = IBBlobInfoReply(
      Reply({4, 1, 0, 2, 5, 2, 0, 0xFF, 0xFF, 99, 1, 0, 7, 6, 4, 0, 0x70, 0x11, 1, 0, 7, 1, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(info.NumSegments, 2);
  EXPECT_EQ(info.MaxSegment, 65535);
  EXPECT_EQ(info.TotalLength, 70000);
  EXPECT_EQ(info.Type, 0);
  EXPECT_EQ(IBBlobInfoReply(Reply({1})).TotalLength, -1) << "no item: nothing known";
  const std::string bad[] = {
      Reply({4, 1, 0, 2, 6, 4, 0, 1, 2}),        // a value past the reply
      Reply({4, 1, 0, 2, 6, 4}),                 // a length cut
      Reply({4, 1, 0, 2}),                       // no end marker
      Reply({6, 5, 0, 1, 2, 3, 4, 5, 1}),        // a value of 5 bytes
      Reply({4, 1, 0, 2, 2}),                    // truncated by the client
      Reply({4, 1, 0, 2, 1, 0, 0, 0, 0, 0, 2}),  // a buffer whose last byte tells truncation
      Reply({}),
  };
  for (const std::string& reply : bad) {
    SCOPED_TRACE(Hex(reply));
    EXPECT_THROW(IBBlobInfoReply(reply), EAssertionFailed);
  }
}

class IBBlobTest : public IBWrapperTest {
 protected:
  void SetUp() override {
    IBWrapperTest::SetUp();
    Db = Create({u"lc_ctype=UTF8"});
    Db->GetEncoder()->SetEncoding(TQXEncoding::ecUTF8);
    Run(*Db, {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, B BLOB SUB_TYPE 0, "
              "X BLOB SUB_TYPE TEXT CHARACTER SET UTF8)"});
    Tr = std::make_unique<TIBTransaction>(Env.get(), nullptr);
    Tr->AddDatabase(Db.get());
    Tr->StartTransaction();
  }
  void TearDown() override {
    if (Tr && Tr->GetActive()) Tr->Rollback();
    Tr.reset();
    Db.reset();
    IBWrapperTest::TearDown();
  }

  // A new blob holding the chunks, each written by one Write (ASubType 1: the chunks are UTF-16).
  ISC_QUAD NewBlob(int ASubType, std::initializer_list<std::string> AChunks) {
    TIBBlob blob(Db.get(), Tr.get(), nullptr);
    blob.Setsqlsubtype(ASubType);
    blob.Add();
    for (const std::string& chunk : AChunks)
      blob.Write(chunk.data(), static_cast<uint32_t>(ASubType == 1 ? chunk.size() / 2 : chunk.size()));
    blob.Close();
    return blob.GetBlobID();
  }
  // Column AColumn of row AID set to the blob AID.
  void Store(int AID, const char* AColumn, const ISC_QUAD& ABlob) {
    TIBStatement stmt(Db.get(), Tr.get(), nullptr);
    stmt.Prepare(u"UPDATE OR INSERT INTO T (ID, " + S(AColumn) + u") VALUES (?, ?) MATCHING (ID)");
    stmt.DescribeSelect();
    stmt.DescribeBind();
    stmt.GetInVars()->GetItems(0)->SetData(&AID, 4);
    stmt.GetInVars()->GetItems(1)->SetData(&ABlob, 8);
    stmt.Execute();
  }
  ISC_QUAD Fetch(int AID, const char* AColumn) {
    TIBStatement stmt(Db.get(), Tr.get(), nullptr);
    stmt.Prepare(u"SELECT " + S(AColumn) + u" FROM T WHERE ID = " + IntToStr(AID));
    stmt.DescribeSelect();
    stmt.DescribeBind();
    stmt.Open(true);
    EXPECT_TRUE(stmt.Fetch());
    ISC_QUAD id{};
    EXPECT_TRUE(stmt.GetOutVars()->GetItems(0)->GetData(&id));
    return id;
  }
  // The blob read in reads of AChunk (bytes, or characters when national), each checked to stay
  // within it; the chunks joined.
  static std::string ReadAll(TIBBlob& ABlob, uint32_t AChunk) {
    const size_t unit = ABlob.GetNational() ? 2 : 1;
    std::string all;
    std::string buffer(AChunk * unit + 8, '\x5A');
    for (int guard = 0; guard < 1000000; ++guard) {
      const uint32_t n = ABlob.Read(buffer.data(), AChunk);
      EXPECT_LE(n, AChunk);
      EXPECT_EQ(buffer[AChunk * unit], '\x5A') << "nothing written past the caller's room";
      if (n == 0) break;
      all.append(buffer.data(), n * unit);
    }
    return all;
  }
  static std::string Wide(const String& AText) {
    return std::string(reinterpret_cast<const char*>(AText.data()), AText.size() * 2);
  }

  std::unique_ptr<TIBDatabase> Db;
  std::unique_ptr<TIBTransaction> Tr;
};

TEST_F(IBBlobTest, ValuesLongerThanASegmentReadBackInChunksOfAnySize) {
  std::string data(70000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  Store(1, "B", NewBlob(0, {data}));
  for (uint32_t chunk : {TIBBlob::C_MaxSegment, 4096u, 7u, 100000u}) {
    SCOPED_TRACE(chunk);
    TIBBlob blob(Db.get(), Tr.get(), nullptr);
    blob.SetBlobID(Fetch(1, "B"));
    blob.Open();
    EXPECT_TRUE(blob.GetIsOpen());
    EXPECT_FALSE(blob.GetNational());
    EXPECT_EQ(blob.Gettotal_length(), 70000);
    EXPECT_EQ(blob.Getnum_segments(), 2) << "written as 65535 and 4465 bytes";
    EXPECT_EQ(blob.Getmax_segment(), 65535);
    EXPECT_EQ(ReadAll(blob, chunk), data);
    blob.Close();
  }
  // One read longer than the whole value answers the total length.
  TIBBlob blob(Db.get(), Tr.get(), nullptr);
  blob.SetBlobID(Fetch(1, "B"));
  blob.Open();
  std::string buffer(200000, '\0');
  EXPECT_EQ(blob.Read(buffer.data(), 200000), 70000u);
  EXPECT_EQ(blob.Read(buffer.data(), 200000), 0u);
}

TEST_F(IBBlobTest, BinaryBlobsOfAUTF8AttachmentKeepEveryByte) {
  // Bytes that are no UTF-8, a zero, a lone lead byte at the end.
  const std::string data("\xFF\xFE\x00\x80\xC3(\xE2\x82\x28\xF0\x9F\x98\xC3", 14);
  Store(1, "B", NewBlob(0, {data.substr(0, 5), data.substr(5)}));
  TIBBlob blob(Db.get(), Tr.get(), nullptr);
  blob.SetBlobID(Fetch(1, "B"));
  blob.Open();
  EXPECT_EQ(blob.Gettotal_length(), 14);
  EXPECT_EQ(ReadAll(blob, 3), data);
}

TEST_F(IBBlobTest, AnEmptyNewBlobHasAnIdentifier) {
  const ISC_QUAD id = NewBlob(0, {});
  EXPECT_TRUE(id.gds_quad_high != 0 || id.gds_quad_low != 0);
  Store(1, "B", id);
  TIBBlob blob(Db.get(), Tr.get(), nullptr);
  blob.SetBlobID(Fetch(1, "B"));
  blob.Open();
  EXPECT_EQ(blob.Gettotal_length(), 0);
  char c = 0;
  EXPECT_EQ(blob.Read(&c, 1), 0u);
  blob.Close();
  Tr->Commit();
  EXPECT_TRUE(Holds(*Db, "EXISTS (SELECT 1 FROM T WHERE ID = 1 AND B IS NOT NULL AND OCTET_LENGTH(B) = 0)"));
}

TEST_F(IBBlobTest, UTF8TextReadsAsCharactersWholeAndInChunks) {
  // Two-byte, three-byte and four-byte characters (the last a surrogate pair on our side).
  const String text = S("äöü€a😀ß");
  Store(1, "X", NewBlob(1, {Wide(text)}));
  // The server stored the characters, not the UTF-16 bytes.
  Tr->Commit();
  EXPECT_TRUE(Holds(*Db, "(SELECT CHAR_LENGTH(X) FROM T WHERE ID = 1) = 7"));
  EXPECT_TRUE(Holds(*Db, "(SELECT OCTET_LENGTH(X) FROM T WHERE ID = 1) = 16"));
  Tr->StartTransaction();
  // Reads with room for at least a pair (a read of one unit cannot take it).
  for (uint32_t chunk : {2u, 3u, 100u}) {
    SCOPED_TRACE(chunk);
    TIBBlob blob(Db.get(), Tr.get(), nullptr);
    blob.Setsqlsubtype(1);
    blob.SetBlobID(Fetch(1, "X"));
    blob.Open();
    EXPECT_TRUE(blob.GetNational());
    EXPECT_EQ(ReadAll(blob, chunk), Wide(text));
  }
  // Three characters of two bytes each read as 3 characters.
  Store(2, "X", NewBlob(1, {Wide(S("äöü"))}));
  TIBBlob blob(Db.get(), Tr.get(), nullptr);
  blob.Setsqlsubtype(1);
  blob.SetBlobID(Fetch(2, "X"));
  blob.Open();
  char16_t buffer[16] = {};
  EXPECT_EQ(blob.Read(buffer, 16), 3u);
  EXPECT_EQ(String(buffer, 3), S("äöü"));
}

TEST_F(IBBlobTest, ACharacterCutBetweenSegmentsIsDeliveredWhole) {
  // Written as raw segments "a\xC3" and "\xA4b\xE2\x82" and "\xAC": "aäb€" in three segments.
  Store(1, "X", NewBlob(0, {"a\xC3", "\xA4" "b\xE2\x82", "\xAC"}));
  for (uint32_t chunk : {1u, 2u, 4u}) {
    SCOPED_TRACE(chunk);
    TIBBlob blob(Db.get(), Tr.get(), nullptr);
    blob.Setsqlsubtype(1);
    blob.SetBlobID(Fetch(1, "X"));
    blob.Open();
    EXPECT_EQ(blob.Getnum_segments(), 3);
    EXPECT_EQ(ReadAll(blob, chunk), Wide(S("aäb€")));
  }
}

TEST_F(IBBlobTest, AFailedOpenLeavesTheBlobClosed) {
  TIBBlob blob(Db.get(), Tr.get(), nullptr);
  blob.SetBlobID(ISC_QUAD{0x7FFF, 0x12345});
  EXPECT_THROW(blob.Open(), EIBNativeException);
  EXPECT_FALSE(blob.GetIsOpen());
  char c = 0;
  EXPECT_THROW(blob.Read(&c, 1), EAssertionFailed);
  // The same object still makes a blob.
  blob.Add();
  EXPECT_TRUE(blob.GetIsOpen());
  blob.Close();
}

TEST_F(IBBlobTest, CallsInTheWrongStateAreAssertionFailures) {
  TIBBlob blob(Db.get(), Tr.get(), nullptr);
  char c = 'x';
  EXPECT_THROW(blob.Read(&c, 1), EAssertionFailed);
  EXPECT_THROW(blob.Write(&c, 1), EAssertionFailed);
  EXPECT_THROW(blob.Close(), EAssertionFailed);
  blob.Add();
  EXPECT_THROW(blob.Add(), EAssertionFailed);
  EXPECT_THROW(blob.Open(), EAssertionFailed);
  EXPECT_TRUE(blob.GetIsOpen());
  blob.Write(&c, 1);
  blob.Close();
  EXPECT_THROW(blob.Close(), EAssertionFailed);
}

}  // namespace
}  // namespace QuonixTest
