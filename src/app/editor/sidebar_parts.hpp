#pragma once

#include <QLabel>
#include <QString>

namespace omrel {

// The sidebar's padding is 16; its column starts 3 further out so that the swatch grid's
// selection rings fit, and every other row is inset by those 3 again.
namespace SidebarMetrics {
inline constexpr int padding = 16;
inline constexpr int ringRoom = 3;
} // namespace SidebarMetrics

// Wraps a row so that it lines up with the sidebar's padding.
QWidget* insetRow(QWidget* content);

// The title of a sidebar section: small, semibold, quiet.
class SectionTitle final : public QLabel {
    Q_OBJECT

public:
    explicit SectionTitle(const QString& text, QWidget* parent = nullptr);
};

} // namespace omrel
