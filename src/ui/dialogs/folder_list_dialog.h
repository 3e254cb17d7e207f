#pragma once
// The dialog that lists the folder list for picking one ("Show folder in strip" / "Remove
// folder from list"), and the folder choice's pickers built on it and on the system's
// folder browser.
//
// A folder's name is shown as well as it can be (bytes that are not UTF-8 show as U+FFFD),
// while the folder picked is always the list's own bytes.

#include "window_models/folder_chooser.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace kestrova {

class FolderListDialog final : public QDialog {
    Q_OBJECT
public:
    FolderListDialog(const std::vector<std::string>& folders, const std::string& title,
                     const std::string& buttonText, QWidget* parent = nullptr);

    // The position in `folders` of the folder picked, none before the dialog was accepted
    // or when nothing was picked.
    std::optional<std::size_t> PickedIndex() const;

    QListWidget* List() const { return m_list; }
    QPushButton* PickButton() const { return m_pick; }

private:
    QListWidget* m_list = nullptr;
    QPushButton* m_pick = nullptr;
};

// FolderPicker with FolderListDialog, modal over `parent`.
class FolderListPicker final : public FolderPicker {
public:
    explicit FolderListPicker(QWidget* parent) : m_parent(parent) {}
    std::optional<std::string> PickFolder(const std::vector<std::string>& folders,
                                          const std::string& title,
                                          const std::string& buttonText) override;

private:
    QWidget* m_parent;
};

// FolderBrowser with the system's folder dialog, modal over `parent`.
class SystemFolderBrowser final : public FolderBrowser {
public:
    explicit SystemFolderBrowser(QWidget* parent) : m_parent(parent) {}
    std::optional<std::string> BrowseForFolder(const std::string& title) override;

private:
    QWidget* m_parent;
};

// A file name's bytes as text to show: UTF-8, with U+FFFD for bytes that are not.
QString DisplayName(const std::string& bytes);

} // namespace kestrova
