#include "figma/client.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include <fmt/format.h>

namespace fenwix::figma {
namespace {

// Attempt n waits kWaits[n - 1] seconds first.
constexpr int kWaits[] = {0, 5, 15, 30};
constexpr int kAttempts = static_cast<int>(std::size(kWaits));

// The largest answer body kept: a nodes answer of a very large file runs to
// hundreds of megabytes.
constexpr size_t kMaxAnswerBytes = size_t{1} << 30;
// The largest image kept: renders and source images run to tens of megabytes.
constexpr size_t kMaxImageBytes = size_t{256} << 20;

struct TransferLimits {
    http::Limits answer;
    http::Limits image;
};

const TransferLimits& limits() {
    static const TransferLimits l{http::with_test_hooks({kRequestDeadline, kMaxAnswerBytes}),
                                  http::with_test_hooks({kRequestDeadline, kMaxImageBytes})};
    return l;
}

// Keys and ids come from project files and command lines, so they are percent-encoded
// where they hold anything else than what Figma's own keys and ids are made of: a
// "/", "?", "&", "#" or a "." (of a "." or ".." segment) in one must not move the
// request to another address.
std::string encoded(std::string_view text, std::string_view also_kept = {}) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        const bool kept =
            std::isalnum(b) || c == '-' || c == '_' || c == '~' || also_kept.find(c) != std::string_view::npos;
        if (kept) {
            out += c;
        } else {
            out += fmt::format("%{:02X}", b);
        }
    }
    return out;
}

std::string join_ids(const std::vector<std::string>& ids) {
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ',';
        out += encoded(ids[i], ":;");
    }
    return out;
}

}  // namespace

const std::string& api_base() {
    static const std::string base = [] {
#if FENWIX_TEST_HOOKS
        if (const char* v = std::getenv("FENWIX_API_BASE")) return std::string(v);
#endif
        return std::string(FIGMA_API_BASE);
    }();
    return base;
}

std::string scale_text(double scale) {
    if (std::isnan(scale)) return "NaN";
    if (std::isinf(scale)) return scale > 0 ? "inf" : "-inf";
    // Fixed notation of the largest and the smallest doubles fits in 400 characters.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, scale, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buf, end) : fmt::format("{}", scale);
}

FigmaClient::FigmaClient(std::string token, TokenHeader header)
    : token_(std::move(token)),
      header_(header),
      base_(api_base()),
      sleep_(clock::sleep_for),
      output_(&term::console()) {}

FigmaClient FigmaClient::new_(std::string token) { return FigmaClient(std::move(token), TokenHeader::figma_token); }

FigmaClient FigmaClient::new_oauth(std::string token) { return FigmaClient(std::move(token), TokenHeader::bearer); }

Result<http::Response> FigmaClient::figma_get_with_retry(std::string_view url, std::string_view label) const {
    const http::Header auth = header_ == TokenHeader::bearer ? http::Header{"Authorization", "Bearer " + token_, true}
                                                             : http::Header{"X-Figma-Token", token_, true};
    for (int attempt = 1;; ++attempt) {
        if (int wait = kWaits[attempt - 1]; wait != 0) {
            output_->err("  Rate limited — retrying in {}s (attempt {}/{})\n", wait, attempt, kAttempts);
            sleep_(std::chrono::seconds(wait));
        }
        auto response = client_.get(url, {&auth, 1}, limits().answer);
        if (!response) return fail(std::move(response.error()).context("Failed to reach Figma API"));
        // The body of a 429 was read whole already; it is dropped with the response.
        if (response->status() == 429 && attempt < kAttempts) continue;
        return check_response(std::move(*response), label);
    }
}

Result<http::Response> FigmaClient::check_response(http::Response response, std::string_view label) {
    int status = response.status();
    if (status >= 200 && status <= 299) return response;
    const std::string body = response.excerpt();
    switch (status) {
        case 403:
            return fail(
                fmt::format("{}: token is invalid, expired, or lacks required scope\n  Response: {}", label, body));
        case 404:
            return fail(fmt::format("{}: not found — check the URL or token permissions\n  Response: {}", label, body));
        case 429: return fail(fmt::format("Figma API rate limited — wait a minute and retry\n  Response: {}", body));
        default:
            return fail(
                fmt::format("{}: Figma API error ({})\n  Response: {}", label, http::status_text(status), body));
    }
}

template <class T, class Parse>
Result<T> FigmaClient::read(const std::string& url, std::string_view label, std::string_view parse_context,
                            Parse parse) const {
    auto response = figma_get_with_retry(url, label);
    if (!response) return fail(std::move(response.error()));
    auto bytes = std::move(*response).bytes();
    if (!bytes) return fail(std::move(bytes.error()).context(std::string(parse_context)));
    Result<T> record = parse(*bytes);
    if (!record) {
        return fail(
            std::move(record.error()).context("error decoding response body").context(std::string(parse_context)));
    }
    return record;
}

Result<types::MeResponse> FigmaClient::me() const {
    return read<types::MeResponse>(fmt::format("{}/me", base_), "/v1/me", "Failed to parse /v1/me response",
                                   types::parse_me);
}

Result<types::FileResponse> FigmaClient::get_file(std::string_view key) const {
    return read<types::FileResponse>(fmt::format("{}/files/{}?depth=2", base_, encoded(key)),
                                     fmt::format("files/{}", key), "Failed to parse file response", types::parse_file);
}

Result<types::NodesResponse> FigmaClient::get_nodes(std::string_view key, const std::vector<std::string>& ids) const {
    return read<types::NodesResponse>(fmt::format("{}/files/{}/nodes?ids={}", base_, encoded(key), join_ids(ids)),
                                      "nodes", "Failed to parse nodes response", types::parse_nodes);
}

Result<types::ImageResponse> FigmaClient::get_images(std::string_view key, const std::vector<std::string>& ids,
                                                     double scale) const {
    return read<types::ImageResponse>(
        fmt::format("{}/images/{}?ids={}&format=png&scale={}", base_, encoded(key), join_ids(ids), scale_text(scale)),
        "images", "Failed to parse image response", types::parse_images);
}

Result<types::FileImagesResponse> FigmaClient::get_file_images(std::string_view key) const {
    return read<types::FileImagesResponse>(fmt::format("{}/files/{}/images", base_, encoded(key)),
                                           fmt::format("files/{}/images", key), "Failed to parse file images response",
                                           types::parse_file_images);
}

namespace {

// How many image downloads run at once: enough to hide the image host's round trips,
// few enough to hold only a handful of images in memory.
constexpr size_t kDownloadsAtOnce = 8;

// An image download's answer as its bytes, or the error in the download's own words.
Result<std::string> image_bytes(Result<http::Response> response) {
    if (!response) return fail(std::move(response.error()).context("Failed to download image"));
    if (!response->is_success()) {
        return fail(fmt::format("Image download failed ({})", http::status_text(response->status())));
    }
    auto bytes = std::move(*response).bytes();
    if (!bytes) return fail(std::move(bytes.error()).context("Failed to read image bytes"));
    return bytes;
}

}  // namespace

Result<std::string> FigmaClient::download_image(std::string_view url) const {
    return image_bytes(client_.get(url, {}, limits().image));
}

ImageDownloads FigmaClient::image_downloads() const {
    return ImageDownloads(http::Queue(client_, {}, limits().image, kDownloadsAtOnce));
}

Result<std::string> ImageDownloads::next() { return image_bytes(queue_.next()); }

}  // namespace fenwix::figma
