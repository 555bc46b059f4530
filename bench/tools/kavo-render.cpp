// kavo-render: renders a song file through the mixer and writes it as a WAV file through the WAV
// export, as the program's own export does.
//
//   kavo-render SONG OUT.wav [--rate R] [--interpolation NAME] [--seconds S] [--from F | --tail T [--limit L]]
//               [--bits B] [--float] [--bank FILE] [-pdc]
//
// NAME: nearest, linear, cubic, polyphase, sinc8 .. sinc1024 (default cubic), or the settings page's
// name of the same kind (Nearest, Linear, CubicSpline, PolyphaseFIR, FastSINC8 .. FastSINC1024, and SINC8 ..
// SINC1024: the windowed sinc of that many points, as the program plays it). Without --seconds
// the whole song is rendered once; with it, rendering stops at the first buffer that reaches S
// seconds. Exit status 1 when the song does not load (with the reason) or the file cannot be
// written whole; an existing file is then left as it was. Whatever signal ends the tool, an
// existing file is left as it was and no temporary file beside it (the write path removes it).
// An output that is the song's own file is refused. OUT.wav may be a device or pipe (/dev/stdout;
// the WAV then streams, its sizes written as unknown), and SONG a pipe (/dev/stdin).
// A song longer than a WAV file holds (4 GiB: 6 h 45 min of 16-bit stereo at 44.1 kHz) ends at
// the limit: the file is written, valid and cut there, a warning says how much of the song it
// holds, and the status is 0 (the render asked for is made as far as the format reaches, as the
// program's export makes it). KAVO_RENDER_DATA_LIMIT in the environment (bytes of sample data)
// lowers that limit, so that tests reach it without writing 4 GiB.
// Status 2 for arguments it cannot use; --help prints the usage.
// The render makes up the latency every plug-in reports, as the program's export does (a bounce
// is in time whatever live playback does); "-pdc", the program's switch for live playback, is
// taken and changes nothing here. A plug-in that does not open is named on standard error and the
// song renders without it; one that crashes the process is named there before the process ends.
// A MIDI file takes its instruments from the General MIDI bank: FILE, else "GM.DLS" or "GM.SF2"
// beside the program, else the system's (Debian's default-GM.sf2).
// With --from the song's ticks up to F seconds are played without rendering (an FM
// chip takes their register writes but makes no samples, so its notes settle within a second or
// two of the start) and the file starts with the last tick that begins by F. With --tail the
// song is first played to its end without rendering (or to L seconds, default 3600, when it has
// not ended by then), then started again and rendered from T seconds before that end. The report
// line says where the file starts ("from X s") and, with --tail, where the song ended ("end E s",
// "open" when it had not). A song that ends before the start gives a file without samples.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../KavoRenderSupport.h"
#include "../KavoToolArguments.h"
#include "Engine/Devices/EngineExportWAV.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Mixer/EngineTrackMixerDevice.h"
#include "Engine/EngineUtils.h"
#include "Engine/Plugins/EngineStart.h"
#include "Engine/Samples/EngineGMBank.h"
#include "Internal/State/GlobalsSettings.h"
#include "KavoUtils/KavoUtils.h"

namespace {

constexpr const char* UsageText =
    "usage: kavo-render SONG OUT.wav [--rate R] [--interpolation NAME] [--seconds S] [--from F | --tail T [--limit L]]\n"
    "                   [--bits B] [--float] [--bank FILE] [-pdc]\n"
    "R: 8000 to 384000 (default 44100); S: 0 to 1000000 (default: the whole song); F, T: seconds from 0; L: seconds above 0 (default 3600)\n"
    "B: 8, 16, 24 or 32\n"
    "Plug-in latency is always made up; -pdc, the program's switch for playback, changes nothing here\n"
    "NAME: nearest linear cubic polyphase sinc8 sinc16 sinc32 sinc64 sinc128 sinc256 sinc512 sinc1024,\n"
    "      or the settings page's name: Nearest Linear CubicSpline PolyphaseFIR FastSINC8 .. FastSINC1024,\n"
    "      SINC8 .. SINC1024 (the windowed sinc of that many points)\n";

int Refuse(const std::string& message) { return kavotool::Refuse("kavo-render", message, UsageText); }

// The stop of the export with where it starts: --from or --tail.
struct TStop {
  kavorender::TStopAt At;
  TEngineTrackMixerDevice* Device = nullptr;
  int64_t Skip = 0;         // frames to play without rendering before the first buffer
  int64_t Tail = -1;        // with --tail: the frames before the song's end to render from
  int64_t Limit = 0;        // with --tail: where the walk to the end gives up
  int64_t End = -1;         // with --tail: the song's end found (Limit when open)
  bool Open = false;        // with --tail: the song had not ended by Limit
  int64_t Skipped = -1;     // -1 until the skip is done
  const TEngineExportWAV* Export = nullptr;  // its LatencyDropped frames are rendered but not written
};

// Plays to the start before the first buffer, then cancels the export once the frames are
// reached.
bool Progress(void* Data, int32_t percent) {
  TStop& stop = *static_cast<TStop*>(Data);
  // The first call comes after the export has started the song, before its first buffer.
  if (stop.Skipped < 0) {
    if (stop.Tail >= 0) {
      bool ended = false;
      stop.End = kavorender::SkipFrames(*stop.At.Mixer, stop.Limit, &ended);
      stop.Open = !ended;
      // Started again from the first order, as the export starts it.
      stop.Device->RewindAfterPrePass();
      stop.Device->PlayInit();
      stop.Device->StartAtRow();
      stop.Skip = std::max<int64_t>(stop.End - stop.Tail, 0);
    }
    stop.Skipped = stop.Skip > 0 ? kavorender::SkipFrames(*stop.At.Mixer, stop.Skip) : 0;
  }
  kavorender::TStopAt written = stop.At;
  if (written.Frames >= 0 && stop.Export != nullptr) written.Frames += stop.Export->LatencyDropped;
  return kavorender::KeepRendering(&written, percent);
}


}  // namespace

int main(int argc, char** argv) {
  if (kavotool::AsksForHelp(argc, argv)) return kavotool::PrintUsage(UsageText);
  if (argc < 3) return Refuse("a song and an output file are needed");
  const std::string songPath = argv[1];
  const std::string outPath = argv[2];
  int32_t rate = 44100;
  int32_t bits = 16;
  bool floatOutput = false;
  double seconds = -1.0;
  double from = 0.0;
  double tail = -1.0;
  double limit = 3600.0;
  std::string bank;
  std::optional<kavorender::TInterpolation> kind = kavorender::FindInterpolation("cubic");
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--rate") {
      const char* v = value();
      const auto r = kavotool::Integer(v, 8000, 384000);
      if (!r) return Refuse(kavotool::BadValue("--rate", v, "a rate from 8000 to 384000"));
      rate = int32_t(*r);
    } else if (arg == "--interpolation") {
      const char* v = value();
      if (v == nullptr || !(kind = kavorender::FindInterpolation(v)))
        return Refuse(kavotool::BadValue("--interpolation", v, "one of " + InterpolationNameList()));
    } else if (arg == "--seconds") {
      const char* v = value();
      const auto s = kavotool::Number(v, 0.0, 1e6);
      if (!s) return Refuse(kavotool::BadValue("--seconds", v, "a number of seconds from 0 to 1000000"));
      seconds = *s;
    } else if (arg == "--from") {
      const char* v = value();
      const auto f = kavotool::Number(v, 0.0, 1e6);
      if (!f) return Refuse(kavotool::BadValue("--from", v, "a number of seconds from 0 to 1000000"));
      from = *f;
    } else if (arg == "--tail") {
      const char* v = value();
      const auto t = kavotool::Number(v, 0.0, 1e6);
      if (!t) return Refuse(kavotool::BadValue("--tail", v, "a number of seconds from 0 to 1000000"));
      tail = *t;
    } else if (arg == "--limit") {
      const char* v = value();
      const auto l = kavotool::Number(v, 0.001, 1e6);
      if (!l) return Refuse(kavotool::BadValue("--limit", v, "a number of seconds above 0, up to 1000000"));
      limit = *l;
    } else if (arg == "--bits") {
      const char* v = value();
      const auto b = kavotool::Integer(v, 8, 32);
      if (!b || *b % 8 != 0) return Refuse(kavotool::BadValue("--bits", v, "8, 16, 24 or 32"));
      bits = int32_t(*b);
    } else if (arg == "--bank") {
      const char* v = value();
      if (v == nullptr) return Refuse(kavotool::BadValue("--bank", v, "a sound bank file"));
      bank = v;
    } else if (arg == "--float") {
      floatOutput = true;
    } else if (KavoUtils::LowerCase(arg) == "-pdc") {
      // A render always makes up plug-in latency.
    } else {
      return Refuse("unknown argument: " + arg);
    }
  }
  if (tail >= 0.0 && from > 0.0) return Refuse("--from and --tail cannot be given together");

  // A plug-in that takes the process down is named before it ends.
  InstallPluginCrashReport("kavo-render: " + songPath + ": ");
  // The song's plug-ins open as in the program: its plug-in hosts, the scan cache it keeps in its
  // data folder, and the plug-in files of the user's configured folders and the default ones,
  // found by the file names the song stores when the cache lacks them.
  EngineUtils::InitEngine();
  PluginScanUserFolders = Globals::ConfiguredPluginFolders(EngineUtils::EngineWritableDataPath());
  PluginScanLoadList(EngineUtils::EngineWritableDataPath());
  // The bank is read (several MB) only for a song that takes instruments from it: a given bank,
  // or any bank for a song from a pipe (read once), before the load; else the first usable bank
  // after a load that missed one, and the song file again.
  const auto findBank = [&bank] {
    EngineUtils::FindBank(EngineUtils::BankCandidates(bank, {}));
    if (!bank.empty() && EngineUtils::BankPath.rfind(bank, 0) != 0)
      std::fprintf(stderr, "kavo-render: %s: not a usable sound bank%s%s\n", bank.c_str(),
                   EngineUtils::BankPath.empty() ? "" : "; using ", EngineUtils::BankPath.c_str());
  };
  std::error_code error;
  const bool again = bank.empty() && std::filesystem::is_regular_file(songPath, error);
  if (!again) findBank();
  auto song = std::make_unique<TEngineTrack>();
  bool loaded = song->LoadFromFile(songPath);
  if (loaded && again && song->LoadNotice == TEngineTrack::NoBankNotice) {
    findBank();
    if (EngineUtils::GlobalInstrumentBank) {
      song = std::make_unique<TEngineTrack>();
      loaded = song->LoadFromFile(songPath);
    }
  }
  if (!loaded) {
    std::fprintf(stderr, "kavo-render: %s: %s\n", songPath.c_str(),
                 song->LoadFailure.empty() ? "not a song this program reads" : song->LoadFailure.c_str());
    return 1;
  }
  if (!song->LoadNotice.empty()) std::fprintf(stderr, "kavo-render: %s: %s\n", songPath.c_str(), song->LoadNotice.c_str());
  // The render goes on without a plug-in that did not open, and says so.
  if (song->ModularManager)
    for (const auto& missing : song->ModularManager->MissingPlugins())
      std::fprintf(stderr, "kavo-render: %s: %s\n", songPath.c_str(), missing.Report().c_str());
  auto mixer = kavorender::MakeOfflineMixer(*song, rate, kind->Kind, 16384, kind->Points);
  mixer->Bits = static_cast<uint8_t>(floatOutput ? 32 : bits);
  mixer->FloatingPoint = floatOutput;
  mixer->InitBuffer();
  TEngineTrackMixerDevice device(*mixer);

  TStop stop;
  stop.At.Mixer = mixer.get();
  stop.Device = &device;
  if (seconds >= 0.0) stop.At.Frames = static_cast<int64_t>(seconds * rate);
  stop.Skip = static_cast<int64_t>(from * rate);
  if (tail >= 0.0) {
    stop.Tail = static_cast<int64_t>(tail * rate);
    stop.Limit = static_cast<int64_t>(limit * rate);
  }
  TEngineExportWAV exporter(&device, false, false, true, Progress, &stop);
  // --seconds and --tail end the render through the progress callback: the take ends there.
  exporter.KeepRenderedOnCancel = true;
  if (const auto lower = kavotool::Integer(std::getenv("KAVO_RENDER_DATA_LIMIT"), 0, exporter.MaxDataBytes))
    exporter.MaxDataBytes = *lower;
  stop.Export = &exporter;
  // Written through a temporary file: a failed write leaves an existing file whole.
  std::string why;
  const bool exported = exporter.ExportTrackToFile(outPath, &why, songPath);
  // A plug-in that broke down or whose output was silenced, by name.
  if (song->ModularManager)
    for (const std::string& report : song->ModularManager->TakePluginReports())
      std::fprintf(stderr, "kavo-render: %s: %s\n", songPath.c_str(), report.c_str());
  if (!exported) {
    std::fprintf(stderr, "kavo-render: %s: not written: %s\n", outPath.c_str(), why.c_str());
    return 1;
  }
  // On standard error, so that the WAV file itself can go to standard output.
  std::fprintf(stderr, "%s: %.3f s at %d Hz, %s", outPath.c_str(), static_cast<double>(mixer->RenderedSamples - exporter.LatencyDropped) / rate, rate,
              kind->Name);
  if (from > 0.0 || tail >= 0.0)
    std::fprintf(stderr, ", from %.6f s", static_cast<double>(std::max<int64_t>(stop.Skipped, 0)) / rate);
  if (tail >= 0.0) {
    if (stop.Open)
      std::fprintf(stderr, ", end open");
    else
      std::fprintf(stderr, ", end %.6f s", static_cast<double>(stop.End) / rate);
  }
  std::fprintf(stderr, "\n");
  if (exporter.LimitReached)
    std::fprintf(stderr, "kavo-render: %s: warning: %s\n", outPath.c_str(), exporter.LimitText().c_str());
  return 0;
}
