// One frame's input, independent of the window toolkit: pointer events with times, keys, typed
// text, touches, wheel, focus and file drops. The windowed runner and the offscreen run feed it,
// the engine derives the pointer's normalised values and clears the per-frame parts after the app
// has run. Main thread only. Nothing fails; arrays keep their capacity across frames.
// Positions are logical pixels (origin top-left, y down); times are f64 seconds since start.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

// Button codes; the buttons mask uses the DOM's bit values (primary 1, secondary 2, middle 4,
// back 8, forward 16).
enum class PointerButton : std::uint8_t { Back = 0, Forward = 1, Primary = 2, Middle = 3, Secondary = 4 };

std::uint8_t button_mask_bit(PointerButton button);

enum class PointerKind : std::uint8_t { Cancel = 0, Down = 1, Leave = 2, Move = 3, Up = 4 };

struct PointerEvent {
  double time = 0.0;
  float x = 0.0f;
  float y = 0.0f;
  PointerKind kind = PointerKind::Move;
  PointerButton button = PointerButton::Primary;  // meaningful for Down and Up only
  std::uint8_t touch = 0;                         // 1 when it comes from a touch
};

// A logical key as the toolkit reports it. Named keys carry their W3C key value ("Tab", "Enter",
// "ArrowLeft", ...) in static storage; character keys their characters (" " for the space bar).
struct Key {
  enum class Kind : std::uint8_t { Named, Character, Unidentified, Dead };
  Kind kind = Kind::Unidentified;
  std::string_view named;         // Named: the key value (static storage)
  std::string characters;         // Character
  std::uint32_t native = 0;       // Unidentified: the platform's key code
  std::optional<char32_t> dead;   // Dead: the character it would compose, if known

  static Key named_key(std::string_view value) { return Key{.kind = Kind::Named, .named = value}; }
  static Key character(std::string_view text) {
    return Key{.kind = Kind::Character, .characters = std::string(text)};
  }

  // The key's name as the overlay and the app compare it; none for unidentified and dead keys.
  std::optional<std::string_view> name() const;
  // Identical: same kind and same value.
  bool operator==(const Key& other) const;
  // Names compared with ASCII letters folded, else identical kind and value.
  static bool same_key(const Key& a, const Key& b);
};

struct DroppedFile {
  std::string path;
  float x = 0.0f;
  float y = 0.0f;
};

struct TouchPoint {
  std::uint64_t id = 0;
  double time = 0.0;
  float x = 0.0f;
  float y = 0.0f;
};

enum class TouchPhase : std::uint8_t { Started = 0, Moved = 1, Ended = 2, Cancelled = 3 };

struct Modifiers {
  std::uint8_t alt = 0;
  std::uint8_t control = 0;
  std::uint8_t shift = 0;
  std::uint8_t super = 0;
};

struct InputState {
  std::optional<std::uint64_t> primary_touch;
  std::vector<DroppedFile> dropped_files;   // per frame
  std::vector<Key> held_keys;
  std::vector<Key> pressed_keys;            // per frame, not repeats
  std::vector<Modifiers> pressed_modifiers; // per frame: the modifiers held at each pressed key
  std::vector<Key> released_keys;           // per frame
  std::vector<Key> repeated_keys;           // per frame
  std::vector<PointerEvent> pointer_events; // per frame, in arrival order
  std::string typed_text;                   // per frame
  std::vector<TouchPoint> touches;
  std::uint32_t wheel_count = 0;            // per frame
  std::array<float, 2> wheel_delta{};       // per frame
  std::uint8_t wheel_pixels = 0;            // per frame
  std::array<float, 2> pointer_delta{};     // per frame
  std::array<float, 2> pointer_ndc{};
  double last_event_time = 0.0;
  std::array<float, 2> normalised_pointer{};
  std::array<float, 2> position{};
  std::uint8_t buttons = 0;
  std::uint8_t primary_down = 0;
  std::uint8_t inside = 0;
  std::uint8_t touch = 0;
  std::uint8_t click = 0;                   // per frame
  std::uint8_t pressed = 0;                 // per frame
  std::uint8_t released = 0;                // per frame
  std::uint32_t press_valid = 0;
  std::array<float, 2> press_position{};
  std::uint32_t previous_valid = 0;
  std::array<float, 2> previous_position{};
  Modifiers modifiers;
  std::uint8_t focused = 1;
  std::uint8_t file_hover = 0;
  std::uint8_t focus_lost = 0;              // per frame
  std::uint8_t user_activated = 0;          // per frame

  InputState();

  void pointer_moved(float x, float y, double t);
  void pointer_left(double t);
  void button(PointerButton code, bool is_pressed, double t);
  void touch_event(std::uint64_t id, TouchPhase phase, float x, float y, double t);
  void focus_changed(bool now_focused, double t);
  void drop_file(std::string_view path, double t);
  // A press records `modifiers` as they are at that moment alongside the key, so a modifier
  // released later in the same frame does not change what the press meant.
  void key(const Key& key, bool is_pressed, bool repeat, std::optional<std::string_view> text);
  // The modifiers held when pressed key `index` went down (the current ones for a key pushed
  // without them).
  const Modifiers& modifiers_at_press(std::size_t index) const;
  // Text the toolkit reports apart from its key event; the same filter as key text.
  void text_input(std::string_view text);
  // Wheel: a line delta adds -100 x it; a pixel delta (already logical) is subtracted.
  void wheel_lines(float dx, float dy);
  void wheel_pixel_delta(float dx, float dy);
  // The engine's per-frame pointer values for a logical size (divides by max(size, 1)).
  void update_pointer(float logical_width, float logical_height);
  // Empties the per-frame fields; everything else survives.
  void clear_frame();

 private:
  void push(double t, float x, float y, PointerKind kind, PointerButton button, std::uint8_t touch);
  void cancel_press(double t);
};

// True when no code point of the UTF-8 text is a control character (0-31, 127-159).
bool text_is_printable(std::string_view utf8);

}  // namespace tessarin
