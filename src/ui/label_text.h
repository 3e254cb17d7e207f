#pragma once
// Texts of the string table on buttons, tabs and menu entries. Qt reads "&" in such a label
// as the mark of the next letter's mnemonic ("Make B & W" would read "Make B _W"); the
// table's texts are shown as they are, so each "&" is doubled. Tool tips take the text
// unchanged.

#include <QString>

#include <string>

namespace kestrova {

inline QString LabelText(QString text) {
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

inline QString LabelText(const std::string& text) {
    return LabelText(QString::fromStdString(text));
}

} // namespace kestrova
