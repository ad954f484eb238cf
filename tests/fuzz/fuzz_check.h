// Shared by the fuzz targets: the input as text, and properties that end the run as
// a crash when broken, so that libFuzzer keeps the input and a replay fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fenwix::fuzz {

inline std::string_view text_of(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void broken(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "broken property: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void check(bool holds, std::string_view what, std::string_view detail = {}) {
    if (!holds) broken(what, detail);
}

// The pieces between the separators, empty ones kept.
inline std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        pieces.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

// A JSON reader's message: some text, then " at line L column C" with L >= 1.
inline bool has_reader_position(std::string_view message) {
    auto number = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos &&
               (s.size() == 1 || s[0] != '0');
    };
    size_t at = message.rfind(" at line ");
    if (at == std::string_view::npos || at == 0) return false;
    size_t column = message.find(" column ", at);
    if (column == std::string_view::npos) return false;
    std::string_view line_text = message.substr(at + 9, column - at - 9);
    return number(line_text) && line_text != "0" && number(message.substr(column + 8));
}

// A record that was read, written, read back and written again: the same record
// and the same text. `read` gives a Result, `write` the text.
template <class T, class Read, class Write>
void check_written_reads_back(const T& record, Read read, Write write) {
    std::string text = write(record);
    auto again = read(text);
    check(again.has_value(), "a written record reads back", again ? text : again.error().message());
    check(*again == record, "a written record reads back the same", text);
    check(write(*again) == text, "a second write gives the same text", text);
}

// A reader of a JSON file's record on any text: a refusal names its position, and
// what it accepts is written back as above.
template <class Read, class Write>
void check_json_file_reader(std::string_view text, Read read, Write write) {
    auto record = read(text);
    if (!record) {
        check(has_reader_position(record.error().message()), "a failure names its position", record.error().message());
        return;
    }
    check_written_reads_back(*record, read, write);
}

}  // namespace fenwix::fuzz
