// Opening an address in the user's web browser through the desktop's URL opener.
#pragma once

#include <string_view>

#include "support/error.h"

namespace fenwix::browser {

// Hands `url` to the first URL opener that takes it: `wslview` under WSL, then
// `xdg-open`, `gio open`, `gnome-open` and `kde-open`, each looked up on PATH and
// started directly (never through a shell) in a session of its own, its standard
// streams on /dev/null. An opener takes the address when it exits with status 0, or
// when it is still running after a few seconds (it then holds a browser it started
// in the foreground). Fails with one sentence saying what each opener did, or, for an
// address that openable() refuses, saying why none was started.
Result<> open_url(std::string_view url);

// True when `url` may go to an opener: an http or https address (the scheme in any
// letter case) without control characters (C0, DEL, C1).
bool openable(std::string_view url);

// True when the kernel reports itself as the one of the Windows Subsystem for Linux.
bool running_under_wsl();

}  // namespace fenwix::browser
