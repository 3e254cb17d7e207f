#pragma once
// DeviceImportDialog ("DeviceImportDialog"): the offer to import from a camera, a phone or a
// card. It lists the device's photos and clips with their thumbnails, each with a box to
// tick; those the library has already are marked "in the library" and not ticked. Below:
// the folder to copy into (with Browse...), the pattern of the dated folders, and "Delete
// from the device after import" (off). Import closes it with the choices; the import
// itself (discovery/device_import.h) is the caller's.
//
// GUI thread only.

#include "discovery/device_import.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kestrova {

class DeviceImportDialog final : public QDialog {
    Q_OBJECT
public:
    DeviceImportDialog(const std::string& deviceName, std::vector<DeviceItem> items,
                       const DeviceImportOptions& defaults, QWidget* parent = nullptr);

    // The items with the ticks as the user left them.
    std::vector<DeviceItem> Items() const;
    // The destination, pattern and deletion as the user left them.
    DeviceImportOptions Options() const;

    QListWidget* List() const { return m_list; }
    QLineEdit* Destination() const { return m_destination; }
    QLineEdit* Pattern() const { return m_pattern; }
    QCheckBox* DeleteAfter() const { return m_delete; }
    QPushButton* ImportButton() const { return m_import; }

private:
    std::vector<DeviceItem> m_items;
    DeviceImportOptions m_defaults;
    QListWidget* m_list = nullptr;
    QLineEdit* m_destination = nullptr;
    QLineEdit* m_pattern = nullptr;
    QCheckBox* m_delete = nullptr;
    QPushButton* m_import = nullptr;
};

} // namespace kestrova
