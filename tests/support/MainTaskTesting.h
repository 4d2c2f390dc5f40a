#pragma once

// Running main-thread tasks (Velto_Desktop/model/MainThreadTask.h) in a test: start
// one for an owner, let the event loop run until it ends, and look at how it ended.

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Velto_Desktop/model/MainThreadTask.h"
#include "tests/support/QtEventLoop.h"

namespace velto::testing {

// One started task and, once it ended, its outcome.
template <class T>
class RunningTask {
  public:
    RunningTask(QObject* owner, MainTask<T> task)
        : ended_(std::make_shared<std::optional<TaskOutcome<T>>>()) {
        auto ended = ended_;
        handle_ = startTask(owner, std::move(task), [ended](TaskOutcome<T> outcome) {
            ended->emplace(std::move(outcome));
        });
    }

    bool ended() const { return ended_->has_value(); }
    void cancel() const { handle_.cancel(); }
    const TaskHandle& handle() const { return handle_; }

    // Runs the event loop until the task ended; false when `timeout` passed first.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return processEventsUntil([this] { return ended(); }, timeout);
    }
    // The value, or the task's exception rethrown (waits first).
    T get() {
        if (!wait()) throw std::runtime_error("the task did not end in time");
        return (*ended_)->get();
    }
    // The exception that ended the task (waits first); null when it succeeded.
    std::exception_ptr error() {
        if (!wait()) throw std::runtime_error("the task did not end in time");
        return (*ended_)->error();
    }

  private:
    std::shared_ptr<std::optional<TaskOutcome<T>>> ended_;
    TaskHandle handle_;
};

// The description of an exception: what() of a std::exception, else "(unknown)"; "(none)"
// for none.
inline std::string describe(const std::exception_ptr& error) {
    if (!error) return "(none)";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return thrown.what();
    } catch (...) {
        return "(unknown)";
    }
}

// The exception as `Error`, when it is one.
template <class Error>
std::optional<Error> errorAs(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const Error& thrown) {
        return thrown;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace velto::testing
