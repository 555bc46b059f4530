// The six type buttons of the song variables page: one question before every conversion, a
// second one when the step may lose data, then the song converted with playback stopped, the file
// name given the new type's extension, and what the conversion could not keep said.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/DialogRequests.h"
#include "Engine/Formats/FormatTable.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Samples/EngineEnvelope.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PagePatternEditor.h"
#include "Pages/PageVariables.h"

namespace PageVariables {

namespace {

constexpr const char* KeepsWhatItHolds = "keeps what it holds";

// Who waits for the conversion asked for last, told once it is done or declined.
std::function<void(bool)> ConvertDone;

void ConvertFinished(bool Converted) {
  if (auto done = std::exchange(ConvertDone, {})) done(Converted);
}

// How far each type keeps data; a step down this order may lose some.
int32_t VariablesConvertRichness(TEngineTrackType Type) {
  switch (Type) {
    case ettMOD: return 0;
    case ettS3M: return 1;
    case ettXM: return 2;
    case ettIT: return 3;
    case ettQXT:
    case ettMT2: return 4;
    default: return -1;
  }
}

}  // namespace

bool ConversionIsLossy(TEngineTrackType From, TEngineTrackType To) {
  if ((From == ettZMM) != (To == ettZMM)) return true;
  const int32_t from = VariablesConvertRichness(From), to = VariablesConvertRichness(To);
  return from >= 0 && to >= 0 && to < 4 && to < from;
}

std::string ConversionLosses(const TEngineTrack& Song, TEngineTrackType To) {
  const auto upper = [](std::string Text) {
    for (char& c : Text) c = char(std::toupper(uint8_t(c)));
    return Text;
  };
  const auto counted = [](int32_t Count, const char* One, const char* Many) {
    return std::to_string(Count) + " " + (Count == 1 ? One : Many);
  };
  const TEngineTrackType from = Song.TrackType;
  const bool sampleOnly = To == ettMOD || To == ettS3M;
  // A song plays instruments where its type has them and it uses them (an S3M converted from an XM
  // keeps its instruments unplayed).
  const bool playsInstruments = from == ettXM || from == ettMT2 ||
                                (Song.InstrumentMode && (from == ettIT || from == ettQXT || from == ettZMM));
  const bool fromIT = from == ettIT || from == ettQXT || from == ettZMM;
  int32_t instruments = 0, samples = 0, envelopes = 0, longPatterns = 0, plugins = 0;
  int32_t enveloped = 0, newNoteActions = 0, sustainRanges = 0, randomised = 0, filtered = 0, retuned = 0, quieter = 0,
          panned = 0;
  int32_t resampled = 0, moved = 0, dulled = 0;
  double retuning = 0, shortfall = 0, highs = 1e9;
  std::vector<TEngineTrack::TMODRate> modRates;
  if (To == ettMOD && TEngineTrack::MODTunesByBaseFrequency(from)) modRates = Song.MODRates(playsInstruments);
  for (size_t i = 1; i < size_t(TrackSlotCount); ++i) {
    if (const TEngineInstrument* instrument = Song.Instruments[i].get(); instrument != nullptr && playsInstruments) {
      ++instruments;
      if (instrument->PitchEnvelope.Active || instrument->FilterCutoffEnvelope.Active ||
          instrument->FilterResonanceEnvelope.Active)
        ++envelopes;
      if (instrument->VolumeEnvelope.Active || instrument->PanningEnvelope.Active || instrument->FadeOut != 0) ++enveloped;
      if (instrument->NewNoteAction != 0 || instrument->DuplicateCheckType != 0) ++newNoteActions;
      if ((instrument->FilterCutoff & 0x80) != 0 || (instrument->FilterResonance & 0x80) != 0) ++filtered;
      bool range = false, random = false;
      for (int kind = 0; kind < 5; ++kind) {
        const TEngineEnvelope& envelope = instrument->Envelope(kind);
        range = range || (envelope.Active && envelope.SustainLoop && envelope.SustainStart != envelope.SustainEnd);
        random = random || envelope.Swing != 0;
      }
      sustainRanges += range;
      randomised += random;
      panned += instrument->PanningActive;
    }
    if (const TEngineSample* sample = Song.Samples[i].get(); sample != nullptr && sample->Length > 0) {
      const bool mono8 = sample->Bits == 8 && sample->Channels == 1 && !sample->FloatingPoint;
      const bool held = (sample->Bits == 8 || sample->Bits == 16) && (sample->Channels == 1 || sample->Channels == 2) &&
                        !sample->FloatingPoint;
      if (To == ettMOD ? !mono8 : (To != ettQXT && To != ettZMM && !held)) ++samples;
      if (fromIT && To == ettXM && sample->SustainLoop) sustainRanges += 1;
      // A MOD and an S3M pan by channel: a sample's own panning goes (an XM's every sample has one;
      // those in the middle go unnoticed).
      if (sample->PanningActive && std::abs(int32_t(sample->Panning) - 128) > 16) ++panned;
      if ((To == ettXM || To == ettMOD) && from != To) {
        const double decibels = Song.LevelShortfall(int32_t(i), To, Song.InstrumentMode);
        if (decibels >= 1.0) ++quieter, shortfall = std::max(shortfall, decibels);
      }
      // A MOD holds a sample's tuning in its finetune, within a semitone of 8,363 Hz: one recorded
      // at another rate is resampled (its notes moved by octaves where they can), else retuned.
      if (i < modRates.size() && modRates[i].Changed()) {
        const TEngineTrack::TMODRate& rate = modRates[i];
        const double off = TEngineTrack::MODRetuning(sample->BaseFrequency);
        if (!rate.Kept && std::fabs(off) >= TEngineTrack::MODRetuningHeard) {
          ++retuned;
          if (std::fabs(off) > std::fabs(retuning)) retuning = off;
        }
        if (rate.Kept) ++resampled, moved += rate.Octaves != 0;
        if (rate.Kept && rate.Ratio < 1.0) {
          ++dulled;
          highs = std::min(highs, sample->BaseFrequency * rate.Ratio / 2);
        }
      }
    }
  }
  // A MOD plays its channels a quarter of the way from the Amiga's sides, left, right, right, left.
  int32_t movedChannels = 0;
  if (To == ettMOD && from != ettMOD)
    for (int32_t c = 0; c < std::min<int32_t>(Song.TrackChannelsCount, int32_t(Song.ChannelSettings.size())); ++c) {
      const int32_t played = Song.PlayedChannelPanning(c);
      const int32_t mod = c % 4 == 0 || c % 4 == 3 ? 64 : 192;
      if (std::abs(played - mod) > 32) ++movedChannels;
    }
  // An XM plays no surround: Fast Tracker 2 has none, and libopenmpt plays the X91 written for an
  // IT's S91 without it.
  int32_t surroundChannels = 0;
  if (fromIT && To == ettXM)
    for (int32_t c = 0; c < std::min<int32_t>(Song.TrackChannelsCount, int32_t(Song.ChannelSettings.size())); ++c) {
      bool surround = Song.ChannelSettings[size_t(c)].Surround;
      for (const auto& pattern : Song.Patterns)
        for (int32_t r = 0; pattern && c < pattern->Channels && r < pattern->Rows && !surround; ++r) {
          const TEnginePatternNote cell = pattern->HoleNote(r, c);
          surround = cell.Effect == eeExtendedS3M && (cell.EffectParameter & 0xFF) == 0x91;
        }
      surroundChannels += surround;
    }
  for (const auto& pattern : Song.Patterns)
    if (pattern && pattern->Rows > 64) ++longPatterns;
  if (Song.ModularManager)
    for (int32_t i = 0; i < Song.ModularManager->Count(); ++i)
      if (AsPlugin(Song.ModularManager->GetItem(i)) != nullptr) ++plugins;

  // What the steps of the conversion give up (TEngineTrack::ChangeType), where the song has it.
  std::vector<std::string> lost;
  if (sampleOnly && instruments > 0)
    lost.push_back(counted(instruments, "instrument", "instruments") + " (the notes play their samples)");
  if (sampleOnly && enveloped > 0)
    lost.push_back("the volume and panning envelopes and the fade-out of " +
                   counted(enveloped, "instrument", "instruments"));
  // What an IT's instruments do beyond what an XM's do goes in XM, and with the instruments in MOD and S3M.
  const bool itInstrumentsGo = sampleOnly || (fromIT && To == ettXM);
  if (itInstrumentsGo && envelopes > 0)
    lost.push_back("the pitch and filter envelopes of " + counted(envelopes, "instrument", "instruments"));
  if (itInstrumentsGo && newNoteActions > 0)
    lost.push_back("the new note actions of " + counted(newNoteActions, "instrument", "instruments") +
                   " (a new note cuts the last)");
  if (fromIT && To == ettXM && sustainRanges > 0)
    lost.push_back(counted(sustainRanges, "sustain loop", "sustain loops") + " of envelopes and samples (an XM holds a sustain point)");
  if (itInstrumentsGo && randomised > 0)
    lost.push_back("the random volume and panning of " + counted(randomised, "instrument", "instruments"));
  if (fromIT && To == ettXM && filtered > 0)
    lost.push_back("the resonant filter of " + counted(filtered, "instrument", "instruments"));
  if (surroundChannels > 0)
    lost.push_back("the surround of " + counted(surroundChannels, "channel", "channels") + " (an XM plays none)");
  // A MOD and an S3M slide and vibrate by Amiga periods: a slide or vibrato moves a low note by fewer
  // cents than a high one, where linear slides move every note alike.
  if (sampleOnly && Song.LinearSlides) lost.push_back("the linear slides (slides and vibrato by periods instead)");
  if (sampleOnly && panned > 0)
    lost.push_back("the panning of " + counted(panned, "instrument or sample", "instruments and samples") +
                   " (the notes play at their channels' panning)");
  if (samples > 0)
    lost.push_back(counted(samples, "sample", "samples") + (To == ettMOD ? " made 8-bit mono" : " made 16-bit"));
  if (retuned > 0) {
    char semitones[16];
    std::snprintf(semitones, sizeof semitones, "%.1f", std::fabs(retuning));
    lost.push_back(counted(retuned, "sample", "samples") + " tuned beyond a MOD's finetunes (up to " + semitones +
                   " semitones " + (retuning < 0 ? "low" : "high") + ")");
  }
  if (resampled > 0) {
    std::string what = "the recorded rate of " + counted(resampled, "sample", "samples") +
                       " (resampled onto a MOD's finetunes to play at " + (resampled == 1 ? "its" : "their") + " pitch";
    if (moved > 0) what += ", " + counted(moved, "with its notes", "with their notes") + " moved by octaves";
    if (dulled > 0) {
      char kilohertz[16];
      std::snprintf(kilohertz, sizeof kilohertz, "%.1f", highs / 1000);
      what += "; " + counted(dulled, "sample loses its", "samples lose their") + " highs above " + kilohertz +
              " kHz at the middle C";
    }
    lost.push_back(what + ")");
  }
  if (quieter > 0) {
    char decibels[16];
    std::snprintf(decibels, sizeof decibels, "%.1f", shortfall);
    lost.push_back("the level of " + counted(quieter, "sample", "samples") + " (up to " + decibels + " dB quieter: " +
                   (To == ettXM ? "an XM mixes at one level" : "a MOD mixes by its count of channels") +
                   ", and they reach full scale before the song's)");
  }
  // A MOD plays at the Amiga's clock by ProTracker's period table, rounded octave by octave: its
  // notes stand up to 6 cents off the even scale the other types tune by, so that notes sounding
  // together beat otherwise. The native type keeps the clock.
  const bool evenScale = To == ettS3M || To == ettXM || To == ettIT || To == ettMT2;
  if (evenScale && Song.PlayBehaviour.GetAmigaFrequencyClock())
    lost.push_back("the tuning of the Amiga's period table (notes up to 6 cents off an even scale)");
  if (To != ettQXT && To != ettZMM && Song.InitialBPM > TEngineTrack::HighestHeldTempo)
    lost.push_back("its tempo of " + std::to_string(Song.InitialBPM) + " (above " +
                   std::to_string(TEngineTrack::HighestHeldTempo) +
                   ": written lower, with fewer ticks to each row, and effects act on fewer ticks)");
  // Scream Tracker 2's ticks last tempos between whole numbers, which no other type holds.
  if (To != ettQXT && To != ettZMM && To != from && Song.PlayBehaviour.GetST2Tempo())
    lost.push_back("Scream Tracker 2's tempos between whole numbers (rows up to 0.4 % apart)");
  if (movedChannels > 0)
    lost.push_back("the panning of " + counted(movedChannels, "channel", "channels") +
                   " (a MOD plays its channels toward the sides, left, right, right, left)");
  if (sampleOnly && longPatterns > 0)
    lost.push_back(counted(longPatterns, "pattern", "patterns") + " longer than 64 rows split or cut");
  if (To != from)
    if (const int32_t unkept = Song.CommandsUnkeptIn(To); unkept > 0)
      lost.push_back(counted(unkept, "command", "commands") +
                     " the new format reads otherwise (a volume slide by 15 every tick played by 14, a fine volume "
                     "slide beside a vibrato or tone portamento dropped, a tremor of more than 15 ticks shortened)");
  if (To != from)
    if (const int32_t apart = Song.FlowRuledApartIn(To); apart > 0)
      lost.push_back("the length of " + counted(apart, "pattern loop or jump", "pattern loops and jumps") +
                     " the new format's trackers play by other rules (a loop on a pattern's last row or in several "
                     "channels, a jump beside a break, row delays in several channels, an S00 repeating a loop or delay)");
  if (const int32_t split = Song.LoopsSplitIn(To); split > 0)
    lost.push_back(counted(split, "pattern loop", "pattern loops") + " cut apart by the split into 64-row patterns");
  if ((sampleOnly || To == ettMT2) && plugins > 0)
    lost.push_back("the routing graph with its " + counted(plugins, "plug-in", "plug-ins"));
  if (ConversionIsLossy(Song.TrackType, To)) {
    const std::string extension = TrackTypeExtension(To);
    lost.push_back("the effects " + (extension.empty() ? std::string("the format") : upper(extension.substr(1))) +
                   " has no command for");
  }
  if (lost.empty()) return KeepsWhatItHolds;
  std::string text = "loses ";
  for (size_t i = 0; i < lost.size(); ++i)
    text += (i == 0 ? "" : i + 1 == lost.size() ? " and " : ", ") + lost[i];
  return text;
}

void ConvertWithoutAsking(TEngineTrackType AType, std::function<void(bool Converted)> Done) {
  PageVariablesNewTrackType = AType;
  ConvertDone = std::move(Done);
  ProcessConvert();
}

std::string TrackTypeExtension(TEngineTrackType Type) {
  // A type the program writes is named by its writer's row; MT2, which a song converts into but is
  // saved as QXT, by its reader's.
  const TFormatRow* row = Type == ettMT2 ? FormatRowOf(&TEngineTrack::LadeMT2) : OwnWrittenFormatRow(Type);
  return row != nullptr ? "." + std::string(FirstExtension(*row)) : std::string();
}

void DoConvert(TEngineTrackType AType, std::function<void(bool Converted)> Done) {
  PageVariablesNewTrackType = AType;
  ConvertDone = std::move(Done);
  DialogRequests::CreateYesNoDialog("Are you sure, you want to convert into the selected trackformat?", ConvertProc,
                                    false);
}

void ConvertProc(int32_t Value) {
  if (Value != 1 || !Globals::Track) {
    ReinitPageVariables();
    ConvertFinished(false);
  } else if (const std::string losses = ConversionLosses(*Globals::Track, PageVariablesNewTrackType);
             Globals::Track->TrackType != PageVariablesNewTrackType && losses != KeepsWhatItHolds) {
    // What goes is named before the song changes, not only that some may.
    DialogRequests::CreateYesNoDialog("Warning: converted, the song " + losses + ". Continue?", ConvertSubProc, false);
  } else {
    ProcessConvert();
  }
  Globals::DoRedraw = true;
}

void ConvertSubProc(int32_t Value) {
  if (Value == 1) {
    ProcessConvert();
  } else {
    ReinitPageVariables();
    ConvertFinished(false);
  }
  Globals::DoRedraw = true;
}

void ProcessConvert() {
  if (!Globals::Track) return ConvertFinished(false);
  bool converted = false;
  TEngineTrack::TConversionLoss loss;
  // Through the one door for edits: a converted song has changes its file does not hold, and a
  // load or a new song asks about them.
  Globals::ChangeSong([&converted, &loss](TEngineTrack& song) {
    song.ForceReset();
    song.Playing = false;
    try {
      loss = song.ConvertToType(PageVariablesNewTrackType);
      const std::string extension = TrackTypeExtension(song.TrackType);
      // A song without a file name keeps none: a bare extension would name a hidden file.
      if (!extension.empty() && Globals::SongFile.TrackFileName.find_first_not_of(" \t") != std::string::npos)
        Globals::SongFile.TrackFileName = Globals::ChangeFileExt(Globals::SongFile.TrackFileName, extension);
      Globals::SongFile.OwnFile = false;  // the next plain save asks for a name instead of overwriting the old file
      if (PagePatternEditor::PagePatternEditorPatternEditor != nullptr)
        PagePatternEditor::PagePatternEditorPatternEditor->SelectOptimalStyle();
      converted = song.TrackType == PageVariablesNewTrackType;
    } catch (...) {
      DialogRequests::CreateOKDialog("Internal critical error! Save your work, and restart KavoTracker!");
    }
  });
  ReinitPageVariables();
  // What the new type could not hold as the song had it is said, whatever comes next.
  if (converted && loss.Any()) DialogRequests::CreateOKDialog("Converted, but not all of it: " + loss.Text() + ".");
  ConvertFinished(converted);
}

}  // namespace PageVariables
