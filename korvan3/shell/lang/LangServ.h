// The registry of translatable texts. Every window registers its texts under
// a page name (RegisterLangPage); loading a language file hands every page
// its section, and every item whose key the section holds takes the new text.
// Pages are found by name without regard to letter case; registering a page
// name again adds to the same page. Item names may repeat; items keep their
// registration order.
//
// User-interface thread only; the lookups (LangPageText, LangStringItem) may
// come from any thread, the registry's lock keeps them consistent with a
// reload.
#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvan3/shell/lang/LangAtoms.h"

namespace k3 {

class TIniFile;
class TLangFile;

// One entry of a registration list: a key, or a target (a string variable or
// a control). A target takes the key before it, else a name of its own: the
// variable's current text, or the control's object name.
class TLangEntry {
public:
    enum class Kind { Key, String, Object, Other };
    TLangEntry(const char* key) : kind_(Kind::Key), key_(QString::fromUtf8(key)) {}
    TLangEntry(const QString& key) : kind_(Kind::Key), key_(key) {}
    TLangEntry(QString* variable) : kind_(Kind::String), string_(variable) {}
    TLangEntry(QObject* control) : kind_(Kind::Object), object_(control) {}
    // Anything else; registering it is an error.
    static TLangEntry Other() { return TLangEntry(); }

    Kind kind() const { return kind_; }
    const QString& key() const { return key_; }
    QString* variable() const { return string_; }
    QObject* control() const { return object_; }

private:
    TLangEntry() : kind_(Kind::Other) {}
    Kind kind_;
    QString key_;
    QString* string_ = nullptr;
    QObject* object_ = nullptr;
};

class TLangPage {
public:
    explicit TLangPage(QString name) : name_(std::move(name)) {}
    const QString& Name() const { return name_; }

    // Adds the entries. `owner` is the object whose lifetime the string
    // variables of the list share (null: they live as long as the program).
    // Throws std::invalid_argument for an entry it cannot use, with the text
    // "TLangPage.AddObjects: Unsupported object #<n>(<class>)" for an object
    // that is no control, or "TLangPage.AddObjects: Object #<n>. What this
    // it???" for a null target or an entry of another kind (n counts the
    // entries from 0). Entries before it stay added.
    void AddObjects(const std::vector<TLangEntry>& entries, QObject* owner = nullptr);

    // Every item whose key the section holds takes the value, split as comma
    // text; items of keys the section lacks keep their texts.
    void Load(const TLangFile& file, const QString& section);
    // The inverse: every item's texts written as comma text to its key.
    bool Save(TIniFile& file, const QString& section) const;

    // The names of the living items, in order (a name may repeat).
    QStringList Names() const;
    // The first living string item of that name (exact case), or null.
    QString* StringItem(const QString& name) const;

private:
    struct Item {
        QString name;
        std::unique_ptr<TCustomLangAtom> atom;
    };
    void dropDead();

    QString name_;
    std::vector<Item> FList;
};

// Finds the page by name or creates it, then adds the entries.
TLangPage& RegisterLangPage(const QString& name, const std::vector<TLangEntry>& entries, QObject* owner = nullptr);
// The page of that name, or null.
TLangPage* FindLangPage(const QString& name);
// The registered pages in registration order.
std::vector<TLangPage*> LangPages();

// Every registered page takes its section of the file. A file that cannot be
// read changes nothing, is written to the log and answers false.
bool LoadLanguageFile(const std::filesystem::path& file);
// The same with a file already read (the built-in texts).
void LoadLanguageFile(const TLangFile& file);

// The text of the string item `key` of page `page`, if one is registered.
std::optional<QString> LangStringItem(const QString& page, const QString& key);

} // namespace k3
