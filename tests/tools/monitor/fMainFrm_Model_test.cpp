// The trace buffer: escaping and display lines, the four bounds with their page-out file, the
// guards that keep one slot and a bounded measure whatever it is told, a failing page-out told
// once, and the export; files in a temporary settings folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "RtlClock.h"
#include "RtlExcept.h"
#include "RtlString.h"
#include "RtlSettings.h"
#include "fMainFrm_Model.h"

using namespace Quonix;

namespace {

using M = TQXMoniBufferMode;

// Each test gets a private settings home: SetUp points XDG_CONFIG_HOME at a fresh temporary
// folder, and TearDown puts the old value back and deletes the folder. The variable belongs to the
// whole process, so these tests must run one after another within it.
class MoniBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string before setenv, which may invalidate the pointer getenv
    // gave. A variable that was not set is kept as an empty string.
    FOld = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    // mkdtemp writes the chosen name over the six X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/qxmonibufXXXXXX";
    FDir = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", FDir.c_str(), 1);
  }
  void TearDown() override {
    if (FOld.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    std::system(("rm -rf " + FDir).c_str());
  }
  // The monitor's folder, where relative names go.
  std::string Folder() const { return FDir + "/Velmor/Quonix/Monitor/"; }
  // Reads raw bytes, so line ends and a byte order mark are compared as they stand. A missing file
  // gives an empty string, just as an empty file does.
  static std::string Read(const std::string& AName) {
    std::ifstream in(AName, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Permission bits alone, without the file type. lstat looks at the entry itself, so a symbolic
  // link is not followed; 0 is the answer when nothing is found.
  static mode_t ModeOf(const std::string& AName) {
    struct stat st{};
    return ::lstat(AName.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  // Count and numbers are read in separate calls, so this suits a buffer that no other thread is
  // filling at the time.
  static std::vector<uint32_t> IDs(TQXMoniBuffer& ABuffer) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < ABuffer.GetCount(); ++i) ids.push_back(ABuffer.GetID(i));
    return ids;
  }
  // Adds the numbers AFrom to ATo, both included, as texts padded with dots to ALength: 12 at
  // length 4 becomes "12..". A number longer than that is not cut. Text and ID agree only while
  // AFrom is the next ID the buffer will give.
  static void AddNumbered(TQXMoniBuffer& ABuffer, int AFrom, int ATo, int ALength = 1) {
    for (int i = AFrom; i <= ATo; ++i) {
      String text = IntToStr(i);
      text.resize(std::max<size_t>(text.size(), ALength), u'.');
      ABuffer.Add(text, i);
    }
  }
  std::string FDir, FOld;
};

TEST_F(MoniBuffer, EscapedTextsAndTheirDisplayLines) {
  // Line is the one-line display text, which stops at the first line break and then ends in "
  // ..."; Full keeps the breaks. Tabs and control characters are replaced in both: a tab becomes
  // TabWidth blanks, or #9 when the width is 0.
  struct TCase {
    String Text;
    int TabWidth;
    String Line, Full;
  } const cases[] = {
      {u"", 2, u"", u""},
      {u"abc\r\ndef", 2, u"abc ...", u"abc\r\ndef"},
      {u"\nx", 2, u" ...", u"\nx"},
      {u"a\tb", 2, u"a  b", u"a  b"},
      {u"a\tb", 0, u"a#9b", u"a#9b"},
      {String(u"\x01") + u"x\x1B", 4, u"#1x#27", u"#1x#27"},
      {u"caf\u00E9 \U0001F600", 2, u"caf\u00E9 \U0001F600", u"caf\u00E9 \U0001F600"},
  };
  TQXMoniBuffer buffer;
  for (const TCase& c : cases) {
    buffer.SetTabWidth(c.TabWidth);
    // The cases share one buffer, so the expected ID comes from the running total just before the
    // add.
    const int before = buffer.GetTotalItems();
    buffer.Add(c.Text, 0);
    const int last = buffer.GetCount() - 1;
    EXPECT_EQ(buffer.GetText(last), c.Line) << Utf8Encode(c.Text);
    EXPECT_EQ(buffer.GetFullText(last), c.Full) << Utf8Encode(c.Text);
    EXPECT_EQ(buffer.GetID(last), static_cast<uint32_t>(before + 1)) << "even an empty text is numbered";
  }
  // A text beyond the stored length is cut with a mark, never inside a surrogate pair.
  String huge(C_QX_MoniMaxTextChars - 1, u'x');
  // The emoji takes two UTF-16 units, the first of them at the last place within the limit. A cut
  // exactly at the limit would split the pair, so both units go: 2 + 4000 = 4002 are dropped.
  huge += u"\U0001F600";
  huge += String(4000, u'y');
  buffer.Add(huge, 0);
  const String stored = buffer.GetFullText(buffer.GetCount() - 1);
  EXPECT_EQ(stored.substr(C_QX_MoniMaxTextChars - 1), u" ... [cut: 4002 more characters]");
  // The last valid index is the count less one.
  EXPECT_THROW(buffer.GetText(buffer.GetCount()), EListError);
}

TEST_F(MoniBuffer, BoundsPageOutAndGuards) {
  struct TCase {
    const char* Name;
    M Mode;
    int Capacity;
    int Adds, LineLength;
    // Both sides are sorted before they are compared, so the order written here does not matter;
    // that the newest item comes last is checked on its own.
    std::vector<uint32_t> Kept;
    std::string PagedOut;  // the page-out file afterwards
  } const cases[] = {
      {"count mode keeps the newest", M::tmLimitItems, 3, 5, 1, {3, 4, 5}, ""},
      {"count and page: each full buffer goes out before it is overwritten", M::tmLimitItemsAndPage, 3, 7, 1,
       {7, 5, 6}, "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n"},
      // 48 + 100 per slot: slots while the measure with the new one stays below 1000.
      {"memory mode", M::tmLimitMemory, 1000, 10, 100, {5, 6, 7, 8, 9, 10}, ""},
      {"a count capacity below 1 keeps one slot", M::tmLimitItems, 0, 3, 1, {3}, ""},
      {"a memory capacity too small for any line keeps one slot", M::tmLimitMemoryAndPage, 10, 3, 200, {3},
       std::string(200, '.').replace(0, 1, "1") + "\r\n" + std::string(200, '.').replace(0, 1, "2") + "\r\n"},
  };
  // In the paging row with capacity 3, item 4 finds the buffer full: 1 to 3 are written out, then
  // overwritten one by one. Item 7 does the same with 4 to 6, so 5, 6 and 7 remain. In the memory
  // row a slot measures 148: six make 888, a seventh would make 1036 and pass 1000, so items 5 to
  // 10 remain.
  for (const TCase& c : cases) {
    TQXMoniBuffer buffer;
    buffer.SetMode(c.Mode);
    buffer.SetCapacity(c.Capacity);
    // c is a reference into the array, so its address gives the row's index. A file for each row
    // keeps the paged-out lines of one row from mixing with another's.
    const std::string file = std::string("paged-") + std::to_string(&c - cases);
    buffer.SetPagingFile(Utf8ToString(file));
    AddNumbered(buffer, 1, c.Adds, c.LineLength);
    std::vector<uint32_t> kept = IDs(buffer);
    std::sort(kept.begin(), kept.end());
    std::vector<uint32_t> wanted = c.Kept;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(kept, wanted) << c.Name;
    EXPECT_EQ(buffer.GetID(buffer.GetCount() - 1), static_cast<uint32_t>(c.Adds)) << c.Name << ": the newest last";
    // The total counts the overwritten items too, unlike GetCount.
    EXPECT_EQ(buffer.GetTotalItems(), c.Adds) << c.Name;
    EXPECT_EQ(Read(Folder() + file), c.PagedOut) << c.Name;
    if (!c.PagedOut.empty()) {
      EXPECT_EQ(ModeOf(Folder() + file), 0600u) << c.Name;
      // The trailing slash is taken off because, with it, lstat would resolve a symbolic link
      // instead of describing the link itself.
      EXPECT_EQ(ModeOf(Folder().substr(0, Folder().size() - 1)), 0700u) << c.Name;
    }
  }
  // A number that is no mode falls back to the memory limit.
  EXPECT_EQ(QXMoniBufferModeOf(7), M::tmLimitMemory);
  EXPECT_EQ(QXMoniBufferModeOf(1), M::tmLimitItemsAndPage);
}

// The measure counts what a slot holds: a multi-line text's full length too, so a peer's
// largest texts cannot fill memory under a small display line.
TEST_F(MoniBuffer, AMultiLineTextCountsWhollyInTheMeasure) {
  // No mode is set here: the test relies on a new buffer limiting memory, since a limit of 1000
  // items would leave room for both texts.
  TQXMoniBuffer buffer;
  buffer.SetCapacity(1000);
  // The display line is just "select ...", 10 characters, while the full text has 2007. Measured
  // by the line alone, both items would fit well below 1000.
  buffer.Add(u"select\n" + String(2000, u'x'), 0);
  buffer.Add(u"y", 0);
  EXPECT_EQ(buffer.GetCount(), 1) << "the second overwrote the first";
  EXPECT_EQ(buffer.GetText(0), u"y");
}

TEST_F(MoniBuffer, AFailingPageOutIsToldOnceAndTheBufferGoesOn) {
  TQXMoniBuffer buffer;
  buffer.SetMode(M::tmLimitItemsAndPage);
  buffer.SetCapacity(2);
  // Nothing creates the folder "missing", so the file cannot be opened.
  buffer.SetPagingFile(Utf8ToString(FDir + "/missing/paged"));
  // Two adds fill both slots without any page-out; item 3 is the first that has to overwrite.
  AddNumbered(buffer, 1, 2);
  EXPECT_THROW(buffer.Add(u"3", 3), EFOpenError);
  EXPECT_EQ(IDs(buffer), (std::vector<uint32_t>{2, 3})) << "stored all the same";
  // Items 5, 7 and 9 each start a new round, where a page-out is due, yet nothing is thrown. The
  // items that could not be written are overwritten all the same.
  EXPECT_NO_THROW(AddNumbered(buffer, 4, 9));
  EXPECT_EQ(IDs(buffer), (std::vector<uint32_t>{8, 9}));
  // Once it works again, a later failure is told again.
  buffer.SetPagingFile(u"paged");
  // Item 10 takes the second slot; item 11 starts a new round and writes out 9 and 10. That
  // success also guarantees that the monitor's folder exists, which the symbolic link made further
  // down needs.
  AddNumbered(buffer, 10, 11);
  EXPECT_EQ(Read(Folder() + "paged"), "9\r\n10\r\n");
  buffer.SetPagingFile(u"");
  AddNumbered(buffer, 12, 12);
  // Item 12 went into the second slot, so item 13 is the one that needs the page-out file.
  EXPECT_THROW(AddNumbered(buffer, 13, 13), EFOpenError);
  // A page-out file that is a symbolic link is not followed: the link's target stays as it was.
  ASSERT_EQ(::symlink((FDir + "/target").c_str(), (Folder() + "linked").c_str()), 0);
  { std::ofstream(FDir + "/target") << "kept"; }
  TQXMoniBuffer linked;
  linked.SetMode(M::tmLimitItemsAndPage);
  // With a single slot, the second add already has to page out the first item.
  linked.SetCapacity(1);
  linked.SetPagingFile(u"linked");
  AddNumbered(linked, 1, 1);
  EXPECT_THROW(AddNumbered(linked, 2, 2), EFOpenError);
  EXPECT_EQ(Read(FDir + "/target"), "kept");
}

TEST_F(MoniBuffer, ExportAndClear) {
  TQXMoniBuffer buffer;
  std::string bytes = Read("/nonexistent");
  buffer.SaveToFile(u"empty.txt", true, true);
  // An export without items still holds the UTF-16LE byte order mark.
  EXPECT_EQ(Read(Folder() + "empty.txt"), "\xFF\xFE");
  EXPECT_EQ(ModeOf(Folder() + "empty.txt"), 0600u);

  buffer.Add(u"one", 0);
  buffer.Add(u"two\r\nlines", 0);
  buffer.SaveToFile(Utf8ToString(FDir + "/numbered.txt"), true, false);
  // The number is right-aligned in ten places and followed by two blanks. The second item is
  // exported with its full text, so its own line break stays inside it.
  const String expected = u"         1  one\r\n         2  two\r\nlines\r\n";
  // The expected text is compared through its bytes in memory, two for each unit, which matches
  // the file's UTF-16LE on a little-endian machine.
  EXPECT_EQ(Read(FDir + "/numbered.txt"),
            std::string("\xFF\xFE") + std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * 2));
  buffer.SaveToFile(Utf8ToString(FDir + "/timed.txt"), false, true);
  // The size checked below adds up to 92 bytes: 2 for the mark, 38 for the 19 characters of the
  // first item with its line end, and 52 for the 26 of the second, whose inner line break counts
  // as two.
  const std::string timed = Read(FDir + "/timed.txt");
  // "hh:nn:ss:zzz  one": the time in front, two blanks, the text.
  EXPECT_EQ(timed.size(), 2 + (14 + 3 + 2) * 2 + (14 + 10 + 2) * 2);
  // A failed export must leave the buffer's items as they were.
  EXPECT_THROW(buffer.SaveToFile(Utf8ToString(FDir + "/missing/x.txt"), true, true), Exception);
  EXPECT_EQ(buffer.GetCount(), 2);

  // Asking also resets the flag, so a second call with nothing in between answers false. Clear
  // counts as a change just as the adds do.
  EXPECT_TRUE(buffer.CheckChanged());
  EXPECT_FALSE(buffer.CheckChanged());
  buffer.Clear();
  EXPECT_TRUE(buffer.CheckChanged());
  EXPECT_FALSE(buffer.CheckChanged());
  buffer.Add(u"again", 0);
  // Clear starts the numbering again at 1.
  EXPECT_EQ(buffer.GetID(0), 1u);
  // An item's time is the wall clock at the clear plus the ticks since.
  const double age = Now().Value - buffer.GetTime(0).Value;
  // The item was added with tick 0, which lies the machine's whole tick count before the clear.
  // After one hour of ticks its time is therefore an hour ago, an age of 1/24 day. Dividing by
  // 86400000 turns milliseconds into days; the tolerance is one second.
  EXPECT_LT(std::abs(age - static_cast<double>(GetTickCount64Ms()) / 86400000.0), 1.0 / 86400.0);
}

}  // namespace

namespace {

using MonitorOptions = MoniBuffer;  // the same temporary settings folder

// A reader holds the buffer still for all its reads while another thread adds to it (the
// server's thread, when events are not handed to the main thread): count, numbers, lines and
// times of one state, in order, though the buffer overwrites meanwhile.
TEST_F(MoniBuffer, AReaderSeesOneStateWhileAnotherThreadAdds) {
  TQXMoniBuffer buffer;
  buffer.SetMode(M::tmLimitItems);
  // A small capacity against 20000 adds makes the buffer overwrite for almost the whole run.
  buffer.SetCapacity(50);
  // One item goes in before the thread starts, so the first read already finds a count of at least
  // 1.
  AddNumbered(buffer, 1, 1);
  std::atomic<bool> done{false};
  std::thread adder([&] {
    for (int i = 2; i <= 20000; ++i) buffer.Add(IntToStr(i), i);
    done = true;
  });
  int reads = 0;
  // The second condition forces at least one read even if the adder finishes before the loop
  // begins.
  while (!done || reads == 0) {
    // The reader lives for one pass only. Its end between passes is what lets the adding thread go
    // on.
    const TQXMoniBuffer::TReader items(buffer);
    const int count = items.GetCount();
    ASSERT_GE(count, 1);
    const uint32_t first = items.GetID(0);
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(items.GetID(i), first + i);
      // Item n was added with the text n, so a line that belonged to another ID would show at
      // once.
      ASSERT_EQ(items.GetText(i), IntToStr(static_cast<int>(first) + i));
      ASSERT_EQ(items.GetFullText(i), items.GetText(i));
    }
    // The buffer itself is asked while the reader still holds it, so this getter has to stay
    // callable from the holding thread.
    ASSERT_EQ(first + count - 1, static_cast<uint32_t>(buffer.GetTotalItems()));
    ++reads;
  }
  // IDs takes no reader, so the adder must have ended before it is called.
  adder.join();
  EXPECT_EQ(IDs(buffer).back(), 20000u);
}

TEST_F(MonitorOptions, DefaultsRoundTripAndDamagedValuesOneByOne) {
  TQXMoniOptions defaults;
  defaults.LoadFromRegistry();  // no key: every default
  EXPECT_EQ(defaults.ListeningPort, 8050);
  EXPECT_EQ(defaults.BufferMode, M::tmLimitMemory);
  EXPECT_EQ(defaults.BufferCapacity, 262144);
  // 4095 is 2^12 - 1: the twelve lowest bits are set.
  EXPECT_EQ(defaults.EventKinds.Bits(), 4095u);
  EXPECT_TRUE(defaults.FormatWithID && defaults.FormatWithTime && defaults.ClntAutoSwitch);
  EXPECT_FALSE(defaults.AdaptAutoSwitch);

  // The fields whose defaults were checked above now get other values, so one that was not stored
  // would come back as its default and fail the comparison.
  TQXMoniOptions changed;
  changed.ClntAutoSwitch = false;
  changed.AdaptAutoSwitch = true;
  changed.CollectingPaused = true;
  changed.DisplayingPaused = true;
  changed.BufferCapacity = 1000;
  changed.BufferPageFile = u"pages/trace.log";
  changed.EventKinds = TQXMoniEventKinds{TQXMoniEventKind::ekError, TQXMoniEventKind::ekVendor};
  changed.BufferMode = M::tmLimitItemsAndPage;
  changed.StayOnTop = true;
  changed.ListeningPort = 9123;
  changed.FormatWithID = false;
  changed.FormatWithTime = false;
  changed.TabWidth = 0;
  changed.SaveToRegistry();
  TQXMoniOptions read;
  read.LoadFromRegistry();
  // Compares field by field, so an option added to the thirteen has to be added here too, or its
  // loss would go unnoticed. The receiver's bounds are not covered; they have their own test
  // below.
  const auto same = [](const TQXMoniOptions& A, const TQXMoniOptions& B) {
    return A.ClntAutoSwitch == B.ClntAutoSwitch && A.AdaptAutoSwitch == B.AdaptAutoSwitch &&
           A.CollectingPaused == B.CollectingPaused && A.DisplayingPaused == B.DisplayingPaused &&
           A.BufferCapacity == B.BufferCapacity && A.BufferPageFile == B.BufferPageFile &&
           A.EventKinds == B.EventKinds && A.BufferMode == B.BufferMode && A.StayOnTop == B.StayOnTop &&
           A.ListeningPort == B.ListeningPort && A.FormatWithID == B.FormatWithID &&
           A.FormatWithTime == B.FormatWithTime && A.TabWidth == B.TabWidth;
  };
  EXPECT_TRUE(same(read, changed)) << "all thirteen round-trip";

  // Damaged values in the middle: each keeps its default, every other stays as stored.
  struct TDamage {
    // An empty Text makes the loop write Number instead. The rows cover text where a number
    // belongs and numbers outside the range, such as port 70000.
    const char16_t* Name;
    String Text;  // written as text where a number belongs
    int64_t Number;
  } const damages[] = {
      {u"BufferMode", u"x", 0}, {u"ListeningPort", String(), 70000}, {u"BufferCapacity", String(), 0},
      {u"BufferMode", String(), 7}, {u"ListeningPort", String(), 0}, {u"TabWidth", u"two", 0},
  };
  for (const TDamage& d : damages) {
    // Saving the full set again repairs what the pass before damaged, so exactly one value is
    // wrong at each load.
    changed.SaveToRegistry();
    {
      // The block ends the TRegistry object's life before the options are loaded.
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(u"\\Software\\Velmor\\Quonix\\Monitor", false));
      if (!d.Text.empty())
        reg.WriteString(d.Name, d.Text);
      else
        reg.WriteInteger(d.Name, d.Number);
    }
    TQXMoniOptions damaged;
    damaged.LoadFromRegistry();
    const String name = d.Name;
    // Starts from the defaults and copies the stored values over, except for the damaged name,
    // which must come back as its default.
    TQXMoniOptions wanted;
    wanted.ClntAutoSwitch = changed.ClntAutoSwitch;
    wanted.AdaptAutoSwitch = changed.AdaptAutoSwitch;
    wanted.CollectingPaused = changed.CollectingPaused;
    wanted.DisplayingPaused = changed.DisplayingPaused;
    wanted.BufferCapacity = name == u"BufferCapacity" ? 262144 : changed.BufferCapacity;
    wanted.BufferPageFile = changed.BufferPageFile;
    wanted.EventKinds = changed.EventKinds;
    wanted.BufferMode = name == u"BufferMode" ? M::tmLimitMemory : changed.BufferMode;
    wanted.StayOnTop = changed.StayOnTop;
    wanted.ListeningPort = name == u"ListeningPort" ? 8050 : changed.ListeningPort;
    wanted.FormatWithID = changed.FormatWithID;
    wanted.FormatWithTime = changed.FormatWithTime;
    wanted.TabWidth = name == u"TabWidth" ? 2 : changed.TabWidth;
    EXPECT_TRUE(same(damaged, wanted)) << Utf8Encode(name);
  }
  // Any non-zero number is true; the kinds are their low bits.
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Velmor\\Quonix\\Monitor", false));
    reg.WriteInteger(u"StayOnTop", 7);
    // 0x10000 lies above the twelve kinds and is dropped: 0x10002 & 4095 leaves 2, which is the
    // bit of ekError.
    reg.WriteInteger(u"EventKinds", 0x10000 | 0x2);
  }
  TQXMoniOptions bits;
  bits.LoadFromRegistry();
  EXPECT_TRUE(bits.StayOnTop);
  EXPECT_EQ(bits.EventKinds, (TQXMoniEventKinds{TQXMoniEventKind::ekError}));
}

}  // namespace

namespace {

using K = TQXMoniRemoteQueueEventKind;
using EK = TQXMoniEventKind;
using ES = TQXMoniEventStep;

// Builds the item that announces a client. Callers dereference the returned pointer within one
// statement, so the item is gone when that statement ends; a client info that kept a reference to
// it would dangle.
std::unique_ptr<TQXMoniRemoteServerQueueItem> NewConnect(const String& AHost, const String& AText, uint32_t APid,
                                                         uint32_t AMid, uint32_t ATime = 1000) {
  auto item = std::make_unique<TQXMoniRemoteServerQueueItem>();
  item->FEvent = K::ptConnectClient;
  item->FHost = AHost;
  item->FMessage = AText;
  item->FProcessID = APid;
  item->FMonitorID = AMid;
  item->FTime = ATime;
  return item;
}

using MonitorRecords = MoniBuffer;

TEST_F(MonitorRecords, CaptionsOfConnections) {
  struct TCase {
    const char16_t* Host;
    const char16_t* Text;
    uint32_t MonitorID;
    // Captions already in the list. A new caption that equals one of them, ignoring case, gets the
    // process ID after the program, here [P#: 42].
    std::vector<String> Listed;
    const char16_t* Caption;
  } const cases[] = {
      {u"127.0.0.1", u"C:\\App\\x.exe;Default", 1, {}, u"[H: 127.0.0.1] [P: C:\\App\\x.exe]"},
      {u"LOCALHOST", u"C:\\App\\x.exe;Default", 1, {}, u"[H: LOCALHOST] [P: C:\\App\\x.exe]"},
      {u"10.0.0.5", u"C:\\App\\x.exe;default", 1, {}, u"[P: C:\\App\\x.exe]"},
      {u"10.0.0.5", u"/bin/app;", 2, {}, u"[P: /bin/app] [S#: 2]"},
      {u"10.0.0.5", u"/bin/app;", 1, {}, u"[P: /bin/app]"},
      {u"10.0.0.5", u"/bin/app;Main", 1, {}, u"[P: /bin/app] [S: Main]"},
      {u"10.0.0.5", u"NoSemicolon", 1, {}, u"[P: ] [S: NoSemicolon]"},
      {u"10.0.0.5", u"/bin/app;Main", 1, {u"[p: /bin/APP] [s: main]"}, u"[P: /bin/app] [P#: 42] [S: Main]"},
  };
  TQXMoniOptions options;
  for (const TCase& c : cases) {
    // The text splits at the semicolon into program and name; without a semicolon it is all name.
    // The name "Default" is left out in any case. An empty name adds nothing for monitor 1, but
    // "/bin/app;" with monitor 2 gives [S#: 2].
    TQXMoniClientInfo client(*NewConnect(c.Host, c.Text, 42, c.MonitorID), c.Listed, &options);
    EXPECT_EQ(client.GetCaption(), c.Caption) << Utf8Encode(c.Text);
  }
  TQXMoniClientInfo client(*NewConnect(u"Host", u"a;b", 1, 2), {}, &options);
  // The host is compared without regard to case, and the message text plays no part. In the next
  // check the monitor ID alone is enough to tell two clients apart.
  EXPECT_TRUE(client.IsClient(*NewConnect(u"HOST", u"", 1, 2)));
  EXPECT_FALSE(client.IsClient(*NewConnect(u"host", u"", 1, 3)));
  EXPECT_FALSE(QXMoniRemoteIsLocalHost(u"127.0.0.1"));
  EXPECT_TRUE(QXMoniRemoteIsLocalHost(u"127.0.0.2"));
}

TEST_F(MonitorRecords, TraceLinesIndentByLevelAndMaskSecrets) {
  TQXMoniOptions options;
  // The client info keeps the pointer to the options, so the change of EventKinds further down
  // takes effect on the very next Notify.
  TQXMoniClientInfo client(*NewConnect(u"10.0.0.5", u"/bin/app;", 7, 1), {}, &options);
  const auto notify = [&](EK AKind, ES AStep, const String& AText, const String& ASender, const Variant& AArgs = Variant()) {
    client.Notify(AKind, AStep, AText, ASender, AArgs, 1000);
  };
  // A start is written at the current level and then raises it; an end lowers the level first, so
  // a pair lines up. Four blanks stand for one level. The sender is written only when it differs
  // from the one on the line before.
  notify(EK::ekCmdExecute, ES::esStart, u"Execute", u"Conn.Cmd");
  // Arguments come as pairs of name and value. A name with "@" loses that sign and its value
  // stands without quotes, while "T1" is quoted; the fifth entry has no partner and is left out.
  notify(EK::ekCmdExecute, ES::esProgress, u"Step", u"Conn.Cmd",
         VarArrayOf({Variant(String(u"Table")), Variant(String(u"T1")), Variant(String(u"@Mode")), Variant(String(u"x")),
                     Variant(String(u"odd"))}));
  notify(EK::ekCmdExecute, ES::esStart, u"Nested", u"Conn.Cmd");
  options.EventKinds = TQXMoniEventKinds{EK::ekError};
  notify(EK::ekCmdExecute, ES::esStart, u"Filtered", u"Conn.Cmd");  // not written; the level still rises
  options.EventKinds = TQXMoniOptions::AllEventKinds();
  // The unwritten start had raised the level from 2 to 3, so this end comes back to 2 and stands
  // at eight blanks. Had the filter skipped the level too, it would stand at four.
  notify(EK::ekCmdExecute, ES::esEnd, u"Filtered end", u"Conn.Cmd");
  notify(EK::ekCmdExecute, ES::esEnd, u"Nested end", u"Other");
  notify(EK::ekCmdExecute, ES::esEnd, u"End", u"Other");
  // What any peer may send: a password in a text, an argument "@Password", a secret-named pair.
  notify(EK::ekConnConnect, ES::esProgress, u"Open Server=h;Password=tiger;User_Name=u", u"",
         VarArrayOf({Variant(String(u"@Password")), Variant(String(u"tiger")), Variant(String(u"Pwd")),
                     Variant(String(u"tiger"))}));
  TQXMoniBuffer& buffer = *client.GetBuffer();
  std::vector<String> lines;
  for (int i = 0; i < buffer.GetCount(); ++i) lines.push_back(buffer.GetText(i));
  const std::vector<String> expected = {
      u">> Conn.Cmd.Execute",
      u"     . Step [Table=\"T1\", Mode=x]",
      u"    >> Nested",
      u"        << Filtered end",
      u"    << Other.Nested end",
      u"<< End",
      u" . Open Server=h;Password=*****;User_Name=u [Password=*****, Pwd=*****]",
  };
  EXPECT_EQ(lines, expected);
  buffer.SaveToFile(u"export.txt", true, true);
  const std::string file = Read(Folder() + "export.txt");
  // The file is UTF-16LE, so a zero byte follows each letter. The length 9 is given because a
  // plain C string would end at the first of them.
  EXPECT_EQ(file.find("t\0i\0g\0e\0r", 0, 9), std::string::npos) << "no password in the export";

  // Statistics rows: a PWD row masked, SQL in its memo, parameters apart.
  TQXMoniRemoteQueueItem update;
  // The arguments are triples of name, value and a byte. "@SQL" goes to the memo, with its line
  // break turned into CR LF, so four triples give three rows; "@P1", whose byte is 1, becomes the
  // parameter row.
  update.FEvent = K::ptUpdateAdapter;
  update.SetArgs(VarArrayOf({Variant(String(u"Rows")), Variant(3), Variant(uint8_t{2}), Variant(String(u"PWD")),
                             Variant(String(u"tiger")), Variant(uint8_t{3}), Variant(String(u"@SQL")),
                             Variant(String(u"select 1\nfrom t")), Variant(uint8_t{0}), Variant(String(u"@P1")),
                             Variant(String(u"v")), Variant(uint8_t{1})}));
  TQXMoniRemoteQueueItem reg;
  reg.FPath = u"Conn.Cmd";
  reg.FHandle = 5;
  TQXMoniAdapterInfo adapter(&options, reg);
  adapter.UpdateState(update);
  std::vector<TQXMoniStatRow> rows;
  String sql;
  adapter.ShowStat(rows, sql);
  // An assertion that stops the test, since the lines below index the rows.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Caption, u"Rows");
  EXPECT_EQ(rows[0].Value, u"3");
  EXPECT_EQ(rows[1].Value, u"*****");
  EXPECT_TRUE(rows[2].Parameter);
  EXPECT_EQ(sql, u"select 1\r\nfrom t");
}

TEST_F(MonitorRecords, TimesFollowTheApplicationsTicksAcrossAWrap) {
  TQXMoniOptions options;
  TQXMoniClientInfo client(*NewConnect(u"h", u"a;", 1, 1, 0xFFFFFF00u), {}, &options);
  // Later times are compared with this one, so the test does not depend on the wall clock.
  const int64_t first = client.MonitorTime(0xFFFFFF00u);
  // From 0xFFFFFF00 there are 0x100 ticks to the wrap and 0x100 after it, 0x200 together.
  EXPECT_EQ(client.MonitorTime(0x00000100u) - first, 0x200) << "512 ms later, across the wrap";
  // This tick is 16 below the one before. It must step back to 0x1F0 and not be taken for another
  // wrap, which would add some 49 days.
  EXPECT_EQ(client.MonitorTime(0x000000F0u) - first, 0x1F0) << "an item a little out of order";
}

// A recording tree: nodes with texts, records and the focus.
class TFakeTree : public IQXMoniAdapterTree {
 public:
  // Children are held by pointer, so a node keeps its address when its parent's list grows, and
  // the handles given out stay valid. Info is only borrowed: the adapters belong to the test.
  struct TFakeNode {
    String Text;
    TQXMoniAdapterInfo* Info = nullptr;
    TFakeNode* Parent = nullptr;
    std::vector<std::unique_ptr<TFakeNode>> Children;
  };
  TNode Root() override { return &FRoot; }
  int ChildCount(TNode ANode) override { return static_cast<int>(N(ANode)->Children.size()); }
  TNode Child(TNode ANode, int AIndex) override { return N(ANode)->Children.at(AIndex).get(); }
  TNode Parent(TNode ANode) override { return N(ANode)->Parent; }
  String Text(TNode ANode) override { return N(ANode)->Text; }
  TNode AddChild(TNode AParent, const String& AText) override {
    auto node = std::make_unique<TFakeNode>();
    node->Text = AText;
    node->Parent = N(AParent);
    N(AParent)->Children.push_back(std::move(node));
    return N(AParent)->Children.back().get();
  }
  // Erasing the pointer destroys the whole subtree, and its handles with it. The root has no
  // parent and must not be passed.
  void Delete(TNode ANode) override {
    auto& siblings = N(ANode)->Parent->Children;
    std::erase_if(siblings, [&](const auto& c) { return c.get() == ANode; });
  }
  TQXMoniAdapterInfo* Data(TNode ANode) override { return N(ANode)->Info; }
  void SetData(TNode ANode, TQXMoniAdapterInfo* AInfo) override { N(ANode)->Info = AInfo; }
  void Focus(TNode ANode) override { Focused = ANode; }
  // "a(b(c*))": the tree as text, "*" where a node shows a record.
  String Dump(TFakeNode* ANode = nullptr) {
    // Called without a node it starts at the root, whose own text is not written. A node without
    // text shows as its children alone, as in "(a*)".
    ANode = ANode ? ANode : &FRoot;
    String out;
    for (const auto& c : ANode->Children) {
      out += (out.empty() ? u"" : u",") + c->Text + (c->Info ? u"*" : u"");
      if (!c->Children.empty()) out += u"(" + Dump(c.get()) + u")";
    }
    return out;
  }
  TNode Focused = nullptr;

 private:
  // Valid only for handles that this tree gave out, as the cast checks nothing.
  static TFakeNode* N(TNode ANode) { return static_cast<TFakeNode*>(ANode); }
  TFakeNode FRoot;
};

TEST_F(MonitorRecords, AdapterPathsInTheTree) {
  TQXMoniOptions options;
  // The item is local to the lambda, so the adapter must hold its own copy of the path.
  auto adapter = [&](const String& APath) {
    TQXMoniRemoteQueueItem reg;
    reg.FPath = APath;
    return std::make_unique<TQXMoniAdapterInfo>(&options, reg);
  };
  TFakeTree tree;
  auto conn = adapter(u"Conn"), cmd = adapter(u"conn.Cmd"), lead = adapter(u".a"), trailing = adapter(u"b."),
       none = adapter(u"");
  // Paths split at the dots. "conn.Cmd" finds the existing "Conn" without regard to case, ".a"
  // puts a under a node without text, "b." ends at b, and the empty path adds nothing.
  for (auto* a : {conn.get(), cmd.get(), lead.get(), trailing.get(), none.get()}) a->InsertIntoTree(tree);
  EXPECT_EQ(tree.Dump(), u"Conn*(Cmd*),(a*),b*");
  EXPECT_EQ(tree.Focused, nullptr);
  // Removing a node that keeps a child keeps it, without its record; removing the child takes both.
  conn->RemoveFromTree(tree);
  EXPECT_EQ(tree.Dump(), u"Conn(Cmd*),(a*),b*");
  // "Conn" now has neither a record nor a child, so it goes together with "Cmd".
  cmd->RemoveFromTree(tree);
  EXPECT_EQ(tree.Dump(), u"(a*),b*");
  adapter(u"x.y")->RemoveFromTree(tree);  // a path the tree does not hold removes nothing
  EXPECT_EQ(tree.Dump(), u"(a*),b*");
  options.AdaptAutoSwitch = true;
  // "New" is made on the way as a node without a record; the focus goes to the last node of the
  // path.
  auto focused = adapter(u"New.One");
  focused->InsertIntoTree(tree);
  ASSERT_NE(tree.Focused, nullptr);
  EXPECT_EQ(tree.Text(tree.Focused), u"One");
}

// The receiver's bounds stored beside the thirteen: kept as written, a damaged one as its default.
TEST_F(MonitorOptions, TheReceiversBoundsRoundTripAndDamagedOnesKeepTheirDefaults) {
  TQXMoniOptions defaults;
  defaults.LoadFromRegistry();
  // The loopback address: by default, connections from other machines do not reach the receiver.
  EXPECT_EQ(defaults.BindAddress, u"127.0.0.1");
  EXPECT_EQ(defaults.MaxClients, 64);
  EXPECT_EQ(defaults.IdleGrace, 60000);
  EXPECT_FALSE(defaults.AdmitOtherUsers);
  TQXMoniOptions changed;
  changed.BindAddress = u"0.0.0.0";
  changed.MaxClients = 3;
  changed.IdleGrace = 500;
  changed.AdmitOtherUsers = true;
  changed.SaveToRegistry();
  TQXMoniOptions read;
  read.LoadFromRegistry();
  EXPECT_EQ(read.BindAddress, u"0.0.0.0");
  EXPECT_EQ(read.MaxClients, 3);
  EXPECT_EQ(read.IdleGrace, 500);
  EXPECT_TRUE(read.AdmitOtherUsers);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Velmor\\Quonix\\Monitor", false));
    // A text of blanks alone counts as damaged, like the zero and the negative number written
    // next.
    reg.WriteString(u"BindAddress", u"  ");
    reg.WriteInteger(u"MaxClients", 0);
    reg.WriteInteger(u"IdleGrace", -1);
  }
  TQXMoniOptions damaged;
  damaged.LoadFromRegistry();
  EXPECT_EQ(damaged.BindAddress, u"127.0.0.1");
  EXPECT_EQ(damaged.MaxClients, 64);
  EXPECT_EQ(damaged.IdleGrace, 60000);
  // This value was not damaged, so it stays as stored and does not fall back with its neighbours.
  EXPECT_TRUE(damaged.AdmitOtherUsers);
}

}  // namespace
