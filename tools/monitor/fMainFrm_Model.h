// The trace monitor's model, apart from its widgets: the trace buffer every monitored application
// has. The buffer keeps the application's trace lines, bounded by an item count or a memory
// measure; when full it overwrites its oldest lines, in the paging modes after appending every
// line to a page-out file. It exports to a text file.
//
// Threads: the items are read and written under a re-entrant lock; the property setters take none
// (the monitor runs everything on its main thread). A reader (TQXMoniBuffer::TReader) holds the
// lock for many reads: what it reads is one state of the buffer, and the reads cost no lock each.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "RtlDateTime.h"
#include "RtlObject.h"
#include "RtlSync.h"
#include "RtlTypes.h"
#include "uQXMoniRemoteServer.h"
#include "uQXStanIntf.h"

namespace Quonix {

// Stored in the settings by its ordinal.
QX_ENUM(TQXMoniBufferMode, tmLimitItems, tmLimitItemsAndPage, tmLimitMemory, tmLimitMemoryAndPage)

// A mode from its stored ordinal: an unknown one is tmLimitMemory.
TQXMoniBufferMode QXMoniBufferModeOf(int64_t AOrdinal);

// The buffer's bounds that hold whatever it is told: at least one slot always (a count capacity
// of at least 1, a memory capacity of at least C_QX_MoniSlotMeasure + 1, a line larger than the
// capacity stored alone); texts cut after C_QX_MoniMaxTextChars characters with a mark; every
// mode under C_QX_MoniMaxBufferMeasure.
inline constexpr int C_QX_MoniSlotMeasure = 48;
inline constexpr int C_QX_MoniMaxTextChars = 65536;
inline constexpr int64_t C_QX_MoniMaxBufferMeasure = int64_t{256} << 20;

// One stored item.
struct TQXMonBufferItemInfo {
  static constexpr uint32_t C_WholeLine = UINT32_MAX;
  uint32_t FID = 0;    // 1 for the first item after the last clear, then counting up
  // Where the text's first line ends, or C_WholeLine: the display line is the text up to it and
  // " ...", made when asked for, so that a multi-line item holds one text.
  uint32_t FLineEnd = C_WholeLine;
  int64_t FTime = 0;   // the monitor's tick (ms) of the event
  String FText;        // the full escaped text, line breaks included
};

class TQXMoniBuffer : public TObject {
  QX_CLASS(TQXMoniBuffer, TObject)
 public:
  // Memory mode, capacity 262144, tab width 2, no page-out file; cleared.
  TQXMoniBuffer();
  ~TQXMoniBuffer() override;

  int GetCount();
  int GetTotalItems() const { return FTotalItems; }
  // Items in the count modes, the memory measure in the memory modes. Changing it, or the mode,
  // clears the buffer: what it held may not fit the new bound.
  int GetCapacity() const { return FCapacity; }
  void SetCapacity(int AValue);
  TQXMoniBufferMode GetMode() const { return FMode; }
  void SetMode(TQXMoniBufferMode AValue);
  // A relative name is taken in the per-user folder QXMoniFilesFolder().
  const String& GetPagingFile() const { return FPagingFile; }
  void SetPagingFile(const String& AValue) { FPagingFile = AValue; }
  // Blanks for one TAB; 0 or less writes "#9".
  int GetTabWidth() const { return FTabWidth; }
  void SetTabWidth(int AValue) { FTabWidth = AValue; }

  // Escapes AText and stores it as the newest item. A failing page-out is raised once (the item
  // is stored all the same, over the oldest), then passed over until a page-out succeeds again.
  void Add(String AText, int64_t ATime);
  void Clear();
  // The export: UTF-16LE after FF FE, one item after the other with its number and time when
  // asked, each line ended by CR LF; created 0600 (a relative name in QXMoniFilesFolder()). A file
  // that cannot be written raises EFCreateError and the buffer stays as it was.
  void SaveToFile(const String& AFileName, bool AWithIDs, bool AWithTimes);
  // Whether anything changed since the last call.
  bool CheckChanged();

  // Items by logical index: 0 the oldest, Count - 1 the newest; each read takes the lock.
  String GetText(int AIndex);
  uint32_t GetID(int AIndex);
  TDateTime GetTime(int AIndex);
  String GetFullText(int AIndex);

  // Holds the buffer's lock while it lives, so that many reads (the rows a list paints, the lines
  // a copy collects) see one state of the buffer and take the lock once. Another thread's Add
  // waits meanwhile: keep a reader for one batch of reads, not across waits.
  class TReader {
   public:
    explicit TReader(TQXMoniBuffer& ABuffer) : FBuffer(ABuffer), FHold(ABuffer.FLock) {}
    TReader(const TReader&) = delete;
    TReader& operator=(const TReader&) = delete;
    int GetCount() const { return static_cast<int>(FBuffer.FItems.size()); }
    String GetText(int AIndex) const { return DisplayLine(Slot(AIndex)); }
    uint32_t GetID(int AIndex) const { return Slot(AIndex).FID; }
    TDateTime GetTime(int AIndex) const { return FBuffer.TimeOf(Slot(AIndex)); }
    // Valid while the reader lives.
    const String& GetFullText(int AIndex) const { return Slot(AIndex).FText; }

   private:
    const TQXMonBufferItemInfo& Slot(int AIndex) const { return FBuffer.FItems[FBuffer.SlotOf(AIndex)]; }
    TQXMoniBuffer& FBuffer;
    TLockGuard FHold;
  };

  // Appends every display line to the page-out file (0600, never through a symbolic link, other
  // writers locked out), in UTF-8, each ended by CR LF.
  void PageOut();

 private:
  using TSlot = TQXMonBufferItemInfo;
  static String DisplayLine(const TSlot& ASlot);
  // Under the lock.
  int SlotOf(int AIndex) const;
  TDateTime TimeOf(const TSlot& ASlot) const;
  bool CountMode() const { return FMode == TQXMoniBufferMode::tmLimitItems || FMode == TQXMoniBufferMode::tmLimitItemsAndPage; }
  bool Paging() const {
    return FMode == TQXMoniBufferMode::tmLimitItemsAndPage || FMode == TQXMoniBufferMode::tmLimitMemoryAndPage;
  }
  // What a slot counts in the memory measure: its display line and text.
  static int64_t Measure(const TSlot& ASlot);
  // Whether one more slot of AMeasure fits the bound.
  bool SlotFits(int64_t AMeasure) const;

  // The slots in blocks that never move as more are added, found through a table small enough
  // to stay in the cache (a random read of a large buffer misses once for its slot, not also for
  // the way to it).
  class TSlots {
   public:
    size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }
    TSlot& operator[](size_t AIndex) { return FBlocks[AIndex / C_BlockSlots][AIndex % C_BlockSlots]; }
    const TSlot& operator[](size_t AIndex) const { return FBlocks[AIndex / C_BlockSlots][AIndex % C_BlockSlots]; }
    // One more slot at the end, as new.
    void emplace_back() {
      if (FCount == FBlocks.size() * C_BlockSlots) FBlocks.push_back(std::make_unique<TSlot[]>(C_BlockSlots));
      ++FCount;
    }
    void clear() {
      FBlocks.clear();
      FCount = 0;
    }

   private:
    static constexpr size_t C_BlockSlots = 256;
    std::vector<std::unique_ptr<TSlot[]>> FBlocks;
    size_t FCount = 0;
  };
  TSlots FItems;
  int FPtr = -1;
  int FCapacity = 262144;
  int64_t FAllocatedSize = 0;
  TQXMoniBufferMode FMode = TQXMoniBufferMode::tmLimitMemory;
  String FPagingFile;
  int FTotalItems = 0;
  TDateTime FBaseTime;
  bool FChanged = false;
  TCriticalSection FLock;
  int FTabWidth = 2;
  bool FPageOutFailed = false;  // reported once until a page-out succeeds again
};

// The folder relative names of the monitor's files are taken in: "Monitor" beside the settings
// file.
String QXMoniFilesFolder();

// The monitor's settings, shared by every client record; stored under the settings key
// "\Software\Velmor\Quonix\Monitor".
class TQXMoniOptions : public TObject {
  QX_CLASS(TQXMoniOptions, TObject)
 public:
  bool ClntAutoSwitch = true;
  bool AdaptAutoSwitch = false;
  bool CollectingPaused = false;
  bool DisplayingPaused = false;
  int BufferCapacity = 262144;
  String BufferPageFile;
  TQXMoniEventKinds EventKinds = AllEventKinds();
  TQXMoniBufferMode BufferMode = TQXMoniBufferMode::tmLimitMemory;
  bool StayOnTop = false;
  int ListeningPort = 8050;
  bool FormatWithID = true;
  bool FormatWithTime = true;
  int TabWidth = 2;
  // The receiver's own bounds, kept beside the thirteen: the address listened on, the most
  // applications served at once, how long an application must have been silent before a newcomer
  // at that bound takes its place (ms), and whether other users' applications are served.
  String BindAddress = u"127.0.0.1";
  int MaxClients = 64;
  int IdleGrace = 60000;
  bool AdmitOtherUsers = false;

  static TQXMoniEventKinds AllEventKinds();
  // Each value read on its own: one missing or damaged (not a number, a mode of no known
  // ordinal, a capacity that leaves a buffer no slot, a port outside 1-65535) keeps its default
  // and the others are read all the same. Without the key every value keeps its default.
  void LoadFromRegistry();
  // Writes all the values; a failure goes to the application's exception handling and the
  // values written before it stay written.
  void SaveToRegistry() const;
};


// ---------------------------------------------------------------------------------------------
// Client and adapter records

class TQXMoniAdapterInfo;

// What the adapter records need of the objects tree: nodes under a root, each with a text and
// the record it shows. The pane's tree list implements it; tests use a recording one.
class IQXMoniAdapterTree {
 public:
  using TNode = void*;
  virtual ~IQXMoniAdapterTree() = default;
  virtual TNode Root() = 0;
  virtual int ChildCount(TNode ANode) = 0;
  virtual TNode Child(TNode ANode, int AIndex) = 0;
  virtual TNode Parent(TNode ANode) = 0;
  virtual String Text(TNode ANode) = 0;
  // The first child of ANode whose text equals AText as AnsiSameText compares, or null. This one
  // looks at every child; a tree with wide levels answers from an index.
  virtual TNode FindChild(TNode ANode, const String& AText);
  virtual TNode AddChild(TNode AParent, const String& AText) = 0;
  virtual void Delete(TNode ANode) = 0;
  virtual TQXMoniAdapterInfo* Data(TNode ANode) = 0;
  virtual void SetData(TNode ANode, TQXMoniAdapterInfo* AInfo) = 0;
  // Scrolls the node into view and focuses it.
  virtual void Focus(TNode ANode) = 0;
};

// One row of the properties grid: under "Statistics" or under "Parameters".
struct TQXMoniStatRow {
  bool Parameter = false;
  String Caption;
  String Value;
};

// The most statistics triples an adapter keeps, and the most characters its statistics hold
// together: a peer's updates are bounded like its trace lines.
inline constexpr int C_QX_MoniMaxStatItems = 4096;
inline constexpr size_t C_QX_MoniMaxStatChars = 4 * 1024 * 1024;

// One traced object an application registered.
class TQXMoniAdapterInfo : public TObject {
  QX_CLASS(TQXMoniAdapterInfo, TObject)
 public:
  // Takes path and handle from the register event.
  TQXMoniAdapterInfo(TQXMoniOptions* AOptions, const TQXMoniRemoteQueueItem& AEvent);

  const String& GetPath() const { return FPath; }
  uint32_t GetHandle() const { return FHandle; }
  const Variant& GetStat() const { return FStat; }

  // Places the record at its path's node, making the nodes missing; focuses it with
  // AdaptAutoSwitch. An empty path inserts nothing.
  void InsertIntoTree(IQXMoniAdapterTree& ATree);
  // Deletes the path's nodes left without children, from the last segment up.
  void RemoveFromTree(IQXMoniAdapterTree& ATree);
  // The statistics of an update event (triples of name, value, item kind), bounded in items and
  // characters.
  void UpdateState(const TQXMoniRemoteQueueItem& AEvent);
  // The rows of the statistics and parameters, and the SQL text (the last SQL item's); secret
  // values show as "*****", every text masked of secrets.
  void ShowStat(std::vector<TQXMoniStatRow>& ARows, String& ASQL) const;

 private:
  // The child of ANode whose text equals ASegment (ignoring case), or null.
  static IQXMoniAdapterTree::TNode FindPathNode(IQXMoniAdapterTree& ATree, IQXMoniAdapterTree::TNode ANode,
                                                const String& ASegment);

  String FPath;
  uint32_t FHandle = 0;
  Variant FStat;
  TQXMoniOptions* FOptions;
};

// One connected application: its caption, its trace lines' formatter and buffer, its adapters.
class TQXMoniClientInfo : public TObject {
  QX_CLASS(TQXMoniClientInfo, TObject)
 public:
  // AClients: the captions of the clients listed before this one (for the caption's process-id
  // part).
  TQXMoniClientInfo(const TQXMoniRemoteServerQueueItem& AConnect, const std::vector<String>& AClients,
                    TQXMoniOptions* AOptions);
  ~TQXMoniClientInfo() override;

  const String& GetCaption() const { return FCaption; }
  TQXMoniBuffer* GetBuffer() const { return FBuffer.get(); }
  // The buffer handed over (the main window keeps a gone client's buffer); the record has none
  // after it.
  std::unique_ptr<TQXMoniBuffer> TakeBuffer() { return std::move(FBuffer); }
  int GetAdapterCount() const { return static_cast<int>(FAdapters.size()); }
  TQXMoniAdapterInfo* GetAdapter(int AIndex) const { return FAdapters.at(static_cast<size_t>(AIndex)).get(); }

  // Same host (letters in any case), process and monitor client.
  bool IsClient(const TQXMoniRemoteServerQueueItem& AEvent) const;
  TQXMoniAdapterInfo* GetAdapterInfo(const TQXMoniRemoteQueueItem& AEvent) const;
  // Takes the record; at the ceiling of C_QX_Mon_MaxAdapters records the oldest goes first.
  TQXMoniAdapterInfo* AddAdapterInfo(std::unique_ptr<TQXMoniAdapterInfo> AInfo);
  // Releases the record (the first occurrence).
  void RemoveAdapterInfo(TQXMoniAdapterInfo* AInfo);
  // The records handed over, in registration order (the objects pane keeps those of a gone
  // client while it shows them); the record has none after it.
  std::vector<std::unique_ptr<TQXMoniAdapterInfo>> TakeAdapters() { return std::exchange(FAdapters, {}); }

  // The line into the buffer unless collecting is paused; ATime in monitor milliseconds.
  void Trace(String AText, int64_t ATime);
  // One notification as an indented trace line (levels kept also for filtered ones), its
  // arguments as name=value pairs with secrets masked; AAppTime is the application's 32-bit tick.
  void Notify(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AText, const String& ASenderPath,
              const Variant& AArgs, uint32_t AAppTime);
  // The application's tick in the monitor's 64-bit scale: each tick is taken from the one
  // before modulo 2^32, so a wrap of the application's counter costs nothing.
  int64_t MonitorTime(uint32_t AAppTime);

 private:
  void BuildCaption(const TQXMoniRemoteServerQueueItem& AConnect, const std::vector<String>& AClients);

  String FCaption;
  String FHost;
  uint32_t FProcessID = 0;
  uint32_t FMonitorID = 0;
  std::vector<std::unique_ptr<TQXMoniAdapterInfo>> FAdapters;
  int FLevel = 0;
  std::unique_ptr<TQXMoniBuffer> FBuffer;
  TQXMoniOptions* FOptions;
  int64_t FStartupTimeDelta = 0;  // the application's tick less the monitor's, at connection
  int64_t FAppTicks = 0;          // the application's ticks, unwrapped
  uint32_t FLastAppTick = 0;
  String FLastSender;
  String FLine;  // where Notify builds a line: its memory kept, each line stored at its own size
};

}  // namespace Quonix
