/*
 * Checks the CPU quota read from cgroup fixture trees under TESSARIN_RUNTIME_FIXTURES, and the
 * thread count and memory that read_device_info derives from a tree and an affinity count.
 */
#include <gtest/gtest.h>

#include <string>

#include "device_info.hpp"

namespace tessarin {
namespace {

const std::string kFixtures = TESSARIN_RUNTIME_FIXTURES;

TEST(DeviceInfo, CgroupQuotas) {
  struct Case {
    const char* root;
    std::optional<std::uint64_t> quota;
  };
  for (const Case c : {
           Case{"v2-quota", 2},          // 250000 100000 below a parent with max
           Case{"v2-max", std::nullopt}, // "max" everywhere
           Case{"v2-zero-period", std::nullopt},
           Case{"v2-small", 1},          // 50000 100000: at least one CPU
           Case{"v1-quota", 3},          // parent 300000/100000, child -1
           Case{"none", std::nullopt},
       }) {
    // A quota is quota / period rounded down, but never below 1: 250000 / 100000 gives 2. A zero
    // period or max gives no quota. In v1, a child set to -1 falls back to the parent's limit.
    EXPECT_EQ(cgroup_cpu_quota(kFixtures + "/" + c.root), c.quota) << c.root;
  }
}

TEST(DeviceInfo, ThreadsAreAffinityLoweredToQuota) {
  // The thread count is the lower of the affinity count and the quota: 8 and 2 give 2, and 1 and 2
  // give 1. With no quota, the affinity count of 8 is kept.
  EXPECT_EQ(read_device_info(kFixtures + "/v2-quota", 8).hardware_threads, 2u);
  EXPECT_EQ(read_device_info(kFixtures + "/v2-quota", 1).hardware_threads, 1u);
  EXPECT_EQ(read_device_info(kFixtures + "/v2-max", 8).hardware_threads, 8u);
  EXPECT_EQ(read_device_info(kFixtures + "/none", std::nullopt).hardware_threads, 4u);
  EXPECT_GE(DeviceInfo::read().hardware_threads, 1u);
}

TEST(DeviceInfo, Memory) {
  EXPECT_EQ(read_device_info(kFixtures + "/v2-quota", 1).memory, 1.0);
  EXPECT_EQ(read_device_info(kFixtures + "/v2-max", 1).memory, 0.0);  // unparsable number
  EXPECT_EQ(read_device_info(kFixtures + "/none", 1).memory, 0.0);    // no file
}

}  // namespace
}  // namespace tessarin
