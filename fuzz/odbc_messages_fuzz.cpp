// The ODBC drivers' readers of their databases' diagnostic messages. The first input byte picks
// an entry of Parsers[], the rest is the message (UTF-8). Each entry checks what its reader
// promises, whatever the message holds.
#include <cstdint>
#include <iterator>
#include <string>

#include "RtlString.h"
#include "uQXPhysASA.h"
#include "uQXPhysDB2.h"
#include "uQXPhysMSAcc.h"
#include "uQXPhysMSSQL.h"
#include "uQXPhysMSSQL_Event.h"

using namespace Quonix;

namespace {

// A reader of the object a message names between the first two AQuote characters: on success
// the object is exactly the text between them (so it holds no quote); else the message has
// fewer than two.
void CheckQuotedName(bool (*AParser)(const String&, String&), char16_t AQuote, const String& AMessage) {
  String object = u"<unchanged>";
  const size_t first = AMessage.find(AQuote);
  const size_t second = first == String::npos ? String::npos : AMessage.find(AQuote, first + 1);
  if (!AParser(AMessage, object)) {
    if (second != String::npos || object != u"<unchanged>") __builtin_trap();
    return;
  }
  if (second == String::npos) __builtin_trap();
  if (object != AMessage.substr(first + 1, second - first - 1)) __builtin_trap();
  if (object.find(AQuote) != String::npos) __builtin_trap();
}

size_t Count(const String& AText, char16_t AChar) {
  size_t n = 0;
  for (char16_t c : AText) n += c == AChar ? 1 : 0;
  return n;
}

// SQL Anywhere's syntax error: the message's first line is the driver's text, the rest the
// command; an offset is 0 or the place in the command where the token the message names begins.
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

// SQL Anywhere's event messages: only texts with the marker are events; name and value put back
// together give the text; what Signal sends for them parses to the same; the statement doubles
// every quote.
void ASAEventMessage(const String& AMessage) {
  const String statement = QXASAMessageStatement(AMessage);
  if (Count(statement, u'\'') != 2 + 2 * Count(AMessage, u'\'')) __builtin_trap();
  String name, value;
  const bool event = QXASAParseEventMessage(AMessage, name, value);
  if (event != (AMessage.rfind(C_ASAEventMarker, 0) == 0)) __builtin_trap();
  if (!event) return;
  if (name.find(C_ASAEventSeparator) != String::npos) __builtin_trap();
  const bool separated = AMessage.find(C_ASAEventSeparator, C_ASAEventMarker.size()) != String::npos;
  if (String(C_ASAEventMarker) + name + (separated ? String(C_ASAEventSeparator) + value : u"") != AMessage)
    __builtin_trap();
  // A name ending in "$" runs into the separator of a value: such a name is not signalled back as
  // itself (left as it is).
  if (!name.empty() && name.back() == u'$') return;
  String again, againValue;
  if (!QXASAParseEventMessage(QXASAEventMessage(name, Variant(value)), again, againValue) || again != name ||
      againValue != value)
    __builtin_trap();
}

struct TParser {
  const char* FName;
  void (*FRun)(const String& AMessage);
};

const TParser Parsers[] = {
    // Access
    {"MSAccessObjectName", [](const String& AMessage) { CheckQuotedName(QXMSAccessObjectName, u'\'', AMessage); }},
    // DB2
    {"DB2ObjectName", [](const String& AMessage) { CheckQuotedName(QXDB2ObjectName, u'"', AMessage); }},
    // SQL Anywhere
    {"ASAObjectName",
     [](const String& AMessage) { CheckQuotedName(EASANativeException::ObjectName, u'\'', AMessage); }},
    {"ASACommandOffset", ASACommandOffset},
    {"ASAEventMessage", ASAEventMessage},
    // SQL Server
    {"MSSQLObjectName",
     [](const String& AMessage) {
       CheckQuotedName([](const String& AText, String& AObject) { return QXODBCQuotedName(AText, u'\'', AObject); },
                       u'\'', AMessage);
     }},
    // The server message: with three "]" or more, what follows the third; else the whole text.
    {"MSSQLServerMessage",
     [](const String& AMessage) {
       const String text = QXMSSQLServerMessage(AMessage);
       size_t third = String::npos;
       for (int n = 0, at = 0; n < 3; ++n, at = static_cast<int>(third) + 1)
         if ((third = AMessage.find(u']', static_cast<size_t>(at))) == String::npos) break;
       if (text != (third == String::npos ? AMessage : AMessage.substr(third + 1))) __builtin_trap();
     }},
    // A notification body: the text between the first start tag and the end tag after it is a
    // piece of the body holding no end tag; without both tags in that order, the whole body.
    {"MSSQLNotificationName",
     [](const String& AMessage) {
       const String name = QXMSSQLNotificationName(AMessage);
       const String start = u"<qn:Message>", end = u"</qn:Message>";
       const size_t at = AMessage.find(start);
       const bool tagged = at != String::npos && AMessage.find(end, at + start.size()) != String::npos;
       if (!tagged) {
         if (name != AMessage) __builtin_trap();
         return;
       }
       if (name.find(end) != String::npos) __builtin_trap();
       if (AMessage.compare(at + start.size(), name.size() + end.size(), name + end) != 0) __builtin_trap();
     }},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TParser& parser = Parsers[data[0] % std::size(Parsers)];
  parser.FRun(Utf8ToString(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)));
  return 0;
}
