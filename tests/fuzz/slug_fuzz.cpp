// The slug functions on any names. A slug names a folder or file: never empty,
// never "." or "..", never holding "/" or NUL, always UTF-8, and never more than
// the 255 bytes Linux takes in a name: a frame's folder as it is, a section's
// screenshot and a snapshot with ".png" and the temporary's ".tmp-<pid>" after it.
// slugify gives at most 80 bytes, or the shortened form (73 characters at most, "-",
// six hexadecimal digits) when the characters are wider than one byte.
// assign_unique_slugs gives one distinct slug per frame, never the snapshots folder,
// and the section stems one distinct stem per section. The input is the name for
// slugify, its lines the section names, and alternate lines the frame and page
// names for assign_unique_slugs.
#include <set>

#include "commands/sync/sync.h"
#include "figma/slug.h"
#include "fuzz_check.h"
#include "support/unicode.h"

namespace {

using namespace fenwix;

// The longest temporary a write makes beside a file: pid_max is at most 4194304.
constexpr std::string_view kLongestTemporary = ".tmp-4194304";

void check_file_name(const std::string& slug) {
    fuzz::check(!slug.empty() && slug != "." && slug != "..", "a slug is a file name", slug);
    fuzz::check(slug.find('/') == std::string::npos && slug.find('\0') == std::string::npos, "a slug holds no / or NUL",
                slug);
    fuzz::check(unicode::is_valid_utf8(slug), "a slug is UTF-8", slug);
}

void check_fits(size_t bytes, std::string_view slug) {
    fuzz::check(bytes <= 255, "no name longer than 255 bytes", slug);
}

void check_image_stem(const std::string& stem) {
    check_file_name(stem);
    check_fits(stem.size() + std::string_view(".png").size() + kLongestTemporary.size(), stem);
}

bool is_shortened_form(std::string_view slug) {
    if (slug.size() < 7 || slug[slug.size() - 7] != '-') return false;
    if (slug.substr(slug.size() - 6).find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
    return unicode::char_count(slug.substr(0, slug.size() - 7)) <= 73;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::text_of(data, size);
    std::string slug = figma::types::slugify(text);
    check_image_stem(slug);
    fuzz::check(slug.size() <= 80 || is_shortened_form(slug), "a long slug is shortened", slug);

    std::vector<std::string> lines = fuzz::split(text, '\n');
    std::vector<std::pair<std::string, std::string>> frames;
    for (size_t i = 0; i < lines.size(); i += 2) {
        frames.emplace_back(lines[i], i + 1 < lines.size() ? lines[i + 1] : "");
    }
    std::vector<std::string> slugs = figma::types::assign_unique_slugs(frames);
    fuzz::check(slugs.size() == frames.size(), "one slug per frame");
    for (const auto& s : slugs) {
        check_file_name(s);
        check_fits(s.size(), s);
        fuzz::check(s != figma::types::kSnapshotsFolder, "no frame takes the snapshots folder", s);
    }
    fuzz::check(std::set<std::string>(slugs.begin(), slugs.end()).size() == slugs.size(), "slugs are distinct");

    std::vector<commands::sync::SectionInfo> sections;
    for (const auto& line : lines) sections.push_back({"1:1", line});
    std::vector<std::string> stems = commands::sync::section_file_stems(sections);
    fuzz::check(stems.size() == sections.size(), "one stem per section");
    for (const auto& stem : stems) check_image_stem(stem);
    fuzz::check(std::set<std::string>(stems.begin(), stems.end()).size() == stems.size(), "stems are distinct");
    return 0;
}
