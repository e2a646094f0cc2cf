/*
 * Lays out the overlay texts that are built once: one row per project, its name followed by a
 * dimmer span with client, year and, for projects without a url, a displayed address; and the
 * about paragraph, laid out at two sizes and installed as the chrome's bottom text. Both steps
 * need the chrome's font, so without a chrome they return nothing or do nothing.
 */
#include "classes/chrome_texts.hpp"

#include <string>

namespace portfolio {
namespace {

// The colour of a row's details span: near-white at 0.45 alpha.
constexpr tessarin::Color kDimGrey{0.949f, 0.949f, 0.949f, 0.45f};

// U+00A0 between the words of a multi-word name keeps it on one line.
constexpr const char* kNbsp = "\xC2\xA0";

}  // namespace

std::vector<RowText> layout_project_rows(tessarin::Overlay& overlay, std::span<const Project> projects) {
  std::vector<RowText> rows;
  // Without a chrome there is no font, so the list comes back empty rather than with one entry per
  // project.
  if (!overlay.chrome) return rows;
  const tessarin::TextOptions options{.font = overlay.chrome->font, .letter_spacing = -0.2f, .line_height = 22.0f,
                                      .size = 14.0f, .balance = 0, .tabular = 0};
  rows.reserve(projects.size());
  for (const Project& project : projects) {
    // The year is the date's first four characters, e.g. client "Acme" and date "2021-05" give ",
    // Acme, 2021"; a shorter date is used whole.
    std::string details = ", " + project.client + ", " + project.date.substr(0, 4);
    if (!project.url) details += " (" + display_url(project) + ")";
    const tessarin::TextSpan spans[] = {
        {.text = project.name},
        {.text = std::move(details), .colour = kDimGrey},
    };
    const std::uint32_t handle = overlay.text(spans, options, std::nullopt);
    // Each row keeps its own layout handle, with the width measured from that layout.
    rows.push_back(RowText{.handle = handle, .width = overlay.layout(handle).width});
  }
  return rows;
}

std::vector<tessarin::TextSpan> about_spans() {
  const auto link = [](std::string name, std::string address) {
    return tessarin::TextSpan{.target = std::move(address), .text = std::move(name)};
  };
  const auto plain = [](std::string text) { return tessarin::TextSpan{.text = std::move(text)}; };
  // Eleven spans: an opening plain span, five links separated by four ", " spans, and a closing
  // plain span; each link span carries its address as the target.
  return {
      plain("Mira Vorlaxo designs motion, type and small interactive things for the screen.\n"
            "Recent work for "),
      link(std::string("Lantern") + kNbsp + "Records", "https://lantern-records.example/"),
      plain(", "),
      link(std::string("Orrery") + kNbsp + "Labs", "https://orrery-labs.example/"),
      plain(", "),
      link(std::string("Saltmarsh") + kNbsp + "FM", "https://saltmarsh.example/"),
      plain(", "),
      link(std::string("Tidewater") + kNbsp + "Publishing", "https://tidewater.example/"),
      plain(", "),
      link(std::string("the") + kNbsp + "Northern" + kNbsp + "Observatory", "https://northern-observatory.example/"),
      plain(" and a few quieter studios."),
  };
}

void install_about_text(tessarin::Overlay& overlay) {
  if (!overlay.chrome) return;
  const tessarin::ChromeConfig& config = overlay.chrome->config;
  const std::vector<tessarin::TextSpan> spans = about_spans();
  std::array<std::uint32_t, 2> handles{};
  // Pass 0 lays out at size 14 within bottom_text_widths[0] and pass 1 at size 13 within
  // bottom_text_widths[1], so the handles keep the same order as the configured widths.
  for (int k = 0; k < 2; ++k) {
    const tessarin::TextOptions options{.font = overlay.chrome->font,
                                        .letter_spacing = config.letter_spacing,
                                        .line_height = config.bottom_line_height,
                                        .size = k == 0 ? 14.0f : 13.0f,
                                        .balance = 1,
                                        .tabular = 0};
    handles[k] = overlay.text(spans, options, config.bottom_text_widths[k]);
  }
  overlay.chrome->bottom_text = handles;
}

}  // namespace portfolio
