// The catalogue the test service publishes: a document built at test time
// that offers signed releases of the test game (see release_builder.hpp),
// each archive served at /files/<release_id>.zip with an entity tag of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/release_builder.hpp"
#include "service/service_state.hpp"

namespace korvendil::test_service {

class TestService;

// The served file names of the public and the test audience's catalogue.
inline constexpr const char* kCatalogDocumentFile = "catalog-document";
inline constexpr const char* kTestCatalogDocumentFile = "catalog-test-document";

struct CatalogGame {
    std::string game_id;
    std::string title;                     // French title
    std::optional<BuiltRelease> release;   // offered for linux-x64; none: no release
    std::vector<std::uint64_t> revoked;    // revoked linux-x64 revisions
    std::string trailer_url;               // empty: none
};

// The catalogue document (schema 1) listing `games` in order, their
// archives' addresses under `origin`.
std::string catalog_document(const std::string& origin, const std::vector<CatalogGame>& games,
                             const std::string& generated_at = "2026-12-01T10:00:00Z");

// One release object of a game's "releases" (linux-x64), as JSON text.
std::string catalog_release_json(const std::string& origin, const BuiltRelease& release);

// Serves the release's archive at /files/<release_id>.zip.
void serve_release(TestService& service, const BuiltRelease& release);

}  // namespace korvendil::test_service
