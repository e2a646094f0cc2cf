// What the machine offers the app for its quality choices: hardware threads the process may use
// (affinity mask, lowered to a cgroup CPU quota) and total memory. Read once on the main thread;
// never fails: unknown values fall back (threads 4 when nothing can be counted, memory 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

struct DeviceInfo {
  std::uint64_t hardware_threads = 1;  // at least 1
  double memory = 0.0;                 // GiB, 0 when unknown

  static DeviceInfo read();
};

// The pieces, with every file path under `root` ("" for the live system) so tests can use fixtures.
// The number of CPUs in the affinity mask, else the online processors; none when neither reads.
std::optional<std::uint64_t> available_cpus();
// The smallest whole-CPU quota from the process's cgroup up to its mount point (at least 1), or
// none when no quota applies.
std::optional<std::uint64_t> cgroup_cpu_quota(const std::string& root);
// "MemTotal:" of meminfo in GiB, 0 when missing or unparsable.
double total_memory_gib(const std::string& meminfo_path);
DeviceInfo read_device_info(const std::string& root, std::optional<std::uint64_t> cpus);

}  // namespace tessarin
