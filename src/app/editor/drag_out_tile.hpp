#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QDrag;

namespace omrel {

class EditorModel;

// A dashed tile that drags the finished image into another program as a file. A drag writes
// the export into a new private folder and offers that file to copy; the program's own
// windows refuse it.
class DragOutTile final : public QWidget {
    Q_OBJECT

public:
    static constexpr int tileHeight = 40;
    // The preview under the pointer fits this square, in points.
    static constexpr int previewSide = 180;

    // Runs the drag offering `actions` and returns what the receiver did; the real one
    // (QDrag::exec) blocks until the drop.
    using DragRunner = std::function<Qt::DropAction(QDrag& drag, Qt::DropActions actions)>;

    explicit DragOutTile(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);

    void setDragRunner(DragRunner runner) { runner_ = std::move(runner); }
    bool isHovering() const { return hovering_; }

    // The size of the preview of an image of `imageSize`: the whole image fitted into the
    // preview square, at least one pixel a side; empty for an empty image.
    static QSize previewSize(const QSize& imageSize, double devicePixelRatio);
    // The written file read back at the preview's size (never decoded larger than the file
    // is); a null image when it cannot be read.
    static QImage preview(const QString& path, double devicePixelRatio);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovering(bool hovering);
    void startDrag();

    std::shared_ptr<EditorModel> model_;
    DragRunner runner_;
    bool hovering_ = false;
    // The press a drag may start from; cleared once a drag was tried, so a failed export is
    // not written again on every move of the same press.
    std::optional<QPoint> pressedAt_;
    bool dragging_ = false;
};

} // namespace omrel
