/*
 * Keeps the number of spare threads in one atomic counter, taken and returned without a lock,
 * never below zero by taking.
 */
#include "thread_budget.h"

#include <atomic>

namespace {

std::atomic<int> spareThreads{0};

}  // namespace

void setSpareThreads(int count) { spareThreads = count; }

bool takeSpareThread() {
  int n = spareThreads.load();
  while (n > 0) {
    if (spareThreads.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

void returnSpareThread() { ++spareThreads; }
