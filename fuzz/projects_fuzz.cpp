// The two project documents (the input cut at its first NUL) through parse_projects, and every
// parsed project's address through display_url.
#include <cstdint>
#include <string_view>
#include <variant>

#include "utils/projects.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view projects = input.substr(0, cut);
  const std::string_view media = cut == std::string_view::npos ? std::string_view("{}") : input.substr(cut + 1);
  const auto parsed = portfolio::parse_projects(projects, media);
  if (const auto* list = std::get_if<std::vector<portfolio::Project>>(&parsed)) {
    for (const portfolio::Project& project : *list) {
      (void)portfolio::display_url(project);
      if (project.url) (void)portfolio::strip_url_host(*project.url);
    }
  }
  // The address helpers on the raw text too.
  (void)portfolio::strip_url_host(projects);
  (void)portfolio::strip_dot_slash(projects);
  portfolio::Project project;
  project.url = std::string(projects);
  (void)portfolio::display_url(project);
  return 0;
}
