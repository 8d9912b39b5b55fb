#include "kxIniMemory.h"

#include <new>

#include "kxAddressSanitizer.h"

namespace {

// The prefix of every item block: the arena the block came from, null for the
// heap; 8 bytes on both targets, so that the item behind it stays 8-byte aligned.
constexpr size_t Prefix = 8;
static_assert(sizeof(TIniArena*) <= Prefix && alignof(TIniArena*) <= Prefix);

constexpr size_t RoundUp8(size_t size) { return (size + 7) & ~size_t{7}; }

TIniArena*& ArenaOf(void* block) { return *static_cast<TIniArena**>(block); }

}  // namespace

// --- TIniArena ---------------------------------------------------------------------

TIniArena* TIniArena::Create() { return new TIniArena(); }

TIniArena::~TIniArena() {
  while (FChunks) {
    TChunk* chunk = FChunks;
    FChunks = chunk->Next;
    ASAN_UNPOISON_MEMORY_REGION(chunk + 1, chunk->Size);  // freed items were poisoned
    ::operator delete(chunk);
  }
}

char* TIniArena::NewChunk(size_t size) {
  auto* chunk = static_cast<TChunk*>(::operator new(sizeof(TChunk) + size));
  chunk->Next = FChunks;
  chunk->Size = size;
  FChunks = chunk;
  return reinterpret_cast<char*>(chunk + 1);
}

void* TIniArena::Allocate(size_t size) {
  size = RoundUp8(size);
  char* block;
  if (size > ChunkSize / 4) {
    block = NewChunk(size);  // the current chunk keeps its free space
  } else {
    if (static_cast<size_t>(FEnd - FNext) < size) {
      FNext = NewChunk(ChunkSize);
      FEnd = FNext + ChunkSize;
    }
    block = FNext;
    FNext += size;
  }
  ++FMade;
  return block;
}

void TIniArena::EndParse() {
  const int64_t change = FMade - ParseHold;
  if (FLive.fetch_add(change) + change == 0) delete this;
}

void TIniArena::ItemGone() {
  if (FLive.fetch_sub(1) == 1) delete this;
}

// --- Item blocks -------------------------------------------------------------------

void* IniHeapItem(size_t size) {
  void* block = ::operator new(Prefix + size);
  ArenaOf(block) = nullptr;
  return static_cast<char*>(block) + Prefix;
}

void* IniArenaItem(TIniArena& arena, size_t size) {
  void* block = arena.Allocate(Prefix + size);
  ArenaOf(block) = &arena;
  return static_cast<char*>(block) + Prefix;
}

void IniFreeItem(void* item, size_t size) {
  if (!item) return;
  void* block = static_cast<char*>(item) - Prefix;
  TIniArena* arena = ArenaOf(block);
  if (!arena) return ::operator delete(block);
  ASAN_POISON_MEMORY_REGION(block, Prefix + size);  // a use after the free shows
  arena->ItemGone();
}
