// COM for worker threads, counted, so that the program can wait for its workers
// at exit. Every thread started through TThread initialises COM here.
#pragma once

#include <cstdint>

// False while COM is shutting down (the thread must then end at once). Otherwise
// initialises COM for the calling thread (single-threaded apartment) and answers
// true; only a thread whose initialisation succeeded is counted.
bool ThreadCoInitialize();
// Undoes one successful ThreadCoInitialize of the calling thread (nothing when
// there was none).
void ThreadCoUninitialize();
// Marks COM as shutting down, so that worker threads started from now on do not
// initialise it, then waits until no counted thread is left. False when more than
// the time-out passed.
bool WaitForComThreads(uint32_t timeoutMs);

// Unit shut-down: waits up to 5000 ms for the counted threads.
void qpComThreadsFinalize();

// The system's side of the unit (winComThreads.cpp, posixComThreads.cpp).
namespace qpComThreadsOS {
// True when COM was initialised for the calling thread (and must be uninitialised).
bool Initialize();
void Uninitialize();
}  // namespace qpComThreadsOS
