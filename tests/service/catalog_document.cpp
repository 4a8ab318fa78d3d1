/*
 * Builds the catalogue's JSON as a tree of JsonValue and turns it into text once, at the outermost
 * call. catalog_document goes through game_json and release_json, while catalog_release_json calls
 * release_json directly, so a release has the same fields in either output. serve_release is a
 * separate step: building the document registers no archive, so a caller who wants the download
 * address to answer has to serve the same release too. No state is kept here between calls.
 */
#include "service/catalog_document.hpp"

#include "json/json.hpp"
#include "service/test_service.hpp"

namespace korvendil::test_service {

namespace {

using json::JsonValue;

JsonValue text(const std::string& value) { return json::make_json_string(value); }

// The download address ends in the same release_id plus ".zip" that serve_release registers, so
// the two must change together. The origin comes without a trailing slash, since "/files/" brings
// its own.
JsonValue release_json(const std::string& origin, const BuiltRelease& release) {
    return json::make_json_object({
        {"platform", text("linux-x64")},
        {"id", text(release.release_id)},
        {"version", text(release.version)},
        {"revision", json::json_uint(release.revision)},
        {"size", json::json_uint(release.archive.size())},
        {"unpacked_size", json::json_uint(release.unpacked_size)},
        {"published_at", text("2026-11-20T09:00:00Z")},
        {"download_url", text(origin + "/files/" + release.release_id + ".zip")},
        {"manifest", text(release.manifest)},
        {"signature", text(release.signature)},
        {"key_id", text(release.key_id)},
    });
}

JsonValue game_json(const std::string& origin, const CatalogGame& game) {
    JsonValue::Array releases;
    if (game.release) releases.push_back(release_json(origin, *game.release));
    JsonValue::Array revoked;
    for (auto revision : game.revoked) revoked.push_back(json::json_uint(revision));
    // "releases" and "revoked" are written even when empty: a game with neither gets [] and
    // {"linux-x64": []}. Only the trailer address is left out altogether.
    std::vector<std::pair<std::string, JsonValue>> members{
        {"id", text(game.game_id)},
        {"title", json::make_json_object({{"fr", text(game.title)}, {"en", json::json_null()}})},
        {"releases", json::json_array(std::move(releases))},
        {"revoked", json::make_json_object({{"linux-x64", json::json_array(std::move(revoked))}})},
    };
    if (!game.trailer_url.empty()) members.emplace_back("trailer_url", text(game.trailer_url));
    return json::make_json_object(std::move(members));
}

}  // namespace

std::string catalog_document(const std::string& origin, const std::vector<CatalogGame>& games,
                             const std::string& generated_at) {
    JsonValue::Array listed;
    for (const auto& game : games) listed.push_back(game_json(origin, game));
    return json::to_json_text(json::make_json_object({
        {"schema", json::json_uint(1)},
        {"generated_at", text(generated_at)},
        {"games", json::json_array(std::move(listed))},
    }));
}

std::string catalog_release_json(const std::string& origin, const BuiltRelease& release) {
    return json::to_json_text(release_json(origin, release));
}

// The entity tag is the first 16 characters of the archive's sha256 inside literal double quotes,
// so it follows the digest and not the file name.
void serve_release(TestService& service, const BuiltRelease& release) {
    service.add_file(release.release_id + ".zip", release.archive, "\"" + release.sha256.substr(0, 16) + "\"");
}

}  // namespace korvendil::test_service
