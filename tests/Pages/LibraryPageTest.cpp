// What the sample and instrument library pages share: the tag test of the check thread (the tag at
// its offset within the first bytes; a short file is no match) and the colours of the file list's
// rows for each page's item types.

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

#include "Internal/State/DirCache.h"
#include "Pages/FileBrowser.h"
#include "KavoUtils/KavoStream.h"
#include "Pages/LibraryPage.h"

namespace {

void LibraryTestFill(TKavoStream& Stream, const std::string& Bytes) {
  Stream.Write(Bytes.data(), int32_t(Bytes.size()));
  Stream.Seek(5);  // the test reads from the start wherever the stream stands
}

TEST(LibraryPageTest, TagsMatchAtTheirOffsetAndNeedTheWholeHeader) {
  TKavoStream wav;
  LibraryTestFill(wav, "RIFF\x10\0\0\0WAVEfmt "s);
  EXPECT_TRUE(LibraryPage::BytesAre(wav, 12, 0, "RIFF"));
  EXPECT_TRUE(LibraryPage::BytesAre(wav, 12, 8, "WAVE"));
  EXPECT_FALSE(LibraryPage::BytesAre(wav, 12, 4, "WAVE"));
  EXPECT_FALSE(LibraryPage::BytesAre(wav, 80, 0, "RIFF"));  // shorter than the header asked for

  TKavoStream text;
  LibraryTestFill(text, "not a song, not a sample");
  FileBrowser::TFileBrowserEntry entry;
  EXPECT_FALSE(LibraryPage::IdentifySong(text, entry));
  EXPECT_EQ(entry.Type, DirCache::ftUNKNOWN);
}

TEST(LibraryPageTest, RowColoursFollowTheEntryTypeAndThePagesItems) {
  struct TCase {
    uint8_t Type;
    bool Selected, Focused;
    uint32_t Sample, Instrument;  // the colour on the sample page, on the instrument page
  };
  const TCase cases[] = {
      {DirCache::ftUNKNOWN, false, false, 2, 2},
      {DirCache::ftUNKNOWN, true, false, 0, 0},  // a selected unidentified row is dark even unfocused
      {DirCache::ftDIRECTORY, false, false, 5, 5},
      {DirCache::ftDIRECTORY, true, false, 5, 5},
      {DirCache::ftDIRECTORY, true, true, 0, 0},
      {DirCache::ftLIBRARY, false, false, 3, 3},
      {DirCache::ftSAMPLE, false, false, 3, 4},
      {DirCache::ftINSTRUMENT, false, false, 4, 3},
      {DirCache::ftSOUNDBANK, false, false, 4, 3},
      {DirCache::ftADLIBBANK, false, false, 4, 3},
      {DirCache::ftSAMPLEUNKNOWN, false, false, 7, 4},
      {DirCache::ftINSTRUMENTUNKNOWN, false, false, 4, 7},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Type));
    EXPECT_EQ(LibraryPage::RowColour(c.Type, c.Selected, c.Focused, {DirCache::ftSAMPLE}, DirCache::ftSAMPLEUNKNOWN),
              c.Sample);
    EXPECT_EQ(LibraryPage::RowColour(c.Type, c.Selected, c.Focused,
                                     {DirCache::ftINSTRUMENT, DirCache::ftSOUNDBANK, DirCache::ftADLIBBANK},
                                     DirCache::ftINSTRUMENTUNKNOWN),
              c.Instrument);
  }
}

}  // namespace
