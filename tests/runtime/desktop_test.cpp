/*
 * Tests the desktop helpers: reading the settings tool's reduced-motion answer, launching a link
 * opener, and naming threads.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <thread>

#include "desktop.hpp"

namespace tessarin {
namespace {

TEST(ReducedMotion, ReadsSettingsOutput) {
  // Only the bare word false, with or without a trailing newline, gives true. Quoted, cut-short,
  // true and empty output all give false.
  EXPECT_TRUE(reduced_motion_from_output("false\n"));
  EXPECT_TRUE(reduced_motion_from_output("false"));
  EXPECT_FALSE(reduced_motion_from_output("'false'\n"));
  EXPECT_FALSE(reduced_motion_from_output("fals"));
  EXPECT_FALSE(reduced_motion_from_output("true\n"));
  EXPECT_FALSE(reduced_motion_from_output(""));
}

TEST(OpenLink, MissingOpenerPrintsOneLine) {
  testing::internal::CaptureStderr();
  open_link_with("tessarin-no-such-opener", "https://example.org/");
  const std::string err = testing::internal::GetCapturedStderr();
  // A launch that fails writes one line with the errno text and does not end the test process.
  EXPECT_EQ(err, "[tessarin-native] couldn't open https://example.org/: No such file or directory\n");
}

TEST(OpenLink, StartedOpenerReturnsAtOnce) {
  testing::internal::CaptureStderr();
  open_link_with("true", "https://example.org/");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ThreadName, LongNamesAreShortened) {
  std::string name;
  std::thread([&] {
    set_thread_name("tessarin-reduced-motion");
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
  }).join();
  // Names are cut to 15 characters, because a pthread name holds 16 bytes including the
  // terminator.
  EXPECT_EQ(name, "tessarin-reduce");
}

}  // namespace
}  // namespace tessarin
