// The folding panels of the main window's right-hand column: a group of
// category panels, each a caption bar over its content. Expanding one
// collapses the others and gives it the height the others' captions leave.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace k3 {

class TCategoryPanelGroup;

class TCategoryPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    static constexpr int kHeaderHeight = 22;

    TCategoryPanel(const QString& caption, TCategoryPanelGroup* group);
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    bool expanded() const { return expanded_; }
    // Called after the panel expanded (add-on panels show their add-on here).
    std::function<void(TCategoryPanel*)> onExpand;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    friend class TCategoryPanelGroup;
    void setExpanded(bool on);

    TCategoryPanelGroup* group_;
    QString caption_;
    QWidget* content_ = nullptr;
    bool expanded_ = false;
};

class TCategoryPanelGroup : public QWidget {
    Q_OBJECT
public:
    explicit TCategoryPanelGroup(QWidget* parent);
    TCategoryPanel* addPanel(const QString& caption);
    void removePanel(TCategoryPanel* panel);
    void expand(TCategoryPanel* panel);
    void collapseAll();
    const std::vector<TCategoryPanel*>& panels() const { return panels_; }
    // Height of an expanded panel: group height - header x (panels - 1) - 5 x panels.
    int expandedHeight() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();
    std::vector<TCategoryPanel*> panels_;
};

} // namespace k3
