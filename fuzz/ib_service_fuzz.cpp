// What the InterBase/Firebird services wrapper reads from the services manager, without a client
// library. The first byte picks the reader:
//   0: a reply to a line request
//   1: replies to user-list requests (each a 2-byte length and its bytes, until one is empty or
//      another item), then the joined list split into users
//   2: a user list split into users
// Every reader either returns what lies within the reply or refuses it with error 1404.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "uQXPhysIBWrapper_Service.h"

using namespace Quonix;

namespace {

// What was read lies within AReply: no more users than items, no text longer than its bytes
// allow (or than a number's digits).
void Users(std::string_view AData) {
  const std::vector<TIBUserValues> users = IBServiceUsers(AData);
  if (users.size() > AData.size()) __builtin_trap();
  for (const TIBUserValues& user : users)
    for (const String& value : user)
      if (value.size() > AData.size() + 11) __builtin_trap();
}

void Chunks(std::string_view AData) {
  AnsiString list;
  size_t parts = 0;
  while (!AData.empty()) {
    const size_t len = static_cast<uint8_t>(AData[0]);
    const std::string_view reply = AData.substr(1, len);
    AData.remove_prefix(std::min(AData.size(), len + 1));
    const size_t before = list.size();
    const bool more = IBServiceUsersChunk(reply, list);
    if (list.size() - before > reply.size()) __builtin_trap();
    ++parts;
    if (!more) break;
  }
  if (parts == 0) return;
  Users(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view reply(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0: {
        AnsiString line;
        const TIBServiceLineKind kind = IBServiceLine(reply, line);
        if (line.size() > reply.size()) __builtin_trap();
        if (kind != TIBServiceLineKind::lkLine && !line.empty()) __builtin_trap();
        break;
      }
      case 1:
        Chunks(reply);
        break;
      default:
        Users(reply);
        break;
    }
  } catch (const EQXException& e) {
    if (e.GetQXCode() != 1404) __builtin_trap();
  }
  return 0;
}
