// The custom monitor client: turns each trace event into one indented line and hands it to the
// application; the flat-file client writes the same lines to a file.
#pragma once

#include "uQXMoniBase.h"

namespace Quonix {

// One line per event:
//   (4 blanks per nesting level) ">> " | " . " | "<< "  message  [name=value, name=value]
// The nesting level falls before an esEnd and rises after an esStart, also while tracing is off
// or the kind is filtered out, so indentation follows the operations. The level is shared by all
// threads that trace through the client, so interleaved threads mix their indentation.
//
// Arguments come in name/value pairs; a trailing single element is ignored. A text name is shown
// as it is, except that a leading "@" is dropped and then the value is not quoted; any other name
// is shown like a quoted value. Values: text in double quotes; integers, Booleans, floats and
// currency in their default text form; a pointer as "$" and 16 hexadecimal digits; the markers
// C_QX_MoniUnassigned and C_QX_MoniNull as "<unassigned>" and "<null>". Class references,
// variants, interfaces and other object references are programming errors.
//
// Secrets: the value of a pair whose name is a secret key shows as "*****", and every
// "Password=" / "PWD=" fragment in the message and in text values is masked.
class TQXMoniCustomClient : public TQXMoniClientBase, public virtual IQXMoniCustomClient {
  QX_OBJECT_CLASS(TQXMoniCustomClient, TQXMoniClientBase)
  QX_INTERFACES(TQXMoniClientBase, IQXMoniCustomClient)
 public:
  TQXMoniCustomClient() = default;
  ~TQXMoniCustomClient() override;

  // Builds the line in the caller's thread, then passes the sender's class and object names and
  // the line to DoTraceMsg and to the output handler.
  void Notify(TQXMoniEventKind AKind, TQXMoniEventStep AStep, TObject* ASender, const String& AMsg,
              TVarRecList AArgs) override;

  int32_t GetLevel() const { return FLevel.load(std::memory_order_relaxed); }

 protected:
  // The line is the callee's to keep.
  virtual void DoTraceMsg(String AClassName, String AObjName, String AMsg) {}

 private:
  std::atomic<int32_t> FLevel{0};
};

// The link whose client is the process's custom client.
class TQXMoniCustomClientLink : public TQXMoniClientLinkBase {
  QX_COMPONENT_CLASS(TQXMoniCustomClientLink, TQXMoniClientLinkBase)
 public:
  explicit TQXMoniCustomClientLink(TComponent* AOwner = nullptr);
  IPtr<IQXMoniCustomClient> GetCClient() const { return IPtr<IQXMoniCustomClient>::Query(Client()); }

 protected:
  IPtr<IQXMoniClient> GetMoniClient() override;
};

// Start-up of the unit: the singleton factory of IQXMoniCustomClient.
void QXMoniCustomInitialize();
void QXMoniCustomFinalize();

}  // namespace Quonix
