/*
 * Builds the messages the synth reads and runs the sound-on switch each frame. Each message puts a
 * code in word 0 and up to two arguments after it, and count tells how many words are used. update
 * toggles the flag or switches it on at a gesture, then pushes the switch message. switch_pending
 * stays set until a push succeeds. send_frame flushes the queued interface events and then the
 * energy message.
 */
#include "classes/sound_controls.hpp"

#include <algorithm>
#include <cmath>

namespace portfolio {

using tessarin::audio::SynthMessage;

namespace {

// Unused words are left at zero, so every message is fully defined whatever its count.
SynthMessage message(std::uint8_t count, float w0, float w1 = 0.0f, float w2 = 0.0f) {
  SynthMessage m;
  m.words[0] = w0;
  m.words[1] = w1;
  m.words[2] = w2;
  m.count = count;
  return m;
}

}  // namespace

SynthMessage switch_message(bool on) { return message(2, 0.0f, on ? 1.0f : 0.0f); }
SynthMessage click_message() { return message(1, 4.0f); }
SynthMessage event_message(const SoundEvent& event) {
  return message(2, event.kind == SoundEvent::Tick ? 3.0f : 2.0f, event.pan);
}
// Velocity is scaled so that 0.85 arrives at the synth as 1.
SynthMessage energy_message(float velocity, float volume) { return message(3, 1.0f, velocity / 0.85f, volume); }

float sound_pan(double x) {
  // Maps x = ±1.6 to full left or right and x = 0.4 to 0.25, and clamps anything beyond. The
  // negated comparison sends both NaN and -inf into the first branch, where NaN is centred.
  const double pan = x / 0.8 * 0.5;
  if (!(pan > -1.0)) return std::isnan(pan) ? 0.0f : -1.0f;
  return pan >= 1.0 ? 1.0f : static_cast<float>(pan);
}

bool key_named(const tessarin::Key& key, std::string_view name) {
  const std::optional<std::string_view> key_name = key.name();
  return key_name && *key_name == name;
}

bool any_key_named(std::span<const tessarin::Key> keys, std::string_view name) {
  return std::any_of(keys.begin(), keys.end(), [name](const tessarin::Key& k) { return key_named(k, name); });
}

bool SoundControls::update(std::span<const tessarin::Key> pressed_keys,
                           std::span<const tessarin::PointerEvent> pointer_events,
                           std::optional<std::uint32_t> clicked, const RegionLookup& regions, SynthSink& sink) {
  bool changed = false;
  if (any_key_named(pressed_keys, "m") || clicked == sound_switch_id) {
    sound_on = sound_on != 0 ? 0 : 1;
    changed = true;
  } else if (sound_on == 0) {
    bool gesture = false;
    for (const tessarin::PointerEvent& event : pointer_events) {
      if (event.kind != tessarin::PointerKind::Up) continue;
      // A release over the sound switch does not count as a gesture, because that switch toggles
      // only through its own click.
      if (regions.hit(event.x, event.y) == sound_switch_id) continue;
      gesture = true;
      break;
    }
    // A pressed key counts as a gesture only when none of the keys this frame is Escape.
    if (!gesture && !pressed_keys.empty() && !any_key_named(pressed_keys, "Escape")) gesture = true;
    if (gesture) {
      sound_on = 1;
      changed = true;
    }
  }
  // A failed push keeps switch_pending at 1, so the flag is pushed again next frame even with no
  // change, and a success clears it.
  if (changed || switch_pending != 0) switch_pending = sink.push(switch_message(sound_on != 0)) ? 0 : 1;
  return changed;
}

void SoundControls::send_frame(float velocity, float volume, SynthSink& sink) {
  // Results are ignored, so events dropped by a full sink are not retried, unlike the switch
  // message.
  for (const SoundEvent& event : events) sink.push(event_message(event));
  events.clear();
  sink.push(energy_message(velocity, volume));
}

}  // namespace portfolio
