// The driver of the login dialogs' tests: its login parameters come in another order than their
// login indexes, with an editor of every kind and a second secret.
#pragma once

#include <iterator>

#include "../phys/uQXPhysTestDriver.h"

namespace QuonixTest {

using namespace Quonix;

class TLoginTestDriver : public TTestDriver {
  QX_PHYS_DRIVER_CLASS(TLoginTestDriver, TTestDriver)
 public:
  using TTestDriver::TTestDriver;
  static String GetBaseDriverID() { return u"LoginTest"; }
  struct TRow {
    const char16_t* Name;
    const char16_t* Type;
    const char16_t* Caption;
    int LoginIndex;
  };
  static constexpr TRow CRows[] = {
      {u"DriverID", u"", u"DriverID", -1},          {u"User_Name", u"@S", u"User name", 1},
      {u"Password", u"@S", u"Password", 2},         {u"Database", u"@F:Test Database|*.tdb", u"Database", 0},
      {u"ReadOnly", u"@Y", u"Read only", 3},        {u"Role", u"Admin; Guest", u"Role", 3},
      {u"ApiToken", u"@S", u"API token", 4},        {u"Server", u"@S", u"Server", -1},
  };
  int GetConnParamCount(TStrings*) override { return static_cast<int>(std::size(CRows)); }
  void GetConnParams(TStrings*, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override {
    AName = CRows[AIndex].Name;
    AType = CRows[AIndex].Type;
    ADefVal.clear();
    ACaption = CRows[AIndex].Caption;
    ALoginIndex = CRows[AIndex].LoginIndex;
  }
};

}  // namespace QuonixTest
