/*
 * Checks the order in which places for an instrument bank are tried and which of them wins.
 * BankCandidates lists the user's bank first, then the data folder's files, and the system bank
 * last. FindBank opens them in turn and leaves its result in the shared BankPath and
 * GlobalInstrumentBank. The cases run one after another on the same folder and the same globals.
 */
#include "Engine/Samples/EngineGMBank.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Engine/EngineUtils.h"
#include "SoundBankBytes.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineGMBankTestUnit {

namespace {

TEST(EngineGMBank, FindBankTakesTheFirstPlaceWithAUsableBank) {
  kavotest::TempDir dir;
  const std::string user = (dir / "mine.dls").string(), data = (dir / "data").string(),
                    system = (dir / "system.sf2").string(), broken = (dir / "broken.dls").string();
  std::filesystem::create_directories(data);
  const std::vector<uint8_t> bank = soundbankbytes::DLSBank(true);
  // A damaged bank is passed over, not trusted.
  kavotest::WriteFileBytes(broken, {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F, 'D', 'L', 'S', ' '});
  kavotest::WriteFileBytes(system, bank);
  const std::vector<std::string> places = EngineUtils::BankCandidates(user, data, system);
  ASSERT_GE(places.size(), 6u);
  EXPECT_EQ(places.front(), user);
  EXPECT_EQ(places[1], data + "/GM.DLS");
  EXPECT_EQ(places[2], data + "/GM.SF2");
  EXPECT_EQ(places.back(), system);
  EXPECT_EQ(EngineUtils::BankCandidates(data, "", "").front(), data + "/GM.DLS") << "a folder as the user's bank";
  // A user path of blanks counts as none, so the list starts in the application's folder.
  EXPECT_EQ(EngineUtils::BankCandidates("  ", "", system).front(), EngineUtils::ApplicationDirectory() + "GM.DLS");

  const struct {
    const char* User;  // written as the user's bank: "bank", "broken" or nothing
    bool InData, InSystem;
    std::string Found;
  } cases[] = {
      {"bank", true, true, user},          {"broken", true, true, data + "/GM.SF2"},
      {"", false, true, system},           {"broken", false, true, system},
      {"", false, false, ""},              {"broken", false, false, ""},
  };
  for (const auto& c : cases) {
    // Files of the previous case must go first: a leftover bank would win, and copy_file fails
    // when its target exists.
    std::filesystem::remove(user);
    std::filesystem::remove(data + "/GM.SF2");
    if (std::string(c.User) == "bank") kavotest::WriteFileBytes(user, bank);
    if (std::string(c.User) == "broken") std::filesystem::copy_file(broken, user);
    if (c.InData) kavotest::WriteFileBytes(data + "/GM.SF2", bank);
    const std::string systemPlace = c.InSystem ? system : (dir / "none.sf2").string();
    EXPECT_EQ(EngineUtils::FindBank(EngineUtils::BankCandidates(user, data, systemPlace)), !c.Found.empty())
        << c.User << c.InData << c.InSystem;
    // The cases without a bank follow successful ones, so a failed search has to clear the earlier
    // path and bank.
    EXPECT_EQ(EngineUtils::BankPath, c.Found);
    EXPECT_EQ(EngineUtils::GlobalInstrumentBank != nullptr, !c.Found.empty());
  }
}

}  // namespace

}  // namespace engineGMBankTestUnit
