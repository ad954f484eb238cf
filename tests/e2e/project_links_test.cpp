// Symbolic links that a project holds (a cloned repository's, say): sync, show,
// extract and init never write, replace or remove anything outside the project
// through one, while a link that stays inside is followed.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/pty.h"
#include "e2e/sync_project.h"

namespace fenwix::testing {
namespace {

namespace sfs = std::filesystem;

// A frame "Home" with one section "Hero" that has an image fill.
FakeDocument home_document() {
    // The imageRef appended to Hero must equal the key in image_fills so that extraction finds
    // bytes for it; those bytes, "source image", are what a case below later expects in
    // assets/abcdef12.png.
    FakeDocument doc;
    FakeNode hero = frame("1:2", "Hero", 1440, 600);
    // The text is appended after the node's other JSON fields, so it starts with a comma.
    hero.extra += R"(,"fills":[{"type":"IMAGE","imageRef":"abcdef123456","scaleMode":"FILL"}])";
    doc.pages = {FakePage{"0:1", "Web", {frame("1:1", "Home", 1440, 900, {hero})}}};
    doc.image_fills = {{"abcdef123456", "source image"}};
    return doc;
}

// project is the sandbox's project root, data is the project's figma folder (.fenwix/figma, as
// init's error below shows), and outside is a temporary folder apart from both, where no command
// may write.
struct Paths {
    sfs::path project, data, outside;

    // The error report of a write refused at `link`, without "Error: " in front.
    std::string refusal(const sfs::path& link) const {
        // The expected errors and warnings below are built from this text and compared exactly, so
        // it must match the program's wording character for character.
        return link.string() + " is a symbolic link leading outside " + project.string() +
               ": nothing is written through it";
    }
};

// Every entry below `dir` with what it holds: a file's bytes, a link's target.
std::map<std::string, std::string> contents(const sfs::path& dir) {
    // The error_code overloads keep a missing or unreadable folder from throwing: iteration stops
    // and the map holds what was read so far.
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = sfs::recursive_directory_iterator(dir, ec); !ec && it != sfs::recursive_directory_iterator();
         it.increment(ec)) {
        // Keys are relative to dir, so two snapshots of the same folder taken at different times
        // compare equal entry by entry.
        const std::string rel = sfs::relative(it->path(), dir).string();
        if (it->is_symlink()) {
            // A link is recorded by its target and not followed, so re-pointing a link counts as a
            // change just as writing through it does.
            out[rel] = "-> " + sfs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            out[rel] = slurp(it->path());
        } else {
            // Folders and other entries are keyed with a trailing slash and an empty value, so a
            // folder created or removed outside shows up even when it is empty.
            out[rel + "/"] = "";
        }
    }
    return out;
}

// A relative target is resolved from the link's own folder, not from the current directory; for
// example, "../../design/home" planted at data/home means project/design/home.
void link_folder(const sfs::path& target, const sfs::path& link) {
    sfs::create_directories(link.parent_path());
    // remove_all removes a link itself and not its target, so an earlier link or a real folder at
    // this place is cleared before the new link goes in.
    sfs::remove_all(link);
    sfs::create_directory_symlink(target, link);
}

// remove deletes only the link or file at this place, never the file a link points to; a missing
// entry is no error.
void link_file(const sfs::path& target, const sfs::path& link) {
    sfs::create_directories(link.parent_path());
    sfs::remove(link);
    sfs::create_symlink(target, link);
}

// A regular file (no link) in the project holding `bytes`, or starting with them.
void expect_plain_file(const sfs::path& path, const std::string& bytes, bool whole = true) {
    // Checking for a link first proves the command replaced the planted link instead of writing
    // through it.
    EXPECT_FALSE(sfs::is_symlink(path)) << path;
    const std::string got = slurp(path);
    if (whole) {
        EXPECT_EQ(got, bytes) << path;
    } else {
        // Prefix mode serves JSON files whose full text is not fixed here; the first 40 bytes are
        // printed to show what was found instead.
        EXPECT_TRUE(got.starts_with(bytes)) << path << ": " << got.substr(0, 40);
    }
}

// Each case starts from a fresh project and outside folder, plants links, runs one command, and
// checks its exit status, its exact standard error, that the outside folder is unchanged, and any
// case-specific check.
TEST(ProjectLinks, NothingIsWrittenThroughALinkLeadingOutOfTheProject) {
    const std::string extraction_failed = "  ! Image extraction failed (non-fatal): ";
    // What sync says when it refuses the frame folder of Home, its only frame.
    const auto home_skipped = [&](const Paths& p) {
        return "  ! Skipping Home (home): " + p.refusal(p.data / "home") + "\n" + extraction_failed +
               "No frames matched the filter\n";
    };
    // status is the expected exit code, err builds the exact expected standard error from the
    // case's paths, and check runs after the common assertions.
    struct Case {
        const char* what;
        bool synced_first;  // a clean sync before the links are planted
        std::function<void(const Paths&)> plant;
        std::vector<std::string> args;
        int status;
        std::function<std::string(const Paths&)> err;
        // Cases with nothing more to check leave this no-op.
        std::function<void(const Paths&)> check = [](const Paths&) {};
    };
    const std::vector<Case> cases = {
        {"sync: the data folder linked out",
         false,
         [](const Paths& p) { link_folder(p.outside, p.data); },
         {"sync"},
         1,
         [](const Paths& p) { return "Error: " + p.refusal(p.data) + "\n"; }},
        {"sync: the project folder linked out",
         false,
         [](const Paths& p) {
             // The config is moved out first, so the project's settings can still be read through
             // the link to outside; the refusal then comes from writing, not from a missing
             // config.
             sfs::rename(p.project / ".fenwix" / "config.toml", p.outside / "config.toml");
             link_folder(p.outside, p.project / ".fenwix");
         },
         {"sync"},
         1,
         [](const Paths& p) { return "Error: " + p.refusal(p.project / ".fenwix") + "\n"; }},
        {"sync: a frame folder linked out is skipped",
         false,
         [](const Paths& p) { link_folder(p.outside, p.data / "home"); },
         {"sync"},
         0,
         home_skipped,
         [](const Paths& p) { EXPECT_NE(slurp(p.data / "manifest.json").find("\"frames\": []"), std::string::npos); }},
        {"sync: a dangling frame folder link is skipped",
         false,
         [](const Paths& p) { link_folder(p.outside / "created-by-sync", p.data / "home"); },
         {"sync"},
         0,
         home_skipped},
        {"sync: a frame folder link through a missing folder to a link out is skipped",
         false,
         [](const Paths& p) {
             // The target goes through "gone", which does not exist, so the system cannot resolve
             // it; spelled out by its text, it ends at data/evil, which leads outside. Either
             // reading must end in a skip.
             link_folder("gone/../evil", p.data / "home");
             link_folder(p.outside, p.data / "evil");
         },
         {"sync"},
         0,
         home_skipped},
        {"sync: a frame folder link climbing out of a missing folder is skipped even when it would stay inside",
         false,
         [](const Paths& p) {
             // kept exists inside the project, but the link to it climbs out of the missing
             // "gone", so sync still skips Home and kept must stay empty.
             sfs::create_directories(p.data / "kept");
             link_folder("gone/../kept", p.data / "home");
         },
         {"sync"},
         0,
         home_skipped,
         [](const Paths& p) { EXPECT_TRUE(sfs::is_empty(p.data / "kept")); }},
        {"sync: the data folder linked through a missing folder to a link out",
         false,
         [](const Paths& p) {
             // Relative to data's parent .fenwix, "gone/../evil" reads as .fenwix/evil, which the
             // next line links outside.
             link_folder("gone/../evil", p.data);
             link_folder(p.outside, p.project / ".fenwix" / "evil");
         },
         {"sync"},
         1,
         [](const Paths& p) { return "Error: " + p.refusal(p.data) + "\n"; }},
        {"sync: a sections folder linked through a missing folder to a link out",
         false,
         [](const Paths& p) {
             // Relative to home, the target reads as home/evil, which the next line links outside.
             link_folder("gone/../evil", p.data / "home" / "sections");
             link_folder(p.outside, p.data / "home" / "evil");
         },
         {"sync"},
         1,
         [](const Paths& p) { return "Error: " + p.refusal(p.data / "home" / "sections") + "\n"; }},
        {"sync: a link out behind a link through a missing folder",
         false,
         [](const Paths& p) {
             // A chain: home goes through next, next points at the missing gone, and evil leads
             // outside, so no single link shows the escape on its own.
             link_folder("next/../evil", p.data / "home");
             link_folder("gone", p.data / "next");
             link_folder(p.outside, p.data / "evil");
         },
         {"sync"},
         0,
         home_skipped},
        {"sync: a sections folder linked out",
         false,
         [](const Paths& p) { link_folder(p.outside, p.data / "home" / "sections"); },
         {"sync"},
         1,
         [](const Paths& p) { return "Error: " + p.refusal(p.data / "home" / "sections") + "\n"; },
         [](const Paths& p) { expect_plain_file(p.data / "home" / "nodes.json", "[\n", false); }},
        {"sync: an assets folder linked out",
         false,
         [](const Paths& p) { link_folder(p.outside, p.data / "home" / "assets"); },
         {"sync"},
         0,
         [&](const Paths& p) { return extraction_failed + p.refusal(p.data / "home" / "assets") + "\n"; }},
        {"sync: links in the places of the files it writes are replaced",
         false,
         [](const Paths& p) {
             // Each target outside holds "outside", so writing through a link would change
             // outside's contents, and the comparison after the run would catch it.
             for (const char* name : {"nodes.json", "reference.png", "hero.png", "map.json"}) {
                 SyncProject::write(p.outside / name, "outside");
             }
             link_file(p.outside / "nodes.json", p.data / "home" / "nodes.json");
             link_file(p.outside / "reference.png", p.data / "home" / "reference.png");
             link_file(p.outside / "hero.png", p.data / "home" / "sections" / "hero.png");
             link_file(p.outside / "map.json", p.data / "home" / "image-map.json");
             // This link dangles: writing through it would create created-by-sync.json outside.
             link_file(p.outside / "created-by-sync.json", p.data / "manifest.json");
         },
         {"sync"},
         0,
         [](const Paths&) { return ""; },
         [](const Paths& p) {
             expect_plain_file(p.data / "home" / "nodes.json", "[\n", false);
             // The frame render for Home (1:1) and the section render for Hero (1:2) as the fake
             // server makes them.
             expect_plain_file(p.data / "home" / "reference.png", FakeFigma::render_bytes("1:1", "2"));
             expect_plain_file(p.data / "home" / "sections" / "hero.png", FakeFigma::render_bytes("1:2", "2"));
             expect_plain_file(p.data / "home" / "image-map.json", "{\n", false);
             expect_plain_file(p.data / "manifest.json", "{\n", false);
         }},
        {"sync: a folder link that stays inside is followed",
         false,
         [](const Paths& p) {
             sfs::create_directories(p.project / "design" / "home");
             // From data (.fenwix/figma), two levels up is the project root, so the link stays
             // inside and is followed.
             link_folder("../../design/home", p.data / "home");
         },
         {"sync"},
         0,
         [](const Paths&) { return ""; },
         [](const Paths& p) {
             // The link must survive as a link: sync wrote through it into design/home and did not
             // replace it.
             EXPECT_TRUE(sfs::is_symlink(p.data / "home"));
             expect_plain_file(p.project / "design" / "home" / "sections" / "hero.png",
                               FakeFigma::render_bytes("1:2", "2"));
             expect_plain_file(p.project / "design" / "home" / "assets" / "abcdef12.png", "source image");
         }},
        {"sync: a link climbing through folders that exist and staying inside is followed",
         false,
         [](const Paths& p) {
             sfs::create_directories(p.project / "design" / "old");
             sfs::create_directories(p.project / "design" / "home");
             // Every folder on the way exists, so "old/.." resolves to design/home inside the
             // project and the link is followed.
             link_folder("../../design/old/../home", p.data / "home");
         },
         {"sync"},
         0,
         [](const Paths&) { return ""; },
         [](const Paths& p) {
             expect_plain_file(p.project / "design" / "home" / "sections" / "hero.png",
                               FakeFigma::render_bytes("1:2", "2"));
         }},
        {"show: a snapshots folder linked out",
         true,
         [](const Paths& p) { link_folder(p.outside, p.data / "home" / "snapshots"); },
         {"show", "Hero"},
         1,
         [](const Paths& p) { return "Error: " + p.refusal(p.data / "home" / "snapshots") + "\n"; }},
        {"show: the top snapshots folder linked out",
         true,
         [](const Paths& p) { link_folder(p.outside, p.data / "snapshots"); },
         {"show", "1:2"},
         1,
         [](const Paths& p) { return "Error: " + p.refusal(p.data / "snapshots") + "\n"; }},
        {"show: a frame folder linked out is read but not written",
         true,
         [](const Paths& p) {
             // The real frame folder from the first sync is moved out and linked back, so show can
             // read its data but must refuse to write there.
             sfs::rename(p.data / "home", p.outside / "home");
             link_folder(p.outside / "home", p.data / "home");
         },
         {"show", "Hero"},
         1,
         [](const Paths& p) { return "Error: " + p.refusal(p.data / "home") + "\n"; }},
        {"show: a snapshot that is a link is replaced",
         true,
         [](const Paths& p) {
             // Unlike a folder link, a link in the place of a single file is replaced by a plain
             // file, and the outside file keeps "outside".
             SyncProject::write(p.outside / "hero.png", "outside");
             link_file(p.outside / "hero.png", p.data / "home" / "snapshots" / "hero.png");
         },
         {"show", "Hero"},
         0,
         [](const Paths&) { return ""; },
         [](const Paths& p) {
             expect_plain_file(p.data / "home" / "snapshots" / "hero.png", FakeFigma::render_bytes("1:2", "2"));
         }},
        {"show: a dangling snapshot link is replaced",
         true,
         [](const Paths& p) { link_file(p.outside / "created-by-show.png", p.data / "snapshots" / "1-2.png"); },
         {"show", "1:2"},
         0,
         [](const Paths&) { return ""; },
         [](const Paths& p) {
             // The snapshot name "1-2.png" comes from the node id "1:2" given on the command line.
             expect_plain_file(p.data / "snapshots" / "1-2.png", FakeFigma::render_bytes("1:2", "2"));
         }},
        {"extract: an assets folder linked out",
         true,
         [](const Paths& p) { link_folder(p.outside, p.data / "home" / "assets"); },
         {"extract"},
         1,
         [](const Paths& p) { return "Error: " + p.refusal(p.data / "home" / "assets") + "\n"; }},
        {"init: a project file that links to a file outside is replaced",
         false,
         [](const Paths& p) {
             SyncProject::write(p.outside / "config.toml", "outside");
             // init refuses no link here: it replaces this one with its own config, and the
             // outside copy keeps its old text.
             link_file(p.outside / "config.toml", p.project / ".fenwix" / "config.toml");
         },
         {"init", "--figma", "FILEKEY"},
         0,
         [](const Paths&) { return ""; },
         [](const Paths& p) {
             expect_plain_file(p.project / ".fenwix" / "config.toml",
                               "figma_file_key = \"FILEKEY\"\nflavor = \"react-shadcn\"\n");
         }},
        {"init: a dangling project file link is replaced",
         false,
         [](const Paths& p) { link_file(p.outside / "created-by-init.toml", p.project / ".fenwix" / "config.toml"); },
         {"init", "--figma", "FILEKEY"},
         0,
         [](const Paths&) { return ""; },
         [](const Paths& p) {
             expect_plain_file(p.project / ".fenwix" / "config.toml",
                               "figma_file_key = \"FILEKEY\"\nflavor = \"react-shadcn\"\n");
         }},
        {"init: the data folder linked out",
         false,
         [](const Paths& p) { link_folder(p.outside, p.data); },
         {"init", "--figma", "FILEKEY"},
         1,
         [](const Paths& p) {
             // init reports the failure with its cause on an indented line after "Caused by:".
             return "Error: Failed to create .fenwix/figma/\n\nCaused by:\n    " + p.refusal(p.data) + "\n";
         },
         [](const Paths& p) {
             // The config is written before the data folder fails, so it must already hold the new
             // settings.
             EXPECT_EQ(slurp(p.project / ".fenwix" / "config.toml"),
                       "figma_file_key = \"FILEKEY\"\nflavor = \"react-shadcn\"\n");
         }},
    };
    // Each case gets its own project and outside folder, so no planted link carries over to the
    // next case.
    for (const Case& c : cases) {
        SyncProject project(home_document());
        TempDir outside;
        const Paths p{project.sandbox.project(), project.figma_dir(), outside.path()};
        if (c.synced_first) {
            // show and extract need frame data from an earlier sync, made before the links are
            // planted so this sync runs on clean folders.
            ASSERT_EQ(project.sync().status, 0) << c.what;
        }
        c.plant(p);
        // The snapshot is taken after planting, so files a case puts outside on purpose belong to
        // the baseline and are not counted as writes.
        const auto before = contents(p.outside);

        RunResult r = project.run(c.args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err, c.err(p)) << c.what;
        // The central claim: nothing under outside was created, changed, or removed by the
        // command.
        EXPECT_EQ(contents(p.outside), before) << c.what;
        c.check(p);
    }
}

// The same refusal as in the table, now checked on a terminal, where the warning is shown while
// the fetch is running.
TEST(ProjectLinks, AFrameFolderLinkedOutIsSkippedWithTheWarningOfTheFetch) {
    SyncProject project(home_document());
    TempDir outside;
    link_folder(outside.path(), project.figma_dir() / "home");
    PtyOptions options;
    // find matches within one row, and 400 columns keep the long warning from wrapping onto the
    // next row.
    options.columns = 400;
    PtySession s(project.sandbox, {"sync"}, options);
    // This text comes at the end of the sync's output; waiting for it comes before reading the
    // exit status.
    ASSERT_TRUE(s.wait_for("Changes visible via:")) << s.screen();
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(s.find("  ! Skipping Home (home): " + (project.figma_dir() / "home").string() +
                       " is a symbolic link leading outside " + project.sandbox.project().string() +
                       ": nothing is written through it"))
        << s.screen();
    EXPECT_TRUE(sfs::is_empty(outside.path()));
}

}  // namespace
}  // namespace fenwix::testing
