#pragma once
// Texts of the string table in widgets. The table holds UTF-8; Text() is the one way a
// widget turns it into a QString. Qt reads "&" in a button's, tab's or menu entry's label as
// the mark of the next letter's mnemonic ("Make B & W" would read "Make B _W"); the table's
// texts are shown as they are, so LabelText() doubles each "&". Tool tips take Text().

#include <QString>

#include <string>

namespace kestrova {

inline QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

inline QString LabelText(QString text) {
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

inline QString LabelText(const std::string& text) {
    return LabelText(QString::fromStdString(text));
}

} // namespace kestrova
