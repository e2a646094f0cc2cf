/*
 * Implements InputState's handlers. Each handler updates the persistent pointer and key state and
 * appends to the per-frame arrays, and push stamps every pointer event and last_event_time.
 * Touches keep a list of points, and one primary touch also drives a mouse-like move, press and
 * release sequence. A click is a primary press released within 6 logical pixels of where it began.
 * update_pointer derives the normalised and NDC pointer once a frame, and clear_frame resets the
 * per-frame fields.
 */
#include "input.hpp"

#include <algorithm>
#include <cmath>

namespace tessarin {

// The enum order differs from the DOM bit order, so each case maps explicitly; a value outside the
// enum gives 0, which leaves the mask unchanged.
std::uint8_t button_mask_bit(PointerButton button) {
  switch (button) {
    case PointerButton::Back: return 8;
    case PointerButton::Forward: return 16;
    case PointerButton::Primary: return 1;
    case PointerButton::Middle: return 4;
    case PointerButton::Secondary: return 2;
  }
  return 0;
}

std::optional<std::string_view> Key::name() const {
  switch (kind) {
    case Kind::Named: return named;
    // A view into characters, valid only while this Key lives.
    case Kind::Character: return std::string_view(characters);
    default: return std::nullopt;
  }
}

bool Key::operator==(const Key& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::Named: return named == other.named;
    case Kind::Character: return characters == other.characters;
    case Kind::Unidentified: return native == other.native;
    case Kind::Dead: return dead == other.dead;
  }
  return false;
}

// When both keys have names, kinds are not compared and ASCII letters are folded: "Tab" matches
// "tab", and Character "a" matches Character "A". Otherwise it falls back to exact equality.
bool Key::same_key(const Key& a, const Key& b) {
  const auto name_a = a.name();
  const auto name_b = b.name();
  if (name_a && name_b) {
    if (name_a->size() != name_b->size()) return false;
    for (std::size_t i = 0; i < name_a->size(); ++i) {
      auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
      if (fold((*name_a)[i]) != fold((*name_b)[i])) return false;
    }
    return true;
  }
  return a == b;
}

// Decodes leniently: the lead byte sets the length and continuation bytes add their low 6 bits
// unchecked. For example C3 A9 gives 3 * 64 + 41 = 233, which is printable, while tab, newline and
// stray bytes 80 to 9F fail.
bool text_is_printable(std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp = lead;
    std::size_t length = 1;
    if (lead >= 0xC0 && lead < 0xE0) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0) {
      length = 4;
      cp = lead & 0x07;
    }
    // A sequence cut off at the end of the text uses only the bytes present.
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    if (cp <= 31 || (cp >= 127 && cp <= 159)) return false;
    i += length;
  }
  return true;
}

InputState::InputState() {
  // Reserved up front so typical frames do not grow the arrays.
  dropped_files.reserve(4);
  held_keys.reserve(16);
  pressed_keys.reserve(16);
  pressed_modifiers.reserve(16);
  released_keys.reserve(16);
  repeated_keys.reserve(16);
  pointer_events.reserve(256);
  typed_text.reserve(64);
  touches.reserve(10);
}

void InputState::push(double t, float x, float y, PointerKind kind, PointerButton code,
                      std::uint8_t from_touch) {
  pointer_events.push_back(
      PointerEvent{.time = t, .x = x, .y = y, .kind = kind, .button = code, .touch = from_touch});
  last_event_time = t;
}

void InputState::pointer_moved(float x, float y, double t) {
  position = {x, y};
  inside = 1;
  // A mouse move clears the touch flag set by touch emulation.
  touch = 0;
  push(t, x, y, PointerKind::Move, PointerButton::Primary, 0);
}

void InputState::pointer_left(double t) {
  inside = 0;
  push(t, position[0], position[1], PointerKind::Leave, PointerButton::Primary, touch);
}

namespace {
bool within_click(const std::array<float, 2>& a, const std::array<float, 2>& b) {
  // Euclidean distance: a press at (10, 10) released at (14, 14) is about 5.66 apart, so it counts
  // as a click.
  return std::hypot(b[0] - a[0], b[1] - a[1]) <= 6.0f;
}
}  // namespace

void InputState::button(PointerButton code, bool is_pressed, double t) {
  const bool primary = code == PointerButton::Primary;
  if (is_pressed) {
    // Any button sets its mask bit and user activation, but only the primary button tracks press,
    // release and click.
    buttons |= button_mask_bit(code);
    push(t, position[0], position[1], PointerKind::Down, code, 0);
    user_activated = 1;
    if (primary) {
      primary_down = 1;
      pressed = 1;
      press_valid = 1;
      press_position = position;
    }
  } else {
    buttons &= static_cast<std::uint8_t>(~button_mask_bit(code));
    push(t, position[0], position[1], PointerKind::Up, code, 0);
    if (primary) {
      primary_down = 0;
      released = 1;
      click = (press_valid == 1 && within_click(press_position, position)) ? 1 : 0;
      press_valid = 0;
    }
  }
}

void InputState::cancel_press(double t) {
  // Only acts when something is held. It marks a release without setting click, so a cancelled
  // press never becomes a click.
  if (buttons != 0 || primary_down != 0) {
    buttons = 0;
    primary_down = 0;
    released = 1;
    press_valid = 0;
    push(t, position[0], position[1], PointerKind::Cancel, PointerButton::Primary, touch);
  }
}

void InputState::touch_event(std::uint64_t id, TouchPhase phase, float x, float y, double t) {
  switch (phase) {
    case TouchPhase::Started:
      touches.push_back(TouchPoint{.id = id, .time = t, .x = x, .y = y});
      break;
    case TouchPhase::Moved:
      for (auto& point : touches) {
        if (point.id == id) {
          point.time = t;
          point.x = x;
          point.y = y;
          break;
        }
      }
      break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
      // A Moved for an unknown id changes nothing in the list; Ended and Cancelled remove every
      // point with that id.
      std::erase_if(touches, [id](const TouchPoint& p) { return p.id == id; });
      break;
  }

  // Only the primary touch drives the pointer; with no primary set, any touch's event passes
  // through.
  if (primary_touch && *primary_touch != id) return;
  switch (phase) {
    case TouchPhase::Started:
      primary_touch = id;
      position = {x, y};
      inside = 1;
      touch = 1;
      // Move before Down so consumers see the touch position before the press.
      push(t, x, y, PointerKind::Move, PointerButton::Primary, 1);
      push(t, x, y, PointerKind::Down, PointerButton::Primary, 1);
      buttons |= 1;
      user_activated = 1;
      primary_down = 1;
      pressed = 1;
      press_valid = 1;
      press_position = {x, y};
      break;
    case TouchPhase::Moved:
      position = {x, y};
      inside = 1;
      touch = 1;
      push(t, x, y, PointerKind::Move, PointerButton::Primary, 1);
      break;
    // Ends with a Leave because the finger is lifted, so the pointer is no longer inside.
    case TouchPhase::Ended:
      primary_touch.reset();
      position = {x, y};
      inside = 1;
      touch = 1;
      push(t, x, y, PointerKind::Move, PointerButton::Primary, 1);
      buttons &= static_cast<std::uint8_t>(~1u);
      push(t, x, y, PointerKind::Up, PointerButton::Primary, 1);
      primary_down = 0;
      released = 1;
      click = (press_valid == 1 && within_click(press_position, position)) ? 1 : 0;
      press_valid = 0;
      inside = 0;
      push(t, x, y, PointerKind::Leave, PointerButton::Primary, 1);
      break;
    case TouchPhase::Cancelled:
      primary_touch.reset();
      cancel_press(t);
      inside = 0;
      push(t, position[0], position[1], PointerKind::Leave, PointerButton::Primary, touch);
      break;
  }
}

void InputState::focus_changed(bool now_focused, double t) {
  focused = now_focused ? 1 : 0;
  if (now_focused) return;
  focus_lost = 1;
  // Clears held keys, modifiers and touches and cancels the press, so nothing stays held while the
  // window is unfocused.
  held_keys.clear();
  modifiers = Modifiers{};
  primary_touch.reset();
  touches.clear();
  cancel_press(t);
}

void InputState::drop_file(std::string_view path, double) {
  file_hover = 0;
  user_activated = 1;
  // Files land at the current pointer position.
  dropped_files.push_back(DroppedFile{.path = std::string(path), .x = position[0], .y = position[1]});
}

void InputState::key(const Key& key, bool is_pressed, bool repeat,
                     std::optional<std::string_view> text) {
  if (is_pressed) {
    // Printable text is kept even for repeats; repeats are recorded apart and do not count as
    // activation.
    if (text && text_is_printable(*text)) typed_text.append(*text);
    if (repeat) {
      repeated_keys.push_back(key);
      return;
    }
    user_activated = 1;
    // held_keys is deduplicated by exact equality, while release removes by same_key, so a release
    // reported with different letter case still clears it.
    if (std::find(held_keys.begin(), held_keys.end(), key) == held_keys.end()) {
      held_keys.push_back(key);
    }
    pressed_keys.push_back(key);
    // Pushed alongside pressed_keys so index i in both refers to the same press.
    pressed_modifiers.push_back(modifiers);
  } else {
    std::erase_if(held_keys, [&key](const Key& held) { return Key::same_key(held, key); });
    released_keys.push_back(key);
  }
}

const Modifiers& InputState::modifiers_at_press(std::size_t index) const {
  // Falls back to the current modifiers for an index with no recorded entry.
  return index < pressed_modifiers.size() ? pressed_modifiers[index] : modifiers;
}

void InputState::text_input(std::string_view text) {
  if (text_is_printable(text)) typed_text.append(text);
}

void InputState::wheel_lines(float dx, float dy) {
  wheel_count += 1;
  // One line down (dy = 1) subtracts 100 from wheel_delta[1]; whichever wheel call came last sets
  // wheel_pixels.
  wheel_delta[0] += dx * -100.0f;
  wheel_delta[1] += dy * -100.0f;
  wheel_pixels = 0;
}

void InputState::wheel_pixel_delta(float dx, float dy) {
  wheel_count += 1;
  wheel_delta[0] -= dx;
  wheel_delta[1] -= dy;
  wheel_pixels = 1;
}

void InputState::update_pointer(float logical_width, float logical_height) {
  const float x = position[0];
  const float y = position[1];
  // Width 800 with x = 200 gives u = 0.25 and NDC x = -0.5; y is flipped, so v = 0.25 gives NDC y
  // = 0.5.
  const float u = x / std::max(1.0f, logical_width);
  const float v = y / std::max(1.0f, logical_height);
  normalised_pointer = {u, v};
  pointer_ndc = {2.0f * u - 1.0f, 1.0f - 2.0f * v};
  // The delta stays zero on the first call, when there is no earlier position.
  if (previous_valid) pointer_delta = {x - previous_position[0], y - previous_position[1]};
  previous_position = {x, y};
  previous_valid = 1;
}

void InputState::clear_frame() {
  // Held keys, position, buttons, touches and modifiers are left intact, and the vectors keep
  // their capacity.
  dropped_files.clear();
  pressed_keys.clear();
  pressed_modifiers.clear();
  released_keys.clear();
  repeated_keys.clear();
  pointer_events.clear();
  typed_text.clear();
  click = 0;
  pressed = 0;
  released = 0;
  focus_lost = 0;
  user_activated = 0;
  wheel_count = 0;
  wheel_delta = {0.0f, 0.0f};
  wheel_pixels = 0;
  pointer_delta = {0.0f, 0.0f};
}

}  // namespace tessarin
