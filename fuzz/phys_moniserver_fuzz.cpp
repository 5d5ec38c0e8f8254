// Bytes from a hostile peer sent to a live remote monitor server over the loopback; after each
// input a well-behaved application connects, traces one numbered item and disconnects. Whatever
// the hostile bytes did to their own connection, every item of the well-behaved one must arrive,
// in order, within the bound wait, and both connections must then end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "RtlClock.h"
#include "RtlString.h"
#include "uQXMoniRemoteServer.h"

using namespace Quonix;

namespace {

using K = TQXMoniRemoteQueueEventKind;

struct TSeen {
  K Event;
  uint32_t ProcessID;
  String Message;
};

std::mutex GLock;
std::vector<TSeen> GSeen;

TQXMoniRemoteServer& Server() {
  static TQXMoniRemoteServer* server = [] {
    auto* s = new TQXMoniRemoteServer();
    s->SetPort(0);
    s->OnMessage = [](TQXMoniRemoteServer*, TQXMoniRemoteQueueItem* AItem) {
      std::lock_guard g(GLock);
      GSeen.push_back({AItem->FEvent, AItem->FProcessID, AItem->FMessage});
    };
    s->OnError = [](TQXMoniRemoteServer*, const String&, const Exception&) {};
    s->SetTracing(true);
    return s;
  }();
  return *server;
}

int Connect() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(Server().BoundPort()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Thousands of connections a second can leave the loopback short of ports for a moment
  // (closed ones wait out their time): a failed connect is tried again within the bound wait.
  const uint64_t until = GetTickCount64Ms() + 10000;
  for (;;) {
    const int h = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (h >= 0 && ::connect(h, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return h;
    if (h >= 0) ::close(h);
    if (GetTickCount64Ms() > until) std::abort();
    Sleep(10);
  }
}

void Send(int AHandle, const void* AData, size_t ASize) {
  // The server may close a hostile connection before all of it is sent.
  ::send(AHandle, AData, ASize, MSG_NOSIGNAL);
}

void SendItem(int AHandle, K AEvent, uint32_t AProcessID, const String& AText) {
  TQXMoniRemoteQueueItem item;
  item.FEvent = AEvent;
  item.FProcessID = AProcessID;
  item.FMessage = AText;
  TQXMoniRemoteStream stream;
  stream.Open(nullptr, TQXMoniRemoteStreamMode::omWrite);
  stream.WriteItem(item);
  const TBytes packet = stream.GetPacket();
  Send(AHandle, packet.data(), packet.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  static uint32_t round = 0;
  ++round;
  const int hostile = Connect();
  Send(hostile, AData, ASize);
  ::shutdown(hostile, SHUT_WR);

  const String probe = u"probe " + IntToStr(static_cast<int64_t>(round));
  const uint32_t pid = 0x7F000000u | (round & 0xFFFFFF);
  const int good = Connect();
  SendItem(good, K::ptConnectClient, pid, u"/bin/good;Good");
  SendItem(good, K::ptNotify, pid, probe);
  SendItem(good, K::ptDisConnectClient, pid, String());
  const uint64_t until = GetTickCount64Ms() + 10000;
  for (;;) {
    {
      // In order among whatever else came (the hostile bytes may claim the same identity).
      std::lock_guard g(GLock);
      const K wanted[] = {K::ptConnectClient, K::ptNotify, K::ptDisConnectClient};
      size_t found = 0;
      for (const TSeen& s : GSeen)
        if (found < 3 && s.ProcessID == pid && s.Event == wanted[found] && (s.Event != K::ptNotify || s.Message == probe))
          ++found;
      if (found == 3) {
        GSeen.clear();
        break;
      }
    }
    if (GetTickCount64Ms() > until) std::abort();
    Sleep(1);
  }
  ::close(good);
  ::close(hostile);
  // Each input ends with the server quiet again: nothing it allocated for this input's
  // connections is still on its way in a connection thread when the next input (or the leak
  // check after this one) begins.
  while (Server().ClientCount() != 0) {
    if (GetTickCount64Ms() > until) std::abort();
    Sleep(1);
  }
  return 0;
}
