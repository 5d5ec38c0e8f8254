#include "uQXStanUtil.h"

#include <iostream>
#include <unistd.h>

namespace Quonix {

int QXCompareText(StringView a, StringView b) { return CompareText(a, b); }

#ifndef QX_DESIGN_HOST_EXE
#define QX_DESIGN_HOST_EXE "qxdesignhost"
#endif

bool QXIsDesignTime() {
  static const bool designTime = [] {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return false;
    buf[n] = 0;
    std::string path(buf);
    std::string name = path.substr(path.rfind('/') + 1);
    return SameText(Utf8ToString(name), Utf8ToString(QX_DESIGN_HOST_EXE));
  }();
  return designTime;
}

int QXSystemMessage(const String& caption, const String& text, bool warning) {
  std::cerr << Utf8Encode(caption) << ": " << Utf8Encode(text) << std::endl;
  return 1;  // OK
}

}  // namespace Quonix
