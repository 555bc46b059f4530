// The sound-system set-up: the native mode plays through ALSA (here into ALSA's "file" plug-in,
// compared with the mixer's own rendering), a machine without a sound card plays into the null
// output at real-time pace, modes that do not start fall back to the silent device, settings are
// corrected in place, and re-initialising keeps a playing song playing where it was.

#include "Internal/State/MainCoreSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Engine/Devices/EngineSoundOutput.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Engine/Mixer/EngineTrackMixerDevice.h"
#include "ForwardingPcmBackend.h"
#include "Platform/PcmBackendAlsa.h"
#include "Platform/PcmBackendNull.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreSoundTestUnit {

using MainCore::TSoundPlatform;
using MainCore::TSoundSettings;
using MainCore::TSoundSystem;

namespace {

std::string SongPath() { return (kavotest::CorpusDir() / "tracker-songs" / "crystals.mod").string(); }

// Replaces the program's song the way a load does: under the audio lock, then playing from the
// start.
bool LoadAndPlay(TSoundSystem& System, const std::string& Path) {
  System.AudioLock();
  const bool loaded = System.Track->LoadFromFile(Path);
  System.TrackMixer->WaitForResamplingTables(true);
  System.Track->PlayInit();
  System.Track->Playing = true;
  System.AudioUnlock();
  return loaded;
}

// Moves the clock on in steps shorter than a chunk, so that the feeder refills the ring as the
// output drains it, as it does in real time.
void PlayUntil(Platform::TClockFake& Clock, uint64_t Milliseconds) {
  while (Clock.Milliseconds() < Milliseconds) {
    Clock.Advance(5);
    Clock.WaitForIdle(2);  // the feeder and the null output wait for the clock again
  }
}

struct TConsole {
  std::vector<std::string> Lines;
  std::function<void(const std::string&)> Writer() {
    return [this](const std::string& Line) { Lines.push_back(Line); };
  }
};

// The platform of a machine without a sound card whose time a test moves by hand.
TSoundPlatform NullOutputPlatform(Platform::TClockFake& Clock, TConsole& Console) {
  TSoundPlatform platform;
  platform.MakePcmBackend = [&Clock] { return std::make_unique<Platform::TPcmBackendNull>(Clock); };
  platform.Clock = &Clock;
  platform.ConsoleWriteln = Console.Writer();
  return platform;
}

}  // namespace

TEST(MainCoreSound, NamesAndSettingRules) {
  struct {
    int32_t mode;
    const char* name;
  } const modes[] = {{0, "None"}, {48, "ALSA"}, {240, "mode 240"}, {-1, "mode -1"}, {7, "mode 7"}};
  for (const auto& row : modes) EXPECT_EQ(MainCore::SoundModeName(row.mode), row.name);

  struct {
    const char* name;
    const char* note;
  } const notes[] = {{"  Speakers\t\n", " on Speakers"}, {" \t ", ""}, {"", ""}, {"hw:0", " on hw:0"}};
  for (const auto& row : notes) EXPECT_EQ(MainCore::SoundDeviceNote(row.name), row.note);

  struct {
    int32_t soundBits, bits;
    bool isFloat;
  } const depths[] = {{33, 32, true}, {65, 64, true}, {81, 80, true}, {32, 32, false}, {16, 16, false}, {8, 8, false}};
  for (const auto& row : depths) {
    int32_t bits = 0;
    bool isFloat = !row.isFloat;
    MainCore::SoundBitsToDevice(row.soundBits, bits, isFloat);
    EXPECT_EQ(bits, row.bits) << row.soundBits;
    EXPECT_EQ(isFloat, row.isFloat) << row.soundBits;
  }

  struct {
    int32_t length, count, wantLength, wantCount;
  } const buffers[] = {{5, 1, 10, 2}, {300, 200, 250, 100}, {10, 2, 10, 2}, {250, 100, 250, 100}, {75, 4, 75, 4},
                       {-2147483647 - 1, 2147483647, 10, 100}};
  for (const auto& row : buffers) {
    TSoundSettings settings;
    settings.BufferLaenge = row.length;
    settings.BufferCount = row.count;
    MainCore::ClampBufferSettings(settings);
    EXPECT_EQ(settings.BufferLaenge, row.wantLength) << row.length;
    EXPECT_EQ(settings.BufferCount, row.wantCount) << row.count;
  }
}

TEST(MainCoreSound, ModesThatDoNotStartFallBackToTheSilentDeviceAndModeZero) {
  struct {
    int32_t mode;
    const char* line;
  } const rows[] = {{0, "Sound: None would not start, going on without a sound"},
                    {240, "Sound: mode 240 would not start, going on without a sound"},
                    {7, "Sound: mode 7 would not start, going on without a sound"}};
  for (const auto& row : rows) {
    TSoundSettings settings;
    settings.SoundMode = row.mode;
    settings.BufferLaenge = 5;
    settings.BufferCount = 200;
    settings.SoundBits = 33;
    settings.SoundMaxNNAChannels = 64;
    TConsole console;
    bool outputMade = false;
    TSoundPlatform platform;
    platform.MakePcmBackend = [&] {
      outputMade = true;
      return std::make_unique<Platform::TPcmBackendNull>();
    };
    platform.ConsoleWriteln = console.Writer();
    TSoundSystem system(settings, platform);
    system.InitSoundSystem();

    ASSERT_EQ(console.Lines.size(), 1u) << row.mode;
    EXPECT_EQ(console.Lines[0], row.line);
    EXPECT_EQ(settings.SoundMode, 0);
    EXPECT_FALSE(outputMade) << "no mode here asks for the platform's output";
    ASSERT_NE(system.Sound, nullptr);
    EXPECT_EQ(dynamic_cast<TEngineSoundOutput*>(system.Sound.get()), nullptr);
    // The corrected buffer settings stay in the settings, for config.ini to store.
    EXPECT_EQ(settings.BufferLaenge, 10);
    EXPECT_EQ(settings.BufferCount, 100);
    EXPECT_EQ(system.Sound->WantedBufferMS, 10);
    EXPECT_EQ(system.Sound->WantedBufferCount, 100);
    EXPECT_EQ(system.Sound->WantedBits, 32);
    EXPECT_TRUE(system.Sound->WantedFloatOutput);
    // The MIDI thread waits for the program's own MIDI reset before it runs.
    ASSERT_NE(system.MIDIOutputThread, nullptr);
    EXPECT_TRUE(system.MIDIOutputThread->Suspended());
    EXPECT_EQ(system.Sound->MIDIOutputThread, system.MIDIOutputThread.get());
    EXPECT_TRUE(system.Track->EditorSong);
    EXPECT_EQ(system.Track->TrackType, ettQXT);
    EXPECT_EQ(system.Track->NNAChannelsCount, 64);
    EXPECT_EQ(system.TrackMixer->MasterGain, 1.0f);
    EXPECT_TRUE(system.TrackMixer->MeasureMasterPeaks);
  }
}

TEST(MainCoreSound, ChoosingTheNativeModeAfterTheSilentOneStartsIt) {
  Platform::TClockFake clock;
  TSoundSettings settings;
  settings.SoundMode = 7;
  TConsole console;
  // The program's sound system exists from the start; a test gives it its platform later.
  TSoundSystem system(settings);
  system.SetPlatform(NullOutputPlatform(clock, console));
  system.ReinitSoundDevice(false);  // Ctrl+I before there is a song: nothing happens
  EXPECT_EQ(system.Sound, nullptr);
  EXPECT_TRUE(console.Lines.empty());
  system.InitSoundSystem();
  ASSERT_EQ(settings.SoundMode, 0);
  settings.SoundMode = 48;  // the settings page's choice, then its "Apply now"
  system.ReinitSoundDevice(false);
  ASSERT_EQ(console.Lines.size(), 2u);
  EXPECT_EQ(console.Lines[1], "Sound through Null on No sound device (null output), 44100 Hz, 16 bits, 2 channels");
  EXPECT_EQ(settings.SoundMode, 48);
  auto* device = dynamic_cast<TEngineSoundOutput*>(system.Sound.get());
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->FeederRunning());
  EXPECT_EQ(device->MIDIOutputThread, system.MIDIOutputThread.get());
}

TEST(MainCoreSound, WithoutASoundCardTheNativeModePlaysIntoTheNullOutputAndKeepsTime) {
  KAVO_REQUIRE_CORPUS();
  Platform::TClockFake clock;
  TSoundSettings settings;  // sound mode 48, as an old configuration stores the native output
  TConsole console;
  TSoundPlatform platform;
  // ALSA whose only device is a card that is not there: what a machine without /dev/snd offers.
  platform.MakePcmBackend = [] {
    return std::make_unique<Platform::TPcmBackendAlsa>("pcm.absent { type hw card 31 device 0 }\n");
  };
  platform.Clock = &clock;
  platform.ConsoleWriteln = console.Writer();
  TSoundSystem system(settings, platform);
  system.InitSoundSystem();
  ASSERT_EQ(console.Lines.size(), 1u);
  EXPECT_EQ(console.Lines[0], "Sound through Null on No sound device (null output), 44100 Hz, 16 bits, 2 channels");
  EXPECT_EQ(settings.SoundMode, 48);
  ASSERT_TRUE(LoadAndPlay(system, SongPath()));

  auto* device = dynamic_cast<TEngineSoundOutput*>(system.Sound.get());
  ASSERT_NE(device, nullptr);
  const int32_t period = device->ChunkSamples;
  const int64_t ring = int64_t{settings.BufferCount + 1} * period;  // frames the ring holds
  int32_t lastRows = -1;
  for (int64_t elapsed : {500, 1000, 1500, 2000}) {
    PlayUntil(clock, elapsed);
    const int64_t due = elapsed * 44100 / 1000;
    const int64_t played = device->GetSamplePosition();
    // Whole periods are handed out; the output checks the clock every half period, and a check
    // may begin just before a clock step: at most two periods behind what the clock says.
    EXPECT_LE(played, due);
    EXPECT_GT(played, due - 2 * period);
    system.AudioLock();
    const int64_t rendered = device->RenderedFrames;
    const int32_t rows = system.Track->CurrentOrder * 64 + system.Track->CurrentRow;
    system.AudioUnlock();
    // The song has been rendered as far as was played, and at most a ring ahead of it.
    EXPECT_GE(rendered, played) << elapsed;
    EXPECT_LE(rendered, played + ring) << elapsed;
    EXPECT_GT(rows, lastRows) << elapsed;
    lastRows = rows;
  }
  system.DoneSoundSystem();
  EXPECT_EQ(system.Sound, nullptr);
  EXPECT_EQ(system.Track, nullptr);
}

TEST(MainCoreSound, ReinitialisingKeepsAPlayingSongWhereItWasAndAStoppedSongStopped) {
  KAVO_REQUIRE_CORPUS();
  Platform::TClockFake clock;
  TSoundSettings settings;
  TConsole console;
  TSoundSystem system(settings, NullOutputPlatform(clock, console));
  system.InitSoundSystem();
  ASSERT_TRUE(LoadAndPlay(system, SongPath()));
  PlayUntil(clock, 1500);

  system.AudioLock();
  const int32_t order = system.Track->CurrentOrder;
  const int32_t row = system.Track->CurrentRow;
  system.AudioUnlock();
  ASSERT_GT(order * 64 + row, 0);
  // The device is made anew: the new one runs at the rate the settings now ask for. (Its address
  // says nothing: the allocator may hand the freed block out again.)
  ASSERT_NE(system.Sound->SampleRate, 48000);
  settings.SoundSampleRate = 48000;
  system.ReinitSoundDevice(false);
  EXPECT_EQ(system.Sound->SampleRate, 48000);
  system.AudioLock();
  EXPECT_TRUE(system.Track->Playing);
  // Where it was: not restarted. Between the reading above and the re-initialisation's own lock
  // the feeder may still fill its ring, which takes the song a row further at most.
  const int32_t position = system.Track->CurrentOrder * 64 + system.Track->CurrentRow;
  EXPECT_GE(position, order * 64 + row);
  EXPECT_LE(position, order * 64 + row + 1);
  system.Track->Playing = false;
  system.AudioUnlock();
  // After a re-initialisation while the program runs, the new MIDI thread runs at once.
  ASSERT_NE(system.MIDIOutputThread, nullptr);
  EXPECT_FALSE(system.MIDIOutputThread->Suspended());

  system.ReinitSoundDevice(false);
  system.AudioLock();
  EXPECT_FALSE(system.Track->Playing);
  system.AudioUnlock();
  ASSERT_EQ(console.Lines.size(), 3u);
  EXPECT_EQ(console.Lines[1], "Sound through Null on No sound device (null output), 48000 Hz, 16 bits, 2 channels");
}

namespace {

// Lets the device's callback run only when the device's ring holds the whole period, so that the
// platform receives the rendered stream without underrun silence in it.
class TWholePeriodOutput final : public kavotest::TForwardingPcmBackend {
public:
  using TForwardingPcmBackend::TForwardingPcmBackend;
  bool Start(Platform::TPcmRenderCallback Render) override {
    return Inner->Start([this, Render](uint8_t* Buffer, uint32_t Frames, uint32_t Bytes) {
      for (;;) {
        if (Released.load()) {
          std::memset(Buffer, 0, Bytes);
          return;
        }
        TEngineSoundOutput* device = Device.load();
        if (device != nullptr && device->RingUsed() >= Bytes) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      Render(Buffer, Frames, Bytes);
      Whole.fetch_add(Bytes);
    });
  }
  void Stop() override {
    Released.store(true);
    Inner->Stop();
  }

  std::atomic<TEngineSoundOutput*> Device{nullptr};
  std::atomic<bool> Released{false};
  std::atomic<uint64_t> Whole{0};
};

// The song as the mixer renders it on its own, in the device's format and chunk size.
std::vector<uint8_t> RenderDirectly(const TSoundSettings& Settings, const std::string& Path, int32_t ChunkFrames,
                                    size_t Bytes) {
  TEngineTrack song;
  EXPECT_TRUE(song.LoadFromFile(Path));
  TEngineTrackMixer mixer(&song);
  TEngineTrackMixerDevice face(mixer);
  TSoundSystem::ApplyMixerSettings(Settings, mixer, song);
  mixer.MasterGain = 1.0f;
  mixer.MeasureMasterPeaks = true;
  face.SetOutputFormat(44100, 2, 16, false, true);
  face.SetBufferSize(ChunkFrames);
  mixer.WaitForResamplingTables(true);
  song.PlayInit();
  song.Playing = true;
  std::vector<uint8_t> chunk(static_cast<size_t>(face.HoleAusgabeBufferGroesse()));
  std::vector<uint8_t> out;
  TEngineTrackInfo info;
  while (out.size() < Bytes) {
    for (;;) {
      int32_t frames = ChunkFrames;
      if (face.ReadSamples(chunk.data(), frames, &info)) break;
    }
    out.insert(out.end(), chunk.begin(), chunk.begin() + int64_t{ChunkFrames} * 4);
  }
  return out;
}

}  // namespace

TEST(MainCoreSound, TheNativeModePlaysASongThroughAlsaIntoAFileAsTheMixerRendersIt) {
  KAVO_REQUIRE_CORPUS();
  kavotest::TempDir dir;
  const std::string file = (dir / "out.raw").string();
  const std::string config = "pcm.kavofile {\n type file\n slave.pcm { type null }\n file \"" + file +
                             "\"\n format \"raw\"\n}\n";
  TSoundSettings settings;  // sound mode 48, 44100 Hz, 16 bits, stereo
  settings.SoundDithering = false;  // dither noise would differ between two renderings
  TConsole console;
  TWholePeriodOutput* output = nullptr;
  TSoundPlatform platform;
  platform.MakePcmBackend = [&] {
    auto made = std::make_unique<TWholePeriodOutput>(std::make_unique<Platform::TPcmBackendAlsa>(config));
    output = made.get();
    return made;
  };
  platform.ConsoleWriteln = console.Writer();
  TSoundSystem system(settings, platform);
  system.InitSoundSystem();
  ASSERT_NE(output, nullptr);
  ASSERT_EQ(console.Lines.size(), 1u);
  EXPECT_EQ(console.Lines[0], "Sound through ALSA on kavofile, 44100 Hz, 16 bits, 2 channels");
  auto* device = dynamic_cast<TEngineSoundOutput*>(system.Sound.get());
  ASSERT_NE(device, nullptr);
  ASSERT_FALSE(device->UsingNullOutput());
  output->Device.store(device);
  ASSERT_TRUE(LoadAndPlay(system, SongPath()));

  const uint64_t threeSeconds = 3 * 44100 * 4;
  // The null slave takes periods as fast as they come; only a device that stopped rendering
  // would keep this waiting, and then the test ends instead of hanging.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (output->Whole.load() < threeSeconds) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the device stopped sending audio";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int32_t chunkFrames = device->ChunkSamples;
  const int32_t chunkBytes = chunkFrames * 4;
  // Everything counted so far was rendered from the ring; a period cut short by the stop is not.
  const size_t whole = static_cast<size_t>(output->Whole.load());
  system.DoneSoundSystem();

  std::vector<uint8_t> written = kavotest::ReadFileBytes(file);
  written.resize(std::min(written.size(), whole));
  ASSERT_GE(written.size(), threeSeconds - 2 * static_cast<size_t>(chunkBytes));
  // Before the load the device played the empty song: silence.
  const std::vector<uint8_t> direct = RenderDirectly(settings, SongPath(), chunkFrames, written.size());
  const auto firstSound = [](const std::vector<uint8_t>& Bytes) {
    return std::find_if(Bytes.begin(), Bytes.end(), [](uint8_t b) { return b != 0; }) - Bytes.begin();
  };
  const int64_t lead = firstSound(written) - firstSound(direct);
  ASSERT_GE(lead, 0);
  // The new song's first tick waits for the tick of the empty song in progress to end, so the
  // song may start inside a chunk; from there on the device's chunks cut the same stream.
  ASSERT_EQ(lead % 4, 0) << "the song starts on a frame";
  const size_t compared = written.size() - static_cast<size_t>(lead);
  ASSERT_GE(compared, size_t{2 * 44100 * 4});
  const auto mismatch = std::mismatch(written.begin() + lead, written.end(), direct.begin());
  EXPECT_TRUE(mismatch.first == written.end())
      << "the file differs from the mixer's rendering at byte " << (mismatch.first - written.begin() - lead);
}

TEST(MainCoreSound, SettingsFromADamagedConfigurationPlayInAFormatTheMixerWrites) {
  KAVO_REQUIRE_CORPUS();
  constexpr int32_t low = -2147483647 - 1, high = 2147483647;
  struct {
    int32_t rate, bits, channels, device, resampling, lut, points, nna, mix;
    // expected device format
    int32_t wantRate, wantBits, wantChannels;
  } const rows[] = {
      {high, high, high, high, high, high, high, high, high, 384000, 16, 2},
      {low, low, low, low, low, low, low, low, low, 44100, 16, 2},
      {-1, 0, 0, -1, -1, -1, -1, -1, -1, 44100, 16, 2},
      {1000000, 81, 6, 7, 1000, 3, 100000, 100000, 100000, 384000, 32, 2},
      {22050, 8, 1, 0, 12, 2, 16, 64, 32, 22050, 8, 1},
  };
  for (const auto& row : rows) {
    Platform::TClockFake clock;
    TSoundSettings settings;
    settings.SoundSampleRate = row.rate;
    settings.SoundBits = row.bits;
    settings.SoundChannels = row.channels;
    settings.SoundDevice = row.device;
    settings.SoundResampling = row.resampling;
    settings.SoundResamplingLUT = row.lut;
    settings.SoundResamplingPoints = row.points;
    settings.SoundMaxNNAChannels = row.nna;
    settings.SoundMaxChannelsToMix = row.mix;
    TConsole console;
    TSoundSystem system(settings, NullOutputPlatform(clock, console));
    system.InitSoundSystem();
    ASSERT_TRUE(LoadAndPlay(system, SongPath()));
    PlayUntil(clock, 100);
    auto* device = dynamic_cast<TEngineSoundOutput*>(system.Sound.get());
    ASSERT_NE(device, nullptr) << console.Lines.front();
    EXPECT_EQ(device->SampleRate, row.wantRate) << row.rate;
    EXPECT_EQ(device->Bits, row.wantBits) << row.bits;
    EXPECT_EQ(device->Channels, row.wantChannels) << row.channels;
    // The mixer writes the frames the device sends: the same frame size on both sides.
    EXPECT_EQ(system.TrackMixer->Channels, row.wantChannels);
    EXPECT_EQ(system.TrackMixer->SampleRate, row.wantRate);
    EXPECT_GT(device->GetSamplePosition(), 0);
  }
}
TEST(MainCoreSound, TheSystemsOwnAlsaOutputWithoutASoundCardIsTheNullOutputThatKeepsTime) {
  Platform::TClockFake clock;
  TSoundSettings settings;  // device 0: the system's default output
  TConsole console;
  TSoundPlatform platform;
  platform.Clock = &clock;
  platform.ConsoleWriteln = console.Writer();
  TSoundSystem system(settings, platform);  // ALSA with the machine's own configuration
  system.InitSoundSystem();
  ASSERT_EQ(console.Lines.size(), 1u);
  if (std::filesystem::exists("/dev/snd")) {
    // A machine with sound hardware: its default output plays, however it is named.
    EXPECT_EQ(console.Lines[0].rfind("Sound through ", 0), 0u) << console.Lines[0];
    return;
  }
  // ALSA's own "null" PCM takes periods as fast as they come; the device must not end up there.
  EXPECT_EQ(console.Lines[0], "Sound through Null on No sound device (null output), 44100 Hz, 16 bits, 2 channels");
  auto* device = dynamic_cast<TEngineSoundOutput*>(system.Sound.get());
  ASSERT_NE(device, nullptr);
  PlayUntil(clock, 1000);
  EXPECT_LE(device->GetSamplePosition(), 44100);
  EXPECT_GT(device->GetSamplePosition(), 44100 - 2 * device->ChunkSamples);
}

}  // namespace mainCoreSoundTestUnit
