/*
 * Hands out memory for thunks from one pool that the threads of the process share. An allocation
 * passes from the pool to a page object, which gets its memory from VirtualAlloc; a release goes
 * the same way back and ends by dropping empty pages and the empty pool. The lock guards the pool
 * but not the protection calls, which work on the caller's own block. It has to be made by
 * winVirtualMemoryManagerInitialize before the first allocation.
 */
#include "winVirtualMemoryManager.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "qpThreads2.h"

namespace {

TVirtualMemory* Pool = nullptr;
TCriticalSection* PoolLock = nullptr;

}  // namespace

// --- TVirtualPage --------------------------------------------------------------

TVirtualPage::TVirtualPage(int64_t size) {
  // Whole pages; a request too large for the system's allocator is refused there.
  int64_t pages = size > 0 ? (size + VirtualPageSize - 1) / VirtualPageSize : 0;
  // A size of 1 gives 4096 bytes and 4097 gives 8192; 0 or less gives 0 and meets the assertion
  // below.
  FSize = pages * VirtualPageSize;
  KX_ASSERT_MSG(FSize >= VirtualPageSize, "Executable memory: a page holds at least 4096 bytes");
  // Writable, not executable, until the code is in place.
  FBase = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, static_cast<SIZE_T>(FSize), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  KX_ASSERT_MSG(FBase != nullptr, "Executable memory: VirtualAlloc failed");
  FFreeBytes = FSize;
  // One block spans the whole run and is not split later, so its size is the run's, not the
  // request's.
  FFirst = New<TVirtualPointer>(FBase, FSize);
}

void TVirtualPage::Dispose() {
  while (FFirst) {
    TVirtualPointer* next = FFirst->Next;
    ::Free(FFirst);
    FFirst = next;
  }
  // MEM_RELEASE requires the base address and a size of 0, and gives the whole run back.
  if (FBase) VirtualFree(FBase, 0, MEM_RELEASE);
  FBase = nullptr;
  TCommonObject::Dispose();
}

void* TVirtualPage::Alloc(int64_t size) {
  for (TVirtualPointer* block = FFirst; block; block = block->Next) {
    if (block->IsFree && block->Size >= size) {
      block->IsFree = false;
      FFreeBytes -= block->Size;
      return block->Address;
    }
  }
  return nullptr;
}

void TVirtualPage::Free(void* p) {
  TVirtualPointer* block = FFirst;
  while (block && (block->Address != p || block->IsFree)) block = block->Next;
  // The search passes over free blocks, so an address whose block is already free ends here too.
  KX_ASSERT_MSG(block != nullptr, "Executable memory: no block at this address");
  block->IsFree = true;
  FFreeBytes += block->Size;
}

bool TVirtualPage::Contains(const void* p) const {
  auto* q = static_cast<const uint8_t*>(p);
  return q >= FBase && q < FBase + FSize;
}

// --- TVirtualMemory ------------------------------------------------------------

void* TVirtualMemory::Alloc(int64_t size) {
  for (TVirtualPage* page : FPages) {
    if (page->FreeBytes() < size) continue;
    if (void* p = page->Alloc(size)) return p;
  }
  // Owned here until the list takes it over, so the page is freed if taking the block throws.
  TOwned<TVirtualPage> page = MakeOwned<TVirtualPage>(size);
  void* p = page->Alloc(size);
  FPages.push_back(page.Release());
  return p;
}

void TVirtualMemory::Free(void* p) {
  // Blocks start on a page boundary of the run that holds them.
  auto* pageStart = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(VirtualPageSize - 1));
  auto it = std::find_if(FPages.begin(), FPages.end(), [&](TVirtualPage* page) { return page->Contains(pageStart); });
  KX_ASSERT_MSG(it != FPages.end(), "Executable memory: the address belongs to no page");
  TVirtualPage* page = *it;
  page->Free(p);
  if (page->AllFree()) {
    // The page leaves the list before it is destroyed, so the pool keeps no dangling pointer.
    FPages.erase(it);
    ::Free(page);
  }
}

void TVirtualMemory::Dispose() {
  for (TVirtualPage* page : FPages) ::Free(page);
  FPages.clear();
  TCommonObject::Dispose();
}

// --- The pool ------------------------------------------------------------------

void* AllocExecMemory(int64_t size) {
  TLockGuard<TCriticalSection> guard(*PoolLock);
  if (!Pool) Pool = New<TVirtualMemory>();
  void* p = Pool->Alloc(size);
  KX_ASSERT_MSG(p != nullptr, "Executable memory: no block obtained");
  return p;
}

void FreeExecMemory(void* p) {
  if (!p) return;
  TLockGuard<TCriticalSection> guard(*PoolLock);
  KX_ASSERT_MSG(Pool != nullptr, "Executable memory: the address belongs to no page");
  Pool->Free(p);
  if (Pool->Empty()) FreeAndNil(Pool);
}

namespace {

// VirtualProtect works on whole pages: a size of 65 changes all 4096 bytes, which is harmless to
// other blocks because no two share a page. The call fails without a place to store the old
// protection.
void Protect(void* p, size_t size, DWORD protection) {
  DWORD previous = 0;
  KX_ASSERT_MSG(p != nullptr && VirtualProtect(p, size, protection, &previous) != FALSE,
                "Executable memory: the protection of a block could not be changed");
}

}  // namespace

// The code must be complete by now, since a write to the block faults until MakeExecMemoryWritable
// is called.
void MakeExecMemoryExecutable(void* p, size_t size) {
  Protect(p, size, PAGE_EXECUTE_READ);
  FlushInstructionCache(GetCurrentProcess(), p, size);
}

void MakeExecMemoryWritable(void* p, size_t size) {
  // Still executable: another thread may be calling the code while it is patched.
  Protect(p, size, PAGE_EXECUTE_READWRITE);
}

size_t ExecMemoryPageCount() {
  TLockGuard<TCriticalSection> guard(*PoolLock);
  return Pool ? Pool->PageCount() : 0;
}

void winVirtualMemoryManagerInitialize() { PoolLock = New<TCriticalSection>(); }

void winVirtualMemoryManagerFinalize() {
  size_t pages = 0;
  {
    // The guard's scope ends before FreeAndNil destroys the lock it refers to.
    TLockGuard<TCriticalSection> guard(*PoolLock);
    if (Pool) pages = Pool->PageCount();
  }
  // Windows or hooks may still call the code: the pool and its lock stay.
  KX_ASSERT_MSG(pages == 0, "Executable memory: " + std::to_string(pages) + " thunk block(s) still alive at shut-down");
  FreeAndNil(PoolLock);
}
