// Builds small MP4 files box by box for the reader's tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessarin::video::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put(Bytes& b, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(i >= 8 ? 0 : std::uint8_t(v >> (8 * i)));
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes box(const char* type, const Bytes& payload, bool large = false) {
  Bytes b;
  if (large) {
    put(b, 1, 4);
    b.insert(b.end(), type, type + 4);
    put(b, payload.size() + 16, 8);
  } else {
    put(b, payload.size() + 8, 4);
    b.insert(b.end(), type, type + 4);
  }
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
inline Bytes full_box(const char* type, std::uint8_t version, const Bytes& payload) {
  Bytes p;
  put(p, version, 1);
  put(p, 0, 3);
  p.insert(p.end(), payload.begin(), payload.end());
  return box(type, p);
}

// What one synthetic track holds. Samples are stored back to back in mdat, in one chunk unless
// `chunks` says otherwise (then 3 filler bytes 0xee lie before every chunk after the first).
struct TrackSpec {
  std::string codec = "avc1";            // "avc1" or "mp4a"
  std::uint32_t timescale = 90000;
  std::uint64_t duration = 900000;        // timescale units
  std::uint8_t length_size_minus_one = 3;
  std::vector<Bytes> sps = {{0x67, 0x42, 0xc0, 0x1e, 0xd9, 0x00}};
  std::vector<Bytes> pps = {{0x68, 0xce, 0x3c, 0x80}};
  std::vector<Bytes> samples;             // sample bytes
  std::uint32_t delta = 3000;             // every sample's decode duration
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stts;  // (count, delta) runs instead
  std::vector<std::uint32_t> chunks;      // samples per chunk; stsc runs merge equal neighbours
  std::uint8_t stz2_field = 0;            // 4, 8 or 16: a compact size table instead of stsz
  bool constant_size = false;             // stsz with one size for every sample
  std::vector<std::int32_t> offsets;      // composition offsets, empty for no ctts
  std::uint8_t ctts_version = 0;
  std::vector<std::uint32_t> sync;        // sync sample numbers, empty for no stss
  std::uint32_t declared_samples = 0xffffffff;  // stsz count when not the real count
  std::uint32_t chunk_samples = 0xffffffff;     // samples the chunk table covers
  bool co64 = false;
  bool mdhd_v1 = false;
};

// Appends one track's samples to `data` (its chunks in order, 3 filler bytes 0xee before every
// chunk after the first) and returns where each chunk starts in `data`.
inline std::vector<std::uint64_t> append_track_data(const TrackSpec& t, Bytes& data) {
  const std::uint32_t n = std::uint32_t(t.samples.size());
  std::vector<std::uint32_t> chunks = t.chunks;
  if (chunks.empty()) chunks = {t.chunk_samples == 0xffffffff ? n : t.chunk_samples};
  std::vector<std::uint64_t> chunk_starts;
  for (std::size_t c = 0, i = 0; c < chunks.size(); ++c) {
    if (c > 0) data.insert(data.end(), 3, 0xee);
    chunk_starts.push_back(data.size());
    for (std::uint32_t k = 0; k < chunks[c] && i < t.samples.size(); ++k, ++i)
      data.insert(data.end(), t.samples[i].begin(), t.samples[i].end());
    if (c + 1 == chunks.size())  // samples beyond the chunk table still lie in mdat
      for (; i < t.samples.size(); ++i) data.insert(data.end(), t.samples[i].begin(), t.samples[i].end());
  }
  return chunk_starts;
}

// One track's trak box, its chunks at `chunk_offset` + their starts.
inline Bytes make_trak(const TrackSpec& t, const std::vector<std::uint64_t>& chunk_starts,
                       std::uint64_t chunk_offset) {
  const std::uint32_t n = std::uint32_t(t.samples.size());
  std::vector<std::uint32_t> chunks = t.chunks;
  if (chunks.empty()) chunks = {t.chunk_samples == 0xffffffff ? n : t.chunk_samples};
  Bytes entry;
  if (t.codec == "avc1") {
    Bytes avcc = {1, 0x42, 0xc0, 0x1e, std::uint8_t(0xfc | t.length_size_minus_one),
                  std::uint8_t(0xe0 | t.sps.size())};
    for (const Bytes& s : t.sps) {
      put(avcc, s.size(), 2);
      avcc.insert(avcc.end(), s.begin(), s.end());
    }
    put(avcc, t.pps.size(), 1);
    for (const Bytes& p : t.pps) {
      put(avcc, p.size(), 2);
      avcc.insert(avcc.end(), p.begin(), p.end());
    }
    Bytes visual(6, 0);
    put(visual, 1, 2);
    visual.resize(visual.size() + 16, 0);
    put(visual, 64, 2);
    put(visual, 48, 2);
    put(visual, 0x00480000, 4);
    put(visual, 0x00480000, 4);
    put(visual, 0, 4);
    put(visual, 1, 2);
    visual.resize(visual.size() + 32, 0);
    put(visual, 0x18, 2);
    put(visual, 0xffff, 2);
    entry = box("avc1", cat({visual, box("avcC", avcc)}));
  } else {
    Bytes audio(6, 0);
    put(audio, 1, 2);
    audio.resize(audio.size() + 20, 0);
    entry = box("mp4a", audio);
  }
  Bytes stsd;
  put(stsd, 1, 4);
  stsd.insert(stsd.end(), entry.begin(), entry.end());

  Bytes stts;
  using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  const Runs runs = t.stts.empty() ? Runs{{n, t.delta}} : t.stts;
  put(stts, runs.size(), 4);
  for (const auto& [count, delta] : runs) {
    put(stts, count, 4);
    put(stts, delta, 4);
  }
  Bytes stsc;
  Runs chunk_runs;  // (first chunk, samples per chunk)
  for (std::size_t c = 0; c < chunks.size(); ++c)
    if (chunk_runs.empty() || chunk_runs.back().second != chunks[c])
      chunk_runs.push_back({std::uint32_t(c + 1), chunks[c]});
  put(stsc, chunk_runs.size(), 4);
  for (const auto& [first, per_chunk] : chunk_runs) {
    put(stsc, first, 4);
    put(stsc, per_chunk, 4);
    put(stsc, 1, 4);
  }
  const std::uint32_t count = t.declared_samples == 0xffffffff ? n : t.declared_samples;
  Bytes stsz;
  if (t.stz2_field != 0) {
    put(stsz, t.stz2_field, 4);
    put(stsz, count, 4);
    for (std::size_t i = 0; i < t.samples.size(); ++i) {
      const std::uint64_t size = t.samples[i].size();
      if (t.stz2_field == 4) {
        if (i % 2 == 0) stsz.push_back(std::uint8_t(size << 4));
        else stsz.back() |= std::uint8_t(size & 15);
      } else {
        put(stsz, size, t.stz2_field / 8);
      }
    }
  } else if (t.constant_size) {
    put(stsz, t.samples.empty() ? 0 : t.samples[0].size(), 4);
    put(stsz, count, 4);
  } else {
    put(stsz, 0, 4);
    put(stsz, count, 4);
    for (const Bytes& s : t.samples) put(stsz, s.size(), 4);
  }
  Bytes stco;
  put(stco, chunks.size(), 4);
  for (std::uint64_t start : chunk_starts) put(stco, chunk_offset + start, t.co64 ? 8 : 4);

  Bytes tables = cat({full_box("stsd", 0, stsd), full_box("stts", 0, stts), full_box("stsc", 0, stsc),
                      full_box(t.stz2_field != 0 ? "stz2" : "stsz", 0, stsz), full_box(t.co64 ? "co64" : "stco", 0, stco)});
  if (!t.offsets.empty()) {
    Bytes ctts;
    put(ctts, t.offsets.size(), 4);
    for (std::int32_t o : t.offsets) {
      put(ctts, 1, 4);
      put(ctts, std::uint32_t(o), 4);
    }
    tables = cat({tables, full_box("ctts", t.ctts_version, ctts)});
  }
  if (!t.sync.empty()) {
    Bytes stss;
    put(stss, t.sync.size(), 4);
    for (std::uint32_t s : t.sync) put(stss, s, 4);
    tables = cat({tables, full_box("stss", 0, stss)});
  }
  Bytes mdhd;
  if (t.mdhd_v1) {
    put(mdhd, 0, 16);
    put(mdhd, t.timescale, 4);
    put(mdhd, t.duration, 8);
  } else {
    put(mdhd, 0, 8);
    put(mdhd, t.timescale, 4);
    put(mdhd, t.duration, 4);
  }
  put(mdhd, 0, 4);
  Bytes hdlr;
  put(hdlr, 0, 4);
  const char* handler = t.codec == "avc1" ? "vide" : "soun";
  hdlr.insert(hdlr.end(), handler, handler + 4);
  put(hdlr, 0, 12);
  hdlr.push_back(0);
  const Bytes stbl = box("stbl", tables);
  const Bytes minf = box("minf", stbl);
  const Bytes mdia = box("mdia", cat({full_box("mdhd", t.mdhd_v1 ? 1 : 0, mdhd), full_box("hdlr", 0, hdlr), minf}));
  return box("trak", mdia);
}

// A complete file: ftyp, then moov (its tracks in order) and mdat in the chosen order.
inline Bytes make_mp4_tracks(const std::vector<TrackSpec>& tracks, bool moov_first = true,
                             bool large_mdat = false) {
  Bytes data;
  std::vector<std::vector<std::uint64_t>> starts;
  for (const TrackSpec& t : tracks) starts.push_back(append_track_data(t, data));
  const Bytes ftyp = box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'});
  // The moov size does not depend on the chunk offsets' values, so build it twice.
  auto build_moov = [&](std::uint64_t data_offset) {
    Bytes traks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
      traks = cat({traks, make_trak(tracks[i], starts[i], data_offset)});
    return box("moov", traks);
  };
  const std::uint64_t mdat_header = large_mdat ? 16 : 8;
  Bytes moov = build_moov(0);
  const std::uint64_t offset = moov_first ? ftyp.size() + moov.size() + mdat_header : ftyp.size() + mdat_header;
  moov = build_moov(offset);
  const Bytes mdat = box("mdat", data, large_mdat);
  return moov_first ? cat({ftyp, moov, mdat}) : cat({ftyp, mdat, moov});
}

// A file with one track.
inline Bytes make_mp4(const TrackSpec& t, bool moov_first = true, bool large_mdat = false) {
  return make_mp4_tracks({t}, moov_first, large_mdat);
}

}  // namespace tessarin::video::testing
