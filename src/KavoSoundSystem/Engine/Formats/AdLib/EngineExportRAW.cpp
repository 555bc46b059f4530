/*
 * Renders a song offline through its mixer and keeps the chip's register writes as timed byte
 * pairs in memory, which go out behind a ten-byte header when rendering stops. ExportTrack
 * installs a write hook and then reads mix buffers; the writes the song makes meanwhile arrive in
 * CollectRegisterWrite, which puts out the time passed since the last delay and then the pair.
 * Data, LastTime, Bank and the chip counters carry over from one hook call to the next, so each
 * export resets them before it installs the hook.
 */
#include "Engine/Formats/AdLib/EngineExportRAW.h"

#include <algorithm>
#include <cstdint>

#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"

namespace {

constexpr uint8_t DelayRegister = 0x00;
constexpr uint8_t ControlRegister = 0x02;
constexpr uint8_t EndMarker = 0xFF;

// Puts the song's export state back however the export loop is left.
struct TExportState {
  TEngineTrack& Song;
  TCrestOPL3& Chip;
  TOPL3WriteRegisterHook& SavedHook;
  bool Playing, OfflineRendering;
  bool HookInstalled = false;
  // Runs once after rendering and again from the destructor; HookInstalled makes the second run do
  // nothing, and an exit before the hook was set leaves the chip's hook alone.
  void RestoreHook() {
    if (!HookInstalled) return;
    Chip.SetWriteHook(std::move(SavedHook));
    SavedHook = nullptr;
    HookInstalled = false;
  }
  ~TExportState() {
    RestoreHook();
    Song.Exporting = false;
    Song.OfflineRendering = OfflineRendering;
    Song.Playing = Playing;
    Song.RepeatCount = -1;
    Song.RepeatsLeft = -1;
  }
};

}  // namespace

TEngineExportRAW::TEngineExportRAW(TEngineTrackMixer* Mixer, int32_t Rate, TEngineExportRAWCallback Callback,
                                   void* UserData)
    : Mixer(Mixer), Callback(Callback), UserData(UserData) {
  const int64_t rate = std::clamp<int64_t>(Rate, MinimalRate, MaximalRate);
  // Rounded to the nearest divisor: rate 20,000 gives (1,193,180 + 10,000) / 20,000 = 60, for
  // which RealRate answers 19,886. The lowest rate, 19, gives 62,799, which still fits the
  // header's two bytes.
  Divisor = static_cast<int32_t>(std::clamp<int64_t>((TimerRate + rate / 2) / rate, 1, 65535));
}

int32_t TEngineExportRAW::RealRate() const {
  if (Divisor <= 0) return 0;
  return static_cast<int32_t>((TimerRate + Divisor / 2) / Divisor);
}

void TEngineExportRAW::PutPair(uint8_t A, uint8_t B) {
  Data.push_back(A);
  Data.push_back(B);
}

void TEngineExportRAW::PutDelay(int64_t Count) {
  if (Count <= 0) return;
  // 600 units become two zero pairs (512) and one pair of 88. A multiple of 256 gets no remainder
  // pair, since a 0 there would mean 256 units more.
  for (int64_t full = Count / 256; full > 0; --full) PutPair(0, DelayRegister);
  if (Count % 256 != 0) PutPair(static_cast<uint8_t>(Count % 256), DelayRegister);
}

uint64_t TEngineExportRAW::ChipSamples() {
  const TCrestOPL3* chip = Mixer != nullptr && Mixer->Track != nullptr ? Mixer->Track->OPL3.get() : nullptr;
  const uint64_t counter = chip != nullptr ? chip->WriteBufferSampleCounter() : 0;
  // A counter that fell from 5,000 to 20 moves the 5,000 into the base, so the result goes on at
  // 5,020.
  if (counter < LastChipCounter) SampleBase += LastChipCounter;
  LastChipCounter = counter;
  // The chip runs only while the song drives it: the frames the mixer rendered meanwhile count.
  const int64_t rendered = Mixer != nullptr ? std::max<int64_t>(Mixer->RenderedSamples, 0) : 0;
  const uint64_t mixed = static_cast<uint64_t>(static_cast<unsigned __int128>(rendered) * 1024 / ChipRatio());
  // The base is raised, not just the result, so that later counter steps add to the time already
  // reached.
  if (SampleBase + counter < mixed) SampleBase = mixed - counter;
  return SampleBase + counter;
}

uint32_t TEngineExportRAW::ChipRatio() const {
  const TCrestOPL3* chip = Mixer != nullptr && Mixer->Track != nullptr ? Mixer->Track->OPL3.get() : nullptr;
  if (chip != nullptr && chip->ResamplingRatio() > 0) return chip->ResamplingRatio();
  const int64_t rate = Mixer != nullptr ? std::max(Mixer->SampleRate, 1) : 1;
  return static_cast<uint32_t>(std::max<int64_t>((rate << 10) / CrestOPL3::ChipRate, 1));
}

int64_t TEngineExportRAW::DelayUnits(uint64_t ChipSampleCount) const {
  // Chip samples to mix frames (Ratio / 1024 each) to timer units, rounded to the nearest unit, in
  // 128 bits so that no product can overflow.
  const int64_t rate = Mixer != nullptr ? std::max(Mixer->SampleRate, 1) : 1;
  const unsigned __int128 unit = static_cast<unsigned __int128>(std::max(Divisor, 1)) * 1024 * uint64_t(rate);
  return static_cast<int64_t>(
      (static_cast<unsigned __int128>(ChipSampleCount) * ChipRatio() * TimerRate + unit / 2) / unit);
}

void TEngineExportRAW::PutDelayUntil(int64_t Time) {
  // Writes within one unit follow each other without a delay. Times are absolute, so the rounding
  // of single delays does not add up.
  if (Time <= LastTime) return;
  PutDelay(Time - LastTime);
  LastTime = Time;
}

void TEngineExportRAW::CollectRegisterWrite(uint16_t aRegister, uint8_t aValue) {
  if (SavedHook) SavedHook(aRegister, aValue);
  PutDelayUntil(DelayUnits(ChipSamples()));
  const uint8_t low = static_cast<uint8_t>(aRegister & 0xFF);
  // In the file these low bytes are commands, so such a write is dropped in both banks; the delay
  // before it has already been put out.
  if (low == DelayRegister || low == ControlRegister || low == EndMarker) return;
  const int32_t bank = (aRegister >> 8) & 1;
  if (bank != Bank) {
    // The bank is selected only when it changes: a first write to 0x1A0 gives (2, 0x02) and then
    // (value, 0xA0).
    PutPair(static_cast<uint8_t>(bank + 1), ControlRegister);
    Bank = bank;
  }
  PutPair(aValue, low);
  ++CapturedWrites;
}

bool TEngineExportRAW::ExportTrack(TKavoStream& Stream) {
  if (Mixer == nullptr || Mixer->Track == nullptr || !Mixer->Track->OPL3) return false;
  TEngineTrackMixer& mixer = *Mixer;
  TEngineTrack& song = *mixer.Track;
  TCrestOPL3& chip = *song.OPL3;

  song.AktualisiereTrackLaenge();
  TExportState state{song, chip, SavedHook, song.Playing, song.OfflineRendering};
  song.Exporting = true;
  song.OfflineRendering = true;
  song.Playing = true;
  mixer.SongEndReached = false;
  song.SongEnded = false;
  song.SetMixFrequenz(mixer.SampleRate);
  mixer.InitBuffer();
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(mixer.HoleAusgabeBufferGroesse(), 1)));
  song.RepeatCount = 0;
  song.RepeatsLeft = 0;

  SavedHook = chip.GetWriteHook();
  Data.clear();
  LastTime = 0;
  Bank = 0;
  CapturedWrites = 0;
  SampleBase = 0;
  LastChipCounter = 0;
  Cancelled = false;
  mixer.Clear();
  // Set before PlayInit, so that register writes made while the song starts are recorded too.
  chip.SetWriteHook([this](uint16_t aRegister, uint8_t aValue) { CollectRegisterWrite(aRegister, aValue); });
  state.HookInstalled = true;

  song.PlayInit();
  mixer.Clear();
  uint32_t progress = 0;
  while (!mixer.SongEndReached) {
    if (Callback != nullptr && !Callback(UserData, progress)) {
      Cancelled = true;
      // Stopping only leaves the loop: the end marker and the file are still written, and
      // ExportTrackToFile decides by Cancelled whether to keep them.
      break;
    }
    while (!mixer.Read(buffer.data(), nullptr)) {
    }
    const int32_t pattern = song.CurrentPattern;
    if (Callback != nullptr && pattern >= 0 && pattern < 240 && song.TrackLength > 0 && song.Patterns[pattern] &&
        song.Patterns[pattern]->Rows > 0) {
      // Row 32 of 64 in order 3 of 8 gives 127 + 768 = 895 of 2,048, which is 43 percent.
      const int64_t at = int64_t{song.CurrentRow} * 255 / song.Patterns[pattern]->Rows + int64_t{song.CurrentOrder} * 256;
      progress = static_cast<uint32_t>(std::clamp<int64_t>(at * 100 / (int64_t{song.TrackLength} * 256), 0, 100));
    }
  }
  ChipUsed = song.OPL3ChipPlayed;
  // The silence after the last write up to the song's end belongs to the song.
  PutDelayUntil(DelayUnits(ChipSamples()));
  state.RestoreHook();
  if (Callback != nullptr) Callback(UserData, 100);

  PutPair(EndMarker, EndMarker);
  Stream.Clear();
  const uint8_t header[10] = {'R', 'A', 'W', 'A', 'D', 'A', 'T', 'A', static_cast<uint8_t>(Divisor & 0xFF),
                              static_cast<uint8_t>((Divisor >> 8) & 0xFF)};
  const bool headerWritten = Stream.Write(header, 10) == 10;
  if (!headerWritten || Data.size() > static_cast<size_t>(INT32_MAX - 10)) return false;
  const int32_t size = static_cast<int32_t>(Data.size());
  return Stream.Write(Data.data(), size) == size;
}

bool TEngineExportRAW::ExportTrackToFile(const std::string& FileName, const std::string& Input) {
  // Reset here as well, because ExportTrack returns before its own reset when there is no mixer,
  // song or chip.
  Cancelled = false;
  // A user who stops the export over a file that is there wants that file, not a part of the new one.
  const bool cancelKeepsOld = ReplacesAFile(FileName);
  return SaveFileReplacing(
      FileName, [&](TKavoStream& stream) { return ExportTrack(stream) && !(Cancelled && cancelKeepsOld); }, nullptr,
      Input);
}
