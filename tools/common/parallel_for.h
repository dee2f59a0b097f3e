// Running count independent jobs on up to `threads` threads (0: one per processor). Jobs are
// taken in index order from a shared counter; each writes only its own results, so what they
// produce does not depend on the number of threads or on which thread ran which job.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

template <typename Job>
void parallelFor(size_t count, int threads, const Job& job) {
  unsigned wanted = threads > 0 ? unsigned(threads) : std::max(1u, std::thread::hardware_concurrency());
  size_t helpers = std::min<size_t>(wanted, count) > 0 ? std::min<size_t>(wanted, count) - 1 : 0;
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t i = next++; i < count; i = next++) job(i);
  };
  std::vector<std::thread> pool;
  for (size_t t = 0; t < helpers; t++) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}
