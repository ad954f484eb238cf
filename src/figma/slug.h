// Slugs: the file-system names of frames, sections and node snapshots.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fenwix::figma::types {

// The slug of a name: lower-cased, every run of non-alphanumeric characters one
// "-", none at either end, "unnamed" when nothing is left, and a slug of more than
// 80 bytes cut to 73 characters plus "-" and a six-digit hash. Never empty. It names
// an image "<slug>.png", written first as "<slug>.png.tmp-<pid>", so where 73 wide
// characters would take that past a file name's bytes the cut comes earlier.
std::string slugify(std::string_view name);

// The slug of a name with "-{n}" after it, for a file of a folder where another file
// has the plain slug; cut shorter first, under the same hash, where the suffix would
// take it past the bytes slugify keeps to.
std::string numbered_slug(std::string_view name, size_t n);

// The name of the folder that keeps renders of nodes, at the top of the Figma data
// folder (nodes given by id) and in each frame folder; no frame folder takes it.
inline constexpr std::string_view kSnapshotsFolder = "snapshots";

// One slug per (frame name, page name) pair, in input order, distinct within the
// list: a frame's own slug, or the page's slug and "-" before it when other frames
// share that slug, and "-2", "-3" … after it for any frame that would still share
// a slug with an earlier one (cut shorter first, under the same hash, where the
// suffix would take it past 80 bytes). kSnapshotsFolder counts as taken before the
// first frame, so a frame named "Snapshots" gets the next free "-N" form. A slug
// names a folder here, cut as slugify's but only where it would pass a folder name's
// bytes.
std::vector<std::string> assign_unique_slugs(std::span<const std::pair<std::string, std::string>> frames);

}  // namespace fenwix::figma::types
