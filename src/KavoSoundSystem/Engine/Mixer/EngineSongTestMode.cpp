// The song test mode: every item is one line, numbers in plain decimal, Booleans as "TRUE" or
// "FALSE", levels with six decimals.

#include "Engine/Mixer/EngineSongTestMode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Engine/EngineUtils.h"
#include "Engine/Samples/EngineGMBank.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"

namespace {

const char* Boolean(bool value) { return value ? "TRUE" : "FALSE"; }

// The 64 characters hold any finite float: the largest, about 3.4e38, takes 39 digits before the
// point, plus a sign, the point, six decimals and the terminator, 48 in all.
std::string Level(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", double(value));
  return text;
}

std::string Trimmed(const std::string& text) { return KavoUtils::Trim(text); }

// Goes by Kind() alone, so a kind without a case of its own prints as the base class. The results
// are string literals, and the caller never frees them.
const char* OperatorClassName(const TEngineModularOperator& op) {
  switch (op.Kind()) {
    case emkConnection: return "TEngineModularConnectionOperator";
    case emkFinalOut: return "TEngineModularFinalOutOperator";
    case emkMaster: return "TEngineModularMasterOperator";
    case emkChannel: return "TEngineModularChannelOperator";
    case emkEffect: return "TEngineModularEffectOperator";
    case emkInstrument: return "TEngineModularInstrumentOperator";
    case emkAmplifier: return "TEngineModularAmpiferOperator";
    case emkMIDIOutDevice: return "TEngineModularMIDIOutDeviceOperator";
    case emkInternalEffect: return "TEngineModularInternalEffectOperator";
    case emkInternalInstrument: return "TEngineModularInternalInstrumentOperator";
    default: return "TEngineModularOperator";
  }
}

// Mixes Blocks buffers; the peak is the largest absolute float value that came out.
float MixBlocks(TEngineTrackMixer& mixer, std::vector<float>& buffer, int64_t blocks) {
  float peak = 0.0f;
  // An exception leaving a thread's function would end the process through std::terminate, so it
  // stops here. The peak keeps what the finished blocks gave.
  try {
    for (int64_t b = 0; b < blocks; ++b) {
      // Zeroed before each block, so samples that Read leaves unwritten count as silence and not
      // as a repeat of the previous block.
      std::fill(buffer.begin(), buffer.end(), 0.0f);
      // A false result means the same block is asked for again; the loop has no limit of its own
      // and ends only when Read returns true or throws.
      while (!mixer.Read(buffer.data(), nullptr)) {
      }
      if (mixer.MIDIManager) mixer.MIDIManager->Events.Clear();
      // A NaN sample leaves the peak as it was, because std::max returns its first argument when
      // the comparison is false.
      for (float v : buffer) peak = std::max(peak, std::fabs(v));
    }
  } catch (...) {
    // The main thread prints what was gathered so far.
  }
  return peak;
}

}  // namespace

// Runs in a fixed order: parse the arguments, load the song, print its graph and instruments,
// optionally repoint one instrument, mix, then print the counters and the peak. Returns -1 when no
// song is named, 1 when the song does not load and 0 after a run, even a silent one.
int SongTestMain(const std::vector<std::string>& arguments, std::ostream& out) {
  size_t at = 1;
  while (at + 1 < arguments.size() && arguments[at] != "--testsong") ++at;
  // The search also stops at the last argument, so "--testsong" with nothing after it ends here
  // just like a missing option.
  if (at + 1 >= arguments.size() || arguments[at + 1].empty()) return -1;
  const std::string path = arguments[at + 1];
  int32_t seconds = 4;
  if (at + 2 < arguments.size()) {
    char* end = nullptr;
    const long value = std::strtol(arguments[at + 2].c_str(), &end, 10);
    // The whole argument must be a number from 1 to 86400. "10s", "0" and "86401" all keep the 4
    // seconds, and a number too large for long comes back as LONG_MAX, which the upper bound
    // rejects.
    if (end != arguments[at + 2].c_str() && *end == '\0' && value > 0 && value <= 24 * 3600) seconds = int32_t(value);
  }
  // Read only from the third place after the option, in any letter case. In "--testsong a.it
  // noprogram" the word stands where the seconds belong, so it has no effect; "--testsong a.it 4
  // noprogram" works.
  const bool bend = at + 3 < arguments.size() && KavoUtils::UpperCase(arguments[at + 3]) == "NOPROGRAM";

  // The scan cache the program keeps in its data folder (not beside the executable), and the
  // plug-in files of the default folders.
  PluginScanLoadList(EngineUtils::EngineWritableDataPath());
  out << "song:   " << path << '\n';
  out << "list:   " << PluginScanner->Count << " plugins known from the last scan\n";

  // A plug-in that takes the process down (while the song loads or plays) is named on standard
  // error before it ends, and what was printed until then is out.
  InstallPluginCrashReport("testsong: ");
  out.flush();
  // A MIDI file takes its instruments from the General MIDI bank.
  EngineUtils::FindBank(EngineUtils::BankCandidates({}, EngineUtils::EngineWritableDataPath()));
  auto song = std::make_unique<TEngineTrack>();
  bool loaded = false;
  // An exception while loading counts as a failed load, so both ways end in the same report and
  // return value.
  try {
    loaded = song->LoadFromFile(path);
  } catch (...) {
    loaded = false;
  }
  if (!loaded) {
    out << "load:   no\n";
    if (!song->LoadFailure.empty()) out << "why:    " << song->LoadFailure << '\n';
    return 1;
  }
  out << "load:   yes, \"" << Trimmed(song->Name) << "\"\n";
  if (!song->LoadNotice.empty()) out << "note:   " << song->LoadNotice << '\n';
  out << "type:   " << int(song->TrackType) << " (QXT is " << int(ettQXT) << ")\n";
  out << "instr:  " << Boolean(song->InstrumentMode) << '\n';
  TEngineModularManager& graph = *song->ModularManager;
  out << "chain:  " << graph.Count() << " operators\n";
  for (int32_t j = 0; j < graph.Count(); ++j) {
    const TEngineModularOperator* op = graph.GetItem(j);
    // An empty slot prints no line, but j still counts it, so the numbers match those of the
    // "operator" lines printed after mixing.
    if (!op) continue;
    out << "        " << j << ' ' << OperatorClassName(*op) << "  in " << op->Inputs.Count() << " out "
        << op->Outputs.Count() << "  mode " << op->ActiveMode;
    if (const auto* plugin = dynamic_cast<const TEngineModularPluginOperator*>(op)) {
      out << "  number " << plugin->PluginNumber;
      if (plugin->Plugin && plugin->Plugin->Active) out << "  plugin \"" << Trimmed(plugin->Plugin->Name) << '"';
      else if (plugin->SkipPluginProcessing) out << "  PLUGIN NOT LOADED";
      else {
        // Named, with the reason, as kavo-render and the program say it.
        const auto missing = TEngineModularManager::MissingPluginOf(*plugin);
        out << "  PLUGIN NOT LOADED \"" << missing.Name << "\": " << missing.Why;
      }
    }
    out << '\n';
  }
  for (int32_t i = 1; i <= 32; ++i) {
    const TEngineInstrument* instrument = song->Instruments[size_t(i)].get();
    // A plug-in number below 0 means none.
    if (!instrument || (Trimmed(instrument->Name).empty() && instrument->Plugin < 0)) continue;
    out << "        instrument " << i << " \"" << Trimmed(instrument->Name) << "\"  plugin number "
        << instrument->Plugin << "  midi channel " << int(instrument->MIDIChannel) << "  midi program "
        << int(instrument->MIDIProgram) << '\n';
  }
  // Changes only the loaded song in memory, and before PlayInit. The instrument lines above
  // therefore show the values from before the change, while the route check below compares with
  // the new ones.
  if (bend) {
    const TEngineModularPluginOperator* found = nullptr;
    for (int32_t j = 0; j < graph.Count() && !found; ++j) {
      const auto* plugin = dynamic_cast<const TEngineModularPluginOperator*>(graph.GetItem(j));
      // The first active plug-in in graph order wins; one that is present but inactive is passed
      // over.
      if (plugin && plugin->Plugin && plugin->Plugin->Active) found = plugin;
    }
    if (!found) {
      out << "bent:   no, this song carries no plugin in its chain\n";
    } else {
      for (int32_t i = 1; i <= 32; ++i) {
        TEngineInstrument* instrument = song->Instruments[size_t(i)].get();
        if (!instrument || Trimmed(instrument->Name).empty()) continue;
        instrument->Plugin = found->PluginNumber;
        instrument->MIDIChannel = 0;
        instrument->MIDIProgram = 255;
        out << "bent:   instrument " << i << " \"" << Trimmed(instrument->Name) << "\" now points at plugin number "
            << found->PluginNumber << ", its program is off\n";
        // Only the first named instrument is repointed.
        break;
      }
    }
  }

  auto mixer = std::make_unique<TEngineTrackMixer>(song.get());
  // 32-bit float output matches the vector of floats that MixBlocks reads, so the format is set
  // before the buffer is initialised and its size queried.
  mixer->Bits = 32;
  mixer->FloatingPoint = true;
  mixer->WaitForResamplingTables(true);
  song->SetMaxMixerChannels(256);
  song->SetMixFrequenz(mixer->SampleRate);
  mixer->InitBuffer();
  // The size is in bytes and the vector counts floats: 4096 bytes become 1024 elements. The
  // minimum of 4 leaves room for at least one.
  std::vector<float> buffer(size_t(std::max(mixer->HoleAusgabeBufferGroesse(), 4)) / sizeof(float));
  song->Playing = true;
  song->PlayInit();
  mixer->Clear();
  const int64_t frames = std::max(mixer->HoleBufferSamplesGroesse(), 1);
  // At 44100 Hz and 1024 frames a block, 4 seconds give 176400 / 1024 = 172 blocks, rounded down.
  // The product needs 64 bits: 86400 seconds at that rate are about 3.8 billion frames.
  const int64_t blocks = std::max<int64_t>(int64_t(seconds) * mixer->SampleRate / frames, 1);

  float peak = 0.0f;
  out.flush();
  std::thread mixThread([&] { peak = MixBlocks(*mixer, buffer, blocks); });
  // Until the join returns, this thread touches neither the song, the mixer nor the peak, so the
  // lambda can use them by reference without a lock.
  mixThread.join();

  out << "mixed:  " << blocks << " blocks, " << seconds << " seconds\n";
  out << "played: order " << song->CurrentOrder << " row " << song->CurrentRow << " of pattern "
      << song->CurrentPattern << ", playing " << Boolean(song->Playing) << '\n';
  for (int32_t j = 0; j < graph.Count(); ++j) {
    const auto* plugin = dynamic_cast<const TEngineModularPluginOperator*>(graph.GetItem(j));
    // Inactive plug-ins are listed here too, unlike in the search for one to repoint.
    if (plugin && plugin->Plugin)
      out << "        operator " << j << " got " << plugin->Plugin->MIDIEventCount << " midi events\n";
  }
  out << "ops:    " << int64_t(ModularPluginProcessCalls) << " asked, " << int64_t(ModularPluginProcessDoIt)
      << " did a block\n";
  // These counters belong to the class and not to this song object.
  out << "route:  " << TEngineTrack::MIDIOutCalls << " calls, " << TEngineTrack::MIDIOutWithInstrument
      << " with an instrument, " << TEngineTrack::MIDIOutMatched << " matched an operator\n";
  for (int32_t j = 0; j < 64; ++j)
    for (int32_t k = 0; k < 16; ++k) {
      const int64_t count = TEngineTrack::MIDIOutPairs[size_t(j)][size_t(k)];
      if (count <= 0) continue;
      out << "        instrument " << j << " fed plugin number " << k << ": " << count << " times";
      const TEngineInstrument* instrument = song->Instruments[size_t(j)].get();
      // Compares the number the events went to with the instrument's present plug-in number; an
      // empty instrument slot gets no remark.
      if (instrument && instrument->Plugin != k) out << "  <- but that instrument points at " << instrument->Plugin;
      out << '\n';
    }
  // A plug-in that broke down or whose output was silenced, by name, on standard error.
  for (const std::string& report : graph.TakePluginReports()) std::cerr << "testsong: " << report << '\n';
  out << "peak:   " << Level(peak) << '\n';
  // A peak of 0.0000006 is printed as 0.000001 by rounding and still counts as silence here.
  if (peak < 0.000001f) out << "        -> nothing came out at all\n";
  // The mixer was built on a plain pointer to the song, so it goes first. The graph reference is
  // dead once the song is freed.
  mixer.reset();
  song.reset();
  return 0;
}
