/*
 * Exercises read_run_options, plus data_directory_for and the process-wide data directory cell.
 * read_run_options reads command-line arguments and an environment lookup into RunOptions, and
 * writes latency and present mode into the AppConfig it is given. The helpers build an argv with a
 * program name in front, wrap a map as an EnvLookup, and render the chosen mode as text so each
 * case compares one string. Invalid values fall back to defaults rather than failing, as the
 * tables show case by case.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "options.hpp"

using namespace tessarin;

namespace {

// Prepends the program name so each list starts at the first real argument, as in argv.
std::vector<std::string> argv_of(std::initializer_list<const char*> list) {
  std::vector<std::string> args = {"portfolio"};
  for (const char* a : list) args.emplace_back(a);
  return args;
}

// The map is moved into the lambda, so the lookup owns its variables after the caller's map is
// gone. Absent names give nullopt; present ones give their value, even when it is empty.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Uses a fresh default config each call; when config_out is given, that config is copied back so
// tests can see what the options wrote.
RunOptions read(std::initializer_list<const char*> list, AppConfig* config_out = nullptr,
                std::map<std::string, std::string> env = {}) {
  AppConfig config;
  RunOptions options = read_run_options(config, argv_of(list), env_of(std::move(env)));
  if (config_out) *config_out = config;
  return options;
}

// The mode is a variant of window, bench and capture. The capture time goes through to_string, so
// it shows six decimals, as the Mode table spells out.
std::string mode_of(const RunOptions& o) {
  if (std::holds_alternative<WindowMode>(o.mode)) return "window";
  if (const auto* b = std::get_if<BenchMode>(&o.mode)) return "bench " + std::to_string(b->frames);
  const auto& c = std::get<CaptureMode>(o.mode);
  return "capture " + c.path + " at " + std::to_string(c.at);
}

}  // namespace

TEST(RunOptions, DefaultsWithoutArguments) {
  AppConfig config;
  const RunOptions o = read({}, &config);
  EXPECT_EQ(mode_of(o), "window");
  EXPECT_EQ(o.size, (std::array<float, 2>{1440, 900}));
  EXPECT_EQ(o.scale, 2.0f);
  EXPECT_EQ(o.fps, 60.0);
  EXPECT_EQ(o.tolerance, 2.0);
  EXPECT_EQ(o.warmup, 60u);
  // With no options every optional field stays empty, and the config keeps frame latency 2 and
  // FIFO presentation.
  EXPECT_FALSE(o.move || o.pointer || o.compare || o.json || o.present || o.latency);
  EXPECT_FALSE(o.fullscreen || o.orbit || o.reduced_motion || o.stats);
  EXPECT_EQ(config.frame_latency, 2u);
  EXPECT_EQ(config.present_mode, present_fifo);
}

TEST(RunOptions, Size) {
  struct Case {
    std::initializer_list<const char*> args;
    std::array<float, 2> want;
  };
  // A size needs two finite floats around a lowercase x, with spaces allowed round the parts. A
  // missing side, infinity, NaN or a float overflow such as 1e39 leaves the 1440 x 900 default.
  const Case cases[] = {
      {{"--size", "800x600"}, {800, 600}},
      {{"--size", " 800 x 600 "}, {800, 600}},
      {{"--size", "800X600"}, {1440, 900}},
      {{"--size", "800x"}, {1440, 900}},
      {{"--size", "x600"}, {1440, 900}},
      {{"--size", "infx600"}, {1440, 900}},
      {{"--size", "800xnan"}, {1440, 900}},
      {{"--size", "1e39x600"}, {1440, 900}},
      {{"--size"}, {1440, 900}},
  };
  // Each case is labelled with its last argument, which is the value, or --size itself when no
  // value follows.
  for (const Case& c : cases) EXPECT_EQ(read(c.args).size, c.want) << *std::next(c.args.begin(), c.args.size() - 1);
}

TEST(RunOptions, Mode) {
  struct Case {
    std::initializer_list<const char*> args;
    const char* want;
  };
  // Capture wins over bench whenever it has a path. Bench takes its own count, else --frames, else
  // 600, and -5 falls back to 600; --frames alone does nothing. --at matters only for capture and
  // must be a finite number with no spaces, else it is 2.
  const Case cases[] = {
      {{"--bench"}, "bench 600"},
      {{"--bench", "200", "--frames", "50"}, "bench 200"},
      {{"--bench", "--frames", "50"}, "bench 50"},
      {{"--frames", "50", "--bench"}, "bench 50"},
      {{"--bench", "-5"}, "bench 600"},
      {{"--frames", "50"}, "window"},
      {{"--capture", "out.png", "--bench"}, "capture out.png at 2.000000"},
      {{"--bench", "--capture", "out.png", "--at", "0.5"}, "capture out.png at 0.500000"},
      {{"--capture"}, "window"},
      {{"--bench", "--capture"}, "bench 600"},
      {{"--capture", "a.png", "--at", "inf"}, "capture a.png at 2.000000"},
      {{"--capture", "a.png", "--at", "nan"}, "capture a.png at 2.000000"},
      {{"--capture", "a.png", "--at", " 1"}, "capture a.png at 2.000000"},
      {{"--at", "1", "--bench"}, "bench 600"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const char* a : c.args) joined += std::string(a) + " ";
    EXPECT_EQ(mode_of(read(c.args)), c.want) << joined;
  }
}

TEST(RunOptions, Move) {
  EXPECT_EQ(read({"--move", "0,0,100,100"}).move, (std::array<float, 4>{0, 0, 100, 100}));
  EXPECT_EQ(read({"--move", " 0, 0 , 100 ,100 "}).move, (std::array<float, 4>{0, 0, 100, 100}));
  // Entries that do not parse are skipped, so five items with one bad one leave four. The move
  // needs exactly four numbers; any other count leaves it empty.
  EXPECT_EQ(read({"--move", "0,0,abc,100,100"}).move, (std::array<float, 4>{0, 0, 100, 100}));
  EXPECT_FALSE(read({"--move", "0,0,100"}).move);
  EXPECT_FALSE(read({"--move", "0,0,100,100,5"}).move);
  EXPECT_FALSE(read({"--move"}).move);
}

TEST(RunOptions, LatencyWritesTheConfig) {
  struct Case {
    const char* value;
    std::optional<std::uint32_t> option;
    std::uint32_t configured;
  };
  // The option keeps the raw parse, but the config gets at least 1, so 0 becomes 1. A value that
  // is not an unsigned integer leaves the option empty and the config at its default of 2.
  const Case cases[] = {
      {"0", 0u, 1u}, {"1", 1u, 1u}, {"3", 3u, 3u}, {"+4", 4u, 4u}, {"-1", std::nullopt, 2u}, {"1.5", std::nullopt, 2u},
  };
  for (const Case& c : cases) {
    AppConfig config;
    const RunOptions o = read({"--latency", c.value}, &config);
    EXPECT_EQ(o.latency, c.option) << c.value;
    EXPECT_EQ(config.frame_latency, c.configured) << c.value;
  }
}

TEST(RunOptions, PresentWritesTheConfig) {
  struct Case {
    const char* value;
    std::uint8_t configured;
  };
  // Names match without regard to case, and VSync maps to FIFO. Unknown names, a leading space or
  // an empty string leave the mode alone, which the sentinel 7 reveals. The raw text is kept in
  // the option either way.
  const Case cases[] = {
      {"fifo", present_fifo},          {"VSync", present_fifo},      {"immediate", present_immediate},
      {"IMMEDIATE", present_immediate}, {"Mailbox", present_mailbox}, {"MAILBOX", present_mailbox},
      {"relaxed", 7},                   {" mailbox", 7},               {"", 7},
  };
  for (const Case& c : cases) {
    AppConfig config;
    config.present_mode = 7;  // marks "unchanged"
    const RunOptions o = read_run_options(config, argv_of({"--present", c.value}), env_of({}));
    EXPECT_EQ(o.present, c.value);
    EXPECT_EQ(config.present_mode, c.configured) << c.value;
  }
}

TEST(RunOptions, Stats) {
  struct Case {
    bool flag;
    std::optional<std::string> env;
    bool want;
  };
  // The --stats flag turns stats on whatever the variable says. Otherwise TESSARIN_STATS enables
  // them unless it is unset, empty or exactly 0, so 00 and " 0" count as on; some non-ASCII values
  // read as off.
  const Case cases[] = {
      {false, std::nullopt, false}, {false, "0", false},    {false, "00", true},  {false, "yes", true},
      {false, "", false},           {false, "1", true},     {false, " 0", true},  {false, "\xff", false},
      {false, "\xc3\xa9", true},    {false, "\xed\xa0\x80", false}, {false, "\xc0\x80", false},
      {true, "0", true},            {true, std::nullopt, true}, {true, "", true},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env;
    if (c.env) env["TESSARIN_STATS"] = *c.env;
    const RunOptions o = c.flag ? read({"--stats"}, nullptr, env) : read({}, nullptr, env);
    EXPECT_EQ(o.stats, c.want) << (c.env ? *c.env : "<unset>") << " flag " << c.flag;
  }
}

TEST(RunOptions, FpsScaleAndNumbers) {
  struct Case {
    std::initializer_list<const char*> args;
    double fps;
    float scale;
  };
  // fps and scale must be finite, positive and free of spaces, and small positive values such as
  // 1e-3 are kept. A scale that overflows a float counts as invalid.
  const Case cases[] = {
      {{"--fps", "30"}, 30.0, 2.0f},       {{"--fps", " 30"}, 60.0, 2.0f},     {{"--fps", "0"}, 60.0, 2.0f},
      {{"--fps", "-30"}, 60.0, 2.0f},      {{"--fps", "inf"}, 60.0, 2.0f},     {{"--fps", "nan"}, 60.0, 2.0f},
      {{"--fps", "1e-3"}, 0.001, 2.0f},    {{"--scale", "1.5"}, 60.0, 1.5f},   {{"--scale", " 1.5"}, 60.0, 2.0f},
      {{"--scale", "nan"}, 60.0, 2.0f},    {{"--scale", "-inf"}, 60.0, 2.0f},  {{"--scale", "1e39"}, 60.0, 2.0f},
      {{"--scale", "0.5", "--fps", "24"}, 24.0, 0.5f},
  };
  for (const Case& c : cases) {
    const RunOptions o = read(c.args);
    EXPECT_EQ(o.fps, c.fps) << *std::next(c.args.begin(), 1);
    EXPECT_EQ(o.scale, c.scale) << *std::next(c.args.begin(), 1);
  }
}

TEST(RunOptions, TheOtherOptions) {
  // --json takes the next argument as its value even when it looks like an option, yet --stats is
  // still seen as a flag. The pointer allows spaces round its parts, and warmup accepts a leading
  // plus.
  const RunOptions o = read({"--compare", "ref.png", "--json", "--stats", "--fullscreen", "--orbit", "--reduced-motion",
                             "--pointer", " 10 , 20 ", "--tolerance", "0.5", "--warmup", "+5"});
  EXPECT_EQ(o.compare, "ref.png");
  EXPECT_EQ(o.json, "--stats");
  EXPECT_TRUE(o.stats);  // "--stats" is present as an argument even though it is json's value
  EXPECT_TRUE(o.fullscreen && o.orbit && o.reduced_motion);
  EXPECT_EQ(o.pointer, (std::array<float, 2>{10, 20}));
  EXPECT_EQ(o.tolerance, 0.5);
  EXPECT_EQ(o.warmup, 5u);
  // Bad values fall back one by one: the pointer needs a comma, tolerance a number, and warmup an
  // unsigned integer.
  const RunOptions bad = read({"--pointer", "10x20", "--tolerance", "x", "--warmup", "-1"});
  EXPECT_FALSE(bad.pointer);
  EXPECT_EQ(bad.tolerance, 2.0);
  EXPECT_EQ(bad.warmup, 60u);
}

TEST(DataDirectory, FromTheEnvironment) {
  AppConfig config;
  config.title = "Studio";
  // XDG_DATA_HOME wins when set, else HOME/.local/share is used. The last component is app_id when
  // set, otherwise the title.
  EXPECT_EQ(data_directory_for(config, env_of({{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}})),
            std::filesystem::path("/x/data/Studio"));
  EXPECT_EQ(data_directory_for(config, env_of({{"HOME", "/home/u"}})),
            std::filesystem::path("/home/u/.local/share/Studio"));
  // An empty XDG_DATA_HOME is used as it is, which gives a relative path. With neither variable
  // set there is no directory.
  EXPECT_EQ(data_directory_for(config, env_of({{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}})),
            std::filesystem::path("Studio"));
  EXPECT_EQ(data_directory_for(config, env_of({})), std::nullopt);
  config.app_id = "example.studio";
  EXPECT_EQ(data_directory_for(config, env_of({{"HOME", "/h"}})), std::filesystem::path("/h/.local/share/example.studio"));
}

TEST(DataDirectory, CellIsSetOnce) {
  // The cell is process-wide and starts empty. The first record succeeds; later ones return false
  // and keep the first value, so this test needs nothing earlier in the process to record one.
  EXPECT_EQ(data_directory(), std::nullopt);
  EXPECT_TRUE(record_data_directory(std::filesystem::path("/first")));
  EXPECT_FALSE(record_data_directory(std::filesystem::path("/second")));
  EXPECT_EQ(data_directory(), std::filesystem::path("/first"));
}
