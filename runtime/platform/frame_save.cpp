/*
 * Saves presented frames as RGB PNG files when environment variables ask for it. Configure reads
 * the output directory and a list of frame numbers, parsing the list again only when its text
 * changes. Wants checks a frame against that state. Save builds the file name and passes the
 * pixels to WriteFramePng, which converts each row through ToRgb and writes it with libpng.
 */
#include "runtime/platform/frame_save.h"

#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace qx {
namespace {

// 16-bit values are read little-endian with red in the top five bits, and each field is scaled to
// 0..255; for example, green 32 gives 32*255/63 = 129. Any other depth is read as 4-byte BGRA, and
// alpha is dropped.
void ToRgb(const uint8_t* row, int width, int bits, uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    if (bits == 16) {
      uint16_t v = static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
      out[3 * x] = static_cast<uint8_t>(((v >> 11) & 31) * 255 / 31);
      out[3 * x + 1] = static_cast<uint8_t>(((v >> 5) & 63) * 255 / 63);
      out[3 * x + 2] = static_cast<uint8_t>((v & 31) * 255 / 31);
    } else {
      out[3 * x] = row[4 * x + 2];
      out[3 * x + 1] = row[4 * x + 1];
      out[3 * x + 2] = row[4 * x];
    }
  }
}

const char* Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

}  // namespace

bool WriteFramePng(const char* path, const void* pixels, int pitch, int width, int height, int bitsPerPixel) {
  FILE* file = fopen(path, "wb");
  if (!file) {
    fprintf(stderr, "quarnex: cannot write %s\n", path);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  bool ok = false;
  // On an error libpng jumps back here with a nonzero result, which skips to the cleanup with ok
  // still false.
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    const uint8_t* base = static_cast<const uint8_t*>(pixels);
    for (int y = 0; y < height; ++y) {
      ToRgb(base + static_cast<ptrdiff_t>(y) * pitch, width, bitsPerPixel, row.data());
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  // The file is closed on every path; true needs both the writing and the close to succeed.
  return fclose(file) == 0 && ok;
}

void FrameSaver::Configure() {
  const char* dir = Env("QUARNEX_FRAMES_DIR");
  if (dir_ != dir) dir_ = dir;  // compared in place: no allocation per frame
  const char* pick = Env("QUARNEX_FRAMES_PICK");
  if (pickText_ == pick) return;
  pickText_ = pick;
  pickCount_ = 0;
  // Each run of digits becomes one frame number, and other characters are skipped; "3,10" gives 3
  // and 10. Numbers beyond kMaxPicks are ignored.
  for (const char* p = pick; *p && pickCount_ < kMaxPicks;) {
    char* end = nullptr;
    unsigned long long n = strtoull(p, &end, 10);
    if (end == p) {
      ++p;  // a separator, or something that is no number
      continue;
    }
    picks_[pickCount_++] = n;
    p = end;
  }
  if (*pick && pickCount_ == 0) fprintf(stderr, "quarnex: QUARNEX_FRAMES_PICK names no frame: %s\n", pick);
}

bool FrameSaver::Wants(uint64_t frame) const {
  if (dir_.empty()) return false;
  // An empty pick text saves every frame, while a text that parsed to no numbers saves none.
  if (pickText_.empty()) return true;
  for (int i = 0; i < pickCount_; ++i)
    if (picks_[i] == frame) return true;
  return false;
}

void FrameSaver::Save(uint64_t frame, const void* pixels, int pitch, int width, int height, int bitsPerPixel) const {
  if (!pixels || width <= 0 || height <= 0 || !Wants(frame)) return;
  char path[4096];
  // The frame number is padded to at least six digits; a path longer than the buffer is cut short.
  snprintf(path, sizeof(path), "%s/frame_%06llu.png", dir_.c_str(), static_cast<unsigned long long>(frame));
  WriteFramePng(path, pixels, pitch, width, height, bitsPerPixel);
}

}  // namespace qx
