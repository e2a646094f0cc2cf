// Just enough SPIR-V reading for layouts: which descriptors a stage declares and which vertex
// input locations it reads.
#include <algorithm>
#include <unordered_map>

#include "internal.hpp"

namespace tessarin::gpu::detail {

SpirvScan scan_spirv(std::span<const uint32_t> words) {
  SpirvScan scan;
  if (words.size() < 5 || words[0] != 0x07230203u) return scan;
  struct Decorations {
    int64_t set = -1, binding = -1, location = -1;
    bool builtin = false;
  };
  std::unordered_map<uint32_t, Decorations> decorations;
  std::unordered_map<uint32_t, uint32_t> pointee;         // pointer type -> pointed type
  std::unordered_map<uint32_t, uint32_t> matrix_columns;  // matrix type -> columns
  struct Variable {
    uint32_t id, type, storage;
  };
  std::vector<Variable> variables;
  for (size_t i = 5; i < words.size();) {
    const uint32_t opcode = words[i] & 0xFFFFu;
    const uint32_t count = words[i] >> 16;
    if (count == 0 || i + count > words.size()) return scan;
    const uint32_t* op = &words[i];
    if (opcode == 71 && count >= 3) {  // OpDecorate
      Decorations& d = decorations[op[1]];
      if (op[2] == 34 && count >= 4) d.set = op[3];
      if (op[2] == 33 && count >= 4) d.binding = op[3];
      if (op[2] == 30 && count >= 4) d.location = op[3];
      if (op[2] == 11) d.builtin = true;
    } else if (opcode == 32 && count >= 4) {  // OpTypePointer
      pointee[op[1]] = op[3];
    } else if (opcode == 24 && count >= 4) {  // OpTypeMatrix
      matrix_columns[op[1]] = op[3];
    } else if (opcode == 59 && count >= 4) {  // OpVariable
      variables.push_back({op[2], op[1], op[3]});
    }
    i += count;
  }
  // Counts read from the module are bounded by its length: a module lists no more input slots
  // than it has words, and no location runs past the 32-bit range.
  const uint64_t slot_budget = words.size();
  uint64_t slots_listed = 0;
  for (const Variable& v : variables) {
    auto it = decorations.find(v.id);
    if (it == decorations.end()) continue;
    const Decorations& d = it->second;
    if ((v.storage == 0 || v.storage == 2 || v.storage == 12) && d.set >= 0 && d.binding >= 0) {
      scan.bindings.emplace_back(static_cast<uint32_t>(d.set), static_cast<uint32_t>(d.binding));
    } else if (v.storage == 1 && d.location >= 0 && !d.builtin) {
      uint64_t slots = 1;
      auto p = pointee.find(v.type);
      if (p != pointee.end()) {
        auto m = matrix_columns.find(p->second);
        if (m != matrix_columns.end()) slots = m->second;
      }
      slots_listed += slots;
      if (slots_listed > slot_budget || static_cast<uint64_t>(d.location) + slots > (uint64_t{1} << 32)) {
        return SpirvScan{};
      }
      for (uint64_t k = 0; k < slots; ++k) {
        scan.input_locations.push_back(static_cast<uint32_t>(static_cast<uint64_t>(d.location) + k));
      }
    }
  }
  std::sort(scan.bindings.begin(), scan.bindings.end());
  std::sort(scan.input_locations.begin(), scan.input_locations.end());
  scan.ok = true;
  return scan;
}

}  // namespace tessarin::gpu::detail
