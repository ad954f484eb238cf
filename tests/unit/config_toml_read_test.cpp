#include <gtest/gtest.h>

#include "config/global.h"
#include "config/project.h"

namespace fenwix::config {
namespace {

// toml++ 3.3.0 reaches undefined behaviour on these texts when it is built with its
// own assertions on; the release build the program links answers each with a plain
// parse error. A library upgrade or a change of build that loses this answer fails here.
TEST(TomlRead, TextsTheLibraryAssertsOnGiveAParseError) {
    struct Case {
        const char* text;
        const char* report;
    };
    const Case cases[] = {
        // A line that starts with a character from U+00A1 to U+0499.
        {"\u00a1 = 1\n",
         "TOML parse error at line 1, column 1\n"
         "Error while parsing root table: expected keys, tables, whitespace or comments, saw '\u00a1'"},
        {"\u0499\n",
         "TOML parse error at line 1, column 1\n"
         "Error while parsing root table: expected keys, tables, whitespace or comments, saw '\u0499'"},
        {"config_version = 2\n\u0416",
         "TOML parse error at line 2, column 1\n"
         "Error while parsing root table: expected keys, tables, whitespace or comments, saw '\u0416'"},
        // "[" followed by a line break.
        {"[\n",
         "TOML parse error at line 1, column 2\n"
         "Error while parsing key: expected bare key starting character or string delimiter, saw '\\n'"},
        {"flavor = \"x\"\n[[\nname = 1\n",
         "TOML parse error at line 2, column 3\n"
         "Error while parsing key: expected bare key starting character or string delimiter, saw '\\n'"},
    };
    for (const auto& c : cases) {
        auto global = GlobalConfig::from_toml(c.text);
        ASSERT_FALSE(global) << c.text;
        EXPECT_EQ(global.error().chain(), std::vector<std::string>{c.report}) << c.text;
        auto project = ProjectConfig::from_toml(c.text);
        ASSERT_FALSE(project) << c.text;
        EXPECT_EQ(project.error().chain(), std::vector<std::string>{c.report}) << c.text;
    }
}

}  // namespace
}  // namespace fenwix::config
