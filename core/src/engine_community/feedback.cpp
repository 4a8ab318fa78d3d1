/*
 * Checks a bug report or suggestion, sends it to the service and hands back the reference it
 * answers with. submit_feedback looks at the feedback switch, builds the technical part if asked
 * for, lets read_report stop at the first faulty field, and only then sends the text made by
 * report_body. The table kTextRules drives both the reading and the writing of the text members,
 * so its order matters to both. Each lock taken here covers one short read and is released before
 * the system description is read or the request is sent.
 */
#include "engine_community/feedback.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "community/refusal.hpp"
#include "community/service_reply.hpp"
#include "community/text_fields.hpp"
#include "engine_community/service_request.hpp"
#include "ids/validators.hpp"
#include "text/unicode.hpp"

namespace korvendil::engine_community {

namespace {

using community::CommunityRefusal;
using community::ReplyCode;
using json::JsonValue;

// Counted in bytes by looks_like_email, on top of the max_chars bound in the "email" row of
// kTextRules.
constexpr std::size_t kMaxEmailBytes = 200;

constexpr std::array<std::string_view, 2> kKinds{"bug", "suggestion"};
constexpr std::array<std::string_view, 12> kCategories{
    "game_bug", "launcher_bug", "download",    "install", "launch",   "controller",
    "multiplayer", "performance", "improvement", "feature", "new_game", "other",
};

// One text member of the report: its key and bounds.
struct TextRule {
    std::string_view key;
    std::size_t min_chars;
    std::size_t max_chars;
    bool multi_line;
    bool required;
};

// The order is relied on twice: read_report takes the last text as the email, and report_body
// pairs texts[i] with the key of row i. A new row must go before "email".
constexpr std::array<TextRule, 7> kTextRules{{
    {"title", 4, 120, false, true},
    {"description", 10, 4000, true, true},
    {"steps", 1, 3000, true, false},
    {"expected", 1, 1500, true, false},
    {"actual", 1, 1500, true, false},
    {"nickname", 1, 32, false, false},
    {"email", 3, 200, false, false},
}};

// Plain ASCII ranges keep the result independent of the locale and refuse each byte of a
// multi-byte UTF-8 character, so filtered cannot leave half of one behind.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The characters of `source` that `keep` accepts, at most `limit` of them;
// the others are skipped and do not count.
template <typename Keep>
std::string filtered(std::string_view source, std::size_t limit, Keep keep) {
    std::string out;
    for (char c : source) {
        // Tests the kept characters, not those read: "a!b" with a limit of 2 and only letters kept
        // gives "ab".
        if (out.size() == limit) break;
        if (keep(c)) out.push_back(c);
    }
    return out;
}

std::optional<std::string> installed_version(engine::Engine& engine, std::optional<std::string_view> game_id) {
    if (!game_id) return std::nullopt;
    auto state = engine.lock();
    auto game = state->library.games.find(std::string(*game_id));
    if (game == state->library.games.end()) return std::nullopt;
    return game->second.version;
}

bool feedback_switched_off(engine::Engine& engine) {
    auto state = engine.lock();
    // Without a held community document feedback counts as switched on.
    return state->community_document && !state->community_document->enabled.feedback;
}

template <std::size_t N>
std::optional<std::string> one_of(const JsonValue& request, std::string_view key,
                                  const std::array<std::string_view, N>& words) {
    auto value = json::get_json_str(request, key);
    // A missing member and a word outside the list give the same result; the caller names the
    // field in its refusal.
    if (!value || std::find(words.begin(), words.end(), *value) == words.end()) return std::nullopt;
    return std::string(*value);
}

// The report's body, members in the service's order; none filled means null.
struct Report {
    JsonValue game_id = json::json_null();
    std::string kind;
    std::string category;
    std::vector<std::optional<std::string>> texts;  // in the order of kTextRules
};

// The order of the checks decides which field a report with several faults is refused for: kind,
// category, game_id, the texts in table order, then the shape of the email.
std::expected<Report, CommunityRefusal> read_report(const JsonValue& request) {
    Report report;
    auto kind = one_of(request, "kind", kKinds);
    if (!kind) return std::unexpected(community::invalid_field("kind"));
    report.kind = std::move(*kind);
    // Checked apart from the kind, so "suggestion" together with "game_bug" is accepted.
    auto category = one_of(request, "category", kCategories);
    if (!category) return std::unexpected(community::invalid_field("category"));
    report.category = std::move(*category);

    // An absent game_id and an explicit null both stay null in the report; any other value must be
    // a valid id.
    if (const JsonValue* game = json::get_json_field(request, "game_id"); game && !game->is_null()) {
        const auto* id = game->as_string();
        if (!id || !ids::is_valid_id(*id)) return std::unexpected(community::invalid_field("game_id"));
        report.game_id = json::make_json_string(*id);
    }
    for (const auto& rule : kTextRules) {
        auto text = community::read_text_field(request, rule.key, rule.min_chars, rule.max_chars, rule.multi_line,
                                               rule.required);
        if (!text) return std::unexpected(std::move(text.error()));
        // An optional text left out still takes its place as an empty entry, which keeps texts in
        // step with kTextRules and makes the last entry the email.
        report.texts.push_back(std::move(*text));
    }
    const auto& email = report.texts.back();
    if (email && !looks_like_email(*email)) return std::unexpected(community::invalid_field("email"));
    return report;
}

std::string report_body(Report report, std::optional<JsonValue> tech) {
    std::vector<std::pair<std::string, JsonValue>> members;
    members.emplace_back("game_id", std::move(report.game_id));
    members.emplace_back("kind", json::make_json_string(report.kind));
    members.emplace_back("category", json::make_json_string(report.category));
    for (std::size_t i = 0; i < kTextRules.size(); ++i) {
        auto& text = report.texts[i];
        // An empty entry is written as null, so the keys of all seven texts are in the body.
        members.emplace_back(std::string(kTextRules[i].key), text ? json::make_json_string(*text) : json::json_null());
    }
    members.emplace_back("source", json::make_json_string("launcher"));
    // Without a technical part the key is left out altogether, not sent as null.
    if (tech) members.emplace_back("tech", std::move(*tech));
    return json::to_json_text(json::make_json_object(std::move(members)));
}

// "KV-" and 5 to 12 digits, else null.
JsonValue reference_of(std::string_view answer) {
    auto reply = json::parse_json_bytes(answer);
    if (!reply) return json::json_null();
    auto reference = json::get_json_str(*reply, "reference");
    if (!reference || !reference->starts_with("KV-")) return json::json_null();
    std::string_view digits = reference->substr(3);
    bool all_digits = std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    // all_of is true for no digits at all, so it is the length test that refuses a bare "KV-".
    // "KV-00412" passes with five digits, "KV-1234" fails with four.
    if (!all_digits || digits.size() < 5 || digits.size() > 12) return json::json_null();
    return json::make_json_string(*reference);
}

}  // namespace

bool looks_like_email(std::string_view address) {
    // Splits at the first '@', which leaves a second one in the domain, where the last check
    // refuses it.
    auto at = address.find('@');
    if (at == std::string_view::npos) return false;
    if (address.size() > kMaxEmailBytes) return false;
    std::string_view local = address.substr(0, at);
    std::string_view domain = address.substr(at + 1);
    if (local.empty()) return false;
    if (domain.find('.') == std::string_view::npos) return false;
    if (domain.starts_with('.') || address.ends_with('.')) return false;
    if (community::email_has_forbidden_char(address)) return false;
    return domain.find('@') == std::string_view::npos;
}

JsonValue feedback_tech_info(engine::Engine& engine, std::optional<std::string_view> game_id,
                             const OsInfoReader& read_os) {
    // The helper gives the engine lock back before it returns, so read_os runs without it.
    auto version = installed_version(engine, game_id);
    sysinfo::OsInfo os = read_os();

    std::vector<std::pair<std::string, JsonValue>> members;
    auto add_text = [&members](std::string key, std::string value) {
        // A text that is empty after filtering is left out, so the members present can differ
        // between reports.
        if (!value.empty()) members.emplace_back(std::move(key), json::make_json_string(value));
    };
    // Characters outside the set vanish without ending the text: "1.4.0 beta" becomes "1.4.0beta".
    add_text("launcher_version", filtered(engine.config.launcher_version, 32, [](char c) {
                 return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.';
             }));
    members.emplace_back("os", json::make_json_string("linux"));
    std::string label = filtered(os.os, 40, [](char c) {
        return is_ascii_alnum(c) || c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' || c == '_';
    });
    // Trimmed after filtering, because dropped characters or the cut at 40 can leave a space at
    // either end.
    add_text("os_version", std::string(text::trim_white_space(label)));
    members.emplace_back("arch", json::make_json_string("x64"));
    add_text("channel", filtered(engine.config.updater_target, 20, [](char c) {
                 return (c >= 'a' && c <= 'z') || c == '-';
             }));
    // A version that fails the check is left out whole, not filtered, since dropping characters
    // could turn it into a different version.
    if (version && ids::is_valid_version(*version)) members.emplace_back("game_version", json::make_json_string(*version));
    return json::make_json_object(std::move(members));
}

JsonValue submit_feedback(engine::Engine& engine, const JsonValue& request, const OsInfoReader& read_os) {
    if (feedback_switched_off(engine)) return community::failure_reply(community::refusal_of(ReplyCode::disabled));

    std::optional<JsonValue> tech;
    // Only an explicit true adds the technical part; an absent or false member sends the report
    // without it.
    if (auto include = json::get_json_bool(request, "include_tech"); include && *include) {
        auto game_id = json::get_json_str(request, "game_id");
        // read_report has not checked the id yet. A malformed one is set aside here, which merely
        // skips the version lookup, and read_report then refuses the report for it.
        if (game_id && !ids::is_valid_id(*game_id)) game_id.reset();
        tech = feedback_tech_info(engine, game_id, read_os);
    }
    auto report = read_report(request);
    if (!report) return community::failure_reply(report.error());

    auto answer = community_request(engine, "/api/v1/feedback", report_body(std::move(*report), std::move(tech)));
    if (!answer) return community::failure_reply(answer.error());
    return community::ok_reply({{"reference", reference_of(*answer)}});
}

}  // namespace korvendil::engine_community
