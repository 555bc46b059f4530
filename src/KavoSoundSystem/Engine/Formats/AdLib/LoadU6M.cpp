// Ultima 6 music (".m"): a byte-code program for nine OPL voices, packed with a variable-width
// LZW code. The program is unpacked and run tick by tick at 60 Hz; its register writes become the
// register stream.

#include <algorithm>
#include <array>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

constexpr int64_t U6MMinimumSize = 6;
constexpr int64_t U6MMaximumSize = 0x100000;
// At 60 ticks per second this is almost five hours. It cuts off a song whose subsong with a count
// of 0 repeats for ever.
constexpr int64_t U6MMaxTicks = 0x100000;
constexpr int32_t U6MVoices = 9;
constexpr size_t U6MInstrumentSize = 11;
constexpr size_t U6MMaxSubsongs = 63;
// A subsong body without a wait would run inside one tick for ever; past this many commands in
// one tick the song is taken as ended.
constexpr int64_t U6MMaxCommandsPerTick = 1 << 20;

constexpr std::array<int32_t, 9> U6MModulator{0, 1, 2, 8, 9, 10, 16, 17, 18};
constexpr std::array<int32_t, 9> U6MCarrier{3, 4, 5, 11, 12, 13, 19, 20, 21};
// Three groups of eight F-numbers, each beginning with a 0. All are below 1024, so the part above
// the low byte fits the two lowest bits of register 0xB0.
constexpr std::array<uint16_t, 24> U6MFrequencies{0, 344, 386, 432, 460, 515, 577, 646, 0,   362, 406, 455,
                                                  484, 542, 607, 680, 0, 327, 366, 410, 437, 489, 548, 614};

// ---------------------------------------------------------------------------------------------
// LZW: codes of 9..12 bits, least significant bit first; 256 clears, 257 ends.

class TU6MDecompressor {
public:
  // The output must already have its full unpacked size, because the decompressor writes into it
  // and never makes it longer.
  TU6MDecompressor(std::span<const uint8_t> code, std::vector<uint8_t>& out) : Code(code), Out(out) {}

  // True only when the end code is reached with everything inside the output.
  bool Run() {
    // next counts the codes the stream may use and decides the width; Counter counts the entries
    // really stored and stops at 4096, while next runs on.
    int32_t width = 9;
    int32_t next = 258;
    int32_t limit = 512;
    int32_t previous = 0;
    while (true) {
      int32_t code = NextCodeword(width);
      if (code < 0) return false;
      if (code == 256) {
        // A clear forgets the dictionary by moving Counter back; the old entries are overwritten
        // later. The code after it is written as a single byte and adds no entry, since there is
        // no earlier string to extend.
        width = 9, next = 258, limit = 512, Counter = 258;
        code = NextCodeword(width);
        if (code < 0 || !OutputRoot(uint8_t(code))) return false;
        previous = code;
        continue;
      }
      if (code == 257) return true;
      uint8_t root;
      if (code < next) {
        if (!OutputString(code, root)) return false;
      } else if (code == next) {
        if (!OutputString(previous, root) || !OutputRoot(root)) return false;
      } else {
        return false;
      }
      // The new entry is the previous string followed by the first byte of the present one.
      // Subtracting 256 maps codes up to 4095 onto the 3840 slots; a full dictionary stays as it
      // is until a clear.
      if (Counter <= 4095) Dictionary[size_t(Counter++ - 256)] = {root, uint16_t(previous)};
      // When next reaches 512 the following code is read with 10 bits, at 1024 with 11 and at 2048
      // with 12, where the width stays.
      if (++next == limit && width < 12) ++width, limit *= 2;
      previous = code;
    }
  }

private:
  struct TEntry {
    uint8_t Root = 0;
    uint16_t Extends = 0;
  };

  int32_t NextCodeword(int32_t width) {
    const size_t byte = BitPosition / 8;
    const int32_t shift = int32_t(BitPosition % 8);
    // A code begins at bit 0 to 7 of its byte, so 12 bits at shift 5 need 17 bits and a third
    // byte. Input that ends within the code gives -1, which Run takes as failure.
    const size_t needed = shift + width > 16 ? 3 : 2;
    if (byte >= Code.size() || Code.size() - byte < needed) return -1;
    uint32_t value = Code[byte] | (uint32_t(Code[byte + 1]) << 8);
    if (needed == 3) value |= uint32_t(Code[byte + 2]) << 16;
    BitPosition += size_t(width);
    return int32_t((value >> shift) & ((1u << width) - 1));
  }

  // Spells the code backwards onto the stack and writes it out; root: its first byte. Every entry
  // extends a smaller code, so the walk ends.
  bool OutputString(int32_t code, uint8_t& root) {
    Stack.clear();
    // With 258 = {66, extends 65} and 259 = {67, extends 258}, code 259 pushes 67, 66 and 65; read
    // from the back this is 65 66 67, with root 65.
    while (code >= 258 && code < Counter) {
      const TEntry& entry = Dictionary[size_t(code - 256)];
      Stack.push_back(entry.Root);
      code = entry.Extends;
    }
    Stack.push_back(uint8_t(code));
    root = Stack.back();
    for (auto it = Stack.rbegin(); it != Stack.rend(); ++it)
      if (!OutputRoot(*it)) return false;
    return true;
  }

  bool OutputRoot(uint8_t value) {
    if (OutPosition >= Out.size()) return false;
    Out[OutPosition++] = value;
    return true;
  }

  std::span<const uint8_t> Code;
  std::vector<uint8_t>& Out;
  size_t OutPosition = 0;
  size_t BitPosition = 0;
  int32_t Counter = 258;
  std::array<TEntry, 3840> Dictionary{};
  std::vector<uint8_t> Stack;
};

// ---------------------------------------------------------------------------------------------
// The player

struct TU6MVoice {
  // The last stored frequency registers, key-on bit included. Slides move them; vibrato swings
  // around them without changing them.
  uint8_t StoredA0 = 0;
  uint8_t StoredB0 = 0;
  int32_t FrequencySlide = 0;
  int32_t VibratoPosition = 0;
  int32_t VibratoDoubleAmplitude = 0;
  int32_t VibratoMultiplier = 0;
  int32_t VibratoDirection = 0;
  int32_t CarrierLevel = 0;
  int32_t CarrierSlide = 0;  // -1, 0, +1
  int32_t SlideCounter = 0;
  int32_t SlideDelay = 0;
};

// One running subsong: the passes left, where its body starts and where the caller goes on.
struct TU6MSubsong {
  int32_t Count = 0;
  size_t Start = 0;
  size_t Return = 0;
};

class TU6MPlayer {
public:
  // -1 marks an instrument not yet defined, since 0 would be a position within the song.
  TU6MPlayer(std::span<const uint8_t> song, TEngineOPL3Stream& out) : Song(song), Out(out) {
    Instruments.fill(-1);
  }

  void Play() {
    // Bit 5 of register 0x01 lets an OPL2 chip use waveforms other than the sine.
    Out.WriteOPL(0x01, 0x20);
    while (Update()) {
      Out.AddDelay(1);
      if (Out.TotalDelay > U6MMaxTicks || Out.Full()) break;
    }
  }

private:
  bool Update() {
    // A wait of 3 lets the commands run again on the third tick after it. Waits of 0 and 1 both
    // mean the next tick.
    if (Wait > 0) --Wait;
    if (Wait == 0) CommandLoop();
    for (int32_t v = 0; v < U6MVoices; ++v) {
      const TU6MVoice& voice = Voices[size_t(v)];
      // The effects run after the commands of the same tick, so a new setting acts at once. A
      // frequency slide suspends the vibrato, which also needs the key-on bit.
      if (voice.FrequencySlide != 0)
        FreqSlide(v);
      else if (voice.VibratoMultiplier != 0 && (voice.StoredB0 & 0x20) != 0)
        Vibrato(v);
      if (voice.CarrierSlide != 0) MuteFactorSlide(v);
    }
    return !Ended;
  }

  int32_t ReadSongByte() { return Position < Song.size() ? Song[Position++] : -1; }

  // A parameter; the end of the program ends the song.
  bool Parameter(int32_t& value) {
    value = ReadSongByte();
    if (value < 0) Ended = true;
    return value >= 0;
  }

  void CommandLoop() {
    for (int64_t commands = 0; !Ended; ++commands) {
      const int32_t command = ReadSongByte();
      if (command < 0 || commands >= U6MMaxCommandsPerTick) {
        Ended = true;
        return;
      }
      const int32_t c = command & 15;
      int32_t p = 0;
      if (command < 0x80) {
        if (!Parameter(p)) return;
        // The parameter is already read, so a command for voices 9 to 15 is passed over without
        // losing step with the program.
        if (c < U6MVoices) VoiceCommand(command >> 4, c, p);
        continue;
      }
      switch (command) {
        case 0x81: {
          int32_t count = 0, low = 0, high = 0;
          if (!Parameter(count) || !Parameter(low) || !Parameter(high)) return;
          if (Subsongs.size() < U6MMaxSubsongs) {
            // Position is past the parameters here and so is the return address. A count of 2
            // plays the body twice: the first return leaves 1 and repeats, the second leaves 0 and
            // goes back.
            Subsongs.push_back({count, size_t(low | (high << 8)), Position});
            Position = size_t(low | (high << 8));
          }
          break;
        }
        case 0x82:
          if (Parameter(p)) Wait = p;
          return;
        case 0x83:
          if (!Parameter(p)) return;
          // The parameter was read, so Position is at most the song's size and the subtraction
          // can't wrap. At least one byte must follow the eleven of the instrument, which stay in
          // the song; just their position is kept.
          if (p < U6MVoices && Song.size() > U6MInstrumentSize && Song.size() - Position > U6MInstrumentSize) {
            Instruments[size_t(p)] = int64_t(Position);
            Position += U6MInstrumentSize;
          }
          break;
        case 0x85:
        case 0x86:
          if (!Parameter(p)) return;
          if ((p >> 4) < U6MVoices) {
            TU6MVoice& voice = Voices[size_t(p >> 4)];
            voice.CarrierSlide = command == 0x85 ? 1 : -1;
            // Parameter 0x23 gives voice 2 a step every 4 ticks, the first on the fourth tick
            // counting this one. The register holds an attenuation, so command 0x85 fades out and
            // 0x86 fades in.
            voice.SlideCounter = voice.SlideDelay = (p & 15) + 1;
          }
          break;
        default:
          if (command >= 0xF0) {
            Return();
            if (Ended) return;
          } else if (command >= 0xE0) {
            LoopPosition = Position;
          }
          break;
      }
    }
  }

  void Return() {
    // A return outside any subsong is the end of the song's own loop: the song is taken for one
    // pass.
    if (Subsongs.empty()) {
      Position = LoopPosition;
      Ended = true;
      return;
    }
    TU6MSubsong& top = Subsongs.back();
    // A count of 0 goes negative and never comes back to 0: the subsong repeats for ever.
    if (--top.Count != 0) {
      Position = top.Start;
    } else {
      Position = top.Return;
      Subsongs.pop_back();
    }
  }

  void VoiceCommand(int32_t command, int32_t v, int32_t p) {
    TU6MVoice& voice = Voices[size_t(v)];
    switch (command) {
      case 0x0: SetFreq(v, ExpandLow(p), ExpandHigh(p), true); break;
      case 0x1:
        voice.VibratoPosition = voice.VibratoDirection = 0;
        // Key off, then key on with the same pitch, restarts the envelope. Command 2 writes the
        // key-on alone, so a sounding note changes pitch without a new attack.
        SetFreq(v, ExpandLow(p), ExpandHigh(p), true);
        SetFreq(v, ExpandLow(p), ExpandHigh(p) | 0x20, true);
        break;
      case 0x2: SetFreq(v, ExpandLow(p), ExpandHigh(p) | 0x20, true); break;
      case 0x3:
        voice.CarrierSlide = 0;
        SetCarrierMF(v, p);
        break;
      case 0x4: Out.WriteOPL(0x40 + U6MModulator[size_t(v)], p); break;
      // The parameter is signed: 0xFE lowers the word by 2 per tick, and 0 ends the slide.
      case 0x5: voice.FrequencySlide = int8_t(p); break;
      case 0x6:
        voice.VibratoDoubleAmplitude = p >> 4;
        voice.VibratoMultiplier = p & 15;
        break;
      case 0x7: SetInstrument(v, p); break;
    }
  }

  void SetInstrument(int32_t v, int32_t instrument) {
    if (instrument >= U6MVoices || Instruments[size_t(instrument)] < 0) return;
    const size_t at = size_t(Instruments[size_t(instrument)]);
    if (at + U6MInstrumentSize > Song.size()) return;
    constexpr std::array<int32_t, 5> registers{0x20, 0x40, 0x60, 0x80, 0xE0};
    // Bytes 0 to 4 go to the modulator, 5 to 9 to the carrier and byte 10 to the voice's feedback
    // and connection register.
    for (size_t r = 0; r < registers.size(); ++r) Out.WriteOPL(registers[r] + U6MModulator[size_t(v)], Song[at + r]);
    for (size_t r = 0; r < registers.size(); ++r) Out.WriteOPL(registers[r] + U6MCarrier[size_t(v)], Song[at + 5 + r]);
    Out.WriteOPL(0xC0 + v, Song[at + 10]);
  }

  static uint8_t FrequencyIndex(int32_t b) { return uint8_t((b & 0x1F) >= 24 ? 0 : b & 0x1F); }
  static uint8_t ExpandLow(int32_t b) { return uint8_t(U6MFrequencies[FrequencyIndex(b)] & 0xFF); }
  // The top three bits are the octave block, the low five the table index. For 0x45, index 5 gives
  // 515 (0x203), so the low byte is 0x03 and the high byte 2 * 4 + 2 = 0x0A, with the key-on bit
  // clear.
  static uint8_t ExpandHigh(int32_t b) { return uint8_t((b >> 5) * 4 + (U6MFrequencies[FrequencyIndex(b)] >> 8)); }

  void SetFreq(int32_t v, uint8_t low, uint8_t high, bool store) {
    Out.WriteOPL(0xA0 + v, low);
    Out.WriteOPL(0xB0 + v, high);
    if (store) Voices[size_t(v)].StoredA0 = low, Voices[size_t(v)].StoredB0 = high;
  }

  void SetWord(int32_t v, int32_t word, bool store) {
    word &= 0xFFFF;
    SetFreq(v, uint8_t(word & 0xFF), uint8_t(word >> 8), store);
  }

  int32_t StoredWord(int32_t v) const { return Voices[size_t(v)].StoredB0 * 256 + Voices[size_t(v)].StoredA0; }

  // The sum covers the whole register pair, so a slide can carry from the F-number into the block:
  // 0x2A00 - 1 becomes 0x29FF.
  void FreqSlide(int32_t v) { SetWord(v, StoredWord(v) + Voices[size_t(v)].FrequencySlide, true); }

  void Vibrato(int32_t v) {
    TU6MVoice& voice = Voices[size_t(v)];
    if (voice.VibratoPosition >= voice.VibratoDoubleAmplitude) voice.VibratoDirection = -1;
    // This test comes second and wins when both hold, so an amplitude of 0 still alternates
    // between positions 1 and 0.
    if (voice.VibratoPosition <= 0) voice.VibratoDirection = 1;
    voice.VibratoPosition += voice.VibratoDirection;
    // With double amplitude 4 and multiplier 2 the offsets run -2, 0, 2, 4, 2, 0, -2, -4 and round
    // again.
    const int32_t offset = voice.VibratoMultiplier * (voice.VibratoPosition - voice.VibratoDoubleAmplitude / 2);
    SetWord(v, StoredWord(v) + offset, false);
  }

  void MuteFactorSlide(int32_t v) {
    TU6MVoice& voice = Voices[size_t(v)];
    if (--voice.SlideCounter > 0) return;
    voice.SlideCounter = voice.SlideDelay;
    int32_t level = voice.CarrierLevel + voice.CarrierSlide;
    // A slide that would leave 0 to 63 is held at the border and switched off.
    if (level >= 64) level = 63, voice.CarrierSlide = 0;
    if (level < 0) level = 0, voice.CarrierSlide = 0;
    SetCarrierMF(v, level);
  }

  void SetCarrierMF(int32_t v, int32_t level) {
    Out.WriteOPL(0x40 + U6MCarrier[size_t(v)], level);
    Voices[size_t(v)].CarrierLevel = level;
  }

  std::span<const uint8_t> Song;
  TEngineOPL3Stream& Out;
  std::array<TU6MVoice, U6MVoices> Voices{};
  std::array<int64_t, U6MVoices> Instruments{};
  std::vector<TU6MSubsong> Subsongs;
  size_t Position = 0;
  size_t LoopPosition = 0;
  int32_t Wait = 0;
  bool Ended = false;
};

}  // namespace

bool ReadU6MStream(std::span<const uint8_t> file, TEngineOPL3Stream& out) {
  const int64_t size = int64_t(file.size());
  if (size < U6MMinimumSize || size > U6MMaximumSize) return false;
  const TAdlibReader reader(file);
  if (!AdlibRecords::TU6MHeader::Test(reader, size)) return false;
  const int64_t unpackedSize = AdlibRecords::TU6MHeader::Decode(reader).UnpackedSize;
  // An end code before the buffer is full leaves zeros behind the unpacked bytes.
  std::vector<uint8_t> song(size_t(unpackedSize), 0);
  if (!TU6MDecompressor(file.subspan(4), song).Run()) return false;
  TEngineOPL3Stream stream;
  TU6MPlayer(song, stream).Play();
  if (!stream.Playable()) return false;
  stream.Rate = 60;
  // The caller's stream is replaced after all checks have passed; a failure leaves it untouched.
  out = std::move(stream);
  return true;
}

bool TEngineTrack::LadeU6M(TKavoStream& stream) {
  const auto file = ReadAdlibFile(stream, U6MMinimumSize - 1, AdlibRecords::TU6MHeader::Test);
  TEngineOPL3Stream opl;
  return file && ReadU6MStream(*file, opl) && LadeOPL3RegisterStrom(opl);
}
