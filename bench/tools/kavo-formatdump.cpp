// kavo-formatdump: loads every file under the given folders and writes, for each, what the loaders
// made of it and what every writer makes of the loaded song, so that a change to the format code
// can be checked byte for byte against the code before it.
//
//   kavo-formatdump OUTDIR FOLDER...
//
// OUTDIR/summary.txt: per file, what the format detector makes of it (kind, tracker, title), then
// a line with the file, whether it loaded, the kind of song it became, and FNV-1a hashes of the
// song name, the pattern cells, the sample headers and data, the instrument names, and the song's
// playing time at 44.1 kHz (and where the walk stopped, when its tick budget cut it); under it a
// line for each writer, with what its conversion could not keep (and a MIDI walk's cut).
// OUTDIR/out/<file>.<writer>: each writer's output for a file that loaded (MOD, S3M, XM, IT, the
// native generations, MIDI, ZMM; ITS, S3I and WAV of each sample, ITI and XI of each
// instrument; what the WAV reader makes of each WAV goes in the summary). Each
// writer gets a freshly loaded song, since some make the song their own kind.
// Compare two runs with `diff -r`.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../KavoToolArguments.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/FormatChecker.h"
#include "KavoUtils/KavoStream.h"

namespace {

struct TFnv {
  uint64_t Value = 1469598103934665603ull;
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) Value = (Value ^ p[i]) * 1099511628211ull;
  }
  template <class T>
  void AddValue(const T& v) {
    Add(&v, sizeof v);
  }
  void AddText(const std::string& s) {
    Add(s.data(), s.size());
    AddValue(s.size());
  }
};

// The loaded song, or null with the reason in Why (when given).
std::unique_ptr<TEngineTrack> LoadSong(const std::string& path, std::string* why = nullptr) {
  auto song = std::make_unique<TEngineTrack>();
  if (!song->LoadFromFile(path)) {
    if (why != nullptr) *why = song->LoadFailure;
    return nullptr;
  }
  return song;
}

void WriteBytes(const std::filesystem::path& path, TKavoStream& stream) {
  std::vector<uint8_t> bytes(size_t(std::max(stream.Size(), 0)));
  if (!bytes.empty()) stream.ReadAt(0, bytes.data(), int32_t(bytes.size()));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string Summary(TEngineTrack& song) {
  TFnv cells, samples, instruments;
  for (const auto& pattern : song.Patterns) {
    if (!pattern) continue;
    cells.AddValue(pattern->Rows);
    cells.AddValue(pattern->CellCount);
    if (pattern->Cells() != nullptr) cells.Add(pattern->Cells(), size_t(pattern->CellBlockSize));
  }
  for (const auto& sample : song.Samples) {
    if (!sample) continue;
    samples.AddValue(sample->Length);
    samples.AddValue(sample->LoopStart);
    samples.AddValue(sample->LoopEnd);
    samples.AddValue(sample->SustainLoopStart);
    samples.AddValue(sample->SustainLoopEnd);
    samples.AddValue(sample->BaseFrequency);
    samples.AddValue(sample->Volume);
    samples.AddValue(sample->GlobalVolume);
    samples.AddValue(sample->Loop);
    samples.AddText(sample->Name);
    if (sample->Data() != nullptr) samples.Add(sample->Data(), sample->DataSize);
  }
  for (const auto& instrument : song.Instruments)
    if (instrument) instruments.AddText(instrument->Name);
  const int32_t duration = song.BerechneDauer(-1, 44100);
  TFnv name;
  name.AddText(song.Name);
  char line[200];
  std::snprintf(line, sizeof line,
                "type %d name %016" PRIx64 " cells %016" PRIx64 " samples %016" PRIx64 " instruments %016" PRIx64
                " frames %d",
                int(song.TrackType), name.Value, cells.Value, samples.Value, instruments.Value, duration);
  // A walk cut by its tick budget says so: the frames are the song's up to there.
  return song.WalkCut.empty() ? std::string(line) : std::string(line) + " (" + song.WalkCut + ")";
}

// What the WAV reader makes of the WAV writer's output: the reader's half of the round trip.
std::string RereadWAV(TKavoStream& wav) {
  TEngineSample sample(1);
  wav.Seek(0);
  if (!sample.LeseWAVSample(wav)) return "refused";
  TFnv hash;
  hash.AddValue(sample.Length);
  hash.AddValue(sample.LoopStart);
  hash.AddValue(sample.LoopEnd);
  hash.AddValue(sample.SustainLoopStart);
  hash.AddValue(sample.SustainLoopEnd);
  hash.AddValue(sample.BaseFrequency);
  hash.AddValue(sample.Volume);
  hash.AddValue(sample.GlobalVolume);
  hash.AddValue(sample.Panning);
  hash.AddValue(sample.Loop);
  hash.AddValue(sample.Bits);
  hash.AddValue(sample.Channels);
  hash.AddText(sample.Name);
  if (sample.Data() != nullptr) hash.Add(sample.Data(), sample.DataSize);
  char text[20];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash.Value);
  return text;
}

// What the format detector makes of a file: its kind, the tracker's name and the title.
std::string Detected(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  TEngineTrackType type = ettNone;
  std::string tracker, title;
  FormatChecker::CheckModule(stream, type, tracker, title, path.filename().string());
  return std::to_string(int(type)) + " [" + tracker + "] [" + title + "]";
}

using TSongWriter = std::function<bool(TEngineTrack&, TKavoStream&)>;

struct TWriter {
  const char* Name;
  TSongWriter Write;
};

const std::vector<TWriter>& Writers() {
  static const std::vector<TWriter> writers = {
      {"mod", [](TEngineTrack& s, TKavoStream& o) { return s.SpeichereMOD(o); }},
      {"s3m", [](TEngineTrack& s, TKavoStream& o) { return s.SpeichereS3M(o); }},
      {"xm", [](TEngineTrack& s, TKavoStream& o) { return s.SpeichereXM(o); }},
      {"it", [](TEngineTrack& s, TKavoStream& o) { return s.SpeichereIT(o); }},
      {"oldqxt", [](TEngineTrack& s, TKavoStream& o) { return s.SpeichereOldQXT(o); }},
      {"oldoldqxt", [](TEngineTrack& s, TKavoStream& o) { return s.SpeichereOldOldQXT(o); }},
      {"qxt", [](TEngineTrack& s, TKavoStream& o) { return s.SpeichereQXT(o); }},
      {"mid", [](TEngineTrack& s, TKavoStream& o) { return s.SpeichereMIDI(o, 96); }},
      {"zmm", [](TEngineTrack& s, TKavoStream& o) { return s.SpeichereZMM(o); }},
  };
  return writers;
}

}  // namespace

namespace {
constexpr const char* UsageText = "usage: kavo-formatdump OUTDIR FOLDER...\n";
}  // namespace

int main(int argc, char** argv) {
  if (kavotool::AsksForHelp(argc, argv)) return kavotool::PrintUsage(UsageText);
  if (argc < 3) return kavotool::Refuse("kavo-formatdump", "an output folder and a folder of songs are needed", UsageText);
  for (int i = 2; i < argc; ++i)
    if (!std::filesystem::is_directory(argv[i]))
      return kavotool::Refuse("kavo-formatdump", std::string("not a folder: ") + argv[i], UsageText);
  const std::filesystem::path outDir = argv[1];
  std::filesystem::create_directories(outDir / "out");
  std::vector<std::filesystem::path> files;
  for (int i = 2; i < argc; ++i)
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i]))
      if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  std::ofstream summary(outDir / "summary.txt");
  for (const auto& path : files) {
    const std::string tag = path.parent_path().filename().string() + "__" + path.filename().string();
    summary << tag << " detected " << Detected(path) << "\n";
    std::string why;
    auto song = LoadSong(path.string(), &why);
    if (!song) {
      summary << tag << " refused: " << why << "\n";
      continue;
    }
    summary << tag << " " << Summary(*song) << "\n";
    summary.flush();
    for (const TWriter& writer : Writers()) {
      auto fresh = LoadSong(path.string());
      TKavoStream out;
      const bool ok = fresh && writer.Write(*fresh, out);
      summary << "  " << writer.Name << (ok ? " ok" : " failed");
      // What the writer's conversion could not keep, as the program names it.
      if (fresh && fresh->ConversionLoss.Any()) summary << " (" << fresh->ConversionLoss.Text() << ")";
      // A song walk the writer ran (the MIDI file's) that its tick budget cut.
      if (fresh && !fresh->WalkCut.empty()) summary << " (" << fresh->WalkCut << ")";
      summary << "\n";
      WriteBytes(outDir / "out" / (tag + "." + writer.Name), out);
    }
    for (int32_t slot = 1; slot < TrackSlotCount; ++slot) {
      if (song->Samples[slot] && song->Samples[slot]->Length > 0) {
        TKavoStream its, s3i, wav;
        const bool okITS = song->Samples[slot]->SchreibeITSSample(its);
        const bool okS3I = song->Samples[slot]->SchreibeS3ISample(s3i);
        const bool okWAV = song->Samples[slot]->SchreibeWAVSample(wav);
        summary << "  sample " << slot << (okITS ? " its" : " -") << (okS3I ? " s3i" : " -") << (okWAV ? " wav" : " -")
                << " reread " << RereadWAV(wav) << "\n";
        WriteBytes(outDir / "out" / (tag + ".s" + std::to_string(slot) + ".its"), its);
        WriteBytes(outDir / "out" / (tag + ".s" + std::to_string(slot) + ".s3i"), s3i);
        WriteBytes(outDir / "out" / (tag + ".s" + std::to_string(slot) + ".wav"), wav);
      }
      if (song->Instruments[slot] && song->Instruments[slot]->GetCountSamples(*song) > 0) {
        TKavoStream iti, xi;
        const bool okITI = song->Instruments[slot]->SaveITI(*song, iti);
        const bool okXI = song->Instruments[slot]->SaveXI(*song, xi);
        summary << "  instrument " << slot << (okITI ? " iti" : " -") << (okXI ? " xi" : " -") << "\n";
        WriteBytes(outDir / "out" / (tag + ".i" + std::to_string(slot) + ".iti"), iti);
        WriteBytes(outDir / "out" / (tag + ".i" + std::to_string(slot) + ".xi"), xi);
      }
    }
  }
  return 0;
}
