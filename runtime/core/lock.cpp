#include "runtime/core/lock.h"

#include <atomic>

#include "runtime/platform/platform.h"

namespace qx {
namespace {

constexpr int kQueueCapacity = 4096;

struct WaitEntry {
  int threadId;
  PlatformEvent* event;
};

// The owner's thread id (0: free) and, while the queue is not empty, the
// waiters bit. An uncontended enter or leave is then one atomic exchange;
// with the bit set the word changes only under the critical section, so
// waiters keep their order.
constexpr uint32_t kWaiters = 0x80000000u;
constexpr uint32_t kOwnerMask = 0x7FFFFFFFu;

struct ApiLockState {
  int initialised;
  std::atomic<uint32_t> word;
  // Changed only by the owner; atomic so that inspection may read it.
  std::atomic<int> recursion;
  WaitEntry queue[kQueueCapacity];
  int length;  // under the critical section
  PlatformCriticalSection* cs;
};

ApiLockState g_lock = {0, {0}, {0}, {}, 0, nullptr};
// Guards only the lazy set-up, which may race when two threads make the first call.
std::atomic_flag g_setUp = ATOMIC_FLAG_INIT;

void EnsureInitialised() {
  if (__atomic_load_n(&g_lock.initialised, __ATOMIC_ACQUIRE)) return;
  while (g_setUp.test_and_set(std::memory_order_acquire)) {
  }
  if (!g_lock.initialised) {
    const PlatformOsOps& os = Os();
    for (int i = 0; i < kQueueCapacity; ++i) {
      g_lock.queue[i].threadId = 0;
      g_lock.queue[i].event = os.EventCreate(1, 0);
    }
    g_lock.length = 0;
    g_lock.recursion.store(0, std::memory_order_relaxed);
    g_lock.word.store(0, std::memory_order_relaxed);
    g_lock.cs = os.CriticalSectionCreate();
    __atomic_store_n(&g_lock.initialised, 1, __ATOMIC_RELEASE);
  }
  g_setUp.clear(std::memory_order_release);
}

int FindInQueue(int thread) {
  for (int i = 0; i < g_lock.length; ++i) {
    if (g_lock.queue[i].threadId == thread) return i;
  }
  return -1;
}

// Takes entry `index` out of the queue; its event goes to the first unused place
// so that the array keeps all of its events.
void RemoveEntry(int index) {
  PlatformEvent* event = g_lock.queue[index].event;
  for (int i = index; i + 1 < g_lock.length; ++i) g_lock.queue[i] = g_lock.queue[i + 1];
  g_lock.length--;
  Os().EventReset(event);
  g_lock.queue[g_lock.length].threadId = 0;
  g_lock.queue[g_lock.length].event = event;
}

// One decision under the critical section. Returns true when the lock was taken;
// otherwise *event is the event to wait on (null when the queue was full).
bool TryTakeOrQueue(int thread, PlatformEvent** event) {
  *event = nullptr;
  const uint32_t self = static_cast<uint32_t>(thread);
  uint32_t w = g_lock.word.load(std::memory_order_acquire);
  for (;;) {
    uint32_t owner = w & kOwnerMask;
    if (owner == self) {
      g_lock.recursion.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
    if (owner == 0) {
      if (g_lock.length == 0) {
        // Without waiters a fast enter may take it first.
        if (g_lock.word.compare_exchange_strong(w, self, std::memory_order_acquire)) break;
        continue;
      }
      if (g_lock.queue[0].threadId == thread) {
        // The waiters bit keeps every other thread off the word until this store.
        g_lock.word.store(self | (g_lock.length > 1 ? kWaiters : 0), std::memory_order_relaxed);
        RemoveEntry(0);
        break;
      }
    }
    // A woken thread that finds the lock taken keeps its place instead of queueing twice.
    int index = FindInQueue(thread);
    if (index < 0 && g_lock.length < kQueueCapacity) {
      index = g_lock.length++;
      g_lock.queue[index].threadId = thread;
    }
    if (index < 0) return false;  // queue full
    w = g_lock.word.fetch_or(kWaiters, std::memory_order_acq_rel) | kWaiters;
    // The owner may have left by a fast leave just before the bit was set:
    // then nobody would wake this thread, the queue's only one, so it decides
    // again. A free lock with earlier waiters has its head woken already.
    if ((w & kOwnerMask) != 0 || index != 0) {
      *event = g_lock.queue[index].event;
      return false;
    }
  }
  g_lock.recursion.store(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

void ApiLockEnter() {
  EnsureInitialised();
  const PlatformOsOps& os = Os();
  int thread = os.CurrentThreadId();
  const uint32_t self = static_cast<uint32_t>(thread);
  uint32_t w = g_lock.word.load(std::memory_order_relaxed);
  if (w == self) {
    g_lock.recursion.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (w == 0 && g_lock.word.compare_exchange_strong(w, self, std::memory_order_acquire)) {
    g_lock.recursion.store(1, std::memory_order_relaxed);
    return;
  }
  for (;;) {
    os.CriticalSectionEnter(g_lock.cs);
    PlatformEvent* event;
    bool taken = TryTakeOrQueue(thread, &event);
    os.CriticalSectionLeave(g_lock.cs);
    if (taken) return;
    if (!event) {
      os.Sleep(1);
      continue;
    }
    os.EventWait(event, -1);
    os.EventReset(event);
  }
}

bool ApiLockEnterUnlessEnding(const volatile int* endFlag) {
  EnsureInitialised();
  const PlatformOsOps& os = Os();
  int thread = os.CurrentThreadId();
  for (;;) {
    os.CriticalSectionEnter(g_lock.cs);
    PlatformEvent* event;
    bool taken = TryTakeOrQueue(thread, &event);
    os.CriticalSectionLeave(g_lock.cs);
    if (taken) return true;
    bool ending = false;
    if (!event) {
      ending = __atomic_load_n(endFlag, __ATOMIC_ACQUIRE) != 0;
      if (!ending) {
        os.Sleep(1);
        continue;
      }
    } else {
      int woken = os.EventWait(event, 0) == 0;
      while (!woken) {
        if (__atomic_load_n(endFlag, __ATOMIC_ACQUIRE)) {
          ending = true;
          break;
        }
        // Short slices so that the end of the runtime is noticed quickly.
        woken = os.EventWait(event, 50) == 0;
      }
      if (!ending) {
        os.EventReset(event);
        continue;
      }
    }
    ApiLockAbandonWait();
    return false;
  }
}

void ApiLockAbandonWait() {
  if (!__atomic_load_n(&g_lock.initialised, __ATOMIC_ACQUIRE)) return;
  const PlatformOsOps& os = Os();
  int thread = os.CurrentThreadId();
  os.CriticalSectionEnter(g_lock.cs);
  int index = FindInQueue(thread);
  if (index >= 0) {
    RemoveEntry(index);
    if (g_lock.length == 0) g_lock.word.fetch_and(~kWaiters, std::memory_order_relaxed);
    // The head may have been woken for a free lock it will now never take.
    bool held = (g_lock.word.load(std::memory_order_relaxed) & kOwnerMask) != 0;
    if (index == 0 && g_lock.length > 0 && !held) os.EventSet(g_lock.queue[0].event);
  }
  os.CriticalSectionLeave(g_lock.cs);
}

static bool LeaveOnce() {
  const PlatformOsOps& os = Os();
  const uint32_t self = static_cast<uint32_t>(os.CurrentThreadId());
  uint32_t w = g_lock.word.load(std::memory_order_relaxed);
  // Only the owner leaves.
  if ((w & kOwnerMask) != self) return false;
  int depth = g_lock.recursion.load(std::memory_order_relaxed);
  if (depth > 1) {
    g_lock.recursion.store(depth - 1, std::memory_order_relaxed);
    return false;
  }
  g_lock.recursion.store(0, std::memory_order_relaxed);
  if (w == self && g_lock.word.compare_exchange_strong(w, 0, std::memory_order_release)) return false;
  // Waiters: the word is changed only under the critical section now.
  os.CriticalSectionEnter(g_lock.cs);
  bool wake = g_lock.length > 0;
  g_lock.word.store(wake ? kWaiters : 0, std::memory_order_release);
  if (wake) os.EventSet(g_lock.queue[0].event);
  os.CriticalSectionLeave(g_lock.cs);
  return wake;
}

void ApiLockLeave() {
  if (!__atomic_load_n(&g_lock.initialised, __ATOMIC_ACQUIRE)) return;
  // The yield lets the woken head take the lock before this thread can come back.
  if (LeaveOnce()) Os().Sleep(0);
}

void ApiLockLeaveNoYield() {
  if (!__atomic_load_n(&g_lock.initialised, __ATOMIC_ACQUIRE)) return;
  LeaveOnce();
}

void ApiLockTeardown() {
  if (!__atomic_load_n(&g_lock.initialised, __ATOMIC_ACQUIRE)) return;
  const PlatformOsOps& os = Os();
  __atomic_store_n(&g_lock.initialised, 0, __ATOMIC_RELEASE);
  for (int i = 0; i < kQueueCapacity; ++i) {
    os.EventDestroy(g_lock.queue[i].event);
    g_lock.queue[i].event = nullptr;
    g_lock.queue[i].threadId = 0;
  }
  g_lock.length = 0;
  g_lock.recursion.store(0, std::memory_order_relaxed);
  g_lock.word.store(0, std::memory_order_relaxed);
  os.CriticalSectionDestroy(g_lock.cs);
  g_lock.cs = nullptr;
}

ApiLockSnapshot ApiLockInspect() {
  ApiLockSnapshot s{};
  s.initialised = __atomic_load_n(&g_lock.initialised, __ATOMIC_ACQUIRE);
  if (!s.initialised) return s;
  const PlatformOsOps& os = Os();
  os.CriticalSectionEnter(g_lock.cs);
  uint32_t owner = g_lock.word.load(std::memory_order_acquire) & kOwnerMask;
  s.held = owner != 0;
  s.owner = owner != 0 ? static_cast<int>(owner) : -1;
  s.recursion = g_lock.recursion.load(std::memory_order_relaxed);
  s.queueLength = g_lock.length;
  s.headThreadId = g_lock.length > 0 ? g_lock.queue[0].threadId : 0;
  os.CriticalSectionLeave(g_lock.cs);
  return s;
}

}  // namespace qx
