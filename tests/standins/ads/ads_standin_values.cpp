// The stand-in engine's cursors and values: navigation, field descriptions, value reads in the
// engine's forms (Julian days, milliseconds, UTF-16, binary pieces), parameter writes, discovery.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ads_standin_engine.h"

using namespace QxAds;

// ---------------------------------------------------------------------------------------------
// Cursors

UNSIGNED32 AdsGetRecordCount(ADSHANDLE hTable, UNSIGNED16 usFilterOption, UNSIGNED32* pulCount) {
  TEngine& e = Engine();
  // The guard holds until return, so looking the handle up and reading the count happen in one
  // hold of the engine's lock.
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsGetRecordCount", Args({Num(hTable), Num(usFilterOption)}))) return rc;
  // A statement handle is tried first and answers with its affected count; any other handle must
  // name a cursor. The filter option is passed to Enter but does not change the count.
  if (TObject* obj = Find(e, hTable, TObject::kStatement)) {
    if (pulCount) *pulCount = obj->Stmt.Affected;
    return 0;
  }
  TCursor* cur = nullptr;
  if (UNSIGNED32 rc = CursorOf(e, hTable, cur)) return rc;
  if (pulCount) *pulCount = static_cast<UNSIGNED32>(cur->Rows.size());
  return 0;
}

UNSIGNED32 AdsCloseTable(ADSHANDLE hTable) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsCloseTable", Num(hTable))) return rc;
  // A statement handle is refused here too, since the lookup asks for a cursor. Nothing has been
  // erased at this point, so a refused call leaves the engine's tables as they were.
  if (!Find(e, hTable, TObject::kCursor)) return QxAds::Fail(AE_INVALID_HANDLE, "Invalid table handle " + Num(hTable));
  // Its record locks and its encryption password go with it.
  e.EncryptionOn.erase(hTable);
  // Erasing invalidates the iterator, so the loop takes the one erase returns and steps forward
  // itself when the entry stays. A plain increment in the loop header would use a dead iterator.
  for (auto it = e.Locks.begin(); it != e.Locks.end();)
    it = it->second == hTable ? e.Locks.erase(it) : std::next(it);
  e.Objects.erase(hTable);
  return 0;
}

UNSIGNED32 AdsGetNumFields(ADSHANDLE hTable, UNSIGNED16* pusCount) {
  return OnCursor("AdsGetNumFields", hTable, "", [&](TEngine&, TCursor& c) {
    if (pusCount) *pusCount = static_cast<UNSIGNED16>(c.Columns.size());
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsAtBOF(ADSHANDLE hTable, UNSIGNED16* pbBOF) {
  return OnCursor("AdsAtBOF", hTable, "", [&](TEngine&, TCursor& c) {
    // An empty cursor is at BOF whatever its flag says. Otherwise the flag decides, because
    // position 0 alone cannot tell the first record from a skip back past it.
    if (pbBOF) *pbBOF = c.Bof || c.Rows.empty() ? 1 : 0;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsAtEOF(ADSHANDLE hTable, UNSIGNED16* pbEOF) {
  return OnCursor("AdsAtEOF", hTable, "", [&](TEngine&, TCursor& c) {
    // Positions count from 0, and the one equal to the row count means EOF. The size is cast to
    // signed so that both sides compare as long long.
    if (pbEOF) *pbEOF = c.Pos >= static_cast<long long>(c.Rows.size()) ? 1 : 0;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGotoTop(ADSHANDLE hTable) {
  return OnCursor("AdsGotoTop", hTable, "", [&](TEngine&, TCursor& c) {
    // With no rows, position 0 equals the row count, so an empty cursor is at BOF and EOF at once.
    c.Pos = 0;
    c.Bof = c.Rows.empty();
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGotoBottom(ADSHANDLE hTable) {
  return OnCursor("AdsGotoBottom", hTable, "", [&](TEngine&, TCursor& c) {
    // The empty case is split off because the last index would be -1, and the other methods rely
    // on a position between 0 and the row count.
    c.Pos = c.Rows.empty() ? 0 : static_cast<long long>(c.Rows.size()) - 1;
    c.Bof = c.Rows.empty();
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsSkip(ADSHANDLE hTable, SIGNED32 lRecs) {
  return OnCursor("AdsSkip", hTable, Num(lRecs), [&](TEngine&, TCursor& c) {
    const long long n = static_cast<long long>(c.Rows.size());
    // With 3 rows and position 1, a skip of -5 gives -4 and ends on 0 with BOF set, while a skip
    // of 5 gives 6 and ends on 3, which is EOF. A skip of 0 keeps the position but clears BOF.
    c.Pos += lRecs;
    c.Bof = false;
    if (c.Pos < 0) {
      // Skipping back past the first record stays on it, at BOF.
      c.Pos = 0;
      c.Bof = true;
    }
    // Overshooting stops exactly one past the last row, so a following skip of -1 lands on the
    // last record however far the first one went.
    if (c.Pos > n) c.Pos = n;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetRecordNum(ADSHANDLE hTable, UNSIGNED16 usFilterOption, UNSIGNED32* pulRec) {
  return OnCursor("AdsGetRecordNum", hTable, Num(usFilterOption), [&](TEngine&, TCursor& c) {
    const bool outside = c.Pos >= static_cast<long long>(c.Rows.size());
    // Record numbers count from 1, the position from 0; 0 is reported at EOF, where there is no
    // record.
    if (pulRec) *pulRec = outside ? 0 : static_cast<UNSIGNED32>(c.Pos + 1);
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGotoRecord(ADSHANDLE hTable, UNSIGNED32 ulRec) {
  return OnCursor("AdsGotoRecord", hTable, Num(ulRec), [&](TEngine&, TCursor& c) {
    const long long n = static_cast<long long>(c.Rows.size());
    // With 3 records, number 2 gives position 1, while 0 and 4 both give position 3. BOF is
    // cleared even for number 0, since that counts as EOF.
    c.Bof = false;
    // A record number outside the records is at EOF.
    c.Pos = ulRec >= 1 && ulRec <= n ? static_cast<long long>(ulRec) - 1 : n;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetFieldName(ADSHANDLE hTable, UNSIGNED16 usFld, UNSIGNED8* pucName, UNSIGNED16* pusBufLen) {
  return OnCursor("AdsGetFieldName", hTable, Num(usFld), [&](TEngine& e, TCursor& c) {
    // Field numbers start at 1. The check has to come before the subtraction below, where 0 would
    // give an index outside the columns.
    if (usFld < 1 || usFld > c.Columns.size()) return QxAds::Fail(AE_INVALID_FIELD, "Invalid field #" + Num(usFld));
    return PutText(e, c.Columns[usFld - 1].Name, pucName, pusBufLen);
  });
}

// Column properties by field reference.
template <class F>
UNSIGNED32 OnColumn(const char* AEntry, ADSHANDLE hTable, ADSFIELD AField, F ABody) {
  // The body runs with the lock still held and gets a reference into the cursor, so it must not
  // keep that reference or call another entry that takes the lock: std::mutex is not recursive.
  // The record position is not looked at here, so column properties can be read at EOF as well.
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(hTable) + ", " + FieldText(AField))) return rc;
  TCursor* cur = nullptr;
  size_t index = 0;
  if (UNSIGNED32 rc = ColumnOf(e, hTable, AField, cur, index)) return rc;
  return ABody(cur->Columns[index]);
}

UNSIGNED32 AdsGetFieldType(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16* pusType) {
  return OnColumn("AdsGetFieldType", hTable, pucFldName, [&](const TColumn& c) {
    if (pusType) *pusType = c.Type;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetFieldLength(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED32* pulLength) {
  return OnColumn("AdsGetFieldLength", hTable, pucFldName, [&](const TColumn& c) {
    // This is the same width to which AdsGetString pads CHAR values.
    if (pulLength) *pulLength = c.Length;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetFieldDecimals(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16* pusDecimals) {
  return OnColumn("AdsGetFieldDecimals", hTable, pucFldName, [&](const TColumn& c) {
    if (pusDecimals) *pusDecimals = c.Decimals;
    return UNSIGNED32(0);
  });
}

// ---------------------------------------------------------------------------------------------
// Values of the current record

UNSIGNED32 AdsIsEmpty(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16* pbEmpty) {
  return OnValue("AdsIsEmpty", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    // Empty means null here: a text of zero length that is not null gives 0.
    if (pbEmpty) *pbEmpty = v.Null ? 1 : 0;
    return UNSIGNED32(0);
  });
}

// A double as the shortest text that reads back as the same value.
std::string RealText(double AValue) {
  char buf[40];
  // Fifteen digits keep 0.1 as "0.1" instead of exposing its binary tail. The sum 0.1 + 0.2 prints
  // as "0.3" that way, which reads back as another double, so it is printed again with 17 digits,
  // enough to restore an IEEE double.
  std::snprintf(buf, sizeof buf, "%.15g", AValue);
  if (std::strtod(buf, nullptr) != AValue) std::snprintf(buf, sizeof buf, "%.17g", AValue);
  return buf;
}

namespace QxAds {

// A text read into a buffer of *ALen units: 5005 with the length needed when it does not fit, and,
// while null termination is on, also when its terminator does not: then, as the engine does, the
// buffer holds the text cut by one unit and the terminator.
template <class C>
UNSIGNED32 PutValue(TEngine& AEngine, const std::basic_string<C>& AText, C* ABuf, UNSIGNED32* ALen) {
  // ALen carries the capacity in and the text's length out, both in units of C rather than bytes.
  // Without it the capacity is unknown, so the call fails before ABuf is touched.
  if (!ALen) return QxAds::Fail(AE_INSUFFICIENT_BUFFER, "no length given");
  // For "ABCDE" and a capacity of 3, the length becomes 5 and the buffer stays as it was.
  if (AText.size() > *ALen) {
    *ALen = static_cast<UNSIGNED32>(AText.size());
    return QxAds::Fail(AE_INSUFFICIENT_BUFFER, "The buffer is too small for the value");
  }
  // "ABC" with a capacity of 3 leaves "AB" and a terminator in the buffer. The length stays 3, as
  // it does not count the terminator, so a retry needs room for 4. Empty texts are kept out: they
  // succeed even with capacity 0, and their size minus one would wrap around.
  if (AEngine.NullTerminate && !AText.empty() && AText.size() == *ALen) {
    if (ABuf) {
      std::memcpy(ABuf, AText.data(), (AText.size() - 1) * sizeof(C));
      ABuf[AText.size() - 1] = 0;
    }
    return QxAds::Fail(AE_INSUFFICIENT_BUFFER, "The buffer is too small for the value and its terminator");
  }
  // A null buffer with enough capacity is not an error; the caller just gets the length.
  if (ABuf) {
    std::memcpy(ABuf, AText.data(), AText.size() * sizeof(C));
    // The size test matters for an empty text with capacity 0, where there is no room even for the
    // terminator.
    if (AEngine.NullTerminate && AText.size() < *ALen) ABuf[AText.size()] = 0;
  }
  *ALen = static_cast<UNSIGNED32>(AText.size());
  return 0;
}

}  // namespace QxAds

UNSIGNED32 AdsGetString(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED8* pucBuf, UNSIGNED32* pulLen, UNSIGNED16 usOption) {
  UNSIGNED16 type = 0;
  UNSIGNED32 width = 0;
  {
    // Type and width are fetched in a scope of their own, so this lock is released before OnValue
    // is called. A failed lookup is not reported from here: both stay 0, which turns the padding
    // off, and OnValue runs either way.
    TEngine& e = Engine();
    std::lock_guard<std::mutex> g(e.Lock);
    TCursor* cur = nullptr;
    size_t index = 0;
    if (Find(e, hTable, TObject::kCursor) && ColumnOf(e, hTable, pucFldName, cur, index) == 0) {
      type = cur->Columns[index].Type;
      width = cur->Columns[index].Length;
    }
  }
  return OnValue("AdsGetString", hTable, pucFldName, [&](TEngine& e, const TValue& v) {
    // A stored text goes out as it is (a read costs no copy); numbers and padded CHARs are made.
    if (!v.Null && v.IsText && !(type == CString && v.Text.size() < width))
      return PutValue(e, v.Text, reinterpret_cast<char*>(pucBuf), pulLen);
    // A number whose two forms agree prints as an integer: 5 gives "5", while 2.75, held with the
    // integer 2, goes through RealText. For large integers both sides of the comparison round
    // alike, so 9007199254740993 keeps all its digits.
    std::string text = v.Null ? "" : v.IsText ? v.Text : (v.Real == static_cast<double>(v.Int) ? Num(v.Int) : RealText(v.Real));
    // CHAR values are padded with blanks to the field's width.
    if (type == CString && !v.Null && text.size() < width) text.append(width - text.size(), ' ');
    return PutValue(e, text, reinterpret_cast<char*>(pucBuf), pulLen);
  });
}

UNSIGNED32 AdsGetLong(ADSHANDLE hTable, ADSFIELD pucFldName, SIGNED32* plValue) {
  return OnValue("AdsGetLong", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    // A text is read up to its first character that cannot belong to the number: "12abc" gives 12
    // and "abc" gives 0. A number gives its integer form.
    if (plValue) *plValue = v.Null ? 0 : static_cast<SIGNED32>(v.IsText ? std::atoll(v.Text.c_str()) : v.Int);
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetLongLong(ADSHANDLE hTable, ADSFIELD pucFldName, SIGNED64* pqValue) {
  return OnValue("AdsGetLongLong", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (pqValue) *pqValue = v.Null ? 0 : v.IsText ? std::atoll(v.Text.c_str()) : v.Int;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetShort(ADSHANDLE hTable, ADSFIELD pucFldName, SIGNED16* psValue) {
  return OnValue("AdsGetShort", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (psValue) *psValue = v.Null ? 0 : static_cast<SIGNED16>(v.IsText ? std::atoll(v.Text.c_str()) : v.Int);
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetDouble(ADSHANDLE hTable, ADSFIELD pucFldName, double* pdValue) {
  return OnValue("AdsGetDouble", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    // Reads the real form of a number, the one that keeps the fraction; a null gives 0, which
    // AdsIsEmpty can tell from a stored 0.
    if (pdValue) *pdValue = v.Null ? 0 : v.IsText ? std::atof(v.Text.c_str()) : v.Real;
    return UNSIGNED32(0);
  });
}

UNSIGNED32 AdsGetLogical(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16* pbValue) {
  return OnValue("AdsGetLogical", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    // The texts are compared exactly, so "TRUE" and "t" read as false. A null is false as well.
    if (pbValue) *pbValue = !v.Null && (v.IsText ? (v.Text == "T" || v.Text == "true" || v.Text == "1") : v.Int != 0);
    return UNSIGNED32(0);
  });
}

// ---------------------------------------------------------------------------------------------
// Dates and times: Julian day numbers and milliseconds of the day, stored in SQLite as ISO texts

namespace QxAds {

// The Julian day number of a civil date, and back (Fliegel and Van Flandern).
long long JulianOf(int AYear, int AMonth, int ADay) {
  // The year is counted from March, so the leap day falls at its end; January and February become
  // months 10 and 11 of the year before. For 2000-01-01 this gives a = 1, y = 6799 and m = 10.
  const long long a = (14 - AMonth) / 12, y = AYear + 4800 - a, m = AMonth + 12 * a - 3;
  // The term (153 * m + 2) / 5 is the number of days before month m, counted from March. For
  // 2000-01-01 the sum is 1 + 306 + 2481635 + 1699 - 67 + 16 - 32045 = 2451545. Month and day are
  // not checked for range.
  return ADay + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

// Undoes JulianOf in steps: b is the century, d the year in it, e the day of the year from March
// and m the month from March. Each step depends on integer division, with the multiplication done
// first. Day 2451545 gives b = 67, d = 99, e = 306 and m = 10, hence "2000-01-01".
std::string DateText(long long AJulian) {
  // Sized for any day a 32-bit Julian number can name.
  const long long a = AJulian + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4, d = (4 * c + 3) / 1461,
                  e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
  char buf[72];
  // m / 10 is 1 for January and February only, which moves them back into the next calendar year.
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", 100 * b + d - 4800 + m / 10, m + 3 - 12 * (m / 10),
                e - (153 * m + 2) / 5 + 1);
  return buf;
}

std::string TimeText(long long AMs) {
  char buf[32];
  // 3661005 gives "01:01:01.005". The hours are not reduced to a day, so 86400000 gives
  // "24:00:00.000".
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", AMs / 3600000, AMs / 60000 % 60, AMs / 1000 % 60, AMs % 1000);
  return buf;
}

// The Julian day of a value "YYYY-MM-DD[ ...]"; 0 for a null, empty or other value.
long long JulianOfValue(const TValue& AValue) {
  int y = 0, m = 0, d = 0;
  // The scan stops after the day, so the time part of a timestamp is ignored.
  if (AValue.Null || !AValue.IsText || std::sscanf(AValue.Text.c_str(), "%d-%d-%d", &y, &m, &d) != 3) return 0;
  return JulianOf(y, m, d);
}

// The milliseconds of a value "HH:MM:SS[.mmm]" or "YYYY-MM-DD HH:MM:SS[.mmm]"; 0 when it has none.
long long MsOfValue(const TValue& AValue) {
  if (AValue.Null || !AValue.IsText) return 0;
  // The blank parts the date from the time, as AdsSetTimeStampRaw writes it. A date alone has no
  // blank and is scanned whole, but it fails at the first colon and ends as 0.
  const size_t blank = AValue.Text.find(' ');
  const std::string time = blank == std::string::npos ? AValue.Text : AValue.Text.substr(blank + 1);
  int h = 0, mi = 0, sec = 0, ms = 0;
  // Three matches suffice, so the fraction may be missing and ms stays 0. At most three fraction
  // digits are taken: ".123456" counts as 123.
  if (std::sscanf(time.c_str(), "%d:%d:%d.%3d", &h, &mi, &sec, &ms) < 3) return 0;
  // The 60LL makes the whole calculation 64-bit. For "01:01:01.005" it gives 3661 * 1000 + 5 =
  // 3661005.
  return ((h * 60LL + mi) * 60 + sec) * 1000 + ms;
}

// UTF-16 texts of the W entries (not in the legacy build).
std::string Utf8Of(const WCHAR16* AText, size_t ALen) {
  // The copy supplies a terminator that the caller's counted text need not have, because FromUtf16
  // gets a pointer without a length.
  std::u16string s(AText, ALen);
  return FromUtf16(s.c_str());
}

std::u16string Utf16Of(const std::string& AText) {
  std::u16string out;
  for (size_t i = 0; i < AText.size();) {
    const auto c = static_cast<unsigned char>(AText[i]);
    // The lead byte tells the length of the sequence and holds the top bits. The tests run from
    // the highest range down, since a four-byte lead would also pass the lower ones.
    char32_t cp = c;
    int n = 1;
    if (c >= 0xF0) cp = c & 0x07, n = 4;
    else if (c >= 0xE0) cp = c & 0x0F, n = 3;
    else if (c >= 0xC0) cp = c & 0x1F, n = 2;
    // Each following byte adds six bits: E2 82 AC becomes 2, then 0x82, then 0x20AC. The bound on
    // the text's size keeps a sequence cut off at the end from reading past it.
    for (int k = 1; k < n && i + k < AText.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(AText[i + k]) & 0x3F);
    i += n;
    // Code points above 0xFFFF need two units. For 0x1F600 the remainder is 0xF600, which splits
    // into 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Binary values are texts too, marked by IsBlob. Int and Real are not filled from the text, which
// is why the readers test IsText before using them.
TValue TextValue(std::string AText, bool ABlob) {
  TValue v;
  v.Null = false;
  v.IsText = true;
  v.IsBlob = ABlob;
  v.Text = std::move(AText);
  return v;
}

// Both forms are stored, so that integer reads stay exact and double reads keep the fraction. The
// caller has to pass two that belong together.
TValue NumberValue(long long AInt, double AReal) {
  TValue v;
  v.Null = false;
  v.Int = AInt;
  v.Real = AReal;
  return v;
}

// The value a write goes to: the statement's parameter by name (":" optional) or position, or the
// field of a table's current record. Under the lock; ACode tells why there is none.
TValue* ValueSlot(TEngine& AEngine, ADSHANDLE AHandle, ADSFIELD AField, UNSIGNED32& ACode) {
  // The pointer returned leads into the engine's own data, so it must be used before the lock is
  // released. Null comes with a non-zero code, a slot with 0.
  ACode = 0;
  TObject* obj = Find(AEngine, AHandle, TObject::kStatement);
  if (!obj) {
    TCursor* cur = nullptr;
    size_t index = 0;
    if ((ACode = ColumnOf(AEngine, AHandle, AField, cur, index))) return nullptr;
    // Only a table's rows can be written; the result rows of a query are refused before the
    // position is looked at.
    if (!cur->IsTable) {
      ACode = QxAds::Fail(AE_READ_ONLY, "The cursor is read-only");
      return nullptr;
    }
    // At EOF the position equals the row count, so indexing the rows below without this test would
    // go out of range.
    if (cur->Pos >= static_cast<long long>(cur->Rows.size())) {
      ACode = QxAds::Fail(AE_NO_CURRENT_RECORD, "No current record");
      return nullptr;
    }
    // The slot is the stored value itself, so a write shows at once in later reads of this cursor.
    return &cur->Rows[cur->Pos][index];
  }
  // A field reference is either a small number or a pointer to a name. The number has to be tested
  // first, as reading it as a name would follow an invalid address.
  const auto ref = reinterpret_cast<uintptr_t>(AField);
  if (ref <= C_ADSMaxFieldNo) return &obj->Stmt.Positional[static_cast<int>(ref)];
  std::string name = Str(AField);
  // Dropping the colon and raising the case makes ":id" and "ID" reach the same entry. The name is
  // not compared with the statement's text here.
  if (!name.empty() && name[0] == ':') name.erase(0, 1);
  return &obj->Stmt.Named[Upper(name)];
}

// A parameter or field write.
UNSIGNED32 SetParam(const char* AEntry, ADSHANDLE AHandle, ADSFIELD AField, const TValue& AValue, const std::string& AShown) {
  // The shared path of the simple setters: AValue is what gets stored, AShown merely its text for
  // Enter. If Enter returns an error, nothing is written.
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Args({Num(AHandle), FieldText(AField), AShown}))) return rc;
  UNSIGNED32 rc = 0;
  TValue* slot = ValueSlot(e, AHandle, AField, rc);
  if (slot) *slot = AValue;
  return rc;
}

}  // namespace QxAds

UNSIGNED32 AdsSetString(ADSHANDLE hObj, ADSFIELD pucFldName, UNSIGNED8* pucBuf, UNSIGNED32 ulLen) {
  // The length rules, not a terminator, so zero bytes inside the buffer are kept.
  const std::string text(reinterpret_cast<const char*>(pucBuf), ulLen);
  return SetParam("AdsSetString", hObj, pucFldName, TextValue(text), text);
}
UNSIGNED32 AdsSetField(ADSHANDLE hObj, ADSFIELD pucFldName, UNSIGNED8* pucBuf, UNSIGNED32 ulLen) {
  // Stored as text even when the field is numeric; the numeric readers convert it when they read.
  const std::string text(reinterpret_cast<const char*>(pucBuf), ulLen);
  return SetParam("AdsSetField", hObj, pucFldName, TextValue(text), text);
}
#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsSetStringW(ADSHANDLE hObj, ADSFIELD pucFldName, WCHAR16* pwcBuf, UNSIGNED32 ulLen) {
  // The length counts UTF-16 units. The value is kept as UTF-8, so AdsGetString and AdsGetStringW
  // can both read it.
  const std::string text = Utf8Of(pwcBuf, ulLen);
  return SetParam("AdsSetStringW", hObj, pucFldName, TextValue(text), text);
}
UNSIGNED32 AdsSetNull(ADSHANDLE hObj, ADSFIELD pucFldName) {
  return SetParam("AdsSetNull", hObj, pucFldName, TValue(), "NULL");
}
#endif
UNSIGNED32 AdsSetEmpty(ADSHANDLE hObj, ADSFIELD pucFldName) {
  // Writes the same null as AdsSetNull, but exists in the legacy build as well.
  return SetParam("AdsSetEmpty", hObj, pucFldName, TValue(), "NULL");
}
UNSIGNED32 AdsSetLong(ADSHANDLE hObj, ADSFIELD pucFldName, SIGNED32 lValue) {
  return SetParam("AdsSetLong", hObj, pucFldName, NumberValue(lValue, lValue), Num(lValue));
}
UNSIGNED32 AdsSetShort(ADSHANDLE hObj, ADSFIELD pucFldName, SIGNED16 sValue) {
  return SetParam("AdsSetShort", hObj, pucFldName, NumberValue(sValue, sValue), Num(sValue));
}
UNSIGNED32 AdsSetLongLong(ADSHANDLE hObj, ADSFIELD pucFldName, SIGNED64 qValue) {
  // Above 2^53 the double may be rounded, while the integer form keeps every digit for
  // AdsGetLongLong and AdsGetString.
  return SetParam("AdsSetLongLong", hObj, pucFldName, NumberValue(qValue, static_cast<double>(qValue)), Num(qValue));
}
UNSIGNED32 AdsSetDouble(ADSHANDLE hObj, ADSFIELD pucFldName, double dValue) {
  // 2.75 is stored as the integer 2 and the real 2.75. The six decimals of std::to_string go to
  // Enter and do not limit the stored value.
  return SetParam("AdsSetDouble", hObj, pucFldName, NumberValue(static_cast<long long>(dValue), dValue), std::to_string(dValue));
}
UNSIGNED32 AdsSetLogical(ADSHANDLE hObj, ADSFIELD pucFldName, UNSIGNED16 bValue) {
  // Any non-zero input is stored as 1, while Enter gets the number as it was passed.
  return SetParam("AdsSetLogical", hObj, pucFldName, NumberValue(bValue ? 1 : 0, bValue ? 1 : 0), Num(bValue));
}
UNSIGNED32 AdsSetJulian(ADSHANDLE hObj, ADSFIELD pucFldName, SIGNED32 lDate) {
  // Day 2451545 is stored as "2000-01-01", from which AdsGetJulian works the number out again.
  return SetParam("AdsSetJulian", hObj, pucFldName, TextValue(DateText(lDate)), Num(lDate));
}
UNSIGNED32 AdsSetMilliseconds(ADSHANDLE hObj, ADSFIELD pucFldName, SIGNED32 lTime) {
  return SetParam("AdsSetMilliseconds", hObj, pucFldName, TextValue(TimeText(lTime)), Num(lTime));
}
UNSIGNED32 AdsSetTimeStampRaw(ADSHANDLE hObj, ADSFIELD pucFldName, void* pucBuf, UNSIGNED32 ulLen) {
  // Two 32-bit values: the Julian day, then the milliseconds of the day.
  SIGNED32 parts[2] = {};
  // Copying bytes puts no alignment demand on the caller's buffer. Bytes beyond the two values are
  // ignored.
  if (pucBuf && ulLen >= sizeof parts) std::memcpy(parts, pucBuf, sizeof parts);
  // The single blank is what MsOfValue looks for to find the time, and JulianOfValue reads the
  // date from the front.
  return SetParam("AdsSetTimeStampRaw", hObj, pucFldName, TextValue(DateText(parts[0]) + " " + TimeText(parts[1])),
                  Num(parts[0]) + " " + Num(parts[1]));
}
// A binary value written whole or in pieces: ulTotalLength is the value's length from now on (what
// lies beyond it goes), the piece lands at ulOffset and must lie within it (else 5075).
UNSIGNED32 AdsSetBinary(ADSHANDLE hObj, ADSFIELD pucFldName, UNSIGNED16 usBinaryType, UNSIGNED32 ulTotalLength,
                        UNSIGNED32 ulOffset, UNSIGNED8* pucBuf, UNSIGNED32 ulLen) {
  // Does not go through SetParam, because a piece is merged into the old value: reading and
  // writing it must share one hold of the lock.
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsSetBinary", Args({Num(hObj), FieldText(pucFldName), Num(usBinaryType),
                                                     Num(ulTotalLength), Num(ulOffset), Num(ulLen)})))
    return rc;
  // The sum is made in 64 bits, as in 32 bits an offset of 0xFFFFFFFF plus 2 would wrap to 1 and
  // pass. The test also keeps the copy below inside the value, and it comes before ValueSlot so
  // that a refused piece changes nothing.
  if (static_cast<unsigned long long>(ulOffset) + ulLen > ulTotalLength)
    return QxAds::Fail(5075, "The piece ends beyond the value's total length");
  UNSIGNED32 rc = 0;
  TValue* slot = ValueSlot(e, hObj, pucFldName, rc);
  if (!slot) return rc;
  // A piece at offset 0 starts a new value, so it has to come first. With a total of 6, "abc" at 0
  // gives "abc" and three zero bytes; "def" at 3 then gives "abcdef".
  std::string bytes = ulOffset > 0 && !slot->Null && slot->IsText ? slot->Text : std::string();
  bytes.resize(ulTotalLength, '\0');
  // With a length of 0 the buffer is not read, so a call can set just the total length.
  if (ulLen) std::memcpy(bytes.data() + ulOffset, pucBuf, ulLen);
  *slot = TextValue(std::move(bytes), true);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// More value reads

UNSIGNED32 AdsGetJulian(ADSHANDLE hTable, ADSFIELD pucFldName, SIGNED32* plDate) {
  return OnValue("AdsGetJulian", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (plDate) *plDate = static_cast<SIGNED32>(JulianOfValue(v));
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetMilliseconds(ADSHANDLE hTable, ADSFIELD pucFldName, SIGNED32* plTime) {
  return OnValue("AdsGetMilliseconds", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (plTime) *plTime = static_cast<SIGNED32>(MsOfValue(v));
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetField(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED8* pucBuf, UNSIGNED32* pulLen, UNSIGNED16 usOption) {
  return OnValue("AdsGetField", hTable, pucFldName, [&](TEngine& e, const TValue& v) {
    // Unlike AdsGetString, this does not pad CHAR values, and a number is shown by its integer
    // form.
    const std::string text = v.Null ? "" : v.IsText ? v.Text : Num(v.Int);
    return PutValue(e, text, reinterpret_cast<char*>(pucBuf), pulLen);
  });
}
UNSIGNED32 AdsGetMemoLength(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED32* pulLength) {
  return OnValue("AdsGetMemoLength", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    // The length is in bytes of the stored text, without padding or terminator. A number gives 0.
    if (pulLength) *pulLength = v.IsText ? static_cast<UNSIGNED32>(v.Text.size()) : 0;
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetBinaryLength(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED32* pulLength) {
  return OnValue("AdsGetBinaryLength", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (pulLength) *pulLength = v.IsText ? static_cast<UNSIGNED32>(v.Text.size()) : 0;
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetBinary(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED32 ulOffset, UNSIGNED8* pucBuf, UNSIGNED32* pulLen) {
  return OnValue("AdsGetBinary", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    const size_t size = v.IsText ? v.Text.size() : 0;
    // From 10 bytes, offset 8 with room for 4 gives 2 bytes and sets the length to 2. An offset at
    // or past the end gives length 0 and still succeeds; testing it first keeps the subtraction
    // from wrapping.
    const size_t n = ulOffset >= size || !pulLen ? 0 : std::min<size_t>(*pulLen, size - ulOffset);
    if (n) std::memcpy(pucBuf, v.Text.data() + ulOffset, n);
    if (pulLen) *pulLen = static_cast<UNSIGNED32>(n);
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetMemoDataType(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16* pusType) {
  return OnColumn("AdsGetMemoDataType", hTable, pucFldName, [&](const TColumn& c) {
    // Decided by the column's type alone, so it needs no value and pusType is left untouched on
    // failure.
    if (c.Type != CMemo && c.Type != CBinary) return QxAds::Fail(AE_INVALID_MEMO_TYPE, "The field is not a memo field");
    if (pusType) *pusType = c.Type;
    return UNSIGNED32(0);
  });
}
#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsIsNull(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16* pbNull) {
  return OnValue("AdsIsNull", hTable, pucFldName, [&](TEngine&, const TValue& v) {
    if (pbNull) *pbNull = v.Null ? 1 : 0;
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetFieldLength100(ADSHANDLE hTable, ADSFIELD pucFldName, UNSIGNED16 usOption, UNSIGNED32* pulLength) {
  return OnColumn("AdsGetFieldLength100", hTable, pucFldName, [&](const TColumn& c) {
    // Gives the same length as AdsGetFieldLength, whatever the option.
    if (pulLength) *pulLength = c.Length;
    return UNSIGNED32(0);
  });
}
UNSIGNED32 AdsGetStringW(ADSHANDLE hTable, ADSFIELD pucFldName, WCHAR16* pwcBuf, UNSIGNED32* pulLen, UNSIGNED16 usOption) {
  return OnValue("AdsGetStringW", hTable, pucFldName, [&](TEngine& e, const TValue& v) {
    // Capacity and length count UTF-16 units, so a two-byte UTF-8 letter counts as 1. CHAR values
    // are not padded here.
    return PutValue(e, Utf16Of(v.Null ? "" : v.IsText ? v.Text : Num(v.Int)), pwcBuf, pulLen);
  });
}
#endif

// ---------------------------------------------------------------------------------------------
// Server discovery: the servers the test added, as a result cursor

#ifndef QX_ADS_LEGACY
UNSIGNED32 AdsFindServers(UNSIGNED32 ulOptions, ADSHANDLE* phTable) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, "AdsFindServers", Num(ulOptions))) return rc;
  auto obj = std::make_unique<TObject>();
  obj->Kind = TObject::kCursor;
  // The reference stays good while obj owns the object, so the cursor is filled before obj is
  // moved to AddObject.
  TCursor& c = obj->Cursor;
  // The order here must match the order of the values in each row below, since a column's index is
  // also its index in the row.
  c.Columns = {{"Server Name", CString, 64, 0}, {"IP Addr", CString, 64, 0}, {"Port", CInteger, 4, 0}};
  // With no servers the caller still gets a valid cursor, just without rows, which is at BOF and
  // EOF at once after AdsGotoTop.
  for (const auto& server : e.Servers) {
    std::vector<TValue> row{TextValue(server.Name), TextValue(server.Address), NumberValue(server.Port, server.Port)};
    c.Rows.push_back(std::move(row));
  }
  *phTable = AddObject(e, std::move(obj));
  // The caller now holds the handle and releases the cursor with AdsCloseTable.
  return 0;
}
#endif

