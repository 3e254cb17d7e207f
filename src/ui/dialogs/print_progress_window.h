#pragma once
// PrintProgressWindow ("PrintProgressWindow"): the small window shown while the print job
// draws its pages on its own thread: the product's name as title, "Printing photos..."
// and "Stop printing". The GUI thread runs it through RunPrintJob's calls: meanwhile every
// window keeps repainting, but keyboard and mouse input to any window other than this one
// (clicks and keys in the main window, closing a window) is dropped, so that nothing
// changes the photos being printed. Escape does nothing: only the button stops.
//
// GUI thread only.

#include "output/print_job.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kestrova {

class PrintProgressWindow final : public QWidget, public PrintProgress {
    Q_OBJECT
public:
    // A hidden window centred on `owner`'s window.
    explicit PrintProgressWindow(QWidget* owner);
    ~PrintProgressWindow() override;

    // PrintProgress
    void Show(const std::string& title, const std::string& text,
              const std::string& button) override;
    bool ProcessEvents(int milliseconds) override;
    void Close() override;

    QPushButton* StopButton() const { return m_stop; }
    bool StopPressed() const { return m_stopPressed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool IsOwnInput(QObject* receiver) const;
    void EndFiltering();

    QPointer<QWidget> m_owner;
    QLabel* m_text = nullptr;
    QPushButton* m_stop = nullptr;
    bool m_stopPressed = false;
    bool m_filtering = false;
};

} // namespace kestrova
