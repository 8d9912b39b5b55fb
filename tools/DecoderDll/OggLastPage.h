// Where the last page of an Ogg stream begins. After a container seek that
// lands in that page, which carries the end-of-stream flag and is trimmed to
// the sound's length, the demuxer's timestamps come out early; from a page
// before it they are carried on into it right. The decoder DLLs and the media
// DLL both seek further back while a landing falls in it.
#pragma once

#include <cstdint>

struct AVIOContext;

// The byte position of the page flagged as the end of its stream, looked for
// in the last bytes that can hold a whole page; -1 when there is none. Read
// through the demuxer's own I/O, which is put back where it stood.
int64_t LastOggPage(AVIOContext* io);
