// The FastTracker 2 records: each field read from the offset the XM format notes give it,
// encoding a decoded record gives its bytes back, and the envelope rules the readers share.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Samples/EngineEnvelope.h"
#include "FileBytes.h"
#include "Engine/Formats/XMRecords.h"

// Own scope: the test executables compile their files in batches.
namespace XMRecordsTestUnit {

using namespace XMRecords;
using kavotest::Bytes;
using kavotest::Put16;
using kavotest::Put32;
void PutText(Bytes& b, size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), b.begin() + ptrdiff_t(at));
}

TEST(XMRecords, ModuleHeaderFieldsAtTheirOffsets) {
  Bytes b(TXMFileHeader::Size, 0);
  PutText(b, 0, "Extended Module: ");
  PutText(b, 17, "My song");
  b[37] = 0x1A;
  PutText(b, 38, "FastTracker v2.00   ");
  Put16(b, 58, 0x0104);
  Put32(b, 60, 276);
  Put16(b, 64, 3);
  Put16(b, 66, 1);
  Put16(b, 68, 8);
  Put16(b, 70, 5);
  Put16(b, 72, 2);
  Put16(b, 74, 1);
  Put16(b, 76, 6);
  Put16(b, 78, 125);
  b[80] = 4;
  b[82] = 9;
  b[335] = 7;
  ASSERT_TRUE(TXMFileHeader::Test(b));
  const TXMFileHeader h = TXMFileHeader::Decode(b);
  EXPECT_EQ(h.SongName, std::string("My song\0\0\0\0\0\0\0\0\0\0\0\0\0", 20));
  EXPECT_EQ(h.TrackerName, "FastTracker v2.00   ");
  EXPECT_EQ(h.Version, 0x0104);
  EXPECT_EQ(h.HeaderSize, 276u);
  EXPECT_EQ(h.SongLength, 3);
  EXPECT_EQ(h.RestartPosition, 1);
  EXPECT_EQ(h.Channels, 8);
  EXPECT_EQ(h.PatternCount, 5);
  EXPECT_EQ(h.InstrumentCount, 2);
  EXPECT_EQ(h.Flags, XMFlagLinearSlides);
  EXPECT_EQ(h.Speed, 6);
  EXPECT_EQ(h.Tempo, 125);
  EXPECT_EQ(h.Orders[0], 4);
  EXPECT_EQ(h.Orders[2], 9);
  EXPECT_EQ(h.Orders[255], 7);
  Bytes encoded(TXMFileHeader::Size, 0xEE);
  h.Encode(encoded);
  EXPECT_EQ(encoded, b);
  // A writer stores only the orders of the song: the record stops where its bytes do.
  Bytes shorter(TXMFileHeader::FixedSize + 3, 0xEE);
  h.Encode(shorter);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), b.begin()));
  EXPECT_FALSE(TXMFileHeader::Test(Bytes(b.begin(), b.begin() + 16)));
}

TEST(XMRecords, PatternHeaderOfBothGenerations) {
  const Bytes current = {9, 0, 0, 0, 0, 0x40, 0x00, 0x34, 0x12};
  const TXMPatternHeader now = TXMPatternHeader::Decode(current, 0x0104);
  EXPECT_EQ(now.HeaderLength, 9u);
  EXPECT_EQ(now.Rows, 64);
  EXPECT_EQ(now.PackedSize, 0x1234);
  Bytes encoded(9, 0xEE);
  now.Encode(encoded);
  EXPECT_EQ(encoded, current);
  // Up to version 0x0102: 8 bytes, the rows as a count − 1 in one byte.
  const Bytes old = {8, 0, 0, 0, 0, 0xFF, 0x10, 0x00};
  EXPECT_EQ(TXMPatternHeader::Size(0x0102), 8u);
  EXPECT_EQ(TXMPatternHeader::Size(0x0103), 9u);
  const TXMPatternHeader then = TXMPatternHeader::Decode(old, 0x0102);
  EXPECT_EQ(then.Rows, 256);
  EXPECT_EQ(then.PackedSize, 16);
}

TEST(XMRecords, InstrumentHeaderFieldsAtTheirOffsets) {
  // Head, sample header size, body and MIDI settings as an XM file keeps them (248 bytes).
  Bytes b(248, 0);
  Put32(b, 0, 248);
  PutText(b, 4, "Bass");
  b[26] = 5;
  Put16(b, 27, 2);
  Put32(b, 29, 40);
  b[33 + 48] = 1;                 // key 48: the instrument's second sample
  Put16(b, 129 + 4, 10);         // volume envelope point 1: tick 10
  Put16(b, 129 + 6, 64);         //   value 64
  Put16(b, 177 + 4, 20);         // panning envelope point 1: tick 20
  b[225] = 2;                      // volume points
  b[226] = 3;                      // panning points
  b[227] = 1;                      // volume sustain
  b[228] = 0;                      // volume loop start
  b[229] = 1;                      // volume loop end
  b[230] = 2;                      // panning sustain
  b[233] = 7;                      // volume type
  b[234] = 1;                      // panning type
  b[235] = 3;                      // vibrato type
  b[236] = 4;                      // sweep
  b[237] = 5;                      // depth
  b[238] = 6;                      // rate
  Put16(b, 239, 0x300);
  b[241] = 1;  // MIDI on
  b[242] = 9;
  b[243] = 33;
  b[245] = 12;
  const TXMInstrumentHead head = TXMInstrumentHead::Decode(b);
  EXPECT_EQ(head.HeaderSize, 248u);
  EXPECT_EQ(head.Name.substr(0, 5), std::string("Bass\0", 5));
  EXPECT_EQ(head.Type, 5);
  EXPECT_EQ(head.SampleCount, 2);
  TKavoRecordReader in(b);
  in.Seek(33);
  const TXMInstrumentBody body = TXMInstrumentBody::Decode(in);
  EXPECT_EQ(in.Position(), 241u);
  EXPECT_EQ(body.Keymap[48], 1);
  EXPECT_EQ(body.Volume.Ticks[1], 10);
  EXPECT_EQ(body.Volume.Values[1], 64);
  EXPECT_EQ(body.Panning.Ticks[1], 20);
  EXPECT_EQ(body.Volume.PointCount, 2);
  EXPECT_EQ(body.Panning.PointCount, 3);
  EXPECT_EQ(body.Volume.Sustain, 1);
  EXPECT_EQ(body.Volume.LoopEnd, 1);
  EXPECT_EQ(body.Panning.Sustain, 2);
  EXPECT_EQ(body.Volume.Flags, 7);
  EXPECT_EQ(body.Panning.Flags, 1);
  EXPECT_EQ(body.VibratoType, 3);
  EXPECT_EQ(body.VibratoSweep, 4);
  EXPECT_EQ(body.VibratoDepth, 5);
  EXPECT_EQ(body.VibratoRate, 6);
  EXPECT_EQ(body.FadeOut, 0x300);
  const TXMInstrumentMIDI midi = TXMInstrumentMIDI::Decode(std::span<const uint8_t>(b).subspan(241));
  EXPECT_EQ(midi.Enabled, 1);
  EXPECT_EQ(midi.Channel, 9);
  EXPECT_EQ(midi.Program, 33);
  EXPECT_EQ(midi.PitchWheelRange, 12);

  Bytes encoded(248, 0xEE);
  head.Encode(encoded);
  TKavoRecordWriter out(std::span<uint8_t>(encoded).subspan(29));
  out.U32(40);
  body.Encode(out);
  midi.Encode(std::span<uint8_t>(encoded).subspan(241));
  EXPECT_EQ(encoded, b);
}

TEST(XMRecords, SampleHeaderFieldsAtTheirOffsets) {
  Bytes b(TXMSampleHeader::Size, 0);
  Put32(b, 0, 2000);
  Put32(b, 4, 100);
  Put32(b, 8, 300);
  b[12] = 40;
  b[13] = uint8_t(-16);
  b[14] = 0x12;  // 16 bits, ping-pong
  b[15] = 200;
  b[16] = uint8_t(-12);
  b[17] = TXMSampleHeader::ADPCMMark;
  PutText(b, 18, "Snare");
  const TXMSampleHeader h = TXMSampleHeader::Decode(b);
  EXPECT_EQ(h.Length, 2000u);
  EXPECT_EQ(h.LoopStart, 100u);
  EXPECT_EQ(h.LoopLength, 300u);
  EXPECT_EQ(h.Volume, 40);
  EXPECT_EQ(h.FineTune, -16);
  EXPECT_EQ(h.Type, 0x12);
  EXPECT_EQ(h.Panning, 200);
  EXPECT_EQ(h.RelativeNote, -12);
  EXPECT_EQ(h.Reserved, 0xAD);
  EXPECT_EQ(h.Name.size(), 22u);
  Bytes encoded(TXMSampleHeader::Size, 0xEE);
  h.Encode(encoded);
  EXPECT_EQ(encoded, b);
}

TEST(XMRecords, XIHeadFieldsAtTheirOffsets) {
  Bytes b(TXIHead::Size, 0);
  PutText(b, 0, "Extended Instrument: ");
  PutText(b, 21, "Piano");
  b[43] = 0x1A;
  PutText(b, 44, "FastTracker v2.00   ");
  Put16(b, 64, 0x0102);
  ASSERT_TRUE(TXIHead::Test(b));
  const TXIHead h = TXIHead::Decode(b);
  EXPECT_EQ(h.Name.substr(0, 6), std::string("Piano\0", 6));
  EXPECT_EQ(h.TrackerName, "FastTracker v2.00   ");
  EXPECT_EQ(h.Version, TXIHead::StoredVersion);
  Bytes encoded(TXIHead::Size, 0xEE);
  h.Encode(encoded);
  EXPECT_EQ(encoded, b);
}

TEST(XMRecords, EnvelopeTicksKeptAsLowBytesContinueFromThePreviousPoint) {
  TXMEnvelope record;
  record.PointCount = 15;  // more than the record holds
  record.Flags = 1 | 4;
  record.LoopStart = 1;
  record.LoopEnd = 2;
  record.Ticks = {0, 0x1F0, 0x10, 0x05, 0x0300, 0, 0, 0, 0, 0, 0, 0};
  record.Values[1] = 33;
  TEngineEnvelope envelope(eetVol);
  record.ToEngine(envelope);
  EXPECT_EQ(envelope.Positions[1], 0x1F0);
  EXPECT_EQ(envelope.Positions[2], 0x210);  // 0x110 would go back: one more 0x100
  EXPECT_EQ(envelope.Positions[3], 0x305);
  EXPECT_EQ(envelope.Positions[4], 0x400);  // low byte 0 over 0x300 would go back: 0x400
  EXPECT_EQ(envelope.Values[1], 33);
  EXPECT_EQ(envelope.PointCount, 12);
  EXPECT_TRUE(envelope.Active);
  EXPECT_TRUE(envelope.Loop);
  record.PointCount = 0;
  record.ToEngine(envelope);
  EXPECT_FALSE(envelope.Active);  // an envelope without points is off

  const TXMEnvelope back = TXMEnvelope::FromEngine(envelope);
  EXPECT_EQ(back.Ticks[2], 0x210);
  EXPECT_EQ(back.Flags, 4);
}

}  // namespace XMRecordsTestUnit

// Every byte FastTracker 2 gives a meaning (volume 0x10..0x50, commands 0x60..0xFF) reads as a
// command and writes back as the same byte; the values are FastTracker 2's (speed and tone
// portamento in the high nibble, panning x * 4 + 2).
TEST(XMRecords, VolumeColumnBytesRoundTrip) {
  using namespace XMRecords;
  for (int byte = 0; byte < 256; ++byte) {
    uint16_t command = 0;
    uint8_t value = 0;
    VolumeColumnFromXM(uint8_t(byte), command, value);
    const bool meaningful = (byte >= 0x10 && byte <= 0x50) || byte >= 0x60;
    EXPECT_EQ(command != evcNone, meaningful) << byte;
    if (meaningful) EXPECT_EQ(VolumeColumnToXM(command, value), byte) << byte;
  }
  const struct {
    uint8_t Byte;
    uint16_t Command;
    uint8_t Value;
  } cases[] = {{0x50, evcVolume, 64}, {0x6F, evcVolumeSlideDown, 15}, {0x73, evcVolumeSlideUp, 3},
               {0xA4, evcVibratoSpeed, 0x40}, {0xB7, evcSetVibrato, 7}, {0xC0, evcPanning, 2},
               {0xCF, evcPanning, 62}, {0xF2, evcTonePortamento, 0x20}};
  for (const auto& c : cases) {
    uint16_t command = 0;
    uint8_t value = 0;
    VolumeColumnFromXM(c.Byte, command, value);
    EXPECT_EQ(command, c.Command) << int(c.Byte);
    EXPECT_EQ(value, c.Value) << int(c.Byte);
  }
  // The song's values that FastTracker 2 cannot hold are stored as near as the byte allows.
  EXPECT_EQ(VolumeColumnToXM(evcVolume, 200), 0x50);
  EXPECT_EQ(VolumeColumnToXM(evcPanning, 255), 0xCF);
  EXPECT_EQ(VolumeColumnToXM(evcPortamentoUp, 4), 0);  // no such command in the column
}
