// Writes the song as a FastTracker 2 XM module (version 0x0104): header, packed patterns, then
// each instrument with its sample headers and delta-coded sample data.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/XMRecords.h"

using namespace EngineSampleFile;
using namespace XMRecords;

namespace {

// Upper bound for the header's channel count and for the cells written per row; channels above it
// are left out of the file.
constexpr int32_t XMMaxWrittenChannels = 64;
constexpr int32_t XMMaxInstrumentSamples = 32;

}  // namespace

// Saving works on the live song: its type becomes XM and unused empty patterns are dropped. These
// calls come before any count is read, so the header and the loops below agree on the changed
// song.
bool TEngineTrack::SpeichereXM(TKavoStream& stream) {
  DeleteUnusedEmptyPatterns();
  ChangeType(ettXM);
  AktualisiereAnzahlVariablen();
  ExportModplugPlugins();
  stream.Clear();

  // The length is counted from the order list itself: entries up to PatternOrderSkip are kept, the
  // first larger one ends the song, and 256 is the limit.
  int32_t songLength = 0;
  while (songLength < 256 && PatternOrder.HolePatternOrderWert(uint16_t(songLength)) <= PatternOrderSkip) ++songLength;
  const int32_t channels = std::clamp(TrackChannelsCount, 1, XMMaxWrittenChannels);
  const int32_t patternCount = std::clamp(PatternCount, 0, TrackSongPatterns);
  // Without instrument mode each sample slot goes out as an instrument of the same number, so the
  // instrument numbers in the cells still point to the right sound.
  const int32_t instrumentCount = std::clamp(InstrumentMode ? InstrumentCount : SampleCount, 0, 255);

  TXMFileHeader h;
  h.SongName = Name;
  // Padded with blanks to the 20 characters of the field.
  h.TrackerName = "KavoTracker         ";
  h.Version = 0x0104;
  // The size counts from its own field: 20 bytes of fixed values plus one byte per order, so 10
  // orders give 30.
  h.HeaderSize = uint32_t(20 + songLength);
  h.SongLength = uint16_t(songLength);
  h.RestartPosition = uint16_t(RestartPosition);
  h.Channels = uint16_t(channels);
  h.PatternCount = uint16_t(patternCount);
  h.InstrumentCount = uint16_t(instrumentCount);
  // The third flag is inverted: it is set when NullFilterOptimization is off.
  h.Flags = uint16_t((LinearSlides ? XMFlagLinearSlides : 0) | (ExtendedFilterRange ? XMFlagExtendedFilterRange : 0) |
                     (NullFilterOptimization ? 0 : XMFlagNoFilterOptimization));
  h.Speed = uint16_t(InitialSpeed);
  h.Tempo = uint16_t(InitialBPM);
  for (int32_t i = 0; i < songLength; ++i) h.Orders[size_t(i)] = uint8_t(PatternOrder.HolePatternOrderWert(uint16_t(i)));
  std::vector<uint8_t> header(TXMFileHeader::FixedSize + size_t(songLength), 0);
  h.Encode(header);
  if (stream.Write(header.data(), int32_t(header.size())) != int32_t(header.size())) return false;

  for (int32_t p = 0; p < patternCount; ++p) {
    const TEnginePattern* pattern = Patterns[size_t(p)].get();
    std::vector<uint8_t> packed;
    const int32_t rows = pattern ? pattern->Rows : 0;
    // An empty pattern keeps its row count but gets a packed size of 0 and no cell data.
    if (pattern && !pattern->IstLeer()) {
      const int32_t cellChannels = std::min(channels, pattern->Channels);
      for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < channels; ++c) {
          // Packed data has no row marks, so each row must supply exactly as many cells as the
          // header has channels. Channels the pattern lacks are filled with blank cells; otherwise
          // the following cells would shift into wrong channels.
          TEnginePatternNote cell{};
          if (c < cellChannels) cell = pattern->HoleNote(r, c);
          // Converts the local copy, and must run before the fields are read because it can change
          // the effect and the volume column.
          KonvertiereMODEffektFuersSpeichern(cell, true);
          // Engine notes 13..108 become 1..96. Ordinary notes outside that range are written as no
          // note.
          uint8_t note = 0;
          // The format's one special note: a fade, a cut and an off all go out as the key-off.
          if (cell.Note > enLastNote) note = KeyOffNote;
          else if (cell.Note >= 13 && cell.Note <= 108) note = uint8_t(cell.Note - 12);
          const uint8_t instrument = cell.Instrument;
          const uint8_t volume = VolumeColumnToXM(cell.VolumeCommand, cell.Volume);
          const uint8_t effect = uint8_t(cell.Effect), parameter = uint8_t(cell.EffectParameter);
          // A key-off never goes out in the five-byte form, which some readers take as a note fade.
          if (note && note != KeyOffNote && instrument && effect && parameter && volume >= 16) {
            // A full cell needs no flag byte: the note is at most 96, so its clear top bit tells
            // the reader that five plain bytes follow.
            packed.insert(packed.end(), {note, instrument, volume, effect, parameter});
            continue;
          }
          // The top bit marks a flag byte, and the low bits name the values that follow, in this
          // order. Note 49 with instrument 1 alone becomes 0x83, 49, 1; a blank cell is the single
          // byte 0x80. Volume values below 16 count as an empty column.
          const uint8_t flags = uint8_t(0x80 | (note ? 1 : 0) | (instrument ? 2 : 0) | (volume >= 16 ? 4 : 0) |
                                        (effect ? 8 : 0) | (parameter ? 16 : 0));
          packed.push_back(flags);
          if (note) packed.push_back(note);
          if (instrument) packed.push_back(instrument);
          if (volume >= 16) packed.push_back(volume);
          if (effect) packed.push_back(effect);
          if (parameter) packed.push_back(parameter);
        }
      }
    }
    // The packed size field holds 16 bits; a larger pattern is written empty rather than cut.
    if (packed.size() > 0xFFFF) packed.clear();
    TXMPatternHeader patternHeader;
    patternHeader.HeaderLength = 9;
    patternHeader.Rows = uint16_t(rows);
    patternHeader.PackedSize = uint16_t(packed.size());
    std::array<uint8_t, 9> ph{};
    patternHeader.Encode(ph);
    stream.Write(ph.data(), int32_t(ph.size()));
    if (!packed.empty()) stream.Write(packed.data(), int32_t(packed.size()));
  }

  for (int32_t i = 1; i <= instrumentCount; ++i) {
    const TEngineInstrument* instrument = Instruments[size_t(i)].get();
    // Engine sample numbers in order of first use. The keymap stores positions in this list, so
    // keys playing samples 7, 7, 3 give the list 7, 3 and the entries 0, 0, 1.
    std::vector<int32_t> list;
    std::array<uint8_t, 96> keys{};
    if (InstrumentMode && instrument) {
      for (int k = 0; k < 96; ++k) {
        // Key 0 is engine note 13, the same shift as for the pattern notes.
        const int32_t s = instrument->NoteMapper.HoleSample(uint8_t(k + 13));
        if (s == 0) continue;
        auto found = std::find(list.begin(), list.end(), s);
        if (found == list.end()) {
          // A further distinct sample ends the scan, and this key and those above it keep entry 0.
          if (list.size() >= size_t(XMMaxInstrumentSamples)) break;
          list.push_back(s);
          // The insertion may have moved the list's storage, so the iterator is taken anew.
          found = list.end() - 1;
        }
        keys[size_t(k)] = uint8_t(found - list.begin());
      }
    } else if (!InstrumentMode && i < TrackSlotCount && Samples[size_t(i)]) {
      list.push_back(i);
    }
    const bool midi = instrument && instrument->MIDIChannel >= 1 && instrument->MIDIChannel <= 16;
    // The head alone for an instrument without samples; the MIDI settings only where they say something.
    const uint32_t headerSize = midi ? 248 : (list.empty() ? 29 : 243);
    std::vector<uint8_t> b(headerSize, 0);
    TXMInstrumentHead head;
    head.HeaderSize = headerSize;
    // Cut to 21 characters so that the last byte of the 22-byte field stays 0.
    if (instrument) head.Name = instrument->Name.substr(0, 21);
    head.Type = InstrumentMode && instrument ? instrument->MIDIProgram : 0;
    head.SampleCount = uint16_t(list.size());
    head.Encode(b);
    if (headerSize > TXMInstrumentHead::Size) {
      TXMInstrumentBody body;
      body.Keymap = keys;
      if (InstrumentMode && instrument) {
        body.FadeOut = uint16_t(instrument->FadeOut);
        body.Volume = TXMEnvelope::FromEngine(instrument->VolumeEnvelope);
        body.Panning = TXMEnvelope::FromEngine(instrument->PanningEnvelope);
      }
      // XM keeps one vibrato per instrument while the engine keeps it per sample, so the first
      // listed sample speaks for all. The names cross over: the engine's rate is the file's sweep,
      // and its speed the file's rate.
      if (!list.empty() && Samples[size_t(list[0])]) {
        const TEngineSample& first = *Samples[size_t(list[0])];
        body.VibratoType = first.VibratoWaveform;
        body.VibratoSweep = first.VibratoRate;
        body.VibratoDepth = first.VibratoDepth;
        body.VibratoRate = first.VibratoSpeed;
      }
      TKavoRecordWriter out(std::span<uint8_t>(b).subspan(TXMInstrumentHead::Size));
      out.U32(list.empty() ? 0 : uint32_t(TXMSampleHeader::Size));
      body.Encode(out);
      if (midi) {
        TXMInstrumentMIDI m;
        m.Enabled = 1;
        // Engine channels 1..16 are stored as 0..15.
        m.Channel = uint8_t(instrument->MIDIChannel - 1);
        m.Program = instrument->MIDIProgram;
        m.PitchWheelRange = instrument->PitchRangeSemitones;
        m.Encode(std::span<uint8_t>(b).subspan(TXMInstrumentHead::Size + 4 + TXMInstrumentBody::Size));
      }
    }
    if (stream.Write(b.data(), int32_t(b.size())) != int32_t(b.size())) return false;

    // The format puts all sample headers of an instrument before their data, so the coded data
    // waits here until the header loop is done.
    std::vector<std::vector<uint8_t>> data;
    for (int32_t number : list) {
      TXMSampleHeader h;
      TEngineSample* sample = Samples[size_t(number)].get();
      std::vector<uint8_t> coded;
      // A missing sample, or one of another bit depth, still gets a default header and an empty
      // data entry, which keeps the header count equal to the announced one.
      if (sample && (sample->Bits == 8 || sample->Bits == 16)) {
        // Bytes per frame, since the file measures length and loop in bytes. For 16-bit stereo the
        // scale is 4: 1000 frames become 4000.
        const uint32_t scale = (sample->Bits == 16 ? 2u : 1u) * (sample->Channels == 2 ? 2u : 1u);
        h.Name = sample->Name;
        h.Length = sample->Length * scale;
        h.LoopStart = sample->LoopStart * scale;
        // The inner minimum keeps a loop end before its start from wrapping around: start 500 and
        // end 300 give 0.
        h.LoopLength = (sample->LoopEnd - std::min(sample->LoopStart, sample->LoopEnd)) * scale;
        h.Volume = uint8_t(std::min<int>(sample->Volume / 4, 64));
        // Runs before FineTune and Transpose are read, and works on the song's own sample, not on
        // a copy.
        if (sample->BaseFrequency != 0) sample->FrequenzZuTranspose();
        h.FineTune = int8_t(sample->FineTune);
        h.RelativeNote = int8_t(sample->Transpose);
        // Ping-pong wins over a plain loop when both are set, as the loop type is a single value.
        h.Type = uint8_t((sample->PingPongLoop ? 2 : (sample->Loop ? 1 : 0)) | (sample->Bits == 16 ? 0x10 : 0) |
                         (sample->Channels == 2 ? 0x20 : 0));
        // A panning of 256 or more does not fit the byte and is stored as 255.
        h.Panning = sample->Panning < 256 ? uint8_t(sample->Panning) : 255;
        coded = DeltaCodedSampleData(*sample);
      }
      std::array<uint8_t, TXMSampleHeader::Size> sampleBytes{};
      h.Encode(sampleBytes);
      if (stream.Write(sampleBytes.data(), int32_t(sampleBytes.size())) != int32_t(sampleBytes.size())) return false;
      data.push_back(std::move(coded));
    }
    for (const auto& coded : data)
      if (!coded.empty() && stream.Write(coded.data(), int32_t(coded.size())) != int32_t(coded.size())) return false;
  }
  WriteExtendedData(stream, true);
  return true;
}
