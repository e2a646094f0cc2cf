// The shipped content: the embedded project list and the media it names.
#include <gtest/gtest.h>

#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "assets.hpp"
#include "utils/projects.hpp"

using portfolio::load_projects;

namespace {

// True only for exactly eight lowercase hex digits; uppercase letters fail.
bool is_hex8(std::string_view s) {
  return s.size() == 8 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// "projects/<slug>.<8 hex digits>.<ext>"
bool named_by_slug_and_hash(std::string_view path, std::string_view ext) {
  // Worked example: "projects/deck.0a1b2c3d.webp" loses "projects/" (9 characters) and ".webp",
  // leaving "deck.0a1b2c3d". rfind takes the last dot, at 4, so the slug may itself contain dots,
  // and dot > 0 rejects an empty slug such as ".0a1b2c3d".
  if (!path.starts_with("projects/")) return false;
  path.remove_prefix(9);
  const std::string suffix = "." + std::string(ext);
  if (!path.ends_with(suffix)) return false;
  path.remove_suffix(suffix.size());
  const std::size_t dot = path.rfind('.');
  return dot != std::string_view::npos && dot > 0 && is_hex8(path.substr(dot + 1));
}

// The AVCProfileIndication of the first avcC box (66 baseline, 77 main, 100 high), or 0.
int avc_profile(std::span<const std::uint8_t> bytes) {
  const std::string_view tag = "avcC";
  const auto it = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  // When the tag is absent, search returns end, so the distance is 0 and the result is 0. A usable
  // match needs the four tag bytes, a version byte and the profile byte, hence 6.
  if (bytes.end() - it < 6) return 0;
  // Offset 4 after the tag holds the configuration version; offset 5 holds the profile byte.
  return it[5];
}

// Overlapping matches are counted, because each new search starts one byte after the previous
// match's start rather than after its end.
std::size_t count_of(std::span<const std::uint8_t> bytes, std::string_view pattern) {
  std::size_t n = 0;
  auto it = bytes.begin();
  while ((it = std::search(it, bytes.end(), pattern.begin(), pattern.end())) != bytes.end()) {
    ++n;
    ++it;
  }
  return n;
}

}  // namespace

TEST(ShippedProjects, ListHasTheCasesTheAppHandles) {
  const auto& projects = load_projects();
  ASSERT_GE(projects.size(), 24u);
  // Address equality shows that load_projects hands back the same cached list on every call.
  EXPECT_EQ(&projects, &load_projects());

  // Each flag records that at least one shipped project exercises a case the app renders
  // differently. The expectations below fail if the list stops covering any one of them.
  bool offline = false, archived = false, www = false, non_ascii = false, long_name = false;
  bool no_media = false, image_only = false, with_video = false;
  std::set<std::string> ids;
  for (const auto& p : projects) {
    EXPECT_TRUE(ids.insert(p.id).second) << "duplicate id " << p.id;
    EXPECT_GE(p.date.size(), 4u) << p.name;
    offline |= !p.url;
    // Archived needs both the archive prefix in the URL and display_url recognising it, which it
    // shows by producing the " (archived " label.
    archived |= p.url && p.url->find(portfolio::archive_prefix) != std::string::npos &&
                portfolio::display_url(p).find(" (archived ") != std::string::npos;
    www |= p.url && p.url->find("://www.") != std::string::npos;
    non_ascii |= std::any_of(p.name.begin(), p.name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    long_name |= p.name.size() > 48;
    no_media |= !p.image && !p.video;
    image_only |= p.image && !p.video;
    // A project with a video but no image sets none of the three media flags.
    with_video |= p.image && p.video;
  }
  EXPECT_TRUE(offline);
  EXPECT_TRUE(archived);
  EXPECT_TRUE(www);
  EXPECT_TRUE(non_ascii);
  EXPECT_TRUE(long_name);
  EXPECT_TRUE(no_media);
  EXPECT_TRUE(image_only);
  EXPECT_TRUE(with_video);
  const std::string media(portfolio::project_media_document());
  // A doubled "./" in the shipped media document keeps strip_dot_slash's repeated stripping
  // exercised by real data.
  EXPECT_NE(media.find("\"././projects/"), std::string::npos);
}

TEST(ShippedProjects, EveryMediaPathIsEmbeddedAndEveryPictureIs1920x1080) {
  std::size_t pictures = 0, clips = 0;
  std::set<int> profiles;
  bool decoded_one = false;
  for (const auto& p : load_projects()) {
    if (p.image) {
      EXPECT_TRUE(named_by_slug_and_hash(*p.image, "webp")) << *p.image;
      const auto bytes = tessarin::find_asset(*p.image);
      ASSERT_TRUE(bytes) << *p.image << " is not embedded";
      int width = 0, height = 0;
      // WebPGetInfo reads only the header, so every picture gets a size check, while decoded_one
      // limits the full decode to the first picture.
      ASSERT_TRUE(WebPGetInfo(bytes->data(), bytes->size(), &width, &height)) << *p.image;
      EXPECT_EQ(width, 1920) << *p.image;
      EXPECT_EQ(height, 1080) << *p.image;
      if (!decoded_one) {
        std::uint8_t* rgba = WebPDecodeRGBA(bytes->data(), bytes->size(), &width, &height);
        ASSERT_NE(rgba, nullptr) << *p.image;
        // Procedural art, not a flat fill: the picture holds many different colours.
        std::set<std::uint32_t> colours;
        // Stepping by 997 through 1920 × 1080 = 2,073,600 pixels samples 2,080 of them, and more
        // than 50 distinct RGBA values must turn up among those samples.
        for (std::size_t i = 0; i < std::size_t{1920} * 1080; i += 997) {
          std::uint32_t px;
          // memcpy reads the four RGBA bytes as one integer without alignment or aliasing issues.
          std::memcpy(&px, rgba + 4 * i, 4);
          colours.insert(px);
        }
        WebPFree(rgba);
        EXPECT_GT(colours.size(), 50u);
        decoded_one = true;
      }
      ++pictures;
    }
    if (p.video) {
      EXPECT_TRUE(named_by_slug_and_hash(*p.video, "mp4")) << *p.video;
      const auto bytes = tessarin::find_asset(*p.video);
      ASSERT_TRUE(bytes) << *p.video << " is not embedded";
      ASSERT_GT(bytes->size(), 8u);
      // An MP4 file opens with a 4-byte box size followed by the "ftyp" type, which explains the
      // size check above and the offset of 4.
      EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes->data()) + 4, 4), "ftyp") << *p.video;
      // The checks are raw byte-pattern counts: exactly one track, at least one H.264 sample entry
      // and no AAC audio entry.
      EXPECT_EQ(count_of(*bytes, "trak"), 1u) << *p.video;
      EXPECT_GE(count_of(*bytes, "avc1"), 1u) << *p.video;
      EXPECT_EQ(count_of(*bytes, "mp4a"), 0u) << *p.video;
      EXPECT_GE(count_of(*bytes, "avcC"), 1u) << *p.video;
      EXPECT_LT(bytes->size(), 1'000'000u) << *p.video;
      // A clip without avcC would add 0 to profiles and fail the set comparison below.
      profiles.insert(avc_profile(*bytes));
      ++clips;
    }
  }
  EXPECT_GE(pictures, 23u);
  EXPECT_GE(clips, 6u);
  // At most half of the pictured projects may carry a video.
  EXPECT_LE(clips * 2, pictures);
  // Baseline clips have no B-frames; main-profile ones carry them, so decoders must reorder.
  EXPECT_EQ(profiles, (std::set<int>{66, 77}));
}

TEST(ShippedAssets, FontLogoAndSiteFilesAreEmbedded) {
  const char* names[] = {"fonts/Inter.ttf", "fonts/Inter-LICENSE.txt", "vorlaxo.svg", "vorlaxo.webp",
                         "favicon.svg", "favicon-16x16.png", "favicon-32x32.png", "touch-icon.png",
                         "social-preview.jpg", "_headers", "robots.txt", "sitemap.xml"};
  for (const char* name : names) EXPECT_TRUE(tessarin::find_asset(name)) << name;
  const auto font = tessarin::find_asset("fonts/Inter.ttf");
  ASSERT_TRUE(font && font->size() > 12);
  // A TrueType (not CFF) font with a variation table.
  EXPECT_EQ(std::memcmp(font->data(), "\x00\x01\x00\x00", 4), 0);
  EXPECT_GE(count_of(*font, "fvar"), 1u);
  EXPECT_GE(count_of(*font, "glyf"), 1u);
  const auto logo = tessarin::find_asset("vorlaxo.svg");
  ASSERT_TRUE(logo);
  // The SVG must begin with the tag itself, with nothing such as an XML declaration in front of
  // it.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(logo->data()), 4), "<svg");
}
