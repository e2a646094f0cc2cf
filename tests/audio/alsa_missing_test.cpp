// A machine without a sound card: the "default" device does not open.
#include <gtest/gtest.h>

#include "alsa_test_main.hpp"
#include "audio/output.hpp"

namespace tessarin::audio {
namespace {

class Silent final : public AudioSource {
 public:
  void render(std::span<float>, std::span<float>) override {}
  void handle_message(std::span<const float>) override {}
};

TEST(AlsaMissing, NoSoundOnceThenSilentAndQuiet) {
  ::testing::internal::CaptureStderr();
  {
    AudioOutput out({});
    EXPECT_EQ(out.sample_rate(), 48000.0f) << "the query failed: 48,000 Hz";
    out.set_pending_factory([](float) { return std::make_unique<Silent>(); });
    out.set_resume_wanted(true);
    // Five minutes of frames at 60 per second, the app sending its messages every frame.
    for (int frame = 0; frame < 18000; ++frame) {
      out.unlock(frame >= 10);
      SynthMessage energy;
      energy.words[0] = 1.0f;
      energy.count = 3;
      out.send_message(energy);
      out.update(1.0f / 60.0f);
    }
    EXPECT_TRUE(out.failed());
    EXPECT_FALSE(out.stats().sounding.load());
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The line names the device and why it is unusable.
  EXPECT_EQ(err.rfind("[tessarin-native] no sound: \"default\" does not open: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << "ALSA's own printing is silenced";
}

}  // namespace
}  // namespace tessarin::audio

TESSARIN_ALSA_TEST_MAIN(TESSARIN_MISSING_ASOUND_CONF)
