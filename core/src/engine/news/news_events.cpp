/*
 * Turns a page report about a news item into one POST that runs apart from the caller. track_news
 * gets a job from prepare_news_event, which checks the report and reads the settings and the feed
 * under the engine lock, and moves it into a detached thread. From there the job holds the client,
 * address and body itself, so the thread needs neither the engine nor its lock.
 */
#include "engine/news/news_events.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "errors/core_error.hpp"
#include "json/json.hpp"
#include "log/log.hpp"
#include "store/news_state.hpp"

namespace korvendil::engine::news {

// The pointer leads into the caller's items, so it must not be used after the lock is released or
// the feed is replaced.
const NewsItem* find_news_item(std::span<const NewsItem> items, std::string_view id) {
    auto found = std::find_if(items.begin(), items.end(), [&](const NewsItem& item) { return item.id == id; });
    return found == items.end() ? nullptr : &*found;
}

std::string news_event_body(std::string_view id, std::string_view action, bool test) {
    return json::to_json_text(json::make_json_object({{"id", json::make_json_string(id)},
                                                      {"action", json::make_json_string(action)},
                                                      {"channel", json::make_json_string("launcher")},
                                                      {"test", json::json_bool(test)}}));
}

Result<std::optional<NewsEventJob>> prepare_news_event(Engine& engine, std::string_view id, std::string_view action) {
    bool send = false;
    {
        auto state = engine.lock();
        // Whether the item was found leaves this block, but the pointer does not, so the feed may
        // be replaced after the unlock.
        send = state->settings.usage_stats && state->news && find_news_item(state->news->items, id) != nullptr;
    }
    const bool known_action = std::find(kNewsEventActions.begin(), kNewsEventActions.end(), action) !=
                              kNewsEventActions.end();
    // Checked before `send`, so a malformed report fails even when usage statistics are off.
    if (!store::is_news_id(id) || !known_action) return fail(ErrorKind::unknown, "mesure d'annonce invalide");
    std::string body = news_event_body(id, action, engine.test_mode);
    if (!send) return std::optional<NewsEventJob>{};
    return std::optional<NewsEventJob>{
        NewsEventJob{engine.client, engine.config.base_url + std::string(kNewsEventPath), std::move(body)}};
}

Result<void> track_news(Engine& engine, std::string_view id, std::string_view action) {
    auto job = TRY(prepare_news_event(engine, id, action));
    if (!job) return {};
    try {
        std::thread sender(news_event_thread_main, std::move(*job));
        sender.detach();
    } catch (const std::system_error&) {
        // No thread: the event is lost, as any unsent event is.
    }
    return {};
}

void send_news_event(NewsEventJob job) {
    if (!job.client) return;
    auto status = job.client->post_json(job.url, job.body);
    if (!status) log::debug("korvendil_core::engine", "mesure d'annonce non envoyée : {}",
                            errors::format_core_error(status.error()));
}

void news_event_thread_main(NewsEventJob job) {
    // Eleven characters fit the 15 that Linux allows for a thread name.
    pthread_setname_np(pthread_self(), "kv-annonces");
    send_news_event(std::move(job));
}

}  // namespace korvendil::engine::news
