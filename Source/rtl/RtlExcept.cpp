/*
 * Raises, copies and reports the exceptions of the platform layer. An exception in flight becomes
 * an owned object by rethrowing it and cloning what is caught. Reports go to one process-wide
 * handler guarded by a mutex; with none set, the text goes to standard error, except for a silent
 * abort.
 */
#include "RtlExcept.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <utility>

#include "RtlString.h"

namespace Quonix {

const char* Exception::what() const noexcept {
  try {
    if (FWhat.empty()) FWhat = Utf8Encode(FMessage);
    return FWhat.c_str();
  } catch (...) {
    return "Quonix exception";
  }
}

void Abort() { throw EAbort(u"Operation aborted"); }

void RaiseOSError(int errorCode, const String& context) {
  char buf[256];
  const char* text = strerror_r(errorCode, buf, sizeof buf);
  String msg = u"System Error.  Code: " + IntToStr(errorCode) + u".\r\n" + Utf8ToString(text);
  // Code 2 with context "a" gives "a: System Error.  Code: 2." and the system's text on the next
  // line.
  if (!context.empty()) msg = context + u": " + msg;
  throw EOSError(msg, errorCode);
}

void RaiseLastOSError() { RaiseOSError(errno); }

std::unique_ptr<Exception> AcquireExceptionObject() {
  try {
    // Rethrowing needs an exception in flight; without one, std::terminate runs.
    throw;
  } catch (const Exception& e) {
    return e.Clone();
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<Exception> CaptureCurrentException() {
  try {
    throw;
  } catch (const Exception& e) {
    // Clone keeps the dynamic type. The std::exception branch would match too and keep only the
    // text, so it comes second.
    return e.Clone();
  } catch (const std::exception& e) {
    return std::make_unique<Exception>(Utf8ToString(e.what()));
  } catch (...) {
    return std::make_unique<Exception>(u"Unknown exception");
  }
}

void QXAssertionFailed(const char* expr, const char* file, int line) {
  throw EAssertionFailed(u"Assertion failure (" + Utf8ToString(expr) + u") (" + Utf8ToString(file) +
                         u", line " + IntToStr(line) + u")");
}

namespace {
std::mutex GHandlerLock;
TApplicationExceptionHandler& Handler() {
  static TApplicationExceptionHandler h;
  return h;
}
}  // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
  std::lock_guard g(GHandlerLock);
  return std::exchange(Handler(), std::move(handler));
}

void HandleApplicationException(const Exception& e) {
  TApplicationExceptionHandler h;
  {
    std::lock_guard g(GHandlerLock);
    // The copy is called after the lock is released, so a handler may install another without
    // deadlocking.
    h = Handler();
  }
  if (h) {
    h(e);
    return;
  }
  ShowApplicationException(e);
}

const void* GetApplicationExceptionHandlerOwner() {
  std::lock_guard g(GHandlerLock);
  // Null unless the stored callable is exactly a TOwnedExceptionHandler.
  const auto* owned = Handler().target<TOwnedExceptionHandler>();
  return owned ? owned->FOwner : nullptr;
}

void ShowApplicationException(const Exception& e) {
  if (dynamic_cast<const EAbort*>(&e)) return;
  std::cerr << e.what() << std::endl;
}

}  // namespace Quonix
