/*
 * Helpers between a printer's paper and name lists and the print dialog. PapersFromPageSizes gives
 * papers the numbers that SelectedPaperIndex later matches and ApplyPaperAndOrientation writes
 * into a settings block. The display functions only build text; lookups use the raw names and
 * numbers.
 */
#include "output/printer.h"

#include "platform/fixed_format.h"

#include <QSizeF>

#include <cctype>
#include <set>

namespace kestrova {

int SelectedPaperIndex(const std::vector<PaperSize>& papers, const PrinterSettingsBlock& block) {
    if (papers.empty())
        return -1;
    for (std::size_t i = 0; i < papers.size(); ++i) {
        if (papers[i].number == block.paperSize)
            return static_cast<int>(i);
    }
    return 0;
}

void ApplyPaperAndOrientation(PrinterSettingsBlock& block, const std::vector<PaperSize>& papers,
                              int paperIndex, bool portrait) {
    // Both bits are set even when the paper index is out of range and the block keeps its earlier
    // paper.
    block.fields |= PrinterSettingsBlock::kOrientationField | PrinterSettingsBlock::kPaperSizeField;
    if (paperIndex >= 0 && static_cast<std::size_t>(paperIndex) < papers.size()) {
        block.paperSize = papers[static_cast<std::size_t>(paperIndex)].number;
        block.paper = papers[static_cast<std::size_t>(paperIndex)].page;
    }
    block.orientation = portrait ? kPortrait : kLandscape;
}

std::string PaperDisplayName(const PaperSize& paper) {
    const std::string& name = paper.name;
    const std::size_t open = name.find('(');
    if (open != std::string::npos) {
        // Three scans look for a digit, an x and another digit. "A4 (210 x 297 mm)" passes them
        // all and is returned as it is; "Letter (Small)" runs off the end at the first scan and
        // gets its size appended.
        std::size_t i = open + 1;
        auto isDigit = [&](std::size_t k) {
            return std::isdigit(static_cast<unsigned char>(name[k])) != 0;
        };
        while (i < name.size() && !isDigit(i))
            ++i;
        while (i < name.size() && name[i] != 'x' && name[i] != 'X')
            ++i;
        while (i < name.size() && !isDigit(i))
            ++i;
        if (i < name.size())
            return name;
    }
    // One tenth of a millimetre is 1/254 inch, so a "Letter" of 2159 by 2794 reads "Letter (8.5 x
    // 11 in.)".
    constexpr double kInchesPerTenthMm = 0.003937007874015748;
    return name + " (" + FormatSignificantFixed(paper.width * kInchesPerTenthMm, 2) + " x " +
           FormatSignificantFixed(paper.height * kInchesPerTenthMm, 2) + " in.)";
}

std::string PrinterDisplayName(const std::string& name) {
    const std::size_t backslash = name.rfind('\\');
    if (backslash != std::string::npos) {
        const std::string printer = name.substr(backslash + 1);
        // Skips the two leading backslashes: in "\\srv\laser" the last backslash is at 5, so three
        // characters from 2 give "srv".
        const std::string server = backslash > 2 ? name.substr(2, backslash - 2) : std::string();
        return printer + " on " + server;
    }
    // A print service queue on another host.
    const std::size_t at = name.rfind('@');
    // An "@" at either end would leave one side empty, so such names stay unchanged.
    if (at != std::string::npos && at > 0 && at + 1 < name.size())
        return name.substr(0, at) + " on " + name.substr(at + 1);
    return name;
}

int DefaultPrinterIndex(const std::vector<std::string>& printers, const std::string& defaultEntry) {
    // Without a comma, find returns npos and the whole entry is compared. The result is 0 for an
    // empty list too, so check the list before indexing it.
    const std::string name = defaultEntry.substr(0, defaultEntry.find(','));
    for (std::size_t i = 0; i < printers.size(); ++i) {
        if (printers[i] == name)
            return static_cast<int>(i);
    }
    return 0;
}

std::vector<PaperSize> PapersFromPageSizes(const std::vector<QPageSize>& sizes) {
    std::vector<PaperSize> papers;
    std::set<int> used;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const QPageSize& size = sizes[i];
        PaperSize paper;
        paper.name = size.name().toStdString();
        int number = size.windowsId();
        // The insert is tested last, so only otherwise usable numbers are claimed and the first
        // paper with a number keeps it. A later duplicate at position 3 becomes 1003.
        if (number <= 0 || number == 256 || !used.insert(number).second)
            number = 1000 + static_cast<int>(i);
        paper.number = number;
        const QSizeF mm = size.size(QPageSize::Millimeter);
        // Adding 0.5 rounds to the nearest tenth, where the bare cast would cut 2158.9 down to
        // 2158.
        paper.width = static_cast<int>(mm.width() * 10 + 0.5);
        paper.height = static_cast<int>(mm.height() * 10 + 0.5);
        paper.page = size;
        papers.push_back(paper);
    }
    return papers;
}

} // namespace kestrova
