// The MIDI macro interpreter of the song object: a macro text (hex digits and placeholders for the
// channel, note, volume, panning, bank and parameter) becomes bytes, and the internal messages
// among them (F0 F0 command value) set a voice's resonant filter or a plug-in parameter.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineMIDIMacro.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Playback/EngineTrack.h"

namespace {

// Turns one macro text into bytes for a voice and acts on the internal messages among them.
// ParseMIDIMacro expands the text, asking the letter callback for placeholder values and handing
// the bytes to processMIDIMacro. A smooth macro slides across the row: the first tick stores a
// start and a step, and later ticks compute from these, so the macro has to run on the row's first
// tick before the others. The tick count is raised to at least 1 because it divides the distance.
float ToTicks(int32_t ticks) { return static_cast<float>(ticks > 0 ? ticks : 1); }

}  // namespace

void TEngineTrack::VerarbeiteMIDIMacro(TEngineChannel& channel, const TMIDIString& macro, uint8_t param,
                                       bool smooth) {
  int32_t midiChannel = 15;
  if (const TEngineInstrument* requested = channel.RequestedInstrument) {
    // Instrument channels 1..16 become 0..15; with another setting the voice's own index decides,
    // so index 18 gives channel 2 and -1 gives 15.
    const int32_t m = requested->MIDIChannel;
    // Background voices carry the number -1; the low four bits keep the nibble a MIDI channel.
    midiChannel = m >= 1 && m <= 16 ? m - 1 : (channel.ChannelIndex & 15);
  }

  // The internal messages in the bytes: groups F0 F0 command value while more than four bytes
  // remain; plain MIDI messages do nothing here.
  auto processMIDIMacro = [&](const TMIDIMacroBytes& bytes) {
    for (size_t i = 0; bytes.Count - i > 4 && bytes.Data[i] == 0xF0 && bytes.Data[i + 1] == 0xF0; i += 4) {
      const int32_t command = bytes.Data[i + 2];
      const int32_t value = bytes.Data[i + 3];
      // Read before the targets change: a filter that was not running yet starts without its old
      // history.
      const bool resetHistory = !channel.FilterActive;
      if (command == 0) {
        const float before = channel.TargetCutoff;
        if (value < 128) {
          if (smooth) {
            if (FirstTick) {
              channel.MacroSmoothValue = channel.TargetCutoff;
              channel.MacroSmoothStep =
                  (static_cast<float>(value) - channel.MacroSmoothValue) / ToTicks(CountOfTicksOnCurrentRow());
            }
            // The +1 makes the last tick land on the value: from 100 to 40 in 6 ticks the step is
            // -10, tick 0 gives 90 and tick 5 gives 40.
            channel.TargetCutoff =
                channel.MacroSmoothValue + channel.MacroSmoothStep * static_cast<float>(TickCounter + 1);
          } else {
            channel.TargetCutoff = static_cast<float>(value);
          }
        }
        UpdateCutoffTarget(channel, before);
      } else if (command == 1) {
        if (value < 128) {
          if (smooth) {
            if (FirstTick) {
              channel.MacroSmoothValue = channel.TargetResonance;
              channel.MacroSmoothStep =
                  (static_cast<float>(value) - channel.MacroSmoothValue) / ToTicks(CountOfTicksOnCurrentRow());
            }
            // Unlike the cut-off, a sliding resonance is rounded to a whole number on each tick.
            channel.TargetResonance = std::nearbyint(channel.MacroSmoothValue +
                                                     channel.MacroSmoothStep * static_cast<float>(TickCounter + 1));
          } else {
            channel.TargetResonance = static_cast<float>(value);
          }
        }
        SetzeCutoffKanalFilter(channel, resetHistory, false, true, false);
      } else if (command == 2) {
        // Values 0..15 choose type 0 and 16..31 type 1; larger ones leave the filter as it is.
        if (value < 32) {
          channel.FilterType = value / 16;
          SetzeCutoffKanalFilter(channel, resetHistory, false, false, false);
        }
      } else if (command >= 0x80 && ModularManager != nullptr) {
        const int32_t parameter = command - 0x80;
        // The caller passes in where start and step are kept, so that a slide survives from tick
        // to tick. Values of 128 and more skip the slide and lose their top bit: 200 becomes 72,
        // sent as 72 / 127.
        auto target = [&](TEngineModularPluginOperator* op, float& start, float& step) {
          float v = static_cast<float>(value & 127);
          if (value < 128 && smooth) {
            if (FirstTick) {
              start = op->Plugin ? static_cast<float>(op->Plugin->GetZxxParameter(static_cast<uint8_t>(parameter))) : 0.0f;
              step = (static_cast<float>(value) - start) / ToTicks(CountOfTicksOnCurrentRow());
            }
            v = start + step * static_cast<float>(TickCounter + 1);
          }
          QueuePluginParameterChangeEvent(op, parameter, std::clamp(v / 127.0f, 0.0f, 1.0f));
        };
        const TEngineInstrument* requested = channel.RequestedInstrument;
        // The instrument's own plug-in takes precedence; the plug-ins wired to the channel are
        // reached when the instrument names none that exists.
        if (requested != nullptr && ModularManager->FindPlugin(requested->Plugin) != nullptr) {
          if (TEngineModularPluginOperator* op = ModularManager->FindPluginOperator(requested->Plugin))
            target(op, channel.MacroSmoothValue, channel.MacroSmoothStep);
        } else if (TEngineModularChannelOperator* source = ModularManager->FindChannelOperator(&channel)) {
          // Each connection keeps its own slide, since the plug-ins behind them may start from
          // different parameter values.
          for (int32_t k = 0; k < source->Outputs.Count(); ++k) {
            TEngineModularOperatorConnection* connection = source->Outputs.GetItem(k);
            if (connection == nullptr) continue;
            auto* op = dynamic_cast<TEngineModularPluginOperator*>(connection->Operator);
            if (op == nullptr || op->Kind() == emkMIDIOutDevice) continue;
            target(op, connection->MacroSmoothValue, connection->MacroSmoothStep);
          }
        }
      }
    }
  };

  const TEngineInstrument* playing = channel.Instrument;
  const int32_t bank = playing != nullptr ? playing->MIDIBank : 0;
  auto letter = [&](char ch) -> int32_t {
    switch (ch) {
      case 'n': return channel.Note;
      case 'p':
      case 'z': return param & 127;
      // Volume and panning run 0..256 in the engine; the macro bytes carry them on MIDI's 0..128.
      case 'u': return std::clamp(channel.Volume / 2, 0, 127);
      case 'v': return std::clamp(channel.Volume / 2, 0, 128);
      case 'x': return std::clamp(channel.Panning / 2, 0, 127);
      case 'y': return std::clamp(channel.FinalPanning / 2, 0, 127);
      // The bank splits into two 7-bit halves: bank 300 gives a = 2 and b = 44.
      case 'a': return (bank >> 7) & 127;
      case 'b': return bank & 127;
      default: return -1;
    }
  };
  bool channelUsed = false;
  ParseMIDIMacro(macro, midiChannel, letter, processMIDIMacro, channelUsed);
}
