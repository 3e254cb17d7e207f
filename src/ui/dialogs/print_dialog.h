#pragma once
// PrintDialog ("PrintDialog"): the print dialog of the Print tab. The options in their
// order (layout, rotate and crop, labels, copies or fill page, printer, Properties...,
// paper, Portrait and Landscape), Print and Cancel, and the live preview of one page with
// "<", ">" and the page label. Every rule (coupling of the boxes, enabling, the number
// box's reading, the printers and papers) is PrintDialogModel's; the dialog shows the
// model's state after each of the user's actions.
//
// The preview renders on a worker thread that the model starts; its page-ready notice is
// posted to the dialog's thread, so the dialog stays live while a page is drawn. "<" and
// ">" render on the dialog's thread under the wait cursor. Choosing a printer and the
// printer's Properties may block on the print service (wait cursor).
//
// Enter prints and Escape closes, except while the number box's list is open. Print with
// no page to print says "There is nothing to print." and stays open; Print with pages
// stores the choices into the PrintSettings given and closes with Accepted.
//
// GUI thread only.

#include "window_models/print_dialog_model.h"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace kestrova {

// The printer's own settings through Qt's page setup dialog for that printer: its paper
// and orientation come back into the block. What the print's layouts decide themselves
// (pages per sheet, margins) is hidden there (HideLayoutSettings).
class QtPrinterPropertiesDialog final : public PrinterPropertiesDialog {
public:
    explicit QtPrinterPropertiesDialog(QWidget* owner) : m_owner(owner) {}
    bool Edit(Printer& printer, PrinterSettingsBlock& block) override;

private:
    QWidget* m_owner;
};

// Hides the parts of Qt's page setup dialog `pageSetup` that the print's layouts decide:
// the pages per sheet and the margins (their groups, found by the controls Qt names
// pagesPerSheetCombo and topMargin). Paper and orientation stay.
void HideLayoutSettings(QWidget& pageSetup);

class PrintDialog final : public QDialog {
    Q_OBJECT
public:
    // The size of the preview box, in device-independent pixels.
    static constexpr int kPreviewWidth = 300;
    static constexpr int kPreviewHeight = 380;

    // `settings`, `photos`, `service` and `messages` must outlive the dialog. With
    // `properties` null, "Properties..." shows Qt's page setup dialog. The preview starts
    // at once.
    PrintDialog(PrintSettings& settings, PrintPhotoSource& photos, PrintService& service,
                MessageDialog& messages, QWidget* parent = nullptr,
                PrinterPropertiesDialog* properties = nullptr);
    ~PrintDialog() override;

    PrintDialogModel& Model() { return *m_model; }
    // Draws the model's state into the controls.
    void ShowState();

public slots:
    void accept() override; // "Print"
    void reject() override; // "Cancel", Escape, closing

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Act(const std::function<void()>& action);
    void ChoosePrinter(int index);
    void ShowProperties();
    void MovePage(bool next);
    void OnPageReady();

    PrintSettings& m_settings;
    MessageDialog& m_messages;
    PrinterPropertiesDialog* m_properties;
    std::unique_ptr<QtPrinterPropertiesDialog> m_qtProperties;
    std::unique_ptr<PrintDialogModel> m_model;
    PrintDialogModel* m_modelView = nullptr; // what the preview box paints; null until made
    bool m_showing = false;                  // ShowState is writing into the controls

    QListWidget* m_layouts = nullptr;
    QCheckBox* m_rotate = nullptr;
    QCheckBox* m_crop = nullptr;
    QCheckBox* m_title = nullptr;
    QCheckBox* m_caption = nullptr;
    QCheckBox* m_date = nullptr;
    QRadioButton* m_copiesChoice = nullptr;
    QComboBox* m_copies = nullptr;
    QRadioButton* m_fillChoice = nullptr;
    QComboBox* m_printers = nullptr;
    QPushButton* m_propertiesButton = nullptr;
    QComboBox* m_papers = nullptr;
    QRadioButton* m_portrait = nullptr;
    QRadioButton* m_landscape = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_cancel = nullptr;
    QWidget* m_preview = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QLabel* m_pageLabel = nullptr;
};

} // namespace kestrova
