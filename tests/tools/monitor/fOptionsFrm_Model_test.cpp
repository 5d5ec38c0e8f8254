// The options dialog's rules without a window: which rows may be confirmed, the capacity of each
// mode's row, and the settings they give back with the buffers' clear flag.
#include "fOptionsFrm_Model.h"

#include <gtest/gtest.h>

using namespace Quonix;

namespace {

using M = TQXMoniBufferMode;

// Only the limit row of the chosen mode is judged: a count of 0 passes while memory is the limit.
// The port must lie in 1 to 65535, and blanks around it are ignored.
TEST(MoniOptionsRows, RowsThatCannotWorkAreRefusedByName) {
  struct TCase {
    M Mode;
    const char16_t* Port;
    const char16_t* Count;
    const char16_t* Memory;
    const char16_t* Row;  // the row refused, empty for none
    // In bytes for the memory modes, whose row is in units of 1024. An empty row gives 262144 or
    // 1000 items, a refused limit -1. 2097151 * 1024 still fits an int; one unit more would be
    // 2^31.
    int Capacity;
  } const cases[] = {
      {M::tmLimitMemory, u"8050", u"0", u"256", u"", 262144},
      {M::tmLimitMemory, u" 1 ", u"", u"", u"", 262144},
      {M::tmLimitMemory, u"65535", u"", u"2097151", u"", 2097151 * 1024},
      {M::tmLimitMemory, u"0", u"", u"1", u"edtPort", 1024},
      {M::tmLimitMemory, u"65536", u"", u"1", u"edtPort", 1024},
      {M::tmLimitMemory, u"", u"", u"1", u"edtPort", 1024},
      {M::tmLimitMemory, u"-80", u"", u"1", u"edtPort", 1024},
      {M::tmLimitMemoryAndPage, u"8050", u"", u"0", u"edtMemory", -1},
      {M::tmLimitMemoryAndPage, u"8050", u"", u"2097152", u"edtMemory", -1},
      {M::tmLimitItems, u"8050", u"0", u"0", u"edtCount", -1},
      {M::tmLimitItemsAndPage, u"8050", u"-3", u"0", u"edtCount", -1},
      {M::tmLimitItems, u"8050", u"", u"0", u"", 1000},
      {M::tmLimitItems, u"8050", u"1", u"0", u"", 1},
  };
  for (const TCase& c : cases) {
    TQXMoniOptionsRows rows;
    rows.BufferMode = static_cast<int>(c.Mode);
    rows.Port = c.Port;
    rows.Count = c.Count;
    rows.Memory = c.Memory;
    // Filled beforehand, so a Check that finds no problem has to empty it.
    String row = u"stale";
    const String problem = rows.Check(row);
    EXPECT_EQ(row, c.Row) << Utf8Encode(c.Port) << " " << Utf8Encode(c.Count) << " " << Utf8Encode(c.Memory);
    EXPECT_EQ(problem.empty(), row.empty());
    EXPECT_EQ(rows.Capacity(), c.Capacity);
  }
}

TEST(MoniOptionsRows, TheSettingsComeBackAsShownAndOnlyModeOrCapacityClear) {
  TQXMoniOptions options;
  options.BufferCapacity = 262145;
  TQXMoniOptionsRows rows = TQXMoniOptionsRows::FromOptions(options);
  // 262145 is 256 * 1024 + 1, so the memory row shows 256.
  EXPECT_EQ(rows.Count, u"262145");
  EXPECT_EQ(rows.Memory, u"256");
  // The memory row drops the remainder: confirming it as shown changes the capacity.
  const TDateTime now = EncodeDate(2031, 12, 9) + 23.0 / 24 + 59.5 / (24 * 60);
  EXPECT_TRUE(rows.ApplyTo(options, now));
  EXPECT_EQ(options.BufferCapacity, 262144);
  // The name is made from the given time: year, month and day as 311209, then 2359. The half
  // minute in that time keeps rounding away from the minute's edge.
  EXPECT_EQ(options.BufferPageFile, u"Trace_311209_2359.log");
  rows = TQXMoniOptionsRows::FromOptions(options);
  rows.EventKinds = TQXMoniEventKinds{TQXMoniEventKind::ekError};
  rows.Port = u"9000";
  // Event kinds and port change while mode and capacity stay, so the buffers need no clearing.
  EXPECT_FALSE(rows.ApplyTo(options, now));
  EXPECT_EQ(options.ListeningPort, 9000);
  EXPECT_EQ(options.EventKinds, rows.EventKinds);
  rows.BufferMode = static_cast<int>(M::tmLimitMemoryAndPage);
  rows.PageFile = u"mine.log";
  // The capacity is unchanged here; the new mode alone asks for the clear.
  EXPECT_TRUE(rows.ApplyTo(options, now));
  EXPECT_EQ(options.BufferPageFile, u"mine.log");
}

}  // namespace
