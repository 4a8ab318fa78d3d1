// parse_catalog: the service's catalogue document, read leniently element by
// element into the normalised document and the engine's tables for this host.
#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "engine/catalog.hpp"
#include "engine/internal/catalog_images.hpp"
#include "engine/internal/catalog_text.hpp"
#include "engine/internal/catalog_writer.hpp"
#include "engine/tasks.hpp"
#include "ids/validators.hpp"
#include "platform/linux/platforms.hpp"
#include "text/free_text.hpp"

namespace korvendil::engine {

namespace {

using json::JsonValue;
using Object = JsonValue::Object;

// Counts the creators kept, not those listed: refused and repeated entries do not use up a place.
constexpr std::size_t kMaxCreators = 8;
constexpr std::size_t kMaxCreatorNameChars = 64;
constexpr std::uint64_t kDefaultNewBadgeDays = 30;

// The reader owns the parsed document and takes each member once, so its
// strings are moved into the normalised document rather than copied.
const JsonValue* member(const JsonValue& value, std::string_view key) { return json::get_json_field(value, key); }
// Chosen when the holder is not const. The cast only gives back the mutability the argument
// already had, so that callers can move the member's value out; after such a move the key is still
// there, but its value must not be read again.
JsonValue* member(JsonValue& value, std::string_view key) {
    return const_cast<JsonValue*>(json::get_json_field(value, key));
}

// The type is tested before anything is moved, so a number or an object under `key` stays in place
// and the fallback is returned, just as for an absent member.
JsonValue text_or(JsonValue& value, std::string_view key, JsonValue fallback) {
    JsonValue* text = member(value, key);
    return text && text->as_string() ? std::move(*text) : std::move(fallback);
}

JsonValue text_or_null(JsonValue& value, std::string_view key) { return text_or(value, key, json::json_null()); }
JsonValue text_or_empty(JsonValue& value, std::string_view key) {
    return text_or(value, key, json::make_json_string(""));
}

// The member's string, moved out of the document.
std::optional<std::string> take_string(JsonValue& value, std::string_view key) {
    // `get_if` yields a pointer to the string inside the value, so the caller gets the original
    // buffer. What remains under the key is a moved-from string: take each key once.
    JsonValue* text = member(value, key);
    auto* string = text ? text->get_if<JsonValue::String>() : nullptr;
    if (!string) return std::nullopt;
    return std::move(*string);
}

// A catalogue text as the page shows it: cleaned as the news, creator and
// chat texts are, so that no direction or format mark can make it read
// otherwise than it shows; without a length limit and on several lines. The
// fallback stands for a text that leaves nothing printable.
JsonValue clean_text(std::string_view text, JsonValue fallback) {
    // The largest `size_t` serves as "no limit", as `sanitize_text` has to be given some maximum.
    auto cleaned = text::sanitize_text(text, std::numeric_limits<std::size_t>::max(), /*multi_line=*/true);
    return cleaned ? JsonValue{std::move(*cleaned)} : std::move(fallback);
}

// The localized text with each language cleaned: a French text that leaves
// nothing becomes the empty text, an English one null.
std::optional<JsonValue> take_localized_text(JsonValue* value) {
    auto text = internal::localized_text_of(value);
    if (!text) return std::nullopt;
    // The positions are fixed by `localized_text_of`: index 0 is "fr", which is a string whenever
    // there is a result, and index 1 is "en", a string or null. That is why the French text is
    // dereferenced untested and the English one is tested first. A change in that order would swap
    // the two fallbacks.
    Object& languages = *text->as_object();  // {fr, en}
    languages[0].value = clean_text(*languages[0].value.as_string(), json::make_json_string(""));
    if (const auto* en = languages[1].value.as_string()) languages[1].value = clean_text(*en, json::json_null());
    return text;
}

JsonValue take_optional_localized_text(JsonValue* value) {
    auto text = take_localized_text(value);
    return text ? std::move(*text) : json::json_null();
}

// The member's text when it is one of `allowed`.
std::optional<std::string_view> one_of(const JsonValue& value, std::string_view key,
                                       std::initializer_list<std::string_view> allowed) {
    // The comparison is exact, so "Full" does not match "full". The result is a view into the
    // document's own string and must be used before that string is moved or released.
    auto text = json::get_json_str(value, key);
    if (text && std::find(allowed.begin(), allowed.end(), *text) != allowed.end()) return text;
    return std::nullopt;
}

// Everything one game contributes besides its document object.
class CatalogBuilder {
public:
    // Both callables are kept by reference and must outlive the builder. The order of `accepted_`
    // matters: `read_game` takes the release of the first accepted platform that has one.
    CatalogBuilder(const UrlCheck& url_check, const AssetUrlMaker& asset_url)
        : url_check_(url_check), asset_url_(asset_url), accepted_(platform::linux_::accepted_platforms(
                                                            platform::linux_::HOST_PLATFORM)) {}

    JsonValue::Array read_categories(JsonValue* categories) const;
    // None means that the game is dropped. Otherwise the returned object is the page's part, and
    // the engine's part has already gone into `catalog` under the same id.
    std::optional<JsonValue> read_game(JsonValue& game);

    // Filled by the readers as a side effect. `parse_catalog` sizes its image table beforehand,
    // sets its document and date at the end, then moves it out.
    Catalog catalog;

private:
    bool accepts(std::string_view platform) const {
        return std::find(accepted_.begin(), accepted_.end(), platform) != accepted_.end();
    }
    // A successful call also records the address in `catalog.images`, which is why this cannot be
    // const although it looks like a plain read.
    std::optional<JsonValue> image(JsonValue& holder, std::string_view key) {
        return internal::take_catalog_image(member(holder, key), url_check_, asset_url_, catalog.images);
    }
    JsonValue read_poster(JsonValue* poster);
    JsonValue read_banner(JsonValue* banner);
    JsonValue read_screenshots(JsonValue* screenshots);
    JsonValue read_release(const std::string& game_id, JsonValue& release);
    std::vector<std::uint64_t> read_revoked(const JsonValue& game) const;

    const UrlCheck& url_check_;
    const AssetUrlMaker& asset_url_;
    std::vector<std::string_view> accepted_;
};

// A category needs an unsigned "id", a string "slug" and a name with a French text; lacking one of
// them, it is skipped and the others stay. A missing "position" becomes 0 instead of costing the
// category its place.
JsonValue::Array CatalogBuilder::read_categories(JsonValue* categories) const {
    JsonValue::Array kept;
    JsonValue::Array* elements = categories ? categories->as_array() : nullptr;
    if (!elements) return kept;
    for (JsonValue& category : *elements) {
        auto id = json::get_json_uint(category, "id");
        JsonValue* slug = member(category, "slug");
        auto name = take_localized_text(member(category, "name"));
        if (!id || !slug || !slug->as_string() || !name) continue;
        Object entry;
        entry.reserve(4);
        entry.push_back({"id", json::json_uint(*id)});
        entry.push_back({"slug", std::move(*slug)});
        entry.push_back({"name", std::move(*name)});
        entry.push_back({"position", json::json_uint(json::get_json_uint(category, "position").value_or(0))});
        kept.push_back(JsonValue{std::move(entry)});
    }
    return kept;
}

// Both images of a pair are read, so that each accepted address is known to
// the image table even when its partner is refused.
std::optional<Object> image_pair(std::optional<JsonValue> first, std::string_view first_key,
                                 std::optional<JsonValue> second, std::string_view second_key) {
    // Two halves or nothing: a lone "small" never reaches the page. The room for a third member is
    // for the "focus" that `read_banner` appends.
    if (!first || !second) return std::nullopt;
    Object pair;
    pair.reserve(3);
    pair.push_back({std::string(first_key), std::move(*first)});
    pair.push_back({std::string(second_key), std::move(*second)});
    return pair;
}

JsonValue CatalogBuilder::read_poster(JsonValue* poster) {
    if (!poster) return json::json_null();
    auto small = image(*poster, "small");
    auto large = image(*poster, "large");
    auto pair = image_pair(std::move(small), "small", std::move(large), "large");
    return pair ? JsonValue{std::move(*pair)} : json::json_null();
}

// A missing point, a missing coordinate or one that is not a number gives 0.5, the middle. Numbers
// outside the range are clamped: 3 becomes 1.0 and -2 becomes 0.0.
double focus_coordinate(const JsonValue* focus, std::string_view key) {
    const JsonValue* value = focus ? member(*focus, key) : nullptr;
    double coordinate = 0.5;
    if (!value) return coordinate;
    // The three number kinds are asked for in turn, because a coordinate written as 1 may be held
    // as an integer; asking for a float alone could leave it at 0.5.
    if (const auto* u = value->as_uint()) coordinate = static_cast<double>(*u);
    else if (const auto* i = value->as_int()) coordinate = static_cast<double>(*i);
    else if (const auto* f = value->as_float()) coordinate = *f;
    return std::clamp(coordinate, 0.0, 1.0);
}

// The focus is looked at only once both images are accepted. It never causes a refusal: a banner
// without one gets {x: 0.5, y: 0.5}, so the page finds a point on every banner that is not null.
JsonValue CatalogBuilder::read_banner(JsonValue* banner) {
    if (!banner) return json::json_null();
    auto medium = image(*banner, "medium");
    auto large = image(*banner, "large");
    auto pair = image_pair(std::move(medium), "medium", std::move(large), "large");
    if (!pair) return json::json_null();
    const JsonValue* focus = member(*banner, "focus");
    Object point;
    point.reserve(2);
    point.push_back({"x", json::json_float(focus_coordinate(focus, "x"))});
    point.push_back({"y", json::json_float(focus_coordinate(focus, "y"))});
    pair->push_back({"focus", JsonValue{std::move(point)}});
    return JsonValue{std::move(*pair)};
}

// An absent or wrongly typed list gives an empty array, not null as for the poster and banner. A
// shot lacking either image is left out, and the rest keep their order.
JsonValue CatalogBuilder::read_screenshots(JsonValue* screenshots) {
    JsonValue::Array kept;
    JsonValue::Array* elements = screenshots ? screenshots->as_array() : nullptr;
    if (!elements) return json::json_array();
    for (JsonValue& shot : *elements) {
        auto thumb = image(shot, "thumb");
        auto full = image(shot, "full");
        auto pair = image_pair(std::move(thumb), "thumb", std::move(full), "full");
        if (pair) kept.push_back(JsonValue{std::move(*pair)});
    }
    return json::json_array(std::move(kept));
}

// Both bounds are required: {"min": 2} alone gives null, not a half-open range.
JsonValue read_players(const JsonValue* players) {
    if (!players) return json::json_null();
    auto min = json::get_json_uint(*players, "min");
    auto max = json::get_json_uint(*players, "max");
    if (!min || !max) return json::json_null();
    Object range;
    range.reserve(2);
    range.push_back({"min", json::json_uint(*min)});
    range.push_back({"max", json::json_uint(*max)});
    return JsonValue{std::move(range)};
}

bool is_trailer_url(std::string_view text) { return text.size() >= 8 && text.starts_with("https://"); }

// The release document object and the engine's record, when the host release
// passes every rule; else null and no record.
JsonValue CatalogBuilder::read_release(const std::string& game_id, JsonValue& release) {
    // The strings are taken before the checks, so a refused release has lost them too. "notes" and
    // "requirements" are untouched here; `read_game` still takes the latter from the same object
    // afterwards.
    auto id = take_string(release, "id");
    auto version = take_string(release, "version");
    auto revision = json::get_json_uint(release, "revision");
    auto size = json::get_json_uint(release, "size");
    auto download_url = take_string(release, "download_url");
    auto manifest = take_string(release, "manifest");
    auto signature = take_string(release, "signature");
    auto key_id = take_string(release, "key_id");
    // The order of the tests matters: each optional is tested before it is dereferenced, and the
    // short circuit stops at the first one that is missing. Revision 0 is refused, but a size of 0
    // passes as long as the member is there.
    bool valid = id && is_release_id(*id) && version && ids::is_valid_version(*version) && revision &&
                 *revision != 0 && size && download_url && url_check_(*download_url) && manifest && signature &&
                 key_id;
    if (!valid) return json::json_null();
    // Not part of the validity test: a release without this member is kept with 0.
    std::uint64_t unpacked_size = json::get_json_uint(release, "unpacked_size").value_or(0);
    Object document;
    document.reserve(7);
    // The id and version are copied into the document here because the record below moves them
    // away; building the record first would leave the page with moved-from strings.
    document.push_back({"id", json::make_json_string(*id)});
    document.push_back({"version", json::make_json_string(*version)});
    document.push_back({"revision", json::json_uint(*revision)});
    document.push_back({"size", json::json_uint(*size)});
    document.push_back({"unpacked_size", json::json_uint(unpacked_size)});
    document.push_back({"published_at", text_or_empty(release, "published_at")});
    document.push_back({"notes", take_optional_localized_text(member(release, "notes"))});
    // `read_game` refuses an id it has already listed, so this does not replace an earlier game's
    // record.
    catalog.releases.insert_or_assign(
        game_id, CatalogRelease{game_id, std::move(*id), std::move(*version), *revision, *size, unpacked_size,
                                std::move(*download_url), std::move(*manifest), std::move(*signature),
                                std::move(*key_id)});
    return JsonValue{std::move(document)};
}

// There are two forms. When "revoked" is an object, even an empty one, it alone decides and
// "revoked_revisions" is not looked at. The lists of all accepted platforms are merged: with two
// of them holding [5, 3] and [3, 7], the result is [3, 5, 7].
std::vector<std::uint64_t> CatalogBuilder::read_revoked(const JsonValue& game) const {
    const JsonValue* revoked = member(game, "revoked");
    if (revoked && revoked->as_object()) {
        std::vector<std::uint64_t> revisions;
        for (std::string_view platform : accepted_) {
            const JsonValue* list = member(*revoked, platform);
            if (list && list->as_array()) {
                auto numbers = json_u64_list(*list->as_array());
                revisions.insert(revisions.end(), numbers.begin(), numbers.end());
            }
        }
        // `unique` removes only neighbouring duplicates, so the sort has to come first.
        std::sort(revisions.begin(), revisions.end());
        revisions.erase(std::unique(revisions.begin(), revisions.end()), revisions.end());
        return revisions;
    }
    // The flat list names no platform and is taken as one for windows-x64, so it is ignored where
    // that platform is not accepted. Unlike the merged form, it keeps the document's order and
    // repetitions; callers cannot count on sorted numbers.
    const JsonValue* legacy = member(game, "revoked_revisions");
    if (accepts("windows-x64") && legacy && legacy->as_array()) return json_u64_list(*legacy->as_array());
    return {};
}

// The ids are not matched against the category list, which `parse_catalog` reads only after the
// games.
JsonValue read_game_categories(const JsonValue* categories) {
    JsonValue::Array kept;
    if (categories && categories->as_array())
        for (std::uint64_t id : json_u64_list(*categories->as_array())) kept.push_back(json::json_uint(id));
    return json::json_array(std::move(kept));
}

// Keeps up to `kMaxCreators` creators in document order, except that the main one is moved to the
// front. With A, B (main) and C (main), the result is B, A, C, and only B has "main": true.
JsonValue read_creators(const JsonValue* creators) {
    JsonValue::Array kept;
    const JsonValue::Array* elements = creators ? creators->as_array() : nullptr;
    if (!elements) return json::json_array();
    // Views into the creators' own strings, which hold because the list is const here and nothing
    // is moved out of it.
    std::vector<std::string_view> slugs;
    bool has_main = false;
    for (const JsonValue& creator : *elements) {
        // Reading stops once the list is full, so a creator marked as main after that point is not
        // seen, and the list then has no main one unless an earlier entry was.
        if (kept.size() == kMaxCreators) break;
        auto slug = json::get_json_str(creator, "slug");
        if (!slug || !check_slug(*slug)) continue;
        auto raw_name = json::get_json_str(creator, "name");
        if (!raw_name) continue;
        auto name = text::sanitize_text(*raw_name, kMaxCreatorNameChars, false);
        if (!name) continue;
        // The first usable entry with a slug wins. The slug is recorded only after the name has
        // passed, so an entry with an unusable name does not block a later one with the same slug.
        if (std::find(slugs.begin(), slugs.end(), *slug) != slugs.end()) continue;
        slugs.push_back(*slug);
        auto kind = one_of(creator, "kind", {"collective", "person", "studio"}).value_or("person");
        // Evaluated after all the refusals, so a skipped creator cannot use up the single main
        // place.
        bool main = json::get_json_bool(creator, "main").value_or(false) && !has_main;
        Object entry;
        entry.reserve(4);
        entry.push_back({"slug", json::make_json_string(*slug)});
        entry.push_back({"name", json::make_json_string(*name)});
        entry.push_back({"kind", json::make_json_string(kind)});
        entry.push_back({"main", json::json_bool(main)});
        if (main) {
            has_main = true;
            kept.insert(kept.begin(), JsonValue{std::move(entry)});
        } else {
            kept.push_back(JsonValue{std::move(entry)});
        }
    }
    return json::json_array(std::move(kept));
}

// First decides whether the game is listed, without writing to `catalog`, then fills the tables,
// and builds the page's object last. The title is checked at the start through `as_const`, which
// gives a const pointer and so leaves the text in place to be taken later.
std::optional<JsonValue> CatalogBuilder::read_game(JsonValue& game) {
    auto id_text = json::get_json_str(game, "id");
    if (!id_text || !ids::is_valid_id(*id_text)) return std::nullopt;
    std::string id(*id_text);
    // Every listed game, and only those, has its entry in the revoked table.
    if (catalog.revoked.contains(id) || !internal::localized_text_of(member(std::as_const(game), "title")))
        return std::nullopt;

    // Platforms named, and the release for this host.
    JsonValue::Array platforms;
    JsonValue* host_release = nullptr;
    // An array under "releases" takes precedence over the single "release", even when it is empty.
    // In that case no platform is named and the game is listed without a release.
    JsonValue* releases = member(game, "releases");
    if (releases && releases->as_array()) {
        std::vector<std::string_view> named;
        for (const JsonValue& release : *releases->as_array()) {
            auto platform = json::get_json_str(release, "platform");
            if (platform && ids::is_known_platform(*platform)) named.push_back(*platform);
        }
        // Sorted and without repetition, so the page's list does not depend on the order of the
        // releases. The views are turned into JSON strings before anything is moved out of the
        // game.
        std::sort(named.begin(), named.end());
        named.erase(std::unique(named.begin(), named.end()), named.end());
        for (std::string_view platform : named) platforms.push_back(json::make_json_string(platform));
        // The accepted platforms form the outer loop, so their order decides and not the
        // document's; within one platform the first release wins. The choice is made on the
        // platform alone: if `read_release` then refuses it, no other release is tried.
        for (std::string_view platform : accepted_) {
            for (JsonValue& release : *releases->as_array()) {
                if (json::get_json_str(release, "platform") == platform) {
                    host_release = &release;
                    break;
                }
            }
            if (host_release) break;
        }
    } else {
        // The older form names no platform and stands for windows-x64. It is listed as such even
        // on a host that does not accept it, which then drops the game below.
        JsonValue* legacy = member(game, "release");
        if (legacy && !legacy->is_null()) {
            platforms.push_back(json::make_json_string("windows-x64"));
            if (accepts("windows-x64")) host_release = legacy;
        }
    }
    // A game that names platforms but has nothing for this host is dropped. One that names none
    // stays with a null release, and so does one whose releases name only unknown platforms that
    // are not accepted. This is the last refusal: everything written to `catalog` from here on
    // belongs to a listed game, so a new refusal has to go above the image reads.
    if (!host_release && !platforms.empty()) return std::nullopt;

    JsonValue poster = read_poster(member(game, "poster"));
    JsonValue banner = read_banner(member(game, "banner"));
    JsonValue screenshots = read_screenshots(member(game, "screenshots"));
    auto trailer = json::get_json_str(game, "trailer_url");
    bool has_trailer = trailer && is_trailer_url(*trailer);
    // The page is told only that a trailer exists; its address stays in this table.
    if (has_trailer) catalog.trailers.insert_or_assign(id, std::string(*trailer));
    JsonValue players = read_players(member(game, "players"));
    auto controller = one_of(game, "controller_support", {"full", "partial", "none"});
    JsonValue min_requirements = take_optional_localized_text(member(game, "min_requirements"));

    JsonValue release = json::json_null();
    if (host_release) {
        release = read_release(id, *host_release);
        // Requirements given by this host's release replace the game's own, even when the release
        // itself was refused. Without them the game's text stays.
        if (auto requirements = take_localized_text(member(*host_release, "requirements")))
            min_requirements = std::move(*requirements);
    }
    // Stored even when the list is empty, because the presence of the key is what marks the id as
    // listed: without it a second game with the same id would get through the check at the top.
    catalog.revoked.insert_or_assign(id, read_revoked(game));

    auto short_description = take_localized_text(member(game, "short_description"));
    // The short description is an object in every case, whereas an absent "description" becomes
    // null.
    if (!short_description)
        short_description = json::make_json_object({{"fr", json::make_json_string("")}, {"en", json::json_null()}});
    auto credit_style = one_of(game, "credit_style", {"developed_by", "created_by", "game_by"}).value_or("game_by");

    Object document;
    document.reserve(21);
    document.push_back({"id", json::make_json_string(id)});
    // Dereferenced without a test because the check at the top found a title and nothing has taken
    // it since.
    document.push_back({"title", std::move(*take_localized_text(member(game, "title")))});
    document.push_back({"short_description", std::move(*short_description)});
    document.push_back({"description", take_optional_localized_text(member(game, "description"))});
    document.push_back({"categories", read_game_categories(member(game, "categories"))});
    document.push_back({"poster", std::move(poster)});
    document.push_back({"banner", std::move(banner)});
    document.push_back({"screenshots", std::move(screenshots)});
    document.push_back({"has_trailer", json::json_bool(has_trailer)});
    document.push_back({"players", std::move(players)});
    document.push_back({"controller_support", controller ? json::make_json_string(*controller) : json::json_null()});
    auto age_rating = json::get_json_str(game, "age_rating");
    document.push_back({"age_rating", age_rating ? clean_text(*age_rating, json::json_null()) : json::json_null()});
    document.push_back({"min_requirements", std::move(min_requirements)});
    document.push_back({"release_date", text_or_null(game, "release_date")});
    document.push_back({"published_at", text_or_empty(game, "published_at")});
    document.push_back({"updated_at", text_or_empty(game, "updated_at")});
    document.push_back({"position", json::json_uint(json::get_json_uint(game, "position").value_or(0))});
    document.push_back({"release", std::move(release)});
    document.push_back({"platforms", json::json_array(std::move(platforms))});
    document.push_back({"creators", read_creators(member(game, "creators"))});
    document.push_back({"credit_style", json::make_json_string(credit_style)});
    // The id is moved only here, after its last use. `parse_catalog` writes each returned object
    // in the same order, so `game_ids` lines up with the listed games in the document.
    catalog.game_ids.push_back(std::move(id));
    return JsonValue{std::move(document)};
}

// The object is always there; an absent launcher or a version that is not valid shows as a null
// "latest_version".
JsonValue read_launcher(const JsonValue* launcher) {
    auto latest = launcher ? json::get_json_str(*launcher, "latest_version") : std::nullopt;
    bool valid = latest && ids::is_valid_version(*latest);
    return json::make_json_object({{"latest_version", valid ? json::make_json_string(*latest) : json::json_null()}});
}

}  // namespace

// The games pass through the builder, `shaping.game` and the writer while the body is still being
// parsed, before "schema" is known. A refused document may therefore already have run that
// callback for some games; the tables and text collected so far go away with the locals.
std::optional<Catalog> parse_catalog(std::string_view body, const UrlCheck& url_check, const AssetUrlMaker& asset_url,
                                     const CatalogShaping& shaping) {
    CatalogBuilder builder(url_check, asset_url);
    // A game brings about a dozen images in a few kilobytes of text: the
    // image table is sized once from the length of the text.
    builder.catalog.images.reserve(std::min<std::size_t>(body.size() / 256, 1u << 17));
    // Each game is read, shaped and written as soon as its text is read, and
    // its values are released at once: the list is never held as values.
    // The page's document leaves out most of what a release brings, and
    // names each image by a longer address of its own: it takes about as
    // many bytes as the body.
    internal::CatalogWriter writer(body.size() + body.size() / 4);
    auto root = json::parse_json_bytes_handing(body, "games", [&](JsonValue& game) {
        auto kept = builder.read_game(game);
        if (!kept) return;
        if (shaping.game) shaping.game(*kept);
        writer.add_game(*kept);
    });
    if (!root) return std::nullopt;
    const JsonValue* schema = member(*root, "schema");
    if (!schema || !json::json_values_equal(*schema, json::json_uint(1))) return std::nullopt;
    JsonValue::Array categories = builder.read_categories(member(*root, "categories"));

    // Looked up once all games are in, so a featured game that was dropped, for instance because
    // it has nothing for this host, gives null instead of an id the page cannot find.
    auto featured = json::get_json_str(*root, "featured_game_id");
    const auto& ids = builder.catalog.game_ids;
    bool featured_listed = featured && std::find(ids.begin(), ids.end(), *featured) != ids.end();

    JsonValue generated_at = text_or_empty(*root, "generated_at");
    // Copied before the value moves into the document below. The dereference holds because
    // `text_or_empty` returns a string in every case.
    builder.catalog.generated_at = *generated_at.as_string();
    Object document;
    document.reserve(6);
    document.push_back({"schema", json::json_uint(1)});
    document.push_back({"generated_at", std::move(generated_at)});
    document.push_back({"new_badge_days",
                        json::json_uint(json::get_json_uint(*root, "new_badge_days").value_or(kDefaultNewBadgeDays))});
    document.push_back({"launcher", read_launcher(member(*root, "launcher"))});
    document.push_back({"categories", json::json_array(std::move(categories))});
    document.push_back({"featured_game_id", featured_listed ? json::make_json_string(*featured) : json::json_null()});
    // The callback gets the six members above and may change them; they are written only by
    // `finish`, so this has to come before it.
    if (shaping.members) shaping.members(document);
    if (shaping.added_games) {
        // By now the tables and `game_ids` are complete, so the callback can tell which games are
        // listed, but `document` is still empty. The games it returns go into the text only: they
        // get no entry in `game_ids` or the tables here, and `shaping.game` is not run on them.
        JsonValue::Array added = shaping.added_games(builder.catalog);
        for (JsonValue& game : added) writer.add_game(game);
    }
    builder.catalog.document = writer.finish(std::move(document));
    // A member of a local object is not moved on return by itself; without the explicit move the
    // tables would be copied.
    return std::move(builder.catalog);
}

}  // namespace korvendil::engine
