// The MIDI macro interpreter of the song object: a macro text (hex digits and placeholders for the
// channel, note, volume, panning, bank and parameter) becomes bytes, and the internal messages
// among them (F0 F0 command value) set a voice's resonant filter or a plug-in parameter.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "EngineInstrument.h"
#include "EngineModularManager.h"
#include "EnginePlugin.h"
#include "EngineTrack.h"

namespace {

constexpr size_t MacroBufferSize = 64;

// The bytes of one run of the interpreter; a macro of 32 characters makes at most 33.
struct TMacroBytes {
  std::array<uint8_t, MacroBufferSize> Data{};
  size_t Count = 0;

  void Append(uint8_t value) {
    // Bytes beyond the buffer are dropped, so Count never passes the array's end.
    if (Count < Data.size()) Data[Count++] = value;
  }
  // Whether the bytes so far form a finished message when Next follows.
  bool IsMIDIMacroComplete(uint8_t next) const {
    if (Count == 0) return false;
    // A message opened by F0 ends only at a stored F7, so the second F0 of an internal message
    // does not split it. Other messages end when the next byte has its high bit set: 90 3C 40 is
    // finished once 80 follows.
    if (Data[0] == 0xF0) return Data[Count - 1] == 0xF7;
    return next >= 0x80;
  }
};

int32_t HexDigit(char ch) {
  // Lower-case letters are not digits, because a, b and c are placeholders.
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// At least 1, so the slide steps below never divide by zero.
float ToTicks(int32_t ticks) { return static_cast<float>(ticks > 0 ? ticks : 1); }

}  // namespace

// Builds the bytes digit by digit, runs each message once the first byte of the next one arrives,
// and runs the last one after the text ends.
void TEngineTrack::VerarbeiteMIDIMacro(TEngineChannel& channel, const TMIDIString& macro, uint8_t param,
                                       bool smooth) {
  int32_t midiChannel = 15;
  if (const TEngineInstrument* requested = channel.RequestedInstrument) {
    const int32_t m = requested->MIDIChannel;
    // Background voices carry the number -1; the low four bits keep the nibble a MIDI channel.
    midiChannel = m >= 1 && m <= 16 ? m - 1 : (channel.ChannelIndex & 15);
  }

  TMacroBytes bytes;

  // The internal messages in the bytes: groups F0 F0 command value while more than four bytes
  // remain; plain MIDI messages do nothing here.
  auto processMIDIMacro = [&] {
    // The closing F7 is what makes a single group long enough: F0 F0 00 7F F7 has five bytes, so
    // the group at 0 runs, and at i = 4 only one byte remains. Since i advances only while more
    // than four bytes remain, the unsigned subtraction cannot wrap.
    for (size_t i = 0; bytes.Count - i > 4 && bytes.Data[i] == 0xF0 && bytes.Data[i + 1] == 0xF0; i += 4) {
      const int32_t command = bytes.Data[i + 2];
      const int32_t value = bytes.Data[i + 3];
      const bool resetHistory = !channel.FilterActive;
      if (command == 0) {
        const float before = channel.TargetCutoff;
        if (value < 128) {
          if (smooth) {
            // The first tick fixes start and step for the whole row. From 40 to 100 over 6 ticks
            // the step is 10, giving 50 at TickCounter 0 and exactly 100 at TickCounter 5.
            if (FirstTick) {
              channel.MacroSmoothValue = channel.TargetCutoff;
              channel.MacroSmoothStep =
                  (static_cast<float>(value) - channel.MacroSmoothValue) / ToTicks(CountOfTicksOnCurrentRow());
            }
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
            channel.TargetResonance = std::nearbyint(channel.MacroSmoothValue +
                                                     channel.MacroSmoothStep * static_cast<float>(TickCounter + 1));
          } else {
            channel.TargetResonance = static_cast<float>(value);
          }
        }
        SetzeCutoffKanalFilter(channel, resetHistory, false, true, false);
      } else if (command == 2) {
        if (value < 32) {
          // Values 0..15 select type 0 and 16..31 type 1; larger ones leave the filter alone.
          channel.FilterType = value / 16;
          SetzeCutoffKanalFilter(channel, resetHistory, false, false, false);
        }
      } else if (command >= 0x80 && ModularManager != nullptr) {
        const int32_t parameter = command - 0x80;
        // Start and step come in by reference because each target needs its own slide memory
        // between ticks.
        auto target = [&](TEngineModularPluginOperator* op, float& start, float& step) {
          // A value with the high bit set is masked and sent without smoothing: 200 becomes 72.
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
        // A plug-in found for the requested instrument takes precedence; the channel's own
        // connections are used only when there is none.
        if (requested != nullptr && ModularManager->FindPlugin(requested->Plugin) != nullptr) {
          if (TEngineModularPluginOperator* op = ModularManager->FindPluginOperator(requested->Plugin))
            target(op, channel.MacroSmoothValue, channel.MacroSmoothStep);
        } else if (TEngineModularChannelOperator* source = ModularManager->FindChannelOperator(&channel)) {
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

  auto emit = [&](uint8_t value) {
    // Tested before the byte is stored, so the byte that ends one message becomes the first of the
    // next.
    if (bytes.IsMIDIMacroComplete(value)) {
      processMIDIMacro();
      bytes.Count = 0;
    }
    bytes.Append(value);
  };

  bool halfByte = false;
  uint8_t pending = 0;
  auto wholeByte = [&](int32_t value) {
    // A lone digit before a whole-byte placeholder becomes a byte itself: 5z with parameter 40 hex
    // gives 05 40.
    if (halfByte) {
      emit(pending);
      halfByte = false;
    }
    emit(static_cast<uint8_t>(value));
  };
  auto digit = [&](int32_t value) {
    if (halfByte) {
      // Two digits join with the high one first. The channel placeholder counts as a digit, so 9c
      // with MIDI channel nibble 2 gives 92 hex.
      emit(static_cast<uint8_t>(pending * 16 + value));
      halfByte = false;
    } else {
      pending = static_cast<uint8_t>(value);
      halfByte = true;
    }
  };

  // The bank follows the playing instrument, while the MIDI channel above follows the requested
  // one.
  const TEngineInstrument* playing = channel.Instrument;
  const int32_t bank = playing != nullptr ? playing->MIDIBank : 0;
  for (char ch : macro) {
    if (ch == '\0') break;
    if (const int32_t d = HexDigit(ch); d >= 0) {
      digit(d);
      continue;
    }
    switch (ch) {
      case 'c': digit(midiChannel); break;
      case 'n': wholeByte(channel.Note); break;
      case 'p':
      case 'z': wholeByte(param & 127); break;
      // Volume and panning run 0..256 in the engine; the macro bytes carry them on MIDI's 0..128.
      case 'u': wholeByte(std::clamp(channel.Volume / 2, 0, 127)); break;
      case 'v': wholeByte(std::clamp(channel.Volume / 2, 0, 128)); break;
      case 'x': wholeByte(std::clamp(channel.Panning / 2, 0, 127)); break;
      case 'y': wholeByte(std::clamp(channel.FinalPanning / 2, 0, 127)); break;
      // The bank is split into two 7-bit halves: bank 300 gives 2 here and 44 for b.
      case 'a': wholeByte(std::min((bank >> 7) & 127, 127)); break;
      case 'b': wholeByte(bank & 127); break;
      // Other characters are skipped without ending a half-read byte, so a space between two
      // digits does not separate them.
      default: break;
    }
  }
  if (halfByte) bytes.Append(pending);
  if (bytes.Count != 0) {
    // Macro texts may omit the final F7; without it a lone internal message would be one byte too
    // short for the loop in processMIDIMacro.
    if (bytes.Data[0] == 0xF0 && bytes.Data[bytes.Count - 1] != 0xF7) bytes.Append(0xF7);
    processMIDIMacro();
  }
}
