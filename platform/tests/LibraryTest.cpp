/*
 * Checks how Windows library names are mapped to shared-object names and how DynamicLibrary opens
 * libraries, looks up symbols, moves and closes, using a probe library built next to the test
 * program. The last test loads that probe, which links its own copy of the platform code, and
 * checks that its message box reaches the handler installed here.
 */
#include "platform/Library.h"

#include <gtest/gtest.h>

#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"

using namespace k3::platform;

namespace {

TEST(LibraryNames, WindowsNamesMapToSharedObjects) {
    // The mapping drops a ".dll" suffix in any letter case, adds a "lib" prefix and ".so". A name
    // already ending in ".so", or one that is only ".dll", is left as it is.
    const std::pair<const char*, const char*> table[] = {
        {"KorvanPlay.dll", "libKorvanPlay.so"}, {"ZPlay.dll", "libZPlay.so"},
        {"KServClient.dll", "libKServClient.so"}, {"hikclient.DLL", "libhikclient.so"},
        {"libfoo.so", "libfoo.so"}, {".dll", ".dll"},
    };
    for (auto [win, linux] : table) EXPECT_EQ(linuxLibraryName(win), linux) << win;
}

TEST(DynamicLibrary, OpensBesideTheProgramByWindowsName) {
    DynamicLibrary lib;
    ASSERT_TRUE(lib.open("K3PlatformProbe.dll")) << lib.error();
    // get casts the looked-up symbol to the given function type. The probe's k3ProbeAnswer returns
    // 42.
    auto answer = lib.get<int (*)()>("k3ProbeAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib.symbol("noSuchSymbol"), nullptr);

    // Moving hands the open library to the new object and leaves the source closed, so only one of
    // them releases it.
    DynamicLibrary moved = std::move(lib);
    EXPECT_FALSE(lib.isOpen());
    EXPECT_TRUE(moved.isOpen());
    moved.close();
    EXPECT_FALSE(moved.isOpen());
    EXPECT_EQ(moved.symbol("k3ProbeAnswer"), nullptr);
}

TEST(DynamicLibrary, OpensByPathAndBySystemName) {
    DynamicLibrary byPath;
    // An explicit path is opened as given: the lib folder beside the binary folder.
    EXPECT_TRUE(byPath.open((binaryFolder() / ".." / "lib" / "libK3PlatformProbe.so").string())) << byPath.error();
    DynamicLibrary system;
    // A bare system name is left to the system loader's search.
    EXPECT_TRUE(system.open("libm.so.6")) << system.error();
}

TEST(DynamicLibrary, MissingLibraryReportsAnError) {
    DynamicLibrary lib;
    EXPECT_FALSE(lib.open("NoSuchVendor.dll"));
    EXPECT_FALSE(lib.isOpen());
    EXPECT_FALSE(lib.error().empty());
    // An empty name fails as well.
    EXPECT_FALSE(lib.open(""));
}

} // namespace

namespace k3::platform {
namespace {

// A library with its own copy of the platform code shows its boxes through
// the program's handler, not through a headless copy of its own.
TEST(DynamicLibrary, LoadedLibraryReachesTheProgramsMessageBoxHandler) {
    std::string seen;
    // The handler captures the local seen by reference, so the previous handler is put back at the
    // end, before seen goes out of scope.
    const auto previous = setMessageBoxHandler([&](const std::string& text, const std::string&, unsigned) {
        seen = text;
        return IDYES;
    });
    DynamicLibrary lib;
    ASSERT_TRUE(lib.open("K3PlatformProbe.dll")) << lib.error();
    auto box = lib.get<int (*)(const char*)>("k3ProbeMessageBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box("from the library"), IDYES);
    EXPECT_EQ(seen, "from the library");
    setMessageBoxHandler(previous);
}

} // namespace
} // namespace k3::platform
