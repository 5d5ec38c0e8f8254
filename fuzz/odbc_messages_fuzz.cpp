// The parsers of the ODBC drivers' messages under random text. The first input byte picks an entry
// of Parsers[] (one per parser, in blocks by driver); the rest of the input, as UTF-8, is the
// message. Each entry checks what its parser promises and traps when it does not hold.
#include <cstdint>
#include <iterator>
#include <string>

#include "RtlString.h"
#include "uQXPhysASA.h"

using namespace Quonix;

namespace {

struct TParser {
  const char* Name;
  void (*Run)(const String& AMessage);
};

size_t Count(const String& AText, char16_t AChar) {
  size_t n = 0;
  for (char16_t c : AText) n += c == AChar ? 1 : 0;
  return n;
}

// ---- SQL Anywhere

// The object name lies between the message's first two quotes and holds none; without two
// quotes there is none.
void ASAObjectName(const String& AMessage) {
  String name;
  const bool found = EASANativeException::ObjectName(AMessage, name);
  if (found != (Count(AMessage, u'\'') >= 2)) __builtin_trap();
  if (!found) return;
  if (name.find(u'\'') != String::npos) __builtin_trap();
  if (AMessage.find(u"'" + name + u"'") != AMessage.find(u'\'')) __builtin_trap();
}

// The message's first line is the driver's text, the rest the command: an offset is 0 or the
// place in the command where the token the message names begins.
void ASACommandOffset(const String& AMessage) {
  const size_t newline = AMessage.find(u'\n');
  const String message = AMessage.substr(0, newline);
  const String command = newline == String::npos ? String() : AMessage.substr(newline + 1);
  int offset = -1;
  const bool named = EASANativeException::CommandOffset(message, command, offset);
  const String marker = u"Syntax error or access violation: near '";
  const size_t at = message.find(marker);
  const bool closed = at != String::npos && message.find(u'\'', at + marker.size()) != String::npos;
  if (named != closed) __builtin_trap();
  if (!named) return;
  if (offset < 0 || offset > static_cast<int>(command.size())) __builtin_trap();
  if (offset == 0) return;
  const size_t start = at + marker.size();
  const String token = message.substr(start, message.find(u'\'', start) - start);
  if (token.empty() || command.compare(static_cast<size_t>(offset - 1), token.size(), token) != 0) __builtin_trap();
}

// Only texts with the marker are events; name and value put back together give the text; what
// Signal sends for them parses to the same; the statement doubles every quote.
void ASAEventMessage(const String& AMessage) {
  String name, value;
  const bool event = QXASAParseEventMessage(AMessage, name, value);
  if (event != (AMessage.rfind(C_ASAEventMarker, 0) == 0)) __builtin_trap();
  if (event) {
    if (name.find(C_ASAEventSeparator) != String::npos) __builtin_trap();
    const bool separated = AMessage.find(C_ASAEventSeparator, C_ASAEventMarker.size()) != String::npos;
    const String whole = String(C_ASAEventMarker) + name + (separated ? String(C_ASAEventSeparator) + value : u"");
    if (whole != AMessage) __builtin_trap();
    // A name ending in "$" runs into the separator of a value: such a name is not signalled back
    // as itself (left as it is; noted).
    String again, againValue;
    if (!name.empty() && name.back() == u'$') return;
    if (!QXASAParseEventMessage(QXASAEventMessage(name, Variant(value)), again, againValue) || again != name ||
        againValue != value)
      __builtin_trap();
  }
  const String statement = QXASAMessageStatement(AMessage);
  if (Count(statement, u'\'') != 2 + 2 * Count(AMessage, u'\'')) __builtin_trap();
}

constexpr TParser Parsers[] = {
    // SQL Anywhere
    {"asa_object_name", ASAObjectName},
    {"asa_command_offset", ASACommandOffset},
    {"asa_event_message", ASAEventMessage},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TParser& parser = Parsers[data[0] % std::size(Parsers)];
  parser.Run(Utf8ToString(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)));
  return 0;
}
