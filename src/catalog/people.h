#pragma once
// The persons known to the catalog (the People view). Singletons.CurrentPersonID names the
// person who uses the program ("Tarnwell User" in a new catalog). Writes commit under the
// catalog's AutoCommit policy and block on the catalog file.

#include "catalog/catalog_guid.h"

#include <cstdint>
#include <string>

namespace kestrova {

class PhotoCatalog;

// One People row, named by its PersonID. Reads give empty texts and writes do nothing for
// an invalid person (no row with that number).
class Person {
public:
    Person() = default;
    Person(PhotoCatalog* catalog, std::int32_t personId) : m_catalog(catalog), m_id(personId) {}

    bool IsValid() const { return m_catalog != nullptr && m_id >= 0; }
    std::int32_t PersonID() const { return m_id; }
    std::string Fullname() const;
    std::string Email() const;
    void SetFullname(const std::string& name);
    void SetEmail(const std::string& email);

private:
    std::string ReadText(const char* sql) const;
    void WriteText(const char* sql, const std::string& text);

    PhotoCatalog* m_catalog = nullptr;
    std::int32_t m_id = -1;
};

// Adds a person with the next PersonID and a new unique identifier.
Person AddPerson(PhotoCatalog& catalog, const std::string& fullname, const std::string& email);
// The person with that number; -1 means CurrentPersonID. Invalid when there is no row.
Person GetPerson(PhotoCatalog& catalog, std::int32_t personId);

} // namespace kestrova
