#include <gtest/gtest.h>

#include "commands/init.h"

namespace fenwix::commands::init {
namespace {

TEST(InitFileKey, TakesTheSegmentAfterFileOrDesignOnFigmaAddresses) {
    struct Case {
        const char* input;
        const char* key;
    };
    const Case cases[] = {
        {"  abc123  ", "abc123"},
        {"\t\u00a0abc123\u3000\n", "abc123"},  // Unicode white space, not just ASCII
        {"https://www.figma.com/design/KEY/Some-Name?node-id=1-2", "KEY"},
        {"https://www.figma.com/file/KEY?t=1", "KEY"},
        {"https://figma.com/file/KEY", "KEY"},
        {" https://www.figma.com/proto/P1/x/design/D2/file/F3 ", "D2"},  // the first one with a successor wins
        {"https://www.figma.com/file/", ""},                             // an empty successor is still a successor
        // No file or design segment, or nothing after it: the whole trimmed text.
        {"https://www.figma.com/community/plugin/123", "https://www.figma.com/community/plugin/123"},
        {"https://www.figma.com/files/KEY", "https://www.figma.com/files/KEY"},
        {"https://www.figma.com/design", "https://www.figma.com/design"},
        // Not the Figma host: trimmed but otherwise left alone, even with /design/.
        {" https://example.com/design/KEY/x ", "https://example.com/design/KEY/x"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(extract_file_key(c.input), c.key) << "input: [" << c.input << "]";
}

TEST(InitPageDecoration, StripsLeadingMarkersAndCollapsesWhiteSpace) {
    struct Case {
        const char* input;
        const char* display;
    };
    const Case cases[] = {
        {" \u2728 \u2192 Home   Page ", "Home Page"},
        {"**Archive", "Archive"},
        {"\u21b3\u21b3 Nested", "Nested"},
        {"* \u2728\u2192\u21b3 *", ""},  // decoration only
        {"", ""},
        {"Home * \u2192 Page", "Home * \u2192 Page"},  // only leading markers go
        {"- Draft", "- Draft"},                        // a dash is no decoration
        {"Caf\u00e9\u2003\u2003Menu", "Caf\u00e9 Menu"},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_page_decoration(c.input), c.display) << "input: [" << c.input << "]";
}

}  // namespace
}  // namespace fenwix::commands::init
