/*
 * Formats monitor events as text lines. Notify moves the nesting level first, then drops the event
 * if tracing is off or its kind is filtered out; otherwise BuildLine makes the line and DoTraceMsg
 * and any output handler receive it. BuildLine sends message and text values through AppendMasked,
 * while AppendPair decides for each name/value pair whether the value is hidden, quoted or bare.
 * The level is the state that calls share, so each start event needs its matching end event.
 * QXMoniCustomInitialize must run before a link asks for the client.
 */
#include "uQXMoniCustom.h"

#include "RtlNumber.h"
#include "uQXStanDef.h"

namespace Quonix {

namespace {

// The marker of each step, by TQXMoniEventStep.
constexpr const char16_t* C_StepMarkers[] = {u">> ", u" . ", u"<< "};

// Builds a masked copy only when the quick test finds something to hide; other text is appended
// directly.
void AppendMasked(String& ALine, StringView AText) {
  if (QXMoniMayHoldSecret(AText))
    ALine += QXMaskSecrets(AText);
  else
    ALine += AText;
}

// One argument as a value; text in double quotes when AQuote is set.
void AppendValue(String& ALine, const VarRec& AArg, bool AQuote) {
  // Must live as long as text, because the view filled in below may point into it.
  String scratch;
  StringView text;
  if (QXMoniArgText(AArg, scratch, text)) {
    if (AQuote) ALine += u'"';
    AppendMasked(ALine, text);
    if (AQuote) ALine += u'"';
    return;
  }
  switch (AArg.GetKind()) {
    case VarRec::vtInteger: ALine += IntToStr(AArg.AsInteger()); break;
    case VarRec::vtInt64: ALine += IntToStr(static_cast<long long>(AArg.AsInt64())); break;
    case VarRec::vtBoolean: ALine += BoolToStr(AArg.AsBoolean()); break;
    // Callers pass doubles; their own shortest text, not that of the widened long double.
    case VarRec::vtExtended: ALine += FloatToStr(static_cast<double>(AArg.AsExtended())); break;
    case VarRec::vtCurrency: ALine += CurrToStr(AArg.AsCurrency()); break;
    case VarRec::vtPointer: ALine += QXObjectAddressText(AArg.AsPointer()); break;
    case VarRec::vtObject:
      // An object argument is accepted only as one of the two marker values and is compared by
      // address, never dereferenced.
      QX_ASSERT(AArg.AsObject() == C_QX_MoniUnassigned || AArg.AsObject() == C_QX_MoniNull);
      ALine += AArg.AsObject() == C_QX_MoniNull ? u"<null>" : u"<unassigned>";
      break;
    default: QX_ASSERT(!"a trace argument of this kind is not accepted");
  }
}

// "name=value" of one pair.
void AppendPair(String& ALine, const VarRec& AName, const VarRec& AValue) {
  String scratch;
  StringView name;
  bool quoteValue = true, secret = false;
  if (QXMoniArgText(AName, scratch, name)) {
    secret = QXMoniIsSecretName(name);
    if (!name.empty() && name[0] == u'@') {
      quoteValue = false;
      name.remove_prefix(1);
    }
    ALine += name;
  } else {
    AppendValue(ALine, AName, true);
  }
  ALine += u'=';
  // A secret value does not reach AppendValue at all, so its kind and length leave no trace in the
  // line.
  if (secret)
    ALine += C_QX_MoniMasked;
  else
    AppendValue(ALine, AValue, quoteValue);
}

// Level 1, a start step, message "Open" and the pair "Name", "x" give four blanks and then >> Open
// [Name="x"].
String BuildLine(int32_t ALevel, TQXMoniEventStep AStep, StringView AMsg, TVarRecList AArgs) {
  String line;
  // An estimate that saves regrowth: level 2, a 10-character message and 4 arguments reserve 8 +
  // 10 + 3 + 64 = 85 characters. The max keeps a negative level from turning into a huge unsigned
  // size.
  line.reserve(static_cast<size_t>(std::max(ALevel, 0)) * 4 + AMsg.size() + 3 + AArgs.size() * 16);
  if (ALevel > 0) line.append(static_cast<size_t>(ALevel) * 4, u' ');
  line += C_StepMarkers[static_cast<int>(AStep)];
  AppendMasked(line, AMsg);
  if (AArgs.size() >= 2) {
    line += u" [";
    const VarRec* arg = AArgs.begin();
    // Testing i + 1 keeps arg[i + 1] in range: with 3 arguments only the pair at 0 and 1 is
    // written.
    for (size_t i = 0; i + 1 < AArgs.size(); i += 2) {
      if (i > 0) line += u", ";
      AppendPair(line, arg[i], arg[i + 1]);
    }
    line += u']';
  }
  return line;
}

TQXFactory* GCustomClientFactory = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXMoniCustomClient

TQXMoniCustomClient::~TQXMoniCustomClient() {
  // An exception must not leave a destructor, so a failure to stop is swallowed.
  try {
    SetTracing(false);
  } catch (...) {
  }
}

// An end takes the level after its decrement and a start the level before its increment, so both
// lines of a pair align: from level 2 a start prints at 2 and leaves 3, and its end prints at 2
// again.
void TQXMoniCustomClient::Notify(TQXMoniEventKind AKind, TQXMoniEventStep AStep, TObject* ASender,
                                 const String& AMsg, TVarRecList AArgs) {
  // The level moves at once, so that a failing line (a handler that raises) does not leave the
  // nesting behind.
  const int32_t level = AStep == TQXMoniEventStep::esEnd     ? FLevel.fetch_sub(1, std::memory_order_relaxed) - 1
                        : AStep == TQXMoniEventStep::esStart ? FLevel.fetch_add(1, std::memory_order_relaxed)
                                                             : FLevel.load(std::memory_order_relaxed);
  if (!GetTracing() || !GetEventKinds().Contains(AKind)) return;
  String text = BuildLine(level, AStep, AMsg, AArgs);
  String className, objName;
  GetObjectNames(ASender, className, objName);
  // Without a handler the strings can be moved on; with one they are copied, because HandleOutput
  // still needs them.
  if (!HasOutputHandler()) {
    DoTraceMsg(std::move(className), std::move(objName), std::move(text));
    return;
  }
  DoTraceMsg(className, objName, text);
  HandleOutput(className, objName, text);
}

// ---------------------------------------------------------------------------------------------
// TQXMoniCustomClientLink

TQXMoniCustomClientLink::TQXMoniCustomClientLink(TComponent* AOwner) : TQXMoniClientLinkBase(AOwner) {
  // Runs in this constructor's body, where a virtual call already reaches this class's
  // GetMoniClient; during the base constructor it would not.
  InitClient();
}

IPtr<IQXMoniClient> TQXMoniCustomClientLink::GetMoniClient() {
  IPtr<IQXMoniCustomClient> client;
  QXCreateInterface(client);
  return client;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void QXMoniCustomInitialize() {
  GCustomClientFactory = new TQXSingletonFactory(TQXMoniCustomClient::StaticClass(), IQXMoniCustomClient::IID);
}

void QXMoniCustomFinalize() { QXReleaseFactory(GCustomClientFactory); }

}  // namespace Quonix
