/*
 * Tests the project-list helpers: parse_projects joins a JSON array of projects with a JSON map of
 * media keyed by project id and returns either the joined list or an error string, and
 * parse_projects_or_stop turns such an error into exit status 1. display_url reduces a project's
 * URL to a short host label and relies on strip_url_host, while strip_dot_slash normalises media
 * paths. with_url builds a minimal project so that only the URL varies between cases, and error_of
 * flattens the parse result into the error text.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "utils/projects.hpp"

using portfolio::display_url;
using portfolio::parse_projects;
using portfolio::Project;
using portfolio::strip_dot_slash;
using portfolio::strip_url_host;

namespace {

// Designated initialisers must follow Project's member order. Fields not named keep their
// defaults, so only url differs between cases.
Project with_url(std::optional<std::string> url) {
  return {.client = "c", .date = "2024-01-01", .id = "x", .name = "n", .url = std::move(url)};
}

// Success maps to "<parsed>". That text matches no expected document prefix, so a case that
// unexpectedly parses fails the prefix check.
std::string error_of(std::string_view projects, std::string_view media) {
  auto parsed = parse_projects(projects, media);
  if (auto* error = std::get_if<std::string>(&parsed)) return *error;
  return "<parsed>";
}

}  // namespace

TEST(DisplayUrl, Table) {
  struct Case {
    std::optional<std::string> url;
    const char* want;
  };
  const Case cases[] = {
      {std::nullopt, "Offline"},
      {"https://www.example.com/work/page", "example.com"},
      {"https://www.www.example.com/", "example.com"},
      {"http://example.com", "example.com"},
      {"example.com/some/path", "example.com"},
      {"www.example.com/x", "example.com"},
      {"", ""},
      {"https://sub.www.example.com/", "sub.www.example.com"},
      {"a://b://c/d", "b"},
      {"https://web.archive.org/web/20190314083000/https://tidewater-press.example/", "tidewater-press.example (archived 2019)"},
      {"https://web.archive.org/web/2019/http://www.old.example/x", "old.example (archived 2019)"},
      {"https://web.archive.org/web/20190314083000///https://old.example/", "old.example (archived 2019)"},
      {"https://web.archive.org/web/201/https://old.example/", "web.archive.org"},
      {"https://web.archive.org/web/20190314083000/ftp://old.example/", "web.archive.org"},
      {"https://web.archive.org/web/20190314083000/", "web.archive.org"},
      {"https://web.archive.org/web/20190314083000/http", "http (archived 2019)"},
      {"https://web.archive.org/web/20190314/https://a.example/web.archive.org/web/1/", "a.example (archived 2019)"},
      {"https://web.archive.org/other/2019/https://a.example/", "web.archive.org"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_url(with_url(c.url)), c.want) << (c.url ? *c.url : "<none>");
  }
}

TEST(StripUrlHost, CutsAtFirstSlashWithoutScheme) {
  EXPECT_EQ(strip_url_host("example.com/a/b"), "example.com");
  EXPECT_EQ(strip_url_host("/leading"), "");
  EXPECT_EQ(strip_url_host("www."), "");
}

TEST(StripDotSlash, Table) {
  // Only the exact two-character "./" prefix is removed, repeatedly. ".//" keeps one slash, and
  // "../", a bare "." and inner "./" segments are left alone.
  const std::pair<const char*, const char*> cases[] = {
      {"./projects/a.webp", "projects/a.webp"}, {"././projects/a.webp", "projects/a.webp"},
      {"projects/a.webp", "projects/a.webp"},   {".//projects/a.webp", "/projects/a.webp"},
      {"../projects/a.webp", "../projects/a.webp"}, {"./", ""},
      {".", "."},                               {"projects/./a.webp", "projects/./a.webp"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(strip_dot_slash(in), want) << in;
}

TEST(ParseProjects, JoinsMediaByIdInOrder) {
  const char* projects = R"([
    {"client": "A", "date": "2020-01-02", "id": "a", "name": "First", "url": "https://a.example/", "slug": "first"},
    {"client": "B", "date": "2021", "id": "b", "name": "Second", "url": null},
    {"client": "C", "date": "2022", "id": "c", "name": "Third", "extra": [1, 2]}
  ])";
  const char* media = R"({
    "a": {"image": "././projects/a.webp", "video": "./projects/a.mp4"},
    "c": {"video": null, "other": 3},
    "zz": {"image": "./projects/unused.webp"}
  })";
  // The output follows the projects array order. Media entry "zz", which has no project, is
  // dropped, unknown fields ("slug", "extra", "other") are ignored, a missing url equals null, and
  // media paths lose their leading "./" prefixes.
  auto parsed = parse_projects(projects, media);
  // gtest evaluates the streamed message only when the assertion fails, so std::get of the string
  // runs only when an error is present.
  ASSERT_TRUE(std::holds_alternative<std::vector<Project>>(parsed)) << std::get<std::string>(parsed);
  const auto& list = std::get<std::vector<Project>>(parsed);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "First");
  EXPECT_EQ(list[0].url, "https://a.example/");
  EXPECT_EQ(list[0].image, "projects/a.webp");
  EXPECT_EQ(list[0].video, "projects/a.mp4");
  EXPECT_EQ(list[1].url, std::nullopt);
  EXPECT_EQ(list[1].image, std::nullopt);
  // Project c has a media entry with a null video and no image, so it ends up as empty as b, which
  // has no entry at all.
  EXPECT_EQ(list[2].url, std::nullopt);
  EXPECT_EQ(list[2].image, std::nullopt);
  EXPECT_EQ(list[2].video, std::nullopt);
  EXPECT_EQ(display_url(list[1]), "Offline");
}

TEST(ParseProjects, ErrorsNameTheDocumentAndTheRecord) {
  struct Case {
    const char* projects;
    const char* media;
    const char* want_prefix;
    const char* want_part;
  };
  // Each error starts with the name of the document that failed, then ": ", and want_part must
  // appear somewhere in the rest. In the last case the 0xff byte is not valid UTF-8; its empty
  // want_part matches any message, so only the prefix is checked.
  const Case cases[] = {
      {"[", "{}", "projects.json is valid: ", "parse"},
      {"{}", "{}", "projects.json is valid: ", "expected a sequence"},
      {"[1]", "{}", "projects.json is valid: ", "expected struct Project"},
      {R"([{"date": "d", "id": "i", "name": "n"}])", "{}", "projects.json is valid: ", "missing field `client` in struct Project"},
      {R"([{"client": 3, "date": "d", "id": "i", "name": "n"}])", "{}", "projects.json is valid: ", "struct Project"},
      {R"([{"client": "c", "date": "d", "id": "i", "name": "n", "url": 5}])", "{}", "projects.json is valid: ", "`url`"},
      {"[]", "[]", "project-media.json is valid: ", "expected a map"},
      {"[]", R"({"a": 1})", "project-media.json is valid: ", "expected struct Media"},
      {"[]", R"({"a": {"image": 1}})", "project-media.json is valid: ", "struct Media"},
      {"[]", "{\"a\": {\"image\": \"\xff\"}}", "project-media.json is valid: ", ""},
  };
  for (const Case& c : cases) {
    const std::string error = error_of(c.projects, c.media);
    EXPECT_TRUE(error.starts_with(c.want_prefix)) << error;
    EXPECT_NE(error.find(c.want_part), std::string::npos) << error;
  }
}

TEST(ParseProjectsDeathTest, BrokenDocumentStopsWithStatusOne) {
  // EXPECT_EXIT runs the call in a child process and matches the pattern as a regular expression
  // against what it writes to stderr.
  EXPECT_EXIT(portfolio::parse_projects_or_stop("[", "{}"), testing::ExitedWithCode(1), "projects.json is valid: ");
  EXPECT_EXIT(portfolio::parse_projects_or_stop("[]", "nope"), testing::ExitedWithCode(1),
              "project-media.json is valid: ");
}
