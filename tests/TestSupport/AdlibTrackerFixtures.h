#pragma once
// Small AdLib tracker files built in tests: little-endian words, length-prefixed names, an MTK
// file around a body packed as RDC literals, a new-style D00 module laid out from its voices'
// order lists, patterns and instruments, and Reality AdLib Tracker 1 and 2.1 modules.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace adlibfixture {

using TBytes = std::vector<uint8_t>;

inline void PutWord(TBytes& b, size_t at, uint32_t value) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = uint8_t(value), b[at + 1] = uint8_t(value >> 8);
}

inline void PutLengthText(TBytes& b, size_t at, const std::string& text) {
  b[at] = uint8_t(text.size());
  for (size_t k = 0; k < text.size(); ++k) b[at + 1 + k] = uint8_t(text[k]);
}

// An RDC stream of literals only: a control word of 0 before every 16 bytes.
inline TBytes RdcLiterals(const TBytes& body) {
  TBytes packed;
  for (size_t i = 0; i < body.size(); i += 16) {
    packed.push_back(0), packed.push_back(0);
    for (size_t k = i; k < std::min(body.size(), i + 16); ++k) packed.push_back(body[k]);
  }
  return packed;
}

// An MTK file: the signature, the stated body size and the body packed.
inline TBytes MTK(const TBytes& body, size_t statedSize) {
  const std::array<uint8_t, 18> signature{'m', 'p', 'u', '4', '0', '1', 't', 'r', 0x92,
                                          'k', 'k', 0xEE, 'r', 0x40, 'd', 'a', 't', 'a'};
  TBytes b(signature.begin(), signature.end());
  b.resize(22, 0);
  PutWord(b, 20, uint32_t(statedSize));
  const TBytes packed = RdcLiterals(body);
  b.insert(b.end(), packed.begin(), packed.end());
  return b;
}

// A new-style D00 module (version 2..4) of the given voices (each: speed, then order words),
// patterns (words, 0xFFFF added), 16-byte instruments and, when given, the table at the header's
// last offset (special effects in version 4, level pulses in version 2), which ends the file.
inline TBytes D00Module(uint8_t version, uint8_t timer, const std::vector<std::vector<uint16_t>>& voices,
                        const std::vector<std::vector<uint16_t>>& patterns, const std::vector<TBytes>& instruments,
                        const TBytes& lastTable = {}) {
  TBytes b{0x4A, 0x43, 0x48, 0x26, 0x02, 0x66, 0, version, timer, 1, 0};
  b.resize(119, 0);
  const size_t voiceTable = b.size();
  b.resize(voiceTable + 27, 0);
  for (size_t v = 0; v < 9; ++v) b[voiceTable + 18 + v] = 0;  // base volume 0: loudest
  for (size_t v = 0; v < voices.size(); ++v) {
    if (voices[v].empty()) continue;  // a silent voice
    PutWord(b, voiceTable + 2 * v, uint32_t(b.size()));
    const size_t at = b.size();
    for (size_t k = 0; k < voices[v].size(); ++k) PutWord(b, at + 2 * k, voices[v][k]);
  }
  const size_t patternTable = b.size();
  b.resize(patternTable + 2 * patterns.size(), 0);
  for (size_t p = 0; p < patterns.size(); ++p) {
    PutWord(b, patternTable + 2 * p, uint32_t(b.size()));
    const size_t at = b.size();
    for (size_t k = 0; k < patterns[p].size(); ++k) PutWord(b, at + 2 * k, patterns[p][k]);
    PutWord(b, at + 2 * patterns[p].size(), 0xFFFF);
  }
  const size_t instrumentTable = b.size();
  for (const TBytes& instrument : instruments) {
    TBytes record = instrument;
    record.resize(16, 0);
    b.insert(b.end(), record.begin(), record.end());
  }
  PutWord(b, 107, uint32_t(voiceTable));
  PutWord(b, 109, uint32_t(patternTable));
  PutWord(b, 111, uint32_t(instrumentTable));
  PutWord(b, 113, 0);
  PutWord(b, 115, lastTable.empty() ? 0 : uint32_t(b.size()));
  b.insert(b.end(), lastTable.begin(), lastTable.end());
  return b;
}

// One instrument of a Reality AdLib Tracker 2.1 module: the flags byte's algorithm and the panning
// of both voices (0 both sides, 1 right only, 2 left only), the feedback of both voices, the riff's
// speed and the detune, the volume, the four operators (0x20, 0x40, 0x60, 0x80 and 0xE0 values;
// operators 0 and 1 the first voice, carrier first) and the riff's lines (none when empty).
struct TRADInstrument {
  uint8_t Number = 1;
  uint8_t Algorithm = 0;
  uint8_t FirstPanning = 0, SecondPanning = 0;
  uint8_t Feedback = 0;
  uint8_t RiffSpeed = 0, Detune = 0;
  uint8_t Volume = 64;
  std::array<std::array<uint8_t, 5>, 4> Operators{};
  TBytes Riff;
};

// A sine-like voice that holds while keyed and falls silent at once when let go: carriers loud,
// modulators silent, sustaining, attack at once.
inline std::array<std::array<uint8_t, 5>, 4> RADHeldOperators() {
  return {{{0x21, 0x00, 0xF0, 0x0F, 0}, {0x21, 0x3F, 0xF0, 0x0F, 0}, {0x21, 0x00, 0xF0, 0x0F, 0}, {0x21, 0x3F, 0xF0, 0x0F, 0}}};
}

// An event of a Reality AdLib Tracker 2.1 pattern line or riff line: its channel (in an instrument
// riff, its operator column), the note byte (octave x 16 + key, key 1..12 C# to C and 15 a note-off;
// bit 7 takes the channel's last instrument; 0 no note), the instrument (0 none) and an effect with
// its parameter (effect 0 none; the effects are the tracker's digits and letters, 'T' = 29).
struct TRADEvent {
  uint8_t Channel = 0, Note = 0, Instrument = 0, Effect = 0, Parameter = 0;
};

// The note byte of a note named as the tracker shows it: "C-4", "F#5", "off" (a note-off); a "*"
// after the name sets bit 7 (the channel's last instrument). The tracker counts its octave from C
// up to the C above, key 12.
inline uint8_t RADNoteByte(const std::string& name) {
  const bool last = !name.empty() && name.back() == '*';
  const std::string bare = last ? name.substr(0, name.size() - 1) : name;
  uint8_t value = 15;
  if (bare != "off") {
    static const char* const Keys[12] = {"C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-", "C-"};
    const auto key = std::find_if(std::begin(Keys), std::end(Keys), [&](const char* k) { return bare.compare(0, 2, k) == 0; });
    value = uint8_t((bare.size() > 2 ? (bare[2] - '0') << 4 : 0) | (key - std::begin(Keys) + 1));
  }
  return uint8_t(value | (last ? 0x80 : 0));
}

// Pattern or riff lines as the file holds them: each line's number and its events.
inline TBytes RADLines(const std::vector<std::pair<uint8_t, std::vector<TRADEvent>>>& lines) {
  TBytes b;
  for (size_t l = 0; l < lines.size(); ++l) {
    b.push_back(uint8_t(lines[l].first | (l + 1 == lines.size() ? 0x80 : 0)));
    const std::vector<TRADEvent>& events = lines[l].second;
    for (size_t k = 0; k < events.size(); ++k) {
      const TRADEvent& e = events[k];
      b.push_back(uint8_t((e.Channel & 15) | (k + 1 == events.size() ? 0x80 : 0) | (e.Note != 0 ? 0x40 : 0) |
                          (e.Instrument != 0 ? 0x20 : 0) | (e.Effect != 0 ? 0x10 : 0)));
      if (e.Note != 0) b.push_back(e.Note);
      if (e.Instrument != 0) b.push_back(e.Instrument);
      if (e.Effect != 0) b.insert(b.end(), {e.Effect, e.Parameter});
    }
  }
  return b;
}

// A Reality AdLib Tracker 2.1 module at the given speed (a BPM of 125): an empty description, the
// instruments, the order list, the patterns and the pattern riffs (each a number and its lines as
// the file holds them; a riff's number is its pattern x 16 + its channel, 1..9).
inline TBytes RADModule(uint8_t speed, const std::vector<TRADInstrument>& instruments, const TBytes& orders,
                        const std::vector<std::pair<uint8_t, TBytes>>& patterns,
                        const std::vector<std::pair<uint8_t, TBytes>>& riffs = {}) {
  const std::string signature = "RAD by REALiTY!!";
  TBytes b(signature.begin(), signature.end());
  b.push_back(0x21);
  b.push_back(speed);
  b.push_back(0);  // no description
  for (const TRADInstrument& in : instruments) {
    b.insert(b.end(), {in.Number, 1, 'i'});
    b.push_back(uint8_t(in.Algorithm | in.FirstPanning << 3 | in.SecondPanning << 5 | (in.Riff.empty() ? 0 : 0x80)));
    b.insert(b.end(), {in.Feedback, uint8_t(in.RiffSpeed | in.Detune << 4), in.Volume});
    for (const auto& op : in.Operators) b.insert(b.end(), op.begin(), op.end());
    if (in.Riff.empty()) continue;
    PutWord(b, b.size(), uint32_t(in.Riff.size()));
    b.insert(b.end(), in.Riff.begin(), in.Riff.end());
  }
  b.push_back(0);
  b.push_back(uint8_t(orders.size()));
  b.insert(b.end(), orders.begin(), orders.end());
  for (const auto& [number, data] : patterns) {
    b.push_back(number);
    PutWord(b, b.size(), uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
  }
  b.push_back(0xFF);
  for (const auto& [number, data] : riffs) {
    b.push_back(number);
    PutWord(b, b.size(), uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
  }
  b.push_back(0xFF);
  b.resize(std::max<size_t>(b.size(), 100), 0);  // the reader wants more than a header's worth
  return b;
}

// An event of a Reality AdLib Tracker 1 pattern line: its channel, the note byte (as version 2's,
// bit 7 the instrument's high bit), the instrument (1..31, 0 none) and an effect (a digit, 0
// none) with its parameter.
struct TRAD1Event {
  uint8_t Channel = 0, Note = 0, Instrument = 0, Effect = 0, Parameter = 0;
};

// A Reality AdLib Tracker 1 module at the given speed: no description, the instruments (each its
// number and 11 register bytes as the file holds them: carrier and modulator 0x20, 0x40, 0x60,
// 0x80 in turn, the 0xC0 value, carrier and modulator 0xE0), the order list and pattern 0's lines.
inline TBytes RAD1Module(uint8_t speed, const std::vector<std::pair<uint8_t, std::array<uint8_t, 11>>>& instruments,
                         const TBytes& orders, const std::vector<std::pair<uint8_t, std::vector<TRAD1Event>>>& lines) {
  const std::string signature = "RAD by REALiTY!!";
  TBytes b(signature.begin(), signature.end());
  b.push_back(0x10);
  b.push_back(speed);
  for (const auto& [number, registers] : instruments) {
    b.push_back(number);
    b.insert(b.end(), registers.begin(), registers.end());
  }
  b.push_back(0);
  b.push_back(uint8_t(orders.size()));
  b.insert(b.end(), orders.begin(), orders.end());
  const size_t offsets = b.size();
  b.resize(offsets + 64, 0);
  PutWord(b, offsets, uint32_t(b.size()));  // pattern 0
  for (size_t l = 0; l < lines.size(); ++l) {
    b.push_back(uint8_t(lines[l].first | (l + 1 == lines.size() ? 0x80 : 0)));
    const std::vector<TRAD1Event>& events = lines[l].second;
    for (size_t k = 0; k < events.size(); ++k) {
      const TRAD1Event& e = events[k];
      b.push_back(uint8_t((e.Channel & 15) | (k + 1 == events.size() ? 0x80 : 0)));
      b.push_back(uint8_t(e.Note | (e.Instrument & 0x10) << 3));
      b.push_back(uint8_t((e.Instrument & 15) << 4 | (e.Effect & 15)));
      if (e.Effect != 0) b.push_back(e.Parameter);
    }
  }
  b.resize(std::max<size_t>(b.size(), 100), 0);
  return b;
}

}  // namespace adlibfixture
