// Test helpers of the remote monitor protocol: byte arrays written as hex, packets made by the
// protocol's own writer, packets read back from memory, a raw TCP client that can also reset its
// connection, and waiting for a condition.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "RtlClock.h"
#include "RtlThread.h"
#include "uQXMoniRemoteBase.h"

namespace QuonixTest {

using namespace Quonix;

// "7B 00 01" -> {0x7B, 0x00, 0x01}; blanks and "|" separate bytes.
inline TBytes Hex(const char* AText) {
  TBytes out;
  for (const char* p = AText; *p;) {
    if (*p == ' ' || *p == '|') {
      ++p;
      continue;
    }
    unsigned v = 0;
    std::sscanf(p, "%2x", &v);
    out.push_back(static_cast<uint8_t>(v));
    p += 2;
  }
  return out;
}

// A body framed as a packet: its 32-bit length in front.
inline TBytes Framed(const TBytes& ABody) {
  TBytes p(4);
  const auto n = static_cast<uint32_t>(ABody.size());
  std::memcpy(p.data(), &n, 4);
  p.insert(p.end(), ABody.begin(), ABody.end());
  return p;
}

// The packet the writer makes of an item.
inline TBytes PacketOf(const TQXMoniRemoteQueueItem& AItem) {
  TQXMoniRemoteStream s;
  s.Open(nullptr, TQXMoniRemoteStreamMode::omWrite);
  s.WriteItem(AItem);
  return s.GetPacket();
}

// A packet read back from memory into an item; answers the version of a connect packet.
inline int32_t ReadPacket(const TBytes& APacket, TQXMoniRemoteQueueItem& AItem) {
  TMemoryStream source;
  source.WriteBuffer(APacket.data(), static_cast<int64_t>(APacket.size()));
  source.SetPosition(0);
  TQXMoniRemoteStream s;
  s.Open(&source);
  const int32_t version = s.ReadItem(AItem);
  s.Close();
  return version;
}

// The argument block of an item as bytes.
inline TBytes ArgBytes(TQXMoniRemoteQueueItem& AItem) {
  auto p = static_cast<const uint8_t*>(AItem.FArgs.GetMemory());
  return TBytes(p, p + AItem.FArgs.GetSize());
}

inline std::unique_ptr<TQXMoniRemoteQueueItem> NewItem(TQXMoniRemoteQueueEventKind AEvent, uint32_t AHandle = 0,
                                                       const String& AText = String()) {
  auto item = std::make_unique<TQXMoniRemoteQueueItem>();
  item->FEvent = AEvent;
  item->FHandle = AHandle;
  item->FProcessID = 4711;
  item->FMonitorID = 3;
  item->FTime = 1000;
  if (AEvent == TQXMoniRemoteQueueEventKind::ptRegisterAdapter)
    item->FPath = AText;
  else
    item->FMessage = AText;
  return item;
}

// Waits up to thirty seconds (a loaded machine under the sanitizers is slow) for a condition; on
// the main thread it runs the queued main-thread calls meanwhile when APump is set.
inline bool WaitUntil(const std::function<bool()>& ACondition, bool APump = false) {
  const uint64_t deadline = GetTickCount64Ms() + 30000;
  while (!ACondition()) {
    if (GetTickCount64Ms() > deadline) return false;
    if (APump)
      CheckSynchronize(1);
    else
      Sleep(1);
  }
  return true;
}

// A plain TCP client on the loopback, for byte-exact packets and for a reset.
class TRawClient {
 public:
  explicit TRawClient(int APort) {
    FHandle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(APort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Connected = ::connect(FHandle, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~TRawClient() { Close(); }
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  void Send(const TBytes& ABytes) const {
    ASSERT_EQ(::send(FHandle, ABytes.data(), ABytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ABytes.size()));
  }
  void Send(const TQXMoniRemoteQueueItem& AItem) const { Send(PacketOf(AItem)); }
  // Sends all bytes; false once the connection has failed (another thread may end it with
  // Shutdown while this one waits for room).
  bool TrySend(const TBytes& ABytes) const {
    return ::send(FHandle, ABytes.data(), ABytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ABytes.size());
  }
  // Sends nothing more; the server sees the end of the data.
  void EndSending() const { ::shutdown(FHandle, SHUT_WR); }
  // Ends both directions without closing: a send waiting in another thread returns.
  void Shutdown() const { ::shutdown(FHandle, SHUT_RDWR); }
  // Ends the connection with a reset instead of an orderly close.
  void Reset() {
    linger l{1, 0};
    ::setsockopt(FHandle, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }
  void Close() {
    if (FHandle >= 0) ::close(FHandle);
    FHandle = -1;
  }
  // True when the server closed the connection within five seconds (a close with unread data
  // arrives as a reset).
  bool ClosedByPeer() const {
    timeval tv{5, 0};
    ::setsockopt(FHandle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    const ssize_t r = ::recv(FHandle, &c, 1, 0);
    return r == 0 || (r < 0 && errno == ECONNRESET);
  }

  bool Connected = false;

 private:
  int FHandle = -1;
};

}  // namespace QuonixTest
