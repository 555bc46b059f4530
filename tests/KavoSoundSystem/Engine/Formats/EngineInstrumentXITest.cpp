// XI instrument files: the writer and reader together, hand-made files for the reader's rules,
// and XI files cut out of the XM modules of the corpus.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "FileBytes.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineInstrumentXITestUnit {

namespace {

using kavotest::Bytes;
using kavotest::BytesOf;
using kavotest::Fill;
using kavotest::Get16;
using kavotest::Get32;
using kavotest::Put16;
using kavotest::Put32;

// A sample with given raw values (interleaved for stereo).
TEngineSample& AddSample(TEngineTrack& song, int slot, uint8_t bits, uint8_t channels, const std::vector<int>& values) {
  // Assigning a new object destroys whatever sample the slot held. The song owns the result, so
  // the returned reference is good only while the slot keeps it.
  auto& s = song.Samples[size_t(slot)];
  s = std::make_unique<TEngineSample>(slot);
  s->Bits = bits;
  s->Channels = channels;
  // Length counts frames and not values: ten interleaved stereo values make 5 frames.
  s->Length = uint32_t(values.size() / channels);
  // The buffer is sized in bytes and before the loop writes into it: ten 16-bit values need 20.
  s->Vergroessern(uint32_t(values.size() * (bits / 8)));
  for (size_t i = 0; i < values.size(); ++i) {
    if (bits == 8) s->Data()[i] = uint8_t(values[i]);
    else {
      // 16-bit values go in low byte first: 1000 (0x03E8) is stored as E8, 03.
      s->Data()[2 * i] = uint8_t(values[i]);
      s->Data()[2 * i + 1] = uint8_t(values[i] >> 8);
    }
  }
  s->Berichtigen(true);
  return *s;
}

// Reads back what AddSample stored, sign included: -20 is stored as 0xEC and the int8_t cast makes
// it -20 again, not 236. Anything that is not 8 bits is read as 16, so a float sample must not be
// passed here.
std::vector<int> XIRawValues(const TEngineSample& s) {
  std::vector<int> v;
  for (size_t i = 0; i < size_t(s.Length) * s.Channels; ++i)
    v.push_back(s.Bits == 8 ? int(int8_t(s.Data()[i])) : int(int16_t(s.Data()[2 * i] | s.Data()[2 * i + 1] << 8)));
  return v;
}

// A minimal XI: head, block with n sample headers, then the given data bytes.
Bytes XIFile(const std::vector<Bytes>& headers, const Bytes& data, uint16_t version = 0x0102) {
  // The head is 66 bytes: the signature in the first 21, the name from 21, the version at 64. With
  // version 0x0102 the block therefore starts at 66 and the sample headers at 66 + 232 = 298,
  // offsets the tests below rely on.
  Bytes f(66, 0);
  std::memcpy(f.data(), "Extended Instrument: ", 21);
  std::memcpy(f.data() + 21, "Test\0\0", 6);
  Put16(f, 64, version);
  Bytes block(232, 0);
  if (version == 0x0101) {
    f.pop_back();  // the block starts at 65: its first byte is the version's high byte
    // The byte dropped above has to come back as the block's first one, or the version would read
    // 0x0001. As that byte is also the entry of key 0, the key now names the second sample,
    // counted from 0.
    block[0] = 1;
  }
  // The sample count fills the last two bytes of the block, directly before the first sample
  // header.
  Put16(block, 230, uint16_t(headers.size()));
  f.insert(f.end(), block.begin(), block.end());
  // All the headers come first and then all the data, in the same order, so a sample's data is
  // found only by adding up the sizes of those before it.
  for (const Bytes& h : headers) f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Builds one 40-byte sample header: length in bytes at 0, volume at 12, type bits at 14, panning
// at 15, name from 18. The name may have at most 22 characters, since the copy has no bound of its
// own. A reserved byte of 0xAD marks ADPCM data.
Bytes SampleHeader(uint32_t length, uint8_t type, const char* name, uint8_t reserved = 0) {
  Bytes h(40, 0);
  Put32(h, 0, length);
  h[12] = 64;
  h[14] = type;
  h[15] = 128;
  h[17] = reserved;
  std::memcpy(h.data() + 18, name, std::strlen(name));
  return h;
}

// The samples sit in slots 3 and 9 of the song and are loaded from slot 5 on, so they must arrive
// in 5 and 6. This shows that the file numbers its samples by itself and does not carry the song's
// slots.
TEST(EngineInstrumentXI, SaveThenLoadKeepsMapEnvelopesLoopsAndData) {
  TEngineTrack song;
  auto& ins = song.Instruments[1];
  ins = std::make_unique<TEngineInstrument>(1);
  ins->Name = "Round trip";
  ins->FadeOut = 1234;
  TEngineSample& a = AddSample(song, 3, 8, 1, {0, 10, -20, 127, -128, 5, 6, 7});
  a.Name = "eight";
  a.Loop = true;
  a.LoopStart = 2;
  a.LoopEnd = 6;
  a.Volume = 200;
  a.Panning = 77;
  a.BaseFrequency = 22050;
  a.VibratoWaveform = 2;
  a.VibratoSpeed = 9;
  a.VibratoDepth = 8;
  a.VibratoRate = 7;
  a.Berichtigen(true);
  TEngineSample& b = AddSample(song, 9, 16, 2, {1000, -1000, 32767, -32768, 5, 6, -7, 8, 9, 10});
  b.Name = "sixteen stereo";
  b.Loop = b.PingPongLoop = true;
  b.LoopStart = 1;
  b.LoopEnd = 4;
  b.Berichtigen(true);
  // XI maps 96 keys, which are the notes 13 to 108 here. The mapper is indexed by note - 1, so key
  // 0 of the file is entry 12.
  for (int note = 13; note <= 108; ++note) ins->NoteMapper.Samples[size_t(note - 1)] = note < 60 ? 3 : 9;
  ins->NoteMapper.Samples[size_t(100 - 1)] = 0;  // a key without sample
  TEngineEnvelope& vol = ins->VolumeEnvelope;
  vol.PointCount = 3;
  vol.Positions = {};
  // Positions above 255 need both bytes of the 16-bit field, so a writer or reader that drops the
  // high byte fails here.
  vol.Positions[0] = 0, vol.Positions[1] = 300, vol.Positions[2] = 600;
  vol.Values[0] = 64, vol.Values[1] = 32, vol.Values[2] = 0;
  vol.Active = vol.SustainLoop = vol.Loop = true;
  vol.SustainStart = vol.SustainEnd = 1;
  vol.LoopStart = 0;
  vol.LoopEnd = 2;

  TKavoStream out;
  ASSERT_TRUE(ins->SaveXI(song, out));

  TEngineTrack loaded;
  TEngineInstrument back(1);
  TKavoStream in;
  Fill(in, BytesOf(out));
  ASSERT_TRUE(back.LoadXI(loaded, in, 5));
  EXPECT_EQ(back.Name, "Round trip");
  EXPECT_EQ(back.FadeOut, 1234);
  // Note 100 was saved without a sample but comes back on slot 5, the first sample: the round trip
  // does not keep an unassigned key.
  for (int note = 13; note <= 108; ++note)
    EXPECT_EQ(back.NoteMapper.Samples[size_t(note - 1)], note == 100 ? 5 : note < 60 ? 5 : 6) << note;
  EXPECT_TRUE(back.VolumeEnvelope.Active && back.VolumeEnvelope.SustainLoop && back.VolumeEnvelope.Loop);
  EXPECT_EQ(back.VolumeEnvelope.PointCount, 3);
  EXPECT_EQ(back.VolumeEnvelope.Positions[2], 600);
  EXPECT_EQ(back.VolumeEnvelope.Values[1], 32);
  EXPECT_EQ(back.VolumeEnvelope.SustainStart, 1);
  EXPECT_EQ(back.VolumeEnvelope.LoopEnd, 2);

  const TEngineSample& a2 = *loaded.Samples[5];
  EXPECT_EQ(a2.Name, "eight");
  EXPECT_EQ(XIRawValues(a2), XIRawValues(a));
  EXPECT_TRUE(a2.Loop);
  EXPECT_FALSE(a2.PingPongLoop);
  EXPECT_EQ(a2.LoopStart, 2u);
  EXPECT_EQ(a2.LoopEnd, 6u);
  EXPECT_EQ(a2.Volume, 200);
  EXPECT_EQ(a2.Panning, 77);
  // The tuning is compared with the source sample's own transpose and finetune, so the test does
  // not depend on how 22050 Hz is split between the two.
  EXPECT_EQ(a2.Transpose, a.Transpose);
  EXPECT_EQ(a2.FineTune, a.FineTune);
  EXPECT_EQ(a2.VibratoWaveform, 2);
  EXPECT_EQ(a2.VibratoSpeed, 9);
  EXPECT_EQ(a2.VibratoDepth, 8);
  EXPECT_EQ(a2.VibratoRate, 7);
  const TEngineSample& b2 = *loaded.Samples[6];
  EXPECT_EQ(b2.Bits, 16);
  EXPECT_EQ(b2.Channels, 2);
  EXPECT_EQ(b2.Length, 5u);
  EXPECT_EQ(XIRawValues(b2), XIRawValues(b));
  EXPECT_TRUE(b2.PingPongLoop);
  EXPECT_EQ(b2.LoopStart, 1u);
  EXPECT_EQ(b2.LoopEnd, 4u);
}

// XI holds 8- and 16-bit data only: a float sample is written as 16 bits.
// XI and XM keep the auto-vibrato in the same four bytes: type, sweep, depth, rate (the speed). The
// song keeps the speed as the sample's speed and the sweep as its rate; an instrument carried from
// a hand-made XI into an XM song, through an XM file and back out as XI keeps every byte in place.
TEST(EngineInstrumentXI, VibratoBytesTravelBetweenXIAndXMUnchanged) {
  // Four different values, so that any two bytes swapped on the way show up.
  constexpr uint8_t Type = 1, Sweep = 0x11, Depth = 0x22, Rate = 0x33;
  Bytes xi = XIFile({SampleHeader(4, 0, "vib")}, {1, 2, 3, 4});
  // The vibrato bytes start 202 bytes into the block: 66 + 202 = 268.
  xi[268] = Type, xi[269] = Sweep, xi[270] = Depth, xi[271] = Rate;

  auto song = std::make_unique<TEngineTrack>();
  song->New(ettXM);
  auto& ins = song->Instruments[1];
  ins = std::make_unique<TEngineInstrument>(1);
  TKavoStream in;
  Fill(in, xi);
  ASSERT_TRUE(ins->LoadXI(*song, in, 1));
  // The name doubles as a search mark: it is looked up in the written XM to find where the
  // instrument starts.
  ins->Name = "VibratoCarrier";
  const TEngineSample& loaded = *song->Samples[1];
  EXPECT_EQ(loaded.VibratoWaveform, Type);
  EXPECT_EQ(loaded.VibratoSpeed, Rate);
  EXPECT_EQ(loaded.VibratoDepth, Depth);
  EXPECT_EQ(loaded.VibratoRate, Sweep);
  // The samples and instruments were put into the song by hand, so the counts are set by hand too,
  // before the song is written.
  song->InstrumentCount = 1;
  song->SampleCount = 1;

  TKavoStream xm;
  ASSERT_TRUE(song->SpeichereXM(xm));
  const Bytes xmBytes = BytesOf(xm);
  const std::string name = "VibratoCarrier";
  const auto at = std::search(xmBytes.begin(), xmBytes.end(), name.begin(), name.end());
  ASSERT_NE(at, xmBytes.end());
  // In an XM the instrument's name follows its 4-byte size field, so the header begins 4 bytes
  // before the match.
  const size_t instrument = size_t(at - xmBytes.begin()) - 4;
  ASSERT_GT(xmBytes.size(), instrument + 238);
  // The same block starts at 33 in an XM instrument, which puts the vibrato type at 33 + 202 =
  // 235, against 268 in the XI.
  EXPECT_EQ(xmBytes[instrument + 235], Type);
  EXPECT_EQ(xmBytes[instrument + 236], Sweep);
  EXPECT_EQ(xmBytes[instrument + 237], Depth);
  EXPECT_EQ(xmBytes[instrument + 238], Rate);

  auto reloaded = std::make_unique<TEngineTrack>();
  ASSERT_TRUE(reloaded->Load(xm));
  ASSERT_NE(reloaded->Samples[1], nullptr);
  ASSERT_NE(reloaded->Instruments[1], nullptr);
  EXPECT_EQ(reloaded->Samples[1]->VibratoSpeed, Rate);
  EXPECT_EQ(reloaded->Samples[1]->VibratoRate, Sweep);
  TKavoStream again;
  ASSERT_TRUE(reloaded->Instruments[1]->SaveXI(*reloaded, again));
  const Bytes xiAgain = BytesOf(again);
  // The range compared next ends before offset 272, so the file must hold at least 272 bytes.
  ASSERT_GT(xiAgain.size(), 271u);
  EXPECT_EQ(Bytes(xiAgain.begin() + 268, xiAgain.begin() + 272), Bytes({Type, Sweep, Depth, Rate}));
}

TEST(EngineInstrumentXI, FloatSamplesAreWrittenAsSixteenBits) {
  TEngineTrack song;
  auto& s = song.Samples[1];
  s = std::make_unique<TEngineSample>(1);
  s->Bits = 32;
  s->FloatingPoint = true;
  s->Channels = 1;
  const std::vector<float> values = {0.0f, 0.5f, -0.25f, 0.999f, -1.0f};
  s->Length = uint32_t(values.size());
  s->Vergroessern(uint32_t(values.size() * 4));
  std::memcpy(s->Data(), values.data(), values.size() * 4);
  s->Berichtigen(true);
  TEngineInstrument ins(1);
  // Every note names slot 1, which ties the sample to the instrument that is saved.
  ins.NoteMapper.Samples.fill(1);
  TKavoStream out;
  ASSERT_TRUE(ins.SaveXI(song, out));
  TEngineTrack loaded;
  TEngineInstrument back(1);
  TKavoStream in;
  Fill(in, BytesOf(out));
  ASSERT_TRUE(back.LoadXI(loaded, in, 1));
  const TEngineSample& r = *loaded.Samples[1];
  ASSERT_EQ(r.Bits, 16);
  const std::vector<int> got = XIRawValues(r);
  ASSERT_EQ(got.size(), values.size());
  // Full scale is 32768, so 0.5 should come back near 16384 and -1.0 near -32768. The tolerance of
  // one step leaves room for rounding and for a scale of 32767.
  for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(got[i], values[i] * 32768.0, 1.0) << i;
}

TEST(EngineInstrumentXI, SavingWithoutSamplesWritesTheHeaderOnly) {
  TEngineTrack song;
  TEngineInstrument ins(1);
  TKavoStream out;
  ASSERT_TRUE(ins.SaveXI(song, out));
  // 66 bytes of head and 232 of block, with no sample header or data after them.
  EXPECT_EQ(out.Size(), 298);
}

TEST(EngineInstrumentXI, DataVariantsAndOffsets) {
  // An ADPCM sample of 5 values (16-byte table + 3 bytes), then an 8-bit sample: its data
  // starts right after the ADPCM bytes.
  Bytes data(16, 0);
  data[1] = 1;                                   // code 1 adds 1
  // The low half of each byte is taken first. Each code adds its table entry to the running value,
  // giving 1, 2, 3, 4, 5; the sixth code only fills the last byte.
  data.insert(data.end(), {0x11, 0x11, 0x01});   // five codes of +1, one of +0
  data.insert(data.end(), {5, 1, 0xFE});         // 8-bit deltas: 5, 6, 4
  // The ADPCM length of 5 counts values while its data takes 16 + 3 = 19 bytes. A reader that
  // moved on by 5 would decode the second sample from the middle of the table.
  const Bytes f = XIFile({SampleHeader(5, 0, "adpcm", 0xAD), SampleHeader(3, 0, "pcm")}, data);
  TEngineTrack song;
  TEngineInstrument ins(1);
  TKavoStream in;
  Fill(in, f);
  ASSERT_TRUE(ins.LoadXI(song, in, 1));
  EXPECT_EQ(XIRawValues(*song.Samples[1]), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(XIRawValues(*song.Samples[2]), (std::vector<int>{5, 6, 4}));
}

TEST(EngineInstrumentXI, ReaderRules) {
  struct TRow {
    const char* What;
    uint16_t Version;
    int FirstSample;
    uint16_t ExpectedSlotOfKey0;
  };
  // Where slots are free, the expected slot is the first sample plus the number the key names: 1 +
  // 0 = 1, 1 + 1 = 2, 7 + 0 = 7. From 513 the load still succeeds, but the key holds 65535.
  const TRow rows[] = {
      {"version 0x0102", 0x0102, 1, 1},
      {"version 0x0101 reads the block from offset 65 (key 0 names sample 1)", 0x0101, 1, 2},
      {"first sample above 512 takes no slot", 0x0102, 513, 65535},
      {"first sample 7", 0x0102, 7, 7},
  };
  for (const TRow& r : rows) {
    // Two samples are needed: in version 0x0101 key 0 names the second one.
    const Bytes f = XIFile({SampleHeader(2, 0, "s"), SampleHeader(2, 0, "t")}, {3, 4, 5, 6}, r.Version);
    TEngineTrack song;
    TEngineInstrument ins(1);
    TKavoStream in;
    Fill(in, f);
    ASSERT_TRUE(ins.LoadXI(song, in, r.FirstSample)) << r.What;
    EXPECT_EQ(ins.Name, "Test") << r.What;
    EXPECT_EQ(ins.NoteMapper.Samples[12], r.ExpectedSlotOfKey0) << r.What;
  }
}

TEST(EngineInstrumentXI, EmptySampleLeavesItsSlotToTheNext) {
  Bytes f = XIFile({SampleHeader(0, 0, ""), SampleHeader(2, 0, "real")}, {1, 1});
  f[66 + 1] = 1;  // key 1 names the second sample
  TEngineTrack song;
  TEngineInstrument ins(1);
  TKavoStream in;
  Fill(in, f);
  ASSERT_TRUE(ins.LoadXI(song, in, 1));
  // Key 0 names the empty sample and key 1 the real one. The empty one used up no slot, so both
  // keys end on slot 1.
  EXPECT_EQ(ins.NoteMapper.Samples[12], 1);
  EXPECT_EQ(ins.NoteMapper.Samples[13], 1);
  EXPECT_EQ(song.Samples[1]->Name, "real");
}

TEST(EngineInstrumentXI, EnvelopePositionsWithOnlyTheLowByteAreRepaired) {
  Bytes f = XIFile({}, {});
  const size_t block = 66;
  const uint16_t xs[] = {0, 200, 300 & 0xFF, 20};  // 300 stored as 44; then 20 after it
  // Envelope points start 96 bytes into the block, after the key map, at 4 bytes each with the
  // position first. The point count is at 192 and the volume envelope's flags are at 200.
  for (int i = 0; i < 4; ++i) Put16(f, block + 96 + 4 * size_t(i), xs[i]);
  f[block + 192] = 4;
  f[block + 200] = 1;
  TEngineTrack song;
  TEngineInstrument ins(1);
  TKavoStream in;
  Fill(in, f);
  ASSERT_TRUE(ins.LoadXI(song, in, 1));
  // 44 lies before the 200 preceding it, so 256 is added once: 300.
  EXPECT_EQ(ins.VolumeEnvelope.Positions[2], 300);
  EXPECT_EQ(ins.VolumeEnvelope.Positions[3], 532);  // 20 + 256 is still below 300: one more 256
  EXPECT_TRUE(ins.VolumeEnvelope.Active);
}

TEST(EngineInstrumentXI, RefusesOtherFilesAndShortHeaders) {
  const Bytes good = XIFile({SampleHeader(2, 0, "s")}, {1, 1});
  const Bytes cases[] = {
      Bytes(good.begin(), good.begin() + 60),       // short head
      Bytes(good.begin(), good.begin() + 200),      // short block
      Bytes(good.begin(), good.begin() + 300),      // short sample header
      Bytes(300, 'x'),                              // not an XI
  };
  // The cuts fall in the 66-byte head, in the block that ends at 298, and 2 bytes into the sample
  // header. The last case is long enough for head and block, so its signature must be what refuses
  // it.
  for (const Bytes& f : cases) {
    TEngineTrack song;
    TEngineInstrument ins(1);
    ins.Name = "keep?";
    TKavoStream in;
    Fill(in, f);
    EXPECT_FALSE(ins.LoadXI(song, in, 1));
    // A refused load still clears the instrument's old name, so callers cannot count on it being
    // kept.
    EXPECT_TRUE(ins.Name.empty());
  }
}

// XM instruments are XI files without their head: cut each XM of the corpus into XI files and
// load them.
TEST(EngineInstrumentXI, InstrumentsCutOutOfCorpusXMFilesLoad) {
  KAVO_REQUIRE_CORPUS();
  int instruments = 0;
  for (const auto& path : kavotest::CorpusFiles("tracker")) {
    if (path.extension() != ".xm") continue;
    const Bytes xm = kavotest::ReadFileBytes(path);
    if (xm.size() < 80) continue;
    // The XM header's size field lies at 60 and counts from there, so this sum is the start of the
    // first pattern.
    size_t at = 60 + Get32(xm, 60);
    const uint16_t patterns = Get16(xm, 70), count = Get16(xm, 72);
    // Each pattern is a header, whose size is at 0, followed by packed data, whose size is at 7;
    // both must be skipped to reach the instruments.
    for (int p = 0; p < patterns && at + 9 <= xm.size(); ++p) at += Get32(xm, at) + Get16(xm, at + 7);
    for (int i = 0; i < count && at + 29 <= xm.size(); ++i) {
      const uint32_t size = Get32(xm, at);
      const uint16_t samples = Get16(xm, at + 27);
      // An instrument without samples has nothing after its own header, so its size alone leads to
      // the next one.
      if (samples == 0) {
        at += size;
        continue;
      }
      const size_t headers = at + size;
      size_t data = headers + 40 * size_t(samples);
      if (at + 241 > xm.size() || data > xm.size()) break;
      // The sum is kept in 64 bits so that large 32-bit lengths cannot wrap round and slip past
      // the size check.
      uint64_t dataBytes = 0;
      for (int s = 0; s < samples; ++s) dataBytes += Get32(xm, headers + 40 * size_t(s));
      if (data + dataBytes > xm.size()) break;
      Bytes xi(66, 0);
      std::memcpy(xi.data(), "Extended Instrument: ", 21);
      std::memcpy(xi.data() + 21, xm.data() + at + 4, 22);
      Put16(xi, 64, 0x0102);
      // The XM instrument shares 208 bytes with the XI block. With 22 zero bytes and the 2-byte
      // sample count they make the 232 the reader expects.
      xi.insert(xi.end(), xm.begin() + long(at + 33), xm.begin() + long(at + 33 + 208));
      xi.resize(xi.size() + 22, 0);
      xi.push_back(uint8_t(samples));
      xi.push_back(uint8_t(samples >> 8));
      xi.insert(xi.end(), xm.begin() + long(headers), xm.begin() + long(data + dataBytes));

      TEngineTrack song;
      TEngineInstrument ins(1);
      TKavoStream in;
      Fill(in, xi);
      ASSERT_TRUE(ins.LoadXI(song, in, 1)) << path << " instrument " << i;
      // An empty sample (no length, no name) leaves its slot to the next one.
      for (int s = 0, slot = 1; s < samples && slot <= 512; ++s) {
        const size_t h = headers + 40 * size_t(s);
        uint32_t frames = Get32(xm, h);
        if (frames == 0) {
          bool named = false;
          // A name counts only if a character above a space comes before its first zero. An empty
          // sample with such a name keeps its slot, so the expected slot moves on.
          for (size_t c = h + 18; c < h + 40 && xm[c] != 0; ++c) named = named || xm[c] > 32;
          slot += named ? 1 : 0;
          continue;
        }
        const TEngineSample* sample = song.Samples[size_t(slot)].get();
        ASSERT_NE(sample, nullptr);
        // The header counts bytes and Length counts frames: 16-bit data halves the number and
        // stereo halves it again, so 4000 bytes become 1000 frames.
        if (xm[h + 14] & 0x10) frames /= 2;
        if (xm[h + 14] & 0x20) frames /= 2;
        const bool adpcm = xm[h + 17] == 0xAD && (xm[h + 14] & 0x30) == 0;  // counts values, not bytes
        if (!adpcm) {
          EXPECT_EQ(sample->Length, frames) << path << " instrument " << i << " sample " << s;
        }
        ++slot;
      }
      for (int k = 0; k < 96; ++k) {
        const uint8_t named = xm[at + 33 + size_t(k)];
        // Only keys that name an existing sample with data are checked; for the others a mapping
        // to no slot is not held against the reader.
        if (named < samples && Get32(xm, headers + 40 * size_t(named)) != 0) {
          EXPECT_NE(ins.NoteMapper.Samples[size_t(k + 12)], 0) << path;
        }
      }
      ++instruments;
      at = data + dataBytes;
    }
  }
  // Several checks above leave a file early without failing, so this makes sure the walk really
  // reached a fair number of instruments.
  EXPECT_GT(instruments, 20);
}

}  // namespace

}  // namespace engineInstrumentXITestUnit
