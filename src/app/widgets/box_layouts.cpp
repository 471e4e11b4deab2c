/*
 * Builds Qt box layouts with zero margins; row() and column() differ only in the layout class they
 * pass to the shared template.
 */
#include "app/widgets/box_layouts.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace omrel::Box {

namespace {

template <typename Layout> Layout* edgeToEdge(QWidget* owner, int spacing)
{
    // Given an owner, the constructor installs the layout on it, and the owner then deletes it.
    auto* layout = new Layout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

QHBoxLayout* row(QWidget* owner, int spacing)
{
    return edgeToEdge<QHBoxLayout>(owner, spacing);
}

QVBoxLayout* column(QWidget* owner, int spacing)
{
    return edgeToEdge<QVBoxLayout>(owner, spacing);
}

} // namespace omrel::Box
