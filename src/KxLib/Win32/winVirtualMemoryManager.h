// Executable memory for thunks: a pool of committed pages. Every block handed
// out is a run of whole pages of its own, so its protection is its own: a block
// is writable when it is handed out, and its owner makes it executable (and
// read-only) once the code is written, writable again only while patching it.
// The pool exists only while at least one block does. Any thread may allocate
// and free (helper windows are made off the GUI thread too): the pool is locked.
#pragma once

#include <cstdint>
#include <vector>

#include "qpTypes.h"

class TVirtualPointer;

// One run of whole 4096-byte pages committed at once.
class TVirtualPage : public TCommonObject {
public:
  // Commits size rounded up to whole pages (asserts below one page or when the
  // system refuses) as one free block.
  explicit TVirtualPage(int64_t size);

  // The first free block of at least size bytes, taken whole; null when none fits.
  void* Alloc(int64_t size);
  // Gives the block at p back; asserts when the page has no block there.
  void Free(void* p);
  bool Contains(const void* p) const;
  bool AllFree() const { return FFreeBytes == FSize; }

  uint8_t* Base() const { return FBase; }
  int64_t Size() const { return FSize; }
  int64_t FreeBytes() const { return FFreeBytes; }

protected:
  void Dispose() override;

private:
  uint8_t* FBase = nullptr;
  int64_t FSize = 0;
  int64_t FFreeBytes = 0;
  TVirtualPointer* FFirst = nullptr;
};

// One block of a page.
class TVirtualPointer : public TCommonObject {
public:
  TVirtualPointer(uint8_t* address, int64_t size) : Address(address), Size(size) {}
  uint8_t* const Address;
  const int64_t Size;
  bool IsFree = true;
  TVirtualPointer* Next = nullptr;
};

// The pool: the pages in creation order.
class TVirtualMemory : public TCommonObject {
public:
  void* Alloc(int64_t size);
  // Returns the block; a page whose bytes are all free again is released.
  void Free(void* p);
  bool Empty() const { return FPages.empty(); }
  size_t PageCount() const { return FPages.size(); }

protected:
  void Dispose() override;

private:
  std::vector<TVirtualPage*> FPages;
};

// The size of the system's pages.
constexpr int64_t VirtualPageSize = 4096;

// A writable block of at least size bytes; asserts when none can be had. The
// pool is made on the first allocation.
void* AllocExecMemory(int64_t size);
// Switches the first size bytes of a block to execute-read once code is written
// there (the processor's view of the code is brought up to date), or back to
// writable for a patch; asserts when the system refuses.
void MakeExecMemoryExecutable(void* p, size_t size);
void MakeExecMemoryWritable(void* p, size_t size);
// Gives a block back (null does nothing); the pool goes with its last page.
void FreeExecMemory(void* p);
// The pages the pool holds (0 while no pool exists).
size_t ExecMemoryPageCount();

// Unit start-up and shut-down: the pool's lock. A pool that still holds blocks
// at shut-down stays (windows may still call into it): that is an assertion.
void winVirtualMemoryManagerInitialize();
void winVirtualMemoryManagerFinalize();
