// The stand-in dbExpress framework: the factory with its driver registry and tracing delegate, the
// SQLite backend, the scripted backend and the control interface (dbx4_standin.h).
#include "dbx4_standin.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "DBXCommon.h"

using namespace dbx4;

namespace {

// Simulates a dbExpress framework inside the test process. TFactory::GetConnection answers a
// TConn, either for a scripted driver or over a real SQLite handle; its TCmd runs a statement or
// metadata command and answers rows already copied into a TRowsReader, so no reader depends on an
// open statement. Failures go through Report to an error handler, and the code after it runs only
// when that handler returns instead of throwing. Scripts and logs sit in State() behind one lock:
// the qxdbx_ controls queue drivers, results and failures before the calls and read the logs
// afterwards.
std::string Upper(std::string A) {
  for (char& c : A)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return A;
}

// An empty MetaVersion leaves the connection without a metadata object. qxdbx_script_driver fills
// the first four members by position, so their order must not change; the rest keep these defaults
// until qxdbx_script_dialect sets them.
struct TScripted {
  std::string Product, Version, MetaVersion;
  bool DataSnap = false;
  // What its database metadata answers.
  std::string QuotePrefix = "\"", QuoteSuffix = "\"";
  bool Lower = false, Upper = false, Tx = true, Nested = false;
};

// A metadata writer scripted for a product: 1 catalogs, 2 schemas; -1 its creation fails.
struct TWriterScript {
  int Parts = 0;
};

// Nth is the number of matching calls still to come, the failing one included; TakeInjected counts
// it down in place.
struct TInjected {
  std::string Entry;
  int Nth;
  int Code;
  std::string Message;
};

// The instance's state; one lock guards it all (tests open connections from several threads).
struct TState {
  std::mutex Lock;
  std::map<std::string, TScripted> Drivers;  // by upper-cased name
  std::map<std::string, TWriterScript> Writers;  // by product name
  std::vector<TInjected> Injected;
  // ScriptedTrace is input that GetConnection replays into Trace; the other lists here are logs
  // that grow until qxdbx_reset.
  std::vector<std::string> ScriptedTrace, Calls, PropertyLists, Trace, Binds, MetaCommands;
  // What the scripted drivers' next executions answer, in order.
  std::vector<std::string> Results;
  // The byte counts the byte reader copied, in order.
  std::vector<int64_t> ByteReads;
  // Connections constructed and not yet destroyed. qxdbx_reset leaves it alone, because
  // connections may outlive a reset and still count themselves down.
  int Live = 0;
  // The factory's handlers. A connection without an error handler of its own falls back to
  // OnError, while OnTrace serves the lines written during GetConnection.
  TDBXErrorEvent OnError;
  TDBXTraceEvent OnTrace;
};

TState& State() {
  static TState s;
  return s;
}

// Takes the lock itself, so it must not be called while the caller holds it.
void LogCall(const std::string& AName) {
  std::lock_guard<std::mutex> g(State().Lock);
  State().Calls.push_back(AName);
}

// Counts the call of the entry down in the injected failures; answers the one due now, if any.
bool TakeInjected(const std::string& AEntry, TInjected& AOut) {
  std::lock_guard<std::mutex> g(State().Lock);
  auto& list = State().Injected;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->Entry != AEntry) continue;
    // With Nth 2 the first matching call leaves 1 and goes on, and the second reaches 0 and is
    // answered. The search ends at the failure it takes, so entries further down are not counted
    // by that call: entries 1 and then 2 for one name fail calls 1 and 3.
    if (--it->Nth > 0) continue;
    AOut = *it;
    list.erase(it);
    return true;
  }
  return false;
}

// Hands an error to the handler; answers when the handler returned instead of throwing.
void Report(const TDBXErrorEvent& AHandler, int ACode, const std::string& AMessage) {
  // Without a handler the error is dropped, and the caller shows the failure only by its null or
  // false answer. The error object is allocated here and not deleted here.
  if (AHandler) AHandler(new TDBXError(ACode, AMessage));
}

// ---- value forms --------------------------------------------------------------------------------

std::u16string Widen(const std::string& A) {
  // UTF-8 to UTF-16. The lead byte gives the length and the first bits, and each following byte
  // adds six: C3 A9 starts with 3, and 3 << 6 | 0x29 is U+00E9.
  std::u16string out;
  for (size_t i = 0; i < A.size();) {
    const auto c = static_cast<unsigned char>(A[i]);
    uint32_t cp;
    int n;
    if (c < 0x80) cp = c, n = 1;
    else if ((c >> 5) == 6) cp = c & 0x1F, n = 2;
    else if ((c >> 4) == 14) cp = c & 0x0F, n = 3;
    else cp = c & 0x07, n = 4;
    // The size check ends a sequence cut off at the end of the text instead of reading past it.
    for (int k = 1; k < n && i + static_cast<size_t>(k) < A.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(A[i + static_cast<size_t>(k)]) & 0x3F);
    i += static_cast<size_t>(n);
    if (cp >= 0x10000) {
      // Beyond U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper bits
      // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// UTF-16 to UTF-8, the way back from Widen.
std::string Narrow(const std::u16string& A) {
  std::string out;
  for (size_t i = 0; i < A.size(); ++i) {
    uint32_t cp = A[i];
    // Joins a surrogate pair into one code point and steps over its second half. A high surrogate
    // at the very end has no partner and is written as an ordinary three-byte unit.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < A.size()) cp = 0x10000 + ((cp - 0xD800) << 10) + (A[++i] - 0xDC00);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6)), out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12)), out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18)), out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string BcdText(const TBcd& A) {
  // The low six bits hold the number of decimals and the top bit the sign. Fraction packs two
  // digits to a byte, the first in the high half. Padding keeps at least one digit before the
  // point: the single digit 5 with two places becomes "005" and then "0.05", while 01234 with two
  // places loses its zero and gives "12.34".
  const int places = A.SignSpecialPlaces & 0x3F;
  std::string digits;
  for (int i = 0; i < A.Precision; ++i) {
    const uint8_t b = A.Fraction[i / 2];
    digits += static_cast<char>('0' + ((i % 2) ? (b & 0x0F) : (b >> 4)));
  }
  while (static_cast<int>(digits.size()) <= places) digits.insert(digits.begin(), '0');
  // Leading zeros of the integral part are not written.
  while (static_cast<int>(digits.size()) > places + 1 && digits[0] == '0') digits.erase(digits.begin());
  std::string text = digits.substr(0, digits.size() - static_cast<size_t>(places));
  if (places) text += "." + digits.substr(digits.size() - static_cast<size_t>(places));
  return ((A.SignSpecialPlaces & 0x80) ? "-" : "") + text;
}

TBcd TextBcd(const std::string& A) {
  TBcd bcd;
  std::string digits;
  // -1 until a point is seen, so digits before it do not count as decimals. "-12.5" collects 125
  // with one place, giving precision 3, SignSpecialPlaces 0x81 and the bytes 0x12 0x50. Characters
  // other than digits, sign and point are skipped.
  int places = -1;
  bool negative = false;
  for (char c : A) {
    if (c == '-') negative = true;
    else if (c == '.') places = 0;
    else if (c >= '0' && c <= '9') digits += c, places += places >= 0 ? 1 : 0;
  }
  // A text without digits becomes the number 0 with precision 1.
  if (digits.empty()) digits = "0";
  // Fraction takes 64 digits at two per byte; the cut keeps the loop below inside it. That loop
  // ORs the halves in, so Fraction has to start zeroed.
  digits.resize(std::min<size_t>(digits.size(), 64));
  bcd.Precision = static_cast<uint8_t>(digits.size());
  bcd.SignSpecialPlaces = static_cast<uint8_t>((negative ? 0x80 : 0) | std::max(places, 0));
  for (size_t i = 0; i < digits.size(); ++i)
    bcd.Fraction[i / 2] |= static_cast<uint8_t>((digits[i] - '0') << ((i % 2) ? 0 : 4));
  return bcd;
}

// Day numbers: 0001-01-01 is day 1.
int32_t DayNumber(int y, int m, int d) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the end of a year and keeps the month formula regular.
  y -= m <= 2;
  // Rounds down for negative years as well, where plain integer division would round towards zero.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Each era of 400 years has 146097 days. The first constant moves the count to days from
  // 1970-01-01, the second to the numbering used here: 1970-01-01 is 719163 and 2000-03-01 is
  // 730180.
  return era * 146097 + doe - 719468 + 719163;
}

void CivilOf(int32_t ADay, int& y, int& m, int& d) {
  // The reverse of DayNumber, by eras counted from 1 March. Day 719163 gives z 719468, era 4 and
  // day 135080 of the era, then year 369 of the era and day 306 of the year, which is 1 January.
  const int z = ADay - 719163 + 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  // Undoes the shift of January and February into the year before: 369 + 4 * 400 + 1 is 1970.
  y = yoe + era * 400 + (m <= 2);
}

std::string DateText(int32_t ADay) {
  int y, m, d;
  CivilOf(ADay, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

// AMs counts milliseconds from midnight: 45296789 is "12:34:56.789".
std::string TimeText(int32_t AMs) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", AMs / 3600000, AMs / 60000 % 60, AMs / 1000 % 60, AMs % 1000);
  return buf;
}

std::string StampText(const TSQLTimeStamp& A) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%03u", A.Year, A.Month, A.Day, A.Hour, A.Minute,
                A.Second, A.Fractions);
  return buf;
}

// Parts missing from the end stay 0, so "2024-05-06" is midnight of that day. The number after the
// point is stored as it stands; StampText writes it with three digits.
TSQLTimeStamp TextStamp(const std::string& A) {
  TSQLTimeStamp t;
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0, f = 0;
  std::sscanf(A.c_str(), "%d-%u-%u %u:%u:%u.%u", &y, &mo, &d, &h, &mi, &s, &f);
  t.Year = static_cast<int16_t>(y), t.Month = static_cast<uint16_t>(mo), t.Day = static_cast<uint16_t>(d);
  t.Hour = static_cast<uint16_t>(h), t.Minute = static_cast<uint16_t>(mi), t.Second = static_cast<uint16_t>(s);
  t.Fractions = f;
  return t;
}

int32_t TextDay(const std::string& A) {
  // These defaults make a text without a readable date day 1, that is 0001-01-01.
  int y = 1, m = 1, d = 1;
  std::sscanf(A.c_str(), "%d-%d-%d", &y, &m, &d);
  return DayNumber(y, m, d);
}

// Answers milliseconds from midnight, the form TimeText writes: "00:01:02.003" is 62003.
int32_t TextTime(const std::string& A) {
  unsigned h = 0, mi = 0, s = 0, f = 0;
  std::sscanf(A.c_str(), "%u:%u:%u.%u", &h, &mi, &s, &f);
  return static_cast<int32_t>(((h * 60 + mi) * 60 + s) * 1000 + f);
}

// Low byte first, two bytes per unit: U+00E9 becomes E9 00.
std::vector<uint8_t> Utf16Bytes(const std::u16string& A) {
  std::vector<uint8_t> out;
  for (char16_t c : A) out.push_back(static_cast<uint8_t>(c & 0xFF)), out.push_back(static_cast<uint8_t>(c >> 8));
  return out;
}

std::u16string BytesUtf16(const std::vector<uint8_t>& A) {
  std::u16string out;
  // A single byte left over at the end is ignored.
  for (size_t i = 0; i + 1 < A.size(); i += 2) out += static_cast<char16_t>(A[i] | (A[i + 1] << 8));
  return out;
}

// ---- values and readers -------------------------------------------------------------------------

using TFailure = std::function<void(int, const std::string&)>;

// One value: each setter keeps its form in its own slot and sets the data type; each getter
// answers its slot. A scripted failure is reported through the owner's error handler when the
// value is read.
class TValue : public TDBXWritableValue {
 public:
  // The declared type of the column or parameter. Parse picks the slot by it, while FForm records
  // which slot was really filled; the two differ when a parameter is set through another type's
  // setter.
  TDBXValueType FType;
  // A value nobody has set counts as null, which is what ReadSQLite relies on when it leaves null
  // columns alone.
  bool FNull = true;
  std::string FText;
  std::u16string FWide;
  std::vector<uint8_t> FBytes;
  // Shared by booleans, the integer types, dates as day numbers and times as milliseconds, so an
  // integer set through one setter can be read at another width.
  int64_t FInt = 0;
  double FFloat = 0;
  TBcd FBcd;
  TSQLTimeStamp FStamp;
  // The data type whose slot holds the value.
  int FForm = UnknownType;
  // The rows of a cursor parameter, put here by ExecuteScript.
  std::unique_ptr<TDBXReader> FReader;
  // 0 means no failure. A failing value needs FFail as well, which ParseCell ties to the
  // connection.
  int FFailCode = 0;
  std::string FFailMessage;
  TFailure FFail;

  const TDBXValueType& ValueType() const override { return FType; }
  // Goes through Read like the other getters, so a value scripted to fail reports already when it
  // is asked whether it is null.
  bool IsNull() const override { return Read(), FNull; }
  // Only raises the flag; slot and form keep their old content.
  void SetNull() override { FNull = true; }
  std::string GetAnsiString() const override { return Read(), FText; }
  std::u16string GetWideString() const override { return Read(), FWide; }
  std::string GetString() const override { return Read(), FText; }
  bool GetBoolean() const override { return Read(), FInt != 0; }
  int8_t GetInt8() const override { return Read(), static_cast<int8_t>(FInt); }
  uint8_t GetUInt8() const override { return Read(), static_cast<uint8_t>(FInt); }
  int16_t GetInt16() const override { return Read(), static_cast<int16_t>(FInt); }
  uint16_t GetUInt16() const override { return Read(), static_cast<uint16_t>(FInt); }
  int32_t GetInt32() const override { return Read(), static_cast<int32_t>(FInt); }
  int64_t GetInt64() const override { return Read(), FInt; }
  float GetSingle() const override { return Read(), static_cast<float>(FFloat); }
  double GetDouble() const override { return Read(), FFloat; }
  TBcd GetBcd() const override { return Read(), FBcd; }
  int32_t GetDate() const override { return Read(), static_cast<int32_t>(FInt); }
  int32_t GetTime() const override { return Read(), static_cast<int32_t>(FInt); }
  TSQLTimeStamp GetTimeStamp() const override { return Read(), FStamp; }
  std::vector<uint8_t> GetBytes() const override { return Read(), FBytes; }
  void SetAnsiString(const std::string& A) override { Set(AnsiStringType), FText = A; }
  void SetWideString(const std::u16string& A) override { Set(WideStringType), FWide = A; }
  // Shares FText with the ANSI setter and differs from it in the form it records.
  void SetString(const std::string& A) override { Set(IntervalType), FText = A; }
  void SetBoolean(bool A) override { Set(BooleanType), FInt = A ? 1 : 0; }
  void SetInt8(int8_t A) override { Set(Int8Type), FInt = A; }
  void SetUInt8(uint8_t A) override { Set(UInt8Type), FInt = A; }
  void SetInt16(int16_t A) override { Set(Int16Type), FInt = A; }
  void SetUInt16(uint16_t A) override { Set(UInt16Type), FInt = A; }
  void SetInt32(int32_t A) override { Set(Int32Type), FInt = A; }
  void SetInt64(int64_t A) override { Set(Int64Type), FInt = A; }
  void SetSingle(float A) override { Set(SingleType), FFloat = A; }
  void SetDouble(double A) override { Set(DoubleType), FFloat = A; }
  void SetBcd(const TBcd& A) override { Set(BcdType), FBcd = A; }
  void SetDate(int32_t A) override { Set(DateType), FInt = A; }
  void SetTime(int32_t A) override { Set(TimeType), FInt = A; }
  void SetTimeStamp(const TSQLTimeStamp& A) override { Set(TimeStampType), FStamp = A; }
  // Records BytesType even when the parameter is a blob; BindSQLite then looks at the declared
  // type to choose between text and blob.
  void SetDynamicBytes(const std::vector<uint8_t>& A) override { Set(BytesType), FBytes = A; }
  // Hands the reader over to the caller, so a second call answers null.
  TDBXReader* GetDBXReader() override { return Read(), FReader.release(); }

  // The value of text A in the form the value type's data type asks for.
  void Parse(const std::string& A) {
    FNull = false;
    // Keeps form and declared type equal, so that Text afterwards reads the slot filled here.
    FForm = FType.DataType;
    switch (FType.DataType) {
      case AnsiStringType: case IntervalType: FText = A; break;
      case WideStringType: FWide = Widen(A); break;
      case BlobType:
        // A wide memo is held as UTF-16 bytes because GetBytes hands out FBytes unconverted.
        if (FType.SubType == WideMemoSubType) FBytes = Utf16Bytes(Widen(A));
        else FBytes.assign(A.begin(), A.end());
        break;
      case BytesType: case VarBytesType: FBytes.assign(A.begin(), A.end()); break;
      case DoubleType: case SingleType: FFloat = std::strtod(A.c_str(), nullptr); break;
      case BcdType: case CurrencyType: FBcd = TextBcd(A); break;
      case DateType: FInt = TextDay(A); break;
      case TimeType: FInt = TextTime(A); break;
      case TimeStampType: case DateTimeType: FStamp = TextStamp(A); break;
      // Integers of each width and booleans land here, so a boolean has to be written as a number
      // such as 1 or 0.
      default: FInt = std::strtoll(A.c_str(), nullptr, 10); break;
    }
  }
  // The value as text, as Parse reads it.
  std::string Text() const {
    // Goes by the form that was set and not by the declared type: a BCD parameter set through
    // SetInt32 yields its integer, not the empty FBcd.
    switch (FForm) {
      case AnsiStringType: case IntervalType: return FText;
      case WideStringType: return Narrow(FWide);
      case BlobType:
        if (FType.SubType == WideMemoSubType) return Narrow(BytesUtf16(FBytes));
        return std::string(FBytes.begin(), FBytes.end());
      case BytesType: case VarBytesType: return std::string(FBytes.begin(), FBytes.end());
      case DoubleType: case SingleType: {
        char buf[40];
        // 17 significant digits bring any double back unchanged, at the price of texts like
        // 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", FFloat);
        return buf;
      }
      case BcdType: case CurrencyType: return BcdText(FBcd);
      case DateType: return DateText(static_cast<int32_t>(FInt));
      case TimeType: return TimeText(static_cast<int32_t>(FInt));
      case TimeStampType: case DateTimeType: return StampText(FStamp);
      default: return std::to_string(FInt);
    }
  }

 private:
  // A parameter's value keeps the type its parameter was given; a reader's value takes the form's.
  void Set(int AForm) {
    FNull = false;
    FForm = AForm;
    if (FType.DataType == UnknownType) FType.DataType = AForm;
  }
  void Read() const {
    // Reports on each read, not only the first. When the handler returns, the getter goes on and
    // answers its slot.
    if (FFailCode && FFail) FFail(FFailCode, FFailMessage);
  }
};

// A reader over rows held in memory.
class TRowsReader : public TDBXReader, public TDBXByteReader {
 public:
  std::vector<TDBXValueType> FColumns;
  std::vector<std::string> FTypeNames;
  std::vector<std::vector<TValue>> FRows;
  // Index of the current row; it equals the number of rows once the reader is at its end.
  size_t FPos = 0;
  bool FStarted = false;

  bool Next() override {
    // The first call only marks the start and stays at row 0; from the second on it advances. With
    // two rows the calls answer true, true, false.
    if (FStarted) ++FPos;
    FStarted = true;
    return FPos < FRows.size();
  }
  // A reader is not closed before the first Next, even when it has no rows.
  bool Closed() const override { return FStarted && FPos >= FRows.size(); }
  int ColumnCount() const override { return static_cast<int>(FColumns.size()); }
  // Past the last row at() throws std::out_of_range, so a caller must stop once Next has answered
  // false.
  TDBXWritableValue& Value(int AOrdinal) override { return FRows.at(FPos).at(static_cast<size_t>(AOrdinal)); }
  const TDBXValueType& ValueType(int AOrdinal) const override { return FColumns.at(static_cast<size_t>(AOrdinal)); }
  TDBXByteReader& ByteReader() override { return *this; }
  std::string GetObjectTypeName(int AOrdinal) const override {
    // Only scripted readers fill the type names; others answer an empty text.
    return static_cast<size_t>(AOrdinal) < FTypeNames.size() ? FTypeNames[static_cast<size_t>(AOrdinal)] : "";
  }
  // -1 for a null value.
  int64_t GetByteLength(int AOrdinal) override {
    TValue& v = FRows.at(FPos).at(static_cast<size_t>(AOrdinal));
    if (v.IsNull()) return -1;
    return static_cast<int64_t>(v.FBytes.size());
  }
  int64_t GetBytes(int AOrdinal, int64_t AOffset, uint8_t* ABuffer, int64_t ALength) override {
    TValue& v = FRows.at(FPos).at(static_cast<size_t>(AOrdinal));
    if (v.IsNull()) return -1;
    const auto& b = v.FBytes;
    // An offset at or past the end answers 0, which a caller reading in pieces can take as the
    // end; null is -1.
    if (AOffset < 0 || static_cast<size_t>(AOffset) >= b.size()) return 0;
    // Cuts the request to what is left: 4 bytes asked at offset 8 of a 10-byte value copy 2.
    const int64_t n = std::min<int64_t>(ALength, static_cast<int64_t>(b.size()) - AOffset);
    std::memcpy(ABuffer, b.data() + AOffset, static_cast<size_t>(n));
    {
      std::lock_guard<std::mutex> g(State().Lock);
      // Logs the size really copied, not the one asked for; qxdbx_largest_byte_read draws on it.
      State().ByteReads.push_back(n);
    }
    return n;
  }
};

class TParams : public TDBXParameterList {
 public:
  std::vector<std::unique_ptr<TDBXParameter>> FItems;
  int Count() const override { return static_cast<int>(FItems.size()); }
  // Shrinking destroys the parameters cut off, and growing adds empty slots that answer null until
  // SetParameter fills them.
  void SetCount(int ACount) override { FItems.resize(static_cast<size_t>(std::max(ACount, 0))); }
  TDBXParameter* Parameter(int AOrdinal) override {
    return AOrdinal >= 0 && static_cast<size_t>(AOrdinal) < FItems.size() ? FItems[static_cast<size_t>(AOrdinal)].get()
                                                                          : nullptr;
  }
  void SetParameter(int AOrdinal, TDBXParameter* AParameter) override {
    // Grows the list on demand: setting ordinal 2 in an empty list makes three slots, the first
    // two null. The list owns the parameter from here on and frees the one it replaces.
    if (AOrdinal >= Count()) FItems.resize(static_cast<size_t>(AOrdinal) + 1);
    FItems[static_cast<size_t>(AOrdinal)].reset(AParameter);
  }
};

class TParam : public TDBXParameter {
 public:
  // The direction starts as 1; ExecuteSQLite leaves out parameters with direction 2 or 4 when it
  // binds.
  int FPos = 0, FDir = 1;
  TValue FValue;
  int ChildPosition() const override { return FPos; }
  void SetChildPosition(int A) override { FPos = A; }
  int ParameterDirection() const override { return FDir; }
  void SetParameterDirection(int A) override { FDir = A; }
  // The value keeps the parameter's type, so that what was bound reads back in its form.
  TDBXValueType& ValueType() override { return FValue.FType; }
  TDBXWritableValue& Value() override { return FValue; }
};

// ---- connections --------------------------------------------------------------------------------

class TMeta : public TDBXDatabaseMetaData {
 public:
  // Holds its own copy of the script, so a later qxdbx_script_dialect does not change a connection
  // already open.
  explicit TMeta(const TScripted& AScript) : F(AScript) {}
  std::string MetaDataVersion() const override { return F.MetaVersion; }
  bool SupportsRowSetSize() const override { return false; }
  std::string QuotePrefix() const override { return F.QuotePrefix; }
  std::string QuoteSuffix() const override { return F.QuoteSuffix; }
  bool SupportsLowerCaseIdentifiers() const override { return F.Lower; }
  bool SupportsUpperCaseIdentifiers() const override { return F.Upper; }
  bool SupportsTransactions() const override { return F.Tx; }
  bool SupportsNestedTransactions() const override { return F.Nested; }

 private:
  TScripted F;
};

class TWriter : public TDBXMetaDataWriter {
 public:
  // A set of bits: 1 for catalogs, 2 for schemas, 3 for both and 0 for neither.
  explicit TWriter(int AParts) : FParts(AParts) {}
  bool CatalogsSupported() const override { return (FParts & 1) != 0; }
  bool SchemasSupported() const override { return (FParts & 2) != 0; }

 private:
  int FParts;
};

class TWriterFactory : public TDBXMetaDataWriterFactory {
 public:
  // An unscripted product and a negative script both throw std::runtime_error directly, without
  // the error handlers. The caller owns the writer answered.
  TDBXMetaDataWriter* CreateWriter(const std::string& AProductName) override {
    TWriterScript script;
    {
      std::lock_guard<std::mutex> g(State().Lock);
      auto it = State().Writers.find(AProductName);
      if (it == State().Writers.end()) throw std::runtime_error("No metadata writer for " + AProductName);
      script = it->second;
    }
    if (script.Parts < 0) throw std::runtime_error("Metadata writer failed for " + AProductName);
    return new TWriter(script.Parts);
  }
};

class TTrans : public TDBXTransaction {
 public:
  // Carries the isolation level and nothing else; the connection does the work with BEGIN, COMMIT
  // and ROLLBACK.
  explicit TTrans(int AIsolation) : FIsolation(AIsolation) {}
  int IsolationLevel() const override { return FIsolation; }

 private:
  int FIsolation;
};

class TConn;

class TCmd : public TDBXCommand {
 public:
  // Keeps a plain pointer, so the connection has to outlive its commands.
  explicit TCmd(TConn* AConn) : FConn(AConn) {}
  std::string CommandType() const override { return FType; }
  void SetCommandType(const std::string& A) override { FType = A; }
  std::string Text() const override { return FText; }
  void SetText(const std::string& A) override { FText = A; }
  int64_t RowSetSize() const override { return FRowSetSize; }
  void SetRowSetSize(int64_t A) override { FRowSetSize = A; }
  void Prepare() override;
  TDBXParameterList& Parameters() override { return FParams; }
  TDBXParameter* CreateParameter() override { return new TParam(); }
  TDBXReader* ExecuteQuery() override;
  TDBXReader* GetNextReader() override {
    if (FPending.empty()) return nullptr;
    // Ownership passes to the caller, and the emptied slot is erased so that the next call finds
    // the following reader.
    TDBXReader* r = FPending.front().release();
    FPending.erase(FPending.begin());
    return r;
  }
  int64_t RowsAffected() const override { return FRowsAffected; }

 private:
  void LogBinds();
  TDBXReader* ExecuteSQLite();
  TDBXReader* ExecuteSQLiteMeta();
  TDBXReader* ExecuteScript(const std::string& AScript);

  TConn* FConn;
  std::string FType = DbxSQL, FText;
  int64_t FRowSetSize = -1, FRowsAffected = 0;
  TParams FParams;
  // The readers after the first of the last execution, in script order.
  std::vector<std::unique_ptr<TDBXReader>> FPending;
};

const char* const CReservedWords[] = {"SELECT", "FROM", "WHERE", "ORDER", "GROUP"};

class TConn : public TDBXConnection {
 public:
  // Takes over ADb and closes it in the destructor; it is null for a scripted driver, and the
  // other methods use that to tell the two backends apart.
  TConn(std::string ADriver, TScripted AScript, sqlite3* ADb, bool ATraced)
      : FDriver(std::move(ADriver)), FScript(std::move(AScript)), FDb(ADb), FTraced(ATraced) {
    if (!FScript.MetaVersion.empty()) FMeta = std::make_unique<TMeta>(FScript);
    std::lock_guard<std::mutex> g(State().Lock);
    ++State().Live;
  }
  ~TConn() override {
    // LogCall and Trace take the lock themselves, so they have to run before the guard below is
    // created.
    LogCall("Close");
    Trace("Close");
    if (FDb) sqlite3_close(FDb);
    std::lock_guard<std::mutex> g(State().Lock);
    --State().Live;
  }
  bool IsOpen() const override { return true; }
  TDBXCommand* CreateCommand() override {
    LogCall("CreateCommand");
    Trace("CreateCommand");
    return new TCmd(this);
  }
  TDBXTransaction* BeginTransaction(int AIsolation) override {
    LogCall("BeginTransaction " + std::to_string(AIsolation));
    Trace("BeginTransaction");
    // An injected failure comes before BEGIN, so SQLite has no transaction open when null is
    // answered.
    if (Fail("BeginTransaction")) return nullptr;
    Exec("BEGIN");
    return new TTrans(AIsolation);
  }
  void CommitFreeAndNil(TDBXTransaction*& ATransaction) override { End(ATransaction, "Commit", "COMMIT"); }
  void RollbackFreeAndNil(TDBXTransaction*& ATransaction) override { End(ATransaction, "Rollback", "ROLLBACK"); }
  // Null when the driver's script has no metadata version.
  TDBXDatabaseMetaData* DatabaseMetaData() override { return FMeta.get(); }
  std::string ProductName() const override { return FScript.Product; }
  std::string ProductVersion() const override { return FScript.Version; }
  void SetOnErrorEvent(TDBXErrorEvent AHandler) override { FOnError = std::move(AHandler); }
  void SetTraceInfoEvent(TDBXTraceEvent AHandler) override { FOnTrace = std::move(AHandler); }

  // Reports an injected failure of the entry due now; answers whether there was one.
  bool Fail(const std::string& AEntry) {
    TInjected inj;
    if (!TakeInjected(AEntry, inj)) return false;
    ReportError(inj.Code, inj.Message);
    return true;
  }
  void ReportError(int ACode, const std::string& AMessage) {
    // The connection's own handler comes first, the factory's only when there is none.
    if (FOnError)
      Report(FOnError, ACode, AMessage);
    else
      Report(State().OnError, ACode, AMessage);
  }
  void Trace(const std::string& ALine) {
    if (!FTraced) return;
    {
      std::lock_guard<std::mutex> g(State().Lock);
      State().Trace.push_back(ALine);
    }
    // Called after the lock is released, so the handler may use the qxdbx_ controls.
    if (FOnTrace) FOnTrace(TDBXTraceInfo(ALine));
  }
  // Runs SQL that returns no rows on the SQLite backend; answers false after reporting a failure.
  bool Exec(const std::string& ASQL) {
    // A scripted driver has no database, so its transaction statements simply succeed.
    if (!FDb) return true;
    char* msg = nullptr;
    if (sqlite3_exec(FDb, ASQL.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return true;
    // Copies the message before freeing SQLite's buffer, and before a handler that may throw is
    // called.
    const std::string text = msg ? msg : "SQLite error";
    sqlite3_free(msg);
    ReportError(sqlite3_errcode(FDb), text);
    return false;
  }

  std::string FDriver;
  TScripted FScript;
  sqlite3* FDb;
  bool FTraced;
  std::unique_ptr<TMeta> FMeta;
  TDBXErrorEvent FOnError;
  TDBXTraceEvent FOnTrace;

 private:
  void End(TDBXTransaction*& ATransaction, const char* AEntry, const char* ASQL) {
    LogCall(AEntry);
    Trace(AEntry);
    // Takes the transaction over and clears the caller's pointer before anything can fail, so it
    // is freed exactly once even when the error handler throws.
    std::unique_ptr<TDBXTransaction> t(ATransaction);
    ATransaction = nullptr;
    // An injected failure skips the SQL, so the SQLite transaction is then still open.
    if (!Fail(AEntry)) Exec(ASQL);
  }
};

// Declared SQL types of the SQLite backend by their first word: data type, subtype, and whether
// the "(n)" or "(p, s)" after it gives the size or the precision and scale.
struct TDeclared {
  const char* Word;
  int Type, Sub;
};
// The first word has to match as a whole, which is why INT, with 32 bits, and INTEGER, with 64,
// are rows of their own. "DOUBLE PRECISION" matches by its first word.
const TDeclared CDeclared[] = {
    {"BOOLEAN", BooleanType, 0},  {"TINYINT", Int8Type, 0},       {"BYTE", UInt8Type, 0},
    {"SMALLINT", Int16Type, 0},   {"WORD", UInt16Type, 0},        {"INT", Int32Type, 0},
    {"LONGWORD", UInt32Type, 0},  {"INTEGER", Int64Type, 0},      {"BIGINT", Int64Type, 0},
    {"UBIGINT", UInt64Type, 0},   {"SINGLE", SingleType, 0},      {"REAL", DoubleType, 0},
    {"FLOAT", DoubleType, 0},     {"DOUBLE", DoubleType, 0},      {"MONEY", DoubleType, MoneySubType},
    {"NUMERIC", BcdType, 0},      {"DECIMAL", BcdType, 0},        {"CHAR", AnsiStringType, FixedSubType},
    {"VARCHAR", AnsiStringType, 0}, {"NCHAR", WideStringType, FixedSubType}, {"NVARCHAR", WideStringType, 0},
    {"TEXT", AnsiStringType, 0},  {"CLOB", BlobType, MemoSubType}, {"NCLOB", BlobType, WideMemoSubType},
    {"BLOB", BlobType, BinarySubType}, {"BINARY", BytesType, 0},  {"VARBINARY", VarBytesType, 0},
    {"DATE", DateType, 0},        {"TIME", TimeType, 0},          {"TIMESTAMP", TimeStampType, 0},
    {"DATETIME", TimeStampType, 0}, {"INTERVAL", IntervalType, 0},
};

// The type of a declared SQLite column type.
TDBXValueType DeclaredType(const char* decl) {
  TDBXValueType t;
  // Stands when SQLite names no declared type, as for an expression, or when the word is not in
  // the table.
  t.DataType = AnsiStringType;
  const std::string d = Upper(decl ? decl : "");
  // "VARCHAR(20)" splits into VARCHAR and "(20)"; a type without blank or bracket is all word and
  // leaves the rest empty.
  const std::string word = d.substr(0, d.find_first_of(" (")), rest = d.substr(word.size());
  for (const TDeclared& e : CDeclared)
    if (word == e.Word) t.DataType = e.Type, t.SubType = e.Sub;
  int a = 0, b = 0;
  // A blank in the format matches any run of blanks, also none, so "(10,2)" and " (10 , 2)" both
  // give 2 numbers. An empty rest gives a negative count, which falls below both tests.
  const int n = std::sscanf(rest.c_str(), " (%d , %d", &a, &b);
  if (t.DataType == BcdType) {
    // A plain NUMERIC counts as 18 digits without decimals, and NUMERIC(10, 2) as precision 10,
    // scale 2 and size 10.
    t.Precision = n >= 1 ? a : 18;
    t.Scale = n >= 2 ? b : 0;
    t.Size = t.Precision;
  } else if (n >= 1) {
    t.Size = a;
    t.Precision = a;
  }
  return t;
}

TDBXValueType ColumnOf(sqlite3_stmt* AStmt, int AIndex) {
  TDBXValueType t = DeclaredType(sqlite3_column_decltype(AStmt, AIndex));
  t.Name = sqlite3_column_name(AStmt, AIndex);
  return t;
}

// A column value of the SQLite backend in the form of its column's type.
void ReadSQLite(sqlite3_stmt* AStmt, int AIndex, TValue& AValue) {
  // Leaves the value as it was constructed, that is null.
  if (sqlite3_column_type(AStmt, AIndex) == SQLITE_NULL) return;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(AStmt, AIndex));
  // Takes the length from SQLite instead of looking for a terminator, so a zero byte inside the
  // text survives. The byte count is asked for after the text, as it refers to that form.
  const std::string t = text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(AStmt, AIndex))) : "";
  const int type = AValue.FType.DataType;
  if ((type == BlobType && AValue.FType.SubType == BinarySubType) || type == BytesType || type == VarBytesType) {
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(AStmt, AIndex));
    // Parsing an empty text clears the null flag and sets the form; the real bytes then replace
    // the empty ones.
    AValue.Parse(std::string());
    AValue.FBytes.assign(blob, blob + sqlite3_column_bytes(AStmt, AIndex));
  } else if (type == DoubleType || type == SingleType) {
    AValue.Parse(std::string());
    // Taken as a number, since SQLite's text of it may be rounded.
    AValue.FFloat = sqlite3_column_double(AStmt, AIndex);
  } else {
    AValue.Parse(t);
  }
}

// A parameter's value bound to the SQLite statement in the form it was set in.
void BindSQLite(sqlite3_stmt* AStmt, int AIndex, TParam& AParam) {
  TValue& v = AParam.FValue;
  if (v.FNull) {
    sqlite3_bind_null(AStmt, AIndex);
    return;
  }
  // Goes by the form the value was set in: an integer given to a BCD parameter is bound as an
  // integer.
  switch (v.FForm) {
    case BooleanType: case Int8Type: case UInt8Type: case Int16Type: case UInt16Type: case Int32Type:
    case UInt32Type: case Int64Type: case UInt64Type:
      sqlite3_bind_int64(AStmt, AIndex, v.FInt);
      return;
    case DoubleType: case SingleType:
      sqlite3_bind_double(AStmt, AIndex, v.FFloat);
      return;
    case BytesType:
      // Bytes set on a memo parameter are bound as text, so that the column holds readable
      // characters; the binary subtypes go on to the blob branch.
      if (v.FType.DataType == BlobType && v.FType.SubType != BinarySubType && v.FType.SubType != HBinarySubType &&
          v.FType.SubType != BFileSubType) {
        // A copy whose form is BlobType, because Text converts a wide memo from UTF-16 only under
        // that form; under BytesType it would answer the raw bytes. The parameter itself stays as
        // it was set.
        const TValue copy = [&] {
          TValue c;
          c.FType = v.FType;
          c.FForm = BlobType;
          c.FBytes = v.FBytes;
          return c;
        }();
        const std::string text = copy.Text();
        // SQLITE_TRANSIENT makes SQLite copy the text at once, as the local string is gone before
        // the statement runs.
        sqlite3_bind_text(AStmt, AIndex, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_blob(AStmt, AIndex, v.FBytes.data(), static_cast<int>(v.FBytes.size()), SQLITE_TRANSIENT);
      }
      return;
    default: {
      // Strings, BCD numbers, dates and times are bound as the text that Parse can read back, such
      // as "2024-05-06" for a date.
      const std::string text = v.Text();
      sqlite3_bind_text(AStmt, AIndex, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
}

// Only logs. SQLite compiles the statement in ExecuteSQLite, so an SQL error shows at execution
// and not here.
void TCmd::Prepare() { LogCall("Prepare " + FType + " " + FText); }

void TCmd::LogBinds() {
  // Held for the whole loop, so the lines of one execution stay together. LogCall must not be used
  // in here, as it would wait for the same lock.
  std::lock_guard<std::mutex> g(State().Lock);
  for (int i = 0; i < FParams.Count(); ++i) {
    auto* p = static_cast<TParam*>(FParams.Parameter(i));
    if (!p) {
      // A slot that SetParameter jumped over still gets its line, so the ordinals in the log stay
      // complete.
      State().Binds.push_back(std::to_string(i) + " none");
      continue;
    }
    const TDBXValueType& t = p->FValue.FType;
    State().Binds.push_back(std::to_string(i) + " dir " + std::to_string(p->FDir) + " child " +
                            std::to_string(p->FPos) + " type " + std::to_string(t.DataType) + "/" +
                            std::to_string(t.SubType) + " size " + std::to_string(t.Size) + " prec " +
                            std::to_string(t.Precision) + " scale " + std::to_string(t.Scale) + " = " +
                            (p->FValue.FNull ? std::string("NULL") : p->FValue.Text()));
  }
}

// What the next execution of a scripted driver answers (empty when no script is left).
std::string NextScript();

// A metadata command as the framework reads it: words apart at blanks, each word's name parts
// apart at "."; a part may be quoted in "..." or [...], its closing quote doubled inside.
using TMetaWord = std::vector<std::string>;
std::vector<TMetaWord> ParseMetaCommand(const std::string& AText) {
  std::vector<TMetaWord> words;
  bool inWord = false;
  // The closing quote being waited for, or 0 outside quotes. While it is set, blanks and points
  // are plain characters.
  char close = 0;
  for (size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (close) {
      if (c != close) {
        // A doubled closing quote stands for one: "a""b" in quotes reads as a"b. A single one ends
        // the quoted stretch.
        words.back().back() += c;
      } else if (i + 1 < AText.size() && AText[i + 1] == close) {
        words.back().back() += c;
        ++i;
      } else {
        close = 0;
      }
      continue;
    }
    if (c == ' ') {
      inWord = false;
      continue;
    }
    // A new word starts with one empty part, so that back() has something to append to. GetColumns
    // "db"."my.t".% gives the words {GetColumns} and {db, my.t, %}.
    if (!inWord) words.push_back(TMetaWord(1)), inWord = true;
    if (c == '.')
      words.back().emplace_back();
    else if (c == '"' || c == '[')
      close = c == '"' ? '"' : ']';
    else
      words.back().back() += c;
  }
  return words;
}

// The parsed command as the control API shows it: the words apart by blanks, each part in <>.
std::string ShowMetaCommand(const std::vector<TMetaWord>& AWords) {
  // Brackets make empty parts visible: GetTables "db".. Table; shows as <GetTables> <db><><>
  // <Table;>.
  std::string out;
  for (const TMetaWord& w : AWords) {
    if (!out.empty()) out += ' ';
    for (const std::string& part : w) out += '<' + part + '>';
  }
  return out;
}

TDBXReader* TCmd::ExecuteQuery() {
  // Call, trace and binds are logged before an injected failure is looked for, so a failing
  // execution still leaves its records.
  LogCall("ExecuteQuery");
  FConn->Trace("ExecuteQuery");
  LogBinds();
  // Readers of the previous execution that nobody fetched are dropped.
  FPending.clear();
  // -1 means no count is known; a data change or an "affected" line of a script replaces it.
  FRowsAffected = -1;
  if (FConn->Fail("ExecuteQuery")) return nullptr;
  if (FType == DbxMetaData) {
    {
      std::lock_guard<std::mutex> g(State().Lock);
      // Logged before the command is checked, so an unsupported one shows up here too.
      State().MetaCommands.push_back(ShowMetaCommand(ParseMetaCommand(FText)));
    }
    // Metadata commands other than GetReservedWords go to the script queue or to SQLite. Only
    // GetReservedWords gets past these two lines, and a DataSnap driver refuses it with code 25.
    if (!FConn->FDb && Upper(FText) != "GETRESERVEDWORDS") return ExecuteScript(NextScript());
    if (FConn->FDb && Upper(FText) != "GETRESERVEDWORDS") return ExecuteSQLiteMeta();
    if (Upper(FText) != "GETRESERVEDWORDS" || FConn->FScript.DataSnap) {
      FConn->ReportError(25, "Metadata command not supported: " + FText);
      return nullptr;
    }
    auto reader = std::make_unique<TRowsReader>();
    TDBXValueType col;
    col.Name = "ReservedWord";
    col.DataType = AnsiStringType;
    reader->FColumns.push_back(col);
    for (const char* w : CReservedWords) {
      TValue v;
      v.SetAnsiString(w);
      reader->FRows.push_back({});
      reader->FRows.back().push_back(std::move(v));
    }
    return reader.release();
  }
  if (FConn->FDb) return ExecuteSQLite();
  return ExecuteScript(NextScript());
}

std::string NextScript() {
  std::lock_guard<std::mutex> g(State().Lock);
  // No script left gives an empty one, which ExecuteScript answers with no reader and a count of
  // -1. The queue is shared by the scripted connections, so scripts are used up in the order of
  // execution whichever connection runs them.
  if (State().Results.empty()) return std::string();
  std::string script = std::move(State().Results.front());
  State().Results.erase(State().Results.begin());
  return script;
}

TDBXReader* TCmd::ExecuteSQLite() {
  sqlite3* db = FConn->FDb;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, FText.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    FConn->ReportError(sqlite3_errcode(db), sqlite3_errmsg(db));
    return nullptr;
  }
  // Finalizes the statement on each way out, also when the error handler or a conversion throws. A
  // statement left open would keep sqlite3_close from closing the database.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
  int bound = 0;
  // The placeholder number moves only for parameters that are bound: directions 1, 2, 1 over two
  // placeholders bind slot 0 to the first and slot 2 to the second. Parameters beyond the
  // placeholders are ignored.
  for (int i = 0; i < FParams.Count() && bound < sqlite3_bind_parameter_count(stmt); ++i) {
    auto* p = static_cast<TParam*>(FParams.Parameter(i));
    if (p && p->FDir != 2 && p->FDir != 4) BindSQLite(stmt, ++bound, *p);
  }
  auto reader = std::make_unique<TRowsReader>();
  const int n = sqlite3_column_count(stmt);
  for (int i = 0; i < n; ++i) reader->FColumns.push_back(ColumnOf(stmt, i));
  int rc;
  // Reads the rows to the end now, so the reader stays usable after the statement is finalized. An
  // error half way discards the rows read so far.
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<TValue> row(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      TValue& v = row[static_cast<size_t>(i)];
      // The type has to be set before ReadSQLite, which chooses the conversion by it.
      v.FType = reader->FColumns[static_cast<size_t>(i)];
      ReadSQLite(stmt, i, v);
    }
    reader->FRows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    FConn->ReportError(sqlite3_errcode(db), sqlite3_errmsg(db));
    return nullptr;
  }
  // Only a statement without columns has a count of changed rows; for a query it stays -1.
  FRowsAffected = n == 0 ? sqlite3_changes(db) : -1;
  // Like the frameworks' drivers, a statement without a result set answers a reader without columns.
  return reader.release();
}

// The SQLite backend's metadata rows, at the framework's column positions. The name word's last
// part is the object or, for columns and tables, a LIKE pattern after the table's name.
namespace {

struct TMetaRows {
  std::unique_ptr<TRowsReader> Reader = std::make_unique<TRowsReader>();
  // All columns have to be added before the first Row, which sizes the row by them.
  void Col(const char* AName, int AType) {
    TDBXValueType t;
    t.Name = AName;
    t.DataType = AType;
    Reader->FColumns.push_back(t);
  }
  std::vector<TValue>& Row() {
    // The cells start as null, so a column the caller does not fill, such as catalog or schema,
    // answers null. The next Row may move the rows, so the reference is good only until then.
    Reader->FRows.emplace_back(Reader->FColumns.size());
    for (size_t i = 0; i < Reader->FColumns.size(); ++i) Reader->FRows.back()[i].FType = Reader->FColumns[i];
    return Reader->FRows.back();
  }
};

void MetaText(TValue& AValue, const std::string& AText) {
  if (AValue.FType.DataType == WideStringType) {
    std::u16string wide;
    for (unsigned char c : AText) wide += static_cast<char16_t>(c);
    AValue.SetWideString(wide);
  } else {
    AValue.SetAnsiString(AText);
  }
  AValue.FNull = false;
}
void MetaInt(TValue& AValue, int64_t AInt) {
  // The cell keeps its column's type, Int16 for instance, because the setter only replaces an
  // unknown type; the number is in FInt either way.
  AValue.SetInt32(static_cast<int32_t>(AInt));
  AValue.FNull = false;
}
void MetaBool(TValue& AValue, bool ATrue) {
  AValue.SetBoolean(ATrue);
  AValue.FNull = false;
}

// The rows of ASQL with ?1, ?2 bound to AArgs, as texts ("\x01" for null).
std::vector<std::vector<std::string>> Query(sqlite3* ADb, const std::string& ASQL,
                                            std::initializer_list<std::string> AArgs) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* stmt = nullptr;
  // A query SQLite cannot compile counts as one without rows and reports nothing.
  if (sqlite3_prepare_v2(ADb, ASQL.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return rows;
  int n = 0;
  for (const std::string& a : AArgs) sqlite3_bind_text(stmt, ++n, a.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    rows.emplace_back();
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      // The marker keeps a null apart from an empty text; callers compare with it before using a
      // column that may be null.
      rows.back().push_back(t ? t : "\x01");
    }
  }
  sqlite3_finalize(stmt);
  return rows;
}

bool IsTable(sqlite3* ADb, const std::string& AName) {
  // Views count as tables here. The name is compared with "=", which is case-sensitive in SQLite
  // by default, unlike LIKE.
  return !Query(ADb, "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ?1", {AName}).empty();
}

}  // namespace

TDBXReader* TCmd::ExecuteSQLiteMeta() {
  const std::vector<TMetaWord> words = ParseMetaCommand(FText);
  const std::string command = words.empty() || words[0].empty() ? "" : Upper(words[0][0]);
  const TMetaWord name = words.size() > 1 ? words[1] : TMetaWord{};
  const std::string object = name.empty() ? "" : name.back();
  // The last part of the third word: the index for GETINDEXCOLUMNS, the key for
  // GETFOREIGNKEYCOLUMNS.
  const std::string second = words.size() > 2 && !words[2].empty() ? words[2].back() : "";
  sqlite3* db = FConn->FDb;
  TMetaRows m;
  // The table of a name that may end in a pattern.
  std::string table = object, pattern = "%";
  // "main"."orders"."%" names no table "%", so the part before it is the table and "%" the
  // pattern. "main"."orders" ends in a table, so the pattern stays "%" and matches each column.
  if (!IsTable(db, object) && name.size() >= 2) table = name[name.size() - 2], pattern = object;
  const auto head = [&](std::vector<TValue>& ARow, const std::string& ATable) {
    // Columns 0 and 1, catalog and schema, stay null in the metadata rows.
    MetaText(ARow[2], ATable);
  };
  if (command == "GETTABLES") {
    const std::string kinds = words.size() > 2 ? words[2].back() : "";
    for (const char* c : {"CatalogName", "SchemaName", "TableName", "TableType"}) m.Col(c, WideStringType);
    // The escape makes the underscore literal; in a bare LIKE it would stand for any character,
    // and a table named sqliteX would count as a system table.
    for (auto& r : Query(db, "SELECT name, CASE WHEN name LIKE 'sqlite\\_%' ESCAPE '\\' THEN 'SYSTEM_TABLE' "
                             "WHEN type = 'view' THEN 'VIEW' ELSE 'TABLE' END FROM sqlite_master "
                             "WHERE type IN ('table','view') AND name LIKE ?1 ORDER BY name",
                         {object.empty() ? "%" : object})) {
      const std::string word = r[1] == "TABLE" ? "Table;" : r[1] == "VIEW" ? "View;" : "SystemTable;";
      if (kinds.find(word) == std::string::npos) continue;
      auto& row = m.Row();
      head(row, r[0]);
      MetaText(row[3], r[1]);
    }
  } else if (command == "GETCOLUMNS") {
    const char* cols[] = {"CatalogName", "SchemaName", "TableName", "ColumnName", "TypeName", "Precision", "Scale",
                          "Ordinal", "DefaultValue", "IsNullable", "IsAutoIncrement", "MaxInline", "DbxDataType",
                          "IsFixedLength"};
    const int types[] = {WideStringType, WideStringType, WideStringType, WideStringType, WideStringType, Int32Type,
                         Int16Type, Int16Type, WideStringType, BooleanType, BooleanType, Int32Type, Int16Type,
                         BooleanType};
    // The rows below are filled by position, so this order and the row[n] numbers belong together.
    for (size_t i = 0; i < 14; ++i) m.Col(cols[i], types[i]);
    for (auto& r : Query(db, "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)", {table})) {
      // Lets SQLite compare, so the pattern follows the same LIKE rules as the table names in
      // GETTABLES.
      if (Query(db, "SELECT 1 WHERE ?1 LIKE ?2", {r[1], pattern}).empty()) continue;
      const TDBXValueType t = DeclaredType(r[2].c_str());
      // pk is the column's place in the primary key, starting at 1, and 0 outside it. A first key
      // column declared INTEGER is taken as the rowid, so it is reported as auto-increment and not
      // nullable.
      const bool rowid = r[5] == "1" && Upper(r[2]) == "INTEGER";
      auto& row = m.Row();
      head(row, table);
      MetaText(row[3], r[1]);
      MetaText(row[4], r[2]);
      MetaInt(row[5], t.Precision);
      MetaInt(row[6], t.Scale);
      // SQLite counts columns from 0, the ordinal here from 1.
      MetaInt(row[7], std::atoi(r[0].c_str()) + 1);
      // A column without a default keeps a null cell.
      if (r[4] != "\x01") MetaText(row[8], r[4]);
      MetaBool(row[9], r[3] == "0" && !rowid);
      MetaBool(row[10], rowid);
      MetaInt(row[12], t.DataType);
      MetaBool(row[13], t.SubType == FixedSubType);
    }
  } else if (command == "GETINDEXES") {
    for (const char* c : {"CatalogName", "SchemaName", "TableName", "IndexName", "ConstraintName"})
      m.Col(c, WideStringType);
    for (const char* c : {"IsPrimary", "IsUnique", "IsAscending"}) m.Col(c, BooleanType);
    for (auto& r : Query(db, "SELECT name, \"unique\", origin FROM pragma_index_list(?1) ORDER BY name", {object})) {
      auto& row = m.Row();
      head(row, object);
      MetaText(row[3], r[0]);
      // SQLite marks the index it made for a primary key with the origin "pk". An INTEGER PRIMARY
      // KEY is the rowid itself and has no index, so no row comes for it.
      MetaBool(row[5], r[2] == "pk");
      MetaBool(row[6], r[1] == "1");
      MetaBool(row[7], true);
    }
  } else if (command == "GETINDEXCOLUMNS") {
    for (const char* c : {"CatalogName", "SchemaName", "TableName", "IndexName", "ColumnName"})
      m.Col(c, WideStringType);
    m.Col("Ordinal", Int16Type);
    m.Col("IsAscending", BooleanType);
    // key = 1 leaves out the extra columns, such as the rowid, that SQLite stores at the end of an
    // index.
    for (auto& r : Query(db, "SELECT seqno, name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno",
                         {second})) {
      auto& row = m.Row();
      head(row, object);
      MetaText(row[3], second);
      MetaText(row[4], r[1]);
      MetaInt(row[5], std::atoi(r[0].c_str()) + 1);
      MetaBool(row[6], r[2] == "0");
    }
  } else if (command == "GETFOREIGNKEYS" || command == "GETFOREIGNKEYCOLUMNS") {
    const bool columns = command == "GETFOREIGNKEYCOLUMNS";
    for (const char* c : {"CatalogName", "SchemaName", "TableName", "ForeignKeyName", "ColumnName",
                          "PrimaryCatalogName", "PrimarySchemaName", "PrimaryTableName", "PrimaryKeyName",
                          "PrimaryColumnName"})
      m.Col(c, WideStringType);
    m.Col("Ordinal", Int16Type);
    std::string last;
    for (auto& r : Query(db, "SELECT id, seq, \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(?1) "
                             "ORDER BY id, seq", {object})) {
      // SQLite names no foreign key: each is FK_<table>_<id>.
      const std::string key = "FK_" + object + "_" + r[0];
      // SQLite gives one row per column of a key. The column command keeps the rows of the wanted
      // key; the key command keeps the first row of each and needs the order by id for that. A
      // two-column key 0 on orders gives FK_orders_0 once, or two rows with ordinals 1 and 2.
      if (columns ? key != second : key == last) continue;
      last = key;
      auto& row = m.Row();
      head(row, object);
      MetaText(row[3], key);
      if (!columns) continue;
      MetaText(row[4], r[3]);
      MetaText(row[7], r[2]);
      // SQLite answers null here when the declaration names only the parent table and means its
      // primary key.
      if (r[4] != "\x01") MetaText(row[9], r[4]);
      MetaInt(row[10], std::atoi(r[1].c_str()) + 1);
    }
  } else {
    FConn->ReportError(25, "Metadata command not supported: " + FText);
    return nullptr;
  }
  return m.Reader.release();
}

// Keeps empty pieces: "a||b" splits into a, an empty text and b, and an empty text into one empty
// piece. The loop runs one step past the end to add the last piece.
std::vector<std::string> Split(const std::string& A, char ASep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= A.size(); ++i)
    if (i == A.size() || A[i] == ASep) out.push_back(A.substr(start, i - start)), start = i + 1;
  return out;
}

// One cell of a scripted row: "\N" null, "!<code> <message>" a failure when read, "*<n> <c>" n
// copies of c, else the text of the value.
void ParseCell(TValue& AValue, const std::string& ACell, TConn* AConn) {
  // Returns with the value still null, as it was constructed.
  if (ACell == "\\N") return;
  if (!ACell.empty() && ACell[0] == '!') {
    const size_t sp = ACell.find(' ');
    // "!1205 deadlock" gives code 1205 and the message "deadlock". Nothing is reported yet; that
    // happens when the value is read.
    AValue.FFailCode = std::atoi(ACell.c_str() + 1);
    AValue.FFailMessage = sp == std::string::npos ? "" : ACell.substr(sp + 1);
    // Holds the connection by plain pointer, so a failing value must be read while its connection
    // lives.
    AValue.FFail = [AConn](int ACode, const std::string& AMessage) { AConn->ReportError(ACode, AMessage); };
    AValue.FNull = false;
    return;
  }
  if (ACell.size() > 2 && ACell[0] == '*') {
    const size_t sp = ACell.find(' ');
    // "*70000 x" makes 70000 times x, which spares a test from writing out a large value. The
    // copied character is the last of the cell.
    AValue.Parse(std::string(std::strtoull(ACell.c_str() + 1, nullptr, 10), ACell.back()));
    (void)sp;
    return;
  }
  AValue.Parse(ACell);
}

TDBXReader* TCmd::ExecuteScript(const std::string& AScript) {
  std::vector<std::unique_ptr<TRowsReader>> readers;
  TRowsReader* current = nullptr;
  TParam* cursorParam = nullptr;
  // Moves a finished cursor reader into its parameter. This waits until the next section or the
  // end of the script, so that the col and row lines in between can still fill the reader.
  auto close = [&] {
    if (cursorParam && current) {
      cursorParam->FValue.FNull = false;
      cursorParam->FValue.FReader.reset(readers.back().release());
      readers.pop_back();
    }
    cursorParam = nullptr;
  };
  for (const std::string& line : Split(AScript, '\n')) {
    const size_t sp = line.find(' ');
    const std::string word = line.substr(0, sp), rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (word == "reader" || word == "cursor") {
      close();
      readers.push_back(std::make_unique<TRowsReader>());
      current = readers.back().get();
      // When the ordinal has no parameter, the pointer is null and the rows stay among the
      // ordinary readers.
      if (word == "cursor") cursorParam = static_cast<TParam*>(FParams.Parameter(std::atoi(rest.c_str())));
    } else if (word == "col" && current) {
      // Fields are split at blanks: name, type, subtype, size, precision, scale, flags, type name.
      // A name therefore cannot contain a blank.
      std::istringstream in(rest);
      TDBXValueType t;
      std::string flags = "-", typeName;
      in >> t.Name >> t.DataType >> t.SubType >> t.Size >> t.Precision >> t.Scale >> flags >> typeName;
      // The letters n and s switch a property off, r and a switch one on; without letters a column
      // is nullable, searchable, writable and not auto-increment.
      t.Nullable = flags.find('n') == std::string::npos;
      t.ReadOnly = flags.find('r') != std::string::npos;
      t.AutoIncrement = flags.find('a') != std::string::npos;
      t.Searchable = flags.find('s') == std::string::npos;
      current->FColumns.push_back(t);
      current->FTypeNames.push_back(typeName);
    } else if (word == "row" && current) {
      const std::vector<std::string> cells = Split(rest, '|');
      // Sized by the columns known so far, so col lines come before the rows. Missing cells stay
      // null and surplus ones are ignored: "1|\N" over three columns gives 1, null, null.
      std::vector<TValue> row(current->FColumns.size());
      for (size_t i = 0; i < row.size(); ++i) {
        row[i].FType = current->FColumns[i];
        if (i < cells.size()) ParseCell(row[i], cells[i], FConn);
      }
      current->FRows.push_back(std::move(row));
    } else if (word == "out") {
      std::istringstream in(rest);
      int ordinal = 0, type = 0;
      std::string value;
      in >> ordinal >> type;
      // The value runs to the end of the line, so it may contain blanks; those in front of it are
      // skipped.
      std::getline(in >> std::ws, value);
      if (auto* p = static_cast<TParam*>(FParams.Parameter(ordinal))) {
        // Parsed in a separate value under the scripted type. Only the null flag, form and slots
        // are copied over, so the parameter keeps the type the driver declared.
        TValue v;
        v.FType = p->FValue.FType;
        v.FType.DataType = type;
        ParseCell(v, value, FConn);
        p->FValue.FNull = v.FNull;
        p->FValue.FForm = v.FForm;
        p->FValue.FText = v.FText, p->FValue.FWide = v.FWide, p->FValue.FBytes = v.FBytes;
        p->FValue.FInt = v.FInt, p->FValue.FFloat = v.FFloat, p->FValue.FBcd = v.FBcd, p->FValue.FStamp = v.FStamp;
      }
    } else if (word == "affected") {
      FRowsAffected = std::atoll(rest.c_str());
    }
  }
  close();
  // A script with nothing but out, affected or cursor lines answers no reader of its own.
  if (readers.empty()) return nullptr;
  // The first reader is the direct answer; a script with three leaves the second and third for
  // GetNextReader.
  for (size_t i = 1; i < readers.size(); ++i) FPending.emplace_back(readers[i].release());
  return readers.front().release();
}

// ---- the factory --------------------------------------------------------------------------------

class TFactory : public TDBXConnectionFactory {
 public:
  TDBXErrorEvent SetOnError(TDBXErrorEvent AHandler) override {
    std::lock_guard<std::mutex> g(State().Lock);
    // The swap leaves the former handler in AHandler, so the caller gets it back and can restore
    // it.
    std::swap(State().OnError, AHandler);
    return AHandler;
  }
  TDBXErrorEvent OnError() const override {
    std::lock_guard<std::mutex> g(State().Lock);
    return State().OnError;
  }
  void SetOnTrace(TDBXTraceEvent AHandler) override {
    std::lock_guard<std::mutex> g(State().Lock);
    State().OnTrace = std::move(AHandler);
  }
  TDBXConnection* GetConnection(const TDBXProperties& AProperties) override;
  TDBXMetaDataWriterFactory* MetaDataWriterFactory() override { return &FWriters; }

 private:
  TWriterFactory FWriters;
};

TDBXConnection* TFactory::GetConnection(const TDBXProperties& AProperties) {
  TDBXErrorEvent onError;
  TDBXTraceEvent onTrace;
  std::vector<std::string> scriptedTrace;
  TScripted script;
  bool scripted = false;
  const std::string driver = AProperties.Values("DriverName");
  {
    std::lock_guard<std::mutex> g(State().Lock);
    State().Calls.push_back("GetConnection");
    std::string joined;
    for (const auto& line : AProperties.Properties()) joined += (joined.empty() ? "" : "\n") + line;
    State().PropertyLists.push_back(joined);
    // Handlers and script are copied under the lock and used after it is released, since a handler
    // may throw or call the controls.
    onError = State().OnError;
    onTrace = State().OnTrace;
    scriptedTrace = State().ScriptedTrace;
    // Scripted names are looked up first, so a script named SQLITE replaces the real backend.
    auto it = State().Drivers.find(Upper(driver));
    if (it != State().Drivers.end()) script = it->second, scripted = true;
  }
  const std::string delegate = AProperties.Values("DelegateConnection");
  // DelegateConnection names a group of properties: with the value T, tracing is on when
  // T.DriverName is DBXTRACE in any case of letters.
  const bool traced = !delegate.empty() && Upper(AProperties.Values(delegate + ".DriverName")) == "DBXTRACE";
  auto trace = [&](const std::string& ALine) {
    if (!traced) return;
    {
      std::lock_guard<std::mutex> g(State().Lock);
      State().Trace.push_back(ALine);
    }
    if (onTrace) onTrace(TDBXTraceInfo(ALine));
  };
  if (traced) {
    // Names only: what a property holds (a password among them) never reaches a trace line.
    std::string names = "GetConnection";
    for (const auto& line : AProperties.Properties()) names += " " + TDBXProperties::NameOf(line);
    trace(names);
  }
  TInjected inj;
  // Taken before anything is opened, so a failed connect leaves nothing to close and the live
  // count as it was.
  if (TakeInjected("GetConnection", inj)) {
    Report(onError, inj.Code, inj.Message);
    return nullptr;
  }
  sqlite3* db = nullptr;
  if (!scripted) {
    if (Upper(driver) != "SQLITE") {
      Report(onError, 2, "Unknown driver: " + driver);
      return nullptr;
    }
    const std::string file = AProperties.Values("Database");
    // Creates the file when it is missing. FULLMUTEX lets several threads use one handle, with
    // SQLite serializing the calls.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      // SQLite can answer a handle even when opening fails: the message is copied from it first,
      // then it is closed. Only without memory is it null, which sqlite3_close accepts.
      const std::string text = db ? sqlite3_errmsg(db) : "out of memory";
      sqlite3_close(db);
      Report(onError, 21, "Cannot open database " + file + ": " + text);
      return nullptr;
    }
    script.Product = "SQLite (Quonix dbExpress stand-in)";
    script.Version = sqlite3_libversion();
    // Must not be empty, or the TConn would be built without metadata.
    script.MetaVersion = "4.0";
  }
  auto* conn = new TConn(driver, script, db, traced);
  // Replayed after the connection exists. They go to the factory's trace handler, since the caller
  // has had no chance to set one on the connection, and are dropped when tracing is off.
  for (const auto& line : scriptedTrace) trace(line);
  return conn;
}

}  // namespace

extern "C" {

// Exported by name for lookup at run time. The factory lives until the library goes away and is
// not the caller's to delete.
__attribute__((visibility("default"))) TDBXConnectionFactory* DBXGetConnectionFactory(void) {
  static TFactory factory;
  return &factory;
}

// Also drops both factory handlers, so no later call reaches a handler from an earlier test. Texts
// handed out by the controls end here, while open connections keep their copied scripts and the
// live count stays.
void qxdbx_reset(void) {
  TState& s = State();
  std::lock_guard<std::mutex> g(s.Lock);
  s.Drivers.clear();
  s.Writers.clear();
  s.Injected.clear();
  s.ScriptedTrace.clear();
  s.Calls.clear();
  s.PropertyLists.clear();
  s.Trace.clear();
  s.Binds.clear();
  s.MetaCommands.clear();
  s.Results.clear();
  s.ByteReads.clear();
  s.OnError = nullptr;
  s.OnTrace = nullptr;
}

void qxdbx_script_driver(const char* name, const char* product, const char* version, const char* metadata_version,
                         int datasnap) {
  std::lock_guard<std::mutex> g(State().Lock);
  // Replaces the whole script, so a dialect set earlier returns to its defaults;
  // qxdbx_script_dialect has to come after this call.
  State().Drivers[Upper(name ? name : "")] =
      TScripted{product ? product : "", version ? version : "", metadata_version ? metadata_version : "",
                datasnap != 0};
}

void qxdbx_script_dialect(const char* name, const char* quote_prefix, const char* quote_suffix, int lower, int upper,
                          int transactions, int nested) {
  std::lock_guard<std::mutex> g(State().Lock);
  // For a name not scripted yet this adds an entry, which makes the driver a scripted one without
  // a metadata version.
  TScripted& d = State().Drivers[Upper(name ? name : "")];
  d.QuotePrefix = quote_prefix ? quote_prefix : "";
  d.QuoteSuffix = quote_suffix ? quote_suffix : "";
  d.Lower = lower != 0;
  d.Upper = upper != 0;
  d.Tx = transactions != 0;
  d.Nested = nested != 0;
}

void qxdbx_script_writer(const char* product, int parts) {
  std::lock_guard<std::mutex> g(State().Lock);
  State().Writers[product ? product : ""] = TWriterScript{parts};
}

int qxdbx_inject(const char* entry, int nth, int code, const char* message) {
  // Refuses with -1 what could not count down properly. The entries looked for are GetConnection,
  // BeginTransaction, Commit, Rollback and ExecuteQuery.
  if (nth < 1 || !entry) return -1;
  std::lock_guard<std::mutex> g(State().Lock);
  State().Injected.push_back(TInjected{entry, nth, code, message ? message : ""});
  return 0;
}

void qxdbx_script_trace(const char* line) {
  std::lock_guard<std::mutex> g(State().Lock);
  State().ScriptedTrace.emplace_back(line ? line : "");
}

// Answers null outside the list. The pointer leads into the list's own string, so a caller should
// copy the text before further calls add to that list or a reset clears it.
static const char* At(const std::vector<std::string>& AList, int AIndex) {
  return AIndex < 0 || static_cast<size_t>(AIndex) >= AList.size() ? nullptr : AList[static_cast<size_t>(AIndex)].c_str();
}

int qxdbx_call_count(void) {
  std::lock_guard<std::mutex> g(State().Lock);
  return static_cast<int>(State().Calls.size());
}
const char* qxdbx_call_name(int index) {
  std::lock_guard<std::mutex> g(State().Lock);
  return At(State().Calls, index);
}
int qxdbx_property_list_count(void) {
  std::lock_guard<std::mutex> g(State().Lock);
  return static_cast<int>(State().PropertyLists.size());
}
const char* qxdbx_property_list(int index) {
  std::lock_guard<std::mutex> g(State().Lock);
  return At(State().PropertyLists, index);
}
int qxdbx_trace_count(void) {
  std::lock_guard<std::mutex> g(State().Lock);
  return static_cast<int>(State().Trace.size());
}
const char* qxdbx_trace_line(int index) {
  std::lock_guard<std::mutex> g(State().Lock);
  return At(State().Trace, index);
}
int qxdbx_live_connections(void) {
  std::lock_guard<std::mutex> g(State().Lock);
  return State().Live;
}
void qxdbx_script_result(const char* script) {
  std::lock_guard<std::mutex> g(State().Lock);
  // One script serves one execution, with its lines separated by line feeds.
  State().Results.emplace_back(script ? script : "");
}
int qxdbx_bind_count(void) {
  std::lock_guard<std::mutex> g(State().Lock);
  return static_cast<int>(State().Binds.size());
}
const char* qxdbx_bind_line(int index) {
  std::lock_guard<std::mutex> g(State().Lock);
  return At(State().Binds, index);
}
long long qxdbx_largest_byte_read(void) {
  std::lock_guard<std::mutex> g(State().Lock);
  // 0 when nothing was read; otherwise the largest single piece, which shows whether a driver
  // fetches blobs in chunks or in one go.
  int64_t most = 0;
  for (int64_t n : State().ByteReads) most = std::max(most, n);
  return most;
}
int qxdbx_meta_count(void) {
  std::lock_guard<std::mutex> g(State().Lock);
  return static_cast<int>(State().MetaCommands.size());
}
const char* qxdbx_meta_command(int index) {
  std::lock_guard<std::mutex> g(State().Lock);
  return At(State().MetaCommands, index);
}
int qxdbx_has_error_handler(void) {
  std::lock_guard<std::mutex> g(State().Lock);
  // Looks at the factory's handler alone; one set on a connection does not count.
  return State().OnError ? 1 : 0;
}

}  // extern "C"
