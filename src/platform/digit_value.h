#pragma once
// The value of one digit character, for the parsers of numbers in outside text (HTTP chunk
// sizes, IPv4 literals, identifiers, preference files, XML character references). ASCII
// only: a digit of another script is no digit here.

namespace kestrova {

// 0-9 for '0'-'9', 10-35 for 'a'-'z' and 'A'-'Z' (as strtol reads the digits of bases up to
// 36); -1 for any other character.
inline int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return -1;
}

// 0-15 for a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'); -1 for any other character.
inline int HexDigitValue(char c) {
    const int value = DigitValue(c);
    return value < 16 ? value : -1;
}

} // namespace kestrova
