#pragma once
// The value texts of the ZIP+XML native archive (SaveQXTXML.cpp), shared by the writer and its
// tests: enumeration names, the song flags of "general.xml" and the small text rules.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/Playback/EngineTrack.h"

namespace QXTXML {

// The content of the member "mimetype"; the load dispatcher declines archives holding it.
inline constexpr const char* MimeType = "audio/qxt";

// Sample resampling method 0..12: the song's default, then each kind's stored name.
inline constexpr std::array<const char*, 13> ResamplingMethodNames = [] {
  std::array<const char*, 13> names{"default"};
  for (const TEngineInterpolationRow& row : EngineInterpolations)
    if (row.SampleMethod != InterpolationSongDefault) names[row.SampleMethod] = row.StoredName;
  return names;
}();
// Sample auto-vibrato and envelope LFO waveforms 0..4.
inline constexpr std::array<const char*, 5> WaveformNames = {"sine", "square", "rampup", "rampdown", "random"};
// Default node kind of an automation envelope 0..4.
inline constexpr std::array<const char*, 5> AutomationInterpolationNames = {"none", "linear", "cosine", "cubic",
                                                                            "hermite"};
// Interpolation of an instrument envelope 0..4 (0 is named differently from the automations).
inline constexpr std::array<const char*, 5> EnvelopeInterpolationNames = {"nearest", "linear", "cosine", "cubic",
                                                                          "hermite"};
inline constexpr std::array<const char*, 4> NewNoteActionNames = {"notecut", "continue", "noteoff", "notefade"};
inline constexpr std::array<const char*, 4> DuplicateCheckTypeNames = {"none", "note", "sample", "instrument"};
inline constexpr std::array<const char*, 3> DuplicateNoteActionNames = {"notecut", "noteoff", "notefade"};
// The five envelopes of a channel automation and of an instrument, in their stored order.
inline constexpr std::array<const char*, 5> AutomationKindNames = {"volume", "panning", "pitch", "filtercutoff",
                                                                   "filterresonance"};

struct TFilterTypeName {
  uint8_t Type;
  const char* Name;
};
inline constexpr std::array<TFilterTypeName, 8> FilterTypeNames = {{{0, "lowpassretro"},
                                                                    {1, "highpassretro"},
                                                                    {2, "bandpassretro"},
                                                                    {16, "biquadlowpass"},
                                                                    {17, "biquadhighpass"},
                                                                    {18, "biquadbandpass"},
                                                                    {19, "biquadnotch"},
                                                                    {128, "none"}}};

// The song flags of "general.xml", in their order ("automationseperatyvolume" is the stored name).
struct TSongFlagName {
  const char* Name;
  bool TEngineTrack::*Field;
};
inline constexpr std::array<TSongFlagName, 11> SongFlagNames = {{
    {"stereo", &TEngineTrack::Stereo},
    {"nullvolumeoptimization", &TEngineTrack::NullVolumeOptimization},
    {"instrumentmode", &TEngineTrack::InstrumentMode},
    {"linearslides", &TEngineTrack::LinearSlides},
    {"oldeffects", &TEngineTrack::OldEffects},
    {"compatiblemode", &TEngineTrack::CompatibleMode},
    {"embeddedmidiconfiguration", &TEngineTrack::EmbeddedMIDIConfiguration},
    {"extendedfilterrange", &TEngineTrack::ExtendedFilterRange},
    {"automationseperatyvolume", &TEngineTrack::AutomationSeparateVolume},
    {"fastvolumeslides", &TEngineTrack::FastVolumeSlides},
    {"originalimpulsetrackerfilter", &TEngineTrack::OriginalImpulseTrackerFilter},
}};

// An item's number in member names: four upper-case hexadecimal digits of its low 16 bits.
std::string MemberNumber(int32_t number);
// The name of a value in a table of names, or its decimal number outside the table.
std::string EnumText(std::span<const char* const> names, int64_t value);
std::string FilterTypeText(uint8_t type);
// "backward" over "pingpong" over "forward" (loop on) over "none".
std::string LoopTypeText(bool on, bool pingPong, bool backward);
// An order entry: "skip", "END" or the number.
std::string OrderEntryText(uint16_t entry);

}  // namespace QXTXML
