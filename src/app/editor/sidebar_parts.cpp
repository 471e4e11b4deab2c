#include "app/editor/sidebar_parts.hpp"

#include "app/widgets/theme.hpp"

#include <QVBoxLayout>

namespace omrel {

QWidget* insetRow(QWidget* content)
{
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(SidebarMetrics::ringRoom, 0, SidebarMetrics::ringRoom, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return holder;
}

SectionTitle::SectionTitle(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setFont(Theme::font(Theme::TextStyle::subheadline, QFont::DemiBold));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Theme::secondary(*this));
    setPalette(palette);
}

} // namespace omrel
