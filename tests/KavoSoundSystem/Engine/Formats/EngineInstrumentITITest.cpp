// ITI instrument files: the writer and reader together, the reader's rules on hand-made files,
// and ITI files built from the IT modules of the corpus, whose samples must read as the ITS
// reader reads the same sample headers.

#include <gtest/gtest.h>

#include <cmath>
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
namespace engineInstrumentITITestUnit {

namespace {

using kavotest::Bytes;
using kavotest::BytesOf;
using kavotest::Fill;
using kavotest::Get16;
using kavotest::Get32;
using kavotest::Put16;
using kavotest::Put32;

// Reads a sample's data as signed numbers, channels interleaved, so samples can be compared by
// value. Length counts frames, hence the multiplication by Channels. Handles 8-bit data and
// otherwise takes two bytes per value, so convert wider samples first.
std::vector<int> RawValues(const TEngineSample& s) {
  std::vector<int> v;
  for (size_t i = 0; i < size_t(s.Length) * s.Channels; ++i)
    v.push_back(s.Bits == 8 ? int(int8_t(s.Data()[i])) : int(int16_t(s.Data()[2 * i] | s.Data()[2 * i + 1] << 8)));
  return v;
}

// Puts a 16-bit sample into the given song slot, replacing the one there. The values are
// interleaved and their number must be a multiple of the channels: six values in stereo are 3
// frames and 12 bytes.
TEngineSample& AddSample16(TEngineTrack& song, int slot, uint8_t channels, const std::vector<int>& values) {
  auto& s = song.Samples[size_t(slot)];
  s = std::make_unique<TEngineSample>(slot);
  s->Bits = 16;
  s->Channels = channels;
  s->Length = uint32_t(values.size() / channels);
  // Takes a size in bytes, and comes before the first write through Data().
  s->Vergroessern(uint32_t(values.size() * 2));
  for (size_t i = 0; i < values.size(); ++i) {
    s->Data()[2 * i] = uint8_t(values[i]);
    s->Data()[2 * i + 1] = uint8_t(values[i] >> 8);
  }
  s->Berichtigen(true);
  return *s;
}

// Gives the fields values that can be told apart after loading, so a field stored at the wrong
// place shows up. The sample moves from slot 4 to slot 10 on the way, which also checks the
// renumbering in the key table.
TEST(EngineInstrumentITI, SaveThenLoadKeepsEverything) {
  TEngineTrack song;
  TEngineInstrument ins(1);
  ins.Name = "Impulse";
  ins.FileName = "IMP.ITI";
  ins.NewNoteAction = 3;
  ins.DuplicateCheckType = 1;
  ins.DuplicateNoteAction = 2;
  ins.FadeOut = 64 * 32;
  ins.GlobalVolume = 100;
  ins.Panning = 128;
  ins.PanningActive = true;
  ins.FilterCutoff = 0x80 | 50;
  ins.FilterResonance = 0x80 | 10;
  ins.MIDIChannel = 3;
  ins.MIDIProgram = 17;
  ins.MIDIBank = 0x1234 & 0x3FFF;
  ins.PitchEnvelopeAsFilter = true;
  ins.PanningEnvelope.Center = 48;
  ins.PanningEnvelope.Separation = -5;
  ins.VolumeEnvelope.Swing = 12;
  TEngineEnvelope& pitch = ins.PitchEnvelope;
  pitch.Active = pitch.Carry = true;
  pitch.PointCount = 2;
  // Position 1000 does not fit in one byte, so both bytes of the envelope position have to
  // survive.
  pitch.Positions[0] = 0, pitch.Positions[1] = 1000;
  pitch.Values[0] = 0, pitch.Values[1] = 64;  // −32 and +32 in the file
  // Three stereo frames with both 16-bit extremes and small negative values, to expose lost signs,
  // swapped bytes or swapped channels.
  TEngineSample& a = AddSample16(song, 4, 2, {1, -1, 300, -300, 32767, -32768});
  a.Name = "stereo";
  a.FileName = "ST.WAV";
  a.SustainLoop = a.PingPongSustainLoop = true;
  a.SustainLoopStart = 0;
  a.SustainLoopEnd = 2;
  a.BaseFrequency = 44100;
  a.PanningActive = true;
  a.Panning = 64;
  a.VibratoWaveform = 3;
  // Run again because the loop, frequency and panning fields were set after AddSample16 had
  // already called it.
  a.Berichtigen(true);
  for (int note = 1; note <= 120; ++note) ins.NoteMapper.Samples[size_t(note - 1)] = 4;

  TKavoStream out;
  ASSERT_TRUE(ins.SaveITI(song, out));
  // The writer must leave the stream at its end, also if it goes back to fill in earlier fields.
  EXPECT_EQ(out.Position(), out.Size());

  // Track, instrument and stream are all new, so every value checked below has to come from the
  // saved bytes.
  TEngineTrack loaded;
  TEngineInstrument back(1);
  TKavoStream in;
  Fill(in, BytesOf(out));
  // The last argument is the song slot for the file's first sample.
  ASSERT_TRUE(back.LoadITI(loaded, in, 10));
  EXPECT_EQ(back.Name, "Impulse");
  EXPECT_EQ(back.FileName, "IMP.ITI");
  EXPECT_EQ(back.NewNoteAction, 3);
  EXPECT_EQ(back.DuplicateCheckType, 1);
  EXPECT_EQ(back.DuplicateNoteAction, 2);
  EXPECT_EQ(back.FadeOut, 64 * 32);
  EXPECT_EQ(back.GlobalVolume, 100);
  EXPECT_EQ(back.Panning, 128);
  EXPECT_TRUE(back.PanningActive);
  EXPECT_EQ(back.FilterCutoff, 0x80 | 50);
  EXPECT_EQ(back.FilterResonance, 0x80 | 10);
  EXPECT_EQ(back.MIDIChannel, 3);
  EXPECT_EQ(back.MIDIProgram, 17);
  EXPECT_EQ(back.MIDIBank, 0x1234 & 0x3FFF);
  EXPECT_TRUE(back.PitchEnvelopeAsFilter);
  EXPECT_EQ(back.PanningEnvelope.Center, 48);
  EXPECT_EQ(back.PanningEnvelope.Separation, -5);
  EXPECT_EQ(back.VolumeEnvelope.Swing, 12);
  EXPECT_TRUE(back.PitchEnvelope.Active && back.PitchEnvelope.Carry);
  EXPECT_EQ(back.PitchEnvelope.PointCount, 2);
  EXPECT_EQ(back.PitchEnvelope.Values[0], 0);
  EXPECT_EQ(back.PitchEnvelope.Values[1], 64);
  EXPECT_EQ(back.PitchEnvelope.Positions[1], 1000);
  // Song slot 4 becomes sample 1 in the file, and sample 1 becomes slot 10 here.
  for (int note = 1; note <= 120; ++note) EXPECT_EQ(back.NoteMapper.Samples[size_t(note - 1)], 10);
  const TEngineSample& a2 = *loaded.Samples[10];
  EXPECT_EQ(a2.Name, "stereo");
  EXPECT_EQ(a2.FileName, "ST.WAV");
  EXPECT_EQ(RawValues(a2), RawValues(a));
  EXPECT_TRUE(a2.SustainLoop && a2.PingPongSustainLoop);
  EXPECT_EQ(a2.SustainLoopEnd, 2u);
  EXPECT_EQ(a2.BaseFrequency, 44100u);
  EXPECT_TRUE(a2.PanningActive);
  EXPECT_EQ(a2.Panning, 64);
  EXPECT_EQ(a2.VibratoWaveform, 3);
}

// The keyboard's note bytes are the inverse of loading: notes, note cut, note off and "no note"
// all come back as they were.
TEST(EngineInstrumentITI, NoteMapEntriesSurviveSaving) {
  struct TRow {
    uint8_t Entry;
  };
  // 1 and 120 are the ends of the note range. The six entries repeat over the 120 keys, so each
  // one is tried on 20 keys.
  const TRow rows[] = {{1}, {61}, {120}, {0}, {254}, {255}};
  // The song stays without samples: the note bytes must survive even for keys that name none.
  TEngineTrack song;
  TEngineInstrument ins(1);
  for (size_t k = 0; k < 120; ++k) ins.NoteMapper.Notes[k] = rows[k % std::size(rows)].Entry;
  TKavoStream out;
  ASSERT_TRUE(ins.SaveITI(song, out));
  TEngineTrack loaded;
  TEngineInstrument back(1);
  TKavoStream in;
  Fill(in, BytesOf(out));
  ASSERT_TRUE(back.LoadITI(loaded, in, 1));
  for (size_t k = 0; k < 120; ++k) EXPECT_EQ(back.NoteMapper.Notes[k], rows[k % std::size(rows)].Entry) << k;
}

// Samples of more than 16 bits (and float samples) are stored as 16-bit data.
TEST(EngineInstrumentITI, WideSamplesAreWrittenAsSixteenBits) {
  TEngineTrack song;
  auto& s = song.Samples[2];
  s = std::make_unique<TEngineSample>(2);
  s->Bits = 24;
  s->Channels = 1;
  // The 24-bit extremes and values between them. Dividing by 256 gives the 16-bit result: 1 << 20
  // becomes 4096 and -(1 << 23) becomes -32768.
  const std::vector<int32_t> values = {0, 1 << 20, -(1 << 22), (1 << 23) - 1, -(1 << 23), 12345 << 8};
  s->Length = uint32_t(values.size());
  s->Vergroessern(uint32_t(values.size() * 3));
  // Three bytes per value, lowest first; the top byte carries the sign.
  for (size_t i = 0; i < values.size(); ++i)
    for (int b = 0; b < 3; ++b) s->Data()[3 * i + size_t(b)] = uint8_t(values[i] >> (8 * b));
  s->Berichtigen(true);
  TEngineInstrument ins(1);
  ins.NoteMapper.Samples.fill(2);
  TKavoStream out;
  ASSERT_TRUE(ins.SaveITI(song, out));
  // Saving has to convert a copy, since the song goes on using its 24-bit data.
  EXPECT_EQ(s->Bits, 24);  // the song's sample is not changed
  TEngineTrack loaded;
  TEngineInstrument back(1);
  TKavoStream in;
  Fill(in, BytesOf(out));
  ASSERT_TRUE(back.LoadITI(loaded, in, 1));
  const TEngineSample& r = *loaded.Samples[1];
  // Bits and Length are asserted because RawValues and the loop over its result depend on them.
  ASSERT_EQ(r.Bits, 16);
  ASSERT_EQ(r.Length, values.size());
  const std::vector<int> got = RawValues(r);
  // A tolerance of 1 allows truncation as well as rounding: (1 << 23) - 1 is just under 32768,
  // which 16 bits cannot hold, so 32767 is right.
  for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(got[i], values[i] / 256.0, 1.0) << i;
}

// An ITI with one sample header, data after it.
Bytes ITIFile(uint8_t flags, uint32_t length, uint32_t dataOffset, const Bytes& data, uint8_t conversion = 1) {
  Bytes f(554, 0);
  std::memcpy(f.data(), "IMPI", 4);
  std::memcpy(f.data() + 32, "name", 4);
  f[25] = 0x80 | 70;  // 70 × 4 is above 256
  // The file declares one sample, which is what makes number 2 in the key table invalid.
  f[30] = 1;
  for (int k = 0; k < 120; ++k) {
    // Each key has two bytes, note then sample number. Notes count from 0 here and from 1 in
    // NoteMapper.
    f[64 + 2 * size_t(k)] = uint8_t(k);
    f[65 + 2 * size_t(k)] = k == 0 ? 2 : 1;  // key 0 names sample 2, which the file lacks
  }
  Bytes h(80, 0);
  std::memcpy(h.data(), "IMPS", 4);
  std::memcpy(h.data() + 20, "smp", 3);
  h[18] = flags;
  h[46] = conversion;
  // The top bit has opposite meanings in the two headers: in the sample it turns panning on, in
  // the instrument at byte 25 it turns panning off.
  h[47] = 0x80 | 100;
  Put32(h, 48, length);
  // A rate below the lowest one the reader accepts.
  Put32(h, 60, 100);
  Put32(h, 72, dataOffset);
  f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

TEST(EngineInstrumentITI, ReaderRules) {
  TEngineTrack song;
  TEngineInstrument ins(1);
  TKavoStream in;
  Fill(in, ITIFile(1, 4, 634, {1, 2, 3, 4}));
  ASSERT_TRUE(ins.LoadITI(song, in, 1));
  // With panning switched off the file's value 70 is not used and the centre, 128, is set.
  EXPECT_EQ(ins.Panning, 128);
  EXPECT_FALSE(ins.PanningActive);
  EXPECT_EQ(ins.NoteMapper.Samples[0], 65535);  // a sample beyond the file's count
  EXPECT_EQ(ins.NoteMapper.Samples[1], 1);
  const TEngineSample& s = *song.Samples[1];
  // 100 x 4 = 400 is limited to 256, fully right.
  EXPECT_EQ(s.Panning, 256);
  EXPECT_TRUE(s.PanningActive);
  // The file's rate of 100 is raised to the minimum of 256.
  EXPECT_EQ(s.BaseFrequency, 256u);
  EXPECT_EQ(RawValues(s), (std::vector<int>{1, 2, 3, 4}));

  struct TRow {
    const char* What;
    Bytes File;
  };
  // None of these files has usable sample data. Offset 638 is the file size, 634 + 4, so nothing
  // is left to read. In the last row a frame has 4 bytes, and 0x40000001 x 4 wraps to 4 in 32
  // bits, exactly the data present, so the size has to be checked without wrapping.
  const TRow noFrames[] = {
      {"data offset 0", ITIFile(1, 4, 0, {1, 2, 3, 4})},
      {"data offset at the end", ITIFile(1, 4, 638, {1, 2, 3, 4})},
      {"length 0", ITIFile(1, 0, 634, {1, 2, 3, 4})},
      {"no sample flag", ITIFile(0, 4, 634, {1, 2, 3, 4})},
      {"a length no size field can hold", ITIFile(1 | 2 | 4, 0x40000001, 634, {1, 2, 3, 4})},
  };
  for (const TRow& r : noFrames) {
    TEngineTrack song2;
    TEngineInstrument ins2(1);
    TKavoStream in2;
    Fill(in2, r.File);
    // Missing data is no reason to refuse the instrument: loading succeeds and the sample keeps
    // its name with a length of 0.
    ASSERT_TRUE(ins2.LoadITI(song2, in2, 1)) << r.What;
    EXPECT_EQ(song2.Samples[1]->Length, 0u) << r.What;
    EXPECT_EQ(song2.Samples[1]->Name, "smp") << r.What;
  }

  // ADPCM data is mono even when the stereo flag is set.
  Bytes adpcm(16, 0);
  // The first 16 bytes are a table of steps and each following half byte picks one. Every half
  // byte of 0x11, 0x11 picks entry 1, a step of 1, so the running sum is 1, 2, 3, 4.
  adpcm[1] = 1;
  adpcm.insert(adpcm.end(), {0x11, 0x11});
  TEngineTrack song3;
  TEngineInstrument ins3(1);
  TKavoStream in3;
  Fill(in3, ITIFile(1 | 4, 4, 634, adpcm, 255));
  ASSERT_TRUE(ins3.LoadITI(song3, in3, 1));
  EXPECT_EQ(song3.Samples[1]->Channels, 1);
  EXPECT_EQ(RawValues(*song3.Samples[1]), (std::vector<int>{1, 2, 3, 4}));
}

// Covers a file one byte below the 554 of the header, one without the "IMPI" tag, one whose sample
// header has a wrong tag, and one that ends at byte 600, inside the sample header at 554 to 633.
TEST(EngineInstrumentITI, RefusesDamagedFiles) {
  Bytes badSample = ITIFile(1, 4, 634, {1, 2, 3, 4});
  badSample[554] = 'X';
  Bytes shortSample = ITIFile(1, 4, 634, {});
  shortSample.resize(600);
  const Bytes cases[] = {Bytes(553, 0), Bytes(600, 'x'), badSample, shortSample};
  for (const Bytes& f : cases) {
    TEngineTrack song;
    TEngineInstrument ins(1);
    TKavoStream in;
    Fill(in, f);
    EXPECT_FALSE(ins.LoadITI(song, in, 1));
    // The last two files have a readable name, so this shows that a failed load leaves the
    // instrument as it was, even when the fault lies behind the instrument header.
    EXPECT_TRUE(ins.Name.empty());
  }
}

// Every instrument of the corpus IT files (new instrument format) as an ITI file: the header
// copied, the samples it names renumbered, their headers copied with the data offsets moved to
// a copy of the whole module placed behind the headers.
TEST(EngineInstrumentITI, InstrumentsBuiltFromCorpusITFilesLoad) {
  KAVO_REQUIRE_CORPUS();
  int instruments = 0;
  for (const auto& path : kavotest::CorpusFiles("tracker")) {
    if (path.extension() != ".it") continue;
    const Bytes it = kavotest::ReadFileBytes(path);
    // The size test comes first because the tag and version are read from the 192-byte header.
    // Older instruments have another layout and are passed over.
    if (it.size() < 192 || std::memcmp(it.data(), "IMPM", 4) != 0 || Get16(it, 42) < 0x200) continue;
    const uint16_t orders = Get16(it, 32), insCount = Get16(it, 34), smpCount = Get16(it, 36);
    // The order list follows the header, then the 4-byte instrument offsets, then the 4-byte
    // sample offsets.
    const size_t insTable = 192 + orders, smpTable = insTable + 4 * size_t(insCount);
    if (smpTable + 4 * size_t(smpCount) > it.size()) continue;
    for (int i = 0; i < insCount; ++i) {
      const size_t at = Get32(it, insTable + 4 * size_t(i));
      if (at + 554 > it.size()) continue;
      Bytes iti(it.begin() + long(at), it.begin() + long(at + 554));
      std::vector<int> used;  // IT sample numbers, 1-based
      for (int k = 0; k < 120; ++k) {
        const uint8_t s = iti[65 + 2 * size_t(k)];
        // Keys naming no sample of the module are cleared, so the final check of the key table can
        // skip them.
        if (s == 0 || s > smpCount) {
          iti[65 + 2 * size_t(k)] = 0;
          continue;
        }
        // Numbers samples in the order the keys first name them: keys with 7, 7, 3 give used = {7,
        // 3} and the bytes 1, 1, 2. With 120 keys there are at most 120 numbers, which fit in a
        // byte.
        auto found = std::find(used.begin(), used.end(), s);
        if (found == used.end()) found = used.insert(used.end(), s);
        iti[65 + 2 * size_t(k)] = uint8_t(found - used.begin() + 1);
      }
      iti[30] = uint8_t(used.size());
      // A sample without name, file name or data leaves its slot to the next one; keep to
      // instruments whose samples all take a slot of their own.
      bool allNamed = true;
      for (int s : used) {
        const size_t h = Get32(it, smpTable + 4 * size_t(s - 1));
        // True if the field has a character above the space before its first zero byte; a name of
        // blanks counts as none.
        auto text = [&](size_t from, size_t size) {
          for (size_t c = from; c < from + size && it[c] != 0; ++c)
            if (it[c] > 32) return true;
          return false;
        };
        // The order matters: the bounds test has to come before text(), which indexes the module
        // directly. Once one sample fails, the others are not looked at.
        allNamed = allNamed && h + 80 <= it.size() && (text(h + 4, 12) || text(h + 20, 26));
      }
      if (!allNamed) continue;
      // Where the module copy will begin. With two samples that is 554 + 160 = 714, so data at
      // offset X in the module is found at X + 714.
      const uint32_t base = uint32_t(554 + 80 * used.size());
      std::vector<Bytes> headers;
      for (int s : used) {
        const size_t h = Get32(it, smpTable + 4 * size_t(s - 1));
        Bytes header(it.begin() + long(h), it.begin() + long(h + 80));
        Put32(header, 72, Get32(header, 72) + base);
        iti.insert(iti.end(), header.begin(), header.end());
        // Kept with the offset already moved by base, which the ITS file below has to take back.
        headers.push_back(header);
      }
      iti.insert(iti.end(), it.begin(), it.end());

      TEngineTrack song;
      TEngineInstrument ins(1);
      TKavoStream in;
      Fill(in, iti);
      ASSERT_TRUE(ins.LoadITI(song, in, 1)) << path << " instrument " << i;
      EXPECT_EQ(ins.Name.size() <= 26, true);
      for (size_t n = 0; n < used.size(); ++n) {
        // The same header as an ITS file with the data behind it, read by the ITS reader.
        Bytes its = headers[n];
        // An ITS file has one 80-byte header before the module copy, so the original offset is
        // restored and moved by 80 instead.
        Put32(its, 72, Get32(its, 72) - base + 80);
        its.insert(its.end(), it.begin(), it.end());
        TEngineSample expected(1);
        TKavoStream itsStream;
        Fill(itsStream, its);
        const bool hasData = expected.LeseITSSample(itsStream);
        // Loading began at slot 1, so the file's sample n + 1 is in the slot of the same number.
        const TEngineSample* got = song.Samples[n + 1].get();
        ASSERT_NE(got, nullptr);
        // Fields are compared only where both readers found sample data.
        if (!hasData || got->IstLeer()) continue;
        EXPECT_EQ(got->Name, expected.Name) << path;
        EXPECT_EQ(got->Length, expected.Length) << path << " sample " << used[n];
        EXPECT_EQ(got->Loop, expected.Loop);
        EXPECT_EQ(got->LoopEnd, expected.LoopEnd);
        EXPECT_EQ(got->SustainLoopEnd, expected.SustainLoopEnd);
        EXPECT_EQ(got->BaseFrequency, expected.BaseFrequency);
        // Asserted, because the comparison below reads got->DataSize bytes from both samples.
        ASSERT_EQ(got->DataSize, expected.DataSize);
        EXPECT_EQ(std::memcmp(got->Data(), expected.Data(), got->DataSize), 0) << path;
      }
      for (int k = 0; k < 120; ++k)
        if (iti[65 + 2 * size_t(k)] != 0) {
          // File numbers and song slots agree because loading began at slot 1, so the bytes can be
          // compared directly.
          EXPECT_EQ(ins.NoteMapper.Samples[size_t(k)], iti[65 + 2 * size_t(k)]) << path << " key " << k;
        }
      ++instruments;
    }
  }
  // Many files and instruments are skipped above; without this the test would pass even if none
  // had been loaded.
  EXPECT_GT(instruments, 20);
}

}  // namespace

}  // namespace engineInstrumentITITestUnit
