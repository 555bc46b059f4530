// Impulse Tracker IT modules: the 192-byte header, order list and offset tables, edit history,
// MIDI macros, instruments (old and new layout), sample headers with their data (plain, IT
// compressed or 4-bit ADPCM) and the packed patterns.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "EngineFunctions.h"
#include "EngineInstrument.h"
#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "EngineLoadBudget.h"
#include "EngineTrack.h"
#include "KavoStream.h"

using namespace EngineSampleFile;

namespace {

// Sizes of the fixed blocks, each read whole before its fields are picked out by offset.
constexpr int32_t ITHeaderSize = 192;
constexpr int32_t ITInstrumentSize = 554;
constexpr int32_t ITSampleHeaderSize = 80;
constexpr int32_t ITMIDIConfigSize = 4896;
constexpr int32_t ITEnvelopeNodes = 25;
// Auto-vibrato waveform numbers: IT's (sine, ramp down, square, random) to the song's.
constexpr std::array<uint8_t, 8> VibratoIT2XM = {0, 3, 1, 4, 2, 0, 0, 0};
// The volume column stores an index 0..9 for tone portamento; the table turns it into a speed.
constexpr std::array<uint8_t, 10> ITTonePortamentoValues = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};

// Each range of the byte is one command with its own offset: 80 gives command 6 with value 5, and
// 195 gives command 11 with the table's value 4. Bytes 125 to 127 and those above 212 leave both
// at 0, which is no command, whereas byte 0 is command 1 with volume 0.
void VolumeColumnFromIT(uint8_t byte, uint16_t& command, uint8_t& value) {
  command = 0;
  value = 0;
  if (byte <= 64) { command = 1; value = byte; }
  else if (byte <= 74) { command = 5; value = uint8_t(byte - 65); }
  else if (byte <= 84) { command = 6; value = uint8_t(byte - 75); }
  else if (byte <= 94) { command = 3; value = uint8_t(byte - 85); }
  else if (byte <= 104) { command = 4; value = uint8_t(byte - 95); }
  else if (byte <= 114) { command = 13; value = uint8_t(byte - 105); }
  else if (byte <= 124) { command = 12; value = uint8_t(byte - 115); }
  else if (byte >= 128 && byte <= 192) { command = 2; value = uint8_t(byte - 128); }
  else if (byte >= 193 && byte <= 202) { command = 11; value = ITTonePortamentoValues[size_t(byte - 193)]; }
  else if (byte >= 203 && byte <= 212) { command = 8; value = uint8_t(byte - 203); }
}

std::string ITText(const uint8_t* field, size_t size) {
  std::string text(reinterpret_cast<const char*>(field), size);
  return EngineFunctions::TrimRight(EngineFunctions::TrimMaybeNull(text));
}

// Six bytes of settings are followed by 25 nodes of 3 bytes: a value and a 16-bit tick. The nodes
// are read in full whatever the count says. Centred envelopes hold signed values, shifted by 32 so
// that -32..32 becomes 0..64.
void ReadITEnvelope(TEngineEnvelope& envelope, const uint8_t* b, bool centred) {
  envelope.Active = (b[0] & 1) != 0;
  envelope.Loop = (b[0] & 2) != 0;
  envelope.SustainLoop = (b[0] & 4) != 0;
  envelope.Carry = (b[0] & 8) != 0;
  envelope.PointCount = std::min<uint16_t>(b[1], ITEnvelopeNodes);
  envelope.LoopStart = b[2];
  envelope.LoopEnd = b[3];
  envelope.SustainStart = b[4];
  envelope.SustainEnd = b[5];
  for (int i = 0; i < ITEnvelopeNodes; ++i) {
    const uint8_t* node = b + 6 + 3 * i;
    envelope.Values[size_t(i)] = uint8_t(centred ? int8_t(node[0]) + 32 : node[0]);
    envelope.Positions[size_t(i)] = Get16(node + 1);
  }
}

// Node indices run from 0 to 24. A loop pointing outside them is switched off rather than clamped,
// as its range would be arbitrary.
void CheckITEnvelopeLoops(TEngineEnvelope& envelope) {
  if (envelope.LoopStart > 24 || envelope.LoopEnd > 24) envelope.Loop = false;
  if (envelope.SustainStart > 24 || envelope.SustainEnd > 24) envelope.SustainLoop = false;
}

}  // namespace

// The track must be empty on entry: zero header fields keep the setting already there, and the
// message is appended. Tables follow the header in sequence, while instruments, samples and
// patterns are reached through offsets, so stream positions are saved wherever sequential reading
// has to resume.
bool TEngineTrack::LadeIT(TKavoStream& stream) {
  const int64_t size = stream.Size();
  if (size < 256) return false;
  std::array<uint8_t, ITHeaderSize> h{};
  stream.Seek(0);
  if (stream.Read(h.data(), ITHeaderSize) != ITHeaderSize) return false;
  // The counts are checked before use because they size the tables and index the slots. 257 orders
  // are allowed, as the last entry is dropped below.
  const uint16_t ordNum = Get16(&h[32]), insNum = Get16(&h[34]), smpNum = Get16(&h[36]), patNum = Get16(&h[38]);
  if (std::memcmp(h.data(), "IMPM", 4) != 0 || insNum > 256 || smpNum > 256 || patNum > 240 || ordNum > 257)
    return false;
  const uint16_t cwt = Get16(&h[40]), cmwt = Get16(&h[42]), flags = Get16(&h[44]), special = Get16(&h[46]);
  const uint32_t reserved = Get32(&h[60]);

  if (h[30]) HighlightBeat = h[30];
  if (h[31]) HighlightMeasure = h[31];
  ITMadeByImpulseTracker = !(cwt >= 0x1000 || ((cwt == 0x202 || cwt == 0x214) && cmwt == 0x200));
  // Besides the choice of filter, this relaxes the sample rules further down: data is read even
  // without its presence bit, and stereo is accepted from versions below 0x214.
  const bool modPlug = (cmwt & 0xF000) == 0x5000 || cmwt == 0x888 || cwt == 0x888 ||
                       (reserved == 0 && ((cmwt == 0x217 && cwt == 0x200) || (cmwt == 0x214 && cwt == 0x202) ||
                                          (cmwt == 0x214 && cwt == 0x200)));
  InstrumentCount = insNum;
  SampleCount = smpNum;
  PatternCount = patNum;
  Stereo = (flags & 1) != 0;
  NullVolumeOptimization = (flags & 2) != 0;
  InstrumentMode = (flags & 4) != 0;
  LinearSlides = (flags & 8) != 0;
  OldEffects = (flags & 16) != 0;
  CompatibleMode = (flags & 32) != 0;
  EmbeddedMIDIConfiguration = (flags & 128) != 0;
  ExtendedFilterRange = (flags & 0x1000) != 0;
  // The bit is inverted: when set, it turns the optimisation off.
  NullFilterOptimization = (flags & 0x8000) == 0;
  if (modPlug)
    OriginalImpulseTrackerFilter = (cmwt & 0xF000) == 0x5000 && (cmwt & 0xFFF) >= 0x120;
  else
    OriginalImpulseTrackerFilter =
        (cwt >= 0x214 && cwt <= 0x216 && cmwt >= 0x214 && cmwt <= 0x216) || (cmwt & 0xF000) == 0x1000;

  std::string name(reinterpret_cast<const char*>(&h[4]), 26);
  // Zeros become spaces, so text after an embedded zero stays part of the name.
  std::replace(name.begin(), name.end(), '\0', ' ');
  Name = EngineFunctions::Trim(name);
  // Doubles the file's scale, so 128 becomes 256. A zero here, as with speed and tempo below,
  // keeps the present value.
  if (h[48]) GlobalVolume = InitialGlobalVolume = std::min(h[48] * 2, 256);
  MinimalBPM = 1;
  MaximalBPM = 255;
  MinimalBPMFraction = MaximalBPMFraction = 0;
  if (h[50]) InitialSpeed = Speed = h[50];
  if (h[51]) InitialBPM = BPM = h[51];
  InitialBPMFraction = BPMFraction = 0;
  InitialTempoRowsPerBeat = TempoRowsPerBeat = 0;
  MixingVolume = h[49];

  // Opens 64 channels so that the settings of each can be filled in, then cuts back to the used
  // count after the loop.
  SetTrackChannels(64);
  int32_t channels = 0;
  for (int32_t c = 0; c < 64; ++c) {
    const uint8_t pan = h[size_t(64 + c)];
    if (pan == 255) continue;
    TEngineChannelSettings& settings = ChannelSettings[size_t(c)];
    settings.Volume = h[size_t(128 + c)];
    settings.Panning = 128;
    settings.Mute = (pan & 128) != 0;
    // The low 7 bits are the position and bit 7 mutes. 160 is a muted channel at 32, giving
    // panning 128; 100 stands for surround, and other values above 64 stay in the centre.
    const uint8_t p = pan & 127;
    if (p <= 64) settings.Panning = p * 4u;
    settings.Surround = p == 100;
    // The count reaches the last used channel, so a disabled channel between used ones does not
    // push the trailing channels (and their pattern data) out of the song.
    channels = c + 1;
  }
  SetTrackChannels(std::max(channels, 1));

  const uint16_t messageLength = Get16(&h[54]);
  const uint32_t messageOffset = Get32(&h[56]);
  // The sum is formed in 64 bits, so a large offset cannot wrap around and pass the size test.
  const bool hasMessage = (special & 1) && messageLength != 0 && int64_t(messageOffset) + messageLength < size;
  if (hasMessage) {
    const int64_t back = stream.Position();
    if (!SeekWithin(stream, messageOffset)) return false;
    std::string text(messageLength, '\0');
    if (stream.Read(text.data(), messageLength) != messageLength) return false;
    Message += text;
    // Back to the order list, which follows the header directly.
    stream.Seek(back);
  }

  // The last entry is left out of the song but still read, since the offset tables start right
  // after it: 257 entries give 256 orders.
  TrackLength = ordNum > 0 ? ordNum - 1 : 0;
  LastOrderIndex = TrackLength;
  std::vector<uint8_t> orders(ordNum);
  if (ordNum && stream.Read(orders.data(), ordNum) != ordNum) return false;
  PatternOrder.Clear();
  PatternOrder.KopierenVonByte(orders.data(), uint16_t(TrackLength));
  // Reads from the current position, so the three calls below must keep the file's order:
  // instruments, samples, patterns.
  auto readOffsets = [&](int32_t count, std::vector<uint32_t>& out) {
    std::vector<uint8_t> raw(size_t(count) * 4);
    if (count && stream.Read(raw.data(), count * 4) != count * 4) return false;
    out.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) out[size_t(i)] = Get32(&raw[size_t(i) * 4]);
    return true;
  };
  std::vector<uint32_t> insOffsets, smpOffsets, patOffsets;
  if (!readOffsets(insNum, insOffsets) || !readOffsets(smpNum, smpOffsets) || !readOffsets(patNum, patOffsets))
    return false;

  // The smallest offset in use marks where the data blocks begin, and the edit history has to end
  // before it. A zero offset stands for an absent entry and is ignored.
  int64_t lowest = hasMessage ? int64_t(messageOffset) : size;
  for (const auto* table : {&insOffsets, &smpOffsets, &patOffsets})
    for (uint32_t o : *table)
      if (o) lowest = std::min<int64_t>(lowest, o);

  ITHistory.Clear();
  if (special & 2) {
    uint8_t count[2];
    if (stream.Read(count, 2) != 2) return false;
    // History entries take 8 bytes each. When the block would run into the data, it is not read
    // and the stream stays just after the count.
    const int64_t bytes = int64_t(Get16(count)) * 8;
    if (stream.Position() + bytes <= lowest && stream.Position() + bytes < size)
      ITHistory.AppendFrom(stream, int32_t(bytes));
  }
  if ((special & 8) && cmwt >= 0x214) {
    std::vector<uint8_t> block(ITMIDIConfigSize);
    if (stream.Read(block.data(), ITMIDIConfigSize) != ITMIDIConfigSize) return false;
    // The block holds 153 macros of 32 bytes. The three tables are filled one after the other with
    // no check on the position, so together they must not exceed that number.
    size_t at = 0;
    for (auto& m : MIDIConfig.Global) { std::memcpy(m.data(), &block[at], 32); at += 32; }
    for (auto& m : MIDIConfig.SFx) { std::memcpy(m.data(), &block[at], 32); at += 32; }
    for (auto& m : MIDIConfig.Zxx) { std::memcpy(m.data(), &block[at], 32); at += 32; }
  }
  // Kept because the extended data starts here and is read last, after the offsets have moved the
  // stream elsewhere.
  const int64_t extensionPosition = stream.Position();
  bool ownFile = (cwt & 0xF000) == 0x6000;
  // Looks ahead at four bytes and returns. The result matters for the patterns, where a row count
  // of 0 is accepted from such files.
  if (extensionPosition + 9 <= size) {
    uint8_t tag[4];
    stream.Read(tag, 4);
    ownFile = ownFile || std::memcmp(tag, "MODU", 4) == 0;
    stream.Seek(extensionPosition);
  }

  for (int32_t i = 1; i <= insNum; ++i) {
    const uint32_t offset = insOffsets[size_t(i - 1)];
    // An absent instrument leaves its slot as it is, but still keeps its number.
    if (offset == 0) continue;
    std::array<uint8_t, ITInstrumentSize> b{};
    if (!SeekWithin(stream, offset) || stream.Read(b.data(), ITInstrumentSize) != ITInstrumentSize) return false;
    if (std::memcmp(b.data(), "IMPI", 4) != 0) return false;
    if (!Instruments[size_t(i)]) Instruments[size_t(i)] = std::make_unique<TEngineInstrument>(i);
    TEngineInstrument& instrument = *Instruments[size_t(i)];
    instrument.Clear();
    instrument.Name = ITText(&b[32], 26);
    instrument.FileName = ITText(&b[4], 12);
    // The version selects between two layouts with different offsets and scales. Fade-out, for
    // example, is multiplied by 32 here and by 64 in the old one, so 1024 here and 512 there both
    // give 32768.
    if (cwt >= 0x200) {
      instrument.MIDIProgram = b[61];
      instrument.MIDIChannel = b[60];
      // The low 7 bits of both bytes form a 14-bit bank, and their top bits move to bits 14 and
      // 15. 0x81 and 0x02 give 256 + 1 + 0x4000 = 16641.
      instrument.MIDIBank = uint16_t((b[63] & 127) * 128 + (b[62] & 127) + ((b[62] & 128) ? 0x4000 : 0) +
                                     ((b[63] & 128) ? 0x8000 : 0));
      if (!(b[61] & 128) && b[60] >= 1 && b[60] <= 16) ModplugChunks = true;
      instrument.FadeOut = Get16(&b[20]) * 32;
      instrument.GlobalVolume = std::min<int32_t>(b[24], 128);
      for (int k = 0; k < 120; ++k) {
        instrument.NoteMapper.Samples[size_t(k)] = b[size_t(65 + 2 * k)];
        const uint8_t note = b[size_t(64 + 2 * k)];
        // Notes are counted from 1 in the song, so 0..127 become 1..128. 254 and 255 keep their
        // values and the rest becomes 0.
        instrument.NoteMapper.Notes[size_t(k)] = note < 128 ? uint8_t(note + 1) : (note >= 254 ? note : 0);
      }
      ReadITEnvelope(instrument.VolumeEnvelope, &b[304], false);
      ReadITEnvelope(instrument.PanningEnvelope, &b[386], true);
      ReadITEnvelope(instrument.PitchEnvelope, &b[468], true);
      instrument.PitchEnvelopeAsFilter = (b[468] & 128) != 0;
      instrument.NewNoteAction = b[17];
      instrument.DuplicateCheckType = b[18];
      instrument.DuplicateNoteAction = b[19];
      instrument.PanningEnvelope.Center = b[23];
      instrument.PanningEnvelope.Separation = int8_t(b[22]);
      instrument.FilterCutoff = b[58];
      instrument.FilterResonance = b[59];
      instrument.VolumeEnvelope.Swing = b[26];
      instrument.PanningEnvelope.Swing = b[27];
      // 0..64 is spread over 0..256, so 32 is the centre 128; larger values fall back to the
      // centre. Bit 7 of the byte switches the panning off, not on.
      instrument.Panning = uint16_t((b[25] & 127) * 4);
      if (instrument.Panning > 256) instrument.Panning = 128;
      instrument.PanningActive = b[25] < 128;
    } else {
      instrument.FadeOut = Get16(&b[24]) * 64;
      instrument.GlobalVolume = 128;
      for (int k = 0; k < 120; ++k) {
        instrument.NoteMapper.Samples[size_t(k)] = b[size_t(65 + 2 * k)];
        const uint8_t note = b[size_t(64 + 2 * k)];
        if (note < 128) instrument.NoteMapper.Notes[size_t(k)] = uint8_t(note + 1);
        else if (note >= 254) instrument.NoteMapper.Notes[size_t(k)] = note;
      }
      TEngineEnvelope& envelope = instrument.VolumeEnvelope;
      envelope.Active = (b[17] & 1) != 0;
      envelope.Loop = (b[17] & 2) != 0;
      envelope.SustainLoop = (b[17] & 4) != 0;
      envelope.LoopStart = b[18];
      envelope.LoopEnd = b[19];
      envelope.SustainStart = b[20];
      envelope.SustainEnd = b[21];
      // The node list ends at the first node whose tick is 254.
      envelope.PointCount = 0;
      for (int n = 0; n < ITEnvelopeNodes; ++n) {
        if (b[size_t(504 + 2 * n)] == 254) {
          envelope.PointCount = uint16_t(n);
          break;
        }
        envelope.Positions[size_t(n)] = b[size_t(504 + 2 * n)];
        envelope.Values[size_t(n)] = b[size_t(505 + 2 * n)];
      }
      instrument.NewNoteAction = b[26];
      instrument.DuplicateCheckType = b[27];
      instrument.Panning = 128;
    }
    // Needed for both layouts, since the loop points were taken from the file unchecked.
    CheckITEnvelopeLoops(instrument.VolumeEnvelope);
    CheckITEnvelopeLoops(instrument.PanningEnvelope);
    CheckITEnvelopeLoops(instrument.PitchEnvelope);
  }

  for (int32_t i = 1; i <= smpNum; ++i) {
    const uint32_t offset = smpOffsets[size_t(i - 1)];
    if (offset == 0) continue;
    std::array<uint8_t, ITSampleHeaderSize> s{};
    if (!SeekWithin(stream, offset) || stream.Read(s.data(), ITSampleHeaderSize) != ITSampleHeaderSize) return false;
    if (std::memcmp(s.data(), "IMPS", 4) != 0) return false;
    // Without instruments in the file, sample i is paired with instrument i, which is created here
    // if its slot is empty.
    if (!InstrumentMode) {
      if (!Instruments[size_t(i)]) Instruments[size_t(i)] = std::make_unique<TEngineInstrument>(i);
      Instruments[size_t(i)]->SampleClear();
    }
    if (!Samples[size_t(i)]) Samples[size_t(i)] = std::make_unique<TEngineSample>(i);
    TEngineSample& sample = *Samples[size_t(i)];
    sample.Clear();
    sample.Name = ITText(&s[20], 26);
    sample.FileName = ITText(&s[4], 12);
    const uint32_t length = Get32(&s[48]);
    const uint8_t sf = s[18], convert = s[46];
    // Stays 0 until the data has been accepted below, so a header without usable data does not
    // claim frames.
    sample.Length = 0;
    sample.LoopStart = Get32(&s[52]);
    // The end is held to the length given in the header, so a loop cannot run past it.
    sample.LoopEnd = std::min(Get32(&s[56]), length);
    sample.SustainLoopStart = Get32(&s[64]);
    sample.SustainLoopEnd = Get32(&s[68]);
    sample.BaseFrequency = Get32(&s[60]) ? Get32(&s[60]) : 8363;
    sample.Volume = uint16_t(std::min(s[19] * 4, 256));
    sample.GlobalVolume = std::min<uint16_t>(s[17], 64);
    sample.Loop = (sf & 16) != 0;
    sample.SustainLoop = (sf & 32) != 0;
    sample.PingPongLoop = (sf & 64) != 0;
    sample.PingPongSustainLoop = (sf & 128) != 0;
    sample.Panning = uint16_t(std::min((s[47] & 127) * 4, 256));
    sample.PanningActive = (s[47] & 128) != 0;
    sample.VibratoSpeed = s[76];
    sample.VibratoDepth = s[77];
    sample.VibratoRate = s[78];
    // The mask keeps the index inside the table's 8 entries.
    sample.VibratoWaveform = VibratoIT2XM[s[79] & 7];
    const uint32_t dataOffset = Get32(&s[72]);
    if (dataOffset != 0 && int64_t(dataOffset) < size && length >= 1 && length <= 0x7FFFFFFFu &&
        ((sf & 1) || modPlug) && SeekWithin(stream, dataOffset)) {
      const bool stereo = (sf & 4) && (cmwt >= 0x214 || modPlug);
      const bool bit16 = (sf & 2) != 0;
      const bool compressed = (sf & 8) && cwt >= 0x214;
      const bool it215 = cmwt >= 0x215 && (convert & 4);
      const bool isSigned = (convert & 1) != 0;
      // Byte counts above what a 32-bit size holds, or beyond the file, are cut to the file.
      const uint64_t bytes = uint64_t(length) * (bit16 ? 2 : 1) * (stereo ? 2 : 1);
      // For 1000 frames of 16-bit stereo the header implies 4000 bytes; in a file of 3000 bytes, n
      // becomes 3000 and frames 750.
      const uint32_t n = uint32_t(std::min<uint64_t>(bytes, uint64_t(size)));
      const uint32_t frames = uint32_t(n / ((bit16 ? 2 : 1) * (stereo ? 2 : 1)));
      sample.Length = compressed ? length : frames;
      // The byte count says nothing about packed data, so the header's length is used, limited to
      // one frame per bit of the file. This keeps a false length from asking for a huge buffer.
      if (compressed) sample.Length = uint32_t(std::min<uint64_t>(length, uint64_t(size) * 8));
      sample.Channels = stereo ? 2 : 1;
      sample.Bits = bit16 ? 16 : 8;
      if (compressed) {
        // Despite the name this is the size after unpacking: frames times bytes per value times
        // channels.
        const uint64_t packedBytes = uint64_t(sample.Length) * (bit16 ? 2 : 1) * (stereo ? 2 : 1);
        sample.LeseITSamplePacked(stream, uint32_t(packedBytes), it215, stereo, bit16);
      } else if (bit16) {
        sample.LesePCMSample16Bit(stream, n, isSigned, stereo);
      } else if (convert == 255) {
        // This packing is read as mono, so the channel count taken from the stereo flag is set
        // back.
        sample.Channels = 1;
        sample.LeseSample8BitADPCM4(stream, sample.Length, isSigned, false);
      } else {
        sample.LesePCMSample8Bit(stream, n, isSigned, stereo);
      }
    }
    // An empty sample gives up its slot, so code using Samples after this has to expect null
    // entries.
    if (sample.IstLeer()) {
      Samples[size_t(i)].reset();
    } else {
      sample.FrequenzZuTranspose();
    }
  }
  // IstLeer is given the track, so this waits until the samples are in place and the empty ones
  // gone.
  for (int32_t i = 1; i <= insNum; ++i)
    if (Instruments[size_t(i)] && Instruments[size_t(i)]->IstLeer(*this)) Instruments[size_t(i)].reset();

  const int32_t trackChannels = TrackChannelsCount;
  std::vector<uint8_t> packed;
  for (int32_t p = 0; p < patNum && p < TrackSongPatterns; ++p) {
    TEnginePattern& pattern = *Patterns[size_t(p)];
    pattern.Clear();
    const uint32_t offset = patOffsets[size_t(p)];
    // A pattern that cannot be read becomes an empty one and the load goes on, unlike a bad
    // instrument or sample header, which ends it. The editor gets 64 rows to work with, other uses
    // none.
    auto leaveEmpty = [&]() { pattern.Vergroessern(EditorSong ? 64 : 0, trackChannels); };
    uint8_t ph[8];
    if (offset == 0 || !SeekWithin(stream, offset) || stream.Read(ph, 8) != 8) {
      leaveEmpty();
      continue;
    }
    const uint16_t packedLength = Get16(ph), rows = Get16(ph + 2);
    const int64_t dataStart = int64_t(offset) + 8;
    const uint32_t nextOffset = p + 1 < patNum ? patOffsets[size_t(p + 1)] : 0;
    // A next pattern starting inside this one's data marks the length as wrong. At offset 1000
    // with 200 packed bytes the data ends at 1208, so a next offset of 1100 is an overlap. Offsets
    // at or before this one are not compared, as patterns need not be stored in order.
    const bool overlap = nextOffset != 0 && int64_t(nextOffset) < size && int64_t(nextOffset) > int64_t(offset) &&
                         int64_t(nextOffset) < dataStart + packedLength;
    if (!((rows >= 1 || ownFile) && rows <= 256) || dataStart + packedLength > size || overlap) {
      leaveEmpty();
      continue;
    }
    packed.assign(packedLength, 0);
    if (packedLength && stream.Read(packed.data(), packedLength) != packedLength) {
      leaveEmpty();
      continue;
    }
    pattern.Vergroessern(rows, trackChannels);
    TEnginePatternNote empty{};
    empty.Panning = 255;
    empty.Filter = 255;
    // Cells without a packet keep this value, whose panning and filter of 255 differ from a zeroed
    // cell.
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < trackChannels; ++c) pattern.SetzeNote(r, c, empty);
    // The packing refers back to earlier cells of the same channel, starting afresh in each
    // pattern. Both arrays cover 64 channels, because a packet may name one beyond the track's
    // count.
    std::array<uint8_t, 64> masks{};
    std::array<TEnginePatternNote, 64> previous{};
    size_t at = 0;
    int32_t row = 0;
    while (row < rows && at < packed.size()) {
      const uint8_t channelByte = packed[at++];
      if (channelByte == 0) {
        ++row;
        continue;
      }
      // Channels count from 1, and bit 7 says that a new mask follows; otherwise the channel's
      // last mask applies. 0x83 is (131 - 1) & 63 = 2, the third channel, with a new mask.
      const int32_t c = (channelByte - 1) & 63;
      if (channelByte & 128) {
        if (at >= packed.size()) break;
        masks[size_t(c)] = packed[at++];
      }
      const uint8_t mask = masks[size_t(c)];
      TEnginePatternNote cell = empty;
      TEnginePatternNote& last = previous[size_t(c)];
      auto next = [&]() -> uint8_t { return at < packed.size() ? packed[at++] : 0; };
      // Bits 0 to 3 bring new note, instrument, volume and effect values, in that order in the
      // stream. Bits 4 to 7 repeat the channel's previous ones and take no bytes.
      if (mask & 1) {
        uint8_t note = next();
        // Converted before it is remembered, so a repeat can copy the stored value as it stands.
        if (note < 128) note = uint8_t(note + 1);
        cell.Note = last.Note = note;
      }
      if (mask & 2) cell.Instrument = last.Instrument = next();
      if (mask & 4) {
        VolumeColumnFromIT(next(), cell.VolumeCommand, cell.Volume);
        last.VolumeCommand = cell.VolumeCommand;
        last.Volume = cell.Volume;
      }
      if (mask & 8) {
        // Both bytes are consumed even when the command is 0; in that case the remembered effect
        // stays.
        const uint8_t command = next(), parameter = next();
        if (command != 0) {
          cell.Effect = command;
          cell.EffectParameter = parameter;
          // The effect is remembered after conversion, so that repeating it does not convert it
          // twice.
          KonvertiereS3MEffekt(cell, true);
          last.Effect = cell.Effect;
          last.EffectParameter = cell.EffectParameter;
        }
      }
      if (mask & 16) cell.Note = last.Note;
      if (mask & 32) cell.Instrument = last.Instrument;
      if (mask & 64) {
        cell.VolumeCommand = last.VolumeCommand;
        cell.Volume = last.Volume;
      }
      if (mask & 128) {
        cell.Effect = last.Effect;
        cell.EffectParameter = last.EffectParameter;
      }
      // Packets for channels beyond the track still had to be decoded to find the next one; their
      // cell is dropped here.
      if (c < trackChannels) pattern.SetzeNote(row, c, cell);
    }
  }
  stream.Seek(extensionPosition);
  // The budget exception must be caught ahead of the general handler, which would otherwise
  // swallow it and let an oversized song through.
  try {
    ReadExtendedData(stream, false);
  } catch (const EEngineLoadBudgetExceeded&) {
    throw;  // the song as a whole is too large: the load is refused
  } catch (...) {
    // A damaged block does not undo the IT data already read.
  }
  stream.Seek(size);
  MinimalPeriod = 8;
  MaximalPeriod = 61440;
  TrackType = ettIT;
  EffectLetterSet = 1;
  return true;
}
