// The software renderer's drawings against pixman's, in one process.
//
// Each case is drawn through the runtime's drawing operations (headless
// platform, software renderer, one drawing thread) at the best vector level
// and at SSE2, with pixman on the same 800 x 600 x8r8g8b8 destination from the
// same source pixels, and with a plain memcpy (copies) or memset (fill, clear)
// of the bytes the drawing writes. Every repetition runs all contenders of a
// case in shuffled order on the same starting destination; the table gives
// per case the median of the per-repetition ratios (lower is better).
//
//   bench_pixman_compare [repetitions [case-name-part]]   (default 41, every case)
//
// Where pixman has no exact counterpart the closest honest one is used, and
// its comment says so: pixman works on premultiplied colours and rounds its
// products, so only the amount of work compares, not the bytes.
#include <pixman.h>
#include <quarnex/runtime.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "runtime/core/api_internal.h"
#include "runtime/core/subsystems.h"
#include "runtime/core/window_state.h"
#include "runtime/graphics/draw_pool.h"
#include "runtime/graphics/draw_state.h"
#include "runtime/graphics/graph.h"
#include "runtime/graphics/memimg.h"
#include "runtime/graphics/renderer.h"
#include "runtime/graphics/screen.h"
#include "runtime/platform/headless/headless.h"
#include "runtime/platform/platform.h"

namespace {

constexpr int kW = 800, kH = 600;
constexpr uint32_t kKey = 0x00FF00FF;  // magenta, the transparent colour set below

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// A runtime graph and the same pixels as a pixman image.
struct Picture {
  GraphHandle graph = -1;
  std::vector<uint32_t> pixels;
  pixman_image_t* image = nullptr;
  int w = 0, h = 0;
};

// Noisy colours; `shape` 0: opaque, 1: disc with a keyed surround, 2: disc
// with a soft edge and a clear surround (alpha picture).
Picture MakePicture(int w, int h, int shape, uint32_t seed) {
  Picture p;
  p.w = w;
  p.h = h;
  p.pixels.resize(static_cast<size_t>(w) * h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0), r = dx * dx + dy * dy;
      uint32_t c = rng() & 0x00FFFFFF;
      if (c == kKey) c ^= 1;
      uint32_t v = c;
      if (shape == 1) v = r < 1.0 ? c : kKey;
      if (shape == 2) {
        uint32_t a = r < 0.7 ? 255 : (r < 1.0 ? static_cast<uint32_t>((1.0 - r) / 0.3 * 255) : 0);
        v = c | (a << 24);
      }
      p.pixels[static_cast<size_t>(y) * w + x] = v;
    }
  p.graph = qx::CreateGraph(w, h, false, shape == 2, false);
  qx::MEMIMG view;
  if (p.graph == -1 || qx::GetGraphImage(p.graph, &view) != 0) {
    fprintf(stderr, "cannot make a %d x %d graph\n", w, h);
    exit(1);
  }
  for (int y = 0; y < h; ++y)
    memcpy(view.pixels + static_cast<ptrdiff_t>(y) * view.pitch, &p.pixels[static_cast<size_t>(y) * w], w * 4u);
  // pixman's counterpart of a keyed picture: the keyed pixels clear, the rest
  // opaque, drawn with OVER. Alpha pictures keep their alpha as it is.
  if (shape == 1)
    for (uint32_t& v : p.pixels) v = v == kKey ? 0 : (v | 0xFF000000u);
  p.image = pixman_image_create_bits(shape == 0 ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, w, h, p.pixels.data(), w * 4);
  return p;
}

enum Who { kBest = 0, kSse2 = 1, kPixman = 2, kMemory = 3, kWho = 4 };

struct Case {
  const char* name;
  // Draws the case once through the runtime (at the vector level in force).
  void (*project)(const struct Env& e);
  void (*pixman)(const struct Env& e);
  void (*memory)(const struct Env& e);
  const char* memoryName;
};

struct Env {
  Picture opaque256, keyed256, alpha256, opaqueScreen, sprite30;
  pixman_image_t* dest = nullptr;
  std::vector<uint32_t> destPixels, start, scratch;
  int spriteX[200], spriteY[200];
  int copyX[20], copyY[20];
  pixman_image_t* solid128 = nullptr;
  pixman_image_t* solid100 = nullptr;
  pixman_image_t* brightMask = nullptr;
  pixman_image_t* fillColour = nullptr;
};

void ResetState() {
  SetBlendMode(0, 0);
  qx::SetBrightness(255, 255, 255);
}

void Copies(const Env& e, const Picture& p, int trans) {
  for (int i = 0; i < 20; ++i) DrawGraphAt(e.copyX[i], e.copyY[i], p.graph, trans);
}

void PixmanCopies(const Env& e, pixman_op_t op, const Picture& p, pixman_image_t* mask) {
  for (int i = 0; i < 20; ++i)
    pixman_image_composite32(op, p.image, mask, e.dest, 0, 0, 0, 0, e.copyX[i], e.copyY[i], p.w, p.h);
}

// The bytes the copies write, moved by memcpy.
void MemoryCopies(const Env& e) {
  Env& m = const_cast<Env&>(e);
  for (int i = 0; i < 20; ++i)
    for (int y = 0; y < 256; ++y)
      memcpy(&m.scratch[static_cast<size_t>(e.copyY[i] + y) * kW + e.copyX[i]], &e.opaque256.pixels[y * 256u], 1024);
}

const Case kCases[] = {
    {"opaque copy 256^2, x20",
     [](const Env& e) { Copies(e, e.opaque256, 0); },
     [](const Env& e) { PixmanCopies(e, PIXMAN_OP_SRC, e.opaque256, nullptr); }, &MemoryCopies, "memcpy"},
    // pixman: the keyed pixels as alpha 0, the others opaque, OVER.
    {"transparent-colour copy, x20",
     [](const Env& e) { Copies(e, e.keyed256, 1); },
     [](const Env& e) { PixmanCopies(e, PIXMAN_OP_OVER, e.keyed256, nullptr); }, &MemoryCopies, "memcpy"},
    // pixman: OVER through a solid mask of the same alpha.
    {"alpha 128, x20",
     [](const Env& e) {
       SetBlendMode(1, 128);
       Copies(e, e.opaque256, 0);
       ResetState();
     },
     [](const Env& e) { PixmanCopies(e, PIXMAN_OP_OVER, e.opaque256, e.solid128); }, &MemoryCopies, "memcpy"},
    {"alpha 100, x20",
     [](const Env& e) {
       SetBlendMode(1, 100);
       Copies(e, e.opaque256, 0);
       ResetState();
     },
     [](const Env& e) { PixmanCopies(e, PIXMAN_OP_OVER, e.opaque256, e.solid100); }, &MemoryCopies, "memcpy"},
    // pixman: OVER of the same (unpremultiplied) bytes; the work is the same.
    {"per-pixel alpha picture, x20",
     [](const Env& e) { Copies(e, e.alpha256, 1); },
     [](const Env& e) { PixmanCopies(e, PIXMAN_OP_OVER, e.alpha256, nullptr); }, &MemoryCopies, "memcpy"},
    // pixman: ADD, a saturating add of whole pixels.
    {"additive, x20",
     [](const Env& e) {
       SetBlendMode(2, 255);
       Copies(e, e.opaque256, 0);
       ResetState();
     },
     [](const Env& e) { PixmanCopies(e, PIXMAN_OP_ADD, e.opaque256, nullptr); }, &MemoryCopies, "memcpy"},
    // pixman: ADD through a solid mask of the parameter.
    {"additive 100, x20",
     [](const Env& e) {
       SetBlendMode(2, 100);
       Copies(e, e.opaque256, 0);
       ResetState();
     },
     [](const Env& e) { PixmanCopies(e, PIXMAN_OP_ADD, e.opaque256, e.solid100); }, &MemoryCopies, "memcpy"},
    // pixman: SRC through a solid component-alpha mask of the brightness,
    // which scales each channel as the brightness table does.
    {"brightness (200,150,100), x20",
     [](const Env& e) {
       qx::SetBrightness(200, 150, 100);
       Copies(e, e.opaque256, 0);
       ResetState();
     },
     [](const Env& e) { PixmanCopies(e, PIXMAN_OP_SRC, e.opaque256, e.brightMask); }, &MemoryCopies, "memcpy"},
    // pixman: the keyed picture as alpha 0 / 255 under the inverse transform,
    // nearest sampling, OVER, over the rotated picture's bounding box.
    {"rotated 30 deg at 1.3",
     [](const Env& e) { DrawGraphRotated(400, 300, 1.3, 30 * M_PI / 180, e.keyed256.graph, 1, 0); },
     [](const Env& e) {
       double a = 30 * M_PI / 180, k = 1.3, c = cos(a), s = sin(a);
       double ex = fabs(128 * k * c) + fabs(128 * k * s), ey = ex;
       int x0 = static_cast<int>(floor(400 - ex)), y0 = static_cast<int>(floor(300 - ey));
       int bw = static_cast<int>(ceil(2 * ex)) + 1, bh = static_cast<int>(ceil(2 * ey)) + 1;
       // Destination (x0 + u, y0 + v) samples the source at the inverse rotation about its centre.
       pixman_transform_t t;
       pixman_transform_init_identity(&t);
       pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(x0 - 400), pixman_double_to_fixed(y0 - 300));
       pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(c), pixman_double_to_fixed(-s));
       pixman_transform_scale(&t, nullptr, pixman_double_to_fixed(1 / k), pixman_double_to_fixed(1 / k));
       pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(128), pixman_int_to_fixed(128));
       pixman_image_set_transform(e.keyed256.image, &t);
       pixman_image_set_filter(e.keyed256.image, PIXMAN_FILTER_NEAREST, nullptr, 0);
       pixman_image_composite32(PIXMAN_OP_OVER, e.keyed256.image, nullptr, e.dest, 0, 0, 0, 0, x0, y0, bw, bh);
       pixman_image_set_transform(e.keyed256.image, nullptr);
     },
     // The scaled picture's bytes.
     [](const Env& e) {
       Env& m = const_cast<Env&>(e);
       for (int y = 0; y < 333; ++y) memcpy(&m.scratch[static_cast<size_t>(y + 100) * kW + 200], &e.opaqueScreen.pixels[y * 800u], 333 * 4);
     },
     "memcpy"},
    // pixman: OVER of the same bytes.
    {"200 sprites of 30 x 30 with alpha",
     [](const Env& e) {
       for (int i = 0; i < 200; ++i) DrawGraphAt(e.spriteX[i], e.spriteY[i], e.sprite30.graph, 1);
     },
     [](const Env& e) {
       for (int i = 0; i < 200; ++i)
         pixman_image_composite32(PIXMAN_OP_OVER, e.sprite30.image, nullptr, e.dest, 0, 0, 0, 0, e.spriteX[i],
                                  e.spriteY[i], 30, 30);
     },
     [](const Env& e) {
       Env& m = const_cast<Env&>(e);
       for (int i = 0; i < 200; ++i)
         for (int y = 0; y < 30; ++y)
           memcpy(&m.scratch[static_cast<size_t>(e.spriteY[i] + y) * kW + e.spriteX[i]], &e.sprite30.pixels[y * 30u], 120);
     },
     "memcpy"},
    {"fill",
     [](const Env&) { DrawRectangle(0, 0, kW, kH, GetColorValue(30, 40, 90), 1); },
     [](const Env& e) {
       pixman_image_composite32(PIXMAN_OP_SRC, e.fillColour, nullptr, e.dest, 0, 0, 0, 0, 0, 0, kW, kH);
     },
     [](const Env& e) { memset(const_cast<Env&>(e).scratch.data(), 0x5A, kW * kH * 4u); }, "memset"},
    // pixman: a fill of the screen, the part of the clear anything sees.
    {"ClearDrawTarget",
     [](const Env&) { ClearDrawTarget(); },
     [](const Env& e) {
       pixman_image_composite32(PIXMAN_OP_SRC, e.fillColour, nullptr, e.dest, 0, 0, 0, 0, 0, 0, kW, kH);
     },
     [](const Env& e) { memset(const_cast<Env&>(e).scratch.data(), 0, kW * kH * 4u); }, "memset"},
    {"full-screen copy",
     [](const Env& e) { DrawGraphAt(0, 0, e.opaqueScreen.graph, 0); },
     [](const Env& e) {
       pixman_image_composite32(PIXMAN_OP_SRC, e.opaqueScreen.image, nullptr, e.dest, 0, 0, 0, 0, 0, 0, kW, kH);
     },
     [](const Env& e) { memcpy(const_cast<Env&>(e).scratch.data(), e.opaqueScreen.pixels.data(), kW * kH * 4u); },
     "memcpy"},
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const char* LevelName(int level) {
  static const char* const kNames[] = {"none", "SSE2", "AVX2", "AVX-512"};
  return level >= 0 && level < 4 ? kNames[level] : "?";
}

}  // namespace

int main(int argc, char** argv) {
  int reps = argc > 1 ? atoi(argv[1]) : 41;
  if (reps < 1) reps = 1;
  const char* only = argc > 2 ? argv[2] : nullptr;
  setenv("QUARNEX_RENDERER", "software", 1);
  qx::SetDrawThreads(1);
  qx::SelectPlatform(&qx::kHeadlessPlatform);
  qx::HeadlessReset();
  qx::WindowState& ws = qx::GetWindowState();
  ws.windowed = 1;
  ws.hasMainWindow = 1;
  ws.windowActive = 1;
  ws.runWhileInactive = 1;
  if (qx::SetScreenMode(kW, kH, 32, 60) != 0 || qx::InitGraphics() < 0) {
    fprintf(stderr, "the headless screen does not start\n");
    return 1;
  }
  SetDrawTarget(-2);
  SetTransparentColor(255, 0, 255);
  ResetState();
  qx::MEMIMG* screen = qx::GetDrawTargetImage();
  if (!screen || screen->width != kW || screen->height != kH || screen->format->BytesPerPixel != 4) {
    fprintf(stderr, "unexpected draw target\n");
    return 1;
  }

  Env e;
  e.opaque256 = MakePicture(256, 256, 0, 1);
  e.keyed256 = MakePicture(256, 256, 1, 2);
  e.alpha256 = MakePicture(256, 256, 2, 3);
  e.opaqueScreen = MakePicture(kW, kH, 0, 4);
  e.sprite30 = MakePicture(30, 30, 2, 5);
  std::mt19937 rng(7);
  for (int i = 0; i < 20; ++i) {
    e.copyX[i] = static_cast<int>(rng() % (kW - 256));
    e.copyY[i] = static_cast<int>(rng() % (kH - 256));
  }
  for (int i = 0; i < 200; ++i) {
    e.spriteX[i] = static_cast<int>(rng() % (kW - 30));
    e.spriteY[i] = static_cast<int>(rng() % (kH - 30));
  }
  e.start.resize(static_cast<size_t>(kW) * kH);
  for (uint32_t& v : e.start) v = rng() & 0x00FFFFFF;
  e.destPixels = e.start;
  e.scratch = e.start;
  e.dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, e.destPixels.data(), kW * 4);
  pixman_color_t a128 = {0, 0, 0, 128 * 257}, a100 = {0, 0, 0, 100 * 257};
  pixman_color_t bright = {200 * 257, 150 * 257, 100 * 257, 0xFFFF}, fill = {90 * 257, 40 * 257, 30 * 257, 0xFFFF};
  e.solid128 = pixman_image_create_solid_fill(&a128);
  e.solid100 = pixman_image_create_solid_fill(&a100);
  e.brightMask = pixman_image_create_solid_fill(&bright);
  pixman_image_set_component_alpha(e.brightMask, 1);
  e.fillColour = pixman_image_create_solid_fill(&fill);

  // QUARNEX_SIMD can lower the best level.
  const int best = qx::RendererSimdLevel();
  const int levels[2] = {best, qx::kSimdSse2};
  constexpr int kCount = sizeof kCases / sizeof kCases[0];
  // times[case][who][rep]
  std::vector<std::vector<std::vector<double>>> times(kCount, std::vector<std::vector<double>>(kWho));
  for (int r = 0; r < reps; ++r) {
    for (int c = 0; c < kCount; ++c) {
      if (only && !strstr(kCases[c].name, only)) continue;
      int order[kWho] = {kBest, kSse2, kPixman, kMemory};
      std::shuffle(order, order + kWho, rng);
      for (int who : order) {
        // Every contender starts from the same destination.
        for (int y = 0; y < kH; ++y)
          memcpy(screen->pixels + static_cast<ptrdiff_t>(y) * screen->pitch, &e.start[static_cast<size_t>(y) * kW], kW * 4u);
        memcpy(e.destPixels.data(), e.start.data(), kW * kH * 4u);
        if (who <= kSse2) qx::SetRendererSimdLevel(levels[who]);
        double t0 = Now();
        if (who <= kSse2)
          kCases[c].project(e);
        else if (who == kPixman)
          kCases[c].pixman(e);
        else
          kCases[c].memory(e);
        times[c][who].push_back(Now() - t0);
      }
    }
  }

  printf("project / pixman, medians of %d per-repetition ratios (lower is better); one drawing thread\n", reps);
  printf("%-36s %9s %9s %12s %12s %10s %10s\n", "drawing (800 x 600 destination)", LevelName(best), "SSE2",
         "best vs mem", "SSE2 vs mem", "best us", "pixman us");
  for (int c = 0; c < kCount; ++c) {
    if (only && !strstr(kCases[c].name, only)) continue;
    std::vector<double> rb, rs, mb, ms;
    for (int r = 0; r < reps; ++r) {
      rb.push_back(times[c][kBest][r] / times[c][kPixman][r]);
      rs.push_back(times[c][kSse2][r] / times[c][kPixman][r]);
      mb.push_back(times[c][kBest][r] / times[c][kMemory][r]);
      ms.push_back(times[c][kSse2][r] / times[c][kMemory][r]);
    }
    printf("%-36s %9.2f %9.2f %10.2fx %11.2fx %10.1f %10.1f  (%s)\n", kCases[c].name, Median(rb), Median(rs),
           Median(mb), Median(ms), Median(times[c][kBest]) * 1e6, Median(times[c][kPixman]) * 1e6,
           kCases[c].memoryName);
  }
  printf("(vs mem: project time against a plain memcpy or memset of the same bytes)\n");
  qx::EndGraphics();
  return 0;
}
