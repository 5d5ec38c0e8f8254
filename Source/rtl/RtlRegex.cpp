// Answers whether a pattern matches somewhere in a UTF-16 text. ExecRegExpr takes the compiled
// pattern from a cache that belongs to the calling thread, runs one match under that cache's match
// context and turns the engine's code into true, false or ERegExprError. No lock is needed, as
// threads share no cache. The width must be defined before pcre2.h is included, because it selects
// the 16-bit functions behind the plain names.
#define PCRE2_CODE_UNIT_WIDTH 16
#include "RtlRegex.h"

#include <pcre2.h>

#include "RtlString.h"

#include <list>
#include <memory>

namespace Quonix {

namespace {

String ErrorText(int ACode) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(ACode, buffer, 256);
  return n > 0 ? String(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(n)) : String(u"regular expression error");
}

struct TCodeFree {
  void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct TMatchFree {
  void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct TContextFree {
  void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};

struct TCompiled {
  String Pattern;
  std::unique_ptr<pcre2_code, TCodeFree> Code;
};

// The last few patterns of this thread, most recent first.
class TCache {
 public:
  static constexpr size_t CSize = 16;

  // A hit moves to the front, so with CSize 16 the seventeenth distinct pattern pushes out the one
  // unused longest. The cache keeps ownership: the pointer holds only until a later Get evicts its
  // entry.
  pcre2_code* Get(StringView APattern) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
      if (it->Pattern == APattern) {
        FItems.splice(FItems.begin(), FItems, it);
        return FItems.front().Code.get();
      }
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(APattern.data()), APattern.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (!code)
      throw ERegExprError(ErrorText(error) + u" at offset " + IntToStr(static_cast<int64_t>(offset)),
                          static_cast<int>(offset));
    FItems.push_front(TCompiled{String(APattern), std::unique_ptr<pcre2_code, TCodeFree>(code)});
    if (FItems.size() > CSize) FItems.pop_back();
    return code;
  }

  // Built on first use and kept, so the thread's matches all run under the same two limits.
  pcre2_match_context* Context() {
    if (!FContext) {
      FContext.reset(pcre2_match_context_create(nullptr));
      pcre2_set_match_limit(FContext.get(), CRegExprMatchLimit);
      pcre2_set_depth_limit(FContext.get(), CRegExprDepthLimit);
    }
    return FContext.get();
  }

 private:
  std::list<TCompiled> FItems;
  std::unique_ptr<pcre2_match_context, TContextFree> FContext;
};

}  // namespace

bool ExecRegExpr(StringView APattern, StringView AText) {
  thread_local TCache cache;
  pcre2_code* code = cache.Get(APattern);
  std::unique_ptr<pcre2_match_data, TMatchFree> data(pcre2_match_data_create_from_pattern(code, nullptr));
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(AText.data()), AText.size(), 0, 0, data.get(),
                             cache.Context());
  // Running into a limit gives a negative code other than "no match", so it is raised and not
  // mistaken for false.
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  throw ERegExprError(ErrorText(rc), -1);
}

}  // namespace Quonix
