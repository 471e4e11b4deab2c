#include "core/text/engine/openmp_regions.hpp"
#include "core/text/text_engine.hpp"
#include "core/text/text_recognition.hpp"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <link.h>

namespace {

bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libtesseract");
}

// The table of the engine module as loaded, null while it is not.
const omrel::TextEngine::Api* loadedModule()
{
    const char* path = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (std::strstr(info->dlpi_name, omrel::TextEngine::moduleName)) {
                *static_cast<const char**>(found) = info->dlpi_name;
                return 1;
            }
            return 0;
        },
        &path);
    void* const module = path ? dlopen(path, RTLD_NOW | RTLD_NOLOAD) : nullptr;
    const auto entry = module ? reinterpret_cast<omrel::TextEngine::EntryPoint>(
                                    dlsym(module, omrel::TextEngine::entryPointName))
                              : nullptr;
    return entry ? entry() : nullptr;
}

} // namespace

// Reads a line of text as the program does, through the engine module rather than engines
// linked in: the module must not be mapped until text is read, and must read it then. The
// replacements of the engine libraries' functions must have taken effect on the way: in the
// module, and in this program, linked as the program is. Exits 0 when all of that holds, 1
// otherwise.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (engineMapped()) {
        std::fprintf(stderr, "module_reader: the engine is mapped before any text is read\n");
        return 1;
    }
    QImage image(600, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font;
        font.setPixelSize(28);
        painter.setFont(font);
        painter.drawText(10, 50, QStringLiteral("Read through the module"));
    }
    const auto text = omrel::TextRecognition::recognize(image, {QStringLiteral("en-US")});
    if (!text || *text != QStringLiteral("Read through the module")) {
        std::fprintf(stderr, "module_reader: read \"%s\"\n", text ? qPrintable(*text) : "(failed)");
        return 1;
    }
    if (!engineMapped())
        return 1;
    const omrel::TextEngine::Api* const module = loadedModule();
    if (!module) {
        std::fprintf(stderr, "module_reader: the engine module's table cannot be found\n");
        return 1;
    }
    const omrel::TextEngine::ReplacementCalls calls = module->replacementCalls();
    const unsigned long long regions = omrel_openmp_regions_run_here();
    std::printf("module_reader: %llu tables of confusable letters left empty, %llu OpenMP regions "
                "run here\n",
                calls.ambiguityTables, regions);
    if (calls.ambiguityTables == 0 || regions == 0) {
        std::fprintf(stderr, "module_reader: a replacement of the engine libraries' functions "
                             "did not take effect\n");
        return 1;
    }
    return 0;
}
