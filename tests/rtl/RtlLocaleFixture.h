// Thread format settings for one test: what every test of locale-dependent text needs.
#pragma once

#include "RtlLocale.h"

namespace Quonix::Testing {

// Replaces the thread's format settings for the scope's life and puts the previous ones back, so
// a test neither sees nor leaves behind another test's locale.
class TFormatSettingsScope {
 public:
  explicit TFormatSettingsScope(const TFormatSettings& ASettings) : FSaved(FormatSettings()) {
    SetThreadFormatSettings(ASettings);
  }
  ~TFormatSettingsScope() { SetThreadFormatSettings(FSaved); }
  TFormatSettingsScope(const TFormatSettingsScope&) = delete;
  TFormatSettingsScope& operator=(const TFormatSettingsScope&) = delete;

 private:
  TFormatSettings FSaved;
};

}  // namespace Quonix::Testing
