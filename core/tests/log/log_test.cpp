/*
 * Checks which log calls reach a LogCapture, by level and by target, and that captures can be
 * nested.
 */
#include "log/log.hpp"

#include <gtest/gtest.h>

namespace korvendil::log {
namespace {

// Five calls leave three records, in call order: one is dropped for its level, one for its foreign
// target.
TEST(Log, KeepsErrorWarningInfoOfOurTargetsOnly) {
    LogCapture capture;
    error("korvendil_core::store", "a {}", 1);
    warning("korvendil::updater", "b");
    info("korvendil_core::engine", "c");
    debug("korvendil_core::telemetry", "dropped");
    info("hyper::client", "foreign");
    auto records = capture.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "a 1");
    EXPECT_EQ(records[0].target, "korvendil_core::store");
    EXPECT_EQ(records[1].level, LogLevel::warning);
    EXPECT_TRUE(capture.contains(LogLevel::info, "c"));
    EXPECT_FALSE(capture.contains(LogLevel::debug, "dropped"));
}

TEST(Log, CaptureRestoresThePreviousSink) {
    // The inner capture ends with its block, so only the second message arrives here.
    LogCapture outer;
    { LogCapture inner; info("korvendil", "inner"); }
    info("korvendil", "outer");
    ASSERT_EQ(outer.records().size(), 1u);
    EXPECT_EQ(outer.records()[0].message, "outer");
}

}  // namespace
}  // namespace korvendil::log
