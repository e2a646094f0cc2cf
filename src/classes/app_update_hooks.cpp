// The frame update's tracker steps: a new presented cassette (its pattern) and the tracker's
// drawing over it. They do nothing until the tracker is part of the app.
#include "classes/app.hpp"

namespace portfolio {

void App::on_presented_changed(std::optional<PickCandidate>) {}
void App::draw_tracker(tessarin::FrameContext&) {}

}  // namespace portfolio
