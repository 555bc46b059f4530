// The sound bank reader: DLS (RIFF "DLS " or "MLS ", also inside an RMID file or an IFF "XDLS"
// form) and SoundFont 2 (RIFF "sfbk"), read into one model in DLS terms.
//
// Every offset of the walks is 64-bit and every chunk must end inside its list before it is
// looked at, so no crafted size can make a walk stand still, go backwards or read outside the
// file. Counts from the file ("colh", "ptbl", "phdr") that the file cannot hold mark the bank as
// damaged: Open then refuses it instead of allocating for them.

#include "Engine/Samples/EngineInstrumentBank.h"

#include <algorithm>
#include <cstring>

#include "Engine/EngineFunctions.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "KavoUtils/KavoRecordReader.h"
#include "Engine/Samples/RIFFRecords.h"

namespace {

// A chunk header is a four-byte id and a four-byte size that counts only the data after it. A list
// header adds the four-byte form type, which the size does count, so the first chunk inside a list
// starts 12 bytes after the list's own start.
constexpr uint32_t ChunkHeader = 8;
constexpr uint32_t ListHeader = 12;
// Only IsBank applies this lower limit; Open accepts a smaller bank as long as its chunks fit.
constexpr uint32_t MinimalBankSize = 256;
// The smallest "ins " list: its list header and an "insh" chunk.
constexpr uint32_t MinimalDLSInstrument = ListHeader + ChunkHeader + 12;
constexpr uint32_t SF2PresetHeaderSize = RIFFRecords::TSF2PresetHeader::Size;
constexpr uint32_t SF2InstHeaderSize = RIFFRecords::TSF2InstrumentHeader::Size;
constexpr uint32_t SF2SampleHeaderSize = RIFFRecords::TSF2SampleHeader::Size;
// In sample frames. A start below this limit can be doubled into a byte offset without leaving 32
// bits.
constexpr uint32_t SF2MaxSampleStart = 0x8000000;
// Lists nest only a few levels in real banks (ins, lrgn, rgn, lart); deeper nesting is not walked,
// so a crafted file cannot exhaust the stack.
constexpr int MaxListDepth = 16;

// SoundFont generator numbers used here.
enum : uint16_t {
  // In a preset zone sfgInstrument names the instrument to play; in an instrument zone sfgSampleID
  // names the sample. ConvertSF2ToDLS follows these two links to get from a preset to its waves.
  sfgPan = 17,
  sfgDecayVolEnv = 36,
  sfgReleaseVolEnv = 38,
  sfgInstrument = 41,
  sfgKeyRange = 43,
  sfgInitialAttenuation = 48,
  sfgSampleID = 53,
  sfgSampleModes = 54,
  sfgExclusiveClass = 57,
  sfgOverridingRootKey = 58,
};

// DLS articulation connections: source | control << 8 | (destination and 0xFFF) << 16 |
// transform << 28.
constexpr uint32_t ConnPan = 0x00040000;
// Source, control and transform are all zero in these keys, so they match only fixed settings.
// Destination 0x206 alone gives 0x206 << 16 = 0x02060000; a connection driven by velocity or a
// controller yields another key and is passed over.
constexpr uint32_t ConnAttack = 0x02060000;
constexpr uint32_t ConnDecay = 0x02070000;
constexpr uint32_t ConnRelease = 0x02090000;
constexpr uint32_t ConnSustain = 0x020A0000;
constexpr int32_t AttackTimeOffset = 78743200;
// A time at or below this leaves the envelope field at zero. The limit also keeps the attack's
// subtraction of AttackTimeOffset inside 32 bits.
constexpr int32_t MinimalTimeScale = -0x40000000;
// One step of the 0..128 envelope scale. A full sustain of 1000 tenths of a percent, scaled by
// 65,536, is 65,536,000, and 65,536,000 / 512,000 = 128.
constexpr int32_t ScalePerStep = 512000;
constexpr int32_t MaxEnvelopeMilliseconds = 20000;
constexpr int32_t EnvelopeStepMilliseconds = 20;

// Compares exactly four bytes without a bounds check, so the caller must know that four bytes are
// readable at p.
bool Is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }
// The header of the chunk at p, whose eight bytes every walk has checked to lie in the file; IFF
// stores the size big-endian.
RIFFRecords::TRIFFChunkHeader ChunkAt(const uint8_t* p) {
  return RIFFRecords::TRIFFChunkHeader::Decode({p, ChunkHeader});
}
// Used only for the outer FORM container; the RIFF bank inside it has little-endian sizes and goes
// through ChunkAt.
RIFFRecords::TRIFFChunkHeader IFFChunkAt(const uint8_t* p) {
  return RIFFRecords::TRIFFChunkHeader::DecodeBigEndian({p, ChunkHeader});
}
bool IsBankForm(const uint8_t* form) { return Is(form, "DLS ") || Is(form, "MLS ") || Is(form, "sfbk"); }

// The text of a chunk: at most 255 bytes, cut at the first NUL.
std::string ChunkText(const uint8_t* data, uint32_t size) {
  // The explicit length keeps the copy inside the chunk when the text has no closing NUL.
  return EngineFunctions::TrimNull(std::string(reinterpret_cast<const char*>(data), std::min<uint32_t>(size, 255)));
}

// Milliseconds of a time in time cents (scaled by 65,536), as envelope steps of 20 ms.
uint16_t TimeSteps(int32_t timeCents, bool countTwenty) {
  // The clamp caps a stage at 20,000 ms, which is 1000 steps, so the result fits 16 bits.
  const int32_t ms = std::clamp(EngineFunctions::MIDITimeCentsToMilliseconds(timeCents), 0, MaxEnvelopeMilliseconds);
  // countTwenty settles only the edge: exactly 20 ms is one step when it is true and zero when it
  // is false. Otherwise the division rounds down, so 59 ms gives 2 steps and 19 ms gives 0.
  return (countTwenty ? ms >= EnvelopeStepMilliseconds : ms > EnvelopeStepMilliseconds) ? uint16_t(ms / EnvelopeStepMilliseconds) : 0;
}

// The envelope's default pan for a SoundFont pan of −500 (left) .. 500 (right): 0..255, 128 centre.
uint16_t PanFromSF2(int16_t pan) { return uint16_t(std::clamp(128 + int32_t(pan) * 128 / 500, 0, 255)); }

// The chunk at `offset` fits when its header and its data end at or before `end`.
bool ChunkFits(uint64_t offset, uint32_t size, uint64_t end) { return offset + ChunkHeader + uint64_t(size) <= end; }

}  // namespace

// Entry i belongs to key 24 + i in the General MIDI percussion numbering: index 12, "Bass Drum 1",
// is key 36, and the last index, 60, is key 84. Inserting or removing a name would shift all the
// later ones.
const std::array<const char*, 61> DLSDrumNames = {
    "Seq Click",       "Brush Tap",     "Brush Swirl",    "Brush Slap",      "Brush Swirl W/Attack",
    "Snare Roll",      "Castanet",      "Snare Lo",       "Sticks",          "Bass Drum Lo",
    "Open Rim Shot",   "Acoustic Bass Drum", "Bass Drum 1", "Side Stick",    "Acoustic Snare",
    "Hand Clap",       "Electric Snare", "Low Floor Tom", "Closed Hi Hat",   "High Floor Tom",
    "Pedal Hi-Hat",    "Low Tom",       "Open Hi-Hat",    "Low-Mid Tom",     "Hi Mid Tom",
    "Crash Cymbal 1",  "High Tom",      "Ride Cymbal 1",  "Chinese Cymbal",  "Ride Bell",
    "Tambourine",      "Splash Cymbal", "Cowbell",        "Crash Cymbal 2",  "Vibraslap",
    "Ride Cymbal 2",   "Hi Bongo",      "Low Bongo",      "Mute Hi Conga",   "Open Hi Conga",
    "Low Conga",       "High Timbale",  "Low Timbale",    "High Agogo",      "Low Agogo",
    "Cabasa",          "Maracas",       "Short Whistle",  "Long Whistle",    "Short Guiro",
    "Long Guiro",      "Claves",        "Hi Wood Block",  "Low Wood Block",  "Mute Cuica",
    "Open Cuica",      "Mute Triangle", "Open Triangle",  "Shaker",          "Jingle Bell",
    "Bell Tree",
};

TEngineInstrumentBank::TEngineInstrumentBank() { Clear(); }

TEngineInstrumentBank::~TEngineInstrumentBank() { Clear(); }

// Brings the bank back to the empty state. Open runs it before reading and again on each refusal,
// so a failed Open leaves no half-read bank. Pointers obtained from FindInstrument point into
// Instruments and must not be used after this. Damaged is not reset here; Open does that before
// its walk.
void TEngineInstrumentBank::Clear() {
  Name.clear();
  Copyright.clear();
  Comments.clear();
  Engineer.clear();
  Software.clear();
  Subject.clear();
  FileStream.Clear();
  BankKind = ebkNone;
  WavePoolPosition = InstrumentCount = PoolEntryCount = EnvelopeCount = SampleCount = WaveCount = 0;
  WavePoolTable.clear();
  Instruments.clear();
  Samples.clear();
  // The envelope table has a fixed size, so it is reset in place; EnvelopeCount tells how many
  // entries are in use.
  Envelopes.fill(TDLSEnvelope{});
}

// Tests for a bank by reading 12-byte headers at chosen positions, without loading the file. The
// buffer h holds the header under test, and each branch tries to leave the bank's RIFF header in
// it for the final check. A true result is no promise that Open succeeds, because the chunks
// inside are not looked at.
bool TEngineInstrumentBank::IsBank(TKavoStream& stream) {
  const int64_t fileSize = stream.Size();
  uint8_t h[ListHeader];
  // Succeeds only when all 12 bytes lie in the file and were really read, so a short tail counts
  // as no header.
  auto readAt = [&](int64_t where) { return where + ListHeader <= fileSize && stream.ReadAt(where, h, ListHeader) == int32_t(ListHeader); };
  if (!readAt(0)) return false;
  if (Is(h, "FORM")) {
    int64_t offset = 0;
    for (;;) {
      const uint32_t size = IFFChunkAt(h).DataSize;
      // Too small to hold anything after the form type. Breaking leaves the FORM header in h,
      // which the final RIFF test turns down.
      if (size <= 4) break;
      if (Is(h + 8, "XDLS")) {
        // The bank's RIFF header directly follows the 12-byte header of the XDLS form.
        if (!readAt(offset + ListHeader)) return false;
        break;
      }
      // Always forward: size is above 4, the step at least 13 bytes.
      const int64_t next = offset + ChunkHeader + int64_t(size);
      if (!readAt(next)) {
        // The failed read may have changed h, so the last good header is fetched again for the
        // final test.
        readAt(offset);
        break;
      }
      offset = next;
    }
  } else if (Is(h, "RIFF") && Is(h + 8, "RMID")) {
    int64_t offset = ListHeader;
    while (offset < fileSize) {
      if (!readAt(offset)) return false;
      // Only the form type is tested here; the final check confirms that the chunk itself is
      // "RIFF".
      if (Is(h + 8, "DLS ")) break;
      const uint32_t size = ChunkAt(h).DataSize;
      if (size <= 4) break;
      // A size of 4 or less has already ended the loop, so each step goes at least 13 bytes
      // forward.
      offset += ChunkHeader + int64_t(size);
    }
  }
  return Is(h, "RIFF") && IsBankForm(h + 8) && ChunkAt(h).DataSize >= MinimalBankSize;
}

// Copies the whole stream into FileStream, finds the bank's RIFF chunk, possibly inside a
// container, and walks its lists to fill the tables. Two steps must wait until the walk is over:
// building a pool table for a DLS bank without one, and turning SoundFont presets into DLS
// instruments. True means that the structure could be read; the bank may still hold no
// instruments.
bool TEngineInstrumentBank::Open(TKavoStream& stream) {
  Clear();
  const int64_t streamSize = stream.Size();
  if (streamSize < int64_t(ListHeader)) return false;
  // A short copy is refused, since all later bounds are computed from streamSize.
  if (FileStream.Assign(stream) != streamSize || FileStream.Size() != streamSize) {
    Clear();
    return false;
  }
  const uint8_t* file = FileStream.Data();
  const uint64_t fileSize = uint64_t(streamSize);

  // Offset of the bank's RIFF header. It stays 0 for a plain bank and also when a container holds
  // no bank; in that second case the header test below fails, because "RMID" and "FORM" are not
  // bank headers.
  uint64_t main = 0;
  if (Is(file, "RIFF") && Is(file + 8, "RMID")) {
    // The condition keeps the 12 bytes compared in the body inside the file, and the step is at
    // least 8 bytes even when a chunk declares size 0.
    for (uint64_t offset = ListHeader; offset + ListHeader <= fileSize;
         offset += ChunkHeader + uint64_t(ChunkAt(file + offset).DataSize)) {
      if (Is(file + offset, "RIFF") && Is(file + offset + 8, "DLS ")) {
        main = offset;
        break;
      }
    }
  } else if (Is(file, "FORM")) {
    // The 24 bytes are the XDLS form header and the RIFF header behind it, so both can be read
    // once the form is found.
    for (uint64_t offset = 0; offset + 24 < fileSize;) {
      const uint32_t size = IFFChunkAt(file + offset).DataSize;
      if (size < 5 || size >= fileSize - offset) break;
      if (Is(file + offset + 8, "XDLS")) {
        main = offset + ListHeader;
        break;
      }
      offset += ChunkHeader + uint64_t(size);
    }
  }
  if (main + ListHeader > fileSize || !Is(file + main, "RIFF") || !IsBankForm(file + main + 8)) {
    Clear();
    return false;
  }
  const uint32_t mainSize = ChunkAt(file + main).DataSize;
  // The chunk header is subtracted on the right, which cannot wrap because the file has at least
  // 12 bytes. The test means that header and data together must end within the file.
  if (main + mainSize > fileSize - ChunkHeader) {
    Clear();
    return false;
  }
  BankKind = Is(file + main + 8, "sfbk") ? ebkSF2 : ebkDLS;
  // End of the bank itself. Data after it, such as further chunks of a container, stays out of the
  // walks.
  const uint64_t extent = main + ChunkHeader + mainSize;

  // Holds the SoundFont bags, generators and instrument records, which are needed only until the
  // conversion at the end of this method.
  TSF2LoaderInfo info;
  Damaged = false;
  WalkList(file, main + ListHeader, extent, info);
  if (Damaged) {
    Clear();
    return false;
  }

  // Without "ptbl" the pool table is the order of the "LIST" chunks in the wave pool.
  if (BankKind == ebkDLS && WavePoolTable.empty() && WavePoolPosition != 0 && WaveCount != 0) {
    // WaveCount is the highest wave link met in the regions, so the table has a slot for each wave
    // they can name. Slots for which no list is found stay 0, and PoolEntryCount tells how many
    // were filled.
    WavePoolTable.assign(WaveCount, 0);
    uint64_t offset = WavePoolPosition;
    while (PoolEntryCount < WaveCount && offset + ChunkHeader <= extent) {
      const uint32_t size = ChunkAt(file + offset).DataSize;
      if (!ChunkFits(offset, size, extent)) break;
      // Offsets count from the first chunk of the pool: the first list is at 0, and if its size is
      // 100 the next one is at 108.
      if (Is(file + offset, "LIST")) WavePoolTable[PoolEntryCount++] = uint32_t(offset - WavePoolPosition);
      offset += ChunkHeader + uint64_t(size);
    }
  }
  // Runs after the walk because it joins tables from several chunks, whatever order these had in
  // the file.
  if (BankKind == ebkSF2 && !Samples.empty() && !Instruments.empty()) ConvertSF2ToDLS(info);
  return true;
}

// Walks the top level of the bank. "colh" has to come before the instrument lists, since it sizes
// the table they fill. nextInstrument lives here and is passed down by reference, so the numbering
// goes on if the "ins " lists are spread over more than one parent list.
void TEngineInstrumentBank::WalkList(const uint8_t* file, uint64_t start, uint64_t end, TSF2LoaderInfo& info) {
  uint32_t nextInstrument = 0;
  for (uint64_t offset = start; !Damaged && offset + ChunkHeader <= end;) {
    const uint8_t* chunk = file + offset;
    const uint32_t size = ChunkAt(chunk).DataSize;
    if (!ChunkFits(offset, size, end)) break;
    const uint8_t* data = chunk + ChunkHeader;
    if (Is(chunk, "colh")) {
      // Only the first usable "colh" counts; replacing the table later would drop instruments
      // already read.
      if (Instruments.empty() && size >= 4) {
        const uint32_t count = TKavoRecordReader({data, size}).U32At(0);
        // Every instrument needs an "ins " list in the file.
        if (count > uint64_t(FileStream.Size()) / MinimalDLSInstrument) {
          Damaged = true;
          break;
        }
        InstrumentCount = count;
        Instruments.assign(count, TDLSInstrument{});
      }
    } else if (Is(chunk, "ptbl")) {
      if (WavePoolTable.empty() && size >= RIFFRecords::TDLSListHeader::Size) {
        const TKavoRecordReader in({data, size});
        const auto ptbl = RIFFRecords::TDLSListHeader::Decode({data, size});
        const uint32_t structure = ptbl.StructureSize;
        const uint32_t count = ptbl.Count;
        // The table starts `structure` bytes into the chunk. Testing structure > size first keeps
        // the subtraction from wrapping, and dividing instead of multiplying the count avoids an
        // overflow. With size 108 and structure 8, at most 25 entries are accepted.
        if (structure < 8 || structure > size || count > (size - structure) / 4) {
          Damaged = true;
          break;
        }
        WavePoolTable.resize(count);
        for (uint32_t i = 0; i < count; ++i) WavePoolTable[i] = in.U32At(structure + 4 * size_t(i));
        PoolEntryCount = count;
      }
    } else if (Is(chunk, "LIST") && size >= 4) {
      // The waves themselves are not walked. Only the position just behind the form type is kept,
      // as the base for the offsets in WavePoolTable.
      if ((BankKind == ebkDLS && Is(data, "wvpl")) || (BankKind == ebkSF2 && Is(data, "sdta")))
        WavePoolPosition = uint32_t(offset + ListHeader);
      else
        WalkSubList(file, offset + ListHeader, offset + ChunkHeader + size, data, info, nextInstrument);
    }
    offset += ChunkHeader + uint64_t(size);
    // The pad byte after an odd-sized chunk.
    if (offset < end && file[offset] == 0) ++offset;
  }
}

// Walks one list below the top level; `form` points to that list's type and decides how its chunks
// are read. Nested lists matter only as DLS instruments, texts only inside INFO, and SoundFont
// records only inside pdta.
void TEngineInstrumentBank::WalkSubList(const uint8_t* file, uint64_t start, uint64_t end, const uint8_t* form,
                                        TSF2LoaderInfo& info, uint32_t& nextInstrument) {
  for (uint64_t offset = start; !Damaged && offset + ChunkHeader <= end;) {
    // A zero byte where a chunk should start is the pad byte after an odd-sized chunk.
    if (file[offset] == 0) {
      ++offset;
      continue;
    }
    const uint8_t* chunk = file + offset;
    const uint32_t size = ChunkAt(chunk).DataSize;
    if (!ChunkFits(offset, size, end)) break;
    const uint8_t* data = chunk + ChunkHeader;
    if (Is(chunk, "LIST")) {
      // The n-th "ins " list fills the n-th entry made by "colh"; lists beyond the declared count
      // are passed over.
      if (BankKind == ebkDLS && size >= 4 && Is(data, "ins ") && nextInstrument < Instruments.size())
        UpdateInstrumentDefinition(&Instruments[nextInstrument++], chunk, ChunkHeader + size);
    } else if (Is(form, "INFO")) {
      // When a text chunk occurs twice, the later non-empty one wins.
      std::string* text = Is(chunk, "INAM")   ? &Name
                          : Is(chunk, "ICOP") ? &Copyright
                          : Is(chunk, "ICMT") ? &Comments
                          : Is(chunk, "IENG") ? &Engineer
                          : Is(chunk, "ISFT") ? &Software
                          : Is(chunk, "ISBJ") ? &Subject
                                              : nullptr;
      // Empty texts are passed over.
      if (text != nullptr && !ChunkText(data, size).empty()) *text = ChunkText(data, size);
    } else if (BankKind == ebkSF2 && Is(form, "pdta")) {
      // Refuses the whole bank, since Open checks Damaged after the walk.
      if (!UpdateSF2PresetData(info, chunk, size)) Damaged = true;
    }
    offset += ChunkHeader + uint64_t(size);
  }
}

// Starts the recursive reading of one instrument. `chunk` points to the header of the "ins " list,
// and `size` includes that header.
bool TEngineInstrumentBank::UpdateInstrumentDefinition(PDLSInstrument instrument, const uint8_t* chunk, uint32_t size) {
  return UpdateInstrumentChunk(instrument, chunk, size, 0);
}

// Handles one chunk and calls itself for the children of a list. Region chunks write to
// Regions[RegionCount], an entry that becomes part of the instrument only when its "rgn " list is
// finished. False means unusable arguments; chunks that are unknown, too short or beyond a limit
// are skipped and still return true.
bool TEngineInstrumentBank::UpdateInstrumentChunk(PDLSInstrument instrument, const uint8_t* chunk, uint32_t size,
                                                  int depth) {
  if (instrument == nullptr || chunk == nullptr || size < ChunkHeader) return false;
  // The chunk's own size, held to the bytes the caller has.
  const uint32_t length = std::min(ChunkAt(chunk).DataSize, size - ChunkHeader);
  const uint8_t* data = chunk + ChunkHeader;
  TDLSInstrument& ins = *instrument;
  // With all regions taken, the reference below is held to the last entry so that it stays valid,
  // and this flag keeps the region chunks from overwriting it.
  const bool regionFree = ins.RegionCount < DLSMaxRegions;
  TDLSRegion& region = ins.Regions[std::min(ins.RegionCount, DLSMaxRegions - 1)];

  if (Is(chunk, "LIST")) {
    if (length < 4 || depth >= MaxListDepth) return true;
    uint64_t offset = ListHeader;
    // Offsets count from the list's own header, so the end is the data length plus the 8 header
    // bytes.
    while (offset + ChunkHeader <= uint64_t(length) + ChunkHeader) {
      if (chunk[offset] == 0) {
        ++offset;
        continue;
      }
      const uint32_t sub = ChunkAt(chunk + offset).DataSize;
      if (!ChunkFits(offset, sub, uint64_t(length) + ChunkHeader)) break;
      UpdateInstrumentChunk(instrument, chunk + offset, ChunkHeader + sub, depth + 1);
      offset += ChunkHeader + uint64_t(sub);
    }
    // Counted after the children, so that header, wave link, sample info and articulation of one
    // region all reach the same entry. With RegionCount 2 they all fill Regions[2], and only then
    // does the count become 3.
    if (Is(data, "rgn ") && ins.RegionCount < DLSMaxRegions) ++ins.RegionCount;
  } else if (Is(chunk, "insh")) {
    if (length >= RIFFRecords::TDLSInstrumentHeader::Size) {
      const auto insh = RIFFRecords::TDLSInstrumentHeader::Decode({data, length});
      ins.BankCode = insh.Bank;
      ins.Program = insh.Program;
    }
  } else if (Is(chunk, "rgnh")) {
    if (regionFree && length >= RIFFRecords::TDLSRegionHeader::Size) {
      const auto rgnh = RIFFRecords::TDLSRegionHeader::Decode({data, length});
      region.KeyLow = uint8_t(rgnh.KeyLow);
      region.KeyHigh = uint8_t(rgnh.KeyHigh);
      // Assigned rather than added, which starts the flags afresh. The region header therefore has
      // to come before "wsmp", whose flags are added to them.
      region.Options =
          uint16_t((rgnh.KeyGroup & DLSRegionKeyGroup) | (rgnh.Options & 1 ? DLSRegionSelfNonExclusive : 0));
    }
  } else if (Is(chunk, "wlnk")) {
    if (regionFree && length >= RIFFRecords::TDLSWaveLink::Size) {
      // Links are stored one higher than in the file so that 0 can mean no wave. The sum is 64-bit
      // because a table index of 0xFFFFFFFF would otherwise wrap to 0.
      const uint64_t link = uint64_t(RIFFRecords::TDLSWaveLink::Decode({data, length}).TableIndex) + 1;
      region.WaveLink = uint16_t(link);
      // Keeps the highest link for the pool table Open builds when "ptbl" is absent: table indexes
      // 0, 4 and 2 give a WaveCount of 5.
      if (link <= DLSMaxWaveLink && link > WaveCount) WaveCount = uint32_t(link);
    }
  } else if (Is(chunk, "wsmp")) {
    if (regionFree && length >= RIFFRecords::TDLSWaveSample::Size) {
      const std::span<const uint8_t> body(data, length);
      const auto wsmp = RIFFRecords::TDLSWaveSample::Decode(body);
      const uint32_t structure = wsmp.StructureSize;
      region.Options |= DLSRegionOwnSampleInfo;
      region.UnityNote = uint8_t(wsmp.UnityNote);
      region.FineTune = wsmp.FineTune;
      const int32_t gain = EngineFunctions::MIDIRelativeGainToLinear(wsmp.Gain);
      // Volume 256 is the ceiling: a linear gain of 65,536 gives 256, 32,768 gives 128, and a
      // boost stays at 256. The lower bound of 4 keeps a region from becoming fully silent.
      region.Volume = uint16_t(std::clamp(gain / 256, 4, 256));
      // The loop record follows the structure whose length the chunk states. Only the first loop
      // is read, even when LoopCount is higher.
      if (wsmp.LoopCount != 0 && uint64_t(structure) + RIFFRecords::TDLSWaveSampleLoop::Size <= length) {
        const auto loop = RIFFRecords::TDLSWaveSampleLoop::Decode(body.subspan(structure));
        const uint32_t start = loop.Start;
        const uint32_t loopLength = loop.Length;
        if (loopLength > 3) {
          region.Options |= DLSRegionLoop;
          region.LoopStart = start;
          // The end is the first position behind the loop: start 100 and length 50 give 150. Loops
          // of three or fewer are ignored.
          region.LoopEnd = start + loopLength;
        }
      }
    }
  } else if (Is(chunk, "art1")) {
    // Once the envelope table is full, further articulations are dropped, and their region or
    // instrument keeps its envelope index.
    if (EnvelopeCount >= DLSMaxEnvelopes || length < 8) return true;
    // A drum kit has an envelope per region, a melodic instrument one for all of its regions. The
    // choice reads BankCode, so "insh" must have been handled before the first "art1".
    const bool drum = (ins.BankCode & DLSDrumKit) != 0;
    if (drum && !regionFree) return true;
    const auto art1 = RIFFRecords::TDLSListHeader::Decode({data, length});
    const uint32_t structure = art1.StructureSize;
    const uint32_t connections = art1.Count;
    if (uint64_t(structure) + RIFFRecords::TDLSConnection::Size * uint64_t(connections) > length) return true;
    // What the connections leave out keeps these values: times of zero, full sustain and centred
    // pan.
    TDLSEnvelope envelope{};
    envelope.SustainLevel = 128;
    envelope.DefaultPan = 128;
    for (uint32_t c = 0; c < connections; ++c) {
      const auto connection = RIFFRecords::TDLSConnection::Decode(
          {data + structure + RIFFRecords::TDLSConnection::Size * c, RIFFRecords::TDLSConnection::Size});
      const uint32_t key = uint32_t(connection.Source) | uint32_t(connection.Control) << 8 |
                           uint32_t(connection.Destination & 0xFFF) << 16 | uint32_t(connection.Transform) << 28;
      const int32_t scale = connection.Scale;
      switch (key) {
        case ConnPan:
          envelope.DefaultPan = uint16_t(std::clamp(scale / ScalePerStep + 128, 0, 255));
          break;
        case ConnAttack:
          // The upper limit of 0 time cents is one second, so an attack never exceeds 50 steps.
          if (scale > MinimalTimeScale) envelope.Attack = TimeSteps(std::min(scale - AttackTimeOffset, 0), true);
          break;
        case ConnDecay:
          if (scale > MinimalTimeScale) envelope.Decay = TimeSteps(scale, true);
          break;
        case ConnRelease:
          if (scale > MinimalTimeScale) envelope.Release = TimeSteps(scale, true);
          break;
        case ConnSustain:
          // A value out of range keeps the full sustain of 128; 32,768,000 gives 64, half the
          // level.
          if (scale >= 0 && scale / ScalePerStep <= 128) envelope.SustainLevel = uint16_t(scale / ScalePerStep);
          break;
        default:
          break;
      }
    }
    // The count after the increment serves as a one-based index, which leaves 0 free to mean no
    // envelope.
    Envelopes[EnvelopeCount++] = envelope;
    if (drum) region.DrumEnvelope = uint16_t(EnvelopeCount);
    else ins.MelodicEnvelope = EnvelopeCount;
  } else if (Is(chunk, "INAM")) {
    ins.Name = ChunkText(data, length);
  }
  return true;
}

// Stores one record chunk of the preset data. Indexes between the chunks are not followed here;
// ConvertSF2ToDLS does that when all are loaded, so their order does not matter. False, which
// makes the bank damaged, comes only from a null chunk or a "phdr" without room for one record.
bool TEngineInstrumentBank::UpdateSF2PresetData(TSF2LoaderInfo& info, const uint8_t* chunk, uint32_t size) {
  if (chunk == nullptr) return false;
  const uint8_t* data = chunk + ChunkHeader;
  if (Is(chunk, "phdr")) {
    if (InstrumentCount != 0) return true;
    // The last record only closes the list; a chunk without it is damaged.
    if (size < SF2PresetHeaderSize) return false;
    // Five records mean four presets. The closing record is left out of the count but is still
    // read below as the successor of the last preset. Bytes of an incomplete record at the end are
    // ignored.
    const uint32_t count = size / SF2PresetHeaderSize - 1;
    Instruments.assign(count, TDLSInstrument{});
    InstrumentCount = count;
    const std::span<const uint8_t> records(data, size);
    auto preset = [&](uint32_t i) {
      return RIFFRecords::TSF2PresetHeader::Decode(records.subspan(SF2PresetHeaderSize * i, SF2PresetHeaderSize));
    };
    for (uint32_t i = 0; i < count; ++i) {
      const RIFFRecords::TSF2PresetHeader p = preset(i);
      TDLSInstrument& ins = Instruments[i];
      ins.Name = EngineSampleFile::HeaderText(p.Name);
      ins.Program = p.Preset & 0x7F;
      const uint16_t bank = p.Bank;
      // Bank numbers below 128 go to bits 8 to 14, where FindInstrument expects the high part:
      // bank 8 becomes 0x800. From 128 on, the preset is a drum kit and its bank number is
      // dropped.
      ins.BankCode = bank < 128 ? uint32_t(bank) << 8 : DLSDrumKit;
      ins.FirstPresetZone = p.FirstZone;
      // The record after the last preset closes the list.
      const uint16_t next = preset(i + 1).FirstZone;
      // A preset's zones end where those of the next one begin: 10 and 13 give three zones. An
      // index that does not rise counts as one zone.
      ins.PresetZoneCount = next > ins.FirstPresetZone ? uint16_t(next - ins.FirstPresetZone) : 1;
    }
  } else if (Is(chunk, "pbag") || Is(chunk, "ibag")) {
    TSF2PresetBags& bags = Is(chunk, "pbag") ? info.PresetBags : info.InstBags;
    const TKavoRecordReader in({data, size});
    bags.resize(size / RIFFRecords::SF2BagSize);
    // The first word is the index of the zone's first generator. Where its generators end is known
    // only from the next bag, so the closing bag must be kept too.
    for (size_t i = 0; i < bags.size(); ++i) bags[i] = {in.U16At(4 * i), in.U16At(4 * i + 2)};
  } else if (Is(chunk, "pgen") || Is(chunk, "igen")) {
    std::vector<TSF2GenList>& gens = Is(chunk, "pgen") ? info.PresetGens : info.InstGens;
    const TKavoRecordReader in({data, size});
    gens.resize(size / RIFFRecords::SF2GenSize);
    // Amounts are kept as raw 16-bit words, because their meaning depends on the operator: signed
    // number, index or pair of keys.
    for (size_t i = 0; i < gens.size(); ++i) gens[i] = {in.U16At(4 * i), in.U16At(4 * i + 2)};
  } else if (Is(chunk, "inst")) {
    // Includes the closing record, whose bag index marks the end of the last instrument's zones.
    info.Instruments.resize(size / SF2InstHeaderSize);
    for (size_t i = 0; i < info.Instruments.size(); ++i) {
      const auto p = RIFFRecords::TSF2InstrumentHeader::Decode({data + SF2InstHeaderSize * i, SF2InstHeaderSize});
      info.Instruments[i] = {EngineSampleFile::HeaderText(p.Name), p.FirstZone};
    }
  } else if (Is(chunk, "shdr")) {
    if (!Samples.empty()) return true;
    const uint32_t n = size / SF2SampleHeaderSize;
    Samples.assign(n, TDLSSampleEx{});
    // One pool entry per sample header, so a sample number is also its index in the pool table.
    WavePoolTable.assign(n, 0);
    PoolEntryCount = SampleCount = n;
    for (uint32_t i = 0; i < n; ++i) {
      const auto p = RIFFRecords::TSF2SampleHeader::Decode({data + SF2SampleHeaderSize * i, SF2SampleHeaderSize});
      TDLSSampleEx& sample = Samples[i];
      sample.Name = EngineSampleFile::HeaderText(p.Name);
      const uint32_t start = p.Start, end = p.End;
      const uint32_t loopStart = p.LoopStart, loopEnd = p.LoopEnd;
      sample.SampleRate = p.SampleRate;
      sample.OriginalPitch = p.OriginalPitch;
      sample.PitchCorrection = p.PitchCorrection;
      const uint16_t type = p.SampleType;
      // Types with the ROM bit set are above this limit, as their data is not in the file. A
      // sample also needs at least 8 frames. One that fails, such as a closing record with zero
      // start and end, keeps its place, so later sample numbers do not shift.
      if (type < 5 && start < SF2MaxSampleStart && uint64_t(start) + 8 <= end) {
        // Frames are 16-bit, so the length in bytes is twice their number: 1000 to 1500 gives 1000
        // bytes.
        sample.Length = uint32_t(uint64_t(end - start) * 2);
        // A loop needs at least 8 frames and must start after the sample's first frame. Its points
        // become relative to the sample but stay in frames: with start 1000, a loop from 1100 to
        // 1400 is stored as 100 and 400.
        if (uint64_t(loopStart) + 7 < loopEnd && start < loopStart) {
          sample.LoopStart = loopStart - start;
          sample.LoopEnd = loopEnd - start;
        }
        WavePoolTable[i] = start * 2;
      }
    }
  }
  return true;
}

// Flattens the two SoundFont levels into DLS instruments: a preset's zones supply defaults and
// name one instrument, and each zone of that instrument becomes a region. Values are replaced
// rather than summed, so a later generator overrides an earlier one, and the last instrument named
// by the preset is the one used.
bool TEngineInstrumentBank::ConvertSF2ToDLS(TSF2LoaderInfo& info) {
  if (Instruments.empty() || Samples.empty()) return false;
  const size_t presetBags = info.PresetBags.size(), presetGens = info.PresetGens.size();
  const size_t instBags = info.InstBags.size(), instGens = info.InstGens.size();
  for (TDLSInstrument& preset : Instruments) {
    TDLSEnvelope envelope{0, 0, 0, 128, 128};
    int32_t attenuation = 0;
    uint32_t use = 0;  // 1-based instrument; 0 none
    // A zone's generators end where the next bag's begin, so a zone without a following bag is not
    // read. The sum is made in size_t, as two 16-bit values could exceed 16 bits.
    for (size_t z = preset.FirstPresetZone; z < size_t(preset.FirstPresetZone) + preset.PresetZoneCount && z + 1 < presetBags; ++z) {
      // The last generator record only closes the list; the second condition keeps it from being
      // applied.
      for (size_t g = info.PresetBags[z].GenIndex; g < info.PresetBags[z + 1].GenIndex && g + 1 < presetGens; ++g) {
        const TSF2GenList& gen = info.PresetGens[g];
        switch (gen.Operator) {
          // The amount is signed time cents, and each 16-bit value times 65,536 still fits 32
          // bits. For example, −1200 is half a second, or 25 steps.
          case sfgDecayVolEnv: envelope.Decay = TimeSteps(int32_t(int16_t(gen.Amount)) * 65536, false); break;
          case sfgReleaseVolEnv: envelope.Release = TimeSteps(int32_t(int16_t(gen.Amount)) * 65536, false); break;
          case sfgInstrument: use = uint32_t(gen.Amount) + 1; break;
          // Attenuation counts upwards as the sound gets quieter, so it is negated to serve as a
          // gain.
          case sfgInitialAttenuation: attenuation = -int32_t(int16_t(gen.Amount)); break;
          default: break;
        }
      }
    }
    const bool drum = (preset.BankCode & DLSDrumKit) != 0;
    // A melodic preset takes one envelope shared by all its regions. It is stored before the
    // instrument zones are read, because their generators then change the stored entry.
    if (!drum && EnvelopeCount < DLSMaxEnvelopes) {
      Envelopes[EnvelopeCount++] = envelope;
      preset.MelodicEnvelope = EnvelopeCount;
    }
    if (use == 0 || use >= info.Instruments.size()) continue;  // the record after it must exist
    const uint16_t firstZone = info.Instruments[use - 1].BagIndex;
    // Signed, so that a falling index gives a negative count, which the clamp below turns into no
    // regions. Indexes 20 and 23 give three.
    const int32_t zones = int32_t(info.Instruments[use].BagIndex) - firstZone;
    preset.RegionCount = uint32_t(std::clamp<int32_t>(zones, 0, DLSMaxRegions));
    for (uint32_t r = 0; r < preset.RegionCount; ++r) {
      const size_t zi = size_t(firstZone) + r;
      if (zi + 1 >= instBags) break;
      // The envelope the zone's generators change; none when the table is full (index 0).
      uint32_t envelopeIndex = preset.MelodicEnvelope;
      TDLSRegion& region = preset.Regions[r];
      if (drum) {
        envelopeIndex = 0;
        // Each drum region starts from its own copy of the preset's envelope, so one drum's
        // release or pan does not affect another's.
        if (EnvelopeCount < DLSMaxEnvelopes) {
          Envelopes[EnvelopeCount++] = envelope;
          region.DrumEnvelope = uint16_t(EnvelopeCount);
          envelopeIndex = EnvelopeCount;
        }
      }
      TDLSEnvelope* target = envelopeIndex != 0 ? &Envelopes[envelopeIndex - 1] : nullptr;
      // A value outside the keys 0..127, left in place when no generator sets a root key.
      region.UnityNote = 255;
      region.KeyLow = 0;
      region.KeyHigh = 127;
      region.Pan = 0;
      int32_t regionAttenuation = attenuation;
      for (size_t g = info.InstBags[zi].GenIndex; g < info.InstBags[zi + 1].GenIndex && g + 1 < instGens; ++g) {
        const TSF2InstGenList& gen = info.InstGens[g];
        switch (gen.Operator) {
          case sfgPan:
            region.Pan = int16_t(gen.Amount);
            // In a melodic preset this entry is shared, so the last zone with a pan sets the
            // default, while region.Pan keeps each zone's own value. A pan of −250 gives 128 − 64
            // = 64.
            if (target) target->DefaultPan = PanFromSF2(region.Pan);
            break;
          case sfgReleaseVolEnv:
            if (target) target->Release = TimeSteps(int32_t(int16_t(gen.Amount)) * 65536, false);
            break;
          case sfgKeyRange:
            // The low byte is the lowest key and the high byte the highest: 0x3C24 means keys 36
            // to 60. A reversed pair is swapped, since the key searches need low <= high.
            region.KeyLow = uint8_t(gen.Amount);
            region.KeyHigh = uint8_t(gen.Amount >> 8);
            if (region.KeyHigh < region.KeyLow) std::swap(region.KeyLow, region.KeyHigh);
            break;
          case sfgInitialAttenuation: regionAttenuation = -int32_t(int16_t(gen.Amount)); break;
          case sfgSampleID:
            // A sample number outside the table leaves the region's wave link unchanged. The
            // stored link is one-based, as for DLS regions.
            if (gen.Amount < SampleCount) {
              region.WaveLink = uint16_t(gen.Amount + 1);
              region.LoopStart = Samples[gen.Amount].LoopStart;
              region.LoopEnd = Samples[gen.Amount].LoopEnd;
            }
            break;
          case sfgSampleModes: {
            // Clears only the loop flags, so an exclusive class set by an earlier generator
            // survives. Mode 0 then leaves the region without a loop.
            region.Options = uint16_t((region.Options & ~(DLSRegionPingPong | DLSRegionLoop | DLSRegionSustainLoop)) |
                                      DLSRegionOwnSampleInfo);
            const uint16_t mode = gen.Amount & 3;
            if (mode == 1) region.Options |= DLSRegionLoop;
            else if (mode == 2) region.Options |= DLSRegionLoop | DLSRegionPingPong;
            else if (mode == 3) region.Options |= DLSRegionLoop | DLSRegionSustainLoop;
            break;
          }
          case sfgExclusiveClass: region.Options |= gen.Amount & DLSRegionKeyGroup; break;
          case sfgOverridingRootKey:
            // Larger amounts, among them −1 read as 65,535, leave the value at 255.
            if (gen.Amount < 128) region.UnityNote = uint8_t(gen.Amount);
            break;
          default: break;  // the key number (46) among them: a region has a range, not one key
        }
      }
      const int32_t gain = EngineFunctions::MIDIRelativeGainToLinear((regionAttenuation / 10) * 65536);
      // The lower bound is 16 here, against 4 for DLS regions; 256 is full volume in both.
      region.Volume = uint16_t(std::clamp(gain / 256, 16, 256));
    }
  }
  return true;
}

// Returns the first instrument that fits, or nullptr. A bank above 16,383 or a program above 127
// matches any; a key outside 1..127 is not tested, and melodic instruments ignore the key
// altogether. *index is written only on a match. The pointer leads into the bank's own table and
// ends with the next Clear or Open.
PDLSInstrument TEngineInstrumentBank::FindInstrument(bool drum, uint32_t bank, uint32_t program, uint32_t key,
                                                     uint32_t* index) {
  for (uint32_t i = 0; i < Instruments.size(); ++i) {
    TDLSInstrument& ins = Instruments[i];
    // Joins the two 7-bit halves of the bank code into one number: 0x0201 gives 1 + (0x200 >> 1) =
    // 257, which is 2 * 128 + 1.
    const uint32_t number = (ins.BankCode & 0x7F) + ((ins.BankCode & 0x7F00) >> 1);
    if (bank <= 16383 && bank != number) continue;
    if (program <= 127 && program != (ins.Program & 0x7F)) continue;
    const bool kit = (ins.BankCode & DLSDrumKit) != 0;
    if (kit != drum) continue;
    if (drum) {
      // A kit without regions has nothing to play, so the search goes on to a later one.
      if (ins.RegionCount == 0) continue;
      if (key >= 1 && key <= 127) {
        bool inside = false;
        for (uint32_t r = 0; r < ins.RegionCount && !inside; ++r)
          inside = ins.Regions[r].KeyLow <= key && key <= ins.Regions[r].KeyHigh;
        if (!inside) continue;
      }
    }
    if (index != nullptr) *index = i;
    return &ins;
  }
  return nullptr;
}

// Returns the first region whose range holds the key, so the lower index wins where ranges
// overlap. The result is also 0 for an unknown instrument or a key outside all regions; a caller
// that must tell these apart has to check the range itself.
uint32_t TEngineInstrumentBank::GetRegionFromKey(uint32_t index, uint32_t key) const {
  if (index >= Instruments.size()) return 0;
  const TDLSInstrument& ins = Instruments[index];
  for (uint32_t r = 0; r < ins.RegionCount; ++r)
    if (ins.Regions[r].KeyLow <= key && key <= ins.Regions[r].KeyHigh) return r;
  return 0;
}

// Kept for the callers of the bank's interface; instruments are reached through FindInstrument.
PDLSInstrument TEngineInstrumentBank::GetInstrument(uint32_t /*index*/) { return nullptr; }
