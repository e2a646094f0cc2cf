// The app's calls into the overlay that go beyond its plain fields: the previous frame's hit
// test, the chrome's sound bars. Main thread.
#pragma once

#include <optional>

#include "classes/sound_controls.hpp"
#include "engine.hpp"

namespace portfolio {

// Hit tests against the overlay's regions of the previous frame.
class OverlayRegions final : public RegionLookup {
 public:
  explicit OverlayRegions(const tessarin::Overlay& overlay) : overlay_(overlay) {}
  std::optional<std::uint32_t> hit(float x, float y) const override { return overlay_.hit(x, y); }

 private:
  const tessarin::Overlay& overlay_;
};

// The logo's region for an overlay of this logical width: 114 x 22 points at a margin of 24, or
// of 16 at 640 points wide and below.
tessarin::Rect logo_region(float logical_width);

// Keeps the chrome's four sound bars in step with the sound flag (only with a chrome).
void sync_sound_bars(tessarin::Overlay& overlay, bool sound_on);

}  // namespace portfolio
