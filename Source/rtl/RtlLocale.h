// Format settings: separators, currency and date/time patterns, day and month names.
// The process default is read once at start-up from the C library locale of the environment
// (without calling setlocale) and ICU (day and month names). Every thread works on its own copy,
// FormatSettings(), which starts as the process default and may be replaced per thread.
#pragma once

#include <array>

#include "RtlTypes.h"

namespace Quonix {

struct TFormatSettings {
  WideChar DecimalSeparator = u'.';
  WideChar ThousandSeparator = u',';
  String CurrencyString = u"\u00A4";
  uint8_t CurrencyFormat = 0;   // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;    // 0..15, the class library's negative currency layouts
  uint8_t CurrencyDecimals = 2;
  WideChar DateSeparator = u'/';
  WideChar TimeSeparator = u':';
  WideChar ListSeparator = u',';
  String ShortDateFormat = u"mm/dd/yyyy";
  String LongDateFormat = u"dddd, dd mmmm yyyy";
  String ShortTimeFormat = u"hh:nn";
  String LongTimeFormat = u"hh:nn:ss";
  String TimeAMString = u"AM";
  String TimePMString = u"PM";
  std::array<String, 12> ShortMonthNames;
  std::array<String, 12> LongMonthNames;
  std::array<String, 7> ShortDayNames;  // Sunday first
  std::array<String, 7> LongDayNames;   // Sunday first
  int TwoDigitYearCenturyWindow = 50;

  // Fixed, locale-independent settings: '.' and ',', English names, month/day/year dates.
  static const TFormatSettings& Invariant();
  // Settings for the named locale ("de_DE", "en_US.UTF-8", "C"); the C library's data when that
  // locale is installed, otherwise the invariant separators and patterns with ICU's names.
  static TFormatSettings Create(const std::string& localeName);
};

// The calling thread's settings (a copy of the process default until replaced).
TFormatSettings& FormatSettings();
void SetThreadFormatSettings(const TFormatSettings& settings);
// The process default, as read at start-up.
const TFormatSettings& DefaultFormatSettings();

// Start-up: reads the process default from the environment's locale (LC_ALL, LC_TIME, LANG).
void LocaleInitialize();
void LocaleFinalize();

}  // namespace Quonix
