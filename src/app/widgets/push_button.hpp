#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QString>

namespace omrel {

// A text button with an optional symbol before its title, drawn the same on every desktop.
class PushButton final : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind {
        bordered,  // the default look
        prominent, // filled with the accent colour: the main action of a group
    };
    enum class Size { regular, large };

    explicit PushButton(QWidget* parent = nullptr);

    void setKind(Kind kind);
    void setControlSize(Size size);
    void setTitleWeight(QFont::Weight weight);
    // A symbol name of Icons; empty for none.
    void setSymbol(const QString& name);
    const QString& symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int barHeight() const;
    QFont titleFont() const;

    Kind kind_ = Kind::bordered;
    Size size_ = Size::regular;
    QFont::Weight weight_ = QFont::Normal;
    QString symbol_;
};

} // namespace omrel
