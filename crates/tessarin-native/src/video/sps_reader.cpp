#include "video/video.hpp"
namespace tessarin::video {
ColourFlags SpsColour::flags() const { return {}; }
ColourDescription SpsColour::description() const { return {}; }
SpsColour read_sps_colour(std::span<const std::uint8_t>) { return {}; }
}
