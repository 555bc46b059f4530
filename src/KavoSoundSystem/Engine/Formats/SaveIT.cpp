// Writes the song as an Impulse Tracker IT module: header, orders, offset tables, edit history,
// MIDI macros, message, instruments (new layout), sample headers, packed patterns and the sample
// data, IT-compressed where compression gives a smaller result.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/ITRecords.h"
#include "KavoUtils/KavoStream.h"

using namespace ITRecords;

namespace {

// Tone portamento speeds for the volume column bytes 193 to 202, in rising order, which the search
// in VolumeColumnToIT relies on.
constexpr std::array<uint8_t, 10> ImpulseTrackerPortaVolCmd = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};

// The IT volume column byte of a cell; false when the command has none.
bool VolumeColumnToIT(const TEnginePatternNote& cell, uint8_t& byte) {
  const int v = cell.Volume;
  switch (cell.VolumeCommand) {
    case evcVolume: byte = uint8_t(std::min(v, 64)); return true;
    case evcPanning: byte = v > 64 ? 192 : uint8_t(128 + v); return true;
    // Each slide or portamento command owns ten bytes, for amounts 0 to 9. The cap keeps a larger
    // amount out of the neighbouring command: a fine slide up of 12 would be 77, which means a
    // fine slide down of 2.
    case evcVolumeSlideUp: byte = uint8_t(std::min(85 + v, 94)); return true;
    case evcVolumeSlideDown: byte = uint8_t(std::min(95 + v, 104)); return true;
    case evcFineVolumeSlideUp: byte = uint8_t(std::min(65 + v, 74)); return true;
    case evcFineVolumeSlideDown: byte = uint8_t(std::min(75 + v, 84)); return true;
    // The column has no vibrato speed, so this becomes 203, the byte of a vibrato of depth 0, and
    // the speed is dropped.
    case evcVibratoSpeed: byte = 203; return true;
    case evcSetVibrato: byte = uint8_t(std::min(203 + v, 212)); return true;
    case evcTonePortamento: {
      int index = 0;
      // Takes the last table speed not above v: 20 finds 16 at index 4, giving byte 197.
      for (int i = 0; i < int(ImpulseTrackerPortaVolCmd.size()); ++i)
        if (ImpulseTrackerPortaVolCmd[size_t(i)] <= v) index = i;
      byte = uint8_t(std::min(193 + index, 202));
      return true;
    }
    case evcPortamentoUp: byte = uint8_t(std::min(115 + v, 124)); return true;
    case evcPortamentoDown: byte = uint8_t(std::min(105 + v, 114)); return true;
    default: return false;
  }
}

}  // namespace

// Writes the file front to back, with zeros where offsets and sample headers belong, and fills
// those in once the data has been placed. The song itself is changed too, as its type becomes IT
// and unused empty patterns are deleted. A short write returns false and leaves the stream
// incomplete.
bool TEngineTrack::SpeichereIT(TKavoStream& stream) {
  // These calls come before any count is read, so that the header, the tables and the loops below
  // agree with the song they leave behind.
  DeleteUnusedEmptyPatterns();
  ChangeType(ettIT);
  AktualisiereAnzahlVariablen();
  ExportModplugPlugins();
  stream.Clear();

  const int32_t songLength = std::clamp(TrackLength, 0, 256);
  // One entry more than the song length, for the closing 255.
  const int32_t ordNum = songLength + 1;
  const int32_t insNum = std::clamp(InstrumentCount, 0, 255);
  const int32_t smpNum = std::clamp(SampleCount, 0, 255);
  const int32_t patNum = std::clamp(PatternCount, 0, TrackSongPatterns);
  const TITCreator creator = WrittenCreator(*this);
  const uint16_t cmwt = creator.CompatibleWith;

  std::string message = Message;
  // IT messages break lines with a carriage return alone, so line feeds go. The cap at 0xFFFF fits
  // the 16-bit length field.
  message.erase(std::remove(message.begin(), message.end(), '\n'), message.end());
  message.resize(std::min<size_t>(message.size(), 0xFFFF));
  // A history entry is 8 bytes; an incomplete one at the end is not counted.
  const int32_t historyCount = ITHistory.Size() / 8;
  // ModPlug Tracker wrote no edit history, and libopenmpt takes a file of its tag that announces one
  // for a later tracker's (mixed at its own level): such a file announces one only where it has one.
  const bool history = historyCount > 0 || !creator.ModPlug();
  const bool midiBlock = EmbeddedMIDIConfiguration;

  TITFileHeader h;
  h.SongName = Name;
  h.HighlightMinor = HighlightBeat;
  h.HighlightMajor = HighlightMeasure;
  h.OrderCount = uint16_t(ordNum);
  h.InstrumentCount = uint16_t(insNum);
  h.SampleCount = uint16_t(smpNum);
  h.PatternCount = uint16_t(patNum);
  h.CreatedWith = creator.CreatedWith;
  h.CompatibleWith = cmwt;
  h.Reserved = creator.Reserved;
  h.Flags = uint16_t((Stereo ? ITFlagStereo : 0) | (NullVolumeOptimization ? ITFlagVolumeZeroMix : 0) |
                     (InstrumentMode ? ITFlagInstruments : 0) | (LinearSlides ? ITFlagLinearSlides : 0) |
                     (OldEffects ? ITFlagOldEffects : 0) | (CompatibleMode ? ITFlagCompatibleGxx : 0) |
                     (midiBlock ? ITFlagEmbeddedMIDI : 0) | (ExtendedFilterRange ? ITFlagExtendedFilterRange : 0) |
                     (NullFilterOptimization ? 0 : ITFlagNoFilterOptimization));
  // The "own" extension area is always announced, the edit history as above.
  h.Special = uint16_t(4 | (history ? ITSpecialHistory : 0) | (message.empty() ? 0 : ITSpecialMessage) |
                       (midiBlock ? ITSpecialMIDIConfig : 0));
  h.GlobalVolume = uint8_t(std::clamp(InitialGlobalVolume, 0, 256) / 2);  // where the song starts
  h.MixVolume = uint8_t(std::min(MixingVolume & 0xFF, 128));
  h.InitialSpeed = uint8_t(InitialSpeed);
  h.InitialTempo = uint8_t(InitialBPM);
  h.PanSeparation = 128;
  h.MessageLength = uint16_t(message.size());
  // Built in memory first, because the message offset below needs its size before anything is
  // written.
  TKavoStream extension;
  WriteExtendedData(extension, false);
  if (!message.empty())
    h.MessageOffset = uint32_t(TITFileHeader::Size + ordNum + 4 * (insNum + smpNum + patNum) + (history ? 2 : 0) +
                               8 * historyCount + (midiBlock ? MIDIConfigSize : 0) + extension.Size());
  for (int32_t c = 0; c < 64; ++c) {
    if (c < TrackChannelsCount && size_t(c) < ChannelSettings.size()) {
      const TEngineChannelSettings& s = ChannelSettings[size_t(c)];
      // Panning 0 to 256 becomes 0 to 64, 100 stands for surround, and bit 7 marks a muted
      // channel: a muted one at 128 gives 32 | 0x80 = 160.
      h.ChannelPanning[size_t(c)] =
          uint8_t((s.Surround ? 100 : std::min<uint32_t>(s.Panning, 256) / 4) | (s.Mute ? 0x80 : 0));
      h.ChannelVolume[size_t(c)] = uint8_t(std::min<uint32_t>(s.Volume, 64));
    } else {
      h.ChannelPanning[size_t(c)] = 255;
    }
  }
  std::array<uint8_t, TITFileHeader::Size> headerBytes{};
  h.Encode(headerBytes);
  // An empty block counts as written, so callers can pass an empty message or table without a test
  // of their own.
  auto write = [&](const void* data, int32_t count) { return count == 0 || stream.Write(data, count) == count; };
  if (!write(headerBytes.data(), int32_t(headerBytes.size()))) return false;
  std::vector<uint8_t> orders(size_t(ordNum), 255);
  PatternOrder.KopierenZuByte(orders.data(), uint16_t(songLength));
  // Set after the copy, so that the list ends with 255 whatever the copy left there.
  orders[size_t(songLength)] = 255;
  if (!write(orders.data(), ordNum)) return false;
  // The offset tables are written as zeros to hold their place; this position is where the real
  // values go at the end.
  const int64_t tablesPosition = stream.Position();
  std::vector<uint8_t> tables(size_t(4 * (insNum + smpNum + patNum)), 0);
  if (!write(tables.data(), int32_t(tables.size()))) return false;
  std::array<uint8_t, 2> count{};
  TKavoRecordWriter(count).U16(uint16_t(historyCount));
  // A file may announce a history with a count of 0; entries follow only when there are some, and
  // then history is true as well.
  if (history && !write(count.data(), 2)) return false;
  if (historyCount) {
    ITHistory.Seek(0);
    stream.AppendFrom(ITHistory, historyCount * 8);
  }
  // The message offset counts MIDIConfigSize bytes for this block, so the three lists together
  // must have that size.
  if (midiBlock) {
    std::vector<uint8_t> block;
    for (const auto& m : MIDIConfig.Global) block.insert(block.end(), m.begin(), m.end());
    for (const auto& m : MIDIConfig.SFx) block.insert(block.end(), m.begin(), m.end());
    for (const auto& m : MIDIConfig.Zxx) block.insert(block.end(), m.begin(), m.end());
    if (!write(block.data(), int32_t(block.size()))) return false;
  }
  if (extension.Size() > 0) {
    extension.Seek(0);
    stream.AppendFrom(extension, extension.Size());
  }
  if (!write(message.data(), int32_t(message.size()))) return false;

  // Offsets start at 0, and a pattern that is skipped below keeps that value.
  std::vector<uint32_t> insOffsets(static_cast<size_t>(insNum)), smpOffsets(static_cast<size_t>(smpNum)),
      patOffsets(static_cast<size_t>(patNum));
  for (int32_t i = 1; i <= insNum; ++i) {
    TITInstrumentHeader header;
    const TEngineInstrument* instrument = Instruments[size_t(i)].get();
    if (instrument) {
      header = TITInstrumentHeader::FromEngine(*instrument);
      for (size_t k = 0; k < size_t(KeyboardKeys); ++k) {
        const uint8_t note = instrument->NoteMapper.Notes[k];
        // Engine notes count from 1 and IT keys from 0, so 61 becomes 60; values outside 1 to 128
        // pass unchanged.
        header.KeyboardNotes[k] = note >= 1 && note <= 128 ? uint8_t(note - 1) : note;
        header.KeyboardSamples[k] = uint8_t(instrument->NoteMapper.Samples[k]);
      }
    } else {
      // An empty slot as Impulse Tracker leaves one: every key to its own note, centred, full volume.
      for (size_t k = 0; k < size_t(KeyboardKeys); ++k) header.KeyboardNotes[k] = uint8_t(k);
      header.PitchPanCenter = 60;
      header.GlobalVolume = 128;
      header.DefaultPanning = 32;
      header.FilterCutoff = 255;
    }
    std::array<uint8_t, TITInstrumentHeader::Size> b{};
    header.Encode(b);
    // Taken before the write, so that it points at the header's start. Slots count from 1, table
    // entries from 0.
    insOffsets[size_t(i - 1)] = uint32_t(stream.Position());
    if (!write(b.data(), int32_t(b.size()))) return false;
  }
  // The sample headers stand together ahead of the data, but their offsets and flags are known
  // only after packing, so zeros reserve their room.
  const std::array<uint8_t, TITSampleHeader::Size> zeros{};
  for (int32_t i = 1; i <= smpNum; ++i) {
    smpOffsets[size_t(i - 1)] = uint32_t(stream.Position());
    if (!write(zeros.data(), int32_t(zeros.size()))) return false;
  }

  std::vector<uint8_t> packed;
  for (int32_t p = 0; p < patNum; ++p) {
    const TEnginePattern* pattern = Patterns[size_t(p)].get();
    // The offset stays 0, which IT players read as an empty pattern of 64 rows.
    if (!pattern || pattern->Rows == 0) continue;
    packed.clear();
    std::array<uint8_t, 64> lastMask;
    // No cell can yield 255, since a field sets either its value bit or its repeat bit, never
    // both. The first cell of each channel therefore always writes its mask.
    lastMask.fill(255);
    std::array<uint8_t, 64> lastNote{}, lastInstrument{}, lastVolume{}, lastEffect{}, lastParameter{};
    // The remembered values start at 0, which is also a real note byte; without these flags a
    // first note of 0 would pass for a repeat. All of this state starts afresh with each pattern,
    // as it does for a reader.
    std::array<bool, 64> noteValid{}, instrumentValid{}, volumeValid{}, effectValid{};
    const int32_t channels = std::min({TrackChannelsCount, pattern->Channels, 64});
    for (int32_t r = 0; r < pattern->Rows; ++r) {
      for (int32_t c = 0; c < channels; ++c) {
        TEnginePatternNote cell = pattern->HoleNote(r, c);
        uint8_t mask = 0, note = 0, volume = 0, effect = 0, parameter = 0;
        if (cell.Note) {
          mask |= 1;
          // Notes 1..120 are IT's 0..119; fade, cut and off notes keep their values, so a fade
          // note does not turn into another note value on every save.
          note = cell.Note <= 120 ? uint8_t(cell.Note - 1) : cell.Note;
        }
        if (cell.Instrument) mask |= 2;
        if (VolumeColumnToIT(cell, volume)) mask |= 4;
        if (cell.Effect) {
          // The conversion can change the effect of this local copy, so the mask bit is decided
          // from the result.
          KonvertiereS3MEffektFuersSpeichern(cell, true);
          effect = uint8_t(cell.Effect);
          parameter = uint8_t(cell.EffectParameter);
          if (effect) mask |= 8;
        }
        const size_t k = size_t(c);
        // Swaps the value bit for the repeat bit when the channel's last stored value is the same:
        // a second note 60 in a row turns mask 1 into 0x10 and needs no note byte.
        auto remember = [&](uint8_t bit, uint8_t previousBit, uint8_t value, uint8_t& last, bool& valid) {
          if (!(mask & bit)) return;
          if (valid && last == value) mask = uint8_t((mask & ~bit) | previousBit);
          else { last = value; valid = true; }
        };
        remember(1, 0x10, note, lastNote[k], noteValid[k]);
        remember(2, 0x20, cell.Instrument, lastInstrument[k], instrumentValid[k]);
        remember(4, 0x40, volume, lastVolume[k], volumeValid[k]);
        // Effect and parameter are repeated as a pair, so both must match.
        if (mask & 8) {
          if (effectValid[k] && lastEffect[k] == effect && lastParameter[k] == parameter) {
            mask = uint8_t((mask & ~8) | 0x80);
          } else {
            lastEffect[k] = effect;
            lastParameter[k] = parameter;
            effectValid[k] = true;
          }
        }
        if (mask == 0) continue;
        // Compared after the repeat bits are settled. For c = 2, an unchanged mask writes just 3,
        // and a new one writes 131 and then the mask.
        if (mask == lastMask[k]) {
          packed.push_back(uint8_t(c + 1));
        } else {
          lastMask[k] = mask;
          packed.push_back(uint8_t((c + 1) | 0x80));
          packed.push_back(mask);
        }
        // The low four bits now mark only new values; their bytes must follow in this order.
        if (mask & 1) packed.push_back(note);
        if (mask & 2) packed.push_back(cell.Instrument);
        if (mask & 4) packed.push_back(volume);
        if (mask & 8) packed.insert(packed.end(), {effect, parameter});
      }
      // Ends the row, even an empty one; channel bytes start at 1, so 0 cannot be mistaken for
      // one.
      packed.push_back(0);
    }
    // The packed length field holds 16 bits; a longer pattern is left out rather than cut.
    if (packed.size() > 0xFFFF) continue;
    patOffsets[size_t(p)] = uint32_t(stream.Position());
    std::array<uint8_t, 8> ph{};
    TKavoRecordWriter patternHeader(ph);
    // The length leaves out this 8-byte header.
    patternHeader.U16(uint16_t(packed.size()));
    patternHeader.U16(uint16_t(pattern->Rows));
    if (!write(ph.data(), int32_t(ph.size())) || !write(packed.data(), int32_t(packed.size()))) return false;
  }

  for (int32_t i = 1; i <= smpNum; ++i) {
    TEngineSample* sample = Samples[size_t(i)].get();
    TITSampleHeader s;
    if (sample) {
      const bool hasData = sample->Length > 0 && sample->Data() && (sample->Bits == 8 || sample->Bits == 16);
      std::unique_ptr<TKavoStream> compressed;
      bool it215 = false;
      if (hasData) {
        // Both packings are tried and the smaller is kept, the first on a tie. The second is tried
        // only if the file's compatible version is at least 0x217. If neither succeeds, the data
        // goes out unpacked.
        auto packed214 = std::make_unique<TKavoStream>();
        if (sample->SchreibePackedITSample(*packed214, false)) compressed = std::move(packed214);
        if (cmwt >= 0x217) {
          auto packed215 = std::make_unique<TKavoStream>();
          if (sample->SchreibePackedITSample(*packed215, true) &&
              (!compressed || packed215->Size() < compressed->Size())) {
            compressed = std::move(packed215);
            it215 = true;
          }
        }
      }
      s = TITSampleHeader::FromEngine(*sample);
      // Replaces the flags from FromEngine, because only here is it known whether the data is
      // packed.
      if (hasData) s.Flags = TITSampleHeader::DataFlags(*sample, compressed != nullptr);
      s.Conversion = hasData ? uint8_t(TITSampleHeader::Signed | (it215 ? TITSampleHeader::Delta215 : 0)) : 0;
      s.DataOffset = uint32_t(stream.Position());
      if (compressed) {
        compressed->Seek(0);
        if (stream.AppendFrom(*compressed, compressed->Size()) != compressed->Size()) return false;
      } else if (hasData) {
        const uint32_t bytes = sample->Bits / 8, channels = std::max<uint32_t>(sample->Channels, 1);
        // Frames beyond the stored values stay zero in raw, while o still advances, so the data
        // keeps its announced length.
        const uint64_t available = sample->RawValueCount() / channels;
        std::vector<uint8_t> raw(size_t(uint64_t(sample->Length) * channels * bytes), 0);
        size_t o = 0;
        // Turns interleaved frames into one whole channel after another. In a 16-bit stereo sample
        // of 100 frames, the right value of frame 3 moves from byte 14 to byte 206.
        for (uint32_t c = 0; c < channels; ++c)
          for (uint64_t f = 0; f < sample->Length; ++f, o += bytes)
            if (f < available) std::memcpy(&raw[o], sample->Data() + (f * channels + c) * bytes, bytes);
        if (!write(raw.data(), int32_t(raw.size()))) return false;
      }
    }
    // The finished header goes back into its reserved place; returning to end afterwards keeps the
    // next sample's data from overwriting what is there. An empty slot gets a default header.
    const int64_t end = stream.Position();
    std::array<uint8_t, TITSampleHeader::Size> record{};
    s.Encode(record);
    stream.Seek(smpOffsets[size_t(i - 1)]);
    if (!write(record.data(), int32_t(record.size()))) return false;
    stream.Seek(end);
  }

  stream.Seek(tablesPosition);
  // Instruments, samples, patterns: the order in which the tables were reserved.
  for (const auto* table : {&insOffsets, &smpOffsets, &patOffsets})
    for (uint32_t o : *table) {
      std::array<uint8_t, 4> b{};
      TKavoRecordWriter(b).U32(o);
      if (!write(b.data(), 4)) return false;
    }
  stream.Seek(stream.Size());
  return true;
}
