// The flat-file monitor client: the custom client's lines, written to a trace file by a tracer.
#pragma once

#include "uQXMoniCustom.h"
#include "uQXStanTracer.h"

namespace Quonix {

// Formats each line in the tracing thread (as the custom client does) and queues it for its
// tracer. The trace file is "$(TEMP)/trace$(NEXT).txt" unless set otherwise, expanded when the
// client is made, so each client gets the next free number.
//
// Switching tracing on starts the tracer, which opens the file. When the file cannot be opened
// tracing stays off, the failure latch is set and the output handler learns why.
class TQXMoniFlatFileClient : public TQXMoniCustomClient, public virtual IQXMoniFlatFileClient {
  QX_OBJECT_CLASS(TQXMoniFlatFileClient, TQXMoniCustomClient)
  QX_INTERFACES(TQXMoniCustomClient, IQXMoniFlatFileClient)
 public:
  // The file name a new client starts with.
  static constexpr const char16_t* C_DefaultFileName = u"$(TEMP)/trace$(NEXT).txt";

  TQXMoniFlatFileClient() = default;
  ~TQXMoniFlatFileClient() override;
  void Initialize() override;

  // IQXMoniFlatFileClient: the tracer's settings of the same meaning.
  String GetFileName() override;
  void SetFileName(const String& AValue) override;
  bool GetFileAppend() override;
  void SetFileAppend(bool AValue) override;
  TQXTraceFileColumns GetFileColumns() override;
  void SetFileColumns(TQXTraceFileColumns AValue) override;
  TQXEncoding GetFileEncoding() override;
  void SetFileEncoding(TQXEncoding AValue) override;

  // Tracing off and the tracer freed (the end of the library): the trace file is complete and no
  // thread of the client runs any more. The client cannot trace again; other threads must not
  // trace through it meanwhile.
  void CloseTracer();

 protected:
  bool DoTracingChanged() override;
  void DoTraceMsg(String AClassName, String AObjName, String AMsg) override;

 private:
  std::unique_ptr<TQXTracer> FTracer;
};

// The link whose client is the process's flat-file client.
class TQXMoniFlatFileClientLink : public TQXMoniClientLinkBase {
  QX_COMPONENT_CLASS(TQXMoniFlatFileClientLink, TQXMoniClientLinkBase)
  QX_PUBLISHED()
 public:
  explicit TQXMoniFlatFileClientLink(TComponent* AOwner = nullptr);
  IPtr<IQXMoniFlatFileClient> GetFFClient() const { return FFClient; }

  String GetFileName() const { return FFClient->GetFileName(); }
  // A name other than the client's (or any name while the link is read from a form) goes to the
  // client; it counts as set explicitly, and is stored with the form, when it is not empty.
  void SetFileName(const String& AValue);
  bool GetFileAppend() const { return FFClient->GetFileAppend(); }
  void SetFileAppend(bool AValue) { FFClient->SetFileAppend(AValue); }
  TQXTraceFileColumns GetFileColumns() const { return FFClient->GetFileColumns(); }
  void SetFileColumns(TQXTraceFileColumns AValue) { FFClient->SetFileColumns(AValue); }
  TQXEncoding GetFileEncoding() const { return FFClient->GetFileEncoding(); }
  void SetFileEncoding(TQXEncoding AValue) { FFClient->SetFileEncoding(AValue); }
  bool IsFileNameStored() const { return FFileNameSet; }

 protected:
  IPtr<IQXMoniClient> GetMoniClient() override;

 private:
  IPtr<IQXMoniFlatFileClient> FFClient;
  bool FFileNameSet = false;
};

// The text of the message that lists the trace files a process wrote.
String QXMoniFlatFileTraceFilesText(const std::vector<String>& AFiles);

// Start-up of the unit: the singleton factory of IQXMoniFlatFileClient and the list of live
// clients. The end closes the tracers of the live clients and, outside the design environment,
// shows the trace files the process wrote in a message box "Quonix MonitorBy=FlatFile".
void QXMoniFlatFileInitialize();
void QXMoniFlatFileFinalize();

}  // namespace Quonix
