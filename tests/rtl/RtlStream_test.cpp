/*
 * Drives the memory, byte-array and file streams through one shared operation table and seeded
 * random sequences, then checks particular behaviour with fixed data: exact transfers, external
 * memory, saving and loading, text encodings, file modes and locks. The stream position carries
 * state from line to line, so an inserted read, write or seek changes what the following
 * expectations see. Tests that touch the disk take their paths from a temporary directory,
 * declared before the streams so that these are closed before it is removed.
 */
#include "RtlStream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "RtlEncoding.h"
#include "RtlFiles.h"
#include "RtlString.h"
#include "StreamReference.h"

using namespace Quonix;
using namespace Quonix::testing;

namespace {

// Makes a unique directory on construction and deletes it with its contents on destruction. Pass
// it by reference, because the destructor of a copy would delete the same directory.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable buffer.
    std::string t = Utf8Encode(GetTempDir()) + "/qxstream.XXXXXX";
    Path = Utf8ToString(::mkdtemp(t.data()));
  }
  ~TempDir() { std::system(("rm -rf '" + Utf8Encode(Path) + "'").c_str()); }
  String File(const char* name) const { return Path + u"/" + Utf8ToString(name); }
  String Path;
};

struct StreamCase {
  const char* name;
  // A factory instead of a ready stream, so that each run starts on a fresh one.
  std::function<std::unique_ptr<TStream>(const TempDir&)> make;
};

const StreamCase kStreams[] = {
    {"TMemoryStream", [](const TempDir&) { return std::make_unique<TMemoryStream>(); }},
    {"TBytesStream", [](const TempDir&) { return std::make_unique<TBytesStream>(); }},
    {"TFileStream", [](const TempDir& d) { return std::make_unique<TFileStream>(d.File("f.bin"), fmCreate); }},
};

}  // namespace

TEST(RtlStream, EveryStreamFollowsTheReferenceModel) {
  for (const StreamCase& c : kStreams) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RunAgainstModel(*c.make(dir), StreamOpTable());
    // Fixed seeds make a failing sequence repeatable, and the trace names the seed.
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(seed);
      TempDir d2;
      RunAgainstModel(*c.make(d2), RandomStreamOps(seed, 400, 20000));
    }
  }
}

TEST(RtlStream, ShortTransfersRaiseAndCopyFromZeroCopiesAll) {
  TMemoryStream src;
  src.WriteBuffer("abcdef", 6);
  char buf[10];
  // Two of the six bytes remain after position 4, so an exact read of three must throw.
  src.SetPosition(4);
  EXPECT_THROW(src.ReadBuffer(buf, 3), EReadError);

  TMemoryStream dst;
  // A position other than 0 shows that a count of 0 rewinds the source first.
  src.SetPosition(3);
  EXPECT_EQ(dst.CopyFrom(&src, 0), 6);  // 0: from the start, everything
  EXPECT_EQ(std::string(static_cast<char*>(dst.GetMemory()), 6), "abcdef");
  // A positive count starts at the current position instead: bytes 2 and 3, "cd", land behind the
  // six already copied. That leaves the source at 4 with two bytes, too few for the five requested
  // below.
  src.SetPosition(2);
  EXPECT_EQ(dst.CopyFrom(&src, 2), 2);
  EXPECT_EQ(std::string(static_cast<char*>(dst.GetMemory()), 8), "abcdefcd");
  EXPECT_THROW(dst.CopyFrom(&src, 5), EReadError);

  // Little-endian data.
  TMemoryStream d;
  d.WriteData<uint32_t>(0x01020304u);
  d.WriteData<int16_t>(-2);
  EXPECT_EQ(std::string(static_cast<char*>(d.GetMemory()), 6), std::string("\x04\x03\x02\x01\xFE\xFF", 6));
  d.SetPosition(0);
  uint32_t u = 0;
  int16_t s = 0;
  EXPECT_EQ(d.ReadData(u), 4);
  EXPECT_EQ(d.ReadData(s), 2);
  EXPECT_EQ(u, 0x01020304u);
  EXPECT_EQ(s, -2);
  // At the end of the data ReadData reports 0 bytes and does not throw, unlike ReadBuffer.
  EXPECT_EQ(d.ReadData(u), 0);
  EXPECT_EQ(d.Seek(1, soFromBeginning), 1);  // the 32-bit form
  EXPECT_THROW(d.Seek(1, uint16_t{7}), EStreamError);
}

TEST(RtlStream, SetPointerUsesExternalMemoryWithoutOwningIt) {
  char external[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
  auto ms = std::make_unique<TMemoryStream>();
  ms->WriteBuffer("old", 3);
  // Replaces the "old" content and rewinds, hence size 8 and position 0.
  ms->SetPointer(external, 8);
  EXPECT_EQ(ms->GetSize(), 8);
  EXPECT_EQ(ms->GetPosition(), 0);
  char buf[4] = {};
  ms->ReadBuffer(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "123");
  ms->Write("x", 1);  // inside: writes through
  EXPECT_EQ(external[3], 'x');
  ms->Seek(int64_t{0}, TSeekOrigin::soEnd);
  ms->WriteBuffer("9A", 2);  // growing moves the content into the stream's own memory
  EXPECT_NE(ms->GetMemory(), static_cast<void*>(external));
  EXPECT_EQ(std::string(static_cast<char*>(ms->GetMemory()), 10), "123x5678" "9A");
  EXPECT_EQ(std::string(external, 8), "123x5678");
  ms.reset();  // must not free `external` (the sanitizer run would catch it)

  TMemoryStream view;
  view.SetPointer(external, 8);
  view.Clear();
  EXPECT_EQ(view.GetSize(), 0);
  EXPECT_EQ(std::string(external, 8), "123x5678");
}

TEST(RtlStream, MemoryStreamSaveAndLoad) {
  TempDir dir;
  TMemoryStream ms;
  std::string payload(100000, 'q');
  // One odd byte in a uniform payload reveals blocks that were shifted or swapped.
  payload[77777] = 'Z';
  ms.WriteBuffer(payload.data(), static_cast<int64_t>(payload.size()));
  EXPECT_GE(ms.GetCapacity(), ms.GetSize());
  ms.SaveToFile(dir.File("m.bin"));
  EXPECT_EQ(FileSize(dir.File("m.bin")), 100000);

  TMemoryStream back;
  // Loading must replace earlier content, so the size is 100000 and not 100004.
  back.WriteBuffer("junk", 4);
  back.LoadFromFile(dir.File("m.bin"));
  EXPECT_EQ(back.GetSize(), 100000);
  EXPECT_EQ(std::string(static_cast<char*>(back.GetMemory()), 100000), payload);

  TBytesStream bs(TBytes{1, 2, 3});
  EXPECT_EQ(bs.GetSize(), 3);
  // The stream starts at position 0, where a write would overwrite the 1 instead of appending.
  bs.Seek(int64_t{0}, TSeekOrigin::soEnd);
  bs.WriteData<uint8_t>(4);
  EXPECT_EQ(bs.GetSize(), 4);
  EXPECT_EQ(TBytes(bs.GetBytes().begin(), bs.GetBytes().begin() + 4), (TBytes{1, 2, 3, 4}));

  TStringStream ss(String(u"h\u00E9llo \U0001F600"));
  EXPECT_EQ(ss.GetSize(), 11);  // UTF-8 bytes
  EXPECT_EQ(ss.ReadString(1), u"h");
  ss.Seek(int64_t{0}, TSeekOrigin::soEnd);
  ss.WriteString(u"!");
  EXPECT_EQ(ss.GetDataString(), u"h\u00E9llo \U0001F600!");

  TStringStream wide(u"a\U0001F600", TEncoding::Unicode());
  // Two bytes for the a and four for the surrogate pair. ReadString counts bytes as well, so two
  // of them yield just the a below.
  EXPECT_EQ(wide.GetSize(), 6);  // UTF-16LE, no preamble
  EXPECT_EQ(std::string(static_cast<char*>(wide.GetMemory()), 2), std::string("a\0", 2));
  EXPECT_EQ(wide.GetDataString(), u"a\U0001F600");
  EXPECT_EQ(wide.ReadString(2), u"a");
}

TEST(RtlStream, FileStreamModesLocksAndErrors) {
  TempDir dir;
  const String name = dir.File("secret.txt");
  {
    TFileStream fs(name, fmCreate, 0600);
    fs.WriteBuffer("hello", 5);
  }
  struct stat st;
  ASSERT_EQ(::stat(Utf8Encode(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  try {
    TFileStream missing(dir.File("none.txt"), fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.GetMessage().find(u"none.txt"), String::npos);
    EXPECT_NE(e.GetMessage().find(u"No such file"), String::npos);
  }
  EXPECT_THROW(TFileStream(dir.File("no/such/dir.txt"), fmCreate), EFCreateError);

  {
    TFileStream holder(name, fmOpenReadWrite | fmShareExclusive);
    // The refusal comes within one process, so the lock has to conflict between separate opens and
    // not just between processes.
    EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyWrite), EFOpenError);
    // A refused create must not have truncated the file.
    EXPECT_THROW(TFileStream(name, fmCreate | fmShareExclusive), EFOpenError);
    EXPECT_EQ(FileSize(name), 5);
    TFileStream unlocked(name, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(unlocked.GetSize(), 5);
  }
  {
    TFileStream r1(name, fmOpenRead | fmShareDenyWrite);
    TFileStream r2(name, fmOpenRead | fmShareDenyWrite);  // shared locks coexist
    EXPECT_THROW(TFileStream(name, fmOpenWrite | fmShareExclusive), EFOpenError);
    char buf[5];
    r2.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_THROW(r2.Write("x", 1), EWriteError);  // read-only descriptor
    // The descriptor must close on exec, so that a started program does not inherit the file.
    EXPECT_NE(::fcntl(r2.GetHandle(), F_GETFD) & FD_CLOEXEC, 0);
  }
}
