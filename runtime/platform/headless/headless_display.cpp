// Headless display: a 60 Hz vertical blank on the virtual clock, presented
// frames counted, optionally saved as PNG files (frame_save.h) and hashed for
// cheap comparison.
#include <stdint.h>

#include "runtime/platform/frame_hash.h"
#include "runtime/platform/frame_save.h"
#include "runtime/platform/headless/headless.h"
#include "runtime/platform/tables.h"

namespace qx {
namespace {

constexpr uint64_t kRefreshHz = 60;
constexpr uint64_t kScanLines = 525;  // including the blank
constexpr uint64_t kVisibleLines = 480;
constexpr uint64_t kClockReadMicros = 100;  // each poll moves time on, so polling loops end

struct FrameOutput {
  FrameSaver frames;
  FrameHashFile hashes;
};

FrameOutput g_out;

// The variables are read at every frame, so a change takes effect at once
// (tests switch them within one process).
void Configure() {
  g_out.frames.Configure();
  g_out.hashes.Configure();
}

// Position within the current refresh, in units of 1 / (60 * 1e6) s, so the
// 16666.67 us period stays exact.
uint64_t Phase() { return (Headless().clockMicros * kRefreshHz) % 1000000ULL; }

uint64_t ScanLineNow() { return Phase() * kScanLines / 1000000ULL; }

int Present(const void* pixels, int pitch, int width, int height, int bitsPerPixel) {
  HeadlessState& h = Headless();
  h.presentedFrames++;
  Configure();
  if (!pixels || width <= 0 || height <= 0) return 0;
  const uint8_t* base = static_cast<const uint8_t*>(pixels);
  g_out.hashes.Add(h.presentedFrames, base, pitch, width, height, bitsPerPixel / 8);
  g_out.frames.Save(h.presentedFrames, base, pitch, width, height, bitsPerPixel);
  return 0;
}

int RefreshRate() { return static_cast<int>(kRefreshHz); }

int InVerticalBlank() {
  HeadlessAdvanceMicros(kClockReadMicros);
  return ScanLineNow() >= kVisibleLines ? 1 : 0;
}

int ScanLine() {
  HeadlessAdvanceMicros(kClockReadMicros);
  uint64_t line = ScanLineNow();
  return static_cast<int>(line < kVisibleLines ? line : kVisibleLines);
}

// Moves the clock to the start of the next blank.
void WaitForVerticalBlank() {
  // First phase whose scan line is in the blank.
  constexpr uint64_t kBlankPhase = (kVisibleLines * 1000000ULL + kScanLines - 1) / kScanLines;
  uint64_t now = Headless().clockMicros;
  uint64_t frame = now * kRefreshHz / 1000000ULL;
  uint64_t blankStart = (frame * 1000000ULL + kBlankPhase + kRefreshHz - 1) / kRefreshHz;
  if (blankStart <= now) blankStart = ((frame + 1) * 1000000ULL + kBlankPhase + kRefreshHz - 1) / kRefreshHz;
  HeadlessAdvanceMicros(blankStart - now);
}

}  // namespace

const PlatformDisplayOps kHeadlessDisplayOps = {Present, RefreshRate, InVerticalBlank, ScanLine,
                                                WaitForVerticalBlank};

}  // namespace qx
