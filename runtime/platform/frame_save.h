// QUARNEX_FRAMES_DIR=dir: presented frames are saved as dir/frame_NNNNNN.png
// (NNNNNN the presented frame's number, from 1); QUARNEX_FRAMES_PICK=a,b,...
// keeps only those numbers. Both back ends save what they present, so two
// runs of one recorded game can be compared frame by frame.
#ifndef QUARNEX_RUNTIME_PLATFORM_FRAME_SAVE_H
#define QUARNEX_RUNTIME_PLATFORM_FRAME_SAVE_H

#include <stdint.h>

#include <string>

namespace qx {

class FrameSaver {
 public:
  // Reads the variables; called every frame, it allocates only when they
  // changed (tests switch them within one process).
  void Configure();
  // 1 when the frame is to be saved.
  bool Wants(uint64_t frame) const;
  // Writes the frame when it is wanted; pixels are rows of 16-bit (5-6-5)
  // or 32-bit (BGRA) values, pitch in bytes.
  void Save(uint64_t frame, const void* pixels, int pitch, int width, int height, int bitsPerPixel) const;

 private:
  static constexpr int kMaxPicks = 64;
  std::string dir_;
  std::string pickText_;
  uint64_t picks_[kMaxPicks] = {};
  int pickCount_ = 0;  // 0: every frame
};

// Writes pixels as an RGB PNG file; false when the file cannot be written.
bool WriteFramePng(const char* path, const void* pixels, int pitch, int width, int height, int bitsPerPixel);

}  // namespace qx

#endif
