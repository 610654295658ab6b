#include "runtime/graphics/draw_pool.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/platform/portable.h"

namespace qx {

namespace {

using Clock = std::chrono::steady_clock;

// Below this many pixels a drawing costs less than handing part of it to a
// worker (bench/render_bench.cpp BM_SplitThreshold measures where a second
// thread starts to pay).
constexpr int64_t kMinSplitPixels = 32 * 1024;
// Past this, more threads only contend for the memory.
constexpr int kMaxThreads = 8;
// A frame's drawings follow each other closely: a worker that has finished
// one watches for the next this many pauses (some microseconds) before it
// sleeps, which saves the next drawing the worker's wake-up; longer watches
// cost more processor time than they save.
constexpr int kWatchPauses = 256;
// A caller left waiting for a worker's block yields its processor this many
// times before it sleeps until the block is done.
constexpr int kWaitYields = 32;
// A drawing's rows go in blocks of kBlockRows destination rows.
constexpr int kBlockRows = 16;
// The blocks of one drawing are counted in 16 bits.
constexpr int kMaxBlocks = 0xFFFF;
// After a split that did not pay, the next drawings are drawn alone, up to
// this many in a row while the losses go on.
constexpr int kMaxSkips = 64;

// The blocks not yet taken, as one word that every thread claims from:
// the drawing's number in the high half, then the end and the first of the
// blocks left. The caller takes blocks from the top, the workers from the
// bottom, so each keeps drawing the same part of the destination, drawing
// after drawing, and finds it in its own cache.
constexpr uint64_t State(uint32_t gen, uint32_t first, uint32_t end) {
  return (static_cast<uint64_t>(gen) << 32) | (static_cast<uint64_t>(end) << 16) | first;
}
constexpr uint32_t Gen(uint64_t s) { return static_cast<uint32_t>(s >> 32); }
constexpr uint32_t First(uint64_t s) { return static_cast<uint32_t>(s & 0xFFFF); }
constexpr uint32_t End(uint64_t s) { return static_cast<uint32_t>((s >> 16) & 0xFFFF); }

class Pool {
 public:
  Pool() : threads_(DrawThreadsFor(getenv("QUARNEX_DRAW_THREADS"), static_cast<int>(std::thread::hardware_concurrency()))) {
    SetThreads(Threads());
  }

  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_.store(true, std::memory_order_seq_cst);
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  int Threads() const { return threads_.load(std::memory_order_relaxed); }
  // Without threads every drawing is drawn by the caller alone.
  void SetThreads(int n) {
    n = kThreadsAvailable ? n : 1;
    threads_.store(n, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mu_);
    while (static_cast<int>(workers_.size()) < n - 1) {
      int self = static_cast<int>(workers_.size()) + 1;
      workers_.emplace_back([this, self] { WorkerLoop(self); });
    }
  }

  void Run(int top, int rows, int64_t pixels, RowBandFn fn, const void* data) {
    int threads = Threads();
    int firstBlock = top / kBlockRows;
    int blocks = (top + rows - 1) / kBlockRows - firstBlock + 1;
    // One drawing at a time is split; another thread's drawing meanwhile is drawn alone.
    if (threads <= 1 || blocks < 2 || blocks > kMaxBlocks || pixels < kMinSplitPixels ||
        busy_.exchange(true, std::memory_order_acquire)) {
      fn(data, 0, rows);
      return;
    }
    if (skip_ > 0) {
      // A recent split did not pay: this one is drawn alone.
      --skip_;
      busy_.store(false, std::memory_order_release);
      fn(data, 0, rows);
      return;
    }
    fn_ = fn;
    data_ = data;
    top_ = top;
    rows_ = rows;
    firstBlock_ = firstBlock;
    uint32_t gen = ++gen_;
    Clock::time_point start = Clock::now();
    state_.store(State(gen, 0, static_cast<uint32_t>(blocks)), std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
      { std::lock_guard<std::mutex> lock(mu_); }
      wake_.notify_all();
    }
    // The caller never waits for a worker to start: it takes blocks until
    // none is left, so a worker that is not running simply gets none.
    int own = 0;
    uint64_t s = state_.load(std::memory_order_relaxed);
    for (;;) {
      uint32_t first = First(s), end = End(s);
      if (first >= end) break;
      if (!state_.compare_exchange_weak(s, State(gen, first + 1, end), std::memory_order_relaxed)) continue;
      RunBlock(static_cast<int>(first));
      ++own;
      s = state_.load(std::memory_order_relaxed);
    }
    Clock::time_point ownDone = Clock::now();
    // Only blocks a worker is drawing are left to wait for.
    int theirs = blocks - own;
    for (int spins = 0; workerDone_.load(std::memory_order_acquire) != theirs; ++spins) {
      if (spins < 256) {
        Pause();
      } else if (spins < 256 + kWaitYields) {
        std::this_thread::yield();
      } else {
        // A worker stopped in the middle of a block: sleeping frees this
        // processor, where the worker may then be moved to finish.
        std::unique_lock<std::mutex> lock(mu_);
        callerSleeps_.store(true, std::memory_order_seq_cst);
        done_.wait(lock, [&] { return workerDone_.load(std::memory_order_seq_cst) == theirs; });
        callerSleeps_.store(false, std::memory_order_relaxed);
        break;
      }
    }
    workerDone_.store(0, std::memory_order_relaxed);
    // The split paid if the drawing took less than the caller alone would
    // have at its own pace. When it did not (the workers were not running,
    // or one was stopped in the middle of a block), the next drawings are
    // drawn alone, more of them after every loss in a row.
    bool paid = theirs > 0 && (Clock::now() - start) * own < (ownDone - start) * blocks;
    if (paid) {
      losses_ = 0;
    } else {
      losses_ = losses_ < 6 ? losses_ + 1 : 6;
      skip_ = (1 << losses_) < kMaxSkips ? (1 << losses_) : kMaxSkips;
    }
    busy_.store(false, std::memory_order_release);
  }

 private:
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  void RunBlock(int g) const {
    int begin = (firstBlock_ + g) * kBlockRows - top_;
    int end = begin + kBlockRows;
    fn_(data_, begin < 0 ? 0 : begin, end < rows_ ? end : rows_);
  }

  // Takes blocks of drawing gen from the bottom while there are any. The
  // drawing's settings are read only after a block of it is taken, and the
  // caller does not return before that block is done.
  void Work(uint32_t gen, int self) {
    // Workers past the pool's thread count stay out.
    if (self >= Threads()) return;
    uint64_t s = state_.load(std::memory_order_acquire);
    for (;;) {
      if (Gen(s) != gen || First(s) >= End(s)) return;
      uint32_t end = End(s) - 1;
      if (!state_.compare_exchange_weak(s, State(gen, First(s), end), std::memory_order_acquire,
                                        std::memory_order_acquire))
        continue;
      RunBlock(static_cast<int>(end));
      workerDone_.fetch_add(1, std::memory_order_seq_cst);
      if (callerSleeps_.load(std::memory_order_seq_cst)) {
        { std::lock_guard<std::mutex> lock(mu_); }
        done_.notify_all();
      }
      s = state_.load(std::memory_order_acquire);
    }
  }

  void WorkerLoop(int self) {
    uint32_t seen = Gen(state_.load(std::memory_order_acquire));
    for (;;) {
      // Watch for a drawing newer than the last one seen, then sleep.
      uint64_t s = state_.load(std::memory_order_acquire);
      for (int i = 0; i < kWatchPauses && Gen(s) == seen; ++i) {
        Pause();
        s = state_.load(std::memory_order_acquire);
      }
      if (Gen(s) == seen) {
        std::unique_lock<std::mutex> lock(mu_);
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        wake_.wait(lock, [&] {
          return stop_.load(std::memory_order_seq_cst) || Gen(state_.load(std::memory_order_seq_cst)) != seen;
        });
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        if (stop_.load(std::memory_order_relaxed)) return;
        s = state_.load(std::memory_order_acquire);
      }
      seen = Gen(s);
      Work(seen, self);
    }
  }

  std::atomic<int> threads_;
  std::mutex mu_;  // the workers' and the caller's sleeps, and starting workers
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;
  std::atomic<bool> stop_{false};
  std::atomic<int> sleepers_{0};
  std::atomic<bool> busy_{false};  // a split drawing is running
  std::atomic<uint64_t> state_{0};
  std::atomic<int> workerDone_{0};  // blocks of this drawing the workers have drawn
  std::atomic<bool> callerSleeps_{false};  // waiting for them on done_
  // The running drawing's settings, written by its caller while busy_ is
  // held and before state_ announces it.
  RowBandFn fn_ = nullptr;
  const void* data_ = nullptr;
  int top_ = 0, rows_ = 0, firstBlock_ = 0;
  uint32_t gen_ = 0;
  // Under busy_: drawings left to draw alone, and splits in a row that did not pay.
  int skip_ = 0, losses_ = 0;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

int DrawThreadsFor(const char* text, int processors) {
  int n = processors < 1 ? 1 : (processors > kMaxThreads ? kMaxThreads : processors);
  if (text && *text) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (*end == '\0' && v >= 0) n = v < 1 ? 1 : (v > kMaxThreads ? kMaxThreads : static_cast<int>(v));
  }
  return n;
}

void DrawRowBands(int top, int rows, int64_t pixels, RowBandFn fn, const void* job) {
  if (rows <= 0) return;
  if (top < 0) top = 0;
  ThePool().Run(top, rows, pixels, fn, job);
}

int DrawThreads() { return ThePool().Threads(); }

void SetDrawThreads(int n) {
  ThePool().SetThreads(n < 1 ? 1 : (n > kMaxThreads ? kMaxThreads : n));
}

}  // namespace qx
