/*
 * Builds the song object's two owned lists and destroys its members here, where their types are
 * complete.
 */
#include "EngineTrack.h"

#include "EngineInstrument.h"
#include "EnginePluginAutomation.h"
#include "EnginePolyphonic.h"
#include "EngineSample.h"

TEngineTrack::TEngineTrack()
    : PolyphonicTracks(std::make_unique<TEnginePolyphonicTrackList>()),
      PluginAutomations(std::make_unique<TEnginePluginAutomations>()) {}

TEngineTrack::~TEngineTrack() = default;
