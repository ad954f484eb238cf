/*
 * Table tests for derive_account_slug and slugify_name. An email with exactly one "@" gives a slug
 * built from its local part and part of its domain. Otherwise the user name is slugified.
 * "account-1" comes out only when neither source yields a value.
 */
#include <gtest/gtest.h>

#include "config/naming.h"

namespace fenwix::config {
namespace {

// An email with zero or two "@" is passed over for the user name, and a lone "@" gives an empty
// slug rather than a fallback. "account-1" appears only when there is no user name at all, since
// "!!!" gives "" instead.
TEST(ConfigNaming, DeriveAccountSlug) {
    using O = std::optional<std::string_view>;
    struct Case {
        O email;
        O user_name;
        const char* name;
    };
    const Case cases[] = {
        {"Dev.Lead@Acme.io", "any", "dev-lead-acme"},
        {"J_Smith@Studio-42.co.uk", "any", "j-smith-studio-42"},
        {std::nullopt, "Dev Studio", "dev-studio"},
        {"no-at-sign", "Café Studio", "café-studio"},
        {"a@b@c.com", "Dev Studio", "dev-studio"},  // two "@" fall through to the user name
        {"@", "Dev Studio", ""},                    // an empty slug is kept as it is
        {"--@...", "Dev Studio", ""},
        {"user@localhost", std::nullopt, "user-localhost"},
        {std::nullopt, "!!!", ""},
        {std::nullopt, std::nullopt, "account-1"},
        {"nope", std::nullopt, "account-1"},
        {"ΟΔΟΣ@Ελλάδα.gr", std::nullopt, "οδος-ελλάδα"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(derive_account_slug(c.email, c.user_name), c.name)
            << c.email.value_or("(none)") << " / " << c.user_name.value_or("(none)");
    }
}

// Letters beyond ASCII are kept and lowercased. Punctuation, underscores, spaces and emoji
// collapse into one dash each run and are trimmed at both ends, so the two emoji in "a😀😀b" give a
// single dash.
TEST(ConfigNaming, SlugifyName) {
    const std::string long_text(100, 'x');
    struct Case {
        std::string text;
        std::string slug;
    };
    const Case cases[] = {
        {"  --Hello__World--  ", "hello-world"},
        {"Hello, World!", "hello-world"},
        {"ÉCRAN Principal", "écran-principal"},
        {"a😀😀b", "a-b"},
        {"-_- ", ""},
        {"", ""},
        {long_text + " " + long_text, long_text + "-" + long_text},  // no length limit
    };
    for (const auto& c : cases) EXPECT_EQ(slugify_name(c.text), c.slug) << c.text;
}

}  // namespace
}  // namespace fenwix::config
