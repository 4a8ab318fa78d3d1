// What reading one state file gave: its value, nothing (the file does not
// exist), or a file that exists but cannot be used. The load rule turns the
// last two into the ".bak" copy's value or the defaults.
#pragma once

#include <optional>
#include <utility>

namespace korvendil::store {

enum class LoadStatus { Loaded, Absent, Unreadable };

template <typename T>
class LoadOutcome {
public:
    // The three outcomes.
    static LoadOutcome loaded(T value) { return LoadOutcome(LoadStatus::Loaded, std::move(value)); }
    static LoadOutcome absent() { return LoadOutcome(LoadStatus::Absent, std::nullopt); }
    static LoadOutcome unreadable() { return LoadOutcome(LoadStatus::Unreadable, std::nullopt); }

    LoadStatus status() const { return status_; }
    bool is_loaded() const { return status_ == LoadStatus::Loaded; }
    bool is_absent() const { return status_ == LoadStatus::Absent; }
    bool is_unreadable() const { return status_ == LoadStatus::Unreadable; }

    // The loaded value; null unless `is_loaded()`.
    const T* value() const { return value_ ? &*value_ : nullptr; }
    T* value() { return value_ ? &*value_ : nullptr; }

    // Moves the loaded value out; only valid when `is_loaded()`.
    T take() && { return std::move(*value_); }

private:
    LoadOutcome(LoadStatus status, std::optional<T> value) : status_(status), value_(std::move(value)) {}

    LoadStatus status_;
    std::optional<T> value_;
};

}  // namespace korvendil::store
