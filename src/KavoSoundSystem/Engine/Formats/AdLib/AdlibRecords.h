#pragma once
// The AdLib formats' header records, decoded in one place. Each header test takes the file's start
// (as much of it as the caller holds) and the file's size; the readers hand it to their whole-file
// read, so it answers "not mine" before the song is touched, and the format detector calls the same
// test.
//
// Texts are kept as their fixed-width bytes, zero bytes included, since the readers trim them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "KavoUtils/KavoRecordReader.h"

namespace AdlibRecords {

using TStart = TKavoRecordReader;

// Surprise! Adlib Tracker: "SAdT" and a version byte (1, 5 and 6 the first tracker, 8 and 9 the
// second).
struct TSATHeader {
  static constexpr std::string_view Signature{"SAdT"};
  static constexpr size_t Size = 5;
  uint8_t Version = 0;
  static TSATHeader Decode(const TStart& start);
  // A first-tracker file: its header and one or more whole 2880-byte patterns.
  static bool TestSAT(const TStart& start, int64_t size);
  // A second-tracker file: its header and whole 192-byte tracks.
  static bool TestSA2(const TStart& start, int64_t size);
};

// Digital-FM: a 905-byte header with the title, the instruments and the order list.
struct TDFMHeader {
  static constexpr std::string_view Signature{"DFM\x1A"};
  static constexpr size_t Size = 905;
  static constexpr size_t TitleAt = 6;  // a length byte, then 32 characters
  static constexpr size_t TitleWidth = 32;
  static constexpr size_t NamesAt = 40;  // 32 names of a length byte and 11 characters
  static constexpr size_t NameSize = 12;
  static constexpr size_t RegistersAt = 424;  // 32 instruments of 11 register bytes
  static constexpr size_t RegistersSize = 11;
  static constexpr size_t OrderSlots = 128;
  uint8_t TitleLength = 0;
  std::string Title;  // 32 bytes
  uint8_t Speed = 0;  // ticks per row minus one
  std::array<uint8_t, OrderSlots> Orders{};  // bit 7 set ends the list
  uint8_t Patterns = 0;                      // at most 128
  static TDFMHeader Decode(const TStart& start);
  static bool Test(const TStart& start, int64_t size);
};

// MPU-401 Trakker: a signature and, at 20, the size of the packed body that follows the header.
struct TMTKHeader {
  static constexpr size_t Size = 22;
  static constexpr std::string_view Signature{"mpu401tr\x92kk\xEEr@data"};
  uint16_t BodySize = 0;
  static TMTKHeader Decode(const TStart& start);
  static bool Test(const TStart& start, int64_t size);
};

// AMusic: title, author, instruments, the order list and, at 1062, the identification text.
struct TAMDHeader {
  static constexpr size_t Size = 1072;
  static constexpr size_t InstrumentsAt = 48;
  static constexpr size_t OrderSlots = 128;
  static constexpr std::string_view PlainId{"MaDoKaN96"};
  static constexpr std::string_view PackedId{"<o\xEFQU\xEERoR"};
  static constexpr size_t IdAt = Size - 1 - PlainId.size();  // 1062
  std::string Title, Author;  // 24 bytes each
  uint8_t OrderCount = 0, LastPattern = 0;
  std::array<uint8_t, OrderSlots> Orders{};
  bool Packed = false;  // the packed identification text
  uint8_t Version = 0;  // 16 or 17
  static TAMDHeader Decode(const TStart& start);
  static bool Test(const TStart& start, int64_t size);
};

// Mlat Adlib Tracker: "MAD+", nine instruments of 20 bytes, then the counts and the speed.
struct TMADHeader {
  static constexpr std::string_view Signature{"MAD+"};
  static constexpr size_t Size = 188;
  static constexpr size_t InstrumentsAt = 4;
  static constexpr size_t PatternSize = 32 * 9;
  uint8_t Orders = 0, Patterns = 0, Speed = 0;
  static TMADHeader Decode(const TStart& start);
  static bool Test(const TStart& start, int64_t size);
};

// Master Tracker: a text header whose hexadecimal fields end with the size of what follows it.
struct TMTRHeader {
  static constexpr std::string_view Signature{"MTRAC"};  // the start of both headers' texts
  static constexpr size_t Size = 50;
  static constexpr size_t OldDivisorAt = 50;  // "MTRAC " files: the timer divisor word
  static bool Test(const TStart& start, int64_t size);
};

// MKJamz: "MKJamz", the version as a float and the channel count; the channels' records follow.
struct TMKJHeader {
  static constexpr std::string_view Signature{"MKJamz"};
  static constexpr size_t Size = 12;
  float Version = 0;
  uint16_t Channels = 0;
  static TMKJHeader Decode(const TStart& start);
  // The header alone: a version up to 1.12 and one to nine channels.
  static bool Test(const TStart& start, int64_t size);
  // Where the note count M stands for a song of channels channels: after the channels' records.
  static size_t NotesAt(size_t channels) { return Size + 16 * channels; }
  // The header and the note count: M at least 1 and at most 32767 / (channels + 1), and the song
  // array of (channels + 1) x M words behind the channels' in-use words inside the file.
  static bool TestSong(const TStart& start, int64_t size);
};

// PALLADIX: "PLX\0", the speed, the timer divisor and nine channels' data offsets.
struct TPLXHeader {
  static constexpr std::string_view Signature{"PLX\0", 4};
  static constexpr size_t Size = 25;
  static constexpr int32_t Channels = 9;
  uint8_t Speed = 0;
  uint16_t Divisor = 0;
  std::array<uint16_t, Channels> ChannelAt{};
  static TPLXHeader Decode(const TStart& start);
  // Every channel offset inside the file, at least one of them set.
  static bool Test(const TStart& start, int64_t size);
};

// TwinTeam's scrambling generator: a 32-bit linear congruential state; each draw answers a number
// below range.
struct TDMORandom {
  uint32_t State = 0;
  uint32_t Next(uint32_t range) {
    State = State * 134775813u + 1u;
    return uint32_t((uint64_t(range) * State) >> 32);
  }
};

// TwinTeam: the generator's seed, its rounds, its key and the check word, then the block count and
// the packed blocks' sizes.
struct TDMOHeader {
  static constexpr size_t KeySize = 12;
  static constexpr size_t BlockSizesAt = 14;
  uint32_t Seed = 0;
  uint16_t Rounds = 0;
  uint32_t Key = 0;
  uint16_t Check = 0;
  uint16_t Blocks = 0;
  bool AllZero = true;  // the first 12 bytes
  static TDMOHeader Decode(const TStart& start);
  // The generator that unscrambles the file from byte 12 on; nothing when the first 12 bytes are
  // all 0 or the check word does not match.
  std::optional<TDMORandom> Generator() const;
  static bool Test(const TStart& start, int64_t size);
};

// TwinTeam's module once unscrambled and unpacked: a signature, the title, the counts, speed and
// tempo, then the order list, the patterns' lengths and the instruments.
struct TDMOModuleHeader {
  static constexpr size_t Size = 92;
  static constexpr std::string_view Signature{"TwinTeam Module File\r\n"};
  static constexpr size_t TitleAt = 22, TitleWidth = 28;
  static constexpr size_t OrdersAt = 96;
  static constexpr size_t PatternLengthsAt = 352;
  static constexpr size_t InstrumentsAt = 552, InstrumentSize = 47;
  std::string Title;
  uint16_t Orders = 0, Instruments = 0, Patterns = 0;
  uint16_t Speed = 0, Tempo = 0;
  static TDMOModuleHeader Decode(const TStart& module);
};

// eXtra Simple Music: "ofTAZ!" and the row count.
struct TXSMHeader {
  static constexpr std::string_view Signature{"ofTAZ!"};
  static constexpr size_t Size = 8;
  static constexpr int32_t MaxRows = 3200;
  uint16_t Rows = 0;
  static TXSMHeader Decode(const TStart& start);
  static bool Test(const TStart& start, int64_t size);
};

// DeFy Adlib Tracker: "DeFy DTM ", version 0x10, the pattern count and the last instrument.
struct TDTMHeader {
  static constexpr std::string_view Signature{"DeFy DTM "};
  static constexpr size_t Size = 55;
  uint8_t Version = 0;
  uint8_t Patterns = 0, LastInstrument = 0;
  static TDTMHeader Decode(const TStart& start);
  // The signature and version alone (what the reader asks).
  static bool TestSignature(const TStart& start);
  // With the counts in the ranges the detector asks for.
  static bool Test(const TStart& start, int64_t size);
};

// Faust Music Creator: "FMC!", then the channel count at 25 and the order list at 26.
struct TFMCHeader {
  static constexpr std::string_view Signature{"FMC!"};
  static constexpr size_t Size = 26;
  static constexpr size_t OrdersAt = 26;
  uint8_t Channels = 0;
  static TFMCHeader Decode(const TStart& start);
  static bool Test(const TStart& start, int64_t size);
};

// Tagged files that the detector knows by their first bytes alone (the rows below TDROHeader).
struct TTagged {
  std::string_view Tag;
  int64_t MinimumSize;
  bool Test(const TStart& start, int64_t size) const { return size >= MinimumSize && start.TextAt(0, Tag); }
};

// SNGPlay: "ObsM", the data length, the start and loop points, the wait and the packing flag.
struct TSNGHeader {
  static constexpr std::string_view Signature{"ObsM"};
  static constexpr size_t Size = 12;
  uint16_t Length = 0, Start = 0, Loop = 0;
  uint8_t Wait = 0, Compressed = 0;
  static TSNGHeader Decode(const TStart& start);
};

// Raw AdLib Capture: "RAWADATA" and the clock divisor.
struct TRAWHeader {
  static constexpr std::string_view Signature{"RAWADATA"};
  static constexpr size_t Size = 10;
  uint16_t Clock = 0;
  static TRAWHeader Decode(const TStart& start);
};

// DOSBox Raw OPL: "DBRAWOPL", the version (major and minor words), then version 1's song length
// in milliseconds (where the earliest dumps keep the data's length) and the data's length.
struct TDROHeader {
  static constexpr std::string_view Signature{"DBRAWOPL"};
  static constexpr size_t Size = 20;
  uint32_t Version = 0;  // the two words as one
  uint16_t Major = 0, Minor = 0;
  uint32_t LengthMilliseconds = 0, LengthBytes = 0;
  static TDROHeader Decode(const TStart& start);
};

// Mac's Opera CMF: "A.H." and a zero byte (its other fields are read by its reader alone).
inline constexpr std::string_view MacsOperaSignature{"A.H.\0", 5};

// The register dumps and Mac's Opera files, known by their first bytes alone.
inline constexpr TTagged SNGTag{TSNGHeader::Signature, 13}, RAWTag{TRAWHeader::Signature, 11},
    DROTag{TDROHeader::Signature, 25}, MacsOperaTag{MacsOperaSignature, 221};

// Creative Music File: "CTMF", the version, the offsets, the timing and the instrument count (a byte
// in version 1.0, a word later).
struct TCMFHeader {
  static constexpr std::string_view Signature{"CTMF"};
  static constexpr size_t Size = 38;
  uint16_t Version = 0;
  uint16_t InstrumentOffset = 0, MusicOffset = 0;
  uint16_t TicksPerSecond = 0;
  uint16_t InstrumentCount = 0;
  static TCMFHeader Decode(const TStart& start);
  static bool Test(const TStart& start, int64_t size);
};

// AdLib Visual Composer: version 0.4, the ticks per beat, the mode, the basic tempo and the count
// of tempo events.
struct TROLHeader {
  static constexpr size_t Size = 203;
  uint16_t MajorVersion = 0, MinorVersion = 0;
  uint16_t TicksPerBeat = 0;
  uint8_t Mode = 0;
  float BasicTempo = 0;
  uint16_t TempoEvents = 0;
  static TROLHeader Decode(const TStart& start);
  static bool TestVersion(const TStart& start, int64_t size);
  static bool Test(const TStart& start, int64_t size);
};

// The AdLib Visual Composer's instrument bank: the count of names, where the names and where the
// instruments' data start.
struct TROLBankHeader {
  static constexpr size_t Size = 20;
  static constexpr size_t NameSize = 12;
  uint16_t Names = 0;
  uint32_t NamesAt = 0, DataAt = 0;
  static TROLBankHeader Decode(const TStart& bank);
};

// JBM: version 2, the timer divisor, the table offsets, the flags and the voices' starts.
struct TJBMHeader {
  static constexpr size_t VoicesAt = 10;
  uint16_t Version = 0, Divisor = 0, SequenceTable = 0, InstrumentTable = 0, Flags = 0;
  static TJBMHeader Decode(const TStart& start);
};

// Ultima 6 music: the unpacked size, then an LZW stream whose first code is 256.
struct TU6MHeader {
  static constexpr size_t Size = 6;
  uint16_t UnpackedSize = 0;
  static TU6MHeader Decode(const TStart& start);
  static bool Test(const TStart& start, int64_t size);
};

// The three AdLib MIDI kinds: LucasArts ("ADL", a MIDI file at 24), Sierra (0x84 0x00, then the
// channel table) and Lucasfilm (the file size, then "AD").
struct TAdlibMIDIHeader {
  static constexpr size_t Size = 28;
  static constexpr size_t SierraChannelsAt = 3;
  static constexpr size_t LucasArtsMIDIAt = 24;
  uint16_t LucasArtsTicksPerQuarter = 0;
  uint8_t SierraKind = 0;  // 0xF0: the channel table is absent
  uint8_t LucasfilmTicksPerQuarter = 0;
  static TAdlibMIDIHeader Decode(const TStart& start);
  static bool IsLucasArts(const TStart& start);
  static bool IsSierra(const TStart& start);
  static bool IsLucasfilm(const TStart& start, int64_t size);
};

// The XAD container: "XAD!", title, author, the format word and the speed before a player's tune.
struct TXADHeader {
  static constexpr std::string_view Signature{"XAD!"};
  static constexpr size_t Size = 80;
  uint16_t Format = 0;
  uint8_t Speed = 0;
  static TXADHeader Decode(const TStart& start);
  static bool Test(const TStart& start, uint16_t format);
  static bool IsContainer(const TStart& start) { return start.TextAt(0, Signature); }
};

// The tunes inside XAD containers that start with a header: Hypnosis (its speed at 5), PSI (its
// instrument and sequence tables) and RAT ("RAT", version 0x10, title, counts, restart, speed, the
// order list and the patterns' paragraph).
struct TXADHypHeader {
  uint8_t Speed = 0;
  static TXADHypHeader Decode(const TStart& tune);
};
struct TXADPsiHeader {
  uint16_t InstrumentTable = 0, SequenceTable = 0;
  static TXADPsiHeader Decode(const TStart& tune);
};
struct TXADRatHeader {
  static constexpr size_t TitleAt = 4, TitleWidth = 32;
  static constexpr size_t OrdersAt = 64;
  uint8_t Version = 0;
  uint8_t Tracks = 0, Orders = 0, Instruments = 0, Patterns = 0;
  uint8_t Restart = 0, Speed = 0;
  uint16_t PatternsParagraph = 0;  // the patterns start at 16 times this
  static TXADRatHeader Decode(const TStart& tune);
  bool Signed(const TStart& tune) const { return tune.TextAt(0, "RAT") && Version == 0x10; }
};

// id Software's IMF/WLF: a length word before the music data, or 0 where the data runs to the end.
struct TIMFHeader {
  static constexpr int64_t MinimumSize = 8;
  static constexpr int64_t MaxLength = 0x1000000;
  static constexpr int64_t MaxDelaySum = 0x400000;
  uint16_t Length = 0;
  static TIMFHeader Decode(const TStart& start);
  // Where the music data starts and how long it is in a file of fileSize bytes.
  int64_t DataStart() const { return Length != 0 ? 2 : 0; }
  int64_t DataLength(int64_t fileSize) const { return Length != 0 ? Length : fileSize + ((fileSize & 2) ? 2 : 0); }
  // The names its files have, its row's in the format table: a file without a signature is tried
  // only when so named. The last, WLF's, plays at a rate of its own.
  static constexpr std::string_view Extensions{"imf wlf"};
  static constexpr std::string_view WLFExtension{Extensions.substr(Extensions.rfind(' ') + 1)};
  // The data's length (whole 4-byte writes, 8 bytes up to MaxLength, inside the file or two bytes
  // short of its end) and the writes' delays, which add up to 1..MaxDelaySum. start holds the whole
  // file (up to AdlibIMFMaxRead bytes); the caller has checked its name.
  static bool Test(const TStart& start, int64_t size);
};

// A BMF tune: "BMF1.1" or "BMF1.2" and the title that follows, or version 0's speed and track
// count around four other bytes, then its instruments.
struct TBMFHeader {
  static constexpr std::string_view Signature{"BMF"};
  static constexpr size_t Size = 6;
  static constexpr size_t Version0InstrumentsAt = 6;
  uint8_t Speed = 0, Tracks = 0;  // version 0
  static TBMFHeader Decode(const TStart& tune);
  // 1 or 2 for "BMF1.1" and "BMF1.2", 0 for a tune without the text.
  static int32_t Version(const TStart& tune);
  // A bare tune of version 1 or 2 (the detector's test).
  static bool Test(const TStart& start, int64_t size);
};

// Beni Tracker: the order, track and instrument counts, the track and instrument numbers.
struct TPISHeader {
  static constexpr size_t Size = 3;
  uint8_t Orders = 0, Tracks = 0, Instruments = 0;
  static TPISHeader Decode(const TStart& start);
  // The counts' ranges alone.
  static bool TestCounts(const TStart& start, int64_t size);
  // With the numbers and the size the counts take.
  static bool Test(const TStart& start, int64_t size);
};

// Reality AdLib Tracker: the signature, the version (0x10 or 0x21), the flags and version 2's BPM.
struct TRADHeader {
  static constexpr std::string_view Signature{"RAD by REALiTY!!"};
  static constexpr size_t Size = 20;
  uint8_t Version = 0, Flags = 0;
  uint16_t BPM = 0;
  static TRADHeader Decode(const TStart& start);
  static bool Test(const TStart& start, int64_t size);
};

// Boomtracker: the signature and the packing flag; the module follows at 48 (packed) or 32.
struct TCFFHeader {
  static constexpr std::string_view Signature{"<CUD-FM-File>\x1A\xDE\xE0", 16};
  static constexpr size_t Size = 20;
  static constexpr size_t PackedAt = 48, PlainAt = 32;
  static constexpr size_t ModuleSize = 1576;
  static constexpr size_t ModuleIdAt = 1505;
  static constexpr std::string_view ModuleId{"CUD-FM-File - SEND A POSTCARD -"};
  static constexpr size_t ModuleTitleAt = 1556, ModuleTitleWidth = 20;
  bool Packed = false;
  static TCFFHeader Decode(const TStart& start);
  static bool Test(const TStart& start, int64_t size);
  // The module (unpacked): its identification text.
  static bool TestModule(const TStart& module);
  static std::string ModuleTitle(const TStart& module);
};

// FM Kingtracker: "FMK!", the title, the version marker, flags, tempo and speed, the counts, the
// panning and the track list.
struct TFMKHeader {
  static constexpr std::string_view Signature{"FMK!"};
  static constexpr size_t Size = 82;
  static constexpr size_t TitleAt = 4, TitleWidth = 28;
  static constexpr size_t TracksAt = 82;
  uint8_t Version = 0;  // 1 or 2
  uint8_t Flags = 0;    // bit 3 deep tremolo, bit 4 deep vibrato
  uint8_t Tempo = 0, Speed = 0;
  uint8_t OrderCount = 0, InstrumentCount = 0, PatternCount = 0;
  std::array<uint8_t, 5> Panning{};  // two bits a track
  static TFMKHeader Decode(const TStart& start);
  static bool Test(const TStart& start, int64_t size);
};

// AdLib Tracker 2 modules: "_A2module_", the version, the pattern blocks and the song data's
// length, then the blocks' lengths (words up to version 8, double words from 9 on).
struct TA2MHeader {
  static constexpr std::string_view Signature{"_A2module_"};
  static constexpr size_t Size = 84;
  uint8_t Version = 0;
  uint8_t Patterns = 0;
  uint32_t SongLength = 0;  // a word up to version 8
  static TA2MHeader Decode(const TStart& start);
  static uint32_t BlockLength(const TStart& start, uint8_t version, size_t block);
  static bool Test(const TStart& start, int64_t size);
  // Version 9 to 11: the song data starts with the packed title.
  bool TitlePacked() const { return Version >= 9 && Version <= 11; }
};

// AdLib Tracker 2 tiny modules: "_A2tiny_module_", the version (11), the pattern count, the song
// set-up, the sizes and the packed blocks' lengths.
struct TA2THeader {
  static constexpr std::string_view Signature{"_A2tiny_module_"};
  static constexpr size_t LockCount = 20;
  uint8_t Version = 0;
  uint8_t Patterns = 0;
  uint8_t Tempo = 0, Speed = 0, Flags = 0;
  uint16_t Rows = 0;
  uint8_t Tracks = 0;
  uint16_t MacroSpeedup = 0;
  uint8_t FourOpFlags = 0;
  std::array<uint8_t, LockCount> Locks{};
  static TA2THeader Decode(const TStart& start);
  static uint32_t BlockLength(const TStart& start, size_t block);
  static uint32_t PatternBlockLength(const TStart& start, size_t block);
  static bool Test(const TStart& start, int64_t size);
};

// EdLib (D00): the new header ("JCH&\x02\x66", version, timer, word table at 107) or the old one
// (version, speed, subsongs, word table at 3), the old one possibly behind a new signature.
struct TD00Header {
  static constexpr size_t NewSize = 122;
  static constexpr size_t OldBehindNew = 107;
  static constexpr std::string_view Signature{"JCH&\x02\x66", 6};
  bool Signed = false;         // starts with the signature
  bool OldBehind = false;      // the signature's type byte has bit 7 set: an old header at 107
  bool New = false;            // a new header
  uint8_t Version = 0, Timer = 0;
  std::array<uint16_t, 5> Tables{};  // the new header's voice, pattern, instrument, text and extra offsets
  static TD00Header Decode(const TStart& start);
  // The old header's fields at base.
  static uint8_t OldVersion(const TStart& start, size_t base);
  static uint8_t OldSpeed(const TStart& start, size_t base);
  static uint8_t OldSubsongs(const TStart& start, size_t base);
  static uint16_t OldTable(const TStart& start, size_t base, size_t index);
  static bool Test(const TStart& start, int64_t size, bool d00Name);
};

// Ken Silverman Music: sixteen tracks' instrument, quantisation, channel count, drum flag and
// volume, then the note count.
struct TKSMHeader {
  static constexpr size_t Size = 82;
  static constexpr int32_t Tracks = 16;
  static constexpr size_t NotesAt = 82;
  static constexpr int32_t RhythmTrack = 11;  // its channel count set: the song plays in rhythm mode
  std::array<uint8_t, Tracks> Instrument{}, Quantisation{}, Channels{}, Drum{}, Volume{};
  uint16_t NoteCount = 0;
  static TKSMHeader Decode(const TStart& start);
  static bool Test(const TStart& start, int64_t size);
};

// LOUDNESS Sound System: mode, timer divisor, tempo, pattern length, nine channel delays,
// modulation and the instrument count.
struct TLDSHeader {
  static constexpr size_t Size = 17;
  static constexpr int32_t Channels = 9;
  static constexpr uint16_t MinimumDivisor = 4772;
  static constexpr int64_t MinimumSize = 67;
  static constexpr size_t InstrumentSize = 46;
  static constexpr size_t PositionSize = Channels * 3;  // a start word and a transpose byte a channel
  uint8_t Mode = 0;
  uint16_t Divisor = 0;
  uint8_t Tempo = 0, PatternLength = 0;
  std::array<uint8_t, Channels> Delays{};
  uint8_t Modulation = 0;
  uint16_t Instruments = 0;
  static TLDSHeader Decode(const TStart& start);
  // The ranges of the first fields (the channel delays apart).
  static bool TestFields(const TStart& start, int64_t size);
  // The whole layout: the fields, the delays, the instrument and position counts, the pattern pool
  // the sizes leave, and every position's nine starts (even, inside the pool). start holds the
  // whole file (or its first 36,000 bytes, more than the layout's furthest read).
  static bool Test(const TStart& start, int64_t size);
};

// HSC-Tracker: no signature; 128 instruments of 12 bytes and the order list, then whole patterns
// of 64 rows of nine two-byte cells (note byte, command byte). Known by its size and its notes.
struct THSCSong {
  static constexpr size_t PatternsAt = 1587;
  static constexpr size_t PatternSize = 64 * 9 * 2;
  static constexpr int64_t MaxPatterns = 51;
  static constexpr int64_t MinimumSize = int64_t(PatternsAt + PatternSize);
  // The whole patterns of a file of size bytes: 1 to MaxPatterns, with a tail after them below 8
  // or above 1136 bytes; 0 when the size is no HSC song's.
  static int64_t PatternCount(int64_t size);
  // A note byte of a cell: up to 97, or 126 to 128 (128 changes the instrument).
  static bool NoteFits(uint8_t note) { return note <= 97 || (note >= 126 && note <= 128); }
  // The size and the note bytes of the first pattern (start: the file's first MinimumSize bytes).
  static bool Test(const TStart& start, int64_t size);
};

// AdLib Tracker 1.0 songs: no signature; 36,000 bytes named as its row in the format table says
// (the caller checks the name), 9,000 cells of four bytes whose first is a note letter or 0 (then
// the second is 0 too).
struct TAdlibTrackerSong {
  static constexpr int64_t Size = 36000;
  static constexpr size_t CellSize = 4;
  static constexpr std::string_view NoteLetters{"CDEFGAB"};
  static bool Test(const TStart& start, int64_t size);
};

}  // namespace AdlibRecords
