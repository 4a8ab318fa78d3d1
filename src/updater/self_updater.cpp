/*
 * Asks the update service for a release description, turns it into an UpdateOffer, and fetches the
 * offered package into memory for the signature check and the AppImage replacement. The four steps
 * check, download, verify and install share only the client and the settings given at
 * construction, so the offer and the package bytes travel through the caller. No step records that
 * an earlier one ran: the caller must verify a package before it installs those same bytes. In
 * both network steps the callbacks only fill local variables, and the outcome is judged once
 * run_exchange has returned.
 */
#include "updater/self_updater.hpp"

#include <cctype>

#include <fmt/format.h>

#include "net/exchange.hpp"
#include "net/response_headers.hpp"
#include "semver/semver.hpp"
#include "updater/appimage_install.hpp"
#include "updater/minisign.hpp"

namespace korvendil::updater {

namespace {

constexpr std::string_view kPlatformKey = "linux-x86_64";

// Equal sizes are required first, which also keeps b[i] in range. The cast matters because
// std::tolower is undefined for a negative char, which a non-ASCII byte can be.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Replaces every plain and percent-encoded form of "{{name}}" in `text`.
std::string replace_placeholder(std::string_view text, std::string_view name, std::string_view value) {
    // fmt prints a doubled brace as one brace, so for the name "arch" this gives "{{arch}}" and
    // the next line gives "%7B%7Barch%7D%7D".
    const std::string plain = fmt::format("{{{{{}}}}}", name);
    const std::string encoded = fmt::format("%7B%7B{}%7D%7D", name);
    std::string out;
    std::size_t i = 0;
    // One pass from left to right: an inserted value goes straight to `out` and is not scanned
    // again by this call. Near the end of the text substr returns a shorter piece, which cannot
    // equal the plain form.
    while (i < text.size()) {
        if (text.substr(i, plain.size()) == plain) {
            out += value;
            i += plain.size();
        } else if (i + encoded.size() <= text.size() && same_ignoring_case(text.substr(i, encoded.size()), encoded)) {
            out += value;
            i += encoded.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The object that carries url and signature: the top level, else the platform entry.
const json::JsonValue* release_entry(const json::JsonValue& description, std::string_view bundle_type) {
    // A top-level url settles the choice even when the signature is missing there; "platforms" is
    // then not consulted and the caller reports the incomplete entry.
    if (json::get_json_field(description, "url")) return &description;
    const json::JsonValue* platforms = json::get_json_field(description, "platforms");
    if (platforms == nullptr || !platforms->is<json::JsonValue::Object>()) return nullptr;
    // The more specific key wins: for bundle type "deb" it looks for "linux-x86_64-deb" first,
    // then "linux-x86_64". Null means that neither exists.
    if (auto* entry = json::get_json_field(*platforms, fmt::format("{}-{}", kPlatformKey, bundle_type))) return entry;
    return json::get_json_field(*platforms, kPlatformKey);
}

// The prefix test alone is not enough, so the character after the origin must be a slash. If the
// origin ends in "host", a url going on as "host.other/x" or "host:8080/x" has the right prefix
// but is refused, while "host/x" passes. The size comparison comes before the index so that a url
// equal to the origin is not read past its end.
Result<void> check_package_address(std::string_view origin, std::string_view url) {
    if (!origin.starts_with("https://") || !url.starts_with(origin) || url.size() <= origin.size() ||
        url[origin.size()] != '/')
        return fail(ErrorKind::server, "adresse du paquet de mise à jour hors du service");
    return {};
}

bool success_status(std::uint16_t status) { return status >= 200 && status <= 299; }

}  // namespace

// Puts url and signature at the top level, so read_release_description can read the result back
// with any bundle type. Absent notes or date are written as null and keep their keys.
json::JsonValue offer_json(const UpdateOffer& offer) {
    auto optional_text = [](const std::optional<std::string>& text) {
        return text ? json::make_json_string(*text) : json::json_null();
    };
    return json::make_json_object({
        {"version", json::make_json_string(offer.version)},
        {"notes", optional_text(offer.notes)},
        {"pub_date", optional_text(offer.pub_date)},
        {"url", json::make_json_string(offer.url)},
        {"signature", json::make_json_string(offer.signature)},
    });
}

Result<UpdateOffer> read_release_description(const json::JsonValue& description, std::string_view bundle_type) {
    if (!description.is<json::JsonValue::Object>())
        return fail(ErrorKind::server, "description de mise à jour invalide");
    UpdateOffer offer;
    auto version = json::copy_json_str(description, "version");
    // The parsed version serves only as a test; the offer keeps the text as the service wrote it.
    if (!version || !semver::parse_semver(*version)) return fail(ErrorKind::server, "version de mise à jour invalide");
    offer.version = std::move(*version);
    offer.notes = json::copy_json_str(description, "notes");
    offer.pub_date = json::copy_json_str(description, "pub_date");
    const json::JsonValue* entry = release_entry(description, bundle_type);
    // A missing entry gives two empty values, so it ends in the same error as an entry without url
    // or signature.
    auto url = entry ? json::copy_json_str(*entry, "url") : std::nullopt;
    auto signature = entry ? json::copy_json_str(*entry, "signature") : std::nullopt;
    if (!url || !signature) return fail(ErrorKind::server, "description de mise à jour sans adresse ou sans signature");
    offer.url = std::move(*url);
    offer.signature = std::move(*signature);
    return offer;
}

std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version, std::string_view bundle_type) {
    // Each call works on the result of the one before. For "/{{target}}/{{arch}}" with "linux" and
    // "x86_64" the text becomes "/linux/{{arch}}", then "/linux/x86_64". A placeholder with
    // another name stays as it is.
    std::string url = replace_placeholder(endpoint, "target", target);
    url = replace_placeholder(url, "arch", arch);
    url = replace_placeholder(url, "current_version", current_version);
    return replace_placeholder(url, "bundle_type", bundle_type);
}

// The client must not be null: check and download dereference it without a test.
SelfUpdater::SelfUpdater(std::shared_ptr<const net::PlatformHttpClient> client, SelfUpdaterSettings settings)
    : client_(std::move(client)), settings_(std::move(settings)) {}

// An empty optional is a success that means there is nothing to offer; errors are kept for a
// failed exchange, a refused status or an unusable description.
Result<std::optional<UpdateOffer>> SelfUpdater::check(const VersionComparator& differs) const {
    const std::string url =
        fill_endpoint(settings_.endpoint, "linux", "x86_64", settings_.current_version, settings_.bundle_type);
    std::uint16_t status = 0;
    std::string body;
    bool too_large = false;
    net::ExchangeRequest request;
    request.url = url;
    request.headers.push_back({"Accept", "application/json"});
    // Only this short request takes the client's get_timeout; download leaves the request's
    // timeout at its default.
    request.timeout = client_->settings().get_timeout;
    // The body is read whatever the status, and the status is judged after the exchange.
    request.on_head = [&](std::uint16_t answered, const net::HttpHeaders&) {
        status = answered;
        return net::HeadAction::read_body;
    };
    request.on_body = [&](std::string_view piece) {
        body.append(piece);
        // The piece is appended before the test, so the body can pass the limit by at most one
        // piece before reading stops. Exactly 1048576 bytes are accepted, one more is refused.
        too_large = body.size() > kDescriptionLimit;
        return !too_large;
    };
    if (auto failure = net::run_exchange(*client_, request)) {
        // A failure before the response head carries a description, one after it carries an I/O
        // error, hence the two forms of message.
        if (!failure->after_head) return fail(errors::http_error("requête de mise à jour", failure->description));
        return fail(errors::network_io_error("lecture de la réponse de mise à jour", failure->io_error));
    }
    // This must come before the range test and the parsing: 204 lies within 200..299, but its
    // empty body is not a JSON description.
    if (status == 204) return std::optional<UpdateOffer>();
    if (!success_status(status))
        return fail(ErrorKind::server, fmt::format("le service de mise à jour a répondu {}", status));
    if (too_large) return fail(ErrorKind::server, "réponse trop volumineuse");
    auto description = json::parse_json_bytes(body);
    if (!description) return fail(ErrorKind::server, "description de mise à jour invalide");
    auto offer = TRY(read_release_description(*description, settings_.bundle_type));
    // The comparator alone decides what counts as an update; nothing here requires the offered
    // version to be newer.
    if (!differs(settings_.current_version, offer.version)) return std::optional<UpdateOffer>();
    return std::optional<UpdateOffer>(std::move(offer));
}

// Collects the whole package in memory, so package_limit also bounds the memory used for it. The
// returned bytes are not yet checked against the signature.
Result<std::string> SelfUpdater::download(const UpdateOffer& offer, const ChunkReport& report) const {
    // Checked before anything is sent, so an offer pointing outside the origin causes no request.
    TRY(check_package_address(settings_.origin, offer.url));
    std::uint16_t status = 0;
    std::optional<std::uint64_t> total;
    std::string package;
    bool too_large = false;
    net::ExchangeRequest request;
    request.url = offer.url;
    request.headers.push_back({"Accept", "application/octet-stream"});
    request.on_head = [&](std::uint16_t answered, const net::HttpHeaders& headers) {
        status = answered;
        // Stopping here keeps the body of an error reply out of the package and out of the
        // progress reports.
        if (!success_status(status)) return net::HeadAction::stop;
        total = net::read_content_length(headers);
        // An announced length over the limit ends the exchange before any of the body is read; a
        // length equal to the limit is allowed.
        too_large = total && *total > settings_.package_limit;
        return too_large ? net::HeadAction::stop : net::HeadAction::read_body;
    };
    request.on_body = [&](std::string_view piece) {
        // Covers replies without a length or with more data than announced. The package never
        // grows past the limit, so the subtraction cannot wrap, whereas adding the sizes could.
        // With a limit of 10 and 8 bytes held, a piece of 2 is taken and a piece of 3 is refused
        // before it is appended.
        if (piece.size() > settings_.package_limit - package.size()) {
            too_large = true;
            return false;
        }
        package.append(piece);
        if (report) report(piece.size(), total);
        return true;
    };
    if (auto failure = net::run_exchange(*client_, request)) {
        if (!failure->after_head) return fail(errors::http_error("téléchargement de la mise à jour", failure->description));
        return fail(errors::network_io_error("téléchargement de la mise à jour", failure->io_error));
    }
    // A stop asked for by a callback is judged here rather than as an exchange failure, and the
    // status comes first because on_head can stop before `total` is set.
    if (!success_status(status))
        return fail(ErrorKind::network, fmt::format("téléchargement de la mise à jour : statut HTTP {}", status));
    if (too_large) return fail(ErrorKind::network, "téléchargement de la mise à jour : paquet trop volumineux");
    // If 100 bytes were announced and 90 came, the package is refused. Without an announced length
    // there is nothing to compare, and a cut package is left for verify to find.
    if (total && package.size() != *total)
        return fail(ErrorKind::network, "téléchargement de la mise à jour : paquet incomplet");
    return package;
}

Result<void> SelfUpdater::verify(const UpdateOffer& offer, std::string_view package) const {
    return verify_package_signature(settings_.update_key, offer.signature, package);
}

// Does not look at the signature. Without an AppImage path in the settings nothing is written and
// the call fails.
Result<void> SelfUpdater::install(std::string_view package) const {
    if (!settings_.appimage) return fail(ErrorKind::unknown, "aucun AppImage à remplacer");
    return replace_appimage(*settings_.appimage, package);
}

}  // namespace korvendil::updater
