/*
 * Checks how RawMode turns typed bytes into keys, using a pseudo-terminal. Each test opens a pty
 * pair and puts its slave end into raw mode through RawMode::enter. It then writes bytes into the
 * master end as if they were typed and compares the Key that read_key returns. The first test goes
 * through a table of keystrokes one by one, and the second closes the master end before reading.
 */
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/term/raw.h"

namespace fenwix::term {
namespace {

using Kind = Key::Kind;

// A pseudo-terminal whose keyboard end the test types into.
struct Pty {
    // Both ends start at -1 so that the destructor can skip a master that a test has already
    // closed. The closed-terminal test sets master back to -1 itself.
    int master = -1, slave = -1;
    Pty() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~Pty() {
        if (master >= 0) ::close(master);
        ::close(slave);
    }
    void type(std::string_view bytes) const {
        // A short write would leave the read that follows waiting for bytes that were never sent.
        // The ASSERT makes the test fail here instead.
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
};

TEST(RawKeys, BytesBecomeKeysWithCtrlAndAltTellingTheirCharacter) {
    Pty pty;
    auto raw = RawMode::enter(pty.slave, "The test");
    ASSERT_TRUE(raw) << raw.error().message();
    struct Case {
        std::string bytes;
        Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {"a", Kind::text, "a"},
        {"Q", Kind::text, "Q"},
        {"é", Kind::text, "é"},
        {" ", Kind::text, " "},
        {"\r", Kind::enter, ""},
        {"\x7f", Kind::backspace, ""},
        {"\t", Kind::tab, ""},
        {"\x03", Kind::interrupt, "c"},
        {"\x04", Kind::end_of_input, "d"},
        {"\x01", Kind::control, "a"},
        {"\x11", Kind::control, "q"},
        {"\x13", Kind::control, "s"},
        {std::string(1, '\0'), Kind::control, " "},
        {"\x1c", Kind::control, "\\"},
        {"\x1b[A", Kind::up, ""},
        {"\x1bOB", Kind::down, ""},
        {"\x1b[1;5C", Kind::right, ""},  // Ctrl-→
        {"\x1b[1;3D", Kind::left, ""},   // Alt-←
        {"\x1b[5~", Kind::page_up, ""},
        {"\x1b[H", Kind::home, ""},
        {"\x1bq", Kind::alt, "q"},
        {"\x1b ", Kind::alt, " "},
        {"\x1bé", Kind::alt, "é"},
        {"\x1b", Kind::escape, ""},  // alone: nothing follows in time
        {"\x1b[", Kind::alt, "["},
    };
    // Each case is typed and then read before the next one is typed, so the pty holds no bytes
    // from a later case. Without that, the bytes of the next case would follow a lone escape byte
    // and be read together with it.
    for (const auto& c : cases) {
        pty.type(c.bytes);
        Key key = raw->read_key();
        // PrintToString shows control bytes in escaped form, so a failure names its case even when
        // the bytes can't be printed.
        EXPECT_EQ(key.kind, c.kind) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(key.text, c.text) << ::testing::PrintToString(c.bytes);
    }
}

// When the master end is gone, read_key reports end_of_input with empty text, which is how this
// case differs from Ctrl-D, whose text is "d".
TEST(RawKeys, ClosedTerminalEndsInputWithoutALetter) {
    Pty pty;
    auto raw = RawMode::enter(pty.slave, "The test");
    ASSERT_TRUE(raw);
    ::close(pty.master);
    pty.master = -1;
    Key key = raw->read_key();
    EXPECT_EQ(key.kind, Kind::end_of_input);
    EXPECT_EQ(key.text, "");
}

}  // namespace
}  // namespace fenwix::term
