/*
 * Collects started jobs in a growing array whose first CountJobs entries are the recorded ones,
 * with Waited telling the destructor whether it must still wait before it gives them back to
 * Owner.
 */
#include "KavoUtils/Lumo/LumoScope.h"

#include <algorithm>

TLumoScope::~TLumoScope() {
  // A job run after the last Wait may still be running: it must complete before its release.
  if (!Waited) Wait();
  Owner->Release(std::span<const PLumoJob>(Jobs.data(), static_cast<size_t>(CountJobs)));
}

void TLumoScope::Run(PLumoJob Job) {
  Owner->Run(Job);
  // Grows ahead of need: the first job takes the array from 0 to 2 entries, the second to 4.
  if (static_cast<size_t>(CountJobs) + 1 >= Jobs.size()) Jobs.resize((static_cast<size_t>(CountJobs) + 1) * 2);
  Jobs[static_cast<size_t>(CountJobs++)] = Job;
  Waited = false;
}

void TLumoScope::Run(std::span<const PLumoJob> Jobs) {
  Owner->Run(Jobs);
  if (Jobs.empty()) return;
  const size_t n = Jobs.size();
  if (static_cast<size_t>(CountJobs) + n >= this->Jobs.size()) this->Jobs.resize((static_cast<size_t>(CountJobs) + n) * 2);
  std::copy(Jobs.begin(), Jobs.end(), this->Jobs.begin() + CountJobs);
  CountJobs += static_cast<TLumoInt32>(n);
  Waited = false;
}

void TLumoScope::Run(TLumoJobTask* JobTask) { Run(Owner->Acquire(JobTask, nullptr, nullptr, 0, 0)); }

void TLumoScope::Run(std::span<TLumoJobTask* const> JobTasks) {
  for (TLumoJobTask* task : JobTasks) Run(task);
}

void TLumoScope::Wait() {
  Waited = true;
  if (CountJobs > 0) {
    // Cuts off the spare entries so that the span covers recorded jobs only; the next Run grows
    // the array again.
    Jobs.resize(static_cast<size_t>(CountJobs));
    Owner->Wait(std::span<const PLumoJob>(Jobs));
  }
}
