// The date picker of the archive panel.
#include "korvan3/archive/MiniCalendar.h"

#include <QMouseEvent>

#include <vector>

#include "Vaultdev.h"
#include "korvan3/controls/Skin.h"
#include "korvan3/core/VaultdevInstance.h"

namespace k3 {

TMiniCalendar::TMiniCalendar(QWidget* owner) : TBaseKorvanComponent(owner) {}

// Days is empty until the base class has laid out a month, so there is nothing to refill before
// that.
void TMiniCalendar::SetCamera(const QString& serverName, const QString& camName)
{
    ServerName = serverName;
    CamName = camName;
    if (!Days.empty()) {
        FillDays();
        Changed();
    }
}

void TMiniCalendar::SetSkin()
{
    Colors[0] = skinColor(scCalendar0);
    Colors[1] = skinColor(scCalendar1);
    // Index 2 reuses the field colour scCalendar0.
    Colors[2] = skinColor(scCalendar0);
    Colors[3] = skinColor(scCalendar3);
    backColor = skinColor(scCalendarBack);
    setBackColor(backColor);
}

void TMiniCalendar::FillDays()
{
    TSimpleCalendar::FillDays();
    // An empty month layout has no days to query.
    if (DaysInMonth <= 0)
        return;
    DateParts first;
    first.year = CY;
    first.month = CM;
    first.day = 1;
    // The range is inclusive in whole days. For a 30-day month it runs from the first day to the
    // first day plus 29, filling 30 bytes where index 0 is the 1st.
    const TDateTime from = encodeDateTime(first);
    std::vector<std::uint8_t> marked(static_cast<std::size_t>(DaysInMonth), 0);
    const std::string server = ServerName.toStdString();
    const std::string cam = CamName.toStdString();
    // Without a camera the days of the whole archive are marked (the archive
    // player's calendar, before any camera is chosen).
    const bool whole = server.empty() && cam.empty();
    // Without server and camera the whole archive's days are asked for; otherwise only that
    // camera's days on that server are.
    const bool ok = whole ? GetDays(vaultdevInstance(), marked.data(), DaysInMonth, from, from + DaysInMonth - 1)
                          : GetDaysEx(vaultdevInstance(), marked.data(), DaysInMonth, from, from + DaysInMonth - 1,
                                      server.c_str(), cam.c_str());
    // On failure, or for unmarked days, the flags the base class set stay as they are.
    if (ok) {
        for (std::size_t i = 0; i < marked.size(); ++i) {
            if (marked[i]) {
                // A day with records is both highlighted and made clickable.
                Days[i].Selected = true;
                Days[i].AllowClick = true;
            }
        }
    }
}

void TMiniCalendar::DrawBackground(QImage& target)
{
    target.fill(backColor);
}

void TMiniCalendar::Draw()
{
    // The background is drawn first, the calendar is painted over it into Buffer, and update()
    // then schedules the widget repaint.
    drawBackground();
    DrawCalendar(Buffer);
    update();
}

void TMiniCalendar::Changed()
{
    Draw();
}

void TMiniCalendar::mousePressEvent(QMouseEvent* event)
{
    // Only the left button clicks. The event is accepted for every button so it does not reach the
    // parent.
    if (event->button() == Qt::LeftButton)
        Click(event->position().toPoint());
    event->accept();
}

} // namespace k3
