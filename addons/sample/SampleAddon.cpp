// The sample add-on: it uses every export and every service of the add-on
// interface and can be told by its environment to misbehave, so that the
// station's tests see the host react to good and bad add-ons alike.
//
// Environment (read at load; STEM is the file's name without ".k3a",
// upper-cased, other characters than letters and digits as '_'):
//   K3SAMPLE_<STEM>  comma-separated settings:
//       name=TEXT     the name in the information record (default: the stem)
//       kind=N        device type (default 0, a camera add-on)
//       panel=0|1     ask for a folding panel (default 1)
//       init=0|1      Init's answer (default 1)
//       settings=0|1 needimg=0|1 auto=0|1 camtype=N   what GetInfoEx says
//       activate=0|1 deactivate=0|1                  their answers (default 1)
//       receivers=N   picture receivers registered by Activate (default 1)
//       selfremove=1  the first receiver removes itself at its first picture
//       exec=1        every picture queues a procedure (ExecuteInMainThread)
//       execfn=1      every picture waits for a function (ExecuteInMainThread_function)
//       draw=qt|none  Show adopts the panel window with Qt (default) or draws nothing
//       icon=ok|none|bad                             what GetIco returns
//   K3SAMPLE_LOG     a file that gets one line per call: "<stem> <call> ..."
// Variants built without SetLang (a required export) and without GetInfoEx
// exist as k3sample_nosetlang.k3a and k3sample_noinfoex.k3a.
//
// For the tests the library also exports k3sample_* functions (below).
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "k3addon.h"

namespace {

struct Config {
    std::string stem;
    std::string name;
    int kind = K3_DT_CAM;
    bool panel = true;
    bool init = true;
    bool settings = true, needimg = true, autoActivate = false;
    long long camtype = -1;
    bool activate = true, deactivate = true;
    int receivers = 1;
    bool selfremove = false;
    bool exec = false, execfn = false;
    std::string draw = "qt";
    std::string icon = "ok";
};

struct Receiver {
    int index = 0;
    K3SimpleCam* cam = nullptr;
    std::atomic<long long> pictures{0};
    std::atomic<bool> removing{false};   // its removal has been asked for
    std::atomic<bool> removed{false};    // its removal has returned
};

struct State {
    std::mutex lock;   // guards everything but the counters
    Config cfg;
    K3GetFunction getFunction = nullptr;
    void* context = nullptr;
    K3ExecuteInMainThreadProc execute = nullptr;
    K3ExecuteInMainThreadFunctionProc executeFunction = nullptr;
    std::atomic<long long> mainThreadRuns{0};
    std::vector<K3SimpleCam*> cams;
    std::map<K3SimpleCam*, std::vector<Receiver*>> receivers;
    std::vector<std::unique_ptr<Receiver>> allReceivers;
    std::atomic<long long> pictures{0};
    std::atomic<long long> badPictures{0};
    K3WND shown = 0;
    QPointer<QLabel> label;
    std::array<std::uint8_t, 16 * 16 * 4> pixels{};
    K3AddonIcon icon{};
};

State& state() {
    static State s;
    return s;
}

std::string ownStem() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ownStem), &info) || !info.dli_fname) return "sample";
    std::string file = info.dli_fname;
    const auto slash = file.find_last_of('/');
    if (slash != std::string::npos) file = file.substr(slash + 1);
    const auto dot = file.rfind(".k3a");
    if (dot != std::string::npos) file = file.substr(0, dot);
    return file;
}

Config readConfig() {
    Config c;
    c.stem = ownStem();
    c.name = c.stem;
    std::string key = "K3SAMPLE_";
    for (char ch : c.stem) key += std::isalnum(static_cast<unsigned char>(ch)) ? static_cast<char>(std::toupper(ch)) : '_';
    const char* env = std::getenv(key.c_str());
    std::string text = env ? env : "";
    std::size_t pos = 0;
    while (pos <= text.size() && !text.empty()) {
        std::size_t end = text.find(',', pos);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(pos, end - pos);
        const auto eq = item.find('=');
        if (eq != std::string::npos) {
            const std::string k = item.substr(0, eq), v = item.substr(eq + 1);
            if (k == "name") c.name = v;
            else if (k == "kind") c.kind = std::atoi(v.c_str());
            else if (k == "panel") c.panel = v != "0";
            else if (k == "init") c.init = v != "0";
            else if (k == "settings") c.settings = v != "0";
            else if (k == "needimg") c.needimg = v != "0";
            else if (k == "auto") c.autoActivate = v != "0";
            else if (k == "camtype") c.camtype = std::atoll(v.c_str());
            else if (k == "activate") c.activate = v != "0";
            else if (k == "deactivate") c.deactivate = v != "0";
            else if (k == "receivers") c.receivers = std::atoi(v.c_str());
            else if (k == "selfremove") c.selfremove = v != "0";
            else if (k == "exec") c.exec = v != "0";
            else if (k == "execfn") c.execfn = v != "0";
            else if (k == "draw") c.draw = v;
            else if (k == "icon") c.icon = v;
        }
        pos = end + 1;
    }
    return c;
}

void logLine(const std::string& text) {
    static std::mutex m;
    const char* file = std::getenv("K3SAMPLE_LOG");
    if (!file || !*file) return;
    std::lock_guard lk(m);
    if (FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%s %s\n", state().cfg.stem.c_str(), text.c_str());
        std::fclose(f);
    }
}

// A short string: length byte, then the characters (UTF-8 here).
void putShort(std::uint8_t* dst, std::size_t capacity, const std::string& text) {
    const std::size_t n = std::min(text.size(), capacity);
    dst[0] = static_cast<std::uint8_t>(n);
    std::memcpy(dst + 1, text.data(), n);
}

std::u16string utf16(const char* text) {
    std::u16string s;
    for (const char* p = text; *p; ++p) s.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return s;
}

K3Proc service(const char* name) {
    State& s = state();
    if (!s.getFunction) return nullptr;
    const std::u16string n = utf16(name);
    return s.getFunction(s.context, n.c_str());
}

void onMainThread(void*) { state().mainThreadRuns++; }
intptr_t onMainThreadFunction(void*) {
    state().mainThreadRuns++;
    return 1;
}

void receive(void* context, int32_t, const uint8_t* pBuf, int32_t BufSize, int32_t BufWidth, int32_t BufHeight,
             const void*, int32_t) {
    auto* r = static_cast<Receiver*>(context);
    State& s = state();
    if (r->removed.load()) s.badPictures++;   // called after its removal returned
    if (!pBuf || BufSize != BufWidth * BufHeight * 3 / 2) s.badPictures++;
    r->pictures++;
    s.pictures++;
    if (s.cfg.exec && s.execute) s.execute(nullptr, &onMainThread);
    if (s.cfg.execfn && s.executeFunction) s.executeFunction(nullptr, &onMainThreadFunction);
    if (s.cfg.selfremove && r->index == 0 && !r->removing.exchange(true)) {
        // Removes itself while it is being called.
        const int32_t ok = r->cam->DelImgStreamCallBack(r->cam, &receive, r);
        r->removed = true;
        logLine(std::string("selfremove ") + (ok ? "1" : "0"));
    }
}

struct Loaded {
    Loaded() { state().cfg = readConfig(); }
} loaded;

} // namespace

extern "C" {

K3ADDON_EXPORT const K3AddonIcon* GetIco(void) {
    State& s = state();
    logLine("GetIco");
    if (s.cfg.icon == "none") return nullptr;
    for (std::size_t i = 0; i < s.pixels.size(); i += 4) {
        s.pixels[i] = 0x20;       // B
        s.pixels[i + 1] = 0xC0;   // G
        s.pixels[i + 2] = 0x40;   // R
        s.pixels[i + 3] = 0xFF;   // A
    }
    s.icon.Width = 16;
    s.icon.Height = 16;
    s.icon.Stride = 64;
    s.icon.Pixels = s.pixels.data();
    if (s.cfg.icon == "bad") s.icon.Width = 100000;   // out of bounds: the host refuses it
    return &s.icon;
}

K3ADDON_EXPORT void GetInfo(void* Info, int32_t Size) {
    State& s = state();
    logLine("GetInfo " + std::to_string(Size));
    if (!Info || Size < K3_ADDON_INFO_SIZE) return;
    auto* r = static_cast<K3AddonInfo*>(Info);
    std::memset(r, 0, sizeof(*r));
    r->DeviceType = static_cast<uint8_t>(s.cfg.kind);
    r->ShowPanel = s.cfg.panel ? 1 : 0;
    putShort(r->Name, 20, s.cfg.name);
    putShort(r->Description, 100, "Sample add-on " + s.cfg.stem);
}

#ifndef K3SAMPLE_WITHOUT_GETINFOEX
K3ADDON_EXPORT void GetInfoEx(int32_t Index, int32_t Zero, void* Buffer, int32_t Size) {
    State& s = state();
    logLine("GetInfoEx " + std::to_string(Index) + " " + std::to_string(Zero) + " " + std::to_string(Size));
    if (!Buffer) return;
    auto* b = static_cast<uint8_t*>(Buffer);
    switch (Index) {
    case K3_INFOEX_SHOW_IN_SETTINGS: if (Size >= 1) b[0] = s.cfg.settings; break;
    case K3_INFOEX_NEED_IMG_STREAM: if (Size >= 1) b[0] = s.cfg.needimg; break;
    case K3_INFOEX_AUTO_ACTIVATE: if (Size >= 1) b[0] = s.cfg.autoActivate; break;
    case K3_INFOEX_CAM_TYPE:
        if (Size >= 8) {
            const auto v = static_cast<unsigned long long>(s.cfg.camtype);
            for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        }
        break;
    default: break;
    }
}
#endif

K3ADDON_EXPORT K3BOOL Init(K3GetFunction GetFunction, void* Context) {
    State& s = state();
    s.getFunction = GetFunction;
    s.context = Context;
    // Every service by its name, and one that does not exist.
    std::string found;
    for (const char* name : {"GetTree", "Who", "ExternalCamAction", "ExecuteInMainThread",
                             "ExecuteInMainThread_function", "GetCamInfo", "NoSuchService"})
        found += std::string(" ") + name + "=" + (service(name) ? "1" : "0");
    s.execute = reinterpret_cast<K3ExecuteInMainThreadProc>(service("ExecuteInMainThread"));
    s.executeFunction = reinterpret_cast<K3ExecuteInMainThreadFunctionProc>(service("ExecuteInMainThread_function"));
    const auto who = reinterpret_cast<K3WhoProc>(service("Who"));
    const auto tree = reinterpret_cast<K3GetTreeProc>(service("GetTree"));
    logLine("Init" + found + " Who=" + std::to_string(who ? who() : -1) +
            " cameras=" + std::to_string(tree ? tree(nullptr, 0) : -1) + " answer=" + (s.cfg.init ? "1" : "0"));
    return s.cfg.init ? 1 : 0;
}

K3ADDON_EXPORT void Show(K3WND Wnd) {
    State& s = state();
    logLine("Show");
    s.shown = Wnd;
    if (s.cfg.draw != "qt") return;
    // A Qt add-on in the station's process adopts the panel's native window.
    QWidget* parent = QWidget::find(static_cast<WId>(Wnd));
    if (!parent) {
        logLine("Show no-window");
        return;
    }
    if (!s.label || s.label->parentWidget() != parent) {
        delete s.label;
        s.label = new QLabel(QString::fromStdString(s.cfg.name), parent);
        s.label->setObjectName("k3sample panel");
    }
    s.label->setGeometry(0, 0, parent->width(), parent->height());
    s.label->show();
}

K3ADDON_EXPORT void Hide(void) { logLine("Hide"); }

K3ADDON_EXPORT void SetColor(uint32_t BackColor, uint32_t FontColor) {
    char text[64];
    std::snprintf(text, sizeof text, "SetColor %06X %06X", BackColor, FontColor);
    logLine(text);
}

K3ADDON_EXPORT K3BOOL Activate(K3SimpleCam* Cam, int32_t UserObj) {
    State& s = state();
    logLine("Activate " + std::to_string(UserObj) + " " +
            (Cam ? std::string(reinterpret_cast<const char*>(Cam->Name + 1), Cam->Name[0]) : std::string("-")));
    if (!Cam || Cam->Size < sizeof(K3SimpleCam) || Cam->Version != K3_SIMPLECAM_VERSION) return 0;
    if (!s.cfg.activate) return 0;
    std::lock_guard lk(s.lock);
    s.cams.push_back(Cam);
    for (int i = 0; i < s.cfg.receivers; ++i) {
        auto r = std::make_unique<Receiver>();
        r->index = i;
        r->cam = Cam;
        Receiver* raw = r.get();
        s.allReceivers.push_back(std::move(r));
        s.receivers[Cam].push_back(raw);
        Cam->AddImgStreamCallBack(Cam, &receive, raw);
    }
    return 1;
}

K3ADDON_EXPORT K3BOOL Deactivate(K3SimpleCam* Cam) {
    State& s = state();
    logLine("Deactivate " + (Cam ? std::string(reinterpret_cast<const char*>(Cam->Name + 1), Cam->Name[0])
                                  : std::string("-")));
    if (!s.cfg.deactivate) return 0;
    std::vector<Receiver*> mine;
    {
        std::lock_guard lk(s.lock);
        mine.swap(s.receivers[Cam]);
    }
    for (Receiver* r : mine) {
        if (r->removing.exchange(true)) continue;
        Cam->DelImgStreamCallBack(Cam, &receive, r);
        r->removed = true;
    }
    return 1;
}

K3ADDON_EXPORT void Select(K3SimpleCam* Cam) {
    logLine("Select " + (Cam ? std::string(reinterpret_cast<const char*>(Cam->Name + 1), Cam->Name[0])
                              : std::string("-")));
}

#ifndef K3SAMPLE_WITHOUT_SETLANG
K3ADDON_EXPORT void SetLang(int32_t Lang) { logLine("SetLang " + std::to_string(Lang)); }
#endif

K3ADDON_EXPORT void Destroy(void) {
    State& s = state();
    logLine("Destroy");
    delete s.label;   // its widgets go while its code is still loaded
}

// --- for the tests -------------------------------------------------------------

K3ADDON_EXPORT K3Proc k3sample_service(const char* name) { return service(name); }

K3ADDON_EXPORT K3SimpleCam* k3sample_cam(int i) {
    State& s = state();
    std::lock_guard lk(s.lock);
    return i >= 0 && static_cast<std::size_t>(i) < s.cams.size() ? s.cams[static_cast<std::size_t>(i)] : nullptr;
}

K3ADDON_EXPORT long long k3sample_pictures(void) { return state().pictures.load(); }
K3ADDON_EXPORT long long k3sample_bad_pictures(void) { return state().badPictures.load(); }
K3ADDON_EXPORT long long k3sample_main_thread_runs(void) { return state().mainThreadRuns.load(); }
K3ADDON_EXPORT K3WND k3sample_shown(void) { return state().shown; }

} // extern "C"
