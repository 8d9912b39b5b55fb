/* Writes the unhinted outlines FreeType reads from font files: the reference
 * the vectorizer's outlines are compared with under Wine. Built with the build
 * machine's own compiler and run there, also in the cross builds.
 *
 * Usage: ft-outlines OUT PPEM,PPEM,... CHARS FONT...
 * CHARS is a list of hexadecimal code points separated by commas. Per font file:
 *   file SIZE HASH           (the file's byte count and FNV-1a 64 hash, in hex)
 * then per pixel size and character:
 *   glyph PPEM CODE INDEX NPOINTS NCONTOURS
 *   x y tag ...              (26.6 pixels, y upwards, tag bit 0 on the curve)
 *   ends e ...               (the last point of each contour)
 */
#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int hash_file(const char* path, long* size, uint64_t* hash) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  uint64_t h = 14695981039346656037ull;
  long n = 0;
  int c;
  while ((c = fgetc(f)) != EOF) {
    h = (h ^ (uint64_t)(unsigned char)c) * 1099511628211ull;
    ++n;
  }
  fclose(f);
  *size = n;
  *hash = h;
  return 1;
}

static int parse_list(const char* text, int base, long* values, int max) {
  int n = 0;
  while (*text && n < max) {
    char* end;
    values[n++] = strtol(text, &end, base);
    if (*end != ',') break;
    text = end + 1;
  }
  return n;
}

static int dump_glyph(FILE* out, FT_Face face, long ppem, long code) {
  const FT_UInt index = FT_Get_Char_Index(face, (FT_ULong)code);
  if (index == 0) return 1; /* not in this font: nothing to compare */
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return 0;
  const FT_Outline* o = &face->glyph->outline;
  fprintf(out, "glyph %ld %ld %u %d %d\n", ppem, code, index, o->n_points, o->n_contours);
  for (int i = 0; i < o->n_points; ++i)
    fprintf(out, "%ld %ld %d\n", (long)o->points[i].x, (long)o->points[i].y, o->tags[i] & 3);
  fprintf(out, "ends");
  for (int i = 0; i < o->n_contours; ++i) fprintf(out, " %d", o->contours[i]);
  fprintf(out, "\n");
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s OUT PPEMS CHARS FONT...\n", argv[0]);
    return 2;
  }
  long ppems[16], codes[512];
  const int nppem = parse_list(argv[2], 10, ppems, 16);
  const int ncodes = parse_list(argv[3], 16, codes, 512);
  FT_Library library;
  if (FT_Init_FreeType(&library)) return 1;
  FILE* out = fopen(argv[1], "w");
  if (!out) return 1;
  int ok = 1;
  for (int f = 4; f < argc && ok; ++f) {
    long size;
    uint64_t hash;
    FT_Face face;
    if (!hash_file(argv[f], &size, &hash) || FT_New_Face(library, argv[f], 0, &face)) {
      fprintf(stderr, "cannot read %s\n", argv[f]);
      ok = 0;
      break;
    }
    fprintf(out, "file %lx %016llx\n", size, (unsigned long long)hash);
    for (int p = 0; p < nppem && ok; ++p) {
      if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)ppems[p])) ok = 0;
      for (int c = 0; c < ncodes && ok; ++c) ok = dump_glyph(out, face, ppems[p], codes[c]);
    }
    FT_Done_Face(face);
  }
  fclose(out);
  FT_Done_FreeType(library);
  return ok ? 0 : 1;
}
