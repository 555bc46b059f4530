// Creative Music Files ("CTMF"): a table of two-operator instruments and one MIDI-like track. A
// copy of the MIDI-to-OPL2 player runs over the whole track once and its register writes, one
// delay unit per tick of the file, become the register stream.

#include <algorithm>
#include <array>
#include <string>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

// A patch: modulator 0x20, carrier 0x20, modulator 0x40, carrier 0x40, 0x60 pair, 0x80 pair,
// 0xE0 pair, then 0xC0.
using TCMFPatch = std::array<uint8_t, 11>;

constexpr size_t CMFMinimumSize = 38;
constexpr int64_t CMFMaxTicks = 4194304;
constexpr int32_t CMFMaxFileInstruments = 192;
// Room for the 192 instruments a file may bring plus the five drum patches copied in behind them.
constexpr size_t CMFPatchSlots = 200;
constexpr size_t CMFInstrumentSize = 16;
constexpr int32_t CMFFirstRhythmChannel = 11;

// Offset of each voice's modulator within a register group; its carrier lies 3 higher. Voice 4 has
// its modulator at 9 and its carrier at 12, so its carrier level is register 0x4C.
constexpr std::array<int32_t, 9> CMFOperators{0, 1, 2, 8, 9, 10, 16, 17, 18};
constexpr TCMFPatch CMFInitInstrument{0x01, 0x11, 0x4F, 0x00, 0xF1, 0xF2, 0x53, 0x74, 0x00, 0x00, 0x08};
// Rhythm channels 11..15: bass drum, snare drum, tom tom, cymbal, hi-hat.
constexpr std::array<int32_t, 5> CMFDrumVoice{6, 7, 8, 8, 7};
// Key bits of the drums in register 0xBD, in the same channel order as CMFDrumVoice.
constexpr std::array<uint8_t, 5> CMFDrumBit{0x10, 0x08, 0x04, 0x02, 0x01};
// These go in behind the song's own patches, in channel order 11 to 15, and RhythmModeReset points
// the rhythm channels at them when the General MIDI drums are in use.
constexpr std::array<TCMFPatch, 5> CMFDrumPatches{{
    {0, 0, 0, 0, 248, 248, 7, 7, 0, 0, 0},
    {12, 12, 0, 0, 248, 248, 7, 7, 0, 1, 0},
    {4, 4, 0, 0, 248, 248, 7, 7, 0, 0, 0},
    {12, 12, 0, 0, 248, 248, 5, 5, 3, 3, 0},
    {14, 14, 0, 0, 248, 248, 7, 7, 3, 3, 0},
}};
// Used when the file brings no instruments of its own.
constexpr std::array<TCMFPatch, 16> CMFDefaultPatches{{
    {33, 33, 209, 7, 163, 164, 70, 37, 0, 0, 10},   {34, 34, 15, 15, 246, 246, 149, 54, 0, 0, 10},
    {225, 225, 0, 0, 68, 84, 36, 52, 2, 2, 7},      {165, 177, 210, 128, 129, 241, 3, 5, 0, 0, 2},
    {113, 49, 19, 20, 145, 214, 38, 54, 0, 0, 12},  {50, 33, 214, 215, 49, 102, 84, 86, 0, 0, 10},
    {1, 1, 143, 15, 225, 225, 80, 80, 0, 0, 0},     {0, 1, 17, 15, 242, 242, 116, 116, 0, 0, 4},
    {97, 97, 28, 7, 84, 100, 50, 52, 0, 0, 10},     {33, 33, 29, 7, 164, 180, 86, 86, 0, 0, 10},
    {49, 33, 151, 7, 164, 180, 86, 86, 0, 0, 10},   {33, 33, 21, 7, 164, 180, 86, 86, 0, 0, 10},
    {17, 1, 163, 7, 146, 116, 71, 53, 0, 0, 8},     {97, 97, 28, 7, 84, 100, 50, 52, 0, 0, 10},
    {33, 33, 29, 7, 164, 180, 86, 86, 0, 0, 10},    {49, 33, 151, 7, 164, 180, 86, 86, 0, 0, 10},
}};
// One octave in 1/64 semitones: floor(343 x 2^(i / 768) + 0.36), which meets the semitone
// entries 343, 363, 385, ... 647 exactly, never falls and ends at 685.
constexpr std::array<uint16_t, 768> CMFFNumbers{
    343, 343, 343, 344, 344, 344, 345, 345, 345, 346, 346, 346, 347, 347, 347, 348,
    348, 348, 348, 349, 349, 349, 350, 350, 350, 351, 351, 351, 352, 352, 352, 353,
    353, 353, 354, 354, 354, 355, 355, 355, 355, 356, 356, 356, 357, 357, 357, 358,
    358, 358, 359, 359, 359, 360, 360, 360, 361, 361, 361, 362, 362, 362, 363, 363,
    363, 364, 364, 364, 365, 365, 365, 366, 366, 366, 367, 367, 367, 368, 368, 368,
    369, 369, 369, 370, 370, 370, 371, 371, 371, 372, 372, 372, 373, 373, 373, 374,
    374, 374, 375, 375, 375, 376, 376, 376, 377, 377, 377, 378, 378, 378, 379, 379,
    379, 380, 380, 380, 381, 381, 381, 382, 382, 382, 383, 383, 383, 384, 384, 385,
    385, 385, 386, 386, 386, 387, 387, 387, 388, 388, 388, 389, 389, 389, 390, 390,
    390, 391, 391, 392, 392, 392, 393, 393, 393, 394, 394, 394, 395, 395, 395, 396,
    396, 397, 397, 397, 398, 398, 398, 399, 399, 399, 400, 400, 400, 401, 401, 402,
    402, 402, 403, 403, 403, 404, 404, 404, 405, 405, 406, 406, 406, 407, 407, 407,
    408, 408, 408, 409, 409, 410, 410, 410, 411, 411, 411, 412, 412, 413, 413, 413,
    414, 414, 414, 415, 415, 416, 416, 416, 417, 417, 417, 418, 418, 419, 419, 419,
    420, 420, 420, 421, 421, 422, 422, 422, 423, 423, 424, 424, 424, 425, 425, 425,
    426, 426, 427, 427, 427, 428, 428, 429, 429, 429, 430, 430, 430, 431, 431, 432,
    432, 432, 433, 433, 434, 434, 434, 435, 435, 436, 436, 436, 437, 437, 438, 438,
    438, 439, 439, 439, 440, 440, 441, 441, 441, 442, 442, 443, 443, 443, 444, 444,
    445, 445, 445, 446, 446, 447, 447, 447, 448, 448, 449, 449, 450, 450, 450, 451,
    451, 452, 452, 452, 453, 453, 454, 454, 454, 455, 455, 456, 456, 456, 457, 457,
    458, 458, 459, 459, 459, 460, 460, 461, 461, 461, 462, 462, 463, 463, 464, 464,
    464, 465, 465, 466, 466, 466, 467, 467, 468, 468, 469, 469, 469, 470, 470, 471,
    471, 472, 472, 472, 473, 473, 474, 474, 475, 475, 475, 476, 476, 477, 477, 478,
    478, 478, 479, 479, 480, 480, 481, 481, 481, 482, 482, 483, 483, 484, 484, 484,
    485, 485, 486, 486, 487, 487, 488, 488, 488, 489, 489, 490, 490, 491, 491, 492,
    492, 492, 493, 493, 494, 494, 495, 495, 496, 496, 496, 497, 497, 498, 498, 499,
    499, 500, 500, 501, 501, 501, 502, 502, 503, 503, 504, 504, 505, 505, 505, 506,
    506, 507, 507, 508, 508, 509, 509, 510, 510, 511, 511, 511, 512, 512, 513, 513,
    514, 514, 515, 515, 516, 516, 517, 517, 518, 518, 518, 519, 519, 520, 520, 521,
    521, 522, 522, 523, 523, 524, 524, 525, 525, 526, 526, 526, 527, 527, 528, 528,
    529, 529, 530, 530, 531, 531, 532, 532, 533, 533, 534, 534, 535, 535, 536, 536,
    537, 537, 538, 538, 538, 539, 539, 540, 540, 541, 541, 542, 542, 543, 543, 544,
    544, 545, 545, 546, 546, 547, 547, 548, 548, 549, 549, 550, 550, 551, 551, 552,
    552, 553, 553, 554, 554, 555, 555, 556, 556, 557, 557, 558, 558, 559, 559, 560,
    560, 561, 561, 562, 562, 563, 563, 564, 564, 565, 565, 566, 566, 567, 567, 568,
    568, 569, 569, 570, 571, 571, 572, 572, 573, 573, 574, 574, 575, 575, 576, 576,
    577, 577, 578, 578, 579, 579, 580, 580, 581, 581, 582, 582, 583, 584, 584, 585,
    585, 586, 586, 587, 587, 588, 588, 589, 589, 590, 590, 591, 591, 592, 593, 593,
    594, 594, 595, 595, 596, 596, 597, 597, 598, 598, 599, 600, 600, 601, 601, 602,
    602, 603, 603, 604, 604, 605, 606, 606, 607, 607, 608, 608, 609, 609, 610, 610,
    611, 612, 612, 613, 613, 614, 614, 615, 615, 616, 617, 617, 618, 618, 619, 619,
    620, 620, 621, 622, 622, 623, 623, 624, 624, 625, 626, 626, 627, 627, 628, 628,
    629, 629, 630, 631, 631, 632, 632, 633, 633, 634, 635, 635, 636, 636, 637, 637,
    638, 639, 639, 640, 640, 641, 642, 642, 643, 643, 644, 644, 645, 646, 646, 647,
    647, 648, 649, 649, 650, 650, 651, 651, 652, 653, 653, 654, 654, 655, 656, 656,
    657, 657, 658, 659, 659, 660, 660, 661, 662, 662, 663, 663, 664, 665, 665, 666,
    666, 667, 668, 668, 669, 669, 670, 671, 671, 672, 672, 673, 674, 674, 675, 675,
    676, 677, 677, 678, 678, 679, 680, 680, 681, 682, 682, 683, 683, 684, 685, 685,
};

// A MIDI variable-length number; it stops at the data's end and keeps 28 bits.
uint32_t ReadNumber(TAdlibReader& r) {
  // Seven bits come from each byte, high part first, and a clear top bit ends the number: 0x81
  // 0x48 gives 1 * 128 + 72 = 200. If the data end first, the part read so far is returned.
  uint32_t value = 0;
  while (!r.AtEnd()) {
    const uint8_t b = r.U8();
    value = ((value << 7) | (b & 0x7F)) & 0x0FFFFFFF;
    if ((b & 0x80) == 0) break;
  }
  return value;
}

// One event of the track; Status 0 means a data byte came before any status. Ends: the track's
// own end (the end-of-track event or 0xFC), whose delay still passes.
struct TCMFEvent {
  // Ticks to wait before the event takes effect.
  uint32_t Delta = 0;
  uint8_t Status = 0;
  // The data bytes stay 0 where the message has none; B is also 0 for program changes and channel
  // pressure.
  uint8_t A = 0;
  uint8_t B = 0;
  bool Ends = false;
};

// Reads the track's events: false at its end (end-of-track, 0xFC, the data's end, or a message
// cut off by it).
class TCMFEventReader {
public:
  // The reader is held by value, so one walk over the music does not move another's position.
  explicit TCMFEventReader(TAdlibReader reader) : R(reader) {}

  // A false result has two meanings that the caller must tell apart: with Ends set, the event's
  // Delta still has to pass; without it, the data simply ran out.
  bool Next(TCMFEvent& e) {
    if (R.AtEnd()) return false;
    e = TCMFEvent{};
    e.Delta = ReadNumber(R);
    if (R.AtEnd()) return false;
    // A byte with its top bit set is a new status and is consumed. Otherwise the byte stays unread
    // as the first data byte of a message that repeats the last status.
    if (R.At(R.Position()) & 0x80) {
      Status = R.U8();
    } else if (Status == 0) {
      // The event goes out with Status 0, so its delay counts but nothing is played. The walk
      // cannot stall here, because ReadNumber has already taken at least one byte.
      return true;  // the data byte is read as part of the next delta time
    }
    e.Status = Status;
    switch (Status >> 4) {
      case 0x8: case 0x9: case 0xA: case 0xB: case 0xE:
        if (!R.CanRead(2)) return false;
        e.A = R.U8();
        e.B = R.U8();
        return true;
      case 0xC: case 0xD:
        if (!R.CanRead(1)) return false;
        e.A = R.U8();
        return true;
      default:
        break;
    }
    switch (Status) {
      case 0xFF: {
        if (!R.CanRead(1)) return false;
        const uint8_t type = R.U8();
        const uint32_t length = ReadNumber(R);
        // Ends is set before the length is checked, so an end-of-track event counts even when its
        // length is missing.
        e.Ends = type == 0x2F;
        if (type == 0x2F || !R.CanRead(length)) return false;
        R.Skip(length);
        return true;
      }
      case 0xF0: case 0xF7: {
        const uint32_t length = ReadNumber(R);
        if (!R.CanRead(length)) return false;
        R.Skip(length);
        return true;
      }
      case 0xFC:
        e.Ends = true;
        return false;
      case 0xF2: return Skip(2);
      case 0xF1: case 0xF3: return Skip(1);
      default: return true;
    }
  }

private:
  bool Skip(size_t count) {
    if (!R.CanRead(count)) return false;
    R.Skip(count);
    return true;
  }
  TAdlibReader R;
  // Kept between calls for running status: after 0x90 60 100, a delta followed by 64 100 is
  // another note-on.
  uint8_t Status = 0;
};

// The General MIDI drums on channel 9 are played on the rhythm channels when every struck key
// there is a drum key and the channel never changes its program.
bool DetectMIDIDrums(TAdlibReader music) {
  // A channel 9 without a struck key gives false, so rhythm mode is not switched on for it. A
  // note-on with velocity 0 does not count as struck, and its key is not tested.
  TCMFEventReader events(music);
  TCMFEvent e;
  bool any = false;
  while (events.Next(e)) {
    if (e.Status == 0x99 && e.B != 0) {
      if (e.A < 35 || e.A > 81) return false;
      any = true;
    } else if (e.Status == 0xC9) {
      return false;
    }
  }
  return any;
}

// Note-on and note-off both pass through this mapping, so a key is released on the same rhythm
// channel that struck it. Keys not listed go to the tom tom.
int32_t GMDrumChannel(int32_t key) {
  switch (key) {
    case 35: case 36: return 11;
    case 37: case 38: case 39: case 40: return 12;
    case 42: case 44: case 46: return 15;
    case 49: case 51: case 52: case 53: case 55: case 57: case 59: case 80: case 81: return 14;
    default: return 13;
  }
}

// Turns track events into register writes on the stream. Start must come first, then Play once per
// event in track order. Channels holds what each MIDI channel has set, Voices holds which channel
// and key each of the nine chip voices serves, and Mirror keeps the last value of each register so
// that single bits can be changed. Count must not be 0, since program numbers are taken modulo it,
// and the drum patches must follow the first Count patches.
class TCMFPlayer {
public:
  TCMFPlayer(TEngineOPL3Stream& stream, std::vector<TCMFPatch> patches, int32_t count, bool gmDrums)
      : S(stream), Patches(std::move(patches)), Count(count), GMDrums(gmDrums) {}

  void Start() {
    // On an OPL2 this bit enables waveform selection; without it the patches' 0xE0 values would
    // have no effect.
    Write(1, 0x20);
    Write(5, 0);
    Write(8, 0);
    for (int32_t v = 0; v < 9; ++v) WriteVoice(v, CMFInitInstrument);
    if (GMDrums) RhythmModeReset(true);
  }

  void Play(const TCMFEvent& e) {
    // This number may be redirected to a rhythm channel below, while LastKey and Toggle stay with
    // the channel the event names.
    int32_t channel = e.Status & 15;
    switch (e.Status >> 4) {
      case 0x8: {
        // A note-off ends the note: the key struck next starts one (the toggle below counts
        // note-ons only, and a key struck again after its note-off is no repeat).
        Channel& c = Channels[size_t(e.Status & 15)];
        if (c.LastKey == e.A) c.LastKey = 255;
        if (GMDrums && channel == 9) channel = GMDrumChannel(e.A);
        NoteOff(channel, e.A);
        break;
      }
      case 0x9: {
        Channel& c = Channels[size_t(e.Status & 15)];
        int32_t velocity = e.B;
        // A note-on for the key struck last acts as its release, and the next note-on with
        // velocity 0 then strikes. Key 60 sent with velocities 100, 100, 0, 0 gives on, off, on,
        // off.
        if (velocity != 0 && c.LastKey == e.A) {
          velocity = 0;
          c.Toggle = true;
        } else if (velocity == 0 && c.Toggle) {
          velocity = 127;
          c.Toggle = false;
        }
        if (GMDrums && channel == 9) channel = GMDrumChannel(e.A);
        if (velocity == 0) {
          // 255 lies outside the MIDI keys 0 to 127 and means that no key is held.
          c.LastKey = 255;
          NoteOff(channel, e.A);
        } else {
          c.LastKey = e.A;
          NoteOn(channel, e.A, velocity);
        }
        break;
      }
      case 0xB:
        // The controller's two low bits become the two depth bits at the top of 0xBD; the rhythm
        // and drum bits below them are kept from the mirror.
        if (e.A == 99) Write(0xBD, (Mirror[0xBD] & 0x3F) | (e.B == 0 ? 0 : (e.B & 3) << 6));
        else if (e.A == 103) RhythmModeReset(e.B != 0);
        else if (e.A == 104 || e.A == 105) {
          // Controller 104 raises the pitch and 105 lowers it. Both write the same field, so the
          // later one replaces the earlier, and notes already sounding are retuned at once.
          Channels[size_t(channel)].Transpose = e.A == 104 ? e.B : -int32_t(e.B);
          NoteUpdate(channel);
        }
        break;
      case 0xC: {
        // The modulo keeps programs within the song's own patches and away from the drum patches
        // behind them: with 16 patches, program 20 selects patch 4.
        const int32_t program = e.A % Count;
        Channels[size_t(channel)].Program = program;
        if (IsRhythm(channel)) {
          ChangeInstrument(DrumVoice(channel), channel, program);
        } else {
          for (int32_t v = 0; v < SearchedVoices(); ++v) {
            Voice& voice = Voices[size_t(v)];
            if (voice.Channel != channel) continue;
            // A silent voice is disowned instead of reloaded. NoteOn loads a patch only when a
            // voice changes channel, so without this the channel's next note would sound with the
            // old program.
            if (voice.Age == 0) voice.Channel = -1;
            else ChangeInstrument(v, channel, program);
          }
        }
        break;
      }
      case 0xE:
        // Two 7-bit halves, low one first: 0 and 64 give 8192, the centre.
        Channels[size_t(channel)].PitchBend = e.A | (e.B << 7);
        NoteUpdate(channel);
        break;
      default:
        break;
    }
  }

private:
  struct Channel {
    int32_t Program = 0;
    // In quarters of a 1/64 semitone, so the largest value, 127, moves the pitch by 31/64 of a
    // semitone.
    int32_t Transpose = 0;
    int32_t PitchBend = 8192;
    int32_t LastKey = 255;
    bool Toggle = false;
  };
  struct Voice {
    // Otherwise the value of Counter when the note was struck, so the smallest nonzero Age marks
    // the oldest note.
    int64_t Age = 0;  // 0: free
    // Stays set after a release to show whose patch the voice still carries; -1 means it belongs
    // to no channel.
    int32_t Channel = -1;
    int32_t Key = -1;
  };

  void Write(int32_t reg, int32_t value) {
    S.WriteOPL(reg, value);
    Mirror[size_t(reg & 0xFF)] = uint8_t(value);
  }
  bool IsRhythm(int32_t channel) const { return Rhythm && channel >= CMFFirstRhythmChannel; }
  // Valid only for channels 11 to 15, so callers test IsRhythm first.
  int32_t DrumVoice(int32_t channel) const { return CMFDrumVoice[size_t(channel - CMFFirstRhythmChannel)]; }
  // In rhythm mode voices 6 to 8 belong to the drums and must not be given to melodic notes.
  int32_t SearchedVoices() const { return Rhythm ? 6 : 9; }

  // Copies one half of a patch to one operator. The source half and the target operator are chosen
  // separately, because some drums play the modulator half on a carrier.
  void WriteInstrument(int32_t voice, bool fromCarrier, bool toCarrier, const TCMFPatch& patch) {
    if (voice < 0 || voice > 8) return;
    const int32_t op = CMFOperators[size_t(voice)] + (toCarrier ? 3 : 0);
    const size_t side = fromCarrier ? 1 : 0;
    Write(0x20 + op, patch[0 + side]);
    Write(0x40 + op, patch[2 + side]);
    Write(0x60 + op, patch[4 + side]);
    Write(0x80 + op, patch[6 + side]);
    Write(0xE0 + op, patch[8 + side]);
    Write(0xC0 + voice, patch[10]);
  }
  void WriteVoice(int32_t voice, const TCMFPatch& patch) {
    WriteInstrument(voice, false, false, patch);
    WriteInstrument(voice, true, true, patch);
  }

  void ChangeInstrument(int32_t voice, int32_t channel, int32_t program) {
    if (program < 0 || size_t(program) >= Patches.size()) return;
    const TCMFPatch& patch = Patches[size_t(program)];
    // With rhythm mode off, channels 11 to 15 are ordinary melodic channels and get a whole
    // two-operator voice.
    if (channel < CMFFirstRhythmChannel || !Rhythm) return WriteVoice(voice, patch);
    // The bass drum takes all of voice 6. The other four share voices 7 and 8, one operator each,
    // so a full voice write here would overwrite the neighbouring drum's sound. They take the
    // patch's modulator half, even on a carrier.
    switch (channel) {
      case 11: return WriteVoice(6, patch);
      case 12: return WriteInstrument(7, false, true, patch);
      case 13: return WriteInstrument(8, false, false, patch);
      case 14: return WriteInstrument(8, false, true, patch);
      default: return WriteInstrument(7, false, false, patch);
    }
  }

  // Switching in either direction starts afresh: the voices are silent in the table, owned by
  // nobody and loaded with the initial patch, and the channels return to program 0.
  void RhythmModeReset(bool on) {
    Rhythm = on;
    Write(8, 0);
    for (int32_t v = 0; v < 9; ++v) {
      WriteVoice(v, CMFInitInstrument);
      Voices[size_t(v)] = Voice{};
    }
    for (Channel& c : Channels) c.Program = 0;
    // The drum patches sit at index Count and up, where a program change cannot reach, so they
    // have to be assigned here.
    if (GMDrums && on)
      for (int32_t d = 0; d < 5; ++d) Channels[size_t(CMFFirstRhythmChannel + d)].Program = Count + d;
    // 0xC0 sets both depth bits and 0x20 is the rhythm mode bit. The drum key bits are cleared in
    // both cases.
    Write(0xBD, on ? 0xE0 : 0xC0);
  }

  // The block and F-number of a key on a channel, transpose and pitch bend included.
  void Frequency(int32_t channel, int32_t key, int32_t& fNumber, int32_t& block) const {
    // The clamp also covers key -1, which NoteUpdate passes for a drum voice that has not been
    // struck yet.
    key = std::clamp(key, 0, 127);
    int32_t semitone = 11;
    block = 7;
    // Key 60 gives semitone 0 in block 4. Keys 0 to 11 share block 0 with the octave above them,
    // and keys from 120 up are held at semitone 11 of block 7.
    if (key < 120) {
      semitone = key % 12;
      block = std::clamp(key / 12 - 1, 0, 7);
    }
    const Channel& c = Channels[size_t(channel)];
    // The index counts 1/64 semitones. The bend adds -64 to 63, about a semitone either way, and
    // the centre value adds nothing.
    int32_t index = semitone * 64 + c.Transpose / 4 + (c.PitchBend - 8192) / 128;
    // Leaving the octave carries into the block: key 60 bent fully down has index -64 in block 4,
    // which becomes 704 in block 3, the same pitch as key 59. Below block 0 or above block 7 the
    // pitch stops at the end of the table.
    if (index < 0) {
      index += 768;
      if (--block < 0) {
        block = 0;
        index = 0;
      }
    } else if (index > 767) {
      index -= 768;
      if (++block > 7) {
        block = 7;
        index = 767;
      }
    }
    fNumber = CMFFNumbers[size_t(std::clamp(index, 0, 767))];
  }

  void WriteFrequency(int32_t voice, int32_t channel, int32_t key, bool keyOn) {
    int32_t fNumber = 0;
    int32_t block = 0;
    Frequency(channel, key, fNumber, block);
    Write(0xA0 + voice, fNumber & 0xFF);
    // The high register joins the F-number's top two bits, the block and the key bit. Key 60
    // unbent is 343 (0x157) in block 4, so 0xA0 gets 0x57 and 0xB0 gets 0x01 + 0x10 + 0x20 = 0x31.
    Write(0xB0 + voice, (fNumber >> 8) | (block << 2) | (keyOn ? 0x20 : 0));
  }

  // The level a struck note sounds at: the patch's own. Measured against the reference player, the
  // velocity does not reach the chip: scaling the level by it (63 - (63 - level) x (velocity or
  // 128) / 256) played a real song 5.5 dB low and dull.
  int32_t VelocityLevel(int32_t program, int32_t /*velocity*/) const {
    return program >= 0 && size_t(program) < Patches.size() ? Patches[size_t(program)][3] : 0;
  }

  void NoteOn(int32_t channel, int32_t key, int32_t velocity) {
    const int32_t program = Channels[size_t(channel)].Program;
    if (IsRhythm(channel)) {
      const int32_t d = channel - CMFFirstRhythmChannel;
      const int32_t voice = DrumVoice(channel);
      ChangeInstrument(voice, channel, program);
      // The operator that sounds the drum: carrier of 6 (bass drum), 7 (snare drum), 8 (cymbal);
      // modulator of 8 (tom tom) and 7 (hi-hat).
      const bool carrier = d == 0 || d == 1 || d == 3;
      // This must follow ChangeInstrument. For the one-operator drums that call has just written
      // the patch's modulator level to this register, and the level in patch byte 3 replaces it.
      Write(0x40 + CMFOperators[size_t(voice)] + (carrier ? 3 : 0), VelocityLevel(program, velocity));
      // The key bit stays off because drums are struck through 0xBD.
      WriteFrequency(voice, channel, key, false);
      // A drum starts when its bit goes from 0 to 1, so a bit still set from the last stroke is
      // cleared first; otherwise striking it again would change nothing.
      if (Mirror[0xBD] & CMFDrumBit[size_t(d)]) Write(0xBD, Mirror[0xBD] & ~CMFDrumBit[size_t(d)]);
      Write(0xBD, Mirror[0xBD] | CMFDrumBit[size_t(d)]);
      Voices[size_t(voice)] = {++Counter, channel, key};
      return;
    }
    const int32_t searched = SearchedVoices();
    int32_t chosen = -1;
    // A free voice is sought in three steps: one this channel used last, which still carries its
    // patch; then one without an owner; then one that another channel has released.
    for (int32_t v = 0; v < searched && chosen < 0; ++v)
      if (Voices[size_t(v)].Age == 0 && Voices[size_t(v)].Channel == channel) chosen = v;
    for (int32_t v = 0; v < searched && chosen < 0; ++v)
      if (Voices[size_t(v)].Channel == -1) chosen = v;
    for (int32_t v = 0; v < searched && chosen < 0; ++v)
      if (Voices[size_t(v)].Age == 0) chosen = v;
    // With no voice free, the one struck longest ago is taken. Its key bit is cleared first so
    // that the key-on below starts a new note.
    if (chosen < 0) {
      chosen = 0;
      for (int32_t v = 1; v < searched; ++v)
        if (Voices[size_t(v)].Age < Voices[size_t(chosen)].Age) chosen = v;
      Write(0xB0 + chosen, Mirror[size_t(0xB0 + chosen)] & ~0x20);
    }
    Voice& voice = Voices[size_t(chosen)];
    // The old owner is compared before the record is overwritten. If the channel is the same, the
    // patch is already right, because a program change either reloaded the voice or disowned it.
    if (voice.Channel != channel) ChangeInstrument(chosen, channel, program);
    // Counter is raised before use, so a sounding voice never has Age 0, which would mark it as
    // free.
    voice = {++Counter, channel, key};
    Write(0x43 + CMFOperators[size_t(chosen)], VelocityLevel(program, velocity));
    WriteFrequency(chosen, channel, key, true);
  }

  void NoteOff(int32_t channel, int32_t key) {
    if (IsRhythm(channel)) {
      const int32_t d = channel - CMFFirstRhythmChannel;
      Voice& voice = Voices[size_t(DrumVoice(channel))];
      // Two drums can share this voice record, which holds the last key struck on it; a release
      // for a different key is ignored.
      if (voice.Key != key) return;
      Write(0xBD, Mirror[0xBD] & ~CMFDrumBit[size_t(d)]);
      voice.Age = 0;
      return;
    }
    // The search does not stop at the first match, so a key held on several voices is released on
    // each of them.
    for (int32_t v = 0; v < SearchedVoices(); ++v) {
      Voice& voice = Voices[size_t(v)];
      if (voice.Channel != channel || voice.Key != key || voice.Age == 0) continue;
      // The owner stays in place, so the channel's next note can take this voice again without
      // reloading its patch.
      voice.Age = 0;
      Write(0xB0 + v, Mirror[size_t(0xB0 + v)] & ~0x20);
    }
  }

  void NoteUpdate(int32_t channel) {
    if (IsRhythm(channel)) {
      const int32_t voice = DrumVoice(channel);
      WriteFrequency(voice, channel, Voices[size_t(voice)].Key, false);
      return;
    }
    // Released voices are left out, since writing their frequency with the key bit set would
    // strike them again.
    for (int32_t v = 0; v < SearchedVoices(); ++v)
      if (Voices[size_t(v)].Channel == channel && Voices[size_t(v)].Age != 0)
        WriteFrequency(v, channel, Voices[size_t(v)].Key, true);
  }

  TEngineOPL3Stream& S;
  std::vector<TCMFPatch> Patches;
  // Number of patches a program change can select; the five drum patches are not included.
  int32_t Count;
  bool GMDrums;
  bool Rhythm = false;
  int64_t Counter = 0;
  std::array<uint8_t, 256> Mirror{};
  std::array<Channel, 16> Channels{};
  std::array<Voice, 9> Voices{};
};

}  // namespace

// Returns false with damage untouched when the signature or version is not one it reads, and with
// a reason in damage, if given, when the file is broken. The output stream is replaced only on
// success.
bool ReadCMFStream(std::span<const uint8_t> file, TEngineOPL3Stream& out, std::string* damage) {
  const TAdlibReader header(file);
  if (!header.TextAt(0, AdlibRecords::TCMFHeader::Signature)) return false;
  const auto damaged = [&](std::string why) {
    if (damage != nullptr) *damage = std::move(why);
    return false;
  };
  if (file.size() <= CMFMinimumSize)
    return damaged(CutWithinHeaderText(int64_t(file.size()), int64_t(CMFMinimumSize) + 1));
  const auto fields = AdlibRecords::TCMFHeader::Decode(header);
  const uint16_t version = fields.Version;
  if (version != 0x0100 && version != 0x0101) return false;
  const size_t headerLength = version == 0x0100 ? 37 : 38;
  const size_t instrumentOffset = fields.InstrumentOffset;
  const size_t musicOffset = fields.MusicOffset;
  const int32_t ticksPerSecond = fields.TicksPerSecond;
  if (ticksPerSecond == 0) return damaged("its header gives 0 ticks a second");
  const auto outside = [&](const char* what, size_t at) {
    return damaged(std::string(what) + " (at " + std::to_string(at) + ") lies outside the file's " +
                   TEngineTrack::ByteCountText(int64_t(file.size())) + " after its header of " +
                   TEngineTrack::ByteCountText(int64_t(headerLength)));
  };
  // Both tables must start behind the header. Music needs at least one byte, while the instrument
  // offset may equal the file's size.
  if (musicOffset < headerLength || musicOffset >= file.size()) return outside("its music", musicOffset);
  if (instrumentOffset < headerLength || instrumentOffset > file.size()) return outside("its instruments", instrumentOffset);

  // The cap leaves room in the 200 slots for the drum patches that follow at index count.
  int32_t count = std::min<int32_t>(fields.InstrumentCount, CMFMaxFileInstruments);
  std::vector<TCMFPatch> patches(CMFPatchSlots, TCMFPatch{});
  if (count == 0) {
    count = int32_t(CMFDefaultPatches.size());
    std::copy(CMFDefaultPatches.begin(), CMFDefaultPatches.end(), patches.begin());
  } else {
    for (int32_t i = 0; i < count; ++i)
      for (size_t b = 0; b < 11; ++b) patches[size_t(i)][b] = header.At(instrumentOffset + size_t(i) * CMFInstrumentSize + b);
  }
  std::copy(CMFDrumPatches.begin(), CMFDrumPatches.end(), patches.begin() + count);

  const TAdlibReader music(file.subspan(musicOffset));
  TEngineOPL3Stream stream;
  TCMFPlayer player(stream, std::move(patches), count, DetectMIDIDrums(music));
  player.Start();
  TCMFEventReader events(music);
  TCMFEvent e;
  bool more = true;
  // When the track ends by its own event, Next returns false with Ends set; the body then runs
  // once more for the final delay and leaves before playing anything.
  while ((more = events.Next(e)) || e.Ends) {
    // The track's end comes after its delay: the last notes' releases sound through it.
    if (e.Delta > 0) {
      // The limit is tested before adding, so the total may pass it by one delta; the rest of an
      // overlong track is dropped and what was gathered is kept.
      if (stream.TotalDelay > CMFMaxTicks) break;
      stream.AddDelay(e.Delta);
    }
    if (!more) break;
    if (e.Status != 0) player.Play(e);
  }
  if (stream.Events.size() < 2 || stream.TotalDelay < 1)
    return damaged("its music plays nothing (" + std::to_string(stream.Events.size()) + " register writes over " +
                   std::to_string(stream.TotalDelay) + " ticks)");
  // One delay unit is one tick, so the header's rate is used without conversion: at 96 ticks a
  // second a delta of 48 lasts half a second.
  stream.Rate = ticksPerSecond;
  out = std::move(stream);
  return true;
}

bool TEngineTrack::LadeCMF(TKavoStream& stream) {
  const auto file = ReadAdlibFile(stream, 3, AdlibStartsWith<AdlibRecords::TCMFHeader::Signature>);
  if (!file) return false;
  // The signature names the format: what follows is a version not read or damage, said as such.
  const TAdlibReader header(*file);
  // The version is tested here because ReadCMFStream turns down an unknown one without giving a
  // reason. 0x0102 would be reported as 1.2.
  if (header.CanRead(6)) {
    const uint16_t version = AdlibRecords::TCMFHeader::Decode(header).Version;
    if (version != 0x0100 && version != 0x0101)
      return RefuseVersion("CMF", std::to_string(version >> 8) + "." + std::to_string(version & 0xFF));
  }
  TEngineOPL3Stream opl;
  std::string damage;
  // An empty text means the reader declined without finding damage, so the result is a plain
  // false.
  if (!ReadCMFStream(*file, opl, &damage)) return damage.empty() ? false : RefuseDamaged("CMF", damage);
  return LadeOPL3RegisterStrom(opl);
}
