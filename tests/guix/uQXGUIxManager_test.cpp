/*
 * Checks which of several factories registered for one interface serves a request, and how the
 * script dialog words sizes and percentages. The suite registers three wait-cursor classes under
 * the names Console, Forms and FMX, and a helper asks for the interface by provider name and reads
 * back the cursor that tells the classes apart. The tests steer the choice through the request and
 * through the global FQXGUIxProvider, which the fixture restores after each test. The label checks
 * are static calls and use none of that state.
 */
#include "uQXGUIxManager.h"

#include <gtest/gtest.h>

using namespace Quonix;

namespace {

// Wait cursors of three dialog families; each answers its own cursor so a test sees which
// factory served.
template <TQXGUIxScreenCursor Cursor>
class TTestWaitCursor : public TQXGUIxObject, public IQXGUIxWaitCursor {
  QX_OBJECT_CLASS(TTestWaitCursor, TQXGUIxObject)
  QX_INTERFACES(TQXGUIxObject, IQXGUIxWaitCursor)
 public:
  // The template argument must differ for each family and must not be gcrDefault, which Served
  // returns when no object was created.
  TQXGUIxScreenCursor GetWaitCursor() override { return Cursor; }
  void SetWaitCursor(TQXGUIxScreenCursor) override {}
  TNotifyEvent GetOnShow() override { return nullptr; }
  void SetOnShow(TNotifyEvent) override {}
  TNotifyEvent GetOnHide() override { return nullptr; }
  void SetOnHide(TNotifyEvent) override {}
  void StartWait() override {}
  void StopWait() override {}
  void PushWait() override {}
  void PopWait() override {}
  void ForceStopWait() override {}
};
using TConsoleCursor = TTestWaitCursor<TQXGUIxScreenCursor::gcrNone>;
using TFormsCursor = TTestWaitCursor<TQXGUIxScreenCursor::gcrHourGlass>;
using TFMXCursor = TTestWaitCursor<TQXGUIxScreenCursor::gcrAppWait>;

class GUIxFactory : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the three registrations are not repeated for
  // each test.
  static void SetUpTestSuite() {
    new TQXMultyInstanceFactory(TConsoleCursor::StaticClass(), IQXGUIxWaitCursor::IID, u"Console");
    new TQXMultyInstanceFactory(TFormsCursor::StaticClass(), IQXGUIxWaitCursor::IID, u"Forms");
    new TQXMultyInstanceFactory(TFMXCursor::StaticClass(), IQXGUIxWaitCursor::IID, u"FMX");
  }
  void TearDown() override { FQXGUIxProvider = FSavedProvider; }

  // The cursor of the factory that served, or gcrDefault when none did.
  static TQXGUIxScreenCursor Served(const String& ARequested) {
    // An unserved request is expected to leave the pointer empty, as the Other row below shows, so
    // it is tested before use.
    IPtr<IQXGUIxWaitCursor> cursor;
    QXCreateInterface(cursor, false, ARequested);
    return cursor ? cursor->GetWaitCursor() : TQXGUIxScreenCursor::gcrDefault;
  }

  // Initialised while the fixture object is built, before a test body can assign the global.
  String FSavedProvider = FQXGUIxProvider;
};

}  // namespace

TEST_F(GUIxFactory, ConsoleProgramGetsTheConsoleWaitCursor) {
  ASSERT_EQ(FQXGUIxProvider, u"Console");  // no GUI hook in a test program
  EXPECT_EQ(Served(u""), TQXGUIxScreenCursor::gcrNone);
}

TEST_F(GUIxFactory, EmptyRequestStandsForTheProcessProvider) {
  struct Case {
    const char16_t* FProcessProvider;
    const char16_t* FRequested;
    TQXGUIxScreenCursor FServed;
  };
  // The second row shows that provider names match without regard to case. Other names no
  // registered factory, so nothing is created and Served gives gcrDefault.
  const Case cases[] = {
      {u"Forms", u"", TQXGUIxScreenCursor::gcrHourGlass},
      {u"forms", u"", TQXGUIxScreenCursor::gcrHourGlass},
      {u"FMX", u"", TQXGUIxScreenCursor::gcrAppWait},
      {u"Forms", u"fmx", TQXGUIxScreenCursor::gcrAppWait},  // a named provider wins
      {u"FMX", u"Forms", TQXGUIxScreenCursor::gcrHourGlass},
      {u"Other", u"", TQXGUIxScreenCursor::gcrDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.FProcessProvider) + u"/" + c.FRequested));
    FQXGUIxProvider = c.FProcessProvider;
    EXPECT_EQ(Served(c.FRequested), c.FServed);
  }
}

// The size and percent labels of the script dialog, in the separators given.
TEST(GUIxVisualScriptImplBase, LabelsFollowTheRulesAndTheDecimalSeparator) {
  TFormatSettings comma = TFormatSettings::Invariant();
  comma.DecimalSeparator = u',';
  struct TCase {
    int FSize;
    bool FProcessed;
    const char16_t* FPoint;
    const char16_t* FComma;
  };
  // Units step by 1000, not 1024: 999 stays in bytes, 1000 becomes 1.000 Kb and 1000000 becomes
  // 1.000 Mb. Zero is unknown as a total but a real count as a processed size.
  const TCase cases[] = {
      {0, false, u"<unknown>", u"<unknown>"},   {-5, false, u"<unknown>", u"<unknown>"},
      {0, true, u"0 bytes", u"0 bytes"},        {999, false, u"999 bytes", u"999 bytes"},
      {1000, false, u"1.000 Kb", u"1,000 Kb"},  {1500, true, u"1.500 Kb", u"1,500 Kb"},
      {999999, false, u"999.999 Kb", u"999,999 Kb"}, {1000000, false, u"1.000 Mb", u"1,000 Mb"},
      {2500000, false, u"2.500 Mb", u"2,500 Mb"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.FSize << (c.FProcessed ? " processed" : " total"));
    EXPECT_EQ(TQXGUIxVisualScriptImplBase::SizeText(c.FSize, c.FProcessed, TFormatSettings::Invariant()),
              String(c.FPoint));
    EXPECT_EQ(TQXGUIxVisualScriptImplBase::SizeText(c.FSize, c.FProcessed, comma), String(c.FComma));
  }
  // The second argument counts tenths of a percent, so 275 reads 27.5 and 1000 reads 100.0. A
  // total of zero has no percentage.
  EXPECT_EQ(TQXGUIxVisualScriptImplBase::PercentText(1500, 275, TFormatSettings::Invariant()), u"27.5 %");
  EXPECT_EQ(TQXGUIxVisualScriptImplBase::PercentText(1500, 275, comma), u"27,5 %");
  EXPECT_EQ(TQXGUIxVisualScriptImplBase::PercentText(1500, 1000, comma), u"100,0 %");
  EXPECT_EQ(TQXGUIxVisualScriptImplBase::PercentText(0, 275, comma), u"<unknown>");
}
