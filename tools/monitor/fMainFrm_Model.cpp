/*
 * Turns the events of a monitored application into indented, masked trace lines and keeps them in
 * a bounded ring of slots. An event's tick is first moved to the monitor's time scale, then
 * nesting level and filters are applied, and the finished line is escaped and stored; a full ring
 * overwrites from its first slot, in the paging modes after appending its lines to a file.
 * Statistics take another path: they are cut to a bound, held by the adapter's record, which a
 * tree shows at its dotted path, and become grid rows on request. The records share one settings
 * object by plain pointer, so it must outlive them.
 */
#include "fMainFrm_Model.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>
#include <optional>
#include <utility>

#include "RtlClock.h"
#include "RtlExcept.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "RtlOS.h"
#include "RtlSettings.h"
#include "RtlStream.h"
#include "RtlString.h"
#include "uQXMoniBase.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

constexpr double C_MsPerDay = 86400000.0;
constexpr char16_t C_CutMark[] = u" ... [cut: %d more characters]";
constexpr char16_t C_NoPagingFile[] = u"No page-out file is set";
constexpr char16_t C_PagingFileError[] = u"Cannot write the page-out file \"%s\": %s";

// Control characters other than CR and LF as blanks (TAB) or "#" and their code; then cut after
// C_QX_MoniMaxTextChars characters, never inside a surrogate pair.
String Escape(String AText, int ATabWidth) {
  // Most texts have nothing to escape: taken whole.
  bool plain = true;
  for (const char16_t c : AText) plain = plain && (c > 31 || c == 13 || c == 10);
  if (plain && AText.size() <= static_cast<size_t>(C_QX_MoniMaxTextChars)) return AText;
  String result;
  result.reserve(AText.size());
  for (const char16_t c : AText) {
    // CR and LF pass unchanged because Add looks for them afterwards to find the end of the first
    // line. An escape character (27) becomes "#27"; a TAB becomes blanks, or "#9" when the width
    // is 0 or less.
    if (c > 31 || c == 13 || c == 10)
      result += c;
    else if (c == 9 && ATabWidth > 0)
      result.append(static_cast<size_t>(ATabWidth), u' ');
    else
      result += u"#" + IntToStr(static_cast<int>(c));
  }
  // The limit applies to the escaped text, which can be longer than what came in, and the mark is
  // added on top of it. An escaped text of 70000 characters keeps 65536 and ends with "[cut: 4464
  // more characters]". If the last kept unit is a high surrogate, 65535 are kept and the mark says
  // 4465.
  if (result.size() > static_cast<size_t>(C_QX_MoniMaxTextChars)) {
    size_t keep = C_QX_MoniMaxTextChars;
    if (result[keep - 1] >= 0xD800 && result[keep - 1] <= 0xDBFF) --keep;
    const auto more = static_cast<int64_t>(result.size() - keep);
    result.resize(keep);
    result += Format(C_CutMark, {more});
  }
  return result;
}

constexpr char16_t C_MoreLines[] = u" ...";
// std::size counts the terminating null of the literal, hence the minus one: 4 characters.
constexpr size_t C_MoreLinesChars = std::size(C_MoreLines) - 1;

// A relative name lives in the monitor's own folder, made for the user alone.
String ResolveFileName(const String& AName) {
  // An absolute name is taken as it is, and no folder is created for it.
  if (!AName.empty() && AName[0] == u'/') return AName;
  const String folder = QXMoniFilesFolder();
  ForceDirectories(folder, 0700);
  return IncludeTrailingPathDelimiter(folder) + AName;
}

}  // namespace

TQXMoniBufferMode QXMoniBufferModeOf(int64_t AOrdinal) {
  // The range is tested before the cast, so that a stored number never becomes an enum value
  // without a name.
  return AOrdinal >= 0 && AOrdinal <= static_cast<int64_t>(TQXMoniBufferMode::tmLimitMemoryAndPage)
             ? static_cast<TQXMoniBufferMode>(AOrdinal)
             : TQXMoniBufferMode::tmLimitMemory;
}

String QXMoniFilesFolder() { return ExtractFilePath(GetSettingsFileName()) + u"Monitor"; }

TQXMoniBuffer::TQXMoniBuffer() { Clear(); }

TQXMoniBuffer::~TQXMoniBuffer() = default;

int TQXMoniBuffer::GetCount() {
  TLockGuard g(FLock);
  return static_cast<int>(FItems.size());
}

void TQXMoniBuffer::SetCapacity(int AValue) {
  // Setting the value already in force returns early and keeps the stored lines; only a real
  // change empties the buffer.
  if (AValue == FCapacity) return;
  FCapacity = AValue;
  Clear();
}

void TQXMoniBuffer::SetMode(TQXMoniBufferMode AValue) {
  if (AValue == FMode) return;
  FMode = QXMoniBufferModeOf(static_cast<int64_t>(AValue));
  Clear();
}

int64_t TQXMoniBuffer::Measure(const TSlot& ASlot) {
  // A single-line item's text is its line: counted once.
  const auto text = static_cast<int64_t>(ASlot.FText.size());
  // Counted in characters, not bytes. "ab", CR LF, "cd" has a text of 6 and a first line of 2, so
  // it measures 48 + 6 + 2 + 4 = 60. Add subtracts the same formula when a slot is overwritten, so
  // a slot's text and line end must not change without FAllocatedSize following.
  return C_QX_MoniSlotMeasure + text +
         (ASlot.FLineEnd == TSlot::C_WholeLine ? 0 : static_cast<int64_t>(ASlot.FLineEnd + C_MoreLinesChars));
}

String TQXMoniBuffer::DisplayLine(const TSlot& ASlot) {
  if (ASlot.FLineEnd == TSlot::C_WholeLine) return ASlot.FText;
  String line;
  line.reserve(ASlot.FLineEnd + C_MoreLinesChars);
  line.append(ASlot.FText, 0, ASlot.FLineEnd);
  line += C_MoreLines;
  return line;
}

bool TQXMoniBuffer::SlotFits(int64_t AMeasure) const {
  // The overall ceiling is tested first and holds for the count modes too, where many long lines
  // could otherwise take far more memory than the item count suggests.
  if (FAllocatedSize + AMeasure >= C_QX_MoniMaxBufferMeasure) return false;
  if (CountMode()) return static_cast<int>(FItems.size()) < std::max(FCapacity, 1);
  // The comparison is strict: with a capacity of 1000 and 900 in use, a slot measuring 99 fits and
  // one measuring 100 does not.
  return FAllocatedSize + AMeasure < std::max<int64_t>(FCapacity, C_QX_MoniSlotMeasure + 1);
}

int TQXMoniBuffer::SlotOf(int AIndex) const {
  const int count = static_cast<int>(FItems.size());
  if (AIndex < 0 || AIndex >= count) throw EListError(Format(u"List index out of bounds (%d)", {AIndex}));
  // FPtr is the newest slot, so the one after it, wrapping at the end, is the oldest. With 5 slots
  // and FPtr 1, index 0 gives slot 2 and index 4 gives 6 - 5 = slot 1. While the ring is still
  // filling, FPtr is the last slot and index 0 wraps to slot 0.
  const int slot = AIndex + FPtr + 1;
  return slot >= count ? slot - count : slot;
}

void TQXMoniBuffer::Add(String AText, int64_t ATime) {
  TSlot added;
  // Escaping and measuring work on a local slot before the lock is taken, so a long text does not
  // hold up a reader.
  added.FText = Escape(std::move(AText), FTabWidth);
  const size_t eol = added.FText.find_first_of(u"\r\n");
  added.FLineEnd = eol == String::npos ? TSlot::C_WholeLine : static_cast<uint32_t>(eol);
  const int64_t measure = Measure(added);
  std::unique_ptr<Exception> pageFailure;
  TLockGuard g(FLock);
  ++FPtr;
  bool fresh = false;
  // The ring can grow only here, when the pointer has run past the last slot. A wrap does not fix
  // the size for good: at the end of each later round SlotFits is asked again and may allow
  // another slot.
  if (FPtr == static_cast<int>(FItems.size())) {
    // The first slot is always made, whatever its size: the buffer never lacks one.
    if (FItems.empty() || SlotFits(measure)) {
      FItems.emplace_back();
      fresh = true;
    } else {
      if (Paging()) {
        // Paging happens before the pointer returns to 0, while every slot still holds its old
        // line. The lock is already held and PageOut takes it again, which works because it is
        // re-entrant.
        try {
          PageOut();
          FPageOutFailed = false;
        } catch (const Exception&) {
          // Told once; meanwhile the buffer overwrites as it would without paging.
          if (!std::exchange(FPageOutFailed, true)) pageFailure = CaptureCurrentException();
        }
      }
      FPtr = 0;
    }
  }
  TSlot& slot = FItems[FPtr];
  // A fresh slot was never added to FAllocatedSize; subtracting its empty measure of 48 would make
  // the total drift downwards with every new slot.
  if (!fresh) FAllocatedSize -= Measure(slot);
  slot.FLineEnd = added.FLineEnd;
  slot.FID = static_cast<uint32_t>(++FTotalItems);
  slot.FTime = ATime;
  slot.FText = std::move(added.FText);
  FAllocatedSize += measure;
  FChanged = true;
  // Raised last, once the slot, the sum and the change flag agree, so the caller gets the error
  // with the item already stored.
  if (pageFailure) pageFailure->Raise();
}

void TQXMoniBuffer::Clear() {
  TLockGuard g(FLock);
  FItems.clear();
  // One before the first slot: the next Add raises it to 0, equal to the empty ring's size, and so
  // makes the first slot.
  FPtr = -1;
  FAllocatedSize = 0;
  FTotalItems = 0;
  // The date and time at which the tick counter stood at 0. If it is day 45000.5 and the counter
  // shows 43200000 ms (12 hours), the base is 45000.0, and TimeOf shows a tick of 43201000 as
  // 12:00:01. A change of the system clock has no effect on shown times until the next Clear.
  FBaseTime = TDateTime(Now().Value - static_cast<double>(GetTickCount64Ms()) / C_MsPerDay);
  FChanged = true;
}

// Reading the flag also resets it, so it serves a single poller; a second one would miss changes
// the first has already taken.
bool TQXMoniBuffer::CheckChanged() { return std::exchange(FChanged, false); }

TDateTime TQXMoniBuffer::TimeOf(const TSlot& ASlot) const {
  return TDateTime(FBaseTime.Value + static_cast<double>(ASlot.FTime) / C_MsPerDay);
}

String TQXMoniBuffer::GetText(int AIndex) { return TReader(*this).GetText(AIndex); }

uint32_t TQXMoniBuffer::GetID(int AIndex) { return TReader(*this).GetID(AIndex); }

TDateTime TQXMoniBuffer::GetTime(int AIndex) { return TReader(*this).GetTime(AIndex); }

// The temporary reader hands out a reference that is good only while it lives; returning a String
// by value copies the text before the lock is released.
String TQXMoniBuffer::GetFullText(int AIndex) { return TReader(*this).GetFullText(AIndex); }

void TQXMoniBuffer::PageOut() {
  TLockGuard g(FLock);
  if (FPagingFile.empty()) throw EFOpenError(String(C_NoPagingFile));
  const String name = ResolveFileName(FPagingFile);
  auto fail = [&](int AError) {
    throw EFOpenError(Format(C_PagingFileError, {name, SysErrorMessage(AError)}));
  };
  // O_NOFOLLOW makes the open fail when the last part of the name is a symbolic link, O_APPEND
  // keeps what earlier rounds wrote, and the mode 0600 matters only when the file is created.
  const int h = ::open(Utf8Encode(name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (h < 0) fail(errno);
  THandleStream out(h);
  try {
    // Does not wait: if another process holds the lock, this fails at once instead of stalling the
    // caller. The lock is advisory, so it keeps out only writers that also use flock, and it ends
    // when the handle is closed.
    if (::flock(h, LOCK_EX | LOCK_NB) != 0) fail(errno);
    std::string bytes;
    // Goes by slot number, not through SlotOf: when Add calls this, FPtr stands one past the last
    // slot, where SlotOf would map wrongly, and slot order is then the order of age. Multi-line
    // items are written as their first line with " ...", unlike in SaveToFile.
    for (size_t i = 0; i < FItems.size(); ++i) bytes += Utf8Encode(DisplayLine(FItems[i])) + "\r\n";
    out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  } catch (...) {
    ::close(h);
    throw;
  }
  // Some file systems report a failed write only at close, so its result counts as a failure of
  // the page-out too.
  if (::close(h) != 0) fail(errno);
}

void TQXMoniBuffer::SaveToFile(const String& AFileName, bool AWithIDs, bool AWithTimes) {
  TLockGuard g(FLock);
  SaveFileAtomically(
      ResolveFileName(AFileName),
      [&](TStream& AOut) {
        const uint8_t bom[] = {0xFF, 0xFE};
        AOut.WriteBuffer(bom, 2);
        String text;
        for (int i = 0; i < static_cast<int>(FItems.size()); ++i) {
          // Oldest first through SlotOf, since after a wrap the slot order is no longer the order
          // of age. The lock is held for the whole export, so the file shows one state of the
          // buffer.
          const TSlot& slot = FItems[SlotOf(i)];
          text.clear();
          if (AWithIDs) text += Format(u"%10d  ", {static_cast<int64_t>(slot.FID)});
          if (AWithTimes) text += FormatDateTime(u"hh:nn:ss:zzz  ", TimeOf(slot));
          text += slot.FText + u"\r\n";
          AOut.WriteBuffer(text.data(), static_cast<int64_t>(text.size() * sizeof(char16_t)));
        }
      },
      CSecretFileRights);
}

// ---------------------------------------------------------------------------------------------
// TQXMoniOptions

namespace {

constexpr char16_t C_OptionsKey[] = u"\\Software\\Velmor\\Quonix\\Monitor";

// A stored 32-bit number, or nothing when missing or damaged.
std::optional<int64_t> ReadNumber(const TRegistry& AReg, const String& AName) {
  try {
    const int64_t value = AReg.ReadInteger(AName);
    // Wide enough for both signed and unsigned 32-bit values, so a caller that stores into an int
    // must still test against INT32_MAX before its cast.
    if (value < INT32_MIN || value > UINT32_MAX) return std::nullopt;
    return value;
  } catch (const ERegistryException&) {
    return std::nullopt;
  }
}

}  // namespace

TQXMoniEventKinds TQXMoniOptions::AllEventKinds() {
  // One bit for each kind: with 3 kinds, (1 << 3) - 1 = 7. The 64-bit one keeps the shift valid
  // beyond 31 kinds.
  return TQXMoniEventKinds::FromBits((uint64_t{1} << EnumCount<TQXMoniEventKind>()) - 1);
}

void TQXMoniOptions::LoadFromRegistry() {
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(C_OptionsKey)) return;
  auto flag = [&](const char16_t* AName, bool& AValue) {
    if (const auto v = ReadNumber(reg, AName)) AValue = *v != 0;
  };
  if (const auto v = ReadNumber(reg, u"ListeningPort"); v && *v >= 1 && *v <= 65535) ListeningPort = static_cast<int>(*v);
  flag(u"ClntAutoSwitch", ClntAutoSwitch);
  flag(u"AdaptAutoSwitch", AdaptAutoSwitch);
  flag(u"CollectingPaused", CollectingPaused);
  flag(u"DisplayingPaused", DisplayingPaused);
  // Only the low 16 bits are read, matching the limit of ordinal 15 in Notify, and bits without a
  // kind are dropped. A stored -1 therefore selects every known kind among the first 16.
  if (const auto v = ReadNumber(reg, u"EventKinds"))
    EventKinds = TQXMoniEventKinds::FromBits(static_cast<uint64_t>(*v & 0xFFFF) & AllEventKinds().Bits());
  // The range is tested here as well because QXMoniBufferModeOf would turn an unknown number into
  // tmLimitMemory, whereas a damaged setting has to leave the present value alone.
  if (const auto v = ReadNumber(reg, u"BufferMode"); v && *v >= 0 && *v <= 3) BufferMode = QXMoniBufferModeOf(*v);
  if (const auto v = ReadNumber(reg, u"BufferCapacity"); v && *v >= 1 && *v <= INT32_MAX)
    BufferCapacity = static_cast<int>(*v);
  if (reg.ValueExists(u"BufferPageFile")) BufferPageFile = reg.ReadString(u"BufferPageFile");
  flag(u"StayOnTop", StayOnTop);
  flag(u"FormatWithID", FormatWithID);
  flag(u"FormatWithTime", FormatWithTime);
  // Zero and negative widths are let through on purpose: they select the "#9" form in Escape.
  if (const auto v = ReadNumber(reg, u"TabWidth"); v && *v >= INT32_MIN && *v <= INT32_MAX) TabWidth = static_cast<int>(*v);
  if (reg.ValueExists(u"BindAddress"))
    if (String address = Trim(reg.ReadString(u"BindAddress")); !address.empty()) BindAddress = address;
  if (const auto v = ReadNumber(reg, u"MaxClients"); v && *v >= 1 && *v <= 4096) MaxClients = static_cast<int>(*v);
  if (const auto v = ReadNumber(reg, u"IdleGrace"); v && *v >= 0 && *v <= INT32_MAX) IdleGrace = static_cast<int>(*v);
  flag(u"AdmitOtherUsers", AdmitOtherUsers);
}

void TQXMoniOptions::SaveToRegistry() const {
  try {
    TRegistry reg;
    reg.OpenKey(C_OptionsKey, true);
    reg.WriteInteger(u"ListeningPort", ListeningPort);
    reg.WriteInteger(u"ClntAutoSwitch", ClntAutoSwitch);
    reg.WriteInteger(u"AdaptAutoSwitch", AdaptAutoSwitch);
    reg.WriteInteger(u"CollectingPaused", CollectingPaused);
    reg.WriteInteger(u"DisplayingPaused", DisplayingPaused);
    reg.WriteInteger(u"EventKinds", static_cast<int64_t>(EventKinds.Bits()));
    // Stored as a number, so changing the order of the enumerators would change the meaning of
    // settings already saved.
    reg.WriteInteger(u"BufferMode", static_cast<int64_t>(BufferMode));
    reg.WriteInteger(u"BufferCapacity", BufferCapacity);
    reg.WriteString(u"BufferPageFile", BufferPageFile);
    reg.WriteInteger(u"StayOnTop", StayOnTop);
    reg.WriteInteger(u"FormatWithID", FormatWithID);
    reg.WriteInteger(u"FormatWithTime", FormatWithTime);
    reg.WriteInteger(u"TabWidth", TabWidth);
    reg.WriteString(u"BindAddress", BindAddress);
    reg.WriteInteger(u"MaxClients", MaxClients);
    reg.WriteInteger(u"IdleGrace", IdleGrace);
    reg.WriteInteger(u"AdmitOtherUsers", AdmitOtherUsers);
  } catch (...) {
    QXHandleException();
  }
}

// ---------------------------------------------------------------------------------------------
// TQXMoniAdapterInfo

namespace {

// The segments of a dotted path; a leading "." gives an empty one, a trailing "." none.
std::vector<String> PathSegments(const String& APath) {
  std::vector<String> segments;
  size_t from = 0;
  // Two dots in a row give an empty segment between them: "A..B" becomes "A", "", "B". An empty
  // path gives no segments, which the tree methods take as nothing to do.
  while (from < APath.size()) {
    const size_t dot = APath.find(u'.', from);
    segments.push_back(APath.substr(from, dot == String::npos ? String::npos : dot - from));
    if (dot == String::npos) break;
    from = dot + 1;
  }
  return segments;
}

// A name and value of a pair as the trace shows them: a secret's value masked, every text
// masked of secret fragments.
void PairText(const Variant& AName, const Variant& AValue, String& AShownName, String& AShownValue) {
  bool quote = false;
  AShownName = QXIdentToStr(AName, quote);
  // The name decides first: under a secret name the whole value is replaced, whatever it holds.
  // Other values are searched for secret fragments, so a longer text keeps its harmless rest.
  AShownValue = QXMoniIsSecretName(AShownName) ? String(C_QX_MoniMasked) : QXMoniMaskText(QXValToStr(AValue, quote));
}

}  // namespace

TQXMoniAdapterInfo::TQXMoniAdapterInfo(TQXMoniOptions* AOptions, const TQXMoniRemoteQueueItem& AEvent)
    : FPath(AEvent.FPath), FHandle(AEvent.FHandle), FOptions(AOptions) {}

IQXMoniAdapterTree::TNode IQXMoniAdapterTree::FindChild(TNode ANode, const String& AText) {
  for (int i = 0; i < ChildCount(ANode); ++i)
    if (AnsiSameText(Text(Child(ANode, i)), AText)) return Child(ANode, i);
  return nullptr;
}

IQXMoniAdapterTree::TNode TQXMoniAdapterInfo::FindPathNode(IQXMoniAdapterTree& ATree, IQXMoniAdapterTree::TNode ANode,
                                                           const String& ASegment) {
  return ATree.FindChild(ANode, ASegment);
}

void TQXMoniAdapterInfo::InsertIntoTree(IQXMoniAdapterTree& ATree) {
  const std::vector<String> segments = PathSegments(FPath);
  if (segments.empty()) return;
  IQXMoniAdapterTree::TNode node = ATree.Root();
  for (const String& segment : segments) {
    // Nodes already there are reused, so "Conn.Q1" and "Conn.Q2" share the node "Conn". Names
    // differing only in case meet in the same node.
    IQXMoniAdapterTree::TNode child = FindPathNode(ATree, node, segment);
    node = child ? child : ATree.AddChild(node, segment);
  }
  ATree.SetData(node, this);
  if (FOptions && FOptions->AdaptAutoSwitch) ATree.Focus(node);
}

void TQXMoniAdapterInfo::RemoveFromTree(IQXMoniAdapterTree& ATree) {
  const std::vector<String> segments = PathSegments(FPath);
  if (segments.empty()) return;
  IQXMoniAdapterTree::TNode node = ATree.Root();
  for (const String& segment : segments)
    if (!(node = FindPathNode(ATree, node, segment))) return;
  // A node with children stays in the tree, so its pointer to this record has to be cleared.
  if (ATree.Data(node) == this) ATree.SetData(node, nullptr);
  // Climbs until a node still has children. Removing "A.B.C" while "A" also has a child "D"
  // deletes C and then B, and stops at A. The parent is fetched before the delete, as the node
  // cannot be asked afterwards.
  while (node != ATree.Root() && ATree.ChildCount(node) == 0) {
    IQXMoniAdapterTree::TNode parent = ATree.Parent(node);
    ATree.Delete(node);
    node = parent;
  }
}

void TQXMoniAdapterInfo::UpdateState(const TQXMoniRemoteQueueItem& AEvent) {
  Variant stat = AEvent.GetArgs();
  if (VarIsArray(stat)) {
    // Bounded: a peer's statistics are kept up to a number of items and of characters.
    const int low = VarArrayLowBound(stat, 1), high = VarArrayHighBound(stat, 1);
    size_t chars = 0;
    int last = low - 1;
    // Counts whole triples only, so an incomplete one at the end is dropped: of 7 elements, 6 are
    // kept. The triple that would pass the character bound is left out together with all after it.
    for (int i = low; i + 2 <= high && (i - low) / 3 < C_QX_MoniMaxStatItems; i += 3) {
      chars += QXValToStr(VarArrayGet(stat, i)).size() + QXValToStr(VarArrayGet(stat, i + 1)).size();
      if (chars > C_QX_MoniMaxStatChars) break;
      last = i + 2;
    }
    if (last < high) {
      // The shortened copy starts at 0 whatever the lower bound of the original was, hence the "i
      // - low" when filling it.
      Variant kept = VarArrayCreate({0, last - low}, varVariant);
      for (int i = low; i <= last; ++i) VarArrayPut(kept, VarArrayGet(stat, i), i - low);
      stat = kept;
    }
  }
  // Each update replaces the former statistics entirely; one without an array leaves ShowStat
  // nothing to show.
  FStat = stat;
}

void TQXMoniAdapterInfo::ShowStat(std::vector<TQXMoniStatRow>& ARows, String& ASQL) const {
  if (!VarIsArray(FStat)) return;
  const int low = VarArrayLowBound(FStat, 1), high = VarArrayHighBound(FStat, 1);
  // Rows are appended and ASQL is set only when an SQL item occurs, so the caller should pass both
  // in empty to see this record alone.
  for (int i = low; i + 2 <= high; i += 3) {
    String name, value;
    PairText(VarArrayGet(FStat, i), VarArrayGet(FStat, i + 1), name, value);
    const Variant kind = VarArrayGet(FStat, i + 2);
    int ordinal = -1;
    // The kind comes from the peer and may not be a number; such a triple is skipped and the
    // others are still shown. A number of no known kind ends in the default branch.
    try {
      ordinal = static_cast<int>(kind.AsInt64());
    } catch (const Exception&) {
      continue;
    }
    switch (static_cast<TQXMoniAdapterItemKind>(ordinal)) {
      case TQXMoniAdapterItemKind::ikSQL: ASQL = QXFixCRLF(value); break;
      case TQXMoniAdapterItemKind::ikParam: ARows.push_back({true, name, value}); break;
      case TQXMoniAdapterItemKind::ikStat:
      case TQXMoniAdapterItemKind::ikClientInfo:
      case TQXMoniAdapterItemKind::ikSessionInfo: ARows.push_back({false, name, value}); break;
      default: break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TQXMoniClientInfo

TQXMoniClientInfo::TQXMoniClientInfo(const TQXMoniRemoteServerQueueItem& AConnect, const std::vector<String>& AClients,
                                     TQXMoniOptions* AOptions)
    : FHost(AConnect.FHost), FProcessID(AConnect.FProcessID), FMonitorID(AConnect.FMonitorID),
      FBuffer(std::make_unique<TQXMoniBuffer>()), FOptions(AOptions) {
  FBuffer->SetMode(AOptions->BufferMode);
  FBuffer->SetCapacity(AOptions->BufferCapacity);
  FBuffer->SetPagingFile(AOptions->BufferPageFile);
  BuildCaption(AConnect, AClients);
  FAppTicks = AConnect.FTime;
  FLastAppTick = AConnect.FTime;
  // With an application tick of 5000 at monitor tick 905000 the delta is -900000, so a later
  // application tick of 5250 becomes 5250 + 900000 = 905250 in MonitorTime.
  FStartupTimeDelta = FAppTicks - static_cast<int64_t>(GetTickCount64Ms());
}

TQXMoniClientInfo::~TQXMoniClientInfo() = default;

void TQXMoniClientInfo::BuildCaption(const TQXMoniRemoteServerQueueItem& AConnect, const std::vector<String>& AClients) {
  const String& text = AConnect.FMessage;
  // The message is "program;name", split at the first semicolon: "app;Main" gives "[P: app] [S:
  // Main]". Without a semicolon the whole text counts as the name and the program part stays
  // empty.
  const size_t semicolon = text.find(u';');
  const String program = semicolon == String::npos ? String() : text.substr(0, semicolon);
  const String name = semicolon == String::npos ? text : text.substr(semicolon + 1);
  const String host = QXMoniRemoteIsLocalHost(AConnect.FHost) ? String() : u"[H: " + AConnect.FHost + u"] ";
  const String programPart = u"[P: " + program + u"]";
  String clientPart;
  if (name.empty()) {
    if (AConnect.FMonitorID > 1) clientPart = u" [S#: " + IntToStr(static_cast<int64_t>(AConnect.FMonitorID)) + u"]";
  } else if (!SameText(name, u"Default")) {
    clientPart = u" [S: " + name + u"]";
  }
  FCaption = host + programPart + clientPart;
  // A caption already listed gets the process id, as in "[P: app] [P#: 4711] [S: Main]". The loop
  // must end there, since FCaption has changed; the longer caption is not compared again.
  for (const String& other : AClients)
    if (SameText(other, FCaption)) {
      FCaption = host + programPart + u" [P#: " + IntToStr(static_cast<int64_t>(AConnect.FProcessID)) + u"]" + clientPart;
      break;
    }
}

bool TQXMoniClientInfo::IsClient(const TQXMoniRemoteServerQueueItem& AEvent) const {
  return SameText(AEvent.FHost, FHost) && AEvent.FProcessID == FProcessID && AEvent.FMonitorID == FMonitorID;
}

TQXMoniAdapterInfo* TQXMoniClientInfo::GetAdapterInfo(const TQXMoniRemoteQueueItem& AEvent) const {
  for (const auto& adapter : FAdapters)
    if (adapter->GetHandle() == AEvent.FHandle) return adapter.get();
  return nullptr;
}

TQXMoniAdapterInfo* TQXMoniClientInfo::AddAdapterInfo(std::unique_ptr<TQXMoniAdapterInfo> AInfo) {
  // Erasing frees the oldest record, so a plain pointer to it kept from an earlier call is no
  // longer valid.
  if (FAdapters.size() >= static_cast<size_t>(C_QX_Mon_MaxAdapters)) FAdapters.erase(FAdapters.begin());
  FAdapters.push_back(std::move(AInfo));
  return FAdapters.back().get();
}

void TQXMoniClientInfo::RemoveAdapterInfo(TQXMoniAdapterInfo* AInfo) {
  for (auto it = FAdapters.begin(); it != FAdapters.end(); ++it)
    if (it->get() == AInfo) {
      // Frees the record; the iterator is invalid after the erase, hence the immediate return.
      FAdapters.erase(it);
      return;
    }
}

void TQXMoniClientInfo::Trace(String AText, int64_t ATime) {
  // The buffer is null once TakeBuffer has handed it over; later lines are then dropped.
  if (!FOptions->CollectingPaused && FBuffer) FBuffer->Add(std::move(AText), ATime);
}

int64_t TQXMoniClientInfo::MonitorTime(uint32_t AAppTime) {
  // The unsigned difference is read as signed: from 4294967290 to 10 is +16 across the wrap, and
  // from 1000 to 990 is -10 for an event arriving late. This holds for gaps below 2^31 ms, about
  // 24.8 days.
  FAppTicks += static_cast<int32_t>(AAppTime - FLastAppTick);
  FLastAppTick = AAppTime;
  return FAppTicks - FStartupTimeDelta;
}

void TQXMoniClientInfo::Notify(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AText,
                               const String& ASenderPath, const Variant& AArgs, uint32_t AAppTime) {
  using S = TQXMoniEventStep;
  // Done before any filter, so that the chain of ticks has no holes from events that are not
  // shown.
  const int64_t time = MonitorTime(AAppTime);
  // An end steps back before its line is built and a start steps in after its own, so ">>" and
  // "<<" of one pair share an indent. An end without its start can take the level below 0; the
  // indent then stays at none.
  if (AStep == S::esEnd) --FLevel;
  const auto ordinal = static_cast<int>(AKind);
  if (!FOptions->CollectingPaused && ordinal <= 15 && FOptions->EventKinds.Contains(AKind)) {
    String& line = FLine;
    line.assign(static_cast<size_t>(std::max(FLevel, 0) * 4), u' ');
    line += AStep == S::esStart ? u">> " : AStep == S::esProgress ? u" . " : u"<< ";
    // The sender is written only when it differs from the last one written: two starts from "Conn"
    // show "Conn." on the first alone. Progress lines neither show nor change it.
    if (AStep != S::esProgress && !ASenderPath.empty() && ASenderPath != FLastSender) {
      line += ASenderPath;
      line += u'.';
      FLastSender = ASenderPath;
    }
    if (QXMoniMayHoldSecret(AText))
      line += QXMoniMaskText(AText);
    else
      line += AText;
    if (VarIsArray(AArgs)) {
      const int low = VarArrayLowBound(AArgs, 1), high = VarArrayHighBound(AArgs, 1);
      // At least one name and value are needed for the brackets. Of 5 elements two pairs are
      // shown, and the odd last one is left out.
      if (high - low >= 1) {
        line += u" [";
        String name, value;
        for (int i = low; i + 1 <= high; i += 2) {
          PairText(VarArrayGet(AArgs, i), VarArrayGet(AArgs, i + 1), name, value);
          if (i != low) line += u", ";
          line += name;
          line += u'=';
          line += value;
        }
        line += u']';
      }
    }
    Trace(String(line), time);
  }
  if (AStep == S::esStart) ++FLevel;
}

}  // namespace Quonix
