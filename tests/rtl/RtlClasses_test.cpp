/*
 * Drives the list, string list, collection and component classes through their public methods and
 * compares whole results: contents, exception texts, event logs and live-instance counts. Most
 * tests run short tables or step-by-step traces, where each expectation depends on the state the
 * steps before it left behind. The helper classes turn frees and notifications into counters and
 * strings, so that both the number and the order of callbacks can be compared exactly. The
 * counters are static and shared between tests, so a test that reads one sets it to zero first.
 * The file tests use real temporary files and check their permission bits with POSIX calls.
 */
#include "RtlClasses.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>

#include "RtlFiles.h"

using namespace Quonix;

namespace {

// Counts live instances, so ownership tests see every free (and a double free under ASan).
class TCounted : public TObject {
 public:
  static inline int Alive = 0;
  TCounted() { ++Alive; }
  ~TCounted() override { --Alive; }
};

// Reads through the TStrings interface, so one comparison covers both the number of lines and
// their order.
std::vector<String> Lines(const TStrings& s) {
  std::vector<String> r;
  for (int i = 0; i < s.GetCount(); ++i) r.push_back(s.Get(i));
  return r;
}

// Uses Add line by line instead of a text setter, so a line is stored without being parsed, and a
// sorted list places each line by its own rules. Clearing first lets a table test reuse one list
// for all its cases.
void SetLines(TStrings& s, const std::vector<String>& lines) {
  s.Clear();
  for (const String& l : lines) s.Add(l);
}

// E is named by the caller and F is deduced. An exception that is not an E passes through and
// fails the test, so the helper checks the type as well as the text. When nothing is thrown it
// returns a marker text, which the component name test also uses as its expected result for
// accepted names.
template <class E, class F>
String MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.GetMessage();
  }
  return u"<no exception>";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TList

TEST(TListTest, IndexErrorsLeaveTheListIntact) {
  TList l;
  int a = 1, b = 2;
  l.Add(&a);
  l.Add(&b);
  // With two items, 2 is one past the end: too far for reading or moving, but still a legal insert
  // position, so Insert is refused only from 3 on.
  EXPECT_EQ(MessageOf<EListError>([&] { l.GetItems(2); }), u"List index out of bounds (2)");
  EXPECT_EQ(MessageOf<EListError>([&] { l.Delete(-1); }), u"List index out of bounds (-1)");
  EXPECT_EQ(MessageOf<EListError>([&] { l.Insert(3, &a); }), u"List index out of bounds (3)");
  EXPECT_EQ(MessageOf<EListError>([&] { l.Move(0, 2); }), u"List index out of bounds (2)");
  // A capacity below the count of 2 would cut off a stored item, so it is refused instead of
  // shrinking the list.
  EXPECT_EQ(MessageOf<EListError>([&] { l.SetCapacity(1); }), u"List capacity out of bounds (1)");
  EXPECT_THROW(TList().First(), EListError);
  // ASSERT stops the test here on a wrong count, because First and Last would be meaningless after
  // that.
  ASSERT_EQ(l.GetCount(), 2);
  EXPECT_EQ(l.First(), &a);
  EXPECT_EQ(l.Last(), &b);
  l.Insert(2, nullptr);  // at Count: appends
  EXPECT_EQ(l.GetCount(), 3);
}

TEST(TListTest, MoveExchangePackSortAndExtract) {
  int v[5] = {3, 1, 2, 1, 0};
  TList l;
  for (int& x : v) l.Add(&x);
  // The second index of Move is where the item ends up after it has been taken out, so moving 0 to
  // 4 in a list of five puts it last.
  l.Move(0, 4);  // 1 2 1 0 3
  l.Move(3, 0);  // 0 1 2 1 3
  auto values = [&] {
    std::vector<int> r;
    // Null items are shown as -1, a value that does not occur in the array, so empty slots are
    // visible in the comparisons below.
    for (int i = 0; i < l.GetCount(); ++i) r.push_back(l.GetItems(i) ? *static_cast<int*>(l.GetItems(i)) : -1);
    return r;
  };
  EXPECT_EQ(values(), (std::vector<int>{0, 1, 2, 1, 3}));
  l.Exchange(0, 4);
  // The two moves and the exchange have restored the original pointer order, so v[1] stands before
  // v[3] when the sort starts.
  EXPECT_EQ(values(), (std::vector<int>{3, 1, 2, 1, 0}));

  // Sort is stable: the two 1s keep their order.
  l.Sort([](void* a, void* b) { return *static_cast<int*>(a) - *static_cast<int*>(b); });
  EXPECT_EQ(values(), (std::vector<int>{0, 1, 1, 2, 3}));
  // Compares addresses because both values are 1: only the pointers can show that v[1] is still
  // ahead of v[3].
  EXPECT_EQ(l.GetItems(1), &v[1]);
  EXPECT_EQ(l.GetItems(2), &v[3]);

  // After the sort the list holds 0, 1, 1, 2, 3. Taking out v[3] leaves 0, 1, 2, 3, so Remove then
  // finds v[0] at index 3 and returns that. A second Extract finds nothing and returns null.
  EXPECT_EQ(l.Extract(&v[3]), &v[3]);
  EXPECT_EQ(l.Extract(&v[3]), nullptr);
  EXPECT_EQ(l.Remove(&v[0]), 3);
  // Growing the count from 3 to 5 fills the new slots with null. Together with the slot cleared
  // next, that gives Pack nulls at both ends to drop while it keeps the order of the rest.
  l.SetCount(5);
  l.SetItems(0, nullptr);
  EXPECT_EQ(values(), (std::vector<int>{-1, 1, 2, -1, -1}));
  l.Pack();
  EXPECT_EQ(values(), (std::vector<int>{1, 2}));
}

TEST(TListTest, ObjectListFreesWhatItOwnsExactlyOnce) {
  TCounted::Alive = 0;
  {
    TObjectList l;
    for (int i = 0; i < 5; ++i) l.Add(new TCounted);
    l.Delete(0);
    EXPECT_EQ(TCounted::Alive, 4);
    // Extract hands the object to the caller without freeing it, so the count stays at 4 until the
    // explicit delete brings it to 3.
    TObject* kept = l.Extract(l.First());
    EXPECT_EQ(TCounted::Alive, 4);
    delete kept;
    l.SetItems(0, new TCounted);  // the replaced object goes
    // One object was created and the one it replaced was freed, so the count is 3 before and after
    // the call.
    EXPECT_EQ(TCounted::Alive, 3);
    l.Remove(l.Last());
    EXPECT_EQ(TCounted::Alive, 2);
  }
  EXPECT_EQ(TCounted::Alive, 0);

  // Lives on the stack, so a list that freed it would be deleting memory that did not come from
  // new. The count of 1 shows that the list left it alone.
  TCounted outside;
  {
    TObjectList notOwner(false);
    notOwner.Add(&outside);
  }
  EXPECT_EQ(TCounted::Alive, 1);
}

TEST(TListTest, ThreadListDuplicatesAndLocking) {
  int a = 0, b = 0;
  TThreadList l;
  l.Add(&a);
  l.Add(&a);  // dupIgnore by default
  // LockList returns with the lock held, even inside an expectation, so each call needs its own
  // UnlockList. Leaving one out would block the second thread below for good.
  EXPECT_EQ(l.LockList()->GetCount(), 1);
  l.UnlockList();
  l.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(l.Add(&a), EListError);
  l.SetDuplicates(TDuplicates::dupAccept);
  l.Add(&a);

  // A second thread waits while the list is locked.
  TList* locked = l.LockList();
  // The thread may or may not have reached Add when the count is checked below. Either way it
  // cannot get in before UnlockList, so the count of 4 does not depend on timing.
  std::thread t([&] { l.Add(&b); });
  locked->Add(&b);  // re-entrant for the holder
  // This Add takes the lock again on the thread that already holds it, so a lock that was not
  // recursive would hang here. The list now holds a, a, b, a.
  l.Add(&a);
  EXPECT_EQ(locked->GetCount(), 4);
  l.UnlockList();
  // Joining has to come after UnlockList: the other way round, this thread would wait for one that
  // is waiting for its lock.
  t.join();
  EXPECT_EQ(l.LockList()->GetCount(), 5);
  l.UnlockList();
}

// ---------------------------------------------------------------------------------------------
// TStringList: order, duplicates and case

TEST(TStringListTest, SortedAddUnderEachDuplicatesPolicy) {
  // With dupAccept and case ignored the list grows as b; A b; a A b; a A b c; a A B b c. With
  // dupIgnore the later "a" and "B" are dropped, so the spelling that came first stays.
  const std::vector<String> input = {u"b", u"A", u"a", u"c", u"B"};
  struct Case {
    TDuplicates dups;
    bool caseSensitive;
    std::vector<String> expected;
  };
  const Case cases[] = {
      {TDuplicates::dupIgnore, false, {u"A", u"b", u"c"}},
      {TDuplicates::dupAccept, false, {u"a", u"A", u"B", u"b", u"c"}},  // an equal line goes first
      {TDuplicates::dupIgnore, true, {u"A", u"B", u"a", u"b", u"c"}},
  };
  // The policy and the case rule are set before the lines are added, because they act on each Add
  // as it happens.
  for (const Case& c : cases) {
    TStringList l;
    l.SetDuplicates(c.dups);
    l.SetCaseSensitive(c.caseSensitive);
    l.SetSorted(true);
    for (const String& s : input) l.Add(s);
    EXPECT_EQ(Lines(l), c.expected) << static_cast<int>(c.dups) << c.caseSensitive;
  }

  TStringList l;
  l.SetSorted(true);
  l.SetDuplicates(TDuplicates::dupError);
  l.Add(u"x");
  // Case is ignored by default, so "X" counts as a duplicate of "x". The count checked next shows
  // that the refused line was not stored.
  EXPECT_EQ(MessageOf<EStringListError>([&] { l.Add(u"X"); }), u"String list does not allow duplicates");
  EXPECT_EQ(l.GetCount(), 1);
  EXPECT_EQ(l.Add(u"w"), 0);  // the index where it went
}

TEST(TStringListTest, FindAndIndexOfOnSortedList) {
  TStringList l;
  SetLines(l, {u"delta", u"Bravo", u"alpha", u"Echo", u"charlie"});
  EXPECT_EQ(l.IndexOf(u"ECHO"), 3);  // unsorted: linear, case-insensitive
  l.SetSorted(true);
  EXPECT_EQ(Lines(l), (std::vector<String>{u"alpha", u"Bravo", u"charlie", u"delta", u"Echo"}));
  struct Case {
    const char16_t* s;
    bool found;
    int index;
  };
  // On a miss, Find still sets the index to where the line would be inserted: "c" sorts before
  // "charlie", giving 2, and "zulu" sorts after everything, giving 5, the count.
  for (Case c : {Case{u"alpha", true, 0}, Case{u"ECHO", true, 4}, Case{u"CHARLIE", true, 2}, Case{u"a", false, 0},
                 Case{u"c", false, 2}, Case{u"zulu", false, 5}}) {
    // Starts at -1, which no case expects, so a Find that left the index unset on a miss would be
    // noticed.
    int index = -1;
    EXPECT_EQ(l.Find(c.s, index), c.found) << Utf8Encode(c.s);
    EXPECT_EQ(index, c.index) << Utf8Encode(c.s);
    EXPECT_EQ(l.IndexOf(c.s), c.found ? c.index : -1);
  }

  // Switching to case-sensitive re-sorts: upper case before lower case.
  l.SetCaseSensitive(true);
  EXPECT_EQ(Lines(l), (std::vector<String>{u"Bravo", u"Echo", u"alpha", u"charlie", u"delta"}));
  EXPECT_EQ(l.IndexOf(u"ECHO"), -1);
  EXPECT_EQ(l.IndexOf(u"Echo"), 1);
}

TEST(TStringListTest, SortedListRefusesPositionalEditsAndLosesNothing) {
  TStringList l;
  SetLines(l, {u"b", u"a", u"c"});
  l.SetSorted(true);
  // Placing, replacing or moving a line by index could break the sort order that lookups rely on,
  // so a sorted list refuses all three.
  EXPECT_THROW(l.Insert(0, u"z"), EStringListError);
  EXPECT_THROW(l.Put(0, u"z"), EStringListError);
  EXPECT_EQ(MessageOf<EStringListError>([&] { l.Move(0, 2); }), u"Operation not allowed on sorted list");
  EXPECT_EQ(MessageOf<EStringListError>([&] { l.Get(3); }), u"List index out of bounds (3)");
  EXPECT_EQ(Lines(l), (std::vector<String>{u"a", u"b", u"c"}));
}

// A descendant that orders by length first: IndexOf, Find and Sort all go through it.
class TByLengthList : public TStringList {
 public:
  // Shorter lines come first, and lines of equal length fall back to the inherited comparison,
  // which keeps its case rule. That is why "bb" finds "BB" below. The result has to be a
  // consistent order, because a sorted list uses it both to place lines and to find them.
  int CompareStrings(const String& a, const String& b) const override {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return TStringList::CompareStrings(a, b);
  }
};

TEST(TStringListTest, CompareStringsOverrideAndCustomSort) {
  TByLengthList l;
  SetLines(l, {u"ccc", u"a", u"BB", u"aa"});
  l.SetSorted(true);
  EXPECT_EQ(Lines(l), (std::vector<String>{u"a", u"aa", u"BB", u"ccc"}));
  EXPECT_EQ(l.IndexOf(u"bb"), 2);

  TStringList plain;
  SetLines(plain, {u"3", u"10", u"2", u"1", u"20", u"11", u"4", u"5", u"30", u"0"});
  // The callback gets two indices and reads the lines from the list itself. Comparing them as
  // numbers puts 2 before 10, where text order would put "10" before "2". A line that is not a
  // number would make stoi throw.
  plain.CustomSort([](TStringList* list, int i, int j) {
    return std::stoi(Utf8Encode(list->Get(i))) - std::stoi(Utf8Encode(list->Get(j)));
  });
  EXPECT_EQ(plain.GetCommaText(), u"0,1,2,3,4,5,10,11,20,30");
}

// ---------------------------------------------------------------------------------------------
// Names and values

TEST(TStringListTest, NamesAndValues) {
  TStringList l;
  SetLines(l, {u"Host=db1", u"plain line", u"=anonymous", u"Port=5432=x", u"HOST=db2"});
  EXPECT_EQ(l.GetNames(0), u"Host");
  EXPECT_EQ(l.GetNames(1), u"");
  EXPECT_EQ(l.GetValueFromIndex(1), u"");
  EXPECT_EQ(l.GetValueFromIndex(3), u"5432=x");  // the first separator splits
  EXPECT_EQ(l.GetValues(u"host"), u"db1");        // first match, case ignored
  // "plain line" also reports an empty name and comes first, but it has no separator and so is
  // passed over. The match is "=anonymous", whose name really is empty.
  EXPECT_EQ(l.GetValues(u""), u"anonymous");
  EXPECT_EQ(l.GetValues(u"plain line"), u"");
  EXPECT_EQ(l.IndexOfName(u"PORT"), 3);

  // Port is changed in place and User is added at the end. Clearing "host" removes only the first
  // match, so "HOST=db2" stays, and an empty value for an unknown name adds nothing. "plain line"
  // has then moved up to index 0, where the last call replaces it.
  l.SetValues(u"Port", u"1");
  l.SetValues(u"User", u"sa");
  l.SetValues(u"host", u"");  // deletes the line
  l.SetValues(u"Missing", u"");
  l.SetValueFromIndex(0, u"text");  // a line without a name gets "=text"
  EXPECT_EQ(Lines(l), (std::vector<String>{u"=text", u"=anonymous", u"Port=1", u"HOST=db2", u"User=sa"}));

  TStringList c;
  c.SetCaseSensitive(true);
  c.SetNameValueSeparator(u':');
  SetLines(c, {u"a:1", u"A:2"});
  // With case respected, "a:1" is passed over. The case-insensitive rule would have returned "1".
  EXPECT_EQ(c.GetValues(u"A"), u"2");
}

// ---------------------------------------------------------------------------------------------
// Text forms

TEST(TStringListTest, TextSplitsAtEveryLineBreakKind) {
  struct Case {
    const char16_t* text;
    std::vector<String> lines;
  };
  // A break ends a line and does not start another, so a final break adds no empty line. CR LF
  // counts as one break, but LF CR counts as two: "a\n\rb" therefore has an empty line in the
  // middle.
  const Case cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\n", {u"a"}},
      {u"a\r\nb\nc\rd", {u"a", u"b", u"c", u"d"}},
      {u"\r\n\r\n", {u"", u""}},
      {u"a\n\rb", {u"a", u"", u"b"}},
      {u"a\r\r\nb\n\n", {u"a", u"", u"b", u""}},
  };
  TStringList l;
  for (const Case& c : cases) {
    l.SetText(c.text);
    EXPECT_EQ(Lines(l), c.lines) << Utf8Encode(c.text);
  }
  SetLines(l, {u"a", u"", u"b"});
  // Every line is followed by a break, the last one included, which is what lets SetText read the
  // same lines back.
  EXPECT_EQ(l.GetText(), u"a\r\n\r\nb\r\n");
  l.SetLineBreak(u"\n");
  EXPECT_EQ(l.GetText(), u"a\n\nb\n");
  l.SetText(l.GetText());
  EXPECT_EQ(Lines(l), (std::vector<String>{u"a", u"", u"b"}));
}

TEST(TStringListTest, CommaTextExactOutputAndRoundTrip) {
  struct Case {
    std::vector<String> lines;
    const char16_t* text;
  };
  // A single empty line is written as a quoted empty string, because empty text already means no
  // lines at all. With two or more lines the delimiters show the empty ones, so no quotes are
  // needed. A quote inside a quoted line is doubled.
  const Case cases[] = {
      {{}, u""},
      {{u""}, u"\"\""},
      {{u"a", u"b c", u"d,e"}, u"a,\"b c\",\"d,e\""},
      {{u"say \"hi\"", u"x"}, u"\"say \"\"hi\"\"\",x"},
      {{u"a", u"", u"b"}, u"a,,b"},
      {{u"", u""}, u","},
      {{u"a", u""}, u"a,"},
      {{u" lead", u"tab\there", u"it's"}, u"\" lead\",\"tab\there\",it's"},
      {{u"\""}, u"\"\"\"\""},
  };
  TStringList l;
  for (const Case& c : cases) {
    SetLines(l, c.lines);
    EXPECT_EQ(l.GetCommaText(), c.text);
    l.SetCommaText(c.text);
    EXPECT_EQ(Lines(l), c.lines) << Utf8Encode(c.text);
  }
}

TEST(TStringListTest, CommaTextParsing) {
  struct Case {
    const char16_t* text;
    std::vector<String> lines;
  };
  // A closing quote ends its field even with no delimiter after it, so the "c" behind "a, b"
  // starts a new line. A missing closing quote lets the field run to the end of the text, with
  // commas and blanks kept.
  const Case cases[] = {
      {u"  a b\t,c  ", {u"a", u"b", u"c"}},  // blanks delimit and are skipped
      {u"\"a, b\"c,d", {u"a, b", u"c", u"d"}},
      {u"\"unterminated, rest", {u"unterminated, rest"}},
      {u"a , , b", {u"a", u"", u"b"}},
      {u" , ", {u""}},  // a delimiter followed only by blanks ends the text
      {u"a,", {u"a", u""}},
  };
  TStringList l;
  for (const Case& c : cases) {
    l.SetCommaText(c.text);
    EXPECT_EQ(Lines(l), c.lines) << Utf8Encode(c.text);
  }
}

TEST(TStringListTest, DelimitedTextWithOwnDelimiterQuoteAndStrictness) {
  TStringList l;
  l.SetDelimiter(u';');
  l.SetQuoteChar(u'\'');
  SetLines(l, {u"a b", u"c;d", u"it's", u"e,f"});
  // Normally a blank, the delimiter or the quote character in a line causes quoting. In strict
  // mode a blank no longer does, so "a b" is written bare. "e,f" is bare both times because the
  // comma is not this list's delimiter.
  EXPECT_EQ(l.GetDelimitedText(), u"'a b';'c;d';'it''s';e,f");
  l.SetStrictDelimiter(true);
  EXPECT_EQ(l.GetDelimitedText(), u"a b;'c;d';'it''s';e,f");
  // In strict mode blanks are content, so those around "x y" are kept and the field holding a
  // single blank becomes a line of its own.
  l.SetDelimitedText(u" x y ;'q;r'; ;z");
  EXPECT_EQ(Lines(l), (std::vector<String>{u" x y ", u"q;r", u" ", u"z"}));
  // CommaText ignores the list's own settings.
  EXPECT_EQ(l.GetCommaText(), u"\" x y \",q;r,\" \",z");
}

TEST(TStringListTest, LoadDetectsByteOrderMarksAndSavesUtf8) {
  struct Case {
    TBytes bytes;
    std::vector<String> lines;
  };
  // A UTF-8 mark, or a UTF-16 mark in either byte order, chooses the decoding and is left out of
  // the text. Without a mark the bytes are read as UTF-8. An odd byte left at the end of UTF-16
  // input becomes a replacement character, so the damage stays visible.
  const Case cases[] = {
      {{'a', '\r', '\n', 0xC3, 0xA9}, {u"a", u"\u00E9"}},
      {{0xEF, 0xBB, 0xBF, 'x', '\n'}, {u"x"}},
      {{0xFF, 0xFE, 'h', 0, '\n', 0, 0x3D, 0xD8, 0x00, 0xDE}, {u"h", u"\U0001F600"}},
      {{0xFE, 0xFF, 0, 'h', 0, '\r', 0x20, 0xAC}, {u"h", u"\u20AC"}},
      {{0xFF, 0xFE, 'h', 0, 'i'}, {u"h\uFFFD"}},
      {{}, {}},
  };
  TStringList l;
  for (const Case& c : cases) {
    TBytesStream in(c.bytes);
    l.LoadFromStream(&in);
    EXPECT_EQ(Lines(l), c.lines);
  }

  SetLines(l, {u"\u00E9t\u00E9", u""});
  TBytesStream out;
  l.SaveToStream(&out);
  const TBytes& b = out.GetBytes();
  // Compares only the first GetSize bytes, so the check does not depend on the buffer being
  // exactly that long. The expected bytes start with the text itself: saving writes no byte order
  // mark.
  EXPECT_EQ(TBytes(b.begin(), b.begin() + out.GetSize()),
            (TBytes{0xC3, 0xA9, 't', 0xC3, 0xA9, '\r', '\n', '\r', '\n'}));

  // A file keeps its mode when saved over, and reads back.
  String name = CreateTempFile(GetTempDir(), u"strings");
  l.SaveToFile(name);
  struct stat st;
  ASSERT_EQ(::stat(Utf8Encode(name).c_str(), &st), 0);
  // Under a common umask such as 022 a newly created file would have mode 0644, so 0600 shows that
  // the existing file's mode was kept.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TStringList back;
  back.LoadFromFile(name);
  EXPECT_EQ(Lines(back), Lines(l));
  DeleteFile(name);
  EXPECT_THROW(back.LoadFromFile(name), EFOpenError);
  // The failed load must leave the two earlier lines in place, so the list may not be cleared
  // before the file has been opened.
  EXPECT_EQ(back.GetCount(), 2);
  // A new file: 0666 less the umask.
  const mode_t saved = ::umask(077);
  l.SaveToFile(name);
  ::umask(saved);
  ASSERT_EQ(::stat(Utf8Encode(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  DeleteFile(name);
}

// ---------------------------------------------------------------------------------------------
// Change events, ownership, assignment

TEST(TStringListTest, ChangeEventsFireOnlyOutsideUpdates) {
  TStringList l;
  std::u16string log;
  l.OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, &l);
    log += u'<';
  };
  l.OnChange = [&](TObject*) { log += u'>'; };
  l.Add(u"a");
  l.Clear();
  l.Clear();  // nothing to clear: no events
  EXPECT_EQ(log, u"<><>");

  log.clear();
  // Updates nest: OnChanging fires once as the outermost one begins and OnChange once as it ends,
  // whatever happens in between. The inner EndUpdate only lowers the count from 2 to 1, so the log
  // still shows just the opening mark.
  l.BeginUpdate();
  l.BeginUpdate();
  l.SetText(u"x\ny\nz");
  l.Exchange(0, 2);
  l.Delete(1);
  EXPECT_EQ(l.GetUpdateCount(), 2);
  l.EndUpdate();
  EXPECT_EQ(log, u"<");
  l.EndUpdate();
  EXPECT_EQ(log, u"<>");
  // The lines went from x, y, z to z, y, x by the exchange, and then lost the middle one.
  EXPECT_EQ(l.GetCommaText(), u"z,x");
}

TEST(TStringListTest, OwnedObjectsAreFreedExactlyOnce) {
  TCounted::Alive = 0;
  {
    TStringList l(true);
    for (int i = 0; i < 4; ++i) l.AddObject(IntToStr(i), new TCounted);
    l.Delete(0);
    EXPECT_EQ(TCounted::Alive, 3);
    // Looks the object up by its pointer and must arrive back at the index it was read from.
    EXPECT_EQ(l.IndexOfObject(l.GetObjects(1)), 1);
    l.Clear();
    EXPECT_EQ(TCounted::Alive, 0);
    l.AddObject(u"kept", new TCounted);
  }
  EXPECT_EQ(TCounted::Alive, 0);
}

// Has a class name of its own but no Assign override, so assigning to it ends in the inherited
// conversion error.
class TNotStrings : public TPersistent {
  QX_CLASS(TNotStrings, TPersistent)
};

TEST(TStringListTest, AssignAndAddStrings) {
  TStringList src;
  src.SetSorted(true);
  src.SetCaseSensitive(true);
  src.SetDelimiter(u';');
  SetLines(src, {u"b", u"a", u"B"});
  TStringList dst;
  dst.Add(u"old");
  dst.Assign(&src);
  // Assign replaces the "old" line and also brings over sorting, case rule and delimiter, as the
  // checks below show. Case-sensitive order puts "B" before "a".
  EXPECT_EQ(Lines(dst), Lines(src));
  EXPECT_TRUE(dst.GetSorted());
  EXPECT_TRUE(dst.GetCaseSensitive());
  EXPECT_EQ(dst.GetDelimitedText(), u"B;a;b");

  dst.SetSorted(false);
  // Source and target are the same list, so the number of lines to copy has to be fixed before the
  // first one is added. Otherwise the loop would keep meeting the lines it had just added.
  dst.AddStrings(dst);  // itself: doubles once
  EXPECT_EQ(dst.GetCount(), 6);

  TNotStrings other;
  EXPECT_EQ(MessageOf<EConvertError>([&] { dst.Assign(&other); }), u"Cannot assign a TNotStrings to a TStringList");
  EXPECT_EQ(MessageOf<EConvertError>([&] { dst.Assign(nullptr); }), u"Cannot assign a nil to a TStringList");
  EXPECT_EQ(MessageOf<EConvertError>([&] { other.Assign(&src); }), u"Cannot assign a TStringList to a TNotStrings");
  EXPECT_EQ(dst.GetCount(), 6);
}

// ---------------------------------------------------------------------------------------------
// Collections

namespace {

class TValueItem : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TValueItem, TCollectionItem)
 public:
  explicit TValueItem(TCollection* c) : TCollectionItem(c) {}
  String Value;
  // A null source or one of another class goes to the base method, so this override handles only
  // what it knows how to copy.
  void Assign(TPersistent* source) override {
    if (source && source->Is<TValueItem>())
      Value = static_cast<TValueItem*>(source)->Value;
    else
      TCollectionItem::Assign(source);
  }
  // Makes Changed callable from a test. Passing false reports a change to this item alone, which
  // reaches Update as the item and not as null.
  void Touch() { Changed(false); }
};

// Logs Notify and Update calls.
class TLoggedCollection : public TOwnedCollection {
  QX_CLASS(TLoggedCollection, TOwnedCollection)
 public:
  // Passing the item class here makes Add and Insert create TValueItem objects, which the casts in
  // AddValue and Values rely on.
  explicit TLoggedCollection(TPersistent* owner = nullptr) : TOwnedCollection(owner, TValueItem::StaticClass()) {}
  // Clears while the object is still a TLoggedCollection. Once the base destructor runs, virtual
  // calls no longer reach the Notify and Update overrides here, and Log is gone.
  ~TLoggedCollection() override { Clear(); }
  String Log;
  TValueItem* AddValue(const String& v) {
    auto* item = static_cast<TValueItem*>(Add());
    item->Value = v;
    return item;
  }
  String Values() const {
    String r;
    for (int i = 0; i < GetCount(); ++i) r += static_cast<TValueItem*>(GetItems(i))->Value;
    return r;
  }

 protected:
  // A change to one item is logged with its ID, such as U0. A null item stands for a change to the
  // collection as a whole and is logged as U*.
  void Update(TCollectionItem* item) override { Log += item ? u"U" + IntToStr(item->GetID()) : u"U*"; }
  // The action's ordinal picks the mark from "+-x": 0 for added, 1 for extracting, 2 for deleting.
  // The string therefore has to follow the order of the enumeration.
  void Notify(TCollectionItem* item, TCollectionNotification action) override {
    // Whole items show their value; an item deleted on its own is only a TCollectionItem by now.
    Log += String(u"+-x").substr(Ord(action), 1) +
           (item->Is<TValueItem>() ? static_cast<TValueItem*>(item)->Value : String(u"?"));
  }
};

}  // namespace

TEST(TCollectionTest, IndexMovesAndStableIDs) {
  TLoggedCollection c;
  for (const char16_t* v : {u"a", u"b", u"c", u"d"}) c.AddValue(v);
  // Starting from abcd, moving index 3 to 0 gives dabc, and moving the "a" now at 1 to 3 gives
  // dbca. IDs stay with their items, so "d" keeps ID 3 at index 0.
  c.GetItems(3)->SetIndex(0);
  c.GetItems(1)->SetIndex(3);
  EXPECT_EQ(c.Values(), u"dbca");
  EXPECT_EQ(c.GetItems(1)->GetIndex(), 1);
  EXPECT_EQ(c.GetItems(0)->GetID(), 3);
  EXPECT_THROW(c.GetItems(0)->SetIndex(4), EListError);
  for (int i = 0; i < c.GetCount(); ++i) EXPECT_EQ(c.GetItems(i)->GetIndex(), i);

  c.Delete(1);  // "b", ID 1
  EXPECT_EQ(c.FindItemID(1), nullptr);
  EXPECT_EQ(c.AddValue(u"e")->GetID(), 4);  // IDs are never reused
  EXPECT_EQ(static_cast<TValueItem*>(c.FindItemID(2))->Value, u"c");

  auto* inserted = static_cast<TValueItem*>(c.Insert(1));
  inserted->Value = u"i";
  EXPECT_EQ(c.Values(), u"dicae");
  EXPECT_EQ(MessageOf<EListError>([&] { c.Insert(6); }), u"List index out of bounds (6)");
  // The refused insert must not leave behind an item that was created before its index was
  // checked.
  EXPECT_EQ(c.GetCount(), 5);
  // Each item still finds its own position after the others moved around it.
  for (int i = 0; i < c.GetCount(); ++i) EXPECT_EQ(c.GetItems(i)->GetIndex(), i);
}

TEST(TCollectionTest, NotificationsAndUpdates) {
  TLoggedCollection c;
  TValueItem* a = c.AddValue(u"a");  // inserted while Value was still empty
  c.AddValue(u"b");
  EXPECT_EQ(c.Log, u"+U*+U*");

  c.Log.clear();
  a->Touch();
  c.Delete(1);
  EXPECT_EQ(c.Log, u"U0xb-bU*");  // cnDeleting, then cnExtracting while the item is whole

  c.Log.clear();
  c.BeginUpdate();
  c.AddValue(u"c");
  a->Touch();
  a->SetIndex(1);
  c.EndUpdate();
  // Adding the item is still notified at once, but the updates from the add, the touch and the
  // move are merged into the one U* sent by EndUpdate.
  EXPECT_EQ(c.Log, u"+U*");

  // An item moved to another collection, or deleted on its own, leaves the first one.
  TLoggedCollection other;
  a->SetCollection(&other);
  EXPECT_EQ(c.Values(), u"c");
  EXPECT_EQ(other.Values(), u"a");
  EXPECT_EQ(a->GetCollection(), &other);
  other.Log.clear();
  // Deleting the item directly gives no deleting mark, only the extraction. The question mark
  // appears because the TValueItem part has already been destroyed when the base destructor takes
  // the item out of its collection.
  delete a;
  EXPECT_EQ(other.GetCount(), 0);
  EXPECT_EQ(other.Log, u"-?U*");
}

TEST(TCollectionTest, AssignCopiesItemsAndChecksItemClass) {
  TLoggedCollection src, dst;
  for (const char16_t* v : {u"x", u"y", u"z"}) src.AddValue(v);
  dst.AddValue(u"old");
  dst.Assign(&src);
  EXPECT_EQ(dst.Values(), u"xyz");
  // The source still has its items, so Assign made new ones and copied the values instead of
  // moving them.
  EXPECT_EQ(src.Values(), u"xyz");

  TStringList notCollection;
  EXPECT_EQ(MessageOf<EConvertError>([&] { dst.Assign(&notCollection); }),
            u"Cannot assign a TStringList to a TLoggedCollection");
  // The source is checked before the old items are removed, so a refused Assign loses nothing.
  EXPECT_EQ(dst.Values(), u"xyz");

  // The metaclass builds and inserts items; an item of a foreign class is refused and not kept.
  TCollectionItemClass cls = TValueItem::StaticClass();
  // The item's constructor inserts it into the collection, which then owns it, so the returned
  // pointer must not be deleted here.
  EXPECT_EQ(cls->Create(&dst)->GetCollection(), &dst);
  EXPECT_EQ(dst.GetCount(), 4);
  // The same item class is accepted by a collection declared for it, so the refusal below comes
  // from the item class of dst.
  TCollection plain(TCollectionItem::StaticClass());
  plain.Add();
  EXPECT_EQ(MessageOf<EListError>([&] { TCollectionItem::StaticClass()->Create(&dst); }),
            u"Cannot add a TCollectionItem to a collection of TValueItem");
  EXPECT_EQ(dst.GetCount(), 4);
}

// ---------------------------------------------------------------------------------------------
// Components

namespace {

// Records frees and the notifications it receives; can watch one other component.
class TProbe : public TComponent {
  QX_COMPONENT_CLASS(TProbe, TComponent)
 public:
  explicit TProbe(TComponent* owner = nullptr) : TComponent(owner) { ++Alive; }
  // The exclamation mark means that csDestroying was already set when this body began. The base
  // destructor has not run yet at that point, so the name can still be read and the mark must have
  // come from an owner being freed.
  ~TProbe() override {
    --Alive;
    if (Events) *Events += u"~" + GetName() + (GetComponentState().Contains(TComponentStateItem::csDestroying) ? u"!" : u"") + u" ";
  }
  static inline int Alive = 0;
  String* Events = nullptr;
  TComponent* Watched = nullptr;
  bool CallBase = true;
  void Watch(TComponent* c) {
    Watched = c;
    FreeNotification(c);
  }
  void HearLinkedOnly() { HearOnlyLinkedNotices(); }

 protected:
  // The base call comes first and passes the notice on to owned components, so they log before
  // this one does. Watched is cleared even when the base call is skipped, so no pointer to the
  // dying component is kept.
  void Notification(TComponent* c, TOperation op) override {
    if (CallBase) TComponent::Notification(c, op);
    if (Events) *Events += GetName() + (op == TOperation::opInsert ? u"+" : u"-") + c->GetName() + u" ";
    if (op == TOperation::opRemove && c == Watched) Watched = nullptr;
  }
};

// Events is attached only after construction and naming, so a probe does not log anything about
// its own creation. An owner that already has a log still records the insertion.
TProbe* NewProbe(TComponent* owner, const String& name, String* events = nullptr) {
  auto* p = new TProbe(owner);
  p->SetName(name);
  p->Events = events;
  return p;
}

}  // namespace

TEST(TComponentTest, OwnerFreesItsComponentsExactlyOnce) {
  TProbe::Alive = 0;
  String events;
  auto* root = NewProbe(nullptr, u"Root", &events);
  auto* a = NewProbe(root, u"A", &events);
  NewProbe(a, u"A1", &events);
  auto* b = NewProbe(root, u"B", &events);
  EXPECT_EQ(TProbe::Alive, 4);

  delete b;  // leaves its owner
  EXPECT_EQ(root->GetComponentCount(), 1);
  EXPECT_EQ(root->FindComponent(u"b"), nullptr);

  auto* other = NewProbe(nullptr, u"Other");
  other->InsertComponent(a);  // moves with its own components
  EXPECT_EQ(a->GetOwner(), other);
  EXPECT_EQ(root->GetComponentCount(), 0);
  delete root;
  // Three are left: Other, A and A1. A has left Root, so deleting Root no longer reaches it or its
  // child.
  EXPECT_EQ(TProbe::Alive, 3);

  events.clear();
  delete other;
  EXPECT_EQ(TProbe::Alive, 0);
  // A descendant's destructor body runs before its components go; by then the owner has marked
  // the whole tree as destroying.
  EXPECT_EQ(events, u"~A! ~A1! ");

  // The metaclass's virtual constructor builds the descendant and links it to the owner.
  TComponent owner;
  TComponentClass cls = TProbe::StaticClass();
  TComponent* made = cls->Create(&owner);
  EXPECT_TRUE(made->Is<TProbe>());
  EXPECT_EQ(owner.GetComponents(0), made);
  EXPECT_THROW(owner.GetComponents(1), EListError);
}

TEST(TComponentTest, NamesAreIdentifiersUniqueAmongTheOwnersComponents) {
  TComponent owner;
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName(u"Query1");
  struct Case {
    const char16_t* name;
    const char16_t* error;  // nullptr: accepted
  };
  // All cases are tried on the same component, so a refused name must leave the one it had before.
  // The clash with Query1 ignores case. An empty name is accepted, which means that the component
  // is unnamed.
  const Case cases[] = {
      {u"1Query", u"'1Query' is not a valid component name"},
      {u"my query", u"'my query' is not a valid component name"},
      {u"a.b", u"'a.b' is not a valid component name"},
      {u"QUERY1", u"A component named QUERY1 already exists"},
      {u"_query_2", nullptr},
      {u"", nullptr},
  };
  for (const Case& c : cases) {
    String before = b->GetName();
    String msg = MessageOf<EComponentError>([&] { b->SetName(c.name); });
    if (c.error) {
      EXPECT_EQ(msg, c.error);
      EXPECT_EQ(b->GetName(), before);
    } else {
      EXPECT_EQ(msg, u"<no exception>");
      EXPECT_EQ(b->GetName(), c.name);
    }
  }
  // A component must not count as a clash with itself, or changing the case of its own name would
  // be refused.
  a->SetName(u"QUERY1");  // a case change of its own name
  b->SetName(u"Same");
  EXPECT_EQ(owner.FindComponent(u"query1"), a);
  EXPECT_EQ(owner.FindComponent(u""), nullptr);

  // Unowned components may share names; taking one in checks the name and the owner chain.
  TComponent other;
  auto* clash = new TComponent(&other);
  clash->SetName(u"same");
  EXPECT_THROW(owner.InsertComponent(clash), EComponentError);
  // The name is checked before the component leaves its old owner, so a refused insert does not
  // leave it without one.
  EXPECT_EQ(clash->GetOwner(), &other);
  // owner already owns a, so this would close a loop in which each is to free the other.
  EXPECT_EQ(MessageOf<EComponentError>([&] { a->InsertComponent(&owner); }),
            u"A component cannot own itself or one of its owners");
  EXPECT_THROW(a->InsertComponent(a), EComponentError);

  // Out-of-range positions are clamped, not refused: with two components, -5 becomes 0 and 9
  // becomes 1. A component without an owner reports -1.
  b->SetComponentIndex(-5);
  EXPECT_EQ(b->GetComponentIndex(), 0);
  b->SetComponentIndex(9);
  EXPECT_EQ(b->GetComponentIndex(), 1);
  EXPECT_EQ(owner.GetComponentIndex(), -1);
}

TEST(TComponentTest, FreeNotificationToAComponentThatDiesFirst) {
  TProbe::Alive = 0;
  // Unrelated owners; each side may die first and neither calls the other afterwards.
  for (bool watcherDiesFirst : {false, true}) {
    String events;
    auto* target = NewProbe(nullptr, u"Target", &events);
    auto* watcher = NewProbe(nullptr, u"Watcher", &events);
    watcher->Watch(target);
    EXPECT_TRUE(target->GetComponentState().Contains(TComponentStateItem::csFreeNotification));
    if (watcherDiesFirst) {
      delete watcher;
      // The link works both ways: the target hears of the watcher's death and drops it, so
      // deleting the target next does not call a freed object.
      EXPECT_EQ(events, u"~Watcher Target-Watcher ");
      delete target;
    } else {
      delete target;
      EXPECT_EQ(watcher->Watched, nullptr);
      EXPECT_EQ(events, u"~Target Watcher-Target ");
      delete watcher;
    }
  }

  // A Notification override that skips the base still ends the link.
  String events;
  auto* target = NewProbe(nullptr, u"T", &events);
  auto* watcher = NewProbe(nullptr, u"W", &events);
  watcher->CallBase = false;
  watcher->Watch(target);
  delete target;
  EXPECT_EQ(watcher->Watched, nullptr);
  delete watcher;

  // Removing the link both ways silences the notice.
  auto* t2 = NewProbe(nullptr, u"T2");
  auto* w2 = NewProbe(nullptr, u"W2");
  w2->Watch(t2);
  t2->RemoveFreeNotification(w2);
  EXPECT_FALSE(t2->GetComponentState().Contains(TComponentStateItem::csFreeNotification));
  delete t2;
  // Watched was not cleared, which shows that no notice arrived. The pointer is only compared with
  // null here and is not followed.
  EXPECT_NE(w2->Watched, nullptr);
  delete w2;
  EXPECT_EQ(TProbe::Alive, 0);
}

TEST(TComponentTest, InsertAndRemoveNoticesReachTheOwnersComponents) {
  // Declared before owner, so it is destroyed after it: S still writes to this log while the
  // owner's destructor frees it.
  String events;
  TProbe owner;
  owner.SetName(u"O");
  owner.Events = &events;
  NewProbe(&owner, u"S", &events);
  events.clear();
  auto* c = new TProbe(&owner);  // unnamed while inserted
  EXPECT_EQ(events, u"S+ O+ ");
  events.clear();
  c->SetName(u"C");
  delete c;
  EXPECT_EQ(events, u"S-C O-C ");
  events.clear();
  owner.Events = nullptr;
}

// A component that hears only through its links is left out of its owner's notices, wherever it
// sits or moves; its links still reach it, and the others hear everything in the owner's order.
TEST(TComponentTest, OnlyLinkedNoticesReachAComponentThatAskedForThem) {
  String events;
  TProbe owner;
  owner.SetName(u"O");
  NewProbe(&owner, u"S", &events);
  auto* quiet = NewProbe(&owner, u"Q", &events);
  quiet->HearLinkedOnly();
  NewProbe(quiet, u"K", &events);  // owned by the quiet one: skipped with it
  auto* watched = NewProbe(&owner, u"W", &events);
  quiet->Watch(watched);
  NewProbe(&owner, u"T", &events);
  events.clear();

  auto* c = new TProbe(&owner);
  // Notices go from the last component to the first, so T comes before W and S. Q is passed over,
  // and so is K, which could only hear through Q.
  EXPECT_EQ(events, u"T+ W+ S+ ");
  events.clear();
  c->SetName(u"C");
  delete c;
  EXPECT_EQ(events, u"T-C W-C S-C ");

  // Reordered, and moved out and back: still skipped, the rest in the new order.
  quiet->SetComponentIndex(3);
  // Index 4 is past the end and is clamped to 3, so the order is now W, T, Q, S. Moving Q out and
  // back makes it W, T, S, Q, and walking that from the end gives S, T, W.
  owner.GetComponents(0)->SetComponentIndex(4);  // S last
  TComponent elsewhere;
  elsewhere.InsertComponent(quiet);
  owner.InsertComponent(quiet);
  quiet->Watch(watched);  // leaving the owner ended the link
  events.clear();
  delete new TProbe(&owner);
  EXPECT_EQ(events, u"S+ T+ W+ S- T- W- ");
  events.clear();

  delete watched;  // the link reaches the quiet one, which passes it on to its own
  // The free notification links are served before the owner's list. Q calls its base first, so K
  // logs ahead of Q. The owner then tells S and T, and skips Q so that it does not hear twice.
  EXPECT_EQ(events, u"~W K-W Q-W S-W T-W ");
  EXPECT_EQ(quiet->Watched, nullptr);
  EXPECT_FALSE(quiet->GetComponentState().Contains(TComponentStateItem::csFreeNotification));
}

TEST(TComponentTest, StateNamePathAndInterfaces) {
  TComponent owner;
  owner.SetName(u"Form1");
  // Set before the child exists, so the child must pick the state up when it is inserted. Clearing
  // it later has to reach components that are already owned.
  owner.SetDesigning(true);
  auto* child = new TComponent(&owner);
  EXPECT_TRUE(child->GetComponentState().Contains(TComponentStateItem::csDesigning));
  owner.SetDesigning(false);
  EXPECT_TRUE(child->GetComponentState().Empty());
  EXPECT_EQ(owner.GetNamePath(), u"Form1");

  // Collection name paths go through their owner.
  TLoggedCollection params(&owner);
  params.AddValue(u"p");
  params.AddValue(u"q");
  EXPECT_EQ(params.GetNamePath(), u"TLoggedCollection");
  params.SetPropName(u"Params");
  // The path joins the owner's name, the property name and the item's index. Without a property
  // name, or without a collection, only the class name is given, as the checks around this one
  // show.
  EXPECT_EQ(params.GetItems(1)->GetNamePath(), u"Form1.Params[1]");
  EXPECT_EQ(TValueItem(nullptr).GetNamePath(), u"TValueItem");

  // Not reference counted: an IPtr neither keeps nor frees the component.
  {
    IPtr<IInterfaceComponentReference> ref = IPtr<IInterfaceComponentReference>::Query(static_cast<IInterface*>(child));
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->GetComponent(), child);
    // The constant -1 shows that nothing is counted: the child is freed by its owner, and
    // releasing the interface pointer has no effect on its life.
    EXPECT_EQ(child->_AddRef(), -1);
  }
  // Starts as a non-null value, so the check below proves that a failed query sets the pointer to
  // null and does not just leave it alone.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(child->QueryInterface(QXGuid("{11111111-2222-3333-4444-555555555555}"), &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(owner.GetComponentCount(), 1);
}
