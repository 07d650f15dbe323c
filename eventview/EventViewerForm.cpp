/*
 * Builds the event viewer window and keeps it in step with the event-log service. Refresh asks the
 * logger for the whole picked day into events_ and records whether the answer was complete.
 * applyFilter then rebuilds the table from that cached list through filterEvents, so changing the
 * type or text filter never contacts the service, while changing the date or clicking the button
 * does. The status line counts the whole day, adds the shown count when filtering hides rows, and
 * explains an incomplete answer.
 */
#include "eventview/EventViewerForm.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "eventview/ViewerOptions.h"
#include "korvan3/events/EventNames.h"
#include "korvan3/shell/lang/ProgramTexts.h"

namespace k3::eventview {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
// The viewer's texts in the language of its command line (see main).
QString text(const char* key) { return LangText(QStringLiteral("EventViewer"), QString::fromLatin1(key)); }

// Only year, month and day reach QDate, so any moment of a day maps to that day's date and the
// time of day is dropped.
QDate toQDate(TDateTime t) {
    const DateParts p = decodeDateTime(t);
    return QDate(p.year, p.month, p.day);
}

// Builds a TDateTime from year, month and day only; the other DateParts fields keep their
// defaults, so the result is the picked day with no time of day from the picker.
TDateTime fromQDate(const QDate& d) {
    DateParts p;
    p.year = d.year();
    p.month = d.month();
    p.day = d.day();
    return encodeDateTime(p);
}

} // namespace

TEventViewerForm::TEventViewerForm(std::shared_ptr<TEventLogger> logger, const std::string& address,
                                   const std::string& langCode)
    : logger_(std::move(logger)), address_(address), names_(events::eventTypeNames(langCode)) {
    setWindowTitle(text("s_ev_title") + " - " + qs(address));
    resize(820, 520);

    day_ = new QDateEdit(this);
    day_->setCalendarPopup(true);
    day_->setDisplayFormat("dd.MM.yyyy");
    type_ = new QComboBox(this);
    // The first entry carries -1, which filterEvents reads as every type; each later entry carries
    // its index in names_, which is the event type number it filters on.
    type_->addItem(text("s_ev_all"), -1);
    for (std::size_t i = 0; i < names_.size(); ++i) type_->addItem(qs(names_[i]), static_cast<int>(i));
    text_ = new QLineEdit(this);
    text_->setPlaceholderText(text("s_ev_find"));
    text_->setClearButtonEnabled(true);
    refresh_ = new QPushButton(text("s_ev_refresh"), this);

    // Four columns, in the order of the cells built in applyFilter: time, type name, sender,
    // caption.
    table_ = new QTableWidget(0, 4, this);
    table_->setHorizontalHeaderLabels(
        {text("s_ev_time"), text("s_ev_event"), text("s_ev_sender"), text("s_ev_caption")});
    table_->verticalHeader()->setVisible(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 80);
    table_->setColumnWidth(1, 200);
    table_->setColumnWidth(2, 200);
    status_ = new QLabel(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(text("s_ev_day"), this));
    top->addWidget(day_);
    top->addWidget(type_, 1);
    top->addWidget(text_, 2);
    top->addWidget(refresh_);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(table_, 1);
    all->addWidget(status_);

    // Date changes and the button ask the service again; the type and text filters only re-filter
    // the day already held in events_.
    connect(day_, &QDateEdit::dateChanged, this, [this] { Refresh(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(type_, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    connect(text_, &QLineEdit::textChanged, this, [this] { applyFilter(); });
}

void TEventViewerForm::ShowDay(TDateTime day) {
    const QDate d = toQDate(day);
    // Setting the date the picker already shows emits no dateChanged, so that case must call
    // Refresh itself or the day would not be fetched.
    if (day_->date() == d) Refresh();
    else day_->setDate(d);   // refreshes through dateChanged
}

void TEventViewerForm::Refresh() {
    // Cleared first so the list holds only what this answer brought; complete_ keeps the logger's
    // result for the status line.
    events_.clear();
    complete_ = logger_->GetEventList(events_, fromQDate(day_->date()));
    applyFilter();
}

void TEventViewerForm::applyFilter() {
    const auto shown = filterEvents(events_, type_->currentData().toInt(), text_->text().toStdString(), names_);
    table_->setRowCount(static_cast<int>(shown.size()));
    for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
        const TEvent& e = shown[static_cast<std::size_t>(row)];
        // Type numbers outside names_ show as "Event type = N", the same text filterEvents
        // searches, so a filter on that text finds the row it shows.
        const std::string name = e.EventType >= 0 && static_cast<std::size_t>(e.EventType) < names_.size()
                                     ? names_[static_cast<std::size_t>(e.EventType)]
                                     : "Event type = " + std::to_string(e.EventType);
        const QString cells[] = {qs(formatDateTime("hh:nn:ss", e.Date)), qs(name), qs(e.Sender), qs(e.Caption)};
        for (int col = 0; col < 4; ++col) table_->setItem(row, col, new QTableWidgetItem(cells[col]));
    }
    // The count is of the whole day, not of the shown rows: three events with a text filter
    // leaving one still start with the three, then add the shown one.
    QString line = text("s_ev_count").arg(events_.size()).arg(day_->date().toString("dd.MM.yyyy"));
    if (shown.size() != events_.size()) line += ", " + text("s_ev_shown").arg(shown.size());
    // An incomplete answer with no events at all is reported as the service at address_ not
    // answering; with some events it is reported as cut short.
    if (!complete_)
        line += " - " + (events_.empty() ? text("s_ev_no_answer").arg(qs(address_)) : text("s_ev_cut"));
    status_->setText(line);
}

} // namespace k3::eventview
