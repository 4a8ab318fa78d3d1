/*
 * Decides whether a catalogue release may be installed, as a chain that stops at the first
 * refusal. The signature check yields the manifest that the later checks read, so it has to come
 * first. The security record is only read here: accepting a release does not raise its highest
 * revision.
 */
#include "engine/install/pipeline_checks.hpp"

#include <algorithm>

#include "manifest/signature.hpp"
#include "platform/linux/platforms.hpp"
#include "semver/semver.hpp"

namespace korvendil::engine {

namespace {

// A valid signature alone does not show that the manifest belongs to this entry; this stops one
// signed for another game or revision from being used in its place.
Result<void> check_matches_catalog(const manifest::Manifest& manifest, const CatalogRelease& release) {
    if (manifest.game_id != release.game_id || manifest.release_id != release.id ||
        manifest.revision != release.revision) {
        return fail(ErrorKind::manifest_invalid, "le manifeste ne correspond pas au catalogue");
    }
    return {};
}

Result<void> check_not_revoked(const manifest::Manifest& manifest, const store::SecurityRecord& security) {
    if (std::ranges::find(security.revoked, manifest.revision) != security.revoked.end()) {
        return fail(ErrorKind::revoked, "cette version a été retirée pour raison de sécurité");
    }
    return {};
}

}  // namespace

// With revision 7 and digest A recorded, revision 6 is refused, and so is 7 with digest B; 7 with
// A passes, which lets the same release be installed again, and so does 8. If no digest was
// recorded, revision 7 passes with any.
Result<void> check_rollback(const manifest::Manifest& manifest, const store::SecurityRecord& security) {
    const bool older = manifest.revision < security.max_revision;
    const bool other_archive = manifest.revision == security.max_revision && !security.max_revision_sha256.empty() &&
                               security.max_revision_sha256 != manifest.archive.sha256;
    if (older || other_archive) {
        return fail(ErrorKind::rollback_rejected, "version plus ancienne que celle déjà acceptée : refusée");
    }
    return {};
}

Result<void> check_launcher_version(const manifest::Manifest& manifest, std::string_view launcher_version) {
    if (!manifest.min_launcher_version) return {};
    auto minimum = semver::parse_semver(*manifest.min_launcher_version);
    auto launcher = semver::parse_semver(launcher_version);
    // A version that does not parse counts as too old. With a minimum of 1.4.0, launcher 1.3.9 is
    // refused and 1.4.0 passes.
    if (!minimum || !launcher || semver::compare_semver(*launcher, *minimum) < 0) {
        return fail(ErrorKind::launcher_outdated, "ce jeu demande une version plus récente de KORVENDIL");
    }
    return {};
}

Result<manifest::Manifest> prove_release(const CatalogRelease& release, const store::SecurityRecord& security,
                                         const manifest::Keyring& keyring, std::string_view launcher_version) {
    auto manifest =
        TRY(manifest::verify_release_signature(release.manifest, release.signature, release.key_id, keyring));
    TRY(check_matches_catalog(manifest, release));
    TRY(platform::linux_::check_package_platform(manifest));
    TRY(check_rollback(manifest, security));
    TRY(check_not_revoked(manifest, security));
    TRY(check_launcher_version(manifest, launcher_version));
    return manifest;
}

}  // namespace korvendil::engine
