// Texts the MySQL server and client send back (error messages, column texts) read against texts
// the application wrote (command texts), and library file names from driver definitions. Whatever
// they hold must give a position inside the command text (or none), an object name taken from the
// message, and an answer for the file name; nothing may crash or raise. A column text becomes a
// value of each type or fails with a library error, never reading past its length. The message is
// also a type text, a routine's CREATE text and a table's status comment: their parts are parts
// of the text.
//
// Input: the bytes up to the first zero byte are the message (also read as a file name and as a
// column text), the rest is the command text.
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "RtlString.h"
#include <vector>

#include "uQXPhysMySQL.h"
#include "uQXPhysMySQLWrapper.h"

using namespace Quonix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const size_t split = std::find(bytes, bytes + size, '\0') - bytes;
  const String message = Utf8ToString(std::string_view(bytes, split));
  const String command = Utf8ToString(std::string_view(bytes + std::min(split + 1, size), size - std::min(split + 1, size)));

  // The syntax error locator: -1 (no quoted fragment), 0 (not told) or a 1-based position.
  auto kind = TQXCommandExceptionKind::ekOther;
  const int offset = MySQLSyntaxErrorOffset(message, command, kind);
  if (offset < -1 || offset > static_cast<int>(command.size())) __builtin_trap();
  const bool quoted = message.find(u"to use near '") != String::npos || message.find(u"syntax near '") != String::npos;
  if ((offset == -1) == quoted) __builtin_trap();
  if (kind != TQXCommandExceptionKind::ekOther && kind != TQXCommandExceptionKind::ekInvalidParams) __builtin_trap();

  // The name of a missing object comes out of the message, without its quotes.
  String objName;
  if (MySQLErrorKind(1146, message, objName) != TQXCommandExceptionKind::ekObjNotExists) __builtin_trap();
  if (objName.find(u'\'') != String::npos || message.find(objName) == String::npos) __builtin_trap();
  MySQLErrorKind(1064, message, objName);
  if (!objName.empty()) __builtin_trap();

  TMySQLLib::IsEmbeddedName(message);

  // The column text, exactly its bytes, into values of the types that parse text.
  static TMySQLLib lib(nullptr);
  static TMySQLSession session(&lib, nullptr);
  TQXMySQLValueContext ctx;
  ctx.Session = &session;
  const std::vector<char> text(bytes, bytes + split);
  for (TQXDataType type : {TQXDataType::dtDateTime, TQXDataType::dtTime, TQXDataType::dtDate,
                           TQXDataType::dtDateTimeStamp, TQXDataType::dtInt32, TQXDataType::dtUInt64,
                           TQXDataType::dtSingle, TQXDataType::dtBCD, TQXDataType::dtCurrency,
                           TQXDataType::dtBoolean, TQXDataType::dtWideString}) {
    void* value = nullptr;
    uint32_t len = 0;
    bool notNull = false;
    try {
      if (!QXMySQLTextToValue(ctx, u"c", text.data(), static_cast<uint32_t>(text.size()), {}, type, value, len, notNull))
        __builtin_trap();
    } catch (const Exception&) {
      continue;
    }
    // A date is exactly "YYYY-MM-DD".
    if (type == TQXDataType::dtDate && text.size() != 10) __builtin_trap();
  }

  // Metadata texts: a type's list sizes stay within the text; an argument's type and a key's
  // names are taken from the text.
  TQXMySQLTypeName typeName;
  QXMySQLParseTypeName(ctx, message, typeName);
  if ((typeName.BaseName == u"ENUM" || typeName.BaseName == u"SET") && typeName.Len > message.size()) __builtin_trap();
  if (typeName.BaseName.size() > message.size()) __builtin_trap();
  for (bool ansi : {false, true})
    for (const TQXMySQLProcArg& arg : QXMySQLParseProcArgs(message, ansi)) {
      if (message.find(arg.Type) == String::npos) __builtin_trap();
      if (arg.Mode == TParamType::ptResult && arg.Name != u"result") __builtin_trap();
    }
  for (const TQXMySQLCommentKey& key : QXMySQLParseKeyComment(command, message)) {
    if (key.Name != command + u"_to_" + key.RefTable) __builtin_trap();
    if (message.find(key.RefTable) == String::npos || message.find(key.RefCatalog) == String::npos) __builtin_trap();
  }
  return 0;
}
