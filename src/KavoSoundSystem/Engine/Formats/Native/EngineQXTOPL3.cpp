// The OPL3 chunks of the chunked native song format: the song's FM options and quirk switches,
// the channels' FM voices, each instrument's OPL3 voice data, tuning, riff, macro columns and
// macro, and the song's arpeggio tables, vibrato tables and riffs.

#include <algorithm>
#include <cstring>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Formats/Native/EngineQXTChunks.h"
#include "Engine/Playback/EngineTrack.h"

namespace EngineQXT {

// Builds one table entry: the word and bit the switch takes in "OPLD", a getter and a setter. The
// getter tests for non-zero, so an integer field holding 2 is saved as an on bit and comes back as
// 1; the setter casts to the field's own type, so bool and integer fields fit the same entry.
#define QXT_SWITCH(word, bit, field)                                              \
  TOPL3Switch {                                                                   \
    word, bit, [](const TEngineTrack& s) { return s.field != 0; },                \
        [](TEngineTrack& s, bool on) { s.field = static_cast<decltype(s.field)>(on); } \
  }

// Both ReadDepth and WriteOPL3SongChunks walk this table, so a switch listed here is read and
// written without further code. The word and bit are the stored format: moving an entry to another
// bit changes what existing songs mean, while the order of the lines does not matter. Word 0 is
// full and word 1 is used up to bit 13, which makes 32 + 14 = 46 entries; the array size has to
// grow with the list.
const std::array<TOPL3Switch, 46> OPL3Switches{{
    QXT_SWITCH(0, 0, InitialDeepTremolo),
    QXT_SWITCH(0, 1, InitialDeepVibrato),
    QXT_SWITCH(0, 2, InitialRhythmMode),
    QXT_SWITCH(0, 3, InitialNoteSelect),
    QXT_SWITCH(0, 4, EffectTiming),
    QXT_SWITCH(0, 5, FMLevelScaling),
    QXT_SWITCH(0, 6, FMPanningLock),
    QXT_SWITCH(0, 7, SpeedUpdate),
    QXT_SWITCH(0, 8, ArpeggioRunsOn),
    QXT_SWITCH(0, 9, SlideStepsFromPreviousRow),
    QXT_SWITCH(0, 10, VolumeSlideEveryFourthTick),
    QXT_SWITCH(0, 11, VolumeSlideOnRowTick),
    QXT_SWITCH(0, 12, VolumeReachesModulator),
    QXT_SWITCH(0, 13, VibratoWalksTheWord),
    QXT_SWITCH(0, 14, StartInstrumentFromTrack),
    QXT_SWITCH(0, 15, StartInstrumentIsLaidOut),
    QXT_SWITCH(0, 16, StartInstrumentIsFirst),
    QXT_SWITCH(0, 17, ArpeggioWithoutNote),
    QXT_SWITCH(0, 18, InstrumentStopsNote),
    QXT_SWITCH(0, 19, NoteLaysOutInstrument),
    QXT_SWITCH(0, 20, EmptyInstrumentMutesVolume),
    QXT_SWITCH(0, 21, ToneSlideOnlyAims),
    QXT_SWITCH(0, 22, VolumeSlideIsPlainNumber),
    QXT_SWITCH(0, 23, FourOpOneVolume),
    QXT_SWITCH(0, 24, FourOpSecondVoicePitched),
    QXT_SWITCH(0, 25, TonePortamentoHoldsDirection),
    QXT_SWITCH(0, 26, PitchInSixteenths),
    QXT_SWITCH(0, 27, ToneSlideArrivesAtOnce),
    QXT_SWITCH(0, 28, LevelScalingCutsDown),
    QXT_SWITCH(0, 29, ModulatorScaledLikeCarrier),
    QXT_SWITCH(0, 30, PitchReachesReleasedVoice),
    QXT_SWITCH(0, 31, ToneSlideNeverStrikes),
    QXT_SWITCH(1, 0, InstrumentKeepsVolume),
    QXT_SWITCH(1, 1, RhythmKeysThroughRegister),
    QXT_SWITCH(1, 2, NoteOffClearsWord),
    QXT_SWITCH(1, 3, PitchSlideSkipsRowTick),
    QXT_SWITCH(1, 4, ArpeggioCountsOnSong),
    QXT_SWITCH(1, 5, RunningCommandsRunOn),
    QXT_SWITCH(1, 6, NoteResetsVolume),
    QXT_SWITCH(1, 7, ToneSlideHasOwnWindow),
    QXT_SWITCH(1, 8, FMLevelsFromInstrument),
    QXT_SWITCH(1, 9, NoteOffClearsFNumber),
    QXT_SWITCH(1, 10, ChipStartsFull),
    QXT_SWITCH(1, 11, ChipStartsEmpty),
    QXT_SWITCH(1, 12, LevelScalingShifts),
    QXT_SWITCH(1, 13, InstrumentBringsVolume),
}};

#undef QXT_SWITCH

namespace {

// The three modes of "OPLD" with the largest value each may take.
struct TOPL3Mode {
  // Pointer to member, so one loop can read, write and test all modes of whichever song it is
  // given.
  int32_t TEngineTrack::*Field;
  // Inclusive limit; ReadDepth turns a larger stored value into 0 instead of clamping it.
  int32_t Highest;
};
// The order here is the order of the mode bytes after the two switch words in "OPLD", for reader
// and writer alike, so entries must not be rearranged.
constexpr std::array<TOPL3Mode, 3> OPL3Modes{{
    {&TEngineTrack::VolumeModel, 4},
    {&TEngineTrack::NotePitchTable, 5},
    {&TEngineTrack::PitchSlideModel, 4},
}};

// Creates the instrument on first use and otherwise returns it with its contents kept, so the
// separate OPL3 chunks of one instrument add to each other. The number indexes the slots
// unchecked: callers test it with InstrumentNumberValid first.
TEngineInstrument& InstrumentFor(TEngineTrack& song, int32_t number) {
  auto& slot = song.Instruments[size_t(number)];
  if (!slot) slot = std::make_unique<TEngineInstrument>(number);
  return *slot;
}

// Instrument numbers count from 1, so a stored 0 is refused along with numbers above
// HighestNumber.
bool InstrumentNumberValid(int32_t number) { return number >= 1 && number <= HighestNumber; }

// No length is stored with the registers; the size of the Registers array fixes how many bytes the
// field takes in the file.
void WriteRegisters(TChunkWriter& block, const TEngineInstrumentOPL3Data& data) { block.Bytes(data.Registers); }

// Counterpart of WriteRegisters: it takes exactly as many bytes as the array has, which keeps the
// fields after it aligned.
void ReadRegisters(TChunkReader& in, TEngineInstrumentOPL3Data& data) {
  for (uint8_t& value : data.Registers) value = in.Byte();
}

// Every OPL3 voice field at the value a cleared instrument has; the channel, the volume and the
// voice are compared too, so an instrument that differs only in them keeps them.
bool OPL3DataAtDefaults(const TEngineInstrument& ins) {
  // Comparing with a freshly built instrument rather than with written-out constants keeps this
  // test in step with the class. When it returns true no "OPL3" chunk is written, and a reader is
  // left with these same defaults.
  const TEngineInstrument cleared(0);
  return ins.OPL3Instrument == cleared.OPL3Instrument && ins.OPL3VoiceNumber == cleared.OPL3VoiceNumber &&
         ins.OPL3Volume == cleared.OPL3Volume && ins.OPL3VoiceMode == cleared.OPL3VoiceMode &&
         ins.OPL3RhythmDrum == cleared.OPL3RhythmDrum && ins.OPL3LeftOutput == cleared.OPL3LeftOutput &&
         ins.OPL3RightOutput == cleared.OPL3RightOutput && ins.OPL3Flag3 == cleared.OPL3Flag3 &&
         ins.OPL3Flag4 == cleared.OPL3Flag4 && ins.OPL3Data == cleared.OPL3Data && ins.OPL3Data2 == cleared.OPL3Data2;
}

// Every tuning field 0 or false, the twelve tuning bytes included.
bool OPL3TuningEmpty(const TEngineInstrument& ins) {
  // Only the first ten tuning values are tested because only ten are stored in "OPLF"; the count
  // must agree with the loops in ReadInstrumentFineTune and WriteInstrumentOPL3Chunks.
  const auto zero = [](auto value) { return value == 0; };
  return ins.OPL3FineTune == 0 && !ins.OPL3AdlibTuning && !ins.OPL3TuningFlag && ins.OPL3LastSetting == 0 &&
         std::all_of(ins.OPL3TuningValues.begin(), ins.OPL3TuningValues.begin() + 10, zero) &&
         std::all_of(ins.OPL3TuningBytes.begin(), ins.OPL3TuningBytes.end(), zero);
}

void ReadDepth(TEngineTrack& song, TChunkReader& in) {
  // A braced initializer list is evaluated from left to right, so the first LongWord of the
  // payload surely lands in words[0]. Function arguments would not give that guarantee.
  const uint32_t words[2] = {in.LongWord(), in.LongWord()};
  // Each switch is set to on or off, not merely switched on, so the chunk replaces whatever the
  // song held before. A switch in word 1, bit 3 is on when words[1] has 0x8 set.
  for (const TOPL3Switch& entry : OPL3Switches) entry.Set(song, (words[entry.Word] >> entry.Bit) & 1);
  for (const TOPL3Mode& mode : OPL3Modes) {
    const int32_t value = in.Byte();
    // An out-of-range mode falls back to model 0: for VolumeModel with its limit of 4, a stored 4
    // is kept and a stored 5 becomes 0.
    song.*mode.Field = value <= mode.Highest ? value : 0;
  }
  // The chunk only carries the initial values. The running state is brought in line here, so the
  // song does not go on with the state it had before the chunk.
  song.DeepTremolo = song.InitialDeepTremolo;
  song.DeepVibrato = song.InitialDeepVibrato;
  song.RhythmMode = song.InitialRhythmMode;
  song.NoteSelect = song.InitialNoteSelect;
}

// Reads the fields in the order WriteInstrumentOPL3Chunks puts them out; nothing in the payload
// names a field, so both sides must change together.
void ReadInstrumentOPL3(TEngineTrack& song, TChunkReader& in) {
  const int32_t number = in.Byte();
  // Leaving before InstrumentFor means a bad number creates no instrument and touches no slot.
  if (!InstrumentNumberValid(number)) return;
  TEngineInstrument& ins = InstrumentFor(song, number);
  ins.OPL3Instrument = in.Boolean();
  ins.OPL3VoiceNumber = in.Byte();
  ins.OPL3Volume = in.Byte();
  ReadRegisters(in, ins.OPL3Data);
  ins.OPL3VoiceMode = in.Byte();
  ins.OPL3RhythmDrum = in.Byte();
  const uint8_t switches = in.Byte();
  // One byte holds four switches, from bit 0 up: left output, right output, Flag3, Flag4. A stored
  // 5 (4 + 1) therefore switches on the left output and Flag3 only.
  ins.OPL3LeftOutput = switches & 1;
  ins.OPL3RightOutput = switches & 2;
  ins.OPL3Flag3 = switches & 4;
  ins.OPL3Flag4 = switches & 8;
  ReadRegisters(in, ins.OPL3Data2);
}

void ReadInstrumentFineTune(TEngineTrack& song, TChunkReader& in) {
  const int32_t number = in.Byte();
  if (!InstrumentNumberValid(number)) return;
  TEngineInstrument& ins = InstrumentFor(song, number);
  // The Word is reinterpreted as signed, so 0xFFFF reads as -1; the writer's cast to uint16_t is
  // the matching step.
  ins.OPL3FineTune = int16_t(in.Word());
  ins.OPL3AdlibTuning = in.Boolean();
  for (size_t i = 0; i < 10; ++i) {
    const uint16_t value = in.Word();
    // The first two values are signed and the other eight unsigned: 0xFFFE becomes -2 at index 0
    // or 1, but 65534 from index 2 on.
    ins.OPL3TuningValues[i] = i < 2 ? int32_t(int16_t(value)) : int32_t(value);
  }
  for (uint8_t& value : ins.OPL3TuningBytes) value = in.Byte();
  ins.OPL3TuningFlag = in.Boolean();
  ins.OPL3LastSetting = in.Word();
}

// The step count sits right after the instrument number, ahead of the loop fields, but is only
// trusted after it has been compared with the payload's remaining bytes.
void ReadInstrumentMacro(TEngineTrack& song, TChunkReader& in) {
  const int32_t number = in.Byte();
  const uint16_t steps = in.Word();
  if (!InstrumentNumberValid(number)) return;
  TEngineInstrument& ins = InstrumentFor(song, number);
  ins.OPL3MacroLoopBegin = in.Word();
  ins.OPL3MacroLoopLength = in.Word();
  ins.OPL3MacroKeyOffStep = in.Word();
  ins.OPL3ArpeggioTable = in.Byte();
  ins.OPL3VibratoTable = in.Byte();
  // No more steps than the payload carries, and the length never names a step that is not there.
  constexpr size_t StepBytes = 16;
  // With 5 steps announced and 40 bytes left, 40 / 16 gives 2, so two steps are read and the last
  // 8 bytes are ignored. StepBytes has to match what the loop below takes per step.
  const size_t count = std::min<size_t>(steps, in.Left() / StepBytes);
  // Replaces the steps of an earlier macro chunk for the same instrument instead of appending to
  // them.
  ins.OPL3MacroSteps.assign(count, TEngineInstrumentOPL3MacroStep{});
  for (TEngineInstrumentOPL3MacroStep& step : ins.OPL3MacroSteps) {
    ReadRegisters(in, step.Data);
    step.FrequencySlide = int16_t(in.Word());
    step.Panning = in.Byte();
    step.Duration = in.Byte();
  }
  // Set from the steps really read and not from the announced number, so the length and the vector
  // agree.
  ins.OPL3MacroLength = int32_t(count);
}

// An arpeggio or vibrato table: number (0: none), length, the further header bytes, the values.
template <typename TTable>
void ReadMacroTable(std::vector<TTable>& tables, TChunkReader& in) {
  // Numbers in the file start at 1, so table 1 is tables[0]. The list is not grown here: a number
  // beyond the tables the song already has is dropped.
  const size_t number = in.Byte();
  const uint8_t length = in.Byte();
  if (number == 0 || number > tables.size()) return;
  TTable& table = tables[number - 1];
  // The length is itself the first settings byte, and it has already been taken from the payload;
  // that is why the loop for the remaining settings begins at 1.
  table.Settings[0] = length;
  for (size_t i = 1; i < table.Settings.size(); ++i) table.Settings[i] = in.Byte();
  // The length is a byte and is used unchecked, so Steps needs room for 255 values. The cast
  // brings each byte back to the table's own element type, signed or unsigned.
  for (size_t i = 0; i < length; ++i) table.Steps[i] = static_cast<typename decltype(table.Steps)::value_type>(in.Byte());
}

// Writes one chunk per table in use, each with its own number, so skipped tables leave gaps in the
// numbering but do not shift the ones after them.
template <typename TTable>
void WriteMacroTables(const std::vector<TTable>& tables, TChunkWriter& block, const TFlushChunk& flush,
                      const char* tag) {
  for (size_t t = 0; t < tables.size() && t < size_t(HighestNumber); ++t) {
    const TTable& table = tables[t];
    const uint8_t length = table.Settings[0];
    // A table without steps is left out even when its other settings are filled in.
    if (length == 0) continue;
    block.Byte(uint8_t(t + 1));
    // Settings begins with the length, so this one call writes both the length byte and the
    // further header bytes ReadMacroTable expects.
    block.Bytes(table.Settings);
    for (size_t i = 0; i < length; ++i) block.Byte(uint8_t(table.Steps[i]));
    flush(tag);
  }
}

// Creates the riff if needed and replaces its lines. It has to run before the "OPRN" chunk of the
// same riff, which only fills in instruments on lines that exist.
void ReadRiff(TEngineTrack& song, TChunkReader& in) {
  const size_t number = in.Word();
  if (number == 0) return;
  // Riffs may arrive with gaps: number 5 on an empty list creates five riffs, the first four
  // without lines. WriteOPL3Tables skips such empty ones, so the numbers survive a round trip.
  if (song.OPL3Riffs.size() < number) song.OPL3Riffs.resize(number);
  TEngineOPL3Riff& riff = song.OPL3Riffs[number - 1];
  riff.Setting = in.Byte();
  // A line takes at least three bytes, so the count never reserves more than the payload holds.
  const uint16_t announced = in.Word();
  // The three bytes are Value1, Flag and the column count of a line with no columns. With 10 bytes
  // left at most 3 lines are created, whatever number was announced.
  const size_t lines = std::min<size_t>(announced, in.Left() / 3);
  riff.Lines.assign(lines, TEngineOPL3RiffLine{});
  for (TEngineOPL3RiffLine& line : riff.Lines) {
    line.Value1 = in.Byte();
    line.Flag = in.Boolean();
    // Value2 is the line's column count; limiting it to the array size keeps the loop below, and
    // later users of the stored count, inside Columns.
    line.Value2 = std::min<uint8_t>(in.Byte(), uint8_t(line.Columns.size()));
    for (size_t c = 0; c < line.Value2; ++c)
      for (uint8_t& value : line.Columns[c].Values) value = in.Byte();
  }
}

// The instruments a riff's columns strike with: per line its column count, then one byte each.
void ReadRiffInstruments(TEngineTrack& song, TChunkReader& in) {
  const size_t number = in.Word();
  // Unlike ReadRiff this never adds a riff, so an "OPRN" that comes before its "OPLR" is ignored.
  if (number == 0 || number > song.OPL3Riffs.size()) return;
  for (TEngineOPL3RiffLine& line : song.OPL3Riffs[number - 1].Lines) {
    // When the payload ends early the remaining lines keep the instruments they have.
    if (in.Left() == 0) break;
    const size_t columns = in.Byte();
    for (size_t c = 0; c < columns; ++c) {
      const uint8_t instrument = in.Byte();
      // The byte is read before the test, so columns beyond those a line can hold are passed over
      // and the next line still starts at its own count.
      if (c < line.Columns.size()) line.Columns[c].Instrument = instrument;
    }
  }
}

// Serves "CHFM" and "DRFM" alike, with the settings and count of either the track or the drum
// channels. The count must already be set when the chunk arrives, or its channel is refused. Voice
// 0 is accepted and means that no voice is assigned.
void ReadChannelVoice(std::vector<TEngineChannelSettings>& settings, int32_t count, TChunkReader& in) {
  const int32_t channel = in.Byte();
  const uint8_t voice = in.Byte();
  // A voice beyond the chip's 18 would index past the voice records: it is not taken.
  if (channel < count && size_t(channel) < settings.size() && voice <= MaxFMVoice)
    settings[size_t(channel)].OPL3Voice = voice;
}

}  // namespace

// Writes each song-wide chunk only when its value differs from the neutral one, so a song without
// FM settings gains no bytes. The block is filled and then handed to flush, which has to leave it
// empty for the next chunk.
void WriteOPL3SongChunks(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush) {
  // Only the off state is stored; without the chunk a reader leaves the field as it was.
  if (!song.OPL3NoteCut) {
    block.Boolean(false);
    flush("OPLC");
  }
  uint32_t words[2] = {0, 0};
  for (const TOPL3Switch& entry : OPL3Switches)
    if (entry.Get(song)) words[entry.Word] |= uint32_t{1} << entry.Bit;
  const bool modes = std::any_of(OPL3Modes.begin(), OPL3Modes.end(),
                                 [&](const TOPL3Mode& mode) { return song.*mode.Field != 0; });
  // The modes are checked as well as the switch words, otherwise a song with just a non-zero
  // VolumeModel would lose it.
  if (words[0] || words[1] || modes) {
    block.LongWord(words[0]);
    block.LongWord(words[1]);
    for (const TOPL3Mode& mode : OPL3Modes) block.Byte(uint8_t(song.*mode.Field));
    flush("OPLD");
  }
  // A speedup of 1 is the neutral value and the lowest one ReadOPL3Chunk produces, so it needs no
  // chunk.
  if (song.InitialMacroSpeedup > 1) {
    block.Word(uint16_t(song.InitialMacroSpeedup));
    flush("OPLS");
  }
  if (song.FourOpMask != 0) {
    block.Byte(song.FourOpMask);
    flush("OPL4");
  }
  // "OPLV" is also the tag of the vibrato tables in WriteOPL3Tables. The reader tells them apart
  // by size, so this mask must stay a single LongWord of exactly four bytes.
  const std::pair<uint32_t, const char*> masks[] = {
      {song.VolumeLockMask, "OPLV"}, {song.FourOpVolumeMask, "OPLW"}, {song.PeakLockMask, "OPLP"}};
  for (const auto& [mask, tag] : masks) {
    if (mask == 0) continue;
    block.LongWord(mask);
    flush(tag);
  }
  if (std::any_of(song.VolumeSlideTypeOfTrack.begin(), song.VolumeSlideTypeOfTrack.end(),
                  [](uint8_t type) { return type != 0; })) {
    block.Bytes(song.VolumeSlideTypeOfTrack);
    flush("OPLT");
  }
  const int32_t channels = std::min(song.TrackChannelsCount, int32_t(song.ChannelSettings.size()));
  for (int32_t c = 0; c < channels; ++c) {
    const uint8_t voice = song.ChannelSettings[size_t(c)].OPL3Voice;
    if (voice == 0) continue;
    // Channels are stored counting from 0, unlike the instrument, table and riff numbers, which
    // count from 1.
    block.Byte(uint8_t(c));
    block.Byte(voice);
    flush("CHFM");
  }
}

// Every chunk begins with the instrument number because each is read on its own and may be absent.
// Parts that hold nothing but defaults or zeros are not written.
void WriteInstrumentOPL3Chunks(int32_t number, const TEngineInstrument& ins, TChunkWriter& block,
                               const TFlushChunk& flush) {
  if (!OPL3DataAtDefaults(ins)) {
    block.Byte(uint8_t(number));
    block.Boolean(ins.OPL3Instrument);
    block.Byte(ins.OPL3VoiceNumber);
    block.Byte(ins.OPL3Volume);
    WriteRegisters(block, ins.OPL3Data);
    block.Byte(ins.OPL3VoiceMode);
    block.Byte(ins.OPL3RhythmDrum);
    // Packs the switches with the same bits ReadInstrumentOPL3 unpacks: both outputs on and both
    // flags off gives 1 + 2 = 3.
    block.Byte(uint8_t((ins.OPL3LeftOutput ? 1 : 0) | (ins.OPL3RightOutput ? 2 : 0) | (ins.OPL3Flag3 ? 4 : 0) |
                       (ins.OPL3Flag4 ? 8 : 0)));
    WriteRegisters(block, ins.OPL3Data2);
    flush("OPL3");
  }
  if (!OPL3TuningEmpty(ins)) {
    block.Byte(uint8_t(number));
    block.Word(uint16_t(ins.OPL3FineTune));
    block.Boolean(ins.OPL3AdlibTuning);
    // Each value keeps its low 16 bits. The first two may be negative and get their sign back in
    // the reader.
    for (size_t i = 0; i < 10; ++i) block.Word(uint16_t(ins.OPL3TuningValues[i]));
    block.Bytes(ins.OPL3TuningBytes);
    block.Boolean(ins.OPL3TuningFlag);
    block.Word(uint16_t(ins.OPL3LastSetting));
    flush("OPLF");
  }
  if (ins.OPL3Riff > 0) {
    block.Byte(uint8_t(number));
    block.Word(uint16_t(ins.OPL3Riff));
    flush("OPRI");
  }
  if (ins.OPL3MacroColumns != 0) {
    block.Byte(uint8_t(number));
    block.LongWord(ins.OPL3MacroColumns);
    flush("OPLK");
  }
  if (ins.OPL3MacroLength >= 1 && !ins.OPL3MacroSteps.empty()) {
    // Takes the smallest of the stated length, the steps present and what a Word can count: a
    // length of 5 with 3 steps writes 3, so the loop never runs past the vector.
    const size_t steps = std::min<size_t>({size_t(ins.OPL3MacroLength), ins.OPL3MacroSteps.size(), 0xFFFF});
    block.Byte(uint8_t(number));
    block.Word(uint16_t(steps));
    block.Word(uint16_t(ins.OPL3MacroLoopBegin));
    block.Word(uint16_t(ins.OPL3MacroLoopLength));
    block.Word(uint16_t(ins.OPL3MacroKeyOffStep));
    block.Byte(uint8_t(ins.OPL3ArpeggioTable));
    block.Byte(uint8_t(ins.OPL3VibratoTable));
    for (size_t s = 0; s < steps; ++s) {
      const TEngineInstrumentOPL3MacroStep& step = ins.OPL3MacroSteps[s];
      WriteRegisters(block, step.Data);
      block.Word(uint16_t(step.FrequencySlide));
      block.Byte(step.Panning);
      block.Byte(step.Duration);
    }
    flush("OPLM");
  }
}

// Writes the tables first, then per riff an "OPLR" chunk followed at once by its optional "OPRN";
// that order is required, because the instruments can only be read into lines that already exist.
void WriteOPL3Tables(TEngineTrack& song, TChunkWriter& block, const TFlushChunk& flush) {
  WriteMacroTables(song.OPL3ArpeggioTables, block, flush, "OPLA");
  WriteMacroTables(song.OPL3VibratoTables, block, flush, "OPLV");
  // Stopping below 0xFFFF keeps r + 1, the stored number, within a Word.
  for (size_t r = 0; r < song.OPL3Riffs.size() && r < 0xFFFF; ++r) {
    const TEngineOPL3Riff& riff = song.OPL3Riffs[r];
    if (riff.Lines.empty()) continue;
    const size_t lines = std::min<size_t>(riff.Lines.size(), 0xFFFF);
    block.Word(uint16_t(r + 1));
    block.Byte(riff.Setting);
    block.Word(uint16_t(lines));
    for (size_t l = 0; l < lines; ++l) {
      const TEngineOPL3RiffLine& line = riff.Lines[l];
      // The count is limited the same way as in the reader, so the count byte and the number of
      // columns that follow it always agree.
      const uint8_t columns = std::min<uint8_t>(line.Value2, uint8_t(line.Columns.size()));
      block.Byte(line.Value1);
      block.Boolean(line.Flag);
      block.Byte(columns);
      for (size_t c = 0; c < columns; ++c) block.Bytes(line.Columns[c].Values);
    }
    flush("OPLR");
    // The riff's column instruments follow in a chunk of their own, which a reader that does not
    // know it passes over: the riff still plays its notes, with the track's instrument.
    const auto named = [](const TEngineOPL3RiffLine& line) {
      return std::any_of(line.Columns.begin(), line.Columns.end(),
                         [](const TEngineOPL3RiffColumn& column) { return column.Instrument != 0; });
    };
    if (std::none_of(riff.Lines.begin(), riff.Lines.begin() + ptrdiff_t(lines), named)) continue;
    block.Word(uint16_t(r + 1));
    for (size_t l = 0; l < lines; ++l) {
      const TEngineOPL3RiffLine& line = riff.Lines[l];
      const uint8_t columns = std::min<uint8_t>(line.Value2, uint8_t(line.Columns.size()));
      // The column count is repeated here so that this chunk can be read by itself, line by line,
      // without consulting the riff's stored counts.
      block.Byte(columns);
      for (size_t c = 0; c < columns; ++c) block.Byte(line.Columns[c].Instrument);
    }
    flush("OPRN");
  }
}

// Picks the reader by tag. False means only that the tag is not one of these, so the caller can
// try others; a known chunk whose content was refused still returns true.
bool ReadOPL3Chunk(TEngineTrack& song, const TTag& tag, std::span<const uint8_t> payload) {
  TChunkReader in(payload);
  if (tag == Tag("OPLC")) {
    song.OPL3NoteCut = in.Boolean();
  } else if (tag == Tag("OPLD")) {
    ReadDepth(song, in);
  } else if (tag == Tag("OPLS")) {
    // Brings any Word into 1..255: 0 becomes 1 and 300 becomes 255. The initial and the running
    // speedup then start out equal.
    const int32_t speedup = std::clamp<int32_t>(in.Word(), 1, 255);
    song.InitialMacroSpeedup = speedup;
    song.MacroSpeedup = speedup;
    song.SetOPL3VibTremTable(0);
  } else if (tag == Tag("OPL4")) {
    // Keeps the low six bits, so a stored 0xFF becomes 0x3F.
    song.FourOpMask = in.Byte() & 0x3F;
  } else if (tag == Tag("OPLV")) {
    // The volume lock mask is exactly four bytes; a vibrato table has at least seven.
    if (payload.size() == 4)
      song.VolumeLockMask = in.LongWord();
    else
      ReadMacroTable(song.OPL3VibratoTables, in);
  } else if (tag == Tag("OPLW")) {
    song.FourOpVolumeMask = in.LongWord();
  } else if (tag == Tag("OPLP")) {
    song.PeakLockMask = in.LongWord();
  } else if (tag == Tag("OPLT")) {
    // Only types 0 to 3 exist after reading; a stored 7 becomes 3.
    for (uint8_t& type : song.VolumeSlideTypeOfTrack) type = in.Byte() & 3;
  } else if (tag == Tag("CHFM")) {
    ReadChannelVoice(song.ChannelSettings, song.TrackChannelsCount, in);
  } else if (tag == Tag("DRFM")) {
    ReadChannelVoice(song.DrumChannelSettings, song.DrumChannelsCount, in);
  } else if (tag == Tag("OPL3")) {
    ReadInstrumentOPL3(song, in);
  } else if (tag == Tag("OPLM")) {
    ReadInstrumentMacro(song, in);
  } else if (tag == Tag("OPLF")) {
    ReadInstrumentFineTune(song, in);
  } else if (tag == Tag("OPLK")) {
    const int32_t number = in.Byte();
    // With an invalid number the LongWord stays unread, which does no harm because the reader
    // covers this one payload only.
    if (InstrumentNumberValid(number)) InstrumentFor(song, number).OPL3MacroColumns = in.LongWord();
  } else if (tag == Tag("OPLA")) {
    ReadMacroTable(song.OPL3ArpeggioTables, in);
  } else if (tag == Tag("OPLR")) {
    ReadRiff(song, in);
  } else if (tag == Tag("OPRN")) {
    ReadRiffInstruments(song, in);
  } else if (tag == Tag("OPRI")) {
    const int32_t number = in.Byte();
    if (InstrumentNumberValid(number)) InstrumentFor(song, number).OPL3Riff = in.Word();
  } else {
    return false;
  }
  return true;
}

// Gives voices to a song that has FM instruments but no FM voice on any channel. It looks at
// instruments, channel settings and pattern cells, so it must run after all of these have been
// read.
void RepairMissingOPL3ChannelAssignment(TEngineTrack& song) {
  const auto fmInstrument = [&](int32_t number) {
    // The number may come straight from a pattern cell, so the range and the slot are checked
    // before the instrument is looked at; cells without an instrument (0) simply fail the test.
    return number >= 1 && number < TrackSlotCount && song.Instruments[size_t(number)] &&
           song.Instruments[size_t(number)]->OPL3Instrument;
  };
  if (!song.InstrumentMode) return;
  bool anyFM = false;
  for (int32_t i = 1; i <= HighestNumber && !anyFM; ++i) anyFM = fmInstrument(i);
  if (!anyFM) return;
  const int32_t channels = std::min(song.TrackChannelsCount, int32_t(song.ChannelSettings.size()));
  const int32_t drums = std::min(song.DrumChannelsCount, int32_t(song.DrumChannelSettings.size()));
  // One assigned voice anywhere, on a track channel or in the drum loop below, counts as a
  // deliberate assignment, and the song is then left untouched.
  for (int32_t c = 0; c < channels; ++c)
    if (song.ChannelSettings[size_t(c)].OPL3Voice != 0) return;
  for (int32_t c = 0; c < drums; ++c)
    if (song.DrumChannelSettings[size_t(c)].OPL3Voice != 0) return;

  // Voice numbers start at 1 since 0 stands for none. Once MaxFMVoice has been handed out the loop
  // ends and later channels stay without a voice.
  uint8_t voice = 1;
  for (int32_t c = 0; c < channels && voice <= MaxFMVoice; ++c) {
    bool plays = false;
    for (int32_t p = 0; p < TrackSongPatterns && !plays; ++p) {
      const TEnginePattern& pattern = *song.Patterns[size_t(p)];
      // Patterns can have fewer channels than the song; without this test the column below would
      // start outside the pattern's cells.
      if (pattern.Rows <= 0 || pattern.Channels < c + 1 || !pattern.Cells()) continue;
      // Cells are stored channel after channel: with 64 rows, channel 2 begins at cell 128.
      const TEnginePatternNote* column = pattern.Cells() + size_t(c) * size_t(pattern.Rows);
      for (int32_t r = 0; r < pattern.Rows && !plays; ++r) plays = fmInstrument(column[r].Instrument);
    }
    // The voice advances only for channels that play an FM instrument: if only channels 0 and 3
    // do, they get voices 1 and 2.
    if (plays) song.ChannelSettings[size_t(c)].OPL3Voice = voice++;
  }
}

}  // namespace EngineQXT
