/*
 * Keeps the program-wide list of language pages, each holding named items that bind a text to its
 * target, and moves texts between those items and language or settings files. Registration turns
 * entry lists into items, Load feeds each item its value from the page's section, and Save writes
 * the reverse. Every public function takes one recursive lock. Pages are owned by the list and
 * none is removed here, so the page pointers handed out stay valid.
 */
#include "korvan3/shell/lang/LangServ.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "common/IniFile.h"
#include "common/K3Logger.h"
#include "common/LangFile.h"
#include "korvan3/shell/lang/CommaText.h"

namespace k3 {

namespace {

// Guards the page list and every page's items; recursive because a text set
// on a control may run code that looks a text up.
std::recursive_mutex& registryLock() {
    // Recursion is needed within this file too: RegisterLangPage calls FindLangPage,
    // LoadLanguageFile calls TLangPage::Load, and LangStringItem calls FindLangPage and
    // StringItem, each locking again on the same thread.
    static std::recursive_mutex m;
    return m;
}

std::vector<std::unique_ptr<TLangPage>>& pages() {
    static std::vector<std::unique_ptr<TLangPage>> list;
    return list;
}

std::string utf8(const QString& s) { return s.toStdString(); }

} // namespace

void TLangPage::AddObjects(const std::vector<TLangEntry>& entries, QObject* owner) {
    std::lock_guard lock(registryLock());
    // A key waits here for the next target only; a second key in a row replaces it, and a key at
    // the end of the list is dropped. Example: {"s_Ok", &v, &w} names v's item "s_Ok" and w's item
    // after w's current text.
    std::optional<QString> key;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TLangEntry& e = entries[i];
        // The number counts every entry, keys included, so it matches the entry's position in the
        // list.
        const QString number = QString::number(i);
        const QString whatIsThis = "TLangPage.AddObjects: Object #" + number + ". What this it???";
        switch (e.kind()) {
        case TLangEntry::Kind::Key:
            key = e.key();
            break;
        case TLangEntry::Kind::String: {
            if (!e.variable()) throw std::invalid_argument(utf8(whatIsThis));
            FList.push_back({key.value_or(*e.variable()), std::make_unique<TStringLangAtom>(e.variable(), owner)});
            key.reset();
            break;
        }
        case TLangEntry::Kind::Object: {
            if (!e.control()) throw std::invalid_argument(utf8(whatIsThis));
            auto atom = MakeControlLangAtom(e.control());
            if (!atom)
                throw std::invalid_argument(utf8("TLangPage.AddObjects: Unsupported object #" + number + "(" +
                                                 e.control()->metaObject()->className() + ")"));
            FList.push_back({key.value_or(e.control()->objectName()), std::move(atom)});
            key.reset();
            break;
        }
        case TLangEntry::Kind::Other:
            throw std::invalid_argument(utf8(whatIsThis));
        }
    }
}

void TLangPage::dropDead() {
    // Only Load prunes; the const readers skip dead items instead, so those stay in the list until
    // the next load.
    std::erase_if(FList, [](const Item& item) { return !item.atom->Alive(); });
}

void TLangPage::Load(const TLangFile& file, const QString& section) {
    std::lock_guard lock(registryLock());
    dropDead();
    const std::string sect = utf8(section);
    for (Item& item : FList) {
        const auto value = file.Value(sect, utf8(item.name));
        // A key the section lacks leaves that target's text as it is.
        if (!value) continue;
        item.atom->Load(SplitCommaText(QString::fromStdString(*value)));
    }
}

bool TLangPage::Save(TIniFile& file, const QString& section) const {
    std::lock_guard lock(registryLock());
    // All pairs go to the file in one WriteStrings call, in item order, and its result is the
    // answer.
    std::vector<std::pair<std::string, std::string>> values;
    for (const Item& item : FList) {
        if (!item.atom->Alive()) continue;
        QStringList list;
        item.atom->Save(list);
        values.emplace_back(utf8(item.name), utf8(JoinCommaText(list)));
    }
    return file.WriteStrings(utf8(section), values);
}

QStringList TLangPage::Names() const {
    std::lock_guard lock(registryLock());
    QStringList names;
    for (const Item& item : FList)
        if (item.atom->Alive()) names << item.name;
    return names;
}

QString* TLangPage::StringItem(const QString& name) const {
    std::lock_guard lock(registryLock());
    for (const Item& item : FList)
        if (item.name == name && item.atom->Alive())
            if (auto* s = dynamic_cast<TStringLangAtom*>(item.atom.get())) return s->Target();
    return nullptr;
}

TLangPage* FindLangPage(const QString& name) {
    std::lock_guard lock(registryLock());
    for (const auto& page : pages())
        if (page->Name().compare(name, Qt::CaseInsensitive) == 0) return page.get();
    return nullptr;
}

TLangPage& RegisterLangPage(const QString& name, const std::vector<TLangEntry>& entries, QObject* owner) {
    // The lock spans both the lookup and the creation, so two registrations of a new name still
    // make one page.
    std::lock_guard lock(registryLock());
    TLangPage* page = FindLangPage(name);
    if (!page) page = pages().emplace_back(std::make_unique<TLangPage>(name)).get();
    page->AddObjects(entries, owner);
    return *page;
}

std::vector<TLangPage*> LangPages() {
    std::lock_guard lock(registryLock());
    std::vector<TLangPage*> list;
    // A snapshot: pages registered later are not in it, though every pointer in it stays valid.
    for (const auto& page : pages()) list.push_back(page.get());
    return list;
}

void LoadLanguageFile(const TLangFile& file) {
    std::lock_guard lock(registryLock());
    // Each page reads the section named after itself.
    for (const auto& page : pages()) page->Load(file, page->Name());
}

bool LoadLanguageFile(const std::filesystem::path& file) {
    // The file is read before any lock is taken; on failure no page is touched.
    const auto read = TLangFile::Open(file);
    if (!read) {
        WriteLog("K3: language file not read, texts kept: " + file.string());
        return false;
    }
    LoadLanguageFile(*read);
    return true;
}

std::optional<QString> LangStringItem(const QString& page, const QString& key) {
    std::lock_guard lock(registryLock());
    if (TLangPage* p = FindLangPage(page))
        if (QString* s = p->StringItem(key)) return *s;
    return std::nullopt;
}

} // namespace k3
