// The shared library as add-ons load it: every export by its name and
// nothing else; the diagnostics hooks.
#include "scenelib.h"

#include "TestFrames.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <dlfcn.h>

using k3::scene::testing::TestFrame;

namespace {

// This set must equal the library's defined dynamic symbols exactly, so adding or removing an
// export means changing this list.
const std::set<std::string> kExports = {
    "MD_Start", "MD_Run", "MD_RunCapped", "MDD_Start", "MDD_Run", "MDD_Stop", "ARU_Start", "ARU_Run", "close_run",
    "CNT_start", "CNT_run", "CNT_rgb2bw", "CNT_load_templ", "inpdev8", "SSE_SetTemplate", "SSE_SimilarityEx",
    "find_templ", "compare2images", "writer_start", "writer_write", "writer_write_rgb", "writer_stop", "gray_nlm2",
    "GrayNlm2RGB", "yuv_nlm2", "Wiener2RGB", "HistEqRGB", "HistEqY", "NormRGB", "NormY", "SmoothRGB",
    "BrightnessRGB", "BrightnessY", "acc_start", "acc_run", "acc_stop", "yuv_init_tbl", "yuv2rgb420", "rgb2yuv422",
    "yuv_scale", "omThumb", "omPerspective", "omSumSym", "scenelib_set_beep_hook", "scenelib_set_show_hook",
    "scenelib_set_debug"};

struct Shown {
    std::string window;
    int width = 0, height = 0, channels = 0;
};

} // namespace

TEST(Exports, EveryNameAndNothingElse) {
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here. The
    // unique_ptr calls dlclose when the test ends.
    std::unique_ptr<void, int (*)(void*)> lib(::dlopen(SCENELIB_PATH, RTLD_NOW | RTLD_LOCAL), ::dlclose);
    ASSERT_TRUE(lib) << ::dlerror();
    for (const std::string& name : kExports) EXPECT_NE(::dlsym(lib.get(), name.c_str()), nullptr) << name;

    // nm -D lists the dynamic symbol table, and --defined-only drops imported symbols.
    std::unique_ptr<FILE, int (*)(FILE*)> nm(::popen("nm -D --defined-only " SCENELIB_PATH, "r"), ::pclose);
    ASSERT_TRUE(nm);
    std::set<std::string> defined;
    char line[512];
    while (std::fgets(line, sizeof line, nm.get())) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        const auto space = s.rfind(' ');
        // Column 17 is taken as the symbol type, which assumes a 16-digit address and a space
        // before it. Only text, data, bss and weak symbols count as exports.
        const char kind = s.size() > 17 ? s[17] : ' ';
        if (kind == 'T' || kind == 'D' || kind == 'B' || kind == 'W') defined.insert(s.substr(space + 1));
    }
    EXPECT_EQ(defined, kExports);
}

TEST(Diagnostics, PicturesGoToTheHookOrTheFolderAndNowhereByDefault) {
    TestFrame a(40, 30, 1, 10), b(40, 30, 1, 20);
    k3::testing::TempDir dir;
    // With no hook and no debug folder set, this call must show nothing and write nothing.
    compare2images(a.data(), 40, 30, b.data(), 40, 30);   // nothing shown, nothing written

    std::vector<Shown> shown;
    scenelib_set_show_hook(
        [](const char* window, const unsigned char*, int w, int h, int channels, int, void* context) {
            static_cast<std::vector<Shown>*>(context)->push_back({window, w, h, channels});
        },
        &shown);
    // The second picture is 32x20, and the hook must receive that size under the window name
    // "video".
    compare2images(a.data(), 40, 30, b.data(), 32, 20);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].window, "video");
    EXPECT_EQ(shown[0].width, 32);
    EXPECT_EQ(shown[0].height, 20);
    scenelib_set_show_hook(nullptr, nullptr);

    // With a debug folder set, the picture goes to video.png inside it and is read back to check
    // its 40x30 size.
    scenelib_set_debug(dir.path().c_str());
    compare2images(a.data(), 40, 30, b.data(), 40, 30);
    const cv::Mat saved = cv::imread((dir / "video.png").string(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(saved.size(), cv::Size(40, 30));
    scenelib_set_debug(nullptr);
    // Once the folder is cleared and the file removed, a further call must not create the file
    // again.
    std::filesystem::remove(dir / "video.png");
    compare2images(a.data(), 40, 30, b.data(), 40, 30);
    EXPECT_FALSE(std::filesystem::exists(dir / "video.png"));
}
