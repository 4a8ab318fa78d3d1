/*
 * Performs one GET and reduces its outcome to a usable answer or none, so callers need not tell
 * the failures apart.
 */
#include "engine/news/document_fetch.hpp"

#include "errors/core_error.hpp"
#include "log/log.hpp"
#include "text/utf8.hpp"

namespace korvendil::engine::news {

std::optional<net::HttpResponse> fetch_document(Engine& engine, std::string_view path,
                                                const std::optional<std::string>& etag, std::uint64_t limit,
                                                const DocumentLogTexts& texts) {
    const std::string address = engine.config.base_url + std::string(path);
    auto response = engine.client->get(address, etag, limit);
    if (!response) {
        // The format is known only at run time: `unreachable` and `status` may use one argument,
        // `invalid` none.
        log::info(texts.target, fmt::runtime(texts.unreachable), errors::format_core_error(response.error()));
        return std::nullopt;
    }
    // Before the general status test, which would otherwise log an unchanged document as a
    // failure.
    if (response->status == 304) return std::nullopt;
    if (response->status != 200) {
        log::info(texts.target, fmt::runtime(texts.status), response->status);
        return std::nullopt;
    }
    if (!text::is_valid_utf8(response->body)) {
        log_invalid_document(texts);
        return std::nullopt;
    }
    return std::move(*response);
}

void log_invalid_document(const DocumentLogTexts& texts) { log::warning(texts.target, fmt::runtime(texts.invalid)); }

}  // namespace korvendil::engine::news
