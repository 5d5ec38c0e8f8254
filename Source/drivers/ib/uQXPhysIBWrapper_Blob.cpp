// One blob value of an InterBase/Firebird attachment: opened by identifier or created, read and
// written in segments, and its information reply.
#include <algorithm>
#include <cstring>

#include "RtlString.h"
#include "uQXPhysIBWrapper.h"

namespace Quonix {

namespace {

// GetInfo asks for four items, each with 3 bytes of header and at most 4 of value, so a full reply
// with its end marker takes 4 * 7 + 1 = 29 bytes and fits.
constexpr int CBlobInfoLen = 64;

[[noreturn]] void BadInfo(const char* AWhat) { QXAssertionFailed(AWhat, __FILE__, __LINE__); }

}  // namespace

// Walks the reply as a chain of items: one byte of item code, two bytes of length with the low
// byte first, then the value. The walk ends at isc_info_end, so bytes after that marker don't
// matter. Items it doesn't know are skipped by their length, and a field whose item is absent
// keeps the default of TIBBlobInfo.
TIBBlobInfo IBBlobInfoReply(std::string_view AReply) {
  TIBBlobInfo info;
  if (!AReply.empty() && static_cast<uint8_t>(AReply.back()) == isc_info_truncated)
    BadInfo("the blob information reply fits its buffer");
  size_t pos = 0;
  for (;;) {
    if (pos >= AReply.size()) BadInfo("the blob information reply ends with its end marker");
    const uint8_t item = static_cast<uint8_t>(AReply[pos]);
    if (item == isc_info_end) break;
    if (item == isc_info_truncated) BadInfo("the blob information reply fits its buffer");
    if (pos + 3 > AReply.size()) BadInfo("the blob information item lies within the reply");
    // The casts to uint8_t keep a byte above 127 from being sign-extended: the bytes 04 00 give 4,
    // and 80 01 give 384.
    const size_t len = static_cast<uint8_t>(AReply[pos + 1]) | static_cast<size_t>(static_cast<uint8_t>(AReply[pos + 2])) << 8;
    pos += 3;
    // Compared by subtraction, which can't wrap because the check above has left pos at or below
    // the size.
    if (len > AReply.size() - pos) BadInfo("the blob information value lies within the reply");
    if (len > 4) BadInfo("a blob information value of at most 4 bytes");
    uint32_t v = 0;
    // The low byte comes first, so 10 27 00 00 gives 0x2710, which is 10000. The limit of 4 bytes
    // keeps the shift at 24 or less, and an empty value gives 0.
    for (size_t i = 0; i < len; ++i) v |= uint32_t{static_cast<uint8_t>(AReply[pos + i])} << (8 * i);
    // Counts and lengths: a shorter value is not signed (a 2-byte 65535 is a segment's size).
    const auto value = static_cast<int32_t>(v);
    switch (item) {
      case isc_info_blob_num_segments: info.NumSegments = value; break;
      case isc_info_blob_max_segment: info.MaxSegment = value; break;
      case isc_info_blob_total_length: info.TotalLength = value; break;
      case isc_info_blob_type: info.Type = value; break;
      default: break;
    }
    pos += len;
  }
  return info;
}

TIBBlob::TIBBlob(TIBDatabase* ADatabase, TIBTransaction* ATransaction, TObject* AOwningObj)
    : TIBObject(ADatabase->GetEnv(), AOwningObj), FDatabase(ADatabase), FTransaction(ATransaction) {}

// An exception leaving a destructor would end the program, so a failure of Close is swallowed
// here. Callers who need to know that closing succeeded must call Close themselves.
TIBBlob::~TIBBlob() {
  if (FIsOpen) {
    try {
      Close();
    } catch (...) {
      // Nothing a destructor can report.
    }
  }
}

// When this holds, the caller's buffers contain UTF-16 and the lengths given to Read and Write
// count char16_t units, not bytes.
bool TIBBlob::GetNational() const {
  return Fsqlsubtype == isc_blob_text && FDatabase->GetEncoder()->GetEncoding() == TQXEncoding::ecUTF8;
}

// Never true together with GetNational, since the two require opposite answers about ecUTF8. Here
// lengths stay in bytes, but the text passes through the encoder.
bool TIBBlob::GetConverted() const {
  const TQXEncoder* encoder = FDatabase->GetEncoder();
  return Fsqlsubtype == isc_blob_text && encoder->GetEncoding() != TQXEncoding::ecUTF8 && encoder->HasCharset();
}

// Gives the bytes a caller must provide for Read with the same ALen: for 100 it is 200 for UTF-16
// units, 300 for converted text and 100 for raw bytes.
uint32_t TIBBlob::GetReadRoom(uint32_t ALen) const {
  if (GetNational()) return ALen * 2;
  if (GetConverted()) return ALen * 3;
  return ALen;
}

void TIBBlob::CheckOpen(bool AOpen, const char* AWhat) const {
  if (FIsOpen != AOpen) QXAssertionFailed(AWhat, __FILE__, __LINE__);
}

void TIBBlob::Open() {
  CheckOpen(false, "a blob opened once");
  if (FEnv->GetTracing())
    FEnv->Trace(u"isc_open_blob2", {u"db_handle", static_cast<int64_t>(FDatabase->GetDBHandle()), u"tra_handle",
                                    static_cast<int64_t>(FTransaction->GetTRHandle()), u"blob_id.high",
                                    static_cast<int64_t>(FBlobID.gds_quad_high), u"blob_id.low",
                                    static_cast<int64_t>(FBlobID.gds_quad_low)});
  Check(GetLib()->Fisc_open_blob2(GetError()->GetStatusVector(), FDatabase->GetDBHandlePtr(),
                                  FTransaction->GetTRHandlePtr(), &FBLHandle, &FBlobID, 0, nullptr));
  // Set before GetInfo, so that if the information request ends in an exception the destructor
  // still closes the handle.
  FIsOpen = true;
  FEof = false;
  FPending.clear();
  GetInfo();
}

// Unlike Open, which needs FBlobID filled in beforehand, this has the server assign it: the create
// call writes the new identifier there.
void TIBBlob::Add() {
  CheckOpen(false, "a blob opened once");
  if (FEnv->GetTracing())
    FEnv->Trace(u"isc_create_blob2", {u"db_handle", static_cast<int64_t>(FDatabase->GetDBHandle()), u"tra_handle",
                                      static_cast<int64_t>(FTransaction->GetTRHandle())});
  Check(GetLib()->Fisc_create_blob2(GetError()->GetStatusVector(), FDatabase->GetDBHandlePtr(),
                                    FTransaction->GetTRHandlePtr(), &FBLHandle, &FBlobID, 0, nullptr));
  FIsOpen = true;
  FEof = false;
  FPending.clear();
  GetInfo();
}

void TIBBlob::Close() {
  CheckOpen(true, "an open blob to close");
  if (FEnv->GetTracing()) FEnv->Trace(u"isc_close_blob", {u"blob_handle", static_cast<int64_t>(FBLHandle)});
  Check(GetLib()->Fisc_close_blob(GetError()->GetStatusVector(), &FBLHandle));
  FIsOpen = false;
  FPending.clear();
}

void TIBBlob::GetInfo() {
  static const char items[] = {isc_info_blob_num_segments, isc_info_blob_max_segment, isc_info_blob_total_length,
                               isc_info_blob_type};
  char buffer[CBlobInfoLen] = {};
  if (FEnv->GetTracing())
    FEnv->Trace(u"isc_blob_info", {u"blob_handle", static_cast<int64_t>(FBLHandle), u"items",
                                   u"num_segments;max_segment;total_length;type"});
  Check(GetLib()->Fisc_blob_info(GetError()->GetStatusVector(), &FBLHandle, sizeof items, items, sizeof buffer, buffer));
  // The whole buffer is passed because the call returns no reply length; the parser finds the end
  // by its marker.
  FInfo = IBBlobInfoReply(std::string_view(buffer, sizeof buffer));
}

// Gathers segments until ALen bytes are there or the blob ends, so a short count means the end.
// With segments of 10 bytes and ALen 25, it takes 10, 10 and 5, and the next call starts with the
// other 5.
uint32_t TIBBlob::ReadBytes(char* ABuff, uint32_t ALen) {
  uint32_t total = 0;
  while (total < ALen && !FEof) {
    // The client call takes a 16-bit length, so a larger request is split over several turns.
    const auto ask = static_cast<unsigned short>(std::min(C_MaxSegment, ALen - total));
    unsigned short got = 0;
    if (FEnv->GetTracing()) FEnv->Trace(u"isc_get_segment", {u"blob_handle", static_cast<int64_t>(FBLHandle)});
    const ISC_STATUS status =
        GetLib()->Fisc_get_segment(GetError()->GetStatusVector(), &FBLHandle, &got, ask, ABuff + total);
    // Two answers are no failure: the segment did not fit what was asked (the rest comes with the
    // next call), and the end of the blob.
    if (status != 0 && status != isc_segment && status != isc_segstr_eof) Check(status);
    // Never trust a count beyond what was asked.
    total += std::min<uint32_t>(got, ask);
    if (status == isc_segstr_eof) FEof = true;
  }
  return total;
}

// ALen and the result count UTF-16 units. Bytes not yet delivered stay in FPending between calls
// and are decoded first, so text left over after FEof is set still reaches the caller.
uint32_t TIBBlob::ReadNational(char16_t* ABuff, uint32_t ALen) {
  uint32_t units = 0;
  bool full = false;
  while (!full) {
    // Whole characters of what was read, while they fit; a character cut at the end of the bytes
    // waits for the rest unless the blob has ended.
    size_t used = 0;
    while (used < FPending.size()) {
      const char* p = FPending.data() + used;
      const size_t left = FPending.size() - used;
      const size_t seq = Utf8SequenceLength(p, left);
      // If the pending bytes end in E2 82, the first two of the three bytes of the euro sign,
      // decoding stops here until the next read brings AC.
      if (!FEof && seq == left && Utf8CompleteLength(p, left) < left) break;
      char16_t pair[2];
      const size_t n = Utf8ToUtf16Buf(p, seq, pair);
      // A character outside the basic plane needs two units. With one unit of room left it stays
      // pending whole, so the result can be one less than ALen before the end of the blob.
      if (n > ALen - units) {
        full = true;
        break;
      }
      std::memcpy(ABuff + units, pair, n * sizeof(char16_t));
      units += static_cast<uint32_t>(n);
      used += seq;
    }
    FPending.erase(0, used);
    if (full || units == ALen || FEof) break;
    // Each byte gives at most one character: asking for what is still wanted never overshoots by
    // more than the bytes of one character, which stay pending.
    const size_t had = FPending.size();
    // At least 4 bytes, the longest UTF-8 sequence, so that even with one unit wanted a single
    // read can complete a character.
    const uint32_t ask = std::max<uint32_t>(ALen - units, 4);
    FPending.resize(had + ask);
    // ReadBytes runs before the string is cut back, so the unused tail goes away and only bytes
    // really read remain.
    FPending.resize(had + ReadBytes(FPending.data() + had, ask));
  }
  return units;
}

// The result counts UTF-16 units for national text and bytes otherwise; 0 for a nonzero ABuffLen
// comes at the end of the blob.
uint32_t TIBBlob::Read(void* ABuff, uint32_t ABuffLen) {
  CheckOpen(true, "an open blob to read");
  if (ABuffLen == 0) return 0;
  if (GetNational()) return ReadNational(static_cast<char16_t*>(ABuff), ABuffLen);
  if (!GetConverted()) return ReadBytes(static_cast<char*>(ABuff), ABuffLen);
  FPending.resize(ABuffLen);
  FPending.resize(ReadBytes(FPending.data(), ABuffLen));
  void* converted = nullptr;
  const auto len = static_cast<uint32_t>(
      FDatabase->GetEncoder()->FromCharset(FPending.data(), static_cast<int32_t>(FPending.size()), converted));
  // The converted length may exceed ABuffLen, which limits only the bytes read from the blob. The
  // buffer must therefore have the size GetReadRoom gives.
  std::memcpy(ABuff, converted, len);
  FPending.clear();
  return len;
}

void TIBBlob::Write(const void* ABuff, uint32_t ABuffLen) {
  CheckOpen(true, "an open blob to write");
  if (ABuffLen == 0) return;
  // Declared outside the branch because bytes points into it until the last segment is written.
  AnsiString encoded;
  const char* bytes = static_cast<const char*>(ABuff);
  uint32_t len = ABuffLen;
  if (GetNational()) {
    encoded = FDatabase->GetEncoder()->Encode(StringView(static_cast<const char16_t*>(ABuff), ABuffLen));
    bytes = encoded.data();
    len = static_cast<uint32_t>(encoded.size());
  } else if (GetConverted()) {
    void* converted = nullptr;
    len = static_cast<uint32_t>(FDatabase->GetEncoder()->ToCharset(bytes, static_cast<int32_t>(len), converted));
    bytes = static_cast<const char*>(converted);
  }
  // Segments are cut by byte count, so a character may straddle two of them; ReadNational joins it
  // again through FPending. If len is 0 after encoding, no segment is written.
  for (uint32_t done = 0; done < len;) {
    const auto chunk = static_cast<unsigned short>(std::min(C_MaxSegment, len - done));
    if (FEnv->GetTracing()) FEnv->Trace(u"isc_put_segment", {u"blob_handle", static_cast<int64_t>(FBLHandle)});
    Check(GetLib()->Fisc_put_segment(GetError()->GetStatusVector(), &FBLHandle, chunk, bytes + done));
    done += chunk;
  }
}

}  // namespace Quonix
