#pragma once
// A group of jobs started together and waited for together: every job run through the scope is
// recorded, Wait waits for all of them, and the scope's end waits (when jobs were run since the
// last Wait) and releases them. A scope belongs to the thread that uses it.

#include "KavoUtils/Lumo/Lumo.h"

class TLumoScope {
public:
  explicit TLumoScope(TLumo* Owner) : Owner(Owner) {}
  TLumoScope(const TLumoScope&) = delete;
  TLumoScope& operator=(const TLumoScope&) = delete;
  ~TLumoScope();

  // Runs the job(s) and records them (nil entries too; the scheduler skips them).
  void Run(PLumoJob Job);
  void Run(std::span<const PLumoJob> Jobs);
  // Acquires a job for the task (no data, no parent, flags 0) and runs and records it.
  void Run(TLumoJobTask* JobTask);
  void Run(std::span<TLumoJobTask* const> JobTasks);
  // Waits until every recorded job has completed.
  void Wait();

  TLumo* const Owner;
  bool Waited = false;  // no job has been run since the last Wait
  TPLumoJobs Jobs;      // may be longer than CountJobs; the extra entries are nil
  TLumoInt32 CountJobs = 0;
};
