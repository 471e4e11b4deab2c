// The engine library keeps the image of every line it reads as a PNG file in memory, written at
// zlib's default compression and decoded again straight away: some 2 % of the time a page
// takes. Line images the library writes so without asking for a compression of their own are
// stored uncompressed instead, which is still PNG and reads back the same. The library calls
// the writer through its dynamic symbol table; this definition comes before the imaging
// library's where the engines are loaded (the engine module, or a program that links them in).
// A library that writes its line images otherwise, or under another name, compresses them as
// before. Each line image stored so is counted, so that the module's test can tell that this
// takes effect.

#include "core/text/engine/replacement_calls.hpp"

#include <leptonica/allheaders.h>

#include <dlfcn.h>

extern "C" __attribute__((visibility("default"))) l_ok pixWriteMem(l_uint8** data, size_t* size,
                                                                   PIX* pix, l_int32 format)
{
    static const auto write = reinterpret_cast<l_ok (*)(l_uint8**, size_t*, PIX*, l_int32)>(
        dlsym(RTLD_NEXT, "pixWriteMem"));
    // Without the imaging library's own writer nothing can be written.
    if (!write)
        return 1;
    // 10 to 19 in `special` ask the PNG writer for zlib's compression level 0 to 9.
    constexpr l_int32 storedPng = 10;
    if (format != IFF_PNG || !pix || pix->special != 0)
        return write(data, size, pix, format);
    ++omrel::TextEngine::replacementCalls.lineImages;
    pix->special = storedPng;
    const l_ok written = write(data, size, pix, format);
    pix->special = 0;
    return written;
}
