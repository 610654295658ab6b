// A graphics processor for the tests: the platform's GPU table over main
// memory. It records every call and draws the batches with the arithmetic of
// the OpenGL back end's shader and blend stage, so the hardware back end's
// logic (batching, texture stores, failures, lost devices, text) runs and
// can be checked without a driver. Failures are switched on by fields.
#ifndef QUARNEX_TESTS_GRAPHICS_FAKE_GPU_H
#define QUARNEX_TESTS_GRAPHICS_FAKE_GPU_H

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runtime/platform/headless/headless.h"
#include "runtime/platform/platform.h"

namespace qxtest {

// The object behind each PlatformTexture the fake hands out. Its texels hold width times height
// entries of one byte (R8) or four bytes, all zero when created.
struct FakeTexture {
  int width, height, format;
  std::vector<uint8_t> texels;  // BGRA, or one byte per texel
};

// The one state shared by every function in fakegpu: a test sets the switch fields before the
// runtime calls in, then reads the recorded counters and pixels. ResetFake puts every field back
// to its default.
struct FakeGpu {
  // Set by the test.
  bool initFails = false;
  bool softwareRasteriser = false;
  bool ready = true;          // the device belongs to the calling thread
  int maxTextureSide = 4096;  // reported by GetInfo
  // Counts down by one on each creation that succeeds; the creation that finds it at 0 fails and
  // sets it back to -1, so exactly one creation fails. With 2, the first two succeed and the third
  // returns null.
  int createFailsAt = -1;     // the n-th CreateTexture from now (0 = next) fails
  bool uploadsFail = false;
  bool lost = false;          // ContextLost reports a reset
  int swapInterval = 0;
  int presentWaitsMs = 0;     // a swap that waits for the refresh, on the virtual clock
  // Init fills the back screen with this, so a test can tell whether the runtime cleared it.
  uint32_t initColour = 0xFF000000u;  // what video memory holds before any clear
  std::vector<std::string> messages;  // handed out by TakeMessage
  std::function<void()> onPresent;     // called after every presentation
  // Draw still counts calls and vertices when this is false, but touches no pixel.
  bool rasterise = true;               // false: record the calls only (whole games)
  // GetInfo reports this to the runtime, and Shade reads it on every pixel to choose its integer
  // path or its floating-point path.
  bool exactBlending = true;           // blending in the shader (false: the blend stage's rounding)

  // Recorded.
  bool exists = false;
  // Set by Init; back always holds width times height words after a successful Init.
  int width = 0, height = 0;
  int inits = 0, initsRefused = 0, lastAcceptSoftware = -1;
  int textureCreates = 0, texturesAlive = 0;
  int uploads = 0;
  uint64_t uploadBytes = 0;
  int drawCalls = 0, verticesDrawn = 0, maxVerticesInOneCall = 0;
  int clears = 0, readBacks = 0, writeBacks = 0, presents = 0, copies = 0;
  // Draw calls made while Ready returns 0; such calls change no other counter.
  int drawsWhileNotReady = 0;
  // One word per pixel, row after row. ReadBack and WriteBack copy width times 4 bytes per row to
  // and from it.
  std::vector<uint32_t> back;       // the back screen, BGRA as 0xAARRGGBB words
  std::vector<uint32_t> presented;  // the last frame shown
};

// A function-local static created on first use and shared by every test in the process, so each
// suite has to call ResetFake before relying on its defaults.
inline FakeGpu& Fake() {
  static FakeGpu fake;
  return fake;
}

namespace fakegpu {

// Only valid for pointers that CreateTexture returned.
inline FakeTexture* Tex(qx::PlatformTexture* t) { return reinterpret_cast<FakeTexture*>(t); }

// Refuses with -1 (counted in initsRefused) when initFails is set, or when softwareRasteriser is
// set and the caller does not accept software. lastAcceptSoftware is recorded either way. On
// success the lost flag is cleared and the back screen is resized and filled with initColour.
inline int Init(int width, int height, int acceptSoftware) {
  FakeGpu& f = Fake();
  f.lastAcceptSoftware = acceptSoftware;
  if (f.initFails || (f.softwareRasteriser && !acceptSoftware)) {
    f.initsRefused++;
    return -1;
  }
  f.inits++;
  f.exists = true;
  f.lost = false;
  f.width = width;
  f.height = height;
  // Widening to size_t before multiplying keeps the pixel count out of int arithmetic.
  f.back.assign(static_cast<size_t>(width) * height, f.initColour);
  return 0;
}
// Only marks the device gone; the back screen, counters and live textures stay as they are.
inline void Shutdown() { Fake().exists = false; }
// Every upload, draw, clear, read, write and present returns early while this is 0.
inline int Ready() { return Fake().exists && Fake().ready ? 1 : 0; }
// The struct is zeroed first, so any field not set below reads 0. The renderer name depends on
// softwareRasteriser.
inline void GetInfo(qx::PlatformGpuInfo* out) {
  memset(out, 0, sizeof(*out));
  snprintf(out->renderer, sizeof(out->renderer), "%s", Fake().softwareRasteriser ? "llvmpipe (fake)" : "fake");
  out->maxTextureSide = Fake().maxTextureSide;
  out->softwareRasteriser = Fake().softwareRasteriser ? 1 : 0;
  out->exactBlending = Fake().exactBlending ? 1 : 0;
}
// Returns null when the device is not ready, or when a side is zero, negative or above
// maxTextureSide. Such a refusal leaves createFailsAt untouched: with a side limit of 64, a 65 x
// 10 request fails and the countdown stays where it was.
inline qx::PlatformTexture* CreateTexture(int width, int height, int format) {
  FakeGpu& f = Fake();
  if (!Ready() || width <= 0 || height <= 0 || width > f.maxTextureSide || height > f.maxTextureSide) return nullptr;
  if (f.createFailsAt == 0) {
    f.createFailsAt = -1;
    return nullptr;
  }
  // The decrement comes after the zero check, so a value of n lets exactly n creations through.
  if (f.createFailsAt > 0) f.createFailsAt--;
  FakeTexture* t = new FakeTexture{width, height, format, {}};
  // One byte per texel for R8 and four bytes otherwise; Fetch and UpdateTexture use the same rule.
  t->texels.assign(static_cast<size_t>(width) * height * (format == qx::kGpuTextureR8 ? 1 : 4), 0);
  f.textureCreates++;
  f.texturesAlive++;
  return reinterpret_cast<qx::PlatformTexture*>(t);
}
// Null is ignored. texturesAlive is creations minus destructions, and the test fixture expects it
// back at 0 after EndGraphics.
inline void DestroyTexture(qx::PlatformTexture* texture) {
  if (!texture) return;
  Fake().texturesAlive--;
  delete Tex(texture);
}
// Copies a width by height rectangle row by row from the caller's rows, which are pitch bytes
// apart. Returns -1 when the device is not ready, the texture is null, uploadsFail is set, or the
// rectangle leaves the texture. One call counts as one upload, whatever the number of rows.
inline int UpdateTexture(qx::PlatformTexture* texture, int x, int y, int width, int height, const void* pixels,
                         int pitch) {
  FakeGpu& f = Fake();
  FakeTexture* t = Tex(texture);
  if (!Ready() || !t || f.uploadsFail || x < 0 || y < 0 || x + width > t->width || y + height > t->height) return -1;
  const int bpp = t->format == qx::kGpuTextureR8 ? 1 : 4;
  for (int row = 0; row < height; ++row)
    memcpy(&t->texels[(static_cast<size_t>(y + row) * t->width + x) * bpp],
           static_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(row) * pitch, static_cast<size_t>(width) * bpp);
  f.uploads++;
  // Counts texel bytes only, without any padding in the caller's pitch.
  f.uploadBytes += static_cast<uint64_t>(width) * height * bpp;
  return 0;
}

// The texel at a position, clamped to the texture (texelFetch).
inline void Fetch(const FakeTexture* t, int x, int y, int out[4]) {
  x = std::clamp(x, 0, t->width - 1);
  y = std::clamp(y, 0, t->height - 1);
  if (t->format == qx::kGpuTextureR8) {
    out[0] = 0;  // b
    out[1] = 0;  // g
    out[2] = t->texels[static_cast<size_t>(y) * t->width + x];
    out[3] = 255;
    return;
  }
  const uint8_t* p = &t->texels[(static_cast<size_t>(y) * t->width + x) * 4];
  for (int i = 0; i < 4; ++i) out[i] = p[i];
}
// Maps 0..1 to 0..255, rounding halves up and clamping. For example, 0.5 gives floor(127.5 + 0.5)
// = 128.
inline int ToByte(double v) { return std::clamp(static_cast<int>(floor(v * 255.0 + 0.5)), 0, 255); }
// d + floor((s - d) * w / 2^sh) in wrapping 32-bit arithmetic.
inline uint32_t MixU(uint32_t d, uint32_t s, uint32_t w, int sh) { return ((d << sh) + (s - d) * w) >> sh; }
// One pixel of the shader (and, without exact blending, the blend stage);
// at and maskAt are texel positions.
inline void Shade(const qx::PlatformGpuState& s, const int at[2], const int maskAt[2], const float rgb[3],
                  uint32_t* dest) {
  // With no texture, alpha stays 255 and src is the vertex colour unchanged.
  uint32_t src[3], a = 255;
  bool useA = false;
  if (s.texture) {
    int t[4];
    Fetch(Tex(s.texture), at[0], at[1], t);
    a = static_cast<uint32_t>(t[3]);
    // When discard is on, a fully transparent texel leaves the destination untouched in every
    // blend mode.
    if (s.discardZeroAlpha && a == 0) return;
    // In keyed mode an opaque texel (alpha 255) is not weighted, so it draws as if it had no
    // alpha. Weight-all mode weights every texel.
    useA = (s.alpha == qx::kGpuAlphaKeyed && a < 255) || s.alpha == qx::kGpuAlphaWeightAll;
    // Fetch gives blue first. Reversing the order makes index 0 red, matching rgb and out[0],
    // which is written to bits 16 to 23.
    const int bgr[3] = {t[2], t[1], t[0]};  // as r, g, b
    // Modulation truncates. For example, 128 * 200 / 255 = 25600 / 255, which gives 100; 255 * 200
    // / 255 gives 200.
    for (int i = 0; i < 3; ++i) src[i] = static_cast<uint32_t>(rgb[i]) * static_cast<uint32_t>(bgr[i]) / 255u;
  } else {
    for (int i = 0; i < 3; ++i) src[i] = static_cast<uint32_t>(rgb[i]);
  }
  // The mask is applied only when both textures are bound. The mask texel's value picks a column
  // in row 0 of the table, and that entry's red slot is the weight.
  const bool useM = s.mask && s.maskTable;
  uint32_t m = 1;
  if (useM) {
    int mv[4], table[4];
    Fetch(Tex(s.mask), maskAt[0], maskAt[1], mv);
    Fetch(Tex(s.maskTable), mv[2], 0, table);
    m = static_cast<uint32_t>(table[2]);
  }
  // The product of the active 8-bit weights, with 1 standing in for each inactive one. n counts
  // the active weights, so a shift of 8 * n divides them back out.
  const uint32_t wam = (useA ? a : 1u) * m;
  const int n = (useA ? 1 : 0) + (useM ? 1 : 0);
  // Alpha is cut to 16 levels, and 255 counts as a full 16. With alpha 255 and param 255, gw = 16
  // * 16 * 255 / 255 = 256, which copies src. With alpha 128 it is 8 * 16 = 128, half way.
  const uint32_t level = a == 255 ? 16u : a / 16u;
  const uint32_t gw = level * 16u * static_cast<uint32_t>(std::max(s.param, 0)) / 255u;
  const uint32_t d = *dest;
  // Split in red, green, blue order to line up with src.
  uint32_t dc[3] = {(d >> 16) & 255, (d >> 8) & 255, d & 255};
  uint32_t out[3];
  for (int i = 0; i < 3; ++i) {
    if (Fake().exactBlending) {
      switch (s.blend) {
        case qx::kGpuBlendMix: {
          // A param of 256 or more adds no weight. Below 256 it adds one more 8-bit factor. With
          // param 128 and no alpha or mask: d = 100, s = 200 gives 150; d = 100, s = 50 gives
          // (25600 - 6400) >> 8 = 75, through the wrapping subtraction.
          const bool useP = s.param < 256;
          const int k = n + (useP ? 1 : 0);
          out[i] = k == 0 ? src[i] : MixU(dc[i], src[i], (useP ? static_cast<uint32_t>(s.param) : 1u) * wam, 8 * k);
          break;
        }
        case qx::kGpuBlendMultiply: {
          // The product is shifted by 8, not divided by 255: 200 * 128 >> 8 = 100. Alpha and mask
          // weights then pull the result back toward the destination.
          const uint32_t t = (dc[i] * src[i]) >> 8;
          out[i] = n == 0 ? t : MixU(dc[i], t, wam, 8 * n);
          break;
        }
        case qx::kGpuBlendHalf:
          // Each side is halved before the sum, so two odd values lose both low bits: 201 and 101
          // give 100 + 50 = 150.
          out[i] = (src[i] >> 1) + (dc[i] >> 1);
          break;
        case qx::kGpuBlendGlyph:
          out[i] = gw >= 256 ? src[i] : MixU(dc[i], src[i], gw, 8);
          break;
        // Add, and every other mode, which subtracts. param is capped at 255 and scales src with
        // truncation, then the weights scale it. Add saturates at 255 and subtract stops at 0.
        default: {
          uint32_t v = static_cast<uint32_t>(std::min(s.param, 255)) * src[i] / 255u;
          if (n > 0) v = (v * wam) >> (8 * n);
          out[i] = s.blend == qx::kGpuBlendAdd ? std::min(255u, dc[i] + v) : dc[i] - std::min(dc[i], v);
        }
      }
      // Skips the floating-point path below.
      continue;
    }
    // The same weights as a fraction, 1 when none are active.
    double w = wam / (n == 2 ? 65536.0 : n == 1 ? 256.0 : 1.0);
    switch (s.blend) {
      case qx::kGpuBlendMix:
      case qx::kGpuBlendHalf:
      case qx::kGpuBlendGlyph: {
        // Half uses 0.5, glyph uses gw / 256 capped at 1, and mix uses the weights times param /
        // 256.
        double ww = s.blend == qx::kGpuBlendHalf    ? 0.5
                    : s.blend == qx::kGpuBlendGlyph ? std::min(gw, 256u) / 256.0
                                                    : w * (s.param < 256 ? s.param / 256.0 : 1.0);
        out[i] = static_cast<uint32_t>(ToByte(src[i] / 255.0 * ww + dc[i] / 255.0 * (1.0 - ww)));
        break;
      }
      case qx::kGpuBlendMultiply: {
        // Blends the multiply factor between 1 (weight 0) and src / 256 (full weight).
        double f = (1.0 - w) + w * src[i] / 256.0;
        out[i] = static_cast<uint32_t>(ToByte(dc[i] / 255.0 * f));
        break;
      }
      default: {
        // Here the scaled source is rounded before the weights truncate it, which is where this
        // path can differ from the integer one.
        double v = floor((std::min(s.param, 255) * static_cast<double>(src[i]) + 0.5) / 255.0);
        if (w < 1.0) v = floor(v * w);
        out[i] = static_cast<uint32_t>(s.blend == qx::kGpuBlendAdd ? std::min(255, static_cast<int>(dc[i]) + static_cast<int>(v))
                                                                   : std::max(0, static_cast<int>(dc[i]) - static_cast<int>(v)));
      }
    }
  }
  *dest = (d & 0xFF000000u) | out[0] << 16 | out[1] << 8 | out[2];
}
// The cross product of a to b with a to the point. Its sign tells which side of the line a to b
// the point lies on.
inline double Edge(const qx::PlatformGpuVertex& a, const qx::PlatformGpuVertex& b, double px, double py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Barycentric weights of (px, py) in the triangle, false when outside.
inline bool Inside(const qx::PlatformGpuVertex* t, double px, double py, double l[3]) {
  const double area = Edge(t[0], t[1], t[2].x, t[2].y);
  // A triangle with no area covers no pixel.
  if (area == 0) return false;
  l[0] = Edge(t[1], t[2], px, py) / area;
  l[1] = Edge(t[2], t[0], px, py) / area;
  l[2] = Edge(t[0], t[1], px, py) / area;
  // Points on an edge count as inside.
  return l[0] >= 0 && l[1] >= 0 && l[2] >= 0;
}

// While the device is not ready, it only counts the call. Otherwise it records the call, then
// rasterises each group of six vertices as two triangles. Leftover vertices short of a full six
// are counted but not drawn.
inline void Draw(const qx::PlatformGpuState* state, const qx::PlatformGpuVertex* v, int count) {
  FakeGpu& f = Fake();
  if (!Ready()) {
    f.drawsWhileNotReady++;
    return;
  }
  f.drawCalls++;
  f.verticesDrawn += count;
  f.maxVerticesInOneCall = std::max(f.maxVerticesInOneCall, count);
  if (!f.rasterise) return;
  const qx::PlatformGpuState& s = *state;
  // The runtime sends rectangles as two triangles each; a pixel centre on
  // their shared side belongs to one of them only.
  for (int q = 0; q + 6 <= count; q += 6) {
    const qx::PlatformGpuVertex* a = v + q;
    double minX = a[0].x, maxX = a[0].x, minY = a[0].y, maxY = a[0].y;
    for (int i = 1; i < 6; ++i) {
      minX = std::min<double>(minX, a[i].x);
      maxX = std::max<double>(maxX, a[i].x);
      minY = std::min<double>(minY, a[i].y);
      maxY = std::max<double>(maxY, a[i].y);
    }
    // The group's bounding box, limited to the clip rectangle and then to the screen. For example,
    // x from 10.2 to 20.7 tests columns 10 through 20 by their centres.
    const int x0 = std::max(s.clipLeft, static_cast<int>(floor(minX))), x1 = std::min(s.clipRight, static_cast<int>(ceil(maxX)));
    const int y0 = std::max(s.clipTop, static_cast<int>(floor(minY))), y1 = std::min(s.clipBottom, static_cast<int>(ceil(maxY)));
    for (int y = std::max(y0, 0); y < std::min(y1, f.height); ++y) {
      for (int x = std::max(x0, 0); x < std::min(x1, f.width); ++x) {
        const double px = x + 0.5, py = y + 0.5;
        double l[3];
        const qx::PlatformGpuVertex* t = a;
        // The first triangle is tried first, so a centre on the shared side is shaded by it alone.
        if (!Inside(t, px, py, l)) {
          t = a + 3;
          if (!Inside(t, px, py, l)) continue;
        }
        // The whole triangle is shaded with the last vertex's colour.
        const float rgb[3] = {t[2].r, t[2].g, t[2].b};  // flat: the last vertex
        const int32_t* m = t[2].map;
        int at[2], maskAt[2];
        // A nonzero map[8] selects the fixed-point mapping: the pixel offset from map[6] and
        // map[7] steps a start position by map[2] to map[5]. The result is bounded by map[8] and
        // map[9] and has 18 fraction bits.
        if (m[8] != 0) {
          // The software mapping, as the shader computes it (the runtime
          // sends only values that fit in 32 bits).
          const int64_t i = x - m[6], j = y - m[7];
          const int64_t sx = m[0] + j * m[4] + i * m[2], sy = m[1] + j * m[5] + i * m[3];
          // A position outside those bounds leaves the pixel untouched rather than clamping.
          if (sx < 0 || sx >= m[8] || sy < 0 || sy >= m[9]) continue;
          // Dropping the 18 fraction bits gives the texel: a value of (5 << 18) + 1000 gives 5 +
          // m[10].
          at[0] = static_cast<int>(sx >> 18) + m[10];
          at[1] = static_cast<int>(sy >> 18) + m[11];
          // A texel outside the bound texture skips the pixel, so Fetch's clamping never applies
          // on this path.
          if (s.texture && (at[0] < 0 || at[1] < 0 || at[0] >= Tex(s.texture)->width || at[1] >= Tex(s.texture)->height))
            continue;
          maskAt[0] = static_cast<int>(sx >> 18) + m[12];
          maskAt[1] = static_cast<int>(sy >> 18) + m[13];
        } else {
          // Interpolated in double and narrowed to float before floor, so a value just under an
          // integer can round up to it first.
          at[0] = static_cast<int>(floorf(static_cast<float>(l[0] * t[0].u + l[1] * t[1].u + l[2] * t[2].u)));
          at[1] = static_cast<int>(floorf(static_cast<float>(l[0] * t[0].v + l[1] * t[1].v + l[2] * t[2].v)));
          maskAt[0] = static_cast<int>(floorf(static_cast<float>(l[0] * t[0].mu + l[1] * t[1].mu + l[2] * t[2].mu)));
          maskAt[1] = static_cast<int>(floorf(static_cast<float>(l[0] * t[0].mv + l[1] * t[1].mv + l[2] * t[2].mv)));
        }
        Shade(s, at, maskAt, rgb, &f.back[static_cast<size_t>(y) * f.width + x]);
      }
    }
  }
}
// Alpha is always set to opaque and each channel keeps its low byte only. Nothing is counted while
// the device is not ready.
inline void Clear(int r, int g, int b) {
  FakeGpu& f = Fake();
  if (!Ready()) return;
  f.clears++;
  std::fill(f.back.begin(), f.back.end(),
            0xFF000000u | static_cast<uint32_t>(r & 255) << 16 | static_cast<uint32_t>(g & 255) << 8 |
                static_cast<uint32_t>(b & 255));
}
// Copies each row's width times 4 bytes to the caller, pitch bytes apart; the caller's buffer
// needs height rows of at least that many bytes.
inline void ReadBack(void* pixels, int pitch) {
  FakeGpu& f = Fake();
  if (!Ready()) return;
  f.readBacks++;
  for (int y = 0; y < f.height; ++y)
    memcpy(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch, &f.back[static_cast<size_t>(y) * f.width],
           static_cast<size_t>(f.width) * 4);
}
// The reverse of ReadBack, with the same row size and pitch rules.
inline void WriteBack(const void* pixels, int pitch) {
  FakeGpu& f = Fake();
  if (!Ready()) return;
  f.writeBacks++;
  for (int y = 0; y < f.height; ++y)
    memcpy(&f.back[static_cast<size_t>(y) * f.width], static_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch,
           static_cast<size_t>(f.width) * 4);
}
// Shows the back screen when pixels is null, otherwise the caller's rows. The headless display is
// notified and the virtual clock advanced before the frame is stored, and onPresent runs last, so
// the callback sees the new frame.
inline void Present(const void* pixels, int pitch) {
  FakeGpu& f = Fake();
  if (!Ready()) return;
  f.presents++;
  // The headless back end counts presented frames for its script.
  qx::kHeadlessPlatform.display->Present(nullptr, 0, 0, 0, 32);
  // Milliseconds become microseconds on the headless clock.
  if (f.presentWaitsMs > 0) qx::HeadlessAdvanceMicros(static_cast<uint64_t>(f.presentWaitsMs) * 1000);
  if (!pixels) {
    f.presented = f.back;
  } else {
    // Sized to the screen before the rows are copied in.
    f.presented.resize(f.back.size());
    for (int y = 0; y < f.height; ++y)
      memcpy(&f.presented[static_cast<size_t>(y) * f.width],
             static_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch, static_cast<size_t>(f.width) * 4);
  }
  if (f.onPresent) f.onPresent();
}
// Reports 0 once the device is gone.
inline int SwapInterval() { return Fake().exists ? Fake().swapInterval : 0; }
// Init clears lost, so a reset is reported until the device is made again.
inline int ContextLost() { return Fake().exists && Fake().lost ? 1 : 0; }
// Only counted; no pixel moves.
inline void CopyScreen(int) { Fake().copies++; }
// Hands out one message per call, oldest first, cut to size by snprintf. Returns 0 when none are
// left.
inline int TakeMessage(char* text, size_t size) {
  FakeGpu& f = Fake();
  if (f.messages.empty()) return 0;
  snprintf(text, size, "%s", f.messages.front().c_str());
  f.messages.erase(f.messages.begin());
  return 1;
}

// Positional initialisation, so the order has to follow the fields of PlatformGpuOps.
inline const qx::PlatformGpuOps kOps = {Init,      Shutdown, Ready,     GetInfo, CreateTexture, DestroyTexture,
                                        UpdateTexture, Draw, Clear,     ReadBack, WriteBack,    Present,
                                        SwapInterval, ContextLost, CopyScreen, TakeMessage};

}  // namespace fakegpu

// The headless platform with the fake graphics processor.
inline const qx::Platform& FakeGpuPlatform() {
  // Built once. It reuses the headless members and replaces only the graphics table with the
  // fake's.
  static const qx::Platform platform = {"headless",
                                        qx::kHeadlessPlatform.os,
                                        qx::kHeadlessPlatform.window,
                                        qx::kHeadlessPlatform.display,
                                        qx::kHeadlessPlatform.input,
                                        qx::kHeadlessPlatform.sound,
                                        &fakegpu::kOps};
  return platform;
}

// A fresh fake: every switch back at its default, nothing recorded.
inline void ResetFake() { Fake() = FakeGpu{}; }

// The fake's back screen pixel (0x00RRGGBB).
inline uint32_t FakeBackAt(int x, int y) { return Fake().back[static_cast<size_t>(y) * Fake().width + x] & 0xFFFFFFu; }

}  // namespace qxtest

#endif
