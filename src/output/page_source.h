#pragma once
// The protocol between whoever prints or previews and what draws the pages. Calls come in
// this order: BeginDocument; for each page HasPage, PageSettings, BeginPage, DrawPage,
// EndPage; then EndDocument. All calls come from one thread (the print job's or the
// preview's) while the owner waits.

#include "output/printer_settings_block.h"

#include <optional>

class QPainter;

namespace kestrova {

class PageSource {
public:
    virtual ~PageSource() = default;
    virtual void BeginDocument(QPainter& surface) = 0;
    virtual bool HasPage(int page) = 0;
    // The settings the page needs, or nothing to keep the current ones. `previousPage` is
    // 0 for the first page.
    virtual std::optional<PrinterSettingsBlock> PageSettings(int previousPage, int page) = 0;
    virtual void BeginPage(int page, QPainter& surface) = 0;
    // False when the drawing stopped because a cancel was requested.
    virtual bool DrawPage(int page, QPainter& surface) = 0;
    virtual void EndPage(int page, QPainter& surface) = 0;
    virtual void EndDocument(QPainter& surface, bool cancelled) = 0;
};

} // namespace kestrova
