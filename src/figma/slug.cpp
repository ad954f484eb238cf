#include "figma/slug.h"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "support/fs.h"
#include "support/siphash.h"
#include "support/unicode.h"

namespace fenwix::figma::types {
namespace {

constexpr size_t kMaxSlugBytes = 80;
constexpr size_t kShortenedChars = 73;
// "-" and six hexadecimal digits.
constexpr size_t kTailBytes = 7;
// A frame's slug is a folder's name; any other names a "<slug>.png" and its temporary.
constexpr size_t kMaxFolderSlugBytes = fs::kMaxNameBytes;
constexpr size_t kMaxFileSlugBytes = fs::kMaxNameBytes - std::string_view(".png").size() - fs::kTemporarySuffixBytes;

// The pieces between "-" joined by single "-", empty pieces dropped.
std::string collapse_dashes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_dash = false;
    for (char ch : text) {
        if (ch == '-') {
            pending_dash = !out.empty();
            continue;
        }
        if (pending_dash) out += '-';
        pending_dash = false;
        out += ch;
    }
    return out;
}

// The slug's text before any shortening: the name lower-cased, every run of other
// characters than letters and digits one "-", none at the ends; "unnamed" for none.
std::string whole_slug(std::string_view name) {
    std::string slug = collapse_dashes(unicode::slug_char_map(unicode::to_lower(name)));
    return slug.empty() ? std::string("unnamed") : slug;
}

// The hash over the whole slug followed by one 0xFF byte, so it stays the same from
// run to run: its low 24 bits.
uint32_t hash_tail(std::string_view whole) {
    std::string hashed(whole);
    hashed += '\xff';
    return static_cast<uint32_t>(siphash::hash_1_3(0, 0, hashed) & 0xffffff);
}

// The longest start of the text that fits in `room` bytes and ends where a character does.
std::string_view fit(std::string_view text, size_t room) {
    size_t cut = 0, next = 0;
    char32_t c;
    while (unicode::next_char(text, next, c) && next <= room) cut = next;
    return text.substr(0, cut);
}

// The length check counts bytes, the cut counts characters: 73 of them, or as many as
// keep the whole within `max_bytes`.
std::string shorten(std::string whole, size_t max_bytes) {
    if (whole.size() <= kMaxSlugBytes) return whole;
    std::string_view prefix = fit(unicode::take_chars(whole, kShortenedChars), max_bytes - kTailBytes);
    return fmt::format("{}-{:06x}", prefix, hash_tail(whole));
}

// The slug with "-{n}" after it. Where that would pass `max_bytes` the whole text is
// cut short enough for the cut, "-", its hash and the suffix to fit in them.
std::string with_suffix(const std::string& slug, std::string_view whole, size_t n, size_t max_bytes) {
    const std::string suffix = fmt::format("-{}", n);
    if (slug.size() + suffix.size() <= max_bytes) return slug + suffix;
    return fmt::format("{}-{:06x}{}", fit(whole, max_bytes - suffix.size() - kTailBytes), hash_tail(whole), suffix);
}

}  // namespace

std::string slugify(std::string_view name) { return shorten(whole_slug(name), kMaxFileSlugBytes); }

std::string numbered_slug(std::string_view name, size_t n) {
    std::string whole = whole_slug(name);
    return with_suffix(shorten(whole, kMaxFileSlugBytes), whole, n, kMaxFileSlugBytes);
}

std::vector<std::string> assign_unique_slugs(std::span<const std::pair<std::string, std::string>> frames) {
    // Each slug beside the whole text it was made from, for the suffix step below.
    std::vector<std::string> slugs, wholes;
    slugs.reserve(frames.size());
    wholes.reserve(frames.size());
    std::unordered_map<std::string, size_t> base_counts;
    for (const auto& [frame_name, page_name] : frames) {
        wholes.push_back(whole_slug(frame_name));
        slugs.push_back(shorten(wholes.back(), kMaxFolderSlugBytes));
        ++base_counts[slugs.back()];
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        if (base_counts[slugs[i]] < 2) continue;
        // The page's slug by the folder bound too: slugify's tighter one would change
        // the hash of prefixed slugs that fit a folder's name.
        std::string page = shorten(whole_slug(frames[i].second), kMaxFolderSlugBytes);
        std::string candidate = fmt::format("{}-{}", page, slugs[i]);
        wholes[i] = candidate.size() > kMaxSlugBytes ? whole_slug(candidate) : candidate;
        slugs[i] = shorten(wholes[i], kMaxFolderSlugBytes);
    }

    // Frames still sharing a slug would share a folder. The first keeps it; each
    // later one gets the smallest free "-N", so every slug that is already distinct
    // stays as it is. The snapshots folder is show's, held as if a frame had it.
    // Numbers below a text's next one are known to be taken, and stay taken, so
    // thousands of frames of one name cost one try each.
    std::unordered_set<std::string> taken(slugs.begin(), slugs.end());
    std::unordered_set<std::string> seen{std::string(kSnapshotsFolder)};
    taken.emplace(kSnapshotsFolder);
    std::unordered_map<std::string, size_t> next_number;
    for (size_t i = 0; i < slugs.size(); ++i) {
        std::string& slug = slugs[i];
        if (seen.insert(slug).second) continue;
        size_t& n = next_number.try_emplace(wholes[i], 2).first->second;
        for (;; ++n) {
            std::string suffixed = with_suffix(slug, wholes[i], n, kMaxSlugBytes);
            if (taken.insert(suffixed).second) {
                slug = std::move(suffixed);
                ++n;
                break;
            }
        }
        seen.insert(slug);
    }
    return slugs;
}

}  // namespace fenwix::figma::types
