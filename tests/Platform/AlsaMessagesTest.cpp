// The ALSA library's error messages reach the program's sink, formatted, instead of standard
// error, without the lines of its configuration evaluation; a null sink gives them back to the
// library.

#include "Platform/AlsaMessages.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace alsaMessagesTestUnit {

TEST(AlsaMessages, LibraryErrorsGoToTheSink) {
  std::vector<std::string> messages;
  Platform::RouteAlsaMessages([&messages](const std::string& Message) { messages.push_back(Message); });
  snd_pcm_t* pcm = nullptr;
  // A device name no configuration defines: the library complains about it by name.
  EXPECT_LT(snd_pcm_open(&pcm, "kavo_no_such_device", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
  Platform::RouteAlsaMessages(nullptr);
  ASSERT_FALSE(messages.empty());
  bool named = false;
  for (const std::string& m : messages) named = named || m.find("kavo_no_such_device") != std::string::npos;
  EXPECT_TRUE(named) << messages.front();
  // A card the machine lacks: only the library's configuration evaluation complains, which is
  // left out.
  messages.clear();
  Platform::RouteAlsaMessages([&messages](const std::string& Message) { messages.push_back(Message); });
  EXPECT_LT(snd_pcm_open(&pcm, "hw:CARD=kavo_no_such_card", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
  Platform::RouteAlsaMessages(nullptr);
  EXPECT_TRUE(messages.empty()) << messages.front();
  // After the sink is gone, nothing more arrives in it.
  const size_t before = messages.size();
  testing::internal::CaptureStderr();
  EXPECT_LT(snd_pcm_open(&pcm, "kavo_no_such_device", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(messages.size(), before);
  EXPECT_NE(printed.find("kavo_no_such_device"), std::string::npos) << "the library's own output is back";
}

}  // namespace alsaMessagesTestUnit
