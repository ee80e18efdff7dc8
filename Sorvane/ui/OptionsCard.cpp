/*
 * Builds the card's widgets in the constructor and keeps them in step with a ConverterModel. User
 * input runs from a control's signal to a model setter. The way back is refresh(), which reads the
 * model, settles which items show and then fills in rows and values. The card does not subscribe
 * to the model, so after the constructor's own call its owner has to call refresh() whenever the
 * model changes. Formats, modes and DPI travel through the pickers as integer tags, cast on the
 * way in and cast back in the handlers.
 */
#include "ui/OptionsCard.h"

#include "ui/ActionRowText.h"
#include "ui/ChoicePicker.h"
#include "ui/LabelledPicker.h"
#include "ui/MediaControlsView.h"
#include "ui/PlainLabel.h"
#include "ui/SectionHeading.h"
#include "ui/ShownItems.h"
#include "ui/Typography.h"
#include "workflow/ConverterModel.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

constexpr int bodyPixels = 13;

// The label is returned without a parent; the layout it is added to later gives it one and with it
// an owner.
PlainLabel* caption(const QString& text)
{
    return new PlainLabel(text, {.pixels = captionPixels, .tone = PlainLabel::Tone::secondary, .wraps = true});
}

QString wordModeDescription(PDFWordMode mode)
{
    switch (mode) {
    case PDFWordMode::appearance:
        return QStringLiteral("Keeps each PDF page as an image inside Word. The page text is not editable.");
    case PDFWordMode::layout:
        return QStringLiteral(
            "Keeps text, images and page elements in their original positions. Text is editable in positioned boxes.");
    case PDFWordMode::editable:
        return QStringLiteral("Creates flowing editable text. Columns, tables and page layout may change.");
    }
    // Reached only by a value that none of the cases names; the note is then empty.
    return {};
}

// The placeholder is also the accessible name and the text by which shownItems() reports the
// field, so rewording it changes all three.
QLineEdit* field(const QString& placeholder)
{
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    edit->setFont(systemFont(edit->font(), bodyPixels));
    edit->setClearButtonEnabled(false);
    return edit;
}

// The slider's position is the percentage shown beside it, so the two can never disagree (0.29 reads 29%,
// though 0.29 × 100 truncates to 28 in binary).
int sliderPosition(double quality)
{
    // Tested first because rounding a NaN or an infinity gives no usable integer for the clamp.
    // Finite values are held to the slider's range: 0.05 becomes 5 and then 10, 1.7 becomes 170
    // and then 100.
    if (!std::isfinite(quality))
        return 10;
    return std::clamp(static_cast<int>(std::lround(quality * 100)), 10, 100);
}

// Sets a field's text only when it differs, so typing is never interrupted by the model's echo of it.
void showFieldText(QLineEdit& edit, const QString& text)
{
    // QLineEdit::setText moves the caret to the end and clears the undo history, even when the
    // text is the same.
    if (edit.text() != text)
        edit.setText(text);
}

} // namespace

// The widgets start without parents. Adding them to the layouts below passes them to Qt's
// parent-child ownership, which is why the destructor has nothing to delete.
OptionsCard::OptionsCard(ConverterModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_card(new Card(Card::cardLook()))
    , m_heading(new SectionHeading(Symbol::arrowTriangle2Circlepath, QStringLiteral("CONVERT TO")))
    , m_noCommonFormat(new PlainLabel(QStringLiteral("No common output format. Choose files of the same family."),
          {.pixels = bodyPixels, .tone = PlainLabel::Tone::secondary, .wraps = true}))
    , m_format(new ChoicePicker(QStringLiteral("Output format")))
    , m_media(new MediaControlsView(model))
    , m_qualityRow(new QWidget)
    , m_qualityPercentage(new PlainLabel(QString(), {.pixels = captionPixels, .tone = PlainLabel::Tone::secondary}))
    , m_quality(new QSlider(Qt::Horizontal))
    , m_resolution(new LabelledPicker(QStringLiteral("Resolution"), captionPixels))
    , m_pages(field(QStringLiteral("Pages / frames: all, or 1, 3-5")))
    , m_pagesNote(caption(QStringLiteral("Leave blank for every page or frame. Ranges apply to each file.")))
    , m_wordMode(new LabelledPicker(QStringLiteral("Word output"), bodyPixels))
    , m_wordModeNote(caption(QString()))
    , m_recognize(new QCheckBox(QStringLiteral("Recognize text in scanned pages")))
    , m_recognizeNote(caption(QStringLiteral("Text recognition may need corrections.")))
    , m_password(field(QStringLiteral("PDF password, if needed")))
    , m_transparencyNote(caption(QStringLiteral("Transparent areas become white.")))
    , m_layoutNote(caption(QStringLiteral("Complex document layout may change. External HTML resources are excluded.")))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);
    m_card->setMinimumHeight(leastHeight);

    // The title of the format picker is for assistive technology only; the list speaks for itself.
    m_format->setFont(systemFont(m_format->font(), 14));
    m_format->setMinimumHeight(32);

    // The row is a bare QWidget, which shownItems() can name only by its accessible name.
    m_qualityRow->setAccessibleName(QStringLiteral("Image quality"));
    m_media->setAccessibleName(QStringLiteral("Media controls"));
    auto* qualityLine = new QHBoxLayout(m_qualityRow);
    qualityLine->setContentsMargins(0, 0, 0, 0);
    qualityLine->addWidget(new PlainLabel(QStringLiteral("Image quality"), {.pixels = captionPixels}));
    qualityLine->addStretch(1);
    // Wide enough for "100%", so the digits do not shift the row as the slider moves.
    m_qualityPercentage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_qualityPercentage->setMinimumWidth(QFontMetrics(m_qualityPercentage->font()).horizontalAdvance(QStringLiteral("100%")) + 2);
    qualityLine->addWidget(m_qualityPercentage);
    // The same limits as in sliderPosition(); change both together. A position is a hundredth of
    // quality, so the user can set 0.10 to 1.00.
    m_quality->setRange(10, 100);
    m_quality->setSingleStep(1);
    m_quality->setPageStep(10);
    // The slider and its row carry the same name, so shownItems() lists "Image quality" twice
    // while they show.
    m_quality->setAccessibleName(QStringLiteral("Image quality"));

    // Each tag is the DPI value itself: the handler below passes it to setDpi(), and refresh()
    // turns the model's DPI back into a tag to select the row.
    std::vector<ChoicePicker::Row> resolutions{{QStringLiteral("Screen \u00B7 144 DPI"), 144},
        {QStringLiteral("Print \u00B7 300 DPI"), 300}, {QStringLiteral("Compact \u00B7 72 DPI"), 72}};
    m_resolution->picker().setRows(resolutions);
    std::vector<ChoicePicker::Row> modes;
    for (const PDFWordMode mode : allCases<PDFWordMode>())
        modes.push_back({title(mode), static_cast<std::int64_t>(mode)});
    m_wordMode->picker().setRows(modes);
    m_recognize->setFont(systemFont(m_recognize->font(), captionPixels));
    m_password->setEchoMode(QLineEdit::Password);

    // The order of this list is the order on screen and the order in which shownItems() reports.
    QBoxLayout* items = m_card->contentLayout();
    for (QWidget* item : std::initializer_list<QWidget*>{m_heading, m_noCommonFormat, m_format, m_media, m_qualityRow,
             m_quality, m_resolution, m_pages, m_pagesNote, m_wordMode, m_wordModeNote, m_recognize,
             m_recognizeNote, m_password, m_transparencyNote, m_layoutNote})
        items->addWidget(item);
    // Takes up the spare height, so the items stay together at the top when few of them show.
    items->addStretch(1);

    connect(m_format, &ChoicePicker::tagChosen, this,
        [this](std::int64_t tag) { m_model.setFormat(static_cast<OutputFormat>(tag)); });
    // Unlike textEdited and clicked below, valueChanged also fires when code moves the slider, so
    // refresh() has to block it. Position 29 shows "29%" and stores 0.29.
    connect(m_quality, &QSlider::valueChanged, this, [this](int position) {
        m_qualityPercentage->showText(QString::number(position) + u'%');
        m_model.setQuality(position / 100.0);
    });
    connect(&m_resolution->picker(), &ChoicePicker::tagChosen, this,
        [this](std::int64_t tag) { m_model.setDpi(static_cast<double>(tag)); });
    // textEdited reports only the user's edits; the setText() in refresh() does not emit it, so
    // the model's text is not written back to it.
    connect(m_pages, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setPages(text); });
    connect(&m_wordMode->picker(), &ChoicePicker::tagChosen, this,
        [this](std::int64_t tag) { m_model.setWordMode(static_cast<PDFWordMode>(tag)); });
    connect(m_recognize, &QCheckBox::clicked, this, [this](bool on) { m_model.setRecognizeText(on); });
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setPassword(text); });
    // Needed before the card is first shown: until now every item counts as shown, and the
    // percentage and the format list are empty.
    refresh();
}

OptionsCard::~OptionsCard() = default;

// Visibility is settled before the values, because the media controls are refreshed only if they
// are to show. Nothing here may write to the model, or showing its state would change it.
void OptionsCard::refresh()
{
    m_card->setEnabled(!m_model.busy());
    const std::vector<OutputFormat> common = m_model.commonFormats();
    const bool choice = !common.empty();
    // The format is read even when the files have no common one, so each visibility test that uses
    // it also requires choice, directly or through pdf.
    const OutputFormat format = m_model.format();
    const PDFWordMode mode = m_model.wordMode();
    const bool pdf = choice && m_model.includesPDF();
    const bool docx = format == OutputFormat::docx;
    const bool editable = mode == PDFWordMode::editable;
    const bool quality = choice && (format == OutputFormat::jpeg || format == OutputFormat::heic);
    // begin() and end() come from two separate calls, so files() has to return a reference to one
    // and the same container. One HTML or Word file among many is enough for the layout note.
    const bool someMarkup = std::any_of(m_model.files().begin(), m_model.files().end(),
        [](const DetectedFile& file) { return file.kind == InputKind::html || file.kind == InputKind::word; });

    m_noCommonFormat->setVisible(!choice);
    m_format->setVisible(choice);
    m_media->setVisible(choice && m_model.includesMedia());
    m_qualityRow->setVisible(quality);
    m_quality->setVisible(quality);
    // For a PDF going to Word the mode decides: appearance and layout offer the resolution here,
    // editable offers text recognition below instead.
    m_resolution->setVisible(pdf && (isImage(format) || (docx && !editable)));
    // A listed PDF is enough for the page range, whatever includesMultiplePages() answers.
    const bool pages = choice && (m_model.includesMultiplePages() || m_model.includesPDF());
    m_pages->setVisible(pages);
    m_pagesNote->setVisible(pages);
    m_wordMode->setVisible(pdf && docx);
    m_wordModeNote->setVisible(pdf && docx);
    const bool recognition = pdf && (format == OutputFormat::txt || (docx && editable));
    m_recognize->setVisible(recognition);
    m_recognizeNote->setVisible(recognition);
    m_password->setVisible(pdf);
    m_transparencyNote->setVisible(choice && (format == OutputFormat::jpeg || format == OutputFormat::bmp));
    m_layoutNote->setVisible(choice && someMarkup);
    alignTitles({m_resolution, m_wordMode});

    std::vector<ChoicePicker::Row> rows;
    for (const OutputFormat entry : common)
        rows.push_back({formatPickerTitle(entry), static_cast<std::int64_t>(entry)});
    m_format->setRows(rows);
    m_format->showTag(static_cast<std::int64_t>(format));
    // isHidden() tells what was set just above. isVisible() would be false until the window itself
    // is shown, and the refresh() in the constructor would then skip the media controls.
    if (!m_media->isHidden())
        m_media->refresh();

    const int position = sliderPosition(m_model.quality());
    if (m_quality->value() != position) {
        // Without the blocker the handler would write the rounded position back to the model: a
        // quality of 0.294 shows as 29 and would be stored as 0.29.
        const QSignalBlocker blocker(m_quality);
        m_quality->setValue(position);
    }
    // Set here as well as in the handler, since a blocked or unneeded setValue() does not reach
    // the handler.
    m_qualityPercentage->showText(QString::number(m_quality->value()) + u'%');
    const double dpi = m_model.dpi();
    // Only a whole number of moderate size can be a tag, which also keeps the cast in range. 144.0
    // gives tag 144, 150.5 gives no tag, and 150.0 gives a tag that none of the three rows has.
    m_resolution->picker().showTag(std::isfinite(dpi) && dpi == std::floor(dpi) && std::fabs(dpi) < 1e9
            ? std::optional<std::int64_t>(static_cast<std::int64_t>(dpi))
            : std::nullopt);
    showFieldText(*m_pages, m_model.pages());
    m_wordMode->picker().showTag(static_cast<std::int64_t>(mode));
    m_wordModeNote->showText(wordModeDescription(mode));
    if (m_recognize->isChecked() != m_model.recognizeText())
        m_recognize->setChecked(m_model.recognizeText());
    showFieldText(*m_password, m_model.password());
}

QStringList OptionsCard::shownItems() const
{
    // The qualifier is needed: inside the class the bare name finds this member function, which
    // takes no argument.
    return sorvane::shownItems(*m_card->contentLayout());
}

// These return the live child widgets, valid as long as the card. Calling setValue() on the slider
// writes to the model, whereas setText() on a field does not.
ChoicePicker& OptionsCard::formatPicker() const { return *m_format; }
MediaControlsView& OptionsCard::mediaControls() const { return *m_media; }
QSlider& OptionsCard::qualitySlider() const { return *m_quality; }
PlainLabel& OptionsCard::qualityPercentage() const { return *m_qualityPercentage; }
LabelledPicker& OptionsCard::resolutionPicker() const { return *m_resolution; }
QLineEdit& OptionsCard::pagesField() const { return *m_pages; }
LabelledPicker& OptionsCard::wordModePicker() const { return *m_wordMode; }
QCheckBox& OptionsCard::recognizeToggle() const { return *m_recognize; }
QLineEdit& OptionsCard::passwordField() const { return *m_password; }

} // namespace sorvane
