// A reference model of stream semantics (a byte vector and a position) and a driver that runs one
// table of operations against a stream and the model side by side. Shared by the platform and
// foundation stream tests.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "RtlStream.h"

namespace Quonix::testing {

struct TStreamOp {
  enum Kind { Write, Read, Seek, SetSize, Size } kind;
  int64_t a = 0;  // byte count, offset or new size
  TSeekOrigin origin = TSeekOrigin::soBeginning;
};

// What a stream must do: reads stop at the end, writes past the end leave zeros in the gap and
// extend the data, SetSize truncates or zero-extends and pulls a position beyond the end back.
class TStreamModel {
 public:
  std::vector<uint8_t> Data;
  int64_t Pos = 0;

  int64_t Write(const uint8_t* p, int64_t n) {
    if (n <= 0) return 0;
    if (Pos + n > static_cast<int64_t>(Data.size())) Data.resize(static_cast<size_t>(Pos + n), 0);
    std::copy(p, p + n, Data.begin() + Pos);
    Pos += n;
    return n;
  }
  std::vector<uint8_t> Read(int64_t n) {
    int64_t avail = std::max<int64_t>(0, static_cast<int64_t>(Data.size()) - Pos);
    n = std::min(n, avail);
    std::vector<uint8_t> r(Data.begin() + Pos, Data.begin() + Pos + n);
    Pos += n;
    return r;
  }
  int64_t Seek(int64_t off, TSeekOrigin o) {
    Pos = o == TSeekOrigin::soBeginning ? off : o == TSeekOrigin::soCurrent ? Pos + off : static_cast<int64_t>(Data.size()) + off;
    return Pos;
  }
  void SetSize(int64_t n) {
    Data.resize(static_cast<size_t>(n), 0);
    if (Pos > n) Pos = n;
  }
};

inline std::string DescribeOp(size_t i, const TStreamOp& op) {
  static const char* names[] = {"Write", "Read", "Seek", "SetSize", "Size"};
  return "op #" + std::to_string(i) + " " + names[op.kind] + "(" + std::to_string(op.a) + ", " +
         std::to_string(static_cast<int>(op.origin)) + ")";
}

// Runs the operations on `s` and on the model; every result must agree, and so must the whole
// content at the end (read back through the stream itself).
inline void RunAgainstModel(TStream& s, const std::vector<TStreamOp>& ops, bool canSetSize = true) {
  TStreamModel m;
  uint8_t counter = 1;
  for (size_t i = 0; i < ops.size(); ++i) {
    const TStreamOp& op = ops[i];
    SCOPED_TRACE(DescribeOp(i, op));
    switch (op.kind) {
      case TStreamOp::Write: {
        std::vector<uint8_t> buf(static_cast<size_t>(op.a));
        for (auto& b : buf) b = counter++;
        ASSERT_EQ(s.Write(buf.data(), static_cast<int32_t>(op.a)), m.Write(buf.data(), op.a));
        break;
      }
      case TStreamOp::Read: {
        std::vector<uint8_t> buf(static_cast<size_t>(op.a) + 1, 0xEE);
        int32_t n = s.Read(buf.data(), static_cast<int32_t>(op.a));
        buf.resize(static_cast<size_t>(std::max(n, 0)));
        ASSERT_EQ(buf, m.Read(op.a));
        break;
      }
      case TStreamOp::Seek: ASSERT_EQ(s.Seek(op.a, op.origin), m.Seek(op.a, op.origin)); break;
      case TStreamOp::SetSize:
        if (!canSetSize) continue;
        s.SetSize(op.a);
        m.SetSize(op.a);
        break;
      case TStreamOp::Size: ASSERT_EQ(s.GetSize(), static_cast<int64_t>(m.Data.size())); break;
    }
    ASSERT_EQ(s.GetPosition(), m.Pos);
  }
  ASSERT_EQ(s.GetSize(), static_cast<int64_t>(m.Data.size()));
  s.SetPosition(0);
  std::vector<uint8_t> all(m.Data.size());
  if (!all.empty()) s.ReadBuffer(all.data(), static_cast<int64_t>(all.size()));
  ASSERT_EQ(all, m.Data);
}

// The hand-written table: boundaries of reads and writes, gaps, truncation and growth.
inline std::vector<TStreamOp> StreamOpTable() {
  using K = TStreamOp;
  const auto B = TSeekOrigin::soBeginning, C = TSeekOrigin::soCurrent, E = TSeekOrigin::soEnd;
  return {
      {K::Size},           {K::Read, 10},       {K::Write, 5},       {K::Size},
      {K::Seek, 0, B},     {K::Read, 3},        {K::Read, 10},       {K::Read, 1},
      {K::Seek, -2, E},    {K::Write, 4},       {K::Seek, 2, C},     {K::Write, 3},  // gap of 2
      {K::Size},           {K::Seek, 0, B},     {K::Read, 100},      {K::Seek, 100, B},
      {K::Write, 1},       {K::Seek, 50, B},    {K::Read, 60},       {K::SetSize, 30},
      {K::Size},           {K::Read, 5},        {K::Seek, 10, B},    {K::SetSize, 80},
      {K::Read, 100},      {K::Seek, -5, C},    {K::Write, 10},      {K::Seek, 0, E},
      {K::Write, 70000},   {K::Seek, 1000, B},  {K::Read, 70000},    {K::Seek, 3, B},
      {K::Write, 200},     {K::Read, 7},        {K::Seek, 0, B},     {K::Read, 70100},
  };
}

// A long random sequence of small and large operations, reproducible by seed.
inline std::vector<TStreamOp> RandomStreamOps(unsigned seed, int count, int64_t maxLen) {
  std::mt19937 rng(seed);
  std::vector<TStreamOp> ops;
  int64_t approxSize = 0;
  for (int i = 0; i < count; ++i) {
    int k = static_cast<int>(rng() % 10);
    int64_t len = (rng() % 4 == 0) ? static_cast<int64_t>(rng() % maxLen) : static_cast<int64_t>(rng() % 40);
    if (k < 4) {
      ops.push_back({TStreamOp::Write, len});
      approxSize += len;
    } else if (k < 7) {
      ops.push_back({TStreamOp::Read, len});
    } else if (k < 9) {
      ops.push_back({TStreamOp::Seek, static_cast<int64_t>(rng() % (approxSize + 20))});
    } else if (rng() % 3 == 0) {
      ops.push_back({TStreamOp::SetSize, static_cast<int64_t>(rng() % (approxSize + 20))});
    } else {
      ops.push_back({TStreamOp::Size});
    }
  }
  return ops;
}

}  // namespace Quonix::testing
