// General routines of the foundation.
#pragma once

#include <iterator>
#include <memory>

#include "RtlClasses.h"
#include "RtlExcept.h"
#include "RtlLibrary.h"
#include "RtlSettings.h"
#include "RtlStream.h"
#include "RtlThread.h"
#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXStanIntf.h"

namespace Quonix {

// =============================================================================================
// Routine variables and shared settings. They hold the platform's routines from the start;
// faster versions may be installed process-wide.

using TQXMove = void (*)(const void* ASource, void* ADest, size_t ACount);  // ranges may overlap
using TQXFillChar = void (*)(void* ADest, size_t ACount, uint8_t AValue);
// 0 equal, negative when the first is smaller, positive when it is larger.
using TQXCompareText = int (*)(StringView AStr1, StringView AStr2);

extern TQXMove QXMove;
extern TQXFillChar QXFillChar;
// Case-insensitive comparison of names (ASCII letters folded): parameters, macros, definitions,
// columns, options, expression functions and providers compare with it.
extern TQXCompareText QXCompareText;

// Lists of names: ";" with double quotes and braces; ";" alone; blank alone.
extern TQXParseFmtSettings GParseFmtSettings;
extern TQXParseFmtSettings GSemicolonFmtSettings;
extern TQXParseFmtSettings GSpaceFmtSettings;

// =============================================================================================
// Text routines. Positions are 1-based.

// The LIKE match of the whole text against the mask. Mask items: the many-characters wildcard
// (any run, also empty), the one-character wildcard, the escape character followed by any one
// character (that character literally; an escape at the very end stands for itself), and any
// other character (itself). The mask made of the many-characters wildcard alone matches every
// text, also the empty one; otherwise an empty mask or text matches nothing. With ANoCase both
// are upper-cased (locale-aware) first. AEscape 0 means no escape character.
bool QXStrLike(StringView AStr, StringView AMask, bool ANoCase = false, WideChar AManyCharsMask = u'%',
               WideChar AOneCharMask = u'_', WideChar AEscape = 0);

// Position of the first ASubStr in AStr at or after AOffset (below 1 counts as 1); 0 when absent,
// when ASubStr is empty or when AStr is shorter than AOffset.
int QXPosEx(StringView ASubStr, StringView AStr, int AOffset = 1);
// The start of the last occurrence of ASubStr in AStr (null-terminated, code units compared);
// nullptr when either is nullptr or empty, or when there is none.
const WideChar* QXStrRPos(const WideChar* AStr, const WideChar* ASubStr);
// The first ALen characters when the text is longer; else the text padded with blanks on the
// right (QXPadR) or on the left (QXPadL).
String QXPadR(StringView AStr, int ALen);
String QXPadL(StringView AStr, int ALen);
// Length of a null-terminated text; 0 for nullptr.
int QXWideStrLen(const WideChar* AStr);
// Compares at most AMaxLen characters, ASCII letters folded to upper case, up to the first
// difference or terminating zero: the difference of the two (folded) code units there.
int QXStrLIComp(const WideChar* AStr1, const WideChar* AStr2, int AMaxLen);
// Membership; characters above 255 are never members.
inline bool QXInSet(WideChar AChar, const TQXCharSet& ASet) { return CharInSet(AChar, ASet); }
// Every line break (CR, LF or CR LF) becomes CR LF.
String QXFixCRLF(StringView AStr);
// Every AChar replaced by AReplacement.
String QXStrReplace(StringView AStr, WideChar AChar, WideChar AReplacement);
// The text without its first and last character when it starts and ends with AQuote.
String QXUnquote(StringView AStr, WideChar AQuote = u'"');
// The text from APos up to the next delimiter (or the end); APos moves past that delimiter and,
// with ASkip, over any further delimiters. Beyond the text: empty, APos unchanged.
String QXStrToken(StringView AStr, const TQXCharSet& ADelimiters, int& APos, bool ASkip = false);

// Comparison of the local data engine: -1, 0 or 1. ALocale 0 compares code units (ASCII letters
// folded with ANoCase; a zero in both ends the comparison), any other locale the collation with
// the ignore flags that ANoCase and ANoSymbols ask for. APartial asks whether the first value
// starts with the second. Lengths in code units (bytes of UTF-8 for the ANSI form). No memory is
// allocated once the thread's collator for the locale exists.
int QXCompareAnsiStr(const char* AStr1, const char* AStr2, int ALen1, int ALen2, LCID ALocale, bool ANoCase,
                     bool APartial, bool ANoSymbols);
int QXCompareWideStr(const WideChar* AStr1, const WideChar* AStr2, int ALen1, int ALen2, LCID ALocale,
                     bool ANoCase, bool APartial, bool ANoSymbols);
// Unsigned bytes over the shorter length, then the longer is larger.
int QXCompareByteStr(const uint8_t* AStr1, const uint8_t* AStr2, int ALen1, int ALen2);
int QXCompareUInt64(uint64_t AValue1, uint64_t AValue2);

// The system's text for the calling thread's last error (errno).
String QXLastSystemErrorMsg();

// =============================================================================================
// Value routines

// False for Null and Empty, else the value as a Boolean.
bool QXVarToBool(const Variant& AValue);
int32_t QXVar2Int(const Variant& AValue);
// Same type code, and both Empty, both Null or equal by the variant comparison; never raises.
bool QXSameVariants(const Variant& AValue1, const Variant& AValue2);
// Sum, difference and true quotient by the variant arithmetic, so that BCD values keep their
// exact digits. The quotient is computed with "." as the calling thread's decimal separator; no
// other thread's settings change.
void QXFixFMTBcdAdd(const Variant& AValue1, const Variant& AValue2, Variant& AResult);
void QXFixFMTBcdSub(const Variant& AValue1, const Variant& AValue2, Variant& AResult);
void QXFixFMTBcdDiv(const Variant& AValue1, const Variant& AValue2, Variant& AResult);

// =============================================================================================
// Lists of names: names separated by the delimiter (";" by default).

// The next name from APos (1-based): up to a delimiter outside quotes and brackets, without
// surrounding blanks and control characters, doubled quotes reduced to one; quotes and brackets
// stay. Inside an outermost bracket pair a doubled opening or closing bracket is the bracket
// itself and is reduced to one. APos moves past the delimiter; loop while APos <= length.
// AFieldEnd, when given, receives where the name's raw text ends: the position of its delimiter,
// or length + 1.
String QXExtractFieldName(StringView AStr, int& APos, const TQXParseFmtSettings& AFmt, int* AFieldEnd = nullptr);
String QXExtractFieldName(StringView AStr, int& APos);
// The first list followed by each non-empty name of the second that is not an entry of the first.
String QXMergeFieldNames(StringView AList1, StringView AList2);
// 0 for the empty text, else 1 + the number of ";".
int QXCountFieldNames(StringView AList);
// True when the name is a whole entry of the list (ASCII letters compared without case).
bool QXFieldInFieldNames(StringView AList, StringView AName);
// The non-empty names of the list, in order.
void QXFieldNamesToArray(StringView AList, TQXStringArray& AArray);
// Of a "name=value" item: the text before the first "=" (all of it when there is none), and the
// text after it (empty when there is none). A negative index gives the empty text.
String QXNameFromIndex(const TStrings& AStrings, int AIndex);
String QXValueFromIndex(const TStrings& AStrings, int AIndex);

// =============================================================================================
// System routines

// True when running inside the design environment that hosts the components.
bool QXIsDesignTime();
// The tool chain the library was built with, for connection information.
String QXToolName();

// The index of AItem among the first ACount pointers of AList (-1: all of them); -1 when absent.
// The list is only read.
template <class TList>
int QXIndexOf(const TList& AList, int ACount, const void* AItem) {
  const int n = static_cast<int>(std::size(AList));
  if (ACount < 0) ACount = n;
  QX_ASSERT(ACount <= n);
  auto it = std::begin(AList);
  for (int i = 0; i < ACount; ++i, ++it)
    if (static_cast<const void*>(*it) == AItem) return i;
  return -1;
}

// Command-line switches: an argument starting with "-" (a "/" starts a path here), its name up
// to a blank, ":" or "=" compared without regard to case. The first form answers whether the
// switch is present and, unless ANoValue, sets AValue to what follows the name (or to the next
// argument when the name ends the argument). The second answers the switch's value, "1" for a
// present switch when ADefault is empty, else ADefault when the switch is absent.
bool QXGetCmdParam(const String& AName, bool ANoValue, String& AValue);
String QXGetCmdParam(const String& AName, const String& ADefault);

// Opens a document, folder or address through the GUI hook (by default the desktop's handler:
// xdg-open, the target as its only argument, no shell). When the handler cannot be started, error 800 of the "Comp" layer is
// raised for the object named AObjName, with the system's message.
void QXShell(const String& ACommand, const String& AObjName);
// Starts the program file APath directly through the GUI hook (by default posix_spawn of the
// file, no shell, no arguments); a program that cannot be started raises error 800 as QXShell.
void QXStartProgram(const String& APath, const String& AObjName);
// The folder browser of the GUI hook, limited to file-system folders, with the title: the chosen
// folder's path, empty when the user cancels or no GUI runs.
String QXBrowseForFolder(const String& ATitle);
// Moves a file over the target, copying across file systems; the target is replaced only once
// the copy is complete. Failure raises error 717 with both names and the system's message.
void QXFileMove(const String& ASource, const String& ADest);

// A top-most message box with the OK button (the warning icon when `warning` is set), shown by the
// GUI hook; without a GUI it goes to standard error. Blocks until closed; answers the box's result.
int QXSystemMessage(const String& caption, const String& text, bool warning);

// Sets an environment variable of the process.
void QXSetEnv(const String& AName, const String& AValue);

// Atomic read-modify-write operations (full barriers).
void* QXInterlockedExchangePointer(void*& ATarget, void* AValue);
int32_t QXInterlockedIncrement(int32_t& AValue);
int32_t QXInterlockedDecrement(int32_t& AValue);

// Inside a handler: takes over the exception being handled (nullptr when it is not one of ours).
std::unique_ptr<Exception> QXAcquireExceptionObject();
// Inside a handler: passes the exception being handled to the application's handler.
void QXHandleException();

// Masks every floating-point exception (x87 control word 0x133F, and the SSE unit likewise) and
// answers the previous control words for QXResetFPExc; drivers bracket calls into client
// libraries with them.
uint32_t QXDisableFPExc();
void QXResetFPExc(uint32_t AControlWord);

// =============================================================================================
// Streams, string lists, memory pool, buffer, reference counter and wide-string builder. None of
// them locks: each object is used by one thread at a time.

// A file stream with its own read and write buffer. The buffer mirrors the file bytes from
// FBufStart to FBufEnd, holding changes not yet written while FModified is set.
class TQXFileStream : public TFileStream {
  QX_CLASS(TQXFileStream, TFileStream)
 public:
  // Opens the file as TFileStream does and fills the buffer from position 0.
  TQXFileStream(const String& AFileName, uint16_t AMode, uint16_t AStreamBufferSize, mode_t ARights = 0666);
  // Writes what is pending. A failure there cannot be reported: call SyncBuffer(false) first
  // where it matters.
  ~TQXFileStream() override;

  int32_t Read(void* ABuffer, int32_t ACount) override;
  int32_t Write(const void* ABuffer, int32_t ACount) override;
  int32_t Seek(int32_t AOffset, uint16_t AOrigin) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  void SetSize(int64_t ANewSize) override;

  // Writes pending changes; with AReRead refills the buffer at the current position, else
  // empties it there.
  void SyncBuffer(bool AReRead);

 private:
  bool FModified = false;
  std::unique_ptr<uint8_t[]> FBuffer;
  uint16_t FStreamBufferSize;
  int64_t FPos = 0;
  int64_t FBufStart = 0;
  int64_t FBufEnd = 0;
};

// A read-only stream over memory that belongs to the caller; the stream never frees it.
class TQXReadSharedMemoryStream : public TMemoryStream {
  QX_CLASS(TQXReadSharedMemoryStream, TMemoryStream)
 public:
  ~TQXReadSharedMemoryStream() override;
  void SetData(void* APtr, int64_t ASize) { SetPointer(APtr, ASize); }
};

// Hashing and equality of names as QXCompareText compares them (ASCII letters folded), for hashed
// name indexes; both take string views, so a lookup builds no string.
struct TQXNameHash {
  using is_transparent = void;
  size_t operator()(StringView AName) const noexcept {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over the folded characters
    for (const char16_t c : AName) {
      hash = (hash ^ AsciiUpper(c)) * 1099511628211ull;
    }
    return static_cast<size_t>(hash);
  }
};
struct TQXNameEqual {
  using is_transparent = void;
  bool operator()(StringView A, StringView B) const noexcept { return SameText(A, B); }
};

// A string list that compares ordinally (CompareStr) when case-sensitive and through the
// process-wide QXCompareText otherwise, so that sorting and lookups ignore the locale. The
// update nesting count is GetUpdateCount.
class TQXStringList : public TStringList {
  QX_CLASS(TQXStringList, TStringList)
 public:
  using TStringList::TStringList;
  int CompareStrings(const String& S1, const String& S2) const override;
};

// Blocks of one size from the general allocator. The local data engine reads only the item size.
class TQXMemPool : public TObject {
  QX_CLASS(TQXMemPool, TObject)
 public:
  TQXMemPool(uint32_t AItemSize, uint32_t AItemsPerPage, uint32_t APreallocate);
  void* Alloc();
  void Release(void* APtr);
  uint32_t GetItemSize() const { return FItemSize; }

 private:
  uint32_t FItemSize;
};

// A growable scratch buffer. Check(n) answers memory for at least n + 2 bytes; the buffer never
// shrinks except by Release.
class TQXBuffer : public TObject {
  QX_CLASS(TQXBuffer, TObject)
 public:
  static constexpr uint32_t C_InitialSize = 134;
  TQXBuffer() = default;
  ~TQXBuffer() override;
  TQXBuffer(const TQXBuffer&) = delete;
  TQXBuffer& operator=(const TQXBuffer&) = delete;

  void Release();
  void* Check(uint32_t ALen);
  // Sizes the buffer for a value of ASrcDataLen bytes converted from one data type to another;
  // ADestDataLen receives ASrcDataLen.
  void* Extend(uint32_t ASrcDataLen, uint32_t& ADestDataLen, TQXDataType ASrcType, TQXDataType ADestType);
  void* GetPtr() const { return FBuffer; }
  uint32_t GetSize() const { return FBufferSize; }

  void* FBuffer = nullptr;
  uint32_t FBufferSize = C_InitialSize;
};

// An optional reference count that frees its owner with the last reference, once counting has
// been started by CountRef.
class TQXRefCounter : public TObject {
  QX_CLASS(TQXRefCounter, TObject)
 public:
  explicit TQXRefCounter(TObject* AOwner);
  ~TQXRefCounter() override;
  void CountRef(int32_t AInit = 0);
  void AddRef();
  // May free the owner (and with it this counter).
  void RemRef();
  int32_t GetRefs() const { return FRefs; }

 private:
  int32_t FRefs = -1;
  TObject* FOwner;
};

// Builds UTF-16 text in memory. The stream's size is the text length in bytes; allocated memory
// always holds at least two zero bytes past it, so ToBuf is zero-terminated.
class TQXWideStringBuilder : public TCustomMemoryStream {
  QX_CLASS(TQXWideStringBuilder, TCustomMemoryStream)
 public:
  explicit TQXWideStringBuilder(int32_t ACapacity = 0);
  explicit TQXWideStringBuilder(const String& AStr);
  explicit TQXWideStringBuilder(const AnsiString& AStr);
  ~TQXWideStringBuilder() override;
  TQXWideStringBuilder(const TQXWideStringBuilder&) = delete;
  TQXWideStringBuilder& operator=(const TQXWideStringBuilder&) = delete;

  void SetSize(int64_t ANewSize) override;
  int32_t Write(const void* ABuffer, int32_t ACount) override;

  TQXWideStringBuilder& AppendW(WideChar AChar, int32_t ACount = 1);
  TQXWideStringBuilder& AppendW(StringView AStr);
  TQXWideStringBuilder& AppendW(const WideChar* APStr, int32_t ALen);
  // The character whose code is the byte's value, without any code-page conversion.
  TQXWideStringBuilder& AppendA(char AChar, int32_t ACount = 1);
  // ANSI text, converted.
  TQXWideStringBuilder& AppendA(std::string_view AStr);
  TQXWideStringBuilder& AppendA(const char* APStr, int32_t ALen);

  String ToStr() const;
  const WideChar* ToBuf() const;
  int32_t GetLength() const { return static_cast<int32_t>(FSize / 2); }
  void SetLength(int32_t AValue) { SetSize(int64_t{AValue} * 2); }
  int32_t GetCapacity() const { return FCapacity; }
  void SetCapacity(int32_t AValue);
  void Clear();

 protected:
  virtual void* Realloc(int32_t& ANewCapacity);

 private:
  void Grow(int64_t AEnd);
  int32_t FCapacity = 0;
};

// =============================================================================================
// Text encoding, text files and the diagnostic log

class TEncoding;

// Converts text between ANSI (the locale's charset, UTF-8), UTF-8 and UTF-16. Results of the
// pointer forms live in the given buffer until the next conversion through it.
class TQXEncoder : public TObject {
  QX_CLASS(TQXEncoder, TObject)
 public:
  explicit TQXEncoder(TQXBuffer* ABuffer) : FBuffer(ABuffer) {}

  TQXEncoding GetEncoding() const { return FEncoding; }
  void SetEncoding(TQXEncoding AValue) { FEncoding = AValue; }
  // A named 8-bit (or legacy multi-byte) character set the other side holds its ANSI text in: an
  // iconv name such as "WINDOWS-1251"; empty for none (ANSI stays the process's UTF-8). With one,
  // Encode and Decode of strings write and read the set's bytes for ecANSI, and FromCharset and
  // ToCharset convert between the set and the process's ANSI. Raises EEncodingError for a name
  // the system does not know. Text going into the set is never changed: a character the set
  // cannot hold raises an EQXDBEngineException in ALayers naming the character and the set (by
  // ASessionName when given: the other side's own name of it), 353, or 354 when the text is the
  // value of a named item (a parameter, a column), which it names too.
  void SetCharset(const String& AName, const TQXStringArray& ALayers = {}, const String& ASessionName = String());
  const String& GetCharset() const { return FCharsetName; }
  bool HasCharset() const { return FCharset != nullptr; }
  // ASrcLen bytes of the set as the process's ANSI text, and back; answer the result's length in
  // bytes, ADest receiving its address in the buffer. Without a set the text is handed back as it
  // is. Reading, a byte the set does not define becomes U+FFFD.
  int32_t FromCharset(const void* ASrc, int32_t ASrcLen, void*& ADest);
  // AItem: the parameter or column the text is the value of, for the error; empty for none.
  int32_t ToCharset(const void* ASrc, int32_t ASrcLen, void*& ADest, const String& AItem = String());
  // The byte-order mark: EF BB BF for UTF-8, FF FE for UTF-16, none for ANSI.
  TBytes GetPreamble() const;

  // The text in the encoder's encoding, and back (an odd last UTF-16 byte is dropped).
  RawByteString Encode(StringView AStr) const;
  // Encode for a password: a character the set cannot hold raises 353 without naming it.
  RawByteString EncodeSecret(StringView AStr) const;
  String Decode(std::string_view AStr) const;

  // Converts ASrcLen characters (UTF-16) or bytes from ASrc; answers the result's length
  // (characters for UTF-16, bytes otherwise). ASrcEncoding is ANSI or UTF-16 (ecDefault: UTF-16);
  // ecDefault as the destination is the encoder's encoding. A null ADest receives the result's
  // address (in the buffer, or ASrc itself when nothing needs converting); a given ADest receives
  // the result, the caller providing the room.
  int32_t Encode(const void* ASrc, int32_t ASrcLen, void*& ADest, TQXEncoding ASrcEncoding,
                 TQXEncoding ADestEncoding);
  // The reverse: ADestEncoding is ANSI or UTF-16 (ecDefault: UTF-16); ecDefault as the source
  // is the encoder's encoding.
  int32_t Decode(const void* ASrc, int32_t ASrcLen, void*& ADest, TQXEncoding ADestEncoding,
                 TQXEncoding ASrcEncoding);

 private:
  int32_t Convert(const void* ASrc, int32_t ASrcLen, void*& ADest, TQXEncoding ASrc2, TQXEncoding ADest2);
  RawByteString Encode(StringView AStr, bool ASecret) const;
  // AStr in the set; raises 353 (354 with AItem) for a character the set cannot hold, naming it
  // unless ASecret.
  TBytes ToCharsetBytes(StringView AStr, const String& AItem, bool ASecret) const;
  TQXBuffer* FBuffer;
  TQXEncoding FEncoding = TQXEncoding::ecDefault;
  String FCharsetName;
  TQXStringArray FCharsetLayers;
  String FCharsetSessionName;
  std::shared_ptr<TEncoding> FCharset;
};

// Reads or writes a text file or stream in one encoding. Reading takes CR LF, LF and CR alike
// as one line end; the end-of-line style decides what WriteLine writes.
class TQXTextFile : public TObject {
  QX_CLASS(TQXTextFile, TObject)
 public:
  TQXTextFile(const String& AFileName, bool ARead, bool AAppend, TQXEncoding AEncoding,
              TQXTextEndOfLine AEndOfLine);
  TQXTextFile(TStream* AStream, bool AOwned, bool ARead, bool AAppend, TQXEncoding AEncoding,
              TQXTextEndOfLine AEndOfLine);
  ~TQXTextFile() override;
  TQXTextFile(const TQXTextFile&) = delete;
  TQXTextFile& operator=(const TQXTextFile&) = delete;

  void WriteChar(WideChar AChar);
  void WriteText(StringView AText);
  void WriteLine(StringView AText);

  // False and #0 at the end of the input.
  bool ReadChar(WideChar& AChar);
  // Answers the number of characters placed in ABuffer.
  int32_t ReadChars(WideChar* ABuffer, int32_t ACount);
  // The next line without its line end; empty at the end of the input.
  String ReadLine();
  // The text between two positions, both included, without moving the current position.
  String ExtractString(int64_t AFromPosition, int64_t AToPosition);

  // In characters for UTF-16, in bytes otherwise.
  int64_t GetPosition() const;
  void SetPosition(int64_t AValue);
  TStream* GetStream() const { return FStream; }
  TQXEncoder* GetEncoder() const { return FEncoder.get(); }
  TQXTextEndOfLine GetEndOfLine() const { return FEndOfLine; }
  void SetEndOfLine(TQXTextEndOfLine AValue) { FEndOfLine = AValue; }

 private:
  void Open(bool ARead, bool AAppend);
  bool IsWide() const;
  bool EndsWithLineEnd();
  void WriteBytes(const void* AData, size_t ALen);
  void FlushPendingHigh();

  TStream* FStream;
  bool FStreamOwned;
  std::unique_ptr<TQXBuffer> FBuffer;
  std::unique_ptr<TQXEncoder> FEncoder;
  TQXTextEndOfLine FEndOfLine;
  WideChar FPendingLow = 0;   // second half of a character read as a surrogate pair
  WideChar FPendingHigh = 0;  // first half of a surrogate pair given to WriteChar
  int32_t FLastCharBytes = 0;
};

// Collects indented diagnostic lines.
class TQXLog : public TStringList {
  QX_CLASS(TQXLog, TStringList)
 public:
  void Msg(const String& AMsg);
  void Start(const String& AMsg);
  void Stop();
  void Value(const String& AName, const String& AValue);
  int32_t GetLogLevel() const { return FLogLevel; }

 private:
  int32_t FLogLevel = 0;
};

// =============================================================================================
// Start-up of the unit: the unit's process-wide lock, the expansion cache, the list of worker
// threads; shut-down ends the timer thread and frees them.

void QXStanUtilInitialize();
void QXStanUtilFinalize();

// =============================================================================================
// Worker threads and the timer pool

class TQXThread;

// A message for a worker thread. Perform does the message's work in the worker and answers
// whether the worker goes on with its queue.
class TQXThreadMsgBase : public TObject {
  QX_CLASS(TQXThreadMsgBase, TObject)
 public:
  TQXThreadMsgBase() = default;
  virtual bool Perform(TQXThread* AThread);
};
using TQXThreadMsgClass = TClass;  // a class derived from TQXThreadMsgBase

// Confirms the start: signals the thread's control event.
class TQXThreadStartMsg : public TQXThreadMsgBase {
  QX_CLASS(TQXThreadStartMsg, TQXThreadMsgBase)
 public:
  bool Perform(TQXThread* AThread) override;
};

class TQXThreadStopMsg : public TQXThreadStartMsg {
  QX_CLASS(TQXThreadStopMsg, TQXThreadStartMsg)
};

// Marks the thread terminated, confirms, and ends the current batch.
class TQXThreadTerminateMsg : public TQXThreadMsgBase {
  QX_CLASS(TQXThreadTerminateMsg, TQXThreadMsgBase)
 public:
  bool Perform(TQXThread* AThread) override;
};

// A worker thread driven by a queue of messages, with confirmed start, stop and terminate.
// It is owned: the owner deletes it, which shuts it down and waits for it. A descendant whose
// hooks use its own members calls Shutdown(true) in its own destructor.
class TQXThread : public TThread {
  QX_CLASS(TQXThread, TThread)
 public:
  // Registers the thread in the list of live workers; created suspended and inactive.
  TQXThread();
  ~TQXThread() override;

  bool GetActive() const { return FActive.load(); }
  // Starts (resuming the thread) or stops the worker. A start or stop that is not confirmed in
  // time leaves the worker inactive without an error.
  void SetActive(bool AValue);
  uint32_t GetStartupTimeout() const { return FStartupTimeout; }
  void SetStartupTimeout(uint32_t AValue) { FStartupTimeout = AValue; }
  uint32_t GetIdleTimeout() const { return FIdleTimeout; }
  void SetIdleTimeout(uint32_t AValue) { FIdleTimeout = AValue; }

  // Queues the message (the queue owns it from now on) and wakes the worker.
  void EnqueueMsg(TQXThreadMsgBase* AMsg);
  // Wakes the worker: it runs its idle hook.
  void Ping();
  // Stops the worker and sends the terminate message (whose time-out error reaches the caller);
  // with AWait, waits until the thread has ended (pumping the main-thread queue on the main
  // thread); without, returns after at most one 10 ms pause.
  void Shutdown(bool AWait);
  // Runs the function in the main thread and returns when it has run.
  static void Synchronize(const TThreadProcedure& AMethod) { TThread::Synchronize(nullptr, AMethod); }

 protected:
  void Execute() override;
  void TerminatedSet() override;
  virtual bool DoAllowTerminate() { return true; }
  virtual void DoIdle() {}
  virtual void DoTimeout() {}
  virtual void DoActiveChanged() {}
  virtual TQXThreadMsgClass GetStartMsgClass() const { return TQXThreadStartMsg::StaticClass(); }
  virtual TQXThreadMsgClass GetStopMsgClass() const { return TQXThreadStopMsg::StaticClass(); }
  virtual TQXThreadMsgClass GetTerminateMsgClass() const { return TQXThreadTerminateMsg::StaticClass(); }

 private:
  friend class TQXThreadStartMsg;
  friend class TQXThreadTerminateMsg;
  void EnqueueControlMsg(TQXThreadMsgClass AClass);
  bool CanStop() { return Terminated() && DoAllowTerminate(); }
  void Idle();
  void PerformQueued();
  bool PerformOne(std::unique_ptr<TQXThreadMsgBase> AMsg);

  std::atomic<bool> FActive{false};
  std::atomic<uint32_t> FStartupTimeout{1000};
  std::atomic<uint32_t> FIdleTimeout{1000};
  TCriticalSection FMessagesLock;
  std::vector<std::unique_ptr<TQXThreadMsgBase>> FMessages;
  TEvent FControlEvent{false, false};
  TEvent FMessageEvent{false, false};
};

// The number of live worker threads (TQXThread objects not yet destroyed).
int QXWorkerThreadCount();

QX_ENUM(TQXTimerOption, toSynchronized, toSingleFire, toImmediateFire)
using TQXTimerOptions = TQXSet<TQXTimerOption>;
QX_ENUM(TQXTimerState, tsDisabled, tsWaiting, tsRaised, tsReqRemove)

using TQXTimerEvent = std::function<void()>;
// Answers whether a GUI runs; set by the dialogs library. While set, a synchronized timer fires in
// the main thread when it answers true and is skipped when it answers false.
using TQXCheckGuiRunningFunc = bool (*)();
extern std::atomic<TQXCheckGuiRunningFunc> GCheckGuiRunning;

class TQXTimerData;

// A timer of the library. Every timer of the process is served by one timer thread, created on
// first use. OnTimer runs in that thread, or in the main thread with toSynchronized (see
// GCheckGuiRunning). A timer may disable or delete itself from its own handler. Disabling or
// deleting it from another thread waits until a handler running right now has returned.
class TQXTimer : public TComponent {
  QX_COMPONENT_CLASS(TQXTimer, TComponent)
 public:
  explicit TQXTimer(TComponent* AOwner = nullptr);
  ~TQXTimer() override;

  uint32_t GetInterval() const { return FInterval.load(); }
  void SetInterval(uint32_t AValue);
  bool GetEnabled() const { return FEnabled.load(); }
  void SetEnabled(bool AValue);
  TQXTimerOptions GetOptions() const { return FOptions.load(); }
  void SetOptions(TQXTimerOptions AValue) { FOptions.store(AValue); }
  TQXTimerState GetState() const;
  TQXTimerEvent OnTimer;

  // Sets the interval and enables the timer.
  void Schedule(uint32_t AInterval);
  // Fires as soon as the timer thread gets to it, then at Interval periods.
  void Fire();
  void Loaded() override;

  // Take and give back the pool's lock: no timer fires and no timer is registered meanwhile.
  static void LockTimers();
  static void UnLockTimers();
  // Ends the timer thread; records still registered are not fired again.
  static void Shutdown();

 protected:
  virtual void DoFire();

 private:
  friend class TQXTimerPool;
  void Reregister();
  // Read by the timer thread, so atomic; FData is guarded by the pool's lock.
  std::atomic<uint32_t> FInterval{1000};
  std::atomic<bool> FEnabled{false};
  std::atomic<TQXTimerOptions> FOptions{};
  TQXTimerData* FData = nullptr;
};

// =============================================================================================
// Library loader, per-user settings, INI files, paths and name expansion

QX_ENUM(TQXMachineType, mtUnknown, mt32Bit, mt64Bit, mtOther)
inline constexpr const char16_t* C_QX_MachineTypes[] = {u"Unknown", u"32Bit", u"64Bit", u"Other"};

// The base of every vendor client-library wrapper: loads the library from candidate file names,
// binds its entry points and reports what is missing. A wrapper binds its entry points in
// LoadEntries with GetProc, and overrides GetLibraryInfo to ask the library for its version.
class TQXLibrary : public TObject {
  QX_CLASS(TQXLibrary, TObject)
 public:
  TQXLibrary(const String& ADriverID, TObject* AOwningObj);
  ~TQXLibrary() override;

  // Loads the first candidate that loads (a name with a folder by that full path, never by
  // changing folders), reads its information and binds the entries. Raises error 314 when none
  // loads and ARaiseExcept is set, and error 315 listing the required entries that are missing
  // (the library stays loaded then).
  void Load(const TQXStringArray& ADLLNames, bool ARaiseExcept);
  // The entry's address; nullptr when missing (a missing required entry is remembered for the
  // 315 error) or when nothing is loaded.
  virtual void* GetProc(const String& AName, bool ARequired = true);
  // Frees the library when one is loaded.
  virtual void Unload();

  const String& GetDriverID() const { return FDriverID; }
  TObject* GetOwningObj() const { return FOwningObj; }
  const String& GetProduct() const { return FProduct; }
  const String& GetVersionName() const { return FVersionName; }
  const String& GetCopyright() const { return FCopyright; }
  const String& GetInfo() const { return FInfo; }
  const String& GetDLLName() const { return FDLLName; }
  const TQXStringArray& GetFailedProcs() const { return FFailedProcs; }
  int64_t GetVersion() const { return FVersion; }
  const String& GetVersionStr() const { return FVersionStr; }
  HMODULE GethDLL() const { return FhDLL; }

 protected:
  // Clears the texts and the version; then the full file name of the loaded library. Shared
  // libraries carry no version block: wrappers ask the library itself.
  virtual void GetLibraryInfo();
  virtual void LoadLibrary(const TQXStringArray& ADLLNames, bool ARaiseExcept);
  virtual void LoadEntries() = 0;

  String FDriverID;
  TObject* FOwningObj;
  String FProduct;
  String FVersionName;
  String FCopyright;
  String FInfo;
  String FDLLName;
  TQXStringArray FFailedProcs;
  int64_t FVersion = 0;
  String FVersionStr;
  HMODULE FhDLL = nullptr;
};

// The library's settings key "\Software\Velmor\Quonix" of the per-user settings store, its values
// read and written with an empty section name. Read-only: the key is not created.
class TQXConfigFile : public TRegistryIniFile {
  QX_CLASS(TQXConfigFile, TRegistryIniFile)
 public:
  explicit TQXConfigFile(bool AReadOnly);
};

// A value of the settings key; empty when missing.
String QXReadRegValue(const String& AName);
void QXWriteRegValue(const String& AName, const String& AValue);
// An environment variable; empty when missing.
String QXReadEnvValue(const String& AName);

// The in-memory INI file of the definition files: written back (atomically, mode 0600) only when
// something changed, also when it is freed.
class TQXIniFile : public TMemIniFile {
  QX_CLASS(TQXIniFile, TMemIniFile)
 public:
  explicit TQXIniFile(const String& AFileName, mode_t AFileMode = 0600) : TMemIniFile(AFileName, AFileMode) {}
  // Saves pending changes. A failing save cannot raise from here: it goes to the application's
  // exception handler, so callers that must know call UpdateFile themselves first.
  ~TQXIniFile() override;
  void WriteString(const String& ASection, const String& AIdent, const String& AValue) override;
  void DeleteKey(const String& ASection, const String& AIdent) override;
  void EraseSection(const String& ASection) override;
  void UpdateFile() override;
  bool GetModified() const { return FModified; }

 private:
  bool FModified = false;
};

// Folder of the running program, without a trailing delimiter.
String QXGetAppPath();
// The program's folder followed by AName.
String QXGetAppLocalFile(const String& AName);
// The path with a trailing delimiter when it is not empty and ends in none ("/" or "\").
String QXNormPath(const String& APath);
// The file name without folder ("/" or "\") and without extension.
String QXExtractFileNameNoPath(const String& AName);
// The user's documents folder, or empty.
String QXGetMyDocsPath();
// The definition file to use: the explicit name (placed in the program's folder when it has no
// folder), else the default name in the program's folder when that file exists, else the global
// name. All three are expanded first; "\" in the result becomes "/".
String QXGetBestPath(const String& AExplicitName, const String& AGlobalName, const String& ADefName);
// Expands references written as "$(" NAME ")": from AParams (NAME=value lines), the cache, RAND (a
// new random number), NEXT (the next free number of the file the text names), APP (the program's
// folder), the environment, the settings key, and TEMP ($TMPDIR or /tmp); names found in the
// environment or the settings are cached, also empty ones. Values expand in turn, up to a fixed
// depth, so a name that refers to itself stops there.
String QXExpandStr(const String& AStr, const TStrings* AParams = nullptr);
// The machine of an executable file from its ELF header (cached for the last file name).
TQXMachineType QXGetLibMachineType(const String& AFileName);

// =============================================================================================
// Values as text, for traces and error details

// Empty "<unassigned>", Null "<null>"; text as it is (in double quotes with AQuotes); unsigned
// 8-, 16- and 32-bit integers as "$" and 2, 4 or 8 hexadecimal digits; anything else by the
// platform's conversion, "<unknown>" when that fails. Never fails.
String QXValToStr(const Variant& AValue, bool AQuotes = false);
// A name of a name/value pair: a text name as it is, except that a leading "@" is dropped and
// then AQuoteValue is false; any other value through QXValToStr with quotes. AQuoteValue tells
// whether the pair's value is to be quoted.
String QXIdentToStr(const Variant& AName, bool& AQuoteValue);

}  // namespace Quonix

// =============================================================================================
// Number, date and version conversions (uQXStanUtil_Conv.cpp)

namespace Quonix {

// 10 to the power k for k = 0..15 (callers index 1..15).
inline constexpr int64_t C_QX_ScaleFactor[16] = {1LL,
                                                 10LL,
                                                 100LL,
                                                 1000LL,
                                                 10000LL,
                                                 100000LL,
                                                 1000000LL,
                                                 10000000LL,
                                                 100000000LL,
                                                 1000000000LL,
                                                 10000000000LL,
                                                 100000000000LL,
                                                 1000000000000LL,
                                                 10000000000000LL,
                                                 100000000000000LL,
                                                 1000000000000000LL};

// ---------------------------------------------------------------------------------------------
// Dates, times and ticks. A day number counts days with 1 = 0001-01-01; a time of day counts
// milliseconds since midnight.

TSQLTimeStamp QXDateTime2SQLTimeStamp(TDateTime AValue);
TDateTime QXSQLTimeStamp2DateTime(const TSQLTimeStamp& AValue);
bool QXIsSQLTimeStampBlank(const TSQLTimeStamp& AValue);
// The stamp of the time of day on 1899-12-30, and of the day at 00:00.
TSQLTimeStamp QXTime2SQLTimeStamp(int32_t ATime);
TSQLTimeStamp QXDate2SQLTimeStamp(int32_t ADate);
int32_t QXSQLTimeStamp2Date(const TSQLTimeStamp& AValue);
// The platform's conversion of a value (a stamp, a date-time or text) to a stamp.
void QXVar2SQLTimeStamp(const Variant& AValue, TSQLTimeStamp& AResult);
int32_t QXSQLTimeStamp2Time(const TSQLTimeStamp& AValue);
// Milliseconds / 86 400 000.
TDateTime QXTime2DateTime(int32_t ATime);
// A date-time without date part in milliseconds (plus 0.1, truncated).
int32_t QXDateTime2Time(TDateTime AValue);
TDateTime QXDate2DateTime(int32_t ADate);
// The day number of the date part (for a negative date-time the integer part is the date).
int32_t QXDateTime2Date(TDateTime AValue);
// The date and the time, following the sign convention of dates before 1899-12-30; impossible
// parts raise EConvertError.
TDateTime QXEncodeDateTime(uint16_t AYear, uint16_t AMonth, uint16_t ADay, uint16_t AHour, uint16_t AMinute,
                           uint16_t ASecond, uint16_t AMSec);
// Milliseconds since 0001-01-01 00:00 minus one day (86 400 000 is 0001-01-01 00:00) and back.
// Counts before that raise EConvertError.
TDateTime QXMSecs2DateTime(double AMSecs);
double QXDateTime2MSecs(TDateTime AValue);
// The monotonic millisecond tick: 64 bits, never wraps.
uint64_t QXGetTickCount();
// The high-resolution counter, in nanoseconds.
uint64_t QXGetPerformanceCounter();
// True when at least ATimeout milliseconds have passed since the tick AStartTick.
bool QXTimeout(uint64_t AStartTick, uint64_t ATimeout);

// ---------------------------------------------------------------------------------------------
// Numbers and BCD. The buffer forms allocate nothing on success; only raising an error does.

// Capacity a QXBCD2Str buffer needs: sign, 64 digits, a leading "0", the separator and the zero.
inline constexpr int C_QX_BcdStrBufLen = 68;
// Capacity a QXCurr2Str buffer needs: "-922337203685477.5808".
inline constexpr int C_QX_CurrStrBufLen = 21;

// Decimal text into a BCD record: blanks, an optional sign, digits with at most one decimal
// separator, blanks. Leading zeros of the integer part are dropped; precision = digits left,
// places = digits after the separator. "0" and the empty text give the zero of precision 8 and
// places 2; a text of zeros only gives the empty record. Other text raises EConvertError; more
// than 64 digits (or 63 after the separator) raise error 43. ALen -1: up to a terminating zero.
void QXStr2BCD(const char* ABuf, int ALen, TBcd& ABcd, char ADecSep);
void QXStr2BCD(const WideChar* ABuf, int ALen, TBcd& ABcd, WideChar ADecSep);
// The shortest decimal text of a BCD record ("12.5", "-0.05", "100"). The 8-bit form writes a
// terminating zero after the text (ABuf holds C_QX_BcdStrBufLen characters); the 16-bit form
// writes exactly ALen characters. A malformed record raises EConvertError.
void QXBCD2Str(char* ABuf, int& ALen, const TBcd& ABcd, char ADecSep);
void QXBCD2Str(WideChar* ABuf, int& ALen, const TBcd& ABcd, WideChar ADecSep);
// A decimal expansion 0.d1d2... x 10^AExponent (ADigits: digit characters, zero-terminated).
void QXFloatRec2BCD(const char* ADigits, int AExponent, bool ANegative, TBcd& ABcd);
// At most 18 significant digits and 15 after the decimal point, rounded to nearest, trailing
// zeros dropped. Magnitudes of 10^64 and more raise error 43; NaN and infinities EConvertError.
void QXDouble2BCD(Extended AValue, TBcd& ABcd);
// False when the record is malformed.
bool QXBCD2Double(const TBcd& ABcd, Extended& AValue);
// Precision and places; one less of each when the last digit after the point is 0.
void QXBcdGetMetrics(const TBcd& ABcd, uint16_t& APrecision, uint16_t& AScale);
// True when every digit after the decimal point is 0 (also when there are none).
bool QXBcdIsDecimalPartEmpty(const TBcd& ABcd);

// An integer of ASize bytes (1, 2, 4 or 8; signed unless AUnsigned) as decimal text with AScale
// digits after the thread's decimal separator ("0.05" for 5 with scale 2). In: ABuf is the
// buffer and ALen its capacity in characters; out: ABuf points at the text, right-aligned before
// a terminating zero in the buffer's last character, and ALen is its length.
void QXInt2Str(const void* AValue, int ASize, char*& ABuf, int& ALen, int AScale, bool AUnsigned = false);
void QXInt2Str(const void* AValue, int ASize, WideChar*& ABuf, int& ALen, int AScale, bool AUnsigned = false);
// Decimal text (characters at or below the blank around it, an optional sign) into an integer of
// ASize bytes. With AScale > 0 (signed targets only) the thread's decimal separator may appear;
// AScale digits after it are kept (further ones cut off) and the value is scaled by 10^AScale.
// A value outside the exact range of the target raises error 43 naming the type ("Byte", "Word",
// "LongWord", "UInt64", "ShortInt", "SmallInt", "Integer", "Int64"); text that is not a number
// raises EConvertError. The empty text gives 0. ALen -1: up to a terminating zero.
void QXStr2Int(const char* ABuf, int ALen, void* ATarget, int ASize, bool AUnsigned, int AScale = 0);
void QXStr2Int(const WideChar* ABuf, int ALen, void* ATarget, int ASize, bool AUnsigned, int AScale = 0);

// The general format with APrecision significant digits (0: 18): fixed notation when the digits
// before the point are at most APrecision and the magnitude is at least 0.00001, else "1.5E-7".
String QXFloat2Str(Extended AValue, WideChar ADecSep, int APrecision = 0);
// Blanks, an optional sign, digits with the given separator, an optional exponent. Text that is
// not a number raises EConvertError naming it (the Boolean form answers true or raises).
Extended QXStr2Float(const String& AStr, WideChar ADecSep);
bool QXStr2Float(const char* ABuf, Extended& AValue, char ADecSep);
// The shortest text of a currency value: no thousands separator or symbol, up to 4 decimals. The
// buffer forms write no terminating zero (ABuf holds C_QX_CurrStrBufLen characters).
String QXCurr2Str(Currency AValue, WideChar ADecSep);
void QXCurr2Str(char* ABuf, int& ALen, Currency AValue, char ADecSep);
void QXCurr2Str(WideChar* ABuf, int& ALen, Currency AValue, WideChar ADecSep);
// Number text as QXStr2Float reads it, converted exactly and rounded to 4 decimals (half to
// even). Text that is not a number, or out of the currency range, raises EConvertError. Buffers
// are zero-terminated.
Currency QXStr2Curr(const String& AStr, WideChar ADecSep);
bool QXStr2Curr(const char* ABuf, Currency& AValue, char ADecSep);
bool QXStr2Curr(const WideChar* ABuf, Currency& AValue, WideChar ADecSep);

// ---------------------------------------------------------------------------------------------
// Versions

// "10.2.3" gives 10 x 100^4 + 2 x 100^3 + 3 x 100^2: five parts of two decimal digits, the first
// uncapped, the others capped at 99; text before the first digit is skipped.
int64_t QXVerStr2Int(StringView AVersion);
int64_t QXVerStr2Int(std::string_view AVersion);
// Five (or more) parts joined by "."; a part 99 prints as "0"; empty for 0 and negatives.
String QXVerInt2Str(int64_t AVersion);
// The version information of one of the library's own modules (a "libQuonix_..." file): the
// product description, "major.minor.release.build", "major.minor.release (Build n)" with " Beta"
// for a pre-release, the copyright and comments. False (all empty) for any other file: vendor
// libraries report their versions through their own calls.
bool QXGetVersionInfo(const String& AFileName, String& AProduct, String& AVersion, String& AVersionName,
                      String& ALegalNotice, String& AInformation);

}  // namespace Quonix
