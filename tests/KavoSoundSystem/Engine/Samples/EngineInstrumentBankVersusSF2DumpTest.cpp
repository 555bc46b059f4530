// The General MIDI SoundFont of Debian's timgm6mb-soundfont package, opened by the bank reader,
// against a listing made by a small independent RIFF walker in Python: the same presets with
// their banks, programs and names, the same instrument zones (key ranges, samples), the same
// sample headers; and extracting a melodic preset and a drum gives the listed samples.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineInstrumentBank.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineInstrumentBankVersusSF2DumpTestUnit {

namespace {

const char* const BankFile = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Prints "P index bank program hexname instrument", "Z preset zone keylow keyhigh sample" for
// the zones of the instrument each preset plays (its last instrument generator), and
// "S index start end rate pitch type w0 w1 w2 w3" with the first four sample words.
const char* const Walker = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
def chunks(start, end):
    while start + 8 <= end:
        cid, size = data[start:start+4], struct.unpack('<I', data[start+4:start+8])[0]
        yield cid, start + 8, size
        start += 8 + size + (size & 1)
assert data[0:4] == b'RIFF' and data[8:12] == b'sfbk'
pdta, smpl = {}, None
for cid, at, size in chunks(12, 8 + struct.unpack('<I', data[4:8])[0]):
    if cid != b'LIST':
        continue
    kind = data[at:at+4]
    for sub, sat, ssize in chunks(at + 4, at + size):
        if kind == b'pdta':
            pdta[sub] = data[sat:sat+ssize]
        elif kind == b'sdta' and sub == b'smpl':
            smpl = sat
def records(name, size, fmt):
    raw = pdta[name]
    return [struct.unpack(fmt, raw[i*size:(i+1)*size]) for i in range(len(raw) // size)]
phdr = records(b'phdr', 38, '<20sHHHIII')
pbag = records(b'pbag', 4, '<HH')
pgen = records(b'pgen', 4, '<Hh')
inst = records(b'inst', 22, '<20sH')
ibag = records(b'ibag', 4, '<HH')
igen = records(b'igen', 4, '<HH')
shdr = records(b'shdr', 46, '<20sIIIIIBbHH')
def text(raw):
    return raw.split(b'\0')[0].rstrip(bytes(range(33))).hex() or '-'
for p in range(len(phdr) - 1):
    name, program, bank, bag = phdr[p][0:4]
    used = -1
    for z in range(bag, phdr[p + 1][3]):
        for g in range(pbag[z][0], pbag[z + 1][0]):
            if pgen[g][0] == 41:
                used = pgen[g][1]
    print('P', p, bank, program, text(name), used)
    if used < 0 or used + 1 >= len(inst):
        continue
    for r, z in enumerate(range(inst[used][1], inst[used + 1][1])):
        if r >= 128:
            break
        low, high, sample = 0, 127, -1
        for g in range(ibag[z][0], ibag[z + 1][0]):
            op, amount = igen[g]
            if op == 43:
                low, high = amount & 255, amount >> 8
            elif op == 53:
                sample = amount
        print('Z', p, r, min(low, high), max(low, high), sample)
for i, s in enumerate(shdr):
    start = s[1]
    words = struct.unpack('<4h', data[smpl + 2*start : smpl + 2*start + 8])
    print('S', i, start, s[2], s[5], s[6], s[9], *words)
)PY";

struct TPreset {
  uint32_t Bank = 0, Program = 0;
  std::string HexName;
  int Instrument = -1;
};
struct TZone {
  int KeyLow = 0, KeyHigh = 0, Sample = -1;
};
struct TSampleLine {
  uint32_t Start = 0, End = 0, Rate = 0, Pitch = 0, Type = 0;
  std::vector<int> Words;
};

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += std::string{digits[c >> 4], digits[c & 15]};
  return out.empty() ? "-" : out;
}

class SF2Listing : public ::testing::Test {
protected:
  void SetUp() override {
    KAVO_REQUIRE_FILE(BankFile);
    KAVO_REQUIRE_PROGRAM("python3");
    const auto script = dir.Path() / "sf2walk.py";
    std::ofstream(script) << Walker;
    std::string listing;
    ASSERT_EQ(kavotest::RunCommand("python3 " + script.string() + " " + BankFile, &listing), 0);
    std::istringstream lines(listing);
    std::string kind;
    while (lines >> kind) {
      if (kind == "P") {
        size_t index;
        TPreset p;
        lines >> index >> p.Bank >> p.Program >> p.HexName >> p.Instrument;
        presets.push_back(p);
      } else if (kind == "Z") {
        size_t preset, zone;
        TZone z;
        lines >> preset >> zone >> z.KeyLow >> z.KeyHigh >> z.Sample;
        zones[preset].push_back(z);
      } else if (kind == "S") {
        size_t index;
        TSampleLine s;
        lines >> index >> s.Start >> s.End >> s.Rate >> s.Pitch >> s.Type;
        s.Words.resize(4);
        for (int& w : s.Words) lines >> w;
        samples.push_back(s);
      }
    }
    ASSERT_GT(presets.size(), 100u);
    TKavoFileStream file(BankFile);
    TKavoStream in;
    in.Assign(file);
    ASSERT_TRUE(TEngineInstrumentBank::IsBank(in));
    ASSERT_TRUE(bank.Open(in));
  }

  // The preset of the listing with this bank and program.
  size_t PresetIndex(uint32_t bankNumber, uint32_t program) const {
    for (size_t i = 0; i < presets.size(); ++i)
      if (presets[i].Bank == bankNumber && presets[i].Program == program) return i;
    return presets.size();
  }

  kavotest::TempDir dir;
  std::vector<TPreset> presets;
  std::map<size_t, std::vector<TZone>> zones;
  std::vector<TSampleLine> samples;
  TEngineInstrumentBank bank;
};

TEST_F(SF2Listing, SamePresetsZonesAndSamples) {
  EXPECT_EQ(bank.BankKind, uint32_t(ebkSF2));
  ASSERT_EQ(bank.InstrumentCount, presets.size());
  for (size_t i = 0; i < presets.size(); ++i) {
    const TDLSInstrument& ins = bank.Instruments[i];
    const TPreset& p = presets[i];
    EXPECT_EQ(Hex(ins.Name), p.HexName) << i;
    EXPECT_EQ(ins.Program, p.Program & 0x7F) << i;
    EXPECT_EQ(ins.BankCode, p.Bank >= 128 ? DLSDrumKit : p.Bank << 8) << i;
    const std::vector<TZone>& z = zones[i];
    ASSERT_EQ(ins.RegionCount, z.size()) << i;
    for (size_t r = 0; r < z.size(); ++r) {
      EXPECT_EQ(ins.Regions[r].KeyLow, z[r].KeyLow) << i << " zone " << r;
      EXPECT_EQ(ins.Regions[r].KeyHigh, z[r].KeyHigh) << i << " zone " << r;
      EXPECT_EQ(ins.Regions[r].WaveLink, z[r].Sample + 1) << i << " zone " << r;
    }
  }
  ASSERT_EQ(bank.SampleCount, samples.size());
  for (size_t s = 0; s + 1 < samples.size(); ++s) {
    EXPECT_EQ(bank.Samples[s].SampleRate, samples[s].Rate);
    EXPECT_EQ(bank.Samples[s].OriginalPitch, samples[s].Pitch);
    if (samples[s].Type < 5) {
      EXPECT_EQ(bank.Samples[s].Length, (samples[s].End - samples[s].Start) * 2) << s;
    }
  }
}

// The first four values of one channel of an extracted sample.
std::vector<int> FirstWords(const TEngineSample& s, int channel) {
  std::vector<int> w;
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t* p = s.Data() + (i * s.Channels + size_t(channel)) * 2;
    w.push_back(int16_t(p[0] | p[1] << 8));
  }
  return w;
}

// The zone's key maps to a sample that holds the zone's wave: as the sample itself, or as one
// channel of a stereo sample made with the zone's partner (the longer wave gives the length).
void ExpectZoneSample(const TEngineTrack& song, const TEngineInstrument& ins, const TZone& zone,
                      const TSampleLine& listed, int key) {
  const uint16_t slot = ins.NoteMapper.Samples[size_t(key)];
  ASSERT_GE(slot, 1) << "key " << key;
  const TEngineSample& s = *song.Samples[slot];
  const uint32_t frames = listed.End - listed.Start;
  if (s.Channels == 1) {
    EXPECT_EQ(s.Length, frames) << "key " << key;
    EXPECT_EQ(FirstWords(s, 0), listed.Words) << "key " << key;
  } else {
    EXPECT_GE(s.Length, frames) << "key " << key;
    EXPECT_TRUE(FirstWords(s, 0) == listed.Words || FirstWords(s, 1) == listed.Words) << "key " << key;
  }
}

TEST_F(SF2Listing, ExtractingAPianoAndADrumGivesTheListedSamples) {
  const size_t piano = PresetIndex(0, 0);
  ASSERT_LT(piano, presets.size());
  TEngineTrack song;
  song.TrackType = ettIT;
  ASSERT_TRUE(bank.ExtractInstrument(&song, 1, uint32_t(piano), 0, true));
  const TEngineInstrument& ins = *song.Instruments[1];
  EXPECT_EQ(ins.MIDIProgram, 0);
  EXPECT_EQ(ins.MIDIChannel, 0);
  EXPECT_EQ(ins.DuplicateCheckType, 1);
  ASSERT_FALSE(zones[piano].empty());
  for (const TZone& z : zones[piano])
    if (z.Sample >= 0 && z.KeyLow <= 119) ExpectZoneSample(song, ins, z, samples[size_t(z.Sample)], z.KeyLow);

  // A kit plays one instrument (its last instrument generator): take the first drum of it.
  const size_t kit = PresetIndex(128, 0);
  ASSERT_LT(kit, presets.size());
  ASSERT_FALSE(zones[kit].empty());
  const TZone& zone = zones[kit][0];
  ASSERT_GE(zone.Sample, 0);
  const uint32_t region = bank.GetRegionFromKey(uint32_t(kit), uint32_t(zone.KeyLow));
  EXPECT_EQ(region, 0u);
  ASSERT_TRUE(bank.ExtractInstrument(&song, 2, uint32_t(kit), region, false));
  const TEngineInstrument& drum = *song.Instruments[2];
  const bool named = zone.KeyLow >= DrumNameFirstKey && zone.KeyLow <= DrumNameLastKey;
  EXPECT_EQ(drum.Name, named ? DLSDrumNames[size_t(zone.KeyLow - DrumNameFirstKey)] : "");
  EXPECT_EQ(drum.MIDIChannel, 10);
  EXPECT_EQ(drum.DuplicateCheckType, 2);
  EXPECT_EQ(drum.NoteMapper.Notes[0], zone.KeyLow + 1);
  EXPECT_EQ(drum.NoteMapper.Notes[119], zone.KeyHigh + 1);
  EXPECT_FALSE(drum.VolumeEnvelope.SustainLoop);
  ExpectZoneSample(song, drum, zone, samples[size_t(zone.Sample)], zone.KeyLow);
  ExpectZoneSample(song, drum, zone, samples[size_t(zone.Sample)], 119);
}

}  // namespace

}  // namespace engineInstrumentBankVersusSF2DumpTestUnit
