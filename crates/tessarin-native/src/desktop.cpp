/*
 * Links the app to the Linux desktop through child processes started with posix_spawnp and an
 * argument vector. run_capture collects a child's standard output through a pipe.
 * system_reduced_motion uses it to ask gsettings whether animations are enabled. A detached
 * watcher thread repeats that question each second while it can still lock its weak_ptr, so it
 * ends within about a second of the last owner letting go. open_link starts the opener and leaves
 * reaping it to a detached thread; fatal stops the process without running exit handlers.
 */
#include "desktop.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

// Passed to each child so it inherits this process's environment.
extern char** environ;

namespace tessarin {
namespace {

// Runs a command with stdout into a pipe and stderr discarded, waits, returns what it printed.
// False when it cannot be started.
bool run_capture(const char* program, char* const argv[], std::string& output) {
  int pipe_fds[2];
  // O_CLOEXEC keeps these ends out of the child and other children; the child gets the write end
  // only through the dup2 onto its stdout.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must close, or read would never see end of file and the
  // loop would block.
  close(pipe_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    return false;
  }
  char buffer[256];
  for (;;) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      // Keeps at most about 4 KiB but goes on reading to the end, so a chatty child never blocks
      // on a full pipe.
      if (output.size() < 4096) output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  // Reaps the child so it leaves no zombie; its exit status is ignored.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace

bool reduced_motion_from_output(std::string_view output) {
  // gsettings prints "false" when animations are disabled, which means reduced motion; "true",
  // empty output or anything else gives false.
  return output.size() >= 5 && output.substr(0, 5) == "false";
}

bool system_reduced_motion() {
  char program[] = "gsettings";
  char get[] = "get";
  char schema[] = "org.gnome.desktop.interface";
  char key[] = "enable-animations";
  char* argv[] = {program, get, schema, key, nullptr};
  std::string output;
  if (!run_capture(program, argv, output)) return false;
  return reduced_motion_from_output(output);
}

void watch_reduced_motion(std::weak_ptr<std::atomic<bool>> flag) {
  for (;;) {
    // sleep_for resumes after a signal for the remaining time.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Locking each pass is what ends the thread once the flag's owners have released it.
    std::shared_ptr<std::atomic<bool>> strong = flag.lock();
    if (!strong) return;
    // Relaxed ordering: the flag is a lone value read by polling, with no other data published
    // through it.
    strong->store(system_reduced_motion(), std::memory_order_relaxed);
  }
}

bool start_reduced_motion_watcher(std::weak_ptr<std::atomic<bool>> flag) {
  try {
    // std::thread throws std::system_error when no thread can be started; that case gives false.
    std::thread([flag = std::move(flag)]() mutable {
      set_thread_name("tessarin-reduced-motion");
      watch_reduced_motion(std::move(flag));
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void open_link_with(const char* program, std::string_view address) {
  std::string program_text(program);
  std::string address_text(address);
  // posix_spawnp takes non-const char pointers, so the texts are copied into owned strings.
  char* argv[] = {program_text.data(), address_text.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (error != 0) {
    std::fprintf(stderr, "[tessarin-native] couldn't open %s: %s\n", address_text.c_str(),
                 std::strerror(error));
    return;
  }
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // The child is already running here, so having no waiter thread ends the process.
    fatal("failed to spawn thread");
  }
}

void open_link(std::string_view address) { open_link_with("xdg-open", address); }

void set_thread_name(std::string_view name) {
  char buffer[16];
  // Linux thread names are at most 15 bytes plus the terminator.
  const std::size_t length = name.size() < 15 ? name.size() : 15;
  std::memcpy(buffer, name.data(), length);
  buffer[length] = '\0';
  pthread_setname_np(pthread_self(), buffer);
}

void fatal(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // _Exit skips exit handlers and stream flushing, which is why both streams are flushed first.
  std::_Exit(1);
}

}  // namespace tessarin
