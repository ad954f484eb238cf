// Naming of accounts: account names made from a Figma user's e-mail or name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/unicode.h"

namespace fenwix {
// The character rule shared by account names and frame slugs (support/unicode).
using unicode::slug_char_map;
}  // namespace fenwix

namespace fenwix::config {

// The name for a new account: from the e-mail when it holds exactly one "@"
// ("{local}-{domain head}"), else from the user name, else "account-1". The result
// may be empty (an e-mail of just "@"); it is not checked further.
std::string derive_account_slug(std::optional<std::string_view> email, std::optional<std::string_view> user_name);

// The account-name form of a text: lower-cased, every non-alphanumeric character a
// "-", runs of "-" collapsed and none at either end; no length limit, may be empty.
std::string slugify_name(std::string_view text);

}  // namespace fenwix::config
