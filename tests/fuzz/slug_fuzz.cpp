// The slug functions on any names. A slug names a folder or file: never empty,
// never "." or "..", never holding "/" or NUL, always UTF-8. slugify gives at most
// 80 bytes, or the shortened form (73 characters at most, "-", six hexadecimal
// digits) when the characters are wider than one byte. assign_unique_slugs gives
// one distinct slug per frame, never the snapshots folder. The input is the name for slugify, and alternate
// lines are the frame and page names for assign_unique_slugs.
#include <set>

#include "figma/slug.h"
#include "fuzz_check.h"
#include "support/unicode.h"

namespace {

using namespace fenwix;

void check_file_name(const std::string& slug) {
    fuzz::check(!slug.empty() && slug != "." && slug != "..", "a slug is a file name", slug);
    fuzz::check(slug.find('/') == std::string::npos && slug.find('\0') == std::string::npos, "a slug holds no / or NUL",
                slug);
    fuzz::check(unicode::is_valid_utf8(slug), "a slug is UTF-8", slug);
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
    check_file_name(slug);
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
        fuzz::check(s != figma::types::kSnapshotsFolder, "no frame takes the snapshots folder", s);
    }
    fuzz::check(std::set<std::string>(slugs.begin(), slugs.end()).size() == slugs.size(), "slugs are distinct");
    return 0;
}
