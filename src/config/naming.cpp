/*
 * Builds account names: slugify_name lower-cases and maps the text, then rejoins its non-empty
 * dash-separated pieces, and derive_account_slug picks the text to slugify.
 */
#include "config/naming.h"

namespace fenwix::config {

std::string slugify_name(std::string_view text) {
    const std::string mapped = slug_char_map(unicode::to_lower(text));
    std::string out;
    size_t start = 0;
    // Empty pieces are skipped, so "--a--b-" becomes "a-b", with no dash at either end.
    while (start <= mapped.size()) {
        size_t dash = mapped.find('-', start);
        if (dash == std::string::npos) dash = mapped.size();
        if (dash > start) {
            if (!out.empty()) out += '-';
            out.append(mapped, start, dash - start);
        }
        start = dash + 1;
    }
    return out;
}

std::string derive_account_slug(std::optional<std::string_view> email, std::optional<std::string_view> user_name) {
    if (email) {
        size_t at = email->find('@');
        // The second find makes sure there is exactly one "@"; otherwise the user name is tried.
        if (at != std::string_view::npos && email->find('@', at + 1) == std::string_view::npos) {
            std::string_view local = email->substr(0, at);
            std::string_view domain = email->substr(at + 1);
            // The domain head is the domain up to its first dot, or the whole domain when it has
            // none. A local part "ops" with domain "team.io" gives "ops-team".
            std::string_view head = domain.substr(0, domain.find('.'));
            std::string joined(local);
            joined += '-';
            joined += head;
            return slugify_name(joined);
        }
    }
    if (user_name) return slugify_name(*user_name);
    return "account-1";
}

}  // namespace fenwix::config
