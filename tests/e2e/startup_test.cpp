#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "fakes/fake_figma.h"

namespace fenwix::testing {
namespace {

// The binary run by a shell, so its standard output can be pointed anywhere.
RunResult run_in_shell(const std::string& script) {
    Sandbox sb;
    return run_process("/bin/sh", {"sh", "-c", script, "sh", fenwix_binary()}, {{"HOME", sb.home().string()}},
                       std::nullopt, sb.project(), 30);
}

TEST(Startup, OutputThatCannotBeWrittenFailsWithOneLine) {
    struct Case {
        std::string script;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {"\"$1\" --help > /dev/full", "fenwix: write error: No space left on device\n", 1},
        {"\"$1\" --version >&-", "fenwix: write error: Bad file descriptor\n", 1},
        // A usage error writes nothing to standard output: its status stands.
        {"\"$1\" --bogus > /dev/full 2>/dev/null; echo $? >&2", "2\n", 0},
        {"\"$1\" --version > /dev/null", "", 0},
    };
    for (const auto& c : cases) {
        RunResult r = run_in_shell(c.script);
        EXPECT_EQ(r.err, c.err) << c.script;
        EXPECT_EQ(r.status, c.status) << c.script;
    }
}

// Where this process's C library lies: a library that exists wherever the tests run.
std::string libc_path() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&::printf), &info) == 0 || !info.dli_fname) return "libc.so.6";
    return info.dli_fname;
}

// The HTTP probe's one request to `url` with the HTTP stack opened from `library`
// (the built-in one when empty).
RunResult probe(const std::string& url, const std::string& library) {
    TempDir home;
    std::map<std::string, std::string> env{{"HOME", home.path().string()}};
    if (!library.empty()) env["FENWIX_CURL_LIBRARY"] = library;
    return run_process(FENWIX_HTTP_PROBE, {"fenwix_http_probe", url}, env, std::nullopt, home.path(), 30);
}

TEST(Startup, HttpStackThatCannotBeLoadedEndsTheFirstRequestWithTheRuntimeReport) {
    FakeFigma fake;
    const std::string url = fake.api_base() + "/me";
    RunResult working = probe(url, "");
    EXPECT_EQ(working.out, "requesting\nstatus 200\n");
    EXPECT_EQ(working.status, 0) << working.err;

    struct Case {
        std::string library;
        std::string cause;
    };
    const Case cases[] = {
        {"/nonexistent/libcurl.so.4",
         "cannot load the HTTP library: /nonexistent/libcurl.so.4: cannot open shared object file: No such file or "
         "directory"},
        // A library that loads but is not libcurl.
        {libc_path(), "cannot load the HTTP library: " + libc_path() + ": undefined symbol: curl_global_init"},
    };
    for (const auto& c : cases) {
        RunResult r = probe(url, c.library);
        EXPECT_EQ(r.status, 101) << c.library;
        // What was printed before the request is still shown.
        EXPECT_EQ(r.out, "requesting\n") << c.library;
        size_t first_line = r.err.find('\n');
        ASSERT_NE(first_line, std::string::npos) << r.err;
        EXPECT_THAT(r.err.substr(0, first_line),
                    ::testing::MatchesRegex("thread 'main' panicked at src/support/http\\.cpp:[0-9]+:[0-9]+:"));
        EXPECT_EQ(r.err.substr(first_line + 1),
                  "Failed building the Runtime: " + c.cause +
                      "\nnote: run with `FENWIX_BACKTRACE=1` environment variable to display a backtrace\n");
    }
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(Startup, OfflineCommandsLoadNeitherTheHttpStackNorIcu) {
    Sandbox sb;
    const std::vector<std::vector<std::string>> commands = {
        {"--version"}, {"--help"}, {"help", "sync"}, {"logout"}, {"tree", "Home"}};
    for (const auto& args : commands) {
        // The loader reports every library it opens; a broken HTTP stack would end
        // the run with status 101 if anything tried to start it.
        RunOptions options;
        options.env = {{"LD_DEBUG", "files"}, {"FENWIX_CURL_LIBRARY", "/nonexistent/libcurl.so"}};
        RunResult r = sb.run(args, options);
        EXPECT_NE(r.status, 101) << args[0];
        EXPECT_THAT(r.err, ::testing::HasSubstr("file=libc.so.6")) << args[0];
        EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("libcurl"))) << args[0];
        EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("libicu"))) << args[0];
    }
}

}  // namespace
}  // namespace fenwix::testing
