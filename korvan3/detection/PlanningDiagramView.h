// TPlanningDiagramView: the schedule grid control of the settings screen -
// the drawn 7 x 48 grid (Diagram, over a back buffer), the layer box cb, the
// set / clear mode buttons btn1 / btn2 with the skin's glyphs
// ("\Skins\p_ok.bmp", "\Skins\p_cancel.bmp") and the whole-week button btn3.
// The editing itself is TPlanningDiagram's.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "korvan3/detection/PlanningDiagram.h"

class QComboBox;
class QToolButton;
class QPushButton;

namespace k3 {

class TPlanningDiagramView;

// The drawn grid; mouse actions go to the model.
class TPlanningDiagramImage : public QWidget {
public:
    explicit TPlanningDiagramImage(TPlanningDiagramView* owner);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TPlanningDiagramView* owner_;
};

class TPlanningDiagramView : public QWidget {
public:
    explicit TPlanningDiagramView(QWidget* parent = nullptr);

    void AssignData(TWeekPlan* p);
    void SetFields(const std::vector<std::string>& texts, int lastIndex, int firstID = -1,
                   const std::vector<int>& IDs = {});
    void SetBackColor(const QColor& c);
    void SetActiveColor(const QColor& c);
    void SetLineColor(const QColor& c) { FLineColor = c; }
    void SetTextColor(const QColor& c) { FTextColor = c; }
    // The four hints from the language strings ("s_eventType", "s_select",
    // "s_deselect", "s_apply_to_all").
    void ReloadLang(const std::function<std::string(const std::string& key)>& text);
    void Draw();
    // The shared glyphs, loaded once per process.
    static void LoadIcons();

    TPlanningDiagram& model() { return model_; }
    const QImage& buffer() const { return Buffer; }
    int drawCount() const { return drawCount_; }

    // --- controls, in their declared order ---
    QComboBox* cb = nullptr;
    QToolButton* btn1 = nullptr;
    QToolButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;
    TPlanningDiagramImage* Diagram = nullptr;

    QColor FLineColor = Qt::black;
    QColor FTextColor = Qt::black;
    QColor FBackColor;
    QColor FActiveColor = QColor(0x00, 0x80, 0x00);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class TPlanningDiagramImage;
    void layoutControls();

    TPlanningDiagram model_;
    QImage Buffer;
    int drawCount_ = 0;
};

} // namespace k3
