// Damage sweeps through the Linux runners: every truncation of a small archive, and seeded
// random bit flips and byte changes over headers and data of larger ones, for both stubs. Each
// run must end with correct files or a proper message, never with a crash, a hang, a file that
// is not an original, or anything written outside the destination.
#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "sweep_support.h"

namespace {

constexpr int kDamagedCopiesPerArchive = 250;

// Runs the subject on an archive and keeps the verdicts: the first few failing runs in full,
// the rest counted, and how many runs went through without a message.
class Verdicts {
 public:
  Verdicts(const std::string& dir) : dir_(dir) {}
  void run(const std::string& what, const SweepSubject& s, const std::vector<uint8_t>& archive,
           const std::string& answers) {
    int messages = 0;
    std::string problem = runAndJudge(s, archive, dir_, answers, &messages);
    runs_++;
    silent_ += messages == 0;
    if (problem.empty()) return;
    if (++failures_ <= 5) ADD_FAILURE() << what << ": " << problem;
  }
  ~Verdicts() {
    EXPECT_EQ(failures_, 0) << "failing runs in all";
    std::cout << runs_ << " runs, " << silent_ << " without a message, " << failures_ << " failing\n";
  }

 private:
  std::string dir_;
  int runs_ = 0;
  int silent_ = 0;
  int failures_ = 0;
};

// One to three changes: a flipped bit, a random byte, or a byte set to 0 or 0xFF, half of them
// within the first 40 bytes of a member header and half anywhere.
std::vector<uint8_t> damaged(const SweepSubject& s, std::mt19937& rng, std::string* what) {
  std::vector<uint8_t> a = s.archive;
  int changes = 1 + int(rng() % 3);
  for (int i = 0; i < changes; i++) {
    size_t at = rng() % a.size();
    if (rng() % 2 && !s.headerOffsets.empty()) {
      at = std::min(a.size() - 1, s.headerOffsets[rng() % s.headerOffsets.size()] + rng() % 40);
    }
    switch (rng() % 4) {
      case 0:
        a[at] ^= uint8_t(1u << (rng() % 8));
        break;
      case 1:
        a[at] = uint8_t(rng());
        break;
      case 2:
        a[at] = 0;
        break;
      default:
        a[at] = 0xFF;
        break;
    }
    *what += " @" + std::to_string(at) + "=" + std::to_string(a[at]);
  }
  return a;
}

// The undamaged archive unpacks silently and completely, and the judge notices a wrong file.
void checkBaseline(const SweepSubject& s, const std::string& dir) {
  int messages = -1;
  ASSERT_EQ(runAndJudge(s, s.archive, dir, "", &messages), "") << "the undamaged archive";
  ASSERT_EQ(messages, 0);
  SweepSubject changed = s;
  changed.files[0].data.push_back('x');
  ASSERT_NE(runAndJudge(changed, s.archive, dir, ""), "") << "a file that is no original passed";
}

void sweepTruncations(const SweepSubject& s) {
  TempDir dir;
  checkBaseline(s, dir.path());
  Verdicts verdicts(dir.path());
  for (size_t n = 0; n < s.archive.size(); n++) {
    std::vector<uint8_t> cut(s.archive.begin(), s.archive.begin() + long(n));
    verdicts.run("cut at " + std::to_string(n), s, cut, "");
  }
}

void sweepDamage(const std::vector<SweepSubject>& subjects, uint32_t seed) {
  TempDir dir;
  std::mt19937 rng(seed);
  Verdicts verdicts(dir.path());
  for (size_t k = 0; k < subjects.size(); k++) {
    const SweepSubject& s = subjects[k];
    checkBaseline(s, dir.path());
    for (int copy = 0; copy < kDamagedCopiesPerArchive; copy++) {
      std::string what = "archive " + std::to_string(k) + " copy " + std::to_string(copy);
      std::vector<uint8_t> a = damaged(s, rng, &what);
      // Mostly going on after a failed member, sometimes stopping at the first question.
      verdicts.run(what, s, a, copy % 4 == 3 ? "y" : "n,n,n,n,n,n,n,n");
    }
  }
}

TEST(LhaDamageSweep, EveryTruncationOfASmallArchive) { sweepTruncations(smallLhaSubject()); }

TEST(LhaDamageSweep, RandomChangesInHeadersAndDataOfEveryMethod) { sweepDamage(largeLhaSubjects(), 0x4C48); }

TEST(RarDamageSweep, EveryTruncationOfASmallArchive) { sweepTruncations(smallRarSubject()); }

TEST(RarDamageSweep, RandomChangesInHeadersAndDataOfBothFormats) { sweepDamage(largeRarSubjects(), 0x5241); }

}  // namespace
