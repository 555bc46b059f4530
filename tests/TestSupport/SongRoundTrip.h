/*
 * Turns a song into one string, so that a test can compare the song it saved with the one it
 * loaded back as plain text, and reads written files with libopenmpt as a second opinion. SongDump
 * is the entry: it writes orders, cells and sample shapes, and with Everything hands its stream to
 * DumpSongDetails before the sample shapes. The smaller Dump functions append to the stream they
 * are given and keep no state. StreamBytes turns a stream into a byte array, the form in which
 * ExpectOpenMPTReadsAlike takes both files.
 */
#pragma once
// Shared by the writer tests: a text dump of a song (type, orders, every cell, sample lengths and
// loops; with Everything also the song settings, channels, all cell fields, sample fields and
// data, instruments with note maps and envelopes, drum data and automations) for
// load-save-reload comparisons, the bytes of a stream, and libopenmpt opened on bytes.
// A test that includes this links libopenmpt ("// kavo-test-link: libopenmpt" at its top).

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

namespace kavotest {

// Both songs of a comparison need the same options, since these change the text itself. FadesAsOne
// and SkipEmptySamples act in SongDump only; DumpSongDetails does not receive them.
struct TSongDumpOptions {
  // Every fade value reads as the one fade the program writes (a writer folds a file's fades).
  bool FadesAsOne = false;
  // Samples without data are left out (a writer that drops unplayed samples renumbers the rest).
  bool SkipEmptySamples = false;
  // Every field a native song file keeps, not only the notes and sample shapes.
  bool Everything = false;
};

// Node count and default kind come before the nodes, so an envelope without nodes still leaves its
// mark, as " [0:kind]". The int casts make byte-sized fields print as numbers instead of
// characters.
inline void DumpAutomationEnvelope(std::ostream& out, const TEngineAutomationEnvelope& envelope) {
  const int n = AutomationEnvelopeNodeCount(envelope);
  out << " [" << n << ':' << int(envelope.DefaultKind);
  for (int i = 0; i < n; ++i)
    out << ' ' << int(envelope.Positions[i]) << '/' << int(envelope.Values[i]) << '/' << int(envelope.Kinds[i]);
  out << ']';
}

// PointCount is written as stored, while the loop below stops at UsablePoints(), so a changed
// count shows in the dump even where the usable points agree.
inline void DumpEnvelope(std::ostream& out, const TEngineEnvelope& e) {
  out << " env " << e.Active << e.Loop << e.SustainLoop << e.Carry << ' ' << e.PointCount << ' ' << e.LoopStart << '-'
      << e.LoopEnd << ' ' << e.SustainStart << '-' << e.SustainEnd << ' ' << int(e.Swing) << ' ' << int(e.Center)
      << ' ' << int(e.Separation) << ' ' << int(e.LFOWaveform) << ' ' << int(e.LFOSpeed) << ' ' << int(e.LFODepth)
      << ' ' << int(e.LFORate) << ' ' << int(e.LFOMiddle) << ' ' << int(e.Interpolation) << ':';
  for (int i = 0; i < e.UsablePoints(); ++i)
    out << ' ' << e.Positions[size_t(i)] << '/' << int(e.Values[size_t(i)]) << '/' << int(e.PointKinds[size_t(i)]);
  out << '\n';
}

// Ends the line itself. Callers write their label first and pass on the stream that the <<
// expression returns, so the label and the settings share a line.
inline void DumpChannelSettings(std::ostream& out, const TEngineChannelSettings& c) {
  out << " '" << c.Name << "' " << c.Panning << ' ' << c.Volume << ' ' << c.Mute << c.Disable << c.Surround << ' '
      << int(c.OPL3Voice) << ' ' << int(c.PluginNumber) << '\n';
}

// The settings, channels, instruments, sample fields and data, drums and automations.
inline void DumpSongDetails(std::ostream& out, const TEngineTrack& t) {
  // The quotes show where a text begins and ends, so empty texts and trailing blanks count in the
  // comparison.
  out << "texts '" << t.Name << "' '" << t.Author << "' '" << t.RightsNotice << "' '" << t.Message << "'\n";
  out << "settings " << t.TrackChannelsCount << ' ' << t.DrumChannelsCount << ' ' << t.InitialSpeed << ' '
      << t.InitialBPM << '.' << t.InitialBPMFraction << ' ' << t.MinimalBPM << '.' << t.MinimalBPMFraction << ' '
      << t.MaximalBPM << '.' << t.MaximalBPMFraction << ' ' << t.InitialGlobalVolume << ' ' << t.MixingVolume << ' '
      << t.RestartPosition << ' ' << int(t.StereoSeparation) << ' ' << int(t.PanningLaw) << ' '
      << t.InitialTempoRowsPerBeat << ' ' << int(t.EffectLetterSet) << ' ' << int(t.HighlightBeat) << ' '
      << int(t.HighlightMeasure) << " flags " << t.Stereo << t.NullVolumeOptimization << t.InstrumentMode
      << t.LinearSlides << t.OldEffects << t.CompatibleMode << t.EmbeddedMIDIConfiguration << t.ExtendedFilterRange
      << t.AutomationSeparateVolume << t.FastVolumeSlides << t.OriginalImpulseTrackerFilter << " compression "
      << int(t.PatternCompressionLevel) << "\nbehaviour";
  for (uint32_t word : t.PlayBehaviour.Flags) out << ' ' << word;
  // The braces form an initializer list, so its members must share one type, and that type must
  // convert to int without a cast.
  for (int kind : {t.PlayBehaviour.PitchScale, t.PlayBehaviour.RoundOfThree, t.PlayBehaviour.IxxCounting,
                   t.PlayBehaviour.TickCounting, t.PlayBehaviour.QxxCounting, t.PlayBehaviour.SC0NoteCut,
                   t.PlayBehaviour.SD0NoteDelay})
    out << ' ' << kind;
  // Takes 32 bytes whatever they hold, so bytes behind a terminating zero are compared too.
  // Without an embedded configuration the field stays blank, and what MIDIConfig holds then does
  // not matter.
  out << "\nmidi " << (t.EmbeddedMIDIConfiguration ? std::string(t.MIDIConfig.Global[3].data(), 32) : "") << '\n';
  for (int32_t c = 0; c < t.TrackChannelsCount && size_t(c) < t.ChannelSettings.size(); ++c)
    DumpChannelSettings(out << "channel " << c, t.ChannelSettings[size_t(c)]);
  // The check covers DrumChannelSettings only; DrumInstruments, DrumPatterns and
  // DrumPatternAutomations are indexed with the same c and must be at least as long.
  for (int32_t c = 0; c < t.DrumChannelsCount && size_t(c) < t.DrumChannelSettings.size(); ++c) {
    DumpChannelSettings(out << "drum channel " << c << ' ' << t.DrumInstruments[size_t(c)],
                        t.DrumChannelSettings[size_t(c)]);
    // Goes through every pattern slot but writes only the steps that are set, as " step
    // pattern/step=value", and only the envelopes that have nodes, which keeps an unused drum
    // channel down to its settings line.
    for (int32_t p = 0; p < TrackSongPatterns; ++p) {
      const auto& steps = (*t.DrumPatterns[size_t(c)])[size_t(p)];
      for (size_t s = 0; s < steps.size(); ++s)
        if (steps[s] != EmptyDrumCell) out << " step " << p << '/' << s << '=' << steps[s];
      const auto& automation = (*t.DrumPatternAutomations[size_t(c)])[size_t(p)];
      for (const auto& envelope : automation.Envelopes)
        if (envelope.Count) DumpAutomationEnvelope(out << " auto " << p, envelope);
    }
    out << '\n';
  }
  if (t.DrumChannelsCount > 0) {
    out << "drum orders";
    // Goes one entry further than the orders line of SongDump: a TrackLength of 3 gives entries 0
    // to 3 here. The second bound keeps the index within the order list at full length.
    for (int32_t o = 0; o <= t.TrackLength && o < PatternOrderEntries; ++o)
      out << ' ' << t.SecondPatternOrder.HolePatternOrderWert(uint16_t(o));
    out << '\n';
  }
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    const auto& pattern = *t.Patterns[size_t(p)];
    // A pattern without automation is left out whole. In one that has some, the empty envelopes
    // are written as well, so the place of a bracket in the line tells its channel and slot.
    if (!pattern.WirdAutomationVerwendet()) continue;
    DumpAutomationEnvelope(out << "pattern automation " << p, pattern.MasterVolumeAutomation);
    for (const auto& automation : pattern.ChannelAutomations)
      for (const auto& envelope : automation.Envelopes) DumpAutomationEnvelope(out, envelope);
    out << '\n';
  }
  for (int32_t i = 0; i < t.MIDIControllerAutomations->Count(); ++i) {
    const auto* a = t.MIDIControllerAutomations->GetItem(i);
    out << "controller '" << a->Name << "' " << a->MIDIChannel << ' ' << int(a->Controller) << ' ' << a->PluginNumber;
    // Empty slots are skipped, so the slot number is written before each envelope; without it, an
    // envelope that moved to another slot would read the same.
    for (int32_t p = 0; p < PluginAutomationStoredSlots; ++p)
      if (a->Envelopes[size_t(p)].Count) DumpAutomationEnvelope(out << ' ' << p, a->Envelopes[size_t(p)]);
    out << '\n';
  }
  // Slot 0 is not visited here, nor in the instrument loop below: a cell names its sample or
  // instrument by a number from 1.
  for (int32_t s = 1; s < TrackSlotCount; ++s) {
    const TEngineSample* m = t.Samples[size_t(s)].get();
    if (!m) continue;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a of the raw frames
    // Hashes the sound itself and not what the buffer holds beyond it: 1000 frames of 16-bit
    // stereo are 1000 * 2 * 2 = 4000 bytes, even if DataSize is larger. A smaller DataSize wins,
    // so the loop stays inside the buffer.
    const size_t bytes = std::min<size_t>(m->DataSize, size_t(m->Length) * m->Channels * (m->Bits / 8));
    // The multiplication wraps at 64 bits, as FNV-1a expects. A sample without data keeps the
    // starting value as its hash.
    for (size_t i = 0; i < bytes && m->Data(); ++i) hash = (hash ^ m->Data()[i]) * 1099511628211ull;
    out << "sample " << s << " '" << m->Name << "' '" << m->FileName << "' " << m->Length << ' ' << int(m->Channels)
        << 'x' << int(m->Bits) << (m->FloatingPoint ? "f" : "") << " loops " << m->Loop << m->PingPongLoop
        << m->BackwardLoop << ' ' << m->LoopStart << '-' << m->LoopEnd << ' ' << m->SustainLoop
        << m->PingPongSustainLoop << m->BackwardSustainLoop << ' ' << m->SustainLoopStart << '-' << m->SustainLoopEnd
        << ' ' << m->BaseFrequency << ' ' << m->Panning << m->PanningActive << ' ' << m->Volume << ' '
        << m->GlobalVolume << " vib " << int(m->VibratoWaveform) << ' ' << int(m->VibratoSpeed) << ' '
        << int(m->VibratoDepth) << ' ' << int(m->VibratoRate) << ' ' << int(m->ResamplingMethod) << " data " << hash;
    for (int32_t point : m->JumpPoints) out << " jump " << point;
    out << '\n';
  }
  for (int32_t i = 1; i < TrackSlotCount; ++i) {
    const TEngineInstrument* n = t.Instruments[size_t(i)].get();
    if (!n) continue;
    out << "instrument " << i << " '" << n->Name << "' '" << n->FileName << "' " << int(n->NewNoteAction)
        << int(n->DuplicateCheckType) << int(n->DuplicateNoteAction) << ' ' << n->GlobalVolume << ' ' << n->FadeOut
        << ' ' << n->Panning << n->PanningActive << ' ' << int(n->FilterCutoff) << ' ' << int(n->FilterResonance)
        << ' ' << int(n->FilterType) << ' ' << n->PitchEnvelopeAsFilter << " midi " << int(n->MIDIChannel) << ' '
        << int(n->MIDIProgram) << ' ' << n->MIDIBank << ' ' << int(n->MIDIDrumKey) << ' '
        << int(n->PitchRangeSemitones) << ' ' << int(n->PitchRangeCents) << ' ' << n->Plugin << " glide "
        << int(n->CutoffGlide) << ' ' << int(n->ResonanceGlide) << ' ' << int(n->FilterGain) << " map";
    // The note map is written as note:sample for keys 1 to 120, in key order, so the key itself
    // need not be written.
    for (int key = 1; key <= 120; ++key)
      out << ' ' << int(n->NoteMapper.HoleNote(uint8_t(key))) << ':' << n->NoteMapper.HoleSample(uint8_t(key));
    out << '\n';
    for (int kind = 0; kind < 5; ++kind) DumpEnvelope(out, n->Envelope(kind));
  }
}

// The text depends on the order of these steps, so dumps are comparable only with each other, not
// with a text kept from before a change here.
inline std::string SongDump(const TEngineTrack& track, TSongDumpOptions options = {}) {
  std::ostringstream out;
  out << "type " << int(track.TrackType) << " length " << track.TrackLength << "\norders";
  for (int32_t o = 0; o < track.TrackLength; ++o) out << ' ' << track.PatternOrder.HolePatternOrderWert(uint16_t(o));
  out << '\n';
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    const auto& pattern = *track.Patterns[size_t(p)];
    // Empty patterns are left out, so a difference in their row count does not show. The others
    // carry their number, so a pattern that moved to another slot does.
    if (pattern.Rows == 0 || pattern.IstLeer()) continue;
    out << "pattern " << p << " rows " << pattern.Rows << '\n';
    // The line break sits in the loop's increment and so ends each row after its last cell.
    // Columns from 64 on are not written.
    for (int32_t r = 0; r < pattern.Rows; ++r, out << '\n')
      for (int32_t c = 0; c < std::min(pattern.Channels, 64); ++c) {
        const auto cell = pattern.HoleNote(r, c);
        const int note = options.FadesAsOne && IsNoteFade(cell.Note) ? enNoteFade : cell.Note;
        out << note << ',' << int(cell.Instrument) << ',' << cell.VolumeCommand << ',' << int(cell.Volume) << ','
            << cell.Effect << ',' << cell.EffectParameter << ' ';
        if (options.Everything) out << int(cell.Panning) << ',' << int(cell.Filter) << ' ';
      }
    out << '\n';
  }
  if (options.Everything) DumpSongDetails(out, track);
  // These lines carry no slot number, so samples that a writer renumbered still match as long as
  // their order is kept. The sample lines of DumpSongDetails do name the slot.
  for (int32_t s = 1; s < TrackSlotCount; ++s) {
    const TEngineSample* sample = track.Samples[size_t(s)].get();
    if (!sample || (options.SkipEmptySamples && sample->Length == 0)) continue;
    out << "sample length " << sample->Length << " loop " << sample->Loop << ' ' << sample->LoopStart << ' '
        << sample->LoopEnd << " pingpong " << sample->PingPongLoop << '\n';
  }
  return out.str();
}

// Reads from the start wherever the stream stood, and does not put its position back. The length
// passes through an int32_t, so the stream must stay below 2 GiB.
inline std::vector<uint8_t> StreamBytes(TKavoStream& stream) {
  std::vector<uint8_t> bytes(size_t(stream.Size()));
  stream.Seek(0);
  if (!bytes.empty()) stream.Read(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

using TOpenMPTModule = std::unique_ptr<openmpt_module, void (*)(openmpt_module*)>;

// Null when libopenmpt cannot load the bytes, so check the result before use. The deleter frees
// the module with libopenmpt's own function.
inline TOpenMPTModule OpenWithOpenMPT(const std::vector<uint8_t>& bytes) {
  return TOpenMPTModule(openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr),
                        openmpt_module_destroy);
}

// The text is copied before libopenmpt's string is freed; a null answer becomes an empty string.
inline std::string OpenMPTMetadata(openmpt_module* mod, const char* key) {
  const char* text = openmpt_module_get_metadata(mod, key);
  std::string result = text ? text : "";
  openmpt_free_string(text);
  return result;
}

// libopenmpt reads a written file like the original: the same title and orders (an order naming a
// pattern the original does not hold is written as a skip order, which plays alike), and the same
// duration when timingComparable. libopenmpt plays files it takes as made by OpenMPT or ModPlug by
// their rules; the written file names this program, so only files of other trackers keep their
// duration.
inline void ExpectOpenMPTReadsAlike(const std::vector<uint8_t>& original, const std::vector<uint8_t>& written,
                                    bool timingComparable) {
  TOpenMPTModule a = OpenWithOpenMPT(original), b = OpenWithOpenMPT(written);
  // ASSERT leaves only this function: a caller that goes on to use the files has to check for a
  // fatal failure itself.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(OpenMPTMetadata(a.get(), "title"), OpenMPTMetadata(b.get(), "title"));
  ASSERT_EQ(openmpt_module_get_num_orders(a.get()), openmpt_module_get_num_orders(b.get()));
  for (int o = 0; o < openmpt_module_get_num_orders(a.get()); ++o) {
    int pattern = openmpt_module_get_order_pattern(a.get(), o);
    // With 10 patterns in the original, an order naming pattern 12 is expected as 65534 in the
    // written file; values from 65534 up are markers and stay as they are.
    if (pattern >= openmpt_module_get_num_patterns(a.get()) && pattern < 65534) pattern = 65534;
    EXPECT_EQ(pattern, openmpt_module_get_order_pattern(b.get(), o));
  }
  const std::string tracker = OpenMPTMetadata(a.get(), "tracker");
  // The original's tracker decides, since its duration is the one that may follow other rules.
  const bool modPlugRules =
      tracker.find("OpenMPT") != std::string::npos || tracker.find("ModPlug") != std::string::npos;
  if (!modPlugRules && timingComparable) {
    EXPECT_NEAR(openmpt_module_get_duration_seconds(a.get()), openmpt_module_get_duration_seconds(b.get()), 0.01);
  }
}

}  // namespace kavotest
