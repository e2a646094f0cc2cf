// The app's side of the sound: the sound-on flag with its switches ("m", the chrome's sound
// switch, the first user gesture), the interface sounds queued during a frame (a chord when a new
// cassette is presented, a tick when a tracked feature first shows) and the messages that carry
// them, with the tower's spin energy and the volume, to the synth.
//
// Main thread only. Messages go through a `SynthSink` (the audio output's message ring in the
// app, a recorder in tests); a full ring drops the message (the ring reports it), and a dropped
// switch message is sent again on the next frame so the synth always learns the flag.
// Nothing allocates once the event list has grown to a frame's needs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/source.hpp"
#include "input.hpp"

namespace portfolio {

inline constexpr std::uint32_t sound_switch_id = 2147483632u;  // the chrome's sound switch

struct SoundEvent {
  enum Kind : std::uint8_t { Chord = 0, Tick = 1 };
  std::uint8_t kind = Chord;
  float pan = 0.0f;  // -1 left .. 1 right
};

// Where the app's synth messages go; false when the message was dropped.
class SynthSink {
 public:
  virtual ~SynthSink() = default;
  virtual bool push(const tessarin::audio::SynthMessage& message) = 0;
};

// Builders of the messages the synth understands.
tessarin::audio::SynthMessage switch_message(bool on);
tessarin::audio::SynthMessage click_message();
tessarin::audio::SynthMessage event_message(const SoundEvent& event);
tessarin::audio::SynthMessage energy_message(float velocity, float volume);

// The pan of a cassette at x in the pile's own frame.
float sound_pan(double x);

// Which overlay region (of the previous frame) lies under a point; none outside every region.
class RegionLookup {
 public:
  virtual ~RegionLookup() = default;
  virtual std::optional<std::uint32_t> hit(float x, float y) const = 0;
};

struct SoundControls {
  std::uint8_t sound_on = 0;
  std::uint8_t switch_pending = 0;  // the last switch message was dropped: send it again
  std::vector<SoundEvent> events;   // this frame's interface sounds, sent and emptied in `send_frame`

  SoundControls() { events.reserve(16); }

  // The frame's switch step: toggle on "m" or a click on the sound switch, else switch on at a
  // gesture (a release outside the sound switch, or a key that is not Escape) while off. Sends the
  // switch message when the flag changed (or one is pending). True when the flag changed.
  bool update(std::span<const tessarin::Key> pressed_keys,
              std::span<const tessarin::PointerEvent> pointer_events, std::optional<std::uint32_t> clicked,
              const RegionLookup& regions, SynthSink& sink);

  void queue(SoundEvent event) { events.push_back(event); }

  // The frame's events in order, then the energy message; the list is emptied.
  void send_frame(float velocity, float volume, SynthSink& sink);
};

// The motion factor for a frame: 0.35 under reduced motion, else 1.
inline float motion_factor_for(bool reduced_motion) { return reduced_motion ? 0.35f : 1.0f; }

// True when a key's name is exactly `name`.
bool key_named(const tessarin::Key& key, std::string_view name);
bool any_key_named(std::span<const tessarin::Key> keys, std::string_view name);

}  // namespace portfolio
