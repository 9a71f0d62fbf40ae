/*
 * Builds an XmitFile and opens its handle in binary mode, returning null when that fails.
 */
#include "xmit_file_probe.h"

namespace opl {

std::unique_ptr<XmitFile> XmitFileProbe::openRecords(const std::string& path) {
    std::unique_ptr<XmitFile> file(new XmitFile());
    file->handle_.path = path;
    file->handle_.binary = true;
    if (fileOpen(file->handle_).failed()) return nullptr;
    return file;
}

}  // namespace opl
