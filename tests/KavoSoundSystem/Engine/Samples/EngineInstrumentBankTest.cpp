// Sound banks: DLS and SoundFont files generated here with known regions, loops and envelopes,
// their extraction into song instruments, the envelope synthesis, and crafted files that must be
// refused without large allocations or endless walks.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Engine/Samples/EngineEnvelope.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineInstrumentBank.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "FileBytes.h"
#include "KavoUtils/KavoStream.h"
#include "SoundBankBytes.h"

// Own scope: the test executables compile their files in batches.
namespace engineInstrumentBankTestUnit {

namespace {

using namespace soundbankbytes;

// The stream a reader gets: the file's bytes, not growing by seeks.
using kavotest::Fill;

TEST(EngineInstrumentBank, OpensAGeneratedDLSWithRegionsLoopsAndEnvelopes) {
  // Both rounds share the same expectations, so a pool table built from the wave list has to match
  // the one stored in the file.
  for (bool withPoolTable : {true, false}) {
    SCOPED_TRACE(withPoolTable ? "with ptbl" : "pool table from the wave list");
    TEngineInstrumentBank bank;
    TKavoStream in;
    Fill(in, DLSBank(withPoolTable));
    // IsBank reads from the same stream first, so Open must succeed wherever that left the
    // position.
    EXPECT_TRUE(TEngineInstrumentBank::IsBank(in));
    ASSERT_TRUE(bank.Open(in));
    EXPECT_EQ(bank.BankKind, uint32_t(ebkDLS));
    EXPECT_EQ(bank.Name, "Test bank");
    EXPECT_EQ(bank.Copyright, "none");
    ASSERT_EQ(bank.InstrumentCount, 2u);
    EXPECT_EQ(bank.WaveCount, 2u);
    ASSERT_EQ(bank.PoolEntryCount, 2u);
    EXPECT_EQ(bank.WavePoolTable[0], 0u);
    EXPECT_GT(bank.WavePoolTable[1], 0u);

    const TDLSInstrument& piano = bank.Instruments[0];
    EXPECT_EQ(piano.Name, "Piano");
    // The bank code keeps the high bank number in the second byte, while FindInstrument below and
    // the extracted MIDIBank use high x 128 + low, so 0x0100 here is 128 there.
    EXPECT_EQ(piano.BankCode, 0x0100u);
    EXPECT_EQ(piano.Program, 5u);
    ASSERT_EQ(piano.RegionCount, 2u);
    EXPECT_EQ(piano.Regions[0].KeyHigh, 59);
    // Wave links count from 1, so link 1 is the first wave of the pool.
    EXPECT_EQ(piano.Regions[0].WaveLink, 1);
    // Without its own sample info this region takes loop and volume from the wave, which the
    // extraction test checks on the first sample.
    EXPECT_EQ(piano.Regions[0].Options & DLSRegionOwnSampleInfo, 0);
    EXPECT_EQ(piano.Regions[1].KeyLow, 60);
    EXPECT_EQ(piano.Regions[1].WaveLink, 2);
    EXPECT_EQ(piano.Regions[1].Options, DLSRegionOwnSampleInfo | DLSRegionLoop);
    EXPECT_EQ(piano.Regions[1].LoopStart, 4u);
    EXPECT_EQ(piano.Regions[1].LoopEnd, 64u);
    EXPECT_EQ(piano.Regions[1].UnityNote, 64);
    EXPECT_EQ(piano.Regions[1].Volume, 256);
    // Envelope numbers count from 1 as well, and 0 means none: number 1 is Envelopes[0], and the
    // drum region's 2 is Envelopes[1].
    ASSERT_EQ(piano.MelodicEnvelope, 1u);
    EXPECT_EQ(bank.Envelopes[0].SustainLevel, 64);
    EXPECT_EQ(bank.Envelopes[0].DefaultPan, 64);

    const TDLSInstrument& kit = bank.Instruments[1];
    EXPECT_EQ(kit.Name, "Standard");
    ASSERT_EQ(kit.RegionCount, 1u);
    EXPECT_EQ(kit.Regions[0].Options, 3 | DLSRegionSelfNonExclusive);
    EXPECT_EQ(kit.Regions[0].DrumEnvelope, 2);
    EXPECT_EQ(bank.EnvelopeCount, 2u);

    // The index starts at 99, so the 0 below proves that FindInstrument wrote it.
    uint32_t index = 99;
    // Bank 0xFFFF and program 255 match anything, so the first melodic instrument is found
    // although it has bank code 0x0100 and program 5.
    EXPECT_EQ(bank.FindInstrument(false, 0xFFFF, 255, 0, &index), &bank.Instruments[0]);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(bank.FindInstrument(false, 128, 5, 0), &bank.Instruments[0]);  // bank MSB 1, LSB 0
    EXPECT_EQ(bank.FindInstrument(false, 0, 5, 0), nullptr);
    // For drums the key decides: the kit's region covers 36 but not 37.
    EXPECT_EQ(bank.FindInstrument(true, 0, 0, 36), &bank.Instruments[1]);
    EXPECT_EQ(bank.FindInstrument(true, 0, 0, 37), nullptr);
    EXPECT_EQ(bank.GetRegionFromKey(0, 70), 1u);

    uint32_t count = 0;
    uint64_t size = 0;
    bank.GetInstrumentSampleInfo(0, 32, count, size);
    EXPECT_EQ(count, 2u);
    // The two waves have 100 and 80 frames, which come to 360 bytes at two bytes a frame; the
    // reported size must be above that.
    EXPECT_GT(size, 360u);
  }
}

TEST(EngineInstrumentBank, ExtractsTheMelodicInstrumentAndASingleDrum) {
  TEngineInstrumentBank bank;
  TKavoStream in;
  Fill(in, DLSBank(true));
  ASSERT_TRUE(bank.Open(in));
  TEngineTrack song;
  // The song's kind has to be set before extracting, because it decides how a drum is tuned; the
  // XM song further down gets a different result from the same bank.
  song.TrackType = ettIT;
  ASSERT_TRUE(bank.ExtractInstrument(&song, 1, 0, 0, true));
  const TEngineInstrument& piano = *song.Instruments[1];
  EXPECT_EQ(piano.Name, "Piano");
  EXPECT_EQ(piano.MIDIProgram, 5);
  EXPECT_EQ(piano.MIDIBank, 0x80);
  EXPECT_EQ(piano.DuplicateCheckType, 1);
  // The split follows the regions: keys up to 59 play sample 1 and keys from 60 play sample 2.
  for (int key = 0; key < 120; ++key) EXPECT_EQ(piano.NoteMapper.Samples[size_t(key)], key < 60 ? 1 : 2) << key;
  const TEngineSample& low = *song.Samples[1];
  EXPECT_EQ(low.Length, 100u);
  EXPECT_TRUE(low.Loop);  // the wave's own loop
  EXPECT_EQ(low.LoopStart, 10u);
  EXPECT_EQ(low.LoopEnd, 40u);
  // A level of -20 dB is a factor of 0.1, and 64 x 0.1 = 6.4 is cut to 6.
  EXPECT_EQ(low.GlobalVolume, 6);  // the wave's −20 dB
  EXPECT_EQ(low.Name, "Piano");
  const TEngineSample& high = *song.Samples[2];
  EXPECT_EQ(high.Length, 80u);
  EXPECT_EQ(high.LoopStart, 4u);
  EXPECT_EQ(high.LoopEnd, 64u);
  EXPECT_EQ(high.GlobalVolume, 64);
  EXPECT_EQ(high.Panning, 64);  // the instrument envelope's pan
  // Unity note 64: C-5 plays four semitones below the recorded pitch.
  EXPECT_EQ(high.Transpose * 128 + high.FineTune, low.Transpose * 128 + low.FineTune - 4 * 128);
  EXPECT_TRUE(piano.VolumeEnvelope.Active);
  EXPECT_TRUE(piano.VolumeEnvelope.SustainLoop);

  // The two samples of the piano are already in the song, so the drum's sample lands in slot 3.
  // The kit itself is called "Standard", but a single drum is named after its key, which is Bass
  // Drum 1 for key 36 in General MIDI.
  ASSERT_TRUE(bank.ExtractInstrument(&song, 3, 1, 0, false));
  const TEngineInstrument& drum = *song.Instruments[3];
  EXPECT_EQ(drum.Name, "Bass Drum 1");
  EXPECT_EQ(drum.MIDIChannel, 10);
  EXPECT_EQ(drum.DuplicateCheckType, 2);
  // Mapper notes count from 1, so the drum's key 36 is note 37. The keys checked here all map to
  // it, which gives the drum one pitch wherever it is played.
  EXPECT_EQ(drum.NoteMapper.Notes[0], 37);
  EXPECT_EQ(drum.NoteMapper.Notes[35], 37);
  EXPECT_EQ(drum.NoteMapper.Notes[36], 37);
  EXPECT_EQ(drum.NoteMapper.Notes[100], 37);
  EXPECT_FALSE(drum.VolumeEnvelope.SustainLoop);
  EXPECT_EQ(drum.NoteMapper.Samples[50], 3);
  EXPECT_EQ(song.Samples[3]->Length, 80u);

  // In an XM song the drum keeps the identity notes and is transposed instead.
  TEngineTrack xm;
  xm.TrackType = ettXM;
  ASSERT_TRUE(bank.ExtractInstrument(&xm, 1, 1, 0, false));
  EXPECT_EQ(xm.Instruments[1]->NoteMapper.Notes[0], 1);
  const TEngineSample& transposed = *xm.Samples[1];
  const TEngineSample& plain = *song.Samples[3];
  // Transpose x 128 + FineTune is the tuning in 128ths of a semitone. With identity notes, key 60
  // has to sound like key 36 does in the IT song, so the XM sample sits 60 - 36 = 24 semitones
  // lower.
  EXPECT_EQ(transposed.Transpose * 128 + transposed.FineTune, plain.Transpose * 128 + plain.FineTune - 24 * 128);
}

TEST(EngineInstrumentBank, OpensTheDLSOfAnRMIDFile) {
  // The bank is nested in the outer RIFF behind a data chunk, so the reader has to step over that
  // chunk to find it. The MIDI data is a bare header start, which does not stop the bank from
  // opening.
  const Bytes rmid = List("RIFF", "RMID", {Chunk("data", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6}), DLSBank(true)});
  TKavoStream in;
  Fill(in, rmid);
  EXPECT_TRUE(TEngineInstrumentBank::IsBank(in));
  TEngineInstrumentBank bank;
  ASSERT_TRUE(bank.Open(in));
  EXPECT_EQ(bank.InstrumentCount, 2u);
  EXPECT_EQ(bank.Instruments[0].Name, "Piano");
}

TEST(EngineInstrumentBank, ReadsOnlyAsManyInstrumentsAsTheCollectionCounts) {
  TKavoStream in;
  // The file still holds the piano and the drum kit, but its collection header declares one
  // instrument, so the kit is left out.
  Fill(in, DLSBank(true, DWords({1})));
  TEngineInstrumentBank bank;
  ASSERT_TRUE(bank.Open(in));
  ASSERT_EQ(bank.Instruments.size(), 1u);
  EXPECT_EQ(bank.Instruments[0].Name, "Piano");
}

TEST(EngineInstrumentBank, IsBankWantsTheSizeOfARealBankButOpenReadsASmallOne) {
  // The whole file is 24 bytes: 12 for the RIFF header and 12 for the one chunk.
  const Bytes tiny = List("RIFF", "DLS ", {Chunk("colh", DWords({0}))});
  TKavoStream in;
  Fill(in, tiny);
  EXPECT_FALSE(TEngineInstrumentBank::IsBank(in));
  TEngineInstrumentBank bank;
  EXPECT_TRUE(bank.Open(in));
  EXPECT_EQ(bank.InstrumentCount, 0u);
}

// --- SoundFont ---------------------------------------------------------------------------------

Bytes PresetHeader(const char* name, uint16_t program, uint16_t bank, uint16_t bag) {
  // The name field is a fixed 20 bytes padded with zeros, and a longer name would be copied past
  // its end. The full record has 20 + 6 + 12 = 38 bytes. The bag is the index of the preset's
  // first zone.
  Bytes b(20, 0);
  std::memcpy(b.data(), name, std::strlen(name));
  return Cat({b, Words({program, bank, bag}), DWords({0, 0, 0})});
}
// An instrument record has 22 bytes and stores just its first zone; the zones end where the next
// record's begin, so the table needs a closing record.
Bytes InstHeader(const char* name, uint16_t bag) {
  Bytes b(20, 0);
  std::memcpy(b.data(), name, std::strlen(name));
  return Cat({b, Words({bag})});
}
// All four positions count frames from the start of the shared sample data, not from this sample's
// start. The 60 after the rate is the recorded key.
Bytes SampleHeader(const char* name, uint32_t start, uint32_t end, uint32_t loopStart, uint32_t loopEnd) {
  Bytes b(20, 0);
  std::memcpy(b.data(), name, std::strlen(name));
  return Cat({b, DWords({start, end, loopStart, loopEnd, 22050}), Bytes{60, 0}, Words({0, 1})});
}

// Preset "Stereo" (bank 0, program 1) plays instrument 0: two zones of one key range, the first
// panned right on sample "R" (looped), the second left on sample "L" (looped while the key is
// held). Preset "Kit" (bank 128) uses
// instrument 1: one zone without key range.
Bytes SF2Bank(const Bytes& phdr) {
  // One block rises from 1000 and the other falls from -1000, so a value tells both its sample and
  // its frame: -1099 can only be frame 99 of "L". Ten spare frames follow each sample's 100.
  Bytes smpl;
  for (int i = 0; i < 110; ++i) Add16(smpl, uint16_t(1000 + i));
  for (int i = 0; i < 110; ++i) Add16(smpl, uint16_t(-1000 - i));
  // Zone entries are pairs of a generator index and a modulator index. The closing entry, 2, ends
  // the second preset's zone.
  const Bytes pbag = Words({0, 0, 1, 0, 2, 0});
  // Generator 41 names the instrument a preset zone plays, here 0 and then 1.
  const Bytes pgen = Words({41, 0, 41, 1, 0, 0});
  const Bytes inst = Cat({InstHeader("Inst", 0), InstHeader("KitInst", 2), InstHeader("EOI", 3)});
  // The instrument zones begin at generators 0, 4 and 8, and 10 closes the last. "Inst" owns the
  // first two zones and "KitInst" the third.
  const Bytes ibag = Words({0, 0, 4, 0, 8, 0, 10, 0});
  // Pairs of generator and value: 43 is the key range with the low key in the low byte, so 0x7F00
  // is 0 to 127; 17 is the pan in tenths of a percent; 54 is the loop mode, 1 for a loop and 3 for
  // one while the key is held; 58 is the root key. The sample number, 53, comes last in its zone.
  const Bytes igen = Words({43, 0x7F00, 17, uint16_t(500), 54, 1, 53, 0,       //
                            43, 0x7F00, 17, uint16_t(-500), 54, 3, 53, 1,      //
                            58, 36, 53, 0,                                     //
                            0, 0});
  // The loop of "L" from 120 to 200 becomes 10 to 90 once its start at 110 is taken off, the same
  // as that of "R". The equal loops and lengths let the pair share one stereo sample.
  const Bytes shdr = Cat({SampleHeader("R", 0, 100, 10, 90), SampleHeader("L", 110, 210, 120, 200),
                          SampleHeader("EOS", 0, 0, 0, 0)});
  return List("RIFF", "sfbk",
              {List("LIST", "INFO", {Chunk("ifil", Words({2, 1})), Chunk("INAM", Text("Small font"))}),
               List("LIST", "sdta", {Chunk("smpl", smpl)}),
               List("LIST", "pdta",
                    {Chunk("phdr", phdr), Chunk("pbag", pbag), Chunk("pmod", Bytes(10, 0)), Chunk("pgen", pgen),
                     Chunk("inst", inst), Chunk("ibag", ibag), Chunk("imod", Bytes(10, 0)), Chunk("igen", igen),
                     Chunk("shdr", shdr)})});
}

Bytes Presets() {
  // The record "EOP" is no preset: its bag of 2 marks where the zones of "Kit" end, and it does
  // not show up in InstrumentCount.
  return Cat({PresetHeader("Stereo", 1, 0, 0), PresetHeader("Kit", 0, 128, 1), PresetHeader("EOP", 0, 0, 2)});
}

TEST(EngineInstrumentBank, SoundFontZonesBecomeRegionsAndPannedPairsOneStereoSample) {
  TKavoStream in;
  Fill(in, SF2Bank(Presets()));
  EXPECT_TRUE(TEngineInstrumentBank::IsBank(in));
  TEngineInstrumentBank bank;
  ASSERT_TRUE(bank.Open(in));
  EXPECT_EQ(bank.BankKind, uint32_t(ebkSF2));
  EXPECT_EQ(bank.Name, "Small font");
  ASSERT_EQ(bank.InstrumentCount, 2u);
  // The count includes the closing "EOS" record, unlike the instrument count.
  EXPECT_EQ(bank.SampleCount, 3u);
  const TDLSInstrument& stereo = bank.Instruments[0];
  EXPECT_EQ(stereo.Program, 1u);
  ASSERT_EQ(stereo.RegionCount, 2u);
  EXPECT_EQ(stereo.Regions[0].Pan, 500);
  EXPECT_EQ(stereo.Regions[0].WaveLink, 1);
  EXPECT_EQ(stereo.Regions[0].LoopStart, 10u);
  EXPECT_EQ(stereo.Regions[0].LoopEnd, 90u);
  EXPECT_EQ(stereo.Regions[0].Options, DLSRegionOwnSampleInfo | DLSRegionLoop);
  EXPECT_EQ(stereo.Regions[1].Pan, -500);
  EXPECT_EQ(stereo.Regions[1].Options, DLSRegionOwnSampleInfo | DLSRegionLoop | DLSRegionSustainLoop);
  const TDLSInstrument& kit = bank.Instruments[1];
  EXPECT_EQ(kit.BankCode, DLSDrumKit);
  ASSERT_EQ(kit.RegionCount, 1u);
  EXPECT_EQ(kit.Regions[0].KeyLow, 0);
  // A zone without a key range covers all keys, 0 to 127.
  EXPECT_EQ(kit.Regions[0].KeyHigh, 127);
  EXPECT_EQ(kit.Regions[0].UnityNote, 36);
  EXPECT_EQ(kit.Regions[0].DrumEnvelope, 2);

  TEngineTrack song;
  ASSERT_TRUE(bank.ExtractInstrument(&song, 1, 0, 0, true));
  EXPECT_EQ(song.Instruments[1]->NoteMapper.Samples[0], 1);
  EXPECT_EQ(song.Instruments[1]->NoteMapper.Samples[119], 1);
  // Both zones went into sample 1, so no second sample may have been created.
  EXPECT_EQ(song.Samples[2], nullptr);
  const TEngineSample& s = *song.Samples[1];
  ASSERT_EQ(s.Channels, 2);
  ASSERT_EQ(s.Length, 100u);
  // Reads one 16-bit value from interleaved frames of four bytes, low byte first. The cast
  // restores the sign: bytes 18 FC are 0xFC18, which becomes -1000.
  const auto value = [&](uint32_t frame, int channel) {
    const uint8_t* p = s.Data() + (size_t(frame) * 2 + size_t(channel)) * 2;
    return int(int16_t(p[0] | p[1] << 8));
  };
  EXPECT_EQ(value(0, 0), -1000);  // left: the zone panned left, sample "L"
  EXPECT_EQ(value(0, 1), 1000);
  EXPECT_EQ(value(99, 0), -1099);
  // The normal loop comes from the right zone and the sustain loop from the left one, so the
  // merged sample carries both.
  EXPECT_TRUE(s.Loop);
  EXPECT_EQ(s.LoopStart, 10u);
  EXPECT_EQ(s.LoopEnd, 90u);
  // The left zone's loop while the key is held runs forward, not ping-pong.
  EXPECT_TRUE(s.SustainLoop);
  EXPECT_FALSE(s.PingPongSustainLoop);
  EXPECT_EQ(s.SustainLoopStart, 10u);
  EXPECT_EQ(s.SustainLoopEnd, 90u);
  EXPECT_NEAR(s.BaseFrequency, 22050, 30);  // no root key given: the sample's pitch 60
}

// Every melodic preset takes an envelope; once the table's 2,048 are used up a preset has none,
// and the pan and release of its zones change no envelope.
TEST(EngineInstrumentBank, PresetsBeyondTheEnvelopeTableChangeNoEnvelope) {
  Bytes phdr;
  // The loop runs to 2,048 inclusive and so makes 2,049 presets, one more than the envelope table
  // holds. The modulo keeps program numbers within 0 to 127.
  for (int i = 0; i <= 2048; ++i) phdr = Cat({phdr, PresetHeader("Many", uint16_t(i % 128), 0, 0)});
  phdr = Cat({phdr, PresetHeader("EOP", 0, 0, 1)});
  TKavoStream in;
  Fill(in, SF2Bank(phdr));
  TEngineInstrumentBank bank;
  ASSERT_TRUE(bank.Open(in));
  ASSERT_EQ(bank.InstrumentCount, 2049u);
  EXPECT_EQ(bank.EnvelopeCount, 2048u);
  // Numbers count from 1, so preset 2047 holds the last envelope, and the next one gets 0 for
  // none.
  EXPECT_EQ(bank.Instruments[2047].MelodicEnvelope, 2048u);
  EXPECT_EQ(bank.Instruments[2048].MelodicEnvelope, 0u);
  EXPECT_EQ(bank.Envelopes[2047].DefaultPan, 0);  // the last zone of the instrument pans left
  EXPECT_EQ(bank.Instruments[2048].RegionCount, 2u);
  TEngineTrack song;
  ASSERT_TRUE(bank.ExtractInstrument(&song, 1, 2048, 0, true));
  // The zones of this preset pan left too, but without an envelope the pan has nowhere to go and
  // the sample stays at 128. Preset 2047 has an envelope and gives 0 below.
  EXPECT_EQ(song.Samples[1]->Panning, 128);
  ASSERT_TRUE(bank.ExtractInstrument(&song, 2, 2047, 0, true));
  EXPECT_EQ(song.Samples[2]->Panning, 0);
}

TEST(EngineInstrumentBank, EnvelopeFromBankEnvelope) {
  struct TRow {
    const char* What;
    TDLSEnvelope Bank;
    std::vector<std::pair<int, int>> Points;
    int Sustain;
  };
  // In the decay row a sustain level of 64 out of 128 halves the peak of 64 to 32, which is
  // reached at position 11. That is point 3, the one held while the key is down, and the points
  // after it are the release. With a release of 0 the level drops to 0 one position after the held
  // point, as in the attack row.
  const TRow rows[] = {
      {"nothing but full sustain", {0, 0, 0, 128, 128}, {{0, 64}, {1, 64}, {2, 0}}, 1},
      {"attack 10", {10, 0, 0, 128, 128}, {{0, 17}, {10, 64}, {11, 0}}, 1},
      {"decay to half, release",
       {0, 160, 50, 64, 128},
       {{0, 64}, {1, 64}, {5, 48}, {11, 32}, {15, 13}, {18, 7}, {20, 4}, {23, 2}, {58, 0}},
       3},
      {"sustain level 0", {0, 0, 0, 0, 128}, {{0, 64}, {1, 64}, {1, 64}, {2, 0}}, 2},
  };
  for (const TRow& r : rows) {
    TEngineEnvelope e(eetVol);
    BuildBankVolumeEnvelope(e, r.Bank);
    // The counts must agree before the loop, which indexes both lists by the expected length.
    ASSERT_EQ(e.PointCount, r.Points.size()) << r.What;
    for (size_t i = 0; i < r.Points.size(); ++i) {
      EXPECT_EQ(e.Positions[i], r.Points[i].first) << r.What << " point " << i;
      EXPECT_EQ(e.Values[i], r.Points[i].second) << r.What << " point " << i;
    }
    EXPECT_TRUE(e.SustainLoop) << r.What;
    EXPECT_EQ(e.SustainStart, r.Sustain) << r.What;
  }
}

// Counts and sizes that the file cannot hold are refused at once.
TEST(EngineInstrumentBank, CraftedCountsAndSizesAreRefused) {
  // Adding the 8 header bytes to 0xFFFFFFF8 gives 0 in 32 bits, so a walk with wrapping offsets
  // would stay on this chunk forever. With 0xFFFFFFFC the sum is 4, which leads back into the
  // chunk instead of on to the intact bank behind it. FORM sizes are stored high byte first.
  const Bytes rmidEndless = List("RIFF", "RMID", {Chunk("data", Bytes(4, 0), 0xFFFFFFF8), Bytes(300, 0)});
  const Bytes rmidWrapped = List("RIFF", "RMID", {Chunk("data", Bytes(4, 0), 0xFFFFFFFC), DLSBank(true)});
  const Bytes formEndless = Cat({Bytes{'F', 'O', 'R', 'M', 0xFF, 0xFF, 0xFF, 0xF8, 'A', 'B', 'C', 'D'}, Bytes(300, 0)});
  struct TRow {
    const char* What;
    Bytes File;
    bool HeadersLookRight;  // what IsBank, which reads only the first headers, answers
  };
  // The count 0x40000000 times four bytes an entry is exactly 2^32, which is 0 in 32 bits and
  // would slip through a wrapped size check. The 20-byte phdr is shorter than one 38-byte record.
  // The 256 zero bytes make the small files large enough for IsBank.
  const TRow rows[] = {
      {"colh of 0xFFFFFFFF", DLSBank(true, DWords({0xFFFFFFFF})), true},
      {"ptbl counting more than it holds",
       List("RIFF", "DLS ", {Chunk("colh", DWords({0})), Chunk("ptbl", DWords({8, 0x40000000, 0})), Bytes(256, 0)}), true},
      {"ptbl with a structure size past its end",
       List("RIFF", "DLS ", {Chunk("colh", DWords({0})), Chunk("ptbl", DWords({0xFFFFFFF0, 1, 0})), Bytes(256, 0)}), true},
      {"phdr of 20 bytes", SF2Bank(Bytes(20, 'x')), true},
      {"RMID chunk of 0xFFFFFFF8 bytes", rmidEndless, false},
      {"RMID chunk of 0xFFFFFFFC bytes before the bank", rmidWrapped, false},
      {"FORM of 0xFFFFFFF8 bytes", formEndless, false},
  };
  for (const TRow& r : rows) {
    TKavoStream in;
    Fill(in, r.File);
    EXPECT_EQ(TEngineInstrumentBank::IsBank(in), r.HeadersLookRight) << r.What;
    TEngineInstrumentBank bank;
    EXPECT_FALSE(bank.Open(in)) << r.What;
    // A refused file must leave the bank empty and without a kind, not half filled.
    EXPECT_TRUE(bank.Instruments.empty()) << r.What;
    EXPECT_EQ(bank.BankKind, uint32_t(ebkNone)) << r.What;
  }
}

// A bank cut anywhere is shorter than its RIFF chunk says: Open refuses it (and reads nothing
// outside the bytes there are while finding that out); the whole file opens and gives every
// instrument.
TEST(EngineInstrumentBank, TruncatedBanksNeverReadOutside) {
  const Bytes files[] = {DLSBank(true), SF2Bank(Presets())};
  for (const Bytes& full : files) {
    ASSERT_GE(full.size(), 8u);
    // The cuts below rely on this: the size field, low byte first, plus the 8 header bytes must
    // equal the whole file, or a cut could still hold all that the header declares.
    ASSERT_EQ(uint64_t(full[4] | full[5] << 8 | full[6] << 16 | uint32_t(full[7]) << 24) + 8, full.size());
    // The cuts start with an empty file and stop short of the full size. The odd step of 7 lands
    // on odd and even offsets alike.
    for (size_t cut = 0; cut < full.size(); cut += 7) {
      Bytes part(full.begin(), full.begin() + long(cut));
      TKavoStream in;
      Fill(in, part);
      // The answer is ignored, because a cut file can still have the right first headers; the call
      // is made for its reads on short data.
      TEngineInstrumentBank::IsBank(in);
      TEngineInstrumentBank bank;
      EXPECT_FALSE(bank.Open(in)) << "cut at " << cut << " of " << full.size();
    }
    TKavoStream in;
    Fill(in, full);
    TEngineInstrumentBank bank;
    ASSERT_TRUE(bank.Open(in));
    ASSERT_GT(bank.InstrumentCount, 0u);
    TEngineTrack song;
    // Bank instruments count from 0 but song slots from 1, hence the 1 + i. All of them go into
    // one song, so the samples pile up behind each other.
    for (uint32_t i = 0; i < bank.InstrumentCount; ++i)
      EXPECT_TRUE(bank.ExtractInstrument(&song, 1 + i, i, 0, true)) << "instrument " << i;
  }
}

}  // namespace

}  // namespace engineInstrumentBankTestUnit
