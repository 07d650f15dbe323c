// The station the tree tests run in: a temporary home, a pumped dispatcher
// standing in for the user-interface loop, and message boxes answered and
// recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/ProgramFolder.h"

namespace k3::treetest {

class TreeTestEnv : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::filesystem::temp_directory_path() /
               ("k3tree_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(home);
        platform::setProgramFolder(home);
        platform::setDispatcher(&dispatcher);
        previousBox = platform::setMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return platform::IDOK;
        });
    }
    void TearDown() override {
        platform::setMessageBoxHandler(previousBox);
        platform::setDispatcher(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    std::filesystem::path home;
    platform::ManualDispatcher dispatcher;
    platform::MessageBoxHandler previousBox;
    std::vector<std::string> boxes;
};

} // namespace k3::treetest
