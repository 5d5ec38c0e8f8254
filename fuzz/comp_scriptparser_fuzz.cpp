// Bytes from outside as a script, cut into commands to the end by the parser with the tests'
// fake engine and commands (whose Parse use every argument reader). Input: byte 0 the encoding
// (bit 0: UTF-16 LE, else UTF-8; bit 1: a preamble), byte 1 the database kind, byte 2 the
// separator (low nibble) and the line-end style (bits 4-5), byte 3 the point to resume from;
// the rest is the script's bytes as they are. Allowed outcomes: commands whose texts lie inside
// the script, at positions that never go back, the readers' errors 801 to 804, or the refusal of
// text that is no UTF-8 (814) or holds a NUL (816); resuming at a command's end point gives the
// same next command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RtlString.h"
#include "uQXCompScriptTest_fixture.h"
#include "uQXStanError.h"

using namespace Quonix;
using namespace Quonix::ScriptTest;

namespace {

struct TStep {
  String Outcome;  // the command's dump, or "E" and the error code
  TPoint After;    // the parser's position after it
};

String MakeScript(const uint8_t* AData, size_t ASize, bool AWide) {
  if (!AWide) return Utf8ToString(std::string_view(reinterpret_cast<const char*>(AData), ASize));
  String s(ASize / 2, u'\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<WideChar>(AData[2 * i] | (AData[2 * i + 1] << 8));
  return s;
}

// The next step's outcome; false at the end.
bool Step(TQXScriptParser& AParser, TFakeScriptEngine& AEngine, const String& AScript, TStep& AStep) {
  try {
    std::unique_ptr<TQXScriptCommand> cmd(AParser.ExtractCommand(&AEngine));
    if (!cmd) return false;
    const auto* rec = dynamic_cast<TRecordingCommand*>(cmd.get());
    if (rec == nullptr) std::abort();
    // Plain SQL hands over the text as read.
    if (dynamic_cast<TSQLCmd*>(cmd.get()) != nullptr && AScript.find(rec->Arg) == String::npos) std::abort();
    AStep.Outcome = cmd->Dump() + u"@" + IntToStr(cmd->GetPosition().X) + u"," + IntToStr(cmd->GetPosition().Y);
  } catch (const EQXException& e) {
    const int code = e.GetQXCode();
    if ((code < 801 || code > 804) && code != 814 && code != 816) std::abort();
    AStep.Outcome = u"E" + IntToStr(e.GetQXCode());
  }
  AStep.After = AParser.GetPosition();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const char16_t* const kSeps[] = {u";", u"/", u"GO", u"^", u"\u20AC\u20AC", u"$$", u"--", u"a"};
  const bool wide = (data[0] & 1) != 0, preamble = (data[0] & 2) != 0;
  TFakeScriptEngine engine;
  engine.Kind = static_cast<TQXRDBMSKind>(data[1] % EnumCount<TQXRDBMSKind>());
  engine.Options.SetActualCommandSeparator(kSeps[(data[2] & 0x0F) % std::size(kSeps)]);
  engine.Options.SetFileEndOfLine(static_cast<TQXTextEndOfLine>((data[2] >> 4) & 3));
  engine.Options.SetEchoCommands(TQXScriptEchoCommands::ecAll);
  auto registry = MakeRegistry();
  // The text as the reader takes it: a leading byte-order mark (of the bytes themselves, when no
  // preamble goes before them) tells the encoding and is no part of the text.
  const uint8_t* body = data + 4;
  size_t bodySize = size - 4;
  bool bodyWide = wide;
  if (!preamble && bodySize >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) {
    bodyWide = false;
    body += 3;
    bodySize -= 3;
  } else if (!preamble && bodySize >= 2 && body[0] == 0xFF && body[1] == 0xFE) {
    bodyWide = true;
    body += 2;
    bodySize -= 2;
  }
  const String script = MakeScript(body, bodySize, bodyWide);
  const TQXEncoding enc = wide ? TQXEncoding::ecUTF16 : TQXEncoding::ecUTF8;

  const RawByteString bytes(reinterpret_cast<const char*>(data + 4), size - 4);
  TScriptText text(bytes, enc, &engine.Options, registry.get(), preamble);
  std::vector<TStep> steps;
  TPoint last{-1, -1};
  for (TStep s; Step(*text.Parser, engine, script, s);) {
    if (s.After.Y < last.Y || (s.After.Y == last.Y && s.After.X < last.X)) std::abort();
    last = s.After;
    steps.push_back(s);
    if (steps.size() > script.size() + 1) std::abort();
  }
  if (steps.size() < 2) return 0;
  const size_t k = data[3] % (steps.size() - 1);
  TScriptText again(bytes, enc, &engine.Options, registry.get(), preamble);
  again.Parser->SetPosition(steps[k].After);
  TStep next;
  if (!Step(*again.Parser, engine, script, next) || next.Outcome != steps[k + 1].Outcome) std::abort();
  return 0;
}
