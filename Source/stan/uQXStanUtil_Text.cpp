// Text encoder, text file and diagnostic log. "ANSI" is the locale's charset, which is UTF-8 on
// every supported system, so ANSI conversions are UTF-8 conversions and their buffers are sized
// for up to 3 bytes per UTF-16 unit.
#include <algorithm>
#include <cstring>

#include "RtlEncoding.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "uQXStanError.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

// =============================================================================================
// TQXEncoder

namespace {

// GetPreamble writes these marks, and TQXTextFile::Open compares against the same byte values when
// it reads.
constexpr uint8_t C_Utf8Bom[] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t C_Utf16Bom[] = {0xFF, 0xFE};

// ANSI counts as a byte encoding here and is handled as UTF-8, so callers must deal with a set
// charset first.
bool IsByteEncoding(TQXEncoding e) { return e == TQXEncoding::ecANSI || e == TQXEncoding::ecUTF8; }

}  // namespace

TBytes TQXEncoder::GetPreamble() const {
  switch (FEncoding) {
    case TQXEncoding::ecUTF8: return TBytes(std::begin(C_Utf8Bom), std::end(C_Utf8Bom));
    case TQXEncoding::ecUTF16: return TBytes(std::begin(C_Utf16Bom), std::end(C_Utf16Bom));
    default: return TBytes();
  }
}

// The encoding is assigned before the names, so if GetEncoding throws, the previous charset and
// its names stay together. An empty name switches the charset conversion off.
void TQXEncoder::SetCharset(const String& AName, const TQXStringArray& ALayers, const String& ASessionName) {
  if (AName.empty())
    FCharset.reset();
  else
    FCharset = TEncoding::GetEncoding(AName);
  FCharsetName = AName;
  FCharsetLayers = ALayers;
  FCharsetSessionName = ASessionName.empty() ? AName : ASessionName;
}

// Needs FCharset to be set. The conversion is strict: a character the charset lacks is not
// replaced but raises an error that names it, and `at` receives its index.
TBytes TQXEncoder::ToCharsetBytes(StringView AStr, const String& AItem, bool ASecret) const {
  TBytes bytes;
  size_t at = 0;
  if (FCharset->TryGetBytes(AStr, bytes, at)) return bytes;
  // The character as its code point: a surrogate pair as the one character it stands for.
  char32_t c = AStr[at];
  // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A half without its partner
  // is reported by its own value.
  if (c >= 0xD800 && c <= 0xDBFF && at + 1 < AStr.size() && AStr[at + 1] >= 0xDC00 && AStr[at + 1] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (AStr[at + 1] - 0xDC00);
  // For secret text the message shows a "*" in place of the character, so that no part of the text
  // ends up in an error or a log.
  const String character = ASecret ? String(u"*") : Format(u"U+%.4X", {static_cast<int64_t>(c)});
  const int code = AItem.empty() ? 353 : 354;
  const String message = AItem.empty() ? Format(QXGetErrorMessage(code, {}), {character, FCharsetSessionName})
                                       : Format(QXGetErrorMessage(code, {}), {character, AItem, FCharsetSessionName});
  const String text = QXExceptionLayers(FCharsetLayers) + u"-" + IntToStr(code) + u". " + message;
  EQXDBEngineException error(code, text);
  error.AppendError(1, code, text, AItem, TQXCommandExceptionKind::ekOther, -1, -1);
  error.Raise();
}

// Without a charset ADest is the source itself, not a copy, so the caller must neither change nor
// free it. Otherwise it points into FBuffer and lasts until the next use of that buffer. The
// length returned leaves out the terminator.
int32_t TQXEncoder::FromCharset(const void* ASrc, int32_t ASrcLen, void*& ADest) {
  if (!FCharset || ASrcLen <= 0) {
    ADest = const_cast<void*>(ASrc);
    return std::max(ASrcLen, 0);
  }
  const String text = FCharset->GetString(static_cast<const uint8_t*>(ASrc), static_cast<size_t>(ASrcLen));
  auto* out = static_cast<char*>(FBuffer->Check(static_cast<uint32_t>(3 * text.size() + 1)));
  const size_t len = Utf16ToUtf8Buf(text.data(), text.size(), out);
  out[len] = 0;
  ADest = out;
  return static_cast<int32_t>(len);
}

// The way back: the source is UTF-8 and is decoded before being encoded in the charset. AItem
// names the value in the error raised for a character that does not fit. As for ADest, the rules
// of FromCharset hold.
int32_t TQXEncoder::ToCharset(const void* ASrc, int32_t ASrcLen, void*& ADest, const String& AItem) {
  if (!FCharset || ASrcLen <= 0) {
    ADest = const_cast<void*>(ASrc);
    return std::max(ASrcLen, 0);
  }
  // The source is read completely before Check is called, because Check may move the block and the
  // source may lie in it.
  const TBytes bytes =
      ToCharsetBytes(Utf8ToString(std::string_view(static_cast<const char*>(ASrc), static_cast<size_t>(ASrcLen))), AItem,
                     false);
  auto* out = static_cast<uint8_t*>(FBuffer->Check(static_cast<uint32_t>(bytes.size() + 1)));
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = 0;
  ADest = out;
  return static_cast<int32_t>(bytes.size());
}

RawByteString TQXEncoder::Encode(StringView AStr) const { return Encode(AStr, false); }

RawByteString TQXEncoder::EncodeSecret(StringView AStr) const { return Encode(AStr, true); }

RawByteString TQXEncoder::Encode(StringView AStr, bool ASecret) const {
  // A charset replaces just the ANSI encoding; UTF-8 and UTF-16 ignore it.
  if (FCharset && FEncoding == TQXEncoding::ecANSI) {
    const TBytes bytes = ToCharsetBytes(AStr, String(), ASecret);
    return RawByteString(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  if (IsByteEncoding(FEncoding)) return Utf8Encode(AStr);
  if (FEncoding == TQXEncoding::ecUTF16)
    return RawByteString(reinterpret_cast<const char*>(AStr.data()), AStr.size() * 2);
  // The default encoding yields an empty result, so a caller that may have it set must handle it
  // beforehand, as TQXTextFile::WriteText does.
  return RawByteString();
}

String TQXEncoder::Decode(std::string_view AStr) const {
  if (FCharset && FEncoding == TQXEncoding::ecANSI)
    return FCharset->GetString(reinterpret_cast<const uint8_t*>(AStr.data()), AStr.size());
  if (IsByteEncoding(FEncoding)) return Utf8ToString(AStr);
  if (FEncoding == TQXEncoding::ecUTF16) {
    // An odd last byte is no full unit and is dropped.
    String r(AStr.size() / 2, u'\0');
    std::memcpy(r.data(), AStr.data(), r.size() * 2);
    return r;
  }
  return String();
}

// One conversion between a concrete source and destination encoding; see Encode/Decode.
int32_t TQXEncoder::Convert(const void* ASrc, int32_t ASrcLen, void*& ADest, TQXEncoding ASrcEnc,
                            TQXEncoding ADestEnc) {
  using enum TQXEncoding;
  // Lengths are counted in units, two-byte ones for UTF-16 and bytes otherwise, for the source as
  // for the result. A null ADest asks for a result in FBuffer with a terminator; a given ADest
  // must be large enough and gets no terminator.
  if (ASrcEnc == ecDefault || ADestEnc == ecDefault) return 0;
  if (ASrcLen <= 0) {
    // Empty text still gets a non-null pointer, which keeps it apart from a null source.
    if (ASrc != nullptr && ADest == nullptr) ADest = FBuffer->Check(0);
    return 0;
  }
  const size_t n = static_cast<size_t>(ASrcLen);
  const bool srcWide = ASrcEnc == ecUTF16, destWide = ADestEnc == ecUTF16;
  if (ASrcEnc == ADestEnc) {  // nothing to convert: hand back the source, or copy it
    if (ADest == nullptr)
      ADest = const_cast<void*>(ASrc);
    else
      std::memcpy(ADest, ASrc, srcWide ? n * 2 : n);
    return ASrcLen;
  }
  if (srcWide) {  // UTF-16 -> ANSI / UTF-8
    // The worst case is 3 bytes a unit, as for U+20AC; a surrogate pair needs 4 bytes for its two
    // units.
    void* out = ADest != nullptr ? ADest : FBuffer->Check(static_cast<uint32_t>(3 * n + 1));
    size_t len = Utf16ToUtf8Buf(static_cast<const char16_t*>(ASrc), n, static_cast<char*>(out));
    if (ADest == nullptr) {
      static_cast<char*>(out)[len] = 0;
      ADest = out;
    }
    return static_cast<int32_t>(len);
  }
  if (destWide) {  // ANSI / UTF-8 -> UTF-16
    // A byte gives at most one unit: ASCII yields one for one, and a 4-byte sequence yields two.
    void* out = ADest != nullptr ? ADest : FBuffer->Check(static_cast<uint32_t>(2 * n + 2));
    size_t len = Utf8ToUtf16Buf(static_cast<const char*>(ASrc), n, static_cast<char16_t*>(out));
    if (ADest == nullptr) {
      static_cast<char16_t*>(out)[len] = 0;
      ADest = out;
    }
    return static_cast<int32_t>(len);
  }
  // Between ANSI and UTF-8: through UTF-16 in the one buffer, the UTF-16 part first.
  const size_t wideBytes = 2 * n + 2;
  // Both parts are reserved in one call, since a second Check could move the first part. For n =
  // 10 the UTF-16 part takes 22 bytes and the result starts at offset 22 with room for 31.
  uint8_t* buf = static_cast<uint8_t*>(FBuffer->Check(static_cast<uint32_t>(ADest != nullptr ? wideBytes : wideBytes + 3 * n + 1)));
  auto* wide = reinterpret_cast<char16_t*>(buf);
  size_t units = Utf8ToUtf16Buf(static_cast<const char*>(ASrc), n, wide);
  char* out = ADest != nullptr ? static_cast<char*>(ADest) : reinterpret_cast<char*>(buf + wideBytes);
  size_t len = Utf16ToUtf8Buf(wide, units, out);
  if (ADest == nullptr) {
    out[len] = 0;
    ADest = out;
  }
  return static_cast<int32_t>(len);
}

int32_t TQXEncoder::Encode(const void* ASrc, int32_t ASrcLen, void*& ADest, TQXEncoding ASrcEncoding,
                           TQXEncoding ADestEncoding) {
  // Application text is UTF-16 unless stated otherwise, and the destination falls back to the
  // encoder's own encoding. A UTF-8 source is not accepted here and gives 0.
  if (ASrcEncoding == TQXEncoding::ecDefault) ASrcEncoding = TQXEncoding::ecUTF16;
  if (ASrcEncoding == TQXEncoding::ecUTF8) return 0;
  if (ADestEncoding == TQXEncoding::ecDefault) ADestEncoding = FEncoding;
  return Convert(ASrc, ASrcLen, ADest, ASrcEncoding, ADestEncoding);
}

int32_t TQXEncoder::Decode(const void* ASrc, int32_t ASrcLen, void*& ADest, TQXEncoding ADestEncoding,
                           TQXEncoding ASrcEncoding) {
  // The mirror image of Encode: the result defaults to UTF-16 and the source to the encoder's
  // encoding, with UTF-8 refused as the result.
  if (ADestEncoding == TQXEncoding::ecDefault) ADestEncoding = TQXEncoding::ecUTF16;
  if (ADestEncoding == TQXEncoding::ecUTF8) return 0;
  if (ASrcEncoding == TQXEncoding::ecDefault) ASrcEncoding = FEncoding;
  return Convert(ASrc, ASrcLen, ADest, ASrcEncoding, ADestEncoding);
}

// =============================================================================================
// TQXTextFile

TQXTextFile::TQXTextFile(const String& AFileName, bool ARead, bool AAppend, TQXEncoding AEncoding,
                         TQXTextEndOfLine AEndOfLine)
    : TQXTextFile(new TQXFileStream(AFileName,
                                    ARead                   ? fmOpenRead | fmShareDenyWrite
                                    : FileExists(AFileName) ? fmOpenReadWrite | fmShareDenyWrite
                                                            : fmCreate | fmShareDenyWrite,
                                    32767),
                  true, ARead, AAppend, AEncoding, AEndOfLine) {}

TQXTextFile::TQXTextFile(TStream* AStream, bool AOwned, bool ARead, bool AAppend, TQXEncoding AEncoding,
                         TQXTextEndOfLine AEndOfLine)
    : FStream(AStream),
      FStreamOwned(AOwned),
      FBuffer(std::make_unique<TQXBuffer>()),
      FEncoder(std::make_unique<TQXEncoder>(FBuffer.get())),
      FEndOfLine(AEndOfLine) {
  // Must come before Open, which takes the byte-order mark and the width of a character from it.
  FEncoder->SetEncoding(AEncoding);
  try {
    Open(ARead, AAppend);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so an owned stream has
    // to be freed here.
    if (FStreamOwned) delete FStream;
    throw;
  }
}

TQXTextFile::~TQXTextFile() {
  try {
    // A first surrogate half still waiting for its partner is written now, while the stream
    // exists.
    FlushPendingHigh();
  } catch (...) {
  }
  if (FStreamOwned) delete FStream;
}

bool TQXTextFile::IsWide() const {
  // The default encoding is stored as UTF-16, so it shares the two-byte paths.
  return FEncoder->GetEncoding() == TQXEncoding::ecUTF16 || FEncoder->GetEncoding() == TQXEncoding::ecDefault;
}

// Whether the stream's last character is CR or LF.
bool TQXTextFile::EndsWithLineEnd() {
  // Leaves the stream positioned near its end; the caller has to seek before writing.
  const int64_t unit = IsWide() ? 2 : 1;
  const int64_t size = FStream->Seek(int64_t{0}, TSeekOrigin::soEnd);
  if (size < unit) return false;
  uint8_t last[2] = {};
  FStream->Seek(size - unit, TSeekOrigin::soBeginning);
  FStream->ReadBuffer(last, unit);
  // UTF-16 is stored low byte first: the bytes 0A 00 give 10, a line feed.
  const uint16_t c = unit == 2 ? static_cast<uint16_t>(last[0] | (last[1] << 8)) : last[0];
  return c == '\r' || c == '\n';
}

void TQXTextFile::Open(bool ARead, bool AAppend) {
  if (ARead) {
    // A leading byte-order mark tells the text's encoding, whatever encoding was asked for, and is
    // no part of the text; without one the asked encoding holds.
    uint8_t head[3] = {};
    int32_t got = 0;
    // A stream may return fewer bytes than asked for, so reading goes on until there are three or
    // the stream ends.
    for (int32_t n; got < 3 && (n = FStream->Read(head + got, 3 - got)) > 0;) got += n;
    // No seek is needed here: the three bytes read are exactly the mark.
    if (got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
      FEncoder->SetEncoding(TQXEncoding::ecUTF8);
    } else if (got >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
      FEncoder->SetEncoding(TQXEncoding::ecUTF16);
      // The third byte already belongs to the text, so the position goes back to just behind the
      // mark.
      FStream->SetPosition(2);
    } else {
      FStream->SetPosition(0);
    }
    return;
  }
  const TBytes bom = FEncoder->GetPreamble();
  if (AAppend && FStream->GetSize() > 0) {
    // Appended text starts on a line of its own, without adding an empty line when the file
    // already ends with a line end.
    const bool lineEnded = EndsWithLineEnd();
    FStream->Seek(int64_t{0}, TSeekOrigin::soEnd);
    // An empty line writes nothing but the line end. The mark is not written again when appending;
    // an empty file takes the path below and does get one.
    if (!lineEnded) WriteLine(u"");
    return;
  }
  // An existing file was opened without truncation, so its old content is removed here.
  FStream->SetSize(0);
  FStream->SetPosition(0);
  if (!bom.empty()) FStream->WriteBuffer(bom.data(), static_cast<int64_t>(bom.size()));
}

void TQXTextFile::WriteBytes(const void* AData, size_t ALen) {
  if (ALen > 0) FStream->WriteBuffer(AData, static_cast<int64_t>(ALen));
}

void TQXTextFile::FlushPendingHigh() {
  if (FPendingHigh == 0) return;
  WideChar c = FPendingHigh;
  // Cleared before the encoding and the write: should either throw, the destructor does not write
  // the same half again.
  FPendingHigh = 0;
  RawByteString b = FEncoder->Encode(StringView(&c, 1));  // a lone half: U+FFFD in UTF-8
  WriteBytes(b.data(), b.size());
}

// Only the byte encodings hold back a surrogate half; in UTF-16 each half is written as it comes,
// since the two units are the stored form anyway.
void TQXTextFile::WriteChar(WideChar AChar) {
  const bool high = AChar >= 0xD800 && AChar <= 0xDBFF, low = AChar >= 0xDC00 && AChar <= 0xDFFF;
  if (!IsWide()) {
    // Keep the first half of a surrogate pair until the second arrives, so that the pair is
    // encoded as the one character it is.
    if (FPendingHigh != 0 && low) {
      WideChar pair[2] = {FPendingHigh, AChar};
      FPendingHigh = 0;
      RawByteString b = FEncoder->Encode(StringView(pair, 2));
      WriteBytes(b.data(), b.size());
      return;
    }
    // The waiting half was not completed by this character, so it goes out first to keep the
    // order.
    FlushPendingHigh();
    if (high) {
      FPendingHigh = AChar;
      return;
    }
  }
  if (IsWide()) {
    WriteBytes(&AChar, 2);
    return;
  }
  void* dest = nullptr;
  int32_t len = FEncoder->Encode(&AChar, 1, dest, TQXEncoding::ecUTF16, TQXEncoding::ecDefault);
  WriteBytes(dest, static_cast<size_t>(len));
}

void TQXTextFile::WriteText(StringView AText) {
  // Comes even before the check for empty text, so a half left by WriteChar keeps its place ahead
  // of what follows.
  FlushPendingHigh();
  if (AText.empty()) return;
  // Encode would return nothing for the default encoding, so the units are written as they are.
  if (FEncoder->GetEncoding() == TQXEncoding::ecDefault) {
    WriteBytes(AText.data(), AText.size() * 2);
    return;
  }
  RawByteString b = FEncoder->Encode(AText);
  WriteBytes(b.data(), b.size());
}

void TQXTextFile::WriteLine(StringView AText) {
  String line(AText);
  switch (FEndOfLine) {
    case TQXTextEndOfLine::elUnix: line += u'\n'; break;
    case TQXTextEndOfLine::elMac: line += u'\r'; break;
    default: line += u"\r\n"; break;
  }
  WriteText(line);
}

// Returns the number of UTF-16 units stored, which falls short of ACount at the end of the text.
// FPendingLow carries the second half of a pair from one call to the next, and FLastCharBytes
// tells ReadLine how far to step back.
int32_t TQXTextFile::ReadChars(WideChar* ABuffer, int32_t ACount) {
  int32_t done = 0;
  if (ACount > 0 && FPendingLow != 0) {
    ABuffer[done++] = FPendingLow;
    FPendingLow = 0;
  }
  if (IsWide()) {
    if (done < ACount) {
      int32_t n = FStream->Read(ABuffer + done, (ACount - done) * 2);
      if (n % 2 != 0) FStream->Seek(int64_t{-1}, TSeekOrigin::soCurrent);  // keep a half unit for later
      done += n / 2;
    }
    FLastCharBytes = 2;
    return done;
  }
  // UTF-8 (and ANSI, which is UTF-8): whole sequences only. A block of bytes is read at once (one
  // per unit still wanted, and the 3 a last sequence may need beyond), its whole sequences are
  // decoded, and what was not used goes back to the stream in one step. A 4-byte sequence yields a
  // surrogate pair, whose second half waits for the next call when the caller's room ends between
  // them.
  constexpr int32_t CBlock = 512;
  while (done < ACount) {
    char bytes[CBlock + 3];
    const int32_t room = std::min(ACount - done, CBlock);
    const int32_t n = FStream->Read(bytes, room + 3);
    if (n <= 0) break;
    const bool atEnd = n < room + 3;
    int32_t at = 0;
    // Away from the end, a sequence is started only if 4 bytes are at hand, the longest it can be.
    // At the end no more bytes will come, so the rest is decoded as it is.
    while (at < n && done < ACount && (atEnd || at + 4 <= n)) {
      // A run of ASCII goes over a byte a unit.
      if (static_cast<unsigned char>(bytes[at]) < 0x80) {
        // Stops at the end of the block or of the caller's room, whichever comes first.
        const int32_t stop = std::min(n, at + (ACount - done));
        while (at < stop && static_cast<unsigned char>(bytes[at]) < 0x80) ABuffer[done++] = static_cast<WideChar>(bytes[at++]);
        FLastCharBytes = 1;
        continue;
      }
      const size_t seq = Utf8SequenceLength(bytes + at, static_cast<size_t>(n - at));
      char16_t units[2];
      const size_t u = Utf8ToUtf16Buf(bytes + at, seq, units);
      at += static_cast<int32_t>(seq);
      FLastCharBytes = static_cast<int32_t>(seq);
      ABuffer[done++] = units[0];
      if (u == 2) {
        if (done < ACount)
          ABuffer[done++] = units[1];
        else
          FPendingLow = units[1];
      }
    }
    // With ACount = 1 and the bytes C3 A9 61 62, 4 bytes are read, 2 are used for U+00E9 and the
    // stream moves back by 2.
    if (at < n) FStream->Seek(int64_t{at - n}, TSeekOrigin::soCurrent);
    if (atEnd && at >= n) break;
  }
  return done;
}

bool TQXTextFile::ReadChar(WideChar& AChar) {
  if (ReadChars(&AChar, 1) == 1) return true;
  AChar = 0;
  return false;
}

// The result has no line end. At the end of the text it is empty, just as for an empty line.
String TQXTextFile::ReadLine() {
  String line;
  WideChar c;
  while (ReadChar(c)) {
    if (c == u'\n') break;
    if (c == u'\r') {
      // CR LF, LF and CR all end a line: after a CR, take a following LF, give back anything else.
      if (ReadChar(c) && c != u'\n') {
        // After a CR, a 4-byte character has left its second half waiting. Stepping back returns
        // the whole sequence to the stream, so the half must be dropped or it would be read twice.
        if (FPendingLow != 0) FPendingLow = 0;
        FStream->Seek(int64_t{-FLastCharBytes}, TSeekOrigin::soCurrent);
      }
      break;
    }
    line += c;
  }
  return line;
}

// Both positions are inclusive and count units, as GetPosition does: 2 to 4 is three units, in
// UTF-16 the 6 bytes from offset 4. A range reaching past the end gives what is there.
String TQXTextFile::ExtractString(int64_t AFromPosition, int64_t AToPosition) {
  const int64_t unit = IsWide() ? 2 : 1;
  const int64_t len = (AToPosition - AFromPosition + 1) * unit;
  if (len <= 0) return String();
  const int64_t saved = FStream->GetPosition();
  RawByteString bytes(static_cast<size_t>(len), '\0');
  FStream->SetPosition(AFromPosition * unit);
  int32_t n = FStream->Read(bytes.data(), static_cast<int32_t>(len));
  // Restored so that extracting does not disturb a reader in the middle of the text.
  FStream->SetPosition(saved);
  bytes.resize(static_cast<size_t>(std::max(n, 0)));
  if (unit == 2) {
    String r(bytes.size() / 2, u'\0');
    std::memcpy(r.data(), bytes.data(), r.size() * 2);
    return r;
  }
  return FEncoder->Decode(bytes);
}

// Counted from the start of the stream, mark included: after a UTF-16 mark the text starts at
// position 1. In the byte encodings this is a byte offset, not a count of characters.
int64_t TQXTextFile::GetPosition() const {
  const int64_t p = FStream->GetPosition();
  return IsWide() ? p / 2 : p;
}

void TQXTextFile::SetPosition(int64_t AValue) {
  // The waiting half belongs to the old position and must not appear at the new one.
  FPendingLow = 0;
  FStream->SetPosition(IsWide() ? AValue * 2 : AValue);
}

// =============================================================================================
// TQXLog

void TQXLog::Msg(const String& AMsg) { Add(String(static_cast<size_t>(2 * std::max(FLogLevel, 0)), u' ') + AMsg); }

void TQXLog::Start(const String& AMsg) {
  // Written before the level rises, so the heading stands two spaces to the left of the messages
  // it introduces.
  Msg(AMsg + u" ...");
  ++FLogLevel;
}

void TQXLog::Stop() {
  // A Stop without a Start leaves the level at 0, so later Start calls still indent properly.
  if (FLogLevel > 0) --FLogLevel;
}

void TQXLog::Value(const String& AName, const String& AValue) {
  Msg(Format(u"Variable [%s]: [%s]", {AName, AValue}));
}

}  // namespace Quonix
