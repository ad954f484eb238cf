/*
 * Tests the file layer: size-limited whole-file reads that refuse anything but regular files, text
 * reads that accept only UTF-8, and atomic writes through a temporary file that leave the old file
 * whole on failure. Confined paths refuse to follow symbolic links leading outside their root.
 * Temporaries are named after the process id: stale ones are cleaned up, and open ones are removed
 * when an ending signal arrives. System errors appear as "<system text> (os error N)" and are
 * compared exactly, so the expected messages follow Linux errno numbers and texts.
 */
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "support/fs.h"
#include "support/term/raw.h"

namespace fenwix::fs {
namespace {

using fenwix::testing::TempDir;

// Folds a result into one string so each case needs a single comparison: "read <size>" on success,
// the error message otherwise.
std::string error_of(const Result<std::string>& r) {
    return r ? "read " + std::to_string(r->size()) : r.error().message();
}

TEST(ReadFile, ReadsARegularFileWholeUpToItsLimit) {
    TempDir dir;
    const auto file = dir.path() / "f";
    std::ofstream(file) << "0123456789abcdef";
    auto read = read_file(file, 16);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, "0123456789abcdef");
    // A 16-byte file under a 15-byte limit is refused, and the message names the path and the
    // limit in bytes.
    EXPECT_EQ(error_of(read_file(file, 15)), file.string() + " is larger than 15 bytes");
    std::filesystem::resize_file(file, 4 * kGiB + 1);  // sparse: refused before a byte is read
    // Here the limit appears as "4 GiB" rather than as a byte count.
    EXPECT_EQ(error_of(read_file(file, 4 * kGiB)), file.string() + " is larger than 4 GiB");
    // A file whose size says nothing of its content is held to the limit while it is read.
    EXPECT_EQ(error_of(read_file("/proc/self/maps", 16)), "/proc/self/maps is larger than 16 bytes");
}

TEST(ReadFile, RefusesWhatIsNoRegularFileWithoutReadingIt) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);  // no writer: a read would wait for ever
    EXPECT_EQ(error_of(read_file(dir.path() / "fifo", kMiB)),
              (dir.path() / "fifo").string() + " is not a regular file");
    // /dev/zero is a character device, refused by its kind rather than by the size limit.
    EXPECT_EQ(error_of(read_file("/dev/zero", kMiB)), "/dev/zero is not a regular file");
    // A directory fails with the system's EISDIR error, not a "not a regular file" message.
    EXPECT_EQ(error_of(read_file(dir.path(), kMiB)), "Is a directory (os error 21)");
    EXPECT_EQ(error_of(read_file(dir.path() / "none", kMiB)), "No such file or directory (os error 2)");
}

TEST(ReadText, TakesOnlyUtf8AndReportsReadErrorsAsReadFileDoes) {
    TempDir dir;
    struct Case {
        std::string bytes;
        std::string result;
    };
    // The valid case is three ASCII letters, a two-byte sequence, a space and a four-byte
    // sequence: 3+2+1+4 = 10 bytes. A lone 0xE9 with no continuation byte is invalid UTF-8.
    const Case cases[] = {
        {"", "read 0"},
        {"caf\xc3\xa9 \xf0\x9f\x9a\x80", "read 10"},
        {"{\"name\": \"caf\xe9\"}", "stream did not contain valid UTF-8"},
        {"\xc3", "stream did not contain valid UTF-8"},          // cut short
        {"\xed\xa0\x80", "stream did not contain valid UTF-8"},  // a surrogate
        {"\xc0\xaf", "stream did not contain valid UTF-8"},      // an overlong form
    };
    for (const auto& c : cases) {
        const auto file = dir.path() / "t";
        ASSERT_TRUE(write_file(file, c.bytes));
        EXPECT_EQ(error_of(read_text(file, kMiB)), c.result) << c.bytes;
    }
    EXPECT_EQ(error_of(read_text(dir.path(), kMiB)), "Is a directory (os error 21)");
    // The last case left 2 bytes in "t", so a 1-byte limit is refused with the same message
    // read_file gives.
    EXPECT_EQ(error_of(read_text(dir.path() / "t", 1)), (dir.path() / "t").string() + " is larger than 1 bytes");
}

TEST(ReadFile, WholeFilesOfEverySize) {
    TempDir dir;
    // Sizes either side of 65536, and a 9 MiB file, test reads that span several blocks. The byte
    // pattern changes with position, so a dropped or repeated block cannot compare equal.
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{9} << 20}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        auto path = dir.path() / fmt::format("f{}", size);
        ASSERT_TRUE(write_file(path, bytes));
        auto read = read_file(path, kGiB);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(*read, bytes) << size;
    }
}

TEST(ReadFile, FilesWithoutAKnownLengthAreReadToTheirEnd) {
    // The system gives /proc files a length of 0.
    auto status = read_file("/proc/self/status", kMiB);
    ASSERT_TRUE(status) << status.error().message();
    // Looking for a known field and the final newline shows the read went past the reported length
    // of 0.
    EXPECT_NE(status->find("VmRSS:"), std::string::npos);
    EXPECT_TRUE(status->ends_with("\n"));

    auto missing = read_file("/nonexistent/file", kMiB);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    auto folder = read_file("/", kMiB);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "Is a directory (os error 21)");
}

using testing::slurp;

// Names directly inside a folder, kept as a set so order does not matter. Tests use it to prove no
// temporary file is left behind.
std::set<std::string> entries(const std::filesystem::path& dir) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

TEST(WriteFileAtomic, ReplacesTheWholeFile) {
    TempDir dir;
    auto path = *Confined::at(dir.path()) / "manifest.json";
    ASSERT_TRUE(write_file_atomic(path, "a much longer first version"));
    // A shorter second write proves the file is replaced. Overwriting in place would have left the
    // tail of the longer first version.
    ASSERT_TRUE(write_file_atomic(path, "short"));
    EXPECT_EQ(slurp(path.path()), "short");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"manifest.json"});
}

// A disk that fills up part-way: the file size limit cuts the write after a few bytes.
TEST(WriteFileAtomic, AWriteThatFailsPartWayLeavesTheOldFileWholeAndNoTemporary) {
    TempDir dir;
    auto path = *Confined::at(dir.path()) / "nodes.json";
    ASSERT_TRUE(write_file_atomic(path, "[old]"));

    // Sets the file size limit to 16 bytes so the write fails with EFBIG. SIGXFSZ is ignored so
    // passing the limit returns an error instead of killing the process. Both are restored
    // straight after the write so later tests are unaffected.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto written = write_file_atomic(path, std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "File too large (os error 27)");
    // The old content survives, and the temporary is gone.
    EXPECT_EQ(slurp(path.path()), "[old]");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"nodes.json"});
}

TEST(WriteFileAtomic, AFolderInTheWayFailsAndLeavesNothingBehind) {
    TempDir dir;
    auto path = *Confined::at(dir.path()) / "image-map.json";
    // A non-empty folder stands where the file should go.
    std::filesystem::create_directories(path.path() / "inside");
    auto written = write_file_atomic(path, "{}");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "Is a directory (os error 21)");
    // After the failure the folder is the only entry, and no temporary is left.
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"image-map.json"});
}

TEST(FsErrors, APathTooLongForTheFileSystemIsNamed) {
    TempDir dir;
    const auto root = *Confined::at(dir.path());
    // A 300-character name is longer than the 255-byte name limit of common Linux file systems.
    // Both plain and atomic writes must name the full path and keep the system's ENAMETOOLONG text
    // as the one cause.
    auto long_name = dir.path() / (std::string(300, 'a') + ".png");
    for (auto written : {write_file(long_name, "x"), write_file_atomic(root / long_name.filename(), "x")}) {
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message(), "Path too long for the file system: " + long_name.string());
        EXPECT_EQ(written.error().causes(), std::vector<std::string>{"File name too long (os error 36)"});
    }
    auto folder = dir.path() / std::string(300, 'b') / "sections";
    // Folder creation, on a plain path and on a Confined one, names the whole requested path, not
    // just the long component.
    for (auto made : {create_dir_all(folder), create_dir_all(root / std::string(300, 'b') / "sections")}) {
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().message(), "Path too long for the file system: " + folder.string());
    }
}

TEST(PlainName, OnlyOneEntryOfAFolderPasses) {
    // Any single non-empty name other than "." and ".." passes, including dots inside, a leading
    // dot, non-ASCII letters and spaces.
    for (std::string_view name : {"home", "web-home", ".hidden", "a..b", "...", "écran", "a b"}) {
        EXPECT_TRUE(is_plain_name(name)) << name;
    }
    using namespace std::string_view_literals;
    // These are string_view literals, so "a\0b" keeps its embedded NUL; a plain char literal would
    // end at it and give just "a".
    for (std::string_view name : {""sv, "."sv, ".."sv, "a/b"sv, "/"sv, "../x"sv, "x/"sv, "a\0b"sv}) {
        EXPECT_FALSE(is_plain_name(name)) << name;
    }
}

TEST(IsWithin, ComparesWholeComponents) {
    struct Case {
        const char* root;
        const char* path;
        bool within;
    };
    const Case cases[] = {
        {"/p/app", "/p/app", true},           {"/p/app", "/p/app/.fenwix/figma", true},
        {"/p/app/", "/p/app/x", true},        {"/", "/anything", true},
        {"/p/app", "/p/apple", false},        {"/p/app", "/p", false},
        {"/p/app", "/home/u/.fenwix", false}, {"/p/app", "/", false},
    };
    // "/p/apple" shares a text prefix with "/p/app" but not a whole component, so it is outside. A
    // path equal to the root counts as within, and a trailing slash on the root changes nothing.
    for (const Case& c : cases) EXPECT_EQ(is_within(c.root, c.path), c.within) << c.root << " " << c.path;
}

// A project folder and a folder outside it, with links planted in the project.
struct LinkedTree {
    // Two separate temporary folders, so outside never lies below project.
    TempDir project, outside;
    // Only the path of the data folder; cases create it when they need it.
    std::filesystem::path data() const { return project.path() / ".fenwix" / "figma"; }
    Confined root() const { return *Confined::at(project.path()); }
    // The exact refusal message, naming the link and the project root.
    std::string outside_error(const std::filesystem::path& link) const {
        return link.string() + " is a symbolic link leading outside " + project.path().string() +
               ": nothing is written through it";
    }
};

TEST(Confined, LinksLeadingOutOfTheRootAreNeverFollowed) {
    namespace sfs = std::filesystem;
    struct Case {
        const char* what;
        // Plants the links; returns the link the refusal names, none when allowed.
        std::function<std::optional<sfs::path>(const LinkedTree&)> plant;
        const char* below;  // the folder created, below the project
        const char* lands;  // where it is then, below the project, when allowed
    };
    const Case cases[] = {
        {"a folder link to an outside folder",
         [](const LinkedTree& t) {
             sfs::create_directories(t.data());
             sfs::create_directory_symlink(t.outside.path(), t.data() / "home");
             return std::optional(t.data() / "home");
         },
         ".fenwix/figma/home/sections", nullptr},
        {"the project folder itself linked out",
         [](const LinkedTree& t) {
             // The first component below the root leads out, so nothing at all can be made below
             // it.
             sfs::create_directory_symlink(t.outside.path(), t.project.path() / ".fenwix");
             return std::optional(t.project.path() / ".fenwix");
         },
         ".fenwix/figma", nullptr},
        {"a relative link climbing out",
         [](const LinkedTree& t) {
             sfs::create_directories(t.data());
             // Seen from figma, ".." is .fenwix, "../.." is the project and "../../.." is the
             // project's parent, which lies outside.
             sfs::create_directory_symlink("../../..", t.data() / "up");
             return std::optional(t.data() / "up");
         },
         ".fenwix/figma/up/x", nullptr},
        {"a dangling link to a place outside",
         [](const LinkedTree& t) {
             sfs::create_directories(t.data());
             // The target does not exist yet, but the link is still refused, since creating
             // through it would land outside.
             sfs::create_directory_symlink(t.outside.path() / "new", t.data() / "home");
             return std::optional(t.data() / "home");
         },
         ".fenwix/figma/home", nullptr},
        {"an inside link to an outside link",
         [](const LinkedTree& t) {
             sfs::create_directories(t.data());
             sfs::create_directory_symlink(t.outside.path(), t.project.path() / "out");
             // "../../out" resolves to project/out, which itself links outside, so the chain is
             // followed to its end.
             sfs::create_directory_symlink("../../out", t.data() / "home");
             return std::optional(t.data() / "home");
         },
         ".fenwix/figma/home/assets", nullptr},
        {"a folder link that stays inside",
         [](const LinkedTree& t) {
             sfs::create_directories(t.data());
             sfs::create_directories(t.project.path() / "design");
             // "../../design" resolves to project/design, inside the root, so the folder lands at
             // design/sections.
             sfs::create_directory_symlink("../../design", t.data() / "home");
             return std::optional<sfs::path>();
         },
         ".fenwix/figma/home/sections", "design/sections"},
        {"a link out and back in",
         [](const LinkedTree& t) {
             sfs::create_directories(t.data());
             sfs::create_directories(t.project.path() / "design");
             sfs::create_directory_symlink(t.project.path() / "design", t.outside.path() / "back");
             // The chain passes through the outside folder but ends inside, so only where it ends
             // matters.
             sfs::create_directory_symlink(t.outside.path() / "back", t.data() / "home");
             return std::optional<sfs::path>();
         },
         ".fenwix/figma/home/x", "design/x"},
    };
    // Each case gets a fresh tree. When plant returns a link, creating the folder and writing
    // nodes.json must both fail naming that link, no real path exists and nothing appears outside.
    // Otherwise both succeed, the file lands at the resolved place, and real_path reports that
    // place.
    for (const Case& c : cases) {
        LinkedTree t;
        const auto link = c.plant(t);
        const Confined dir = t.root() / c.below;
        auto made = create_dir_all(dir);
        auto written = write_file_atomic(dir / "nodes.json", "[]");
        if (link) {
            ASSERT_FALSE(made) << c.what;
            EXPECT_EQ(made.error().message(), t.outside_error(*link)) << c.what;
            ASSERT_FALSE(written) << c.what;
            EXPECT_EQ(written.error().message(), t.outside_error(*link)) << c.what;
            EXPECT_FALSE(dir.real_path()) << c.what;
            EXPECT_TRUE(entries(t.outside.path()).empty()) << c.what;
        } else {
            ASSERT_TRUE(made) << c.what << ": " << made.error().message();
            ASSERT_TRUE(written) << c.what << ": " << written.error().message();
            EXPECT_EQ(slurp(t.project.path() / c.lands / "nodes.json"), "[]") << c.what;
            EXPECT_EQ(dir.real_path().value_or(""), t.project.path() / c.lands) << c.what;
        }
    }

    // A path that climbs by itself is no path below the root.
    LinkedTree t;
    // "a/../.." climbs above the root by text alone and is refused even though no link is
    // involved.
    auto climbing = create_dir_all(t.root() / "a" / ".." / "..");
    ASSERT_FALSE(climbing);
    EXPECT_EQ(climbing.error().message(),
              (t.project.path() / "a/../..").string() + " is not a path below " + t.project.path().string());
}

TEST(Confined, AFileLinkIsReplacedAndAFolderLinkRemovedItselfNeverItsTarget) {
    namespace sfs = std::filesystem;
    LinkedTree t;
    sfs::create_directories(t.data() / "gone");
    std::ofstream(t.outside.path() / "title.png") << "outside";
    sfs::create_symlink(t.outside.path() / "title.png", t.data() / "title.png");
    sfs::create_symlink(t.outside.path() / "created-by-the-write", t.data() / "dangling.png");
    sfs::create_directory_symlink(t.outside.path(), t.data() / "gone" / "assets");
    sfs::create_directory_symlink(t.outside.path(), t.data() / "linked");

    const Confined data = t.root() / ".fenwix" / "figma";
    // The write replaces the link itself with a regular file; the outside target keeps "outside".
    ASSERT_TRUE(write_file_atomic(data / "title.png", "new"));
    // The dangling link becomes a regular file in place, and nothing is created at its outside
    // target.
    ASSERT_TRUE(write_file_atomic(data / "dangling.png", "new"));
    EXPECT_FALSE(sfs::is_symlink(t.data() / "title.png"));
    EXPECT_EQ(slurp(t.data() / "title.png"), "new");
    EXPECT_EQ(slurp(t.data() / "dangling.png"), "new");

    // Removing "gone" removes the link inside it, not the outside folder's contents.
    ASSERT_TRUE(remove_all(data / "gone"));
    ASSERT_TRUE(remove_all(data / "linked"));
    // Removing a path that never existed succeeds.
    ASSERT_TRUE(remove_all(data / "never-there"));
    EXPECT_EQ(entries(t.data()), (std::set<std::string>{"dangling.png", "title.png"}));
    EXPECT_EQ(entries(t.outside.path()), std::set<std::string>{"title.png"});
    EXPECT_EQ(slurp(t.outside.path() / "title.png"), "outside");

    // Below a folder link that leads out, nothing is removed.
    sfs::create_directory_symlink(t.outside.path(), t.data() / "out");
    // A path reached through a link leading out is refused before anything is removed.
    auto refused = remove_all(data / "out" / "title.png");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), t.outside_error(t.data() / "out"));
    EXPECT_EQ(slurp(t.outside.path() / "title.png"), "outside");
}

// This process's temporary name for a file: "<name>.tmp-<pid>".
std::string temporary_name(const std::string& name) { return name + ".tmp-" + std::to_string(::getpid()); }

// A file held open and locked, as a running writer holds its temporary file.
struct Held {
    // Opens the file, creating it if needed, and takes an exclusive flock; closing the descriptor
    // releases the lock.
    explicit Held(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    }
    ~Held() { ::close(fd); }
    int fd;
};

TEST(StaleTemporaries, OnlyFilesNoRunningProcessHoldsOrNamesAreRemoved) {
    namespace sfs = std::filesystem;
    LinkedTree t;
    sfs::create_directories(t.data());
    // Numbers above the largest process id the system hands out are of no running process.
    for (const char* name : {"nodes.json.tmp-4194305", "reference.png.tmp-9999999", "manifest.json.tmp-99999999999",
                             "notes.tmp-12x", "nodes.json.tmp-", ".tmp-5", "nodes.json", "sections.tmp-1"}) {
        std::ofstream(t.data() / name) << "x";
    }
    // Kept because it is locked, although its number names no running process.
    Held other_run(t.data() / "image-map.json.tmp-4194306");
    // A folder with such a name is kept, and so is a link, whose outside target is left untouched.
    sfs::create_directories(t.data() / "folder.tmp-4194307");
    std::ofstream(t.outside.path() / "kept.tmp-8") << "x";
    sfs::create_symlink(t.outside.path() / "kept.tmp-8", t.data() / "link.tmp-4194308");
    // This process's own file, being written.
    auto writing = AtomicFile::create(t.root() / ".fenwix" / "figma" / "section.png");
    ASSERT_TRUE(writing);

    remove_stale_temporaries(t.root() / ".fenwix" / "figma");
    EXPECT_EQ(entries(t.data()),
              (std::set<std::string>{"notes.tmp-12x", "nodes.json.tmp-", ".tmp-5", "nodes.json", "sections.tmp-1",
                                     "image-map.json.tmp-4194306", "folder.tmp-4194307", "link.tmp-4194308",
                                     temporary_name("section.png")}));
    EXPECT_EQ(slurp(t.outside.path() / "kept.tmp-8"), "x");
    // Committing after the cleanup still works, so the temporary survived it.
    ASSERT_TRUE(writing->commit());

    // A folder reached through a link that leads out is left alone.
    sfs::create_directory_symlink(t.outside.path(), t.data() / "out");
    // Cleanup through a folder link that leads out removes nothing there.
    remove_stale_temporaries(t.root() / ".fenwix" / "figma" / "out");
    EXPECT_TRUE(sfs::exists(t.outside.path() / "kept.tmp-8"));
}

TEST(StaleTemporaries, ANewFileTakesTheNameOfAStaleOneButNotOfAHeldOne) {
    TempDir dir;
    const Confined file = *Confined::at(dir.path()) / "nodes.json";
    // A leftover with this process's temporary name and no lock is taken over, and only the final
    // file remains.
    std::ofstream(dir.path() / temporary_name("nodes.json")) << "left by a killed run with this process id";
    ASSERT_TRUE(write_file_atomic(file, "new"));
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"nodes.json"});

    // Once the same name is locked, the atomic write fails with EEXIST and the file keeps "new".
    // The lock decides, not the process id in the name.
    Held held(dir.path() / temporary_name("nodes.json"));
    auto refused = write_file_atomic(file, "newer");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "File exists (os error 17)");
    EXPECT_EQ(slurp(dir.path() / "nodes.json"), "new");
}

// An ending signal while temporary files are open removes them and ends the process
// as the signal would, also when raw mode has the terminal (and then puts it back).
TEST(TemporariesOnSignal, AreRemovedAndTheProcessEndsByTheSignal) {
    // Forked without a new program, so the child's files and terminal are the test's;
    // the handler is in place from the first temporary file of this process on.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The "fast" style forks without running the program again; the previous style is restored at
    // the end.
    GTEST_FLAG_SET(death_test_style, "fast");
    {
        TempDir warm;
        // Creates and drops one temporary before any fork, so the children inherit a process whose
        // handler is already in place.
        ASSERT_TRUE(AtomicFile::create(*Confined::at(warm.path()) / "first"));
    }
    enum class Raw { none, while_open, left_before };
    struct Case {
        const char* what;
        int sig;
        Raw raw;
    };
    const Case cases[] = {
        {"SIGINT", SIGINT, Raw::none},
        {"SIGTERM", SIGTERM, Raw::none},
        {"SIGINT while raw mode has the terminal", SIGINT, Raw::while_open},
        {"SIGTERM after raw mode ended", SIGTERM, Raw::left_before},
    };
    for (const Case& c : cases) {
        TempDir dir;
        int master = -1, slave = -1;
        // A pseudo-terminal gives raw mode a real terminal to change, one the parent can inspect
        // after the child dies.
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        const Confined root = *Confined::at(dir.path());
        auto body = [&] {
            std::optional<term::RawMode> raw;
            if (c.raw != Raw::none) raw.emplace(std::move(*term::RawMode::enter(slave, "The test")));
            auto a = AtomicFile::create(root / "nodes.json");
            auto b = AtomicFile::create(root / "reference.png");
            // With left_before, raw mode ends before the signal, while the temporaries stay open.
            if (c.raw == Raw::left_before) raw.reset();
            // Exit code 3 instead of death by the signal shows that creating a temporary failed.
            if (!a || !b) ::_exit(3);
            ::raise(c.sig);
            ::_exit(4);
        };
        // The child must die by the same signal, so the handler ends the process as the signal
        // would. Both temporaries must be gone afterwards.
        EXPECT_EXIT(body(), ::testing::KilledBySignal(c.sig), "") << c.what;
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{}) << c.what;
        termios settings{};
        ASSERT_EQ(::tcgetattr(slave, &settings), 0);
        // ECHO must be set on the terminal after the child ends, whichever raw-mode case ran.
        EXPECT_TRUE(settings.c_lflag & ECHO) << c.what;
        ::close(master);
        ::close(slave);
    }
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace fenwix::fs
