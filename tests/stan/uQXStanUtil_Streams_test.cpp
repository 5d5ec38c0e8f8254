/*
 * Exercises the buffered file stream against real files, then the scratch buffer, reference
 * counter, wide string builder, string list, shared-memory stream and memory pool in memory alone.
 * The file tests get a temporary directory from their fixture and read results back through a
 * separate stream, so they see what has reached the disk, not what is still pending in the buffer.
 * Block scopes matter throughout: closing one destroys the stream, and the checks after it rely on
 * that.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "../rtl/StreamReference.h"
#include "RtlFiles.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace Quonix::testing;

namespace {

class StanStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = Utf8Encode(GetTempDir()) + "/qxstan.XXXXXX";
    // mkdtemp replaces the X's in place, so t must be a writable string, and its final content is
    // the directory's name.
    Dir = Utf8ToString(::mkdtemp(t.data()));
  }
  void TearDown() override { std::system(("rm -rf '" + Utf8Encode(Dir) + "'").c_str()); }
  String F(const char16_t* name) const { return Dir + u"/" + name; }
  static std::string Get(const String& name) {
    TMemoryStream ms;
    ms.LoadFromFile(name);
    return std::string(static_cast<char*>(ms.GetMemory()), static_cast<size_t>(ms.GetSize()));
  }
  String Dir;
};

}  // namespace

// The buffered stream must behave exactly like a plain one, for every buffer size, and leave the
// same bytes on disk once freed.
TEST_F(StanStreamTest, BufferedFileStreamFollowsTheReferenceModel) {
  for (uint16_t bufSize : {uint16_t{1}, uint16_t{7}, uint16_t{64}, uint16_t{4096}, uint16_t{32767}}) {
    SCOPED_TRACE(bufSize);
    std::vector<std::vector<TStreamOp>> tables = {StreamOpTable()};
    // The limit grows with the buffer, from 13 for size 1 to 98311 for size 32767, and is computed
    // as int, so it cannot wrap at 16 bits.
    for (unsigned seed = 1; seed <= 6; ++seed) tables.push_back(RandomStreamOps(seed, 500, 3 * bufSize + 10));
    for (size_t t = 0; t < tables.size(); ++t) {
      SCOPED_TRACE(t);
      const String name = F(u"buf.bin");
      TMemoryStream expected;
      {
        TQXFileStream fs(name, fmCreate, bufSize);
        RunAgainstModel(fs, tables[t]);
        // A fatal assertion inside the helper only leaves the helper, so the test has to stop
        // itself here.
        if (::testing::Test::HasFatalFailure()) return;
        fs.SetPosition(0);
        expected.CopyFrom(&fs, 0);
      }
      EXPECT_EQ(Get(name), std::string(static_cast<char*>(expected.GetMemory()), static_cast<size_t>(expected.GetSize())));
    }
  }
}

TEST_F(StanStreamTest, BufferedFileStreamWritesBackOnlyWhatChanged) {
  const String name = F(u"data.bin");
  {
    TFileStream fs(name, fmCreate);
    std::string content(1000, ' ');
    // Byte i is the letter i % 26, which makes offsets readable: 300 % 26 is 14, hence 'o' at 300.
    for (int i = 0; i < 1000; ++i) content[i] = static_cast<char>('a' + i % 26);
    fs.WriteBuffer(content.data(), 1000);
  }
  {
    TQXFileStream fs(name, fmOpenReadWrite, 100);
    char big[150];
    fs.SetPosition(300);
    fs.ReadBuffer(big, 150);  // a direct read: the buffer is emptied at 300
    fs.SetPosition(310);      // inside the buffer's window, but past its valid bytes
    fs.WriteBuffer("XY", 2);
    // Leaves the window at 300 with "XY" still pending; those bytes must survive the move to be
    // found on disk below.
    fs.SetPosition(0);
    fs.WriteBuffer("B", 1);
    fs.SyncBuffer(false);
    std::string disk = Get(name);
    EXPECT_EQ(disk.substr(0, 2), "Bb");
    EXPECT_EQ(disk.substr(300, 14), "opqrstuvwxXYab");  // bytes 300..309 untouched
    fs.Seek(int64_t{0}, TSeekOrigin::soEnd);
    fs.WriteBuffer("END", 3);
    EXPECT_EQ(fs.GetSize(), 1003);  // counts the pending bytes
    EXPECT_EQ(FileSize(name), 1000);
  }
  EXPECT_EQ(FileSize(name), 1003);
  EXPECT_EQ(Get(name).substr(1000), "END");
}

TEST(StanUtil, ScratchBufferSizes) {
  TQXBuffer b;
  EXPECT_EQ(b.GetPtr(), nullptr);
  EXPECT_EQ(b.GetSize(), 134u);
  b.Check(10);
  EXPECT_EQ(b.GetSize(), 134u);
  static_cast<char*>(b.GetPtr())[0] = 'k';
  b.Check(200);
  EXPECT_EQ(b.GetSize(), 202u);
  EXPECT_EQ(static_cast<char*>(b.GetPtr())[0], 'k');  // kept on growth
  b.Check(50);
  EXPECT_EQ(b.GetSize(), 202u);  // never shrinks
  b.Release();
  EXPECT_EQ(b.GetPtr(), nullptr);
  EXPECT_EQ(b.GetSize(), 134u);

  // Each size exceeds the initial 134, which would otherwise hide a wrong result. The totals are
  // 405, 303, 204 and 502; the last + 2 is the surplus also seen above, where Check(200) gives
  // 202.
  struct Case {
    TQXDataType src, dest;
    uint32_t len, size;
  } cases[] = {
      {TQXDataType::dtWideString, TQXDataType::dtAnsiString, 200, 2 * 200 + 2 + 1 + 2},
      {TQXDataType::dtAnsiString, TQXDataType::dtMemo, 300, 300 + 1 + 2},
      {TQXDataType::dtInt32, TQXDataType::dtXML, 100, 2 * 100 + 2 + 2},
      {TQXDataType::dtBlob, TQXDataType::dtBlob, 500, 500 + 2},
  };
  for (const Case& c : cases) {
    TQXBuffer e;
    uint32_t destLen = 0;
    e.Extend(c.len, destLen, c.src, c.dest);
    EXPECT_EQ(destLen, c.len);
    EXPECT_EQ(e.GetSize(), c.size);
  }
}

namespace {
// The counter is a member of the object it frees, so deaths are tallied in an int that outlives
// both.
struct Owned : TObject {
  explicit Owned(int& deaths) : Deaths(deaths), Counter(this) {}
  ~Owned() override { ++Deaths; }
  int& Deaths;
  TQXRefCounter Counter;
};
}  // namespace

TEST(StanUtil, ReferenceCounterFreesItsOwnerOnlyOnceCounting) {
  int deaths = 0;
  auto* o = new Owned(deaths);
  o->Counter.AddRef();
  o->Counter.RemRef();
  o->Counter.RemRef();
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(o->Counter.GetRefs(), -1);
  // Counting starts here at 1. AddRef makes it 2, and the two RemRef calls bring it to 1 and then
  // 0, after which o dangles.
  o->Counter.CountRef(1);
  o->Counter.CountRef(5);  // already counting: no change
  EXPECT_EQ(o->Counter.GetRefs(), 1);
  o->Counter.AddRef();
  o->Counter.RemRef();
  EXPECT_EQ(deaths, 0);
  o->Counter.RemRef();  // frees the owner, and the counter with it
  EXPECT_EQ(deaths, 1);
}

TEST(StanUtil, WideStringBuilder) {
  TQXWideStringBuilder b;
  EXPECT_EQ(b.ToStr(), u"");
  EXPECT_EQ(b.ToBuf()[0], 0);
  b.AppendW(u"abc");
  EXPECT_EQ(b.GetSize(), 6);
  EXPECT_EQ(b.GetCapacity(), 64);
  // A single char is taken as a code point, while a std::string is decoded as UTF-8. The length
  // becomes 3 + 1 + 3 + 1 + 2 + 2 = 12, the emoji counting as a surrogate pair.
  b.AppendA('\xE9').AppendW(u'-', 3).AppendA(std::string("\xC3\xA9\xF0\x9F\x98\x80")).AppendW(u"xyz", 2);
  EXPECT_EQ(b.ToStr(), u"abc\u00E9---\u00E9\U0001F600xy");
  EXPECT_EQ(b.GetLength(), 12);
  EXPECT_EQ(b.ToBuf()[12], 0);
  b.SetPosition(0);  // appends go to the end whatever the position
  b.AppendW(u"!");
  EXPECT_EQ(b.ToStr().back(), u'!');
  b.SetLength(2);
  EXPECT_EQ(b.ToStr(), u"ab");
  EXPECT_EQ(b.ToBuf()[2], 0);  // the cut-off part is zeroed
  // Position and size are in bytes, length in UTF-16 units: 2 units put the position at 4.
  EXPECT_EQ(b.GetPosition(), 4);
  std::u16string big(5000, u'z');
  for (char16_t c : big) b.AppendW(c);
  EXPECT_EQ(b.GetLength(), 5002);
  EXPECT_EQ(b.ToBuf()[5002], 0);
  b.Clear();
  EXPECT_EQ(b.GetCapacity(), 0);
  EXPECT_EQ(b.ToStr(), u"");
  TQXWideStringBuilder fromAnsi(AnsiString("caf\xC3\xA9"));
  EXPECT_EQ(fromAnsi.ToStr(), u"caf\u00E9");
}

TEST(StanUtil, StringListSharedMemoryAndPool) {
  TQXStringList l;
  l.SetSorted(true);
  // "B" equals "b" while case is ignored, so it is dropped and four entries remain.
  for (const char16_t* s : {u"b", u"B", u"a", u"\u00E4", u"C"}) l.Add(s);
  // Ordinal with ASCII folding: "ä" (U+00E4) sorts after every ASCII letter.
  EXPECT_EQ(l.GetText(), u"a\r\nb\r\nC\r\n\u00E4\r\n");
  // Switching also re-sorts the entries, as "C" now precedes "a", and lets "B" in as distinct from
  // "b".
  l.SetCaseSensitive(true);
  l.Add(u"B");
  EXPECT_EQ(l.GetText(), u"B\r\nC\r\na\r\nb\r\n\u00E4\r\n");
  l.BeginUpdate();
  EXPECT_EQ(l.GetUpdateCount(), 1);
  l.EndUpdate();

  char data[] = "shared bytes";
  {
    TQXReadSharedMemoryStream s;
    s.SetData(data, 6);
    char buf[8] = {};
    // Asks for 8 bytes but only 6 were given; the zeroed buf supplies the terminator for the
    // string comparison.
    EXPECT_EQ(s.Read(buf, 8), 6);
    EXPECT_STREQ(buf, "shared");
  }
  EXPECT_STREQ(data, "shared bytes");  // neither freed nor changed

  TQXMemPool pool(48, 100, 10);
  EXPECT_EQ(pool.GetItemSize(), 48u);
  void* p = pool.Alloc();
  std::memset(p, 1, 48);
  pool.Release(p);
}
