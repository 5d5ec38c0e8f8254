// Descriptions and values as a peer may send them, not only as a server of ours would: scales out
// of range, types of newer servers, negative text lengths, dates outside the calendar and times
// past a day. Each is a coded error, never a crash, an overrun or a wrong value. The system's
// client decodes the values; no server is needed.
#include <climits>
#include <cstring>
#include <functional>

#include "../uQXTestCode_fixture.h"
#include "RtlDateTime.h"
#include "uQXPhysIB_fixture.h"

namespace QuonixTest {
namespace {

// A statement of a database that is never attached: its variables are the test's to describe.
class IBDescriptionTest : public testing::Test {
 protected:
  TIBEnv Env{&IBLib(), nullptr};
  TIBDatabase Db{&Env, nullptr};
  TIBTransaction Tr{&Env, nullptr};
  TIBStatement Stmt{&Db, &Tr, nullptr};

  // A new first column, described as AType with its scale and length.
  TIBVariable* Column(int AType, int AScale, int ALen) {
    TIBVariables* vars = Stmt.GetOutVars();
    vars->SetVarCount(0);
    vars->SetVarCount(1);
    TIBVariable* var = vars->GetItems(0);
    var->Setsqltype(AType | 1);
    var->Setsqlscale(AScale);
    var->Setsqllen(ALen);
    return var;
  }
  // The column's value: ABytes as the client delivers them, not NULL.
  template <class T>
  TIBVariable* Value(int AType, const T& ABytes) {
    TIBVariable* var = Column(AType, 0, sizeof(T));
    Stmt.GetOutVars()->CheckBuff();
    const TIBEntry e = var->GetEntry();
    const int16_t notNull = 0;
    std::memcpy(*e.sqlind, &notNull, 2);
    std::memcpy(*e.sqldata, &ABytes, sizeof(T));
    return var;
  }
};

TEST_F(IBDescriptionTest, ADescriptionThisSideCannotReadIsRefusedNamingItsVariable) {
  struct TCase {
    const char* Name;
    int Type, Scale, Len, Code;
  };
  const TCase cases[] = {
      {"a scale above 0", SQL_LONG, 1, 4, 337},
      {"19 places", SQL_INT64, -19, 8, 337},
      {"a 16-bit integer of 18 places", SQL_SHORT, -18, 2, 0},
      {"a 128-bit integer", 32752, 0, 16, 337},
      {"a stamp with a zone", 32754, 0, 12, 337},
      {"an unknown type", 1000, 0, 200, 337},
      {"a negative text length", SQL_VARYING, 0, -2, 337},
      {"a text blob, its set where the scale is", SQL_BLOB, 4, 8, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIBVariable* var = Column(c.Type, c.Scale, c.Len);
    String message;
    EXPECT_EQ(QXCode([&] { var->CheckDescription(true); }, message), c.Code);
    if (c.Code != 0) {
      EXPECT_NE(message.find(u"#1"), String::npos) << Utf8Encode(message);
    }
    EXPECT_EQ(QXCode([&] { var->CheckDescription(false); }), c.Code == 0 ? 0 : 336);
  }
}

TEST_F(IBDescriptionTest, DatesOutsideTheCalendarAndTimesPastADayAreCodedErrors) {
  struct TCase {
    const char* Name;
    std::function<TIBVariable*()> Make;
    int Code;
  };
  // 0 is 17 November 1858; a day holds 864,000,000 units.
  const TCase cases[] = {
      {"date 0", [&] { return Value(SQL_TYPE_DATE, ISC_DATE{0}); }, 0},
      {"1 January 1", [&] { return Value(SQL_TYPE_DATE, ISC_DATE{-678575}); }, 0},
      {"the day before", [&] { return Value(SQL_TYPE_DATE, ISC_DATE{-678576}); }, 43},
      {"31 December 9999", [&] { return Value(SQL_TYPE_DATE, ISC_DATE{2973483}); }, 0},
      {"the day after", [&] { return Value(SQL_TYPE_DATE, ISC_DATE{2973484}); }, 43},
      {"the largest date", [&] { return Value(SQL_TYPE_DATE, ISC_DATE{INT_MAX}); }, 43},
      {"the smallest date", [&] { return Value(SQL_TYPE_DATE, ISC_DATE{INT_MIN}); }, 43},
      {"the last unit of a day", [&] { return Value(SQL_TYPE_TIME, ISC_TIME{863999999}); }, 0},
      {"a whole day", [&] { return Value(SQL_TYPE_TIME, ISC_TIME{864000000}); }, 43},
      {"the largest time", [&] { return Value(SQL_TYPE_TIME, ISC_TIME{UINT_MAX}); }, 43},
      {"a stamp", [&] { return Value(SQL_TIMESTAMP, ISC_TIMESTAMP{0, 0}); }, 0},
      {"a stamp past its day", [&] { return Value(SQL_TIMESTAMP, ISC_TIMESTAMP{0, 864000000}); }, 43},
      {"a stamp outside the calendar", [&] { return Value(SQL_TIMESTAMP, ISC_TIMESTAMP{INT_MAX, 0}); }, 43},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIBVariable* var = c.Make();
    char room[64] = {};
    uint32_t len = 0;
    EXPECT_EQ(QXCode([&] { var->GetData(room, len); }), c.Code);
    EXPECT_EQ(QXCode([&] { var->DumpValue(0); }), c.Code);
  }
  // The values that are dates read as what they are.
  TIBVariable* date = Value(SQL_TYPE_DATE, ISC_DATE{0});
  EXPECT_EQ(date->DumpValue(0), DateToStr(EncodeDate(1858, 11, 17)));
  TIBVariable* time = Value(SQL_TYPE_TIME, ISC_TIME{863999999});
  int32_t ms = 0;
  ASSERT_TRUE(time->GetData(&ms));
  EXPECT_EQ(ms, 86399999);
}

}  // namespace
}  // namespace QuonixTest
