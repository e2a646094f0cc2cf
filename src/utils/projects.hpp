// The portfolio's project records: the ordered project list (projects.json) joined by id with the
// project-media map (project-media.json), both compiled into the program, and the short address
// text the label cards and the project list show. Does not load any picture or clip: it only names
// their paths in the embedded asset table.
//
// Threading: `load_projects` parses once behind a process-wide once-guard; every caller, on any
// thread, then reads the same immutable list. The other functions are pure.
// Errors: the documents are part of the build, so a document that does not parse is a build defect
// and stops the process with a non-zero status ("projects.json is valid: ..." or
// "project-media.json is valid: ..."). `parse_projects` returns that text instead, for tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace portfolio {

// One project; its position in `load_projects()` is its project index everywhere.
struct Project {
  std::string client;
  std::string date;  // as written in the document; its first four bytes are the year
  std::string id;    // key into the media map
  std::string name;
  std::optional<std::string> url;    // none: the project is offline
  std::optional<std::string> video;  // asset path of the H.264 clip, "./" prefixes removed
  std::optional<std::string> image;  // asset path of the still picture, "./" prefixes removed
};

// A value of the media map.
struct Media {
  std::optional<std::string> video;
  std::optional<std::string> image;
};

// The web archive's host and path segment whose addresses `display_url` shortens to the archived
// site's host and the archive year.
inline constexpr std::string_view archive_prefix = "web.archive.org/web/";

// The shared project list, parsed from the compiled-in documents on the first call.
const std::vector<Project>& load_projects();

// The text a label or a list row shows for the project's address: "Offline" without one, the
// archived host and year for an archive address, else the bare host.
std::string display_url(const Project& project);
// The same text appended to `out` (no allocation within its capacity).
void append_display_url(std::string& out, const Project& project);

// The host of an address: after "://" when there is one, up to the first "/", without any leading
// "www." repetitions.
std::string strip_url_host(std::string_view url);

// `path` without every leading repetition of "./".
std::string_view strip_dot_slash(std::string_view path);

// The two documents as compiled in.
std::string_view projects_document();
std::string_view project_media_document();

// Parses and joins two documents; the error is the fatal text `load_projects` would stop with.
std::variant<std::vector<Project>, std::string> parse_projects(std::string_view projects_json,
                                                               std::string_view media_json);

// `parse_projects`, stopping the process with its error text on standard error and status 1.
std::vector<Project> parse_projects_or_stop(std::string_view projects_json, std::string_view media_json);

}  // namespace portfolio
