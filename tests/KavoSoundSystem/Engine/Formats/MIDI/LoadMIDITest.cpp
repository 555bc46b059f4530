// MIDI file import: files written byte by byte in the test are read into rows, notes, note delays,
// tempo effects, volumes, slides and automations as the grid and channel rules give them; damaged
// and hostile headers are answered without a crash.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineInstrumentBank.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/EngineUtils.h"
#include "Engine/Samples/EngineGMBank.h"
#include "KavoUtils/KavoStream.h"
#include "MIDIFileBytes.h"
#include "SoundBankBytes.h"

// Own scope: the test executables compile their files in batches.
namespace loadMIDITestUnit {

namespace {

using kavotest::MIDIFileBytes;
using kavotest::TMIDIBytes;
using kavotest::TMIDITrackBytes;

struct TImport {
  bool Loaded = false;
  std::unique_ptr<TEngineTrack> Song = std::make_unique<TEngineTrack>();
  TEnginePatternNote Cell(int32_t row, int32_t channel, int32_t rowsPerPattern = 64) const {
    const auto& pattern = Song->Patterns[size_t(row / rowsPerPattern)];
    return pattern && pattern->Rows > 0 ? pattern->HoleNote(row % rowsPerPattern, channel) : EmptyPatternNote;
  }
};

TImport Import(const TMIDIBytes& bytes, int32_t rowsPerBeat = 0, bool fullConvert = false) {
  TImport result;
  result.Song->MIDIRowsPerBeat = rowsPerBeat;
  result.Song->MIDIFullModConvert = fullConvert;
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.SetGrowOnSeek(false);
  result.Loaded = result.Song->LadeMIDI(stream);
  return result;
}

// Four quarter notes at division 96: one row per beat wins the grid search (speed 24).
TEST(LadeMIDI, QuarterNotesOnRows) {
  TMIDITrackBytes t;
  for (uint8_t k = 0; k < 4; ++k) t.Event(k == 0 ? 0 : 48, {0x90, uint8_t(60 + k), 100}).Event(48, {0x80, uint8_t(60 + k), 0});
  const TImport in = Import(MIDIFileBytes(0, 96, {t.End()}));
  ASSERT_TRUE(in.Loaded);
  EXPECT_EQ(in.Song->TrackType, ettQXT);
  EXPECT_EQ(in.Song->InitialSpeed, 24);
  EXPECT_EQ(in.Song->TempoRowsPerBeat, 1);
  EXPECT_EQ(in.Song->InitialBPM, 120);
  for (int32_t row = 0; row < 4; ++row) {
    const TEnginePatternNote cell = in.Cell(row, 0);
    EXPECT_EQ(int(cell.Note), 61 + row) << row;  // key + 1
    EXPECT_EQ(int(cell.VolumeCommand), evcVolume);
    EXPECT_EQ(int(cell.Volume), 50);  // (100 + 1) div 2
    EXPECT_EQ(int(cell.Effect), 0);
    EXPECT_NE(cell.Instrument, 0);
  }
  const TEngineInstrument& instrument = *in.Song->Instruments[in.Cell(0, 0).Instrument];
  EXPECT_EQ(instrument.Name, "(00) Acoustic Grand Piano");
  EXPECT_EQ(instrument.MIDIChannel, 1);
  EXPECT_EQ(instrument.MIDIProgram, 0);
}

// Eighth-note triplets: one and two rows per beat miss, three rows per beat (speed 8) wins.
TEST(LadeMIDI, TripletsChooseThreeRowsPerBeat) {
  TMIDITrackBytes t;
  for (int i = 0; i < 6; ++i) t.Event(i == 0 ? 0 : 32, {0x90, 60, 90});
  const TImport in = Import(MIDIFileBytes(0, 96, {t.End()}));
  ASSERT_TRUE(in.Loaded);
  EXPECT_EQ(in.Song->TempoRowsPerBeat, 3);
  EXPECT_EQ(in.Song->InitialSpeed, 8);
  EXPECT_EQ(in.Song->HighlightBeat, 3);
}

TEST(LadeMIDI, InitialTempo) {
  struct TCase {
    uint32_t Microseconds;
    int32_t BPM, Fraction;
  } cases[] = {{500000, 120, 0}, {600000, 100, 0}, {400000, 150, 0}, {0, 120, 0}, {1000000, 60, 0}};
  for (const auto& c : cases) {
    TMIDITrackBytes t;
    t.Tempo(0, c.Microseconds).Event(0, {0x90, 60, 100});
    const TImport in = Import(MIDIFileBytes(0, 96, {t.End()}));
    ASSERT_TRUE(in.Loaded);
    EXPECT_EQ(in.Song->InitialBPM, c.BPM) << c.Microseconds;
    EXPECT_EQ(in.Song->InitialBPMFraction, c.Fraction) << c.Microseconds;
  }
}

// Later tempo events become effects on their row: 20 for 33..255 BPM, else 60; the fraction goes
// to the first other free channel as effect 61.
TEST(LadeMIDI, TempoEffects) {
  struct TCase {
    uint32_t Microseconds;
    uint16_t Effect, Parameter;
  } cases[] = {{2000000, eeBPM, 30}, {428571, eeTempo, 140}, {200000, eeBPM, 300}};
  for (const auto& c : cases) {
    TMIDITrackBytes t;
    t.Event(0, {0x90, 60, 100}).Event(0, {0x90, 64, 100}).Tempo(96, c.Microseconds).End();
    const TImport in = Import(MIDIFileBytes(0, 96, {t}), 1);
    ASSERT_TRUE(in.Loaded);
    // Row 1 holds the two note-offs of the final all-sounds-off on channels 0 and 1... the tempo
    // goes to the first channel of row 1 whose effect is free.
    const TEnginePatternNote first = in.Cell(1, 0);
    EXPECT_EQ(int(first.Effect), c.Effect) << c.Microseconds;
    EXPECT_EQ(int(first.EffectParameter), c.Parameter) << c.Microseconds;
    const TEnginePatternNote second = in.Cell(1, 1);
    EXPECT_EQ(int(second.Effect), eeFractionalBPM) << c.Microseconds;
    EXPECT_EQ(int(second.EffectParameter), uint16_t((3932160000000LL / c.Microseconds) & 0xFFFF)) << c.Microseconds;
  }
}

// Four rows per beat (speed 6) at division 96: a file tick is a quarter of a row tick.
TEST(LadeMIDI, NoteDelayAndNoteOffRows) {
  TMIDITrackBytes t;
  t.Event(0, {0x90, 50, 100}).Event(8, {0x90, 60, 100}).Event(4, {0x80, 60, 0}).End();
  const TImport in = Import(MIDIFileBytes(0, 96, {t}), 4);
  ASSERT_TRUE(in.Loaded);
  EXPECT_EQ(in.Song->InitialSpeed, 6);
  const TEnginePatternNote delayed = in.Cell(0, 1);
  EXPECT_EQ(int(delayed.Note), 61);
  EXPECT_EQ(int(delayed.Effect), eeExtendedS3M);
  EXPECT_EQ(int(delayed.EffectParameter), 0xD2);
  // Its note-off (tick 3 of the same row) lands on the next row, without a volume.
  EXPECT_EQ(int(in.Cell(1, 1).Note), 255);
  EXPECT_EQ(int(in.Cell(1, 1).VolumeCommand), 0);
}

TEST(LadeMIDI, ChordTakesOneChannelPerNote) {
  TMIDITrackBytes t;
  t.Event(0, {0x90, 60, 100}).Event(0, {0x90, 64, 100}).Event(0, {0x90, 67, 100}).End(96);
  const TImport in = Import(MIDIFileBytes(0, 96, {t}), 1);
  ASSERT_TRUE(in.Loaded);
  EXPECT_EQ(int(in.Cell(0, 0).Note), 61);
  EXPECT_EQ(int(in.Cell(0, 1).Note), 65);
  EXPECT_EQ(int(in.Cell(0, 2).Note), 68);
  EXPECT_EQ(in.Song->TrackChannelsCount, 3);
}

// Voices that come one by one, each held, over patterns of 256 rows: every voice has its channel,
// and every pattern ends as wide as the song, however the import widened it on the way.
TEST(LadeMIDI, VoicesAddedOneByOneEachTakeAChannel) {
  TMIDITrackBytes t;
  constexpr int32_t Voices = 200;
  for (int32_t i = 0; i < Voices; ++i) t.Event(i == 0 ? 0 : 6, {uint8_t(0x90 | (i % 16)), uint8_t(40 + i / 16), 100});
  const TImport in = Import(MIDIFileBytes(0, 96, {t.End(96)}), 16);
  ASSERT_TRUE(in.Loaded);
  EXPECT_EQ(in.Song->TrackChannelsCount, Voices);
  for (int32_t i = 0; i < Voices; ++i) EXPECT_EQ(int(in.Cell(i, i, 256).Note), 41 + i / 16) << i;
  int32_t patterns = 0;
  for (const auto& pattern : in.Song->Patterns)
    if (pattern && pattern->Rows > 0) {
      ++patterns;
      EXPECT_EQ(pattern->Rows, 256);
      EXPECT_EQ(pattern->Channels, Voices);
    }
  EXPECT_GE(patterns, 1);
}

// Full convert takes a program's instrument from the first bank that has it: the bank handed to
// the import, then the song's own bank, then the General MIDI bank found at start-up.
TEST(LadeMIDI, FullConvertTakesTheFirstBankThatHasTheProgram) {
  enum TBank { None, Piano, Keys, Organ };  // Piano and Keys hold program 5, Organ only program 7
  auto open = [](TBank kind) -> std::unique_ptr<TEngineInstrumentBank> {
    if (kind == None) return nullptr;
    const char* name = kind == Piano ? "Piano" : kind == Keys ? "Keys" : "Organ";
    TKavoStream in;
    kavotest::Fill(in, soundbankbytes::DLSBank(true, soundbankbytes::DWords({2}), name, kind == Organ ? 7 : 5));
    auto bank = std::make_unique<TEngineInstrumentBank>();
    EXPECT_TRUE(bank->Open(in));
    return bank;
  };
  struct Case {
    TBank Passed, Own, Global;
    const char* Name;  // the instrument the note plays
  };
  const Case cases[] = {
      {None, Piano, None, "Piano"},  {Keys, Piano, None, "Keys"},     {None, Piano, Keys, "Piano"},
      {None, Organ, Keys, "Keys"},   {None, None, Keys, "Keys"},      {None, None, None, "Electric Piano 2"},
      {Organ, Organ, None, "Electric Piano 2"},
  };
  TMIDITrackBytes t;
  t.Event(0, {0xC0, 5}).Event(0, {0x90, 50, 100}).Event(96, {0x80, 50, 0}).End();
  const TMIDIBytes file = MIDIFileBytes(0, 96, {t});
  std::unique_ptr<TEngineInstrumentBank> startUpBank = std::move(EngineUtils::GlobalInstrumentBank);
  for (const Case& c : cases) {
    std::unique_ptr<TEngineInstrumentBank> passed = open(c.Passed);
    EngineUtils::GlobalInstrumentBank = open(c.Global);
    TEngineTrack song;
    song.MIDIFullModConvert = true;
    song.InstrumentBank = open(c.Own);
    TKavoStream stream;
    kavotest::Fill(stream, file);
    ASSERT_TRUE(song.LadeMIDI(stream, passed.get()));
    EXPECT_EQ(song.InstrumentBank != nullptr, c.Own != None) << "the import keeps the song's own bank";
    EXPECT_EQ(int(song.Patterns[0]->HoleNote(0, 0).Instrument), 1);
    ASSERT_TRUE(song.Instruments[1]);
    const TEngineInstrument& instrument = *song.Instruments[1];
    EXPECT_EQ(instrument.Name, c.Name);
    EXPECT_EQ(int(instrument.MIDIProgram), 5);
    // Key 50 lies in the bank instrument's first region, whose wave has 100 frames.
    const bool extracted = std::string(c.Name) != "Electric Piano 2";
    const int32_t sample = instrument.NoteMapper.Samples[50];
    EXPECT_EQ(sample != 0, extracted) << c.Name;
    if (extracted && sample != 0) {
      ASSERT_TRUE(song.Samples[size_t(sample)]);
      EXPECT_EQ(song.Samples[size_t(sample)]->Length, 100u) << c.Name;
    }
  }
  EngineUtils::GlobalInstrumentBank = std::move(startUpBank);
}

// Full convert without any bank to take instruments from says so in the song's load notice, and
// normal mode says that the instruments play through plug-in 0; with a bank, or after the next
// load, the notice is empty.
TEST(LadeMIDI, FullConvertWithoutABankLeavesANotice) {
  using namespace soundbankbytes;
  TMIDITrackBytes t;
  t.Event(0, {0xC0, 5}).Event(0, {0x90, 50, 100}).Event(96, {0x80, 50, 0}).End();
  const TMIDIBytes file = MIDIFileBytes(0, 96, {t});
  std::unique_ptr<TEngineInstrumentBank> startUpBank = std::move(EngineUtils::GlobalInstrumentBank);
  const struct {
    bool FullConvert, GlobalBank;
    const char* Notice;
  } cases[] = {{true, false, TEngineTrack::NoBankNotice},
               {true, true, ""},
               {false, false, TEngineTrack::PluginZeroNotice},
               {false, true, TEngineTrack::PluginZeroNotice},
               {true, true, ""}};
  TEngineTrack song;
  for (const auto& c : cases) {
    EngineUtils::GlobalInstrumentBank.reset();
    if (c.GlobalBank) {
      TKavoStream bankStream;
      kavotest::Fill(bankStream, DLSBank(true));
      EngineUtils::GlobalInstrumentBank = std::make_unique<TEngineInstrumentBank>();
      ASSERT_TRUE(EngineUtils::GlobalInstrumentBank->Open(bankStream));
    }
    song.MIDIFullModConvert = c.FullConvert;
    TKavoStream stream;
    kavotest::Fill(stream, file);
    ASSERT_TRUE(song.Load(stream));
    EXPECT_EQ(song.LoadNotice, c.Notice) << c.FullConvert << c.GlobalBank;
  }
  EngineUtils::GlobalInstrumentBank = std::move(startUpBank);
}

// A DLS bank inside the RMID file is the bank handed to the import: it comes before the song's own.
TEST(LadeRIFFMIDI, FullConvertTakesTheInstrumentFromTheFilesOwnBank) {
  using namespace soundbankbytes;
  TMIDITrackBytes t;
  // A 2-byte delta makes the data chunk even: the walks step over chunks without a pad byte.
  t.Event(0, {0xC0, 5}).Event(0, {0x90, 50, 100}).Event(200, {0x80, 50, 0}).End();
  const TMIDIBytes midi = MIDIFileBytes(0, 96, {t});
  ASSERT_EQ(midi.size() % 2, 0u);
  const TMIDIBytes rmid = List("RIFF", "RMID", {Chunk("data", midi), DLSBank(true)});
  TKavoStream bankStream;
  kavotest::Fill(bankStream, DLSBank(true, DWords({2}), "Keys", 5));
  TEngineTrack song;
  song.MIDIFullModConvert = true;
  song.InstrumentBank = std::make_unique<TEngineInstrumentBank>();
  ASSERT_TRUE(song.InstrumentBank->Open(bankStream));
  TKavoStream stream;
  kavotest::Fill(stream, rmid);
  ASSERT_TRUE(song.LadeRIFFMIDI(stream));
  ASSERT_TRUE(song.Instruments[1]);
  EXPECT_EQ(song.Instruments[1]->Name, "Piano");
}

// Events at one time come in track order, and within a track in reading order, however the
// tracks are interleaved in time: the texts join in that order and the chord's notes take the
// channels in that order.
TEST(LadeMIDI, SimultaneousEventsKeepTrackThenReadingOrder) {
  TMIDITrackBytes first, second, third;
  first.Meta(5, 1, "A").Event(0, {0x90, 60, 100}).Meta(0, 1, "D").Event(0, {0x90, 67, 100}).End(96);
  second.Meta(5, 1, "B").Event(0, {0x91, 64, 100}).End(96);
  third.Meta(0, 1, "C").Meta(5, 1, "E").Event(0, {0x92, 70, 100}).End(96);
  const TImport in = Import(MIDIFileBytes(1, 96, {first, second, third}), 1);
  ASSERT_TRUE(in.Loaded);
  const std::string gap = "\r\r---\r\r";
  EXPECT_EQ(in.Song->Message, "C" + gap + "A" + gap + "D" + gap + "B" + gap + "E");
  EXPECT_EQ(int(in.Cell(0, 0).Note), 61);
  EXPECT_EQ(int(in.Cell(0, 1).Note), 68);
  EXPECT_EQ(int(in.Cell(0, 2).Note), 65);
  EXPECT_EQ(int(in.Cell(0, 3).Note), 71);
}

// Many tracks, each holding one event, keep file order among equal times.
TEST(LadeMIDI, ManyTracksJoinInFileOrder) {
  std::vector<TMIDITrackBytes> tracks(300);
  std::string expected;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const std::string text = std::to_string(i);
    tracks[i].Meta(uint32_t(i % 3), 1, text);
  }
  tracks[0].Event(0, {0x90, 60, 100});
  for (TMIDITrackBytes& t : tracks) t.End();
  for (size_t phase = 0; phase < 3; ++phase)
    for (size_t i = phase; i < tracks.size(); i += 3) expected += (expected.empty() ? "" : "\r\r---\r\r") + std::to_string(i);
  const TImport in = Import(MIDIFileBytes(1, 96, tracks), 1);
  ASSERT_TRUE(in.Loaded);
  EXPECT_EQ(in.Song->Message, expected);
}

TEST(LadeMIDI, ChannelPressureSetsVolume) {
  TMIDITrackBytes t;
  t.Event(0, {0x90, 60, 20}).Event(96, {0xD0, 100}).End(96);
  const TImport in = Import(MIDIFileBytes(0, 96, {t}), 1);
  ASSERT_TRUE(in.Loaded);
  EXPECT_EQ(int(in.Cell(1, 0).VolumeCommand), evcVolume);
  EXPECT_EQ(int(in.Cell(1, 0).Volume), 50);
}

// A bend rising by 4096 over 12 ticks gives portamento up with step 341 on the first mapped key.
TEST(LadeMIDI, PitchBendBecomesSlide) {
  TMIDITrackBytes t;
  t.Event(0, {0x90, 60, 100}).Event(48, {0xE0, 0x00, 0x60}).Event(48, {0x80, 60, 0}).End();
  const TImport in = Import(MIDIFileBytes(0, 96, {t}), 4);
  ASSERT_TRUE(in.Loaded);
  const TEnginePatternNote cell = in.Cell(2, 0);
  EXPECT_EQ(int(cell.Effect), eePortamentoUp);
  EXPECT_EQ(int(cell.EffectParameter), 341);
}

TEST(LadeMIDI, ControllerAutomationAndTexts) {
  TMIDITrackBytes t;
  t.Meta(0, 3, "Piano").Meta(0, 2, "(c) Us").Event(0, {0xB0, 7, 127}).Event(0, {0x90, 60, 100}).End(96);
  const TImport in = Import(MIDIFileBytes(0, 96, {t}), 1);
  ASSERT_TRUE(in.Loaded);
  EXPECT_EQ(in.Song->Name, "Piano");
  EXPECT_EQ(in.Song->RightsNotice, "(c) Us");
  EXPECT_EQ(in.Song->ChannelSettings[0].Name, "Piano");
  ASSERT_EQ(in.Song->MIDIControllerAutomations->Count(), 1);
  const auto* automation = in.Song->MIDIControllerAutomations->GetItem(0);
  EXPECT_EQ(automation->Name, "Controller 7 at channel 1");
  EXPECT_EQ(automation->Envelopes[0].Count, 1);
  EXPECT_EQ(automation->Envelopes[0].Values[0], 255);
}

// Leading rests of whole beats are dropped: the first note moves to row 0.
TEST(LadeMIDI, StartTimeDropsLeadingBeats) {
  TMIDITrackBytes t;
  t.Event(200, {0x90, 60, 100}).End(96);
  const TImport in = Import(MIDIFileBytes(0, 96, {t}), 4);
  ASSERT_TRUE(in.Loaded);
  // 200 - 200 mod 96 = 192: the note lies 8 file ticks (two row ticks) into row 0.
  EXPECT_EQ(int(in.Cell(0, 0).Note), 61);
  EXPECT_EQ(int(in.Cell(0, 0).EffectParameter), 0xD2);
}

TEST(LadeMIDI, HostileInput) {
  TMIDITrackBytes note;
  note.Event(0, {0x90, 60, 100}).End(96);
  // Division 0 gives no time base: refused.
  EXPECT_FALSE(Import(MIDIFileBytes(0, 0, {note})).Loaded);
  // A time-code division with a zero low byte is a division of 0 as well.
  EXPECT_FALSE(Import(MIDIFileBytes(0, 0xE700, {note})).Loaded);
  // Not a MIDI file.
  EXPECT_FALSE(Import(TMIDIBytes(64, 'x')).Loaded);
  // A bend range of 24 semitones bent fully up shifts key 119 beyond the note range: it is kept
  // at the top note, not turned into a fade, cut or off code.
  TMIDITrackBytes bent;
  bent.Event(0, {0xB0, 101, 0}).Event(0, {0xB0, 100, 0}).Event(0, {0xB0, 6, 24}).Event(0, {0xE0, 0x7F, 0x7F});
  bent.Event(0, {0x90, 119, 100}).End(96);
  const TImport high = Import(MIDIFileBytes(0, 96, {bent}), 1);
  ASSERT_TRUE(high.Loaded);
  EXPECT_EQ(high.Cell(0, 0).Note, 120);
  TMIDITrackBytes low;
  low.Event(0, {0xB0, 101, 0}).Event(0, {0xB0, 100, 0}).Event(0, {0xB0, 6, 24}).Event(0, {0xE0, 0, 0});
  low.Event(0, {0x90, 2, 100}).End(96);
  const TImport down = Import(MIDIFileBytes(0, 96, {low}), 1);
  ASSERT_TRUE(down.Loaded);
  EXPECT_EQ(down.Cell(0, 0).Note, 1);
  // Truncated files load with what was read; a track length beyond the file is cut.
  TMIDIBytes cut = MIDIFileBytes(1, 96, {note, note});
  cut.resize(cut.size() - 5);
  EXPECT_TRUE(Import(cut).Loaded);
  TMIDIBytes header = MIDIFileBytes(1, 96, {});
  header[11] = 200;  // 200 tracks announced, none there
  EXPECT_TRUE(Import(header).Loaded);
}

TMIDIBytes RIFF(const std::vector<std::pair<std::string, TMIDIBytes>>& chunks) {
  TMIDIBytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D'};
  for (const auto& [tag, data] : chunks) {
    out.insert(out.end(), tag.begin(), tag.end());
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(data.size() >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
  }
  const uint32_t size = uint32_t(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[size_t(4 + i)] = uint8_t(size >> (8 * i));
  return out;
}

TEST(LadeRIFFMIDI, DataChunkAfterOthers) {
  TMIDITrackBytes t;
  t.Event(0, {0x90, 60, 100}).End(96);
  auto load = [](const TMIDIBytes& bytes) {
    TEngineTrack song;
    TKavoStream stream;
    stream.Write(bytes.data(), int32_t(bytes.size()));
    stream.SetGrowOnSeek(false);
    return song.LadeRIFFMIDI(stream);
  };
  EXPECT_TRUE(load(RIFF({{"LIST", TMIDIBytes(6, 0)}, {"data", MIDIFileBytes(0, 96, {t})}})));
  EXPECT_FALSE(load(RIFF({{"LIST", TMIDIBytes(6, 0)}})));
  // A chunk length that would walk back to its own header ends the walk.
  TMIDIBytes looping = RIFF({{"LIST", TMIDIBytes(6, 0)}, {"data", MIDIFileBytes(0, 96, {t})}});
  looping[16] = 0xF8, looping[17] = looping[18] = looping[19] = 0xFF;
  EXPECT_FALSE(load(looping));
  // Through the dispatcher.
  TEngineTrack song;
  const TMIDIBytes file = MIDIFileBytes(0, 96, {t});
  TKavoStream stream;
  stream.Write(file.data(), int32_t(file.size()));
  EXPECT_TRUE(song.Load(stream));
  EXPECT_EQ(song.TrackType, ettQXT);
}

}  // namespace

}  // namespace loadMIDITestUnit
