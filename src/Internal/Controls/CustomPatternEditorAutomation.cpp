// Automation lanes of the pattern editor: the pattern's master volume, the five envelopes of each
// channel, then the song's plug-in parameter automations and MIDI controller automations.

#include <algorithm>
#include <cmath>

#include "Internal/Controls/CustomPatternEditor.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"

namespace {

// Lane numbers run in one sequence: 0 is the pattern's master volume, 1 to 5 the channel
// envelopes, then the plug-in automations, then the MIDI controller automations. The code below
// finds a lane's group by subtracting these counts in that order, so a lane's number shifts when a
// plug-in automation is added before it.
constexpr int32_t FixedLanes = 6;
// The order must match the envelope order in a channel's automation, because lane n from 1 to 5 is
// named here and looked up as Envelopes[n - 1].
constexpr const char* FixedLaneNames[FixedLanes] = {"Master Volume", "Volume", "Pan", "Pitch", "CutOff", "Resonance"};

// A song without a plug-in automation list counts as having no such lanes, so callers can add the
// result without a null check.
int32_t PluginLaneCount(const TEngineTrack& song) {
  return song.PluginAutomations ? song.PluginAutomations->Count() : 0;
}

int32_t MIDILaneCount(const TEngineTrack& song) {
  return song.MIDIControllerAutomations ? song.MIDIControllerAutomations->Count() : 0;
}

}  // namespace

// Without a song the fixed lanes still count, so lane switching keeps working on them.
int32_t TCustomPatternEditor::GetAutomationCount() const {
  if (Track == nullptr) return FixedLanes;
  return FixedLanes + PluginLaneCount(*Track) + MIDILaneCount(*Track);
}

// Returns a pointer into the song's own data, or null when the pattern, channel or lane does not
// exist. The editing methods below rely on that null to do nothing.
TEngineAutomationEnvelope* TCustomPatternEditor::GetCurrentAutomationEnvelope(int32_t APattern, int32_t AChannel) const {
  if (Track == nullptr || APattern < 0 || APattern >= TrackSongPatterns) return nullptr;
  const int32_t lane = AutomationLane;
  // AutomationLane may be left over from a song with more automations, so it is checked against
  // the present count on each call.
  if (lane < 0 || lane >= GetAutomationCount()) return nullptr;
  if (lane < FixedLanes) {
    TEnginePattern* pattern = Track->Patterns[static_cast<size_t>(APattern)].get();
    if (pattern == nullptr) return nullptr;
    // The master volume belongs to the whole pattern, so this lane is answered before the channel
    // is looked at.
    if (lane == 0) return &pattern->MasterVolumeAutomation;
    if (AChannel < 0 || static_cast<size_t>(AChannel) >= pattern->ChannelAutomations.size()) return nullptr;
    return &pattern->ChannelAutomations.Edit(static_cast<size_t>(AChannel)).Envelopes[lane - 1];
  }
  const int32_t plugins = PluginLaneCount(*Track);
  // With 3 plug-in automations, lane 8 gives index 2 and is the last plug-in lane, while lane 10
  // gives 4 and goes on to the MIDI lanes as 10 - 6 - 3 = 1.
  if (lane - FixedLanes < plugins) return Track->PluginAutomations->PatternEnvelope(lane - FixedLanes, APattern);
  // The MIDI list needs no null check here: a lane below the total count and past the plug-in
  // lanes exists only if that list has entries.
  TEngineMIDIControllerAutomation* midi = Track->MIDIControllerAutomations->GetItem(lane - FixedLanes - plugins);
  return midi ? &midi->Envelopes[static_cast<size_t>(APattern)] : nullptr;
}

std::string TCustomPatternEditor::GetAutomationName(int32_t Index) const {
  if (Track == nullptr || Index < 0 || Index >= GetAutomationCount()) return {};
  if (Index < FixedLanes) return FixedLaneNames[Index];
  const int32_t i = Index - FixedLanes;
  const int32_t plugins = PluginLaneCount(*Track);
  if (i < plugins) {
    std::string name = "(PPA) ";
    const TEnginePluginAutomation* automation = Track->PluginAutomations->GetItem(i);
    const TEnginePlugin* plugin = automation ? automation->Plugin : nullptr;
    // An automation with no plug-in gets just its own number, counted from 1, so the first one
    // reads "(PPA) 01.".
    if (plugin == nullptr) return name + EngineFunctions::Hex2C(static_cast<uint8_t>(i + 1)) + ".";
    const int32_t k = automation->Parameter;
    // The parameter number is tested against both the plug-in's count and the length of the list,
    // so the access stays in range if the two differ. A number that fails leaves the parameter out
    // of the name.
    if (k >= 0 && k < plugin->ParameterCount && static_cast<size_t>(k) < plugin->Parameters.size())
      name += EngineFunctions::Hex2C(static_cast<uint8_t>(k + 1)) + ". " +
              TrimRightSpaces(plugin->Parameters[static_cast<size_t>(k)].Name);
    return name + " (" + EngineFunctions::Hex2C(static_cast<uint8_t>(plugin->PluginNumber)) + ". " +
           TrimRightSpaces(plugin->Name) + ")";
  }
  const int32_t m = i - plugins;
  // MIDI lanes are numbered from 0, unlike the plug-in lanes above.
  std::string name = "(MCA) " + EngineFunctions::Hex2C(static_cast<uint8_t>(m)) + ".";
  if (const TEngineMIDIControllerAutomation* midi = Track->MIDIControllerAutomations->GetItem(m))
    name += " " + TrimRightSpaces(midi->Name);
  return name;
}

void TCustomPatternEditor::SwitchAutomationMode(int32_t Delta) {
  const int32_t n = GetAutomationCount();
  if (n <= 0) return;
  if (AutomationLane < 0) AutomationLane = 0;
  // Wraps in both directions. With 6 lanes, lane 0 and Delta -1 give 0 + 6 - 1 + 6 = 11, and 11 %
  // 6 = 5. A leftover lane beyond the count is brought into range by the first remainder.
  AutomationLane = static_cast<int32_t>(((static_cast<int64_t>(AutomationLane) % n) + n + Delta % n + n) % n);
  Globals::ShowFlash("Automation: " + GetAutomationName(AutomationLane), 1000);
}

std::string TCustomPatternEditor::GetAutomationInterpolationName(int32_t Index) {
  if (Index < 0 || Index >= GetAutomationInterpolationCount()) return {};
  return AutomationInterpolationChoices[static_cast<size_t>(Index)].Name;
}

int32_t TCustomPatternEditor::AutomationInterpolationIndexToMode(int32_t Index) {
  if (Index < 0 || Index >= GetAutomationInterpolationCount()) return AutomationKindDefault;
  return AutomationInterpolationChoices[static_cast<size_t>(Index)].Mode;
}

int32_t TCustomPatternEditor::AutomationInterpolationModeToIndex(int32_t Mode) {
  for (size_t i = 0; i < AutomationInterpolationChoices.size(); ++i)
    if (AutomationInterpolationChoices[i].Mode == Mode) return static_cast<int32_t>(i);
  // An unknown mode falls back to the first entry, so callers always get an index they can use.
  return 0;
}

int32_t TCustomPatternEditor::GetCurrentAutomationEnvelopeInterpolation() const {
  const TEngineAutomationEnvelope* envelope = GetCurrentAutomationEnvelope(Pattern, Channel);
  return envelope ? envelope->DefaultKind : 0;
}

void TCustomPatternEditor::SetCurrentAutomationEnvelopeInterpolation(int32_t Mode) {
  // An envelope needs a real kind of its own, so the "default" choice is refused before anything
  // is touched.
  if (Mode == AutomationKindDefault) return;
  TEngineAutomationEnvelope* envelope = GetCurrentAutomationEnvelope(Pattern, Channel);
  if (envelope == nullptr) return;
  // Choosing the kind already in use does not mark the song as modified, but the message is still
  // shown.
  if (envelope->DefaultKind != Mode) {
    Globals::TAudioLockGuard lock;
    envelope->DefaultKind = static_cast<uint8_t>(Mode);
    Track->Modified = true;
  }
  Globals::ShowFlash("Envelope interpolation: " + GetAutomationInterpolationName(AutomationInterpolationModeToIndex(Mode)),
                     1000);
}

void TCustomPatternEditor::SwitchAutomationEnvelopeInterpolation(int32_t Delta) {
  // Only the five real kinds: an envelope's own kind is never "default".
  int32_t i = std::max(AutomationInterpolationModeToIndex(GetCurrentAutomationEnvelopeInterpolation()) - 1, 0);
  // The list index less 1 gives 0 to 4 for the five kinds. Stepping back from 0 gives (-1 % 5 + 5)
  // % 5 = 4, the last kind, and the + 1 below returns to the list index.
  i = ((i + Delta) % 5 + 5) % 5;
  SetCurrentAutomationEnvelopeInterpolation(AutomationInterpolationIndexToMode(i + 1));
}

void TCustomPatternEditor::SetAutomationNodeInterpolation(int32_t Mode) {
  // This affects nodes added later by the two methods below; existing nodes keep their kind.
  NodeInterpolation = Mode;
  Globals::ShowFlash("New node interpolation: " + GetAutomationInterpolationName(AutomationInterpolationModeToIndex(Mode)),
                     1000);
}

void TCustomPatternEditor::SwitchAutomationNodeInterpolation(int32_t Delta) {
  // Here "default" is a valid choice, so the cycle has six steps, one more than for the envelope.
  const int32_t i = ((AutomationInterpolationModeToIndex(NodeInterpolation) + Delta) % 6 + 6) % 6;
  SetAutomationNodeInterpolation(AutomationInterpolationIndexToMode(i));
}

void TCustomPatternEditor::ModifyCurrentAutomationEnvelope(int32_t APattern, int32_t AChannel, int32_t ARow,
                                                           int32_t Delta) {
  TEngineAutomationEnvelope* envelope = GetCurrentAutomationEnvelope(APattern, AChannel);
  if (envelope == nullptr || ARow < 0 || ARow > 255) return;
  // The starting point is the envelope's value at this row, not the value of a node, so a row
  // between nodes can be nudged too. A value of 99.6 rounds to 100, and Delta 5 puts a node of 105
  // there.
  const float at = GetAutomationEnvelopeValue(envelope, ARow, 0, 1, false);
  const int32_t value = std::clamp(static_cast<int32_t>(std::lround(at)), 0, 255);
  AddAutomationEnvelopeNode(envelope, static_cast<uint8_t>(ARow), static_cast<uint8_t>(std::clamp(value + Delta, 0, 255)),
                            static_cast<uint8_t>(NodeInterpolation & 0xFF));
}

void TCustomPatternEditor::SetCurrentAutomationEnvelope(int32_t APattern, int32_t AChannel, int32_t ARow,
                                                        int32_t AValue) {
  TEngineAutomationEnvelope* envelope = GetCurrentAutomationEnvelope(APattern, AChannel);
  // Node rows and values are stored as bytes. A row outside 0 to 255 is refused, while the value
  // is clamped.
  if (envelope == nullptr || ARow < 0 || ARow > 255) return;
  AddAutomationEnvelopeNode(envelope, static_cast<uint8_t>(ARow), static_cast<uint8_t>(std::clamp(AValue, 0, 255)),
                            static_cast<uint8_t>(NodeInterpolation & 0xFF));
}

bool TCustomPatternEditor::DeleteCurrentAutomationEnvelopeNode(int32_t APattern, int32_t AChannel, int32_t ARow) {
  TEngineAutomationEnvelope* envelope = GetCurrentAutomationEnvelope(APattern, AChannel);
  if (envelope == nullptr || ARow < 0 || ARow > 255) return false;
  // A negative result means that no node was deleted, and the caller then gets false, as it does
  // when there is no envelope.
  return DeleteAutomationEnvelopeNode(envelope, static_cast<uint8_t>(ARow)) >= 0;
}
