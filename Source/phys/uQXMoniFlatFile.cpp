/*
 * Writes the custom client's trace lines to a file through a tracer that each client owns.
 * Switching tracing on or off arrives in DoTracingChanged, which starts or stops the tracer and
 * reports a failed start; DoTraceMsg then passes each line on. Initialize enters the client in a
 * list guarded by a lock, and the destructor removes it. QXMoniFlatFileFinalize uses that list to
 * close tracers that are still open, so that the files are finished before their names are shown.
 * The link component forwards its properties to the client and remembers whether a file name was
 * set explicitly.
 */
#include "uQXMoniFlatFile.h"

#include <algorithm>
#include <mutex>
#include <type_traits>

namespace Quonix {

namespace {

TQXFactory* GFlatFileClientFactory = nullptr;

// The live clients, whose tracers the end of the library closes. The lock needs no destructor,
// so it still works while static objects die at process end; the list is made and freed by the
// unit's start-up.
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex GLiveClientsLock;
std::vector<TQXMoniFlatFileClient*>* GLiveClients = nullptr;

// Does nothing before the unit's start-up or after its end, when there is no list.
void AddLiveClient(TQXMoniFlatFileClient* AClient) {
  std::lock_guard g(GLiveClientsLock);
  if (GLiveClients) GLiveClients->push_back(AClient);
}

void RemoveLiveClient(TQXMoniFlatFileClient* AClient) {
  std::lock_guard g(GLiveClientsLock);
  if (GLiveClients) std::erase(*GLiveClients, AClient);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXMoniFlatFileClient

void TQXMoniFlatFileClient::Initialize() {
  // The base comes first and the list last, so a listed client has had its tracer made.
  TQXMoniCustomClient::Initialize();
  FTracer = std::make_unique<TQXTracer>();
  FTracer->SetTraceFileName(C_DefaultFileName);
  AddLiveClient(this);
}

TQXMoniFlatFileClient::~TQXMoniFlatFileClient() {
  // Leaves the list before anything is torn down. If the end of the library is closing tracers
  // just now, this waits for the lock, so the client is not freed under that loop.
  RemoveLiveClient(this);
  try {
    // Closed here because virtual calls from the base destructor no longer reach this class.
    CloseTracer();
  } catch (...) {
  }
}

// After CloseTracer there is no tracer: the getters then return plain defaults and the setters do
// nothing.
String TQXMoniFlatFileClient::GetFileName() { return FTracer ? FTracer->GetTraceFileName() : String(); }

void TQXMoniFlatFileClient::SetFileName(const String& AValue) {
  if (FTracer) FTracer->SetTraceFileName(AValue);
}

bool TQXMoniFlatFileClient::GetFileAppend() { return FTracer && FTracer->GetTraceFileAppend(); }

void TQXMoniFlatFileClient::SetFileAppend(bool AValue) {
  if (FTracer) FTracer->SetTraceFileAppend(AValue);
}

TQXTraceFileColumns TQXMoniFlatFileClient::GetFileColumns() {
  return FTracer ? FTracer->GetTraceFileColumns() : TQXTraceFileColumns();
}

void TQXMoniFlatFileClient::SetFileColumns(TQXTraceFileColumns AValue) {
  if (FTracer) FTracer->SetTraceFileColumns(AValue);
}

TQXEncoding TQXMoniFlatFileClient::GetFileEncoding() {
  return FTracer ? FTracer->GetTraceFileEncoding() : TQXEncoding::ecANSI;
}

void TQXMoniFlatFileClient::SetFileEncoding(TQXEncoding AValue) {
  if (FTracer) FTracer->SetTraceFileEncoding(AValue);
}

void TQXMoniFlatFileClient::DoTraceMsg(String AClassName, String AObjName, String AMsg) {
  if (FTracer) FTracer->TraceMsg(std::move(AClassName), std::move(AObjName), std::move(AMsg));
}

bool TQXMoniFlatFileClient::DoTracingChanged() {
  const bool tracing = GetTracing();
  if (!FTracer) {
    // Once the tracer is closed, switching on fails with a report, while switching off counts as
    // done.
    if (tracing) ReportTracingFailure(u"The tracer is closed");
    return !tracing;
  }
  FTracer->SetActive(tracing);
  // SetActive gives no result here, so the state is read back to learn whether the tracer
  // followed.
  if (FTracer->GetActive() == tracing) return true;
  const String reason = FTracer->GetLastError();
  ReportTracingFailure(reason.empty() ? String(u"The tracer did not confirm the start in time") : reason);
  return false;
}

void TQXMoniFlatFileClient::CloseTracer() {
  // Tracing goes off while the tracer still exists, so that DoTracingChanged can stop it. A second
  // call finds no tracer and is harmless, which matters when the destructor follows the end of the
  // library.
  SetTracing(false);
  FTracer.reset();
}

// ---------------------------------------------------------------------------------------------
// TQXMoniFlatFileClientLink

const TPropTable& TQXMoniFlatFileClientLink::StaticPropTable() {
  using T = TQXMoniFlatFileClientLink;
  static const TPropTable table = [] {
    TPropTable t(&TQXMoniClientLinkBase::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"FileName", &T::GetFileName, &T::SetFileName)
        .Stored(&T::IsFileNameStored)
        .Prop(u"FileAppend", &T::GetFileAppend, &T::SetFileAppend)
        .Default(false)
        .Prop(u"FileColumns", &T::GetFileColumns, &T::SetFileColumns)
        .Default(TQXTraceFileColumns{TQXTraceFileColumn::tiRefNo, TQXTraceFileColumn::tiTime,
                                     TQXTraceFileColumn::tiMsgText})
        .Prop(u"FileEncoding", &T::GetFileEncoding, &T::SetFileEncoding)
        .Default(TQXEncoding::ecANSI);
    return t;
  }();
  return table;
}

TQXMoniFlatFileClientLink::TQXMoniFlatFileClientLink(TComponent* AOwner) : TQXMoniClientLinkBase(AOwner) {
  InitClient();
  // Needs the client that InitClient has just set; the property accessors use FFClient without a
  // null check.
  FFClient = IPtr<IQXMoniFlatFileClient>::Query(Client());
}

IPtr<IQXMoniClient> TQXMoniFlatFileClientLink::GetMoniClient() {
  IPtr<IQXMoniFlatFileClient> client;
  QXCreateInterface(client);
  return client;
}

void TQXMoniFlatFileClientLink::SetFileName(const String& AValue) {
  // While a form loads, even a name equal to the client's passes through, so that FFileNameSet is
  // set and the name is stored again on the next save.
  if (AValue == FFClient->GetFileName() && !GetComponentState().Contains(TComponentStateItem::csLoading)) return;
  FFClient->SetFileName(AValue);
  FFileNameSet = !AValue.empty();
}

// ---------------------------------------------------------------------------------------------
// Start-up

String QXMoniFlatFileTraceFilesText(const std::vector<String>& AFiles) {
  String text = u"Quonix produced following application trace files:\r\n";
  for (const String& name : AFiles) text += name + u"\r\n";
  return text + u"\r\nPress OK to close application.";
}

void QXMoniFlatFileInitialize() {
  {
    std::lock_guard g(GLiveClientsLock);
    GLiveClients = new std::vector<TQXMoniFlatFileClient*>;
  }
  GFlatFileClientFactory =
      new TQXSingletonFactory(TQXMoniFlatFileClient::StaticClass(), IQXMoniFlatFileClient::IID);
}

void QXMoniFlatFileFinalize() {
  {
    // Held over the whole loop, so no client can leave the list and be destroyed while its tracer
    // closes. CloseTracer itself does not touch the list, so it does not take this lock again.
    std::lock_guard g(GLiveClientsLock);
    for (TQXMoniFlatFileClient* client : *GLiveClients) {
      try {
        client->CloseTracer();
      } catch (...) {
      }
    }
    delete std::exchange(GLiveClients, nullptr);
  }
  // Asked for after the tracers are closed, when their files are complete.
  const std::vector<String> files = QXTracerTraceFiles();
  if (!files.empty() && !QXIsDesignTime())
    QXSystemMessage(u"Quonix MonitorBy=FlatFile", QXMoniFlatFileTraceFilesText(files), false);
  // A client destroyed from here on takes the lock in its destructor, so the locked scope above
  // must have ended; the null list then makes the removal do nothing.
  QXReleaseFactory(GFlatFileClientFactory);
}

}  // namespace Quonix
