#pragma once

#include <QAbstractButton>
#include <QStringList>

class QMenu;

namespace omrel {

// A button that shows a title and opens a menu of items, the current one with a checkmark
// before it. Choosing an item reports its index; the title is the owner's to set.
class PullDown final : public QAbstractButton {
    Q_OBJECT

public:
    explicit PullDown(QWidget* parent = nullptr);
    ~PullDown() override;

    void setItems(const QStringList& titles);
    const QStringList& items() const { return items_; }
    void showCurrent(int index);
    int current() const { return current_; }

    // The menu as it shows now; filled again each time it opens.
    QMenu* menu() const { return menu_; }
    void openMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fillMenu();

    QStringList items_;
    int current_ = -1;
    QMenu* menu_;
};

} // namespace omrel
