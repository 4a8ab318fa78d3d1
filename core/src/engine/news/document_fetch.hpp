// The fetch step shared by the passes over the service's documents (news,
// community document): a GET with the held entity tag and a body limit,
// outside the engine lock, and the log line of every answer that leaves
// nothing to apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "net/http_client.hpp"

namespace korvendil::engine::news {

// The log lines of one kind of document.
struct DocumentLogTexts {
    std::string_view target;
    std::string_view unreachable;  // at info, with the error's display form
    std::string_view status;       // at info, with the status number
    std::string_view invalid;      // at warning
};

// The 200 answer whose body is UTF-8, for the caller to read and apply.
// None after a transport failure (logged), a 304 (silent), another status
// (logged) or a body that is not UTF-8 (logged as invalid).
std::optional<net::HttpResponse> fetch_document(Engine& engine, std::string_view path,
                                                const std::optional<std::string>& etag, std::uint64_t limit,
                                                const DocumentLogTexts& texts);

// The warning for a 200 body that the reader refused.
void log_invalid_document(const DocumentLogTexts& texts);

}  // namespace korvendil::engine::news
