#pragma once
// A value shared between the point of sale and the LAN server behind a readers-writer lock.
// A writer that throws while holding the lock poisons it for good: readers then fall back to
// a default value and later writes are dropped, so a half-made change is never served.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace kestrova::server {

template <class T>
class SharedValue {
public:
    SharedValue() = default;
    explicit SharedValue(T value) : value_(std::move(value)) {}
    SharedValue(const SharedValue&) = delete;
    SharedValue& operator=(const SharedValue&) = delete;

    // A copy of the value, or nothing when the lock is poisoned.
    std::optional<T> read() const {
        std::shared_lock lock(mutex_);
        if (poisoned_.load(std::memory_order_relaxed)) return std::nullopt;
        return value_;
    }

    // Runs fn(const T&) under the read lock; nothing when poisoned.
    template <class Fn>
    auto inspect(Fn&& fn) const -> std::optional<decltype(fn(std::declval<const T&>()))> {
        std::shared_lock lock(mutex_);
        if (poisoned_.load(std::memory_order_relaxed)) return std::nullopt;
        return fn(value_);
    }

    // Replaces the value; false (and nothing changes) when the lock is poisoned.
    bool replace(T value) {
        std::unique_lock lock(mutex_);
        if (poisoned_.load(std::memory_order_relaxed)) return false;
        value_ = std::move(value);
        return true;
    }

    // Runs fn(T&) under the write lock; false when poisoned. An exception from fn poisons the
    // lock and is passed on.
    template <class Fn>
    bool modify(Fn&& fn) {
        std::unique_lock lock(mutex_);
        if (poisoned_.load(std::memory_order_relaxed)) return false;
        try {
            fn(value_);
        } catch (...) {
            poisoned_.store(true, std::memory_order_relaxed);
            throw;
        }
        return true;
    }

    bool poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

private:
    mutable std::shared_mutex mutex_;
    T value_{};
    std::atomic<bool> poisoned_{false};
};

}  // namespace kestrova::server
