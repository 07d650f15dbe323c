/*
 * Language atoms carry a Qt object's translatable texts to and from a list of "Name=value"
 * entries: a caption, a hint, or both, depending on the object's kind. Save appends the object's
 * current texts, and Load looks each one up by name with LangListValue, so entry order does not
 * matter and a missing entry leaves that text unchanged. The string atom is the exception: it
 * stores the bare text as a single entry. MakeControlLangAtom chooses the atom class from the
 * object's Qt type, trying the more specific types first.
 */
#include "korvan3/shell/lang/LangAtoms.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

namespace k3 {

namespace {

const QString kCaption = QStringLiteral("Caption");
const QString kHint = QStringLiteral("Hint");

// For example, "Caption=OK".
QString entry(const QString& name, const QString& value) { return name + u'=' + value; }

// The tab widget and index of a tab page, if `w` is one.
std::pair<QTabWidget*, int> tabOf(QWidget* w) {
    if (!w) return {nullptr, -1};
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    return {tabs, tabs ? tabs->indexOf(w) : -1};
}

// This is true only when the box has at least one direct button and all of its direct buttons are
// radio buttons. Three radio buttons plus a check box give false, and buttons nested deeper are
// not counted.
bool holdsRadioButtons(const QGroupBox* box) {
    const auto radios = box->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    const auto buttons = box->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    return !radios.isEmpty() && radios.size() == buttons.size();
}

} // namespace

// The name is everything before the first '=' and is compared without case, and the value is
// everything after it, so a value may itself contain '='. For example, "caption=a=b" looked up as
// "Caption" gives "a=b". Entries with no '=' are skipped, and the first match wins.
std::optional<QString> LangListValue(const QStringList& list, const QString& name) {
    for (const QString& e : list) {
        const qsizetype eq = e.indexOf(u'=');
        if (eq >= 0 && e.left(eq).compare(name, Qt::CaseInsensitive) == 0) return e.mid(eq + 1);
    }
    return std::nullopt;
}

// --- string ---

TStringLangAtom::TStringLangAtom(QString* target, QObject* owner) : TCustomLangAtom(owner), FObject(target) {}

void TStringLangAtom::Save(QStringList& list) const { list << *FObject; }

// An empty list empties the string.
void TStringLangAtom::Load(const QStringList& list) { *FObject = list.isEmpty() ? QString() : list.front(); }

// --- menu item ---

TMenuItemLangAtom::TMenuItemLangAtom(QAction* target) : TCustomLangAtom(target), FObject(target) {}

void TMenuItemLangAtom::Save(QStringList& list) const {
    list << entry(kCaption, FObject->text()) << entry(kHint, FObject->toolTip());
}

void TMenuItemLangAtom::Load(const QStringList& list) {
    if (auto caption = LangListValue(list, kCaption)) FObject->setText(*caption);
    if (auto hint = LangListValue(list, kHint)) FObject->setToolTip(*hint);
}

// --- controls ---

TControlLangAtom::TControlLangAtom(QWidget* target) : TCustomLangAtom(target), FObject(target) {}

void TControlLangAtom::Save(QStringList& list) const { list << entry(kHint, FObject->toolTip()); }

void TControlLangAtom::Load(const QStringList& list) {
    if (auto hint = LangListValue(list, kHint)) FObject->setToolTip(*hint);
}

void TLabelLangAtom::Save(QStringList& list) const {
    // The cast relies on MakeControlLangAtom making this atom only for a QLabel.
    list << entry(kCaption, static_cast<QLabel*>(FObject.data())->text());
    TControlLangAtom::Save(list);
}

void TLabelLangAtom::Load(const QStringList& list) {
    if (auto caption = LangListValue(list, kCaption)) static_cast<QLabel*>(FObject.data())->setText(*caption);
    TControlLangAtom::Load(list);
}

void TCaptionControlLangAtom::Save(QStringList& list) const {
    list << entry(kCaption, caption());
    TControlLangAtom::Save(list);
}

void TCaptionControlLangAtom::Load(const QStringList& list) {
    TControlLangAtom::Load(list);
    if (auto text = LangListValue(list, kCaption)) setCaption(*text);
}

QString TButtonLangAtom::caption() const { return static_cast<QAbstractButton*>(FObject.data())->text(); }
void TButtonLangAtom::setCaption(const QString& text) { static_cast<QAbstractButton*>(FObject.data())->setText(text); }

QString TGroupBoxLangAtom::caption() const { return static_cast<QGroupBox*>(FObject.data())->title(); }
void TGroupBoxLangAtom::setCaption(const QString& text) { static_cast<QGroupBox*>(FObject.data())->setTitle(text); }

// The caption is a dynamic property named "caption" on the widget.
QString TPanelLangAtom::caption() const { return FObject->property("caption").toString(); }
void TPanelLangAtom::setCaption(const QString& text) { FObject->setProperty("caption", text); }

QString TFormLangAtom::caption() const { return FObject->windowTitle(); }
void TFormLangAtom::setCaption(const QString& text) { FObject->setWindowTitle(text); }

QString TTabSheetLangAtom::caption() const {
    const auto [tabs, index] = tabOf(FObject);
    // The caption is the tab's text, or empty when the widget is not a tab page.
    return tabs && index >= 0 ? tabs->tabText(index) : QString();
}

void TTabSheetLangAtom::setCaption(const QString& text) {
    if (const auto [tabs, index] = tabOf(FObject); tabs && index >= 0) tabs->setTabText(index, text);
}

void TTabSheetLangAtom::Save(QStringList& list) const {
    const auto [tabs, index] = tabOf(FObject);
    list << entry(kCaption, caption()) << entry(kHint, tabs && index >= 0 ? tabs->tabToolTip(index) : QString());
}

void TTabSheetLangAtom::Load(const QStringList& list) {
    const auto [tabs, index] = tabOf(FObject);
    // A widget that is not in a tab widget loads nothing.
    if (!tabs || index < 0) return;
    if (auto hint = LangListValue(list, kHint)) tabs->setTabToolTip(index, *hint);
    if (auto text = LangListValue(list, kCaption)) tabs->setTabText(index, *text);
}

// The order of the checks matters. Check boxes, radio buttons and tool buttons are all
// QAbstractButtons, so they are tested before the generic button. A group box becomes a radio
// group only when all its direct buttons are radio buttons. A tab page is tested before the window
// check. Any other widget keeps only its hint, and an object that is neither an action nor a
// widget gets nullptr.
std::unique_ptr<TCustomLangAtom> MakeControlLangAtom(QObject* target) {
    if (auto* action = qobject_cast<QAction*>(target)) return std::make_unique<TMenuItemLangAtom>(action);
    auto* w = qobject_cast<QWidget*>(target);
    if (!w) return nullptr;
    if (qobject_cast<QLabel*>(w)) return std::make_unique<TLabelLangAtom>(w);
    if (qobject_cast<QCheckBox*>(w)) return std::make_unique<TCheckBoxLangAtom>(w);
    if (qobject_cast<QRadioButton*>(w)) return std::make_unique<TRadioButtonLangAtom>(w);
    if (qobject_cast<QToolButton*>(w)) return std::make_unique<TSpeedButtonLangAtom>(w);
    if (qobject_cast<QAbstractButton*>(w)) return std::make_unique<TButtonLangAtom>(w);
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        if (holdsRadioButtons(box)) return std::make_unique<TRadioGroupLangAtom>(w);
        return std::make_unique<TGroupBoxLangAtom>(w);
    }
    if (tabOf(w).first) return std::make_unique<TTabSheetLangAtom>(w);
    if (w->isWindow()) return std::make_unique<TFormLangAtom>(w);
    if (w->metaObject()->indexOfProperty("caption") >= 0) return std::make_unique<TPanelLangAtom>(w);
    return std::make_unique<TControlLangAtom>(w);
}

} // namespace k3
