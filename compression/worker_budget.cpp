/* worker_budget.cpp -- how many threads the stream operations may start beside their callers' */
#include "compression/worker_budget.h"

#include <atomic>

// Keeps one process-wide count of spare threads, drawn and returned by atomic operations instead
// of a lock; the flag beside it never affects the count.
static std::atomic<int> spareWorkers{0};
static std::atomic<bool> workersMayCome{false};

void ExpectSpareWorkers(bool expected) {
  workersMayCome.store(expected);
}

bool SpareWorkersMayCome(void) {
  return workersMayCome.load();
}

void SetSpareWorkers(int count) {
  spareWorkers.store(count > 0 ? count : 0);
}

int TakeSpareWorkers(int wanted) {
  if (wanted <= 0) return 0;
  int spare = spareWorkers.load();
  while (spare > 0) {
    int taken = spare < wanted ? spare : wanted;
    // A failed exchange reloads spare, so the share is worked out again; with 3 spare and 4
    // wanted, 3 are taken.
    if (spareWorkers.compare_exchange_weak(spare, spare - taken)) return taken;
  }
  return 0;
}

void GiveBackWorkers(int count) {
  if (count > 0) spareWorkers.fetch_add(count);
}
