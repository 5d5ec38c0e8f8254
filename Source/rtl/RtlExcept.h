// The exception hierarchy of the platform layer. Every exception is a TObject (class names and
// class references work on it) and a std::exception. Handlers that may inspect, replace or clear
// an exception receive it as std::unique_ptr<Exception>&, so every class can Clone() itself and
// Raise() throws its own most-derived type.
#pragma once

#include <exception>
#include <memory>

#include "RtlObject.h"

namespace Quonix {

class Exception : public TObject, public std::exception {
  QX_CLASS(Exception, TObject)
 public:
  Exception() = default;
  explicit Exception(const String& msg) : FMessage(msg) {}
  Exception(const Exception& e) : TObject(e), std::exception(e), FMessage(e.FMessage) {}
  Exception& operator=(const Exception& e) {
    FMessage = e.FMessage;
    FWhat.clear();
    return *this;
  }
  ~Exception() override = default;

  const String& GetMessage() const { return FMessage; }
  void SetMessage(const String& msg) {
    FMessage = msg;
    FWhat.clear();
  }
  // UTF-8 of the message, cached until the message changes.
  const char* what() const noexcept override;

  virtual std::unique_ptr<Exception> Clone() const { return std::make_unique<Exception>(*this); }
  [[noreturn]] virtual void Raise() const { throw *this; }

 private:
  String FMessage;
  mutable std::string FWhat;
};

// Declares an exception class with the message constructors, Clone and Raise.
#define QX_EXCEPTION_CLASS_BODY(E, Base)                                                   \
  QX_CLASS(E, Base)                                                                        \
 public:                                                                                   \
  using Base::Base;                                                                        \
  E() = default;                                                                           \
  std::unique_ptr<::Quonix::Exception> Clone() const override {                           \
    return std::make_unique<E>(*this);                                                     \
  }                                                                                        \
  [[noreturn]] void Raise() const override { throw *this; }                                \
                                                                                           \
 private:

// Declares an exception class of a family with its own metaclass MetaOf: metaclass, Clone and
// Raise (the family's constructors are its own).
#define QX_EXCEPTION_CLASS_META(E, Base, MetaOf)                                           \
  QX_CLASS_META(E, Base, MetaOf)                                                           \
 public:                                                                                   \
  std::unique_ptr<::Quonix::Exception> Clone() const override {                           \
    return std::make_unique<E>(*this);                                                     \
  }                                                                                        \
  [[noreturn]] void Raise() const override { throw *this; }                                \
                                                                                           \
 private:

#define QX_EXCEPTION_CLASS(E, Base) \
  class E : public Base {           \
    QX_EXCEPTION_CLASS_BODY(E, Base) \
  };

QX_EXCEPTION_CLASS(EAbort, Exception)
QX_EXCEPTION_CLASS(EConvertError, Exception)
QX_EXCEPTION_CLASS(EInvalidCast, Exception)
QX_EXCEPTION_CLASS(EInvalidOperation, Exception)
QX_EXCEPTION_CLASS(EAssertionFailed, Exception)
QX_EXCEPTION_CLASS(EListError, Exception)
QX_EXCEPTION_CLASS(EStringListError, Exception)
QX_EXCEPTION_CLASS(EComponentError, Exception)
QX_EXCEPTION_CLASS(EIntfCastError, Exception)
QX_EXCEPTION_CLASS(ENotImplemented, Exception)
QX_EXCEPTION_CLASS(EOutOfMemory, Exception)
QX_EXCEPTION_CLASS(EThread, Exception)

QX_EXCEPTION_CLASS(EVariantError, Exception)
QX_EXCEPTION_CLASS(EVariantTypeCastError, EVariantError)
QX_EXCEPTION_CLASS(EVariantInvalidOpError, EVariantError)
QX_EXCEPTION_CLASS(EVariantOverflowError, EVariantError)
QX_EXCEPTION_CLASS(EVariantInvalidArgError, EVariantError)
QX_EXCEPTION_CLASS(EVariantBadIndexError, EVariantError)

QX_EXCEPTION_CLASS(EIntError, Exception)
QX_EXCEPTION_CLASS(EDivByZero, EIntError)
QX_EXCEPTION_CLASS(EIntOverflow, EIntError)
QX_EXCEPTION_CLASS(ERangeError, EIntError)
QX_EXCEPTION_CLASS(EMathError, Exception)
QX_EXCEPTION_CLASS(EZeroDivide, EMathError)
QX_EXCEPTION_CLASS(EOverflow, EMathError)
QX_EXCEPTION_CLASS(EInvalidOp, EMathError)

QX_EXCEPTION_CLASS(EStreamError, Exception)
QX_EXCEPTION_CLASS(EFOpenError, EStreamError)
QX_EXCEPTION_CLASS(EFCreateError, EStreamError)
QX_EXCEPTION_CLASS(EWriteError, EStreamError)
QX_EXCEPTION_CLASS(EFilerError, EStreamError)
QX_EXCEPTION_CLASS(EReadError, EFilerError)
QX_EXCEPTION_CLASS(EClassNotFound, EFilerError)

QX_EXCEPTION_CLASS(EDatabaseError, Exception)

// An OS call failed: the error number and the system's text for it.
class EOSError : public Exception {
  QX_CLASS(EOSError, Exception)
 public:
  EOSError() = default;
  EOSError(const String& msg, int errorCode) : Exception(msg), FErrorCode(errorCode) {}
  int ErrorCode() const { return FErrorCode; }
  std::unique_ptr<Exception> Clone() const override { return std::make_unique<EOSError>(*this); }
  [[noreturn]] void Raise() const override { throw *this; }

 private:
  int FErrorCode = 0;
};

// Silent abort: handlers, the executor and the dialogs show nothing for it.
[[noreturn]] void Abort();

// Raises EOSError for errno (or the given code) with the system's message text.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseOSError(int errorCode, const String& context = String());

// Called inside a catch block: a copy of the current exception when it is an Exception, else null.
std::unique_ptr<Exception> AcquireExceptionObject();
// Called inside a catch block: the current exception as an Exception, whatever was thrown (a
// std::exception keeps its text).
std::unique_ptr<Exception> CaptureCurrentException();

[[noreturn]] void QXAssertionFailed(const char* expr, const char* file, int line);

#if defined(QX_ASSERTIONS) && QX_ASSERTIONS
#define QX_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : ::Quonix::QXAssertionFailed(#cond, __FILE__, __LINE__))
#else
#define QX_ASSERT(cond) static_cast<void>(0)
#endif

// The application's exception handler chain. Setting a handler returns the previous one; the
// default writes the message to stderr. No library call ends the process.
using TApplicationExceptionHandler = std::function<void(const Exception&)>;
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler);
void HandleApplicationException(const Exception& e);
// A handler that carries the object that installed it, so that the object can tell later whether
// its handler is still the one in place. It keeps its owner when it is saved and set again as a
// plain handler.
struct TOwnedExceptionHandler {
  const void* FOwner = nullptr;
  TApplicationExceptionHandler FHandler;
  void operator()(const Exception& e) const { FHandler(e); }
};
// The owner of the handler in place; null for a handler without one, or none.
const void* GetApplicationExceptionHandlerOwner();
// What the process does with an exception when no handler is set: the silent abort shows
// nothing, anything else goes to stderr.
void ShowApplicationException(const Exception& e);

}  // namespace Quonix
