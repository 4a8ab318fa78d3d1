/*
 * Reads files from disk and registers their bytes with a running `TestService`, either as a
 * launcher update or as the catalogue. Whatever must be read is read before the service is
 * touched, so a failed read leaves its answers as they were. Problems come back as text for the
 * caller to print, and an empty text means success.
 */
#include "service/demo_offers.hpp"

#include <fstream>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "json/json.hpp"
#include "manifest/base64.hpp"
#include "service/catalog_document.hpp"
#include "service/test_service.hpp"

namespace korvendil::test_service {

namespace {

constexpr const char* kUpdatePath = "/api/v1/launcher/update";

// Binary mode keeps the bytes exact, which the signature depends on. An empty file gives an empty
// string, not `nullopt`, so callers that refuse one must test for it.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

std::string offer_demo_launcher_update(TestService& service, const std::filesystem::path& package) {
    auto bytes = read_whole_file(package);
    if (!bytes) return package.string() + " : cannot be read";
    // The suffix is added to the whole name, not put in place of the extension: `a.AppImage` pairs
    // with `a.AppImage.minisig`.
    const std::filesystem::path signature_path = package.string() + ".minisig";
    auto signature = read_whole_file(signature_path);
    if (!signature) return signature_path.string() + " : cannot be read";

    // The served name comes from the announced version, whatever the package is called on disk:
    // `korvendil-1.9.0.AppImage`.
    const std::string name = fmt::format("korvendil-{}.AppImage", kDemoLauncherUpdateVersion);
    service.add_file(name, std::move(*bytes), fmt::format("\"launcher-{}\"", kDemoLauncherUpdateVersion));
    const auto description = json::make_json_object({
        {"version", json::make_json_string(kDemoLauncherUpdateVersion)},
        {"notes", json::make_json_string("Nouvelle version de démonstration.\nDemo release.")},
        {"pub_date", json::make_json_string("2026-12-24T10:00:00Z")},
        {"url", json::make_json_string(service.origin() + "/files/" + name)},
        {"signature", json::make_json_string(manifest::encode_base64(*signature))},
    });
    // Announced last, once the package is registered, so the offered address already has a file
    // behind it.
    service.set_reply(kUpdatePath, ScriptedReply{200, json::to_json_text(description), {}});
    return {};
}

// Call this after `publish_demo_releases`, which registers the same document name: the later call
// wins.
std::string offer_catalog_file(TestService& service, const std::filesystem::path& file) {
    auto bytes = read_whole_file(file);
    if (!bytes || bytes->empty()) return file.string() + " : cannot be read";
    // The size must be taken before the next line moves the bytes away.
    const std::string etag = fmt::format("\"catalogue-file-{}\"", bytes->size());
    service.add_file(kCatalogDocumentFile, std::move(*bytes), etag);
    return {};
}

}  // namespace korvendil::test_service
