// Saved frames: only the picked numbers are written, and a saved file holds
// the presented pixels (32-bit BGRA and 16-bit 5-6-5).
#include <gtest/gtest.h>
#include <stdint.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/platform/frame_save.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder to save into; TearDown clears both environment variables
// and deletes the folder, so one test's settings and files never reach the next.
class FrameSave : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quarnex-frames-XXXXXX";
    // mkdtemp rewrites the trailing X's in place, so pattern then holds the created path; a
    // failure stops the test before dir_ is used.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    unsetenv("QUARNEX_FRAMES_DIR");
    unsetenv("QUARNEX_FRAMES_PICK");
    fs::remove_all(dir_);
  }
  std::string Name(int frame) const {
    char name[32];
    // Six zero-padded digits, so frame 4 becomes "/frame_000004.png", matching the names the first
    // test expects.
    snprintf(name, sizeof(name), "/frame_%06d.png", frame);
    return dir_ + name;
  }
  // The saved picture as 0x00RRGGBB values; empty when it cannot be read.
  std::vector<uint32_t> Load(int frame, int* width, int* height) const {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> out;
    if (!png_image_begin_read_from_file(&image, Name(frame).c_str())) return out;
    // Asking libpng for RGB drops the alpha channel, giving three bytes per pixel; the row stride
    // of 0 means rows are packed.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return out;
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    // Packs each byte triple as R<<16 | G<<8 | B, so bytes 01 02 03 become 0x010203.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      out.push_back(static_cast<uint32_t>(rgb[i]) << 16 | static_cast<uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2]);
    return out;
  }
  std::string dir_;
};

TEST_F(FrameSave, OnlyThePickedFramesAreWrittenWithThePixelsPresented) {
  setenv("QUARNEX_FRAMES_DIR", dir_.c_str(), 1);
  // The space before 9 checks that the pick list tolerates blanks after commas.
  setenv("QUARNEX_FRAMES_PICK", "2,4, 9", 1);
  qx::FrameSaver saver;
  // 5 x 3 pixels in rows of 6 (a pitch wider than the picture).
  std::vector<uint32_t> pixels(6 * 3);
  for (int frame = 1; frame <= 10; ++frame) {
    // Pixels differ per frame, so frame 4's file must hold frame 4's values and not another's.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(frame * 0x010203 + i * 0x0A0B0C);
    // Configure runs before each Wants, so the environment is read again every frame.
    saver.Configure();
    EXPECT_EQ(saver.Wants(frame), frame == 2 || frame == 4 || frame == 9) << frame;
    // A pitch of 24 bytes is six pixels, but the width is five, so the sixth column is padding
    // that must not be saved.
    saver.Save(frame, pixels.data(), 6 * 4, 5, 3, 32);
    if (frame == 4) {
      int w = 0, h = 0;
      const std::vector<uint32_t> saved = Load(4, &w, &h);
      ASSERT_EQ(w, 5);
      ASSERT_EQ(h, 3);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(saved[y * 5 + x], pixels[y * 6 + x] & 0xFFFFFFu) << x << "," << y;
    }
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame_000002.png", "frame_000004.png", "frame_000009.png"}));

  // Without a pick every frame is saved; without a folder none.
  unsetenv("QUARNEX_FRAMES_PICK");
  saver.Configure();
  EXPECT_TRUE(saver.Wants(11));
  unsetenv("QUARNEX_FRAMES_DIR");
  saver.Configure();
  EXPECT_FALSE(saver.Wants(2));
}

TEST_F(FrameSave, SixteenBitFramesAreWidenedToEightBitsAChannel) {
  setenv("QUARNEX_FRAMES_DIR", dir_.c_str(), 1);
  qx::FrameSaver saver;
  saver.Configure();
  const uint16_t pixels[4] = {0xF800, 0x07E0, 0x001F, 0x8410};  // red, green, blue, a grey
  // A pitch of 8 bytes is exactly four 16-bit pixels.
  saver.Save(1, pixels, 8, 4, 1, 16);
  int w = 0, h = 0;
  const std::vector<uint32_t> saved = Load(1, &w, &h);
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[0], 0xFF0000u);
  EXPECT_EQ(saved[1], 0x00FF00u);
  EXPECT_EQ(saved[2], 0x0000FFu);
  // 0x8410 splits into R=16, G=32, B=16; each is widened as value*255/max, truncated, giving 131,
  // 129 and 131.
  EXPECT_EQ(saved[3], static_cast<uint32_t>(16 * 255 / 31) << 16 | static_cast<uint32_t>(32 * 255 / 63) << 8 |
                          static_cast<uint32_t>(16 * 255 / 31));
}

}  // namespace
