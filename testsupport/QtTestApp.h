// One QApplication for a whole test program: made before the first test (or
// on first use) and ended when the tests end, before static destruction.
// Only for test programs that link Qt Widgets.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace k3::testing {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    // afterCreate runs once the application exists (e.g. to install the Qt
    // platform binding).
    explicit QtApplicationEnvironment(std::function<void()> afterCreate = {}) : afterCreate_(std::move(afterCreate)) {}

    void SetUp() override {
        app();
        if (afterCreate_) afterCreate_();
    }
    void TearDown() override { slot().reset(); }

    static QApplication& app() {
        static int argc = 1;
        static char name[] = "k3test";
        static char* argv[] = {name, nullptr};
        if (!slot()) slot() = std::make_unique<QApplication>(argc, argv);
        return *slot();
    }

private:
    static std::unique_ptr<QApplication>& slot() {
        static std::unique_ptr<QApplication> a;
        return a;
    }
    std::function<void()> afterCreate_;
};

} // namespace k3::testing
