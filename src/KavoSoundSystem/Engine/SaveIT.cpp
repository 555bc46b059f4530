// Writes the song as an Impulse Tracker IT module: header, orders, offset tables, edit history,
// MIDI macros, message, instruments (new layout), sample headers, packed patterns and the sample
// data, IT-compressed where compression gives a smaller result.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "EngineInstrument.h"
#include "EngineSample.h"
#include "EngineSampleFile.h"
#include "EngineTrack.h"
#include "KavoStream.h"

using namespace EngineSampleFile;

namespace {

// Indexed by the sample's vibrato waveform masked to 0..7, hence the padding to eight entries;
// waveform 1 is saved as 2, and 5 to 7 as 0.
constexpr std::array<uint8_t, 8> VibratoXM2IT = {0, 2, 4, 1, 3, 0, 0, 0};
// The volume column stores an index into these portamento speeds, not the speed. The entries must
// stay in ascending order, because the search in VolumeColumnToIT keeps the last one that fits.
constexpr std::array<uint8_t, 10> ImpulseTrackerPortaVolCmd = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};

// The IT volume column byte of a cell; false when the command has none.
bool VolumeColumnToIT(const TEnginePatternNote& cell, uint8_t& byte) {
  // Most commands own a block of ten byte values, and the upper clamp keeps a large parameter out
  // of the next block: command 3 with 12 would give 97, which belongs to command 4, and is held at
  // 94.
  const int v = cell.Volume;
  switch (cell.VolumeCommand) {
    case 1: byte = uint8_t(std::min(v, 64)); return true;
    case 2: byte = v > 64 ? 192 : uint8_t(128 + v); return true;
    case 3: byte = uint8_t(std::min(85 + v, 94)); return true;
    case 4: byte = uint8_t(std::min(95 + v, 104)); return true;
    case 5: byte = uint8_t(std::min(65 + v, 74)); return true;
    case 6: byte = uint8_t(std::min(75 + v, 84)); return true;
    // The parameter is dropped; the byte equals that of command 8 with parameter 0.
    case 7: byte = 203; return true;
    case 8: byte = uint8_t(std::min(203 + v, 212)); return true;
    case 11: {
      // Rounds down to the nearest speed of the table: v = 20 picks 16, index 4, and gives byte
      // 197.
      int index = 0;
      for (int i = 0; i < int(ImpulseTrackerPortaVolCmd.size()); ++i)
        if (ImpulseTrackerPortaVolCmd[size_t(i)] <= v) index = i;
      byte = uint8_t(std::min(193 + index, 202));
      return true;
    }
    case 12: byte = uint8_t(std::min(115 + v, 124)); return true;
    case 13: byte = uint8_t(std::min(105 + v, 114)); return true;
    // The byte is left untouched, and the caller then sets no volume bit in the cell's mask.
    default: return false;
  }
}

// Cuts text at size bytes and writes neither padding nor a terminator, so the field must be zeroed
// beforehand.
void PutText(uint8_t* field, const std::string& text, size_t size) {
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Fills 81 bytes at b: six of header and 25 nodes of three bytes. The instrument record spaces its
// envelopes 82 bytes apart (304, 386, 468), so a larger node count would run into the next
// envelope.
void WriteITEnvelope(uint8_t* b, const TEngineEnvelope& envelope, bool centred, bool filter) {
  b[0] = uint8_t((envelope.Active ? 1 : 0) | (envelope.Loop ? 2 : 0) | (envelope.SustainLoop ? 4 : 0) |
                 (envelope.Carry ? 8 : 0) | (filter ? 128 : 0));
  b[1] = uint8_t(std::min<int>(envelope.PointCount, 25));
  b[2] = uint8_t(envelope.LoopStart);
  b[3] = uint8_t(envelope.LoopEnd);
  b[4] = uint8_t(envelope.SustainStart);
  b[5] = uint8_t(envelope.SustainEnd);
  // The nodes are written in full even when PointCount is smaller; Values and Positions therefore
  // need at least 25 entries.
  for (int i = 0; i < 25; ++i) {
    uint8_t* node = b + 6 + 3 * i;
    // Centred envelopes are held with 32 as the middle and saved as signed bytes: 32 becomes 0, 64
    // becomes 32, and 0 becomes -32, stored as 224.
    node[0] = uint8_t(centred ? int(envelope.Values[size_t(i)]) - 32 : envelope.Values[size_t(i)]);
    Put16(node + 1, envelope.Positions[size_t(i)]);
  }
}

}  // namespace

// Writes front to back, but the offset tables and sample headers are first reserved as zeros and
// filled in later, when the positions are known; the stream must therefore be able to seek. The
// song itself is converted to the IT type, not a copy. A failed write returns false and leaves a
// partial file in the stream.
bool TEngineTrack::SpeichereIT(TKavoStream& stream) {
  // These steps change the song and must run before the counts below are read, since those counts
  // size the tables and the message offset.
  DeleteUnusedEmptyPatterns();
  ChangeType(ettIT);
  AktualisiereAnzahlVariablen();
  ExportModplugPlugins();
  stream.Clear();

  const int32_t songLength = std::clamp(TrackLength, 0, 256);
  // One more entry than the song length, for the closing 255: 256 orders are saved as 257.
  const int32_t ordNum = songLength + 1;
  const int32_t insNum = std::clamp(InstrumentCount, 0, 255);
  const int32_t smpNum = std::clamp(SampleCount, 0, 255);
  const int32_t patNum = std::clamp(PatternCount, 0, TrackSongPatterns);
  bool filterEnvelope = false;
  for (int32_t i = 1; i <= insNum; ++i)
    if (Instruments[size_t(i)] && Instruments[size_t(i)]->PitchEnvelopeAsFilter) filterEnvelope = true;
  // The higher version is needed as soon as one instrument uses its pitch envelope as a filter; it
  // also allows the second sample compression further down.
  const uint16_t cmwt = filterEnvelope ? 0x217 : 0x214;

  std::string message = Message;
  // Line breaks are kept as carriage returns alone, so a CR LF pair shrinks to one byte. This must
  // precede the length limit and the offset calculation, which use the final size.
  message.erase(std::remove(message.begin(), message.end(), '\n'), message.end());
  message.resize(std::min<size_t>(message.size(), 0xFFFF));
  // An edit history entry takes 8 bytes; the division drops an incomplete one at the end.
  const int32_t historyCount = ITHistory.Size() / 8;
  const bool midiBlock = EmbeddedMIDIConfiguration;

  std::array<uint8_t, 192> h{};
  std::memcpy(h.data(), "IMPM", 4);
  PutText(&h[4], Name, 26);
  h[30] = HighlightBeat;
  h[31] = HighlightMeasure;
  Put16(&h[32], uint16_t(ordNum));
  Put16(&h[34], uint16_t(insNum));
  Put16(&h[36], uint16_t(smpNum));
  Put16(&h[38], uint16_t(patNum));
  Put16(&h[40], 0x6000);
  Put16(&h[42], cmwt);
  Put16(&h[44], uint16_t((Stereo ? 1 : 0) | (NullVolumeOptimization ? 2 : 0) | (InstrumentMode ? 4 : 0) |
                         (LinearSlides ? 8 : 0) | (OldEffects ? 16 : 0) | (CompatibleMode ? 32 : 0) |
                         (midiBlock ? 128 : 0) | (ExtendedFilterRange ? 0x1000 : 0) |
                         (NullFilterOptimization ? 0 : 0x8000)));
  // The fixed 6 announces the edit history and the row highlights, which is why the history count
  // is written below even when it is 0. Bit 1 stands for the message and bit 8 for the MIDI
  // macros.
  Put16(&h[46], uint16_t(6 | (message.empty() ? 0 : 1) | (midiBlock ? 8 : 0)));
  // The song's range is twice that of the file: 256 is saved as 128.
  h[48] = uint8_t(GlobalVolume / 2);
  h[49] = uint8_t(std::min(MixingVolume & 0xFF, 128));
  h[50] = uint8_t(InitialSpeed);
  h[51] = uint8_t(InitialBPM);
  h[52] = 128;
  Put16(&h[54], uint16_t(message.size()));
  // Built in a stream of its own first, because its size is part of the message offset and the
  // header goes out before it.
  TKavoStream extension;
  WriteExtendedData(extension, false);
  // Adds up what is written between the header and the message, so it must change together with
  // the writes below. With 3 orders, 1 instrument, 2 samples, 1 pattern and no optional blocks it
  // is 192 + 3 + 16 + 2 = 213. The 4896 has to match the size of the macro block.
  if (!message.empty())
    Put32(&h[56], uint32_t(192 + ordNum + 4 * (insNum + smpNum + patNum) + 2 + 8 * historyCount +
                           (midiBlock ? 4896 : 0) + extension.Size()));
  for (int32_t c = 0; c < 64; ++c) {
    if (c < TrackChannelsCount && size_t(c) < ChannelSettings.size()) {
      const TEngineChannelSettings& s = ChannelSettings[size_t(c)];
      // Panning 0..256 is scaled to 0..64, 100 marks surround and the top bit mute: a muted
      // channel at 128 gives 32 + 128 = 160.
      h[size_t(64 + c)] = uint8_t((s.Surround ? 100 : std::min<uint32_t>(s.Panning, 256) / 4) | (s.Mute ? 0x80 : 0));
      h[size_t(128 + c)] = uint8_t(std::min<uint32_t>(s.Volume, 64));
    } else {
      // Marks a channel the song does not have; its volume byte stays 0.
      h[size_t(64 + c)] = 255;
    }
  }
  // Counts an empty block as written without calling the stream, as the data pointer of an empty
  // vector may be null.
  auto write = [&](const void* data, int32_t count) { return count == 0 || stream.Write(data, count) == count; };
  if (!write(h.data(), 192)) return false;
  std::vector<uint8_t> orders(size_t(ordNum), 255);
  PatternOrder.KopierenZuByte(orders.data(), uint16_t(songLength));
  orders[size_t(songLength)] = 255;
  if (!write(orders.data(), ordNum)) return false;
  // Remembered so that the end of the function can return and replace the zeros written here.
  const int64_t tablesPosition = stream.Position();
  std::vector<uint8_t> tables(size_t(4 * (insNum + smpNum + patNum)), 0);
  if (!write(tables.data(), int32_t(tables.size()))) return false;
  uint8_t count[2];
  Put16(count, uint16_t(historyCount));
  if (!write(count, 2)) return false;
  // Copying starts at the current position of the source, hence the rewind.
  if (historyCount) {
    ITHistory.Seek(0);
    stream.AppendFrom(ITHistory, historyCount * 8);
  }
  if (midiBlock) {
    std::vector<uint8_t> block;
    // The file has no markers between the three groups, so their order is what tells them apart.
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

  std::vector<uint32_t> insOffsets(static_cast<size_t>(insNum)), smpOffsets(static_cast<size_t>(smpNum)),
      patOffsets(static_cast<size_t>(patNum));
  // Slot 0 of Instruments is not saved: numbers run from 1, while the offset table starts at 0. An
  // empty slot still gets a full record, so later instruments keep their numbers.
  for (int32_t i = 1; i <= insNum; ++i) {
    std::array<uint8_t, 554> b{};
    std::memcpy(b.data(), "IMPI", 4);
    const TEngineInstrument* instrument = Instruments[size_t(i)].get();
    if (instrument) {
      PutText(&b[4], instrument->FileName, 12);
      b[17] = instrument->NewNoteAction;
      b[18] = instrument->DuplicateCheckType;
      b[19] = instrument->DuplicateNoteAction;
      // Scales the fade-out down: 1024 is saved as 32, and a value below 32 becomes 0.
      Put16(&b[20], uint16_t(instrument->FadeOut / 32));
      b[22] = uint8_t(instrument->PanningEnvelope.Separation);
      b[23] = instrument->PanningEnvelope.Center;
      b[24] = uint8_t(instrument->GlobalVolume);
      // The top bit means panning is off, the reverse of the sample header's panning byte.
      b[25] = uint8_t(instrument->Panning / 4 | (instrument->PanningActive ? 0 : 0x80));
      b[26] = instrument->VolumeEnvelope.Swing;
      b[27] = instrument->PanningEnvelope.Swing;
      PutText(&b[32], instrument->Name, 26);
      b[58] = instrument->FilterCutoff;
      b[59] = instrument->FilterResonance;
      b[60] = instrument->MIDIChannel;
      b[61] = instrument->MIDIProgram;
      b[62] = (instrument->MIDIBank & 0x4000) ? 255 : uint8_t(instrument->MIDIBank & 127);
      // The two flag bits mark a half of the bank as unset, saved as 255. Otherwise the 14-bit
      // bank is split into 7-bit halves: 300 gives 44 here and 2 in the next byte.
      b[63] = (instrument->MIDIBank & 0x8000) ? 255 : uint8_t((instrument->MIDIBank / 128) & 127);
      for (int k = 0; k < 120; ++k) {
        const uint8_t note = instrument->NoteMapper.Notes[size_t(k)];
        // Notes are held from 1 and saved from 0, so 61 becomes 60; 0 and values above 128 pass
        // unchanged.
        b[size_t(64 + 2 * k)] = note >= 1 && note <= 128 ? uint8_t(note - 1) : note;
        b[size_t(65 + 2 * k)] = uint8_t(instrument->NoteMapper.Samples[size_t(k)]);
      }
      WriteITEnvelope(&b[304], instrument->VolumeEnvelope, false, false);
      WriteITEnvelope(&b[386], instrument->PanningEnvelope, true, false);
      WriteITEnvelope(&b[468], instrument->PitchEnvelope, true, instrument->PitchEnvelopeAsFilter);
    } else {
      // Maps each key to itself with sample 0, so the placeholder instrument plays nothing.
      for (int k = 0; k < 120; ++k) b[size_t(64 + 2 * k)] = uint8_t(k);
      b[23] = 60;
      b[24] = 128;
      b[25] = 32;
      b[58] = 255;
    }
    insOffsets[size_t(i - 1)] = uint32_t(stream.Position());
    if (!write(b.data(), 554)) return false;
  }
  // Reserves the headers in one run ahead of the patterns; their contents need the data positions,
  // which are found only in the sample loop.
  const std::array<uint8_t, 80> zeros{};
  for (int32_t i = 1; i <= smpNum; ++i) {
    smpOffsets[size_t(i - 1)] = uint32_t(stream.Position());
    if (!write(zeros.data(), 80)) return false;
  }

  std::vector<uint8_t> packed;
  for (int32_t p = 0; p < patNum; ++p) {
    const TEnginePattern* pattern = Patterns[size_t(p)].get();
    // The offset stays 0, which IT readers take as an empty pattern.
    if (!pattern || pattern->Rows == 0) continue;
    packed.clear();
    std::array<uint8_t, 64> lastMask;
    // A value no real mask can have, since a field's new bit and its repeat bit are never set
    // together. The first cell of a channel therefore always writes its mask.
    lastMask.fill(255);
    // The memory starts afresh with each pattern, as a reader decodes patterns independently.
    std::array<uint8_t, 64> lastNote{}, lastInstrument{}, lastVolume{}, lastEffect{}, lastParameter{};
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
          // Works on the local copy of the cell, which leaves the pattern as it was. The
          // conversion may yield no effect, and then the bit stays clear.
          KonvertiereS3MEffektFuersSpeichern(cell, true);
          effect = uint8_t(cell.Effect);
          parameter = uint8_t(cell.EffectParameter);
          if (effect) mask |= 8;
        }
        const size_t k = size_t(c);
        // Swaps the bit for its repeat bit when the channel's last value comes again, so the value
        // byte is saved: the same note twice gives mask 1, then 0x10. The valid flag is needed
        // because 0 is a real value, for instance the lowest note.
        auto remember = [&](uint8_t bit, uint8_t previousBit, uint8_t value, uint8_t& last, bool& valid) {
          if (!(mask & bit)) return;
          if (valid && last == value) mask = uint8_t((mask & ~bit) | previousBit);
          else { last = value; valid = true; }
        };
        remember(1, 0x10, note, lastNote[k], noteValid[k]);
        remember(2, 0x20, cell.Instrument, lastInstrument[k], instrumentValid[k]);
        remember(4, 0x40, volume, lastVolume[k], volumeValid[k]);
        if (mask & 8) {
          // Effect and parameter share one bit, so both must match before the pair counts as a
          // repeat.
          if (effectValid[k] && lastEffect[k] == effect && lastParameter[k] == parameter) {
            mask = uint8_t((mask & ~8) | 0x80);
          } else {
            lastEffect[k] = effect;
            lastParameter[k] = parameter;
            effectValid[k] = true;
          }
        }
        if (mask == 0) continue;
        // The channel byte gets its top bit only when a new mask follows. Channel 0 with a new
        // note and instrument writes 0x81, 3 and two values; the next cell with mask 3 writes just
        // 1 and two values.
        if (mask == lastMask[k]) {
          packed.push_back(uint8_t(c + 1));
        } else {
          lastMask[k] = mask;
          packed.push_back(uint8_t((c + 1) | 0x80));
          packed.push_back(mask);
        }
        if (mask & 1) packed.push_back(note);
        if (mask & 2) packed.push_back(cell.Instrument);
        if (mask & 4) packed.push_back(volume);
        if (mask & 8) packed.insert(packed.end(), {effect, parameter});
      }
      // Ends the row, even an empty one; channels are stored from 1 so that 0 stays free for this.
      packed.push_back(0);
    }
    // The packed length field holds 16 bits; a longer pattern is left out rather than cut.
    if (packed.size() > 0xFFFF) continue;
    patOffsets[size_t(p)] = uint32_t(stream.Position());
    uint8_t ph[8] = {};
    // The length covers the packed bytes alone, without this 8-byte header.
    Put16(ph, uint16_t(packed.size()));
    Put16(ph + 2, uint16_t(pattern->Rows));
    if (!write(ph, 8) || !write(packed.data(), int32_t(packed.size()))) return false;
  }

  for (int32_t i = 1; i <= smpNum; ++i) {
    TEngineSample* sample = Samples[size_t(i)].get();
    std::array<uint8_t, 80> s{};
    std::memcpy(s.data(), "IMPS", 4);
    if (sample) {
      const bool hasData = sample->Length > 0 && sample->Data() && (sample->Bits == 8 || sample->Bits == 16);
      std::unique_ptr<TKavoStream> compressed;
      bool it215 = false;
      if (hasData) {
        auto packed214 = std::make_unique<TKavoStream>();
        // A failed attempt leaves compressed null, and the data is then written raw. The second
        // method replaces the first only when its result is smaller or the first has none.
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
      PutText(&s[4], sample->FileName, 12);
      s[17] = uint8_t(sample->GlobalVolume);
      // Without data the flags stay 0, yet the name, volumes and loop points are still saved.
      if (hasData)
        s[18] = uint8_t(1 | (sample->Bits == 16 ? 2 : 0) | (sample->Channels == 2 ? 4 : 0) | (compressed ? 8 : 0) |
                        (sample->Loop ? 16 : 0) | (sample->SustainLoop ? 32 : 0) | (sample->PingPongLoop ? 64 : 0) |
                        (sample->PingPongSustainLoop ? 128 : 0));
      s[19] = uint8_t(sample->Volume / 4);
      PutText(&s[20], sample->Name, 26);
      // Bit 1 marks signed data; bit 4 tells the reader which of the two compressions was used and
      // must agree with the stream chosen above.
      s[46] = hasData ? uint8_t(1 | (it215 ? 4 : 0)) : 0;
      s[47] = uint8_t(std::min<int>(sample->Panning, 256) / 4 | (sample->PanningActive ? 0x80 : 0));
      Put32(&s[48], sample->Length);
      Put32(&s[52], sample->LoopStart);
      Put32(&s[56], sample->LoopEnd);
      Put32(&s[60], sample->BaseFrequency ? sample->BaseFrequency : 8363);
      Put32(&s[64], sample->SustainLoopStart);
      Put32(&s[68], sample->SustainLoopEnd);
      s[76] = sample->VibratoSpeed;
      s[77] = sample->VibratoDepth;
      s[78] = sample->VibratoRate;
      s[79] = VibratoXM2IT[sample->VibratoWaveform & 7];
      // Must be taken before the data is written, while the stream still stands at its first byte.
      Put32(&s[72], uint32_t(stream.Position()));
      if (compressed) {
        compressed->Seek(0);
        if (stream.AppendFrom(*compressed, compressed->Size()) != compressed->Size()) return false;
      } else if (hasData) {
        const uint32_t bytes = sample->Bits / 8, channels = std::max<uint32_t>(sample->Channels, 1);
        // Length may exceed the frames actually held; the rest stays zero, so the block has the
        // size the header promises.
        const uint64_t available = sample->RawValueCount() / channels;
        std::vector<uint8_t> raw(size_t(uint64_t(sample->Length) * channels * bytes), 0);
        size_t o = 0;
        // Stereo is saved one channel after the other, not interleaved: L0 R0 L1 R1 becomes L0 L1
        // R0 R1.
        for (uint32_t c = 0; c < channels; ++c)
          for (uint64_t f = 0; f < sample->Length; ++f, o += bytes)
            if (f < available) std::memcpy(&raw[o], sample->Data() + (f * channels + c) * bytes, bytes);
        if (!write(raw.data(), int32_t(raw.size()))) return false;
      }
    }
    // Steps back to fill the reserved header, then returns to the end; otherwise the next sample's
    // data would overwrite what follows this header.
    const int64_t end = stream.Position();
    stream.Seek(smpOffsets[size_t(i - 1)]);
    if (!write(s.data(), 80)) return false;
    stream.Seek(end);
  }

  stream.Seek(tablesPosition);
  // The order must match the header's counts, since the three tables lie back to back without
  // separators. Patterns that were skipped still hold 0.
  for (const auto* table : {&insOffsets, &smpOffsets, &patOffsets})
    for (uint32_t o : *table) {
      uint8_t b[4];
      Put32(b, o);
      if (!write(b, 4)) return false;
    }
  // Leaves the stream at its end rather than behind the tables.
  stream.Seek(stream.Size());
  return true;
}
