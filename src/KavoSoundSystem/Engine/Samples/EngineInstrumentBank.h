#pragma once
// TEngineInstrumentBank: a General MIDI sound bank, DLS (Level 1 and 2; also inside an RMID file
// or an XDLS form) or SoundFont 2, read into one model in DLS terms: instruments with bank and
// program numbers and up to 128 key regions, a table of volume envelopes and a pool of waves.
// SoundFont presets, zones and generators are converted into that model when the bank is opened
// (EngineInstrumentBank.cpp). The extraction operations turn one bank instrument, or one drum of
// a kit, into an instrument of a song with its samples (EngineInstrumentBankExtract.cpp).
//
// The bank keeps a copy of the whole file: waves are read from it when they are extracted.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KavoUtils/KavoStream.h"

class TEngineEnvelope;
class TEngineTrack;

constexpr uint32_t DLSMaxRegions = 128;
constexpr uint32_t DLSMaxEnvelopes = 2048;
constexpr uint32_t DLSMaxWaveLink = 16384;
constexpr uint32_t DLSDrumKit = 0x80000000u;  // bank code bit: the instrument is a drum kit

// Region options.
constexpr uint16_t DLSRegionKeyGroup = 0x0F;
constexpr uint16_t DLSRegionOwnSampleInfo = 0x10;
constexpr uint16_t DLSRegionPingPong = 0x20;
constexpr uint16_t DLSRegionLoop = 0x40;
constexpr uint16_t DLSRegionSelfNonExclusive = 0x80;
constexpr uint16_t DLSRegionSustainLoop = 0x100;

enum TEngineInstrumentBankKind : uint32_t { ebkNone = 0, ebkDLS = 1, ebkSF2 = 2 };

struct TDLSRegion {
  uint32_t LoopStart = 0;  // frames from the wave's start
  uint32_t LoopEnd = 0;    // frame after the loop
  uint16_t WaveLink = 0;   // 1-based into the wave pool table; 0 none
  uint16_t DrumEnvelope = 0;  // 1-based into the envelope table; 0 none
  uint16_t Volume = 0;     // 0..256
  uint16_t Options = 0;
  int16_t FineTune = 0;    // cents
  uint8_t KeyLow = 0;
  uint8_t KeyHigh = 0;
  uint8_t UnityNote = 0;   // 255: not given
  int16_t Pan = 0;         // SoundFont pan −500..500; 0 for DLS
};

struct TDLSEnvelope {
  uint16_t Attack = 0;  // steps of 20 ms
  uint16_t Decay = 0;
  uint16_t Release = 0;
  uint16_t SustainLevel = 0;  // 0..128, 128 full
  uint16_t DefaultPan = 0;    // 0..255, 128 centre
};

struct TDLSInstrument {
  uint32_t BankCode = 0;  // bit 31 drum kit; bits 8..14 bank MSB, bits 0..6 bank LSB
  uint32_t Program = 0;
  uint32_t RegionCount = 0;
  uint32_t MelodicEnvelope = 0;  // 1-based; 0 none
  std::array<TDLSRegion, DLSMaxRegions> Regions{};
  std::string Name;
  uint16_t FirstPresetZone = 0;
  uint16_t PresetZoneCount = 0;
};
using PDLSInstrument = TDLSInstrument*;

struct TDLSSampleEx {
  std::string Name;
  uint32_t Length = 0;  // bytes
  uint32_t LoopStart = 0;
  uint32_t LoopEnd = 0;
  uint32_t SampleRate = 0;
  uint8_t OriginalPitch = 0;
  int8_t PitchCorrection = 0;  // cents
};

struct TSF2PresetBag {
  uint16_t GenIndex = 0;
  uint16_t ModIndex = 0;
};
struct TSF2GenList {
  uint16_t Operator = 0;
  uint16_t Amount = 0;
};
struct TSF2Inst {
  std::string Name;
  uint16_t BagIndex = 0;
};
using TSF2InstBag = TSF2PresetBag;
using TSF2InstGenList = TSF2GenList;
using TSF2PresetBags = std::vector<TSF2PresetBag>;
using TSF2InstBags = std::vector<TSF2InstBag>;

struct TSF2LoaderInfo {
  TSF2PresetBags PresetBags;
  std::vector<TSF2GenList> PresetGens;
  std::vector<TSF2Inst> Instruments;
  TSF2InstBags InstBags;
  std::vector<TSF2InstGenList> InstGens;
};

// The 61 names of the General MIDI drum keys 24..84.
constexpr int DrumNameFirstKey = 24;
constexpr int DrumNameLastKey = 84;
extern const std::array<const char*, 61> DLSDrumNames;

// An instrument's volume envelope from a bank envelope: attack ramp, decay toward the sustain
// level (the sustain loop's point), release to silence; positions in the bank's 20 ms steps.
void BuildBankVolumeEnvelope(TEngineEnvelope& envelope, const TDLSEnvelope& bank);

class TEngineInstrumentBank {
public:
  TEngineInstrumentBank();
  ~TEngineInstrumentBank();
  TEngineInstrumentBank(const TEngineInstrumentBank&) = delete;
  TEngineInstrumentBank& operator=(const TEngineInstrumentBank&) = delete;

  void Clear();
  // A cheap look at the first chunk headers: a RIFF "DLS ", "MLS " or "sfbk" form (also inside an
  // RMID file or after an XDLS form) with a size field of at least 256.
  static bool IsBank(TKavoStream& stream);
  bool Open(TKavoStream& stream);
  // The first instrument matching; bank above 16,383 and program above 127 match any. For drums
  // a key of 1..127 must lie in one of the kit's regions.
  PDLSInstrument FindInstrument(bool drum, uint32_t bank, uint32_t program, uint32_t key, uint32_t* index = nullptr);
  uint32_t GetRegionFromKey(uint32_t index, uint32_t key) const;
  PDLSInstrument GetInstrument(uint32_t index);
  static uint32_t MakeMelodicCode(uint32_t bank, uint32_t program) { return bank << 16 | program; }
  static uint32_t MakeDrumCode(uint32_t bank, uint32_t program) { return MakeMelodicCode(bank, program) | DLSDrumKit; }

  // Reads one DLS "ins " list (and everything inside it) into the instrument.
  bool UpdateInstrumentDefinition(PDLSInstrument instrument, const uint8_t* chunk, uint32_t size);
  // Reads one sub-chunk of the SoundFont "pdta" list.
  bool UpdateSF2PresetData(TSF2LoaderInfo& info, const uint8_t* chunk, uint32_t size);
  bool ConvertSF2ToDLS(TSF2LoaderInfo& info);

  // Extraction (EngineInstrumentBankExtract.cpp).
  bool ExtractInstrument(TEngineTrack* song, uint32_t slot, uint32_t index, uint32_t region, bool wholeKit);
  bool ExtractSample(TEngineTrack* song, uint32_t slot, uint32_t index, uint32_t region, int32_t partner,
                     int32_t transposition);
  bool ExtractWaveform(uint32_t index, uint32_t region, TKavoStream* stream);
  void GetInstrumentSampleInfo(uint32_t index, uint32_t largestCount, uint32_t& count, uint64_t& size);
  bool FreeWaveform(std::unique_ptr<uint8_t[]>& block);

  // Bank information from the INFO list.
  std::string Name, Copyright, Comments, Engineer, Software, Subject;
  TKavoStream FileStream;
  uint32_t BankKind = ebkNone;
  uint32_t WavePoolPosition = 0;
  uint32_t InstrumentCount = 0;
  uint32_t PoolEntryCount = 0;
  uint32_t EnvelopeCount = 0;
  uint32_t SampleCount = 0;
  uint32_t WaveCount = 0;
  std::vector<uint32_t> WavePoolTable;
  std::vector<TDLSInstrument> Instruments;
  std::vector<TDLSSampleEx> Samples;
  std::array<TDLSEnvelope, DLSMaxEnvelopes> Envelopes{};

private:
  // The main chunk's sub-chunks at [start, end) of the file copy, and the sub-chunks of one list.
  void WalkList(const uint8_t* file, uint64_t start, uint64_t end, TSF2LoaderInfo& info);
  void WalkSubList(const uint8_t* file, uint64_t start, uint64_t end, const uint8_t* form, TSF2LoaderInfo& info,
                   uint32_t& nextInstrument);
  bool UpdateInstrumentChunk(PDLSInstrument instrument, const uint8_t* chunk, uint32_t size, int depth);
  // Set by a walk that met a count the file cannot hold.
  bool Damaged = false;
};
