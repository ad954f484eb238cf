// The top-level help, shared by the parser's unit tests and the end-to-end tests.
#pragma once

#include <string>

namespace fenwix::testing {

// The whole text, with `program` as the name in its usage line.
inline std::string top_help(const std::string& program) {
    return "Figma-to-code CLI — sync designs to disk, explore layers, render nodes\n"
           "\n"
           "Usage: " +
           program +
           " <COMMAND>\n"
           "\n"
           "Commands:\n"
           "  login    Store your Figma token (or authenticate via fenwix.app)\n"
           "  logout   Remove a Figma account\n"
           "  init     Scaffold .fenwix/ in the current project directory\n"
           "  sync     Sync Figma data to .fenwix/figma/ (deterministic, git-friendly)\n"
           "  tree     Show the layer tree for a frame (reads from synced data on disk)\n"
           "  extract  Extract source images from Figma IMAGE fills to .fenwix/figma/{slug}/assets/\n"
           "  status   Check authentication and project status\n"
           "  show     Render a specific Figma node and save the screenshot to disk\n"
           "  help     Print this message or the help of the given subcommand(s)\n"
           "\n"
           "Options:\n"
           "  -h, --help     Print help\n"
           "  -V, --version  Print version\n";
}

}  // namespace fenwix::testing
