// The pieces of `fenwix init` besides its entry point (declared in commands.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "figma/responses.h"

namespace fenwix::commands::init {

// The file key that a --figma value or the typed answer names, as
// figma::file_key_from_address reads it.
std::string extract_file_key(std::string_view text);

// A page name without its leading decoration (white space, "*", "→", "↳", "✨") and
// with every run of white space made one space.
std::string strip_page_decoration(std::string_view name);

// Prints the file's pages as an outline: frameless pages with a real name open a
// section, the pages that follow sit under it, frameless dividers are skipped.
void print_page_tree(const std::vector<figma::types::CanvasNode>& pages);

// Prints how to install the Claude Code plugin when its lists do not name it; any
// problem reading them counts as not naming it.
void check_claude_plugin();

}  // namespace fenwix::commands::init
