// A project ready for `fenwix sync` and `fenwix extract` against the fake Figma API:
// a stored account, a project file naming the fake's file, and helpers to read what
// the commands wrote.
#pragma once

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "e2e/harness.h"
#include "fakes/fake_figma.h"

namespace fenwix::testing {

class SyncProject {
public:
    explicit SyncProject(const FakeDocument& document) {
        fake.set_document(document);
        sandbox.set_api_base(fake.api_base());
        std::filesystem::create_directories(sandbox.home() / ".fenwix");
        write(sandbox.home() / ".fenwix" / "config.toml",
              "config_version = 2\ndefault_account = \"ada\"\n\n[[accounts]]\nname = \"ada\"\n"
              "figma_token = \"figd_test\"\nauth_type = \"pat\"\n");
        std::filesystem::create_directories(sandbox.project() / ".fenwix");
        write(sandbox.project() / ".fenwix" / "config.toml",
              fmt::format("figma_file_key = \"{}\"\nflavor = \"react-shadcn\"\n", document.key));
        fake.require_token("figd_test");
    }

    RunResult run(std::vector<std::string> args, const RunOptions& options = {}) const {
        return sandbox.run(args, options);
    }
    RunResult sync(std::vector<std::string> extra = {}) const {
        extra.insert(extra.begin(), "sync");
        return sandbox.run(extra);
    }

    std::filesystem::path figma_dir() const { return sandbox.project() / ".fenwix" / "figma"; }
    std::string read(const std::filesystem::path& relative) const { return slurp(figma_dir() / relative); }

    // Every file and folder under the Figma data folder, relative, folders ending in "/".
    std::set<std::string> tree() const { return tree_of(figma_dir()); }

    static std::set<std::string> tree_of(const std::filesystem::path& dir) {
        std::set<std::string> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // Walks while the program writes too: a file can go between its listing and a look at it.
            std::error_code gone;
            std::string rel = it->path().lexically_relative(dir).string();
            out.insert(it->is_directory(gone) && !it->is_symlink(gone) ? rel + "/" : rel);
        }
        return out;
    }

    static void write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    FakeFigma fake;
    Sandbox sandbox;
};

// The text with every RFC 3339 UTC time replaced by "<time>".
inline std::string mask_times(const std::string& text) {
    static const std::regex time(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
    return std::regex_replace(text, time, "<time>");
}

// A frame with a bounding box, optionally with children.
inline FakeNode frame(std::string id, std::string name, double width = 1440, double height = 900,
                      std::vector<FakeNode> children = {}) {
    return FakeNode(std::move(id), std::move(name), "FRAME", std::move(children),
                    fmt::format(R"("absoluteBoundingBox":{{"x":0,"y":0,"width":{},"height":{}}})", width, height));
}

// A document of `count` frames "Frame 0", "Frame 1", … with ids "1:0", "1:1", … on one page.
inline FakeDocument frames_document(size_t count, std::string page = "Page 1") {
    FakeDocument doc;
    FakePage p{"0:1", std::move(page), {}};
    for (size_t i = 0; i < count; ++i) p.children.push_back(frame(fmt::format("1:{}", i), fmt::format("Frame {}", i)));
    doc.pages.push_back(std::move(p));
    return doc;
}

// One frame whose layer has an image fill that the closing extraction fetches.
inline FakeDocument with_image_fill() {
    FakeDocument doc;
    doc.pages = {FakePage{
        "0:1",
        "Web",
        {FakeNode("1:1", "Home", "FRAME",
                  {FakeNode("1:2", "Photo", "RECTANGLE", {}, R"("fills":[{"type":"IMAGE","imageRef":"img1"}])")})}}};
    doc.image_fills = {{"img1", "photo bytes"}};
    return doc;
}

// The ids of every request to `path`, split at commas, one list per request.
inline std::vector<std::vector<std::string>> requested_ids(const FakeFigma& fake, const std::string& path) {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : fake.requests_to(path)) {
        std::smatch m;
        static const std::regex ids(R"((?:^|&)ids=([^&]*))");
        std::vector<std::string> list;
        if (std::regex_search(r.query, m, ids)) {
            std::string all = m[1];
            size_t start = 0;
            while (true) {
                size_t comma = all.find(',', start);
                std::string id = all.substr(start, comma - start);
                // Node ids travel percent-encoded or plain; compare them decoded.
                std::string decoded;
                for (size_t i = 0; i < id.size(); ++i) {
                    if (id[i] == '%' && i + 2 < id.size()) {
                        decoded += static_cast<char>(std::stoi(id.substr(i + 1, 2), nullptr, 16));
                        i += 2;
                    } else {
                        decoded += id[i];
                    }
                }
                list.push_back(decoded);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        out.push_back(std::move(list));
    }
    return out;
}

}  // namespace fenwix::testing
