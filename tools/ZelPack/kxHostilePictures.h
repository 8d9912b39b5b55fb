// Picture files that promise far more than they hold: headers of large
// pictures over no data or a few codes, of every reader's kind. The table the
// cost test, the cost benchmark and the fuzz seeds share; each file must be
// refused or made within a small budget however large it claims to be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qpTypes.h"

struct THostilePicture {
  std::string Name;      // what the file is, for messages and seed names
  WideString FileName;   // the name it is loaded under (its extension picks the loaders)
  TBytes Bytes;
  bool Loads;            // true for the few that fit the budget and so still load
};

std::vector<THostilePicture> HostilePictures();

// A JPEG file whose frame header claims width x height, written by libjpeg
// (components 1 grey, 3 colour; a single scan, or progressive) and cut after
// the first scan's header: tables and no entropy-coded data at all.
TBytes JpegHeaderOnly(int32_t width, int32_t height, int32_t components, bool progressive, bool fullChroma = false);

// A progressive grey JPEG of width x height cut as JpegHeaderOnly, its first
// scan's header given scans times: scans that hold no data at all.
TBytes JpegEmptyScans(int32_t width, int32_t height, int32_t scans);
