// Running count independent jobs on up to `threads` threads (0: one per processor). Jobs are
// taken in index order from a shared counter; each writes only its own results, so what they
// produce does not depend on the number of threads or on which thread ran which job.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// The number of threads parallelFor runs count jobs on: at least 1, at most count.
inline unsigned parallelWorkers(size_t count, int threads) {
  unsigned wanted = threads > 0 ? unsigned(threads) : std::max(1u, std::thread::hardware_concurrency());
  return unsigned(std::max<size_t>(1, std::min<size_t>(wanted, count)));
}

// The calling thread is one of the workers. Each worker calls outOfJobs() once, when the
// counter has passed the last job (a thread may then be lent elsewhere).
template <typename Job, typename OutOfJobs>
void parallelFor(size_t count, int threads, const Job& job, const OutOfJobs& outOfJobs) {
  unsigned workers = parallelWorkers(count, threads);
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t i = next++; i < count; i = next++) job(i);
    outOfJobs();
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < workers; t++) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

template <typename Job>
void parallelFor(size_t count, int threads, const Job& job) {
  parallelFor(count, threads, job, []() {});
}
