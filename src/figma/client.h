// The only way the program talks to Figma: the REST API reads with their
// authentication header, rate-limit retry and status errors, and image downloads.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "figma/responses.h"
#include "support/clock.h"
#include "support/error.h"
#include "support/http.h"
#include "support/term/output.h"

namespace fenwix::figma {

// Figma's REST API, version 1.
inline constexpr std::string_view FIGMA_API_BASE = "https://api.figma.com/v1";

// Every API read, each attempt of a rate-limited one on its own, and every download
// must be over within this, a very large file on a slow link included.
inline constexpr std::chrono::milliseconds kRequestDeadline = std::chrono::minutes(15);

// The base address new clients use: FIGMA_API_BASE, or in a build with test hooks
// the environment variable FENWIX_API_BASE when it is set (read once per process).
const std::string& api_base();

// The render scale as the images address carries it: the shortest decimal form that
// reads back to the same number, never with an exponent ("2", "0.5"); "NaN", "inf"
// and "-inf" for the values that are not finite.
std::string scale_text(double scale);

class ImageDownloads;

// Where a client sends its token: the X-Figma-Token header, or "Authorization: Bearer".
enum class TokenHeader { figma_token, bearer };

// A token, one HTTP connection pool and the choice of authentication header. API reads
// repeat only answers with status 429 (at most four requests, waits of 5, 15 and 30
// seconds, each announced on standard error). Not for use from two threads at once.
class FigmaClient {
public:
    using SleepFn = clock::SleepFn;

    // Sends the token in the X-Figma-Token header.
    static FigmaClient new_(std::string token);
    // Sends the token as "Authorization: Bearer {}".
    static FigmaClient new_oauth(std::string token);

    // The user who owns the token.
    Result<types::MeResponse> me() const;
    // The file with its pages and their direct children (depth 2).
    Result<types::FileResponse> get_file(std::string_view key) const;
    // The whole layer tree of each requested node.
    Result<types::NodesResponse> get_nodes(std::string_view key, const std::vector<std::string>& ids) const;
    // For each node id the address of a rendered PNG at `scale`, or null.
    Result<types::ImageResponse> get_images(std::string_view key, const std::vector<std::string>& ids,
                                            double scale) const;
    // For each image reference of the file the address of its source image.
    Result<types::FileImagesResponse> get_file_images(std::string_view key) const;
    // The whole body of `url`, fetched without any credential. Fails with "Failed to
    // download image" over the HTTP error when no whole answer came in time or within
    // the size bound of an image.
    Result<std::string> download_image(std::string_view url) const;
    // An empty queue of image downloads through this client's connections, run side by
    // side; the client must outlive it.
    ImageDownloads image_downloads() const;

    // A GET of `url` with the authentication header; 429 answers are retried on the
    // fixed schedule. Fails with "Failed to reach Figma API" over the HTTP error when
    // no answer came, or none in time or within the size bound of an answer, else as
    // check_response does.
    Result<http::Response> figma_get_with_retry(std::string_view url, std::string_view label) const;

    // The response when its status is 2xx, else an error naming `label`, the status
    // and the start of the body text (http::excerpt; no cause).
    static Result<http::Response> check_response(http::Response response, std::string_view label);

    // Points this client at another API base address (tests use a fake server).
    void set_api_base(std::string base) { base_ = std::move(base); }
    // Replaces the wait between rate-limited attempts (tests skip the real waits).
    void set_sleep(SleepFn sleep) { sleep_ = std::move(sleep); }
    // Where the rate-limit notices go (the process's output unless a test sets one);
    // the output must outlive the client.
    void set_output(term::Output& output) { output_ = &output; }

private:
    FigmaClient(std::string token, TokenHeader header);

    template <class T, class Parse>
    Result<T> read(const std::string& url, std::string_view label, std::string_view parse_context, Parse parse) const;

    std::string token_;
    mutable http::Client client_;
    TokenHeader header_;
    std::string base_;
    SleepFn sleep_;
    term::Output* output_;
};

// Image downloads run side by side, at most eight at a time, each answer taken back
// in the order its address was added; each as download_image fetches it.
class ImageDownloads {
public:
    // Appends the address of an image; its download starts when its turn comes.
    void add(std::string url) { queue_.add(std::move(url)); }
    // The bytes of the oldest image not yet taken, or the error download_image gives
    // for its address; waits for it.
    Result<std::string> next();

private:
    friend class FigmaClient;
    explicit ImageDownloads(http::Queue queue) : queue_(std::move(queue)) {}
    http::Queue queue_;
};

}  // namespace fenwix::figma
