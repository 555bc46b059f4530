// kavo-render: renders a song file through the mixer and writes it as a WAV file through the WAV
// export, as the program's own export does.
//
//   kavo-render SONG OUT.wav [--rate R] [--interpolation NAME] [--seconds S] [--bits B] [--float]
//               [--bank FILE]
//
// NAME: nearest, linear, cubic, polyphase, sinc8 .. sinc1024 (default cubic). Without --seconds
// the whole song is rendered once; with it, rendering stops at the first buffer that reaches S
// seconds. Exit status 1 when the song does not load or the file cannot be written whole; an
// existing file is then left as it was. OUT.wav may be a device or pipe (/dev/stdout), and SONG a
// pipe (/dev/stdin). A MIDI file takes its instruments from the General MIDI bank: FILE, else
// "GM.DLS" or "GM.SF2" beside the program, else the system's (Debian's default-GM.sf2).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../KavoRenderSupport.h"
#include "EngineExportWAV.h"
#include "EngineModularManager.h"
#include "EnginePlugin.h"
#include "EnginePluginScanner.h"
#include "EngineTrackMixerDevice.h"
#include "EngineUtils.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kavo-render SONG OUT.wav [--rate R] [--interpolation NAME] [--seconds S] [--bits B] [--float] "
               "[--bank FILE]\n"
               "NAME: nearest linear cubic polyphase sinc8 sinc16 sinc32 sinc64 sinc128 sinc256 sinc512 sinc1024\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string songPath = argv[1];
  const std::string outPath = argv[2];
  int32_t rate = 44100;
  int32_t bits = 16;
  bool floatOutput = false;
  double seconds = -1.0;
  std::string bank;
  const kavorender::TInterpolation* kind = kavorender::FindInterpolation("cubic");
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--rate") {
      const char* v = value();
      if (v == nullptr) return Usage();
      rate = std::atoi(v);
    } else if (arg == "--interpolation") {
      const char* v = value();
      if (v == nullptr || (kind = kavorender::FindInterpolation(v)) == nullptr) return Usage();
    } else if (arg == "--seconds") {
      const char* v = value();
      if (v == nullptr) return Usage();
      seconds = std::atof(v);
    } else if (arg == "--bits") {
      const char* v = value();
      if (v == nullptr) return Usage();
      bits = std::atoi(v);
    } else if (arg == "--bank") {
      const char* v = value();
      if (v == nullptr) return Usage();
      bank = v;
    } else if (arg == "--float") {
      floatOutput = true;
    } else {
      return Usage();
    }
  }
  if (rate < 8000 || rate > 384000) return Usage();
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return Usage();

  // The song's plug-ins open as in the program: its plug-in hosts, and the scan cache it keeps in
  // its data folder to find a plug-in file again by its identity.
  EngineUtils::InitEngine();
  InitPluginScanner();
  PluginScanner->LoadCacheFile(EngineUtils::EngineWritableDataPath() + "pluginscan.dat");
  EngineUtils::FindBank(EngineUtils::BankCandidates(bank, {}));
  if (!bank.empty() && EngineUtils::BankPath.rfind(bank, 0) != 0)
    std::fprintf(stderr, "kavo-render: %s: not a usable sound bank%s%s\n", bank.c_str(),
                 EngineUtils::BankPath.empty() ? "" : "; using ", EngineUtils::BankPath.c_str());
  auto song = std::make_unique<TEngineTrack>();
  if (!song->LoadFromFile(songPath)) {
    std::fprintf(stderr, "kavo-render: %s: %s\n", songPath.c_str(),
                 song->LoadFailure.empty() ? "not a song this program reads" : song->LoadFailure.c_str());
    return 1;
  }
  if (!song->LoadNotice.empty()) std::fprintf(stderr, "kavo-render: %s: %s\n", songPath.c_str(), song->LoadNotice.c_str());
  // The render goes on without a plug-in that did not open, and says so.
  for (int32_t j = 0; song->ModularManager && j < song->ModularManager->Count(); ++j) {
    const auto* slot = dynamic_cast<const TEngineModularPluginOperator*>(song->ModularManager->GetItem(j));
    if (slot && !(slot->Plugin && slot->Plugin->Active))
      std::fprintf(stderr, "kavo-render: %s: plug-in not loaded: %s\n", songPath.c_str(),
                   !slot->Identity.Name.empty() ? slot->Identity.Name.c_str() : slot->Identity.FileName.c_str());
  }
  auto mixer = kavorender::MakeOfflineMixer(*song, rate, kind->Mode, 16384);
  mixer->Bits = static_cast<uint8_t>(floatOutput ? 32 : bits);
  mixer->FloatingPoint = floatOutput;
  mixer->InitBuffer();
  TEngineTrackMixerDevice device(*mixer);

  kavorender::TStopAt stop;
  stop.Mixer = mixer.get();
  if (seconds >= 0.0) stop.Frames = static_cast<int64_t>(seconds * rate);
  TEngineExportWAV exporter(&device, false, false, true, kavorender::KeepRendering, &stop);
  // Written through a temporary file: a failed or cut-short write leaves an existing file whole.
  std::string why;
  if (!exporter.ExportTrackToFile(outPath, &why)) {
    std::fprintf(stderr, "kavo-render: %s: not written: %s\n", outPath.c_str(), why.c_str());
    return 1;
  }
  // On standard error, so that the WAV file itself can go to standard output.
  std::fprintf(stderr, "%s: %.3f s at %d Hz, %s\n", outPath.c_str(), static_cast<double>(mixer->RenderedSamples) / rate, rate,
              kind->Name);
  return 0;
}
