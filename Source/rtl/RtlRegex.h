// Regular expressions (PCRE2, UTF-16, Unicode properties) with bounded matching: patterns may come
// from stored files and user filters, so a match that backtracks or recurses without end stops
// with ERegExprError instead of hanging.
#pragma once

#include "RtlExcept.h"
#include "RtlTypes.h"

namespace Quonix {

// A pattern that does not compile (Offset: where in the pattern, in code units) or a match that
// hit the engine's limits (Offset -1).
class ERegExprError : public Exception {
  QX_EXCEPTION_CLASS_BODY(ERegExprError, Exception)
 public:
  ERegExprError(const String& AMessage, int AOffset) : Exception(AMessage), FOffset(AOffset) {}
  int GetOffset() const { return FOffset; }

 private:
  int FOffset = -1;
};

// True when the pattern matches anywhere in the text. Compiled patterns are cached per thread.
bool ExecRegExpr(StringView APattern, StringView AText);

// The limits every match runs under: backtracking steps and nesting depth.
constexpr uint32_t CRegExprMatchLimit = 1000000;
constexpr uint32_t CRegExprDepthLimit = 10000;

}  // namespace Quonix
