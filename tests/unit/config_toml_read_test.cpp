#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/global.h"
#include "config/project.h"
#include "config/toml_read.h"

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

// `n` parts joined by dots: a.a.a
std::string parts(size_t n) {
    std::string out = "a";
    for (size_t i = 1; i < n; ++i) out += ".a";
    return out;
}

std::string repeated(std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Each part of a header or dotted key and each array or inline table counts one
// level, wherever they are combined; what strings and comments hold counts nothing.
TEST(TomlRead, NestingBeyondTheBoundIsRefusedWhereItGoesTooDeep) {
    constexpr size_t kMax = toml_read::kMaxNesting;
    const std::string deep = "keys, tables and arrays nested more than 128 levels deep";
    struct Case {
        std::string what;
        std::string text;
        std::optional<std::pair<uint32_t, uint32_t>> refused_at;  // line, column
    };
    const std::string many_dots = repeated(".[{", 3 * kMax);
    const Case cases[] = {
        {"a header at the bound", fmt::format("[{}]\n", parts(kMax)), std::nullopt},
        {"a header past it", fmt::format("x = 1\n  [{}]\n", parts(kMax + 1)), std::pair(2u, 3u)},
        {"an array-of-tables header", fmt::format("[[{}]]\n", parts(50000)), std::pair(1u, 1u)},
        {"a dotted key", fmt::format("[t]\n{} = 1\n", parts(kMax + 1)), std::pair(2u, 1u)},
        {"a dotted key under a header",
         fmt::format("[{}]\n{} = 1\n{} = 2\n", parts(100), parts(kMax - 100), parts(kMax - 99)), std::pair(3u, 1u)},
        {"a dotted key in an inline table", fmt::format("x = {{ y = 1, {} = 2 }}\n", parts(kMax)), std::pair(1u, 14u)},
        {"nested arrays",
         fmt::format("x = {}{}\ny = {}{}\n", repeated("[", kMax - 1), repeated("]", kMax - 1), repeated("[", kMax),
                     repeated("]", kMax)),
         std::pair(2u, 4u + kMax)},
        {"nested inline tables", fmt::format("x = {}1{}\n", repeated("{a=", kMax), repeated("}", kMax)),
         std::pair(1u, 195u)},  // the key in the 64th brace: two levels a brace
        {"a quoted key holding dots", fmt::format("\"{}\" = 1\n", parts(5000)), std::nullopt},
        {"strings and comments",
         "s = \"" + many_dots + "\"\nb = '" + many_dots + "'\nc = \"\"\"\n" + many_dots + "\n\"\"\"\nd = \'\'\'" +
             many_dots + "\n\'\'\'\ne = \"\\\"" + many_dots + "\"\n# " + many_dots + "\n[" + parts(kMax) + "] # " +
             many_dots + "\n",
         std::nullopt},
        {"after a byte-order mark", fmt::format("\xEF\xBB\xBF[{}]\n", parts(kMax + 1)), std::pair(1u, 1u)},
    };
    for (const Case& c : cases) {
        auto table = toml_read::parse(c.text);
        if (!c.refused_at) {
            EXPECT_TRUE(table) << c.what << ": " << (table ? "" : toml_read::report(table.error()));
            continue;
        }
        ASSERT_FALSE(table) << c.what;
        EXPECT_EQ(toml_read::report(table.error()), fmt::format("TOML parse error at line {}, column {}\n{}",
                                                                c.refused_at->first, c.refused_at->second, deep))
            << c.what;
    }
}

}  // namespace
}  // namespace fenwix::config
