// The items of a language page: one object per registered text, holding its
// target (a string variable or a control) and moving texts between the
// target and a list of comma-text entries.
//
//   TStringLangAtom      QString variable   first entry (empty list: empty text)
//   TMenuItemLangAtom    QAction            "Caption=" text, "Hint=" tool tip
//   TControlLangAtom     any other QWidget  "Hint=" tool tip
//   TLabelLangAtom       QLabel             "Caption=" text, then as a control
//   TButtonLangAtom      QPushButton (and other plain buttons)
//   TSpeedButtonLangAtom QToolButton
//   TCheckBoxLangAtom    QCheckBox
//   TRadioButtonLangAtom QRadioButton
//   TGroupBoxLangAtom    QGroupBox          its title
//   TRadioGroupLangAtom  QGroupBox of radio buttons
//   TPanelLangAtom       a widget with a "caption" property (the drawn panels)
//   TFormLangAtom        a window           its title
//   TTabSheetLangAtom    a page of a QTabWidget   its tab's text and tool tip
// The last nine load the hint first, then the caption, and save
// "Caption=" then "Hint=". Entries are looked up by name without regard to
// case, the first of a name counting; an absent entry leaves that text alone.
//
// A target dies with its window: every item watches it (a string variable
// through the object that owns it) and is skipped once it is gone.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QAction;
class QWidget;

namespace k3 {

class TCustomLangAtom {
public:
    virtual ~TCustomLangAtom() = default;
    // Appends the target's current texts to `list`.
    virtual void Save(QStringList& list) const = 0;
    // Applies `list` to the target.
    virtual void Load(const QStringList& list) = 0;
    // The target still exists.
    bool Alive() const { return !watched_ || guard_; }

protected:
    explicit TCustomLangAtom(QObject* guard) : guard_(guard), watched_(guard != nullptr) {}

private:
    QPointer<QObject> guard_;
    bool watched_;
};

// The value of entry `name` ("Caption", "Hint") in a list of "name=value"
// entries; nullopt when there is none.
std::optional<QString> LangListValue(const QStringList& list, const QString& name);

class TStringLangAtom : public TCustomLangAtom {
public:
    // `owner` (may be null for a program-wide variable): the object whose
    // lifetime the variable shares.
    TStringLangAtom(QString* target, QObject* owner);
    void Save(QStringList& list) const override;
    void Load(const QStringList& list) override;
    QString* Target() const { return FObject; }

private:
    QString* FObject;
};

class TMenuItemLangAtom : public TCustomLangAtom {
public:
    explicit TMenuItemLangAtom(QAction* target);
    void Save(QStringList& list) const override;
    void Load(const QStringList& list) override;

private:
    QPointer<QAction> FObject;
};

class TControlLangAtom : public TCustomLangAtom {
public:
    explicit TControlLangAtom(QWidget* target);
    void Save(QStringList& list) const override;
    void Load(const QStringList& list) override;

protected:
    QPointer<QWidget> FObject;
};

class TLabelLangAtom : public TControlLangAtom {
public:
    using TControlLangAtom::TControlLangAtom;
    void Save(QStringList& list) const override;
    void Load(const QStringList& list) override;
};

// The controls with a caption of their own: hint first, then the caption.
class TCaptionControlLangAtom : public TControlLangAtom {
public:
    using TControlLangAtom::TControlLangAtom;
    void Save(QStringList& list) const override;
    void Load(const QStringList& list) override;

protected:
    virtual QString caption() const = 0;
    virtual void setCaption(const QString& text) = 0;
};

// Buttons of every kind (push, tool, check, radio): their text.
class TButtonLangAtom : public TCaptionControlLangAtom {
public:
    using TCaptionControlLangAtom::TCaptionControlLangAtom;

protected:
    QString caption() const override;
    void setCaption(const QString& text) override;
};
class TSpeedButtonLangAtom : public TButtonLangAtom {
public:
    using TButtonLangAtom::TButtonLangAtom;
};
class TCheckBoxLangAtom : public TButtonLangAtom {
public:
    using TButtonLangAtom::TButtonLangAtom;
};
class TRadioButtonLangAtom : public TButtonLangAtom {
public:
    using TButtonLangAtom::TButtonLangAtom;
};

class TGroupBoxLangAtom : public TCaptionControlLangAtom {
public:
    using TCaptionControlLangAtom::TCaptionControlLangAtom;

protected:
    QString caption() const override;
    void setCaption(const QString& text) override;
};
class TRadioGroupLangAtom : public TGroupBoxLangAtom {
public:
    using TGroupBoxLangAtom::TGroupBoxLangAtom;
};

class TPanelLangAtom : public TCaptionControlLangAtom {
public:
    using TCaptionControlLangAtom::TCaptionControlLangAtom;

protected:
    QString caption() const override;
    void setCaption(const QString& text) override;
};

class TFormLangAtom : public TCaptionControlLangAtom {
public:
    using TCaptionControlLangAtom::TCaptionControlLangAtom;

protected:
    QString caption() const override;
    void setCaption(const QString& text) override;
};

// A page of a tab widget: its caption and hint are its tab's.
class TTabSheetLangAtom : public TCaptionControlLangAtom {
public:
    using TCaptionControlLangAtom::TCaptionControlLangAtom;
    void Save(QStringList& list) const override;
    void Load(const QStringList& list) override;

protected:
    QString caption() const override;
    void setCaption(const QString& text) override;
};

// The item for a control, by its kind; null for an object that is neither a
// widget nor an action.
std::unique_ptr<TCustomLangAtom> MakeControlLangAtom(QObject* target);

} // namespace k3
