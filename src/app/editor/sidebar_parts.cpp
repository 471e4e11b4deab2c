/*
 * Gives sidebar rows a common inset and makes section titles read as headings. The first
 * SectionTitle built installs a process-wide accessibility factory, and Qt then asks that factory
 * for an interface when assistive technology queries a title.
 */
#include "app/editor/sidebar_parts.hpp"

#include "app/widgets/theme.hpp"

#include <QAccessibleWidget>
#include <QVBoxLayout>

namespace omrel {

namespace {

// Assistive technology announces a section title as a heading.
class HeadingAccessible final : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Heading) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* headingFactory(const QString& className, QObject* object)
{
    // Qt passes the meta-object's class name, namespace included, so this string has to change
    // along with the class. Returning null for other classes lets Qt go on to its other factories.
    if (className == QLatin1String("omrel::SectionTitle") && object && object->isWidgetType())
        return new HeadingAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

QWidget* insetRow(QWidget* content)
{
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(SidebarMetrics::ringRoom, 0, SidebarMetrics::ringRoom, 0);
    layout->setSpacing(0);
    // The layout makes the holder the parent of the content, which is then deleted with it.
    layout->addWidget(content);
    return holder;
}

SectionTitle::SectionTitle(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // A static initialiser runs once, so further titles do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setTextFormat(Qt::PlainText);
    setFont(Theme::font(Theme::TextStyle::subheadline, QFont::DemiBold));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Theme::secondary(*this));
    setPalette(palette);
}

} // namespace omrel
