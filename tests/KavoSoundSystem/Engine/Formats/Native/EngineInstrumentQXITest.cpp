// The instrument-file loader: XI and ITI files are told apart by their content, anything else
// is refused with the instrument cleared; an ordinary native song file is no QXI file.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

// Own scope: the test executables compile their files in batches.
namespace engineInstrumentQXITestUnit {

namespace {

TEST(EngineInstrumentLoad, DispatchesByContent) {
  TEngineTrack song;
  TEngineInstrument source(1);
  source.Name = "written";
  TKavoStream xi, iti;
  ASSERT_TRUE(source.SaveXI(song, xi));
  ASSERT_TRUE(source.SaveITI(song, iti));

  struct TRow {
    const char* What;
    TKavoStream* Stream;
    bool Loads;
  };
  TKavoStream garbage, nativeSong;
  garbage.WriteString(std::string(700, 'x'));
  nativeSong.WriteString("QXTF");
  nativeSong.WriteString(std::string(700, '\0'));
  const TRow rows[] = {
      {"XI", &xi, true},
      {"ITI", &iti, true},
      {"neither", &garbage, false},
      {"a native song, not a QXI", &nativeSong, false},
  };
  for (const TRow& r : rows) {
    TEngineInstrument ins(1);
    ins.Name = "old";
    r.Stream->Seek(0);
    EXPECT_EQ(ins.Load(song, *r.Stream, 1), r.Loads) << r.What;
    EXPECT_EQ(ins.Name, r.Loads ? "written" : "") << r.What;
  }
  TEngineInstrument ins(1);
  nativeSong.Seek(0);
  EXPECT_FALSE(ins.LoadQXI(song, nativeSong, 1));
}

}  // namespace

}  // namespace engineInstrumentQXITestUnit
