// What every vendor wrapper (the layer of a driver that owns the client library's handles) shares:
// the monitor client its client calls are reported to, the switch that turns those reports on, and
// the object they are reported for.
//   TQXPhysWrapperTrace  the monitor and the switch, for a wrapper class that has a base of its own
//                        (a handle class whose connection is also one of its handles)
//   TQXPhysWrapperEnv    the same with the owning object: the environment of one connection or
//                        service, which its wrapper objects trace and raise through
//
// Threads: used by the thread that uses the connection (the physical connection's lock).
#pragma once

#include "RtlFormat.h"
#include "RtlIntf.h"
#include "uQXStanIntf.h"

namespace Quonix {

class TQXPhysWrapperTrace {
 public:
  IQXMoniClient* GetMonitor() const { return FMonitor.Get(); }
  void SetMonitor(IQXMoniClient* AValue) { FMonitor = AValue; }
  // True only with a monitor that traces and the switch on; callers test it before building trace
  // arguments.
  bool GetTracing() const { return FTracing && FMonitor && FMonitor->GetTracing(); }
  void SetTracing(bool AValue) { FTracing = AValue; }

  // One event for ASender to the monitor while tracing; AArgs are name/value pairs.
  void TraceFor(TObject* ASender, TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg,
                TVarRecList AArgs) const {
    if (GetTracing()) FMonitor->Notify(AKind, AStep, ASender, AMsg, AArgs);
  }

 protected:
  ~TQXPhysWrapperTrace() = default;

  IPtr<IQXMoniClient> FMonitor;
  bool FTracing = false;
};

class TQXPhysWrapperEnv : public TObject, public TQXPhysWrapperTrace {
  QX_CLASS(TQXPhysWrapperEnv, TObject)
 public:
  explicit TQXPhysWrapperEnv(TObject* AOwningObj) : FOwningObj(AOwningObj) {}

  // The physical connection or service: the object exceptions and traces are reported for.
  TObject* GetOwningObj() const { return FOwningObj; }

  // A client call (kind ekVendor, step esProgress), or any other event, for the owning object.
  void Trace(const String& AMsg, TVarRecList AArgs) const {
    TraceFor(FOwningObj, TQXMoniEventKind::ekVendor, TQXMoniEventStep::esProgress, AMsg, AArgs);
  }
  void Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs) const {
    TraceFor(FOwningObj, AKind, AStep, AMsg, AArgs);
  }

 protected:
  TObject* FOwningObj;
};

}  // namespace Quonix
