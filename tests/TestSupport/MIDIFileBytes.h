/*
 * Builds MIDI files in memory and takes such files apart again, so that tests can feed known bytes
 * to an importer or look into what an exporter wrote. A track gathers its events as raw bytes,
 * each led by its delta time, and MIDIFileBytes wraps the finished tracks in chunks with their
 * lengths. ParseMIDIFile shares none of the writing helpers, so a mistake in them is not mirrored
 * in the reading.
 */
#pragma once
// Standard MIDI files written byte by byte for the MIDI import and export tests, and an
// independent reader of the files the export writes.

#include <cstdint>
#include <string>
#include <vector>

namespace kavotest {

using TMIDIBytes = std::vector<uint8_t>;

// Splits the value into 7-bit groups, lowest first, then writes them in reverse with the top bit
// set on all but the last: 480 gives the groups 0x60, 0x03 and the bytes 0x83 0x60. Zero still
// gives one byte, and five groups hold any 32-bit value.
inline void AppendVarLen(TMIDIBytes& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n-- > 0) out.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
}

// One track: events appended with their delta times.
struct TMIDITrackBytes {
  TMIDIBytes Data;
  // The bytes go in as given, so running status can be written by leaving the status byte out.
  TMIDITrackBytes& Event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
    AppendVarLen(Data, delta);
    Data.insert(Data.end(), bytes);
    return *this;
  }
  TMIDITrackBytes& Meta(uint32_t delta, uint8_t type, const std::string& text) {
    AppendVarLen(Data, delta);
    Data.insert(Data.end(), {0xFF, type});
    AppendVarLen(Data, uint32_t(text.size()));
    Data.insert(Data.end(), text.begin(), text.end());
    return *this;
  }
  // The tempo takes three bytes, highest first: 500000 becomes 07 A1 20. Bits above the 24th are
  // lost.
  TMIDITrackBytes& Tempo(uint32_t delta, uint32_t microseconds) {
    return Event(delta, {0xFF, 0x51, 0x03, uint8_t(microseconds >> 16), uint8_t(microseconds >> 8), uint8_t(microseconds)});
  }
  TMIDITrackBytes& End(uint32_t delta = 0) { return Event(delta, {0xFF, 0x2F, 0x00}); }
};

inline void AppendBigEndian(TMIDIBytes& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// End-of-track events are not added here; each track needs its own End() call before.
inline TMIDIBytes MIDIFileBytes(uint16_t format, uint16_t division, const std::vector<TMIDITrackBytes>& tracks) {
  TMIDIBytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  AppendBigEndian(out, format, 2);
  AppendBigEndian(out, uint32_t(tracks.size()), 2);
  AppendBigEndian(out, division, 2);
  for (const TMIDITrackBytes& t : tracks) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    AppendBigEndian(out, uint32_t(t.Data.size()), 4);
    out.insert(out.end(), t.Data.begin(), t.Data.end());
  }
  return out;
}

// A parsed event of the independent reader: absolute time, status, data bytes, meta text.
struct TParsedMIDIEvent {
  uint32_t Time = 0;
  uint8_t Status = 0;
  uint8_t Type = 0;  // meta type
  std::vector<uint8_t> Data;
};
// Valid is set last, so a refused file keeps the header fields and tracks read until then.
// EveryTrackEnds starts true and is judged apart from Valid.
struct TParsedMIDIFile {
  bool Valid = false;
  uint16_t Format = 0, Tracks = 0, Division = 0;
  std::vector<std::vector<TParsedMIDIEvent>> TrackEvents;
  bool EveryTrackEnds = true;  // every track's last event is end-of-track
};

// Strict reader: any byte the structure does not account for makes the file invalid.
inline TParsedMIDIFile ParseMIDIFile(const TMIDIBytes& b) {
  TParsedMIDIFile f;
  size_t at = 0;
  // Reads n bytes, highest first; past the end of the file it yields zeros.
  auto u = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | (at < b.size() ? b[at++] : 0);
    return v;
  };
  if (b.size() < 14 || std::string(b.begin(), b.begin() + 4) != "MThd") return f;
  at = 4;
  if (u(4) != 6) return f;
  f.Format = uint16_t(u(2));
  f.Tracks = uint16_t(u(2));
  f.Division = uint16_t(u(2));
  for (uint16_t t = 0; t < f.Tracks; ++t) {
    if (at + 8 > b.size() || std::string(b.begin() + long(at), b.begin() + long(at) + 4) != "MTrk") return f;
    at += 4;
    const uint32_t length = u(4);
    const size_t end = at + length;
    if (end > b.size()) return f;
    std::vector<TParsedMIDIEvent> events;
    uint32_t time = 0;
    uint8_t running = 0;
    auto varLen = [&] {
      uint32_t v = 0;
      while (at < end) {
        const uint8_t c = b[at++];
        v = v << 7 | (c & 0x7F);
        if (!(c & 0x80)) break;
      }
      return v;
    };
    bool ended = false;
    while (at < end) {
      TParsedMIDIEvent e;
      time += varLen();
      e.Time = time;
      if (b[at] & 0x80) running = b[at++];
      else if (running == 0) return f;
      e.Status = running;
      if (running == 0xFF) {
        e.Type = b[at++];
        const uint32_t n = varLen();
        e.Data.assign(b.begin() + long(at), b.begin() + long(std::min<size_t>(at + n, end)));
        at += n;
        // A meta event cancels running status, so the next event must bring its own status byte.
        running = 0;
        if (e.Type == 0x2F) ended = true;
      } else if (running == 0xF0 || running == 0xF7) {
        const uint32_t n = varLen();
        e.Data.assign(b.begin() + long(at), b.begin() + long(std::min<size_t>(at + n, end)));
        at += n;
        running = 0;
      } else {
        // Program change (0xC) and channel pressure (0xD) carry one data byte, the other channel
        // messages two.
        const int count = (running >> 4) == 0xC || (running >> 4) == 0xD ? 1 : 2;
        for (int i = 0; i < count; ++i) e.Data.push_back(at < end ? b[at++] : 0);
      }
      events.push_back(e);
      if (ended) break;
    }
    // Bytes left after the end-of-track event clear this flag too, not only a missing one.
    if (at != end || !ended) f.EveryTrackEnds = false;
    // The next chunk is sought where the declared length ends, wherever the events stopped.
    at = end;
    f.TrackEvents.push_back(events);
  }
  f.Valid = at == b.size();
  return f;
}

}  // namespace kavotest
