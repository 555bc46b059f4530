#pragma once
// The General MIDI sound bank: the instrument bank MIDI files are imported with, where it is looked
// for and how it is loaded (at start-up by the program, or by a tool before its first song).

#include <memory>
#include <string>
#include <vector>

class TEngineInstrumentBank;

namespace EngineUtils {

// The General MIDI bank that MIDI files are imported with, and the file it came from.
extern std::string BankPath;
extern std::unique_ptr<TEngineInstrumentBank> GlobalInstrumentBank;
// Where a Debian system keeps its General MIDI bank (the timgm6mb-soundfont package and others).
inline constexpr const char* SystemGMBank = "/usr/share/sounds/sf2/default-GM.sf2";
// The places a bank is looked for, in order: UserBank (a bank file, or a folder holding one), the
// data folder, the executable's folder, then SystemBank. In a folder the bank is "GM.DLS", else
// "GM.SF2". Blank places are left out.
std::vector<std::string> BankCandidates(const std::string& UserBank, const std::string& DataFolder,
                                        const std::string& SystemBank = SystemGMBank);
// Loads the first candidate that opens as a bank into GlobalInstrumentBank (its file in BankPath);
// a missing or unreadable file is passed over. True when one was loaded; otherwise the bank is
// empty and BankPath blank.
bool FindBank(const std::vector<std::string>& Candidates);

}  // namespace EngineUtils
