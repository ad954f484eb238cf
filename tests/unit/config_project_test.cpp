/*
 * Tests the project configuration. ProjectConfig::save writes .fenwix/config.toml under a root,
 * ProjectConfig::load reads it back, and find_project_root_from walks upward to the nearest
 * .fenwix folder. TempHome points HOME at a temporary folder so the global file at
 * ~/.fenwix/config.toml can be staged, and save must never write onto it, directly or through a
 * link. Failures are compared as error chains, outermost sentence first. Each save test also
 * checks that files it must not touch keep their text.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "config/global.h"
#include "config/project.h"
#include "unit/config_test_home.h"

namespace fenwix::config {
namespace {

using fenwix::testing::slurp;
using fenwix::testing::TempDir;
using fenwix::testing::TempHome;

// Creates any missing parent folders first, so a file can be dropped at any depth. Binary mode
// keeps the text byte for byte, with no newline translation.
void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The outer sentence for failures that happen before the text is parsed, such as a missing file or
// bytes that are not UTF-8.
const char* const kNoProjectFile = "No .fenwix/config.toml found. Run `fenwix init` first.";
const char* const kNotInProject = "Not in a fenwix project. Run `fenwix init` first.";

// Saving writes a fixed key order with double quotes. Loading accepts literal strings, any key
// order and unknown keys.
TEST(ProjectConfigFile, SavesTwoLinesAndLoadsThemBack) {
    TempHome home;
    TempDir root;
    std::filesystem::create_directories(root.path() / ".fenwix" / "figma");
    // The file key comes first and the flavor second, as the saved text shows.
    const ProjectConfig project{"AbC123xyz", "react-shadcn"};
    ASSERT_TRUE(project.save(root.path()));
    EXPECT_EQ(slurp(root.path() / ".fenwix" / "config.toml"),
              "figma_file_key = \"AbC123xyz\"\nflavor = \"react-shadcn\"\n");
    auto loaded = ProjectConfig::load(root.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, project);

    // A single-quoted value, an unknown array key and reversed key order must all still load.
    write(root.path() / ".fenwix" / "config.toml", "flavor = 'vue'\nextra = [1]\nfigma_file_key = \"k\"\n");
    loaded = ProjectConfig::load(root.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, (ProjectConfig{"k", "vue"}));
}

// Reading failures carry the no-project sentence over the OS or UTF-8 message. TOML failures
// instead carry "Failed to parse" with the path relative to the root, over the parser's line,
// column and field report.
TEST(ProjectConfigFile, LoadFailuresNameTheRelativePath) {
    struct Case {
        std::optional<std::string> file;  // absent: no config.toml in .fenwix
        std::vector<std::string> chain;
    };
    const Case cases[] = {
        {std::nullopt, {kNoProjectFile, "No such file or directory (os error 2)"}},
        {std::string("figma_file_key = \"\xFF\"\n"), {kNoProjectFile, "stream did not contain valid UTF-8"}},
        {std::string("figma_file_key = \"k\"\n"),
         {"Failed to parse .fenwix/config.toml", "TOML parse error at line 1, column 1\nmissing field `flavor`"}},
        {std::string(""),
         {"Failed to parse .fenwix/config.toml",
          "TOML parse error at line 1, column 1\nmissing field `figma_file_key`"}},
        {std::string("figma_file_key = \"k\"\nflavor = 2\n"),
         {"Failed to parse .fenwix/config.toml",
          "TOML parse error at line 2, column 10\ninvalid type: integer `2`, expected a string"}},
    };
    // Each case gets a fresh root, so a file written for one case never affects the next.
    for (const auto& c : cases) {
        TempDir root;
        std::filesystem::create_directories(root.path() / ".fenwix");
        if (c.file) write(root.path() / ".fenwix" / "config.toml", *c.file);
        auto loaded = ProjectConfig::load(root.path());
        ASSERT_FALSE(loaded) << c.file.value_or("(none)");
        EXPECT_EQ(loaded.error().chain(), c.chain) << c.file.value_or("(none)");
    }
}

// A FIFO in place of the file must be refused as not regular. Fifo's watchdog only bounds the wait
// should the load block on opening it.
TEST(ProjectConfigFile, LoadReadsOnlyARegularFile) {
    TempDir root;
    const auto file = root.path() / ".fenwix" / "config.toml";
    std::filesystem::create_directories(file.parent_path());
    fenwix::testing::Fifo fifo(file);
    auto loaded = ProjectConfig::load(root.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().chain(),
              (std::vector<std::string>{kNoProjectFile, file.string() + " is not a regular file"}));
}

// save writes only the file and creates no folders. With no .fenwix under the root it fails with
// the OS error and leaves nothing behind.
TEST(ProjectConfigFile, SaveCreatesNoFolder) {
    TempHome home;
    TempDir root;
    auto saved = ProjectConfig{"k", "react-shadcn"}.save(root.path());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().chain(), std::vector<std::string>{"No such file or directory (os error 2)"});
    EXPECT_FALSE(std::filesystem::exists(root.path() / ".fenwix"));
}

// With HOME itself as the project root, the target is the global file, so save refuses with a
// sentence naming it and the global text stays as it was.
TEST(ProjectConfigFile, SaveNeverOverwritesTheGlobalFile) {
    TempHome home;
    home.write_config("config_version = 2\n");
    auto saved = ProjectConfig{"k", "react-shadcn"}.save(home.path());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "The home directory cannot be a fenwix project: " + home.config_file().string() +
                                           " is the global configuration file.");
    EXPECT_EQ(slurp(home.config_file()), "config_version = 2\n");
}

// Whether the link is the .fenwix folder or config.toml itself, save must resolve where the write
// would land and refuse when that is the global file. This includes a dangling link that would
// create the global file.
TEST(ProjectConfigFile, SaveNeverWritesTheGlobalFileThroughALink) {
    namespace sfs = std::filesystem;
    struct Case {
        const char* what;
        bool global_exists;
        bool link_folder;  // the project's .fenwix is a link to ~/.fenwix; else its config.toml is a link
    };
    const Case cases[] = {
        {"folder link", true, true},
        {"file link", true, false},
        {"folder link, no global file yet", false, true},
        {"dangling file link, no global file yet", false, false},
    };
    for (const auto& c : cases) {
        TempHome home;
        TempDir root;
        sfs::create_directories(home.path() / ".fenwix");
        if (c.global_exists) home.write_config("config_version = 2\n");
        if (c.link_folder) {
            sfs::create_directory_symlink(home.path() / ".fenwix", root.path() / ".fenwix");
        } else {
            sfs::create_directories(root.path() / ".fenwix");
            sfs::create_symlink(home.config_file(), root.path() / ".fenwix" / "config.toml");
        }
        auto saved = ProjectConfig{"k", "react-shadcn"}.save(root.path());
        ASSERT_FALSE(saved) << c.what;
        EXPECT_EQ(saved.error().message(),
                  (root.path() / ".fenwix" / "config.toml").string() + " leads to the global configuration file " +
                      home.config_file().string() + ": a fenwix project needs a .fenwix folder of its own.")
            << c.what;
        // With no global file yet, the refusal must also not create one through the dangling link.
        if (c.global_exists) {
            EXPECT_EQ(slurp(home.config_file()), "config_version = 2\n") << c.what;
        } else {
            EXPECT_FALSE(sfs::exists(home.config_file())) << c.what;
        }
    }

    // A global file kept elsewhere through a link of its own is found as well. A
    // project folder linked to another place inside the project is fine; one linked
    // out of it is not written through.
    TempHome home;
    // The global file is itself a link into elsewhere, so the check must compare resolved targets,
    // not the path under HOME.
    TempDir root, elsewhere;
    sfs::create_directories(home.path() / ".fenwix");
    std::ofstream(elsewhere.path() / "fenwix.toml") << "config_version = 2\n";
    sfs::create_symlink(elsewhere.path() / "fenwix.toml", home.config_file());
    sfs::create_directories(root.path() / ".fenwix");
    sfs::create_symlink(elsewhere.path() / "fenwix.toml", root.path() / ".fenwix" / "config.toml");
    const ProjectConfig project{"k", "react-shadcn"};
    EXPECT_FALSE(project.save(root.path()));
    EXPECT_EQ(slurp(elsewhere.path() / "fenwix.toml"), "config_version = 2\n");

    TempDir other;
    sfs::create_directories(other.path() / "kept" / "fenwix");
    // The relative target resolves against the link's own folder, to other/kept/fenwix, which is
    // inside the root. The save therefore goes through and lands there.
    sfs::create_directory_symlink("kept/fenwix", other.path() / ".fenwix");
    EXPECT_TRUE(project.save(other.path()));
    EXPECT_EQ(slurp(other.path() / "kept" / "fenwix" / "config.toml"), project.to_toml());

    TempDir outside;
    // Pointing the same link at a folder outside the root makes save refuse before writing
    // anything, so that folder stays empty.
    sfs::remove(other.path() / ".fenwix");
    sfs::create_directory_symlink(outside.path(), other.path() / ".fenwix");
    auto saved = project.save(other.path());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), (other.path() / ".fenwix").string() + " is a symbolic link leading outside " +
                                           other.path().string() + ": nothing is written through it");
    EXPECT_TRUE(sfs::is_empty(outside.path()));
}

// A .fenwix that is a plain file does not stop the upward walk. The walk starts at the given
// folder itself. With no folder found, the chain holds only the not-in-project sentence.
TEST(FindProjectRoot, NearestFenwixFolderUpward) {
    TempHome home;
    TempDir tmp;
    const auto app = tmp.path() / "work" / "app";
    std::filesystem::create_directories(app / ".fenwix");
    std::filesystem::create_directories(app / "src" / "ui");
    write(app / "src" / ".fenwix", "a file does not count");

    auto root = find_project_root_from(app / "src" / "ui");
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, app);
    root = find_project_root_from(app);
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, app);

    auto none = find_project_root_from(tmp.path() / "work");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().chain(), std::vector<std::string>{kNotInProject});

    // From the working directory, not canonicalised.
    const auto old = std::filesystem::current_path();
    // The working directory is entered through a link, and the root found from it must still be
    // the same folder as app.
    std::filesystem::create_directory_symlink(app, tmp.path() / "link");
    ASSERT_EQ(::chdir((tmp.path() / "link" / "src").c_str()), 0);
    root = find_project_root();
    // The old working directory is restored before any ASSERT can return early, so later tests
    // never run from inside a removed temporary folder.
    std::filesystem::current_path(old);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->filename(), "app");
    EXPECT_TRUE(std::filesystem::equivalent(*root, app));
}

// A ~/.fenwix holding only the global file is not a project root. HOME is given through a link, so
// the comparison with the home folder must see through it. Once the file holds both project keys,
// home counts as a root.
TEST(FindProjectRoot, HomeFenwixFolderIsNoProjectUnlessItHoldsAFileKey) {
    TempHome guard;  // restores HOME afterwards
    TempDir tmp;
    const auto home = tmp.path() / "home";
    const auto below = home / "work" / "notes";
    std::filesystem::create_directories(below);
    write(home / ".fenwix" / "config.toml", "config_version = 2\n");
    // HOME through a symbolic link is the same directory.
    std::filesystem::create_directory_symlink(home, tmp.path() / "home-link");
    ::setenv("HOME", (tmp.path() / "home-link").c_str(), 1);

    auto root = find_project_root_from(below);
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().message(), kNotInProject);

    std::filesystem::create_directories(tmp.path() / ".fenwix");  // a project above home is still found
    root = find_project_root_from(below);
    EXPECT_TRUE(root && *root == tmp.path());

    // With both project keys written, the home file reads as a project config, so home, being
    // nearer than tmp, is the root found.
    write(home / ".fenwix" / "config.toml", "figma_file_key = \"k\"\nflavor = \"react-shadcn\"\n");
    root = find_project_root_from(below);
    EXPECT_TRUE(root && *root == home);
}

}  // namespace
}  // namespace fenwix::config
