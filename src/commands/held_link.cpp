#include "commands/held_link.hpp"

#include "commands/open_folder.hpp"
#include "ids/validators.hpp"

namespace korvendil::commands {

namespace {

constexpr std::string_view kHttpsPrefix = "https://";
constexpr std::string_view kRefusedCharacters = "\"<> \\'";

}  // namespace

bool held_address_accepted(std::string_view address) {
    // The core keeps only addresses its own rule accepts; both checks guard
    // the opener once more, in case a held address ever came another way.
    return address.size() > kHttpsPrefix.size() && address.starts_with(kHttpsPrefix) &&
           address.find_first_of(kRefusedCharacters) == std::string_view::npos && ids::is_valid_https_url(address);
}

Result<json::JsonValue> open_held_address(engine::Engine& engine, const std::optional<std::string>& address,
                                          std::string_view missing) {
    if (!address) return fail(ErrorKind::unknown, std::string(missing));
    if (!held_address_accepted(*address)) return fail(ErrorKind::unknown, "adresse refusée");
    return open_address(engine, *address);
}

}  // namespace korvendil::commands
