// The engine's conversions and comparisons work on the caller's buffers: they must not allocate.
// This program replaces the global allocation functions to count every allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "RtlLocale.h"
#include "uQXStanUtil.h"

// The replacements pair malloc with free; the compiler cannot see that across inlined calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> GAllocations{0};
}

void* operator new(std::size_t n) {
  ++GAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++GAllocations;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace Quonix;

namespace {

// Every no-allocation routine once, over the given inputs; answers a checksum so that nothing is
// optimised away.
long RunConversions() {
  long sum = 0;
  TBcd bcd;
  QXStr2BCD("-12345.678900", -1, bcd, '.');
  sum += bcd.Precision;
  const char16_t wideBcd[] = u"  98765432109876543210.0123456789  ";
  QXStr2BCD(wideBcd, int(std::char_traits<char16_t>::length(wideBcd)), bcd, u'.');
  char text[C_QX_BcdStrBufLen];
  int len = 0;
  QXBCD2Str(text, len, bcd, '.');
  sum += len;
  WideChar wtext[C_QX_BcdStrBufLen];
  QXBCD2Str(wtext, len, bcd, u',');
  sum += len;

  int64_t v = -922337203685477LL;
  char ibuf[32];
  char* ip = ibuf;
  int ilen = sizeof ibuf;
  QXInt2Str(&v, 8, ip, ilen, 4);
  sum += ilen;
  WideChar wbuf[32];
  WideChar* wp = wbuf;
  int wlen = 32;
  QXInt2Str(&v, 8, wp, wlen, 2);
  sum += wlen;
  int64_t back = 0;
  QXStr2Int(ip, ilen, &back, 8, false, 4);
  sum += static_cast<long>(back & 0xFF);
  QXStr2Int(u" 65535 ", 7, &back, 2, true);
  sum += static_cast<long>(back & 0xFF);

  Currency c;
  QXStr2Curr("-1234.56785", c, '.');
  sum += static_cast<long>(c.Value & 0xFF);
  QXStr2Curr(u"7.5E2", c, u'.');
  char cbuf[C_QX_CurrStrBufLen];
  QXCurr2Str(cbuf, len, c, '.');
  sum += len;
  WideChar wcbuf[C_QX_CurrStrBufLen];
  QXCurr2Str(wcbuf, len, c, u'.');
  sum += len;

  const char16_t a[] = u"Stra\u00DFe-Nummer", b[] = u"STRASSE NUMMER";
  sum += QXCompareWideStr(a, b, 14, 14, 0, true, false, false);
  sum += QXCompareWideStr(a, b, 14, 14, 0x0407, true, false, true);
  const char x[] = "abc\xC3\xA9", y[] = "ABCE";
  sum += QXCompareAnsiStr(x, y, 5, 4, 0, true, true, false);
  sum += QXCompareAnsiStr(x, y, 5, 4, 0x0409, true, false, true);
  const uint8_t p[] = {1, 2, 3}, q[] = {1, 2, 4};
  sum += QXCompareByteStr(p, q, 3, 3);
  return sum;
}

}  // namespace

TEST(NoAllocation, BufferConversionsAndComparisons) {
  FormatSettings().DecimalSeparator = u'.';
  const long expected = RunConversions();  // warms up the thread's settings and collators
  const long before = GAllocations.load();
  const long sum = RunConversions();
  const long after = GAllocations.load();
  EXPECT_EQ(sum, expected);
  EXPECT_EQ(after - before, 0) << "allocations during the conversions";
  // The counter works: a string allocates.
  String s(100, u'x');
  EXPECT_GT(GAllocations.load(), after);
}
