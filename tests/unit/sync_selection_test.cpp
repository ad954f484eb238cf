/*
 * Unit tests for two sync-command helpers: pulling a node id out of whatever the user typed, and
 * printing the safety gate's introduction. Node-id extraction runs through a table of inputs and
 * expected ids. The gate test captures the output stream and compares the exact text for both
 * GateScope wordings.
 */
#include <gtest/gtest.h>

#include "captured_output.h"
#include "commands/sync/sync.h"

namespace fenwix::commands::sync {
namespace {

TEST(ExtractNodeId, IdsAndFigmaLinks) {
    struct Case {
        std::string text;
        std::string id;
    };
    // The expected ids encode the rules: dashes become colons and surrounding whitespace is
    // trimmed. When a link carries node-id as a query parameter, the first such value is taken, so
    // "node-id=1-2&node-id=3-4" gives "1:2". Otherwise every dash in the whole text is converted,
    // as with "My-File", "xnode-id" or a link-less "abc?node-id". A percent-encoded value is
    // returned with its fragment untouched.
    const Case cases[] = {
        {"254-1863", "254:1863"},
        {"254:1863", "254:1863"},
        {"  254-1863 \n", "254:1863"},
        {"https://www.figma.com/design/abc/File?node-id=254-1863&t=abc", "254:1863"},
        {"https://www.figma.com/design/abc/File?t=abc&node-id=1-2", "1:2"},
        {"https://www.figma.com/design/abc/File?t=abc&node-id=1-2&node-id=3-4", "1:2"},
        {"https://www.figma.com/design/abc/File?node-id=", ""},
        {"https://www.figma.com/design/abc/My-File", "https://www.figma.com/design/abc/My:File"},
        {"https://www.figma.com/design/abc/File?t=a-b", "https://www.figma.com/design/abc/File?t=a:b"},
        {"abc?node-id=1-2", "abc?node:id=1:2"},
        {"https://www.figma.com/file/k/F?node-id=1%3A2#frag", "1%3A2#frag"},
        {"https://www.figma.com/f?xnode-id=1-2", "https://www.figma.com/f?xnode:id=1:2"},
    };
    // Streaming the input names which case failed.
    for (const auto& c : cases) EXPECT_EQ(extract_node_id(c.text), c.id) << c.text;
}

TEST(SafetyGate, IntroductionInBothWordings) {
    fenwix::testing::CapturedOutput captured;
    // The whole_file wording adds two sentences about a shared library and downloading everything.
    print_gate_intro(120, GateScope::whole_file, "Design System", captured.output);
    EXPECT_EQ(captured.out,
              "\n"
              "  ⚠ Design System has 120 top-level frames\n"
              "  That's a lot — likely a shared design library, not a single project file.\n"
              "  Syncing everything would download every page, every artwork, every asset.\n"
              "\n"
              "  → Pick the frames you actually need below.\n"
              "    or cancel and re-run with --frame <name>, --page <name>, --node <id>, or --all to bypass.\n"
              "\n");
    // Clearing keeps the second comparison to the second call's text alone.
    captured.out.clear();
    // The filtered scope swaps those two sentences for one about the filter. The heading and the
    // closing hint stay the same.
    print_gate_intro(60, GateScope::filtered, "Design System", captured.output);
    EXPECT_EQ(captured.out,
              "\n"
              "  ⚠ Design System has 60 top-level frames\n"
              "  Your filter still matches more frames than we'll sync in one go.\n"
              "\n"
              "  → Pick the frames you actually need below.\n"
              "    or cancel and re-run with --frame <name>, --page <name>, --node <id>, or --all to bypass.\n"
              "\n");
    // The introduction writes nothing to the error stream.
    EXPECT_EQ(captured.err, "");
}

}  // namespace
}  // namespace fenwix::commands::sync
