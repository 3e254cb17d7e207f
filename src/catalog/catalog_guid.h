#pragma once
// The 16-byte identifiers of photos (Asset.ID) and catalogs (Singletons.DBGUID): random
// (version 4) UUIDs, kept as 16 bytes in the standard byte order and shown in the
// standard 36-character text form ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrova {

using Guid = std::array<std::uint8_t, 16>;

// A new random version-4 UUID. Seeded once per thread from the system's random source;
// cheap enough for a bulk import.
Guid NewGuid();

// The 36-character text form, lower case.
std::string GuidToText(std::span<const std::uint8_t> bytes);

// Reads the 36-character form (either letter case, optionally in braces). Anything else,
// including a wrong length or a stray character, gives no value.
std::optional<Guid> GuidFromText(std::string_view text);

// The identifier held in a blob column: the 16 bytes, or all zero when the blob has
// another length.
Guid GuidFromBlob(std::span<const std::uint8_t> bytes);

} // namespace kestrova
