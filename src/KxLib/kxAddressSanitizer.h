// Memory that a pool keeps for reuse instead of giving it back to the heap is,
// for the address sanitizer, still in use; the pool marks it unreadable while
// it waits (ASAN_POISON_MEMORY_REGION) and readable again when it hands it
// out, so that a use after the free shows there as it does for the heap.
// Without the sanitizer the marks cost nothing.
#pragma once

// GCC names the address sanitizer with a macro, clang as a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(KX_ADDRESS_SANITIZER)
#define KX_ADDRESS_SANITIZER 1
#endif

#ifdef KX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif
