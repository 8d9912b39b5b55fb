// Whether the thread checker is on: its shadow memory doubles what the
// process seems to hold, so tests that measure resident memory stand aside.
// GCC names the checker with a macro, clang as a feature.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KX_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(KX_THREAD_SANITIZER)
#define KX_THREAD_SANITIZER 1
#endif
