// The parallel intro and merge sorts on one worker (the test's thread): both equal std::sort and
// std::stable_sort on the input shapes that trouble quick sorts, at sizes around the insertion
// cut-offs (16 and 4) and the granularity; the merge sort keeps equal keys in order; the depth
// budgets; odd element sizes; a range that does not start at 0; the three-element cases.
#include "KavoUtils/Lumo/Lumo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoParallelSortTestUnit {

namespace {

struct Record {
  TLumoInt32 Key;
  TLumoInt32 Sequence;  // the input position: tells whether equal keys kept their order
  friend bool operator==(const Record&, const Record&) = default;
};

TLumoInt64 comparisons = 0;  // one worker: the comparisons all run on the test's thread

TLumoInt32 CompareKeys(const void* A, const void* B) {
  ++comparisons;
  const TLumoInt32 a = static_cast<const Record*>(A)->Key, b = static_cast<const Record*>(B)->Key;
  return a < b ? -1 : a > b ? 1 : 0;
}

bool KeyLess(const Record& a, const Record& b) { return a.Key < b.Key; }

enum class Shape { Sorted, Reversed, Equal, Random, OrganPipe, FewKeys };

std::vector<Record> Make(Shape shape, size_t n, unsigned seed = 1) {
  std::vector<Record> v(n);
  std::mt19937 random(seed);
  for (size_t i = 0; i < n; ++i) {
    TLumoInt32 key = 0;
    const auto k = static_cast<TLumoInt32>(i);
    switch (shape) {
      case Shape::Sorted: key = k; break;
      case Shape::Reversed: key = static_cast<TLumoInt32>(n) - k; break;
      case Shape::Equal: key = 7; break;
      case Shape::Random: key = static_cast<TLumoInt32>(random() % 1000000); break;
      case Shape::OrganPipe: key = std::min(k, static_cast<TLumoInt32>(n) - 1 - k); break;
      case Shape::FewKeys: key = static_cast<TLumoInt32>(random() % 4); break;
    }
    v[i] = {key, k};
  }
  return v;
}

const char* Name(Shape s) {
  static const char* names[] = {"sorted", "reversed", "equal", "random", "organ pipe", "few keys"};
  return names[static_cast<int>(s)];
}

constexpr Shape Shapes[] = {Shape::Sorted, Shape::Reversed, Shape::Equal, Shape::Random, Shape::OrganPipe, Shape::FewKeys};
// Around the intro sort's insertion cut-off (16), the merge sort's (2, 3 and 4), the
// granularities below and a depth budget that runs out.
constexpr size_t Sizes[] = {0, 1, 2, 3, 4, 5, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1000};

struct Params {
  TLumoInt32 granularity, depth;
};
constexpr Params ParamRows[] = {{0, 1000}, {16, 1000}, {64, 1000}, {0, 2}, {0, 0}, {1 << 20, 1000}, {0, -1}};

std::vector<void*> Pointers(std::vector<Record>& v) {
  std::vector<void*> p(v.size());
  for (size_t i = 0; i < v.size(); ++i) p[i] = &v[i];
  return p;
}

std::vector<Record> Deref(const std::vector<void*>& p) {
  std::vector<Record> v;
  for (void* q : p) v.push_back(*static_cast<Record*>(q));
  return v;
}

std::vector<TLumoInt32> Keys(const std::vector<Record>& v) {
  std::vector<TLumoInt32> k;
  for (const Record& r : v) k.push_back(r.Key);
  return k;
}

// The same records, whatever their order.
bool SamePermutation(std::vector<Record> a, std::vector<Record> b) {
  auto full = [](const Record& x, const Record& y) { return x.Key != y.Key ? x.Key < y.Key : x.Sequence < y.Sequence; };
  std::sort(a.begin(), a.end(), full);
  std::sort(b.begin(), b.end(), full);
  return a == b;
}

TLumo OneWorker() { return TLumo(1, 0, false, true, false, false, tpNormal); }

// Calls Check(input, last index, granularity, depth, description) for every shape, size and row
// of sort parameters.
template <class F> void ForEachCase(F&& Check) {
  for (Shape shape : Shapes)
    for (size_t n : Sizes)
      for (const Params& p : ParamRows)
        Check(Make(shape, n), static_cast<TLumoInt64>(n) - 1, p.granularity, p.depth,
              std::string(Name(shape)) + " n=" + std::to_string(n) + " granularity=" + std::to_string(p.granularity) +
                  " depth=" + std::to_string(p.depth));
}

TEST(LumoParallelSort, IntroSortEqualsStdSort) {
  auto lumo = OneWorker();
  ForEachCase([&](const std::vector<Record>& input, TLumoInt64 last, TLumoInt32 granularity, TLumoInt32 depth,
                  const std::string& what) {
    std::vector<Record> expected = input;
    std::sort(expected.begin(), expected.end(), KeyLess);

    std::vector<Record> direct = input;
    lumo.Invoke(lumo.ParallelDirectIntroSort(direct.data(), 0, last, sizeof(Record), CompareKeys, granularity, depth));
    EXPECT_EQ(Keys(direct), Keys(expected)) << "direct " << what;
    EXPECT_TRUE(SamePermutation(direct, input)) << "direct " << what;

    std::vector<Record> storage = input;
    std::vector<void*> pointers = Pointers(storage);
    lumo.Invoke(lumo.ParallelIndirectIntroSort(pointers.data(), 0, last, CompareKeys, granularity, depth));
    EXPECT_EQ(Keys(Deref(pointers)), Keys(expected)) << "indirect " << what;
    EXPECT_TRUE(SamePermutation(Deref(pointers), input)) << "indirect " << what;
    EXPECT_EQ(storage, input) << "indirect moves pointers only: " << what;
  });
}

TEST(LumoParallelSort, MergeSortEqualsStdStableSort) {
  auto lumo = OneWorker();
  ForEachCase([&](const std::vector<Record>& input, TLumoInt64 last, TLumoInt32 granularity, TLumoInt32 depth,
                  const std::string& what) {
    std::vector<Record> expected = input;
    std::stable_sort(expected.begin(), expected.end(), KeyLess);

    std::vector<Record> direct = input;
    lumo.Invoke(lumo.ParallelDirectMergeSort(direct.data(), 0, last, sizeof(Record), CompareKeys, granularity, depth));
    EXPECT_EQ(direct, expected) << "direct " << what;

    std::vector<Record> storage = input;
    std::vector<void*> pointers = Pointers(storage);
    lumo.Invoke(lumo.ParallelIndirectMergeSort(pointers.data(), 0, last, CompareKeys, granularity, depth));
    EXPECT_EQ(Deref(pointers), expected) << "indirect " << what;
  });
}

TEST(LumoParallelSort, IntroSortDepthBudget) {
  auto lumo = OneWorker();
  struct Row {
    TLumoInt64 left, right;
    TLumoInt32 depth, budget;
  };
  const Row rows[] = {
      {0, 999, 1000, 18},   // 2 x floor(log2 1000)
      {0, 999, 5, 5},       // lowered to the argument
      {0, 999, 0, 0},       // heap sort in the root job
      {0, 999, -1, 18},     // negative: the full budget, never unlimited
      {0, 999, INT32_MIN, 18},
      {0, 1, 100, 2},
      {5, 5, 100, 0},       // one element
      {6, 5, 100, 0},       // empty
  };
  for (const Row& row : rows) {
    Record r{};
    PLumoJob job = lumo.ParallelDirectIntroSort(&r, row.left, row.right, sizeof r, CompareKeys, 0, row.depth);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(LumoJobData<TLumoParallelDirectIntroSortJobData>(job).Depth, row.budget) << row.left << ".." << row.right
                                                                                        << " depth " << row.depth;
    lumo.Release(job);
  }
}

TEST(LumoParallelSort, MergeSortEntries) {
  auto lumo = OneWorker();
  Record r[2] = {{2, 0}, {1, 1}};
  EXPECT_EQ(lumo.ParallelDirectMergeSort(r, 1, 1, sizeof(Record), CompareKeys, 0, 10), nullptr);
  EXPECT_EQ(lumo.ParallelDirectMergeSort(r, 1, 0, sizeof(Record), CompareKeys, 0, 10), nullptr);
  EXPECT_EQ(lumo.ParallelDirectMergeSort(r, 0, 1, 0, CompareKeys, 0, 10), nullptr);
  EXPECT_EQ(lumo.ParallelDirectMergeSort(r, 0, 1, -8, CompareKeys, 0, 10), nullptr);
  EXPECT_EQ(r[0].Key, 2);
  struct Row {
    TLumoInt64 count;
    TLumoInt32 depth, budget;
  };
  for (const Row& row : {Row{1000, 100, 9}, Row{1000, 4, 4}, Row{2, 100, 1}, Row{1000, -3, -3}}) {
    PLumoJob job = lumo.ParallelDirectMergeSort(r, 0, row.count - 1, sizeof(Record), CompareKeys, 0, row.depth);
    EXPECT_EQ(LumoJobData<TLumoParallelDirectMergeSortRootJobData>(job).Depth, row.budget) << row.count;
    lumo.Release(job);
  }
  // Two elements: one comparison.
  comparisons = 0;
  lumo.Invoke(lumo.ParallelDirectMergeSort(r, 0, 1, sizeof(Record), CompareKeys, 0, 10));
  EXPECT_EQ(comparisons, 1);
  EXPECT_EQ(r[0], (Record{1, 1}));
}

// Elements of no bytes, or of a negative size, have no order: the job completes without a
// comparison and without touching memory before the array.
TEST(LumoParallelSort, IntroSortOfSizelessElements) {
  auto lumo = OneWorker();
  std::vector<Record> v = Make(Shape::Reversed, 40);
  const std::vector<Record> before = v;
  comparisons = 0;
  for (TLumoInt32 size : {0, -8}) {
    PLumoJob job = lumo.ParallelDirectIntroSort(v.data(), 0, 39, size, CompareKeys, 0, 100);
    ASSERT_NE(job, nullptr);
    lumo.Invoke(job);
  }
  EXPECT_EQ(comparisons, 0);
  EXPECT_EQ(v, before);
}

TEST(LumoParallelSort, EmptyAndSingleIntroSortCompareNothing) {
  auto lumo = OneWorker();
  Record r{3, 0};
  comparisons = 0;
  for (TLumoInt64 right : {0, -1}) {
    PLumoJob job = lumo.ParallelDirectIntroSort(&r, 0, right, sizeof r, CompareKeys, 0, 10);
    ASSERT_NE(job, nullptr);
    lumo.Invoke(job);
    job = lumo.ParallelIndirectIntroSort(nullptr, 0, right, CompareKeys, 0, 10);
    ASSERT_NE(job, nullptr);
    lumo.Invoke(job);
  }
  EXPECT_EQ(comparisons, 0);
}

// Every order of three records (keys with repeats included): sorted stably with at most three
// comparisons.
TEST(LumoParallelSort, MergeSortThreeElements) {
  auto lumo = OneWorker();
  const std::vector<std::vector<TLumoInt32>> keySets = {{1, 2, 3}, {1, 1, 2}, {1, 2, 2}, {5, 5, 5}};
  for (const auto& keys : keySets) {
    std::vector<TLumoInt32> order = keys;
    do {
      std::vector<Record> v;
      for (TLumoInt32 i = 0; i < 3; ++i) v.push_back({order[static_cast<size_t>(i)], i});
      std::vector<Record> expected = v;
      std::stable_sort(expected.begin(), expected.end(), KeyLess);
      std::vector<Record> direct = v;
      comparisons = 0;
      lumo.Invoke(lumo.ParallelDirectMergeSort(direct.data(), 0, 2, sizeof(Record), CompareKeys, 0, 10));
      EXPECT_LE(comparisons, 3);
      EXPECT_EQ(direct, expected) << order[0] << order[1] << order[2];
      std::vector<void*> pointers = Pointers(v);
      lumo.Invoke(lumo.ParallelIndirectMergeSort(pointers.data(), 0, 2, CompareKeys, 0, 10));
      EXPECT_EQ(Deref(pointers), expected) << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// Elements of 7 bytes: a 2-byte key, then 5 bytes that must travel with it.
TLumoInt32 CompareSevenByteKeys(const void* A, const void* B) {
  const auto* a = static_cast<const unsigned char*>(A);
  const auto* b = static_cast<const unsigned char*>(B);
  const int ka = a[0] | a[1] << 8, kb = b[0] | b[1] << 8;
  return ka - kb;
}

TEST(LumoParallelSort, OddElementSize) {
  auto lumo = OneWorker();
  constexpr int N = 300;
  std::vector<unsigned char> input(N * 7);
  std::mt19937 random(5);
  for (int i = 0; i < N; ++i) {
    const unsigned key = random() % 50;
    unsigned char* e = &input[static_cast<size_t>(i) * 7];
    e[0] = static_cast<unsigned char>(key);
    e[1] = static_cast<unsigned char>(key >> 8);
    for (int b = 2; b < 7; ++b) e[b] = static_cast<unsigned char>(i * 7 + b);  // identifies the element
  }
  using Element = std::array<unsigned char, 7>;
  std::vector<Element> expected(N);
  std::memcpy(expected.data(), input.data(), input.size());
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Element& a, const Element& b) { return CompareSevenByteKeys(a.data(), b.data()) < 0; });

  std::vector<unsigned char> merged = input;
  lumo.Invoke(lumo.ParallelDirectMergeSort(merged.data(), 0, N - 1, 7, CompareSevenByteKeys, 8, 100));
  EXPECT_EQ(std::memcmp(merged.data(), expected.data(), merged.size()), 0);

  std::vector<unsigned char> intro = input;
  lumo.Invoke(lumo.ParallelDirectIntroSort(intro.data(), 0, N - 1, 7, CompareSevenByteKeys, 0, 100));
  std::vector<Element> got(N);
  std::memcpy(got.data(), intro.data(), intro.size());
  std::vector<Element> gotByContent = got, expectedByContent = expected;
  std::sort(gotByContent.begin(), gotByContent.end());
  std::sort(expectedByContent.begin(), expectedByContent.end());
  EXPECT_EQ(gotByContent, expectedByContent) << "every element arrives whole";
  for (int i = 0; i < N; ++i) EXPECT_EQ(got[i][0], expected[i][0]) << i;
}

// Indices 100..199 of 300: the rest stays as it was; the merge buffer maps index k to slot k - 100.
TEST(LumoParallelSort, RangeNotAtZero) {
  auto lumo = OneWorker();
  const std::vector<Record> input = Make(Shape::FewKeys, 300, 9);
  std::vector<Record> expected = input;
  std::stable_sort(expected.begin() + 100, expected.begin() + 200, KeyLess);

  std::vector<Record> merged = input;
  lumo.Invoke(lumo.ParallelDirectMergeSort(merged.data(), 100, 199, sizeof(Record), CompareKeys, 0, 100));
  EXPECT_EQ(merged, expected);

  std::vector<Record> storage = input;
  std::vector<void*> pointers = Pointers(storage);
  lumo.Invoke(lumo.ParallelIndirectMergeSort(pointers.data(), 100, 199, CompareKeys, 0, 100));
  EXPECT_EQ(Deref(pointers), expected);

  std::vector<Record> intro = input;
  lumo.Invoke(lumo.ParallelDirectIntroSort(intro.data(), 100, 199, sizeof(Record), CompareKeys, 0, 100));
  EXPECT_EQ(Keys(intro), Keys(expected));
  EXPECT_TRUE(std::equal(intro.begin(), intro.begin() + 100, input.begin()));
  EXPECT_TRUE(std::equal(intro.begin() + 200, intro.end(), input.begin() + 200));
}

// A sorted input costs the merge sort no copy: one comparison pass per merge.
TEST(LumoParallelSort, MergeSortOfSortedInputComparesLinearly) {
  auto lumo = OneWorker();
  std::vector<Record> v = Make(Shape::Sorted, 1024);
  comparisons = 0;
  lumo.Invoke(lumo.ParallelDirectMergeSort(v.data(), 0, 1023, sizeof(Record), CompareKeys, 0, 100));
  // Each level compares each element at most once: 1024 x 10 levels bounds it from above.
  EXPECT_LE(comparisons, 1024 * 10);
  EXPECT_EQ(v, Make(Shape::Sorted, 1024));
}

}  // namespace

}  // namespace lumoParallelSortTestUnit
