// The device-info readers over a fake root: the input's NUL-separated pieces become the files a
// cgroup v1 or v2 system and /proc offer.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "device_info.hpp"

namespace {

// The input's pieces fill these files in this order, the first piece becoming mountinfo.
const char* const kFiles[] = {
    "proc/self/mountinfo",
    "proc/self/cgroup",
    "proc/meminfo",
    "sys/fs/cgroup/cpu.max",
    "sys/fs/cgroup/app/cpu.max",
    "sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us",
    "sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us",
    "sys/fs/cgroup/cpu,cpuacct/app/cpu.cfs_quota_us",
    "sys/fs/cgroup/cpu,cpuacct/app/cpu.cfs_period_us",
};

const std::string& fake_root() {
  // Built once per process; the pid in the name keeps parallel fuzzing processes from sharing
  // files.
  static const std::string root = [] {
    // Memory-backed when the machine has it: every run rewrites the files.
    const char* dir = std::getenv("TMPDIR");
    // A set TMPDIR wins over /dev/shm.
    if (!dir && std::filesystem::is_directory("/dev/shm")) dir = "/dev/shm";
    std::string path = std::string(dir ? dir : "/tmp") + "/tessarin-device-fuzz-" + std::to_string(getpid());
    for (const char* file : kFiles) std::filesystem::create_directories(std::filesystem::path(path + "/" + file).parent_path());
    return path;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& root = fake_root();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* file : kFiles) {
    // With no NUL left, npos makes the piece the rest of the input and later files get empty
    // pieces, so each file is rewritten on every run and no earlier run's contents remain.
    const std::size_t cut = rest.find('\0');
    const std::string_view piece = rest.substr(0, cut);
    const std::string path = root + "/" + file;
    // If the open fails, the file keeps the contents from the run before.
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
      std::fwrite(piece.data(), 1, piece.size(), out);
      std::fclose(out);
    }
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  const auto quota = tessarin::cgroup_cpu_quota(root);
  // A reported quota must never be zero.
  if (quota && *quota == 0) __builtin_trap();
  const tessarin::DeviceInfo info = tessarin::read_device_info(root, 8);
  // The negated test traps on a NaN memory figure as well as a negative one.
  if (info.hardware_threads == 0 || !(info.memory >= 0.0)) __builtin_trap();
  return 0;
}
