// The texts the app lays out once with the overlay at start-up: one row text per project (name,
// then client and year in a dimmer grey, and "(Offline)"-style addresses), and the about
// paragraph with five linked client names, installed as the chrome's bottom text.
//
// Threading: main thread, during App::create. Errors: none (the chrome font is loaded already).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "overlay/overlay.hpp"
#include "utils/projects.hpp"

namespace portfolio {

// A project row's text: the overlay layout handle and its laid-out width (points).
struct RowText {
  std::uint32_t handle = 0;
  float width = 0.0f;
};

// Needs the overlay's chrome (its font); one entry per project, in order.
std::vector<RowText> layout_project_rows(tessarin::Overlay& overlay, std::span<const Project> projects);

// The about paragraph's eleven spans.
std::vector<tessarin::TextSpan> about_spans();

// Lays the paragraph out wide (size 14) and narrow (size 13) and installs both as the chrome's
// bottom text. Nothing happens without a chrome.
void install_about_text(tessarin::Overlay& overlay);

}  // namespace portfolio
