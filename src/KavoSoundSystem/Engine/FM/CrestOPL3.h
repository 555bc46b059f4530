#pragma once
// TCrestOPL3: sample-exact software model of the YMF262 (OPL3) FM chip.
//
// The chip runs at its own rate of 49,716 Hz; GenerateStream converts to the mix rate by linear
// interpolation between chip samples. All arithmetic in the sample path is integer. Register
// writes from the driver go through WriteRegister, which queues them at least two chip samples
// apart, as the real chip's bus timing requires.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

enum class TOPL3EnvelopeState : uint8_t { Attack, Decay, Sustain, Release };

enum class TOPL3ChannelType : uint8_t { TwoOp, FourOp, FourOpSecondary, Drum };

// One operator.
struct TOPL3Slot {
  uint8_t ChannelNumber = 0;
  const struct TOPL3Channel* Owner = nullptr;  // the channel of ChannelNumber
  uint8_t SlotNumber = 0;
  int16_t Output = 0;
  int16_t FeedbackModulation = 0;
  const int16_t* ModulationInput = nullptr;
  int16_t PreviousOutput = 0;
  uint16_t EnvelopeLevel = 0;
  uint16_t EnvelopeOutput = 0;  // not clamped: may exceed 511
  TOPL3EnvelopeState EnvelopeState = TOPL3EnvelopeState::Release;
  uint8_t KeyScaleAttenuation = 0;
  const uint8_t* TremoloSource = nullptr;
  uint8_t Vibrato = 0;
  uint8_t Sustaining = 0;
  uint8_t KeyScaleRate = 0;
  uint8_t Multiplier = 0;
  uint8_t KeyScaleLevel = 0;
  uint8_t TotalLevel = 0;
  uint8_t AttackRate = 0;
  uint8_t DecayRate = 0;
  uint8_t SustainLevel = 0;  // 15 is stored as 31
  uint8_t ReleaseRate = 0;
  uint8_t Waveform = 0;
  uint8_t Key = 0;  // bit 0: channel key-on, bit 1: rhythm register
  uint32_t PhaseReset = 0;
  uint32_t PhaseAccumulator = 0;  // 19 fractional bits below the 10-bit phase
  uint16_t PhaseOutput = 0;
  // Derived once per register write instead of per sample:
  uint16_t LevelOffset = 0;  // total level x 4 + key-scale attenuation shr KSLShift[key scale level]
  // Per envelope state (Attack, Decay, Sustain, Release): the effective rate as an index of the
  // envelope step tables, (rate x 4 + key-scale rate value, high part capped at 15) or
  // EnvelopeRateZero for a rate of 0, which never steps.
  uint8_t StateRateIndex[4] = {64, 64, 64, 64};
  // Added to PhaseAccumulator each sample: the channel's frequency (with the vibrato of the
  // current vibrato position) times the multiplier. Kept current by register writes and by the
  // vibrato clock.
  uint32_t PhaseIncrement = 0;
};

// One two-operator channel.
struct TOPL3Channel {
  TOPL3Slot* Slots[2] = {nullptr, nullptr};
  TOPL3Channel* Pair = nullptr;
  const int16_t* Outputs[4] = {nullptr, nullptr, nullptr, nullptr};
  TOPL3ChannelType Type = TOPL3ChannelType::TwoOp;
  uint16_t FNumber = 0;
  uint8_t Block = 0;
  uint8_t Feedback = 0;
  uint8_t Connection = 0;
  uint8_t Algorithm = 0;
  uint8_t KeyScaleValue = 0;
  uint16_t MaskA = 0, MaskB = 0, MaskC = 0, MaskD = 0;
  int32_t LeftPan = 0, RightPan = 0;
  uint8_t ChannelNumber = 0;
};

using TOPL3QuadSamples = std::array<int16_t, 4>;
using TOPL3StereoSamples = std::array<int16_t, 2>;
// Per chip channel: left contribution in bits 0..15, right contribution in bits 16..31.
using TOPL3ChannelOutput = std::array<uint32_t, 18>;
using TOPL3MixBuffer = std::array<int32_t, 4>;

struct TOPL3WriteBufferEntry {
  uint64_t Time = 0;
  uint16_t Register = 0;  // 0x200 marks a pending entry
  uint8_t Value = 0;
};

// Sees every register write issued through WriteRegister: bits 0..7 register, bit 8 bank.
using TOPL3WriteRegisterHook = std::function<void(uint16_t aRegister, uint8_t aValue)>;

namespace CrestOPL3 {

constexpr uint32_t ChipRate = 49716;
constexpr uint32_t WriteBufferSize = 1024;
constexpr int ChannelCount = 18;
constexpr int SlotCount = 36;

constexpr std::array<uint8_t, 18> ChannelSlotBase = {0,  1,  2,  6,  7,  8,  12, 13, 14,
                                                     18, 19, 20, 24, 25, 26, 30, 31, 32};

// round(1024 * 2^((255 - i) / 256))
constexpr std::array<uint16_t, 256> ExpROM = {
    2042, 2037, 2031, 2026, 2020, 2015, 2010, 2004, 1999, 1993, 1988, 1983, 1977, 1972, 1966, 1961,
    1956, 1951, 1945, 1940, 1935, 1930, 1924, 1919, 1914, 1909, 1904, 1898, 1893, 1888, 1883, 1878,
    1873, 1868, 1863, 1858, 1853, 1848, 1843, 1838, 1833, 1828, 1823, 1818, 1813, 1808, 1803, 1798,
    1794, 1789, 1784, 1779, 1774, 1769, 1765, 1760, 1755, 1750, 1746, 1741, 1736, 1732, 1727, 1722,
    1717, 1713, 1708, 1704, 1699, 1694, 1690, 1685, 1681, 1676, 1672, 1667, 1663, 1658, 1654, 1649,
    1645, 1640, 1636, 1631, 1627, 1623, 1618, 1614, 1609, 1605, 1601, 1596, 1592, 1588, 1584, 1579,
    1575, 1571, 1566, 1562, 1558, 1554, 1550, 1545, 1541, 1537, 1533, 1529, 1525, 1520, 1516, 1512,
    1508, 1504, 1500, 1496, 1492, 1488, 1484, 1480, 1476, 1472, 1468, 1464, 1460, 1456, 1452, 1448,
    1444, 1440, 1436, 1433, 1429, 1425, 1421, 1417, 1413, 1409, 1406, 1402, 1398, 1394, 1391, 1387,
    1383, 1379, 1376, 1372, 1368, 1364, 1361, 1357, 1353, 1350, 1346, 1342, 1339, 1335, 1332, 1328,
    1324, 1321, 1317, 1314, 1310, 1307, 1303, 1300, 1296, 1292, 1289, 1286, 1282, 1279, 1275, 1272,
    1268, 1265, 1261, 1258, 1255, 1251, 1248, 1244, 1241, 1238, 1234, 1231, 1228, 1224, 1221, 1218,
    1214, 1211, 1208, 1205, 1201, 1198, 1195, 1192, 1188, 1185, 1182, 1179, 1176, 1172, 1169, 1166,
    1163, 1160, 1157, 1154, 1150, 1147, 1144, 1141, 1138, 1135, 1132, 1129, 1126, 1123, 1120, 1117,
    1114, 1111, 1108, 1105, 1102, 1099, 1096, 1093, 1090, 1087, 1084, 1081, 1078, 1075, 1072, 1069,
    1066, 1064, 1061, 1058, 1055, 1052, 1049, 1046, 1044, 1041, 1038, 1035, 1032, 1030, 1027, 1024,
};

// round(-256 * log2(sin((i + 0.5) * pi / 512)))
constexpr std::array<uint16_t, 256> LogSinROM = {
    2137, 1731, 1543, 1419, 1326, 1252, 1190, 1137, 1091, 1050, 1013, 979, 949, 920, 894, 869,
    846, 825, 804, 785, 767, 749, 732, 717, 701, 687, 672, 659, 646, 633, 621, 609,
    598, 587, 576, 566, 556, 546, 536, 527, 518, 509, 501, 492, 484, 476, 468, 461,
    453, 446, 439, 432, 425, 418, 411, 405, 399, 392, 386, 380, 375, 369, 363, 358,
    352, 347, 341, 336, 331, 326, 321, 316, 311, 307, 302, 297, 293, 289, 284, 280,
    276, 271, 267, 263, 259, 255, 251, 248, 244, 240, 236, 233, 229, 226, 222, 219,
    215, 212, 209, 205, 202, 199, 196, 193, 190, 187, 184, 181, 178, 175, 172, 169,
    167, 164, 161, 159, 156, 153, 151, 148, 146, 143, 141, 138, 136, 134, 131, 129,
    127, 125, 122, 120, 118, 116, 114, 112, 110, 108, 106, 104, 102, 100, 98, 96,
    94, 92, 91, 89, 87, 85, 83, 82, 80, 78, 77, 75, 74, 72, 70, 69,
    67, 66, 64, 63, 62, 60, 59, 57, 56, 55, 53, 52, 51, 49, 48, 47,
    46, 45, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30,
    29, 28, 27, 26, 25, 24, 23, 23, 22, 21, 20, 20, 19, 18, 17, 17,
    16, 15, 15, 14, 13, 13, 12, 12, 11, 10, 10, 9, 9, 8, 8, 7,
    7, 7, 6, 6, 5, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2,
    2, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
};

constexpr std::array<uint8_t, 16> KSLROM = {0,  32, 40, 45, 48, 51, 53, 55,
                                            56, 58, 59, 60, 61, 62, 63, 64};
constexpr std::array<uint8_t, 4> KSLShift = {8, 1, 2, 0};
constexpr uint8_t EGIncStep[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
// Twice the chip's frequency multiplier.
constexpr std::array<uint8_t, 16> FreqMultiplier = {1,  2,  4,  6,  8,  10, 12, 14,
                                                    16, 18, 20, 20, 24, 24, 30, 30};
constexpr std::array<int8_t, 32> AddressToSlot = {0,  1,  2,  3,  4,  5,  -1, -1, 6,  7,  8,
                                                  9,  10, 11, -1, -1, 12, 13, 14, 15, 16, 17,
                                                  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// round(65536 * sin(i * pi / 512)): stereo-extension gains, index 255 - value left, value right.
constexpr std::array<int32_t, 256> PanningTable = {
    0, 402, 804, 1206, 1608, 2010, 2412, 2814, 3216, 3617, 4019, 4420, 4821, 5222, 5623, 6023,
    6424, 6824, 7224, 7623, 8022, 8421, 8820, 9218, 9616, 10014, 10411, 10808, 11204, 11600, 11996, 12391,
    12785, 13180, 13573, 13966, 14359, 14751, 15143, 15534, 15924, 16314, 16703, 17091, 17479, 17867, 18253, 18639,
    19024, 19409, 19792, 20175, 20557, 20939, 21320, 21699, 22078, 22457, 22834, 23210, 23586, 23961, 24335, 24708,
    25080, 25451, 25821, 26190, 26558, 26925, 27291, 27656, 28020, 28383, 28745, 29106, 29466, 29824, 30182, 30538,
    30893, 31248, 31600, 31952, 32303, 32652, 33000, 33347, 33692, 34037, 34380, 34721, 35062, 35401, 35738, 36075,
    36410, 36744, 37076, 37407, 37736, 38064, 38391, 38716, 39040, 39362, 39683, 40002, 40320, 40636, 40951, 41264,
    41576, 41886, 42194, 42501, 42806, 43110, 43412, 43713, 44011, 44308, 44604, 44898, 45190, 45480, 45769, 46056,
    46341, 46624, 46906, 47186, 47464, 47741, 48015, 48288, 48559, 48828, 49095, 49361, 49624, 49886, 50146, 50404,
    50660, 50914, 51166, 51417, 51665, 51911, 52156, 52398, 52639, 52878, 53114, 53349, 53581, 53812, 54040, 54267,
    54491, 54714, 54934, 55152, 55368, 55582, 55794, 56004, 56212, 56418, 56621, 56823, 57022, 57219, 57414, 57607,
    57798, 57986, 58172, 58356, 58538, 58718, 58896, 59071, 59244, 59415, 59583, 59750, 59914, 60075, 60235, 60392,
    60547, 60700, 60851, 60999, 61145, 61288, 61429, 61568, 61705, 61839, 61971, 62101, 62228, 62353, 62476, 62596,
    62714, 62830, 62943, 63054, 63162, 63268, 63372, 63473, 63572, 63668, 63763, 63854, 63944, 64031, 64115, 64197,
    64277, 64354, 64429, 64501, 64571, 64639, 64704, 64766, 64827, 64884, 64940, 64993, 65043, 65091, 65137, 65180,
    65220, 65259, 65294, 65328, 65358, 65387, 65413, 65436, 65457, 65476, 65492, 65505, 65516, 65525, 65531, 65535,
};

}  // namespace CrestOPL3

class TCrestOPL3 {
public:
  TCrestOPL3();
  ~TCrestOPL3();
  TCrestOPL3(const TCrestOPL3&) = delete;  // slots and channels are wired by pointers
  TCrestOPL3& operator=(const TCrestOPL3&) = delete;

  void DoReset(uint32_t aSampleRate);
  void WriteRegisterDirect(uint16_t aRegister, uint8_t aValue);
  void WriteRegister(uint16_t aRegister, uint8_t aValue);

  void Generate4Channels(TOPL3QuadSamples& aOut);
  void GenerateStereo(TOPL3StereoSamples& aOut);
  void GenerateResampledStereo(TOPL3StereoSamples& aOut);
  // aCount stereo frames (left, right interleaved) into aBuffer.
  void GenerateStream(int16_t* aBuffer, uint32_t aCount, uint32_t aCaptureStart);

  void SetChannelCapture(bool aOn, uint32_t aFrames);
  const int16_t* GetChannelCaptureBuffer(uint32_t aChannel) const;
  uint32_t GetChannelAttenuation(uint32_t aChannel) const;
  uint32_t GetChannelLevel(uint32_t aChannel) const;

  void SetWriteHook(TOPL3WriteRegisterHook aHook) { WriteHook = std::move(aHook); }
  const TOPL3WriteRegisterHook& GetWriteHook() const { return WriteHook; }

  // Read access for the driver, meters and tests.
  const TOPL3Slot& Slot(int aIndex) const { return Slots[aIndex]; }
  const TOPL3Channel& Channel(int aIndex) const { return Channels[aIndex]; }
  uint32_t ResamplingRatio() const { return Ratio; }
  uint64_t WriteBufferSampleCounter() const { return WriteBufferCounter; }
  uint32_t CapturePosition() const { return CapturePos; }
  const TOPL3ChannelOutput& ChannelOutputWords() const { return ChannelOutput; }

  static int16_t CalcExp(uint32_t aLevel);
  static int16_t CalcWaveform(uint8_t aWaveform, uint16_t aPhase, uint16_t aEnvelope);

private:
  void ProcessSlot(TOPL3Slot& aSlot);
  void CalculateSlotFeedback(TOPL3Slot& aSlot);
  void ProcessEnvelope(TOPL3Slot& aSlot);
  void ProcessPhase(TOPL3Slot& aSlot);
  void ProcessRhythmPhase(TOPL3Slot& aSlot, uint16_t aPhase);
  void UpdateKSL(TOPL3Slot& aSlot);
  void UpdateSlotTerms(TOPL3Slot& aSlot);
  void UpdatePhaseIncrement(TOPL3Slot& aSlot);
  void UpdateAllPhaseIncrements();
  template <bool Right>
  void MixChannels(int32_t& aMixMain, int32_t& aMixExtra);

  void WriteSlotReg20(TOPL3Slot& aSlot, uint8_t aValue);
  void WriteSlotReg40(TOPL3Slot& aSlot, uint8_t aValue);
  void WriteSlotReg60(TOPL3Slot& aSlot, uint8_t aValue);
  void WriteSlotReg80(TOPL3Slot& aSlot, uint8_t aValue);
  void WriteSlotRegE0(TOPL3Slot& aSlot, uint8_t aValue);
  void WriteChannelRegA0(TOPL3Channel& aChannel, uint8_t aValue);
  void WriteChannelRegB0(TOPL3Channel& aChannel, uint8_t aValue);
  void WriteChannelRegC0(TOPL3Channel& aChannel, uint8_t aValue);
  void WriteChannelRegD0(TOPL3Channel& aChannel, uint8_t aValue);
  void UpdateChannelKeyScale(TOPL3Channel& aChannel);
  void ChannelKeyOn(TOPL3Channel& aChannel);
  void ChannelKeyOff(TOPL3Channel& aChannel);
  void UpdateChannelAlgorithm(TOPL3Channel& aChannel);
  void SetupChannelAlgorithm(TOPL3Channel& aChannel);
  void Set4OpMode(uint8_t aValue);
  void UpdateRhythmMode(uint8_t aValue);
  void ApplyDueWrites();

  std::array<TOPL3Channel, 18> Channels;
  std::array<TOPL3Slot, 36> Slots;
  TOPL3ChannelOutput ChannelOutput{};
  uint16_t Timer = 0;
  uint64_t EnvelopeTimer = 0;  // 36 bits used
  uint8_t EnvelopeTimerCarry = 0;
  uint8_t EnvelopeHalfSample = 0;
  uint8_t EnvelopeShiftIncrement = 0;
  uint8_t EnvelopeTimerLow = 0;
  const uint8_t* EnvelopeSteps = nullptr;  // this sample's steps per rate index
  uint8_t OPL3Mode = 0;
  uint8_t StereoExtension = 0;
  uint8_t NoteSelect = 0;
  uint8_t Rhythm = 0;
  uint8_t VibratoPosition = 0;
  uint8_t VibratoShift = 0;
  uint8_t TremoloValue = 0;
  uint8_t TremoloPosition = 0;
  uint8_t TremoloShift = 0;
  uint32_t Noise = 0;
  int16_t Zero = 0;
  uint8_t ZeroByte = 0;
  TOPL3MixBuffer MixBuffer{};
  uint8_t HiHatBit2 = 0, HiHatBit3 = 0, HiHatBit7 = 0, HiHatBit8 = 0;
  uint8_t TopCymbalBit3 = 0, TopCymbalBit5 = 0;

  int32_t Ratio = 0;
  int32_t Counter = 0;
  TOPL3QuadSamples PreviousSamples{};
  TOPL3QuadSamples CurrentSamples{};
  uint64_t WriteBufferCounter = 0;
  uint32_t WriteBufferCurrent = 0;
  uint32_t WriteBufferLast = 0;
  uint64_t WriteBufferLastTime = 0;
  std::array<TOPL3WriteBufferEntry, CrestOPL3::WriteBufferSize> WriteBuffer{};
  TOPL3WriteRegisterHook WriteHook;
  bool CaptureOn = false;
  std::array<std::vector<int16_t>, 18> CaptureBuffers;
  uint32_t CaptureCapacity = 0;
  uint32_t CapturePos = 0;
  TOPL3ChannelOutput PreviousChannelOutputs{};
  TOPL3ChannelOutput CurrentChannelOutputs{};
};
