// [SECTION] Byte cursor  [SECTION] Boxes  [SECTION] Track boxes  [SECTION] Sample index
#include "video/mp4_reader.hpp"


namespace tessarin::video {

namespace {

// [SECTION] Byte cursor: every read checks what is left and fails instead of reading past it.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // Every advance checks against left() first, so pos_ never passes the end and this subtraction
  // never wraps.
  std::uint64_t left() const { return bytes_.size() - pos_; }
  bool skip(std::uint64_t n) {
    if (n > left()) return false;
    pos_ += n;
    return true;
  }
  bool u8(std::uint8_t& v) { return read(v, 1); }
  bool u16(std::uint16_t& v) { return read(v, 2); }
  bool u32(std::uint32_t& v) { return read(v, 4); }
  bool u64(std::uint64_t& v) { return read(v, 8); }
  bool take(std::uint64_t n, std::span<const std::uint8_t>& out) {
    if (n > left()) return false;
    out = bytes_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  std::span<const std::uint8_t> rest() const { return bytes_.subspan(pos_); }

 private:
  template <class T>
  bool read(T& v, std::size_t n) {
    if (n > left()) return false;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value = (value << 8) | bytes_[pos_ + i];
    v = static_cast<T>(value);
    pos_ += n;
    return true;
  }
  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

// [SECTION] Boxes: a box header with 32-bit, 64-bit or to-the-end size, checked against its parent.
struct Box {
  std::uint32_t type = 0;
  std::span<const std::uint8_t> payload;
};

// Packs four characters in the same big-endian order that Cursor::u32 uses to read a box type, so
// fourcc("moov") equals the type word of a movie box.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

const std::string kTruncatedBox = "malformed MP4: a box runs past its container";

// Splits `bytes` into boxes; false with the error text when a header or size is wrong.
bool split_boxes(std::span<const std::uint8_t> bytes, std::vector<Box>& out, std::string& error) {
  // Payloads are views into `bytes` and nothing is copied, so they stay valid only as long as the
  // caller's data.
  Cursor c(bytes);
  while (c.left() > 0) {
    // The bytes left before this header: the most a box starting here may span, header included.
    const std::uint64_t start_left = c.left();
    std::uint32_t size32 = 0;
    Box box;
    if (!c.u32(size32) || !c.u32(box.type)) {
      error = kTruncatedBox;
      return false;
    }
    std::uint64_t size = size32;
    std::uint64_t header = 8;
    // A size of 1 means a 64-bit size follows the type, which makes the header 16 bytes.
    if (size32 == 1) {
      if (!c.u64(size)) {
        error = kTruncatedBox;
        return false;
      }
      header = 16;
    } else if (size32 == 0) {
      // A size of 0 means the box runs to the end of its parent.
      size = start_left;
    }
    // A size of 8 gives an empty payload. A size of 4 is smaller than its own header and fails, as
    // does any box longer than what is left.
    if (size < header || size > start_left) {
      error = kTruncatedBox;
      return false;
    }
    // This cannot fail after the check above.
    c.take(size - header, box.payload);
    out.push_back(box);
  }
  return true;
}

// Returns the first box of that type. The pointer points into `boxes` and lasts only while the
// vector is unchanged.
const Box* find(const std::vector<Box>& boxes, std::uint32_t type) {
  for (const Box& b : boxes)
    if (b.type == type) return &b;
  return nullptr;
}

// Drops a full box's version and flags; the version in `version`.
bool full_box(std::span<const std::uint8_t> payload, std::uint8_t& version,
              std::span<const std::uint8_t>& rest) {
  // One version byte and three flag bytes; the flags are dropped unread.
  if (payload.size() < 4) return false;
  version = payload[0];
  rest = payload.subspan(4);
  return true;
}

// [SECTION] Track boxes
const std::string kBadTrack = "malformed MP4: a track header is cut short";

bool read_avcc(std::span<const std::uint8_t> payload, Mp4Track& t) {
  Cursor c(payload);
  std::uint8_t version = 0, profile = 0, compat = 0, level = 0, length = 0, count = 0;
  if (!c.u8(version) || !c.u8(profile) || !c.u8(compat) || !c.u8(level) || !c.u8(length) ||
      !c.u8(count))
    return false;
  // The low two bits give the size of the NAL length field minus one. 0xFF gives 3, so lengths are
  // 4 bytes.
  t.length_size_minus_one = length & 3;
  // The low five bits of this byte count the sequence parameter sets. Each one is a 16-bit length
  // followed by that many bytes, kept as a view into the file.
  for (unsigned i = 0; i < (count & 0x1fu); ++i) {
    std::uint16_t n = 0;
    std::span<const std::uint8_t> nal;
    if (!c.u16(n) || !c.take(n, nal)) return false;
    t.sps.push_back(nal);
  }
  // The picture parameter sets are counted by a full byte.
  if (!c.u8(count)) return false;
  for (unsigned i = 0; i < count; ++i) {
    std::uint16_t n = 0;
    std::span<const std::uint8_t> nal;
    if (!c.u16(n) || !c.take(n, nal)) return false;
    t.pps.push_back(nal);
  }
  return true;
}

bool read_stsd(std::span<const std::uint8_t> payload, Mp4Track& t, std::string& error) {
  std::uint8_t version = 0;
  std::span<const std::uint8_t> rest;
  std::uint32_t count = 0;
  if (!full_box(payload, version, rest)) return false;
  Cursor c(rest);
  if (!c.u32(count)) return false;
  // With no sample descriptions, the track is read without being marked as H.264.
  if (count == 0) return true;
  std::vector<Box> entries;
  if (!split_boxes(c.rest(), entries, error)) return false;
  // Only the first sample description is examined.
  if (entries.empty() || entries[0].type != fourcc("avc1")) return true;  // not H.264
  // Visual sample entry: 6 reserved, data reference index, 16 bytes, width, height, then 50 more.
  Cursor e(entries[0].payload);
  // 24 bytes lead to the width and height. The 50 bytes after them end the fixed fields, leaving
  // the child boxes such as avcC.
  if (!e.skip(24) || !e.u16(t.width) || !e.u16(t.height) || !e.skip(50)) return false;
  std::vector<Box> children;
  if (!split_boxes(e.rest(), children, error)) return false;
  const Box* avcc = find(children, fourcc("avcC"));
  if (avcc == nullptr) return true;  // avc1 without configuration: not usable as H.264
  if (!read_avcc(avcc->payload, t)) {
    error = "malformed MP4: the avcC configuration is cut short";
    return false;
  }
  // Set only after the configuration has parsed.
  t.avc1 = true;
  return true;
}

bool read_mdhd(std::span<const std::uint8_t> payload, Mp4Track& t) {
  std::uint8_t version = 0;
  std::span<const std::uint8_t> rest;
  if (!full_box(payload, version, rest)) return false;
  Cursor c(rest);
  // Version 1 has 64-bit creation and modification times (16 bytes in all) and a 64-bit duration.
  // Version 0 uses 32-bit fields throughout.
  if (version == 1) {
    return c.skip(16) && c.u32(t.timescale) && c.u64(t.duration);
  }
  std::uint32_t duration = 0;
  if (!c.skip(8) || !c.u32(t.timescale) || !c.u32(duration)) return false;
  t.duration = duration;
  return true;
}

bool read_stbl(std::span<const std::uint8_t> payload, Mp4Track& t, std::string& error) {
  std::vector<Box> boxes;
  if (!split_boxes(payload, boxes, error)) return false;
  std::uint8_t version = 0;
  for (const Box& b : boxes) {
    std::span<const std::uint8_t> rest;
    const std::uint32_t type = b.type;
    // The tables are only located here, just past their version and flags. index_track parses them
    // when a sample is first requested. A later box of the same type replaces an earlier one.
    const bool table = type == fourcc("stts") || type == fourcc("ctts") ||
                       type == fourcc("stss") || type == fourcc("stsc") ||
                       type == fourcc("stsz") || type == fourcc("stz2") ||
                       type == fourcc("stco") || type == fourcc("co64");
    if (type == fourcc("stsd")) {
      if (!read_stsd(b.payload, t, error)) {
        // read_stsd can fail without setting text (for a short header or entry count), so a
        // generic message fills in.
        if (error.empty()) error = kBadTrack;
        return false;
      }
      continue;
    }
    if (!table) continue;
    if (!full_box(b.payload, version, rest)) {
      error = kBadTrack;
      return false;
    }
    if (type == fourcc("stts")) t.stts = rest;
    if (type == fourcc("ctts")) {
      t.ctts = rest;
      // Only the composition table's version is kept.
      t.ctts_version = version;
    }
    if (type == fourcc("stss")) {
      t.stss = rest;
      t.has_stss = true;
    }
    if (type == fourcc("stsc")) t.stsc = rest;
    if (type == fourcc("stsz") || type == fourcc("stz2")) {
      t.stsz = rest;
      t.stz2 = type == fourcc("stz2");
    }
    if (type == fourcc("stco") || type == fourcc("co64")) {
      t.stco = rest;
      t.co64 = type == fourcc("co64");
    }
  }
  // The sample count comes from the size table.
  Cursor c(t.stsz);
  std::uint32_t first = 0;
  // Both stsz and stz2 begin with one 32-bit field (a constant size, or the compact field width)
  // followed by the sample count. Without a size table the track has no samples.
  if (t.stsz.empty()) {
    t.sample_count = 0;
  } else if (!c.u32(first) || !c.u32(t.sample_count)) {
    error = kBadTrack;
    return false;
  }
  return true;
}

bool read_trak(std::span<const std::uint8_t> payload, Mp4Track& t, std::string& error) {
  std::vector<Box> boxes;
  if (!split_boxes(payload, boxes, error)) return false;
  const Box* mdia = find(boxes, fourcc("mdia"));
  // A track that lacks mdia, minf or stbl is kept with its defaults and no error.
  if (mdia == nullptr) return true;
  boxes.clear();
  if (!split_boxes(mdia->payload, boxes, error)) return false;
  if (const Box* mdhd = find(boxes, fourcc("mdhd")); mdhd != nullptr && !read_mdhd(mdhd->payload, t)) {
    error = kBadTrack;
    return false;
  }
  if (const Box* hdlr = find(boxes, fourcc("hdlr"))) {
    Cursor c(hdlr->payload);
    std::uint32_t handler = 0;
    // The version and flags plus a reserved word take 8 bytes before the handler type.
    if (!c.skip(8) || !c.u32(handler)) {
      error = kBadTrack;
      return false;
    }
    // Only a "vide" handler marks the track as video.
    t.video_handler = handler == fourcc("vide");
  }
  const Box* minf = find(boxes, fourcc("minf"));
  if (minf == nullptr) return true;
  std::vector<Box> inner;
  if (!split_boxes(minf->payload, inner, error)) return false;
  const Box* stbl = find(inner, fourcc("stbl"));
  if (stbl == nullptr) return true;
  return read_stbl(stbl->payload, t, error);
}

}  // namespace

std::optional<std::string> Mp4Reader::open(std::span<const std::uint8_t> file) {
  // file_ is kept as a view, so the bytes must outlive every later sample call.
  file_ = file;
  tracks_.clear();
  index_.clear();
  // SIZE_MAX in indexed_track_ means no track is indexed yet, so the next sample call builds an
  // index.
  indexed_track_ = static_cast<std::size_t>(-1);
  std::string error;
  std::vector<Box> top;
  if (!split_boxes(file, top, error)) return error;
  const Box* moov = find(top, fourcc("moov"));
  if (moov == nullptr) return std::string("malformed MP4: no movie box");
  std::vector<Box> boxes;
  if (!split_boxes(moov->payload, boxes, error)) return error;
  for (const Box& b : boxes) {
    // Only trak boxes directly inside moov become tracks, in file order.
    if (b.type != fourcc("trak")) continue;
    Mp4Track t;
    // On error, tracks read before the bad one stay in tracks_.
    if (!read_trak(b.payload, t, error)) return error.empty() ? kBadTrack : error;
    // A sample takes at least one byte of the file, so a larger count cannot be right.
    if (t.sample_count > file.size()) return std::string("malformed MP4: more samples than bytes");
    tracks_.push_back(std::move(t));
  }
  return std::nullopt;
}

// [SECTION] Sample index: one entry per sample, every table checked against its own length.
std::optional<std::string> Mp4Reader::index_track(std::size_t track) {
  // sample checks that track is in range before calling this.
  const Mp4Track& t = tracks_[track];
  const std::uint32_t n = t.sample_count;
  const std::string bad_table = "malformed MP4: a sample table is cut short";
  // Rebuilds the index from scratch, with one Entry per sample.
  index_.assign(n, Entry{});

  // Sizes.
  Cursor sz(t.stsz);
  if (n > 0) {
    if (!t.stz2) {
      // A nonzero constant gives every sample that size and no table follows. With zero, one
      // 32-bit size is read per sample. The table's own count is read past, and the sample_count
      // found by open is used instead.
      std::uint32_t constant = 0, count = 0;
      if (!sz.u32(constant) || !sz.u32(count)) return bad_table;
      for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t s = constant;
        if (constant == 0 && !sz.u32(s)) return bad_table;
        index_[i].size = s;
      }
    } else {
      std::uint32_t head = 0, count = 0;
      if (!sz.u32(head) || !sz.u32(count)) return bad_table;
      // The field width sits in the low byte of the first word.
      const unsigned field = head & 0xff;
      if (field != 4 && field != 8 && field != 16) return std::string("malformed MP4: bad compact size field");
      std::uint8_t pair = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        if (field == 4) {
          // 4-bit sizes pack two to a byte, high nibble first: the byte 0x3A gives sizes 3 and
          // then 10.
          if (i % 2 == 0 && !sz.u8(pair)) return bad_table;
          index_[i].size = i % 2 == 0 ? pair >> 4 : pair & 15;
        } else if (field == 8) {
          std::uint8_t v = 0;
          if (!sz.u8(v)) return bad_table;
          index_[i].size = v;
        } else {
          std::uint16_t v = 0;
          if (!sz.u16(v)) return bad_table;
          index_[i].size = v;
        }
      }
    }
  }
  // Samples never overlap in a real file, so together they fit in it.
  std::uint64_t total = 0;
  // total is at most the file size before each addition, and each size fits in 32 bits, so the sum
  // cannot overflow 64 bits.
  for (const Entry& e : index_) {
    total += e.size;
    if (total > file_.size()) return std::string("malformed MP4: samples larger than the file");
  }

  // Decode times: samples past the table keep the last time.
  {
    Cursor c(t.stts);
    std::uint32_t entries = 0;
    // A missing stts leaves every decode time at 0.
    if (!t.stts.empty() && !c.u32(entries)) return bad_table;
    std::uint64_t time = 0;
    std::uint32_t i = 0;
    // Runs are (count, delta) pairs: (3, 512) followed by (1, 1024) give decode times 0, 512, 1024
    // and 1536. Runs that go past n samples are ignored.
    for (std::uint32_t k = 0; k < entries && i < n; ++k) {
      std::uint32_t count = 0, delta = 0;
      if (!c.u32(count) || !c.u32(delta)) return bad_table;
      for (std::uint32_t j = 0; j < count && i < n; ++j, ++i) {
        index_[i].decode_time = time;
        time += delta;  // wraps like the file's own 64-bit clock would; never UB
      }
    }
    for (; i < n; ++i) index_[i].decode_time = time;
  }
  // Composition offsets (version 0 and 1 both as signed 32-bit).
  if (!t.ctts.empty()) {
    Cursor c(t.ctts);
    std::uint32_t entries = 0;
    if (!c.u32(entries)) return bad_table;
    std::uint32_t i = 0;
    for (std::uint32_t k = 0; k < entries && i < n; ++k) {
      std::uint32_t count = 0, offset = 0;
      if (!c.u32(count) || !c.u32(offset)) return bad_table;
      for (std::uint32_t j = 0; j < count && i < n; ++j, ++i)
        index_[i].composition_offset = static_cast<std::int32_t>(offset);
    }
  }
  // Sync samples: without the table every sample is one.
  if (t.has_stss) {
    for (Entry& e : index_) e.sync = false;
    Cursor c(t.stss);
    std::uint32_t entries = 0;
    if (!c.u32(entries)) return bad_table;
    for (std::uint32_t k = 0; k < entries; ++k) {
      std::uint32_t number = 0;
      if (!c.u32(number)) return bad_table;
      // Sample numbers are 1-based. Numbers outside 1..n are ignored, and repeats do no harm.
      if (number >= 1 && number <= n) index_[number - 1].sync = true;
    }
  }
  // Chunks: samples-per-chunk runs over the chunk offsets, in order.
  {
    Cursor offsets(t.stco);
    std::uint32_t chunk_count = 0;
    // Offsets are 32-bit for stco and 64-bit for co64. A missing table means there are no chunks,
    // so no sample becomes present.
    if (!t.stco.empty() && !offsets.u32(chunk_count)) return bad_table;
    Cursor runs(t.stsc);
    std::uint32_t run_count = 0;
    if (!t.stsc.empty() && !runs.u32(run_count)) return bad_table;
    std::uint32_t first = 0, per_chunk = 0, description = 0;
    std::uint32_t next_first = 0, next_per = 0, next_desc = 0;
    std::uint32_t runs_read = 0;
    bool runs_done = false;
    // Loads the next stsc run (first chunk, samples per chunk, description index) into next_*, one
    // run ahead of the one in use. Past the last run it sets runs_done.
    auto next_run = [&]() -> bool {
      if (runs_read >= run_count) {
        runs_done = true;
        return true;
      }
      ++runs_read;
      if (!runs.u32(next_first) || !runs.u32(next_per) || !runs.u32(next_desc)) return false;
      return true;
    };
    // Preloads the first run before any chunk is visited.
    if (!next_run()) return bad_table;
    std::uint32_t i = 0;
    for (std::uint32_t chunk = 1; chunk <= chunk_count && i < n; ++chunk) {
      std::uint64_t offset = 0;
      if (t.co64) {
        if (!offsets.u64(offset)) return bad_table;
      } else {
        std::uint32_t o = 0;
        if (!offsets.u32(o)) return bad_table;
        offset = o;
      }
      // Applies every run whose first chunk has been reached. With runs (1, 4) and (3, 2) over
      // four chunks, chunks 1 and 2 hold 4 samples each and chunks 3 and 4 hold 2, which is 12 in
      // all.
      while (!runs_done && next_first <= chunk) {
        // A run must not start before the one it follows, and chunk numbers start at 1.
        if (next_first < first || next_first == 0) return std::string("malformed MP4: chunk runs out of order");
        first = next_first;
        per_chunk = next_per;
        description = next_desc;
        if (!next_run()) return bad_table;
      }
      if (first == 0) continue;  // no run covers this chunk yet
      for (std::uint32_t j = 0; j < per_chunk && i < n; ++j, ++i) {
        Entry& e = index_[i];
        // Written as two comparisons so that offset + size is never computed and cannot overflow.
        if (offset > file_.size() || e.size > file_.size() - offset)
          return std::string("malformed MP4: a sample lies outside the file");
        e.offset = offset;
        e.present = true;
        // The samples of one chunk lie back to back, starting at the chunk offset.
        offset += e.size;
      }
    }
    (void)description;
  }
  // Samples that no chunk reached stay not present, and sample reports them as missing.
  return std::nullopt;
}

SampleAnswer Mp4Reader::sample(std::size_t track, std::uint32_t number, Mp4Sample& out,
                               std::string& error) {
  if (track >= tracks_.size()) return SampleAnswer::missing;
  // Only one track's index is held at a time, so switching tracks rebuilds it.
  if (indexed_track_ != track) {
    indexed_track_ = track;
    index_error_ = index_track(track);
    // The error is cached along with the track, so later calls on that track return it without
    // parsing again.
    if (index_error_) index_.clear();
  }
  if (index_error_) {
    error = *index_error_;
    return SampleAnswer::error;
  }
  // Numbers are 1-based. Missing covers 0, numbers past the count, and samples that no chunk
  // placed.
  if (number == 0 || number > index_.size() || !index_[number - 1].present) return SampleAnswer::missing;
  const Entry& e = index_[number - 1];
  out.decode_time = e.decode_time;
  out.composition_offset = e.composition_offset;
  out.sync = e.sync;
  // A view into the file, already checked during indexing to lie inside it.
  out.bytes = file_.subspan(e.offset, e.size);
  return SampleAnswer::sample;
}

}  // namespace tessarin::video
