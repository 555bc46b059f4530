#pragma once
// The constant tables of the playback engine's pitch, retrigger and finetune work: period tables
// of the three pitch scales, the slide factor tables of linear slides (16.16 fixed point) and the
// retrigger volume tables. Read by the engine and by its tests.

#include <array>
#include <cstdint>

// Periods of the lowest octave in the Scream Tracker scale (also row 0 of the tuned table).
inline constexpr std::array<uint16_t, 12> FreqS3MTabelle{1712, 1616, 1524, 1440, 1356, 1280,
                                                         1208, 1140, 1076, 1016, 960,  907};

// The ProTracker Amiga periods over six octaves, first C 1712 down to 28.
inline constexpr std::array<uint16_t, 72> ProTrackerPeriodTabelle{
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907,  //
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,  //
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,  //
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,  //
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56,   //
    53,   50,   47,   45,   42,   40,   37,   35,   33,   31,   30,  28};

// The ProTracker finetune periods of the lowest octave: rows for MOD finetunes 0..7, then -8..-1.
inline constexpr std::array<std::array<uint16_t, 12>, 16> ProTrackerTunedPeriods{{
    {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907},
    {1700, 1604, 1514, 1430, 1348, 1274, 1202, 1134, 1070, 1010, 954, 900},
    {1688, 1592, 1504, 1418, 1340, 1264, 1194, 1126, 1064, 1004, 948, 894},
    {1676, 1582, 1492, 1408, 1330, 1256, 1184, 1118, 1056, 996, 940, 888},
    {1664, 1570, 1482, 1398, 1320, 1246, 1176, 1110, 1048, 990, 934, 882},
    {1652, 1558, 1472, 1388, 1310, 1238, 1168, 1102, 1040, 982, 926, 874},
    {1640, 1548, 1460, 1378, 1302, 1228, 1160, 1094, 1032, 974, 920, 868},
    {1628, 1536, 1450, 1368, 1292, 1220, 1150, 1086, 1026, 968, 914, 862},
    {1814, 1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960},
    {1800, 1700, 1604, 1514, 1430, 1350, 1272, 1202, 1134, 1070, 1010, 954},
    {1788, 1688, 1592, 1504, 1418, 1340, 1264, 1194, 1126, 1064, 1004, 948},
    {1774, 1676, 1582, 1492, 1408, 1330, 1256, 1184, 1118, 1056, 996, 940},
    {1762, 1664, 1570, 1482, 1398, 1320, 1246, 1176, 1110, 1048, 988, 934},
    {1750, 1652, 1558, 1472, 1388, 1310, 1238, 1168, 1102, 1040, 982, 926},
    {1736, 1640, 1548, 1460, 1378, 1302, 1228, 1160, 1094, 1032, 974, 920},
    {1724, 1628, 1536, 1450, 1368, 1292, 1220, 1150, 1086, 1026, 968, 914},
}};

// FastTracker 2's Amiga periods in eighths of a semitone, from the semitone below the first C.
inline constexpr std::array<uint16_t, 104> XMPeriodeTabelle{
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814,  //
    808, 802, 796, 791, 785, 779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725,  //
    720, 715, 709, 704, 699, 694, 689, 684, 678, 675, 670, 665, 660, 655, 651, 646,  //
    640, 636, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592, 588, 584, 580, 575,  //
    570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513,  //
    508, 505, 502, 498, 494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457,  //
    453, 450, 447, 443, 440, 437, 434, 431};

// Base frequency by S2x/E5x finetune nibble.
inline constexpr std::array<uint16_t, 16> S3MFineTuneTabelle{7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280,
                                                             8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757};

// Retrigger volume change by nibble: a multiplier in sixteenths (0 none), else a step.
inline constexpr std::array<int8_t, 16> RetrigTabelle1{0, 0, 0, 0, 0, 0, 10, 8, 0, 0, 0, 0, 0, 0, 24, 32};
inline constexpr std::array<int8_t, 16> RetrigTabelle2{0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};

// Extra-fine linear slide factors, 16.16. Entry 0 of the down table is 65535 and entry 15 is
// 64645: the values slides have always used.
inline constexpr std::array<uint32_t, 16> FineLinearSlideUpTabelle{
    65536, 65595, 65654, 65714, 65773, 65832, 65892, 65951, 66011, 66071, 66130, 66190, 66250, 66309, 66369, 66429};
inline constexpr std::array<uint32_t, 16> FineLinearSlideDownTabelle{
    65535, 65477, 65418, 65359, 65300, 65241, 65182, 65123, 65065, 65006, 64947, 64888, 64830, 64772, 64713, 64645};

// floor(65536 × 2^(i/192)) and floor(65536 × 2^(−i/192)), i = 0..255.
const std::array<uint32_t, 256>& LinearSlideUpTabelle();
const std::array<uint32_t, 256>& LinearSlideDownTabelle();

// A MOD finetune nibble (0..7 up, 8..15 down) in FastTracker 2 units.
constexpr int32_t MOD2XMFinetune(int32_t nibble) {
  nibble = nibble < 0 ? 0 : (nibble > 15 ? 15 : nibble);
  return nibble < 8 ? nibble * 16 : (nibble - 16) * 16;
}

// The largest period a voice holds: slides and conversions keep every period at or below it, so
// period arithmetic never leaves 32 bits (the pitch there is far below hearing).
inline constexpr int32_t PeriodCeiling = int32_t{1} << 24;
