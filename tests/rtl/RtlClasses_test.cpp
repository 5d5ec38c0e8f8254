#include "RtlClasses.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace Quonix;

namespace {

// Counts live instances, so ownership tests see every free (and a double free under ASan).
class TCounted : public TObject {
 public:
  static inline int Alive = 0;
  TCounted() { ++Alive; }
  ~TCounted() override { --Alive; }
};

std::vector<String> Lines(const TStrings& s) {
  std::vector<String> r;
  for (int i = 0; i < s.GetCount(); ++i) r.push_back(s.Get(i));
  return r;
}

void SetLines(TStrings& s, const std::vector<String>& lines) {
  s.Clear();
  for (const String& l : lines) s.Add(l);
}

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
  EXPECT_EQ(MessageOf<EListError>([&] { l.GetItems(2); }), u"List index out of bounds (2)");
  EXPECT_EQ(MessageOf<EListError>([&] { l.Delete(-1); }), u"List index out of bounds (-1)");
  EXPECT_EQ(MessageOf<EListError>([&] { l.Insert(3, &a); }), u"List index out of bounds (3)");
  EXPECT_EQ(MessageOf<EListError>([&] { l.Move(0, 2); }), u"List index out of bounds (2)");
  EXPECT_EQ(MessageOf<EListError>([&] { l.SetCapacity(1); }), u"List capacity out of bounds (1)");
  EXPECT_THROW(TList().First(), EListError);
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
  l.Move(0, 4);  // 1 2 1 0 3
  l.Move(3, 0);  // 0 1 2 1 3
  auto values = [&] {
    std::vector<int> r;
    for (int i = 0; i < l.GetCount(); ++i) r.push_back(l.GetItems(i) ? *static_cast<int*>(l.GetItems(i)) : -1);
    return r;
  };
  EXPECT_EQ(values(), (std::vector<int>{0, 1, 2, 1, 3}));
  l.Exchange(0, 4);
  EXPECT_EQ(values(), (std::vector<int>{3, 1, 2, 1, 0}));

  // Sort is stable: the two 1s keep their order.
  l.Sort([](void* a, void* b) { return *static_cast<int*>(a) - *static_cast<int*>(b); });
  EXPECT_EQ(values(), (std::vector<int>{0, 1, 1, 2, 3}));
  EXPECT_EQ(l.GetItems(1), &v[1]);
  EXPECT_EQ(l.GetItems(2), &v[3]);

  EXPECT_EQ(l.Extract(&v[3]), &v[3]);
  EXPECT_EQ(l.Extract(&v[3]), nullptr);
  EXPECT_EQ(l.Remove(&v[0]), 3);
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
    TObject* kept = l.Extract(l.First());
    EXPECT_EQ(TCounted::Alive, 4);
    delete kept;
    l.SetItems(0, new TCounted);  // the replaced object goes
    EXPECT_EQ(TCounted::Alive, 3);
    l.Remove(l.Last());
    EXPECT_EQ(TCounted::Alive, 2);
  }
  EXPECT_EQ(TCounted::Alive, 0);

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
  EXPECT_EQ(l.LockList()->GetCount(), 1);
  l.UnlockList();
  l.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(l.Add(&a), EListError);
  l.SetDuplicates(TDuplicates::dupAccept);
  l.Add(&a);

  // A second thread waits while the list is locked.
  TList* locked = l.LockList();
  std::thread t([&] { l.Add(&b); });
  locked->Add(&b);  // re-entrant for the holder
  l.Add(&a);
  EXPECT_EQ(locked->GetCount(), 4);
  l.UnlockList();
  t.join();
  EXPECT_EQ(l.LockList()->GetCount(), 5);
  l.UnlockList();
}

// ---------------------------------------------------------------------------------------------
// TStringList: order, duplicates and case

TEST(TStringListTest, SortedAddUnderEachDuplicatesPolicy) {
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
  for (Case c : {Case{u"alpha", true, 0}, Case{u"ECHO", true, 4}, Case{u"CHARLIE", true, 2}, Case{u"a", false, 0},
                 Case{u"c", false, 2}, Case{u"zulu", false, 5}}) {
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
  EXPECT_THROW(l.Insert(0, u"z"), EStringListError);
  EXPECT_THROW(l.Put(0, u"z"), EStringListError);
  EXPECT_EQ(MessageOf<EStringListError>([&] { l.Move(0, 2); }), u"Operation not allowed on sorted list");
  EXPECT_EQ(MessageOf<EStringListError>([&] { l.Get(3); }), u"List index out of bounds (3)");
  EXPECT_EQ(Lines(l), (std::vector<String>{u"a", u"b", u"c"}));
}

// A descendant that orders by length first: IndexOf, Find and Sort all go through it.
class TByLengthList : public TStringList {
 public:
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
  EXPECT_EQ(l.GetValues(u""), u"anonymous");
  EXPECT_EQ(l.GetValues(u"plain line"), u"");
  EXPECT_EQ(l.IndexOfName(u"PORT"), 3);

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
  EXPECT_EQ(c.GetValues(u"A"), u"2");
}

// ---------------------------------------------------------------------------------------------
// Text forms

TEST(TStringListTest, TextSplitsAtEveryLineBreakKind) {
  struct Case {
    const char16_t* text;
    std::vector<String> lines;
  };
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
  EXPECT_EQ(l.GetDelimitedText(), u"'a b';'c;d';'it''s';e,f");
  l.SetStrictDelimiter(true);
  EXPECT_EQ(l.GetDelimitedText(), u"a b;'c;d';'it''s';e,f");
  l.SetDelimitedText(u" x y ;'q;r'; ;z");
  EXPECT_EQ(Lines(l), (std::vector<String>{u" x y ", u"q;r", u" ", u"z"}));
  // CommaText ignores the list's own settings.
  EXPECT_EQ(l.GetCommaText(), u"\" x y \",q;r,\" \",z");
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
  EXPECT_EQ(l.GetCommaText(), u"z,x");
}

TEST(TStringListTest, OwnedObjectsAreFreedExactlyOnce) {
  TCounted::Alive = 0;
  {
    TStringList l(true);
    for (int i = 0; i < 4; ++i) l.AddObject(IntToStr(i), new TCounted);
    l.Delete(0);
    EXPECT_EQ(TCounted::Alive, 3);
    EXPECT_EQ(l.IndexOfObject(l.GetObjects(1)), 1);
    l.Clear();
    EXPECT_EQ(TCounted::Alive, 0);
    l.AddObject(u"kept", new TCounted);
  }
  EXPECT_EQ(TCounted::Alive, 0);
}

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
  EXPECT_EQ(Lines(dst), Lines(src));
  EXPECT_TRUE(dst.GetSorted());
  EXPECT_TRUE(dst.GetCaseSensitive());
  EXPECT_EQ(dst.GetDelimitedText(), u"B;a;b");

  dst.SetSorted(false);
  dst.AddStrings(dst);  // itself: doubles once
  EXPECT_EQ(dst.GetCount(), 6);

  TNotStrings other;
  EXPECT_EQ(MessageOf<EConvertError>([&] { dst.Assign(&other); }), u"Cannot assign a TNotStrings to a TStringList");
  EXPECT_EQ(MessageOf<EConvertError>([&] { dst.Assign(nullptr); }), u"Cannot assign a nil to a TStringList");
  EXPECT_EQ(MessageOf<EConvertError>([&] { other.Assign(&src); }), u"Cannot assign a TStringList to a TNotStrings");
  EXPECT_EQ(dst.GetCount(), 6);
}
