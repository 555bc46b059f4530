// Parallel-for: a loop over an index range as a tree of jobs. All job data lives in the job
// records: the start data in the start job, the range data in every chunk and sub-range job.
#include "KavoUtils/Lumo/Lumo.h"

#include <cstring>
#include <new>

namespace {

// A plain routine travels in a method's code pointer (with a null Self) and is called as what it
// is: the casts go through void (*)(), which stands for any function type, and back.
template <class TTo, class TFrom>
TTo FunctionAs(TFrom From) {
  return reinterpret_cast<TTo>(reinterpret_cast<void (*)()>(From));
}

// The start data of the plain and method forms.
struct StartData {
  TLumoParallelForMethod Method;  // Self is nil for a plain routine
  void* Data;
  TLumoInt64 FromIndex, ToIndex;
  TLumoInt32 Granularity;
  TLumoInt32 Depth;
  bool CanSpread;

  void Process(PLumoJob Job, TLumoInt32 ThreadIndex, TLumoInt64 From, TLumoInt64 To) const {
    if (Method.Self != nullptr)
      Method.Code(Method.Self, Job, ThreadIndex, Data, From, To);
    else
      FunctionAs<TLumoParallelForProcedure>(Method.Code)(Job, ThreadIndex, Data, From, To);
  }
};

// The start data of the reference form: it holds a copy of the body until the start routine ends.
struct ReferenceStartData {
  TLumoParallelForReferenceProcedure ParallelForReferenceProcedure;
  void* Data;
  TLumoInt64 FromIndex, ToIndex;
  TLumoInt32 Granularity;
  TLumoInt32 Depth;
  bool CanSpread;

  void Process(PLumoJob Job, TLumoInt32 ThreadIndex, TLumoInt64 From, TLumoInt64 To) const {
    if (ParallelForReferenceProcedure) ParallelForReferenceProcedure(Job, ThreadIndex, Data, From, To);
  }
};

template <class S> struct RangeData {
  const S* StartJobData;
  TLumoInt64 FromIndex, ToIndex;
  TLumoInt32 Depth;
};

static_assert(sizeof(StartData) <= sizeof(TLumoJob::DataArea));
static_assert(sizeof(ReferenceStartData) <= sizeof(TLumoJob::DataArea));
static_assert(sizeof(RangeData<StartData>) <= sizeof(TLumoJob::DataArea));

TLumoUInt32 LoadFlags(PLumoJob Job) { return __atomic_load_n(&Job->Flags, __ATOMIC_SEQ_CST); }

// The job routines of one form (S: its start data).
template <class S> struct Routines {
  using Range = RangeData<S>;

  static PLumoJob AcquireRange(TLumo* Lumo, PLumoJob Job, const Range& R) {
    PLumoJob job = Lumo->Acquire(RangeJob, Lumo, nullptr, nullptr, LumoJobTagFlags(Job), Job->ContextFlags);
    new (job->DataArea) Range(R);
    return job;
  }

  static void StartJob(void* Self, PLumoJob Job, TLumoInt32 ThreadIndex) {
    auto* lumo = static_cast<TLumo*>(Self);
    S& s = LumoJobData<S>(Job);
    struct Finalise {
      S& s;
      ~Finalise() { s.~S(); }
    } finalise{s};
    if (s.FromIndex > s.ToIndex) return;
    // In 128 bits: the range may span every 64-bit index.
    const __int128 count = static_cast<__int128>(s.ToIndex) - s.FromIndex + 1;
    if (count <= s.Granularity) {
      // Processed here, with a copy of the start job whose data area holds the range.
      TLumoJob copy;
      std::memcpy(static_cast<void*>(&copy), Job, sizeof copy);
      new (copy.DataArea) Range{&s, s.FromIndex, s.ToIndex, s.Depth};
      s.Process(&copy, ThreadIndex, s.FromIndex, s.ToIndex);
      return;
    }
    __int128 chunks = s.CanSpread ? count / s.Granularity : 1;
    if (chunks < 1) chunks = 1;
    if (chunks > 32) chunks = 32;
    const __int128 chunkSize = count / chunks;
    const __int128 remainder = count - chunks * chunkSize;
    PLumoJob jobs[32];
    __int128 from = s.FromIndex;
    for (int i = 0; i < chunks; ++i) {
      const __int128 size = chunkSize + (i < remainder ? 1 : 0);
      const __int128 to = from + size - 1 < s.ToIndex ? from + size - 1 : s.ToIndex;
      jobs[i] = AcquireRange(lumo, Job, {&s, static_cast<TLumoInt64>(from), static_cast<TLumoInt64>(to), s.Depth});
      lumo->Run(jobs[i]);
      from += size;
    }
    for (int i = 0; i < chunks; ++i) lumo->WaitRelease(jobs[i]);
  }

  static void RangeJob(void* Self, PLumoJob Job, TLumoInt32 ThreadIndex) {
    auto* lumo = static_cast<TLumo*>(Self);
    Range& r = LumoJobData<Range>(Job);
    const S& s = *r.StartJobData;
    if (r.FromIndex > r.ToIndex) return;
    const __int128 count = static_cast<__int128>(r.ToIndex) - r.FromIndex + 1;
    if (count <= s.Granularity || r.Depth <= 0) {
      s.Process(Job, ThreadIndex, r.FromIndex, r.ToIndex);
      return;
    }
    const TLumoUInt32 flags = LoadFlags(Job);
    if ((flags & LumoJobFlagFromWorkerAllocator) &&
        static_cast<TLumoInt32>(flags & LumoJobFlagWorkerIndexMask) != ThreadIndex) {
      // Stolen: split in two halves; the first holds (count - 1) div 2 indices.
      const TLumoInt64 half = static_cast<TLumoInt64>((static_cast<__int128>(r.ToIndex) - r.FromIndex) / 2);
      const TLumoInt64 firstTo = r.FromIndex + half - 1;
      const PLumoJob pair[] = {AcquireRange(lumo, Job, {&s, r.FromIndex, firstTo, r.Depth - 1}),
                               AcquireRange(lumo, Job, {&s, firstTo + 1, r.ToIndex, r.Depth - 1})};
      lumo->Invoke(std::span<const PLumoJob>(pair));
      return;
    }
    // Keep Granularity indices, hand the rest on where idle workers may steal it.
    const TLumoInt64 restFrom = r.FromIndex + s.Granularity;
    PLumoJob rest = AcquireRange(lumo, Job, {&s, restFrom, r.ToIndex, r.Depth - 1});
    r.ToIndex = restFrom - 1;
    lumo->Run(rest);
    s.Process(Job, ThreadIndex, r.FromIndex, r.ToIndex);
    lumo->WaitRelease(rest);
  }
};

}  // namespace

PLumoJob TLumo::ParallelFor(void* Data, TLumoInt64 FromIndex, TLumoInt64 ToIndex, TLumoParallelForProcedure Procedure,
                            TLumoInt32 Granularity, TLumoInt32 Depth, PLumoJob ParentJob, TLumoUInt32 Flags,
                            TLumoUInt32 ContextFlags) {
  return ParallelFor(Data, FromIndex, ToIndex,
                     TLumoParallelForMethod{FunctionAs<TLumoParallelForMethodCode>(Procedure), nullptr},
                     Granularity, Depth, ParentJob, Flags, ContextFlags);
}

PLumoJob TLumo::ParallelFor(void* Data, TLumoInt64 FromIndex, TLumoInt64 ToIndex, TLumoParallelForMethod Method,
                            TLumoInt32 Granularity, TLumoInt32 Depth, PLumoJob ParentJob, TLumoUInt32 Flags,
                            TLumoUInt32 ContextFlags) {
  PLumoJob job = Acquire(Routines<StartData>::StartJob, this, nullptr, ParentJob, Flags, ContextFlags);
  new (job->DataArea) StartData{Method, Data, FromIndex, ToIndex, Granularity < 1 ? 1 : Granularity, Depth, CanSpread()};
  return job;
}

PLumoJob TLumo::ParallelFor(void* Data, TLumoInt64 FromIndex, TLumoInt64 ToIndex,
                            const TLumoParallelForReferenceProcedure& ReferenceProcedure, TLumoInt32 Granularity,
                            TLumoInt32 Depth, PLumoJob ParentJob, TLumoUInt32 Flags, TLumoUInt32 ContextFlags) {
  PLumoJob job = Acquire(Routines<ReferenceStartData>::StartJob, this, nullptr, ParentJob, Flags, ContextFlags);
  new (job->DataArea) ReferenceStartData{ReferenceProcedure, Data,  FromIndex,  ToIndex,
                                         Granularity < 1 ? 1 : Granularity, Depth, CanSpread()};
  return job;
}
