// The sample library page: a song opened as a library and its sample copied into the current
// slot byte for byte (checked against the sample data read straight from the MOD file), sample
// files loaded with Enter, a damaged one leaving the slot whole, the keyboard and MIDI previews on
// the play channel, and the page drawn into a PNG.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Internal/Controls/CustomSampleListBox.h"
#include "Internal/State/DirCache.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Pages/FileBrowser.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "KavoUtils/KavoStream.h"
#include "Pages/PageLoadSample.h"
#include "Pages/PageSampleList.h"
#include "Internal/Toolkit/Dialog.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace PageLoadSampleTestUnit {

namespace {

using namespace PageLoadSample;

bool PressKey(uint32_t Sym, uint32_t Unicode = 0, uint32_t Mods = 0) {
  CPAL::TKeySym k;
  k.Pressed = true;
  k.Sym = Sym;
  k.Unicode = Unicode;
  k.Modifiers = Mods;
  return PageLoadSampleHandleKeyPress(&k);
}

bool MIDINote(int32_t Status, int32_t Note, int32_t Velocity) {
  CPAL::TKeySym k;
  k.IsMIDI = true;
  k.Pressed = Status == 144;
  k.MIDIStatus = Status;
  k.MIDINote = Note;
  k.MIDIVelocity = Velocity;
  return PageLoadSampleHandleKeyPress(&k);
}

// A 16-bit mono WAV of these values, written by the engine's WAV writer.
std::vector<uint8_t> WAVBytes(const std::vector<int16_t>& Values) {
  TEngineSample s(1);
  s.Bits = 16;
  s.Channels = 1;
  s.Length = uint32_t(Values.size());
  s.Vergroessern(uint32_t(Values.size() * 2));
  std::memcpy(s.Data(), Values.data(), Values.size() * 2);
  s.Berichtigen(true);
  TKavoStream out;
  EXPECT_TRUE(s.SchreibeWAVSample(out));
  const std::string bytes = out.GetString();
  return {bytes.begin(), bytes.end()};
}

class PageLoadSampleTest : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    SavedTrack = std::move(Globals::Track);
    Globals::Track = kavotest::MakeSong(4, {{0, 4}}, {0});
    Globals::Track->Playing = false;
    Globals::PlayChannel = 0;
    Globals::MultiChannelPlayback = false;
    Globals::MIDIInRecordVelocity = false;
    Globals::EditorPosition.Octave = 4;
    Globals::CurrentPage = pnLoadSample;
    DirCache::ClearDirCache();
    PageSampleList::InitPageSampleList();
    Globals::SamplesPath = Folder.Path().string() + "/";
    InitPageLoadSample();
  }
  void TearDown() override {
    DonePageLoadSample();
    PageSampleList::DonePageSampleList();
    Globals::Track = std::move(SavedTrack);
    DirCache::ClearDirCache();
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    EditorHarness::TearDown();
  }
  // The folder listed, and the check thread's pass over it finished.
  void ListFolder() {
    ReinitPageLoadSample(true);
    ASSERT_TRUE(kavotest::WaitUntil([] { return !Browser()->Active; })) << "the check thread did not finish the folder";
  }
  int32_t IndexOf(const std::string& Name) const {
    const auto& items = PageLoadSampleFileListBox->Items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == Name) return int32_t(i);
    return -1;
  }
  uint8_t TypeOf(int32_t Index) const {
    Browser()->Enter();
    const uint8_t t = Browser()->Entries[size_t(Index)].Type;
    Browser()->Leave();
    return t;
  }
  void Select(int32_t Index) {
    PageLoadSampleFileListBox->ItemIndex = Index;
    PageLoadSampleProc(PageLoadSampleFileListBox);
  }
  void SetCurrentSlot(int32_t Slot) { PageSampleList::PageSampleListSampleListBox->ItemIndex = Slot - 1; }

  kavotest::TempDir Folder;
  std::unique_ptr<TEngineTrack> SavedTrack;
};

TEST_F(PageLoadSampleTest, AModuleOpensAsALibraryAndItsSampleCopiesByteForByte) {
  KAVO_REQUIRE_CORPUS();
  const std::filesystem::path mod = kavotest::CorpusDir() / "tracker-songs" / "blue damage.mod";
  std::filesystem::copy_file(mod, Folder / "blue damage.mod");
  // Straight from the file: 31 sample headers (length in words at 42 + 30 n, big-endian), the
  // order table's highest pattern + 1 patterns of 1024 bytes after the 1084-byte header, then the
  // sample data in order.
  const std::vector<uint8_t> file = kavotest::ReadFileBytes(mod);
  const auto length = [&](int n) { return size_t(file[size_t(42 + 30 * (n - 1))] << 8 | file[size_t(43 + 30 * (n - 1))]) * 2; };
  const size_t patterns = size_t(*std::max_element(file.begin() + 952, file.begin() + 1080)) + 1;
  const size_t offset3 = 1084 + patterns * 1024 + length(1) + length(2);
  ASSERT_GT(length(3), 0u);
  // A looped MOD sample ends with its loop (loop start and length in words at 46 and 48 + 30 n).
  const size_t loopStart = size_t(file[106] << 8 | file[107]) * 2, loopLength = size_t(file[108] << 8 | file[109]) * 2;
  const size_t frames3 = loopLength > 2 ? std::min(length(3), loopStart + loopLength) : length(3);
  ASSERT_LE(offset3 + length(3), file.size());

  ListFolder();
  const int32_t at = IndexOf("blue damage.mod");
  ASSERT_GE(at, 0);
  EXPECT_EQ(TypeOf(at), DirCache::ftLIBRARY);
  EXPECT_EQ(PageLoadSampleFileListBox->Items.front(), "/") << "a long path lists / and .. first";
  PageLoadSampleFileListBox->ItemIndex = at;
  EXPECT_TRUE(PressKey(CPAL::ksReturn));
  ASSERT_TRUE(InLibrary());
  ASSERT_EQ(PageLoadSampleFileListBox->Items.size(), 256u);
  EXPECT_EQ(PageLoadSampleFileListBox->Items[0], "..");
  EXPECT_EQ(PageLoadSampleFileListBox->Items[3], "blue damage.mod");
  EXPECT_EQ(TypeOf(3), DirCache::ftSAMPLE);
  EXPECT_EQ(TypeOf(31), DirCache::ftSAMPLEUNKNOWN) << "a MOD has 31 samples at most";

  // Selecting shows the sample and makes it the preview sample.
  Select(3);
  const TEngineSample* preview = Globals::Track->Samples[PreviewSample].get();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->Length, frames3);
  EXPECT_EQ(PageLoadSampleInfoContent[ifLength]->Caption, std::to_string(frames3));
  EXPECT_EQ(PageLoadSampleInfoContent[ifQuality]->Caption, "8 Bit Mono");

  SetCurrentSlot(5);
  EXPECT_TRUE(PressKey(CPAL::ksReturn));
  EXPECT_EQ(Globals::CurrentPage, pnSampleList);
  const TEngineSample* copied = Globals::Track->Samples[5].get();
  ASSERT_NE(copied, nullptr);
  ASSERT_EQ(copied->Length, frames3);
  ASSERT_EQ(copied->Bits, 8);
  EXPECT_EQ(std::memcmp(copied->Data(), file.data() + offset3, frames3), 0);
  EXPECT_EQ(copied->Index, 5);

  // ".." leaves the library, empties the preview and lists the folder again.
  Globals::CurrentPage = pnLoadSample;
  PageLoadSampleFileListBox->ItemIndex = 0;
  EXPECT_TRUE(PressKey(CPAL::ksReturn));
  EXPECT_FALSE(InLibrary());
  EXPECT_EQ(Globals::Track->Samples[PreviewSample]->Length, 0u);
  EXPECT_GE(IndexOf("blue damage.mod"), 0);
}

TEST_F(PageLoadSampleTest, SampleFilesLoadByEnterAndABrokenOneLeavesTheSlotWhole) {
  kavotest::WriteFileBytes(Folder / "ramp.wav", WAVBytes({0, 1000, 2000, 3000, 4000}));
  std::vector<uint8_t> broken = WAVBytes({7, 7, 7});
  broken.resize(16);  // the tag survives, the chunks do not
  kavotest::WriteFileBytes(Folder / "broken.wav", broken);
  kavotest::WriteFileBytes(Folder / "notes", std::vector<uint8_t>{'h', 'i'});
  ListFolder();
  const int32_t ramp = IndexOf("ramp.wav"), bad = IndexOf("broken.wav"), text = IndexOf("notes");
  ASSERT_GE(ramp, 0);
  ASSERT_GE(bad, 0);
  ASSERT_GE(text, 0) << "names without a dot are listed";
  EXPECT_EQ(TypeOf(ramp), DirCache::ftSAMPLE);
  EXPECT_EQ(TypeOf(bad), DirCache::ftSAMPLE);
  EXPECT_EQ(TypeOf(text), DirCache::ftUNKNOWN);

  SetCurrentSlot(2);
  PageLoadSampleFileListBox->ItemIndex = ramp;
  PressKey(CPAL::ksReturn);
  EXPECT_EQ(Globals::CurrentPage, pnSampleList);
  const TEngineSample* loaded = Globals::Track->Samples[2].get();
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->Length, 5u);
  EXPECT_EQ(reinterpret_cast<const int16_t*>(loaded->Data())[4], 4000);
  EXPECT_EQ(loaded->FileName, "ramp.wav") << "a WAV takes the listed name";
  EXPECT_EQ(loaded->Name, "ramp") << "a file without a name of its own names the sample after itself";

  // The damaged file: no reader takes it, and slot 2 keeps the ramp.
  Globals::CurrentPage = pnLoadSample;
  PageLoadSampleFileListBox->ItemIndex = bad;
  PressKey(CPAL::ksReturn);
  EXPECT_EQ(Globals::CurrentPage, pnLoadSample);
  ASSERT_NE(Globals::Track->Samples[2], nullptr);
  EXPECT_EQ(Globals::Track->Samples[2]->Length, 5u);
  EXPECT_EQ(Globals::Track->Samples[2]->FileName, "ramp.wav");

  // A file of no known kind, once the thread has passed it: the invalid-file message.
  PageLoadSampleFileListBox->ItemIndex = text;
  PressKey(CPAL::ksReturn);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "\"notes\" is an invalid or corrupt module file!");
}

TEST_F(PageLoadSampleTest, PreviewKeysWriteTheNoteAndTheSampleIntoThePlayChannel) {
  // No preview sample yet: a note key does nothing.
  Globals::Track->Samples[PreviewSample].reset();
  PressKey('z', 'z');
  EXPECT_FALSE(Globals::Track->TrackChannels[0]->LiveCellPending);

  SubReinitPageLoadSampleInfo(nullptr);  // creates the preview slot
  Globals::Track->TickCounter = 0;
  Globals::Track->Speed = 6;
  PressKey('z', 'z');
  const TEngineChannel& voice = *Globals::Track->TrackChannels[0];
  EXPECT_TRUE(voice.LiveCellPending);
  EXPECT_TRUE(voice.NoInstrumentMode) << "the instrument field names a sample";
  TEnginePlayNote note = voice.LiveCell;  // a packed record: read its fields from a copy
  EXPECT_EQ(note.Note, 49) << "Z is the octave's first key: octave 4 gives note 49";
  EXPECT_EQ(int(note.Instrument), 257);
  EXPECT_EQ(note.Panning, 255);
  EXPECT_EQ(Globals::Track->TickCounter, 6) << "a stopped song plays the note at the next tick";

  // MIDI: note 60 plays note 61; with velocity recording the velocity sets the volume.
  Globals::MIDIInRecordVelocity = true;
  EXPECT_TRUE(MIDINote(144, 60, 127));
  note = voice.LiveCell;
  EXPECT_EQ(note.Note, 61);
  EXPECT_EQ(int(note.VolumeCommand), 1);
  EXPECT_EQ(note.Volume, 64);
  EXPECT_TRUE(MIDINote(144, 60, 1));
  note = voice.LiveCell;
  EXPECT_EQ(note.Volume, 1);

  // Alt+N: multichannel playback; each note moves on one voice, wrapping at the song's four.
  EXPECT_TRUE(PressKey('n', 0, CPAL::kmLeftAlt));
  EXPECT_TRUE(Globals::MultiChannelPlayback);
  EXPECT_EQ(Globals::FlashText, "Multichannel playback enabled");
  for (int32_t expected : {1, 2, 3, 0}) {
    PressKey('x', 'x');
    EXPECT_EQ(Globals::PlayChannel, expected);
    const TEnginePlayNote played = Globals::Track->TrackChannels[size_t(expected)]->LiveCell;
    EXPECT_EQ(played.Note, 51);
  }
  EXPECT_EQ(Globals::FlashText, "Using channel 00 for playback");

  // A play channel outside the song's voices is never written to.
  Globals::MultiChannelPlayback = false;
  Globals::PlayChannel = 9;
  for (const auto& v : Globals::Track->TrackChannels)
    if (v) v->LiveCellPending = false;
  EXPECT_TRUE(MIDINote(144, 62, 100));
  PressKey('z', 'z');
  for (const auto& v : Globals::Track->TrackChannels)
    if (v) EXPECT_FALSE(v->LiveCellPending);
}

TEST_F(PageLoadSampleTest, BrokenFilesLeaveThePageUsableAndTheSlotsUntouched) {
  KAVO_REQUIRE_CORPUS();
  for (const auto& f : kavotest::CorpusFiles("broken")) std::filesystem::copy_file(f, Folder / f.filename());
  ListFolder();
  // After the pass every selected entry is read as a sample; Enter on a song entry tries it as a
  // library. Whatever a damaged file does, the page stays usable and the song's slots untouched.
  SetCurrentSlot(1);
  std::vector<std::string> songs;
  for (int32_t i = 2; i < int32_t(PageLoadSampleFileListBox->Items.size()); ++i) {
    Select(i);
    if (TypeOf(i) == DirCache::ftLIBRARY) songs.push_back(PageLoadSampleFileListBox->Items[size_t(i)]);
  }
  for (const std::string& song : songs) {
    const int32_t at = IndexOf(song);
    ASSERT_GE(at, 0) << song;
    PageLoadSampleFileListBox->ItemIndex = at;
    PressKey(CPAL::ksReturn);
    if (!InLibrary()) continue;
    for (int32_t s = 1; s <= 255; ++s)
      if (PageLoadSampleTrack()->Samples[size_t(s)]) Select(s);
    PageLoadSampleFileListBox->ItemIndex = 0;
    PressKey(CPAL::ksReturn);  // back to the folder (listed in the same order)
    ASSERT_FALSE(InLibrary()) << song;
  }
  while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
  for (int32_t s = 1; s <= 255; ++s) EXPECT_EQ(Globals::Track->Samples[size_t(s)], nullptr) << s;
}

// ---- the page on the screen

class PageLoadSampleScreenTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    SavedTrack = std::move(Globals::Track);
    Globals::Track = kavotest::MakeSong(4, {{0, 4}}, {0});
    Globals::SubTrackInfo = TEngineSubTrackInfo{};
    Globals::SamplesPath = Folder.Path().string() + "/";
    Globals::CurrentPage = pnLoadSample;
    DirCache::ClearDirCache();
    InitPageLoadSample();
  }
  void TearDown() override {
    DonePageLoadSample();
    Globals::Track = std::move(SavedTrack);
    Globals::SubTrackInfo = TEngineSubTrackInfo{};
    DirCache::ClearDirCache();
    ToolkitScreen::TearDown();
  }
  kavotest::TempDir Folder;
  std::unique_ptr<TEngineTrack> SavedTrack;
};

TEST_F(PageLoadSampleScreenTest, ThePageShowsTheFolderTheFieldsAndTheWaveform) {
  std::vector<int16_t> wave(3000);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = int16_t(std::lround(28000 * std::sin(double(i) / 80)));
  kavotest::WriteFileBytes(Folder / "sine.wav", WAVBytes(wave));
  std::filesystem::create_directory(Folder / "Drums");
  ReinitPageLoadSample(true);
  ASSERT_TRUE(kavotest::WaitUntil([] { return !Browser()->Active; })) << "the check thread did not finish the folder";
  PageLoadSampleFileListBox->ItemIndex = 3;  // "/", "..", "Drums", "sine.wav"
  PageLoadSampleProc(PageLoadSampleFileListBox);
  Globals::SubTrackInfo.TrackChannels[0].Flags = esticfACTIVE;
  Globals::SubTrackInfo.TrackChannels[0].SampleNumber = PreviewSample;
  Globals::SubTrackInfo.TrackChannels[0].Position = 1500;
  Frame([] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    DrawPageLoadSample();
  });
  const std::string path = kavotest::TestOutputPath("PageLoadSample.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;

  EXPECT_EQ(Globals::ActivePage, "Sample Library (Ctrl-F3)");
  EXPECT_EQ(Text(1, 15, 3), "002");
  EXPECT_EQ(Text(13, 15, 9), "Directory");
  EXPECT_EQ(Text(31, 15, 5), "Drums");
  EXPECT_EQ(Text(5, 16, 8), "sine.wav");
  ExpectCell(5, 16, {'s', 0, 3}, "the selected row of the focused list");
  EXPECT_EQ(Text(55, 13, 8), "Filename");
  EXPECT_EQ(Text(64, 14, 4), "8363");
  EXPECT_EQ(Text(64, 21, 11), "16 Bit Mono");
  EXPECT_EQ(Text(64, 22, 4), "3000");
  // The settings frame fits the 50 rows: its last field shows above the screen's bottom row.
  EXPECT_EQ(Text(48, 32, 14), "Default Volume");
  EXPECT_EQ(Text(54, 44, 8), "FineTune");
  EXPECT_EQ(Text(52, 46, 10), "Resampling");
  EXPECT_EQ(Text(63, 46, 7), "Default");
  // The waveform: a sine of 3000 frames fills every column of the canvas with some wave pixels.
  const uint32_t back = Globals::PaletteLookUp[0] & 0xFFFFFFu;
  int32_t columns = 0;
  for (int32_t x = 46 * 8; x < 77 * 8; ++x) {
    bool drawn = false;
    for (int32_t y = 25 * 8; y < 29 * 8; ++y) drawn = drawn || (Picture.At(x, y) & 0xFFFFFFu) != back;
    columns += drawn;
  }
  EXPECT_EQ(columns, 31 * 8) << "the picture holds a waveform across the canvas";
}

}  // namespace

}  // namespace PageLoadSampleTestUnit
