// What the InterBase/Firebird wrapper reads from outside, without a client library: status
// vectors (words and the texts of their clusters) through the kind decision and the object-name
// extraction, parameter lines through the block writer (whose block must read back item by item),
// and blocks through the reader. The first byte picks the path.
//   0: status vector: up to 20 words of 4 bytes each; the words after a string argument type
//      point at the zero-terminated texts that follow the words
//   1: parameter lines (UTF-8 text, one per line) through the writer
//   2: a block through the reader: the next byte's bits pick the reads
//   3: a database information reply: the next byte picks the reader (int, counted strings,
//      operation counts, user names, text), the reply's own first byte is the item asked
//   4: a statement information reply: the next byte picks the reader (number, text, row counts)
//   5: a blob information reply
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RtlExcept.h"
#include "RtlString.h"
#include "uQXPhysIBWrapper.h"

using namespace Quonix;

namespace {

const TIBPBInfo CInfos[] = {
    {u"user_name", TIBPBParamType::prStrg, 28}, {u"page_size", TIBPBParamType::prCard, 4},
    {u"dialect", TIBPBParamType::prByte, 63},    {u"force_write", TIBPBParamType::prNone, 24},
    {u"no_z", TIBPBParamType::prNoneNoZ, 99},    {u"skip", TIBPBParamType::prIgno, 98},
};

bool IsStringArg(ISC_STATUS AType) {
  return AType == isc_arg_string || AType == isc_arg_interpreted || AType == isc_arg_sql_state;
}

void Status(const uint8_t* AData, size_t ASize) {
  ISC_STATUS_ARRAY words{};
  size_t n = std::min<size_t>(ASize / 4, ISC_STATUS_LENGTH);
  for (size_t i = 0; i < n; ++i) {
    uint32_t w;
    std::memcpy(&w, AData + 4 * i, 4);
    words[i] = static_cast<int32_t>(w);
  }
  std::vector<std::string> texts;
  std::string rest(reinterpret_cast<const char*>(AData) + 4 * n, ASize - 4 * n);
  for (size_t p = 0;;) {
    const size_t z = rest.find('\0', p);
    texts.push_back(rest.substr(p, z == std::string::npos ? std::string::npos : z - p));
    if (z == std::string::npos) break;
    p = z + 1;
  }
  // String arguments point at the texts in turn.
  size_t next = 0;
  for (size_t i = 0; i + 1 < ISC_STATUS_LENGTH; i += 2) {
    if (words[i] == 0) break;
    if (IsStringArg(words[i])) words[i + 1] = reinterpret_cast<ISC_STATUS>(texts[next++ % texts.size()].c_str());
  }
  const ISC_STATUS* const end = words + ISC_STATUS_LENGTH;
  // Each cluster reads as its code and its string arguments, as the client's interpreter does.
  const TIBClusterReader reader = [&](const ISC_STATUS*& c) -> AnsiString {
    if (c + 1 >= end || c[0] == 0) return AnsiString();
    std::string text = std::to_string(c[1]);
    c += 2;
    while (c + 1 < end && c[0] != 0 && c[0] != isc_arg_gds) {
      if (IsStringArg(c[0])) text += " " + std::string(reinterpret_cast<const char*>(c[1]));
      c += 2;
    }
    if (c + 1 >= end) c = end;
    return text;
  };
  for (bool firebird20 : {false, true}) {
    const TIBStatusText r = IBWalkStatus(words[1], words, firebird20, reader);
    // A name is always a part of one of the texts.
    if (r.Text.find(r.ObjName) == String::npos) __builtin_trap();
  }
}

void Writer(const uint8_t* AData, size_t ASize) {
  TStringList lines;
  lines.SetText(Utf8ToString(std::string_view(reinterpret_cast<const char*>(AData), ASize)));
  TIBPBWriter writer;
  try {
    writer.AddParams(&lines, CInfos, 6, nullptr);
  } catch (const EConvertError&) {
    return;
  } catch (const EQXException&) {
    return;  // a text too long for a block
  }
  // The block reads back item by item up to its very end.
  TIBPBReader reader;
  reader.Reset(writer.GetAsBlock());
  while (!reader.GetEof()) {
    const uint8_t code = reader.GetByte();
    const TIBPBInfo* info = nullptr;
    for (const TIBPBInfo& i : CInfos)
      if (i.Code == code) info = &i;
    if (!info) __builtin_trap();
    switch (info->ParamType) {
      case TIBPBParamType::prNone:
        if (reader.GetByte() != 0) __builtin_trap();
        break;
      case TIBPBParamType::prCard: {
        const uint8_t len = reader.GetByte();
        if (len != 1 && len != 2 && len != 4) __builtin_trap();
        for (int i = 0; i < len; ++i) reader.GetByte();
        break;
      }
      case TIBPBParamType::prByte:
        reader.GetByte();
        break;
      case TIBPBParamType::prStrg: {
        const uint8_t len = reader.GetByte();
        for (int i = 0; i < len; ++i) reader.GetByte();
        break;
      }
      case TIBPBParamType::prNoneNoZ:
        break;
      case TIBPBParamType::prIgno:
        __builtin_trap();
    }
  }
}

void Reader(const uint8_t* AData, size_t ASize) {
  if (ASize == 0) return;
  const uint8_t ops = AData[0];
  TIBPBReader reader;
  reader.Reset(AnsiString(reinterpret_cast<const char*>(AData) + 1, ASize - 1));
  try {
    for (int i = 0; i < 64 && !reader.GetEof(); ++i) {
      switch ((ops >> (2 * (i % 4))) & 3) {
        case 0: reader.GetByte(); break;
        case 1: reader.GetWord(); break;
        case 2: reader.GetInteger(); break;
        default: reader.GetLongString(); break;
      }
    }
  } catch (const EAssertionFailed&) {
  }
}

void InfoReply(const uint8_t* AData, size_t ASize) {
  if (ASize < 2) return;
  const std::string_view reply(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
  const uint8_t item = static_cast<uint8_t>(reply[0]);
  TStringList list;
  try {
    switch (AData[0] % 5) {
      case 0: IBInfoReplyInt(reply, item); break;
      case 1: IBInfoReplyStrsCnt(reply, item, &list); break;
      case 2: IBInfoReplyOpers(reply, item, &list); break;
      case 3: IBInfoReplyUserNames(reply, item, &list); break;
      default:
        if (IBInfoReplyStr(reply, item).size() > reply.size()) __builtin_trap();
        break;
    }
  } catch (const EAssertionFailed&) {
    return;  // malformed or truncated: refused
  }
  // What was read lies within the reply.
  size_t chars = 0;
  for (int i = 0; i < list.GetCount(); ++i) chars += list.GetStrings(i).size();
  if (list.GetCount() > static_cast<int>(reply.size()) || chars > 3 * reply.size()) __builtin_trap();
}

void SQLInfoReply(const uint8_t* AData, size_t ASize) {
  if (ASize < 2) return;
  const std::string_view reply(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
  const uint8_t item = static_cast<uint8_t>(reply[0]);
  try {
    switch (AData[0] % 3) {
      case 0: IBSQLInfoInt(reply, item); break;
      case 1:
        if (IBSQLInfoStr(reply, item).size() > reply.size()) __builtin_trap();
        break;
      default: {
        int64_t counts[4] = {-1, -1, -1, -1};
        // A refused reply leaves the counts as they were.
        if (!IBSQLInfoCounts(reply, counts))
          for (int64_t c : counts)
            if (c != -1) __builtin_trap();
        break;
      }
    }
  } catch (const EAssertionFailed&) {
    return;  // a bad shape: refused
  }
}

void BlobInfoReply(const uint8_t* AData, size_t ASize) {
  try {
    IBBlobInfoReply(std::string_view(reinterpret_cast<const char*>(AData), ASize));
  } catch (const EAssertionFailed&) {
    return;  // a bad shape: refused
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 6) {
    case 0: Status(data + 1, size - 1); break;
    case 1: Writer(data + 1, size - 1); break;
    case 2: Reader(data + 1, size - 1); break;
    case 3: InfoReply(data + 1, size - 1); break;
    case 4: SQLInfoReply(data + 1, size - 1); break;
    default: BlobInfoReply(data + 1, size - 1); break;
  }
  return 0;
}
