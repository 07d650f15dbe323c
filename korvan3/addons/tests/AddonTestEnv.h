// What the add-on host's tests share: a fresh station home per test, the
// add-ons built by the project copied into its "Addons" folder under the
// names a test chooses (each copy is a library of its own), their settings
// through the environment, the sample add-on's call log, and waiting while
// the Qt loop runs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <dlfcn.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/K3Logger.h"
#include "korvan3/core/VaultdevInstance.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "platform/Volumes.h"
#include "testsupport/TempDir.h"
#include "vaultdev/include/Vaultdev.h"

namespace k3::addontest {

namespace fs = std::filesystem;

// Runs the Qt loop until pred() holds or timeoutMs passes.
inline bool processUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // What deleteLater left (the running loop of a program does this).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline std::string envKeyOf(const std::string& stem) {
    std::string key = "K3SAMPLE_";
    for (char c : stem) key += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : '_';
    return key;
}

class AddonTestEnv : public ::testing::Test {
protected:
    void SetUp() override {
        home = k3::testing::makeTempDir("k3addons");
        platform::setProgramFolder(home);
        platform::volumes().clear();
        platform::volumes().bind('C', home / "Archive");
        fs::create_directories(home / "Archive");
        fs::create_directories(home / "Addons");
        setLogFile(home / "Log.txt");
        logFile = home / "calls.txt";
        ::setenv("K3SAMPLE_LOG", logFile.c_str(), 1);
        previousBox = platform::setMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return platform::IDOK;
        });
    }
    void TearDown() override {
        for (const std::string& key : envKeys) ::unsetenv(key.c_str());
        ::unsetenv("K3SAMPLE_LOG");
        platform::setMessageBoxHandler(previousBox);
        if (storage) {
            setVaultdevInstance(0);
            storage = 0;
        }
        std::error_code ec;
        fs::remove_all(home, ec);
    }

    // The record storage (disk C in the home), for tests whose alarms record.
    void startStorage() {
        storage = CreateVaultdev(0, "C");
        SetMinFreeSize(storage, 1 << 20);
        setVaultdevInstance(storage);
    }

    // Copies a built add-on into <home>/Addons as `<stem>.k3a` with the sample's
    // settings `config` (see the sample add-on).
    fs::path place(const std::string& builtFile, const std::string& stem, const std::string& config = {}) {
        const fs::path target = home / "Addons" / (stem + ".k3a");
        fs::copy_file(builtFile, target, fs::copy_options::overwrite_existing);
        const std::string key = envKeyOf(stem);
        ::setenv(key.c_str(), config.c_str(), 1);
        envKeys.push_back(key);
        return target;
    }
    static std::string sample() { return std::string(K3_TEST_ADDONS) + "/k3sample.k3a"; }
    static std::string sampleWithout(const std::string& what) {
        return std::string(K3_TEST_ADDONS) + "/k3sample_no" + what + ".k3a";
    }
    static std::string motion() { return std::string(K3_SHIPPED_ADDONS) + "/k3motion.k3a"; }

    // The sample's call log, one entry per line.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        std::ifstream f(logFile);
        for (std::string line; std::getline(f, line);) out.push_back(line);
        return out;
    }
    bool called(const std::string& line) const {
        for (const std::string& l : calls())
            if (l == line || l.rfind(line + " ", 0) == 0) return true;
        return false;
    }
    std::string logText() const {
        std::ifstream f(home / "Log.txt");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    // A function of a loaded add-on (the tests' own exports of the sample).
    template <typename F>
    static F addonExport(const fs::path& file, const char* name) {
        void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!h) return nullptr;
        void* f = ::dlsym(h, name);
        ::dlclose(h);   // the station's own reference keeps it loaded
        return reinterpret_cast<F>(f);
    }

    fs::path home;
    fs::path logFile;
    std::vector<std::string> envKeys;
    std::vector<std::string> boxes;
    platform::MessageBoxHandler previousBox;
    std::uint32_t storage = 0;
};

} // namespace k3::addontest
