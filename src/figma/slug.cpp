#include "figma/slug.h"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "support/siphash.h"
#include "support/unicode.h"

namespace fenwix::figma::types {
namespace {

constexpr size_t kMaxSlugBytes = 80;
constexpr size_t kShortenedChars = 73;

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

// The length check counts bytes, the cut counts characters; the hash covers the
// whole slug followed by one 0xFF byte, so it stays the same from run to run.
std::string shorten(std::string slug) {
    if (slug.size() <= kMaxSlugBytes) return slug;
    std::string hashed = slug;
    hashed += '\xff';
    uint64_t tail = siphash::hash_1_3(0, 0, hashed) & 0xffffff;
    return fmt::format("{}-{:06x}", unicode::take_chars(slug, kShortenedChars), tail);
}

}  // namespace

std::string slugify(std::string_view name) {
    std::string slug = collapse_dashes(unicode::slug_char_map(unicode::to_lower(name)));
    if (slug.empty()) return "unnamed";
    return shorten(std::move(slug));
}

std::vector<std::string> assign_unique_slugs(std::span<const std::pair<std::string, std::string>> frames) {
    std::vector<std::string> slugs;
    slugs.reserve(frames.size());
    std::unordered_map<std::string, size_t> base_counts;
    for (const auto& [frame_name, page_name] : frames) {
        slugs.push_back(slugify(frame_name));
        ++base_counts[slugs.back()];
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        if (base_counts[slugs[i]] < 2) continue;
        std::string candidate = fmt::format("{}-{}", slugify(frames[i].second), slugs[i]);
        slugs[i] = candidate.size() > kMaxSlugBytes ? slugify(candidate) : std::move(candidate);
    }

    // Frames still sharing a slug would share a folder. The first keeps it; each
    // later one gets the smallest free "-N", so every slug that is already distinct
    // stays as it is.
    std::unordered_set<std::string> taken(slugs.begin(), slugs.end());
    std::unordered_set<std::string> seen;
    for (auto& slug : slugs) {
        if (seen.insert(slug).second) continue;
        for (size_t n = 2;; ++n) {
            std::string suffixed = fmt::format("{}-{}", slug, n);
            if (taken.insert(suffixed).second) {
                slug = std::move(suffixed);
                break;
            }
        }
        seen.insert(slug);
    }
    return slugs;
}

}  // namespace fenwix::figma::types
