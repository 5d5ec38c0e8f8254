// Counts the heap requests of the whole process while GCounting is set: malloc, calloc and realloc
// (the libraries' own included) and operator new on top of them. Included by one isolated test
// program only, which then runs alone; under the sanitizers nothing is counted (QX_ALLOC_COUNTED 0).
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QX_ALLOC_COUNTED 0
#else
#define QX_ALLOC_COUNTED 1
#endif

namespace {

std::atomic<bool> GCounting{false};
std::atomic<long> GRequests{0};

void Count() {
  if (GCounting.load(std::memory_order_relaxed)) GRequests.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if QX_ALLOC_COUNTED
// glibc's own entry points stay reachable under these names, so the counters sit in front of them.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t ASize) {
  Count();
  return __libc_malloc(ASize);
}
void* calloc(size_t ACount, size_t ASize) {
  Count();
  return __libc_calloc(ACount, ASize);
}
void* realloc(void* APtr, size_t ASize) {
  Count();
  return __libc_realloc(APtr, ASize);
}
void free(void* APtr) { __libc_free(APtr); }
}
#endif

// The replacements pair malloc with free; the compiler cannot see that across inlined calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// operator new through the counted malloc, whatever the C++ library would do.
void* operator new(size_t ASize) {
  if (void* p = std::malloc(ASize == 0 ? 1 : ASize)) return p;
  throw std::bad_alloc();
}
void operator delete(void* APtr) noexcept { std::free(APtr); }
void operator delete(void* APtr, size_t) noexcept { std::free(APtr); }

