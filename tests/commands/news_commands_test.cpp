// The news and community-document commands through the dispatch, against the
// test service's news and community documents.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "commands/held_link.hpp"
#include "engine/news/cached_document.hpp"
#include "engine/news/news_view.hpp"
#include "engine_community/community_view.hpp"
#include "online_commands_fixture.hpp"
#include "service/demo_documents.hpp"

namespace korvendil::commands_test {
namespace {

// Runs the news and community commands against the test service and compares their answers with
// the views, the announced events, the cached copies and the requests the service received. The
// refresh commands bring a document into the engine and answer the view that the matching get
// command then gives. Marking items and opening links work on the feed the engine holds, so those
// tests load it first through feed_news. Two paths are named here because the tests also slow down
// or stall them on the service.
constexpr const char* kNewsPath = "/api/v1/news";
constexpr const char* kCommunityPath = "/api/v1/community";
// The three items of the service's news: a game's, one with details only, one with a link.
constexpr const char* kGameItem = "01JD8Q4Z6M2V7K9T3R5X0B1C2D";
constexpr const char* kDetailsItem = "01JD8Q4Z6M2V7K9T3R5X0B1C2E";
// The only item of the three that open_news_link can open. Its lowercase spelling serves below as
// an id that must be refused.
constexpr const char* kLinkItem = "01JD8Q4Z6M2V7K9T3R5X0B1C2F";

class NewsCommands : public OnlineCommandsTest {
protected:
    // The service's items are weeks old; a read state that saw a feed before
    // leaves them unread.
    void feed_news() {
        engine_->lock()->news_read.initialized = true;
        ASSERT_TRUE(call("refresh_news").ok);
    }
    // No feed here has 99 unread items, so a view without the number fails each comparison with an
    // expected count.
    std::uint64_t unread(const Answer& answer) const {
        return json::get_json_uint(answer.value, "unread").value_or(99);
    }
    // A missing copy gives an empty body, which then differs from the served document.
    std::string cached_body(const char* name) const {
        auto copy = engine::news::read_cached_document(engine_->config.cache_dir / name);
        return copy ? copy->body : "";
    }
};

TEST(HeldAddress, OnlyPlainHttpsAddressesReachTheOpener) {
    struct Case {
        const char* address;
        bool accepted;
    };
    // Unlike the trailer rule, this one is not tied to a list of hosts: a port, a query and a
    // fragment are all accepted. The scheme must be lowercase https and the host must not be
    // empty. The six refused characters are the space, both quotes, both angle brackets and the
    // backslash.
    const Case cases[] = {
        {"https://korvendil.fr/concours/", true},
        {"https://127.0.0.1:8443/a?b=c#d", true},
        {"https://", false},
        {"http://korvendil.fr/", false},
        {"HTTPS://korvendil.fr/", false},
        {"https://korvendil.fr/a b", false},
        {"https://korvendil.fr/\"x", false},
        {"https://korvendil.fr/<x>", false},
        {"https://korvendil.fr/a\\b", false},
        {"https://korvendil.fr/a'b", false},
        // Free of the six characters, yet no plain https address.
        {"https://user@korvendil.fr/", false},
        {"https://korvendil.fr/a|b", false},
        {"https:///chemin", false},
    };
    for (const auto& c : cases) EXPECT_EQ(commands::held_address_accepted(c.address), c.accepted) << c.address;
}

// Before any refresh the views are complete but empty, with available set to false, and the calls
// still succeed. The whole text is compared, so a new or renamed key shows up here.
TEST_F(NewsCommands, ViewsBeforeAnyDocument) {
    auto news = call("get_news");
    ASSERT_TRUE(news.ok);
    EXPECT_EQ(text(news.value), R"({"available":false,"items":[],"unread":0})");
    auto community = call("get_community");
    ASSERT_TRUE(community.ok);
    EXPECT_EQ(text(community.value),
              R"({"available":false,"device":"linux","enabled":{"creators":false,"feedback":false,"ratings":false,)"
              R"("reviews":false},"games":{},"generated_at":null,"mine":{"nickname":null,"played":[],"ratings":{},)"
              R"("reported":[],"reviews":{}},"rankings":null})");
    // Reading a view never asks the service; only what the engine already holds is answered.
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(NewsCommands, RefreshesAnswerTheViewAfterThePassAndKeepItWhenUnreachable) {
    struct Case {
        const char* refresh;
        const char* view;
        const char* path;
        unsigned event;
    };
    const Case cases[] = {
        {"refresh_news", "get_news", kNewsPath, net::kEventNewsUpdated},
        {"refresh_community", "get_community", kCommunityPath, net::kEventCommunityUpdated},
    };
    // Set directly and not through feed_news, so that the refresh inside the loop is the one that
    // brings the first document and announces it.
    engine_->lock()->news_read.initialized = true;
    for (const auto& c : cases) {
        auto fresh = call(c.refresh);
        ASSERT_TRUE(fresh.ok) << c.refresh << " " << text(fresh.value);
        EXPECT_EQ(json::get_json_bool(fresh.value, "available"), true) << c.refresh;
        // The get command answers the same text, which shows that the refresh built its reply
        // after the document was taken in.
        EXPECT_EQ(text(fresh.value), text(call(c.view).value)) << c.refresh;
        auto events = events_of(c.event);
        ASSERT_EQ(events.size(), 1u) << c.refresh;
        EXPECT_EQ(text(main::to_shell_json(events[0])), text(fresh.value)) << c.refresh;

        // With the path stalled the refresh still succeeds and answers the earlier view. The event
        // count stays at 1 because nothing changed.
        stall(c.path);
        auto unreachable = call(c.refresh);
        ASSERT_TRUE(unreachable.ok) << c.refresh;
        EXPECT_EQ(text(unreachable.value), text(fresh.value)) << c.refresh;
        EXPECT_EQ(events_of(c.event).size(), 1u) << c.refresh;
        service().clear_rules();
    }
    EXPECT_EQ(unread(call("get_news")), 3u);
}

TEST_F(NewsCommands, MarkNewsReadTakesIdsAndAllOnlyWhenTrue) {
    feed_news();
    struct Case {
        const char* args;
        std::uint64_t unread;  // 99: rejected with `refusal`
        const char* refusal;
    };
    // The table keeps only pointers to these texts, so they need names that outlive it;
    // temporaries would be gone before the loop reads them.
    const std::string details = fmt::format(R"({{"ids":["{}"]}})", kDetailsItem);
    const std::string details_and_bad = fmt::format(R"({{"ids":["{}","01jd8q4z6m2v7k9t3r5x0b1c2f"]}})", kLinkItem);
    // The rows build on each other. Three items are unread at first, marking the details item
    // leaves 2, and marking it again still leaves 2. A list with one bad id is refused even though
    // its other id is held. The ids key is required even when all is true, and only a true all,
    // not false or null, brings the count to 0. Argument errors are plain JSON strings, while
    // refused ids give an object with code and message.
    const Case cases[] = {
        {R"({"ids":[]})", 3, ""},
        {R"({"ids":[],"all":false})", 3, ""},
        {R"({"ids":[],"all":null})", 3, ""},
        {details.c_str(), 2, ""},
        {details.c_str(), 2, ""},
        {details_and_bad.c_str(), 99, R"({"code":"unknown","message":"annonce inconnue"})"},
        {R"({"all":true})", 99,
         "\"invalid args `ids` for command `mark_news_read`: command mark_news_read missing required key ids\""},
        {R"({"ids":[7]})", 99,
         "\"invalid args `ids` for command `mark_news_read`: invalid type: integer `7`, expected a string\""},
        {R"({"ids":[],"all":true})", 0, ""},
    };
    for (const auto& c : cases) {
        // A refused call must leave this count as it is, and an accepted one must raise it by
        // exactly one.
        const std::size_t events = events_of(net::kEventNewsUpdated).size();
        auto answer = call("mark_news_read", c.args);
        if (c.unread == 99) {
            EXPECT_FALSE(answer.ok) << c.args;
            EXPECT_EQ(text(answer.value), c.refusal) << c.args;
            EXPECT_EQ(events_of(net::kEventNewsUpdated).size(), events) << c.args;
            continue;
        }
        ASSERT_TRUE(answer.ok) << c.args << " " << text(answer.value);
        EXPECT_EQ(unread(answer), c.unread) << c.args;
        auto sent = events_of(net::kEventNewsUpdated);
        ASSERT_EQ(sent.size(), events + 1) << c.args;  // also when nothing changed
        EXPECT_EQ(text(main::to_shell_json(sent.back())), text(answer.value)) << c.args;
    }
    // The marking reached news.json, where the next start reads it.
    auto saved = file_bytes(engine_->config.config_dir / "news.json");
    // Only the details item was marked by name; the other two ids are in the file because of the
    // last row, which marked everything.
    for (const char* id : {kGameItem, kDetailsItem, kLinkItem}) EXPECT_NE(saved.find(id), std::string::npos) << id;
}

TEST_F(NewsCommands, TrackNewsChecksTheReportAndSendsItWithoutWaiting) {
    feed_news();
    engine_->lock()->settings.usage_stats = true;
    struct Case {
        std::string args;
        const char* refusal;  // empty: resolved with null
    };
    // The first row pairs a held item with an action that is not accepted, the second an accepted
    // action with a malformed id, and both get the same refusal. The third lacks the action and is
    // stopped as an argument error.
    const Case cases[] = {
        {fmt::format(R"({{"news_id":"{}","action":"click"}})", kLinkItem),
         R"({"code":"unknown","message":"mesure d'annonce invalide"})"},
        {R"({"news_id":"pas-une-annonce","action":"open"})", R"({"code":"unknown","message":"mesure d'annonce invalide"})"},
        {fmt::format(R"({{"news_id":"{}"}})", kLinkItem),
         "\"invalid args `action` for command `track_news`: command track_news missing required key action\""},
        {fmt::format(R"({{"news_id":"{}","action":"open"}})", kLinkItem), ""},
    };
    for (const auto& c : cases) {
        auto answer = call_with("track_news", c.args);
        if (*c.refusal != '\0') {
            EXPECT_FALSE(answer.ok) << c.args;
            EXPECT_EQ(text(answer.value), c.refusal) << c.args;
        } else {
            ASSERT_TRUE(answer.ok) << c.args << " " << text(answer.value);
            EXPECT_TRUE(answer.value.is_null()) << c.args;
        }
    }
    // The one accepted report reaches the service from its own thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The command answers before the report is sent, so the test polls every 10 ms for at most 10
    // seconds. If time runs out the loop simply ends, and the size check below fails.
    while (requests_to("/api/v1/news/event").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto sent = requests_to("/api/v1/news/event");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, fmt::format(R"({{"id":"{}","action":"open","channel":"launcher","test":false}})", kLinkItem));
}

TEST_F(NewsCommands, OpenNewsLinkOpensOnlyTheLinkTheFeedHolds) {
    const std::string no_link = R"({"code":"unknown","message":"aucun lien pour cette annonce"})";
    // The command takes an item's id, not an address; the address opened is the one held for that
    // item.
    auto open = [&](const char* id) { return call_with("open_news_link", fmt::format(R"({{"news_id":"{}"}})", id)); };
    EXPECT_EQ(text(open(kLinkItem).value), no_link);  // no feed yet
    feed_news();
    // Items without a link, an unknown id and an address passed as an id all get the same answer,
    // and none starts a program.
    for (const char* id : {kGameItem, kDetailsItem, "inconnue", "https://korvendil.fr/"})
        EXPECT_EQ(text(open(id).value), no_link) << id;
    EXPECT_TRUE(started_.commands().empty());

    auto opened = open(kLinkItem);
    ASSERT_TRUE(opened.ok) << text(opened.value);
    EXPECT_TRUE(opened.value.is_null());
    ASSERT_EQ(started_.commands().size(), 1u);
    EXPECT_EQ(started_.commands()[0].program, "xdg-open");
    EXPECT_EQ(started_.commands()[0].arguments, std::vector<std::string>{origin() + "/concours/"});

    // A held address that no longer passes the address rule is never opened.
    for (const char* refused : {"https://127.0.0.1/a b", "https://joueur@127.0.0.1/", "javascript:alert(1)"}) {
        {
            // The held link is replaced directly in the engine's state, which is there because
            // feed_news ran. The block releases the state before the command reads it.
            auto state = engine_->lock();
            for (auto& item : state->news->items)
                if (item.id == kLinkItem) item.link = refused;
        }
        EXPECT_EQ(text(open(kLinkItem).value), R"({"code":"unknown","message":"adresse refusée"})") << refused;
    }
    // The count is still the one from the successful opening above.
    EXPECT_EQ(started_.commands().size(), 1u);

    {
        // A good link is put back so that the next refusal comes from the failed start and not
        // from the address check.
        auto state = engine_->lock();
        for (auto& item : state->news->items)
            if (item.id == kLinkItem) item.link = origin() + "/concours/";
    }
    started_.fail_starts();
    auto failed = open(kLinkItem);
    EXPECT_EQ(code_of(failed), "io");
    EXPECT_TRUE(message_of(failed).starts_with("ouverture du lien : ")) << message_of(failed);
}

TEST_F(NewsCommands, RefreshesBesideTheCatalogueThreadsPassesKeepTheCopiesWhole) {
    // Slow answers, so that the commands' passes and the thread's overlap.
    service().set_rule(kNewsPath, test_service::FaultRule{.stall_before_head_ms = 200});
    service().set_rule(kCommunityPath, test_service::FaultRule{.stall_before_head_ms = 200});
    std::vector<std::future<Answer>> answers;
    // Runs the same two passes directly on the engine while the commands run theirs. No assertion
    // may return from the test before the join below, since destroying a thread that is still
    // joinable ends the program.
    std::thread catalogue_thread([&] {
        engine::news::sync_news(*engine_);
        engine_community::sync_community(*engine_);
    });
    // Two rounds of both commands plus the thread make three passes for each document.
    for (int round = 0; round < 2; ++round) {
        answers.push_back(start("refresh_news", json::make_json_object({})));
        answers.push_back(start("refresh_community", json::make_json_object({})));
    }
    catalogue_thread.join();
    for (auto& answer : answers) EXPECT_TRUE(wait(std::move(answer)).ok);

    // The cached body must match the served bytes exactly, so a copy torn or mixed by overlapping
    // writes would fail here.
    EXPECT_EQ(cached_body("news.json"), test_service::demo_news_document(origin()).bytes);
    EXPECT_EQ(cached_body("community.json"), test_service::demo_community_document().bytes);
    // One pass took each document; the others asked with its tag and changed nothing.
    EXPECT_EQ(events_of(net::kEventNewsUpdated).size(), 1u);
    // Three passes ran for this document, yet it was announced once.
    EXPECT_EQ(events_of(net::kEventCommunityUpdated).size(), 1u);
    auto refreshed = call("refresh_community");
    EXPECT_EQ(text(refreshed.value), text(call("get_community").value));
    EXPECT_EQ(json::get_json_bool(refreshed.value, "available"), true);
}

}  // namespace
}  // namespace korvendil::commands_test
