// Builds small MP4 files box by box for the reader's tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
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

// What one synthetic track holds. Samples are stored back to back in one chunk of mdat.
struct TrackSpec {
  std::string codec = "avc1";            // "avc1" or "mp4a"
  std::uint32_t timescale = 90000;
  std::uint64_t duration = 900000;        // timescale units
  std::uint8_t length_size_minus_one = 3;
  std::vector<Bytes> sps = {{0x67, 0x42, 0xc0, 0x1e, 0xd9, 0x00}};
  std::vector<Bytes> pps = {{0x68, 0xce, 0x3c, 0x80}};
  std::vector<Bytes> samples;             // sample bytes
  std::uint32_t delta = 3000;             // every sample's decode duration
  std::vector<std::int32_t> offsets;      // composition offsets, empty for no ctts
  std::uint8_t ctts_version = 0;
  std::vector<std::uint32_t> sync;        // sync sample numbers, empty for no stss
  std::uint32_t declared_samples = 0xffffffff;  // stsz count when not the real count
  std::uint32_t chunk_samples = 0xffffffff;     // samples the chunk table covers
  bool co64 = false;
  bool mdhd_v1 = false;
};

// A complete file: ftyp, then moov and mdat in the chosen order.
inline Bytes make_mp4(const TrackSpec& t, bool moov_first = true, bool large_mdat = false) {
  Bytes data;
  for (const Bytes& s : t.samples) data.insert(data.end(), s.begin(), s.end());
  const Bytes ftyp = box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'});
  const std::uint32_t n = std::uint32_t(t.samples.size());

  // The moov size does not depend on the chunk offset's value, so build it twice.
  auto build_moov = [&](std::uint64_t chunk_offset) {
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
    put(stts, 1, 4);
    put(stts, n, 4);
    put(stts, t.delta, 4);
    Bytes stsc;
    put(stsc, 1, 4);
    put(stsc, 1, 4);
    put(stsc, t.chunk_samples == 0xffffffff ? n : t.chunk_samples, 4);
    put(stsc, 1, 4);
    Bytes stsz;
    put(stsz, 0, 4);
    put(stsz, t.declared_samples == 0xffffffff ? n : t.declared_samples, 4);
    for (const Bytes& s : t.samples) put(stsz, s.size(), 4);
    Bytes stco;
    put(stco, 1, 4);
    put(stco, chunk_offset, t.co64 ? 8 : 4);

    Bytes tables = cat({full_box("stsd", 0, stsd), full_box("stts", 0, stts), full_box("stsc", 0, stsc),
                        full_box("stsz", 0, stsz), full_box(t.co64 ? "co64" : "stco", 0, stco)});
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
    return box("moov", box("trak", mdia));
  };
  const std::uint64_t mdat_header = large_mdat ? 16 : 8;
  Bytes moov = build_moov(0);
  const std::uint64_t offset = moov_first ? ftyp.size() + moov.size() + mdat_header : ftyp.size() + mdat_header;
  moov = build_moov(offset);
  const Bytes mdat = box("mdat", data, large_mdat);
  return moov_first ? cat({ftyp, moov, mdat}) : cat({ftyp, mdat, moov});
}

}  // namespace tessarin::video::testing
