// Small helpers the settings frames build their pages with.
#pragma once

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

namespace k3::settingscontrols {

// The control with the object name that tests and language files know it by.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

// A text field that echoes "*".
inline QLineEdit* passwordField(const char* name) {
    auto* e = named(new QLineEdit, name);
    e->setEchoMode(QLineEdit::Password);
    return e;
}

// The label in front of a field of a form layout.
inline void setFormLabel(QWidget* field, const QString& text) {
    auto* form = field->parentWidget() ? qobject_cast<QFormLayout*>(field->parentWidget()->layout()) : nullptr;
    if (!form) return;
    if (auto* l = qobject_cast<QLabel*>(form->labelForField(field))) l->setText(text);
}

} // namespace k3::settingscontrols
