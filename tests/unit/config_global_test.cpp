/*
 * Tests how GlobalConfig is written to TOML, read back, and stored under the user's home. to_toml
 * emits a fixed key order while from_toml accepts any arrangement, so each layout case checks both
 * directions against one text. Reader errors are compared word for word, including line and
 * column. load and save run against a temporary home and cover missing, linked, special and
 * oversized files, permission bits, ownership, and write failures forced by a file-size limit.
 * Loading the older single-account layout turns it into an accounts list and saves it straight
 * away.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

#include "config/global.h"
#include "unit/config_test_home.h"

namespace fenwix::config {
namespace {

using fenwix::testing::slurp;
using fenwix::testing::TempHome;

// Only the permission bits are kept. The stat result is not checked, so a failed stat leaves the
// zeroed struct and reads as mode 0.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Every account field is set, so round trips cover each account key.
Account device_account() {
    return Account{"dev-studio", "figd_device",          "oauth",         "sess_1",
                   "figr_1",     "2025-06-01T12:00:00Z", "dev@studio.io", "Dev Studio"};
}

// The three session fields are unset, so the written text must leave those keys out entirely.
Account token_account() {
    return Account{"j-smith-studio-42",     "figd_pat", "pat", std::nullopt, std::nullopt, std::nullopt,
                   "J_Smith@Studio-42.com", "jsmith"};
}

GlobalConfig device_config() {
    GlobalConfig c;
    c.default_account = "dev-studio";
    c.accounts = {device_account()};
    c.project_bindings = {{"/home/dev/work/app", "dev-studio"}};
    return c;
}

// This is the exact text to_toml gives for device_config. The version comes first, then the
// top-level keys, then each [[accounts]] and [[project_bindings]] table after a blank line, with
// keys in a fixed order.
const char* const kDeviceText =
    "config_version = 2\n"
    "default_account = \"dev-studio\"\n"
    "\n"
    "[[accounts]]\n"
    "name = \"dev-studio\"\n"
    "figma_token = \"figd_device\"\n"
    "auth_type = \"oauth\"\n"
    "session_token = \"sess_1\"\n"
    "figma_refresh_token = \"figr_1\"\n"
    "figma_token_expires_at = \"2025-06-01T12:00:00Z\"\n"
    "user_email = \"dev@studio.io\"\n"
    "user_name = \"Dev Studio\"\n"
    "\n"
    "[[project_bindings]]\n"
    "path = \"/home/dev/work/app\"\n"
    "account = \"dev-studio\"\n";

// Each case requires to_toml to give exactly its text, and from_toml of that text to give back an
// equal config. This keeps the writer's layout and the reader in step.
TEST(GlobalConfigFile, WrittenLayoutReadsBackToTheSameRecord) {
    GlobalConfig token;
    token.default_account = "j-smith-studio-42";
    token.accounts = {token_account()};

    // Legacy top-level keys are written after default_account and before the tables.
    // config_version is written as held, here 1, not forced to 2. An empty user_name is set, so it
    // is written as "" rather than dropped.
    GlobalConfig legacy_beside_accounts = device_config();
    legacy_beside_accounts.config_version = 1;
    legacy_beside_accounts.figma_token = "old";
    legacy_beside_accounts.user_name = "";
    legacy_beside_accounts.project_bindings.clear();

    // A home directory that is a project: its two settings close the top-level keys.
    GlobalConfig home_project = device_config();
    home_project.figma_token = "old";
    home_project.figma_file_key = "FILEKEY";
    home_project.flavor = "react-shadcn";
    std::string home_project_text = kDeviceText;
    // Inserting before "\n[[accounts]]" places the three keys right after the default_account
    // line, where the writer puts the home project's settings.
    home_project_text.insert(home_project_text.find("\n[[accounts]]"),
                             "figma_token = \"old\"\nfigma_file_key = \"FILEKEY\"\nflavor = \"react-shadcn\"\n");

    GlobalConfig odd_values;
    // These values exercise escaping. The user_name with a quote and a newline becomes a
    // triple-quoted string with the quote escaped. The backslash path becomes a single-quoted
    // literal string. Empty strings, including an empty name and account, are still written.
    odd_values.accounts = {Account{"", "", "weird", "", std::nullopt, std::nullopt, std::nullopt, "a\"b\nc"}};
    odd_values.project_bindings = {{"C:\\work\\app", ""}, {"/b", "x"}};

    struct Case {
        const char* what;
        GlobalConfig config;
        std::string text;
    };
    const Case cases[] = {
        {"empty", GlobalConfig{}, "config_version = 2\n"},
        {"device sign-in", device_config(), kDeviceText},
        {"token sign-in", token,
         "config_version = 2\n"
         "default_account = \"j-smith-studio-42\"\n"
         "\n"
         "[[accounts]]\n"
         "name = \"j-smith-studio-42\"\n"
         "figma_token = \"figd_pat\"\n"
         "auth_type = \"pat\"\n"
         "user_email = \"J_Smith@Studio-42.com\"\n"
         "user_name = \"jsmith\"\n"},
        {"legacy keys kept beside accounts", legacy_beside_accounts,
         "config_version = 1\n"
         "default_account = \"dev-studio\"\n"
         "figma_token = \"old\"\n"
         "user_name = \"\"\n"
         "\n"
         "[[accounts]]\n"
         "name = \"dev-studio\"\n"
         "figma_token = \"figd_device\"\n"
         "auth_type = \"oauth\"\n"
         "session_token = \"sess_1\"\n"
         "figma_refresh_token = \"figr_1\"\n"
         "figma_token_expires_at = \"2025-06-01T12:00:00Z\"\n"
         "user_email = \"dev@studio.io\"\n"
         "user_name = \"Dev Studio\"\n"},
        {"a home project's settings after the legacy keys", home_project, home_project_text},
        {"empty, quoted, multi-line and backslash texts", odd_values,
         "config_version = 2\n"
         "\n"
         "[[accounts]]\n"
         "name = \"\"\n"
         "figma_token = \"\"\n"
         "auth_type = \"weird\"\n"
         "session_token = \"\"\n"
         "user_name = \"\"\"\n"
         "a\\\"b\n"
         "c\"\"\"\n"
         "\n"
         "[[project_bindings]]\n"
         "path = 'C:\\work\\app'\n"
         "account = \"\"\n"
         "\n"
         "[[project_bindings]]\n"
         "path = \"/b\"\n"
         "account = \"x\"\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.config.to_toml(), c.text) << c.what;
        auto read = GlobalConfig::from_toml(c.text);
        ASSERT_TRUE(read) << c.what << ": " << read.error().message();
        EXPECT_EQ(*read, c.config) << c.what;
    }
}

// from_toml accepts inline arrays and inline tables with keys in any order, and drops unknown keys
// in every table. Writing the result back gives the canonical layout.
TEST(GlobalConfigFile, ReaderTakesAnyArrangementAndDropsUnknownKeys) {
    auto read = GlobalConfig::from_toml(
        "extra = 1\n"
        "project_bindings = [{account = \"dev-studio\", path = \"/home/dev/work/app\", note = \"x\"}]\n"
        "accounts = [\n"
        "  {user_name = \"Dev Studio\", user_email = \"dev@studio.io\", name = \"dev-studio\", auth_type = \"oauth\", "
        "figma_token = \"figd_device\", session_token = \"sess_1\", figma_refresh_token = \"figr_1\", "
        "figma_token_expires_at = \"2025-06-01T12:00:00Z\", colour = \"blue\"},\n"
        "]\n"
        "default_account = \"dev-studio\"\n"
        "[unknown]\n"
        "x = 1\n");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, device_config());
    EXPECT_EQ(read->to_toml(), kDeviceText);

    // Empty input gives the default config, whose version is 2.
    auto empty = GlobalConfig::from_toml("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, GlobalConfig{});
    EXPECT_EQ(empty->config_version, 2u);

    // A version of 1 in the text is kept as read.
    auto version_one = GlobalConfig::from_toml("config_version = 1\n");
    ASSERT_TRUE(version_one);
    EXPECT_EQ(version_one->config_version, 1u);
}

// A report is "TOML parse error at line L, column C", a newline, then the message. A missing field
// points at its table header, a wrong type at the value, and a duplicate at the repeated key. For
// example, in "accounts = \"x\"" the value starts at column 12.
TEST(GlobalConfigFile, ReaderReportsPositionAndMessage) {
    struct Case {
        const char* text;
        const char* report;
    };
    const Case cases[] = {
        {"[[accounts]]\nname = \"a\"\nfigma_token = \"t\"\n",
         "TOML parse error at line 1, column 1\nmissing field `auth_type`"},
        {"config_version = 2\n\n[[accounts]]\nname = \"a\"\n",
         "TOML parse error at line 3, column 1\nmissing field `figma_token`"},
        {"[[accounts]]\nfigma_token = \"t\"\nauth_type = \"pat\"\n",
         "TOML parse error at line 1, column 1\nmissing field `name`"},
        {"[[project_bindings]]\naccount = \"a\"\n", "TOML parse error at line 1, column 1\nmissing field `path`"},
        {"[[project_bindings]]\npath = \"/a\"\n", "TOML parse error at line 1, column 1\nmissing field `account`"},
        {"accounts = \"x\"\n",
         "TOML parse error at line 1, column 12\ninvalid type: string \"x\", expected a sequence"},
        {"[accounts]\nname = \"a\"\n", "TOML parse error at line 1, column 1\ninvalid type: map, expected a sequence"},
        {"project_bindings = 3\n",
         "TOML parse error at line 1, column 20\ninvalid type: integer `3`, expected a sequence"},
        {"accounts = [\"x\"]\n",
         "TOML parse error at line 1, column 13\ninvalid type: string \"x\", expected struct Account"},
        {"project_bindings = [[1]]\n",
         "TOML parse error at line 1, column 21\ninvalid type: sequence, expected struct ProjectBinding"},
        {"config_version = -1\n", "TOML parse error at line 1, column 18\ninvalid value: integer `-1`, expected u32"},
        {"config_version = 4294967296\n",
         "TOML parse error at line 1, column 18\ninvalid value: integer `4294967296`, expected u32"},
        {"config_version = \"2\"\n", "TOML parse error at line 1, column 18\ninvalid type: string \"2\", expected u32"},
        {"config_version = 2.0\n",
         "TOML parse error at line 1, column 18\ninvalid type: floating point `2.0`, expected u32"},
        {"default_account = true\n",
         "TOML parse error at line 1, column 19\ninvalid type: boolean `true`, expected a string"},
        {"user_name = 1979-05-27\n", "TOML parse error at line 1, column 13\ninvalid type: map, expected a string"},
        // A wrong type is found before a missing key.
        {"[[accounts]]\nname = 5\n",
         "TOML parse error at line 2, column 8\ninvalid type: integer `5`, expected a string"},
        // Keys are checked in file order.
        {"user_email = 1\nconfig_version = -1\n",
         "TOML parse error at line 1, column 14\ninvalid type: integer `1`, expected a string"},
        {"config_version = 2\nconfig_version = 3\n",
         "TOML parse error at line 2, column 1\nduplicate key `config_version` in document root"},
        {"[[accounts]]\nname = \"a\" # first\nname = \"b\"\n",
         "TOML parse error at line 3, column 1\nduplicate key `name` in table `accounts`"},
        {"x = \"\"\"\n[not.a.header]\n\"\"\"\n[[project_bindings]]\n  \"path\" = \"/a\"\n  'path' = \"/b\"\n",
         "TOML parse error at line 6, column 3\nduplicate key `path` in table `project_bindings`"},
        {"[a.b]\nc = 1\nc = 2\n", "TOML parse error at line 3, column 1\nduplicate key `c` in table `a.b`"},
        {"[accounts]\n[accounts]\n", "TOML parse error at line 2, column 1\nduplicate key `accounts` in document root"},
        {"[[accounts]]\n[accounts]\n",
         "TOML parse error at line 2, column 1\nduplicate key `accounts` in document root"},
        // A dotted key is named by its last part, in the table of the parts before it.
        {"a.b = 1\na.b = 2\n", "TOML parse error at line 2, column 1\nduplicate key `b` in table `a`"},
        {"[s]\nt.\"u\" = 1\nt . u = 2\n", "TOML parse error at line 3, column 1\nduplicate key `u` in table `s.t`"},
        // Inline tables are named by the keys that lead to them.
        {"accounts = [{name = \"a\", name = \"b\"}]\n",
         "TOML parse error at line 1, column 26\nduplicate key `name` in table `accounts`"},
        {"s = \"{x = 1, x = 2}\"\naccounts = [\n  {name = \"a\"},\n  {name = \"a\", name = \"b\"}, # {\n]\n",
         "TOML parse error at line 4, column 16\nduplicate key `name` in table `accounts`"},
        {"[t]\nx = {y = [1, {}], z = {a = 1, a = 2}}\n",
         "TOML parse error at line 2, column 31\nduplicate key `a` in table `t.x.z`"},
        {"x = {a.b = 1, a.b = 2}\n", "TOML parse error at line 1, column 15\nduplicate key `b` in table `x.a`"},
    };
    // Each failure is a chain of one entry that holds both the position and the message.
    for (const auto& c : cases) {
        auto read = GlobalConfig::from_toml(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().chain(), std::vector<std::string>{c.report}) << c.text;
    }
    // Syntax errors carry the reader's own words under the same position line.
    auto syntax = GlobalConfig::from_toml("default_account = \"open\n");
    ASSERT_FALSE(syntax);
    // Column 24 is the newline that ends the unterminated string. Only the position line is
    // pinned, not the reader's words after it.
    EXPECT_TRUE(syntax.error().message().starts_with("TOML parse error at line 1, column 24\n"))
        << syntax.error().message();
}

// load on a missing file returns the default config without creating the .fenwix folder, so
// reading alone never writes anything.
TEST(GlobalConfigLoad, NoFileGivesTheEmptyConfigurationAndWritesNothing) {
    TempHome home;
    auto path = GlobalConfig::path();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, home.path() / ".fenwix" / "config.toml");

    auto loaded = GlobalConfig::load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, GlobalConfig{});
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".fenwix"));

    // A dangling symbolic link counts as no file.
    std::filesystem::create_directories(home.path() / ".fenwix");
    // The folder now exists, so only the dangling link itself is under test.
    std::filesystem::create_symlink(home.path() / "gone.toml", home.config_file());
    loaded = GlobalConfig::load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, GlobalConfig{});
}

// save creates a new folder with mode 0700 and the file with mode 0600, because the file holds
// account tokens.
TEST(GlobalConfigSave, CreatesOwnerOnlyFolderAndFile) {
    TempHome home;
    ASSERT_TRUE(device_config().save());
    EXPECT_EQ(mode_of(home.path() / ".fenwix"), 0700u);
    EXPECT_EQ(mode_of(home.config_file()), 0600u);
    EXPECT_EQ(slurp(home.config_file()), kDeviceText);
    auto loaded = GlobalConfig::load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, device_config());
}

// An existing file's looser mode is tightened to 0600, while the mode of an existing folder is
// left alone. A single entry left in the folder shows that no temporary file stays behind.
TEST(GlobalConfigSave, LeavesPermissionBits0600OverAReadableFile) {
    TempHome home;
    home.write_config("config_version = 2\n");
    ::chmod(home.config_file().c_str(), 0644);
    ::chmod((home.path() / ".fenwix").c_str(), 0755);
    ASSERT_TRUE(device_config().save());
    EXPECT_EQ(mode_of(home.config_file()), 0600u);
    EXPECT_EQ(mode_of(home.path() / ".fenwix"), 0755u);  // an existing folder is left as it is
    EXPECT_EQ(slurp(home.config_file()), kDeviceText);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path() / ".fenwix"),
                            std::filesystem::directory_iterator()),
              1);
}

// save writes through a symbolic link. The link remains and its target receives the new text,
// instead of the link being replaced by a regular file.
TEST(GlobalConfigSave, KeepsASymbolicLinkAndReplacesItsTarget) {
    TempHome home;
    std::filesystem::create_directories(home.path() / "dotfiles");
    std::filesystem::create_directories(home.path() / ".fenwix");
    std::ofstream(home.path() / "dotfiles" / "fenwix.toml") << "config_version = 2\n";
    std::filesystem::create_symlink(home.path() / "dotfiles" / "fenwix.toml", home.config_file());
    ASSERT_TRUE(device_config().save());
    EXPECT_TRUE(std::filesystem::is_symlink(home.config_file()));
    EXPECT_EQ(slurp(home.path() / "dotfiles" / "fenwix.toml"), kDeviceText);
}

// When save runs as root, the replaced file keeps its previous user and group rather than passing
// to root. Any ids other than root's would serve.
TEST(GlobalConfigSave, RootKeepsTheOwnerOfTheFileItReplaces) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
    TempHome home;
    home.write_config("config_version = 2\n");
    ASSERT_EQ(::chown(home.config_file().c_str(), 4321, 4322), 0);
    ASSERT_TRUE(device_config().save());
    struct stat st {};
    ASSERT_EQ(::stat(home.config_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(slurp(home.config_file()), kDeviceText);
}

// Writes past the limit fail as on a full disk.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored so that an oversized write returns an error instead of ending the
    // process. Only the soft limit is lowered. The destructor restores both the limit and the
    // handler, so the limit lasts only as long as the enclosing block.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int);
};

// A save that outgrows the limit must fail with the system text. The stored file must stay
// byte-identical and no partial or temporary file may remain. The new text therefore has to be
// fully written before the stored file is touched.
TEST(GlobalConfigSave, AFailurePartWayKeepsTheStoredAccounts) {
    TempHome home;
    ASSERT_TRUE(device_config().save());
    GlobalConfig bigger = device_config();
    bigger.accounts.push_back(token_account());
    {
        // 64 bytes is less than the text for two accounts, so the write fails part way through.
        FileSizeLimit limit(64);
        auto saved = bigger.save();
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().chain(), std::vector<std::string>{"File too large (os error 27)"});
    }
    EXPECT_EQ(slurp(home.config_file()), kDeviceText);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path() / ".fenwix"),
                            std::filesystem::directory_iterator()),
              1);
}

// A regular file where the folder belongs makes folder creation fail. The error is the bare system
// text, without a path.
TEST(GlobalConfigSave, FolderThatIsAFileFailsWithTheSystemText) {
    TempHome home;
    std::ofstream(home.path() / ".fenwix") << "x";
    auto saved = device_config().save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().chain(), std::vector<std::string>{"File exists (os error 17)"});
}

// Read and parse failures carry a context entry naming the full path, followed by the cause.
// error_report prints "Error:" with the context, then a "Caused by:" section in which every line
// of the cause is indented four spaces.
TEST(GlobalConfigLoad, FailuresNameTheFullPath) {
    TempHome home;
    const std::string path = home.config_file().string();

    std::filesystem::create_directories(home.config_file());
    auto loaded = GlobalConfig::load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().chain(),
              (std::vector<std::string>{"Failed to read " + path, "Is a directory (os error 21)"}));
    std::filesystem::remove(home.config_file());

    // Invalid UTF-8 is reported as a read failure, not a parse failure.
    home.write_config("user_name = \"\xFF\"\n");
    loaded = GlobalConfig::load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().chain(),
              (std::vector<std::string>{"Failed to read " + path, "stream did not contain valid UTF-8"}));

    home.write_config("[[accounts]]\nname = \"a\"\n");
    loaded = GlobalConfig::load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().chain(),
              (std::vector<std::string>{"Failed to parse " + path,
                                        "TOML parse error at line 1, column 1\nmissing field `figma_token`"}));
    EXPECT_EQ(error_report(loaded.error()), "Error: Failed to parse " + path +
                                                "\n\nCaused by:\n    TOML parse error at line 1, column 1\n"
                                                "    missing field `figma_token`\n");
}

// Only regular files are read. A FIFO and a link to a device are refused by their type, and a file
// over the size limit by its size.
TEST(GlobalConfigLoad, ReadsOnlyARegularFileOfSensibleSize) {
    using Chain = std::vector<std::string>;
    TempHome home;
    const std::string path = home.config_file().string();
    std::filesystem::create_directories(home.config_file().parent_path());
    {
        fenwix::testing::Fifo fifo(home.config_file());
        auto loaded = GlobalConfig::load();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().chain(), (Chain{"Failed to read " + path, path + " is not a regular file"}));
    }

    std::filesystem::create_symlink("/dev/null", home.config_file());
    auto loaded = GlobalConfig::load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().chain(), (Chain{"Failed to read " + path, path + " is not a regular file"}));
    std::filesystem::remove(home.config_file());

    std::ofstream(home.config_file()) << "config_version = 2\n";
    // 64 << 20 is 67108864 bytes, so this file is one byte over the limit.
    std::filesystem::resize_file(home.config_file(), (uint64_t{64} << 20) + 1);  // sparse: nothing is written
    loaded = GlobalConfig::load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().chain(), (Chain{"Failed to read " + path, path + " is larger than 64 MiB"}));
}

TEST(GlobalConfigLoad, MigratesTheOlderLayoutAndSavesAtOnce) {
    struct Case {
        const char* what;
        const char* legacy;
        const char* migrated;
    };
    const Case cases[] = {
        {"personal access token",
         "figma_token = \"figd_old\"\nuser_email = \"Dev.Lead@Acme.io\"\nuser_name = \"Dev Lead\"\n",
         "config_version = 2\n"
         "default_account = \"dev-lead-acme\"\n"
         "\n"
         "[[accounts]]\n"
         "name = \"dev-lead-acme\"\n"
         "figma_token = \"figd_old\"\n"
         "auth_type = \"pat\"\n"
         "user_email = \"Dev.Lead@Acme.io\"\n"
         "user_name = \"Dev Lead\"\n"},
        {"device sign-in",
         "config_version = 1\ndefault_account = \"other\"\nfigma_token = \"figd_o\"\nsession_token = \"s\"\n"
         "figma_refresh_token = \"r\"\nfigma_token_expires_at = \"2025-01-01\"\nuser_name = \"Dev Studio\"\n",
         "config_version = 2\n"
         "default_account = \"dev-studio\"\n"
         "\n"
         "[[accounts]]\n"
         "name = \"dev-studio\"\n"
         "figma_token = \"figd_o\"\n"
         "auth_type = \"oauth\"\n"
         "session_token = \"s\"\n"
         "figma_refresh_token = \"r\"\n"
         "figma_token_expires_at = \"2025-01-01\"\n"
         "user_name = \"Dev Studio\"\n"},
        {"empty session token", "figma_token = \"t\"\nsession_token = \"\"\n",
         "config_version = 2\n"
         "default_account = \"account-1\"\n"
         "\n"
         "[[accounts]]\n"
         "name = \"account-1\"\n"
         "figma_token = \"t\"\n"
         "auth_type = \"pat\"\n"
         "session_token = \"\"\n"},
        {"empty token, bindings kept",
         "figma_token = \"\"\n\n[[project_bindings]]\npath = \"/w\"\naccount = \"account-1\"\n",
         "config_version = 2\n"
         "default_account = \"account-1\"\n"
         "\n"
         "[[accounts]]\n"
         "name = \"account-1\"\n"
         "figma_token = \"\"\n"
         "auth_type = \"pat\"\n"
         "\n"
         "[[project_bindings]]\n"
         "path = \"/w\"\n"
         "account = \"account-1\"\n"},
        {"a home project's settings kept",
         "figma_file_key = \"FILEKEY\"\nflavor = \"react-shadcn\"\nfigma_token = \"t\"\n",
         "config_version = 2\n"
         "default_account = \"account-1\"\n"
         "figma_file_key = \"FILEKEY\"\n"
         "flavor = \"react-shadcn\"\n"
         "\n"
         "[[accounts]]\n"
         "name = \"account-1\"\n"
         "figma_token = \"t\"\n"
         "auth_type = \"pat\"\n"},
        {"legacy keys beside accounts are not migrated",
         "figma_token = \"old\"\nuser_email = \"x@y.z\"\n\n[[accounts]]\nname = \"a\"\nfigma_token = \"t\"\n"
         "auth_type = \"pat\"\n",
         nullptr},
    };
    // Each case gets a fresh home. A migrated file must be rewritten at once with mode 0600. A
    // second load must read an equal config and leave the file byte-identical, so migration
    // happens only once. A file that is not migrated must be left exactly as written.
    for (const auto& c : cases) {
        TempHome home;
        home.write_config(c.legacy);
        auto loaded = GlobalConfig::load();
        ASSERT_TRUE(loaded) << c.what << ": " << loaded.error().message();
        const std::string expected = c.migrated ? c.migrated : c.legacy;
        EXPECT_EQ(slurp(home.config_file()), expected) << c.what;
        EXPECT_EQ(loaded->to_toml(), c.migrated ? expected : loaded->to_toml()) << c.what;
        if (c.migrated) {
            EXPECT_EQ(mode_of(home.config_file()), 0600u) << c.what;
            auto again = GlobalConfig::load();
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, *loaded) << c.what;
            EXPECT_EQ(slurp(home.config_file()), expected) << c.what;
        } else {
            // Legacy keys beside accounts survive loading. Saving then writes them under version
            // 2, since the missing version reads as 2.
            EXPECT_EQ(loaded->figma_token, "old");
            ASSERT_TRUE(loaded->save());
            EXPECT_EQ(slurp(home.config_file()),
                      "config_version = 2\nfigma_token = \"old\"\nuser_email = \"x@y.z\"\n\n[[accounts]]\nname = "
                      "\"a\"\nfigma_token = \"t\"\nauth_type = \"pat\"\n");
        }
    }
}

// If saving the migrated layout fails, load fails with the write error and the legacy file is left
// as it was. 16 bytes is shorter than the migrated text.
TEST(GlobalConfigLoad, AFailedMigrationSaveFailsTheLoadAndKeepsTheFile) {
    TempHome home;
    const std::string legacy = "figma_token = \"figd_old\"\nuser_name = \"Dev Lead\"\n";
    home.write_config(legacy);
    {
        FileSizeLimit limit(16);
        auto loaded = GlobalConfig::load();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().chain(), std::vector<std::string>{"File too large (os error 27)"});
    }
    EXPECT_EQ(slurp(home.config_file()), legacy);
}

// With HOME unset, path still yields an absolute .fenwix/config.toml found through the password
// database. Only the shape is checked, because the real home differs from the temporary one.
TEST(GlobalConfigPath, FallsBackToThePasswordDatabase) {
    TempHome home;
    ::unsetenv("HOME");
    auto path = GlobalConfig::path();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), "config.toml");
    EXPECT_EQ(path->parent_path().filename(), ".fenwix");
    EXPECT_TRUE(path->is_absolute());
}

}  // namespace
}  // namespace fenwix::config
