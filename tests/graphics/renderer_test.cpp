// The software renderer against worked examples and against the plain
// reference on random pictures, positions and settings.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reference_renderer.h"
#include "runtime/graphics/draw_pool.h"
#include "runtime/graphics/draw_state.h"
#include "runtime/graphics/memimg.h"
#include "runtime/graphics/renderer.h"

namespace {

using qx::MEMIMG;

// Owns one MEMIMG for the length of a test. It is created through qx::CreateMemImage, cleared to
// zero and released by the destructor. Copying is deleted, so the image is never released twice.
struct Image {
  MEMIMG img;
  // palette and alpha are passed through as flags, and key is the colour key given to
  // CreateMemImage; a test that needs no key leaves it at 0.
  Image(int w, int h, int type, int palette = 0, int alpha = 0, uint32_t key = 0) {
    memset(&img, 0, sizeof(img));
    // A failed create is only reported, not fatal, so the memset below still runs on whatever the
    // call left in img.
    EXPECT_EQ(qx::CreateMemImage(&img, w, h, -1, key, type, palette, alpha, false), 0);
    // Clears pitch bytes for every row, padding included, so every image starts at 0. Later
    // whole-image memcpy copies between images of the same size and type therefore carry defined
    // bytes.
    memset(img.pixels, 0, static_cast<size_t>(img.pitch) * h);
  }
  ~Image() { qx::ReleaseMemImage(&img); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  // Reads through ref::GetPixel, the reference's own decoder, so every comparison in the tests
  // uses one way of reading pixels.
  uint32_t at(int x, int y) const { return ref::GetPixel(&img, x, y); }
  void set(int x, int y, uint32_t v) {
    uint8_t* row = img.pixels + static_cast<ptrdiff_t>(y) * img.pitch;
    // The store width follows the image's bytes per pixel for its type and flags; v is cut to 16
    // or 8 bits for the narrower kinds. For example, 0x1234ABCD stored into an 8-bit mask keeps
    // 0xCD.
    int bpp = qx::MemImageBytesPerPixel(img.pixelType, img.alphaFlag, img.paletteFlag);
    if (bpp == 4) reinterpret_cast<uint32_t*>(row)[x] = v;
    else if (bpp == 2) reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(v);
    else row[x] = static_cast<uint8_t>(v);
  }
  // Writes v into every pixel of every row with set, so it is cut to the pixel width the same way.
  void fill(uint32_t v) {
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) set(x, y, v);
  }
};

// Puts the renderer's draw state to the given settings, whole target as area.
void Apply(const ref::Settings& s) {
  qx::DrawState& st = qx::GetDrawState();
  st.blendMode = s.mode;
  st.blendParam = s.param;
  st.brightness = s.brightness;
  // The mask table always has 256 entries, one weight for each 8-bit mask value.
  memcpy(st.blendMaskTable, s.maskTable, 256);
  st.drawLeft = s.area.left;
  st.drawTop = s.area.top;
  st.drawRight = s.area.right;
  st.drawBottom = s.area.bottom;
  // The area counts as empty when it has no width or no height; for example {3, 0, 3, 10} sets the
  // flag to 1. An inverted area such as {4, 0, 2, 2} does not set it.
  st.drawAreaEmpty = (s.area.left == s.area.right || s.area.top == s.area.bottom) ? 1 : 0;
}

// Builds settings for one blend mode and parameter with an identity mask table. Every other field
// keeps its default from ref::Settings.
ref::Settings Plain(int mode, int param, const Rect& area) {
  ref::Settings s;
  s.mode = mode;
  s.param = param;
  s.area = area;
  // Identity table: mask value i weights by i, so a mask pixel of 200 gives weight 200 unless a
  // test changes the entry.
  for (int i = 0; i < 256; ++i) s.maskTable[i] = static_cast<uint8_t>(i);
  return s;
}

// The names are indexed by the level value and are used only to label failure messages. The loops
// below pass levels from kSimdNone up to the best one.
std::string LevelName(int level) {
  const char* names[] = {"none", "sse2", "avx2", "avx512"};
  return names[level];
}

// Each test starts with the renderer tables built and the thread count saved. It ends with the
// vector level set back to the best and the thread count restored, so a test that changes either
// does not affect the next.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qx::InitRendererTables();
    // Saved here so that TearDown can undo any SetDrawThreads made in a test body.
    threads_ = qx::DrawThreads();
  }
  void TearDown() override {
    qx::SetRendererSimdLevel(qx::RendererBestSimdLevel());
    qx::SetDrawThreads(threads_);
  }
  int threads_ = 1;
};

TEST_F(RendererTest, VectorLevelsByNameAndFallBackToTheBestSupported) {
  const struct {
    const char* text;
    int level;
  } names[] = {{"none", qx::kSimdNone}, {"sse2", qx::kSimdSse2}, {"AVX2", qx::kSimdAvx2},
               {"avx512", qx::kSimdAvx512}, {"avx", -1}, {"", -1}, {"sse2 ", -1}};
  // Parsing ignores case ("AVX2" is accepted) but needs the exact word. "avx", the empty text and
  // "sse2" with a trailing space all give -1.
  for (const auto& n : names) EXPECT_EQ(qx::ParseRendererSimdLevel(n.text), n.level) << n.text;
  int best = qx::RendererBestSimdLevel();
  // The best level is never below SSE2 on this platform, so the scalar and SSE2 paths are always
  // tested.
  EXPECT_GE(best, qx::kSimdSse2) << "every x86-64 has SSE2";
  // Asking for more than the machine has gives the best supported level, and the setter returns
  // the level actually in effect.
  EXPECT_EQ(qx::SetRendererSimdLevel(qx::kSimdAvx512), best);
  EXPECT_EQ(qx::RendererSimdLevel(), best);
  // Lower levels are always granted as asked, so the scalar path can be forced.
  EXPECT_EQ(qx::SetRendererSimdLevel(qx::kSimdNone), qx::kSimdNone);
  EXPECT_EQ(qx::SetRendererSimdLevel(qx::kSimdSse2), qx::kSimdSse2);
  // The starting level comes from optional text. Unset, unknown ("fast") or unsupported text all
  // give the best level, while a known lower name is honoured.
  EXPECT_EQ(qx::RendererStartSimdLevel(nullptr), best);
  EXPECT_EQ(qx::RendererStartSimdLevel("none"), qx::kSimdNone);
  EXPECT_EQ(qx::RendererStartSimdLevel("sse2"), qx::kSimdSse2);
  EXPECT_EQ(qx::RendererStartSimdLevel("avx512"), best);
  EXPECT_EQ(qx::RendererStartSimdLevel("fast"), best);
}

// One source pixel over one destination pixel, 32-bit.
struct PixelCase {
  const char* name;
  int mode, param;
  // Selects a source with the alpha flag set, so the top byte of src acts as its alpha.
  bool alpha;
  // Passed as the trans argument of DrawImageAt. The cases show how it changes both alpha and
  // plain sources.
  bool trans;
  uint32_t src, dst;
  // When not -1, this weight is stored in mask-table entry 7, the value of the one mask pixel
  // below.
  int maskWeight;  // -1: no mask
  uint32_t expected;
};

TEST_F(RendererTest, SinglePixelRules) {
  // Worked examples: in mode 0 with alpha 128, 0xC8 (200) over 0x64 (100) gives 0x96 (150). A mask
  // weight of 255 over the same pair gives 0xC7, one short of the source. At p 128, 3 and 1 give 1
  // because each byte is halved before the sum (1 + 0), while p 129 gives 2.
  const PixelCase cases[] = {
      {"mode 0, alpha 128 mixes halfway", 0, 0, true, true, 0x80C8C8C8, 0x00646464, -1, 0x00969696},
      {"mode 1, p 100, alpha 255", 1, 100, true, true, 0xFFFFFFFF, 0x00000000, -1, 0x00636363},
      {"full mask weight stops one short", 0, 0, true, true, 0xFFC8C8C8, 0x00646464, 255, 0x00C7C7C7},
      {"p 128 halves whole pixels", 1, 128, false, true, 0x00030301, 0x00010101, -1, 0x00010100},
      {"p 129 uses the weighted rule", 1, 129, false, true, 0x00030301, 0x00010101, -1, 0x00020201},
      {"alpha 0 is skipped in mode 1", 1, 200, true, true, 0x00FFFFFF, 0x11223344, -1, 0x11223344},
      {"alpha 255 copies all four bytes", 0, 0, true, true, 0xFF102030, 0x00445566, -1, 0xFF102030},
      {"trans clear copies alpha pixels whole", 0, 0, true, false, 0x10102030, 0x00445566, -1, 0x10102030},
      {"trans clear in mode 1 weights alpha", 1, 128, true, false, 0x80FF0000, 0x7F000000, -1, 0x7F3F0000},
      {"mode 1 keeps the fourth byte", 1, 64, false, false, 0xAAFFFFFF, 0x55000000, -1, 0x553F3F3F},
      {"p 255 behaves as mode 0", 1, 255, false, false, 0xAA123456, 0x55000000, -1, 0xAA123456},
      {"mode 2 adds B[p][s], saturating", 2, 128, false, false, 0x00FF1080, 0x00F00101, -1, 0x00FF0941},
      {"mode 3 subtracts B[p][s]", 3, 255, false, false, 0x00102030, 0x00F0F0F0, -1, 0x00E0D0C0},
      {"mode 3 stops at 0", 3, 128, false, false, 0x00FFFFFF, 0x00108001, -1, 0x00000000},
      {"mode 4 multiplies", 4, 0, false, false, 0x00FF8040, 0x00808080, -1, 0x007F4020},
      {"mode 5 draws nothing", 5, 128, false, false, 0x00FFFFFF, 0x00010203, -1, 0x00010203},
      {"parameter 0 draws nothing", 1, 0, false, false, 0x00FFFFFF, 0x00010203, -1, 0x00010203},
  };
  // Every case is repeated at each vector level from scalar up to the best, so all paths must
  // agree with the one table.
  for (int simd = qx::kSimdNone; simd <= qx::RendererBestSimdLevel(); ++simd) {
    qx::SetRendererSimdLevel(simd);
    for (const PixelCase& c : cases) {
      // The trace names the case and the level, because the same expectation runs once per level.
      SCOPED_TRACE(std::string(c.name) + " at " + LevelName(simd));
      Image dst(1, 1, qx::kPixel32);
      // The source always carries the same key, but only the cases with trans set and no alpha
      // flag can hit it. None of these source pixels equals the key.
      Image src(1, 1, qx::kPixel32, 0, c.alpha ? 1 : 0, 0xFFFF00FF);
      Image mask(1, 1, qx::kPixelMask8);
      dst.set(0, 0, c.dst);
      src.set(0, 0, c.src);
      // Mask value 7 selects table entry 7, which the case may overwrite with its weight.
      mask.set(0, 0, 7);
      ref::Settings s = Plain(c.mode, c.param, Rect{0, 0, 1, 1});
      if (c.maskWeight >= 0) s.maskTable[7] = static_cast<uint8_t>(c.maskWeight);
      Apply(s);
      // The mask is passed only when a weight was given, so the other cases test unmasked drawing.
      qx::DrawImageAt(&dst.img, &src.img, 0, 0, c.trans, c.maskWeight >= 0 ? &mask.img : nullptr);
      EXPECT_EQ(dst.at(0, 0), c.expected);
    }
  }
}

// A two-pixel keyed source: the first pixel is the key and the second is an opaque colour scaled
// by per-channel brightness.
TEST_F(RendererTest, ColourKeyAndBrightness) {
  Image dst(2, 1, qx::kPixel32);
  Image src(2, 1, qx::kPixel32, 0, 0, 0xFFFF00FF);
  src.set(0, 0, 0xFFFF00FF);
  src.set(1, 0, 0xFF804020);
  dst.fill(0x00111111);
  // The area is two rows tall while the destination has one. The draw still stays inside the
  // single row.
  ref::Settings s = Plain(0, 0, Rect{0, 0, 2, 2});
  s.brightness = 0x00FF8000;  // red full, green half, blue none
  Apply(s);
  qx::DrawImageAt(&dst.img, &src.img, 0, 0, true, nullptr);
  // The key pixel leaves the destination as it was, even though its top byte is not zero.
  EXPECT_EQ(dst.at(0, 0), 0x00111111u) << "the key pixel is skipped";
  // B[255][0x80] = 0x80, B[128][0x40] = 0x20, B[0][0x20] = 0; whole copy keeps the source's top byte.
  EXPECT_EQ(dst.at(1, 0), 0xFF802000u);
}

// A 100 by 100 picture drawn at -50, -50: only its bottom-right quarter lands, in the
// destination's top-left quarter.
TEST_F(RendererTest, DrawingPartlyOffTheTopLeft) {
  Image dst(100, 100, qx::kPixel32);
  Image src(100, 100, qx::kPixel32);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) src.set(x, y, 0xFF000000u | (y << 8) | x);
  dst.fill(0xDEADBEEF);
  Apply(Plain(0, 0, Rect{0, 0, 100, 100}));
  // trans is false and the source has no alpha, so mode 0 copies whole pixels, top byte included.
  qx::DrawImageAt(&dst.img, &src.img, -50, -50, false, nullptr);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      // Destination pixel (x, y) must hold source pixel (x + 50, y + 50); for example (0, 0) holds
      // 0xFF003232. Every pixel outside the top-left quarter keeps the fill.
      uint32_t want = (x < 50 && y < 50) ? (0xFF000000u | ((y + 50) << 8) | (x + 50)) : 0xDEADBEEFu;
      ASSERT_EQ(dst.at(x, y), want) << x << "," << y;
    }
}

// Drawing calls that the renderer refuses must leave the destination untouched.
TEST_F(RendererTest, NothingDrawnAcrossPixelTypesOrOntoAlphaTargets) {
  Image dst(4, 4, qx::kPixel32);
  Image alphaDst(4, 4, qx::kPixel32, 0, 1);
  Image mask(4, 4, qx::kPixelMask8);
  Image src(4, 4, qx::kPixel32);
  mask.fill(200);
  src.fill(0xFF123456);
  dst.fill(0x01010101);
  alphaDst.fill(0x01010101);
  Apply(Plain(0, 0, Rect{0, 0, 4, 4}));
  // An 8-bit mask picture drawn onto a 32-bit target: the pixel types differ, so nothing is drawn.
  qx::DrawImageAt(&dst.img, &mask.img, 0, 0, false, nullptr);
  // The same refusal holds for the rotated path.
  qx::DrawImageRotated(&dst.img, &mask.img, 2, 2, 0.0f, 1.0f, false, false, nullptr);
  // A target with the alpha flag set is never drawn on, by plain drawing or by FillRect below.
  qx::DrawImageAt(&alphaDst.img, &src.img, 0, 0, false, nullptr);
  // A null rect would otherwise fill the whole area.
  qx::FillRect(&alphaDst.img, nullptr, 0xFFFFFFFF);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(dst.at(x, y), 0x01010101u);
      EXPECT_EQ(alphaDst.at(x, y), 0x01010101u);
    }
}

// A rotated draw with angle 0 and scale 1 must give exactly the same pixels as a plain draw at the
// picture's top-left corner, at each level.
TEST_F(RendererTest, UnrotatedDrawingMatchesPlainDrawing) {
  for (int simd = qx::kSimdNone; simd <= qx::RendererBestSimdLevel(); ++simd) {
    qx::SetRendererSimdLevel(simd);
    // a and b are fresh for each level and start at 0.
    Image a(64, 48, qx::kPixel32), b(64, 48, qx::kPixel32);
    Image src(20, 14, qx::kPixel32, 0, 1);
    std::mt19937 rng(5);
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 20; ++x) src.set(x, y, rng());
    Apply(Plain(0, 0, Rect{0, 0, 64, 48}));
    // Centre 30, 20 with a 20 by 14 picture places its top-left at 30 - 10, 20 - 7, which is the
    // position given to DrawImageAt below.
    qx::DrawImageRotated(&a.img, &src.img, 30, 20, 0.0f, 1.0f, true, false, nullptr);
    // The same random alpha source, with trans set in both calls.
    qx::DrawImageAt(&b.img, &src.img, 30 - 10, 20 - 7, true, nullptr);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
    // An opaque picture shows exactly where it lands: x - w/2 .. x + w/2 - 1.
    Image c(64, 48, qx::kPixel32);
    Image opaque(20, 14, qx::kPixel32);
    opaque.fill(0x00FFFFFF);
    // An opaque source without the alpha flag and with trans clear, so every pixel of the picture
    // is copied.
    qx::DrawImageRotated(&c.img, &opaque.img, 30, 20, 0.0f, 1.0f, false, false, nullptr);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        // For width 20 the columns run 30 - 10 = 20 to 30 + 10 - 1 = 39, and for height 14 the
        // rows run 13 to 26.
        bool inside = x >= 20 && x <= 39 && y >= 13 && y <= 26;
        ASSERT_EQ(c.at(x, y), inside ? 0x00FFFFFFu : 0u) << x << "," << y;
      }
  }
}

// The turn flag at angle 0 reverses each row of the picture and moves nothing else.
TEST_F(RendererTest, TurnMirrorsLeftToRight) {
  Image dst(32, 32, qx::kPixel32);
  Image src(8, 4, qx::kPixel32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) src.set(x, y, 0xFF000000u | (x + 1));
  Apply(Plain(0, 0, Rect{0, 0, 32, 32}));
  // The eighth argument is the turn flag; trans is false, so every pixel of the 8 by 4 source is
  // copied.
  qx::DrawImageRotated(&dst.img, &src.img, 16, 16, 0.0f, 1.0f, false, true, nullptr);
  // Every source pixel appears once per row, mirrored, and nothing lands outside the picture's place.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Centre 16, 16 with an 8 by 4 picture covers columns 12 to 19 and rows 14 to 17.
      bool inside = x >= 12 && x <= 19 && y >= 14 && y <= 17;
      uint32_t v = dst.at(x, y);
      if (!inside) {
        ASSERT_EQ(v, 0u) << x << "," << y;
      } else {
        // Source column n holds n + 1, so after mirroring the value is 8 at x 12 (column 7) and 1
        // at x 19 (column 0).
        ASSERT_EQ(v, 0xFF000000u | static_cast<uint32_t>(8 - (x - 12))) << x << "," << y;
      }
    }
}

// The square from 2 to 12 is split along its diagonal. The shared edge must belong to exactly one
// triangle.
TEST_F(RendererTest, TrianglesSharingAnEdgeDrawItOnce) {
  // Two halves of a square in mode 1: a pixel drawn twice would come out brighter.
  Image dst(16, 16, qx::kPixel32);
  Image src(4, 4, qx::kPixel32);
  src.fill(0x00FFFFFF);
  Apply(Plain(1, 128, Rect{0, 0, 16, 16}));
  // Each vertex gives destination x and y, then source u and v; u and v span the whole 4 by 4
  // source.
  qx::TriangleVertex t1[3] = {{2, 2, 0, 0}, {12, 2, 4, 0}, {12, 12, 4, 4}};
  qx::TriangleVertex t2[3] = {{2, 2, 0, 0}, {12, 12, 4, 4}, {2, 12, 0, 4}};
  qx::DrawImageTriangle(&dst.img, &src.img, t1, false, nullptr);
  qx::DrawImageTriangle(&dst.img, &src.img, t2, false, nullptr);
  int drawn = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint32_t v = dst.at(x, y);
      // In mode 1 at p 128, 0xFF over 0 gives 0x7F. A second pass would give a different value, so
      // only 0 and 0x7F7F7F are allowed.
      ASSERT_TRUE(v == 0u || v == 0x007F7F7Fu) << x << "," << y << " " << std::hex << v;
      drawn += v != 0;
    }
  // The pixels from 2 to 11 on each axis make 10 by 10 = 100, so the covered part is the square
  // without its right and bottom edges.
  EXPECT_EQ(drawn, 100);
}

// A 2 by 2 picture stretched onto a 4 by 4 rectangle: each source pixel must fill a 2 by 2 block.
TEST_F(RendererTest, StretchedDrawingScalesEachPixelToABlock) {
  Image src(2, 2, qx::kPixel32);
  src.set(0, 0, 0xFF000001);
  src.set(1, 0, 0xFF000002);
  src.set(0, 1, 0xFF000003);
  src.set(1, 1, 0xFF000004);
  Apply(Plain(0, 0, Rect{0, 0, 8, 8}));
  // The second rectangle has its corners swapped and must draw the same as the first.
  const Rect rects[] = {{2, 2, 6, 6}, {6, 6, 2, 2}};
  for (const Rect& r : rects) {
    Image dst(8, 8, qx::kPixel32);
    // trans is false, so all four opaque source pixels are copied whole.
    qx::DrawImageStretched(&dst.img, &src.img, &r, false);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        bool in = x >= 2 && x < 6 && y >= 2 && y < 6;
        // The expected value is 1 plus source column plus 2 times source row. For example (5, 3)
        // lies in block column 1, row 0, so it gets 0xFF000002.
        uint32_t want = in ? 0xFF000000u | static_cast<uint32_t>(1 + (x - 2) / 2 + 2 * ((y - 2) / 2)) : 0u;
        ASSERT_EQ(dst.at(x, y), want) << x << "," << y;
      }
  }
}

TEST_F(RendererTest, FillRectRules) {
  struct Case {
    const char* name;
    int mode, param;
    uint32_t brightness;
    Rect rect;
    uint32_t color, before, expected;
    // The region of the 4 by 4 target where the expected value must appear; every other pixel must
    // keep the value it had before.
    Rect expectArea;
  };
  // Worked examples: a brightness of 0x80 on a colour of 0xFF gives 255 * 128 / 256 = 127 = 0x7F.
  // In mode 1 at p 128, a fill of 0xFF over 0 gives 0x7F while the destination's top byte 0x22
  // stays. {-5, -5, 2, 9} cut to the 4 by 4 area leaves {0, 0, 2, 4}.
  const Case cases[] = {
      {"mode 0 writes all four bytes", 0, 0, 0xFFFFFF, {1, 1, 3, 3}, 0xFF102030, 0x00000000, 0xFF102030, {1, 1, 3, 3}},
      {"swapped corners fill the same", 0, 0, 0xFFFFFF, {3, 3, 1, 1}, 0xFF102030, 0x0, 0xFF102030, {1, 1, 3, 3}},
      {"mode 1 keeps the fourth byte", 1, 128, 0xFFFFFF, {0, 0, 4, 4}, 0xFFFFFFFF, 0x22000000, 0x227F7F7F,
       {0, 0, 4, 4}},
      {"brightness scales by /256", 0, 0, 0x808080, {0, 0, 4, 4}, 0xFFFFFFFF, 0x0, 0xFF7F7F7F, {0, 0, 4, 4}},
      {"clipped to the area", 0, 0, 0xFFFFFF, {-5, -5, 2, 9}, 0xFF000001, 0x0, 0xFF000001, {0, 0, 2, 4}},
  };
  for (int simd = qx::kSimdNone; simd <= qx::RendererBestSimdLevel(); ++simd) {
    qx::SetRendererSimdLevel(simd);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + LevelName(simd));
      Image dst(4, 4, qx::kPixel32);
      dst.fill(c.before);
      ref::Settings s = Plain(c.mode, c.param, Rect{0, 0, 4, 4});
      s.brightness = c.brightness;
      Apply(s);
      // FillRect sorts the rectangle's corners, as the swapped case shows, and then clips it to
      // the draw area.
      qx::FillRect(&dst.img, &c.rect, c.color);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          // Right and bottom are exclusive, matching the Rect convention used throughout.
          bool in = x >= c.expectArea.left && x < c.expectArea.right && y >= c.expectArea.top &&
                    y < c.expectArea.bottom;
          ASSERT_EQ(dst.at(x, y), in ? c.expected : c.before) << x << "," << y;
        }
    }
  }
}

TEST_F(RendererTest, SixteenBitFields) {
  // Mode 1 through the 6-bit table, the p = 128 halving, the colour key and the A-table fill.
  Image dst(1, 1, qx::kPixel16);
  Image src(1, 1, qx::kPixel16, 0, 0, 0xF81F);
  // The table is indexed as [t][m][n] with 64 entries on each axis, which is enough for 5- and
  // 6-bit fields.
  const uint8_t* C = qx::BlendTable6();
  auto c6 = [&](int t, int m, int n) { return C[(t * 64 + m) * 64 + n]; };

  src.set(0, 0, 0xFFFF);
  dst.set(0, 0, 0x0000);
  Apply(Plain(1, 100, Rect{0, 0, 1, 1}));
  qx::DrawImageAt(&dst.img, &src.img, 0, 0, true, nullptr);
  // Full white over black at parameter 100: the expectation looks up row 25 in the table, with
  // value 31 for the 5-bit red and blue fields and 63 for green.
  uint32_t want = (c6(25, 31, 0) << 11) | (c6(25, 63, 0) << 5) | c6(25, 31, 0);
  EXPECT_EQ(dst.at(0, 0), want);

  src.set(0, 0, 0x0843);  // r 1, g 2, b 3
  dst.set(0, 0, 0x0843);
  Apply(Plain(1, 128, Rect{0, 0, 1, 1}));
  qx::DrawImageAt(&dst.img, &src.img, 0, 0, true, nullptr);
  // At p 128 each field is halved and the two halves are added. The 0x7BEF mask clears the bit
  // that each shift moves into the field below. Here 0x0843 >> 1 = 0x0421, masking gives 0x0021,
  // and doubling gives 0x0042: r 0, g 2, b 2.
  EXPECT_EQ(dst.at(0, 0), ((0x0843u >> 1) & 0x7BEF) * 2);

  src.set(0, 0, 0xF81F);
  dst.set(0, 0, 0x1234);
  Apply(Plain(0, 0, Rect{0, 0, 1, 1}));
  qx::DrawImageAt(&dst.img, &src.img, 0, 0, true, nullptr);
  // The source pixel equals the source's colour key, so with trans set the destination keeps
  // 0x1234.
  EXPECT_EQ(dst.at(0, 0), 0x1234u);

  dst.set(0, 0, 0x0000);
  Apply(Plain(1, 200, Rect{0, 0, 1, 1}));
  // A null rect fills the whole 1 by 1 area, using the mixing table rather than the 6-bit one.
  qx::FillRect(&dst.img, nullptr, 0xFFFF);
  int r = qx::MixTableValue(200, 31), g = qx::MixTableValue(200, 63);
  // For parameter 200 and value 31: 6200 / 255 = 24, rounded down.
  EXPECT_EQ(r, 31 * 200 / 255);
  EXPECT_EQ(dst.at(0, 0), static_cast<uint32_t>((r << 11) | (g << 5) | r));
}

// Random pictures of every source kind, drawn under random settings by the
// renderer (scalar and vector) and by the reference.
struct RandomDraw {
  // One generator per drawing, seeded by the caller, so a failing seed can be drawn again exactly.
  std::mt19937 rng;
  explicit RandomDraw(uint32_t seed) : rng(seed) {}
  // Both ends of the range are included.
  int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  void fillRandom(Image& im, uint32_t key) {
    // Alpha comes in runs, as in real pictures, so that whole groups of
    // clear or opaque pixels occur as well as mixed ones.
    int pick = 0;
    // Pixels are filled row by row from the same stream, so the image's size changes every value
    // that follows.
    for (int y = 0; y < im.img.height; ++y)
      for (int x = 0; x < im.img.width; ++x) {
        uint32_t v = rng();
        if (im.img.alphaFlag) {
          // On about one pixel in twelve a new alpha kind is chosen from five, so runs of one kind
          // stay together across groups of pixels.
          if (range(0, 11) == 0) pick = range(0, 4);
          // Edge values: 0 (clear), 255 (opaque) and 254 (the last value that is not opaque).
          const uint32_t edge[3] = {0, 255, 254};
          uint32_t a;
          switch (pick) {
            case 0: a = 0; break;
            case 1: a = 255; break;
            case 2: a = static_cast<uint32_t>(range(1, 254)); break;
            case 3: a = edge[range(0, 1)]; break;  // clear and opaque mixed
            default: a = edge[range(0, 2)]; break;
          }
          // Alpha goes into bits 24 to 31 for 32-bit pixels and into bits 16 to 23 otherwise,
          // above the 16 colour bits.
          v = im.img.pixelType == qx::kPixel32 ? ((v & 0xFFFFFF) | (a << 24)) : ((v & 0xFFFF) | (a << 16));
        } else if (range(0, 4) == 0) {
          v = key;
        }
        im.set(x, y, v);
      }
    // A palette image gets all 256 entries filled. 32-bit entries keep only their low 24 bits.
    if (im.img.paletteFlag) {
      for (int i = 0; i < 256; ++i) {
        if (im.img.pixelType == qx::kPixel32)
          static_cast<uint32_t*>(im.img.palette)[i] = rng() & 0xFFFFFF;
        else
          static_cast<uint16_t*>(im.img.palette)[i] = static_cast<uint16_t>(rng());
      }
    }
  }

  // Random settings for a w by h target. Modes 0 and 1 are picked 7 times in 10, and the parameter
  // comes from the edge list two times in three.
  ref::Settings settings(int w, int h) {
    ref::Settings s;
    const int params[] = {1, 64, 127, 128, 129, 200, 254, 255};
    s.mode = range(0, 9) < 7 ? range(0, 1) : range(2, 5);
    // The listed parameters lie on and around 128 and 255, which SinglePixelRules shows to have
    // their own rules.
    s.param = range(0, 2) == 0 ? range(0, 255) : params[range(0, 7)];
    // Brightness is random one time in three and full otherwise.
    s.brightness = range(0, 2) == 0 ? (rng() & 0xFFFFFF) : 0xFFFFFF;
    int border = range(0, 255), rangeV = range(0, 255);
    // The mask table is built by the renderer itself from two random values, so masked drawing
    // sees tables of that shape.
    qx::BuildBlendMaskTable(s.maskTable, border, rangeV);
    if (range(0, 3) == 0) {
      s.area = Rect{0, 0, w, h};
    } else {
      // Left and top never exceed w / 2 and h / 2, and right and bottom never fall below them, so
      // the area is never inverted. It is empty when both ends of an axis land on the middle.
      s.area = Rect{range(0, w / 2), range(0, h / 2), range(w / 2, w), range(h / 2, h)};
    }
    return s;
  }
};

// Compares every pixel through ref::GetPixel. FAIL() ends this function at the first difference,
// so only that pixel is reported and the caller must check HasFatalFailure.
void ExpectSame(const Image& a, const Image& b, const std::string& what) {
  for (int y = 0; y < a.img.height; ++y)
    for (int x = 0; x < a.img.width; ++x)
      if (a.at(x, y) != b.at(x, y)) {
        FAIL() << what << ": pixel " << x << "," << y << " is " << std::hex << a.at(x, y) << ", reference "
               << b.at(x, y);
      }
}

// Draws at every level, with each count of drawing threads, each time onto a
// copy of base, and expects want. what names the case; false after a fatal failure.
template <typename Draw>
bool ExpectEveryLevelDraws(const Image& base, const Image& want, const ref::Settings& s, const std::string& what,
                           std::initializer_list<int> threadCounts, Draw draw) {
  // got is always a 32-bit image of base's size, and base's bytes are copied in whole. base
  // therefore has to be a 32-bit image of the same size.
  const int w = base.img.width, h = base.img.height;
  for (int simd = qx::kSimdNone; simd <= qx::RendererBestSimdLevel(); ++simd) {
    for (int threads : threadCounts) {
      // Level and thread count are set together on each pass, and Apply is called after them, so
      // every pass starts from the same draw state.
      qx::SetRendererSimdLevel(simd);
      qx::SetDrawThreads(threads);
      Image got(w, h, qx::kPixel32);
      memcpy(got.img.pixels, base.img.pixels, static_cast<size_t>(base.img.pitch) * h);
      Apply(s);
      draw(&got.img);
      ExpectSame(got, want, what + " " + LevelName(simd) + " threads " + std::to_string(threads));
      // Stops at the first failing level or thread count, so one bad case does not flood the log.
      if (::testing::Test::HasFatalFailure()) return false;
    }
  }
  return true;
}

// The case labels are formatted into 200 bytes; snprintf cuts anything longer.
std::string Describe(const ref::Settings& s, int type, int pal, int alpha, bool trans, bool mask, int seed) {
  char buf[200];
  snprintf(buf, sizeof(buf), "seed %d type %d pal %d alpha %d trans %d mask %d mode %d p %d bright %06x", seed,
           type, pal, alpha, trans ? 1 : 0, mask ? 1 : 0, s.mode, s.param, s.brightness);
  return buf;
}

TEST_F(RendererTest, RandomDrawingsMatchTheReference) {
  // 600 random drawings covering each pixel type, source kind, operation and setting, each checked
  // at each level against the reference.
  const int W = 72, H = 56;
  for (int seed = 0; seed < 600; ++seed) {
    RandomDraw r(static_cast<uint32_t>(seed));
    // One drawing in four is 16-bit. The base and the result take the same type, so pixel formats
    // never mix.
    int type = r.range(0, 3) == 0 ? qx::kPixel16 : qx::kPixel32;
    int kind = r.range(0, 2);  // plain, palette, alpha
    int pal = kind == 1, alpha = kind == 2;
    int sw = r.range(1, 40), sh = r.range(1, 40);
    uint32_t key = type == qx::kPixel32 ? 0xFFFF00FF : 0xF81F;
    // For a palette source the key is a palette index from 0 to 255, not a colour.
    if (pal) key = static_cast<uint32_t>(r.range(0, 255));
    Image src(sw, sh, type, pal, alpha, key);
    r.fillRandom(src, key);
    // The mask may be up to 3 pixels wider and taller than the source.
    Image mask(sw + r.range(0, 3), sh + r.range(0, 3), qx::kPixelMask8);
    r.fillRandom(mask, 0);
    bool useMask = r.range(0, 2) == 0;
    bool trans = r.range(0, 1) == 1;
    ref::Settings s = r.settings(W, H);
    Image base(W, H, type);
    r.fillRandom(base, 0);
    int op = r.range(0, 2);  // at, rotated, fill
    // The position runs from -45, so most of a picture can lie off the target, up to 5 pixels past
    // its far edges.
    int x = r.range(-45, W + 5), y = r.range(-45, H + 5);
    float angle = static_cast<float>(r.range(-7000, 7000)) / 1000.0f;
    float scale = static_cast<float>(r.range(200, 3200)) / 1000.0f;
    // One drawing in six is forced to angle 0, which reaches any unturned path of the rotated
    // draw.
    if (r.range(0, 5) == 0) angle = 0.0f;
    Rect fill{r.range(-10, W + 10), r.range(-10, H + 10), r.range(-10, W + 10), r.range(-10, H + 10)};
    uint32_t color = r.rng();

    Image want(W, H, type);
    // The reference draws once on a copy of the base, and every level is then compared with that
    // result.
    memcpy(want.img.pixels, base.img.pixels, static_cast<size_t>(base.img.pitch) * H);
    const MEMIMG* m = useMask ? &mask.img : nullptr;
    if (op == 0) ref::DrawAt(&want.img, &src.img, x, y, trans, m, s);
    else if (op == 1) ref::DrawRotated(&want.img, &src.img, x, y, angle, scale, trans, m, s);
    else ref::Fill(&want.img, fill, color, s);

    for (int simd = qx::kSimdNone; simd <= qx::RendererBestSimdLevel(); ++simd) {
      qx::SetRendererSimdLevel(simd);
      Image got(W, H, type);
      memcpy(got.img.pixels, base.img.pixels, static_cast<size_t>(base.img.pitch) * H);
      Apply(s);
      // The rotated call passes false for the turn flag, since the reference has no turned
      // drawing.
      if (op == 0) qx::DrawImageAt(&got.img, &src.img, x, y, trans, m);
      else if (op == 1) qx::DrawImageRotated(&got.img, &src.img, x, y, angle, scale, trans, false, m);
      else qx::FillRect(&got.img, &fill, color);
      const char* opName[] = {"at", "rotated", "fill"};
      ExpectSame(got, want, std::string(opName[op]) + " " + LevelName(simd) + " " +
                                Describe(s, type, pal, alpha, trans, useMask, seed));
      // HasFatalFailure is true after ExpectSame's FAIL(), so the test ends at the first mismatch.
      if (HasFatalFailure()) return;
    }
  }
}

// The game's own drawings: wide 32-bit keyed or alpha pictures in modes 0
// and 1 at full brightness, unmasked, so that the vector paths run on many
// whole groups of every make-up (all keyed or clear, all opaque, mixed).
TEST_F(RendererTest, GameShapedDrawingsMatchTheReference) {
  struct Shape {
    const char* name;
    int alpha;
    int mode;
  };
  const Shape shapes[] = {
      {"keyed mode 0", 0, 0},
      {"keyed mode 1", 0, 1},
      {"alpha mode 0", 1, 0},
      {"alpha mode 1", 1, 1},
  };
  // Wide targets and pictures of 8 to 64 pixels per side give many whole vector groups per row.
  const int W = 96, H = 80;
  const uint32_t key = 0xFFFF00FF;
  for (const Shape& shape : shapes) {
    for (int seed = 0; seed < 120; ++seed) {
      // Multiplying the seed by 7919 and adding an offset from 0 to 3 for the shape gives each
      // shape its own streams.
      RandomDraw r(static_cast<uint32_t>(seed) * 7919u + static_cast<uint32_t>(shape.alpha * 2 + shape.mode));
      Image src(r.range(8, 64), r.range(8, 64), qx::kPixel32, 0, shape.alpha, key);
      r.fillRandom(src, key);
      // Half the drawings use p 128, which has its own halving rule, and the rest use a random
      // value from 1 to 255.
      ref::Settings s = Plain(shape.mode, r.range(0, 1) ? r.range(1, 255) : 128, Rect{0, 0, W, H});
      Image base(W, H, qx::kPixel32);
      r.fillRandom(base, 0);
      // Three drawings in four are rotated.
      bool rotated = r.range(0, 3) != 0;
      int x = r.range(-20, W + 20), y = r.range(-20, H + 20);
      float angle = static_cast<float>(r.range(-7000, 7000)) / 1000.0f;
      float scale = static_cast<float>(r.range(500, 3200)) / 1000.0f;

      Image want(W, H, qx::kPixel32);
      memcpy(want.img.pixels, base.img.pixels, static_cast<size_t>(base.img.pitch) * H);
      if (rotated)
        ref::DrawRotated(&want.img, &src.img, x, y, angle, scale, true, nullptr, s);
      else
        ref::DrawAt(&want.img, &src.img, x, y, true, nullptr, s);
      const std::string what = std::string(shape.name) + (rotated ? " rotated" : " at") + " seed " +
                               std::to_string(seed) + " p " + std::to_string(s.param);
      // Only the current thread count is used here; the large tests below also split drawings over
      // threads.
      if (!ExpectEveryLevelDraws(base, want, s, what, {qx::DrawThreads()}, [&](MEMIMG* got) {
            if (rotated)
              qx::DrawImageRotated(got, &src.img, x, y, angle, scale, true, false, nullptr);
            else
              qx::DrawImageAt(got, &src.img, x, y, true, nullptr);
          }))
        return;
    }
  }
}

// Every blend mode at parameters around the ones with shortcuts (128, 255)
// and between, over every 32-bit source kind, with and without mask and
// brightness, in rows of every length up to a few vector groups (whole
// groups and tails): every level draws what the reference draws.
TEST_F(RendererTest, BlendParametersMatchTheReferenceAtEveryLevel) {
  struct Source {
    const char* name;
    int alpha;
    bool trans;
  };
  // The four 32-bit source kinds: keyed or opaque sources without alpha, and alpha sources with
  // trans set or clear.
  const Source sources[] = {{"keyed", 0, true}, {"opaque", 0, false}, {"alpha trans", 1, true}, {"alpha all", 1, false}};
  const int params[] = {1, 2, 100, 127, 128, 129, 200, 253, 254, 255};
  // 0xFFFFFE is full brightness except for blue, one short of full.
  const uint32_t brights[] = {0xFFFFFF, 0xC89664, 0xFFFFFE};
  const int W = 80, H = 12;
  const uint32_t key = 0xFFFF00FF;
  int seed = 0;
  // 4 modes by 10 parameters by 4 sources by 2 mask choices by 3 brightnesses gives 960 drawings,
  // each with its own seed.
  for (int mode = 1; mode <= 4; ++mode)
    for (int p : params)
      for (const Source& src : sources)
        for (bool useMask : {false, true})
          for (uint32_t bright : brights) {
            RandomDraw r(static_cast<uint32_t>(++seed));
            // Widths from 1 to 70 cover short rows, whole vector groups and tails. Heights from 1
            // to 6 keep each drawing small.
            Image pic(r.range(1, 70), r.range(1, 6), qx::kPixel32, 0, src.alpha, key);
            r.fillRandom(pic, key);
            Image mask(pic.img.width, pic.img.height, qx::kPixelMask8);
            r.fillRandom(mask, 0);
            const MEMIMG* m = useMask ? &mask.img : nullptr;
            ref::Settings s = Plain(mode, p, Rect{0, 0, W, H});
            s.brightness = bright;
            // A fresh mask table from random values, so masked cases see weights other than the
            // identity.
            qx::BuildBlendMaskTable(s.maskTable, r.range(0, 255), r.range(0, 255));
            Image base(W, H, qx::kPixel32);
            r.fillRandom(base, 0);
            // Bright destinations make additions saturate, dark ones subtractions.
            for (int y = 0; y < H; ++y)
              for (int x = 0; x < W; ++x)
                if (r.range(0, 3) == 0) base.set(x, y, r.range(0, 1) ? 0xFFF0F8FE : 0x00030100);
            // x runs from 4 pixels before the left edge to 4 past the point where the picture's
            // right side meets the target's, so some rows are cut on either side.
            int x = r.range(-4, W - pic.img.width + 4), y = r.range(0, 2);
            bool rotated = r.range(0, 3) == 0;
            // Rotated cases keep scale 1 and draw at the centre of the 80 by 12 target, with
            // angles up to about 3 radians either way.
            float angle = static_cast<float>(r.range(-3000, 3000)) / 1000.0f;

            Image want(W, H, qx::kPixel32);
            memcpy(want.img.pixels, base.img.pixels, static_cast<size_t>(base.img.pitch) * H);
            if (rotated)
              ref::DrawRotated(&want.img, &pic.img, W / 2, H / 2, angle, 1.0f, src.trans, m, s);
            else
              ref::DrawAt(&want.img, &pic.img, x, y, src.trans, m, s);
            char what[160];
            snprintf(what, sizeof what, "mode %d p %d %s mask %d bright %06x %s width %d", mode, p, src.name,
                     useMask ? 1 : 0, bright, rotated ? "rotated" : "at", pic.img.width);
            if (!ExpectEveryLevelDraws(base, want, s, what, {qx::DrawThreads()}, [&](MEMIMG* got) {
                  if (rotated)
                    qx::DrawImageRotated(got, &pic.img, W / 2, H / 2, angle, 1.0f, src.trans, false, m);
                  else
                    qx::DrawImageAt(got, &pic.img, x, y, src.trans, m);
                }))
              return;
          }
}

// Triangles, turned and stretched drawing have no reference of their own
// (their rasterisation is the renderer's choice): every vector level must
// draw exactly what the plain level draws.
TEST_F(RendererTest, TrianglesTurnedAndStretchedDrawingsAgreeAtEveryLevel) {
  // With no reference for these operations, the scalar level's result is the expected one for
  // every vector level.
  const int W = 90, H = 70;
  for (int seed = 0; seed < 200; ++seed) {
    RandomDraw r(static_cast<uint32_t>(seed) + 40000u);
    int alpha = r.range(0, 1);
    Image src(r.range(1, 50), r.range(1, 50), qx::kPixel32, 0, alpha, 0xFFFF00FF);
    // The key is also passed for alpha sources, where fillRandom sets alpha instead of writing the
    // key.
    r.fillRandom(src, 0xFFFF00FF);
    Image mask(src.img.width, src.img.height, qx::kPixelMask8);
    r.fillRandom(mask, 0);
    bool useMask = r.range(0, 2) == 0;
    bool trans = r.range(0, 1) == 1;
    ref::Settings s = r.settings(W, H);
    Image base(W, H, qx::kPixel32);
    r.fillRandom(base, 0);
    int op = r.range(0, 2);  // triangle, turned, stretched
    qx::TriangleVertex tri[3];
    for (auto& v : tri) {
      // Vertex positions are in tenths and may lie up to 20 pixels off the target, so triangles
      // are often clipped. u and v stay inside the source.
      v.x = static_cast<float>(r.range(-200, W * 10 + 200)) / 10.0f;
      v.y = static_cast<float>(r.range(-200, H * 10 + 200)) / 10.0f;
      v.u = static_cast<float>(r.range(0, src.img.width * 10)) / 10.0f;
      v.v = static_cast<float>(r.range(0, src.img.height * 10)) / 10.0f;
    }
    int x = r.range(-20, W + 20), y = r.range(-20, H + 20);
    float angle = static_cast<float>(r.range(-7000, 7000)) / 1000.0f;
    float scale = static_cast<float>(r.range(200, 3200)) / 1000.0f;
    Rect rect{r.range(-20, W + 20), r.range(-20, H + 20), r.range(-20, W + 20), r.range(-20, H + 20)};
    const MEMIMG* m = useMask ? &mask.img : nullptr;
    // Apply runs inside each draw, so the scalar and vector passes start from the same state.
    auto draw = [&](Image& out) {
      Apply(s);
      if (op == 0) qx::DrawImageTriangle(&out.img, &src.img, tri, trans, m);
      else if (op == 1) qx::DrawImageRotated(&out.img, &src.img, x, y, angle, scale, trans, true, m);
      else qx::DrawImageStretched(&out.img, &src.img, &rect, trans);
    };
    Image plain(W, H, qx::kPixel32);
    memcpy(plain.img.pixels, base.img.pixels, static_cast<size_t>(base.img.pitch) * H);
    // The scalar result is drawn once per seed, and vector levels start from SSE2 below.
    qx::SetRendererSimdLevel(qx::kSimdNone);
    draw(plain);
    for (int simd = qx::kSimdSse2; simd <= qx::RendererBestSimdLevel(); ++simd) {
      qx::SetRendererSimdLevel(simd);
      Image got(W, H, qx::kPixel32);
      memcpy(got.img.pixels, base.img.pixels, static_cast<size_t>(base.img.pitch) * H);
      draw(got);
      const char* opName[] = {"triangle", "turned", "stretched"};
      ExpectSame(got, plain, std::string(opName[op]) + " " + LevelName(simd) + " " +
                                 Describe(s, qx::kPixel32, 0, alpha, trans, useMask, seed));
      if (HasFatalFailure()) return;
    }
  }
}

// Screen-sized drawings of large pictures, as the game makes them: views
// into a wider strip, at small and large angles and scales, drawn by the
// calling thread alone and split over threads. Every level must draw what
// the reference draws.
TEST_F(RendererTest, LargeDrawingsMatchTheReferenceAloneAndSplitOverThreads) {
  struct Case {
    const char* name;
    int alpha;
    bool trans;
    int mode;
    bool mask;
  };
  const Case cases[] = {
      {"keyed mode 0", 0, true, 0, false},     {"keyed mode 1", 0, true, 1, false},
      {"alpha mode 0", 1, true, 0, false},     {"alpha mode 1", 1, true, 1, false},
      {"alpha weighted add", 1, false, 2, false}, {"keyed masked multiply", 0, true, 4, true},
  };
  // The target is 320 by 240; pictures of up to 300 by 260 with scales up to 3 cover it widely.
  const int W = 320, H = 240;
  const uint32_t key = 0xFFFF00FF;
  for (const Case& c : cases) {
    for (int seed = 0; seed < 12; ++seed) {
      // The seed is spread by a large factor and offset by mode and alpha, so each case draws from
      // its own streams.
      RandomDraw r(static_cast<uint32_t>(seed) * 104729u + static_cast<uint32_t>(c.mode * 4 + c.alpha));
      int sw = r.range(60, 300), sh = r.range(40, 260);
      // The picture is the middle third of its strip, so that any read past
      // its sides would pick the neighbours' pixels.
      Image strip(sw * 3, sh, qx::kPixel32, 0, c.alpha, key);
      r.fillRandom(strip, key);
      MEMIMG src;
      // src views the strip's middle third: columns sw to 2 * sw - 1 of rows 0 to sh - 1. Its rows
      // share the strip's pitch, so neighbouring pixels lie on both sides.
      qx::MemImageView(&src, &strip.img, sw, 0, sw, sh);
      Image mask(sw, sh, qx::kPixelMask8);
      r.fillRandom(mask, 0);
      const MEMIMG* m = c.mask ? &mask.img : nullptr;
      ref::Settings s = Plain(c.mode, r.range(1, 255), Rect{0, 0, W, H});
      Image base(W, H, qx::kPixel32);
      r.fillRandom(base, 0);
      // Values 1 and 2 both mean rotated, so rotation is picked twice as often; 3 means fill.
      int op = r.range(0, 3);  // at, rotated (twice as often), fill
      int x = r.range(-sw / 2, W + sw / 2), y = r.range(-sh / 2, H + sh / 2);
      float angle = 0.0f;
      // One third unturned, one third within 0.3 radians of zero, and one third anywhere up to 7
      // radians either way.
      switch (r.range(0, 2)) {
        case 0: break;
        case 1: angle = static_cast<float>(r.range(-300, 300)) / 1000.0f; break;
        default: angle = static_cast<float>(r.range(-7000, 7000)) / 1000.0f; break;
      }
      float scale = static_cast<float>(r.range(400, 3000)) / 1000.0f;
      Rect fill{r.range(-10, W + 10), r.range(-10, H + 10), r.range(-10, W + 10), r.range(-10, H + 10)};
      uint32_t color = r.rng();

      Image want(W, H, qx::kPixel32);
      memcpy(want.img.pixels, base.img.pixels, static_cast<size_t>(base.img.pitch) * H);
      if (op == 0) ref::DrawAt(&want.img, &src, x, y, c.trans, m, s);
      else if (op == 3) ref::Fill(&want.img, fill, color, s);
      else ref::DrawRotated(&want.img, &src, x, y, angle, scale, c.trans, m, s);
      const std::string what = std::string(c.name) + " op " + std::to_string(op) + " seed " + std::to_string(seed);
      // Thread counts 1 and 3 compare a drawing done by the calling thread alone with one split
      // into bands.
      if (!ExpectEveryLevelDraws(base, want, s, what, {1, 3}, [&](MEMIMG* got) {
            if (op == 0) qx::DrawImageAt(got, &src, x, y, c.trans, m);
            else if (op == 3) qx::FillRect(got, &fill, color);
            else qx::DrawImageRotated(got, &src, x, y, angle, scale, c.trans, false, m);
          }))
        return;
    }
  }
}

// Turned near a quarter, a drawing's rows walk down the picture's columns,
// one picture row per pixel, while its columns walk along the picture's
// rows: such blocks of rows are sampled column by column. Rows of every
// length and position in a block, cut by the draw area, at every setting.
TEST_F(RendererTest, SteepRotationsMatchTheReferenceAloneAndSplitOverThreads) {
  struct Case {
    const char* name;
    int alpha;
    bool trans;
    int mode;
    uint32_t brightness;
  };
  const Case cases[] = {
      {"keyed mode 0", 0, true, 0, 0xFFFFFF},         {"keyed mode 1", 0, true, 1, 0xFFFFFF},
      {"plain mode 0", 0, false, 0, 0xFFFFFF},        {"alpha mode 0", 1, true, 0, 0xFFFFFF},
      {"alpha mode 1", 1, true, 1, 0xFFFFFF},         {"alpha weighted mode 1", 1, false, 1, 0xFFFFFF},
      {"alpha add, dimmed", 1, true, 2, 0x80C040},    {"keyed subtract", 0, true, 3, 0xFFFFFF},
      {"alpha weighted multiply", 1, false, 4, 0xFFFFFF}, {"keyed mode 0, dimmed", 0, true, 0, 0x4080FF},
  };
  const int W = 200, H = 150;
  const uint32_t key = 0xFFFF00FF;
  for (const Case& c : cases) {
    for (int seed = 0; seed < 8; ++seed) {
      // The offset from mode, alpha and trans gives each of the ten cases its own streams.
      RandomDraw r(static_cast<uint32_t>(seed) * 7727u + static_cast<uint32_t>(c.mode * 8 + c.alpha * 2 + c.trans));
      int sw = r.range(16, 180), sh = r.range(16, 140);
      // Every other picture is the middle third of a strip, where a read past
      // its sides would pick its neighbours; the others are pictures of their
      // own, where a read past the first or last row leaves the allocation.
      bool view = seed % 2 == 1;
      Image strip(view ? sw * 3 : sw, sh, qx::kPixel32, 0, c.alpha, key);
      r.fillRandom(strip, key);
      MEMIMG src;
      // A view starts sw columns into its strip. Otherwise it starts at 0 and covers the whole
      // picture.
      qx::MemImageView(&src, &strip.img, view ? sw : 0, 0, sw, sh);
      // Half the drawings use the whole target. The rest use an area whose left and top lie in the
      // first third and whose right and bottom lie in the second half, so it is never empty.
      Rect area = r.range(0, 1) ? Rect{0, 0, W, H}
                                : Rect{r.range(0, W / 3), r.range(0, H / 3), r.range(W / 2, W), r.range(H / 2, H)};
      ref::Settings s = Plain(c.mode, r.range(1, 254), area);
      s.brightness = c.brightness;
      Image base(W, H, qx::kPixel32);
      r.fillRandom(base, 0);
      int x = r.range(0, W), y = r.range(0, H);
      // range(-2, 1) gives -2 to 1, so 2k + 1 is -3, -1, 1 or 3 quarter turns.
      float quarter = 1.5707964f * static_cast<float>(2 * r.range(-2, 1) + 1);  // an odd quarter turn
      float angle = quarter + static_cast<float>(r.range(-300, 300)) / 1000.0f;
      float scale = static_cast<float>(r.range(900, 3000)) / 1000.0f;

      Image want(W, H, qx::kPixel32);
      memcpy(want.img.pixels, base.img.pixels, static_cast<size_t>(base.img.pitch) * H);
      // No mask is used here, so only the source and the settings change the blend.
      ref::DrawRotated(&want.img, &src, x, y, angle, scale, c.trans, nullptr, s);
      const std::string what = std::string(c.name) + " seed " + std::to_string(seed) + " angle " +
                               std::to_string(angle) + " scale " + std::to_string(scale);
      if (!ExpectEveryLevelDraws(base, want, s, what, {1, 3}, [&](MEMIMG* got) {
            qx::DrawImageRotated(got, &src, x, y, angle, scale, c.trans, false, nullptr);
          }))
        return;
    }
  }
}

// Rotations at the edges of each sampling path: angles on and just off the
// axes (where a walk stays in one row or column, or creeps into the next),
// scales below one (source steps of more than a pixel) and above, pictures
// cut by each side of the draw area. Every level, alone and split, must draw
// what the reference draws.
TEST_F(RendererTest, RotationsNearTheAxesAndAtSmallScalesMatchTheReference) {
  struct Case {
    const char* name;
    float angle, scale;
    int x, y;  // centre
    Rect area;
  };
  const float q = 1.5707964f;
  const int W = 240, H = 180;
  // cut is the area that "off" cases clip against, so the picture is cut both by the target's
  // edges and by the area.
  const Rect whole{0, 0, W, H}, cut{13, 9, 201, 157};
  // Each case is drawn with and without alpha and in modes 0 and 1, which gives 76 drawings.
  const Case cases[] = {
      {"unturned", 0.0f, 1.0f, 120, 90, whole},
      {"just off zero", 0.0009f, 1.0f, 120, 90, whole},
      {"just under zero", -0.0009f, 1.7f, 120, 90, whole},
      {"small angle, small scale", 0.05f, 0.45f, 120, 90, whole},
      {"a quarter", q, 1.0f, 120, 90, whole},
      {"just past a quarter", q + 0.001f, 1.3f, 120, 90, whole},
      {"just before a quarter", q - 0.001f, 0.8f, 120, 90, whole},
      {"a half", 2 * q, 1.0f, 120, 90, whole},
      {"just past a half", 2 * q + 0.0007f, 2.2f, 120, 90, whole},
      {"minus a half", -2 * q, 0.6f, 120, 90, whole},
      {"three quarters", 3 * q, 1.1f, 120, 90, whole},
      {"tiny scale", 0.7f, 0.12f, 120, 90, whole},
      {"scale below one at forty-five", 0.785f, 0.7f, 120, 90, whole},
      {"large scale", 0.3f, 3.5f, 120, 90, whole},
      {"off the left", 0.2f, 1.2f, -10, 90, cut},
      {"off the right", -0.2f, 1.2f, 250, 90, cut},
      {"off the top", q + 0.1f, 1.4f, 120, -5, cut},
      {"off the bottom", 2 * q - 0.1f, 0.9f, 120, 185, cut},
      {"off a corner", 0.01f, 2.0f, 5, 3, cut},
  };
  const uint32_t key = 0xFFFF00FF;
  for (const Case& c : cases) {
    for (int alpha = 0; alpha <= 1; ++alpha) {
      for (int mode : {0, 1}) {
        // The seed comes from the centre and from alpha and mode, so the picture's pixels differ
        // between cases and kinds.
        RandomDraw r(static_cast<uint32_t>(alpha * 2 + mode) * 7919u + static_cast<uint32_t>(c.x * 31 + c.y));
        // A view into the middle of a strip: a read past its sides picks the neighbours.
        const int sw = 97, sh = 71;
        Image strip(sw * 3, sh, qx::kPixel32, 0, alpha, key);
        r.fillRandom(strip, key);
        MEMIMG src;
        qx::MemImageView(&src, &strip.img, sw, 0, sw, sh);
        // A fixed parameter of 170 avoids the 128 and 255 rules, so mode 1 always takes its
        // weighted path.
        ref::Settings s = Plain(mode, 170, c.area);
        Image base(W, H, qx::kPixel32);
        r.fillRandom(base, 0);
        Image want(W, H, qx::kPixel32);
        memcpy(want.img.pixels, base.img.pixels, static_cast<size_t>(base.img.pitch) * H);
        ref::DrawRotated(&want.img, &src, c.x, c.y, c.angle, c.scale, true, nullptr, s);
        const std::string what = std::string(c.name) + (alpha ? " alpha" : " keyed") + " mode " + std::to_string(mode);
        if (!ExpectEveryLevelDraws(base, want, s, what, {1, 3}, [&](MEMIMG* got) {
              qx::DrawImageRotated(got, &src, c.x, c.y, c.angle, c.scale, true, false, nullptr);
            }))
          return;
      }
    }
  }
}

// Each row of a split drawing is drawn exactly once, wherever the drawing
// lies on its destination and however many threads share it.
TEST(DrawThreads, EveryRowOfASplitDrawingIsDrawnOnce) {
  struct Case {
    int top, rows;
  };
  // Tops and row counts include a negative top and counts up to 1000, larger than any sensible
  // band. The counting only assumes each band is a range within 0 to rows.
  const Case cases[] = {
      {0, 600},  {0, 1},   {5, 2},     {7, 9},   {15, 2},   {290, 30},  {16, 16},  {0, 299},  {301, 299},
      {599, 1},  {3, 590}, {100, 40},  {0, 37},  {0, 700},  {-20, 100}, {450, 150}, {33, 1000},
  };
  struct Rows {
    // One counter per row, atomic because bands may be drawn on other threads at the same time.
    std::vector<std::atomic<int>> drawn;
    std::atomic<int> outside{0};
    // std::atomic cannot be copied, so the vector is sized in the constructor rather than built
    // from values.
    explicit Rows(int n) : drawn(static_cast<size_t>(n)) {}
  };
  const int threadsBefore = qx::DrawThreads();
  for (int threads : {2, 3, 8}) {
    qx::SetDrawThreads(threads);
    for (const Case& c : cases) {
      Rows rows(c.rows);
      auto draw = [](const void* job, int begin, int end) {
        // The job arrives as a const pointer; the counters it reaches are changed through a cast.
        Rows& r = *static_cast<Rows*>(const_cast<void*>(job));
        // A band outside 0 to rows, or an empty one, is counted as an error. The loop then clamps
        // its indices so it never writes past the vector.
        if (begin < 0 || end > static_cast<int>(r.drawn.size()) || begin >= end) r.outside.fetch_add(1);
        for (int y = begin < 0 ? 0 : begin; y < end && y < static_cast<int>(r.drawn.size()); ++y)
          r.drawn[y].fetch_add(1);
      };
      // The third argument is passed as 1 << 20 in every call here.
      qx::DrawRowBands(c.top, c.rows, int64_t{1} << 20, draw, &rows);
      std::string where = "threads " + std::to_string(threads) + " top " + std::to_string(c.top) + " rows " +
                          std::to_string(c.rows);
      EXPECT_EQ(rows.outside.load(), 0) << where;
      int wrong = 0;
      // Each row must have been counted exactly once: 0 means missed and 2 means drawn twice.
      for (int y = 0; y < c.rows; ++y) wrong += rows.drawn[y].load() != 1;
      EXPECT_EQ(wrong, 0) << where;
    }
  }
  // A plain TEST has no fixture TearDown, so the thread count is restored by hand.
  qx::SetDrawThreads(threadsBefore);
}

// Drawings split from several threads at once, one after another in quick
// succession: each row of each is drawn exactly once, and only while its
// own drawing runs.
TEST(DrawThreads, DrawingsFromSeveralThreadsAtOnceAreEachDrawnOnce) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  GTEST_SKIP() << "the browser build has one thread";
#endif
  struct Rows {
    std::vector<std::atomic<int>> drawn;
    std::atomic<int> outside{0};
    explicit Rows(int n) : drawn(static_cast<size_t>(n)) {}
  };
  auto draw = [](const void* job, int begin, int end) {
    Rows& r = *static_cast<Rows*>(const_cast<void*>(job));
    if (begin < 0 || end > static_cast<int>(r.drawn.size()) || begin >= end) r.outside.fetch_add(1);
    for (int y = begin < 0 ? 0 : begin; y < end && y < static_cast<int>(r.drawn.size()); ++y) r.drawn[y].fetch_add(1);
  };
  const int threadsBefore = qx::DrawThreads();
  // Three worker threads serve three callers, so drawings from different callers must share the
  // workers.
  qx::SetDrawThreads(3);
  const int kCallers = 3, kDrawings = 150;
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int i = 0; i < kDrawings; ++i) {
        // Each caller walks its own sequence of tops and counts. For caller 1's second drawing,
        // top is (37 + 11) % 200 = 48 and rows is 17 + (53 + 29) % 400 = 99, so counts run from 17
        // to 416.
        int top = (i * 37 + c * 11) % 200, rows = 17 + (i * 53 + c * 29) % 400;
        // r lives only for this iteration, so any band still running after DrawRowBands returns
        // would touch a destroyed object. Correct counts therefore show each drawing finished
        // before its call returned.
        Rows r(rows);
        qx::DrawRowBands(top, rows, int64_t{1} << 20, draw, &r);
        int bad = r.outside.load();
        for (int y = 0; y < rows; ++y) bad += r.drawn[y].load() != 1;
        // Counts drawings that went wrong, not rows, so a single failure adds 1.
        if (bad) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& t : callers) t.join();
  qx::SetDrawThreads(threadsBefore);
  // Checked only after every caller has joined; the callers themselves make no gtest assertions.
  EXPECT_EQ(wrong.load(), 0);
}

TEST(DrawThreads, StartingCountFromTheEnvironment) {
  struct Case {
    const char* text;
    int processors;
    int want;
  };
  // Per the table: with nothing set, the count is the number of processors, at least 1 and at most
  // 8. Numbers are clamped to 1 to 8 ("0" gives 1, "100" gives 8). Text that is not a plain
  // non-negative number, such as "", "two", "-2" or "2x", falls back to the processor count.
  const Case cases[] = {
      {nullptr, 2, 2}, {nullptr, 0, 1},  {nullptr, 64, 8}, {"0", 4, 1},    {"1", 4, 1},
      {"3", 2, 3},     {"100", 2, 8},    {"", 4, 4},       {"two", 4, 4},  {"-2", 4, 4},
      {"2x", 4, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qx::DrawThreadsFor(c.text, c.processors), c.want) << (c.text ? c.text : "(unset)") << " " << c.processors;
}

}  // namespace
