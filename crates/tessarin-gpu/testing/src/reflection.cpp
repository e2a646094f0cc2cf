// A small SPIR-V reader for tests: the descriptor variables of a module with their names, kinds
// and (for blocks) sizes and member layout; and the check of a binding table against it.
#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#include <tessarin/gpu_testing.hpp>

namespace tessarin::gpu::testing {

namespace {

// Opcode values of the SPIR-V instructions the reader keeps; the parse loop's default case skips
// every other opcode.
enum : uint32_t {
  kOpName = 5, kOpMemberName = 6, kOpTypeBool = 20, kOpTypeInt = 21, kOpTypeFloat = 22, kOpTypeVector = 23,
  kOpTypeMatrix = 24, kOpTypeImage = 25, kOpTypeSampler = 26, kOpTypeSampledImage = 27, kOpTypeArray = 28,
  kOpTypeRuntimeArray = 29, kOpTypeStruct = 30, kOpTypePointer = 32, kOpConstant = 43, kOpVariable = 59,
  kOpDecorate = 71, kOpMemberDecorate = 72,
};
enum : uint32_t { kBlock = 2, kBufferBlock = 3, kArrayStride = 6, kMatrixStride = 7, kBinding = 33, kSet = 34,
                  kOffset = 35, kNonWritable = 24 };

// Holds a type instruction's opcode and the words after its result id. So operands[0] is the first
// operand: the component type of a vector, or the storage class of a pointer, whose pointee is
// operands[1].
struct Type {
  uint32_t op = 0;
  std::vector<uint32_t> operands;
};

// Unpacks a SPIR-V literal string: four chars per word, lowest byte first, ending at the first
// zero byte. If no zero byte comes within `count` words, all 4 * count bytes are returned.
std::string read_string(const uint32_t* words, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    for (int b = 0; b < 4; ++b) {
      char c = static_cast<char>((words[i] >> (8 * b)) & 0xFF);
      if (c == 0) return s;
      s += c;
    }
  }
  return s;
}

}  // namespace

// Works in two passes. One walk over the instructions files names, decorations, constants, types
// and variables into maps keyed by id. Then each variable with both a set and a binding is
// classified. Lookups with operator[] insert empty entries, so a missing id reads as zero or as a
// Type with op 0.
Reflection reflect(std::span<const uint32_t> words) {
  Reflection out;
  // Five header words come before the first instruction, and the first of them must be the SPIR-V
  // magic number.
  if (words.size() < 5 || words[0] != 0x07230203u) {
    out.error = "not SPIR-V";
    return out;
  }
  std::unordered_map<uint32_t, std::string> names;
  std::unordered_map<uint64_t, std::string> member_names;
  std::unordered_map<uint32_t, Type> types;
  std::unordered_map<uint32_t, uint32_t> constants;
  std::unordered_map<uint32_t, std::unordered_map<uint32_t, uint32_t>> decorations;  // id -> decoration -> value
  std::unordered_map<uint64_t, std::unordered_map<uint32_t, uint32_t>> member_decorations;
  struct Var {
    uint32_t id, type, storage;
  };
  std::vector<Var> variables;
  // Packs a struct id into the high 32 bits and a member index into the low 32: id 7, member 2
  // gives 0x0000000700000002.
  auto key = [](uint32_t id, uint32_t member) { return (uint64_t(id) << 32) | member; };
  for (size_t i = 5; i < words.size();) {
    // The first word of each instruction holds the opcode in its low 16 bits and the total word
    // count, this word included, in its high 16.
    const uint32_t op = words[i] & 0xFFFF, count = words[i] >> 16;
    // A zero count would never advance i, and a count past the end would read beyond the module,
    // so both stop the parse with an error.
    if (count == 0 || i + count > words.size()) {
      out.error = "truncated instruction";
      return out;
    }
    const uint32_t* w = &words[i];
    switch (op) {
      case kOpName:
        if (count >= 3) names[w[1]] = read_string(w + 2, count - 2);
        break;
      case kOpMemberName:
        if (count >= 4) member_names[key(w[1], w[2])] = read_string(w + 3, count - 3);
        break;
      case kOpDecorate:
        // Decorations without an operand, such as BufferBlock or NonWritable, are stored as 1 so
        // that count() shows their presence. A later decoration of the same kind overwrites the
        // earlier one.
        if (count >= 3) decorations[w[1]][w[2]] = count >= 4 ? w[3] : 1;
        break;
      case kOpMemberDecorate:
        if (count >= 4) member_decorations[key(w[1], w[2])][w[3]] = count >= 5 ? w[4] : 1;
        break;
      case kOpConstant:
        // OpConstant gives w[2] as the result id and w[3] as the low word of the value; array
        // lengths are looked up here.
        if (count >= 4) constants[w[2]] = w[3];
        break;
      case kOpVariable:
        if (count >= 4) variables.push_back({w[2], w[1], w[3]});
        break;
      case kOpTypeBool: case kOpTypeInt: case kOpTypeFloat: case kOpTypeVector: case kOpTypeMatrix:
      case kOpTypeImage: case kOpTypeSampler: case kOpTypeSampledImage: case kOpTypeArray:
      case kOpTypeRuntimeArray: case kOpTypeStruct: case kOpTypePointer:
        if (count >= 2) types[w[1]] = Type{op, std::vector<uint32_t>(w + 2, w + count)};
        break;
      default: break;
    }
    i += count;
  }
  // Byte size of a type inside a block; matrix and array strides come from decorations.
  std::function<uint64_t(uint32_t, uint32_t)> size_of = [&](uint32_t id, uint32_t matrix_stride) -> uint64_t {
    // Unknown ids, and every opcode not listed below (runtime arrays, images, pointers), measure
    // 0. So a block ending in a runtime array measures only up to that member's offset.
    auto it = types.find(id);
    if (it == types.end()) return 0;
    const Type& t = it->second;
    switch (t.op) {
      case kOpTypeBool: return 4;
      case kOpTypeInt:
      case kOpTypeFloat: return t.operands.empty() ? 0 : t.operands[0] / 8;
      case kOpTypeVector: return t.operands.size() < 2 ? 0 : size_of(t.operands[0], 0) * t.operands[1];
      // Columns times the MatrixStride of the enclosing member: 4 columns at stride 16 give 64
      // bytes. With no stride the matrix measures 0.
      case kOpTypeMatrix: return t.operands.size() < 2 ? 0 : uint64_t(matrix_stride) * t.operands[1];
      case kOpTypeArray: {
        if (t.operands.size() < 2) return 0;
        auto stride = decorations[id].find(kArrayStride);
        // ArrayStride times the length constant: stride 16 and length 3 give 48. A missing stride
        // or an unknown length constant gives 0.
        return (stride == decorations[id].end() ? 0 : stride->second) * uint64_t(constants[t.operands[1]]);
      }
      case kOpTypeStruct: {
        uint64_t end = 0;
        // A struct ends where its furthest member ends, at offset plus size. Members at 0 (16
        // bytes) and at 16 (64 bytes) give 80, whatever order the members are listed in.
        for (uint32_t m = 0; m < t.operands.size(); ++m) {
          auto& md = member_decorations[key(id, m)];
          const uint64_t offset = md.count(kOffset) != 0 ? md[kOffset] : 0;
          end = std::max(end, offset + size_of(t.operands[m], md.count(kMatrixStride) != 0 ? md[kMatrixStride] : 0));
        }
        return end;
      }
      default: return 0;
    }
  };
  for (const Var& v : variables) {
    auto& d = decorations[v.id];
    if (d.count(kSet) == 0 || d.count(kBinding) == 0) continue;
    ReflectedBinding b;
    b.set = d[kSet];
    b.binding = d[kBinding];
    b.name = names[v.id];
    // The variable's type is a pointer whose second operand is the pointee. Without it, id 0 is
    // looked up and the variable reaches the final skip.
    uint32_t pointee = types[v.type].operands.size() >= 2 ? types[v.type].operands[1] : 0;
    const Type& t = types[pointee];
    if (t.op == kOpTypeStruct) {
      auto& sd = decorations[pointee];
      // Storage class 12, or a BufferBlock decoration on the struct, makes the block a storage
      // buffer; anything else is a uniform buffer.
      const bool storage = v.storage == 12 || sd.count(kBufferBlock) != 0;
      bool read_only = d.count(kNonWritable) != 0;
      for (uint32_t m = 0; m < t.operands.size(); ++m) {
        auto& md = member_decorations[key(pointee, m)];
        if (md.count(kNonWritable) != 0) read_only = true;
        b.members.push_back({member_names[key(pointee, m)], md.count(kOffset) != 0 ? md[kOffset] : 0,
                             static_cast<uint32_t>(size_of(t.operands[m], md.count(kMatrixStride) ? md[kMatrixStride] : 0))});
      }
      b.type = !storage ? BindingType::UniformBuffer
               : read_only ? BindingType::ReadOnlyStorageBuffer
                           : BindingType::StorageBuffer;
      b.block_size = size_of(pointee, 0);
    } else if (t.op == kOpTypeSampler) {
      b.type = BindingType::FilteringSampler;
    } else if (t.op == kOpTypeImage || t.op == kOpTypeSampledImage) {
      const Type& image = t.op == kOpTypeImage ? t : types[t.operands.empty() ? 0 : t.operands[0]];
      b.type = BindingType::Texture;
      if (image.operands.size() >= 5) {
        // The image operands are sampled type, Dim, depth, Arrayed and MS. Dim 3 maps to Cube; any
        // other Dim maps to D2 or D2Array according to Arrayed.
        const uint32_t dim = image.operands[1], arrayed = image.operands[3], ms = image.operands[4];
        b.view_dimension = dim == 3 ? TextureViewDimension::Cube
                           : arrayed != 0 ? TextureViewDimension::D2Array
                                          : TextureViewDimension::D2;
        b.multisampled = ms != 0;
        b.integer_texture = types[image.operands[0]].op == kOpTypeInt;
      }
    } else {
      continue;
    }
    out.bindings.push_back(std::move(b));
  }
  std::sort(out.bindings.begin(), out.bindings.end(), [](const ReflectedBinding& a, const ReflectedBinding& b) {
    return std::pair(a.set, a.binding) < std::pair(b.set, b.binding);
  });
  return out;
}

namespace {
// Buffer kinds must match exactly. Any sampler kind in the table accepts the reflected sampler,
// since reflect reports every sampler as FilteringSampler. A texture must also match dimension,
// multisampling and integer-ness, which the table states as a Uint or Sint sample type.
bool kind_fits(const ShaderBinding& t, const ReflectedBinding& r) {
  switch (t.type) {
    case BindingType::UniformBuffer:
    case BindingType::StorageBuffer:
    case BindingType::ReadOnlyStorageBuffer: return r.type == t.type;
    case BindingType::FilteringSampler:
    case BindingType::NonFilteringSampler:
    case BindingType::ComparisonSampler: return r.type == BindingType::FilteringSampler;
    case BindingType::Texture:
      return r.type == BindingType::Texture && r.view_dimension == t.view_dimension &&
             r.multisampled == t.multisampled &&
             r.integer_texture == (t.sample_type == TextureSampleType::Uint || t.sample_type == TextureSampleType::Sint);
  }
  // Reached only for a table type outside the listed enumerators.
  return false;
}
}  // namespace

// Collects every problem as a message instead of stopping at the first. It checks duplicate table
// entries, then each entry point's reflected bindings against the table, then table entries that
// no entry point used. An empty vector means the table and the shaders agree.
std::vector<std::string> check_shader_source(const ShaderSource& source) {
  std::vector<std::string> problems;
  const std::string program = "\"" + std::string(source.label) + "\"";
  // Every pair is reported, so three entries at one group.binding produce three messages.
  for (size_t i = 0; i < source.bindings.size(); ++i)
    for (size_t j = i + 1; j < source.bindings.size(); ++j)
      if (source.bindings[i].group == source.bindings[j].group && source.bindings[i].binding == source.bindings[j].binding)
        problems.push_back(program + ": the table lists " + std::to_string(source.bindings[i].group) + "." +
                           std::to_string(source.bindings[i].binding) + " twice");
  // Parallel to source.bindings. find_if marks only the first of duplicate entries, so a later
  // duplicate is also reported as declared by no entry point.
  std::vector<bool> declared(source.bindings.size(), false);
  for (const ShaderEntryPoint& entry : source.entry_points) {
    const std::string where = program + " entry point \"" + std::string(entry.name) + "\"";
    // Each entry point is reflected on its own, so a binding shared by several entry points is
    // checked, and any mismatch reported, once per entry point.
    Reflection r = reflect(entry.spirv);
    if (!r.error.empty()) {
      problems.push_back(where + ": " + r.error);
      continue;
    }
    for (const ReflectedBinding& b : r.bindings) {
      const std::string at = where + " " + std::to_string(b.set) + "." + std::to_string(b.binding) + " " + b.name;
      auto it = std::find_if(source.bindings.begin(), source.bindings.end(),
                             [&](const ShaderBinding& t) { return t.group == b.set && t.binding == b.binding; });
      if (it == source.bindings.end()) {
        problems.push_back(at + ": missing from the table");
        continue;
      }
      declared[static_cast<size_t>(it - source.bindings.begin())] = true;
      const ShaderBinding& t = *it;
      if (t.name != b.name) problems.push_back(at + ": the table names it \"" + std::string(t.name) + "\"");
      if (!kind_fits(t, b)) problems.push_back(at + ": the table's kind differs from the shader's");
      const bool block = b.type == BindingType::UniformBuffer || b.type == BindingType::StorageBuffer ||
                         b.type == BindingType::ReadOnlyStorageBuffer;
      if (!block) {
        if (t.size != 0 || !t.fields.empty()) problems.push_back(at + ": the table gives a size or fields to a non-block");
        continue;
      }
      if (t.size != b.block_size)
        problems.push_back(at + ": block size " + std::to_string(b.block_size) + ", the table says " +
                           std::to_string(t.size));
      // Storage buffers whose table entry has no fields are checked by size only; uniform buffers
      // always have their members compared.
      if (b.type != BindingType::UniformBuffer && t.fields.empty()) continue;  // storage arrays: size only
      // A count mismatch skips the per-member comparison, which would otherwise pair members at
      // the wrong indices.
      if (t.fields.size() != b.members.size()) {
        problems.push_back(at + ": " + std::to_string(b.members.size()) + " members, the table lists " +
                           std::to_string(t.fields.size()));
        continue;
      }
      for (size_t m = 0; m < b.members.size(); ++m) {
        const ReflectedMember& rm = b.members[m];
        const UniformField& f = t.fields[m];
        // Members are compared by position on name, offset and size together, giving one message
        // per differing member.
        if (f.name != rm.name || f.offset != rm.offset || f.size != rm.size)
          problems.push_back(at + ": member " + std::to_string(m) + " is " + rm.name + " at " +
                             std::to_string(rm.offset) + " (" + std::to_string(rm.size) + " bytes), the table says " +
                             std::string(f.name) + " at " + std::to_string(f.offset) + " (" + std::to_string(f.size) +
                             " bytes)");
      }
    }
  }
  for (size_t i = 0; i < declared.size(); ++i)
    if (!declared[i])
      problems.push_back(program + ": table entry " + std::string(source.bindings[i].name) +
                         " is declared by no entry point");
  return problems;
}

}  // namespace tessarin::gpu::testing
