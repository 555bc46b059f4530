// The Impulse Tracker records: each field read from the offset Impulse Tracker's technical notes
// give it, encoding a decoded record gives its bytes back, and the engine's settings survive a
// record.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "Engine/Samples/EngineEnvelope.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "FileBytes.h"
#include "Engine/Formats/ITRecords.h"

// Own scope: the test executables compile their files in batches.
namespace ITRecordsTestUnit {

using namespace ITRecords;
using kavotest::Bytes;
using kavotest::Put16;
using kavotest::Put32;
// Writes no terminator and does not check the room: at + text.size() must not exceed b.size().
// Callers start from a zeroed buffer, so the rest of each text field is already padded.
void PutText(Bytes& b, size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), b.begin() + ptrdiff_t(at));
}

// Builds a sample record in which every byte a test later expects is set by offset. Two values lie
// outside what the engine accepts, the global volume and the loop end, so the same bytes show that
// decoding keeps raw values and that only ToEngine limits them.
Bytes SampleRecord() {
  Bytes b(TITSampleHeader::Size, 0);
  PutText(b, 0, "IMPS");
  PutText(b, 4, "KICK.WAV");
  b[17] = 70;    // global volume, above IT's 64
  b[18] = 0x13;  // data, 16 bits, loop
  b[19] = 48;
  PutText(b, 20, "Kick drum");
  b[46] = 1;     // signed
  b[47] = 0xA0;  // panning on, 32
  Put32(b, 48, 1000);
  Put32(b, 52, 10);
  Put32(b, 56, 2000);  // beyond the length
  Put32(b, 60, 22050);
  Put32(b, 64, 5);
  Put32(b, 68, 6);
  Put32(b, 72, 0x1234);
  b[76] = 1;
  b[77] = 2;
  b[78] = 3;
  b[79] = 4;  // random
  return b;
}

TEST(ITRecords, SampleHeaderFieldsAtTheirOffsets) {
  const Bytes b = SampleRecord();
  ASSERT_TRUE(TITSampleHeader::Test(b));
  // Decode must not correct anything: the 70 and the loop end of 2000 come back as stored,
  // otherwise the re-encoded bytes further down could not match.
  const TITSampleHeader h = TITSampleHeader::Decode(b);
  EXPECT_EQ(h.FileName, std::string("KICK.WAV\0\0\0\0", 12));
  EXPECT_EQ(h.GlobalVolume, 70);
  EXPECT_EQ(h.Flags, 0x13);
  EXPECT_EQ(h.Volume, 48);
  EXPECT_EQ(h.Name.substr(0, 10), std::string("Kick drum\0", 10));
  EXPECT_EQ(h.Conversion, 1);
  EXPECT_EQ(h.DefaultPanning, 0xA0);
  EXPECT_EQ(h.Length, 1000u);
  EXPECT_EQ(h.LoopStart, 10u);
  EXPECT_EQ(h.LoopEnd, 2000u);
  EXPECT_EQ(h.C5Speed, 22050u);
  EXPECT_EQ(h.SustainStart, 5u);
  EXPECT_EQ(h.SustainEnd, 6u);
  EXPECT_EQ(h.DataOffset, 0x1234u);
  EXPECT_EQ(h.VibratoSpeed, 1);
  EXPECT_EQ(h.VibratoDepth, 2);
  EXPECT_EQ(h.VibratoRate, 3);
  EXPECT_EQ(h.VibratoType, 4);

  // The 0xEE filling exposes bytes that Encode leaves unwritten: the unused places of the source
  // record are zero, so a skipped byte would differ.
  Bytes encoded(TITSampleHeader::Size, 0xEE);
  h.Encode(encoded);
  EXPECT_EQ(encoded, b);

  TEngineSample sample(1);
  h.ToEngine(sample);
  EXPECT_EQ(sample.GlobalVolume, 64);
  // The engine's scale is four times the record's: 48 * 4 = 192, and likewise panning 32 * 4 =
  // 128.
  EXPECT_EQ(sample.Volume, 192);
  EXPECT_TRUE(sample.Loop);
  // The sustain positions 5 and 6 are in the record, but flags 0x13 do not switch a sustain loop
  // on. Positions alone must not enable it.
  EXPECT_FALSE(sample.SustainLoop);
  EXPECT_EQ(sample.Panning, 128);
  EXPECT_TRUE(sample.PanningActive);
  EXPECT_EQ(sample.LoopEnd, 1000u);  // held to the length
  EXPECT_EQ(sample.VibratoWaveform, 2);  // XM's random
}

TEST(ITRecords, SampleSettingsSurviveTheRecord) {
  TEngineSample sample(1);
  sample.Name = "Snare";
  sample.FileName = "SN.WAV";
  sample.GlobalVolume = 40;
  // Volume and panning come back as multiples of 4, so the test uses such values: 200 is 50 * 4
  // and 64 is 16 * 4. A value like 201 could not survive the record.
  sample.Volume = 200;
  sample.Panning = 64;
  sample.PanningActive = true;
  sample.Length = 500;
  sample.LoopStart = 100;
  sample.LoopEnd = 400;
  sample.SustainLoopStart = 2;
  sample.SustainLoopEnd = 3;
  sample.Loop = sample.PingPongSustainLoop = true;
  sample.VibratoSpeed = 7;
  sample.VibratoDepth = 8;
  sample.VibratoRate = 9;
  sample.Bits = 8;
  sample.Channels = 1;
  for (uint8_t waveform = 0; waveform < 5; ++waveform) {
    sample.VibratoWaveform = waveform;
    TITSampleHeader h = TITSampleHeader::FromEngine(sample);
    // The flags byte is set here in a separate step, from DataFlags, before the header is encoded.
    // The loop switches checked below travel in this byte.
    h.Flags = TITSampleHeader::DataFlags(sample, false);
    Bytes b(TITSampleHeader::Size, 0);
    h.Encode(b);
    // A fresh target in each round, so nothing can be left over from the previous waveform.
    TEngineSample back(2);
    TITSampleHeader::Decode(b).ToEngine(back);
    EXPECT_EQ(back.VibratoWaveform, waveform);
    EXPECT_EQ(back.GlobalVolume, 40);
    EXPECT_EQ(back.Volume, 200);
    EXPECT_EQ(back.Panning, 64);
    EXPECT_TRUE(back.PanningActive);
    EXPECT_EQ(back.LoopStart, 100u);
    EXPECT_EQ(back.LoopEnd, 400u);
    EXPECT_EQ(back.SustainLoopEnd, 3u);
    EXPECT_TRUE(back.Loop);
    EXPECT_FALSE(back.PingPongLoop);
    EXPECT_TRUE(back.PingPongSustainLoop);
    // 0x01 is sample data, 0x10 the loop and 0x80 the ping-pong sustain loop. The bits for 16-bit
    // data (0x02) and for a ping-pong loop (0x40) must stay clear.
    EXPECT_EQ(b[18], 0x81 | 0x10);
  }
}

TEST(ITRecords, VibratoTablesAreEachOthersInverse) {
  // Going there and back for all five values proves that no two IT waveforms share an XM number.
  // The waveform loop in the previous test depends on this.
  for (uint8_t it = 0; it < 5; ++it) EXPECT_EQ(VibratoXMToIT[VibratoITToXM[it]], it);
  EXPECT_EQ(VibratoITToXM[1], 3);  // IT's ramp down is XM's ramp down (3)
  EXPECT_EQ(VibratoITToXM[2], 1);  // IT's square is XM's square (1)
}

TEST(ITRecords, InstrumentHeaderFieldsAtTheirOffsets) {
  Bytes b(TITInstrumentHeader::Size, 0);
  PutText(b, 0, "IMPI");
  PutText(b, 4, "PIANO.ITI");
  b[17] = 2;  // note fade
  b[18] = 1;
  b[19] = 3;
  Put16(b, 20, 100);
  // Stored as the byte 248; the engine side must read it as signed to get -8 back.
  b[22] = uint8_t(-8);
  b[23] = 60;
  b[24] = 200;  // above 128
  b[25] = 16;   // panning on (bit 7 clear), 16
  b[26] = 5;
  b[27] = 6;
  Put16(b, 28, 0x214);
  b[30] = 2;
  PutText(b, 32, "Grand piano");
  b[58] = 0x90;
  b[59] = 0x10;
  b[60] = 3;
  b[61] = 4;
  b[62] = 0x85;  // bank low 5, "no bank" bit
  b[63] = 2;
  // The keyboard table holds two bytes per key from offset 64, note then sample, so key 60 is at
  // 184 and 185.
  b[64 + 2 * 60] = 59;   // key 60: note 59 (C-5 of the song)
  b[65 + 2 * 60] = 2;
  b[64 + 2 * 61] = 254;  // note cut
  b[64 + 2 * 62] = 200;  // no note
  // Panning envelope at 386: on, 2 nodes, node 1 at tick 0x0105 value −32.
  b[386] = 1;
  b[387] = 2;
  // Nodes start 6 bytes into an envelope and take 3 bytes each: a signed value, then a 16-bit
  // tick. Node 1 has its value at 386 + 6 + 3 = 395 and its tick at 396.
  b[386 + 6 + 3] = uint8_t(-32);
  Put16(b, 386 + 6 + 4, 0x0105);
  b[468] = 0x83;  // pitch envelope on, looped, used as a filter
  b[468 + 2] = 30;  // loop start beyond the nodes
  const TITInstrumentHeader h = TITInstrumentHeader::Decode(b);
  EXPECT_EQ(h.FadeOut, 100);
  EXPECT_EQ(h.TrackerVersion, 0x214);
  EXPECT_EQ(h.SampleCount, 2);
  EXPECT_EQ(h.MIDIBankLow, 0x85);
  EXPECT_EQ(h.PanningEnvelope.NodeCount, 2);
  EXPECT_EQ(h.PanningEnvelope.Ticks[1], 0x0105);
  Bytes encoded(TITInstrumentHeader::Size, 0xEE);
  h.Encode(encoded);
  // The out-of-range values, such as global volume 200 and loop start 30, must survive this
  // comparison, so limiting them belongs in ToEngine and not in Decode.
  EXPECT_EQ(encoded, b);

  TEngineInstrument instrument(1);
  h.ToEngine(instrument);
  EXPECT_EQ(instrument.NewNoteAction, 2);
  EXPECT_EQ(instrument.DuplicateNoteAction, 3);
  // Fade-out is scaled by 32: 100 * 32 = 3200.
  EXPECT_EQ(instrument.FadeOut, 3200);
  EXPECT_EQ(instrument.PanningEnvelope.Separation, -8);
  EXPECT_EQ(instrument.GlobalVolume, 128);
  EXPECT_EQ(instrument.Panning, 64);
  EXPECT_TRUE(instrument.PanningActive);
  // The high byte counts in steps of 128, the low byte gives its lower 7 bits, and its bit 7
  // becomes 0x4000: 256 + 5 + 16384 = 16645.
  EXPECT_EQ(instrument.MIDIBank, 2 * 128 + 5 + 0x4000);
  // Engine notes are one higher than IT's, so 59 becomes 60. The note cut 254 passes unchanged,
  // and 200 becomes 0, the engine's empty note.
  EXPECT_EQ(instrument.NoteMapper.Notes[60], 60);
  EXPECT_EQ(instrument.NoteMapper.Samples[60], 2);
  EXPECT_EQ(instrument.NoteMapper.Notes[61], 254);
  EXPECT_EQ(instrument.NoteMapper.Notes[62], 0);
  EXPECT_EQ(instrument.PanningEnvelope.PointCount, 2);
  EXPECT_EQ(instrument.PanningEnvelope.Values[1], 0);  // −32 + 32
  EXPECT_EQ(instrument.PanningEnvelope.Positions[1], 0x0105);
  EXPECT_TRUE(instrument.PitchEnvelopeAsFilter);
  EXPECT_TRUE(instrument.PitchEnvelope.Active);
  // The record's loop bit is set, but the start at 30 lies beyond the nodes. ToEngine drops the
  // loop and leaves the envelope itself active.
  EXPECT_FALSE(instrument.PitchEnvelope.Loop);
}

TEST(ITRecords, InstrumentEnvelopesSurviveTheRecordAndAreCutTo25Nodes) {
  TEngineInstrument instrument(1);
  TEngineEnvelope& pitch = instrument.PitchEnvelope;
  pitch.Active = pitch.Loop = true;
  pitch.PointCount = 30;
  pitch.LoopStart = 1;
  // The loop from 1 to 3 lies inside the first 25 points, so it is still valid after the cut and
  // must come back switched on.
  pitch.LoopEnd = 3;
  for (size_t i = 0; i < 30; ++i) {
    pitch.Positions[i] = uint16_t(i * 10);
    pitch.Values[i] = uint8_t(i * 2);
  }
  instrument.PitchEnvelopeAsFilter = true;
  Bytes b(TITInstrumentHeader::Size, 0);
  TITInstrumentHeader::FromEngine(instrument).Encode(b);
  EXPECT_EQ(b[468], 0x83);
  EXPECT_EQ(b[469], 25);
  // Values are stored minus 32 as signed bytes, so 0 becomes -32, and 48 at node 24 becomes 16.
  // Decoding to the engine adds the 32 again.
  EXPECT_EQ(b[468 + 6], uint8_t(-32));  // value 0 stored centred
  TEngineInstrument back(2);
  TITInstrumentHeader::Decode(b).ToEngine(back);
  EXPECT_EQ(back.PitchEnvelope.PointCount, 25);
  for (size_t i = 0; i < 25; ++i) {
    EXPECT_EQ(back.PitchEnvelope.Positions[i], pitch.Positions[i]);
    EXPECT_EQ(back.PitchEnvelope.Values[i], pitch.Values[i]);
  }
  EXPECT_TRUE(back.PitchEnvelope.Loop);
  EXPECT_TRUE(back.PitchEnvelopeAsFilter);
}

// The old layout is decoded from a buffer of the new header's size. Byte 17 holds envelope flags
// here, not an action, and the fade-out is at 24 instead of 20, so the two decoders cannot stand
// in for each other.
TEST(ITRecords, OldInstrumentHeaderFieldsAtTheirOffsets) {
  Bytes b(TITInstrumentHeader::Size, 0);
  PutText(b, 0, "IMPI");
  b[17] = 3;
  b[18] = 1;
  b[19] = 2;
  b[20] = 3;
  b[21] = 4;
  Put16(b, 24, 77);
  b[26] = 1;
  b[27] = 1;
  b[64 + 2 * 5] = 40;
  b[65 + 2 * 5] = 9;
  // Old nodes are pairs of single bytes from 504, tick then value. Node 0 has its value at 505,
  // and node 1 has its tick at 506.
  b[504] = 0;
  b[505] = 64;
  b[506] = 254;
  const TITOldInstrumentHeader h = TITOldInstrumentHeader::Decode(b);
  EXPECT_EQ(h.EnvelopeFlags, 3);
  EXPECT_EQ(h.LoopStart, 1);
  EXPECT_EQ(h.SustainEnd, 4);
  EXPECT_EQ(h.FadeOut, 77);
  EXPECT_EQ(h.NewNoteAction, 1);
  EXPECT_EQ(h.DuplicateNoteCheck, 1);
  EXPECT_EQ(h.KeyboardNotes[5], 40);
  EXPECT_EQ(h.KeyboardSamples[5], 9);
  EXPECT_EQ(h.NodeValues[0], 64);
  EXPECT_EQ(h.NodeTicks[1], 254);
}

TEST(ITRecords, ModuleHeaderFieldsAtTheirOffsets) {
  Bytes b(TITFileHeader::Size, 0);
  PutText(b, 0, "IMPM");
  PutText(b, 4, "Song");
  b[30] = 4;
  b[31] = 16;
  Put16(b, 32, 3);
  Put16(b, 34, 4);
  Put16(b, 36, 5);
  Put16(b, 38, 6);
  Put16(b, 40, 0x5131);
  Put16(b, 42, 0x217);
  Put16(b, 44, 0x100D);
  Put16(b, 46, 7);
  b[48] = 128;
  b[49] = 48;
  b[50] = 6;
  b[51] = 125;
  b[52] = 128;
  b[53] = 2;
  Put16(b, 54, 11);
  Put32(b, 56, 0x400);
  PutText(b, 60, "OMPT");
  // One table rises and the other falls, so swapped or shifted tables are noticed: channel 63 has
  // panning 63 but volume 64 - 63 = 1.
  for (size_t c = 0; c < 64; ++c) {
    b[64 + c] = uint8_t(c);
    b[128 + c] = uint8_t(64 - c);
  }
  ASSERT_TRUE(TITFileHeader::Test(b));
  const TITFileHeader h = TITFileHeader::Decode(b);
  EXPECT_EQ(h.HighlightMinor, 4);
  EXPECT_EQ(h.HighlightMajor, 16);
  EXPECT_EQ(h.OrderCount, 3);
  EXPECT_EQ(h.InstrumentCount, 4);
  EXPECT_EQ(h.SampleCount, 5);
  EXPECT_EQ(h.PatternCount, 6);
  EXPECT_EQ(h.CreatedWith, 0x5131);
  EXPECT_EQ(h.CompatibleWith, 0x217);
  // 0x100D is 0x1000 + 8 + 4 + 1, one bit for each of the four named flags.
  EXPECT_EQ(h.Flags, ITFlagStereo | ITFlagInstruments | ITFlagLinearSlides | ITFlagExtendedFilterRange);
  EXPECT_EQ(h.Special, 7);
  EXPECT_EQ(h.InitialTempo, 125);
  EXPECT_EQ(h.PitchWheelDepth, 2);
  EXPECT_EQ(h.MessageLength, 11);
  EXPECT_EQ(h.MessageOffset, 0x400u);
  // Read as a little-endian number, the first letter 'O' (0x4F) ends up in the lowest byte.
  EXPECT_EQ(h.Reserved, 0x54504D4Fu);  // "OMPT"
  EXPECT_EQ(h.ChannelPanning[63], 63);
  EXPECT_EQ(h.ChannelVolume[63], 1);
  Bytes encoded(TITFileHeader::Size, 0xEE);
  h.Encode(encoded);
  EXPECT_EQ(encoded, b);
  b[3] = 'N';
  EXPECT_FALSE(TITFileHeader::Test(b));
  // Shorter than the tag itself: Test has to look at the length before it compares four bytes.
  EXPECT_FALSE(TITFileHeader::Test(Bytes{'I', 'M', 'P'}));
}

}  // namespace ITRecordsTestUnit
