// TMiniCalendar: the archive panel's date picker - the month calendar drawn
// on a panel, with the days on which the camera's server has records marked
// and clickable (from the storage library's GetDaysEx).
#pragma once

#include <QColor>
#include <QString>

#include "korvan3/archive/SimpleCalendar.h"
#include "korvan3/controls/BaseKorvanComponent.h"

class QMouseEvent;

namespace k3 {

class TMiniCalendar : public TBaseKorvanComponent, public TSimpleCalendar {
    Q_OBJECT
public:
    explicit TMiniCalendar(QWidget* owner = nullptr);

    // The camera whose record days are marked; the shown month is filled again.
    void SetCamera(const QString& serverName, const QString& camName);

    // Colours from the current skin: fields 30, texts 31, today's frame 33,
    // background 34.
    void SetSkin();

    void Draw() override;


    QString CamName;
    QString ServerName;
    QColor backColor = Qt::black;

protected:
    void FillDays() override;
    void DrawBackground(QImage& target) override;
    void Changed() override;

    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace k3
