/*
 * Works out how many CPUs the process may use and how much memory the machine has, from procfs and
 * cgroup files read under root. available_cpus uses the affinity mask, then the online count.
 * cgroup_cpu_quota reads /proc/self/cgroup and uses cpu.max for a version 2 entry and
 * cfs_quota_us/cfs_period_us for version 1 entries that name cpu. For each entry it walks from the
 * process's cgroup up to the mount point, and it keeps the smallest quota of all. read_device_info
 * takes the smaller of CPUs and quota and adds meminfo's total.
 */
#include "device_info.hpp"

#include <sched.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace tessarin {
namespace {

// Whole file as text; none when it cannot be opened.
std::optional<std::string> read_text(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The whole trimmed text must be a number: "100" parses, while "100us" or "" give none.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  s = trim(s);
  std::int64_t value = 0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  if (result.ec != std::errc{} || result.ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty fields are kept: "a,,b" gives "a", "" and "b", and an empty input gives one empty part.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(separator, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// limit / period in whole CPUs, at least 1; none for "max", unparsable values or a zero period.
std::optional<std::uint64_t> quota_of(std::optional<std::int64_t> limit,
                                      std::optional<std::int64_t> period) {
  // Version 1's unlimited quota of -1 and any zero or unparsable side give none.
  if (!limit || !period || *limit <= 0 || *period <= 0) return std::nullopt;
  // Integer division rounds down: 150000 / 100000 gives 1, and 50000 / 100000 gives 0, which
  // becomes 1.
  const std::int64_t cpus = *limit / *period;
  return static_cast<std::uint64_t>(cpus < 1 ? 1 : cpus);
}

std::optional<std::uint64_t> min_quota(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  // None means no limit, so the other side wins; with both present the smaller wins.
  return *a < *b ? a : b;
}

// Mount point and mount root of a cgroup hierarchy from mountinfo: version 2 ("cgroup2"), or the
// version 1 hierarchy whose super options name the cpu controller.
struct Mount {
  std::string point;
  std::string root;
};

// In each mountinfo line, field 3 is the mount root and field 4 the mount point; after " - " come
// the filesystem type and, third, the super options. The first matching line wins.
std::optional<Mount> find_mount(const std::string& root, bool v2) {
  const auto text = read_text(root + "/proc/self/mountinfo");
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const auto before = split(std::string_view(line).substr(0, dash), ' ');
    const auto after = split(std::string_view(line).substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    if (v2 && after[0] == "cgroup2") return Mount{std::string(before[4]), std::string(before[3])};
    if (!v2 && after[0] == "cgroup") {
      for (auto option : split(after[2], ',')) {
        if (option == "cpu") return Mount{std::string(before[4]), std::string(before[3])};
      }
    }
  }
  return std::nullopt;
}

// Walks from mount/path up to the mount point, reading `read_dir` in each directory.
template <typename ReadDir>
std::optional<std::uint64_t> walk(const std::string& mount, std::string path, ReadDir read_dir) {
  // Example: mount "/sys/fs/cgroup" and path "/a/b" read "/sys/fs/cgroup/a/b", then
  // "/sys/fs/cgroup/a", then "/sys/fs/cgroup" itself.
  std::optional<std::uint64_t> best;
  for (;;) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    best = min_quota(best, read_dir(mount + path));
    if (path.empty()) break;
    const std::size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
  return best;
}

std::string relative_to_root(std::string path, const std::string& mount_root) {
  // Makes the cgroup path relative to the mount's root: with root "/a", the path "/a/b" becomes
  // "/b".
  if (mount_root != "/" && path.compare(0, mount_root.size(), mount_root) == 0) {
    path = path.substr(mount_root.size());
  }
  return path;
}

}  // namespace

std::optional<std::uint64_t> available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // pid 0 means the calling thread's affinity mask.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::uint64_t>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<std::uint64_t>(online);
  return std::nullopt;
}

std::optional<std::uint64_t> cgroup_cpu_quota(const std::string& root) {
  const auto text = read_text(root + "/proc/self/cgroup");
  if (!text) return std::nullopt;
  std::optional<std::uint64_t> best;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    // hierarchy-id:controllers:path
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    // The version 2 line has hierarchy id 0 and an empty controller list, as in "0::/path".
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      const auto mount = find_mount(root, true);
      // Without a cgroup2 line in mountinfo, falls back to /sys/fs/cgroup and uses the path
      // unchanged.
      const std::string point = root + (mount ? mount->point : "/sys/fs/cgroup");
      const std::string rel = mount ? relative_to_root(path, mount->root) : path;
      best = min_quota(best, walk(point, rel, [](const std::string& dir) {
        const auto cpu_max = read_text(dir + "/cpu.max");
        if (!cpu_max) return std::optional<std::uint64_t>{};
        const auto fields = split(trim(*cpu_max), ' ');
        if (fields.size() < 2 || fields[0] == "max") return std::optional<std::uint64_t>{};
        return quota_of(parse_i64(fields[0]), parse_i64(fields[1]));
      }));
      continue;
    }
    bool has_cpu = false;
    for (auto controller : split(controllers, ',')) has_cpu = has_cpu || controller == "cpu";
    if (!has_cpu) continue;
    std::optional<std::string> point;
    std::string rel = path;
    // The usual version 1 locations are tried first; a directory counts when its cpu.cfs_period_us
    // reads.
    for (const char* candidate : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
      if (read_text(root + candidate + "/cpu.cfs_period_us")) {
        point = root + candidate;
        break;
      }
    }
    if (!point) {
      const auto mount = find_mount(root, false);
      if (!mount) continue;
      point = root + mount->point;
      rel = relative_to_root(path, mount->root);
    }
    // Each hierarchy's walk adds to the same minimum, so the tightest quota anywhere wins.
    best = min_quota(best, walk(*point, rel, [](const std::string& dir) {
      const auto quota = read_text(dir + "/cpu.cfs_quota_us");
      const auto period = read_text(dir + "/cpu.cfs_period_us");
      if (!quota || !period) return std::optional<std::uint64_t>{};
      return quota_of(parse_i64(*quota), parse_i64(*period));
    }));
  }
  return best;
}

double total_memory_gib(const std::string& meminfo_path) {
  const auto text = read_text(meminfo_path);
  if (!text) return 0.0;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("MemTotal:", 0) != 0) continue;
    std::istringstream words(line.substr(9));
    std::string word;
    // The first word after the label is the size in kB.
    if (!(words >> word)) return 0.0;
    std::uint64_t kib = 0;
    const auto result = std::from_chars(word.data(), word.data() + word.size(), kib);
    if (result.ec != std::errc{} || result.ptr != word.data() + word.size()) return 0.0;
    // kB to GiB: 16777216 gives 16.0.
    return static_cast<double>(kib) / 1048576.0;
  }
  return 0.0;
}

DeviceInfo read_device_info(const std::string& root, std::optional<std::uint64_t> cpus) {
  DeviceInfo info;
  std::optional<std::uint64_t> threads = cpus;
  if (const auto quota = cgroup_cpu_quota(root)) {
    // The quota can only lower the CPU count; it stands alone when the count is unknown.
    threads = threads ? std::min(*threads, *quota) : *quota;
  }
  // 4 when neither source gave a number; a count of 0 passed in becomes 1.
  info.hardware_threads = threads ? std::max<std::uint64_t>(*threads, 1) : 4;
  info.memory = total_memory_gib(root + "/proc/meminfo");
  return info;
}

// An empty root reads the live system's files.
DeviceInfo DeviceInfo::read() { return read_device_info("", available_cpus()); }

}  // namespace tessarin
