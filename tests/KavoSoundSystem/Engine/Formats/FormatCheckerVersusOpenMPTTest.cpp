// kavo-test-link: libopenmpt
// The format detector over the tracker files of the corpus: the type it names is the type our
// load dispatcher produces, and where libopenmpt reads the file, the format and title agree with
// libopenmpt's metadata. The differences the detector's rules give on purpose are listed. Program
// names are not compared: libopenmpt guesses the program from the file's content as well, the
// detector reads only the version fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/FormatChecker.h"
#include "KavoUtils/KavoUtils.h"
#include "SongRoundTrip.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace formatCheckerVersusOpenMPTTestUnit {

namespace {

// libopenmpt's "type" metadata for the types the detector names.
const std::map<std::string, TEngineTrackType> OpenMPTTypes = {
    {"mod", ettMOD}, {"stk", ettMOD}, {"s3m", ettS3M}, {"xm", ettXM},   {"it", ettIT},   {"mt2", ettMT2},
    {"mtm", ettMTM}, {"stm", ettSTM}, {"669", ett669}, {"okt", ettOKT}, {"imf", ettQXT}, {"dmf", ettQXT}};

struct TException {
  const char* File;
  const char* Reason;
};
// Files libopenmpt reads whose tags are outside the MOD table; our MOD reader refuses them as well.
constexpr TException Unidentified[] = {
    {"Gaffeltruck.mod", "His Master's Noise FEST tag outside the table"},
    {"pattern_jump_octalyser_break.mod", "Atari Octalyser tag outside the table"},
    {"pattern_loop_dt.mod", "Digital Tracker FA0x tag outside the table"},
    {"pattern_loop_dt_breakjump.mod", "Digital Tracker FA0x tag outside the table"},
    {"pattern_loop_octalyser.mod", "Atari Octalyser tag outside the table"},
    {"pattern_loop_octalyser_breakjump.mod", "Atari Octalyser tag outside the table"},
    {"essai_18.mod", "FA08 tag outside the table"},
};
// Titles: the 669 title is all 108 bytes of the header's text; libopenmpt shows its first line.
constexpr TException OtherTitle[] = {{"sonic_boom.669", "108-byte 669 text"}};

bool Listed(const auto& list, const std::string& name) {
  return std::any_of(std::begin(list), std::end(list), [&](const TException& e) { return name == e.File; });
}

TEST(FormatCheckerVersusOpenMPT, TrackerFiles) {
  KAVO_REQUIRE_CORPUS();
  int32_t agreed = 0;
  for (const char* folder : {"tracker", "tracker-songs"}) {
    for (const auto& path : kavotest::CorpusFiles(folder)) {
      const std::string name = path.filename().string();
      const auto bytes = kavotest::ReadFileBytes(path);
      TKavoStream stream;
      stream.Write(bytes.data(), int32_t(bytes.size()));
      stream.SetGrowOnSeek(false);
      TEngineTrackType type = ettNone;
      std::string tracker, title;
      FormatChecker::CheckModule(stream, type, tracker, title, name);

      TKavoStream loadStream;
      loadStream.Write(bytes.data(), int32_t(bytes.size()));
      TEngineTrack song;
      if (song.Load(loadStream)) EXPECT_EQ(type, song.TrackType) << name << " loads as another type";

      auto mod = kavotest::OpenWithOpenMPT(bytes);
      if (!mod) continue;
      const auto expected = OpenMPTTypes.find(kavotest::OpenMPTMetadata(mod.get(), "type"));
      if (expected == OpenMPTTypes.end()) continue;
      if (Listed(Unidentified, name)) {
        EXPECT_EQ(type, ettNone) << name << " is identified now: take it off the list";
        continue;
      }
      EXPECT_EQ(type, expected->second) << name;
      if (!Listed(OtherTitle, name))
        EXPECT_EQ(title, KavoUtils::TrimRight(kavotest::OpenMPTMetadata(mod.get(), "title"))) << name;
      ++agreed;
    }
  }
  EXPECT_GT(agreed, 150);
}

}  // namespace

}  // namespace formatCheckerVersusOpenMPTTestUnit
