/*
 * Shows the print dialog as a view of PrintDialogModel, which holds the choices and decides what
 * is allowed. A user's action goes to the model, mostly through Act(), and ShowState() then writes
 * the model's whole state back to the controls; m_showing keeps that writing from being taken for
 * new input. Preview pages are announced from a rendering thread and queued to the dialog's
 * thread, where OnPageReady() takes them. Print closes the dialog only if the model agrees, and
 * the model is closed on Cancel or at the latest in the destructor. The printer's properties are
 * edited through Qt's page setup dialog unless the caller supplies another.
 */
#include "ui/dialogs/print_dialog.h"

#include "app/brand_text.h"
#include "app/string_table.h"
#include "ui/dialogs/dialog_strings.h"
#include "ui/dialogs/print_strings.h"
#include "ui/label_text.h"
#include "ui/wait_cursor.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kestrova {
namespace {

QString Text(int number) {
    return QString::fromStdString(LoadString(number));
}

// The box in which the model's preview is replayed.
class PreviewBox final : public QWidget {
public:
    // Takes a reference to the dialog's pointer, not the pointer itself, because the box is
    // created before the model. While that pointer is null only the grey background is painted;
    // once it is set, the next paint finds the model without the box being told.
    PreviewBox(PrintDialogModel*& model, QWidget* parent) : QWidget(parent), m_model(model) {
        setObjectName("PreviewBox");
        setFixedSize(PrintDialog::kPreviewWidth, PrintDialog::kPreviewHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Mid));
        if (m_model)
            DrawPreviewBox(painter, rect(), m_model->Preview());
    }

private:
    PrintDialogModel*& m_model;
};

} // namespace

// Looks up two of the controls inside Qt's page setup dialog by object name and hides the group
// box around each, so that its caption goes too. Where the parent is no group box only the control
// is hidden, and where the name is not found, nothing happens.
void HideLayoutSettings(QWidget& pageSetup) {
    for (const char* control : {"pagesPerSheetCombo", "topMargin"}) {
        if (auto* widget = pageSetup.findChild<QWidget*>(control)) {
            auto* group = qobject_cast<QGroupBox*>(widget->parentWidget());
            (group ? static_cast<QWidget*>(group) : widget)->hide();
        }
    }
}

// Copies the block's paper and orientation to a temporary QPrinter, lets the user edit that, and
// carries the two values back. Cancel returns false before the block has been touched.
bool QtPrinterPropertiesDialog::Edit(Printer& printer, PrinterSettingsBlock& block) {
    QPrinter device(QPrinter::HighResolution);
    device.setPrinterName(QString::fromStdString(printer.Name()));
    if (block.paper.isValid())
        device.setPageSize(block.paper);
    device.setPageOrientation(block.IsLandscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPageSetupDialog dialog(&device, m_owner);
    // "Pages per sheet" would put the layout's pages side by side once more, and the
    // layouts keep their own margins: only the paper and the orientation are read back.
    HideLayoutSettings(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QPageLayout layout = device.pageLayout();
    const std::vector<PaperSize> papers = printer.PaperSizes();
    // Index of the first listed paper with an equivalent page size, or -1. Equivalence compares
    // the size and not the name, so a paper that the driver calls something else is still found.
    int chosen = -1;
    for (std::size_t i = 0; i < papers.size(); ++i) {
        if (papers[i].page.isEquivalentTo(layout.pageSize())) {
            chosen = static_cast<int>(i);
            break;
        }
    }
    const bool portrait = layout.orientation() == QPageLayout::Portrait;
    if (chosen >= 0) {
        ApplyPaperAndOrientation(block, papers, chosen, portrait);
    } else {
        // A paper the printer's list does not name keeps the block's paper: the list is
        // what the dialog offers.
        block.orientation = portrait ? kPortrait : kLandscape;
        // Marks the orientation as set in the block, as the paper branch leaves to
        // ApplyPaperAndOrientation.
        block.fields |= PrinterSettingsBlock::kOrientationField;
    }
    return true;
}

PrintDialog::PrintDialog(PrintSettings& settings, PrintPhotoSource& photos, PrintService& service,
                         MessageDialog& messages, QWidget* parent,
                         PrinterPropertiesDialog* properties)
    : QDialog(parent), m_settings(settings), m_messages(messages), m_properties(properties) {
    setObjectName("PrintDialog");
    setWindowTitle(QString::fromStdString(LoadBrandText(kMessageCaption)));

    auto* options = new QVBoxLayout;
    const auto heading = [&](int number) {
        auto* label = new QLabel(Text(number), this);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        options->addWidget(label);
        return label;
    };
    const auto check = [&](int number, const char* name) {
        auto* box = new QCheckBox(LabelText(Text(number)), this);
        box->setObjectName(name);
        return box;
    };

    heading(kSelectLayoutText);
    m_layouts = new QListWidget(this);
    m_layouts->setObjectName("LayoutList");
    // The row number is what ChooseLayout() receives and LayoutRow() returns, so the order of the
    // rows has to be the model's order of layouts.
    for (int row = 0; row < kLayoutCount; ++row)
        m_layouts->addItem(Text(kLayoutNameTexts[row]));
    // Tall enough for all the layouts without scrolling, plus 6 pixels for the frame: rows of 17
    // pixels would give 17 times the number of layouts plus 6.
    m_layouts->setFixedHeight(m_layouts->sizeHintForRow(0) * kLayoutCount + 6);
    options->addWidget(m_layouts);

    heading(kDoesNotFitText);
    m_rotate = check(kRotateText, "RotateBox");
    m_crop = check(kCropText, "CropBox");
    auto* fit = new QHBoxLayout;
    fit->addWidget(m_rotate);
    fit->addWidget(m_crop);
    fit->addStretch();
    options->addLayout(fit);

    heading(kLabelWithText);
    m_title = check(kTitleText, "TitleBox");
    m_caption = check(kCaptionText, "CaptionBox");
    m_date = check(kDateText, "DateBox");
    auto* labels = new QHBoxLayout;
    labels->addWidget(m_title);
    labels->addWidget(m_caption);
    labels->addWidget(m_date);
    labels->addStretch();
    options->addLayout(labels);

    heading(kNumberOfCopiesText);
    m_copiesChoice = new QRadioButton(LabelText(Text(kCopiesChoiceText)), this);
    m_copiesChoice->setObjectName("CopiesChoice");
    m_copies = new QComboBox(this);
    m_copies->setObjectName("CopiesBox");
    m_copies->setEditable(true);
    // A number typed by the user must not become a new entry of the list of choices.
    m_copies->setInsertPolicy(QComboBox::NoInsert);
    for (int value : PrintDialogModel::CopiesChoices())
        m_copies->addItem(QString::number(value));
    m_copies->setFixedWidth(60);
    m_fillChoice = new QRadioButton(LabelText(Text(kFillPageText)), this);
    m_fillChoice->setObjectName("FillPageChoice");
    // Makes these two exclusive between themselves only; without a group, Qt would treat them as
    // one set with the other ungrouped radio buttons of the same parent.
    auto* copiesGroup = new QButtonGroup(this);
    copiesGroup->addButton(m_copiesChoice);
    copiesGroup->addButton(m_fillChoice);
    auto* copiesLine = new QHBoxLayout;
    copiesLine->addWidget(m_copiesChoice);
    copiesLine->addWidget(m_copies);
    copiesLine->addStretch();
    options->addLayout(copiesLine);
    options->addWidget(m_fillChoice);

    heading(kSelectPrinterText);
    m_printers = new QComboBox(this);
    m_printers->setObjectName("PrinterList");
    m_propertiesButton = new QPushButton(LabelText(Text(kPropertiesText)), this);
    m_propertiesButton->setObjectName("PropertiesButton");
    m_propertiesButton->setAutoDefault(false);
    auto* printerLine = new QHBoxLayout;
    printerLine->addWidget(m_printers, 1);
    printerLine->addWidget(m_propertiesButton);
    options->addLayout(printerLine);

    heading(kPaperSizeText);
    m_papers = new QComboBox(this);
    m_papers->setObjectName("PaperList");
    options->addWidget(m_papers);
    m_portrait = new QRadioButton(LabelText(Text(kPortraitText)), this);
    m_portrait->setObjectName("PortraitChoice");
    m_landscape = new QRadioButton(LabelText(Text(kLandscapeText)), this);
    m_landscape->setObjectName("LandscapeChoice");
    // The pair is the model's: a group would turn one off by itself before the model
    // agreed (a printer whose block names neither shows both off).
    auto* orientation = new QHBoxLayout;
    orientation->addWidget(m_portrait);
    orientation->addWidget(m_landscape);
    orientation->addStretch();
    options->addLayout(orientation);
    options->addStretch();

    m_print = new QPushButton(LabelText(Text(kPrintButtonText)), this);
    m_print->setObjectName("PrintButton");
    m_print->setDefault(true);
    m_cancel = new QPushButton(LabelText(Text(kCancelText)), this);
    m_cancel->setObjectName("CancelButton");
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_print);
    buttons->addWidget(m_cancel);
    options->addLayout(buttons);

    // m_modelView is still null here; it is set once the model has been built further down.
    m_preview = new PreviewBox(m_modelView, this);
    m_previous = new QPushButton(LabelText(Text(kPreviousPageText)), this);
    m_previous->setObjectName("PreviousPage");
    m_previous->setAutoDefault(false);
    m_previous->setFixedWidth(32);
    m_next = new QPushButton(LabelText(Text(kNextPageText)), this);
    m_next->setObjectName("NextPage");
    m_next->setAutoDefault(false);
    m_next->setFixedWidth(32);
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName("PageLabel");
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_pageLabel->setMinimumWidth(100);
    auto* pages = new QHBoxLayout;
    pages->addStretch();
    pages->addWidget(m_previous);
    pages->addWidget(m_pageLabel);
    pages->addWidget(m_next);
    pages->addStretch();
    auto* previewColumn = new QVBoxLayout;
    previewColumn->addWidget(m_preview);
    previewColumn->addLayout(pages);
    previewColumn->addStretch();

    auto* whole = new QHBoxLayout(this);
    whole->addLayout(options);
    whole->addSpacing(12);
    whole->addLayout(previewColumn);

    {
        // Opening the chosen printer may wait for the print service.
        WaitCursor wait;
        // The model works on the caller's settings object, so the choices are there for the caller
        // after the dialog has gone. The preview size is that of PreviewBox. Because the queued
        // call has the dialog as its context, Qt drops it if the dialog is destroyed before it is
        // delivered.
        m_model = std::make_unique<PrintDialogModel>(
            settings, photos, service, QSize(kPreviewWidth, kPreviewHeight), [this] {
                // On the rendering thread: the page is taken on the dialog's thread.
                QMetaObject::invokeMethod(
                    this, [this] { OnPageReady(); }, Qt::QueuedConnection);
            });
    }
    m_modelView = m_model.get();
    for (const std::string& name : m_model->PrinterDisplayNames())
        m_printers->addItem(QString::fromStdString(name));

    // Unlike clicked and activated, this signal also comes when ShowState() sets the row, which is
    // why Act() has to check m_showing. Row -1 means that no row is current and is not passed on.
    connect(m_layouts, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            Act([this, row] { m_model->ChooseLayout(row); });
    });
    connect(m_rotate, &QCheckBox::clicked, this,
            [this](bool on) { Act([this, on] { m_model->ClickRotate(on); }); });
    connect(m_crop, &QCheckBox::clicked, this,
            [this](bool on) { Act([this, on] { m_model->ClickCrop(on); }); });
    const std::pair<QCheckBox*, LabelBits> labelBoxes[] = {
        {m_title, kLabelTitle}, {m_caption, kLabelCaption}, {m_date, kLabelDate}};
    for (const auto& [box, bit] : labelBoxes) {
        // A plain copy, since a C++17 lambda cannot capture a structured binding.
        const LabelBits label = bit;
        connect(box, &QCheckBox::clicked, this, [this, label](bool on) {
            Act([this, label, on] { m_model->ClickLabel(label, on); });
        });
    }
    connect(m_copiesChoice, &QRadioButton::clicked, this,
            [this] { Act([this] { m_model->ChooseCopies(); }); });
    connect(m_fillChoice, &QRadioButton::clicked, this,
            [this] { Act([this] { m_model->ChooseFillPage(); }); });
    // Two signals are needed: this one for a number picked from the list or confirmed, and
    // textEdited below for each change while typing. Neither is sent when ShowState() sets the
    // text.
    connect(m_copies, &QComboBox::textActivated, this, [this](const QString& text) {
        Act([this, text] { m_model->SetCopiesText(text.toStdString()); });
    });
    connect(m_copies->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        Act([this, text] { m_model->SetCopiesText(text.toStdString()); });
    });
    connect(m_printers, &QComboBox::activated, this, [this](int index) { ChoosePrinter(index); });
    connect(m_propertiesButton, &QPushButton::clicked, this, [this] { ShowProperties(); });
    connect(m_papers, &QComboBox::activated, this,
            [this](int index) { Act([this, index] { m_model->ChoosePaper(index); }); });
    connect(m_portrait, &QRadioButton::clicked, this,
            [this] { Act([this] { m_model->ClickPortrait(); }); });
    connect(m_landscape, &QRadioButton::clicked, this,
            [this] { Act([this] { m_model->ClickLandscape(); }); });
    connect(m_print, &QPushButton::clicked, this, &PrintDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &PrintDialog::reject);
    connect(m_previous, &QPushButton::clicked, this, [this] { MovePage(false); });
    connect(m_next, &QPushButton::clicked, this, [this] { MovePage(true); });

    // The controls have been created without any state; this first call fills them from the model.
    ShowState();
    // The layout list first: the arrow keys choose a layout and Enter prints.
    m_layouts->setFocus(Qt::OtherFocusReason);
}

// The only place that closes the model after a successful Print, since accept() does not. After
// Cancel it is the second call, so Close() has to bear being repeated.
PrintDialog::~PrintDialog() {
    if (m_model)
        m_model->Close();
}

// The way for simple choices: change the model, then show all of it again, because one choice can
// alter or disable others. An action must change the model only and leave the controls to
// ShowState().
void PrintDialog::Act(const std::function<void()>& action) {
    if (m_showing)
        return; // the controls are being set from the model, not by the user
    action();
    ShowState();
}

// Does not go through Act(), because opening a printer may take time and may fail. The wait cursor
// ends with the inner block, before the message is shown, and ShowState() comes last so that the
// controls match the printer's state, open or not.
void PrintDialog::ChoosePrinter(int index) {
    if (m_showing)
        return;
    {
        WaitCursor wait;
        m_model->ChoosePrinter(index);
    }
    if (!m_model->PrinterOpen()) {
        std::string text = LoadString(kPrinterNotOpenedText);
        if (const std::size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, m_model->PrinterError());
        m_messages.Show(text, false);
    }
    ShowState();
}

// Qt's dialog is made on first use, when the caller gave none, and kept for later calls.
// m_properties only points to the one in use; m_qtProperties owns just the one made here.
void PrintDialog::ShowProperties() {
    if (!m_properties) {
        m_qtProperties = std::make_unique<QtPrinterPropertiesDialog>(this);
        m_properties = m_qtProperties.get();
    }
    m_model->ShowProperties(*m_properties);
    ShowState();
}

// The wait cursor covers only the model's step to the other page and is gone again before the
// controls are updated.
void PrintDialog::MovePage(bool next) {
    {
        WaitCursor wait;
        if (next)
            m_model->NextPage();
        else
            m_model->PreviousPage();
    }
    ShowState();
}

// Runs on the dialog's thread through the queued call set up in the constructor. The whole state
// is shown again, which also repaints the preview.
void PrintDialog::OnPageReady() {
    m_model->OnPageReady();
    ShowState();
}

// Writes the model's state to the controls, the values first and then what is enabled. m_showing
// has to be true throughout and false at the end: an early return in between would leave the
// dialog deaf to most of the user's choices.
void PrintDialog::ShowState() {
    m_showing = true;
    const PrintDialogModel& model = *m_model;
    m_layouts->setCurrentRow(model.LayoutRow());
    m_rotate->setChecked(model.Rotate());
    m_crop->setChecked(model.Crop());
    m_title->setChecked((model.Labels() & kLabelTitle) != 0);
    m_caption->setChecked((model.Labels() & kLabelCaption) != 0);
    m_date->setChecked((model.Labels() & kLabelDate) != 0);
    m_copiesChoice->setChecked(!model.FillPage());
    m_fillChoice->setChecked(model.FillPage());
    const QString copiesText = QString::fromStdString(model.CopiesText());
    // Setting the text moves the cursor to the end, so it is left alone when it already matches.
    // Otherwise, typing a digit in the middle of a number would throw the cursor out of place.
    if (m_copies->currentText() != copiesText)
        m_copies->setEditText(copiesText);
    m_printers->setCurrentIndex(model.ChosenPrinter());
    QStringList papers;
    for (const std::string& name : model.PaperDisplayNames())
        papers << QString::fromStdString(name);
    QStringList shown;
    for (int i = 0; i < m_papers->count(); ++i)
        shown << m_papers->itemText(i);
    // The list is refilled only when the names differ, for instance after a change of printer, and
    // not on each call, as this runs after every keystroke in the number box. The index is set
    // afterwards in both cases, because clearing loses it.
    if (papers != shown) {
        m_papers->clear();
        m_papers->addItems(papers);
    }
    m_papers->setCurrentIndex(model.ChosenPaper());
    m_portrait->setChecked(model.Portrait());
    m_landscape->setChecked(model.Landscape());

    const bool copies = model.CopiesEnabled();
    m_copiesChoice->setEnabled(copies);
    m_copies->setEnabled(copies);
    m_fillChoice->setEnabled(copies);
    m_rotate->setEnabled(model.RotateEnabled());
    m_crop->setEnabled(model.CropEnabled());
    for (QCheckBox* box : {m_title, m_caption, m_date})
        box->setEnabled(model.LabelsEnabled());
    m_portrait->setEnabled(model.OrientationEnabled());
    m_landscape->setEnabled(model.OrientationEnabled());
    const bool open = model.PrinterOpen();
    // Properties and papers belong to an open printer, so both are off while none could be opened;
    // the printer list stays usable for choosing another.
    m_propertiesButton->setEnabled(open);
    m_papers->setEnabled(open);

    m_pageLabel->setText(QString::fromStdString(model.PageLabel()));
    m_previous->setVisible(model.ArrowsVisible());
    m_next->setVisible(model.ArrowsVisible());
    // Only asks for a repaint; PreviewBox fetches the model's preview when Qt delivers the paint
    // event.
    m_preview->update();
    m_showing = false;
}

void PrintDialog::keyPressEvent(QKeyEvent* event) {
    // An open list of the number box takes Enter and Escape itself; otherwise they are
    // the dialog's, wherever the focus is.
    if (m_copies->view()->isVisible()) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    // Escape ends up in reject() from here, so the model is closed on that way as well.
    QDialog::keyPressEvent(event);
}

// Reached from the Print button and from Enter alike. If the model refuses, the dialog stays open
// and shows the state the model is left in; only QDialog::accept() makes exec() return Accepted,
// after which the caller starts the job.
void PrintDialog::accept() {
    if (!m_model->Print(m_messages)) {
        ShowState();
        return;
    }
    QDialog::accept();
}

// Closes the model before the dialog ends, on Cancel, on Escape and when the window is closed,
// which Qt also turns into a reject.
void PrintDialog::reject() {
    m_model->Close();
    QDialog::reject();
}

} // namespace kestrova
