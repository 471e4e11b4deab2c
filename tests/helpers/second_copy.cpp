#include "app/shell/single_instance.hpp"

#include <QCoreApplication>

#include <cstdio>

// A later copy of the program in a process of its own: second_copy FOLDER [FILE...]. Exits 0
// when it handed its files over, 3 when it found no running copy, 1 on an error.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return 2;
    omrel::SingleInstance instance(arguments.takeFirst());
    const auto claimed = instance.claim(arguments);
    if (!claimed) {
        std::fprintf(stderr, "second_copy: %s\n", qPrintable(claimed.error()));
        return 1;
    }
    return *claimed == omrel::SingleInstance::Claim::handedOver ? 0 : 3;
}
