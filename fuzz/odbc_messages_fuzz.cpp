// The ODBC drivers' readers of their databases' diagnostic messages. The first input byte picks
// an entry of Parsers[], the rest is the message (UTF-8). Each entry checks what its reader
// promises, whatever the message holds.
#include <cstdint>
#include <string>

#include "RtlString.h"
#include "uQXPhysDB2.h"
#include "uQXPhysMSAcc.h"
#include "uQXPhysMSSQL.h"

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

struct TParser {
  const char* FName;
  void (*FRun)(const String& AMessage);
};

const TParser Parsers[] = {
    // Access
    {"MSAccessObjectName", [](const String& AMessage) { CheckQuotedName(QXMSAccessObjectName, u'\'', AMessage); }},
    // DB2
    {"DB2ObjectName", [](const String& AMessage) { CheckQuotedName(QXDB2ObjectName, u'"', AMessage); }},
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
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TParser& parser = Parsers[data[0] % std::size(Parsers)];
  parser.FRun(Utf8ToString(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)));
  return 0;
}
