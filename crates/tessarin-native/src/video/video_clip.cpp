#include "video/video.hpp"
namespace tessarin::video {
ClipLoad VideoClip::load(std::span<const std::uint8_t>) { return std::string("not yet"); }
}
