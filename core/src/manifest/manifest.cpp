/*
 * Reads a release manifest from JSON into a typed record and refuses it at the first member that
 * fails. The schema number is settled first, then members are fetched by type, and then their
 * values are checked against the identifier, version, platform and path rules. Each failure goes
 * through one helper, so errors differ only in the field they name.
 */
#include "manifest/manifest.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "ids/validators.hpp"
#include "json/json.hpp"
#include "platform/linux/platforms.hpp"

namespace korvendil::manifest {
namespace {

using json::JsonValue;

// Every integer that every JSON producer represents exactly.
constexpr std::uint64_t kIntegerLimit = std::uint64_t{1} << 53;

std::unexpected<CoreError> field_error(std::string_view field) {
    return fail(ErrorKind::manifest_invalid, fmt::format("manifeste invalide : champ « {} »", field));
}

// Presence and type of one member; `field` is the name the error reports.
Result<std::string> string_member(const JsonValue& object, std::string_view key, std::string_view field) {
    const JsonValue* value = json::get_json_field(object, key);
    const std::string* text = value != nullptr ? value->as_string() : nullptr;
    if (text == nullptr) return field_error(field);
    return *text;
}

Result<std::uint64_t> integer_member(const JsonValue& object, std::string_view key, std::string_view field) {
    const JsonValue* value = json::get_json_field(object, key);
    const std::uint64_t* number = value != nullptr ? value->as_uint() : nullptr;
    // The limit itself is refused, so the largest accepted value is 9007199254740991. Zero passes
    // here; a member that must not be zero needs its own check.
    if (number == nullptr || *number >= kIntegerLimit) return field_error(field);
    return *number;
}

// 26 characters of the upper-case Crockford base-32 alphabet (no I, L, O, U).
bool is_release_id(std::string_view text) {
    if (text.size() != 26) return false;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U';
        if (!digit && !letter) return false;
    }
    return true;
}

// Upper-case digits are refused, so a digest has a single spelling and can be compared as plain
// text.
bool is_sha256_hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

// Also applied by the keyring reader, so a change here affects which trusted keys are loaded as
// well as which manifests are accepted.
bool is_valid_key_id(std::string_view text) {
    if (text.size() < 3 || text.size() > 32) return false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

Result<Manifest> parse_manifest(std::string_view bytes) {
    const auto document = json::parse_json_bytes(bytes);
    // Bytes that are not JSON, or JSON that is not an object, are reported as a "schema" failure
    // too, as there is no member to name yet.
    if (!document || document->as_object() == nullptr) return field_error("schema");
    const JsonValue& root = *document;
    const JsonValue* schema = json::get_json_field(root, "schema");
    // Checked before the other members, so a manifest of another schema is reported as such and
    // not as one with missing fields.
    if (schema == nullptr || schema->as_uint() == nullptr || *schema->as_uint() != 1) return field_error("schema");

    Manifest m;
    m.release_id = TRY(string_member(root, "release_id", "release_id"));
    m.game_id = TRY(string_member(root, "game_id", "game_id"));
    m.platform = TRY(string_member(root, "platform", "platform"));
    m.version = TRY(string_member(root, "version", "version"));
    m.revision = TRY(integer_member(root, "revision", "revision"));
    m.executable = TRY(string_member(root, "executable", "executable"));
    m.unpacked_size = TRY(integer_member(root, "unpacked_size", "unpacked_size"));
    m.file_count = TRY(integer_member(root, "file_count", "file_count"));
    m.created_at = TRY(string_member(root, "created_at", "created_at"));
    m.key_id = TRY(string_member(root, "key_id", "key_id"));
    const JsonValue* archive = json::get_json_field(root, "archive");
    if (archive == nullptr || archive->as_object() == nullptr) return field_error("archive");
    m.archive.filename = TRY(string_member(*archive, "filename", "archive"));
    m.archive.size = TRY(integer_member(*archive, "size", "archive"));
    m.archive.sha256 = TRY(string_member(*archive, "sha256", "archive"));

    // The one optional member: absent and null both leave it empty. Its type and value are checked
    // together, so its error comes ahead of the value errors below.
    if (const JsonValue* minimum = json::get_json_field(root, "min_launcher_version");
        minimum != nullptr && !minimum->is_null()) {
        const std::string* text = minimum->as_string();
        if (text == nullptr || !ids::is_valid_version(*text)) return field_error("min_launcher_version");
        m.min_launcher_version = *text;
    }

    // The order of these checks decides which field is reported when several are wrong. A manifest
    // with a bad version and revision 0, for example, reports "version".
    if (!is_release_id(m.release_id)) return field_error("release_id");
    if (!ids::is_valid_id(m.game_id)) return field_error("game_id");
    if (!ids::is_known_platform(m.platform)) return field_error("platform");
    if (!ids::is_valid_version(m.version)) return field_error("version");
    if (m.revision == 0) return field_error("revision");
    if (!ids::is_valid_archive_filename(m.archive.filename)) return field_error("archive");
    if (!is_sha256_hex(m.archive.sha256)) return field_error("archive");
    // The rule for the path depends on the platform, so this must follow the check that the
    // platform is a known one.
    if (!platform::linux_::check_executable_name(m.platform, m.executable)) return field_error("executable");
    if (!ids::is_valid_utc_timestamp(m.created_at)) return field_error("created_at");
    if (!is_valid_key_id(m.key_id)) return field_error("key_id");
    return m;
}

}  // namespace korvendil::manifest
