// The background plug-in scan: a thread with a private scanner walks the folders and identifies
// every file, while the main thread polls it and takes the result over into PluginScanner. Only
// the main thread starts, polls and stops a scan; the progress values and the done flag are
// atomics that only the scan thread writes.

#include <atomic>
#include <memory>
#include <thread>

#include "Engine/Plugins/EnginePluginScanner.h"

namespace {

struct TPluginScanThread {
  TPluginScanner Scanner;
  std::string VST2Paths;
  std::string VST3Paths;
  std::string CLAPPaths;
  std::thread Thread;
};

std::unique_ptr<TPluginScanThread> PluginScanThread;
std::atomic<bool> PluginScanDone{false};

// Detaches the running scan from the global, waits for its thread and hands it over.
std::unique_ptr<TPluginScanThread> PluginScanTakeThread() {
  std::unique_ptr<TPluginScanThread> scan = std::move(PluginScanThread);
  if (scan && scan->Thread.joinable()) scan->Thread.join();
  PluginScanDone = false;
  return scan;
}

}  // namespace

bool PluginScanStart(const std::string& VST2Paths, const std::string& VST3Paths, const std::string& CLAPPaths) {
  if (PluginScanThread) return false;
  PluginScanDone = false;
  auto scan = std::make_unique<TPluginScanThread>();
  scan->VST2Paths = VST2Paths;
  scan->VST3Paths = VST3Paths;
  scan->CLAPPaths = CLAPPaths;
  TPluginScanThread* running = scan.get();
  PluginScanThread = std::move(scan);
  running->Thread = std::thread([running] {
    try {
      running->Scanner.Scan(running->VST2Paths, running->VST3Paths, running->CLAPPaths);
    } catch (...) {
    }
    PluginScanDone.store(true, std::memory_order_release);
  });
  return true;
}

bool PluginScanPoll() {
  if (!PluginScanThread || !PluginScanDone.load(std::memory_order_acquire)) return false;
  std::unique_ptr<TPluginScanThread> scan = PluginScanTakeThread();
  if (PluginScanner) {
    PluginScanner->Items.assign(scan->Scanner.Items.begin(), scan->Scanner.Items.begin() + scan->Scanner.Count);
    PluginScanner->Count = scan->Scanner.Count;
    PluginScanner->Rejected = std::move(scan->Scanner.Rejected);
  }
  return true;
}

void PluginScanStop() {
  if (!PluginScanThread) return;
  // Quitting during a scan ends the running identification and skips the files still to come.
  PluginScanThread->Scanner.Cancelled = true;
  PluginScanTakeThread();
}

bool PluginScanIsRunning() { return PluginScanThread != nullptr; }

int32_t PluginScanProgressIndex() { return PluginScanThread ? PluginScanThread->Scanner.ProgressIndex.load() : 0; }

int32_t PluginScanProgressTotal() { return PluginScanThread ? PluginScanThread->Scanner.ProgressTotal.load() : 0; }
