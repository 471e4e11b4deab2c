#include "app/shell/single_instance.hpp"

#include <QCoreApplication>

#include <cstdio>

// A later copy of the program in a process of its own: second_copy FOLDER [FILE...]. Exits 0
// when it handed its files over, 3 when it found no running copy, 1 on an error.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    // The files as the bytes they came as, as the program takes them.
    QByteArrayList files;
    for (int i = 2; i < argc; ++i)
        files << QByteArray(argv[i]);
    omrel::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    const auto claimed = instance.claim(files);
    if (!claimed) {
        std::fprintf(stderr, "second_copy: %s\n", qPrintable(claimed.error()));
        return 1;
    }
    return *claimed == omrel::SingleInstance::Claim::handedOver ? 0 : 3;
}
