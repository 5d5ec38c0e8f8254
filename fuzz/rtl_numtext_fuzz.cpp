// Number, date, BCD and currency text from outside (stored values, parameter text, storage
// attributes) through the parsers. A text either fails with the conversion's own error or gives
// a value whose text reads back to the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlLocale.h"
#include "RtlNumber.h"
#include "RtlString.h"
#include "uQXStanError.h"
#include "uQXStanUtil.h"

using namespace Quonix;

namespace {

// Runs a parser whose failure must be one of the library's conversion errors.
template <class F>
void Parsing(F&& AParse) {
  try {
    AParse();
  } catch (const EConvertError&) {
  } catch (const EMathError&) {
  } catch (const EBcdException&) {
  } catch (const EQXException& e) {
    if (e.GetQXCode() != 43) __builtin_trap();
  }
}

void RoundTrips(const String& text, const TFormatSettings& fs) {
  double d;
  if (TryStrToFloat(text, d, fs) && std::isfinite(d)) {
    double back;
    // 17 significant digits tell every double apart.
    if (!TryStrToFloat(FloatToStrF(d, TFloatFormat::ffGeneral, 17, 0, fs), back, fs) || back != d) __builtin_trap();
  }
  Currency c;
  if (TryStrToCurr(text, c, fs) && StrToCurr(CurrToStr(c, fs), fs) != c) __builtin_trap();
  TBcd bcd;
  if (TryStrToBcd(text, bcd, fs.DecimalSeparator)) {
    TBcd back;
    if (!TryStrToBcd(BcdToStr(bcd, fs.DecimalSeparator), back, fs.DecimalSeparator) || BcdCompare(back, bcd) != 0)
      __builtin_trap();
  }
  TDateTime dt;
  if (TryStrToDate(text, dt, fs)) {
    TDateTime back;
    if (!TryStrToDate(DateToStr(dt, fs), back, fs) || back.Value != dt.Value) __builtin_trap();
  }
  TryStrToTime(text, dt, fs);
  TryStrToDateTime(text, dt, fs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  const std::string ansi(reinterpret_cast<const char*>(data), size);
  const String text = Utf8ToString(ansi);
  TFormatSettings fs = FormatSettings();
  RoundTrips(text, fs);
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  fs.DateSeparator = u'.';
  fs.ShortDateFormat = u"dd.mm.yyyy";
  fs.TimeSeparator = u':';
  RoundTrips(text, fs);

  // The foundation's buffer forms, on the same text.
  Parsing([&] { QXStr2Float(text, u'.'); });
  Parsing([&] { QXStr2Curr(text, u'.'); });
  TBcd bcd;
  Parsing([&] { QXStr2BCD(ansi.c_str(), static_cast<int>(ansi.size()), bcd, '.'); });
  for (int bytes : {1, 2, 4, 8}) {
    int64_t target = 0;
    Parsing([&] { QXStr2Int(ansi.c_str(), static_cast<int>(ansi.size()), &target, bytes, false, bytes % 3); });
    Parsing([&] { QXStr2Int(ansi.c_str(), static_cast<int>(ansi.size()), &target, bytes, true); });
  }
  return 0;
}
