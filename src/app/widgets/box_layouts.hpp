#pragma once

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

// Rows and columns of widgets laid out edge to edge on their owner, `spacing` apart.
namespace omrel::Box {

QHBoxLayout* row(QWidget* owner, int spacing);
QVBoxLayout* column(QWidget* owner, int spacing);

} // namespace omrel::Box
