// The ONVIF search: records, source naming, the helper and its search form.
#include "korvan3/devices/OnvifClass.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <unistd.h>

#include "common/K3Logger.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/LocalWindows.h"
#include "platform/Process.h"

namespace k3 {

namespace {

// Every ONVIF source gets this protocol index, which is TCP in the add dialog's protocol list.
constexpr std::uint8_t kProtocolTcp = 1;
// The longest device address validDeviceAddress accepts, in characters.
constexpr std::size_t kAddressCap = 23;

} // namespace

std::string onvifStreamAddress(const std::string& rtsp) {
    std::string out = rtsp;
    // Scheme and authority end at the first '/' after "://".
    const auto scheme = out.find("://");
    // Without "://" there is no authority, and the whole string is lower-cased; without a
    // following '/', '?' or '#' the authority runs to the end.
    const std::size_t authorityEnd =
        scheme == std::string::npos ? std::string::npos : out.find_first_of("/?#", scheme + 3);
    const std::size_t lowerEnd = scheme == std::string::npos ? out.size() : std::min(authorityEnd, out.size());
    // An '@' counts as user information only when it lies before the end of the authority, so one
    // in the path does not.
    const auto at = out.find('@', scheme == std::string::npos ? 0 : scheme + 3);
    const bool hasUserInfo = scheme != std::string::npos && at != std::string::npos && at < lowerEnd;
    // User information keeps its case; scheme and host are lower-cased.
    for (std::size_t i = 0; i < lowerEnd; ++i) {
        if (hasUserInfo && i > scheme + 2 && i <= at) continue;
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    }
    if (out.rfind("rtsp://", 0) == 0 && !hasUserInfo) out.insert(7, "%L:%P@");
    return out;
}

bool validDeviceAddress(const std::string& address) {
    // Empty addresses and ones longer than kAddressCap are refused, as are a leading '.' or '-',
    // any character outside the set below, and "..". For example, "cam-1" passes and "a..b" does
    // not.
    if (address.empty() || address.size() > kAddressCap) return false;
    if (address.front() == '.' || address.front() == '-') return false;
    return std::all_of(address.begin(), address.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == ':';
    }) && address.find("..") == std::string::npos;
}

int AddOnvifDevices(TCamTree& tree, const std::vector<TOnvifRecord>& records) {
    int created = 0;
    std::size_t i = 0;
    // Only neighbouring records with equal addresses form one run, so the same address appearing
    // further on starts another source.
    while (i < records.size()) {
        std::size_t end = i;
        std::vector<std::string> uris;
        while (end < records.size() && records[end].address == records[i].address) {
            uris.push_back(onvifStreamAddress(records[end].rtsp));
            ++end;
        }
        const TOnvifRecord& last = records[end - 1];
        // A refused run is logged and skipped, and the loop still moves past it.
        if (!validDeviceAddress(last.address)) {
            WriteLog("ONVIF search: a device with an unusable address was left out");
        } else {
            // The port is clamped before use, so -1 becomes 0 and 70000 becomes 65535, and the
            // same value is passed again as 16 bits.
            const auto port = static_cast<std::uint32_t>(std::clamp<std::int32_t>(last.port, 0, 65535));
            tree.AppendServer(std::make_unique<TZPlayCamServer>(
                "", tree.UniqueServerName(last.address), last.address, last.user, last.password, port, kProtocolTcp,
                uris, static_cast<std::uint16_t>(port), &tree));
            ++created;
        }
        i = end;
    }
    // A single redraw follows all the runs, even when no source was created.
    tree.DrawAsync();
    return created;
}

TOnvifClass::TOnvifClass(TOnvifCallBack call_back) : call_back_(std::move(call_back)) {
    // The process id plus a per-process counter gives each instance its own window title, so
    // concurrent searches do not share a callback window.
    static std::atomic<int> serial{0};
    title_ = "K3OnvifResult-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    platform::WindowServer::Handlers h;
    h.copyData = [this](std::uintptr_t dwData, const std::vector<std::uint8_t>& data) { Onvif_msg(dwData, data); };
    MsgWND = std::make_unique<platform::WindowServer>(title_, std::move(h));
}

TOnvifClass::~TOnvifClass() {
    // MsgWND is released first, before the helper is ended.
    MsgWND.reset();
    // The helper is ended only when it was started and is still running.
    if (helper_ && platform::processRunning(*helper_)) platform::terminateProcess(*helper_, 0);
}

std::vector<std::string> TOnvifClass::helperArguments(const std::string& lang, unsigned backColor,
                                                      unsigned fontColor, const std::string& parent) const {
    return {"Lang", lang, "Back_Color", std::to_string(backColor), "Font_Color", std::to_string(fontColor),
            "Parent", parent, "call_back_wnd", title_, "Accounts", "stdin"};
}

bool TOnvifClass::start(const std::filesystem::path& helper, const std::vector<std::string>& args,
                        const std::string& accounts) {
    // An empty optional marks a helper that failed to start, and the destructor then has nothing
    // to end.
    helper_ = platform::startProcessWithInput(helper, args, accounts);
    if (!helper_) WriteLog("ONVIF search: the helper " + helper.string() + " could not be started");
    return helper_.has_value();
}

void TOnvifClass::Onvif_msg(std::uintptr_t dwData, const std::vector<std::uint8_t>& data) {
    // Without a callback the data is ignored; dwData is passed on as the record count.
    if (call_back_) call_back_(readOnvifRecords(data.data(), data.size(), dwData));
}

void RunOnvifSearch(TCamTree& tree, QWidget* parent, const std::string& user, const std::string& password) {
    // Pending events are handled before the modal search form is built.
    QApplication::processEvents();
    QDialog form(parent);
    form.setObjectName("OnvifSearchForm");
    form.setWindowTitle("ONVIF");
    form.setFixedSize(650, 620);
    auto* layout = new QVBoxLayout(&form);
    auto* label = new QLabel("Searching for ONVIF devices on the local network...", &form);
    label->setObjectName("lblSearching");
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    QPointer<QDialog> guard(&form);
    // The guard makes a result that arrives after the form is gone do nothing; otherwise the
    // sources are added and accept() ends form.exec().
    TOnvifClass search([&tree, guard](const std::vector<TOnvifRecord>& records) {
        if (!guard) return;
        AddOnvifDevices(tree, records);
        guard->accept();
    });
    // A tab or a line break would split the account's line.
    const bool accountUsable = !user.empty() && (user + password).find_first_of("\t\r\n") == std::string::npos;
    search.start(platform::programPath("onvif.exe"),
                 search.helperArguments("English", 0x000000, 0xFFFFFF, form.objectName().toStdString()),
                 accountUsable ? user + "\t" + (password.empty() ? " " : password) + "\n" : std::string());
    // This blocks until a result or the operator closes the form; on return search is destroyed
    // before form, which ends a helper that is still running.
    form.exec();
}

} // namespace k3
