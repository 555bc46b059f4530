#pragma once
// The catalogue of the named play-behaviour flags, in flag-number order: number, name (also the
// stem of the set's Get/Set accessor pair), the description the song-variables page lists (null
// for the flags that nothing reads; only the honoured flags have one), and whether a module-type
// change may carry a song's own value of the flag over. Flag numbers are stored in native song
// files: a row is never renumbered or reused.
//
// F(number, name, description, kept on type change)
#define ENGINE_PLAY_BEHAVIOUR_FLAGS(F) \
  F(0, CompatiblePlay, nullptr, false) \
  F(1, MPTOldSwingBehaviour, nullptr, false) \
  F(2, MIDICCBugEmulation, nullptr, false) \
  F(3, OldMIDIPitchBends, nullptr, false) \
  F(4, FT2VolumeRamping, nullptr, false) \
  F(5, MODVBlankTiming, nullptr, false) \
  F(6, SlidesAtSpeed1, nullptr, false) \
  F(7, PeriodsAreHertz, nullptr, false) \
  F(8, TempoClamp, "Tempo is held inside the Impulse Tracker range", true) \
  F(9, PerChannelGlobalVolSlide, "Wxx keeps its memory on the track", true) \
  F(10, PanOverride, "Panning of a sample takes the surround of a track away", true) \
  F(11, ITInstrWithoutNote, "Instrument number without a note is worked through", true) \
  F(12, ITVolColFinePortamento, "Loudness column can slide the pitch finely", true) \
  F(14, ITOutOfRangeDelay, "SDx out of range, the Impulse Tracker way", true) \
  F(15, ITPortaMemoryShare, "Gxx shares its memory with Exx and Fxx", true) \
  F(16, ITPatternLoopTargetReset, "Finished pattern loop moves its target on", true) \
  F(17, ITFT2PatternLoop, nullptr, false) \
  F(18, ITPingPongNoReset, nullptr, false) \
  F(19, ITEnvelopeReset, "Envelopes are set back the whole Impulse Tracker way", true) \
  F(20, ITClearOldNoteAfterCut, "Note a track remembers is forgotten when it is taken away", true) \
  F(21, ITVibratoTremoloPanbrello, "Wobble and tremolo walk the Impulse Tracker tables", true) \
  F(23, ITRetrigger, "Qxx begins the sample at its front again", true) \
  F(24, ITMultiSampleBehaviour, "Note picks its sample out of the note map", true) \
  F(25, ITPortaTargetReached, "Gxx throws its target away once it is reached", true) \
  F(26, ITPatternLoopBreak, nullptr, false) \
  F(27, ITOffset, "Oxx is worked out the Impulse Tracker way", true) \
  F(28, ITSwingBehaviour, "Random loudness is held against the instrument loudness", true) \
  F(29, ITNNAReset, "Next note action is taken over on every note", true) \
  F(30, ITSCxStopsSample, "Note cut really stops the sample", true) \
  F(31, ITEnvelopePositionHandling, "Envelope loops and sustain walk the Impulse Tracker way", true) \
  F(32, ITPortamentoInstrument, nullptr, false) \
  F(33, ITPingPongMode, nullptr, false) \
  F(34, ITRealNoteMapping, nullptr, false) \
  F(35, ITHighOffsetNoRetrig, "SAx high byte is only remembered, never struck", true) \
  F(36, ITFilterBehaviour, nullptr, false) \
  F(37, ITNoSurroundPan, "Track running in surround is put back to the middle", true) \
  F(38, ITShortSampleRetrig, "Qxx passes over a track with nothing running", true) \
  F(39, ITPortaNoNote, "Tone slide onto a silent track, the Impulse Tracker way", true) \
  F(40, ITFT2DontResetNoteOffOnPorta, "Tone slide does not take the note off back", true) \
  F(41, ITVolColMemory, nullptr, false) \
  F(42, ITPortamentoSwapResetsPos, "Tone slide which swaps the sample plays it from its front", true) \
  F(43, ITEmptyNoteMapSlot, "Empty slot in the note map is passed over", true) \
  F(44, ITFirstTickHandling, nullptr, false) \
  F(45, ITSampleAndHoldPanbrello, nullptr, false) \
  F(46, ITClearPortaTarget, nullptr, false) \
  F(47, ITPanbrelloHold, nullptr, false) \
  F(48, ITPanningReset, nullptr, false) \
  F(49, ITPatternLoopWithJumpsOld, nullptr, false) \
  F(50, ITInstrWithNoteOff, nullptr, false) \
  F(52, FT2Retrigger, "Rxx lays the instrument out afresh on every stroke", true) \
  F(53, FT2VolColVibrato, "Depth in the loudness column only lays the speed aside", true) \
  F(54, FT2PortaNoNote, "Tone slide onto a silent track, the Fast Tracker 2 way", true) \
  F(55, FT2KeyOff, "Kxx is held the Fast Tracker 2 way", true) \
  F(56, FT2PanSlide, "Panning slide is the fine one and reaches less far", true) \
  F(57, FT2ST3OffsetOutOfRange, "Oxx past the end of the sample stops the note", true) \
  F(58, FT2RestrictXCommand, nullptr, false) \
  F(59, FT2RetrigWithNoteDelay, nullptr, false) \
  F(60, FT2SetPanEnvPos, nullptr, false) \
  F(61, FT2PortaIgnoreInstr, "Tone slide throws the new instrument away outright", true) \
  F(62, FT2VolColMemory, "Nought in the loudness column means nothing at all", true) \
  F(63, FT2LoopE60Restart, "Next pattern begins on the row the last E6x left", true) \
  F(64, FT2ProcessSilentChannels, nullptr, false) \
  F(65, FT2ReloadSampleSettings, "Note off lays the settings of the sample out afresh", true) \
  F(66, FT2PortaDelay, nullptr, false) \
  F(67, FT2Transpose, "Note carried out of its range is thrown away", true) \
  F(68, FT2PatternLoopWithJumps, "Pattern loop writes over the target of a jump", true) \
  F(69, FT2PortaTargetNoReset, "New instrument throws away where a tone slide was going", true) \
  F(70, FT2EnvelopeEscape, "Sustain on the loop end stops the loop once the key goes", true) \
  F(72, FT2OutOfRangeDelay, "SDx out of range, the Fast Tracker 2 way", true) \
  F(74, FT2PanWithDelayedNoteOff, nullptr, false) \
  F(75, FT2VolColDelay, nullptr, false) \
  F(76, FT2FinetunePrecision, nullptr, false) \
  F(77, ST3NoMutedChannels, "Muted track is passed over, not merely kept quiet", true) \
  F(78, ST3EffectMemory, nullptr, false) \
  F(79, ST3PortaSampleChange, "Instrument beside a tone slide brings its loudness alone", true) \
  F(80, ST3VibratoMemory, nullptr, false) \
  F(81, ST3LimitPeriod, "Note stops when it slides past the top of its range", true) \
  F(82, ST3PortaAfterArpeggio, nullptr, false) \
  F(83, MODOneShotLoops, nullptr, false) \
  F(84, MODIgnorePanning, nullptr, false) \
  F(85, MODSampleSwap, nullptr, false) \
  F(86, FT2NoteOffFlags, nullptr, false) \
  F(87, ITMultiSampleInstrumentNumber, nullptr, false) \
  F(88, RowDelayWithNoteDelay, nullptr, false) \
  F(89, FT2MODTremoloRampWaveform, nullptr, false) \
  F(90, FT2PortaUpDownMemory, nullptr, false) \
  F(91, MODOutOfRangeNoteDelay, nullptr, false) \
  F(92, MODTempoOnSecondTick, nullptr, false) \
  F(93, FT2PanSustainRelease, nullptr, false) \
  F(94, LegacyReleaseNode, nullptr, false) \
  F(95, OPLBeatingOscillators, nullptr, false) \
  F(96, ST3OffsetWithoutInstrument, nullptr, false) \
  F(97, ReleaseNodePastSustainBug, nullptr, false) \
  F(98, FT2NoteDelayWithoutInstr, nullptr, false) \
  F(99, OPLFlexibleNoteOff, nullptr, false) \
  F(100, ITInstrWithNoteOffOldEffects, nullptr, false) \
  F(101, MIDIVolumeOnNoteOffBug, nullptr, false) \
  F(102, ITDoNotOverrideChannelPan, nullptr, false) \
  F(103, ITPatternLoopWithJumps, nullptr, false) \
  F(104, ITDCTBehaviour, nullptr, false) \
  F(105, OPLWithNNA, nullptr, false) \
  F(106, ST3RetrigAfterNoteCut, nullptr, false) \
  F(107, ST3SampleSwap, nullptr, false) \
  F(108, OPLRealRetrig, nullptr, false) \
  F(109, OPLNoResetAtEnvelopeEnd, nullptr, false) \
  F(110, OPLNoteStopWith0Hz, nullptr, false) \
  F(111, OPLNoteOffOnNoteChange, nullptr, false) \
  F(112, FT2PortaResetDirection, nullptr, false) \
  F(113, ApplyUpperPeriodLimit, nullptr, false) \
  F(114, ApplyOffsetWithoutNote, "Oxx without a note beside it still moves the place", true) \
  F(115, ITPitchPanSeparation, nullptr, false) \
  F(116, ImprecisePingPongLoops, nullptr, false) \
  F(117, PluginIgnoreTonePortamento, nullptr, false) \
  F(118, ST3TonePortaWithAdlibNote, "Tone slide beside an AdLib note strikes it at once", true) \
  F(119, ITResetFilterOnPortaSmpChange, nullptr, false) \
  F(120, ITInitialNoteMemory, nullptr, false) \
  F(121, PluginDefaultProgramAndBank1, nullptr, false) \
  F(122, ITNoSustainOnPortamento, nullptr, false) \
  F(123, ITEmptyNoteMapSlotIgnoreCell, nullptr, false) \
  F(124, ITOffsetWithInstrNumber, nullptr, false) \
  F(125, ContinueSampleWithoutInstr, nullptr, false) \
  F(126, MIDINotesFromChannelPlugin, nullptr, false) \
  F(127, ITDoublePortamentoSlides, nullptr, false) \
  F(128, S3MIgnoreCombinedFineSlides, nullptr, false) \
  F(129, FT2AutoVibratoAbortSweep, nullptr, false) \
  F(130, LegacyPPQPos, nullptr, false) \
  F(131, LegacyPluginNNABehaviour, nullptr, false) \
  F(132, ITCarryAfterNoteOff, nullptr, false) \
  F(133, FT2OffsetMemoryRequiresNote, nullptr, false) \
  F(134, ITNoteCutWithPorta, nullptr, false) \
  F(135, ITVolColNoSlidePropagation, nullptr, false) \
  F(136, ITStoppedFilterEnvAtStart, nullptr, false) \
  F(137, ITCompatGxxCarryPortaWithIns, "Envelope carry on a tone slide reads the last moved track", true) \
  F(138, MPTVibratoQuarterOffset, "New note begins its wobble a quarter into the wave", true) \
  F(139, MODNoEffectMemory, "Command with a nought parameter reaches back to nothing", true) \
  F(140, ITGlobalVolumeRange, "Global loudness reaches the Impulse Tracker range", true) \
  F(141, ITPanningClearsSwing, "Panning put down by a row levels what modulates it", true) \
  F(142, FT2FinePortaSharedMemory, "The four fine and extra fine slides share one memory", true) \
  F(143, FT2SlideUpperNibbleWins, "Filled upper half of a slide throws the lower one away", true) \
  F(144, FT2FineCommandMemory, "Fine commands of the E row run with a nought parameter", true) \
  F(145, MODFastVolumeRamping, "Slide of the loudness is on the output at once", true) \
  F(146, S3MTempoMemory, "Txx keeps a memory", true) \
  F(147, S3MRetrigCounting, "Qxx is counted on the track, not off the playing tick", true) \
  F(148, FT2VibratoRampInverted, "Ramp of the wobble runs the other way about", true) \
  F(149, TremoloFullDepth, "Tremolo is dimmed by five rather than six", true) \
  F(150, EnvelopePositionPostIncrement, "Envelope place is put away after it has been stepped", true) \
  F(151, FT2EnvelopeLoopEndTick, "Envelope loop jumps back on the end node itself", true) \
  F(152, ITEnvelopeEndFade, "End of the loudness envelope fades the voice out", true) \
  F(153, ITEnvelopePickupAfterCut, "Instrument on a dry track picks the envelopes up afresh", true) \
  F(154, FT2PortaSampleChange, "Tone slide keeps the old sample but takes the new settings", true) \
  F(155, ITEnvelopePartialReset, "Tone slide lets the envelopes carry on", true) \
  F(156, FT2SamplePanningAlways, "Panning of a sample is laid on the track in any case", true) \
  F(157, ITEmptyNoteMapSlotStopsNote, "Note whose note map slot is empty is not struck", true) \
  F(158, ITAutoVibratoReset, "Note lays the automatic wobble back with the sample", true) \
  F(159, ITPortaKeepsSampleState, "Tone slide onto the sounding sample leaves it alone", true) \
  F(160, ITInvalidNoteFades, "Note number with nothing behind it fades the voice out", true) \
  F(161, ITNoteCutKeepsVolume, "Note cut leaves the loudness where it stands", true) \
  F(162, ITLFOPositionHold, "New note leaves tremolo and automatic wobble where they are", true) \
  F(163, ITPortaKeepsFadeout, "Tone slide keeps the fadeout as it stands", true) \
  F(164, FT2FadeoutNeedsInstrument, "Fadeout is filled up again only by an instrument number", true) \
  F(165, ITRetrigTremorNoReset, "New note leaves the rounds of Qxx and Ixx standing", true) \
  F(166, FT2TremorStartValue, "Round of the tremor begins at the Fast Tracker 2 value", true) \
  F(167, ITVibratoResetWithoutSample, "Note without a sample lays the wobble back", true) \
  F(168, ITAutoVibratoSweep, "Automatic wobble sweeps the Impulse Tracker way", true) \
  F(169, ITPanPitchSeparation, "Panning is carried by the note against the middle note", true) \
  F(170, ITPanbrello, "Yxx walks the Impulse Tracker tables", true) \
  F(171, ITLFOStepsOnFirstTick, "Tremolo steps on the tick of the row as well", true) \
  F(172, ITTremorTightCount, "Ixx adds no tick to its on and its off", true) \
  F(173, FT2TremorCountdown, "Round of Ixx counts down on the tick of the row", true) \
  F(174, ITNewNoteActions, "Next note actions are really carried out", true) \
  F(177, ITVolColOwnMemory, "Fine slides of the loudness column keep their own memory", true) \
  F(178, S3MFinePortaInParameter, "Exx and Fxx read a fine slide out of their upper half", true) \
  F(179, ITPortaParameterOnRowOnly, "Pitch slide reads its parameter on the row tick only", true) \
  F(180, MODVolumeSlideNibbleWins, "Slide of the loudness lets its upper half win", true) \
  F(181, S3MFineVolumeSlideInParameter, "Axx reads a fine slide out of its parameter", true) \
  F(182, ITSlideDownNeedsEmptyUpper, "Slide downwards needs an empty upper half", true) \
  F(183, S3MFinePanSlideInParameter, "Pxx reads a fine slide out of its parameter", true) \
  F(184, ITGlobalVolSlideStrict, "Wxx does nothing at all with both halves filled", true) \
  F(185, ST3PatternLoopIsGlobal, "Count of the pattern loop belongs to the whole song", true) \
  F(186, ITPatternDelayOncePerRow, "Second SEx in one row does not count", true) \
  F(187, ST3PatternDelayIgnoresZero, "SE0 does nothing at all", true) \
  F(188, FT2SetFinetuneScale, "E5x reads its nibble the Fast Tracker 2 way", true) \
  F(189, ITWaveformOverThreeKeeps, "S3x, S4x and S5x over three leave the shape standing", true) \
  F(192, FT2RetrigVolumeColumnWins, "Loudness column wins over what Qxx does to the loudness", true) \
  F(193, ITRetrigKeepsVoice, "Stroke of Qxx keeps the voice it is playing on", true) \
  F(194, ITRetrigKeepsPeriod, "Stroke of Qxx keeps the pitch it stands at", true) \
  F(195, S3MRetrigCounterKeeps, "Round of Qxx keeps counting where it stood", true) \
  F(198, ST3SpeedHighBitIgnored, "Axx over eighty has that eighty taken off", true) \
  F(199, FT2OffsetIgnoredOnPorta, "Oxx beside a tone slide is passed over", true) \
  F(200, MT2OffsetPastEndKeeps, "Oxx past the end of the sample leaves the note alone", true) \
  F(201, S3MArpeggioArmsWithoutNote, "Jxx arms its round of three without a note", true) \
  F(202, S3MArpeggioZeroArms, "J00 arms the round of three as well", true) \
  F(203, FT2VolColSlideIsVolumeSlide, "A and B of the loudness column really slide", true) \
  F(204, ITTremorParameterAdjust, "Ixx has its parameter set right before it is kept", true) \
  F(205, FT2GlobalVolumeOnLaterTick, "Vxx reaches the global loudness on a later tick", true) \
  F(206, PanningIsEightBit, "8xx counts the panning in eight bits", true) \
  F(207, FT2SetEnvPositionVolumeOnly, "Lxx moves the place of the loudness envelope alone", true) \
  F(208, S3MExtendedCommandMemory, "The E and the S row keep one memory between them", true) \
  F(209, FT2RetrigParameterHalves, "Rxx reads its parameter in two halves", true) \
  F(210, ITRetrigParameterByte, "Rxx reads its parameter as one whole byte", true) \
  F(213, ITKeepInstrumentOnNoteOff, "Note off keeps the instrument of the track", true) \
  F(214, FT2NoteOffHandling, "Note off is held the Fast Tracker 2 way", true) \
  F(215, FT2NoteOffRetrigs, "Note off strikes the note again", true) \
  F(216, FT2ReloadClearsTremor, "That laying out clears the round of the tremor", true) \
  F(217, ITInstrumentChangeKeepsNote, "Instrument number beside a note keeps the note sounding", true) \
  F(218, FT2InstrumentFastRamp, "Instrument number ramps the loudness the fast way", true) \
  F(219, S3MPortaSwapDropsSlide, "Sample swap under a tone slide drops the slide", true) \
  F(220, FT2NoteKeepsEnvelopes, "Note leaves the envelopes where they are", true) \
  F(221, ITEffectBeforeVolumeColumn, "Command column is worked before the loudness column", true) \
  F(222, ST3VolumeSlideMemoryFromRow, "Slide of the loudness writes its memory from the row", true) \
  F(223, TempoSplitAtThirtyTwo, "Speed and tempo part at two and thirty", true) \
  F(224, FT2PositionJumpClearsBreak, "Bxx throws away a Dxx standing beside it", true) \
  F(225, ST3PatternBreakLimit, "Dxx is held inside the rows the pattern has", true) \
  F(226, FT2FineVolumeNibbleMemory, "Fine slide of the loudness keeps its halves apart", true) \
  F(227, PatternLoopWaitsForOtherChannels, "Pattern loop waits for the other tracks", true) \
  F(228, FT2SampleTransposeFromSample, "Pitch of a note is taken from the sample it plays", true) \
  F(229, MODNoteIsTransposed, "Note is moved by the relative note of the sample", true) \
  F(230, ITNoteMapTranslates, "Note map moves the note as well as picking the sample", true) \
  F(231, S3MClearsPendingInstrument, "Note takes a waiting instrument number with it", true) \
  F(232, ITNoteClampAgain, "Note is held inside its range a second time", true) \
  F(233, MODPositionPastEndToLoop, "Place past the end of the sample goes to the loop", true) \
  F(234, ITPositionPastEndToStart, "Place past the end of the sample goes to the front", true) \
  F(236, ITLowPeriodStopsNote, "Note stops when it slides past the bottom of its range", true) \
  F(237, ITPortaKeepsNoteMapSample, "Tone slide goes on with the sample which is sounding", true) \
  F(238, ITNullFilterKeepsCutoff, "Filter envelope leaves a nought cutoff alone", true) \
  F(239, TempoFromRowsPerBeat, "Tick is reckoned out of the rows per beat", false) \
  F(240, ITInvalidNoteSkipsChannel, "Empty note map slot takes the track out of the row", true) \
  F(241, ChipNoteOffFades, "Note off on a voice of the chip starts the fadeout", true) \
  F(242, AmigaFrequencyClock, "Period is turned into a frequency by the Amiga clock", false) \
  F(243, ChipIsPlayed, "The song reaches the FM chip at all", false) \
  F(244, ChipRiffs, "The riffs of the song run on the chip", false) \
  F(245, ChipPanningWithoutSound, "Panning of a silent voice is written to the chip", false) \
  F(246, ChipVolumeNeedsLayout, "A level reaches the chip only on a laid out voice", false) \
  F(247, ChipEmptyInstrumentDropsVolume, "Loudness falls away on a voice with an empty instrument", false) \
  F(248, ChipTremolo, "The chip has a tremolo of its own", false) \
  F(249, InstrumentPitchAndFilterSwing, "Instruments carry a pitch and a filter swing", false) \
  F(250, InstrumentPitchEnvelope, "Instruments carry a pitch envelope", false) \
  F(251, InstrumentFilterEnvelope, "Instruments carry a filter envelope", false) \
  F(252, InstrumentResonanceEnvelope, "Instruments carry a resonance envelope", false) \
  F(253, InstrumentPitchSeparation, "Envelopes are carried by the note against a middle note", false) \
  F(254, InstrumentsAreCarried, "The song has instruments above its samples", false) \
  F(255, InstrumentEmptyIsSilent, "Instrument number pointing at nothing leaves it silent", false) \
  F(256, InstrumentHasNoSample, "An instrument brings no sample with it", false) \
  F(257, InstrumentPlaysPlugin, "An instrument may name a plugin", false) \
  F(258, MODInvertLoop, "EFx inverts the loop rather than setting the macro", false) \
  F(259, ITSetActiveMacro, "Sxf sets the running macro rather than the funk repeat", false) \
  F(260, FT2ZeroEnvelopeLoopNeedsLastNode, nullptr, false) \
  F(261, PortaRestrikesWithoutNote, nullptr, false) \
  F(262, ST2Tempo, "Axx sets speed and fine tempo the Scream Tracker 2 way", true) \
  F(263, ST2PositionJumpAtPatternEnd, "Bxx waits for the end of the pattern or a Cxx", true) \
  F(264, ChipTimerTicks, "Ticks last the chip song's timer period, not whole samples", false) \
  F(265, ReverseFromLoopEnd, "Playing backwards starts a looped voice at its loop end and goes round the loop", true) \
  F(266, ChipAdditiveModulatorKeepsLevel, "Modulator of an additive voice keeps its own level", false) \
  F(267, KeyOffCutsWithoutFadeOut, "Note off cuts an instrument with neither loudness envelope nor fadeout", true) \
  F(268, SamplePanningForTheNoteOnly, "Panning of a sample is laid on its note, not on the track", true) \
  F(269, FT2PingPongTurn, "Ping-pong loop turns on its end, a round of twice its length", true) \
  F(270, ITPortaInstrumentNewNoteAction, "Tone portamento with another instrument takes its new-note action", true) \
  F(271, ITNoteTakesInstrumentPanning, "Note without instrument number takes its instrument's panning again", true) \
  F(272, ITNoteFrequencies, "Notes sound at Impulse Tracker's frequencies, not at Scream Tracker's periods", true) \
  F(273, ChipNoteKeysOnlyWithInstrument, "Note without instrument number changes the pitch, the key stays as it is", false) \
  F(274, ChipKeysAtTickEnd, "Voices struck or slid on a tick are keyed and pitched at its end, one by one", false) \
  F(275, EnvelopeOffHolds, "Envelope switched off by a command holds its value rather than dropping out", true) \
  F(276, FT2KeyOffFadesOut, "Note off starts the fadeout under a loudness envelope without a loop too", true) \
  F(277, SlidesInFrequency, "Slides and vibrato move the frequency by fixed steps a tick", true)
