// This program bears the design environment's name: there the forms family serves every request,
// whatever provider it names, and the provider list shows the other families as the friends of
// its registration.
#include <gtest/gtest.h>

#include "RtlString.h"
#include "uQXGUIxFormsWait.h"

using namespace Quonix;

TEST(FormsDesignTime, EveryRequestGetsTheFormsFamilyAndTheFriendsAreListed) {
  ASSERT_TRUE(QXIsDesignTime());
  EXPECT_EQ(FQXGUIxProvider, u"Forms");
  for (const char16_t* requested : {u"", u"FMX", u"Console", u"forms"}) {
    SCOPED_TRACE(Utf8Encode(requested));
    IPtr<IQXGUIxWaitCursor> cursor;
    QXCreateInterface(cursor, true, requested);
    EXPECT_NE(dynamic_cast<TQXGUIxWaitCursorImpl*>(dynamic_cast<TObject*>(cursor.Get())), nullptr);
  }
  std::vector<String> providers;
  QXGetProviders(IQXGUIxWaitCursor::IID, providers);
  EXPECT_EQ(providers, (std::vector<String>{u"Forms=uQXGUIxFormsWait", u"Console=uQXGUIxConsoleWait",
                                            u"FMX=uQXGUIxFMXWait"}));
}
