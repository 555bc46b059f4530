// The RIFF records: each field read from the offset the RIFF, WAVE, DLS and SoundFont 2 layouts
// give it (byte images written by hand here), the writers' records read back whole, and records
// cut short by the end of the data reading as zeros rather than past it.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "FileBytes.h"
#include "Engine/Samples/RIFFRecords.h"

// Own scope: the test executables compile their files in batches.
namespace RIFFRecordsTestUnit {

using kavotest::Bytes;
using kavotest::Get16;
using kavotest::Get32;
using kavotest::Put16;
using kavotest::Put32;
using namespace RIFFRecords;

// Copies the characters without a terminator and without a bounds check, so at + text.size() must
// stay within b. Bytes behind the text keep their value, which leaves a short name zero-padded in
// a zeroed record.
void PutRIFFText(Bytes& b, size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), b.begin() + ptrdiff_t(at));
}

TEST(RIFFRecords, ChunkAndFormHeadersReadLittleAndBigEndianSizes) {
  Bytes b(12, 0);
  PutRIFFText(b, 0, "RIFF");
  // All four size bytes differ, so a wrong byte order shows: stored as 04 03 02 01, the field
  // reads 0x01020304 little-endian and 0x04030201 big-endian.
  Put32(b, 4, 0x01020304);
  PutRIFFText(b, 8, "WAVE");
  const TRIFFFormHeader form = TRIFFFormHeader::Decode(b);
  EXPECT_TRUE(form.Chunk.Is("RIFF"));
  EXPECT_EQ(form.Chunk.DataSize, 0x01020304u);
  EXPECT_EQ(form.Form, "WAVE");
  // The IFF "FORM" of a DLS bank stores the size big-endian.
  EXPECT_EQ(TRIFFChunkHeader::DecodeBigEndian(b).DataSize, 0x04030201u);

  // The 0xEE fill exposes any byte that Encode leaves unwritten.
  Bytes encoded(TRIFFFormHeader::Size, 0xEE);
  TRIFFFormHeader{{"LIST", 4}, "INFO"}.Encode(encoded);
  // Both views need the explicit length 12, because the size 4 is stored as 04 00 00 00 and a C
  // string would end at the first zero.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(encoded.data()), 12),
            std::string_view("LIST\x04\0\0\0INFO", 12));
}

TEST(RIFFRecords, WaveFormatReadsTheExtensibleSubFormatOnlyFromTheLongForm) {
  Bytes b(TWaveFormat::ExtensibleSize, 0);
  Put16(b, 0, WaveFormatExtensible);
  Put16(b, 2, 2);          // channels
  Put32(b, 4, 48000);      // sample rate
  // Two channels of 4 bytes make a frame of 8 bytes, hence 48000 * 8 = 384000 bytes per second.
  Put32(b, 8, 48000 * 8);  // byte rate
  Put16(b, 12, 8);         // block align
  Put16(b, 14, 32);        // bits
  Put16(b, 16, 22);        // extension size
  // The sub-format GUID starts at offset 24: its first two bytes carry the real format tag, and
  // the fixed tail follows at 26.
  Put16(b, 24, WaveFormatFloat);
  std::copy(ExtensibleGUIDTail.begin(), ExtensibleGUIDTail.end(), b.begin() + 26);

  const TWaveFormat f = TWaveFormat::Decode(b);
  EXPECT_EQ(f.Tag, WaveFormatExtensible);
  EXPECT_EQ(f.Channels, 2);
  EXPECT_EQ(f.SampleRate, 48000u);
  EXPECT_EQ(f.ByteRate, 384000u);
  EXPECT_EQ(f.BlockAlign, 8);
  EXPECT_EQ(f.BitsPerSample, 32);
  EXPECT_EQ(f.SubFormat, WaveFormatFloat);
  EXPECT_EQ(f.SubFormatTail, ExtensibleGUIDTail);

  // The tag still says extensible here, but the cut leaves offset 24 outside the span, so
  // SubFormat must come back as 0 instead of the float tag that lies behind it.
  const TWaveFormat shortForm = TWaveFormat::Decode(std::span(b).first(TWaveFormat::Size));
  EXPECT_EQ(shortForm.BitsPerSample, 32);
  EXPECT_EQ(shortForm.SubFormat, 0);

  Bytes encoded(TWaveFormat::Size, 0);
  shortForm.Encode(encoded);
  EXPECT_EQ(encoded, Bytes(b.begin(), b.begin() + TWaveFormat::Size));
}

TEST(RIFFRecords, SamplerLoopAndExtraRoundTripAtTheirOffsets) {
  TWaveSampler sampler;
  sampler.SamplePeriod = 22675;
  sampler.UnityNote = 60;
  sampler.LoopCount = 2;
  Bytes s(TWaveSampler::Size, 0);
  sampler.Encode(s);
  // Reading the raw offsets matters: an Encode and a Decode that shared the same wrong offset
  // would still agree with each other.
  EXPECT_EQ(Get32(s, 8), 22675u);
  EXPECT_EQ(Get32(s, 12), 60u);
  EXPECT_EQ(Get32(s, 28), 2u);
  EXPECT_EQ(TWaveSampler::Decode(s).LoopCount, 2u);

  TWaveSamplerLoop loop;
  loop.Type = TWaveSamplerLoop::Backward;
  loop.Start = 100;
  loop.End = 199;
  Bytes l(TWaveSamplerLoop::Size, 0);
  loop.Encode(l);
  EXPECT_EQ(Get32(l, 4), 2u);
  EXPECT_EQ(Get32(l, 8), 100u);
  // End is stored exactly as given, so the record itself does no conversion between inclusive and
  // exclusive loop ends.
  EXPECT_EQ(Get32(l, 12), 199u);
  const TWaveSamplerLoop back = TWaveSamplerLoop::Decode(l);
  EXPECT_EQ(back.Type, TWaveSamplerLoop::Backward);
  EXPECT_EQ(back.End, 199u);

  TWaveExtra extra;
  // The resampling mode shares the word with the flag bits and sits above them: 5 << 9 = 2560,
  // plus 2 for Loop and 64 for Stereo, gives 2626.
  extra.Flags = TWaveExtra::Loop | TWaveExtra::Stereo | (5u << TWaveExtra::ResamplingShift);
  extra.Panning = 200;
  extra.Volume = 256;
  extra.GlobalVolume = 48;
  extra.VibratoWaveform = 1;
  extra.VibratoRate = 2;
  extra.VibratoDepth = 3;
  extra.VibratoSpeed = 4;
  // With this fill, the reserved word at offset 10 reads 0 only if Encode writes it; skipped, it
  // would read 0xEEEE.
  Bytes x(TWaveExtra::Size, 0xEE);
  extra.Encode(x);
  EXPECT_EQ(Get32(x, 0), 2u | 64u | (5u << 9));
  EXPECT_EQ(Get16(x, 4), 200);
  EXPECT_EQ(Get16(x, 6), 256);
  EXPECT_EQ(Get16(x, 8), 48);
  EXPECT_EQ(Get16(x, 10), 0);  // reserved
  EXPECT_EQ(x[12], 1);
  EXPECT_EQ(x[15], 4);
  const TWaveExtra readBack = TWaveExtra::Decode(x);
  EXPECT_EQ(readBack.Flags, extra.Flags);
  EXPECT_EQ(readBack.GlobalVolume, 48);
  EXPECT_EQ(readBack.VibratoSpeed, 4);
}

TEST(RIFFRecords, DLSWaveSampleKeepsTheSignOfFineTuneAndGain) {
  Bytes w(TDLSWaveSample::Size + TDLSWaveSampleLoop::Size, 0);
  Put32(w, 0, 20);
  Put16(w, 4, 72);
  // Stored as 0xFFF4, which would read as 65524 if the field were taken as unsigned.
  Put16(w, 6, uint16_t(-12));
  // One dB is 655360 units, that is 10 * 65536.
  Put32(w, 8, uint32_t(-655360));  // −1 dB
  Put32(w, 16, 1);
  Put32(w, 20, 16);
  Put32(w, 28, 1000);
  Put32(w, 32, 500);
  const TDLSWaveSample ws = TDLSWaveSample::Decode(w);
  EXPECT_EQ(ws.StructureSize, 20u);
  EXPECT_EQ(ws.UnityNote, 72);
  EXPECT_EQ(ws.FineTune, -12);
  EXPECT_EQ(ws.Gain, -655360);
  EXPECT_EQ(ws.LoopCount, 1u);
  // The loop is located by the size stored in the record, 20 here, so the values put at 28 and 32
  // are at offsets 8 and 12 of the loop. subspan requires that size to lie within the buffer.
  const TDLSWaveSampleLoop loop = TDLSWaveSampleLoop::Decode(std::span(w).subspan(ws.StructureSize));
  EXPECT_EQ(loop.Start, 1000u);
  EXPECT_EQ(loop.Length, 500u);
}

TEST(RIFFRecords, SoundFontHeadersReadNamesAndTheSignedPitchCorrection) {
  Bytes s(TSF2SampleHeader::Size, 0);
  PutRIFFText(s, 0, "Piano C4");
  Put32(s, 20, 10);
  Put32(s, 24, 5000);
  Put32(s, 28, 100);
  Put32(s, 32, 4000);
  Put32(s, 36, 44100);
  s[40] = 60;
  // The byte is 0xF9, which an unsigned read would turn into 249.
  s[41] = uint8_t(-7);
  Put16(s, 42, 3);
  Put16(s, 44, 1);
  const TSF2SampleHeader h = TSF2SampleHeader::Decode(s);
  // Name covers the whole 20-byte field with its trailing zeros, so comparing it directly with
  // "Piano C4" would fail.
  EXPECT_EQ(h.Name.substr(0, 8), "Piano C4");
  EXPECT_EQ(h.Name.size(), 20u);
  EXPECT_EQ(h.Start, 10u);
  EXPECT_EQ(h.End, 5000u);
  EXPECT_EQ(h.LoopStart, 100u);
  EXPECT_EQ(h.LoopEnd, 4000u);
  EXPECT_EQ(h.SampleRate, 44100u);
  EXPECT_EQ(h.OriginalPitch, 60);
  EXPECT_EQ(h.PitchCorrection, -7);
  EXPECT_EQ(h.SampleLink, 3);
  EXPECT_EQ(h.SampleType, 1);

  Bytes p(TSF2PresetHeader::Size, 0);
  Put16(p, 20, 5);
  Put16(p, 22, 128);
  Put16(p, 24, 9);
  const TSF2PresetHeader preset = TSF2PresetHeader::Decode(p);
  EXPECT_EQ(preset.Preset, 5);
  EXPECT_EQ(preset.Bank, 128);
  EXPECT_EQ(preset.FirstZone, 9);

  Bytes i(TSF2InstrumentHeader::Size, 0);
  Put16(i, 20, 0x1234);
  EXPECT_EQ(TSF2InstrumentHeader::Decode(i).FirstZone, 0x1234);
}

TEST(RIFFRecords, RecordsCutShortReadZerosBeyondTheData) {
  // The 0xFF fill makes a read past the span visible, because the bytes behind the cut are not
  // zero. The rate starts at offset 4 and keeps two of its four bytes, giving 0x0000FFFF.
  Bytes b(TWaveFormat::Size, 0xFF);
  // Six bytes: the tag and the channels whole, the sample rate half there.
  const TWaveFormat f = TWaveFormat::Decode(std::span(b).first(6));
  EXPECT_EQ(f.Tag, 0xFFFF);
  EXPECT_EQ(f.Channels, 0xFFFF);
  EXPECT_EQ(f.SampleRate, 0xFFFFu);
  EXPECT_EQ(f.BitsPerSample, 0);
  // Even with no data at all the name keeps its full width of 20 zeros.
  const TSF2SampleHeader h = TSF2SampleHeader::Decode(std::span(b).first(0));
  EXPECT_EQ(h.Start, 0u);
  EXPECT_EQ(h.Name, std::string(20, '\0'));
}

}  // namespace RIFFRecordsTestUnit
