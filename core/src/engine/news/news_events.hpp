// News events: the page reports that an item was shown ("view"), opened
// ("open") or that its action was used ("cta"), and, while usage statistics
// are on and the item is in the feed, one event goes to the service from a
// short-lived thread "kv-annonces". Fire and forget: nobody waits for it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/online_records.hpp"
#include "errors/result.hpp"
#include "net/http_client.hpp"

namespace korvendil::engine::news {

inline constexpr std::array<std::string_view, 3> kNewsEventActions{"view", "open", "cta"};
inline constexpr std::string_view kNewsEventPath = "/api/v1/news/event";

// The first item whose id equals `id` byte for byte, or null. The caller
// holds the engine lock.
const NewsItem* find_news_item(std::span<const NewsItem> items, std::string_view id);

// One event on its way, owned by its thread.
struct NewsEventJob {
    std::shared_ptr<net::HttpClient> client;
    std::string url;
    std::string body;
};

// {"id", "action", "channel": "launcher", "test"} in compact form.
std::string news_event_body(std::string_view id, std::string_view action, bool test);

// The job a report makes: none when the item is not in the feed or usage
// statistics are off. Fails with unknown "mesure d'annonce invalide" for an
// id that is not a news id or an action outside `kNewsEventActions`.
Result<std::optional<NewsEventJob>> prepare_news_event(Engine& engine, std::string_view id, std::string_view action);

// `prepare_news_event`, then the job handed to a detached "kv-annonces"
// thread (dropped when no thread can be started). Never waits for the service.
Result<void> track_news(Engine& engine, std::string_view id, std::string_view action);

// POSTs the body; the answer's status is not looked at. A request that fails
// leaves only a debug record.
void send_news_event(NewsEventJob job);

// The body of "kv-annonces": names the thread and sends its one event.
void news_event_thread_main(NewsEventJob job);

}  // namespace korvendil::engine::news
