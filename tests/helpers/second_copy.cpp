#include "app/shell/single_instance.hpp"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A later copy of the program in a process of its own: second_copy [--timeout MS] FOLDER
// [FILE...]. Exits 0 when it handed its files over, 3 when it found no running copy, 1 on an
// error.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int first = 1;
    std::chrono::milliseconds timeout = omrel::SingleInstance::defaultTimeout;
    if (argc > 2 && std::strcmp(argv[1], "--timeout") == 0) {
        timeout = std::chrono::milliseconds(std::atoi(argv[2]));
        first = 3;
    }
    if (argc <= first)
        return 2;
    // The files as the bytes they came as, as the program takes them.
    QByteArrayList files;
    for (int i = first + 1; i < argc; ++i)
        files << QByteArray(argv[i]);
    omrel::SingleInstance instance(QString::fromLocal8Bit(argv[first]));
    instance.setTimeout(timeout);
    const auto claimed = instance.claim(files);
    if (!claimed) {
        std::fprintf(stderr, "second_copy: %s\n", qPrintable(claimed.error()));
        return 1;
    }
    return *claimed == omrel::SingleInstance::Claim::handedOver ? 0 : 3;
}
