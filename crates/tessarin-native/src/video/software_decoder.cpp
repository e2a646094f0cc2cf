// SoftwareDecoder over OpenH264: set-up, per-sample decoding and the end-of-clip flush.
#include "video/software_decoder.hpp"

#include <wels/codec_api.h>

#include <algorithm>
#include <compare>
#include <cstring>

namespace tessarin::video {

namespace {

// The four bytes written before every NAL unit, both for parameter sets and for sample units.
constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};

// std::strong_order gives doubles a total order (NaNs included), so std::sort in flush and the
// minimum search in decode stay well defined on any presentation time.
bool before(double a, double b) { return std::strong_order(a, b) < 0; }

// The picture of a finished buffer, or false when not all three planes are there.
bool picture_of(unsigned char* const planes[3], const SBufferInfo& info, double pts,
                DecodedPicture& out) {
  // A status of 1 means the decoder finished a picture in this call; any missing plane pointer
  // counts as no picture.
  if (info.iBufferStatus != 1 || planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr)
    return false;
  const SSysMEMBuffer& b = info.UsrData.sSystemBuffer;
  // The stride checks let convert_frame copy `width` luma bytes and ceil(width/2) bytes of each
  // chroma plane per row without running into the next row.
  if (b.iWidth <= 0 || b.iHeight <= 0 || b.iStride[0] < b.iWidth || b.iStride[1] < (b.iWidth + 1) / 2)
    return false;
  out = DecodedPicture{.y = planes[0], .u = planes[1], .v = planes[2],
                       .y_stride = std::uint64_t(b.iStride[0]), .uv_stride = std::uint64_t(b.iStride[1]),
                       .luma_present = true, .pts = pts,
                       .width = std::uint32_t(b.iWidth), .height = std::uint32_t(b.iHeight)};
  return true;
}

}  // namespace

void append_annex_b(std::span<const std::uint8_t> sample, std::uint64_t nal_length_size,
                    std::vector<std::uint8_t>& out) {
  // A length size outside 1 to 4 is held to that range, so `s` always fits the 64-bit accumulator.
  const std::uint64_t L = std::clamp<std::uint64_t>(nal_length_size, 1, 4);
  const std::uint64_t length = sample.size();
  std::uint64_t p = 0;
  // Example with L = 4 and the 11 bytes 00 00 00 02 AA BB 00 00 00 05 CC: the first unit (AA BB)
  // is appended and p becomes 6; the second claims 5 bytes but only 1 is left, so the loop stops.
  while (p + L <= length) {
    std::uint64_t s = 0;
    for (std::uint64_t i = 0; i < L; ++i) s = (s << 8) | sample[p + i];
    // `length - p - L` cannot wrap, because the loop test has already checked that p + L <=
    // length.
    if (s > length - p - L) break;  // the unit is cut short: drop it
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), sample.begin() + std::ptrdiff_t(p + L), sample.begin() + std::ptrdiff_t(p + L + s));
    p += L + s;
  }
}

std::string openh264_error(long native, const std::string& message) {
  const std::string shown = message.empty() ? "None" : "Some(\"" + message + "\")";
  return "OpenH264 encountered an error. Native:" + std::to_string(native) +
         ". Decoding State:0. User Message:" + shown + ". Backtraces enabled.";
}

std::variant<std::unique_ptr<SoftwareDecoder>, std::string> SoftwareDecoder::create(const VideoClip& clip) {
  // Built with new because the constructor is private to the class.
  std::unique_ptr<SoftwareDecoder> d(new SoftwareDecoder());
  d->nal_length_size_ = clip.nal_length_size;
  // The handle is cleared on failure so the destructor does not destroy a decoder that was never
  // made.
  if (const long rc = WelsCreateDecoder(&d->decoder_); rc != 0) {
    d->decoder_ = nullptr;
    return openh264_error(rc, "");
  }
  if (d->decoder_ == nullptr) return openh264_error(0, "VTable missing function.");
  int zero = 0;
  if (const long rc = d->decoder_->SetOption(DECODER_OPTION_TRACE_LEVEL, &zero); rc != 0)
    return openh264_error(rc, "");
  zero = 0;
  if (const long rc = d->decoder_->SetOption(DECODER_OPTION_NUM_OF_THREADS, &zero); rc != 0)
    return openh264_error(rc, "");
  SDecodingParam param;
  std::memset(&param, 0, sizeof param);
  if (const long rc = d->decoder_->Initialize(&param); rc != 0) return openh264_error(rc, "");
  // Set only once Initialize succeeds, so the destructor calls Uninitialize just for an
  // initialized decoder.
  d->initialized_ = true;
  // This OpenH264 refuses the concealment option before Initialize, so it is set after.
  zero = 0;
  if (const long rc = d->decoder_->SetOption(DECODER_OPTION_ERROR_CON_IDC, &zero); rc != 0)
    return openh264_error(rc, "");
  // All SPS units, then all PPS units, each behind a start code; decode puts this block in front
  // of every sync sample.
  for (const auto& s : clip.sps) {
    d->parameter_sets_.insert(d->parameter_sets_.end(), kStartCode, kStartCode + 4);
    d->parameter_sets_.insert(d->parameter_sets_.end(), s.begin(), s.end());
  }
  for (const auto& p : clip.pps) {
    d->parameter_sets_.insert(d->parameter_sets_.end(), kStartCode, kStartCode + 4);
    d->parameter_sets_.insert(d->parameter_sets_.end(), p.begin(), p.end());
  }
  d->pending_.reserve(16);
  return d;
}

SoftwareDecoder::~SoftwareDecoder() {
  if (decoder_ != nullptr) {
    if (initialized_) decoder_->Uninitialize();
    WelsDestroyDecoder(decoder_);
  }
}

void SoftwareDecoder::decode(const VideoSample& sample, FrameSink& sink) {
  work_.clear();
  // Only a sync value of exactly 1 gets the parameter sets.
  if (sample.sync == 1) work_.insert(work_.end(), parameter_sets_.begin(), parameter_sets_.end());
  append_annex_b(sample.bytes, nal_length_size_, work_);
  // The time is queued before any early return, so every sample fed leaves one pending time
  // whether or not it yields a picture.
  pending_.push_back(sample.pts);
  // The decode call takes an int length, so an empty or oversized access unit is not passed on.
  if (work_.empty() || work_.size() > std::size_t(INT32_MAX)) return;

  unsigned char* planes[3] = {nullptr, nullptr, nullptr};
  SBufferInfo info;
  std::memset(&info, 0, sizeof info);
  const DECODING_STATE rc = decoder_->DecodeFrameNoDelay(work_.data(), int(work_.size()), planes, &info);
  if (rc != dsErrorFree) return;  // the sample yields no picture; decoding goes on

  DecodedPicture picture;
  if (!picture_of(planes, info, 0.0, picture)) return;  // no finished picture this time
  // The picture takes the smallest pending time; the last entry fills its place.
  if (!pending_.empty()) {
    // Example: pending {0.1, 0.0, 0.2} gives best = 1; the picture gets 0.0 and pending becomes
    // {0.1, 0.2}. Overwriting with the last entry keeps removal constant-time, and the order of
    // pending does not matter to the scan.
    std::size_t best = 0;
    for (std::size_t i = 1; i < pending_.size(); ++i)
      if (before(pending_[i], pending_[best])) best = i;
    picture.pts = pending_[best];
    pending_[best] = pending_.back();
    pending_.pop_back();
  }
  sink(picture);
}

void SoftwareDecoder::flush(FrameSink& sink) {
  // Sorted ascending, the pending times are handed out in order to the flushed pictures.
  std::sort(pending_.begin(), pending_.end(), before);
  int remaining = 0;
  if (decoder_->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &remaining) != 0) return;
  std::size_t next = 0;
  for (int i = 0; i < remaining; ++i) {
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info;
    std::memset(&info, 0, sizeof info);
    if (decoder_->FlushFrame(planes, &info) != dsErrorFree) return;
    // Once the pending times run out, further pictures get time 0.0.
    const double pts = next < pending_.size() ? pending_[next] : 0.0;
    DecodedPicture picture;
    if (picture_of(planes, info, pts, picture)) {
      // Only pictures passed to the sink use up a pending time.
      ++next;
      sink(picture);
    }
  }
  pending_.clear();
}

}  // namespace tessarin::video
