/*
 * Holds the engine's start-up switches and turns effect and volume-column command numbers into the
 * names used in the native XML song format. Each table covers one unbroken run of numbers, and a
 * name's place in it plus the run's first number is the command's number. The two lookup functions
 * try their runs one after another; the runs do not overlap, so at most one of them matches.
 */
#include "Engine/EngineConstants.h"

#include <iterator>

namespace EngineConstants {

int32_t CPUCORES = 1;

bool DoPDC = false;

void InitDoPDC(bool Switch) { DoPDC = Switch; }

namespace {

// The position is the effect number: "globalvol" stands at index 22 and so names effect 22. A name
// put in or moved would renumber those after it.
constexpr const char* EffectXMLNames[] = {
    "none", "speed", "posjmp", "patbrk", "volslide", "portadown", "portaup", "toneporta", "vibrato", "tremor",
    "arpeggio", "vibratovolslide", "toneportavolslide", "chnvol", "chnvolslide", "ofs", "panslide", "retrig",
    "tremolo", "s3mexcmd", "tempo", "finevibrato", "globalvol", "globalvolslide", "pan", "panbrello", "midimacro",
    "smoothmidimacro", "keyoff", "setenvpos", "setfiltermode", "callback", "selectplugin", "extrafineportaupdown",
    "modexcmd", "vol", "speedtempo", "selectpluginpreset", "setbpmrowsperbeatticks", "rowsperbeat", "ticks",
    "reverse", "gapper", "setpanningpolarity", "filtercutoffresonance", "filtercutoffglide",
    "filterresonanceglide", "filtercutoffglideresonanceglide", "filtercutoffresonanceglide",
    "filterresonancecutoffglide", "filtercutoffcutoffglide", "filterresonanresonanceglide",
    "filtercutoffresonancecutoffglideresonanceglide", "filterdbgainpositive", "filterdbgainnegative",
    "offsetdelay", "sendmidicc", "jumppoint", "noteslideup", "noteslidedown", "bpm", "fractionalbpm",
};

// Index 0 is effect 216, so "opl3vibratooff" at index 9 names effect 225. The same table serves a
// second time from 288.
constexpr const char* OPL3EffectXMLNames[] = {
    "opl3modulatorlevel", "opl3carrierlevel", "opl3operator", "opl3depth", "opl3macrotable", "opl3finetune",
    "opl3frequencyslide", "opl3macrospeedup", "opl3volumelock", "opl3vibratooff", "opl3releasesustain",
    "opl3resetvolume", "opl3restartenvelope", "opl3tremolo", "opl3vibrato", "opl3toneporta", "opl3volslide",
    "opl3arpeggio", "opl3toneportavolslide", "opl3vibratovolslide", "opl3retrig", "opl3multiretrig",
    "opl3tremor", "opl3frequencyslidevolslide", "opl3tremoloextrafine", "opl3vibratoextrafine",
    "opl3arpeggioextrafine", "opl3s3mcmdex", "opl3keyoffloop", "opl3portamentoforcekey", "opl3volumeslidetype",
    "opl3panninglock", "opl3peaklock", "opl3macronorestart", "opl3customvibratotable", "opl3fadein",
    "opl3sixvoicemode", "opl3riff", "opl3holdcommand", "opl3fineglide", "opl3finetunenextnote",
    "opl3scalevolume", "opl3nextnotevolume", "opl3finevibrato", "opl3tremolostay", "opl3strike",
    "opl3frequencyslidewide", "opl3release", "opl3setword", "opl3stoprunning",
};

constexpr const char* VolCmdXMLNames[] = {
    "none", "vol", "pan", "volslideup", "volslidedown", "finevolup", "finevoldown", "vibratospeed", "vibrato",
    "panslideleft", "panslideright", "toneporta", "portaup", "portadown",
};

// Counted from 72, so 74 gives "globalvol".
constexpr const char* SongCmdXMLNames[] = {"speed", "tempo", "globalvol", "patbrk", "posjmp"};

constexpr const char* OPL3VolCmdXMLNames[] = {
    "opl3modulatorlevel", "opl3carrierlevel", "opl3operatoradsr", "opl3operatorwaveform", "opl3toneporta",
    "opl3volslideup", "opl3volslidedown", "opl3finevolup", "opl3finevoldown", "opl3finetune", "opl3freqslide",
    "opl3notecut", "opl3freqslidewideup", "opl3freqslidewidedown", "opl3freqslidewidefineup",
    "opl3freqslidewidefinedown", "opl3smallcommand", "opl3operatorregister", "opl3arpeggio", "opl3vibrato",
};

// These catch a name added or lost without its count in the header being changed, but not two
// names that have swapped places.
static_assert(std::size(EffectXMLNames) == EffectXMLNameCount);
static_assert(std::size(OPL3EffectXMLNames) == OPL3EffectXMLNameCount);
static_assert(std::size(VolCmdXMLNames) == VolCmdXMLNameCount);
static_assert(std::size(SongCmdXMLNames) == SongCmdXMLNameCount);
static_assert(std::size(OPL3VolCmdXMLNames) == OPL3VolCmdXMLNameCount);

template <size_t N>
const char* Lookup(const char* const (&table)[N], int32_t first, int32_t number) {
  // Testing the lower bound first keeps the index from going negative. N comes from the array
  // itself, so the upper bound follows the table's length.
  if (number < first || number - first >= static_cast<int32_t>(N)) return nullptr;
  return table[number - first];
}
}  // namespace

std::string EffectXMLName(int32_t Effect) {
  if (const char* name = Lookup(EffectXMLNames, 0, Effect)) return name;
  if (const char* name = Lookup(OPL3EffectXMLNames, 216, Effect)) return name;
  // The second run uses the first run's names with a "2" added: effect 290 has index 2 and gives
  // "opl3operator2".
  if (const char* name = Lookup(OPL3EffectXMLNames, 288, Effect)) return std::string(name) + "2";
  return {};
}

// The same word can stand for different numbers here and in EffectXMLName: "vol" is command 1 but
// effect 35, "speed" command 72 but effect 1. A name therefore has meaning only together with its
// column.
std::string VolCmdXMLName(int32_t Command) {
  if (const char* name = Lookup(VolCmdXMLNames, 0, Command)) return name;
  if (const char* name = Lookup(SongCmdXMLNames, 72, Command)) return name;
  if (const char* name = Lookup(OPL3VolCmdXMLNames, 216, Command)) return name;
  if (const char* name = Lookup(OPL3VolCmdXMLNames, 288, Command)) return std::string(name) + "2";
  return {};
}

}  // namespace EngineConstants
