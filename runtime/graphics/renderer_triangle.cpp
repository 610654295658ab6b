// Affine triangles, and the mirrored rotated drawing built from two of them.
// The set-up is shared with the device back end, which covers and maps the
// same pixels.
#include <math.h>

#include "runtime/graphics/draw_state.h"
#include "runtime/graphics/renderer.h"
#include "runtime/graphics/renderer_internal.h"

namespace qx {
namespace {

// Rounds the quotient toward negative infinity, where C++ division truncates toward zero: -7 / 2
// gives -3 with remainder -1, the signs differ, so the result is -4. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Bounds each coordinate below 2^20, so its 1/256 form stays below 2^28 and the products of edge
// differences stay well inside 64 bits.
bool Representable(float v) { return isfinite(v) && fabsf(v) < 1048576.0f; }

// Adapts TriangleRowSpan to the MapSetup::spanLimit signature; data must point to a TriangleCover
// that lives as long as the drawing.
void LimitRow(const void* data, int y, int left, int64_t* lo, int64_t* hi) {
  TriangleRowSpan(*static_cast<const TriangleCover*>(data), y, left, lo, hi);
}

// mirror: every sampled column c becomes width - 1 - c.
void DrawTriangle(MEMIMG* dest, const MEMIMG* src, const TriangleVertex vertex[3], bool trans, const MEMIMG* mask,
                  bool mirror, const SourceWindow* window) {
  DrawPlan plan;
  if (!vertex || !PrepareDraw(dest, src, trans, mask, true, &plan)) return;
  const DrawState& st = GetDrawState();
  // The draw state's clip rectangle, narrowed to the destination picture.
  Rect area{st.drawLeft, st.drawTop, st.drawRight, st.drawBottom};
  ClipRect(&area, Rect{0, 0, dest->width, dest->height});
  TriangleCover tri;
  // A mirror width of 0 turns mirroring off; otherwise it is the window's width when there is a
  // window, else the whole source's.
  if (!SetUpTriangle(vertex, area, mirror ? (window ? window->width : src->width) : 0, &tri)) return;
  MapSetup map = tri.map;
  if (window) {
    // Shifts the source positions by the window's origin, in 18 fraction bits.
    map.sx0 -= static_cast<int64_t>(window->x) << 18;
    map.sy0 -= static_cast<int64_t>(window->y) << 18;
  }
  // Each row is narrowed to the triangle; tri outlives the call below.
  map.spanLimit = &LimitRow;
  map.spanData = &tri;
  DrawMappedSpans(dest, src, mask, plan, tri.box, map);
}

}  // namespace

// Each edge function grows by k per column, so the columns where e0 + i k >= bias form a
// half-line; the span is intersected with that half-line for all three edges.
void TriangleRowSpan(const TriangleCover& t, int y, int left, int64_t* lo, int64_t* hi) {
  for (int e = 0; e < 3; ++e) {
    // E(X) = (bx - ax) * (Y - ay) - (by - ay) * (X - ax), X = left + i.
    int64_t py = static_cast<int64_t>(y) * 256 - t.ay[e];
    int64_t k = -(t.by[e] - t.ay[e]) * 256;
    int64_t e0 = (t.bx[e] - t.ax[e]) * py - (t.by[e] - t.ay[e]) * (static_cast<int64_t>(left) * 256 - t.ax[e]);
    // e0 + i * k >= bias
    if (k == 0) {
      if (e0 < t.bias[e]) *hi = *lo;
      continue;
    }
    if (k > 0) {
      // Smallest i reaching the bias: e0 = -300, bias 0, k = 256 gives ceil(300 / 256) = 2, since
      // -300 + 512 >= 0 but -300 + 256 < 0.
      int64_t a = -FloorDiv(-(t.bias[e] - e0), k);  // ceil
      if (a > *lo) *lo = a;
    } else {
      // Largest i reaching the bias: e0 = 500, bias 1, k = -256 gives floor(499 / 256) = 1, so hi
      // becomes at most 2.
      int64_t b = FloorDiv(e0 - t.bias[e], -k);
      if (b + 1 < *hi) *hi = b + 1;
    }
    if (*hi < *lo) *hi = *lo;
  }
}

bool SetUpTriangle(const TriangleVertex vertex[3], const Rect& area, int mirrorWidth, TriangleCover* out) {
  for (int i = 0; i < 3; ++i)
    if (!Representable(vertex[i].x) || !Representable(vertex[i].y) || !Representable(vertex[i].u) ||
        !Representable(vertex[i].v))
      return false;
  int64_t px[3], py[3];
  for (int i = 0; i < 3; ++i) {
    px[i] = static_cast<int64_t>(floor(static_cast<double>(vertex[i].x) * 256.0));
    py[i] = static_cast<int64_t>(floor(static_cast<double>(vertex[i].y) * 256.0));
  }
  int order[3] = {0, 1, 2};
  // Twice the signed area: 0 covers nothing; a negative value swaps two corners so that inside
  // always means every edge function is non-negative.
  int64_t area2 = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]);
  if (area2 == 0) return false;
  if (area2 < 0) {
    order[1] = 2;
    order[2] = 1;
  }
  TriangleCover& t = *out;
  for (int i = 0; i < 3; ++i) {
    int a = order[i], b = order[(i + 1) % 3];
    t.ax[i] = px[a];
    t.ay[i] = py[a];
    t.bx[i] = px[b];
    t.by[i] = py[b];
    int64_t dx = t.bx[i] - t.ax[i], dy = t.by[i] - t.ay[i];
    // With that winding, edges going up or going right along a row are top-left and include the
    // pixels exactly on them.
    bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    t.bias[i] = topLeft ? 0 : 1;
  }
  int64_t minX = px[0], maxX = px[0], minY = py[0], maxY = py[0];
  for (int i = 1; i < 3; ++i) {
    minX = px[i] < minX ? px[i] : minX;
    maxX = px[i] > maxX ? px[i] : maxX;
    minY = py[i] < minY ? py[i] : minY;
    maxY = py[i] > maxY ? py[i] : maxY;
  }
  // >> 8 floors negative values too; + 1 makes right and bottom exclusive.
  Rect box{static_cast<int>(minX >> 8), static_cast<int>(minY >> 8), static_cast<int>((maxX >> 8) + 1),
           static_cast<int>((maxY >> 8) + 1)};
  ClipRect(&box, area);
  if (box.left == box.right || box.top == box.bottom) return false;

  // u = a X + b Y + e (and v likewise), solved from the three corners.
  double x0 = vertex[0].x, y0 = vertex[0].y;
  // The mapping is solved from the unrounded float corners relative to vertex 0; det can still be
  // 0 here.
  double x1 = vertex[1].x - x0, y1 = vertex[1].y - y0, x2 = vertex[2].x - x0, y2 = vertex[2].y - y0;
  double det = x1 * y2 - x2 * y1;
  if (det == 0.0) return false;
  double u1 = vertex[1].u - vertex[0].u, u2 = vertex[2].u - vertex[0].u;
  double v1 = vertex[1].v - vertex[0].v, v2 = vertex[2].v - vertex[0].v;
  double ua = (u1 * y2 - u2 * y1) / det, ub = (u2 * x1 - u1 * x2) / det;
  double va = (v1 * y2 - v2 * y1) / det, vb = (v2 * x1 - v1 * x2) / det;
  double ue = vertex[0].u - ua * x0 - ub * y0;
  double ve = vertex[0].v - va * x0 - vb * y0;
  MapSetup& map = t.map;
  map = MapSetup{};
  // Steps in 18 fraction bits (2^18 = 262144): ua = 0.5 gives dx = 131072.
  map.dx = static_cast<int64_t>(ua * 262144.0);
  map.dy = static_cast<int64_t>(va * 262144.0);
  map.rowDx = static_cast<int64_t>(ub * 262144.0);
  map.rowDy = static_cast<int64_t>(vb * 262144.0);
  map.sx0 = static_cast<int64_t>(floor((ua * box.left + ub * box.top + ue) * 262144.0));
  map.sy0 = static_cast<int64_t>(floor((va * box.left + vb * box.top + ve) * 262144.0));
  if (mirrorWidth > 0) {
    // A position s = c * 2^18 + f becomes (W - 1 - c) * 2^18 + (2^18 - 1 - f), whose column is W -
    // 1 - c; the steps change sign with it.
    map.sx0 = (static_cast<int64_t>(mirrorWidth) << 18) - 1 - map.sx0;
    map.dx = -map.dx;
    map.rowDx = -map.rowDx;
  }
  t.box = box;
  return true;
}

// The scaled w x h rectangle turned by angle about (x, y), split along its top-left to
// bottom-right diagonal; the top-left rule gives each diagonal pixel to one triangle only.
void TurnedTriangles(int x, int y, float angle, float scale, float w, float h, TriangleVertex first[3],
                     TriangleVertex second[3]) {
  float cs = cosf(angle), sn = sinf(angle);
  float hw = scale * w * 0.5f;
  float hh = scale * h * 0.5f;
  // Corners top-left, top-right, bottom-right, bottom-left; the mirroring is
  // applied to the sampled columns so that each column keeps its width.
  float dxs[4] = {-hw, hw, hw, -hw}, dys[4] = {-hh, -hh, hh, hh};
  float us[4] = {0, w, w, 0}, vs[4] = {0, 0, h, h};
  TriangleVertex c[4];
  for (int i = 0; i < 4; ++i) {
    c[i].x = static_cast<float>(x) + dxs[i] * cs - dys[i] * sn;
    c[i].y = static_cast<float>(y) + dxs[i] * sn + dys[i] * cs;
    c[i].u = us[i];
    c[i].v = vs[i];
  }
  // The first half is top-left, top-right, bottom-right; the second is top-left, bottom-right,
  // bottom-left.
  first[0] = c[0];
  first[1] = c[1];
  first[2] = c[2];
  second[0] = c[0];
  second[1] = c[2];
  second[2] = c[3];
}

void DrawImageTriangle(MEMIMG* dest, const MEMIMG* src, const TriangleVertex vertex[3], bool trans,
                       const MEMIMG* mask) {
  DrawTriangle(dest, src, vertex, trans, mask, false, nullptr);
}

void DrawRotatedTurned(MEMIMG* dest, const MEMIMG* src, int x, int y, float angle, float scale, bool trans,
                       const MEMIMG* mask, const SourceWindow* window) {
  // Non-finite values are refused before the sine and cosine; SetUpTriangle refuses corners out of
  // range.
  if (!isfinite(angle) || !isfinite(scale)) return;
  TriangleVertex t1[3], t2[3];
  TurnedTriangles(x, y, angle, scale, static_cast<float>(window ? window->width : src->width),
                  static_cast<float>(window ? window->height : src->height), t1, t2);
  DrawTriangle(dest, src, t1, trans, mask, true, window);
  DrawTriangle(dest, src, t2, trans, mask, true, window);
}

}  // namespace qx
