// main() for executables that talk to real ALSA: the configuration file is chosen before the
// first ALSA call, so every test in the process sees the same devices.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#define TESSARIN_ALSA_TEST_MAIN(config_path)                 \
  int main(int argc, char** argv) {                          \
    setenv("ALSA_CONFIG_PATH", config_path, 1);              \
    ::testing::InitGoogleTest(&argc, argv);                  \
    return RUN_ALL_TESTS();                                  \
  }
