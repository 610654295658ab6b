// The hardware back end's logic on the fake graphics processor: where
// textures are made and filled, what happens when the device refuses or is
// out of reach, batching, and pictures against the software renderer (the
// same drawing onto a graph target of the screen's size).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "graphics/fake_gpu.h"
#include "graphics/headless_graphics.h"
#include "runtime/core/alloc.h"
#include "runtime/graphics/font.h"
#include "runtime/graphics/graph.h"
#include "runtime/graphics/graph_image.h"
#include "runtime/graphics/hw.h"
#include "runtime/graphics/memimg.h"

namespace {

using qxtest::Fake;

// The screen size used by Start and by the reference graph in ExpectLikeSoftware.
constexpr int kW = 320, kH = 240;

// Each test begins with a fresh fake, the platform switched to the fake device, graphics started
// and the screen as draw target. A test can call EndGraphics, change a fake switch and call Start
// again to rebuild the device with it.
class HwDevice : public ::testing::Test {
 protected:
  // The old device is ended and the back-end choice forgotten before the fake is reset, so nothing
  // left over meets the new fake. The platform is selected before HeadlessReset and Start.
  void SetUp() override {
    // Another suite in this process may have left the software renderer chosen.
    qx::EndGraphics();
    qx::ForgetBackEndChoice();
    qxtest::ResetFake();
    // Cleared so the automatic choice applies unless a test sets the variable itself.
    unsetenv("QUARNEX_RENDERER");
    previous_ = qx::SelectPlatform(&qxtest::FakeGpuPlatform());
    qx::HeadlessReset();
    Start();
  }
  // Textures are counted after EndGraphics, so the device has to have given every one back. The
  // previous platform is then restored.
  void TearDown() override {
    qx::EndGraphics();
    qx::ForgetBackEndChoice();
    EXPECT_EQ(Fake().texturesAlive, 0) << "every texture is given back with the device";
    qx::SelectPlatform(previous_);
    unsetenv("QUARNEX_RENDERER");
  }
  // The window flags describe an active main window. The ASSERTs return from Start only, so the
  // caller continues after a failure.
  void Start() {
    qx::WindowState& ws = qx::GetWindowState();
    ws.windowed = 1;
    ws.hasMainWindow = 1;
    ws.windowActive = 1;
    ws.runWhileInactive = 1;
    ASSERT_EQ(qx::SetScreenMode(kW, kH, 32, 60), 0);
    ASSERT_EQ(qx::InitGraphics(), 0);
    // The screen target (-2), which ExpectLikeSoftware also draws to.
    ASSERT_EQ(qx::SetDrawTarget(-2), 0);
    qxtest::PlainDrawState();
  }

  // A picture through the loaders' path, each pixel from colour(x, y) as
  // 0xAARRGGBB (alpha used only with `alpha`).
  GraphHandle Picture(int w, int h, bool alpha, bool texture, std::function<uint32_t(int, int)> colour) {
    qx::GraphImage picture{};
    // The alpha flag chooses a 32-bit format with or without alpha.
    picture.format = *qx::GetMemImageFormat(qx::kPixel32, alpha ? 1 : 0, 0);
    picture.width = w;
    picture.height = h;
    picture.pitch = w * 4;
    // Tightly packed rows of w words, filled row by row from colour.
    picture.pixels = static_cast<uint8_t*>(qx::MemAlloc(static_cast<size_t>(w) * h * 4));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) reinterpret_cast<uint32_t*>(picture.pixels)[y * w + x] = colour(x, y);
    // texture decides whether the graph is kept in device textures. A failed build returns -1,
    // which is passed on to the caller.
    GraphHandle g = qx::BuildGraphFromImage(&picture, nullptr, texture, false, false);
    // The pixel buffer is released once the graph is built.
    qx::ReleaseGraphImage(&picture);
    return g;
  }

  // Runs `draw` onto the device's back screen and, for the reference, onto a
  // graph target drawn by the software renderer: the same bytes when the
  // device blends in its shader, every channel within 2 through the blend
  // stage's rounding.
  void ExpectLikeSoftware(const std::function<void()>& draw) {
    // The same drawing runs twice: on the screen, then on a software graph. Each run starts from a
    // cleared target.
    qx::SetDrawTarget(-2);
    qx::ClearDrawTarget();
    draw();
    // What the window shows: a software drawing reaches the device there.
    ASSERT_EQ(qx::FlipScreen(), 0);
    std::vector<uint32_t> device = Fake().presented;
    // A plain graph of the screen's size without textures, so the software renderer draws it.
    GraphHandle reference = qx::CreateGraph(kW, kH, false, false, false);
    ASSERT_NE(reference, -1);
    ASSERT_EQ(qx::SetDrawTarget(reference), 0);
    qx::ClearDrawTarget();
    draw();
    qx::MEMIMG view;
    ASSERT_EQ(qx::GetGraphImage(reference, &view), 0);
    // Tracks the largest single-channel difference over red, green and blue; alpha is not
    // compared.
    int worst = 0, wx = 0, wy = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint32_t s = qxtest::PixelAt(&view, x, y), d = device[static_cast<size_t>(y) * kW + x];
        for (int shift = 0; shift < 24; shift += 8) {
          int diff = abs(static_cast<int>((s >> shift) & 255) - static_cast<int>((d >> shift) & 255));
          if (diff > worst) {
            worst = diff;
            wx = x;
            wy = y;
          }
        }
      }
    // No difference is allowed with exact blending and at most 2 otherwise; the worst pixel's
    // position is reported.
    EXPECT_LE(worst, Fake().exactBlending ? 0 : 2) << "at " << wx << "," << wy;
    qx::SetDrawTarget(-2);
    // The screen becomes the target again before the reference is released.
    qx::ReleaseGraph(reference, 0);
  }

  // The platform that was selected before this test, restored by TearDown.
  const qx::Platform* previous_ = nullptr;
};

// Opaque, with each channel varying by position, so a texel picked one step off changes the
// colour. For example, (1, 1) gives red 7, green 5, blue 0.
uint32_t Pattern(int x, int y) {
  return 0xFF000000u | static_cast<uint32_t>(x * 7 & 255) << 16 | static_cast<uint32_t>(y * 5 & 255) << 8 |
         static_cast<uint32_t>((x ^ y) & 255);
}

// Not ready: every drawing returns -1 and nothing reaches Draw, including the rectangle already
// waiting. Afterwards, 5000 more plus the waiting one make 5001 rectangles of 6 vertices. With at
// most 2048 per call they go out as 2048, 2048 and 905, which is 3 calls.
TEST_F(HwDevice, ADrawingThatCannotReachTheDeviceIsRefusedAndTheBatchNeverOverflows) {
  GraphHandle g = Picture(8, 8, false, true, Pattern);
  ASSERT_NE(g, -1);
  ASSERT_EQ(qx::DrawGraphAt(0, 0, g, 1), 0);  // one rectangle already waiting
  Fake().ready = false;  // the window destroyed, or another thread drawing
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(qx::DrawGraphAt(i % 300, 0, g, 1), -1);
    ASSERT_EQ(qx::DrawRectangle(0, 0, 4, 4, 0xFFFFFFFF, 1), -1);
  }
  EXPECT_EQ(Fake().drawsWhileNotReady, 0);
  Fake().ready = true;
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(qx::DrawGraphAt(i % 300, i % 200, g, 1), 0);
  qx::FlushPendingDrawing();
  EXPECT_LE(Fake().maxVerticesInOneCall, 2048 * 6);
  EXPECT_EQ(Fake().verticesDrawn, 5001 * 6);
  EXPECT_EQ(Fake().drawCalls, 3) << "one state: full batches only";
}

// Loading creates and fills the textures. The first drawing then uploads nothing and reads nothing
// back, and the picture lands unshifted: the corner at (104, 66) is texel (99, 59).
TEST_F(HwDevice, TexturesAreMadeAndFilledByTheLoadNotByTheFirstDrawing) {
  const int creates = Fake().textureCreates, uploads = Fake().uploads;
  GraphHandle g = Picture(100, 60, false, true, Pattern);
  ASSERT_NE(g, -1);
  EXPECT_GT(Fake().textureCreates, creates);
  EXPECT_EQ(Fake().uploads, uploads + 1) << "one upload for a one-tile picture, not one per row";
  const int afterLoad = Fake().uploads;
  qx::ClearDrawTarget();
  ASSERT_EQ(qx::DrawGraphAt(5, 7, g, 0), 0);
  ASSERT_EQ(qx::FlipScreen(), 0);
  EXPECT_EQ(Fake().uploads, afterLoad);
  EXPECT_EQ(Fake().readBacks, 0);
  EXPECT_EQ(qxtest::FakeBackAt(5, 7), Pattern(0, 0) & 0xFFFFFF);
  EXPECT_EQ(qxtest::FakeBackAt(5 + 99, 7 + 59), Pattern(99, 59) & 0xFFFFFF);
}

// arm turns on one failure switch, and logLine is the text the failed load has to log.
struct FailureCase {
  const char* name;
  std::function<void()> arm;
  const char* logLine;
};

TEST_F(HwDevice, ATextureTheDeviceCannotHoldFailsTheCreationWithItsLogLine) {
  const FailureCase cases[] = {
      {"texture refused", [] { Fake().createFailsAt = 0; }, "テクスチャサーフェスの作成に失敗しました"},
      {"upload refused", [] { Fake().uploadsFail = true; }, "グラフィックの作成に失敗しました"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    qxtest::LogCapture log;
    ASSERT_TRUE(log.Ready());
    c.arm();
    // Armed, the 40 x 40 load has to fail.
    EXPECT_EQ(Picture(40, 40, false, true, Pattern), -1);
    EXPECT_TRUE(log.Has(c.logLine)) << log.Text();
    // Both switches are turned off by hand, because createFailsAt resets itself only when it is
    // reached and uploadsFail never resets.
    Fake().createFailsAt = -1;
    Fake().uploadsFail = false;
    EXPECT_NE(Picture(40, 40, false, true, Pattern), -1) << "the next load is unaffected";
  }
}

// 600 / 64 rounds up to 10 tiles per side (9 * 64 = 576 is too short), and 10 * 10 = 100 is over
// 64.
TEST_F(HwDevice, MoreThanSixtyFourTilesFailTheCreation) {
  // A device whose largest texture side is 64: 600 x 600 needs 10 x 10 tiles.
  qx::EndGraphics();
  Fake().maxTextureSide = 64;
  Start();
  qxtest::LogCapture log;
  ASSERT_TRUE(log.Ready());
  EXPECT_EQ(Picture(600, 600, false, true, Pattern), -1);
  EXPECT_TRUE(log.Has("エラー：画像の分割数が最大数の 64 を超えました")) << log.Text();
}

// With 64-texel sides, 200 x 150 needs 4 by 3 tiles, so at least 12 textures. Every seventh
// diagonal is fully transparent, and the second copy is clipped at the left edge.
TEST_F(HwDevice, APictureOverSeveralTilesDrawsWhole) {
  qx::EndGraphics();
  Fake().maxTextureSide = 64;
  Start();
  GraphHandle g = Picture(200, 150, true, true, [](int x, int y) {
    return (x + y) % 7 == 0 ? 0x00000000u : static_cast<uint32_t>(128 + (x % 128)) << 24 | (Pattern(x, y) & 0xFFFFFF);
  });
  ASSERT_NE(g, -1);
  EXPECT_GE(Fake().textureCreates, 4 * 3);
  ExpectLikeSoftware([&] {
    qx::DrawGraphAt(30, 20, g, 1);
    qx::SetBlendMode(1, 160);
    qx::DrawGraphAt(-40, 100, g, 1);
    qx::SetBlendMode(0, 0);
  });
}

// The shade's alpha rises across x. The blend mask's bytes are written through the graph's image,
// then HwNoteStoreChanged is called so the device sees them.
TEST_F(HwDevice, MultiplyIsWeightedByAlphaAndByTheBlendMask) {
  GraphHandle base = Picture(kW, kH, false, true, Pattern);
  GraphHandle shade = Picture(90, 70, true, true, [](int x, int y) {
    return static_cast<uint32_t>(x * 255 / 89) << 24 | static_cast<uint32_t>(200 - y) << 16 | 0x6040u |
           static_cast<uint32_t>(x);
  });
  // Mask creation is switched on for this one CreateGraph only.
  qx::SetBlendMaskCreation(1);
  GraphHandle mask = qx::CreateGraph(90, 70, true, false, false);
  qx::SetBlendMaskCreation(0);
  ASSERT_NE(mask, -1);
  qx::MEMIMG view;
  ASSERT_EQ(qx::GetGraphImage(mask, &view), 0);
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 90; ++x) view.pixels[y * view.pitch + x] = static_cast<uint8_t>((x + y) * 255 / 158);
  qx::HwNoteStoreChanged(qx::GraphStore(mask));
  ExpectLikeSoftware([&] {
    qx::DrawGraphAt(0, 0, base, 0);
    qx::SetBlendMode(4, 0);
    qx::DrawGraphAt(10, 10, shade, 1);
    qx::DrawGraphBlendMasked(120, 40, shade, 1, mask, 100, 64);
    qx::SetBlendMode(0, 0);
  });
}

// Rotated and scaled layers as the game stacks them, and turned drawings: the
// pixels covered and the texel at each are those of the software mapping
// (edges and texel boundaries included) and the blends truncate as the
// software renderer does, over one or several tiles and with blend masks.
TEST_F(HwDevice, RotatedLayersPickTheSoftwareTexelsAndBlendToTheSameBytes) {
  // alpha picks the sharp picture over the plain one, trans is the transparency flag, mode and
  // param set the blend, and masked adds a blend mask.
  struct Case {
    const char* name;
    bool alpha;
    bool trans;
    int mode, param;
    bool masked;
  };
  const Case cases[] = {
      {"opaque mode 0", false, false, 0, 0, false},      {"alpha weighted, mode 1", true, false, 1, 97, false},
      {"keyed alpha, mode 1", true, true, 1, 200, false}, {"add", true, true, 2, 180, false},
      {"subtract", false, true, 3, 77, false},           {"multiply", true, false, 4, 0, false},
      {"masked mode 1", true, true, 1, 140, true},
  };
  // Once with one tile per picture, once with a side limit of 64, which splits each 150 x 110
  // picture over several tiles.
  for (int tiles = 0; tiles < 2; ++tiles) {
    qx::EndGraphics();
    Fake().maxTextureSide = tiles ? 64 : 4096;
    Start();
    // Thin lines one texel wide, so that a texel picked one step off shows.
    GraphHandle sharp = Picture(150, 110, true, true, [](int x, int y) {
      // Opaque on every ninth column and seventh row, varying elsewhere.
      const uint32_t a = x % 9 == 0 || y % 7 == 0 ? 0xFFu : static_cast<uint32_t>((x * 3 + y) % 256);
      return a << 24 | (Pattern(x, y) & 0xFFFFFF);
    });
    GraphHandle plain = Picture(150, 110, false, true, Pattern);
    qx::SetBlendMaskCreation(1);
    GraphHandle mask = qx::CreateGraph(150, 110, true, false, false);
    qx::SetBlendMaskCreation(0);
    ASSERT_NE(sharp, -1);
    ASSERT_NE(plain, -1);
    ASSERT_NE(mask, -1);
    qx::MEMIMG view;
    ASSERT_EQ(qx::GetGraphImage(mask, &view), 0);
    for (int y = 0; y < 110; ++y)
      for (int x = 0; x < 150; ++x) view.pixels[y * view.pitch + x] = static_cast<uint8_t>((x * 2 + y) % 256);
    qx::HwNoteStoreChanged(qx::GraphStore(mask));
    for (const Case& c : cases) {
      // A mask over several tiles is not read by the device (it draws unmasked).
      if (c.masked && tiles) continue;
      SCOPED_TRACE(std::string(c.name) + (tiles ? ", 64-texel tiles" : ", one tile"));
      ExpectLikeSoftware([&] {
        qx::DrawGraphAt(0, 0, plain, 0);
        qx::DrawGraphAt(150, 110, plain, 0);
        if (c.masked) qx::SetBlendMask(mask, 90, 64);
        qx::SetBlendMode(c.mode, c.param);
        const GraphHandle g = c.alpha ? sharp : plain;
        // Four layers, each turned and scaled a little more, as in the game.
        for (int layer = 0; layer < 4; ++layer) {
          // Layer 0 has phase 37 (scale 1.074), and layer 3 has phase 400 (scale 1.8).
          const int phase = 37 + layer * 121;
          qx::DrawGraphRotated(160 + layer * 3, 120 - layer, 1 + phase * 0.002, phase * 0.0174532925 * 0.03, g,
                               c.trans ? 1 : 0, 0);
        }
        qx::DrawGraphRotated(60, 200, 0.75, 2.5, g, c.trans ? 1 : 0, 0);
        // Turned (mirrored): two triangles whose shared edge is drawn once.
        qx::DrawGraphRotated(250, 170, 0.9, -0.6, g, c.trans ? 1 : 0, 1);
        qx::DrawGraphRotated(90, 60, 1.25, 2.2, g, c.trans ? 1 : 0, 1);
        qx::SetBlendMode(0, 0);
        if (c.masked) qx::SetBlendMask(-1, 0, 0);
      });
    }
  }
}

// Mode 1 with param 128 on a picture without alpha. The background and rectangle colours have odd
// channels, so truncation on either side would show.
TEST_F(HwDevice, HalfBlendingOfAPictureWithoutAlphaHalvesEachSide) {
  GraphHandle g = Picture(80, 60, false, true, [](int x, int y) { return 0xFF000000u | Pattern(x * 3 + 1, y); });
  GraphHandle keyed = Picture(40, 40, true, true, [](int x, int y) {
    return (x + y) % 5 == 0 ? 0u : 0xFF000000u | Pattern(x, y * 3 + 1);
  });
  ExpectLikeSoftware([&] {
    qx::DrawRectangle(0, 0, kW, kH, 0xFF131517, 1);
    qx::DrawGraphAt(0, 0, g, 0);
    qx::SetBlendMode(1, 128);
    qx::DrawGraphAt(33, 21, g, 1);  // odd channels on both sides
    qx::DrawGraphAt(90, 10, keyed, 1);  // an alpha source is weighted, not halved
    qx::DrawRectangle(150, 150, 200, 200, 0xFF7F8081, 1);
    qx::SetBlendMode(0, 0);
  });
}

// exactBlending is reported through GetInfo, so the device is rebuilt after the change. Each of
// modes 0 to 4 uses param 150 over the same background.
TEST_F(HwDevice, ThroughTheBlendStageEachDrawingStaysWithinTwoOfSoftware) {
  qx::EndGraphics();
  Fake().exactBlending = false;
  Start();
  GraphHandle g = Picture(100, 70, true, true, [](int x, int y) {
    return static_cast<uint32_t>((x * 5 + y) % 256) << 24 | (Pattern(x, y) & 0xFFFFFF);
  });
  ASSERT_NE(g, -1);
  for (int mode : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    ExpectLikeSoftware([&] {
      qx::DrawRectangle(0, 0, kW, kH, 0xFF806040, 1);
      qx::SetBlendMode(mode, 150);
      qx::DrawGraphRotated(150, 110, 1.3, 0.4, g, 1, 0);
      qx::SetBlendMode(0, 0);
    });
  }
}

// A nonzero start colour means the screen reads 0 only if the runtime cleared it. After the mode
// change the 16 new rows have to be cleared too, and the original mode is then restored.
TEST_F(HwDevice, TheBackScreenIsClearedWhenTheDeviceIsMadeAndAfterAModeChange) {
  qx::EndGraphics();
  Fake().initColour = 0xFF5A3C1Eu;  // whatever video memory held
  Start();
  EXPECT_EQ(qxtest::FakeBackAt(0, 0), 0u);
  EXPECT_EQ(qxtest::FakeBackAt(kW - 1, kH - 1), 0u);
  ASSERT_EQ(qx::SetScreenMode(kW, kH + 16, 32, 60), 0);
  ASSERT_TRUE(qx::HwInUse());
  EXPECT_EQ(qxtest::FakeBackAt(7, kH + 15), 0u);
  ASSERT_EQ(qx::SetScreenMode(kW, kH, 32, 60), 0);
}

// With texture false the graph gets no texture, neither at load nor when drawn, and the software
// renderer's output still reaches the window through the flip.
TEST_F(HwDevice, AGraphKeptOutOfTexturesIsDrawnByTheSoftwareRenderer) {
  const int creates = Fake().textureCreates;
  GraphHandle g = Picture(50, 40, false, false, Pattern);
  ASSERT_NE(g, -1);
  EXPECT_EQ(qx::GetGraphRecord(g)->spec.UseTexture, 0);
  EXPECT_EQ(Fake().textureCreates, creates);
  ExpectLikeSoftware([&] { qx::DrawGraphAt(13, 17, g, 1); });
  EXPECT_EQ(Fake().textureCreates, creates) << "drawing it made no texture either";
}

// Text drawn between device drawings, blended and not. The second run, counted after the
// comparison, has to read nothing back and write nothing back.
TEST_F(HwDevice, TextBetweenDeviceDrawingsReadsNothingBackAndLooksLikeSoftware) {
  GraphHandle g = Picture(60, 30, false, true, Pattern);
  const FontHandle font = qx::CreateFontToHandle(nullptr, 16, 4, 1, -1, -1, 0);
  ASSERT_NE(font, -1);
  auto scene = [&] {
    qx::DrawRectangle(0, 0, 200, 50, 0xFF203040, 1);
    qx::DrawFontString(4, 4, "Score 0123 ABC", 0xFFFFFF, font, 0x000000, 0);
    qx::DrawGraphAt(40, 10, g, 1);
    qx::SetBlendMode(1, 128);
    qx::DrawFontString(10, 24, "half", 0xFF8000, font, 0x0000FF, 0);
    qx::SetBlendMode(0, 0);
  };
  ExpectLikeSoftware(scene);
  const int readBacks = Fake().readBacks;
  qx::SetDrawTarget(-2);
  scene();
  ASSERT_EQ(qx::FlipScreen(), 0);
  EXPECT_EQ(Fake().readBacks, readBacks);
  EXPECT_EQ(Fake().writeBacks, 0);
  qx::DeleteFontHandle(font);
}

// FlipScreen finds the device lost and makes it again: a second Init, the same number of live
// textures, one recovery and the log line. After that the picture still draws like the software
// renderer.
TEST_F(HwDevice, ALostDeviceIsMadeAgainWithItsPicturesAndTheGameDrawsOn) {
  GraphHandle g = Picture(120, 90, true, true, [](int x, int y) {
    return static_cast<uint32_t>(255 - x) << 24 | (Pattern(x, y) & 0xFFFFFF);
  });
  ASSERT_NE(g, -1);
  const int alive = Fake().texturesAlive;
  qxtest::LogCapture log;
  ASSERT_TRUE(log.Ready());
  qx::DrawGraphAt(0, 0, g, 1);
  Fake().lost = true;
  ASSERT_EQ(qx::FlipScreen(), 0);
  EXPECT_EQ(Fake().inits, 2);
  EXPECT_EQ(Fake().texturesAlive, alive);
  EXPECT_EQ(qx::HwGetStats().recoveries, 1u);
  EXPECT_TRUE(log.Has("グラフィックスデバイスが失われました")) << log.Text();
  ExpectLikeSoftware([&] { qx::DrawGraphAt(20, 30, g, 1); });
}

// Pending drawings are flushed before counting. 300 drawings of one texture make 1 call; 10
// drawings alternating between two textures make 10.
TEST_F(HwDevice, DrawingsWithOneStateGoOutInOneCall) {
  GraphHandle a = Picture(16, 16, false, true, Pattern);
  GraphHandle b = Picture(16, 16, false, true, Pattern);
  qx::FlushPendingDrawing();
  const int calls = Fake().drawCalls;
  for (int i = 0; i < 300; ++i) qx::DrawGraphAt(i % 200, i % 100, a, 1);
  qx::FlushPendingDrawing();
  EXPECT_EQ(Fake().drawCalls, calls + 1);
  for (int i = 0; i < 10; ++i) qx::DrawGraphAt(i, i, i % 2 ? a : b, 1);
  qx::FlushPendingDrawing();
  EXPECT_EQ(Fake().drawCalls, calls + 11) << "each change of texture ends the batch";
}

// The automatic choice passes no software acceptance, so Init refuses and the software renderer is
// used with no texture made. With the variable set to hardware, the later Start succeeds, which
// Init allows only when software is accepted.
TEST_F(HwDevice, TheAutomaticChoiceRefusesARasteriserOnTheMainProcessorBeforeBuildingAnything) {
  qx::EndGraphics();
  Fake().softwareRasteriser = true;
  qxtest::LogCapture log;
  Start();
  EXPECT_FALSE(qx::HwInUse());
  EXPECT_EQ(Fake().lastAcceptSoftware, 0);
  EXPECT_EQ(Fake().textureCreates, 0);
  EXPECT_TRUE(log.Has("PrimaryBuffer : SYSTEMMEMORY( MEMIMG ) "));
  qx::EndGraphics();
  qx::ForgetBackEndChoice();
  setenv("QUARNEX_RENDERER", "hardware", 1);
  Start();
  EXPECT_TRUE(qx::HwInUse());
}

// A swap interval of 1 with a 16 ms wait gives a logged frame period of 16, and the queued message
// is logged with its prefix. The fake also has to have counted 16 screen copies. Without the wait
// the period reads -1.
TEST_F(HwDevice, TheStartLogsPlacementTransferMethodAndFramePeriod) {
  qx::EndGraphics();
  Fake().swapInterval = 1;
  Fake().presentWaitsMs = 16;
  Fake().messages = {"texture format refused"};
  Fake().copies = 0;
  qxtest::LogCapture log;
  Start();
  EXPECT_TRUE(log.Has("PrimaryBuffer : VIDEOMEMORY  ")) << "[" << log.Text() << "]";
  EXPECT_TRUE(log.Has("BaskBuffer : VIDEOMEMORY  "));
  EXPECT_TRUE(log.Has("サーフェス間転送には "));
  EXPECT_EQ(Fake().copies, 16);
  EXPECT_TRUE(log.Has("１フレーム当たりの時間は 16 msecです")) << log.Text();
  EXPECT_EQ(qx::GetFramePeriodMs(), 16);
  EXPECT_EQ(qx::GetVSyncSleepThresholdMs(), 9);
  EXPECT_TRUE(log.Has("GL: texture format refused"));
  // A swap that does not wait keeps the clock's pacing.
  qx::EndGraphics();
  Fake().presentWaitsMs = 0;
  Fake().swapInterval = 0;
  Start();
  EXPECT_EQ(qx::GetFramePeriodMs(), -1);
}

}  // namespace
