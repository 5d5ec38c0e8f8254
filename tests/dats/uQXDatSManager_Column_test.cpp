// Columns and the row layout: layout arithmetic and its errors, every setter with its side
// effects and notices, auto-increment counters, expressions and their evaluators, actual values
// through the metadata callback, sublists, the expression data source's column side, persistence
// and the column-mapping seam.
#include <gtest/gtest.h>

#include <string>

#include "RtlString.h"
#include "uQXDAptColumn.h"
#include "uQXDatSManager_fixture.h"
#include "uQXStanExpr.h"
#include "uQXStanExpr_fixture.h"
#include "uQXStanFactory.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TQXDataType;
using enum TQXDataAttribute;
using enum TQXDataOption;
using enum TQXDatSColumnThing;
using enum TQXDatSNotificationKind;
using enum TQXDatSNotificationReason;

namespace Quonix {

// A column that records the layout flag of every definition-change notice that reaches it. A
// column without an owner is its own root, so it sees its own notices.
class TQXDatSTestColumn : public TQXDatSColumn {
  QX_DATS_CLASS(TQXDatSTestColumn, TQXDatSColumn)
 public:
  // One entry is added per notice, in order of arrival, so comparing the whole vector checks how
  // many notices a call raised as well as their flags. In these tests 1 goes with a change of
  // layout and 0 with one that leaves it alone.
  std::vector<intptr_t> DefChanges;
  // Notices of other kinds are dropped, and nothing is passed on to the base class, so this column
  // records without reacting.
  void HandleNotification(const TQXDatSNotifyParam& AParam) override {
    if (AParam.FKind == snColumnDefChanged) DefChanges.push_back(AParam.FParam2);
  }
};

}  // namespace Quonix

namespace {

// Where the fixed part of a row object ends. The layout tests measure from here: first the fetched
// marks, one bit per column, then the slots of invariant columns.
constexpr uint32_t C_RowSize = TQXDatSRow::C_TailOffset;

// A table of the given columns (name, type, size for strings).
struct TCol {
  // A pointer to a literal, not a copy, so it must outlive the use of the list. NewColumns accepts
  // null here and then leaves the column its default name.
  const char16_t* Name;
  TQXDataType Type;
  // Zero means that no size is given and the column keeps the one its type brings, 50 for a string
  // type.
  uint32_t Size = 0;
};

// Columns keep the order of the list, so the tests can address them by position. No layout is
// built here: a test that looks at offsets or pools has to call UpdateLayout first.
std::unique_ptr<TQXDatSTable> MakeTable(std::initializer_list<TCol> AColumns) {
  auto table = std::make_unique<TQXDatSTable>(u"T");
  for (const TCol& c : AColumns) {
    TQXDatSColumn* column = table->GetColumns()->Add(c.Name, c.Type);
    // This must follow the type, because setting a string type puts its own default in the size: a
    // wide string of 10 is 50 at first and 10 after this call.
    if (c.Size != 0) column->SetSize(c.Size);
  }
  return table;
}

// Returns one entry more than there are columns. The loop runs up to and including the count, and
// the offset at the count is the end of the data area: an int32, a wide string of 10 and a boolean
// give 0, 4, 48 and 50.
std::vector<uint32_t> Offsets(const TQXDatSColumnList* AList) {
  std::vector<uint32_t> offsets;
  for (int i = 0; i <= AList->GetCount(); ++i) offsets.push_back(AList->GetDataOffsets(i));
  return offsets;
}

// All traces of a layout must be gone at once: the flag, both pools and the column indexes. A
// build that failed halfway and kept just one pool gives false as well. An empty list passes the
// loop and is judged by the flag and the pools alone.
bool NoLayoutLeft(const TQXDatSColumnList* AList) {
  for (int i = 0; i < AList->GetCount(); ++i)
    if (AList->GetItemsI(i)->GetIndex() != i) return false;  // the list position again, not a stale one
  return !AList->GetHasLayout() && AList->GetRowsPool() == nullptr && AList->GetBuffsPool() == nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Layout

TEST(DatSLayout, ValuesArePackedAndNullBitsFollowTheData) {
  struct Case {
    const char* Name;
    // An initializer_list does not own its elements. Braced directly inside the initializer of the
    // cases, the elements live as long as the case; a list assigned to this member later would
    // dangle.
    std::initializer_list<TCol> Columns;
    std::vector<uint32_t> Offsets;  // per column, then the end of the data area
    // The data area plus one null bit per column, rounded up to whole bytes: three columns ending
    // at 50 need one byte more, so 51.
    uint32_t BufferSize;
  };
  // Each difference between neighbouring offsets is the size of a column. In the second case they
  // are 1, 10, 16, 25, 34, 16, 7 and 1003, and eight columns just fit one null byte, hence 1112 +
  // 1. In the third the row set reference adds nothing, so its offset equals that of the int16
  // after it.
  const Case cases[] = {
      // A wide string of 10 characters: a length word, two units per character, a terminator.
      {"int32, wide string 10, boolean", {{u"A", dtInt32}, {u"B", dtWideString, 10}, {u"C", dtBoolean}},
       {0, 4, 48, 50}, 51},
      {"every fixed size",
       {{u"A", dtSByte}, {u"B", dtExtended}, {u"C", dtDateTimeStamp}, {u"D", dtTimeIntervalDS}, {u"E", dtFmtBCD},
        {u"F", dtGUID}, {u"G", dtByteString, 5}, {u"H", dtAnsiString, 1000}},
       {0, 1, 11, 27, 52, 86, 102, 109, 1112}, 1113},
      {"references take slots, nested references none",
       {{u"A", dtObject}, {u"B", dtMemo}, {u"C", dtRowSetRef}, {u"D", dtInt16}},
       {0, C_QX_DatSSlotSize, C_QX_DatSSlotSize + C_QX_DatSBlobSlotSize, C_QX_DatSSlotSize + C_QX_DatSBlobSlotSize,
        C_QX_DatSSlotSize + C_QX_DatSBlobSlotSize + 2},
       C_QX_DatSSlotSize + C_QX_DatSBlobSlotSize + 2 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto table = MakeTable(c.Columns);
    table->UpdateLayout();
    TQXDatSColumnList* list = table->GetColumns();
    EXPECT_EQ(Offsets(list), c.Offsets);
    EXPECT_EQ(list->GetStorageSize(), c.BufferSize);
    EXPECT_EQ(list->GetBuffsPool()->GetItemSize(), c.BufferSize);
    // The last offset is also where the null bytes begin, so the checks in the loop need no number
    // of their own.
    const uint32_t dataEnd = c.Offsets.back();
    for (int i = 0; i < list->GetCount(); ++i) {
      // Eight columns share a null byte, lowest bit first. With the data ending at 50, column 2
      // has byte 50 and mask 4.
      EXPECT_EQ(list->GetNullOffsets(i), dataEnd + static_cast<uint32_t>(i / 8));
      EXPECT_EQ(list->GetNullMasks(i), 1u << (i % 8));
      EXPECT_EQ(list->GetItemsI(i)->GetIndex(), i);
    }
  }
}

// Attributes set or stored without caBlobData leave a blob type out of line: its slot is sized
// by that attribute.
TEST(DatSLayout, BlobTypesKeepTheirOutOfLineAttribute) {
  for (const TQXDataType type : {dtBlob, dtMemo, dtWideMemo, dtHBlob}) {
    SCOPED_TRACE(StringToUtf8(GetEnumName(type)));
    auto table = OneColumn(type);
    TQXDatSColumn* column = table->GetColumns()->GetItemsI(0);
    // The set given replaces the old one and lacks caBlobData, so the column has to put that
    // attribute back itself. If it did not, the slot would be sized as for an inline value.
    column->SetAttributes({caAllowNull});
    EXPECT_TRUE(column->GetAttributes().Contains(caBlobData));
    EXPECT_TRUE(column->GetAttributes().Contains(caAllowNull));
    table->UpdateLayout();
    // Making and adding a row puts the slot to use, which the checks on the attributes alone would
    // not do.
    table->GetRows()->Add(table->NewRow());
    EXPECT_EQ(table->GetRows()->GetCount(), 1);
  }
}

// A stored fixed-size column that claims to be out of line keeps its value in its slot.
TEST(DatSLayout, FixedSizeTypesNeverTakeTheOutOfLineAttribute) {
  for (const TQXDataType type : {dtDateTime, dtInt32, dtDouble, dtGUID}) {
    SCOPED_TRACE(StringToUtf8(GetEnumName(type)));
    auto table = OneColumn(type);
    TQXDatSColumn* column = table->GetColumns()->GetItemsI(0);
    // The reverse of the blob types: here the attribute is offered and has to be refused, while
    // caAllowNull from the same set is kept.
    column->SetAttributes({caAllowNull, caBlobData});
    EXPECT_FALSE(column->GetAttributes().Contains(caBlobData));
    EXPECT_TRUE(column->GetAttributes().Contains(caAllowNull));
  }
}

// Nine is the smallest count that overflows one byte of bits. The data takes bytes 0 to 8, so
// column 7 has the top bit of byte 9 and column 8 the lowest bit of byte 10, and the buffer is 11
// bytes long.
TEST(DatSLayout, NineColumnsNeedTwoNullBytesAndTwoFetchedBytes) {
  auto table = std::make_unique<TQXDatSTable>();
  for (int i = 0; i < 9; ++i) table->GetColumns()->Add(u"C" + IntToStr(i), dtByte);
  table->UpdateLayout();
  const TQXDatSColumnList* list = table->GetColumns();
  EXPECT_EQ(list->GetNullOffsets(7), 9u);
  EXPECT_EQ(list->GetNullMasks(7), 0x80);
  EXPECT_EQ(list->GetNullOffsets(8), 10u);
  EXPECT_EQ(list->GetNullMasks(8), 1);
  EXPECT_EQ(list->GetStorageSize(), 11u);
  // The fetched marks follow the fixed part of the row directly and, like the null bits, need a
  // second byte for the ninth column.
  EXPECT_EQ(list->GetFetchedOffset(), static_cast<int>(C_RowSize));
  EXPECT_EQ(list->GetFetchedSize(), 2);
  // Minus one stands for no invariant columns. With some present the slots start behind the
  // fetched marks.
  EXPECT_EQ(list->GetInvariantOffset(), -1);
  // Adding 7 and clearing the low three bits rounds up to a multiple of 8: a sum of 42 would
  // become 48, and 48 would stay 48.
  EXPECT_EQ(list->GetRowsPool()->GetItemSize(), (C_RowSize + 2 + 7) & ~7u) << "the marks, then the own buffer at 8";
}

TEST(DatSLayout, StringsLongerThanTheInlineSizeMoveOutOfTheBuffer) {
  struct Case {
    // The limit counts characters and not bytes: a wide string of 1000 takes 4004 bytes and still
    // stays inside the buffer at a limit of 1000.
    uint16_t InlineSize;
    TQXDataType Type;
    uint32_t Size;
    bool OutOfLine;
    // The size of an inline string: 1000 ANSI characters take 2 + 1000 + 1 bytes and 10 wide ones
    // 2 + 40 + 2. It is left 0 for strings out of line, where the slot size is compared instead.
    uint32_t StorageSize;
  };
  // The pairs sit on both sides of the limit: a size equal to it stays inline, one character more
  // moves out. At a limit of 0 even a string of one character moves.
  for (const Case& c : {Case{1000, dtAnsiString, 1000, false, 1003}, Case{1000, dtAnsiString, 1001, true, 0},
                        Case{1000, dtWideString, 1000, false, 4004}, Case{1000, dtByteString, 1001, true, 0},
                        Case{10, dtWideString, 10, false, 44}, Case{10, dtWideString, 11, true, 0},
                        Case{0, dtAnsiString, 1, true, 0}}) {
    SCOPED_TRACE(testing::Message() << c.InlineSize << "/" << StringToUtf8(GetEnumName(c.Type)) << "/" << c.Size);
    TQXDatSTable table;
    table.GetColumns()->SetInlineDataSize(c.InlineSize);
    TQXDatSColumn* column = table.GetColumns()->Add(u"S", c.Type);
    column->SetSize(c.Size);
    table.UpdateLayout();
    EXPECT_EQ(column->GetAttributes().Contains(caBlobData), c.OutOfLine);
    // Out of line the column occupies one slot of fixed size, whatever its length in characters.
    EXPECT_EQ(column->GetStorageSize(), c.OutOfLine ? C_QX_DatSBlobSlotSize : c.StorageSize);
    // With a single column in the table the list's ctComp flag has to agree with that column: set
    // when it is out of line, clear when it is not.
    EXPECT_EQ(table.GetColumns()->GetHasThings().Contains(ctComp), c.OutOfLine);
  }
}

TEST(DatSLayout, InlineSizeGivesNewStringsTheirSizeAndDropsTheLayout) {
  TQXDatSTable table;
  TQXDatSColumnList* list = table.GetColumns();
  // A column takes its type before it joins the list (50 characters); a type given in the list
  // takes the list's inline size.
  TQXDatSColumn* a = list->Add(u"A", dtWideString);
  EXPECT_EQ(a->GetSize(), 50u);
  // The detour through an integer is needed because setting the type a column already has changes
  // nothing, so its size would stay at 50.
  a->SetDataType(dtInt32);
  a->SetDataType(dtWideString);
  // No inline size has been set on this list yet, so 1000 is the limit a new list starts with.
  EXPECT_EQ(a->GetSize(), 1000u);
  table.UpdateLayout();
  list->SetInlineDataSize(0);
  // The layout goes although no column was touched, since the limit decides which strings lie in
  // the buffer.
  EXPECT_FALSE(list->GetHasLayout());
  TQXDatSColumn* b = list->Add(u"B", dtInt32);
  b->SetDataType(dtAnsiString);
  // A limit of 0 is not taken as the size itself: the string gets the largest signed 32-bit value
  // instead, 2147483647.
  EXPECT_EQ(b->GetSize(), 2147483647u);
  EXPECT_EQ(TQXDatSColumn(u"Free", dtByteString).GetSize(), 50u) << "a column in no list";
  table.UpdateLayout();
  EXPECT_TRUE(list->GetItemsI(0)->GetAttributes().Contains(caBlobData)) << "every string longer than 0";
  EXPECT_TRUE(list->GetItemsI(1)->GetAttributes().Contains(caBlobData));
}

// Invariant columns live in the row object. The int32 ends at 4, the row set reference adds
// nothing, the int16 ends at 6 and the parent reference adds nothing, which gives 0, 4, 4, 6, 6.
TEST(DatSLayout, InvariantColumnsGetSlotsInTheRowObjectInColumnOrder) {
  auto table = MakeTable({{u"A", dtInt32}, {u"Kids", dtRowSetRef}, {u"B", dtInt16}, {u"Parent", dtParentRowRef}});
  table->UpdateLayout();
  const TQXDatSColumnList* list = table->GetColumns();
  EXPECT_EQ(Offsets(list), (std::vector<uint32_t>{0, 4, 4, 6, 6})) << "no space in a buffer";
  EXPECT_EQ(list->GetInvariants(), 2);
  // The map leads from a column's position to its slot number, with -1 for columns that have their
  // value in the buffer. Columns 1 and 3 therefore have slots 0 and 1.
  EXPECT_EQ(list->GetInvariantMap(0), -1);
  EXPECT_EQ(list->GetInvariantMap(1), 0);
  EXPECT_EQ(list->GetInvariantMap(2), -1);
  EXPECT_EQ(list->GetInvariantMap(3), 1);
  EXPECT_EQ(list->GetParentRowRefCol(), 3);
  // A column of type dtParentRowRef is reported separately and does not count as the parent
  // column, so this stays at -1, the answer for none.
  EXPECT_EQ(list->GetParentCol(), -1);
  // The 1 is the byte of fetched marks, enough for four columns. The slots come directly behind it
  // and are not moved to an aligned offset.
  EXPECT_EQ(list->GetInvariantOffset(), static_cast<int>(C_RowSize) + 1);
  EXPECT_EQ(list->GetInvariantSize(), static_cast<int>(2 * C_QX_DatSSlotSize));
  // The own buffer follows at a multiple of 8.
  EXPECT_EQ(list->GetRowsPool()->GetItemSize(), (C_RowSize + 1 + 2 * C_QX_DatSSlotSize + 7) & ~7u);
  // The list reports the same row size as the pool the rows are taken from, so the two have to
  // change together.
  EXPECT_EQ(list->GetRowSize(), list->GetRowsPool()->GetItemSize());
  EXPECT_TRUE(list->GetHasThings().Contains(ctInvars));
}

TEST(DatSLayout, FailedBuildsLeaveNoLayout) {
  struct Case {
    const char* Name;
    std::initializer_list<TCol> Columns;
    const char16_t* Expression;  // given to the last column when not nil
    // The number that stands in the message prefix, as 3 does in "-3.". CodeOf gives 0 when
    // nothing is thrown, so a nonzero code here also demands that the build fails.
    int Code;
  };
  for (const Case& c : {Case{"no columns", {}, nullptr, 4},
                        Case{"an unknown type", {{u"A", dtInt32}, {u"B", dtUnknown}}, nullptr, 3},
                        Case{"two parent references", {{u"P1", dtParentRowRef}, {u"P2", dtParentRowRef}}, nullptr, 21},
                        Case{"an expression the parser refuses", {{u"A", dtInt32}, {u"B", dtInt32}}, u"A +", 114}}) {
    SCOPED_TRACE(c.Name);
    auto table = MakeTable(c.Columns);
    TQXDatSColumnList* list = table->GetColumns();
    // Setting the faulty expression succeeds, because the table has no layout yet and the text is
    // parsed when one is built. The error therefore belongs to UpdateLayout below.
    if (c.Expression != nullptr) list->GetItemsI(list->GetCount() - 1)->SetExpression(c.Expression);
    EXPECT_EQ(CodeOf([&] { table->UpdateLayout(); }), c.Code);
    // A refused build has to undo what it had already done, or later code would take the remains
    // for a usable layout.
    EXPECT_TRUE(NoLayoutLeft(list));
  }
  // The message names the offending column, so the user can tell which of several has no type.
  EXPECT_EQ(MessageOf([] { MakeTable({{u"Amount", dtUnknown}})->UpdateLayout(); }),
            u"[Quonix][DatS]-3. Column [Amount] type is unknown or undefined");
}

TEST(DatSLayout, StructureChangesDropTheLayout) {
  // Each entry is a name for the trace and one change, applied to a fresh table of an int32 "A"
  // and an ANSI string "B" of 10 characters. Position 0 is A and position 1 is B.
  const std::vector<std::pair<const char*, std::function<void(TQXDatSTable&)>>> changes = {
      {"a type", [](TQXDatSTable& t) { t.GetColumns()->GetItemsI(0)->SetDataType(dtInt64); }},
      {"a size", [](TQXDatSTable& t) { t.GetColumns()->GetItemsI(1)->SetSize(7); }},
      {"auto-increment", [](TQXDatSTable& t) { t.GetColumns()->GetItemsI(0)->SetAutoIncrement(true); }},
      {"out of line", [](TQXDatSTable& t) {
         TQXDatSColumn* c = t.GetColumns()->GetItemsI(1);
         // Ten characters are well below the inline limit, so it is the attribute given by hand
         // that moves the value out and makes the old offsets wrong.
         c->SetAttributes(c->GetAttributes() + caBlobData);
       }},
      {"a new column", [](TQXDatSTable& t) { t.GetColumns()->Add(u"C", dtInt16); }},
      {"a removed column", [](TQXDatSTable& t) { t.GetColumns()->RemoveAt(1); }},
      {"a moved column", [](TQXDatSTable& t) { t.GetColumns()->Move(0, 1); }},
      {"an assigned column", [](TQXDatSTable& t) {
         t.GetColumns()->GetItemsI(0)->Assign(t.GetColumns()->GetItemsI(1));
       }},
      {"the inline size", [](TQXDatSTable& t) { t.GetColumns()->SetInlineDataSize(5); }},
  };
  // These changes alter neither the offsets nor the size of a value, so dropping the layout for
  // them would be needless and fails the test.
  const std::vector<std::pair<const char*, std::function<void(TQXDatSTable&)>>> keeping = {
      {"a precision", [](TQXDatSTable& t) { t.GetColumns()->GetItemsI(0)->SetPrecision(5); }},
      {"a scale", [](TQXDatSTable& t) { t.GetColumns()->GetItemsI(0)->SetScale(2); }},
      {"a seed", [](TQXDatSTable& t) { t.GetColumns()->GetItemsI(0)->SetAutoIncrementSeed(5); }},
      {"read-only", [](TQXDatSTable& t) {
         TQXDatSColumn* c = t.GetColumns()->GetItemsI(0);
         c->SetAttributes(c->GetAttributes() + caReadOnly);
       }},
      {"a caption and a name", [](TQXDatSTable& t) {
         t.GetColumns()->GetItemsI(0)->SetCaption(u"Id");
         t.GetColumns()->GetItemsI(0)->SetName(u"Key");
       }},
  };
  // Also while the columns and the table take no notices: a layout that no longer fits its
  // columns must never be used.
  for (const bool locked : {false, true})
    for (const auto& [name, change] : changes) {
      SCOPED_TRACE(std::string(name) + (locked ? ", notices locked" : ""));
      // A new table for each round, since the change before it has already dropped the layout of
      // the old one.
      auto table = MakeTable({{u"A", dtInt32}, {u"B", dtAnsiString, 10}});
      table->UpdateLayout();
      TQXDatSColumnList* columns = table->GetColumns();
      if (locked) {
        // With the table and its columns locked the drop cannot depend on a notice arriving. The
        // locks stay until the table is destroyed at the end of the round.
        table->LockNotification();
        for (int i = 0; i < columns->GetCount(); ++i) columns->GetItemsI(i)->LockNotification();
      }
      change(*table);
      EXPECT_TRUE(NoLayoutLeft(columns));
    }
  for (const auto& [name, change] : keeping) {
    SCOPED_TRACE(name);
    auto table = MakeTable({{u"A", dtInt32}, {u"B", dtAnsiString, 10}});
    table->UpdateLayout();
    change(*table);
    EXPECT_TRUE(table->GetColumns()->GetHasLayout());
  }
}

// ---------------------------------------------------------------------------------------------
// Setters

namespace {

// What a column's setters may change.
struct TColumnState {
  // A snapshot compared as a whole, so a side effect that a case does not list fails the test just
  // as a missing one does. Names, the caption and the source identifier are not part of it.
  TQXDataType DataType;
  uint32_t Size;
  int Precision, Scale;
  TQXDataAttributes Attributes;
  TQXDataOptions Options;
  bool AutoIncrement;
  int Seed, Step;
  String Expression;
  TQXDataType SourceDataType;
  uint32_t SourceSize;
  int SourcePrecision, SourceScale;
  String SourceGenerator;
  bool operator==(const TColumnState&) const = default;
};

// The values are matched to the members by position alone. A new member of TColumnState must get
// its value at the same place here, and several neighbours share a type, so a swap would still
// compile.
TColumnState StateOf(const TQXDatSColumn& c) {
  return {c.GetDataType(),      c.GetSize(),         c.GetPrecision(),       c.GetScale(),
          c.GetAttributes(),    c.GetOptions(),      c.GetAutoIncrement(),   c.GetAutoIncrementSeed(),
          c.GetAutoIncrementStep(), c.GetExpression(), c.GetSourceDataType(), c.GetSourceSize(),
          c.GetSourcePrecision(), c.GetSourceScale(), c.GetSourceGenerator()};
}

// GoogleTest uses this operator to print both states when they differ. It has to stand in the same
// namespace as TColumnState to be found. Attributes and options are printed as raw bits.
std::ostream& operator<<(std::ostream& AOut, const TColumnState& AState) {
  return AOut << StringToUtf8(GetEnumName(AState.DataType)) << " size " << AState.Size << " prec " << AState.Precision << " scale "
              << AState.Scale << " attrs " << AState.Attributes.Bits() << " opts " << AState.Options.Bits()
              << " autoinc " << AState.AutoIncrement << " " << AState.Seed << "/" << AState.Step << " expr '"
              << StringToUtf8(AState.Expression) << "' source " << StringToUtf8(GetEnumName(AState.SourceDataType)) << " "
              << AState.SourceSize << " " << AState.SourcePrecision << " " << AState.SourceScale << " gen '"
              << StringToUtf8(AState.SourceGenerator) << "'";
}

using TColumnAction = std::function<void(TQXDatSColumn&)>;

}  // namespace

TEST(DatSColumn, EverySetterWithItsSideEffectsAndNotices) {
  struct Case {
    const char* Name;
    // May be empty, and then the case starts from a new column.
    TColumnAction Before;                         // the column before (its notices are not counted)
    TColumnAction Call;
    // Works on a copy of the state taken after Before, so a case names just what differs. Empty
    // means that the call must leave the state as it was.
    std::function<void(TColumnState&)> After;    // the change expected against the state before
    // Order and count matter: {0, 0} stands for two notices that leave the layout alone, an empty
    // list for a call that raises none.
    std::vector<intptr_t> Notices;                // layout flag of each snColumnDefChanged
  };
  // The inner lambda copies the type, because it is called long after this helper has returned and
  // its parameter is gone.
  const auto type = [](TQXDataType t) { return [t](TQXDatSColumn& c) { c.SetDataType(t); }; };
  const TQXDataAttributes initialAttributes{caAllowNull};
  // A recurring rule in these cases: a source value follows its column value as long as both were
  // equal before the call, and stays once they differ. Setting a size of 20 moves a source size of
  // 50 to 20 but leaves one of 80. Auto-increment on a string is narrower: it changes the type to
  // dtUInt32, while the size and the source type remain those of the string.
  const Case cases[] = {
      {"a string type sizes a free column at 50, the source follows", nullptr, type(dtWideString),
       [](TColumnState& s) { s.DataType = s.SourceDataType = dtWideString; s.Size = s.SourceSize = 50; }, {1}},
      {"a float type sets the precision, the source follows", type(dtWideString), type(dtDouble),
       [](TColumnState& s) {
         s.DataType = s.SourceDataType = dtDouble;
         s.Size = s.SourceSize = 0;
         s.Precision = s.SourcePrecision = 16;
       },
       {1}},
      {"a source described otherwise keeps its values",
       [](TQXDatSColumn& c) {
         c.SetDataType(dtInt16);
         // From here on the source differs from the column in type and precision, so the later
         // change to dtFmtBCD sets the column's own type and its precision of 64 and nothing of
         // the source.
         c.SetSourceDataType(dtInt64);
         c.SetSourcePrecision(19);
       },
       type(dtFmtBCD), [](TColumnState& s) { s.DataType = dtFmtBCD; s.Precision = 64; }, {1}},
      {"a blob type is out of line and not searchable",
       [](TQXDatSColumn& c) { c.SetAttributes(TQXDataAttributes{caAllowNull, caSearchable}); }, type(dtMemo),
       [](TColumnState& s) {
         s.DataType = s.SourceDataType = dtMemo;
         // Two changes at once: caBlobData comes in and caSearchable, set beforehand, goes out.
         s.Attributes = TQXDataAttributes{caAllowNull, caBlobData};
       },
       {1}},
      {"a type that cannot count switches auto-increment off",
       [](TQXDatSColumn& c) { c.SetDataType(dtInt32); c.SetAutoIncrement(true); }, type(dtWideString),
       [](TColumnState& s) {
         s.DataType = s.SourceDataType = dtWideString;
         s.Size = s.SourceSize = 50;
         s.AutoIncrement = false;
       },
       {1}},
      {"the same type changes nothing", type(dtInt32), type(dtInt32), nullptr, {}},
      {"a size moves the source size that equals it", type(dtAnsiString),
       [](TQXDatSColumn& c) { c.SetSize(20); }, [](TColumnState& s) { s.Size = s.SourceSize = 20; }, {1}},
      {"a size leaves a source size that differs",
       [](TQXDatSColumn& c) { c.SetDataType(dtAnsiString); c.SetSourceSize(80); },
       [](TQXDatSColumn& c) { c.SetSize(20); }, [](TColumnState& s) { s.Size = 20; }, {1}},
      {"precision and scale do not touch the layout", type(dtDouble),
       [](TQXDatSColumn& c) { c.SetPrecision(10); c.SetScale(2); },
       [](TColumnState& s) {
         s.Precision = s.SourcePrecision = 10;
         s.Scale = s.SourceScale = 2;
       },
       {0, 0}},
      {"read-only and required attributes carry their options", nullptr,
       [](TQXDatSColumn& c) { c.SetAttributes(TQXDataAttributes{caReadOnly}); },
       [](TColumnState& s) {
         s.Attributes = TQXDataAttributes{caReadOnly};
         // The options are adjusted by what the attributes say: caAllowNull was left out, so
         // coAllowNull goes, and caReadOnly came in, so coReadOnly follows. The other options
         // stay.
         s.Options = s.Options - coAllowNull + coReadOnly;
       },
       {0}},
      {"an out-of-line attribute is a layout change", type(dtInt32),
       [](TQXDatSColumn& c) { c.SetAttributes(c.GetAttributes() + caAutoInc); },
       [](TColumnState& s) { s.Attributes += caAutoInc; }, {1}},
      {"a calculated column that stops calculating loses its expression",
       [](TQXDatSColumn& c) { c.SetDataType(dtInt32); c.SetExpression(u"1"); },
       [](TQXDatSColumn& c) { c.SetAttributes(c.GetAttributes() - caCalculated); },
       [](TColumnState& s) {
         // Just the calculated mark and the text go. The read-only attribute and option that came
         // with the expression stay, and the one call raises two notices of a layout change.
         s.Attributes -= caCalculated;
         s.Expression.clear();
       },
       {1, 1}},
      {"auto-increment turns a string into an unsigned 32-bit integer", type(dtWideString),
       [](TQXDatSColumn& c) { c.SetAutoIncrement(true); },
       [](TColumnState& s) { s.AutoIncrement = true; s.DataType = dtUInt32; }, {1}},
      {"the server form", type(dtInt32), [](TQXDatSColumn& c) { c.SetServerAutoIncrement(true); },
       [](TColumnState& s) {
         // One call works through several settings. The two notices flagged 1 fit the
         // auto-increment switch and caAutoInc, which are layout changes in the cases above; the
         // two flagged 0 fit the seed and the step, which are not.
         s.AutoIncrement = true;
         s.Attributes += caAutoInc;
         s.Options = s.Options - coInUpdate + coAfterInsChanged;
         s.Seed = s.Step = -1;
       },
       {1, 1, 0, 0}},
      {"the server form undone",
       [](TQXDatSColumn& c) { c.SetDataType(dtInt32); c.SetServerAutoIncrement(true); },
       [](TQXDatSColumn& c) { c.SetServerAutoIncrement(false); },
       [](TColumnState& s) {
         // Switching off puts the seed and step back to 1 and the column back into updates, so the
         // pair of calls leaves no trace in the state.
         s.AutoIncrement = false;
         s.Attributes -= caAutoInc;
         s.Options = s.Options - coAfterInsChanged + coInUpdate;
         s.Seed = s.Step = 1;
       },
       {1, 1, 0, 0}},
      {"an expression makes a column without source calculated", type(dtInt32),
       [](TQXDatSColumn& c) { c.SetExpression(u"2"); },
       [](TColumnState& s) {
         s.Expression = u"2";
         // This happens because the column has no source. In the next case a source identifier of
         // 3 is set first, and the same expression leaves attributes and options as they were.
         s.Attributes += TQXDataAttributes{caReadOnly, caCalculated};
         s.Options += coReadOnly;
       },
       {1}},
      {"an expression is the default value of a column with a source",
       [](TQXDatSColumn& c) { c.SetDataType(dtInt32); c.SetSourceID(3); },
       [](TQXDatSColumn& c) { c.SetExpression(u"2"); }, [](TColumnState& s) { s.Expression = u"2"; }, {1}},
      {"a generator takes the column into updates",
       [](TQXDatSColumn& c) { c.SetOptions(c.GetOptions() - coInUpdate); },
       [](TQXDatSColumn& c) { c.SetSourceGenerator(u"GEN_ID"); },
       [](TColumnState& s) { s.SourceGenerator = u"GEN_ID"; s.Options += coInUpdate; }, {}},
      {"options and flags", nullptr,
       [](TQXDatSColumn& c) { c.SetAllowDBNull(false); c.SetReadOnly(true); c.SetUnique(true); },
       [](TColumnState& s) { s.Options = s.Options - coAllowNull + coReadOnly + coUnique; }, {}},
  };
  // The expected states are built as differences from a new column, so its starting attributes are
  // pinned down first.
  EXPECT_EQ(TQXDatSColumn().GetAttributes(), initialAttributes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TQXDatSTestColumn column;
    if (c.Before) c.Before(column);
    // Taken after the preparation and before the call under test; taken later it would already
    // hold the change.
    TColumnState expected = StateOf(column);
    if (c.After) c.After(expected);
    // Drops the notices that the preparation raised.
    column.DefChanges.clear();
    c.Call(column);
    EXPECT_EQ(StateOf(column), expected);
    EXPECT_EQ(column.DefChanges, c.Notices);
  }
}

TEST(DatSColumn, EvaluatorReplacesTheExpression) {
  IPtr<TTestExprDataSource> source(new TTestExprDataSource());
  source->Columns = TTestExprDataSource::Standard();
  TQXExpressionParser parser;
  TQXDatSTestColumn column;
  column.SetDataType(dtInt32);
  column.SetExpression(u"1");
  // The evaluator is prepared against a data source of its own and not against the column's table,
  // so the column has to accept one made elsewhere.
  IPtr<IQXStanExpressionEvaluator> evaluator =
      parser.Prepare(source.Get(), u"Qty", TQXExpressionOptions(), TQXParserOptions{TQXParserOption::poDefaultExpr}, String());
  column.DefChanges.clear();
  column.SetEvaluator(evaluator.Get());
  EXPECT_EQ(column.GetEvaluator().Get(), evaluator.Get());
  // Text and evaluator exclude each other: the "1" set before is cleared, so it cannot be prepared
  // again in place of the evaluator given here.
  EXPECT_EQ(column.GetExpression(), u"");
  // As with an expression on a column without a source, the column becomes calculated and
  // read-only.
  EXPECT_TRUE(column.GetAttributes().Contains(caCalculated) && column.GetReadOnly());
  column.SetEvaluator(evaluator.Get());
  // The single entry comes from the first of the two calls. Its flag is 0, so giving an evaluator
  // leaves the layout alone.
  EXPECT_EQ(column.DefChanges, (std::vector<intptr_t>{0})) << "the same evaluator changes nothing";
}

TEST(DatSColumn, RenameCarriesSourceAndOriginNamesThatFollowedIt) {
  TQXDatSTable table;
  TQXDatSColumn* follows = table.GetColumns()->Add(u"Id", dtInt32);
  // These three equal the column's name, which is the condition for them to move along with a
  // rename. The second column has different texts in the same places, and those must stay.
  follows->SetSourceName(u"Id");
  follows->SetOriginColName(u"Id");
  follows->SetCaption(u"Id");
  TQXDatSColumn* keeps = table.GetColumns()->Add(u"Name", dtInt32);
  keeps->SetSourceName(u"CUST_NAME");
  keeps->SetOriginColName(u"NAME");
  keeps->SetCaption(u"Customer");
  follows->SetName(u"Key");
  keeps->SetName(u"Title");
  EXPECT_EQ(follows->GetSourceName(), u"Key");
  EXPECT_EQ(follows->GetOriginColName(), u"Key");
  EXPECT_EQ(follows->GetCaption(), u"Key") << "a caption equal to the name is the name";
  EXPECT_EQ(keeps->GetSourceName(), u"CUST_NAME");
  EXPECT_EQ(keeps->GetOriginColName(), u"NAME");
  EXPECT_EQ(keeps->GetCaption(), u"Customer");
  // The list finds the column under its new name, without regard to case, so the rename has
  // reached the list's lookup as well.
  EXPECT_EQ(table.GetColumns()->ColumnByName(u"key"), follows);
}

TEST(DatSColumn, AssignCopiesTheDefinitionWithoutSideEffects) {
  TQXDatSColumn source(u"Amount", dtInt16);
  source.SetSourceDataType(dtFmtBCD);
  source.SetSourceSize(9);
  source.SetPrecision(5);
  source.SetScale(2);
  source.SetAutoIncrement(true);
  source.SetAutoIncrementSeed(10);
  source.SetAutoIncrementStep(-2);
  source.SetCaption(u"Total amount");
  // Given before the expression on purpose: with a source identifier the expression is a default
  // value, and the column is not made calculated.
  source.SetSourceID(4);
  source.SetExpression(u"1");
  source.SetOptions(TQXDataOptions{coInKey});  // no coInUpdate although a generator follows
  source.SetSourceGenerator(u"G");
  // Setting the generator has just added coInUpdate, so the options are set once more. A copy made
  // by calling the setters in turn would bring coInUpdate back and fail the comparison.
  source.SetOptions(TQXDataOptions{coInKey});
  source.SetSourceDataTypeName(u"NUMERIC");
  source.SetOriginTabName(u"ORDERS");
  source.SetOriginColName(u"AMT");
  TQXDatSTestColumn copy;
  copy.Assign(&source);
  EXPECT_EQ(StateOf(copy), StateOf(source));
  EXPECT_EQ(copy.GetName(), u"Amount");
  EXPECT_EQ(copy.GetCaption(), u"Total amount");
  EXPECT_EQ(copy.GetSourceID(), 4);
  EXPECT_EQ(copy.GetSourceDataTypeName(), u"NUMERIC");
  EXPECT_EQ(copy.GetOriginTabName(), u"ORDERS");
  EXPECT_EQ(copy.GetOriginColName(), u"AMT");
  // However many properties are copied, listeners get one notice, flagged as a layout change.
  EXPECT_EQ(copy.DefChanges, (std::vector<intptr_t>{1}));
}

TEST(DatSColumn, ActualValuesPassThroughTheMetadataCallback) {
  struct TCallback : TInterfacedObject, IQXDatSTableMetadataCallback {
    QX_INTERFACES(TInterfacedObject, IQXDatSTableMetadataCallback)
   public:
    // Filled by the three calls that hand over a text, in the order in which the test asks for the
    // values.
    std::vector<String> Seen;  // the stored value each operation was handed
    // Adds to the set it is handed instead of replacing it, so the options stored in the column
    // are still in the result.
    void GetColumnOptions(TQXDatSColumn*, TQXDataOptions& AOptions) override { AOptions += coInKey; }
    void GetColumnAttributes(TQXDatSColumn*, TQXDataAttributes& AAttributes) override { AAttributes += caRowVersion; }
    void GetColumnOriginName(TQXDatSColumn*, String& AName) override {
      Seen.push_back(AName);
      AName = u"ORIGIN";
    }
    void GetColumnGenerator(TQXDatSColumn*, String& AName) override {
      Seen.push_back(AName);
      AName = u"GEN";
    }
    void GetColumnCaption(TQXDatSColumn*, String& ACaption) override {
      Seen.push_back(ACaption);
      ACaption = u"Label";
    }
    void GetTableOriginName(String&) override {}
    TObject* GetOwnerObject() override { return nullptr; }
  };
  TQXDatSTable table;
  TQXDatSColumn* column = table.GetColumns()->Add(u"Id", dtInt32);
  column->SetSourceName(u"ID_SRC");
  column->SetSourceGenerator(u"SEQ");
  // No origin name was set, so the source name is taken. The callback later receives this resolved
  // name and not the empty stored one.
  EXPECT_EQ(column->GetActualOriginColName(), u"ID_SRC") << "the source name stands in for an empty origin";
  EXPECT_EQ(column->GetActualCaption(), u"Id");
  EXPECT_FALSE(column->GetActualOptions().Contains(coInKey));

  IPtr<TCallback> callback(new TCallback());
  table.SetMetadataCallback(callback.Get());
  EXPECT_EQ(column->GetActualOriginColName(), u"ORIGIN");
  EXPECT_EQ(column->GetActualGenerator(), u"GEN");
  EXPECT_EQ(column->GetActualCaption(), u"Label");
  // The callback sees each value with its fallback already applied: the source name for the origin
  // and the column name for the caption.
  EXPECT_EQ(callback->Seen, (std::vector<String>{u"ID_SRC", u"SEQ", u"Id"}));
  EXPECT_TRUE(column->GetActualOptions().Contains(coInKey));
  EXPECT_TRUE(column->GetActualAttributes().Contains(caRowVersion));
  EXPECT_FALSE(column->GetOptions().Contains(coInKey)) << "the stored value stays";
  // The callback's pointer was declared after the table and so is released first. Clearing it here
  // keeps the table from referring to it during its own destruction.
  table.SetMetadataCallback(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Auto-increment and expressions

TEST(DatSColumn, AutoIncrementCountersStartBeforeTheSeedAndStepOnIn64Bits) {
  struct Case {
    TQXDataType Type;
    int Seed, Step;
    std::vector<int64_t> Handed;
  };
  // The counter is stepped before a value is handed out: seed 10 and step 5 start it at 5 and give
  // 10, 15, 20. The two dtInt64 cases pass the ends of the signed 32-bit range, and a step of 0
  // repeats the seed. The lowest int is written as -2147483647 - 1 so that each literal fits an
  // int.
  for (const Case& c : {Case{dtInt32, 10, 5, {10, 15, 20}}, Case{dtInt32, -1, -1, {-1, -2, -3}},
                        Case{dtInt64, 2147483647, 1, {2147483647, 2147483648LL, 2147483649LL}},
                        Case{dtInt64, -2147483647 - 1, -1, {-2147483648LL, -2147483649LL}},
                        Case{dtDouble, 0, 0, {0, 0}}}) {
    SCOPED_TRACE(testing::Message() << c.Seed << "/" << c.Step);
    TQXDatSTable table;
    // Puts the counting column at position 1, so that a counter mixed up with that of another
    // column would show.
    table.GetColumns()->Add(u"Plain", dtInt32);
    TQXDatSColumn* column = table.GetColumns()->Add(u"Id", c.Type);
    column->SetAutoIncrement(true);
    column->SetAutoIncrementSeed(c.Seed);
    column->SetAutoIncrementStep(c.Step);
    table.UpdateLayout();
    TQXDatSColumnList* list = table.GetColumns();
    EXPECT_TRUE(list->GetHasThings().Contains(ctAutoIncs) && list->GetHasThings().Contains(ctDefs));
    // The seed is widened before the subtraction, so the expected value is worked out in 64 bits
    // like the counter itself.
    EXPECT_EQ(list->GetCurrValues(1), int64_t{c.Seed} - c.Step);
    EXPECT_EQ(list->GetCurrValues(0), 0) << "not an auto-increment column";
    std::vector<int64_t> handed;
    for (size_t i = 0; i < c.Handed.size(); ++i) handed.push_back(list->NextAutoInc(1));
    EXPECT_EQ(handed, c.Handed);
    // The counters belong to the layout. Values already handed out are forgotten with it, and the
    // first one comes again.
    list->TerminateLayout();
    table.UpdateLayout();
    EXPECT_EQ(list->NextAutoInc(1), c.Handed.front()) << "counters restart with a new layout";
  }
}

TEST(DatSColumn, ExpressionsArePreparedWithTheLayoutOrAtOnce) {
  TQXDatSTable table;
  TQXDatSColumnList* list = table.GetColumns();
  list->Add(u"Qty", dtInt32);
  TQXDatSColumn* twice = list->Add(u"Twice", dtInt32, u"Qty * 2");
  EXPECT_FALSE(twice->GetEvaluator()) << "no layout, no evaluator";
  table.UpdateLayout();
  // An assertion and not an expectation, because the evaluator is dereferenced just below.
  ASSERT_TRUE(twice->GetEvaluator());
  // Two flags keep the kinds apart: ctCalcs for calculated columns, ctExps for default values. The
  // second one appears further down, once a column with a source has an expression.
  EXPECT_TRUE(list->GetHasThings().Contains(ctCalcs));
  EXPECT_FALSE(list->GetHasThings().Contains(ctExps));
  IPtr<IQXStanExpressionDataSource> source = twice->GetEvaluator()->GetDataSource();
  // The variable's index is the column's position, and the name is found without regard to case.
  EXPECT_EQ(source->GetVarIndex(u"QTY"), 0);

  // With a layout a new expression is prepared at once and the layout stays.
  TQXDatSColumn* plain = list->GetItemsI(0);
  // The identifier has to come before the expression, or the column would become calculated and
  // not merely have a default value.
  plain->SetSourceID(1);
  plain->SetExpression(u"5");
  EXPECT_TRUE(list->GetHasLayout());
  ASSERT_TRUE(plain->GetEvaluator());
  EXPECT_FALSE(plain->GetAttributes().Contains(caCalculated)) << "a default value of a column with a source";
  EXPECT_TRUE(list->GetHasThings().Contains(ctExps));

  // An expression that cannot be prepared leaves the column as it was.
  const IPtr<IQXStanExpressionEvaluator> before = twice->GetEvaluator();
  const TColumnState state = StateOf(*twice);
  // 114 is the parser's refusal, the same code as in a failed build of the layout. 100 in the next
  // check is for a name that no column has.
  EXPECT_EQ(CodeOf([&] { twice->SetExpression(u"Qty *"); }), 114);
  EXPECT_EQ(CodeOf([&] { twice->SetExpression(u"NoSuchColumn + 1"); }), 100);
  // The variable holds a reference to the old evaluator, so an equal address means the same object
  // and not a new one at a reused place.
  EXPECT_EQ(twice->GetEvaluator().Get(), before.Get());
  EXPECT_EQ(StateOf(*twice), state);
  EXPECT_TRUE(list->GetHasLayout());

  list->TerminateLayout();
  EXPECT_FALSE(twice->GetEvaluator()) << "evaluators of expressions go with the layout";
}

// ---------------------------------------------------------------------------------------------
// Sublists

TEST(DatSSublist, FillTakesNamesWithTheirOptionLetters) {
  // One name contains a colon itself, so the text behind a colon cannot be taken for options
  // without looking at the full name first.
  auto table = MakeTable({{u"Name", dtWideString}, {u"City", dtWideString}, {u"Code:X", dtInt32}, {u"Id", dtInt32}});
  const TQXDatSColumnList* cols = table->GetColumns();
  struct Case {
    const char16_t* Fields;
    // Positions in the table and not in the sublist, in the order in which the fields were named.
    std::vector<int> All, Descending, NoCase;
  };
  // D marks descending order, N disregard of case and A ascending order, in either case of letter.
  // In "Id:dA" the A undoes the d before it, so just City, position 1, is descending there. Blanks
  // around a name are ignored, and "*" takes the table's columns in their order.
  for (const Case& c : {Case{u"Name:D;City:N;Code:X", {0, 1, 2}, {0}, {1}}, Case{u"Id:dA;City:ND", {3, 1}, {1}, {1}},
                        Case{u"*", {0, 1, 2, 3}, {}, {}}, Case{u" id ; name:a", {3, 0}, {}, {}}}) {
    SCOPED_TRACE(StringToUtf8(c.Fields));
    TQXDatSColumnSublist all, descending, noCase;
    all.Fill(table.get(), c.Fields, &descending, &noCase);
    const auto positions = [&](const TQXDatSColumnSublist& AList) {
      std::vector<int> result;
      for (int i = 0; i < AList.GetCount(); ++i) result.push_back(cols->IndexOf(AList.GetItemsI(i)));
      return result;
    };
    EXPECT_EQ(positions(all), c.All);
    EXPECT_EQ(positions(descending), c.Descending);
    EXPECT_EQ(positions(noCase), c.NoCase);
  }
  TQXDatSColumnSublist all;
  // The two lists for options may be left out, and a second call replaces what the sublist held
  // before.
  all.Fill(table.get(), u"*");
  EXPECT_EQ(all.GetNames(), u"Name;City;Code:X;Id");
  all.Fill(table.get(), u"Id;Name");
  EXPECT_EQ(all.GetNames(), u"Id;Name");
  EXPECT_EQ(all.FindColumn(u"NAME"), cols->GetItemsI(0));
  // City is a column of the table, but the sublist holds Id and Name, and the search goes no
  // further than those.
  EXPECT_EQ(all.FindColumn(u"City"), nullptr);
  // The name is reported with its suffix as it was written, since neither the full text nor the
  // part before the colon is a column.
  EXPECT_EQ(MessageOf([&] { all.Fill(table.get(), u"Name;Zip:X"); }), u"[Quonix][DatS]-2. Object [Zip:X] is not found");
  EXPECT_EQ(CodeOf([&] { all.Fill(table.get(), u"Code:D"); }), 2) << "Code:X is a name, not Code with an option";
}

TEST(DatSSublist, MatchesComparesLeadingColumnsByIdentity) {
  auto table = MakeTable({{u"A", dtInt32}, {u"B", dtInt32}, {u"C", dtInt32}});
  TQXDatSColumnSublist abc, ab, ac, empty;
  abc.Fill(table.get(), u"A;B;C");
  ab.Fill(table.get(), u"A;B");
  ac.Fill(table.get(), u"A;C");
  struct Case {
    const TQXDatSColumnSublist* Self;
    const TQXDatSColumnSublist* Other;
    // A count above 0 compares that many leading columns, -1 as many as the other list has, and -2
    // asks for lists of equal length as well.
    int Count;
    bool Result;
  };
  // A;B;C against A;B holds for -1, since both of the other's columns lead, and fails for -2 on
  // the lengths. A;B against A;B;C holds for 2 and fails for 3, because the first list has no
  // third column. Without another list the answer is true.
  for (const Case& c : {Case{&abc, &ab, -1, true}, Case{&abc, &ab, -2, false}, Case{&abc, &abc, -2, true},
                        Case{&abc, &ac, 1, true}, Case{&abc, &ac, 2, false}, Case{&ab, &abc, -1, false},
                        Case{&ab, &abc, 2, true}, Case{&ab, &abc, 3, false}, Case{&ab, nullptr, 3, true},
                        Case{&empty, &empty, -2, true}}) {
    EXPECT_EQ(c.Self->Matches(c.Other, c.Count), c.Result) << StringToUtf8(c.Self->GetNames()) << " / " << c.Count;
  }
}

TEST(DatSSublist, RenamedOrRemovedColumnsAskForARefill) {
  auto table = MakeTable({{u"A", dtInt32}, {u"B", dtInt32}, {u"C", dtInt32}});
  TQXDatSColumn* a = table->GetColumns()->GetItemsI(0);
  TQXDatSColumn* c = table->GetColumns()->GetItemsI(2);
  TQXDatSColumnSublist sub;
  sub.Fill(table.get(), u"A;B");
  TQXDatSNamedObjectUpdateInfo info{u"A"};
  // The meaning of the two pointers depends on the kind: for a rename the column and the rename's
  // details, for a removal or an insertion the list and then the column.
  const auto param = [](TQXDatSNotificationKind AKind, TQXDatSNotificationReason AReason, const void* A1,
                        const void* A2) { return TQXDatSNotifyParam{AKind, AReason, QXDatSParam(A1), QXDatSParam(A2)}; };
  const TQXDatSColumnList* list = table->GetColumns();
  EXPECT_TRUE(sub.HandleNotification(param(snObjectNameChanged, srMetaChange, a, &info)));
  // The same details are passed for a column outside the sublist and the answer is no, so it
  // depends on the column object and not on the name.
  EXPECT_FALSE(sub.HandleNotification(param(snObjectNameChanged, srMetaChange, c, &info)));
  EXPECT_TRUE(sub.HandleNotification(param(snObjectRemoved, srMetaChange, list, a)));
  EXPECT_FALSE(sub.HandleNotification(param(snObjectRemoved, srMetaChange, list, c)));
  // The reason counts as well as the kind: a removal announced as a change of data does not touch
  // the definition. An insertion cannot make a chosen column disappear, so it asks for nothing
  // either.
  EXPECT_FALSE(sub.HandleNotification(param(snObjectRemoved, srDataChange, list, a)));
  EXPECT_FALSE(sub.HandleNotification(param(snObjectInserted, srMetaChange, list, a)));
}

// ---------------------------------------------------------------------------------------------
// Columns added together and taken all at once

namespace {

// A view that counts the insertions into its table's column list that it hears of.
class ColumnInsertions : public TQXDatSView {
 public:
  explicit ColumnInsertions(TQXDatSTable* ATable) : TQXDatSView(ATable, u"Heard", TQXDatSViewCreator::vcUser) {}
  // Counts notices and not columns, which is how the tests tell a batch, announced once, from the
  // same columns added singly.
  int Heard = 0;
  void HandleNotification(const TQXDatSNotifyParam& AParam) override {
    // Insertions elsewhere reach this view too, so the first parameter is compared with the
    // table's column list before counting.
    if (AParam.FKind == snObjectInserted && QXDatSParamObj<TQXDatSObject>(AParam.FParam1) == GetTable()->GetColumns())
      ++Heard;
    // The view still has to do its own work on the notice; counting comes on top of it.
    TQXDatSView::HandleNotification(AParam);
  }
};

// New columns, not in any list (a null name keeps the default name).
std::vector<std::unique_ptr<TQXDatSColumn>> NewColumns(std::initializer_list<TCol> AColumns) {
  // The vector owns the columns until a list takes them over, so a batch that is not handed on is
  // freed with it.
  std::vector<std::unique_ptr<TQXDatSColumn>> columns;
  for (const TCol& c : AColumns) {
    auto column = std::make_unique<TQXDatSColumn>();
    if (c.Name != nullptr) column->SetName(c.Name);
    // The type goes first, since it overwrites the size with its own default.
    column->SetDataType(c.Type);
    if (c.Size != 0) column->SetSize(c.Size);
    columns.push_back(std::move(column));
  }
  return columns;
}

std::vector<String> Names(const TQXDatSColumnList* AList) {
  std::vector<String> names;
  for (int i = 0; i < AList->GetCount(); ++i) names.push_back(AList->GetItemsI(i)->GetName());
  return names;
}

// A table "T" of an ID column with a unique key and a view sorted by it, the view's search row
// made; the counting view beside them.
struct KeyedTable {
  std::unique_ptr<TQXDatSTable> Table = MakeTable({{u"ID", dtInt32}});
  // Both pointers refer to views of the table and must not be used after its Reset, which takes
  // the views away.
  TQXDatSView* ById;
  ColumnInsertions* Counter;
  KeyedTable() {
    Table->GetConstraints()->AddUK(u"UK", u"ID", false);
    ById = new TQXDatSView(Table.get(), u"ById", TQXDatSViewCreator::vcUser);
    ById->GetMechanisms()->AddSort(u"ID", u"", u"", {});
    ById->SetActive(true);
    // The table is empty, so nothing is found. The search is made for its effect: it creates the
    // view's search row under the present layout, which later changes of the columns then put out
    // of date.
    EXPECT_EQ(ById->Find(TQXVariantArray{1}, {}), -1);
    Counter = new ColumnInsertions(Table.get());
  }
};

}  // namespace

TEST(DatSColumnList, ColumnsAddedTogetherAreAsIfAddedOneByOne) {
  // Called once per table, because a list takes ownership of the columns it is given and the same
  // batch cannot go into two.
  const auto columns = [] {
    return NewColumns({{u"A", dtInt32}, {u"B", dtWideString, 10}, {nullptr, dtInt16}, {nullptr, dtByte}});
  };
  KeyedTable single, together;
  // The list becomes the owner, so the smart pointer has to let go, or the column would be freed
  // twice.
  for (auto& column : columns()) single.Table->GetColumns()->Add(column.release());
  together.Table->GetColumns()->AddColumns(columns());

  TQXDatSColumnList* list = together.Table->GetColumns();
  EXPECT_EQ(Names(list), Names(single.Table->GetColumns()));
  // Two columns came without a name and both are called "Column" by default. Inside the list the
  // second becomes "Column_1".
  EXPECT_EQ(Names(list), (std::vector<String>{u"ID", u"A", u"B", u"Column", u"Column_1"}));
  for (int i = 0; i < list->GetCount(); ++i) {
    EXPECT_EQ(list->GetItemsI(i)->GetIndex(), i);
    EXPECT_EQ(list->IndexOfName(list->GetItemsI(i)->GetName()), i);
    EXPECT_EQ(list->GetItemsI(i)->GetColumnList(), list);
  }
  // The proposal keeps the spelling asked for, but clashes are judged without regard to case:
  // "Column" and "Column_1" are taken, so 2 is the first free number.
  EXPECT_EQ(list->BuildUniqueName(u"column"), u"column_2");
  EXPECT_EQ(single.Counter->Heard, 4);
  // Four columns, one notice: listeners have to look at the whole list and cannot count on one
  // notice per column.
  EXPECT_EQ(together.Counter->Heard, 1);

  // The rows are laid out by every column, and the key, the sorted view and its search row over
  // the table see them.
  together.Table->UpdateLayout();
  single.Table->UpdateLayout();
  EXPECT_EQ(Offsets(list), Offsets(single.Table->GetColumns()));
  // The rows go in as 3, 1, 2, so a view that merely kept the order of insertion would give the
  // wrong position below.
  for (const int32_t id : {3, 1, 2})
    together.Table->GetRows()->Add(TQXVariantArray{id, id * 10, Variant(String(u"b") + IntToStr(id)), id, id});
  // The key was made before the four columns came, and it still refuses a second row with ID 1.
  EXPECT_EQ(CodeOf([&] { together.Table->GetRows()->Add(TQXVariantArray{1, 0, Variant(u"x"), 0, 0}); }), 15);
  const int found = together.ById->Find(TQXVariantArray{2}, {});
  // Sorted by ID the rows are 1, 2, 3, so the key 2 stands at position 1. The values read after it
  // show that the columns added later were laid out correctly.
  ASSERT_EQ(found, 1);
  TQXDatSRow* row = together.ById->GetRows()->GetItemsI(found);
  EXPECT_EQ(row->GetData(u"A").AsInteger(), 20);
  EXPECT_EQ(row->GetData(u"B").AsString(), u"b2");
  EXPECT_EQ(row->GetData(u"Column_1").AsInteger(), 2);
}

TEST(DatSColumnList, AViewSearchesAgainAfterEveryChangeOfTheLayout) {
  // The view's search row was laid out by the columns before the change; it goes with that
  // layout (freeing it by the new one overran its block).
  const std::vector<std::pair<const char*, std::function<void(TQXDatSColumnList*)>>> changes = {
      {"a column added", [](TQXDatSColumnList* l) { l->Add(u"A", dtWideString)->SetSize(40); }},
      {"columns added together", [](TQXDatSColumnList* l) { l->AddColumns(NewColumns({{u"A", dtInt64}, {u"B", dtInt16}})); }},
      {"a column removed", [](TQXDatSColumnList* l) { l->RemoveAt(1); }},
      {"a type changed", [](TQXDatSColumnList* l) { l->GetItemsI(1)->SetDataType(dtInt64); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    KeyedTable f;
    // Gives the changes that work on position 1 a column to act on, so that the key column at 0
    // keeps its place and its type.
    f.Table->GetColumns()->Add(u"X", dtByte);
    // Renews the search row after X was added, so that it matches the columns just before the
    // change under test.
    EXPECT_EQ(f.ById->Find(TQXVariantArray{1}, {}), -1);
    change(f.Table->GetColumns());
    // Sized by the column count after the change, which differs from case to case. Just the key
    // gets a value, the rest stay unset.
    TQXVariantArray values(static_cast<size_t>(f.Table->GetColumns()->GetCount()));
    values[0] = 5;
    f.Table->GetRows()->Add(values);
    EXPECT_EQ(f.ById->Find(TQXVariantArray{5}, {}), 0);
  }
}

TEST(DatSColumnList, AClashOfNamesAddsNoneOfTheColumns) {
  const struct {
    const char* Name;
    std::initializer_list<TCol> Columns;
  } cases[] = {
      {"with a column there", {{u"X", dtInt32}, {u"id", dtInt32}}},
      {"within the batch", {{u"X", dtInt32}, {u"Y", dtInt32}, {u"x", dtInt32}}},
      {"the last", {{u"X", dtInt32}, {u"ID", dtInt32}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    KeyedTable f;
    TQXDatSColumnList* list = f.Table->GetColumns();
    // In each batch X comes before the name that clashes, so the names have to be checked before
    // the first column joins, or X taken out again.
    EXPECT_EQ(CodeOf([&] { list->AddColumns(NewColumns(c.Columns)); }), 1);
    EXPECT_EQ(Names(list), std::vector<String>{u"ID"});
    EXPECT_FALSE(list->ContainsName(u"X"));
    // No listener may hear of columns that did not stay.
    EXPECT_EQ(f.Counter->Heard, 0);
    // The list must be usable after the refusal. Adding X again would fail if its name had
    // remained registered.
    list->AddColumns(NewColumns({{u"X", dtInt32}, {u"Y", dtInt32}}));
    EXPECT_EQ(Names(list), (std::vector<String>{u"ID", u"X", u"Y"}));
  }
}

TEST(DatSColumnList, ResetTakesEveryColumnAndWhatStillListensLetsGoOfThem) {
  // A table of its own: every column, its key and its views go; the names are free again.
  KeyedTable alone;
  alone.Table->GetColumns()->AddColumns(NewColumns({{u"A", dtInt32}, {u"B", dtWideString, 10}}));
  alone.Table->UpdateLayout();
  TQXDatSColumnList* list = alone.Table->GetColumns();
  // The key and the views refer to the columns, so they have to go together with them. This table
  // still has its layout at that moment, and that goes too.
  alone.Table->Reset();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(alone.Table->GetConstraints()->GetCount(), 0);
  EXPECT_EQ(alone.Table->GetViews()->GetCount(), 0);
  EXPECT_TRUE(NoLayoutLeft(list));
  EXPECT_FALSE(list->ContainsName(u"a"));
  // The old names come back in another order and one with another type, so a leftover of the
  // former columns would give a wrong position or offset.
  list->AddColumns(NewColumns({{u"b", dtInt64}, {u"A", dtInt32}}));
  EXPECT_EQ(list->IndexOfName(u"B"), 0);
  // UpdateLayout is not called, so adding the row has to bring the new layout about by itself.
  alone.Table->GetRows()->Add(TQXVariantArray{int64_t{7}, 8});
  EXPECT_EQ(alone.Table->GetRows()->GetItemsI(0)->GetData(u"a").AsInteger(), 8);

  // In a manager: what another table holds of the columns lets go of them when they go, a
  // foreign key and a relation; a table beside them keeps its own.
  for (const bool relation : {false, true}) {
    SCOPED_TRACE(relation ? "a relation" : "a foreign key");
    TQXDatSManager manager;
    TQXDatSTable* parent = manager.GetTables()->Add(u"P");
    TQXDatSTable* child = manager.GetTables()->Add(u"C");
    parent->GetColumns()->AddColumns(NewColumns({{u"ID", dtInt32}}));
    child->GetColumns()->AddColumns(NewColumns({{u"ID", dtInt32}, {u"PID", dtInt32}}));
    // One of the two is set in each round, depending on the kind of link. Both objects survive the
    // parent's Reset, because the checks after it still use them.
    TQXDatSForeignKeyConstraint* fk = nullptr;
    TQXDatSRelation* rel = nullptr;
    if (relation)
      rel = manager.GetRelations()->Add(u"R", parent->GetColumns()->ColumnByName(u"ID"),
                                        child->GetColumns()->ColumnByName(u"PID"), false, false);
    else
      fk = child->GetConstraints()->AddFK(u"FK", parent, u"ID", u"PID");
    // The parent goes first while the link still listens to its columns, which is the order in
    // which a stale pointer could be left behind.
    parent->Reset();
    if (relation) {
      EXPECT_EQ(rel->GetParentColumns()->GetCount(), 0);
    } else {
      EXPECT_FALSE(fk->GetActualEnforce());
      // No parent row has the key 99. The row is accepted, code 0, because a foreign key without
      // its parent columns is no longer enforced.
      EXPECT_EQ(CodeOf([&] { child->GetRows()->Add(TQXVariantArray{1, 99}); }), 0);
    }
    EXPECT_EQ(Names(child->GetColumns()), (std::vector<String>{u"ID", u"PID"}));
    // Then the other side, whose link has already lost its parent columns.
    child->Reset();
    EXPECT_EQ(child->GetColumns()->GetCount(), 0);
    EXPECT_FALSE(child->GetColumns()->ContainsName(u"PID"));
  }
}

// ---------------------------------------------------------------------------------------------
// The expression data source: the column side (values are read through rows)

TEST(DatSExpressionDS, ColumnsAreVariablesOfFieldScope) {
  auto table = MakeTable({{u"Qty", dtInt32}, {u"Name", dtWideString}});
  IPtr<IQXStanExpressionDataSource> source = MakeIntf<TQXDatSTableExpressionDS, IQXStanExpressionDataSource>(table.get());
  EXPECT_EQ(source->GetVarIndex(u"name"), 1);
  EXPECT_EQ(source->GetVarIndex(u"Zip"), -1);
  EXPECT_EQ(source->GetVarType(1), dtWideString);
  EXPECT_EQ(source->GetVarScope(0), TQXExpressionScopeKind::ckField);
  // The source has been given no row, so there is no position to report.
  EXPECT_EQ(source->GetPosition(), nullptr);
  EXPECT_EQ(source->GetDatabase(), u"");
  EXPECT_EQ(source->GetUser(), u"");
}

// ---------------------------------------------------------------------------------------------
// Persistence

class DatSColumnStore : public ::testing::TestWithParam<bool> {};

namespace {

// Everything a stored column keeps, beyond the setter state.
struct TStoredColumn {
  TColumnState State;
  String Name, SourceName, Caption, SourceDataTypeName, OriginTabName, OriginColName;
  int SourceID;
  bool operator==(const TStoredColumn&) const = default;
};

TStoredColumn StoredOf(const TQXDatSColumn& c) {
  // The origin name is taken with its fallback applied, because that is the form in which it is
  // stored. Amount has no origin name of its own: it is saved as "AMT" and comes back with that
  // set, which a comparison of the stored fields would call a difference.
  return {StateOf(c), c.GetName(), c.GetSourceName(), c.GetCaption(), c.GetSourceDataTypeName(),
          c.GetOriginTabName(), c.GetActualOriginColName(), c.GetSourceID()};
}

std::ostream& operator<<(std::ostream& AOut, const TStoredColumn& A) {
  return AOut << A.State << " name " << StringToUtf8(A.Name) << " src " << StringToUtf8(A.SourceName) << " cap "
              << StringToUtf8(A.Caption) << " typename " << StringToUtf8(A.SourceDataTypeName) << " origin "
              << StringToUtf8(A.OriginTabName) << "." << StringToUtf8(A.OriginColName) << " id " << A.SourceID;
}

// A table of columns exercising every stored key.
std::unique_ptr<TQXDatSTable> RichTable() {
  auto table = std::make_unique<TQXDatSTable>(u"T");
  TQXDatSColumnList* list = table->GetColumns();
  list->SetInlineDataSize(300);
  TQXDatSColumn* id = list->Add(u"Id", dtInt64);
  id->SetSourceGenerator(u"GEN_ID");
  // After the generator on purpose. The generator brings coInUpdate and the server form removes it
  // again, so loading the column by its setters in another order would give different options.
  id->SetServerAutoIncrement(true);
  id->SetOriginTabName(u"ORDERS");
  id->SetOriginColName(u"ORDER_ID");
  id->SetSourceID(1);
  TQXDatSColumn* amount = list->Add(u"Amount", dtFmtBCD);
  amount->SetSourceDataType(dtCurrency);
  amount->SetPrecision(18);
  amount->SetScale(4);
  amount->SetSourceDataTypeName(u"NUMERIC(18,4)");
  amount->SetCaption(u"Total");
  amount->SetAttributes(amount->GetAttributes() + caReadOnly + caDefault);
  amount->SetOptions(amount->GetOptions() + coUnique + coInKey + coAfterUpdChanged - coInWhere);
  amount->SetSourceName(u"AMT");
  amount->SetSourceID(2);
  TQXDatSColumn* name = list->Add(u"Name", dtWideString);
  name->SetSize(40);
  // Differs from the size of 40, so it has to be stored for itself and must not follow the size on
  // loading.
  name->SetSourceSize(60);
  name->SetAttributes(name->GetAttributes() - caAllowNull + caFixedLen);
  // This column has no source identifier, so the expression makes it calculated and read-only.
  TQXDatSColumn* doubled = list->Add(u"Doubled", dtInt32, u"Amount * 2");
  // A seed on a column that does not count has no effect here, but it still has to survive the
  // round trip.
  doubled->SetAutoIncrementSeed(5);
  list->Add(u"Notes", dtWideMemo);
  return table;
}

}  // namespace

TEST_P(DatSColumnStore, ColumnListsRoundTripWithEveryKey) {
  auto source = RichTable();
  MemStore m(GetParam());
  source->GetColumns()->SaveToStorage(m.Open(TQXStorageMode::smWrite));
  // The written stream is closed before the store is opened again for reading.
  m.Close();
  TQXDatSTable target(u"T2");
  target.GetColumns()->LoadFromStorage(m.Open(TQXStorageMode::smRead));
  const TQXDatSColumnList* loaded = target.GetColumns();
  EXPECT_EQ(loaded->GetInlineDataSize(), 300);
  ASSERT_EQ(loaded->GetCount(), source->GetColumns()->GetCount());
  for (int i = 0; i < loaded->GetCount(); ++i) {
    SCOPED_TRACE(StringToUtf8(loaded->GetItemsI(i)->GetName()));
    EXPECT_EQ(StoredOf(*loaded->GetItemsI(i)), StoredOf(*source->GetColumns()->GetItemsI(i)));
  }
  EXPECT_TRUE(loaded->GetItemsI(0)->GetServerAutoIncrement()) << "a stored generator keeps it out of updates";
  target.UpdateLayout();
  // The evaluator itself is not stored. The text is, and it is prepared again once the target
  // table has its columns and its layout.
  EXPECT_TRUE(loaded->GetItemsI(3)->GetEvaluator()) << "a loaded expression is prepared with the layout";
}

TEST_P(DatSColumnStore, OldStreamsKeepASingleOriginName) {
  TQXDatSColumn source(u"Id", dtInt32);
  source.SetOriginTabName(u"ORDERS");
  source.SetOriginColName(u"ORDER_ID");
  // Version 1 has no place for the name of the origin table, version 2 has. Writer and reader use
  // the same version, set in the store.
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    MemStore m(GetParam(), version);
    TQXStorage* writer = m.Open(TQXStorageMode::smWrite);
    source.SaveToStorage(writer);
    m.Close();
    TQXDatSColumn loaded;
    // A value from before must not shine through: where the stream has no table name, loading has
    // to clear it.
    loaded.SetOriginTabName(u"STALE");
    TQXStorage* reader = m.Open(TQXStorageMode::smRead);
    loaded.LoadFromStorage(reader);
    EXPECT_EQ(loaded.GetOriginTabName(), version < 2 ? u"" : u"ORDERS");
    EXPECT_EQ(loaded.GetOriginColName(), u"ORDER_ID");
  }
}

TEST_P(DatSColumnStore, DefaultsAreNotWritten) {
  // A new column of a type writes its type and the defaults of that type only; the source type
  // equals the type, so it is not written either.
  TQXDatSColumn source(u"Name", dtWideString);
  MemStore m(GetParam());
  TQXStorage* writer = m.Open(TQXStorageMode::smWrite);
  source.SaveToStorage(writer);
  m.Close();
  TQXStorage* reader = m.Open(TQXStorageMode::smRead);
  reader->ReadObjectBegin(u"Column");
  // In these reads the value given as the default differs from the one expected, so a key that is
  // absent from the store cannot pass unnoticed.
  EXPECT_EQ(reader->ReadString(u"Name", String()), u"Name");
  EXPECT_FALSE(reader->TestProperty(u"SourceName"));
  EXPECT_EQ(reader->ReadEnum(u"DataType", dtUnknown), dtWideString);
  EXPECT_FALSE(reader->TestProperty(u"Precision"));
  EXPECT_EQ(reader->ReadInteger(u"Size", 0), 50);
  EXPECT_TRUE(reader->ReadBoolean(u"AllowNull", false));
  EXPECT_FALSE(reader->TestProperty(u"AutoIncrement"));
  EXPECT_TRUE(reader->ReadBoolean(u"OAllowNull", false));
  EXPECT_TRUE(reader->ReadBoolean(u"OInUpdate", false));
  EXPECT_TRUE(reader->ReadBoolean(u"OInWhere", false));
  EXPECT_EQ(reader->ReadString(u"OriginColName", String()), u"Name") << "the actual origin name";
  EXPECT_FALSE(reader->TestProperty(u"SourceDataType"));
  // Written although it equals the size, unlike the source type, which is left out when it equals
  // the type.
  EXPECT_EQ(reader->ReadInteger(u"SourceSize", 0), 50);
  EXPECT_TRUE(reader->IsObjectEnd(u"Column"));
}

TEST_P(DatSColumnStore, AColumnWithAnEmptyNameIsRefused) {
  // Row values are stored by column name: a column list holding a column whose stored name is
  // empty could not be saved again whole.
  struct Case {
    const char16_t* Name;
    int Code;
  };
  for (const Case& c : {Case{u"N", 0}, Case{u"", 711}}) {
    SCOPED_TRACE(StringToUtf8(c.Name));
    TQXDatSTable table;
    TQXDatSColumnList* columns = table.GetColumns();
    MemStore m(GetParam());
    // The stream is put together by hand, since the case needs a column stored with an empty name.
    TQXStorage* out = m.Open(TQXStorageMode::smWrite);
    const String list = columns->StreamingName(out);
    out->WriteObjectBegin(list);
    out->WriteObjectBegin(u"Column");
    // The default given here is "Column", so the empty name differs from it and goes into the
    // stream instead of being left out.
    out->WriteString(u"Name", c.Name, u"Column");
    out->WriteEnum(u"DataType", dtInt32, dtUnknown);
    out->WriteObjectEnd(u"Column");
    out->WriteObjectEnd(list);
    m.Close();
    EXPECT_EQ(CodeOf([&] { columns->LoadFromStorage(m.Open(TQXStorageMode::smRead)); }), c.Code);
    // The column is already being read when its name turns out to be empty, so the list has to get
    // rid of it again before the error leaves.
    EXPECT_EQ(columns->GetCount(), c.Code == 0 ? 1 : 0) << "nothing of the refused column stays";
  }
}

INSTANTIATE_TEST_SUITE_P(BothStorages, DatSColumnStore, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "XML" : "Binary"; });

// ---------------------------------------------------------------------------------------------
// The column-mapping seam

TEST(DatSColumnMappings, FindLocalColumnsByNameAndSourceIdentifier) {
  auto table = MakeTable({{u"Id", dtInt32}, {u"Name", dtWideString}});
  TQXDatSColumn* id = table->GetColumns()->GetItemsI(0);
  TQXDatSColumn* name = table->GetColumns()->GetItemsI(1);
  // The two columns are made to be found in different ways: Id by identifier 1, while Name's
  // identifier 2 occurs in no mapping and leaves its source name to decide.
  id->SetSourceID(1);
  name->SetSourceID(2);
  name->SetSourceName(u"CUST_NAME");
  TQXDAptColumnMappings mappings(nullptr);
  // Local columns are looked up in this table, so it has to be set before a mapping is asked for
  // its column.
  mappings.SetDatSTable(table.get());
  // The mappings get the positions 0, 1 and 2 in the order of these calls, and the results of Find
  // below are those positions.
  TQXDAptColumnMapping* bySourceName = mappings.Add(u"CUST_NAME");
  TQXDAptColumnMapping* bySourceID = mappings.Add(String());
  bySourceID->SetSourceColumnID(1);
  TQXDAptColumnMapping* byLocalName = mappings.Add(u"OTHER", u"name");
  EXPECT_EQ(byLocalName->GetDatSColumn(), name) << "the local column found by name, without regard to case";
  EXPECT_EQ(bySourceName->GetDatSColumn(), nullptr) << "no local column is called CUST_NAME";
  EXPECT_EQ(mappings.Lookup(name), bySourceName) << "the column's source name";
  EXPECT_EQ(mappings.Lookup(id), bySourceID) << "the column's source identifier";
  // Found through the identifier, which the mapping at position 1 has; its source name is empty.
  EXPECT_EQ(mappings.Find(QXDAptColumnToVar(id), TQXPhysNameKind::nkObj), 1);
  // Looks for the name on the local side. The mapping at 0 names no existing local column and the
  // one at 1 has no name, so the one at 2 is found, without regard to case.
  EXPECT_EQ(mappings.Find(Variant(u"NAME"), TQXPhysNameKind::nkDatS), 2);
}
