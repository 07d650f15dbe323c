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

namespace k3::eventview {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QDate toQDate(TDateTime t) {
    const DateParts p = decodeDateTime(t);
    return QDate(p.year, p.month, p.day);
}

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
    setWindowTitle(qs("Korvan3 events - " + address));
    resize(820, 520);

    day_ = new QDateEdit(this);
    day_->setCalendarPopup(true);
    day_->setDisplayFormat("dd.MM.yyyy");
    type_ = new QComboBox(this);
    type_->addItem("All events", -1);
    for (std::size_t i = 0; i < names_.size(); ++i) type_->addItem(qs(names_[i]), static_cast<int>(i));
    text_ = new QLineEdit(this);
    text_->setPlaceholderText("Find in sender, caption or event");
    text_->setClearButtonEnabled(true);
    refresh_ = new QPushButton("Refresh", this);

    table_ = new QTableWidget(0, 4, this);
    table_->setHorizontalHeaderLabels({"Time", "Event", "Sender", "Caption"});
    table_->verticalHeader()->setVisible(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 80);
    table_->setColumnWidth(1, 200);
    table_->setColumnWidth(2, 200);
    status_ = new QLabel(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Day:", this));
    top->addWidget(day_);
    top->addWidget(type_, 1);
    top->addWidget(text_, 2);
    top->addWidget(refresh_);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(table_, 1);
    all->addWidget(status_);

    connect(day_, &QDateEdit::dateChanged, this, [this] { Refresh(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(type_, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    connect(text_, &QLineEdit::textChanged, this, [this] { applyFilter(); });
}

void TEventViewerForm::ShowDay(TDateTime day) {
    const QDate d = toQDate(day);
    if (day_->date() == d) Refresh();
    else day_->setDate(d);   // refreshes through dateChanged
}

void TEventViewerForm::Refresh() {
    events_.clear();
    complete_ = logger_->GetEventList(events_, fromQDate(day_->date()));
    applyFilter();
}

void TEventViewerForm::applyFilter() {
    const auto shown = filterEvents(events_, type_->currentData().toInt(), text_->text().toStdString(), names_);
    table_->setRowCount(static_cast<int>(shown.size()));
    for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
        const TEvent& e = shown[static_cast<std::size_t>(row)];
        const std::string name = e.EventType >= 0 && static_cast<std::size_t>(e.EventType) < names_.size()
                                     ? names_[static_cast<std::size_t>(e.EventType)]
                                     : "Event type = " + std::to_string(e.EventType);
        const QString cells[] = {qs(formatDateTime("hh:nn:ss", e.Date)), qs(name), qs(e.Sender), qs(e.Caption)};
        for (int col = 0; col < 4; ++col) table_->setItem(row, col, new QTableWidgetItem(cells[col]));
    }
    QString text = QString("%1 events on %2").arg(events_.size()).arg(day_->date().toString("dd.MM.yyyy"));
    if (shown.size() != events_.size()) text += QString(", %1 shown").arg(shown.size());
    if (!complete_)
        text += events_.empty() ? QString(" - the event-log service at %1 does not answer").arg(qs(address_))
                                : QString(" - the list was cut short");
    status_->setText(text);
}

} // namespace k3::eventview
