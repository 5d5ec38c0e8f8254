// The remote monitor protocol, shared by the client that sends trace events over TCP and the
// server of the monitor program that receives them: the queue item with its argument block, the
// packet stream with its framing and value encodings, the queue and its worker thread, and the
// list of registered traced objects.
//
// A packet is a 32-bit little-endian body length N and N bytes of body. The body is the event
// kind (integer), a block "{" with ID 0, the fields of the kind, and "}". Values: integers and
// long words in 4 bytes, Booleans in 1, floats and dates as 8-byte doubles, strings as UTF-8 with
// a 32-bit byte count, blobs with a 32-bit byte count. All integers are little endian.
//
// Input from the wire is never trusted: a body above C_QX_Mon_MaxPacketSize is refused before
// anything is allocated for it, a body is taken in chunks of C_QX_Mon_ReadChunkSize (memory
// follows the bytes that arrived, not the length announced), every count and skip is checked
// against the bytes that are left, and unknown kinds and element codes raise EQXMoniException
// naming what was found and where.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "RtlSocket.h"
#include "RtlStream.h"
#include "RtlVariant.h"
#include "uQXStanIntf.h"

namespace Quonix {

QX_ENUM(TQXMoniRemoteQueueEventKind, ptNone, ptConnectClient, ptDisConnectClient, ptRegisterAdapter,
        ptUnRegisterAdapter, ptUpdateAdapter, ptNotify)
using TQXMoniRemoteQueueEventKinds = TQXSet<TQXMoniRemoteQueueEventKind>;

// The monitor program's port unless told otherwise.
inline constexpr int C_QX_Mon_DefaultPort = 8050;
inline constexpr int32_t C_QX_Mon_PacketVersion = 1;
inline constexpr int32_t C_QX_Mon_PacketBodyBlockID = 0;
// The largest packet body either side builds or accepts. A longer announced body closes the
// connection before anything is allocated for it.
inline constexpr uint32_t C_QX_Mon_MaxPacketSize = 16 * 1024 * 1024;
// A body is received in pieces of at most this many bytes.
inline constexpr uint32_t C_QX_Mon_ReadChunkSize = 64 * 1024;
// The most objects one connection of the server may have registered at a time (its default),
// and the most text their paths may hold together (characters). A connection that registers
// beyond either is closed.
inline constexpr int C_QX_Mon_MaxAdapters = 65536;
inline constexpr size_t C_QX_Mon_MaxAdapterPathChars = 4 * 1024 * 1024;

// Queue policy: above C_QX_Mon_QueueWaitCount waiting items a posting thread waits 1 ms, at
// most C_QX_Mon_QueueWaitSteps times; above C_QX_Mon_QueueDropCount all waiting items are dropped.
inline constexpr int C_QX_Mon_QueueWaitCount = 100;
inline constexpr int C_QX_Mon_QueueWaitSteps = 10;
inline constexpr int C_QX_Mon_QueueDropCount = 1000;

// The labels of the fields. They are not sent; errors name the field with them.
inline constexpr char16_t S_QX_MsgVersion[] = u"VER";
inline constexpr char16_t S_QX_MsgEvent[] = u"EVT";
inline constexpr char16_t S_QX_MsgProcessId[] = u"PID";
inline constexpr char16_t S_QX_MsgMonitorId[] = u"MID";
inline constexpr char16_t S_QX_MsgText[] = u"MSG";
inline constexpr char16_t S_QX_MsgArgs[] = u"ARG";
inline constexpr char16_t S_QX_MsgAdapterHandle[] = u"HND";
inline constexpr char16_t S_QX_MsgNotifyKind[] = u"KND";
inline constexpr char16_t S_QX_MsgNotifyStep[] = u"STP";
inline constexpr char16_t S_QX_MsgTime[] = u"TIM";

// Whether AHost names another machine than the loopback: False for "127.0.0.1" and "localhost"
// (letters in any case), True for every other host. (Despite its name it answers whether the host
// is NOT the local one: the monitor shows the host part of a caption exactly then.)
bool QXMoniRemoteIsLocalHost(const String& AHost);

// The error of the packet stream and of the argument block.
QX_EXCEPTION_CLASS(EQXMoniException, Exception)

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteArgsStream

// The memory of an item's argument block: one heap block of about the block's size, kept when
// the item is emptied for another block. (The plain memory stream grows in 8 KiB steps: every
// small block of a busy queue would hold 8 KiB of its own.)
class TQXMoniRemoteArgsStream : public TMemoryStream {
  QX_CLASS(TQXMoniRemoteArgsStream, TMemoryStream)
 public:
  TQXMoniRemoteArgsStream() = default;
  // Empty again, keeping the memory for the next block.
  void Reset() {
    FSize = 0;
    FPosition = 0;
  }

 protected:
  void* Realloc(int64_t& ANewCapacity) override;
};

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteQueueItem

// One event on its way: made by the client from a trace call, or by the server from a packet.
// Each side derives its own item class.
class TQXMoniRemoteQueueItem : public TObject {
  QX_CLASS(TQXMoniRemoteQueueItem, TObject)
 public:
  uint32_t FProcessID = 0;  // the traced application's process
  uint32_t FMonitorID = 0;  // the monitor client inside that process
  TQXMoniRemoteQueueEventKind FEvent = TQXMoniRemoteQueueEventKind::ptNone;
  TQXMoniEventKind FKind = TQXMoniEventKind::ekLiveCycle;  // notify
  TQXMoniEventStep FStep = TQXMoniEventStep::esStart;     // notify
  uint32_t FHandle = 0;     // the traced object's handle; 0 = none
  String FMessage;          // connect and notify
  String FPath;             // the traced object's dotted path
  TQXMoniRemoteArgsStream FArgs;  // the argument block
  int32_t FProc = 0;        // not used by the protocol
  uint32_t FTime = 0;       // the client's millisecond tick when the item was made

  // The argument block of an event's argument list: nothing for an empty list; else the element
  // count - 1 and one element per argument, coded by its kind. An object reference is accepted
  // only as the unassigned (0) or null (1) marker, sent as code 7; class references, variants
  // and interfaces are programming errors. A pointer goes out as its low 32 bits (code 5 has 4
  // bytes on the wire).
  void SetArgs(TVarRecList AArgs);
  void SetArgs(const VarRec* AArgs, size_t ACount);
  // The argument block of a variant array (object items): nothing for Unassigned or Null; else
  // the high bound (-1 for no elements) and one element per entry mapped by variant type.
  void SetArgs(const Variant& AArgs);
  // The argument block as a variant array with indexes 0..H; Unassigned for an empty block.
  // Raises EQXMoniException for a malformed block.
  Variant GetArgs() const;
  // Walks the argument block as GetArgs does, without building values: EQXMoniException when
  // it is malformed.
  void CheckArgs() const;
};

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteStream

QX_ENUM(TQXMoniRemoteStreamMode, omRead, omWrite)

// One packet body being written or read. Writing collects the body and Close sends it framed;
// reading takes one whole packet (from a connection or any stream) and decodes it value by value.
// Every value operation takes the field's label first; read errors name it with the offset.
// A stream belongs to one thread.
class TQXMoniRemoteStream {
 public:
  // omWrite starts an empty body (AConnection may be null: GetPacket then gives the bytes);
  // omRead receives one whole packet from the connection, within AReadTimeout ms for the whole
  // of it (INFINITE: no bound). A failed receive closes the stream and raises: EQXMoniException
  // "Encounter EOF" when the connection ended early, EQXMoniException when the announced body
  // is over the limit, ESocketError when the connection failed (ETIMEDOUT: the packet did not
  // arrive in time).
  void Open(TTcpClient* AConnection, TQXMoniRemoteStreamMode AMode, uint32_t AReadTimeout = INFINITE);
  // omRead from a stream (a packet in memory, a file): the same framing and checks.
  void Open(TStream* ASource);
  // In omWrite mode sends the packet when there is a connection; frees the body.
  void Close();
  bool IsOpen() const { return FOpen; }
  // omWrite: the framed packet as Close sends it (length and body).
  TBytes GetPacket() const;

  void WriteBeginBlock(int32_t AID);
  void WriteEndBlock();
  void WriteInteger(const char16_t* AName, int32_t AValue);
  void WriteLongWord(const char16_t* AName, uint32_t AValue);
  void WriteString(const char16_t* AName, StringView AValue);
  void WriteBlob(const char16_t* AName, const void* AData, size_t ASize);
  void WriteBoolean(const char16_t* AName, bool AValue);
  void WriteFloat(const char16_t* AName, double AValue);
  void WriteDate(const char16_t* AName, TDateTime AValue);

  // Raises "Encounter unexpected block of parameters" unless the next byte is "{" with this ID.
  void ReadBeginBlock(int32_t AID);
  // Skips everything up to the next "}" and consumes it: fields a reader does not know are
  // ignored at the end of a block.
  void ReadEndBlock();
  bool IsEndBlock() const;
  int32_t ReadInteger(const char16_t* AName);
  uint32_t ReadLongWord(const char16_t* AName);
  // A count of 0 or less gives an empty text.
  String ReadString(const char16_t* AName);
  // The same into ADest, whose memory is used again.
  void ReadString(const char16_t* AName, String& ADest);
  // Replaces ADest's content with the blob; a count of 0 or less gives an empty blob.
  void ReadBlob(const char16_t* AName, TMemoryStream& ADest);
  // The same into an item's block, whose memory is used again.
  void ReadBlob(const char16_t* AName, TQXMoniRemoteArgsStream& ADest);
  bool ReadBoolean(const char16_t* AName);
  double ReadFloat(const char16_t* AName);
  TDateTime ReadDate(const char16_t* AName);

  // A whole item as the body of its kind: the event kind, the block and the kind's fields.
  // The connect packet carries C_QX_Mon_PacketVersion.
  void WriteItem(const TQXMoniRemoteQueueItem& AItem);
  // Reads a whole body into AItem (the fields its kind carries; its texts and block reuse their
  // memory) and answers the packet version of a connect packet (0 for other kinds). An unknown event kind, notify kind or step and a
  // malformed argument block raise EQXMoniException.
  int32_t ReadItem(TQXMoniRemoteQueueItem& AItem);

 private:
  template <class TReceive>
  void ReceivePacket(const TReceive& AReceive);
  void CheckOpen(TQXMoniRemoteStreamMode AMode) const;
  // Checked reads at FPosition.
  const uint8_t* Take(const char16_t* AName, size_t ASize);
  template <class T>
  T ReadRaw(const char16_t* AName);
  // The count of a string or blob, checked against what is left; 0 for a count of 0 or less.
  size_t ReadCount(const char16_t* AName);
  template <class T>
  void WriteRaw(T AValue);

  TTcpClient* FConnection = nullptr;
  // omWrite: the length placeholder and the body; omRead: the body, its memory kept for the next
  // packet up to C_KeptBuffer bytes.
  TBytes FBuffer;
  static constexpr size_t C_KeptBuffer = 256 * 1024;
  size_t FPosition = 0;
  int FBlockLevel = 0;
  TQXMoniRemoteStreamMode FMode = TQXMoniRemoteStreamMode::omRead;
  bool FOpen = false;
};

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteQueue and its worker

class TQXMoniRemoteQueueWorker;

// Items waiting for the worker, oldest first. Posting threads and the one worker meet under
// FQueueCriticalSection; the count for back-pressure is read without it. The count holds the
// items in the list and those the worker took in a bunch and has not taken out of its hand yet.
class TQXMoniRemoteQueue {
 public:
  explicit TQXMoniRemoteQueue(TQXMoniRemoteQueueWorker* AThread = nullptr) : FThread(AThread) {}
  ~TQXMoniRemoteQueue() { Clear(); }
  TQXMoniRemoteQueue(const TQXMoniRemoteQueue&) = delete;
  TQXMoniRemoteQueue& operator=(const TQXMoniRemoteQueue&) = delete;

  // The worker to wake; set before the first item is posted.
  void SetThread(TQXMoniRemoteQueueWorker* AThread) { FThread = AThread; }
  // The client's rule: waits (1 ms steps, C_QX_Mon_QueueWaitSteps at most) while more than
  // C_QX_Mon_QueueWaitCount items wait; drops all waiting items when more than
  // C_QX_Mon_QueueDropCount wait; appends.
  void PostItem(std::unique_ptr<TQXMoniRemoteQueueItem> AItem);
  // Appends without a rule (the server keeps its own bounds); wakes the worker when nothing was
  // waiting.
  void AppendItem(std::unique_ptr<TQXMoniRemoteQueueItem> AItem) { Append(std::move(AItem), false); }
  // Appends all of AItems in their order under one lock, without a rule, and empties AItems; wakes
  // the worker once when nothing was waiting.
  void AppendItems(std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>>& AItems);
  // The oldest item, or null.
  std::unique_ptr<TQXMoniRemoteQueueItem> GetItem();
  // Moves up to AMost of the oldest items, in their order, to the end of AInto under one lock:
  // the worker's hand, which it empties front first. They still count as waiting (Count) until
  // the worker calls Taken for them: at the latest as it takes the last of them out of its hand.
  void TakeItems(std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>>& AInto, size_t AMost);
  void Taken(int ACount) { FCount.fetch_sub(ACount, std::memory_order_acq_rel); }
  // The oldest item's kind without taking it; ptNone when empty.
  TQXMoniRemoteQueueEventKind GetNextEvent();
  void Clear();
  int Count() const { return FCount.load(std::memory_order_acquire); }

 private:
  void Append(std::unique_ptr<TQXMoniRemoteQueueItem> AItem, bool ADropAboveLimit);

  TQXMoniRemoteQueueWorker* FThread;
  TCriticalSection FQueueCriticalSection;
  // Under FQueueCriticalSection: the waiting items are FList from FHead on (a vector that keeps
  // its memory; taken items leave empty places at the front until it is emptied or compacted).
  using TList = std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>>;
  size_t Waiting() const { return FList.size() - FHead; }
  // Drops the empty places at the front once they are the larger part.
  void Compact();
  static constexpr size_t C_CompactFrom = 64;
  TList FList;
  size_t FHead = 0;
  std::atomic<int> FCount{0};
};

// A thread that takes the items of its queue one by one (DoAction) while items wait. It is
// created without running: Resume starts it, Pause holds it between items (the cooperative pause
// in place of suspending it). An exception from DoAction ends the thread (FatalException).
// The most-derived class's destructor calls AbortProcessing, so DoAction never runs on a
// half-destroyed object.
class TQXMoniRemoteQueueWorker : public TThread {
  QX_CLASS(TQXMoniRemoteQueueWorker, TThread)
 public:
  TQXMoniRemoteQueueWorker() = default;
  ~TQXMoniRemoteQueueWorker() override { AbortProcessing(); }

  // Wakes the thread: an item waits.
  void Signal() { FItemAvailableEvent.SetEvent(); }
  // Ends the thread (also a paused or never started one) and waits for it.
  void AbortProcessing();
  // True from the moment the thread goes for items until it has handled the last one it took,
  // so "no item waits and none is processed" can be told apart from "the last one is in hand".
  bool Processing() const { return FProcessing.load(); }

 protected:
  virtual void DoAction() = 0;
  virtual TQXMoniRemoteQueue* GetQueue() = 0;
  // How long the thread waits for an item before it calls DoIdle; INFINITE: never idle.
  virtual uint32_t GetIdleTimeout() { return INFINITE; }
  // Called when no item came within GetIdleTimeout (not while paused or terminated).
  virtual void DoIdle() {}
  void Execute() override;

 private:
  TEvent FItemAvailableEvent{false, false};  // auto-reset
  std::atomic<bool> FProcessing{false};
};

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteAdapterList

// The registered traced objects of one client: (path, handle) pairs, one per handle, found by
// handle and by path through hash indexes. Removing an entry moves the last one into its place,
// so indexes are positions of the moment. Used by one thread.
class TQXMoniRemoteAdapterList {
 public:
  // Registers a path under a handle; a handle registered again takes the new path.
  void AddAdapter(const String& APath, uint32_t AHandle);
  void RemoveAdapter(uint32_t AHandle);
  // The path, or empty.
  String FindByHandle(uint32_t AHandle) const;
  // The handle, or 0. Of several handles with that path, any one.
  uint32_t FindByPath(const String& APath) const;
  // The index, or -1.
  int IndexOf(uint32_t AHandle) const;
  const String& GetPath(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).Path; }
  uint32_t GetHandle(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).Handle; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // The characters of all paths together.
  size_t PathChars() const { return FPathChars; }
  void Clear();

 private:
  struct TEntry {
    String Path;
    uint32_t Handle;
  };
  void UnindexPath(const String& APath, uint32_t AHandle);

  std::vector<TEntry> FItems;
  std::unordered_map<uint32_t, size_t> FByHandle;  // handle -> index in FItems
  std::unordered_multimap<String, uint32_t> FByPath;
  size_t FPathChars = 0;
};

}  // namespace Quonix
