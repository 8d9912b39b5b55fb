// The memory of settings items.
//
// A parse makes one small item per line, tens of thousands for a show's
// project, so it takes them from an arena of its own: large chunks handed out
// in order, with no bookkeeping per item. Items outlive the parse and may move
// to other documents, or be freed one by one, so the arena counts the items it
// made and gives its chunks back when the last of them has gone, whichever
// document that item was in. Items made one at a time (by an edit, a copy)
// come from the heap.
//
// Every item block begins with a prefix that names where it came from, so that
// an item is given back the same way whatever its class (kxIniStorage's
// TCommonIniItem::operator new and delete).
//
// An arena is filled by one thread (its parse); items made from it may be freed
// on any thread that holds their document, so the count of live items is
// atomic. The parse adds its items to that count once, when it ends, not one by
// one: until then the count holds a large bias that no freeing can use up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class TIniArena {
public:
  // Bytes of one chunk; a block larger than a quarter of it gets a chunk of its own.
  static constexpr size_t ChunkSize = 64 * 1024;

  // A new arena, held by its parse until EndParse.
  static TIniArena* Create();
  TIniArena(const TIniArena&) = delete;
  TIniArena& operator=(const TIniArena&) = delete;

  // Memory for one more item of size bytes (8-byte aligned, prefix included).
  void* Allocate(size_t size);
  // The parse lets go: from here on the arena lives as long as its items and
  // ends now when none is left. Nothing is allocated from it afterwards.
  void EndParse();
  // An item made from the arena has gone.
  void ItemGone();

private:
  struct TChunk {
    TChunk* Next;
    size_t Size;  // bytes after the header
  };
  // The count while the parse runs; the items it makes are added at EndParse.
  static constexpr int64_t ParseHold = int64_t{1} << 62;

  TIniArena() = default;
  ~TIniArena();
  // A new chunk of size bytes after its header, linked for the arena's end.
  char* NewChunk(size_t size);

  std::atomic<int64_t> FLive{ParseHold};
  int64_t FMade = 0;          // items made, by the parse's thread only
  TChunk* FChunks = nullptr;  // newest first
  char* FNext = nullptr;      // free space of the current chunk
  char* FEnd = nullptr;
};

// The blocks of items: operator new and delete of the settings items.
// A block of the heap for an item of size bytes; raises std::bad_alloc.
void* IniHeapItem(size_t size);
// A block of the arena for an item of size bytes, the item's line following it.
void* IniArenaItem(TIniArena& arena, size_t size);
// Gives back the block of an item of size bytes (the item itself has ended).
void IniFreeItem(void* item, size_t size);
