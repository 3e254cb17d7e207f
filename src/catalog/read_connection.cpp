#include "catalog/read_connection.h"

#include <stdexcept>
#include <utility>

namespace kestrova {

ReadConnection::ReadConnection(std::string path, int busyTimeoutMs, std::string password)
    : m_path(std::move(path)), m_busyTimeoutMs(busyTimeoutMs), m_password(std::move(password)) {}

SqlConnection& ReadConnection::Use() {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id owner{};
    // The first caller takes the connection; the exchange makes a second thread that
    // comes at the same moment see the owner instead of racing it.
    if (!m_thread.compare_exchange_strong(owner, self) && owner != self)
        throw std::logic_error("the read connection to " + DisplayLocation(m_path) +
                               " belongs to another thread");
    if (!m_db || !m_db->IsOpen())
        m_db = OpenSqlConnection(m_path, SqlOpenMode::ReadOnly, m_busyTimeoutMs, m_password);
    return *m_db;
}

} // namespace kestrova
