/*
 * Turns a module type into the set of playback quirks its songs can have and the set they start
 * with, and provides the set arithmetic and the name lookups for flags and fields. The per-type
 * data is constant: flag lists feed one row per track type, and BehaviourOf picks the row for both
 * GetPlayBehaviourSupported and GetPlayBehaviourDefault. The default is built in a fixed order: a
 * base set, then the seven fields, then the added flags, then the removed ones. The catalogue
 * lookups walk the flag table of the header, while the field functions go through FieldOf, so both
 * accept numbers that have no entry. No function keeps state between calls.
 */
#include "Engine/Playback/EnginePlayBehaviour.h"

#include <bit>

namespace {

// --- Flag lists of the per-type tables, in flag-number order --------------------------------------

constexpr TEnginePlayBehaviourFlag SupportedQXTExcluded[] = {
    pbfCompatiblePlay, pbfMPTOldSwingBehaviour, pbfMIDICCBugEmulation, pbfOldMIDIPitchBends,
    pbfLegacyReleaseNode, pbfReleaseNodePastSustainBug, pbfMIDIVolumeOnNoteOffBug, pbfLegacyPPQPos,
    pbfLegacyPluginNNABehaviour,
};

// Shared by ettIT and ettZMM. For IT the list is also the base of the default set, so a flag added
// here is on in every default IT set unless DefaultRemoveIT names it too; for ZMM it changes the
// supported set alone, because DefaultZMM is listed separately.
constexpr TEnginePlayBehaviourFlag SupportedIT[] = {
    pbfPeriodsAreHertz, pbfTempoClamp, pbfPerChannelGlobalVolSlide, pbfPanOverride,
    pbfITInstrWithoutNote, pbfITVolColFinePortamento, pbfITOutOfRangeDelay, pbfITPortaMemoryShare,
    pbfITPatternLoopTargetReset, pbfITFT2PatternLoop, pbfITPingPongNoReset, pbfITEnvelopeReset,
    pbfITClearOldNoteAfterCut, pbfITVibratoTremoloPanbrello, pbfITRetrigger,
    pbfITMultiSampleBehaviour, pbfITPortaTargetReached, pbfITPatternLoopBreak, pbfITOffset,
    pbfITSwingBehaviour, pbfITNNAReset, pbfITSCxStopsSample, pbfITEnvelopePositionHandling,
    pbfITPortamentoInstrument, pbfITPingPongMode, pbfITRealNoteMapping, pbfITHighOffsetNoRetrig,
    pbfITFilterBehaviour, pbfITNoSurroundPan, pbfITShortSampleRetrig, pbfITPortaNoNote,
    pbfITFT2DontResetNoteOffOnPorta, pbfITVolColMemory, pbfITPortamentoSwapResetsPos,
    pbfITEmptyNoteMapSlot, pbfITFirstTickHandling, pbfITSampleAndHoldPanbrello,
    pbfITClearPortaTarget, pbfITPanbrelloHold, pbfITPanningReset, pbfITInstrWithNoteOff,
    pbfITMultiSampleInstrumentNumber, pbfRowDelayWithNoteDelay, pbfITInstrWithNoteOffOldEffects,
    pbfITDoNotOverrideChannelPan, pbfITPatternLoopWithJumps, pbfITDCTBehaviour,
    pbfITPitchPanSeparation, pbfITResetFilterOnPortaSmpChange, pbfITInitialNoteMemory,
    pbfITNoSustainOnPortamento, pbfITEmptyNoteMapSlotIgnoreCell, pbfITOffsetWithInstrNumber,
    pbfITDoublePortamentoSlides, pbfITCarryAfterNoteOff, pbfITNoteCutWithPorta,
    pbfITVolColNoSlidePropagation, pbfITStoppedFilterEnvAtStart, pbfITCompatGxxCarryPortaWithIns,
    pbfMPTVibratoQuarterOffset, pbfITGlobalVolumeRange, pbfITPanningClearsSwing, pbfS3MTempoMemory,
    pbfS3MRetrigCounting, pbfEnvelopePositionPostIncrement, pbfITEnvelopeEndFade,
    pbfITEnvelopePickupAfterCut, pbfITEnvelopePartialReset, pbfITEmptyNoteMapSlotStopsNote,
    pbfITAutoVibratoReset, pbfITPortaKeepsSampleState, pbfITInvalidNoteFades,
    pbfITNoteCutKeepsVolume, pbfITLFOPositionHold, pbfITPortaKeepsFadeout, pbfITRetrigTremorNoReset,
    pbfITVibratoResetWithoutSample, pbfITAutoVibratoSweep, pbfITPanPitchSeparation, pbfITPanbrello,
    pbfITLFOStepsOnFirstTick, pbfITTremorTightCount, pbfITNewNoteActions, pbfITVolColOwnMemory,
    pbfS3MFinePortaInParameter, pbfITPortaParameterOnRowOnly, pbfS3MFineVolumeSlideInParameter,
    pbfITSlideDownNeedsEmptyUpper, pbfS3MFinePanSlideInParameter, pbfITGlobalVolSlideStrict,
    pbfITPatternDelayOncePerRow, pbfITWaveformOverThreeKeeps, pbfITRetrigKeepsVoice,
    pbfITRetrigKeepsPeriod, pbfS3MRetrigCounterKeeps, pbfS3MArpeggioArmsWithoutNote,
    pbfS3MArpeggioZeroArms, pbfITTremorParameterAdjust, pbfPanningIsEightBit,
    pbfS3MExtendedCommandMemory, pbfITRetrigParameterByte, pbfITKeepInstrumentOnNoteOff,
    pbfITInstrumentChangeKeepsNote, pbfS3MPortaSwapDropsSlide, pbfITEffectBeforeVolumeColumn,
    pbfTempoSplitAtThirtyTwo, pbfITNoteMapTranslates, pbfS3MClearsPendingInstrument,
    pbfITNoteClampAgain, pbfITPositionPastEndToStart, pbfITLowPeriodStopsNote,
    pbfITPortaKeepsNoteMapSample, pbfITNullFilterKeepsCutoff, pbfITInvalidNoteSkipsChannel,
    pbfChipNoteOffFades, pbfReverseFromLoopEnd, pbfITPortaInstrumentNewNoteAction,
    pbfITNoteTakesInstrumentPanning, pbfITNoteFrequencies, pbfEnvelopeOffHolds,
};

// Shared by ettXM, which derives its default from it, and ettMT2, which has its own default list.
// The prefix of a flag name does not tie it to one format: pbfITNewNoteActions and
// pbfMODNoteIsTransposed belong to this list as well.
constexpr TEnginePlayBehaviourFlag SupportedXM[] = {
    pbfFT2VolumeRamping, pbfTempoClamp, pbfPerChannelGlobalVolSlide, pbfPanOverride,
    pbfITFT2PatternLoop, pbfITFT2DontResetNoteOffOnPorta, pbfFT2Retrigger, pbfFT2VolColVibrato,
    pbfFT2PortaNoNote, pbfFT2KeyOff, pbfFT2PanSlide, pbfFT2ST3OffsetOutOfRange,
    pbfFT2RestrictXCommand, pbfFT2RetrigWithNoteDelay, pbfFT2SetPanEnvPos, pbfFT2PortaIgnoreInstr,
    pbfFT2VolColMemory, pbfFT2LoopE60Restart, pbfFT2ProcessSilentChannels,
    pbfFT2ReloadSampleSettings, pbfFT2PortaDelay, pbfFT2Transpose, pbfFT2PatternLoopWithJumps,
    pbfFT2PortaTargetNoReset, pbfFT2EnvelopeEscape, pbfFT2OutOfRangeDelay,
    pbfFT2PanWithDelayedNoteOff, pbfFT2VolColDelay, pbfFT2FinetunePrecision, pbfFT2NoteOffFlags,
    pbfRowDelayWithNoteDelay, pbfFT2MODTremoloRampWaveform, pbfFT2PortaUpDownMemory,
    pbfFT2PanSustainRelease, pbfFT2NoteDelayWithoutInstr, pbfFT2PortaResetDirection,
    pbfFT2AutoVibratoAbortSweep, pbfFT2OffsetMemoryRequiresNote, pbfFT2FinePortaSharedMemory,
    pbfFT2SlideUpperNibbleWins, pbfFT2FineCommandMemory, pbfFT2VibratoRampInverted,
    pbfTremoloFullDepth, pbfEnvelopePositionPostIncrement, pbfFT2EnvelopeLoopEndTick,
    pbfFT2PortaSampleChange, pbfFT2SamplePanningAlways, pbfFT2FadeoutNeedsInstrument,
    pbfFT2TremorStartValue, pbfFT2TremorCountdown, pbfITNewNoteActions, pbfMODVolumeSlideNibbleWins,
    pbfFT2SetFinetuneScale, pbfFT2RetrigVolumeColumnWins, pbfFT2OffsetIgnoredOnPorta,
    pbfMT2OffsetPastEndKeeps, pbfFT2VolColSlideIsVolumeSlide, pbfFT2GlobalVolumeOnLaterTick,
    pbfPanningIsEightBit, pbfFT2SetEnvPositionVolumeOnly, pbfFT2RetrigParameterHalves,
    pbfFT2NoteOffHandling, pbfFT2NoteOffRetrigs, pbfFT2ReloadClearsTremor, pbfFT2InstrumentFastRamp,
    pbfFT2NoteKeepsEnvelopes, pbfTempoSplitAtThirtyTwo, pbfFT2PositionJumpClearsBreak,
    pbfFT2FineVolumeNibbleMemory, pbfPatternLoopWaitsForOtherChannels,
    pbfFT2SampleTransposeFromSample, pbfMODNoteIsTransposed, pbfTempoFromRowsPerBeat, pbfReverseFromLoopEnd,
    pbfFT2PingPongTurn, pbfEnvelopeOffHolds, pbfFT2KeyOffFadesOut,
};

// Base of the S3M default too: what should be supported but off at the start has to be repeated in
// DefaultRemoveS3M.
constexpr TEnginePlayBehaviourFlag SupportedS3M[] = {
    pbfPeriodsAreHertz, pbfTempoClamp, pbfPanOverride, pbfITPatternLoopTargetReset,
    pbfITSCxStopsSample, pbfITPanbrelloHold, pbfFT2ST3OffsetOutOfRange, pbfST3NoMutedChannels,
    pbfST3EffectMemory, pbfST3PortaSampleChange, pbfST3VibratoMemory, pbfST3LimitPeriod,
    pbfST3PortaAfterArpeggio, pbfRowDelayWithNoteDelay, pbfST3OffsetWithoutInstrument,
    pbfST3RetrigAfterNoteCut, pbfST3SampleSwap, pbfOPLNoteOffOnNoteChange, pbfApplyUpperPeriodLimit,
    pbfST3TonePortaWithAdlibNote, pbfS3MIgnoreCombinedFineSlides, pbfS3MTempoMemory,
    pbfS3MRetrigCounting, pbfITPortaKeepsSampleState, pbfITAutoVibratoSweep, pbfITPanbrello,
    pbfITLFOStepsOnFirstTick, pbfS3MFinePortaInParameter, pbfS3MFineVolumeSlideInParameter,
    pbfS3MFinePanSlideInParameter, pbfST3PatternLoopIsGlobal, pbfITPatternDelayOncePerRow,
    pbfST3PatternDelayIgnoresZero, pbfS3MRetrigCounterKeeps, pbfST3SpeedHighBitIgnored,
    pbfS3MArpeggioArmsWithoutNote, pbfS3MArpeggioZeroArms, pbfS3MExtendedCommandMemory,
    pbfS3MPortaSwapDropsSlide, pbfST3VolumeSlideMemoryFromRow, pbfST3PatternBreakLimit,
    pbfS3MClearsPendingInstrument,
};

// Only the supported side of MOD. A flag added here stays off in the default set until DefaultMOD
// lists it too, as pbfMODVBlankTiming shows: supported, but not set at the start.
constexpr TEnginePlayBehaviourFlag SupportedMOD[] = {
    pbfMODVBlankTiming, pbfTempoClamp, pbfITPatternLoopTargetReset, pbfMODOneShotLoops,
    pbfMODIgnorePanning, pbfMODSampleSwap, pbfRowDelayWithNoteDelay, pbfFT2MODTremoloRampWaveform,
    pbfMODOutOfRangeNoteDelay, pbfMODTempoOnSecondTick, pbfMODNoEffectMemory,
    pbfMODFastVolumeRamping, pbfTremoloFullDepth, pbfMODVolumeSlideNibbleWins,
    pbfMODNoteIsTransposed, pbfMODPositionPastEndToLoop,
};

// Used by ettMTM and ettDMF. Their supported sets are equal; the defaults differ, since MTM also
// gets pbfAmigaFrequencyClock and MODFields while DMF keeps all fields at 0.
constexpr TEnginePlayBehaviourFlag SupportedMTM[] = {
    pbfPeriodsAreHertz, pbfTempoClamp, pbfPanOverride, pbfApplyOffsetWithoutNote,
    pbfPatternLoopWaitsForOtherChannels,
};

// The base list plus the two flags that take the pitch from the sample and move the note by the
// sample's relative note.
constexpr TEnginePlayBehaviourFlag SupportedMED[] = {
    pbfPeriodsAreHertz, pbfTempoClamp, pbfPanOverride, pbfPatternLoopWaitsForOtherChannels,
    pbfFT2SampleTransposeFromSample, pbfMODNoteIsTransposed,
};

// The last two flags stand in no other list here, so ettSTM is the only type whose default set
// turns them on.
constexpr TEnginePlayBehaviourFlag SupportedSTM[] = {
    pbfPeriodsAreHertz, pbfTempoClamp, pbfPanOverride, pbfITPanbrello, pbfITLFOStepsOnFirstTick,
    pbfS3MFinePortaInParameter, pbfS3MFineVolumeSlideInParameter, pbfS3MFinePanSlideInParameter,
    pbfPatternLoopWaitsForOtherChannels, pbfST2Tempo, pbfST2PositionJumpAtPatternEnd,
};

// Serves ettAMF only; ettAMF0 uses AmigaBaseType and so does not get the fine volume slide flag.
constexpr TEnginePlayBehaviourFlag SupportedAMF[] = {
    pbfPeriodsAreHertz, pbfTempoClamp, pbfPanOverride, pbfS3MFineVolumeSlideInParameter,
    pbfPatternLoopWaitsForOtherChannels,
};

// Reaches further than one format: BaseType, AmigaBaseType and the ettMDL row build on it, and
// BehaviourOf hands BaseType to types outside the table. A flag added here therefore turns up in
// the default set of each of these unless their Remove lists name it.
constexpr TEnginePlayBehaviourFlag SupportedBase[] = {
    pbfPeriodsAreHertz, pbfTempoClamp, pbfPanOverride, pbfPatternLoopWaitsForOtherChannels,
};

// The base list plus pbfSlidesInFrequency, kept apart so that the frequency slides do not spread
// to the other types built on SupportedBase.
constexpr TEnginePlayBehaviourFlag Supported669[] = {
    pbfPeriodsAreHertz, pbfTempoClamp, pbfPanOverride, pbfPatternLoopWaitsForOtherChannels, pbfSlidesInFrequency,
};

// Listed in full rather than derived, because the supported set of ettQXT is nearly the whole
// number range: deriving from it would also turn on unnamed numbers and the Fast Tracker 2 flags
// that answer the same question differently, such as pbfFT2OutOfRangeDelay beside
// pbfITOutOfRangeDelay.
constexpr TEnginePlayBehaviourFlag DefaultQXT[] = {
    pbfPerChannelGlobalVolSlide, pbfPanOverride, pbfITVolColFinePortamento, pbfITOutOfRangeDelay,
    pbfITPortaMemoryShare, pbfITPatternLoopTargetReset, pbfITVibratoTremoloPanbrello,
    pbfITMultiSampleBehaviour, pbfITPortaTargetReached, pbfITOffset, pbfITSwingBehaviour,
    pbfITNNAReset, pbfITSCxStopsSample, pbfITEnvelopePositionHandling, pbfITPortaNoNote,
    pbfITFT2DontResetNoteOffOnPorta, pbfITEmptyNoteMapSlot, pbfMPTVibratoQuarterOffset,
    pbfITGlobalVolumeRange, pbfS3MTempoMemory, pbfS3MRetrigCounting, pbfITEnvelopeEndFade,
    pbfITEnvelopePickupAfterCut, pbfITEnvelopePartialReset, pbfITAutoVibratoReset,
    pbfITPortaKeepsSampleState, pbfITInvalidNoteFades, pbfITNoteCutKeepsVolume,
    pbfITPortaKeepsFadeout, pbfITAutoVibratoSweep, pbfITPanPitchSeparation, pbfITPanbrello,
    pbfITLFOStepsOnFirstTick, pbfITTremorTightCount, pbfITNewNoteActions, pbfITVolColOwnMemory,
    pbfS3MFinePortaInParameter, pbfS3MFineVolumeSlideInParameter, pbfITSlideDownNeedsEmptyUpper,
    pbfS3MFinePanSlideInParameter, pbfITPatternDelayOncePerRow, pbfITRetrigKeepsPeriod,
    pbfS3MRetrigCounterKeeps, pbfS3MArpeggioArmsWithoutNote, pbfS3MArpeggioZeroArms,
    pbfITTremorParameterAdjust, pbfPanningIsEightBit, pbfS3MExtendedCommandMemory,
    pbfITRetrigParameterByte, pbfITKeepInstrumentOnNoteOff, pbfS3MPortaSwapDropsSlide,
    pbfTempoSplitAtThirtyTwo, pbfITNoteMapTranslates, pbfS3MClearsPendingInstrument,
    pbfITPositionPastEndToStart, pbfITLowPeriodStopsNote, pbfITPortaKeepsNoteMapSample,
    pbfITNullFilterKeepsCutoff, pbfTempoFromRowsPerBeat, pbfChipNoteOffFades, pbfChipIsPlayed,
    pbfChipRiffs, pbfChipPanningWithoutSound, pbfChipVolumeNeedsLayout,
    pbfChipEmptyInstrumentDropsVolume, pbfChipTremolo, pbfInstrumentPitchAndFilterSwing,
    pbfInstrumentPitchEnvelope, pbfInstrumentFilterEnvelope, pbfInstrumentResonanceEnvelope,
    pbfInstrumentPitchSeparation, pbfInstrumentsAreCarried, pbfInstrumentEmptyIsSilent,
    pbfInstrumentPlaysPlugin, pbfITSetActiveMacro, pbfPortaRestrikesWithoutNote,
};

// Not a subset of SupportedIT, the supported list of this type: pbfInstrumentsAreCarried,
// pbfInstrumentHasNoSample and others appear only on the default side. Code that intersects a
// default set with the supported one would lose them.
constexpr TEnginePlayBehaviourFlag DefaultZMM[] = {
    pbfTempoClamp, pbfITPatternLoopTargetReset, pbfITVibratoTremoloPanbrello, pbfS3MTempoMemory,
    pbfS3MRetrigCounting, pbfITPanbrello, pbfITLFOStepsOnFirstTick, pbfS3MFinePortaInParameter,
    pbfS3MFineVolumeSlideInParameter, pbfITSlideDownNeedsEmptyUpper, pbfS3MFinePanSlideInParameter,
    pbfITPatternDelayOncePerRow, pbfS3MRetrigCounterKeeps, pbfS3MArpeggioZeroArms,
    pbfITTremorParameterAdjust, pbfPanningIsEightBit, pbfS3MExtendedCommandMemory,
    pbfITRetrigParameterByte, pbfS3MPortaSwapDropsSlide, pbfS3MClearsPendingInstrument,
    pbfInstrumentsAreCarried, pbfInstrumentHasNoSample, pbfITSetActiveMacro,
    pbfPortaRestrikesWithoutNote,
};

// Differs from the XM default although both types share SupportedXM: pbfTempoSplitAtThirtyTwo,
// pbfITNewNoteActions and pbfTempoFromRowsPerBeat stay on here, while DefaultRemoveXM takes them
// away.
constexpr TEnginePlayBehaviourFlag DefaultMT2[] = {
    pbfFT2Retrigger, pbfFT2FinePortaSharedMemory, pbfFT2SlideUpperNibbleWins,
    pbfFT2FineCommandMemory, pbfFT2PortaSampleChange, pbfITNewNoteActions,
    pbfMODVolumeSlideNibbleWins, pbfFT2SetFinetuneScale, pbfPanningIsEightBit,
    pbfFT2RetrigParameterHalves, pbfFT2NoteOffHandling, pbfFT2InstrumentFastRamp,
    pbfFT2NoteKeepsEnvelopes, pbfTempoSplitAtThirtyTwo, pbfPatternLoopWaitsForOtherChannels,
    pbfFT2SampleTransposeFromSample, pbfMODNoteIsTransposed, pbfTempoFromRowsPerBeat,
    pbfInstrumentPitchEnvelope, pbfInstrumentFilterEnvelope, pbfInstrumentsAreCarried,
    pbfInstrumentEmptyIsSilent, pbfFT2KeyOffFadesOut,
};

// The Amiga clock and the inverted loop are set here without being in SupportedMOD. The ettMOD row
// has empty Add and Remove lists, so this list alone decides its default flags.
constexpr TEnginePlayBehaviourFlag DefaultMOD[] = {
    pbfTempoClamp, pbfITPatternLoopTargetReset, pbfRowDelayWithNoteDelay, pbfMODNoEffectMemory,
    pbfMODFastVolumeRamping, pbfTremoloFullDepth, pbfMODVolumeSlideNibbleWins,
    pbfMODNoteIsTransposed, pbfMODPositionPastEndToLoop, pbfAmigaFrequencyClock, pbfMODInvertLoop,
};

// Flags outside SupportedS3M that an S3M song still starts with. Without pbfChipIsPlayed in this
// list the default set would not let the song reach the FM chip.
constexpr TEnginePlayBehaviourFlag DefaultAddS3M[] = {
    pbfChipIsPlayed, pbfPortaRestrikesWithoutNote,
};

// Each of these is in SupportedS3M, so it remains a valid choice for the type and is merely off at
// the start.
constexpr TEnginePlayBehaviourFlag DefaultRemoveS3M[] = {
    pbfPeriodsAreHertz, pbfPanOverride, pbfFT2ST3OffsetOutOfRange, pbfST3SampleSwap,
    pbfS3MIgnoreCombinedFineSlides,
};

// None of these is in SupportedXM, so the XM default reaches beyond the supported set.
constexpr TEnginePlayBehaviourFlag DefaultAddXM[] = {
    pbfInstrumentsAreCarried, pbfInstrumentEmptyIsSilent, pbfFT2ZeroEnvelopeLoopNeedsLastNode,
};

// Fast Tracker 2 reads F20 as tempo 32 (speeds run 1..31), so an XM starts with the split at 31;
// a song converted from IT still carries its own split at 32.
constexpr TEnginePlayBehaviourFlag DefaultRemoveXM[] = {
    pbfFT2VolumeRamping, pbfPanOverride, pbfITFT2DontResetNoteOffOnPorta, pbfITNewNoteActions,
    pbfPatternLoopWaitsForOtherChannels, pbfTempoFromRowsPerBeat, pbfTempoSplitAtThirtyTwo,
};

// Extends the default beyond SupportedIT, which lacks all of these flags.
constexpr TEnginePlayBehaviourFlag DefaultAddIT[] = {
    pbfInstrumentPitchEnvelope, pbfInstrumentsAreCarried, pbfInstrumentEmptyIsSilent,
    pbfITSetActiveMacro, pbfPortaRestrikesWithoutNote,
};

// Stays in SupportedIT, so an IT song can still have it switched on.
constexpr TEnginePlayBehaviourFlag DefaultRemoveIT[] = {
    pbfITPortaKeepsNoteMapSample,
};

// Used by AmigaBaseType and the ettMTM and ettMED rows. Composer669Type leaves its Add list empty,
// which keeps the Amiga clock off there.
constexpr TEnginePlayBehaviourFlag DefaultAddAmiga[] = {
    pbfAmigaFrequencyClock,
};

// Shared by AmigaBaseType, Composer669Type, ettMTM and ettMED; without it pbfPanOverride would
// come through from their supported lists.
constexpr TEnginePlayBehaviourFlag DefaultRemoveAmiga[] = {
    pbfPanOverride,
};

// The ettMDL row combines this clock with NoFields, so its PitchScale stays 0, unlike the Amiga
// rows, which set 2.
constexpr TEnginePlayBehaviourFlag DefaultAddMDL[] = {
    pbfAmigaFrequencyClock,
};

constexpr TEnginePlayBehaviourFlag DefaultRemoveMDL[] = {
    pbfPanOverride,
};

// Used by BaseType and the ettDMF, ettSTM and ettAMF rows.
constexpr TEnginePlayBehaviourFlag DefaultRemoveOther[] = {
    pbfPanOverride,
};

using TFlagList = std::span<const TEnginePlayBehaviourFlag>;
using TFieldValues = std::array<uint8_t, PlayBehaviourFieldCount>;

// Decides how the Supported list of a row is read: as the flags to turn on, or as the holes in a
// full set.
enum class TSupportKind : uint8_t {
  Listed,      // exactly the listed flags
  AllExcept,   // every number 0..1023 except the listed ones
};

// Decides where the default starts. FromSupported follows later changes of the supported list,
// Listed does not.
enum class TDefaultKind : uint8_t {
  Listed,         // the listed flags on a cleared set
  FromSupported,  // the type's supported set
};

// How one module type's two sets are built. Add is applied before Remove; the lists never share a
// flag.
struct TTypeBehaviour {
  // The rows below are initialised by position, so a member moved or inserted here shifts the
  // meaning of every row.
  TSupportKind SupportKind;
  // Under AllExcept this holds the exclusions instead. The lists are spans that own nothing; they
  // stay valid because the arrays above live as long as the program.
  TFlagList Supported;
  TDefaultKind DefaultKind;
  // Read only when DefaultKind is Listed; rows that derive their default leave it empty.
  TFlagList Default;
  // One value for each entry of Fields, in the same order. Applied to the default set only; the
  // supported set keeps its fields at 0.
  TFieldValues Fields;
  // Applied for both default kinds; an empty list changes nothing.
  TFlagList Add;
  TFlagList Remove;
};

// Zero is a real choice in each field, not "unset": Scream Tracker pitch scale, Amiga round of
// three, plain Ixx and Qxx counting, ticks off the whole song, SC0 doing nothing and SD0 firing at
// once.
constexpr TFieldValues NoFields{0, 0, 0, 0, 0, 0, 0};
// Read against Fields: Scream Tracker pitch scale, then Impulse Tracker for the round of three,
// Ixx and Qxx, with ticks counted on the row itself. The ettIT row has the same first five values
// but ends in 1, 1, so there SC0 cuts and SD0 fires after the row.
constexpr TFieldValues ImpulseFields{0, 3, 1, 1, 1, 0, 0};
// Only PitchScale differs from NoFields.
constexpr TFieldValues AmigaFields{2, 0, 0, 0, 0, 0, 0};
// ProTracker reads a row's cells once under a pattern delay (EEx) and runs only the commands again
// on each repeat, so a MOD's ticks are counted on the row itself: a note strikes on the row's
// first tick, not on every repeat's. MultiTracker plays ProTracker's commands, its modules alike.
constexpr TFieldValues MODFields{2, 0, 0, 1, 0, 0, 0};

// Its default works out as flags 7, 8 and 227: the base list is 7, 8, 10 and 227, and the Remove
// list takes 10 (pbfPanOverride) out. In words that is 0x180 in word 0 and bit 3 (227 - 224) in
// word 7.
constexpr TTypeBehaviour BaseType{TSupportKind::Listed, SupportedBase, TDefaultKind::FromSupported, {}, NoFields, {},
                                  DefaultRemoveOther};
// Ends up with flags 7, 8, 227 and 242 and PitchScale 2.
constexpr TTypeBehaviour AmigaBaseType{TSupportKind::Listed, SupportedBase, TDefaultKind::FromSupported, {},
                                       AmigaFields, DefaultAddAmiga, DefaultRemoveAmiga};
// Composer 669 is a PC tracker: its periods follow the Amiga scale, but a note sounds at the sample's
// own base frequency (8363 Hz at C-5), not at the Amiga's clock over the period, which put every
// note 16 cents flat. Its slides and its vibrato move the frequency, not the pitch, by steps a tick.
constexpr TTypeBehaviour Composer669Type{TSupportKind::Listed, Supported669, TDefaultKind::FromSupported, {},
                                         AmigaFields, {}, DefaultRemoveAmiga};

// Indexed by TEngineTrackType.
constexpr std::array<TTypeBehaviour, 24> TypeBehaviours{{
    /* ettNone */ BaseType,
    /* ettMOD */ {TSupportKind::Listed, SupportedMOD, TDefaultKind::Listed, DefaultMOD, MODFields, {}, {}},
    /* ettS3M */
    {TSupportKind::Listed, SupportedS3M, TDefaultKind::FromSupported, {}, {0, 2, 0, 1, 0, 2, 2}, DefaultAddS3M,
     DefaultRemoveS3M},
    /* ettXM */
    {TSupportKind::Listed, SupportedXM, TDefaultKind::FromSupported, {}, {1, 1, 2, 2, 2, 0, 0}, DefaultAddXM,
     DefaultRemoveXM},
    /* ettIT */
    {TSupportKind::Listed, SupportedIT, TDefaultKind::FromSupported, {}, {0, 3, 1, 1, 1, 1, 1}, DefaultAddIT,
     DefaultRemoveIT},
    /* ettMT2 */ {TSupportKind::Listed, SupportedXM, TDefaultKind::Listed, DefaultMT2, {1, 0, 0, 0, 0, 0, 0}, {}, {}},
    /* ettQXT */
    {TSupportKind::AllExcept, SupportedQXTExcluded, TDefaultKind::Listed, DefaultQXT, ImpulseFields, {}, {}},
    /* ettZMM */ {TSupportKind::Listed, SupportedIT, TDefaultKind::Listed, DefaultZMM, ImpulseFields, {}, {}},
    /* ettMTM */
    {TSupportKind::Listed, SupportedMTM, TDefaultKind::FromSupported, {}, MODFields, DefaultAddAmiga,
     DefaultRemoveAmiga},
    /* ettDMF */
    {TSupportKind::Listed, SupportedMTM, TDefaultKind::FromSupported, {}, NoFields, {}, DefaultRemoveOther},
    /* ettMED */
    {TSupportKind::Listed, SupportedMED, TDefaultKind::FromSupported, {}, AmigaFields, DefaultAddAmiga,
     DefaultRemoveAmiga},
    /* ettSTM */
    {TSupportKind::Listed, SupportedSTM, TDefaultKind::FromSupported, {}, NoFields, {}, DefaultRemoveOther},
    /* ettAMF */
    {TSupportKind::Listed, SupportedAMF, TDefaultKind::FromSupported, {}, NoFields, {}, DefaultRemoveOther},
    /* ett669 */ Composer669Type,
    /* ettOKT */ AmigaBaseType,
    /* ettMDL */
    {TSupportKind::Listed, SupportedBase, TDefaultKind::FromSupported, {}, NoFields, DefaultAddMDL, DefaultRemoveMDL},
    /* ettULT */ BaseType,
    /* ettWAV */ BaseType,
    /* ettFAR */ BaseType,
    /* ettPTM */ BaseType,
    /* ettAMS */ BaseType,
    /* ettDBM */ BaseType,
    /* ettPSM */ BaseType,
    /* ettAMF0 */ AmigaBaseType,
}};

// The rows must stand in the order of TEngineTrackType, since the enum value is used as the index.
// A value past the table gets the ettNone row, so both per-type functions return a usable set for
// it. The reference points into constant data and stays valid.
const TTypeBehaviour& BehaviourOf(TEngineTrackType trackType) {
  const size_t index = static_cast<size_t>(trackType);
  return index < TypeBehaviours.size() ? TypeBehaviours[index] : TypeBehaviours[ettNone];
}

// Touches only the listed flags, so calls can be stacked and the last one wins for a flag named
// twice. SetValue does no range check; the enum values qualify because the highest catalogue
// number is 277, below 1024.
void SetFlags(TEnginePlayBehaviourSet& set, TFlagList flags, bool value) {
  for (TEnginePlayBehaviourFlag flag : flags) set.SetValue(flag, value);
}

// --- The seven fields -------------------------------------------------------------------------------

struct TFieldInfo {
  const char* Name;
  // Pointer to the byte in the set that holds this field. It lets one loop or one index reach
  // separately named members without a switch.
  uint8_t TEnginePlayBehaviourSet::*Member;
  // Number of usable entries in ValueNames, at most 4. It has to match the names given, as it is
  // what keeps the null entries from being read.
  int32_t ValueCount;
  std::array<const char*, 4> ValueNames;
};

// The position in this table is the field index used by the callers, by TFieldValues and by the
// stored bytes, so rows must not be reordered. As an example, the XM values {1, 1, 2, 2, 2, 0, 0}
// read "Fast Tracker 2" five times, then "Does nothing" and "Fires at once"; the number for the
// same tracker differs from field to field.
constexpr std::array<TFieldInfo, PlayBehaviourFieldCount> Fields{{
    {"Pitch scale", &TEnginePlayBehaviourSet::PitchScale, 3, {"Scream Tracker", "Fast Tracker 2", "Amiga", nullptr}},
    {"Round of three",
     &TEnginePlayBehaviourSet::RoundOfThree,
     4,
     {"Amiga", "Fast Tracker 2", "Scream Tracker 3", "Impulse Tracker"}},
    {"Ixx counting", &TEnginePlayBehaviourSet::IxxCounting, 3, {"Plain", "Impulse Tracker", "Fast Tracker 2", nullptr}},
    {"Tick counting",
     &TEnginePlayBehaviourSet::TickCounting,
     3,
     {"Off the whole song", "On the row itself", "Fast Tracker 2", nullptr}},
    {"Qxx counting", &TEnginePlayBehaviourSet::QxxCounting, 3, {"Plain", "Impulse Tracker", "Fast Tracker 2", nullptr}},
    {"SC0 note cut",
     &TEnginePlayBehaviourSet::SC0NoteCut,
     3,
     {"Does nothing", "Cuts after the row", "Never cuts", nullptr}},
    {"SD0 note delay",
     &TEnginePlayBehaviourSet::SD0NoteDelay,
     3,
     {"Fires at once", "Fires after the row", "Never fires", nullptr}},
}};

// The single range check behind the public field functions. The sign is tested before the cast,
// and null tells the caller to use its fallback.
const TFieldInfo* FieldOf(int32_t field) {
  return field >= 0 && field < PlayBehaviourFieldCount ? &Fields[static_cast<size_t>(field)] : nullptr;
}

// Overwrites all seven fields whatever they held and leaves the flags alone. Both arrays are sized
// by PlayBehaviourFieldCount, so one index serves both.
void SetFields(TEnginePlayBehaviourSet& set, const TFieldValues& values) {
  for (size_t i = 0; i < Fields.size(); ++i) set.*(Fields[i].Member) = values[i];
}

}  // namespace

// --- The set's word operations ------------------------------------------------------------------------

void TEnginePlayBehaviourSet::Combine(const TEnginePlayBehaviourSet& other) {
  // Union: a flag is on afterwards if either set had it.
  for (size_t i = 0; i < Flags.size(); ++i) Flags[i] |= other.Flags[i];
}

void TEnginePlayBehaviourSet::Remove(const TEnginePlayBehaviourSet& other) {
  // Difference: clears what other has on and ignores flags that are on only in other. Removing a
  // set from itself leaves no flags.
  for (size_t i = 0; i < Flags.size(); ++i) Flags[i] &= ~other.Flags[i];
}

void TEnginePlayBehaviourSet::Intersect(const TEnginePlayBehaviourSet& other) {
  // Intersecting with GetPlayBehaviourImplemented, for instance, drops the unnamed numbers that
  // the supported set of ettQXT contains.
  for (size_t i = 0; i < Flags.size(); ++i) Flags[i] &= other.Flags[i];
}

void TEnginePlayBehaviourSet::Invert() {
  // Works on whole words, so numbers without a catalogue row flip as well: an empty set becomes
  // one with all 1024 flags on.
  for (uint32_t& word : Flags) word = ~word;
}

void TEnginePlayBehaviourSet::ExclusiveOr(const TEnginePlayBehaviourSet& other) {
  // Leaves exactly the flags in which the two sets differ; applying the same set twice restores
  // the original.
  for (size_t i = 0; i < Flags.size(); ++i) Flags[i] ^= other.Flags[i];
}

int32_t TEnginePlayBehaviourSet::CountFlags() const {
  // Ranges from 0 to 1024 and includes unnamed numbers; the fields do not count.
  int32_t count = 0;
  for (uint32_t word : Flags) count += std::popcount(word);
  return count;
}

// --- Catalogue ----------------------------------------------------------------------------------------

const TEnginePlayBehaviourFlagInfo* FindPlayBehaviourFlag(int32_t bit) {
  // A search by number is needed because the catalogue has gaps: 13 is missing, so flag 14 stands
  // at position 13 and the number cannot serve as an index. Negative numbers match no row. The
  // returned pointer refers to constant data that lives as long as the program.
  for (const TEnginePlayBehaviourFlagInfo& info : PlayBehaviourCatalogue)
    if (info.Bit == bit) return &info;
  return nullptr;
}

std::string GetPlayBehaviourName(int32_t bit) {
  const TEnginePlayBehaviourFlagInfo* info = FindPlayBehaviourFlag(bit);
  // Both tests are needed: an unnamed number has no row, and a named one may have a null
  // description, from which a string must not be built. So 13 (no row) gives "Behaviour 13" and 7
  // (row without description) gives "Behaviour 7".
  if (info != nullptr && info->Description != nullptr) return info->Description;
  return "Behaviour " + std::to_string(bit);
}

// The description doubles as the mark of an honoured flag, so giving a catalogue row a description
// also puts its flag into this set.
TEnginePlayBehaviourSet GetPlayBehaviourImplemented() {
  TEnginePlayBehaviourSet set;
  for (const TEnginePlayBehaviourFlagInfo& info : PlayBehaviourCatalogue)
    if (info.Description != nullptr) set.SetValue(info.Bit, true);
  return set;
}

// Tests the kept mark alone. The result stays within GetPlayBehaviourImplemented because the
// catalogue rows without a description are marked false; a new row has to keep to that. Described
// flags such as 242 (AmigaFrequencyClock) can still be left out.
TEnginePlayBehaviourSet GetPlayBehaviourKeptOnTypeChange() {
  TEnginePlayBehaviourSet set;
  for (const TEnginePlayBehaviourFlagInfo& info : PlayBehaviourCatalogue)
    if (info.KeptOnTypeChange) set.SetValue(info.Bit, true);
  return set;
}

// --- Fields -------------------------------------------------------------------------------------------

std::string GetPlayBehaviourFieldName(int32_t field) {
  const TFieldInfo* info = FieldOf(field);
  return info != nullptr ? std::string(info->Name) : "Field " + std::to_string(field);
}

// Only field 1, the round of three, has four values; the other six have three, the same as the
// fallback.
int32_t GetPlayBehaviourFieldValueCount(int32_t field) {
  const TFieldInfo* info = FieldOf(field);
  return info != nullptr ? info->ValueCount : 3;
}

std::string GetPlayBehaviourFieldValueName(int32_t field, int32_t value) {
  const TFieldInfo* info = FieldOf(field);
  // The upper bound is the field's own count, not the size of the name array. Field 0 can hold a
  // stored 3, whose name entry is null; 3 is not below the count of 3, so the text becomes "3".
  if (info != nullptr && value >= 0 && value < info->ValueCount) return info->ValueNames[static_cast<size_t>(value)];
  return std::to_string(value);
}

// Widens the stored byte, so the result lies in 0..255 and may exceed the value count. A 0 can
// also mean an unknown field.
int32_t GetPlayBehaviourFieldValue(const TEnginePlayBehaviourSet& set, int32_t field) {
  const TFieldInfo* info = FieldOf(field);
  return info != nullptr ? set.*(info->Member) : 0;
}

void SetPlayBehaviourFieldValue(TEnginePlayBehaviourSet& set, int32_t field, int32_t value) {
  const TFieldInfo* info = FieldOf(field);
  // The mask wraps instead of clamping: 256 is stored as 0 and -1 as 255. Values without a name
  // are kept, so a byte from a song survives being read and set again.
  if (info != nullptr) set.*(info->Member) = static_cast<uint8_t>(value & 0xFF);
}

// --- Per-type sets ------------------------------------------------------------------------------------

TEnginePlayBehaviourSet GetPlayBehaviourSupported(TEngineTrackType trackType) {
  const TTypeBehaviour& behaviour = BehaviourOf(trackType);
  TEnginePlayBehaviourSet set;
  if (behaviour.SupportKind == TSupportKind::AllExcept) {
    // The set is empty at this point, so this turns on all 1024 flags. It has to come before the
    // exclusions are cleared; the other way round it would leave only the excluded flags on. For
    // ettQXT the nine exclusions leave 1015 flags, and word 0 becomes 0xFFFFFFF0 since 0 to 3 are
    // among them.
    set.Invert();
    SetFlags(set, behaviour.Supported, false);
  } else {
    SetFlags(set, behaviour.Supported, true);
  }
  return set;
}

// The result need not lie inside the supported set, because Add and the listed defaults may name
// flags outside it. XM shows both directions: 254 (pbfInstrumentsAreCarried) is added though not
// supported, and 223 (pbfTempoSplitAtThirtyTwo) is supported but removed.
TEnginePlayBehaviourSet GetPlayBehaviourDefault(TEngineTrackType trackType) {
  const TTypeBehaviour& behaviour = BehaviourOf(trackType);
  TEnginePlayBehaviourSet set;
  // Starting from the supported set replaces the whole record, fields included, so the steps below
  // must come after this choice or their work would be lost.
  if (behaviour.DefaultKind == TDefaultKind::FromSupported)
    set = GetPlayBehaviourSupported(trackType);
  else
    SetFlags(set, behaviour.Default, true);
  // Needed for both kinds, as either way the fields are still 0 here.
  SetFields(set, behaviour.Fields);
  SetFlags(set, behaviour.Add, true);
  // Runs last, so a removed flag is off whichever base it came from. Composer 669, for example,
  // starts from 7, 8, 10, 227 and 277, has nothing to add, loses 10 here and is returned with 7,
  // 8, 227 and 277 and PitchScale 2.
  SetFlags(set, behaviour.Remove, false);
  return set;
}
