// Parallel sorts as trees of jobs: the intro sort (partition, then insertion or heap sort) and the
// stable merge sort (split, sort both halves in two jobs, merge through one shared buffer).
//
// Both work on an element accessor, so the direct form (elements of ElementSize bytes, moved by
// swapping their bytes) and the indirect form (an array of pointers) share one algorithm. The
// pivot is followed by position and every move is a swap, so no element is ever copied out of
// the array and any element size works without a temporary.
#include "KavoUtils/Lumo/Lumo.h"
#include "KavoUtils/Lumo/LumoMath.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// Element moves of the common sizes with a size the compiler knows, the rest through the general
// routines: this is the inner loop of both sorts.
template <size_t N> void SwapFixed(unsigned char* a, unsigned char* b) {
  unsigned char t[N];
  std::memcpy(t, a, N);
  std::memcpy(a, b, N);
  std::memcpy(b, t, N);
}

inline void SwapElements(unsigned char* a, unsigned char* b, TLumoInt32 size) {
  switch (size) {
    case 4: SwapFixed<4>(a, b); break;
    case 8: SwapFixed<8>(a, b); break;
    case 16: SwapFixed<16>(a, b); break;
    default: MemorySwap(a, b, size);
  }
}

inline void CopyElements(unsigned char* to, const unsigned char* from, TLumoInt64 count, TLumoInt32 size) {
  if (count == 1) {
    switch (size) {
      case 4: std::memcpy(to, from, 4); return;
      case 8: std::memcpy(to, from, 8); return;
      case 16: std::memcpy(to, from, 16); return;
      default: break;
    }
  }
  std::memcpy(to, from, static_cast<size_t>(count * size));
}

struct DirectAccess {
  unsigned char* Items;
  TLumoInt32 ElementSize;
  TLumoParallelSortCompareFunction CompareFunction;

  unsigned char* At(TLumoInt64 k) const { return Items + k * ElementSize; }
  TLumoInt32 Compare(TLumoInt64 a, TLumoInt64 b) const { return CompareFunction(At(a), At(b)); }
  void Swap(TLumoInt64 a, TLumoInt64 b) const { SwapElements(At(a), At(b), ElementSize); }
};

struct IndirectAccess {
  void** Items;
  TLumoParallelSortCompareFunction CompareFunction;

  TLumoInt32 Compare(TLumoInt64 a, TLumoInt64 b) const { return CompareFunction(Items[a], Items[b]); }
  void Swap(TLumoInt64 a, TLumoInt64 b) const { std::swap(Items[a], Items[b]); }
};

DirectAccess AccessOf(const TLumoParallelDirectIntroSortJobData& d) {
  return {static_cast<unsigned char*>(d.Items), d.ElementSize, d.CompareFunction};
}
IndirectAccess AccessOf(const TLumoParallelIndirectIntroSortJobData& d) { return {d.Items, d.CompareFunction}; }

// Elements of no bytes (or of a negative size, which would address memory before the array)
// have no order: such a sort completes without touching the array.
bool HasElements(const TLumoParallelDirectIntroSortJobData& d) { return d.ElementSize > 0; }
bool HasElements(const TLumoParallelIndirectIntroSortJobData&) { return true; }

// Equal elements keep their order.
template <class A> void InsertionSort(const A& a, TLumoInt64 L, TLumoInt64 R) {
  for (TLumoInt64 j = L + 1; j <= R; ++j)
    for (TLumoInt64 k = j; k - 1 >= L && a.Compare(k - 1, k) > 0; --k) a.Swap(k - 1, k);
}

// A max-heap over L..R (heap position q is index L + q); between equal children the left one is
// taken.
template <class A> void HeapSort(const A& a, TLumoInt64 L, TLumoInt64 R) {
  TLumoInt64 n = R - L + 1;
  TLumoInt64 i = n / 2;
  for (;;) {
    TLumoInt64 p;
    if (i > 0) {
      p = --i;
    } else {
      if (--n <= 0) return;
      a.Swap(L + n, L);
      p = 0;
    }
    for (TLumoInt64 c = 2 * p + 1; c < n; c = 2 * p + 1) {
      if (c + 1 < n && a.Compare(L + c, L + c + 1) < 0) ++c;
      if (a.Compare(L + p, L + c) >= 0) break;
      a.Swap(L + p, L + c);
      p = c;
    }
  }
}

// Partitions L..R (16 elements or more) around the median of three; the parts are L..j and i..R.
template <class A> void Partition(const A& a, TLumoInt64 L, TLumoInt64 R, TLumoInt64& i, TLumoInt64& j) {
  const TLumoInt64 mid = L + (R - L) / 2;
  if (a.Compare(L, mid) > 0) a.Swap(L, mid);
  if (a.Compare(L, R) > 0) a.Swap(L, R);
  if (a.Compare(mid, R) > 0) a.Swap(mid, R);
  TLumoInt64 pivot = mid;
  i = L;
  j = R;
  for (;;) {
    while (i < R && a.Compare(i, pivot) < 0) ++i;
    while (j >= i && a.Compare(j, pivot) > 0) --j;
    if (i > j) return;
    if (i != j) {
      a.Swap(i, j);
      if (pivot == i)
        pivot = j;
      else if (pivot == j)
        pivot = i;
    }
    ++i;
    --j;
  }
}

// Data: the job data of the variant (TLumoParallel...IntroSortJobData).
template <class Data> void IntroSortJob(void* Self, PLumoJob Job, TLumoInt32) {
  auto* lumo = static_cast<TLumo*>(Self);
  const Data& d = LumoJobData<Data>(Job);
  const TLumoInt64 L = d.Left, R = d.Right;
  if (L >= R || !HasElements(d)) return;
  const auto a = AccessOf(d);
  const TLumoInt64 n = R - L + 1;
  if (n < 16) {
    InsertionSort(a, L, R);
    return;
  }
  if (d.Depth != 0 && d.Granularity < n) {
    TLumoInt64 i, j;
    Partition(a, L, R, i, j);
    PLumoJob parts[2] = {nullptr, nullptr};
    auto spawn = [&](TLumoInt64 from, TLumoInt64 to) {
      PLumoJob job = lumo->Acquire(IntroSortJob<Data>, lumo, nullptr, nullptr, LumoJobTagFlags(Job), Job->ContextFlags);
      Data& child = *new (job->DataArea) Data(d);
      child.Left = from;
      child.Right = to;
      child.Depth = d.Depth - 1;
      return job;
    };
    if (L < j) parts[0] = spawn(L, j);
    if (i < R) parts[1] = spawn(i, R);
    lumo->Invoke(std::span<const PLumoJob>(parts));
    return;
  }
  HeapSort(a, L, R);
}

// Twice floor(log2 n), lowered to Depth when that is 0 or more and smaller. A negative Depth takes
// the full budget: an unlimited one would let an adversarial input nest O(n) partitioning levels,
// each waiting on the worker's stack.
TLumoInt32 IntroSortBudget(TLumoInt64 Left, TLumoInt64 Right, TLumoInt32 Depth) {
  if (Left >= Right) return 0;
  TLumoInt32 budget = 2 * TLumoMath::BitScanReverse64(static_cast<TLumoUInt64>(Right - Left) + 1);
  if (Depth >= 0 && Depth < budget) budget = Depth;
  return budget;
}

// ---- Merge sort ----

// What every merge job of one sort shares; lives on the root job routine's stack.
struct DirectMergeSortData {
  void* Items;
  void* TemporaryBuffer;
  TLumoInt32 ElementSize;
  TLumoInt32 Granularity;
  TLumoParallelSortCompareFunction CompareFunction;
  TLumoInt64 Left;  // the root range's first index: array index k uses buffer slot k - Left
};
struct IndirectMergeSortData {
  void** Items;
  void** TemporaryBuffer;
  TLumoInt32 Granularity;
  TLumoParallelSortCompareFunction CompareFunction;
  TLumoInt64 Left;
};

struct TLumoParallelMergeSortJobData {
  const void* SortData;
  TLumoInt64 Left, Right;
  TLumoInt32 Depth;
};

// Element access plus the runs between array and buffer.
struct DirectMergeAccess : DirectAccess {
  unsigned char* Buffer;
  TLumoInt64 BufferLeft;

  void ToBuffer(TLumoInt64 From, TLumoInt64 Slot, TLumoInt64 Count) const {
    if (Count > 0 && ElementSize > 0) CopyElements(Buffer + (Slot - BufferLeft) * ElementSize, At(From), Count, ElementSize);
  }
  void FromBuffer(TLumoInt64 Start, TLumoInt64 Count) const {
    if (Count > 0 && ElementSize > 0) CopyElements(At(Start), Buffer + (Start - BufferLeft) * ElementSize, Count, ElementSize);
  }
};
struct IndirectMergeAccess : IndirectAccess {
  void** Buffer;
  TLumoInt64 BufferLeft;

  void ToBuffer(TLumoInt64 From, TLumoInt64 Slot, TLumoInt64 Count) const {
    if (Count > 0) std::memcpy(Buffer + (Slot - BufferLeft), Items + From, static_cast<size_t>(Count) * sizeof(void*));
  }
  void FromBuffer(TLumoInt64 Start, TLumoInt64 Count) const {
    if (Count > 0) std::memcpy(Items + Start, Buffer + (Start - BufferLeft), static_cast<size_t>(Count) * sizeof(void*));
  }
};

DirectMergeAccess AccessOf(const DirectMergeSortData& s) {
  return {{static_cast<unsigned char*>(s.Items), s.ElementSize, s.CompareFunction},
          static_cast<unsigned char*>(s.TemporaryBuffer),
          s.Left};
}
IndirectMergeAccess AccessOf(const IndirectMergeSortData& s) {
  return {{s.Items, s.CompareFunction}, s.TemporaryBuffer, s.Left};
}

// Three elements a, b, c at L, L + 1, R in order, stably, with at most three comparisons.
template <class A> void SortThree(const A& a, TLumoInt64 L, TLumoInt64 R) {
  const TLumoInt64 M = L + 1;
  if (a.Compare(L, M) <= 0) {
    if (a.Compare(M, R) <= 0) return;
    if (a.Compare(L, R) > 0) {  // c, a, b
      a.Swap(L, R);
      a.Swap(M, R);
    } else {  // a, c, b
      a.Swap(M, R);
    }
  } else if (a.Compare(L, R) <= 0) {  // b, a, c
    a.Swap(L, M);
  } else if (a.Compare(M, R) <= 0) {  // b, c, a
    a.Swap(L, M);
    a.Swap(M, R);
  } else {  // c, b, a
    a.Swap(L, R);
  }
}

// Merges the sorted halves L..Mid-1 and Mid..R; on equal elements the left one goes first.
template <class A> void Merge(const A& a, TLumoInt64 L, TLumoInt64 Mid, TLumoInt64 R) {
  TLumoInt64 i = L;
  while (i < Mid && a.Compare(i, Mid) <= 0) ++i;  // an ordered prefix stays where it is
  if (i == Mid) return;
  const TLumoInt64 start = i;
  TLumoInt64 k = i;
  a.ToBuffer(Mid, k++, 1);
  TLumoInt64 j = Mid + 1;
  for (; i < Mid && j <= R; ++k) {
    if (a.Compare(i, j) > 0)
      a.ToBuffer(j++, k, 1);
    else
      a.ToBuffer(i++, k, 1);
  }
  if (i < Mid) {
    a.ToBuffer(i, k, Mid - i);
    k += Mid - i;
  }
  if (j <= R) a.ToBuffer(j, k, R - j + 1);
  a.FromBuffer(start, R - start + 1);
}

// Sort: the shared data of the variant.
template <class Sort> void MergeSortJob(void* Self, PLumoJob Job, TLumoInt32) {
  auto* lumo = static_cast<TLumo*>(Self);
  const auto& m = LumoJobData<TLumoParallelMergeSortJobData>(Job);
  const Sort& s = *static_cast<const Sort*>(m.SortData);
  const TLumoInt64 L = m.Left, R = m.Right;
  if (L >= R) return;
  const auto a = AccessOf(s);
  const TLumoInt64 n = R - L + 1;
  if (n == 2) {
    if (a.Compare(L, R) > 0) a.Swap(L, R);
    return;
  }
  if (n == 3) {
    SortThree(a, L, R);
    return;
  }
  if (m.Depth == 0 || s.Granularity >= n) {
    InsertionSort(a, L, R);
    return;
  }
  const TLumoInt64 mid = L + (R - L) / 2;
  auto spawn = [&](TLumoInt64 from, TLumoInt64 to) {
    PLumoJob job = lumo->Acquire(MergeSortJob<Sort>, lumo, nullptr, nullptr, LumoJobTagFlags(Job), Job->ContextFlags);
    new (job->DataArea) TLumoParallelMergeSortJobData{m.SortData, from, to, m.Depth - 1};
    return job;
  };
  const PLumoJob halves[2] = {spawn(L, mid - 1), spawn(mid, R)};
  lumo->Invoke(std::span<const PLumoJob>(halves));
  Merge(a, L, mid, R);
}

// Bytes of a buffer of Count elements of Size bytes; std::bad_alloc when that exceeds memory.
size_t BufferBytes(TLumoInt64 Count, TLumoInt64 Size) {
  if (Count <= 0 || Size <= 0 || Count > std::numeric_limits<TLumoInt64>::max() / Size) throw std::bad_alloc();
  return static_cast<size_t>(Count * Size);
}

void RunTopMergeJob(TLumo* lumo, PLumoJob Root, TLumoJobMethodCode Routine, const void* SortData, TLumoInt64 Left,
                    TLumoInt64 Right, TLumoInt32 Depth) {
  PLumoJob top = lumo->Acquire(Routine, lumo, nullptr, nullptr, LumoJobTagFlags(Root), Root->ContextFlags);
  new (top->DataArea) TLumoParallelMergeSortJobData{SortData, Left, Right, Depth};
  lumo->Run(top);
  lumo->WaitRelease(top);
}

void DirectMergeSortRootJob(void* Self, PLumoJob Job, TLumoInt32) {
  const auto d = LumoJobData<TLumoParallelDirectMergeSortRootJobData>(Job);
  const auto buffer =
      std::make_unique_for_overwrite<unsigned char[]>(BufferBytes(d.Right - d.Left + 1, d.ElementSize));
  const DirectMergeSortData s{d.Items, buffer.get(), d.ElementSize, d.Granularity, d.CompareFunction, d.Left};
  RunTopMergeJob(static_cast<TLumo*>(Self), Job, MergeSortJob<DirectMergeSortData>, &s, d.Left, d.Right, d.Depth);
}

void IndirectMergeSortRootJob(void* Self, PLumoJob Job, TLumoInt32) {
  const auto d = LumoJobData<TLumoParallelIndirectMergeSortRootJobData>(Job);
  const auto buffer = std::make_unique_for_overwrite<void*[]>(BufferBytes(d.Right - d.Left + 1, sizeof(void*)) /
                                                               sizeof(void*));
  const IndirectMergeSortData s{d.Items, buffer.get(), d.Granularity, d.CompareFunction, d.Left};
  RunTopMergeJob(static_cast<TLumo*>(Self), Job, MergeSortJob<IndirectMergeSortData>, &s, d.Left, d.Right, d.Depth);
}

// floor(log2 n), lowered to Depth when smaller.
TLumoInt32 MergeSortBudget(TLumoInt64 Left, TLumoInt64 Right, TLumoInt32 Depth) {
  const TLumoInt32 budget = TLumoMath::BitScanReverse64(static_cast<TLumoUInt64>(Right - Left) + 1);
  return Depth < budget ? Depth : budget;
}

static_assert(sizeof(TLumoParallelDirectIntroSortJobData) <= sizeof(TLumoJob::DataArea));
static_assert(sizeof(TLumoParallelIndirectIntroSortJobData) <= sizeof(TLumoJob::DataArea));
static_assert(sizeof(TLumoParallelDirectMergeSortRootJobData) <= sizeof(TLumoJob::DataArea));
static_assert(sizeof(TLumoParallelIndirectMergeSortRootJobData) <= sizeof(TLumoJob::DataArea));
static_assert(sizeof(TLumoParallelMergeSortJobData) <= sizeof(TLumoJob::DataArea));

}  // namespace

PLumoJob TLumo::ParallelDirectIntroSort(void* Items, TLumoInt64 Left, TLumoInt64 Right, TLumoInt32 ElementSize,
                                        TLumoParallelSortCompareFunction CompareFunction, TLumoInt32 Granularity,
                                        TLumoInt32 Depth, PLumoJob ParentJob, TLumoUInt32 Flags,
                                        TLumoUInt32 ContextFlags) {
  PLumoJob job = Acquire(IntroSortJob<TLumoParallelDirectIntroSortJobData>, this, nullptr, ParentJob, Flags,
                         ContextFlags);
  new (job->DataArea) TLumoParallelDirectIntroSortJobData{
      Items, Left, Right, IntroSortBudget(Left, Right, Depth), ElementSize, Granularity, CompareFunction};
  return job;
}

PLumoJob TLumo::ParallelIndirectIntroSort(void** Items, TLumoInt64 Left, TLumoInt64 Right,
                                          TLumoParallelSortCompareFunction CompareFunction, TLumoInt32 Granularity,
                                          TLumoInt32 Depth, PLumoJob ParentJob, TLumoUInt32 Flags,
                                          TLumoUInt32 ContextFlags) {
  PLumoJob job = Acquire(IntroSortJob<TLumoParallelIndirectIntroSortJobData>, this, nullptr, ParentJob, Flags,
                         ContextFlags);
  new (job->DataArea) TLumoParallelIndirectIntroSortJobData{Items, Left, Right, IntroSortBudget(Left, Right, Depth),
                                                            Granularity, CompareFunction};
  return job;
}

PLumoJob TLumo::ParallelDirectMergeSort(void* Items, TLumoInt64 Left, TLumoInt64 Right, TLumoInt32 ElementSize,
                                        TLumoParallelSortCompareFunction CompareFunction, TLumoInt32 Granularity,
                                        TLumoInt32 Depth, PLumoJob ParentJob, TLumoUInt32 Flags,
                                        TLumoUInt32 ContextFlags) {
  if (Left >= Right || ElementSize <= 0) return nullptr;
  PLumoJob job = Acquire(DirectMergeSortRootJob, this, nullptr, ParentJob, Flags, ContextFlags);
  new (job->DataArea) TLumoParallelDirectMergeSortRootJobData{
      Items, Left, Right, MergeSortBudget(Left, Right, Depth), ElementSize, Granularity, CompareFunction};
  return job;
}

PLumoJob TLumo::ParallelIndirectMergeSort(void** Items, TLumoInt64 Left, TLumoInt64 Right,
                                          TLumoParallelSortCompareFunction CompareFunction, TLumoInt32 Granularity,
                                          TLumoInt32 Depth, PLumoJob ParentJob, TLumoUInt32 Flags,
                                          TLumoUInt32 ContextFlags) {
  if (Left >= Right) return nullptr;
  PLumoJob job = Acquire(IndirectMergeSortRootJob, this, nullptr, ParentJob, Flags, ContextFlags);
  new (job->DataArea) TLumoParallelIndirectMergeSortRootJobData{Items, Left, Right, MergeSortBudget(Left, Right, Depth),
                                                                Granularity, CompareFunction};
  return job;
}
