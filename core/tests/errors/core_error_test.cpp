#include "errors/core_error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "errors/result.hpp"

namespace korvendil::errors {
namespace {

TEST(ErrorKindCode, NamesEveryCodeInOrder) {
    const char* expected[] = {
        "network", "server", "disk_space", "io", "hash_mismatch", "signature_invalid",
        "manifest_invalid", "archive_unsafe", "archive_corrupt", "exe_missing", "game_running",
        "not_installed", "revoked", "rollback_rejected", "launcher_outdated", "blocked_by_windows",
        "busy", "invalid_path", "cancelled", "unknown", "incompatible_platform", "exec_not_allowed",
    };
    static_assert(std::size(expected) == kErrorKindCount);
    for (std::size_t i = 0; i < kErrorKindCount; ++i)
        EXPECT_STREQ(error_kind_code(static_cast<ErrorKind>(i)), expected[i]) << i;
}

TEST(CoreErrorJson, HasCodeThenMessage) {
    auto json = core_error_to_json(make_core_error(ErrorKind::busy, "occupé"));
    const auto* members = json.as_object();
    ASSERT_NE(members, nullptr);
    ASSERT_EQ(members->size(), 2u);
    EXPECT_EQ((*members)[0].key, "code");
    EXPECT_EQ(*(*members)[0].value.as_string(), "busy");
    EXPECT_EQ((*members)[1].key, "message");
    EXPECT_EQ(*(*members)[1].value.as_string(), "occupé");
    EXPECT_EQ(json::to_json_text(json), R"({"code":"busy","message":"occupé"})");
}

TEST(WrapIoError, WritesKindNameAndCodeAndSpotsFullDisks) {
    struct Case {
        IoError error;
        const char* message;
        ErrorKind kind;
    };
    const Case cases[] = {
        {IoError::from_errno(ENOENT), "lecture de l'archive : NotFound (code 2)", ErrorKind::io},
        {IoError::from_errno(EACCES), "lecture de l'archive : PermissionDenied (code 13)", ErrorKind::io},
        {IoError::from_errno(ENOSPC), "lecture de l'archive : StorageFull (code 28)", ErrorKind::disk_space},
        {IoError::from_errno(EDQUOT), "lecture de l'archive : QuotaExceeded (code 122)", ErrorKind::disk_space},
        {IoError::of_kind(IoErrorKind::StorageFull), "lecture de l'archive : StorageFull", ErrorKind::disk_space},
        {IoError::of_kind(IoErrorKind::QuotaExceeded), "lecture de l'archive : QuotaExceeded", ErrorKind::io},
        {IoError::of_kind(IoErrorKind::InvalidInput, "chemin sans parent"), "lecture de l'archive : InvalidInput",
         ErrorKind::io},
        {IoError::from_errno(6), "lecture de l'archive : Uncategorized (code 6)", ErrorKind::io},
    };
    for (const auto& c : cases) {
        auto e = wrap_io_error("lecture de l'archive", c.error);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.kind, c.kind) << c.message;
    }
}

TEST(FormatCoreError, PutsCodeBeforeMessage) {
    auto e = wrap_io_error("enregistrement de l'état local", IoError::from_errno(ENOSPC));
    EXPECT_EQ(format_core_error(e), "disk_space : enregistrement de l'état local : StorageFull (code 28)");
}

TEST(NetworkErrors, CarryTheCauseText) {
    EXPECT_EQ(http_error("requête", "Timeout was reached"),
              make_core_error(ErrorKind::network, "requête : Timeout was reached"));
    EXPECT_EQ(network_io_error("lecture", IoError::from_errno(ECONNRESET)).message,
              "lecture : Connection reset by peer (os error 104)");
    EXPECT_EQ(network_io_error("connexion interrompue", IoError::of_kind(IoErrorKind::UnexpectedEof, "fin prématurée"))
                  .message,
              "connexion interrompue : fin prématurée");
}

TEST(ErrnoTable, MapsTheListedNumbersAndNothingElse) {
    EXPECT_STREQ(io_error_kind_name(io_error_kind_from_errno(EPERM)), "PermissionDenied");
    EXPECT_STREQ(io_error_kind_name(io_error_kind_from_errno(ETXTBSY)), "ExecutableFileBusy");
    EXPECT_STREQ(io_error_kind_name(io_error_kind_from_errno(ESTALE)), "StaleNetworkFileHandle");
    EXPECT_STREQ(io_error_kind_name(io_error_kind_from_errno(EOPNOTSUPP)), "Unsupported");
    EXPECT_STREQ(io_error_kind_name(io_error_kind_from_errno(ENXIO)), "Uncategorized");
}

Result<int> half(int n) {
    if (n % 2) return fail(ErrorKind::unknown, "impair");
    return n / 2;
}

Result<int> quarter(int n) {
    int h = TRY(half(n));
    return TRY(half(h));
}

TEST(Try, ReturnsEarlyWithTheFirstError) {
    EXPECT_EQ(quarter(8).value(), 2);
    auto odd = quarter(6);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().message, "impair");
}

}  // namespace
}  // namespace korvendil::errors
