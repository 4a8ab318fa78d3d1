/*
 * Pins the codes, names and messages that errors show to the outside. An error kind becomes a
 * fixed code, a system number is mapped to a kind name, and the wrappers join a context text to
 * the cause with " : ". The name tables are compared by position with the enumerations, so a
 * change to their order or length has to be made here too. The last part passes errors through
 * small functions to see how TRY hands them on. The tests share no state and can run in any order.
 */
#include "errors/core_error.hpp"

#include <cerrno>
#include <utility>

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
    // Stops the build when a kind is added or removed without its code here. The loop casts
    // indexes to kinds, so the enumerators must run from 0 without gaps.
    static_assert(std::size(expected) == kErrorKindCount);
    for (std::size_t i = 0; i < kErrorKindCount; ++i)
        EXPECT_STREQ(error_kind_code(static_cast<ErrorKind>(i)), expected[i]) << i;
}

TEST(CoreErrorJson, HasCodeThenMessage) {
    auto json = core_error_to_json(make_core_error(ErrorKind::busy, "occupé"));
    const auto* members = json.as_object();
    // ASSERT, because the lines below dereference this pointer and index the members.
    ASSERT_NE(members, nullptr);
    ASSERT_EQ(members->size(), 2u);
    EXPECT_EQ((*members)[0].key, "code");
    EXPECT_EQ(*(*members)[0].value.as_string(), "busy");
    EXPECT_EQ((*members)[1].key, "message");
    EXPECT_EQ(*(*members)[1].value.as_string(), "occupé");
    // The text form keeps the order of the members and writes the accented letter as it is, not as
    // an escape.
    EXPECT_EQ(json::to_json_text(json), R"({"code":"busy","message":"occupé"})");
}

TEST(WrapIoError, WritesKindNameAndCodeAndSpotsFullDisks) {
    struct Case {
        IoError error;
        const char* message;
        ErrorKind kind;
    };
    // With a system number the message ends in "(code N)"; an error built from a kind alone has no
    // such ending. A full disk gives disk_space either way, but an exceeded quota does so only
    // through its number, EDQUOT: the bare kind stays io. The detail "chemin sans parent" does not
    // appear in the message, and number 6, which has no kind, is still reported with its code.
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
    // The code is put in front of a message that already has its context: "disk_space", then the
    // wrapped text unchanged.
    auto e = wrap_io_error("enregistrement de l'état local", IoError::from_errno(ENOSPC));
    EXPECT_EQ(format_core_error(e), "disk_space : enregistrement de l'état local : StorageFull (code 28)");
}

TEST(NetworkErrors, CarryTheCauseText) {
    EXPECT_EQ(http_error("requête", "Timeout was reached"),
              make_core_error(ErrorKind::network, "requête : Timeout was reached"));
    // Unlike wrap_io_error, this uses the system's own description with "(os error N)" instead of
    // the kind's name. Without a number, as in the next check, the error's detail text is used
    // alone.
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
    // A real error number without an entry of its own falls to Uncategorized.
    EXPECT_STREQ(io_error_kind_name(io_error_kind_from_errno(ENXIO)), "Uncategorized");
}

// Linux error numbers as the system reports them, and the kind each one is named after.
TEST(ErrnoTable, MapsEveryLinuxNumber) {
    // Several numbers may share a name: 1 and 13 are both PermissionDenied, 23 and 24 both
    // TooManyOpenFiles.
    const std::pair<int, const char*> listed[] = {
        {1, "PermissionDenied"}, {2, "NotFound"}, {4, "Interrupted"}, {5, "InputOutputError"},
        {7, "ArgumentListTooLong"}, {11, "WouldBlock"}, {12, "OutOfMemory"}, {13, "PermissionDenied"},
        {16, "ResourceBusy"}, {17, "AlreadyExists"}, {18, "CrossesDevices"}, {20, "NotADirectory"},
        {21, "IsADirectory"}, {22, "InvalidInput"}, {23, "TooManyOpenFiles"}, {24, "TooManyOpenFiles"},
        {26, "ExecutableFileBusy"}, {27, "FileTooLarge"}, {28, "StorageFull"}, {29, "NotSeekable"},
        {30, "ReadOnlyFilesystem"}, {31, "TooManyLinks"}, {32, "BrokenPipe"}, {35, "Deadlock"},
        {36, "InvalidFilename"}, {38, "Unsupported"}, {39, "DirectoryNotEmpty"}, {40, "FilesystemLoop"},
        {95, "Unsupported"}, {98, "AddrInUse"}, {99, "AddrNotAvailable"}, {100, "NetworkDown"},
        {101, "NetworkUnreachable"}, {103, "ConnectionAborted"}, {104, "ConnectionReset"}, {107, "NotConnected"},
        {110, "TimedOut"}, {111, "ConnectionRefused"}, {113, "HostUnreachable"}, {115, "InProgress"},
        {116, "StaleNetworkFileHandle"}, {122, "QuotaExceeded"},
    };
    // The range goes past both ends of the list, so a negative number, zero and gaps such as 3 are
    // checked to give Uncategorized.
    for (int e = -1; e <= 200; ++e) {
        const char* expected = "Uncategorized";
        for (const auto& [number, name] : listed) {
            if (number == e) expected = name;
        }
        EXPECT_STREQ(io_error_kind_name(io_error_kind_from_errno(e)), expected) << e;
    }
}

TEST(IoErrorKindName, SpellsEveryKind) {
    const char* names[] = {
        "NotFound", "PermissionDenied", "ConnectionRefused", "ConnectionReset", "HostUnreachable",
        "NetworkUnreachable", "ConnectionAborted", "NotConnected", "AddrInUse", "AddrNotAvailable",
        "NetworkDown", "BrokenPipe", "AlreadyExists", "WouldBlock", "NotADirectory", "IsADirectory",
        "DirectoryNotEmpty", "ReadOnlyFilesystem", "FilesystemLoop", "StaleNetworkFileHandle",
        "InvalidInput", "InvalidData", "TimedOut", "WriteZero", "StorageFull", "NotSeekable",
        "QuotaExceeded", "FileTooLarge", "ResourceBusy", "ExecutableFileBusy", "Deadlock",
        "CrossesDevices", "TooManyLinks", "InvalidFilename", "ArgumentListTooLong", "Interrupted",
        "Unsupported", "UnexpectedEof", "OutOfMemory", "InProgress", "TooManyOpenFiles",
        "InputOutputError", "Other", "Uncategorized",
    };
    // Relies on Uncategorized being the last enumerator: its value plus one is the number of
    // kinds. A kind added after it would not be covered.
    static_assert(std::size(names) == static_cast<std::size_t>(IoErrorKind::Uncategorized) + 1);
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_STREQ(io_error_kind_name(static_cast<IoErrorKind>(i)), names[i]) << i;
}

TEST(WrapIoError, NamesASystemErrorAfterItsNumber) {
    // Built by hand with a kind that disagrees with its number: the number decides.
    const IoError error{IoErrorKind::Other, ENOENT, "texte ignoré"};
    EXPECT_EQ(wrap_io_error("ouverture", error), make_core_error(ErrorKind::io, "ouverture : NotFound (code 2)"));
    // Other alone would give io; the number ENOSPC makes it disk_space and supplies the name
    // StorageFull.
    const IoError full{IoErrorKind::Other, ENOSPC, {}};
    EXPECT_EQ(wrap_io_error("écriture", full), make_core_error(ErrorKind::disk_space, "écriture : StorageFull (code 28)"));
}

TEST(NetworkErrors, DescribeAnUnknownSystemNumberAsTheSystemDoes) {
    // 999 has no kind either, but the text comes from the system, which still words a message for
    // unknown numbers.
    EXPECT_EQ(network_io_error("lecture", IoError::from_errno(999)).message,
              "lecture : Unknown error 999 (os error 999)");
}

// Fails for odd numbers, negative ones included, since their remainder is -1 and not 0.
Result<int> half(int n) {
    if (n % 2) return fail(ErrorKind::unknown, "impair");
    return n / 2;
}

Result<int> quarter(int n) {
    // TRY yields the value on success and otherwise returns the error from quarter at once, so the
    // second call is not reached when the first one fails.
    int h = TRY(half(n));
    return TRY(half(h));
}

TEST(Try, ReturnsEarlyWithTheFirstError) {
    EXPECT_EQ(quarter(8).value(), 2);
    // 6 halves to 3, and halving 3 fails: the error comes from the second TRY and arrives with its
    // message unchanged. 8 passes both steps, 4 and then 2.
    auto odd = quarter(6);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().message, "impair");
}

}  // namespace
}  // namespace korvendil::errors
