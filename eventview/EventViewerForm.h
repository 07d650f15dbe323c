// TEventViewerForm: the event viewer's window. A day picker, a filter by
// type and by text, and the table of the day's events (time, type name,
// sender, caption) as the event-log service lists them.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "korvan3/events/EventLogger.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace k3::eventview {

class TEventViewerForm : public QWidget {
    Q_OBJECT
public:
    // Lists through `logger` (its GetEventList), names from the language file.
    TEventViewerForm(std::shared_ptr<TEventLogger> logger, const std::string& address, const std::string& langCode);

    // Shows the day (and asks the service for it).
    void ShowDay(TDateTime day);
    void Refresh();

    QDateEdit* dayPicker() const { return day_; }
    QComboBox* typeFilter() const { return type_; }
    QLineEdit* textFilter() const { return text_; }
    QPushButton* refreshButton() const { return refresh_; }
    QTableWidget* table() const { return table_; }
    QLabel* status() const { return status_; }

private:
    void applyFilter();

    std::shared_ptr<TEventLogger> logger_;
    std::string address_;
    std::vector<std::string> names_;
    std::vector<TEvent> events_;   // the whole day
    bool complete_ = true;
    QDateEdit* day_ = nullptr;
    QComboBox* type_ = nullptr;
    QLineEdit* text_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace k3::eventview
