// AdLib MIDI songs: LucasArts ("ADL"), Lucasfilm (the first long word is the file size) and Sierra
// (0x84 0x00, instruments in the bank "patch.003" beside the song). A copy of the MIDI-to-OPL2
// player runs over the tracks; its register writes and the ticks between them, with the tempo
// changes as rate changes, become the register stream.

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "EngineOPL3Import.h"
#include "EngineTrack.h"
#include "AdlibRecords.h"
#include "KavoStream.h"

namespace {

// A patch: modulator 0x20, carrier 0x20, modulator 0x40, carrier 0x40, 0x60 pair, 0x80 pair,
// 0xE0 pair, then 0xC0 (the same order as a CMF instrument).
using TMIDPatch = std::array<uint8_t, 11>;

constexpr size_t MIDMinimumSize = 15;
constexpr int64_t SierraBankMaximumSize = 16777215;
constexpr int64_t MIDMaxTicks = 0x4000000;
constexpr int32_t MIDTracks = 16;

constexpr uint8_t ModeDoubledVelocity = 1;  // velocity curve doubled and rooted; carrier loaded at 63
constexpr uint8_t ModeChannelVolume = 4;    // velocity scaled by the channel volume
constexpr uint8_t ModeFixedLevels = 8;      // no level writes on notes; 0xBD cleared on patch loads

constexpr std::array<int32_t, 9> MIDOperators{0, 1, 2, 8, 9, 10, 16, 17, 18};
constexpr std::array<int32_t, 12> MIDFNumbers{363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686};

constexpr int32_t IntegerSquareRoot(int32_t n) {
  int32_t root = 0;
  while ((root + 1) * (root + 1) <= n) ++root;
  return root;
}

// Entry i: the whole part of the square root of i x 128.
constexpr std::array<uint8_t, 128> MIDVolumeTable = [] {
  std::array<uint8_t, 128> table{};
  for (int32_t i = 0; i < 128; ++i) table[size_t(i)] = uint8_t(IntegerSquareRoot(i * 128));
  return table;
}();

// Sixteen two-operator sounds, one per group of eight General MIDI programs (pianos, chromatic
// percussion, organs, guitars, basses, strings, ensembles, brass, reeds, pipes, synth leads,
// synth pads, synth effects, ethnic, percussive, sound effects).
constexpr std::array<TMIDPatch, 16> MIDFamilyPatches{{
    {33, 33, 143, 12, 242, 242, 69, 118, 0, 0, 8},   {7, 18, 79, 0, 242, 242, 96, 114, 0, 0, 8},
    {226, 225, 30, 0, 255, 255, 6, 7, 1, 0, 0},      {1, 17, 79, 0, 241, 210, 83, 116, 0, 0, 6},
    {33, 33, 23, 5, 146, 162, 136, 118, 0, 0, 10},   {113, 97, 139, 0, 81, 114, 17, 21, 0, 0, 12},
    {49, 33, 22, 0, 113, 129, 174, 158, 0, 0, 12},   {49, 33, 28, 0, 113, 129, 174, 158, 0, 0, 14},
    {49, 33, 73, 0, 83, 114, 17, 20, 0, 0, 12},      {225, 225, 11, 0, 120, 116, 17, 37, 1, 0, 0},
    {33, 33, 22, 0, 241, 241, 19, 26, 1, 1, 10},     {97, 113, 30, 0, 33, 49, 37, 53, 0, 0, 14},
    {17, 1, 163, 0, 146, 116, 71, 53, 0, 0, 8},      {3, 17, 82, 0, 245, 242, 231, 130, 0, 0, 2},
    {1, 1, 143, 15, 225, 225, 80, 80, 0, 0, 0},      {0, 0, 0, 9, 243, 246, 240, 201, 0, 2, 14},
}};

// The built-in bank: programs 0, 1 and 127 as the original driver has them, the others the sound
// of their program group.
constexpr std::array<TMIDPatch, 128> MIDInstruments = [] {
  std::array<TMIDPatch, 128> bank{};
  for (size_t p = 0; p < bank.size(); ++p) bank[p] = MIDFamilyPatches[p / 8];
  bank[0] = {33, 33, 143, 12, 242, 242, 69, 118, 0, 0, 8};
  bank[1] = {49, 33, 75, 9, 242, 242, 84, 86, 0, 0, 8};
  bank[127] = {0, 0, 0, 9, 243, 246, 240, 201, 0, 2, 14};
  return bank;
}();

// A Sierra bank: two blocks of 48 records of 28 bytes from offset 2, 2 bytes apart.
std::array<TMIDPatch, 128> SierraBank(std::span<const uint8_t> bytes) {
  const TAdlibReader r(bytes);
  std::array<TMIDPatch, 128> bank{};
  for (size_t i = 0; i < 96; ++i) {
    const size_t at = 2 + i * 28 + (i >= 48 ? 2 : 0);
    auto field = [&](size_t op, size_t f) { return int32_t(r.At(at + op * 13 + f)); };
    TMIDPatch& patch = bank[i];
    for (size_t op = 0; op < 2; ++op) {
      patch[0 + op] = uint8_t((field(op, 9) << 7) + (field(op, 10) << 6) + (field(op, 5) << 5) + (field(op, 11) << 4) +
                              field(op, 1));
      patch[2 + op] = uint8_t((field(op, 0) << 6) + field(op, 8));
      patch[4 + op] = uint8_t((field(op, 3) << 4) + field(op, 6));
      patch[6 + op] = uint8_t((field(op, 4) << 4) + field(op, 7));
      patch[8 + op] = r.At(at + 26 + op);
    }
    patch[10] = uint8_t((field(0, 2) << 1) | (1 - (field(0, 12) & 1)));
  }
  return bank;
}

struct TMIDTrack {
  bool Enabled = false;
  size_t Start = 0;
  size_t End = 0;
  size_t Position = 0;
  int64_t Wait = 0;
  uint8_t Status = 0;
};

class TMIDPlayer {
public:
  TMIDPlayer(std::span<const uint8_t> file, TEngineOPL3Stream& stream) : R(file), S(stream) {
    for (auto& c : Channels) c.Patch = Bank[0];
  }

  std::array<TMIDPatch, 128> Bank = MIDInstruments;
  std::array<TMIDTrack, MIDTracks> Tracks{};
  int64_t TicksPerQuarter = 0;
  int64_t Tempo = 500000;
  uint8_t Mode = 0;
  bool Sierra = false;

  struct TChannel {
    bool Enabled = true;
    int32_t Program = 0;
    TMIDPatch Patch{};
    int32_t Volume = 127;
    int32_t NoteShift = -25;
  };
  std::array<TChannel, 16> Channels{};

  void Reset() {
    for (int32_t reg = 0; reg < 256; ++reg) Write(reg, 0);
    Write(1, 0x20);
    Write(0xBD, 0xC0);
  }

  // Runs every event that is due; answers the ticks to the next one, or -1 when no track has
  // events left.
  int64_t Update() {
    if (First) {
      First = false;
      for (TMIDTrack& t : Tracks)
        if (t.Enabled) t.Wait = Delta(t);
    }
    for (;;) {
      int64_t smallest = -1;
      for (const TMIDTrack& t : Tracks)
        if (t.Enabled && t.Position < t.End && (smallest < 0 || t.Wait < smallest)) smallest = t.Wait;
      if (smallest < 0) return -1;
      if (smallest > 0) {
        for (TMIDTrack& t : Tracks)
          if (t.Enabled) t.Wait -= smallest;
        return smallest;
      }
      for (TMIDTrack& t : Tracks) {
        if (!t.Enabled || t.Wait != 0 || t.Position >= t.End) continue;
        Event(t);
        t.Wait = t.Position < t.End ? Delta(t) : 0;
      }
    }
  }

private:
  struct TVoice {
    int32_t Channel = -1;
    int32_t Key = 0;
    int64_t Age = 0;
  };

  uint8_t Byte(TMIDTrack& t) { return t.Position < t.End ? R.At(t.Position++) : 0; }
  void Skip(TMIDTrack& t, uint64_t count) { t.Position = size_t(std::min<uint64_t>(t.Position + count, t.End)); }
  uint32_t Number(TMIDTrack& t) {
    uint32_t value = 0;
    while (t.Position < t.End) {
      const uint8_t b = Byte(t);
      value = ((value << 7) | (b & 0x7F)) & 0x0FFFFFFF;
      if ((b & 0x80) == 0) break;
    }
    return value;
  }
  int64_t Delta(TMIDTrack& t) { return Sierra ? Byte(t) : Number(t); }

  void Write(int32_t reg, int32_t value) {
    S.WriteOPL(reg, value);
    Mirror[size_t(reg & 0xFF)] = uint8_t(value);
  }

  void Instrument(int32_t voice, const TMIDPatch& patch) {
    const int32_t op = MIDOperators[size_t(voice)];
    if (Mode & ModeFixedLevels) Write(0xBD, 0);
    Write(0x20 + op, patch[0]);
    Write(0x23 + op, patch[1]);
    if (Mode & ModeDoubledVelocity) {
      Write(0x43 + op, 63);
      Write(0x40 + op, (patch[10] & 1) ? 63 : patch[2]);
    } else {
      Write(0x40 + op, patch[2]);
      Write(0x43 + op, patch[3]);
    }
    Write(0x60 + op, patch[4]);
    Write(0x63 + op, patch[5]);
    Write(0x80 + op, patch[6]);
    Write(0x83 + op, patch[7]);
    Write(0xE0 + op, patch[8]);
    Write(0xE3 + op, patch[9]);
    Write(0xC0 + voice, patch[10]);
  }

  void Volume(int32_t voice, int32_t volume) {
    if (Mode & ModeFixedLevels) return;
    const int32_t op = MIDOperators[size_t(voice)];
    const int32_t level = 63 - volume / 4;
    // An additive voice's modulator sounds too: its level goes first, as in the original driver.
    if (Mirror[size_t(0xC0 + voice)] & 1) Write(0x40 + op, (Mirror[size_t(0x40 + op)] & 0xC0) | level);
    Write(0x43 + op, (Mirror[size_t(0x43 + op)] & 0xC0) | level);
  }

  void PlayNote(int32_t voice, int32_t key, int32_t volume) {
    if (key < 0) return;
    Volume(voice, volume);
    const int32_t fNumber = MIDFNumbers[size_t(key % 12)];
    Write(0xA0 + voice, fNumber & 0xFF);
    Write(0xB0 + voice, (fNumber >> 8) | (((key / 12) & 7) << 2) | 0x20);
  }

  void EndNote(int32_t voice) { Write(0xB0 + voice, Mirror[size_t(0xB0 + voice)] & ~0x20); }

  void ReleaseKey(int32_t channel, int32_t key) {
    for (int32_t v = 0; v < 9; ++v) {
      TVoice& voice = Voices[size_t(v)];
      if (voice.Channel != channel || voice.Key != key) continue;
      EndNote(v);
      voice.Channel = -1;
    }
  }

  void NoteOn(int32_t channel, int32_t key, int32_t velocity) {
    for (TVoice& v : Voices) ++v.Age;
    int32_t chosen = -1;
    for (int32_t v = 0; v < 9; ++v)
      if (Voices[size_t(v)].Channel == -1 && (chosen < 0 || Voices[size_t(v)].Age > Voices[size_t(chosen)].Age))
        chosen = v;
    if (chosen < 0) {
      chosen = 0;
      for (int32_t v = 1; v < 9; ++v)
        if (Voices[size_t(v)].Age > Voices[size_t(chosen)].Age) chosen = v;
      EndNote(chosen);
    }
    if (velocity == 0) return ReleaseKey(channel, key);
    const TChannel& c = Channels[size_t(channel)];
    Instrument(chosen, c.Patch);
    int32_t v = velocity * c.Volume / 128;
    if (Mode & ModeDoubledVelocity) v *= 2;
    v = MIDVolumeTable[size_t(std::min(v, 127))];
    if (Mode & ModeDoubledVelocity) v = int32_t(std::sqrt(double(v)) * 11);
    PlayNote(chosen, key + c.NoteShift, v * 2);
    Voices[size_t(chosen)] = {channel, key, 0};
  }

  // The 26 bytes of an instrument message: two skipped, the channel, one skipped, then eleven
  // values of two nibbles each. Bytes beyond the message's length read as 0.
  void InstrumentMessage(TMIDTrack& t, size_t length) {
    const size_t start = t.Position;
    auto at = [&](size_t k) { return k < length ? R.At(start + k) : uint8_t(0); };
    Mode = ModeDoubledVelocity | ModeChannelVolume;
    TChannel& c = Channels[size_t(at(2) % 16)];
    std::array<int32_t, 11> values{};
    for (size_t k = 0; k < 11; ++k) values[k] = ((at(4 + 2 * k) & 15) << 4) | (at(5 + 2 * k) & 15);
    TMIDPatch& p = c.Patch;
    for (size_t op = 0; op < 2; ++op) {
      const size_t base = op * 5;
      p[0 + op] = uint8_t(values[base]);
      p[2 + op] = uint8_t(255 - (values[base + 1] & 63));
      p[4 + op] = uint8_t(255 - values[base + 2]);
      p[6 + op] = uint8_t(255 - values[base + 3]);
      p[8 + op] = uint8_t(values[base + 4]);
    }
    p[10] = uint8_t(values[10]);
  }

  void Event(TMIDTrack& t) {
    uint8_t status = R.At(t.Position);
    if (status & 0x80) ++t.Position;
    else status = t.Status;
    t.Status = status;
    const int32_t channel = status & 15;
    switch (status >> 4) {
      case 0x8: {
        const uint8_t key = Byte(t);
        Byte(t);
        ReleaseKey(channel, key);
        return;
      }
      case 0x9: {
        const uint8_t key = Byte(t);
        const uint8_t velocity = Byte(t);
        if (Channels[size_t(channel)].Enabled) NoteOn(channel, key, velocity);
        return;
      }
      case 0xA: case 0xE: Skip(t, 2); return;
      case 0xD: Skip(t, 1); return;
      case 0xB: {
        const uint8_t controller = Byte(t);
        const uint8_t value = Byte(t);
        if (controller == 7) Channels[size_t(channel)].Volume = value;
        return;
      }
      case 0xC: {
        TChannel& c = Channels[size_t(channel)];
        c.Program = Byte(t) % 128;
        c.Patch = Bank[size_t(c.Program)];
        return;
      }
      default: break;
    }
    switch (status) {
      case 0xF0: case 0xF7: {
        const uint32_t length = Number(t);
        if (R.At(t.Position) == 0x7D && R.At(t.Position + 1) == 0x10 && R.At(t.Position + 2) < 16 &&
            t.Position + 2 < t.End)
          InstrumentMessage(t, std::min<size_t>(length, t.End - t.Position));
        Skip(t, length);
        if (t.Position < t.End && R.At(t.Position) == 0xF7) ++t.Position;
        return;
      }
      case 0xF2: Skip(t, 2); return;
      case 0xF3: Skip(t, 1); return;
      case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC:
        if (Sierra) t.Position = t.End;
        return;
      case 0xFF: {
        const uint8_t type = Byte(t);
        const uint32_t length = Number(t);
        if (type == 0x51) {
          int64_t tempo = 0;
          for (uint32_t k = 0; k < length && t.Position < t.End; ++k) tempo = ((tempo << 8) | Byte(t)) & 0x7FFFFFFF;
          Tempo = tempo;
        } else {
          Skip(t, length);
        }
        return;
      }
      default: return;
    }
  }

  TAdlibReader R;
  TEngineOPL3Stream& S;
  bool First = true;
  std::array<TVoice, 9> Voices{};
  std::array<uint8_t, 256> Mirror{};
};

// Records the player's rate from a position on: ticks per second as a reduced fraction.
void AddRate(TEngineOPL3Stream& s, int64_t position, int64_t ticksPerQuarter, int64_t tempo) {
  int64_t numerator = ticksPerQuarter * 1000000;
  int64_t denominator = tempo;
  if (numerator < 1 || denominator < 1) return;
  const int64_t divisor = std::gcd(numerator, denominator);
  numerator /= divisor;
  denominator /= divisor;
  while (numerator > 0x7FFFFFFF || denominator > 0x7FFFFFFF) {
    numerator /= 2;
    denominator /= 2;
  }
  if (numerator < 1 || denominator < 1) return;
  const TEngineOPL3StreamRate rate{int32_t(std::min<int64_t>(position, 0x7FFFFFFF)), int32_t(numerator),
                                   int32_t(denominator)};
  if (!s.Rates.empty() && s.Rates.back().Position == rate.Position) s.Rates.back() = rate;
  else s.Rates.push_back(rate);
}

int32_t RoundedRate(double rate) { return std::max(int32_t(std::nearbyint(rate)), 1); }

}  // namespace

bool ReadAdlibMIDIStream(std::span<const uint8_t> file, std::span<const uint8_t> sierraBank, TEngineOPL3Stream& out) {
  if (file.size() <= MIDMinimumSize || int64_t(file.size()) > AdlibMaxFileSize) return false;
  const TAdlibReader r(file);
  TEngineOPL3Stream stream;
  TMIDPlayer player(file, stream);
  using AdlibRecords::TAdlibMIDIHeader;
  const TAdlibMIDIHeader header = TAdlibMIDIHeader::Decode(r);
  if (TAdlibMIDIHeader::IsLucasArts(r)) {
    player.Mode = ModeDoubledVelocity | ModeChannelVolume;
    player.TicksPerQuarter = header.LucasArtsTicksPerQuarter;
    for (size_t at = 38; at + 8 <= file.size();) {
      const uint64_t length = r.U32BEAt(at + 4);
      if (r.TextAt(at, "MTrk")) {
        TMIDTrack& t = player.Tracks[0];
        t.Enabled = true;
        t.Start = t.Position = at + 8;
        t.End = size_t(std::min<uint64_t>(at + 8 + length, file.size()));
        break;
      }
      at += 8 + size_t(std::min<uint64_t>(length, file.size()));
    }
  } else if (TAdlibMIDIHeader::IsSierra(r) && sierraBank.size() >= 3) {
    player.Mode = ModeChannelVolume | ModeFixedLevels;
    player.Sierra = true;
    player.TicksPerQuarter = 32;
    player.Bank = SierraBank(sierraBank);
    for (auto& c : player.Channels) c.Patch = player.Bank[0];
    if (header.SierraKind == 0xF0) {
      size_t at = 12;
      for (int32_t t = 0; t < MIDTracks; ++t) {
        ++at;
        TMIDTrack& track = player.Tracks[size_t(t)];
        track.Enabled = true;
        track.Start = track.Position = std::min<size_t>(r.At(at) + r.At(at + 1) * 256 + 4, file.size());
        track.End = file.size();
        at += 4;
        if (r.At(at++) == 0xFF) break;
      }
    } else {
      for (size_t c = 0; c < 16; ++c) {
        TMIDPlayer::TChannel& channel = player.Channels[c];
        channel.Enabled = r.At(TAdlibMIDIHeader::SierraChannelsAt + 2 * c) != 0;
        channel.Program = r.At(TAdlibMIDIHeader::SierraChannelsAt + 2 * c + 1) % 128;
        channel.Patch = player.Bank[size_t(channel.Program)];
        channel.NoteShift = -13;
      }
      TMIDTrack& t = player.Tracks[0];
      t.Enabled = true;
      t.Start = t.Position = 35;
      t.End = file.size();
    }
  } else if (TAdlibMIDIHeader::IsLucasfilm(r, int64_t(file.size()))) {
    player.Mode = ModeDoubledVelocity | ModeChannelVolume;
    player.Tempo = 250000;
    player.TicksPerQuarter = header.LucasfilmTicksPerQuarter;
    for (size_t i = 0; i < 8; ++i) {
      const size_t at = 25 + i * 16;
      TMIDPatch& p = player.Channels[i].Patch;
      p[10] = r.At(at + 2);
      for (size_t op = 0; op < 2; ++op)
        for (size_t k = 0; k < 5; ++k) p[2 * k + op] = r.At(at + 3 + op * 5 + k);
    }
    TMIDTrack& t = player.Tracks[0];
    t.Enabled = true;
    t.Start = t.Position = 152;
    t.End = file.size();
  } else {
    return false;
  }
  if (player.TicksPerQuarter < 1 || player.Tempo < 1) return false;

  player.Reset();
  AddRate(stream, 0, player.TicksPerQuarter, player.Tempo);
  int64_t tempo = player.Tempo;
  while (stream.TotalDelay <= MIDMaxTicks) {
    const int64_t ticks = player.Update();
    if (player.Tempo != tempo) {
      tempo = player.Tempo;
      AddRate(stream, stream.TotalDelay, player.TicksPerQuarter, tempo);
    }
    if (ticks < 0) break;
    stream.AddDelay(ticks);
  }
  if (!stream.Playable()) return false;
  if (stream.Rates.empty()) {
    stream.Rate = RoundedRate(double(player.TicksPerQuarter) * 1e6 / double(player.Tempo));
  } else {
    stream.Rate = RoundedRate(double(stream.Rates[0].Numerator) / stream.Rates[0].Denominator);
    stream.RateNumerator = stream.Rates[0].Numerator;
    stream.RateDenominator = stream.Rates[0].Denominator;
  }
  out = std::move(stream);
  return true;
}

bool TEngineTrack::LadeAdlibMIDI(TKavoStream& stream) {
  using AdlibRecords::TAdlibMIDIHeader;
  const auto file = ReadAdlibFile(stream, MIDMinimumSize, [](const TAdlibReader& start, int64_t size) {
    return TAdlibMIDIHeader::IsLucasArts(start) || TAdlibMIDIHeader::IsSierra(start) ||
           TAdlibMIDIHeader::IsLucasfilm(start, size);
  });
  if (!file) return false;
  std::vector<uint8_t> bank;
  if (TAdlibMIDIHeader::IsSierra(TAdlibReader(*file))) {
    const auto [first, second] = SierraBankNames(LoadFileName);
    if (auto companion = ReadAdlibCompanion(first, second, 3, SierraBankMaximumSize)) bank = std::move(*companion);
  }
  TEngineOPL3Stream opl;
  return ReadAdlibMIDIStream(*file, bank, opl) && LadeOPL3RegisterStrom(opl);
}
