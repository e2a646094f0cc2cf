// tessarin::gpu::testing: helpers for GPU tests (never linked into the program).
// - A headless device on the first adapter with the Khronos validation layer on: any validation
//   message fails the running GoogleTest test. GPU errors the layer reports through its
//   uncaptured-error callback are collected; a test that expects none calls expect_no_errors().
// - SPIR-V reflection and a check that a ShaderSource binding table agrees with its SPIR-V
//   (set, binding, name, kind, uniform block size, member offsets and sizes).
// - Blocking read-back of one texture subresource.
// Threading: one test thread. Errors: creation problems are GoogleTest failures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tessarin/gpu.hpp>

namespace tessarin::gpu::testing {

// An instance descriptor with the validation layer on (messages fail the test) and the seams.
InstanceDescriptor validating_instance(TestingSeams seams = {});

struct HeadlessDevice {
  Instance instance;
  Adapter adapter;
  Device device;
  Queue queue;
  // Messages of the uncaptured-error callback, in order (shared with the callback).
  std::shared_ptr<std::vector<std::string>> errors = std::make_shared<std::vector<std::string>>();
  // Device-lost callback calls as (reason, message).
  std::shared_ptr<std::vector<std::pair<DeviceLostReason, std::string>>> losses =
      std::make_shared<std::vector<std::pair<DeviceLostReason, std::string>>>();

  // Returns and clears the collected errors.
  std::vector<std::string> take_errors();
  // Fails the test when errors were collected (and clears them).
  void expect_no_errors();
};

struct HeadlessOptions {
  Features required_features;
  TestingSeams seams;
};

// Null (with a test failure) when no adapter or device is granted.
std::unique_ptr<HeadlessDevice> make_headless_device(const HeadlessOptions& options = {});

// Blocking read-back of one subresource as tightly packed rows (width * bytes per texel each).
std::vector<std::byte> read_texture(const Device& device, const Texture& texture, uint32_t mip_level = 0,
                                    uint32_t array_layer = 0);
// Blocking read of a whole buffer (through a MapRead copy).
std::vector<std::byte> read_buffer(const Device& device, const Buffer& buffer);

// [SECTION] Reflection

struct ReflectedMember {
  std::string name;
  uint32_t offset = 0;
  uint32_t size = 0;
};
struct ReflectedBinding {
  std::string name;  // the variable's name (a block's instance name)
  uint32_t set = 0;
  uint32_t binding = 0;
  BindingType type = BindingType::UniformBuffer;  // samplers reflect as FilteringSampler
  TextureViewDimension view_dimension = TextureViewDimension::D2;
  bool multisampled = false;
  bool integer_texture = false;  // sampled type is int or uint
  uint64_t block_size = 0;       // uniform and storage blocks
  std::vector<ReflectedMember> members;
};
struct Reflection {
  std::vector<ReflectedBinding> bindings;  // ordered by (set, binding)
  std::string error;                       // non-empty when the words are not valid SPIR-V
};
Reflection reflect(std::span<const uint32_t> spirv);

// Every disagreement between the table and the SPIR-V of all entry points, as readable lines;
// empty when they agree. Each entry point's declared bindings must be in the table with the same
// group, binding, kind and, for blocks, size and members; each table entry must be declared by
// at least one entry point.
std::vector<std::string> check_shader_source(const ShaderSource& source);

}  // namespace tessarin::gpu::testing
