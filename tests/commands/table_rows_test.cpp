// Every command of the table is carried by this build: a row without work
// would leave the page's call refused as an unknown command.
#include <gtest/gtest.h>

#include "commands/table.hpp"

namespace korvendil::commands {
namespace {

TEST(CommandTableRows, EveryCommandCarriesItsWork) {
    for (const auto& row : command_table()) EXPECT_NE(row.work, nullptr) << row.name;
}

}  // namespace
}  // namespace korvendil::commands
