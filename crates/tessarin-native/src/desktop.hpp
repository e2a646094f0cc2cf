// Desktop integration: the animation preference ("gsettings", polled every second on the thread
// "tessarin-reduced-motion"), opening addresses with "xdg-open", thread names and fatal stops.
// Commands are started with an argument vector (posix_spawn), never through a shell.
// Failures: the preference reads as false; an opener that cannot start prints one line.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

namespace tessarin {

// True when the desktop asks for reduced motion; false on any failure.
bool system_reduced_motion();
// The answer for a settings tool's standard output: it begins with the five bytes "false".
bool reduced_motion_from_output(std::string_view output);
// Body of the watcher thread: every second, store the answer into the flag while it has an owner.
void watch_reduced_motion(std::weak_ptr<std::atomic<bool>> flag);
// Starts the detached watcher thread; false when it could not be started.
bool start_reduced_motion_watcher(std::weak_ptr<std::atomic<bool>> flag);

// Starts the desktop's opener for `address` and returns at once; a waiter thread reaps it.
void open_link(std::string_view address);
// The same with another opener program (tests).
void open_link_with(const char* program, std::string_view address);

// Names the calling thread; names longer than Linux's 15 bytes are shortened when set.
void set_thread_name(std::string_view name);

// Prints the message and a line end to standard error and ends the process with status 1.
[[noreturn]] void fatal(std::string_view message);

}  // namespace tessarin
