// The MadTracker 2 records: each field read from the offset the format notes give it, the header
// test, packed and plain pattern cells, and the two envelope layouts.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "FileBytes.h"
#include "Engine/Formats/MT2Records.h"

// Own scope: the test executables compile their files in batches.
namespace MT2RecordsTestUnit {

using kavotest::Bytes;
using kavotest::PutText;
using namespace MT2Records;

// The record starts out zeroed and the fields get mostly different values at fixed offsets, so a
// field decoded from a neighbour's offset shows up as a wrong number. The orders fill the 256
// bytes from 126 to 381, which is why the first and the last of them are both set.
TEST(MT2Records, FileHeaderAndDrumData) {
  Bytes b(TMT2FileHeader::Size, 0);
  PutText(b, 0, "MT20");
  // Four different byte values, so a decode in the wrong byte order cannot match.
  kavotest::Put32(b, 4, 0x12345678);
  kavotest::Put16(b, 8, 0x0203);
  PutText(b, 10, "MadTracker 2.6");
  PutText(b, 42, "Song title");
  kavotest::Put16(b, 106, 20);   // positions
  kavotest::Put16(b, 108, 3);    // restart
  kavotest::Put16(b, 110, 9);    // patterns
  kavotest::Put16(b, 112, 12);   // tracks
  kavotest::Put16(b, 114, 882);  // samples per tick
  b[116] = 6;
  b[117] = 4;
  // Written as plain bits: the three named flags compared further down must together come to 19.
  kavotest::Put32(b, 118, 1 | 2 | 16);
  kavotest::Put16(b, 122, 40);  // instruments
  kavotest::Put16(b, 124, 60);  // samples
  b[126] = 7;
  b[381] = 8;  // the last order
  ASSERT_TRUE(TMT2FileHeader::Test(b));
  const TMT2FileHeader h = TMT2FileHeader::Decode(b);
  EXPECT_EQ(h.UserID, 0x12345678u);
  EXPECT_EQ(h.Version, 0x0203);
  EXPECT_TRUE(h.NewLayout());
  // Decoded text keeps its zero padding. The length 15 given to std::string keeps the zero after
  // the 14 characters in the expected text; without it the string would end before that zero and
  // the comparison would fail.
  EXPECT_EQ(h.TrackerName.substr(0, 15), std::string("MadTracker 2.6\0", 15));
  // The title field is 64 bytes wide, from 42 to 105: 10 characters and 54 zeros.
  EXPECT_EQ(h.Title, std::string("Song title") + std::string(54, '\0'));
  EXPECT_EQ(h.Positions, 20);
  EXPECT_EQ(h.RestartPosition, 3);
  EXPECT_EQ(h.Patterns, 9);
  EXPECT_EQ(h.Tracks, 12);
  EXPECT_EQ(h.SamplesPerTick, 882);
  EXPECT_EQ(h.TicksPerLine, 6);
  EXPECT_EQ(h.LinesPerBeat, 4);
  EXPECT_EQ(h.Flags, TMT2FileHeader::FlagPackedPatterns | TMT2FileHeader::FlagAutomation |
                         TMT2FileHeader::FlagMasterAutomation);
  EXPECT_EQ(h.Instruments, 40);
  EXPECT_EQ(h.Samples, 60);
  EXPECT_EQ(h.Orders[0], 7);
  EXPECT_EQ(h.Orders[255], 8);

  Bytes old = b;
  kavotest::Put16(old, 8, 0x0201);
  EXPECT_FALSE(TMT2FileHeader::Decode(old).NewLayout());
  Bytes wrongTag = b;
  wrongTag[3] = '1';
  EXPECT_FALSE(TMT2FileHeader::Test(wrongTag));
  // The tag is right here and only the last byte is missing, so Test has to look at the length as
  // well as at the tag.
  EXPECT_FALSE(TMT2FileHeader::Test(std::span<const uint8_t>(b).first(TMT2FileHeader::Size - 1)));

  // After the pattern count come eight 16-bit samples, channel n at 2 + 2n, so channel 7 sits at
  // 16. The 256 orders follow from 18 to 273.
  Bytes d(TMT2DrumData::Size, 0);
  kavotest::Put16(d, 0, 5);
  kavotest::Put16(d, 2, 11);   // channel 0's sample
  kavotest::Put16(d, 16, 99);  // channel 7's sample
  d[18] = 1;
  d[273] = 4;
  const TMT2DrumData drums = TMT2DrumData::Decode(d);
  EXPECT_EQ(drums.Patterns, 5);
  EXPECT_EQ(drums.Samples[0], 11);
  EXPECT_EQ(drums.Samples[7], 99);
  EXPECT_EQ(drums.Orders[0], 1);
  EXPECT_EQ(drums.Orders[255], 4);
}

TEST(MT2Records, ChunkPatternAndDrumHeads) {
  // Lengths are stored low byte first: 0x10 + 0x27 * 256 = 16 + 9984 = 10000.
  const uint8_t chunk[] = {'T', 'R', 'K', 'S', 0x10, 0x27, 0, 0};
  const TMT2ChunkHeader c = TMT2ChunkHeader::Decode(chunk);
  EXPECT_EQ(c.Tag, "TRKS");
  EXPECT_EQ(c.Length, 10000u);

  // Odd data lengths are stored padded to even.
  const uint8_t pattern[] = {64, 0, 0x23, 0x01, 0, 0};
  const TMT2PatternHeader p = TMT2PatternHeader::Decode(pattern);
  EXPECT_EQ(p.Rows, 64);
  EXPECT_EQ(p.DataLength, 0x123u);
  EXPECT_EQ(p.PaddedLength(), 0x124);
  const uint8_t longest[] = {1, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  // The largest odd length, 0xFFFFFFFF, rounds up to a value that no longer fits 32 bits.
  // PaddedLength has to widen before it adds, or the result would wrap to 0.
  EXPECT_EQ(TMT2PatternHeader::Decode(longest).PaddedLength(), int64_t(0x100000000));

  // Two cells back to back. Decode moves the shared reader on by Size, so the second call reads
  // the next cell, whose flag byte lacks the 0x80 of a hit.
  const uint8_t drumCells[] = {0x80, 100, 0x90, 0, 0x00, 128, 128, 0};
  TKavoRecordReader in(drumCells);
  const TMT2DrumCell hit = TMT2DrumCell::Decode(in);
  EXPECT_EQ(hit.Flags, TMT2DrumCell::FlagPlays);
  EXPECT_EQ(hit.Volume, 100);
  EXPECT_EQ(hit.Panning, 0x90);
  EXPECT_EQ(in.Position(), TMT2DrumCell::Size);
  EXPECT_FALSE(TMT2DrumCell::Decode(in).Flags & TMT2DrumCell::FlagPlays);

  // The filler is not zero, so a volume read from any other place would give 0xEEEE instead of
  // 0x8000.
  Bytes track(TMT2TrackSettings::Size, 0xEE);
  kavotest::Put16(track, 0, 0x8000);
  EXPECT_EQ(TMT2TrackSettings::Decode(track).Volume, 0x8000);
}

TEST(MT2Records, PlainAndPackedCells) {
  // Without a flag argument all seven bytes are taken, in the order in which the fields are
  // checked below.
  const uint8_t plain[] = {49, 2, 0x40, 0x80, 0x0F, 0x12, 0x34};
  TKavoRecordReader in(plain);
  const TMT2Command all = DecodeMT2Command(in);
  EXPECT_EQ(all.Note, 49);
  EXPECT_EQ(all.Instrument, 2);
  EXPECT_EQ(all.Volume, 0x40);
  EXPECT_EQ(all.Panning, 0x80);
  EXPECT_EQ(all.Command, 0x0F);
  EXPECT_EQ(all.Parameter1, 0x12);
  EXPECT_EQ(all.Parameter2, 0x34);
  EXPECT_EQ(in.Position(), MT2CommandSize);

  // Flag 0x51: note, command and second parameter stored; the rest read as 0.
  const uint8_t packed[] = {61, 0x0C, 0x30, 0xAA};
  TKavoRecordReader p(packed);
  // Bit n of the flag stands for byte n of the plain cell: 0x51 has bits 0, 4 and 6 set. Stored
  // bytes are packed without gaps, so 61, 0x0C and 0x30 are used up and 0xAA stays in the reader
  // for the cut cell below.
  const TMT2Command some = DecodeMT2Command(p, 0x51);
  EXPECT_EQ(some.Note, 61);
  EXPECT_EQ(some.Instrument, 0);
  EXPECT_EQ(some.Volume, 0);
  EXPECT_EQ(some.Command, 0x0C);
  EXPECT_EQ(some.Parameter1, 0);
  EXPECT_EQ(some.Parameter2, 0x30);
  EXPECT_EQ(p.Position(), 3u);
  // At the end of the data the missing bytes read as 0.
  const TMT2Command cut = DecodeMT2Command(p, 0x03);
  EXPECT_EQ(cut.Note, 0xAA);
  EXPECT_EQ(cut.Instrument, 0);
  EXPECT_TRUE(p.AtEnd());
}

TEST(MT2Records, AutomationEnvelope) {
  // Points are pairs of 16-bit position and value, point n at 4 + 4n, so point 63 starts at 256.
  // It is decoded although the count says 3: Decode fills the whole table, and PointCount tells
  // how much of it is in use. The value 65535 must come back unsigned.
  Bytes b(TMT2AutomationEnvelope::Size, 0);
  kavotest::Put32(b, 0, 3);
  kavotest::Put16(b, 4, 1);
  kavotest::Put16(b, 6, 100);
  kavotest::Put16(b, 256, 500);  // the 64th point
  kavotest::Put16(b, 258, 65535);
  const TMT2AutomationEnvelope e = TMT2AutomationEnvelope::Decode(b);
  EXPECT_EQ(e.PointCount, 3u);
  EXPECT_EQ(e.Positions[0], 1);
  EXPECT_EQ(e.Values[0], 100);
  EXPECT_EQ(e.Positions[63], 500);
  EXPECT_EQ(e.Values[63], 65535);
}

TEST(MT2Records, InstrumentHeaderAndBothEnvelopeLayouts) {
  Bytes b(TMT2InstrumentHeader::NewSize, 0);
  PutText(b, 0, "Piano");
  kavotest::Put32(b, 32, 1234);
  kavotest::Put16(b, 36, 2);  // groups
  b[38] = 0;
  // The group map has one byte for each of 96 notes, from 38 to 133, directly before the vibrato
  // bytes.
  b[38 + 95] = 1;  // the last note's group
  b[134] = 1;      // vibrato type, sweep, depth, rate
  b[135] = 2;
  b[136] = 3;
  b[137] = 4;
  kavotest::Put16(b, 138, 512);
  kavotest::Put16(b, 140, 0x2102);
  kavotest::Put16(b, 144, 0x9);  // volume and filter envelopes follow
  const TMT2InstrumentHeader h = TMT2InstrumentHeader::Decode(b);
  EXPECT_EQ(h.Name.substr(0, 6), std::string("Piano\0", 6));
  EXPECT_EQ(h.DataLength, 1234u);
  EXPECT_EQ(h.Groups, 2);
  EXPECT_EQ(h.GroupMap[0], 0);
  EXPECT_EQ(h.GroupMap[95], 1);
  EXPECT_EQ(h.VibratoType, 1);
  EXPECT_EQ(h.VibratoSweep, 2);
  EXPECT_EQ(h.VibratoDepth, 3);
  EXPECT_EQ(h.VibratoRate, 4);
  EXPECT_EQ(h.FadeOut, 512);
  EXPECT_EQ(h.NoteActions, 0x2102);
  EXPECT_EQ(h.EnvelopeMask, 0x9);
  // The head alone: name and data length, the rest 0.
  const TMT2InstrumentHeader head =
      TMT2InstrumentHeader::Decode(std::span<const uint8_t>(b).first(TMT2InstrumentHeader::HeadSize));
  EXPECT_EQ(head.DataLength, 1234u);
  EXPECT_EQ(head.Groups, 0);
  // Decode goes by the length of the span: cut to OldSize, the same bytes give a mask of 0
  // although 0x9 is stored at 144. The caller picks the layout by the number of bytes it passes.
  EXPECT_EQ(TMT2InstrumentHeader::Decode(std::span<const uint8_t>(b).first(TMT2InstrumentHeader::OldSize)).EnvelopeMask, 0);

  // Eight bytes of settings come first, then 16 points of four bytes, point n at 8 + 4n: a 16-bit
  // tick, a value byte and a spare one. If the value were read as 16 bits, the 0xEE would spoil
  // the 64. Point 15 is decoded too, past the count of 3.
  Bytes e(TMT2Envelope::Size, 0);
  const uint8_t settings[] = {5, 3, 1, 0, 2};
  std::copy(std::begin(settings), std::end(settings), e.begin());
  kavotest::Put16(e, 8 + 4, 10);  // point 1: tick 10, value 64
  e[8 + 6] = 64;
  e[8 + 7] = 0xEE;  // spare byte
  kavotest::Put16(e, 8 + 60, 900);
  e[8 + 62] = 32;
  const TMT2Envelope env = TMT2Envelope::Decode(e);
  EXPECT_EQ(env.Flags, 5);
  EXPECT_EQ(env.PointCount, 3);
  EXPECT_EQ(env.Sustain, 1);
  EXPECT_EQ(env.LoopStart, 0);
  EXPECT_EQ(env.LoopEnd, 2);
  EXPECT_EQ(env.Ticks[1], 10);
  EXPECT_EQ(env.Values[1], 64);
  EXPECT_EQ(env.Ticks[15], 900);
  EXPECT_EQ(env.Values[15], 32);

  // Older files: volume settings, panning settings, volume points, panning points.
  Bytes pair(TMT2Envelope::OldPairSize, 0);
  // The settings blocks start at 0 and 8, the point tables of 16 * 4 = 64 bytes at 16 and 80.
  // Ticks and values differ between the two envelopes, so swapped tables would be noticed.
  pair[0] = 1;   // volume on
  pair[1] = 4;   // volume points
  pair[8] = 7;   // panning on, sustain, loop
  pair[9] = 2;   // panning points
  kavotest::Put16(pair, 16 + 4, 20);  // volume point 1 at tick 20
  pair[16 + 6] = 48;
  kavotest::Put16(pair, 80 + 4, 30);  // panning point 1 at tick 30
  pair[80 + 6] = 16;
  const auto [volume, panning] = TMT2Envelope::DecodeOldPair(pair);
  EXPECT_EQ(volume.Flags, 1);
  EXPECT_EQ(volume.PointCount, 4);
  EXPECT_EQ(volume.Ticks[1], 20);
  EXPECT_EQ(volume.Values[1], 48);
  EXPECT_EQ(panning.Flags, 7);
  EXPECT_EQ(panning.PointCount, 2);
  EXPECT_EQ(panning.Ticks[1], 30);
  EXPECT_EQ(panning.Values[1], 16);
}

TEST(MT2Records, SampleHeaderGroupAndExternalSample) {
  Bytes b(TMT2SampleHeader::Size, 0);
  PutText(b, 0, "Tone");
  kavotest::Put32(b, 32, 26);
  kavotest::Put32(b, 36, 88200);
  kavotest::Put32(b, 40, 44100);
  b[44] = 2;  // 16-bit
  b[45] = 2;  // stereo
  b[46] = 4;  // external
  b[47] = TMT2SampleHeader::LoopPingPong;
  kavotest::Put32(b, 48, 100);
  kavotest::Put32(b, 52, 22000);
  // 32768 does not fit a signed 16-bit number, so the volume has to be read unsigned.
  kavotest::Put16(b, 56, 32768);
  b[58] = 100;
  b[59] = 61;
  const TMT2SampleHeader s = TMT2SampleHeader::Decode(b);
  EXPECT_EQ(s.Name.substr(0, 5), std::string("Tone\0", 5));
  EXPECT_EQ(s.DataLength, 26u);
  EXPECT_EQ(s.Bytes, 88200u);
  EXPECT_EQ(s.Frequency, 44100u);
  EXPECT_TRUE(s.Wide());
  EXPECT_TRUE(s.Stereo());
  EXPECT_TRUE(s.Flags & TMT2SampleHeader::FlagExternal);
  EXPECT_EQ(s.LoopType, TMT2SampleHeader::LoopPingPong);
  EXPECT_EQ(s.LoopStart, 100u);
  EXPECT_EQ(s.LoopEnd, 22000u);
  EXPECT_EQ(s.Volume, 32768);
  EXPECT_EQ(s.Panning, 100);
  EXPECT_EQ(s.Note, 61);
  // Only these two bytes change in the record, so Wide and Stereo must follow them: 2 means yes
  // and 1 means no.
  b[44] = 1;
  b[45] = 1;
  const TMT2SampleHeader mono = TMT2SampleHeader::Decode(b);
  EXPECT_FALSE(mono.Wide());
  EXPECT_FALSE(mono.Stereo());

  // The fine tune is the signed third byte: 0xC0 is 192, and 192 - 256 = -64. The 64 before it
  // would give the opposite sign if the offset were one too low.
  const uint8_t group[] = {4, 64, 0xC0, 0, 0, 0, 0, 0};
  const TMT2SampleGroup g = TMT2SampleGroup::Decode(group);
  EXPECT_EQ(g.Sample, 4);
  EXPECT_EQ(g.FineTune, -64);

  Bytes external(TMT2ExternalSample::Size, 0);
  kavotest::Put32(external, 0, 11);
  EXPECT_EQ(TMT2ExternalSample::Decode(external).NameLength, 11u);
}

}  // namespace MT2RecordsTestUnit
