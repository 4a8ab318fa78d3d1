/*
 * Posts a body to the service under the configured base address and turns the outcome into either
 * the reply body or a refusal. community_request and chat_request first settle the installation
 * key, then share `send`, each with its own log target and message texts. A failed request and a
 * key that could not be created both come back as `network`; other refusals are read from the
 * service's reply.
 */
#include "engine_community/service_request.hpp"

#include <optional>
#include <vector>

#include "community/log_targets.hpp"
#include "engine_community/community_key.hpp"
#include "errors/core_error.hpp"
#include "log/log.hpp"

namespace korvendil::engine_community {

namespace {

using community::CommunityRefusal;
using community::ReplyCode;

// The log lines of one kind of request.
struct RequestTexts {
    std::string_view target;
    // Formatted through fmt::runtime, so the placeholders are not checked at compile time: this
    // text takes one argument and `refused` takes two, the status first.
    std::string_view not_sent;  // with the error's display form
    std::string_view refused;   // with the status and the reply code
};

constexpr RequestTexts kCommunityTexts{community::kCommunityLogTarget, "communauté : action non envoyée ({})",
                                       "communauté : action refusée ({}, {})"};
constexpr RequestTexts kChatTexts{community::kLiveLogTarget, "salon : requête non envoyée ({})",
                                  "salon : requête refusée ({}, {})"};

ServiceAnswer send(engine::Engine& engine, std::string_view path, std::string_view body,
                   const std::optional<store::InstallationKey>& key, std::uint64_t limit, const RequestTexts& texts) {
    std::string address = engine.config.base_url;
    address += path;
    std::vector<net::HttpHeader> headers;
    // Without a key the header is left out and the request still goes, as for a chat request that
    // may not create one.
    if (key) headers.push_back({"X-Korvendil-Community", *key});

    auto response = engine.client->post_with_headers(address, headers, body, limit);
    if (!response) {
        log::info(texts.target, fmt::runtime(texts.not_sent), errors::format_core_error(response.error()));
        return std::unexpected(community::refusal_of(ReplyCode::network));
    }
    // A 2xx status other than 200 is a success too, so a 204 gives an empty text that the caller
    // must cope with.
    if (response->status >= 200 && response->status <= 299) return std::move(response->body);
    CommunityRefusal refusal = community::parse_service_refusal(response->status, response->body);
    log::info(texts.target, fmt::runtime(texts.refused), response->status, community::reply_code_text(refusal.code));
    return std::unexpected(std::move(refusal));
}

// The key, created when missing; none (logged) when the random source failed.
std::optional<store::InstallationKey> key_for_action(engine::Engine& engine, std::string_view target) {
    auto key = community_key(engine);
    if (key) return std::move(*key);
    log::warning(target, "communauté : clé d'installation non créée : {}", errors::format_core_error(key.error()));
    return std::nullopt;
}

}  // namespace

ServiceAnswer community_request(engine::Engine& engine, std::string_view path, std::string_view body) {
    auto key = key_for_action(engine, kCommunityTexts.target);
    // Nothing is sent without a key; the caller sees the same code as for a failed connection, and
    // the log tells them apart.
    if (!key) return std::unexpected(community::refusal_of(ReplyCode::network));
    return send(engine, path, body, key, kCommunityReplyLimit, kCommunityTexts);
}

ServiceAnswer chat_request(engine::Engine& engine, std::string_view path, std::string_view body, bool create_key,
                           std::uint64_t reply_limit) {
    std::optional<store::InstallationKey> key;
    if (create_key) {
        key = key_for_action(engine, kChatTexts.target);
        if (!key) return std::unexpected(community::refusal_of(ReplyCode::network));
    } else {
        // Reads the key without creating one, so an installation that has none stays that way.
        key = current_community_key(engine);
    }
    return send(engine, path, body, key, reply_limit, kChatTexts);
}

}  // namespace korvendil::engine_community
