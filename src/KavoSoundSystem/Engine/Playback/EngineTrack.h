#pragma once
// TEngineTrack, the song object: one instance holds a whole song (samples, instruments, patterns,
// order lists, drum patterns, polyphonic tracks, automations, the routing graph, the FM chip) with
// every song setting and the complete playback state. The playback engine, the loaders and
// writers, the FM voice driver and the mixer work directly on its fields. The object takes no
// locks: whoever changes a song that can play holds the audio lock.
//
// The methods are split by group into EngineTrack<Group>.cpp files sharing this header:
// EngineTrack.cpp (construction and destruction), EngineTrackClear.cpp (Clear, ClearEx, New,
// NewEx), EngineTrackChannels.cpp (channel arrays and mixer limits), EngineTrackPlayBehaviour.cpp,
// EngineTrackConvert.cpp (module type), EngineTrackReset.cpp (play start and resets),
// EngineTrackTiming.cpp (tick timing and the plug-in parameter queue), EngineTrackOPL3.cpp (the
// FM chip state), EngineTrackMIDIConfig.cpp (the MIDI macro block).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Engine/FM/CrestOPL3.h"
#include "Engine/Plugins/EngineAutomation.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EnginePlayBehaviour.h"
#include "Engine/FM/EngineTrackOPL3.h"
#include "Engine/EngineTrackType.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoZIP.h"

class TEngineSample;
class TEnginePluginAutomations;
class TEnginePluginEffects;
class TEngineMIDIControllerAutomations;
class TEnginePolyphonicTrackList;
class TEngineModularManager;
class TEngineModularPluginOperator;
class TEnginePlugin;
class TEngineTrackMixer;
class TEngineInstrumentBank;
struct TEngineOPL3Stream;

constexpr int32_t TrackSlotCount = 513;       // sample and instrument slots 0..512; songs use 1..512
constexpr int32_t TrackPatternSlots = 241;    // patterns 0..240; 240 is never cleared or resized
constexpr int32_t TrackSongPatterns = 240;    // patterns 0..239 belong to the song
constexpr int32_t TrackPluginDataBlocks = 100;
constexpr int32_t MaxTrackChannels = 256;
constexpr int32_t MaxDrumChannels = 256;
constexpr int32_t MaxNNAChannels = 256;
constexpr int32_t MaxUserChannels = 4096;
constexpr int32_t DrumPatternSteps = 256;
constexpr uint32_t EmptyDrumCell = 0xFFFF0000u;  // the bytes 0, 0, 255, 255
constexpr uint32_t InitialRandomSeed = 0x1234ABCDu;
constexpr int32_t OPL3MacroTableCount = 255;

enum TEngineTrackRegion : uint8_t { etrPAL = 0, etrNTSC = 1 };
enum TEnginePatternCompressionLevel : uint8_t { epclFast = 0, epclGood = 1, epclBest = 2 };

// One MIDI macro text: 32 single-byte characters padded with zeros (a full text has no terminator).
using TMIDIString = std::array<char, 32>;
struct TMIDIConfig {
  std::array<TMIDIString, 9> Global{};  // MIDI Start, Stop, Tick, Note On, Note Off, Volume, Pan, Bank, Program
  std::array<TMIDIString, 16> SFx{};    // the parametered macros
  std::array<TMIDIString, 128> Zxx{};   // the fixed macros for parameters $80..$FF
  bool operator==(const TMIDIConfig&) const = default;
};
// Stores a text into one macro entry: zero-padded, cut at 32 characters.
void SetMIDIString(TMIDIString& macro, const std::string& text);

// Drum data, one entry per drum channel.
using TEngineDrumPatternCells = std::array<uint32_t, DrumPatternSteps>;
using TEngineDrumPattern = std::array<TEngineDrumPatternCells, TrackPatternSlots>;
using TEngineDrumPatternAutomation = std::array<TEngineAutomation, TrackPatternSlots>;
using TEngineDrumInstruments = std::vector<uint16_t>;
using TEngineDrumPatterns = std::vector<std::unique_ptr<TEngineDrumPattern>>;
using TEngineDrumPatternAutomations = std::vector<std::unique_ptr<TEngineDrumPatternAutomation>>;
using TEngineDrumPatternNames = std::array<std::string, TrackPatternSlots>;

// A node of the plug-in parameter change queue. Nodes are never moved: they pass between the queue
// and the free list and are freed with the song.
struct TEngineTrackPluginParameterChangeEvent {
  TEngineTrackPluginParameterChangeEvent* Next = nullptr;
  int32_t Offset = 0;  // samples until due; 0 or less: due now
  TEngineModularPluginOperator* Operator = nullptr;
  int32_t ParameterIndex = 0;
  float Value = 0.0f;  // normalised 0..1
};
using PEngineTrackPluginParameterChangeEvent = TEngineTrackPluginParameterChangeEvent*;

// Which part of the song an option belongs to: the instrument options go with the instruments
// (ClearEx keeps them unless instruments are thrown away); the format options are the
// loaders' notes about the file, which the play behaviour reads after loading.
enum class TTrackOptionGroup : uint8_t { Format, Song, Instrument };

// Why a load failed: each kind has its own reason text in TEngineTrack::LoadFailure.
enum class TEngineLoadFailureKind : uint8_t {
  None,          // the last load succeeded
  Missing,       // no file of that name
  Folder,        // the name is a folder
  Unreadable,    // the file could not be opened or read (permissions, an I/O error)
  TooLarge,      // larger than any reader takes, or its song would pass the load budget
  BrokenHeader,  // a format's signature, but a header or data that no reader could use
  Version,       // a format's signature and a version of it that is not read
  Companion,     // a format that needs a file beside the song (a bank), and that file is missing
  Unknown,       // no reader knows the file (an empty file included)
};

// The format and FM chip song options that the loaders set and playback reads: type, name, the
// value Clear gives it, group. Clear, ClearEx and UpdateType reset them from this one list.
// An FM option with a stored value and a playing copy has both: Initial<Name> is what the song
// stores, <Name> what plays (play start copies the first into the second).
#define ENGINE_TRACK_OPTIONS(F)                                                \
  F(bool, OPL3NoteCut, true, Song)                              \
  F(bool, S3MAfterVersion301, false, Format)                                     \
  F(bool, ITMadeByImpulseTracker, false, Format)                                 \
  F(bool, ITPlayedAtScreamTrackerPeriods, false, Format) /* saved by a tracker that did */ \
  /* the creator fields of the IT file read (ITRecords::TITCreator), which chose the two above */ \
  F(uint16_t, ITCreatedWith, 0, Format)                                        \
  F(uint16_t, ITCompatibleWith, 0, Format)                                     \
  F(uint32_t, ITCreatorTag, 0, Format)                                         \
  F(uint8_t, MODSoundtracker, 0, Format) /* TMODSoundtracker of a 15-sample file */ \
  F(bool, EmptyInstrumentMutesVolume, false, Song)                             \
  F(bool, RunningCommandsRunOn, false, Song)                                   \
  F(bool, NoteResetsVolume, false, Song)                                       \
  F(bool, VolumeSlideIsPlainNumber, false, Song)                               \
  F(bool, TonePortamentoHoldsDirection, false, Song)                           \
  F(bool, PitchInSixteenths, false, Song)                                      \
  F(int32_t, VolumeModel, 0, Song)                                             \
  F(int32_t, FadeInRows, 0, Song)                                          \
  F(bool, SixVoiceMode, false, Song)                                       \
  F(int32_t, FMGlobalVolume, 63, Song) /* 63 = full */                        \
  F(int32_t, EffectTiming, 0, Song)                                            \
  F(bool, SlideStepsFromPreviousRow, false, Song)                              \
  F(bool, VolumeSlideEveryFourthTick, false, Song)                             \
  F(bool, VolumeSlideOnRowTick, false, Song)                                   \
  F(bool, VolumeReachesModulator, false, Song)                                 \
  F(bool, VibratoWalksTheWord, false, Song)                                    \
  F(bool, DeepTremolo, false, Song)                                        \
  F(bool, InitialDeepTremolo, false, Song)                                 \
  F(bool, DeepVibrato, false, Song)                                        \
  F(bool, InitialDeepVibrato, false, Song)                                 \
  F(bool, RhythmMode, false, Song)                                         \
  F(bool, InitialRhythmMode, false, Song)                                  \
  F(uint8_t, NoteSelect, 0, Song)                                          \
  F(uint8_t, InitialNoteSelect, 0, Song)                                   \
  F(bool, StartInstrumentFromTrack, false, Song)                               \
  F(bool, StartInstrumentIsLaidOut, false, Song)                               \
  F(bool, StartInstrumentIsFirst, false, Song)                                 \
  F(bool, ArpeggioWithoutNote, false, Song)                                    \
  F(bool, InstrumentKeepsVolume, false, Song)                              \
  F(bool, FMLevelScaling, false, Song)                               \
  F(bool, InstrumentBringsVolume, false, Song)                                \
  F(bool, PitchSlideSkipsRowTick, false, Song)                                 \
  F(bool, ArpeggioCountsOnSong, false, Song)                                   \
  F(bool, ArpeggioRunsOn, false, Song)                                         \
  F(bool, SpeedUpdate, false, Song)                                            \
  F(int32_t, NotePitchTable, 0, Song) /* 0..5, others read as 0 */             \
  F(int32_t, PitchSlideModel, 0, Song) /* 0..4 */                              \
  F(bool, InstrumentStopsNote, false, Song)                                    \
  F(bool, NoteLaysOutInstrument, false, Song)                                  \
  F(bool, ToneSlideOnlyAims, false, Song)                                      \
  F(bool, FourOpOneVolume, false, Song)                                        \
  F(bool, FourOpSecondVoicePitched, false, Song)                               \
  F(bool, ToneSlideArrivesAtOnce, false, Song)                                 \
  F(bool, LevelScalingCutsDown, false, Song)                                   \
  F(bool, ModulatorScaledLikeCarrier, false, Song)                             \
  F(bool, PitchReachesReleasedVoice, false, Song)                              \
  F(bool, ToneSlideNeverStrikes, false, Song)                                  \
  F(bool, RhythmKeysThroughRegister, false, Song)                              \
  F(bool, NoteOffClearsWord, false, Song)                                      \
  F(bool, ToneSlideHasOwnWindow, false, Song)                                  \
  F(bool, NoteOffClearsFNumber, false, Song)                                   \
  F(bool, ChipStartsFull, false, Song)                                         \
  F(bool, ChipStartsEmpty, false, Song)                                        \
  F(bool, LevelScalingShifts, false, Song)                                     \
  F(bool, FMLevelsFromInstrument, false, Song)                                 \
  F(uint8_t, FourOpMask, 0, Instrument) /* register 0x104 at play start */     \
  /* per-track FM start switches: bit i / entry i for track i */               \
  F(uint32_t, VolumeLockMask, 0, Instrument)                               \
  F(uint32_t, FourOpVolumeMask, 0, Instrument)                           \
  F(uint32_t, PeakLockMask, 0, Instrument)                                 \
  F(TVolumeSlideTypeOfTrack, VolumeSlideTypeOfTrack, TVolumeSlideTypeOfTrack{}, Instrument) \
  F(uint8_t, FMPanningLock, 0, Instrument)

using TVolumeSlideTypeOfTrack = std::array<uint8_t, 20>;

// A text that names a file's format for certain where it stands in the file (a reader's signature).
struct TEngineFormatSignature {
  const char* Format;
  size_t Offset;
  std::string_view Text;
};

// The song's unsaved-changes flag, used as a Boolean, with a count of the times it was set: every
// edit sets it, so a changed count tells that the song was edited since (the program keeps its
// recovery file of an unsaved song up to date by it).
class TEngineModifiedFlag {
public:
  TEngineModifiedFlag& operator=(bool Value) {
    Set = Value;
    if (Value) ++Count;
    return *this;
  }
  operator bool() const { return Set; }
  uint32_t Edits() const { return Count; }

private:
  bool Set = false;
  uint32_t Count = 0;
};

class TEngineTrack {
public:
  TEngineTrack();
  ~TEngineTrack();
  TEngineTrack(const TEngineTrack&) = delete;
  TEngineTrack& operator=(const TEngineTrack&) = delete;

  // --- Creation, clearing, new songs (EngineTrackClear.cpp) ---
  void Clear();
  void ClearEx(bool patterns, bool drumPatterns, bool samples, bool instruments, bool orders, bool secondOrders,
               bool modular);
  void New(TEngineTrackType trackType);
  void NewEx(bool patterns, bool drumPatterns, bool samples, bool instruments, bool orders, bool secondOrders,
             bool modular, TEngineTrackType trackType);
  void InitializeInstruments();

  // --- Channel arrays and mixer limits (EngineTrackChannels.cpp) ---
  void SetMixFrequenz(int32_t rate);
  void SetMaxMixerChannels(int32_t count);
  void SetTrackChannels(int32_t count);
  void VeraendereAnzahlDerKaenale(int32_t count) { SetTrackChannels(count); }
  void SetMaxNNAChannels(int32_t count);
  void SetMaxDrumChannels(int32_t count);
  void SetMaxUserChannels(int32_t count);
  void SaveModularChannels();
  void RestoreModularChannels();
  void FindChannel(const TEngineChannel* channel, int32_t& index, int32_t& kind) const;
  TEngineChannel* GetChannel(int32_t index, int32_t kind) const;
  bool StopChannel(TEngineChannel* channel);
  bool IsChannelActive(const TEngineChannel* channel) const;
  // Whether a note typed, previewed or played in live waits for the next tick on a voice that
  // takes it there (the preview voice always, the track and drum voices in the editor's mode).
  bool LiveCellWaiting() const;

  // --- Play behaviour (EngineTrackPlayBehaviour.cpp) ---
  void SetPlayBehaviourFromFormat();
  void SetPlayBehaviourKindsFromFormat();
  void ChangePlayBehaviourType(TEngineTrackType oldType, TEngineTrackType newType);
  // The set ChangePlayBehaviourType gives the song, the song left as it is.
  TEnginePlayBehaviourSet PlayBehaviourAfterTypeChange(TEngineTrackType oldType, TEngineTrackType newType) const;
  // Gives every sample the ping-pong turn of the song's play behaviour (FT2PingPongTurn) and
  // rebuilds the unrolled copies of those whose turn changed.
  void ApplyPingPongTurn();

  // --- Module type (EngineTrackConvert.cpp) ---
  // What a conversion could not keep; all zero when nothing was lost. Callers show it.
  struct TConversionLoss {
    int32_t LostRows = 0;            // pattern rows that found no place
    int32_t LostOrderEntries = 0;    // order entries pushed off the end of the list
    int32_t LostTranspositions = 0;  // note-map entries that lost their transposition
    int32_t RetunedSamples = 0;      // samples whose pitch the MOD finetune range cannot hold
    // Speeds above the largest the type holds (31 in MOD and XM): written lower, with the tempo that
    // keeps each row as long; the effects that act on every tick act on fewer ticks.
    int32_t FastSpeeds = 0;
    // Tempos above 255 (an Ultimate Soundtracker MOD's): written lower, with as many fewer ticks a
    // row as keep it as long.
    int32_t FastTempos = 0;
    // Tempos below the lowest the type holds (a Scream Tracker 2 song's slowest): written higher,
    // with as many more ticks a row as keep it as long.
    int32_t SlowTempos = 0;
    // Speeds and tempos whose rows no speed and tempo of the type make as long (a row longer than
    // 31 ticks at tempo 33 in MOD and XM): from there on the rows last otherwise.
    int32_t UnheldRowLengths = 0;
    // Rows whose speed or tempo found no free effect slot: from there on the rows last otherwise.
    int32_t UnkeptRowLengths = 0;
    // Rows added to patterns that a type of 64-row patterns could end only a row later (or not at
    // all): the pattern break found no free effect slot on the pattern's last row.
    int32_t AddedRows = 0;
    // Pattern loops of patterns longer than 64 rows whose start and end the split into 64-row
    // patterns puts into different patterns: a loop does not reach across patterns.
    int32_t SplitLoops = 0;
    // Pattern loops and jumps that the trackers of the two types play by different rules: a loop
    // ending on a pattern's last row (Fast Tracker 2 goes on at its start row), loops in several
    // channels of a pattern, a loop's end beside a jump or break, a jump beside a break.
    int32_t FlowRuledApart = 0;
    // MOD cells that held a volume (or a note-off, which a MOD plays as volume 0) beside a speed,
    // tempo, jump, pattern loop or delay, and kept the command where no other effect slot of the row
    // was free: a MOD cell holds one.
    int32_t DroppedVolumes = 0;
    // Flow commands (speed, tempo, jump, break, pattern loop or delay) of a channel the target
    // does not hold or play (beyond its channels, or muted in an S3M) that found no free effect
    // slot in another channel of their row.
    int32_t LostFlowCommands = 0;
    // Notes that start on another side than the song plays them: an XM puts a note at its sample's
    // panning, and their cells had no room for the panning command that keeps the channel's.
    int32_t UnpannedNotes = 0;
    // Samples that play quieter in a MOD or an XM, which mix at a level of their own, than the song
    // plays them: their values reach full scale before the level the song has; QuieterDecibels the
    // most of them.
    int32_t QuieterSamples = 0;
    double QuieterDecibels = 0;
    // Notes of an XM's samples moved by their relative notes in a MOD, which holds none, beyond the
    // notes a MOD holds: moved by octaves into them.
    int32_t NotesBeyondRange = 0;
    // Commands the new type reads otherwise and cannot play as the song does: a volume slide by 15
    // every tick where 0F and F0 are fine slides (written by 14), a fine volume slide beside a
    // vibrato or tone portamento without a volume column to take it, a tremor's count of ticks
    // beyond what the new type's parameter holds.
    int32_t UnkeptCommands = 0;
    // Whether any count is not zero: every counter is a row of the one table of clauses that Text
    // words (EngineTrackConvert.cpp), which a new counter joins.
    bool Any() const;
    // The loss in words, one clause a kind ("2 speeds above 31 written lower, with a tempo that
    // keeps their rows' length; ..."); empty when nothing was lost.
    std::string Text() const;
  };
  // How far a MOD plays a sample of this base frequency from it, in semitones (negative: lower):
  // it plays C-2 at 7,821 to 8,715 Hz (PAL) by its finetune.
  static double MODRetuning(uint32_t baseFrequency);
  // A retuning that a listener hears, in semitones.
  static constexpr double MODRetuningHeard = 0.25;
  // How a MOD plays a sample whose rate lies beyond what its finetunes reach (C-2 at 7,821 to
  // 8,715 Hz, PAL) at its pitch: the sample resampled by Ratio (new length over old) onto the
  // finetune FineTune (-8..7), and every note played with it moved by Octaves. Notes move only where
  // all of them stay within C-1..B-3; of the plans that fit, the one of the smallest resampling
  // holds. Not Kept: no plan fits (the sample would outgrow a MOD's 128 KB), it takes the nearest
  // finetune.
  struct TMODRate {
    int32_t Octaves = 0;
    double Ratio = 1.0;
    int32_t FineTune = 0;
    bool Kept = true;
    bool Changed() const { return Octaves != 0 || Ratio != 1.0; }
  };
  // A plan per sample slot (a sample within the finetunes: nothing changed); foldsInstruments: the
  // cells are taken as the conversion leaves them once it has looked their notes and instruments up
  // in the instruments' note maps (FoldsInstruments).
  std::vector<TMODRate> MODRates(bool foldsInstruments) const;
  // The fastest tempo MOD, S3M, XM and IT hold.
  static constexpr int32_t HighestHeldTempo = 255;
  // Whether a song of the type, converted to MOD, takes its samples' finetunes from their base
  // frequencies.
  static bool MODTunesByBaseFrequency(TEngineTrackType type);
  // Where a channel plays (0 left, 256 right) as the song plays it: its panning drawn toward the
  // middle by the stereo separation; the middle in a song played in mono or in surround.
  int32_t PlayedChannelPanning(int32_t channel) const;
  // What a file of the type (MOD, S3M or XM: none holds a sample or instrument global volume, and
  // a MOD and an XM mix at a level of their own) plays the song's sample `number` quieter by, in dB:
  // raised to the song's level and its global volumes' share, its values would pass full scale by
  // so much; 0 when they stay within it. `instruments`: whether the song plays instruments;
  // `channels`: the channels the file holds (a MOD mixes by their count).
  double LevelShortfall(int32_t number, TEngineTrackType type, bool instruments, int32_t channels) const;
  // The channels a song converted into the type holds: a MOD those its patterns use, four at least;
  // the others those it has (an XM of more than Fast Tracker 2's drops its unused ones later).
  int32_t ChannelsIn(TEngineTrackType type) const;
  // What a conversion to the type would count in FlowRuledApart (pattern loops and jumps its
  // trackers play by other rules than the song's) and in SplitLoops (pattern loops the split into
  // 64-row patterns cuts apart), for the question before it.
  int32_t FlowRuledApartIn(TEngineTrackType type) const;
  int32_t LoopsSplitIn(TEngineTrackType type) const;
  // What a conversion to the type would count in UnkeptCommands, for the question before it.
  int32_t CommandsUnkeptIn(TEngineTrackType type) const;

  // What converting the song into a type does, worked out once from the song as it stands before
  // anything changes (PlanConversion, EngineTrackConvertPlan.cpp): the rules the conversion follows
  // and, counted, what they give up. The conversion (ChangeType) takes its rules from it; the
  // question before a conversion (PageVariables::ConversionLosses) words it and reads nothing else,
  // so that what the user is told is what the conversion then does. A new rule of a conversion
  // goes here first, its step in ChangeType reads it, and its words go to the question.
  struct TConversionPlan {
    TEngineTrackType From = ettNone, To = ettNone;
    // The set the song plays by once converted (PlayBehaviourAfterTypeChange).
    TEnginePlayBehaviourSet PlayBehaviour;

    // --- The rules the conversion follows.
    enum class TSampleFormat : uint8_t { Kept, EightBitMono, SixteenBit };
    // Per sample slot: the form its values take (a MOD holds 8-bit mono; S3M, XM, IT and MT2
    // 8- or 16-bit, mono or stereo, whole numbers).
    std::vector<TSampleFormat> SampleFormats;
    // The cells of a MOD or an S3M name samples: a song that plays instruments has its cells' notes
    // and instruments looked up in the instruments' note maps (an S3M's name samples already).
    bool FoldsInstruments = false;
    bool SplitsPatterns = false;     // into patterns of 64 rows (MOD, S3M)
    bool DropsGraph = false;         // MOD, S3M and MT2 hold no routing graph
    bool DropsLinearSlides = false;  // the song slides linearly and the type slides by periods
    // The song plays at the Amiga's clock and the type does not: each sample's base frequency
    // becomes the rate its middle C played at, which keeps its pitch.
    bool LeavesAmigaClock = false;
    bool LeavesST2Tempo = false;  // Scream Tracker 2's tempos between whole numbers go
    // Per sample slot, for a MOD made of a type that tunes by base frequency: how it keeps each
    // sample's pitch (MODRates of the cells as they are once the instruments are folded); empty
    // otherwise.
    std::vector<TMODRate> MODRates;

    // --- What they give up, counted; zero where nothing of it goes.
    int32_t FoldedInstruments = 0;      // instruments whose notes play their samples
    int32_t EnvelopedInstruments = 0;   // volume and panning envelopes and fade-outs that go with them
    int32_t PitchFilterEnvelopes = 0;   // an IT's pitch and filter envelopes, in XM, MOD and S3M
    int32_t NewNoteActions = 0;         // an IT's new note and duplicate check actions
    int32_t SustainRanges = 0;          // sustain loops over a range (an XM holds a sustain point)
    int32_t RandomisedInstruments = 0;  // an IT's random volume and panning
    int32_t FilteredInstruments = 0;    // an IT instrument's own resonant filter, in XM
    int32_t SurroundChannels = 0;       // an XM plays no surround
    int32_t PannedSamples = 0;          // instruments' and samples' own panning, in MOD and S3M
    int32_t ReformattedSamples = 0;     // samples whose SampleFormats is not Kept
    int32_t RetunedSamples = 0;         // a MOD plays them off pitch (no MODRates plan fits)
    double Retuning = 0;                // the furthest of them, in semitones (negative: low)
    int32_t ResampledSamples = 0;       // resampled onto a MOD's finetunes
    int32_t OctaveMovedSamples = 0;     // of them, those whose notes move by octaves
    int32_t DulledSamples = 0;          // of them, those shortened, their highest highs lost
    double KeptHighs = 0;               // the lowest frequency those keep at the middle C, in Hz
    // The channels a MOD of the song mixes by, as its cells stand (ChannelsIn; the conversion counts
    // them again once the cells are the MOD's, a break or a moved speed in another channel).
    int32_t Channels = 0;
    int32_t QuieterSamples = 0;         // played quieter in a MOD or an XM (LevelShortfall at Channels)
    double QuieterDecibels = 0;         // by up to so much
    int32_t MovedChannels = 0;          // channels a MOD plays on another side
    int32_t LongPatterns = 0;           // patterns longer than 64 rows, split or cut
    int32_t Plugins = 0;                // the plug-ins of a graph that goes
    int32_t TempoAboveHeld = 0;         // the song's tempo where above HighestHeldTempo, else 0
    int32_t UnkeptCommands = 0;         // CommandsUnkeptIn
    int32_t FlowRuledApart = 0;         // FlowRuledApartIn
    int32_t SplitLoops = 0;             // LoopsSplitIn
    bool Lossy = false;                 // a step down (ConversionIsLossy): effects without a command go
  };
  TConversionPlan PlanConversion(TEngineTrackType to) const;
  // Whether converting a song of type From into To is a step down that may lose effects and data
  // (and so the program asks a second time).
  static bool ConversionIsLossy(TEngineTrackType from, TEngineTrackType to);
  // The conversion's step that writes each effect whose parameter the new type reads otherwise
  // (what 00 recalls, fine volume slides, a filled slide's halves, a tremor's ticks) as the new
  // type reads it, before the cells go through its converters (EngineTrackConvertEffects.cpp).
  void KeepEffectReadings(TEngineTrackType newType);
  TConversionLoss ConvertToType(TEngineTrackType newType);
  TConversionLoss ChangeType(TEngineTrackType newType);
  void UpdateType();
  void ConvertNote(TEnginePatternNote& cell);
  void ConvertPattern(TEnginePattern& pattern);

  // --- Effect notation (EngineTrackEffects.cpp) ---
  char EffektZuChar(int32_t effect) const;
  int32_t CharZuEffekt(char ch) const;
  std::string EffektZuChars(int32_t effect) const;
  int32_t CharsZuEffekt(const std::string& text) const;
  std::string EffektName(int32_t effect) const;
  std::string EffektString(int32_t effect) const;
  int32_t EffektMax(int32_t effect) const;
  // File effect converters (EngineTrackEffects.cpp): a cell in place, file numbering <-> internal.
  void KonvertiereMODEffekt(TEnginePatternNote& cell, bool hasVolumeColumn) const;
  void KonvertiereMODEffektFuersSpeichern(TEnginePatternNote& cell, bool hasVolumeColumn) const;
  void KonvertiereS3MEffekt(TEnginePatternNote& cell, bool itStyle) const;
  void KonvertiereS3MEffektFuersSpeichern(TEnginePatternNote& cell, bool toIT) const;
  void KonvertiereMT2Befehl(TEnginePatternNote& cell, const TMT2Command& command) const;
  void KonvertiereIMFEffekt(TEnginePatternNote& cell, uint8_t effect, uint8_t parameter) const;

  // --- Loading (EngineTrackLoad.cpp): the ZIP wrapper, then every reader in a fixed order. Each
  // reader (one file per format) takes the whole file and answers whether it loaded it. ---
  // A file that would make a song larger than its size can justify (TEngineLoadBudget) is refused
  // like an unknown one. Every refusal leaves its kind in LoadFailureKind and its reason in
  // LoadFailure.
  bool Load(TKavoStream& stream);
  // Clears the song and loads the file through Load from a copy in memory; the load file name is
  // set first, so readers can find files beside the song. False when no reader took it; a missing
  // file, a folder, a file that cannot be read or one larger than any reader takes is refused
  // before anything is read into memory (a pipe: once it passes that size).
  bool LoadFromFile(const std::string& fileName);
  // What LoadFromFile refuses before it reads anything (no such file, a folder, a file larger
  // than any reader takes), with the reason in why; None when the file may be read.
  static TEngineLoadFailureKind RefusedUnread(const std::string& fileName, std::string& why);
  static std::string LargerThanAnyReaderTakes();
  // Whether a load of the file would give a song, told without touching any song: the refusals
  // above, a file that does not open, then the format detector; a file the detector does not know,
  // and with trial every file but a native song (whose load may open plug-ins), is loaded on trial
  // into a song of its own (the reader's reason). False with the kind and reason a failed load
  // would give. A pipe or a device passes once it opens: only the load reads it.
  static bool ProbeFile(const std::string& fileName, bool trial, TEngineLoadFailureKind& kind, std::string& why);
  // The largest file any reader takes: what the readers can address in a stream, and what a pipe
  // or an endless device (/dev/zero) is read up to before it is refused.
  static constexpr int64_t MaxLoadFileSize = 256 * 1024 * 1024;
  // For a reader that knows the file by its signature but not the version it states: records the
  // reason (the first such reason of a load counts) and answers false, as a refusing reader does.
  bool RefuseVersion(const char* format, const std::string& version);
  // For a reader that knows the file by its signature but finds it damaged: records "damaged
  // <format> file: <damage>" (the first such reason of a load counts) and answers false.
  bool RefuseDamaged(const char* format, const std::string& damage);
  // For a reader whose format keeps its instruments in a file beside the song: the file it looked
  // for (and what was wrong with it, when it is there) becomes the reason; answers false.
  bool RefuseCompanion(const char* format, const std::string& companion, const std::string& problem = "is missing beside it");
  // A word about a song that loaded all the same (a file cut short, played with silence where its
  // data is missing): kept in LoadNotice, the first of a load counts.
  void AddLoadNotice(const std::string& notice);
  // A count with its thousands grouped by commas ("16,777,216").
  static std::string GroupedCount(int64_t count);
  // "1 byte", "1,234 bytes": a count of bytes as the reasons and notices give it.
  static std::string ByteCountText(int64_t bytes);
  // The bytes of a stretch of Count bytes at At that lie past the end of a file of Size bytes.
  static int64_t BytesPastEnd(int64_t at, int64_t count, int64_t size);
  // The format whose signature the stream starts with (of the formats the dispatcher knows by a
  // signature), or null; the stream's position is kept. A reader whose signature stands further
  // in (S3M's at byte 44) leaves a file signed at its start to that format's reader and its reason.
  static const char* FormatSignedAtStart(TKavoStream& stream);
  // Frees the instrument and sample slots 1..255 that hold nothing (but the sample of an FM
  // instrument's slot), as every reader does last.
  void FreeEmptyInstrumentsAndSamples();
  bool LadeZIP(TKavoStream& stream);
  void SetLoadFileNameToQXT();
  // The tempo a module reader starts the song with: BPM 1..255 without fractions, the initial and
  // current speed and BPM, and the rows per beat (0: the song's default).
  void SetLoadTempo(int32_t speed, int32_t bpm, int32_t rowsPerBeat);
  void ImportModplugPlugins() {}
  void ExportModplugPlugins() {}
  bool LadeRIFFMIDI(TKavoStream& stream);
  bool LoadWithinBudget(TKavoStream& stream);
  bool LadeMIDI(TKavoStream& stream);
  bool LadeQXT(TKavoStream& stream);
  bool LadeOldQXT(TKavoStream& stream);
  bool LadeOldOldQXT(TKavoStream& stream);
  bool LadeDMF(TKavoStream& stream);
  bool LadeIMF(TKavoStream& stream);
  bool LadeMT2(TKavoStream& stream);
  bool LadeIT(TKavoStream& stream);
  bool LadeXM(TKavoStream& stream);
  bool LadeS3M(TKavoStream& stream);
  bool LadeOKT(TKavoStream& stream);
  bool LadeMTM(TKavoStream& stream);
  bool LadeSTM(TKavoStream& stream);
  bool Lade669(TKavoStream& stream);
  bool LadeAdlibFormat(int32_t index, TKavoStream& stream);  // the AdLib readers, in trial order
  // Every reader of the dispatcher in trial order: the format it answers for, and a call of it alone.
  // The signatures that name a format for certain, by the readers' format names.
  static std::span<const TEngineFormatSignature> LoadSignatures();
  static size_t LoadReaderCount();
  static const char* LoadReaderFormat(size_t index);
  bool LadeWithReader(size_t index, TKavoStream& stream);
  // The AdLib/OPL readers (EngineTrackLoadAdlib.cpp and one Load<Format>.cpp each). The dump and
  // replay formats record a register stream that LadeOPL3RegisterStrom (EngineTrackOPL3Stream.cpp)
  // turns into patterns; it answers false, leaving the song untouched, when no key goes on.
  bool LadeOPL3RegisterStrom(const TEngineOPL3Stream& stream);
  bool LadeSNG(TKavoStream& stream);
  bool LadeRAW(TKavoStream& stream);
  bool LadeDRO(TKavoStream& stream);
  bool LadeCMF(TKavoStream& stream);
  bool LadeROL(TKavoStream& stream);
  bool LadeAdlibMIDI(TKavoStream& stream);
  bool LadeAdlibMDI(TKavoStream& stream);
  bool LadeAdlibIMF(TKavoStream& stream);
  bool LadeHERAD(TKavoStream& stream);
  bool LadeJBM(TKavoStream& stream);
  bool LadeCMFMacsOpera(TKavoStream& stream);
  bool LadeU6M(TKavoStream& stream);
  bool LadeLDS(TKavoStream& stream);
  bool LadeKSM(TKavoStream& stream);
  bool LadeSAT(TKavoStream& stream);
  bool LadeSA2(TKavoStream& stream);
  bool LadeDFM(TKavoStream& stream);
  bool LadeAMD(TKavoStream& stream);
  bool LadeMTR(TKavoStream& stream);
  bool LadePIS(TKavoStream& stream);
  bool LadeDMO(TKavoStream& stream);
  bool LadeDTM(TKavoStream& stream);
  bool LadeFMC(TKavoStream& stream);
  bool LadeCFF(TKavoStream& stream);
  bool LadeXADBmf(TKavoStream& stream);
  bool LadeRAD(TKavoStream& stream);
  bool LadeFMK(TKavoStream& stream);
  // The XAD container's players (LoadXAD.cpp; BMF in LoadBMF.cpp).
  bool LadeXADHyp(TKavoStream& stream);
  bool LadeXADPsi(TKavoStream& stream);
  bool LadeXADFlash(TKavoStream& stream);
  bool LadeXADRat(TKavoStream& stream);
  bool LadeXADHybrid(TKavoStream& stream);
  // AdLib trackers whose cells the importers lay out (LoadHSC.cpp, LoadMAD.cpp, LoadMKJ.cpp, ...).
  bool LadeD00(TKavoStream& stream);
  bool LadeHSC(TKavoStream& stream);
  bool LadeMTK(TKavoStream& stream);
  bool LadeMAD(TKavoStream& stream);
  bool LadeMKJ(TKavoStream& stream);
  bool LadePLX(TKavoStream& stream);
  bool LadeXSM(TKavoStream& stream);
  bool LadeAdlibTracker(TKavoStream& stream);
  // AdLib Tracker II modules (LoadA2M.cpp): A2M versions 1..14 (1..8 through LadeA2MOld) and A2T.
  bool LadeA2M(TKavoStream& stream);
  bool LadeA2MOld(TKavoStream& stream, int32_t version);
  bool LadeA2T(TKavoStream& stream);
  // AdLib instrument and bank files (EngineAdlibInstrumentFiles.cpp): the instruments of the file
  // into slots startIndex, startIndex + 1, ...; answers how many were placed.
  int32_t LadeAdlibInstrumente(TKavoStream& stream, const std::string& fileName, int32_t startIndex);
  bool LadeMOD(TKavoStream& stream);
  bool SpeichereXM(TKavoStream& stream);
  bool SpeichereIT(TKavoStream& stream);
  // Tagged extension blocks after XM data and inside the IT header area (EngineTrackExtendedData.cpp).
  bool ReadExtendedData(TKavoStream& stream, bool xm);
  bool WriteExtendedData(TKavoStream& stream, bool xm);
  // The "MODU" block: the routing graph and the instruments' MIDI and plug-in settings. The
  // reader expects the stream just after the block's length. Whether the song holds a graph or
  // instrument settings that only the block keeps (`itInstruments`: an IT's instrument headers
  // hold the MIDI channel, program, bank and new note action).
  bool DoNeedWriteModularData(bool itInstruments);
  void WriteModularData(TKavoStream& destination);
  void ReadModularData(TKavoStream& source);
  bool SpeichereMOD(TKavoStream& stream);
  bool SpeichereS3M(TKavoStream& stream);
  // The chunked native format (SaveOldQXT.cpp, read by LadeOldQXT in LoadOldQXT.cpp): makes the
  // song a native song, empties the stream and writes "QXTF", the total size and the chunks.
  // False when the stream could not take every byte.
  bool SpeichereOldQXT(TKavoStream& stream);
  // The oldest native generation (SaveOldOldQXT.cpp, read by LadeOldOldQXT in LoadOldOldQXT.cpp):
  // makes the song a native song, empties the stream and writes "QXTM", the total size and the
  // chunks. False, with the stream empty, when a pattern has more than 256 rows or the stream
  // could not take every byte.
  bool SpeichereOldOldQXT(TKavoStream& stream);
  // The ZIP+XML native archive (SaveQXTXML.cpp; LadeQXT in LoadQXT.cpp declines it): makes the
  // song a native song, empties the stream and writes the archive. False when any member or the
  // archive could not be written whole.
  bool SpeichereQXT(TKavoStream& stream);
  // Song walks, MIDI files and the mini-music blocks (EngineTrackDuration.cpp, LoadMIDI.cpp,
  // SaveMIDI.cpp, SaveZMM.cpp).
  // The song's playing time (target < 0) or, with a target, the position after target / rate
  // seconds written into the song; both in units of 1 / rate second.
  int32_t BerechneDauer(int64_t target, int64_t rate);
  int32_t SetPosition(int64_t target, int64_t rate);
  // Where the last song walk (BerechneDauer, the MIDI export) gave up before the song's end, its
  // tick budget spent ("the song's walk stopped at order 3, row 12 after 16,777,216 ticks"); empty
  // when it reached the end. The length or file it gave then holds the song up to there.
  std::string WalkCut;
  bool LadeMIDI(TKavoStream& stream, TEngineInstrumentBank* bank);
  bool SpeichereMIDI(TKavoStream& stream, int32_t ppqn);
  bool SpeichereZMM(TKavoStream& stream);
  bool NavigationLock = false;    // playback keeps its position against jumps and breaks
  uint8_t PatternMultiToggle = 1;  // the variables page's pattern multi-toggle setting
  bool EditorSong = false;     // the one song object the editor works on
  // The last load found a file that a save may write back over without a question (the program's
  // record of the song's file takes this once the load succeeds).
  bool OwnFile = false;
  bool ModplugChunks = false;  // the extension blocks met ModPlug plug-in chunks
  int32_t ZIPDepth = 0;        // nesting of archives being unpacked by LadeZIP
  TKavoZIPTrialBudget ZIPBudget;  // what trying archive members may still take, across the nesting
  // Why the last load failed, in words for the user ("no such file", "an XM file whose header or
  // data are damaged or cut short", ...); empty after a load that succeeded.
  std::string LoadFailure;
  TEngineLoadFailureKind LoadFailureKind = TEngineLoadFailureKind::None;
  // What the last Load could not do for a song it loaded (a MIDI file played through plug-in 0 or
  // without a General MIDI bank to take its instruments from: silent; a file cut short); empty when
  // nothing was missing.
  std::string LoadNotice;
  // The last Load kept less than the file holds (a sample longer than a reader keeps): saving the
  // song over the file would lose the rest, so a quick save asks for a name (OwnFile stays off).
  bool LoadCut = false;
  // The last Load found the song in an archive inside the archive it read: a save cannot put it
  // back there (ZIPMember stays empty, OwnFile off).
  bool LoadNested = false;
  // The start of the notice of an archive that holds more than one song, none named after it: the
  // notice goes on to name the member the song is.
  static constexpr const char* SeveralSongsNotice = "The archive holds more than one song, none named after it";
  // The notice of a MIDI file loaded without a General MIDI bank.
  static constexpr const char* NoBankNotice = "No General MIDI sound bank found: the MIDI instruments have no sound";
  // The notice of a MIDI file loaded without "Full convert": its instruments send MIDI to plug-in 0.
  static constexpr const char* PluginZeroNotice =
      "The MIDI instruments play through plug-in 0, which is silent until a synthesizer plug-in takes that "
      "number; with \"Full convert\" on they play through the General MIDI sound bank";

  // --- Bookkeeping (EngineTrackBookkeeping.cpp) ---
  // The pattern of a song slot 0..239, made (with no rows) where the slot is empty.
  TEnginePattern& ProvidePattern(int32_t number);
  void CheckPatterns();
  void DeleteUnusedPatterns();
  void DeleteUnusedEmptyPatterns();
  int32_t BisPattern() const;
  // The channels the song's patterns use: one past the last channel in which any pattern holds
  // something, at most TrackChannelsCount (a song of a format of a fixed channel count, such as
  // IT's 64, may use far fewer).
  int32_t UsedChannelCount() const;
  void AktualisiereTrackLaenge();
  void AktualisiereAnzahlVariablen();
  void AktualisiereDaten();
  // Adds what could not be placed to ConversionLoss. The order entries after the split move on,
  // and the pattern jumps to them follow. Each last piece that is only partly filled is added to
  // Remainders (when given) with the rows it holds.
  void SplitPattern(int32_t orderIndex, int32_t rowLimit,
                    std::vector<std::pair<int32_t, int32_t>>* Remainders = nullptr);
  bool ExistPlugin(const TEnginePlugin* plugin) const;
  void DataChangeUpdate();
  TConversionLoss ConversionLoss;

  // --- Play start and resets (EngineTrackReset.cpp) ---
  void PlayInit();
  void PlayReinit();
  void Reset();
  void ForceReset();
  void ReinitReset();
  void SoftReset();
  void DynamicChannelReset();
  // Stops everything that plays the sample: the preview voice, every track and drum channel whose
  // sample it is (giving back their stored settings) and every background voice whose sample it is.
  void SampleReset(const TEngineSample* sample);
  // The same for an instrument, comparing each channel's playing instrument; with a null
  // instrument every channel without an instrument matches.
  void InstrumentReset(const TEngineInstrument* instrument);
  void ForgetOPL3Instrument(int32_t number);
  int32_t WaveRandom();
  void InitCheckRow();

  // --- Tick timing and the plug-in parameter queue (EngineTrackTiming.cpp) ---
  void UpdateWaitSamples();
  void ClampBPM(int32_t& tempo, int32_t& fraction) const;
  int32_t CountOfTicksOnCurrentRow() const;
  // One tick's duration in seconds, 32.32 fixed point.
  int64_t TickDuration() const;
  // The global volume ramp across the tick just computed.
  void UpdateGlobalVolumeRamp();
  void QueuePluginParameterChangeEvent(TEngineModularPluginOperator* op, int32_t parameterIndex, float value);
  int64_t DeltaToNextPluginParameterChangeEvent() const;
  bool PopPluginParameterChangeEvent(TEngineModularPluginOperator*& op, int32_t& parameterIndex, float& value);
  void SeekPluginParameterChangeEventQueue(int32_t samples);
  void ResetPluginParameterChangeEventQueue();
  static void FreePluginParameterChangeEvents(PEngineTrackPluginParameterChangeEvent first);

  // --- FM chip state and the register log (EngineTrackOPL3.cpp) ---
  void ProcessOPL3Reset();
  // Rebuilds the chip-wide vibrato/tremolo table: 0 the default sine shape, 1..239 a triangle of
  // that depth, 240..255 triangles of the sizes and steps of the fast shapes.
  void SetOPL3VibTremTable(int32_t shape);
  void OPL3LogStart();
  void OPL3LogStop();
  void OPL3LogClear() {
    OPL3LogEntries.clear();
    OPL3LogCount = 0;
  }
  void OPL3LogWriteRegister(uint16_t chipRegister, uint8_t value);
  // The log as text; false when the file cannot be created or written.
  bool OPL3LogSaveToFile(const std::string& fileName) const;

  // --- FM voice driver: voices and queries (EngineTrackOPL3.cpp), levels and frequency words
  // (EngineTrackOPL3Levels.cpp), the register output of a track (EngineTrackOPL3Out.cpp) and the
  // OPL3 effect commands (EngineTrackOPL3Commands.cpp). ---
  TEngineInstrument* OPL3InstrumentOfChannel(const TEngineChannel* channel) const;
  int32_t OPL3VoiceOfChannel(const TEngineChannel* channel) const;
  int32_t OPL3DrumOfTrack(const TEngineChannel* channel) const;
  uint8_t OPL3OutputBits(const TEngineChannel* channel, const TEngineInstrument* instrument) const;
  uint8_t OPL3RhythmRegister() const;
  void SetOPL3Depth(int32_t value);
  void LayoutOPL3StartInstruments();
  bool OPL3ChannelSounds(const TEngineChannel* channel) const;
  bool OPL3InstrumentIsEmpty(const TEngineChannel* channel) const;
  bool OPL3VolumeIsLevel() const { return VolumeModel == 1; }
  int32_t OPL3AdlibSlideFloor() const;
  int32_t OPL3LoudnessCeiling() const { return SlideStepsFromPreviousRow ? 252 : 256; }
  bool OPL3VolumeSlideStepsThisTick() const;
  bool OPL3VolumeLockedTrack(const TEngineChannel* channel) const;
  void SetOPL3Volume(int32_t voice, int32_t drum, int32_t offset);
  // The carrier's 0x40 byte for a melodic voice's loudness under the song's volume model.
  uint8_t OPL3CarrierRegister(const TEngineOPL3ChannelInfo& info) const;
  void SetOPL3ModulatorLevel(TEngineChannel& channel, int32_t level);
  void SetOPL3CarrierLevel(TEngineChannel& channel, int32_t level);
  void SetOPL3OperatorParameter(TEngineChannel& channel, int32_t kind, int32_t value);
  int32_t OPL3AdlibNoteWord(const TEngineChannel* channel, int32_t note) const;
  static int32_t OPL3SixteenthWord(int32_t index);
  static bool OPL3SixteenthEatsKey(int32_t index);
  int64_t PeriodToOPL3MilliHertz(int32_t period, int32_t c5Speed, int32_t fraction) const;
  void ShiftOPL3FineTune(TEngineChannel& channel, int32_t delta);
  bool OPL3AdlibTuned(const TEngineChannel& channel) const;
  // Hands a word to the other track of a four-operator track pair (the track's own word when word < 0).
  void MirrorOPL3PairFrequency(TEngineChannel& channel, bool force, int32_t word);
  int32_t OPL3FourOpPairTrack(int32_t track) const;
  // The voice that takes word and key: the first voice of an active four-operator pair unless
  // both halves are pitched.
  int32_t OPL3KeyedVoice(int32_t voice) const;
  void SetOPL3Word(TEngineChannel& channel, int32_t parameter);
  void SetOPL3NoteWord(TEngineChannel& channel, int32_t note);
  void ResetOPL3PanningFromInstrument(TEngineChannel& channel, const TEngineInstrument* instrument);
  void ReleaseOPL3Key(TEngineChannel& channel);
  void RestartOPL3Envelopes(TEngineChannel& channel, bool keyOn);
  void ResetOPL3Volume(TEngineChannel& channel, const TEngineInstrument* instrument);
  void ReleaseOPL3Sound(TEngineChannel& channel);
  // Pitch commands that walk the track's word (EngineTrackOPL3Pitch.cpp).
  bool OPL3ArpeggioWritesWord(const TEngineChannel& channel) const;
  int32_t OPL3ArpeggioNote(TEngineChannel& channel);
  void ProcessOPL3Arpeggio(TEngineChannel& channel);
  void ProcessOPL3Vibrato(TEngineChannel& channel);
  void OPL3ToneSlideWindow(int32_t& word) const;
  void OPL3SetPortamentoDirection(TEngineChannel& channel);
  void OPL3TonePortamento(TEngineChannel& channel, int32_t speed, bool deferred);
  void OPL3FrequencySlide(TEngineChannel& channel, int32_t parameter, bool remember, bool deferred, int32_t amount);
  // Per-tick pitch: the walking vibrato, the arpeggio of a track played in periods, the running
  // commands, the deferred pass and the word of every tick (EngineTrackOPL3Pitch.cpp).
  void OPL3ClassicVibrato(TEngineChannel& channel, int32_t value, bool deferred);
  void ProcessPeriodOPL3Arpeggio(int32_t& period, TEngineChannel& channel);
  void ProcessOPL3RunningCommands(TEngineChannel& channel);
  void ProcessOPL3DeferredCommands(TEngineChannel& channel);
  void ProcessOPL3Frequency(TEngineChannel& channel);
  // Per-tick loudness, key and panning effects (EngineTrackOPL3Volume.cpp).
  void ProcessOPL3Volume(TEngineChannel& channel);
  void OPL3VolumeSlide(TEngineChannel& channel, int32_t value, bool fine);
  void SlideOPL3Volume(TEngineChannel& channel, int32_t amount, bool up);
  int32_t OPL3SlideLimit(const TEngineChannel& channel, bool carrier) const;
  void SlideOPL3ModulatorLevel(TEngineChannel& channel, int32_t delta, bool force, int32_t limit);
  void SetOPL3ModulatorFromVolume(TEngineChannel& channel, int32_t volume);
  // The engine's volume slide moving the voice's modulator level offset by delta (up louder),
  // unless the voice's channel info forbids level slides.
  void SlideOPL3LevelOffset(const TEngineChannel& channel, int32_t delta);
  // The loudness of the second voice of a four-operator pair handed to the first voice's carrier.
  void SetOPL3PairCarrier(const TEngineChannel& channel, int32_t volume);
  void TakeOPL3LevelsFromInstrument(TEngineChannel& channel);
  void OPL3Tremor(TEngineChannel& channel, int32_t value);
  void SaveOPL3TremorVolume(TEngineChannel& channel);
  void RestoreOPL3TremorVolume(TEngineChannel& channel);
  void ProcessVolumeOPL3Tremolo(int32_t& volume, TEngineChannel& channel);
  void OPL3RetrigNote(TEngineChannel& channel, int32_t value, bool multi);
  int32_t OPL3ChannelVolume(const TEngineChannel& channel) const;
  void ApplyOPL3FadeIn(TEngineChannel& channel);
  void ProcessOPL3PanningWithoutSound();
  bool OPL3ChannelAdditive(const TEngineChannel& channel) const;
  bool OPL3RowPortamento(const TEngineChannel& channel) const;
  bool OPL3RowNoRestart(const TEngineChannel& channel) const;
  bool OPL3ExtraFineCommand(const TEngineChannel& channel) const { return channel.FM.ExtraFine != 0; }
  void ProcessOPL3Out(TEngineChannel& channel, bool rowNote, bool runMacro, bool keepLayout, bool keepVolume);
  // The output on the tick that applies the row, with the row-order step of songs whose effects
  // also act on the row tick.
  void ProcessOPL3RowOutput(TEngineChannel& channel);
  // Keys the voices whose key-on waited for the tick's last track, one write after another in the
  // order they were struck: a four-operator pair that two tracks lay out (keyed once both have
  // written their operators) and, with the play-behaviour flag ChipKeysAtTickEnd, every voice
  // struck on the tick.
  void KeyOPL3WaitingVoices();
  // Writes the words of the voices pitched on the tick's voice pass, with the play-behaviour flag
  // ChipKeysAtTickEnd held back until every voice is pitched: all low bytes, then all high bytes,
  // in the order pitched, so that the two voices of an instrument played on two tracks move one
  // write apart.
  void WriteOPL3WaitingWords();
  // Instrument macros, arpeggio and vibrato tables, and the macro sub-ticks the mixer runs
  // between ticks (EngineTrackOPL3Macro.cpp).
  void ResetOPL3Macro(TEngineChannel& channel);
  void ProcessOPL3MacroTick();
  void ProcessOPL3Macro(TEngineChannel& channel, bool restart);
  void StartOPL3MacroSubTicks(int64_t tickSamples);
  int64_t OPL3MacroSubTickLimit(int32_t index) const;
  int64_t DeltaToNextOPL3MacroSubTick() const;
  void SeekOPL3MacroSubTick(int64_t samples);
  void ProcessOPL3MacroSubTick();
  // Riffs: the instrument's riff and the track riff of effect 253 (EngineTrackOPL3Riff.cpp).
  bool OPL3RiffsRun() const;
  void OPL3RiffStart(TEngineChannel& channel, int32_t instrument);
  void OPL3ChannelRiffStart(TEngineChannel& channel, int32_t riff, bool transpose);
  void OPL3RiffPlaceStart(TEngineChannel& channel, TEngineOPL3RiffPlayer& player, int32_t riff, bool isTrackRiff,
                          bool transpose);
  // The start with the note that transposes the riff given (0 none).
  void OPL3RiffBegin(TEngineChannel& channel, TEngineOPL3RiffPlayer& player, int32_t riff, bool isTrackRiff,
                     int32_t transposeNote);
  void OPL3RiffTick(TEngineChannel& channel, TEngineOPL3RiffPlayer& player, bool isTrackRiff, bool first);
  // Strikes a riff's note (0 none) with its instrument (0 none) as a row holding them would.
  void OPL3RiffStrike(TEngineChannel& channel, int32_t note, int32_t instrument);
  void OPL3RiffToneSlideDirection(TEngineChannel& channel, TEngineOPL3RiffPlayer& player);
  void OPL3RiffSetVolume(TEngineChannel& channel, int32_t volume);
  void ProcessOPL3RiffTick();
  void OPL3RiffRowStart();
  void OPL3RiffRestoreRowVolume(TEngineChannel& channel);
  void ProcessOPL3RiffEffectsOfChannel(TEngineChannel& channel);
  void ProcessOPL3RiffEffects();
  // Carries out the commands of the tick's riff lines that wait for the channel's note of the tick
  // to be struck (and its instrument laid out).
  void ProcessOPL3RiffWaitingCommands(TEngineChannel& channel);
  void OPL3SplitRowCommands(TEngineChannel& channel);
  int32_t OPL3TakeEffectValue(TEngineChannel& channel, int32_t& effect, int32_t& value);
  bool OPL3ColumnFirstOnRow(const TEngineChannel* channel, int32_t effect, int32_t value) const;
  int32_t ProcessOPL3SmallCommand(TEngineChannel& channel, int32_t effect, int32_t value);
  // The OPL3 commands of the effect column (216..265) and of the volume column (216..235); false
  // when the number is none of them.
  bool OPL3EffectCommand(TEngineChannel& channel, int32_t effect, int32_t value, int32_t parameter);
  bool OPL3VolumeCommand(TEngineChannel& channel, int32_t command, int32_t value);
  bool OPL3RowHasOrder(const TEngineChannel& channel) const;
  void OPL3RowOrders(TEngineChannel& channel);
  // Sixteenth-semitone mode (EngineTrackOPL3Sixteenth.cpp): the note set-up of the engine's note
  // start, the glide the row commands arm for the next note, and the per-tick routines of the
  // row processing.
  void StartOPL3FineNote(TEngineChannel& channel, int32_t note, bool isPortamento);
  bool OPL3FineGlideArmed(const TEngineChannel& channel) const;
  void ProcessOPL3FineRowCommand(TEngineChannel& channel);
  void ProcessOPL3KeyOffCount(TEngineChannel& channel);
  void ProcessOPL3FineGlide(TEngineChannel& channel);
  void ProcessOPL3InstrumentTremolo(TEngineChannel& channel);
  int32_t OPL3FineArpeggioStep(TEngineChannel& channel);
  void ProcessOPL3FineVibrato(TEngineChannel& channel, int32_t offset);
  void WriteOPL3FineWord(TEngineChannel& channel, int32_t pitch);

  // --- MIDI macros (EngineTrackMIDIConfig.cpp) ---
  void ResetMIDIConfig();

  // --- Voice filter coefficients (EngineTrackVoiceFilter.cpp) ---
  // A cut-off 0..127 under an envelope factor -256..256 in hertz for the classic filter types.
  int32_t CutoffZuFrequenz(float cutoff, float envelopeFactor) const;
  // Glides, overrides, swings and separation into the cut-off and resonance, then the voice's
  // filter coefficients for its FilterType.
  void SetzeCutoffKanalFilter(TEngineChannel& channel, bool resetHistory, bool startCutoffGlide,
                              bool startResonanceGlide, bool glideStep);
  // The filter's step at the end of a voice's tick; filterUpdated: an envelope already recomputed it.
  void SetFilterAtEnd(bool filterUpdated, TEngineChannel& channel);
  // The filter after a new target cut-off (before: the target until now), unless the target
  // jumped by 16 or more on a silent voice whose filter runs: that change waits for the next note.
  void UpdateCutoffTarget(TEngineChannel& channel, float before);
  // The cell's filter column: below 128 the target cut-off, 128..143 the target resonance.
  void ApplyFilterColumn(TEngineChannel& channel);
  // The cell's panning column, as when the note started: 0..127 a position, 128 and up surround.
  static void ApplyPanningColumn(TEngineChannel& channel);

  // --- Per-tick pitch: period pipeline and sample step (EngineTrackVoicePitch.cpp) ---
  // Every step takes the tick's period by reference; filterUpdated is set when the pitch envelope
  // recomputed the filter.
  void ProcessPeriodPart(bool& filterUpdated, TEngineChannel& channel);
  void ProcessMinimalPeriodClipping(int32_t& period, TEngineChannel& channel);
  void GetPeriodData(int32_t& period, TEngineChannel& channel);
  void ProcessPeriodGlissandoPortamento(int32_t& period, TEngineChannel& channel);
  void ProcessPeriodArpeggio(int32_t& period, TEngineChannel& channel);
  // The arpeggio's step of one tick by the song's arpeggio style; running and base are the
  // parameter and note of an arpeggio that runs on past its row (Impulse Tracker style only).
  void ArpeggioStep(int32_t& period, TEngineChannel& channel, int32_t running, int32_t base);
  void ClippingPeriodToAmigaLimits(int32_t& period, TEngineChannel& channel);
  void ProcessPitchAutomation(int32_t& period, TEngineChannel& channel);
  void ProcessPeriodVibrato(int32_t& period, TEngineChannel& channel);
  void ProcessAutoVibrato(int32_t& period, TEngineChannel& channel);
  void ProcessPeriodSwing(int32_t& period, TEngineChannel& channel);
  void ScaleTickPeriod(int32_t& period, TEngineChannel& channel, int64_t numerator, int64_t denominator, int32_t whole);
  void MoveTickPeriodInPitch(int32_t& period, TEngineChannel& channel, int64_t value);
  void ProcessPeriodPitchSeparation(int32_t& period, TEngineChannel& channel);
  void CheckPeriodValueRange(int32_t& period, TEngineChannel& channel);
  uint32_t CalculatePeriodFrequency(int32_t& period, TEngineChannel& channel);
  void CheckPeriodValueRangeAfterCalculation(int32_t& period, TEngineChannel& channel) {}
  void CalculateMixFrequency(uint32_t frequency, TEngineChannel& channel);
  void CheckForCorrectMixFrequencySpeed(TEngineChannel& channel);

  // --- MIDI macros run on a voice (EngineTrackMIDIMacros.cpp) ---
  void VerarbeiteMIDIMacro(TEngineChannel& channel, const TMIDIString& macro, uint8_t param, bool smooth);

  // --- Player MIDI output (EngineTrackMIDIOut.cpp) ---
  void VerarbeiteMIDIReset();
  void VerarbeiteMIDIOut(TEngineChannel& channel, bool noteEvent);
  // Diagnostic counters of the MIDI output, program-wide and never reset (the song test mode
  // prints them): calls, calls that found an instrument, plug-in operators matched, and matches
  // per instrument number 0..63 and plug-in number 0..15.
  inline static int64_t MIDIOutCalls = 0;
  inline static int64_t MIDIOutWithInstrument = 0;
  inline static int64_t MIDIOutMatched = 0;
  inline static std::array<std::array<int64_t, 16>, 64> MIDIOutPairs{};

  // --- Tick and row engine (EngineTrackPlay.cpp) ---
  void VerarbeiteTick();
  bool AktualisiereTick();
  bool ProcessTick();
  bool ProcessTickLogic();
  bool ProcessRowLogic();
  void ProcessNavigationLogio();
  void CheckRow();

  // --- Per-tick passes and the channel row work (EngineTrackPasses.cpp) ---
  void ProcessAutomations();
  void ProcessPatternEffects();
  void ProcessPluginEffects();
  void ProcessChannelEffects();
  bool SkipIt(int32_t note, int32_t instrument, bool noInstrument) const;
  // One channel's row work on this tick: note delay, note start, the set columns, then the
  // volume column and the effect column.
  void ProcessChannelRow(TEngineChannel* channel);

  // --- Speed, tempo, pattern loop and pattern delay (EngineTrackFlow.cpp) ---
  void SetzeSpeed(int32_t value);
  void SetzeBPM(int32_t value, bool slideAllowed);
  // What the speed and tempo commands make of a speed or a tempo (the song walk asks them too).
  int32_t SpeedOfCommand(int32_t speed, int32_t value) const;
  int32_t BPMOfCommand(int32_t bpm, int32_t value, bool slideAllowed, bool firstTick) const;
  // Scream Tracker 2's tempo command: the speed in the low byte of the parameter, the fine tempo in
  // the low nibble of the high byte (see EngineST2Tempo.h).
  void SetzeST2Tempo(int32_t parameter);
  void EfxPatternLoop(TEngineChannel& channel, int32_t parameter);
  int32_t PatternSchleife(TEngineChannel& channel, int32_t count);
  void EfxPatternDelay(TEngineChannel& channel, int32_t parameter);
  bool IstEinGueltigerRueckwartsSprung(int32_t order, int32_t row, int32_t targetOrder, int32_t targetRow) const;
  enum class TJumpBackOutcome : uint8_t { Finite, Repeats, Loops };
  TJumpBackOutcome FollowJumpBack(int32_t order, int32_t row, int32_t targetOrder, int32_t targetRow) const;

  // --- Periods and frequencies (EngineTrackPeriods.cpp) ---
  int32_t NoteZuPeriode(int32_t note, int32_t finetune, uint32_t baseFrequency) const;
  int32_t PeriodeZuNote(int32_t period) const;
  uint32_t PeriodeZuFrequenz(int32_t period, uint32_t baseFrequency, int32_t fraction) const;
  uint32_t ImpulseTrackerFrequency(int32_t period, uint32_t baseFrequency, int32_t fraction) const;
  // Songs of Impulse Tracker's frequencies with linear slides slide and vibrate in the pitch their
  // periods sound at, so that a step is 1/192 octave at every height (in the period's own unit a
  // step rounded to a whole unit grew to 8 cents at C-8). Their voices keep the period's fraction
  // in 1/256 of a unit (PeriodFraction). A period in those units as the note index it sounds at
  // and the semitones above that note's (0 exactly on a note's own period), and back.
  struct TImpulseTrackerPitch {
    int32_t Index;
    long double Semitones;
  };
  static constexpr int32_t ImpulseTrackerNotes = 120;
  TImpulseTrackerPitch ImpulseTrackerPitch(int64_t finePeriod, uint32_t baseFrequency) const;
  int64_t ImpulseTrackerFinePeriod(long double pitch, uint32_t baseFrequency) const;
  bool SlidesInPitch(const TEngineChannel& channel) const;
  // The period (in 1/256 of its unit) moved by a number of semitones, up for a positive one.
  int64_t MovedInPitch(int64_t finePeriod, long double semitones, uint32_t baseFrequency) const;

  // --- Pitch, volume, panning and extended effects (EngineTrackEffectCommands.cpp) ---
  void VerarbeiteFrequenzSlide(TEngineChannel& channel, int32_t delta);
  // A slide that takes the period to 0 or below stops the note: Impulse Tracker fades it out
  // (ITLowPeriodStopsNote), Scream Tracker 3 ends its sample (ST3LimitPeriod); an FM voice holds.
  void StopAtPeriodEnd(TEngineChannel& channel) const;
  void PortamentoUp(TEngineChannel& channel, int32_t parameter, bool fromVolumeColumn);
  void PortamentoDown(TEngineChannel& channel, int32_t parameter, bool fromVolumeColumn);
  void FinePortamentoUp(TEngineChannel& channel, int32_t value);
  void FinePortamentoDown(TEngineChannel& channel, int32_t value);
  void ExtraFinePortamentoUp(TEngineChannel& channel, int32_t value);
  void ExtraFinePortamentoDown(TEngineChannel& channel, int32_t value);
  void TonePortamento(TEngineChannel& channel, int32_t parameter);
  void Vibrato(TEngineChannel& channel, int32_t parameter);
  void FineVibrato(TEngineChannel& channel, int32_t parameter);
  void NoteSlide(TEngineChannel& channel, int32_t parameter, int32_t direction);
  void VolumeSlide(TEngineChannel& channel, int32_t parameter, bool deferred);
  void FineVolumeUp(TEngineChannel& channel, int32_t value, bool ownMemory);
  void FineVolumeDown(TEngineChannel& channel, int32_t value, bool ownMemory);
  void KanalVolSlide(TEngineChannel& channel, int32_t parameter);
  void GlobalVolSlide(TEngineChannel& channel, int32_t parameter);
  void PanningSlide(TEngineChannel& channel, int32_t parameter, bool useMemory);
  void Tremolo(TEngineChannel& channel, int32_t parameter);
  void Panbrello(TEngineChannel& channel, int32_t parameter);
  void ErweiterteMODEffekte(TEngineChannel& channel, int32_t parameter);
  void ErweiterteS3MEffekte(TEngineChannel& channel, int32_t parameter);
  void ErweiterteKanalEffekte(TEngineChannel& channel, int32_t value);
  void RetrigNote(TEngineChannel& channel, int32_t parameter);
  void NoteCut(TEngineChannel& channel, int32_t tick);
  void GapperNote(TEngineChannel& channel, int32_t parameter);
  // The effect column of one channel on this tick; the values come from the channel's row cell.
  struct TEngineRowContext {
    int32_t Note = 0;
    int32_t Instrument = 0;
    int32_t VolumeCommand = evcNone;
    int32_t VolumeValue = 0;
    int32_t Effect = 0;
    int32_t ParameterLow = 0;
    int32_t ParameterWord = 0;
    int32_t NoteDelayTick = 0;
    bool TonePortamento = false;
    bool RowOrdersDone = false;
  };
  void EffectCommands(TEngineChannel& channel, const TEngineRowContext& row);
  void VolumeEffectCommands(TEngineChannel& channel, const TEngineRowContext& row);

  // --- Note start (EngineTrackNoteStart.cpp): the instrument and the note of a cell. ---
  // Always true. applyVolume asks for the start volume, resetEnvelopes for the envelope restart.
  bool NeuesInstrument(TEngineChannel& channel, int32_t instrument, bool isPortamento, bool applyVolume,
                       bool resetEnvelopes);
  // note: a cell's note (TEngineNote): a note, a fade, a cut or an off.
  void NewNote(TEngineChannel& channel, int32_t note, bool isPortamento, bool resetSwings);
  // A panning taken from an instrument or a sample (a surround set by hand goes with it).
  void TakePanning(TEngineChannel& channel, int32_t panning);
  // A struck note without instrument number: the panning of its instrument and of the sample it
  // plays, where they have one.
  void TakeNotePanning(TEngineChannel& channel);

  // --- Envelopes, envelope LFOs and fade-out (EngineTrackEnvelopes.cpp) ---
  // A song that puts envelope positions away after stepping them (XM and IT do) reads every
  // envelope one tick behind its stored position.
  int32_t EnvelopeReadOffset() const;
  // Whether the envelope takes part on this tick for a voice whose switch is `on`.
  bool EnvelopeUsed(const TEngineEnvelope& envelope, bool on, int32_t position) const;
  void AddEnvelopePositions(bool isBackgroundVoice, TEngineChannel& channel);
  // positionJustSet: an effect has set the position since the last step (Lxx).
  void AddEnvelopePosition(TEngineChannel& channel, const TEngineEnvelope& envelope, int32_t& position, bool on,
                           bool isBackgroundVoice, bool positionJustSet = false);
  void ProcessEnvelopeLFO(const TEngineChannel& channel, const TEngineEnvelope* envelope, TEngineChannelLFOData& lfo);
  void ProcessVolumePanEnvelopes(int32_t& tickVolume, TEngineChannel& channel);
  void ProcessVolumeEnvelope(const TEngineInstrument& instrument, int32_t& tickVolume, TEngineChannel& channel);
  void ProcessPanningEnvelope(const TEngineInstrument& instrument, TEngineChannel& channel);
  void ProcessFadeOutVolume(const TEngineInstrument& instrument, int32_t& tickVolume, TEngineChannel& channel);
  void ProcessEnvelopeNoteCut(int32_t& tickVolume, TEngineChannel& channel);
  void CutKeyOffWithoutFadeOut(TEngineChannel& channel);
  void ProcessPanPitchSeparation(const TEngineInstrument& instrument, TEngineChannel& channel);
  // Called by the pitch pipeline; sets filterUpdated when the envelope recomputed the filter.
  void ProcessPitchEnvelope(bool& filterUpdated, int32_t& tickPeriod, TEngineChannel& channel);
  void ProcessFilterEnvelope(bool& filterUpdated, TEngineChannel& channel);
  void ProcessFilterResonanceEnvelope(bool& filterUpdated, TEngineChannel& channel);

  // --- Per-tick voice work: volume, panning, ramps and the voice list (EngineTrackVoices.cpp) ---
  // One voice's tick; false when the voice list is full.
  bool ProcessChannel(TEngineChannel* channel, bool isNNAVoice);
  bool SkipChannel(const TEngineChannel& channel) const;
  void CheckChannelInfoData(TEngineChannel& channel);
  bool CheckIfChannelUnused(bool isNNAVoice, TEngineChannel& channel);
  void ResetInfoData(bool& filterUpdated, int32_t& tickVolume, TEngineChannel& channel);
  void UpdateChannelInfos(bool& filterUpdated, int32_t& tickVolume, bool isNNAVoice, TEngineChannel& channel);
  void ProcessVolumePart(int32_t& tickVolume, TEngineChannel& channel);
  void ProcessVolumeTremolo(int32_t& tickVolume, TEngineChannel& channel);
  void ProcessVolumeTremor(int32_t& tickVolume, TEngineChannel& channel);
  void ProcessVolumePitchSeparation(int32_t& tickVolume, TEngineChannel& channel);
  void CalculateRealVolume(int32_t tickVolume, TEngineChannel& channel);
  void ProcessPanbrello(TEngineChannel& channel);
  void CheckForRamping(TEngineChannel& channel);
  void ClippingVUValues(TEngineChannel& channel);
  void UpdateVolumeData(TEngineChannel& channel);
  void CalculatePanning(TEngineChannel& channel);
  void CalculateRampingValues(TEngineChannel& channel);
  bool AddChannelToMixerArray(TEngineChannel& channel);
  void ResetChannelInfoDataIfInactive(TEngineChannel& channel);

  // --- New-note actions and background voices (EngineTrackNNA.cpp) ---
  // instrument: the cell's instrument number (0 none); retrigger: called by the retrigger effect.
  void UeberpruefeNNA(TEngineChannel& channel, int32_t instrument, int32_t note, bool retrigger);
  // The pool voice to take the channel's sound, stealing the quietest when all are busy; null
  // when the pool is empty or the channel's sound is already silent.
  TEngineChannel* HoleNNAKanal(const TEngineChannel& channel);

  // 1. Row-repeat and navigation requests.
  int32_t PatternDelay = 0;
  int32_t PatternDelayCounter = 0;
  int32_t FinePatternDelay = 0;
  int32_t BreakRow = -1;
  int32_t JumpOrder = -1;
  int32_t LoopRow = -1;

  // 2. Mixer-facing settings.
  int32_t MixFrequency = 44100;
  int32_t MaxMixerChannels = 0;
  int32_t TrackChannelCount = 0;  // the lengths of the channel arrays
  int32_t DrumChannelCount = 0;
  int32_t UserChannelCount = 0;

  // 3. Tick flags.
  bool FirstTickOfRepeat = false;
  bool SlideOnRepeatTick = false;
  bool FirstTick = false;

  // 4.
  uint32_t RandomSeed = InitialRandomSeed;

  // 5. Tick length, 32.32 samples.
  int64_t WaitSamples = 1;
  int64_t WaitSamplesFraction = 0;

  // 6.
  TEngineTrackType TrackType = ettNone;
  TEngineTrackRegion TrackRegion = etrPAL;

  // 7. Content: slot 0 of samples and instruments always exists; 1..512 are null until used.
  std::array<std::unique_ptr<TEngineSample>, TrackSlotCount> Samples;
  std::array<std::unique_ptr<TEngineInstrument>, TrackSlotCount> Instruments;
  std::array<std::unique_ptr<TEnginePattern>, TrackPatternSlots> Patterns;

  // 8. Channels.
  TEngineChannelArray TrackChannels;  // kind 0, numbered 0..n − 1
  TEngineChannelArray NNAChannels;    // kind 2, number −1, background voices
  std::vector<TEngineChannel*> MixerChannels;  // the mixer's voice list; owns nothing
  TEngineChannelArray DrumChannels;   // kind 1, numbered 0..n − 1
  TEngineChannelArray UserChannels;   // kind 4, numbered 0..n − 1
  TEngineChannel* LastNNAChannel = nullptr;
  std::unique_ptr<TEngineChannel> PreviewChannel;  // kind 5, number 0
  std::vector<TEngineChannelSettings> DrumChannelSettings;
  std::vector<TEngineChannelSettings> UserChannelSettings;
  std::vector<TEngineChannelSettings> ChannelSettings;
  TEnginePatternOrder PatternOrder;
  TEnginePatternOrder SecondPatternOrder;
  std::array<int32_t, PatternOrderEntries> OrderVisits{};

  // 9. Plug-in parameter change queue, sorted by offset, and its spare nodes.
  PEngineTrackPluginParameterChangeEvent PluginParameterChangeEventQueue = nullptr;
  PEngineTrackPluginParameterChangeEvent PluginParameterChangeEventFreeList = nullptr;

  // 10. Further content.
  std::unique_ptr<TEnginePolyphonicTrackList> PolyphonicTracks;
  TEngineDrumInstruments DrumInstruments;
  TEngineDrumPatterns DrumPatterns;
  TEngineDrumPatternAutomations DrumPatternAutomations;
  TEngineDrumPatternNames DrumPatternNames;
  std::unique_ptr<TEngineMIDIControllerAutomations> MIDIControllerAutomations;

  // 11. Per-sample decay of the click-removal tails.
  float ClickRemovalFactor = 0.992f;

  // 12. FM chip state.
  std::unique_ptr<TCrestOPL3> OPL3;
  TEngineOPL3ChannelInfoArray OPL3ChannelInfos;
  TEngineOPL3RhythmInfoArray OPL3RhythmInfos;
  bool OPL3ChipPlayed = false;
  uint8_t OPL3FourOpMask = 0;
  uint8_t OPL3DrumKeys = 0;
  // The voices keyed at the end of the tick's tracks, in the order struck.
  std::array<uint8_t, 18> OPL3WaitingKeys{};
  int32_t OPL3WaitingKeyCount = 0;
  // The voices whose new word waits for the end of the tick's voice pass, in the order pitched,
  // with the F-number the register takes.
  struct TOPL3WaitingWord {
    uint8_t Voice;
    uint16_t FNumber;
  };
  std::array<TOPL3WaitingWord, 18> OPL3WaitingWords{};
  int32_t OPL3WaitingWordCount = 0;
  int32_t OPL3RiffNesting = 0;       // riffs being started from riff lines, one inside the other
  std::vector<TEngineOPL3ArpeggioTable> OPL3ArpeggioTables;  // 255, numbered from 1
  std::vector<TEngineOPL3VibratoTable> OPL3VibratoTables;    // 255, numbered from 1
  TEngineOPL3Riffs OPL3Riffs;
  int32_t InitialMacroSpeedup = 1;
  int32_t MacroSpeedup = 1;
  std::array<int32_t, 256> OPL3VibTremTable{};
  int32_t OPL3VibTremLength = 0;
  int32_t OPL3VibTremStep = 0;
  // Macro sub-ticks of the current tick: how many (the macro speed-up), which one runs (1 for
  // the tick itself; the register log records index − 1), the samples to the next one and the
  // tick's length in samples.
  int32_t MacroSubTickCount = 1;
  int32_t MacroSubTickIndex = 1;
  int64_t MacroSubTickDelta = 0;
  int64_t MacroTickLength = 0;
  TEngineOPL3LogEntries OPL3LogEntries;
  int32_t OPL3LogCount = 0;
  bool OPL3Logging = false;
  std::string OPL3LogFileName;

  // 13. Song texts.
  std::string Name;
  std::string Message;
  std::string Author;
  std::string RightsNotice;

  // 14. Counters of the bookkeeping and the loaders.
  int32_t HighestPattern = 0;
  int32_t LastOrderIndex = 0;
  int32_t PatternCount = 0;
  int32_t InstrumentCount = 0;
  int32_t SampleCount = 0;

  // 15. Channel counts as requested (the arrays may be shorter: see the *ChannelCount fields).
  int32_t TrackChannelsCount = 0;  // 1..256
  int32_t DrumChannelsCount = 0;   // 0..256
  int32_t UserChannelsCount = 0;   // 0..4096
  int32_t LegacyInfoValue = 0;
  // The version word of the native file's "INFO" chunk, as read; nothing depends on it.
  uint16_t FormatVersion = 0;

  // 16.
  int32_t VolumeRampLength = 64;

  // 17. Tempo limits (16.16 with the fractions below).
  int32_t MinimalBPM = 1;
  int32_t MaximalBPM = 255;

  // 18. Format and FM chip song options.
#define ENGINE_TRACK_OPTION_DECLARE(type, name, value, group) type name = value;
  ENGINE_TRACK_OPTIONS(ENGINE_TRACK_OPTION_DECLARE)
#undef ENGINE_TRACK_OPTION_DECLARE
  int32_t MinimalBPMFraction = 0;
  int32_t MaximalBPMFraction = 0;

  // 19. Voice counters.
  int32_t MixerChannelsUsed = 0;
  int32_t ActiveChannelCount = 0;
  int32_t PeakChannelCount = 0;
  int32_t NNAChannelsCount = 0;  // 1..256
  int32_t VoiceLimit = 0;

  // 20. Global volume.
  float GlobalVolumeRampCurrent = 1.0f;
  float GlobalVolumeRampTarget = 1.0f;
  float GlobalVolumeRampStep = 0.0f;
  int32_t GlobalVolume = 256;  // 0..256
  int32_t MixingVolume = 48;   // pre-amplification in 1/128
  // The mix level of the tracker that made the song, beside the pre-amplification the file
  // stores (1: none of its own). Not saved: a reader sets it from the file's tracker.
  double TrackerMixLevel = 1.0;

  // 21. Tempo and song position. The tempo is BPM.BPMFraction in 16.16.
  int32_t Speed = 6;
  int32_t TempoTicks = 6;
  int32_t BPMFraction = 0;
  int32_t BPM = 125;
  int32_t RepeatsLeft = -1;
  int32_t RestartPosition = 0;
  int32_t TrackLength = 0;
  int32_t TrackEndPosition = 0;
  bool SongEnded = false;
  bool SongEndPending = false;

  // 22. Song flags.
  bool Stereo = false;
  bool OldEffects = false;
  bool AmigaLimits = false;
  bool InstrumentMode = false;
  bool CompatibleMode = false;
  bool EmbeddedMIDIConfiguration = false;
  bool LinearSlides = false;
  bool FastVolumeSlides = false;
  bool ExtendedFilterRange = false;
  bool NullVolumeOptimization = false;
  // XM and IT bit 15 (set = off); kept apart from the null volume switch, which is IT bit 1.
  bool NullFilterOptimization = false;
  bool OriginalImpulseTrackerFilter = false;

  // 23. Play behaviour.
  TEnginePlayBehaviourSet PlayBehaviour;
  bool PlayBehaviourLoaded = false;
  bool PlayBehaviourKindsLoaded = false;

  // 24. Panning.
  uint8_t StereoSeparation = 128;
  uint8_t PanningLaw = 0;

  // 25. Start values, copied by play start.
  int32_t InitialSpeed = 6;
  int32_t InitialBPM = 125;
  int32_t InitialBPMFraction = 0;
  int32_t InitialGlobalVolume = 256;
  int32_t RepeatCount = -1;  // −1 endless

  // 26. Position state of the row engine.
  int32_t TickCounter = 0;
  int32_t FourTickPhase = 0;
  bool EveryFourthTick = false;
  int32_t RoundOfThreeCounter = 0;
  int32_t RowTick = 0;
  int32_t CurrentPattern = 0;
  int32_t CurrentDrumPattern = 0;
  int32_t CurrentRow = 0;
  int32_t CurrentOrder = 0;
  bool GlobalVolumeRampJump = false;
  int32_t NextRow = 0;
  int32_t LoopRowCarry = 0;
  // The order a position jump named while it waits for the pattern's end or a break (Scream
  // Tracker 2); -1 when none waits.
  int32_t PendingJumpOrder = -1;
  int32_t NextOrder = 0;
  int32_t QueuedOrder = -1;

  // 27. Period limits.
  int32_t MinimalPeriod = 16;
  int32_t MaximalPeriod = 32767;

  // 28. Editor and transport.
  bool EditorMode = false;
  bool Playing = true;
  TEngineModifiedFlag Modified;

  // 29.
  int32_t GlobalVolumeSlideMemory = 0;

  // 30. Extension data kept for re-saving.
  TKavoStream ITHistory;
  TKavoStream EQFXData;
  std::array<TKavoStream, TrackPluginDataBlocks> PluginData;
  bool ImportPluginsPending = false;

  // 31.
  TMIDIConfig MIDIConfig;

  // 32. Row highlighting and effect options.
  uint8_t HighlightBeat = 4;
  uint8_t HighlightMeasure = 16;
  bool PatternPlayMode = false;
  bool QuadSurroundMode = false;
  bool GlobalFilterMode = false;
  TEnginePatternCompressionLevel ActivePatternCompression = epclFast;
  TEnginePatternCompressionLevel PatternCompressionLevel = epclGood;
  TEngineEffectLetterSet EffectLetterSet = eelsS3MIT;
  bool AutomationSeparateVolume = true;

  // 33. Plug-in content.
  std::unique_ptr<TEnginePluginAutomations> PluginAutomations;
  std::unique_ptr<TEnginePluginEffects> PluginEffects;

  // 34. Rendering state.
  int32_t MixerBufferSamples = 0;
  bool OfflineRendering = false;
  bool Exporting = false;
  bool SaveKeepsFileName = false;
  int64_t PlayTime = 0;  // seconds, 32.32
  TEngineTrackMixer* Mixer = nullptr;  // not owned

  // 35.
  bool NoteResetsFilter = true;
  bool InitialNoteResetsFilter = false;
  int32_t InitialTempoRowsPerBeat = 0;  // 0: classic tempo
  int32_t TempoRowsPerBeat = 0;

  // 36. File names: what the last load worked on and found. The song's file as the program keeps
  // it (the name it goes by, the file it was loaded from or saved to) is the program's record, taken
  // from these once a load succeeds.
  // The file name a loader works on (it finds companion files beside it); readers of formats the
  // program cannot write give it the native extension.
  std::string LoadFileName;
  // The file LoadFromFile read the song from, as it was named: a song converted at load keeps
  // this name while its LoadFileName (and the name it is saved under) changes. The readers' Clear
  // leaves it; a new song (ClearEx) empties it.
  std::string SourceFileName;
  // The member of the archive LoadFileName names that the song was loaded from; empty when the
  // file itself held the song, or an archive inside the archive did (which a save cannot reach).
  std::string ZIPMember;

  // 37. Solo settings, −1 none.
  int32_t SoloChannel = -1;
  int32_t SoloInstrument = -1;
  int32_t SoloSample = -1;

  // 38.
  std::unique_ptr<TEngineModularManager> ModularManager;

  // 39. Row visits of the loop detection.
  std::array<int32_t, PatternOrderEntries> RowVisitCounts{};
  int32_t RowVisitOrder = 0;

  // 40. Load and import options.
  bool ModularDataLoadable = true;
  int32_t MIDIRowsPerBeat = 0;
  int32_t MIDIPatternSize = 0;
  bool MIDIExactScan = false;
  bool MIDIFullModConvert = true;
  // The song's own sound bank, or none: the MIDI import's full convert looks in it after the bank
  // handed to the import and before the General MIDI bank found at start-up. Clear keeps it.
  std::unique_ptr<TEngineInstrumentBank> InstrumentBank;

  // 41.
  uint8_t PitchFactor = 128;
  bool InvalidNoteSkipsChannelOption = false;

private:
  // Module type conversion steps (EngineTrackConvert.cpp).
  void ForEachCell(const std::function<void(TEnginePatternNote&)>& visit);
  void ConvertCellEffects(TEnginePatternNote& cell, TEngineTrackType type);
  void ConvertRowsPerBeatTempo(TEngineTrackType newType);
  void ResetOptions(TTrackOptionGroup group);
  void ClearSettings();
  void ClearGlobalVolume();
  void ClearFMInstrumentData();
  void ClearSongContent();
  void EmptyChannelNames();
  void ResizeSongPatterns(int32_t rows);
  // Shared steps of play start and the resets.
  void ResetTickCounters();
  void StartGlobalVolumeAndChip();
  void ResetChannelsFromSettings(const TEngineChannelArray& channels,
                                 const std::vector<TEngineChannelSettings>& settings);
  void ResetDrumLikeChannels(const TEngineChannelArray& channels, const std::vector<TEngineChannelSettings>& settings);
  void ApplyTrackFMStartSwitches(TEngineChannel& channel, size_t track);
  void ResetGraphAndChip();
  void StartTimingFromMixRate();
  // The start Reset and ForceReset share: the parameter queue, the tick counters, global volume
  // and chip, the visited orders, the preview voice and the track voices from their settings.
  void ResetToSongStart();
  void RebuildChannelArray(TEngineChannelArray& channels, int32_t count, int32_t kind, bool numbered, bool child);
};
