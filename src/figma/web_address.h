// Figma's web addresses as people paste them: the one place that knows the web host
// and where a file key and a node id sit in an address.
#pragma once

#include <string>
#include <string_view>

namespace fenwix::figma {

// The file key in a Figma file address (the segment after the first "file" or
// "design" segment that has one, up to its query), or the trimmed text itself when
// it names no Figma file address.
std::string file_key_from_address(std::string_view text);

// The node id that a node's address or id names: the text trimmed; on the Figma web
// host the value of the first "node-id=" piece of its query (the whole text when
// there is none); every "-" then turned into ":".
std::string node_id_from_address(std::string_view text);

}  // namespace fenwix::figma
