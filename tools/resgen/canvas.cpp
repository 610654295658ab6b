/*
 * Draws procedural images into a canvas of float RGBA pixels and writes the result as a PNG.
 * Pixels are stored premultiplied: Clear and Blend write colour times alpha, and Get divides it
 * back out. Colour helpers, a seeded generator and value noise supply the inputs. Each shape
 * routine gives Paint a per-pixel coverage function, and Paint composites the result with Blend,
 * while glows brighten pixels through AddLight. Other canvases are merged with Draw or
 * DrawTransformed. WritePng quantises and filters the rows, deflates them in independently
 * decodable parts, and lists where each part starts in a private chunk placed before the single
 * IDAT.
 */
#include "canvas.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace resgen {

// Interpolates all four channels, alpha included. t is not clamped, so a value outside [0,1]
// extrapolates past x or y.
Rgba Mix(const Rgba& x, const Rgba& y, float t) {
  return Rgba{x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

Rgba WithAlpha(Rgba c, float a) {
  c.a = a;
  return c;
}

// Scales only the colour channels and leaves alpha alone, so brightness changes while opacity
// stays the same.
Rgba Scale(Rgba c, float k) {
  c.r *= k;
  c.g *= k;
  c.b *= k;
  return c;
}

// A xorshift step followed by a multiply on the output; each call advances s_ exactly once.
uint64_t Rng::Next() {
  s_ ^= s_ >> 12;
  s_ ^= s_ << 25;
  s_ ^= s_ >> 27;
  return s_ * 0x2545F4914F6CDD1Dull;
}

// Keeps the top 24 bits and scales them by 2^-24, which a float holds exactly, so the result lies
// in [0,1). The largest output is 16777215/16777216.
float Rng::Uniform() { return static_cast<float>((Next() >> 40) * (1.0 / 16777216.0)); }
float Rng::Range(float lo, float hi) { return lo + (hi - lo) * Uniform(); }
// Both ends are inclusive; for example, Int(1, 6) takes Next() % 6 and returns 1 to 6.
int Rng::Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }

// Mixes the cell coordinates and the seed into 32 bits, so the same cell and seed always give the
// same value.
static inline uint32_t Hash(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// The low 24 bits divided by 2^24-1 give a value in [0,1], with both ends included.
static inline float Lattice(int x, int y, uint32_t seed) { return (Hash(x, y, seed) & 0xffffff) / 16777215.0f; }

// Bilinearly interpolates the lattice values at the four corners around (x, y). Using floor
// instead of truncation keeps negative inputs right: x = -0.25 gives ix = -1 and tx = 0.75. The
// result stays in [0,1].
float ValueNoise(float x, float y, uint32_t seed) {
  float fx = std::floor(x), fy = std::floor(y);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  float tx = x - fx, ty = y - fy;
  // The smoothstep 3t²-2t³ flattens the slope at cell edges so no creases show. For example, t =
  // 0.25 becomes 0.15625, and 0.5 stays 0.5.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  float a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
  float c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Each octave uses its own seed, has its amplitude multiplied by gain, and samples coordinates
// scaled by 2.03 and shifted so the lattices do not line up. Dividing by the sum of amplitudes
// keeps the result in [0,1]: 3 octaves with gain 0.5 give norm = 1.75.
float Fbm(float x, float y, int octaves, uint32_t seed, float gain) {
  float sum = 0, amp = 1, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * ValueNoise(x, y, seed + i * 1013u);
    norm += amp;
    amp *= gain;
    x = x * 2.03f + 17.1f;
    y = y * 2.03f - 9.7f;
  }
  return sum / norm;
}

// Every pixel starts at all zeros, meaning fully transparent. The buffer size is computed in
// size_t.
Canvas::Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h * 4, 0.0f) {}

// Returns straight (unpremultiplied) colour. A pixel with zero alpha returns a default Rgba so
// there is no division by zero.
Rgba Canvas::Get(int x, int y) const {
  const float* p = At(x, y);
  if (p[3] <= 0) return Rgba{};
  return Rgba{p[0] / p[3], p[1] / p[3], p[2] / p[3], p[3]};
}

// Bilinear sampling with pixel centres at +0.5, so sampling at (1.5, 0.5) reads pixel (1,0)
// exactly. Neighbours outside the canvas add nothing, so edges fade to transparent. The result
// stays premultiplied, which is what DrawTransformed expects.
Rgba Canvas::Sample(float x, float y) const {
  x -= 0.5f;
  y -= 0.5f;
  float fx = std::floor(x), fy = std::floor(y);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  float tx = x - fx, ty = y - fy;
  float acc[4] = {0, 0, 0, 0};
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      int sx = ix + i, sy = iy + j;
      if (sx < 0 || sy < 0 || sx >= w_ || sy >= h_) continue;
      float wgt = (i ? tx : 1 - tx) * (j ? ty : 1 - ty);
      const float* p = At(sx, sy);
      for (int k = 0; k < 4; ++k) acc[k] += p[k] * wgt;
    }
  }
  return Rgba{acc[0], acc[1], acc[2], acc[3]};
}

void Canvas::Clear(Rgba c) {
  for (size_t i = 0; i < px_.size(); i += 4) {
    px_[i] = c.r * c.a;
    px_[i + 1] = c.g * c.a;
    px_[i + 2] = c.b * c.a;
    px_[i + 3] = c.a;
  }
}

// c is straight colour with coverage folded into its alpha, and the result is composited
// source-over into the premultiplied pixel. For example, red with a = 0.5·0.5 = 0.25 over opaque
// white gives (1, 0.75, 0.75, 1).
void Canvas::Blend(int x, int y, const Rgba& c, float cov) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  float a = std::clamp(c.a * cov, 0.0f, 1.0f);
  if (a <= 0) return;
  float* p = At(x, y);
  float k = 1 - a;
  p[0] = c.r * a + p[0] * k;
  p[1] = c.g * a + p[1] * k;
  p[2] = c.b * a + p[2] * k;
  p[3] = a + p[3] * k;
}

// Adds light to the premultiplied channels, capping each at 1.
void Canvas::AddLight(int x, int y, const Rgba& c, float intensity) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_ || intensity <= 0) return;
  float* p = At(x, y);
  float k = intensity * c.a;
  p[0] = std::min(1.0f, p[0] + c.r * k);
  p[1] = std::min(1.0f, p[1] + c.g * k);
  p[2] = std::min(1.0f, p[2] + c.b * k);
  // Light on a transparent area must become visible, so coverage follows the brightest channel.
  p[3] = std::clamp(std::max({p[3], p[0], p[1], p[2]}), 0.0f, 1.0f);
}

// The rectangle is half-open and clipped to the canvas. f is called at pixel centres and returns
// straight colour whose alpha carries the coverage.
void Canvas::Paint(int x0, int y0, int x1, int y1, const std::function<Rgba(float, float)>& f) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, w_);
  y1 = std::min(y1, h_);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Rgba c = f(x + 0.5f, y + 0.5f);
      if (c.a > 0) Blend(x, y, c, 1.0f);
    }
}

// Coverage on each axis is how much the pixel's unit span overlaps [x0,x1]. With x0 = 2.25, pixel
// 2 (centre 2.5) gets min(3,x1) - max(2,2.25) = 0.75.
void Canvas::FillRect(float x0, float y0, float x1, float y1, const Rgba& c) {
  Paint(static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)), static_cast<int>(std::ceil(x1)),
        static_cast<int>(std::ceil(y1)), [&](float x, float y) {
          float cx = std::clamp(std::min(x + 0.5f, x1) - std::max(x - 0.5f, x0), 0.0f, 1.0f);
          float cy = std::clamp(std::min(y + 0.5f, y1) - std::max(y - 0.5f, y0), 0.0f, 1.0f);
          return WithAlpha(c, c.a * cx * cy);
        });
}

// r - d + 0.5 is a one-pixel ramp: full coverage once the centre is half a pixel inside, none once
// it is half a pixel outside. The 2-pixel padding keeps the ramp inside the box.
void Canvas::FillCircle(float cx, float cy, float r, const Rgba& c) {
  Paint(static_cast<int>(cx - r - 2), static_cast<int>(cy - r - 2), static_cast<int>(cx + r + 2),
        static_cast<int>(cy + r + 2), [&](float x, float y) {
          float d = std::hypot(x - cx, y - cy);
          return WithAlpha(c, c.a * std::clamp(r - d + 0.5f, 0.0f, 1.0f));
        });
}

// Uses distance from the circle of radius r, so the band of the given width is centred on that
// circle.
void Canvas::Ring(float cx, float cy, float r, float width, const Rgba& c) {
  float outer = r + width / 2 + 2;
  Paint(static_cast<int>(cx - outer), static_cast<int>(cy - outer), static_cast<int>(cx + outer),
        static_cast<int>(cy + outer), [&](float x, float y) {
          float d = std::fabs(std::hypot(x - cx, y - cy) - r);
          return WithAlpha(c, c.a * std::clamp(width / 2 - d + 0.5f, 0.0f, 1.0f));
        });
}

// t is clamped to [0,1], so beyond either end the distance is to the endpoint. A zero-length
// segment skips the projection and measures to its single point.
float SegmentDistance(float px, float py, float x0, float y0, float x1, float y1) {
  float dx = x1 - x0, dy = y1 - y0;
  float len2 = dx * dx + dy * dy;
  float t = len2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0f, 1.0f) : 0.0f;
  return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

// Nonzero winding test, with the last point joined back to the first. An upward edge with the
// point on its left adds 1, and a downward edge with the point on its right subtracts 1. The
// half-open test on y stops a shared vertex from counting twice.
bool PointInPolygon(const std::vector<Vec2>& pts, float x, float y) {
  int winding = 0;
  size_t n = pts.size();
  for (size_t i = 0; i < n; ++i) {
    const Vec2& a = pts[i];
    const Vec2& b = pts[(i + 1) % n];
    float cross = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
    if (a.y <= y) {
      if (b.y > y && cross > 0) ++winding;
    } else if (b.y <= y && cross < 0) {
      --winding;
    }
  }
  return winding != 0;
}

// Signed distance to the outline: negative inside, positive outside.
float PolygonDistance(const std::vector<Vec2>& pts, float x, float y) {
  float best = 1e30f;
  size_t n = pts.size();
  for (size_t i = 0; i < n; ++i) {
    const Vec2& a = pts[i];
    const Vec2& b = pts[(i + 1) % n];
    best = std::min(best, SegmentDistance(x, y, a.x, a.y, b.x, b.y));
  }
  return PointInPolygon(pts, x, y) ? -best : best;
}

// One pixel of padding before and two after, because Paint's end bound is exclusive and the edge
// ramp reaches half a pixel past the outline.
static void PolygonBox(const std::vector<Vec2>& pts, int& x0, int& y0, int& x1, int& y1) {
  float minx = 1e30f, miny = 1e30f, maxx = -1e30f, maxy = -1e30f;
  for (const Vec2& p : pts) {
    minx = std::min(minx, p.x);
    miny = std::min(miny, p.y);
    maxx = std::max(maxx, p.x);
    maxy = std::max(maxy, p.y);
  }
  x0 = static_cast<int>(std::floor(minx)) - 1;
  y0 = static_cast<int>(std::floor(miny)) - 1;
  x1 = static_cast<int>(std::ceil(maxx)) + 2;
  y1 = static_cast<int>(std::ceil(maxy)) + 2;
}

void Canvas::FillPolygon(const std::vector<Vec2>& pts, const Rgba& c) {
  FillPolygonShaded(pts, [&](float, float) { return c; });
}

// Fewer than three points draw nothing. shade is only called where coverage is positive, and its
// alpha is then multiplied by that coverage.
void Canvas::FillPolygonShaded(const std::vector<Vec2>& pts, const std::function<Rgba(float, float)>& shade) {
  if (pts.size() < 3) return;
  int x0, y0, x1, y1;
  PolygonBox(pts, x0, y0, x1, y1);
  Paint(x0, y0, x1, y1, [&](float x, float y) {
    float d = PolygonDistance(pts, x, y);
    float cov = std::clamp(0.5f - d, 0.0f, 1.0f);
    if (cov <= 0) return Rgba{};
    Rgba c = shade(x, y);
    c.a *= cov;
    return c;
  });
}

// Because SegmentDistance clamps to the endpoints, the stroke has round caps.
void Canvas::Line(float x0, float y0, float x1, float y1, float width, const Rgba& c) {
  float m = width / 2 + 2;
  Paint(static_cast<int>(std::min(x0, x1) - m), static_cast<int>(std::min(y0, y1) - m),
        static_cast<int>(std::max(x0, x1) + m), static_cast<int>(std::max(y0, y1) + m), [&](float x, float y) {
          float d = SegmentDistance(x, y, x0, y0, x1, y1);
          return WithAlpha(c, c.a * std::clamp(width / 2 - d + 0.5f, 0.0f, 1.0f));
        });
}

// Adds light with a Gaussian falloff exp(-d²/2σ²). At the box edge, d = 3σ gives k ≈ 0.011, and
// weights below 0.004 are skipped.
void Canvas::GlowLine(float x0, float y0, float x1, float y1, float sigma, const Rgba& c, float intensity) {
  float m = sigma * 3 + 1;
  int bx0 = std::max(0, static_cast<int>(std::min(x0, x1) - m));
  int by0 = std::max(0, static_cast<int>(std::min(y0, y1) - m));
  int bx1 = std::min(w_, static_cast<int>(std::max(x0, x1) + m) + 1);
  int by1 = std::min(h_, static_cast<int>(std::max(y0, y1) + m) + 1);
  float inv = 1.0f / (2 * sigma * sigma);
  for (int y = by0; y < by1; ++y)
    for (int x = bx0; x < bx1; ++x) {
      float d = SegmentDistance(x + 0.5f, y + 0.5f, x0, y0, x1, y1);
      float k = std::exp(-d * d * inv);
      if (k > 0.004f) AddLight(x, y, c, intensity * k);
    }
}

// Works through the zero-length-segment case of SegmentDistance.
void Canvas::GlowDot(float cx, float cy, float sigma, const Rgba& c, float intensity) {
  GlowLine(cx, cy, cx, cy, sigma, c, intensity);
}

// Shrinks the box by r, measures the distance to that inner box, then subtracts r; the result is
// negative inside. For the box 0..10 with r = 2, the point (5,5) gives -5 and (12,5) gives 2.
static float RoundBoxDistance(float x, float y, float x0, float y0, float x1, float y1, float r) {
  float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  float hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
  float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
  float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

void Canvas::RoundRect(float x0, float y0, float x1, float y1, float radius, const Rgba& c) {
  Paint(static_cast<int>(x0 - 1), static_cast<int>(y0 - 1), static_cast<int>(x1 + 2), static_cast<int>(y1 + 2),
        [&](float x, float y) {
          float d = RoundBoxDistance(x, y, x0, y0, x1, y1, radius);
          return WithAlpha(c, c.a * std::clamp(0.5f - d, 0.0f, 1.0f));
        });
}

// Taking the absolute distance centres the stroke on the outline, with half its width inside and
// half outside.
void Canvas::RoundRectFrame(float x0, float y0, float x1, float y1, float radius, float width, const Rgba& c) {
  Paint(static_cast<int>(x0 - width - 1), static_cast<int>(y0 - width - 1), static_cast<int>(x1 + width + 2),
        static_cast<int>(y1 + width + 2), [&](float x, float y) {
          float d = std::fabs(RoundBoxDistance(x, y, x0, y0, x1, y1, radius));
          return WithAlpha(c, c.a * std::clamp(width / 2 - d + 0.5f, 0.0f, 1.0f));
        });
}

// src is premultiplied, so its colour is added scaled by k rather than by alpha; k scales colour
// and alpha together. Pixels falling outside either canvas are skipped.
void Canvas::Draw(const Canvas& src, int dx, int dy, float k) {
  for (int y = 0; y < src.h(); ++y) {
    int ty = y + dy;
    if (ty < 0 || ty >= h_) continue;
    for (int x = 0; x < src.w(); ++x) {
      int tx = x + dx;
      if (tx < 0 || tx >= w_) continue;
      const float* s = src.At(x, y);
      float a = s[3] * k;
      if (a <= 0) continue;
      float* d = At(tx, ty);
      for (int c = 0; c < 3; ++c) d[c] = s[c] * k + d[c] * (1 - a);
      d[3] = a + d[3] * (1 - a);
    }
  }
}

// Maps each destination pixel back into the source: it rotates by -angle, divides by scale, then
// shifts to the source centre. Half the scaled diagonal plus 2 bounds the image at any angle.
void Canvas::DrawTransformed(const Canvas& src, float cx, float cy, float angle, float scale, float k) {
  float ca = std::cos(angle), sa = std::sin(angle);
  float half = 0.5f * std::hypot(static_cast<float>(src.w()), static_cast<float>(src.h())) * scale + 2;
  int x0 = std::max(0, static_cast<int>(cx - half)), x1 = std::min(w_, static_cast<int>(cx + half) + 1);
  int y0 = std::max(0, static_cast<int>(cy - half)), y1 = std::min(h_, static_cast<int>(cy + half) + 1);
  float inv = 1.0f / scale;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      float px = x + 0.5f - cx, py = y + 0.5f - cy;
      float sx = (px * ca + py * sa) * inv + src.w() / 2.0f;
      float sy = (-px * sa + py * ca) * inv + src.h() / 2.0f;
      // Samples more than a pixel outside the source are skipped; Sample itself fades the border.
      if (sx < -1 || sy < -1 || sx > src.w() + 1 || sy > src.h() + 1) continue;
      Rgba s = src.Sample(sx, sy);
      float a = s.a * k;
      if (a <= 0) continue;
      float* d = At(x, y);
      d[0] = s.r * k + d[0] * (1 - a);
      d[1] = s.g * k + d[1] * (1 - a);
      d[2] = s.b * k + d[2] * (1 - a);
      d[3] = a + d[3] * (1 - a);
    }
}

// A separable running-sum blur over 2r+1 taps, horizontal pass first and then vertical. Pixels
// outside the canvas count as zero. Each line's results go into line before being written back, so
// the running sum only reads unblurred values.
void Canvas::BoxBlur(int radius) {
  if (radius <= 0) return;
  std::vector<float> line(std::max(w_, h_) * 4);
  float norm = 1.0f / (2 * radius + 1);
  for (int y = 0; y < h_; ++y) {
    for (int c = 0; c < 4; ++c) {
      float acc = 0;
      for (int i = -radius; i <= radius; ++i)
        if (i >= 0 && i < w_) acc += At(i, y)[c];
      for (int x = 0; x < w_; ++x) {
        // The window for x is [x-r, x+r]; after writing, adding x+r+1 and removing x-r moves it to
        // x+1.
        line[x * 4 + c] = acc * norm;
        int add = x + radius + 1, sub = x - radius;
        if (add < w_) acc += At(add, y)[c];
        if (sub >= 0) acc -= At(sub, y)[c];
      }
    }
    for (int x = 0; x < w_; ++x)
      for (int c = 0; c < 4; ++c) At(x, y)[c] = line[x * 4 + c];
  }
  for (int x = 0; x < w_; ++x) {
    for (int c = 0; c < 4; ++c) {
      float acc = 0;
      for (int i = -radius; i <= radius; ++i)
        if (i >= 0 && i < h_) acc += At(x, i)[c];
      for (int y = 0; y < h_; ++y) {
        line[y * 4 + c] = acc * norm;
        int add = y + radius + 1, sub = y - radius;
        if (add < h_) acc += At(x, add)[c];
        if (sub >= 0) acc -= At(x, sub)[c];
      }
    }
    for (int y = 0; y < h_; ++y)
      for (int c = 0; c < 4; ++c) At(x, y)[c] = line[y * 4 + c];
  }
}

// Three box passes approximate a Gaussian. For example, radius 6 gives r = int(6/1.7 + 0.5) = 4; r
// is never below 1.
void Canvas::Blur(float radius) {
  int r = std::max(1, static_cast<int>(radius / 1.7f + 0.5f));
  for (int i = 0; i < 3; ++i) BoxBlur(r);
}

// Parts of the requested area outside this canvas stay transparent in the output.
Canvas Canvas::Crop(int x, int y, int w, int h) const {
  Canvas out(w, h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int sx = x + i, sy = y + j;
      if (sx < 0 || sy < 0 || sx >= w_ || sy >= h_) continue;
      const float* s = At(sx, sy);
      float* d = out.At(i, j);
      for (int c = 0; c < 4; ++c) d[c] = s[c];
    }
  return out;
}

// Rounds to nearest and clamps to 0..255, so 0.5 becomes 128.
static inline uint8_t ToByte(float v) {
  return static_cast<uint8_t>(std::clamp(static_cast<int>(v * 255.0f + 0.5f), 0, 255));
}

namespace {

// Raw bytes of image data a part holds at most: a big picture's data is
// deflated in parts, each starting afresh (a full flush), and a `qxSG` chunk
// before the image data lists where each part starts, so that a loader can
// inflate the parts at once on several processors. Other decoders skip the
// chunk (ancillary, private, not to be copied into an edited file) and read
// one ordinary stream.
constexpr size_t kPartBytes = 1u << 20;

// Big-endian, as PNG requires.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The CRC covers the type and data but not the length.
void PutChunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
  PutU32(file, static_cast<uint32_t>(data.size()));
  const size_t at = file.size();
  file.insert(file.end(), type, type + 4);
  file.insert(file.end(), data.begin(), data.end());
  PutU32(file, static_cast<uint32_t>(crc32(0, file.data() + at, static_cast<uInt>(data.size() + 4))));
}

// The filter of the least sum of byte magnitudes among none, left and (where
// the row may look above) up: only filters a loader undoes many bytes at a
// time (Paeth and average chain every byte on its left neighbour).
void FilterRow(const uint8_t* row, const uint8_t* above, size_t n, int bpp, bool mayLookUp, uint8_t* out) {
  // Counts each byte as a signed magnitude, so 255 costs 1.
  auto cost = [&](int filter) {
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
      uint8_t left = i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0;
      uint8_t v = filter == 0 ? row[i] : static_cast<uint8_t>(row[i] - (filter == 1 ? left : above[i]));
      sum += v < 128 ? v : 256 - v;
    }
    return sum;
  };
  int best = 0;
  uint64_t bestCost = cost(0);
  // Up is tried only when the caller allows it and a row above exists.
  for (int filter = 1; filter <= (mayLookUp && above ? 2 : 1); ++filter) {
    uint64_t c = cost(filter);
    if (c < bestCost) {
      best = filter;
      bestCost = c;
    }
  }
  // The row starts with its filter-type byte: 0 none, 1 sub, 2 up.
  out[0] = static_cast<uint8_t>(best);
  for (size_t i = 0; i < n; ++i) {
    uint8_t left = i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0;
    out[1 + i] = best == 0 ? row[i] : static_cast<uint8_t>(row[i] - (best == 1 ? left : above[i]));
  }
}

}  // namespace

bool Canvas::WritePng(const std::string& path, bool opaque) const {
  const int channels = opaque ? 3 : 4;
  const size_t rowBytes = static_cast<size_t>(w_) * channels;
  std::vector<uint8_t> pixels(rowBytes * h_);
  for (int y = 0; y < h_; ++y) {
    for (int x = 0; x < w_; ++x) {
      const float* p = At(x, y);
      uint8_t* o = &pixels[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * channels];
      if (opaque) {
        // Premultiplied colour is the picture over black.
        o[0] = ToByte(p[0]);
        o[1] = ToByte(p[1]);
        o[2] = ToByte(p[2]);
      } else {
        float a = p[3];
        uint8_t ab = ToByte(a);
        // A pixel whose alpha rounds to zero is written as all zeros, which avoids noisy colour in
        // invisible pixels.
        if (ab == 0) {
          o[0] = o[1] = o[2] = o[3] = 0;
        } else {
          o[0] = ToByte(p[0] / a);
          o[1] = ToByte(p[1] / a);
          o[2] = ToByte(p[2] / a);
          o[3] = ab;
        }
      }
    }
  }
  // The number of filtered rows (rowBytes+1 each) that fit in one part, at least 1. For width 1024
  // RGBA: 1048576 / 4097 = 255 rows.
  const int partRows = static_cast<int>(std::max<size_t>(1, kPartBytes / (rowBytes + 1)));

  // Big, mostly empty strips: a light level keeps the build fast at little
  // cost in size (the archive packs them again anyway).
  z_stream z{};
  // Level 2 with a 15-bit window, which produces the zlib wrapper PNG expects.
  if (deflateInit2(&z, 2, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  std::vector<uint8_t> stream, filtered(rowBytes + 1), out(64u << 10);
  std::vector<uint32_t> partStarts;  // (stream offset, first row) of every part after the first
  bool ok = true;
  for (int y = 0; y < h_ && ok; ++y) {
    // A part's offset is recorded before its first row goes in, which is right after the previous
    // full flush, so it lands on a byte boundary of the stream.
    const bool partStart = y > 0 && y % partRows == 0;
    if (partStart) {
      partStarts.push_back(static_cast<uint32_t>(stream.size()));
      partStarts.push_back(static_cast<uint32_t>(y));
    }
    // A part's first row does not look above either, so that its rows can be
    // unfiltered apart from the rows before.
    const uint8_t* row = &pixels[static_cast<size_t>(y) * rowBytes];
    FilterRow(row, y > 0 ? row - rowBytes : nullptr, rowBytes, channels, y % partRows != 0, filtered.data());
    const bool last = y + 1 == h_;
    const bool partEnd = !last && (y + 1) % partRows == 0;
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    // The last row finishes the stream. A full flush at each part's end resets the history, so the
    // next part decodes without earlier bytes.
    const int flush = last ? Z_FINISH : partEnd ? Z_FULL_FLUSH : Z_NO_FLUSH;
    for (;;) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int r = deflate(&z, flush);
      if (r == Z_STREAM_ERROR) {
        ok = false;
        break;
      }
      stream.insert(stream.end(), out.data(), out.data() + (out.size() - z.avail_out));
      // A non-final row is done once its input is used up and deflate left spare output room. The
      // final row loops until the stream end.
      if (last ? r == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
    }
  }
  deflateEnd(&z);
  if (!ok) return false;

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, data;
  PutU32(data, static_cast<uint32_t>(w_));
  PutU32(data, static_cast<uint32_t>(h_));
  // Bit depth 8, colour type 2 (RGB) or 6 (RGBA), and default compression, filter and interlace.
  data.insert(data.end(), {8, static_cast<uint8_t>(opaque ? 2 : 6), 0, 0, 0});
  PutChunk(file, "IHDR", data);
  // Written only when there is more than one part. The count includes the first part, which is not
  // listed; for example, parts starting at rows 255 and 510 give a count of 3.
  if (!partStarts.empty()) {
    data.clear();
    PutU32(data, static_cast<uint32_t>(partStarts.size() / 2 + 1));
    for (uint32_t v : partStarts) PutU32(data, v);
    PutChunk(file, "qxSG", data);
  }
  // The image data in one chunk, so that it is inflated where it lies.
  PutChunk(file, "IDAT", stream);
  PutChunk(file, "IEND", {});
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Succeeds only if every byte was written and the close also succeeds.
  const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace resgen
