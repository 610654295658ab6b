// Sprite sheets hold cells that are mostly empty (alpha 0, nothing else): each cell
// keeps only the rectangle around its other pixels, and the rectangles of
// one picture share one store, packed on shelves.
#include <string.h>

#include <algorithm>

#include "runtime/core/alloc.h"
#include "runtime/graphics/graph.h"
#include "runtime/graphics/hw.h"
#include "runtime/platform/process_memory.h"

namespace qx {
namespace {

bool g_cropping = true;

struct Cell {
  int x, y;  // in the picture
  Rect box;  // within the cell
  int packX, packY;
  int64_t block;  // byte offset of a block of its own in the buffer, once planned
};

// Blocks of their own give back a cell's rows below its box in the row of
// cells; not worth the stores for less than this.
constexpr int64_t kBlockSavingBytes = 64 << 10;

int64_t BlockPitch(const Cell& c) { return ((c.box.right - c.box.left) * int64_t{4} + 15) & ~int64_t{15}; }

// After the cells went side by side in one row at the start of the buffer,
// each may move into a block of exactly its box, with its own pitch, the
// blocks one after the other up to the end of the buffer. Read from the row's
// bottom up, right to left, a cell's row lands at or after where it is read
// as long as its block starts at or after `lowest` below; then nothing is
// overwritten before it is read. The blocks go from the end down, the cell
// needing the highest start first. Fills each cell's block; false (nothing
// planned) when some cell does not fit or too little would be given back.
bool PlanBlocks(Cell* cells, int count, int64_t rowPitch, int64_t rowHeight, int64_t bufferBytes) {
  int* order = static_cast<int*>(MemAlloc(sizeof(int) * count));
  if (!order) return false;
  auto lowest = [&](const Cell& c) {
    return (c.box.bottom - c.box.top - 1) * (rowPitch - BlockPitch(c)) + c.packX * int64_t{4};
  };
  for (int i = 0; i < count; ++i) order[i] = i;
  std::sort(order, order + count, [&](int a, int b) { return lowest(cells[a]) > lowest(cells[b]); });
  int64_t end = bufferBytes & ~int64_t{15};
  bool fits = true;
  for (int k = 0; k < count && fits; ++k) {
    Cell& c = cells[order[k]];
    const int64_t start = end - BlockPitch(c) * (c.box.bottom - c.box.top);
    fits = start >= lowest(c);
    c.block = start;
    end = start;
  }
  MemFree(order);
  const int64_t kept = (bufferBytes & ~int64_t{15}) - end;
  return fits && rowPitch * rowHeight - kept >= kBlockSavingBytes;
}

// A graph over a block of the buffer, as the store a cell moves to; -1 when
// the store would not show the block as planned.
GraphHandle BlockGraph(uint8_t* pixels, const Cell& c, bool texture, const MEMIMG& like) {
  OfferStorePixels(pixels);
  GraphHandle g = CreateGraph(c.box.right - c.box.left, c.box.bottom - c.box.top, texture, true, false);
  OfferStorePixels(nullptr);
  const SurfaceData* s = g != -1 ? GraphStore(g) : nullptr;
  if (s && s->image.validMarker == kMemImgValid && s->image.borrowedFlag && s->image.pixels == pixels &&
      s->image.pixelType == like.pixelType && s->image.alphaFlag && !s->image.paletteFlag &&
      s->image.pitch == BlockPitch(c))
    return g;
  if (g != -1) ReleaseGraph(g, 0);
  return -1;
}

bool RowIsEmpty(const uint8_t* p, int w, uint32_t empty) {
  uint32_t any = 0;
  for (int i = 0; i < w; ++i) {
    uint32_t v;
    memcpy(&v, p + i * 4, 4);
    any |= v ^ empty;
  }
  return any == 0;
}

bool PixelIsEmpty(const uint8_t* p, uint32_t empty) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v == empty;
}

// The smallest rectangle holding every pixel that is not empty; 1 x 1 at the
// corner (an empty pixel) when there is none. Rows between the first and the
// last that hold something are read only outside the columns found so far.
Rect ContentBox(const MEMIMG& img, uint32_t empty, int x0, int y0, int w, int h) {
  auto row = [&](int y) {
    return img.pixels + static_cast<ptrdiff_t>(y0 + y) * img.pitch + static_cast<ptrdiff_t>(x0) * 4;
  };
  Rect box{w, 0, 0, 0};
  while (box.top < h && RowIsEmpty(row(box.top), w, empty)) ++box.top;
  if (box.top == h) return Rect{0, 0, 1, 1};
  box.bottom = h;
  while (RowIsEmpty(row(box.bottom - 1), w, empty)) --box.bottom;
  for (int y = box.top; y < box.bottom; ++y) {
    const uint8_t* r = row(y);
    for (int x = 0; x < box.left; ++x)
      if (!PixelIsEmpty(r + x * 4, empty)) {
        box.left = x;
        break;
      }
    for (int x = w - 1; x >= box.right; --x)
      if (!PixelIsEmpty(r + x * 4, empty)) {
        box.right = x + 1;
        break;
      }
  }
  return box;
}

// Cells side by side in one row, each at the top, packed within the picture's
// own buffer: no second buffer for the cells, so a divided picture never
// needs its pixels and its cells' in memory at once. Going down the picture,
// each cell's row lands at or before where its source row starts (the row of
// cells is no wider than the picture, and a cell never lands right of where it
// lies in the picture), so nothing is overwritten before it is read. Only for
// a picture whose buffer nothing else uses, released right after.
bool CropInPlace(GraphHandle parent, Cell* cells, int count, int cellWidth, int cellHeight, GraphHandle* handles) {
  GraphRecord* p = GetGraphRecord(parent);
  SurfaceData* data = GraphStore(parent);
  const SurfaceTile* whole = p ? GetSurfaceTile(p->tiles[0]) : nullptr;
  if (!data || !whole || data->refCount != 1 || data->image.borrowedFlag || whole->storeX != 0 ||
      whole->storeY != 0)
    return false;
  for (int i = 0; i < count; ++i)
    if (cells[i].y != 0) return false;
  int* byX = static_cast<int*>(MemAlloc(sizeof(int) * count));
  if (!byX) return false;
  for (int i = 0; i < count; ++i) byX[i] = i;
  std::sort(byX, byX + count, [&](int a, int b) { return cells[a].x < cells[b].x; });
  int64_t packWidth = 0, packHeight = 0;
  for (int k = 0; k < count; ++k) {
    Cell& c = cells[byX[k]];
    // The argument above needs cells that do not overlap in the picture.
    if (k > 0 && c.x < cells[byX[k - 1]].x + cellWidth) {
      MemFree(byX);
      return false;
    }
    c.packX = static_cast<int>(packWidth);
    c.packY = 0;
    packWidth += c.box.right - c.box.left;
    if (c.box.bottom - c.box.top > packHeight) packHeight = c.box.bottom - c.box.top;
  }
  const int64_t cellPixels = static_cast<int64_t>(count) * cellWidth * cellHeight;
  MEMIMG& img = data->image;
  const int64_t packPitch = (packWidth * 4 + 15) & ~int64_t{15};
  GraphHandle packed = -1;
  if (packWidth <= 0xFFFF && packWidth * packHeight * 4 <= cellPixels * 3 && packPitch <= img.pitch) {
    OfferStorePixels(img.pixels);
    packed = CreateGraph(static_cast<int>(packWidth), static_cast<int>(packHeight), p->spec.UseTexture, true, false);
    OfferStorePixels(nullptr);
  }
  SurfaceData* store = packed != -1 ? GraphStore(packed) : nullptr;
  bool done = store && store->image.validMarker == kMemImgValid && store->image.borrowedFlag &&
              store->image.pixelType == GraphStore(parent)->image.pixelType && store->image.alphaFlag &&
              !store->image.paletteFlag && store->image.pitch == packPitch;
  for (int i = 0; i < count && done; ++i) {
    const GraphRecord* pr = GetGraphRecord(parent);
    handles[i] = CreateCroppedGraph(parent, pr->sourceX + cells[i].x, pr->sourceY + cells[i].y, cellWidth, cellHeight,
                                    packed, cells[i].packX, cells[i].packY, cells[i].box);
    if (handles[i] == -1) {
      for (int j = 0; j < i; ++j) {
        ReleaseGraph(handles[j], 0);
        handles[j] = -1;
      }
      done = false;
    }
  }
  // The blocks' stores are made before any pixel moves; without all of them
  // the cells stay in the row.
  GraphHandle* blocks = nullptr;
  if (done && PlanBlocks(cells, count, packPitch, packHeight, static_cast<int64_t>(img.pitch) * img.height) &&
      (blocks = static_cast<GraphHandle*>(MemAlloc(sizeof(GraphHandle) * count))) != nullptr) {
    for (int i = 0; i < count; ++i) blocks[i] = -1;
    for (int i = 0; i < count && blocks; ++i) {
      blocks[i] = BlockGraph(img.pixels + cells[i].block, cells[i], p->spec.UseTexture != 0, img);
      if (blocks[i] != -1) continue;
      for (int j = 0; j < i; ++j) ReleaseGraph(blocks[j], 0);
      MemFree(blocks);
      blocks = nullptr;
    }
  }
  if (done) {
    data = GraphStore(parent);
    store = GraphStore(packed);
    MEMIMG& from = data->image;
    MEMIMG& out = store->image;
    uint8_t* const buffer = from.pixels;
    const ptrdiff_t pitch = from.pitch;
    int bottom = 0;
    for (int i = 0; i < count; ++i)
      if (cells[i].box.bottom > bottom) bottom = cells[i].box.bottom;
    for (int y = 0; y < bottom; ++y)
      for (int k = 0; k < count; ++k) {
        const Cell& c = cells[byX[k]];
        if (y < c.box.top || y >= c.box.bottom) continue;
        memmove(buffer + (y - c.box.top) * static_cast<ptrdiff_t>(packPitch) + static_cast<ptrdiff_t>(c.packX) * 4,
                buffer + y * pitch + static_cast<ptrdiff_t>(c.x + c.box.left) * 4,
                static_cast<size_t>(c.box.right - c.box.left) * 4);
      }
    // The buffer is the cells' store's now; the picture no longer frees it.
    from.borrowedFlag = 1;
    out.borrowedFlag = 0;
    store->transparentColor = data->transparentColor;
    out.colorKey = from.colorKey;
    if (blocks) {
      for (int64_t y = packHeight - 1; y >= 0; --y)
        for (int k = count - 1; k >= 0; --k) {
          const Cell& c = cells[byX[k]];
          if (y >= c.box.bottom - c.box.top) continue;
          memmove(buffer + c.block + y * BlockPitch(c), buffer + y * packPitch + static_cast<ptrdiff_t>(c.packX) * 4,
                  static_cast<size_t>(c.box.right - c.box.left) * 4);
        }
      // Each cell's tile goes over its block's store, which holds the row's
      // store (the buffer's owner) in place of the tile.
      const int owner = GetSurfaceTile(GetGraphRecord(packed)->tiles[0])->store;
      int64_t first = static_cast<int64_t>(pitch) * from.height;
      for (int i = 0; i < count; ++i) {
        SurfaceTile* t = GetSurfaceTile(GetGraphRecord(handles[i])->tiles[0]);
        const int own = GetSurfaceTile(GetGraphRecord(blocks[i])->tiles[0])->store;
        SurfaceData* s = GetSurfaceData(own);
        s->refCount++;
        s->pixelOwner = owner;
        s->transparentColor = store->transparentColor;
        s->image.colorKey = out.colorKey;
        t->store = own;
        t->storeX = t->storeY = 0;
        ReleaseGraph(blocks[i], 0);
        if (cells[i].block < first) first = cells[i].block;
      }
      // Nothing draws from the row's store any more.
      HwReleaseStore(store);
      store->spec.UseTexture = 0;
      DiscardPages(buffer, static_cast<size_t>(first));
    } else {
      const uint32_t empty = EmptyPixel(out);
      for (int i = 0; i < count; ++i) {
        const Cell& c = cells[i];
        for (int y = c.box.bottom - c.box.top; y < packHeight; ++y) {
          uint8_t* at = out.pixels + y * static_cast<ptrdiff_t>(packPitch) + static_cast<ptrdiff_t>(c.packX) * 4;
          for (int x = 0; x < c.box.right - c.box.left; ++x) memcpy(at + x * 4, &empty, 4);
        }
      }
      const size_t used = static_cast<size_t>(packPitch * packHeight);
      DiscardPages(buffer + used, static_cast<size_t>(pitch) * from.height - used);
    }
  } else if (blocks) {
    for (int i = 0; i < count; ++i) ReleaseGraph(blocks[i], 0);
  }
  MemFree(blocks);
  if (packed != -1) ReleaseGraph(packed, 0);
  MemFree(byX);
  return done;
}

}  // namespace

void SetCellCropping(bool on) { g_cropping = on; }

uint32_t EmptyPixel(const MEMIMG& img) { return img.format ? img.format->UnusedMask : 0; }

void FillEmpty(MEMIMG* img) {
  const uint32_t empty = EmptyPixel(*img);
  for (int y = 0; y < img->height; ++y) {
    uint8_t* row = img->pixels + static_cast<ptrdiff_t>(y) * img->pitch;
    if (empty == 0) {
      memset(row, 0, static_cast<size_t>(img->width) * 4);
    } else {
      for (int x = 0; x < img->width; ++x) memcpy(row + x * 4, &empty, 4);
    }
  }
}

bool CreateCroppedCells(GraphHandle parent, int count, int across, int down, int cellWidth, int cellHeight,
                        bool reverse, GraphHandle* handles, bool inPlace) {
  GraphRecord* p = GetGraphRecord(parent);
  SurfaceData* data = GraphStore(parent);
  if (!g_cropping || !p || count <= 0 || p->tileCount != 1 || GraphCropped(p) || !data ||
      data->image.validMarker != kMemImgValid)
    return false;
  const MEMIMG& img = data->image;
  if (!img.alphaFlag || img.paletteFlag || img.pixelType == kPixelMask8 || p->spec.BlendMask) return false;
  if (cellWidth <= 0 || cellHeight <= 0 || cellWidth > 0x7FFF || count > across * down) return false;
  const int bpp = MemImageBytesPerPixel(img.pixelType, img.alphaFlag, img.paletteFlag);
  if (bpp != 4) return false;
  const uint32_t empty = EmptyPixel(img);
  const SurfaceTile* whole = GetSurfaceTile(p->tiles[0]);
  if (!whole) return false;

  Cell* cells = static_cast<Cell*>(MemAlloc(sizeof(Cell) * count));
  int* order = static_cast<int*>(MemAlloc(sizeof(int) * count));
  if (!cells || !order) {
    MemFree(cells);
    MemFree(order);
    return false;
  }
  bool fits = true;
  for (int i = 0; i < count && fits; ++i) {
    int column = i % across, row = i / across;
    Cell& c = cells[i];
    c.x = reverse ? cellWidth * (across - 1 - column) : cellWidth * column;
    c.y = row * cellHeight;
    // A cell reaching past the picture is cut by the plain division; left to it.
    fits = c.x + cellWidth <= p->width && c.y + cellHeight <= p->height;
    if (fits) c.box = ContentBox(img, empty, whole->storeX + c.x, whole->storeY + c.y, cellWidth, cellHeight);
    order[i] = i;
  }
  if (fits && inPlace && CropInPlace(parent, cells, count, cellWidth, cellHeight, handles)) {
    MemFree(cells);
    MemFree(order);
    return true;
  }
  // Shelves two cells wide, tallest rectangles first.
  const int packWidth = 2 * cellWidth;
  int64_t packHeight = 0;
  if (fits) {
    std::stable_sort(order, order + count, [&](int a, int b) {
      return cells[a].box.bottom - cells[a].box.top > cells[b].box.bottom - cells[b].box.top;
    });
    constexpr int kShelves = 64;
    int shelfY[kShelves], shelfUsed[kShelves], shelves = 0;
    for (int k = 0; k < count && fits; ++k) {
      Cell& c = cells[order[k]];
      int w = c.box.right - c.box.left, h = c.box.bottom - c.box.top;
      int s = 0;
      while (s < shelves && shelfUsed[s] + w > packWidth) ++s;
      if (s == shelves) {
        if (shelves == kShelves) {
          fits = false;
          break;
        }
        shelfY[s] = static_cast<int>(packHeight);
        shelfUsed[s] = 0;
        packHeight += h;
        ++shelves;
      }
      c.packX = shelfUsed[s];
      c.packY = shelfY[s];
      shelfUsed[s] += w;
    }
  }
  // Worth a store of its own only when it saves a quarter of the cells' pixels.
  const int64_t cellPixels = static_cast<int64_t>(count) * cellWidth * cellHeight;
  GraphHandle packed = -1;
  if (fits && packHeight <= 0xFFFF && packWidth * packHeight * 4 <= cellPixels * 3)
    packed = CreateGraph(packWidth, static_cast<int>(packHeight), p->spec.UseTexture, true, false);
  bool done = false;
  SurfaceData* store = packed != -1 ? GraphStore(packed) : nullptr;
  if (store && store->image.validMarker == kMemImgValid && store->image.pixelType == img.pixelType &&
      store->image.alphaFlag == img.alphaFlag && !store->image.paletteFlag) {
    data = GraphStore(parent);
    whole = GetSurfaceTile(GetGraphRecord(parent)->tiles[0]);
    MEMIMG& out = store->image;
    store->transparentColor = data->transparentColor;
    out.colorKey = data->image.colorKey;
    FillEmpty(&out);
    for (int i = 0; i < count; ++i) {
      const Cell& c = cells[i];
      const size_t bytes = static_cast<size_t>(c.box.right - c.box.left) * bpp;
      for (int y = c.box.top; y < c.box.bottom; ++y)
        memcpy(out.pixels + static_cast<ptrdiff_t>(c.packY + y - c.box.top) * out.pitch +
                   static_cast<ptrdiff_t>(c.packX) * bpp,
               data->image.pixels + static_cast<ptrdiff_t>(whole->storeY + c.y + y) * data->image.pitch +
                   static_cast<ptrdiff_t>(whole->storeX + c.x + c.box.left) * bpp,
               bytes);
    }
    done = true;
    for (int i = 0; i < count && done; ++i) {
      const GraphRecord* pr = GetGraphRecord(parent);
      handles[i] = CreateCroppedGraph(parent, pr->sourceX + cells[i].x, pr->sourceY + cells[i].y, cellWidth,
                                      cellHeight, packed, cells[i].packX, cells[i].packY, cells[i].box);
      if (handles[i] == -1) {
        for (int j = 0; j < i; ++j) {
          ReleaseGraph(handles[j], 0);
          handles[j] = -1;
        }
        done = false;
      }
    }
  }
  if (packed != -1) ReleaseGraph(packed, 0);
  MemFree(cells);
  MemFree(order);
  return done;
}

}  // namespace qx
