/*
 * Registers a fixed table of program strings as string items of their language pages, then answers
 * text lookups from them with English fallbacks. Every public function except parseLangCode first
 * runs EnsureProgramTexts, which on its first call creates one variable per table row in a map and
 * registers it with the row's built-in text or the shipped English one. Language files loaded
 * afterwards overwrite those variables through the registry. LangText and GlobalText read the
 * registered text, then the built-in English, then the key itself, while SetGlobalText edits or
 * adds a global label at run time.
 */
#include "korvan3/shell/lang/ProgramTexts.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "korvan3/shell/lang/LangBuiltIn.h"
#include "korvan3/shell/lang/LangServ.h"
#include "platform/ProgramFolder.h"

namespace k3 {

namespace {

// The page GlobalText searches first and SetGlobalText adds to; the table registers many of its
// keys, so after EnsureProgramTexts this page exists.
const QString kGlobalLabels = QStringLiteral("GlobalLabels");

// One row of the table: its page and key name the registered item, and builtIn is the text it
// starts with before any language file is loaded; a null builtIn with no shipped English text
// starts the item empty.
struct ProgramText {
    const char* page;
    const char* key;
    const char* builtIn;   // null: the shipped English text
};

// The built-in texts of the global labels and the settings strings, exactly
// as the program has always shown them without a language file; the keys the
// program adds take the shipped English text.
constexpr ProgramText kProgramTexts[] = {
    {"GlobalLabels", "s_Mark", "MARK"},
    {"GlobalLabels", "s_AddMark", "ADD MARK"},
    {"GlobalLabels", "s_ServerName", "SERVER NAME"},
    {"GlobalLabels", "s_CamName", "CAM NAME"},
    {"GlobalLabels", "s_Type", "TYPE"},
    {"GlobalLabels", "s_Text", "TEXT"},
    {"GlobalLabels", "s_Filter", "FILTER"},
    {"GlobalLabels", "s_ClearFilter", "CLEAR FILTER"},
    {"GlobalLabels", "s_DateTime", "DATE TIME"},
    {"GlobalLabels", "s_Login", "LOGIN"},
    {"GlobalLabels", "s_PassWord", "PASSWORD"},
    {"GlobalLabels", "s_Confirm", "CONFIRM"},
    {"GlobalLabels", "s_NewPassWord", "NEW PASSWORD"},
    {"GlobalLabels", "s_ConfirmNewPassWord", "CONFORM NEW PASSWORD"},
    {"GlobalLabels", "s_Apply", "APPLY"},
    {"GlobalLabels", "s_Delete", "DELETE"},
    {"GlobalLabels", "s_Add", "Add"},
    {"GlobalLabels", "s_Account", "ACCOUNT"},
    {"GlobalLabels", "s_Added", "COUNT"},
    {"GlobalLabels", "s_Reboot", "REBOOT"},
    {"GlobalLabels", "s_Port", "Port"},
    {"GlobalLabels", "s_general", "GENERAL"},
    {"GlobalLabels", "s_cams", "CAMS"},
    {"GlobalLabels", "s_Users", "USERS"},
    {"GlobalLabels", "s_Admin", "ADMINISTRATOR"},
    {"GlobalLabels", "s_settings", "SETTINGS"},
    {"GlobalLabels", "s_Name_cannot_be_empty", "Name cannot be empty"},
    {"GlobalLabels", "s_protocol", "Protocol"},
    {"GlobalLabels", "s_Device", "Device"},
    {"GlobalLabels", "s_Device_type", "Device type"},
    {"GlobalLabels", "s_Channel_Count", "Channel count"},
    {"GlobalLabels", "s_main_stream", "Main stream"},
    {"GlobalLabels", "s_sub_stream", "Sub stream"},
    {"GlobalLabels", "s_IP_Device_RTSP", "IP Device (RTSP)"},
    {"GlobalLabels", "s_Custom_RTSP_Device", "Custom RTSP Device"},
    {"GlobalLabels", "s_Korvan_Network_Board", "Korvan Network Board"},
    {"GlobalLabels", "s_DVR", "DVR (Digital Video Recorder)"},
    {"GlobalLabels", "s_ZELK_Server", "ZELK Server"},
    {"GlobalLabels", "s_Exit", "Exit"},
    {"GlobalLabels", "s_Minimize", "Minimaize"},
    {"GlobalLabels", "s_Maximize", "Maximize"},
    {"GlobalLabels", "s_mms", "MMS"},
    {"GlobalLabels", "s_Info", "Info"},
    {"GlobalLabels", "s_play_archive", "Open archive"},
    {"GlobalLabels", "s_rec_all", "Rec all"},
    {"GlobalLabels", "s_Capture_picture", "Screen shot"},
    {"GlobalLabels", "s_add_mark", "Add mark"},
    {"GlobalLabels", "s_MS_type", "Screen type"},
    {"GlobalLabels", "s_Export_settings", "Export settings"},
    {"GlobalLabels", "s_Import_settings", "Import settings"},
    {"GlobalLabels", "s_Succes", "Succes"},
    {"GlobalLabels", "s_Cancel", "Cancel"},
    {"GlobalLabels", "s_Error", "Error"},
    {"GlobalLabels", "s_KVS", "KVS (Korvan Video storage)"},
    {"GlobalLabels", "s_auto_sync_hour", "Auto sync every (hour)"},
    {"GlobalLabels", "s_sync_cam_time", "Synchronize onvif cam time"},
    {"GlobalLabels", "s_event_log", "Event log"},
    {"GlobalLabels", "s_log_events", "Log events"},
    {"GlobalLabels", "s_view_enents", "View events"},
    {"GlobalLabels", "s_sync_cam_time_now", "Synchronize time now"},
    // The program's own labels.
    {"GlobalLabels", "s_Ok", nullptr},
    {"GlobalLabels", "s_PlayerNotStarted", nullptr},
    {"GlobalLabels", "s_SendReport", nullptr},
    {"GlobalLabels", "s_Language", nullptr},
    {"GlobalLabels", "s_rtsp_address", nullptr},
    {"GlobalLabels", "s_not_rtsp_address", nullptr},
    {"GlobalLabels", "s_board_makers", nullptr},
    {"GlobalLabels", "s_UsersPage", nullptr},
    {"GlobalLabels", "s_PassTooLong", nullptr},
    {"GlobalLabels", "s_Cancel_button", nullptr},
    // The add-device and board dialogs.
    {"GlobalLabels", "s_add_device", nullptr},
    {"GlobalLabels", "s_add_board", nullptr},
    {"GlobalLabels", "s_device_name", nullptr},
    {"GlobalLabels", "s_device_address", nullptr},
    {"GlobalLabels", "s_device_user", nullptr},
    {"GlobalLabels", "s_device_password", nullptr},
    {"GlobalLabels", "s_board_search", nullptr},
    {"GlobalLabels", "s_boards_not_found", nullptr},
    // The camera menu's detectors.
    {"GlobalLabels", "s_detectors", nullptr},
    {"GlobalLabels", "s_det_all_week", nullptr},
    {"GlobalLabels", "s_det_record", nullptr},
    {"GlobalLabels", "s_det_mark", nullptr},
    {"GlobalLabels", "s_det_beep", nullptr},
    // The camera tree menu's items for ZELK servers and boards shared between stations.
    {"GlobalLabels", "s_zelk_delete_cam", nullptr},
    {"GlobalLabels", "s_zelk_add_cam", nullptr},
    {"GlobalLabels", "s_zelk_send_users", nullptr},
    {"GlobalLabels", "s_zelk_change_port", nullptr},
    {"GlobalLabels", "s_zelk_reboot", nullptr},
    {"GlobalLabels", "s_zelk_add_cam_title", nullptr},
    {"GlobalLabels", "s_zelk_new_port", nullptr},
    {"GlobalLabels", "s_zelk_no_user_sent", nullptr},
    {"GlobalLabels", "s_zelk_refused_field", nullptr},
    {"GlobalLabels", "s_serve_boards", nullptr},
    {"GlobalLabels", "s_serve_title", nullptr},
    {"GlobalLabels", "s_serve_port", nullptr},
    {"GlobalLabels", "s_serve_user", nullptr},
    {"GlobalLabels", "s_serve_password", nullptr},
    {"GlobalLabels", "s_stream", nullptr},
    {"GlobalLabels", "s_main_channel", nullptr},
    {"GlobalLabels", "s_sub_channel", nullptr},
    // The main window's messages (its captions are its own fields).
    {"Korvan3", "s_NotAllowed", nullptr},
    {"Korvan3", "s_FullScreenMode", nullptr},
    {"Korvan3", "s_NormalMode", nullptr},
    {"ScreenLayout", "s_as_main_screen", nullptr},
    {"ScreenLayout", "s_monitor", nullptr},
    {"ScreenLayout", "s_multiscreen_name", nullptr},
    {"ScreenLayout", "s_multiscreen_type", nullptr},
    {"ScreenLayout", "s_screen_layout", nullptr},
    {"ScreenLayout", "s_layout_name", nullptr},
    {"ScreenLayout", "s_new_name", nullptr},
    {"AddNewUser", "s_user", nullptr},
    {"AddNewUser", "s_Login", nullptr},
    {"AddNewUser", "s_PassWord", nullptr},
    {"AddNewUser", "s_PassWord2", nullptr},
    {"AddNewUser", "s_a_Users", nullptr},
    {"AddNewUser", "s_a_cams", nullptr},
    {"AddNewUser", "s_a_exite", nullptr},
    {"AddNewUser", "s_a_minimaize", nullptr},
    {"AddNewUser", "s_rights", nullptr},
    {"AddNewUser", "s_cams", nullptr},
    {"MainSett", "s_rewrite", "Rewrite"},
    {"MainSett", "s_stopRec", "stop Rec"},
    {"MainSett", "s_edit", "Edit"},
    // The users page of the main settings.
    {"MainSett", "s_u_enable", nullptr},
    {"MainSett", "s_u_add", nullptr},
    {"MainSett", "s_u_delete", nullptr},
    {"MainSett", "s_u_change_pass", nullptr},
    {"MainSett", "s_u_show_locked", nullptr},
    {"MainSett", "s_u_auto_login", nullptr},
    {"MainSett", "s_u_lock", nullptr},
    {"CamSettings", "s_record", nullptr},
    {"CamSettings", "s_beep", nullptr},
    {"CamSettings", "s_enable", nullptr},
    {"PlanningDiagram", "s_deselect", nullptr},
    {"PlanningDiagram", "s_select", nullptr},
    {"PlanningDiagram", "s_eventType", nullptr},
    {"PlanningDiagram", "s_apply_to_all", nullptr},
    {"Settings", "s_Caption", nullptr},
    // The settings window and its three frames.
    {"Settings", "s_MainSett", nullptr},
    {"MainSett", "s_tab_main", nullptr},
    {"MainSett", "s_tab_ms", nullptr},
    {"MainSett", "s_tab_write", nullptr},
    {"MainSett", "s_tab_security", nullptr},
    {"MainSett", "s_tab_event_log", nullptr},
    {"MainSett", "s_language", nullptr},
    {"MainSett", "s_skin", nullptr},
    {"MainSett", "s_show_cpu", nullptr},
    {"MainSett", "s_show_time", nullptr},
    {"MainSett", "s_export", nullptr},
    {"MainSett", "s_import", nullptr},
    {"MainSett", "s_sync_now", nullptr},
    {"MainSett", "s_auto_sync", nullptr},
    {"MainSett", "s_paint_logo", nullptr},
    {"MainSett", "s_refresh", nullptr},
    {"MainSett", "s_disk_lim", nullptr},
    {"MainSett", "s_disk_full", nullptr},
    {"MainSett", "s_log_events", nullptr},
    {"MainSett", "s_open_viewer", nullptr},
    {"MainSett", "s_disk_fallback", nullptr},
    {"ServerSettings", "s_tab_general", nullptr},
    {"ServerSettings", "s_tab_connection", nullptr},
    {"ServerSettings", "s_tab_share", nullptr},
    {"ServerSettings", "s_tab_zelk", nullptr},
    {"ServerSettings", "s_general", nullptr},
    {"ServerSettings", "s_cams", nullptr},
    {"ServerSettings", "s_security", nullptr},
    {"ServerSettings", "s_server_label", nullptr},
    {"ServerSettings", "s_show_name", nullptr},
    {"ServerSettings", "s_check_state", nullptr},
    {"ServerSettings", "s_address", nullptr},
    {"ServerSettings", "s_port", nullptr},
    {"ServerSettings", "s_login", nullptr},
    {"ServerSettings", "s_password", nullptr},
    {"ServerSettings", "s_cam_type", nullptr},
    {"ServerSettings", "s_apply", nullptr},
    {"ServerSettings", "s_share", nullptr},
    {"ServerSettings", "s_name", nullptr},
    {"ServerSettings", "s_version", nullptr},
    {"ServerSettings", "s_zelk_apply", nullptr},
    {"ServerSettings", "s_reboot", nullptr},
    {"ServerSettings", "s_ADD", nullptr},
    {"ServerSettings", "s_DELETE", nullptr},
    {"ServerSettings", "s_DEL", nullptr},
    {"ServerSettings", "s_admin", nullptr},
    {"ServerSettings", "s_bad_connection", nullptr},
    {"ServerSettings", "s_zelk_refused", nullptr},
    {"CamSettings", "s_tab_main", nullptr},
    {"CamSettings", "s_tab_connection", nullptr},
    {"CamSettings", "s_tab_write", nullptr},
    {"CamSettings", "s_tab_detection", nullptr},
    {"CamSettings", "s_tab_rec_plan", nullptr},
    {"CamSettings", "s_tab_addons", nullptr},
    {"CamSettings", "s_activate", nullptr},
    {"CamSettings", "s_deactivate", nullptr},
    {"CamSettings", "s_cam_label", nullptr},
    {"CamSettings", "s_show_name", nullptr},
    {"CamSettings", "s_resolution", nullptr},
    {"CamSettings", "s_frame_rate", nullptr},
    {"CamSettings", "s_transmit", nullptr},
    {"CamSettings", "s_stream_type", nullptr},
    {"CamSettings", "s_main_channel", nullptr},
    {"CamSettings", "s_sub_channel_item", nullptr},
    {"CamSettings", "s_sub_channel", nullptr},
    {"CamSettings", "s_address", nullptr},
    {"CamSettings", "s_apply", nullptr},
    {"CamSettings", "s_max_file", nullptr},
    {"CamSettings", "s_after_rec", nullptr},
    {"CamSettings", "s_buffered", nullptr},
    {"CamSettings", "s_buffer_time", nullptr},
    {"CamSettings", "s_copy_to_selected", nullptr},
    {"CamSettings", "s_bad_uri", nullptr},
    // The event viewer (a program of its own that reads the global file).
    {"EventViewer", "s_ev_title", nullptr},
    {"EventViewer", "s_ev_day", nullptr},
    {"EventViewer", "s_ev_all", nullptr},
    {"EventViewer", "s_ev_find", nullptr},
    {"EventViewer", "s_ev_refresh", nullptr},
    {"EventViewer", "s_ev_time", nullptr},
    {"EventViewer", "s_ev_event", nullptr},
    {"EventViewer", "s_ev_sender", nullptr},
    {"EventViewer", "s_ev_caption", nullptr},
    {"EventViewer", "s_ev_count", nullptr},
    {"EventViewer", "s_ev_shown", nullptr},
    {"EventViewer", "s_ev_no_answer", nullptr},
    {"EventViewer", "s_ev_cut", nullptr},
};

// The variables of the texts above: node-based, so an item's address stays
// put while more are added.
std::map<std::pair<QString, QString>, QString>& storage() {
    // Keyed by (page, key) with case-sensitive comparison, so "GlobalLabels"/"s_Login" and
    // "AddNewUser"/"s_Login" are two variables; operator[] in registerText creates an entry once
    // and then returns the same one. Entries are never erased, which keeps every registered
    // pointer valid.
    static std::map<std::pair<QString, QString>, QString> texts;
    return texts;
}

// Serializes SetGlobalText's lookup and registration together, so two calls for the same new key
// do not both register it: the second finds the item the first added. EnsureProgramTexts does not
// take it, being guarded by call_once.
std::mutex& onceLock() {
    static std::mutex m;
    return m;
}

void registerText(const QString& page, const QString& key, const QString& text) {
    // The map node keeps this address for as long as the program runs, so the registered item may
    // point at it.
    QString& variable = storage()[{page, key}];
    variable = text;
    // The braced list is a key entry followed by a string entry, so the item is named `key` rather
    // than after the variable's text; with no owner the variable is taken to live as long as the
    // program.
    RegisterLangPage(page, {key, &variable});
}

} // namespace

// Matching ignores case but nothing else: "eng" and "Eng" give LENG, while " ENG", "EN" or an
// empty code give nullopt.
std::optional<TLang> parseLangCode(std::string_view code) {
    const QString c = QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())).toUpper();
    if (c == u"UKR") return TLang::lUKR;
    if (c == u"ENG") return TLang::LENG;
    if (c == u"RUS") return TLang::lRUS;
    return std::nullopt;
}

void EnsureProgramTexts() {
    static std::once_flag once;
    // call_once makes the first call from any thread register the whole table while concurrent
    // callers wait, and later calls return at once. Rows are registered in table order, so each
    // page's items follow that order. Example: s_Mark starts as "MARK" whatever the shipped
    // English says, while s_Ok starts with BuiltInEnglish("GlobalLabels", "s_Ok"), or empty when
    // that has nothing.
    std::call_once(once, [] {
        for (const ProgramText& t : kProgramTexts) {
            const QString page = QString::fromUtf8(t.page), key = QString::fromUtf8(t.key);
            registerText(page, key, t.builtIn ? QString::fromUtf8(t.builtIn) : BuiltInEnglish(page, key).value_or(QString()));
        }
    });
}

void LoadProgramLanguage(const std::string& code) {
    // Registration comes first so that the table's items exist for the files to fill. The code is
    // appended to both names unchanged, e.g. "UKR" looks for "Korvan3.UKR" and then "GLOBAL.UKR".
    // Each load visits every registered page; a file that cannot be read only writes the log and
    // leaves the texts from the step before.
    EnsureProgramTexts();
    // A key in both files takes the global text.
    LoadLanguageFile(platform::findLangFile("Korvan3." + code));
    LoadLanguageFile(platform::findLangFile("GLOBAL." + code));
}

QString LangText(const QString& page, const QString& key) {
    EnsureProgramTexts();
    // Three tiers: a registered string item of that page (page name in any case, key in exact
    // case), then the built-in English, then the key itself, e.g. LangText("Korvan3", "s_Missing")
    // with neither gives "s_Missing". A registered item wins even when its text is empty.
    if (auto text = LangStringItem(page, key)) return *text;
    return BuiltInEnglish(page, key).value_or(key);
}

QString GlobalText(const QString& key) {
    EnsureProgramTexts();
    // Registered items of both pages are tried before any built-in text, so a loaded or set text
    // on the Korvan3 page beats a built-in English global label. Example: s_NotAllowed, registered
    // only on Korvan3, is found on the second pass.
    for (const QString& page : {kGlobalLabels, QStringLiteral("Korvan3")})
        if (auto text = LangStringItem(page, key)) return *text;
    // The built-in fallbacks keep the same page order; within each page BuiltInEnglish itself
    // prefers the global file.
    if (auto text = BuiltInEnglish(kGlobalLabels, key)) return *text;
    return BuiltInEnglish(QStringLiteral("Korvan3"), key).value_or(key);
}

void SetGlobalText(const QString& key, const QString& text) {
    EnsureProgramTexts();
    std::lock_guard lock(onceLock());
    // The page lookup cannot come back null, since EnsureProgramTexts registered the table's
    // global labels. Only the first living item of that exact name changes, and a later language
    // file carrying the key overwrites it again.
    if (QString* item = FindLangPage(kGlobalLabels)->StringItem(key)) {
        *item = text;
        return;
    }
    // A key with no item yet gets a variable and an item on the global page, starting with `text`;
    // from then on language files can replace it like any table text.
    registerText(kGlobalLabels, key, text);
}

} // namespace k3
