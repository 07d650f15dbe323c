// The motion add-on: a camera add-on that raises alarms from the decoded
// pictures of every camera its detector is switched on for, with a
// sensitivity and a zone mask that the operator sets in its panel. The
// station's detection does the rest of an alarm (icon, mark, recording, beep,
// as the detector's plan says).
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MotionPanel.h"
#include "MotionSettings.h"
#include "MotionWatch.h"
#include "k3addon.h"

namespace {

using namespace k3::motion;

struct Camera {
    K3SimpleCam* face = nullptr;
    std::int32_t userObj = 0;
    std::string source, name;
    std::unique_ptr<TMotionWatch> watch;
};

// Keeps the panel as large as the window it lives in.
class FollowParent : public QObject {
public:
    using QObject::QObject;
    QPointer<QWidget> child;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (child && watched == child->parentWidget() && e->type() == QEvent::Resize)
            child->setGeometry(0, 0, child->parentWidget()->width(), child->parentWidget()->height());
        return false;
    }
};

struct Addon {
    std::mutex lock;   // guards cams
    std::map<K3SimpleCam*, std::shared_ptr<Camera>> cams;
    K3GetFunction getFunction = nullptr;
    void* context = nullptr;
    K3ExecuteInMainThreadProc execute = nullptr;
    K3GetTreeProc tree = nullptr;
    // User-interface thread only:
    QPointer<TMotionPanel> panel;
    QPointer<FollowParent> follow;
    int lang = K3_LANG_ENG;
    bool haveColors = false;
    std::uint32_t back = 0, font = 0;
    std::array<std::uint8_t, 16 * 16 * 4> iconPixels{};
    K3AddonIcon icon{};
};

Addon& addon() {
    static Addon a;
    return a;
}

std::string shortText(const std::uint8_t* field, std::size_t capacity) {
    return std::string(reinterpret_cast<const char*>(field + 1), std::min<std::size_t>(field[0], capacity));
}

void putShort(std::uint8_t* dst, std::size_t capacity, const std::string& text) {
    const std::size_t n = std::min(text.size(), capacity);
    dst[0] = static_cast<std::uint8_t>(n);
    std::memcpy(dst + 1, text.data(), n);
}

// Text cut to at most n bytes, never inside a character (the station cuts
// names the same way).
std::string cutText(const std::string& s, std::size_t n) {
    if (s.size() <= n) return s;
    std::size_t end = n;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

// A camera as the panel and the settings files name it: the source name as
// the camera face carries it (20 bytes) and the camera name as the tree
// service gives it (10 bytes).
TMotionPanel::Camera keyOf(const Camera& c) { return {cutText(c.source, 20), cutText(c.name, 10)}; }

std::shared_ptr<Camera> activeCamera(const TMotionPanel::Camera& key) {
    Addon& a = addon();
    std::lock_guard lk(a.lock);
    for (const auto& [face, c] : a.cams)
        if (keyOf(*c) == key) return c;
    return nullptr;
}

// On the user-interface thread, through the station's queue.
void refreshCamerasUi(void*) {
    if (TMotionPanel* p = addon().panel) p->refreshCameras();
}
void alarmUi(void*) {
    if (TMotionPanel* p = addon().panel) p->noteAlarm();
}
void later(K3MainThreadProc proc) {
    if (addon().execute) addon().execute(nullptr, proc);
}

void picture(void* context, int32_t, const uint8_t* pBuf, int32_t BufSize, int32_t BufWidth, int32_t BufHeight,
             const void*, int32_t) {
    auto* c = static_cast<Camera*>(context);
    if (BufSize < BufWidth * BufHeight * 3 / 2) return;   // not a whole I420 picture
    if (!c->watch->feed(pBuf, BufWidth, BufHeight, BufSize)) return;
    c->face->Reaction(c->face, c->userObj);
    later(&alarmUi);
}

TMotionPanel::Hooks panelHooks() {
    TMotionPanel::Hooks h;
    h.cameras = [] {
        // Every camera of the station, from the tree service.
        std::vector<TMotionPanel::Camera> list;
        const K3GetTreeProc tree = addon().tree;
        if (!tree) return list;
        const int32_t n = tree(nullptr, 0);
        if (n <= 0 || n > 4096) return list;
        std::vector<std::uint8_t> records(static_cast<std::size_t>(n) * K3_TREE_RECORD_SIZE);
        const int32_t got = std::min(n, tree(records.data(), static_cast<int32_t>(records.size())));
        for (int32_t i = 0; i < got; ++i) {
            const std::uint8_t* r = records.data() + static_cast<std::size_t>(i) * K3_TREE_RECORD_SIZE;
            list.push_back({cutText(shortText(r, 50), 20), shortText(r + 51, 10)});
        }
        return list;
    };
    h.settings = [](const TMotionPanel::Camera& key) {
        if (auto c = activeCamera(key)) return c->watch->settings();
        return loadSettings(key.source, key.name);
    };
    h.apply = [](const TMotionPanel::Camera& key, const TMotionSettings& s) {
        saveSettings(key.source, key.name, s);
        if (auto c = activeCamera(key)) c->watch->setSettings(s);
    };
    h.picture = [](const TMotionPanel::Camera& key, QImage& out) {
        auto c = activeCamera(key);
        std::vector<std::uint8_t> grey;
        if (!c || !c->watch->thumbnail(grey)) return false;
        QImage img(grey.data(), kWorkWidth, kWorkHeight, kWorkWidth, QImage::Format_Grayscale8);
        out = img.copy();
        return true;
    };
    h.status = [](const TMotionPanel::Camera& key) {
        TMotionPanel::Status st;
        if (auto c = activeCamera(key)) {
            st.active = true;
            st.precise = c->watch->precise();
            st.alarms = c->watch->alarms();
        }
        return st;
    };
    return h;
}

struct Icon {
    Icon() {
        // A green eye on transparent ground.
        Addon& a = addon();
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const double dx = (x - 7.5) / 7.5, dy = (y - 7.5) / 4.5;
                const double r = std::sqrt((x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5));
                std::uint8_t* p = a.iconPixels.data() + (y * 16 + x) * 4;
                const bool eye = dx * dx + dy * dy <= 1.0;
                const bool pupil = r <= 2.6;
                p[0] = pupil ? 0x10 : 0x40;
                p[1] = pupil ? 0x30 : 0xD0;
                p[2] = pupil ? 0x10 : 0x50;
                p[3] = eye ? 0xFF : 0x00;
            }
        }
        a.icon = {16, 16, 64, a.iconPixels.data()};
    }
} icon;

} // namespace

extern "C" {

K3ADDON_EXPORT const K3AddonIcon* GetIco(void) { return &addon().icon; }

K3ADDON_EXPORT void GetInfo(void* Info, int32_t Size) {
    if (!Info || Size < K3_ADDON_INFO_SIZE) return;
    auto* r = static_cast<K3AddonInfo*>(Info);
    std::memset(r, 0, sizeof(*r));
    r->DeviceType = K3_DT_CAM;
    r->ShowPanel = 1;
    putShort(r->Name, 20, "Motion");
    putShort(r->Description, 100, "Motion detection in a zone mask of the picture");
}

K3ADDON_EXPORT void GetInfoEx(int32_t Index, int32_t, void* Buffer, int32_t Size) {
    if (!Buffer || Size < 1) return;
    auto* b = static_cast<std::uint8_t*>(Buffer);
    switch (Index) {
    case K3_INFOEX_SHOW_IN_SETTINGS: b[0] = 1; break;
    case K3_INFOEX_NEED_IMG_STREAM: b[0] = 1; break;
    case K3_INFOEX_AUTO_ACTIVATE: b[0] = 0; break;
    case K3_INFOEX_CAM_TYPE:
        if (Size >= 8) std::memset(b, 0xFF, 8);   // every camera kind
        break;
    default: break;
    }
}

K3ADDON_EXPORT K3BOOL Init(K3GetFunction GetFunction, void* Context) {
    Addon& a = addon();
    a.getFunction = GetFunction;
    a.context = Context;
    if (!GetFunction) return 1;   // no services: pictures and alarms still work
    a.execute = reinterpret_cast<K3ExecuteInMainThreadProc>(GetFunction(Context, u"ExecuteInMainThread"));
    a.tree = reinterpret_cast<K3GetTreeProc>(GetFunction(Context, u"GetTree"));
    return 1;
}

K3ADDON_EXPORT void Show(K3WND Wnd) {
    Addon& a = addon();
    QWidget* parent = QWidget::find(static_cast<WId>(Wnd));
    if (!parent) return;   // not a window this add-on can draw into
    if (a.panel && a.panel->parentWidget() != parent) delete a.panel;
    if (!a.panel) {
        a.panel = new TMotionPanel(parent, panelHooks());
        if (!a.follow) a.follow = new FollowParent(a.panel);
        a.follow->child = a.panel;
        parent->installEventFilter(a.follow);
        a.panel->setLang(a.lang);
    }
    if (a.haveColors) a.panel->setColors(a.back, a.font);
    a.panel->setGeometry(0, 0, parent->width(), parent->height());
    a.panel->refreshCameras();
    a.panel->show();
}

K3ADDON_EXPORT void Hide(void) {
    if (TMotionPanel* p = addon().panel) p->hide();
}

K3ADDON_EXPORT void SetColor(uint32_t BackColor, uint32_t FontColor) {
    Addon& a = addon();
    a.haveColors = true;
    a.back = BackColor;
    a.font = FontColor;
    if (a.panel) a.panel->setColors(BackColor, FontColor);
}

K3ADDON_EXPORT K3BOOL Activate(K3SimpleCam* Cam, int32_t UserObj) {
    if (!Cam || Cam->Size < sizeof(K3SimpleCam) || Cam->Version != K3_SIMPLECAM_VERSION) return 0;
    Addon& a = addon();
    {
        std::lock_guard lk(a.lock);
        if (a.cams.count(Cam)) return 1;
    }
    auto c = std::make_shared<Camera>();
    c->face = Cam;
    c->userObj = UserObj;
    c->source = shortText(Cam->ServerName, 20);
    c->name = shortText(Cam->Name, 20);
    const TMotionPanel::Camera key = keyOf(*c);
    c->watch = std::make_unique<TMotionWatch>(loadSettings(key.source, key.name));
    {
        std::lock_guard lk(a.lock);
        a.cams[Cam] = c;
    }
    if (!Cam->AddImgStreamCallBack(Cam, &picture, c.get())) {
        std::lock_guard lk(a.lock);
        a.cams.erase(Cam);
        return 0;
    }
    later(&refreshCamerasUi);
    return 1;
}

K3ADDON_EXPORT K3BOOL Deactivate(K3SimpleCam* Cam) {
    Addon& a = addon();
    std::shared_ptr<Camera> c;
    {
        std::lock_guard lk(a.lock);
        const auto it = a.cams.find(Cam);
        if (it == a.cams.end()) return 1;
        c = it->second;
    }
    // Once this returns, no picture of the camera reaches the watch.
    Cam->DelImgStreamCallBack(Cam, &picture, c.get());
    {
        std::lock_guard lk(a.lock);
        a.cams.erase(Cam);
    }
    later(&refreshCamerasUi);
    return 1;
}

K3ADDON_EXPORT void Select(K3SimpleCam* Cam) {
    TMotionPanel* p = addon().panel;
    if (!p || !Cam) return;
    Camera c;
    c.source = shortText(Cam->ServerName, 20);
    c.name = shortText(Cam->Name, 20);
    p->selectCamera(keyOf(c));
}

K3ADDON_EXPORT void SetLang(int32_t Lang) {
    Addon& a = addon();
    a.lang = Lang;
    if (a.panel) a.panel->setLang(Lang);
}

K3ADDON_EXPORT void Destroy(void) {
    Addon& a = addon();
    delete a.panel;   // with its timer, while this library is still loaded
    // The station switched every detector off before (and no picture comes
    // any more); what is left here is only memory.
    std::lock_guard lk(a.lock);
    a.cams.clear();
}

// Diagnostics: pictures analysed and alarms raised for a camera whose
// detector is on (false when it is off).
K3ADDON_EXPORT K3BOOL k3motion_counts(K3SimpleCam* Cam, int64_t* analysed, int64_t* alarms) {
    Addon& a = addon();
    std::lock_guard lk(a.lock);
    const auto it = a.cams.find(Cam);
    if (it == a.cams.end()) return 0;
    if (analysed) *analysed = it->second->watch->analysed();
    if (alarms) *alarms = it->second->watch->alarms();
    return 1;
}

} // extern "C"
