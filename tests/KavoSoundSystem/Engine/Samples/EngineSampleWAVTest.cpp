// RIFF/WAVE sample files: what the reader takes from hand-made files, what the writer produces,
// the round trip, and damaged or hostile files.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "KavoUtils/KavoStream.h"

// Own scope: the test executables compile their files in batches.
namespace engineSampleWAVTestUnit {

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of v, low byte first; the casts drop the higher bits. Put32 sends its
// low half through here before its high half, which gives RIFF's little-endian order: 0x12345678
// becomes 78 56 34 12.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Each byte is widened to uint32_t before its shift, because a promoted int shifted by 24 would
// reach the sign bit for bytes from 0x80 up. The caller must make sure that four bytes are
// readable at p.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A RIFF/WAVE file assembled chunk by chunk; pad bytes after odd chunks unless told otherwise.
struct TWave {
  Bytes Chunks;
  // Appends one chunk and returns the same object so that calls can be chained. The size field
  // holds the length without the pad byte: 101 bytes of data are stored as size 101 and take up
  // 102. The id must point to at least four characters.
  TWave& Chunk(const char* id, const Bytes& data, bool pad = true) {
    Chunks.insert(Chunks.end(), id, id + 4);
    Put32(Chunks, uint32_t(data.size()));
    Chunks.insert(Chunks.end(), data.begin(), data.end());
    if (pad && (data.size() & 1)) Chunks.push_back(0);
    return *this;
  }
  // Puts the 12-byte file header before the collected chunks. The size field counts "WAVE" and the
  // chunks but not the form id or itself, hence the + 4. Passing another form keeps the rest of
  // the file valid, so that a refusal can be traced to the id.
  Bytes File(const char* form = "RIFF") const {
    Bytes b(form, form + 4);
    Put32(b, uint32_t(Chunks.size() + 4));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), Chunks.begin(), Chunks.end());
    return b;
  }
};

// Builds the 16-byte format record. An align of 0 means "derive it": 2 channels of 24 bits give 6
// bytes per frame. For 4-bit mono the division gives 1 * 4 / 8 = 0, so the ADPCM tests pass their
// block size themselves.
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t align = 0) {
  Bytes f;
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  if (align == 0) align = uint16_t(channels * bits / 8);
  Put32(f, rate * align);
  Put16(f, align);
  Put16(f, bits);
  return f;
}

// The extensible record with a sub-format GUID whose first two bytes are `subFormat`.
Bytes FmtExtensible(uint16_t channels, uint16_t bits, uint16_t subFormat, bool standardGUID = true) {
  Bytes f = Fmt(65534, channels, 48000, bits);
  // Number of extension bytes that follow this field: 2 for the valid bits, 4 for the channel mask
  // and 16 for the GUID. The whole record is 40 bytes long.
  Put16(f, 22);
  Put16(f, bits);
  Put32(f, 3);
  Put16(f, subFormat);
  const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  f.insert(f.end(), tail, tail + 14);
  // Changes just the last GUID byte, from 0x71 to 0x70. The sub-format number in front still says
  // PCM, so a reader that looks at those two bytes alone would wrongly accept the record.
  if (!standardGUID) f.back() ^= 1;
  return f;
}

// "smpl" with loop records (type, start, inclusive end).
Bytes Smpl(std::initializer_list<std::array<uint32_t, 3>> loops) {
  Bytes s;
  // These seven fields take 28 bytes, which puts the loop count at offset 28 and, after one more
  // field, the first record at offset 36. Other tests rely on these offsets. Each record adds 24
  // bytes.
  for (int i = 0; i < 7; ++i) Put32(s, 0);
  Put32(s, uint32_t(loops.size()));
  Put32(s, 0);
  for (const auto& l : loops) {
    Put32(s, 0);
    Put32(s, l[0]);
    Put32(s, l[1]);
    Put32(s, l[2]);
    Put32(s, 0);
    Put32(s, 0);
  }
  return s;
}

// Loads a file image into s through a memory stream. The position goes back to 0 so that the
// reader starts at the RIFF id, and growing on seek is turned off before the reader starts
// following chunk sizes. The result is the reader's own, so tests can expect a refusal too.
bool ReadWAVBytes(TEngineSample& s, const Bytes& file) {
  TKavoStream stream;
  stream.Write(file.data(), int32_t(file.size()));
  stream.Seek(0);
  stream.SetGrowOnSeek(false);
  return s.LeseWAVSample(stream);
}

// Returns what the writer produces for s. The position check catches a writer that does not finish
// at the end of its output. Both checks are non-fatal, so the bytes are returned even after a
// failure has been recorded.
Bytes Written(TEngineSample& s) {
  TKavoStream out;
  EXPECT_TRUE(s.SchreibeWAVSample(out));
  EXPECT_EQ(out.Position(), out.Size());
  return Bytes(out.Data(), out.Data() + out.Size());
}

// The data of the first chunk with this id in a file (walking with pad bytes).
Bytes FindChunk(const Bytes& file, const char* id) {
  size_t p = 12;
  // A chunk header takes 8 bytes, so the walk ends when fewer are left. A missing chunk then gives
  // the same empty result as a chunk without data.
  while (p + 8 <= file.size()) {
    const uint32_t n = Get32(&file[p + 4]);
    if (std::memcmp(&file[p], id, 4) == 0) return Bytes(file.begin() + long(p + 8), file.begin() + long(p + 8 + n));
    p += 8 + n + (n & 1);
  }
  return {};
}

// Compares the leading sample bytes as signed values, so a stored 0x80 counts as -128. The sample
// must hold at least as many bytes as there are values.
void Expect8(TEngineSample& s, std::initializer_list<int> values) {
  size_t i = 0;
  for (int v : values) EXPECT_EQ(int8_t(s.Data()[i++]), v) << i;
}

TEST(EngineSampleWAV, FormatRecords) {
  struct TRow {
    const char* Name;
    Bytes Format;
    uint32_t DataBytes;
    bool Loads;
    uint8_t Bits, Channels;
    bool Float;
    uint32_t Length;
  };
  // Length counts frames, not bytes: 600 bytes of 24-bit stereo are 600 / 6 = 100. An ADPCM block
  // spends 4 bytes on its header, which itself yields one value, and each further byte yields two:
  // 1 + 252 * 2 = 505. Refused rows expect zeros throughout, because a refusal must not leave a
  // half-filled format behind.
  const TRow rows[] = {
      {"24-bit stereo PCM", Fmt(1, 2, 44100, 24), 600, true, 24, 2, false, 100},
      {"8-bit mono PCM", Fmt(1, 1, 8000, 8), 7, true, 8, 1, false, 7},
      {"float 32-bit", Fmt(3, 1, 8000, 32), 40, true, 32, 1, true, 10},
      {"extensible 32-bit, short record: integer", Fmt(65534, 1, 8000, 32), 40, true, 32, 1, false, 10},
      {"extensible float sub-format", FmtExtensible(2, 32, 3), 80, true, 32, 2, true, 10},
      {"extensible PCM sub-format", FmtExtensible(2, 16, 1), 80, true, 16, 2, false, 20},
      {"extensible unknown sub-format", FmtExtensible(2, 16, 1, false), 80, false, 0, 0, false, 0},
      {"3 channels", Fmt(1, 3, 8000, 16), 60, false, 0, 0, false, 0},
      {"12 bits", Fmt(1, 1, 8000, 12), 60, false, 0, 0, false, 0},
      {"float with 16 bits", Fmt(3, 1, 8000, 16), 60, false, 0, 0, false, 0},
      {"IMA ADPCM stereo", Fmt(17, 2, 8000, 4, 512), 600, false, 0, 0, false, 0},
      {"IMA ADPCM one 256-byte block", Fmt(17, 1, 8000, 4, 256), 256, true, 16, 1, false, 505},
      {"IMA ADPCM, data shorter than a block header", Fmt(17, 1, 8000, 4, 256), 3, false, 0, 0, false, 0},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    // For 8-bit PCM this fill is silence. In the 256-byte ADPCM row it also puts 128 in the
    // header's step index, above the last table index of 88, and the block must load all the same.
    Bytes data(r.DataBytes, 0x80);
    TEngineSample s(1);
    EXPECT_EQ(ReadWAVBytes(s, TWave().Chunk("fmt ", r.Format).Chunk("data", data).File()), r.Loads);
    EXPECT_EQ(s.Bits, r.Bits);
    EXPECT_EQ(s.Channels, r.Channels);
    EXPECT_EQ(s.FloatingPoint, r.Float);
    EXPECT_EQ(s.Length, r.Length);
    if (!r.Loads) EXPECT_TRUE(s.IstLeer());
  }
}

TEST(EngineSampleWAV, EightBitDataIsMadeSigned) {
  TEngineSample s(1);
  ASSERT_TRUE(ReadWAVBytes(s, TWave().Chunk("fmt ", Fmt(1, 1, 8000, 8)).Chunk("data", {0x80, 0x00, 0xFF}).File()));
  // 8-bit WAVE data is unsigned with its centre at 128, so loading subtracts 128: 0x80 becomes 0,
  // 0x00 becomes -128 and 0xFF becomes 127.
  Expect8(s, {0, -128, 127});
  EXPECT_EQ(s.BaseFrequency, 8000u);
  EXPECT_EQ(s.Panning, 128);
}

TEST(EngineSampleWAV, SmplLoopsHaveInclusiveEnds) {
  struct TRow {
    const char* Name;
    Bytes Smpl;
    bool Loop, PingPong, Sustain, SustainBackward;
    uint32_t LoopStart, LoopEnd, SustainStart, SustainEnd;
  };
  // The file's end is the last frame played, while the sample's end is one past it, so 199 is read
  // as 200. A lone record sets the normal loop; of two, the first is the sustain loop and the
  // second the normal one. Type 1 is ping-pong and type 2 is backward. The reversed record must
  // clear the positions as well as the flag.
  const TRow rows[] = {
      {"one record: the loop", Smpl({{0, 100, 199}}), true, false, false, false, 100, 200, 0, 0},
      {"two records: sustain first", Smpl({{2, 10, 19}, {1, 100, 199}}), true, true, true, true, 100, 200, 10, 20},
      {"end before start: off", Smpl({{0, 150, 100}}), false, false, false, false, 0, 0, 0, 0},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    TEngineSample s(1);
    ASSERT_TRUE(
        ReadWAVBytes(s, TWave().Chunk("fmt ", Fmt(1, 1, 8000, 8)).Chunk("data", Bytes(300, 0x80)).Chunk("smpl", r.Smpl).File()));
    EXPECT_EQ(s.Loop, r.Loop);
    EXPECT_EQ(s.PingPongLoop, r.PingPong);
    EXPECT_EQ(s.SustainLoop, r.Sustain);
    EXPECT_EQ(s.BackwardSustainLoop, r.SustainBackward);
    EXPECT_EQ(s.LoopStart, r.LoopStart);
    EXPECT_EQ(s.LoopEnd, r.LoopEnd);
    EXPECT_EQ(s.SustainLoopStart, r.SustainStart);
    EXPECT_EQ(s.SustainLoopEnd, r.SustainEnd);
  }
}

// RIFF pads odd chunks; the walk must honour the pad byte, and still find the next chunk in
// files written without it.
TEST(EngineSampleWAV, OddChunksWithAndWithoutPadByte) {
  for (bool pad : {true, false}) {
    SCOPED_TRACE(pad);
    TEngineSample s(1);
    // The data length is odd on purpose. Without the pad byte, "smpl" starts right behind byte
    // 101, and a reader that skips a pad byte regardless would land on its second letter and lose
    // the loop.
    ASSERT_TRUE(ReadWAVBytes(s, TWave()
                            .Chunk("fmt ", Fmt(1, 1, 8000, 8))
                            .Chunk("data", Bytes(101, 0x90), pad)
                            .Chunk("smpl", Smpl({{0, 10, 59}}))
                            .File()));
    EXPECT_EQ(s.Length, 101u);
    EXPECT_TRUE(s.Loop);
    EXPECT_EQ(s.LoopEnd, 60u);
  }
}

TEST(EngineSampleWAV, NameFromLowerCaseListOnly) {
  Bytes list = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T'};
  // The size 3 leaves out the pad byte, so the name entry behind it is found only if the walk
  // inside the list skips that byte too.
  Put32(list, 3);
  list.insert(list.end(), {'a', 'b', 'c', 0});  // odd entry, padded
  list.insert(list.end(), {'I', 'N', 'A', 'M'});
  Put32(list, 6);
  // The stored size of 6 includes a trailing blank and a zero byte; both must be gone from the
  // name that is read.
  list.insert(list.end(), {'N', 'a', 'm', 'e', ' ', 0});
  const TWave base = TWave().Chunk("fmt ", Fmt(1, 1, 8000, 8)).Chunk("data", Bytes(10, 0x80));
  TEngineSample s(1);
  ASSERT_TRUE(ReadWAVBytes(s, TWave(base).Chunk("list", list).File()));
  EXPECT_EQ(s.Name, "Name");
  // The same sample is loaded again, so the empty name also shows that a second load does not keep
  // the name from the first.
  ASSERT_TRUE(ReadWAVBytes(s, TWave(base).Chunk("LIST", list).File()));
  EXPECT_EQ(s.Name, "");
}

// IMA ADPCM: every block of BlockAlign bytes has its own header; the "fact" count cuts the last.
TEST(EngineSampleWAV, ImaAdpcmBlocks) {
  Bytes data;
  for (int16_t predictor : {1000, -1000}) {
    Put16(data, uint16_t(predictor));
    data.push_back(0);  // step index
    data.push_back(0);
    // Four bytes hold eight nibbles, so with the header's predictor each 8-byte block gives 9
    // values and the two blocks give 18.
    data.insert(data.end(), 4, 0x00);  // nibbles 0: +step/8 each
  }
  Bytes fact;
  // A count of 15 keeps all 9 values of the first block and 6 of the second.
  Put32(fact, 15);
  TEngineSample s(1);
  ASSERT_TRUE(
      ReadWAVBytes(s, TWave().Chunk("fmt ", Fmt(17, 1, 8000, 4, 8)).Chunk("fact", fact).Chunk("data", data).File()));
  ASSERT_EQ(s.Length, 15u);
  auto value = [&](int i) { return int16_t(Get16(s.Data() + 2 * i)); };
  EXPECT_EQ(value(0), 1000);
  EXPECT_EQ(value(1), 1000);  // step 7 >> 3 = 0
  // Value 9 is the first of the second block. It equals that block's own predictor, which shows
  // that decoding restarts there and does not carry on from about 1000.
  EXPECT_EQ(value(9), -1000);
  // A step index beyond the table is clamped, not read past it.
  data[2] = 200;
  ASSERT_TRUE(ReadWAVBytes(s, TWave().Chunk("fmt ", Fmt(17, 1, 8000, 4, 8)).Chunk("data", data).File()));
  EXPECT_EQ(s.Length, 18u);
  // Index 200 is brought down to 88, where the step is 32767. Nibble 0 adds an eighth of it, 4095,
  // so the second value is 5095. Without the "fact" chunk all 18 values are kept.
  EXPECT_EQ(int16_t(Get16(s.Data() + 2)), 1000 + (32767 >> 3));
}

TEST(EngineSampleWAV, WriterLayout) {
  TEngineSample s(1);
  s.Bits = 16;
  s.Channels = 2;
  s.Length = 1000;
  s.BaseFrequency = 44100;
  // The size is in bytes: 1000 frames * 2 channels * 2 bytes.
  s.Vergroessern(4000);
  s.Berichtigen(true);
  Bytes file = Written(s);
  const Bytes fmt = FindChunk(file, "fmt ");
  ASSERT_EQ(fmt.size(), 16u);
  EXPECT_EQ(Get16(&fmt[0]), 1);
  EXPECT_EQ(Get16(&fmt[2]), 2);
  EXPECT_EQ(Get32(&fmt[4]), 44100u);
  EXPECT_EQ(Get32(&fmt[8]), 176400u);
  EXPECT_EQ(Get16(&fmt[12]), 4);
  EXPECT_EQ(Get16(&fmt[14]), 16);
  EXPECT_EQ(FindChunk(file, "data").size(), 4000u);
  const Bytes smpl = FindChunk(file, "smpl");
  ASSERT_EQ(smpl.size(), 36u);  // no loops
  // The field at offset 8 is the sample period in whole nanoseconds, rounded down: 22675 for 44100
  // Hz.
  EXPECT_EQ(Get32(&smpl[8]), 1000000000u / 44100u);
  EXPECT_EQ(Get32(&smpl[28]), 0u);
  EXPECT_EQ(Get32(&file[4]), file.size() - 8);

  // Without a name the list holds "INFO" and the padded "ISFT" entry only.
  const Bytes list = FindChunk(file, "list");
  EXPECT_EQ(list.size(), 4u + 8u + 11u + 1u);
  EXPECT_EQ(std::string(list.begin() + 12, list.begin() + 23), "KavoTracker");

  struct TPeriod {
    uint32_t Rate, Period;
  };
  // 8363 Hz gives 1000000000 / 8363 = 119574. At 200 Hz the true period would be 5000000, but the
  // expected value is the one for 44100 Hz, so the writer must not state so low a rate as it is.
  for (const TPeriod& p : {TPeriod{8363, 119574}, TPeriod{200, 22675}}) {
    s.BaseFrequency = p.Rate;
    EXPECT_EQ(Get32(&FindChunk(Written(s), "smpl")[8]), p.Period);
  }

  TEngineSample f(1);
  f.Bits = 32;
  f.Channels = 1;
  f.FloatingPoint = true;
  f.Length = 3;
  f.Vergroessern(12);
  EXPECT_EQ(Get16(&FindChunk(Written(f), "fmt ")[0]), 3);

  TEngineSample e(1);
  e.Bits = 8;
  e.Channels = 1;
  e.Length = 3;
  e.Vergroessern(3);
  e.Data()[0] = 0x80;  // -128
  e.Data()[1] = 0;
  e.Data()[2] = 127;
  file = Written(e);
  const Bytes data = FindChunk(file, "data");
  EXPECT_EQ(data, (Bytes{0, 128, 255}));
  // The odd data chunk is followed by its pad byte.
  const size_t at = size_t(std::search(file.begin(), file.end(), data.begin(), data.end()) - file.begin());
  EXPECT_EQ(file[at + 3], 0);
  EXPECT_EQ(std::string(file.begin() + long(at + 4), file.begin() + long(at + 8)), "smpl");
}

// A new, empty sample has no channels and no width; its file still states a format a reader takes.
TEST(EngineSampleWAV, EmptySampleWritesAMonoFormat) {
  TEngineSample s(1);
  ASSERT_EQ(s.Channels, 0);
  const Bytes file = Written(s);
  const Bytes fmt = FindChunk(file, "fmt ");
  ASSERT_EQ(fmt.size(), 16u);
  EXPECT_EQ(Get16(&fmt[2]), 1);
  EXPECT_EQ(Get16(&fmt[12]), 2);
  EXPECT_EQ(Get16(&fmt[14]), 16);
  // Ties the byte rate to the stated sample rate through the 2-byte frame, without fixing which
  // rate an empty sample gets.
  EXPECT_EQ(Get32(&fmt[8]), 2 * Get32(&fmt[4]));
  EXPECT_TRUE(FindChunk(file, "data").empty());
  TKavoStream in;
  in.Write(file.data(), int32_t(file.size()));
  in.Seek(0);
  TEngineSample back(1);
  // Having no sample data is not an error here: the load succeeds with length 0, and the channel
  // count comes back as 1 instead of the original 0.
  EXPECT_TRUE(back.LeseWAVSample(in));
  EXPECT_EQ(back.Channels, 1);
  EXPECT_EQ(back.Length, 0u);
}

TEST(EngineSampleWAV, RoundTrip) {
  struct TRow {
    const char* Name;
    bool Loop, SustainLoop;
  };
  // "sustain loop only" is the delicate row: a lone plain "smpl" record is read as the normal
  // loop, so the written file must carry enough for the reader to tell the two apart.
  for (const TRow& r : {TRow{"both loops", true, true}, TRow{"loop only", true, false},
                        TRow{"sustain loop only", false, true}, TRow{"no loop", false, false}}) {
    SCOPED_TRACE(r.Name);
    TEngineSample s(1);
    s.Bits = 24;
    s.Channels = 2;
    s.Length = 501;
    s.Vergroessern(501 * 6);
    // 13 is odd, so the bytes run through all 256 values before repeating. Swapped bytes, swapped
    // channels or a shifted start therefore show up in the comparison.
    for (uint32_t i = 0; i < s.DataSize; ++i) s.Data()[i] = uint8_t(i * 13);
    s.BaseFrequency = 22050;
    s.Loop = r.Loop;
    s.PingPongLoop = r.Loop;
    s.LoopStart = r.Loop ? 5 : 0;
    s.LoopEnd = r.Loop ? 400 : 0;
    s.SustainLoop = r.SustainLoop;
    s.BackwardSustainLoop = r.SustainLoop;
    s.SustainLoopStart = r.SustainLoop ? 7 : 0;
    s.SustainLoopEnd = r.SustainLoop ? 77 : 0;
    s.Name = "Odd name";
    // These settings all have different values, so two fields exchanged between writer and reader
    // would be noticed.
    s.Panning = 200;
    s.Volume = 100;
    s.GlobalVolume = 33;
    s.PanningActive = true;
    s.ResamplingMethod = 3;
    s.VibratoWaveform = 2;
    s.VibratoRate = 4;
    s.VibratoDepth = 5;
    s.VibratoSpeed = 6;
    s.Berichtigen(true);
    TEngineSample back(2);
    ASSERT_TRUE(ReadWAVBytes(back, Written(s)));
    EXPECT_EQ(back.Bits, 24);
    EXPECT_EQ(back.Channels, 2);
    EXPECT_EQ(back.Length, 501u);
    // Fatal on purpose: the memcmp below reads s.DataSize bytes from both buffers.
    ASSERT_EQ(back.DataSize, s.DataSize);
    EXPECT_EQ(std::memcmp(back.Data(), s.Data(), s.DataSize), 0);
    EXPECT_EQ(back.Loop, s.Loop);
    EXPECT_EQ(back.PingPongLoop, s.PingPongLoop);
    EXPECT_EQ(back.LoopStart, s.LoopStart);
    EXPECT_EQ(back.LoopEnd, s.LoopEnd);
    EXPECT_EQ(back.SustainLoop, s.SustainLoop);
    EXPECT_EQ(back.BackwardSustainLoop, s.BackwardSustainLoop);
    EXPECT_EQ(back.SustainLoopStart, s.SustainLoopStart);
    EXPECT_EQ(back.SustainLoopEnd, s.SustainLoopEnd);
    EXPECT_EQ(back.Name, "Odd name");
    EXPECT_EQ(back.BaseFrequency, 22050u);
    EXPECT_EQ(back.Panning, 200);
    EXPECT_EQ(back.Volume, 100);
    EXPECT_EQ(back.GlobalVolume, 33);
    EXPECT_TRUE(back.PanningActive);
    EXPECT_EQ(back.ResamplingMethod, 3);
    EXPECT_EQ(back.VibratoWaveform, 2);
    EXPECT_EQ(back.VibratoRate, 4);
    EXPECT_EQ(back.VibratoDepth, 5);
    EXPECT_EQ(back.VibratoSpeed, 6);
  }
}

// Damaged and hostile files: every cut of a valid file, and sizes that lie, fail cleanly or load
// what is there; nothing is allocated beyond the file.
TEST(EngineSampleWAV, TruncatedAndCraftedFiles) {
  const Bytes file = TWave()
                         .Chunk("fmt ", Fmt(1, 2, 8000, 16))
                         .Chunk("data", Bytes(400, 1))
                         .Chunk("smpl", Smpl({{0, 1, 50}}))
                         .Chunk("xtra", Bytes(48, 2))
                         .File();
  // Cuts at each length from 0 to one byte short of the whole file. No particular cut has to load,
  // but a refused one must leave nothing behind, and a loaded one cannot hold more data than the
  // bytes it was given, as 16-bit PCM does not expand.
  for (size_t cut = 0; cut < file.size(); ++cut) {
    TEngineSample s(1);
    const bool ok = ReadWAVBytes(s, Bytes(file.begin(), file.begin() + long(cut)));
    if (!ok) EXPECT_TRUE(s.IstLeer() && s.DataSize == 0) << cut;
    else EXPECT_LE(s.DataSize, cut);
  }

  struct TRow {
    const char* Name;
    Bytes File;
  };
  Bytes hugeData = TWave().Chunk("fmt ", Fmt(1, 2, 8000, 16)).Chunk("data", Bytes(8, 0)).File();
  hugeData[hugeData.size() - 12] = 0xF0;  // data size 0xFFFFFFF0 (low byte at -12..-9)
  for (int i = 11; i >= 9; --i) hugeData[hugeData.size() - size_t(i)] = 0xFF;
  Bytes hugeChunk = TWave().Chunk("fmt ", Fmt(1, 1, 8000, 8)).Chunk("junk", Bytes(4, 0)).Chunk("data", {1}).File();
  // The offset passes the 12-byte file header, the format chunk with its 8 + 16 bytes, and the
  // "junk" id. The valid data chunk behind it must not rescue the file.
  for (int i = 0; i < 4; ++i) hugeChunk[12 + 8 + 16 + 4 + size_t(i)] = 0xFF;  // "junk" size 0xFFFFFFFF
  Bytes hugeSmpl = TWave().Chunk("fmt ", Fmt(1, 1, 8000, 8)).Chunk("data", {1, 2}).Chunk("smpl", Smpl({})).File();
  // An empty "smpl" is 36 bytes long with its count at offset 28, which is 8 bytes from the end.
  // Setting its lowest and highest bytes makes the count 0xFF0000FF. The format and data are
  // sound, yet the whole file is to be refused.
  hugeSmpl[hugeSmpl.size() - 8] = 0xFF;  // loop count 0xFF.. with no records behind it
  hugeSmpl[hugeSmpl.size() - 5] = 0xFF;
  const TRow rows[] = {
      {"data size beyond the file", hugeData},
      {"chunk size beyond the file", hugeChunk},
      {"loop count without records", hugeSmpl},
      {"no data chunk", TWave().Chunk("fmt ", Fmt(1, 1, 8000, 8)).File()},
      {"no format", TWave().Chunk("data", Bytes(8, 0)).File()},
      {"not RIFF", TWave().Chunk("fmt ", Fmt(1, 1, 8000, 8)).File("RIFX")},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    TEngineSample s(1);
    EXPECT_FALSE(ReadWAVBytes(s, r.File));
    EXPECT_TRUE(s.IstLeer());
    EXPECT_EQ(s.DataSize, 0u);
  }
}

}  // namespace

}  // namespace engineSampleWAVTestUnit
