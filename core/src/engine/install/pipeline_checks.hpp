// The release checks that open every install run, before any folder is
// touched: the signed manifest through the keyring, the manifest against the
// catalogue, the platform, the anti-rollback record, revocation and the
// launcher's version. Pure: no files, no network, no engine state.
#pragma once

#include <string_view>

#include "engine/catalog.hpp"
#include "errors/result.hpp"
#include "manifest/keyring.hpp"
#include "manifest/record/manifest_record.hpp"
#include "store/library.hpp"

namespace korvendil::engine {

// The proved manifest of `release`, or the first refusal in this order:
// signature_invalid or manifest_invalid (the signature check's own errors),
// manifest_invalid "le manifeste ne correspond pas au catalogue",
// incompatible_platform, rollback_rejected, revoked, launcher_outdated.
// `security` is the game's record in the library (an empty one when it has none).
Result<manifest::Manifest> prove_release(const CatalogRelease& release, const store::SecurityRecord& security,
                                         const manifest::Keyring& keyring, std::string_view launcher_version);

// Anti-rollback: refuses a revision below the highest accepted one, or equal
// to it with another archive digest than the one recorded with it.
Result<void> check_rollback(const manifest::Manifest& manifest, const store::SecurityRecord& security);

// Refuses the manifest unless it names no minimum launcher version, or both
// versions parse and the launcher's is not below the minimum.
Result<void> check_launcher_version(const manifest::Manifest& manifest, std::string_view launcher_version);

}  // namespace korvendil::engine
